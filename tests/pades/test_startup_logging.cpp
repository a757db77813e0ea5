#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <regex>
#include <string>

#include "../support/LogRecorder.h"
#include "PadesLogger.h"
#include "QORCrypt2.h"
#include "QORPDFCore.h"
#include "QORPades2.h"

using QORPades2Lib::PadesLogger;

namespace {

std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w != L'\0'; ++w) s += static_cast<char>(*w < 128 ? *w : '?');
    return s;
}

class PadesLoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::current = &rec;
        table = rec.Table();
    }
    void TearDown() override {
        // The recorder goes with the test: no channel may outlive it.
        QORCrypt2_UnInitializeLogging();
        QORCrypt2_InitializeLogging(nullptr, 0);
        PadesLogger::Initialize(nullptr);
        QORPDFCore_InitializeLogging(nullptr, nullptr);
        Recorder::current = nullptr;
    }
    bool Wrote(const std::wstring& line) const {
        for (const auto& w : rec.written)
            if (w.rfind(line, 0) == 0) return true;
        return false;
    }
    Recorder rec;
    QOR_LogInterface table;
};

TEST(PadesStartupTest, StartAndStopAreRepeatable) {
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(QORPades2_Initialize(1, 0), 1);
        // The certificate library started with it: its object identifiers
        // are known to OpenSSL (the twin-certificate extension here).
        EXPECT_NE(OBJ_txt2nid("2.25.285958022309911883298043201628905907542.4.3"), NID_undef);
        EXPECT_EQ(QORPades2_Uninitialize(), 1);
    }
}

TEST(PadesStartupTest, VersionTextHasItsFourPartsAndReplacesTheTarget) {
    qorstd::QORStringW text(L"old text");
    ASSERT_EQ(QORPades2_GetVersionString(text), 1);
    const std::string v = Narrow(text.c_str());
    EXPECT_TRUE(std::regex_match(v, std::regex("Version:v1\\.0\\.0\\.0,Revision:[0-9a-f]{12} [^,]+ \\([^,]+\\),"
                                               "Build date:[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4},"
                                               "Build time:[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")))
        << v;
}

TEST_F(PadesLoggingTest, LoggingStartUpLogsTheVersionOnItsOwnChannel) {
    ASSERT_EQ(QORPades2_InitializeLogging(&table), 1);
    EXPECT_TRUE(Wrote(L"D|QORPades2.VersionLogger|Version info ..."));
    EXPECT_TRUE(Wrote(L"D|QORPades2.VersionLogger|Version: Version:v1.0.0.0,Revision:"));
    // The PDF core shares the host table, under its own root.
    QORPDFCore_InitializeLogging(nullptr, nullptr);
    PadesLogger channel(L"SignedPdf");
    channel.Log().Error(L"x");
    EXPECT_TRUE(Wrote(L"E|QORPades2.SignedPdf|x"));
}

TEST_F(PadesLoggingTest, VersionLineOnlyAtDebugLevel) {
    rec.levelAnswer = 0;
    ASSERT_EQ(QORPades2_InitializeLogging(&table), 1);
    for (const auto& line : rec.written)
        EXPECT_EQ(line.find(L"|QORPades2."), std::wstring::npos) << Narrow(line.c_str());
}

TEST_F(PadesLoggingTest, ChannelOpenedBeforeTheHostTableStaysSilent) {
    PadesLogger::Initialize(nullptr);
    PadesLogger early(L"SignerPades");
    ASSERT_EQ(PadesLogger::Initialize(&table), 1);
    early.Log().Error(L"lost");
    PadesLogger late(L"SignerPades");
    late.Log().Error(L"kept");
    ASSERT_EQ(rec.written.size(), 1u);
    EXPECT_EQ(rec.written[0], L"E|QORPades2.SignerPades|kept");
}

TEST_F(PadesLoggingTest, OpenSslErrorsGoToTheErrorLevelAndTheQueueIsCleared) {
    ASSERT_EQ(PadesLogger::Initialize(&table), 1);
    PadesLogger channel(L"SignerPadesBES");
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
    const unsigned char* p = junk;
    ERR_clear_error();
    EXPECT_EQ(d2i_X509(nullptr, &p, sizeof(junk)), nullptr);
    ASSERT_NE(ERR_peek_error(), 0u);
    EXPECT_EQ(channel.ErrorsOpenSSL("Import: d2i_X509() failed."), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    ASSERT_EQ(rec.written.size(), 1u);
    EXPECT_EQ(rec.written[0].rfind(L"E|QORPades2.SignerPadesBES|Import: d2i_X509() failed. openssl errors:\n", 0), 0u)
        << Narrow(rec.written[0].c_str());
    EXPECT_NE(rec.written[0].find(L"asn1"), std::wstring::npos) << Narrow(rec.written[0].c_str());

    // No text: nothing written, the queue is cleared all the same.
    p = junk;
    d2i_X509(nullptr, &p, sizeof(junk));
    EXPECT_EQ(channel.ErrorsOpenSSL(""), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(rec.written.size(), 1u);
}

}  // namespace
