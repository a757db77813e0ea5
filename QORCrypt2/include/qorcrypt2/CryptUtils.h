// Stateless helpers of the certificate and CMS library: code-page
// conversions, time texts, hex and small edits of 8-bit strings (Utils),
// Base64 and the current time (CryptUtils).
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "x509pp/TextUtils.h"

namespace QORCrypt2Lib {

// The text helpers are the shared ones; what is declared here differs from
// them only in its signature.
class Utils : public x509pp::TextUtils {
public:
    ~Utils() override {}

    using x509pp::TextUtils::MultiByte2WideChar;
    using x509pp::TextUtils::WideChar2String;
    static std::wstring MultiByte2WideChar(const char* text, unsigned long length, const char* codeSet);
    static std::string WideChar2String(const wchar_t* text, const char* codeSet);

    static std::string& Bignum2HexStr(const unsigned char* bytes, int count, int spaced, std::string& out) {
        x509pp::TextUtils::Bignum2HexStr(bytes, count, spaced, out);
        return out;
    }
    static unsigned long HexStr2Bin(std::string text, std::vector<unsigned char>& out) {
        return static_cast<unsigned long>(x509pp::TextUtils::HexStr2Bin(text, out));
    }
    static std::string& TrimLeft(std::string& text, const char* set) {
        x509pp::TextUtils::TrimLeft(text, set);
        return text;
    }
    static std::string& TrimRight(std::string& text, const char* set) {
        x509pp::TextUtils::TrimRight(text, set);
        return text;
    }
    static std::string& Trim(std::string& text, const char* set) {
        x509pp::TextUtils::Trim(text, set);
        return text;
    }
    static std::string& CutLeft(std::string& text, const char* separator) {
        x509pp::TextUtils::CutLeft(text, separator);
        return text;
    }
    static std::string& CutRight(std::string& text, const char* separator) {
        x509pp::TextUtils::CutRight(text, separator);
        return text;
    }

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
    enum cptLineBreakType { cptNoLineBreaks = 0, cptCrLf = 1, cptLf = 2 };

    virtual ~CryptUtils() {}

    static unsigned long Base64Encode(const unsigned char* bytes, unsigned long count, qorstd::QORString& text,
                                      cptLineBreakType lineBreaks);
    static unsigned long Base64Encode(const qorstd::QORArray<unsigned char>& bytes, qorstd::QORString& text,
                                      cptLineBreakType lineBreaks);
    static unsigned long Base64Decode(const char* text, qorstd::QORArray<unsigned char>& bytes);
    // The first length characters of text, whose length the caller knows.
    static unsigned long Base64Decode(const char* text, size_t length, qorstd::QORArray<unsigned char>& bytes);
    static unsigned long Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& bytes);
    static time_t GetCurrentTimeUTC();
};

}  // namespace QORCrypt2Lib
