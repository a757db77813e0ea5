/*
 * Supplies the engine's static helpers for time, Base64, OID text and file reading, mostly as thin
 * layers over the certificate library, OpenSSL and qorstd. The Base64 overloads end in the pointer
 * forms, whose library calls run inside WithEngineCodes so that callers see engine error numbers.
 * Base64 failures are thrown, whereas the OID and file helpers report failure by returning 0.
 * LoadTextFile builds on LoadBinaryFile.
 */
#include "PadesUtils.h"

#include <openssl/objects.h>

#include <ctime>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorpades2/PadesException.h"
#include "qorstd/FileIO.h"

namespace QORPades2Lib {

long Utils::GetCurrentTimeUTC() { return static_cast<long>(std::time(nullptr)); }

namespace {

// The certificate library's Base64 with the engine's numbers: its argument
// failures become kInvalidParameter, its coding failures kBase64EncodingError
// or kBase64DecodingError.
template <class Run>
long WithEngineCodes(Run run, PadesError codingFailure) {
    try {
        return static_cast<long>(run());
    } catch (const QORCrypt2Lib::CryptException& e) {
        // Only CryptException is translated; anything else that run throws passes through
        // unchanged. Both Throw calls must leave by exception, because no value is returned after
        // them.
        if (e.GetErrorNumber() == QORCrypt2Lib::CryptException::InvalidParameter)
            PadesException::Throw(kInvalidParameter, e.GetErrorMessage().c_str());
        PadesException::Throw(codingFailure, L"");
    }
}

}  // namespace

long Utils::Base64Encode(const unsigned char* data, unsigned long length, qorstd::QORString& out, lineBreakType type) {
    // A type other than lineBreakNone and lineBreakCrLf ends up as plain LF.
    const auto breaks = type == lineBreakNone   ? QORCrypt2Lib::CryptUtils::cptNoLineBreaks
                        : type == lineBreakCrLf ? QORCrypt2Lib::CryptUtils::cptCrLf
                                                : QORCrypt2Lib::CryptUtils::cptLf;
    return WithEngineCodes([&] { return QORCrypt2Lib::CryptUtils::Base64Encode(data, length, out, breaks); },
                           kBase64EncodingError);
}

long Utils::Base64Encode(const qorstd::QORArray<unsigned char>& data, qorstd::QORString& out, lineBreakType type) {
    return Base64Encode(data.GetData(), static_cast<unsigned long>(data.GetSize()), out, type);
}

long Utils::Base64Decode(const char* text, qorstd::QORArray<unsigned char>& out) {
    return WithEngineCodes([&] { return QORCrypt2Lib::CryptUtils::Base64Decode(text, out); }, kBase64DecodingError);
}

long Utils::Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& out) {
    return Base64Decode(text.c_str(), out);
}

int Utils::GetOID(const ASN1_OBJECT* object, qorstd::QORString& out) {
    if (object == nullptr) return 0;
    char buffer[128];
    // The result is the full text length without the NUL, even when the text was cut to fit. A
    // length of 127 therefore fits the 128-byte buffer, while 128 needs the second call. The final
    // 1 asks for dotted numbers instead of a name.
    const int length = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    if (length <= 0) return 0;
    if (static_cast<size_t>(length) < sizeof buffer) {
        out = qorstd::QORString(buffer);
        return 1;
    }
    // Longer than the buffer: ask again with room for all of it.
    std::string whole(static_cast<size_t>(length) + 1, '\0');
    if (OBJ_obj2txt(&whole[0], length + 1, object, 1) <= 0) return 0;
    out = qorstd::QORString(whole.c_str());
    return 1;
}

int Utils::GetOID(int nid, qorstd::QORString& out) {
    // NID 0 is OpenSSL's undefined object, for which OBJ_nid2obj would return a non-null pointer.
    if (nid == 0) return 0;
    const ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (object == nullptr) return 0;
    return GetOID(object, out);
}

int Utils::LoadBinaryFile(const std::wstring& path, qorstd::QORArray<unsigned char>& out) {
    if (path.empty()) return 0;
    const std::string name = WideChar2String(path.c_str(), false);
    return qorstd::FileIO::ReadWhole(name.c_str(), out, static_cast<size_t>(-1)) == qorstd::FileIO::ReadResult::Ok;
}

int Utils::LoadTextFile(const std::wstring& path, qorstd::QORString& out) {
    qorstd::QORArray<unsigned char> bytes;
    if (!LoadBinaryFile(path, bytes)) return 0;
    // As a C string: the text ends at the file's first NUL byte.
    bytes.Add(0);
    // When the file was read as empty, the added NUL stands alone, so nothing is appended and the
    // result is still 1.
    out += reinterpret_cast<const char*>(bytes.GetData());
    return 1;
}

}  // namespace QORPades2Lib
