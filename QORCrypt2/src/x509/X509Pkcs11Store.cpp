#include "qorcrypt2/x509/X509Pkcs11Store.h"

#include <memory>
#include <string>

#include <openssl/evp.h>

#include "Pkcs11Engine.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorpkcs11/PKCS11Exception.h"
#include "qorpkcs11/PKCS11Module.h"
#include "qorpkcs11/PKCS11Objects.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORCrypt2Lib {

namespace {

// Tokens the module cannot read: gone since Open, or present but not
// recognised (an uninitialised token, such as the free slot a software
// token keeps). Neither holds certificates, and neither may hide the
// certificates of the other tokens.
bool IsUnreadableToken(const QORPKCS11Lib::PKCS11Exception& e) {
    return e.GetErrorCode() == QORPKCS11Lib::ErrTokenNotPresent ||
           e.GetErrorCode() == QORPKCS11Lib::ErrTokenNotRecognized;
}

// Logs the user in to the slot's token unless it already is, through the
// PKCS#11 library's PIN dialog. The engine that then loads the key finds the
// token logged in and asks nothing; its own login would stay in its memory
// after LogoutAll ends the token's login, and the next request would fail.
// PIN failures keep the codes the engine's login reports.
void LogInForKey(QORPKCS11Lib::Slot* slot) {
    const unsigned int state = slot->GetSessionInfo().state;
    if (state == CKS_RO_USER_FUNCTIONS || state == CKS_RW_USER_FUNCTIONS) return;
    if ((slot->GetTokenInfo().flags & CKF_LOGIN_REQUIRED) == 0) return;
    try {
        slot->Login(QORPKCS11Lib::UserType::User);
    } catch (const QORPKCS11Lib::PKCS11Exception& e) {
        using QORPKCS11Lib::PKCS11Exception;
        const int code = e.GetErrorCode();
        if (code == PKCS11Exception::ConvertCryptokiErrorCode(CKR_USER_ALREADY_LOGGED_IN)) return;
        if (code == QORPKCS11Lib::ErrCanceled || code == QORPKCS11Lib::ErrNoCallback)
            CryptException::Throw(CryptException::UserAborted, L"");
        if (code == PKCS11Exception::ConvertCryptokiErrorCode(CKR_PIN_INCORRECT))
            CryptException::Throw(CryptException::WrongPin, L"");
        if (code == PKCS11Exception::ConvertCryptokiErrorCode(CKR_PIN_LOCKED))
            CryptException::Throw(CryptException::PinLocked, L"");
        throw;
    }
}

// The X.509 certificate objects of one slot, handed one by one to `visit`
// with the object; `visit` returns false to stop. The object list is freed
// on every path.
template <class F>
void ReadSlot(QORPKCS11Lib::Slot* slot, F&& visit) {
    QORPKCS11Lib::PKCS11Vector<QORPKCS11Lib::Object*> objects = slot->FindObjects(QORPKCS11Lib::Slot::Certificates);
    try {
        for (size_t i = 0; i < objects.GetSize(); ++i) {
            QORPKCS11Lib::Object* object = objects[i];
            if (static_cast<unsigned long>(object->m_Class.GetValue()) != CKO_CERTIFICATE) continue;
            QORPKCS11Lib::Certificate* certificate = dynamic_cast<QORPKCS11Lib::Certificate*>(object);
            if (certificate == nullptr)
                QORPKCS11Lib::PKCS11Exception::Throw(QORPKCS11Lib::ErrAttributeNotSet, "Attribute::GetValue");
            if (static_cast<unsigned long>(certificate->m_CertificateType.GetValue()) != CKC_X_509) continue;
            QORPKCS11Lib::X509Certificate* x509 = dynamic_cast<QORPKCS11Lib::X509Certificate*>(object);
            if (x509 == nullptr)
                QORPKCS11Lib::PKCS11Exception::Throw(QORPKCS11Lib::ErrAttributeNotSet, "Attribute::GetValue");
            const QORPKCS11Lib::PKCS11Array<unsigned char>& der = x509->m_Value.GetValue();
            X509Certificate imported(der.GetData(), static_cast<long>(der.GetSize()));
            if (!visit(*x509, imported)) break;
        }
    } catch (...) {
        slot->FreeObjectList(objects);
        throw;
    }
    slot->FreeObjectList(objects);
}

// A Cryptoki "not initialised" answer: what C_Finalize gives once the engine
// has finalised the same module.
bool IsNotInitialised(const QORPKCS11Lib::PKCS11Exception& e) {
    return e.GetErrorCode() == QORPKCS11Lib::PKCS11Exception::ConvertCryptokiErrorCode(CKR_CRYPTOKI_NOT_INITIALIZED);
}

}  // namespace

// ---- manager ----

Pkcs11Manager& Pkcs11Manager::Instance() {
    static Pkcs11Manager* instance = new Pkcs11Manager();
    return *instance;
}

ENGINE* Pkcs11Manager::GetEngine() const { return Pkcs11Engine::GetEngine(); }

void* Pkcs11Manager::GetEnginePinCb() const { return Pkcs11Engine::GetEnginePinCb(); }

void Pkcs11Manager::DropModule() {
    if (m_pModule != nullptr) {
        try {
            m_pModule->Finalize();
        } catch (const QORPKCS11Lib::PKCS11Exception&) {
        }
    }
    delete m_pModule;
    m_pModule = nullptr;
}

int Pkcs11Manager::Initialize(const wchar_t* modulePath, const wchar_t* enginePath) {
    if (modulePath == nullptr) return 0;
    if (m_pModule != nullptr) return 1;
    try {
        m_pModule = new QORPKCS11Lib::PKCS11Module(modulePath);
        ++m_nStart;
        m_pModule->Initialize();
        if (enginePath == nullptr ||
            Pkcs11Engine::Load(qorstd::QORStringW(enginePath), qorstd::QORStringW(modulePath)) == 1)
            return 1;
    } catch (...) {
    }
    DropModule();
    return 0;
}

int Pkcs11Manager::Finalize() {
    int result = 1;
    // The engine goes first; its keys are the caller's and must be gone.
    // Finishing it ends its own hold on the module, which it may finalise
    // on its way out.
    if (Pkcs11Engine::IsLoaded()) result = Pkcs11Engine::Finish();
    if (m_pModule == nullptr) return result;
    try {
        m_pModule->Finalize();
    } catch (const QORPKCS11Lib::PKCS11Exception& e) {
        if (!IsNotInitialised(e)) return 0;
    }
    delete m_pModule;
    m_pModule = nullptr;
    return result;
}

// ---- store ----

X509Pkcs11Store::X509Pkcs11Store() : m_nStart(0) {}

X509Pkcs11Store::~X509Pkcs11Store() { Close(); }

std::string X509Pkcs11Store::KeyIdentifier(unsigned long slotId, const unsigned char* id, size_t idLength) {
    return "slot_" + std::to_string(slotId) + "-id_" + Utils::Hex(id, static_cast<unsigned long>(idLength));
}

int X509Pkcs11Store::Open() {
    QORPKCS11Lib::PKCS11Module* module = Pkcs11Manager::Instance().GetModule();
    if (module == nullptr) return 0;
    Close();
    m_vSlots = module->GetSlots(1, 1);
    m_nStart = Pkcs11Manager::Instance().GetStart();
    if (m_vSlots.GetSize() == 0) CryptException::Throw(CryptException::SmartCardNotInserted, L"");
    return 1;
}

void X509Pkcs11Store::Close() {
    m_vSlots.RemoveAll();
    m_vKeySlots.RemoveAll();
}

bool X509Pkcs11Store::SlotsAlive() const {
    return Pkcs11Manager::Instance().GetModule() != nullptr && m_nStart == Pkcs11Manager::Instance().GetStart();
}

void X509Pkcs11Store::LogoutAll() {
    if (!SlotsAlive()) m_vKeySlots.RemoveAll();
    while (m_vKeySlots.GetSize() != 0) {
        QORPKCS11Lib::Slot* slot = m_vKeySlots[0];
        m_vKeySlots.RemoveAt(0);
        try {
            slot->Logout();
        } catch (const QORPKCS11Lib::PKCS11Exception& e) {
            // A login that never happened (a cancelled PIN) needs no logout.
            if (e.GetErrorCode() != QORPKCS11Lib::PKCS11Exception::ConvertCryptokiErrorCode(CKR_USER_NOT_LOGGED_IN))
                throw;
        }
    }
}

qorstd::QORVector<X509Certificate> X509Pkcs11Store::GetCertificates() const {
    qorstd::QORVector<X509Certificate> out;
    if (!SlotsAlive()) return out;
    for (size_t i = 0; i < m_vSlots.GetSize(); ++i) {
        try {
            ReadSlot(m_vSlots[i], [&](const QORPKCS11Lib::X509Certificate&, const X509Certificate& cert) {
                out.Add(cert);
                return true;
            });
        } catch (const QORPKCS11Lib::PKCS11Exception& e) {
            if (!IsUnreadableToken(e)) throw;
        }
    }
    return out;
}

int X509Pkcs11Store::FindCertificate(X509Certificate& certificate, int withKey) {
    int result = 0;
    if (!SlotsAlive()) {
        Close();
        return result;
    }
    for (size_t i = 0; i < m_vSlots.GetSize(); ++i) {
        QORPKCS11Lib::Slot* slot = m_vSlots[i];
        try {
            ReadSlot(slot, [&](const QORPKCS11Lib::X509Certificate& object, const X509Certificate& cert) {
                if (!certificate.Equals(cert)) return true;
                X509Certificate found(cert);
                if (withKey != 0) {
                    const QORPKCS11Lib::PKCS11Array<unsigned char>& id = object.m_Id.GetValue();
                    const std::string keyId =
                        KeyIdentifier(static_cast<unsigned long>(slot->GetSlotID()), id.GetData(), id.GetSize());
                    bool listed = false;
                    for (size_t k = 0; k < m_vKeySlots.GetSize(); ++k) listed = listed || m_vKeySlots[k] == slot;
                    if (!listed) m_vKeySlots.Add(slot);
                    LogInForKey(slot);
                    EVP_PKEY* key = nullptr;
                    FindPrivateKey(keyId.c_str(), &key);
                    try {
                        std::unique_ptr<CryptKey> wrapper(CryptKey::CreateKey(key));
                        found.SetPrivateKey(wrapper.get());
                    } catch (...) {
                        EVP_PKEY_free(key);
                        throw;
                    }
                    EVP_PKEY_free(key);
                }
                certificate = found;
                result = 1;
                return false;
            });
        } catch (const QORPKCS11Lib::PKCS11Exception& e) {
            if (!IsUnreadableToken(e)) throw;
        }
    }
    return result;
}

int X509Pkcs11Store::FindPrivateKey(const char* keyId, EVP_PKEY** key) const {
    const int code = Pkcs11Engine::LoadPrivateKey(keyId, key);
    if (code != 0) CryptException::Throw(code, L"");
    return 1;
}

}  // namespace QORCrypt2Lib
