// The option records that steer a CMS or CAdES verification and every
// time-stamp check made under it. Plain values: collaborators are pointed
// to, never owned.
#pragma once

#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// Carries the settings of a verification from the caller to the code that performs it. VerifierCms
// holds the general options, and VerifierCades adds the signature-policy choices and a factory for
// the container used to decode time-stamp tokens. The setters only store what they are given,
// without checking it. Time-stamp checks receive the same object by const reference, so one set of
// options governs both the signature and its tokens.
class SignedCades;

class VerifierCms {
public:
    // A separate type from X509Certificate::cptVerifyOption, whose values 0 to 2 mean other
    // checks; map between the two explicitly rather than by casting.
    enum cptVerifyOption { cptVerifyNone = 0, cptVerifySignerIssuer = 1, cptVerifyWholeChain = 2 };

    // During base construction this runs VerifierCms::Reset even for a VerifierCades, which is why
    // the derived constructors initialise their own members.
    VerifierCms() { Reset(); }
    VerifierCms(const VerifierCms& other) = default;
    VerifierCms& operator=(const VerifierCms& other) = default;
    virtual ~VerifierCms() {}

    virtual void Reset();

    cptVerifyOption GetVerifyOption() const { return m_eVerifyOption; }
    void SetVerifyOption(cptVerifyOption option) { m_eVerifyOption = option; }
    long GetVerifyTime() const { return m_tVerifyTime; }
    void SetVerifyTime(long time) { m_tVerifyTime = time; }
    const qorstd::QORVector<X509Certificate>& GetSignerCertificates() const { return m_vSignerCertificates; }
    // Replaces the whole list, including certificates added earlier with AddSignerCertificate.
    void SetSignerCertificates(const qorstd::QORVector<X509Certificate>& certificates) {
        m_vSignerCertificates = certificates;
    }
    void AddSignerCertificate(const X509Certificate& certificate) { m_vSignerCertificates.Add(certificate); }
    // Hands out a mutable policy even from a const verifier, so code given const options can still
    // change the caller's policy object.
    X509ChainPolicy* GetChainPolicy() const { return m_pChainPolicy; }
    void SetChainPolicy(X509ChainPolicy* policy) { m_pChainPolicy = policy; }
    int GetCompareTimeStampTime() const { return m_bCompareTimeStampTime; }
    void SetCompareTimeStampTime(int compare) { m_bCompareTimeStampTime = compare; }

private:
    cptVerifyOption m_eVerifyOption;
    long m_tVerifyTime;
    qorstd::QORVector<X509Certificate> m_vSignerCertificates;
    // Copies of the verifier share this pointer, so the policy must outlive every copy that is
    // still used.
    X509ChainPolicy* m_pChainPolicy;
    int m_bCompareTimeStampTime;
};

// Turns the identifier of a signer's signature-policy attribute into the
// policy document to apply; null when the identifier is unknown.
class SignaturePolicySource {
public:
    virtual ~SignaturePolicySource() {}
    virtual const SignaturePolicy* GetSignaturePolicy(const qorstd::QORString& policyOid) = 0;
};

class VerifierCades : public VerifierCms {
public:
    VerifierCades()
        : m_bVerifySignaturePolicy(0),
          m_pSignaturePolicy(nullptr),
          m_pPolicySource(nullptr),
          m_pPolicyOverrides(nullptr) {}
    // Takes over the general options only; the policy settings start off or null and must be set
    // afterwards.
    explicit VerifierCades(const VerifierCms& options)
        : VerifierCms(options),
          m_bVerifySignaturePolicy(0),
          m_pSignaturePolicy(nullptr),
          m_pPolicySource(nullptr),
          m_pPolicyOverrides(nullptr) {}
    VerifierCades(const VerifierCades& other) = default;
    VerifierCades& operator=(const VerifierCades& other) = default;
    ~VerifierCades() override {}

    // Virtual, so a reset through a VerifierCms reference also reaches this class.
    void Reset() override;

    // A new, empty CAdES container owned by the caller: the object a
    // time-stamp token is decoded into to be verified.
    virtual SignedCades* CreateSignatureObject() const;

    int GetVerifySignaturePolicy() const { return m_bVerifySignaturePolicy; }
    void SetVerifySignaturePolicy(int verify) { m_bVerifySignaturePolicy = verify; }
    const SignaturePolicy* GetSignaturePolicy() const { return m_pSignaturePolicy; }
    void SetSignaturePolicy(const SignaturePolicy* policy) { m_pSignaturePolicy = policy; }
    SignaturePolicySource* GetSignaturePolicySource() const { return m_pPolicySource; }
    void SetSignaturePolicySource(SignaturePolicySource* source) { m_pPolicySource = source; }
    const SignaturePolicyOverrides* GetSignaturePolicyOverrides() const { return m_pPolicyOverrides; }
    void SetSignaturePolicyOverrides(const SignaturePolicyOverrides* overrides) { m_pPolicyOverrides = overrides; }

private:
    int m_bVerifySignaturePolicy;
    const SignaturePolicy* m_pSignaturePolicy;
    // Not const, unlike its neighbours, because the source's lookup method is itself non-const.
    SignaturePolicySource* m_pPolicySource;
    const SignaturePolicyOverrides* m_pPolicyOverrides;
};

}  // namespace QORCrypt2Lib
