// Code-page conversions of the core library.
#pragma once

#include <cstddef>
#include <string>

#include "qorstd/QORString.h"

namespace qorstd {

class Utils {
public:
    // Converts the first len bytes of p (len 0: the whole NUL-terminated text),
    // read in the iconv code set codeSet, to UTF-32. All or nothing: an unknown
    // code set or any invalid byte gives the empty string.
    static QORStringW MultiByte2WideChar(const char* p, size_t len, const char* codeSet);
    static QORStringW MultiByte2WideChar(const QORString& s, const char* codeSet);
    static QORStringW MultiByte2WideChar(const char* p, const char* codeSet) {
        return MultiByte2WideChar(p, 0, codeSet);
    }

    // The one iconv conversion of the library: inBytes bytes of in, read in
    // fromCode, written in toCode into out, with at most outRoom bytes of
    // output. All or nothing: false (and out empty) when the converter cannot
    // be opened, the input holds an invalid or incomplete sequence, or the
    // room does not suffice.
    static bool Iconv(const char* toCode, const char* fromCode, const void* in, size_t inBytes, size_t outRoom,
                      std::string& out);
};

}  // namespace qorstd
