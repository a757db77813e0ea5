// Private-key wrappers: an abstract key holding one reference to an OpenSSL
// key, with RSA and EC classes that accept only their own key type.
#pragma once

#include <cstring>

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>

#include "x509pp/OpenSSLHelpers.h"
#include "x509pp/Policy.h"

namespace x509pp {

// Declared ahead because CreateKey in the base names both classes before they are defined.
template <class P>
class BasicKeyRSA;
template <class P>
class BasicKeyEC;

// m_pKey is either null or one counted reference that this object must give back. The base imports
// a key of whatever type it finds; the type test is added by TypedKey.
template <class P>
class BasicKey {
public:
    BasicKey() : m_pKey(nullptr)
    {}
    // The base leaves the key alone: the concrete classes release it.
    virtual ~BasicKey()
    {}

    // The argument checks come before FreeKey, so a null or empty text leaves the old key in
    // place. Once FreeKey has run, a failed read leaves the object without a key.
    virtual void ImportPEM(const char *pem, const wchar_t *password)
    {
        const std::wstring prefix(P::KeyPrefix());
        if (pem == nullptr)
            Fail<P>(P::BadParameter, prefix, L"pszKey=NULL");
        if (*pem == '\0')
            Fail<P>(P::BadParameter, prefix, L"nKeyLength=0");
        // The BIO reads straight from the caller's buffer. ReadPemPrivateKey frees the BIO on
        // success and failure, so it must not be freed again here.
        BIO *bio = BIO_new_mem_buf(pem, static_cast<int>(std::strlen(pem)));
        if (bio == nullptr)
            Fail<P>(P::OutOfMemory, prefix, L"pBioKey=NULL");
        FreeKey();
        EVP_PKEY *key = nullptr;
        switch (ReadPemPrivateKey(bio, password, &key)) {
        case KeyStatus::Ok:
            m_pKey = key;
            return;
        // Fail does not return, so these cases cannot run into one another.
        case KeyStatus::BadPasswordCharacters:
            Fail<P>(P::PasswordCharacters);
        case KeyStatus::WrongPassword:
            Fail<P>(P::WrongPassword);
        default:
            Fail<P>(P::KeyUnreadable);
        }
    }

    virtual void ImportPKCS12(const unsigned char *data, long length, const wchar_t *password)
    {
        const std::wstring prefix(P::KeyPrefix());
        if (data == nullptr)
            Fail<P>(P::BadParameter, prefix, L"pData=NULL");
        if (length <= 0)
            Fail<P>(P::BadParameter, prefix, L"nSize<=0");
        // d2i_PKCS12 advances the pointer it is given, so it gets a copy. A decoding failure
        // happens before FreeKey and keeps the old key.
        const unsigned char *p = data;
        PKCS12 *p12 = d2i_PKCS12(nullptr, &p, length);
        if (p12 == nullptr)
            Fail<P>(P::Pkcs12Decode);
        FreeKey();
        EVP_PKEY *key = nullptr;
        // ParsePkcs12 takes over p12 and frees it on every path. The null last argument drops the
        // certificate.
        switch (ParsePkcs12(p12, password, &key, nullptr)) {
        case KeyStatus::Ok:
            break;
        case KeyStatus::BadPasswordCharacters:
            Fail<P>(P::PasswordCharacters);
        case KeyStatus::WrongPassword:
            Fail<P>(P::WrongPassword);
        default:
            Fail<P>(P::Pkcs12Parse);
        }
        // Ok only means that the structure parsed; a file holding just certificates gives no key
        // and is rejected here.
        if (key == nullptr)
            Fail<P>(P::KeyUnreadable);
        m_pKey = key;
    }

    // The codes of the two key classes do not overlap: RSA answers 0 to 3 and EC 0 or 4 to 6, so a
    // non-zero value tells both the type and the parts present.
    virtual int GetKeyType() const = 0;

    // Gives back this object's reference only; the key lives on while others hold one. Nulling the
    // pointer makes a second call harmless.
    virtual void FreeKey()
    {
        if (m_pKey != nullptr) {
            EVP_PKEY_free(m_pKey);
            m_pKey = nullptr;
        }
    }

    // One more reference to the same key, never a copy of the material.
    virtual EVP_PKEY *CloneKey(EVP_PKEY *key)
    {
        if (key == nullptr)
            return nullptr;
        // The pointer returned is key itself, and the caller owes one EVP_PKEY_free for it.
        return EVP_PKEY_up_ref(key) == 1 ? key : nullptr;
    }

    // A new RSA or EC key object over its own reference to key; null for a
    // null key or another key type.
    static BasicKey *CreateKey(EVP_PKEY *key)
    {
        if (key == nullptr)
            return nullptr;
        // Keys restricted to RSA-PSS have a type number of their own and so give null here. The
        // caller keeps its own reference and must delete the object returned.
        switch (EVP_PKEY_get_base_id(key)) {
        case EVP_PKEY_RSA:
            return new BasicKeyRSA<P>(key);
        case EVP_PKEY_EC:
            return new BasicKeyEC<P>(key);
        default:
            return nullptr;
        }
    }

    EVP_PKEY *m_pKey;

protected:
    // Copies nothing on purpose: the derived class takes its own reference afterwards through
    // HoldIfType or AssignIfType.
    BasicKey(const BasicKey &) : m_pKey(nullptr)
    {}
    BasicKey &operator=(const BasicKey &)
    {
        return *this;
    }

    // Holds a new reference to key when it has the wanted type.
    void HoldIfType(EVP_PKEY *key, int type)
    {
        if (key != nullptr && EVP_PKEY_get_base_id(key) == type)
            m_pKey = CloneKey(key);
    }
    void AssignIfType(EVP_PKEY *key, int type)
    {
        // Covers self-assignment and two objects sharing one key; the reference already held stays
        // valid.
        if (key == m_pKey)
            return;
        // A null key or one of another type gives null, so assigning it empties this object rather
        // than keeping the old key.
        EVP_PKEY *fresh = (key != nullptr && EVP_PKEY_get_base_id(key) == type) ? CloneKey(key) : nullptr;
        FreeKey();
        m_pKey = fresh;
    }
    void RequireType(int type)
    {
        // The key is released before the throw, so a caller that catches the error finds an empty
        // object and not a key of the wrong type.
        if (m_pKey != nullptr && EVP_PKEY_get_base_id(m_pKey) != type) {
            FreeKey();
            Fail<P>(P::KeyUnreadable);
        }
    }
    bool HasBnParam(const char *name) const
    {
        // Must start as null so that OpenSSL allocates the number. The copy may be a private
        // value, hence the clearing free, which also accepts null.
        BIGNUM *bn = nullptr;
        const bool has = m_pKey != nullptr && EVP_PKEY_get_bn_param(m_pKey, name, &bn) == 1 && bn != nullptr;
        BN_clear_free(bn);
        return has;
    }
};

// A key class that holds only keys of one OpenSSL type.
template <class P, int Type>
class TypedKey : public BasicKey<P> {
    typedef BasicKey<P> Base;

public:
    TypedKey()
    {}
    // A key of another type is not an error here: the object just stays empty.
    explicit TypedKey(EVP_PKEY *key)
    {
        this->HoldIfType(key, Type);
    }
    TypedKey(const TypedKey &other) : Base()
    {
        this->HoldIfType(other.m_pKey, Type);
    }
    TypedKey &operator=(const TypedKey &other)
    {
        this->AssignIfType(other.m_pKey, Type);
        return *this;
    }
    // The release has to happen at this level because the base destructor does not do it.
    ~TypedKey() override
    {
        this->FreeKey();
    }

    // The base loads any key type first; a key of the wrong type is then dropped and reported as
    // KeyUnreadable.
    void ImportPEM(const char *pem, const wchar_t *password) override
    {
        Base::ImportPEM(pem, password);
        this->RequireType(Type);
    }
    void ImportPKCS12(const unsigned char *data, long length, const wchar_t *password) override
    {
        Base::ImportPKCS12(data, length, password);
        this->RequireType(Type);
    }
};

template <class P>
class BasicKeyRSA : public TypedKey<P, EVP_PKEY_RSA> {
public:
    BasicKeyRSA()
    {}
    explicit BasicKeyRSA(EVP_PKEY *key) : TypedKey<P, EVP_PKEY_RSA>(key)
    {}

    // 0 none, 1 modulus only, 2 private exponent only, 3 both.
    int GetKeyType() const override
    {
        if (this->m_pKey == nullptr)
            return 0;
        const bool n = this->HasBnParam(OSSL_PKEY_PARAM_RSA_N);
        const bool d = this->HasBnParam(OSSL_PKEY_PARAM_RSA_D);
        // The two flags add up as bits: a full private key gives 1 | 2 = 3, a public key gives 1.
        return (n ? 1 : 0) | (d ? 2 : 0);
    }
    // Modulus length in bytes.
    int GetLength() const
    {
        // For a 2048-bit key this is 256.
        return this->m_pKey ? EVP_PKEY_get_size(this->m_pKey) : 0;
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Borrowed; only for callers that still work on the legacy structure.
    RSA *GetRSA()
    {
        return this->m_pKey ? const_cast<RSA *>(EVP_PKEY_get0_RSA(this->m_pKey)) : nullptr;
    }
    const RSA *GetRSA() const
    {
        return this->m_pKey ? EVP_PKEY_get0_RSA(this->m_pKey) : nullptr;
    }
#pragma GCC diagnostic pop
};

template <class P>
class BasicKeyEC : public TypedKey<P, EVP_PKEY_EC> {
public:
    BasicKeyEC()
    {}
    explicit BasicKeyEC(EVP_PKEY *key) : TypedKey<P, EVP_PKEY_EC>(key)
    {}

    // 0 none, 4 public point only, 5 private value only, 6 both.
    int GetKeyType() const override
    {
        if (this->m_pKey == nullptr)
            return 0;
        const bool priv = this->HasBnParam(OSSL_PKEY_PARAM_PRIV_KEY);
        size_t len = 0;
        // With a null buffer OpenSSL only reports the size, so the point is detected without being
        // copied.
        const bool pub =
            EVP_PKEY_get_octet_string_param(this->m_pKey, OSSL_PKEY_PARAM_PUB_KEY, nullptr, 0, &len) == 1 && len > 0;
        if (priv && pub)
            return 6;
        if (priv)
            return 5;
        if (pub)
            return 4;
        return 0;
    }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    // Borrowed like GetRSA's result: it must not be freed, and it is valid only while the key is
    // held.
    EC_KEY *GetKeyEC()
    {
        return this->m_pKey ? const_cast<EC_KEY *>(EVP_PKEY_get0_EC_KEY(this->m_pKey)) : nullptr;
    }
    const EC_KEY *GetKeyEC() const
    {
        return this->m_pKey ? EVP_PKEY_get0_EC_KEY(this->m_pKey) : nullptr;
    }
#pragma GCC diagnostic pop
};

}  // namespace x509pp
