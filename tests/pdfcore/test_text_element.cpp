// A block of words fitted into a box at the largest font size, and the text
// operators that draw it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "FileUtils.h"
#include "PDFFontType0.h"
#include "PDFFormXO.h"
#include "PDFTextElement.h"
#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFDoc.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

class TextElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        font = new PDFFontType0(0, 0, nullptr);
        doc.CreateIndirectObj(font);
        ASSERT_TRUE(font->LoadFromMemory(
            FileUtils::LoadFromFile(QORStringW(L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))));
    }
    PDFTextElement Element(const std::vector<const wchar_t*>& words, double width, double height) {
        PDFTextElement e;
        for (const wchar_t* w : words) e.m_words.Add(QORStringW(w));
        e.m_font = font;
        e.m_width = width;
        e.m_height = height;
        return e;
    }
    // Width in user space of a word at a size.
    double Width(const wchar_t* word, double size) { return font->GetTextWidth(QORStringW(word), size) * 72; }

    PDFDoc doc;
    PDFFontType0* font = nullptr;
};

std::string Text(const QORStringW& s) { return std::string(s.c_str(), s.c_str() + s.length()); }

}  // namespace

// The search halves the box height to whole numbers until the text fits,
// then climbs in steps of 0.25; 1 when nothing fits.
TEST_F(TextElementTest, SizeSearchFindsTheLargestSizeThatFits) {
    const struct {
        const char* name;
        std::vector<const wchar_t*> words;
        double width, height, size;
    } cases[] = {
        {"one short word", {L"Hi "}, 1000, 20, 19.75},
        {"halving cuts to whole numbers", {L"Hi "}, 1000, 25.1, 25},
        {"two lines", {L"A ", L"\n ", L"B "}, 1000, 20, 9.75},
        {"three lines", {L"A ", L"\n ", L"B ", L"\n ", L"C "}, 1000, 30, 9.75},
        {"a leading break is a line", {L"\n ", L"Hi "}, 1000, 20, 9.75},
        {"a trailing break is a line", {L"Hi ", L"\n "}, 1000, 20, 9.75},
        {"no words", {}, 1000, 20, 19.75},
        {"box lower than 1", {L"Hi "}, 1000, 0.5, 1},
        {"a word wider than the box at every size", {L"Pelmora "}, 1, 50, 1},
        // Measured first at 6000 points, beyond FreeType's pixels per em at
        // 1000 dpi; the climb from 3000 ends after its 4096 steps.
        {"a box taller than 4718 points", {L"Hi "}, 100000, 6000, 4024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFTextElement e = Element(c.words, c.width, c.height);
        e.AproximateMaxFontSize();
        EXPECT_TRUE(e.m_fontSizeKnown);
        EXPECT_EQ(e.m_fontSize, c.size);
    }

    // Where the width decides, the result is the last size of the climb
    // whose greedy wrapping fits; the next step does not.
    const std::vector<const wchar_t*> words = {L"Signed ", L"by ", L"Test ", L"User "};
    for (double width : {60.0, 110.0, 180.0}) {
        SCOPED_TRACE(width);
        PDFTextElement e = Element(words, width, 100);
        e.AproximateMaxFontSize();
        auto fits = [&](double s) {
            int lines = 1;
            double running = 0;
            for (const wchar_t* w : words) {
                const double ww = Width(w, s);
                if (ww >= width) return false;
                if (width > running + ww) {
                    running += ww;
                } else {
                    ++lines;
                    running = ww;
                }
            }
            return 100 > lines * s;
        };
        EXPECT_GT(e.m_fontSize, 1);
        EXPECT_TRUE(fits(e.m_fontSize));
        EXPECT_FALSE(fits(e.m_fontSize + 0.25));
        EXPECT_EQ(std::fmod(e.m_fontSize * 4, 1.0), 0.0);
    }
}

TEST_F(TextElementTest, BuildElementDrawsTheLinesCentredInTheBox) {
    const struct {
        const char* name;
        std::vector<const wchar_t*> words;
        double height, maxSize;
        std::string expected;
    } cases[] = {
        {"one word", {L"Hi "}, 20, 0, "19.75 TL\n/F1 19.75 Tf\nBT\n1 0 0 1 4 8.075 Tm\n(\\000H\\000i\\000 ) Tj\nET"},
        {"an empty line between two",
         {L"A ", L"\n ", L"\n ", L"B "},
         30,
         0,
         "9.75 TL\n/F1 9.75 Tf\nBT\n1 0 0 1 4 25.825 Tm\n(\\000A\\000 ) Tj\nT*\nT*\n(\\000B\\000 ) Tj\nET"},
        // Counted in the search, not drawn.
        {"a leading break",
         {L"\n ", L"Hi "},
         20,
         0,
         "9.75 TL\n/F1 9.75 Tf\nBT\n1 0 0 1 4 11.075 Tm\n(\\000H\\000i\\000 ) Tj\nET"},
        {"the size limit", {L"Hi "}, 25.1, 8, "8 TL\n/F1 8 Tf\nBT\n1 0 0 1 4 14.15 Tm\n(\\000H\\000i\\000 ) Tj\nET"},
        {"no words", {}, 20, 0, "19.75 TL\n/F1 19.75 Tf\nBT\n1 0 0 1 4 -1.8 Tm\nET"},
        {"text beyond Latin-1",
         {L"\u0141\u00f3d\u017a "},
         20,
         0,
         "19.75 TL\n/F1 19.75 Tf\nBT\n1 0 0 1 4 8.075 Tm\n(\\001A\\000\\363\\000d\\001z\\000 ) Tj\nET"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFTextElement e = Element(c.words, 1000, c.height);
        e.m_left = 4;
        e.m_bottom = 4;
        e.m_maxFontSize = c.maxSize;
        EXPECT_EQ(Text(e.BuildElement(QORStringW(L"F1"))), c.expected);
    }

    // Words wrap at the box width, each line starting at the left edge.
    PDFTextElement e = Element({L"Signed ", L"by ", L"Test ", L"User "}, 60, 100);
    const std::string text = Text(e.BuildElement(QORStringW(L"F1")));
    EXPECT_NE(text.find("T*\n"), std::string::npos) << text;
    // A too wide word still gets its own line at size 1.
    PDFTextElement wide = Element({L"a ", L"Pelmora ", L"b "}, 3, 50);
    const std::string overflow = Text(wide.BuildElement(QORStringW(L"F1")));
    EXPECT_EQ(overflow.find("1 TL\n/F1 1 Tf\n"), 0u) << overflow;
    EXPECT_NE(overflow.find("T*\n(\\000P\\000e\\000l\\000m\\000o\\000r\\000a\\000 ) Tj\nT*\n"), std::string::npos)
        << overflow;
}

TEST_F(TextElementTest, WriteElementRegistersTheFontOnce) {
    PDFFormXO* form = new PDFFormXO(0, 0, nullptr);
    doc.CreateIndirectObj(form);
    form->SetDecodedData(pdftest::Array("q 1 0 0 1 0 0 cm /Im1 Do Q"), &doc);
    PDFTextElement e = Element({L"Hi "}, 1000, 20);
    e.WriteElement(form, QORStringW(L"F1"));
    EXPECT_EQ(
        pdftest::Bytes(form->GetDecodedData(&doc)),
        "q 1 0 0 1 0 0 cm /Im1 Do Q\n19.75 TL\n/F1 19.75 Tf\nBT\n1 0 0 1 0 4.075 Tm\n(\\000H\\000i\\000 ) Tj\nET");
    PDFDictionary* resources =
        PDFDictionary::ResolveDictionary(form->GetDictEntry(QORStringW(L"Resources")), &doc, true);
    PDFDictionary* fonts = PDFDictionary::ResolveDictionary(resources->GetDictEntry(QORStringW(L"Font")), &doc, true);
    EXPECT_EQ(PDFFontType0::ResolvePDFFontType0(fonts->GetDictEntry(QORStringW(L"F1")), &doc), font);

    const std::string before = pdftest::Bytes(form->GetDecodedData(&doc));
    ExpectPDFException([&] { e.WriteElement(form, QORStringW(L"F1")); }, L"Choosen fontName already exists",
                       ERR_INVALID_ARGUMENT, "PDFTextElement", "WriteElement");
    EXPECT_EQ(pdftest::Bytes(form->GetDecodedData(&doc)), before);
    ExpectPDFException([&] { e.WriteElement(nullptr, QORStringW(L"F2")); }, L"writeToFormXO can't be null",
                       ERR_INVALID_ARGUMENT, "PDFTextElement", "WriteElement");

    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        bool font;
        double width, height;
    } bad[] = {{"no font", false, 100, 20},
               {"zero height", true, 100, 0},
               {"negative width", true, -1, 20},
               {"height not a number", true, 100, nan},
               {"infinite width", true, inf, 20}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        PDFTextElement p = Element({L"Hi "}, b.width, b.height);
        if (!b.font) p.m_font = nullptr;
        ExpectPDFException([&] { p.AproximateMaxFontSize(); }, L"Bad parameter", ERR_INVALID_ARGUMENT, "PDFTextElement",
                           "AproximateMaxFontSize");
        ExpectPDFException([&] { p.BuildElement(QORStringW(L"F1")); }, L"Bad parameter", ERR_INVALID_ARGUMENT,
                           "PDFTextElement", "BuildElement");
        ExpectPDFException([&] { p.WriteElement(form, QORStringW(L"F9")); }, L"Bad parameter", ERR_INVALID_ARGUMENT,
                           "PDFTextElement", "WriteElement");
    }
}
