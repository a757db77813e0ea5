// Conversions between the PDF core's wide text and other text forms.
#pragma once

#include <string>

#include "qorstd/QORString.h"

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
};

}  // namespace QORPDFCoreLib
