// Digest algorithms of the OCSP library.
#pragma once

#include "qorocsp2/OcspPolicy.h"
#include "x509pp/Hash.h"

namespace QOROcsp2Lib {

// Binds the shared digest class to OcspPolicy and gives its algorithms names of this library's
// own. Each constant equals its base counterpart, so both sets of names are interchangeable when
// an algorithm is chosen.
class OcspHash : public x509pp::BasicHash<OcspPolicy> {
public:
    typedef HashAlgorithm ocspHashAlgorithm;
    static constexpr ocspHashAlgorithm ocspHashNone = hashNone;
    static constexpr ocspHashAlgorithm ocspHashSHA1 = hashSHA1;
    static constexpr ocspHashAlgorithm ocspHashSHA224 = hashSHA224;
    static constexpr ocspHashAlgorithm ocspHashSHA256 = hashSHA256;
    static constexpr ocspHashAlgorithm ocspHashSHA384 = hashSHA384;
    static constexpr ocspHashAlgorithm ocspHashSHA512 = hashSHA512;

    explicit OcspHash(int alg) : x509pp::BasicHash<OcspPolicy>(alg) {}
};

}  // namespace QOROcsp2Lib
