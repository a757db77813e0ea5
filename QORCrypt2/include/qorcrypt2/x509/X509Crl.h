// A certificate revocation list with the fields the chain reads often, and
// one revoked entry found for a certificate.
#pragma once

#include <ctime>

#include <openssl/bn.h>
#include <openssl/x509.h>

#include "qorcrypt2/x509/X509Name.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// A forward declaration is enough, as the class appears in this header only by reference.
class X509Certificate;

// Holds plain values, not the X509_REVOKED it was read from, so an item stays usable after the CRL
// it came from is gone.
class X509CrlItem {
public:
    // Reason -1 lies outside the CRL reason codes, where 0 already means "unspecified", so an
    // unfilled item can't be mistaken for an entry with that reason.
    X509CrlItem() : m_tRevocationTime(0), m_nReason(-1) {}
    explicit X509CrlItem(const X509_REVOKED* revoked);
    void ParseX509Revoked(const X509_REVOKED* revoked);
    time_t GetRevocationTime() const { return m_tRevocationTime; }
    int GetReason() const { return m_nReason; }

private:
    time_t m_tRevocationTime;
    int m_nReason;
};

class X509Crl {
public:
    X509Crl();
    X509Crl(const unsigned char* der, long size);
    explicit X509Crl(const X509_CRL* crl);
    X509Crl(const X509Crl& other);
    X509Crl& operator=(const X509Crl& other);
    virtual ~X509Crl();

    void Import(const unsigned char* der, long size);
    void ParseX509Crl(X509_CRL* crl);
    qorstd::QORArray<unsigned char> Export() const;
    void Reset();

    bool IsPresent(const X509Certificate& cert) const;
    bool GetCrlItem(const X509Certificate& cert, X509CrlItem& item) const;
    qorstd::QORString GetCRLNumberHex() const;
    qorstd::QORString GetCRLNumberDec() const;
    qorstd::QORString GetSignatureAlgorithmName() const;
    qorstd::QORString GetHashAlgorithmName() const;
    qorstd::QORStringW GetIssuerStringX500() const;
    qorstd::QORString GetAuthorityKeyIdStringHex() const;
    qorstd::QORArray<unsigned char> GetSHA1Hash() const;
    qorstd::QORString GetSHA1HashHex() const;
    bool Equals(const X509Crl& other) const;

    // Hands out the held pointer without taking a reference. A caller that needs the CRL for
    // longer than this object takes its own with X509_CRL_up_ref.
    X509_CRL* GetX509Crl() const { return m_pCrl; }
    long long GetVersion() const { return m_nVersion; }
    time_t GetThisUpdate() const { return m_tThisUpdate; }
    time_t GetNextUpdate() const { return m_tNextUpdate; }
    // An OpenSSL NID covers digest and key type together, such as 668 for sha256WithRSAEncryption.
    int GetSignatureAlgorithmNID() const { return m_nSignatureAlgorithm; }
    // This and the next two getters return references into the object, so they must not outlive
    // it; the SHA-1 getters return values.
    const X509Name& GetIssuerName() const { return m_Issuer; }
    const qorstd::QORArray<unsigned char>& GetIssuerRaw() const { return m_aIssuerRaw; }
    const qorstd::QORArray<unsigned char>& GetAuthorityKeyId() const { return m_aAuthorityKeyId; }
    const BIGNUM* GetCRLNumber() const { return m_pCrlNumber; }

private:
    X509_REVOKED* FindEntry(const X509Certificate& cert) const;

    X509_CRL* m_pCrl;
    long long m_nVersion;
    time_t m_tThisUpdate;
    time_t m_tNextUpdate;
    int m_nSignatureAlgorithm;
    X509Name m_Issuer;
    qorstd::QORArray<unsigned char> m_aIssuerRaw;
    qorstd::QORArray<unsigned char> m_aAuthorityKeyId;
    // A BIGNUM because a CRL number may take up to 20 octets, while a long long holds 8.
    BIGNUM* m_pCrlNumber;
};

bool operator==(const X509Crl& a, const X509Crl& b);

}  // namespace QORCrypt2Lib
