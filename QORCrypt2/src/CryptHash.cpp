/*
 * Turns OpenSSL digest NIDs into the library's algorithm numbers and offers a one-call digest
 * built on a temporary CryptHash.
 */
#include "qorcrypt2/CryptHash.h"

#include <openssl/objects.h>

namespace QORCrypt2Lib {

CryptHash::cptHashAlgorithm CryptHash::GetHashAlgorithmByNID(int nid) {
    if (nid == NID_undef) CryptException::Throw(CryptException::InvalidParameter, L"CryptHash - nid == NID_undef");
    // The order must follow cptHashAlgorithm, whose digests start at 1: NID_sha256 sits at index 2
    // and gives 3, cptHashSHA256.
    const int nids[] = {NID_sha1, NID_sha224, NID_sha256, NID_sha384, NID_sha512};
    for (int i = 0; i < 5; ++i)
        if (nids[i] == nid) return static_cast<cptHashAlgorithm>(i + 1);
    CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
}

qorstd::QORArray<unsigned char> CryptHash::Digest(cptHashAlgorithm algorithm, const unsigned char* data,
                                                  unsigned long length) {
    CryptHash hash(algorithm);
    hash.Update(data, length);
    qorstd::QORArray<unsigned char> out;
    hash.Finish(out);
    return out;
}

}  // namespace QORCrypt2Lib
