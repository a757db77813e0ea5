// Text helpers of the time-stamp, OCSP and CRL libraries: wide/narrow
// conversions, time formatting, hexadecimal text, and searching, trimming,
// cutting and splitting of narrow strings. Each library's Utils class derives
// from this one, so the helpers exist once.
#pragma once

#include <string>
#include <vector>

namespace x509pp {

class TextUtils {
public:
    TextUtils()
    {}
    virtual ~TextUtils()
    {}

    static int htoi(const char *s);
    static bool StartsWith(std::string text, std::string prefix);
    static bool EndsWith(std::string text, std::string suffix);
    static size_t MyFind(const std::string &text, const char *what, unsigned long *end, int fromEnd);
    static std::string &StringReplaceAll(std::string &text, std::string from, std::string to);
    static std::string &RemoveSubstr(std::string &text, std::string what);
    static std::string ToUpper(std::string text);
    static void TrimLeft(std::string &text, const char *set);
    static void TrimRight(std::string &text, const char *set);
    static void Trim(std::string &text, const char *set);
    static void CutLeft(std::string &text, const char *marker);
    static void CutRight(std::string &text, const char *marker);
    static std::wstring MultiByte2WideChar(const char *text, const char *codeSet);
    static std::wstring MultiByte2WideChar(const std::string &text, const char *codeSet);
    static std::string WideChar2String(const wchar_t *text, bool ascii);
    static std::string UTF8Decode(const char *text);
    static std::wstring ConvTime_t(const char *format, const long *time, bool local);
    static std::wstring ConvTime_t(const long *time, bool local);
    static int HexStr2Bin(std::string hex, std::vector<unsigned char> &out);
    static int SplitString(std::string text, std::string separator, std::vector<std::string> &out, int dropEmptyLast);
    static std::string Bin2HexStr(const unsigned char *data, unsigned long length, int group, const char *separator);
    // Upper-case hex, optionally one blank between bytes; replaces out.
    static void Bignum2HexStr(const unsigned char *data, int length, int spaced, std::string &out);
};

}  // namespace x509pp
