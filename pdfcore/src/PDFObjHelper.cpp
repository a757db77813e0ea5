/*
 * Passes an object lookup straight on to the document, whose pointer must not be null.
 */
#include "qorpdfcore/PDFObjHelper.h"

#include "qorpdfcore/PDFDoc.h"

namespace QORPDFCoreLib {

PDFObj* PDFObjHelper::DocGetObject(PDFDoc* doc, unsigned int objectNumber, int revision, bool decrypt) {
    return doc->GetObject(objectNumber, revision, decrypt);
}

}  // namespace QORPDFCoreLib
