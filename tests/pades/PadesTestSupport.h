// Helpers of the PAdES engine's tests: signed documents made without the
// engine (the PDF core reserves /Contents, OpenSSL makes the CMS or the
// authority's token over the signed bytes) and the forms a verifier must
// reject (what pdfsig says of a file is pdftest::Verify).
#pragma once

#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "CmsTestSupport.h"
#include "PdfCoreTestSupport.h"
#include "SigningSupport.h"
#include "TsaServer.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"
#include "qorpades2/SignerPades.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/TspClient.h"

// Every helper of the PAdES engine's tests lives in padestest.
namespace padestest {

typedef qorstd::QORArray<unsigned char> Bytes;
using pdftest::Fixture;
using pdftest::ReadFile;
using pdftest::Run;
using pdftest::ScratchDir;
using pdftest::Wide;
using pdftest::WriteFile;

// How a test document gets its newest signature.
enum class Form {
    Bes,             // ETSI.CAdES.detached, signing-certificate-v2, no time-stamp
    BesTimeStamped,  // the same with a signature time-stamp over the signature value
    BesTwoSigners,   // ETSI.CAdES.detached whose CMS holds two signer infos
    BasicDetached,   // adbe.pkcs7.detached
    BasicSha1,       // adbe.pkcs7.sha1: the SHA-1 of the signed bytes as embedded content
    DocTimeStamp,    // ETSI.RFC3161: the authority's token over the signed bytes
};

inline const char* FormName(Form form) {
    switch (form) {
        case Form::Bes: return "bes";
        case Form::BesTimeStamped: return "bes-t";
        case Form::BesTwoSigners: return "bes-two-signers";
        case Form::BasicDetached: return "basic-detached";
        case Form::BasicSha1: return "basic-sha1";
        case Form::DocTimeStamp: return "doc-ts";
    }
    return "?";
}

struct OpenSslFree {
    void operator()(X509* p) const { X509_free(p); }
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(CMS_ContentInfo* p) const { CMS_ContentInfo_free(p); }
    void operator()(ESS_SIGNING_CERT_V2* p) const { ESS_SIGNING_CERT_V2_free(p); }
    void operator()(STACK_OF(X509)* p) const { sk_X509_pop_free(p, X509_free); }
};
template <class T>
using Owned = std::unique_ptr<T, OpenSslFree>;

inline Owned<X509> LoadCert(const std::string& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    EXPECT_NE(bio, nullptr) << path;
    return Owned<X509>(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

inline Owned<EVP_PKEY> LoadKey(const std::string& path) {
    Owned<BIO> bio(BIO_new_file(path.c_str(), "r"));
    EXPECT_NE(bio, nullptr) << path;
    return Owned<EVP_PKEY>(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// The configuration of `openssl ts -reply` with the test authority, its
// serial file in dir and only the authority's own certificate in the token.
inline std::string TsaConfig(const std::string& dir) {
    std::string config = ReadFile(Fixture("cms/tsa.cnf"));
    config = std::regex_replace(config, std::regex("serial = .*"), "serial = " + dir + "/tsa.serial");
    config = std::regex_replace(config, std::regex("\ncerts = [^\n]*"), "");
    WriteFile(dir + "/tsa.cnf", config);
    WriteFile(dir + "/tsa.serial", "01\n");
    return dir + "/tsa.cnf";
}

// An RFC 3161 token (DER) over a SHA-256 digest, from the test authority.
inline Bytes TokenOverDigest(const std::string& dir, const unsigned char* digest, size_t length) {
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (size_t i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    const std::string config = TsaConfig(dir);
    std::string out;
    EXPECT_EQ(
        Run("openssl ts -query -digest " + hex + " -sha256 -cert -out " + dir + "/q.tsq && openssl ts -reply -config " +
                config + " -queryfile " + dir + "/q.tsq -token_out -out " + dir + "/token.der",
            &out),
        0)
        << out;
    return pdftest::Array(ReadFile(dir + "/token.der"));
}

inline Bytes TokenOverBytes(const std::string& dir, const Bytes& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.GetData(), data.GetSize(), digest, &length, EVP_sha256(), nullptr);
    return TokenOverDigest(dir, digest, length);
}

inline void AddSigningCertificateV2(CMS_SignerInfo* si, X509* cert) {
    Owned<ESS_SIGNING_CERT_V2> sc(OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), cert, nullptr, 0));
    ASSERT_NE(sc, nullptr);
    unsigned char* der = nullptr;
    const int length = i2d_ESS_SIGNING_CERT_V2(sc.get(), &der);
    ASSERT_GT(length, 0);
    EXPECT_EQ(CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, der, length), 1);
    OPENSSL_free(der);
}

inline Bytes Der(CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    Bytes out;
    if (length > 0) out = Bytes(der, static_cast<size_t>(length));
    OPENSSL_free(der);
    return out;
}

// The signature bytes of a form over the signed bytes, as OpenSSL makes them
// with the PKI's RSA signer (and its EC signer as the second one). Another
// fixture signer (certificate and key) may sign instead; the PKI's
// intermediate is carried only with a signer of the PKI.
// `carriedCrls` (PEM paths) go into the SignedData's own CRL list,
// `archivalCrls` into the signer's PDF revocation-archival signed attribute
// (1.2.840.113583.1.1.8).
inline Bytes SignatureOver(Form form, const Bytes& signedBytes, const std::string& dir,
                           const std::string& signer = "pki/signer-rsa",
                           const std::vector<std::string>& carriedCrls = {},
                           const std::vector<std::string>& archivalCrls = {}) {
    if (form == Form::DocTimeStamp) return TokenOverBytes(dir, signedBytes);
    const std::string pki = Fixture("pki");
    Owned<X509> cert = LoadCert(Fixture(signer + ".pem"));
    Owned<EVP_PKEY> key = LoadKey(Fixture(signer + ".key"));
    Owned<STACK_OF(X509)> chain(sk_X509_new_null());
    if (signer.compare(0, 4, "pki/") == 0) sk_X509_push(chain.get(), LoadCert(pki + "/inter.pem").release());

    Bytes content = signedBytes;
    const EVP_MD* md = EVP_sha256();
    unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_DETACHED;
    if (form == Form::BasicSha1) {
        unsigned char sha1[20];
        SHA1(signedBytes.GetData(), signedBytes.GetSize(), sha1);
        content = Bytes(sha1, sizeof(sha1));
        md = EVP_sha1();
        flags &= ~static_cast<unsigned int>(CMS_DETACHED);
    }
    Owned<CMS_ContentInfo> cms(CMS_sign(nullptr, nullptr, chain.get(), nullptr, flags));
    EXPECT_NE(cms, nullptr);
    if (!cms) return Bytes();
    const bool cades = form == Form::Bes || form == Form::BesTimeStamped || form == Form::BesTwoSigners;
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert.get(), key.get(), md, CMS_BINARY | CMS_PARTIAL);
    EXPECT_NE(si, nullptr);
    if (si && cades) AddSigningCertificateV2(si, cert.get());
    if (form == Form::BesTwoSigners) {
        Owned<X509> second = LoadCert(pki + "/signer-ec.pem");
        Owned<EVP_PKEY> secondKey = LoadKey(pki + "/signer-ec.key");
        CMS_SignerInfo* si2 = CMS_add1_signer(cms.get(), second.get(), secondKey.get(), md, CMS_BINARY | CMS_PARTIAL);
        EXPECT_NE(si2, nullptr);
        if (si2) AddSigningCertificateV2(si2, second.get());
    }
    for (const std::string& pem : carriedCrls) {
        Owned<BIO> bio(BIO_new_file(pem.c_str(), "r"));
        X509_CRL* crl = bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        EXPECT_NE(crl, nullptr) << pem;
        if (crl != nullptr) {
            EXPECT_EQ(CMS_add1_crl(cms.get(), crl), 1);
        }
        X509_CRL_free(crl);
    }
    if (si && !archivalCrls.empty()) {
        std::vector<std::string> ders;
        for (const std::string& pem : archivalCrls) {
            Owned<BIO> bio(BIO_new_file(pem.c_str(), "r"));
            X509_CRL* crl = bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr;
            EXPECT_NE(crl, nullptr) << pem;
            unsigned char* der = nullptr;
            const int length = crl != nullptr ? i2d_X509_CRL(crl, &der) : 0;
            if (length > 0) ders.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
            OPENSSL_free(der);
            X509_CRL_free(crl);
        }
        const std::string value = qortest::RevocationAttributeValue(ders);
        EXPECT_EQ(CMS_signed_add1_attr_by_txt(si, "1.2.840.113583.1.1.8", V_ASN1_SEQUENCE,
                                              reinterpret_cast<const unsigned char*>(value.data()),
                                              static_cast<int>(value.size())),
                  1);
    }
    Owned<BIO> data(BIO_new_mem_buf(content.GetData(), static_cast<int>(content.GetSize())));
    EXPECT_EQ(CMS_final(cms.get(), data.get(), nullptr, flags & ~static_cast<unsigned int>(CMS_PARTIAL)), 1);
    if (form == Form::BesTimeStamped && si) {
        const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)), digest, &length,
                   EVP_sha256(), nullptr);
        const Bytes token = TokenOverDigest(dir, digest, length);
        EXPECT_EQ(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.GetData(),
                                                static_cast<int>(token.GetSize())),
                  1);
    }
    return Der(cms.get());
}

// Makes the signature bytes over a field's signed bytes.
typedef std::function<Bytes(const Bytes& signedBytes)> SignWith;

// Adds a signature of the form to the document at `in` and writes the
// result to dir/name; returns its path. `sign` replaces OpenSSL's signature
// of the form when given; `contentsSize` replaces the usual /Contents
// reserve (which holds contentsSize + 1 bytes).
inline std::string SignFile(const std::string& in, Form form, const std::string& dir, const std::string& name,
                            const SignWith& sign = nullptr, int contentsSize = 0) {
    QORPDFCoreLib::PDFFile file;
    file.OpenFile(Wide(in));
    std::unique_ptr<QORPDFCoreLib::PDFSigner> signer;
    if (form == Form::DocTimeStamp) {
        signer.reset(new QORPDFCoreLib::PDFSignerDocTS());
    } else {
        const auto profile = form == Form::BasicDetached ? QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached
                             : form == Form::BasicSha1   ? QORPDFCoreLib::PDFSignerSig::cptPadesBasicSha1
                                                         : QORPDFCoreLib::PDFSignerSig::cptPadesBes;
        auto* sig = new QORPDFCoreLib::PDFSignerSig(profile);
        sig->SetSignatureAppearance(QORPDFCoreLib::PDFSigAppInvisible());
        sig->SetSignerName(QORPDFCoreLib::QORStringW(L"Pelmora Test Signer RSA"));
        signer.reset(sig);
    }
    const int usual = form == Form::BesTimeStamped || form == Form::DocTimeStamp ? 12000 : 8000;
    signer->SetContentsByteSize(contentsSize != 0 ? contentsSize : usual);
    QORPDFCoreLib::PDFSignatureInfo info = file.m_doc->PrepareSignature(*signer);
    Bytes contents = sign ? sign(info.GetSignedBytes()) : SignatureOver(form, info.GetSignedBytes(), dir);
    info.SetSignatureContents(contents);
    const std::string out = dir + "/" + name;
    file.WriteFile(Wide(out));
    return out;
}

// Bytes appended after the file's last %%EOF.
inline std::string AppendBytes(const std::string& in, const std::string& out) {
    WriteFile(out, ReadFile(in) + "% appended after signing\n");
    return out;
}

// One hexadecimal digit of the last signature's /Contents changed: the
// first byte of the DER's signature value area, well inside the CMS.
inline std::string FlipContentsByte(const std::string& in, const std::string& out) {
    std::string bytes = ReadFile(in);
    const size_t contents = bytes.rfind("/Contents <");
    EXPECT_NE(contents, std::string::npos);
    const size_t end = bytes.find('>', contents);
    // The signature value sits near the end of the DER; 64 digits before
    // the DER's end lands inside it for RSA and inside the token for a
    // time-stamp.
    size_t derEnd = end;
    while (derEnd > contents && bytes[derEnd - 1] == '0') --derEnd;
    const size_t at = derEnd > contents + 200 ? derEnd - 64 : contents + 100;
    bytes[at] = bytes[at] == 'a' || bytes[at] == 'A' ? 'b' : 'a';
    WriteFile(out, bytes);
    return out;
}

// The newest signature made afresh over the file after `edit` changed it:
// edit may change bytes in place (never the length) and the four /ByteRange
// numbers, which are written back with the same width.
inline std::string ResignEdited(const std::string& in, const SignWith& sign, const std::string& out,
                                const std::function<void(std::string& bytes, long range[4])>& edit) {
    std::string bytes = ReadFile(in);
    const size_t at = bytes.rfind("/ByteRange");
    const size_t open = bytes.find('[', at), close = bytes.find(']', at);
    long r[4];
    EXPECT_EQ(std::sscanf(bytes.c_str() + open + 1, "%ld %ld %ld %ld", &r[0], &r[1], &r[2], &r[3]), 4);
    const size_t hexAt = static_cast<size_t>(r[1]) + 1, hexEnd = static_cast<size_t>(r[2]) - 1;
    edit(bytes, r);
    std::string range =
        std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " + std::to_string(r[3]);
    range.resize(close - open - 1, ' ');
    bytes.replace(open + 1, close - open - 1, range);
    const std::string covered = bytes.substr(static_cast<size_t>(r[0]), static_cast<size_t>(r[1])) +
                                bytes.substr(static_cast<size_t>(r[2]), static_cast<size_t>(r[3]));
    std::string hex = pdftest::Hex(pdftest::Bytes(sign(pdftest::Array(covered))), true);
    EXPECT_LE(hex.size(), hexEnd - hexAt);
    hex.resize(hexEnd - hexAt, '0');
    bytes.replace(hexAt, hex.size(), hex);
    WriteFile(out, bytes);
    return out;
}

// An update written after the file's bytes that replaces the text of the
// fixture one-page.pdf's page (its content stream, object 4).
inline std::string ReplacePageText(const std::string& in, const std::string& out) {
    std::string bytes = ReadFile(in);
    const size_t at = bytes.rfind("startxref");
    const std::string prev = std::to_string(std::stoul(bytes.substr(at + 9)));
    const size_t size = bytes.rfind("/Size ");
    const std::string entries = "/Size " + std::to_string(std::stoul(bytes.substr(size + 6))) + " /Root 1 0 R";
    const std::string text = "BT /F1 24 Tf 72 700 Td (Replaced after signing) Tj ET";
    char offset[32];
    std::snprintf(offset, sizeof(offset), "%010zu", bytes.size());
    bytes += "4 0 obj\n<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream\nendobj\n";
    const size_t xref = bytes.size();
    bytes += "xref\n4 1\n" + std::string(offset) + " 00000 n\r\ntrailer\n<< " + entries + " /Prev " + prev +
             " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    WriteFile(out, bytes);
    return out;
}

// The newest signature's /ByteRange shortened by its tail, so that it ends
// before its revision's %%EOF; the signature itself is sound.
inline std::string ShortenLastRange(const std::string& in, Form form, const std::string& dir, const std::string& out) {
    return ResignEdited(
        in, [&](const Bytes& signedBytes) { return SignatureOver(form, signedBytes, dir); }, out,
        [](std::string&, long range[4]) { range[3] -= 30; });
}

// The newest signature dictionary without its /M entry (blanked out), the
// signature made afresh.
inline std::string DropSigningTime(const std::string& in, const SignWith& sign, const std::string& out) {
    return ResignEdited(in, sign, out, [](std::string& bytes, long[4]) {
        const size_t m = bytes.rfind("/M (");
        ASSERT_NE(m, std::string::npos);
        const size_t end = bytes.find(')', m);
        bytes.replace(m, end + 1 - m, std::string(end + 1 - m, ' '));
    });
}

// One revision more, adding DSS items: certificates and CRLs (PEM fixture
// paths; a CRL may also be named by its absolute path) and OCSP responses
// (DER bytes).
inline Bytes AddDssRevision(const Bytes& pdf, const std::vector<std::string>& certs,
                            const std::vector<std::string>& ocsps, const std::vector<std::string>& crls = {}) {
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(pdf);
    for (const std::string& pem : certs) {
        qortest::Cert cert = qortest::LoadCert(pem);
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert.get(), &der);
        file.m_doc->GetDSS()->AddCert(Bytes(der, static_cast<size_t>(n)), true);
        OPENSSL_free(der);
    }
    for (const std::string& pem : crls) {
        Owned<BIO> bio(BIO_new_file((pem.compare(0, 1, "/") == 0 ? pem : Fixture(pem)).c_str(), "r"));
        X509_CRL* crl = bio ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr) : nullptr;
        EXPECT_NE(crl, nullptr) << pem;
        if (crl == nullptr) continue;
        unsigned char* der = nullptr;
        const int n = i2d_X509_CRL(crl, &der);
        X509_CRL_free(crl);
        file.m_doc->GetDSS()->AddCRL(Bytes(der, static_cast<size_t>(n)), true);
        OPENSSL_free(der);
    }
    for (const std::string& ocsp : ocsps) file.m_doc->GetDSS()->AddOCSP(pdftest::Array(ocsp), true);
    return file.WriteBuffer();
}

// `updated` (grown from `signedPart` by one revision with a classic
// cross-reference section) with that section listing once more, unchanged
// and where it stands, the dictionary of the newest signature of
// `signedPart`: as a writer that lists again every object it read does.
inline Bytes RelistNewestSignatureDictionary(const Bytes& signedPart, const Bytes& updated) {
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(signedPart);
    qorstd::QORVector<QORPDFCoreLib::PDFSignatureInfo>& list = file.m_doc->GetSignatures();
    EXPECT_FALSE(list.IsEmpty());
    if (list.IsEmpty()) return updated;
    const QORPDFCoreLib::PDFObj* dictionary = list.GetAt(list.GetSize() - 1).GetSignatureDictionary();
    EXPECT_NE(dictionary, nullptr);
    if (dictionary == nullptr) return updated;
    std::string bytes = pdftest::Bytes(updated);
    const size_t section = bytes.rfind("\nxref");
    const size_t line = section == std::string::npos ? section : bytes.find('\n', section + 1);
    EXPECT_NE(line, std::string::npos);
    if (line == std::string::npos) return updated;
    char entry[64];
    std::snprintf(entry, sizeof(entry), "%u 1\n%010lu %05u n\r\n", dictionary->GetObjectNumber(),
                  dictionary->GetByteOffset(), dictionary->GetGenerationNumber());
    // The startxref offset names the keyword, before the insertion.
    bytes.insert(line + 1, entry);
    return pdftest::Array(bytes);
}

// ---- Signing through the engine ----

inline Bytes Array(const std::string& s) { return pdftest::Array(s); }
inline std::string String(const Bytes& b) { return pdftest::Bytes(b); }

// The PAdES error number of what f threw; 0 when it returned, -1 for any
// other exception.
template <class F>
int PadesCode(F&& f) {
    try {
        f();
    } catch (const QORPades2Lib::PadesException& e) {
        return e.GetErrorNumber();
    } catch (...) {
        return -1;
    }
    return 0;
}

// A fresh directory for one test's files.
inline std::string Scratch(const std::string& name) {
    const std::string dir =
        std::string(PELMORA_FIXTURE_DIR) + "/scratch/pades-" + name + "-" + std::to_string(getpid());
    Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    return dir;
}

// The authority of the tests; its tokens carry the TSA certificate only,
// or with the fixture "pades/tsa-large" five more certificates.
class Authority {
public:
    explicit Authority(const std::string& path = "/tsa", const std::string& fixture = "pades/tsa")
        : m_server({"--fixtures", std::string(PELMORA_FIXTURE_DIR) + "/" + fixture}) {
        m_client.m_pClient = &m_http;
        m_client.m_wszTsaAddress = m_server.Url("http", path).c_str();
        m_client.m_eHashAlg = QORTsp2Lib::TspHash::tspHashSHA256;
    }
    ~Authority() { m_client.m_pClient = nullptr; }
    QORTsp2Lib::TspClient* Client() { return &m_client; }
    bool Up() const { return m_server.Port() != 0; }
    std::string Log() const { return m_server.Log(); }

private:
    tsptest::TsaServer m_server;
    QORTsp2Lib::CurlHttpClient m_http;
    QORTsp2Lib::TspClient m_client;
};

// The RSA signer of the fixture PKI with its key, its intermediate carried
// in the signature.
inline QORCrypt2Lib::SignerCades RsaSigner(
    QORCrypt2Lib::CryptHash::cptHashAlgorithm hash = QORCrypt2Lib::CryptHash::cptHashSHA256) {
    QORCrypt2Lib::SignerCades signer(cmstest::Signer("pki/signer-rsa"));
    signer.m_eHashAlgorithm = hash;
    signer.m_eIncludeCertificates = QORCrypt2Lib::SignerCms::cptIncludeSigner;
    signer.m_vCertificates.Add(cmstest::Certificate("pki/inter"));
    return signer;
}

// A verifier over the fixture PKI, no revocation data asked for.
struct PadesVerifier {
    cmstest::TrustedPki pki;
    QORCrypt2Lib::VerifierCades cades;
    QORPades2Lib::VerifierPades pades;
    explicit PadesVerifier(int throwOnError = 0) {
        cades.SetChainPolicy(&pki.policy);
        pades._verifierCades = &cades;
        pades._verifyPadesBasic = 1;
        pades._throwOnError = throwOnError;
    }
};

// A PDF signer of the profile with an invisible appearance.
inline QORPDFCoreLib::PDFSignerSig Invisible(QORPDFCoreLib::PDFSignerSig::cptSignatureProfiles profile) {
    QORPDFCoreLib::PDFSignerSig signer(profile);
    signer.SetSignatureAppearance(QORPDFCoreLib::PDFSigAppInvisible());
    return signer;
}

enum class Kind { Bes, BesT, BasicDetached, BasicSha1, DocTimeStamp };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::Bes: return "PAdES-BES";
        case Kind::BesT: return "PAdES-BES with signature time-stamp";
        case Kind::BasicDetached: return "PAdES-Basic detached";
        case Kind::BasicSha1: return "PAdES-Basic sha1";
        case Kind::DocTimeStamp: return "document time-stamp";
    }
    return "?";
}

// Signs the open document once with a signer of the kind (invisible).
// `client` is used by the time-stamped kinds; basicTimeStamp gives the
// PAdES-Basic kinds a signature time-stamp.
inline void SignDocument(QORPades2Lib::SignedPadesBase& doc, Kind kind, QORTsp2Lib::TspClient* client,
                         QORCrypt2Lib::CryptHash::cptHashAlgorithm hash = QORCrypt2Lib::CryptHash::cptHashSHA256,
                         bool basicTimeStamp = false) {
    QORCrypt2Lib::SignerCades signer = RsaSigner(hash);
    signer.m_pTspClient = client;
    if (kind == Kind::DocTimeStamp) {
        QORPDFCoreLib::PDFSignerDocTS pdfSigner;
        QORPades2Lib::SignerDocTimeStamp ts;
        ts._tspClient = client;
        ts._pdfSigner = &pdfSigner;
        doc.Sign(&ts);
    } else if (kind == Kind::Bes || kind == Kind::BesT) {
        QORPDFCoreLib::PDFSignerSig pdfSigner = Invisible(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
        pdfSigner.SetReason(L"Approved");
        QORPades2Lib::SignerPadesBES bes;
        bes._signerCades = &signer;
        bes._pdfSigner = &pdfSigner;
        bes._signatureTimeStamp = kind == Kind::BesT ? 1 : 0;
        doc.Sign(&bes);
    } else {
        QORPDFCoreLib::PDFSignerSig pdfSigner =
            Invisible(kind == Kind::BasicSha1 ? QORPDFCoreLib::PDFSignerSig::cptPadesBasicSha1
                                              : QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached);
        QORPades2Lib::SignerPadesBasic basic;
        basic._signerCms = &signer;
        basic._pdfSigner = &pdfSigner;
        basic._signatureTimeStamp = basicTimeStamp ? 1 : 0;
        doc.Sign(&basic);
    }
}

// Signs the bytes once with a signer of the kind (invisible), returns the
// output.
inline Bytes SignOnce(const Bytes& pdf, Kind kind, QORTsp2Lib::TspClient* client,
                      QORPades2Lib::SignedPades* model = nullptr,
                      QORCrypt2Lib::CryptHash::cptHashAlgorithm hash = QORCrypt2Lib::CryptHash::cptHashSHA256) {
    QORPades2Lib::SignedPades own;
    QORPades2Lib::SignedPades& doc = model != nullptr ? *model : own;
    doc.m_repairXRef = 1;
    doc.Decode(pdf);
    SignDocument(doc, kind, client, hash);
    return doc.Encode();
}

// The last signature of a file as the file's bytes say: its byte range, the
// covered bytes and the DER in /Contents (without the zero padding).
struct LastSignature {
    std::string covered;
    std::string der;
    std::string contentsHex;
};

inline size_t DerLength(const std::string& der) {
    if (der.size() < 2 || static_cast<unsigned char>(der[0]) != 0x30) return der.size();
    const unsigned char first = static_cast<unsigned char>(der[1]);
    if (first < 0x80) return 2 + first;
    const size_t n = first & 0x7F;
    size_t length = 0;
    for (size_t i = 0; i < n && 2 + i < der.size(); ++i)
        length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
    return 2 + n + length;
}

// Reads the last /ByteRange of the file by text search: independent of the
// engine's own parsing.
inline LastSignature ReadLastSignature(const std::string& file) {
    LastSignature out;
    const size_t at = file.rfind("/ByteRange");
    if (at == std::string::npos) return out;
    const size_t open = file.find('[', at);
    const size_t close = file.find(']', open);
    std::istringstream numbers(file.substr(open + 1, close - open - 1));
    long long a = 0, b = 0, c = 0, d = 0;
    numbers >> a >> b >> c >> d;
    out.covered = file.substr(static_cast<size_t>(a), static_cast<size_t>(b)) +
                  file.substr(static_cast<size_t>(c), static_cast<size_t>(d));
    out.contentsHex = file.substr(static_cast<size_t>(a + b + 1), static_cast<size_t>(c - a - b - 2));
    const std::string raw = pdftest::Unhex(out.contentsHex);
    out.der = raw.substr(0, std::min(raw.size(), DerLength(raw)));
    return out;
}

// `openssl cms -verify` of the last signature's DER over its covered bytes.
inline bool CmsVerifiesOverByteRange(const std::string& dir, const std::string& file) {
    const LastSignature last = ReadLastSignature(file);
    WriteFile(dir + "/sig.der", last.der);
    WriteFile(dir + "/covered.bin", last.covered);
    std::string out;
    const int rc = Run("openssl cms -verify -binary -inform DER -in '" + dir + "/sig.der' -content '" + dir +
                           "/covered.bin' -CAfile '" + Fixture("pki/root.pem") + "' -certfile '" +
                           Fixture("pki/inter.pem") + "' -purpose any -out /dev/null",
                       &out);
    if (rc != 0) std::fprintf(stderr, "%s\n", out.c_str());
    return rc == 0;
}

// `openssl ts -verify` of a token over data (or, with digest set, over that
// hexadecimal digest).
inline std::string TsVerify(const std::string& dir, const std::string& token, const std::string& data,
                            const std::string& digestHex = std::string()) {
    WriteFile(dir + "/token.der", token);
    WriteFile(dir + "/data.bin", data);
    std::string out;
    const std::string what = digestHex.empty() ? "-data '" + dir + "/data.bin'" : "-digest " + digestHex;
    Run("openssl ts -verify " + what + " -in '" + dir + "/token.der' -token_in -CAfile '" +
            Fixture("pades/tsa-chain.pem") + "'",
        &out);
    return out;
}

inline bool QpdfChecks(const std::string& path, std::string* report = nullptr) {
    std::string out;
    const int rc = Run("qpdf --check '" + path + "'", &out);
    if (report != nullptr) *report = out;
    // 3: warnings only (for example an owner-password-only file).
    return rc == 0 || rc == 3;
}

}  // namespace padestest
