/*
 * Exercises a call-trace recorder: frames and messages are recorded, dumped as text to memory, a
 * file or a stream, and unbalanced use stops the process. The usual path is qor_bt_init, then
 * enter, message and leave calls, then a look at the last record or a dump. The recorder's state
 * outlives a single test, so the fixture ends with qor_bt_cleanup, and tests that need a second
 * configuration clean up before calling init again. Times differ from run to run, so dumps
 * compared with literal text first have them replaced by a fixed mark. The death tests run the
 * misuse in a child process and then read the dump file it left behind.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "openssl_test_util.h"
#include "qor_bt/qor_bt.h"
#include "qor_bt_internal.h"

using namespace qortest;

namespace {

// Replaces the "[real/cpu]" times of a dump by "[T]".
std::string Untimed(const std::string& dump) {
    // The character class includes the colon, so "[1:5.250/0.010]" is matched as well as
    // "[0.000/0.000]". Being static, the expression is compiled once.
    static const std::regex times(R"(\[[0-9:.]+/[0-9:.]+\])");
    return std::regex_replace(dump, times, "[T]");
}

// The cleanup also runs when an ASSERT ends a test early, so the next test starts without a trace.
// Some tests clean up themselves, so a repeated qor_bt_cleanup has to be harmless.
class TraceTest : public ::testing::Test {
protected:
    void TearDown() override { qor_bt_cleanup(); }
};

TEST_F(TraceTest, InertWithoutInitialisation) {
    EXPECT_EQ(qor_bt_enter(), nullptr);
    qor_bt_leave(nullptr, 0);
    qor_bt_msg("ignored %d", 1);
    qor_bt_err_msg("ignored");
    qor_bt_bin("abc", 3);
    qor_bt_extmsg(1);
    qor_bt_register_ext(1, "x", nullptr, nullptr);
    EXPECT_STREQ(qor_bt_logmsg_get(), "");
    // The setter returns its argument even without a trace, so code that passes a result through
    // it keeps the 7. Nothing is stored, hence the 0 from the getter.
    EXPECT_EQ(qor_bt_retcode_set(7), 7);
    EXPECT_EQ(qor_bt_retcode_get(), 0);
    EXPECT_EQ(qor_bt_is_err(), 0);
    EXPECT_EQ(qor_bt_last(), nullptr);
    EXPECT_EQ(qor_bt_last_msg(), nullptr);
    EXPECT_EQ(qor_bt_dump(nullptr), nullptr);
    EXPECT_EQ(qor_bt_dump_mem(), nullptr);
    EXPECT_EQ(qor_bt_elapsed_time(), 0);
}

TEST_F(TraceTest, ClosedFramesWithoutErrorAreDropped) {
    // The missing directory does not matter here, because the dump goes to memory.
    qor_bt_init("/nonexistent", "test", nullptr, 0);
    qor_bt* es = qor_bt_enter_internal("mod.c", 10, "f1");
    ASSERT_NE(es, nullptr);
    qor_bt_msg("inside");
    qor_bt_leave(es, 0);
    // The message recorded inside the frame is dropped with it, which leaves the dump with its
    // header and retcode line.
    EXPECT_EQ(qor_bt_last(), nullptr);
    EXPECT_EQ(Untimed(Take(qor_bt_dump_mem())), "*** thread 0 (TID=0)\n*** retcode is 0\n");
}

TEST_F(TraceTest, ErrorKeepsThePathAndDumpsItIndented) {
    qor_bt_init("/nonexistent", "test", nullptr, 0);
    qor_bt* f1 = qor_bt_enter_internal("mod.c", 10, "f1");
    qor_bt* f2 = qor_bt_enter_internal("mod.c", 20, "f2");
    qor_bt_msg("before");
    // The saved number appears as "L:77" on the error message alone; "before" and "after" carry no
    // line number.
    qor_bt_save_lineno_internal(77);
    qor_bt_err_msg("boom %d", 7);
    EXPECT_EQ(qor_bt_is_err(), 1);
    // Keep flag and force are both 0, yet the two frames stay in the record because an error was
    // reported inside them.
    qor_bt_leave(f2, 0);
    qor_bt_msg("after");
    qor_bt_leave(f1, 0);
    // Each nesting level adds two spaces. "before" lies inside f1 and f2 and gets four, "after"
    // lies inside f1 alone and gets two.
    EXPECT_EQ(Untimed(Take(qor_bt_dump_mem())),
              "*** thread 0 (TID=0)\n"
              "<f1 @ mod.c:10 [T]>\n"
              "  <f2 @ mod.c:20 [T]>\n"
              "    [T] before\n"
              "    [T] ========================== ERROR ==========================\n"
              "    [T] L:77 boom 7\n"
              "  </f2 [T]>\n"
              "  [T] after\n"
              "</f1 [T]>\n"
              "*** retcode is 0\n");
    qor_bt_errclear();
    EXPECT_EQ(qor_bt_is_err(), 0);
}

TEST_F(TraceTest, KeepFlagAndForce) {
    // keep goes to qor_bt_init and force to qor_bt_leave; kept tells whether a record must remain
    // after leaving.
    struct Case {
        int keep;
        int force;
        bool kept;
    };
    // Force 0 leaves the decision to the keep flag, 1 drops the frame even with keep 1, and -1
    // retains it even with keep 0.
    const Case cases[] = {{0, 0, false}, {1, 0, true}, {1, 1, false}, {0, -1, true}, {0, 1, false}};
    for (const auto& c : cases) {
        qor_bt_init("/nonexistent", "test", "..", c.keep);
        qor_bt* es = qor_bt_enter_internal("m.c", 1, "f");
        qor_bt_leave(es, c.force);
        bool kept = qor_bt_last() != nullptr;
        EXPECT_EQ(kept, c.kept) << "keep=" << c.keep << " force=" << c.force;
        // The next round needs a new keep flag, so the trace has to be torn down before init runs
        // again.
        qor_bt_cleanup();
    }
    // The keep flag can also be switched later.
    qor_bt_init("/nonexistent", "test", nullptr, 0);
    qor_bt_keep(1);
    qor_bt_leave(qor_bt_enter_internal("m.c", 1, "f"), 0);
    EXPECT_NE(qor_bt_last(), nullptr);
}

TEST(TraceFormatTest, Durations) {
    struct Case {
        long long sec, usec;
        const char* text;
    };
    // Minutes and hours appear once they are reached and have no leading zeros, while milliseconds
    // have three digits. 90061 s is 25 h (90000 s), 1 min and 1 s, and 1000 us is 1 ms, giving
    // "25:1:1.001"; hours do not roll over into days.
    const Case cases[] = {
        {0, 0, "0.000"},        {59, 999000, "59.999"},      {65, 250000, "1:5.250"},    {3599, 0, "59:59.000"},
        {3600, 0, "1:0:0.000"}, {3725, 500000, "1:2:5.500"}, {90061, 1000, "25:1:1.001"}};
    for (const auto& c : cases) {
        char buf[64];
        qor_bt_format_duration(buf, sizeof(buf), c.sec, c.usec);
        EXPECT_STREQ(buf, c.text);
    }
}

TEST_F(TraceTest, MultiLineAndBinaryMessages) {
    qor_bt_init("/nonexistent", "test", "  ", 1);
    qor_bt* es = qor_bt_enter_internal("m.c", 1, "f");
    qor_bt_save_lineno_internal(5);
    qor_bt_msg("first\nsecond");
    std::string data(60, 'z');
    qor_bt_bin(data.data(), data.size());
    // 60 bytes are 80 Base64 characters: a line of 72 and one of 8.
    std::string groups;
    // "zzz" encodes to "enp6", so 18 groups fill the line of 72 and two more make up the last 8
    // characters.
    for (int i = 0; i < 18; i++) groups += "enp6";
    EXPECT_EQ(std::string(qor_bt_last()->text), groups + "\nenp6enp6");
    qor_bt_leave(es, 0);
    std::string dump = Take(qor_bt_dump_mem());
    std::istringstream lines(dump);
    std::string line, prev;
    // Without this flag the test would pass unnoticed if "second" were missing from the dump and
    // the loop compared nothing.
    bool checked = false;
    while (std::getline(lines, line)) {
        if (line.find("second") != std::string::npos) {
            // The continuation starts in the column of the first line's text.
            EXPECT_EQ(line.find("second"), prev.find("first")) << dump;
            EXPECT_EQ(prev.find("L:5 first") != std::string::npos, true) << dump;
            checked = true;
        }
        prev = line;
    }
    EXPECT_TRUE(checked);
    EXPECT_NE(dump.find("(binary data)\nenp6"), std::string::npos) << dump;
}

// The text is allocated by strdup and no pointer to it is kept, so releasing it is up to the
// caller.
char* ExtText(const char* sep) { return strdup((std::string("queue") + sep + "text").c_str()); }
char* NoText(const char*) { return nullptr; }
int g_cleanups = 0;
void CountCleanup() { g_cleanups++; }

TEST_F(TraceTest, ExtensionsAndLogMessages) {
    qor_bt_init("/nonexistent", "test", "|", 1);
    qor_bt_register_ext(1, "openssl", ExtText, CountCleanup);
    qor_bt_register_ext(2, "silent", NoText, nullptr);
    // 0x101 & 0xFF is 1, so this reaches the extension registered as 1.
    qor_bt_extmsg(0x101);  // compared on the low 8 bits
    EXPECT_STREQ(qor_bt_last_msg(), "queue|text");
    qor_bt_extmsg(2);
    EXPECT_STREQ(qor_bt_last_msg(), "can't retrieve an error");
    // The err variant also raises the error flag, and the log variant also sets the log message.
    qor_bt_err_extmsg_log(3);
    EXPECT_STREQ(qor_bt_last_msg(), "unregistered extension");
    EXPECT_STREQ(qor_bt_logmsg_get(), "unregistered extension");
    EXPECT_EQ(qor_bt_is_err(), 1);
    // The log message becomes the registered name, not the "queue|text" that ExtText supplies.
    qor_bt_extmsg_log(1);
    EXPECT_STREQ(qor_bt_logmsg_get(), "openssl");

    qor_bt_msg_log("log %s", "this");
    EXPECT_STREQ(qor_bt_logmsg_get(), "log this");
    qor_bt_logmsg_set("set %d", 3);
    EXPECT_STREQ(qor_bt_logmsg_get(), "set 3");
    qor_bt_logmsg_set(nullptr);
    EXPECT_STREQ(qor_bt_logmsg_get(), "");

    EXPECT_EQ(qor_bt_retcode_set(-4), -4);
    EXPECT_STREQ(qor_bt_last_msg(), "*** retcode was set to -4");
    EXPECT_EQ(qor_bt_retcode_get(), -4);
    std::string dump = Take(qor_bt_dump_mem());
    EXPECT_NE(dump.find("*** retcode is -4\n"), std::string::npos);

    // Extension 2 was registered without a cleanup callback, so one call is expected.
    g_cleanups = 0;
    qor_bt_cleanup();
    EXPECT_EQ(g_cleanups, 1);
}

TEST_F(TraceTest, DumpToFileAndStream) {
    TempDir dir;
    qor_bt_init(dir.path().c_str(), "pfx", nullptr, 1);
    qor_bt_msg("hello");
    std::string name = Take(qor_bt_dump(nullptr));
    // regex_match must cover the whole name, so an extra suffix on the first dump's name would
    // fail.
    std::regex pattern(dir.path() + R"(/pfx_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}_0)");
    EXPECT_TRUE(std::regex_match(name, pattern)) << name;
    // Compared without Untimed: the times belong to the records, so two dumps in a row must agree
    // to the character.
    EXPECT_EQ(ReadFile(name), Take(qor_bt_dump_mem()));
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // A second dump in the same millisecond gets a numbered name.
    std::string second = Take(qor_bt_dump(nullptr));
    EXPECT_NE(second, "<null>");
    EXPECT_NE(second, name);

    // A caller's stream has no file name to report, so a fixed text is returned. The stream stays
    // open for the caller to close, and fclose flushes it, which is why buf is read afterwards.
    char buf[512] = {};
    FILE* f = fmemopen(buf, sizeof(buf), "w");
    EXPECT_EQ(Take(qor_bt_dump(f)), "*user_defined*");
    fclose(f);
    EXPECT_NE(std::string(buf).find("hello"), std::string::npos);

    qor_bt_cleanup();
    qor_bt_init("/nonexistent/dir", "pfx", nullptr, 1);
    EXPECT_EQ(qor_bt_dump(nullptr), nullptr);
}

TEST_F(TraceTest, DirectoryFromEnvironment) {
    TempDir dir;
    std::string debug = dir.path() + "/log/debug";
    std::system(("mkdir -p '" + debug + "'").c_str());
    setenv("QOR_DIR_BASE", dir.path().c_str(), 1);
    qor_bt_init(nullptr, "env", nullptr, 0);
    // The variable is gone before the dump, so the directory must have been taken over during
    // init.
    unsetenv("QOR_DIR_BASE");
    std::string name = Take(qor_bt_dump(nullptr));
    // rfind with position 0 can match at the start alone, which makes it a prefix test.
    EXPECT_EQ(name.rfind(debug + "/env_", 0), 0u) << name;
}

TEST_F(TraceTest, ThreadSwitchesOnlyBeforeInitialisation) {
    qor_bt_init("/nonexistent", "test", nullptr, 0);
    // 1 is the refusal while a trace is active; after the cleanup the same kind of call returns 0.
    EXPECT_EQ(qor_bt_enable_threads(), 1);
    EXPECT_EQ(qor_bt_disable_threads(), 1);
    qor_bt_cleanup();
    EXPECT_EQ(qor_bt_disable_threads(), 0);
}

void* RecordInThread(void* arg) {
    qor_bt_init(nullptr, nullptr, nullptr, 1);
    qor_bt_msg("from thread");
    *static_cast<std::string*>(arg) = Take(qor_bt_dump_mem());
    qor_bt_cleanup();  // releases only this thread's record
    return nullptr;
}

TEST_F(TraceTest, EachThreadHasItsOwnRecord) {
    // Thread mode has to be on before init, since the switch is refused later.
    ASSERT_EQ(qor_bt_enable_threads(), 0);
    qor_bt_init("/nonexistent", "test", nullptr, 1);
    qor_bt_msg("from main");
    std::string other;
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, RecordInThread, &other), 0);
    // The join must come before other is read, as the thread writes to it without a lock.
    pthread_join(t, nullptr);
    EXPECT_EQ(other.rfind("*** thread 1 ", 0), 0u) << other;
    EXPECT_NE(other.find("from thread"), std::string::npos);
    EXPECT_EQ(other.find("from main"), std::string::npos);
    std::string mine = Take(qor_bt_dump_mem());
    EXPECT_EQ(mine.rfind("*** thread 0 ", 0), 0u);
    EXPECT_EQ(mine.find("from thread"), std::string::npos);
    // Cleanup comes first because switching threads off is refused while a trace is active.
    qor_bt_cleanup();
    EXPECT_EQ(qor_bt_disable_threads(), 0);
}

TEST(TraceVersionTest, VersionTextAndCheck) {
    int major = 0, minor = 0;
    std::string v = QOR_bt_Version(&major, &minor);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 23);
    EXPECT_EQ(v.rfind("lib_qor_bt verze 01.23 (", 0), 0u);
    // The prefix above takes 24 characters, so the rest must keep a constant width of 21.
    EXPECT_EQ(v.size(), 45u);
    EXPECT_EQ(QOR_bt_CheckVersion("01", "23", 1), 0);
    EXPECT_EQ(QOR_bt_CheckVersion("1", "22", 0), 1);
}

TEST(TraceDeathTest, UnbalancedLeaveDumpsAndStops) {
    TempDir dir;
    // The block runs in a child process, so this process has no trace to clean up, but the dump
    // file remains in the shared directory. The empty pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
            qor_bt_init(dir.path().c_str(), "misuse", nullptr, 0);
            qor_bt* outer = qor_bt_enter_internal("m.c", 1, "outer");
            qor_bt_enter_internal("m.c", 2, "inner");
            qor_bt_leave(outer, 0);
        },
        "");
    std::vector<std::string> files = dir.Files();
    ASSERT_EQ(files.size(), 1u);
    std::string text = ReadFile(dir.path() + "/" + files[0]);
    EXPECT_NE(text.find("qor_bt_check_parity(): enter/leave mismatch (1 more enter())"), std::string::npos) << text;
}

// The record is built by hand and did not come from an enter call, so leave cannot find it in the
// trace.
TEST(TraceDeathTest, LeavingAnUnknownRecordStops) {
    TempDir dir;
    EXPECT_DEATH(
        {
            qor_bt_init(dir.path().c_str(), "misuse", nullptr, 0);
            qor_bt fake = {};
            qor_bt_leave(&fake, 0);
        },
        "");
    ASSERT_EQ(dir.Files().size(), 1u);
    EXPECT_NE(ReadFile(dir.path() + "/" + dir.Files()[0]).find("unknown pointer"), std::string::npos);
}

}  // namespace
