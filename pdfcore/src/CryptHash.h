// Message digests of the PDF core over OpenSSL's EVP layer.
#pragma once

#include <openssl/types.h>

#include <string>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class CryptHash {
public:
    enum cptHashAlgorithm {
        cptHashMD5 = 1,
        cptHashSHA1 = 2,
        cptHashSHA224 = 3,
        cptHashSHA256 = 4,
        cptHashSHA384 = 5,
        cptHashSHA512 = 6
    };

    // PDFException ERR_DIGEST_FAILED "Error loading Message Digest" (class "CryptHash",
    // method "Constructor") for a value that names no digest.
    explicit CryptHash(cptHashAlgorithm algorithm);
    virtual ~CryptHash();
    CryptHash(const CryptHash&) = delete;
    CryptHash& operator=(const CryptHash&) = delete;

    void Update(const unsigned char* data, unsigned long length);
    void Update(const qorstd::QORArray<unsigned char>& data) { Update(data.GetData(), data.GetSize()); }
    // Replaces digest's contents by the digest and returns its length. The
    // context is finished then: Update or Finish before Reset fail.
    unsigned int Finish(qorstd::QORArray<unsigned char>& digest);
    // Starts again with the same algorithm.
    void Reset();

    cptHashAlgorithm GetAlgorithm() const { return m_algorithm; }

    // "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"; empty for other values.
    static std::string GetHashAlgorithmName(cptHashAlgorithm algorithm);
    // Case-insensitive ("sha256" is found, "SHA-256" is not).
    static cptHashAlgorithm GetHashAlgorithmByName(const char* name);
    // Dotted digest OID, matched exactly.
    static cptHashAlgorithm GetHashAlgorithmByOID(const char* oid);
    // Null for values that name no digest.
    static const EVP_MD* GetHashEVP(cptHashAlgorithm algorithm);
    static const EVP_MD* GetHashEVPByName(const char* name) { return GetHashEVP(GetHashAlgorithmByName(name)); }

private:
    EVP_MD_CTX* m_ctx;
    const EVP_MD* m_md;
    cptHashAlgorithm m_algorithm;
    bool m_finished;
};

}  // namespace QORPDFCoreLib
