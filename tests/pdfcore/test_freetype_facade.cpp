/*
 * Tests a font facade built on FreeType: glyph lookup, text widths, CID-to-GID map, width groups,
 * descriptor metrics and ToUnicode CMap. Fonts reach it as bytes from two sources: small ones
 * built from a TinyFontShape, whose tables allow exact expected numbers, and the installed DejaVu
 * Sans, whose map and widths are held against a fontTools reading. Queries about a font need a
 * successful LoadFromMemory first, and the tests also pin what comes back without one. Loads and
 * their failures are recognised by the lines the fixture's host has logged.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H

#include <cmath>
#include <cwchar>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "FreeTypeFacade.h"
#include "PdfCoreTestSupport.h"
#include "TestFonts.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

const wchar_t* const kDejaVu = L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

class FreeTypeFacadeTest : public HostLogTest {
protected:
    static ByteArray DejaVu() { return FileUtils::LoadFromFile(QORStringW(kDejaVu)); }
    static ByteArray Tiny(const TinyFontShape& shape) { return ToBytes(TinyFont(shape)); }
    // Compares only the beginning, so a test can leave out the variable end of an error line. A
    // line shorter than the prefix does not match: compare then takes the whole line, which is
    // unequal.
    bool LoggedStartingWith(const std::wstring& prefix) const {
        for (const auto& l : host.lines)
            if (l.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }
};

}  // namespace

TEST_F(FreeTypeFacadeTest, MeasuresExactlyFromTheFontTables) {
    FreeTypeFacade plain, kerned;
    ASSERT_TRUE(plain.LoadFromMemory(Tiny(TinyFontShape())));
    TinyFontShape withKerning;
    withKerning.kerning = true;
    ASSERT_TRUE(kerned.LoadFromMemory(Tiny(withKerning)));
    EXPECT_TRUE(Logged(L"I|QORPDFCore.FreeTypeFacade|Font has been loaded"));

    // Glyph 0 stands for a missing character and has an advance of its own, 500, so an unmapped
    // letter still takes up room in a text. Only an id beyond the font's glyphs measures 0.
    EXPECT_EQ(plain.GetGlyphId('A'), 1u);
    EXPECT_EQ(plain.GetGlyphId('B'), 0u);
    EXPECT_DOUBLE_EQ(plain.GetGlyphWidth(1), 600.0);
    EXPECT_DOUBLE_EQ(plain.GetGlyphWidth(0), 500.0);
    EXPECT_DOUBLE_EQ(plain.GetGlyphWidth(7), 0.0);  // no such glyph

    // 72 points at 1000 dpi is 1000 pixels per em: widths in inches are
    // advances in thousandths.
    struct Case {
        FreeTypeFacade* facade;
        const wchar_t* text;
        double size;
        // Inches are the advances in thousandths / 1000 * size / 72. The kerned "AA" is 600 + 600
        // - 100 = 1100, so 1.1 at 72 points; "AAA" has two pairs, 1800 - 200 = 1600; "AzA" is 600
        // + 500 + 600 = 1700 with no pair left. At 7200 points the result is simply a hundred
        // times larger.
        double inches;
    } cases[] = {
        {&plain, L"A", 72, 0.6},
        {&plain, L"AA", 72, 1.2},
        {&plain, L"A", 36, 0.3},
        {&kerned, L"AA", 72, 1.1},  // kern pair (1,1) of -100 units
        {&kerned, L"AAA", 72, 1.6},
        // A missing character takes glyph 0's advance and breaks the pair.
        {&kerned, L"AzA", 72, 1.7},
        // Beyond the 65535 pixels per em FreeType can hold at 1000 dpi.
        {&plain, L"A", 7200, 60},
        {&plain, L"AA", 14400, 240},
        {&kerned, L"AA", 7200, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.text, c.text + wcslen(c.text)) << " at " << c.size);
        // A pixel at 1000 dpi is 0.001 inch and 1/64 of it about 0.000016, so a tolerance of 1e-9
        // also catches advances rounded to fractions of a pixel.
        EXPECT_NEAR(c.facade->GetTextWidth(QORStringW(c.text), c.size), c.inches, 1e-9);
    }
}

TEST_F(FreeTypeFacadeTest, SymbolFontsLookUpCodesInThePrivateUseArea) {
    TinyFontShape shape;
    shape.symbolMap = true;
    FreeTypeFacade f;
    ASSERT_TRUE(f.LoadFromMemory(Tiny(shape)));
    // The font maps 0xF041, yet the plain code 0x41 finds the same glyph, and so does the full
    // code. 0x42 has no counterpart at 0xF042 and stays at glyph 0.
    EXPECT_EQ(f.GetGlyphId(0x41), 1u);
    EXPECT_EQ(f.GetGlyphId(0xF041), 1u);
    EXPECT_EQ(f.GetGlyphId(0x42), 0u);
    ByteArray map;
    ASSERT_TRUE(f.CreateCIDToGIDMap(map));
    // Every code whose low 12 bits are 0x041 reaches 0xF041.
    ASSERT_EQ(map.GetSize(), 2u * (0xF041 + 1));
    for (unsigned c : {0x41u, 0x1041u, 0xF041u}) EXPECT_EQ(map[2 * c] * 256 + map[2 * c + 1], 1) << c;
    EXPECT_EQ(map[2 * 0x42 + 1], 0);
}

TEST_F(FreeTypeFacadeTest, CidToGidMapAndWidthGroups) {
    FreeTypeFacade tiny;
    ASSERT_TRUE(tiny.LoadFromMemory(Tiny(TinyFontShape())));
    ByteArray map;
    ASSERT_TRUE(tiny.CreateCIDToGIDMap(map));
    ASSERT_EQ(map.GetSize(), 2u * (0x41 + 1));
    // Code n owns bytes 2n and 2n + 1, high byte first. For 0x41, which is 65, these are bytes 130
    // and 131, holding 0 and 1, and the map ends there at 132 bytes because no higher code has a
    // glyph.
    EXPECT_EQ(map[2 * 0x41], 0);
    EXPECT_EQ(map[2 * 0x41 + 1], 1);
    std::vector<FreeTypeFacade::WidthGroup> groups;
    ASSERT_TRUE(tiny.CreateWidthGroups(groups));
    ASSERT_EQ(groups.size(), 1u);  // one code: a range group of itself
    EXPECT_TRUE(groups[0].m_isRange);
    EXPECT_EQ(groups[0].m_first, 0x41);
    EXPECT_EQ(groups[0].m_last, 0x41);
    EXPECT_EQ(groups[0].m_widths, std::vector<double>{600.0});

    FreeTypeFacade dejavu;
    ASSERT_TRUE(dejavu.LoadFromMemory(DejaVu()));
    // The array still holds the tiny font's map, so the exact size checked further down also shows
    // that the call replaces the content instead of appending to it.
    ASSERT_TRUE(dejavu.CreateCIDToGIDMap(map));
    ASSERT_GE(map.GetSize(), 2u * (0xFFFD + 1));  // the font has U+FFFD
    ASSERT_EQ(map.GetSize() % 2, 0u);
    EXPECT_NE(map[2 * 'A'] * 256 + map[2 * 'A' + 1], 0);
    EXPECT_EQ(unsigned(map[2 * 0xE9] * 256 + map[2 * 0xE9 + 1]), dejavu.GetGlyphId(0xE9));

    // The map and the widths against fontTools' reading of the same file.
    const pdftest::FontToolsReading reference =
        pdftest::ReadWithFontTools(std::string(kDejaVu, kDejaVu + std::wcslen(kDejaVu)));
    // Walks the unmapped codes too, so a stray glyph in a gap fails just as a wrong letter does.
    for (unsigned code = 0; code < map.GetSize() / 2; ++code)
        ASSERT_EQ(unsigned(map[2 * code] * 256 + map[2 * code + 1]), reference.GlyphOfCode(code)) << code;
    // Two-byte codes reach only the Basic Multilingual Plane.
    const unsigned highestBmpCode = std::prev(reference.glyphOf.upper_bound(0xFFFF))->first;
    // upper_bound gives the first code above 0xFFFF and the entry before it is the highest one
    // that two bytes can name. Codes start at 0, so the map has one entry more than that number.
    EXPECT_EQ(map.GetSize() / 2, highestBmpCode + 1);

    ASSERT_TRUE(dejavu.CreateWidthGroups(groups));
    ASSERT_FALSE(groups.empty());
    // The groups cover the codes from the lowest to the highest mapped one
    // without gaps; single widths gather in array groups, which never follow
    // each other; every width is the glyph's (a range within one unit).
    int next = groups.front().m_first;
    // next is the code at which the coming group must begin. A group ending at c sets it to c + 1,
    // so both a gap and an overlap stop the test here.
    for (size_t i = 0; i < groups.size(); ++i) {
        const FreeTypeFacade::WidthGroup& g = groups[i];
        ASSERT_EQ(g.m_first, next);
        if (i > 0) {
            EXPECT_FALSE(!g.m_isRange && !groups[i - 1].m_isRange);
        }
        for (int c = g.m_first; c <= g.m_last; ++c) {
            const double width = reference.WidthOfCode(static_cast<unsigned>(c));
            // A range group holds one width for all its codes, an array group one width per code,
            // indexed from m_first. at() throws if the array is shorter than the group's span,
            // where plain indexing would read past its end.
            if (g.m_isRange)
                EXPECT_LT(std::fabs(width - g.m_widths[0]), 1.0) << c;
            else
                EXPECT_EQ(width, g.m_widths.at(static_cast<size_t>(c - g.m_first))) << c;
        }
        next = g.m_last + 1;
    }
    EXPECT_NE(dejavu.GetGlyphId(groups.front().m_first), 0u);
    EXPECT_NE(dejavu.GetGlyphId(next - 1), 0u);
    EXPECT_EQ(static_cast<unsigned>(groups.front().m_first), reference.glyphOf.begin()->first);
    EXPECT_EQ(static_cast<unsigned>(next - 1), highestBmpCode);
}

TEST_F(FreeTypeFacadeTest, NamesAndDescriptorMetrics) {
    TinyFontShape shape;
    // The angle is a 16.16 fixed-point number: 12 * 65536 is the whole part and 32768 the half.
    // The facade reports whole degrees, and -12.5 comes out as -12 below, not -13.
    shape.italicAngleFixed = -(12 * 65536 + 32768);  // -12.5 degrees
    FreeTypeFacade tiny;
    FreeTypeFacade::DescriptorMetrics m;
    // Before a load the metrics are refused by the return value and the name is empty; neither
    // call throws, unlike GetTextWidth.
    EXPECT_FALSE(tiny.GetDescriptorMetrics(m));
    EXPECT_EQ(tiny.GetPostScriptName(), L"");
    ASSERT_TRUE(tiny.LoadFromMemory(Tiny(shape)));
    EXPECT_EQ(tiny.GetPostScriptName(), L"PelmoraTest-Regular");
    ASSERT_TRUE(tiny.GetDescriptorMetrics(m));
    EXPECT_EQ(std::vector<double>(m.m_bbox, m.m_bbox + 4), (std::vector<double>{0, -200, 600, 800}));
    EXPECT_TRUE(m.m_hasItalicAngle);
    EXPECT_EQ(m.m_italicAngle, -12);
    EXPECT_DOUBLE_EQ(m.m_ascent, 800);
    EXPECT_DOUBLE_EQ(m.m_descent, -200);
    EXPECT_DOUBLE_EQ(m.m_capHeight, 800);
    // The loaded bytes come back unchanged. The comparison relies on TinyFont building identical
    // bytes from an identical shape.
    EXPECT_EQ(tiny.GetFontData(), Tiny(shape));

    // DejaVu Sans as PDF writers describe it: /FontBBox [-1021 -463 1793 1232],
    // /Ascent 928, /Descent -236 (2048 units per em).
    FreeTypeFacade dejavu;
    ASSERT_TRUE(dejavu.LoadFromMemory(DejaVu()));
    EXPECT_EQ(dejavu.GetPostScriptName(), L"DejaVuSans");
    ASSERT_TRUE(dejavu.GetDescriptorMetrics(m));
    const double expected[] = {-1021, -463, 1793, 1232};
    // One of 2048 units is about 0.49 thousandths, so scaled values are seldom whole, while the
    // expected figures are rounded. Half a unit of tolerance covers that rounding.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(m.m_bbox[i], expected[i], 0.5) << i;
    EXPECT_NEAR(m.m_ascent, 928, 0.5);
    EXPECT_NEAR(m.m_descent, -236, 0.5);
    EXPECT_EQ(m.m_italicAngle, 0);
}

TEST_F(FreeTypeFacadeTest, FailedLoadsLeaveNoFace) {
    // The CFF fixture really is a font FreeType opens, with CFF outlines.
    const std::vector<unsigned char> cffFont = [] {
        TinyFontShape shape;
        shape.cffOutlines = true;
        return TinyFont(shape);
    }();
    {
        FT_Library lib;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        FT_Face face;
        // FreeType reads from this buffer without copying it, so cffFont has to outlive the face.
        ASSERT_EQ(FT_New_Memory_Face(lib, cffFont.data(), static_cast<FT_Long>(cffFont.size()), 0, &face), 0);
        EXPECT_STREQ(FT_Get_Font_Format(face), "CFF");
        // The face goes first: FT_Done_FreeType also destroys the faces still open in the library,
        // and releasing one afterwards would touch freed memory.
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    const ByteArray dejavu = DejaVu();
    struct Case {
        const char* name;
        ByteArray bytes;
        const wchar_t* logged;  // beginning of the Error line
    } cases[] = {
        {"empty bytes", ByteArray(), L"E|QORPDFCore.FreeTypeFacade|Loading font from empty data"},
        {"not a font", RandomBytes(4000, 1), L"E|QORPDFCore.FreeTypeFacade|Unknown font format"},
        {"CFF outlines", ToBytes(cffFont),
         L"E|QORPDFCore.FreeTypeFacade|Unknown font format: only fonts with TrueType"},
        {"cut after the table directory", ByteArray(dejavu.GetData(), 300), L"E|QORPDFCore.FreeTypeFacade|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so that an error line left by the previous one cannot satisfy the
        // check below.
        host.lines.clear();
        FreeTypeFacade f;
        // Always after a good load: a failure must not keep the earlier face.
        ASSERT_TRUE(f.LoadFromMemory(dejavu));
        EXPECT_FALSE(f.LoadFromMemory(c.bytes));
        EXPECT_FALSE(f.IsLoaded());
        EXPECT_TRUE(LoggedStartingWith(c.logged));
        // DejaVu has a glyph for 'A', so 0 shows that the earlier face is gone. Looking up a glyph
        // without a face gives 0, whereas measuring a text throws.
        EXPECT_EQ(f.GetGlyphId('A'), 0u);
        ExpectPDFException([&] { f.GetTextWidth(QORStringW(L"A"), 12); },
                           L"Font not loaded. Font has to be loaded into class instance in order to be able to get "
                           L"text width",
                           ERR_GENERAL, "FreeTypeFacade", "GetTextWidth");
        // The facade stays usable.
        EXPECT_TRUE(f.LoadFromMemory(dejavu));
        EXPECT_GT(f.GetTextWidth(QORStringW(L"A"), 12), 0.0);
    }
}

TEST_F(FreeTypeFacadeTest, TextWidthRefusesBadArguments) {
    FreeTypeFacade f;
    ASSERT_TRUE(f.LoadFromMemory(DejaVu()));
    // The size must be positive and finite, and 1e300 shows that a finite one can still be too
    // large.
    const double sizes[] = {0, -1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            1e300};
    for (double size : sizes)
        ExpectPDFException([&] { f.GetTextWidth(QORStringW(L"A"), size); }, L"Wrong arguments", ERR_INVALID_ARGUMENT,
                           "FreeTypeFacade", "GetTextWidth");
    ExpectPDFException([&] { f.GetTextWidth(QORStringW(L""), 12); }, L"Wrong arguments", ERR_INVALID_ARGUMENT,
                       "FreeTypeFacade", "GetTextWidth");
    // Wider text is wider; a long text does not overflow.
    const double one = f.GetTextWidth(QORStringW(L"Pelmora"), 12);
    EXPECT_GT(f.GetTextWidth(QORStringW(L"Pelmora Pelmora"), 12), 2 * one);
    // At 1000 dpi, 1000 points are about 13889 pixels per em. 200000 letters nearly an em wide
    // come to some 2.8e9 pixels, more than a signed 32-bit sum can hold, and a wrapped sum could
    // turn negative.
    EXPECT_GT(f.GetTextWidth(QORStringW(std::wstring(200000, L'W').c_str()), 1000), 0.0);
}

TEST_F(FreeTypeFacadeTest, ToUnicodeCMapIsTheIdentity) {
    FreeTypeFacade f;
    ByteArray cmap;
    ASSERT_TRUE(f.CreateToUnicodeCMap(cmap));  // no face needed
    const std::string text(reinterpret_cast<const char*>(cmap.GetData()), cmap.GetSize());
    const std::string head =
        "/CIDInit /ProcSet findresource begin\n10000 dict begin\nbegincmap\n/CIDSystemInfo\n<< /Registry (Adobe)\n"
        "/Ordering (UCS)\n/Supplement 0\n>> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n99 beginbfrange\n<0000> <00FF> [ <0000> <0001> ";
    EXPECT_EQ(text.compare(0, head.size(), head), 0);
    const std::string tail = "<FFFF> ]\nendbfrange\nendcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0);
    EXPECT_NE(text.find("<00FE> <00FF> ]\n<0100> <01FF> [ <0100> "), std::string::npos);

    std::vector<std::string> counts;
    size_t lines = 0;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.find(" beginbfrange") != std::string::npos) counts.push_back(line);
        // Picks out the mapping rows alone: "<< /Registry (Adobe)" and "<0000> <FFFF>" also start
        // with '<' but do not end with ']'.
        if (line.size() > 0 && line[0] == '<' && line.back() == ']') ++lines;
    }
    // One row maps the 256 codes that share a high byte, so 256 rows cover all 65536. They come in
    // blocks of 99, 99 and 58, each announcing its own count.
    EXPECT_EQ(counts, (std::vector<std::string>{"99 beginbfrange", "99 beginbfrange", "58 beginbfrange"}));
    EXPECT_EQ(lines, 256u);
}
