// Example host: hands the library a logging table that prints to standard
// output, shows the version texts of the components, and, given PDF files,
// opens each one and lists its pages, revisions and signatures.
//
//   pelmora-example-host [--log] [file.pdf ...]
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "PDFCoreException.h"
#include "PDFDoc.h"
#include "PDFFile.h"
#include "PDFSignatureInfo.h"
#include "QORPDFCore.h"
#include "QOR_LogHelper.h"
#include "qor_bt.h"
#include "qor_openssl.h"
#include "qorstd/QORString.h"

using namespace QORPDFCoreLib;

namespace {

// The log handle: Open allocates one per call, Print casts the `void*` back to read the name, and
// Close deletes it.
struct Channel {
    std::wstring name;
};

int Open(const wchar_t* name, void** handle) {
    *handle = new Channel{name};
    return 1;
}
int Close(void* handle) {
    delete static_cast<Channel*>(handle);
    return 1;
}
int On(void*) { return 1; }
int Off(void*) { return 0; }

// Every level function ends here with a label padded to five characters, so the columns line up.
// The handle is cast unchecked and must be a Channel that Close has not yet deleted.
int Print(const char* level, void* handle, const wchar_t* message) {
    std::printf("[%s] %ls: %ls\n", level, static_cast<Channel*>(handle)->name.c_str(), message);
    return 1;
}
int Fatal(void* h, const wchar_t* m) { return Print("FATAL", h, m); }
int Error(void* h, const wchar_t* m) { return Print("ERROR", h, m); }
int Warning(void* h, const wchar_t* m) { return Print("WARN ", h, m); }
int Info(void* h, const wchar_t* m) { return Print("INFO ", h, m); }
int Debug(void* h, const wchar_t* m) { return Print("DEBUG", h, m); }

// Errors and warnings always; information and debug lines with --log.
const QOR_LogInterface kQuietLog = {Open, Close, On, On, On, Off, Off, Fatal, Error, Warning, Info, Debug};
// Entries are positional: open, close, five level switches, then five print functions in the same
// level order. Only the last two switches differ from the quiet table.
const QOR_LogInterface kVerboseLog = {Open, Close, On, On, On, On, On, Fatal, Error, Warning, Info, Debug};

// Maps each byte to one wide character without decoding UTF-8. The cast stops sign extension where
// `char` is signed: byte 0xE9 becomes 0x00E9, not a negative value.
std::wstring Widen(const char* text) {
    std::wstring w;
    for (const char* p = text; *p; ++p) w += static_cast<unsigned char>(*p);
    return w;
}

void Describe(const char* path) {
    std::printf("%s\n", path);
    try {
        PDFFile file;
        file.OpenFile(QORStringW(Widen(path).c_str()));
        PDFDoc* doc = file.m_doc;
        // Fetched before anything but the path is printed, so a throw here leaves just the path
        // and the error line.
        const int pages = doc->GetPageCount();
        std::printf("  revisions: %lu\n", static_cast<unsigned long>(doc->GetTotalRevisionCount()));
        std::printf("  pages: %d\n", pages);
        // Page numbers start at 1 and the listing stops after five: a 12-page file prints its full
        // count, then pages 1 to 5.
        for (int page = 1; page <= pages && page <= 5; ++page)
            std::printf("    page %d: %.1f x %.1f mm\n", page, doc->GetPageWidth(page, true),
                        doc->GetPageHeight(page, true));
        qorstd::QORVector<PDFSignatureInfo>& signatures = doc->GetSignatures();
        std::printf("  signatures: %zu\n", signatures.GetSize());
        for (size_t i = 0; i < signatures.GetSize(); ++i) {
            const PDFSignatureInfo& info = signatures.GetAt(i);
            std::printf("    %ls: %s\n", info.GetFieldName().c_str(),
                        info.CoversWholeDocument(PDFSignatureInfo::exactEnd) ? "covers the whole document"
                                                                             : "covers an earlier revision");
        }
    } catch (const qorstd::QORException& e) {
        // The exception ends this file only; main goes on to the next path.
        std::printf("  cannot be read: %ls\n", e.ToString().c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    int first = 1;
    // Recognized only as the first argument; in a later position `--log` is opened as a file.
    if (argc > 1 && std::strcmp(argv[1], "--log") == 0) {
        verbose = true;
        first = 2;
    }
    QORPDFCore_Initialize();
    QORPDFCore_InitializeLogging(verbose ? &kVerboseLog : &kQuietLog, L"Pelmora");

    qorstd::QORStringW pdfCore;
    QORPDFCore_GetVersionString(pdfCore);
    int major = 0, minor = 0;
    std::printf("Pelmora %s\n", PELMORA_VERSION);
    std::printf("  PDF core: %ls\n", pdfCore.c_str());
    const char* openssl = QOR_OpenSSL_Version(&major, &minor);
    std::printf("  OpenSSL helpers: %s\n", openssl ? openssl : "?");
    const char* trace = QOR_bt_Version(&major, &minor);
    std::printf("  trace core: %s\n", trace ? trace : "?");

    for (int i = first; i < argc; ++i) Describe(argv[i]);

    // Each PDFFile is local to Describe, so all are destroyed before this call.
    QORPDFCore_Uninitialize();
    // Zero even when Describe reported an unreadable file.
    return 0;
}
