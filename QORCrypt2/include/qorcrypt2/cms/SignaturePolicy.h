// A decoded signature-policy document and the qualifiers a signer's
// policy-identifier attribute may carry.
#pragma once

#include <cstdint>

#include "qor_openssl/qor_attr.h"
#include "qorcrypt2/cms/SignaturePolicyModel.h"
#include "qorcrypt2/cms/X509Attribute.h"
#include "qorcrypt2/x509/X509Name.h"

namespace QORCrypt2Lib {

class SignaturePolicy {
public:
    SignaturePolicy();
    explicit SignaturePolicy(const qorstd::QORArray<unsigned char>& der);
    explicit SignaturePolicy(const ESI_SIGNATURE_POLICY* policy);

    void Decode(const qorstd::QORArray<unsigned char>& der);

    const qorstd::QORArray<unsigned char>& GetDER() const { return m_aDER; }
    int GetHashAlgorithmNID() const { return m_nHashAlgorithm; }
    qorstd::QORString GetHashAlgorithmName() const;
    qorstd::QORString GetHashAlgorithmOID() const;
    const qorstd::QORArray<unsigned char>& GetHashValue() const { return m_aHash; }
    qorstd::QORString GetHashValueHex() const;
    const qorstd::QORString& GetOID() const { return m_sOID; }
    int64_t GetDateOfIssue() const { return m_tDateOfIssue; }
    const X509Name& GetIssuerName() const { return m_IssuerName; }
    const qorstd::QORString& GetURI() const { return m_sURI; }
    const qorstd::QORStringW& GetFieldOfApplication() const { return m_wszFieldOfApplication; }
    const SignatureValidationPolicy& GetSignatureValidationPolicy() const { return m_ValidationPolicy; }
    const qorstd::QORVector<SignaturePolicyExtension>& GetExtensions() const { return m_vExtensions; }

    // A signer names its policy by identifier and by a digest of the
    // document; the rules of a document may be applied only when that digest
    // is the document's own. Accepts the digest (algorithm `hashNid`) over
    // the policy information, over the document's content or over the whole
    // document; raises AlgorithmNotSupported for an unknown algorithm and SignaturePolicyMismatch on a mismatch.
    void VerifyHash(int hashNid, const qorstd::QORArray<unsigned char>& hashValue) const;

private:
    void ParseESISignaturePolicy(const ESI_SIGNATURE_POLICY* policy);
    void ParseESISignPolicyInfo(const ESI_SIGN_POLICY_INFO* info);

    qorstd::QORArray<unsigned char> m_aDER;
    int m_nHashAlgorithm;
    qorstd::QORArray<unsigned char> m_aHash;
    qorstd::QORString m_sOID;
    int64_t m_tDateOfIssue;
    X509Name m_IssuerName;
    qorstd::QORString m_sURI;
    qorstd::QORStringW m_wszFieldOfApplication;
    SignatureValidationPolicy m_ValidationPolicy;
    qorstd::QORVector<SignaturePolicyExtension> m_vExtensions;
};

class SignaturePolicyQualifier {
public:
    enum { typeNone = 0, typeSPuri = 1, typeUserNotice = 2, typeOther = 3 };
    SignaturePolicyQualifier() {}
    explicit SignaturePolicyQualifier(const ESI_SIG_POLICY_QUALIFIER_INFO* info);
    void ParseQualifierInfo(const ESI_SIG_POLICY_QUALIFIER_INFO* info);

    int GetType() const;
    const qorstd::QORString& GetID() const { return m_sID; }
    const qorstd::QORString& GetSPuri() const { return m_sSPuri; }
    const qorstd::QORStringW& GetNoticeOrganization() const { return m_wszOrganization; }
    const qorstd::QORStringW& GetExplicitText() const { return m_wszExplicitText; }

private:
    qorstd::QORString m_sID;
    qorstd::QORString m_sSPuri;
    qorstd::QORStringW m_wszOrganization;
    qorstd::QORStringW m_wszExplicitText;
};

// The signed attribute signature-policy-identifier: made from a policy when
// signing, decoded with its qualifiers when a signature is read.
class SignaturePolicyAttribute : public X509Attribute {
public:
    SignaturePolicyAttribute();
    explicit SignaturePolicyAttribute(const SignaturePolicy& policy);
    explicit SignaturePolicyAttribute(const X509_ATTRIBUTE* attribute);
    SignaturePolicyAttribute(const SignaturePolicyAttribute& other);
    SignaturePolicyAttribute& operator=(const SignaturePolicyAttribute& other);
    ~SignaturePolicyAttribute() override;

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    bool IsSigned() const override { return true; }
    virtual void Decode(const X509_ATTRIBUTE* attribute);

    // A new attribute owned by the caller; `hashValue` must hold at least
    // the digest size of `hashAlgorithm`, of which exactly that many bytes
    // are taken.
    static X509_ATTRIBUTE* CreateSignaturePolicy(const qorstd::QORString& policyOid, int hashAlgorithm,
                                                 const qorstd::QORArray<unsigned char>& hashValue,
                                                 const qorstd::QORString& uri, const qorstd::QORStringW& userNotice);

    const qorstd::QORString& GetPolicyOID() const { return m_sPolicyOID; }
    int GetHashAlgorithmNID() const { return m_nHashAlgorithm; }
    const qorstd::QORArray<unsigned char>& GetHashValue() const { return m_aHashValue; }
    const qorstd::QORVector<SignaturePolicyQualifier>& GetQualifiers() const { return m_vQualifiers; }

private:
    qorstd::QORString m_sPolicyOID;
    int m_nHashAlgorithm;
    qorstd::QORArray<unsigned char> m_aHashValue;
    qorstd::QORVector<SignaturePolicyQualifier> m_vQualifiers;
};

}  // namespace QORCrypt2Lib
