// A CMS SignedData: content to sign, or a decoded SignedData with its
// content, certificates, CRLs, OCSP responses, attribute certificates and
// one record per signer. Signing builds the structure with OpenSSL's
// partial signers and completes exactly one signer itself.
#pragma once

#include <openssl/cms.h>

#include <functional>

#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspContainers.h"
#include "qorocsp2/OcspResponse.h"

namespace QORTsp2Lib {
class TspClient;
}

namespace QORCrypt2Lib {

class SignedCms {
public:
    enum cptCmsType { cptCmsBasic = 1, cptCmsTimeStamp = 2 };

    class SignerInfo {
    public:
        SignerInfo(const SignedCms* owner, const CMS_SignerInfo* signer, const X509* certificate);
        SignerInfo(const SignerInfo& other);
        SignerInfo& operator=(const SignerInfo& other);
        virtual ~SignerInfo();

        bool Equals(const SignerInfo& other) const {
            return m_pOwner == other.m_pOwner && m_pSigner == other.m_pSigner;
        }
        bool operator==(const SignerInfo& other) const { return Equals(other); }
        bool operator!=(const SignerInfo& other) const { return !Equals(other); }

        virtual void ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate);
        static qorstd::QORString ParseContentType(const X509_ATTRIBUTE* attribute);
        static long ParseSigningTime(const X509_ATTRIBUTE* attribute);
        static qorstd::QORVector<TimeStampAttribute> ParseSignatureTimeStamps(const CMS_SignerInfo* signer);
        // Adds the CRLs and OCSP responses of a revocation-values (CAdES,
        // unsigned) or revocation-archival (PDF, signed) attribute to `crls`
        // and `responses`; an element that does not decode is left out, so
        // a damaged attribute proves nothing. Other attributes add nothing.
        static void ParseRevocationLists(X509_ATTRIBUTE* attribute, qorstd::QORVector<X509Crl>& crls,
                                         QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses);
        X509_ATTRIBUTE* GetContentTypeAttr() const;
        X509_ATTRIBUTE* GetSigningTimeAttr() const;

        int HasSignedAttributes() const;
        int GetSignedAttrCount(int nid) const;
        int GetSignedAttrCount(const char* oid) const;
        int HasSignedAttribute(const char* oid) const { return GetSignedAttrCount(oid) != 0; }
        int GetUnsignedAttrCount(int nid) const;
        int GetUnsignedAttrCount(const char* oid) const;
        int HasUnsignedAttribute(const char* oid) const { return GetUnsignedAttrCount(oid) != 0; }

        void AddUnsignedAttribute(const X509Attribute& attribute);
        void AddTimeStamp(QORTsp2Lib::TspClient* client);
        void Upgrade(cptCmsType type, const QORTsp2Lib::TspClient* client);

        // Verification: the results stay in the record (m_nVerified bits 1
        // signature and content, 2 certificate, 4 content type, 8 signature
        // time-stamps, and the verification data); the first error leaves.
        void Verify(const VerifierCms& verifier, cptCmsType type);
        void VerifyDigest(const VerifierCms& verifier, const qorstd::QORArray<unsigned char>& digest, cptCmsType type);
        void VerifySignerCertificate(const VerifierCms& verifier);
        virtual void VerifyCertificate(const X509* certificate, VerifierCms::cptVerifyOption option, const long& time,
                                       X509ChainPolicy* policy);
        void VerifySignature(const CMS_SignerInfo* signer) const;
        void VerifyContent(const CMS_SignerInfo* signer) const;
        void VerifySignature(const CMS_SignerInfo* signer, const unsigned char* digest, unsigned int length) const;
        void VerifyContent(const CMS_SignerInfo* signer, const unsigned char* digest, unsigned int length) const;
        void VerifyContentType(const qorstd::QORString& contentType) const;
        X509* FindSignerCertificate(const CMS_SignerInfo* signer,
                                    const qorstd::QORVector<X509Certificate>* certificates) const;
        void VerifySignatureTimeStamps(qorstd::QORVector<TimeStampAttribute>& attributes, const VerifierCades& verifier,
                                       long& time);
        virtual void VerifySignatureTimeStamp(TimeStampVerificationData* data,
                                              const qorstd::QORArray<unsigned char>& signatureValue,
                                              const VerifierCades& verifier);
        virtual void VerifyTimeStamp(const TimeStampAttribute& attribute, const qorstd::QORArray<unsigned char>& data,
                                     const VerifierCades& verifier, long* time);

        const VerificationData* GetVerificationData() const { return m_pVerificationData; }
        const TimeStampVerificationData* GetTimeStampVerificationData() const { return m_pTimeStampVerificationData; }

        static qorstd::QORArray<unsigned char> ComputeSignatureHash(const CMS_SignerInfo* signer,
                                                                    CryptHash::cptHashAlgorithm algorithm);
        qorstd::QORArray<unsigned char> GetSignatureValueSHA1Hash() const;
        qorstd::QORString GetSignatureValueSHA1HashHex() const;
        qorstd::QORString GetHashAlgorithmOID() const;
        qorstd::QORString GetHashAlgorithmName() const;
        qorstd::QORString GetSignatureAlgorithmName() const;

        const X509Certificate& GetCertificate() const { return m_certificate; }
        const qorstd::QORVector<TimeStampAttribute>& GetSignatureTimeStamps() const { return m_vSignatureTimeStamps; }
        const CMS_SignerInfo* GetSigner() const { return m_pSigner; }
        const SignedCms* GetOwner() const { return m_pOwner; }

        long m_nVersion;
        long m_nVerified;
        cptCmsType m_eCmsType;
        qorstd::QORString m_sContentType;
        long m_tSigningTime;
        int m_nHashAlgorithm;
        int m_nSignatureAlgorithm;
        qorstd::QORArray<unsigned char> m_aSignature;

    protected:
        // The signer's certificate for a verification: the one attached to
        // the OpenSSL signer info, else one the verifier supplies (then
        // attached); SignerCertificateNotFound after `notFoundLog` when there is none.
        X509* ResolveSignerCertificate(const VerifierCms& verifier, const wchar_t* notFoundLog);
        // The steps of Verify and VerifyDigest around their signature step.
        void RunVerification(const VerifierCms& verifier, cptCmsType type, const wchar_t* name,
                             const std::function<void()>& signatureStep);
        // Fresh results for a verification at `time` of the given type.
        void StartVerification(const long& time, bool withTimeStamps);
        int CountAttributes(bool signedSet, const char* oid, const wchar_t* operation) const;
        CMS_SignerInfo* Signer(const wchar_t* operation) const;

        const SignedCms* m_pOwner;
        const CMS_SignerInfo* m_pSigner;
        X509Certificate m_certificate;
        VerificationData* m_pVerificationData;
        qorstd::QORVector<TimeStampAttribute> m_vSignatureTimeStamps;
        TimeStampVerificationData* m_pTimeStampVerificationData;
        CryptLogger* m_pLog;
    };

    SignedCms();
    explicit SignedCms(const qorstd::QORArray<unsigned char>& content);
    // Takes the bytes over instead of copying them.
    explicit SignedCms(qorstd::QORArray<unsigned char>&& content);
    SignedCms(const SignedCms&) = delete;
    SignedCms& operator=(const SignedCms&) = delete;
    virtual ~SignedCms();

    virtual void Decode(const unsigned char* data, long size);
    virtual void Decode(const qorstd::QORArray<unsigned char>& der);
    virtual qorstd::QORArray<unsigned char> Encode() const;
    virtual unsigned long GetSignerInfoCount() const;
    virtual SignerInfo* GetSignerInfo(unsigned long i);
    virtual const SignerInfo* GetSignerInfo(unsigned long i) const;
    virtual void FreeCms(int content);
    virtual void ParseCms(CMS_ContentInfo* cms);
    virtual CMS_SignerInfo* AddSignerCms(CMS_ContentInfo* cms, const SignerCms& signer, unsigned int flags);
    virtual void UpdateSignerCms(const SignerInfo& record);

    // Verification of every signer record in order; the first failure ends
    // the loop.
    void Verify(const VerifierCms& verifier, cptCmsType type);
    void VerifyDigest(const VerifierCms& verifier, const qorstd::QORArray<unsigned char>& digest, cptCmsType type);
    void VerifySignerCertificate(const VerifierCms& verifier);

    // Signing.
    void Sign(const SignerCms& signer, cptCmsType type, int detached);
    void CoSign(const SignerCms& signer);
    void SignDigest(const SignerCms& signer, cptCmsType type, const qorstd::QORArray<unsigned char>& digest);
    long EstimateSize(const SignerCms& signer, cptCmsType type, int detached) const;
    void Upgrade(cptCmsType type, const QORTsp2Lib::TspClient* client);
    void SetDetached(int detached);
    STACK_OF(X509)* EnumSignerCertificates(const SignerCms& signer, int skipSigner) const;
    void AddSignerCertificates(CMS_ContentInfo* cms, const SignerCms& signer);

    // The digest a signer uses: the one set, or the one of the signature
    // algorithm of its certificate; null when neither gives one.
    static const EVP_MD* SignerDigest(const SignerCms& signer);

    // Completion of one partial signer (1 success, 0 failure with the reason
    // on OpenSSL's error queue; nothing is thrown).
    static int FinalizeSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, BIO* content, unsigned int flags);
    static int FinalizeDigestSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, const unsigned char* digest,
                                    unsigned int length, unsigned int flags);
    static int SignSigner(CMS_SignerInfo* si, unsigned int flags);
    static int AddSigningTime(CMS_SignerInfo* si, ASN1_TIME* time);

    // Parse helpers.
    static qorstd::QORString ParseContentType(const ASN1_OBJECT* type);
    static qorstd::QORVector<X509Certificate> ParseCertificates(const STACK_OF(X509)* certs);
    static qorstd::QORVector<X509Crl> ParseCRLs(const STACK_OF(X509_CRL)* crls);
    static QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> ParseOcspRespones(CMS_ContentInfo* cms);
    static qorstd::QORVector<qorstd::QORArray<unsigned char>> ParseAttributeCerts(CMS_ContentInfo* cms);
    static qorstd::QORVector<SignerInfo>* CreateSignerInfos(const SignedCms* owner,
                                                            const STACK_OF(CMS_SignerInfo)* signers,
                                                            const STACK_OF(X509)* certs);
    static int CompareSignerCertificate(CMS_SignerInfo* signer, X509* certificate);
    // The certificate a signer info names itself, else the first of `certs`
    // that matches its identifier; null when none does.
    static X509* CertificateOfSigner(CMS_SignerInfo* signer, const STACK_OF(X509)* certs);

    CMS_ContentInfo* GetCms() const { return m_pCms; }
    long GetVersion() const { return m_nVersion; }
    int IsDetached() const { return m_bDetached; }
    const qorstd::QORArray<unsigned char>& GetContent() const { return m_aContent; }
    const qorstd::QORString& GetContentType() const { return m_sContentType; }
    const qorstd::QORVector<X509Certificate>& GetCertificates() const { return m_vCertificates; }
    const qorstd::QORVector<X509Crl>& GetCrls() const { return m_vCrls; }
    const qorstd::QORVector<qorstd::QORArray<unsigned char>>& GetAttributeCertificates() const {
        return m_vAttributeCertificates;
    }
    const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& GetOcspResponses() const { return m_vOcspResponses; }

protected:
    // A signer completion failed: the OpenSSL queue goes to the log after
    // `text`, then SigningError.
    void FailSigning(const char* text) const;
    // One record per signer info in SignedData order, each with the
    // certificate it names; the caller owns the list.
    template <class Record, class Owner>
    static qorstd::QORVector<Record>* MakeRecords(const Owner* owner, const STACK_OF(CMS_SignerInfo)* signers,
                                                  const STACK_OF(X509)* certs, const wchar_t* noOwner,
                                                  const wchar_t* noSigners) {
        if (owner == nullptr) CryptException::Throw(CryptException::InvalidParameter, noOwner);
        if (signers == nullptr) CryptException::Throw(CryptException::InvalidParameter, noSigners);
        qorstd::QORVector<Record>* out = new qorstd::QORVector<Record>();
        try {
            for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
                CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
                if (si == nullptr) CryptException::Throw(CryptException::Internal, L"");
                out->Add(Record(owner, si, CertificateOfSigner(si, certs)));
            }
        } catch (...) {
            delete out;
            throw;
        }
        return out;
    }
    // Record `i` of a signer list; null past its end or without a list.
    template <class Record>
    static Record* RecordAt(qorstd::QORVector<Record>* records, unsigned long i) {
        return records != nullptr && i < records->GetSize() ? &records->GetAt(i) : nullptr;
    }
    // The log line and the refusals of an upgrade: no SignedData, no record.
    void CheckUpgrade(long type, size_t records, const CryptLogger* log) const;
    // Upgrade of every record of the list in order, each through a copy that
    // shares the OpenSSL signer info and writes its new state back.
    template <class Record, class Type>
    void UpgradeEach(qorstd::QORVector<Record>* records, Type type, const QORTsp2Lib::TspClient* client,
                     const CryptLogger* log) {
        CheckUpgrade(static_cast<long>(type), records != nullptr ? records->GetSize() : 0, log);
        for (size_t i = 0; i < records->GetSize(); ++i) {
            Record copy(records->GetAt(i));
            copy.Upgrade(type, client);
        }
    }
    // Refuses (BadHash) to co-sign content other than what the signers before
    // signed: content the caller gave that an attached message contradicts,
    // or content whose digest is not the first signer's message digest (or,
    // for a first signer without signed attributes, that its signature does
    // not cover).
    void CheckCoSignedContent() const;
    // EstimateSize with further signed attributes (not taken over; null:
    // none) that the signer will carry.
    long EstimateSignSize(const SignerCms& signer, cptCmsType type, int detached,
                          STACK_OF(X509_ATTRIBUTE)* signedAttributes) const;

    CMS_ContentInfo* m_pCms;
    long m_nVersion;
    int m_bDetached;
    qorstd::QORArray<unsigned char> m_aContent;
    qorstd::QORString m_sContentType;
    qorstd::QORVector<X509Certificate> m_vCertificates;
    qorstd::QORVector<X509Crl> m_vCrls;
    qorstd::QORVector<qorstd::QORArray<unsigned char>> m_vAttributeCertificates;
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> m_vOcspResponses;
    CryptLogger* m_pLog;
    qorstd::QORVector<SignerInfo>* m_pvSigners;
    // Set by Decode when the content the container was given differs from
    // the content the decoded message carries.
    bool m_bGivenContentDiffers = false;
};

}  // namespace QORCrypt2Lib
