// Helpers shared by the PDF core's test cases.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "PDFCoreException.h"
#include "QOR_LogHelper.h"
#include "qorstd/QORVector.h"

namespace pdfcore_test {

typedef qorstd::QORArray<unsigned char> Bytes;

// Runs f and checks that it throws a PDFException with this text, number,
// class and method.
template <class F>
void ExpectPDFException(F&& f, const wchar_t* text, int code, const char* cls, const char* method) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << std::string(text, text + std::wcslen(text));
    } catch (const QORPDFCoreLib::PDFException& e) {
        EXPECT_EQ(e.GetErrorMessage(), text);
        EXPECT_EQ(e.GetErrorNumber(), code);
        EXPECT_STREQ(e.GetSourceClass().c_str(), cls);
        EXPECT_STREQ(e.GetSourceMethod().c_str(), method);
    }
}

inline Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes out;
    out.SetSize(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(gen());
    return out;
}

// A file name in the test directory. Test cases run as parallel processes:
// the process id keeps their files apart.
inline std::string TempPath(const std::string& name) {
    return ::testing::TempDir() + "pelmora-" + std::to_string(getpid()) + "-" + name;
}

// Records what reaches the host, per level, with a switchable level answer.
struct HostLog {
    static inline HostLog* current = nullptr;
    std::vector<std::wstring> lines;  // "<level>|<channel>|<text>"
    std::vector<std::wstring> channels;
    int levelAnswer = 1;

    static int Open(const wchar_t* name, void** h) {
        current->channels.push_back(name);
        *h = reinterpret_cast<void*>(static_cast<intptr_t>(current->channels.size()));
        return 1;
    }
    static int Close(void*) { return 1; }
    static int Level(void*) { return current->levelAnswer; }
    template <int L>
    static int Write(void* h, const wchar_t* m) {
        static const wchar_t* names[] = {L"F", L"E", L"W", L"I", L"D"};
        current->lines.push_back(std::wstring(names[L]) + L"|" + current->channels[reinterpret_cast<intptr_t>(h) - 1] +
                                 L"|" + m);
        return 1;
    }
};

// A fixture that hands the log bridge a table writing into host.
class HostLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostLog::current = &host;
        static const QOR_LogInterface table = {HostLog::Open,      HostLog::Close,     HostLog::Level,    HostLog::Level,
                                               HostLog::Level,     HostLog::Level,     HostLog::Level,    HostLog::Write<0>,
                                               HostLog::Write<1>,  HostLog::Write<2>,  HostLog::Write<3>, HostLog::Write<4>};
        QOR_LogHelper::InitInterface(&table);
        QOR_LogHelper::InitRootName(nullptr);
    }
    void TearDown() override {
        QOR_LogHelper::InitInterface(nullptr);
        HostLog::current = nullptr;
    }
    bool Logged(const std::wstring& line) const {
        for (const auto& l : host.lines)
            if (l == line) return true;
        return false;
    }
    HostLog host;
};

}  // namespace pdfcore_test
