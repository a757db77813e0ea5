// Signers from the fixture PKI, files for the openssl command line and the
// signed attributes openssl reports, for the CMS tests.
#pragma once

#include <openssl/pem.h>

#include <memory>
#include <string>
#include <vector>

#include "Crypt2TestSupport.h"
#include "TsaServer.h"
#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/TspClient.h"

namespace cmstest {

using crypt2test::Fixture;
using crypt2test::Openssl;
using crypt2test::Outcome;
using crypt2test::ReadFile;
using crypt2test::RunCommand;

// A certificate with its private key from `<name>.pem` and `<name>.key`.
inline QORCrypt2Lib::X509Certificate Signer(const std::string& name) {
    qortest::Cert cert = qortest::LoadCert(name + ".pem");
    qortest::Key key = qortest::LoadKey(name + ".key");
    QORCrypt2Lib::X509Certificate out(cert.get());
    std::unique_ptr<QORCrypt2Lib::CryptKey> wrapped(QORCrypt2Lib::CryptKey::CreateKey(key.get()));
    out.SetPrivateKey(wrapped.get());
    return out;
}

inline QORCrypt2Lib::X509Certificate Certificate(const std::string& name) {
    qortest::Cert cert = qortest::LoadCert(name + ".pem");
    return QORCrypt2Lib::X509Certificate(cert.get());
}

inline qorstd::QORArray<unsigned char> Array(const std::string& bytes) {
    return qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

inline std::string String(const qorstd::QORArray<unsigned char>& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

// A scratch file in the build tree, unique to this test program.
inline std::string Scratch(const std::string& name) {
    static const std::string dir = [] {
        std::string d = std::string(PELMORA_FIXTURE_DIR) + "/../crypt2-cms-" + std::to_string(getpid());
        RunCommand("mkdir -p '" + d + "'");
        return d;
    }();
    return dir + "/" + name;
}

inline std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    qortest::WriteFile(path, bytes);
    return path;
}

// `openssl cms -verify` of a DER signature against the fixture PKI; true
// when it reports success. This openssl has no -untrusted for cms, so an
// intermediate the signature does not carry joins the CA file. `options`
// go to the command as they are (such as "-cades").
inline bool OpensslVerifies(const std::string& der, const std::string& content = std::string(),
                            const std::string& ca = "pki/root.pem", const std::string& untrusted = "pki/inter.pem",
                            const std::string& options = std::string()) {
    const std::string sig = Write("verify.der", der);
    std::string anchors = ReadFile(Fixture(ca));
    if (!untrusted.empty()) anchors += ReadFile(Fixture(untrusted));
    std::string cmd = "openssl cms -verify -binary -inform DER -in '" + sig + "' -CAfile '" +
                      Write("anchors.pem", anchors) + "' -purpose any -out /dev/null " + options;
    if (!content.empty()) cmd += " -content '" + Write("content.bin", content) + "'";
    const std::string out = RunCommand(cmd + " 2>&1; echo rc=$?");
    if (out.find("rc=0") == std::string::npos) std::fprintf(stderr, "%s\n", out.c_str());
    return out.find("rc=0") != std::string::npos;
}

// The names of the signed attributes of every signer as openssl prints
// them, one list per signer ("<ABSENT>" gives an empty list).
inline std::vector<std::vector<std::string>> SignedAttributeNames(const std::string& der) {
    const std::string text = Openssl("cms -cmsout -print -inform DER -in '" + Write("print.der", der) + "'");
    std::vector<std::vector<std::string>> out;
    size_t at = 0;
    while ((at = text.find(" signedAttrs:", at)) != std::string::npos) {
        const size_t end = text.find("signatureAlgorithm:", at);
        const std::string block = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::vector<std::string> names;
        size_t o = 0;
        while ((o = block.find("object: ", o)) != std::string::npos) {
            o += 8;
            names.push_back(block.substr(o, block.find(' ', o) - o));
        }
        out.push_back(names);
        at = end == std::string::npos ? text.size() : end;
    }
    return out;
}

// A time-stamp client of the local authority, answering on `path`.
struct LocalTsa {
    tsptest::TsaServer server{std::vector<std::string>()};
    QORTsp2Lib::CurlHttpClient http;
    QORTsp2Lib::TspClient client;
    explicit LocalTsa(const std::string& path = "/tsa") {
        client.m_pClient = &http;
        client.m_wszTsaAddress = server.Url("http", path).c_str();
    }
};

// A signature or token of the verification fixtures.
inline std::string VerifyFixture(const std::string& name) { return ReadFile(Fixture("cmsverify/" + name + ".der")); }

// The fixture PKI as a verifier sees it: the root trusted, the
// intermediate at hand, no revocation data asked for.
struct TrustedPki {
    QORCrypt2Lib::X509MemoryStore trust;
    QORCrypt2Lib::X509MemoryStore extra;
    QORCrypt2Lib::X509ChainPolicy policy;
    TrustedPki() {
        trust.AddCertificate(Certificate("pki/root"));
        extra.AddCertificate(Certificate("pki/inter"));
        policy.SetTrustStore(&trust);
        policy.SetExtraStore(&extra);
        policy.RevocationOption = 0;
        policy.ChainBuildMode = 0x4;  // the stores only, no fetching
    }
};

// `openssl cms -verify` of a DER signature under the fixture PKI with
// further options (for example "-cades" or "-certfile x.pem"); true when it
// reports success.
inline bool OpensslCmsVerifies(const std::string& der, const std::string& content, const std::string& options) {
    std::string cmd =
        "openssl cms -verify -binary -inform DER -in '" + Write("check.der", der) + "' -CAfile '" +
        Write("check-anchors.pem", ReadFile(Fixture("pki/root.pem")) + ReadFile(Fixture("pki/inter.pem"))) +
        "' -purpose any -out /dev/null " + options;
    if (!content.empty()) cmd += " -content '" + Write("check-content.bin", content) + "'";
    return RunCommand(cmd + " >/dev/null 2>&1; echo rc=$?").find("rc=0") != std::string::npos;
}

// Copies of a signature with one part changed, found in the DER itself.
enum class Tamper { None, Content, SignedAttribute, SignatureValue };

inline std::string FlipByteAt(std::string der, size_t at) {
    der.at(at) = static_cast<char>(der[at] ^ 0x01);
    return der;
}

// `content` is the signed content; an attached copy gets one of its bytes
// changed. The signed attribute changed is the signing time (a digit of its
// seconds), the signature value loses its last bit.
inline std::string Tampered(const std::string& der, Tamper how, const std::string& content) {
    switch (how) {
        case Tamper::None: return der;
        case Tamper::Content: {
            const size_t at = der.find(content.substr(0, 64));
            return at == std::string::npos ? der : FlipByteAt(der, at + content.size() / 2);
        }
        case Tamper::SignedAttribute: {
            // signingTime OID, then SET { UTCTime YYMMDDhhmmssZ }
            const std::string oid("\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x09\x05", 11);
            const size_t at = der.find(oid);
            return at == std::string::npos ? der : FlipByteAt(der, at + oid.size() + 4 + 11);
        }
        case Tamper::SignatureValue: {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
            if (cms == nullptr) return der;
            CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0);
            const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
            const std::string sig(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                                  static_cast<size_t>(ASN1_STRING_length(value)));
            CMS_ContentInfo_free(cms);
            const size_t at = der.find(sig);
            return at == std::string::npos ? der : FlipByteAt(der, at + sig.size() - 1);
        }
    }
    return der;
}

// A verification fixture and its detached content (empty when attached),
// `how` applied: a detached content is changed in the content, everything
// else in the DER.
struct SignedCopy {
    std::string der;
    std::string content;
};

inline SignedCopy TamperedFixture(const std::string& name, bool detached, Tamper how, const std::string& content) {
    SignedCopy out{VerifyFixture(name), detached ? content : std::string()};
    if (detached && how == Tamper::Content)
        out.content = FlipByteAt(out.content, out.content.size() / 2);
    else
        out.der = Tampered(out.der, how, content);
    return out;
}

inline int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace cmstest
