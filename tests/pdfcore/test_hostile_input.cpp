// Hostile files end in a clear error: no crash, no hang, nothing half done.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFStreamContent.h"

using namespace QORPDFCoreLib;
using pdftest::RawPdf;

namespace {

// Reads everything a signer would: every object, stream data and pages.
void ReadAll(PDFDoc* doc) {
    for (unsigned int n : doc->GetXRefTable()->GetObjNums(-1)) {
        // Loads by number from the cross-reference table, so objects that no page refers to are
        // read as well. Several cases below hide their trouble in such an object.
        PDFObj* obj = doc->GetObject(n, -1, true);
        // The decoded bytes are dropped; the call is there for the error that a filter raises
        // while it expands the data.
        if (PDFStreamContent* s = dynamic_cast<PDFStreamContent*>(obj)) s->GetDecodedData(doc);
    }
    const int pages = doc->GetPageCount();
    // Pages count from 1. The cap bounds the loop when a file claims a huge number of them.
    for (int n = 1; n <= pages && n < 1000; ++n)
        if (doc->GetPage(n, -1) == nullptr) throw PDFCoreException(ERR_GENERAL, L"page not found");
}

// The exception leaves through here to the caller's InnermostError, and the local file is cleaned
// up on the way. The document is used only while its PDFFile lives.
void OpenAndRead(const std::string& bytes) {
    PDFFile file;
    file.OpenBuffer(pdftest::Array(bytes));
    ReadAll(file.m_doc);
}

// Takes the route through the file system, which OpenBuffer skips; the size limit on files is met
// there.
void OpenFileAndRead(const std::string& path) {
    PDFFile file;
    file.OpenFile(pdftest::Wide(path));
    ReadAll(file.m_doc);
}

// Writes object 1 and returns the matching trailer entry. Object 2, the page tree, is left to the
// caller. Callers that write a cross-reference stream ignore the result, since /Root then stands
// in the stream's own dictionary.
std::string Catalog(RawPdf& pdf) {
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    return "/Root 1 0 R";
}

// A cross-reference stream without filter: rows of /W [1 4 2].
std::string XRefRow(unsigned int type, unsigned int field2, unsigned int field3) {
    // One type byte, four bytes of field 2 and two of field 3, high byte first: XRefRow(1, 0x0102,
    // 0) gives 01 00 00 01 02 00 00. Type 1 rows carry a file offset, type 2 rows the number of
    // the object stream that holds the object and its index there.
    std::string row(7, '\0');
    row[0] = static_cast<char>(type);
    for (int i = 0; i < 4; ++i) row[1 + i] = static_cast<char>(field2 >> (24 - 8 * i));
    row[5] = static_cast<char>(field3 >> 8);
    row[6] = static_cast<char>(field3);
    return row;
}

// A catalog and a deflated cross-reference stream of `rows` rows of zero
// bytes, `widths` their /W: a few kilobytes that list millions of objects.
std::string ListingZeroRows(const std::string& widths, size_t rowBytes, size_t rows) {
    RawPdf p;
    Catalog(p);
    // Taken before the stream is added, so it is the offset at which object 2 begins, and FinishAt
    // can name it as the start of the cross-reference data.
    const size_t x = p.Size();
    // rowBytes must be the sum of the widths. A first width of 0 leaves the type out, which then
    // counts as 1, so zero bytes under [0 1 0] list objects in use at offset 0. Under [1 1 1] the
    // same zeros spell type 0, free rows.
    p.Stream(2, "/Type /XRef /Filter /FlateDecode /W " + widths + " /Size " + std::to_string(rows) + " /Root 1 0 R",
             RawPdf::DeflatedZeros(rowBytes * rows));
    return p.FinishAt(x);
}

}  // namespace

TEST(PdfHostileInput, EachEndsInItsError) {
    const struct {
        const char* name;
        // A function rather than a finished string, so that the large inputs exist one at a time,
        // each while its own case runs.
        std::function<std::string()> build;
        const wchar_t* error;
    } cases[] = {
        {"negative /Length",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             p.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>");
             // The stream is spelled out through Obj so that its /Length can disagree with the
             // three bytes of data.
             p.Obj(4, "<< /Length -5 >>\nstream\nabc\nendstream");
             return p.Finish(root);
         },
         L"Failed to parse stream. Length is out of range"},
        {"oversized /Length",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
             // 2000000000 still fits a signed 32-bit integer, so the number itself parses and the
             // refusal has to come from the range check.
             p.Obj(3, "<< /Length 2000000000 >>\nstream\nabc\nendstream");
             return p.Finish(root);
         },
         L"Failed to parse stream. Length is out of range"},
        {"/Prev loop",
         [] {
             RawPdf p;
             Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
             const size_t a = p.Size();
             p.Raw("xref\n0 3\n0000000000 65535 f \n" + std::string("0000000009 00000 n \n0000000058 00000 n \n"));
             // The trailer must name the second section before that section exists, so its place
             // is fixed 60 bytes ahead. The trailer takes 41 bytes plus the digits of b, and the
             // padding fills the rest; a longer trailer would need a larger distance.
             const size_t b = p.Size() + 60;  // the second section, written below
             p.Raw("trailer\n<< /Size 3 /Root 1 0 R /Prev " + std::to_string(b) + " >>\n");
             std::string pad(b - p.Size(), ' ');
             p.Raw(pad + "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 3 /Prev " + std::to_string(a) + " >>\n");
             // Reading starts at b, follows /Prev to a, and is led from there to b again.
             return p.FinishAt(b);
         },
         L"Cross-reference sections refer back to one already read"},
        {"page tree whose kids lead back",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 5 >>");
             // Object 3 names its own parent as its kid. The /Count of 5 promises pages that do
             // not exist, so a search for one keeps descending.
             p.Obj(3, "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 5 >>");
             return p.Finish(root);
         },
         L"Page tree is too deep or has a loop"},
        {"page whose parent chain leads back",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             p.Obj(3, "<< /Type /Page /Parent 4 0 R >>");
             // The kids are in order here, 2 to 3; the loop is in /Parent, 3 to 4 and back to 3.
             // It shows up while object 3 is being loaded, hence another error than for looping
             // kids.
             p.Obj(4, "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R] /Count 1 >>");
             return p.Finish(root);
         },
         L"Object refers to itself while it is loaded"},
        {"long chain of parents",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
             p.Obj(3, "<< /Type /Page /Parent 4 0 R >>");
             // Objects 4 to 400 form a line of 397 ancestors that does end, so no loop check can
             // stop it. Loading a page loads its parent in turn, and the nesting limit is what
             // ends the descent.
             for (unsigned int n = 4; n < 400; ++n)
                 p.Obj(n, "<< /Type /Pages /Parent " + std::to_string(n + 1) + " 0 R /Kids [] /Count 0 >>");
             p.Obj(400, "<< /Type /Pages /Kids [] /Count 0 >>");
             return p.Finish(root);
         },
         L"Arrays and dictionaries nest too deeply"},
        {"nested arrays",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
             // The brackets balance, so the depth alone is at fault, not the syntax.
             p.Obj(3, std::string(100000, '[') + std::string(100000, ']'));
             return p.Finish(root);
         },
         L"Arrays and dictionaries nest too deeply"},
        {"deeply nested objects that load each other",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
             // Object n keeps a /Parent reference to object n + 1 at the bottom of 200 arrays.
             // Following them all would stack up 297 * 200 = 59400 array levels, while a count
             // begun afresh in each object would see only about 200. The limit therefore has to
             // hold across objects.
             for (unsigned int n = 3; n < 300; ++n)
                 p.Obj(n, std::string(200, '[') + "<< /Type /Page /Parent " + std::to_string(n + 1) + " 0 R >>" +
                              std::string(200, ']'));
             p.Obj(300, "<< /Type /Pages /Kids [] /Count 0 >>");
             return p.Finish(root);
         },
         L"Arrays and dictionaries nest too deeply"},
        {"deflate bomb",
         [] {
             RawPdf p;
             const std::string root = Catalog(p);
             p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
             // Inflates to 268435457 bytes, one more than 256 MiB, from a far smaller stream.
             p.Stream(3, "/Filter /FlateDecode", RawPdf::DeflatedZeros((size_t(256) << 20) + 1));
             return p.Finish(root);
         },
         L"FlateDecodeFilter: inflate failed."},
        {"cross-reference stream of 16 KiB listing 2^24 + 1 objects",
         [] { return ListingZeroRows("[0 1 0]", 1, (size_t(1) << 24) + 1); },
         L"Cross-reference data lists too many objects"},
        // A few kilobytes whose rows no object of the file stands behind:
        // free ones, and in-use ones at offset 0.
        {"cross-reference stream of 2 KiB listing 2^20 free rows",
         [] { return ListingZeroRows("[1 1 1]", 3, size_t(1) << 20); },
         L"Cross-reference data lists far more objects than a file of this size holds"},
        {"cross-reference stream of 2 KiB listing 2^20 rows at offset 0",
         [] { return ListingZeroRows("[0 1 0]", 1, size_t(1) << 20); },
         L"Cross-reference data lists far more objects than a file of this size holds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the checked call, so that an exception from the builder is not taken for
        // the parser's answer.
        const std::string bytes = c.build();
        EXPECT_EQ(pdftest::InnermostError([&] { OpenAndRead(bytes); }), c.error);
    }
}

// The hostile fixture kinds, each with the error it ends in.
TEST(PdfHostileInput, FixtureKindsEachEndInTheirError) {
    const struct {
        const char* file;
        const wchar_t* error;
    } cases[] = {
        {"deflate-bomb.pdf", L"FlateDecodeFilter: inflate failed."},
        {"empty.pdf", L"PDFCore error"},
        {"length-huge.pdf", L"Failed to parse stream. Length is out of range"},
        {"length-negative.pdf", L"Failed to parse stream. Length is out of range"},
        {"length-overflow.pdf", L"obj has bad data type"},
        {"nesting-arrays.pdf", L"Arrays and dictionaries nest too deeply"},
        {"nesting-dicts.pdf", L"Arrays and dictionaries nest too deeply"},
        {"not-a-pdf.pdf", L"PDF document is too short"},
        {"objstm-self.pdf", L"Object refers to itself while it is loaded"},
        {"offset-huge.pdf", L"PDFCore error"},
        {"over-2gib.pdf", L"PDF document is too large"},
        {"pagetree-cycle.pdf", L"Page tree is too deep or has a loop"},
        {"prev-loop.pdf", L"Cross-reference sections refer back to one already read"},
        {"prev-self.pdf", L"Cross-reference sections refer back to one already read"},
        {"reference-chain.pdf",
         L"Reference resolve max iterations count exceeded. PDF has probably circular references"},
        {"reference-cycle.pdf",
         L"Reference resolve max iterations count exceeded. PDF has probably circular references"},
        {"truncated.pdf",
         L"PDF document contains invalid data after %%EOF token (or doesn't contain %%EOF token at all)"},
        {"xrefstm-index-huge.pdf", L"Cross-reference data lists too many objects"},
        {"xrefstm-index-wrap.pdf", L"XRefStm: Index array contains non integer value"},
        {"xrefstm-size-huge.pdf", L"Cross-reference data lists too many objects"},
        {"xrefstm-w-huge.pdf", L"XRefStm: Bad decoded data size"},
        {"xrefstm-w-negative.pdf", L"XRefStm: W array contains negative value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = pdftest::Fixture(std::string("pdf-kinds/hostile/") + c.file);
        // The whole text is compared: a file refused for another reason than the one it was made
        // for fails the test.
        EXPECT_EQ(pdftest::InnermostError([&] { OpenFileAndRead(path); }), c.error);
    }
}

// Object streams that point into themselves or into each other.
TEST(PdfHostileInput, ObjectStreamLoops) {
    const struct {
        const char* name;
        // The numbers of the object streams that objects 5 and 6 are said to lie in.
        unsigned int stream5, stream6;
    } cases[] = {{"into itself", 5, 6}, {"into each other", 6, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPdf p;
        Catalog(p);
        p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        const size_t x = p.Size();
        // The rows describe objects 0 to 7 in order, with 3 and 4 free. To load object 5 the
        // reader must first load the stream holding it, which is object 5 itself or object 6,
        // which lies in 5. Row 7 is the cross-reference stream, whose offset x had to be taken
        // before it was written.
        std::string rows = XRefRow(0, 0, 65535) + XRefRow(1, static_cast<unsigned int>(p.OffsetOf(1)), 0) +
                           XRefRow(1, static_cast<unsigned int>(p.OffsetOf(2)), 0) + XRefRow(0, 0, 0) +
                           XRefRow(0, 0, 0) + XRefRow(2, c.stream5, 0) + XRefRow(2, c.stream6, 0) +
                           XRefRow(1, static_cast<unsigned int>(x), 0);
        p.Stream(7, "/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows);
        const std::string bytes = p.FinishAt(x);
        EXPECT_EQ(pdftest::InnermostError([&] { OpenAndRead(bytes); }), L"Object refers to itself while it is loaded");
    }
}

// Each object lies in the object stream numbered one above it, 300 deep.
TEST(PdfHostileInput, ChainOfObjectStreams) {
    RawPdf p;
    Catalog(p);
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    const size_t x = p.Size();
    std::string rows = XRefRow(0, 0, 65535) + XRefRow(1, static_cast<unsigned int>(p.OffsetOf(1)), 0) +
                       XRefRow(1, static_cast<unsigned int>(p.OffsetOf(2)), 0);
    // The chain runs from object 3 to 303, whose container, 304, is the cross-reference stream and
    // has a real offset. No object comes up twice, so the depth limit has to stop it and not the
    // check for self-reference.
    for (unsigned int n = 3; n < 304; ++n) rows += XRefRow(2, n + 1, 0);
    rows += XRefRow(1, static_cast<unsigned int>(x), 0);
    p.Stream(304, "/Type /XRef /Size 305 /W [1 4 2] /Root 1 0 R", rows);
    const std::string bytes = p.FinishAt(x);
    EXPECT_EQ(pdftest::InnermostError([&] { OpenAndRead(bytes); }),
              L"Objects refer to each other too deeply while loading");
}

// Cross-reference streams whose /W and /Index do not add up are refused
// before anything is expanded.
TEST(PdfHostileInput, CrossReferenceStreamSizes) {
    const std::string row = XRefRow(0, 0, 65535);  // one 7-byte row
    const struct {
        const char* entries;
        const wchar_t* error;
        // Sized so that the intended check speaks. /W [1 9 1] needs 11 bytes, the 7-byte row and 4
        // more. Under /W [1 5 1] the seven bytes split into 01, 01 00 00 00 00 and 00, and the
        // middle field is 2^32, one more than 32 bits hold. That literal is given its length
        // because it contains zero bytes.
        std::string rows;
    } cases[] = {
        {"/W [1 2147483647 1]", L"XRefStm: Bad decoded data size", row},
        // Fields may be eight bytes wide, their values no more than 32 bits.
        {"/W [1 9 1]", L"XRefStm: Field size more than 8 bytes not supported", row + std::string(4, '\0')},
        {"/W [1 5 1]", L"XRefStm: Field value does not fit in 32 bits", std::string("\x01\x01\0\0\0\0\0", 7)},
        {"/W [-1 4 2]", L"XRefStm: W array contains negative value", row},
        // The rows /Index lists meet the limits before the data is inflated.
        {"/W [1 4 2] /Index [2147483647 2147483647]", L"Cross-reference data lists too many objects", row},
        {"/W [1 4 2] /Index [-1 2]", L"XRefStm: Index array contains negative value", row},
        {"/W [1 4 2] /Index [0 1 1]", L"XRefStm: Bad index array size", row},
        {"/W [1 4 2] /Index [0 1 2147483647 1]", L"XRefStm: Bad decoded data size", row},
        {"/W [1 4]", L"XRefStm: W has less than 3 elements", row},
        {"", L"XRefStm: W not found", row},
        {"/W (1 4 2)", L"XRefStm: W has bad type", row},
        {"/W [1 /Four 2]", L"XRefStm: W array contains non integer value", row},
        {"/W [1 4 2] /Index 1", L"XRefStm: Index has bad type", row},
        {"/W [3 0 4]", L"XRefStm: W2 can't be 0", row},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        RawPdf p;
        Catalog(p);
        const size_t x = p.Size();
        p.Stream(2, std::string("/Type /XRef /Size 1 /Root 1 0 R ") + c.entries, c.rows);
        EXPECT_EQ(pdftest::InnermostError([&] { OpenAndRead(p.FinishAt(x)); }), c.error);
    }
}

// Inputs of 2 GiB or more are refused before they are read.
TEST(PdfHostileInput, TwoGigabyteFile) {
    const std::string path = pdftest::ScratchDir("huge") + "/huge.pdf";
    // Exactly 2147483648 bytes, one more than a signed 32-bit integer can hold. truncate only sets
    // the length, so on a file system with sparse files hardly any disk space is used.
    ASSERT_EQ(pdftest::Run("truncate -s 2G '" + path + "'"), 0);
    PDFFile file;
    const std::wstring failure = pdftest::InnermostError([&] { file.OpenFile(pdftest::Wide(path)); });
    EXPECT_EQ(failure, L"PDF document is too large");
    // The refused open must not leave the object marked as open.
    EXPECT_FALSE(file.m_opened);
    pdftest::Run("rm -f '" + path + "'");
}

// Empty object-stream data gives the null object.
TEST(PdfHostileInput, EmptyObjectStream) {
    RawPdf p;
    Catalog(p);
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // The dictionary promises one object whose data starts at byte 4, but the stream is empty.
    // Object 4 is listed below as lying in it at index 0.
    p.Stream(3, "/Type /ObjStm /N 1 /First 4", "");
    const size_t x = p.Size();
    const std::string rows = XRefRow(0, 0, 65535) + XRefRow(1, static_cast<unsigned int>(p.OffsetOf(1)), 0) +
                             XRefRow(1, static_cast<unsigned int>(p.OffsetOf(2)), 0) +
                             XRefRow(1, static_cast<unsigned int>(p.OffsetOf(3)), 0) + XRefRow(2, 3, 0) +
                             XRefRow(1, static_cast<unsigned int>(x), 0);
    p.Stream(5, "/Type /XRef /Size 6 /W [1 4 2] /Root 1 0 R", rows);
    PDFFile file;
    file.OpenBuffer(pdftest::Array(p.FinishAt(x)));
    // Compares addresses: the result has to be the document's own null object.
    EXPECT_EQ(file.m_doc->GetObject(4, -1, true), file.m_doc->GetNullObj());
}

// The search for catalogs that a rebuild may take reads every object
// stream of the input: a /First and an offset that pass 2^31 together name
// no place in its data, and are added without overflow.
TEST(PdfHostileInput, ObjectStreamOffsetsPastTwoGigabytes) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // 2147483647 + 2147483647 is 4294967294, which would wrap to -2 in a signed 32-bit integer and
    // pass a check made only against the end of the data.
    p.Stream(3, "/Type /ObjStm /N 1 /First 2147483647", "4 2147483647 << /Type /Catalog >>");
    PDFFile file;
    file.OpenBuffer(pdftest::Array(p.Finish("/Root 1 0 R")));
    QORStringW why;
    // The catalog text inside the stream must not count as a second candidate beside object 1. If
    // it does, the reason is printed.
    EXPECT_FALSE(file.m_doc->IsAmbiguous(&why)) << std::wstring(why.c_str());
}
