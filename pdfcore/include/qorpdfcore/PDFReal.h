// The real object: a double and the number of decimals it was read with.
#pragma once

#include <string>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFReal : public PDFObj {
public:
    PDFReal(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFReal() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    double GetValue() const { return m_value; }
    // -1 when no precision is stored.
    int GetPrecision() const { return m_precision; }
    void SetValue(double value);

    static PDFReal* CreateDirect(double value);
    static PDFReal* ResolveReal(PDFObj* obj, PDFDoc* doc);

    // The text a real is written with, whatever the host's locale: with
    // precision -1 the shortest plain decimal that reads back to the same
    // double (never an exponent), otherwise exactly `precision` decimals.
    static std::wstring FormatValue(double value, int precision);

private:
    double m_value;
    int m_precision;
};

}  // namespace QORPDFCoreLib
