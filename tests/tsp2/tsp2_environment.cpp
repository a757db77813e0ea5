// Starts OpenSSL once (default and legacy providers) for every test.
#include <gtest/gtest.h>

#include "QORTsp2.h"
#include "qor_openssl.h"

namespace {
class TspEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        QOR_OpenSSL_Crypto_Startup();
        QORTsp2_Initialize(0);
    }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new TspEnvironment);
}  // namespace
