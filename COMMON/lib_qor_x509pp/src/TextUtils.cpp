/*
 * Converts text between narrow, wide and hexadecimal forms, formats times, and searches, trims,
 * cuts and splits narrow strings. The functions keep no state; results are returned or written to
 * the caller's string or vector. Character set conversion ends in qorstd::Utils, with the wide
 * overloads meeting in one function, and failures there or in time formatting show up as empty
 * text. HexStr2Bin builds on htoi, which does not reject characters that are not hex digits.
 */
#include "x509pp/TextUtils.h"

#include <cctype>
#include <cstring>
#include <ctime>

#include "qorstd/Utils.h"

namespace x509pp {

// Works from the last digit to the first and stops at an x, so "0x1F" gives 15 + 1 * 16 = 31. Null
// and empty text give 0.
int TextUtils::htoi(const char *s)
{
    if (s == nullptr)
        return 0;
    const size_t n = std::strlen(s);
    unsigned int sum = 0;
    unsigned int weight = 1;
    for (size_t i = n; i > 0; --i) {
        const char c = s[i - 1];
        if (c == 'x' || c == 'X')
            break;
        int v;
        if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            v = c - '0';
        sum += static_cast<unsigned int>(v) * weight;  // wraps like the 32-bit original
        weight *= 16;
    }
    return static_cast<int>(sum);
}

bool TextUtils::StartsWith(std::string text, std::string prefix)
{
    if (prefix.empty())
        return true;
    return text.find(prefix) == 0;
}

bool TextUtils::EndsWith(std::string text, std::string suffix)
{
    if (suffix.empty())
        return true;
    // Needed for more than speed: with a suffix one character longer than the text, the
    // subtraction below would wrap to npos and equal rfind's "not found".
    if (suffix.size() > text.size())
        return false;
    return text.rfind(suffix) == text.size() - suffix.size();
}

size_t TextUtils::MyFind(const std::string &text, const char *what, unsigned long *end, int fromEnd)
{
    // This return comes before *end is set, so with an empty search text the caller's value stays
    // untouched.
    if (what == nullptr || *what == '\0')
        return std::string::npos;
    if (end != nullptr)
        *end = static_cast<unsigned long>(std::string::npos);
    const size_t at = fromEnd ? text.rfind(what) : text.find(what);
    // *end is the position just behind the match: "b" in "abc" gives 1 and sets *end to 2.
    if (at != std::string::npos && end != nullptr)
        *end = static_cast<unsigned long>(at + std::strlen(what));
    return at;
}

std::string &TextUtils::StringReplaceAll(std::string &text, std::string from, std::string to)
{
    if (from.empty())
        return text;
    // A shorter replacement shrinks the text, so searching again where it
    // began ends; a replacement at least as long is searched behind, since it
    // could form `from` again forever.
    const bool shrinks = to.size() < from.size();
    size_t pos = text.find(from);
    while (pos != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Replacing "a" by "aa" in "a" goes on at 2, behind the new text, and ends.
        pos = text.find(from, shrinks ? pos : pos + to.size());
    }
    return text;
}

std::string &TextUtils::RemoveSubstr(std::string &text, std::string what)
{
    if (what.empty())
        return text;
    size_t pos;
    // Searches from the start each time, so matches formed by a removal go too: taking "ab" out of
    // "aabb" leaves "ab" and then nothing.
    while ((pos = text.find(what)) != std::string::npos)
        text.erase(pos, what.size());
    return text;
}

std::string TextUtils::ToUpper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

void TextUtils::TrimLeft(std::string &text, const char *set)
{
    if (set == nullptr)
        return;
    const size_t first = text.find_first_not_of(set);
    // Text made up only of characters from the set becomes empty.
    text.erase(0, first == std::string::npos ? text.size() : first);
}

void TextUtils::TrimRight(std::string &text, const char *set)
{
    if (set == nullptr)
        return;
    const size_t last = text.find_last_not_of(set);
    if (last == std::string::npos)
        text.clear();
    else
        text.erase(last + 1);
}

void TextUtils::Trim(std::string &text, const char *set)
{
    TrimLeft(text, set);
    TrimRight(text, set);
}

// Removes everything up to and including the first marker: "a/b/c" cut at "/" becomes "b/c".
// Without a match the text stays as it is.
void TextUtils::CutLeft(std::string &text, const char *marker)
{
    if (marker == nullptr)
        return;
    const size_t at = text.find(marker);
    if (at != std::string::npos)
        text.erase(0, at + std::strlen(marker));
}

// Removes the last marker and what follows: "a/b/c" becomes "a/b".
void TextUtils::CutRight(std::string &text, const char *marker)
{
    if (marker == nullptr)
        return;
    const size_t at = text.rfind(marker);
    if (at != std::string::npos)
        text.erase(at);
}

std::wstring TextUtils::MultiByte2WideChar(const char *text, const char *codeSet)
{
    if (text == nullptr || *text == '\0' || codeSet == nullptr)
        return std::wstring();
    qorstd::QORStringW w = qorstd::Utils::MultiByte2WideChar(text, codeSet);
    return std::wstring(w.c_str());
}

std::wstring TextUtils::MultiByte2WideChar(const std::string &text, const char *codeSet)
{
    if (text.empty())
        return std::wstring();
    // Passes on a C string, so text behind an embedded NUL is lost.
    return MultiByte2WideChar(text.c_str(), codeSet);
}

std::string TextUtils::WideChar2String(const wchar_t *text, bool ascii)
{
    if (text == nullptr || *text == L'\0')
        return std::string();
    const size_t m = std::wcslen(text);
    std::string out;
    // Naming the source UTF-32LE relies on wchar_t being four bytes, little-endian. A failed
    // conversion returns empty text, which PasswordToAscii depends on.
    if (!qorstd::Utils::Iconv(ascii ? "ASCII" : "UTF-8", "UTF-32LE", text, m * sizeof(wchar_t), 4 * (m + 1), out))
        return std::string();
    return std::string(out.c_str());
}

std::string TextUtils::UTF8Decode(const char *text)
{
    if (text == nullptr || *text == '\0')
        return std::string();
    std::wstring w = MultiByte2WideChar(std::string(text), "UTF-8");
    return WideChar2String(w.c_str(), false);
}

std::wstring TextUtils::ConvTime_t(const char *format, const long *time, bool local)
{
    if (format == nullptr || time == nullptr)
        return std::wstring();
    const time_t t = static_cast<time_t>(*time);
    struct tm parts;
    if ((local ? localtime_r(&t, &parts) : gmtime_r(&t, &parts)) == nullptr)
        return std::wstring();
    char block[1000] = {0};
    const size_t n = std::strftime(block, sizeof block - 1, format, &parts);
    // strftime returns 0 when the result does not fit, and also when the format yields no text;
    // both give an empty string.
    if (n == 0)
        return std::wstring();
    return MultiByte2WideChar(block, "UTF-8");
}

std::wstring TextUtils::ConvTime_t(const long *time, bool local)
{
    // Time 0 in UTC gives "19700101000000".
    return ConvTime_t("%Y%m%d%H%M%S", time, local);
}

// Appends to out and returns its total size, including bytes already there. With an odd length the
// last digit stands alone: "ABC" gives 0xAB and 0x0C.
int TextUtils::HexStr2Bin(std::string hex, std::vector<unsigned char> &out)
{
    if (hex.empty())
        return 0;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const std::string piece = hex.substr(i, 2);
        out.push_back(static_cast<unsigned char>(htoi(piece.c_str()) & 0xFF));
    }
    return static_cast<int>(out.size());
}

int TextUtils::SplitString(std::string text, std::string separator, std::vector<std::string> &out, int dropEmptyLast)
{
    if (text.empty() || separator.empty())
        return 0;
    size_t from = 0;
    size_t at;
    while ((at = text.find(separator, from)) != std::string::npos) {
        out.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
    std::string rest = text.substr(from);
    // "a,b," split at "," gives "a", "b" and an empty piece, which dropEmptyLast leaves out; empty
    // pieces elsewhere are kept. Pieces are appended to out.
    if (!(dropEmptyLast && rest.empty()))
        out.push_back(rest);
    return 1;
}

std::string TextUtils::Bin2HexStr(const unsigned char *data, unsigned long length, int group, const char *separator)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (data == nullptr || length == 0)
        return out;
    // Keeps the modulo below from dividing by zero.
    if (group < 1)
        group = 1;
    out.reserve(length * 2);
    for (unsigned long i = 0; i < length; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
        // The separator goes between groups and not behind the last byte: bytes 1, 2, 3 with group
        // 2 and ":" give "0102:03".
        if (separator != nullptr && (i + 1) % static_cast<unsigned long>(group) == 0 && i + 1 < length)
            out += separator;
    }
    return out;
}

void TextUtils::Bignum2HexStr(const unsigned char *data, int length, int spaced, std::string &out)
{
    static const char digits[] = "0123456789ABCDEF";
    out.clear();
    if (data == nullptr || length <= 0)
        return;
    for (int i = 0; i < length; ++i) {
        // The blank is written before each byte but the first, so none trails: bytes 1 and 171
        // give "01 AB".
        if (spaced && i != 0)
            out += ' ';
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
}

}  // namespace x509pp
