#include "qorstd/QORString.h"

#include <cctype>
#include <cstdint>
#include <cwctype>

namespace qorstd {
namespace detail {

// Bytes are taken as signed chars, so 0x80 and above sort before ASCII.
int StringChars<char>::ICompareChars(char a, char b) {
    int la = static_cast<signed char>(std::tolower(static_cast<unsigned char>(a)));
    int lb = static_cast<signed char>(std::tolower(static_cast<unsigned char>(b)));
    if (la == lb) return 0;
    return la > lb ? 1 : -1;
}

// Wide characters compare as unsigned 32-bit values after folding.
int StringChars<wchar_t>::ICompareChars(wchar_t a, wchar_t b) {
    uint32_t la = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(a)));
    uint32_t lb = static_cast<uint32_t>(std::towlower(static_cast<wint_t>(b)));
    if (la == lb) return 0;
    return la > lb ? 1 : -1;
}

}  // namespace detail

QORStringW operator+(const wchar_t* p, const QORStringW& s) {
    QORStringW r(p);
    r.append(s);
    return r;
}

}  // namespace qorstd
