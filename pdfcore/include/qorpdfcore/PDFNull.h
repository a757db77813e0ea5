// The PDF null object.
#pragma once

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

// Stands for PDF null as a real object, with no field beyond those of PDFObj. A null pointer is
// something else, so callers have to tell the two apart.
class PDFNull : public PDFObj {
public:
    PDFNull(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFNull() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    static PDFNull* ResolveNull(PDFObj* obj, PDFDoc* doc);
};

}  // namespace QORPDFCoreLib
