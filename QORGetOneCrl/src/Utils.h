// Helpers of the CRL library: the shared text helpers, Base64 over
// the core strings and byte arrays, and whole-file loading and saving.
#pragma once

#include <string>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "x509pp/TextUtils.h"

namespace QORGetOneCrlLib {

class Utils : public x509pp::TextUtils {
public:
    enum lineBreakType { lineBreakNone = 0, lineBreakCRLF = 1, lineBreakLF = 2 };

    static long Base64Encode(const unsigned char* data, unsigned long length, qorstd::QORString& out, int type);
    static long Base64Encode(const qorstd::QORArray<unsigned char>& data, qorstd::QORString& out, int type);
    static long Base64Decode(const char* text, qorstd::QORArray<unsigned char>& out);
    static long Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& out);

    static bool LoadTextFile(const std::wstring& path, qorstd::QORString& out);
    static bool LoadBinaryFile(const std::wstring& path, qorstd::QORArray<unsigned char>& out);
    // Written atomically: true only when every byte reached the file and it
    // replaced the old one; a failure leaves an existing file as it was.
    static bool SaveTextFile(const std::wstring& path, const std::string& text);
    static bool SaveBinaryFile(const std::wstring& path, const qorstd::QORArray<unsigned char>& data);
};

}  // namespace QORGetOneCrlLib
