// Helpers shared by the PDF core's test cases.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cwchar>
#include <random>
#include <string>

#include "PDFCoreException.h"
#include "qorstd/QORVector.h"

namespace pdfcore_test {

typedef qorstd::QORArray<unsigned char> Bytes;

// Runs f and checks that it throws a PDFException with this text, number,
// class and method.
template <class F>
void ExpectPDFException(F&& f, const wchar_t* text, int code, const char* cls, const char* method) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << std::string(text, text + std::wcslen(text));
    } catch (const QORPDFCoreLib::PDFException& e) {
        EXPECT_EQ(e.GetErrorMessage(), text);
        EXPECT_EQ(e.GetErrorNumber(), code);
        EXPECT_STREQ(e.GetSourceClass().c_str(), cls);
        EXPECT_STREQ(e.GetSourceMethod().c_str(), method);
    }
}

inline Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out;
    out.SetSize(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(gen());
    return out;
}

// A file name in the test directory. Test cases run as parallel processes:
// the process id keeps their files apart.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "pelmora-" + std::to_string(getpid()) + "-" + name;
}

}  // namespace pdfcore_test
