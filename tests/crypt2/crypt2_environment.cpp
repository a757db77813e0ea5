// Starts the certificate library once for every test of this program, as
// the host does before any other call.
#include <gtest/gtest.h>

#include "qorcrypt2/QORCrypt2.h"

namespace {

class Crypt2Environment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(1, QORCrypt2_Initialize(0)); }
    void TearDown() override { QORCrypt2_Uninitialize(); }
};

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new Crypt2Environment);

}  // namespace
