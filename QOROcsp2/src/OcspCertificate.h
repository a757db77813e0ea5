// Certificate of the OCSP library: responder certificates and trust lists.
#pragma once

#include <openssl/x509.h>

#include <ctime>

#include "OcspContainers.h"

namespace QOROcsp2Lib {

// Verify tests bit 1 of the value, so the period is checked with either option and the signature
// only with the second.
enum ocspVerifyOption { ocspVerifyTimeOnly = 0, ocspVerifySelfSignature = 1 };

class OcspCertificate {
public:
    OcspCertificate();
    OcspCertificate(const OcspCertificate& other);
    explicit OcspCertificate(const char* pszCertPem);
    OcspCertificate(const unsigned char* pCert, long nSize);
    explicit OcspCertificate(const X509* pCert);
    OcspCertificate& operator=(const OcspCertificate& other);
    virtual ~OcspCertificate();

    // Frees the owned objects and returns every field to its value after default construction.
    void Reset();
    void Import(const unsigned char* pCert, long nSize);
    void ImportPEM(const char* pszCertPem);
    void ImportX509(const X509* pCert);
    // Fills the fields from a certificate the caller keeps; m_pX509 is not touched.
    void ParseX509(X509* pCert);

    OcspArray<unsigned char> Export() const;
    StlString ExportPEM() const;
    StlStringW GetSubjectStringX500() const;
    StlStringW GetIssuerStringX500() const;
    StlString GetSerialNumberStringHex() const;
    StlString GetSerialNumberStringDec() const;
    StlString GetSignatureAlgorithmName() const;
    StlString GetHashAlgorithmName() const;
    StlString GetSubjectKeyIdStringHex() const;
    StlString GetAuthorityKeyIdStringHex() const;

    bool IsCA() const;
    bool IsSelfSigned() const;
    bool Equals(const OcspCertificate& other) const;
    bool operator==(const OcspCertificate& other) const { return Equals(other); }
    bool operator!=(const OcspCertificate& other) const { return !Equals(other); }

    // Validity period against now; with ocspVerifySelfSignature also the
    // certificate's signature under its own key.
    void Verify(ocspVerifyOption option) const;

    // Owned; null means an empty object, which the exports answer with empty results.
    X509* m_pX509;
    // Counted from zero as encoded, so 2 stands for v3.
    long long m_nVersion;
    time_t m_dtNotBefore;
    time_t m_dtNotAfter;
    // Owned separately from m_pX509 and freed by Reset.
    BIGNUM* m_pSerialNumber;
    int m_nSignatureAlgorithm;
    // Complete DER encodings of the two names.
    OcspArray<unsigned char> m_aSubjectDer;
    OcspArray<unsigned char> m_aIssuerDer;
    // Key identifiers without the OCTET STRING tag and length; empty when the extension gave none.
    OcspArray<unsigned char> m_aSubjectKeyId;
    OcspArray<unsigned char> m_aAuthorityKeyId;
    // Dotted OIDs in certificate order; empty when the extension is absent.
    OcspVector<StlString> m_vExtendedKeyUsages;

private:
    // Needs an emptied target, because it overwrites the owned pointers.
    void CopyFrom(const OcspCertificate& other);
};

}  // namespace QOROcsp2Lib
