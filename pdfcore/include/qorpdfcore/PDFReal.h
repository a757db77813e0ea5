// The real object: a double and the number of decimals it was read with.
#pragma once

#include <string>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFReal : public PDFObj {
public:
    PDFReal(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // Read from a token where it stands (its queue keeps it).
    PDFReal(unsigned int byteOffset, unsigned int byteSize, const PDFToken& token);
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
    // double (never an exponent), otherwise exactly `precision` decimals,
    // and a point after the digits when that is 0 ("90."), so that it stays
    // a real for every reader.
    static std::wstring FormatValue(double value, int precision);

private:
    void FillFrom(const PDFToken& token);

    double m_value;
    int m_precision;
    // The word it was read from, written again as long as the value is not
    // set here: every reader reads what it read before (an integer past 32
    // bits stays one, digits past a double's stay as qpdf shows them, "-.5"
    // and "90." keep their form).
    std::string m_readText;
    // Read from a word that is not a PDF number (an exponent form such as
    // 9e1): readers make different values of it, so it is never written.
    std::wstring m_foreignText;
};

}  // namespace QORPDFCoreLib
