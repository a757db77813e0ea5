// CMS and CAdES signing through the facade: a first signature, a co-signature
// and the upgrade to the time-stamped level, Base64 in and out.
#include "CryptUtils.h"
#include "Signer.h"
#include "x509/X509Chain.h"
#include "x509/X509ChainPolicy.h"

namespace Pelmora {

using QORCrypt2Lib::CryptUtils;
using QORCrypt2Lib::SignedCades;
using QORCrypt2Lib::SignedCms;
using QORCrypt2Lib::SignerCades;
using QORCrypt2Lib::SignerCms;
using QORCrypt2Lib::X509Certificate;

namespace {

void Encode64(const qorstd::QORArray<unsigned char>& der, qorstd::QORString& out) {
    CryptUtils::Base64Encode(der, out, CryptUtils::cptNoLineBreaks);
}

// The settings every road gives its signer: the certificate with the
// store's key, the signer's certificate in the SignedData, the signing time.
void Fill(SignerCms& signer, const X509Certificate& certificate, QORTsp2Lib::TspClient* client) {
    signer.m_certificate = certificate;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    signer.m_pTspClient = client;
}

X509Certificate SignerCertificate(CertStore* store, const char* certificatePem) {
    X509Certificate certificate(certificatePem);
    store->AssignPrivateKey(certificate);
    return certificate;
}

}  // namespace

SignedCades::cptCadesType Signer::GetCadesType(int profile) {
    return profile == 2 ? SignedCades::cptCadesT : SignedCades::cptCadesBes;
}

namespace {

// One request over a container of the profile's kind: the signer's settings
// filled, the existing signature decoded when there is one, work(container,
// settings) run, the result encoded.
template <class Settings, class Container, class Work>
void Run(const X509Certificate& certificate, QORTsp2Lib::TspClient* client,
         const qorstd::QORArray<unsigned char>& content, const qorstd::QORArray<unsigned char>* signature, Work&& work,
         qorstd::QORString& resultBase64) {
    Settings settings;
    Fill(settings, certificate, client);
    Container container(content);
    if (signature != nullptr) container.Decode(*signature);
    work(container, settings);
    Encode64(container.Encode(), resultBase64);
}

}  // namespace

void Signer::SignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* contentBase64,
                            int detached, qorstd::QORString& resultBase64) const {
    LogoutOnExit logout(store);
    const X509Certificate certificate = SignerCertificate(store, certificatePem);
    const qorstd::QORArray<unsigned char> content = Decode64(contentBase64);
    if (profile == kCmsProfile)
        Run<SignerCms, SignedCms>(
            certificate, nullptr, content, nullptr,
            [&](SignedCms& cms, const SignerCms& signer) { cms.Sign(signer, SignedCms::cptCmsBasic, detached); },
            resultBase64);
    else
        Run<SignerCades, SignedCades>(
            certificate, profile == 2 ? m_pTspClient : nullptr, content, nullptr,
            [&](SignedCades& cades, const SignerCades& signer) { cades.Sign(signer, GetCadesType(profile), detached); },
            resultBase64);
}

void Signer::CoSignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* signatureBase64,
                              int detached, const char* contentBase64, qorstd::QORString& resultBase64) const {
    LogoutOnExit logout(store);
    const X509Certificate certificate = SignerCertificate(store, certificatePem);
    const qorstd::QORArray<unsigned char> signature = Decode64(signatureBase64);
    const qorstd::QORArray<unsigned char> content =
        detached ? Decode64(contentBase64) : qorstd::QORArray<unsigned char>();
    if (profile == kCmsProfile)
        Run<SignerCms, SignedCms>(
            certificate, nullptr, content, &signature,
            [](SignedCms& cms, const SignerCms& signer) { cms.CoSign(signer); }, resultBase64);
    else
        Run<SignerCades, SignedCades>(
            certificate, profile == 2 ? m_pTspClient : nullptr, content, &signature,
            [&](SignedCades& cades, const SignerCades& signer) { cades.CoSign(signer, GetCadesType(profile)); },
            resultBase64);
}

void Signer::UpgradeCades(int profile, const char* signatureBase64, int detached, const char* contentBase64,
                          qorstd::QORString& resultBase64) const {
    const qorstd::QORArray<unsigned char> signature = Decode64(signatureBase64);
    const qorstd::QORArray<unsigned char> content =
        detached ? Decode64(contentBase64) : qorstd::QORArray<unsigned char>();
    SignedCades cades(content);
    cades.Decode(signature);
    cades.Upgrade(GetCadesType(profile), profile == 2 ? m_pTspClient : nullptr);
    Encode64(cades.Encode(), resultBase64);
}

void Signer::BuildCertChain(const qorstd::QORArray<unsigned char>& der,
                            qorstd::QORVector<X509Certificate>& chain) const {
    QORCrypt2Lib::X509ChainPolicy policy;
    policy.RevocationOption = 0;
    CertStore* root = m_pRootStore != nullptr ? m_pRootStore : GetDefaultStoreRoot();
    CertStore* ca = m_pCaStore != nullptr ? m_pCaStore : GetDefaultStoreCa();
    policy.SetTrustStore(root != nullptr ? root->GetCertStore() : nullptr);
    policy.SetExtraStore(ca != nullptr ? ca->GetCertStore() : nullptr);
    QORCrypt2Lib::X509Chain builder(&policy);
    const X509Certificate certificate(der.GetData(), static_cast<long>(der.GetSize()));
    builder.Build(&certificate, static_cast<long>(time(nullptr)));
    const qorstd::QORVector<X509Certificate> built = builder.EnumCertificates();
    for (size_t i = 0; i < built.GetSize(); ++i) chain.Add(built[i]);
}

}  // namespace Pelmora

using namespace Pelmora;

namespace {

const unsigned kSigningFamilies = kFamilyCrypt | kFamilyTsp | kFamilyPkcs11;

PelStatus SignCmsOrCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                         char** result, int detached) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    if (contentBase64 == nullptr || certificatePem == nullptr || result == nullptr) return kInvalidParameter;
    return Guarded(kSigningFamilies, [&]() -> uint32_t {
        qorstd::QORString out;
        PelSigner().SignCmsOrCades(profile, object, certificatePem, contentBase64, detached, out);
        return PutNarrow(out, result);
    });
}

PelStatus CoSignCmsOrCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                           int detached, const char* contentBase64, char** result) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    if (signatureBase64 == nullptr || certificatePem == nullptr || (detached && contentBase64 == nullptr) ||
        result == nullptr)
        return kInvalidParameter;
    return Guarded(kSigningFamilies, [&]() -> uint32_t {
        qorstd::QORString out;
        PelSigner().CoSignCmsOrCades(profile, object, certificatePem, signatureBase64, detached, contentBase64, out);
        return PutNarrow(out, result);
    });
}

PelStatus UpgradeCades(int profile, const char* signatureBase64, int detached, const char* contentBase64,
                       char** result) {
    if (signatureBase64 == nullptr || (detached && contentBase64 == nullptr) || result == nullptr)
        return kInvalidParameter;
    return Guarded(kFamilyCrypt | kFamilyTsp, [&]() -> uint32_t {
        qorstd::QORString out;
        PelSigner().UpgradeCades(profile, signatureBase64, detached, contentBase64, out);
        return PutNarrow(out, result);
    });
}

}  // namespace

extern "C" {

PEL_API PelStatus PelSignCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                               char** result) {
    return SignCmsOrCades(profile, store, certificatePem, contentBase64, result, 0);
}

PEL_API PelStatus PelSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                       const char* contentBase64, char** result) {
    return SignCmsOrCades(profile, store, certificatePem, contentBase64, result, 1);
}

PEL_API PelStatus PelCoSignCades(int profile, CERTSTORE__* store, const char* certificatePem,
                                 const char* signatureBase64, char** result) {
    return CoSignCmsOrCades(profile, store, certificatePem, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelCoSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                         const char* signatureBase64, const char* contentBase64, char** result) {
    return CoSignCmsOrCades(profile, store, certificatePem, signatureBase64, 1, contentBase64, result);
}

PEL_API PelStatus PelUpgradeCades(int profile, const char* signatureBase64, char** result) {
    return UpgradeCades(profile, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelUpgradeCadesDetached(int profile, const char* signatureBase64, const char* contentBase64,
                                          char** result) {
    return UpgradeCades(profile, signatureBase64, 1, contentBase64, result);
}

PEL_API PelStatus PelSignCms(CERTSTORE__* store, const char* certificatePem, const char* contentBase64, char** result) {
    return SignCmsOrCades(Signer::kCmsProfile, store, certificatePem, contentBase64, result, 0);
}

PEL_API PelStatus PelSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                                     char** result) {
    return SignCmsOrCades(Signer::kCmsProfile, store, certificatePem, contentBase64, result, 1);
}

PEL_API PelStatus PelCoSignCms(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                               char** result) {
    return CoSignCmsOrCades(Signer::kCmsProfile, store, certificatePem, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelCoSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                                       const char* contentBase64, char** result) {
    return CoSignCmsOrCades(Signer::kCmsProfile, store, certificatePem, signatureBase64, 1, contentBase64, result);
}

}  // extern "C"
