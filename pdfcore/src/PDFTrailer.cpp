/*
 * Writes the closing pieces of a PDF file: the trailer dictionary, the startxref line and the
 * %%EOF marker. The trailer holds its entries in a map of object pointers and keeps each value's
 * parent link in step as entries come and go. Setters and Encode throw the class's own exception
 * unless isEditable() holds, while the Internal variants and ToString skip that test. Encode
 * returns the bytes and takes the running file offset by reference, so that objects written one
 * after the other know where they start.
 */
#include "PDFTrailer.h"

#include <sstream>

#include "PDFNamedChildren.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

// ---- PDFTrailer

PDFTrailer::PDFTrailer(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFNonPrimitiveObj(PDF_TRAILER, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFTrailer::PDFTrailer(const PDFTrailer& other) : PDFNonPrimitiveObj(other) {
    // A plain copy of the map would leave two trailers holding the same pointers, and both
    // destructors would delete them. The entries therefore go through CopyInto, with this object
    // passed as the one they are for.
    NamedChildren::CopyInto(m_value, other.m_value, this);
}

// Deletes what is still in the map. Values that Add, Remove or SetValue took out were detached
// before and outlive the trailer.
PDFTrailer::~PDFTrailer() { NamedChildren::DeleteAll(m_value); }

void PDFTrailer::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFTrailer::MakeCopy() { return new PDFTrailer(*this); }

// A null obj is ignored, so an existing entry under the key stays; Remove is the way to drop one.
// Adding the object already stored under the key just sets its parent and slot again.
void PDFTrailer::Add(const QORStringW& key, PDFObj* obj) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::Add() : Object is not editable");
    if (obj == nullptr) return;
    obj->SetParent(this);
    auto it = m_value.find(key);
    if (it != m_value.end() && it->second != nullptr && it->second != obj) {
        PDFObj* old = it->second;
        // The slot is emptied before the old value loses its parent, so the map no longer points
        // at it while SetParent runs.
        it->second = nullptr;
        old->SetParent(nullptr);
    }
    m_value[key] = obj;
}

void PDFTrailer::Remove(const QORStringW& key) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::Remove() : Object is not editable");
    RemoveInternal(key);
}

// An unknown key is no error. The pointer is saved first because erase invalidates the iterator,
// and the detached value is then left to the caller.
void PDFTrailer::RemoveInternal(const QORStringW& key) {
    auto it = m_value.find(key);
    if (it == m_value.end()) return;
    PDFObj* value = it->second;
    m_value.erase(it);
    if (value != nullptr) value->SetParent(nullptr);
}

void PDFTrailer::SetValue(const PDFTrailerMap& value) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::SetValue() : Object is not editable");
    SetValueInternal(value);
}

void PDFTrailer::SetValueInternal(const PDFTrailerMap& value) {
    // Handing the trailer its own map changes nothing and touches no parent link.
    if (&value == &m_value) return;
    // All old values are detached before the new ones are attached. An object present in both maps
    // thus ends with this trailer as parent; in the reverse order it would end with none.
    for (auto& entry : m_value)
        if (entry.second != nullptr) entry.second->SetParent(nullptr);
    m_value = value;
    for (auto& entry : m_value)
        if (entry.second != nullptr) entry.second->SetParent(this);
}

bool PDFTrailer::ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::ReplaceChildObj() : Object is not editable");
    return NamedChildren::Replace(m_value, oldChild, newChild);
}

void PDFTrailer::ClearDirty() {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::ClearDirty() : Object is not editable");
    ClearDirtyInternal();
    // The entries are cleared through their own ClearDirty, so the call reaches down the whole
    // tree below the trailer.
    for (auto& entry : m_value)
        if (entry.second != nullptr) entry.second->ClearDirty();
}

void PDFTrailer::SetDoc(PDFDoc* doc) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::SetDoc() : Object is not editable");
    PDFObj::SetDoc(doc);
    for (auto& entry : m_value)
        if (entry.second != nullptr) entry.second->SetDoc(doc);
}

QORArray<unsigned char> PDFTrailer::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFTrailerException(L"PDFTrailer::Encode() : Object is not editable");
    // The starting offset is kept because the variable moves on below, and RecordEncoding needs
    // the place where the keyword begins.
    const unsigned long start = offset;
    QORArray<unsigned char> out = WstringToByteArray(std::wstring(L"trailer\n"));
    // Moves past the keyword before the entries are encoded, since they take their positions from
    // offset. With offset 1000 and the 8 bytes of "trailer\n", the dictionary starts at 1008.
    offset += out.GetSize();
    // The file identifier is never encrypted.
    out.Append(NamedChildren::Encode(m_value, offset, [](const QORStringW& key) { return !(key == L"ID"); }));
    RecordEncoding(start, out.GetSize(), offset);
    return out;
}

QORStringW PDFTrailer::ToString(int depth, bool noIndent) const {
    const std::wstring text = Indent(depth, noIndent) + L"<TRAILER>-<<\n" + NamedChildren::EntriesText(m_value, depth);
    return QORStringW(text.c_str());
}

// ---- PDFStartxref

PDFStartxref::PDFStartxref(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_STARTXREF, byteOffset, byteSize, token), m_value(0) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFStartxref::~PDFStartxref() {}

void PDFStartxref::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFStartxref::MakeCopy() { return new PDFStartxref(*this); }

void PDFStartxref::SetValue(int value) {
    if (!isEditable()) throw PDFStartxrefException(L"PDFStartxref::SetValue() : Object is not editable");
    m_value = value;
}

QORArray<unsigned char> PDFStartxref::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFStartxrefException(L"PDFStartxref::Encode() : Object is not editable");
    // A value of 1234 gives "startxref", "1234" on the next line, and a final line end, so the
    // marker that follows starts on its own line.
    return EncodeText(L"startxref\n" + std::to_wstring(m_value) + L"\n", offset);
}

QORStringW PDFStartxref::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + L"<startxref " + std::to_wstring(m_value) + L">").c_str());
}

// ---- PDFEOFFooter

PDFEOFFooter::PDFEOFFooter(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFObj(PDF_EOF_FOOTER, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFEOFFooter::~PDFEOFFooter() {}

void PDFEOFFooter::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFEOFFooter::MakeCopy() { return new PDFEOFFooter(*this); }

QORArray<unsigned char> PDFEOFFooter::Encode(unsigned long& offset) {
    if (!isEditable()) throw PDFEOFFooterException(L"PDFEOFFooter::Encode() : Object is not editable.");
    // No line end is written after the marker, so anything appended later follows directly on the
    // F.
    return EncodeText(L"%%EOF", offset);
}

QORStringW PDFEOFFooter::ToString(int depth, bool noIndent) const {
    return QORStringW((Indent(depth, noIndent) + L"%%EOF").c_str());
}

PDFEOFFooter* PDFEOFFooter::ResolveEOFFooter(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFEOFFooter>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
