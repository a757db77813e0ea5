// DER of an OpenSSL object into a library byte array of exactly its size.
#pragma once

#include <cstddef>

namespace x509pp {

enum class DerResult { Ok, Empty, Mismatch };

// Asks i2d for the length, sizes out to it and encodes; Empty when the
// length is not positive (out untouched), Mismatch when the second encoding
// disagrees with the first.
template <class Bytes, class T>
DerResult EncodeDer(int (*i2d)(const T *, unsigned char **), const T *obj, Bytes &out)
{
    const int n = i2d(obj, nullptr);
    if (n <= 0)
        return DerResult::Empty;
    out.SetSize(static_cast<size_t>(n));
    unsigned char *p = out.GetData();
    return i2d(obj, &p) == n ? DerResult::Ok : DerResult::Mismatch;
}

}  // namespace x509pp
