#include "StringUtils.h"

#include <langinfo.h>

#include <cstring>
#include <limits>

#include "qorstd/Utils.h"

namespace QORPDFCoreLib {

namespace {
const char* LocaleCharset() {
    const char* set = nl_langinfo(CODESET);
    return (set != nullptr && set[0] != '\0') ? set : "ANSI_X3.4-1968";
}

std::wstring Widen(const char* bytes, size_t n, const char* fromCode) {
    if (bytes == nullptr || n == 0) return std::wstring();
    if (n > std::numeric_limits<size_t>::max() / sizeof(wchar_t)) return std::wstring();
    std::string out;
    if (!qorstd::Utils::Iconv("UTF-32LE", fromCode, bytes, n, n * sizeof(wchar_t), out)) return std::wstring();
    std::wstring wide(out.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], out.data(), wide.size() * sizeof(wchar_t));
    return wide;
}

qorstd::QORString Narrow(const qorstd::QORStringW& text, const char* toCode) {
    const size_t n = text.length();
    if (n == 0 || n > std::numeric_limits<size_t>::max() / 16) return qorstd::QORString();
    std::string out;
    if (!qorstd::Utils::Iconv(toCode, "UTF-32LE", text.c_str(), n * sizeof(wchar_t), 16 * n, out))
        return qorstd::QORString();
    return qorstd::QORString(out.c_str());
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
