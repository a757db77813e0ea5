// The CAdES container for long-term verification: the signer records also
// hold the archive time-stamps (v3) and the long-term level (B, T, LT,
// LTA), and verification runs against a proof-of-existence store: archive
// time-stamps first, earliest first, each moving the proof of existence of
// what it covers back to its own time; then the signature time-stamps at
// their proven times; then the signer's certificate at the proven time of
// the signature value. It reads signatures; signing is SignedCades' work.
#pragma once

#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/AtsHashIndexAttribute.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/Verifier.h"

namespace QORCrypt2Lib {

class X509ChainPolicy;

class SignedCades2 : public SignedCades {
public:
    // The long-term level asked for and detected.
    enum cptCadesType : int { cptCades2None = 0, cptCades2B = 1, cptCades2T = 2, cptCades2LT = 3, cptCades2LTA = 4 };

    class SignerInfo : public SignedCades::SignerInfo {
    public:
        SignerInfo(const SignedCades2* owner, const CMS_SignerInfo* signer, const X509* certificate);
        SignerInfo(const SignerInfo& other);
        SignerInfo& operator=(const SignerInfo& other);
        ~SignerInfo() override;

        int Equals(const SignerInfo& other) const;

        void ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate) override;
        qorstd::QORVector<TimeStampAttribute> ParseArchiveTimeStampsV3(const CMS_SignerInfo* signer) const;

        // Long-term verification of this signer (type 0: its level).
        void Verify(const VerifierCades& verifier, ValidationDataStore* store, cptCadesType type);
        void VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                          ValidationDataStore* store, cptCadesType type);
        void VerifySignerCertificate(const VerifierCades& verifier, ValidationDataStore* store);
        using SignedCms::SignerInfo::VerifyCertificate;
        void VerifyCertificate(const X509Certificate& certificate, VerifierCms::cptVerifyOption option,
                               ValidationDataStore* store, const X509ChainPolicy* policy);

        // The CAdES verification without store and archive time-stamps.
        void Verify(const VerifierCades& verifier, SignedCades::cptCadesType type) {
            SignedCades::SignerInfo::Verify(verifier, type);
        }
        void VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                          SignedCades::cptCadesType type) {
            SignedCades::SignerInfo::VerifyDigest(verifier, hash, type);
        }

        using SignedCms::SignerInfo::FindSignerCertificate;
        X509* FindSignerCertificate(const CMS_SignerInfo* signer,
                                    const qorstd::QORVector<ValidationDataPOEItem>* items) const;

        void VerifySignatureTimeStamps(qorstd::QORVector<TimeStampAttribute>& list, const VerifierCades& verifier,
                                       ValidationDataStore* store, const X509Certificate* certificate);
        using SignedCms::SignerInfo::VerifySignatureTimeStamp;
        virtual void VerifySignatureTimeStamp(TimeStampVerificationData* data, const VerifierCades& verifier,
                                              const ValidationDataStore* store,
                                              const qorstd::QORArray<unsigned char>& message);

        // Archive time-stamps: failures are recorded in the archive
        // verification list, not raised.
        void VerifyArchiveTimeStamps(qorstd::QORVector<TimeStampAttribute>& list, const VerifierCades& verifier,
                                     ValidationDataStore* store, const qorstd::QORArray<unsigned char>* hash,
                                     const X509Certificate* certificate);
        virtual void VerifyArchiveTimeStamp(TimeStampVerificationData* data, const VerifierCades& verifier,
                                            ValidationDataStore* store, const qorstd::QORArray<unsigned char>* hash,
                                            const X509Certificate* certificate);

        // The bytes whose digest an archive time-stamp's imprint must be:
        // content type, content hash (digest of attached content with
        // `algorithm`; `hash` for detached content), the signer info's
        // fields up to its signature, the index value.
        qorstd::QORArray<unsigned char> BuildArchiveImprintInput(const ATSHashIndexAttributeBase& index,
                                                                 const qorstd::QORArray<unsigned char>* hash,
                                                                 CryptHash::cptHashAlgorithm algorithm) const;

        // The one unsigned attribute of `oid` (borrowed); AtsHashIndexNotFound
        // when none, AtsHashIndexMultiple when more.
        X509_ATTRIBUTE* GetATSHashIndex(const qorstd::QORString& oid) const;
        X509_ATTRIBUTE* GetATSHashIndex() const;
        X509_ATTRIBUTE* GetATSHashIndexV2() const;
        X509_ATTRIBUTE* GetATSHashIndexV3() const;
        ATSHashIndexAttribute ParseATSHashIndex(X509_ATTRIBUTE* attribute) const;
        ATSHashIndexV2Attribute ParseATSHashIndexV2(X509_ATTRIBUTE* attribute) const;
        ATSHashIndexV3Attribute ParseATSHashIndexV3(X509_ATTRIBUTE* attribute) const;

        const SignedCades2* GetCades2Owner() const { return m_pCades2Owner; }
        cptCadesType GetCades2Type() const { return m_eCades2Type; }
        const qorstd::QORVector<TimeStampAttribute>& GetArchiveTimeStamps() const { return m_vArchiveTimeStamps; }
        // One entry per archive time-stamp, earliest first, after a
        // long-term verification; null before.
        const qorstd::QORVector<TimeStampVerificationData>* GetArchiveVerificationData() const {
            return m_pvArchiveVerificationData;
        }

    private:
        // The signer certificate for a verification (attached, the
        // verifier's, the store's), attached to the signer info;
        // SignerCertificateNotFound with `notFoundLog` when none is found.
        X509* ResolveLongTermCertificate(const VerifierCades& verifier, const ValidationDataStore* store,
                                         const wchar_t* notFoundLog);
        // The decoded hash index of this (time-stamp) signer: version 1,
        // else 2, else 3; DecodingError when none is present.
        ATSHashIndexAttributeBase* LoadATSHashIndex() const;

        const SignedCades2* m_pCades2Owner;
        cptCadesType m_eCades2Type;
        qorstd::QORVector<TimeStampAttribute> m_vArchiveTimeStamps;
        qorstd::QORVector<TimeStampVerificationData>* m_pvArchiveVerificationData;
        CryptLogger* m_pLog;
    };

    SignedCades2();
    explicit SignedCades2(const qorstd::QORArray<unsigned char>& content);
    ~SignedCades2() override;

    // Long-term verification of every record.
    void Verify(const VerifierCades& verifier, ValidationDataStore* store, cptCadesType type);
    void VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                      ValidationDataStore* store, cptCadesType type);
    void VerifySignerCertificate(const VerifierCades& verifier, ValidationDataStore* store);
    // The CAdES verification of every record, without store.
    void Verify(const VerifierCades& verifier, SignedCades::cptCadesType type) override;
    void VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                      SignedCades::cptCadesType type) override;

    unsigned long GetSignerInfoCount() const override;
    SignerInfo* GetSignerInfo(unsigned long i) override;
    const SignerInfo* GetSignerInfo(unsigned long i) const override;
    void FreeCms(int content) override;
    void ParseCms(CMS_ContentInfo* cms) override;

    using SignedCades::AddSignerCades;
    using SignedCades::UpdateSignerCades;
    virtual CMS_SignerInfo* AddSignerCades(CMS_ContentInfo* cms, const SignerCades& signer, cptCadesType type,
                                           unsigned int flags);
    virtual void UpdateSignerCades(const SignerInfo& record);

    static qorstd::QORVector<SignerInfo>* CreateSignerInfos(const SignedCades2* owner,
                                                            const STACK_OF(CMS_SignerInfo)* signers,
                                                            const STACK_OF(X509)* certs);

private:
    CryptLogger* m_pLog;
    qorstd::QORVector<SignerInfo>* m_pvSigners;
};

}  // namespace QORCrypt2Lib
