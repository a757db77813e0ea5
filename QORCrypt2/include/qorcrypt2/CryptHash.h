// The message digest of the library over the shared digest template, with
// the translations between the library's algorithm numbers, names, object
// identifiers, OpenSSL NIDs and digests.
#pragma once

#include <openssl/evp.h>

#include "qorcrypt2/CryptPolicy.h"
#include "x509pp/Hash.h"

namespace QORCrypt2Lib {

class CryptHash : public x509pp::BasicHash<CryptPolicy> {
    typedef x509pp::BasicHash<CryptPolicy> Base;

public:
    enum cptHashAlgorithm {
        cptHashNone = 0,
        cptHashSHA1 = 1,
        cptHashSHA224 = 2,
        cptHashSHA256 = 3,
        cptHashSHA384 = 4,
        cptHashSHA512 = 5
    };

    explicit CryptHash(cptHashAlgorithm algorithm) : Base(algorithm) {}
    ~CryptHash() override {}

    // The digest's length after the array took it.
    unsigned long Finish(qorstd::QORArray<unsigned char>& digest) {
        Base::Finish(digest);
        return static_cast<unsigned long>(digest.GetSize());
    }
    cptHashAlgorithm GetAlgorithm() const { return static_cast<cptHashAlgorithm>(Base::GetAlgorithm()); }

    static qorstd::QORString GetHashAlgorithmName(cptHashAlgorithm algorithm) {
        return Base::GetHashAlgorithmName(algorithm);
    }
    static qorstd::QORString GetHashAlgorithmOID(cptHashAlgorithm algorithm) {
        return Base::GetHashAlgorithmOid(algorithm);
    }
    static const EVP_MD* GetHashEVP(cptHashAlgorithm algorithm) { return Base::GetHashEVP(algorithm); }
    static cptHashAlgorithm GetHashAlgorithmByName(const char* name) {
        return static_cast<cptHashAlgorithm>(Base::GetHashAlgorithmByName(name));
    }
    static const EVP_MD* GetHashEVPByName(const char* name) { return Base::GetHashEVPByName(name); }
    static cptHashAlgorithm GetHashAlgorithmByOID(const char* oid) {
        return static_cast<cptHashAlgorithm>(Base::GetHashAlgorithmByOID(oid));
    }
    static cptHashAlgorithm GetHashAlgorithmByNID(int nid);

    // One-shot digest of a byte string.
    static qorstd::QORArray<unsigned char> Digest(cptHashAlgorithm algorithm, const unsigned char* data,
                                                  unsigned long length);
};

}  // namespace QORCrypt2Lib
