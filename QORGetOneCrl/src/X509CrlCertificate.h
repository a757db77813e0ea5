// Certificate of the CRL library, the element of the core vector of
// certificates.
#pragma once

#include "CrlPolicy.h"
#include "x509/CrlKey.h"
#include "x509pp/Certificate.h"

namespace QORGetOneCrlLib {

enum crlVerifyOption { crlVerifyTimeOnly = 0, crlVerifySelfSignature = 1 };

class X509CrlCertificate : public x509pp::BasicCertificate<X509CrlCertificate, CrlPolicy> {
    typedef x509pp::BasicCertificate<X509CrlCertificate, CrlPolicy> Base;

public:
    X509CrlCertificate() {}
    X509CrlCertificate(const X509CrlCertificate& other) : Base() { CopyCore(other); }
    explicit X509CrlCertificate(const char* pszCertPem) { ImportPEM(pszCertPem); }
    X509CrlCertificate(const unsigned char* pCert, long nSize) { Import(pCert, nSize); }
    explicit X509CrlCertificate(const X509* pCert) {
        if (pCert == nullptr) x509pp::Fail<CrlPolicy>(CrlPolicy::BadParameter, L"pCert=NULL");
        m_pX509 = X509_dup(pCert);
        ParseX509(m_pX509);
    }
    X509CrlCertificate& operator=(const X509CrlCertificate& other) {
        if (this != &other) {
            Reset();
            CopyCore(other);
        }
        return *this;
    }
    virtual ~X509CrlCertificate() {}

    // The validity period against now; with bit 0 of the option also the
    // certificate's signature under its own key.
    void Verify(int option) const {
        if (m_pX509 == nullptr) return;
        CheckTimeValid();
        if ((option & crlVerifySelfSignature) != 0) CheckSignedBy(m_pX509);
    }
};

}  // namespace QORGetOneCrlLib
