// The long-term judgement over revocation answers a signature brings along,
// with a chain the verifier trusts: the leaf of FuzzPki.h's PKI signs a CMS
// (CAdES-BES, signing-certificate-v2, the intermediate beside it) once at
// start-up, and a one-page PDF (PAdES-BES, its CMS made the same way over
// the signed bytes); each input adds fuzzed CRLs and OCSP responses to one
// of them and verifies it long-term at the judged time, the root as the
// only anchor.
//
// Input: byte 0 chooses the policy (bits 0-1 the revocation option, bit 2
// the thisUpdate rule, bit 3 the level the CMS signature is verified as: as
// it reads itself or as CAdES-LT, bit 4 the intermediate's lapsed and
// renewed twins in the caller's store beside it, proven at the judged
// time); then up to six answers as FuzzPki.h reads them (lists partitioned
// by distribution point among them), each placed by bits 2-3 of its
// header: 0 in the SignedData's
// revocation choices (a CRL as itself, an OCSP response as other
// revocation information of format id-ri-ocsp-response), 1 in the caller's
// proof-of-existence store (proven at the judged time), 2 both, 3 in the
// document's DSS (/CRLs or /OCSPs; with bit 4 of the header also in the
// signature's /VRI entry). (Before the DSS placement, 3 meant the
// SignedData as 0 does.)
//
// An input with no answer in the DSS judges the CMS signature
// (SignedCades2::Verify). One with any judges the document: the answers of
// the SignedData go into the CMS in the signature's /Contents (written in
// place, the signed bytes unchanged), those of the DSS into one incremental
// update made by the PDF core's DSS writer, and the document is verified
// by the PAdES engine's long-term road (SignedPdf::Verify with the store,
// the long-term model), which adds the DSS data to the caller's store.
//
// Oracle: when OpenSSL's own reading (as in fuzz_chain) finds an authentic
// answer that revokes the leaf or the intermediate at or before the judged
// time, the signature must not verify (else the target traps). An answer
// in the store or the DSS that the library's readers refuse is passed over
// there (the store's caller cannot add it; the DSS reader skips it), so it
// is no evidence; one in the SignedData always is.
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Crypt2FuzzSupport.h"
#include "FuzzPki.h"
#include "FuzzSigning.h"
#include "qor_openssl/qor_der.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorpades2/QORPades2.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORCrypt2Lib;
using namespace pelmora_fuzz;

namespace {

// The signed CMS cut where the revocation choices go: the ContentInfo's
// and the SignedData's tags, the SignedData's fields up to its
// certificates, and its signer infos.
struct Signature {
    std::string head;         // version, digest algorithms, content, certificates
    std::string signerInfos;  // the SET of signer infos
    std::string contentType;  // the ContentInfo's OID element
};

std::string Header(unsigned char tag, size_t length) {
    unsigned char out[QOR_DER_HEADER_MAX];
    const size_t n = QORint_Der_Header(tag, length, out);
    return std::string(reinterpret_cast<char*>(out), n);
}

std::string Element(unsigned char tag, const std::string& content) { return Header(tag, content.size()) + content; }

std::string Bytes(const QorDer& e) { return std::string(reinterpret_cast<const char*>(e.start), e.total); }

qorstd::QORArray<unsigned char> Array(const std::string& s) {
    return qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

const std::string& Content() {
    static const std::string content = "Pelmora long-term revocation fuzz content\n";
    return content;
}

// The leaf's CAdES-BES signature over `content`, enveloping it or detached.
Signature MakeSignature(const std::string& content, bool detached) {
    const Pki& pki = ThePki();
    const unsigned int flags = CMS_BINARY | (detached ? CMS_DETACHED : 0);
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | flags);
    Require(cms != nullptr);
    CMS_SignerInfo* si = CMS_add1_signer(cms, pki.leaf.cert, pki.leaf.key, EVP_sha256(), CMS_BINARY);
    Require(si != nullptr);
    ESS_SIGNING_CERT_V2* essCert = OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), pki.leaf.cert, nullptr, 0);
    Require(essCert != nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_ESS_SIGNING_CERT_V2(essCert, &der);
    Require(n > 0 && CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, der, n));
    OPENSSL_free(der);
    ESS_SIGNING_CERT_V2_free(essCert);
    Require(CMS_add1_cert(cms, pki.inter.cert) == 1);
    BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
    Require(CMS_final(cms, in, nullptr, flags) == 1);
    BIO_free(in);
    der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &der);
    Require(length > 0);
    const std::string whole(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);

    // ContentInfo { contentType, [0] { SignedData { version, digestAlgorithms,
    // encapContentInfo, [0] certificates, [1] crls?, signerInfos } } }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(whole.data());
    QorDer info, type, wrapper, signedData, field;
    Require(QORint_Der_Read(p, whole.size(), &info) && info.tag == 0x30);
    Require(QORint_Der_Read(info.content, info.len, &type) && type.tag == 0x06);
    Require(QORint_Der_Read(type.start + type.total, info.len - type.total, &wrapper) && wrapper.tag == 0xA0);
    Require(QORint_Der_Read(wrapper.content, wrapper.len, &signedData) && signedData.tag == 0x30);
    Signature out;
    out.contentType = Bytes(type);
    size_t at = 0;
    while (at < signedData.len) {
        Require(QORint_Der_Read(signedData.content + at, signedData.len - at, &field));
        at += field.total;
        if (field.tag == 0xA1) continue;  // no lists of its own
        if (at == signedData.len)
            out.signerInfos = Bytes(field);
        else
            out.head += Bytes(field);
    }
    Require(!out.signerInfos.empty());
    return out;
}

const Signature& TheSignature() {
    static const Signature* signature = new Signature(MakeSignature(Content(), false));
    return *signature;
}

// The signature with these answers among its revocation choices.
std::string WithAnswers(const Signature& s, const std::vector<const Answer*>& answers) {
    static const std::string ocspFormat("\x06\x08\x2B\x06\x01\x05\x05\x07\x10\x02", 10);
    std::string choices;
    for (const Answer* a : answers) choices += a->IsCrl() ? a->der : Element(0xA1, ocspFormat + a->der);
    std::string body = s.head;
    if (!answers.empty()) body += Element(0xA1, choices);
    body += s.signerInfos;
    return Element(0x30, s.contentType + Element(0xA0, Element(0x30, body)));
}

// What /Contents reserves: room for the CMS and the answers of an input of
// libFuzzer's usual length (4096 bytes).
const int kContentsSize = 8192;

// FuzzSigning.h's one-page PDF signed (PAdES-BES, invisible) through the
// PDF core's signing road with the leaf's CMS over the signed bytes.
struct Document {
    std::string pdf;
    Signature signature;
};

Document MakeDocument() {
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(Array(SmallPdf()));
    QORPDFCoreLib::PDFSignerSig signer(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(QORPDFCoreLib::PDFSigAppInvisible());
    signer.SetContentsByteSize(kContentsSize);
    QORPDFCoreLib::PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    const qorstd::QORArray<unsigned char> signedBytes = info.GetSignedBytes();
    Document out;
    out.signature =
        MakeSignature(std::string(reinterpret_cast<const char*>(signedBytes.GetData()), signedBytes.GetSize()), true);
    qorstd::QORArray<unsigned char> cms = Array(WithAnswers(out.signature, {}));
    info.SetSignatureContents(cms);
    const qorstd::QORArray<unsigned char> bytes = file.WriteBuffer();
    out.pdf.assign(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    return out;
}

const Document& TheDocument() {
    static const Document* document = new Document(MakeDocument());
    return *document;
}

// The key of a signature's /VRI entry: the SHA-1 of its /Contents, in
// upper-case hexadecimal.
QORPDFCoreLib::QORStringW VriKey(const QORPDFCoreLib::PDFSignatureInfo& info) {
    const qorstd::QORArray<unsigned char>& contents = info.GetSignatureDictionary()->GetContentsValue();
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(contents.GetData(), contents.GetSize(), digest);
    std::wstring key;
    for (unsigned char b : digest) {
        key += L"0123456789ABCDEF"[b >> 4];
        key += L"0123456789ABCDEF"[b & 15];
    }
    return QORPDFCoreLib::QORStringW(key.c_str());
}

// The signature's /VRI entry listing, for `kind` ("CRL" or "OCSP"), the
// items at `indices` of the store's array `arrayKey`.
void AddVriList(QORPDFCoreLib::PDFDoc* doc, QORPDFCoreLib::PDFDictionary* entry, const wchar_t* kind,
                const wchar_t* arrayKey, const std::vector<size_t>& indices) {
    if (indices.empty()) return;
    QORPDFCoreLib::PDFDictionary* dss = doc->GetDSS()->GetDSSObj(-1, false);
    Require(dss != nullptr);
    QORPDFCoreLib::PDFArray* items =
        QORPDFCoreLib::PDFArray::ResolveArray(dss->GetDictEntry(QORPDFCoreLib::QORStringW(arrayKey)), doc);
    Require(items != nullptr);
    std::unique_ptr<QORPDFCoreLib::PDFArray> list(new QORPDFCoreLib::PDFArray(0, 0, nullptr));
    for (size_t i : indices) {
        std::unique_ptr<QORPDFCoreLib::PDFObj> reference(items->GetAt(static_cast<unsigned long>(i))->MakeCopy());
        list->Add(reference.get());
        reference.release();
    }
    entry->SetDictEntry(QORPDFCoreLib::QORStringW(kind), list.get(), true);
    list.release();
}

// The signed document with the CMS in its /Contents carrying `carried`
// (the signed bytes unchanged); empty when it does not fit.
std::string Carrying(const std::vector<const Answer*>& carried) {
    const Document& document = TheDocument();
    if (carried.empty()) return document.pdf;
    const std::string cms = WithAnswers(document.signature, carried);
    if (cms.size() >= static_cast<size_t>(kContentsSize)) return std::string();
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(Array(document.pdf));
    qorstd::QORArray<unsigned char> bytes = Array(cms);
    file.m_doc->GetSignatures().Back().SetSignatureContents(bytes);
    const qorstd::QORArray<unsigned char> out = file.WriteBuffer();
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

// `pdf` with one update adding `stored` to its DSS, each answer also in
// the signature's /VRI entry when its header's bit 4 says so.
std::string WithDss(const std::string& pdf, const std::vector<const Answer*>& stored) {
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(Array(pdf));
    QORPDFCoreLib::PDFDoc* doc = file.m_doc;
    // The writer keeps one item of the same bytes: the index of each
    // answer's stream in /CRLs or /OCSPs.
    std::map<std::string, size_t> crls, ocsps;
    std::vector<size_t> vriCrls, vriOcsps;
    for (const Answer* a : stored) {
        std::map<std::string, size_t>& seen = a->IsCrl() ? crls : ocsps;
        const auto known = seen.emplace(a->der, seen.size()).first;
        if (a->IsCrl())
            doc->GetDSS()->AddCRL(Array(a->der), true);
        else
            doc->GetDSS()->AddOCSP(Array(a->der), true);
        if (a->header & 0x10) (a->IsCrl() ? vriCrls : vriOcsps).push_back(known->second);
    }
    if (!vriCrls.empty() || !vriOcsps.empty()) {
        QORPDFCoreLib::PDFDictionary* dss = doc->GetDSS()->GetDSSObj(-1, false);
        Require(dss != nullptr);
        std::unique_ptr<QORPDFCoreLib::PDFDictionary> entry(new QORPDFCoreLib::PDFDictionary(0, 0, nullptr));
        AddVriList(doc, entry.get(), L"CRL", L"CRLs", vriCrls);
        AddVriList(doc, entry.get(), L"OCSP", L"OCSPs", vriOcsps);
        std::unique_ptr<QORPDFCoreLib::PDFDictionary> vri(new QORPDFCoreLib::PDFDictionary(0, 0, nullptr));
        vri->SetDictEntry(VriKey(doc->GetSignatures().Back()), entry.get(), true);
        entry.release();
        dss->SetDictEntry(QORPDFCoreLib::QORStringW(L"VRI"), vri.get(), true);
        vri.release();
    }
    const qorstd::QORArray<unsigned char> out = file.WriteBuffer();
    return std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize());
}

enum class Verdict { Valid, Other };

// The CMS signature carrying `carried`, verified with the store.
Verdict JudgeSignature(const std::vector<const Answer*>& carried, VerifierCades& verifier, ValidationDataStore& store,
                       bool asLt) {
    SignedCades2 cades(Array(Content()));
    const std::string der = WithAnswers(TheSignature(), carried);
    bool decoded = false;
    CmsStep([&] {
        cades.Decode(Array(der));
        decoded = true;
    });
    if (!decoded) return Verdict::Other;
    Verdict verdict = Verdict::Other;
    CmsStep([&] {
        cades.Verify(verifier, &store, asLt ? SignedCades2::cptCades2LT : SignedCades2::cptCades2None);
        verdict = Verdict::Valid;
    });
    return verdict;
}

// The document with its DSS update, verified long-term with the store:
// valid when its one signature verified.
Verdict JudgeDocument(const std::vector<const Answer*>& carried, const std::vector<const Answer*>& stored,
                      VerifierCades& verifier, ValidationDataStore& store) {
    std::string bytes;
    CmsStep([&] {
        const std::string signedPdf = Carrying(carried);
        if (!signedPdf.empty()) bytes = WithDss(signedPdf, stored);
    });
    if (bytes.empty()) return Verdict::Other;
    QORPades2Lib::SignedPades2 pdf;
    bool decoded = false;
    CmsStep([&] {
        pdf.Decode(Array(bytes));
        decoded = true;
    });
    if (!decoded) return Verdict::Other;
    QORPades2Lib::VerifierPades pades;
    pades._verifierCades = &verifier;
    pades._throwOnError = 1;
    Verdict verdict = Verdict::Other;
    CmsStep([&] {
        pdf.Verify(pades, &store);
        const qorstd::QORVector<QORPades2Lib::Signature*>& signatures = pdf.GetSignatures();
        if (signatures.GetSize() == 1 && QORPades2Lib::Signature::IsPadesBES2(signatures[0])) verdict = Verdict::Valid;
    });
    return verdict;
}

// Whether the library's readers take the answer (as the store's caller
// and the DSS reader must, else it is passed over), kept in `crls` or
// `responses` when it does.
bool Readable(const Answer& a, std::vector<X509Crl>* crls, std::vector<QOROcsp2Lib::OcspResponse>* responses) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(a.der.data());
    bool readable = false;
    CmsStep([&] {
        if (a.IsCrl()) {
            X509Crl crl(bytes, static_cast<long>(a.der.size()));
            if (crls != nullptr) crls->push_back(crl);
        } else {
            QOROcsp2Lib::OcspResponse response;
            response.Decode(bytes, static_cast<unsigned long>(a.der.size()));
            if (responses != nullptr) responses->push_back(response);
        }
        readable = true;
    });
    return readable;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = (QORPades2_Initialize(1, 0), TheSignature(), TheDocument(), 0);
    (void)started;
    if (size < 2) return 0;
    Running() = {data, size};
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    const uint8_t options = data[0];
    const std::vector<Answer> answers = ReadAnswers(data, size, 1, 6);

    std::vector<const Answer*> carried, stored;
    std::vector<X509Crl> storedCrls;
    std::vector<QOROcsp2Lib::OcspResponse> storedResponses;
    std::vector<Answer> read;
    for (const Answer& a : answers) {
        const int place = (a.header >> 2) & 3;
        bool readable = true;
        if (place == 1 || place == 2) readable = Readable(a, &storedCrls, &storedResponses);
        if (place == 3) {
            stored.push_back(&a);
            readable = Readable(a, nullptr, nullptr);
        }
        if (place == 0 || place == 2) carried.push_back(&a);
        if (readable || place == 0 || place == 2) read.push_back(a);
    }

    X509MemoryStore trust;
    trust.AddCertificate(X509Certificate(pki.root.cert, X509Certificate::Shared()));
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.ChainBuildMode = X509ChainPolicy::cptChainBuildSuppliedValData;
    policy.RevocationOption = 1 + (options & 3) % 3;
    policy.CheckRevocationThisUpdate = (options >> 2) & 1;
    policy.RevocationMode = X509ChainPolicy::revCrl;
    VerifierCades verifier;
    verifier.SetChainPolicy(&policy);
    verifier.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
    verifier.SetVerifyTime(t);
    // The caller's store holds the intermediate as its validation data does.
    ValidationDataStore store;
    const X509Certificate inter(pki.inter.cert, X509Certificate::Shared());
    store.AddCertificate(&inter, t);
    const X509Certificate lapsed(pki.lapsed.cert, X509Certificate::Shared());
    const X509Certificate renewed(pki.renewed.cert, X509Certificate::Shared());
    if (options & 0x10) {
        store.AddCertificate(&lapsed, t);
        store.AddCertificate(&renewed, t);
    }
    for (const X509Crl& crl : storedCrls) store.AddCrl(&crl, t);
    for (const QOROcsp2Lib::OcspResponse& response : storedResponses) store.AddOcsp(&response, t);

    const char* build = stored.empty() ? (options & 8 ? "the CAdES-LT verification" : "the long-term verification")
                                       : "the PAdES long-term verification";
    const Verdict verdict = stored.empty() ? JudgeSignature(carried, verifier, store, (options & 8) != 0)
                                           : JudgeDocument(carried, stored, verifier, store);

    // Every answer the signature carries, the store or the DSS holds is
    // evidence, of the leaf and of the intermediate alike, proven at the
    // judged time (an answer in the DSS from when it was issued, if later).
    Scope scope;
    scope.crls = policy.CheckRevocationThisUpdate == 0;
    scope.latestProduced = t;
    // A "good" proven at the judged time, while its responder was valid,
    // releases a hold in the long-term judgement.
    scope.releaseAlsoNow = false;
    RequireNotGood(build, verdict == Verdict::Valid, read, scope, true);
    return 0;
}
