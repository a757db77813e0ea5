// Shared pieces of the certificate library's tests: fixtures, the openssl
// command line as the independent reference, and error-code checks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "openssl_test_util.h"
#include "qorcrypt2/CryptException.h"
#include "qortsp2/TspException.h"

namespace crypt2test {

using qortest::Fixture;
using qortest::ReadFile;
using qortest::RunCommand;

// The output of `openssl <args>` without its final newline.
inline std::string Openssl(const std::string& args) {
    std::string out = RunCommand("openssl " + args + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The text after "key=" in openssl's one-line answer.
inline std::string After(const std::string& line, const std::string& key) {
    const size_t at = line.find(key + "=");
    if (at == std::string::npos) return std::string();
    std::string rest = line.substr(at + key.size() + 1);
    const size_t nl = rest.find('\n');
    return nl == std::string::npos ? rest : rest.substr(0, nl);
}

// "2026-12-13 00:16:04Z" (openssl -dateopt iso_8601) as UTC seconds.
inline time_t IsoTime(const std::string& text) {
    struct tm parts = {};
    if (strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts) == nullptr) return -1;
    return timegm(&parts);
}

inline std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

inline std::string Strip(std::string s, char c) {
    std::string out;
    for (char x : s)
        if (x != c) out += x;
    return out;
}

inline std::string Narrow(const wchar_t* w) {
    std::string out;
    for (; *w; ++w) out += static_cast<char>(*w < 128 ? *w : '?');
    return out;
}

template <class F>
int CryptCode(F&& f) {
    try {
        f();
    } catch (const QORCrypt2Lib::CryptException& e) {
        return e.GetErrorNumber();
    }
    return 0;
}

// The number of any library exception that leaves `f` (the time-stamp
// client's included); 0 when it returns.
template <class F>
int Outcome(F&& f) {
    try {
        f();
    } catch (const qorstd::QORException& e) {
        return e.GetErrorNumber();
    } catch (const QORTsp2Lib::TspException& e) {
        return e.GetErrorCode();
    }
    return 0;
}

inline std::vector<unsigned char> Bytes(const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); }

// Every order of `items`, the given one first: a verdict over several
// answers must be the same in each.
template <class T>
std::vector<std::vector<T>> Orders(const std::vector<T>& items) {
    std::vector<size_t> index(items.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = i;
    std::vector<std::vector<T>> out;
    do {
        std::vector<T> order;
        for (size_t i : index) order.push_back(items[i]);
        out.push_back(order);
    } while (std::next_permutation(index.begin(), index.end()));
    return out;
}

// The status `openssl ocsp -resp_text` prints for `path` ("good",
// "revoked", "unknown"), after any warning about the response's times;
// empty when it prints none.
inline std::string OcspStatusLine(const std::string& text, const std::string& path) {
    const std::string marker = path + ": ";
    const size_t at = text.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t from = at + marker.size();
    size_t end = text.find("\n\t", from);
    if (end == std::string::npos) end = text.find('\n', from);
    std::string block = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    const size_t last = block.rfind('\n');
    return last == std::string::npos ? block : block.substr(last + 1);
}

// The names of an order, for a trace.
inline std::string OrderText(const std::vector<const char*>& names) {
    std::string out;
    for (const char* n : names) out += std::string(out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace crypt2test
