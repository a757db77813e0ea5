// The embedded signature font: font dictionaries, the Type0 font over its
// CIDFontType2 descendant, and what the parser makes of them.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "PDFFont.h"
#include "PDFFontType0.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "TestFonts.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFStreamContent.h"

using namespace QORPDFCoreLib;
using namespace pdftest;
using pdftest::RawPdf;

namespace {

// The path is absolute, so the tests that read this font need it installed there. Expected figures
// further down, such as the ascent near 928 and the box edge near -1021, belong to this font and
// would change with another one.
const wchar_t* const kDejaVu = L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

ByteArray DejaVu() { return FileUtils::LoadFromFile(QORStringW(kDejaVu)); }

// Looks the entry up and resolves it against the dictionary's own document, so callers get the
// object itself whether the entry holds it directly or by reference. The tests use this to reach
// streams such as /FontFile2.
template <class T>
T* Resolve(PDFDictionary* dict, const wchar_t* key) {
    return PDFObjHelper::ResolvePDFObj<T>(dict->GetDictEntry(QORStringW(key)), dict->GetDoc(), 0, true);
}

int IntOf(PDFDictionary* dict, const wchar_t* key) { return dict->GetDictEntryValue<PDFInteger, int>(QORStringW(key)); }

// The key must be present and hold a name, because the resolved object is used at once. The value
// is narrowed so that it compares with plain string literals.
std::string NameOf(PDFDictionary* dict, const wchar_t* key) { return Narrow(Resolve<PDFName>(dict, key)->GetValue()); }

// A one-page document whose objects from 10 on are the given bodies.
std::string DocumentWith(const std::vector<std::string>& bodies) {
    // Objects 1 to 3 are the catalog, the page tree and one empty page, just enough for the file
    // to open. Numbers 4 to 9 stay unused.
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Body i becomes object 10 + i, so bodies may refer to each other by number and callers can
    // fetch a result from its position in the list.
    for (size_t i = 0; i < bodies.size(); ++i) p.Obj(static_cast<unsigned>(10 + i), bodies[i]);
    return p.Finish("/Root 1 0 R");
}

// The order of the casts matters: the specific classes are tried before PDFFont, and PDFDictionary
// comes last, because a typed font object is a dictionary too and would otherwise be reported as
// one. A null pointer fails each cast and yields "other".
const char* KindOf(PDFObj* obj) {
    if (dynamic_cast<PDFFontDescriptor*>(obj)) return "descriptor";
    if (dynamic_cast<PDFFontType0*>(obj)) return "Type0";
    if (dynamic_cast<PDFFontCIDFontType2*>(obj)) return "CIDFontType2";
    if (dynamic_cast<PDFFontCIDSystemInfo*>(obj)) return "CIDSystemInfo";
    if (dynamic_cast<PDFFont*>(obj)) return "font";
    if (dynamic_cast<PDFDictionary*>(obj)) return "dictionary";
    return "other";
}

class FontTest : public HostLogTest {
protected:
    // A search for part of a line, so a caller can give a bare message or put the severity and
    // logger prefix in front of it. It scans the lines held so far, which is why a test that loops
    // over cases clears them between rounds.
    bool LoggedContaining(const std::wstring& part) const {
        for (const auto& l : host.lines)
            if (l.find(part) != std::wstring::npos) return true;
        return false;
    }
};

}  // namespace

// The parser gives each parsed dictionary the first font class whose rules
// it meets; a dictionary that breaks a rule stays a plain dictionary.
TEST(PdfFontDictionaries, ParserTypesDictionariesByTheirEntries) {
    // These two are pasted into the CIDFontType2 rows as direct dictionaries, so such a row tests
    // nested values without needing further objects.
    const std::string sysinfo = "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>";
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /X /Flags 32 /ItalicAngle 0 >>";
    // Row order is part of the test. Row i is object 10 + i, the row with /FontFile2 10 0 R points
    // back at the descriptor in row 0, and the checks after the loop fetch objects 16 and 21,
    // which are rows 6 and 11. A new row belongs at the end, or those numbers must move with it.
    // Most rejected rows differ from an accepted one in a single entry: a real where an integer is
    // due, a missing key, a box of three numbers, or a reference to something that is no stream.
    const struct {
        std::string body;
        const char* kind;
    } cases[] = {
        {descriptor, "descriptor"},
        {"<< /Type /FontDescriptor /FontName /X /Flags 32.0 /ItalicAngle 0 >>", "dictionary"},
        {"<< /Type /FontDescriptor /FontName /X /Flags 32 /ItalicAngle -12.5 /Ascent 900 /StemV 80.5 >>", "descriptor"},
        {"<< /Type /FontDescriptor /FontName /X /Flags 32 >>", "dictionary"},
        {"<< /Type /FontDescriptor /FontName /X /Flags 32 /ItalicAngle 0 /FontBBox [0 0 100] >>", "dictionary"},
        {"<< /Type /FontDescriptor /FontName /X /Flags 32 /ItalicAngle 0 /FontFile2 10 0 R >>", "dictionary"},
        {"<< /Registry (Adobe) /Ordering <4964656E74697479> /Supplement 0 >>", "CIDSystemInfo"},
        {"<< /Registry (Adobe) /Ordering (Identity) /Supplement (0) >>", "dictionary"},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [] >>", "Type0"},
        {"<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding (Identity-H) /DescendantFonts [] >>", "dictionary"},
        {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>", "dictionary"},
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo " + sysinfo + " /FontDescriptor " +
             descriptor + " /CIDToGIDMap /Identity /W [1 [500]] /DW 1000 >>",
         "CIDFontType2"},
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo " + sysinfo + " /FontDescriptor " +
             descriptor + " /W << >> >>",
         "dictionary"},
        {"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo " + sysinfo + " >>", "dictionary"},
        // The font base is no candidate of its own.
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "dictionary"},
    };
    std::vector<std::string> bodies;
    for (const auto& c : cases) bodies.push_back(c.body);
    PDFFile file;
    file.OpenBuffer(pdftest::Array(DocumentWith(bodies)));
    for (size_t i = 0; i < bodies.size(); ++i) {
        // Puts the body of the failing row in the failure message, since the kinds alone would not
        // tell which row it was.
        SCOPED_TRACE(cases[i].body);
        EXPECT_STREQ(KindOf(file.m_doc->GetObject(static_cast<unsigned>(10 + i), -1, true)), cases[i].kind);
    }
    // Parsed entries replace the defaults of the class entirely.
    PDFFontCIDSystemInfo* info = dynamic_cast<PDFFontCIDSystemInfo*>(file.m_doc->GetObject(16, -1, true));
    // Object 16 is the row whose /Ordering is written as a hex string. It must read back as the
    // same text that a literal string would give.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->GetRegistry().c_str(), "Adobe");
    EXPECT_STREQ(info->GetOrdering().c_str(), "Identity");
    EXPECT_EQ(info->GetSupplement(), 0);
    PDFFontCIDFontType2* cid = dynamic_cast<PDFFontCIDFontType2*>(file.m_doc->GetObject(21, -1, true));
    ASSERT_NE(cid, nullptr);
    EXPECT_EQ(cid->GetDW()->GetValue(), 1000);
    // The count is of top-level elements: [1 [500]] holds the first code and one nested array,
    // which makes two.
    EXPECT_EQ(cid->GetW()->Size(), 2u);
    EXPECT_EQ(cid->GetCIDToGIDMap()->GetKind(), PDFObj::PDF_NAME);
    // The row has no /W2, and the getter answers null for the absent entry instead of creating
    // one.
    EXPECT_EQ(cid->GetW2(), nullptr);
    EXPECT_EQ(cid->GetCIDSystemInfo()->GetSupplement(), 0);
}

TEST_F(FontTest, DefaultsEntryRulesAndSetters) {
    PDFFontDescriptor descriptor(0, 0, nullptr);
    // The four are the entries checked next. They are the ones a descriptor cannot do without,
    // which is why deleting /ItalicAngle is refused below.
    EXPECT_EQ(descriptor.GetDict().size(), 4u);
    EXPECT_EQ(NameOf(&descriptor, L"Type"), "FontDescriptor");
    EXPECT_EQ(NameOf(&descriptor, L"FontName"), "name");
    EXPECT_EQ(IntOf(&descriptor, L"Flags"), 0);
    EXPECT_EQ(IntOf(&descriptor, L"ItalicAngle"), 0);
    EXPECT_EQ(descriptor.GetFontBBox(), nullptr);

    // Three numbers cannot form a rectangle, so the entry rule must turn this array down.
    PDFArray* three = new PDFArray(0, 0, nullptr);
    for (int i = 0; i < 3; ++i) three->Add(PDFInteger::CreateDirect(i));
    ExpectPDFException([&] { descriptor.SetDictEntry(QORStringW(L"FontBBox"), three, true); },
                       L"Not allowed value for this key", ERR_INVALID_ARGUMENT, "PDFDictionary", "SetDictEntry");
    // The refused array was never taken over by the dictionary, so it still belongs to the test
    // and is freed here. An array that is accepted must not be deleted by the caller.
    delete three;
    ExpectPDFException([&] { descriptor.Delete(QORStringW(L"ItalicAngle")); },
                       L"This entry is mandatory and cannot be deleted", ERR_INVALID_ARGUMENT, "PDFDictionary",
                       "Delete");
    descriptor.SetFontBBox(-10, -20, 1000, 900.5, true);
    // 900.5 here and 750.25 below have exact binary forms, so plain equality is enough and no
    // tolerance is needed.
    EXPECT_EQ(descriptor.GetFontBBox()->RectGetURY(), 900.5);
    descriptor.SetItalicAngle(-12, true);
    descriptor.SetAscent(750.25, true);
    EXPECT_EQ(descriptor.GetDictEntryNumber(QORStringW(L"Ascent"), false, 0), 750.25);

    // Setters that make or name objects of a document need one.
    PDFFontType0 font(0, 0, nullptr);
    EXPECT_EQ(font.GetDict().size(), 2u);  // /Type /Font /Subtype /Type0
    EXPECT_EQ(NameOf(&font, L"Subtype"), "Type0");
    ExpectPDFException([&] { font.SetBaseFont(QORStringW(L"X"), true); }, L"Parent doc not set", ERR_GENERAL, "PDFFont",
                       "SetBaseFont");
    ExpectPDFException([&] { descriptor.SetFontFile2(ByteArray(), false); }, L"Parent doc not set", ERR_GENERAL,
                       "PDFFontDescriptor", "SetFontFile2");
    // A font that holds no face copies as its dictionary, of its class.
    std::unique_ptr<PDFObj> fontCopy(font.MakeCopy());
    ASSERT_NE(dynamic_cast<PDFFontType0*>(fontCopy.get()), nullptr);
    // Class and content are checked apart: the cast shows that the copy kept its type, and IsEqual
    // that its entries match those of the source.
    EXPECT_TRUE(fontCopy->IsEqual(&font));
    EXPECT_FALSE(static_cast<PDFFontType0*>(fontCopy.get())->IsLoaded());
    // A Type0 font cannot take another subtype.
    ExpectPDFException(
        [&] { font.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Subtype"), QORStringW(L"Type1"), true); },
        L"Can't set Subtype", ERR_INVALID_ARGUMENT, "PDFDictionary", "SetDictEntry<>");

    PDFFontCIDSystemInfo info(0, 0, nullptr);
    EXPECT_TRUE(info.GetDict().empty());
    info.SetRegistry(QORString(""), true);
    EXPECT_STREQ(info.GetRegistry().c_str(), "");
    info.SetOrdering(QORString("Identity"), true);
    info.SetSupplement(2, true);
    std::unique_ptr<PDFObj> copy(info.MakeCopy());
    PDFFontCIDSystemInfo* copied = dynamic_cast<PDFFontCIDSystemInfo*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(copied->GetOrdering().c_str(), "Identity");
    EXPECT_EQ(copied->GetSupplement(), 2);
    unsigned long offset = 0;
    // The keys come out in sorted order, /Ordering before /Registry, although they were set the
    // other way round. The expected text depends on that order.
    EXPECT_EQ(pdftest::Bytes(info.Encode(offset, false)), "<</Ordering (Identity)/Registry ()/Supplement 2>>");

    PDFFontCIDFontType2 cid(0, 0, nullptr);
    EXPECT_EQ(cid.GetDict().size(), 1u);  // /Type only until the builder sets /Subtype
    // The constructor leaves /Subtype out, so this call has to come before the copy, whose
    // /Subtype is checked at the end.
    cid.CreateImmutableDictObjs();
    cid.SetCIDToGIDMap(QORStringW(L"Identity"), true);
    std::unique_ptr<PDFObj> cidCopy(cid.MakeCopy());
    ASSERT_NE(dynamic_cast<PDFFontCIDFontType2*>(cidCopy.get()), nullptr);
    EXPECT_EQ(NameOf(static_cast<PDFDictionary*>(cidCopy.get()), L"Subtype"), "CIDFontType2");
}

// A font file kept in a stream: with reuse the stream already there takes
// the new bytes; without it a new stream is made.
TEST_F(FontTest, FontFileStreamsAreReusedOnRequest) {
    PDFDoc doc;
    PDFFontDescriptor* descriptor = new PDFFontDescriptor(0, 0, nullptr);
    // The descriptor needs its document before SetFontFile2, which has to create a stream object
    // there. From here on the document owns it, so the test does not delete it.
    doc.CreateIndirectObj(descriptor);
    const ByteArray first = RandomBytes(3000, 1), second = RandomBytes(500, 2);
    // Reuse is asked for while there is no stream yet. The call then simply makes the first one.
    descriptor->SetFontFile2(first, true);
    PDFStreamContent* stream = Resolve<PDFStreamContent>(descriptor, L"FontFile2");
    const unsigned int number = stream->GetObjectNumber();
    EXPECT_EQ(NameOf(stream, L"Filter"), "FlateDecode");
    EXPECT_EQ(stream->GetDecodedData(&doc), first);
    EXPECT_EQ(IntOf(stream, L"Length1"), 3000);
    // Random bytes hardly compress, so the stored data may come out slightly larger than the
    // input. The allowance of 100 bytes covers the overhead of the Flate format.
    EXPECT_LT(stream->Data().GetSize(), first.GetSize() + 100);

    // The second data is shorter on purpose: 500 bytes after 3000 would show up any leftover tail
    // or a /Length1 that was not updated.
    descriptor->SetFontFile2(second, true);
    stream = Resolve<PDFStreamContent>(descriptor, L"FontFile2");
    EXPECT_EQ(stream->GetObjectNumber(), number);
    EXPECT_EQ(stream->GetDecodedData(&doc), second);
    EXPECT_EQ(IntOf(stream, L"Length1"), 500);

    descriptor->SetFontFile2(first, false);
    EXPECT_NE(Resolve<PDFStreamContent>(descriptor, L"FontFile2")->GetObjectNumber(), number);
    // Three objects are the descriptor, the first stream and the new one. The replaced stream
    // keeps its place in the table even though the descriptor no longer points to it.
    EXPECT_EQ(doc.GetXRefTable()->GetObjNums(-1).size(), 3u);
}

// Loading DejaVu Sans writes the whole tree, in the order the objects are
// made; readers see a CID TrueType font, Identity-H, embedded, and draw it.
TEST_F(FontTest, Type0FontEmbedsTheWholeTrueTypeFont) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFDoc* doc = file.m_doc;
    PDFFontType0* font = new PDFFontType0(0, 0, nullptr);
    // The font must be in the document before loading, because loading creates further objects
    // there. A font without a document fails to load, as the last test shows.
    doc->CreateIndirectObj(font);
    const ByteArray fontFile = DejaVu();
    ASSERT_TRUE(font->LoadFromMemory(fontFile));
    EXPECT_TRUE(font->IsLoaded());
    // It owns its face and the tree it wrote: no copy.
    ExpectPDFException([&] { font->MakeCopy(); }, L"Class PDFFontType0 cannot be copy constructed", ERR_GENERAL,
                       "PDFFontType0", "Copy constructor");

    EXPECT_EQ(NameOf(font, L"BaseFont"), "DejaVuSans");
    EXPECT_EQ(NameOf(font, L"Encoding"), "Identity-H");
    PDFArray* descendants = font->GetDescendantFonts();
    ASSERT_EQ(descendants->Size(), 1u);
    PDFFontCIDFontType2* cid = PDFFontCIDFontType2::ResolvePDFFontCIDFontType2(descendants->GetAt(0), doc);
    ASSERT_NE(cid, nullptr);
    EXPECT_EQ(NameOf(cid, L"Subtype"), "CIDFontType2");
    EXPECT_EQ(NameOf(cid, L"BaseFont"), "DejaVuSans");
    PDFStreamContent* map = Resolve<PDFStreamContent>(cid, L"CIDToGIDMap");
    PDFFontCIDSystemInfo* info = cid->GetCIDSystemInfo();
    PDFFontDescriptor* descriptor = cid->GetFontDescriptor();
    PDFStreamContent* fontStream = Resolve<PDFStreamContent>(descriptor, L"FontFile2");
    // Made in this order, one number after the other.
    const unsigned int first = font->GetObjectNumber();
    EXPECT_EQ(cid->GetObjectNumber(), first + 1);
    EXPECT_EQ(map->GetObjectNumber(), first + 2);
    EXPECT_EQ(info->GetObjectNumber(), first + 3);
    EXPECT_EQ(descriptor->GetObjectNumber(), first + 4);
    EXPECT_EQ(fontStream->GetObjectNumber(), first + 5);

    // A second facade, loaded from the same bytes, supplies the expected map and widths. This
    // shows that the font wrote what the facade computes, while the comparison with fontTools
    // further down tests those values independently.
    FreeTypeFacade facade;
    ASSERT_TRUE(facade.LoadFromMemory(fontFile));
    ByteArray expectedMap;
    facade.CreateCIDToGIDMap(expectedMap);
    EXPECT_EQ(map->GetDecodedData(doc), expectedMap);
    EXPECT_EQ(fontStream->GetDecodedData(doc), fontFile);
    EXPECT_EQ(IntOf(fontStream, L"Length1"), static_cast<int>(fontFile.GetSize()));
    EXPECT_STREQ(info->GetRegistry().c_str(), "Adobe");
    EXPECT_STREQ(info->GetOrdering().c_str(), "Identity");
    EXPECT_EQ(IntOf(descriptor, L"Flags"), 32);
    EXPECT_EQ(IntOf(descriptor, L"StemV"), 1);
    // Half a unit of tolerance accepts the scaled value whether it is stored rounded or with its
    // fraction.
    EXPECT_NEAR(descriptor->GetDictEntryNumber(QORStringW(L"Ascent"), false, 0), 928, 0.5);
    EXPECT_NEAR(descriptor->GetFontBBox()->RectGetLLX(), -1021, 0.5);

    // /W as the facade's groups: "c [w ...]" or "c1 c2 w".
    std::vector<FreeTypeFacade::WidthGroup> groups;
    ASSERT_TRUE(facade.CreateWidthGroups(groups));
    PDFArray* w = cid->GetW();
    // The index moves by three elements for a range and by two for a list. For example, 10 12 700
    // is one range, and 5 [500 600] gives code 5 and its run of widths.
    size_t at = 0;
    for (const auto& g : groups) {
        ASSERT_LT(at, w->Size());
        EXPECT_EQ(PDFInteger::ResolveInteger(w->GetAt(at++), doc)->GetValue(), g.m_first);
        if (g.m_isRange) {
            EXPECT_EQ(PDFInteger::ResolveInteger(w->GetAt(at++), doc)->GetValue(), g.m_last);
            EXPECT_EQ(PDFReal::ResolveReal(w->GetAt(at++), doc)->GetValue(), g.m_widths[0]);
        } else {
            PDFArray* run = PDFArray::ResolveArray(w->GetAt(at++), doc);
            ASSERT_EQ(run->Size(), g.m_widths.size());
            for (size_t i = 0; i < g.m_widths.size(); ++i)
                EXPECT_EQ(PDFReal::ResolveReal(run->GetAt(i), doc)->GetValue(), g.m_widths[i]);
        }
    }
    // Ending exactly at the size proves that the array holds nothing beyond the groups.
    EXPECT_EQ(at, w->Size());

    // The written map and /W against fontTools' reading of the embedded file:
    // every code's glyph, and every code's width in /W.
    const std::string fontPath = pdftest::ScratchDir("type0-font-reference") + "/font.ttf";
    pdftest::WriteFile(fontPath, pdftest::Bytes(fontFile));
    const pdftest::FontToolsReading reference = pdftest::ReadWithFontTools(fontPath);
    // The map has two bytes for each code, high byte first. The glyph for code 65 is at bytes 130
    // and 131, read as 256 times the first plus the second.
    const ByteArray written = map->GetDecodedData(doc);
    for (unsigned code = 0; code < written.GetSize() / 2; ++code)
        ASSERT_EQ(unsigned(written[2 * code] * 256 + written[2 * code + 1]), reference.GlyphOfCode(code)) << code;
    // Expands /W into one width per code. With 5 [500 600] codes 5 and 6 get 500 and 600, and with
    // 10 12 700 codes 10, 11 and 12 all get 700.
    std::map<unsigned, double> widthOfCode;
    for (size_t i = 0; i < w->Size();) {
        const unsigned firstCode = static_cast<unsigned>(PDFInteger::ResolveInteger(w->GetAt(i++), doc)->GetValue());
        // The type of the second element tells the two forms apart: an array means a list of
        // widths, a number means the last code of a range. The cast looks at the element itself,
        // so this reading expects the runs to be direct arrays.
        if (PDFArray* run = dynamic_cast<PDFArray*>(w->GetAt(i))) {
            for (size_t k = 0; k < run->Size(); ++k)
                widthOfCode[firstCode + k] = PDFReal::ResolveReal(run->GetAt(k), doc)->GetValue();
            ++i;
        } else {
            const unsigned lastCode = static_cast<unsigned>(PDFInteger::ResolveInteger(w->GetAt(i++), doc)->GetValue());
            const double width = PDFReal::ResolveReal(w->GetAt(i++), doc)->GetValue();
            for (unsigned c = firstCode; c <= lastCode; ++c) widthOfCode[c] = width;
        }
    }
    // Stopping at the first code above 0xFFFF relies on the codes coming in ascending order.
    for (const auto& code : reference.glyphOf) {
        if (code.first > 0xFFFF) break;  // beyond what two-byte codes reach
        // The presence check comes first because the lookup below would insert a zero width for a
        // missing code and hide the real cause.
        ASSERT_EQ(widthOfCode.count(code.first), 1u) << code.first;
        // A range carries its first code's width for codes within one unit of it.
        EXPECT_NEAR(widthOfCode[code.first], reference.WidthOfCode(code.first), 1.0) << code.first;
    }

    // Measuring goes through the loaded face: 72 points is one em.
    EXPECT_NEAR(font->GetTextWidth(QORStringW(L"A"), 72), facade.GetGlyphWidth(facade.GetGlyphId('A')) / 1000.0, 0.002);

    // Drawn on the page: "Pelmora é" as Identity-H codes.
    PDFPage* page = doc->GetPage(1, -1);
    PDFDictionary* fonts = Resolve<PDFDictionary>(Resolve<PDFDictionary>(page, L"Resources"), L"Font");
    // The font goes in by reference under a new name beside the page's other fonts, so content
    // that uses those still finds them.
    fonts->SetDictEntry(QORStringW(L"F2"), PDFReferenceObj::CreateDirect(font), true);
    PDFStreamContent* text = new PDFStreamContent(0, 0, nullptr);
    doc->CreateIndirectObj(text);
    // Each code is four hex digits and equals the character's Unicode value, 0050 for P. The
    // CID-to-GID map turns it into a glyph, so the text only draws properly if that map is right.
    // The two literals join into one string, with the break falling inside 00E9.
    text->SetDecodedData(pdftest::Array(std::string("BT /F2 36 Tf 72 600 Td <00500065006C006D006F0072006100200"
                                                    "0E9> Tj ET")),
                         doc);
    PDFArray* contents = new PDFArray(0, 0, nullptr);
    // Object 4 of the fixture comes first and the new text follows it, so both are drawn on the
    // page.
    contents->Add(PDFReferenceObj::CreateDirect(4, 0));
    contents->Add(PDFReferenceObj::CreateDirect(text));
    page->SetDictEntry(QORStringW(L"Contents"), contents, true);
    const std::string dir = pdftest::ScratchDir("type0-font");
    const std::string path = dir + "/font.pdf";
    pdftest::WriteFile(path, pdftest::Bytes(file.WriteBuffer()));

    std::string out;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &out), 0) << out;
    ASSERT_EQ(pdftest::Run("pdffonts '" + path + "'", &out), 0) << out;
    // After the encoding, pdffonts prints whether the font is embedded, whether it is a subset and
    // whether it has a ToUnicode map. The expected answers are yes, no and no, as the whole file
    // is embedded.
    EXPECT_TRUE(std::regex_search(out, std::regex("DejaVuSans +CID TrueType +Identity-H +yes +no +no"))) << out;
    ASSERT_EQ(pdftest::Run("pdftotext '" + path + "' -", &out), 0) << out;
    EXPECT_NE(out.find("Pelmora"), std::string::npos) << out;
    EXPECT_EQ(pdftest::MutoolDrawReport(path, dir + "/font.png", 1), "");

    // Read back, the tree is typed again by the parser.
    PDFFile reopened;
    reopened.OpenFile(Wide(path));
    PDFDoc* again = reopened.m_doc;
    // Looking the objects up by their old numbers also shows that writing the file did not
    // renumber them.
    EXPECT_STREQ(KindOf(again->GetObject(first, -1, true)), "Type0");
    EXPECT_STREQ(KindOf(again->GetObject(first + 1, -1, true)), "CIDFontType2");
    EXPECT_STREQ(KindOf(again->GetObject(first + 3, -1, true)), "CIDSystemInfo");
    EXPECT_STREQ(KindOf(again->GetObject(first + 4, -1, true)), "descriptor");
    PDFStreamContent* embedded = PDFStreamContent::ResolveStreamContent(again->GetObject(first + 5, -1, true), again);
    EXPECT_EQ(embedded->GetDecodedData(again), fontFile);
}

// A load that fails is a failure, whatever came before: no face stays
// behind to be measured or embedded.
TEST_F(FontTest, FailedLoadsLeaveTheFontUnloaded) {
    TinyFontShape cff;
    cff.cffOutlines = true;
    // The loadFirst rows repeat a failure on a font that already holds a good face, since a failed
    // load must drop that face and not fall back on it.
    const struct {
        const char* name;
        bool loadFirst;
        ByteArray bytes;
        const wchar_t* logged;
    } cases[] = {
        {"empty bytes", false, ByteArray(), L"Loading font from empty data"},
        {"empty bytes after a good load", true, ByteArray(), L"Loading font from empty data"},
        {"not a font", false, RandomBytes(2000, 7), L"Unknown font format"},
        {"CFF outlines", false, ToBytes(TinyFont(cff)), L"Unknown font format"},
        {"CFF outlines after a good load", true, ToBytes(TinyFont(cff)), L"Unknown font format"},
    };
    const ByteArray good = ToBytes(TinyFont(TinyFontShape()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a message logged by an earlier row could satisfy the check for the current
        // one.
        host.lines.clear();
        PDFDoc doc;
        PDFFontType0* font = new PDFFontType0(0, 0, nullptr);
        doc.CreateIndirectObj(font);
        if (c.loadFirst) {
            ASSERT_TRUE(font->LoadFromMemory(good));
        }
        // Counted after the optional good load, so the objects that load made are already included
        // and only additions by the failing load would show.
        const size_t objects = doc.GetXRefTable()->GetObjNums(-1).size();
        EXPECT_FALSE(font->LoadFromMemory(c.bytes));
        EXPECT_FALSE(font->IsLoaded());
        EXPECT_EQ(doc.GetXRefTable()->GetObjNums(-1).size(), objects);  // nothing written
        EXPECT_TRUE(LoggedContaining(std::wstring(L"E|QORPDFCore.FreeTypeFacade|") + c.logged));
        // A load that fails returns false and logs, but measuring without a face throws. Callers
        // have to handle both.
        ExpectPDFException([&] { font->GetTextWidth(QORStringW(L"A"), 12); }, L"Font not loaded", ERR_GENERAL,
                           "PDFFontType0", "GetTextWidth");
        // Only a font that was never loaded is still down to /Type and /Subtype. After a good load
        // the dictionary also has the entries written then.
        if (!c.loadFirst) {
            EXPECT_EQ(font->GetDict().size(), 2u);
        }
        // The font can still be loaded afterwards.
        EXPECT_TRUE(font->LoadFromMemory(good));
        EXPECT_NEAR(font->GetTextWidth(QORStringW(L"A"), 72), 0.6, 1e-9);
    }

    // A font outside any document cannot write its tree.
    host.lines.clear();
    // The bytes are good here, so the missing document is the sole cause of failure. The setters
    // throw for it, while the load reports it through its result and the log, and keeps no face.
    PDFFontType0 loose(0, 0, nullptr);
    EXPECT_FALSE(loose.LoadFromMemory(good));
    EXPECT_FALSE(loose.IsLoaded());
    EXPECT_TRUE(LoggedContaining(L"Parent doc not set"));
}
