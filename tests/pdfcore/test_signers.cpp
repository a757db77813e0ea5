// What the signers put into a document: field names, /SigFlags, the page's
// /Annots, the version step, and the checks made before anything changes.
#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::ErrorNumberOf;
using pdftest::Fixture;
using pdftest::RawPdf;
using pdftest::Wide;

namespace {

// A two-page document whose catalog carries `form` as /AcroForm (none when
// empty) and whose first page carries `annots`; `more` adds objects 10 on.
std::string Document(const std::string& form, const std::string& annots = "",
                     const std::vector<std::string>& more = {}) {
    // Object numbers are fixed here because the tests quote them: 1 is the catalog, 3 the first
    // page, 4 the second.
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + (form.empty() ? "" : "/AcroForm " + form) + " >>");
    p.Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>");
    p.Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + annots + " >>");
    p.Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Numbers 5 to 9 stay unused. The tests write "10 0 R" and "11 0 R" literally, so changing
    // this start breaks their references.
    unsigned int n = 10;
    for (const std::string& body : more) p.Obj(n++, body);
    return p.Finish("/Root 1 0 R");
}

// The name goes between the parentheses unescaped, so a backslash or an unbalanced parenthesis in
// it would spoil the PDF string.
std::string Field(const std::string& name) { return "<< /FT /Sig /T (" + name + ") >>"; }

// Object n of the bytes as qpdf shows it.
std::string Show(const std::string& bytes, const std::string& n) {
    // qpdf reads from disk, so the bytes pass through a temporary file. The name is the same on
    // each call, so calls must not overlap.
    const std::string path = pdftest::TempPath("signers.pdf");
    pdftest::WriteFile(path, bytes);
    std::string out;
    // ASSERT_* needs a void function, so a failed run is recorded here and the caller still
    // receives whatever qpdf printed.
    EXPECT_EQ(pdftest::Run("qpdf --show-object=" + n + " '" + path + "'", &out), 0) << out;
    std::remove(path.c_str());
    return out;
}

// The least a PDFSignerSig needs here to get through PrepareSignature: without an appearance it is
// refused with ERR_INVALID_ARGUMENT. The size of 100 is read back in ProfilesAndCopies.
PDFSignerSig Invisible(PDFSignerSig::cptSignatureProfiles profile = PDFSignerSig::cptPadesBes) {
    PDFSignerSig signer(profile);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(100);
    return signer;
}

// An appearance on another page.
class OnPage : public PDFSigAppInvisible {
public:
    // Pages count from 1: page 3 is accepted in three-pages.pdf and not found in one-page.pdf.
    explicit OnPage(int page) : m_page(page) {}
    // The inherited Clone knows nothing of m_page, so without this override a copied signer would
    // lose the page. The caller receives a newly allocated object.
    PDFSignatureAppearance* Clone() const override { return new OnPage(*this); }
    int GetSignaturePage() const override { return m_page; }

private:
    int m_page;
};

}  // namespace

TEST(PdfSigners, FieldNamesFollowTheHighestNumberInUse) {
    // The new name is the signer's prefix plus the highest number found behind that same prefix,
    // plus one: 1 and 7 give 8. Reading stops at the first non-digit, so "3_517" counts as 3,
    // while a leading space is skipped. A prefix in other letter case, or with no number behind
    // it, does not count.
    const struct {
        std::vector<std::string> names;  // top-level fields
        bool timeStamp;
        // Null marks the case whose name ends in a suffix that is not known beforehand; it is
        // matched by pattern instead.
        const wchar_t* expected;
    } cases[] = {
        {{}, false, L"PAdES-BES_1"},
        {{"PAdES-BES_1", "PAdES-BES_7", "Signature1"}, false, L"PAdES-BES_8"},
        {{"PAdES-BES_3_517"}, false, L"PAdES-BES_4"},
        {{"PAdES-BES_x", "pades-bes_9", "PAdES-BES_"}, false, L"PAdES-BES_1"},
        {{"PAdES-BES_ 4"}, false, L"PAdES-BES_5"},
        {{"PAdES-BES_5"}, true, L"DocTimeStamp_1"},
        {{"DocTimeStamp_2", "PAdES-BES_5"}, true, L"DocTimeStamp_3"},
        // Numbers beyond 32 bits count as the largest; the name made from
        // it is in use, so a suffix follows.
        {{"PAdES-BES_99999999999999999999", "PAdES-BES_4294967296"}, false, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> objects;
        std::string fields = "[";
        for (size_t i = 0; i < c.names.size(); ++i) {
            objects.push_back(Field(c.names[i]));
            // Must agree with the numbering in Document: two names give "[10 0 R 11 0 R ", and the
            // bracket is closed when the form is assembled.
            fields += std::to_string(10 + i) + " 0 R ";
        }
        PDFFile file;
        file.OpenBuffer(Array(Document(c.names.empty() ? "" : "<< /Fields " + fields + "] >>", "", objects)));
        PDFSignerDocTS stamp;
        PDFSignerSig sig = Invisible();
        // The cast gives both branches the base type, so the reference binds to stamp or sig
        // itself and no sliced copy is made.
        const PDFSigner& signer = c.timeStamp ? static_cast<const PDFSigner&>(stamp) : sig;
        const QORStringW name = file.m_doc->PrepareSignature(signer).GetFieldName();
        if (c.expected != nullptr) {
            EXPECT_EQ(name, c.expected);
        } else {
            // The first name is capped at 4294967295, and one more is 4294967296 without wrapping
            // to 0. The second field already has that name, hence the extra one to five digits.
            EXPECT_TRUE(std::regex_match(std::wstring(name.c_str()), std::wregex(L"PAdES-BES_4294967296_\\d{1,5}")))
                << std::string(name.c_str(), name.c_str() + name.length());
        }
    }
    // Fields under /Kids are not looked at.
    PDFFile file;
    // Had the child been counted, the result would be PAdES-BES_7.
    file.OpenBuffer(
        Array(Document("<< /Fields [10 0 R] >>", "", {"<< /T (parent) /Kids [11 0 R] >>", Field("PAdES-BES_6")})));
    EXPECT_EQ(file.m_doc->PrepareSignature(Invisible()).GetFieldName(), L"PAdES-BES_1");
}

TEST(PdfSigners, FormFlagsPageAndVersion) {
    // A missing, smaller or non-numeric /SigFlags ends up as 3. When it is a reference, the
    // reference stays and the object behind it is changed.
    const struct {
        std::string form;
        std::string annots;
        const char* sigFlags;  // as qpdf shows the form
    } cases[] = {
        {"", "", "/SigFlags 3"},
        {"<< /Fields [] /SigFlags 3 >>", "/Annots [10 0 R]", "/SigFlags 3"},
        {"<< /Fields [] /SigFlags 1 >>", "/Annots []", "/SigFlags 3"},
        {"<< /Fields [] /SigFlags 11 0 R >>", "", "/SigFlags 11 0 R"},
        {"<< /Fields [] /SigFlags /Yes >>", "", "/SigFlags 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        PDFFile file;
        // Objects 10 and 11 are added in all cases, even where nothing refers to them. Object 11
        // starts as 1, so finding a 3 in it later shows that it was updated.
        file.OpenBuffer(Array(Document(c.form, c.annots, {"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>", "1"})));
        PDFSignatureInfo info = file.m_doc->PrepareSignature(Invisible());
        const std::string out = pdftest::Bytes(file.m_fileBytes);
        std::string catalog = Show(out, "1");
        std::smatch m;
        // The form may be written inline or as a reference, and both are accepted. The match holds
        // iterators into catalog, which therefore has to be a named string that outlives it.
        ASSERT_TRUE(std::regex_search(catalog, m, std::regex("/AcroForm (\\d+ 0 R|<<.*>>)")));
        const bool direct = m[1].str().rfind("<<", 0) == 0;
        // For a reference such as "12 0 R", the text up to the first space, "12", is the object
        // number to show.
        const std::string form = direct ? m[1].str() : Show(out, m[1].str().substr(0, m[1].str().find(' ')));
        EXPECT_NE(form.find(c.sigFlags), std::string::npos) << form;
        if (std::string(c.sigFlags).find(" R") != std::string::npos) {
            EXPECT_NE(Show(out, "11").find("3"), std::string::npos);
        }
        // The page lists the widget after what it listed before.
        const std::string page = Show(out, "3");
        // Group 1 is the number of a separate array object, group 2 the content of an inline
        // array; just one of them matches.
        ASSERT_TRUE(std::regex_search(page, m, std::regex("/Annots (\\d+) 0 R|/Annots \\[ ([^\\]]*)\\]"))) << page;
        const std::string annots = m[1].matched ? Show(out, m[1].str()) : m[2].str();
        // Compares two presences: the old annotation must still be listed if the case had it, and
        // must not turn up if it did not.
        EXPECT_EQ(annots.find("10 0 R") != std::string::npos, c.annots.find("10 0 R") != std::string::npos) << annots;
        // Version 1.4 at least; a 1.7 header needs no /Version.
        EXPECT_EQ(catalog.find("/Version"), std::string::npos);
        std::string check;
        const std::string path = pdftest::TempPath("flags.pdf");
        pdftest::WriteFile(path, out);
        // qpdf also exits with a non-zero status for mere warnings, so the output has to be free
        // of those too.
        EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
        std::remove(path.c_str());
    }
}

// Settings and page are checked before the document changes; an encrypted
// document whose permissions allow neither forms nor annotations gets no
// field; a written signature ends preparation.
TEST(PdfSigners, RefusalsLeaveTheDocumentAsItWas) {
    // Stays without an appearance on purpose; the copy at the end of the test relies on that. The
    // other signers start from Invisible(), so each differs from a working one in a single
    // setting.
    PDFSignerSig noAppearance(PDFSignerSig::cptPadesBes);
    PDFSignerSig noFilter = Invisible();
    noFilter.SetFilter(QORStringW(L""));
    PDFSignerSig noSubFilter = Invisible();
    noSubFilter.SetSubFilter(QORStringW(L""));
    PDFSignerSig negative = Invisible();
    negative.SetContentsByteSize(-2);
    PDFSignerSig pageThree = Invisible();
    // The OnPage temporary is gone after this statement, so the page survives only through a copy
    // that keeps the derived type.
    pageThree.SetSignatureAppearance(OnPage(3));
    // An error of 0 means preparation succeeds. That case shows that pageThree is usable in
    // itself, so its refusal in one-page.pdf comes from the document.
    const struct {
        const char* input;
        const PDFSigner* signer;
        int error;
    } cases[] = {
        {"pdfs/one-page.pdf", &noAppearance, ERR_INVALID_ARGUMENT},
        {"pdfs/one-page.pdf", &noFilter, ERR_INVALID_ARGUMENT},
        {"pdfs/one-page.pdf", &noSubFilter, ERR_INVALID_ARGUMENT},
        {"pdfs/one-page.pdf", &negative, ERR_INVALID_ARGUMENT},
        {"pdfs/three-pages.pdf", &pageThree, 0},
        {"pdfs/one-page.pdf", &pageThree, ERR_PAGE_NOT_FOUND},
        {"pdf-encrypted/no-annotate.pdf", &pageThree, ERR_PASSWORD_REQUIRED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        PDFFile file;
        file.OpenFile(Wide(Fixture(c.input)));
        const std::string before = pdftest::Bytes(file.m_fileBytes);
        EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->PrepareSignature(*c.signer); }), c.error);
        if (c.error != 0) {
            EXPECT_FALSE(file.m_doc->IsSomethingDirty());
            // Comparing inside EXPECT_TRUE keeps a failure from printing two whole PDF files.
            EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == before);
        }
    }
    // An invisible-appearance signer made without one has none.
    PDFSignerSig copy(noAppearance);
    EXPECT_EQ(copy.GetSignatureAppearance(), nullptr);
}

TEST(PdfSigners, ProfilesAndCopies) {
    // Values 3 and -1 behave like profile 0. Profiles 1 and 2 share a name prefix and differ in
    // the sub-filter.
    const struct {
        int profile;
        const wchar_t* subFilter;
        const wchar_t* prefix;
    } cases[] = {
        {0, L"ETSI.CAdES.detached", L"PAdES-BES_"},  {1, L"adbe.pkcs7.detached", L"PAdES-Basic_"},
        {2, L"adbe.pkcs7.sha1", L"PAdES-Basic_"},    {3, L"ETSI.CAdES.detached", L"PAdES-BES_"},
        {-1, L"ETSI.CAdES.detached", L"PAdES-BES_"},
    };
    for (const auto& c : cases) {
        const PDFSignerSig::cptSignatureProfiles profile = static_cast<PDFSignerSig::cptSignatureProfiles>(c.profile);
        PDFSignerSig signer(profile);
        EXPECT_EQ(signer.GetSubFilter(), c.subFilter);
        EXPECT_EQ(signer.GetSignatureNamePrefix(), c.prefix);
        EXPECT_EQ(signer.GetFilter(), L"Adobe.PPKMS");
    }
    PDFSignerSig sig = Invisible();
    // Differs from the default Adobe.PPKMS checked above, so finding it in a copy proves that it
    // was carried over.
    sig.SetFilter(QORStringW(L"Adobe.PPKLite"));
    PDFSignerSig sigCopy(sig);
    EXPECT_NE(sigCopy.GetSignatureAppearance(), nullptr);
    // The copy must hold an appearance of its own, not point to the one in sig.
    EXPECT_NE(sigCopy.GetSignatureAppearance(), sig.GetSignatureAppearance());
    EXPECT_EQ(sigCopy.GetFilter(), L"Adobe.PPKLite");
    EXPECT_EQ(sigCopy.GetContentsByteSize(), 100);
    PDFSignerDocTS stamp;
    stamp.SetContentsByteSize(77);
    PDFSignerDocTS stampCopy(stamp);
    EXPECT_EQ(stampCopy.GetContentsByteSize(), 77);
    EXPECT_EQ(stampCopy.GetSubFilter(), L"ETSI.RFC3161");
    ASSERT_NE(stampCopy.GetSignatureAppearance(), nullptr);
    EXPECT_NE(stampCopy.GetSignatureAppearance(), stamp.GetSignatureAppearance());
    const auto* copiedAppearance = stampCopy.GetSignatureAppearance();
    // typeid of the dereferenced pointer gives the dynamic type, which is why the null check
    // before it has to be an ASSERT.
    EXPECT_EQ(typeid(*copiedAppearance), typeid(PDFSigAppInvisible));
    // Starts with another sub-filter and no appearance, so the values checked after the assignment
    // can only come from sig.
    PDFSignerSig assigned(PDFSignerSig::cptPadesBasicSha1);
    assigned = sig;
    EXPECT_EQ(assigned.GetFilter(), L"Adobe.PPKLite");
    EXPECT_EQ(assigned.GetSubFilter(), L"ETSI.CAdES.detached");
    EXPECT_NE(assigned.GetSignatureAppearance(), nullptr);

    // An ordinary signature raises a 1.3 document to 1.4; a time-stamp to
    // 1.7 with the ESIC extension, and writes no /M.
    std::string input = Document("");
    // Swaps eight characters for eight, so the byte offsets recorded in the file stay valid.
    input.replace(0, 8, "%PDF-1.3");
    for (bool timeStamp : {false, true}) {
        // Preparation changes the document, so each round opens the unchanged input afresh.
        PDFFile file;
        file.OpenBuffer(Array(input));
        PDFSignatureInfo info = timeStamp ? file.m_doc->PrepareSignature(stamp) : file.m_doc->PrepareSignature(sig);
        int major = 0, minor = 0;
        file.m_doc->GetPDFVersion(major, minor);
        EXPECT_EQ(minor, timeStamp ? 7 : 4);
        const std::string catalog = Show(pdftest::Bytes(file.m_fileBytes), "1");
        // Comparing with timeStamp checks both directions: the extension must be there for a
        // time-stamp and absent for an ordinary signature. The text has to match qpdf's spacing
        // and key order.
        EXPECT_EQ(catalog.find("/ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >>") != std::string::npos, timeStamp)
            << catalog;
        PDFSignatureDictionary* dict = info.GetSignatureDictionary();
        EXPECT_EQ(dict->GetDictEntry(QORStringW(L"M")) == nullptr, timeStamp);
        EXPECT_EQ(typeid(*dict),
                  timeStamp ? typeid(PDFDocTSSignatureDictionary) : typeid(PDFStandardSignatureDictionary));
    }
}
