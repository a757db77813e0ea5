// Signature-policy documents from outside through the certificate library:
// decoded into the rule model, copied, compared by digest with a signer's
// attribute and applied by the policy verifier to a fixed signer. The same
// bytes are read as a signer's policy-identifier attribute too.
// Any CryptException is a documented answer; anything else is a finding.
#include <openssl/objects.h>

#include <cstddef>
#include <cstdint>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;

namespace {

// Swallows CryptException around one call, so a refusal there does not keep the calls after it
// from running. Any other exception passes through and leaves the fuzz entry point.
template <class F>
void Step(F&& f) {
    try {
        f();
    } catch (const CryptException&) {
    }
}

// A fixed signer whose answers do not depend on the input. Signing time is the one signed
// attribute it admits to, so a policy that asks about any other gets false.
class Signer : public SignaturePolicySigner {
public:
    bool HasSignedAttribute(const qorstd::QORString& oid) const override { return oid == "1.2.840.113549.1.9.5"; }
    bool HasUnsignedAttribute(const qorstd::QORString&) const override { return false; }
    qorstd::QORString GetHashAlgorithmOID() const override { return qorstd::QORString("2.16.840.1.101.3.4.2.1"); }
    size_t GetSigningCertificateIdCount() const override { return 1; }
    qorstd::QORVector<qorstd::QORString> GetTimeStampCertificateHashNames() const override {
        qorstd::QORVector<qorstd::QORString> out;
        out.Add(qorstd::QORString("sha256"));
        return out;
    }
};

class Container : public SignaturePolicyContainer {
public:
    bool IsDetached() const override { return true; }
    size_t GetCertificateCount() const override { return 1; }
};

// The verifier is handed the addresses of these locals and of a part of the policy, so they are
// declared before it and the caller's policy has to outlive the call. The three Load calls write
// into one chainPolicy, each in its own Step, so a later one may start from what an earlier one
// left half done.
void Apply(const SignaturePolicy& policy) {
    Signer signer;
    Container container;
    SignaturePolicyOverrides overrides;
    overrides.m_nCheckCmsCertificateInfo = 0;
    SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), &overrides);
    X509ChainPolicy chainPolicy;
    X509MemoryStore store;
    Step([&] { verifier.LoadChainConditionExtension(&chainPolicy, &store); });
    Step([&] { verifier.LoadRevocationConditionExtension(&chainPolicy); });
    Step([&] { verifier.LoadTimestampConditionExtension(&chainPolicy); });
    // Not wrapped in a Step: a CryptException here would leave Apply and skip the checks below.
    chainPolicy.DefaultCautionPeriod.Length();
    Step([&] { verifier.VerifyFormat(&policy); });
    Step([&] { verifier.VerifyTimeValidity(0); });
    Step([&] { verifier.VerifySignerRules(&container); });
    Step([&] { verifier.VerifyVerifierRules(); });
    Step([&] { verifier.VerifyCommitmentRules(); });
    const AlgorithmConstraintSet* set =
        policy.GetSignatureValidationPolicy().GetCommonRules().GetAlgorithmConstraintSet();
    // The pointer is null when there is no constraint set, and the getter below would then be
    // called through null.
    if (set != nullptr)
        Step([&] {
            verifier.CheckAlgorithmConstraints(set->GetTSACertAlgorithmConstraints(), "2.16.840.1.101.3.4.2.1");
        });
    const qorstd::QORVector<CommitmentRule>& rules = policy.GetSignatureValidationPolicy().GetCommitmentRules();
    // Each type gets its own Step, so one that throws does not hide those after it.
    for (size_t i = 0; i < rules.GetSize(); ++i)
        for (size_t j = 0; j < rules[i].GetSelectedCommitmentTypes().GetSize(); ++j)
            Step([&] { rules[i].GetSelectedCommitmentTypes()[j].GetCommitmentType(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    qorstd::QORArray<unsigned char> der;
    der.Append(data, size);
    try {
        // Bytes that do not decode throw here and skip the whole block, yet the attribute reading
        // below still runs on them.
        const SignaturePolicy policy(der);
        SignaturePolicy copy;
        copy = policy;
        policy.GetHashAlgorithmName();
        policy.GetHashAlgorithmOID();
        policy.GetHashValueHex();
        Step([&] { policy.VerifyHash(policy.GetHashAlgorithmNID(), policy.GetHashValue()); });
        // Uses SHA-256 whatever algorithm the policy names, so hash value and algorithm may
        // disagree.
        Step([&] { policy.VerifyHash(NID_sha256, policy.GetHashValue()); });
        Apply(copy);
    } catch (const CryptException&) {
    }
    Step([&] {
        SignaturePolicyAttribute attribute;
        attribute.Decode(der);
        const SignaturePolicyAttribute copy(attribute);
        copy.Encode();
        for (size_t i = 0; i < copy.GetQualifiers().GetSize(); ++i) copy.GetQualifiers()[i].GetType();
        Step([&] {
            // The returned attribute belongs to the caller and is freed at once.
            X509_ATTRIBUTE_free(SignaturePolicyAttribute::CreateSignaturePolicy(
                copy.GetPolicyOID(), 3, copy.GetHashValue(), "http://policy.example/p1", L"notice"));
        });
    });
    return 0;
}
