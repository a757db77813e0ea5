// Lengths in user units and millimetres against a page's /UserUnit.
#include <gtest/gtest.h>

#include <memory>

#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFSize.h"

using namespace QORPDFCoreLib;

// Each row gives one length in both units, and every conversion is checked in both directions
// against the same page. The expected millimetres are user units times /UserUnit times 25.4 / 72,
// so 72 units at /UserUnit 2 make 144 points, or 50.8 mm.
TEST(PdfSizes, ConvertAgainstThePagesOwnUserUnit) {
    PDFPage plain(0, 0, nullptr), twoInt(0, 0, nullptr), twoReal(0, 0, nullptr), oneAndHalf(0, 0, nullptr);
    // The same factor is stored once as an integer and once as a real, since a PDF number may be
    // either and both must convert alike.
    twoInt.SetDictEntry<PDFInteger, int>(QORStringW(L"UserUnit"), 2, true);
    twoReal.SetDictEntry<PDFReal, double>(QORStringW(L"UserUnit"), 2.0, true);
    oneAndHalf.SetDictEntry<PDFReal, double>(QORStringW(L"UserUnit"), 1.5, true);
    const struct {
        const char* name;
        // Null stands for no page and must convert as a page without the entry does, with a factor
        // of 1.
        PDFPage* page;
        double uu;  // user units
        double mm;  // the same length in millimetres
    } cases[] = {
        {"no page", nullptr, 72, 25.4},
        {"no /UserUnit", &plain, 72, 25.4},
        {"no /UserUnit, 10 mm", &plain, 28.346456692913385, 10},
        {"/UserUnit 2", &twoInt, 72, 50.8},
        {"/UserUnit 2", &twoInt, 36, 25.4},
        {"/UserUnit 2.0", &twoReal, 36, 25.4},
        {"/UserUnit 1.5", &oneAndHalf, 48, 25.4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PDFSizeUu uu(c.uu);
        const PDFSizeMetric mm(c.mm);
        // A length asked for in its own unit must come back exactly; only converted values get a
        // tolerance, for floating-point rounding.
        EXPECT_EQ(uu.GetUuValue(c.page), c.uu);
        EXPECT_NEAR(uu.GetMetricValue(c.page), c.mm, 1e-9);
        EXPECT_EQ(mm.GetMetricValue(c.page), c.mm);
        EXPECT_NEAR(mm.GetUuValue(c.page), c.uu, 1e-9);

        // SetValue converts into the receiver's unit; Clone keeps class and value.
        PDFSizeUu toUu(0);
        toUu.SetValue(mm, c.page);
        EXPECT_NEAR(toUu.GetValue(), c.uu, 1e-9);
        PDFSizeMetric toMm(0);
        toMm.SetValue(uu, c.page);
        EXPECT_NEAR(toMm.GetValue(), c.mm, 1e-9);
        std::unique_ptr<PDFSize> clone(mm.Clone());
        ASSERT_NE(dynamic_cast<PDFSizeMetric*>(clone.get()), nullptr);
        EXPECT_EQ(clone->GetValue(), c.mm);
    }
    // The page's own millimetre sizes use the same factor.
    EXPECT_EQ(PDFSize::MillimetresPerUserUnit(&twoInt), 2 * PDFSize::MillimetresPerUserUnit(&plain));
}
