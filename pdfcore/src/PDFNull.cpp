/*
 * Represents the null object, which has no value of its own, so reading takes nothing from the
 * token and writing gives a fixed word.
 */
#include "qorpdfcore/PDFNull.h"

#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

PDFNull::PDFNull(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_NULL, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFNull::~PDFNull() {}

// The token is neither checked nor used, so a null pointer or another token kind passes without an
// exception.
void PDFNull::FillInstanceViaToken(PDFToken*) {}

QORStringW PDFNull::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + L"null").c_str());
}

PDFObj* PDFNull::MakeCopy() { return new PDFNull(*this); }

// Two null objects are equal whatever their place in the file; a null pointer is not equal to one.
bool PDFNull::IsEqual(PDFObj* other) { return dynamic_cast<PDFNull*>(other) != nullptr; }

QORArray<unsigned char> PDFNull::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFNullException(L"PDFNull::Encode() : Object is not editable.");
    return EncodeText(L"null", offset);
}

PDFNull* PDFNull::ResolveNull(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFNull>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
