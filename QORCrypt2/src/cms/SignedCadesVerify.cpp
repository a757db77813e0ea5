// Verification of CAdES signers. Not available yet: every entry point
// refuses with "not implemented" rather than report a signature as good.
#include "CmsFail.h"
#include "SignedCades.h"
#include "Verifier.h"

namespace QORCrypt2Lib {

namespace {

[[noreturn]] void NotImplemented(const CryptLogger* log, const wchar_t* text) {
    CmsFail(log, text, CryptException::NotImplemented);
}

}  // namespace

void SignedCades::Verify(const VerifierCades&, cptCadesType) { NotImplemented(m_pLog, L"Verify: not implemented"); }

void SignedCades::VerifyDigest(const VerifierCades&, const qorstd::QORArray<unsigned char>&, cptCadesType) {
    NotImplemented(m_pLog, L"VerifyDigest: not implemented");
}

void SignedCades::SignerInfo::Verify(const VerifierCades&, cptCadesType) {
    NotImplemented(m_pLog, L"Verify: not implemented");
}

void SignedCades::SignerInfo::VerifyDigest(const VerifierCades&, const qorstd::QORArray<unsigned char>&, cptCadesType) {
    NotImplemented(m_pLog, L"VerifyDigest: not implemented");
}

void SignedCades::SignerInfo::VerifySigningCert(const SigningCertificateAttribute&, const X509*) {
    NotImplemented(m_pLog, L"VerifySigningCert: not implemented");
}

const SignaturePolicy* SignedCades::SignerInfo::LoadSignaturePolicy(const VerifierCades&, X509MemoryStore*) const {
    NotImplemented(m_pLog, L"LoadSignaturePolicy: not implemented");
}

}  // namespace QORCrypt2Lib
