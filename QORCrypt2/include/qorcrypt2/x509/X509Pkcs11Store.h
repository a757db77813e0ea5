// Certificates on PKCS#11 tokens, with their private keys through the
// OpenSSL PKCS#11 engine, and the process-wide manager of the one Cryptoki
// module the library uses.
#pragma once

#include <string>

#include "qorcrypt2/x509/X509Store.h"
#include "qorpkcs11/PKCS11Containers.h"

namespace QORPKCS11Lib {
class PKCS11Module;
class Slot;
}  // namespace QORPKCS11Lib

namespace QORCrypt2Lib {

class Pkcs11Manager {
public:
    virtual ~Pkcs11Manager() {}

    // The process-wide instance, made on first use.
    static Pkcs11Manager& Instance();

    // 1 when the module (and, with an engine path, the engine) is loaded or
    // was already; 0 otherwise, with nothing left loaded.
    int Initialize(const wchar_t* modulePath, const wchar_t* enginePath);
    // Finishes the engine first (its keys must be gone by then), then
    // finalises and unloads the module; 1 on success or when nothing was
    // loaded. The next Initialize starts the module afresh, so it sees the
    // tokens (and the module's configuration) as a first start would.
    int Finalize();

    // The module while PKCS#11 is initialised, else null.
    QORPKCS11Lib::PKCS11Module* GetModule() const { return m_pModule; }
    // Which start the module is of: a store's slots belong to the module of
    // the start it was opened in, and go with it.
    unsigned long GetStart() const { return m_nStart; }
    ENGINE* GetEngine() const;
    void* GetEnginePinCb() const;

private:
    Pkcs11Manager() : m_pModule(nullptr), m_nStart(0) {}
    void DropModule();
    Pkcs11Manager(const Pkcs11Manager&) = delete;
    Pkcs11Manager& operator=(const Pkcs11Manager&) = delete;

    QORPKCS11Lib::PKCS11Module* m_pModule;
    unsigned long m_nStart;
};

class X509Pkcs11Store : public X509Store {
public:
    X509Pkcs11Store();
    ~X509Pkcs11Store() override;

    int FindCertificate(X509Certificate& certificate, int withKey) override;
    using X509Store::FindCertificate;
    qorstd::QORVector<X509Certificate> GetCertificates() const override;
    virtual int Open();
    virtual void Close();

    void LogoutAll();
    int FindPrivateKey(const char* keyId, EVP_PKEY** key) const;

    // "slot_<decimal slot id>-id_<lower-case hex CKA_ID>".
    static std::string KeyIdentifier(unsigned long slotId, const unsigned char* id, size_t idLength);

private:
    // False once the module the slots came from has stopped: the slots are
    // then gone with it, and the store answers as a closed one.
    bool SlotsAlive() const;

    QORPKCS11Lib::PKCS11Vector<QORPKCS11Lib::Slot*> m_vSlots;
    QORPKCS11Lib::PKCS11Vector<QORPKCS11Lib::Slot*> m_vKeySlots;
    unsigned long m_nStart;
};

}  // namespace QORCrypt2Lib
