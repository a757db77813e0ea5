// One X.509 certificate of the time-stamp library: the shared certificate
// plus the parsed names, key usage, certificate policies and OCSP address.
#pragma once

#include "qortsp2/TspKey.h"
#include "qortsp2/TspName.h"
#include "qortsp2/TspPolicy.h"
#include "x509pp/Certificate.h"

namespace QORTsp2Lib {

class TspCertificate : public x509pp::BasicCertificate<TspCertificate, TspPolicy> {
    typedef x509pp::BasicCertificate<TspCertificate, TspPolicy> Base;

public:
    enum tspCompareOption { tspCompareSubject = 0, tspCompareIssuer = 1, tspCompareIssuerAndSerial = 2 };
    enum tspVerifyOption { tspVerifyTime = 0, tspVerifyTimeAndSignature = 1 };

    TspCertificate();
    TspCertificate(const TspCertificate& other);
    explicit TspCertificate(const char* pem);
    TspCertificate(const unsigned char* der, long size);
    explicit TspCertificate(const X509* cert);
    TspCertificate& operator=(const TspCertificate& other);
    virtual ~TspCertificate();

    // Duplicates other's content into this (empty) object.
    virtual void Copy(const TspCertificate& other);

    // Hooks of the shared certificate.
    void ParseSubjectName(X509_NAME* name) { m_Subject = TspName(name); }
    void ParseIssuerName(X509_NAME* name) { m_Issuer = TspName(name); }
    void ParseExtensions(X509* cert);
    void ResetExtras();

    // Each does nothing for a null extension.
    void ParseSubjectKeyId(X509_EXTENSION* ext, TspArray<unsigned char>& out);
    void ParseAuthorityKeyId(X509_EXTENSION* ext, TspArray<unsigned char>& out);
    void ParseKeyUsage(X509_EXTENSION* ext, unsigned long& out);
    void ParseExtendedKeyUsage(X509_EXTENSION* ext, TspVector<StlString>& out);
    void ParseCertificatePolicies(X509_EXTENSION* ext, TspVector<StlString>& out);
    void ParseAuthorityInformationAccess(X509_EXTENSION* ext, StlString& out);

    // The validity period; with option 1 also the signature by pIssuer's key.
    void Verify(tspVerifyOption option, TspCertificate* pIssuer);

    TspName m_Subject;
    TspName m_Issuer;
    uint64_t m_nKeyUsage;
    TspVector<StlString> m_vCertificatePolicies;
    StlString m_szOcspUrl;
};

}  // namespace QORTsp2Lib
