// The readings of a credential that the time-stamp client's tests and its
// HTTP fuzz target look for in logs and error texts.
#pragma once

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

#include "x509pp/TextUtils.h"

namespace tsptest {

// Every way the bytes of "user:password" sent as a credential may come back
// in a server's words: the Base64 of the pair (OpenSSL's, first), the
// password and the pair read as ISO-8859-1 (a character a byte) and as UTF-8
// (when they are), and the password percent-encoded (every byte but the
// unreserved ones) in upper- and lower-case digits.
inline std::vector<std::wstring> CredentialReadings(const std::string& sent) {
    std::string b64(4 * ((sent.size() + 2) / 3) + 1, '\0');
    b64.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&b64[0]),
                                                   reinterpret_cast<const unsigned char*>(sent.data()),
                                                   static_cast<int>(sent.size()))));
    std::vector<std::wstring> readings = {std::wstring(b64.begin(), b64.end())};
    const std::string password = sent.substr(sent.find(':') + 1);
    for (const std::string& bytes : {password, sent}) {
        std::wstring latin1;
        for (unsigned char c : bytes) latin1 += static_cast<wchar_t>(c);
        readings.push_back(latin1);
        const std::wstring utf8 = x509pp::TextUtils::MultiByte2WideChar(bytes, "UTF-8");
        if (!utf8.empty()) readings.push_back(utf8);
    }
    for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
        std::wstring encoded;
        for (unsigned char c : password) {
            const bool unreserved = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                    (c != 0 && std::strchr("-._~", c) != nullptr);
            if (unreserved)
                encoded += static_cast<wchar_t>(c);
            else
                encoded += {L'%', static_cast<wchar_t>(digits[c >> 4]), static_cast<wchar_t>(digits[c & 15])};
        }
        readings.push_back(encoded);
    }
    return readings;
}

}  // namespace tsptest
