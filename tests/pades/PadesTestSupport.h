// Signing documents through the engine in the tests: the fixture signer and
// authority, the signers of each kind, and what the independent tools
// (pdfsig, qpdf, openssl cms and ts) say of the result.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CmsTestSupport.h"
#include "HttpClient.h"
#include "PDFByteRange.h"
#include "PDFDoc.h"
#include "PDFFile.h"
#include "PDFSigner.h"
#include "PadesException.h"
#include "SignedPdf.h"
#include "SignerCms.h"
#include "SignerPades.h"
#include "SigningSupport.h"
#include "TsaServer.h"
#include "TspClient.h"

namespace padestest {

using Bytes = qorstd::QORArray<unsigned char>;
using pdftest::Fixture;
using pdftest::ReadFile;
using pdftest::Run;
using pdftest::WriteFile;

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

// The authority of the tests; its tokens carry the TSA certificate only.
class Authority {
public:
    explicit Authority(const std::string& path = "/tsa")
        : m_server({"--fixtures", std::string(PELMORA_FIXTURE_DIR) + "/pades/tsa"}) {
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
inline QORCrypt2Lib::SignerCades RsaSigner(QORCrypt2Lib::CryptHash::cptHashAlgorithm hash =
                                               QORCrypt2Lib::CryptHash::cptHashSHA256) {
    QORCrypt2Lib::SignerCades signer(cmstest::Signer("pki/signer-rsa"));
    signer.m_eHashAlgorithm = hash;
    signer.m_eIncludeCertificates = QORCrypt2Lib::SignerCms::cptIncludeSigner;
    signer.m_vCertificates.Add(cmstest::Certificate("pki/inter.pem"));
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

// Signs the bytes once with a signer of the kind (invisible), returns the
// output. `client` is used by the time-stamped kinds.
inline Bytes SignOnce(const Bytes& pdf, Kind kind, QORTsp2Lib::TspClient* client,
                      QORPades2Lib::SignedPades* model = nullptr,
                      QORCrypt2Lib::CryptHash::cptHashAlgorithm hash = QORCrypt2Lib::CryptHash::cptHashSHA256) {
    QORPades2Lib::SignedPades own;
    QORPades2Lib::SignedPades& doc = model != nullptr ? *model : own;
    doc.m_repairXRef = 1;
    doc.Decode(pdf);
    QORCrypt2Lib::SignerCades signer = RsaSigner(hash);
    signer.m_pTspClient = client;
    if (kind == Kind::DocTimeStamp) {
        QORPDFCoreLib::PDFSignerDocTS pdfSigner;
        QORPades2Lib::SignerDocTimeStamp ts;
        ts._tspClient = client;
        ts._pdfSigner = &pdfSigner;
        doc.Sign(&ts);
    } else if (kind == Kind::Bes || kind == Kind::BesT) {
        QORPDFCoreLib::PDFSignerSig pdfSigner(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
        pdfSigner.SetReason(L"Approved");
        QORPades2Lib::SignerPadesBES bes;
        bes._signerCades = &signer;
        bes._pdfSigner = &pdfSigner;
        bes._signatureTimeStamp = kind == Kind::BesT ? 1 : 0;
        doc.Sign(&bes);
    } else {
        QORPDFCoreLib::PDFSignerSig pdfSigner(kind == Kind::BasicSha1
                                                  ? QORPDFCoreLib::PDFSignerSig::cptPadesBasicSha1
                                                  : QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached);
        QORPades2Lib::SignerPadesBasic basic;
        basic._signerCms = &signer;
        basic._pdfSigner = &pdfSigner;
        doc.Sign(&basic);
    }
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
    for (size_t i = 0; i < n && 2 + i < der.size(); ++i) length = (length << 8) | static_cast<unsigned char>(der[2 + i]);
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
