// Containers and strings of the time-stamp library: the core templates with
// the library's error numbers (kOutOfBounds, kOutOfMemory, and kBadParameter
// for shrinking a byte array).
#pragma once

#include "qorstd/QORString.h"
#include "qortsp2/TspException.h"
#include "x509pp/Containers.h"

namespace QORTsp2Lib {

typedef x509pp::ErrorPolicy<TspException, kOutOfBounds, kOutOfMemory, kBadParameter> TspErrorPolicy;

template <class T>
using TspVector = x509pp::PolicyVector<T, TspErrorPolicy>;
template <class T>
using TspIterator = qorstd::QORIterator<T>;
template <class T>
using TspVectorIterator = qorstd::BasicVectorIterator<T, TspErrorPolicy>;

template <class T>
class TspArray;
// The one byte array of the library: exact-size storage.
template <>
class TspArray<unsigned char> : public x509pp::ExactByteArray<TspErrorPolicy> {
    typedef x509pp::ExactByteArray<TspErrorPolicy> Base;

public:
    TspArray() {}
    explicit TspArray(size_t n) : Base(n) {}
    TspArray(const unsigned char* p, size_t n) : Base(p, n) {}
    TspArray(const TspArray& other) : Base(other) {}
    TspArray& operator=(const TspArray& other) {
        Base::operator=(other);
        return *this;
    }
};

typedef qorstd::QORString StlString;
typedef qorstd::QORStringW StlStringW;

}  // namespace QORTsp2Lib
