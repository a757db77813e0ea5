#include <dirent.h>
#include <errno.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qorstd/FileIO.h"

namespace {

using qorstd::FileIO;
using Bytes = qorstd::QORArray<unsigned char>;

struct Scratch {
    std::string dir;
    Scratch() {
        char pattern[] = "/tmp/pelmora-fileio-XXXXXX";
        dir = ::mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~Scratch() {
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(FileIO::WriteAtomic(path.c_str(), bytes.data(), bytes.size()));
        return path;
    }
};

std::string Text(const Bytes& b) { return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize()); }

size_t Roomy(size_t size) { return size + 4096; }

// Counts the process's umask calls (see below).
std::atomic<int> g_umaskCalls{0};

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = d != nullptr ? ::readdir(d) : nullptr)
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    if (d != nullptr) ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

// Every umask call of the process passes here, so that a test can tell
// whether the writer ever set the process-wide mask, which the files that
// other threads make meanwhile would get.
extern "C" mode_t umask(mode_t mask) noexcept {
    ++g_umaskCalls;
    return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

// The writer replaces its path and nothing else: links planted under the
// names a fixed temporary would take, and a file of the user's, stay as
// they were; nothing is left beside the result, which gets the mode of a
// new file; and the process's umask is never set on the way.
TEST(FileIOTest, WriteAtomicTouchesNothingButItsPath) {
    Scratch s;
    const std::string path = s.dir + "/out.pdf", victim = s.dir + "/victim";
    s.Write("victim", "precious");
    s.Write("out.pdf.bak", "mine");
    for (const char* suffix : {".part", ".tmp", ".new"})
        ASSERT_EQ(0, ::symlink(victim.c_str(), (path + suffix).c_str()));
    const mode_t old = ::umask(027);
    const int calls = g_umaskCalls;
    EXPECT_TRUE(FileIO::WriteAtomic(path.c_str(), "signed", 6));
    EXPECT_EQ(calls, g_umaskCalls.load()) << "the process's umask was set";
    ::umask(old);

    struct stat info;
    ASSERT_EQ(0, ::lstat(path.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(0640u, info.st_mode & 0777u);
    Bytes out;
    ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(path.c_str(), out, 100));
    EXPECT_EQ("signed", Text(out));
    out.RemoveAll();
    ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(victim.c_str(), out, 100));
    EXPECT_EQ("precious", Text(out));
    for (const char* suffix : {".part", ".tmp", ".new"}) {
        char target[4096] = {};
        EXPECT_GT(::readlink((path + suffix).c_str(), target, sizeof target - 1), 0) << suffix;
        EXPECT_EQ(victim, target) << suffix;
    }
    EXPECT_EQ(
        (std::vector<std::string>{"out.pdf", "out.pdf.bak", "out.pdf.new", "out.pdf.part", "out.pdf.tmp", "victim"}),
        Names(s.dir));
}

// A replaced output keeps its owner's choices: its mode, whatever the umask
// (a private document stays private, a shared one shared) and, where the
// process may set them (root here), its owner and group.
TEST(FileIOTest, WriteAtomicKeepsTheModeAndOwnerOfTheOutputItReplaces) {
    Scratch s;
    const std::string path = s.Write("out.pdf", "old");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(0, ::chown(path.c_str(), 12345, 23456));
    }
    const struct {
        mode_t mode;
        mode_t mask;
    } cases[] = {{0600, 022}, {0664, 077}, {0640, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " under umask " + std::to_string(c.mask));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
        const mode_t old = ::umask(c.mask);
        EXPECT_TRUE(FileIO::WriteAtomic(path.c_str(), "signed", 6));
        ::umask(old);
        struct stat info;
        ASSERT_EQ(0, ::lstat(path.c_str(), &info));
        EXPECT_EQ(c.mode, info.st_mode & 07777u);
        if (root) {
            EXPECT_EQ(12345u, info.st_uid);
            EXPECT_EQ(23456u, info.st_gid);
        }
        Bytes out;
        ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(path.c_str(), out, 100));
        EXPECT_EQ("signed", Text(out));
    }
    EXPECT_EQ(std::vector<std::string>{"out.pdf"}, Names(s.dir));
}

// A replaced output whose group the process may not keep (it is not in
// it) goes to the process's group, which gets none of the old group's bits,
// and whose owner it may not keep goes to the process's user: no one may
// read what the old file never let them. A group the process is in is kept
// with its bits. Run as another user in a child, so root only.
TEST(FileIOTest, WriteAtomicGivesAGroupItCouldNotKeepNoAccess) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writer as another user";
    Scratch s;
    ASSERT_EQ(0, ::chmod(s.dir.c_str(), 0777));  // not sticky: the writer may replace root's file
    const std::string path = s.dir + "/out.pdf";
    const struct {
        const char* name;
        std::vector<gid_t> groups;  // of the writer, uid and gid 65534
        mode_t mode, expected;
        gid_t group;
    } cases[] = {
        {"in no group of the output", {}, 0664, 0604, 65534},
        {"in the output's group", {23456}, 0664, 0664, 23456},
        // The old group's members become others: no more than they had.
        {"others allowed more than the group", {}, 0604, 0600, 65534},
        // The old owner joins the group or the others: no more than it had.
        {"group and others allowed more than the owner", {23456}, 0466, 0444, 23456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.Write("out.pdf", "old");
        ASSERT_EQ(0, ::chown(path.c_str(), 12345, 23456));
        ASSERT_EQ(0, ::chmod(path.c_str(), c.mode));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(c.groups.size(), c.groups.data()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(FileIO::WriteAtomic(path.c_str(), "signed", 6) ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(child, ::waitpid(child, &status, 0));
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(0, WEXITSTATUS(status)) << "2: could not become the writer, 3: not written";
        struct stat info;
        ASSERT_EQ(0, ::lstat(path.c_str(), &info));
        EXPECT_EQ(65534u, info.st_uid);
        EXPECT_EQ(c.group, info.st_gid);
        EXPECT_EQ(c.expected, info.st_mode & 07777u);
        EXPECT_EQ(std::vector<std::string>{"out.pdf"}, Names(s.dir));
    }
}

// An output that is neither a regular file nor a link (a FIFO, a device, a
// socket, a directory) is refused with its kind before anything is made:
// the node stays and nothing appears beside it. A link is replaced by the
// new file, its target (a FIFO here) untouched; a regular file is replaced.
// The device is a null device made in the scratch directory (root only),
// never the system's.
TEST(FileIOTest, WriteAtomicRefusesAnOutputThatIsNoRegularFile) {
    Scratch s;
    const bool root = ::geteuid() == 0;
    const std::string fifo = s.dir + "/fifo", device = s.dir + "/null", socket = s.dir + "/socket",
                      directory = s.dir + "/dir", link = s.dir + "/link", file = s.dir + "/file";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    if (root) {
        ASSERT_EQ(0, ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)));
    }
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socket.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ::close(listener);
    ASSERT_EQ(0, ::mkdir(directory.c_str(), 0700));
    ASSERT_EQ(0, ::symlink(fifo.c_str(), link.c_str()));
    s.Write("file", "old");
    const struct {
        std::string path;
        const char* kind;  // null: written
        mode_t type;       // what the path is afterwards
        bool needsRoot;
    } cases[] = {
        {fifo, "a FIFO", S_IFIFO, false},      {device, "a character device", S_IFCHR, true},
        {socket, "a socket", S_IFSOCK, false}, {directory, "a directory", S_IFDIR, false},
        {link, nullptr, S_IFREG, false},       {file, nullptr, S_IFREG, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.needsRoot && !root) continue;  // no device of our own to try
        const std::vector<std::string> before = Names(s.dir);
        std::string why;
        errno = 0;
        const bool written = FileIO::WriteAtomic(c.path.c_str(), "signed", 6, &why);
        struct stat info;
        ASSERT_EQ(0, ::lstat(c.path.c_str(), &info));
        EXPECT_EQ(c.type, info.st_mode & S_IFMT);
        EXPECT_EQ(before, Names(s.dir));
        if (c.kind != nullptr) {
            EXPECT_FALSE(written);
            EXPECT_EQ(EINVAL, errno);
            EXPECT_EQ(c.path + " is " + c.kind + ", not a regular file: it is not replaced", why);
        } else {
            EXPECT_TRUE(written) << why;
            Bytes out;
            ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(c.path.c_str(), out, 100));
            EXPECT_EQ("signed", Text(out));
        }
    }
    struct stat info;
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &info));
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the link's target was replaced";
}

// Past the file-size limit (ulimit -f) in a process that ignores SIGXFSZ,
// the write fails with EFBIG: the output stays as it was and the temporary
// file is gone.
TEST(FileIOTest, WriteAtomicPastTheFileSizeLimitLeavesNothingBehind) {
    Scratch s;
    const std::string path = s.Write("out.pdf", "old");
    const std::string big(64 << 10, 'b');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        errno = 0;
        const bool written = FileIO::WriteAtomic(path.c_str(), big.data(), big.size());
        ::_exit(written ? 3 : errno == EFBIG ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "the writer was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status)) << "2: no limit set, 3: written past the limit, 4: not EFBIG";
    Bytes out;
    ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(path.c_str(), out, 100));
    EXPECT_EQ("old", Text(out));
    EXPECT_EQ(std::vector<std::string>{"out.pdf"}, Names(s.dir));
}

// A regular file only, its size bounded before it is read: a directory, a
// FIFO (never opened, so never waited on) and a device are not regular.
TEST(FileIOTest, ReadRegularTakesOnlyARegularFileWithinItsLimit) {
    Scratch s;
    const std::string file = s.Write("font.ttf", "0123456789"), fifo = s.dir + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    using R = FileIO::RegularResult;
    const struct {
        std::string path;
        size_t limit;
        R expected;
    } cases[] = {
        {file, 10, R::Ok},
        {file, 9, R::TooLarge},
        {s.dir, 100, R::NotRegular},
        {fifo, 100, R::NotRegular},
        {"/dev/zero", 100, R::NotRegular},
        {s.dir + "/none", 100, R::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + std::to_string(c.limit));
        EXPECT_EQ(c.expected, FileIO::ReadRegular(c.path.c_str(), nullptr, c.limit));
        Bytes out;
        out.Add('x');
        EXPECT_EQ(c.expected, FileIO::ReadRegular(c.path.c_str(), &out, c.limit));
        EXPECT_EQ(c.expected == R::Ok ? "x0123456789" : "x", Text(out));
    }
}

TEST(FileIOTest, ReadWholeAppendsTheFileOrLeavesTheArrayAsItWas) {
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    const std::string big(3 << 20, 'x');  // several read chunks
    const std::string small = s.Write("small", "abc");
    const std::string large = s.Write("large", big);
    const std::string empty = s.Write("empty", "");
    struct Case {
        const char* name;
        std::string path;
        size_t limit;
        FileIO::ReadResult expected;
        std::string appended;
    } cases[] = {
        {"small file", small, 100, FileIO::ReadResult::Ok, "abc"},
        {"file of exactly the limit", small, 3, FileIO::ReadResult::Ok, "abc"},
        {"file past the limit", small, 2, FileIO::ReadResult::TooLarge, ""},
        {"file of several chunks", large, big.size(), FileIO::ReadResult::Ok, big},
        {"empty file", empty, 10, FileIO::ReadResult::Ok, ""},
        {"missing file", s.dir + "/none", 10, FileIO::ReadResult::Failed, ""},
        {"directory", s.dir, 10, FileIO::ReadResult::Failed, ""},
        {"empty path", "", 10, FileIO::ReadResult::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out(reinterpret_cast<const unsigned char*>("pre"), 3);
        EXPECT_EQ(c.expected, FileIO::ReadWhole(c.path.c_str(), out, c.limit));
        EXPECT_EQ("pre" + c.appended, Text(out));
    }
}

TEST(FileIOTest, ReadWholeReservesTheCapacityAsked) {
    Scratch s;
    const std::string path = s.Write("f", std::string(10000, 'y'));
    Bytes out;
    ASSERT_EQ(FileIO::ReadResult::Ok, FileIO::ReadWhole(path.c_str(), out, 1 << 20, &Roomy));
    EXPECT_EQ(10000u, out.GetSize());
    EXPECT_GE(out.GetCapacity(), Roomy(10000));
}

TEST(FileIOTest, ReadWholeReadsAPipeToItsEndAndRefusesOnePastTheLimit) {
    Scratch s;
    const std::string fifo = s.dir + "/fifo";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // A reader that stops early must not kill the writer's process.
    ::signal(SIGPIPE, SIG_IGN);
    for (const size_t limit : {size_t(5u << 20), size_t(1u << 20)}) {
        SCOPED_TRACE(limit);
        std::thread writer([&] {
            FILE* f = std::fopen(fifo.c_str(), "wb");
            if (f == nullptr) return;
            const std::string chunk(1 << 20, 'p');
            for (int i = 0; i < 2; ++i) std::fwrite(chunk.data(), 1, chunk.size(), f);
            std::fclose(f);
        });
        Bytes out;
        const FileIO::ReadResult r = FileIO::ReadWhole(fifo.c_str(), out, limit);
        writer.join();
        if (limit > (2u << 20)) {
            EXPECT_EQ(FileIO::ReadResult::Ok, r);
            EXPECT_EQ(size_t(2u << 20), out.GetSize());
        } else {
            EXPECT_EQ(FileIO::ReadResult::TooLarge, r);
            EXPECT_EQ(0u, out.GetSize());
        }
    }
}
