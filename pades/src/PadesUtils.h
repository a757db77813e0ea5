// Stateless helpers of the PAdES engine: text conversions, hexadecimal and
// Base64 text, OID text, whole-file reading and the current time. The text
// helpers are the shared ones.
#pragma once

#include <openssl/asn1.h>

#include <string>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "x509pp/TextUtils.h"

namespace QORPades2Lib {

class Utils : public x509pp::TextUtils {
public:
    enum lineBreakType { lineBreakNone = 0, lineBreakCrLf = 1, lineBreakLf = 2 };

    ~Utils() override {}

    static long GetCurrentTimeUTC();
    // Appends the Base64 text of the bytes to out; kInvalidParameter for no
    // data, kBase64EncodingError when encoding fails. Returns the number of characters appended.
    static long Base64Encode(const unsigned char* data, unsigned long length, qorstd::QORString& out,
                             lineBreakType type);
    static long Base64Encode(const qorstd::QORArray<unsigned char>& data, qorstd::QORString& out, lineBreakType type);
    // Appends the decoded bytes to out; kInvalidParameter for null text,
    // kBase64DecodingError for bad text.
    static long Base64Decode(const char* text, qorstd::QORArray<unsigned char>& out);
    static long Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& out);
    // The dotted numeric text of an object identifier; 1 found, 0 not.
    static int GetOID(const ASN1_OBJECT* object, qorstd::QORString& out);
    static int GetOID(int nid, qorstd::QORString& out);
    // Appends the file's content to out; 1 read, 0 not (out unchanged).
    static int LoadTextFile(const std::wstring& path, qorstd::QORString& out);
    static int LoadBinaryFile(const std::wstring& path, qorstd::QORArray<unsigned char>& out);
};

}  // namespace QORPades2Lib
