#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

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

}  // namespace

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
