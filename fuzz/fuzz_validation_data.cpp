// An update after a signature: the input is appended to a one-page document
// the library signed (made once at start-up), and the whole-document rule
// is asked whether the update only adds validation data. Its own oracle:
// whenever the answer is yes, the pages the library reads from the whole
// file are the signed revision's, each the same stored object (the same
// cross-reference record) with the same content streams, and the
// information dictionary is the same stored object too.
// PELMORA_WRITE_VALIDATION_SEED=<path> writes a sound update (a store in a
// classic section) for the corpus.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DocumentWalk.h"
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

std::string SignedSeed() {
    std::string out = "%PDF-1.7\n";
    std::map<unsigned int, size_t> at;
    auto obj = [&](unsigned int n, const std::string& body) {
        at[n] = out.size();
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string content = "BT /F1 12 Tf 30 150 Td (Seed) Tj ET";
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Rotate 90 /Contents 4 0 R >>");
    obj(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    obj(5, "<< /Title (Seed) >>");
    const size_t xref = out.size();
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

const std::string& Seed() {
    static const std::string seed = SignedSeed();
    return seed;
}

// A sound update: the catalog naming a store, the store, one certificate.
std::string SoundUpdate(const std::string& base) {
    const std::string prev = std::to_string(std::stoul(base.substr(base.rfind("startxref") + 9)));
    const unsigned int next = static_cast<unsigned int>(std::stoul(base.substr(base.rfind("/Size ") + 6)));
    const size_t catalogAt = base.rfind("\n1 0 obj") + 1;
    const size_t bodyAt = base.find("<<", catalogAt);
    std::string catalog = base.substr(bodyAt, base.find("endobj", catalogAt) - bodyAt);
    catalog = catalog.substr(0, catalog.rfind(">>")) + " /DSS " + std::to_string(next) + " 0 R >>";
    std::string update;
    std::vector<std::pair<unsigned int, size_t>> rows;
    auto obj = [&](unsigned int n, const std::string& body) {
        rows.push_back(std::make_pair(n, base.size() + update.size()));
        update += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, catalog);
    obj(next, "<< /Certs [" + std::to_string(next + 1) + " 0 R] >>");
    obj(next + 1, "<< /Length 4 >>\nstream\nDER!\nendstream");
    const size_t xref = base.size() + update.size();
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
void CheckSamePages(PDFDoc* whole) {
    PDFFile signedFile;
    signedFile.OpenBuffer(
        qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(Seed().data()), Seed().size()));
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

// Whether the signature over the seed says the update only adds validation
// data; the oracle runs on every yes.
bool Judge(const std::string& bytes) {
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
            if (s.IsBroken() || static_cast<size_t>(s.GetCoveredSize()) != Seed().size()) continue;
            yes = yes || s.CoversWholeDocumentButValidationData();
        }
    });
    if (yes) CheckSamePages(file.m_doc);
    return yes;
}

// Once, before the first input (FuzzLogging.cpp owns LLVMFuzzerInitialize):
// the rule must say yes to a sound update, or the fuzzer never reaches the
// oracle.
bool CheckSoundUpdate() {
    const std::string update = SoundUpdate(Seed());
    if (!Judge(Seed() + update)) Finding("a sound update is not judged validation data alone");
    if (const char* path = std::getenv("PELMORA_WRITE_VALIDATION_SEED")) {
        if (FILE* f = std::fopen(path, "wb")) {
            std::fwrite(update.data(), 1, update.size(), f);
            std::fclose(f);
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelmora_fuzz::StartLibrary();
    static const bool checked = CheckSoundUpdate();
    (void)checked;
    Judge(Seed() + std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
