// The object that stands for an indirect reference, written "N G R".
#pragma once

#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFReference.h"

namespace QORPDFCoreLib {

class PDFReferenceObj : public PDFObj {
public:
    PDFReferenceObj(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFReferenceObj() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;

    PDFReference GetValue() const { return m_value; }
    void SetValue(const PDFReference& value);
    // One step through the document, without a type test.
    PDFObj* GetObj(PDFDoc* doc);

    static PDFReferenceObj* CreateDirect(unsigned int objectNumber, unsigned int generationNumber);
    static PDFReferenceObj* CreateDirect(PDFObj* obj);

private:
    PDFReference m_value;
};

}  // namespace QORPDFCoreLib
