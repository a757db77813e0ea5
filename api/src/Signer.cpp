/*
 * Keeps the host's signing settings in one process-wide Signer and gives the signing code its
 * helpers for key lookup, certificate lookup and token logout. The exported functions check their
 * arguments, resolve handles and pass the rest to PelSigner(). Time-stamp options become a client
 * object with an HTTP client and certificate beneath it, which the Signer owns until
 * ClearTimeStampOptions frees them. Host stores are held as bare pointers, so a closing store has
 * to be reported through ForgetStore. The default stores are created on first request and deleted
 * with the Signer.
 */
#include "Signer.h"

#include <memory>

#include <openssl/crypto.h>

#include "TextUtils.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorpdfcore/signature/PDFSigAppVisible.h"
#include "qorstd/FileIO.h"
#include "qortsp2/TspKey.h"

namespace Pelmora {

namespace {

using QORTsp2Lib::CurlHttpClient;
using QORTsp2Lib::TspCertificate;
using QORTsp2Lib::TspClient;

// Owned here and deleted by ~Signer, unlike m_pCaStore and m_pRootStore, which point at stores the
// Signer does not own.
CertStore* g_defaultStoreCa = nullptr;
CertStore* g_defaultStoreRoot = nullptr;

// Lets the host leave a text option null: it then reads as empty text.
const wchar_t* Text(const wchar_t* text) { return text != nullptr ? text : L""; }

// OPENSSL_cleanse is used because a plain memset before a free may be optimised away. It takes
// bytes, so 8 characters of a 4-byte wchar_t clear 32; an empty text is skipped because it has no
// first character to point at.
void Wipe(qorstd::QORStringW& text) {
    const size_t length = text.length();
    if (length != 0) OPENSSL_cleanse(&text[0], length * sizeof(wchar_t));
    text.clear();
}

// The private key for a client certificate: its own, else the one a live
// store holds for it (onToken tells whether that store is a token's); null
// when there is none.
EVP_PKEY* ClientKey(const QORCrypt2Lib::X509Certificate& certificate, QORCrypt2Lib::X509Certificate& holder,
                    bool& onToken) {
    onToken = false;
    if (certificate.GetPrivateKey() != nullptr && certificate.GetPrivateKey()->GetKey() != nullptr)
        return certificate.GetPrivateKey()->GetKey();
    // Each store gets a fresh copy of the certificate, since a successful lookup attaches that
    // store's private key to the object passed in. The caller's certificate stays as it was.
    CertStore::VisitLive([&](CertStore& store) {
        QORCrypt2Lib::X509Certificate candidate(certificate);
        try {
            if (Signer::IsInStore(candidate, *store.GetCertStore()) != kOk) return false;
        } catch (const QORCrypt2Lib::CryptException&) {
            return false;  // a store that cannot answer (a token gone) is no match
        }
        // A store may hold the certificate without its key; such a store is passed over like one
        // that lacks it.
        if (candidate.GetPrivateKey() == nullptr || candidate.GetPrivateKey()->GetKey() == nullptr) return false;
        // The key returned below belongs to holder, so the caller must keep holder alive for as
        // long as it uses the key.
        holder = candidate;
        onToken = store.GetCertStoreType() == CertStore::kPkcs11Store;
        return true;
    });
    return holder.GetPrivateKey() != nullptr ? holder.GetPrivateKey()->GetKey() : nullptr;
}

}  // namespace

// Constructed on first use and destroyed at process exit; callers share this one object and its
// settings.
Signer& PelSigner() {
    static Signer PEL_SIGNER;
    return PEL_SIGNER;
}

void ForgetStore(const CertStore* store) { PelSigner().ForgetStore(store); }

// An exception leaving a destructor would end the process, above all while another one is already
// unwinding the request, so a failed logout is swallowed.
LogoutOnExit::~LogoutOnExit() {
    try {
        m_pStore->LogoutAll();
    } catch (...) {
        // a token pulled out mid-request has no session left to end
    }
}

qorstd::QORArray<unsigned char> Decode64(const char* text) {
    qorstd::QORArray<unsigned char> bytes;
    QORCrypt2Lib::CryptUtils::Base64Decode(text, bytes);
    return bytes;
}

// Connection type 0 marks that no options are in force, since SetTimeStampOptions accepts only 1
// and 2.
Signer::Signer()
    : m_authenticationType(0),
      m_connectionType(0),
      m_pTspClient(nullptr),
      m_tokenClientKey(false),
      m_pRootStore(nullptr),
      m_pCaStore(nullptr) {}

Signer::~Signer() {
    ClearTimeStampOptions();
    // The default stores' destructors come back here through ForgetStore.
    CertStore* root = g_defaultStoreRoot;
    // The global is cleared before the delete, so it does not point at a store that is being
    // destroyed.
    g_defaultStoreRoot = nullptr;
    delete root;
    CertStore* ca = g_defaultStoreCa;
    g_defaultStoreCa = nullptr;
    delete ca;
}

// Works from the inside out: passwords are overwritten while the HTTP client still exists, then
// its certificate, the client itself and the TSP client are freed. Calling it with no options set
// is harmless, as it returns after resetting the three plain fields.
void Signer::ClearTimeStampOptions() {
    m_authenticationType = 0;
    m_connectionType = 0;
    m_tokenClientKey = false;
    if (m_pTspClient == nullptr) return;
    QORTsp2Lib::HttpClient* http = m_pTspClient->m_pClient;
    if (http != nullptr) {
        Wipe(http->m_wszPassword);
        Wipe(http->m_wszProxyPassword);
        delete http->m_pAuthCertificate;
        http->m_pAuthCertificate = nullptr;
        delete http;
    }
    delete m_pTspClient;
    m_pTspClient = nullptr;
}

// Options without a token key, such as a user name and password, survive this call.
void Signer::ForgetTokenKeys() {
    if (m_tokenClientKey) ClearTimeStampOptions();
}

uint32_t Signer::SetTimeStampOptions(const PelTimeStampOptions* options) {
    if (options == nullptr) return kInvalidParameter;
    // The old options go before the new ones are checked, so a refused connection type also leaves
    // none in force. Only a null argument keeps the old ones.
    ClearTimeStampOptions();
    if (options->connectionType != 1 && options->connectionType != 2) return kInvalidParameter;

    // Everything is built aside and put in force only once every step has
    // succeeded; a failure anywhere leaves no options.
    std::unique_ptr<CurlHttpClient> http(new CurlHttpClient());
    // Declared before the guard, as http is: locals are destroyed in reverse order, so the guard
    // wipes the passwords while the HTTP client is still there.
    std::unique_ptr<TspCertificate> authCertificate;
    struct WipeOnFailure {
        CurlHttpClient* http;
        ~WipeOnFailure() {
            if (http != nullptr) {
                Wipe(http->m_wszPassword);
                Wipe(http->m_wszProxyPassword);
            }
        }
    } guard{http.get()};

    if (options->connectionType == 2) {
        http->m_bUseProxy = 1;
        http->m_wszProxyAddress = Text(options->proxyAddress);
        http->m_wszProxyUser = Text(options->proxyUserName);
        http->m_wszProxyPassword = Text(options->proxyPassword);
    }
    std::unique_ptr<TspClient> client(new TspClient());
    client->m_wszTsaAddress = Text(options->url);
    client->m_szPolicyId = options->policyOid != nullptr ? options->policyOid : "";
    // Values 1 to 5 are passed on as the library's enumeration; anything else, such as 0 or 6,
    // selects tspHashNone instead of failing.
    client->m_eHashAlg = (options->hashAlgorithm >= 1 && options->hashAlgorithm <= 5)
                             ? static_cast<QORTsp2Lib::TspHash::tspHashAlgorithm>(options->hashAlgorithm)
                             : QORTsp2Lib::TspHash::tspHashNone;

    bool tokenKey = false;
    if (options->authenticationType == 2) {
        http->m_wszUser = Text(options->userName);
        http->m_wszPassword = Text(options->password);
    } else if (options->authenticationType == 3) {
        Cert* cert = options->certificate != nullptr ? Cert::FromHandle(*options->certificate) : nullptr;
        if (cert == nullptr) return kInvalidHandle;
        // A client certificate is only of use with its private key: take the
        // handle's own or a live store's, and refuse one that has neither.
        QORCrypt2Lib::X509Certificate holder;
        // tokenKey is set here when the key came from a PKCS#11 store, and later tells
        // ForgetTokenKeys to drop these options.
        EVP_PKEY* key = ClientKey(*cert->GetCertificate(), holder, tokenKey);
        if (key == nullptr) return kInvalidParameter;
        const qorstd::QORArray<unsigned char> der = cert->GetCertificate()->Export();
        authCertificate.reset(new TspCertificate(der.GetData(), static_cast<long>(der.GetSize())));
        std::unique_ptr<QORTsp2Lib::TspKey> tspKey(QORTsp2Lib::TspKey::CreateKey(key));
        if (tspKey == nullptr) return kInvalidParameter;
        authCertificate->SetPrivateKey(tspKey.get());
        if (authCertificate->m_pPrivateKey == nullptr) return kInvalidParameter;
    }

    // From here on nothing can fail: the guard is disarmed so that the passwords stay, and each
    // release() hands its object to the one above it.
    guard.http = nullptr;
    http->m_pAuthCertificate = authCertificate.release();
    client->m_pClient = http.release();
    m_pTspClient = client.release();
    m_tokenClientKey = tokenKey;
    m_authenticationType = options->authenticationType;
    m_connectionType = options->connectionType;
    return kOk;
}

// A path that cannot be converted to UTF-8 comes back empty and is refused. On refusal the font
// set earlier stays in force.
uint32_t Signer::SetPadesFontFile(const qorstd::QORStringW& path) {
    const std::string utf8 = WideCharToString(path.c_str(), "UTF-8");
    // A regular file within the size the appearance reads, looked at
    // without waiting on it: a FIFO or a device named here would otherwise
    // hold every visible signature, and a directory fail each one.
    if (utf8.empty() ||
        qorstd::FileIO::ReadRegular(utf8.c_str(), nullptr, QORPDFCoreLib::PDFSigAppVisible::MaxFontFileBytes) !=
            qorstd::FileIO::RegularResult::Ok)
        return kInvalidParameter;
    m_fontFile = path;
    return kOk;
}

void Signer::ForgetStore(const CertStore* store) {
    // One store may serve as both root and CA store, so both pointers are tested.
    if (m_pRootStore == store) m_pRootStore = nullptr;
    if (m_pCaStore == store) m_pCaStore = nullptr;
}

CertStore* Signer::GetDefaultStoreCa() {
    // A null result is not remembered as final: the next call tries to create the store again.
    if (g_defaultStoreCa == nullptr) g_defaultStoreCa = CertStore::CreateDefaultCa();
    return g_defaultStoreCa;
}

CertStore* Signer::GetDefaultStoreRoot() {
    if (g_defaultStoreRoot == nullptr) g_defaultStoreRoot = CertStore::CreateDefaultRoot();
    return g_defaultStoreRoot;
}

uint32_t Signer::IsInStore(QORCrypt2Lib::X509Certificate& certificate, QORCrypt2Lib::X509Store& store) {
    return store.FindCertificate(certificate, 1) == 1 ? kOk : kNotFound;
}

bool Signer::FindStored(CertStore& store, const char* certificatePem, QORCrypt2Lib::X509Certificate& certificate) {
    return store.GetCertStore()->FindCertificatePem(certificatePem, certificate, 1) == 1;
}

}  // namespace Pelmora

using namespace Pelmora;

extern "C" {

PEL_API PelStatus PelSetTimeStampOptions(const PelTimeStampOptions* options) {
    if (options == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        try {
            return PelSigner().SetTimeStampOptions(options);
        } catch (...) {
            // A raised failure must not leave options in force, so they are cleared before the
            // exception travels on to Guarded.
            PelSigner().ClearTimeStampOptions();
            throw;
        }
    });
}

PEL_API PelStatus PelSetPadesFont(const wchar_t* path) {
    if (path == nullptr || path[0] == L'\0') return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return PelSigner().SetPadesFontFile(qorstd::QORStringW(path)); });
}

// The Signer stores the bare pointer, replacing the previous root without freeing it. An
// unresolved handle leaves the previous one in place.
PEL_API PelStatus PelSetCertStoreRoot(CERTSTORE__* store) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    PelSigner().SetCertStoreRoot(object);
    return kOk;
}

PEL_API PelStatus PelSetCertStoreCa(CERTSTORE__* store) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    PelSigner().SetCertStoreCa(object);
    return kOk;
}

}  // extern "C"
