// Saving changes as an incremental update, and the file object around it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFString.h"

using namespace QORPDFCoreLib;
using pdftest::Bytes;
using pdftest::ErrorNumberOf;

namespace {

using pdftest::Fixture;
using pdftest::Wide;

long long StartxrefOf(const std::string& bytes) {
    const size_t at = bytes.rfind("startxref");
    return std::stoll(bytes.substr(at + 9));
}

// Changes the catalog (one object) and adds a new indirect object that it
// refers to; returns the new object's number.
unsigned int ChangeAndAdd(PDFDoc* doc, const wchar_t* mark) {
    PDFDictionary* root = doc->GetRoot(-1);
    root->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PageMode"), QORStringW(mark), true);
    PDFDictionary* added = new PDFDictionary(0, 0, nullptr);
    doc->CreateIndirectObj(added);
    added->SetDictEntryString<PDFLiteralString>(QORStringW(L"Note"), QORStringW(mark), PDFString::TextString, true);
    root->SetDictEntry(QORStringW(L"PelmoraNote"), PDFReferenceObj::CreateDirect(added), true);
    return added->GetObjectNumber();
}

std::string ReadMark(PDFDoc* doc) {
    PDFDictionary* root = doc->GetRoot(-1);
    const QORStringW mode = root->GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"PageMode"));
    return std::string(mode.c_str(), mode.c_str() + mode.length());
}

// An object whose writing fails, to make a save fail half-way.
class Unwritable : public PDFNull {
public:
    Unwritable() : PDFNull(0, 0, nullptr) {}
    using PDFNull::Encode;
    QORArray<unsigned char> Encode(unsigned long&) override { throw PDFNullException(L"cannot be written"); }
};

// `grown`, judged as a growth of `judged`'s bytes, gives the verdict and
// text a fresh reading of it gives.
void ExpectGrowthJudgedAsFresh(const PDFFile& judged, const std::string& grown, bool ambiguous) {
    PDFFile fresh;
    fresh.OpenBuffer(pdftest::Array(grown));
    QORStringW freshWhy;
    EXPECT_EQ(fresh.m_doc->IsAmbiguous(&freshWhy), ambiguous) << pdftest::Narrow(freshWhy.c_str());
    PDFFile after;
    after.OpenBuffer(pdftest::Array(grown));
    after.m_doc->JudgeAsAGrowthOf(*judged.m_doc);
    QORStringW afterWhy;
    EXPECT_EQ(after.m_doc->IsAmbiguous(&afterWhy), ambiguous);
    EXPECT_EQ(pdftest::Narrow(afterWhy.c_str()), pdftest::Narrow(freshWhy.c_str()));
}

}  // namespace

// Open, change one object, add one, save: the input stays byte for byte in
// front, the update is valid for qpdf and names the input's cross-reference
// data as /Prev, and a stream input gets a cross-reference stream.
TEST(PdfIncrementalSave, UpdatesFollowTheInputUnchanged) {
    const struct {
        const char* path;
        bool stream;
        bool repair;
    } cases[] = {{"pdfs/one-page.pdf", false, false},
                 {"pdf-kinds/xref-stream.pdf", true, false},
                 {"pdf-kinds/incremental-stream.pdf", true, false},
                 {"pdf-kinds/incremental-3.pdf", false, false},
                 {"pdf-kinds/hybrid.pdf", false, false},
                 {"pdf-kinds/signed-twice.pdf", false, false},
                 {"pdf-revisions/updates.pdf", false, false},
                 {"pdf-revisions/updates.pdf", false, true}};
    const std::string dir = pdftest::ScratchDir("save");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string input = pdftest::ReadFile(Fixture(c.path));
        PDFFile file;
        file.m_repairXRef = c.repair;
        file.OpenBuffer(pdftest::Array(input));
        const unsigned long revisions = file.m_doc->GetTotalRevisionCount();
        const unsigned int added = ChangeAndAdd(file.m_doc, L"UseOutlines");
        const std::string output = Bytes(file.WriteBuffer());
        ASSERT_GT(output.size(), input.size());
        EXPECT_EQ(output.compare(0, input.size(), input), 0);
        EXPECT_EQ(output[input.size()], '\n');
        const std::string update = output.substr(input.size());
        EXPECT_EQ(update.find("\nxref\n") == std::string::npos, c.stream);
        EXPECT_EQ(update.find("/Type /XRef") != std::string::npos, c.stream);
        EXPECT_NE(update.find("%Document signed by QOR signing technology. (QORPDFCore v1.0.0.0)\n"),
                  std::string::npos);
        EXPECT_EQ(update.substr(update.size() - 6), "%%EOF\n");
        std::smatch prev;
        ASSERT_TRUE(std::regex_search(update, prev, std::regex("/Prev (\\d+)")));
        EXPECT_EQ(std::stoll(prev[1]), StartxrefOf(input));

        const std::string path = dir + "/out.pdf";
        pdftest::WriteFile(path, output);
        std::string check;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
        EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
        std::string shown;
        EXPECT_EQ(pdftest::Run("qpdf --show-object=" + std::to_string(added) + " '" + path + "'", &shown), 0);
        EXPECT_NE(shown.find("/Note"), std::string::npos) << shown;

        PDFFile reopened;
        reopened.m_repairXRef = c.repair;
        reopened.OpenBuffer(pdftest::Array(output));
        EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), revisions + 1);
        EXPECT_EQ(ReadMark(reopened.m_doc), "UseOutlines");
        EXPECT_EQ(reopened.m_doc->GetUseXRefStream(), c.stream);
    }
}

// Signatures made before the update stay valid for pdfsig.
TEST(PdfIncrementalSave, EarlierSignaturesStayValid) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-kinds/signed-twice.pdf")));
    ChangeAndAdd(file.m_doc, L"UseThumbs");
    const std::string path = pdftest::ScratchDir("signed") + "/updated.pdf";
    file.WriteFile(Wide(path));
    std::string report;
    pdftest::Run("pdfsig -nssdir 'sql:" + Fixture("pdf-kinds/nss") + "' '" + path + "'", &report);
    size_t valid = 0;
    for (size_t at = report.find("Signature is Valid."); at != std::string::npos;
         at = report.find("Signature is Valid.", at + 1))
        ++valid;
    EXPECT_EQ(valid, 2u) << report;
    EXPECT_EQ(report.find("Total document signed"), std::string::npos) << report;
}

// A second save chains onto the first: both changes survive and /Prev
// names the first save's cross-reference data.
TEST(PdfIncrementalSave, TwoSavesKeepBothChanges) {
    for (const char* fixture : {"pdfs/one-page.pdf", "pdf-kinds/xref-stream.pdf"}) {
        SCOPED_TRACE(fixture);
        PDFFile file;
        file.OpenFile(Wide(Fixture(fixture)));
        const unsigned int first = ChangeAndAdd(file.m_doc, L"UseOutlines");
        file.SaveChangesIncrementally();
        const std::string once = Bytes(file.m_fileBytes);
        const unsigned int second = ChangeAndAdd(file.m_doc, L"FullScreen");
        file.SaveChangesIncrementally();
        const std::string twice = Bytes(file.m_fileBytes);
        ASSERT_GT(twice.size(), once.size());
        EXPECT_EQ(twice.compare(0, once.size(), once), 0);
        std::smatch prev;
        const std::string update = twice.substr(once.size());
        ASSERT_TRUE(std::regex_search(update, prev, std::regex("/Prev (\\d+)")));
        EXPECT_EQ(std::stoll(prev[1]), StartxrefOf(once));
        const std::string path = pdftest::ScratchDir("twice") + "/twice.pdf";
        pdftest::WriteFile(path, twice);
        std::string check;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
        PDFFile reopened;
        reopened.OpenFile(Wide(path));
        EXPECT_EQ(ReadMark(reopened.m_doc), "FullScreen");
        EXPECT_NE(dynamic_cast<PDFDictionary*>(reopened.m_doc->GetObject(first, -1, true)), nullptr);
        EXPECT_NE(dynamic_cast<PDFDictionary*>(reopened.m_doc->GetObject(second, -1, true)), nullptr);
        EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), 3u);
    }
}

// A save that fails leaves the output and the document as they were.
TEST(PdfIncrementalSave, FailedSaveKeepsThePreviousOutput) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    const std::string input = Bytes(file.m_fileBytes);
    ChangeAndAdd(file.m_doc, L"UseOutlines");
    Unwritable* bad = new Unwritable;
    file.m_doc->CreateIndirectObj(bad);
    EXPECT_THROW(file.SaveChangesIncrementally(), PDFNullException);
    EXPECT_EQ(Bytes(file.m_fileBytes), input);
    file.m_doc->RemoveIndirectObj(bad);
    delete bad;
    // Nothing was marked saved: the next save still writes the change.
    file.SaveChangesIncrementally();
    PDFFile reopened;
    reopened.OpenBuffer(file.m_fileBytes);
    EXPECT_EQ(ReadMark(reopened.m_doc), "UseOutlines");
}

// A save lists only what changed: numbers no section lists stay without a row.
// A save's output is read back and judged; what judging its input found of
// each object is taken only where the output's rows still lead to the same
// bytes. Over one input (its page text's /Length an object of its own),
// each later revision is judged as a reading of the whole file judges it:
// a revision that changes an object, the /Length it ends by or a node of
// the page tree, or an input whose bytes differ from those judged, gets
// the verdict the file holds, whatever was judged before.
TEST(PdfIncrementalSave, ARevisionAddedIsJudgedAsTheWholeFile) {
    pdftest::ShapeUpdate indirect(pdftest::ShapesDocument());
    const std::string content = "BT /F1 12 Tf 30 150 Td (Shapes) Tj ET";
    indirect.Obj(4, "<< /Length 8 0 R >>\nstream\n" + content + "\nendstream");
    indirect.Obj(8, std::to_string(content.size()));
    indirect.Next();
    // A stream reached from the catalog, not drawn: the keyword among its
    // bytes splits no reader until a page takes it for its content.
    const std::string aside = "BT (Aside) Tj ET\nendstream\nBT (Hidden) Tj ET";
    indirect.Obj(9, "<< /Length " + std::to_string(aside.size()) + " >>\nstream\n" + aside + "\nendstream");
    std::string catalog = pdftest::LastObjectBody(pdftest::ShapesDocument(), 1);
    catalog.insert(catalog.find("<<") + 2, " /Aside 9 0 R");
    indirect.Obj(1, catalog);
    // A form the page lists, drawn with its own resources by reference.
    const std::string formText = "BT /F1 12 Tf 30 100 Td (Form) Tj ET";
    indirect.Obj(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources 11 0 R /Length " +
                         std::to_string(formText.size()) + " >>\nstream\n" + formText + "\nendstream");
    indirect.Obj(11, "<< /Font << /F1 7 0 R >> >>");
    // A form the page lists and never draws, showing text before its own
    // Tf: a route that draws it with no font standing is added later.
    const std::string unsetText = "BT 30 80 Td (Unset) Tj /F1 12 Tf ET";
    indirect.Obj(20,
                 "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources << /Font << /F1 7 0 R >> >> "
                 "/Length " +
                     std::to_string(unsetText.size()) + " >>\nstream\n" + unsetText + "\nendstream");
    std::string listing = pdftest::LastObjectBody(pdftest::ShapesDocument(), 3);
    listing.replace(listing.find("/Font << /F1 7 0 R >>"), 21,
                    "/Font << /F1 7 0 R >> /XObject << /Fm1 10 0 R /Fm2 20 0 R >>");
    indirect.Obj(3, listing);
    // The font's descriptor by reference, one object below the resources
    // that name the font.
    indirect.Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 12 0 R >>");
    indirect.Obj(12, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 >>");
    indirect.Next();
    const std::string input = indirect.Classic(indirect.Rows());
    // An update that rewrites the page, one of its entries spelled otherwise.
    auto pageRewritten = [](std::string from, std::string to) {
        return [from, to](const std::string& f) {
            pdftest::ShapeUpdate u(f);
            std::string page = pdftest::LastObjectBody(f, 3);
            page.replace(page.find(from), from.size(), to);
            u.Obj(3, page);
            return u.Classic(u.Rows());
        };
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> grow;
        bool ambiguous;
    } cases[] = {
        {"a store added",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Store("certificate");
             return u.Classic(u.Rows());
         },
         false},
        {"the page text rewritten with endstream among its operators",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             const std::string text = content + "\nendstream\nBT (Hidden) Tj ET";
             u.Obj(4, "<< /Length 8 0 R >>\nstream\n" + text + "\nendstream");
             u.Obj(8, std::to_string(text.size()));
             return u.Classic(u.Rows());
         },
         true},
        {"the page text rewritten with endstream in a string and a comment",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             const std::string text = content + "\n% endstream\nBT (endstream) Tj ET";
             u.Obj(4, "<< /Length 8 0 R >>\nstream\n" + text + "\nendstream");
             u.Obj(8, std::to_string(text.size()));
             return u.Classic(u.Rows());
         },
         false},
        {"the page's content made of its text and a stream that ends the keyword it starts",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             const std::string text = content + " end";
             u.Obj(4, "<< /Length 8 0 R >>\nstream\n" + text + "\nendstream");
             u.Obj(8, std::to_string(text.size()));
             u.Obj(10, "<< /Length 6 >>\nstream\nstream\nendstream");
             std::string page = pdftest::LastObjectBody(f, 3);
             page.replace(page.find("/Contents 4 0 R"), 15, "/Contents [4 0 R 10 0 R]");
             u.Obj(3, page);
             return u.Classic(u.Rows());
         },
         true},
        {"the stream read one way aside made the page's content",
         pageRewritten("/Contents 4 0 R", "/Contents [4 0 R 9 0 R]"), true},
        {"the /Length object rewritten past the data",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(8, std::to_string(content.size() + 40));
             return u.Classic(u.Rows());
         },
         true},
        {"the page tree's /Count rewritten",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 2 >>");
             return u.Classic(u.Rows());
         },
         true},
        {"the page's /Parent rewritten", pageRewritten("/Parent 2 0 R", "/Parent 1 0 R"), true},
        // The fonts the unchanged text selects, asked of the resources as
        // they stand now: the font rewritten as null (page and text as
        // judged), the page rewritten without it, or with another font.
        {"the page's font rewritten as null",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(7, "null");
             return u.Classic(u.Rows());
         },
         true},
        {"the page rewritten without its font", pageRewritten("/Font << /F1 7 0 R >>", "/Font << /F2 7 0 R >>"), true},
        {"the form's resources rewritten without its font",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(11, "<< /Font << >> >>");
             return u.Classic(u.Rows());
         },
         true},
        // The form, drawn by the rewritten page text where no font is
        // selected, judged before as it stands or rewritten to show text
        // before its own Tf.
        {"the page text rewritten to draw the form first",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             const std::string text = "q /Fm1 Do Q " + content;
             u.Obj(4, "<< /Length 8 0 R >>\nstream\n" + text + "\nendstream");
             u.Obj(8, std::to_string(text.size()));
             return u.Classic(u.Rows());
         },
         false},
        {"the page text rewritten to draw the form first, the form to show text before its font",
         [&](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             const std::string text = "q /Fm1 Do Q " + content;
             u.Obj(4, "<< /Length 8 0 R >>\nstream\n" + text + "\nendstream");
             u.Obj(8, std::to_string(text.size()));
             const std::string form = "BT 30 100 Td (Form) Tj /F1 12 Tf ET";
             u.Obj(10, "<< /Type /XObject /Subtype /Form /BBox [0 0 200 200] /Resources 11 0 R /Length " +
                           std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
             return u.Classic(u.Rows());
         },
         true},
        // The form read before as one no font need stand for, made a
        // soft mask's group: drawn where readers select the font apart.
        {"a soft mask added whose group is the listed form that shows text before its font",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(21, "<< /Type /ExtGState /SMask << /Type /Mask /S /Luminosity /G 20 0 R >> >>");
             std::string page = pdftest::LastObjectBody(f, 3);
             page.replace(page.find("/XObject"), 8, "/ExtGState << /GS1 21 0 R >> /XObject");
             u.Obj(3, page);
             return u.Classic(u.Rows());
         },
         true},
        // What the page and the form's resources reach, each a value
        // readers require of a kind: what is judged of it stands on every
        // object below it, the page and the resources unchanged.
        {"the font's descriptor rewritten as a stream",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(12, "<< /Type /FontDescriptor /FontName /Helvetica /Flags 32 /Length 0 >>\nstream\n\nendstream");
             return u.Classic(u.Rows());
         },
         true},
        {"the form's resources rewritten with a graphics state list that is no dictionary",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(11, "<< /Font << /F1 7 0 R >> /ExtGState [1 2] >>");
             return u.Classic(u.Rows());
         },
         true},
        {"the page's font rewritten as another font",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Obj(7, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
             return u.Classic(u.Rows());
         },
         false},
        {"a byte of the judged input changed, a store added",
         [](const std::string& f) {
             std::string changed = f;
             changed.replace(changed.rfind("(Shapes) Tj"), 8, "(Shapez)");
             pdftest::ShapeUpdate u(changed);
             u.Store("certificate");
             return u.Classic(u.Rows());
         },
         false},
    };
    PDFFile judged;
    judged.OpenBuffer(pdftest::Array(input));
    QORStringW inputWhy;
    ASSERT_FALSE(judged.m_doc->IsAmbiguous(&inputWhy)) << pdftest::Narrow(inputWhy.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectGrowthJudgedAsFresh(judged, c.grow(input), c.ambiguous);
    }
}

// Pages that name one resources object share what their judgement noted
// of it: each page's fonts, asked of those resources, are asked again of
// them as they stand in a later revision, whichever page asked for which.
TEST(PdfIncrementalSave, PagesSharingResourcesAreJudgedAsTheWholeFile) {
    pdftest::ShapeUpdate shared(pdftest::ShapesDocument());
    shared.Obj(2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>");
    shared.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources 10 0 R >>");
    shared.Obj(9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 11 0 R /Resources 10 0 R >>");
    shared.Obj(10, "<< /ColorSpace << /CS0 5 0 R >> /Font << /F1 7 0 R /F2 12 0 R >> >>");
    shared.Obj(11, pdftest::ShapeUpdate::Stream("BT /F2 12 Tf 30 150 Td (Second) Tj ET"));
    shared.Obj(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // The trailer's /Size past the objects added.
    while (shared.Next() < 12) continue;
    const std::string input = shared.Classic(shared.Rows());
    auto rewritten = [](unsigned int number, std::string body) {
        return [number, body](const std::string& f) {
            pdftest::ShapeUpdate u(f);
            u.Obj(number, body);
            return u.Classic(u.Rows());
        };
    };
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> grow;
        bool ambiguous;
    } cases[] = {
        {"a store added",
         [](const std::string& f) {
             pdftest::ShapeUpdate u(f);
             u.Store("certificate");
             return u.Classic(u.Rows());
         },
         false},
        {"the first page's font rewritten as null", rewritten(7, "null"), true},
        {"the second page's font rewritten as null", rewritten(12, "null"), true},
        {"the resources rewritten without the second page's font",
         rewritten(10, "<< /ColorSpace << /CS0 5 0 R >> /Font << /F1 7 0 R >> >>"), true},
        {"the second page's font rewritten as another font",
         rewritten(12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"), false},
    };
    PDFFile judged;
    judged.OpenBuffer(pdftest::Array(input));
    QORStringW inputWhy;
    ASSERT_FALSE(judged.m_doc->IsAmbiguous(&inputWhy)) << pdftest::Narrow(inputWhy.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectGrowthJudgedAsFresh(judged, c.grow(input), c.ambiguous);
    }
}

// Bytes before the header take a file out of the grammar of sound files:
// its accounting scans every byte, and the accounting of a revision added
// takes the scans of the bytes it grew from. Each revision added gets the
// verdict a reading of the whole file gives, also where the bytes added
// complete what the judged bytes end with: a name, a header's keyword, a
// line that a rebuild reads in pieces of 255 bytes.
TEST(PdfIncrementalSave, ARevisionAddedOutsideTheGrammarIsAccountedAsTheWholeFile) {
    const std::string before = "From: someone\nSubject: a document\n\n";
    const std::string shapes = before + pdftest::ShapesDocument();
    const auto grown = [&before](std::function<void(pdftest::ShapeUpdate&)> add) {
        return [&before, add](const std::string& f) {
            pdftest::ShapeUpdate u(f, before.size());
            add(u);
            return u.Classic(u.Rows());
        };
    };
    const struct {
        const char* name;
        std::string ending;  // bytes the judged input ends with, after its own
        std::function<std::string(const std::string&)> grow;
        bool ambiguous;
    } cases[] = {
        {"a store added", "", grown([](pdftest::ShapeUpdate& u) { u.Store("certificate"); }), false},
        {"an unlisted header added", "", grown([](pdftest::ShapeUpdate& u) { u.Unlisted(u.Next(), "<< >>"); }), true},
        {"a catalog added that is not the root", "",
         grown([](pdftest::ShapeUpdate& u) { u.Obj(u.Next(), "<< /Type /Catalog /Pages 2 0 R >>"); }), true},
        {"a /Root added outside every object", "", grown([](pdftest::ShapeUpdate& u) { u.Raw("% /Root 9 0 R\n"); }),
         true},
        {"a name the judged bytes end with completed to /Root", "% /Ro",
         grown([](pdftest::ShapeUpdate& u) { u.Raw("ot 9 0 R\n"); }), true},
        {"a header's keyword the judged bytes end with completed", "% 9 0 ob",
         grown([](pdftest::ShapeUpdate& u) { u.Raw("j\n"); }), true},
        {"the judged bytes' last line run on past a piece's edge into a header", std::string(100, ' '),
         grown([](pdftest::ShapeUpdate& u) {
             u.Raw(std::string(149, ' '));
             u.Obj(u.Next(), "<< >>");
         }),
         true},
        {"the judged bytes' last line run on to a header before a piece's edge", std::string(100, ' '),
         grown([](pdftest::ShapeUpdate& u) {
             u.Raw(std::string(100, ' '));
             u.Obj(u.Next(), "<< >>");
         }),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = shapes + c.ending;
        PDFFile judged;
        judged.OpenBuffer(pdftest::Array(input));
        QORStringW inputWhy;
        ASSERT_FALSE(judged.m_doc->IsAmbiguous(&inputWhy)) << pdftest::Narrow(inputWhy.c_str());
        ASSERT_FALSE(judged.m_doc->IsReadFromItsTable(nullptr));
        ExpectGrowthJudgedAsFresh(judged, c.grow(input), c.ambiguous);
    }
}

TEST(PdfIncrementalSave, UnlistedNumbersGetNoRow) {
    PDFFile file;
    file.m_repairXRef = true;
    file.OpenFile(Wide(Fixture("pdf-revisions/missing-numbers.pdf")));
    std::ostringstream out;
    file.m_doc->IncrementalSave(out);
    const std::string update = out.str().substr(file.m_fileBytes.GetSize());
    // Numbers no section lists (4 and 5) are free without a row: the save
    // writes none for them.
    EXPECT_NE(update.find("\nxref\n0 0\ntrailer\n"), std::string::npos) << update;
    // Nothing changed and nothing repaired: a complete, empty section.
    PDFFile plain;
    plain.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    std::ostringstream empty;
    plain.m_doc->IncrementalSave(empty);
    EXPECT_NE(empty.str().find("\nxref\n0 0\ntrailer\n<</Prev "), std::string::npos);
}

// A change made after a write is written by the next write, as a revision
// of its own after the first one; with nothing changed since, a write gives
// the same bytes again.
TEST(PdfIncrementalSave, ChangeAfterAWriteIsWrittenByTheNext) {
    const std::string input = pdftest::ReadFile(Fixture("pdfs/one-page.pdf"));
    PDFFile file;
    file.OpenBuffer(pdftest::Array(input));
    ChangeAndAdd(file.m_doc, L"UseNone");
    const std::string first = Bytes(file.WriteBuffer());
    ChangeAndAdd(file.m_doc, L"UseOutlines");
    const std::string second = Bytes(file.WriteBuffer());
    ASSERT_GT(second.size(), first.size());
    EXPECT_EQ(second.compare(0, first.size(), first), 0);
    EXPECT_EQ(Bytes(file.WriteBuffer()), second);
    const std::string path = pdftest::ScratchDir("written-twice") + "/out.pdf";
    pdftest::WriteFile(path, second);
    std::string catalog;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "' && qpdf --show-object=trailer '" + path +
                               "' | grep -o '/Root [0-9]* 0 R' | cut -d' ' -f2 | xargs -I{} qpdf --show-object={} '" +
                               path + "'",
                           &catalog),
              0)
        << catalog;
    EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
    PDFFile reopened;
    reopened.OpenBuffer(pdftest::Array(second));
    EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), 3u);
    EXPECT_EQ(ReadMark(reopened.m_doc), "UseOutlines");
}

TEST(PdfIncrementalSave, FileObjectRules) {
    const std::string input = pdftest::ReadFile(Fixture("pdfs/one-page.pdf"));
    const struct {
        std::function<void(PDFFile&)> call;
        int number;
    } failures[] = {
        {[](PDFFile& f) { f.OpenBuffer(qorstd::QORArray<unsigned char>()); }, ERR_GENERAL},
        {[](PDFFile& f) { f.OpenFile(Wide(Fixture("no-such-file.pdf"))); }, ERR_GENERAL},
        {[](PDFFile& f) {
             const std::string empty = pdftest::ScratchDir("empty") + "/empty.pdf";
             pdftest::WriteFile(empty, "");
             f.OpenFile(Wide(empty));
         },
         ERR_GENERAL},
        {[](PDFFile& f) { f.WriteBuffer(); }, ERR_NOTHING_TO_WRITE},
        {[](PDFFile& f) { f.GetFileSize(); }, ERR_NO_DOCUMENT},
        {[](PDFFile& f) { f.GetRawBytes(); }, ERR_NO_DOCUMENT},
    };
    for (const auto& c : failures) {
        PDFFile file;
        EXPECT_EQ(ErrorNumberOf([&] { c.call(file); }), c.number);
        EXPECT_FALSE(file.m_opened);
        EXPECT_EQ(file.m_doc, nullptr);
    }

    PDFFile file;
    file.OpenBuffer(pdftest::Array(input));
    EXPECT_EQ(ErrorNumberOf([&] { file.OpenBuffer(pdftest::Array(input)); }), ERR_DOCUMENT_ALREADY_OPEN);
    EXPECT_EQ(file.m_doc->GetPageCount(), 1);
    EXPECT_EQ(ErrorNumberOf([&] { file.WriteBuffer(); }), ERR_NOTHING_TO_WRITE);  // nothing changed
    EXPECT_EQ(file.GetFileSize(), static_cast<int>(input.size()));
    EXPECT_EQ(Bytes(file.GetRawBytes()), input);
    ChangeAndAdd(file.m_doc, L"UseNone");
    const std::string first = Bytes(file.WriteBuffer());
    EXPECT_EQ(Bytes(file.WriteBuffer()), first);  // saved once
    std::ostringstream stream;
    file.WriteStream(stream);
    EXPECT_EQ(stream.str(), first);
    // Failures to write are reported, not passed over.
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    EXPECT_EQ(ErrorNumberOf([&] { file.WriteStream(broken); }), ERR_FILE_OPEN);
    EXPECT_EQ(ErrorNumberOf([&] { file.WriteFile(Wide(Fixture("no/such/dir/out.pdf"))); }), ERR_FILE_OPEN);
    const std::string path = pdftest::ScratchDir("write") + "/out.pdf";
    file.WriteFile(Wide(path));
    EXPECT_EQ(pdftest::ReadFile(path), first);
    // A write that cannot complete leaves the existing file as it was.
    const std::string readOnlyDir = pdftest::ScratchDir("readonly");
    const std::string kept = readOnlyDir + "/kept.pdf";
    pdftest::WriteFile(kept, "previous contents");
    ASSERT_EQ(::chmod(readOnlyDir.c_str(), 0555), 0);
    if (::access(readOnlyDir.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(ErrorNumberOf([&] { file.WriteFile(Wide(kept)); }), ERR_FILE_OPEN);
        EXPECT_EQ(pdftest::ReadFile(kept), "previous contents");
    }
    ::chmod(readOnlyDir.c_str(), 0755);
    // A target that cannot be replaced (a directory) fails and leaves no
    // temporary file behind.
    const std::string blocked = readOnlyDir + "/blocked";
    ASSERT_EQ(::mkdir(blocked.c_str(), 0755), 0);
    EXPECT_EQ(ErrorNumberOf([&] { file.WriteFile(Wide(blocked)); }), ERR_FILE_OPEN);
    EXPECT_EQ(pdftest::ListDir(readOnlyDir), (std::vector<std::string>{"blocked", "kept.pdf"}));
    file.WriteFile(Wide(kept));  // replaces an existing file completely
    EXPECT_EQ(pdftest::ReadFile(kept), first);
    file.m_repairXRef = true;
    file.Close();
    EXPECT_EQ(ErrorNumberOf([&] { file.WriteBuffer(); }), ERR_NOTHING_TO_WRITE);
    file.OpenBuffer(pdftest::Array(first));
    EXPECT_TRUE(file.m_repairXRef);
    EXPECT_EQ(file.m_doc->GetTotalRevisionCount(), 2u);
}

// Handing the output over: the bytes WriteBuffer gives, then a file that
// holds nothing, so that every later call fails instead of reading the
// bytes that left. An output that cannot be prepared hands nothing over.
TEST(PdfIncrementalSave, ReleasedOutputLeavesNoDocument) {
    const std::string input = pdftest::ReadFile(Fixture("pdfs/one-page.pdf"));
    PDFFile file;
    file.OpenBuffer(pdftest::Array(input));
    EXPECT_EQ(ErrorNumberOf([&] { file.ReleaseBuffer(); }), ERR_NOTHING_TO_WRITE);  // nothing changed
    EXPECT_EQ(Bytes(file.GetRawBytes()), input);
    ChangeAndAdd(file.m_doc, L"UseNone");
    const std::string written = Bytes(file.WriteBuffer());
    const std::string released = Bytes(file.ReleaseBuffer());
    EXPECT_EQ(released, written);
    EXPECT_FALSE(file.m_opened);
    EXPECT_EQ(file.m_doc, nullptr);
    EXPECT_EQ(file.m_fileBytes.GetSize(), 0u);
    const struct {
        std::function<void(PDFFile&)> call;
        int number;
    } later[] = {
        {[](PDFFile& f) { f.WriteBuffer(); }, ERR_NOTHING_TO_WRITE},
        {[](PDFFile& f) { f.ReleaseBuffer(); }, ERR_NOTHING_TO_WRITE},
        {[](PDFFile& f) {
             std::ostringstream out;
             f.WriteStream(out);
         },
         ERR_NOTHING_TO_WRITE},
        {[](PDFFile& f) { f.SaveChangesIncrementally(); }, ERR_NOTHING_TO_WRITE},
        {[](PDFFile& f) { f.GetFileSize(); }, ERR_NO_DOCUMENT},
        {[](PDFFile& f) { f.GetRawBytes(); }, ERR_NO_DOCUMENT},
    };
    for (const auto& c : later) EXPECT_EQ(ErrorNumberOf([&] { c.call(file); }), c.number);
    // The file object opens another document as a new one would.
    file.OpenBuffer(pdftest::Array(released));
    EXPECT_EQ(ReadMark(file.m_doc), "UseNone");

    // A change not yet saved is saved by the release itself.
    PDFFile unsaved;
    unsaved.OpenBuffer(pdftest::Array(input));
    ChangeAndAdd(unsaved.m_doc, L"UseThumbs");
    const std::string path = pdftest::ScratchDir("released") + "/released.pdf";
    pdftest::WriteFile(path, Bytes(unsaved.ReleaseBuffer()));
    std::string check;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
    PDFFile reopened;
    reopened.OpenFile(Wide(path));
    EXPECT_EQ(ReadMark(reopened.m_doc), "UseThumbs");
    EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), 2u);
}

// Logging at the information level opens documents exactly as without it.
class PdfFileLoggingTest : public pdftest::HostLogTest {};

TEST_F(PdfFileLoggingTest, LogLinesNeverChangeAResult) {
    // A document whose catalog has no /Pages: the page count fails.
    const std::string path = pdftest::ScratchDir("nopages") + "/nopages.pdf";
    std::string pdf = "%PDF-1.4\n";
    const size_t one = pdf.size();
    pdf += "1 0 obj\n<< /Type /Catalog >>\nendobj\n";
    const size_t xref = pdf.size();
    char entry[64];
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", one);
    pdf += std::string("xref\n0 2\n0000000000 65535 f \n") + entry + "trailer\n<< /Size 2 /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    pdftest::WriteFile(path, pdf);
    PDFFile file;
    file.OpenFile(Wide(path));
    EXPECT_TRUE(file.m_opened);
    EXPECT_TRUE(Logged(L"I|QORPDFCore.PDFFile|PDF info: " + std::to_wstring(pdf.size()) + L"B (PageCount: -1)"));
    PDFFile buffer;
    buffer.OpenBuffer(pdftest::Array(pdf));
    EXPECT_TRUE(buffer.m_opened);
    // A missing file logs ERR_FILE_OPEN and reports ERR_GENERAL.
    PDFFile missing;
    EXPECT_EQ(ErrorNumberOf([&] { missing.OpenFile(Wide(Fixture("no-such-file.pdf"))); }), ERR_GENERAL);
    EXPECT_TRUE(Logged(L"E|QORPDFCore.PDFFile|Error 5 | Additional information: "));
    EXPECT_TRUE(
        Logged(L"E|QORPDFCore.PDFFile|Error 6 | Additional information: Unexpected exception: PDFCore error "
               L"(QORPDFCoreLib::PDFCoreException)"));
}
