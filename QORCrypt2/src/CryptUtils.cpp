/*
 * Converts text between code pages and wide strings, and turns bytes into Base64 and back. The
 * Base64 calls append to the caller's buffer and return only the length they added, so several
 * results can be gathered in one buffer. The overloads for arrays and strings end in one encoder
 * and one decoder, which do the work and raise CryptException for bad input. The conversion from
 * wide text reports a failed Iconv with an empty string instead.
 */
#include "qorcrypt2/CryptUtils.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "qor_common/qor_conv.h"
#include "qorcrypt2/CryptException.h"
#include "qorstd/Utils.h"

namespace QORCrypt2Lib {

std::wstring Utils::MultiByte2WideChar(const char* text, unsigned long length, const char* codeSet) {
    if (text == nullptr) return std::wstring();
    // A length of 0 means that the text ends at its NUL, not that it is empty.
    if (length == 0) return x509pp::TextUtils::MultiByte2WideChar(text, codeSet);
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, length, codeSet);
    return std::wstring(wide.c_str());
}

std::string Utils::WideChar2String(const wchar_t* text, const char* codeSet) {
    if (codeSet == nullptr) return std::string();
    if (std::strcmp(codeSet, "ASCII") == 0) return x509pp::TextUtils::WideChar2String(text, true);
    if (std::strcmp(codeSet, "UTF-8") == 0) return x509pp::TextUtils::WideChar2String(text, false);
    if (text == nullptr || text[0] == L'\0') return std::string();
    const size_t n = std::wcslen(text);
    // Keeps n * 4 + 4 below from wrapping round: 3 characters give 12 bytes of input and a size
    // argument of 16.
    if (n > (std::numeric_limits<size_t>::max() - 4) / 4) return std::string();
    std::string out;
    if (!qorstd::Utils::Iconv(codeSet, "UTF-32LE", text, n * sizeof(wchar_t), n * 4 + 4, out)) return std::string();
    return std::string(out.c_str());
}

unsigned long CryptUtils::Base64Encode(const unsigned char* bytes, unsigned long count, qorstd::QORString& text,
                                       cptLineBreakType lineBreaks) {
    if (bytes == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"in = NULL");
    if (count == 0) CryptException::Throw(CryptException::InvalidParameter, L"len = 0");
    const char* separator = lineBreaks == cptNoLineBreaks ? nullptr : lineBreaks == cptCrLf ? "\r\n" : "\n";
    char* encoded = QOR_base64_encode(bytes, count, separator ? 76 : 0, separator);
    if (encoded == nullptr) CryptException::Throw(CryptException::Base64Encoding, L"");
    const unsigned long n = static_cast<unsigned long>(std::strlen(encoded));
    // The encoded text is a C allocation, so it has to be freed on the path where appending throws
    // as well.
    try {
        text += encoded;
    } catch (...) {
        std::free(encoded);
        throw;
    }
    std::free(encoded);
    return n;
}

unsigned long CryptUtils::Base64Encode(const qorstd::QORArray<unsigned char>& bytes, qorstd::QORString& text,
                                       cptLineBreakType lineBreaks) {
    // Checked here so that an empty array is reported as a zero length, whatever its data pointer
    // is.
    if (bytes.GetSize() == 0) CryptException::Throw(CryptException::InvalidParameter, L"len = 0");
    return Base64Encode(bytes.GetData(), static_cast<unsigned long>(bytes.GetSize()), text, lineBreaks);
}

unsigned long CryptUtils::Base64Decode(const char* text, qorstd::QORArray<unsigned char>& bytes) {
    if (text == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"in = NULL");
    return Base64Decode(text, std::strlen(text), bytes);
}

unsigned long CryptUtils::Base64Decode(const char* text, size_t length, qorstd::QORArray<unsigned char>& bytes) {
    if (text == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"in = NULL");
    if (length == 0) return 0;
    // Straight into the array's own storage: a document of 50 MB is decoded
    // once, not decoded and then copied.
    const size_t at = bytes.GetSize();
    const size_t room = QOR_base64_decoded_max_length(length);
    if (room > static_cast<size_t>(-1) - at) CryptException::Throw(CryptException::Base64Decoding, L"");
    // Reserve comes before GetData, since growing may move the storage. With 10 bytes held and 5
    // decoded, the output starts at offset 10 and SetSize makes the size 15; when decoding fails,
    // SetSize is not reached and the size stays 10.
    bytes.Reserve(at + room);
    size_t n = 0;
    if (!QOR_base64_decode_to(text, length, bytes.GetData() + at, &n))
        CryptException::Throw(CryptException::Base64Decoding, L"");
    bytes.SetSize(at + n);
    return static_cast<unsigned long>(n);
}

// Goes through c_str, so the text counts only up to its first NUL.
unsigned long CryptUtils::Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& bytes) {
    return Base64Decode(text.c_str(), bytes);
}

time_t CryptUtils::GetCurrentTimeUTC() { return std::time(nullptr); }

}  // namespace QORCrypt2Lib
