// Starts OpenSSL once (default and legacy providers) and binds the capturing
// log table, so every channel opened by the tests is named "QORTsp2.<class>".
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "TsaServer.h"
#include "qor_openssl/qor_openssl.h"
#include "qortsp2/QORTsp2.h"

namespace {
class TspEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tsptest::ClearProxyEnvironment();
        QOR_OpenSSL_Crypto_Startup();
        QORTsp2_Initialize(0);
        QORTsp2_InitializeLogging(tsptest::LogCapture::Instance().Table());
    }
};
::testing::Environment* const env = ::testing::AddGlobalTestEnvironment(new TspEnvironment);
}  // namespace
