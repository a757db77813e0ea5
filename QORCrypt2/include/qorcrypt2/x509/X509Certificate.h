// The certificate passed between the library's parts: an OpenSSL
// certificate, an optional private key and the fields parsed once on load.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/x509/X509Name.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class X509Chain;
class X509ChainPolicy;
class X509Store;
class ValidationDataStore;

class X509Certificate {
public:
    enum cptCompareOption { cptSubject = 0, cptIssuer = 1, cptIssuerAndSerial = 2, cptCategory = 3, cptTwinId = 4 };
    enum cptVerifyOption { cptVerifyTime = 0, cptVerifySignature = 1, cptVerifyChain = 2 };

    X509Certificate();
    X509Certificate(const unsigned char* der, long length);
    explicit X509Certificate(const char* pem);
    explicit X509Certificate(const X509* cert);
    X509Certificate(const X509Certificate& other);
    X509Certificate& operator=(const X509Certificate& other);
    virtual ~X509Certificate();

    // Tag of the sharing forms: the OpenSSL certificate is held by one more
    // reference instead of a duplicate, which costs a full re-decode. Only
    // for certificates that nobody changes while they are shared (those of
    // the stores and of a chain build).
    struct Shared {};
    X509Certificate(X509* cert, Shared);
    X509Certificate(const X509Certificate& other, Shared);
    void Assign(const X509Certificate& other, Shared);
    // Takes the other's OpenSSL certificate and fields over without a
    // re-decode; the other is left empty.
    X509Certificate(X509Certificate&& other);

    virtual void Reset();
    virtual void Import(const unsigned char* der, long length);
    void ImportPEM(const char* pem);
    void ImportPKCS12(const unsigned char* data, long length, const char* password);
    void ImportPKCS12(const unsigned char* data, long length, const wchar_t* password);
    void Copy(const X509Certificate& other);

    qorstd::QORArray<unsigned char> Export() const;
    qorstd::QORString ExportPEM() const;
    qorstd::QORArray<unsigned char> ExportPrivateKey() const;

    void SetPrivateKey(CryptKey* key);
    bool HasPrivateKey() const;

    qorstd::QORStringW GetSubjectStringX500(int flags) const;
    qorstd::QORStringW GetIssuerStringX500(int flags) const;
    qorstd::QORString GetSerialNumberStringHex() const;
    qorstd::QORString GetSerialNumberStringDec() const;
    qorstd::QORString GetSignatureAlgorithmName() const;
    qorstd::QORString GetSignatureAlgorithmOID() const;
    qorstd::QORString GetHashAlgorithmName() const;
    qorstd::QORString GetKeyAlgorithmName() const;
    double GetTimeToExpiration() const;
    qorstd::QORArray<unsigned char> GetSHA1Hash() const;
    qorstd::QORString GetSHA1HashHex() const;
    qorstd::QORString GetSubjectKeyIdStringHex() const;
    qorstd::QORString GetAuthorityKeyIdStringHex() const;
    qorstd::QORString GetQorTwinId() const;

    bool Equals(const X509Certificate& other) const;
    bool Compare(cptCompareOption option, const X509Certificate& other) const;
    bool IsSelfSigned() const;
    bool IsCA() const;
    bool IsQorTwins() const;
    bool HasQualifiedQcStatement() const;
    bool IsQor() const;
    bool IsQorStandard() const;
    bool IsPseudonymous() const;

    // Validity: -1 not yet valid, 1 expired, 0 valid at `time`; a validity
    // date that cannot be read gives 1, as an expired certificate would.
    static int CheckTimeValidity(X509* cert, const long& time);
    void CheckTimeValidityThrow(X509* cert, const long& time) const;
    void VerifySignature(EVP_PKEY* issuerKey, int release) const;
    // The validity period (option 0), with option 1 also the issuer's
    // signature, with option 2 also a chain built and judged under `policy`;
    // the chain goes to `chain` when given. The first failure wins.
    void Verify(cptVerifyOption option, const long& time, X509Certificate* issuer, X509ChainPolicy* policy = nullptr,
                X509Chain** chain = nullptr) const;
    // The same against proof-of-existence data; time 0 is the epoch here.
    void Verify(cptVerifyOption option, const long& time, const X509ChainPolicy* policy, ValidationDataStore* store,
                const X509Certificate* issuer, X509Chain** chain) const;
    bool IsIssuerCert(const X509Certificate& candidate, const long& time) const;
    bool IsQualified(const long& time, X509Store* trustStore, X509Store* extraStore) const;
    enum DNSource { DNIssuer = 0, DNSubject = 1 };
    bool VerifyDN(const std::vector<std::pair<std::string, std::string>>& expected, DNSource source) const;

    static int GetExtensionIDByNID(X509* cert, int nid, int lastPosition);
    static bool ParseKeyUsage(X509_EXTENSION* ext, unsigned long& usage);
    static bool ParseKeyUsage(X509* cert, unsigned long& usage);
    static bool ParseExtendedKeyUsage(X509_EXTENSION* ext, qorstd::QORVector<qorstd::QORString>& list);
    static bool ParseExtendedKeyUsage(X509* cert, qorstd::QORVector<qorstd::QORString>& list);
    static bool ParseQCStatements(X509_EXTENSION* ext, qorstd::QORVector<QcStatement>& list);
    static bool ParseQCStatements(X509* cert, qorstd::QORVector<QcStatement>& list);
    static bool ParseCertificatePolicies(X509_EXTENSION* ext, qorstd::QORVector<qorstd::QORString>& list);
    static bool ParseCertificatePolicies(X509* cert, qorstd::QORVector<qorstd::QORString>& list);

    X509* GetX509() const { return m_pX509; }
    CryptKey* GetPrivateKey() const { return m_pPrivateKey; }
    long GetVersion() const { return m_nVersion; }
    time_t GetNotBefore() const { return m_tNotBefore; }
    time_t GetNotAfter() const { return m_tNotAfter; }
    const BIGNUM* GetSerialNumber() const { return m_pSerial; }
    int GetSignatureAlgorithmNID() const { return m_nSignatureAlgorithm; }
    const X509Name& GetSubjectName() const { return m_Subject; }
    const X509Name& GetIssuerName() const { return m_Issuer; }
    const qorstd::QORArray<unsigned char>& GetSubjectRaw() const { return m_aSubjectRaw; }
    const qorstd::QORArray<unsigned char>& GetIssuerRaw() const { return m_aIssuerRaw; }
    const qorstd::QORArray<unsigned char>& GetSubjectKeyId() const { return m_aSubjectKeyId; }
    const qorstd::QORArray<unsigned char>& GetAuthorityKeyId() const { return m_aAuthorityKeyId; }
    unsigned long GetKeyUsage() const { return m_nKeyUsage; }
    const qorstd::QORVector<qorstd::QORString>& GetExtendedKeyUsage() const { return m_vExtendedKeyUsage; }
    const qorstd::QORVector<QcStatement>& GetQCStatements() const { return m_vQcStatements; }
    const qorstd::QORVector<qorstd::QORString>& GetCertificatePolicies() const { return m_vCertificatePolicies; }
    const qorstd::QORString& GetOcspUrl() const { return m_sOcspUrl; }
    int GetKeyLength() const { return m_nKeyLength; }

private:
    template <class F>
    void ConstructOrUndo(F&& build);
    void CopyFields(const X509Certificate& other, bool share);
    void ParseX509();
    void ParseExtensions();
    qorstd::QORStringW PrintName(X509_NAME* name, const qorstd::QORArray<unsigned char>& raw, int flags,
                                 const wchar_t* failLog) const;

    X509* m_pX509;
    CryptLogger* m_pLog;
    CryptKey* m_pPrivateKey;
    long m_nVersion;
    time_t m_tNotBefore;
    time_t m_tNotAfter;
    BIGNUM* m_pSerial;
    int m_nSignatureAlgorithm;
    X509Name m_Subject;
    X509Name m_Issuer;
    qorstd::QORArray<unsigned char> m_aSubjectRaw;
    qorstd::QORArray<unsigned char> m_aIssuerRaw;
    qorstd::QORArray<unsigned char> m_aSubjectKeyId;
    qorstd::QORArray<unsigned char> m_aAuthorityKeyId;
    qorstd::QORArray<unsigned char> m_aTwinId;
    unsigned long m_nKeyUsage;
    qorstd::QORVector<qorstd::QORString> m_vExtendedKeyUsage;
    qorstd::QORVector<QcStatement> m_vQcStatements;
    qorstd::QORVector<qorstd::QORString> m_vCertificatePolicies;
    qorstd::QORString m_sOcspUrl;
    int m_nKeyLength;
};

// A time field of a certificate or CRL as UTC seconds; false when it cannot
// be read.
bool Asn1TimeToTimeT(const ASN1_TIME* time, time_t& out);

}  // namespace QORCrypt2Lib
