// Repair mode and what a save after it writes, documents with object
// numbers that no cross-reference section lists, and every fixture opened,
// saved and signed, each output checked by qpdf and pdfsig.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TableShares.h"
#include "PdfCoreTestSupport.h"
#include "SigningSupport.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Fixture;
using pdftest::Wide;

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// The innermost error of opening the file, empty when it opens.
std::wstring OpenError(const std::string& path, bool repair) {
    PDFFile file;
    file.m_repairXRef = repair;
    const std::wstring error = pdftest::InnermostError([&] { file.OpenFile(Wide(path)); });
    return error == L"<no exception>" ? std::wstring() : error;
}

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// qpdf --check, ranked: 0 clean, 1 warnings, 2 errors.
int QpdfRank(const std::string& path, std::string* out = nullptr) {
    std::string text;
    const int status = pdftest::Run("qpdf --check '" + path + "'", &text);
    if (out != nullptr) *out = text;
    return status == 0 ? 0 : status == 3 ? 1 : 2;
}

// A small change to the catalog: something for a save to write.
void TouchCatalog(PDFFile& file) {
    file.m_doc->GetRoot(-1)->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PageMode"), QORStringW(L"UseOutlines"),
                                                               true);
}

std::string Save(PDFFile& file, const std::string& out) {
    TouchCatalog(file);
    file.SaveChangesIncrementally();
    const std::string bytes = pdftest::Bytes(file.m_fileBytes);
    pdftest::WriteFile(out, bytes);
    return bytes;
}

// A save of a document whose table had to be rebuilt: refused, asking for
// the file to be repaired first, and nothing left at `out`. The rebuild
// reads it; which objects some other reader's rebuild takes is not known.
void ExpectSaveRefused(PDFFile& file, const std::string& out) {
    const std::wstring error = pdftest::InnermostError([&] { Save(file, out); });
    EXPECT_NE(error.find(L"its cross-reference data do not read"), std::wstring::npos)
        << std::string(error.begin(), error.end());
    EXPECT_NE(error.find(L"Repair the file (save it whole)"), std::wstring::npos);
    EXPECT_NE(pdftest::Run("test -e '" + out + "'"), 0) << "nothing is written";
}

PDFSignerSig InvisibleSigner() {
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    return signer;
}

std::string SignInto(PDFFile& file, const std::string& dir, const std::string& out) {
    PDFSignatureInfo info = file.m_doc->PrepareSignature(InvisibleSigner());
    Bytes cms = pdftest::DetachedCms(dir, info.GetSignedBytes());
    info.SetSignatureContents(cms);
    file.WriteFile(Wide(out));
    return pdftest::ReadFile(out);
}

// The text of /Title in the document's information dictionary.
std::wstring InfoTitle(PDFDoc* doc) {
    const unsigned int info = doc->GetXRefTable()->FindLastInfoObjNum(-1);
    PDFDictionary* dict = PDFDictionary::ResolveDictionary(doc->GetObject(info, -1, true), doc, true);
    if (dict == nullptr) return L"";
    return PDFString::ResolveTextStringValue(dict->GetDictEntry(QORStringW(L"Title")), doc).c_str();
}

bool StartsWith(const std::string& bytes, const std::string& prefix) {
    return bytes.size() >= prefix.size() && bytes.compare(0, prefix.size(), prefix) == 0;
}

// Catalog, page tree and one page, for documents written here by hand.
const char kOnePageObjects[] =
    "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
    "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
    "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>\nendobj\n";

}  // namespace

// Valid documents of the shapes real writers produce (qpdf reads each
// without a warning) open as they are, without repair, and read whole.
TEST(PdfRepair, ValidShapesOpenWithoutRepair) {
    const struct {
        const char* name;
        int fields;  // of /AcroForm /Fields; -1: no form
        int version;
        // Written to; where not, the reason's text holds this.
        const wchar_t* refused = nullptr;
    } cases[] = {
        {"comments.pdf", 1, 14},
        {"xref-w8.pdf", -1, 15},
        {"startxref-one-line.pdf", -1, 14},
        {"startxref-near.pdf", -1, 15},
        {"header-after-junk.pdf", -1, 14},
        {"broken-cms.pdf", 2, 14},
        {"broken-subfilter.pdf", 2, 14},
        {"broken-contents.pdf", 2, 14},
        {"broken-overlap.pdf", 2, 14},
        {"broken-beyond.pdf", 2, 14},
        {"null-annots.pdf", -1, 14},
        {"null-annots-missing.pdf", -1, 14},
        {"null-acroform.pdf", -1, 14},
        {"null-fields.pdf", -1, 14},
        {"null-version.pdf", -1, 14},
        // Shapes that every reader reads one way: offsets from the header with white space before the
        // section; a comment before "trailer" (its comment holds the word
        // trailer, which no rebuild takes: no dictionary follows it); an entry at the line end
        // before its header, or at spaces before it; a cross-reference
        // stream's row for its own number, which no reader follows, naming
        // another object; a hybrid file's objects that only its stream
        // lists; an object stream's object at the place its row names.
        {"base-padded.pdf", -1, 14},
        {"xref-comment-trailer.pdf", -1, 14},
        {"entry-line-end.pdf", -1, 14},
        {"update-row-spaces.pdf", -1, 14},
        {"xref-stream-own-row.pdf", -1, 15},
        {"hybrid-unlisted.pdf", -1, 15},
        {"objstm-index-control.pdf", -1, 15},
        {"linearized-after-junk.pdf", -1, 14},
        // Read from the table by every reader, none rebuilds: bytes after
        // the last %%EOF, none at all, startxref glued to the byte before
        // it; a trailer /Info << >> or written whole; cross-reference and
        // object streams with a null or abbreviated filter, null or empty
        // parameters, /Predictor 1, or a wrong Adler-32.
        {"after-eof-text.pdf", -1, 14},
        {"after-eof-spaces.pdf", -1, 14},
        {"after-eof-nul.pdf", -1, 14},
        {"after-eof-html.pdf", -1, 14},
        {"after-eof-ff.pdf", -1, 14},
        {"no-eof.pdf", -1, 14},
        {"startxref-glued-j.pdf", -1, 14},
        {"startxref-glued-0.pdf", -1, 14},
        {"trailer-info-empty.pdf", -1, 14},
        {"trailer-info-direct.pdf", -1, 14},
        {"xref-filter-null.pdf", -1, 15},
        {"xref-fl.pdf", -1, 15},
        {"xref-parms-null.pdf", -1, 15},
        {"xref-parms-empty.pdf", -1, 15},
        {"xref-predictor-1.pdf", -1, 15},
        {"xref-adler.pdf", -1, 15},
        {"xref-info-empty.pdf", -1, 15},
        {"xref-info-direct.pdf", -1, 15},
        {"objstm-filter-null.pdf", -1, 15},
        {"objstm-parms-null.pdf", -1, 15},
        {"objstm-parms-empty.pdf", -1, 15},
        {"objstm-predictor-1.pdf", -1, 15},
        {"objstm-adler.pdf", -1, 15},
        {"xref-filter-null-catalog.pdf", -1, 15},
        // Beside an unlisted later copy of the page's content that no reader
        // reads: the file is read from its table alone.
        {"xref-filter-null-hidden.pdf", -1, 15},
        // Spellings of the table some reader rebuilds on while the others
        // read it, each number with one copy: every reader reads the same.
        {"split-index-order.pdf", -1, 15},
        {"split-prev-0.pdf", -1, 14},
        {"split-row-nul-type.pdf", -1, 14},
        {"split-subsection-ff.pdf", -1, 14},
        {"split-subsection-spaces.pdf", -1, 14},
        {"split-subsection-tab.pdf", -1, 14},
        {"split-xref-glued-digit.pdf", -1, 14},
        {"split-xref-glued-letter.pdf", -1, 14},
        {"compressed-undefined-ref.pdf", -1, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Fixture(std::string("pdf-shapes/") + c.name);
        ASSERT_EQ(QpdfRank(path), 0);
        ASSERT_EQ(OpenError(path, false), L"");
        PDFFile file;
        file.OpenFile(Wide(path));
        int pages = 0, major = 0, minor = 0;
        long fields = -1;
        const std::wstring error = pdftest::InnermostError([&] {
            pages = file.m_doc->GetPageCount();
            file.m_doc->GetPDFVersion(major, minor);
            // A null entry, or one naming no object, is an absent one.
            PDFDictionary* form = PDFObjHelper::ResolveOptional<PDFDictionary>(
                file.m_doc->GetRoot(-1)->GetDictEntry(QORStringW(L"AcroForm")), file.m_doc);
            PDFArray* list = form != nullptr ? PDFObjHelper::ResolveOptional<PDFArray>(
                                                   form->GetDictEntry(QORStringW(L"Fields")), file.m_doc)
                                             : nullptr;
            if (list != nullptr) fields = static_cast<long>(list->Size());
        });
        EXPECT_EQ(error, L"<no exception>");
        EXPECT_EQ(pages, 1);
        EXPECT_EQ(major * 10 + minor, c.version);
        EXPECT_EQ(fields, c.fields);
        QORStringW why;
        if (c.refused == nullptr) {
            EXPECT_FALSE(file.m_doc->IsAmbiguous(&why)) << Narrow(why.c_str());
        } else {
            EXPECT_TRUE(file.m_doc->IsAmbiguous(&why));
            EXPECT_NE(std::wstring(why.c_str()).find(c.refused), std::wstring::npos) << Narrow(why.c_str());
        }
    }
}

// Where readers agree on a number read two ways, the library reads it as
// they do: of two rows of one section the first; of two entries of an
// object stream the one its row names.
TEST(PdfRepair, RepeatedNumbersReadAsReadersReadThem) {
    {
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdf-shapes/dup-row.pdf")));
        PDFStreamContent* content =
            PDFStreamContent::ResolveStreamContent(file.m_doc->GetObject(4, -1, true), file.m_doc);
        ASSERT_NE(content, nullptr);
        EXPECT_NE(pdftest::Bytes(content->GetDecodedData(file.m_doc)).find("(First row)"), std::string::npos);
    }
    const struct {
        const char* name;
        double width;
    } cases[] = {{"pdf-shapes/objstm-repeat-first.pdf", 612}, {"pdf-shapes/objstm-repeat-second.pdf", 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        file.OpenFile(Wide(Fixture(c.name)));
        EXPECT_EQ(file.m_doc->GetPageWidth(1, false), c.width);
    }
}

// A document whose trailer entries stand only in a cross-reference stream
// stays encrypted when its cross-reference data has to be rebuilt: strings
// read decrypted. Read, not written.
TEST(PdfRepair, RebuildKeepsTheEncryptionOfStreamTrailers) {
    for (const char* name : {"r4-aesv2-objstm", "r2-rc4-40-objstm"}) {
        SCOPED_TRACE(name);
        const std::string broken = Fixture(std::string("pdf-repair/") + name + "-broken.pdf");
        EXPECT_NE(OpenError(broken, false), L"");
        const std::string dir = pdftest::ScratchDir(std::string("repair-enc-") + name);
        PDFFile file;
        file.m_repairXRef = true;
        file.OpenFile(Wide(broken));
        PDFDoc* doc = file.m_doc;
        EXPECT_TRUE(doc->IsEncrypted());
        EXPECT_EQ(InfoTitle(doc), L"Pelmora secret title");
        EXPECT_EQ(doc->GetPageCount(), 1);
        ExpectSaveRefused(file, dir + "/saved.pdf");
    }
}

// What a normal open refuses for its encryption, a repair refuses with the
// same error, whether or not the cross-reference data had to be rebuilt.
TEST(PdfRepair, RepairRefusesWhatANormalOpenRefusesForItsEncryption) {
    const struct {
        const char* intact;
        const char* broken;
        const wchar_t* error;
    } cases[] = {
        {"pdf-encrypted/r6-aes256-objstm.pdf", "pdf-repair/r6-aes256-objstm-broken.pdf",
         L"Unsupported revision of standard security handler"},
        {"pdf-repair/user-password-objstm.pdf", "pdf-repair/user-password-objstm-broken.pdf",
         L"User password is required before the document can be opened"},
        {"pdf-repair/pubkey.pdf", "pdf-repair/pubkey-broken.pdf", L"Unsupported security handler"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        EXPECT_EQ(OpenError(Fixture(c.intact), false), c.error);
        EXPECT_EQ(OpenError(Fixture(c.intact), true), c.error);
        EXPECT_EQ(OpenError(Fixture(c.broken), true), c.error);
    }
}

// A rebuild places the objects of the object streams it finds: every object
// of the intact file reads the same from the rebuilt one. A save after it is
// refused.
TEST(PdfRepair, RebuildPlacesTheObjectsOfObjectStreams) {
    const std::string original = Fixture("pdf-kinds/xref-stream.pdf");
    ASSERT_EQ(QpdfRank(original), 0);
    const std::string broken = Fixture("pdf-repair/objstm-broken.pdf");
    const std::string dir = pdftest::ScratchDir("repair-objstm");
    PDFFile file;
    file.m_repairXRef = true;
    file.OpenFile(Wide(broken));
    EXPECT_EQ(file.m_doc->GetPageCount(), 3);
    PDFFile intact;
    intact.OpenFile(Wide(original));
    int compared = 0;
    for (unsigned int n : intact.m_doc->GetXRefTable()->GetObjNums(0)) {
        const XRefTableData* row = intact.m_doc->GetXRefTable()->FindXRefRecord(n, -1);
        if (row == nullptr || row->isFree) continue;
        PDFObj* before = intact.m_doc->GetObject(n, -1, true);
        PDFObj* after = file.m_doc->GetObject(n, -1, true);
        EXPECT_TRUE(before->IsEqual(after)) << "object " << n;
        ++compared;
    }
    EXPECT_GT(compared, 3);
    ExpectSaveRefused(file, dir + "/saved.pdf");
}

// Object numbers that no section lists are free: such documents open
// normally and are signed.
TEST(PdfRepair, NumbersNoSectionListsAreFree) {
    const struct {
        const char* path;
        std::vector<unsigned int> unlisted;
        int pages;
    } cases[] = {
        {"pdf-revisions/missing-numbers.pdf", {4, 5}, 1},
        {"pdf-repair/classic-gap-one.pdf", {3}, 1},
        {"pdf-repair/xrefstm-gap.pdf", {4}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string input = Fixture(c.path);
        ASSERT_EQ(QpdfRank(input), 0);
        const std::string dir = pdftest::ScratchDir(std::string("repair-gap-") + std::to_string(&c - cases));
        PDFFile file;
        file.OpenFile(Wide(input));
        for (unsigned int n : c.unlisted) EXPECT_EQ(file.m_doc->GetObject(n, -1, true), file.m_doc->GetNullObj()) << n;
        EXPECT_EQ(file.m_doc->GetPageCount(), c.pages);
        const std::string out = dir + "/signed.pdf";
        EXPECT_TRUE(StartsWith(SignInto(file, dir, out), pdftest::ReadFile(input)));
        std::string check;
        EXPECT_EQ(QpdfRank(out, &check), 0) << check;
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.count, 1) << sig.text;
        EXPECT_EQ(sig.valid, 1) << sig.text;
    }
}

// Listed numbers far apart (one free row of number 4 000 000, 150 free rows
// 16 000 apart) or a trailer's /Size far above them: what a signature
// writes follows the objects it writes, never the numbers between the rows,
// so the output stays within a few kilobytes of the input. Its /Size is
// still one above the highest number of every revision.
TEST(PdfRepair, SignedOutputIsBoundedByTheInput) {
    const char* const paths[] = {"pdf-repair/far-free-row.pdf", "pdf-repair/far-free-row-stream.pdf",
                                 "pdf-repair/far-size.pdf", "pdf-repair/spread-free-rows.pdf"};
    for (const char* const& path : paths) {
        const std::string input = Fixture(path);
        const std::string inputBytes = pdftest::ReadFile(input);
        const int inputRank = QpdfRank(input);
        for (bool repair : {false, true}) {
            SCOPED_TRACE(std::string(path) + (repair ? " (repair)" : ""));
            const std::string dir = pdftest::ScratchDir(std::string("bounded-") + std::to_string(&path - paths) +
                                                        (repair ? "-repair" : ""));
            PDFFile file;
            file.m_repairXRef = repair;
            file.OpenFile(Wide(input));
            const std::string out = dir + "/signed.pdf";
            const std::string bytes = SignInto(file, dir, out);
            ASSERT_TRUE(StartsWith(bytes, inputBytes));
            EXPECT_LT(bytes.size(), inputBytes.size() + (24u << 10));
            PDFFile again;
            again.OpenFile(Wide(out));
            EXPECT_EQ(again.m_doc->GetPageCount(), 1);
            const size_t size = bytes.rfind("/Size ");
            ASSERT_NE(size, std::string::npos);
            EXPECT_EQ(std::stoul(bytes.substr(size + 6, 16)), again.m_doc->GetXRefTable()->GetLastObjNum(-1) + 1);
            std::string check;
            EXPECT_LE(QpdfRank(out, &check), inputRank) << check;
            const pdftest::PdfSig sig = pdftest::Verify(out);
            EXPECT_EQ(sig.count, 1) << sig.text;
            EXPECT_EQ(sig.valid, 1) << sig.text;
        }
    }
}

// The fixture directories that hold documents; a new one must be named
// here (FixtureDirectoriesAreAllListed) so that the matrix covers it. The
// larger ones are dealt out over shards, each its own test, so that they run
// side by side and none comes near the time limit on a machine whose every
// core is busy: shard i of n takes every nth document of the sorted listing,
// from the ith on.
const struct {
    const char* directory;
    int shards;
} kDocumentDirectories[] = {
    {"pdfs", 1},          {"pdf-kinds", 2},         {"pdf-kinds/hostile", 5}, {"pdf-encrypted", 3},
    {"pdf-revisions", 1}, {"pdf-repair", 2},        {"pdf-shapes", 48},       {"pdf-certified", 1},
    {"pdf-numbers", 3},   {"pdf-shapes/oracle", 3}, {"pdf-grammar", 6}};

struct Shard {
    std::string directory;
    int index = 0;
    int count = 1;
};

// The shard's name in test names and scratch directories.
std::string ShardName(const Shard& shard) {
    std::string name = shard.directory;
    for (char& ch : name)
        if (ch == '/' || ch == '-') ch = '_';
    if (shard.count > 1) name += "_" + std::to_string(shard.index) + "_of_" + std::to_string(shard.count);
    return name;
}

void PrintTo(const Shard& shard, std::ostream* os) { *os << ShardName(shard); }

std::vector<Shard> Shards() {
    std::vector<Shard> shards;
    for (const auto& d : kDocumentDirectories)
        for (int i = 0; i < d.shards; ++i) shards.push_back({d.directory, i, d.shards});
    return shards;
}

// Why readers read a document two ways.
const wchar_t kTwoSections[] =
    L"The end of the file names two different cross-reference sections (startxref): readers disagree on its newest "
    L"revision, and no revision is added to it";
const wchar_t kTwoBases[] =
    L"The cross-reference sections are found both counted from the first byte of the file and from its header, and "
    L"read as two different documents: readers disagree on its content, and no revision is added to it";
const wchar_t kObjectStream[] =
    L"An object stream holds one object number twice: readers disagree on which counts, and no revision is added to "
    L"it";
const wchar_t kObjectStreamIndex[] =
    L"The cross-reference entry of an object names a place in its object stream that holds another object or none: "
    L"readers disagree on which object counts, and no revision is added to it";
const wchar_t kObjectStreamLayout[] =
    L"An object stream's index does not lay out its objects as every reader slices them (offsets in plain digits, "
    L"rising from the first object at /First, each object ending before the next one's offset): readers read its "
    L"objects cut short, shifted or not at all, and no revision is added to it";
const wchar_t kNestedObjectStream[] =
    L"An object stream is itself stored in an object stream: readers disagree on the objects it holds, and no "
    L"revision is added to it";
const wchar_t kHybridFree[] =
    L"A classic cross-reference section marks an object free that the cross-reference stream its /XRefStm names "
    L"lists: readers disagree on whether it exists, and no revision is added to it";
const wchar_t kGeneration[] =
    L"A reference names another generation than its object's cross-reference entry: readers disagree on whether it "
    L"leads to the object, and no revision is added to it";
const wchar_t kXRefStreamNumber[] =
    L"A cross-reference stream bears the number of an object that the rows readers follow place elsewhere (or "
    L"nowhere): some readers take the stream for that object, others the object, and no revision is added to it";
const wchar_t kIndexOrder[] =
    L"A cross-reference stream lists its subsections (/Index) out of order and the file holds another section: some "
    L"readers pair its rows with other numbers and take the other section's objects, and no revision is added to it";
const wchar_t kXRefSize[] =
    L"A cross-reference stream gives a negative /Size: some readers read no document, others its rows, and no "
    L"revision is added to it";
const wchar_t kStreamEnd[] =
    L"The data of a stream the document reaches are not closed by endstream where its /Length ends, and the first "
    L"endstream after them stands past the object's endobj: readers take different data for it, and no revision is "
    L"added to it";
const wchar_t kStreamLength[] =
    L"A stream the document reaches has no /Length that ends its data at endstream (none, no integer, or one "
    L"that misses): a rebuilding reader takes none of its data, the others read them to endstream, and no "
    L"revision is added to it";
const wchar_t kRawDeflate[] =
    L"A stream of the document is filtered with FlateDecode but its data have no zlib header: some readers show "
    L"its content, others none, and no revision is added to it";
const wchar_t kPageTree[] =
    L"The page tree is not written as every reader walks it (a node typed otherwise than its place, a /Count "
    L"that is not the count of pages below, a kid that is null, a number or no object, a node met twice, a "
    L"/Parent naming another node): readers show different pages, and no revision is added to it";
const wchar_t kContentEndstream[] =
    L"A content stream the document reaches holds the keyword endstream among its operators: some readers end its "
    L"content there, others draw what follows, and no revision is added to it";
const wchar_t kContentFont[] =
    L"A content stream the document reaches selects a font its resources do not hold for every reader";
const wchar_t kContentText[] = L"A content stream the document reaches shows text with no text object open";
const wchar_t kContentNoFont[] = L"A content stream the document reaches shows text before any font is selected";
const wchar_t kContentShows[] =
    L"A content stream the document reaches shows text by operands of another shape than the show's own";
const wchar_t kContentDrawn[] =
    L"A content stream the document reaches names a resource (an XObject, a graphics state, a shading, a colour "
    L"space, a pattern, optional content) its resources do not hold for every reader";
const wchar_t kContentDeviceName[] =
    L"A content stream the document reaches paints with a device's colour space (by cs, g, rg, k or an inline "
    L"image) while its resources hold a colour space under that device's own name";
const wchar_t kContentOptional[] =
    L"A content stream the document reaches begins optional content by a dictionary readers weigh apart";
const wchar_t kContentFilter[] =
    L"A content stream the document reaches is filtered so that readers decode it apart or not at all";
const wchar_t kUnparsed[] =
    L"An object the document reaches stands where its cross-reference entry leads but does not parse here (a "
    L"dictionary key that is not a name): some readers read no document or drop the object, "
    L"others read what they can of it, and no revision is added to it";
const wchar_t kStrayToken[] =
    L"An object the document reaches holds a token that is no PDF value (a stray word, brace or keyword): readers "
    L"recover from it differently (some read no document, others drop it or pair the tokens around it), and no "
    L"revision is added to it";
const wchar_t kSignedReference[] =
    L"An object the document reaches holds a reference whose number or generation is written with a sign";
const wchar_t kLongName[] = L"A name of the document is longer than 127 bytes";
const wchar_t kStreamStart[] =
    L"A stream of the document has bytes other than a line end (a tab, a form feed, a NUL) between the keyword "
    L"stream and its data";
const wchar_t kRootKind[] = L"The document's catalog is not a plain dictionary";
const wchar_t kValueKind[] = L"An entry the readers use to draw a page is of another kind than every reader requires";
const wchar_t kRotate[] = L"A page's /Rotate is not an integer multiple of 90";
const wchar_t kContentsMember[] = L"A page's /Contents lists a member that is not a stream";

const wchar_t kRepeatedKey[] =
    L"A dictionary of the document gives one key twice with different values: readers read it differently (some "
    L"take the first, others the last), and no revision is added to it";
const wchar_t kNameEscape[] =
    L"A name of the document holds a # followed by one hexadecimal digit alone, or #00: readers read it "
    L"differently, and no revision is added to it";
const wchar_t kTrailerKey[] =
    L"A trailer or cross-reference stream dictionary gives a key that decides what is read (/Root, /Info, /Prev, "
    L"/XRefStm, /Encrypt, /Size, or how the section reads) twice with different values: readers take different "
    L"ones, and no revision is added to it";
const wchar_t kTrailerEscape[] =
    L"A trailer or cross-reference stream dictionary holds a name with a # followed by one hexadecimal digit alone, "
    L"or #00: readers split its entries differently and may take another /Root or /Prev, and no revision is added "
    L"to it";
const wchar_t kTrailerHex[] =
    L"A trailer or cross-reference stream dictionary holds a hex string with delimiters among bytes that are no "
    L"hexadecimal digits: some readers end the string at the first such byte and read what follows it as entries, "
    L"and no revision is added to it";

const wchar_t kIndexLayout[] = L"An object stream's index does not lay out its objects as every reader slices them";
const wchar_t kRebuildLosesHeld[] =
    L"objects it reaches are held in object streams: a reader that rebuilds the table on such a reference finds none";

// The document pdfsig signed, which the hidden copies of pdf-shapes follow.
const char kSignedOnce[] = "pdf-kinds/signed-once.pdf";

// Refusals that are the sound answer for a document qpdf finds clean, each
// known by a part of its text. Where the text names an offset in a copy
// appended to a document another tool signed, it holds "@" for that offset,
// counted from the signed document's end as read from the document itself
// (its size plus `past`, where the copy's keyword "obj" stands): pdfsig's
// output is as long as the font and certificates it embeds.
constexpr const wchar_t* kLinearizedBehindJunk =
    L"a linearization dictionary whose /L is the file's length leads a reader to another first section than the "
    L"one the last startxref names";

const struct {
    const char* path;
    const wchar_t* error;
    const char* base = nullptr;
    size_t past = 0;
} kExpectedRefusals[] = {
    {"pdf-encrypted/no-annotate.pdf",
     L"The permissions of the encrypted document allow neither form filling nor annotations: no signature field "
     L"can be added"},
    {"pdf-certified/certified-p1.pdf",
     L"The document is certified with no changes permitted (DocMDP permission 1): no signature field can be added"},
    {"pdf-certified/certified-p1-comment.pdf",
     L"The document is certified with no changes permitted (DocMDP permission 1): no signature field can be added"},
    {"pdf-certified/certified-unreadable.pdf",
     L"The document names a certification (DocMDP) that cannot be read: no signature field can be added"},
    // Readers that read the file from its table read it two ways.
    {"pdf-grammar/endstream-line-inside-indirect.pdf", kContentEndstream},
    {"pdf-grammar/endstream-line-inside.pdf", kContentEndstream},
    {"pdf-grammar/endstream-word-array.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-array-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-in-array-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-png-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-png-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-parms-empty-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-parms-null-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-cut-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-flate-no-adler-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-ahx-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-ahx-short-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-a85-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-rl-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-lzw-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-lzw-early0-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-lzw-png-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-ahx-flate-inside.pdf", kContentEndstream},
    {"pdf-grammar/content-a85-lzw-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-form-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-form-subtype-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-ap-no-subtype-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-ap-state-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-ap-ref-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-ap-down-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-pattern-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-type3-inside.pdf", kContentEndstream},
    {"pdf-grammar/route-smask-inside.pdf", kContentEndstream},
    {"pdf-grammar/font-page-absent.pdf", kContentFont},
    {"pdf-grammar/font-form-absent.pdf", kContentFont},
    {"pdf-grammar/font-form-bare-absent.pdf", kContentFont},
    {"pdf-grammar/font-form-page-only.pdf", kContentFont},
    {"pdf-grammar/xobject-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/xobject-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/xobject-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/gstate-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/gstate-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/gstate-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/properties-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/properties-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/properties-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/shading-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/shading-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/shading-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/pattern-form-page-only.pdf", kContentDrawn},
    {"pdf-grammar/pattern-form-absent.pdf", kContentDrawn},
    {"pdf-grammar/pattern-page-absent-many.pdf", kContentDrawn},
    {"pdf-grammar/properties-number-after.pdf", kContentDrawn},
    {"pdf-grammar/properties-number-before.pdf", kContentDrawn},
    {"pdf-grammar/properties-after-dictionary.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-short-absent.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-device-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-device-pattern-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-device-fill-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-device-rgb-fill-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-device-inline-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-device-inline-short-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-default-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-default-cs-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-default-rgb-held.pdf", kContentDeviceName},
    {"pdf-grammar/colorspace-default-inline-held.pdf", kContentDeviceName},
    {"pdf-grammar/properties-tag-prefix.pdf", kContentDrawn},
    {"pdf-grammar/properties-tag-other.pdf", kContentDrawn},
    {"pdf-grammar/properties-type-absent.pdf", kContentOptional},
    {"pdf-grammar/properties-type-membership.pdf", kContentOptional},
    {"pdf-grammar/properties-membership-expression.pdf", kContentOptional},
    {"pdf-grammar/properties-membership-single.pdf", kContentOptional},
    {"pdf-grammar/properties-inline-membership.pdf", kContentDrawn},
    {"pdf-grammar/properties-tag-marked.pdf", kContentDrawn},
    {"pdf-grammar/properties-tag-dictionary.pdf", kContentDrawn},
    {"pdf-grammar/properties-form-control.pdf", kContentOptional},
    {"pdf-grammar/properties-form-raw-control.pdf", kContentOptional},
    {"pdf-grammar/properties-group-unlisted.pdf", kContentOptional},
    {"pdf-grammar/properties-group-unlisted-base.pdf", kContentOptional},
    {"pdf-grammar/font-raw-absent.pdf", kContentFont},
    {"pdf-grammar/xobject-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/gstate-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/properties-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/shading-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/colorspace-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/pattern-form-page-only-raw.pdf", kContentDrawn},
    {"pdf-grammar/text-outside-raw.pdf", kContentText},
    {"pdf-grammar/drawn-streams-many.pdf", kContentDrawn},
    {"pdf-grammar/drawn-shared-many.pdf", kContentDrawn},
    {"pdf-grammar/text-outside-tj.pdf", kContentText},
    {"pdf-grammar/text-outside-quote.pdf", kContentText},
    {"pdf-grammar/text-outside-shared.pdf", kContentText},
    {"pdf-grammar/text-outside-form.pdf", kContentText},
    {"pdf-grammar/text-nofont-page.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-restored.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-ap.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-form-drawn.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-form-restored.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-form-nested.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-form-left.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-ap-form.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-raw-restored.pdf", kContentNoFont},
    {"pdf-grammar/text-operands-name-before.pdf", kContentShows},
    {"pdf-grammar/text-operands-number-after.pdf", kContentShows},
    {"pdf-grammar/text-operands-two-strings.pdf", kContentShows},
    {"pdf-grammar/text-operands-arrays.pdf", kContentShows},
    {"pdf-grammar/text-operands-dquote-three-numbers.pdf", kContentShows},
    {"pdf-grammar/text-nofont-pattern.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-pattern-form-font.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-pattern-form.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-smask.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-smask-font-after.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-type3.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-smask-inline.pdf", kContentNoFont},
    {"pdf-grammar/text-nofont-type3-inline.pdf", kContentNoFont},
    // Filters no reader decodes content through, or that only some take.
    {"pdf-grammar/content-unknown.pdf", kContentFilter},
    {"pdf-grammar/content-short-key.pdf", kContentFilter},
    // A page whose content inflates to 300 MiB from 300 KB: past what a
    // judgement spends on it, whether it holds the keyword is not known.
    {"pdf-kinds/hostile/deflate-bomb.pdf",
     L"A content stream the document reaches inflates past the budget for decoding (a deflate bomb or a content far "
     L"larger than the file)"},
    {"pdf-grammar/pages-count-lying.pdf", kPageTree},
    {"pdf-grammar/pages-parent-wrong.pdf", kPageTree},
    {"pdf-grammar/pages-parent-self.pdf", kPageTree},
    {"pdf-grammar/pages-parent-repeated-self.pdf", kPageTree},
    {"pdf-grammar/pages-parent-loop.pdf", kPageTree},
    {"pdf-grammar/pages-parent-self-objstm.pdf", kPageTree},
    {"pdf-shapes/base-both.pdf", kTwoBases},
    {"pdf-shapes/hybrid-free-listed.pdf", kHybridFree},
    {"pdf-shapes/objstm-index-none.pdf", kObjectStreamIndex},
    {"pdf-shapes/objstm-index-other.pdf", kObjectStreamIndex},
    {"pdf-shapes/objstm-repeat-first.pdf", kObjectStream},
    {"pdf-shapes/objstm-repeat-second.pdf", kObjectStream},
    {"pdf-shapes/objstm-update-stream-index-order.pdf", kIndexOrder},
    {"pdf-shapes/oracle/r2-000506-null-annots-missing.pdf", kStreamLength},
    {"pdf-shapes/oracle/sweep-xref-stream-as-content-zeros-generation-row-into.pdf", kXRefStreamNumber},
    {"pdf-shapes/tail-after.pdf", kTwoSections},
    {"pdf-shapes/tail-inside.pdf", kTwoSections},
    {"pdf-shapes/update-stream-index-order.pdf", kIndexOrder},
    {"pdf-shapes/xref-stream-as-content.pdf", kXRefStreamNumber},
    // Outside the grammar of files every reader reads from its table (bytes
    // before the header, a tail or section in a looser form, a header spelled
    // otherwise, an update the rows do not account for), where the bytes hold
    // what a rebuild may take that no section lists: an unlisted header, a
    // stray trailer, an object stream no row names, a later copy of an object
    // the document reaches. Which reader rebuilds is not asked; the file is
    // to be repaired first.
    {"pdf-grammar/dss-certs-objstm-ref.pdf",
     L"object 3 in the object stream object 15 at offset 18144, at a place no row names it at"},
    {"pdf-grammar/objstm-found-ascii85.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-asciihex.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-lzw.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-nreal.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-otherkey.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-runlength.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-typeref.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/objstm-found-typex.pdf",
     L"an object header \"20 0 obj\" at offset 576 that no cross-reference section lists"},
    {"pdf-grammar/lex-header-inside.pdf",
     L"an object header \"4 0 obj\" at offset 251 that no cross-reference section lists"},
    // An object-stream index that runs into "R": its last pair reads as a
    // reference into the stream being loaded (poppler reads no page).
    {"pdf-grammar/lex-index-then-r.pdf", L"Object refers to itself while it is loaded"},
    {"pdf-grammar/lex-index-then-r.pdf", L"an object stream that does not read here, object 6 at offset 137"},
    {"pdf-grammar/stray-trailer-direct-junk.pdf",
     L"an object header \"8 0 obj\" at offset 630 that no cross-reference section lists"},
    {"pdf-grammar/stray-trailer-direct-ocprops.pdf",
     L"an object header \"8 0 obj\" at offset 618 that no cross-reference section lists"},
    {"pdf-grammar/stray-trailer-direct-prev0.pdf",
     L"an object header \"8 0 obj\" at offset 605 that no cross-reference section lists"},
    {"pdf-grammar/stray-trailer-spaces-junk.pdf",
     L"an object header \"8 0 obj\" at offset 630 that no cross-reference section lists"},
    {"pdf-grammar/stray-trailer-spaces-ocprops.pdf",
     L"an object header \"8 0 obj\" at offset 618 that no cross-reference section lists"},
    {"pdf-grammar/stray-trailer-spaces-prev0.pdf",
     L"an object header \"8 0 obj\" at offset 605 that no cross-reference section lists"},
    {"pdf-grammar/unlisted-objstm-next-asciihex.pdf",
     L"an object header \"40 0 obj\" at offset 631 that no cross-reference section lists"},
    {"pdf-grammar/unlisted-objstm-next-at-0.pdf",
     L"an object header \"40 0 obj\" at offset 598 that no cross-reference section lists"},
    {"pdf-grammar/unlisted-objstm-next-typeref.pdf",
     L"an object header \"40 0 obj\" at offset 674 that no cross-reference section lists"},
    {"pdf-grammar/unlisted-objstm-next.pdf",
     L"an object header \"40 0 obj\" at offset 631 that no cross-reference section lists"},
    {"pdf-grammar/xref-w542-update.pdf",
     L"object 3 stands in an object stream and in a header of its own at offset 125"},
    // An older section's row that leads to no header (PDFBox checks it and
    // searches the file), a subsection from 1 opened by the free list's head
    // (poppler moves its rows down a number): outside the grammar, beside an
    // unlisted later copy of the page text.
    {"pdf-grammar/rows-older-freed.pdf",
     L"an object header \"4 0 obj\" at offset 616 that no cross-reference section lists"},
    {"pdf-grammar/rows-start-at-1.pdf",
     L"an object header \"5 0 obj\" at offset 413 that no cross-reference section lists"},
    // A free row of a cross-reference stream under generation 0x80000000
    // (poppler's reading of the table fails): outside the grammar, beside
    // an unlisted later copy of the page text.
    {"pdf-grammar/gen-over-dss.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/gen-over-lin.pdf",
     L"an object header \"5 0 obj\" at offset 636 that no cross-reference section lists"},
    {"pdf-grammar/gen-over-update.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    // Nothing a rebuild would take otherwise, but once an update follows,
    // poppler's reading fails past it.
    {"pdf-grammar/gen-over-update-alone.pdf",
     L"a cross-reference stream holds a row whose generation some reader does not read"},
    {"pdf-grammar/gen-over-update-alone-junk.pdf",
     L"a cross-reference stream holds a row whose generation some reader does not read"},
    // A /Size past 8 388 608 or a listed number past 8 388 607 (mupdf
    // repairs), a stream's /Index with an empty pair or none (PDFBox and
    // qpdf pair its rows otherwise, or rebuild): outside the grammar, beside
    // an unlisted later copy of the page text.
    {"pdf-grammar/number-over-classic.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/number-over-dss.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/number-over-stream.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/size-over-classic.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/xref-index-none.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    {"pdf-grammar/xref-index-zero.pdf",
     L"an object header \"4 0 obj\" at offset 384 that no cross-reference section lists"},
    {"pdf-grammar/xref-index-zero-dss.pdf",
     L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
    // A dictionary with /Root after an endstream in a stream whose /Length
    // is a reference: mupdf's repair ends the data there and takes it.
    // Linearized files behind bytes before the header: poppler finds the
    // header in the first KiB and the linearization dictionary right after
    // it, /L the whole file's length, and reads the first-page section as
    // its first; the last startxref names another.
    {"pdf-grammar/lin-junk-crafted-comment.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-control.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-hint-page-other.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-hint-width-32.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-hint-width-33.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-inherited.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-length-ref.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-crafted-t-other.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-empty-tree.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-gs-manual.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-gs-sample.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-mutool-manual.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-mutool-sample.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-pymupdf-sample.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-aes.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-inherited-boxes.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-n-short.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-o-other.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-objstm.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-one-page.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lin-junk-qpdf-sample.pdf", kLinearizedBehindJunk},
    {"pdf-grammar/lenref-root-junk.pdf", L"a dictionary's /Root at offset 991, in the data of object 6"},
    {"pdf-grammar/lenref-root-prev0.pdf", L"a dictionary's /Root at offset 966, in the data of object 6"},
    {"pdf-grammar/lenbad-header-passed.pdf", L"the header of object 4 at offset 332 lies in the data of object 6"},
    // A lone '>' as an unused entry's value in the only cross-reference
    // stream: poppler's parser ends the dictionary there and opens nothing.
    {"pdf-grammar/xref-stream-stray-token.pdf", kStrayToken},
    {"pdf-shapes/split-xref-entry-angle.pdf", kStrayToken},
    // The data of a stream whose end is misspelled run, for mupdf's repair,
    // to the end of the file: the font after it is no object to that
    // rebuild.
    {"pdf-shapes/stream-end-misspelled.pdf", L"the header of object 5 at offset 341 lies in the data of object 4"},
    // An object stream mupdf (/First + /N - 1 past 8 388 607) or poppler
    // (more than 1 000 000 objects) does not open.
    {"pdf-grammar/objstm-first-over.pdf",
     L"the object stream object 6 at offset 134 holds more objects, or starts them farther, than some reader opens"},
    {"pdf-grammar/objstm-n-over.pdf",
     L"the object stream object 6 at offset 134 holds more objects, or starts them farther, than some reader opens"},
    // An object stream whose index ends before /N pairs (every reader
    // reads each object it holds as null), or typed otherwise than
    // /ObjStm (qpdf and poppler read it all the same).
    {"pdf-grammar/objstm-n-past-index.pdf", L"an object stream does not read in the plain form"},
    {"pdf-grammar/objstm-type-other.pdf", L"an object stream does not read in the plain form"},
    {"pdf-numbers/objstm-a85.pdf", L"an object stream that does not read here, object 7 at offset 846"},
    {"pdf-numbers/objstm-ahx.pdf", L"an object stream that does not read here, object 7 at offset 846"},
    {"pdf-shapes/after-eof-window-edge-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 584 that no cross-reference section lists"},
    // Signing writes a compressed object a second time, after the object
    // stream that holds it; bytes before the header keep the output outside
    // the grammar, where a rebuild may take either copy.
    {"pdf-shapes/compressed-tree-after-junk.pdf", L"object 1 is also held by an object stream at offset 220"},
    {"pdf-shapes/copy-scan-comment-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 694 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-comment-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 694 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-endobj-line-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 692 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-endobj-line-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 692 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-name-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 694 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-name-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 694 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-nul-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 692 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-nul-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 692 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-string-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 693 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-string-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 693 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-word-catalog-row-nul.pdf",
     L"an object header \"1 0 obj\" at offset 693 that no cross-reference section lists"},
    {"pdf-shapes/copy-scan-word-page-row-nul.pdf",
     L"an object header \"3 0 obj\" at offset 693 that no cross-reference section lists"},
    {"pdf-shapes/dup-row.pdf", L"an object header \"4 0 obj\" at offset 594 that no cross-reference section lists"},
    {"pdf-shapes/entry-inside-other.pdf",
     L"an object header \"4 0 obj\" at offset 251 that no cross-reference section lists"},
    {"pdf-shapes/free-row-header.pdf",
     L"an object header \"4 0 obj\" at offset 251 that no cross-reference section lists"},
    {"pdf-shapes/no-eof-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 584 that no cross-reference section lists"},
    {"pdf-shapes/null-annots-missing-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 599 that no cross-reference section lists"},
    {"pdf-shapes/objstm-twice-listed.pdf",
     L"object 3 in the object stream object 7 at offset 499, at a place no row names it at"},
    {"pdf-shapes/objstm-twice-same.pdf",
     L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
    {"pdf-shapes/objstm-twice-unlisted.pdf",
     L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
    {"pdf-shapes/objstm-update-table-subsection-spaces.pdf",
     L"object 3 is also held by an object stream at offset 176"},
    {"pdf-shapes/objstm-update-table-subsection-tab.pdf", L"object 3 is also held by an object stream at offset 176"},
    {"pdf-shapes/oracle/001924-null-annots-missing.pdf",
     L"an object header \"4 0 obj\" at offset 430 that no cross-reference section lists"},
    {"pdf-shapes/oracle/r2-000506-null-annots-missing.pdf",
     L"an object header \"4 0 obj\" at offset 430 that no cross-reference section lists"},
    {"pdf-shapes/oracle/r3-005302-objstm-twice-unlisted.pdf",
     L"an object header \"7 0 obj\" at offset 703 that no cross-reference section lists"},
    {"pdf-shapes/oracle/r4-000846-objstm-twice-unlisted.pdf",
     L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
    {"pdf-shapes/oracle/r4-001252-objstm-twice-unlisted.pdf",
     L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
    {"pdf-shapes/oracle/twin-objstm-twice-unlisted-objstm-suffix.pdf",
     L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-compressed-page-after-junk.pdf", L"object 3 is also held by an object stream at offset 299"},
    {"pdf-shapes/rebuild-compressed-page-before-header.pdf",
     L"an object header \"3 0 obj\" at offset 4 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-comment-gen.pdf",
     L"an object header at offset 432 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-comment-number.pdf",
     L"an object header at offset 432 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-gen-zeros.pdf",
     L"an object header \"4 0000000 obj\" at offset 435 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-lines.pdf",
     L"an object header \"4 0 obj\" at offset 435 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-minus-zero.pdf",
     L"an object header at offset 430 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-signs.pdf", L"an object header at offset 431 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-zeros.pdf",
     L"an object header \"0000000004 0 obj\" at offset 439 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy.pdf",
     L"an object header \"4 0 obj\" at offset 429 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-orphan-xref-dict.pdf",
     L"an object header \"10 0 obj\" at offset 1001 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-same.pdf",
     L"an object header \"4 0 obj\" at offset 429 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-second-trailer.pdf", L"a trailer at offset 996 that no chain of sections reaches"},
    {"pdf-shapes/rebuild-junk200-copy.pdf",
     L"an object header \"4 0 obj\" at offset 615 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-tail-ctrl-z-copy.pdf",
     L"an object header \"4 0 obj\" at offset 415 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-tail-page-appended.pdf",
     L"an object header \"7 0 obj\" at offset 598 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-tail-text-line-copy.pdf",
     L"an object header \"4 0 obj\" at offset 415 that no cross-reference section lists"},
    {"pdf-shapes/scan-missed-comment-row-nul-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 321 that no cross-reference section lists"},
    {"pdf-shapes/scan-missed-comment-row-nul.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 317"},
    {"pdf-shapes/scan-missed-crlf-row-nul-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 321 that no cross-reference section lists"},
    {"pdf-shapes/scan-missed-crlf-row-nul.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 317"},
    {"pdf-shapes/scan-missed-gen00-row-nul-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 321 that no cross-reference section lists"},
    {"pdf-shapes/scan-missed-gen00-row-nul.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 317"},
    {"pdf-shapes/scan-missed-plain-row-nul-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 321 that no cross-reference section lists"},
    {"pdf-shapes/signed-hidden-page-comment.pdf",
     L"an object header \"4 0 obj\" at offset @ that no cross-reference section lists", kSignedOnce, 6},
    {"pdf-shapes/signed-hidden-page-name.pdf",
     L"an object header \"4 0 obj\" at offset @ that no cross-reference section lists", kSignedOnce, 6},
    {"pdf-shapes/signed-hidden-page-split.pdf", L"an object header at offset @ that no cross-reference section lists",
     kSignedOnce, 12},
    {"pdf-shapes/signed-hidden-page-string.pdf",
     L"an object header \"4 00 obj\" at offset @ that no cross-reference section lists", kSignedOnce, 7},
    {"pdf-shapes/signed-hidden-page.pdf",
     L"an object header \"4 0 obj\" at offset @ that no cross-reference section lists", kSignedOnce, 4},
    {"pdf-shapes/spelled-header-minus-zero.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 247"},
    {"pdf-shapes/spelled-header-number-sign.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 247"},
    {"pdf-shapes/spelled-header-signs.pdf",
     L"the row of object 4 leads to no header of it written plainly at offset 247"},
    {"pdf-shapes/split-index-order-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 595 that no cross-reference section lists"},
    {"pdf-shapes/split-prev-0-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 592 that no cross-reference section lists"},
    {"pdf-shapes/split-row-nul-type-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 584 that no cross-reference section lists"},
    {"pdf-shapes/split-subsection-ff-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 584 that no cross-reference section lists"},
    {"pdf-shapes/split-subsection-spaces-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 585 that no cross-reference section lists"},
    {"pdf-shapes/split-subsection-tab-hidden.pdf",
     L"an object header \"3 0 obj\" at offset 584 that no cross-reference section lists"},
    {"pdf-shapes/xref-adler-hidden.pdf",
     L"an object header \"4 0 obj\" at offset 577 that no cross-reference section lists"},
    // Object streams whose index poppler, mupdf or PDFBox slices otherwise
    // than the others (qpdf reads each object whole from its offset).
    {"pdf-grammar/index-descending.pdf", kIndexLayout},
    {"pdf-grammar/index-dss-inside.pdf", kIndexLayout},
    {"pdf-grammar/index-first-gap.pdf", kIndexLayout},
    {"pdf-grammar/index-hybrid.pdf", kIndexLayout},
    {"pdf-grammar/index-overlap.pdf", kIndexLayout},
    {"pdf-grammar/index-plus.pdf", kIndexLayout},
    // A hybrid file naming a number no section lists, its page in an
    // object stream: poppler rebuilds on that reference and loses the page.
    {"pdf-grammar/hybrid-dangling-past-size.pdf", kRebuildLosesHeld},
    {"pdf-grammar/hybrid-dangling-free.pdf", kRebuildLosesHeld},
    // ... and one whose catalog names an object held by an object stream of
    // /N 0, which poppler does not open (qpdf reads the object as null).
    {"pdf-grammar/hybrid-fetch-holder-n-zero.pdf",
     L"object 8 is held by more than one object stream, or by none that reads"},
    // What a rebuild takes that qpdf's own rebuild does not: another
    // catalog typed by a reference, an earlier copy of a higher generation,
    // an object stream typed through a held name, a header "4 0 objX", an
    // older trailer or a /XRef dictionary naming another root, "trailer"
    // and a dictionary on lines of their own inside a string.
    {"pdf-shapes/acct-catalog-typeref.pdf", L"a catalog in object 6 at offset 425, another catalog than the one"},
    {"pdf-shapes/acct-generation.pdf", L"an earlier copy of object 4 of a higher generation (1)"},
    {"pdf-shapes/acct-objstm-typeref.pdf", L"object 3 in the object stream object 11 at offset 609, at a place no row"},
    {"pdf-shapes/acct-objx-copy.pdf",
     L"an object header \"4 0 obj\" at offset 429 that no cross-reference section lists"},
    {"pdf-shapes/rebuild-junk-copy-objx.pdf",
     L"an object header \"4 0 obj\" at offset 429 that no cross-reference section lists"},
    {"pdf-shapes/acct-older-trailer-last.pdf", L"a trailer at offset 999 that names another root than the newest"},
    {"pdf-shapes/acct-xref-dict-root.pdf",
     L"a cross-reference dictionary, object 10 at offset 1001, that names another root than the newest trailer"},
    {"pdf-shapes/words-trailer-dict-line.pdf", L"a trailer at offset 455 that no chain of sections reaches"},
    // Values qpdf reads cleanly that the readers' page code reads two ways:
    // a stream where poppler asks for a dictionary, a /Rotate that is no
    // integer multiple of 90, a name mupdf cuts short, a reference with a
    // sign PDFBox reads as an integer.
    {"pdf-numbers/ref-minus-zero.pdf", kSignedReference},
    {"pdf-numbers/ref-plus.pdf", kSignedReference},
    {"pdf-shapes/key-beside-glued-none.pdf", kValueKind},
    {"pdf-shapes/key-beside-wrapped-none.pdf", kValueKind},
    {"pdf-shapes/kind-annot-stream-flags.pdf", kValueKind},
    {"pdf-shapes/kind-annot-stream.pdf", kValueKind},
    {"pdf-shapes/kind-ap-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-ap-stream.pdf", kValueKind},
    {"pdf-shapes/kind-descendant-stream.pdf", kValueKind},
    {"pdf-shapes/kind-differences-name-first.pdf", kValueKind},
    {"pdf-shapes/kind-differences-real.pdf", kValueKind},
    {"pdf-shapes/kind-encoding-stream.pdf", kValueKind},
    {"pdf-shapes/kind-font-descriptor-stream.pdf", kValueKind},
    {"pdf-shapes/kind-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-form-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-form-nested-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-form-resources-stream.pdf", kValueKind},
    {"pdf-shapes/kind-ocg-stream.pdf", kValueKind},
    {"pdf-shapes/kind-ocproperties-stream.pdf", kValueKind},
    {"pdf-shapes/kind-pattern-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-resources-stream.pdf", kValueKind},
    {"pdf-shapes/kind-smask-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-type3-font-stream.pdf", kValueKind},
    {"pdf-shapes/kind-type0-descendant-subtype-other.pdf", kValueKind},
    {"pdf-shapes/kind-type0-descendant-type-other.pdf", kValueKind},
    {"pdf-shapes/kind-type0-descendants-dict.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-cmap-other-collection.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-cmap-ucs2.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-cmap-unshipped.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-dict.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-name-unknown.pdf", kValueKind},
    {"pdf-shapes/kind-type0-encoding-none.pdf", kValueKind},
    {"pdf-shapes/name-long.pdf", kLongName},
    {"pdf-shapes/real-rotate.pdf", kRotate},
    {"pdf-shapes/rotate-45.pdf", kRotate},
    {"pdf-shapes/rotate-big.pdf", kRotate},
    {"pdf-shapes/rotate-half.pdf", kRotate},
    {"pdf-shapes/rotate-real.pdf", kRotate},
    {"pdf-shapes/rotate-string-inherited.pdf", kRotate},
    {"pdf-shapes/token-minus-contents.pdf", kSignedReference},
    {"pdf-shapes/token-sign-contents.pdf", kSignedReference},
    {"pdf-shapes/token-sign-flag.pdf", kSignedReference},
    {"pdf-shapes/token-sign-number.pdf", kSignedReference},
};

bool IsExpectedRefusal(const std::string& name, const std::wstring& error) {
    for (const auto& r : kExpectedRefusals) {
        if (name != r.path) continue;
        std::wstring expected = r.error;
        if (r.base != nullptr) {
            const size_t at = expected.find(L'@');
            const size_t offset = pdftest::ReadFile(Fixture(r.base)).size() + r.past;
            expected.replace(at, 1, std::to_wstring(offset));
        }
        if (error.find(expected) != std::wstring::npos) return true;
    }
    return false;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// What pdftotext shows of a file: its text, or "" when poppler reports any
// trouble reading it (it then shows what its own repair found).
std::string CleanText(const std::string& path) {
    std::string text, trouble;
    if (pdftest::Run("pdftotext -q '" + path + "' -", &text) != 0) return std::string();
    pdftest::Run("pdftotext '" + path + "' /dev/null", &trouble);
    return trouble.empty() ? text : std::string();
}

class PdfRepairMatrix : public ::testing::TestWithParam<Shard> {};

// The peer sweep's documents (pdf-sweep, each a shape of pdf-shapes or
// pdf-repair under another trigger) are signed and judged by the readers in
// the api.peer_sweep.* tests.
TEST(PdfRepair, FixtureDirectoriesAreAllListed) {
    std::string listing;
    ASSERT_EQ(
        pdftest::Run("cd '" + std::string(PELMORA_FIXTURE_DIR) +
                         "' && find . \\( -path ./scratch -o -path ./pdf-sweep \\) -prune -o -name '*.pdf' -type f "
                         "-printf '%h\\n' | "
                         "sort -u",
                     &listing),
        0);
    for (const std::string& line : Lines(listing)) {
        const std::string dir = line.substr(2);
        bool listed = false;
        for (const auto& d : kDocumentDirectories) listed = listed || d.directory == dir;
        EXPECT_TRUE(listed) << dir;
    }
}

// Every document the fixture scripts make, opened as it is and in repair
// mode: a save and a signature each start with the input bytes, qpdf finds
// the output no worse than the input, pdftotext shows the text it showed
// before (where it reads the input without trouble), and pdfsig calls every
// signature valid (but those of the input it did not); or the library
// refuses with a clear error. Documents that open cleanly and that qpdf
// finds clean must sign.
TEST_P(PdfRepairMatrix, EveryDocumentOpensSavesAndSigns) {
    const Shard& shard = GetParam();
    const std::string& directory = shard.directory;
    std::string listing;
    ASSERT_EQ(
        pdftest::Run("cd '" + Fixture(directory) + "' && find . -maxdepth 1 -name '*.pdf' -type f -size -64M | sort",
                     &listing),
        0);
    const std::vector<std::string> lines = Lines(listing);
    std::vector<std::string> inputs;
    for (size_t i = static_cast<size_t>(shard.index); i < lines.size(); i += static_cast<size_t>(shard.count))
        inputs.push_back(lines[i]);
    ASSERT_FALSE(inputs.empty());
    const std::string dir = pdftest::ScratchDir("repair-matrix-" + ShardName(shard));
    int index = 0;
    for (const std::string& entry : inputs) {
        const std::string name = directory + "/" + entry.substr(2);
        const std::string input = Fixture(name);
        const std::string inputBytes = pdftest::ReadFile(input);
        const int inputRank = QpdfRank(input);
        // pdfsig answers 1 when it cannot read the document at all. A
        // signature of the input that it does not call valid stays so.
        const bool pdfsigReads = pdftest::Run("pdfsig '" + input + "'") != 1;
        const pdftest::PdfSig inputSignatures = pdfsigReads ? pdftest::Verify(input) : pdftest::PdfSig();
        const int inputNotValid = inputSignatures.count - inputSignatures.valid;
        const std::string inputText = inputBytes.size() < (1u << 20) ? CleanText(input) : std::string();
        for (bool repair : {false, true}) {
            SCOPED_TRACE(name + (repair ? " (repair)" : ""));
            const std::string base = dir + "/" + std::to_string(index++);
            auto clear = [](const std::wstring& error) {
                EXPECT_NE(error, L"") << "refused without a message";
                EXPECT_NE(error, L"<no exception>");
            };
            const std::wstring openError = OpenError(input, repair);
            if (!openError.empty()) {
                clear(openError);
                continue;
            }
            const bool mustWork = !repair && inputRank == 0;
            {
                PDFFile file;
                file.m_repairXRef = repair;
                file.OpenFile(Wide(input));
                std::string bytes;
                const std::wstring error = pdftest::InnermostError([&] { bytes = Save(file, base + "-saved.pdf"); });
                if (error == L"<no exception>") {
                    EXPECT_TRUE(StartsWith(bytes, inputBytes));
                    // Nothing is worse than errors: qpdf is asked only when it can tell.
                    // qpdf decodes every stream of a check: of a large input (the
                    // deflate bomb) only the signed output, which holds a save too.
                    std::string check;
                    if (inputRank < 2 && inputBytes.size() < (100u << 10)) {
                        EXPECT_LE(QpdfRank(base + "-saved.pdf", &check), inputRank) << check;
                    }
                } else {
                    clear(error);
                    EXPECT_FALSE(mustWork && !IsExpectedRefusal(name, error)) << Narrow(error);
                }
            }
            PDFFile file;
            file.m_repairXRef = repair;
            file.OpenFile(Wide(input));
            std::string bytes;
            const std::string out = base + "-signed.pdf";
            const std::wstring error = pdftest::InnermostError([&] { bytes = SignInto(file, dir, out); });
            if (error != L"<no exception>") {
                clear(error);
                EXPECT_FALSE(mustWork && !IsExpectedRefusal(name, error)) << Narrow(error);
                continue;
            }
            EXPECT_TRUE(StartsWith(bytes, inputBytes));
            std::string check;
            if (inputRank < 2) {
                EXPECT_LE(QpdfRank(out, &check), inputRank) << check;
            }
            if (!inputText.empty()) {
                std::string text;
                pdftest::Run("pdftotext -q '" + out + "' -", &text);
                EXPECT_EQ(text, inputText) << "the signature changed which revision pdftotext shows";
            }
            if (!pdfsigReads) continue;
            const pdftest::PdfSig sig = pdftest::Verify(out);
            EXPECT_GE(sig.count, 1) << sig.text;
            EXPECT_EQ(sig.valid, sig.count - inputNotValid) << sig.text;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FixtureDirectories, PdfRepairMatrix, ::testing::ValuesIn(Shards()),
                         [](const ::testing::TestParamInfo<Shard>& info) { return ShardName(info.param); });

// A rebuilt table lists the objects found, those in strings included (a
// stray header of a large number), and counts from the header, as readers
// take it: what stands before the header (object headers in leading bytes,
// one of them numbered 0, the free list's head) is no object of the
// document. Such documents read, and are not written to.
TEST(PdfRepair, RebuiltTableListsWhatStandsAfterTheHeader) {
    std::string stray = "%PDF-1.4\n";
    stray += kOnePageObjects;
    stray += "4 0 obj\n(a stray\n777777 0 obj\n(x)\nendobj\n)\nendobj\n";
    stray += "trailer\n<< /Root 1 0 R >>\nstartxref\n99999\n%%EOF\n";
    std::string leading = "0 0 obj\n<< /Junk true >>\nendobj\n1 0 obj\n<< /Type /Junk >>\nendobj\n";
    leading += "%PDF-1.4\n";
    leading += kOnePageObjects;
    leading += "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
    const std::string dir = pdftest::ScratchDir("repair-listed");
    int index = 0;
    for (const std::string* pdf : {&stray, &leading}) {
        PDFFile file;
        file.m_repairXRef = true;
        file.OpenBuffer(pdftest::Array(*pdf));
        EXPECT_EQ(file.m_doc->GetPageCount(), 1);
        PDFDictionary* catalog = file.m_doc->GetRoot(-1);
        ASSERT_NE(catalog, nullptr);
        EXPECT_TRUE(file.m_doc->IsDictOfType(catalog, QORStringW(L"Catalog")));
        ExpectSaveRefused(file, dir + "/saved-" + std::to_string(index++) + ".pdf");
    }
    PDFFile file;
    file.m_repairXRef = true;
    file.OpenBuffer(pdftest::Array(stray));
    EXPECT_NE(file.m_doc->GetXRefTable()->FindXRefRecord(777777, -1), nullptr);
}

// A rebuild reads the trailer dictionaries it finds within one byte budget
// across all of them. Here every "trailer" starts a dictionary whose string
// runs to the end of one shared 64 kB tail, so reading each candidate whole
// would parse the tail a thousand times; the rebuild stops after about twice
// the file and still opens the document through its catalog.
TEST(PdfRepair, TrailerCandidatesShareOneByteBudget) {
    std::string pdf = "%PDF-1.4\n";
    pdf += kOnePageObjects;
    const int candidates = 1000;
    for (int i = 0; i < candidates; ++i) pdf += "trailer\n<< /Pad (";
    pdf += std::string(64 << 10, 'x');
    for (int i = 0; i < candidates; ++i) pdf += ") >>\n";
    pdf += "startxref\n99999\n%%EOF\n";
    PDFFile file;
    file.m_repairXRef = true;
    file.OpenBuffer(pdftest::Array(pdf));
    EXPECT_EQ(file.m_doc->GetPageCount(), 1);
    EXPECT_GT(file.m_doc->GetRepairBytesRead(), pdf.size());  // the budget was used up
    EXPECT_LE(file.m_doc->GetRepairBytesRead(), 2 * pdf.size() + 64);
}

// Documents that readers read two ways, each shape checked against poppler,
// mupdf and qpdf when it was made (tests/fixtures/make-pdf-shapes.sh), and
// documents outside the grammar every reader reads from its table whose
// bytes hold what a rebuild may take that no section lists: they open and
// read as before, but no save, signature or validation data is added to
// them, and nothing is written. Entries that lead to no header, or only
// after repair, read as the repair reads them. Each row names a part of the
// refusal's text: the rule readers split on, or, for the accounting of the
// bytes, that the file is to be repaired first (its text names what was
// found and where).
namespace {

const wchar_t kRepairFirst[] = L"Repair the file (save it whole) before it is signed; no revision is added to it";
// Read two ways as it stands, to be repaired first as the repair reads it.
const wchar_t kRefusedAnyway[] = L"no revision is added to it";

struct AmbiguousCase {
    const char* name;
    const wchar_t* why;
    bool readsWithoutRepair;  // else it opens, or its page tree reads, only with repair
    // The text where the table rebuilt on opening finds another fault first.
    const wchar_t* whyRepaired = nullptr;
};
const AmbiguousCase kAmbiguousCases[] = {
    {"tail-after.pdf", kTwoSections, true},
    {"tail-huge.pdf", kTwoSections, true},
    {"tail-far.pdf", kRepairFirst, true},
    {"tail-far-spaces.pdf", kRepairFirst, false},
    {"base-both.pdf", kTwoBases, true},
    {"entry-other.pdf", kRepairFirst, true},
    {"entry-junk.pdf", kRepairFirst, true},
    {"entry-generation.pdf", kRefusedAnyway, true},
    {"stream-entry-other.pdf", kRepairFirst, true},
    // Rows of two objects that point at each other's header: the repair
    // moves both, while readers rebuild the table.
    {"../pdf-revisions/swapped-offsets.pdf", kRepairFirst, false},
    {"objstm-repeat-first.pdf", kObjectStream, true},
    {"objstm-repeat-second.pdf", kObjectStream, true},
    // One byte into "14 0 obj": poppler, mupdf and qpdf read "4 0 obj"
    // there, PDFBox the object 4 that the file holds.
    {"entry-inside-other.pdf", kRepairFirst, true},
    // The place an object stream's row names holds another number or
    // none (poppler reads null, the others look the number up); an
    // object stream inside another; a reference of generation 1 to an
    // object of an object stream (poppler and mupdf read it, PDFBox
    // not); a classic section's free row over the row of its /XRefStm
    // (mupdf and, for objects of object streams, poppler read none).
    {"objstm-index-other.pdf", kObjectStreamIndex, true},
    {"objstm-index-none.pdf", kObjectStreamIndex, true},
    {"objstm-nested.pdf", kNestedObjectStream, true},
    // Object streams laid out otherwise than every reader slices them:
    // poppler starts the first object at /First, before the listed page
    // (another copy of it there), or cuts the page at the next object's
    // offset (so does mupdf), or reads no object where offsets descend (in
    // a hybrid file rebuilding and showing an unlisted plain copy); PDFBox
    // reads no offset written "+0".
    {"../pdf-grammar/index-first-gap.pdf", kObjectStreamLayout, true},
    {"../pdf-grammar/index-overlap.pdf", kObjectStreamLayout, true},
    {"../pdf-grammar/index-descending.pdf", kObjectStreamLayout, true},
    {"../pdf-grammar/index-hybrid.pdf", kObjectStreamLayout, true},
    {"../pdf-grammar/index-plus.pdf", kObjectStreamLayout, true},
    {"kids-generation.pdf", kGeneration, true},
    {"hybrid-free-listed.pdf", kHybridFree, true},
    // A row one byte into its header beside an unlisted second object
    // 4, in a classic section or a stream: every reader rebuilds, and
    // poppler, reading the stream's, shows nothing.
    {"rebuild-row-into.pdf", kRepairFirst, true},
    {"rebuild-row-into-stream.pdf", kRepairFirst, true},
    // Some reader rebuilds the table (bytes before the header: mupdf;
    // an in-use row at offset 0: poppler and PDFBox), and the rebuild,
    // which takes the last header of each number, reads another page
    // text: an unlisted second object 4, or, for the row at offset 0,
    // the one object 4 that mupdf, following the row, does not read.
    {"rebuild-junk-copy.pdf", kRepairFirst, true},
    {"rebuild-junk200-copy.pdf", kRepairFirst, true},
    {"rebuild-zero-row.pdf", kRepairFirst, true},
    {"rebuild-zero-row-one.pdf", kRepairFirst, true},
    // The second object 4's header on three lines, glued to the endobj
    // before it: PDFBox's rebuild (for the bytes before the header)
    // finds it and shows the second text, poppler and mupdf the listed.
    {"rebuild-junk-copy-lines.pdf", kRepairFirst, true},
    // A stray byte in the page's /Parent: this parser cannot read the
    // page, PDFBox rebuilds and shows the second text, poppler the
    // listed one.
    {"rebuild-junk-copy-page-unread.pdf", kUnparsed, true},
    // The page text in raw deflate: poppler shows nothing, mupdf and
    // PDFBox the text; the filter as a name or in an array.
    {"raw-deflate.pdf", kRawDeflate, true},
    {"raw-deflate-array.pdf", kRawDeflate, true},
    // The same behind ASCIIHexDecode (data on lines), ASCII85Decode or
    // RunLengthDecode: what Flate decodes is what those leave.
    {"raw-deflate-ahx.pdf", kRawDeflate, true},
    {"raw-deflate-a85.pdf", kRawDeflate, true},
    {"raw-deflate-rl.pdf", kRawDeflate, true},
    // Only a rebuild reads the table. The last trailer names catalog 7
    // in a dictionary this parser cannot read and every peer can (all
    // show catalog 7's page); no trailer and two catalogs (mupdf and
    // PDFBox take the last, poppler and qpdf none). The library's own
    // choice, the first catalog, written into the signature's whole
    // table, would change what they show.
    {"rebuild-trailer-unread.pdf", kRepairFirst, false},
    {"rebuild-two-catalogs.pdf", kRepairFirst, false},
    // Two catalogs, and the last cross-reference stream's dictionary,
    // whose stream does not read, names the second: mupdf and PDFBox
    // show it, poppler and qpdf nothing.
    {"rebuild-xref-dict-other.pdf", kRepairFirst, false},
    // One catalog, and a last trailer this parser cannot read that
    // names the page tree node as /Root: poppler and qpdf show no page,
    // mupdf and PDFBox the catalog's.
    {"rebuild-trailer-unread-pages.pdf", kRepairFirst, false},
    {"rebuild-trailer-unread-roots.pdf", kRepairFirst, false},
    // The font's row one byte into its header beside an unlisted second
    // object 4: poppler and PDFBox rebuild and show the second text,
    // mupdf follows the rows. Beside a cross-reference stream poppler
    // does not rebuild and reads no font there.
    {"rebuild-row-into-font.pdf", kRepairFirst, true},
    {"rebuild-row-into-font-stream.pdf", kRepairFirst, true},
    // A stream section's row two bytes before the only header of its
    // number: poppler reads no object there, mupdf and PDFBox find it.
    {"rebuild-row-before-stream.pdf", kRepairFirst, true},
    // The table this library cannot read (row 0 misspelled), which
    // PDFBox reads while poppler and mupdf rebuild: what PDFBox's rows
    // lead to is not known here, with a hidden copy or without.
    {"row-zero-bad-hidden.pdf", kRepairFirst, false},
    // A reference to an object the file lacks makes poppler rebuild
    // when it fetches it, and show the hidden copy.
    {"null-annots-missing-hidden.pdf", kRepairFirst, true},
    // A content stream's endstream misspelled and a later object's
    // stream: mupdf takes the data to that one's endstream.
    {"stream-end-past-endobj.pdf", kStreamEnd, true},
    // A header at the very end: what a save appends would be its object.
    // Also where "endobj" stands only in a comment or inside a name,
    // which readers' lexers read as no keyword.
    {"ends-inside-object.pdf", kRepairFirst, true},
    {"ends-inside-object-comment.pdf", kRepairFirst, true},
    {"ends-inside-object-name.pdf", kRepairFirst, true},
    // The last trailer or cross-reference stream dictionary names two
    // catalogs: /Root twice in 32 entries (poppler takes the first in
    // the stream's, mupdf and PDFBox the last), after a name "#4" glued
    // to the next one (poppler reads one /Root, the others the last) or
    // "#00" (poppler and PDFBox read the first, mupdf and qpdf the
    // last), inside a hex string with other bytes (qpdf ends the string
    // there and reads the /Root in it, the others the one before it).
    // /Prev twice in the last trailer.
    {"decided-root-twice.pdf", kTrailerKey, true},
    {"decided-root-twice-stream.pdf", kTrailerKey, true},
    {"decided-sharp-digit.pdf", kTrailerEscape, true},
    {"decided-sharp-digit-stream.pdf", kTrailerEscape, true},
    {"decided-sharp-nul.pdf", kTrailerEscape, false},
    {"decided-sharp-nul-stream.pdf", kTrailerEscape, false},
    {"decided-hex-root.pdf", kTrailerHex, true},
    {"decided-hex-root-stream.pdf", kTrailerHex, true},
    {"decided-prev-twice.pdf", kTrailerKey, true},
    // A cross-reference stream behind an array of filters whose
    // parameters stand in a dictionary: poppler, mupdf and PDFBox give
    // the array none of them, fail and rebuild (with a hidden copy,
    // mupdf and PDFBox show it).
    {"xref-filters-parms-dict.pdf", kRepairFirst, false},
    {"xref-filters-parms-dict-hidden.pdf", kRepairFirst, false},
    {"xref-filters-parms-dict-fl-hidden.pdf", kRepairFirst, false},
    // A trailer cut short whose dictionary mupdf's rebuild parses on
    // into the later copy's header: it shows the first copy, PDFBox the
    // later one.
    {"rebuild-trailer-swallows-copy.pdf", kRepairFirst, false},
    // The page held in an object stream, and a page of that number with
    // a text of its own before %PDF-: PDFBox cannot read it, poppler and
    // mupdf show the compressed page.
    {"rebuild-compressed-page-before-header.pdf", kRepairFirst, true},
    // No %PDF- header at all, the tree in an object stream, and an
    // unlisted later copy of the page's content after the last section:
    // poppler follows the stream and shows the listed text, mupdf
    // rebuilds and shows the copy, or, where the copy's dictionary
    // breaks off, a blank page (found by fuzz_document).
    {"compressed-tree-headerless-copy.pdf", kRepairFirst, true},
    {"compressed-tree-headerless-broken-copy.pdf", kRepairFirst, true},
    // An unlisted second object 4 whose header readers' scans find
    // (leading zeros, comments between its tokens, signs, "objx"),
    // beside a row one byte into its header or behind 14 bytes before
    // the header. Where the library's own line scan reads an object
    // there too, the row is judged first; else the rebuilds.
    {"rebuild-row-into-zeros.pdf", kRepairFirst, true},
    {"rebuild-row-into-gen-zeros.pdf", kRepairFirst, true},
    {"rebuild-row-into-comment-gen.pdf", kRepairFirst, true},
    {"rebuild-row-into-comment-number.pdf", kRepairFirst, true},
    {"rebuild-row-into-signs.pdf", kRepairFirst, true},
    {"rebuild-row-into-minus-zero.pdf", kRepairFirst, true},
    {"rebuild-row-into-objx.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-zeros.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-gen-zeros.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-comment-gen.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-comment-number.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-signs.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-minus-zero.pdf", kRepairFirst, true},
    // A third object 4, the listed one's bytes, its header not first on
    // its line, after the second: poppler's line scan shows the second
    // text, mupdf (following the rows) and PDFBox the listed one.
    {"rebuild-row-into-third-copy.pdf", kRepairFirst, true},
    // No table: every reader rebuilds; the page text, or its newer
    // revision, under "4 %c<LF>0 obj", which only mupdf reads.
    {"untabled-comment-number.pdf", kRepairFirst, false},
    {"untabled-newer-comment-number.pdf", kRepairFirst, false},
    // Two catalogs, the second typed /Cat#61log.
    {"rebuild-two-catalogs-hex.pdf", kRepairFirst, false},
    // The page in a second object stream with another text, listed but
    // reached by nothing, or unlisted: mupdf and PDFBox show it.
    {"objstm-twice-listed.pdf", kRepairFirst, true},
    {"objstm-twice-unlisted.pdf", kRepairFirst, true},
    // The page's font key given twice: poppler takes the first font,
    // mupdf, qpdf and PDFBox the last. A font key with "#" and one
    // hexadecimal digit (poppler reads F1@, the others F1#4x), or #00
    // (poppler reads F1, the others a longer name).
    {"key-twice.pdf", kRepeatedKey, true},
    {"name-sharp-digit.pdf", kNameEscape, true},
    {"name-sharp-nul.pdf", kNameEscape, true},
    // The page text's only header, at its row, with a signed generation
    // (+4 +0 obj, 4 -0 obj): poppler, mupdf and qpdf read the text,
    // PDFBox a blank page.
    {"spelled-header-signs.pdf", kRepairFirst, true},
    {"spelled-header-minus-zero.pdf", kRepairFirst, true},
    // A comment between startxref and its number: mupdf (and, behind
    // it, poppler) rebuild and show an unlisted later copy of the page's
    // content, PDFBox and qpdf read the table.
    {"startxref-comment-hidden.pdf", kRepairFirst, false},
    // The page's content marked free while its header stands where the
    // row would lead: poppler and PDFBox show its text, mupdf none.
    {"free-row-header.pdf", kRepairFirst, true},
    // The cross-reference stream bears the number of the page's content,
    // whose row leads to the content: mupdf and qpdf take the stream for
    // it (mupdf draws its rows), poppler and PDFBox show the text.
    {"xref-stream-as-content.pdf", kXRefStreamNumber, true},
    // startxref one byte further than the last kilobyte: mupdf
    // rebuilds and shows an unlisted later copy of the page's content,
    // the others read the table.
    {"after-eof-window-past-hidden.pdf", kRepairFirst, false},
    // startxref three bytes past its section beside an unlisted second
    // object 4: PDFBox reads the nearest section and shows the listed
    // text, poppler and mupdf rebuild and show the second.
    {"rebuild-startxref-off-copy.pdf", kRepairFirst, false},
    // The same split where an update's /Prev misses the first section
    // by three bytes, a subsection count names one row too many, or a
    // /XRefStm leads to no section.
    {"split-prev-off-copy.pdf", kRepairFirst, false},
    {"split-count-copy.pdf", kRepairFirst, false},
    {"split-xrefstm-copy.pdf", kRepairFirst, false},
    // Bytes before the header, and a second trailer or an orphan
    // cross-reference stream dictionary naming another catalog after the
    // sound one: mupdf rebuilds and shows the other catalog's page.
    {"rebuild-junk-second-trailer.pdf", kRepairFirst, true},
    {"rebuild-junk-orphan-xref-dict.pdf", kRepairFirst, true},
    // Two catalogs behind a table only a rebuild reads, a readable last
    // trailer naming the second (with /Info or not): PDFBox's rebuild
    // may search the catalogs itself.
    {"rebuild-trailer-read.pdf", kRepairFirst, false},
    {"rebuild-trailer-read-info.pdf", kRepairFirst, false},
    // An unlisted later copy of the page (naming another content) beside
    // a spelling of the table that one reader rebuilds on while the
    // others read it: PDFBox on unused entries whose value it cannot
    // parse, rows with two spaces after the offset or a NUL after the
    // type, a subsection line "0 6<NUL>", an /Index out of order, /W
    // [0 2 2]; mupdf on a short row, an offset with "+", /Prev 0 or -1,
    // /Size -1 or 9 0 R, subsection lines "0  6", "0<TAB>6", "0<FF>6",
    // "+0 6"; poppler and PDFBox on "xref0 6" (which this library does
    // not read either). Which reader rebuilds is not asked: the later
    // copy alone makes the document read two ways.
    {"split-trailer-bracket-hidden.pdf", kRepairFirst, true},
    {"split-trailer-angle-hidden.pdf", kRepairFirst, true},
    {"split-trailer-word-hidden.pdf", kRepairFirst, true},
    {"split-trailer-nul-hidden.pdf", kRepairFirst, true},
    {"split-trailer-dots-hidden.pdf", kRepairFirst, true},
    {"split-trailer-minus-hidden.pdf", kRepairFirst, true},
    {"split-xref-entry-bracket-hidden.pdf", kRepairFirst, true},
    // A lone '>' in the cross-reference stream: poppler opens nothing, what
    // the later copy shows aside.
    {"split-xref-entry-angle-hidden.pdf", kStrayToken, true},
    {"split-xref-entry-word-hidden.pdf", kRepairFirst, true},
    {"split-xref-entry-nul-hidden.pdf", kRepairFirst, true},
    {"split-xref-entry-dots-hidden.pdf", kRepairFirst, true},
    {"split-xref-entry-minus-hidden.pdf", kRepairFirst, true},
    {"split-row-two-spaces-hidden.pdf", kRepairFirst, true},
    {"split-row-nul-type-hidden.pdf", kRepairFirst, true},
    {"split-subsection-nul-hidden.pdf", kRepairFirst, true},
    {"split-index-order-hidden.pdf", kRepairFirst, true},
    {"split-w-022-hidden.pdf", kRepairFirst, true},
    {"split-row-short-hidden.pdf", kRepairFirst, true},
    {"split-row-plus-hidden.pdf", kRepairFirst, true},
    {"split-prev-0-hidden.pdf", kRepairFirst, true},
    {"split-prev-minus-hidden.pdf", kRepairFirst, true},
    {"split-size-minus-hidden.pdf", kRepairFirst, true},
    {"split-size-ref-hidden.pdf", kRepairFirst, true},
    {"split-subsection-spaces-hidden.pdf", kRepairFirst, true},
    {"split-subsection-tab-hidden.pdf", kRepairFirst, true},
    {"split-subsection-ff-hidden.pdf", kRepairFirst, true},
    {"split-subsection-plus-hidden.pdf", kRepairFirst, true},
    {"split-xref-glued-line-hidden.pdf", kRepairFirst, false},
    // The xref keyword glued to the byte before it ("endobjxref",
    // "Jxref", "7xref"): every reader reads the table, beside a later
    // copy as without; with row 0 misspelled besides, this library
    // cannot read the table that PDFBox reads (poppler and mupdf
    // rebuild): it counts as a section all the same.
    {"split-xref-glued-endobj-row-zero-bad-hidden.pdf", kRepairFirst, false},
    {"split-xref-glued-letter-row-zero-bad-hidden.pdf", kRepairFirst, false},
    {"split-xref-glued-digit-row-zero-bad-hidden.pdf", kRepairFirst, false},
    // No table, the page text's only header "4 0000000 obj": PDFBox's
    // rebuild reads a blank page, mupdf's the text.
    {"untabled-gen-zeros.pdf", kRepairFirst, false},
    // Read from their tables by every reader, beside an unlisted later
    // copy of the page's content, and the first of two rows of a number
    // naming the earlier copy: a reader that rebuilds shows the other.
    {"dup-row.pdf", kRepairFirst, true},
    {"after-eof-window-edge-hidden.pdf", kRepairFirst, true},
    {"no-eof-hidden.pdf", kRepairFirst, true},
    {"trailer-hex-bad-hidden.pdf", kRepairFirst, true},
    {"xref-adler-hidden.pdf", kRepairFirst, true},
    {"xref-length-short-hidden.pdf", kRepairFirst, true},
    {"xref-length-long-hidden.pdf", kRepairFirst, true},
    {"xref-hex-bad-hidden.pdf", kRepairFirst, true},
    // A row every reader follows (on the line end before its header)
    // beside an unlisted later copy of the page text; an update that
    // restores the first version over a changed one.
    // The page text's listed header spelled so that a reader's rebuild
    // does not find it (PDFBox: a generation "00", two line-end bytes
    // before obj; poppler and PDFBox: a comment inside it), beside a
    // table PDFBox rebuilds on (a subsection line "0 6<NUL>", a NUL after
    // a row's type) or no table: that reader shows a blank page, or the
    // text of an earlier copy of the number (-hidden), whatever readers
    // are thought to rebuild. With "0 6<NUL>" this library does not read
    // the table either, and the number has two copies.
    {"scan-missed-gen00-subsection-nul.pdf", kRepairFirst, false},
    {"scan-missed-gen00-subsection-nul-hidden.pdf", kRepairFirst, false},
    {"scan-missed-gen00-row-nul.pdf", kRepairFirst, true},
    {"scan-missed-gen00-row-nul-hidden.pdf", kRepairFirst, true},
    {"scan-missed-gen00-untabled.pdf", kRepairFirst, false},
    {"scan-missed-gen00-untabled-hidden.pdf", kRepairFirst, false},
    {"scan-missed-crlf-subsection-nul.pdf", kRepairFirst, false},
    {"scan-missed-crlf-subsection-nul-hidden.pdf", kRepairFirst, false},
    {"scan-missed-crlf-row-nul.pdf", kRepairFirst, true},
    {"scan-missed-crlf-row-nul-hidden.pdf", kRepairFirst, true},
    {"scan-missed-crlf-untabled.pdf", kRepairFirst, false},
    {"scan-missed-crlf-untabled-hidden.pdf", kRepairFirst, false},
    {"scan-missed-comment-subsection-nul.pdf", kRepairFirst, false},
    {"scan-missed-comment-subsection-nul-hidden.pdf", kRepairFirst, false},
    {"scan-missed-comment-row-nul.pdf", kRepairFirst, true},
    {"scan-missed-comment-row-nul-hidden.pdf", kRepairFirst, true},
    {"scan-missed-comment-untabled.pdf", kRepairFirst, false},
    {"scan-missed-comment-untabled-hidden.pdf", kRepairFirst, false},
    // An unlisted later copy of the page or the catalog naming another
    // text, its header found by one reader's rebuild alone (PDFBox's:
    // in a comment, glued to a name or a word, inside a string) or by
    // all but one (poppler's misses "4 0<NUL>obj", qpdf's a header
    // after endobj on its line, PDFBox's a generation "00", also at the
    // start of a line inside a string), as it stands, beside a NUL after
    // a row's type (PDFBox rebuilds and shows the copy's text) or with
    // no table (poppler and mupdf show it, PDFBox the listed one).
    {"copy-scan-comment-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-comment-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-name-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-name-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-word-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-word-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-string-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-string-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-nul-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-nul-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-endobj-line-page-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-endobj-line-catalog-row-nul.pdf", kRepairFirst, true},
    {"copy-scan-gen00-page-untabled.pdf", kRepairFirst, false},
    {"copy-scan-gen00-catalog-untabled.pdf", kRepairFirst, false},
    {"copy-scan-string-gen00-page-untabled.pdf", kRepairFirst, false},
    {"copy-scan-string-gen00-catalog-untabled.pdf", kRepairFirst, false},
    // An object stream's page and a later plain header of its number
    // (an update that wrote the page anew), every reader rebuilding
    // (startxref five bytes off): mupdf's rebuild takes the object
    // stream's copy, PDFBox's the plain one.
    {"objstm-update-rebuilt.pdf", kRepairFirst, false},
    {"objstm-update-table-rebuilt.pdf", kRepairFirst, false},
    // The same update read from the tables, its classic section in a
    // form mupdf rebuilds on while poppler, qpdf and PDFBox read it (a
    // short row, an offset with a sign, a subsection line with two
    // spaces, a tab or a sign, /Size -1 or 9 0 R): mupdf shows the
    // object stream's page, the others the update's.
    {"objstm-update-table-row-short.pdf", kRepairFirst, true},
    {"objstm-update-table-row-plus.pdf", kRepairFirst, true},
    {"objstm-update-table-subsection-spaces.pdf", kRepairFirst, true},
    {"objstm-update-table-subsection-tab.pdf", kRepairFirst, true},
    {"objstm-update-table-subsection-plus.pdf", kRepairFirst, true},
    {"objstm-update-table-size-minus.pdf", kRepairFirst, true},
    {"objstm-update-table-size-ref.pdf", kRepairFirst, true},
    // An update written as a cross-reference stream whose /Index lists
    // its subsections out of order, over an object stream's page or a
    // plain object: PDFBox shows the first text, the others the
    // update's.
    {"objstm-update-stream-index-order.pdf", kIndexOrder, true},
    {"update-stream-index-order.pdf", kIndexOrder, true},
    // A cross-reference stream's /Size -1: poppler reads no document.
    {"objstm-update-stream-size-minus.pdf", kXRefSize, true},
    {"xref-stream-size-minus.pdf", kXRefSize, true},
    // The font's /Type respelled as a key that is not a name (a number, a
    // string, a bare word, a high byte for its slash), behind a classic
    // section or a cross-reference stream, with 200 bytes before the
    // header or none: PDFBox reads no document; beside the stream poppler
    // shows no text and mupdf the text, beside the classic section both
    // show it.
    {"key-font-number.pdf", kUnparsed, true},
    {"key-font-number-junk.pdf", kUnparsed, true},
    {"key-font-number-stream.pdf", kUnparsed, true},
    {"key-font-number-stream-junk.pdf", kUnparsed, true},
    {"key-font-string.pdf", kUnparsed, true},
    {"key-font-string-junk.pdf", kUnparsed, true},
    {"key-font-string-stream.pdf", kUnparsed, true},
    {"key-font-string-stream-junk.pdf", kUnparsed, true},
    {"key-font-word.pdf", kUnparsed, true},
    {"key-font-word-junk.pdf", kUnparsed, true},
    {"key-font-word-stream.pdf", kUnparsed, true},
    {"key-font-word-stream-junk.pdf", kUnparsed, true},
    {"key-font-high.pdf", kUnparsed, true},
    {"key-font-high-junk.pdf", kUnparsed, true},
    {"key-font-high-stream.pdf", kUnparsed, true},
    {"key-font-high-stream-junk.pdf", kUnparsed, true},
    // A reached stream whose /Length does not end its data (left out,
    // negative, a string; behind a mail prefix): poppler shows none of
    // it (some only where it rebuilds), PDFBox reads no document beside
    // the string, mupdf reads to endstream.
    {"length-missing.pdf", kStreamLength, true},
    {"length-negative.pdf", kStreamLength, true},
    {"length-string.pdf", kStreamLength, true},
    {"oracle/s77-000919-length-missing-junk.pdf", kStreamLength, true},
    // A page not typed /Page (PDFBox leaves it out), one typed /Pages
    // (mupdf too), a root node typed /Page (PDFBox counts one page); the
    // oracle's /Pa#ge in a signed document.
    {"page-type-missing.pdf", kPageTree, true},
    {"page-type-pages.pdf", kPageTree, true},
    {"page-type-node-page.pdf", kPageTree, true},
    {"oracle/s77-000253-page-type-hash.pdf", kPageTree, true},
    // The font's encoding (mapping T to Z) with a key that is not a name
    // where a reference could end (a number before a string, an array, a
    // number, R alone, a hex string or the end; a real before a string):
    // mupdf drops the encoding, poppler and PDFBox read it. The encoding
    // named as "7 0R" (poppler and PDFBox read the reference, mupdf
    // none) or as 7+2^32 (mupdf reads 7, the others a real).
    {"key-beside-string.pdf", kUnparsed, true},
    {"key-beside-array.pdf", kUnparsed, true},
    {"key-beside-number.pdf", kUnparsed, true},
    {"key-beside-r.pdf", kUnparsed, true},
    {"key-beside-hex.pdf", kUnparsed, true},
    {"key-beside-end.pdf", kUnparsed, true},
    {"key-beside-real.pdf", kUnparsed, true},
    {"key-beside-glued.pdf", kUnparsed, true},
    {"key-beside-wrapped.pdf", kUnparsed, true},
    // The same names read as nothing by every reader, each reader by a path
    // of its own: a font's /Encoding that is a number to this tokenizer
    // ("9 0R"), an encoding's unused key past 32 bits (an R no two integers
    // come before). Kept out with their token and kind rules.
    {"key-beside-glued-none.pdf", kValueKind, true},
    {"key-beside-wrapped-none.pdf", kValueKind, true},
    // Where the page tree holds "6 x R" or a brace between references.
    {"stray-kids-word.pdf", kStrayToken, true},
    {"stray-kids-brace.pdf", kStrayToken, true},
    {"oracle/r7-000963-stray-r-in-kids.pdf", kStrayToken, true},
    // Where the second page fails to parse on ")": PDFBox reads no
    // document, poppler and mupdf read both pages.
    {"stray-page-paren.pdf", kStrayToken, true},
    // Tokens read once as values with no mark: an R alone in an array
    // (mupdf drops the array: no stamp, no page), endobj in an array
    // (PDFBox ends it there: no fee, no stamp), a page's unused key of
    // endobj (PDFBox ends the page there), a reference with a sign on its
    // number or generation (PDFBox reads an integer: the stamp drawn where
    // /F 12 +0 R hides it, a blank page).
    {"token-r-annots.pdf", kStrayToken, true},
    {"token-r-annots-named.pdf", kStrayToken, true},
    {"token-r-contents.pdf", kStrayToken, true},
    {"token-r-catalog.pdf", kStrayToken, true},
    {"token-endobj-contents.pdf", kStrayToken, true},
    {"token-endobj-annots.pdf", kStrayToken, true},
    {"stray-page-endobj.pdf", kStrayToken, true},
    {"token-sign-flag.pdf", kSignedReference, true},
    {"token-sign-contents.pdf", kSignedReference, true},
    {"token-minus-contents.pdf", kSignedReference, true},
    {"token-sign-number.pdf", kSignedReference, true},
    // Values of a kind some reader refuses: a catalog written as a stream
    // (poppler looks for another catalog), with a lying /Count under it;
    // /Resources, a font, an annotation, its /AP, /OCProperties and an
    // optional content group written as streams (poppler passes them over).
    {"kind-catalog-stream.pdf", kRootKind, true},
    {"kind-catalog-stream-count.pdf", kRootKind, true},
    {"kind-resources-stream.pdf", kValueKind, true},
    {"kind-font-stream.pdf", kValueKind, true},
    {"kind-annot-stream.pdf", kValueKind, true},
    {"kind-annot-stream-flags.pdf", kValueKind, true},
    {"kind-ap-stream.pdf", kValueKind, true},
    {"kind-ocproperties-stream.pdf", kValueKind, true},
    {"kind-ocg-stream.pdf", kValueKind, true},
    // A font's /Encoding, /FontDescriptor or descendant font written as a
    // stream (poppler passes it over: "C" where the others read "Z"), a code
    // in /Differences written as a real, or a glyph named before any code
    // (PDFBox and the others give it different codes); a font written as a
    // stream, or /Resources written as one, inside what the page draws
    // through a form, a nested form, an appearance, a tiling pattern or a
    // Type 3 glyph (poppler draws no text there).
    {"kind-encoding-stream.pdf", kValueKind, true},
    {"kind-differences-real.pdf", kValueKind, true},
    {"kind-differences-name-first.pdf", kValueKind, true},
    {"kind-font-descriptor-stream.pdf", kValueKind, true},
    {"kind-descendant-stream.pdf", kValueKind, true},
    {"kind-form-resources-stream.pdf", kValueKind, true},
    {"kind-form-font-stream.pdf", kValueKind, true},
    {"kind-form-nested-font-stream.pdf", kValueKind, true},
    {"kind-ap-font-stream.pdf", kValueKind, true},
    {"kind-pattern-font-stream.pdf", kValueKind, true},
    {"kind-type3-font-stream.pdf", kValueKind, true},
    // A font written as a stream in a soft mask's group (poppler draws no
    // text into the mask); a composite font whose /Encoding is no name and
    // no CMap stream, or absent, or whose /DescendantFonts is no array
    // (poppler draws none of its text or other glyphs, mupdf draws it in
    // Helvetica, PDFBox fails on the page).
    {"kind-smask-font-stream.pdf", kValueKind, true},
    {"kind-type0-encoding-dict.pdf", kValueKind, true},
    {"kind-type0-encoding-none.pdf", kValueKind, true},
    {"kind-type0-descendants-dict.pdf", kValueKind, true},
    // The descendant a composite font loads: PDFBox fails on a /Type that
    // names anything but /Font; a /Subtype other than the two CID kinds no
    // reader loads (poppler draws no text, mupdf draws Helvetica).
    {"kind-type0-descendant-type-other.pdf", kValueKind, true},
    {"kind-type0-descendant-subtype-other.pdf", kValueKind, true},
    // A CMap /Encoding names that some reader does not know: no reader
    // ships it (poppler no text, mupdf Helvetica, PDFBox fails on the
    // page), mupdf does not ship it (Helvetica there), or poppler finds it
    // under no collection but the font's (no text where the others draw);
    // a CID-to-Unicode map poppler draws no text through.
    {"kind-type0-encoding-name-unknown.pdf", kValueKind, true},
    {"kind-type0-encoding-cmap-unshipped.pdf", kValueKind, true},
    {"kind-type0-encoding-cmap-other-collection.pdf", kValueKind, true},
    {"kind-type0-encoding-cmap-ucs2.pdf", kValueKind, true},
    // A tab, a form feed or a NUL between the keyword stream and the line
    // end: poppler skips to the line's end, mupdf and PDFBox start there.
    {"stream-start-tab.pdf", kStreamStart, true},
    {"stream-start-ff.pdf", kStreamStart, true},
    {"stream-start-nul.pdf", kStreamStart, true},
    {"stream-start-tab-flate.pdf", kStreamStart, true},
    // Two font keys of 129 bytes and more that mupdf cuts to one.
    {"name-long.pdf", kLongName, true},
    // A /Rotate that is no integer multiple of 90 (poppler keeps 0 or the
    // inherited 90, PDFBox turns by 90 or none), and /Contents members that
    // are no stream (poppler draws nothing of the page).
    {"real-rotate.pdf", kRotate, true},
    {"rotate-real.pdf", kRotate, true},
    {"rotate-half.pdf", kRotate, true},
    {"rotate-big.pdf", kRotate, true},
    {"rotate-45.pdf", kRotate, true},
    {"rotate-string-inherited.pdf", kRotate, true},
    {"contents-null.pdf", kContentsMember, true},
    {"contents-undefined.pdf", kContentsMember, true},
    {"contents-minus.pdf", kSignedReference, true},
    {"contents-number.pdf", kContentsMember, true},
    {"contents-not-stream.pdf", kContentsMember, true},
    {"contents-indirect-not-stream.pdf", kContentsMember, true},
    // Behind bytes before the header (mupdf and PDFBox rebuild) or with
    // the page naming an object the file lacks (poppler rebuilds): an
    // unlisted later copy of the page text under "4 0 objX" or "4 0 objx"
    // (PDFBox's search takes it, a blank page); a second object stream
    // typed by a reference to a name held in the first, holding the page
    // with another text (mupdf's rebuild reads it); a listed /Type /XRef
    // dictionary after the trailer, or the older section's trailer placed
    // last, naming an untyped second catalog (mupdf shows its page); a
    // second catalog typed by a reference; the page text's listed copy
    // after an older listed copy of a higher generation (poppler keeps
    // that one and shows a blank page); a string holding "trailer" and a
    // dictionary on lines of their own, which a line scan takes.
    {"acct-objx-copy.pdf", kRepairFirst, true},
    {"rebuild-junk-copy-objx.pdf", kRepairFirst, true},
    {"acct-objstm-typeref.pdf", kRepairFirst, true},
    {"acct-xref-dict-root.pdf", kRepairFirst, true},
    {"acct-older-trailer-last.pdf", kRepairFirst, true},
    {"acct-catalog-typeref.pdf", kRepairFirst, true},
    {"acct-generation.pdf", kRepairFirst, true},
    {"words-trailer-dict-line.pdf", kRepairFirst, true},
    // An object stream stored under generation 1: poppler, PDFBox and qpdf
    // look it up under generation 0 and read none of its objects, mupdf
    // reads them. Refused as it stands, not only once a signature's output
    // writes the catalog anew beside the object stream's copy.
    {"../pdf-grammar/rows-objstm-gen1.pdf", L"object stream 6 is stored under generation 1", true},
    // A hybrid file whose page lies in an object stream and whose catalog
    // names object 8, listed but not read where its row leads: poppler's
    // fetch fails on it and, the newest section classic, it rebuilds. Where
    // 8's holder is a number no section sets, the page is lost to poppler
    // alone; where 8's row or holder is wrong otherwise, the poppler here
    // still shows the page. Each refused on the rule that names its fault:
    // a row leading to another object's header, to a header of generation
    // 1, to no keyword obj, past the end; a holder no section lists (its
    // header unlisted, or none),
    // a dictionary, /N 0, data that do not inflate, an index not of numbers.
    // Opened with the table rebuilt, the first two are refused as that
    // table reads them: 8 unlisted, 8 under generation 1.
    {"../pdf-grammar/hybrid-fetch-header-other.pdf",
     L"the row of object 8 leads to no header of it written plainly at offset 233", true, kRebuildLosesHeld},
    {"../pdf-grammar/hybrid-fetch-header-gen.pdf",
     L"an object header \"8 1 obj\" at offset 505 that no cross-reference section lists", true, kGeneration},
    {"../pdf-grammar/hybrid-fetch-header-none.pdf",
     L"the row of object 8 leads to no header of it written plainly at offset 501", true},
    {"../pdf-grammar/hybrid-fetch-past-end.pdf",
     L"the row of object 8 leads to no header of it written plainly at offset 99999", true},
    {"../pdf-grammar/hybrid-fetch-holder-unlisted.pdf",
     L"an object header \"9 0 obj\" at offset 505 that no cross-reference section lists", true},
    {"../pdf-grammar/hybrid-fetch-holder-absent.pdf",
     L"object 8 is held by more than one object stream, or by none that reads", true},
    {"../pdf-grammar/hybrid-fetch-holder-dictionary.pdf",
     L"an object stream that does not read here, object 9 at offset 501", true},
    {"../pdf-grammar/hybrid-fetch-holder-n-zero.pdf",
     L"object 8 is held by more than one object stream, or by none that reads", true},
    {"../pdf-grammar/hybrid-fetch-holder-data.pdf", L"an object stream that does not read here, object 9 at offset 501",
     true},
    {"../pdf-grammar/hybrid-fetch-holder-index.pdf",
     L"an object stream that does not read here, object 9 at offset 501", true},
};

// The innermost message and number of what f threw.
std::pair<std::wstring, int> Refusal(const std::function<void()>& f) {
    try {
        f();
    } catch (const PDFException& e) {
        const PDFException* inner = &e;
        while (inner->GetInnerException() != nullptr) inner = inner->GetInnerException();
        return std::make_pair(std::wstring(inner->GetErrorMessage().c_str()), inner->GetErrorNumber());
    } catch (const qorstd::QORException& e) {
        return std::make_pair(std::wstring(e.GetErrorMessage().c_str()), e.GetErrorNumber());
    }
    return std::make_pair(std::wstring(L"<no exception>"), 0);
}

class PdfRepairAmbiguous : public tabletest::TableShares<6> {};

}  // namespace

TEST_P(PdfRepairAmbiguous, AmbiguousDocumentsOpenButAreNeverWritten) {
    std::vector<const AmbiguousCase*> cases;
    for (size_t i = 0; i < std::size(kAmbiguousCases); ++i)
        if (Mine(i)) cases.push_back(&kAmbiguousCases[i]);
    const std::string dir = pdftest::ScratchDir("repair-ambiguous-" + ShareName());
    for (const AmbiguousCase* row : cases) {
        const AmbiguousCase& c = *row;
        const std::string path = Fixture(std::string("pdf-shapes/") + c.name);
        for (bool repair : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (repair ? " (repair)" : ""));
            if (!repair && !c.readsWithoutRepair) continue;
            // Refused with the document's error and a text that holds the row's.
            const wchar_t* const want = repair && c.whyRepaired != nullptr ? c.whyRepaired : c.why;
            const auto expected = [want](const std::pair<std::wstring, int>& refusal) {
                return refusal.second == static_cast<int>(ERR_MALFORMED_DOCUMENT) &&
                       refusal.first.find(want) != std::wstring::npos;
            };
            PDFFile file;
            file.m_repairXRef = repair;
            file.OpenFile(Wide(path));
            EXPECT_GE(file.m_doc->GetPageCount(), 1);
            QORStringW why;
            EXPECT_TRUE(file.m_doc->IsAmbiguous(&why));
            EXPECT_NE(std::wstring(why.c_str()).find(want), std::wstring::npos) << Narrow(why.c_str());
            const std::string before = pdftest::Bytes(file.m_fileBytes);
            std::ostringstream out;
            EXPECT_TRUE(expected(Refusal([&] { file.m_doc->IncrementalSave(out); })));
            EXPECT_TRUE(expected(Refusal([&] { file.m_doc->SaveRevision(out, before.size()); })));
            EXPECT_TRUE(out.str().empty());
            EXPECT_TRUE(expected(Refusal([&] { file.m_doc->PrepareSignature(InvisibleSigner()); })));
            EXPECT_TRUE(expected(Refusal([&] { file.m_doc->GetDSS()->AddCert(pdftest::Array("not stored"), true); })));
            EXPECT_FALSE(file.m_doc->IsSomethingDirty());
            TouchCatalog(file);
            EXPECT_TRUE(expected(Refusal([&] { file.SaveChangesIncrementally(); })));
            const std::string written = dir + "/" + std::to_string(&c - kAmbiguousCases) + ".pdf";
            EXPECT_TRUE(expected(Refusal([&] { file.WriteFile(Wide(written)); })));
            EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), before);
            EXPECT_NE(pdftest::Run("test -e '" + written + "'"), 0) << "nothing is written";
        }
    }

    // Bytes after the last %%EOF that every reader passes over (a line of
    // one space or a tab, a Ctrl-Z, spaces, a line of text) change nothing
    // of what readers read two ways: whether the library reads the table
    // or rebuilds it, each stays refused, nothing written.
    for (const AmbiguousCase* row : cases) {
        const AmbiguousCase& c = *row;
        const std::string bytes = pdftest::ReadFile(Fixture(std::string("pdf-shapes/") + c.name));
        for (const char* tail : {" \n", "\t\n", "\x1a", "   ", "Sent by the archive\n"}) {
            SCOPED_TRACE(std::string(c.name) + " + tail " + std::to_string(std::string(tail).size()));
            PDFFile file;
            file.m_repairXRef = true;
            file.OpenBuffer(pdftest::Array(bytes + tail));
            const std::string before = pdftest::Bytes(file.m_fileBytes);
            EXPECT_TRUE(file.m_doc->IsAmbiguous(nullptr));
            std::ostringstream out;
            EXPECT_EQ(Refusal([&] { file.m_doc->IncrementalSave(out); }).second,
                      static_cast<int>(ERR_MALFORMED_DOCUMENT));
            EXPECT_TRUE(out.str().empty());
            EXPECT_EQ(Refusal([&] { file.m_doc->PrepareSignature(InvisibleSigner()); }).second,
                      static_cast<int>(ERR_MALFORMED_DOCUMENT));
            TouchCatalog(file);
            EXPECT_EQ(Refusal([&] { file.SaveChangesIncrementally(); }).second,
                      static_cast<int>(ERR_MALFORMED_DOCUMENT));
            EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), before);
        }
    }
}

PELMORA_TABLE_SHARES(PdfRepairAmbiguous);

// A signature's reserved room is not written either (a time-stamp added
// afterwards) over a document read two ways: here the rows of the first
// section name generation 1, their objects' headers 0, and the signature's
// byte range is left as it was (the references name generation 0).
TEST(PdfRepair, ReservedRoomOfAnAmbiguousDocumentIsNotWritten) {
    const std::string dir = pdftest::ScratchDir("repair-ambiguous-reserved");
    std::string signedBytes;
    {
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
        signedBytes = SignInto(file, dir, dir + "/signed.pdf");
    }
    const size_t trailer = signedBytes.find("trailer");
    ASSERT_NE(trailer, std::string::npos);
    for (size_t at = signedBytes.find(" 00000 n"); at < trailer; at = signedBytes.find(" 00000 n", at))
        signedBytes.replace(at, 8, " 00001 n");
    PDFFile file;
    file.OpenBuffer(pdftest::Array(signedBytes));
    ASSERT_TRUE(file.m_doc->IsAmbiguous(nullptr));
    qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
    ASSERT_EQ(signatures.GetSize(), 1u);
    Bytes cms = pdftest::DetachedCms(dir, Bytes(pdftest::Array("stamped")));
    EXPECT_EQ(Refusal([&] { signatures.GetAt(0).SetSignatureContents(cms); }),
              std::make_pair(std::wstring(kGeneration), static_cast<int>(ERR_MALFORMED_DOCUMENT)));
    EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), signedBytes);
}

// Documents of one revision, one header of every number, whose table, its
// trailer or its tail is damaged the ways archives of real files hold them
// (damaged-*.pdf of tests/fixtures/make-pdf-shapes.sh), opened in repair
// mode as the C interface opens documents. Where the damage leaves the file
// read from its table by every reader (a free list that loops, a /Size too
// small, a row of a number never written, a cross-reference stream whose
// /Length stops short of its data) and nothing in its bytes is left
// unaccounted, a signature is added and every reader shows what it showed.
// Any other is read but not written: which object a reader that rebuilds it
// takes is its own affair, so the refusal asks for the file to be repaired
// first, and nothing is written. Each -hidden twin adds an unlisted later
// copy of the page naming another content: in a file every reader reads
// from its table, no reader takes it.
TEST(PdfRepair, DamagedTablesOfOneRevisionSignOnlyWhereReadersReadTheirTable) {
    const wchar_t* const kSigns = nullptr;
    const wchar_t* const kRepairFirst = L"Repair the file (save it whole) before it is signed";
    const struct {
        const char* name;
        const wchar_t* refusal;
    } cases[] = {
        {"damaged-free-loop", kSigns},
        {"damaged-free-loop-hidden", kSigns},
        {"damaged-size-small", kSigns},
        // Every reader takes every row of a classic section, whatever /Size
        // says (pdfunite writes one below its numbers).
        {"damaged-size-small-hidden", kSigns},
        {"damaged-reserved-in-use", kSigns},
        {"damaged-xref-length-short", kSigns},
        {"damaged-off-plus5", kRepairFirst},
        {"damaged-off-minus4", kRepairFirst},
        {"damaged-off-drift", kRepairFirst},
        {"damaged-off-into-other", kRepairFirst},
        {"damaged-prev-self", kRepairFirst},
        {"damaged-prev-loop", kRepairFirst},
        {"damaged-startxref-inside", kRepairFirst},
        {"damaged-startxref-past-end", kRepairFirst},
        {"damaged-startxref-zero", kRepairFirst},
        {"damaged-startxref-word", kRepairFirst},
        {"damaged-no-startxref", kRepairFirst},
        {"damaged-table-cut", kRepairFirst},
        {"damaged-no-trailer-keyword", kRepairFirst},
        {"damaged-xref-length-past", kRepairFirst},
        {"damaged-off-zero", kRepairFirst},
        {"damaged-subsection-from-1", kRepairFirst},
        {"damaged-gen-rows-1", kRepairFirst},
        {"damaged-off-plus5-hidden", kRepairFirst},
        {"damaged-off-minus4-hidden", kRepairFirst},
        {"damaged-off-drift-hidden", kRepairFirst},
        {"damaged-off-into-other-hidden", kRepairFirst},
        {"damaged-reserved-in-use-hidden", kRepairFirst},
        {"damaged-prev-self-hidden", kRepairFirst},
        {"damaged-prev-loop-hidden", kRepairFirst},
        {"damaged-startxref-inside-hidden", kRepairFirst},
        {"damaged-startxref-past-end-hidden", kRepairFirst},
        {"damaged-startxref-zero-hidden", kRepairFirst},
        {"damaged-startxref-word-hidden", kRepairFirst},
        {"damaged-no-startxref-hidden", kRepairFirst},
        {"damaged-table-cut-hidden", kRepairFirst},
        {"damaged-table-cut-content-hidden", kRepairFirst},
        {"damaged-table-cut-pages-hidden", kRepairFirst},
        {"damaged-no-trailer-keyword-hidden", kRepairFirst},
        {"damaged-xref-length-past-hidden", kRepairFirst},
        {"damaged-xref-length-short-hidden", kRepairFirst},
        {"damaged-off-zero-hidden", kRepairFirst},
        {"damaged-subsection-from-1-hidden", kRepairFirst},
        {"damaged-gen-rows-1-hidden", kRepairFirst},
    };
    const std::string dir = pdftest::ScratchDir("repair-damaged");
    auto mutoolText = [](const std::string& path) {
        std::string text;
        pdftest::Run("(mutool draw -q -F txt '" + path + "' 2>/dev/null)", &text);
        return text;
    };
    auto popplerText = [](const std::string& path) {
        std::string text;
        pdftest::Run("(pdftotext -q '" + path + "' - 2>/dev/null)", &text);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = Fixture(std::string("pdf-shapes/") + c.name + ".pdf");
        const std::string out = dir + "/" + c.name + "-signed.pdf";
        const std::string inputBytes = pdftest::ReadFile(input);
        PDFFile file;
        file.m_repairXRef = true;
        std::string bytes;
        std::wstring error = pdftest::InnermostError([&] {
            file.OpenFile(Wide(input));
            bytes = SignInto(file, dir, out);
        });
        if (c.refusal != kSigns) {
            EXPECT_NE(error.find(c.refusal), std::wstring::npos) << Narrow(error);
            EXPECT_NE(pdftest::Run("test -e '" + out + "'"), 0) << "nothing is written";
            continue;
        }
        ASSERT_EQ(error, L"<no exception>");
        EXPECT_TRUE(StartsWith(bytes, inputBytes));
        for (const auto& read : {std::function<std::string(const std::string&)>(popplerText),
                                 std::function<std::string(const std::string&)>(mutoolText)}) {
            const std::string before = read(input);
            const std::string after = read(out);
            EXPECT_FALSE(after.empty());
            if (!before.empty()) {
                EXPECT_EQ(after, before);
            }
        }
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.count, 1) << sig.text;
        EXPECT_EQ(sig.valid, 1) << sig.text;
        std::string check;
        EXPECT_EQ(QpdfRank(out, &check) < 2, true) << check;
        PDFFile again;
        again.m_repairXRef = true;
        again.OpenFile(Wide(out));
        EXPECT_FALSE(again.m_doc->IsAmbiguous(nullptr));
        EXPECT_EQ(again.m_doc->GetSignatures().GetSize(), 1u);
    }
}
