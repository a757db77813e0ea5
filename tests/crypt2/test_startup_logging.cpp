/*
 * Runs the library's version, start-up and logging entry points against a log table kept in
 * memory. Open hands out a heap-allocated channel name as the handle, the writers turn that handle
 * back into the name and append a Line to g_lines, and Close frees it. The logging test then reads
 * g_lines to see which channel, level and text arrived. That vector is shared state, so it is
 * cleared before each phase whose lines are checked.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>

#include <string>
#include <vector>

#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/QORCrypt2.h"

namespace {

struct Line {
    std::wstring channel;
    char level;
    std::wstring text;
};
std::vector<Line> g_lines;

int Open(const wchar_t* name, void** handle) {
    *handle = new std::wstring(name);
    return 1;
}
int Close(void* handle) {
    delete static_cast<std::wstring*>(handle);
    return 1;
}
int Yes(void*) { return 1; }
int Write(void* handle, const wchar_t* text, char level) {
    g_lines.push_back({*static_cast<std::wstring*>(handle), level, text});
    return 1;
}
int Error(void* h, const wchar_t* t) { return Write(h, t, 'E'); }
int Debug(void* h, const wchar_t* t) { return Write(h, t, 'D'); }
int Other(void* h, const wchar_t* t) { return Write(h, t, 'O'); }

// The slots are filled by position. Other, Error and Debug share one signature, so swapping them
// still compiles and shows up only as a wrong level letter.
const QOR_LogInterface kTable = {Open, Close, Yes, Yes, Yes, Yes, Yes, Other, Error, Other, Other, Debug};

}  // namespace

TEST(StartupTest, VersionTextHasItsFourParts) {
    // The old text is there to prove that the call replaces the string instead of appending to it.
    qorstd::QORStringW text(L"old");
    EXPECT_EQ(1, QORCrypt2_GetVersionString(text));
    const std::wstring v(text.c_str());
    EXPECT_EQ(0u, v.find(L"Version:v1.0.0.0,Revision:"));
    EXPECT_NE(std::wstring::npos, v.find(L",Build date:"));
    EXPECT_NE(std::wstring::npos, v.find(L",Build time:"));
    EXPECT_EQ(std::wstring::npos, v.find(L"old"));
}

TEST(StartupTest, StartingTwiceAndStoppingAreHarmless) {
    EXPECT_EQ(1, QORCrypt2_Initialize(0));
    EXPECT_EQ(1, QORCrypt2_Uninitialize());
    EXPECT_EQ(1, QORCrypt2_Initialize(1));
}

TEST(LoggingTest, VersionGoesToTheLibraryChannelAndOpenSslErrorsAreWritten) {
    g_lines.clear();
    EXPECT_EQ(1, QORCrypt2_InitializeLogging(&kTable, 0));
    EXPECT_EQ(1, QORCrypt2_InitializeLogging(&kTable, 0)) << "a second call replaces the channel";
    ASSERT_GE(g_lines.size(), 2u);
    EXPECT_EQ(L"QORCrypt2", g_lines[0].channel);
    EXPECT_EQ('D', g_lines[0].level);
    EXPECT_EQ(0u, g_lines[0].text.find(L"Version:"));

    g_lines.clear();
    {
        QORCrypt2Lib::CryptLogger log(L"X509Certificate");
        ERR_raise(ERR_LIB_X509, 1);
        // An empty message still drains the OpenSSL queue but writes no line, so the next call
        // starts with no queued error.
        log.ErrorsOpenSSL(qorstd::QORString(""));
        EXPECT_EQ(0u, ERR_peek_error()) << "the queue is cleared without a line";
        EXPECT_TRUE(g_lines.empty());
        log.ErrorsOpenSSL(qorstd::QORString("Import: failed."));
        ASSERT_EQ(1u, g_lines.size());
        EXPECT_EQ(L"QORCrypt2.X509Certificate", g_lines[0].channel);
        EXPECT_EQ('E', g_lines[0].level);
        EXPECT_EQ(0u, g_lines[0].text.find(L"Import: failed. openssl errors:"));
    }
    g_lines.clear();
    EXPECT_EQ(1, QORCrypt2_InitializeLogging(&kTable, 1)) << "the CRL, OCSP and time-stamp libraries bind too";
    EXPECT_EQ(1, QORCrypt2_UnInitializeLogging());
    QORCrypt2Lib::CryptLogger::Initialize(nullptr);
}
