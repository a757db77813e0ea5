// Helpers shared by the PDF core's test cases.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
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
#include "qorpdfcore/PDFFilter.h"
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

// ---- Updates after a signed revision
//
// The shapes an update after a signature may take: the validation data a
// long-term signature adds (in the layouts other tools write), and changes
// that readers show although a lossy reading of the update may miss them.
// Each maker takes a document signed over ShapesDocument() and the bytes of
// a certificate for the store, and returns the document with one update
// more.

// A one-page document: catalog 1, page tree 2, page 3 (turned 90 degrees,
// painting with the indexed colour space 5, whose palette holds a NUL
// byte), content stream 4, information dictionary 6, font 7.
inline std::string ShapesDocument() {
    std::string out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<unsigned int, size_t> at;
    auto obj = [&](unsigned int n, const std::string& body) {
        at[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string content = "/CS0 cs 1 sc 20 20 100 100 re f BT /F1 12 Tf 30 150 Td (Shapes) Tj ET";
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Contents 4 0 R /Resources << /ColorSpace "
        "<< /CS0 5 0 R >> /Font << /F1 7 0 R >> >> >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    obj(5, "[/Indexed /DeviceRGB 1 <FF000000FF00>]");
    obj(6, "<< /Title (Shapes) /Author (Pelmora) >>");
    obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const size_t xref = out.size();
    out += "xref\n0 8\n0000000000 65535 f \n";
    char row[32];
    for (unsigned int n = 1; n <= 7; ++n) {
        std::snprintf(row, sizeof(row), "%010zu 00000 n \n", at[n]);
        out += row;
    }
    out += "trailer\n<< /Size 8 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

// The offset the last "startxref" of a file names, as written.
inline std::string LastStartxrefValue(const std::string& file) {
    return std::to_string(std::stoul(file.substr(file.rfind("startxref") + 9)));
}

// Where the last header of object n stands in a file.
inline size_t LastObjectOffset(const std::string& file, unsigned int n) {
    const std::string header = "\n" + std::to_string(n) + " 0 obj";
    const size_t at = file.rfind(header);
    EXPECT_NE(at, std::string::npos) << n;
    return at == std::string::npos ? 0 : at + 1;
}

// The text between the last header of object n and its endobj.
inline std::string LastObjectBody(const std::string& file, unsigned int n) {
    const size_t start = LastObjectOffset(file, n) + std::to_string(n).size() + 6;
    const size_t end = file.find("endobj", start);
    std::string body = file.substr(start, end - start);
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.back()))) body.pop_back();
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body.front()))) body.erase(0, 1);
    return body;
}

// One update written by hand after a signed shapes document.
class ShapeUpdate {
public:
    // `base`: the bytes before the signed file's header, which its offsets
    // do not count.
    explicit ShapeUpdate(const std::string& signedFile, size_t base = 0)
        : m_base(base),
          m_out(signedFile),
          m_prev(LastStartxrefValue(signedFile)),
          m_next(static_cast<unsigned int>(std::stoul(signedFile.substr(signedFile.rfind("/Size ") + 6)))) {}

    // "n 0 obj", the body and "endobj"; listed by Rows().
    size_t Obj(unsigned int n, const std::string& body) {
        const size_t at = m_out.size();
        m_at[n] = at;
        m_out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        return at;
    }
    // The same, listed by no row.
    size_t Unlisted(unsigned int n, const std::string& body) {
        const size_t at = m_out.size();
        m_out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
        return at;
    }
    void Raw(const std::string& bytes) { m_out += bytes; }
    const std::string& Text() const { return m_out; }
    size_t Size() const { return m_out.size(); }
    unsigned int Next() { return m_next++; }
    const std::string& Prev() const { return m_prev; }

    static std::string Stream(const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    }
    static std::string Row(size_t offset, unsigned int generation = 0) {
        char row[32];
        std::snprintf(row, sizeof(row), "%010zu %05u n\r\n", offset, generation);
        return row;
    }

    // The validation data: the catalog naming a store, the store and one
    // certificate stream; `extensions` declares the extension, `vri` adds a
    // per-signature entry naming the same certificate; `indirectLength`
    // gives the certificate's /Length an object of its own.
    void Store(const std::string& cert, bool extensions = true, bool vri = false, bool indirectLength = false) {
        const unsigned int dss = Next(), certificate = Next();
        std::string catalog = LastObjectBody(m_out, 1);
        const std::string entries =
            std::string(extensions ? " /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>" : "") +
            " /DSS " + std::to_string(dss) + " 0 R ";
        catalog.insert(catalog.rfind(">>"), entries);
        Obj(1, catalog);
        const std::string ref = std::to_string(certificate) + " 0 R";
        Obj(dss, "<< /Certs [" + ref + "]" +
                     (vri ? " /VRI << /0123456789ABCDEF0123456789ABCDEF01234567 << /Cert [" + ref + "] >> >>" : "") +
                     " >>");
        if (!indirectLength) {
            Obj(certificate, Stream(cert));
            return;
        }
        const unsigned int length = Next();
        Obj(certificate, "<< /Length " + std::to_string(length) + " 0 R >>\nstream\n" + cert + "\nendstream");
        Obj(length, std::to_string(cert.size()));
    }

    // One subsection for each object Obj() wrote, ascending.
    std::string Rows() const {
        std::string rows;
        for (const auto& a : m_at) rows += std::to_string(a.first) + " 1\n" + Row(a.second - m_base);
        return rows;
    }
    // What the trailers written after this call give as /Info (its value,
    // a reference or a direct dictionary; none when empty).
    void SetInfo(const std::string& value) { m_info = value; }
    std::string Trailer(bool info = true, const std::string& prev = "") const {
        return "trailer\n<< /Size " + std::to_string(m_next) + " /Root 1 0 R" +
               (info && !m_info.empty() ? " /Info " + m_info : "") + " /Prev " + (prev.empty() ? m_prev : prev) +
               " >>\n";
    }
    // A classic section of the rows given and the trailer; returns where the
    // section stands. The tail follows with Tail().
    size_t Section(const std::string& rows, bool info = true, const std::string& prev = "") {
        const size_t at = m_out.size();
        m_out += "xref\n0 1\n0000000000 65535 f\r\n" + rows + Trailer(info, prev);
        return at;
    }
    std::string Tail(size_t section) { return m_out + "startxref\n" + std::to_string(section - m_base) + "\n%%EOF\n"; }
    std::string Classic(const std::string& rows, bool info = true) { return Tail(Section(rows, info)); }

    // A cross-reference stream of rows (number, type, field 2, field 3)
    // with widths 1 4 2, not listing itself, and the tail.
    struct XRow {
        unsigned int number;
        int type;
        size_t second;
        unsigned int third;
    };
    // `entries` go first in its dictionary (its /Root and /Info follow them);
    // `pack` turns the rows into the stream's data.
    std::string XRefStream(std::vector<XRow> rows, const std::string& entries = "",
                           const std::function<std::string(const std::string&)>& pack = nullptr) {
        std::sort(rows.begin(), rows.end(), [](const XRow& a, const XRow& b) { return a.number < b.number; });
        const unsigned int self = Next();
        std::string index, data;
        for (const XRow& r : rows) {
            index += std::to_string(r.number) + " 1 ";
            data += static_cast<char>(r.type);
            for (int k = 3; k >= 0; --k) data += static_cast<char>((r.second >> (8 * k)) & 0xFF);
            data += static_cast<char>((r.third >> 8) & 0xFF);
            data += static_cast<char>(r.third & 0xFF);
        }
        if (pack) data = pack(data);
        const size_t at = m_out.size();
        m_out += std::to_string(self) + " 0 obj\n<< " + entries + "/Type /XRef /Size " + std::to_string(m_next) +
                 " /W [1 4 2] /Index [" + index + "] /Root 1 0 R" + (m_info.empty() ? "" : " /Info " + m_info) +
                 " /Prev " + m_prev + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                 "\nendstream\nendobj\n";
        return Tail(at);
    }
    // Type 1 rows for every object Obj() wrote.
    std::vector<XRow> StoredRows() const {
        std::vector<XRow> rows;
        for (const auto& a : m_at) rows.push_back(XRow{a.first, 1, a.second, 0});
        return rows;
    }

    void Forget(unsigned int n) { m_at.erase(n); }
    size_t At(unsigned int n) const { return m_at.at(n); }

private:
    size_t m_base;
    std::string m_out;
    std::string m_prev;
    unsigned int m_next;
    std::map<unsigned int, size_t> m_at;
    std::string m_info = "6 0 R";
};

// The page text the changing shapes put in place of object 4's.
inline std::string ChangedPageText() {
    return ShapeUpdate::Stream("BT /F1 24 Tf 30 100 Td (Changed after signing) Tj ET");
}

// The store in a cross-reference stream whose dictionary gives /Root twice
// among 32 entries or more, the first naming a second catalog the update
// adds (its own page tree, page and text) that nothing refers to: poppler
// takes the first /Root of so large a dictionary and shows that catalog's
// page, mupdf and PDFBox the last.
inline std::string StoreAndRootTwice(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    const unsigned int catalog = u.Next(), pages = u.Next(), page = u.Next(), text = u.Next();
    const auto ref = [](unsigned int n) { return std::to_string(n) + " 0 R"; };
    u.Obj(catalog, "<< /Type /Catalog /Pages " + ref(pages) + " >>");
    u.Obj(pages, "<< /Type /Pages /Kids [" + ref(page) + "] /Count 1 >>");
    u.Obj(page, "<< /Type /Page /Parent " + ref(pages) + " /MediaBox [0 0 200 200] /Contents " + ref(text) +
                    " /Resources << /Font << /F1 7 0 R >> >> >>");
    u.Obj(text, ShapeUpdate::Stream("BT /F1 12 Tf 30 150 Td (Second catalog) Tj ET"));
    std::string filler;
    for (int i = 0; i < 32; ++i) filler += "/X" + std::to_string(i) + " " + std::to_string(i) + " ";
    return u.XRefStream(u.StoredRows(), "/Root " + ref(catalog) + " " + filler);
}

// The store in a cross-reference stream compressed with the predictor its
// parameters name, given as `filters` (data Flate-encoded over PNG Up rows
// of 7 bytes).
inline std::string StoreInPredictedXRefStream(const std::string& signedFile, const std::string& cert,
                                              const std::string& filters, const std::string& info = "6 0 R") {
    ShapeUpdate u(signedFile);
    u.SetInfo(info);
    u.Store(cert);
    return u.XRefStream(u.StoredRows(), filters, [](const std::string& rows) {
        std::string predicted;
        std::string previous(7, '\0');
        for (size_t at = 0; at + 7 <= rows.size(); at += 7) {
            predicted += '\2';
            for (size_t k = 0; k < 7; ++k)
                predicted += static_cast<char>(static_cast<unsigned char>(rows[at + k]) -
                                               static_cast<unsigned char>(previous[k]));
            previous = rows.substr(at, 7);
        }
        uLongf size = compressBound(static_cast<uLong>(predicted.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(predicted.data()),
                  static_cast<uLong>(predicted.size()), 9);
        packed.resize(size);
        return packed;
    });
}

// The same in the form the standard gives: an array of filters with an
// array of parameters, which every reader reads alike.
inline std::string StoreInStandardPredictedXRefStream(const std::string& signedFile, const std::string& cert) {
    return StoreInPredictedXRefStream(signedFile, cert,
                                      "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 7 >>] ");
}

// Controls: validation data alone, as another tool writes them.
inline std::string StoreInClassicSection(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    return u.Classic(u.Rows());
}
inline std::string StoreInXRefStream(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    return u.XRefStream(u.StoredRows());
}
inline std::string StoreWithVri(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert, true, true);
    return u.Classic(u.Rows());
}

// The store, its certificate's data hiding a second object 4 (another page
// text) that no section lists; its /Length direct or indirect. `base`: the
// bytes before the signed file's header; `header`: the hidden object's.
inline std::string StoreHidingPageText(const std::string& signedFile, const std::string& cert, size_t base,
                                       bool indirectLength, const std::string& header = "4 0 obj") {
    ShapeUpdate u(signedFile, base);
    u.Store(cert + "\n" + header + "\n" + ChangedPageText() + "\nendobj\n", true, false, indirectLength);
    return u.Classic(u.Rows());
}

// The store as pyHanko and iText (full compression) write an update: the
// catalog naming it and the store itself in a new object stream, the
// certificate a stream of its own, a cross-reference stream listing them.
// With spaces after the index to put /First at `first`, its data are
// Flate-encoded.
inline std::string StoreInObjectStream(const std::string& signedFile, const std::string& cert, size_t first = 0) {
    ShapeUpdate u(signedFile);
    const unsigned int dss = u.Next(), certificate = u.Next(), objects = u.Next();
    std::string catalog = LastObjectBody(signedFile, 1);
    catalog.insert(catalog.rfind(">>"), " /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >> /DSS " +
                                            std::to_string(dss) + " 0 R ");
    const std::string store = "<< /Certs [" + std::to_string(certificate) + " 0 R] >>";
    std::string index = "1 0 " + std::to_string(dss) + " " + std::to_string(catalog.size() + 1) + " ";
    if (first > index.size()) index += std::string(first - index.size(), ' ');
    std::string data = index + catalog + "\n" + store, filter;
    if (first != 0) {
        uLongf size = compressBound(static_cast<uLong>(data.size()));
        std::string packed(size, '\0');
        compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), 9);
        packed.resize(size);
        data = packed;
        filter = " /Filter /FlateDecode";
    }
    u.Obj(objects, "<< /Type /ObjStm /N 2 /First " + std::to_string(index.size()) + filter + " /Length " +
                       std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    u.Obj(certificate, ShapeUpdate::Stream(cert));
    std::vector<ShapeUpdate::XRow> rows = u.StoredRows();
    rows.push_back(ShapeUpdate::XRow{1, 2, objects, 0});
    rows.push_back(ShapeUpdate::XRow{dss, 2, objects, 1});
    return u.XRefStream(rows);
}

// The store, its certificate stream an object stream typed through a
// reference (/Type n 0 R, n an object of the update holding /ObjStm) that
// holds a copy of the page turned upside down: no row names it an object
// stream, but a reader that rebuilds the table reads every stream it takes
// for one. `base`: the bytes before the signed file's header.
inline std::string StoreHidingPageInObjectStream(const std::string& signedFile, size_t base) {
    ShapeUpdate u(signedFile, base);
    const unsigned int dss = u.Next(), certificate = u.Next(), type = u.Next();
    std::string catalog = LastObjectBody(signedFile, 1);
    catalog.insert(catalog.rfind(">>"), " /DSS " + std::to_string(dss) + " 0 R ");
    u.Obj(1, catalog);
    u.Obj(dss, "<< /Certs [" + std::to_string(certificate) + " 0 R] >>");
    std::string page = LastObjectBody(signedFile, 3);
    const size_t rotate = page.find("/Rotate 90");
    if (rotate != std::string::npos) page.replace(rotate, 10, "/Rotate 180");
    const std::string data = "3 0 " + page;
    u.Obj(certificate, "<< /Type " + std::to_string(type) + " 0 R /N 1 /First 4 /Length " +
                           std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
    u.Obj(type, "/ObjStm");
    return u.Classic(u.Rows());
}

// The store and object n redefined with `body`, listed as it should be.
inline std::string StoreAndRedefined(const std::string& signedFile, const std::string& cert, unsigned int n,
                                     const std::string& body) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    u.Obj(n, body);
    return u.Classic(u.Rows());
}
// The page's /Rotate 90 written as the real 90.0.
inline std::string StoreAndRealRotation(const std::string& signedFile, const std::string& cert) {
    std::string page = LastObjectBody(signedFile, 3);
    page.replace(page.find("/Rotate 90"), 10, "/Rotate 90.0");
    return StoreAndRedefined(signedFile, cert, 3, page);
}
// The palette changed after its NUL byte.
inline std::string StoreAndPaletteAfterNul(const std::string& signedFile, const std::string& cert) {
    return StoreAndRedefined(signedFile, cert, 5, "[/Indexed /DeviceRGB 1 <FF000000FFFF>]");
}
// The store without /Info in the update's trailer.
inline std::string StoreDroppingInfo(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    return u.Classic(u.Rows(), false);
}

// The section lists the page text twice: the new object first.
inline std::string StoreAndRepeatedRow(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    u.Obj(4, ChangedPageText());
    std::string rows = u.Rows();
    const std::string first = "4 1\n" + ShapeUpdate::Row(u.At(4));
    rows.insert(rows.find(first) + first.size(), "4 1\n" + ShapeUpdate::Row(LastObjectOffset(signedFile, 4)));
    return u.Classic(rows);
}

// Comments in the section (a line of its own, the end of a row, after a
// subsection header) and a new page text the section does not list.
inline std::string StoreCommentsAndUnlistedObject(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    u.Unlisted(4, ChangedPageText());
    std::string rows = "% the store\n" + u.Rows();
    rows.replace(rows.find("1 1\n"), 4, "1 1 % catalog\n");
    const size_t lastRow = rows.rfind("\r\n");
    rows.replace(lastRow, 2, " % certificate\n");
    return u.Classic(rows);
}

// Two sections: the store's, then a changed page text's chained to it; the
// tail names the store's, and a comment names the other.
inline std::string StoreThenCommentNamingAChange(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    const size_t store = u.Section(u.Rows());
    const size_t page = u.Unlisted(4, ChangedPageText());
    const size_t changed = u.Section("4 1\n" + ShapeUpdate::Row(page), true, std::to_string(store));
    u.Raw("startxref\n" + std::to_string(store) + "\n%xstartxref " + std::to_string(changed) + "\n%%EOF\n");
    return u.Text();
}

// A sound store update, then 2048 line ends and a page text no section lists.
inline std::string StoreThenNewlinesAndObject(const std::string& signedFile, const std::string& cert) {
    return StoreInClassicSection(signedFile, cert) + std::string(2048, '\n') + "4 0 obj\n" + ChangedPageText() +
           "\nendobj\n";
}

// The row of the page text points elsewhere than a header of its own: at
// the header of another object that holds the new text (a reading that
// renames the row by that header keeps the signed text), two bytes into
// the new text's header, or at junk before it; or names another
// generation.
enum class Misdirected { OtherHeader, IntoHeader, JunkBefore, OtherGeneration };
inline std::string StoreAndMisdirectedRow(const std::string& signedFile, const std::string& cert, Misdirected how,
                                          bool stream = false) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    size_t junk = 0;
    if (how == Misdirected::JunkBefore) {
        junk = u.Size();
        u.Raw("junk junk\n");
    }
    size_t page = 0;
    if (how == Misdirected::OtherHeader) {
        const unsigned int other = u.Next();
        page = u.Obj(other, ChangedPageText());
    } else {
        page = u.Unlisted(4, ChangedPageText());
    }
    size_t target = page;
    unsigned int generation = 0;
    switch (how) {
        case Misdirected::OtherHeader: break;
        case Misdirected::IntoHeader: target = page + 2; break;
        case Misdirected::JunkBefore: target = junk; break;
        case Misdirected::OtherGeneration: generation = 1; break;
    }
    if (stream) {
        std::vector<ShapeUpdate::XRow> rows = u.StoredRows();
        rows.push_back(ShapeUpdate::XRow{4, 1, target, generation});
        return u.XRefStream(rows);
    }
    return u.Classic(u.Rows() + "4 1\n" + ShapeUpdate::Row(target, generation));
}

// An object stream of the update holds the page's number twice: a changed
// page first, then the signed one, which the stream's row names.
inline std::string StoreAndObjectStreamRepeatingThePage(const std::string& signedFile, const std::string& cert) {
    ShapeUpdate u(signedFile);
    u.Store(cert);
    std::string page = LastObjectBody(signedFile, 3);
    std::string changed = page;
    changed.replace(changed.find("/Rotate 90"), 10, "/Rotate 180");
    const std::string objects = changed + "\n" + page + "\n";
    const std::string header = "3 0 3 " + std::to_string(changed.size() + 1) + "\n";
    const unsigned int stream = u.Next();
    u.Obj(stream, "<< /Type /ObjStm /N 2 /First " + std::to_string(header.size()) + " /Length " +
                      std::to_string(header.size() + objects.size()) + " >>\nstream\n" + header + objects +
                      "\nendstream");
    std::vector<ShapeUpdate::XRow> rows = u.StoredRows();
    rows.push_back(ShapeUpdate::XRow{3, 2, stream, 1});
    return u.XRefStream(rows);
}

}  // namespace pdftest

// The former name of the same namespace, for test files written before the
// two sets of helpers were one.
namespace pdfcore_test = pdftest;
