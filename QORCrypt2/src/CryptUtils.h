// Stateless helpers of the certificate and CMS library: code-page
// conversions, time texts, hex and small edits of 8-bit strings (Utils),
// Base64 and the current time (CryptUtils).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// Holds no data, and its functions are static, so no object is needed and calls share nothing
// through the class.
class Utils {
public:
    virtual ~Utils() {}

    // A null text gives an empty string. A length of 0 makes the text count as NUL-terminated;
    // with any other length the result still ends at its first NUL character.
    static std::wstring MultiByte2WideChar(const char* text, unsigned long length, const char* codeSet);
    static std::wstring MultiByte2WideChar(const std::string& text, const char* codeSet);
    // ASCII and UTF-8 have a path of their own, other code sets go through Iconv. A null code set
    // or a failed Iconv gives an empty string.
    static std::string WideChar2String(const wchar_t* text, const char* codeSet);
    static std::string WideChar2String(const wchar_t* text, bool ascii);
    static std::string UTF8Decode(const char* text);

    static std::wstring ConvTime_t(const char* format, const long* time, bool local);
    static std::wstring ConvTime_t(const long* time, bool local);

    static std::string Bin2HexStr(const unsigned char* bytes, unsigned long count, int group, const char* separator);
    static std::string& Bignum2HexStr(const unsigned char* bytes, int count, int spaced, std::string& out);
    static unsigned long HexStr2Bin(std::string text, std::vector<unsigned char>& out);
    static int htoi(const char* text);

    static bool StartsWith(std::string text, std::string prefix);
    static bool EndsWith(std::string text, std::string suffix);
    static size_t MyFind(const std::string& text, const char* needle, unsigned long* end, int fromEnd);
    // The search and replacement texts arrive as copies, so edits made through the reference
    // cannot change them even if the caller passes the same string for both.
    static std::string& StringReplaceAll(std::string& text, std::string search, std::string replacement);
    static std::string& RemoveSubstr(std::string& text, std::string search);
    static std::string& TrimLeft(std::string& text, const char* set);
    static std::string& TrimRight(std::string& text, const char* set);
    static std::string& Trim(std::string& text, const char* set);
    static std::string& CutLeft(std::string& text, const char* separator);
    static std::string& CutRight(std::string& text, const char* separator);
    static std::string ToUpper(std::string text);
    static int SplitString(std::string text, std::string separator, std::vector<std::string>& out, int dropEmptyLast);

    // Lower-case hex of bytes without separators, the form of every
    // identifier and digest text of the library.
    static std::string Hex(const unsigned char* bytes, unsigned long count) {
        return Bin2HexStr(bytes, count, 1, nullptr);
    }
    static std::string Hex(const qorstd::QORArray<unsigned char>& bytes) {
        return Hex(bytes.GetData(), static_cast<unsigned long>(bytes.GetSize()));
    }
};

class CryptUtils {
public:
    // The two values other than cptNoLineBreaks both ask for lines of 76 characters and differ
    // only in the separator.
    enum cptLineBreakType { cptNoLineBreaks = 0, cptCrLf = 1, cptLf = 2 };

    virtual ~CryptUtils() {}

    // Appends to the text and returns the number of characters added, line breaks included. Null
    // bytes or a count of 0 raise InvalidParameter.
    static unsigned long Base64Encode(const unsigned char* bytes, unsigned long count, qorstd::QORString& text,
                                      cptLineBreakType lineBreaks);
    static unsigned long Base64Encode(const qorstd::QORArray<unsigned char>& bytes, qorstd::QORString& text,
                                      cptLineBreakType lineBreaks);
    // Appends to the array and returns the number of bytes added. An empty text adds nothing, a
    // null one raises InvalidParameter, and one that cannot be decoded raises Base64Decoding.
    static unsigned long Base64Decode(const char* text, qorstd::QORArray<unsigned char>& bytes);
    static unsigned long Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& bytes);
    static time_t GetCurrentTimeUTC();
};

}  // namespace QORCrypt2Lib
