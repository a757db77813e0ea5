// CMS and CAdES signing through the facade: a first signature, a co-signature
// and the upgrade to the time-stamped level, Base64 in and out.
#include "Signer.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"

namespace Pelmora {

using QORCrypt2Lib::CryptUtils;
using QORCrypt2Lib::SignedCades;
using QORCrypt2Lib::SignedCms;
using QORCrypt2Lib::SignerCades;
using QORCrypt2Lib::SignerCms;
using QORCrypt2Lib::X509Certificate;

namespace {

// The settings every road gives its signer: the certificate with the
// store's key (shared: a duplicate would parse it again), the signer's
// certificate in the SignedData, the signing time.
void Fill(SignerCms& signer, const X509Certificate& certificate, QORTsp2Lib::TspClient* client) {
    signer.m_certificate.Assign(certificate, X509Certificate::Shared());
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    // The client is null for CMS and for every CAdES profile but 2, because the callers pass it on
    // only when the signature is to carry a time stamp.
    signer.m_pTspClient = client;
}

// Tries the store's own entry for this PEM text first and returns it as it is. Only when there is
// none does it parse the PEM and have the store replace the result by its copy that carries the
// key. The store is dereferenced at once, so it must not be null; the exports check the handle
// before they get here.
X509Certificate SignerCertificate(CertStore* store, const char* certificatePem) {
    X509Certificate certificate;
    if (Signer::FindStored(*store, certificatePem, certificate)) return certificate;
    certificate.ImportPEM(certificatePem);
    // This search covers the whole store, so a certificate that the filtered list leaves out can
    // still be found with its key.
    store->AssignPrivateKey(certificate);
    return certificate;
}

// The signed container's DER, refused when empty as its Base64 text was.
void Encoded(const SignedCms& container, qorstd::QORArray<unsigned char>& der) {
    // Whatever the caller's array held is replaced. An empty result throws here, so no caller goes
    // on with zero bytes.
    der = container.Encode();
    if (der.IsEmpty()) QORCrypt2Lib::CryptException::Throw(QORCrypt2Lib::CryptException::InvalidParameter, L"len = 0");
}

}  // namespace

// Only the number 2 selects the time-stamped level. Any other number falls back to the basic one:
// 1 and 7 both give cptCadesBes.
SignedCades::cptCadesType Signer::GetCadesType(int profile) {
    return profile == 2 ? SignedCades::cptCadesT : SignedCades::cptCadesBes;
}

namespace {

// One request over a container of the profile's kind: the signer's settings
// filled, the content taken over (not copied), the existing signature
// decoded when there is one, work(container, settings) run, the result
// encoded.
template <class Settings, class Container, class Work>
void Run(const X509Certificate& certificate, QORTsp2Lib::TspClient* client, qorstd::QORArray<unsigned char>&& content,
         const qorstd::QORArray<unsigned char>* signature, Work&& work, qorstd::QORArray<unsigned char>& result) {
    Settings settings;
    Fill(settings, certificate, client);
    // From here on the caller's content array is moved from and must not be read again.
    Container container(std::move(content));
    // The container already has its content when the signature is decoded, which a detached
    // signature needs because its data is not inside it. For a first signature the pointer is null
    // and nothing is decoded.
    if (signature != nullptr) container.Decode(*signature);
    work(container, settings);
    Encoded(container, result);
}

}  // namespace

// Makes the first signature over the content and leaves its DER in result. The profile picks the
// pair of signer and container types for Run, and the lambda supplies the one step that differs
// between them.
void Signer::SignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* contentBase64,
                            int detached, qorstd::QORArray<unsigned char>& result) const {
    // Declared first, so C++ destroys it last: its destructor runs after the certificate and the
    // buffers are gone, also when a later step throws.
    LogoutOnExit logout(store);
    const X509Certificate certificate = SignerCertificate(store, certificatePem);
    qorstd::QORArray<unsigned char> content = Decode64(contentBase64);
    // The lambdas hold references to this call's parameters, which works because Run calls them
    // before it returns. CMS gets a null client; CAdES gets the member client for profile 2 only.
    if (profile == kCmsProfile)
        Run<SignerCms, SignedCms>(
            certificate, nullptr, std::move(content), nullptr,
            [&](SignedCms& cms, const SignerCms& signer) { cms.Sign(signer, SignedCms::cptCmsBasic, detached); },
            result);
    else
        Run<SignerCades, SignedCades>(
            certificate, profile == 2 ? m_pTspClient : nullptr, std::move(content), nullptr,
            [&](SignedCades& cades, const SignerCades& signer) { cades.Sign(signer, GetCadesType(profile), detached); },
            result);
}

// Adds a further signature to an existing one. It differs from SignCmsOrCades in that Run also
// receives the decoded signature, and in that detached only decides where the content comes from
// and is not handed to CoSign.
void Signer::CoSignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* signatureBase64,
                              int detached, const char* contentBase64, qorstd::QORArray<unsigned char>& result) const {
    LogoutOnExit logout(store);
    const X509Certificate certificate = SignerCertificate(store, certificatePem);
    // Run receives only the address of this array, so it has to live until Run returns.
    const qorstd::QORArray<unsigned char> signature = Decode64(signatureBase64);
    // When detached is 0 the content text is not touched and may be null; the container then
    // starts empty and the content has to come from the decoded signature.
    qorstd::QORArray<unsigned char> content = detached ? Decode64(contentBase64) : qorstd::QORArray<unsigned char>();
    if (profile == kCmsProfile)
        Run<SignerCms, SignedCms>(
            certificate, nullptr, std::move(content), &signature,
            [](SignedCms& cms, const SignerCms& signer) { cms.CoSign(signer); }, result);
    else
        Run<SignerCades, SignedCades>(
            certificate, profile == 2 ? m_pTspClient : nullptr, std::move(content), &signature,
            [&](SignedCades& cades, const SignerCades& signer) { cades.CoSign(signer, GetCadesType(profile)); },
            result);
}

// Raises an existing CAdES signature to the level of the profile. No signer is involved, so it
// needs neither store nor certificate and works on the container directly instead of through Run.
void Signer::UpgradeCades(int profile, const char* signatureBase64, int detached, const char* contentBase64,
                          qorstd::QORArray<unsigned char>& result) const {
    const qorstd::QORArray<unsigned char> signature = Decode64(signatureBase64);
    SignedCades cades(detached ? Decode64(contentBase64) : qorstd::QORArray<unsigned char>());
    // The signature must be decoded before Upgrade, which works on what the container holds.
    cades.Decode(signature);
    // Level and client are chosen by the same test: profile 2 gives cptCadesT with the client, any
    // other number gives cptCadesBes with null.
    cades.Upgrade(GetCadesType(profile), profile == 2 ? m_pTspClient : nullptr);
    Encoded(cades, result);
}

// Builds the chain for a DER certificate and appends what was found to chain. Entries already in
// chain stay, so a caller that wants only the new ones passes an empty vector.
void Signer::BuildCertChain(const qorstd::QORArray<unsigned char>& der,
                            qorstd::QORVector<X509Certificate>& chain) const {
    QORCrypt2Lib::X509ChainPolicy policy;
    policy.RevocationOption = 0;
    // A store set on this object wins over the default one, separately for root and CA. Either
    // lookup may still end in null, and the policy is then given a null store.
    CertStore* root = m_pRootStore != nullptr ? m_pRootStore : GetDefaultStoreRoot();
    CertStore* ca = m_pCaStore != nullptr ? m_pCaStore : GetDefaultStoreCa();
    policy.SetTrustStore(root != nullptr ? root->GetCertStore() : nullptr);
    policy.SetExtraStore(ca != nullptr ? ca->GetCertStore() : nullptr);
    // The builder gets the policy's address, so the policy is declared before it and outlives it.
    QORCrypt2Lib::X509Chain builder(&policy);
    const X509Certificate certificate(der.GetData(), static_cast<long>(der.GetSize()));
    // The time passed is the moment of the call, in seconds, not a time taken from the
    // certificate.
    builder.Build(&certificate, static_cast<long>(time(nullptr)));
    const qorstd::QORVector<X509Certificate> built = builder.EnumCertificates();
    for (size_t i = 0; i < built.GetSize(); ++i) chain.Add(built[i]);
}

}  // namespace Pelmora

using namespace Pelmora;

namespace {

// Checks the arguments, then runs the signer and turns its DER into Base64 for the host. The
// handle is tested first, so a bad store together with a null content gives kInvalidHandle, not
// kInvalidParameter.
PelStatus SignCmsOrCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                         char** result, int detached) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    if (contentBase64 == nullptr || certificatePem == nullptr || result == nullptr) return kInvalidParameter;
    // The work runs inside Guarded because the steps below can throw, as Encoded does on an empty
    // result.
    return Guarded([&]() -> uint32_t {
        qorstd::QORArray<unsigned char> der;
        PelSigner().SignCmsOrCades(profile, object, certificatePem, contentBase64, detached, der);
        return PutBase64(der.GetData(), der.GetSize(), result);
    });
}

PelStatus CoSignCmsOrCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                           int detached, const char* contentBase64, char** result) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    // The content text is required only for a detached signature; with detached 0 a null is
    // accepted because it is never decoded.
    if (signatureBase64 == nullptr || certificatePem == nullptr || (detached && contentBase64 == nullptr) ||
        result == nullptr)
        return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        qorstd::QORArray<unsigned char> der;
        PelSigner().CoSignCmsOrCades(profile, object, certificatePem, signatureBase64, detached, contentBase64, der);
        return PutBase64(der.GetData(), der.GetSize(), result);
    });
}

// There is no store here, so kInvalidHandle is not among the results of its own checks, unlike in
// the two functions above.
PelStatus UpgradeCades(int profile, const char* signatureBase64, int detached, const char* contentBase64,
                       char** result) {
    if (signatureBase64 == nullptr || (detached && contentBase64 == nullptr) || result == nullptr)
        return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        qorstd::QORArray<unsigned char> der;
        PelSigner().UpgradeCades(profile, signatureBase64, detached, contentBase64, der);
        return PutBase64(der.GetData(), der.GetSize(), result);
    });
}

}  // namespace

extern "C" {

PEL_API PelStatus PelSignCades(int profile, CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                               char** result) {
    // Clearing comes before any check, so a refused call does not leave an old pointer in the
    // host's variable. The other exports below keep the same order.
    ClearOutputs(result);
    return SignCmsOrCades(profile, store, certificatePem, contentBase64, result, 0);
}

PEL_API PelStatus PelSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                       const char* contentBase64, char** result) {
    ClearOutputs(result);
    return SignCmsOrCades(profile, store, certificatePem, contentBase64, result, 1);
}

PEL_API PelStatus PelCoSignCades(int profile, CERTSTORE__* store, const char* certificatePem,
                                 const char* signatureBase64, char** result) {
    ClearOutputs(result);
    // The 0 and the null belong together: without the detached flag the content is neither checked
    // nor decoded.
    return CoSignCmsOrCades(profile, store, certificatePem, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelCoSignCadesDetached(int profile, CERTSTORE__* store, const char* certificatePem,
                                         const char* signatureBase64, const char* contentBase64, char** result) {
    ClearOutputs(result);
    return CoSignCmsOrCades(profile, store, certificatePem, signatureBase64, 1, contentBase64, result);
}

PEL_API PelStatus PelUpgradeCades(int profile, const char* signatureBase64, char** result) {
    ClearOutputs(result);
    return UpgradeCades(profile, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelUpgradeCadesDetached(int profile, const char* signatureBase64, const char* contentBase64,
                                          char** result) {
    ClearOutputs(result);
    return UpgradeCades(profile, signatureBase64, 1, contentBase64, result);
}

PEL_API PelStatus PelSignCms(CERTSTORE__* store, const char* certificatePem, const char* contentBase64, char** result) {
    ClearOutputs(result);
    // The fixed profile selects the CMS branch, which passes no time-stamp client.
    return SignCmsOrCades(Signer::kCmsProfile, store, certificatePem, contentBase64, result, 0);
}

PEL_API PelStatus PelSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* contentBase64,
                                     char** result) {
    ClearOutputs(result);
    return SignCmsOrCades(Signer::kCmsProfile, store, certificatePem, contentBase64, result, 1);
}

PEL_API PelStatus PelCoSignCms(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                               char** result) {
    ClearOutputs(result);
    return CoSignCmsOrCades(Signer::kCmsProfile, store, certificatePem, signatureBase64, 0, nullptr, result);
}

PEL_API PelStatus PelCoSignCmsDetached(CERTSTORE__* store, const char* certificatePem, const char* signatureBase64,
                                       const char* contentBase64, char** result) {
    ClearOutputs(result);
    return CoSignCmsOrCades(Signer::kCmsProfile, store, certificatePem, signatureBase64, 1, contentBase64, result);
}

}  // extern "C"
