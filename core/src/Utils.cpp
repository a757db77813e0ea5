#include "qorstd/Utils.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace qorstd {

QORStringW Utils::MultiByte2WideChar(const char* p, size_t len, const char* codeSet) {
    if (p == nullptr || p[0] == '\0' || codeSet == nullptr) return QORStringW();
    iconv_t cd = iconv_open("UTF-32LE", codeSet);
    if (cd == reinterpret_cast<iconv_t>(-1)) return QORStringW();
    if (len == 0) len = std::strlen(p);
    // One 4-byte character per input byte is room enough for every code set
    // in which a character takes at least one byte.
    if (len > (std::numeric_limits<size_t>::max() / sizeof(wchar_t)) - 1) {
        iconv_close(cd);
        return QORStringW();
    }
    const size_t outChars = len + 1;
    std::unique_ptr<wchar_t[]> out(new (std::nothrow) wchar_t[outChars]);
    if (!out) {
        iconv_close(cd);
        throw std::bad_alloc();
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(p);
    size_t inLeft = len;
    char* outPtr = reinterpret_cast<char*>(out.get());
    size_t outLeft = outChars * sizeof(wchar_t);
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    bool ok = rc != static_cast<size_t>(-1) && inLeft == 0;
    if (ok) {
        // Flush a final shift sequence; an incomplete input shows here too.
        ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
    }
    iconv_close(cd);
    if (!ok || outLeft < sizeof(wchar_t)) return QORStringW();
    const size_t produced = (outChars * sizeof(wchar_t) - outLeft) / sizeof(wchar_t);
    out[produced] = L'\0';
    return QORStringW(out.get());
}

QORStringW Utils::MultiByte2WideChar(const QORString& s, const char* codeSet) {
    if (s.empty()) return QORStringW();
    return MultiByte2WideChar(s.c_str(), s.length(), codeSet);
}

}  // namespace qorstd
