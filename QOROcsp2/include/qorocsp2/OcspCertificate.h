// Certificate of the OCSP library: responder certificates and trust lists.
#pragma once

#include "qorocsp2/OcspKey.h"
#include "qorocsp2/OcspPolicy.h"
#include "x509pp/Certificate.h"

namespace QOROcsp2Lib {

enum ocspVerifyOption { ocspVerifyTimeOnly = 0, ocspVerifySelfSignature = 1 };

class OcspCertificate : public x509pp::BasicCertificate<OcspCertificate, OcspPolicy> {
    typedef x509pp::BasicCertificate<OcspCertificate, OcspPolicy> Base;

public:
    OcspCertificate() {}
    OcspCertificate(const OcspCertificate& other) : Base() { CopyCore(other); }
    explicit OcspCertificate(const char* pszCertPem) { ImportPEM(pszCertPem); }
    OcspCertificate(const unsigned char* pCert, long nSize) { Import(pCert, nSize); }
    explicit OcspCertificate(const X509* pCert) {
        if (pCert == nullptr) x509pp::Fail<OcspPolicy>(OcspPolicy::BadParameter, L"pCert=NULL");
        m_pX509 = X509_dup(pCert);
        ParseX509(m_pX509);
    }
    OcspCertificate& operator=(const OcspCertificate& other) {
        if (this != &other) {
            Reset();
            CopyCore(other);
        }
        return *this;
    }
    virtual ~OcspCertificate() {}

    // The validity period against now; with bit 0 of the option also the
    // certificate's signature under its own key (a self-signature check).
    void Verify(int option) const {
        if (m_pX509 == nullptr) return;
        CheckTimeValid();
        if ((option & ocspVerifySelfSignature) != 0) CheckSignedBy(m_pX509);
    }
};

}  // namespace QOROcsp2Lib
