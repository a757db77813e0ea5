/*
 * Holds one true or false value, read from a token or set by SetValue, and writes it back as the
 * word true or false. Setting and encoding both throw when the object is not editable.
 */
#include "qorpdfcore/PDFBoolean.h"

#include "PDFToken.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

PDFBoolean::PDFBoolean(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_BOOLEAN, byteOffset, byteSize, token), m_value(false) {
    // Without a token the value stays false, which CreateDirect then overwrites.
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFBoolean::~PDFBoolean() {}

// Any token other than the two boolean kinds throws, so a misread word never passes for false.
void PDFBoolean::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFBooleanException(L"token is NULL");
    if (token->IsOfKind(PDFToken::BOOL_TRUE))
        m_value = true;
    else if (token->IsOfKind(PDFToken::BOOL_FALSE))
        m_value = false;
    else
        throw PDFBooleanException(L"Not valid boolean token");
}

void PDFBoolean::SetValue(bool value) {
    if (!isEditable()) throw PDFBooleanException(L"PDFBoolean::SetValue() : Object is not editable.");
    m_value = value;
    SetDirtyInternal();
}

// Returns a new object that the caller must take over. Going through SetValue also marks it dirty.
PDFBoolean* PDFBoolean::CreateDirect(bool value) {
    PDFBoolean* obj = new PDFBoolean(0, 0, nullptr);
    obj->SetValue(value);
    return obj;
}

PDFBoolean* PDFBoolean::ResolveBoolean(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFBoolean>(obj, doc, 0, true);
}

// An object of another type, or null, fails the cast and compares unequal.
bool PDFBoolean::IsEqual(PDFObj* other) {
    PDFBoolean* b = dynamic_cast<PDFBoolean*>(other);
    return b != nullptr && b->m_value == m_value;
}

QORArray<unsigned char> PDFBoolean::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFBooleanException(L"PDFBoolean::Encode() : Object is not editable.");
    return EncodeText(m_value ? L"true" : L"false", offset);
}

QORStringW PDFBoolean::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + (m_value ? L"true" : L"false")).c_str());
}

PDFObj* PDFBoolean::MakeCopy() { return new PDFBoolean(*this); }

}  // namespace QORPDFCoreLib
