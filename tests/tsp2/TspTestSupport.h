// Helpers of the time-stamp tests: fixture files, running the openssl CLI.
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qortsp2/TspException.h"

namespace tsptest {

inline std::string Fixture(const std::string& rel) { return std::string(PELMORA_FIXTURE_DIR) + "/" + rel; }

inline std::vector<unsigned char> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path) {
    std::vector<unsigned char> b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

inline void WriteFile(const std::string& path, const unsigned char* p, size_t n) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(p), static_cast<std::streamsize>(n));
}

// Output of a shell command (stdout), trailing newlines removed.
inline std::string Shell(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int rc = pclose(f);
    if (status) *status = rc;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; w && *w; ++w) s += static_cast<char>(*w < 128 ? *w : '?');
    return s;
}

// The error number of the TspException that f throws, or 0.
template <class F>
int CodeOf(F&& f) {
    try {
        f();
    } catch (const QORTsp2Lib::TspException& e) {
        return e.m_nErrorCode;
    }
    return 0;
}

}  // namespace tsptest
