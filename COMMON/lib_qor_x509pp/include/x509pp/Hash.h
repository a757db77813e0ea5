// Digest algorithms by number, name and object identifier, and one running
// OpenSSL digest.
#pragma once

#include <cstring>
#include <string>

#include <openssl/evp.h>

#include "x509pp/Policy.h"
#include "x509pp/TextUtils.h"

namespace x509pp {

// The name serves twice: as the key for EVP_get_digestbyname and as the upper-case form that
// GetHashAlgorithmByName compares with.
struct HashRow {
    const char *name;
    const char *oid;
};

// Rows 1 to 5: SHA-1, SHA-224, SHA-256, SHA-384, SHA-512; row 0 is none.
inline const HashRow *HashTable()
{
    static const HashRow rows[6] = {{"", ""},
                                    {"SHA1", "1.3.14.3.2.26"},
                                    {"SHA224", "2.16.840.1.101.3.4.2.4"},
                                    {"SHA256", "2.16.840.1.101.3.4.2.1"},
                                    {"SHA384", "2.16.840.1.101.3.4.2.2"},
                                    {"SHA512", "2.16.840.1.101.3.4.2.3"}};
    return rows;
}

// The static methods translate between number, name, OID and EVP_MD through HashTable, whose row
// index is the enum value, so both must keep the same order. An instance runs one digest: Update
// any number of times, Finish once, then Reset before the next message.
template <class P>
class BasicHash {
public:
    enum HashAlgorithm { hashNone = 0, hashSHA1 = 1, hashSHA224 = 2, hashSHA256 = 3, hashSHA384 = 4, hashSHA512 = 5 };
    typedef typename P::String String;
    typedef typename P::Bytes Bytes;

    static String GetHashAlgorithmOid(int alg)
    {
        return String(Known(alg) ? HashTable()[alg].oid : "");
    }
    static String GetHashAlgorithmName(int alg)
    {
        return String(Known(alg) ? HashTable()[alg].name : "");
    }

    static const EVP_MD *GetHashEVP(int alg)
    {
        if (!Known(alg))
            return nullptr;
        const EVP_MD *md = EVP_get_digestbyname(HashTable()[alg].name);
        // A missing SHA-1 comes back as null instead of an exception, as an unknown number does;
        // the constructor turns both into HashError. For 3 the text reads "SHA256 not
        // supported...".
        if (md == nullptr && alg != hashSHA1) {
            std::wstring text = std::wstring(P::HashPrefix()) + L"SHA" + std::to_wstring(Bits(alg)) +
                                L" not supported by this version of OpenSSL";
            P::Throw(P::Algorithm, text.c_str());
        }
        return md;
    }

    static HashAlgorithm GetHashAlgorithmByOID(const char *oid)
    {
        if (oid == nullptr)
            Fail<P>(P::BadParameter, std::wstring(P::HashPrefix()), L"pszOID == NULL");
        for (int i = 1; i <= 5; ++i)
            if (std::strcmp(oid, HashTable()[i].oid) == 0)
                return static_cast<HashAlgorithm>(i);
        Fail<P>(P::Algorithm);
    }

    static HashAlgorithm GetHashAlgorithmByName(const char *name)
    {
        if (name == nullptr)
            Fail<P>(P::BadParameter, std::wstring(P::HashPrefix()), L"pszName == NULL");
        // Upper case first, because the table holds upper-case names: "sha256" becomes "SHA256"
        // and finds row 3.
        const std::string key = TextUtils::ToUpper(name);
        for (int i = 1; i <= 5; ++i)
            if (key == HashTable()[i].name)
                return static_cast<HashAlgorithm>(i);
        Fail<P>(P::Algorithm);
    }

    static const EVP_MD *GetHashEVPByName(const char *name)
    {
        return GetHashEVP(GetHashAlgorithmByName(name));
    }

    explicit BasicHash(int alg) : m_pCtx(nullptr), m_pMd(nullptr), m_eHashAlg(hashNone)
    {
        // A throw in a constructor skips the destructor, so the digest is looked up before the
        // context is allocated.
        const EVP_MD *md = GetHashEVP(alg);
        if (md == nullptr)
            Fail<P>(P::HashError, std::wstring(P::HashPrefix()), L"Error loading Message Digest");
        m_pCtx = EVP_MD_CTX_new();
        if (m_pCtx == nullptr)
            Fail<P>(P::OutOfMemory);
        EVP_DigestInit_ex(m_pCtx, md, nullptr);
        m_pMd = md;
        m_eHashAlg = static_cast<HashAlgorithm>(alg);
    }
    virtual ~BasicHash()
    {
        EVP_MD_CTX_free(m_pCtx);
    }
    BasicHash(const BasicHash &) = delete;
    BasicHash &operator=(const BasicHash &) = delete;

    void Update(const unsigned char *data, unsigned long length)
    {
        if (EVP_DigestUpdate(m_pCtx, data, length) == 0)
            Fail<P>(P::HashError, std::wstring(P::HashPrefix()), L"Error updating Message Digest");
    }
    void Update(const Bytes &data)
    {
        Update(data.GetData(), static_cast<unsigned long>(data.GetSize()));
    }

    // The array afterwards holds exactly the digest.
    void Finish(Bytes &out)
    {
        unsigned char value[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(m_pCtx, value, &n) == 0)
            Fail<P>(P::HashError, std::wstring(P::HashPrefix()), L"Error finalizing Message Digest");
        // An ExactByteArray refuses to shrink through SetSize: an array still holding 64 bytes of
        // SHA-512 could not take 32 bytes of SHA-256 unless emptied first.
        out.RemoveAll();
        out.SetSize(n);
        std::memcpy(out.GetData(), value, n);
    }

    void Reset()
    {
        // EVP_MD_CTX_reset also drops the chosen digest, which is why m_pMd is kept and passed in
        // again. A finished context takes no more data until this has run.
        EVP_MD_CTX_reset(m_pCtx);
        EVP_DigestInit_ex(m_pCtx, m_pMd, nullptr);
    }

    HashAlgorithm GetAlgorithm() const
    {
        return m_eHashAlg;
    }

protected:
    static bool Known(int alg)
    {
        return alg >= 1 && alg <= 5;
    }
    // The number that follows "SHA" in the name, hence 1 and not 160 for SHA-1. The index is not
    // checked here, so alg must have passed Known.
    static int Bits(int alg)
    {
        static const int bits[6] = {0, 1, 224, 256, 384, 512};
        return bits[alg];
    }

    EVP_MD_CTX *m_pCtx;
    // Belongs to OpenSSL and is not freed here, unlike m_pCtx.
    const EVP_MD *m_pMd;
    HashAlgorithm m_eHashAlg;
};

}  // namespace x509pp
