// The rules of a signature-policy document as plain values: each class is
// built from its decoded ASN.1 structure and copies deeply, so a verifier
// can keep the rules after the OpenSSL tree is freed.
#pragma once

#include <cstdint>

#include "qor_openssl/qor_signpolicy.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// An optional member held by value behind a pointer: null when absent,
// copied deeply with its owner.
template <class T>
class PolicyOptional {
public:
    PolicyOptional() : m_p(nullptr) {}
    // Takes ownership: the pointer must come from a plain new and point to exactly a T, because
    // copies are made as T and the destructor deletes it.
    explicit PolicyOptional(T* owned) : m_p(owned) {}
    // Declaring the copy operations leaves the class without implicit moves, so returning or
    // storing an owner by value clones the held object instead of handing the pointer over.
    PolicyOptional(const PolicyOptional& other) : m_p(other.m_p ? new T(*other.m_p) : nullptr) {}
    PolicyOptional& operator=(const PolicyOptional& other) {
        // The clone is made before Reset runs, so if the copy throws, the old value is still in
        // place. The self-check only saves a needless clone.
        if (this != &other) Reset(other.m_p ? new T(*other.m_p) : nullptr);
        return *this;
    }
    ~PolicyOptional() { delete m_p; }
    // Frees the old object before taking the new one, so the argument must not be the pointer
    // already held. Called without an argument it makes the member absent.
    void Reset(T* owned = nullptr) {
        delete m_p;
        m_p = owned;
    }
    // Null means the document leaves the member out, which differs from a present zero. The object
    // stays owned here, so the pointer dies with the next Reset, assignment or destruction of the
    // owner.
    T* Get() const { return m_p; }

private:
    T* m_p;
};

// An extension kept as an identifier and raw value bytes, so rules this model has no class for can
// still be carried along and compared by identifier.
class SignaturePolicyExtension {
public:
    SignaturePolicyExtension() {}
    explicit SignaturePolicyExtension(const ESI_SIGN_POL_EXTN* extension);
    void ParseESISignPolExtn(const ESI_SIGN_POL_EXTN* extension);

    const qorstd::QORString& GetID() const { return m_sID; }
    const qorstd::QORArray<unsigned char>& GetValue() const { return m_aValue; }

private:
    qorstd::QORString m_sID;
    qorstd::QORArray<unsigned char> m_aValue;
};

// A time span left in its four separate parts. A caller that needs one figure has to add them up:
// 1 day and 2 hours give 86400 + 7200 = 93600 seconds.
class DeltaTime {
public:
    DeltaTime() : m_nSeconds(0), m_nMinutes(0), m_nHours(0), m_nDays(0) {}
    explicit DeltaTime(const ESI_DELTA_TIME* delta);
    void ParseESIDeltaTime(const ESI_DELTA_TIME* delta);

    int64_t GetDeltaSeconds() const { return m_nSeconds; }
    int64_t GetDeltaMinutes() const { return m_nMinutes; }
    int64_t GetDeltaHours() const { return m_nHours; }
    int64_t GetDeltaDays() const { return m_nDays; }

private:
    int64_t m_nSeconds;
    int64_t m_nMinutes;
    int64_t m_nHours;
    int64_t m_nDays;
};

class AlgAndLength {
public:
    AlgAndLength() {}
    explicit AlgAndLength(const ESI_ALG_AND_LENGTH* alg);
    virtual ~AlgAndLength() {}
    void ParseESIAlgAndLength(const ESI_ALG_AND_LENGTH* alg);

    const qorstd::QORString& GetAlgorithmID() const { return m_sAlgID; }
    // Null when no minimum is stated, so test the pointer before reading the length; a stated
    // minimum of 0 gives a non-null pointer.
    const int64_t* GetMinKeyLength() const { return m_pMinKeyLength.Get(); }
    const qorstd::QORVector<SignaturePolicyExtension>& GetOther() const { return m_vOther; }

private:
    qorstd::QORString m_sAlgID;
    PolicyOptional<int64_t> m_pMinKeyLength;
    qorstd::QORVector<SignaturePolicyExtension> m_vOther;
};

// Algorithm lists kept apart by the role of the key they restrict: the signer, end-entity, CA,
// attribute authority and time-stamping authority. The lists are plain vectors, so an absent list
// and an empty one look the same to a reader; only the set as a whole can be absent, as a null in
// CommonRules.
class AlgorithmConstraintSet {
public:
    AlgorithmConstraintSet() {}
    explicit AlgorithmConstraintSet(const ESI_ALGORITHM_CONSTRAINT_SET* set);
    void ParseESIAlgorithmConstraintSet(const ESI_ALGORITHM_CONSTRAINT_SET* set);
    // Static and given its target, so that one routine can serve each of the five role lists.
    static void FillAlgorithmConstraintsVector(qorstd::QORVector<AlgAndLength>& out,
                                               const STACK_OF(ESI_ALG_AND_LENGTH)* stack);

    const qorstd::QORVector<AlgAndLength>& GetSignerAlgorithmConstraints() const { return m_vSigner; }
    const qorstd::QORVector<AlgAndLength>& GetEECertAlgorithmConstraints() const { return m_vEECert; }
    const qorstd::QORVector<AlgAndLength>& GetCACertAlgorithmConstraints() const { return m_vCACert; }
    const qorstd::QORVector<AlgAndLength>& GetAACertAlgorithmConstraints() const { return m_vAACert; }
    const qorstd::QORVector<AlgAndLength>& GetTSACertAlgorithmConstraints() const { return m_vTSACert; }

private:
    qorstd::QORVector<AlgAndLength> m_vSigner;
    qorstd::QORVector<AlgAndLength> m_vEECert;
    qorstd::QORVector<AlgAndLength> m_vCACert;
    qorstd::QORVector<AlgAndLength> m_vAACert;
    qorstd::QORVector<AlgAndLength> m_vTSACert;
};

// One trust anchor together with the limits that apply to paths ending in it. The certificate is
// held by value, while the three numeric limits are optional.
class CertificateTrustPoint {
public:
    CertificateTrustPoint() {}
    explicit CertificateTrustPoint(const ESI_CERTIFICATE_TRUST_POINT* point);
    virtual ~CertificateTrustPoint() {}
    void ParseESICertificateTrustPoint(const ESI_CERTIFICATE_TRUST_POINT* point);

    const X509Certificate& GetTrustPoint() const { return m_TrustPoint; }
    // Null means no limit is stated, whereas a pointer to 0 is the strictest limit, so the two
    // must not be merged into one default.
    const int64_t* GetPathLength() const { return m_pPathLength.Get(); }
    const qorstd::QORVector<qorstd::QORString>& GetAcceptablePolicySet() const { return m_vAcceptablePolicies; }
    const int64_t* GetRequireExplicitPolicy() const { return m_pRequireExplicitPolicy.Get(); }
    const int64_t* GetInhibitPolicyMapping() const { return m_pInhibitPolicyMapping.Get(); }

private:
    X509Certificate m_TrustPoint;
    PolicyOptional<int64_t> m_pPathLength;
    qorstd::QORVector<qorstd::QORString> m_vAcceptablePolicies;
    PolicyOptional<int64_t> m_pRequireExplicitPolicy;
    PolicyOptional<int64_t> m_pInhibitPolicyMapping;
};

class RevReq {
public:
    // The numbers are those of the ASN.1 enumeration, so they must not be renumbered. bothCheck
    // asks for CRL and OCSP together, eitherCheck is met by one of them.
    enum { clrCheck = 0, ocspCheck = 1, bothCheck = 2, eitherCheck = 3, noCheck = 4, other = 5 };
    // The default has to be named: zero-initialising would give clrCheck and so demand a CRL where
    // nothing was asked for.
    RevReq() : m_nEnuRevReq(noCheck) {}
    explicit RevReq(const ESI_REV_REQ* req);
    void ParseESIRevReq(const ESI_REV_REQ* req);

    int GetEnuRevReq() const { return m_nEnuRevReq; }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExRevReq() const { return m_vExRevReq; }

private:
    int m_nEnuRevReq;
    qorstd::QORVector<SignaturePolicyExtension> m_vExRevReq;
};

// Separate demands for the end certificate and for the CA certificates above it. Built by default,
// both are noCheck, through the default of RevReq.
class CertRevReq {
public:
    CertRevReq() {}
    explicit CertRevReq(const ESI_CERT_REV_REQ* req);
    void ParseESICertRevReq(const ESI_CERT_REV_REQ* req);

    const RevReq& GetEndCertRevReq() const { return m_EndCert; }
    const RevReq& GetCACertsRevReq() const { return m_CACerts; }

private:
    RevReq m_EndCert;
    RevReq m_CACerts;
};

// The part that signing-certificate and time-stamp conditions have in common: trust anchors and
// revocation demands. The parsing helpers are protected because the two ASN.1 structures differ,
// and each derived class passes in the matching members of its own.
class TrustCondition {
public:
    TrustCondition() {}
    virtual ~TrustCondition() {}

    const qorstd::QORVector<CertificateTrustPoint>& GetTrustTrees() const { return m_vTrustTrees; }
    // Null when the condition has no revocation demands, which a caller can tell apart from a
    // present requirement whose value is noCheck.
    const CertRevReq* GetRevocationRequirements() const { return m_pRevReq.Get(); }

protected:
    void ParseCertificateTrustTrees(const STACK_OF(ESI_CERTIFICATE_TRUST_POINT)* trees);
    void ParseESICertRevReq(const ESI_CERT_REV_REQ* req);

private:
    qorstd::QORVector<CertificateTrustPoint> m_vTrustTrees;
    PolicyOptional<CertRevReq> m_pRevReq;
};

// Has no fields of its own; what it keeps lives in the base, and the separate type exists to be
// built from its own ASN.1 structure.
class SigningCertTrustCondition : public TrustCondition {
public:
    SigningCertTrustCondition() {}
    explicit SigningCertTrustCondition(const ESI_SIGNING_CERT_TRUST_CONDITION* condition);
    void ParseESISigningCertTrustCondition(const ESI_SIGNING_CERT_TRUST_CONDITION* condition);
};

class TimeStampTrustCondition : public TrustCondition {
public:
    TimeStampTrustCondition() {}
    explicit TimeStampTrustCondition(const ESI_TIMESTAMP_TRUST_CONDITION* condition);
    void ParseESITimestampTrustCondition(const ESI_TIMESTAMP_TRUST_CONDITION* condition);

    // Null means no period is given, while a present DeltaTime may still be zero in all four
    // parts.
    const DeltaTime* GetCautionPeriod() const { return m_pCautionPeriod.Get(); }
    const DeltaTime* GetSignatureTimestampDelay() const { return m_pSignatureTimestampDelay.Get(); }

private:
    PolicyOptional<DeltaTime> m_pCautionPeriod;
    PolicyOptional<DeltaTime> m_pSignatureTimestampDelay;
};

class SignerRules {
public:
    enum { certRefSignerOnly = 1, certRefFullPath = 2 };
    // The two enumerations agree on 1 and 2, but only this one has a 0, so a value of one should
    // not be passed off as the other.
    enum { certInfoNone = 0, certInfoSignerOnly = 1, certInfoFullPath = 2 };
    // These starting values match the defaults that the ASN.1 definition gives the two fields when
    // a document omits them.
    SignerRules() : m_nMandatedCertificateRef(certRefSignerOnly), m_nMandatedCertificateInfo(certInfoNone) {}
    explicit SignerRules(const ESI_SIGNER_RULES* rules);
    virtual ~SignerRules() {}
    void ParseESISignerRules(const ESI_SIGNER_RULES* rules);

    // Has three states: null when the policy does not say, otherwise a pointer to a boolean that
    // is non-zero for content outside the CMS and 0 for content inside. Testing only the pointer
    // would read a stated 0 as a yes.
    const int* GetExternalSignedData() const { return m_pExternalSignedData.Get(); }
    const qorstd::QORVector<qorstd::QORString>& GetMandatedSignedAttr() const { return m_vMandatedSignedAttr; }
    const qorstd::QORVector<qorstd::QORString>& GetMandatedUnsignedAttr() const { return m_vMandatedUnsignedAttr; }
    int GetMandatedCertificateRef() const { return m_nMandatedCertificateRef; }
    int GetMandatedCertificateInfo() const { return m_nMandatedCertificateInfo; }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExtensions() const { return m_vExtensions; }

private:
    PolicyOptional<int> m_pExternalSignedData;
    qorstd::QORVector<qorstd::QORString> m_vMandatedSignedAttr;
    qorstd::QORVector<qorstd::QORString> m_vMandatedUnsignedAttr;
    int m_nMandatedCertificateRef;
    int m_nMandatedCertificateInfo;
    qorstd::QORVector<SignaturePolicyExtension> m_vExtensions;
};

class VerifierRules {
public:
    VerifierRules() {}
    explicit VerifierRules(const ESI_VERIFIER_RULES* rules);
    void ParseESIVerifierRules(const ESI_VERIFIER_RULES* rules);

    const qorstd::QORVector<qorstd::QORString>& GetMandatedUnsignedAttr() const { return m_vMandatedUnsignedAttr; }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExtensions() const { return m_vExtensions; }

private:
    qorstd::QORVector<qorstd::QORString> m_vMandatedUnsignedAttr;
    qorstd::QORVector<SignaturePolicyExtension> m_vExtensions;
};

// A bundle of rule groups that are each optional; a null getter result means that group sets no
// demand here. Copying the bundle clones each group present, so copies share nothing, and returned
// pointers are valid only while this object lives unchanged.
class CommonRules {
public:
    CommonRules() {}
    explicit CommonRules(const ESI_COMMON_RULES* rules);
    // Virtual because CommitmentRule derives from this class and may be deleted through a pointer
    // to it.
    virtual ~CommonRules() {}
    void ParseESICommonRules(const ESI_COMMON_RULES* rules);

    const SignerRules* GetSignerRules() const { return m_pSignerRules.Get(); }
    const VerifierRules* GetVerifierRules() const { return m_pVerifierRules.Get(); }
    const SigningCertTrustCondition* GetSigningCertTrustCondition() const { return m_pSigningCertTrust.Get(); }
    const TimeStampTrustCondition* GetTimeStampTrustCondition() const { return m_pTimeStampTrust.Get(); }
    const AlgorithmConstraintSet* GetAlgorithmConstraintSet() const { return m_pAlgorithms.Get(); }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExtensions() const { return m_vExtensions; }

protected:
    // The members a commitment rule shares with the common rules.
    void ParseRuleMembers(const ESI_SIGNER_AND_VERIFIER_RULES* signerAndVerifier,
                          const ESI_SIGNING_CERT_TRUST_CONDITION* signingCertTrust,
                          const ESI_TIMESTAMP_TRUST_CONDITION* timeStampTrust,
                          const ESI_ALGORITHM_CONSTRAINT_SET* algorithms,
                          const STACK_OF(ESI_SIGN_POL_EXTN)* extensions);

private:
    // PolicyOptional copies and deletes its T, so the group classes are defined before this one
    // and must stay complete types here.
    PolicyOptional<SignerRules> m_pSignerRules;
    PolicyOptional<VerifierRules> m_pVerifierRules;
    PolicyOptional<SigningCertTrustCondition> m_pSigningCertTrust;
    PolicyOptional<TimeStampTrustCondition> m_pTimeStampTrust;
    PolicyOptional<AlgorithmConstraintSet> m_pAlgorithms;
    qorstd::QORVector<SignaturePolicyExtension> m_vExtensions;
};

class CommitmentType {
public:
    CommitmentType() {}
    explicit CommitmentType(const ESI_COMMITMENT_TYPE* type);
    void ParseESICommitmentType(const ESI_COMMITMENT_TYPE* type);

    const qorstd::QORString& GetIdentifier() const { return m_sIdentifier; }
    const qorstd::QORStringW& GetFieldOfApplication() const { return m_wszFieldOfApplication; }
    const qorstd::QORStringW& GetSemantics() const { return m_wszSemantics; }

private:
    qorstd::QORString m_sIdentifier;
    qorstd::QORStringW m_wszFieldOfApplication;
    qorstd::QORStringW m_wszSemantics;
};

class SelectedCommitmentType {
public:
    enum { kindRecognized = 0, kindEmpty = 1 };
    // Starts as kindEmpty explicitly, since 0 would mean kindRecognized and claim a commitment
    // type that was never read.
    SelectedCommitmentType() : m_nKind(kindEmpty) {}
    explicit SelectedCommitmentType(const ESI_SELECTED_COMMITMENT_TYPE* type);
    void ParseESISelectedCommitmentType(const ESI_SELECTED_COMMITMENT_TYPE* type);

    int GetKind() const { return m_nKind; }
    // Look at GetKind first: with kindEmpty there is no commitment type to describe.
    const CommitmentType& GetCommitmentType() const;

private:
    int m_nKind;
    CommitmentType m_Type;
};

// Adds the commitment types a rule applies to on top of the rule groups it inherits, so code
// written for CommonRules can also check a commitment rule.
class CommitmentRule : public CommonRules {
public:
    CommitmentRule() {}
    explicit CommitmentRule(const ESI_COMMITMENT_RULE* rule);
    void ParseESICommitmetRule(const ESI_COMMITMENT_RULE* rule);

    const qorstd::QORVector<SelectedCommitmentType>& GetSelectedCommitmentTypes() const { return m_vSelected; }

private:
    qorstd::QORVector<SelectedCommitmentType> m_vSelected;
};

class SignatureValidationPolicy {
public:
    // Both times are plain seconds with no separate presence flag, so a field left unset cannot be
    // told from a time whose value is 0.
    SignatureValidationPolicy() : m_tNotBefore(0), m_tNotAfter(0) {}
    explicit SignatureValidationPolicy(const ESI_SIGNATURE_VALIDATION_POLICY* policy);
    void ParseESISignatureValidationPolicy(const ESI_SIGNATURE_VALIDATION_POLICY* policy);

    int64_t GetNotBefore() const { return m_tNotBefore; }
    int64_t GetNotAfter() const { return m_tNotAfter; }
    // The common rules are held by value and can be read without a null test, but the groups
    // inside them may still be null.
    const CommonRules& GetCommonRules() const { return m_CommonRules; }
    const qorstd::QORVector<CommitmentRule>& GetCommitmentRules() const { return m_vCommitmentRules; }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExtensions() const { return m_vExtensions; }

private:
    int64_t m_tNotBefore;
    int64_t m_tNotAfter;
    CommonRules m_CommonRules;
    qorstd::QORVector<CommitmentRule> m_vCommitmentRules;
    qorstd::QORVector<SignaturePolicyExtension> m_vExtensions;
};

// Carried for callers that describe key material; no parser fills it.
class CryptoMaterialIdentification {
public:
    // The integers need explicit zeros, as they would otherwise be indeterminate; the strings
    // start out empty by themselves.
    CryptoMaterialIdentification() : m_nFirst(0), m_nSecond(0), m_nThird(0) {}
    qorstd::QORString m_sFirst;
    uint32_t m_nFirst;
    qorstd::QORString m_sSecond;
    uint32_t m_nSecond;
    uint64_t m_nThird;
};

// Shared by the policy classes: dotted text of an object (empty when it
// yields none), and a wide text from an ASN.1 string through UTF-8 (false
// when the string cannot be converted).
qorstd::QORString PolicyObjectText(const ASN1_OBJECT* object);
// Go by the return value, not by the length of the result: an empty ASN.1 string is a valid text
// too.
bool PolicyStringToWide(const ASN1_STRING* text, qorstd::QORStringW& out);
// A GeneralizedTime as seconds; false when the text is not a valid time.
bool PolicyTime(const ASN1_GENERALIZEDTIME* time, int64_t& out);

}  // namespace QORCrypt2Lib
