// The string object written in hexadecimal between angle brackets.
#pragma once

#include "qorpdfcore/PDFString.h"

namespace QORPDFCoreLib {

class PDFHexString : public PDFString {
public:
    PDFHexString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFString::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFHexString() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override;

    // "<", two upper-case digits per byte, ">", with no line break.
    QORArray<unsigned char> EncodeData(unsigned long& offset, const QORArray<unsigned char>& bytes);

    static PDFHexString* CreateDirect(const QORArray<unsigned char>& bytes);
    static PDFHexString* ResolveHexString(PDFObj* obj, PDFDoc* doc);
};

}  // namespace QORPDFCoreLib
