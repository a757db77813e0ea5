// A whole PDF through the PAdES engine's verification: its signatures
// listed, verified at a time and long-term, newest first, with the failing
// ones kept as error entries and, in a second model, rethrown. A failure of
// a library layer ends a run; anything else escapes as a finding.
#include <cstddef>
#include <cstdint>

#include "Crypt2FuzzSupport.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorpades2/QORPades2.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (QORPades2_Initialize(1, 0), true);
    (void)started;
    const qorstd::QORArray<unsigned char> bytes(data, size);

    // Nothing is trusted: every path up to the chain is walked.
    QORCrypt2Lib::X509MemoryStore trust;
    QORCrypt2Lib::X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.RevocationOption = 0;
    policy.ChainBuildMode = 0x4;
    QORCrypt2Lib::VerifierCades cades;
    cades.SetChainPolicy(&policy);
    QORPades2Lib::VerifierPades verifier;
    verifier._verifierCades = &cades;
    verifier._verifyPadesBasic = 1;

    for (int throwOnError = 0; throwOnError < 2; ++throwOnError) {
        verifier._throwOnError = throwOnError;
        QORPades2Lib::SignedPades pdf;
        pdf.m_repairXRef = 1;
        pelmora_fuzz::CmsStep([&] { pdf.Decode(bytes); });
        pelmora_fuzz::CmsStep([&] { pdf.Verify(verifier, 0L); });
        QORCrypt2Lib::ValidationDataStore store;
        pelmora_fuzz::CmsStep([&] { pdf.Verify(verifier, &store); });
        pelmora_fuzz::CmsStep([&] { pdf.Verify(verifier, static_cast<QORCrypt2Lib::ValidationDataStore*>(nullptr)); });
    }
    return 0;
}
