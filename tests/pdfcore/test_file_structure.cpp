// Cross-reference sections, trailer, startxref, end-of-file marker, the
// revision table, and a whole file assembled from these classes alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/XRefTable.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Bytes;
using pdftest::TestDoc;

namespace {

// Runs f and returns the message of the PDFException it throws, or a marker text if it returns
// normally. The two out parameters are written only on a throw, so they keep their old values
// otherwise. Exceptions of other types are not caught here and fail the test.
std::wstring ErrorOf(const std::function<void()>& f, int* number = nullptr, std::string* method = nullptr) {
    try {
        f();
    } catch (const PDFException& e) {
        if (number) *number = e.GetErrorNumber();
        if (method) *method = e.GetSourceMethod().c_str();
        return e.GetErrorMessage().c_str();
    }
    return L"<no exception>";
}

}  // namespace

// Consecutive object numbers form one subsection, in the classic table and in the index array
// alike. Numbers 0, 5 and 6 give the runs "0 1" and "5 2", thus [0 1 5 2]. Each classic row is
// exactly 20 bytes: ten digits of offset, five of generation, the letter, and a space before the
// line end.
TEST(PdfFileStructure, CrossReferenceSections) {
    const struct {
        std::vector<std::pair<unsigned int, XRefData>> entries;
        const char* table;
        const char* index;
    } cases[] = {
        {{{0, XRefData(0, 65535, true)}, {5, XRefData(917, 0, false)}, {6, XRefData(1123, 0, false)}},
         "xref\n0 1\n0000000000 65535 f \n5 2\n0000000917 00000 n \n0000001123 00000 n \n",
         "[0 1 5 2]"},
        {{{7, XRefData(12, 3, false)}}, "xref\n7 1\n0000000012 00003 n \n", "[7 1]"},
        {{{1, XRefData(10, 0, false)}, {2, XRefData(20, 0, false)}, {4, XRefData(40, 0, false)}},
         "xref\n1 2\n0000000010 00000 n \n0000000020 00000 n \n4 1\n0000000040 00000 n \n",
         "[1 2 4 1]"},
        {{}, "xref\n0 0\n", "[0 0]"},
    };
    for (const auto& c : cases) {
        PDFXRefSection section(0, 0, nullptr);
        for (const auto& e : c.entries) section.Add(e.first, e.second);
        EXPECT_EQ(pdftest::EncodeAt(&section, 4000), c.table);
        // The array is made for the caller, who has to free it.
        std::unique_ptr<PDFArray> index(section.GetIndexArray());
        EXPECT_EQ(pdftest::EncodeAt(index.get()), c.index);
    }
    PDFXRefSection s(0, 0, nullptr);
    // Rows come out sorted by object number, so 3 precedes 258 although it is added later. Each
    // row is nine bytes: one for the type, four for the offset and four for the generation, high
    // byte first. The offset 258 is 0x0102, giving 01 00000102 00000000.
    s.Add(258, XRefData(258, 0, false));
    s.Add(3, XRefData(0, 65535, true));
    s.Add(3, XRefData(0, 65535, true));  // replaces silently
    EXPECT_EQ(pdftest::Hex(Bytes(s.EncodeXrefStm())),
              "00000000000000FFFF"
              "010000010200000000");
    // Together with 3 and 258 from above, the numbers 0, 1 and 2 close up to a run of four, 10 and
    // 11 make a run of two, and 258 stands alone.
    for (unsigned int n : {0u, 1u, 2u, 10u, 11u}) s.Add(n, XRefData(1, 0, false));
    std::unique_ptr<PDFArray> index(s.GetIndexArray());
    EXPECT_EQ(pdftest::EncodeAt(index.get()), "[0 4 10 2 258 1]");
    PDFXRefSection two(0, 0, nullptr);
    two.Add(1, XRefData(5, 0, false));
    EXPECT_EQ(two.ToString(2, false), L"\t\t<XRefSection\n\t\t1 5 0 n\n\t\t>");
    EXPECT_EQ(two.ToString(2, true), L"<XRefSection\n1 5 0 n\n>");
}

TEST(PdfFileStructure, TrailerStartxrefAndEndOfFile) {
    PDFTrailer empty(0, 0, nullptr);
    EXPECT_EQ(pdftest::EncodeAt(&empty), "trailer\n<<>>");
    PDFTrailer t(0, 0, nullptr);
    // The entries are added as Size, Root, Prev but encoded in key order, which keeps the output
    // independent of the order of calls.
    t.Add(QORStringW(L"Size"), PDFInteger::CreateDirect(9));
    t.Add(QORStringW(L"Root"), PDFReferenceObj::CreateDirect(1, 0));
    t.Add(QORStringW(L"Prev"), PDFInteger::CreateDirect(116));
    EXPECT_EQ(pdftest::EncodeAt(&t), "trailer\n<</Prev 116/Root 1 0 R/Size 9>>");
    // A replaced value is the caller's again, alive and detached.
    PDFInteger* first = static_cast<PDFInteger*>(t.GetValue()[QORStringW(L"Size")]);
    // The old pointer has to be fetched before this call; afterwards the trailer no longer leads
    // to it and nobody could free it.
    t.Add(QORStringW(L"Size"), PDFInteger::CreateDirect(10));
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_EQ(first->GetValue(), 9);
    delete first;
    // Removing a key that is not there is no error.
    t.Remove(QORStringW(L"Absent"));
    PDFObj* prev = t.GetValue()[QORStringW(L"Prev")];
    t.Remove(QORStringW(L"Prev"));
    EXPECT_EQ(t.GetValue().count(QORStringW(L"Prev")), 0u);
    // Remove detaches the value without freeing it, so the caller deletes it, as with a replaced
    // one.
    delete prev;
    {
        // The copy owns values of its own. It is destroyed at the end of this block, and the
        // encoding after it shows that the original's values survived.
        std::unique_ptr<PDFObj> copy(t.MakeCopy());
        EXPECT_NE(static_cast<PDFTrailer*>(copy.get())->GetValue()[QORStringW(L"Size")],
                  t.GetValue()[QORStringW(L"Size")]);
    }
    EXPECT_EQ(pdftest::EncodeAt(&t), "trailer\n<</Root 1 0 R/Size 10>>");
    EXPECT_EQ(t.ToString(0, false), L"<TRAILER>-<<\n/Root\t|1 0 R|\n/Size\t10\n>>");

    // The file identifier stays clear in an encrypted document.
    TestDoc doc;
    // This handler makes FE out of 01, so the two strings in the expected text tell which one went
    // through it.
    doc.SetEncrypted(new pdftest::FlipHandler);
    PDFTrailer enc(0, 0, nullptr);
    enc.SetDoc(&doc);
    PDFArray* id = new PDFArray(0, 0, nullptr);
    id->Add(PDFHexString::CreateDirect(Array("\x01")));
    enc.Add(QORStringW(L"ID"), id);
    enc.Add(QORStringW(L"Other"), PDFHexString::CreateDirect(Array("\x01")));
    EXPECT_EQ(pdftest::EncodeAt(&enc), "trailer\n<</ID [<01>]/Other <FE>>>");

    PDFStartxref sx(0, 0, nullptr);
    sx.SetValue(1234);
    // The startxref text ends with a line end while the end-of-file marker below does not, so
    // whoever assembles a file has to add the last one.
    EXPECT_EQ(pdftest::EncodeAt(&sx), "startxref\n1234\n");
    EXPECT_EQ(sx.ToString(1, false), L"\t<startxref 1234>");
    EXPECT_EQ(sx.ToString(1, true), L"<startxref 1234>");
    // Without SetValue the offset is written as 0.
    PDFStartxref zero(0, 0, nullptr);
    EXPECT_EQ(pdftest::EncodeAt(&zero), "startxref\n0\n");
    PDFEOFFooter eof(0, 0, nullptr);
    EXPECT_EQ(pdftest::EncodeAt(&eof), "%%EOF");
    EXPECT_EQ(eof.ToString(0, false), L"%%EOF");
}

// An offset on the line end before its cross-reference stream (a writer
// that counted it) reads the stream, as qpdf and poppler read it; one that
// misses by more, into the bytes around the object, is refused as they
// refuse it (only a rebuild reads such a file), and so is a classic
// section missed.
TEST(PdfFileStructure, OffsetsThatMissTheirSectionByAFewBytes) {
    const struct {
        long shift;  // from where the section begins
        bool stream;
        // Only a stream missed by a single byte, and before its start, opens.
        bool opens;
    } cases[] = {
        {-1, true, true},   {-2, true, false}, {-7, true, false},   {2, true, false},
        {-2, false, false}, {3, false, false}, {-100, true, false}, {-100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.shift) + (c.stream ? " stream" : " classic"));
        pdftest::RawPdf p;
        p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
        p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        // Filler, so that a long miss still lands inside the file.
        p.Obj(3, "(" + std::string(120, 'x') + ")");
        std::string bytes;
        size_t section = 0;
        if (c.stream) {
            // Taken before the stream is appended, because the cross-reference stream also needs a
            // row with its own offset.
            section = p.Size();
            std::string rows;
            // Builds one row for /W [1 4 2]: the type byte, four offset bytes with the high one
            // first, and two zero bytes. An offset of 300 is 0x12C and gives 00 00 01 2C.
            auto row = [&rows](unsigned int type, unsigned int offset) {
                rows += static_cast<char>(type);
                for (int k = 3; k >= 0; --k) rows += static_cast<char>((offset >> (8 * k)) & 0xFF);
                rows += std::string(2, '\0');
            };
            // Five rows in all, for objects 0 to 4, to agree with /Size 5.
            row(0, 0);
            for (unsigned int n = 1; n <= 3; ++n) row(1, static_cast<unsigned int>(p.OffsetOf(n)));
            row(1, static_cast<unsigned int>(section));
            p.Stream(4, "/Type /XRef /Size 5 /W [1 4 2] /Root 1 0 R", rows);
            // The sum is made in signed numbers, as the shift may be negative.
            bytes = p.FinishAt(static_cast<size_t>(static_cast<long>(section) + c.shift));
        } else {
            bytes = p.Finish("/Size 4 /Root 1 0 R");
            // The subsection header is part of the search text because "startxref" also ends in
            // "xref": a search for the bare word from the end would stop at the tail.
            section = bytes.rfind("xref\n0 4");
            const size_t at = bytes.rfind("startxref\n");
            // Everything from the old startxref on is cut off and written anew, so the shifted
            // offset is the only one the file names.
            bytes = bytes.substr(0, at) + "startxref\n" + std::to_string(static_cast<long>(section) + c.shift) +
                    "\n%%EOF\n";
        }
        PDFFile file;
        const std::wstring error = pdftest::InnermostError([&] {
            file.OpenBuffer(Array(bytes));
            // Opening may succeed and the first use fail, so both count as one attempt.
            file.m_doc->GetPageCount();
        });
        if (c.opens)
            EXPECT_EQ(error, L"<no exception>");
        else
            EXPECT_NE(error, L"<no exception>");
    }
}

// A save chains onto the section the library read, so that every reader
// takes the same revision after it as before: /Prev names where that section
// begins; a file whose sections read both counted from its first byte and
// from its header, or a tail that names another section too (readers take
// the last "startxref", in a comment or not), is refused before anything is
// written.
TEST(PdfFileStructure, SavesChainOntoTheSectionRead) {
    // Opens the bytes, makes one small change so that there is something to write, saves, and
    // returns only what was appended. Cutting at the old size relies on an incremental save
    // leaving the earlier bytes in place.
    auto save = [](const std::string& bytes) {
        PDFFile file;
        file.OpenBuffer(Array(bytes));
        file.m_doc->GetRoot(-1)->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Lang"), QORStringW(L"cs"), true);
        file.SaveChangesIncrementally();
        return Bytes(file.m_fileBytes).substr(bytes.size());
    };
    auto prevOf = [](const std::string& update) {
        std::smatch m;
        // With no /Prev at all the result is -1, which matches no real offset and so fails the
        // comparison.
        return std::regex_search(update, m, std::regex("/Prev (\\d+)")) ? std::stol(m[1]) : -1L;
    };
    // The offset on the line end before the section.
    pdftest::RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string bytes = p.Finish("/Root 1 0 R");
    const size_t section = bytes.rfind("xref\n0 3");
    bytes = bytes.substr(0, bytes.rfind("startxref\n")) + "startxref\n" + std::to_string(section - 1) + "\n%%EOF\n";
    // The update has to name the true start of the section, not the offset one byte earlier that
    // the input gave.
    EXPECT_EQ(prevOf(save(bytes)), static_cast<long>(section));

    // Bytes before the header, and a section at the offset from the file's
    // first byte as well as at the offset from the header, each reading as
    // another document: the first is read, and nothing is added, as readers
    // differ in the one they take.
    const std::string junk = "Received: by a mail gateway\r\n" + std::string(370, 'j') + "\r\n\r\n";
    // The junk is 403 bytes long: 29 for the first line, 370 of filler and two line ends of two
    // bytes each. A position in body counts from the header, and adding h makes it count from the
    // file's first byte.
    const size_t h = junk.size();
    std::string body = "%PDF-1.4\n";
    const size_t pages = body.size();
    body += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    // Two versions of object 1 follow, told apart by PageMode. The first section will point at the
    // one here, the second section at the other.
    const size_t first = body.size();
    body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /PageMode /UseNone >>\nendobj\n";
    const size_t second = body.size();
    body += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R /PageMode /UseOutlines >>\nendobj\n";
    char row[3][32];
    // The startxref value will be a + h. Counted from the file's first byte it lands on body
    // position a, the section written next; counted from the header it lands on body position a +
    // h, the second section.
    const size_t a = body.size();
    // Rows of the first section include h, as that section is reached by counting from the file's
    // first byte. The rows for the second one further down leave it out.
    std::snprintf(row[0], sizeof(row[0]), "%010zu 00000 n \n", first + h);
    std::snprintf(row[1], sizeof(row[1]), "%010zu 00000 n \n", pages + h);
    body += std::string("xref\n0 3\n0000000000 65535 f \n") + row[0] + row[1] + "trailer\n<< /Size 3 /Root 1 0 R >>\n";
    // The first section with its trailer takes 103 bytes and has to end before the second begins,
    // 403 bytes after a. That is why the junk is so long.
    ASSERT_LT(body.size(), a + h);
    // Fills the gap with a comment line up to exactly a + h. The 2 stands for the percent sign and
    // the line end, leaving 298 spaces here.
    body += "%" + std::string(a + h - body.size() - 2, ' ') + "\n";
    std::snprintf(row[0], sizeof(row[0]), "%010zu 00000 n \n", second);
    std::snprintf(row[2], sizeof(row[2]), "%010zu 00000 n \n", pages);
    body += std::string("xref\n0 3\n0000000000 65535 f \n") + row[0] + row[2] + "trailer\n<< /Size 3 /Root 1 0 R >>\n";
    body += "startxref\n" + std::to_string(a + h) + "\n%%EOF\n";
    // Both readings have to hit a section. If the arithmetic above were off, the refusal further
    // down could come from a plain broken offset instead.
    ASSERT_EQ(body.compare(a + h, 4, "xref"), 0);
    ASSERT_EQ((junk + body).compare(a + h, 4, "xref"), 0);
    {
        PDFFile file;
        file.OpenBuffer(Array(junk + body));
        PDFName* mode =
            PDFName::ResolveName(file.m_doc->GetRoot(-1)->GetDictEntry(QORStringW(L"PageMode")), file.m_doc);
        ASSERT_NE(mode, nullptr);
        // UseNone is in the version the first section points at, so counting from the file's first
        // byte wins on reading.
        EXPECT_STREQ(mode->GetValue().c_str(), L"UseNone");
    }
    EXPECT_EQ(ErrorOf([&] { save(junk + body); }),
              L"The cross-reference sections are found both counted from the first byte of the file and from its "
              L"header, and read as two different documents: readers disagree on its content, and no revision is "
              L"added to it");

    // A tail naming another section, after or before %%EOF.
    for (const char* name : {"pdf-shapes/tail-after.pdf", "pdf-shapes/tail-inside.pdf"}) {
        SCOPED_TRACE(name);
        PDFFile file;
        file.OpenFile(pdftest::Wide(pdftest::Fixture(name)));
        EXPECT_EQ(file.m_doc->GetPageCount(), 1);
        // Kept to show at the end that neither refused attempt touched the file's bytes.
        const std::string before = Bytes(file.m_fileBytes);
        PDFSignerSig signer(PDFSignerSig::cptPadesBes);
        signer.SetSignatureAppearance(PDFSigAppInvisible());
        int number = 0;
        EXPECT_EQ(ErrorOf([&] { file.m_doc->PrepareSignature(signer); }, &number),
                  L"The end of the file names two different cross-reference sections (startxref): readers disagree "
                  L"on its newest revision, and no revision is added to it");
        EXPECT_EQ(number, ERR_MALFORMED_DOCUMENT);
        // The refusal comes before the document is changed, so a failed signature leaves nothing
        // behind to be saved.
        EXPECT_FALSE(file.m_doc->IsSomethingDirty());
        // An edit by hand makes the document dirty, so the next save has something to write and
        // must itself refuse.
        file.m_doc->GetRoot(-1)->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Lang"), QORStringW(L"cs"), true);
        EXPECT_EQ(pdftest::ErrorNumberOf([&] { file.SaveChangesIncrementally(); }), ERR_MALFORMED_DOCUMENT);
        EXPECT_TRUE(Bytes(file.m_fileBytes) == before);
    }
}

// The trailer is placed in revision 0, which is not the one for updates, so every call in the
// table must throw. Each message names its method, which shows that the method makes the check
// itself.
TEST(PdfFileStructure, FileStructureOfAnOlderRevisionIsReadOnly) {
    TestDoc doc(1);
    PDFTrailer* trailer = new PDFTrailer(0, 0, nullptr);
    doc.Put(1, 0, trailer);
    doc.Finish();
    unsigned long offset = 0;
    const struct {
        std::function<void()> call;
        const wchar_t* message;
    } cases[] = {
        {[&] { trailer->Encode(offset); }, L"PDFTrailer::Encode() : Object is not editable"},
        {[&] {
             // The value stays in a unique_ptr because the refused Add does not take it over; a
             // plain pointer would leak here.
             std::unique_ptr<PDFNull> n(new PDFNull(0, 0, nullptr));
             trailer->Add(QORStringW(L"A"), n.get());
         },
         L"PDFTrailer::Add() : Object is not editable"},
        {[&] { trailer->Remove(QORStringW(L"A")); }, L"PDFTrailer::Remove() : Object is not editable"},
        {[&] { trailer->SetValue(PDFTrailerMap()); }, L"PDFTrailer::SetValue() : Object is not editable"},
        {[&] { trailer->ClearDirty(); }, L"PDFTrailer::ClearDirty() : Object is not editable"},
        {[&] { trailer->SetDoc(nullptr); }, L"PDFTrailer::SetDoc() : Object is not editable"},
        {[&] { trailer->ReplaceChildObj(nullptr, nullptr); },
         L"PDFTrailer::ReplaceChildObj() : Object is not editable"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const PDFTrailerException& e) {
            EXPECT_EQ(e.GetErrorMessage(), c.message);
        }
    }
}

TEST(PdfFileStructure, RevisionNumbersAndRecords) {
    XRefTable table;
    EXPECT_EQ(ErrorOf([&] { table.GetAbsoluteRevNum(-1); }), L"RevisionNumber out of bounds");
    // Each call inserts a revision in front of those already there, moving them up by one. The
    // root set at index 1 is therefore found at index 2 after the third call.
    table.AddOldRevision();
    table.AddOldRevision();
    table.SetRootObjNum(7, 1);
    table.AddOldRevision();
    EXPECT_EQ(table.GetRootObjNum(2), 7u);  // the revision inserted first moved up
    EXPECT_EQ(table.GetRootObjNum(0), 0u);
    EXPECT_EQ(table.GetRevisionsCount(true), 3u);
    // Negative numbers count back from the end: with three revisions -1 is 2 and -3 is 0, while -4
    // falls off the front just as 3 does off the back.
    EXPECT_EQ(table.GetAbsoluteRevNum(-1), 2);
    EXPECT_EQ(table.GetAbsoluteRevNum(-3), 0);
    int number = 0;
    std::string method;
    EXPECT_EQ(ErrorOf([&] { table.GetAbsoluteRevNum(-4); }), L"RevisionNumber out of bounds");
    EXPECT_EQ(ErrorOf([&] { table.GetAbsoluteRevNum(3); }), L"RevisionNumber out of bounds");
    EXPECT_EQ(ErrorOf([&] { table.GetRootObjNum(5); }, &number, &method), L"RevisionNumber out of bounds");
    EXPECT_EQ(number, ERR_GENERAL);
    EXPECT_EQ(method, "GetRootObjNum");

    XRefTableData first;
    first.offset = 10;
    XRefTableData second;
    second.offset = 20;
    table.AddXRefData(4, std::move(first), 0);
    // A second plain record for the same object and revision is dropped without an error.
    table.AddXRefData(4, std::move(second), 0);
    EXPECT_EQ(table.GetXRefRecord(4, 0, false)->offset, 10u);  // the first record stays
    XRefTableData freeRecord;
    freeRecord.isFree = true;
    table.AddXRefData(5, std::move(freeRecord), 0);
    XRefTableData repaired;
    repaired.offset = 55;
    repaired.isRepaired = true;
    // A repaired record may take the place of a free one, so the offset becomes 55.
    table.AddXRefData(5, std::move(repaired), 0);
    EXPECT_EQ(table.GetXRefRecord(5, 0, false)->offset, 55u);
    XRefTableData clash;
    clash.offset = 99;
    clash.isRepaired = true;
    // Object 4 already has a record in use at offset 10, and a repaired one at 99 contradicts it.
    // That is an error, not a silent choice.
    EXPECT_EQ(ErrorOf([&] { table.AddXRefData(4, std::move(clash), 0); }, &number),
              L"Cross-reference table is inconsistent");
    EXPECT_EQ(number, ERR_MALFORMED_DOCUMENT);
    table.InitializeRevisionNumbers();
    table.CreateUpdatesRevision();
    // The flag leaves out the updates revision: four with it, three without.
    EXPECT_EQ(table.GetRevisionsCount(false), 4u);
    EXPECT_EQ(table.GetRevisionsCount(true), 3u);
    EXPECT_EQ(table.GetUpdatesRevisionNum(), 3);
    // The search goes back from the given revision. From the newest it meets the 7 in revision 2;
    // from 1 it finds no root and gives 0.
    EXPECT_EQ(table.FindLastRootObjNum(-1), 7u);
    EXPECT_EQ(table.FindLastRootObjNum(1), 0u);
    EXPECT_EQ(table.FindLastInfoObjNum(-1), 0u);
    EXPECT_TRUE(table.FindLastTrailerContent(-1).empty());

    // Reading forward copies the record; the copy keeps its writer.
    EXPECT_EQ(table.GetXRefRecord(4, 2, false), nullptr);
    XRefTableData* forward = table.GetXRefRecord(4, 2, true);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(forward->revision, 0);
    EXPECT_TRUE(table.XRefRecordExists(4, 2));
    // In the updates revision the copy is marked with that revision's own number, 3, and not with
    // the original writer's.
    EXPECT_EQ(table.GetXRefRecord(4, -1, true)->revision, 3);
    // Reading forward left a copy in revision 2, yet the answer is still 0, the revision that
    // wrote the object.
    EXPECT_EQ(table.FindNotBeforeRevision(4, 2), 0);
    EXPECT_EQ(table.FindNotBeforeRevision(99, 0), 0);
    EXPECT_EQ(table.FindNotBeforeRevision(99, 2), -1);
    EXPECT_EQ(table.GetObjNumsCount(-1), 2);
    EXPECT_EQ(table.GetLastObjNum(-1), 5u);
}

// A new object's number is one the input names nowhere; where the numbers
// it names cannot all be read (an object stream that does not decode), no
// number is given, on the first request and on every one after it.
TEST(PdfFileStructure, NoNewNumberWhileTheNamedNumbersAreUnknown) {
    // Outside the grammar of files read from their table alone: the catalog
    // names an object no row lists.
    pdftest::RawPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /OCProperties 99 0 R >>");
    pdf.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // /N promises one object inside, but the data is not Flate, so its number cannot be learned.
    pdf.Stream(3, "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode", "not deflated");
    // A cross-reference stream of rows 0..5, 5 held by the object stream.
    const size_t xref = pdf.Size();
    std::string rows;
    // Unlike a plain offset row, the last two bytes matter here: they hold the generation, or the
    // index within an object stream.
    auto row = [&rows](unsigned char type, unsigned int field, unsigned int index) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field >> shift) & 0xFF);
        rows += static_cast<char>((index >> 8) & 0xFF);
        rows += static_cast<char>(index & 0xFF);
    };
    row(0, 0, 65535);
    for (unsigned int n = 1; n <= 3; ++n) row(1, static_cast<unsigned int>(pdf.OffsetOf(n)), 0);
    row(1, static_cast<unsigned int>(xref), 0);
    // Type 2 places object 5 in object stream 3 at index 0. This is the row that leads to the
    // broken stream.
    row(2, 3, 0);
    pdf.Stream(4, "/Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R", rows);
    const std::string bytes = pdf.FinishAt(xref);
    PDFFile file;
    // Opening must succeed, so that the error below belongs to the request for a number alone.
    ASSERT_EQ(pdftest::InnermostError([&] { file.OpenBuffer(Array(bytes)); }), L"<no exception>");
    // The second round guards against a first failure that leaves the scan marked as done and lets
    // the next request through.
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        PDFDictionary* made = new PDFDictionary(0, 0, nullptr);
        const std::wstring error = pdftest::InnermostError([&] { file.m_doc->CreateIndirectObj(made); });
        EXPECT_NE(error.find(L"Object stream 3 cannot be decoded"), std::wstring::npos) << error;
        // If the call did succeed, the document would still hold the object. It is taken out first
        // so that the delete below leaves no dangling pointer.
        if (error == L"<no exception>") {
            file.m_doc->RemoveIndirectObj(made);
        }
        delete made;
    }
}

TEST(PdfFileStructure, NewObjectsAndGapsInTheNumbers) {
    TestDoc doc(1);
    // The highest number in use is 41, so the first new object gets 42.
    doc.Put(41, 0, PDFInteger::CreateDirect(1));
    doc.Finish();
    PDFDictionary* made = new PDFDictionary(0, 0, nullptr);
    doc.CreateIndirectObj(made);
    EXPECT_EQ(made->GetObjectNumber(), 42u);
    EXPECT_EQ(made->GetGenerationNumber(), 0u);
    EXPECT_FALSE(made->GetIsDirect());
    EXPECT_TRUE(made->GetDirty());
    EXPECT_EQ(made->GetRevision(), 1);
    EXPECT_TRUE(made->isEditable());
    // Removal gives the object back to the caller and frees its number, so the next new object
    // gets 42 again.
    doc.RemoveIndirectObj(made);
    PDFDictionary* again = new PDFDictionary(0, 0, nullptr);
    doc.CreateIndirectObj(again);
    EXPECT_EQ(again->GetObjectNumber(), 42u);
    int number = 0;
    // After its removal the object counts as direct, so removing it twice is refused and the new
    // holder of 42 is not affected.
    EXPECT_EQ(ErrorOf([&] { doc.RemoveIndirectObj(made); }, &number), L"obj is direct");
    EXPECT_EQ(number, ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { doc.RemoveIndirectObj(nullptr); }), L"obj is null");
    // Object 41 was put in revision 0, and only objects of the updates revision can be removed.
    EXPECT_EQ(ErrorOf([&] { doc.RemoveIndirectObj(doc.GetObject(41, 0, true)); }), L"obj is not in update revision");
    delete made;

    // Gaps: {0, 1, 3} misses 2, which stays without a record: a number no
    // section lists is free without one, and a save writes no row for it.
    // Nor does a hostile number (four billion) or a large one a
    // signature's update gives make the table hold records for the numbers
    // below it.
    for (unsigned int high : {3u, 4000000000u, 5000000u}) {
        SCOPED_TRACE(high);
        XRefTable gaps;
        gaps.AddOldRevision();
        // Two of these numbers leave gaps far too large to fill record by record, and four billion
        // does not even fit a signed 32-bit int.
        for (unsigned int n : {0u, 1u, high}) gaps.AddXRefData(n, XRefTableData(), 0);
        gaps.CreateUpdatesRevision();
        // A gap is reported by the return value and must not throw; the outer check looks for an
        // exception, the inner one for the answer.
        EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(gaps.VerifyMissingObjNums()); }), L"<no exception>");
        EXPECT_EQ(gaps.GetXRefRecord(2, -1, true), nullptr);
        EXPECT_TRUE(gaps.GetRecords(-1).empty());
    }
    // The counterpart without a gap, so that a function always answering false would not pass.
    XRefTable whole;
    whole.AddOldRevision();
    for (unsigned int n : {0u, 1u, 2u}) whole.AddXRefData(n, XRefTableData(), 0);
    EXPECT_TRUE(whole.VerifyMissingObjNums());
}

TEST(PdfFileStructure, RevisionWindowsAndChanges) {
    // Five old revisions, 0 to 4. Object 9 gets a new value in revision 3; object 8 is written
    // again there with the same value and freed in revision 4.
    TestDoc doc(5);
    doc.Put(9, 1, PDFInteger::CreateDirect(1));
    doc.Put(9, 3, PDFInteger::CreateDirect(2));
    doc.Put(8, 1, PDFInteger::CreateDirect(5));
    doc.Put(8, 3, PDFInteger::CreateDirect(5));
    XRefTableData freed;
    freed.isFree = true;
    doc.GetXRefTable()->AddXRefData(8, std::move(freed), 4);
    doc.Finish();
    XRefTable* table = doc.GetXRefTable();
    // Object 9 is written in revisions 1 and 3, so the version from 1 holds up to 2. Nothing
    // follows the one from 3, and -1 says that it has no end.
    EXPECT_EQ(table->FindNotAfterRevision(9, 1), 2);
    EXPECT_EQ(table->FindNotAfterRevision(9, 3), -1);
    // Changes are judged by value, not by the presence of a record: object 8 is rewritten in
    // revision 3 with the same 5 and does not count.
    const std::set<int> changed = table->GetChangedObjs(3);
    EXPECT_EQ(changed, std::set<int>({9}));
    EXPECT_TRUE(table->GetChangedObjs(0).empty());
    EXPECT_FALSE(table->IsRevisionDeletingObjs(0));
    EXPECT_FALSE(table->IsRevisionDeletingObjs(3));
    EXPECT_TRUE(table->IsRevisionDeletingObjs(4));
    // A freed object reads as the document's shared null object, not as a null pointer.
    EXPECT_EQ(doc.GetObject(8, 4, true), doc.GetNullObj());
}

// A two-page file written only by these classes, checked by qpdf and pdfinfo.
TEST(PdfFileStructure, AssembledTwoPageFileIsValid) {
    TestDoc doc;
    PDFDictionary* catalog = new PDFDictionary(0, 0, nullptr);
    PDFDictionary* pages = new PDFDictionary(0, 0, nullptr);
    // The order of creation fixes the numbers: catalog 1, page tree 2, then pages 3 and 4. Numbers
    // must exist before references to these objects are made, and the last check relies on them.
    doc.CreateIndirectObj(catalog);
    doc.CreateIndirectObj(pages);
    catalog->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Catalog"), true);
    catalog->SetDictEntry(QORStringW(L"Pages"), PDFReferenceObj::CreateDirect(pages), true);
    // Filled while the pages are made and put into the page tree only after the loop.
    PDFArray* kids = new PDFArray(0, 0, nullptr);
    std::vector<PDFDictionary*> objects = {catalog, pages};
    for (int i = 0; i < 2; ++i) {
        PDFDictionary* page = new PDFDictionary(0, 0, nullptr);
        doc.CreateIndirectObj(page);
        page->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Page"), true);
        page->SetDictEntry(QORStringW(L"Parent"), PDFReferenceObj::CreateDirect(pages), true);
        PDFArray* box = new PDFArray(0, 0, nullptr);
        // The half point shows that fractions survive the writing; pdfinfo has to report 595.5
        // below.
        box->RectSet(0, 0, 595.5, 842);
        page->SetDictEntry(QORStringW(L"MediaBox"), box, true);
        page->SetDictEntryString<PDFLiteralString>(QORStringW(L"PieceInfoText"), QORStringW(L"page (\u00e9)"),
                                                   PDFString::TextString, true);
        kids->Add(PDFReferenceObj::CreateDirect(page));
        objects.push_back(page);
    }
    pages->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Pages"), true);
    pages->SetDictEntry(QORStringW(L"Kids"), kids, true);
    pages->SetDictEntry<PDFInteger, int>(QORStringW(L"Count"), 2, true);

    // The four high bytes in the comment line mark the file as binary for tools that guess. Both
    // lines together take 15 bytes, so the first object begins at 15.
    std::string file = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // The encoders take this by reference and move it on by what they produce. It has to match the
    // file's size before each of them runs, or the recorded offsets are wrong.
    unsigned long offset = file.size();
    PDFXRefSection section(0, 0, nullptr);
    section.Add(0, XRefData(0, 65535, true));
    for (PDFDictionary* obj : objects) {
        const unsigned long start = offset;
        file += Bytes(obj->EncodeIndirect(offset, false));
        EXPECT_EQ(obj->GetByteOffset(), start);
        EXPECT_EQ(offset, file.size());
        file += "\n";
        // The separating line end is added by hand, so no encoder counts it.
        offset += 1;
        // The byte offset is set by the encoding, so the row can only be added after it.
        section.Add(obj->GetObjectNumber(), XRefData(static_cast<unsigned int>(obj->GetByteOffset()), 0, false));
    }
    // Kept before the section is encoded, because that call moves the offset past the section
    // while startxref has to name its beginning.
    const unsigned long xrefOffset = offset;
    file += Bytes(section.Encode(offset));
    PDFTrailer trailer(0, 0, nullptr);
    // One more than the highest object number, which is 4.
    trailer.Add(QORStringW(L"Size"), PDFInteger::CreateDirect(5));
    trailer.Add(QORStringW(L"Root"), PDFReferenceObj::CreateDirect(catalog));
    file += Bytes(trailer.Encode(offset)) + "\n";
    offset += 1;
    PDFStartxref startxref(0, 0, nullptr);
    startxref.SetValue(static_cast<int>(xrefOffset));
    file += Bytes(startxref.Encode(offset));
    PDFEOFFooter eof(0, 0, nullptr);
    file += Bytes(eof.Encode(offset)) + "\n";
    // The line end after the marker was not added to the offset, hence the 1.
    EXPECT_EQ(offset + 1, file.size());

    const std::string path = pdftest::ScratchDir("assembled") + "/two-pages.pdf";
    pdftest::WriteFile(path, file);
    std::string out;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &out), 0) << out;
    EXPECT_NE(out.find("No syntax or stream encoding errors found"), std::string::npos) << out;
    // The file must draw no warning either, not just be readable.
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    ASSERT_EQ(pdftest::Run("pdfinfo -f 1 -l 2 '" + path + "'", &out), 0) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Pages: +2\n"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Page +1 size: +595\\.5 x 842 pts"))) << out;
    EXPECT_TRUE(std::regex_search(out, std::regex("Page +2 size: +595\\.5 x 842 pts"))) << out;
    // Object 3 is the first page, and its parent has to be the page tree, object 2.
    EXPECT_EQ(pdftest::Run("qpdf --show-object=3 '" + path + "'", &out), 0);
    EXPECT_NE(out.find("/Parent 2 0 R"), std::string::npos) << out;
}
