/*
 * Checks how starting, stopping and logging behave across one process. The restart cases replay
 * starts and stops on top of the start the test program holds, then sign and verify a document to
 * show that the libraries work again. The logging tests give the libraries a table that writes
 * into a Recorder and compare the lines it kept. Start count and log tables outlive a single test,
 * so a test that changes them has to leave one start in force and no host table behind.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <regex>
#include <string>

#include "../support/LogRecorder.h"
#include "PadesTestSupport.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorpades2/PadesLogger.h"
#include "qorpades2/QORPades2.h"
#include "qorpdfcore/QORPDFCore.h"

using QORPades2Lib::PadesLogger;
using namespace padestest;

namespace {

// Keeps ASCII and turns any other character into '?', so that a wide text can go into a failure
// message or a pattern match. w must not be null and must end in a NUL.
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
        // Cleared last, since the calls above may still reach the recorder through its table.
        Recorder::current = nullptr;
    }
    // rfind() with position 0 tests the start of a line only, so a caller can leave out a tail it
    // cannot know, such as the revision after "Revision:".
    bool Wrote(const std::wstring& line) const {
        for (const auto& w : rec.written)
            if (w.rfind(line, 0) == 0) return true;
        return false;
    }
    Recorder rec;
    QOR_LogInterface table;
};

// Starts ('+') and stops ('-') on top of the start the test program made,
// as a host's component may make them around its own work.
struct StartCase {
    const char* name;
    const char* steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class PadesRestartTest : public ::testing::TestWithParam<StartCase> {};

// Whatever the steps, the next document is signed and verified in the same
// process once a start is in force; a document met with none in force is
// refused with the PDF core's own error. The test leaves the program's own
// start as the only one.
TEST_P(PadesRestartTest, DocumentIsSignedAndVerifiedAfterTheSteps) {
    // Mirrors the count of starts in force, beginning with the test program's own: "++-" runs 1,
    // 2, 3, 2.
    int starts = 1;
    for (const char* step = GetParam().steps; *step != '\0'; ++step) {
        if (*step == '+') {
            ASSERT_EQ(QORPades2_Initialize(1, 0), 1);
            ++starts;
        } else {
            // A stop with no start in force still answers 1 and leaves no debt: "--+" runs 1, 0,
            // 0, 1, so a single start is enough afterwards.
            EXPECT_EQ(QORPades2_Uninitialize(), 1);
            if (starts > 0) --starts;
        }
    }
    const std::string input = Fixture("pdfs/one-page.pdf");
    if (starts == 0) {
        // Kept outside the handler so that the comparison after the block also runs when signing
        // throws nothing.
        int refused = 0;
        try {
            SignOnce(Array(ReadFile(input)), Kind::Bes, nullptr);
        } catch (const QORPDFCoreLib::PDFException& e) {
            refused = e.GetErrorNumber();
            EXPECT_EQ(std::wstring(e.GetErrorMessage().c_str()).rfind(L"LibraryNotInitialized", 0), 0u);
        }
        EXPECT_EQ(refused, QORPDFCoreLib::ERR_GENERAL);
        // Of the cases in the table only "-" comes here; it needs a start of its own before the
        // signing below.
        ASSERT_EQ(QORPades2_Initialize(1, 0), 1);
        starts = 1;
    }
    // The certificate library's object identifiers and extension methods
    // are in force (the twin-certificate extension here).
    const int twin = OBJ_txt2nid("2.25.285958022309911883298043201628905907542.4.3");
    // OBJ_txt2nid() gives NID_undef for a dotted identifier that OpenSSL has not been told of, so
    // after a full stop the new start must have registered it again.
    EXPECT_NE(twin, NID_undef);
    EXPECT_NE(X509V3_EXT_get_nid(twin), nullptr);

    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string dir = Scratch(std::string("restart-") + GetParam().name);
    const std::string path = dir + "/signed.pdf";
    WriteFile(path, String(SignOnce(Array(ReadFile(input)), Kind::BesT, tsa.Client())));
    // The signed file is judged apart from the engine first, then by the engine's own Verify().
    const pdftest::PdfSig checker = pdftest::Verify(path);
    EXPECT_EQ(checker.valid, 1) << checker.text;
    EXPECT_TRUE(CmsVerifiesOverByteRange(dir, ReadFile(path)));
    QORPades2Lib::SignedPades pdf;
    pdf.DecodeFile(Wide(path));
    PadesVerifier verifier;
    pdf.Verify(verifier.pades, 0L);
    // A null pointer would pass the cast below as well, so the one signature is asserted before
    // it.
    ASSERT_EQ(pdf.GetSignatures().GetSize(), 1u);
    EXPECT_EQ(dynamic_cast<const QORPades2Lib::SignatureError*>(pdf.GetLastSignature()), nullptr);

    // Gives back the extra starts: "++-" arrives with 2 and stops once, while the other cases are
    // already at 1.
    for (; starts > 1; --starts) EXPECT_EQ(QORPades2_Uninitialize(), 1);
}

// One case a line.
// clang-format off
const StartCase kStartCases[] = {
    {"nested_start_and_stop", "+-"},
    {"nested_twice", "+-+-"},
    {"started_twice_stopped_once", "++-"},
    {"full_stop_and_start", "-+"},
    {"full_restart_twice", "-+-+"},
    {"stopped_twice_then_started", "--+"},
    {"left_stopped", "-"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, PadesRestartTest, ::testing::ValuesIn(kStartCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

TEST(PadesStartupTest, VersionTextHasItsFourPartsAndReplacesTheTarget) {
    qorstd::QORStringW text(L"old text");
    ASSERT_EQ(QORPades2_GetVersionString(text), 1);
    const std::string v = Narrow(text.c_str());
    // regex_match() must cover the whole text, so anything left of "old text" fails it. The day
    // may be padded with a space, as in "Jan  5".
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
    // The PDF core's logging has just been taken back, yet this channel must still reach the host
    // under the engine's root.
    PadesLogger channel(L"SignedPdf");
    channel.Log().Error(L"x");
    EXPECT_TRUE(Wrote(L"E|QORPades2.SignedPdf|x"));
}

TEST_F(PadesLoggingTest, VersionLineOnlyAtDebugLevel) {
    rec.levelAnswer = 0;
    ASSERT_EQ(QORPades2_InitializeLogging(&table), 1);
    // Looks for the engine's root alone; a line from another library on the same table does not
    // fail the test.
    for (const auto& line : rec.written)
        EXPECT_EQ(line.find(L"|QORPades2."), std::wstring::npos) << Narrow(line.c_str());
}

TEST_F(PadesLoggingTest, ChannelOpenedBeforeTheHostTableStaysSilent) {
    PadesLogger::Initialize(nullptr);
    // Built while no table is in force. The table set next does not reach it, although a later
    // channel of the same name is heard.
    PadesLogger early(L"SignerPades");
    ASSERT_EQ(PadesLogger::Initialize(&table), 1);
    early.Log().Error(L"lost");
    PadesLogger late(L"SignerPades");
    late.Log().Error(L"kept");
    // One line in all: the early channel's text was dropped, and Initialize() wrote nothing
    // itself.
    ASSERT_EQ(rec.written.size(), 1u);
    EXPECT_EQ(rec.written[0], L"E|QORPades2.SignerPades|kept");
}

TEST_F(PadesLoggingTest, OpenSslErrorsGoToTheErrorLevelAndTheQueueIsCleared) {
    ASSERT_EQ(PadesLogger::Initialize(&table), 1);
    PadesLogger channel(L"SignerPadesBES");
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01};
    const unsigned char* p = junk;
    // Empties the queue first, so that the error seen below can only come from this parse.
    ERR_clear_error();
    EXPECT_EQ(d2i_X509(nullptr, &p, sizeof(junk)), nullptr);
    ASSERT_NE(ERR_peek_error(), 0u);
    EXPECT_EQ(channel.ErrorsOpenSSL("Import: d2i_X509() failed."), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    // However many errors OpenSSL queued, they are joined under the caller's text in one record.
    ASSERT_EQ(rec.written.size(), 1u);
    EXPECT_EQ(rec.written[0].rfind(L"E|QORPades2.SignerPadesBES|Import: d2i_X509() failed. openssl errors:\n", 0), 0u)
        << Narrow(rec.written[0].c_str());
    EXPECT_NE(rec.written[0].find(L"asn1"), std::wstring::npos) << Narrow(rec.written[0].c_str());

    // No text: nothing written, the queue is cleared all the same.
    p = junk;
    // d2i_X509() takes the pointer by address and may move it, hence the reset to the start of
    // junk.
    d2i_X509(nullptr, &p, sizeof(junk));
    EXPECT_EQ(channel.ErrorsOpenSSL(""), 0);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(rec.written.size(), 1u);
}

}  // namespace
