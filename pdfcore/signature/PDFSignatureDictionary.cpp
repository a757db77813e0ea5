/*
 * Fills, checks and reads the dictionary that describes a signature. Both concrete kinds, the
 * ordinary signature and the document time-stamp, call CreateMandatoryDictObj while they are
 * constructed and add their own Type to the defaults and checks of the base class. The entry
 * setters refuse an object that is not editable, and the value getters look entries up through the
 * owning document. Failures are raised as PDFException, whereas the entry checks turn such
 * exceptions into a plain false.
 */
#include "qorpdfcore/signature/PDFSignatureDictionary.h"

#include <memory>

#include "HandOver.h"
#include "PDFByteRange.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFSingleTypeArray.h"

namespace QORPDFCoreLib {

// ---- PDFSignatureDictionary

PDFSignatureDictionary::PDFSignatureDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token) {}

PDFSignatureDictionary::PDFSignatureDictionary(const PDFSignatureDictionary& other) : PDFDictionary(other) {}

PDFSignatureDictionary::~PDFSignatureDictionary() {}

// Never returns: callers go on to use the pointer they just tested without a second check.
void PDFSignatureDictionary::Fail(const wchar_t* text, const char* method) const {
    throw PDFException(QORStringW(text), ERR_GENERAL, QORString("PDFSignatureDictionary"), QORString(method));
}

// Takes ownership of value. The unique_ptr holds it until the dictionary has accepted it, so a
// throw on the way does not leak it. Unlike the setters below, it makes no isEditable test.
void PDFSignatureDictionary::SetDefault(const wchar_t* key, PDFObj* value) {
    std::unique_ptr<PDFObj> owned(value);
    SetDictEntryInternal(QORStringW(key), value, true);
    owned.release();
}

// Gives each mandatory key a placeholder of the type VerifyDictEntry expects; ByteRange becomes [0
// 0], one segment of length zero. Real values have to replace these before the dictionary
// describes a signature.
void PDFSignatureDictionary::CreateMandatoryDictObj() {
    SetDefault(L"Filter", PDFName::CreateDirect(QORStringW(L"")));
    SetDefault(L"Contents", PDFHexString::CreateDirect(QORArray<unsigned char>()));
    std::unique_ptr<PDFSingleTypeArray<PDFInteger, int>> range(new PDFSingleTypeArray<PDFInteger, int>(0, 0, nullptr));
    range->Add(0);
    range->Add(0);
    SetDefault(L"ByteRange", range.release());
}

// The signature value stays in the clear even in an encrypted document, as PDF requires; it is put
// into the file after the rest has been written.
bool PDFSignatureDictionary::IsEntryEncrypted(const QORStringW& key) { return !(key == L"Contents"); }

// The base class judges first, then the keys known here must resolve to their type. Keys not named
// here pass, and a PDFException while resolving counts as a wrong type.
bool PDFSignatureDictionary::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    try {
        if (key == L"Filter" || key == L"SubFilter") return PDFObjHelper::IsTypeof<PDFName>(value, GetDoc(), 0);
        if (key == L"Contents") return PDFObjHelper::IsTypeof<PDFHexString>(value, GetDoc(), 0);
        if (key == L"ByteRange") {
            PDFArray* array = PDFArray::ResolveArray(value, GetDoc());
            return array != nullptr && array->IsByteRange();
        }
        // M is only tested for being a string here; its text is read as a date when GetM is
        // called.
        if (key == L"Name" || key == L"Location" || key == L"Reason" || key == L"ContactInfo" || key == L"M")
            return PDFObjHelper::IsTypeof<PDFString>(value, GetDoc(), 0);
    } catch (const PDFException&) {
        return false;
    }
    return true;
}

bool PDFSignatureDictionary::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Filter", L"Contents", L"ByteRange"}) && PDFDictionary::VerifyDict(entries);
}

// The keys named here must stay in step with the list in VerifyDict and the defaults in
// CreateMandatoryDictObj. A key required but given no default would leave a new dictionary
// incomplete.
bool PDFSignatureDictionary::VerifyIsEntryMandatory(const QORStringW& key) {
    return PDFDictionary::VerifyIsEntryMandatory(key) || key == L"Filter" || key == L"Contents" || key == L"ByteRange";
}

// False for anything but a name with exactly the expected value. The type is tested before
// ResolveName, and a value that raises a PDFException is a mismatch, not an error.
bool PDFSignatureDictionary::IsTypeName(PDFObj* value, const wchar_t* expected) {
    try {
        if (!PDFObjHelper::IsTypeof<PDFName>(value, GetDoc(), 0)) return false;
        PDFName* name = PDFName::ResolveName(value, GetDoc());
        return name != nullptr && name->GetValue() == expected;
    } catch (const PDFException&) {
        return false;
    }
}

void PDFSignatureDictionary::SetFilter(const QORStringW& filter) {
    if (!isEditable()) Fail(L"Object is not editable", "SetFilter");
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"Filter"), filter, true);
}

void PDFSignatureDictionary::SetSubFilter(const QORStringW& subFilter) {
    if (!isEditable()) Fail(L"Object is not editable", "SetSubFilter");
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"SubFilter"), subFilter, true);
}

void PDFSignatureDictionary::SetByteRange(PDFArray* byteRange) {
    if (!isEditable()) Fail(L"Object is not editable", "SetByteRange");
    SetDictEntry(QORStringW(L"ByteRange"), byteRange, true);
}

// The size set here is the room reserved for the signature: SetSignatureContents later reads it
// back and accepts at most one byte less.
void PDFSignatureDictionary::SetContents(const QORArray<unsigned char>& contents) {
    if (!isEditable()) Fail(L"Object is not editable", "SetContents");
    SetDictEntry<PDFHexString, QORArray<unsigned char>>(QORStringW(L"Contents"), contents, true);
}

// A second call replaces the text: nothing else would own the old one.
void PDFSignatureDictionary::SetText(const wchar_t* key, const QORStringW& text, const char* method) {
    // method is the name of the calling setter, so the exception names the call the user made and
    // not SetText.
    if (!isEditable()) Fail(L"Object is not editable", method);
    SetDictEntryString<PDFLiteralString>(QORStringW(key), text, PDFString::TextString, true);
}

void PDFSignatureDictionary::SetName(const QORStringW& name) { SetText(L"Name", name, "SetName"); }
void PDFSignatureDictionary::SetReason(const QORStringW& reason) { SetText(L"Reason", reason, "SetReason"); }
void PDFSignatureDictionary::SetLocation(const QORStringW& location) { SetText(L"Location", location, "SetLocation"); }
void PDFSignatureDictionary::SetContactInfo(const QORStringW& contactInfo) {
    SetText(L"ContactInfo", contactInfo, "SetContactInfo");
}

// The date is stored as an ASCII string, where SetText writes text strings. A PDFException raised
// on the way is replaced by "Can't set M", so its own message does not reach the caller.
void PDFSignatureDictionary::SetM(const QORStringW& date, bool deleteOld) {
    if (!isEditable()) Fail(L"Object is not editable", "SetM");
    try {
        HandOver(PDFLiteralString::CreateDirect(date, PDFString::ASCIIString),
                 [&](PDFObj* value) { SetDictEntry(QORStringW(L"M"), value, deleteOld); });
    } catch (const PDFException&) {
        Fail(L"Can't set M", "SetM");
    }
}

// Returns a reference, not a copy: do not hold it across a call that replaces Contents.
const QORArray<unsigned char>& PDFSignatureDictionary::GetContentsValue() const {
    PDFHexString* contents =
        PDFObjHelper::ResolvePDFObj<PDFHexString>(GetDictEntry(QORStringW(L"Contents")), GetDoc(), 0, true);
    if (contents == nullptr) Fail(L"Contents entry doesn't exist", "GetContentsValue");
    return contents->GetByteString();
}

// The range comes back as the entry states it. Callers must run SortAndVerify or
// SortAndVerifyWithin before they rely on its order or its end.
PDFByteRange PDFSignatureDictionary::GetByteRangeValue() const {
    PDFObj* entry = GetDictEntry(QORStringW(L"ByteRange"));
    if (entry == nullptr) Fail(L"ByteRange entry doesn't exist", "GetByteRangeValue");
    return PDFByteRange(entry, GetDoc());
}

// A missing M throws instead of giving zero, so test for the entry first where a date is optional.
time_t PDFSignatureDictionary::GetM() const {
    PDFObj* entry = GetDictEntry(QORStringW(L"M"));
    if (entry == nullptr) Fail(L"M entry doesn't exist", "GetM");
    return static_cast<time_t>(PDFString::ResolveDateValue(entry, GetDoc()));
}

PDFSignatureDictionary* PDFSignatureDictionary::ResolveSignatureDictionary(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFSignatureDictionary>(obj, doc, 0, true);
}

// ---- PDFStandardSignatureDictionary

PDFStandardSignatureDictionary::PDFStandardSignatureDictionary(unsigned int byteOffset, unsigned int byteSize,
                                                               PDFToken* token)
    : PDFSignatureDictionary(byteOffset, byteSize, token) {
    // Called in each concrete constructor, because a call from the base constructor would not
    // reach the override and Type would be missing.
    CreateMandatoryDictObj();
}

// The entries come with the base copy. Calling CreateMandatoryDictObj here would put placeholders
// over them.
PDFStandardSignatureDictionary::PDFStandardSignatureDictionary(const PDFStandardSignatureDictionary& other)
    : PDFSignatureDictionary(other) {}

PDFStandardSignatureDictionary::~PDFStandardSignatureDictionary() {}

PDFObj* PDFStandardSignatureDictionary::MakeCopy() { return new PDFStandardSignatureDictionary(*this); }

void PDFStandardSignatureDictionary::CreateMandatoryDictObj() {
    PDFSignatureDictionary::CreateMandatoryDictObj();
    SetDefault(L"Type", PDFName::CreateDirect(QORStringW(L"Sig")));
}

// Type is judged only when this key is passed in: the class adds no Type to the mandatory keys,
// whereas the time-stamp class does.
bool PDFStandardSignatureDictionary::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFSignatureDictionary::VerifyDictEntry(key, value)) return false;
    return !(key == L"Type") || IsTypeName(value, L"Sig");
}

// ---- PDFDocTSSignatureDictionary

PDFDocTSSignatureDictionary::PDFDocTSSignatureDictionary(unsigned int byteOffset, unsigned int byteSize,
                                                         PDFToken* token)
    : PDFSignatureDictionary(byteOffset, byteSize, token) {
    CreateMandatoryDictObj();
}

PDFDocTSSignatureDictionary::PDFDocTSSignatureDictionary(const PDFDocTSSignatureDictionary& other)
    : PDFSignatureDictionary(other) {}

PDFDocTSSignatureDictionary::~PDFDocTSSignatureDictionary() {}

PDFObj* PDFDocTSSignatureDictionary::MakeCopy() { return new PDFDocTSSignatureDictionary(*this); }

void PDFDocTSSignatureDictionary::CreateMandatoryDictObj() {
    PDFSignatureDictionary::CreateMandatoryDictObj();
    SetDefault(L"Type", PDFName::CreateDirect(QORStringW(L"DocTimeStamp")));
    SetDefault(L"SubFilter", PDFName::CreateDirect(QORStringW(L"ETSI.RFC3161")));
}

bool PDFDocTSSignatureDictionary::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFSignatureDictionary::VerifyDictEntry(key, value)) return false;
    return !(key == L"Type") || IsTypeName(value, L"DocTimeStamp");
}

// Adds Type and SubFilter to the three keys the base class asks for, so a time-stamp needs five.
// VerifyIsEntryMandatory must name the same ones.
bool PDFDocTSSignatureDictionary::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Type", L"SubFilter"}) && PDFSignatureDictionary::VerifyDict(entries);
}

bool PDFDocTSSignatureDictionary::VerifyIsEntryMandatory(const QORStringW& key) {
    return PDFSignatureDictionary::VerifyIsEntryMandatory(key) || key == L"SubFilter" || key == L"Type";
}

}  // namespace QORPDFCoreLib
