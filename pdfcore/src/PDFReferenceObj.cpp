/*
 * Represents an indirect reference, the object number and generation pair that PDF writes as "12 0
 * R", as a node of the object tree. The pair comes from a parsed REFERENCE token or from
 * CreateDirect, and later changes go through SetValue, which also marks the object dirty. Only the
 * numbers are kept: GetObj looks the target up in a document each time it is asked.
 */
#include "qorpdfcore/PDFReferenceObj.h"

#include <sstream>

#include "PDFToken.h"
#include "qorpdfcore/PDFDoc.h"

namespace QORPDFCoreLib {

PDFReferenceObj::PDFReferenceObj(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_REFERENCE, byteOffset, byteSize, token), m_value(0, 0) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFReferenceObj::~PDFReferenceObj() {}

void PDFReferenceObj::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFReferenceObjException(L"token is NULL");
    if (!token->IsOfKind(PDFToken::REFERENCE)) throw PDFReferenceObjException(L"Not valid ReferenceObj token");
    m_value = token->GetReference();
}

void PDFReferenceObj::SetValue(const PDFReference& value) {
    if (!isEditable()) throw PDFReferenceObjException(L"PDFReferenceObj::SetValue() : Object is not editable.");
    m_value = value;
    SetDirtyInternal();
}

PDFReferenceObj* PDFReferenceObj::CreateDirect(unsigned int objectNumber, unsigned int generationNumber) {
    PDFReferenceObj* ref = new PDFReferenceObj(0, 0, nullptr);
    // The constructor skips the token when it is null and leaves the pair at 0 0, so the numbers
    // are filled in here.
    ref->SetValue(PDFReference(objectNumber, generationNumber));
    return ref;
}

PDFReferenceObj* PDFReferenceObj::CreateDirect(PDFObj* obj) {
    if (obj == nullptr) throw PDFReferenceObjException(L"CreateDirect: obj is null");
    // A direct object has no number of its own that a reference could point to.
    if (obj->GetIsDirect())
        throw PDFReferenceObjException(L"CreateDirect: can't create PDFReferenceObj for direct object");
    return CreateDirect(obj->GetObjectNumber(), obj->GetGenerationNumber());
}

PDFObj* PDFReferenceObj::GetObj(PDFDoc* doc) {
    if (doc == nullptr) throw PDFReferenceObjException(L"doc is NULL");
    return doc->GetObject(m_value.GetObjectNum(), GetRevision(), true);
}

bool PDFReferenceObj::IsEqual(PDFObj* other) {
    // Null or another object type fails the cast and counts as unequal. Targets are not resolved,
    // so references to different numbers differ even if both objects hold the same content.
    PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(other);
    if (ref == nullptr) return false;
    return m_value.GetGenerationNum() == ref->m_value.GetGenerationNum() &&
           m_value.GetObjectNum() == ref->m_value.GetObjectNum();
}

QORArray<unsigned char> PDFReferenceObj::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFReferenceObjException(L"PDFReferenceObj::Encode() : Object is not editable.");
    std::wostringstream text;
    text << m_value.GetObjectNum() << L" " << m_value.GetGenerationNum() << L" R";
    return EncodeText(text.str(), offset);
}

QORStringW PDFReferenceObj::ToString(int depth, bool noIndent) const {
    std::wostringstream text;
    text << Indent(depth, noIndent) << m_value;
    return QORStringW(text.str().c_str());
}

PDFObj* PDFReferenceObj::MakeCopy() { return new PDFReferenceObj(*this); }

}  // namespace QORPDFCoreLib
