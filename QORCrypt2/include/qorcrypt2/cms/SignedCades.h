// The CAdES form of the CMS SignedData: every new signer carries the ESS
// signing-certificate attribute, optionally a signature-policy identifier
// and a MIME type, and at the time-stamped level a signature time-stamp.
// Reading a SignedData tells each signer's level and the levels it meets.
#pragma once

#include <functional>
#include <memory>

#include "qorcrypt2/cms/MimeTypeAttribute.h"
#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/SigningCertificateAttribute.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"

namespace QORCrypt2Lib {

class VerifierCades;
class X509MemoryStore;

class SignedCades : public SignedCms, public SignaturePolicyContainer {
public:
    // The level asked for when signing, or the one found in a signature (0:
    // none of them). Values above cptCadesT sign like cptCadesT, but an
    // upgrade then leaves a signer that has a signature time-stamp alone.
    enum cptCadesType : int { cptCadesNone = 0, cptCadesBes = 1, cptCadesEpes = 2, cptCadesT = 3 };

    // The levels a signer meets; they come in pairs (the CAdES level and its
    // baseline twin) and are never taken back.
    enum cptCadesLevel : int {
        cptCadesLevelBes = 0,
        cptCadesLevelT = 1,
        cptCadesLevelLT = 2,
        cptCadesLevelBaselineB = 4,
        cptCadesLevelBaselineT = 5,
        cptCadesLevelBaselineLT = 6
    };

    class SignerInfo : public SignedCms::SignerInfo, public SignaturePolicySigner {
    public:
        SignerInfo(const SignedCades* owner, const CMS_SignerInfo* signer, const X509* certificate);
        SignerInfo(const SignerInfo& other);
        SignerInfo& operator=(const SignerInfo& other);
        ~SignerInfo() override;

        // 1 when both records were built by one container from one OpenSSL
        // signer info.
        int Equals(const SignerInfo& other) const;

        void ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate) override;

        // The one signed attribute of each kind, borrowed from the signer
        // info; missing or repeated ones raise.
        X509_ATTRIBUTE* GetSigningCertAttr() const;
        X509_ATTRIBUTE* GetSignaturePolicyAttr() const;
        X509_ATTRIBUTE* GetMimeTypeAttr() const;
        SigningCertificateAttribute ParseSigningCertificate(X509_ATTRIBUTE* attribute) const;
        SignaturePolicyAttribute ParseSignaturePolicy(X509_ATTRIBUTE* attribute) const;
        MimeTypeAttribute ParseMimeType(X509_ATTRIBUTE* attribute) const;

        void Upgrade(cptCadesType type, const QORTsp2Lib::TspClient* client);
        void AddTimeStamp(QORTsp2Lib::TspClient* client);

        // Verification of this signer at `type` (0: the level found).
        void Verify(const VerifierCades& verifier, cptCadesType type);
        void VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                          cptCadesType type);
        void VerifySigningCert(const SigningCertificateAttribute& attribute, const X509* certificate);
        const SignaturePolicy* LoadSignaturePolicy(const VerifierCades& verifier, X509MemoryStore* store) const;

        // What the signature-policy verifier reads of a signer.
        using SignedCms::SignerInfo::HasSignedAttribute;
        using SignedCms::SignerInfo::HasUnsignedAttribute;
        bool HasSignedAttribute(const qorstd::QORString& oid) const override;
        bool HasUnsignedAttribute(const qorstd::QORString& oid) const override;
        qorstd::QORString GetHashAlgorithmOID() const override { return SignedCms::SignerInfo::GetHashAlgorithmOID(); }
        size_t GetSigningCertificateIdCount() const override;
        qorstd::QORVector<qorstd::QORString> GetTimeStampCertificateHashNames() const override;

        const SignedCades* GetCadesOwner() const { return m_pCadesOwner; }
        cptCadesType GetCadesType() const { return m_eCadesType; }
        const qorstd::QORVector<cptCadesLevel>& GetCadesLevels() const { return m_vCadesLevels; }
        bool HasCadesLevel(cptCadesLevel level) const;
        int HasSignaturePolicy() const { return m_bSignaturePolicy; }
        const SigningCertificateAttribute& GetSigningCertificateAttribute() const { return m_SigningCertificate; }
        const SignaturePolicyAttribute& GetSignaturePolicyAttribute() const { return m_SignaturePolicy; }
        const MimeTypeAttribute& GetMimeTypeAttribute() const { return m_MimeType; }
        // The policy the last verification applied (not owned), else null.
        const SignaturePolicy* GetLoadedSignaturePolicy() const { return m_pLoadedPolicy; }

    protected:
        // A verification's chain policy: a copy of the verifier's, into which
        // a loaded signature policy's conditions go, with the store they
        // bring. The caller's objects are not changed and refer to nothing
        // that ends with the verification.
        class PolicyScope {
        public:
            explicit PolicyScope(const VerifierCades& verifier);
            PolicyScope(const PolicyScope&) = delete;
            PolicyScope& operator=(const PolicyScope&) = delete;
            X509ChainPolicy& GetChainPolicy() { return m_policy; }
            X509MemoryStore* GetStore() { return m_pStore.get(); }
            // Hands the CRLs and OCSP responses `message` and `signer`'s
            // revocation attributes carry to the chain policy as evidence.
            void Carry(const SignedCms& message, const CMS_SignerInfo* signer);
            // Makes the chain kept in `data` refer to the caller's trust store
            // in place of this scope's store.
            void Release(VerificationData* data) const;

        private:
            std::unique_ptr<X509MemoryStore> m_pStore;
            std::unique_ptr<X509MemoryStore> m_pCarried;
            X509ChainPolicy m_policy;
            X509Store* m_pCallerTrustStore;
        };
        // The steps that end a CAdES verification: under verify option 1 or
        // 2 `verifyCertificate(option, chain policy)` (bit 2), then the rules
        // of a loaded policy, its time validity judged at `policyTime()`.
        void FinishVerification(
            const VerifierCades& verifier, PolicyScope& scope, const SignaturePolicy* policy, bool timeStampToken,
            const std::function<void(VerifierCms::cptVerifyOption, X509ChainPolicy*)>& verifyCertificate,
            const std::function<long()>& policyTime);
        // The levels a signature time-stamp brings, with LT when the
        // SignedData carries revocation data.
        void AddTimeStampLevels();
        void AddLevelPair(cptCadesLevel level, cptCadesLevel baseline);
        CMS_SignerInfo* CadesSigner(const wchar_t* operation) const;

        const SignedCades* m_pCadesOwner;
        const SignaturePolicy* m_pLoadedPolicy;
        cptCadesType m_eCadesType;
        qorstd::QORVector<cptCadesLevel> m_vCadesLevels;
        int m_bSignaturePolicy;
        SigningCertificateAttribute m_SigningCertificate;
        SignaturePolicyAttribute m_SignaturePolicy;
        MimeTypeAttribute m_MimeType;
        CryptLogger* m_pLog;
    };

    SignedCades();
    explicit SignedCades(const qorstd::QORArray<unsigned char>& content);
    // Takes the bytes over instead of copying them.
    explicit SignedCades(qorstd::QORArray<unsigned char>&& content);
    SignedCades(const SignedCades&) = delete;
    SignedCades& operator=(const SignedCades&) = delete;
    ~SignedCades() override;

    unsigned long GetSignerInfoCount() const override;
    SignerInfo* GetSignerInfo(unsigned long i) override;
    const SignerInfo* GetSignerInfo(unsigned long i) const override;
    void FreeCms(int content) override;
    void ParseCms(CMS_ContentInfo* cms) override;

    virtual void Verify(const VerifierCades& verifier, cptCadesType type);
    virtual void VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                              cptCadesType type);
    virtual CMS_SignerInfo* AddSignerCades(CMS_ContentInfo* cms, const SignerCades& signer, cptCadesType type,
                                           unsigned int flags);
    virtual void UpdateSignerCades(const SignerInfo& record);

    void Sign(const SignerCades& signer, cptCadesType type, int detached);
    void SignDigest(const SignerCades& signer, cptCadesType type, const qorstd::QORArray<unsigned char>& digest);
    void CoSign(const SignerCades& signer, cptCadesType type);
    // Expected DER size in bytes, room for a signature time-stamp included
    // at the time-stamped levels; 0 when it cannot be estimated.
    long EstimateSize(const SignerCades& signer, cptCadesType type, int detached) const;
    void Upgrade(cptCadesType type, const QORTsp2Lib::TspClient* client);

    static qorstd::QORVector<SignerInfo>* CreateSignerInfos(const SignedCades* owner,
                                                            const STACK_OF(CMS_SignerInfo)* signers,
                                                            const STACK_OF(X509)* certs);

    // What the signature-policy verifier reads of the container.
    bool IsDetached() const override { return m_bDetached != 0; }
    size_t GetCertificateCount() const override { return m_vCertificates.GetSize(); }

    // The CMS signing core adds its signer through this; while a CAdES
    // signing call runs, that signer is a CAdES one of the level asked for.
    CMS_SignerInfo* AddSignerCms(CMS_ContentInfo* cms, const SignerCms& signer, unsigned int flags) override;

protected:
    CryptLogger* m_pLog;
    qorstd::QORVector<SignerInfo>* m_pvSigners;
    // Set while Sign, SignDigest or CoSign runs the CMS signing core.
    int m_bCadesSigning;
    cptCadesType m_eSigningType;
};

}  // namespace QORCrypt2Lib
