// Digest algorithms of the time-stamp library.
#pragma once

#include "qortsp2/TspPolicy.h"
#include "x509pp/Hash.h"

namespace QORTsp2Lib {

// Ties the shared digest template to this library's policy and republishes its algorithm values
// under local names; the typedef is the same type, so both spellings mix without a cast.
class TspHash : public x509pp::BasicHash<TspPolicy> {
public:
    typedef HashAlgorithm tspHashAlgorithm;
    static constexpr tspHashAlgorithm tspHashNone = hashNone;
    static constexpr tspHashAlgorithm tspHashSHA1 = hashSHA1;
    static constexpr tspHashAlgorithm tspHashSHA224 = hashSHA224;
    static constexpr tspHashAlgorithm tspHashSHA256 = hashSHA256;
    static constexpr tspHashAlgorithm tspHashSHA384 = hashSHA384;
    static constexpr tspHashAlgorithm tspHashSHA512 = hashSHA512;

    // Explicit, so a bare number never turns silently into a digest object.
    explicit TspHash(int alg) : x509pp::BasicHash<TspPolicy>(alg) {}
};

}  // namespace QORTsp2Lib
