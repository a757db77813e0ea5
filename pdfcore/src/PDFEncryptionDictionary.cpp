/*
 * Checks and reads a PDF's encryption dictionary, first by rules common to any security handler,
 * then by the narrower ones of the Standard handler. VerifyDict looks at which keys are present
 * before it runs VerifyDictEntry on the entries; each refined rule asks its base class first and
 * then adds its own conditions. The getters of the Standard class resolve an entry through the
 * owning document and throw a PDFException when nothing resolves. The forms a getter can read have
 * to match those the entry rules accept, so the two change together.
 */
#include "PDFEncryptionDictionary.h"

#include <cstdint>

#include "qorpdfcore/PDFReal.h"

#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFString.h"

namespace QORPDFCoreLib {

// In PDF, Identity names the crypt filter that passes data through unchanged; it applies where a
// dictionary names no StmF or StrF.
const QORStringW PDFEncryptionDictionary::m_defaultStmF(L"Identity");
const QORStringW PDFEncryptionDictionary::m_defaultStrF(L"Identity");

// ---- PDFEncryptionDictionary

PDFEncryptionDictionary::PDFEncryptionDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_logger(nullptr) {
    // Filter is mandatory, so it exists from construction on; the Standard subclass sets the same
    // key again once this constructor has finished.
    SetDictEntryInternal(QORStringW(L"Filter"), PDFName::CreateDirect(QORStringW(L"")), true);
    m_logger = new Logger(L"QORPDFCore.PDFEncryptionDictionary");
}

// The copy gets a logger of its own: the destructor deletes m_logger, so a shared pointer would be
// deleted twice.
PDFEncryptionDictionary::PDFEncryptionDictionary(const PDFEncryptionDictionary& other)
    : PDFDictionary(other), m_logger(new Logger(L"QORPDFCore.PDFEncryptionDictionary")) {}

PDFEncryptionDictionary::~PDFEncryptionDictionary() { delete m_logger; }

PDFObj* PDFEncryptionDictionary::MakeCopy() { return new PDFEncryptionDictionary(*this); }

// A key without a rule here passes once the base class has accepted it.
bool PDFEncryptionDictionary::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Filter" || key == L"SubFilter" || key == L"StrF" || key == L"StmF" || key == L"EFF")
        return PDFObjHelper::IsTypeof<PDFName>(value, doc, 0);
    if (key == L"V") return PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0);
    if (key == L"Length") {
        if (!PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0)) return false;
        try {
            // The key length must be a whole number of bytes: 128 & 7 is 0 and passes, 42 & 7 is 2
            // and is refused. Only divisibility by 8 is tested, not the range.
            return (PDFInteger::ResolveInteger(value, doc)->GetValue() & 7) == 0;
        } catch (const PDFException&) {
            // A value that fails to resolve makes the entry invalid instead of ending the whole
            // check with an exception.
            return false;
        }
    }
    if (key == L"CF") return PDFObjHelper::IsTypeof<PDFDictionary>(value, doc, 0);
    return true;
}

bool PDFEncryptionDictionary::VerifyDict(const PDFDictMap& entries) {
    // The keys are looked at first: every dictionary the parser reads is
    // offered here, and the entry rules load the objects that references
    // lead to.
    if (!HasAcceptedKeys(entries, {L"Filter"})) return false;
    // Every entry through this object's own (possibly refined) rule.
    for (const auto& entry : entries)
        if (!VerifyDictEntry(entry.first, entry.second)) return false;
    return true;
}

bool PDFEncryptionDictionary::VerifyIsEntryMandatory(const QORStringW& key) {
    return key == L"Filter" || PDFDictionary::VerifyIsEntryMandatory(key);
}

PDFEncryptionDictionary* PDFEncryptionDictionary::ResolveEncryptionDictionary(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFEncryptionDictionary>(obj, doc, 0, true);
}

// ---- PDFStandardEncryptionDictionary

PDFStandardEncryptionDictionary::PDFStandardEncryptionDictionary(unsigned int byteOffset, unsigned int byteSize,
                                                                 PDFToken* token)
    : PDFEncryptionDictionary(byteOffset, byteSize, token) {
    CreateMandatoryDictObj();
}

// Doesn't call CreateMandatoryDictObj, which would overwrite the copied R, O, U and P with their
// starting values.
PDFStandardEncryptionDictionary::PDFStandardEncryptionDictionary(const PDFStandardEncryptionDictionary& other)
    : PDFEncryptionDictionary(other) {}

PDFStandardEncryptionDictionary::~PDFStandardEncryptionDictionary() {}

PDFObj* PDFStandardEncryptionDictionary::MakeCopy() { return new PDFStandardEncryptionDictionary(*this); }

// Gives a new dictionary every key that VerifyIsEntryMandatory of this class names, each of a type
// its entry rule accepts: zero for R and P, zero-length strings for O and U.
void PDFStandardEncryptionDictionary::CreateMandatoryDictObj() {
    SetDictEntryInternal(QORStringW(L"Filter"), PDFName::CreateDirect(QORStringW(L"Standard")), true);
    SetDictEntryInternal(QORStringW(L"R"), PDFInteger::CreateDirect(0), true);
    SetDictEntryInternal(QORStringW(L"O"), PDFHexString::CreateDirect(QORArray<unsigned char>()), true);
    SetDictEntryInternal(QORStringW(L"U"), PDFHexString::CreateDirect(QORArray<unsigned char>()), true);
    SetDictEntryInternal(QORStringW(L"P"), PDFInteger::CreateDirect(0), true);
}

bool PDFStandardEncryptionDictionary::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFEncryptionDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    // The base rule has already required a name; here it must also be Standard, which is what sets
    // this class apart from other handlers.
    if (key == L"Filter") {
        try {
            PDFName* name = PDFName::ResolveName(value, doc);
            return name != nullptr && name->GetValue() == L"Standard";
        } catch (const PDFException&) {
            return false;
        }
    }
    // Either string notation will do, since GetOValue and GetUValue resolve to PDFString and take
    // the bytes from there.
    if (key == L"O" || key == L"U")
        return PDFObjHelper::IsTypeof<PDFHexString>(value, doc, 0) ||
               PDFObjHelper::IsTypeof<PDFLiteralString>(value, doc, 0);
    if (key == L"R") return PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0);
    if (key == L"P") return PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0) || IsUnsignedPermissions(value, doc);
    // Optional: its type is checked when it is present, but no key list here demands it.
    if (key == L"EncryptMetadata") return PDFObjHelper::IsTypeof<PDFBoolean>(value, doc, 0);
    return true;
}

// Filter is left out of this list because the base VerifyDict asks for it. The key test comes
// first, so a dictionary lacking one of these four is refused before any reference is followed.
bool PDFStandardEncryptionDictionary::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"R", L"O", L"U", L"P"}) && PDFEncryptionDictionary::VerifyDict(entries);
}

// These four keys must stay the same as those in VerifyDict and CreateMandatoryDictObj.
bool PDFStandardEncryptionDictionary::VerifyIsEntryMandatory(const QORStringW& key) {
    return key == L"R" || key == L"O" || key == L"U" || key == L"P" ||
           PDFEncryptionDictionary::VerifyIsEntryMandatory(key);
}

// Must always throw: the getters use their pointer right after calling it, with no return in
// between.
void PDFStandardEncryptionDictionary::Missing(const wchar_t* text, const char* method) const {
    throw PDFException(QORStringW(text), ERR_GENERAL, QORString("PDFStandardEncryptionDictionary"), QORString(method));
}

int PDFStandardEncryptionDictionary::GetR() {
    PDFInteger* r = PDFInteger::ResolveInteger(GetDictEntry(QORStringW(L"R")), GetDoc());
    if (r == nullptr) Missing(L"R entry not present", "GetR");
    return r->GetValue();
}

// Some writers put the permission bits down as an unsigned 32-bit number
// (4294967292 for -4), which reads as a real: the same bits either way.
bool PDFStandardEncryptionDictionary::IsUnsignedPermissions(PDFObj* value, PDFDoc* doc) {
    if (!PDFObjHelper::IsTypeof<PDFReal>(value, doc, 0)) return false;
    try {
        const double v = PDFReal::ResolveReal(value, doc)->GetValue();
        // The range is tested before the cast because converting a double outside uint32_t is
        // undefined. Casting back and comparing refuses fractions: 2147483648.5 is cut to
        // 2147483648 and no longer matches, while 4294967292 survives intact. Values below
        // 2147483648 are refused as reals, since they fit a plain integer.
        return v >= 2147483648.0 && v <= 4294967295.0 && v == static_cast<double>(static_cast<uint32_t>(v));
    } catch (const PDFException&) {
        return false;
    }
}

// The real form is tried first, as it isn't a PDFInteger. Going through uint32_t keeps the 32
// bits, so 4294967292 becomes -4; a direct cast from double to int would be out of range.
int PDFStandardEncryptionDictionary::GetPValue() {
    PDFObj* entry = GetDictEntry(QORStringW(L"P"));
    if (entry != nullptr && IsUnsignedPermissions(entry, GetDoc()))
        return static_cast<int>(static_cast<uint32_t>(PDFReal::ResolveReal(entry, GetDoc())->GetValue()));
    PDFInteger* p = PDFInteger::ResolveInteger(entry, GetDoc());
    if (p == nullptr) Missing(L"P entry not present", "GetPValue");
    return p->GetValue();
}

// Returns the bytes as the string object gives them; their length isn't checked here, so callers
// have to do that before indexing. GetUValue works the same way.
QORArray<unsigned char> PDFStandardEncryptionDictionary::GetOValue() {
    PDFString* o = PDFObjHelper::ResolvePDFObj<PDFString>(GetDictEntry(QORStringW(L"O")), GetDoc(), 0, true);
    if (o == nullptr) Missing(L"O entry not present", "GetOValue");
    return o->GetByteString();
}

QORArray<unsigned char> PDFStandardEncryptionDictionary::GetUValue() {
    PDFString* u = PDFObjHelper::ResolvePDFObj<PDFString>(GetDictEntry(QORStringW(L"U")), GetDoc(), 0, true);
    if (u == nullptr) Missing(L"U entry not present", "GetUValue");
    return u->GetByteString();
}

PDFStandardEncryptionDictionary* PDFStandardEncryptionDictionary::ResolveStandardEncryptionDictionary(PDFObj* obj,
                                                                                                      PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFStandardEncryptionDictionary>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
