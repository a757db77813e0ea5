// The document's version, its developer extensions and the PDF/A amendment
// mark of its metadata.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::ErrorNumberOf;
using pdftest::Fixture;
using pdftest::RawPdf;
using pdftest::Wide;

namespace {

// A one-page document whose header is `header` (8 bytes, as "%PDF-1.7")
// and whose catalog carries `catalogExtra`.
std::string Document(const std::string& header, const std::string& catalogExtra) {
    // Object 1 is the catalog, and the save test relies on that number when it asks qpdf for
    // object "1".
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>");
    p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    p.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    std::string bytes = p.Finish("/Root 1 0 R");
    // Eight bytes replace eight, so the byte offsets already recorded in the finished file stay
    // right. A longer or shorter header would shift each object after it.
    return bytes.replace(0, 8, header);
}

std::string Version(PDFDoc* doc) {
    // The -1 start values make a call that sets nothing show as "-1.-1", which no expected version
    // equals.
    int major = -1, minor = -1;
    doc->GetPDFVersion(major, minor);
    return std::to_string(major) + "." + std::to_string(minor);
}

std::string Show(const std::string& path, const std::string& what) {
    std::string out;
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failed
    // run the caller's searches still go through whatever was printed.
    EXPECT_EQ(pdftest::Run("qpdf --show-object=" + what + " '" + path + "'", &out), 0) << out;
    return out;
}

}  // namespace

TEST(PdfVersions, HeaderAndCatalogVersions) {
    const struct {
        const char* header;
        const char* catalog;
        const char* before;
        int major, minor;
        const char* after;  // the catalog's /Version after raising, "" for none
    } cases[] = {
        {"%PDF-1.3", "", "1.3", 1, 4, "1.4"},
        {"%PDF-1.7", "/Version /1.4", "1.4", 1, 5, "1.5"},
        {"%PDF-1.4", "/Version /1.6", "1.6", 1, 5, "1.6"},
        {"%PDF-2.0", "", "2.0", 1, 7, ""},
        {"%PDF-1.7", "", "1.7", 1, 7, ""},
        {"%PDF-1.7", "", "1.7", 2, 0, "2.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.catalog);
        // A new file for each row keeps one row's change from setting the dirty flag that another
        // row checks.
        PDFFile file;
        file.OpenBuffer(Array(Document(c.header, c.catalog)));
        PDFDoc* doc = file.m_doc;
        EXPECT_EQ(Version(doc), c.before);
        doc->ElevatePDFVersion(c.major, c.minor);
        PDFObj* version = doc->GetRoot(-1)->GetDictEntry(QORStringW(L"Version"));
        // An empty `after` means the header alone already suffices, as with 2.0 asked for 1.7 or
        // 1.7 asked for 1.7. The call must then add no entry and leave the document unmodified.
        if (*c.after == 0) {
            EXPECT_EQ(version, nullptr);
            EXPECT_FALSE(doc->IsSomethingDirty());
        } else {
            ASSERT_NE(version, nullptr);
            EXPECT_EQ(PDFName::ResolveName(version, doc)->GetValue(), Wide(c.after));
        }
        // Raising again to the same version changes nothing.
        doc->ElevatePDFVersion(c.major, c.minor);
        // Where no /Version was written, the effective version is still the one read before
        // raising.
        EXPECT_EQ(Version(doc), *c.after ? c.after : c.before);
    }
}

// The last two rows have a good header, so they show that a bad catalog entry is an error and not
// a reason to fall back on the header. "/1" has no minor part; "/a.b" has the dot but no digits.
TEST(PdfVersions, UnreadableVersionsFail) {
    const struct {
        const char* header;
        const char* catalog;
        const wchar_t* error;
    } cases[] = {
        {"%XYZ-1.7", "", L"First token in file is not header"},
        {"%PDF-1.x", "", L"Bad format of version in header"},
        {"%PDF-1.7", "/Version /1", L"Bad format of version in Version in catalog"},
        {"%PDF-1.7", "/Version /a.b", L"Bad format of version in Version in catalog"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        PDFFile file;
        // Opening stands outside the expected failure: a document with a bad version must still
        // open, and the error comes only when the version is asked for.
        file.OpenBuffer(Array(Document(c.header, c.catalog)));
        int major = 0, minor = 0;
        pdftest::ExpectPDFException([&] { file.m_doc->GetPDFVersion(major, minor); }, c.error, ERR_MALFORMED_DOCUMENT,
                                    "PDFDoc", "GetPDFVersion");
        // Raising has to read the current version first, so it fails the same way instead of
        // writing a new version over one it could not read.
        EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->ElevatePDFVersion(1, 7); }), ERR_MALFORMED_DOCUMENT);
    }
}

TEST(PdfVersions, ExtensionsAreAddedAndUpdated) {
    PDFFile file;
    // /Extensions is the integer 5 here, so the first AddExtension has to put a dictionary in its
    // place.
    file.OpenBuffer(Array(Document("%PDF-1.7", "/Extensions 5 /Other 1")));
    PDFDoc* doc = file.m_doc;
    doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 1);
    doc->AddExtension(QORStringW(L"ADBE"), QORStringW(L"1.7"), 3);
    // The second ESIC call must update the level from 1 to 2 in the existing entry, not add a
    // second one.
    doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 2);
    unsigned long offset = 0;
    PDFDictionary* extensions =
        PDFDictionary::ResolveDictionary(doc->GetRoot(-1)->GetDictEntry(QORStringW(L"Extensions")), doc, true);
    ASSERT_NE(extensions, nullptr);
    // ADBE comes first although ESIC was added before it, so the expected text depends on the
    // encoder's key order, not on the order of the calls.
    EXPECT_EQ(pdftest::Bytes(extensions->Encode(offset)),
              "<</ADBE <</BaseVersion /1.7/ExtensionLevel 3>>/ESIC <</BaseVersion /1.7/ExtensionLevel 2>>>>");
    // A developer dictionary of the wrong shape is mended in place.
    PDFDictionary* esic = PDFDictionary::ResolveDictionary(extensions->GetDictEntry(QORStringW(L"ESIC")), doc, true);
    // Both entries get the wrong type: an integer where a name belongs, and a name where an
    // integer belongs.
    esic->SetDictEntry<PDFInteger, int>(QORStringW(L"BaseVersion"), 17, true);
    esic->SetDictEntry<PDFName, QORStringW>(QORStringW(L"ExtensionLevel"), QORStringW(L"two"), true);
    doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 1);
    offset = 0;
    // `esic` was fetched before the last AddExtension, so this also checks that the same
    // dictionary object was changed rather than replaced.
    EXPECT_EQ(pdftest::Bytes(esic->Encode(offset)), "<</BaseVersion /1.7/ExtensionLevel 1>>");
}

// Raised version and extension, saved: qpdf sees them in the catalog, and the
// input (with its header) is the unchanged start of the output.
TEST(PdfVersions, SavedVersionAndExtensionLeaveTheHeader) {
    // The input is kept as a string so that the output's first bytes can be compared with it after
    // saving.
    const std::string input = Document("%PDF-1.3", "");
    PDFFile file;
    file.OpenBuffer(Array(input));
    file.m_doc->ElevatePDFVersion(1, 7);
    file.m_doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 1);
    const std::string out = pdftest::Bytes(file.WriteBuffer());
    // The save must be an incremental update: changed objects are appended and no input byte
    // moves.
    EXPECT_EQ(out.substr(0, input.size()), input);
    const std::string path = pdftest::ScratchDir("versions") + "/out.pdf";
    pdftest::WriteFile(path, out);
    std::string check;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
    // qpdf shows the newest revision of object 1, which is the appended catalog.
    const std::string catalog = Show(path, "1");
    EXPECT_NE(catalog.find("/Version /1.7"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>"), std::string::npos)
        << catalog;
    EXPECT_EQ(out.substr(0, 9), "%PDF-1.3\n");
}

// The amendment element becomes spaces in a new revision of the metadata
// stream; the bytes of the input stay as they are.
TEST(PdfMetadata, AmendmentMarkIsBlankedInANewRevision) {
    // The amendment stands between two other elements, so blanking too much on either side would
    // damage a neighbour and show in the comparison.
    const std::string xmp =
        "<x:xmpmeta><pdfaid:part>1</pdfaid:part><pdfaid:amd>1</pdfaid:amd><pdfaid:conformance>B"
        "</pdfaid:conformance></x:xmpmeta>";
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    p.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // No filter is named, so the stored bytes are the XML itself and can be compared directly.
    p.Stream(4, "/Type /Metadata /Subtype /XML", xmp);
    const std::string input = p.Finish("/Root 1 0 R");
    PDFFile file;
    file.OpenBuffer(Array(input));
    file.m_doc->ModifyPDFAMetadata();
    const std::string out = pdftest::Bytes(file.WriteBuffer());
    EXPECT_EQ(out.substr(0, input.size()), input);
    const std::string path = pdftest::ScratchDir("pdfa") + "/out.pdf";
    pdftest::WriteFile(path, out);
    std::string data;
    // Raw output skips decoding, so the rewritten stream must hold the plain text as well.
    ASSERT_EQ(pdftest::Run("qpdf --show-object=4 --raw-stream-data '" + path + "'", &data), 0) << data;
    std::string expected = xmp;
    // The 26 bytes are the start tag (12), the value "1" (1) and the end tag (13). Putting in as
    // many spaces keeps the packet's length and the position of what follows.
    expected.replace(xmp.find("<pdfaid:amd>"), 26, std::string(26, ' '));
    EXPECT_EQ(data, expected);
    // Once written, the document takes no further change.
    EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->ModifyPDFAMetadata(); }), ERR_SIGNATURE_ALREADY_SET);

    // A signed document keeps its metadata.
    PDFFile signedFile;
    signedFile.OpenFile(Wide(Fixture("pdf-kinds/signed-once.pdf")));
    // The error differs from the one above: this document arrived with a signature, while the
    // other was written by this same object.
    EXPECT_EQ(ErrorNumberOf([&] { signedFile.m_doc->ModifyPDFAMetadata(); }), ERR_SIGNATURE_PREPARATION);
    // The refusal must come before the metadata is touched, or a later save could carry a change
    // into the signed file.
    EXPECT_FALSE(signedFile.m_doc->IsSomethingDirty());

    // No element: nothing to do; an element without its end: ERR_MALFORMED_DOCUMENT.
    const struct {
        const char* xml;
        int error;
        bool dirty;
    } cases[] = {{"<x:xmpmeta/>", 0, false}, {"<pdfaid:amd>1", ERR_MALFORMED_DOCUMENT, false}};
    for (const auto& c : cases) {
        RawPdf q;
        q.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>");
        // The page tree is empty, so the metadata is object 3 here instead of 4; the call needs no
        // page.
        q.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        q.Stream(3, "/Type /Metadata /Subtype /XML", c.xml);
        PDFFile f;
        f.OpenBuffer(Array(q.Finish("/Root 1 0 R")));
        // An expected 0 stands for a call that throws nothing.
        EXPECT_EQ(ErrorNumberOf([&] { f.m_doc->ModifyPDFAMetadata(); }), c.error) << c.xml;
        // Both rows expect a clean document: the unclosed element has to be noticed before
        // anything is marked as changed.
        EXPECT_EQ(f.m_doc->IsSomethingDirty(), c.dirty) << c.xml;
    }
}
