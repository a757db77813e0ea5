/*
 * Converts between bytes and Base64 text, and loads and saves whole files. Results are appended to
 * the caller's string or array, so earlier content stays in front. Bad Base64 input is reported by
 * a CrlException, whereas the file functions return false for an empty path or a failed read or
 * write.
 */
#include "Utils.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "CrlException.h"
#include "qor_common/qor_conv.h"
#include "qorstd/FileIO.h"

namespace QORGetOneCrlLib {

// Returns the number of characters appended, line breaks included. Any type other than
// lineBreakNone and lineBreakCRLF gives lines of 76 characters separated by "\n".
long Utils::Base64Encode(const unsigned char* data, unsigned long length, qorstd::QORString& out, int type) {
    if (data == nullptr) CrlException::Throw(kBadParameter, L"in = NULL");
    if (length == 0) CrlException::Throw(kBadParameter, L"len = 0");
    size_t lineLength = 76;
    const char* separator = "\n";
    if (type == lineBreakNone) {
        lineLength = 0;
        separator = nullptr;
    } else if (type == lineBreakCRLF) {
        separator = "\r\n";
    }
    char* text = QOR_base64_encode(data, length, lineLength, separator);
    if (text == nullptr) CrlException::Throw(kBase64EncodingError, L"");
    const long n = static_cast<long>(std::char_traits<char>::length(text));
    out.append(text);
    std::free(text);
    return n;
}

long Utils::Base64Encode(const qorstd::QORArray<unsigned char>& data, qorstd::QORString& out, int type) {
    // An empty array may have no storage at all: it is a zero length, not a null input.
    if (data.IsEmpty()) CrlException::Throw(kBadParameter, L"len = 0");
    return Base64Encode(data.GetData(), data.GetSize(), out, type);
}

long Utils::Base64Decode(const char* text, qorstd::QORArray<unsigned char>& out) {
    if (text == nullptr) CrlException::Throw(kBadParameter, L"in = NULL");
    // Empty text is valid and adds nothing, unlike null or undecodable text, which throws.
    if (*text == '\0') return 0;
    size_t n = 0;
    unsigned char* bytes = QOR_base64_decode(text, &n);
    if (bytes == nullptr) CrlException::Throw(kBase64DecodingError, L"");
    if (n != 0) {
        try {
            out.Append(bytes, n);
        } catch (...) {
            // The decoder's buffer is plain C memory that no destructor frees, so it is released
            // before the exception leaves.
            std::free(bytes);
            throw;
        }
    }
    std::free(bytes);
    return static_cast<long>(n);
}

long Utils::Base64Decode(const qorstd::QORString& text, qorstd::QORArray<unsigned char>& out) {
    // Goes through a C string, so text after an embedded NUL is not decoded.
    return Base64Decode(text.c_str(), out);
}

namespace {
std::string PathOf(const std::wstring& path) { return Utils::WideChar2String(path.c_str(), false); }
}  // namespace

bool Utils::LoadTextFile(const std::wstring& path, qorstd::QORString& out) {
    qorstd::QORArray<unsigned char> bytes;
    if (!LoadBinaryFile(path, bytes)) return false;
    // As a C string: the text ends at the file's first NUL byte.
    bytes.Add(0);
    out.append(reinterpret_cast<const char*>(bytes.GetData()));
    return true;
}

bool Utils::LoadBinaryFile(const std::wstring& path, qorstd::QORArray<unsigned char>& out) {
    if (path.empty()) return false;
    return qorstd::FileIO::ReadWhole(PathOf(path).c_str(), out, 0x7FFFFFFF) == qorstd::FileIO::ReadResult::Ok;
}

bool Utils::SaveTextFile(const std::wstring& path, const std::string& text) {
    if (path.empty()) return false;
    const std::string name = PathOf(path);
    // A path that is not empty can still convert to an empty name; it is refused before anything
    // is written.
    if (name.empty()) return false;
    return qorstd::FileIO::WriteAtomic(name.c_str(), text.data(), text.size());
}

bool Utils::SaveBinaryFile(const std::wstring& path, const qorstd::QORArray<unsigned char>& data) {
    if (path.empty()) return false;
    const std::string name = PathOf(path);
    if (name.empty()) return false;
    return qorstd::FileIO::WriteAtomic(name.c_str(), data.GetData(), data.GetSize());
}

}  // namespace QORGetOneCrlLib
