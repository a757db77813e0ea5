// Form XObjects: a content stream of page-description operators with a
// bounding box, an optional matrix, form type and resources. Every
// appearance stream of a signature is one.
#pragma once

#include "PDFXObject.h"
#include "qorpdfcore/PDFArray.h"

namespace QORPDFCoreLib {

class PDFFormXO : public PDFXObject {
public:
    // /Type XObject, /Subtype Form and /BBox [0 0 0 0].
    PDFFormXO(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFormXO(const PDFFormXO& other);
    ~PDFFormXO() override;
    using PDFXObject::VerifyDict;

    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    void CreateMandatoryDictObj();

    // In each setter the flag says whether the value replaced is deleted
    // (true) or only detached.
    void SetFormType(int formType, bool deleteOld);
    void SetBBox(double llx, double lly, double urx, double ury, bool deleteOld);
    void SetMatrix(double a, double b, double c, double d, double e, double f, bool deleteOld);
    // The form owns the dictionary from then on.
    void SetResources(PDFDictionary* resources, bool deleteOld);

    static PDFFormXO* ResolveFormXO(PDFObj* obj, PDFDoc* doc);

private:
    void SetRealArray(const wchar_t* key, const double* values, int count, bool deleteOld, const char* method);
    // A real-only array of exactly `count` entries, or any array passing
    // the array's own shape test.
    bool IsNumberArray(PDFObj* value, unsigned long count, bool (PDFArray::*shapeTest)());
};

}  // namespace QORPDFCoreLib
