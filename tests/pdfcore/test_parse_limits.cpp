// The nesting limit that every parser of one document shares.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "PDFObjectParser.h"
#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFParseLimits.h"

using namespace QORPDFCoreLib;

// A parser that starts where another one stands (a load from inside a
// nested object) counts on from there, and a failure leaves the count as it
// was: parsers given the same limits count together.
TEST(PdfParseLimits, ParsersSharingLimitsCountNestingTogether) {
    const int depth = PDFObjectParser::MaxNestingDepth;
    const struct {
        int already;  // levels open in other parsers
        const char* text;
        bool refused;
    } cases[] = {
        {0, "[[[1]]]", false},      {depth - 1, "[1]", false},
        {depth - 1, "[[1]]", true}, {depth - 1, "<< /A << /B 1 >> >>", true},
        {depth, "1", false},        {depth, "[1]", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PDFParseLimits limits;
        limits.nesting = c.already;
        std::istringstream in(c.text);
        PDFObjectParser parser(&in, nullptr, &limits);
        const std::wstring error =
            pdftest::InnermostError([&] { std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(0, false)); });
        EXPECT_EQ(error, c.refused ? L"Arrays and dictionaries nest too deeply" : L"<no exception>");
        EXPECT_EQ(limits.nesting, c.already);
    }
    // Without limits of its own, a parser counts alone from zero.
    std::istringstream in("[[1]]");
    PDFObjectParser alone(&in, nullptr);
    std::unique_ptr<PDFObj> obj(alone.ParseDirectObject(0, false));
    EXPECT_NE(obj, nullptr);
}
