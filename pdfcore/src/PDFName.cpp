/*
 * Turns name tokens into name objects and writes them back as a slash followed by the characters,
 * with escapes for bytes that cannot stand as they are. Construction from a token ends in
 * FillFrom, while later changes go through SetValueInternal, which also marks the object and its
 * ancestors dirty. Encode builds the whole text first and leaves the offset and size bookkeeping
 * to EncodeText in the base class.
 */
#include "qorpdfcore/PDFName.h"

#include "PDFToken.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

PDFName::PDFName(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_NAME, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFName::PDFName(unsigned int byteOffset, unsigned int byteSize, const PDFToken& token)
    : PDFObj(PDF_NAME, byteOffset, byteSize, nullptr) {
    FillFrom(token);
}

PDFName::~PDFName() {}

void PDFName::FillInstanceViaToken(PDFToken* token) {
    if (token == nullptr) throw PDFNameException(L"token is NULL");
    FillFrom(*token);
}

void PDFName::FillFrom(const PDFToken& token) {
    if (!token.IsOfKind(PDFToken::NAME)) throw PDFNameException(L"Not valid Name token");
    // A name may hold NUL bytes (#00); QORStringW ends at the first one.
    m_value = QORStringW(token.GetLabel().c_str());
}

void PDFName::SetValue(const QORStringW& value) {
    if (!isEditable()) throw PDFNameException(L"PDFName::SetValue() : Object is not editable.");
    SetValueInternal(value);
}

void PDFName::SetValueInternal(const QORStringW& value) {
    m_value = value;
    SetDirtyInternal();
}

PDFName* PDFName::CreateDirect(const QORStringW& value) {
    // With no token the constructor skips the fill, so the object starts with an empty value. The
    // caller gets a bare pointer and has to delete it or hand it to an owner.
    PDFName* name = new PDFName(0, 0, nullptr);
    name->SetValueInternal(value);
    return name;
}

PDFName* PDFName::ResolveName(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFName>(obj, doc, 0, true);
}

QORStringW PDFName::GetSharpHexaNotation(char byte) const {
    static const wchar_t kDigits[] = L"0123456789abcdef";
    // Without the unsigned cast a byte such as 0xE9 could be negative, and the shift would index
    // before kDigits. As unsigned it gives #e9.
    const unsigned char b = static_cast<unsigned char>(byte);
    const wchar_t text[] = {L'#', kDigits[b >> 4], kDigits[b & 0x0F], L'\0'};
    return QORStringW(text);
}

QORArray<unsigned char> PDFName::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFNameException(L"PDFName::Encode() : Object is not editable.");
    std::wstring text = L"/";
    const size_t n = m_value.length();
    for (size_t i = 0; i < n; ++i) {
        // The value is taken as one byte per character: bits above the low eight are dropped.
        const unsigned char b = static_cast<unsigned char>(m_value[i] & 0xFF);
        // '#' starts an escape, so it must be escaped itself. "A B" becomes /A#20B, because the
        // space (0x20) lies below the range.
        if (b != '#' && b >= 0x22 && b <= 0x7D && PDFTokenizer::IsRegularChar(static_cast<char>(b)))
            text += static_cast<wchar_t>(b);
        else
            text += GetSharpHexaNotation(static_cast<char>(b)).c_str();
    }
    return EncodeText(text, offset);
}

bool PDFName::IsEqual(PDFObj* other) {
    PDFName* name = dynamic_cast<PDFName*>(other);
    return name != nullptr && name->m_value == m_value;
}

QORStringW PDFName::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + L"/" + m_value.c_str()).c_str());
}

PDFObj* PDFName::MakeCopy() { return new PDFName(*this); }

}  // namespace QORPDFCoreLib
