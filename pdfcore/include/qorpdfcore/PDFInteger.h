// The integer object: a signed 32-bit value.
#pragma once

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

// Adds one int to PDFObj and overrides its text, copy, comparison and encoding hooks, so code
// holding a PDFObj pointer can use those without knowing the class.
class PDFInteger : public PDFObj {
public:
    PDFInteger(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFInteger() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    // Declaring this overload hides the base's two-argument Encode, which the using-declaration
    // above brings back.
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    int GetValue() const { return m_value; }
    void SetValue(int value);
    void SetValueInternal(int value);

    static PDFInteger* CreateDirect(int value);
    static PDFInteger* ResolveInteger(PDFObj* obj, PDFDoc* doc);

private:
    int m_value;
};

}  // namespace QORPDFCoreLib
