/*
 * Trims and upper-cases text, converts between 8-bit code sets and wide characters, and finds
 * files and the home directory. The conversion overloads funnel into one function for each
 * direction, and those report failure as an empty text.
 */
#include "TextUtils.h"

#include <errno.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cwchar>
#include <limits>

#include "qorstd/Utils.h"

namespace Pelmora {

void TrimLeft(std::string& text, const char* characters) {
    if (characters == nullptr) return;
    // When the text holds nothing but trimmed characters the search gives npos, and erasing from 0
    // to npos empties it.
    text.erase(0, text.find_first_not_of(characters));
}

void TrimRight(std::string& text, const char* characters) {
    if (characters == nullptr) return;
    const size_t last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void Trim(std::string& text, const char* characters) {
    TrimLeft(text, characters);
    TrimRight(text, characters);
}

std::string ToUpper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a signed char above 127 would be.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::wstring MultiByteToWideChar(const char* text, size_t length, const char* fromEncoding) {
    if (text == nullptr || text[0] == '\0') return std::wstring();
    // Building from c_str() ends the result at the first NUL, even when length reaches beyond it.
    return std::wstring(qorstd::Utils::MultiByte2WideChar(text, length, fromEncoding).c_str());
}

std::wstring MultiByteToWideChar(const std::string& text, const char* fromEncoding) {
    if (text.empty()) return std::wstring();
    return MultiByteToWideChar(text.c_str(), text.size(), fromEncoding);
}

std::string WideCharToString(const wchar_t* text, const char* toEncoding) {
    if (text == nullptr || text[0] == L'\0' || toEncoding == nullptr) return std::string();
    const size_t length = std::wcslen(text);
    // Keeps the byte counts below from overflowing: 3 characters give 12 input bytes and room for
    // 3 * 6 + 8 = 26.
    if (length > std::numeric_limits<size_t>::max() / sizeof(wchar_t) / 2) return std::string();
    // Room for the longest forms of the multi-byte code sets; too little
    // room fails the conversion, it never cuts it.
    std::string out;
    if (!qorstd::Utils::Iconv(toEncoding, "UTF-32LE", text, length * sizeof(wchar_t), length * 6 + 8, out))
        return std::string();
    return std::string(out.c_str());
}

std::string WideCharToString(const wchar_t* text, bool ascii) {
    return WideCharToString(text, ascii ? "ASCII" : "UTF-8");
}

int FileExists(const char* path) {
    if (path == nullptr || path[0] == '\0') return 0;
    if (access(path, R_OK) == 0) return 1;
    // Lack of read permission still counts as existing; other errors count as absent.
    return errno == EACCES ? 1 : 0;
}

const char* GetUserHomePath() {
    const char* home = std::getenv("HOME");
    if (home != nullptr) return home;
    // The result points into storage that a later getpwuid call may overwrite, so callers should
    // copy it soon.
    const struct passwd* entry = getpwuid(getuid());
    return entry != nullptr ? entry->pw_dir : nullptr;
}

}  // namespace Pelmora
