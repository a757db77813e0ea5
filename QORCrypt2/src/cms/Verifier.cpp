/*
 * Puts the verification options back to their defaults, the CAdES level running the CMS level
 * first, and makes the object in which a token's signature is verified.
 */
#include "qorcrypt2/cms/Verifier.h"

#include "qorcrypt2/cms/SignedCades.h"

namespace QORCrypt2Lib {

void VerifierCms::Reset() {
    m_eVerifyOption = cptVerifyWholeChain;
    // With 0 the token check takes the current time.
    m_tVerifyTime = 0;
    m_vSignerCertificates.RemoveAll();
    m_pChainPolicy = nullptr;
    m_bCompareTimeStampTime = 1;
}

void VerifierCades::Reset() {
    VerifierCms::Reset();
    m_bVerifySignaturePolicy = 0;
    m_pSignaturePolicy = nullptr;
    m_pPolicySource = nullptr;
    m_pPolicyOverrides = nullptr;
}

SignedCades* VerifierCades::CreateSignatureObject() const { return new SignedCades(); }

}  // namespace QORCrypt2Lib
