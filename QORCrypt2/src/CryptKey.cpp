// The RSA and EC key objects reach into the legacy key structures (RSA
// methods, private exponent, EC scalar), which OpenSSL 3 marks deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "qorcrypt2/CryptKey.h"

#include <cstring>
#include <new>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include "CryptOpenSSL.h"
#include "qor_openssl/qor_param.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/x509/X509Certificate.h"

namespace QORCrypt2Lib {

namespace {

[[noreturn]] void Fail(int code, const wchar_t* text) { CryptException::Throw(code, text); }

// What a per-key RSA method must still do when its key goes: the finish of
// the method it was copied from.
struct OwnMethodData {
    int (*originalFinish)(RSA*);
};

int OwnMethodFinish(RSA* rsa) {
    RSA_METHOD* method = const_cast<RSA_METHOD*>(RSA_get_method(rsa));
    OwnMethodData* data = static_cast<OwnMethodData*>(RSA_meth_get0_app_data(method));
    int result = 1;
    if (data != nullptr && data->originalFinish != nullptr) result = data->originalFinish(rsa);
    delete data;
    // Nothing reads the method after its finish has run.
    RSA_meth_free(method);
    return result;
}

}  // namespace

CryptKey::~CryptKey() { FreeKey(); }

// Gives back this object's one reference; other holders of the same key keep theirs. The null
// makes a second call do nothing.
void CryptKey::FreeKey() {
    EVP_PKEY_free(m_pKey);
    m_pKey = nullptr;
}

// Adds a reference instead of copying, so both holders share one EVP_PKEY, and a change made
// inside it would show in both. The caller owes one EVP_PKEY_free for a result that is not null.
EVP_PKEY* CryptKey::CloneKey(EVP_PKEY* key) {
    if (key == nullptr) return nullptr;
    if (EVP_PKEY_up_ref(key) != 1) return nullptr;
    return key;
}

// An RSA-PSS key (RSASSA-PSS in its SubjectPublicKeyInfo, signing with
// PSS padding only) is an RSA key of the RSA kind.
bool CryptKey::IsOfType(const EVP_PKEY* key, int type) {
    if (key == nullptr) return false;
    const int id = EVP_PKEY_get_base_id(key);
    return id == type || (type == EVP_PKEY_RSA && id == EVP_PKEY_RSA_PSS);
}

void CryptKey::TakeReference(EVP_PKEY* key, int type) {
    // The new reference is taken before the old key is let go, because key may be m_pKey itself,
    // whose last reference FreeKey could drop. A null key or one of the wrong kind leaves the
    // object empty without an error.
    EVP_PKEY* fresh = IsOfType(key, type) ? CloneKey(key) : nullptr;
    FreeKey();
    m_pKey = fresh;
}

// Where TakeReference passes over a mismatch silently, this drops the key and throws; the imports
// below do not check the kind themselves.
void CryptKey::RequireType(int type) {
    if (IsOfType(m_pKey, type)) return;
    FreeKey();
    Fail(CryptException::UnableToReadPrivateKey, L"");
}

// The new object takes a reference of its own, so the caller still has to free key, and owns the
// object too. Null comes back for a null key and for kinds other than RSA, RSA-PSS and EC.
CryptKey* CryptKey::CreateKey(EVP_PKEY* key) {
    if (key == nullptr) return nullptr;
    switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
        case EVP_PKEY_RSA_PSS: return new CryptKeyRSA(key);
        case EVP_PKEY_EC: return new CryptKeyEC(key);
        default: return nullptr;
    }
}

void CryptKey::ImportPEM(const char* pszKey, const wchar_t* password) {
    if (pszKey == nullptr) Fail(CryptException::InvalidParameter, L"CryptKey - pszKey=NULL");
    if (pszKey[0] == '\0') Fail(CryptException::InvalidParameter, L"CryptKey - nKeyLength=0");
    ImportPEM(reinterpret_cast<const unsigned char*>(pszKey), static_cast<int>(std::strlen(pszKey)), password);
}

void CryptKey::ImportPEM(const char* pszKey, const char* password) {
    if (pszKey == nullptr) Fail(CryptException::InvalidParameter, L"CryptKey - pszKey=NULL");
    if (pszKey[0] == '\0') Fail(CryptException::InvalidParameter, L"CryptKey - nKeyLength=0");
    ImportPEM(reinterpret_cast<const unsigned char*>(pszKey), static_cast<int>(std::strlen(pszKey)), password);
}

void CryptKey::ImportPEM(const unsigned char* pData, int nSize, const wchar_t* password) {
    // Has to outlive the inner import, which uses the text that this object wipes in its
    // destructor. A password that cannot be narrowed makes it throw before the old key is touched.
    Detail::NarrowPassword narrow(password);
    ImportPEM(pData, nSize, narrow.Get());
}

void CryptKey::ImportPEM(const unsigned char* pData, int nSize, const char* password) {
    if (pData == nullptr) Fail(CryptException::InvalidParameter, L"CryptKey - pData=NULL");
    if (nSize < 1) Fail(CryptException::InvalidParameter, L"CryptKey - nSize<=0");
    BIO* bio = BIO_new_mem_buf(pData, nSize);
    if (bio == nullptr) Fail(CryptException::OutOfMemory, L"CryptKey - pBioKey=NULL");
    // Up to here a bad argument leaves the old key in place; from here on a failed read leaves the
    // object empty.
    FreeKey();
    // QueueShowsWrongPassword judges by the error queue, so errors left by earlier calls could
    // make a damaged key look like a wrong password.
    ERR_clear_error();
    // The password goes through an explicit callback: OpenSSL's terminal
    // prompt is never reached, also when no password is given. A key that
    // asks for more derivation work than any real one is not read.
    m_pKey = QOR_Param_ReadPemKey(bio, Detail::PasswordCallback, const_cast<char*>(password));
    BIO_free(bio);
    if (m_pKey == nullptr)
        Fail(Detail::QueueShowsWrongPassword() ? CryptException::IncorrectPassword
                                               : CryptException::UnableToReadPrivateKey,
             L"");
}

void CryptKey::ImportPKCS12(const unsigned char* pData, long nSize, const wchar_t* password) {
    Detail::NarrowPassword narrow(password);
    ImportPKCS12(pData, nSize, narrow.Get());
}

void CryptKey::ImportPKCS12(const unsigned char* pData, long nSize, const char* password) {
    if (pData == nullptr) Fail(CryptException::InvalidParameter, L"CryptKey - pData=NULL");
    if (nSize < 1) Fail(CryptException::InvalidParameter, L"CryptKey - nSize<=0");
    FreeKey();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    Detail::ParsePkcs12(pData, nSize, password, &key, &cert, nullptr, L"CryptKey - pData=NULL");
    X509_free(cert);
    if (key == nullptr) Fail(CryptException::UnableToReadPrivateKey, L"");
    m_pKey = key;
}

void CryptKey::ImportX509(const X509Certificate& cert, cptKeyType eKeyType) {
    if (cert.GetX509() == nullptr) Fail(CryptException::InvalidParameter, L"CryptKey - cert.GetX509()=NULL");
    FreeKey();
    switch (eKeyType) {
        case cptKeyRsaPublic:
        case cptKeyEcPublic: m_pKey = X509_get_pubkey(cert.GetX509()); break;
        case cptKeyRsaPrivate:
        case cptKeyEcPrivate:
            if (cert.GetPrivateKey() != nullptr && cert.GetPrivateKey()->GetKey() != nullptr) {
                m_pKey = CloneKey(cert.GetPrivateKey()->GetKey());
            } else if (eKeyType == cptKeyRsaPrivate) {
                // A shell of modulus and exponent, through which an outside
                // signer works once a private-encrypt callback is set.
                EVP_PKEY* pub = X509_get0_pubkey(cert.GetX509());
                const RSA* source = pub ? EVP_PKEY_get0_RSA(pub) : nullptr;
                if (source != nullptr) {
                    const BIGNUM* n = nullptr;
                    const BIGNUM* e = nullptr;
                    // These numbers still belong to the certificate's key, while RSA_set0_key
                    // takes ownership of what it is given, hence the BN_dup copies.
                    RSA_get0_key(source, &n, &e, nullptr);
                    RSA* rsa = RSA_new();
                    EVP_PKEY* shell = EVP_PKEY_new();
                    BIGNUM* nc = n ? BN_dup(n) : nullptr;
                    BIGNUM* ec = e ? BN_dup(e) : nullptr;
                    if (rsa != nullptr && shell != nullptr && nc != nullptr && ec != nullptr &&
                        RSA_set0_key(rsa, nc, ec, nullptr) == 1) {
                        // Each handover is followed by clearing the local pointer, so the frees
                        // below, which accept null, release just what was not passed on.
                        nc = ec = nullptr;
                        if (EVP_PKEY_assign_RSA(shell, rsa) == 1) {
                            rsa = nullptr;
                            m_pKey = shell;
                            shell = nullptr;
                        }
                    }
                    BN_free(nc);
                    BN_free(ec);
                    RSA_free(rsa);
                    EVP_PKEY_free(shell);
                }
            }
            break;
        // A pair type such as cptKeyRsaPair also ends here, and by then the old key has been
        // dropped.
        default: Fail(CryptException::InvalidParameter, L"CryptKey - eKeyType");
    }
    // Catches the branches that found nothing, for instance cptKeyEcPrivate with a certificate
    // object that carries no private key, as the shell is built for RSA only.
    if (m_pKey == nullptr) Fail(CryptException::UnableToReadPrivateKey, L"");
}

// ---- RSA ----

CryptKeyRSA::CryptKeyRSA(EVP_PKEY* key) : m_pfnPrivateEncrypt(nullptr) {
    // A key of another kind is refused silently, leaving m_pKey null; GetRSA then gives null and
    // the callback stays null.
    TakeReference(key, EVP_PKEY_RSA);
    const RSA* rsa = GetRSA();
    if (rsa != nullptr) m_pfnPrivateEncrypt = RSA_meth_get_priv_enc(RSA_get_method(rsa));
}

CryptKeyRSA::CryptKeyRSA(const CryptKeyRSA& other) : CryptKeyOf(), m_pfnPrivateEncrypt(other.m_pfnPrivateEncrypt) {
    TakeReference(other.m_pKey, EVP_PKEY_RSA);
}

CryptKeyRSA& CryptKeyRSA::operator=(const CryptKeyRSA& other) {
    if (this == &other) return *this;
    TakeReference(other.m_pKey, EVP_PKEY_RSA);
    m_pfnPrivateEncrypt = other.m_pfnPrivateEncrypt;
    return *this;
}

CryptKey::cptKeyType CryptKeyRSA::GetKeyType() const {
    const RSA* rsa = GetRSA();
    if (rsa == nullptr) return cptKeyNone;
    const BIGNUM* n = nullptr;
    const BIGNUM* d = nullptr;
    RSA_get0_key(rsa, &n, nullptr, &d);
    // The pair has to be tested first, since either single test would also match it. The shell
    // from ImportX509 has no private exponent and reports cptKeyRsaPublic, even when a callback
    // can sign through it.
    if (d != nullptr && n != nullptr) return cptKeyRsaPair;
    if (d != nullptr) return cptKeyRsaPrivate;
    if (n != nullptr) return cptKeyRsaPublic;
    return cptKeyNone;
}

// Borrowed from m_pKey: the pointer is not to be freed and must not be used after an import or
// assignment has replaced the key.
RSA* CryptKeyRSA::GetRSA() { return m_pKey ? const_cast<RSA*>(EVP_PKEY_get0_RSA(m_pKey)) : nullptr; }

const RSA* CryptKeyRSA::GetRSA() const { return m_pKey ? EVP_PKEY_get0_RSA(m_pKey) : nullptr; }

int CryptKeyRSA::GetLength() const {
    const RSA* rsa = GetRSA();
    // In bytes of the modulus: 256 for a 2048-bit key.
    return rsa ? RSA_size(rsa) : 0;
}

// Makes private-key encryption with this key run through function. The rebuilt key keeps no
// private exponent, so GetKeyType reports cptKeyRsaPublic afterwards, even for a former pair.
// Other holders of the old EVP_PKEY are unaffected, because this object swaps its key instead of
// changing the shared one.
void CryptKeyRSA::SetPrivateEncryptCallback(PrivateEncryptFunction function) {
    const RSA* current = GetRSA();
    if (current == nullptr) Fail(CryptException::UnableToReadPrivateKey, L"");
    // OpenSSL 3 ignores a method switched on a key already inside an
    // EVP_PKEY, so the key is rebuilt: a new RSA of modulus and exponent
    // with a method of its own, freed together with that RSA.
    const RSA_METHOD* base = RSA_get_method(current);
    if (base == nullptr) base = RSA_get_default_method();
    const BIGNUM* n = nullptr;
    const BIGNUM* e = nullptr;
    RSA_get0_key(current, &n, &e, nullptr);

    // A duplicate, as setting the callback on base itself would change it for every key that uses
    // that method.
    RSA_METHOD* method = RSA_meth_dup(base);
    OwnMethodData* data = new (std::nothrow) OwnMethodData{RSA_meth_get_finish(base)};
    RSA* rsa = RSA_new();
    EVP_PKEY* key = EVP_PKEY_new();
    BIGNUM* nc = n ? BN_dup(n) : nullptr;
    BIGNUM* ec = e ? BN_dup(e) : nullptr;
    bool ok = method != nullptr && data != nullptr && rsa != nullptr && key != nullptr && nc != nullptr &&
              ec != nullptr && RSA_meth_set0_app_data(method, data) == 1 &&
              RSA_meth_set_priv_enc(method, function) == 1 && RSA_meth_set_finish(method, OwnMethodFinish) == 1;
    if (ok) {
        // From here the method belongs to the RSA and goes with it.
        ok = RSA_set_method(rsa, method) == 1;
        if (ok) {
            method = nullptr;
            data = nullptr;
            ok = RSA_set0_key(rsa, nc, ec, nullptr) == 1;
            if (ok) nc = ec = nullptr;
        }
    }
    if (ok && EVP_PKEY_assign_RSA(key, rsa) == 1) {
        rsa = nullptr;
        // The old key goes only once the new one is complete, so a failure above leaves this
        // object unchanged.
        FreeKey();
        m_pKey = key;
        key = nullptr;
    } else {
        ok = false;
    }
    BN_free(nc);
    BN_free(ec);
    RSA_free(rsa);
    EVP_PKEY_free(key);
    if (method != nullptr) RSA_meth_free(method);
    delete data;
    // Thrown only after the cleanup, since these raw pointers have no owner that would free them
    // during unwinding.
    if (!ok) Fail(CryptException::Internal, L"");
    m_pfnPrivateEncrypt = function;
}

// ---- EC ----

CryptKeyEC::CryptKeyEC(EVP_PKEY* key) { TakeReference(key, EVP_PKEY_EC); }

CryptKeyEC::CryptKeyEC(const CryptKeyEC& other) : CryptKeyOf() { TakeReference(other.m_pKey, EVP_PKEY_EC); }

CryptKeyEC& CryptKeyEC::operator=(const CryptKeyEC& other) {
    if (this != &other) TakeReference(other.m_pKey, EVP_PKEY_EC);
    return *this;
}

CryptKey::cptKeyType CryptKeyEC::GetKeyType() const {
    const EC_KEY* ec = GetKeyEC();
    if (ec == nullptr) return cptKeyNone;
    // An EC key can hold its private scalar without the public point, so the two are tested apart
    // and cptKeyEcPrivate is kept distinct from the pair.
    const bool priv = EC_KEY_get0_private_key(ec) != nullptr;
    const bool pub = EC_KEY_get0_public_key(ec) != nullptr;
    if (priv && pub) return cptKeyEcPair;
    if (priv) return cptKeyEcPrivate;
    if (pub) return cptKeyEcPublic;
    return cptKeyNone;
}

// Borrowed in the same way as GetRSA's result; the const_cast is needed because OpenSSL 3 returns
// a const pointer here.
EC_KEY* CryptKeyEC::GetKeyEC() { return m_pKey ? const_cast<EC_KEY*>(EVP_PKEY_get0_EC_KEY(m_pKey)) : nullptr; }

const EC_KEY* CryptKeyEC::GetKeyEC() const { return m_pKey ? EVP_PKEY_get0_EC_KEY(m_pKey) : nullptr; }

}  // namespace QORCrypt2Lib
