// The long-term judgement over revocation answers a signature brings along,
// with a chain the verifier trusts: the leaf of FuzzPki.h's PKI signs a CMS
// (CAdES-BES, signing-certificate-v2, the intermediate beside it) once at
// start-up; each input adds fuzzed CRLs and OCSP responses to it and
// verifies it long-term at the judged time, the root as the only anchor.
//
// Input: byte 0 chooses the policy (bits 0-1 the revocation option, bit 2
// the thisUpdate rule, bit 3 the level the signature is verified as: as it
// reads itself or as CAdES-LT); then up to six answers as FuzzPki.h reads
// them, each placed by bits 2-3 of its header: 0 or 3 in the SignedData's
// revocation choices (a CRL as itself, an OCSP response as other
// revocation information of format id-ri-ocsp-response), 1 in the
// caller's proof-of-existence store (proven at the judged time), 2 both.
//
// Oracle: when OpenSSL's own reading (as in fuzz_chain) finds an authentic
// answer that revokes the leaf or the intermediate at or before the judged
// time, the signature must not verify (else the target traps).
#include <openssl/cms.h>
#include <openssl/ess.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Crypt2FuzzSupport.h"
#include "FuzzPki.h"
#include "qor_openssl/qor_der.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;
using namespace pelmora_fuzz;

namespace {

void Require(bool ok) {
    if (!ok) abort();  // the fixed material of the target could not be made
}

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

const std::string& Content() {
    static const std::string content = "Pelmora long-term revocation fuzz content\n";
    return content;
}

Signature MakeSignature() {
    const Pki& pki = ThePki();
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_PARTIAL | CMS_BINARY);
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
    BIO* content = BIO_new_mem_buf(Content().data(), static_cast<int>(Content().size()));
    Require(CMS_final(cms, content, nullptr, CMS_BINARY) == 1);
    BIO_free(content);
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
    static const Signature* signature = new Signature(MakeSignature());
    return *signature;
}

// The signature with these answers among its revocation choices.
std::string WithAnswers(const std::vector<const Answer*>& answers) {
    const Signature& s = TheSignature();
    static const std::string ocspFormat("\x06\x08\x2B\x06\x01\x05\x05\x07\x10\x02", 10);
    std::string choices;
    for (const Answer* a : answers) choices += a->IsCrl() ? a->der : Element(0xA1, ocspFormat + a->der);
    std::string body = s.head;
    if (!answers.empty()) body += Element(0xA1, choices);
    body += s.signerInfos;
    return Element(0x30, s.contentType + Element(0xA0, Element(0x30, body)));
}

enum class Verdict { Valid, Revoked, Other };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = (QORCrypt2_Initialize(0), TheSignature(), 0);
    (void)started;
    if (size < 2) return 0;
    Running() = {data, size};
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    const uint8_t options = data[0];
    const std::vector<Answer> answers = ReadAnswers(data, size, 1, 6);

    std::vector<const Answer*> carried;
    std::vector<X509Crl> storedCrls;
    std::vector<QOROcsp2Lib::OcspResponse> storedResponses;
    std::vector<Answer> read;
    for (const Answer& a : answers) {
        const int place = (a.header >> 2) & 3;
        bool readable = true;
        if (place == 1 || place == 2) {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(a.der.data());
            readable = false;
            CmsStep([&] {
                if (a.IsCrl()) {
                    storedCrls.emplace_back(bytes, static_cast<long>(a.der.size()));
                } else {
                    QOROcsp2Lib::OcspResponse response;
                    response.Decode(bytes, static_cast<unsigned long>(a.der.size()));
                    storedResponses.push_back(response);
                }
                readable = true;
            });
        }
        if (place != 1) carried.push_back(&a);
        if (readable || place != 1) read.push_back(a);
    }

    SignedCades2 cades(
        qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(Content().data()), Content().size()));
    const std::string der = WithAnswers(carried);
    bool decoded = false;
    CmsStep([&] {
        cades.Decode(qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(der.data()), der.size()));
        decoded = true;
    });
    if (!decoded) return 0;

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
    for (const X509Crl& crl : storedCrls) store.AddCrl(&crl, t);
    for (const QOROcsp2Lib::OcspResponse& response : storedResponses) store.AddOcsp(&response, t);

    Verdict verdict = Verdict::Other;
    try {
        cades.Verify(verifier, &store, (options & 8) ? SignedCades2::cptCades2LT : SignedCades2::cptCades2None);
        verdict = Verdict::Valid;
    } catch (const CryptException& e) {
        if (e.GetErrorNumber() == CryptException::Revoked) verdict = Verdict::Revoked;
    } catch (const QORTsp2Lib::TspException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    } catch (const qorstd::QORException&) {
    }

    // Every answer the signature carries or the store holds is evidence, of
    // the leaf and of the intermediate alike, proven at the judged time.
    Scope scope;
    scope.crls = policy.CheckRevocationThisUpdate == 0;
    scope.latestProduced = t;
    RequireNotGood(options & 8 ? "the CAdES-LT verification" : "the long-term verification", verdict == Verdict::Valid,
                   read, scope, true);
    return 0;
}
