#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/x509/X509Chain.h"

namespace QORCrypt2Lib {

void VerificationData::Reset() {
    m_pVerifyTime.reset();
    delete m_pChain;
    m_pChain = nullptr;
    delete m_pPolicy;
    m_pPolicy = nullptr;
}

void VerificationData::SetChain(const X509Chain* chain) {
    // The clone is made before the held chain goes, so that a chain can be
    // set from itself.
    X509Chain* fresh = chain != nullptr ? chain->CloneX509Chain() : nullptr;
    delete m_pChain;
    m_pChain = fresh;
}

void VerificationData::SetSignaturePolicy(const SignaturePolicy* policy) {
    SignaturePolicy* fresh = policy != nullptr ? new SignaturePolicy(*policy) : nullptr;
    delete m_pPolicy;
    m_pPolicy = fresh;
}

}  // namespace QORCrypt2Lib
