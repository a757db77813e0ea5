// A length on a page, in PDF user units or in millimetres, convertible into
// the other unit against the page's own /UserUnit.
#pragma once

namespace QORPDFCoreLib {

class PDFPage;

class PDFSize {
public:
    explicit PDFSize(double value) : m_value(value) {}
    virtual ~PDFSize() {}

    // The length in user units of the page.
    virtual double GetUuValue(PDFPage* page) const = 0;
    // The length in millimetres on the page.
    virtual double GetMetricValue(PDFPage* page) const = 0;
    // Takes the other size's length, converted into this size's unit on the
    // page; this size keeps its class.
    virtual void SetValue(const PDFSize& other, PDFPage* page) = 0;
    // A new size of the same class and value; the caller owns it.
    virtual PDFSize* Clone() const = 0;

    // The number as stored, in this size's own unit.
    double GetValue() const { return m_value; }

    // Millimetres per user unit on the page: /UserUnit × 25.4 / 72. The
    // page's own /UserUnit only (it is not inherited); 1 when the page has
    // none, holds no number, or holds one that is not positive and finite
    // (readers ignore such a value), and for a null page.
    static double MillimetresPerUserUnit(PDFPage* page);

protected:
    double m_value;
};

class PDFSizeUu : public PDFSize {
public:
    explicit PDFSizeUu(double value) : PDFSize(value) {}
    double GetUuValue(PDFPage* page) const override;
    double GetMetricValue(PDFPage* page) const override;
    void SetValue(const PDFSize& other, PDFPage* page) override;
    PDFSize* Clone() const override { return new PDFSizeUu(m_value); }
};

class PDFSizeMetric : public PDFSize {
public:
    explicit PDFSizeMetric(double value) : PDFSize(value) {}
    double GetUuValue(PDFPage* page) const override;
    double GetMetricValue(PDFPage* page) const override;
    void SetValue(const PDFSize& other, PDFPage* page) override;
    PDFSize* Clone() const override { return new PDFSizeMetric(m_value); }
};

}  // namespace QORPDFCoreLib
