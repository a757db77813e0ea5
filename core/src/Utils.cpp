#include "qorstd/Utils.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <limits>

namespace qorstd {

bool Utils::Iconv(const char* toCode, const char* fromCode, const void* in, size_t inBytes, size_t outRoom,
                  std::string& out) {
    out.clear();
    if (toCode == nullptr || fromCode == nullptr) return false;
    iconv_t cd = iconv_open(toCode, fromCode);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string buffer(outRoom, '\0');
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(static_cast<const char*>(in));
    size_t inLeft = inBytes;
    char* outPtr = &buffer[0];
    size_t outLeft = outRoom;
    bool ok = true;
    if (inBytes != 0) ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    // Flush a final shift sequence; an incomplete input shows here too.
    if (ok) ok = iconv(cd, nullptr, nullptr, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    if (!ok) return false;
    buffer.resize(outRoom - outLeft);
    out.swap(buffer);
    return true;
}

QORStringW Utils::MultiByte2WideChar(const char* p, size_t len, const char* codeSet) {
    if (p == nullptr || p[0] == '\0' || codeSet == nullptr) return QORStringW();
    if (len == 0) len = std::strlen(p);
    // One 4-byte character per input byte is room enough for every code set
    // in which a character takes at least one byte.
    if (len > std::numeric_limits<size_t>::max() / sizeof(wchar_t)) return QORStringW();
    std::string out;
    if (!Iconv("UTF-32LE", codeSet, p, len, len * sizeof(wchar_t), out)) return QORStringW();
    std::wstring wide(out.size() / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(&wide[0], out.data(), wide.size() * sizeof(wchar_t));
    // The text ends at its first NUL, as every string of the library does.
    return QORStringW(wide.c_str());
}

QORStringW Utils::MultiByte2WideChar(const QORString& s, const char* codeSet) {
    if (s.empty()) return QORStringW();
    return MultiByte2WideChar(s.c_str(), s.length(), codeSet);
}

}  // namespace qorstd
