// Containers of the OCSP library: the core container templates with the
// OCSP library's error policy (103 out of bounds, 104 out of memory, 102 an
// array asked to shrink).
#pragma once

#include "OcspException.h"
#include "OcspStrings.h"
#include "qorstd/QORLibContainers.h"

namespace QOROcsp2Lib {

struct OcspErrorPolicy {
    [[noreturn]] static void OutOfBounds() { OcspException::Throw(103, nullptr); }
    [[noreturn]] static void OutOfMemory() { OcspException::Throw(104, nullptr); }
    [[noreturn]] static void BadParameter() { OcspException::Throw(102, nullptr); }
};

template <class T>
using OcspVector = qorstd::LibVector<T, OcspErrorPolicy>;
template <class T>
using OcspIterator = qorstd::QORIterator<T>;
template <class T>
using OcspVectorIterator = qorstd::BasicVectorIterator<T, OcspErrorPolicy>;
template <class T>
using OcspArray = qorstd::ExactArray<T, OcspErrorPolicy>;

}  // namespace QOROcsp2Lib
