// The handle classes of the signature families: a decoded CMS or CAdES
// SignedData per CMS__ or CADES__ handle.
#pragma once

#include "ApiFrame.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorpades2/SignedPdf.h"

namespace Pelmora {

// A decoded SignedData and the reading both container kinds share. Every
// signer index goes through the list's bounds check.
template <class Container>
class SignedDataReader {
public:
    explicit SignedDataReader(const char* base64);
    ~SignedDataReader() { delete m_pContainer; }
    SignedDataReader(const SignedDataReader&) = delete;
    SignedDataReader& operator=(const SignedDataReader&) = delete;

    size_t GetCountSignatures() const { return m_pContainer->GetSignerInfoCount(); }
    // The record of signer i; NoSigner when the SignedData has no signer.
    const typename Container::SignerInfo& Signer(size_t i) const;
    // SignerCertificateNotFound when the SignedData does not carry the signer's
    // certificate.
    void GetSignatureCertificateDer(size_t signer, qorstd::QORArray<unsigned char>& der) const;
    void GetSignatureCertificatePem(size_t signer, qorstd::QORString& pem) const;
    const Container& GetContainer() const { return *m_pContainer; }

private:
    const QORCrypt2Lib::X509Certificate& SignerCertificate(size_t signer) const;

    Container* m_pContainer;
};

class Cms : public Handle<Cms, 'P', 'E', 'L', '3'> {
public:
    explicit Cms(const char* cmsBase64) : m_data(cmsBase64) {}
    const SignedDataReader<QORCrypt2Lib::SignedCms>& Data() const { return m_data; }

private:
    SignedDataReader<QORCrypt2Lib::SignedCms> m_data;
};

class Cades : public Handle<Cades, 'P', 'E', 'L', '4'> {
public:
    explicit Cades(const char* cadesBase64) : m_data(cadesBase64) {}
    const SignedDataReader<QORCrypt2Lib::SignedCades>& Data() const { return m_data; }

    // 2 when the signer has a signature time-stamp (CAdES-T), else 1.
    int GetSignatureProfile(size_t signer) const;
    size_t GetSignatureCountTimeStamps(size_t signer) const;
    // The DER of the signer's time-stamp token `index`; nothing when the
    // signer has none.
    void GetSignatureTimeStampDer(size_t signer, size_t index, qorstd::QORArray<unsigned char>& der) const;

private:
    SignedDataReader<QORCrypt2Lib::SignedCades> m_data;
};

class Pades : public Handle<Pades, 'P', 'E', 'L', '4'> {
public:
    Pades() : m_opened(0), m_pDocument(nullptr) {}
    ~Pades();

    uint32_t Open(const char* pdfBase64);
    uint32_t Close();
    size_t GetCountSignatures();
    // PEL_PADES_PROFILE_*; unsupported for an index past the count.
    int GetSignatureProfile(size_t index);
    uint32_t GetSignatureTimeStampDer(size_t index, qorstd::QORArray<unsigned char>& der);
    uint32_t GetSignatureCertificateSubject(size_t index, qorstd::QORArray<unsigned char>& der);

private:
    // The signature at index for the two DER readers: null with status set
    // when there is nothing to read.
    QORPades2Lib::Signature* Readable(size_t index, uint32_t& status);
    static uint32_t FirstSigner(QORPades2Lib::Signature* s, int profile,
                                const QORCrypt2Lib::SignedCms::SignerInfo*& signer);

    int m_opened;
    QORPades2Lib::SignedPadesBase* m_pDocument;
};

}  // namespace Pelmora
