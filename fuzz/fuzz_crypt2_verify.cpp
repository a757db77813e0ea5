// Outside bytes through the verification roads of the CMS classes. The
// first byte picks the road and the options:
//   bits 0-1  0 a DER SignedData verified as CMS (Verify, VerifyDigest,
//             VerifySignerCertificate), 1 the same as CAdES with the policy
//             check asked for, 2 a DER time-stamp token checked by the
//             time-stamp verifier over a fixed message and over the rest of
//             the input as a hash
//   bits 2-3  verify option (0, 1, 2; 3 is taken as 2)
//   bit 4     compare the time-stamp time with the verification time
// The trust store holds the certificates the message carries, so paths can
// be built from fuzzed certificates. The second byte is the digest handed
// to VerifyDigest (0: none); the rest is the message.
// The library's and the time-stamp and OCSP libraries' exceptions are
// documented answers; anything else is a finding.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>

#include "Crypt2FuzzSupport.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;
using pelmora_fuzz::CmsStep;

namespace {

// Reads what a verification left in the records.
void Results(const SignedCms::SignerInfo* info) {
    if (info == nullptr) return;
    const VerificationData* data = info->GetVerificationData();
    if (data != nullptr && data->GetChain() != nullptr) data->GetChain()->EnumCertificates();
    const TimeStampVerificationData* ts = info->GetTimeStampVerificationData();
    if (ts != nullptr && ts->GetChain() != nullptr) ts->GetChain()->GetElements().GetSize();
    if (data != nullptr) {
        VerificationData copy(*data);
        copy.Reset();
    }
}

qorstd::QORArray<unsigned char> Digest(uint8_t which, const qorstd::QORArray<unsigned char>& content) {
    const EVP_MD* md = nullptr;
    switch (which % 4) {
        case 1: md = EVP_sha1(); break;
        case 2: md = EVP_sha256(); break;
        case 3: md = EVP_sha384(); break;
        default: return qorstd::QORArray<unsigned char>();
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(content.GetData(), content.GetSize(), out, &length, md, nullptr);
    return qorstd::QORArray<unsigned char>(out, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int started = QORCrypt2_Initialize(0);
    (void)started;
    if (size < 3) return 0;
    const uint8_t road = data[0] & 3;
    int option = (data[0] >> 2) & 3;
    if (option == 3) option = 2;
    const qorstd::QORArray<unsigned char> bytes(data + 2, size - 2);
    const qorstd::QORArray<unsigned char> content(reinterpret_cast<const unsigned char*>("pelmora"), 7);

    X509MemoryStore trust;
    X509ChainPolicy policy;
    policy.RevocationOption = 0;
    policy.ChainBuildMode = 0x4;
    policy.SetTrustStore(&trust);
    VerifierCades verifier;
    verifier.SetVerifyOption(static_cast<VerifierCms::cptVerifyOption>(option));
    verifier.SetChainPolicy(&policy);
    verifier.SetCompareTimeStampTime((data[0] >> 4) & 1);
    verifier.SetVerifySignaturePolicy(1);

    switch (road) {
        case 0: {
            SignedCms cms(content);
            CmsStep([&] { cms.Decode(bytes); });
            trust.AddCertificateRange(cms.GetCertificates());
            CmsStep([&] { cms.Verify(verifier, static_cast<SignedCms::cptCmsType>(0)); });
            for (unsigned long i = 0; i < cms.GetSignerInfoCount(); ++i) Results(cms.GetSignerInfo(i));
            CmsStep([&] { cms.VerifyDigest(verifier, Digest(data[1], cms.GetContent()), SignedCms::cptCmsTimeStamp); });
            CmsStep([&] { cms.VerifySignerCertificate(verifier); });
            for (unsigned long i = 0; i < cms.GetSignerInfoCount(); ++i) Results(cms.GetSignerInfo(i));
            break;
        }
        case 1: {
            SignedCades cades(content);
            CmsStep([&] { cades.Decode(bytes); });
            trust.AddCertificateRange(cades.GetCertificates());
            CmsStep([&] { cades.Verify(verifier, SignedCades::cptCadesNone); });
            CmsStep([&] { cades.VerifyDigest(verifier, Digest(data[1], cades.GetContent()), SignedCades::cptCadesT); });
            for (unsigned long i = 0; i < cades.GetSignerInfoCount(); ++i) {
                SignedCades::SignerInfo* info = cades.GetSignerInfo(i);
                Results(info);
                CmsStep([&] {
                    info->VerifySigningCert(info->GetSigningCertificateAttribute(), info->GetCertificate().GetX509());
                });
            }
            break;
        }
        default: {
            QORTsp2Lib::TspTimeStamp token;
            CmsStep([&] { token.Decode(bytes.GetData(), static_cast<unsigned int>(bytes.GetSize())); });
            SignedCms carrier;
            CmsStep([&] { carrier.Decode(bytes); });
            trust.AddCertificateRange(carrier.GetCertificates());
            verifier.SetVerifyTime(data[1] == 0 ? 0 : 1700000000L + data[1] * 86400L * 30);
            VerifierTimeStamp checker(&token);
            CmsStep([&] {
                long time = 0;
                X509Chain* chain = nullptr;
                try {
                    checker.Verify(content, verifier, &time, &chain);
                } catch (...) {
                    delete chain;
                    throw;
                }
                delete chain;
            });
            CmsStep([&] {
                X509Chain* chain = nullptr;
                try {
                    checker.VerifyDigest(Digest(data[1], content), verifier, static_cast<long*>(nullptr), &chain);
                } catch (...) {
                    delete chain;
                    throw;
                }
                delete chain;
            });
            CmsStep([&] {
                // The long-term form, against a store that proves nothing.
                const ValidationDataStore store;
                X509Chain* chain = nullptr;
                try {
                    checker.VerifyDigest(Digest(data[1], content), verifier, &store, &chain);
                } catch (...) {
                    delete chain;
                    throw;
                }
                delete chain;
            });
            break;
        }
    }
    return 0;
}
