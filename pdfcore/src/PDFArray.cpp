/*
 * Holds an ordered list of owned object pointers, some of which may be null, and keeps their
 * parent, document and revision in step with its own. Public changes first pass CheckEditable,
 * then alter m_value and mark the array dirty; AddInternal skips that check. Clear deletes the
 * entries, and both the destructor and assignment depend on it. The number getters run through
 * GetChecked and GetEntryAsDouble, and the two setters through ReplaceWithReals, so a wrong shape
 * or index throws instead of giving a value.
 */
#include "qorpdfcore/PDFArray.h"

#include <sstream>

#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"

namespace QORPDFCoreLib {

PDFArray::PDFArray(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFNonPrimitiveObj(PDF_ARRAY, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFArray::PDFArray(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                   unsigned int generationNumber, bool inObjectStream, PDFToken* token)
    : PDFNonPrimitiveObj(PDF_ARRAY, byteOffset, byteSize, objectNumber, generationNumber, inObjectStream, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

// Deep copy: the base part is copied first, then each entry is cloned, so the two arrays share no
// entry and each can delete its own.
PDFArray::PDFArray(const PDFArray& other) : PDFNonPrimitiveObj(other) { CopyEntriesFrom(other); }

PDFArray& PDFArray::operator=(const PDFArray& other) {
    // Without this test, Clear would delete the very entries that are about to be copied.
    if (this == &other) return *this;
    PDFObj::operator=(other);
    Clear();
    CopyEntriesFrom(other);
    return *this;
}

void PDFArray::CopyEntriesFrom(const PDFArray& other) {
    for (size_t i = 0; i < other.m_value.GetSize(); ++i) {
        PDFObj* source = other.m_value.GetAt(i);
        if (source == nullptr) {
            // Null slots are copied as null, so indexes and size match the source.
            m_value.Add(nullptr);
            continue;
        }
        PDFObj* copy = source->MakeCopy();
        m_value.Add(copy);
        copy->SetParent(this);
    }
}

PDFArray::~PDFArray() { Clear(); }

// Deletes the entries and then empties the list, so no deleted pointer stays behind. Null slots
// need no test, since deleting null does nothing.
void PDFArray::Clear() {
    for (size_t i = 0; i < m_value.GetSize(); ++i) delete m_value.GetAt(i);
    m_value.RemoveAll();
}

void PDFArray::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFArray::MakeCopy() { return new PDFArray(*this); }

// Does not return: it always throws. GetEntryAsDouble relies on this, as it ends with a call to
// Fail and no return value.
void PDFArray::Fail(const wchar_t* text, e_errCodes number, const char* method) const {
    throw PDFException(QORStringW(text), number, QORString("PDFArray"), QORString(method));
}

void PDFArray::CheckEditable(const char* method) const {
    if (!isEditable()) Fail(L"Object is not editable", ERR_GENERAL, method);
}

// Accepts everything here. ReplaceWithReals asks this about each new entry before it removes an
// old one.
bool PDFArray::AcceptsEntry(PDFObj*) const { return true; }

unsigned long PDFArray::Size() const { return m_value.GetSize(); }

// The empty test comes first because size minus one would wrap round on an unsigned zero.
PDFObj* PDFArray::Back() const { return m_value.IsEmpty() ? nullptr : m_value.GetAt(m_value.GetSize() - 1); }

// The list returned holds the same pointers as the array, which still deletes them: a caller must
// not delete them, nor use them after Clear or Delete.
QORArray<PDFObj*> PDFArray::GetValue() const { return m_value; }

// Takes ownership of the object without asking whether the array is editable. A null is ignored:
// nothing is stored and the array is not marked dirty. Returns the array itself so that calls can
// be chained.
PDFArray* PDFArray::AddInternal(PDFObj* obj) {
    if (obj == nullptr) return this;
    // Attached before it is stored: an entry that refuses is not kept.
    obj->SetParent(this);
    obj->SetRevision(GetRevision());
    m_value.Add(obj);
    SetDirtyInternal();
    return this;
}

PDFArray* PDFArray::Add(PDFObj* obj) {
    CheckEditable("Add");
    return AddInternal(obj);
}

// Destroys the entry as well as its slot, and later entries move down by one. An index past the
// end is ignored, but only after the editable check, which may throw.
void PDFArray::Delete(unsigned int index) {
    CheckEditable("Delete");
    if (index >= m_value.GetSize()) return;
    PDFObj* entry = m_value.GetAt(index);
    if (entry != nullptr) {
        entry->SetParent(nullptr);
        delete entry;
    }
    m_value.RemoveAt(index);
    SetDirtyInternal();
}

// Replaces the whole list and takes the given pointers as they are, without cloning. The old
// entries are detached but not deleted here. All are detached before any is attached, so an entry
// in both lists ends with the right parent: going from A, B to B, C leaves A with none, and B and
// C with this array.
void PDFArray::SetValue(const QORArray<PDFObj*>& list) {
    CheckEditable("SetValue");
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->SetParent(nullptr);
    if (&list != &m_value) m_value = list;
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->SetParent(this);
    SetDirtyInternal();
}

// Swaps pointers in every slot that holds the old child, not just the first, and tells whether
// there was one. It deletes nothing and leaves the parent of both objects as it was.
bool PDFArray::ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) {
    CheckEditable("ReplaceChildObj");
    bool replaced = false;
    for (size_t i = 0; i < m_value.GetSize(); ++i) {
        if (m_value.GetAt(i) == oldChild) {
            m_value.SetAt(newChild, i);
            SetDirtyInternal();
            replaced = true;
        }
    }
    return replaced;
}

void PDFArray::SetDoc(PDFDoc* doc) {
    CheckEditable("SetDoc");
    PDFObj::SetDoc(doc);
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->SetDoc(doc);
}

// The base call comes first, so that GetDoc gives the entries the document as it stands under the
// new parent. An entry that is itself an array checks that it is editable in SetDoc, so attaching
// can throw.
void PDFArray::SetParent(PDFNonPrimitiveObj* parent) {
    PDFObj::SetParent(parent);
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->SetDoc(GetDoc());
}

void PDFArray::SetRevision(int revision) {
    PDFObj::SetRevision(revision);
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->SetRevision(revision);
}

void PDFArray::ClearDirty() {
    ClearDirtyInternal();
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->ClearDirty();
}

void PDFArray::Decrypt() {
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) m_value.GetAt(i)->Decrypt();
}

// Adds the entries' errors to the array's own. Entries are checked with object number 0 and this
// array as the parent expected of them.
unsigned int PDFArray::CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent) {
    unsigned int errors = PDFObj::CheckConsistency(revision, objectNumber, parent);
    for (size_t i = 0; i < m_value.GetSize(); ++i)
        if (m_value.GetAt(i) != nullptr) errors += m_value.GetAt(i)->CheckConsistency(revision, 0, this);
    return errors;
}

QORArray<unsigned char> PDFArray::Encode(unsigned long& offset) { return Encode(offset, true); }

// The offset is the running position in the output: brackets and spaces are counted here, and each
// entry moves it on by its own bytes. Two entries of one byte each, starting at 100, give five
// bytes and leave the offset at 105.
QORArray<unsigned char> PDFArray::Encode(unsigned long& offset, bool encrypt) {
    CheckEditable("Encode");
    const unsigned long start = offset;
    QORArray<unsigned char> out;
    out.Add('[');
    offset += 1;
    const size_t n = m_value.GetSize();
    for (size_t i = 0; i < n; ++i) {
        PDFObj* entry = m_value.GetAt(i);
        // A null slot writes nothing at all, whereas ToString shows it as NULL.
        if (entry == nullptr) continue;
        out.Append(entry->Encode(offset, encrypt));
        if (i + 1 < n) {
            out.Add(' ');
            offset += 1;
        }
    }
    out.Add(']');
    offset += 1;
    // Needs the offset from before the opening bracket, which is why it was saved at the top.
    RecordEncoding(start, out.GetSize(), offset);
    return out;
}

QORStringW PDFArray::ToString(int depth, bool noIndent) const {
    std::wstring text = Indent(depth, noIndent) + L"[";
    for (size_t i = 0; i < m_value.GetSize(); ++i) {
        if (i != 0) text += L" ";
        PDFObj* entry = m_value.GetAt(i);
        text += entry != nullptr ? entry->ToString(0, false).c_str() : L"NULL";
    }
    text += L"]";
    return QORStringW(text.c_str());
}

// Equal means same size and equal entries in the same order; a null slot matches only another
// null. Anything that is not an array, null included, is unequal.
bool PDFArray::IsEqual(PDFObj* other) {
    PDFArray* a = dynamic_cast<PDFArray*>(other);
    if (a == nullptr || a->m_value.GetSize() != m_value.GetSize()) return false;
    for (size_t i = 0; i < m_value.GetSize(); ++i) {
        PDFObj* mine = m_value.GetAt(i);
        PDFObj* theirs = a->m_value.GetAt(i);
        if (mine == nullptr) {
            if (theirs != nullptr) return false;
        } else if (!mine->IsEqual(theirs)) {
            return false;
        }
    }
    return true;
}

// Reports where two arrays differ. A null other counts as empty. With 4 entries here and 6 there,
// sizeDifference is -2 and only indexes 0 to 3 are compared, so the surplus shows in the size
// alone and never in the list of differing indexes.
bool PDFArray::Compare(PDFArray* other, QORArray<int>& differing, int& sizeDifference) {
    differing.RemoveAll();
    const size_t theirSize = other != nullptr ? other->m_value.GetSize() : 0;
    sizeDifference = static_cast<int>(m_value.GetSize()) - static_cast<int>(theirSize);
    const size_t n = m_value.GetSize() < theirSize ? m_value.GetSize() : theirSize;
    for (size_t i = 0; i < n; ++i) {
        PDFObj* mine = m_value.GetAt(i);
        PDFObj* theirs = other->m_value.GetAt(i);
        if ((mine != nullptr && !mine->IsEqual(theirs)) || (mine == nullptr && theirs != nullptr))
            differing.Add(static_cast<int>(i));
    }
    return sizeDifference == 0 && differing.IsEmpty();
}

// Reads a real as it is and widens an integer to double; any other entry, or an index outside the
// array, throws.
double PDFArray::GetEntryAsDouble(int index) {
    if (index < 0 || static_cast<unsigned long>(index) >= Size())
        Fail(L"Index out of bounds", ERR_INVALID_ARGUMENT, "GetEntryAsDouble");
    PDFObj* entry = m_value.GetAt(static_cast<size_t>(index));
    if (PDFObjHelper::IsTypeof<PDFReal>(entry, GetDoc(), 0)) return PDFReal::ResolveReal(entry, GetDoc())->GetValue();
    if (PDFObjHelper::IsTypeof<PDFInteger>(entry, GetDoc(), 0))
        return static_cast<double>(PDFInteger::ResolveInteger(entry, GetDoc())->GetValue());
    Fail(L"Array entry is not a number", ERR_INVALID_ARGUMENT, "GetEntryAsDouble");
}

namespace {
bool AllNumbers(const QORArray<PDFObj*>& entries, PDFDoc* doc) {
    for (size_t i = 0; i < entries.GetSize(); ++i) {
        PDFObj* e = entries.GetAt(i);
        if (!PDFObjHelper::IsTypeof<PDFInteger>(e, doc, 0) && !PDFObjHelper::IsTypeof<PDFReal>(e, doc, 0)) return false;
    }
    return true;
}
}  // namespace

bool PDFArray::IsRectangle() { return Size() == 4 && AllNumbers(m_value, GetDoc()); }

bool PDFArray::IsMatrix() { return Size() == 6 && AllNumbers(m_value, GetDoc()); }

// Asks for whole pairs of integers: 2 or 4 entries can pass, while 0 or 3 fail. The values
// themselves, such as their sign or order, are not looked at.
bool PDFArray::IsByteRange() {
    const size_t n = m_value.GetSize();
    if (n < 2 || n % 2 != 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (!PDFObjHelper::IsTypeof<PDFInteger>(m_value.GetAt(i), GetDoc(), 0)) return false;
    return true;
}

// Tests the shape of the whole array before reading one entry, so a five-number array fails even
// for index 0. The method name passed in makes the error point to the getter that was called.
double PDFArray::GetChecked(int index, bool (PDFArray::*test)(), const wchar_t* text, const char* method) {
    if (!(this->*test)()) Fail(text, ERR_INVALID_ARGUMENT, method);
    return GetEntryAsDouble(index);
}

// The four getters fix the order as llx, lly, urx, ury, the same that RectSet writes. Corners are
// returned as stored, not sorted.
double PDFArray::RectGetLLX() {
    return GetChecked(0, &PDFArray::IsRectangle, L"PDFArray is not a rectangle", "RectGetLLX");
}
double PDFArray::RectGetLLY() {
    return GetChecked(1, &PDFArray::IsRectangle, L"PDFArray is not a rectangle", "RectGetLLY");
}
double PDFArray::RectGetURX() {
    return GetChecked(2, &PDFArray::IsRectangle, L"PDFArray is not a rectangle", "RectGetURX");
}
double PDFArray::RectGetURY() {
    return GetChecked(3, &PDFArray::IsRectangle, L"PDFArray is not a rectangle", "RectGetURY");
}
double PDFArray::MatrixGetA() { return GetChecked(0, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetA"); }
double PDFArray::MatrixGetB() { return GetChecked(1, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetB"); }
double PDFArray::MatixGetC() { return GetChecked(2, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetC"); }
double PDFArray::MatrixGetD() { return GetChecked(3, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetD"); }
double PDFArray::MatrixGetE() { return GetChecked(4, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetE"); }
double PDFArray::MatrixGetF() { return GetChecked(5, &PDFArray::IsMatrix, L"PDFArray is not a matrix", "MatrixGetF"); }

void PDFArray::ReplaceWithReals(const double* values, int count, const char* method) {
    CheckEditable(method);
    // Every new entry must be acceptable before any old one goes: a refill
    // that fails half-way would leave the array emptied.
    QORArray<PDFObj*> reals;
    // Until they are added, the new reals belong to this local list, so each way out by an
    // exception has to delete them.
    for (int i = 0; i < count; ++i) reals.Add(PDFReal::CreateDirect(values[i]));
    for (size_t i = 0; i < reals.GetSize(); ++i) {
        if (!AcceptsEntry(reals.GetAt(i))) {
            for (size_t j = 0; j < reals.GetSize(); ++j) delete reals.GetAt(j);
            throw PDFException(QORStringW(L"obj is not the right type"), ERR_MALFORMED_DOCUMENT,
                               QORString("PDFSingleTypeArray"), QORString("Add"));
        }
    }
    while (Size() != 0) Delete(static_cast<unsigned int>(Size() - 1));
    // Counts the entries already handed to the array. If the third of four fails, it stands at 2:
    // entries 2 and 3 are deleted here, while 0 and 1 now belong to the array.
    size_t added = 0;
    try {
        for (; added < reals.GetSize(); ++added) Add(reals.GetAt(added));
    } catch (...) {
        for (size_t j = added; j < reals.GetSize(); ++j) delete reals.GetAt(j);
        throw;
    }
}

void PDFArray::RectSet(double llx, double lly, double urx, double ury) {
    const double values[] = {llx, lly, urx, ury};
    ReplaceWithReals(values, 4, "RectSet");
}

void PDFArray::MatrixSet(double a, double b, double c, double d, double e, double f) {
    const double values[] = {a, b, c, d, e, f};
    ReplaceWithReals(values, 6, "MatrixSet");
}

PDFArray* PDFArray::ResolveArray(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFArray>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
