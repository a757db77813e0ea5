// What the fuzz targets share: the library's start-up, once per process, and
// the one kind of exception a hostile input may end in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qorstd/QORVector.h"

namespace pelmora_fuzz {

inline void StartLibrary() {
    static const bool started = (QORPDFCore_Initialize(), true);
    (void)started;
}

inline qorstd::QORArray<unsigned char> ToArray(const uint8_t* data, size_t size) {
    return qorstd::QORArray<unsigned char>(data, size);
}

// Runs one step of a walk. A documented failure ends the step; anything else
// (another exception type, a crash) escapes to the fuzzer as a finding.
template <class F>
bool Step(F&& step) {
    try {
        step();
        return true;
    } catch (const QORPDFCoreLib::PDFCoreException&) {
        return false;
    }
}

// The same for a call whose documented failure also includes the
// containers' index error.
template <class F>
bool StepOrIndexError(F&& step) {
    try {
        return Step(step);
    } catch (const qorstd::StdLibException& e) {
        if (e.GetErrorNumber() != qorstd::StdLibException::OutOfBounds) throw;
        return false;
    }
}

}  // namespace pelmora_fuzz
