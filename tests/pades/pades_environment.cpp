// The engine is started once for the whole test program, as a host does.
#include <gtest/gtest.h>

#include "qorpades2/QORPades2.h"

namespace {

class PadesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(1, QORPades2_Initialize(1, 0)); }
    void TearDown() override { QORPades2_Uninitialize(); }
};

const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new PadesEnvironment);

}  // namespace
