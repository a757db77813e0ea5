/*
 * Builds and checks three dictionaries that describe a font in a PDF: the font, its descriptor and
 * its CID system information. In each class the Verify methods state the value types and required
 * keys, and the setters first go through RequireEditableEntry, so a locked dictionary is refused
 * before a new value is created. Font programs take a separate path, StoreStreamEntry, which keeps
 * the bytes in an indirect stream of the document and gives the owner only a reference to it.
 */
#include "PDFFont.h"

#include <cstring>
#include <string>

#include "HandOver.h"
#include "PDFEntryRules.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFSingleTypeArray.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

[[noreturn]] void Throw(const wchar_t* text, e_errCodes number, const char* cls, const char* method,
                        const PDFException* inner = nullptr) {
    throw PDFException(QORStringW(text), number, QORString(cls), QORString(method), inner);
}

// PDF has two kinds of number, so 0 and 0.5 must both pass.
bool IsNumber(PDFObj* value, PDFDoc* doc) {
    return EntryRules::Is<PDFReal>(value, doc) || EntryRules::Is<PDFInteger>(value, doc);
}

// Makes the indirect object that the six-argument constructors describe.
void MakeIndirect(PDFObj* obj, unsigned int objectNumber, unsigned int generationNumber, bool inObjectStream) {
    obj->SetObjectNumber(objectNumber);
    obj->SetGenerationNumber(generationNumber);
    obj->SetIsInObjectStream(inObjectStream);
    obj->SetIsDirect(false);
}

}  // namespace

// Meant to run before the caller has created or changed anything, so that a refusal needs no
// cleanup. needsDoc is set by StoreStreamEntry and SetNameEntry; the CheckEditable methods leave
// it off, so their setters are not refused here for lack of a document. dict must not be null.
void RequireEditableEntry(const PDFDictionary* dict, const char* cls, const char* method, bool needsDoc) {
    if (!dict->isEditable()) Throw(L"Object is not editable", ERR_GENERAL, cls, method);
    if (needsDoc && dict->GetDoc() == nullptr) Throw(L"Parent doc not set", ERR_GENERAL, cls, method);
}

// Works in two stages, filling the stream and then linking it from the owner, so a new stream is
// linked only once it is complete. With reuse set and a stream already under key, that stream is
// overwritten in place and whatever else refers to it sees the new bytes; otherwise a new indirect
// stream is made. A failure in either stage withdraws a new stream, while a reused one stays in
// the document.
void StoreStreamEntry(PDFDictionary* owner, const wchar_t* key, const QORArray<unsigned char>& bytes, bool reuse,
                      bool withLength1, const char* cls, const char* method, const wchar_t* failure) {
    RequireEditableEntry(owner, cls, method, true);
    PDFDoc* doc = owner->GetDoc();
    const QORStringW entry(key);

    PDFStreamContent* stream = nullptr;
    if (reuse && EntryRules::Is<PDFStreamContent>(owner->GetDictEntry(entry), doc))
        stream = PDFStreamContent::ResolveStreamContent(owner->GetDictEntry(entry), doc);
    // Remembered because only a stream made by this call may be removed and deleted; a reused one
    // was in use before.
    const bool created = stream == nullptr;
    if (created)
        stream = HandOver(new PDFStreamContent(0, 0, nullptr), [&](PDFStreamContent* s) { doc->CreateIndirectObj(s); });
    // A stream made here and left behind by a failure would be written with
    // the next save although nothing refers to it.
    auto withdraw = [&] {
        if (!created) return;
        // The document gives up the stream before the delete; the other order would hand it a
        // pointer to freed memory.
        doc->RemoveIndirectObj(stream);
        delete stream;
    };

    try {
        // DecodeParms left from earlier content would describe another encoding, and a reader
        // would apply them, for instance a predictor, to the new Flate data.
        if (stream->GetDictEntry(QORStringW(L"DecodeParms")) != nullptr) stream->Delete(QORStringW(L"DecodeParms"));
        stream->SetFilter(QORStringW(L"FlateDecode"), true);
        stream->SetDecodedData(bytes, doc);
        if (withLength1) {
            // Length1 counts the uncompressed bytes and is stored as an int: 2147483647 still
            // fits, one more is refused. The throw lies inside the try, so a new stream is
            // withdrawn.
            if (bytes.GetSize() > 0x7FFFFFFF) Throw(L"Stream data too large", ERR_INVALID_ARGUMENT, cls, method);
            stream->SetDictEntry<PDFInteger, int>(QORStringW(L"Length1"), static_cast<int>(bytes.GetSize()), true);
        }
    } catch (...) {
        withdraw();
        throw;
    }

    try {
        HandOver(PDFReferenceObj::CreateDirect(stream),
                 [&](PDFObj* reference) { owner->SetDictEntry(entry, reference, true); });
    } catch (const PDFException& e) {
        withdraw();
        // The wrapper carries the failure text and ERR_INVALID_ARGUMENT whatever number e had, and
        // takes e as its cause. SetNameEntry and SetFontBBox, by contrast, keep the inner number.
        const PDFException wrapped(QORStringW(failure), ERR_INVALID_ARGUMENT, QORString(cls), QORString(method), &e);
        throw PDFException(wrapped.LogErr());
    } catch (...) {
        withdraw();
        throw;
    }
}

// ---- PDFFont

PDFFont::PDFFont(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFont") {
    PDFFont::CreateImmutableDictObjs();
}

PDFFont::PDFFont(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                 unsigned int generationNumber, bool inObjectStream, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFont") {
    MakeIndirect(this, objectNumber, generationNumber, inObjectStream);
    PDFFont::CreateImmutableDictObjs();
}

PDFFont::PDFFont(const PDFFont& other) : PDFDictionary(other), m_logger(L"QORPDFCore.PDFont") {}

PDFFont::~PDFFont() {}

PDFObj* PDFFont::MakeCopy() { return new PDFFont(*this); }

// Stores Type through SetDictEntryInternal rather than SetNameEntry, whose check would demand a
// document while the font is still being constructed. Subtype and BaseFont are mandatory too but
// are not filled here, so they must be set before the dictionary is complete.
void PDFFont::CreateImmutableDictObjs() {
    HandOver(PDFName::CreateDirect(QORStringW(L"Font")),
             [&](PDFObj* type) { SetDictEntryInternal(QORStringW(L"Type"), type, true); });
}

// The general check comes first and its refusal is final. Subtype and BaseFont may be any name,
// but Type must read Font. Keys without a rule here pass, so this class does not reject a font for
// its additional entries.
bool PDFFont::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Type") return EntryRules::IsNameWithText(value, doc, L"Font");
    if (key == L"Subtype" || key == L"BaseFont") return EntryRules::Is<PDFName>(value, doc);
    return true;
}

bool PDFFont::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Type", L"Subtype", L"BaseFont"}) && PDFDictionary::VerifyDict(entries);
}

// Names the same keys as VerifyDict; keep the two lists in step, or a key would be required by one
// check and optional for the other.
bool PDFFont::VerifyIsEntryMandatory(const QORStringW& key) {
    return EntryRules::IsOneOf(key, {L"Type", L"Subtype", L"BaseFont"});
}

PDFName* PDFFont::GetType() const { return PDFName::ResolveName(GetDictEntry(QORStringW(L"Type")), GetDoc()); }
PDFName* PDFFont::GetSubtype() const { return PDFName::ResolveName(GetDictEntry(QORStringW(L"Subtype")), GetDoc()); }
PDFName* PDFFont::GetBaseFont() const { return PDFName::ResolveName(GetDictEntry(QORStringW(L"BaseFont")), GetDoc()); }

// Wraps a PDFException so that the text names the key, for example "Can't set BaseFont", and
// method names the public setter, while the inner error number is kept. The editable check stands
// outside the try, so its refusal reaches the caller unwrapped.
void PDFFont::SetNameEntry(const wchar_t* key, const QORStringW& name, bool deleteOld, const char* method) {
    RequireEditableEntry(this, "PDFFont", method, true);
    try {
        HandOver(PDFName::CreateDirect(name), [&](PDFObj* value) { SetDictEntry(QORStringW(key), value, deleteOld); });
    } catch (const PDFException& e) {
        const std::wstring text = std::wstring(L"Can't set ") + key;
        throw PDFException(QORStringW(text.c_str()), static_cast<e_errCodes>(e.GetErrorNumber()), QORString("PDFFont"),
                           QORString(method), &e);
    }
}

void PDFFont::SetBaseFont(const QORStringW& name, bool deleteOld) {
    SetNameEntry(L"BaseFont", name, deleteOld, "SetBaseFont");
}
void PDFFont::SetSubtype(const QORStringW& name, bool deleteOld) {
    SetNameEntry(L"Subtype", name, deleteOld, "SetSubtype");
}

PDFFont* PDFFont::ResolvePDFFont(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFont>(obj, doc, 0, true);
}

// ---- PDFFontDescriptor

PDFFontDescriptor::PDFFontDescriptor(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFFontDescriptor") {
    // Fills all four mandatory keys, so a new descriptor has them from the start. FontName begins
    // as "name" and both numbers as 0 until the setters replace them.
    auto store = [this](const wchar_t* key, PDFObj* value) {
        HandOver(value, [&](PDFObj* v) { SetDictEntryInternal(QORStringW(key), v, true); });
    };
    store(L"Type", PDFName::CreateDirect(QORStringW(L"FontDescriptor")));
    store(L"FontName", PDFName::CreateDirect(QORStringW(L"name")));
    store(L"Flags", PDFInteger::CreateDirect(0));
    store(L"ItalicAngle", PDFInteger::CreateDirect(0));
}

PDFFontDescriptor::PDFFontDescriptor(const PDFFontDescriptor& other)
    : PDFDictionary(other), m_logger(L"QORPDFCore.PDFFontDescriptor") {}

PDFFontDescriptor::~PDFFontDescriptor() {}

PDFObj* PDFFontDescriptor::MakeCopy() { return new PDFFontDescriptor(*this); }

bool PDFFontDescriptor::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Type") return EntryRules::IsNameWithText(value, doc, L"FontDescriptor");
    if (key == L"FontName") return EntryRules::Is<PDFName>(value, doc);
    if (key == L"Flags") return EntryRules::Is<PDFInteger>(value, doc);
    // Accepting both number kinds matches the setters: SetItalicAngle and SetStemV store a
    // PDFInteger, while SetAscent, SetDescent and SetCapHeight store a PDFReal.
    if (EntryRules::IsOneOf(key, {L"ItalicAngle", L"Ascent", L"Descent", L"CapHeight", L"StemV"}))
        return IsNumber(value, doc);
    if (key == L"FontBBox") return EntryRules::IsRectangle(value, doc);
    if (key == L"FontFile2") return EntryRules::Is<PDFStreamContent>(value, doc);
    return true;
}

bool PDFFontDescriptor::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Type", L"FontName", L"Flags", L"ItalicAngle"}) &&
           PDFDictionary::VerifyDict(entries);
}

bool PDFFontDescriptor::VerifyIsEntryMandatory(const QORStringW& key) {
    return EntryRules::IsOneOf(key, {L"Type", L"FontName", L"Flags", L"ItalicAngle"});
}

// Demands no document, so it does not stop entries from being set before the descriptor belongs to
// one. SetFontFile2 does not come through here, because StoreStreamEntry needs the document to
// hold the stream.
void PDFFontDescriptor::CheckEditable(const char* method) const {
    RequireEditableEntry(this, "PDFFontDescriptor", method, false);
}

// T is the PDF object class to store and V the plain value given for it. The template is defined
// in this source file, so a call from another one would need an explicit instantiation.
template <class T, class V>
void PDFFontDescriptor::SetEntry(const char* method, const wchar_t* key, const V& value, bool deleteOld) {
    CheckEditable(method);
    SetDictEntry<T, V>(QORStringW(key), value, deleteOld);
}

PDFArray* PDFFontDescriptor::GetFontBBox() const {
    return PDFArray::ResolveArray(GetDictEntry(QORStringW(L"FontBBox")), GetDoc());
}

void PDFFontDescriptor::SetFontBBox(double llx, double lly, double urx, double ury, bool deleteOld) {
    CheckEditable("SetFontBBox");
    try {
        // The cast makes HandOver and the lambda work with PDFArray instead of the array's
        // concrete type. The four corners are written before the array is stored, so the
        // dictionary is not handed an empty box.
        HandOver(static_cast<PDFArray*>(new PDFSingleTypeArray<PDFReal, double>(0, 0, nullptr)), [&](PDFArray* box) {
            box->RectSet(llx, lly, urx, ury);
            SetDictEntry(QORStringW(L"FontBBox"), box, deleteOld);
        });
    } catch (const PDFException& e) {
        Throw(L"Can't set FontBBox", static_cast<e_errCodes>(e.GetErrorNumber()), "PDFFontDescriptor", "SetFontBBox",
              &e);
    }
}

// Length1 is requested because PDF expects the uncompressed size of an embedded TrueType program
// there. With reuse the existing font stream is overwritten, so pass false when another descriptor
// shares it.
void PDFFontDescriptor::SetFontFile2(const QORArray<unsigned char>& fontFile, bool reuse) {
    StoreStreamEntry(this, L"FontFile2", fontFile, reuse, true, "PDFFontDescriptor", "SetFontFile2",
                     L"Couldn't set FontFile2 value");
}

void PDFFontDescriptor::SetFontName(const QORStringW& name, bool deleteOld) {
    SetEntry<PDFName, QORStringW>("SetFontName", L"FontName", name, deleteOld);
}

void PDFFontDescriptor::SetFlags(int flags, bool deleteOld) {
    SetEntry<PDFInteger, int>("SetFlags", L"Flags", flags, deleteOld);
}

// Takes whole degrees only, although VerifyDictEntry also accepts a fractional angle.
void PDFFontDescriptor::SetItalicAngle(int angle, bool deleteOld) {
    SetEntry<PDFInteger, int>("SetItalicAngle", L"ItalicAngle", angle, deleteOld);
}

void PDFFontDescriptor::SetAscent(double value, bool deleteOld) {
    SetEntry<PDFReal, double>("SetAscent", L"Ascent", value, deleteOld);
}

void PDFFontDescriptor::SetDescent(double value, bool deleteOld) {
    SetEntry<PDFReal, double>("SetDescent", L"Descent", value, deleteOld);
}

void PDFFontDescriptor::SetCapHeight(double value, bool deleteOld) {
    SetEntry<PDFReal, double>("SetCapHeight", L"CapHeight", value, deleteOld);
}

void PDFFontDescriptor::SetStemV(int value, bool deleteOld) {
    SetEntry<PDFInteger, int>("SetStemV", L"StemV", value, deleteOld);
}

PDFFontDescriptor* PDFFontDescriptor::ResolveFontDescriptor(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFontDescriptor>(obj, doc, 0, true);
}

// ---- PDFFontCIDSystemInfo

PDFFontCIDSystemInfo::PDFFontCIDSystemInfo(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFFontCIDSystemInfo") {}

// Neither this constructor nor the shorter one stores an entry, unlike those of the font and the
// descriptor, so Registry, Ordering and Supplement must all be set before the dictionary is
// complete.
PDFFontCIDSystemInfo::PDFFontCIDSystemInfo(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                                           unsigned int generationNumber, bool inObjectStream, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFFontCIDSystemInfo") {
    MakeIndirect(this, objectNumber, generationNumber, inObjectStream);
}

PDFFontCIDSystemInfo::PDFFontCIDSystemInfo(const PDFFontCIDSystemInfo& other)
    : PDFDictionary(other), m_logger(L"QORPDFCore.PDFFontCIDSystemInfo") {}

PDFFontCIDSystemInfo::~PDFFontCIDSystemInfo() {}

PDFObj* PDFFontCIDSystemInfo::MakeCopy() { return new PDFFontCIDSystemInfo(*this); }

bool PDFFontCIDSystemInfo::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Registry" || key == L"Ordering") return EntryRules::Is<PDFString>(value, doc);
    if (key == L"Supplement") return EntryRules::Is<PDFInteger>(value, doc);
    return true;
}

bool PDFFontCIDSystemInfo::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Registry", L"Ordering", L"Supplement"}) && PDFDictionary::VerifyDict(entries);
}

bool PDFFontCIDSystemInfo::VerifyIsEntryMandatory(const QORStringW& key) {
    return EntryRules::IsOneOf(key, {L"Registry", L"Ordering", L"Supplement"});
}

void PDFFontCIDSystemInfo::CheckEditable(const char* method) const {
    RequireEditableEntry(this, "PDFFontCIDSystemInfo", method, false);
}

// Reads with ASCIIString, the same kind SetText writes with; the two must change together. Empty
// text returns early and skips the conversion.
QORString PDFFontCIDSystemInfo::GetText(const wchar_t* key) {
    const QORStringW text = GetDictEntryStringValue(QORStringW(key), PDFString::ASCIIString);
    if (text.empty()) return QORString();
    return StringUtils::WString2String(text);
}

QORString PDFFontCIDSystemInfo::GetRegistry() { return GetText(L"Registry"); }
QORString PDFFontCIDSystemInfo::GetOrdering() { return GetText(L"Ordering"); }
int PDFFontCIDSystemInfo::GetSupplement() { return GetDictEntryValue<PDFInteger, int>(QORStringW(L"Supplement")); }

void PDFFontCIDSystemInfo::SetText(const wchar_t* key, const QORString& text, bool deleteOld, const char* method) {
    CheckEditable(method);
    // Empty text skips the conversion here too. For other text, the temporary that c_str points
    // into lives until wide has been built, so the pointer must not be moved into a variable of
    // its own.
    const QORStringW wide(text.empty() ? L"" : StringUtils::MultiByte2WideChar(text).c_str());
    SetDictEntryString<PDFLiteralString>(QORStringW(key), wide, PDFString::ASCIIString, deleteOld);
}

void PDFFontCIDSystemInfo::SetRegistry(const QORString& text, bool deleteOld) {
    SetText(L"Registry", text, deleteOld, "SetRegistry");
}

void PDFFontCIDSystemInfo::SetOrdering(const QORString& text, bool deleteOld) {
    SetText(L"Ordering", text, deleteOld, "SetOrdering");
}

void PDFFontCIDSystemInfo::SetSupplement(int value, bool deleteOld) {
    CheckEditable("SetSupplement");
    SetDictEntry<PDFInteger, int>(QORStringW(L"Supplement"), value, deleteOld);
}

PDFFontCIDSystemInfo* PDFFontCIDSystemInfo::ResolvePDFFontCIDSystemInfo(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFontCIDSystemInfo>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
