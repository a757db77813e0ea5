// Helpers of the C interface tests: fixture files, the openssl CLI and the
// release of what the exports hand out.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "openssl_test_util.h"
#include "pelmora.h"

namespace apitest {

using qortest::Fixture;
using qortest::ReadFile;
using qortest::RunCommand;
using qortest::TempDir;
using qortest::WriteFile;

// Runs an openssl command that must succeed; its output without the final
// line break.
inline std::string Openssl(const std::string& arguments) {
    int status = -1;
    std::string out = RunCommand("openssl " + arguments + " 2>/dev/null", &status);
    EXPECT_EQ(0, status) << "openssl " << arguments;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// SHA-256 fingerprint as `openssl x509` prints it, of DER bytes.
inline std::string FingerprintOfDer(const unsigned char* der, size_t length) {
    TempDir dir;
    WriteFile(dir.File("c.der"), std::string(reinterpret_cast<const char*>(der), length));
    return Openssl("x509 -inform DER -in " + dir.File("c.der") + " -noout -fingerprint -sha256");
}

inline std::string FingerprintOfPemFile(const std::string& path) {
    return Openssl("x509 -in " + path + " -noout -fingerprint -sha256");
}

// Seconds since 1970 of a date as openssl prints it ("Dec 13 01:07:47 2026 GMT").
inline long long EpochOf(const std::string& date) { return std::stoll(RunCommand("date -u -d '" + date + "' +%s")); }

}  // namespace apitest
