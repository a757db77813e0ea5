// The reading side of the CMS and CAdES families: open a Base64 SignedData,
// count its signers, read their certificates and signature time-stamps.
#include "Handles.h"
#include "Signatures.h"
#include "Signer.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"

namespace Pelmora {

using QORCrypt2Lib::CryptException;

// Decodes the Base64 text before the container is allocated, so bad text leaves nothing to free.
// The container is deleted by hand if Decode() throws, since the destructor does not run for a
// half-built reader, and m_pContainer is set only once decoding has succeeded.
template <class Container>
SignedDataReader<Container>::SignedDataReader(const char* base64) : m_pContainer(nullptr) {
    const qorstd::QORArray<unsigned char> der = Decode64(base64);
    Container* container = new Container();
    try {
        container->Decode(der);
    } catch (...) {
        delete container;
        throw;
    }
    m_pContainer = container;
}

// Finds a signer by zero-based index and separates two failures: no signers at all gives NoSigner,
// even for index 0, while a null record for the index gives OutOfBounds. The reference points into
// the container, so it must not outlive the reader.
template <class Container>
const typename Container::SignerInfo& SignedDataReader<Container>::Signer(size_t i) const {
    if (GetCountSignatures() == 0) CryptException::Throw(CryptException::NoSigner, L"No signer was present.");
    const typename Container::SignerInfo* record = m_pContainer->GetSignerInfo(i);
    if (record == nullptr) qorstd::StdLibException::Throw(qorstd::StdLibException::OutOfBounds, L"Out of bounds.");
    return *record;
}

template <class Container>
const QORCrypt2Lib::X509Certificate& SignedDataReader<Container>::SignerCertificate(size_t signer) const {
    const QORCrypt2Lib::X509Certificate& certificate = Signer(signer).GetCertificate();
    // A CMS message may leave out the certificates of its signers. The signer record then exists
    // but its certificate object is empty, which is reported here before an export is tried on it.
    if (certificate.GetX509() == nullptr)
        CryptException::Throw(CryptException::SignerCertificateNotFound, L"Signer's certificate not found.");
    return certificate;
}

template <class Container>
void SignedDataReader<Container>::GetSignatureCertificateDer(size_t signer,
                                                             qorstd::QORArray<unsigned char>& der) const {
    der = SignerCertificate(signer).Export();
}

template <class Container>
void SignedDataReader<Container>::GetSignatureCertificatePem(size_t signer, qorstd::QORString& pem) const {
    pem = SignerCertificate(signer).ExportPEM();
}

// The member definitions stand in this source file, so other sources can link only against the
// container types instantiated here. A further type needs its own line.
template class SignedDataReader<QORCrypt2Lib::SignedCms>;
template class SignedDataReader<QORCrypt2Lib::SignedCades>;

// The profile follows from the number of signature time-stamps alone: none gives BES, one or more
// gives T. The tokens are not examined, so T says that a time-stamp is present, not that it is
// valid.
int Cades::GetSignatureProfile(size_t signer) const {
    return m_data.Signer(signer).GetSignatureTimeStamps().IsEmpty() ? PEL_CADES_PROFILE_BES : PEL_CADES_PROFILE_T;
}

// Zero means that the signer exists but has no time-stamp; a signer index that does not exist
// throws in Signer() instead.
size_t Cades::GetSignatureCountTimeStamps(size_t signer) const {
    return m_data.Signer(signer).GetSignatureTimeStamps().GetSize();
}

void Cades::GetSignatureTimeStampDer(size_t signer, size_t index, qorstd::QORArray<unsigned char>& der) const {
    const qorstd::QORVector<QORCrypt2Lib::TimeStampAttribute>& tokens = m_data.Signer(signer).GetSignatureTimeStamps();
    // Without time-stamps der stays as the caller passed it, whatever the index. The export passes
    // a fresh array, so it goes on with an empty one.
    if (tokens.IsEmpty()) return;
    der = tokens[index].GetValue();
}

}  // namespace Pelmora

using namespace Pelmora;

namespace {

// Object is Cms or Cades. Both give access to their reader through Data(), so these templates
// serve the two families with one body.
template <class Object>
PelStatus CountSigners(const void* handle, size_t* count) {
    return ReadHandle<Object>(handle, count, [&](const Object& o) -> uint32_t {
        *count = o.Data().GetCountSignatures();
        return kOk;
    });
}

template <class Object>
PelStatus SignerCertificateDer(const void* handle, size_t signer, unsigned char** der, size_t* length) {
    // The length is judged only when the handle is good. A bad handle falls through to ReadHandle,
    // so that it, and not the null length, decides the status.
    if (Object::FromHandle(handle) != nullptr && length == nullptr) return kInvalidParameter;
    return ReadHandle<Object>(handle, der, [&](const Object& o) -> uint32_t {
        qorstd::QORArray<unsigned char> bytes;
        o.Data().GetSignatureCertificateDer(signer, bytes);
        return PutBinary(bytes.GetData(), bytes.GetSize(), der, length);
    });
}

template <class Object>
PelStatus SignerCertificatePem(const void* handle, size_t signer, char** pem) {
    return ReadHandle<Object>(handle, pem, [&](const Object& o) -> uint32_t {
        qorstd::QORString text;
        o.Data().GetSignatureCertificatePem(signer, text);
        return PutNarrow(text, pem);
    });
}

// Builds a certificate handle from the DER export of the same signer, so a missing signer or
// certificate is detected in that one place. The handle and the output are checked first, before
// any decoding.
template <class Object>
PelStatus SignerCertificate(const void* handle, size_t signer, CERT__** certificate) {
    if (Object::FromHandle(handle) == nullptr) return kInvalidHandle;
    if (certificate == nullptr) return kInvalidParameter;
    return CertificateFromDer(
        [&](unsigned char** der, size_t* length) { return SignerCertificateDer<Object>(handle, signer, der, length); },
        certificate);
}

// Object has to be named by the caller, while Handle is deduced from the argument, as in
// Close<Cades>(cades).
template <class Object, class Handle>
PelStatus Close(Handle* handle) {
    Object* object = Object::FromHandle(handle);
    if (object == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        delete object;
        return kOk;
    });
}

}  // namespace

extern "C" {

PEL_API PelStatus PelOpenCades(const char* cadesBase64, CADES__** cades) {
    ClearOutputs(cades);
    if (cadesBase64 == nullptr || cades == nullptr) return kInvalidParameter;
    // The Base64 and CMS decoding both happen in the constructor, so a handle is made only for a
    // message that could be decoded.
    return MakeHandle(cades, [&] { return new Cades(cadesBase64); });
}

PEL_API PelStatus PelCloseCades(CADES__* cades) { return Close<Cades>(cades); }

PEL_API PelStatus PelGetCadesCountSignatures(CADES__* cades, size_t* count) {
    ClearOutputs(count);
    return CountSigners<Cades>(cades, count);
}

PEL_API PelStatus PelGetCadesSignatureProfile(CADES__* cades, size_t signer, int* profile) {
    ClearOutputs(profile);
    return ReadHandle<Cades>(cades, profile, [&](const Cades& c) -> uint32_t {
        *profile = c.GetSignatureProfile(signer);
        return kOk;
    });
}

PEL_API PelStatus PelGetCadesSignatureCountTimeStamps(CADES__* cades, size_t signer, size_t* count) {
    ClearOutputs(count);
    return ReadHandle<Cades>(cades, count, [&](const Cades& c) -> uint32_t {
        *count = c.GetSignatureCountTimeStamps(signer);
        return kOk;
    });
}

PEL_API PelStatus PelGetCadesSignatureTimeStampDer(CADES__* cades, size_t signer, size_t index, unsigned char** der,
                                                   size_t* length) {
    ClearOutputs(der, length);
    if (Cades::FromHandle(cades) != nullptr && length == nullptr) return kInvalidParameter;
    return ReadHandle<Cades>(cades, der, [&](const Cades& c) -> uint32_t {
        qorstd::QORArray<unsigned char> bytes;
        // Takes two indexes, the signer first and then the time-stamp within that signer, both
        // counted from zero.
        c.GetSignatureTimeStampDer(signer, index, bytes);
        return PutBinary(bytes.GetData(), bytes.GetSize(), der, length);
    });
}

// Chains the DER export above into TimeStampFromDer(), so both exports select the token in the
// same way. The resulting handle is built from those bytes and not from the CADES__ object.
PEL_API PelStatus PelGetCadesSignatureTimeStamp(CADES__* cades, size_t signer, size_t index, TIMESTAMP__** timeStamp) {
    ClearOutputs(timeStamp);
    if (Cades::FromHandle(cades) == nullptr) return kInvalidHandle;
    if (timeStamp == nullptr) return kInvalidParameter;
    return TimeStampFromDer(
        [&](unsigned char** der, size_t* length) {
            return PelGetCadesSignatureTimeStampDer(cades, signer, index, der, length);
        },
        timeStamp);
}

PEL_API PelStatus PelGetCadesSignatureCertificateDer(CADES__* cades, size_t signer, unsigned char** der,
                                                     size_t* length) {
    ClearOutputs(der, length);
    return SignerCertificateDer<Cades>(cades, signer, der, length);
}

PEL_API PelStatus PelGetCadesSignatureCertificatePem(CADES__* cades, size_t signer, char** pem) {
    ClearOutputs(pem);
    return SignerCertificatePem<Cades>(cades, signer, pem);
}

PEL_API PelStatus PelGetCadesSignatureCertificate(CADES__* cades, size_t signer, CERT__** certificate) {
    ClearOutputs(certificate);
    return SignerCertificate<Cades>(cades, signer, certificate);
}

// Opens a message with the plain CMS container. This family shares the signer and certificate
// templates with CAdES but has no exports for profile or time-stamps.
PEL_API PelStatus PelOpenCms(const char* cmsBase64, CMS__** cms) {
    ClearOutputs(cms);
    if (cmsBase64 == nullptr || cms == nullptr) return kInvalidParameter;
    return MakeHandle(cms, [&] { return new Cms(cmsBase64); });
}

PEL_API PelStatus PelCloseCms(CMS__* cms) { return Close<Cms>(cms); }

PEL_API PelStatus PelGetCmsCountSignatures(CMS__* cms, size_t* count) {
    ClearOutputs(count);
    return CountSigners<Cms>(cms, count);
}

PEL_API PelStatus PelGetCmsSignatureCertificateDer(CMS__* cms, size_t signer, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    return SignerCertificateDer<Cms>(cms, signer, der, length);
}

PEL_API PelStatus PelGetCmsSignatureCertificatePem(CMS__* cms, size_t signer, char** pem) {
    ClearOutputs(pem);
    return SignerCertificatePem<Cms>(cms, signer, pem);
}

PEL_API PelStatus PelGetCmsSignatureCertificate(CMS__* cms, size_t signer, CERT__** certificate) {
    ClearOutputs(certificate);
    return SignerCertificate<Cms>(cms, signer, certificate);
}

}  // extern "C"
