// Private and public keys of the library over OpenSSL keys, shared by
// reference count.
#pragma once

#include <openssl/evp.h>

namespace QORCrypt2Lib {

class X509Certificate;

class CryptKey {
public:
    enum cptKeyType {
        cptKeyNone = 0,
        cptKeyRsaPublic = 1,
        cptKeyRsaPrivate = 2,
        cptKeyRsaPair = 3,
        cptKeyEcPublic = 4,
        cptKeyEcPrivate = 5,
        cptKeyEcPair = 6,
    };

    CryptKey() : m_pKey(nullptr) {}
    virtual ~CryptKey();

    virtual void ImportPEM(const char* pszKey, const wchar_t* password);
    virtual void ImportPEM(const char* pszKey, const char* password);
    virtual void ImportPEM(const unsigned char* pData, int nSize, const wchar_t* password);
    virtual void ImportPEM(const unsigned char* pData, int nSize, const char* password);
    virtual void ImportPKCS12(const unsigned char* pData, long nSize, const wchar_t* password);
    virtual void ImportPKCS12(const unsigned char* pData, long nSize, const char* password);
    virtual void ImportX509(const X509Certificate& cert, cptKeyType eKeyType);
    virtual cptKeyType GetKeyType() const = 0;
    virtual void FreeKey();
    virtual EVP_PKEY* CloneKey(EVP_PKEY* key);

    EVP_PKEY* GetKey() const { return m_pKey; }

    // A new RSA or EC key object holding its own reference to `key`; null for
    // a null key or any other kind.
    static CryptKey* CreateKey(EVP_PKEY* key);

protected:
    CryptKey(const CryptKey&) = delete;
    CryptKey& operator=(const CryptKey&) = delete;
    // Whether `key` belongs to the kind `type` (RSA takes RSA-PSS keys too).
    static bool IsOfType(const EVP_PKEY* key, int type);
    // Takes a reference to `key` when it is of type `type`, else empties.
    void TakeReference(EVP_PKEY* key, int type);
    // After a base import: keeps the key only when it is of type `type`.
    void RequireType(int type);

    EVP_PKEY* m_pKey;
};

// The imports of a key of one algorithm: the base's import, then a key of
// any other algorithm is let go and refused with UnableToReadPrivateKey.
template <int KeyType>
class CryptKeyOf : public CryptKey {
public:
    void ImportPEM(const char* pszKey, const wchar_t* password) override {
        Checked([&] { CryptKey::ImportPEM(pszKey, password); });
    }
    void ImportPEM(const char* pszKey, const char* password) override {
        Checked([&] { CryptKey::ImportPEM(pszKey, password); });
    }
    void ImportPEM(const unsigned char* pData, int nSize, const wchar_t* password) override {
        Checked([&] { CryptKey::ImportPEM(pData, nSize, password); });
    }
    void ImportPEM(const unsigned char* pData, int nSize, const char* password) override {
        Checked([&] { CryptKey::ImportPEM(pData, nSize, password); });
    }
    void ImportPKCS12(const unsigned char* pData, long nSize, const wchar_t* password) override {
        Checked([&] { CryptKey::ImportPKCS12(pData, nSize, password); });
    }
    void ImportPKCS12(const unsigned char* pData, long nSize, const char* password) override {
        Checked([&] { CryptKey::ImportPKCS12(pData, nSize, password); });
    }
    void ImportX509(const X509Certificate& cert, cptKeyType eKeyType) override {
        Checked([&] { CryptKey::ImportX509(cert, eKeyType); });
    }

protected:
    template <class F>
    void Checked(F&& import) {
        import();
        RequireType(KeyType);
    }
};

class CryptKeyRSA : public CryptKeyOf<EVP_PKEY_RSA> {
public:
    typedef int (*PrivateEncryptFunction)(int flen, const unsigned char* from, unsigned char* to, struct rsa_st* rsa,
                                          int padding);

    CryptKeyRSA() : m_pfnPrivateEncrypt(nullptr) {}
    explicit CryptKeyRSA(EVP_PKEY* key);
    CryptKeyRSA(const CryptKeyRSA& other);
    CryptKeyRSA& operator=(const CryptKeyRSA& other);
    ~CryptKeyRSA() override {}

    cptKeyType GetKeyType() const override;

    struct rsa_st* GetRSA();
    const struct rsa_st* GetRSA() const;
    int GetLength() const;
    // Routes this key's RSA private operation to `function`. The key gets an
    // RSA method of its own, so other keys keep theirs.
    void SetPrivateEncryptCallback(PrivateEncryptFunction function);
    PrivateEncryptFunction GetPrivateEncryptCallback() const { return m_pfnPrivateEncrypt; }

private:
    PrivateEncryptFunction m_pfnPrivateEncrypt;
};

class CryptKeyEC : public CryptKeyOf<EVP_PKEY_EC> {
public:
    CryptKeyEC() {}
    explicit CryptKeyEC(EVP_PKEY* key);
    CryptKeyEC(const CryptKeyEC& other);
    CryptKeyEC& operator=(const CryptKeyEC& other);
    ~CryptKeyEC() override {}

    cptKeyType GetKeyType() const override;

    struct ec_key_st* GetKeyEC();
    const struct ec_key_st* GetKeyEC() const;
};

}  // namespace QORCrypt2Lib
