// Every PDF core test runs between the library's start-up and clean-up, as
// a host runs it.
#include <gtest/gtest.h>

#include "qorpdfcore/QORPDFCore.h"

namespace {

class PdfCoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override { QORPDFCore_Initialize(); }
    void TearDown() override { QORPDFCore_Uninitialize(); }
};

const ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new PdfCoreEnvironment);

}  // namespace
