/*
 * Implements the two font dictionaries of an embedded composite font, the Type0 font and its
 * CIDFontType2 descendant, on top of PDFFont. On the Type0 side LoadFromMemory passes the font
 * file to the FreeType facade, lets the facade fill this dictionary, and records the outcome in
 * m_loaded, which GetTextWidth and MakeCopy consult. The setters refuse a font that is not
 * editable, then store either a plain value or, through StoreStreamEntry, a stream. The Verify
 * methods add the rules of each class to those of PDFFont, so a value has to satisfy both.
 */
#include "PDFFontType0.h"

#include "HandOver.h"
#include "PDFEntryRules.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// PDF streams are indirect objects, so such an entry holds a reference, and the document is needed
// to reach the stream behind it.
bool IsStream(PDFObj* value, PDFDoc* doc) { return EntryRules::Is<PDFStreamContent>(value, doc); }

// Writes a name the class itself fixes. It goes through SetDictEntryInternal and skips the
// RequireEditableEntry check that the public setters make first.
void SetNameInternal(PDFDictionary* dict, const wchar_t* key, const wchar_t* name) {
    HandOver(PDFName::CreateDirect(QORStringW(name)),
             [&](PDFObj* value) { dict->SetDictEntryInternal(QORStringW(key), value, true); });
}

}  // namespace

// ---- PDFFontType0

PDFFontType0::PDFFontType0(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFFont(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFFontType0"), m_loaded(false) {
    // PDFFont's constructor has finished by now, so the virtual call reaches the override of this
    // class. Made from the base constructor, the same call could not get to the code that writes
    // /Subtype.
    CreateImmutableDictObjs();
}

PDFFontType0::PDFFontType0(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                           unsigned int generationNumber, bool inObjectStream, PDFToken* token)
    : PDFFont(byteOffset, byteSize, objectNumber, generationNumber, inObjectStream, token),
      m_logger(L"QORPDFCore.PDFFontType0"),
      m_loaded(false) {
    CreateImmutableDictObjs();
}

// Only the PDFFont part is taken over: m_facade is built afresh and m_loaded starts as false, so
// GetTextWidth throws on the copy until a font file is loaded into it.
PDFFontType0::PDFFontType0(const PDFFontType0& other)
    : PDFFont(other), m_logger(L"QORPDFCore.PDFFontType0"), m_loaded(false) {}

PDFFontType0::~PDFFontType0() {}

PDFObj* PDFFontType0::MakeCopy() {
    if (m_loaded)
        throw PDFException(QORStringW(L"Class PDFFontType0 cannot be copy constructed"), ERR_GENERAL,
                           QORString("PDFFontType0"), QORString("Copy constructor"));
    return new PDFFontType0(*this);
}

void PDFFontType0::CreateImmutableDictObjs() {
    PDFFont::CreateImmutableDictObjs();
    SetNameInternal(this, L"Subtype", L"Type0");
}

// The base class decides first, and its refusal is final. Keys not named here pass once PDFFont
// has accepted them, so /BaseFont, for example, gets no further test in this class.
bool PDFFontType0::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFFont::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Subtype") return EntryRules::IsNameWithText(value, doc, L"Type0");
    if (key == L"Encoding") return EntryRules::Is<PDFName>(value, doc) || IsStream(value, doc);
    if (key == L"DescendantFonts") return EntryRules::Is<PDFArray>(value, doc);
    if (key == L"ToUnicode") return IsStream(value, doc);
    return true;
}

// The two keys are the same as in VerifyIsEntryMandatory; an entry made mandatory in one place has
// to be added in the other as well.
bool PDFFontType0::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Encoding", L"DescendantFonts"}) && PDFFont::VerifyDict(entries);
}

bool PDFFontType0::VerifyIsEntryMandatory(const QORStringW& key) {
    return PDFFont::VerifyIsEntryMandatory(key) || EntryRules::IsOneOf(key, {L"Encoding", L"DescendantFonts"});
}

bool PDFFontType0::LoadFromMemory(const QORArray<unsigned char>& fontFile) {
    RequireEditableEntry(this, "PDFFontType0", "LoadFromMemory", false);
    bool ok = false;
    try {
        // A failed load is a failure, also after an earlier good one: the
        // facade then holds no face, and the font is not loaded.
        ok = m_facade.LoadFromMemory(fontFile) && m_facade.FillType0Dictionary(this);
        // Runs for a false result too; only an exception from the line above skips it.
        SetDirtyInternal();
    } catch (const PDFException&) {
        // A PDFException becomes the return value false, so callers have to test the result and
        // cannot count on catching an error. The editable check stands before the try, which is
        // why its exception does get out.
        ok = false;
    }
    m_loaded = ok;
    return ok;
}

double PDFFontType0::GetTextWidth(const QORStringW& text, double fontSize) {
    if (!m_loaded)
        throw PDFException(QORStringW(L"Font not loaded"), ERR_GENERAL, QORString("PDFFontType0"),
                           QORString("GetTextWidth"));
    return m_facade.GetTextWidth(text, fontSize);
}

PDFObj* PDFFontType0::GetEncoding() const { return GetDictEntry(QORStringW(L"Encoding")); }

PDFArray* PDFFontType0::GetDescendantFonts() const {
    return PDFArray::ResolveArray(GetDictEntry(QORStringW(L"DescendantFonts")), GetDoc());
}

// Hands back the reference itself, not the stream it points to. An absent entry gives null, while
// a value stored directly, such as a name, raises ERR_INVALID_ARGUMENT.
PDFReferenceObj* PDFFontType0::GetToTunicode() const {
    PDFObj* value = GetDictEntry(QORStringW(L"ToUnicode"));
    if (value == nullptr) return nullptr;
    if (PDFReferenceObj* reference = dynamic_cast<PDFReferenceObj*>(value)) return reference;
    throw PDFException(QORStringW(L"obj has bad data type"), ERR_INVALID_ARGUMENT,
                       PDFObjHelper::TypeName<PDFReferenceObj>(), QORString("ResolvePDFObj"));
}

// Asks for a document even though the name is stored directly, so a font outside a document is
// refused here. A refused value keeps its error number but gets a new text, with the cause inside.
void PDFFontType0::SetEncoding(const QORStringW& name, bool deleteOld) {
    RequireEditableEntry(this, "PDFFontType0", "SetEncoding", true);
    try {
        HandOver(PDFName::CreateDirect(name),
                 [&](PDFObj* value) { SetDictEntry(QORStringW(L"Encoding"), value, deleteOld); });
    } catch (const PDFException& e) {
        throw PDFException(QORStringW(L"Can't set Encoding"), static_cast<e_errCodes>(e.GetErrorNumber()),
                           QORString("PDFFontType0"), QORString("SetEncoding"), &e);
    }
}

// The true after reuse asks for /Length1 with the byte count of the CMap: 300 bytes give /Length1
// 300. SetToUnicode passes false there and so writes no such entry.
void PDFFontType0::SetEncoding(const QORArray<unsigned char>& cmap, bool reuse) {
    StoreStreamEntry(this, L"Encoding", cmap, reuse, true, "PDFFontType0", "SetEncoding",
                     L"Couldn't set Encoding value");
}

void PDFFontType0::SetToUnicode(const QORArray<unsigned char>& cmap, bool reuse) {
    StoreStreamEntry(this, L"ToUnicode", cmap, reuse, false, "PDFFontType0", "SetToUnicode",
                     L"Couldn't set ToUnicode value");
}

// Needs no document, unlike SetEncoding. The exception of a refused array reaches the caller as
// SetDictEntry threw it, without a text of this class around it.
void PDFFontType0::SetDescendantFonts(PDFArray* array, bool deleteOld) {
    RequireEditableEntry(this, "PDFFontType0", "SetDescendantFonts", false);
    SetDictEntry(QORStringW(L"DescendantFonts"), array, deleteOld);
}

PDFFontType0* PDFFontType0::ResolvePDFFontType0(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFontType0>(obj, doc, 0, true);
}

// ---- PDFFontCIDFontType2

PDFFontCIDFontType2::PDFFontCIDFontType2(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFFont(byteOffset, byteSize, token), m_logger(L"QORPDFCore.PDFFontCIDFontType2") {}

// Neither constructor with a token calls CreateImmutableDictObjs, in contrast to PDFFontType0.
// Code that builds a new descendant has to call it to get /Subtype CIDFontType2.
PDFFontCIDFontType2::PDFFontCIDFontType2(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                                         unsigned int generationNumber, bool inObjectStream, PDFToken* token)
    : PDFFont(byteOffset, byteSize, objectNumber, generationNumber, inObjectStream, token),
      m_logger(L"QORPDFCore.PDFFontCIDFontType2") {}

PDFFontCIDFontType2::PDFFontCIDFontType2(const PDFFontCIDFontType2& other)
    : PDFFont(other), m_logger(L"QORPDFCore.PDFFontCIDFontType2") {}

PDFFontCIDFontType2::~PDFFontCIDFontType2() {}

PDFObj* PDFFontCIDFontType2::MakeCopy() { return new PDFFontCIDFontType2(*this); }

void PDFFontCIDFontType2::CreateImmutableDictObjs() {
    PDFFont::CreateImmutableDictObjs();
    SetNameInternal(this, L"Subtype", L"CIDFontType2");
}

bool PDFFontCIDFontType2::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFFont::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Subtype") return EntryRules::IsNameWithText(value, doc, L"CIDFontType2");
    // Any dictionary is accepted at this point. The narrower types come into play on reading, when
    // GetCIDSystemInfo and GetFontDescriptor resolve the entry to their own classes.
    if (key == L"CIDSystemInfo" || key == L"FontDescriptor") return EntryRules::Is<PDFDictionary>(value, doc);
    if (key == L"DW") return EntryRules::Is<PDFInteger>(value, doc);
    if (EntryRules::IsOneOf(key, {L"W", L"DW2", L"W2"})) return EntryRules::Is<PDFArray>(value, doc);
    // Both forms are needed, one for each SetCIDToGIDMap overload: a name or a stream with the
    // map.
    if (key == L"CIDToGIDMap") return IsStream(value, doc) || EntryRules::Is<PDFName>(value, doc);
    return true;
}

bool PDFFontCIDFontType2::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"CIDSystemInfo", L"FontDescriptor"}) && PDFFont::VerifyDict(entries);
}

bool PDFFontCIDFontType2::VerifyIsEntryMandatory(const QORStringW& key) {
    return PDFFont::VerifyIsEntryMandatory(key) || EntryRules::IsOneOf(key, {L"CIDSystemInfo", L"FontDescriptor"});
}

PDFFontCIDSystemInfo* PDFFontCIDFontType2::GetCIDSystemInfo() const {
    return PDFFontCIDSystemInfo::ResolvePDFFontCIDSystemInfo(GetDictEntry(QORStringW(L"CIDSystemInfo")), GetDoc());
}

PDFFontDescriptor* PDFFontCIDFontType2::GetFontDescriptor() const {
    return PDFFontDescriptor::ResolveFontDescriptor(GetDictEntry(QORStringW(L"FontDescriptor")), GetDoc());
}

PDFInteger* PDFFontCIDFontType2::GetDW() const {
    return PDFInteger::ResolveInteger(GetDictEntry(QORStringW(L"DW")), GetDoc());
}
PDFArray* PDFFontCIDFontType2::GetW() const { return PDFArray::ResolveArray(GetDictEntry(QORStringW(L"W")), GetDoc()); }
PDFArray* PDFFontCIDFontType2::GetDW2() const {
    return PDFArray::ResolveArray(GetDictEntry(QORStringW(L"DW2")), GetDoc());
}
PDFArray* PDFFontCIDFontType2::GetW2() const {
    return PDFArray::ResolveArray(GetDictEntry(QORStringW(L"W2")), GetDoc());
}
PDFObj* PDFFontCIDFontType2::GetCIDToGIDMap() const { return GetDictEntry(QORStringW(L"CIDToGIDMap")); }

// Shared by the setters that take a finished object. `method` serves only the error of the
// editable check, so each caller passes its own name.
void PDFFontCIDFontType2::SetEntry(const wchar_t* key, PDFObj* value, bool deleteOld, const char* method) {
    RequireEditableEntry(this, "PDFFontCIDFontType2", method, false);
    SetDictEntry(QORStringW(key), value, deleteOld);
}

void PDFFontCIDFontType2::SetCIDSystemInfo(PDFReferenceObj* info, bool deleteOld) {
    SetEntry(L"CIDSystemInfo", info, deleteOld, "SetCIDSystemInfo");
}
void PDFFontCIDFontType2::SetFontDescriptor(PDFReferenceObj* descriptor, bool deleteOld) {
    SetEntry(L"FontDescriptor", descriptor, deleteOld, "SetFontDescriptor");
}
void PDFFontCIDFontType2::SetDW(PDFInteger* width, bool deleteOld) { SetEntry(L"DW", width, deleteOld, "SetDW"); }
void PDFFontCIDFontType2::SetW(PDFArray* widths, bool deleteOld) { SetEntry(L"W", widths, deleteOld, "SetW"); }
void PDFFontCIDFontType2::SetDW2(PDFArray* metrics, bool deleteOld) { SetEntry(L"DW2", metrics, deleteOld, "SetDW2"); }
void PDFFontCIDFontType2::SetW2(PDFArray* metrics, bool deleteOld) { SetEntry(L"W2", metrics, deleteOld, "SetW2"); }

// Creates the name itself, so the caller has nothing to own. Unlike SetEncoding of PDFFontType0,
// it needs no document and does not wrap the error of a refused value.
void PDFFontCIDFontType2::SetCIDToGIDMap(const QORStringW& name, bool deleteOld) {
    RequireEditableEntry(this, "PDFFontCIDFontType2", "SetCIDToGIDMap", false);
    HandOver(PDFName::CreateDirect(name),
             [&](PDFObj* value) { SetDictEntry(QORStringW(L"CIDToGIDMap"), value, deleteOld); });
}

void PDFFontCIDFontType2::SetCIDToGIDMap(const QORArray<unsigned char>& map, bool reuse) {
    StoreStreamEntry(this, L"CIDToGIDMap", map, reuse, false, "PDFFontCIDFontType2", "SetCIDToGIDMap",
                     L"Couldn't set CIDToGIDMap value");
}

PDFFontCIDFontType2* PDFFontCIDFontType2::ResolvePDFFontCIDFontType2(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFontCIDFontType2>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
