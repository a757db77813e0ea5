// Opening documents: every fixture kind, checked object by object against
// qpdf and page by page against pdfinfo.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>

#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"

using namespace QORPDFCoreLib;

namespace {

using pdftest::Fixture;
using pdftest::Wide;

// The class qpdf sees for every object number it lists.
std::map<unsigned int, std::string> QpdfTypes(const std::string& path) {
    // The table listing decides which numbers are compared and the JSON supplies their types. A
    // number that has no JSON entry keeps an empty type, which OurType never returns, so the
    // comparison in the caller fails for it.
    std::string xref, json;
    // qpdf exits with 3 when it had to reconstruct a broken table.
    const int shown = pdftest::Run("qpdf --show-xref '" + path + "'", &xref);
    EXPECT_TRUE(shown == 0 || shown == 3) << xref;
    // Warnings are dropped so that they cannot mix with the JSON that is searched below.
    const int dumped = pdftest::Run("qpdf --json=2 --json-key=qpdf '" + path + "' 2>/dev/null", &json);
    EXPECT_TRUE(dumped == 0 || dumped == 3);
    std::map<unsigned int, std::string> listed;
    // Matches the start of a listing line such as "12/0: " and keeps 12; the generation is not
    // used.
    const std::regex line("(\\d+)/(\\d+): ");
    for (std::sregex_iterator it(xref.begin(), xref.end(), line), end; it != end; ++it)
        listed[static_cast<unsigned int>(std::stoul((*it)[1]))] = "";
    // Takes the object number, whether it is a plain value or a stream, and the rest of that line.
    // The first characters of the value are enough to tell the type, so nested content on later
    // lines is not needed.
    const std::regex entry("\"obj:(\\d+) \\d+ R\": \\{\\s*\"(value|stream)\": ([^\\n]*)");
    for (std::sregex_iterator it(json.begin(), json.end(), entry), end; it != end; ++it) {
        const unsigned int n = static_cast<unsigned int>(std::stoul((*it)[1]));
        // Objects that appear in the JSON but not in the table listing are left out of the
        // comparison.
        if (listed.count(n) == 0) continue;
        const std::string value = (*it)[3];
        std::string type;
        // The order matters: names and strings both start with a quote, so the slash of a name is
        // tested first. qpdf marks strings with a prefix such as u: or b:, so a string whose text
        // starts with a slash is not taken for a name. What remains is a number, real if it has a
        // decimal point.
        if ((*it)[2] == "stream")
            type = "stream";
        else if (value[0] == '{')
            type = "dictionary";
        else if (value[0] == '[')
            type = "array";
        else if (value.compare(0, 2, "\"/") == 0)
            type = "name";
        else if (value[0] == '"')
            type = "string";
        else if (value.compare(0, 4, "null") == 0)
            type = "null";
        else if (value[0] == 't' || value[0] == 'f')
            type = "boolean";
        else
            type = value.find('.') != std::string::npos ? "real" : "integer";
        listed[n] = type;
    }
    return listed;
}

// The first cast that succeeds decides, and dynamic_cast also accepts derived classes, so a more
// specific class has to be tested before its base. A null pointer fails every cast and gives
// "other", which matches no type from qpdf.
std::string OurType(PDFObj* obj) {
    if (dynamic_cast<PDFStreamContent*>(obj)) return "stream";
    if (dynamic_cast<PDFDictionary*>(obj)) return "dictionary";
    if (dynamic_cast<PDFArray*>(obj)) return "array";
    if (dynamic_cast<PDFName*>(obj)) return "name";
    if (dynamic_cast<PDFString*>(obj)) return "string";
    if (dynamic_cast<PDFNull*>(obj)) return "null";
    if (dynamic_cast<PDFBoolean*>(obj)) return "boolean";
    if (dynamic_cast<PDFReal*>(obj)) return "real";
    if (dynamic_cast<PDFInteger*>(obj)) return "integer";
    return "other";
}

// One sample document with the results expected of it; the tests for objects and for pages both
// run over this table.
struct FixtureCase {
    const char* path;
    unsigned long revisions;  // cross-reference sections (a hybrid pair counts once)
    // Turns on m_repairXRef for the object comparison; the pdfinfo comparison skips these files.
    bool repair;
    // The expected result of GetUseXRefStream. Hybrid files have false here, since their main
    // section is a classic table.
    bool streamForm;
    bool rebuilt;  // its cross-reference data cannot be used: rebuilt from the objects
};

const FixtureCase kFixtures[] = {
    {"pdfs/one-page.pdf", 1, false, false, false},
    {"pdf-kinds/classic.pdf", 1, false, false, false},
    {"pdf-kinds/xref-stream.pdf", 1, false, true, false},
    {"pdf-kinds/incremental-3.pdf", 3, false, false, false},
    {"pdf-kinds/incremental-stream.pdf", 2, false, true, false},
    {"pdf-kinds/hybrid.pdf", 1, false, false, false},
    {"pdf-kinds/inherited-boxes.pdf", 1, false, false, false},
    {"pdf-kinds/signed-twice.pdf", 3, false, false, false},
    {"pdf-kinds/broken-offsets.pdf", 1, true, false, true},
    {"pdf-kinds/missing-xref.pdf", 1, true, false, true},
    {"pdf-revisions/updates.pdf", 4, false, false, false},
    {"pdf-revisions/hybrid-override.pdf", 1, false, false, false},
    {"pdf-revisions/swapped-offsets.pdf", 1, true, false, false},
    {"pdf-revisions/missing-numbers.pdf", 1, true, false, false},
};

}  // namespace

// Every fixture opens, with one revision per cross-reference section, and
// every object qpdf lists has the class qpdf sees.
TEST(PdfDocuments, FixturesOpenWithTheObjectsQpdfSees) {
    for (const FixtureCase& c : kFixtures) {
        SCOPED_TRACE(c.path);
        const std::string path = Fixture(c.path);
        PDFFile file;
        // Has to be set before OpenFile, because the cross-reference data is already read while
        // opening: broken-offsets.pdf cannot be opened at all without it.
        file.m_repairXRef = c.repair;
        file.OpenFile(Wide(path));
        PDFDoc* doc = file.m_doc;
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->GetTotalRevisionCount(), c.revisions);
        EXPECT_EQ(doc->GetUseXRefStream(), c.streamForm);
        std::string startxref;
        // Takes the last 40 bytes of the file, removes carriage returns and prints the line after
        // startxref, which is the offset of the last cross-reference section.
        pdftest::Run("tail -c 40 '" + path + "' | tr -d '\\r' | sed -n '/startxref/{n;p}'", &startxref);
        // The text is converted only for files whose table was usable, so a rebuilt file may lack
        // a startxref line; its offset is expected to be 0. swapped-offsets.pdf is repaired but
        // not rebuilt and keeps its offset.
        EXPECT_EQ(doc->GetLastXRefOffset(), c.rebuilt ? 0 : std::stoll(startxref));
        // qpdf reports the final state of the file, so revision -1 has to give the same state
        // here.
        for (const auto& entry : QpdfTypes(path)) {
            SCOPED_TRACE(entry.first);
            EXPECT_EQ(OurType(doc->GetObject(entry.first, -1, true)), entry.second);
        }
    }
}

// Page counts and the crop boxes' sizes agree with pdfinfo.
TEST(PdfDocuments, PagesAgreeWithPdfinfo) {
    for (const FixtureCase& c : kFixtures) {
        if (c.repair) continue;
        SCOPED_TRACE(c.path);
        const std::string path = Fixture(c.path);
        PDFFile file;
        file.OpenFile(Wide(path));
        std::string info;
        // The upper limit of 99 asks for the boxes of all pages, as pdfinfo stops at the last one.
        // A fixture with more pages would fail the count at the end of the loop.
        ASSERT_EQ(pdftest::Run("pdfinfo -box -f 1 -l 99 '" + path + "'", &info), 0) << info;
        std::smatch pages;
        ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +(\\d+)")));
        const int count = std::stoi(pages[1]);
        EXPECT_EQ(file.m_doc->GetPageCount(), count);
        // The groups are page number, left, bottom, right and top. For a line ending in 0.00 0.00
        // 612.00 792.00 the width is group 4 minus group 2, 612, and the height is group 5 minus
        // group 3, 792.
        const std::regex crop("Page +(\\d+) CropBox: +([-\\d.]+) +([-\\d.]+) +([-\\d.]+) +([-\\d.]+)");
        int seen = 0;
        for (std::sregex_iterator it(info.begin(), info.end(), crop), end; it != end; ++it, ++seen) {
            const int n = std::stoi((*it)[1]);
            // pdfinfo prints two decimals, so the comparison leaves room for rounding.
            EXPECT_NEAR(file.m_doc->GetPageWidth(n, false), std::stod((*it)[4]) - std::stod((*it)[2]), 0.005);
            EXPECT_NEAR(file.m_doc->GetPageHeight(n, false), std::stod((*it)[5]) - std::stod((*it)[3]), 0.005);
        }
        // Without this check a pattern that matched no line would let the loop pass without
        // comparing anything.
        EXPECT_EQ(seen, count);
    }
}

TEST(PdfDocuments, InheritedBoxesAndUserUnit) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-kinds/inherited-boxes.pdf")));
    PDFDoc* doc = file.m_doc;
    PDFPage* first = doc->GetPage(1, -1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetMediaBox()->RectGetURX(), 600);     // from the root
    EXPECT_EQ(first->GetCropBox(false)->RectGetLLY(), 10);  // from its node
    // With true the size comes in millimetres, at 72 points to 25.4 mm: the 580 points of the crop
    // box give about 204.61.
    EXPECT_NEAR(doc->GetPageWidth(1, true), 580 * 25.4 / 72, 1e-9);
    // The user unit doubles the 300 units before the conversion, so 600 points give about 211.67
    // mm.
    EXPECT_NEAR(doc->GetPageWidth(3, true), 2 * 300 * 25.4 / 72, 1e-9);  // /UserUnit 2
    // Pages count from 1 and this file has three, so 0 and 4 both lie just outside. GetPage
    // answers with null, while GetPageHeight below throws.
    EXPECT_EQ(doc->GetPage(0, -1), nullptr);
    EXPECT_EQ(doc->GetPage(4, -1), nullptr);
    EXPECT_EQ(doc->GetPage(2, -1)->GetCropBox(false)->RectGetLLX(), 100);
    // Page 3 yields no crop box here although it has a width above, so callers have to expect null
    // from this call.
    EXPECT_EQ(doc->GetPage(3, -1)->GetCropBox(false), nullptr);
    EXPECT_TRUE(doc->IsPage(first));
    EXPECT_TRUE(doc->IsPageTreeNode(first->GetParentPage()));
    EXPECT_NE(dynamic_cast<PDFPageTreeNode*>(first->GetParentPage()), nullptr);
    // Out of range: ERR_INVALID_ARGUMENT in the log, ERR_GENERAL for the caller.
    try {
        doc->GetPageHeight(5, false);
        // Reached only if the call returns normally; without it a missing exception would pass
        // unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const PDFCoreException& e) {
        EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL);
    }
}

TEST(PdfDocuments, RevisionsSeeTheirOwnVersions) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-revisions/updates.pdf")));
    PDFDoc* doc = file.m_doc;
    // Indexed by revision, oldest first. Revisions 1 and 2 share the width 595, so the revision
    // number is checked as well as the box.
    const double widths[] = {612, 595, 595, 420};
    for (int r = 0; r < 4; ++r) {
        PDFPage* page = doc->GetPage(1, r);
        ASSERT_NE(page, nullptr) << r;
        EXPECT_EQ(page->GetMediaBox()->RectGetURX(), widths[r]) << r;
        EXPECT_EQ(page->GetRevision(), r);
    }
    // The annotation exists in revision 2 only.
    EXPECT_NE(dynamic_cast<PDFDictionary*>(doc->GetObject(7, 2, true)), nullptr);
    // A deleted object is answered with the document's shared null object and not with a null
    // pointer, so comparing addresses is enough.
    EXPECT_EQ(doc->GetObject(7, 3, true), doc->GetNullObj());
    // Object 6 first appears in revision 1, so revision 0 has to answer as if it did not exist.
    EXPECT_EQ(doc->GetObject(6, 0, true), doc->GetNullObj());
    // Asking twice for the same number and revision must return the same object, not a second
    // copy.
    EXPECT_EQ(doc->GetObject(3, 1, true), doc->GetObject(3, 1, true));
    // Revision 1 changes only objects 3 and 6, yet object 4 is still a separate object for each
    // revision. Code must not compare addresses to find out whether an object changed.
    EXPECT_NE(doc->GetObject(4, 1, true), doc->GetObject(4, 0, true));
    XRefTable* table = doc->GetXRefTable();
    // Both searches stop at the revision they were given, since object 3 has its own entry in
    // revision 2 and in revision 1.
    EXPECT_EQ(table->FindNotBeforeRevision(3, 2), 2);
    EXPECT_EQ(table->FindNotAfterRevision(3, 1), 1);
    EXPECT_TRUE(table->IsRevisionDeletingObjs(3));
    EXPECT_EQ(table->GetChangedObjs(1), std::set<int>({3, 6}));
    EXPECT_EQ(table->FindLastInfoObjNum(-1), 6u);
}

TEST(PdfDocuments, HybridSectionsAndTheirStreams) {
    // Objects the table lists as free for older readers are where the
    // stream says, in an object stream.
    PDFFile kinds;
    kinds.OpenFile(Wide(Fixture("pdf-kinds/hybrid.pdf")));
    PDFObj* page = kinds.m_doc->GetObject(3, -1, true);
    EXPECT_NE(dynamic_cast<PDFPage*>(page), nullptr);
    // Shows that the entry came from the stream, as a classic table can only point to objects
    // outside object streams.
    EXPECT_TRUE(page->GetIsInObjectStream());
    // An object listed in use by both keeps the table's entry.
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-revisions/hybrid-override.pdf")));
    PDFDoc* doc = file.m_doc;
    EXPECT_FALSE(doc->GetUseXRefStream());
    PDFDictionary* seven = dynamic_cast<PDFDictionary*>(doc->GetObject(7, -1, true));
    ASSERT_NE(seven, nullptr);
    // The title proves that object 7 was found through the stream part of the hybrid section.
    EXPECT_EQ(PDFString::ResolveTextStringValue(seven->GetDictEntry(QORStringW(L"Title")), doc), L"Only in the stream");
    EXPECT_NE(dynamic_cast<PDFPage*>(doc->GetObject(3, -1, true)), nullptr);
}

TEST(PdfDocuments, RepairFindsTheRightObjects) {
    {
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdf-revisions/swapped-offsets.pdf")));
        try {
            // Opening succeeds with the swapped offsets; the mismatch between the number asked for
            // and the object found is noticed only when the object is loaded.
            file.m_doc->GetObject(3, -1, true);
            ADD_FAILURE() << "no exception";
        } catch (const PDFException& e) {
            EXPECT_EQ(e.GetErrorMessage(), L"Object numbers in xref table are incorrect");
            EXPECT_EQ(e.GetErrorNumber(), ERR_MALFORMED_DOCUMENT);
        }
    }
    PDFFile repaired;
    repaired.m_repairXRef = true;
    repaired.OpenFile(Wide(Fixture("pdf-revisions/swapped-offsets.pdf")));
    // Objects 3 and 4 have different classes, so an exchange that was not undone would fail one of
    // these casts.
    EXPECT_NE(dynamic_cast<PDFPage*>(repaired.m_doc->GetObject(3, -1, true)), nullptr);
    EXPECT_NE(dynamic_cast<PDFStreamContent*>(repaired.m_doc->GetObject(4, -1, true)), nullptr);
    EXPECT_TRUE(repaired.m_doc->GetXRefTable()->GetXRefRecord(3, 0, false)->isRepaired);

    // Numbers that no section lists are free, with or without repair.
    PDFFile strict;
    strict.OpenFile(Wide(Fixture("pdf-revisions/missing-numbers.pdf")));
    EXPECT_EQ(strict.m_doc->GetObject(4, -1, true), strict.m_doc->GetNullObj());
    EXPECT_EQ(strict.m_doc->GetPageCount(), 1);
    PDFFile filled;
    filled.m_repairXRef = true;
    filled.OpenFile(Wide(Fixture("pdf-revisions/missing-numbers.pdf")));
    EXPECT_EQ(filled.m_doc->GetObject(4, -1, true), filled.m_doc->GetNullObj());
    EXPECT_EQ(filled.m_doc->GetPageCount(), 1);

    // Tables that cannot be used at all: without repair the load fails or
    // finds nothing; with it the objects are found by their headers.
    PDFFile shifted;
    EXPECT_THROW(shifted.OpenFile(Wide(Fixture("pdf-kinds/broken-offsets.pdf"))), PDFException);
    PDFFile none;
    none.OpenFile(Wide(Fixture("pdf-kinds/missing-xref.pdf")));
    // Here opening succeeds without a table, and the error comes only when the pages are needed.
    // In the file above the open itself fails.
    EXPECT_THROW(none.m_doc->GetPageCount(), PDFException);
    for (const char* name : {"pdf-kinds/broken-offsets.pdf", "pdf-kinds/missing-xref.pdf"}) {
        PDFFile rebuilt;
        rebuilt.m_repairXRef = true;
        rebuilt.OpenFile(Wide(Fixture(name)));
        EXPECT_EQ(rebuilt.m_doc->GetPageCount(), 1) << name;
        EXPECT_NEAR(rebuilt.m_doc->GetPageWidth(1, false), 612, 1e-9) << name;
        // Read, but not written to: no table tells what a reader takes, so a
        // revision added would stand on a guess of how readers rebuild.
        QORStringW why;
        EXPECT_TRUE(rebuilt.m_doc->IsAmbiguous(&why)) << name;
        EXPECT_NE(std::wstring(why.c_str()).find(L"Repair the file (save it whole)"), std::wstring::npos) << name;
    }
}

TEST(PdfDocuments, ObjectStreamsAndPredictors) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-kinds/xref-stream.pdf")));
    PDFDoc* doc = file.m_doc;
    int compressed = 0;
    for (unsigned int n : doc->GetXRefTable()->GetObjNums(0)) {
        XRefTableData* record = doc->GetXRefTable()->GetXRefRecord(n, 0, false);
        // Objects stored directly in the file are skipped; the checks below concern those read
        // from object streams.
        if (!record->isCompressed) continue;
        ++compressed;
        PDFObj* obj = doc->GetObject(n, 0, true);
        EXPECT_NE(obj, doc->GetNullObj());
        EXPECT_TRUE(obj->GetIsInObjectStream());
        // An object in an object stream is stored without a header of its own but is still an
        // indirect object, so it must carry its number from the table, and its generation is 0 by
        // the format's rules.
        EXPECT_FALSE(obj->GetIsDirect());
        EXPECT_EQ(obj->GetObjectNumber(), n);
        EXPECT_EQ(obj->GetGenerationNumber(), 0u);
    }
    // Makes sure the loop really checked compressed objects; otherwise a wrong isCompressed flag
    // would skip them all and pass.
    EXPECT_GT(compressed, 3);
    EXPECT_EQ(doc->GetPageCount(), 3);
}

// Documents encrypted with AES-256 are refused with a clear error.
TEST(PdfDocuments, Aes256DocumentsAreRefused) {
    const std::string path = pdftest::ScratchDir("encrypted") + "/encrypted.pdf";
    std::string out;
    // An assertion is used because the rest of the test needs the encrypted file this command
    // writes.
    ASSERT_EQ(
        pdftest::Run("qpdf --encrypt '' owner 256 -- '" + Fixture("pdfs/one-page.pdf") + "' '" + path + "'", &out), 0)
        << out;
    PDFFile file;
    try {
        file.OpenFile(Wide(path));
        ADD_FAILURE() << "no exception";
    } catch (const PDFException& e) {
        EXPECT_EQ(e.GetErrorNumber(), ERR_INVALID_ARGUMENT);
        // The text is looked up in the innermost error, so the caught exception is thrown again
        // inside the lambda for the helper to examine.
        EXPECT_EQ(pdftest::InnermostError([&] { throw e; }), L"Unsupported revision of standard security handler");
    }
    EXPECT_FALSE(file.m_opened);
}

TEST(PdfDocuments, ArrayToUintIsBigEndian) {
    // The first byte weighs most: 1 * 256 + 2 = 258. Two bytes are enough; four are not required.
    EXPECT_EQ(PDFDoc::ArrayToUint(pdftest::Array(std::string("\x01\x02", 2))), 258u);
    // Only the first four bytes count, so the trailing 0xff has no effect. The explicit length of
    // 5 is needed because a string built from the literal alone would end at the first zero byte.
    EXPECT_EQ(PDFDoc::ArrayToUint(pdftest::Array(std::string("\x01\x00\x00\x00\xff", 5))), 0x01000000u);
    EXPECT_THROW(PDFDoc::ArrayToUint(qorstd::QORArray<unsigned char>()), qorstd::StdLibException);
}
