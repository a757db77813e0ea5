// Containers and strings of the OCSP library: the core templates with the
// library's error numbers (kOutOfBounds, kOutOfMemory, and kBadParameter for
// shrinking a byte array).
#pragma once

#include "qorocsp2/OcspException.h"
#include "qorstd/QORString.h"
#include "x509pp/Containers.h"

namespace QOROcsp2Lib {

typedef x509pp::ErrorPolicy<OcspException, kOutOfBounds, kOutOfMemory, kBadParameter> OcspErrorPolicy;

template <class T>
using OcspVector = x509pp::PolicyVector<T, OcspErrorPolicy>;
template <class T>
using OcspIterator = qorstd::QORIterator<T>;
template <class T>
using OcspVectorIterator = qorstd::BasicVectorIterator<T, OcspErrorPolicy>;

template <class T>
class OcspArray;
// The one byte array of the library: exact-size storage.
template <>
class OcspArray<unsigned char> : public x509pp::ExactByteArray<OcspErrorPolicy> {
    typedef x509pp::ExactByteArray<OcspErrorPolicy> Base;

public:
    OcspArray() {}
    explicit OcspArray(size_t n) : Base(n) {}
    OcspArray(const unsigned char* p, size_t n) : Base(p, n) {}
    OcspArray(const OcspArray& other) : Base(other) {}
    OcspArray& operator=(const OcspArray& other) {
        Base::operator=(other);
        return *this;
    }
};

typedef qorstd::QORString StlString;
typedef qorstd::QORStringW StlStringW;

}  // namespace QOROcsp2Lib
