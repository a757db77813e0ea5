// Text and file helpers of the C interface layer.
#pragma once

#include <cstddef>
#include <string>

namespace Pelmora {

// Remove leading, trailing or both runs of the characters in `characters`;
// null does nothing.
void TrimLeft(std::string& text, const char* characters);
void TrimRight(std::string& text, const char* characters);
void Trim(std::string& text, const char* characters);
std::string ToUpper(std::string text);

// From an 8-bit code set to UTF-32 and back. A failure of any kind (unknown
// code set, invalid input, a character the target lacks) gives an empty text,
// never part of one. length 0 means the text is NUL-terminated.
std::wstring MultiByteToWideChar(const char* text, size_t length, const char* fromEncoding);
std::wstring MultiByteToWideChar(const std::string& text, const char* fromEncoding);
std::string WideCharToString(const wchar_t* text, const char* toEncoding);
std::string WideCharToString(const wchar_t* text, bool ascii);

// 1 when path names something that exists, readable or not; 0 otherwise.
int FileExists(const char* path);

// $HOME, else the home directory of the process's user, else null.
const char* GetUserHomePath();

}  // namespace Pelmora
