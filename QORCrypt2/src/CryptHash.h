// The message digest of the library over an OpenSSL digest context, with
// the translations between the library's algorithm numbers, names, object
// identifiers, OpenSSL NIDs and digests.
#pragma once

#include <openssl/evp.h>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class CryptHash {
public:
    enum cptHashAlgorithm { cptHashNone = 0, cptHashSHA1 = 1, cptHashSHA224 = 2, cptHashSHA256 = 3, cptHashSHA384 = 4, cptHashSHA512 = 5 };

    explicit CryptHash(cptHashAlgorithm algorithm);
    virtual ~CryptHash();
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;

    void Update(const unsigned char* data, unsigned long length);
    void Update(const qorstd::QORArray<unsigned char>& data);
    unsigned long Finish(qorstd::QORArray<unsigned char>& digest);
    void Reset();

    cptHashAlgorithm GetAlgorithm() const { return m_eAlgorithm; }

    static qorstd::QORString GetHashAlgorithmName(cptHashAlgorithm algorithm);
    static qorstd::QORString GetHashAlgorithmOID(cptHashAlgorithm algorithm);
    static const EVP_MD* GetHashEVP(cptHashAlgorithm algorithm);
    static cptHashAlgorithm GetHashAlgorithmByName(const char* name);
    static const EVP_MD* GetHashEVPByName(const char* name);
    static cptHashAlgorithm GetHashAlgorithmByOID(const char* oid);
    static cptHashAlgorithm GetHashAlgorithmByNID(int nid);

    // One-shot digest of a byte string.
    static qorstd::QORArray<unsigned char> Digest(cptHashAlgorithm algorithm, const unsigned char* data,
                                                   unsigned long length);

private:
    EVP_MD_CTX* m_pContext;
    const EVP_MD* m_pDigest;
    cptHashAlgorithm m_eAlgorithm;
};

}  // namespace QORCrypt2Lib
