// Digest algorithms and one running digest of the OCSP library.
#pragma once

#include <openssl/evp.h>

#include "OcspContainers.h"

namespace QOROcsp2Lib {

class OcspHash {
public:
    // The values 1 to 5 are positions in the table in OcspHash.cpp, so they must stay contiguous
    // and in its order.
    enum ocspHashAlgorithm { ocspHashNone = 0, ocspHashSHA1 = 1, ocspHashSHA224 = 2, ocspHashSHA256 = 3, ocspHashSHA384 = 4, ocspHashSHA512 = 5 };

    explicit OcspHash(ocspHashAlgorithm algorithm);
    virtual ~OcspHash();
    // A copy would share m_pCtx, and both destructors would free it.
    OcspHash(const OcspHash&) = delete;
    OcspHash& operator=(const OcspHash&) = delete;

    static StlString GetHashAlgorithmName(ocspHashAlgorithm algorithm);
    static const EVP_MD* GetHashEVP(ocspHashAlgorithm algorithm);
    static ocspHashAlgorithm GetHashAlgorithmByOID(const char* oid);
    static ocspHashAlgorithm GetHashAlgorithmByName(const char* name);
    static const EVP_MD* GetHashEVPByName(const char* name);

    void Update(const unsigned char* data, unsigned long length);
    void Update(const OcspArray<unsigned char>& data);
    // Ends the running digest; call Reset before the next Update.
    void Finish(OcspArray<unsigned char>& out);
    void Reset();

private:
    EVP_MD_CTX* m_pCtx;
    // Borrowed from OpenSSL and kept so that Reset can start the same digest again.
    const EVP_MD* m_pMd;
    ocspHashAlgorithm m_eAlgorithm;
};

}  // namespace QOROcsp2Lib
