// Conversions between the PDF core's wide text and other text forms.
#pragma once

#include <string>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class StringUtils {
public:
    // Text of the current locale's character set, widened. Empty for null or
    // empty text and on any failure; nothing of a partial conversion.
    static std::wstring MultiByte2WideChar(const char* text);
    static std::wstring MultiByte2WideChar(const qorstd::QORString& text);
    // The wide text narrowed to the current locale's character set; empty on
    // any failure.
    static qorstd::QORString WString2String(const qorstd::QORStringW& text);
    // The wide text as UTF-8, whatever the locale: file names of fonts and
    // images are taken as UTF-8 so that a host that never selects a locale
    // still opens a path with a non-ASCII letter.
    static qorstd::QORString WString2Utf8(const qorstd::QORStringW& text);

    // `length` bytes in the code set `fromCode`, widened; empty for null
    // bytes, an unknown code set and any conversion error.
    static std::wstring MultiByte2WideChar(const char* bytes, unsigned long length, const char* fromCode);
    static std::wstring MultiByte2WideChar(const std::string& text, const char* fromCode);

    // UTF-16 code units (surrogate pairs joined) as text; a lone surrogate
    // throws utf8::invalid_utf16.
    static std::wstring Utf16ToWideChar(const qorstd::QORArray<unsigned short>& units);
    // Code points as text; a value above 10FFFF or a surrogate throws
    // utf8::invalid_code_point.
    static std::wstring Utf32ToWideChar(const qorstd::QORArray<unsigned int>& codePoints);
    // The text as UTF-16 code units, U+FEFF first when asked. A text that
    // cannot be converted gives no code units (the mark only, if asked).
    static qorstd::QORArray<unsigned short> WstringToUtf16(const qorstd::QORStringW& text, bool byteOrderMark);
    static qorstd::QORArray<unsigned int> WstringToUtf32(const qorstd::QORStringW& text, bool byteOrderMark);

    // The decimal number in `count` characters of `text` from `start`: digits
    // only, within 32 bits; -1 otherwise.
    static int ParsePositiveIntFromWString(std::wstring text, unsigned int start, unsigned int count);
};

}  // namespace QORPDFCoreLib
