// Certificate stores: the abstract base through which the library finds
// certificates, CRLs and OCSP responses, and the store held in memory.
#pragma once

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <unordered_map>
#include <vector>

#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspResponse.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class X509Store {
public:
    X509Store() : m_pX509Store(nullptr) {}
    virtual ~X509Store();

    virtual int FindCertificate(X509Certificate& certificate, int withKey) = 0;
    // The stored certificate whose DER is byte for byte the first
    // certificate block of pem, with its private key when withKey: 1, with
    // nothing parsed. 0 when there is none, or when the store cannot tell
    // so (this base): the caller then parses the PEM for FindCertificate.
    virtual int FindCertificatePem(const char* pem, X509Certificate& certificate, int withKey);
    virtual int FindCertificate(const X509Name& subject, X509Certificate& certificate) const;
    virtual int FindIssuer(const X509Certificate& certificate, X509Certificate& issuer) const;
    virtual qorstd::QORVector<X509Certificate> GetCertificates() const = 0;
    virtual qorstd::QORVector<X509Crl> GetCrls() const;
    virtual QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> GetOcspResponses() const;
    virtual X509_STORE* GetX509Store();
    virtual void FreeStore();

protected:
    X509Store(const X509Store&) = delete;
    X509Store& operator=(const X509Store&) = delete;
    // The lookups over a list, shared by the base and the memory store.
    static int FindBySubject(const qorstd::QORVector<X509Certificate>& list, const X509Name& subject,
                             X509Certificate& certificate);
    static int FindIssuerIn(const qorstd::QORVector<X509Certificate>& list, const X509Certificate& certificate,
                            X509Certificate& issuer);
    void ReleaseX509Store();

    X509_STORE* m_pX509Store;
};

class X509MemoryStore : public X509Store {
public:
    X509MemoryStore();
    explicit X509MemoryStore(const char* pData);
    X509MemoryStore(const unsigned char* pData, long nSize, const char* password);
    X509MemoryStore(const unsigned char* pData, long nSize, const wchar_t* password);
    ~X509MemoryStore() override;

    void FreeStore() override;
    int FindCertificate(X509Certificate& certificate, int withKey) override;
    int FindCertificatePem(const char* pem, X509Certificate& certificate, int withKey) override;
    int FindCertificate(const X509Name& subject, X509Certificate& certificate) const override;
    int FindIssuer(const X509Certificate& certificate, X509Certificate& issuer) const override;
    qorstd::QORVector<X509Certificate> GetCertificates() const override;
    qorstd::QORVector<X509Crl> GetCrls() const override;
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> GetOcspResponses() const override;

    void AddCertificate(const X509Certificate& certificate);
    void AddCertificate(const X509* pCert, EVP_PKEY* key);
    void AddCertificates(const STACK_OF(X509)* pCerts);
    void AddCertificateRange(const qorstd::QORVector<X509Certificate>& certificates);
    void RemoveCertificate(const X509Certificate& certificate);
    void RemoveCertificateRange(const qorstd::QORVector<X509Certificate>& certificates);
    void AddCrl(const X509Crl& crl);
    void AddCrlRange(const qorstd::QORVector<X509Crl>& crls);
    void RemoveCrl(const X509Crl& crl);
    void RemoveCrlRange(const qorstd::QORVector<X509Crl>& crls);
    void AddOcspResponse(const QOROcsp2Lib::OcspResponse& response);
    void AddOcspResponseRange(const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses);
    void RemoveOcspResponse(const QOROcsp2Lib::OcspResponse& response);
    void RemoveOcspResponseRange(const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses);

    // Every certificate block of the text, in order. A block that cannot be
    // read raises DecodingError and leaves the store without certificates.
    void ImportPEM(const char* pData);
    void ImportPKCS12(const unsigned char* pData, long nSize, const char* password);
    void ImportPKCS12(const unsigned char* pData, long nSize, const wchar_t* password);

    const qorstd::QORVector<X509Certificate>& Certificates() const { return m_vCertificates; }
    const qorstd::QORVector<X509Crl>& Crls() const { return m_vCrls; }
    const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& OcspResponses() const { return m_vOcspResponses; }

    // Positions in Certificates(), in list order, of the certificates whose
    // subject may equal `name`: every one that does, and possibly others
    // (callers confirm with X509_NAME_cmp). Certificates without an OpenSSL
    // certificate or whose name cannot be hashed are always among them.
    void CandidatesBySubject(const X509_NAME* name, std::vector<size_t>& positions) const;

private:
    // Drops the subject index; the next lookup builds it again.
    void CertificatesChanged() const;
    // The certificate at i into certificate, shared; its key only with withKey.
    void TakeStored(size_t i, X509Certificate& certificate, int withKey) const;
    // Certificates this store read itself and no one else holds: kept by
    // one more reference rather than a duplicate, which would decode each
    // one again, public key and all.
    void Adopt(X509* cert, EVP_PKEY* key);
    void AdoptAll(const STACK_OF(X509)* certs);
    void IndexNewCertificates() const;

    qorstd::QORVector<X509Certificate> m_vCertificates;
    // Subject index: hash of the canonical subject encoding -> positions,
    // ascending. Appends extend it, removals drop it.
    mutable std::unordered_map<unsigned long, std::vector<size_t>> m_SubjectIndex;
    mutable std::vector<size_t> m_vUnindexed;
    mutable size_t m_nIndexed = 0;
    qorstd::QORVector<X509Crl> m_vCrls;
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> m_vOcspResponses;
};

}  // namespace QORCrypt2Lib
