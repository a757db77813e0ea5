// Settings of one signer handed to the CMS and CAdES signing operations.
// Plain public data: the caller fills the fields; the stores, the
// time-stamp client and the policy stay the caller's.
#pragma once

#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORTsp2Lib {
class TspClient;
}

namespace QORCrypt2Lib {

class SignaturePolicy;

class SignerCms {
public:
    enum cptIncludeCertificates {
        cptIncludeNone = 0,
        cptIncludeSigner = 1,
        cptIncludeChain = 2,
        cptIncludeWholeChain = 3
    };
    enum cptAttributes { cptAttributeNone = 0, cptAttributeSigningTime = 1 };
    // How the SignerInfo names the signer's certificate: by issuer and
    // serial number (version 1), or by its subject key identifier
    // (version 3; the certificate must carry the extension).
    enum cptSignerIdentifier { cptSignerIdIssuerSerial = 0, cptSignerIdKeyIdentifier = 1 };

    SignerCms() { Reset(); }
    explicit SignerCms(const X509Certificate& certificate) {
        Reset();
        m_certificate = certificate;
    }
    virtual ~SignerCms() {}
    virtual void Reset() {
        m_certificate.Reset();
        m_vCertificates.RemoveAll();
        m_pTrustStore = nullptr;
        m_pExtraStore = nullptr;
        m_eHashAlgorithm = CryptHash::cptHashNone;
        m_eIncludeCertificates = cptIncludeNone;
        m_eAttributes = cptAttributeNone;
        m_eVerifyOption = X509Certificate::cptVerifyTime;
        m_pTspClient = nullptr;
        m_eSignerIdentifier = cptSignerIdIssuerSerial;
    }

    const qorstd::QORVector<X509Certificate>& GetCertificates() const { return m_vCertificates; }
    X509Store* GetTrustStore() const { return m_pTrustStore; }

    X509Certificate m_certificate;
    qorstd::QORVector<X509Certificate> m_vCertificates;
    X509Store* m_pTrustStore;
    X509Store* m_pExtraStore;
    CryptHash::cptHashAlgorithm m_eHashAlgorithm;
    cptIncludeCertificates m_eIncludeCertificates;
    cptAttributes m_eAttributes;
    X509Certificate::cptVerifyOption m_eVerifyOption;
    QORTsp2Lib::TspClient* m_pTspClient;
    cptSignerIdentifier m_eSignerIdentifier;
};

class SignerCades : public SignerCms {
public:
    SignerCades() : SignerCms(), m_pSignaturePolicy(nullptr) {}
    explicit SignerCades(const X509Certificate& certificate) : SignerCms(certificate), m_pSignaturePolicy(nullptr) {}
    ~SignerCades() override {}
    void Reset() override {
        SignerCms::Reset();
        m_pSignaturePolicy = nullptr;
        m_wszMimeType.clear();
    }

    SignaturePolicy* GetSignaturePolicy() const { return m_pSignaturePolicy; }

    SignaturePolicy* m_pSignaturePolicy;
    qorstd::QORStringW m_wszMimeType;
};

}  // namespace QORCrypt2Lib
