/*
 * Converts text between encodings, trims it around markers and renders bytes as hexadecimal. Null
 * or empty input gives an empty result, and a null marker leaves the text unchanged.
 */
#include "Utils.h"

#include <cctype>
#include <cstring>
#include <cwchar>

#include "qorstd/Utils.h"

namespace QOROcsp2Lib {

std::string Utils::ToUpper(std::string text) {
    // The cast to unsigned char is required: toupper is undefined for the negative values a plain
    // char may hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Removes everything through the first marker: "a=b=c" with "=" becomes "b=c". CutRight removes
// from the last marker on, giving "a=b".
void Utils::CutLeft(std::string& text, const char* marker) {
    if (marker == nullptr) return;
    const size_t at = text.find(marker);
    if (at != std::string::npos) text.erase(0, at + std::strlen(marker));
}

void Utils::CutRight(std::string& text, const char* marker) {
    if (marker == nullptr) return;
    const size_t at = text.rfind(marker);
    if (at != std::string::npos) text.erase(at);
}

std::wstring Utils::MultiByte2WideChar(const char* text, const char* codeSet) {
    if (text == nullptr || *text == '\0') return std::wstring();
    return std::wstring(qorstd::Utils::MultiByte2WideChar(text, codeSet).c_str());
}

std::wstring Utils::MultiByte2WideChar(const std::string& text, const char* codeSet) {
    if (text.empty()) return std::wstring();
    return MultiByte2WideChar(text.c_str(), codeSet);
}

std::string Utils::WideChar2String(const wchar_t* text, bool ascii) {
    if (text == nullptr || *text == L'\0') return std::string();
    // The buffer is handed over as UTF-32LE, so this relies on a four-byte, little-endian wchar_t.
    const size_t n = std::wcslen(text);
    std::string out;
    // Four bytes of UTF-8 per character at most.
    if (!qorstd::Utils::Iconv(ascii ? "ASCII" : "UTF-8", "UTF-32LE", text, n * sizeof(wchar_t), 4 * (n + 1), out))
        return std::string();
    return std::string(out.c_str());
}

std::string Utils::Bin2HexStr(const unsigned char* data, unsigned long length, int group, const char* separator) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    if (data == nullptr || length == 0) return out;
    out.reserve(length * 2);
    for (unsigned long i = 0; i < length; ++i) {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
        // The last test avoids a trailing separator: bytes 01 02 03 with group 1 and ":" give
        // "01:02:03".
        if (separator != nullptr && group > 0 && (i + 1) % static_cast<unsigned long>(group) == 0 && i + 1 < length)
            out += separator;
    }
    return out;
}

void Utils::Bignum2HexStr(const unsigned char* data, int length, int spaced, std::string& out) {
    static const char kDigits[] = "0123456789ABCDEF";
    out.clear();
    if (data == nullptr || length <= 0) return;
    for (int i = 0; i < length; ++i) {
        if (spaced != 0 && i != 0) out += ' ';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0x0F];
    }
}

}  // namespace QOROcsp2Lib
