// The name object, written /Name with # escapes.
#pragma once

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFName : public PDFObj {
public:
    PDFName(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // A name token read where it stands.
    PDFName(unsigned int byteOffset, unsigned int byteSize, const PDFToken& token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFName() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    QORStringW GetValue() const { return m_value; }
    void SetValue(const QORStringW& value);
    void SetValueInternal(const QORStringW& value);
    // "#" and two lower-case hexadecimal digits.
    QORStringW GetSharpHexaNotation(char byte) const;

    static PDFName* CreateDirect(const QORStringW& value);
    static PDFName* ResolveName(PDFObj* obj, PDFDoc* doc);

private:
    void FillFrom(const PDFToken& token);
    QORStringW m_value;
};

}  // namespace QORPDFCoreLib
