/*
 * Converts between wide text and bytes in a named code set, the locale's set, UTF-16 or UTF-32.
 * The byte conversions meet in two helpers, one per direction, which hand the work to Iconv and
 * turn a failure into an empty result. The UTF-16 and UTF-32 forms go through UTF-8 in between,
 * where the utf8 library does the checking and may throw. A parser for decimal digits inside wide
 * text stands apart from these.
 */
#include "StringUtils.h"

#include <langinfo.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include <utf8.h>

#include "qorstd/Utils.h"

namespace QORPDFCoreLib {

namespace {
// The fallback is the name glibc gives to plain ASCII.
const char* LocaleCharset() {
    const char* set = nl_langinfo(CODESET);
    return (set != nullptr && set[0] != '\0') ? set : "ANSI_X3.4-1968";
}

// The converted bytes are copied straight into wchar_t, so this relies on wchar_t being a 4-byte
// little-endian code point, as on Linux x86-64.
std::wstring Widen(const char* bytes, size_t n, const char* fromCode) {
    if (bytes == nullptr || n == 0) return std::wstring();
    // Keeps the size n * sizeof(wchar_t), passed to Iconv below, from wrapping.
    if (n > std::numeric_limits<size_t>::max() / sizeof(wchar_t)) return std::wstring();
    std::string out;
    if (!qorstd::Utils::Iconv("UTF-32LE", fromCode, bytes, n, n * sizeof(wchar_t), out)) return std::wstring();
    std::wstring wide(out.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], out.data(), wide.size() * sizeof(wchar_t));
    return wide;
}

// The wide text in the code set `toCode`; empty on any failure.
std::string NarrowBytes(const qorstd::QORStringW& text, const char* toCode) {
    const size_t n = text.length();
    // The limit covers the larger product below, 16 * n, and with it n * sizeof(wchar_t).
    if (n == 0 || n > std::numeric_limits<size_t>::max() / 16) return std::string();
    std::string out;
    if (!qorstd::Utils::Iconv(toCode, "UTF-32LE", text.c_str(), n * sizeof(wchar_t), 16 * n, out)) return std::string();
    return out;
}

// The result is built from a C string, so a U+0000 inside the text ends it there.
qorstd::QORString Narrow(const qorstd::QORStringW& text, const char* toCode) {
    return qorstd::QORString(NarrowBytes(text, toCode).c_str());
}
}  // namespace

std::wstring StringUtils::MultiByte2WideChar(const char* text) {
    if (text == nullptr) return std::wstring();
    return Widen(text, std::strlen(text), LocaleCharset());
}

std::wstring StringUtils::MultiByte2WideChar(const qorstd::QORString& text) {
    if (text.empty()) return std::wstring();
    return Widen(text.c_str(), text.length(), LocaleCharset());
}

qorstd::QORString StringUtils::WString2String(const qorstd::QORStringW& text) { return Narrow(text, LocaleCharset()); }

qorstd::QORString StringUtils::WString2Utf8(const qorstd::QORStringW& text) { return Narrow(text, "UTF-8"); }

}  // namespace QORPDFCoreLib

// ---- UTF-16, UTF-32 and numbers

namespace QORPDFCoreLib {

std::wstring StringUtils::MultiByte2WideChar(const char* bytes, unsigned long length, const char* fromCode) {
    if (bytes == nullptr || fromCode == nullptr) return std::wstring();
    return Widen(bytes, length, fromCode);
}

std::wstring StringUtils::MultiByte2WideChar(const std::string& text, const char* fromCode) {
    if (text.empty() || fromCode == nullptr) return std::wstring();
    return Widen(text.data(), text.size(), fromCode);
}

std::wstring StringUtils::Utf16ToWideChar(const qorstd::QORArray<unsigned short>& units) {
    std::string utf8;
    const unsigned short* begin = units.GetData();
    // The begin pointer is tested first, so no arithmetic is done on a null one; the text is then
    // empty.
    if (begin != nullptr) utf8::utf16to8(begin, begin + units.GetSize(), std::back_inserter(utf8));
    return MultiByte2WideChar(utf8, "UTF-8");
}

std::wstring StringUtils::Utf32ToWideChar(const qorstd::QORArray<unsigned int>& codePoints) {
    std::string utf8;
    for (size_t i = 0; i < codePoints.GetSize(); ++i) utf8::append(codePoints.GetAt(i), std::back_inserter(utf8));
    return MultiByte2WideChar(utf8, "UTF-8");
}

qorstd::QORArray<unsigned short> StringUtils::WstringToUtf16(const qorstd::QORStringW& text, bool byteOrderMark) {
    qorstd::QORArray<unsigned short> result;
    if (byteOrderMark) result.Add(0xFEFF);
    // The code points of the text; none when it cannot be converted.
    const std::string utf8 = NarrowBytes(text, "UTF-8");
    std::string::const_iterator it = utf8.begin();
    while (it != utf8.end()) {
        const uint32_t cp = utf8::next(it, utf8.end());
        if (cp <= 0xFFFF) {
            result.Add(static_cast<unsigned short>(cp));
        } else {
            // Splits a code point above FFFF into a surrogate pair. 0xD7C0 is 0xD800 less 0x10000
            // >> 10, which takes off the 0x10000 in one addition: U+1F600 gives 0x7D + 0xD7C0 =
            // 0xD83D, then 0x200 + 0xDC00 = 0xDE00.
            result.Add(static_cast<unsigned short>((cp >> 10) + 0xD7C0));
            result.Add(static_cast<unsigned short>((cp & 0x3FF) + 0xDC00));
        }
    }
    return result;
}

qorstd::QORArray<unsigned int> StringUtils::WstringToUtf32(const qorstd::QORStringW& text, bool byteOrderMark) {
    qorstd::QORArray<unsigned int> result;
    if (byteOrderMark) result.Add(0xFEFF);
    // The code points of the text; none when it cannot be converted.
    const std::string utf8 = NarrowBytes(text, "UTF-8");
    std::string::const_iterator it = utf8.begin();
    while (it != utf8.end()) result.Add(utf8::next(it, utf8.end()));
    return result;
}

// With text "12045", start 1 and count 3 the result is 204. A count of zero, or a range that runs
// past the end, gives -1.
int StringUtils::ParsePositiveIntFromWString(std::wstring text, unsigned int start, unsigned int count) {
    if (count == 0 || static_cast<size_t>(start) + count > text.size()) return -1;
    long long value = 0;
    for (unsigned int i = start; i < start + count; ++i) {
        const wchar_t c = text[i];
        if (c < L'0' || c > L'9') return -1;
        value = value * 10 + (c - L'0');
        // Tested after every digit, so value never grows far enough to overflow the long long.
        if (value > std::numeric_limits<int>::max()) return -1;
    }
    return static_cast<int>(value);
}

}  // namespace QORPDFCoreLib
