// Helpers shared by the PDF core's test cases.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "PDFSecurityHandler.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/XRefTable.h"
#include "qorstd/QORVector.h"
#include "qorstd/QOR_LogHelper.h"

// The sanitizer runtime's allocation hooks; absent from a build without one.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

// Every helper of the PDF core's tests lives in pdftest.
namespace pdftest {

// The most heap the process held at once while f ran, above what it held
// when f began, counted allocation by allocation through the sanitizer's
// hooks (so whatever the machine's speed or its free memory); -1 in a build
// without a sanitizer.
class HeapPeak {
public:
    static long long Of(const std::function<void()>& f) {
        if (__sanitizer_install_malloc_and_free_hooks == nullptr || __sanitizer_get_allocated_size == nullptr)
            return -1;
        // Hooks cannot be removed: installed once, counting only while asked.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        if (!installed) return -1;
        live() = 0;
        peak() = 0;
        counting() = true;
        try {
            f();
        } catch (...) {
            counting() = false;
            throw;
        }
        counting() = false;
        return peak();
    }

private:
    static bool& counting() {
        static bool on = false;
        return on;
    }
    static long long& live() {
        static long long bytes = 0;
        return bytes;
    }
    static long long& peak() {
        static long long bytes = 0;
        return bytes;
    }
    static void OnMalloc(const volatile void*, size_t size) {
        if (!counting()) return;
        live() += static_cast<long long>(size);
        if (live() > peak()) peak() = live();
    }
    static void OnFree(const volatile void* p) {
        if (counting() && p != nullptr) live() -= static_cast<long long>(__sanitizer_get_allocated_size(p));
    }
};

typedef qorstd::QORArray<unsigned char> ByteArray;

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

inline ByteArray RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    ByteArray out;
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
        static const QOR_LogInterface table = {HostLog::Open,     HostLog::Close,    HostLog::Level,
                                               HostLog::Level,    HostLog::Level,    HostLog::Level,
                                               HostLog::Level,    HostLog::Write<0>, HostLog::Write<1>,
                                               HostLog::Write<2>, HostLog::Write<3>, HostLog::Write<4>};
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

// Byte views, documents built in memory and the command-line checkers.

using namespace QORPDFCoreLib;

inline std::string Bytes(const qorstd::QORArray<unsigned char>& a) {
    return std::string(reinterpret_cast<const char*>(a.GetData()), a.GetSize());
}

inline qorstd::QORArray<unsigned char> Array(const std::string& s) {
    return qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

inline ByteArray ToBytes(const std::vector<unsigned char>& v) { return ByteArray(v.data(), v.size()); }
inline std::vector<unsigned char> ToVector(const ByteArray& b) {
    return std::vector<unsigned char>(b.GetData(), b.GetData() + b.GetSize());
}

inline std::string Hex(const std::string& s, bool lowerCase = false) {
    const char* d = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// The bytes a text of hexadecimal digit pairs stands for.
inline std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Encodes a direct object at a running offset and checks the bookkeeping
// every encoder owes: the offset moves by exactly the bytes produced.
inline std::string EncodeAt(PDFObj* obj, unsigned long start = 1000, bool encrypt = true) {
    unsigned long offset = start;
    const std::string out = Bytes(obj->Encode(offset, encrypt));
    EXPECT_EQ(offset, start + out.size());
    EXPECT_EQ(obj->GetByteSize(), out.size());
    if (obj->GetIsDirect()) {
        EXPECT_EQ(obj->GetByteOffset(), start);
    }
    return out;
}

// A document whose older revisions are filled by hand, as loading a file
// fills them; it can also be marked encrypted with a given handler.
class TestDoc : public PDFDoc {
public:
    explicit TestDoc(int loadedRevisions = 0) {
        for (int i = 0; i < loadedRevisions; ++i) GetXRefTable()->AddOldRevision();
    }
    // Files obj as object `number` of the loaded revision `revision`.
    PDFObj* Put(unsigned int number, int revision, PDFObj* obj) {
        obj->SetObjectNumber(number);
        obj->SetIsDirect(false);
        obj->SetDoc(this);
        obj->ClearDirty();
        XRefTableData record;
        record.offset = 100 * number;
        record.obj.reset(obj);
        GetXRefTable()->AddXRefData(number, std::move(record), revision);
        obj->SetRevision(revision);
        return obj;
    }
    // Ends loading: revision numbers set, the updates revision opened.
    void Finish() {
        GetXRefTable()->InitializeRevisionNumbers();
        GetXRefTable()->CreateUpdatesRevision();
    }
    void SetEncrypted(PDFSecurityHandler* handler) {
        m_encrypted = true;
        delete m_securityHandler;
        m_securityHandler = handler;
    }
};

// Flips every bit: enough to tell encrypted bytes from plain ones.
class FlipHandler : public PDFSecurityHandler {
public:
    qorstd::QORArray<unsigned char> DecryptObject(PDFObj* obj) override {
        return Flip(dynamic_cast<PDFString*>(obj)->GetByteString());
    }
    qorstd::QORArray<unsigned char> EncryptObject(PDFObj* obj) override { return DecryptObject(obj); }
    qorstd::QORArray<unsigned char> DecryptData(PDFObj*, const qorstd::QORArray<unsigned char>& d) override {
        return Flip(d);
    }
    qorstd::QORArray<unsigned char> EncryptData(PDFObj*, const qorstd::QORArray<unsigned char>& d) override {
        return Flip(d);
    }
    void ComputeEncryptionKey(qorstd::QORArray<unsigned char>) override {}
    qorstd::QORArray<unsigned char> ComputeUserPasswordValue(const qorstd::QORArray<unsigned char>&) override {
        return qorstd::QORArray<unsigned char>();
    }
    bool AuthenticateUserPassword(const qorstd::QORArray<unsigned char>&) override { return true; }

    static qorstd::QORArray<unsigned char> Flip(const qorstd::QORArray<unsigned char>& d) {
        qorstd::QORArray<unsigned char> out(d);
        for (size_t i = 0; i < out.GetSize(); ++i) out.GetData()[i] = static_cast<unsigned char>(~out.GetData()[i]);
        return out;
    }
};

// Runs a shell command; returns its exit status and fills its output.
inline int Run(const std::string& command, std::string* output = nullptr) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) text.append(buffer, n);
    const int status = pclose(pipe);
    if (output != nullptr) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The message of what f threw; for a PDFException the innermost cause's.
inline std::wstring InnermostError(const std::function<void()>& f) {
    try {
        f();
    } catch (const PDFException& e) {
        const PDFException* inner = &e;
        while (inner->GetInnerException() != nullptr) inner = inner->GetInnerException();
        return inner->GetErrorMessage().c_str();
    } catch (const qorstd::QORException& e) {
        return e.GetErrorMessage().c_str();
    }
    return L"<no exception>";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Renders one page with mutool; returns what it reported, less the note
// that this mutool build has no colour management (which says nothing about
// the file). Empty when the page drew cleanly.
inline std::string MutoolDrawReport(const std::string& pdf, const std::string& png, int page) {
    std::string out;
    const int status = Run("mutool draw -q -o '" + png + "' '" + pdf + "' " + std::to_string(page), &out);
    std::string report;
    for (size_t at = 0, end; at < out.size(); at = end + 1) {
        end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        if (line != "warning: ICC support is not available") report += line + "\n";
    }
    if (status != 0) report += "exit status " + std::to_string(status) + "\n";
    return report;
}

// A file made by the fixture scripts, and a path as the library takes it.
inline std::string Fixture(const std::string& name) { return std::string(PELMORA_FIXTURE_DIR) + "/" + name; }
inline qorstd::QORStringW Wide(const std::string& s) {
    return qorstd::QORStringW(std::wstring(s.begin(), s.end()).c_str());
}
inline std::string Narrow(const qorstd::QORStringW& s) { return std::string(s.c_str(), s.c_str() + s.length()); }

// A TrueType font's character map and advance widths as fontTools reads
// them, apart from FreeType: code -> glyph, and the width of each glyph in
// thousandths of an em (0 for a code the font does not map).
struct FontToolsReading {
    std::map<unsigned, unsigned> glyphOf;
    std::vector<double> widthOf;  // by glyph
    unsigned GlyphOfCode(unsigned code) const {
        auto it = glyphOf.find(code);
        return it == glyphOf.end() ? 0 : it->second;
    }
    double WidthOfCode(unsigned code) const {
        const unsigned glyph = GlyphOfCode(code);
        return glyph == 0 ? 0.0 : widthOf.at(glyph);
    }
};

inline FontToolsReading ReadWithFontTools(const std::string& fontPath) {
    static const char script[] =
        "import sys\n"
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont(sys.argv[1])\n"
        "print(f['head'].unitsPerEm)\n"
        "for code, name in sorted((f.getBestCmap() or {}).items()): print('c', code, f.getGlyphID(name))\n"
        "for gid, name in enumerate(f.getGlyphOrder()): print('w', gid, f['hmtx'][name][0])\n";
    std::string out;
    FontToolsReading reading;
    const int status = Run("/usr/bin/python3 -c \"" + std::string(script) + "\" '" + fontPath + "'", &out);
    EXPECT_EQ(status, 0) << out;
    std::istringstream in(out);
    double unitsPerEm = 0;
    in >> unitsPerEm;
    std::string kind;
    unsigned a = 0, b = 0;
    while (in >> kind >> a >> b) {
        if (kind == "c") {
            reading.glyphOf[a] = b;
        } else {
            if (reading.widthOf.size() <= a) reading.widthOf.resize(a + 1);
            reading.widthOf[a] = b * 1000.0 / unitsPerEm;
        }
    }
    EXPECT_GT(unitsPerEm, 0) << out;
    EXPECT_FALSE(reading.glyphOf.empty()) << out;
    return reading;
}

// The error number of what f threw, 0 when it returned.
inline int ErrorNumberOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const qorstd::QORException& e) {
        return e.GetErrorNumber();
    }
    return 0;
}

// A fresh directory under the build tree for one test's files.
inline std::string ScratchDir(const std::string& name) {
    const std::string dir = std::string(PELMORA_FIXTURE_DIR) + "/scratch/pdfcore-" + name;
    Run("rm -rf '" + dir + "' && mkdir -p '" + dir + "'");
    return dir;
}

// The names in a directory, sorted, without "." and "..".
inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace pdftest

// The former name of the same namespace, for test files written before the
// two sets of helpers were one.
namespace pdfcore_test = pdftest;
