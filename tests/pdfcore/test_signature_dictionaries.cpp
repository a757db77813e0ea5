// Signature dictionaries, byte ranges, the signatures a document lists and
// what their byte ranges cover.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "PDFByteRange.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::ErrorNumberOf;
using pdftest::Fixture;
using pdftest::RawPdf;
using pdftest::Wide;
typedef qorstd::QORArray<unsigned char> Bytes;

namespace {

std::string Encoded(PDFObj* obj) {
    unsigned long offset = 0;
    return pdftest::Bytes(obj->Encode(offset, false));
}

// A direct array of integers.
PDFArray* Ints(std::initializer_list<long long> values) {
    PDFArray* array = new PDFArray(0, 0, nullptr);
    for (long long v : values) array->Add(PDFInteger::CreateDirect(static_cast<int>(v)));
    return array;
}

std::string Segments(const PDFByteRange& range) {
    std::string out;
    for (size_t i = 0; i < range.GetSegments().GetSize(); ++i)
        out += "(" + std::to_string(range.GetSegments().GetAt(i).offset) + "," +
               std::to_string(range.GetSegments().GetAt(i).length) + ")";
    return out;
}

// A one-page document whose form holds one signature field over a
// signature dictionary with a two-byte /Contents; its /ByteRange is patched
// in place by `range`, given the offset and length of the /Contents text and
// the file length.
// finalEol: the file ends with an end of line after its %%EOF. content: the
// page's content stream (object 6, its dictionary and data), none if empty.
// pageEntries: more entries of the page; objects: more objects (from 11 on).
std::string SignedByHand(const std::function<std::string(size_t, size_t, size_t)>& range, bool finalEol = true,
                         const std::string& content = "", const std::string& pageEntries = "",
                         const std::vector<std::pair<unsigned, std::string>>& objects = {}) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>");
    p.Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    p.Obj(3, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R]") +
                 (content.empty() ? "" : " /Contents 6 0 R") + pageEntries + " >>");
    if (!content.empty()) p.Obj(6, content);
    for (const auto& o : objects) p.Obj(o.first, o.second);
    p.Obj(4, "<< /FT /Sig /Type /Annot /Subtype /Widget /T (Hand) /V 5 0 R /Rect [0 0 0 0] /P 3 0 R >>");
    const std::string placeholder = "[0000000000 0000000000 0000000000 0000000000]";
    p.Obj(5, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " + placeholder +
                 " /Contents <0000> >>");
    std::string bytes = p.Finish("/Root 1 0 R");
    if (!finalEol)
        while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    const size_t contents = bytes.find("<0000>");
    std::string text = range(contents, 6, bytes.size());
    text.resize(placeholder.size(), ' ');
    bytes.replace(bytes.find(placeholder), placeholder.size(), text);
    return bytes;
}

std::string Whole(size_t o, size_t s, size_t f) {
    return "[0 " + std::to_string(o) + " " + std::to_string(o + s) + " " + std::to_string(f - o - s) + "]";
}

// The offset the last "startxref" of a hand-written file names.
std::string LastStartxref(const std::string& file) {
    return std::to_string(std::stoul(file.substr(file.rfind("startxref") + 9)));
}

// An incremental update of base written by hand: the objects, a classic
// section listing each of them and a trailer pointing back to base's.
std::string AppendUpdate(const std::string& base, const std::vector<std::pair<unsigned, std::string>>& objects,
                         unsigned size) {
    const std::string prev = LastStartxref(base);
    std::string out = base;
    std::string xref = "xref\n";
    for (const auto& o : objects) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", out.size());
        xref += std::to_string(o.first) + " 1\n" + entry;
        out += std::to_string(o.first) + " 0 obj\n" + o.second + "\nendobj\n";
    }
    const size_t xrefAt = out.size();
    out += xref + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " + prev + " >>\nstartxref\n" +
           std::to_string(xrefAt) + "\n%%EOF\n";
    return out;
}

// The shapes document signed by the library, an invisible signature whose
// /Contents holds a few bytes: the range rules read no CMS. `junk`: bytes
// before its header.
std::string SignedByLibrary(const std::string& input) {
    PDFFile file;
    file.OpenBuffer(Array(input));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(64);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    Bytes contents = Array("\x30\x03\x02\x01\x01");
    info.SetSignatureContents(contents);
    return pdftest::Bytes(file.WriteBuffer());
}
std::string SignedShapes(const std::string& junk = "") { return SignedByLibrary(junk + pdftest::ShapesDocument()); }

// The shapes document whose trailer writes /Info as a direct dictionary
// (other values than object 6's), signed by the library. `junk`: bytes
// before its header.
const char kDirectInfo[] = "<< /Title (Direct title) /Author (Direct author) >>";
std::string SignedDirectInfo(const std::string& info = kDirectInfo, const std::string& junk = "") {
    std::string input = pdftest::ShapesDocument();
    const std::string reference = "/Info 6 0 R";
    input.replace(input.find(reference), reference.size(), "/Info " + info);
    return SignedByLibrary(junk + input);
}

// A fixture whose trailer names /Info by `reference`, given it whole
// instead, signed by the library.
std::string SignedWithInfo(const char* fixture, const std::string& reference, const std::string& info) {
    std::string input = pdftest::ReadFile(Fixture(fixture));
    if (!reference.empty()) input.replace(input.find(reference), reference.size(), "/Info " + info);
    return SignedByLibrary(input);
}

// What `make` writes into `bytes`; where the library refuses to, a failure
// named after the refusal, and the rows built on it refused in turn.
bool Written(const std::function<std::string()>& make, std::string& bytes) {
    const std::wstring refused = pdftest::InnermostError([&] { bytes = make(); });
    if (refused == L"<no exception>") return true;
    ADD_FAILURE() << "not written: " << std::string(refused.begin(), refused.end());
    return false;
}

// A store update by hand whose trailer gives /Info as `info`.
std::string StoreWithInfo(const std::string& signedFile, const std::string& info, bool stream = false) {
    pdftest::ShapeUpdate u(signedFile);
    u.SetInfo(info);
    u.Store("DER!");
    return stream ? u.XRefStream(u.StoredRows()) : u.Classic(u.Rows());
}

// A sound store update written by hand over a signed file with `base`
// bytes before its header.
std::string StoreOver(const std::string& signedFile, size_t base) {
    pdftest::ShapeUpdate u(signedFile, base);
    u.Store("DER!");
    return u.Classic(u.Rows());
}

// The library's own store update: a certificate added to the store.
std::string LibraryStore(const std::string& signedFile, const char* der = "DER!") {
    PDFFile file;
    file.OpenBuffer(Array(signedFile));
    file.m_doc->GetDSS()->AddCert(Array(der), false);
    return pdftest::Bytes(file.WriteBuffer());
}

}  // namespace

TEST(PdfSignatureDictionaries, DefaultsAndEntryRules) {
    PDFStandardSignatureDictionary standard(0, 0, nullptr);
    EXPECT_EQ(Encoded(&standard), "<</ByteRange [0 0]/Contents <>/Filter //Type /Sig>>");
    PDFDocTSSignatureDictionary stamp(0, 0, nullptr);
    EXPECT_EQ(Encoded(&stamp), "<</ByteRange [0 0]/Contents <>/Filter //SubFilter /ETSI.RFC3161/Type /DocTimeStamp>>");
    for (PDFSignatureDictionary* dict :
         {static_cast<PDFSignatureDictionary*>(&standard), static_cast<PDFSignatureDictionary*>(&stamp)}) {
        EXPECT_FALSE(dict->IsEntryEncrypted(QORStringW(L"Contents")));
        EXPECT_TRUE(dict->IsEntryEncrypted(QORStringW(L"Reason")));
        EXPECT_EQ(pdftest::InnermostError([&] { dict->Delete(QORStringW(L"Filter")); }),
                  L"This entry is mandatory and cannot be deleted");
        dict->SetReason(QORStringW(L"first"));
        dict->SetReason(QORStringW(L"Zkou\u0161ka"));
        dict->Delete(QORStringW(L"Reason"));
        EXPECT_EQ(dict->GetDictEntry(QORStringW(L"Reason")), nullptr);
        // Values of the wrong type are refused.
        std::unique_ptr<PDFObj> literal(PDFLiteralString::CreateDirect(QORStringW(L"x"), PDFString::ASCIIString));
        EXPECT_EQ(pdftest::InnermostError([&] { dict->SetDictEntry(QORStringW(L"Contents"), literal.get(), true); }),
                  L"Not allowed value for this key");
        std::unique_ptr<PDFObj> odd(Ints({0, 10, 20}));
        EXPECT_EQ(pdftest::InnermostError([&] { dict->SetByteRange(static_cast<PDFArray*>(odd.get())); }),
                  L"Not allowed value for this key");
    }
    EXPECT_EQ(pdftest::InnermostError([&] { stamp.Delete(QORStringW(L"SubFilter")); }),
              L"This entry is mandatory and cannot be deleted");
    std::unique_ptr<PDFObj> sig(PDFName::CreateDirect(QORStringW(L"Sig")));
    EXPECT_EQ(pdftest::InnermostError([&] { stamp.SetDictEntry(QORStringW(L"Type"), sig.get(), true); }),
              L"Not allowed value for this key");
    // /M is stored as given and read back as a UTC time.
    standard.SetM(QORStringW(L"not a date"), true);
    EXPECT_EQ(standard.GetM(), -1);
    standard.SetM(QORStringW(L"D:20240305090705Z"), true);
    EXPECT_EQ(standard.GetM(), 1709629625);
    standard.SetContents(Array(std::string("\x30\x82\0\0", 4)));
    EXPECT_EQ(standard.GetContentsValue().GetSize(), 4u);
    pdftest::ExpectPDFException([&] { stamp.GetM(); }, L"M entry doesn't exist", ERR_GENERAL, "PDFSignatureDictionary",
                                "GetM");
}

// Which class the parser gives a dictionary read from a file.
TEST(PdfSignatureDictionaries, ParsedDictionariesAreTyped) {
    const std::string base = "/Filter /Adobe.PPKLite /Contents <00> ";
    const struct {
        std::string entries;
        const std::type_info& type;
    } cases[] = {
        {"/Type /Sig /SubFilter /adbe.pkcs7.detached " + base + "/ByteRange [0 10 20 30]",
         typeid(PDFStandardSignatureDictionary)},
        {base + "/SubFilter /ETSI.CAdES.detached /ByteRange [0 10 20 30] /M <443A3230323430333035>",
         typeid(PDFStandardSignatureDictionary)},
        {base + "/ByteRange 20 0 R", typeid(PDFStandardSignatureDictionary)},
        {"/Type /DocTimeStamp /SubFilter /ETSI.RFC3161 " + base + "/ByteRange [0 10 20 30]",
         typeid(PDFDocTSSignatureDictionary)},
        {"/Type /DocTimeStamp " + base + "/ByteRange [0 10 20 30]", typeid(PDFDictionary)},
        {base + "/ByteRange [0 10 20]", typeid(PDFDictionary)},
        {base + "/ByteRange [5]", typeid(PDFDictionary)},
        {base + "/ByteRange [0 (a) 20 30]", typeid(PDFDictionary)},
        {"/Filter /Adobe.PPKLite /Contents (lit) /ByteRange [0 10 20 30]", typeid(PDFDictionary)},
        {base + "/ByteRange [0 10 20 30] /M 5", typeid(PDFDictionary)},
        {base + "/ByteRange [0 10 20 30] /Reason /R", typeid(PDFDictionary)},
        {"/Type /Sig /Contents <00> /ByteRange [0 10 20 30]", typeid(PDFDictionary)},
    };
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    unsigned int n = 3;
    for (const auto& c : cases) p.Obj(n++, "<< " + c.entries + " >>");
    p.Obj(20, "[0 10 20 30]");
    PDFFile file;
    file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
    PDFDoc* doc = file.m_doc;
    n = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        PDFObj* obj = doc->GetObject(n++, -1, true);
        EXPECT_EQ(std::string(typeid(*obj).name()), std::string(c.type.name()));
    }
    // The parsed entries replace the defaults.
    EXPECT_EQ(
        Encoded(doc->GetObject(3, -1, true)),
        "<</ByteRange [0 10 20 30]/Contents <00>/Filter /Adobe.PPKLite/SubFilter /adbe.pkcs7.detached/Type /Sig>>");
    EXPECT_EQ(PDFSignatureDictionary::ResolveSignatureDictionary(doc->GetObject(4, -1, true), doc)->GetM(), 1709596800);
    // A byte range given by reference passes the entry rules but is no
    // byte range of its own.
    PDFSignatureDictionary* byReference =
        PDFSignatureDictionary::ResolveSignatureDictionary(doc->GetObject(5, -1, true), doc);
    EXPECT_EQ(pdftest::InnermostError([&] { byReference->GetByteRangeValue(); }),
              L"Byte range format violation, byte range object is not array");
    EXPECT_EQ(pdftest::InnermostError(
                  [&] { PDFSignatureDictionary::ResolveSignatureDictionary(doc->GetObject(8, -1, true), doc); }),
              L"obj has bad data type");
}

TEST(PdfByteRanges, SortVerifyAndInvert) {
    const struct {
        std::initializer_list<long long> values;
        const char* sorted;  // or the error text
        int end;
    } cases[] = {
        {{0, 100, 200, 50}, "(0,100)(200,50)", 250},
        {{200, 50, 0, 100}, "(0,100)(200,50)", 250},
        {{0, 100, 100, 20}, "(0,100)(100,20)", 120},
        {{}, "", 0},
        {{0, 100, 50, 100}, "ByteRange inconsistent", 0},
        // Ends beyond what a file can hold, also when 32 bits would wrap.
        {{0, 10, 4294967290, 20}, "ByteRange inconsistent", 0},
        {{0, 2147483647, 2147483647, 2}, "ByteRange inconsistent", 0},
        {{0, 10, 20}, "Byte range format violation, size not divisible 2", 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PDFArray> array(Ints(c.values));
        std::string result;
        int end = 0;
        try {
            PDFByteRange range(array.get(), nullptr);
            end = range.SortAndVerify();
            result = Segments(range);
        } catch (const PDFByteRangeException& e) {
            const std::wstring text = e.GetErrorMessage().c_str();
            result.assign(text.begin(), text.end());
            EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL);
        }
        EXPECT_EQ(result, c.sorted);
        EXPECT_EQ(end, c.end);
    }
    std::unique_ptr<PDFArray> array(Ints({0, 100, 200, 50}));
    PDFByteRange range(array.get(), nullptr);
    EXPECT_EQ(Segments(range.Invert(300)), "(100,100)(250,50)");
    EXPECT_EQ(Segments(range.Invert(250)), "(100,100)");
    EXPECT_EQ(pdftest::InnermostError([&] { range.Invert(249); }), L"ByteRange is out of filesize's scope");
    EXPECT_EQ(pdftest::InnermostError([&] { range.Invert(-1); }),
              L"Filesize given for byterange inversion is negative");
    std::unique_ptr<PDFArray> tail(Ints({10, 20}));
    EXPECT_EQ(Segments(PDFByteRange(tail.get(), nullptr).Invert(30)), "(0,10)");
    std::unique_ptr<PDFArray> empty(Ints({}));
    EXPECT_EQ(Segments(PDFByteRange(empty.get(), nullptr).Invert(10)), "(0,10)");
    // Only an array of its own is a byte range.
    PDFReferenceObj* ref = PDFReferenceObj::CreateDirect(20, 0);
    std::unique_ptr<PDFObj> owned(ref);
    EXPECT_EQ(pdftest::InnermostError([&] { PDFByteRange r(ref, nullptr); }),
              L"Byte range format violation, byte range object is not array");
}

// Signatures made by pdfsig: listed in the order of their revisions, the
// last covering the whole document, each its own revision.
TEST(PdfSignatureInfo, SignaturesOfASignedDocument) {
    const struct {
        const char* path;
        size_t count;
    } cases[] = {{"pdf-kinds/signed-once.pdf", 1}, {"pdf-kinds/signed-twice.pdf", 2}, {"pdfs/one-page.pdf", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        PDFFile file;
        file.OpenFile(Wide(Fixture(c.path)));
        const std::string bytes = pdftest::ReadFile(Fixture(c.path));
        qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
        ASSERT_EQ(signatures.GetSize(), c.count);
        for (size_t i = 0; i < c.count; ++i) {
            const PDFSignatureInfo& s = signatures.GetAt(i);
            const bool last = i + 1 == c.count;
            EXPECT_EQ(s.IsLastSignature(), last);
            EXPECT_EQ(s.CoversWholeDocument(PDFSignatureInfo::exactEnd), last);
            EXPECT_TRUE(s.CoversWholeRevision());
            if (i > 0) {
                EXPECT_GT(s.GetCoveredSize(), signatures.GetAt(i - 1).GetCoveredSize());
            }
            // The signed bytes are the covered revision without the
            // /Contents hex string.
            const std::string covered = bytes.substr(0, static_cast<size_t>(s.GetCoveredSize()));
            const size_t hex = 2 * s.GetSignatureDictionary()->GetContentsValue().GetSize() + 2;
            const size_t at = covered.rfind("/Contents <") + 10;
            EXPECT_TRUE(pdftest::Bytes(s.GetSignedBytes()) == covered.substr(0, at) + covered.substr(at + hex));
        }
        // The list is kept until the document changes.
        EXPECT_EQ(&file.m_doc->GetSignatures(), &signatures);
    }
    // Only the last signature takes new contents.
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-kinds/signed-twice.pdf")));
    Bytes cms = Array("abc");
    EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->GetSignatures().GetAt(0).SetSignatureContents(cms); }),
              ERR_SIGNATURE_PREPARATION);
    EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == pdftest::ReadFile(Fixture("pdf-kinds/signed-twice.pdf")));
}

// The one gap of a whole-document range must be the /Contents string
// itself; a hole of the same length elsewhere covers nothing.
TEST(PdfSignatureInfo, TheOneGapMustBeTheContents) {
    const struct {
        std::function<std::string(size_t, size_t, size_t)> range;
        bool whole;
        bool newline;  // a line feed follows the covered range
    } cases[] = {
        {Whole, true, false},
        {[](size_t, size_t s, size_t f) {
             return "[0 10 " + std::to_string(10 + s) + " " + std::to_string(f - 10 - s) + "]";
         },
         false, false},
        {[](size_t o, size_t s, size_t f) {
             return "[0 " + std::to_string(o - 1) + " " + std::to_string(o + s) + " " + std::to_string(f - o - s) + "]";
         },
         false, false},
        {[](size_t o, size_t s, size_t f) {
             return "[0 " + std::to_string(o) + " " + std::to_string(o + s) + " " + std::to_string(f - o - s - 1) + "]";
         },
         false, true},
    };
    for (const auto& c : cases) {
        PDFFile file;
        file.OpenBuffer(Array(SignedByHand(c.range)));
        qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
        ASSERT_EQ(signatures.GetSize(), 1u);
        EXPECT_EQ(signatures.GetAt(0).CoversWholeDocument(PDFSignatureInfo::exactEnd), c.whole);
        EXPECT_EQ(signatures.GetAt(0).CoversWholeDocument(PDFSignatureInfo::newlineAfterEnd), c.whole || c.newline);
    }
}

namespace {
// Opens `bytes` as a host opens a document: with the cross-reference
// repair when it does not open as it is.
void OpenAsAHost(PDFFile& file, const std::string& bytes) {
    if (ErrorNumberOf([&] { file.OpenBuffer(Array(bytes)); }) == 0) return;
    file.Close();
    file.m_repairXRef = true;
    ASSERT_EQ(ErrorNumberOf([&] { file.OpenBuffer(Array(bytes)); }), 0);
}
// The newest signature of `bytes`, opened as a host opens it: it covers
// its whole revision, and what follows is validation data only or not.
void ExpectNewestSignatureCovers(const std::string& bytes, bool onlyValidationData) {
    PDFFile file;
    ASSERT_NO_FATAL_FAILURE(OpenAsAHost(file, bytes));
    qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
    ASSERT_GE(signatures.GetSize(), 1u);
    const PDFSignatureInfo& newest = signatures.GetAt(signatures.GetSize() - 1);
    EXPECT_TRUE(newest.CoversWholeRevision());
    EXPECT_EQ(newest.CoversWholeDocumentButValidationData(), onlyValidationData);
}
}  // namespace

// What follows a signature may add validation data and nothing else: the
// catalog may change only in /DSS and /Extensions, and no object the rest of
// the document reaches may change, whatever the store's entries name. It is
// decided by the bytes: strictly formed updates, one newest section, and
// every object the document shows still the one the signed revision stores.
TEST(PdfSignatureInfo, OnlyValidationDataMayFollowTheSignature) {
    const std::string signedFile = SignedByHand(Whole);
    const std::string catalog = "/Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >>";
    const std::string extensions = " /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>";
    const std::string cert = "<< /Length 4 >>\nstream\nDER!\nendstream";
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R] >>";
    const std::string shapes = SignedShapes();
    const std::string junk14 = SignedShapes("Junk 14 bytes\n");
    const std::string junk200 = SignedShapes(std::string(199, 'J') + "\n");
    // A page with a content stream (object 6) signed, then a store and the
    // objects `more`.
    auto stream = [](const std::string& data, const std::string& entries = "") {
        return "<< /Length " + std::to_string(data.size()) + entries + " >>\nstream\n" + data + "\nendstream";
    };
    const std::string text = stream("BT /F1 12 Tf 30 150 Td (Hand) Tj ET");
    const std::string bare = stream("BT /F1 12 Tf 30 150 Td (Hand) Tj ET\nendstream\nBT (Hidden) Tj ET");
    // 20 MiB of zeros: past the 16 MiB a judgement inflates of the contents
    // of a file this small.
    const std::string inflating = stream(RawPdf::DeflatedZeros(size_t(20) << 20), " /Filter /FlateDecode");
    auto storeOver = [&](const std::string& content, const std::vector<std::pair<unsigned, std::string>>& more) {
        std::vector<std::pair<unsigned, std::string>> objects = {
            {1, "<< " + catalog + " /DSS 7 0 R >>"}, {7, "<< /Certs [8 0 R] >>"}, {8, cert}};
        objects.insert(objects.end(), more.begin(), more.end());
        return AppendUpdate(SignedByHand(Whole, true, content), objects, 10);
    };
    const std::string twoTexts =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] /Contents "
        "[6 0 R 9 0 R] >>";
    // The page draws object 11 (a form, its /Subtype by reference to 12, or
    // a tiling pattern), which holds `data`; then a store.
    const std::string bareText = "BT /F1 12 Tf 30 150 Td (Hand) Tj ET\nendstream\nBT (Hidden) Tj ET";
    const std::string box = " /BBox [0 0 200 200]";
    auto storeOverDrawn = [&](bool pattern, const std::string& data) {
        const std::string drawn =
            pattern ? stream(data, " /PatternType 1 /PaintType 1 /TilingType 1 /XStep 200 /YStep 200" + box)
                    : stream(data, " /Type /XObject /Subtype 12 0 R" + box);
        const std::string resources =
            pattern ? " /Resources << /Pattern << /P1 11 0 R >> >>" : " /Resources << /XObject << /Fm1 11 0 R >> >>";
        const std::string signedPart =
            SignedByHand(Whole, true, stream(pattern ? "/Pattern cs /P1 scn 0 0 200 200 re f" : "/Fm1 Do"), resources,
                         {{11, drawn}, {12, "/Form"}});
        return AppendUpdate(signedPart,
                            {{1, "<< " + catalog + " /DSS 7 0 R >>"}, {7, "<< /Certs [8 0 R] >>"}, {8, cert}}, 13);
    };
    // The page's text drawn with resources by reference (object 11) that
    // hold its font (object 12); then a store and the objects `more`.
    auto storeOverFont = [&](const std::vector<std::pair<unsigned, std::string>>& more) {
        const std::string signedPart = SignedByHand(
            Whole, true, text, " /Resources 11 0 R",
            {{11, "<< /Font << /F1 12 0 R >> >>"}, {12, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
        std::vector<std::pair<unsigned, std::string>> objects = {
            {1, "<< " + catalog + " /DSS 7 0 R >>"}, {7, "<< /Certs [8 0 R] >>"}, {8, cert}};
        objects.insert(objects.end(), more.begin(), more.end());
        return AppendUpdate(signedPart, objects, 13);
    };
    // The page's text holding the operator under ASCIIHex, named in place
    // or by reference (object 11); then a store.
    auto storeOverFiltered = [&](const std::string& filter) {
        std::string hex;
        for (const unsigned char c : bareText) {
            static const char digits[] = "0123456789ABCDEF";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        const std::string signedPart =
            SignedByHand(Whole, true, stream(hex + ">", " /Filter " + filter), "", {{11, "/ASCIIHexDecode"}});
        return AppendUpdate(signedPart,
                            {{1, "<< " + catalog + " /DSS 7 0 R >>"}, {7, "<< /Certs [8 0 R] >>"}, {8, cert}}, 12);
    };
    const struct {
        const char* name;
        std::string file;
        bool onlyValidationData;
    } cases[] = {
        {"store",
         AppendUpdate(signedFile, {{1, "<< " + catalog + " /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}}, 8),
         true},
        {"store and extension",
         AppendUpdate(signedFile,
                      {{1, "<< " + catalog + extensions + " /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}},
                      8),
         true},
        {"two store updates",
         AppendUpdate(
             AppendUpdate(signedFile, {{1, "<< " + catalog + " /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}},
                          8),
             {{6, "<< /Certs [7 0 R] /CRLs [8 0 R] >>"}, {8, cert}}, 9),
         true},
        {"store and a page",
         AppendUpdate(signedFile,
                      {{1, "<< " + catalog + " /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}, {3, page}}, 8),
         false},
        // The store names the page: the page still counts as the document's.
        {"store naming the changed page",
         AppendUpdate(signedFile, {{1, "<< " + catalog + " /DSS 6 0 R >>"}, {6, "<< /Certs [3 0 R] >>"}, {3, page}}, 7),
         false},
        {"store and another catalog entry",
         AppendUpdate(
             signedFile,
             {{1, "<< " + catalog + " /PageMode /FullScreen /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}},
             8),
         false},
        // Readers that take the last "startxref" wherever it stands read
        // another revision than the store's.
        {"store, then a comment naming another section",
         AppendUpdate(signedFile, {{1, "<< " + catalog + " /DSS 6 0 R >>"}, {6, "<< /Certs [7 0 R] >>"}, {7, cert}},
                      8) +
             "%startxref " + LastStartxref(signedFile) + "\n%%EOF\n",
         false},
        {"no store", AppendUpdate(signedFile, {{3, page}}, 6), false},
        {"a comment after the file", signedFile + "% appended\n", false},
        {"nothing after the signature", signedFile, false},
        // The range ends with the file, right after its final %%EOF.
        {"nothing after the signature, no end of line after %%EOF", SignedByHand(Whole, false), false},
        // Validation data alone, as other tools lay them out.
        {"store in a classic section", pdftest::StoreInClassicSection(shapes, "DER!"), true},
        {"store in a cross-reference stream", pdftest::StoreInXRefStream(shapes, "DER!"), true},
        {"store in a cross-reference stream predicted behind an array of filters",
         pdftest::StoreInStandardPredictedXRefStream(shapes, "DER!"), true},
        {"store with a per-signature entry", pdftest::StoreWithVri(shapes, "DER!"), true},
        // A linearized file (qpdf's), signed, then a store: /L is no longer
        // the length, every reader reads the table. The same store padded
        // so that the file's length is the /L of a dictionary whose first
        // section lists another copy of the page: poppler reads from there.
        {"store after a linearized file", pdftest::ReadFile(Fixture("pdf-grammar/lin-qpdf-signed-dss.pdf")), true},
        {"store padded to a linearization dictionary's /L",
         pdftest::ReadFile(Fixture("pdf-grammar/lin-dss-padded.pdf")), false},
        // The same behind bytes before the header, /L the whole file's
        // length: poppler finds the dictionary after the header.
        {"store padded to /L behind bytes before the header",
         pdftest::ReadFile(Fixture("pdf-grammar/lin-junk-dss-padded.pdf")), false},
        // A store whose cross-reference stream also frees a number under a
        // generation above INT_MAX: poppler's reading of the table fails, it
        // rebuilds and shows an unlisted later copy of the page text the
        // signed revision holds. Under INT_MAX every reader reads the table.
        {"store freeing a number under a generation above INT_MAX",
         pdftest::ReadFile(Fixture("pdf-grammar/gen-over-dss.pdf")), false},
        {"store freeing a number under generation INT_MAX", pdftest::ReadFile(Fixture("pdf-grammar/gen-fits-dss.pdf")),
         true},
        // A store whose cross-reference stream also frees the number
        // 8 388 608 (mupdf repairs and shows the copy), or whose /Index has
        // an empty pair after its first (qpdf rebuilds).
        {"store freeing the number 8388608", pdftest::ReadFile(Fixture("pdf-grammar/number-over-dss.pdf")), false},
        {"store whose /Index has an empty pair", pdftest::ReadFile(Fixture("pdf-grammar/xref-index-zero-dss.pdf")),
         false},
        // Files iText signed in append mode: over a linearized file (a
        // classic section), over qpdf's object streams, linearized or not
        // (its update in an object stream and a cross-reference stream).
        // The library's store after each is validation data alone. iText's
        // own store writes the information dictionary anew with every
        // update (a new /ModDate, "modified using iText" in /Producer),
        // which readers show as the document's properties: more than
        // validation data.
        {"store after iText's signature of a linearized file",
         LibraryStore(pdftest::ReadFile(Fixture("pdf-grammar/itext-lin-signed.pdf"))), true},
        {"store after iText's object-stream update",
         LibraryStore(pdftest::ReadFile(Fixture("pdf-grammar/itext-objstm-signed.pdf"))), true},
        {"store after iText's object-stream update of a linearized file",
         LibraryStore(pdftest::ReadFile(Fixture("pdf-grammar/itext-lin-objstm-signed.pdf"))), true},
        {"iText's store after its signature of a linearized file",
         pdftest::ReadFile(Fixture("pdf-grammar/itext-lin-signed-dss.pdf")), false},
        {"iText's store after its object-stream update",
         pdftest::ReadFile(Fixture("pdf-grammar/itext-objstm-signed-dss.pdf")), false},
        {"iText's store after its object-stream update of a linearized file",
         pdftest::ReadFile(Fixture("pdf-grammar/itext-lin-objstm-signed-dss.pdf")), false},
        // Changes that readers show and a lossy reading of the update
        // missed: each is decided by the bytes.
        {"page text listed twice, the new first", pdftest::StoreAndRepeatedRow(shapes, "DER!"), false},
        {"comments in the section and an unlisted page text", pdftest::StoreCommentsAndUnlistedObject(shapes, "DER!"),
         false},
        {"a comment names a changed section", pdftest::StoreThenCommentNamingAChange(shapes, "DER!"), false},
        {"line ends and an unlisted object after the end", pdftest::StoreThenNewlinesAndObject(shapes, "DER!"), false},
        {"page as startxref", pdftest::StoreAndRedefined(shapes, "DER!", 3, "startxref 0"), false},
        {"page tree as a trailer", pdftest::StoreAndRedefined(shapes, "DER!", 2, "trailer << >>"), false},
        {"page text as an end-of-file marker", pdftest::StoreAndRedefined(shapes, "DER!", 4, "%%EOF"), false},
        {"page text as operators", pdftest::StoreAndRedefined(shapes, "DER!", 4, "BT ET"), false},
        {"page as endstream", pdftest::StoreAndRedefined(shapes, "DER!", 3, "endstream"), false},
        {"palette changed after a NUL byte", pdftest::StoreAndPaletteAfterNul(shapes, "DER!"), false},
        {"rotation 90 written as 90.0", pdftest::StoreAndRealRotation(shapes, "DER!"), false},
        {"row at another object's header",
         pdftest::StoreAndMisdirectedRow(shapes, "DER!", pdftest::Misdirected::OtherHeader), false},
        {"row two bytes into the header",
         pdftest::StoreAndMisdirectedRow(shapes, "DER!", pdftest::Misdirected::IntoHeader), false},
        {"row at junk before the header",
         pdftest::StoreAndMisdirectedRow(shapes, "DER!", pdftest::Misdirected::JunkBefore), false},
        {"row of another generation",
         pdftest::StoreAndMisdirectedRow(shapes, "DER!", pdftest::Misdirected::OtherGeneration), false},
        {"stream row two bytes into the header",
         pdftest::StoreAndMisdirectedRow(shapes, "DER!", pdftest::Misdirected::IntoHeader, true), false},
        {"object stream holding the page twice", pdftest::StoreAndObjectStreamRepeatingThePage(shapes, "DER!"), false},
        {"trailer without the information dictionary", pdftest::StoreDroppingInfo(shapes, "DER!"), false},
        // A second object 4 (another page text) hidden in the store's
        // certificate data. With bytes before the header the file is no
        // longer one every reader reads from its table: a reader that
        // rebuilds it (mupdf and PDFBox do) takes the last header of each
        // number and shows the hidden text. With nothing before the header
        // every reader reads the table, which never leads to it: validation
        // data alone.
        {"page text hidden in the store, nothing before the header",
         pdftest::StoreHidingPageText(shapes, "DER!", 0, false), true},
        {"page text hidden in the store, indirect length, nothing before the header",
         pdftest::StoreHidingPageText(shapes, "DER!", 0, true), true},
        {"page text hidden in the store, 14 bytes before the header",
         pdftest::StoreHidingPageText(junk14, "DER!", 14, false), false},
        {"page text hidden in the store, indirect length, 14 bytes before the header",
         pdftest::StoreHidingPageText(junk14, "DER!", 14, true), false},
        {"page text hidden in the store, 200 bytes before the header",
         pdftest::StoreHidingPageText(junk200, "DER!", 200, false), false},
        {"page text hidden in the store, indirect length, 200 bytes before the header",
         pdftest::StoreHidingPageText(junk200, "DER!", 200, true), false},
        // The hidden header as readers' lexers read it: leading zeros
        // (PDFBox and mupdf), a comment between its tokens (mupdf).
        {"page text hidden in the store as 00000000004 0 obj, 14 bytes before the header",
         pdftest::StoreHidingPageText(junk14, "DER!", 14, false, "00000000004 0 obj"), false},
        {"page text hidden in the store as 4 %c 0 obj, 14 bytes before the header",
         pdftest::StoreHidingPageText(junk14, "DER!", 14, false, "4 %c\n0 obj"), false},
        {"page text hidden in the store as 00000000004 0 obj, nothing before the header",
         pdftest::StoreHidingPageText(shapes, "DER!", 0, false, "00000000004 0 obj"), true},
        {"store over 14 bytes before the header", StoreOver(junk14, 14), true},
        // The store in a new object stream, the catalog a compressed object
        // of it, as pyHanko and iText write updates: read from the table by
        // every reader, validation data alone.
        {"store in an object stream", pdftest::StoreInObjectStream(shapes, "DER!"), true},
        // The same stream opened by one reader and not another: mupdf opens
        // none whose /First + /N - 1 passes 8 388 607 and reads the catalog
        // it holds as null, a blank document under the signature.
        {"store in an object stream whose /First + /N - 1 is 8 388 608",
         pdftest::StoreInObjectStream(shapes, "DER!", 8388607), false},
        {"store in an object stream whose /First + /N - 1 is 8 388 607",
         pdftest::StoreInObjectStream(shapes, "DER!", 8388606), true},
        // The certificate an object stream typed through a reference, no
        // row naming it one, holding the page turned upside down: behind
        // bytes before the header a reader that rebuilds (mupdf) shows that
        // page, and the file's bytes do not account for it; with nothing
        // before the header, an object stream an update holds counts only in
        // its plain form (stricter than the readers need).
        {"page hidden in an object stream typed through a reference, 14 bytes before the header",
         pdftest::StoreHidingPageInObjectStream(junk14, 14), false},
        {"page hidden in an object stream typed through a reference, nothing before the header",
         pdftest::StoreHidingPageInObjectStream(shapes, 0), false},
        // The library's own store update over bytes before the header.
        {"the library's store over 14 bytes before the header", LibraryStore(junk14), true},
        {"the library's store over 200 bytes before the header", LibraryStore(junk200), true},
        // The page's content as signed reads as it read then, whatever it
        // holds: a store after it changes nothing there, and it is not read
        // again (a page that inflates past what a judgement decodes would
        // be refused). A content the update rewrites or adds is read as any.
        {"store over a signed page text", storeOver(text, {}), true},
        {"store over a signed page text holding the operator endstream", storeOver(bare, {}), true},
        {"store over a signed page text inflating past the budget", storeOver(inflating, {}), true},
        {"store and the page text rewritten with the operator endstream", storeOver(text, {{6, bare}}), false},
        {"store and the page text rewritten inflating past the budget", storeOver(text, {{6, inflating}}), false},
        {"store and a second page text", storeOver(text, {{3, twoTexts}, {9, stream("BT ET")}}), false},
        {"store and a second page text holding the operator endstream", storeOver(text, {{3, twoTexts}, {9, bare}}),
         false},
        // The signed text read as it read then; the resources it is drawn
        // with, rewritten, are not (its font dropped, or as null).
        {"store over a signed page text whose resources hold its font", storeOverFont({}), true},
        {"store and the page's resources rewritten without its font", storeOverFont({{11, "<< /Font << >> >>"}}),
         false},
        {"store and the page's font rewritten as null", storeOverFont({{12, "null"}}), false},
        // So do a form and a tiling pattern the signed page draws, and a
        // text it decodes through a filter named in place; a filter named by
        // reference goes by an object the store could have written anew,
        // and the text is read again.
        {"store over a signed form whose /Subtype is a reference, holding the operator endstream",
         storeOverDrawn(false, bareText), true},
        {"store over a signed tiling pattern holding the operator endstream", storeOverDrawn(true, bareText), true},
        {"store over a signed page text under ASCIIHex holding the operator endstream",
         storeOverFiltered("/ASCIIHexDecode"), true},
        {"store over a signed page text under a filter named by reference, holding the operator endstream",
         storeOverFiltered("11 0 R"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNewestSignatureCovers(c.file, c.onlyValidationData);
    }
}

// A store update's classic section is read as the document reading reads
// it, then held to the tight form: a looser layout every reader still
// follows (white space beyond one line end between lines, a row of 21
// bytes, a subsection number of eleven digits) is no validation data, nor a
// subsection the document reading cannot read as it stands.
TEST(PdfSignatureInfo, StoreSectionOnlyInTheTightForm) {
    const std::string stored = pdftest::StoreInClassicSection(SignedShapes(), "DER!");
    // The update's section and the first row after its free head.
    const size_t section = stored.rfind("\nxref\n") + 1;
    const size_t row = stored.find(" 1\n", stored.find("65535 f\r\n", section)) + 3;
    const auto replaced = [&](size_t at, size_t size, const std::string& with) {
        std::string file = stored;
        return file.replace(at, size, with);
    };
    const size_t trailer = stored.find("trailer", section);
    const size_t head = stored.find("65535 f\r\n", section) - 11;
    const size_t subsection = stored.rfind("\n", row - 2) + 1;
    const struct {
        const char* name;
        std::string file;
        bool onlyValidationData;
    } cases[] = {
        {"tight", stored, true},
        {"a row ending in a space and a line feed", replaced(row + 18, 2, " \n"), true},
        {"a row ending in a space and a carriage return", replaced(row + 18, 2, " \r"), true},
        {"a subsection line ending in one space", replaced(row - 1, 0, " "), true},
        {"a subsection number of ten digits", replaced(subsection, 0, std::string(10 - (row - 3 - subsection), '0')),
         true},
        {"a space after xref", replaced(section + 4, 0, " "), false},
        {"a blank line after xref", replaced(section + 4, 0, "\n"), false},
        // White space before "trailer", which every reader passes.
        {"a blank line before trailer", replaced(trailer, 0, "\n"), true},
        {"a space before trailer", replaced(trailer, 0, " "), true},
        {"a comment line before trailer", replaced(trailer, 0, "% rows end\n"), true},
        {"a subsection line indented", replaced(subsection, 0, " "), false},
        {"a subsection line ending in two spaces", replaced(row - 1, 0, "  "), false},
        {"a subsection line ending in a tab", replaced(row - 1, 0, "\t"), false},
        {"a subsection number of eleven digits", replaced(subsection, 0, std::string(11 - (row - 3 - subsection), '0')),
         false},
        {"a row of 21 bytes", replaced(row + 18, 2, " \r\n"), false},
        {"a blank line before a row", replaced(row, 0, "\r\n"), false},
        {"a subsection counting 2^31 - 1 rows", replaced(trailer, 0, "9 2147483647\n"), false},
        // Numbers the document reading cannot read as they stand: it
        // rebuilds the table.
        {"an empty subsection past 2^31 - 1", replaced(trailer, 0, "3000000000 0\n"), false},
        {"a free row naming a number past 2^31 - 1", replaced(head, 10, "2147483648"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectNewestSignatureCovers(c.file, c.onlyValidationData);
    }
}

// The library writes a direct /Info of the input's trailer into its own
// trailer as the input stored it, an encrypted document's too (a
// trailer's strings are not encrypted); one holding a comment, which an
// update may not, is encoded.
TEST(PdfSignatureInfo, DirectTrailerInfoIsWrittenAsStored) {
    const std::string respelled = "<<  /Title <446972656374207469746C65>/Author (Direct author) >>";
    std::string hex, commented, encrypted;
    Written([&] { return SignedDirectInfo(respelled); }, hex);
    Written([&] { return SignedDirectInfo("<< /Title (Direct title) % a note\n/Author (Direct author) >>"); },
            commented);
    Written([&] { return SignedWithInfo("pdf-encrypted/r4-aesv2.pdf", "/Info 2 0 R", respelled); }, encrypted);
    const struct {
        const char* name;
        const std::string& file;
        std::string stored;
    } trailers[] = {
        {"spelled otherwise", hex, respelled},
        {"encrypted", encrypted, respelled},
        {"holding a comment", commented, "<</Author (Direct author)/Title (Direct title)>>"},
    };
    for (const auto& t : trailers) {
        SCOPED_TRACE(t.name);
        const size_t at = t.file.rfind("trailer");
        ASSERT_NE(at, std::string::npos);
        EXPECT_NE(t.file.find("/Info " + t.stored, at), std::string::npos) << t.file.substr(at);
    }
}

// A trailer's /Info written whole, as a direct dictionary: readers show the
// newest trailer's, so an update keeps it only by giving it again byte for
// byte as the signed revision's newest trailer stored it. Each respelled
// row has a twin that keeps the bytes: the same values in another spelling
// (a hex string, keys in another order, an escape, a space) is a change a
// reading that loses a detail would not see, and the library's own updates,
// which write such an /Info back as the input stored it, stay validation
// data.
TEST(PdfSignatureInfo, DirectTrailerInfoIsKeptOnlyByItsStoredBytes) {
    // The same values as kDirectInfo: keys unsorted, a hex title, two spaces.
    const std::string respelled = "<<  /Title <446972656374207469746C65>/Author (Direct author) >>";
    const std::string commentedInfo = "<< /Title (Direct title) % a note\n/Author (Direct author) >>";
    std::string literal, hex, commented, encrypted;
    Written([&] { return SignedDirectInfo(); }, literal);
    Written([&] { return SignedDirectInfo(respelled); }, hex);
    Written([&] { return SignedDirectInfo(commentedInfo); }, commented);
    Written([&] { return SignedWithInfo("pdf-encrypted/r4-aesv2.pdf", "/Info 2 0 R", respelled); }, encrypted);
    const std::string shapes = SignedShapes();
    // The information dictionary given by reference, then direct, then by
    // reference again; and the same bytes kept in both updates.
    const auto twoUpdates = [&](const std::string& signedFile, const std::string& first, const std::string& second) {
        pdftest::ShapeUpdate u(StoreWithInfo(signedFile, first));
        u.SetInfo(second);
        return u.Classic("");
    };
    const struct {
        const char* name;
        std::function<std::string()> make;
        bool onlyValidationData;
    } cases[] = {
        // The library's own store update.
        {"the library's store", [&] { return LibraryStore(literal); }, true},
        {"the library's store, the signed /Info spelled otherwise", [&] { return LibraryStore(hex); }, true},
        {"the library's second store", [&] { return LibraryStore(LibraryStore(hex), "DER2"); }, true},
        {"the library's store, the input's /Info holding a comment", [&] { return LibraryStore(commented); }, true},
        {"the library's store over 14 bytes before the header",
         [&] { return LibraryStore(SignedDirectInfo(kDirectInfo, "Junk 14 bytes\n")); }, true},
        {"the library's store, a classic table",
         [&] { return LibraryStore(SignedWithInfo("pdf-shapes/trailer-info-direct.pdf", "", "")); }, true},
        {"the library's store, a cross-reference stream",
         [&] { return LibraryStore(SignedWithInfo("pdf-shapes/xref-info-direct.pdf", "", "")); }, true},
        {"the library's store, an empty /Info",
         [&] { return LibraryStore(SignedWithInfo("pdf-shapes/trailer-info-empty.pdf", "", "")); }, true},
        {"the library's store, an empty /Info in a cross-reference stream",
         [&] { return LibraryStore(SignedWithInfo("pdf-shapes/xref-info-empty.pdf", "", "")); }, true},
        {"the library's store, an encrypted document",
         [&] { return LibraryStore(SignedWithInfo("pdf-encrypted/r4-aesv2.pdf", "/Info 2 0 R", kDirectInfo)); }, true},
        {"the library's store, an encrypted document, the /Info in hex", [&] { return LibraryStore(encrypted); }, true},
        // The same store by hand, its certificate stream in the clear over
        // the AES document: PDFBox reads no document (AES data are a whole
        // number of blocks after their vector), the others read on.
        {"a store by hand in the clear, an encrypted document",
         [&] {
             pdftest::ShapeUpdate u(encrypted);
             u.SetInfo(respelled);
             u.Store(std::string(40, 'D'));
             std::string file = u.Classic(u.Rows());
             // The update's trailer names the document's encryption as the
             // signed one does (in place: no offset moves).
             const size_t signedTrailer = encrypted.rfind("trailer");
             const size_t from = encrypted.find("/Encrypt", signedTrailer);
             const size_t id = encrypted.find("/ID", signedTrailer);
             const std::string encrypt = encrypted.substr(from, encrypted.find(" R", from) + 2 - from);
             const std::string ids = encrypted.substr(id, encrypted.find(']', id) + 1 - id);
             const size_t open = file.rfind("trailer\n<<") + 10;
             return file.insert(open, " " + encrypt + " " + ids);
         },
         false},
        // An update by hand: the stored bytes kept, or the same values
        // spelled otherwise.
        {"the same bytes", [&] { return StoreWithInfo(literal, kDirectInfo); }, true},
        {"the same bytes in a cross-reference stream", [&] { return StoreWithInfo(literal, kDirectInfo, true); }, true},
        {"the same bytes, spelled otherwise when signed", [&] { return StoreWithInfo(hex, respelled); }, true},
        {"the same bytes in two updates", [&] { return twoUpdates(literal, kDirectInfo, kDirectInfo); }, true},
        {"the title in hex",
         [&] { return StoreWithInfo(literal, "<< /Title <446972656374207469746C65> /Author (Direct author) >>"); },
         false},
        {"the title in hex, in a cross-reference stream",
         [&] {
             return StoreWithInfo(literal, "<< /Title <446972656374207469746C65> /Author (Direct author) >>", true);
         },
         false},
        {"the keys in another order",
         [&] { return StoreWithInfo(literal, "<< /Author (Direct author) /Title (Direct title) >>"); }, false},
        {"an escaped character in the title",
         [&] { return StoreWithInfo(literal, "<< /Title (Direc\\164 title) /Author (Direct author) >>"); }, false},
        {"a name escaped",
         [&] { return StoreWithInfo(literal, "<< /T#69tle (Direct title) /Author (Direct author) >>"); }, false},
        {"a space added inside",
         [&] { return StoreWithInfo(literal, "<< /Title (Direct title)  /Author (Direct author) >>"); }, false},
        {"a line break for a space",
         [&] { return StoreWithInfo(literal, "<< /Title (Direct title)\n/Author (Direct author) >>"); }, false},
        {"the hex title spelled literal", [&] { return StoreWithInfo(hex, kDirectInfo); }, false},
        // Other values, or another form.
        {"a changed title",
         [&] { return StoreWithInfo(literal, "<< /Title (Other title) /Author (Direct author) >>"); }, false},
        {"an added key",
         [&] { return StoreWithInfo(literal, "<< /Title (Direct title) /Author (Direct author) /Subject (New) >>"); },
         false},
        {"/Info given twice, the stored bytes first",
         [&] { return StoreWithInfo(literal, kDirectInfo + std::string(" /Info << /Title (Other title) >>")); }, false},
        {"/Info given twice, the stored bytes last",
         [&] { return StoreWithInfo(literal, "<< /Title (Other title) >> /Info " + std::string(kDirectInfo)); }, false},
        {"a reference where the signed trailer gave /Info direct", [&] { return StoreWithInfo(literal, "6 0 R"); },
         false},
        {"/Info direct where the signed trailer named object 6",
         [&] { return StoreWithInfo(shapes, "<< /Title (Shapes) /Author (Pelmora) >>"); }, false},
        {"a reference, then the stored bytes again", [&] { return twoUpdates(literal, "6 0 R", kDirectInfo); }, false},
        {"/Info direct, then the reference again",
         [&] { return twoUpdates(shapes, "<< /Title (Shapes) /Author (Pelmora) >>", "6 0 R"); }, false},
        {"/Info null", [&] { return StoreWithInfo(literal, "null"); }, false},
        {"no /Info", [&] { return StoreWithInfo(literal, ""); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        if (!Written(c.make, bytes)) continue;
        PDFFile file;
        ASSERT_NO_FATAL_FAILURE(OpenAsAHost(file, bytes));
        qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
        ASSERT_EQ(signatures.GetSize(), 1u);
        EXPECT_TRUE(signatures.GetAt(0).CoversWholeRevision());
        EXPECT_EQ(signatures.GetAt(0).CoversWholeDocumentButValidationData(), c.onlyValidationData);
    }
}

// An update counts as validation data only where the whole document reads one
// way, as the document's own judgement (PDFDoc::IsAmbiguous) and the
// parser's marks on what the update stores decide it, and every reading
// keeps the signed revision's objects. Rows whose sound verdict waits for a
// rule of the document core that is not here yet name it; they are checked
// and, while the verdict still differs, reported as skipped.
TEST(PdfSignatureInfo, ValidationDataOnlyWhereTheDocumentReadsOneWay) {
    const std::string shapes = SignedShapes();
    // An object-stream document edited by an update (its page, now with
    // another text, written plainly over the compressed one), then signed:
    // mupdf, where it rebuilds, takes the page from the object stream.
    std::string edited;
    {
        const std::string base = pdftest::ReadFile(Fixture("pdf-shapes/compressed-tree-control.pdf"));
        pdftest::ShapeUpdate u(base);
        u.SetInfo("");
        const unsigned int text = u.Next();
        u.Obj(3,
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
              "/Contents " +
                  std::to_string(text) + " 0 R >>");
        u.Obj(text, pdftest::ShapeUpdate::Stream("BT /F1 24 Tf 72 700 Td (Edited page) Tj ET"));
        const std::string unsigned_ = u.XRefStream(u.StoredRows());
        const std::wstring why = pdftest::InnermostError([&] { edited = SignedByLibrary(unsigned_); });
        ASSERT_EQ(why, L"<no exception>");
    }
    // A store whose catalog copy respells its validation-data entries, in
    // as many bytes: /Extensions, or /Extensions and /DSS together, become
    // `with`, padded with spaces.
    const auto respelled = [&shapes](bool withStore, const std::string& with) {
        std::string file = pdftest::StoreInClassicSection(shapes, "DER!");
        const std::string extensions = "/Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>";
        const size_t at = file.rfind(extensions);
        size_t size = extensions.size();
        std::string text = with;
        if (withStore) {
            const size_t dss = file.find("/DSS ", at);
            const size_t end = file.find(" 0 R", dss) + 4;
            const std::string number = file.substr(dss + 5, end - 4 - dss - 5);
            text.replace(text.find('#'), 1, number);
            size = end - at;
        }
        if (at == std::string::npos || text.size() > size) return std::string();
        return file.replace(at, size, text + std::string(size - text.size(), ' '));
    };
    const char kOneDictionary[] = "/Filter [/FlateDecode] /DecodeParms << /Predictor 12 /Columns 7 >> ";
    const char kArrayOfDictionaries[] = "/Filter [/FlateDecode] /DecodeParms [<< /Predictor 12 /Columns 7 >>] ";
    const struct {
        const char* name;
        std::string file;
        bool onlyValidationData;
        const char* waitsFor;  // the core's rule the sound verdict needs, if any
    } cases[] = {
        // /Root twice among 32 entries or more: poppler takes the first (a
        // second catalog the update adds) and finds no signature.
        {"store, a second catalog and /Root twice in the stream's dictionary",
         pdftest::StoreAndRootTwice(shapes, "DER!"), false, nullptr},
        // A catalog copy whose validation-data entries hold a token that is
        // no value: endobj (PDFBox ends the catalog there and reads no
        // document), an R alone in /Extensions or in /DSS (mupdf fails on
        // the array and reads no catalog). Spelled out, they are data.
        {"a catalog copy with /Extensions endobj", respelled(false, "/Extensions endobj"), false, nullptr},
        {"a catalog copy with /Extensions [1 R]", respelled(false, "/Extensions [1 R]"), false, nullptr},
        {"a catalog copy with /Extensions [1 0 R]", respelled(false, "/Extensions [1 0 R]"), true, nullptr},
        {"a catalog copy with /DSS [# 0 R 1 R]", respelled(true, "/DSS [# 0 R 1 R]"), false, nullptr},
        {"a catalog copy with /DSS # +0 R", respelled(true, "/DSS # +0 R"), false, nullptr},
        {"a catalog copy with /DSS # 0 R respelled in place", respelled(true, "/DSS # 0 R"), true, nullptr},
        {"store in a predicted cross-reference stream",
         pdftest::StoreInPredictedXRefStream(shapes, "DER!",
                                             "/Filter /FlateDecode /DecodeParms << /Predictor 12 "
                                             "/Columns 7 >> "),
         true, nullptr},
        // A filter array with one dictionary of parameters: only this
        // library reads the section; poppler and mupdf rebuild the table.
        {"store in a cross-reference stream, a filter array with one dictionary of parameters",
         pdftest::StoreInPredictedXRefStream(shapes, "DER!", kOneDictionary), false, nullptr},
        {"the same over an object-stream document edited, then signed",
         pdftest::StoreInPredictedXRefStream(edited, "DER!", kOneDictionary, ""), false, nullptr},
        // The form the standard gives, which every reader reads alike.
        {"store in a cross-reference stream, a filter array with an array of parameters",
         pdftest::StoreInPredictedXRefStream(shapes, "DER!", kArrayOfDictionaries), true, nullptr},
        {"the same over an object-stream document edited, then signed",
         pdftest::StoreInPredictedXRefStream(edited, "DER!", kArrayOfDictionaries, ""), true, nullptr},
        // A later copy of the page text that no section lists, left after
        // the signature's update, then a store update another tool wrote.
        // Every reader reads the table as it
        // stands; with the update's startxref one byte past its section
        // poppler and mupdf rebuild and show the copy.
        {"an unlisted later copy of the page, then a store",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store.pdf")), false, nullptr},
        {"the same, the store's startxref one byte late",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store-late.pdf")), false, nullptr},
        // The copy's header found by one reader's rebuild alone: PDFBox's
        // walk back from the keyword (in a comment, glued to a name),
        // mupdf's and qpdf's lexers (comments between the tokens), poppler's
        // line scan (a generation "00" at the start of a line inside a
        // string).
        {"the same, the copy's header in a comment",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store-comment.pdf")), false, nullptr},
        {"the same, the copy's header glued to a name",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store-name.pdf")), false, nullptr},
        {"the same, the copy's header split by comments",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store-split.pdf")), false, nullptr},
        {"the same, the copy's header of generation 00 inside a string",
         pdftest::ReadFile(Fixture("pdf-shapes/signed-hidden-page-store-string.pdf")), false, nullptr},
        {"the same store without the copy", pdftest::ReadFile(Fixture("pdf-shapes/signed-store-control.pdf")), true,
         nullptr},
        // The catalog and the store in a new object stream, as pyHanko and
        // iText write them, over a page whose optional content hides a
        // text: the store's object starts inside the catalog, before its
        // /OCProperties, which poppler, reading the catalog only up to that
        // offset, loses (it shows the hidden text; mupdf shows nothing).
        // Laid out as every reader slices it, the store is validation data.
        {"a store starting inside the catalog of its object stream",
         pdftest::ReadFile(Fixture("pdf-grammar/index-dss-inside.pdf")), false, nullptr},
        {"the store after the catalog in its object stream",
         pdftest::ReadFile(Fixture("pdf-grammar/index-dss-control.pdf")), true, nullptr},
    };
    std::string waiting;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened as a host opens it: with the cross-reference repair when
        // it does not open as it is; one that does not open is no document
        // a verdict could call signed.
        PDFFile file;
        bool verdict = false;
        if (ErrorNumberOf([&] { file.OpenBuffer(Array(c.file)); }) != 0) {
            file.Close();
            file.m_repairXRef = true;
        }
        if (file.m_opened || ErrorNumberOf([&] { file.OpenBuffer(Array(c.file)); }) == 0) {
            qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
            ASSERT_GE(signatures.GetSize(), 1u);
            const PDFSignatureInfo& newest = signatures.GetAt(signatures.GetSize() - 1);
            verdict = newest.CoversWholeDocumentButValidationData();
        }
        if (c.waitsFor != nullptr && verdict != c.onlyValidationData) {
            waiting += std::string("\n  ") + c.name + " (waits for: " + c.waitsFor + ")";
            continue;
        }
        EXPECT_EQ(verdict, c.onlyValidationData);
    }
    if (!waiting.empty()) GTEST_SKIP() << "rows whose sound verdict waits for a rule of the core:" << waiting;
}

// Contents are written only when they fit, all at once; the file is final
// afterwards.
TEST(PdfSignatureInfo, ContentsAreWrittenWholeOrNotAtAll) {
    const std::string input = SignedByHand(Whole);
    const size_t at = input.find("<0000>");
    PDFFile file;
    file.OpenBuffer(Array(input));
    const PDFSignatureInfo& signature = file.m_doc->GetSignatures().GetAt(0);
    Bytes tooLarge = Array("ab");
    EXPECT_EQ(ErrorNumberOf([&] { signature.SetSignatureContents(tooLarge); }), ERR_SIGNATURE_TOO_LARGE);
    EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), input);
    EXPECT_FALSE(file.m_saved);
    Bytes cms = Array("\xAB");
    signature.SetSignatureContents(cms);
    EXPECT_EQ(cms.GetSize(), 2u);  // padded in place
    std::string expected = input;
    expected.replace(at, 6, "<AB00>");
    EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), expected);
    EXPECT_TRUE(file.m_saved);
    EXPECT_EQ(pdftest::Bytes(file.WriteBuffer()), expected);
    EXPECT_EQ(pdftest::Bytes(signature.GetSignatureDictionary()->GetContentsValue()), std::string("\xAB\0", 2));

    // A /Contents text that the new one would not fill exactly is not
    // touched.
    std::string spaced = input;
    spaced.replace(at, 6, "<000 0>");
    spaced.pop_back();  // the range still runs to the end of the file
    PDFFile other;
    other.OpenBuffer(Array(spaced));
    Bytes small = Array("\x01");
    EXPECT_EQ(ErrorNumberOf([&] { other.m_doc->GetSignatures().GetAt(0).SetSignatureContents(small); }), ERR_GENERAL);
    EXPECT_TRUE(pdftest::Bytes(other.m_fileBytes) == spaced);
    EXPECT_FALSE(other.m_saved);

    // Nor is a signature whose range stops before the end of the file: what
    // follows may be another signature over these very bytes.
    const std::string followed = AppendUpdate(input, {{6, "<< /Title (later) >>"}}, 7);
    PDFFile later;
    later.OpenBuffer(Array(followed));
    EXPECT_TRUE(later.m_doc->GetSignatures().GetAt(0).IsLastSignature());
    EXPECT_FALSE(later.m_doc->GetSignatures().GetAt(0).RunsToEndOfFile());
    Bytes one = Array("\x01");
    EXPECT_EQ(ErrorNumberOf([&] { later.m_doc->GetSignatures().GetAt(0).SetSignatureContents(one); }),
              ERR_SIGNATURE_PREPARATION);
    EXPECT_TRUE(pdftest::Bytes(later.m_fileBytes) == followed);
    EXPECT_FALSE(later.m_saved);
}

// Ranges outside the file are refused before anything is read; empty
// segments add nothing.
TEST(PdfSignatureInfo, SignedBytesStayInsideTheFile) {
    const struct {
        std::function<std::string(size_t, size_t, size_t)> range;
        int error;
        size_t bytes;
    } cases[] = {
        {[](size_t, size_t, size_t f) { return "[0 10 100 " + std::to_string(f) + "]"; },
         qorstd::StdLibException::OutOfBounds, 0},
        {[](size_t, size_t, size_t f) { return "[" + std::to_string(f) + " 1]"; }, qorstd::StdLibException::OutOfBounds,
         0},
        {[](size_t, size_t, size_t f) { return "[0 10 " + std::to_string(f) + " 0]"; }, 0, 10},
        {[](size_t, size_t, size_t) { return std::string("[0 0 5 0]"); }, 0, 0},
    };
    for (const auto& c : cases) {
        PDFFile file;
        file.OpenBuffer(Array(SignedByHand(c.range)));
        const PDFSignatureInfo& signature = file.m_doc->GetSignatures().GetAt(0);
        size_t size = 0;
        EXPECT_EQ(ErrorNumberOf([&] { size = signature.GetSignedBytes().GetSize(); }), c.error);
        EXPECT_EQ(size, c.bytes);
    }
}

// Fields that are no signature, or whose signature cannot be read, are left
// out; the others are listed.
// Fields that are no signature fields or hold no signature are left out;
// a signature that cannot be read (a /ByteRange of odd length makes its
// dictionary none, one that overlaps itself, ends beyond the file or leaves
// out other bytes than its /Contents covers nothing) is listed, first,
// whatever it claims to cover, in the order of the fields.
TEST(PdfSignatureInfo, UnreadableSignaturesAreListedFirst) {
    RawPdf p;
    p.Obj(1,
          "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 4 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 12 0 R 13 0 R] "
          ">> >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    p.Obj(4, "<< /T (no type) >>");
    p.Obj(6, "<< /FT /Tx /T (text) >>");
    p.Obj(7, "<< /FT /Sig /T (unsigned) >>");
    p.Obj(8, "<< /FT /Sig /T (odd) /V << /Filter /F /Contents <00> /ByteRange [0 1 2] >> >>");
    p.Obj(9, "<< /FT /Sig /T (overlap) /V << /Filter /F /Contents <00> /ByteRange [0 10 5 10] >> >>");
    p.Obj(10, "<< /FT /Sig /T (late) /V << /Filter /F /Contents <00> /ByteRange [0 10 20 30] >> >>");
    p.Obj(11, "<< /FT /Sig /T (kid) /V << /Filter /F /Contents <00> /ByteRange [0 10 20 30] >> >>");
    p.Obj(12, "<< /T (parent) /Kids [11 0 R] /FT /Sig /V << /Filter /F /Contents <00> /ByteRange [0 4 6 4] >> >>");
    p.Obj(13, "<< /FT /Sig /T (past end) /V << /Filter /F /Contents <00> /ByteRange [0 100 200 99999999] >> >>");
    PDFFile file;
    file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
    qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
    ASSERT_EQ(signatures.GetSize(), 5u);
    const struct {
        const wchar_t* name;
        int covered;
        bool broken;
        bool dictionary;
    } expected[] = {{L"odd", 0, true, false},
                    {L"overlap", 0, true, true},
                    {L"late", 0, true, true},
                    {L"parent", 0, true, true},
                    {L"past end", 0, true, true}};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const PDFSignatureInfo& info = signatures.GetAt(i);
        EXPECT_EQ(info.GetFieldName(), expected[i].name);
        EXPECT_EQ(info.GetCoveredSize(), expected[i].covered);
        EXPECT_EQ(info.IsBroken(), expected[i].broken);
        EXPECT_EQ(info.GetSignatureDictionary() != nullptr, expected[i].dictionary);
    }
    EXPECT_NE(signatures.GetAt(0).GetBrokenReason().length(), 0u);
    EXPECT_EQ(signatures.GetAt(4).GetBrokenReason(), L"ByteRange is out of filesize's scope");
    // The gap of [0 10 20 30] is no /Contents: a range over some other
    // arrangement of the file.
    EXPECT_EQ(signatures.GetAt(2).GetBrokenReason(),
              L"The byte range leaves out other bytes than the signature's /Contents");
    EXPECT_FALSE(signatures.GetAt(2).CoversPartOfItsRevision());
    // A broken field's byte range is refused, not read.
    EXPECT_NE(pdftest::InnermostError([&] { signatures.GetAt(0).GetSignedBytes(); }), L"<no exception>");
    EXPECT_TRUE(signatures.GetAt(4).IsLastSignature());
}

// A file of many revisions, each adding a signature dictionary whose range
// covers exactly its own revision. Whatever their number, every one is
// checked when the document's own chain of sections answers for each range
// end; ends that must be read as documents of their own (here: bytes stand
// before the header, so the offsets of such a reading are not the
// document's) are read for the newest signatures only, and an older one
// past the bound is listed as not checked in words of its own, never the
// newest (each reading walks its revisions: all of them would cost the
// square of the file).
TEST(PdfSignatureInfo, ManySignedRevisionsAreCheckedUpToABound) {
    const int revisions = 200;
    const size_t bound = 64;
    struct Case {
        const char* name;
        std::string lead;
        size_t checked;
    } cases[] = {{"offsets from the header", "", static_cast<size_t>(revisions)},
                 {"bytes before the header", "junk before the header\n", bound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = c.lead + "%PDF-1.7\n";
        std::map<int, size_t> offsets;
        auto object = [&](int number, const std::string& body) {
            offsets[number] = pdf.size();
            pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        };
        auto row = [&](int number) {
            char line[32];
            snprintf(line, sizeof line, "%010zu 00000 n \n", offsets[number]);
            return std::string(line);
        };
        object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        size_t prev = pdf.size();
        pdf += "xref\n0 4\n0000000000 65535 f \n" + row(1) + row(2) + row(3) + "trailer\n<< /Size 4 /Root 1 0 R >>\n";
        pdf += "startxref\n" + std::to_string(prev) + "\n%%EOF\n";
        const std::string placeholder = "[0000000000 0000000000 0000000000 0000000000]";
        for (int i = 0; i < revisions; ++i) {
            const int number = 100 + i;
            offsets[number] = pdf.size();
            pdf +=
                std::to_string(number) + " 0 obj\n<< /Type /Sig /Filter /F /ByteRange " + placeholder + " /Contents <";
            const size_t gap = pdf.size() - 1;
            pdf += std::string(32, '0') + ">";
            const size_t after = pdf.size();
            pdf += " >>\nendobj\n";
            const size_t section = pdf.size();
            pdf += "xref\n" + std::to_string(number) + " 1\n" + row(number) + "trailer\n<< /Size " +
                   std::to_string(number + 1) + " /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
                   std::to_string(section) + "\n%%EOF\n";
            char range[64];
            snprintf(range, sizeof range, "[%010d %010zu %010zu %010zu]", 0, gap, after, pdf.size() - after);
            pdf.replace(pdf.find(placeholder, offsets[number]), placeholder.size(), range);
            prev = section;
        }
        const int firstField = 100 + revisions;
        std::string fields;
        for (int i = 0; i < revisions; ++i) {
            object(firstField + i,
                   "<< /FT /Sig /T (f" + std::to_string(i) + ") /V " + std::to_string(100 + i) + " 0 R >>");
            fields += std::to_string(firstField + i) + " 0 R ";
        }
        object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>");
        const size_t section = pdf.size();
        pdf += "xref\n0 1\n0000000000 65535 f \n1 1\n" + row(1) + std::to_string(firstField) + " " +
               std::to_string(revisions) + "\n";
        for (int i = 0; i < revisions; ++i) pdf += row(firstField + i);
        pdf += "trailer\n<< /Size " + std::to_string(firstField + revisions) + " /Root 1 0 R /Prev " +
               std::to_string(prev) + " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";

        PDFFile file;
        file.OpenBuffer(Array(pdf));
        qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
        ASSERT_EQ(signatures.GetSize(), static_cast<size_t>(revisions));
        // The sound ones are the newest, in the order of their revisions,
        // and the newest of all is listed last.
        const size_t unchecked = revisions - c.checked;
        for (size_t i = 0; i < signatures.GetSize(); ++i) {
            const PDFSignatureInfo& info = signatures.GetAt(i);
            if (i < unchecked) {
                EXPECT_TRUE(info.IsBroken());
                EXPECT_EQ(info.GetBrokenReason(),
                          L"This older signature was not checked: too many signed revisions of the document would "
                          L"have to be read as documents of their own");
                continue;
            }
            EXPECT_FALSE(info.IsBroken()) << i;
            EXPECT_EQ(std::wstring(info.GetFieldName().c_str()), L"f" + std::to_wstring(i));
        }
        EXPECT_TRUE(signatures.Back().IsLastSignature());
    }
}

// Fields that share one signature dictionary hold one signature: listed
// once, under the first field's name, however many fields there are.
TEST(PdfSignatureInfo, FieldsSharingOneSignatureAreOneEntry) {
    const int fields = 16000;
    RawPdf p;
    std::string list;
    for (int i = 0; i < fields; ++i) list += std::to_string(10 + i) + " 0 R ";
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + list + "] >> >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    p.Obj(3, "<< /Filter /F /Contents <00> /ByteRange [0 10 20 30] >>");
    p.Obj(4, "<< /Filter /F /Contents <00> /ByteRange [0 10 20 40] >>");
    for (int i = 0; i < fields; ++i)
        p.Obj(10 + i, "<< /FT /Sig /T (f" + std::to_string(i) + ") /V " + (i == fields - 1 ? "4" : "3") + " 0 R >>");
    PDFFile file;
    file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
    qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
    ASSERT_EQ(signatures.GetSize(), 2u);
    EXPECT_EQ(signatures.GetAt(0).GetFieldName(), L"f0");
    EXPECT_EQ(std::wstring(signatures.GetAt(1).GetFieldName().c_str()), L"f" + std::to_wstring(fields - 1));
}
