// Revocation data as a chain meets it: the first byte chooses what the
// rest is (even: a CRL, odd: an OCSP response) and the revocation mode;
// the object goes into the extra store of a fixed PKI, a chain is built
// and judged with it, then it is judged directly and, for CRLs, through
// the proof-of-existence build.
#include <cstddef>
#include <cstdint>

#include "fuzz_chain_pki.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspException.h"

using namespace QORCrypt2Lib;

namespace {

const long kTime = 1672531200;  // 2023-01-01, inside the PKI's validity

template <class F>
void Quietly(F&& f) {
    try {
        f();
    } catch (const qorstd::QORException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static const X509Certificate root(kChainRoot), inter(kChainInter), leaf(kChainGood);
    const uint8_t selector = data[0];
    ++data;
    --size;
    X509MemoryStore trust, extra;
    trust.AddCertificate(root);
    extra.AddCertificate(inter);
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.SetExtraStore(&extra);
    policy.ChainBuildMode = 0x4;
    policy.RevocationOption = (selector >> 2) & 3;
    policy.CheckRevocationThisUpdate = (selector >> 4) & 1;
    const CautionPeriod period{(selector >> 5) * 1000u, 0, 0, 0};
    X509Chain chain(&policy);
    if ((selector & 1) == 0) {
        X509Crl crl;
        try {
            crl.Import(data, static_cast<long>(size));
        } catch (const qorstd::QORException&) {
            return 0;
        }
        extra.AddCrl(crl);
        policy.RevocationMode = (selector & 2) ? X509ChainPolicy::revOcspOrCrl : X509ChainPolicy::revCrl;
        Quietly([&] { chain.Build(&leaf, kTime); });
        Quietly([&] { chain.VerifyCertCrl(&leaf, crl, kTime, period); });
        ValidationDataStore poe;
        poe.AddCertificate(&leaf, kTime);
        poe.AddCertificate(&inter, kTime);
        poe.AddCrl(&crl, kTime);
        X509Chain poeChain(&policy);
        policy.RevocationMode = X509ChainPolicy::revCrl;
        Quietly([&] { poeChain.BuildWithPOE(&leaf, kTime, &poe); });
    } else {
        QOROcsp2Lib::OcspResponse response;
        try {
            response.Decode(data, static_cast<unsigned long>(size));
        } catch (const QOROcsp2Lib::OcspException&) {
            return 0;
        }
        extra.AddOcspResponse(response);
        policy.RevocationMode = (selector & 2) ? X509ChainPolicy::revOcspOrCrl : X509ChainPolicy::revOcsp;
        Quietly([&] { chain.Build(&leaf, 0); });
        Quietly([&] {
            QOROcsp2Lib::OcspResponse* found = chain.FindOcspResponse(leaf, inter, &extra);
            delete found;
        });
        Quietly([&] { chain.VerifyCertOcspResponse(&leaf, response, kTime, period); });
    }
    return 0;
}
