/*
 * Converts text between wide strings and an encoding named by the caller, to and from blank-padded
 * fields of fixed length, and from hex digits to bytes. The functions share no state. In the
 * wide-text conversions null or empty text gives an empty string instead of an error. HexStr2Bin
 * decodes through htoi, which takes its digits as valid, so text from outside has to pass
 * IsHexString first.
 */
#include "PKCS11Utils.h"

#include <cstring>
#include <cwchar>
#include <limits>

#include <openssl/crypto.h>

#include "qorstd/Utils.h"

namespace Utils {

std::string WideChar2MultiByte(const wchar_t* text, const char* encoding) {
    if (text == nullptr || text[0] == L'\0') return std::string();
    const size_t length = std::wcslen(text);
    // Keeps both size products below, the input bytes and the output limit, from overflowing
    // size_t.
    if (length >= std::numeric_limits<size_t>::max() / (4 * sizeof(wchar_t))) return std::string();
    // The terminating NUL goes through the converter too; four output bytes
    // per character hold every character of UTF-8.
    const size_t bytes = (length + 1) * sizeof(wchar_t);
    std::string out;
    if (!qorstd::Utils::Iconv(encoding, "wchar_t", text, bytes, 4 * (length + 1), out)) return std::string();
    // Copying from c_str() ends the result at the first NUL, so the converted terminator does not
    // become part of the text.
    return std::string(out.c_str());
}

std::string WideChar2MultiByte(const std::wstring& text, const char* encoding) {
    if (text.empty()) return std::string();
    return WideChar2MultiByte(text.c_str(), encoding);
}

std::wstring MultiByte2WideChar(const char* text, const char* encoding) {
    if (text == nullptr || text[0] == '\0') return std::wstring();
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, encoding);
    return std::wstring(wide.c_str());
}

std::wstring MultiByte2WideChar(const std::string& text, const char* encoding) {
    return MultiByte2WideChar(text.c_str(), encoding);
}

std::string EncodeCryptokiString(const std::string& text, unsigned long length) {
    std::string field(length, ' ');
    const size_t n = text.size() < length ? text.size() : length;
    if (n != 0) field.replace(0, n, text, 0, n);
    return field;
}

// Strips the blanks that EncodeCryptokiString adds. Blanks inside the text stay, and a field of
// blanks alone gives an empty string.
std::string DecodeCryptokiString(const std::string& text) {
    const size_t last = text.find_last_not_of(' ');
    if (last == std::string::npos) return std::string();
    return text.substr(0, last + 1);
}

// Adds up the digits from the right, so "1F" gives 15 + 1 * 16 = 31, and an x ends the loop, so
// "0x1F" gives the same. The sum is unsigned 32-bit: after eight digits place has become 0 and
// digits further left add nothing.
int htoi(const char* text) {
    if (text == nullptr) return 0;
    uint32_t sum = 0;
    uint32_t place = 1;
    for (size_t i = std::strlen(text); i > 0; --i) {
        const char c = text[i - 1];
        if (c == 'x' || c == 'X') break;
        uint32_t digit;
        if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            digit = static_cast<uint32_t>(static_cast<int>(c) - '0');
        sum += digit * place;
        place *= 16;
    }
    return static_cast<int>(sum);
}

int HexStr2Bin(std::string text, std::vector<unsigned char>& bytes) {
    // Digits go through a small stack buffer, and the copy of the text is
    // wiped afterwards: the text may be a PIN.
    char digits[3] = {0, 0, 0};
    size_t at = 0;
    // With an odd number of digits the first one stands alone: "ABC" gives 0x0A and 0xBC.
    // digits[1] is still 0 here, so htoi reads a single digit.
    if (text.size() % 2 == 1) {
        digits[0] = text[0];
        bytes.push_back(static_cast<unsigned char>(htoi(digits) & 0xFF));
        at = 1;
    }
    for (; at < text.size(); at += 2) {
        digits[0] = text[at];
        digits[1] = text[at + 1];
        bytes.push_back(static_cast<unsigned char>(htoi(digits) & 0xFF));
    }
    OPENSSL_cleanse(digits, sizeof digits);
    if (!text.empty()) OPENSSL_cleanse(&text[0], text.size());
    return static_cast<int>(bytes.size());
}

bool IsHexString(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace Utils
