// Text and hexadecimal helpers of the PKCS#11 library.
#pragma once

#include <string>
#include <vector>

namespace Utils {

// Wide text to the iconv encoding; empty on any conversion failure.
std::string WideChar2MultiByte(const wchar_t* text, const char* encoding);
std::string WideChar2MultiByte(const std::wstring& text, const char* encoding);
// Text in the encoding, up to its first NUL, to wide text; empty on failure.
std::wstring MultiByte2WideChar(const char* text, const char* encoding);
std::wstring MultiByte2WideChar(const std::string& text, const char* encoding);

// A Cryptoki text field: cut to, or padded with blanks to, length bytes.
std::string EncodeCryptokiString(const std::string& text, unsigned long length);
// The field without its trailing blanks.
std::string DecodeCryptokiString(const std::string& text);

// Value of the hexadecimal digits before the end of text, read backwards up
// to an 'x'; 32-bit, so only the last eight characters count.
int htoi(const char* text);
// Appends the bytes of the digit pairs (an odd count: the first digit alone
// makes the first byte); returns the vector's new size.
int HexStr2Bin(std::string text, std::vector<unsigned char>& bytes);
// Whether text is non-empty and holds only hexadecimal digits.
bool IsHexString(const std::string& text);

}  // namespace Utils
