// Helpers of the OCSP and CRL tests: the text the openssl command line
// prints for a fixture, read field by field.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "../common/openssl_test_util.h"

namespace qortest {

// The number of the library exception E an action throws, 0 when it returns.
template <class E>
int CodeOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.m_nErrorCode;
    }
    return 0;
}

inline std::string Rev(const std::string& name) { return Fixture("revocation/" + name); }

// Values of every line "<label>: <value>" of an openssl text dump, in order.
inline std::vector<std::string> TextValues(const std::string& text, const std::string& label) {
    std::vector<std::string> values;
    std::istringstream in(text);
    std::string line;
    const std::string key = label + ":";
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
        std::string value = line.substr(at + key.size());
        value.erase(0, value.find_first_not_of(' '));
        values.push_back(value);
    }
    return values;
}

// "Dec 13 00:14:22 2026 GMT" as seconds since 1970.
inline time_t TextTime(const std::string& text) {
    struct tm tm = {};
    if (strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm) == nullptr) return -2;
    return timegm(&tm);
}

inline std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// "C = CZ, O = X" and "C=CZ,O=X" compare equal.
inline std::string CompactName(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 3, " = ") == 0) {
            out += '=';
            i += 2;
        } else if (s.compare(i, 2, ", ") == 0) {
            out += ',';
            i += 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

inline std::string Narrow(const wchar_t* w) {
    std::string out;
    for (; *w; ++w) out += static_cast<char>(*w < 128 ? *w : '?');
    return out;
}

}  // namespace qortest
