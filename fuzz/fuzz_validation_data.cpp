// An update after a signature: the input (its first byte choosing how many
// bytes stand before the header: none, 14 or 200) is appended to a
// one-page document the library signed (made once at start-up), and the
// whole-document rule is asked whether the update only adds validation
// data. Its own oracles, whenever the answer is yes: the pages the library
// reads from the whole file are the signed revision's, each the same stored
// object (the same cross-reference record) with the same content streams,
// and the information dictionary is the same stored object too; and a
// rebuilt reading of the same bytes (the library's own rebuild, which takes
// the last header of each number) reaches the same pages and content
// streams, byte for byte, wherever the whole file is outside the grammar
// that every reader reads from its table (some reader may then rebuild it,
// on rules of its own); a file in it no reader rebuilds.
// PELMORA_WRITE_VALIDATION_SEED=<path> writes a sound update (a store in a
// classic section) over each seed for the corpus: <path> for the seed
// without bytes before its header, <path>.1 and <path>.2 for the others.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DocumentWalk.h"
#include "PDFDocXRef.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/XRefTable.h"

namespace {

using namespace QORPDFCoreLib;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "validation-data finding: %s\n", what);
    std::abort();
}

// How many bytes stand before the header of each seed.
const size_t kPrefixes[] = {0, 14, 200};

std::string SignedSeed(size_t prefix) {
    std::string out = prefix == 0 ? std::string() : std::string(prefix - 1, 'J') + "\n";
    out += "%PDF-1.7\n";
    std::map<unsigned int, size_t> at;
    auto obj = [&](unsigned int n, const std::string& body) {
        at[n] = out.size() - prefix;
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string content = "BT /F1 12 Tf 30 150 Td (Seed) Tj ET";
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    obj(5, "<< /Title (Seed) >>");
    const size_t xref = out.size() - prefix;
    out += "xref\n0 6\n0000000000 65535 f \n";
    char row[32];
    for (unsigned int n = 1; n <= 5; ++n) {
        std::snprintf(row, sizeof(row), "%010zu 00000 n \n", at[n]);
        out += row;
    }
    out += "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    PDFFile file;
    file.OpenBuffer(qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(out.data()), out.size()));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(64);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    qorstd::QORArray<unsigned char> cms(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5);
    info.SetSignatureContents(cms);
    const qorstd::QORArray<unsigned char> bytes = file.WriteBuffer();
    return std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
}

const std::string& Seed(size_t which) {
    static const std::string seeds[] = {SignedSeed(kPrefixes[0]), SignedSeed(kPrefixes[1]), SignedSeed(kPrefixes[2])};
    return seeds[which];
}

// A sound update: the catalog naming a store, the store, one certificate.
std::string SoundUpdate(const std::string& base, size_t prefix) {
    const std::string prev =
        std::to_string(std::stoul(base.substr(FindStartxref(base, 0, base.size(), StartxrefFind::kBytes) + 9)));
    const unsigned int next = static_cast<unsigned int>(std::stoul(base.substr(base.rfind("/Size ") + 6)));
    const size_t catalogAt = base.rfind("\n1 0 obj") + 1;
    const size_t bodyAt = base.find("<<", catalogAt);
    std::string catalog = base.substr(bodyAt, base.find("endobj", catalogAt) - bodyAt);
    catalog = catalog.substr(0, catalog.rfind(">>")) + " /DSS " + std::to_string(next) + " 0 R >>";
    std::string update;
    std::vector<std::pair<unsigned int, size_t>> rows;
    auto obj = [&](unsigned int n, const std::string& body) {
        rows.push_back(std::make_pair(n, base.size() + update.size() - prefix));
        update += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, catalog);
    obj(next, "<< /Certs [" + std::to_string(next + 1) + " 0 R] >>");
    obj(next + 1, "<< /Length 4 >>\nstream\nDER!\nendstream");
    const size_t xref = base.size() + update.size() - prefix;
    update += "xref\n";
    char row[32];
    for (const auto& r : rows) {
        std::snprintf(row, sizeof(row), "%010zu 00000 n\r\n", r.second);
        update += std::to_string(r.first) + " 1\n" + row;
    }
    update += "trailer\n<< /Size " + std::to_string(next + 2) + " /Root 1 0 R /Info 5 0 R /Prev " + prev +
              " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return update;
}

bool SameRecord(const XRefTableData* a, const XRefTableData* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return a->isFree == b->isFree && a->isCompressed == b->isCompressed && a->offset == b->offset &&
           a->generation == b->generation && a->objStmNumber == b->objStmNumber && a->objStmIndex == b->objStmIndex;
}

// The object numbers of a page's content streams.
std::vector<unsigned int> Contents(PDFPage* page) {
    std::vector<unsigned int> numbers;
    PDFObj* contents = page->GetDictEntry(QORStringW(L"Contents"));
    if (auto* ref = dynamic_cast<PDFReferenceObj*>(contents)) numbers.push_back(ref->GetValue().GetObjectNum());
    if (auto* array = dynamic_cast<PDFArray*>(contents))
        for (unsigned long i = 0; i < array->Size(); ++i)
            if (auto* ref = dynamic_cast<PDFReferenceObj*>(array->GetAt(i)))
                numbers.push_back(ref->GetValue().GetObjectNum());
    return numbers;
}

// The oracle: the pages and the information dictionary the library reads
// from the whole file are the signed revision's stored objects.
void CheckSamePages(PDFDoc* whole, const std::string& seed) {
    PDFFile signedFile;
    signedFile.OpenBuffer(
        qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
    PDFDoc* then = signedFile.m_doc;
    int count = 0;
    if (!pelmora_fuzz::Step([&] { count = whole->GetPageCount(); }))
        Finding("the pages of a document judged validation data alone cannot be read");
    if (count != then->GetPageCount()) Finding("the page count changed");
    XRefTable* nowTable = whole->GetXRefTable();
    XRefTable* thenTable = then->GetXRefTable();
    for (int i = 1; i <= count; ++i) {
        PDFPage* now = nullptr;
        if (!pelmora_fuzz::Step([&] { now = whole->GetPage(i, -1); }) || now == nullptr)
            Finding("a page of a document judged validation data alone cannot be read");
        PDFPage* before = then->GetPage(i, -1);
        std::vector<unsigned int> numbers{now->GetObjectNumber()};
        if (now->GetObjectNumber() != before->GetObjectNumber()) Finding("another page object");
        const std::vector<unsigned int> contents = Contents(now);
        if (contents != Contents(before)) Finding("other content streams");
        numbers.insert(numbers.end(), contents.begin(), contents.end());
        for (unsigned int n : numbers)
            if (!SameRecord(nowTable->FindXRefRecord(n, -1), thenTable->FindXRefRecord(n, -1)))
                Finding("a page or content stream is another stored object");
    }
    const unsigned int info = thenTable->FindLastInfoObjNum(-1);
    if (nowTable->FindLastInfoObjNum(-1) != info ||
        !SameRecord(nowTable->FindXRefRecord(info, -1), thenTable->FindXRefRecord(info, -1)))
        Finding("another information dictionary");
}

// Where the object a record names ends: after the endobj that follows it.
// Only the seed's objects are measured, whose data hold no endobj.
size_t ObjectEnd(const std::string& bytes, size_t offset) {
    const size_t end = bytes.find("endobj", offset);
    return end == std::string::npos ? bytes.size() : end + 6;
}

// The second oracle, on every document outside the grammar every reader
// reads from its table (a reader that rebuilds does so on rules of its own,
// which no list of triggers here foresees): the
// library's rebuild of the same bytes (the last startxref made to name no
// section, so that the table is rebuilt from the headers found) reaches the
// seed's pages and content streams, each the same bytes as the signed
// revision stores them.
void CheckRebuiltReading(const std::string& bytes, const std::string& seed) {
    std::string broken = bytes;
    const size_t keyword = FindStartxref(broken, 0, broken.size(), StartxrefFind::kBytes);
    if (keyword == std::string::npos) return;
    size_t digits = keyword + 9;
    while (digits < broken.size() && (broken[digits] == ' ' || broken[digits] == '\r' || broken[digits] == '\n'))
        ++digits;
    size_t end = digits;
    while (end < broken.size() && broken[end] >= '0' && broken[end] <= '9') ++end;
    broken.replace(digits, end - digits, "99999999999");
    PDFFile rebuilt;
    rebuilt.m_repairXRef = true;
    // A rebuild that reads nothing shows nothing: not this oracle's question.
    if (!pelmora_fuzz::Step([&] {
            rebuilt.OpenBuffer(
                qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(broken.data()), broken.size()));
        }))
        return;
    PDFFile signedFile;
    signedFile.OpenBuffer(
        qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(seed.data()), seed.size()));
    PDFDoc* then = signedFile.m_doc;
    PDFDoc* now = rebuilt.m_doc;
    int count = 0;
    if (!pelmora_fuzz::Step([&] { count = now->GetPageCount(); }) || count != then->GetPageCount())
        Finding("a rebuilt reading shows another page count than the signed revision");
    for (int i = 1; i <= count; ++i) {
        PDFPage* page = nullptr;
        if (!pelmora_fuzz::Step([&] { page = now->GetPage(i, -1); }) || page == nullptr)
            Finding("a page of the rebuilt reading cannot be read");
        PDFPage* before = then->GetPage(i, -1);
        if (page->GetObjectNumber() != before->GetObjectNumber()) Finding("the rebuilt reading shows another page");
        std::vector<unsigned int> numbers = Contents(before);
        if (Contents(page) != numbers) Finding("the rebuilt reading shows other content streams");
        numbers.push_back(before->GetObjectNumber());
        for (unsigned int n : numbers) {
            const XRefTableData* a = then->GetXRefTable()->FindXRefRecord(n, -1);
            const XRefTableData* b = now->GetXRefTable()->FindXRefRecord(n, -1);
            if (a == nullptr || a->isFree || a->isCompressed) continue;
            if (b == nullptr || b->isFree || b->isCompressed) Finding("the rebuilt reading lost a page object");
            const size_t length = ObjectEnd(seed, a->offset) - a->offset;
            if (b->offset > bytes.size() || bytes.compare(b->offset, length, seed, a->offset, length) != 0)
                Finding("the rebuilt reading shows another page or content stream");
        }
    }
}

// Whether the signature over the seed says the update only adds validation
// data; the oracles run on every yes.
bool Judge(const std::string& bytes, size_t which) {
    const std::string& seed = Seed(which);
    PDFFile file;
    if (!pelmora_fuzz::Step([&] {
            file.OpenBuffer(
                qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
        }))
        return false;
    bool yes = false;
    pelmora_fuzz::StepOrIndexError([&] {
        qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
        for (size_t i = 0; i < signatures.GetSize(); ++i) {
            const PDFSignatureInfo& s = signatures.GetAt(i);
            if (s.IsBroken() || static_cast<size_t>(s.GetCoveredSize()) != seed.size()) continue;
            yes = yes || s.CoversWholeDocumentButValidationData();
        }
    });
    if (yes) {
        CheckSamePages(file.m_doc, seed);
        bool fromTable = false;
        pelmora_fuzz::Step([&] { fromTable = file.m_doc->IsReadFromItsTable(nullptr); });
        if (!fromTable) CheckRebuiltReading(bytes, seed);
    }
    return yes;
}

// Once, before the first input (FuzzLogging.cpp owns LLVMFuzzerInitialize):
// the rule must say yes to a sound update over every seed, or the fuzzer
// never reaches the oracles.
bool CheckSoundUpdate() {
    for (size_t which = 0; which < 3; ++which) {
        const std::string update = SoundUpdate(Seed(which), kPrefixes[which]);
        if (!Judge(Seed(which) + update, which)) Finding("a sound update is not judged validation data alone");
        if (const char* path = std::getenv("PELMORA_WRITE_VALIDATION_SEED")) {
            // The first seed's update as it stands; the others' after the
            // byte that chooses them, in files named <path>.<seed>.
            const std::string name = which == 0 ? std::string(path) : std::string(path) + "." + std::to_string(which);
            const std::string input = which == 0 ? update : std::string(1, static_cast<char>(which)) + update;
            if (FILE* f = std::fopen(name.c_str(), "wb")) {
                std::fwrite(input.data(), 1, input.size(), f);
                std::fclose(f);
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    static const bool checked = CheckSoundUpdate();
    (void)checked;
    // The first byte chooses the seed; an input of one seed's sound update
    // without it (the corpus's older form) reads as that of the first.
    const size_t which = size > 0 && data[0] < 3 ? data[0] : 0;
    const size_t skip = size > 0 && data[0] < 3 ? 1 : 0;
    Judge(Seed(which) + std::string(reinterpret_cast<const char*>(data) + skip, size - skip), which);
    return 0;
}
