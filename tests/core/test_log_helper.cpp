/*
 * Drives the three QOR_LogHelper classes, the global one and those in QORPades2Privat and
 * QORCrypt2Privat, against a table of callbacks from a Recorder, then compares what was opened,
 * written and closed. The fixture installs the table and the root name Root, a helper built after
 * that opens its channel, and its messages come back as strings such as E|Root.Levels|e. Table and
 * root are static per class and take effect when a helper is constructed, so they must be set
 * before it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/LogRecorder.h"
#include "qorstd/QOR_LogHelper.h"

namespace {

class LogHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::current = &rec;
        table = rec.Table();
        QOR_LogHelper::InitInterface(&table);
        QOR_LogHelper::InitRootName(L"Root");
    }
    // Table and root are static and would carry over into the next test, so all three classes are
    // unhooked here, whichever of them the test used.
    void TearDown() override {
        QOR_LogHelper::InitInterface(nullptr);
        QOR_LogHelper::InitRootName(nullptr);
        QORPades2Privat::QOR_LogHelper::InitInterface(nullptr);
        QORCrypt2Privat::QOR_LogHelper::InitInterface(nullptr);
        Recorder::current = nullptr;
    }
    Recorder rec;
    QOR_LogInterface table;
};

}  // namespace

TEST_F(LogHelperTest, ChannelNames) {
    struct Case {
        const wchar_t* root;
        const wchar_t* name;
        const wchar_t* channel;  // null: no channel opened
    } cases[] = {
        {L"Root", L"N", L"Root.N"},
        {L"Root", L".N", L"N"},
        {L"Root", L".", nullptr},
        {L"Root", L"", nullptr},
        {L"Root", nullptr, nullptr},
        {L"", L"N", L"N"},
        {nullptr, L"QORPDFCore.PDFDoc", L"QORPDFCore.PDFDoc"},
    };
    // A leading dot drops the root, so Root with .N opens N. A name with nothing left to open,
    // such as a lone dot, opens no channel at all.
    for (const Case& c : cases) {
        rec.opened.clear();
        QOR_LogHelper::InitRootName(c.root);
        { QOR_LogHelper log(c.name); }
        if (c.channel == nullptr) {
            EXPECT_TRUE(rec.opened.empty()) << (c.name ? c.name : L"(null)");
        } else {
            ASSERT_EQ(rec.opened.size(), 1u);
            EXPECT_EQ(rec.opened[0], c.channel);
        }
    }
}

TEST_F(LogHelperTest, FiveLevelsAndTheirTests) {
    QOR_LogHelper log(L"Levels");
    log.Fatal(L"f");
    log.Error(L"e");
    log.Warning(L"w");
    log.Info(L"i");
    log.Debug(L"d");
    log.DebugFormat(L"%ls=%d", L"x", 42);
    log.ErrorFormat(L"%ld", 7L);
    // The secret calls leave no record: nine calls are made and seven entries are expected.
    log.DebugSecret(L"secret");
    log.DebugSecretFormat(L"%ls", L"secret");
    EXPECT_EQ(rec.written,
              (std::vector<std::wstring>{L"F|Root.Levels|f", L"E|Root.Levels|e", L"W|Root.Levels|w", L"I|Root.Levels|i",
                                         L"D|Root.Levels|d", L"D|Root.Levels|x=42", L"E|Root.Levels|7"}));
    // The answer 2 rather than 1 shows that the level tests do not reduce it to a boolean.
    // IsDebugSecret stays 0 whatever the table answers.
    rec.levelAnswer = 2;  // passed through unchanged
    EXPECT_EQ(log.IsFatal(), 2);
    EXPECT_EQ(log.IsError(), 2);
    EXPECT_EQ(log.IsWarning(), 2);
    EXPECT_EQ(log.IsInfo(), 2);
    EXPECT_EQ(log.IsDebug(), 2);
    EXPECT_EQ(log.IsDebugSecret(), 0);
}

TEST_F(LogHelperTest, MessageTooLongAndEmpty) {
    QOR_LogHelper log(L"Long");
    // 1023 characters are the longest formatted message passed on whole; one more and the fixed
    // text replaces it. An empty formatted result gives that same text.
    std::wstring fits(1023, L'a');
    std::wstring tooLong(1024, L'a');
    log.InfoFormat(L"%ls", fits.c_str());
    log.InfoFormat(L"%ls", tooLong.c_str());
    log.InfoFormat(L"%ls", L"");
    ASSERT_EQ(rec.written.size(), 3u);
    EXPECT_EQ(rec.written[0], L"I|Root.Long|" + fits);
    EXPECT_EQ(rec.written[1], L"I|Root.Long|Message too long.");
    EXPECT_EQ(rec.written[2], L"I|Root.Long|Message too long.");
}

TEST_F(LogHelperTest, ChannelsWithoutTableOrFailedOpenStaySilent) {
    QOR_LogHelper::InitInterface(nullptr);
    // Built while no table is set, this helper stays silent even after the table is installed on
    // the next line.
    QOR_LogHelper early(L"Early");
    QOR_LogHelper::InitInterface(&table);
    early.Error(L"dropped");
    early.ErrorFormat(L"%d", 1);
    EXPECT_EQ(early.IsError(), 0);

    // With a refused open the helper must neither write nor, on destruction, close a channel it
    // never got.
    rec.openResult = 0;
    {
        QOR_LogHelper refused(L"Refused");
        refused.Error(L"dropped");
        EXPECT_EQ(refused.IsFatal(), 0);
    }
    EXPECT_TRUE(rec.written.empty());
    EXPECT_TRUE(rec.closed.empty());
    rec.openResult = 1;
    { QOR_LogHelper ok(L"Ok"); }
    EXPECT_EQ(rec.closed, (std::vector<std::wstring>{L"Root.Ok"}));
}

TEST_F(LogHelperTest, ChannelsKeepTheTableTheyWereMadeWith) {
    QOR_LogHelper before(L"Before");
    QOR_LogHelper::InitInterface(nullptr);
    QOR_LogHelper::InitRootName(L"Other");
    before.Info(L"still");
    EXPECT_EQ(rec.written, (std::vector<std::wstring>{L"I|Root.Before|still"}));
}

TEST_F(LogHelperTest, ThreeBridgesKeepSeparateRootsAndTables) {
    QORPades2Privat::QOR_LogHelper::InitInterface(&table);
    QORPades2Privat::QOR_LogHelper::InitRootName(L"QORPades2");
    QORCrypt2Privat::QOR_LogHelper::InitInterface(&table);
    QORCrypt2Privat::QOR_LogHelper::InitRootName(L"QORCrypt2");
    QOR_LogHelper::InitRootName(L"QORTsp2");
    {
        QOR_LogHelper g(L"QORPDFCore.PDFDoc");
        QORPades2Privat::QOR_LogHelper p(L"PadesSigner");
        // The leading dot drops this class's own root, so the channel is QORCrypt2 and not
        // QORCrypt2.QORCrypt2.
        QORCrypt2Privat::QOR_LogHelper c(L".QORCrypt2");
    }
    EXPECT_EQ(rec.opened,
              (std::vector<std::wstring>{L"QORTsp2.QORPDFCore.PDFDoc", L"QORPades2.PadesSigner", L"QORCrypt2"}));

    // Unhooking one class must leave the global one working: only Y is opened.
    QORCrypt2Privat::QOR_LogHelper::InitInterface(nullptr);
    rec.opened.clear();
    { QORCrypt2Privat::QOR_LogHelper c(L"X"); }
    { QOR_LogHelper g(L"Y"); }
    EXPECT_EQ(rec.opened, (std::vector<std::wstring>{L"QORTsp2.Y"}));
}
