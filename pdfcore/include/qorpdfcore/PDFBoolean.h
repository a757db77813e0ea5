// The boolean object, written true or false.
#pragma once

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFBoolean : public PDFObj {
public:
    PDFBoolean(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFBoolean() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    // Declaring this override alone would hide any other Encode overloads of PDFObj; the
    // using-declaration above keeps them callable through a PDFBoolean.
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    bool GetValue() const { return m_value; }
    void SetValue(bool value);

    static PDFBoolean* CreateDirect(bool value);
    static PDFBoolean* ResolveBoolean(PDFObj* obj, PDFDoc* doc);

private:
    // Has no initializer here, so construction must set it before GetValue can read a defined
    // value.
    bool m_value;
};

}  // namespace QORPDFCoreLib
