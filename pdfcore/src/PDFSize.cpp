/*
 * Converts page lengths between user units and millimetres, scaled by the page's UserUnit. Each
 * size class stores one number in its own unit, and SetValue asks the other size for its value in
 * that unit.
 */
#include "qorpdfcore/PDFSize.h"

#include <cmath>

#include "qorpdfcore/PDFPage.h"

namespace QORPDFCoreLib {

double PDFSize::MillimetresPerUserUnit(PDFPage* page) {
    // One seventy-second as a constant, so that the factor is the same
    // double on every build.
    static const double kOneSeventySecond = 0.013888888888888888;
    double userUnit = 1.0;
    if (page != nullptr) {
        userUnit = page->GetDictEntryNumber(QORStringW(L"UserUnit"), true, 1.0);
        // A zero factor would make GetUuValue divide by zero.
        if (!std::isfinite(userUnit) || userUnit <= 0.0) userUnit = 1.0;
    }
    // At UserUnit 1, 72 units make 25.4 mm; at 2 they make 50.8 mm.
    return (userUnit * kOneSeventySecond) * 25.4;
}

double PDFSizeUu::GetUuValue(PDFPage*) const { return m_value; }
double PDFSizeUu::GetMetricValue(PDFPage* page) const { return MillimetresPerUserUnit(page) * m_value; }
void PDFSizeUu::SetValue(const PDFSize& other, PDFPage* page) { m_value = other.GetUuValue(page); }

double PDFSizeMetric::GetUuValue(PDFPage* page) const { return m_value / MillimetresPerUserUnit(page); }
double PDFSizeMetric::GetMetricValue(PDFPage*) const { return m_value; }
void PDFSizeMetric::SetValue(const PDFSize& other, PDFPage* page) { m_value = other.GetMetricValue(page); }

}  // namespace QORPDFCoreLib
