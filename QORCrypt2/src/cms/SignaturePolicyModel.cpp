/*
 * Copies the ESI_ structures of a decoded signature policy into C++ objects that the rest of the
 * library can query. Parsing runs from the top down: SignatureValidationPolicy reads the signing
 * period, then the common rules, then the commitment rules, and nested objects are built from the
 * matching sub-structures on the way. A constructor that takes an ESI_ pointer hands it to the
 * Parse method of its class. Parse methods can also be called on an existing object, which is why
 * lists are emptied before they are filled. A null structure, or a text or signing time that
 * cannot be read, ends in a CryptException.
 */
#include "qorcrypt2/cms/SignaturePolicyModel.h"

#include <string>

#include "qor_common/qor_time.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "x509pp/OpenSSLHelpers.h"

namespace QORCrypt2Lib {

namespace {

// Parse methods dereference their argument straight after the null check, so this must not return.
// It can be marked noreturn because CryptException::Throw leaves by exception.
[[noreturn]] void NullInput(const wchar_t* detail) { CryptException::Throw(CryptException::InvalidParameter, detail); }

// ASN1_INTEGER_get gives 0 for a null pointer, so an absent field reads as 0 here. Use
// OptionalInteger where absent and 0 must stay distinct.
int64_t IntegerValue(const ASN1_INTEGER* value) { return static_cast<int64_t>(ASN1_INTEGER_get(value)); }

// Null in gives null out, so a caller can tell "not present" from "present with value 0". The
// result comes from new and belongs to the caller; the callers below pass it directly to Reset.
int64_t* OptionalInteger(const ASN1_INTEGER* value) {
    return value != nullptr ? new int64_t(IntegerValue(value)) : nullptr;
}

// Adds to the list without clearing it, so callers empty it first. For a null stack
// sk_ASN1_OBJECT_num returns -1, the loop body does not run, and an absent set simply adds
// nothing.
void AppendObjects(qorstd::QORVector<qorstd::QORString>& out, const STACK_OF(ASN1_OBJECT)* stack) {
    for (int i = 0; i < sk_ASN1_OBJECT_num(stack); ++i) {
        const qorstd::QORString text = PolicyObjectText(sk_ASN1_OBJECT_value(stack, i));
        // Objects without a dotted form are left out, so the list can be shorter than the stack
        // and positions in the two need not match.
        if (!text.empty()) out.Add(text);
    }
}

// Appends like AppendObjects and accepts a null stack in the same way. Null entries are skipped
// because the SignaturePolicyExtension constructor throws on them.
void AppendExtensions(qorstd::QORVector<SignaturePolicyExtension>& out, const STACK_OF(ESI_SIGN_POL_EXTN)* stack) {
    for (int i = 0; i < sk_ESI_SIGN_POL_EXTN_num(stack); ++i) {
        const ESI_SIGN_POL_EXTN* extension = sk_ESI_SIGN_POL_EXTN_value(stack, i);
        if (extension != nullptr) out.Add(SignaturePolicyExtension(extension));
    }
}

}  // namespace

// Produces the dotted number form, not a name, so that identifiers can be compared as plain
// strings. The verifier relies on this when it matches a hash identifier against the algorithm
// identifiers parsed here. An object that cannot be converted gives an empty string.
qorstd::QORString PolicyObjectText(const ASN1_OBJECT* object) {
    std::string dotted;
    if (!x509pp::ObjectToDotted(object, dotted)) return qorstd::QORString();
    return qorstd::QORString(dotted.c_str());
}

// A null text counts as success with an empty result, which lets callers pass optional fields
// without a test. Only a failed conversion returns false, and out is then left empty because it
// was cleared first.
bool PolicyStringToWide(const ASN1_STRING* text, qorstd::QORStringW& out) {
    out.clear();
    if (text == nullptr) return true;
    unsigned char* utf8 = nullptr;
    // Returns the length in bytes, negative on failure, and allocates the buffer. The buffer has
    // to be released with OPENSSL_free, after the wide copy has been made from it.
    const int n = ASN1_STRING_to_UTF8(&utf8, text);
    if (n < 0) return false;
    // Empty text bypasses the converter. An empty wide string with n above 0 can therefore be
    // taken as a failed conversion in the test below.
    const std::wstring wide =
        n == 0 ? std::wstring()
               : Utils::MultiByte2WideChar(reinterpret_cast<const char*>(utf8), static_cast<unsigned long>(n), "UTF-8");
    OPENSSL_free(utf8);
    if (n > 0 && wide.empty()) return false;
    out = wide.c_str();
    return true;
}

// Writes out only on success; on false the caller's value is unchanged. A null time is a failure
// here, so a caller with an optional time must test for null itself.
bool PolicyTime(const ASN1_GENERALIZEDTIME* time, int64_t& out) {
    if (time == nullptr) return false;
    // The content need not end in a zero byte.
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(time)),
                           static_cast<size_t>(ASN1_STRING_length(time)));
    // The parser gets a C string and would stop at an embedded zero byte. Without this test, a
    // valid time followed by a zero byte and more data would be accepted as if the tail were not
    // there.
    if (text.find('\0') != std::string::npos) return false;
    const time_t value = QOR_Time_MakeGMTime(text.c_str());
    // The time helper's -1 is taken as failure and must not reach the caller as a time.
    if (value == static_cast<time_t>(-1)) return false;
    out = static_cast<int64_t>(value);
    return true;
}

SignaturePolicyExtension::SignaturePolicyExtension(const ESI_SIGN_POL_EXTN* extension) {
    ParseESISignPolExtn(extension);
}

void SignaturePolicyExtension::ParseESISignPolExtn(const ESI_SIGN_POL_EXTN* extension) {
    if (extension == nullptr) NullInput(L"pSignExt = NULL");
    m_sID = PolicyObjectText(extension->extnID);
    // Append adds to what is already there, so a second parse would join the old and new bytes
    // without this. An absent extnValue leaves the value empty.
    m_aValue.RemoveAll();
    if (extension->extnValue != nullptr)
        m_aValue.Append(ASN1_STRING_get0_data(extension->extnValue),
                        static_cast<size_t>(ASN1_STRING_length(extension->extnValue)));
}

DeltaTime::DeltaTime(const ESI_DELTA_TIME* delta) : DeltaTime() { ParseESIDeltaTime(delta); }

// The four parts are stored as they come, with no carry between them: 90 seconds stays 90 seconds
// and does not become 1 minute 30. An absent part becomes 0 through IntegerValue.
void DeltaTime::ParseESIDeltaTime(const ESI_DELTA_TIME* delta) {
    if (delta == nullptr) NullInput(L"pDeltaTime=NULL");
    m_nSeconds = IntegerValue(delta->deltaSeconds);
    m_nMinutes = IntegerValue(delta->deltaMinutes);
    m_nHours = IntegerValue(delta->deltaHours);
    m_nDays = IntegerValue(delta->deltaDays);
}

AlgAndLength::AlgAndLength(const ESI_ALG_AND_LENGTH* alg) { ParseESIAlgAndLength(alg); }

void AlgAndLength::ParseESIAlgAndLength(const ESI_ALG_AND_LENGTH* alg) {
    if (alg == nullptr) NullInput(L"pAlgAndLength = NULL");
    m_sAlgID = PolicyObjectText(alg->algID);
    // A null pointer means the policy states no minimum length for this algorithm, which differs
    // from a stated minimum of 0.
    m_pMinKeyLength.Reset(OptionalInteger(alg->minKeyLength));
    m_vOther.RemoveAll();
    AppendExtensions(m_vOther, alg->other);
}

AlgorithmConstraintSet::AlgorithmConstraintSet(const ESI_ALGORITHM_CONSTRAINT_SET* set) {
    ParseESIAlgorithmConstraintSet(set);
}

// Appends to out and leaves clearing to the caller. A null stack throws here, unlike in
// AppendExtensions, so the caller tests for it first. Null entries are skipped since the
// AlgAndLength constructor would throw on them.
void AlgorithmConstraintSet::FillAlgorithmConstraintsVector(qorstd::QORVector<AlgAndLength>& out,
                                                            const STACK_OF(ESI_ALG_AND_LENGTH)* stack) {
    if (stack == nullptr) NullInput(L"pConstraints = NULL");
    for (int i = 0; i < sk_ESI_ALG_AND_LENGTH_num(stack); ++i) {
        const ESI_ALG_AND_LENGTH* alg = sk_ESI_ALG_AND_LENGTH_value(stack, i);
        if (alg != nullptr) out.Add(AlgAndLength(alg));
    }
}

void AlgorithmConstraintSet::ParseESIAlgorithmConstraintSet(const ESI_ALGORITHM_CONSTRAINT_SET* set) {
    if (set == nullptr) NullInput(L"pConstraints = NULL");
    // The two arrays are paired by index: signer, end certificate, CA, AA, TSA. Change both in the
    // same order, along with the loop bound of 5, or constraints would land in the wrong list.
    qorstd::QORVector<AlgAndLength>* lists[] = {&m_vSigner, &m_vEECert, &m_vCACert, &m_vAACert, &m_vTSACert};
    const STACK_OF(ESI_ALG_AND_LENGTH)* stacks[] = {set->signerAlgorithmConstraints, set->eeCertAlgorithmConstraints,
                                                    set->caCertAlgorithmConstraints, set->aaCertAlgorithmConstraints,
                                                    set->tsaCertAlgorithmConstraints};
    for (size_t i = 0; i < 5; ++i) {
        // Clearing comes before the null test, so a constraint list that is absent from the
        // structure ends up empty instead of keeping entries from an earlier parse.
        lists[i]->RemoveAll();
        if (stacks[i] != nullptr) FillAlgorithmConstraintsVector(*lists[i], stacks[i]);
    }
}

CertificateTrustPoint::CertificateTrustPoint(const ESI_CERTIFICATE_TRUST_POINT* point) {
    ParseESICertificateTrustPoint(point);
}

void CertificateTrustPoint::ParseESICertificateTrustPoint(const ESI_CERTIFICATE_TRUST_POINT* point) {
    if (point == nullptr) NullInput(L"pTrustPoint = NULL");
    // An absent trust point becomes a default X509Certificate. The verifier tests GetX509() for
    // null before it adds the certificate to a trust store.
    m_TrustPoint = point->trustpoint != nullptr ? X509Certificate(point->trustpoint) : X509Certificate();
    m_pPathLength.Reset(OptionalInteger(point->pathLenConstraint));
    m_vAcceptablePolicies.RemoveAll();
    AppendObjects(m_vAcceptablePolicies, point->acceptablePolicySet);
    const ESI_POLICY_CONSTRAINTS* constraints = point->policyConstraints;
    // Both limits sit in an optional sub-structure, so there are two ways to be absent: no
    // policyConstraints at all, or a null field inside it. Either way the pointer becomes null.
    m_pRequireExplicitPolicy.Reset(constraints ? OptionalInteger(constraints->requireExplicitPolicy) : nullptr);
    m_pInhibitPolicyMapping.Reset(constraints ? OptionalInteger(constraints->inhibitPolicyMapping) : nullptr);
}

RevReq::RevReq(const ESI_REV_REQ* req) : RevReq() { ParseESIRevReq(req); }

// Stores the enumerated number without checking that it is a known mode.
// LoadRevocationConditionExtension in the verifier decides which values are supported.
void RevReq::ParseESIRevReq(const ESI_REV_REQ* req) {
    if (req == nullptr) NullInput(L"pRevReq = NULL");
    m_nEnuRevReq = static_cast<int>(ASN1_ENUMERATED_get(req->enuRevReq));
    m_vExRevReq.RemoveAll();
    AppendExtensions(m_vExRevReq, req->exRevReq);
}

CertRevReq::CertRevReq(const ESI_CERT_REV_REQ* req) { ParseESICertRevReq(req); }

// Both halves are required: ParseESIRevReq throws when either the end certificate or the CA
// requirement is null.
void CertRevReq::ParseESICertRevReq(const ESI_CERT_REV_REQ* req) {
    if (req == nullptr) NullInput(L"pRevReq = NULL");
    m_EndCert.ParseESIRevReq(req->endCertRevReq);
    m_CACerts.ParseESIRevReq(req->caCerts);
}

// Throws on a null list, so a caller for which the trees are optional has to test first. The order
// of the stack is kept, which matters because the verifier works with the first trust point.
void TrustCondition::ParseCertificateTrustTrees(const STACK_OF(ESI_CERTIFICATE_TRUST_POINT)* trees) {
    if (trees == nullptr) NullInput(L"pTrustTrees = NULL");
    m_vTrustTrees.RemoveAll();
    for (int i = 0; i < sk_ESI_CERTIFICATE_TRUST_POINT_num(trees); ++i) {
        const ESI_CERTIFICATE_TRUST_POINT* point = sk_ESI_CERTIFICATE_TRUST_POINT_value(trees, i);
        if (point != nullptr) m_vTrustTrees.Add(CertificateTrustPoint(point));
    }
}

void TrustCondition::ParseESICertRevReq(const ESI_CERT_REV_REQ* req) {
    if (req == nullptr) NullInput(L"pCertRevReq = NULL");
    m_pRevReq.Reset(new CertRevReq(req));
}

SigningCertTrustCondition::SigningCertTrustCondition(const ESI_SIGNING_CERT_TRUST_CONDITION* condition) {
    ParseESISigningCertTrustCondition(condition);
}

// Trust trees and revocation requirements are both mandatory here; the two helpers throw if either
// is null. The time stamp variant below treats them as optional.
void SigningCertTrustCondition::ParseESISigningCertTrustCondition(const ESI_SIGNING_CERT_TRUST_CONDITION* condition) {
    if (condition == nullptr) NullInput(L"pTrustCond = NULL");
    ParseCertificateTrustTrees(condition->signerTrustTrees);
    ParseESICertRevReq(condition->signerRevReq);
}

TimeStampTrustCondition::TimeStampTrustCondition(const ESI_TIMESTAMP_TRUST_CONDITION* condition) {
    ParseESITimestampTrustCondition(condition);
}

// Unlike the signing certificate condition, the trees and the revocation requirements may be
// missing, so the helpers are called only when there is something to parse.
void TimeStampTrustCondition::ParseESITimestampTrustCondition(const ESI_TIMESTAMP_TRUST_CONDITION* condition) {
    if (condition == nullptr) NullInput(L"pTrustCond = NULL");
    if (condition->ttsCertificateTrustTrees != nullptr) ParseCertificateTrustTrees(condition->ttsCertificateTrustTrees);
    if (condition->ttsRevReq != nullptr) ParseESICertRevReq(condition->ttsRevReq);
    // Null records that no period was given, which a DeltaTime of four zeros could not express.
    m_pCautionPeriod.Reset(condition->cautionPeriod ? new DeltaTime(condition->cautionPeriod) : nullptr);
    m_pSignatureTimestampDelay.Reset(
        condition->signatureTimestampDelay ? new DeltaTime(condition->signatureTimestampDelay) : nullptr);
}

// The default constructor runs first because the parse assigns the two certificate members only
// when their fields are present; otherwise they would hold no defined value.
SignerRules::SignerRules(const ESI_SIGNER_RULES* rules) : SignerRules() { ParseESISignerRules(rules); }

void SignerRules::ParseESISignerRules(const ESI_SIGNER_RULES* rules) {
    if (rules == nullptr) NullInput(L"pRules = NULL");
    // A negative value stands for "not given" and becomes null; others are reduced to 0 or 1. So
    // -1 gives null, 0 gives a pointer to 0, and 255 gives a pointer to 1.
    m_pExternalSignedData.Reset(rules->externalSignedData < 0 ? nullptr : new int(rules->externalSignedData ? 1 : 0));
    m_vMandatedSignedAttr.RemoveAll();
    m_vMandatedUnsignedAttr.RemoveAll();
    AppendObjects(m_vMandatedSignedAttr, rules->mandatedSignedAttr);
    AppendObjects(m_vMandatedUnsignedAttr, rules->mandatedUnsignedAttr);
    if (rules->mandatedCertificateRef != nullptr)
        m_nMandatedCertificateRef = static_cast<int>(ASN1_ENUMERATED_get(rules->mandatedCertificateRef));
    if (rules->mandatedCertificateInfo != nullptr)
        m_nMandatedCertificateInfo = static_cast<int>(ASN1_ENUMERATED_get(rules->mandatedCertificateInfo));
    m_vExtensions.RemoveAll();
    AppendExtensions(m_vExtensions, rules->signPolExtensions);
}

VerifierRules::VerifierRules(const ESI_VERIFIER_RULES* rules) { ParseESIVerifierRules(rules); }

void VerifierRules::ParseESIVerifierRules(const ESI_VERIFIER_RULES* rules) {
    if (rules == nullptr) NullInput(L"pRules = NULL");
    m_vMandatedUnsignedAttr.RemoveAll();
    m_vExtensions.RemoveAll();
    AppendObjects(m_vMandatedUnsignedAttr, rules->mandatedUnsignedAttr);
    AppendExtensions(m_vExtensions, rules->signPolExtensions);
}

CommonRules::CommonRules(const ESI_COMMON_RULES* rules) { ParseESICommonRules(rules); }

void CommonRules::ParseESICommonRules(const ESI_COMMON_RULES* rules) {
    if (rules == nullptr) NullInput(L"pRules = NULL");
    ParseRuleMembers(rules->signerAndVeriferRules, rules->signingCertTrustCondition, rules->timeStampTrustCondition,
                     rules->algorithmConstraintSet, rules->signPolExtensions);
}

// Shared by CommonRules and CommitmentRule, whose source structures carry the same five parts. An
// absent part resets its member, so nothing from an earlier parse remains.
void CommonRules::ParseRuleMembers(const ESI_SIGNER_AND_VERIFIER_RULES* signerAndVerifier,
                                   const ESI_SIGNING_CERT_TRUST_CONDITION* signingCertTrust,
                                   const ESI_TIMESTAMP_TRUST_CONDITION* timeStampTrust,
                                   const ESI_ALGORITHM_CONSTRAINT_SET* algorithms,
                                   const STACK_OF(ESI_SIGN_POL_EXTN)* extensions) {
    // The signer and verifier rules come as a pair. If the pair is present, both inner pointers
    // must be set, because the two constructors throw on null.
    if (signerAndVerifier != nullptr) {
        m_pSignerRules.Reset(new SignerRules(signerAndVerifier->signerRules));
        m_pVerifierRules.Reset(new VerifierRules(signerAndVerifier->verifierRules));
    } else {
        m_pSignerRules.Reset();
        m_pVerifierRules.Reset();
    }
    m_pSigningCertTrust.Reset(signingCertTrust ? new SigningCertTrustCondition(signingCertTrust) : nullptr);
    m_pTimeStampTrust.Reset(timeStampTrust ? new TimeStampTrustCondition(timeStampTrust) : nullptr);
    m_pAlgorithms.Reset(algorithms ? new AlgorithmConstraintSet(algorithms) : nullptr);
    m_vExtensions.RemoveAll();
    AppendExtensions(m_vExtensions, extensions);
}

CommitmentType::CommitmentType(const ESI_COMMITMENT_TYPE* type) { ParseESICommitmentType(type); }

void CommitmentType::ParseESICommitmentType(const ESI_COMMITMENT_TYPE* type) {
    if (type == nullptr) NullInput(L"pType = NULL");
    m_sIdentifier = PolicyObjectText(type->identifier);
    // Both texts may be absent, since PolicyStringToWide reports success for null. The exception
    // is raised only when text is present but cannot be converted.
    if (!PolicyStringToWide(type->fieldOfApplication, m_wszFieldOfApplication))
        CryptException::Throw(CryptException::DecodingError, L"Failed to convert Field of Application to UTF8.");
    if (!PolicyStringToWide(type->semantics, m_wszSemantics))
        CryptException::Throw(CryptException::DecodingError, L"Failed to convert Semantics to UTF8.");
}

SelectedCommitmentType::SelectedCommitmentType(const ESI_SELECTED_COMMITMENT_TYPE* type) : SelectedCommitmentType() {
    ParseESISelectedCommitmentType(type);
}

void SelectedCommitmentType::ParseESISelectedCommitmentType(const ESI_SELECTED_COMMITMENT_TYPE* type) {
    if (type == nullptr) NullInput(L"pType = NULL");
    // Any choice other than the recognized one is stored as kindEmpty, with m_Type reset so that
    // no earlier commitment type lingers.
    if (type->type == ESI_SELECTED_COMMITMENT_RECOGNIZED) {
        m_Type.ParseESICommitmentType(type->value.recognizedCommitmentType);
        m_nKind = kindRecognized;
    } else {
        m_Type = CommitmentType();
        m_nKind = kindEmpty;
    }
}

// Guards m_Type, which is meaningful only for kindRecognized. Call GetKind first if an empty
// selection is a normal case, as asking for the type then throws InvalidState.
const CommitmentType& SelectedCommitmentType::GetCommitmentType() const {
    if (m_nKind != kindRecognized)
        CryptException::Throw(CryptException::InvalidState, L"Selected Commitment Type is empty");
    return m_Type;
}

CommitmentRule::CommitmentRule(const ESI_COMMITMENT_RULE* rule) { ParseESICommitmetRule(rule); }

// Reads the selected types itself and leaves the remaining parts to ParseRuleMembers. Null entries
// are passed over, as the SelectedCommitmentType constructor would throw on them.
void CommitmentRule::ParseESICommitmetRule(const ESI_COMMITMENT_RULE* rule) {
    if (rule == nullptr) NullInput(L"pRule = NULL");
    m_vSelected.RemoveAll();
    for (int i = 0; i < sk_ESI_SELECTED_COMMITMENT_TYPE_num(rule->selCommitmentTypes); ++i) {
        const ESI_SELECTED_COMMITMENT_TYPE* type = sk_ESI_SELECTED_COMMITMENT_TYPE_value(rule->selCommitmentTypes, i);
        if (type != nullptr) m_vSelected.Add(SelectedCommitmentType(type));
    }
    ParseRuleMembers(rule->signerAndVeriferRules, rule->signingCertTrustCondition, rule->timeStampTrustCondition,
                     rule->algorithmConstraintSet, rule->signPolExtensions);
}

SignatureValidationPolicy::SignatureValidationPolicy(const ESI_SIGNATURE_VALIDATION_POLICY* policy)
    : SignatureValidationPolicy() {
    ParseESISignatureValidationPolicy(policy);
}

// The signing period and the common rules are required, while commitment rules and extensions may
// be absent. The period is read first, so a bad date stops the parse before any rules are built.
void SignatureValidationPolicy::ParseESISignatureValidationPolicy(const ESI_SIGNATURE_VALIDATION_POLICY* policy) {
    if (policy == nullptr) NullInput(L"pValidationPolicy = NULL");
    const ESI_SIGNING_PERIOD* period = policy->signingPeriod;
    if (period == nullptr)
        CryptException::Throw(CryptException::DecodingError, L"pValidationPolicy->signingPeriod = NULL");
    // An unreadable period would otherwise read as "valid from 1970 and
    // never expiring": refuse it.
    if (!PolicyTime(period->notBefore, m_tNotBefore))
        CryptException::Throw(CryptException::DecodingError, L"pValidationPolicy->signingPeriod->notBefore");
    // 0 stands for "no end date" and is set before the optional field is read, so an earlier end
    // date cannot survive a new parse. A notAfter that is present but unreadable throws instead of
    // falling back to 0.
    m_tNotAfter = 0;
    if (period->notAfter != nullptr && !PolicyTime(period->notAfter, m_tNotAfter))
        CryptException::Throw(CryptException::DecodingError, L"pValidationPolicy->signingPeriod->notAfter");
    m_CommonRules.ParseESICommonRules(policy->commonRules);
    m_vCommitmentRules.RemoveAll();
    for (int i = 0; i < sk_ESI_COMMITMENT_RULE_num(policy->commitmentRules); ++i) {
        const ESI_COMMITMENT_RULE* rule = sk_ESI_COMMITMENT_RULE_value(policy->commitmentRules, i);
        if (rule != nullptr) m_vCommitmentRules.Add(CommitmentRule(rule));
    }
    m_vExtensions.RemoveAll();
    AppendExtensions(m_vExtensions, policy->signPolExtensions);
}

}  // namespace QORCrypt2Lib
