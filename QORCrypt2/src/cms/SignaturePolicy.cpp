/*
 * Reads signature policy documents and the signer's attribute that names one by OID and hash.
 * SignaturePolicy keeps the document's DER beside the parsed fields, because VerifyHash digests
 * those bytes to compare them with a given hash. SignaturePolicyAttribute works both ways: Decode
 * takes an attribute apart into policy OID, hash and qualifiers, and CreateSignaturePolicy builds
 * one from such parts. SignaturePolicyQualifier holds one qualifier, whose ID decides which of its
 * text fields are filled.
 */
#include "qorcrypt2/cms/SignaturePolicy.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstring>

#include "qor_openssl/qor_der.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"

namespace QORCrypt2Lib {

namespace {

// The first two tell the qualifier kinds apart in GetType; the third marks the attribute itself,
// both when it is built and when it is decoded.
const char kSPuriOID[] = "1.2.840.113549.1.9.16.5.1";
const char kUserNoticeOID[] = "1.2.840.113549.1.9.16.5.2";
const char kPolicyAttributeOID[] = "1.2.840.113549.1.9.16.2.15";

// Compares the lengths first, so a 20-byte value against a 32-byte digest is simply unequal and is
// not read past its end. A digest that cannot be computed throws instead of passing for a
// mismatch.
bool DigestEquals(const EVP_MD* md, const unsigned char* data, size_t size,
                  const qorstd::QORArray<unsigned char>& expected) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, md, nullptr) != 1)
        CryptException::Throw(CryptException::HashError, L"EVP_Digest() failed");
    return expected.GetSize() == length && CRYPTO_memcmp(expected.GetData(), digest, length) == 0;
}

}  // namespace

SignaturePolicy::SignaturePolicy() : m_nHashAlgorithm(0), m_tDateOfIssue(0) {}

SignaturePolicy::SignaturePolicy(const qorstd::QORArray<unsigned char>& der) : SignaturePolicy() { Decode(der); }

// Parsing comes first because it refuses a null policy before the encoder sees it. The policy
// stays the caller's and is not freed here. The stored DER is a new encoding of the structure, in
// a buffer that OpenSSL allocates and that is released after the copy.
SignaturePolicy::SignaturePolicy(const ESI_SIGNATURE_POLICY* policy) : SignaturePolicy() {
    ParseESISignaturePolicy(policy);
    unsigned char* der = nullptr;
    const int n = i2d_ESI_SIGNATURE_POLICY(const_cast<ESI_SIGNATURE_POLICY*>(policy), &der);
    if (n < 1) CryptException::Throw(CryptException::EncodingError, L"i2d_ESI_SIGNATURE_POLICY() failed");
    m_aDER.Append(der, static_cast<size_t>(n));
    OPENSSL_free(der);
}

void SignaturePolicy::Decode(const qorstd::QORArray<unsigned char>& der) {
    if (der.IsEmpty())
        CryptException::Throw(CryptException::InvalidParameter, L"SignaturePolicy::Decode() - policy is empty");
    // The decoder moves p to the first byte after the document, and the length kept at the end
    // comes from that: a 304-byte input with 4 trailing bytes gives 300.
    const unsigned char* p = der.GetData();
    ESI_SIGNATURE_POLICY* policy = d2i_ESI_SIGNATURE_POLICY(nullptr, &p, static_cast<long>(der.GetSize()));
    if (policy == nullptr) CryptException::Throw(CryptException::DecodingError, L"pPolicy=NULL");
    // Emptied before parsing, so that a failed decode leaves no old document behind; VerifyHash
    // reports a mismatch when there is none.
    m_aDER.RemoveAll();
    try {
        ParseESISignaturePolicy(policy);
    } catch (...) {
        ESI_SIGNATURE_POLICY_free(policy);
        throw;
    }
    ESI_SIGNATURE_POLICY_free(policy);
    // Bytes after the document are not part of it; keeping them would let
    // them change the digest a signer's attribute is compared with.
    m_aDER.Append(der.GetData(), static_cast<size_t>(p - der.GetData()));
}

void SignaturePolicy::ParseESISignaturePolicy(const ESI_SIGNATURE_POLICY* policy) {
    if (policy == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pPolicy=NULL");
    // NID_undef stands both for a missing algorithm and for an OID that OpenSSL does not know, and
    // both are refused.
    m_nHashAlgorithm =
        policy->signPolicyHashAlg != nullptr ? OBJ_obj2nid(policy->signPolicyHashAlg->algorithm) : NID_undef;
    if (m_nHashAlgorithm == NID_undef)
        CryptException::Throw(
            CryptException::AlgorithmNotSupported,
            L"SignaturePolicy::ParseESISignaturePolicy() - parsing signature policy hash algorithm failed.");
    if (policy->signPolicyHash != nullptr) {
        m_aHash.RemoveAll();
        m_aHash.Append(ASN1_STRING_get0_data(policy->signPolicyHash),
                       static_cast<size_t>(ASN1_STRING_length(policy->signPolicyHash)));
    }
    ParseESISignPolicyInfo(policy->signPolicyInfo);
}

void SignaturePolicy::ParseESISignPolicyInfo(const ESI_SIGN_POLICY_INFO* info) {
    if (info == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pPolicyInfo=NULL");
    m_sOID = PolicyObjectText(info->signPolicyIdentifier);
    // An unreadable date counts as none, which the format check refuses.
    m_tDateOfIssue = 0;
    if (!PolicyTime(info->dateOfIssue, m_tDateOfIssue)) m_tDateOfIssue = 0;
    // Only directory names and URIs are used. When a kind occurs more than once, the last one
    // wins, since each assignment replaces the one before.
    for (int i = 0; i < sk_GENERAL_NAME_num(info->policyIssuerName); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(info->policyIssuerName, i);
        if (name == nullptr) continue;
        if (name->type == GEN_DIRNAME) {
            m_IssuerName = X509Name(name->d.directoryName);
        } else if (name->type == GEN_URI) {
            const ASN1_IA5STRING* uri = name->d.uniformResourceIdentifier;
            m_sURI = qorstd::QORString(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                       static_cast<size_t>(ASN1_STRING_length(uri)));
        }
    }
    if (!PolicyStringToWide(info->fieldOfApplication, m_wszFieldOfApplication))
        CryptException::Throw(CryptException::DecodingError, L"Failed to convert Field of Application to UTF8.");
    m_ValidationPolicy = SignatureValidationPolicy(info->signatureValidationPolicy);
    for (int i = 0; i < sk_ESI_SIGN_POL_EXTN_num(info->signPolExtensions); ++i) {
        const ESI_SIGN_POL_EXTN* extension = sk_ESI_SIGN_POL_EXTN_value(info->signPolExtensions, i);
        if (extension != nullptr) m_vExtensions.Add(SignaturePolicyExtension(extension));
    }
}

// Returns OpenSSL's long name, such as sha256. The attribute constructor turns it back into the
// library's own algorithm value by name, as this class stores a NID.
qorstd::QORString SignaturePolicy::GetHashAlgorithmName() const {
    const char* name = m_nHashAlgorithm != NID_undef ? OBJ_nid2ln(m_nHashAlgorithm) : nullptr;
    return qorstd::QORString(name);
}

qorstd::QORString SignaturePolicy::GetHashAlgorithmOID() const {
    // The object belongs to OpenSSL's own table, so nothing is freed here.
    const ASN1_OBJECT* object = m_nHashAlgorithm != NID_undef ? OBJ_nid2obj(m_nHashAlgorithm) : nullptr;
    return PolicyObjectText(object);
}

qorstd::QORString SignaturePolicy::GetHashValueHex() const {
    if (m_aHash.IsEmpty()) return qorstd::QORString();
    const std::string hex = Utils::Bin2HexStr(m_aHash.GetData(), static_cast<unsigned long>(m_aHash.GetSize()), 0, "");
    return qorstd::QORString(hex.c_str());
}

// Returns quietly on a match and throws otherwise. The algorithm is the caller's, not the one in
// the document. Three byte ranges are accepted in turn: the whole document, its content without
// the outer header, and signPolicyInfo alone with its header. For a document of 4 header and 300
// content bytes, with a 15-byte algorithm identifier and a 34-byte trailing hash field, these are
// 304, 300 and 251 bytes long.
void SignaturePolicy::VerifyHash(int hashNid, const qorstd::QORArray<unsigned char>& hashValue) const {
    const EVP_MD* md = hashNid != NID_undef ? EVP_get_digestbynid(hashNid) : nullptr;
    if (md == nullptr) CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
    if (m_aDER.IsEmpty() || hashValue.IsEmpty())
        CryptException::Throw(CryptException::SignaturePolicyMismatch, L"Signature policy hash mismatch");
    const unsigned char* der = m_aDER.GetData();
    const size_t size = m_aDER.GetSize();
    if (DigestEquals(md, der, size, hashValue)) return;
    QorDer outer;
    if (QORint_Der_Read(der, size, &outer)) {
        if (DigestEquals(md, outer.content, outer.len, hashValue)) return;
        // signPolicyInfo follows the hash algorithm identifier.
        QorDer algorithm;
        QorDer info;
        // The order of the conditions matters: the size of the algorithm identifier is used as an
        // offset only once it has been read successfully.
        if (QORint_Der_Read(outer.content, outer.len, &algorithm) &&
            QORint_Der_Read(outer.content + algorithm.total, outer.len - algorithm.total, &info) &&
            DigestEquals(md, info.start, info.total, hashValue))
            return;
    }
    CryptException::Throw(CryptException::SignaturePolicyMismatch, L"Signature policy hash mismatch");
}

SignaturePolicyQualifier::SignaturePolicyQualifier(const ESI_SIG_POLICY_QUALIFIER_INFO* info) {
    ParseQualifierInfo(info);
}

// Works from the stored ID alone. An ID that is neither of the two known ones gives typeOther, and
// its text fields stay empty.
int SignaturePolicyQualifier::GetType() const {
    if (m_sID.empty()) return typeNone;
    if (m_sID == kSPuriOID) return typeSPuri;
    if (m_sID == kUserNoticeOID) return typeUserNotice;
    return typeOther;
}

void SignaturePolicyQualifier::ParseQualifierInfo(const ESI_SIG_POLICY_QUALIFIER_INFO* info) {
    if (info == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"SignaturePolicyAttribute - pQualifierInfo is null");
    if (info->sigPolicyQualifierId == nullptr) CryptException::Throw(CryptException::Internal, L"");
    // Has to be set before GetType is called below, as the type derived from it chooses which
    // member of sigQualifier is read.
    m_sID = PolicyObjectText(info->sigPolicyQualifierId);
    // Cleared for every kind, so that parsing a second qualifier into this object leaves no text
    // from the first.
    m_sSPuri.clear();
    m_wszOrganization.clear();
    m_wszExplicitText.clear();
    const int type = GetType();
    if (type == typeSPuri && info->sigQualifier.spUri != nullptr) {
        const ASN1_IA5STRING* uri = info->sigQualifier.spUri;
        m_sSPuri = qorstd::QORString(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                                     static_cast<size_t>(ASN1_STRING_length(uri)));
    } else if (type == typeUserNotice && info->sigQualifier.spUserNotice != nullptr) {
        const USERNOTICE* notice = info->sigQualifier.spUserNotice;
        if (!PolicyStringToWide(notice->exptext, m_wszExplicitText))
            CryptException::Throw(CryptException::DecodingError, L"");
        if (notice->noticeref != nullptr && !PolicyStringToWide(notice->noticeref->organization, m_wszOrganization))
            CryptException::Throw(CryptException::DecodingError, L"");
    }
}

SignaturePolicyAttribute::SignaturePolicyAttribute() : m_nHashAlgorithm(0) { Reset(); }

SignaturePolicyAttribute::SignaturePolicyAttribute(const SignaturePolicy& policy) : SignaturePolicyAttribute() {
    // The policy's field of application is passed as the user notice text. A policy without an
    // embedded hash is refused by CreateSignaturePolicy.
    m_pAttribute =
        CreateSignaturePolicy(policy.GetOID(), CryptHash::GetHashAlgorithmByName(policy.GetHashAlgorithmName().c_str()),
                              policy.GetHashValue(), policy.GetURI(), policy.GetFieldOfApplication());
}

SignaturePolicyAttribute::SignaturePolicyAttribute(const X509_ATTRIBUTE* attribute) : SignaturePolicyAttribute() {
    Decode(attribute);
}

// Delegating first gives the assignment an initialized object, whose attribute it can reset.
SignaturePolicyAttribute::SignaturePolicyAttribute(const SignaturePolicyAttribute& other) : SignaturePolicyAttribute() {
    *this = other;
}

SignaturePolicyAttribute& SignaturePolicyAttribute::operator=(const SignaturePolicyAttribute& other) {
    if (this == &other) return *this;
    X509Attribute::Reset();
    // A source without an attribute is valid and leaves this one without any, so a null clone
    // counts as a failure only when there was something to clone.
    if (other.m_pAttribute != nullptr) {
        m_pAttribute = CloneAttribute(other.m_pAttribute);
        if (m_pAttribute == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_ATTRIBUTE_dup() failed");
    }
    m_sPolicyOID = other.m_sPolicyOID;
    m_nHashAlgorithm = other.m_nHashAlgorithm;
    m_aHashValue = other.m_aHashValue;
    m_vQualifiers = other.m_vQualifiers;
    return *this;
}

SignaturePolicyAttribute::~SignaturePolicyAttribute() { Reset(); }

// Clears the attribute together with the decoded fields. Decode needs this, because it appends to
// the hash value and the qualifiers.
void SignaturePolicyAttribute::Reset() {
    X509Attribute::Reset();
    m_sPolicyOID.clear();
    m_nHashAlgorithm = 0;
    m_aHashValue.RemoveAll();
    m_vQualifiers.RemoveAll();
}

void SignaturePolicyAttribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"SignaturePolicyAttribute - attr is empty", [this](X509_ATTRIBUTE* parsed) { Decode(parsed); });
}

void SignaturePolicyAttribute::Decode(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"SignaturePolicyAttribute - pAttr is null");
    // Frees the attribute held so far, so the argument must not be this object's own.
    Reset();
    m_pAttribute = CloneAttribute(const_cast<X509_ATTRIBUTE*>(attribute));
    if (m_pAttribute == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_ATTRIBUTE_dup() failed");
    if (GetOID() != kPolicyAttributeOID) CryptException::Throw(CryptException::DecodingError, L"");
    // An implied policy is a NULL here, and names no document to check.
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(m_pAttribute, 0);
    if (value == nullptr || value->type != V_ASN1_SEQUENCE || value->value.sequence == nullptr)
        CryptException::Throw(CryptException::DecodingError, L"");
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    const long length = ASN1_STRING_length(value->value.sequence);
    ESI_SIGNATURE_POLICY_ID* id = d2i_ESI_SIGNATURE_POLICY_ID(nullptr, &p, length);
    if (id == nullptr) CryptException::Throw(CryptException::DecodingError, L"");
    // Everything in this block may throw, for instance a qualifier without an ID, which makes the
    // whole decode fail. The handler frees the parsed policy before passing the exception on.
    try {
        m_sPolicyOID = PolicyObjectText(id->sigPolicyId);
        if (id->sigPolicyHash != nullptr) {
            // Without an algorithm the field keeps the 0 set by Reset, which is NID_undef.
            if (id->sigPolicyHash->hashAlgorithm != nullptr)
                m_nHashAlgorithm = OBJ_obj2nid(id->sigPolicyHash->hashAlgorithm->algorithm);
            if (id->sigPolicyHash->hashValue != nullptr)
                m_aHashValue.Append(ASN1_STRING_get0_data(id->sigPolicyHash->hashValue),
                                    static_cast<size_t>(ASN1_STRING_length(id->sigPolicyHash->hashValue)));
        }
        for (int i = 0; i < sk_ESI_SIG_POLICY_QUALIFIER_INFO_num(id->sigPolicyQualifiers); ++i) {
            const ESI_SIG_POLICY_QUALIFIER_INFO* info =
                sk_ESI_SIG_POLICY_QUALIFIER_INFO_value(id->sigPolicyQualifiers, i);
            if (info != nullptr) m_vQualifiers.Add(SignaturePolicyQualifier(info));
        }
    } catch (...) {
        ESI_SIGNATURE_POLICY_ID_free(id);
        throw;
    }
    ESI_SIGNATURE_POLICY_ID_free(id);
}

// Returns a new attribute that the caller has to own; the constructor above keeps it in
// m_pAttribute. The hash algorithm is a cptHashAlgorithm value, not a NID such as the one Decode
// stores.
X509_ATTRIBUTE* SignaturePolicyAttribute::CreateSignaturePolicy(const qorstd::QORString& policyOid, int hashAlgorithm,
                                                                const qorstd::QORArray<unsigned char>& hashValue,
                                                                const qorstd::QORString& uri,
                                                                const qorstd::QORStringW& userNotice) {
    if (policyOid.empty())
        CryptException::Throw(CryptException::InvalidParameter, L"CreateSignaturePolicy - szPolicyId is empty");
    if (hashValue.IsEmpty())
        CryptException::Throw(CryptException::InvalidParameter, L"CreateSignaturePolicy - aHashValue is empty");
    const EVP_MD* md = CryptHash::GetHashEVP(static_cast<CryptHash::cptHashAlgorithm>(hashAlgorithm));
    if (md == nullptr) CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
    if (hashValue.GetData() == nullptr)
        CryptException::Throw(CryptException::Internal, L"CreateSignaturePolicy - get hash value failed.");
    // The encoder copies exactly the digest size; a shorter value would be
    // read past its end.
    if (hashValue.GetSize() < static_cast<size_t>(EVP_MD_get_size(md)))
        CryptException::Throw(CryptException::InvalidParameter, L"CreateSignaturePolicy - aHashValue is too short");
    // The URI and the notice are optional, and an empty one reaches the encoder as null.
    const std::string notice = userNotice.empty() ? std::string() : Utils::WideChar2String(userNotice.c_str(), "UTF-8");
    ESI_SIGNATURE_POLICY_IDENTIFIER* identifier = QOR_Attr_SignaturePolicyIdentifier_Create(
        policyOid.c_str(), md, hashValue.GetData(), uri.empty() ? nullptr : uri.c_str(),
        notice.empty() ? nullptr : notice.c_str());
    if (identifier == nullptr) CryptException::Throw(CryptException::EncodingError, L"");
    unsigned char* der = nullptr;
    // Encodes only the inner policy ID, which gives the SEQUENCE that Decode expects as the
    // attribute's value. The bytes go to a buffer of their own, so the identifier can be freed
    // right after.
    const int n = i2d_ESI_SIGNATURE_POLICY_ID(identifier->value.signaturePolicyId, &der);
    ESI_SIGNATURE_POLICY_IDENTIFIER_free(identifier);
    if (n < 1) CryptException::Throw(CryptException::EncodingError, L"");
    X509_ATTRIBUTE* attribute = nullptr;
    // The buffer stays owned here, so it is freed whether building the attribute succeeds or
    // throws.
    try {
        attribute = CreateAttribute(kPolicyAttributeOID, V_ASN1_SEQUENCE, der, n);
    } catch (...) {
        OPENSSL_free(der);
        throw;
    }
    OPENSSL_free(der);
    return attribute;
}

}  // namespace QORCrypt2Lib
