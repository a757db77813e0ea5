// Form XObjects, their entry rules and parsed typing, and the invisible
// signature appearance.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "PDFFormXO.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Fixture;
using pdftest::RawPdf;
using pdftest::Wide;

namespace {

// Writes the dictionary part of an object as text. The qualified call switches off virtual
// dispatch, so an Encode override in a derived class is not run. The offset only has to exist for
// the call; its value is not used afterwards.
std::string Encoded(PDFDictionary* dict) {
    unsigned long offset = 0;
    return pdftest::Bytes(dict->PDFDictionary::Encode(offset, false));
}

// Builds a direct array from short strings: an item with a leading slash becomes a name, any other
// an integer. Since atoi parses the numbers, "1.5" would end up as 1. The caller receives a raw
// pointer and has to pass it on or delete it.
PDFArray* Numbers(std::initializer_list<const char*> items) {
    PDFArray* array = new PDFArray(0, 0, nullptr);
    for (const char* item : items) {
        // The slash only marks the kind of item and is not part of the name: "/x" gives the name
        // x. Widening char by char is correct for ASCII items only.
        if (item[0] == '/')
            array->Add(PDFName::CreateDirect(QORStringW(std::wstring(item + 1, item + std::strlen(item)).c_str())));
        else
            array->Add(PDFInteger::CreateDirect(std::atoi(item)));
    }
    return array;
}

}  // namespace

TEST(PdfXObjects, DefaultEntriesAndSetters) {
    PDFXObject x(0, 0, nullptr);
    // The Subtype of a plain XObject starts as an empty name. It is written as a lone slash, which
    // then meets the slash of the next key, hence the double slash.
    EXPECT_EQ(Encoded(&x), "<</Subtype //Type /XObject>>");
    PDFFormXO form(0, 0, nullptr);
    EXPECT_EQ(Encoded(&form), "<</BBox [0 0 0 0]/Subtype /Form/Type /XObject>>");
    // The mix of whole and fractional numbers shows the number format: 200 is written without a
    // decimal point, 50.5 keeps its fraction.
    form.SetBBox(0, 0, 200, 50.5, true);
    form.SetMatrix(1, 0, 0, 1, 10, -20, true);
    form.SetFormType(1, true);
    form.SetResources(new PDFDictionary(0, 0, nullptr), true);
    // The keys come out in alphabetical order, not in the order of the setter calls: FormType was
    // set after Matrix but is written before it.
    EXPECT_EQ(Encoded(&form),
              "<</BBox [0 0 200 50.5]/FormType 1/Matrix [1 0 0 1 10 -20]/Resources <<>>/Subtype /Form/Type /XObject>>");
    // A copy keeps the entries and the content, and adds no default.
    form.SetDecodedData(Array("q Q"), nullptr);
    std::unique_ptr<PDFObj> copy(form.MakeCopy());
    const PDFObj& copied = *copy;
    // typeid on the reference gives the dynamic type, so a copy cut down to a base class would
    // fail here. The check is fatal because the static_casts below are valid only for a real
    // PDFFormXO.
    ASSERT_EQ(typeid(copied), typeid(PDFFormXO));
    EXPECT_EQ(Encoded(static_cast<PDFDictionary*>(copy.get())), Encoded(&form));
    EXPECT_EQ(pdftest::Bytes(static_cast<PDFFormXO*>(copy.get())->GetData()), "q Q");
}

// What the entry rules of a form accept, and which entries stay.
TEST(PdfXObjects, FormEntryRules) {
    // Each row holds a function rather than a finished object, so a value exists only once its row
    // runs and has a single owner from then on.
    const struct {
        const char* key;
        std::function<PDFObj*()> value;
        bool accepted;
    } cases[] = {
        {"BBox",
         [] {
             return Numbers({"0", "0", "612", "792"});
         },
         true},
        {"BBox",
         [] {
             // One number short: a BBox needs four.
             return Numbers({"0", "0", "612"});
         },
         false},
        {"BBox",
         [] {
             // The count is right here, but one element is a name, so the element types are
             // checked as well.
             return Numbers({"0", "0", "/x", "792"});
         },
         false},
        {"Matrix",
         [] {
             return Numbers({"1", "0", "0", "1", "0", "0"});
         },
         true},
        {"Matrix",
         [] {
             // Four numbers would do for a BBox, but a Matrix needs six.
             return Numbers({"1", "0", "0", "1"});
         },
         false},
        {"Subtype", [] { return PDFName::CreateDirect(QORStringW(L"Image")); }, false},
        {"Subtype", [] { return PDFInteger::CreateDirect(1); }, false},
        {"Type", [] { return PDFName::CreateDirect(QORStringW(L"Pattern")); }, false},
        {"Resources", [] { return PDFName::CreateDirect(QORStringW(L"R")); }, false},
        {"Resources", [] { return new PDFDictionary(0, 0, nullptr); }, true},
        {"Anything", [] { return PDFInteger::CreateDirect(7); }, true},
        {"Filter", [] { return PDFInteger::CreateDirect(7); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // A new form for every row keeps an accepted value from influencing the rows after it.
        PDFFormXO form(0, 0, nullptr);
        PDFObj* value = c.value();
        const std::wstring key(c.key, c.key + std::strlen(c.key));
        const std::wstring error =
            pdftest::InnermostError([&] { form.SetDictEntry(QORStringW(key.c_str()), value, true); });
        if (c.accepted) {
            EXPECT_EQ(error, L"<no exception>");
        } else {
            EXPECT_EQ(error, L"Not allowed value for this key");
            // A refused value still belongs to the caller and is freed here. An accepted one now
            // belongs to the form, so deleting it as well would free it twice.
            delete value;
        }
    }
    PDFFormXO form(0, 0, nullptr);
    // Matrix is not among the default entries, so it is set first to give the later Delete
    // something to take away.
    form.SetMatrix(1, 0, 0, 1, 0, 0, true);
    // Entries that a form starts with and must keep. The optional Matrix below can be deleted, and
    // looking it up afterwards gives null.
    for (const wchar_t* key : {L"BBox", L"Subtype"})
        EXPECT_EQ(pdftest::InnermostError([&] { form.Delete(QORStringW(key)); }),
                  L"This entry is mandatory and cannot be deleted");
    form.Delete(QORStringW(L"Matrix"));
    EXPECT_EQ(form.GetDictEntry(QORStringW(L"Matrix")), nullptr);
    PDFXObject x(0, 0, nullptr);
    // Remove has its own message, "removed" instead of "deleted", and the rule for Subtype already
    // holds for the base class.
    EXPECT_EQ(pdftest::InnermostError([&] { x.Remove(QORStringW(L"Subtype")); }),
              L"This entry is mandatory and cannot be removed");
}

// Which class the parser gives a stream read from a file.
TEST(PdfXObjects, ParsedStreamsAreTyped) {
    // A stream becomes a PDFFormXO only if its form entries pass the rules. With BBox missing or
    // malformed, or Resources not a dictionary, it falls back to PDFXObject instead of failing the
    // read. A Subtype that is not a name leaves a plain PDFStreamContent.
    const struct {
        const char* entries;
        const std::type_info& type;
    } cases[] = {
        {"/Type /XObject /Subtype /Form /BBox [0 0 612 792]", typeid(PDFFormXO)},
        {"/Subtype /Form /BBox [0 0 1.5 2] /Matrix [1 0 0 1 0 0] /Resources << /ProcSet [/PDF] >>", typeid(PDFFormXO)},
        {"/Subtype /Form /BBox 20 0 R", typeid(PDFFormXO)},  // the reference is followed
        {"/Type /XObject /Subtype /Form", typeid(PDFXObject)},
        {"/Subtype /Form /BBox [0 0 /x 792]", typeid(PDFXObject)},
        {"/Subtype /Form /BBox [0 0 1 1] /Resources /R", typeid(PDFXObject)},
        {"/Subtype /Type1C", typeid(PDFXObject)},
        {"/Type /Metadata /Subtype /XML", typeid(PDFStreamContent)},
        {"/Subtype 5", typeid(PDFStreamContent)},
        {"", typeid(PDFStreamContent)},
    };
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    // Objects 1 and 2 are the catalog and the page tree, so the streams start at 3. The ten rows
    // take 3 to 12, which leaves 20 free for the array that one BBox refers to; an eighteenth row
    // would collide with it.
    unsigned int n = 3;
    for (const auto& c : cases) p.Stream(n++, c.entries, "q Q");
    p.Obj(20, "[0 0 10 10]");
    PDFFile file;
    const std::string bytes = p.Finish("/Root 1 0 R");
    ASSERT_EQ(pdftest::InnermostError([&] { file.OpenBuffer(Array(bytes)); }), L"<no exception>");
    // Counting starts at 3 again so that each row is compared with the stream written from it.
    n = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        PDFObj* obj = nullptr;
        const unsigned int number = n++;
        ASSERT_EQ(pdftest::InnermostError([&] { obj = file.m_doc->GetObject(number, -1, true); }), L"<no exception>");
        // Comparing the names as strings lets a failure print both types.
        EXPECT_EQ(std::string(typeid(*obj).name()), std::string(c.type.name()));
    }
    // The parsed entries replace the defaults.
    PDFFormXO* form = PDFFormXO::ResolveFormXO(file.m_doc->GetObject(3, -1, true), file.m_doc);
    // Object 3 comes from the first row. Its BBox stands in place of the default [0 0 0 0], and
    // Length 3 is the byte count of "q Q".
    EXPECT_EQ(Encoded(form), "<</BBox [0 0 612 792]/Length 3/Subtype /Form/Type /XObject>>");
}

// Checks the appearance first in memory, then in a saved file. The second half needs the qpdf
// program to be installed.
TEST(PdfSignatureAppearance, InvisibleFormsAreNewIndirectObjects) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFDoc* doc = file.m_doc;
    PDFSigAppInvisible invisible;
    std::unique_ptr<PDFSignatureAppearance> appearance(invisible.Clone());
    EXPECT_EQ(appearance->GetSignaturePage(), 1);
    std::unique_ptr<PDFArray> rect(appearance->CreateSignatureRectangle(doc));
    unsigned long offset = 0;
    EXPECT_EQ(pdftest::Bytes(rect->Encode(offset)), "[0 0 0 0]");
    // Making the rectangle must leave the document unchanged. This has to be checked before
    // PrepareAppearanceObj, which does change it.
    EXPECT_FALSE(doc->IsSomethingDirty());
    PDFFormXO* first = appearance->PrepareAppearanceObj(doc);
    PDFFormXO* second = appearance->PrepareAppearanceObj(doc);
    // Every call creates another object with the next free number, so the first form is not
    // reused.
    EXPECT_EQ(second->GetObjectNumber(), first->GetObjectNumber() + 1);
    // The lookup returns the same pointer, so the form is registered in the document itself and
    // not as a copy.
    EXPECT_EQ(doc->GetObject(first->GetObjectNumber(), -1, true), first);
    EXPECT_TRUE(doc->IsSomethingDirty());
    // The saved form, as qpdf reads it.
    const std::string dir = pdftest::ScratchDir("invisible-form");
    const std::string out = dir + "/out.pdf";
    file.WriteFile(Wide(out));
    std::string shown;
    ASSERT_EQ(pdftest::Run("qpdf --check '" + out + "'", &shown), 0) << shown;
    // The object number from memory is used to find the form in the file, so this also shows that
    // saving keeps the numbering.
    ASSERT_EQ(pdftest::Run("qpdf --show-object=" + std::to_string(first->GetObjectNumber()) + " '" + out + "'", &shown),
              0);
    // qpdf prints a space inside the brackets, unlike Encode above, so the expected text differs
    // from "[0 0 0 0]".
    EXPECT_NE(shown.find("/BBox [ 0 0 0 0 ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/FormType 1"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Matrix [ 1 0 0 1 0 0 ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/DR << >>"), std::string::npos) << shown;
    EXPECT_NE(shown.find("/Resources << /ProcSet [ /PDF /Text /ImageB /ImageC /ImageI ] >>"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("/Subtype /Form"), std::string::npos) << shown;
}
