// Applies the rules of a signature policy to one CAdES signer: before the
// signer's chain is built it loads the policy's trust anchor, revocation
// requirements and caution period into the chain policy; afterwards it
// checks the document's form, its signing period and the signer, verifier,
// algorithm and commitment rules.
#pragma once

#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

// What the verifier reads of a signer. The CAdES signer record provides it.
class SignaturePolicySigner {
public:
    virtual ~SignaturePolicySigner() {}
    virtual bool HasSignedAttribute(const qorstd::QORString& oid) const = 0;
    virtual bool HasUnsignedAttribute(const qorstd::QORString& oid) const = 0;
    // Dotted OID of the signer's digest algorithm.
    virtual qorstd::QORString GetHashAlgorithmOID() const = 0;
    // Certificate identifiers in the signer's signing-certificate attribute.
    virtual size_t GetSigningCertificateIdCount() const = 0;
    // For each signature time-stamp whose token carries its authority's
    // certificate: the digest name of that certificate's signature ("sha256").
    virtual qorstd::QORVector<qorstd::QORString> GetTimeStampCertificateHashNames() const = 0;
};

// What the verifier reads of the signature container.
class SignaturePolicyContainer {
public:
    virtual ~SignaturePolicyContainer() {}
    virtual bool IsDetached() const = 0;
    virtual size_t GetCertificateCount() const = 0;
};

class SignaturePolicyOverrides {
public:
    SignaturePolicyOverrides() : m_nCheckCmsCertificateInfo(1) {}
    // Mandated signed attributes that are not checked.
    qorstd::QORVector<qorstd::QORString> m_vSkippedSignedAttributes;
    // 0: the policy's demand on the certificates the CMS carries is not checked.
    int m_nCheckCmsCertificateInfo;
};

class SignaturePolicyVerifier {
public:
    SignaturePolicyVerifier(const SignaturePolicySigner* signer, const SignatureValidationPolicy* policy,
                            const SignaturePolicyOverrides* overrides);
    ~SignaturePolicyVerifier();
    SignaturePolicyVerifier(const SignaturePolicyVerifier&) = delete;
    SignaturePolicyVerifier& operator=(const SignaturePolicyVerifier&) = delete;

    void LoadChainConditionExtension(X509ChainPolicy* chainPolicy, X509MemoryStore* trustStore) const;
    void LoadRevocationConditionExtension(X509ChainPolicy* chainPolicy) const;
    void LoadTimestampConditionExtension(X509ChainPolicy* chainPolicy) const;

    void VerifyFormat(const SignaturePolicy* policy) const;
    void VerifyTimeValidity(const long& time) const;
    void VerifySignerRules(const SignaturePolicyContainer* container) const;
    void VerifyVerifierRules() const;
    void VerifyAlgorithmConstraints(X509Chain* chain) const;
    void VerifyCommitmentRules() const;

    const CommonRules& GetCommonRules() const;
    const qorstd::QORVector<CommitmentRule>& GetCommitmentRules() const;
    void CheckAlgorithmConstraints(const qorstd::QORVector<AlgAndLength>& list, const qorstd::QORString& oid) const;
    qorstd::QORString HashAlgorithmNameToOID(const qorstd::QORString& name, int longName) const;
    [[noreturn]] void VerifyError(const wchar_t* logText, int code, const wchar_t* detail) const;

private:
    void RequireSigner(const wchar_t* logText) const;
    void RequireChainPolicy(const X509ChainPolicy* chainPolicy, const wchar_t* logText) const;

    const SignatureValidationPolicy* m_pValidator;
    const SignaturePolicySigner* m_pSign;
    const SignaturePolicyOverrides* m_pOverrides;
    CryptLogger* m_pLog;
};

}  // namespace QORCrypt2Lib
