#include "CryptUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "CryptException.h"
#include "qor_conv.h"
#include "qorstd/Utils.h"

namespace QORCrypt2Lib {

std::wstring Utils::MultiByte2WideChar(const char* text, unsigned long length, const char* codeSet) {
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, length, codeSet);
    return std::wstring(wide.c_str());
}

std::wstring Utils::MultiByte2WideChar(const std::string& text, const char* codeSet) {
    if (text.empty()) return std::wstring();
    return MultiByte2WideChar(text.c_str(), static_cast<unsigned long>(text.size()), codeSet);
}

std::string Utils::WideChar2String(const wchar_t* text, const char* codeSet) {
    if (text == nullptr || text[0] == L'\0' || codeSet == nullptr) return std::string();
    const size_t n = std::wcslen(text);
    // Up to four bytes per character in every code set used here, plus the terminator.
    if (n > (std::numeric_limits<size_t>::max() - 4) / 4) return std::string();
    std::string out;
    if (!qorstd::Utils::Iconv(codeSet, "UTF-32LE", text, n * sizeof(wchar_t), n * 4 + 4, out)) return std::string();
    return std::string(out.c_str());
}

std::string Utils::WideChar2String(const wchar_t* text, bool ascii) {
    return WideChar2String(text, ascii ? "ASCII" : "UTF-8");
}

std::string Utils::UTF8Decode(const char* text) {
    if (text == nullptr || text[0] == '\0') return std::string();
    std::wstring wide = MultiByte2WideChar(text, 0, "UTF-8");
    return WideChar2String(wide.c_str(), false);
}

std::wstring Utils::ConvTime_t(const char* format, const long* time, bool local) {
    if (format == nullptr || time == nullptr) return std::wstring();
    const time_t t = static_cast<time_t>(*time);
    struct tm parts;
    if ((local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts)) == nullptr) return std::wstring();
    char buffer[1000];
    const size_t n = std::strftime(buffer, 999, format, &parts);
    buffer[n] = '\0';
    return MultiByte2WideChar(buffer, 0, "UTF-8");
}

std::wstring Utils::ConvTime_t(const long* time, bool local) { return ConvTime_t("%Y%m%d%H%M%S", time, local); }

std::string Utils::Bin2HexStr(const unsigned char* bytes, unsigned long count, int group, const char* separator) {
    if (bytes == nullptr || count == 0) return std::string();
    char* upper = QOR_str2hex(bytes, count, nullptr);
    if (upper == nullptr) return std::string();
    std::string hex(upper);
    std::free(upper);
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A group below 1 has no meaning: such a call gets no separators.
    if (separator == nullptr || group < 1) return hex;
    std::string out;
    for (unsigned long i = 0; i < count; ++i) {
        out.append(hex, i * 2, 2);
        if ((i + 1) % static_cast<unsigned long>(group) == 0 && i + 1 < count) out += separator;
    }
    return out;
}

std::string& Utils::Bignum2HexStr(const unsigned char* bytes, int count, int spaced, std::string& out) {
    out.clear();
    if (bytes == nullptr || count <= 0) return out;
    char* hex = QOR_str2hex(bytes, static_cast<size_t>(count), spaced ? " " : nullptr);
    if (hex != nullptr) {
        out = hex;
        std::free(hex);
    }
    return out;
}

int Utils::htoi(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    unsigned int value = 0;
    unsigned int weight = 1;
    for (size_t i = n; i > 0; --i) {
        const char c = text[i - 1];
        if (c == 'x' || c == 'X') break;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else digit = c - '0';
        value += static_cast<unsigned int>(digit) * weight;
        weight *= 16;
    }
    return static_cast<int>(value);
}

unsigned long Utils::HexStr2Bin(std::string text, std::vector<unsigned char>& out) {
    if (text.empty()) return 0;
    for (size_t i = 0; i < text.size(); i += 2) {
        std::string piece = text.substr(i, 2);
        out.push_back(static_cast<unsigned char>(htoi(piece.c_str()) & 0xFF));
    }
    return static_cast<unsigned long>(out.size());
}

bool Utils::StartsWith(std::string text, std::string prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

bool Utils::EndsWith(std::string text, std::string suffix) {
    const size_t at = text.rfind(suffix);
    return at != std::string::npos && at + suffix.size() == text.size();
}

size_t Utils::MyFind(const std::string& text, const char* needle, unsigned long* end, int fromEnd) {
    if (needle == nullptr || needle[0] == '\0') return std::string::npos;
    if (end != nullptr) *end = static_cast<unsigned long>(std::string::npos);
    const size_t at = fromEnd ? text.rfind(needle) : text.find(needle);
    if (at != std::string::npos && end != nullptr) *end = static_cast<unsigned long>(at + std::strlen(needle));
    return at;
}

std::string& Utils::StringReplaceAll(std::string& text, std::string search, std::string replacement) {
    // An empty search text would match everywhere forever: nothing to do.
    if (search.empty()) return text;
    size_t at = 0;
    while ((at = text.find(search, at)) != std::string::npos) {
        text.replace(at, search.size(), replacement);
        // Resume behind the replacement, so a replacement holding the search
        // text cannot make the loop endless.
        at += replacement.size();
    }
    return text;
}

std::string& Utils::RemoveSubstr(std::string& text, std::string search) {
    if (search.empty()) return text;
    size_t at;
    // Every removal shortens the text, so this ends.
    while ((at = text.find(search)) != std::string::npos) text.erase(at, search.size());
    return text;
}

std::string& Utils::TrimLeft(std::string& text, const char* set) {
    if (set == nullptr) return text;
    const size_t at = text.find_first_not_of(set);
    if (at == std::string::npos) text.clear();
    else text.erase(0, at);
    return text;
}

std::string& Utils::TrimRight(std::string& text, const char* set) {
    if (set == nullptr) return text;
    const size_t at = text.find_last_not_of(set);
    if (at == std::string::npos) text.clear();
    else text.erase(at + 1);
    return text;
}

std::string& Utils::Trim(std::string& text, const char* set) { return TrimRight(TrimLeft(text, set), set); }

std::string& Utils::CutLeft(std::string& text, const char* separator) {
    if (separator == nullptr || separator[0] == '\0') return text;
    const size_t at = text.find(separator);
    if (at != std::string::npos) text.erase(0, at + std::strlen(separator));
    return text;
}

std::string& Utils::CutRight(std::string& text, const char* separator) {
    if (separator == nullptr || separator[0] == '\0') return text;
    const size_t at = text.rfind(separator);
    if (at != std::string::npos) text.erase(at);
    return text;
}

std::string Utils::ToUpper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

int Utils::SplitString(std::string text, std::string separator, std::vector<std::string>& out, int dropEmptyLast) {
    if (text.empty() || separator.empty()) return 0;
    size_t from = 0;
    size_t at;
    while ((at = text.find(separator, from)) != std::string::npos) {
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    std::string rest = text.substr(from);
    if (!(dropEmptyLast && rest.empty())) out.push_back(rest);
    return 1;
}

unsigned long CryptUtils::Base64Encode(const unsigned char* bytes, unsigned long count, qorstd::QORString& text,
                                       cptLineBreakType lineBreaks) {
    if (bytes == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"in = NULL");
    if (count == 0) CryptException::Throw(CryptException::InvalidParameter, L"len = 0");
    const char* separator = lineBreaks == cptNoLineBreaks ? nullptr : lineBreaks == cptCrLf ? "\r\n" : "\n";
    char* encoded = QOR_base64_encode(bytes, count, separator ? 76 : 0, separator);
    if (encoded == nullptr) CryptException::Throw(CryptException::Base64Encoding, L"");
    const unsigned long n = static_cast<unsigned long>(std::strlen(encoded));
    try {
        text += encoded;
    } catch (...) {
        std::free(encoded);
        throw;
    }
    std::free(encoded);
    return n;
}

unsigned long CryptUtils::Base64Encode(const qorstd::QORArray<unsigned char>& bytes, qorstd::QORString& text,
                                       cptLineBreakType lineBreaks) {
    if (bytes.GetSize() == 0) CryptException::Throw(CryptException::InvalidParameter, L"len = 0");
    return Base64Encode(bytes.GetData(), static_cast<unsigned long>(bytes.GetSize()), text, lineBreaks);
}

unsigned long CryptUtils::Base64Decode(const char* text, qorstd::QORArray<unsigned char>& bytes) {
    if (text == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"in = NULL");
    if (text[0] == '\0') return 0;
    size_t n = 0;
    unsigned char* decoded = QOR_base64_decode(text, &n);
    if (decoded == nullptr) CryptException::Throw(CryptException::Base64Decoding, L"");
    try {
        bytes.Append(decoded, n);
    } catch (...) {
        std::free(decoded);
        throw;
    }
    std::free(decoded);
    return static_cast<unsigned long>(n);
}

unsigned long CryptUtils::Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& bytes) {
    return Base64Decode(text.c_str(), bytes);
}

time_t CryptUtils::GetCurrentTimeUTC() { return std::time(nullptr); }

}  // namespace QORCrypt2Lib
