/*
 * Holds the state that PDF object kinds share: place in the file, object and generation number,
 * revision, document, parent and dirty flag. The checked setters first ask isEditable, which
 * weighs the object's revision against the document's, while the Internal variants skip that
 * check. A change climbs the parent links to mark the ancestors dirty. For writing, EncodeIndirect
 * wraps the body returned by the virtual Encode, and EncodeText with RecordEncoding keeps the
 * stored offset and size in step with the bytes produced.
 */
#include "qorpdfcore/PDFObj.h"

#include <cstdint>
#include <iostream>
#include <sstream>

#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/XRefTable.h"

namespace QORPDFCoreLib {

// Builds a direct object, which has no number of its own. Revision -1 means that no revision is
// assigned yet, which keeps the object editable while it is being set up.
PDFObj::PDFObj(PDFObjKind kind, unsigned int byteOffset, unsigned int byteSize, PDFToken*)
    : m_kind(kind),
      m_byteOffset(byteOffset),
      m_byteSize(byteSize),
      m_objectNumber(0),
      m_generationNumber(0),
      m_isDirect(true),
      m_isInObjectStream(false),
      m_revision(-1),
      m_doc(nullptr),
      m_dirty(false),
      m_parent(nullptr) {}

// Builds an indirect object, known by its object and generation number; the rest starts as for a
// direct one.
PDFObj::PDFObj(PDFObjKind kind, unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
               unsigned int generationNumber, bool inObjectStream, PDFToken*)
    : m_kind(kind),
      m_byteOffset(byteOffset),
      m_byteSize(byteSize),
      m_objectNumber(objectNumber),
      m_generationNumber(generationNumber),
      m_isDirect(false),
      m_isInObjectStream(inObjectStream),
      m_revision(-1),
      m_doc(nullptr),
      m_dirty(false),
      m_parent(nullptr) {}

// The revision is not copied: -1 makes the copy editable even when the source belongs to a locked
// revision. The parent link is copied although that parent does not know the copy, so whoever
// stores the copy elsewhere must call SetParent.
PDFObj::PDFObj(const PDFObj& other)
    : m_kind(other.m_kind),
      m_byteOffset(other.m_byteOffset),
      m_byteSize(other.m_byteSize),
      m_objectNumber(other.m_objectNumber),
      m_generationNumber(other.m_generationNumber),
      m_isDirect(other.m_isDirect),
      m_isInObjectStream(other.m_isInObjectStream),
      m_revision(-1),
      m_doc(other.m_doc),
      m_dirty(other.m_dirty),
      m_parent(other.m_parent),
      m_readTwoWays(other.m_readTwoWays) {}

PDFObj& PDFObj::operator=(const PDFObj& other) {
    if (this == &other) return *this;
    // The target keeps its class, hence its kind.
    m_byteOffset = other.m_byteOffset;
    m_byteSize = other.m_byteSize;
    m_objectNumber = other.m_objectNumber;
    m_generationNumber = other.m_generationNumber;
    m_isDirect = other.m_isDirect;
    m_isInObjectStream = other.m_isInObjectStream;
    // As in the copy constructor, the target becomes editable again.
    m_revision = -1;
    m_doc = other.m_doc;
    m_dirty = other.m_dirty;
    m_parent = other.m_parent;
    m_readTwoWays = other.m_readTwoWays;
    return *this;
}

PDFObj::~PDFObj() {}

void PDFObj::FillInstanceViaToken(PDFToken*) { throw PDFObjException(L"FillInstanceViaToken from PDFObj not avaible"); }

std::wstring PDFObj::Indent(int depth, bool noIndent) {
    if (noIndent || depth <= 0) return std::wstring();
    return std::wstring(static_cast<size_t>(depth), L'\t');
}

QORStringW PDFObj::ToString(int depth, bool noIndent) const {
    std::wostringstream out;
    out << Indent(depth, noIndent) << L"PDFObj(" << static_cast<int>(m_kind) << L")";
    return QORStringW(out.str().c_str());
}

PDFObj* PDFObj::MakeCopy() { return new PDFObj(*this); }

bool PDFObj::isEditable() const {
    // This test comes first so that objects without a document can be changed.
    if (m_revision == -1) return true;
    if (m_doc == nullptr) throw PDFObjException(L"Error in PDFObj::isEditable(): m_doc is NULL.");
    int updates = 0;
    int absolute = 0;
    try {
        XRefTable* table = m_doc->GetXRefTable();
        updates = table->GetUpdatesRevisionNum();
        absolute = table->GetAbsoluteRevNum(m_revision);
    } catch (const PDFException& e) {
        throw PDFException(e.GetErrorMessage(), QORString("PDFObj"), QORString("isEditable"), &e);
    }
    // Objects from the update revision or later may change, older ones are locked: with updates at
    // 2, an object at absolute revision 2 is editable and one at 1 is not.
    return absolute >= updates;
}

void PDFObj::RequireEditable(const wchar_t* message) const {
    if (!isEditable()) throw PDFObjException(message);
}

void PDFObj::SetRevision(int revision) {
    RequireEditable(L"PDFObj::SetRevision() : Object is not editable.");
    // From here on isEditable needs the document, and SetDoc itself asks isEditable. The document
    // must therefore be set before a revision other than -1.
    m_revision = revision;
}

void PDFObj::SetIsInObjectStream(bool value) {
    RequireEditable(L"PDFObj::SetIsInObjectStream() : Object is not editable.");
    m_isInObjectStream = value;
    SetDirtyInternal();
}

void PDFObj::SetParent(PDFNonPrimitiveObj* parent) {
    RequireEditable(L"PDFObj::SetParent() : Object is not editable.");
    m_parent = parent;
    // The document follows the parent, so detaching with null also clears it. If a revision is set
    // by then, the next editable check throws.
    m_doc = parent != nullptr ? parent->GetDoc() : nullptr;
}

void PDFObj::SetDoc(PDFDoc* doc) {
    RequireEditable(L"PDFObj::SetDoc() : Object is not editable.");
    m_doc = doc;
}

void PDFObj::SetDirty() {
    RequireEditable(L"PDFObj::SetDirty() : Object is not editable.");
    SetDirtyInternal();
}

void PDFObj::ClearDirty() {
    RequireEditable(L"PDFObj::ClearDirty() : Object is not editable.");
    // Clears this object alone; its ancestors keep their flags.
    m_dirty = false;
}

void PDFObj::SetIsDirect(bool value) {
    RequireEditable(L"PDFObj::SetIsDirect() : Object is not editable.");
    m_isDirect = value;
    SetDirtyInternal();
}

void PDFObj::SetGenerationNumber(unsigned int value) {
    RequireEditable(L"PDFObj::SetGenerationNumber() : Object is not editable.");
    m_generationNumber = value;
    SetDirtyInternal();
}

void PDFObj::SetObjectNumber(unsigned int value) {
    RequireEditable(L"PDFObj::SetObjectNumber() : Object is not editable.");
    m_objectNumber = value;
    SetDirtyInternal();
}

void PDFObj::SetByteSize(unsigned long value) {
    RequireEditable(L"PDFObj::SetByteSize() : Object is not editable.");
    SetByteSizeInternal(value);
}

void PDFObj::SetByteOffset(unsigned long value) {
    RequireEditable(L"PDFObj::SetByteOffset() : Object is not editable.");
    SetByteOffsetInternal(value);
}

void PDFObj::SetDirtyInternal() {
    // The walk does not stop at an ancestor that is already dirty, since ClearDirty may have left
    // a clean one above it. Ancestors are marked without an editable check, and the parent chain
    // must hold no cycle or the loop would not end.
    for (PDFObj* o = this; o != nullptr; o = o->m_parent) o->m_dirty = true;
}

void PDFObj::SetByteSizeInternal(unsigned long value) {
    m_byteSize = value;
    SetDirtyInternal();
}

void PDFObj::SetByteOffsetInternal(unsigned long value) {
    m_byteOffset = value;
    SetDirtyInternal();
}

// A kind that does not compare itself (file structure read as an object)
// equals nothing but itself.
bool PDFObj::IsEqual(PDFObj* other) { return other == this; }

void PDFObj::Decrypt() {}

// Fallback for kinds that do not write themselves: it yields "null" and advances offset, but
// leaves the stored offset and size alone.
QORArray<unsigned char> PDFObj::Encode(unsigned long& offset) {
    static const unsigned char kNull[] = {'n', 'u', 'l', 'l'};
    offset += 4;
    return QORArray<unsigned char>(kNull, 4);
}

// The encrypt flag is ignored here, so a kind whose bytes do not depend on it needs just the
// one-argument form.
QORArray<unsigned char> PDFObj::Encode(unsigned long& offset, bool) { return Encode(offset); }

// Offset must be the file position of the header. For object 7 0 at offset 100, the header "7 0
// obj" with its line break takes 8 bytes, so the body starts at 108; a body of "null" ends at 112
// and the closing word brings offset to 119, with a stored size of 19.
QORArray<unsigned char> PDFObj::EncodeIndirect(unsigned long& offset, bool encrypt) {
    if (!isEditable()) throw PDFObjException(L"PDFObj::EncodeIndirect() : Object is not editable.");
    m_byteOffset = offset;
    const unsigned long start = offset;
    std::wostringstream header;
    header << m_objectNumber << L" " << m_generationNumber << L" obj\n";
    QORArray<unsigned char> result = WstringToByteArray(header.str());
    offset += result.GetSize();
    QORArray<unsigned char> body = Encode(offset, encrypt);
    result.Append(body);
    static const unsigned char kEnd[] = {'\n', 'e', 'n', 'd', 'o', 'b', 'j'};
    result.Append(kEnd, sizeof(kEnd));
    offset += sizeof(kEnd);
    // Set again because encoding the body of an object marked direct moves the stored offset to
    // the body. The size is likewise replaced, so that it covers header and closing word too.
    m_byteOffset = start;
    m_byteSize = result.GetSize();
    return result;
}

QORArray<unsigned char> PDFObj::WstringToByteArray(const QORStringW& text) {
    return WstringToByteArray(std::wstring(text.c_str()));
}

QORArray<unsigned char> PDFObj::WstringToByteArray(const std::wstring& text) {
    QORArray<unsigned char> bytes;
    bytes.SetSize(text.size());
    // Keeps the low byte of each character, so text must already hold one byte per character.
    for (size_t i = 0; i < text.size(); ++i) bytes.GetData()[i] = static_cast<unsigned char>(text[i] & 0xFF);
    return bytes;
}

QORArray<unsigned char> PDFObj::EncodeText(const std::wstring& text, unsigned long& offset) {
    QORArray<unsigned char> bytes = WstringToByteArray(text);
    // The first argument is passed by value, so the start survives when RecordEncoding moves
    // offset through the reference.
    RecordEncoding(offset, bytes.GetSize(), offset);
    return bytes;
}

void PDFObj::RecordEncoding(unsigned long start, unsigned long size, unsigned long& offset) {
    // An indirect object keeps the header position that EncodeIndirect stored. The fields are
    // written directly rather than through the setters, so that writing an object does not mark it
    // dirty.
    if (m_isDirect) m_byteOffset = start;
    m_byteSize = size;
    offset = start + size;
}

// Compares this object with what its owner expects and returns the number of mismatches, from 0 to
// 4. Nothing is thrown or repaired, and text is printed only when something differs.
unsigned int PDFObj::CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent) {
    unsigned int errors = 0;
    const uintptr_t self = reinterpret_cast<uintptr_t>(this);
    std::ostringstream out;
    out << std::hex;
    if (m_objectNumber != objectNumber) {
        // Addresses are printed in hex but numbers in decimal, so the stream is switched back to
        // hex for the next message.
        out << "Error in object at address 0x" << self << std::dec << ". Expected object number: " << objectNumber
            << ", actual object number: " << m_objectNumber << std::hex << "\n";
        ++errors;
    }
    if (m_revision != revision) {
        out << "Error in object at address 0x" << self << std::dec << ". Expected revision: " << revision
            << ", actual revision: " << m_revision << std::hex << "\n";
        ++errors;
    }
    if (m_parent != parent) {
        out << "Error in object at address 0x" << self << ". Expected parent: 0x" << reinterpret_cast<uintptr_t>(parent)
            << ", actual parent: 0x" << reinterpret_cast<uintptr_t>(static_cast<PDFObj*>(m_parent)) << "\n";
        ++errors;
    }
    if (m_doc == nullptr) {
        out << "Error in object at address 0x" << self << ": m_doc is not set\n";
        ++errors;
    }
    if (errors != 0) std::cout << out.str() << std::flush;
    return errors;
}

}  // namespace QORPDFCoreLib
