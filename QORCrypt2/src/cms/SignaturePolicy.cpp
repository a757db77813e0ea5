#include "SignaturePolicy.h"

#include <openssl/evp.h>
#include <openssl/objects.h>

#include <cstring>

#include "CryptException.h"
#include "CryptUtils.h"
#include "qor_der.h"

namespace QORCrypt2Lib {

namespace {

const char kSPuriOID[] = "1.2.840.113549.1.9.16.5.1";
const char kUserNoticeOID[] = "1.2.840.113549.1.9.16.5.2";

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

SignaturePolicy::SignaturePolicy(const ESI_SIGNATURE_POLICY* policy) : SignaturePolicy() {
    ParseESISignaturePolicy(policy);
    unsigned char* der = nullptr;
    const int n = i2d_ESI_SIGNATURE_POLICY(const_cast<ESI_SIGNATURE_POLICY*>(policy), &der);
    if (n < 1) CryptException::Throw(CryptException::EncodingError, L"i2d_ESI_SIGNATURE_POLICY() failed");
    m_aDER.Append(der, static_cast<size_t>(n));
    OPENSSL_free(der);
}

void SignaturePolicy::Decode(const qorstd::QORArray<unsigned char>& der) {
    if (der.IsEmpty()) CryptException::Throw(CryptException::InvalidParameter, L"SignaturePolicy::Decode() - policy is empty");
    const unsigned char* p = der.GetData();
    ESI_SIGNATURE_POLICY* policy = d2i_ESI_SIGNATURE_POLICY(nullptr, &p, static_cast<long>(der.GetSize()));
    if (policy == nullptr) CryptException::Throw(CryptException::DecodingError, L"pPolicy=NULL");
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
    m_nHashAlgorithm =
        policy->signPolicyHashAlg != nullptr ? OBJ_obj2nid(policy->signPolicyHashAlg->algorithm) : NID_undef;
    if (m_nHashAlgorithm == NID_undef)
        CryptException::Throw(CryptException::AlgorithmNotSupported,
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

qorstd::QORString SignaturePolicy::GetHashAlgorithmName() const {
    const char* name = m_nHashAlgorithm != NID_undef ? OBJ_nid2ln(m_nHashAlgorithm) : nullptr;
    return qorstd::QORString(name);
}

qorstd::QORString SignaturePolicy::GetHashAlgorithmOID() const {
    const ASN1_OBJECT* object = m_nHashAlgorithm != NID_undef ? OBJ_nid2obj(m_nHashAlgorithm) : nullptr;
    return PolicyObjectText(object);
}

qorstd::QORString SignaturePolicy::GetHashValueHex() const {
    if (m_aHash.IsEmpty()) return qorstd::QORString();
    const std::string hex = Utils::Bin2HexStr(m_aHash.GetData(), static_cast<unsigned long>(m_aHash.GetSize()), 0, "");
    return qorstd::QORString(hex.c_str());
}

void SignaturePolicy::VerifyHash(int hashNid, const qorstd::QORArray<unsigned char>& hashValue) const {
    const EVP_MD* md = hashNid != NID_undef ? EVP_get_digestbynid(hashNid) : nullptr;
    if (md == nullptr) CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
    if (m_aDER.IsEmpty() || hashValue.IsEmpty()) CryptException::Throw(176, L"Signature policy hash mismatch");
    const unsigned char* der = m_aDER.GetData();
    const size_t size = m_aDER.GetSize();
    if (DigestEquals(md, der, size, hashValue)) return;
    QorDer outer;
    if (QORint_Der_Read(der, size, &outer)) {
        if (DigestEquals(md, outer.content, outer.len, hashValue)) return;
        // signPolicyInfo follows the hash algorithm identifier.
        QorDer algorithm;
        QorDer info;
        if (QORint_Der_Read(outer.content, outer.len, &algorithm) &&
            QORint_Der_Read(outer.content + algorithm.total, outer.len - algorithm.total, &info) &&
            DigestEquals(md, info.start, info.total, hashValue))
            return;
    }
    CryptException::Throw(176, L"Signature policy hash mismatch");
}

SignaturePolicyQualifier::SignaturePolicyQualifier(const ESI_SIG_POLICY_QUALIFIER_INFO* info) {
    ParseQualifierInfo(info);
}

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
    m_sID = PolicyObjectText(info->sigPolicyQualifierId);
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

}  // namespace QORCrypt2Lib
