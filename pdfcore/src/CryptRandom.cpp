/*
 * Fills arrays with random bytes from OpenSSL's generator, after the constructor has loaded the
 * providers and checked that a generator exists.
 */
#include "CryptRandom.h"

#include <openssl/rand.h>

#include <algorithm>

#include "CryptProviders.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

CryptRandom::CryptRandom() {
    EnsureCryptProviders();
    // The generator OpenSSL hands out bytes from; it seeds itself.
    if (RAND_get0_public(nullptr) == nullptr)
        throw PDFException(QORStringW(L"Error loading random method"), ERR_GENERAL, QORString("CryptRandom"),
                           QORString("Constructor"));
}

// Works in slices of at most 2^30 bytes: a count of 3,000,000,000 takes two full slices and one of
// 852,516,352. A count of 0 skips the loop and gives an empty array. If a later slice fails, the
// exception discards the bytes already drawn.
qorstd::QORArray<unsigned char> CryptRandom::GetBytes(unsigned int count) {
    qorstd::QORArray<unsigned char> out;
    out.SetSize(count);
    // RAND_bytes takes an int count.
    const unsigned int maxSlice = 1u << 30;
    for (unsigned int done = 0; done < count;) {
        const unsigned int slice = std::min(count - done, maxSlice);
        if (RAND_bytes(out.GetData() + done, static_cast<int>(slice)) != 1)
            throw PDFException(QORStringW(L"Error getting random bytes"), ERR_GENERAL, QORString("CryptRandom"),
                               QORString("GetBytes"));
        done += slice;
    }
    return out;
}

}  // namespace QORPDFCoreLib
