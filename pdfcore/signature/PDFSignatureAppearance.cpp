/*
 * Builds the parts of a signature field that takes up no room on the page: a rectangle of four
 * zeros and a form XObject whose bounding box is empty. The rectangle is a direct array that the
 * caller owns, while the form is registered with the given document before its entries are filled
 * in. Neither method changes the object, so they can be called in either order.
 */
#include "qorpdfcore/signature/PDFSignatureAppearance.h"

#include <memory>

#include "HandOver.h"
#include "PDFFormXO.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"

namespace QORPDFCoreLib {

void PDFSignatureAppearance::VerifySettings(PDFDoc*) const {}

PDFSigAppInvisible::PDFSigAppInvisible() : m_logger(new Logger(L"QORPDFCore.PDFSigAppInvisible")) {}

// Each copy makes its own logger, because the destructor deletes m_logger and a shared pointer
// would be freed twice.
PDFSigAppInvisible::PDFSigAppInvisible(const PDFSigAppInvisible&)
    : PDFSignatureAppearance(), m_logger(new Logger(L"QORPDFCore.PDFSigAppInvisible")) {}

PDFSigAppInvisible::~PDFSigAppInvisible() { delete m_logger; }

PDFSignatureAppearance* PDFSigAppInvisible::Clone() const { return new PDFSigAppInvisible(*this); }

PDFArray* PDFSigAppInvisible::CreateSignatureRectangle(PDFDoc*) const {
    std::unique_ptr<PDFArray> rect(new PDFArray(0, 0, nullptr));
    for (int i = 0; i < 4; ++i) rect->Add(PDFInteger::CreateDirect(0));
    return rect.release();
}

PDFFormXO* PDFSigAppInvisible::PrepareAppearanceObj(PDFDoc* doc) const {
    m_logger->Info(L"Setting appearance");
    PDFFormXO* form = HandOver(new PDFFormXO(0, 0, nullptr), [doc](PDFFormXO* f) { doc->CreateIndirectObj(f); });
    form->SetFormType(1, true);
    form->SetBBox(0, 0, 0, 0, true);
    form->SetMatrix(1, 0, 0, 1, 0, 0, true);
    if (!form->isEditable())
        throw PDFException(QORStringW(L"Object is not editable"), ERR_GENERAL, QORString("PDFFormXO"),
                           QORString("SetResources"));
    std::unique_ptr<PDFDictionary> resources(new PDFDictionary(0, 0, nullptr));
    std::unique_ptr<PDFArray> procSet(new PDFArray(0, 0, nullptr));
    for (const wchar_t* name : {L"PDF", L"Text", L"ImageB", L"ImageC", L"ImageI"})
        procSet->Add(PDFName::CreateDirect(QORStringW(name)));
    resources->SetDictEntry(QORStringW(L"ProcSet"), procSet.get(), true);
    // Released only once the entry is set: if SetDictEntry throws, procSet still frees the array.
    // The two dictionaries below follow the same pattern.
    procSet.release();
    form->SetResources(resources.get(), true);
    resources.release();
    std::unique_ptr<PDFDictionary> dr(new PDFDictionary(0, 0, nullptr));
    form->SetDictEntry(QORStringW(L"DR"), dr.get(), true);
    dr.release();
    return form;
}

}  // namespace QORPDFCoreLib
