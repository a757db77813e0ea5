/*
 * Checks a signature against a signature policy and passes the policy's trust settings on to
 * certificate chain building. The Load methods copy the trust point, revocation mode and caution
 * period into an X509ChainPolicy, while the Verify methods compare the rules with the signer,
 * container, chain or a given time. Rules come from the policy given to the constructor, except in
 * VerifyFormat, which examines the policy passed to it. The checks store no result and do not
 * depend on one another's order. A failure throws a CryptException after logging; a normal return
 * means that the check passed or that the policy has no such rule.
 */
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"

#include <openssl/objects.h>

#include <cstdio>
#include <limits>

#include "qorcrypt2/CryptUtils.h"

namespace QORCrypt2Lib {

namespace {

// Narrows a signed 64-bit policy value to the unsigned 32-bit field of the chain policy. A plain
// cast would wrap, turning -1 into 4294967295 and 4294967296 into 0. Here -1 gives 0 and
// 4294967296 gives 4294967295.
uint32_t ClampDelta(int64_t value) {
    if (value < 0) return 0;
    if (value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(value);
}

bool Contains(const qorstd::QORVector<qorstd::QORString>& list, const qorstd::QORString& item) {
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (list[i] == item) return true;
    return false;
}

}  // namespace

// The three pointers are stored, not owned, so the objects behind them must outlive the verifier.
// Null is accepted at this point: a missing signer or policy is reported by the method that needs
// it, and missing overrides mean that no check is relaxed.
SignaturePolicyVerifier::SignaturePolicyVerifier(const SignaturePolicySigner* signer,
                                                 const SignatureValidationPolicy* policy,
                                                 const SignaturePolicyOverrides* overrides)
    : m_pValidator(policy),
      m_pSign(signer),
      m_pOverrides(overrides),
      m_pLog(new CryptLogger(L"SignaturePolicyVerifier")) {}

// Only the logger was created here, so only the logger is deleted.
SignaturePolicyVerifier::~SignaturePolicyVerifier() { delete m_pLog; }

// Logs when error logging is on, then throws in either case. Callers count on it not returning,
// since many use the pointer they have just tested on the next line. logText goes to the log,
// while code and detail travel in the exception.
void SignaturePolicyVerifier::VerifyError(const wchar_t* logText, int code, const wchar_t* detail) const {
    if (m_pLog->IsError()) m_pLog->Error(logText);
    CryptException::Throw(code, detail);
}

// Shared entry check of the Load methods and of most rule checks. Some of them, such as the Load
// methods, do not use the signer afterwards but still refuse to run without one.
void SignaturePolicyVerifier::RequireSigner(const wchar_t* logText) const {
    if (m_pSign == nullptr) VerifyError(logText, CryptException::Internal, L"_sign=NULL");
}

void SignaturePolicyVerifier::RequireChainPolicy(const X509ChainPolicy* chainPolicy, const wchar_t* logText) const {
    if (chainPolicy == nullptr) VerifyError(logText, CryptException::Internal, L"chainPolicy=NULL");
}

// Returns a reference into the policy held by m_pValidator, so it is valid only as long as that
// policy is. A missing policy throws, and callers therefore need no test of their own.
const CommonRules& SignaturePolicyVerifier::GetCommonRules() const {
    if (m_pValidator == nullptr)
        VerifyError(L"GetCommonRules: Validator is not set.", CryptException::Internal, L"_validator=NULL");
    return m_pValidator->GetCommonRules();
}

const qorstd::QORVector<CommitmentRule>& SignaturePolicyVerifier::GetCommitmentRules() const {
    if (m_pValidator == nullptr)
        VerifyError(L"GetCommitmentRules: Validator is not set.", CryptException::Internal, L"_validator=NULL");
    return m_pValidator->GetCommitmentRules();
}

// Transfers the first trust point of the signing certificate condition to the chain policy.
// Settings the policy does not state are left as the caller had them. Without a condition or trust
// trees the method returns and changes nothing.
void SignaturePolicyVerifier::LoadChainConditionExtension(X509ChainPolicy* chainPolicy,
                                                          X509MemoryStore* trustStore) const {
    RequireSigner(L"LoadChainConditionExtension: Sign is not set.");
    RequireChainPolicy(chainPolicy, L"LoadChainConditionExtension: ChainPolicy is not set.");
    const SigningCertTrustCondition* condition = GetCommonRules().GetSigningCertTrustCondition();
    if (condition == nullptr || condition->GetTrustTrees().IsEmpty()) return;
    const CertificateTrustPoint& point = condition->GetTrustTrees()[0];
    if (point.GetTrustPoint().GetX509() != nullptr) {
        // The store is needed only when there is a certificate to put in it, so a null trustStore
        // is an error here but acceptable for a trust point without a certificate.
        if (trustStore == nullptr)
            VerifyError(L"LoadChainConditionExtension: ChainPolicy trust store is not set.", CryptException::Internal,
                        L"trustStore=NULL");
        trustStore->AddCertificate(point.GetTrustPoint());
    }
    // Comes after the certificate has been added, so that the store is no longer empty in that
    // case. A store the caller had already filled is attached too, even if the trust point has no
    // certificate; an empty one is not attached.
    if (trustStore != nullptr && !trustStore->GetCertificates().IsEmpty()) chainPolicy->SetTrustStore(trustStore);
    if (point.GetPathLength() != nullptr) {
        const int64_t length = *point.GetPathLength();
        // Forces the 64-bit length into the range of int: -1 becomes 0, 3 stays 3, and 3000000000
        // becomes the largest int. A plain cast could turn a large length into a negative depth.
        chainPolicy->MaxDepth = length < 0                                 ? 0
                                : length > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                           : static_cast<int>(length);
    }
    if (!point.GetAcceptablePolicySet().IsEmpty()) chainPolicy->AcceptablePolicies = point.GetAcceptablePolicySet();
    // The pointer is tested, not the number behind it: a stated requirement switches the flag on,
    // and an absent one leaves the flag as it was. The same goes for the mapping flag below.
    if (point.GetRequireExplicitPolicy() != nullptr) chainPolicy->RequireExplicitPolicy = 1;
    if (point.GetInhibitPolicyMapping() != nullptr) chainPolicy->InhibitPolicyMapping = 1;
}

// Reduces two policy values, one for the end certificate and one for the CA certificates, to a
// single option and a single mode. Only combinations that this pair can express are accepted. For
// example, a CRL check for the end certificate with an OCSP check for the CAs is refused, because
// one mode cannot describe both.
void SignaturePolicyVerifier::LoadRevocationConditionExtension(X509ChainPolicy* chainPolicy) const {
    RequireSigner(L"LoadRevocationConditionExtension: Sign is not set.");
    RequireChainPolicy(chainPolicy, L"LoadRevocationConditionExtension: ChainPolicy is not set.");
    const SigningCertTrustCondition* condition = GetCommonRules().GetSigningCertTrustCondition();
    if (condition == nullptr || condition->GetRevocationRequirements() == nullptr) return;
    const int end = condition->GetRevocationRequirements()->GetEndCertRevReq().GetEnuRevReq();
    const int ca = condition->GetRevocationRequirements()->GetCACertsRevReq().GetEnuRevReq();
    const wchar_t* logText = L"LoadRevocationConditionExtension: Not supported revocation mode.";
    // No check for the end certificate is accepted only if the CAs need none either, as there is
    // no option for checking the CAs alone. The mode is left untouched, and option 0 is set.
    if (end == RevReq::noCheck) {
        if (ca != RevReq::noCheck)
            VerifyError(logText, CryptException::SignaturePolicyRevocationModeNotSupported,
                        L"Not supported revocation check of chain.");
        chainPolicy->RevocationOption = 0;
        return;
    }
    // Option 1 stands for the end certificate alone and option 2 for the CAs as well. With
    // clrCheck for both, option becomes 2 and mode revCrl; with noCheck for the CAs, option
    // becomes 1 and the mode stays revCrl.
    int option = 0;
    if (ca == RevReq::noCheck)
        option = 1;
    else if (ca == end)
        option = 2;
    else
        VerifyError(logText, CryptException::SignaturePolicyRevocationModeNotSupported,
                    L"Not supported revocation check of chain.");
    int mode = 0;
    switch (end) {
        case RevReq::clrCheck: mode = X509ChainPolicy::revCrl; break;
        case RevReq::ocspCheck: mode = X509ChainPolicy::revOcsp; break;
        case RevReq::eitherCheck: mode = X509ChainPolicy::revOcspOrCrl; break;
        // Reached by values that passed the option test, for instance when both sides hold the
        // same unlisted number. The number is put into the exception detail so that the refused
        // mode can be identified.
        default: {
            // Large enough: the fixed text takes 17 characters, a 32-bit int at most 11 with its
            // sign, and the closing zero 1, which makes 29.
            char text[48];
            std::snprintf(text, sizeof text, "Revocation mode: %i", end);
            const std::wstring detail = Utils::MultiByte2WideChar(text, 0, "UTF-8");
            VerifyError(logText, CryptException::SignaturePolicyRevocationModeNotSupported, detail.c_str());
        }
    }
    // Written only after both values have been decided, so a refused mode leaves the chain policy
    // as it was.
    chainPolicy->RevocationOption = option;
    chainPolicy->RevocationMode = mode;
}

// Copies the caution period of the time stamp condition. If the condition or the period is absent,
// the default already in the chain policy stays in force, which is different from a stated period
// of zero.
void SignaturePolicyVerifier::LoadTimestampConditionExtension(X509ChainPolicy* chainPolicy) const {
    RequireSigner(L"LoadTimestampConditionExtension: Sign is not set.");
    RequireChainPolicy(chainPolicy, L"LoadTimestampConditionExtension: ChainPolicy is not set.");
    const TimeStampTrustCondition* condition = GetCommonRules().GetTimeStampTrustCondition();
    if (condition == nullptr || condition->GetCautionPeriod() == nullptr) return;
    const DeltaTime& delta = *condition->GetCautionPeriod();
    // Each unit is clamped by itself and no carry takes place, so 90 seconds arrive as 90 seconds.
    chainPolicy->DefaultCautionPeriod.seconds = ClampDelta(delta.GetDeltaSeconds());
    chainPolicy->DefaultCautionPeriod.minutes = ClampDelta(delta.GetDeltaMinutes());
    chainPolicy->DefaultCautionPeriod.hours = ClampDelta(delta.GetDeltaHours());
    chainPolicy->DefaultCautionPeriod.days = ClampDelta(delta.GetDeltaDays());
}

// Tests whether the policy is complete, not whether a signature meets it. The checks run in
// sequence and the first missing item is thrown as SignaturePolicyFormatMismatch, so a policy with
// several gaps reports one at a time. A null policy counts as an internal error instead.
void SignaturePolicyVerifier::VerifyFormat(const SignaturePolicy* policy) const {
    if (policy == nullptr) VerifyError(L"VerifyFormat: Policy is not set.", CryptException::Internal, L"policy=NULL");
    if (policy->GetHashAlgorithmNID() == NID_undef)
        VerifyError(L"VerifyFormat: HashAlgorithm is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetHashAlgorithmNID() = NID_undef");
    if (policy->GetOID().empty())
        VerifyError(L"VerifyFormat: Policy OID is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetOID() is empty");
    if (policy->GetDateOfIssue() == 0)
        VerifyError(L"VerifyFormat: Date of issue is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetDateOfIssue() = 0");
    // One of the two names is enough; the check fails only when both the common name and the
    // organization are empty.
    if (policy->GetIssuerName().GetCommonName().empty() && policy->GetIssuerName().GetOrganization().empty())
        VerifyError(L"VerifyFormat: Issuer name CN or O is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetIssuerName().GetCommonName() or GetIssuerName().GetOrganization() is empty");
    if (policy->GetURI().empty())
        VerifyError(L"VerifyFormat: URL address is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetURI() is empty");
    if (policy->GetFieldOfApplication().empty())
        VerifyError(L"VerifyFormat: FieldofApplication is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetFieldOfApplication() is empty");
    const SignatureValidationPolicy& validator = policy->GetSignatureValidationPolicy();
    if (validator.GetNotBefore() == 0)
        VerifyError(L"VerifyFormat: Validation - GetNotBefore is not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"validator.GetNotBefore() = 0");
    // Stricter than the parser and VerifyTimeValidity, where 0 means an open end: a policy without
    // an end date can be loaded but does not pass this check.
    if (validator.GetNotAfter() == 0)
        VerifyError(L"VerifyFormat: Validation - GetNotAfter is not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"validator.GetNotAfter() = 0");
    const CommonRules& rules = validator.GetCommonRules();
    if (rules.GetSignerRules() == nullptr)
        VerifyError(L"VerifyFormat: Validation - SignerRules are not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"commonSignerRules = NULL");
    if (rules.GetVerifierRules() == nullptr)
        VerifyError(L"VerifyFormat: Validation - VerifierRules are not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"commonVerifierRules = NULL");
    // The signing certificate condition is optional, but once present it has to be complete. The
    // time stamp condition further down is required in any case.
    if (const SigningCertTrustCondition* trust = rules.GetSigningCertTrustCondition()) {
        if (trust->GetTrustTrees().IsEmpty())
            VerifyError(L"VerifyFormat: Validation (TrustCondition) - TrustTrees are not set.",
                        CryptException::SignaturePolicyFormatMismatch, L"GetTrustTrees() is empty");
        // Indexing is valid because the empty list has just been refused. The first trust point is
        // the one LoadChainConditionExtension uses as well.
        const CertificateTrustPoint& point = trust->GetTrustTrees()[0];
        if (point.GetAcceptablePolicySet().IsEmpty())
            VerifyError(L"VerifyFormat: Validation (TrustCondition) - Acceptable policies are not set.",
                        CryptException::SignaturePolicyFormatMismatch, L"GetAcceptablePolicySet() is empty");
        if (point.GetRequireExplicitPolicy() == nullptr)
            VerifyError(L"VerifyFormat: Validation (TrustCondition) - Explicit policy is not set.",
                        CryptException::SignaturePolicyFormatMismatch, L"GetRequireExplicitPolicy() = NULL");
        if (trust->GetRevocationRequirements() == nullptr)
            VerifyError(L"VerifyFormat: Validation (RevocationRequirements) - Requirements are not set.",
                        CryptException::SignaturePolicyFormatMismatch, L"GetRevocationRequirements() = NULL");
    }
    if (rules.GetTimeStampTrustCondition() == nullptr)
        VerifyError(L"VerifyFormat: Validation - TimeStampCondition is not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"GetTimeStampTrustCondition() = NULL");
    if (rules.GetAlgorithmConstraintSet() == nullptr)
        VerifyError(L"VerifyFormat: Validation - AlgorithmConstraints are not set.",
                    CryptException::SignaturePolicyFormatMismatch, L"GetAlgorithmConstraintSet() = NULL");
    // Asks only that a hash is present; it is not compared with the policy content here.
    if (policy->GetHashValue().IsEmpty())
        VerifyError(L"VerifyFormat: Policy hash is not set.", CryptException::SignaturePolicyFormatMismatch,
                    L"GetHashValue() is empty");
}

// A time of 0 means "now" in UTC. Both ends of the period are inclusive: with notBefore 100 and
// notAfter 200, the times 100 and 200 pass, while 99 is not yet valid and 201 has expired.
void SignaturePolicyVerifier::VerifyTimeValidity(const long& time) const {
    const int64_t at = time != 0 ? static_cast<int64_t>(time) : static_cast<int64_t>(CryptUtils::GetCurrentTimeUTC());
    if (m_pValidator == nullptr)
        VerifyError(L"VerifyTimeValidity: Validator is not set.", CryptException::Internal, L"_validator=NULL");
    if (at < m_pValidator->GetNotBefore())
        VerifyError(L"VerifyTimeValidity: Sign is not yet valid.", CryptException::SignaturePolicyNotTimeValid,
                    L"Signature policy is not yet valid.");
    const int64_t notAfter = m_pValidator->GetNotAfter();
    // notAfter 0 means that the policy has no end date, so it has to be excluded before the
    // comparison; otherwise 0 < at would make such a policy look expired.
    if (notAfter != 0 && notAfter >= m_pValidator->GetNotBefore() && notAfter < at)
        VerifyError(L"VerifyTimeValidity: Sign has expired.", CryptException::SignaturePolicyNotTimeValid,
                    L"Signature policy has expired.");
}

// Compares the signer rules with the signature and its container, in the order: detached or not,
// required attributes, certificate references, embedded certificates. A policy without signer
// rules passes before the container is looked at, so a null container is an error only when there
// are rules to apply.
void SignaturePolicyVerifier::VerifySignerRules(const SignaturePolicyContainer* container) const {
    RequireSigner(L"VerifySignerRules: Sign is not set.");
    const SignerRules* rules = GetCommonRules().GetSignerRules();
    if (rules == nullptr) return;
    if (container == nullptr)
        VerifyError(L"VerifySignerRules: Container is not set.", CryptException::Internal, L"container=NULL");
    // A null pointer means the policy does not care. Otherwise the two flags must agree: a stored
    // 1 with a container that is not detached fails with "should be external", and a stored 0 with
    // a detached one fails with "should be internal".
    if (rules->GetExternalSignedData() != nullptr && (*rules->GetExternalSignedData() != 0) != container->IsDetached())
        VerifyError(*rules->GetExternalSignedData() ? L"VerifySignerRules: Signature should be external."
                                                    : L"VerifySignerRules: Signature should be internal.",
                    CryptException::SignatureTypeInvalid, L"");
    const qorstd::QORVector<qorstd::QORString>& signedAttrs = rules->GetMandatedSignedAttr();
    for (size_t i = 0; i < signedAttrs.GetSize(); ++i) {
        // The overrides can waive individual signed attributes by identifier. The loop over
        // unsigned attributes below has no such exemption.
        if (m_pOverrides != nullptr && Contains(m_pOverrides->m_vSkippedSignedAttributes, signedAttrs[i])) continue;
        if (!m_pSign->HasSignedAttribute(signedAttrs[i]))
            VerifyError(L"VerifySignerRules: Required signed attribute is missing.",
                        CryptException::AttributeInfoMismatch, L"");
    }
    const qorstd::QORVector<qorstd::QORString>& unsignedAttrs = rules->GetMandatedUnsignedAttr();
    for (size_t i = 0; i < unsignedAttrs.GetSize(); ++i)
        if (!m_pSign->HasUnsignedAttribute(unsignedAttrs[i]))
            VerifyError(L"VerifySignerRules: Required unsigned attribute is missing.",
                        CryptException::AttributeInfoMismatch, L"");
    // Counts the certificate identifiers in the signature itself, not the certificates in the
    // container. Signer-only demands exactly 1 and full path at least 2; other values of the rule
    // put no limit on the count.
    const size_t ids = m_pSign->GetSigningCertificateIdCount();
    if (rules->GetMandatedCertificateRef() == SignerRules::certRefSignerOnly && ids != 1)
        VerifyError(L"VerifySignerRules: Signature should contain only end signer certificate.",
                    CryptException::ChainInfoMismatch, L"");
    if (rules->GetMandatedCertificateRef() == SignerRules::certRefFullPath && ids < 2)
        VerifyError(L"VerifySignerRules: Signature should contain full certification path.",
                    CryptException::ChainInfoMismatch, L"");
    // This return skips everything after it, which at present is only the count of embedded
    // certificates. Put a new check that the override should not switch off above this line.
    if (m_pOverrides != nullptr && m_pOverrides->m_nCheckCmsCertificateInfo == 0) return;
    const size_t certificates = container->GetCertificateCount();
    if (rules->GetMandatedCertificateInfo() == SignerRules::certInfoSignerOnly && certificates != 1)
        VerifyError(L"VerifySignerRules: CMS should contain only end signer certificate.",
                    CryptException::ChainInfoMismatch, L"");
    // The full path is judged by number alone: two or more certificates satisfy it, one or none
    // does not.
    if (rules->GetMandatedCertificateInfo() == SignerRules::certInfoFullPath && certificates <= 1)
        VerifyError(L"VerifySignerRules: CMS should contain full certification path.",
                    CryptException::ChainInfoMismatch, L"");
}

// Requires the unsigned attributes named in the verifier rules, separately from those in the
// signer rules. An attribute listed in both is therefore looked up by both methods. The overrides
// play no part here.
void SignaturePolicyVerifier::VerifyVerifierRules() const {
    RequireSigner(L"VerifyVerifierRules: Sign is not set.");
    const VerifierRules* rules = GetCommonRules().GetVerifierRules();
    if (rules == nullptr) return;
    const qorstd::QORVector<qorstd::QORString>& unsignedAttrs = rules->GetMandatedUnsignedAttr();
    for (size_t i = 0; i < unsignedAttrs.GetSize(); ++i)
        if (!m_pSign->HasUnsignedAttribute(unsignedAttrs[i]))
            VerifyError(L"VerifyVerifierRules: Required unsigned attribute is missing.",
                        CryptException::AttributeInfoMismatch, L"");
}

// Compares the algorithms in use with the lists of the policy. The chain must exist and hold a
// certificate even if the policy has no constraint set, because those tests come first.
void SignaturePolicyVerifier::VerifyAlgorithmConstraints(X509Chain* chain) const {
    RequireSigner(L"VerifyAlgorithmConstraints: Sign is not set.");
    if (chain == nullptr)
        VerifyError(L"VerifyAlgorithmConstraints: Chain is not set.", CryptException::Internal, L"chain=NULL");
    const qorstd::QORVector<X509Certificate> certificates = chain->EnumCertificates();
    // Also protects the index below: for an empty vector, GetSize() - 1 would wrap to a huge
    // unsigned number.
    if (certificates.IsEmpty())
        VerifyError(L"VerifyAlgorithmConstraints: Chain is empty.", CryptException::Internal, L"");
    const AlgorithmConstraintSet* set = GetCommonRules().GetAlgorithmConstraintSet();
    if (set == nullptr) return;
    CheckAlgorithmConstraints(set->GetSignerAlgorithmConstraints(), m_pSign->GetHashAlgorithmOID());
    // Relies on the chain being ordered with the end certificate first: the last entry is checked
    // against the CA list and entry 0 against the end certificate list. In a chain of one, the
    // same certificate has to satisfy both lists.
    CheckAlgorithmConstraints(set->GetCACertAlgorithmConstraints(),
                              certificates[certificates.GetSize() - 1].GetSignatureAlgorithmOID());
    CheckAlgorithmConstraints(set->GetEECertAlgorithmConstraints(), certificates[0].GetSignatureAlgorithmOID());
    // Time stamp certificates are described by hash name, so each name is first turned into an
    // identifier; the 1 selects the long OpenSSL name. A signature that yields no names is not
    // checked against the TSA list.
    const qorstd::QORVector<qorstd::QORString> tsaNames = m_pSign->GetTimeStampCertificateHashNames();
    for (size_t i = 0; i < tsaNames.GetSize(); ++i)
        CheckAlgorithmConstraints(set->GetTSACertAlgorithmConstraints(), HashAlgorithmNameToOID(tsaNames[i], 1));
}

// Passes as soon as one entry has the same dotted identifier. An empty list matches nothing and
// therefore throws AlgorithmMismatch.
void SignaturePolicyVerifier::CheckAlgorithmConstraints(const qorstd::QORVector<AlgAndLength>& list,
                                                        const qorstd::QORString& oid) const {
    // An empty identifier means that the algorithm could not be determined, for example because
    // HashAlgorithmNameToOID did not know the name. It is reported as an internal error, so that
    // it is not confused with an algorithm the policy forbids.
    if (oid.empty()) {
        if (m_pLog->IsError())
            m_pLog->Error(L"CheckAlgorithmConstraints: Search hash OID is not set, unknown algorithm.");
        CryptException::Throw(CryptException::Internal, L"hashOID is empty");
    }
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (list[i].GetAlgorithmID() == oid) return;
    VerifyError(L"CheckAlgorithmConstraints: Signature or certificate algorithm mistmatch.",
                CryptException::AlgorithmMismatch, L"");
}

// Looks the name up in the OpenSSL object table, by long name if longName is nonzero and by short
// name otherwise. With longName 1, "sha256" gives 2.16.840.1.101.3.4.2.1. An empty or unknown name
// gives an empty string, which CheckAlgorithmConstraints then refuses.
qorstd::QORString SignaturePolicyVerifier::HashAlgorithmNameToOID(const qorstd::QORString& name, int longName) const {
    if (name.empty()) return qorstd::QORString();
    const int nid = longName ? OBJ_ln2nid(name.c_str()) : OBJ_sn2nid(name.c_str());
    if (nid == NID_undef) return qorstd::QORString();
    return PolicyObjectText(OBJ_nid2obj(nid));
}

// Commitment rules are not evaluated, so a policy passes only if they demand nothing: no rules, or
// a single rule whose selection is missing or is one entry of kindEmpty. A single rule with one
// recognized commitment type already throws, which keeps a real requirement from being ignored
// silently.
void SignaturePolicyVerifier::VerifyCommitmentRules() const {
    const qorstd::QORVector<CommitmentRule>& rules = GetCommitmentRules();
    if (rules.IsEmpty()) return;
    if (rules.GetSize() > 1)
        VerifyError(L"VerifyCommitmentRules: Commitment rules vector has more than 1 item.",
                    CryptException::SignaturePolicyRuleNotSupported, L"Commitment rules are not supported.");
    const qorstd::QORVector<SelectedCommitmentType>& selected = rules[0].GetSelectedCommitmentTypes();
    if (selected.IsEmpty()) return;
    // The size is tested first, but either condition is enough to refuse. Reading entry 0 is valid
    // since the empty list returned just before.
    if (selected.GetSize() > 1 || selected[0].GetKind() != SelectedCommitmentType::kindEmpty)
        VerifyError(L"VerifyCommitmentRules: Commitment rules vector has more than 1 item or an item is not empty.",
                    CryptException::SignaturePolicyRuleNotSupported, L"Commitment rules are not supported.");
}

}  // namespace QORCrypt2Lib
