// Text helpers of the OCSP library (and, through its Utils, the CRL library).
#pragma once

#include <string>

namespace QOROcsp2Lib {

class Utils {
public:
    Utils() {}
    virtual ~Utils() {}

    static std::string ToUpper(std::string text);
    // Erase everything up to and including the first marker / the last marker
    // and everything after it; a text without the marker stays.
    static void CutLeft(std::string& text, const char* marker);
    static void CutRight(std::string& text, const char* marker);
    // Code-set text to wide text; empty for a null or unconvertible text.
    static std::wstring MultiByte2WideChar(const char* text, const char* codeSet);
    static std::wstring MultiByte2WideChar(const std::string& text, const char* codeSet);
    // Wide text to UTF-8, or ASCII when ascii is set; all or nothing.
    static std::string WideChar2String(const wchar_t* text, bool ascii);
    // Lower-case hexadecimal; the separator goes after every group bytes,
    // never after the last one.
    static std::string Bin2HexStr(const unsigned char* data, unsigned long length, int group, const char* separator);
    // Upper-case hexadecimal, one blank between bytes when spaced.
    static void Bignum2HexStr(const unsigned char* data, int length, int spaced, std::string& out);
};

}  // namespace QOROcsp2Lib
