/*
 * Keeps a map from key to child object and owns the children stored in it. Edits from outside
 * first pass an editable check, then VerifyDictEntry or VerifyDict, and only then change the map,
 * fix the children's parent and mark the dictionary dirty. Document, revision, decryption and
 * consistency checks run down the tree by calling the same operation on the children. The typed
 * getters look up the stored object, test its type and then resolve it to a plain value.
 */
#include "qorpdfcore/PDFDictionary.h"

#include <string>

#include "PDFNamedChildren.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"

namespace QORPDFCoreLib {

PDFDictionary::PDFDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFNonPrimitiveObj(PDF_DICTIONARY, byteOffset, byteSize, token) {
    if (token != nullptr) FillInstanceViaToken(token);
}

PDFDictionary::PDFDictionary(const PDFDictionary& other) : PDFNonPrimitiveObj(other) {
    NamedChildren::CopyInto(m_dict, other.m_dict, this);
}

// Values still in the map are freed with the dictionary. An object that must live on has to leave
// the map first, as Remove does.
PDFDictionary::~PDFDictionary() { NamedChildren::DeleteAll(m_dict); }

void PDFDictionary::FillInstanceViaToken(PDFToken*) {}

PDFObj* PDFDictionary::MakeCopy() { return new PDFDictionary(*this); }

// Leaves by exception, so callers do their cleanup before calling it. The number is passed
// explicitly and is not taken from inner.
void PDFDictionary::Fail(const std::wstring& text, e_errCodes number, const char* method,
                         const PDFException* inner) const {
    throw PDFException(QORStringW(text.c_str()), number, QORString("PDFDictionary"), QORString(method), inner);
}

void PDFDictionary::CheckEditable(const char* method) const {
    if (!isEditable()) Fail(L"Object is not editable", ERR_GENERAL, method);
}

// An absent key and a key stored with a null value both give nullptr, so callers treat the two
// alike. The stored object is returned as it is, without resolving.
PDFObj* PDFDictionary::GetDictEntry(const QORStringW& key) const {
    auto it = m_dict.find(key);
    return it == m_dict.end() ? nullptr : it->second;
}

// Tests for unexpected keys, not for missing ones. With A, B and C allowed, a dictionary holding A
// and B passes and one holding A and D fails; an empty dictionary passes.
bool PDFDictionary::CheckAllowedEntries(const QORVector<QORStringW>& allowed) const {
    for (const auto& entry : m_dict) {
        bool found = false;
        for (size_t i = 0; i < allowed.GetSize() && !found; ++i) found = allowed.GetAt(i) == entry.first;
        if (!found) return false;
    }
    return true;
}

bool PDFDictionary::IsEntryEncrypted(const QORStringW&) { return true; }
// Accepts a null value as well. SetDictEntryInternal therefore tests for null itself, while
// SetDict can store null values.
bool PDFDictionary::VerifyDictEntry(const QORStringW&, PDFObj*) { return true; }
bool PDFDictionary::VerifyIsEntryMandatory(const QORStringW&) { return false; }

bool PDFDictionary::VerifyDict(const PDFDictMap& entries) {
    for (const auto& entry : entries)
        if (!VerifyDictEntry(entry.first, entry.second)) return false;
    return true;
}

// Each listed key must be present and have an accepted value; further entries are ignored. With
// Type and Length present, asking for Type and Size fails because Size is missing.
bool PDFDictionary::HasAcceptedKeys(const PDFDictMap& entries, std::initializer_list<const wchar_t*> keys) {
    for (const wchar_t* key : keys) {
        const auto it = entries.find(QORStringW(key));
        if (it == entries.end() || !VerifyDictEntry(it->first, it->second)) return false;
    }
    return true;
}

bool PDFDictionary::VerifyDict(PDFDictionary* other) {
    if (other == nullptr) return false;
    return VerifyDict(other->GetDict());
}

void PDFDictionary::SetDictEntry(const QORStringW& key, PDFObj* obj, bool deleteOld) {
    CheckEditable("SetDictEntry");
    SetDictEntryInternal(key, obj, deleteOld);
}

// Does the storing without the editable check, which SetDictEntry makes beforehand. On success the
// dictionary owns obj; on a rejected value the caller still does.
void PDFDictionary::SetDictEntryInternal(const QORStringW& key, PDFObj* obj, bool deleteOld) {
    if (obj == nullptr || !VerifyDictEntry(key, obj))
        Fail(L"Not allowed value for this key", ERR_INVALID_ARGUMENT, "SetDictEntry");
    // The new value is attached first: when it refuses, nothing is stored
    // and the old value stays.
    obj->SetParent(this);
    // The new value takes on the dictionary's revision, and a nested dictionary passes it on to
    // its own entries.
    obj->SetRevision(GetRevision());
    auto it = m_dict.find(key);
    // Setting the object that is already stored under this key must not release it, or the map
    // would keep a pointer to freed memory.
    if (it != m_dict.end() && it->second != nullptr && it->second != obj) {
        PDFObj* old = it->second;
        // The slot is emptied before the old value is released, so the map does not point at an
        // object being destroyed.
        it->second = nullptr;
        if (deleteOld)
            delete old;
        else
            old->SetParent(nullptr);
    }
    m_dict[key] = obj;
    SetDirtyInternal();
}

// Wraps a plain value in a new T and stores it. The editable check comes before CreateDirect, so a
// locked dictionary costs no allocation.
template <class T, class V>
void PDFDictionary::SetDictEntry(const QORStringW& key, const V& value, bool deleteOld) {
    if (!isEditable()) Fail(L"Object is not editable", ERR_GENERAL, "SetDictEntry<>");
    T* obj = T::CreateDirect(value);
    try {
        SetDictEntry(key, obj, deleteOld);
    } catch (const PDFException& e) {
        // The rejected object never reached the map, so it is freed here, before Fail throws. The
        // new exception keeps the original number and carries the original as its cause.
        delete obj;
        Fail(std::wstring(L"Can't set ") + key.c_str(), static_cast<e_errCodes>(e.GetErrorNumber()), "SetDictEntry<>",
             &e);
    } catch (...) {
        // Exceptions of other types, such as std::bad_alloc, pass on unchanged once the object is
        // freed.
        delete obj;
        throw;
    }
}

// Works like the template above, with the string type handed to CreateDirect as a second argument.
template <class T>
void PDFDictionary::SetDictEntryString(const QORStringW& key, const QORStringW& value, PDFString::StringType type,
                                       bool deleteOld) {
    if (!isEditable()) Fail(L"Object is not editable", ERR_GENERAL, "SetDictEntryString<>");
    T* obj = T::CreateDirect(value, type);
    try {
        SetDictEntry(key, obj, deleteOld);
    } catch (const PDFException& e) {
        delete obj;
        Fail(std::wstring(L"Can't set ") + key.c_str(), static_cast<e_errCodes>(e.GetErrorNumber()),
             "SetDictEntryString<>", &e);
    } catch (...) {
        delete obj;
        throw;
    }
}

// The template bodies exist only in this source file, so other files can link just the
// combinations instantiated here. A new pair of object and value type needs its own line.
template void PDFDictionary::SetDictEntry<PDFName, QORStringW>(const QORStringW&, const QORStringW&, bool);
template void PDFDictionary::SetDictEntry<PDFHexString, QORArray<unsigned char>>(const QORStringW&,
                                                                                 const QORArray<unsigned char>&, bool);
template void PDFDictionary::SetDictEntry<PDFInteger, int>(const QORStringW&, const int&, bool);
template void PDFDictionary::SetDictEntry<PDFReal, double>(const QORStringW&, const double&, bool);
template void PDFDictionary::SetDictEntryString<PDFLiteralString>(const QORStringW&, const QORStringW&,
                                                                  PDFString::StringType, bool);

void PDFDictionary::SetDict(const PDFDictMap& entries, bool deleteOld) {
    // Passing the dictionary its own map only validates it: nothing is released, replaced or
    // marked dirty.
    if (&entries == &m_dict) {
        CheckEditable("SetDict");
        if (!VerifyDict(entries))
            Fail(L"Dictionary doesn't complain requirements of this stream type", ERR_INVALID_ARGUMENT, "SetDict");
        return;
    }
    // Copies the map but not the objects it points to. After success the dictionary owns those
    // objects, and the caller's map must not be used to free them.
    SetDict(PDFDictMap(entries), deleteOld);
}

void PDFDictionary::SetDict(PDFDictMap&& entries, bool deleteOld) {
    CheckEditable("SetDict");
    // Validation precedes the first change, so a rejected map leaves the old entries and the
    // caller's map as they were.
    if (!VerifyDict(entries))
        Fail(L"Dictionary doesn't complain requirements of this stream type", ERR_INVALID_ARGUMENT, "SetDict");
    // A self-move has to stop here, since the loop below would detach or delete the very entries
    // that are to be kept.
    if (&entries == &m_dict) return;
    for (auto& entry : m_dict) {
        if (entry.second == nullptr) continue;
        entry.second->SetParent(nullptr);
        // Without deleteOld the old children are only detached. The caller then needs its own
        // pointers to them in order to free them.
        if (deleteOld) {
            delete entry.second;
            entry.second = nullptr;
        }
    }
    m_dict = std::move(entries);
    // A moved-from map may still hold elements. Clearing it leaves the caller with no pointers to
    // objects the dictionary now owns.
    entries.clear();
    for (auto& entry : m_dict)
        if (entry.second != nullptr) entry.second->SetParent(this);
    SetDirtyInternal();
}

// A missing key is no error and does not mark the dictionary dirty. The mandatory test therefore
// applies only to entries that are present.
void PDFDictionary::Delete(const QORStringW& key) {
    CheckEditable("Delete");
    PDFObj* value = GetDictEntry(key);
    if (value == nullptr) return;
    if (VerifyIsEntryMandatory(key))
        Fail(L"This entry is mandatory and cannot be deleted", ERR_INVALID_ARGUMENT, "Delete");
    m_dict.erase(key);
    delete value;
    SetDirtyInternal();
}

// Follows the same rules as Delete but hands the object to the caller, detached from its parent.
// The caller must free it or store it elsewhere.
PDFObj* PDFDictionary::Remove(const QORStringW& key) {
    CheckEditable("Remove");
    PDFObj* value = GetDictEntry(key);
    if (value == nullptr) return nullptr;
    if (VerifyIsEntryMandatory(key))
        Fail(L"This entry is mandatory and cannot be removed", ERR_INVALID_ARGUMENT, "Remove");
    value->SetParent(nullptr);
    m_dict.erase(key);
    SetDirtyInternal();
    return value;
}

bool PDFDictionary::ReplaceChildObj(PDFObj* oldChild, PDFObj* newChild) {
    CheckEditable("ReplaceChildObj");
    const bool replaced = NamedChildren::Replace(m_dict, oldChild, newChild);
    // A call that finds nothing to replace leaves the dirty state alone.
    if (replaced) SetDirtyInternal();
    return replaced;
}

QORArray<unsigned char> PDFDictionary::Encode(unsigned long& offset) { return Encode(offset, true); }

QORArray<unsigned char> PDFDictionary::Encode(unsigned long& offset, bool encrypt) {
    CheckEditable("Encode");
    // The offset is passed on by reference below, so its starting value is saved for
    // RecordEncoding, which needs both.
    const unsigned long start = offset;
    // The callback decides for each key: with encrypt false it refuses all of them, otherwise
    // IsEntryEncrypted has the say.
    QORArray<unsigned char> out = NamedChildren::Encode(
        m_dict, offset, [this, encrypt](const QORStringW& key) { return encrypt && IsEntryEncrypted(key); });
    RecordEncoding(start, out.GetSize(), offset);
    return out;
}

QORStringW PDFDictionary::ToString(int depth, bool noIndent) const {
    const std::wstring text = Indent(depth, noIndent) + L"<<\n" + NamedChildren::EntriesText(m_dict, depth);
    return QORStringW(text.c_str());
}

// Equal size plus every key of this map found in the other means the key sets match, so no reverse
// pass is needed. For A, B against A, C the sizes agree, but B is not found and the result is
// false. A null value equals only another null.
bool PDFDictionary::IsEqual(PDFObj* other) {
    if (other == nullptr || other->GetKind() != GetKind()) return false;
    PDFDictionary* d = dynamic_cast<PDFDictionary*>(other);
    if (d == nullptr || d->m_dict.size() != m_dict.size()) return false;
    for (const auto& entry : m_dict) {
        auto it = d->m_dict.find(entry.first);
        if (it == d->m_dict.end()) return false;
        if (entry.second == nullptr) {
            if (it->second != nullptr) return false;
        } else if (!entry.second->IsEqual(it->second)) {
            return false;
        }
    }
    return true;
}

// Sorts the differences into three lists and returns true when all stay empty. Given A=1, B=2 here
// and B=3, C=4 there, A goes to onlyHere, B to differing and C to onlyThere. Earlier contents of
// the lists are dropped.
bool PDFDictionary::Compare(PDFDictionary* other, QORVector<QORStringW>& onlyHere, QORVector<QORStringW>& differing,
                            QORVector<QORStringW>& onlyThere) {
    onlyHere.RemoveAll();
    differing.RemoveAll();
    onlyThere.RemoveAll();
    // Stands in for a null other, so that all keys here count as onlyHere. It must outlive the
    // reference bound to it below.
    const PDFDictMap empty;
    const PDFDictMap& theirs = other != nullptr ? other->m_dict : empty;
    for (const auto& entry : m_dict) {
        auto it = theirs.find(entry.first);
        if (it == theirs.end())
            onlyHere.Add(entry.first);
        else if ((entry.second != nullptr && !entry.second->IsEqual(it->second)) ||
                 (entry.second == nullptr && it->second != nullptr))
            differing.Add(entry.first);
    }
    for (const auto& entry : theirs)
        if (m_dict.find(entry.first) == m_dict.end()) onlyThere.Add(entry.first);
    return onlyHere.IsEmpty() && differing.IsEmpty() && onlyThere.IsEmpty();
}

void PDFDictionary::SetDoc(PDFDoc* doc) {
    PDFObj::SetDoc(doc);
    for (auto& entry : m_dict)
        if (entry.second != nullptr) entry.second->SetDoc(doc);
}

void PDFDictionary::SetRevision(int revision) {
    PDFObj::SetRevision(revision);
    for (auto& entry : m_dict)
        if (entry.second != nullptr) entry.second->SetRevision(revision);
}

// The children keep this dictionary as their parent. Only their document is refreshed, after the
// base call, so that GetDoc() reflects the new parent.
void PDFDictionary::SetParent(PDFNonPrimitiveObj* parent) {
    PDFObj::SetParent(parent);
    for (auto& entry : m_dict)
        if (entry.second != nullptr) entry.second->SetDoc(GetDoc());
}

void PDFDictionary::ClearDirty() {
    CheckEditable("ClearDirty");
    ClearDirtyInternal();
    for (auto& entry : m_dict)
        if (entry.second != nullptr) entry.second->ClearDirty();
}

// Uses the same test as Encode, so entries written without encryption are not decrypted.
void PDFDictionary::Decrypt() {
    for (auto& entry : m_dict)
        if (entry.second != nullptr && IsEntryEncrypted(entry.first)) entry.second->Decrypt();
}

unsigned int PDFDictionary::CheckConsistency(int revision, unsigned int objectNumber, PDFObj* parent) {
    unsigned int errors = PDFObj::CheckConsistency(revision, objectNumber, parent);
    // The children's errors are added to the dictionary's own: one here plus two in a child gives
    // three. Children are checked with object number 0 and this dictionary as the expected parent.
    for (auto& entry : m_dict)
        if (entry.second != nullptr) errors += entry.second->CheckConsistency(revision, 0, this);
    return errors;
}

// Accepts both number types, so an integer 5 is returned as 5.0. The default covers a missing key
// as well as a value of the wrong type; without it both cases throw.
double PDFDictionary::GetDictEntryNumber(const QORStringW& key, bool useDefault, double defaultValue) {
    PDFObj* value = GetDictEntry(key);
    if (PDFObjHelper::IsTypeof<PDFReal>(value, GetDoc(), 0)) return PDFReal::ResolveReal(value, GetDoc())->GetValue();
    if (PDFObjHelper::IsTypeof<PDFInteger>(value, GetDoc(), 0))
        return static_cast<double>(PDFInteger::ResolveInteger(value, GetDoc())->GetValue());
    if (useDefault) return defaultValue;
    Fail(std::wstring(key.c_str()) + L" doesn't exists or is not a number", ERR_INVALID_ARGUMENT, "GetDictEntryNumber");
}

namespace {
// These overloads let GetDictEntryValue read a value without knowing the object type. Supporting
// another type takes an overload here and an instantiation below.
QORStringW ValueOf(PDFName* name) { return name->GetValue(); }
int ValueOf(PDFInteger* integer) { return integer->GetValue(); }
}  // namespace

template <class T, class V>
V PDFDictionary::GetDictEntryValue(const QORStringW& key) {
    PDFObj* value = GetDictEntry(key);
    // The test precedes resolving, so a missing key or a wrong type ends in an exception that
    // names the key and the expected type.
    if (!PDFObjHelper::IsTypeof<T>(value, GetDoc(), 0)) {
        const std::wstring type = StringUtils::MultiByte2WideChar(PDFObjHelper::TypeName<T>());
        Fail(std::wstring(L"Key ") + key.c_str() + L" doesn't exists or is not a " + type, ERR_INVALID_ARGUMENT,
             "GetDictEntryValue");
    }
    return ValueOf(PDFObjHelper::ResolvePDFObj<T>(value, GetDoc(), 0, true));
}

template QORStringW PDFDictionary::GetDictEntryValue<PDFName, QORStringW>(const QORStringW&);
template int PDFDictionary::GetDictEntryValue<PDFInteger, int>(const QORStringW&);

// Stands apart from the template because GetString needs the string type as an extra argument.
QORStringW PDFDictionary::GetDictEntryStringValue(const QORStringW& key, PDFString::StringType type) {
    PDFObj* value = GetDictEntry(key);
    if (!PDFObjHelper::IsTypeof<PDFString>(value, GetDoc(), 0))
        Fail(std::wstring(L"Key ") + key.c_str() + L" doesn't exists or is not a PDFString", ERR_INVALID_ARGUMENT,
             "GetDictEntryValue");
    return PDFObjHelper::ResolvePDFObj<PDFString>(value, GetDoc(), 0, true)->GetString(type);
}

// Leaves the choice of decrypting to the caller, whereas the string, name and integer getters
// above request it with true.
PDFDictionary* PDFDictionary::ResolveDictionary(PDFObj* obj, PDFDoc* doc, bool decrypt) {
    return PDFObjHelper::ResolvePDFObj<PDFDictionary>(obj, doc, 0, decrypt);
}

// For an empty vector the length is 0 and data() may be null.
QORArray<unsigned char> ConvertByteVector(const std::vector<unsigned char>& bytes) {
    return QORArray<unsigned char>(bytes.data(), bytes.size());
}

}  // namespace QORPDFCoreLib
