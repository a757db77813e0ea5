/*
 * Prepares a PDF document to receive a signature. PrepareSignature adds a signature dictionary
 * with dummy values, hangs it on a new form field that is also a page annotation, saves the
 * document incrementally, and then overwrites the dummy byte range in the saved bytes. The base
 * class fixes this order of steps, while PDFSignerSig and PDFSignerDocTS supply the dictionary,
 * the required PDF version, the field-name prefix and the log summary. VerifySettings is a
 * separate call, and PrepareSignature uses the appearance without testing it for null, so the
 * settings have to be complete beforehand.
 */
#include "qorpdfcore/signature/PDFSigner.h"

#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

#include "PDFFormXO.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"

namespace QORPDFCoreLib {

namespace {

// Sets an entry to a new object, which the dictionary owns from then on.
void Put(PDFDictionary* dict, const wchar_t* key, PDFObj* value) {
    std::unique_ptr<PDFObj> owned(value);
    dict->SetDictEntry(QORStringW(key), value, true);
    // Released only once the call has returned: if SetDictEntry throws, owned still deletes the
    // value, and without the release it would be deleted under the dictionary.
    owned.release();
}

// Works as Put does, for arrays: the array owns the value once Add has returned, and a throwing
// Add leaves it to the guard.
void Append(PDFArray* array, PDFObj* value) {
    std::unique_ptr<PDFObj> owned(value);
    array->Add(value);
    owned.release();
}

// The object pointed to should already be indirect, which is why the calls below pass the results
// of MakeIndirect or objects of the document.
PDFReferenceObj* ReferenceTo(PDFObj* obj) { return PDFReferenceObj::CreateDirect(obj); }

// Makes obj an indirect object of the document, which owns it from then on.
template <class T>
T* MakeIndirect(PDFDoc* doc, T* obj) {
    std::unique_ptr<T> owned(obj);
    doc->CreateIndirectObj(obj);
    // The caller gets a plain pointer for further editing and must not delete it.
    return owned.release();
}

// The field-name fallback draws from a generator of the library's own: the
// host's C library generator is neither reseeded nor consumed.
unsigned int RandomSuffix() {
    // Each thread seeds its own generator on first use, so no lock is needed around the draw.
    thread_local std::mt19937 generator{std::random_device{}()};
    // The remainder runs from 0 to 9999, so the suffix lies between 1 and 10000.
    return static_cast<unsigned int>(generator() % 10000u) + 1u;
}

// The widest value an int can have, so the real numbers written later never need more digits than
// were reserved. With a 32-bit int the placeholder text is four times ten digits, three spaces and
// two brackets: 45 characters.
const int kPlaceholderNumber = INT_MAX;

}  // namespace

// ---- PDFSigner

PDFSigner::PDFSigner()
    : m_contentsByteSize(0),
      m_filter(L"Adobe.PPKMS"),
      m_subfilter(L""),
      m_signatureAppearance(nullptr),
      m_logger(new Logger(L"QORPDFCore.PDFSigner")) {}

// The appearance is cloned and the logger made anew because each signer deletes its own in the
// destructor; shared pointers would be deleted twice.
PDFSigner::PDFSigner(const PDFSigner& other)
    : m_contentsByteSize(other.m_contentsByteSize),
      m_filter(other.m_filter),
      m_subfilter(other.m_subfilter),
      m_signatureAppearance(other.m_signatureAppearance != nullptr ? other.m_signatureAppearance->Clone() : nullptr),
      m_logger(new Logger(L"QORPDFCore.PDFSigner")) {}

PDFSigner& PDFSigner::operator=(const PDFSigner& other) {
    if (this == &other) return *this;
    // Cloned before the old appearance is deleted: if Clone throws, this signer keeps what it had.
    // The logger is not part of the assignment.
    PDFSignatureAppearance* copy =
        other.m_signatureAppearance != nullptr ? other.m_signatureAppearance->Clone() : nullptr;
    delete m_signatureAppearance;
    m_signatureAppearance = copy;
    m_filter = other.m_filter;
    m_subfilter = other.m_subfilter;
    m_contentsByteSize = other.m_contentsByteSize;
    return *this;
}

PDFSigner::~PDFSigner() {
    delete m_signatureAppearance;
    delete m_logger;
}

// Takes any value; the lower limit is tested in VerifySettings. The value -1 makes
// PrepareSignature reserve no bytes at all.
void PDFSigner::SetContentsByteSize(int size) {
    m_contentsByteSize = size;
    m_logger->Logf(Logger::LOG_INFO, "ContentsByteSize updated to: %d", size);
}

// Callers depend on this not returning, since they go straight on to use the pointer or value they
// have just found unusable.
void PDFSigner::HandleError(e_errCodes number, const QORStringW& info) const {
    PDFErrorHandling::HandleError(*m_logger, number, info);
}

void PDFSigner::VerifySettings(PDFDoc* doc) const {
    if (m_filter.length() == 0) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Filter is not set"));
    // The base constructor leaves the subfilter empty, so this passes only after a derived
    // constructor has set one.
    if (m_subfilter.length() == 0) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"SubFilter is not set"));
    if (m_signatureAppearance == nullptr)
        HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Signature Appearance is NULL"));
    if (m_contentsByteSize < -1) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"ContentsByteSize can't be below -1"));
    // Must stay last, because it uses the appearance tested for null above.
    m_signatureAppearance->VerifySettings(doc);
}

// Builds the prefix followed by a number one above the highest already used with that prefix. With
// "PAdES-BES_1" and "PAdES-BES_7" present the result is "PAdES-BES_8"; with no matching name the
// number is 1.
QORStringW PDFSigner::ChooseFieldName(PDFDoc* doc, PDFArray* fields) const {
    m_logger->Debug(L"Let's find signature field name");
    std::vector<std::wstring> names;
    for (unsigned long i = 0; i < fields->Size(); ++i) {
        // Only the top level counts; a field that cannot be read names nothing.
        try {
            PDFDictionary* field = PDFDictionary::ResolveDictionary(fields->GetAt(i), doc, true);
            if (field == nullptr) continue;
            const QORStringW name = PDFString::ResolveTextStringValue(field->GetDictEntry(QORStringW(L"T")), doc);
            // All names are kept, not just those with the prefix, because the final uniqueness
            // test compares against the full list.
            if (name.length() != 0) names.push_back(name.c_str());
        } catch (const PDFCoreException&) {
            continue;
        }
    }
    const std::wstring prefix = GetSignatureNamePrefix().c_str();
    unsigned long long counter = 1;
    for (const std::wstring& name : names) {
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        // Whitespace between prefix and number is skipped, so "PAdES-BES_ 12" counts as 12. A name
        // with no digit at that point is passed over, and text after the digits is ignored.
        size_t at = prefix.size();
        while (at < name.size() && (name[at] == L' ' || (name[at] >= L'\t' && name[at] <= L'\r'))) ++at;
        if (at >= name.size() || name[at] < L'0' || name[at] > L'9') continue;
        // Numbers beyond 32 bits count as the largest one.
        unsigned long long number = 0;
        // Once the number reaches the limit it stops growing, so a long run of digits cannot wrap
        // the 64-bit value. One multiplication may still step past the limit, which the line after
        // the loop cuts back.
        for (; at < name.size() && name[at] >= L'0' && name[at] <= L'9'; ++at)
            number = number >= 0xFFFFFFFFull ? 0xFFFFFFFFull : number * 10 + static_cast<unsigned>(name[at] - L'0');
        if (number > 0xFFFFFFFFull) number = 0xFFFFFFFFull;
        // Computed in 64 bits, so the largest number gives 4294967296 and not zero.
        if (number + 1 > counter) counter = number + 1;
    }
    std::wostringstream candidate;
    candidate << prefix << counter;
    std::wstring chosen = candidate.str();
    // Every suffix is checked against all names again.
    auto inUse = [&names](const std::wstring& name) {
        for (const std::wstring& n : names)
            if (n == name) return true;
        return false;
    };
    // Suffixes pile up, each try lengthening the previous candidate. The error comes when the name
    // is still taken after twenty of them.
    for (int tries = 0; inUse(chosen); ++tries) {
        if (tries >= 20)
            HandleError(ERR_SIGNATURE_PREPARATION,
                        QORStringW(L"Failed to generate unique field name 20 times!!! Something is wrong..."));
        chosen += L"_" + std::to_wstring(RandomSuffix());
    }
    return QORStringW(chosen.c_str());
}

// Replaces the dummy byte range directly in the saved file bytes. It has to run after the save,
// when both /Contents and the placeholder carry their offsets in the file, and it must not change
// the file's length.
void PDFSigner::RewriteByteRange(PDFDoc* doc, PDFSignatureDictionary* dictionary, PDFArray* placeholder) const {
    PDFHexString* contents =
        PDFObjHelper::ResolvePDFObj<PDFHexString>(dictionary->GetDictEntry(QORStringW(L"Contents")), doc, 0, true);
    if (contents == nullptr) HandleError(ERR_GENERAL, QORStringW(L"Contents entry doesn't exist"));
    qorstd::QORArray<unsigned char>& file = doc->GetFile()->m_fileBytes;
    const unsigned long o = contents->GetByteOffset();
    const unsigned long s = contents->GetByteSize();
    const unsigned long f = file.GetSize();
    const unsigned long at = placeholder->GetByteOffset();
    const unsigned long length = placeholder->GetByteSize();
    // The save wrote the placeholder and /Contents where the objects say.
    std::ostringstream expected;
    expected << "[" << kPlaceholderNumber << " " << kPlaceholderNumber << " " << kPlaceholderNumber << " "
             << kPlaceholderNumber << "]";
    // The bounds are tested first so that memcmp reads only inside the file. Comparing the text as
    // well ensures that nothing but the placeholder itself gets overwritten.
    if (o + s > f || at + length > f || length != expected.str().size() ||
        std::memcmp(file.GetData() + at, expected.str().data(), length) != 0)
        HandleError(ERR_GENERAL, QORStringW(L"Prepared byterange is not where the signature dictionary places it"));

    // Always index 0, since the remaining entries move down after each removal.
    for (int i = 0; i < 4; ++i) placeholder->Delete(0);
    placeholder->SetValue(qorstd::QORArray<PDFObj*>());
    // Two offset and length pairs that cover everything except /Contents. With o = 1000, s = 202
    // and f = 1500 they are 0 1000 and 1202 298: the first 1000 bytes, then the 298 bytes from
    // 1202 to the end.
    for (unsigned long value : {0ul, o, o + s, f - o - s})
        Append(placeholder, PDFInteger::CreateDirect(static_cast<int>(value)));
    unsigned long offset = at;
    qorstd::QORArray<unsigned char> encoded = placeholder->Encode(offset);
    // A longer text would run over the bytes behind the array, and a shorter one is filled up with
    // spaces, which PDF treats as whitespace. "[0 1000 1202 298]" has 17 characters and gets 28
    // spaces to fill a slot of 45, so every offset in the file stays valid.
    if (encoded.GetSize() > length)
        HandleError(ERR_GENERAL,
                    QORStringW(L"New byterange is larger than prepared byterange - something is very wrong"));
    while (encoded.GetSize() < length) encoded.Add(' ');
    // Keeps the object's size equal to the padded span it takes up in the file, not to the shorter
    // encoded text.
    placeholder->SetByteSize(length);
    std::memcpy(file.GetData() + at, encoded.GetData(), length);
}

// Edits the document, saves it and returns the field name, the file size and the dictionary. The
// dictionary in the result still belongs to the document, so it is usable only as long as the
// document lives.
PDFSignatureInfo PDFSigner::PrepareSignature(PDFDoc* doc) const {
    // Checked before anything changes: a document is never left half-edited
    // for a page that does not exist or a file it cannot be saved into.
    if (doc->GetFile() == nullptr) HandleError(ERR_NO_DOCUMENT, QORStringW(L"Document has no file"));
    PDFPage* page = doc->GetPage(m_signatureAppearance->GetSignaturePage(), -1);
    if (page == nullptr) HandleError(ERR_PAGE_NOT_FOUND, QORStringW(L"Requested page number not found"));

    // Done ahead of the save below so that the version change goes into the same incremental
    // update.
    ElevatePDFVersion(doc);

    PDFSignatureDictionary* dictionary = MakeIndirect(doc, CreateSignatureDictionary());
    dictionary->SetSubFilter(m_subfilter);
    dictionary->SetFilter(m_filter);
    PDFArray* placeholder = new PDFArray(0, 0, nullptr);
    {
        // Guards the array until the dictionary has taken it. The raw pointer stays in use
        // afterwards, as RewriteByteRange needs this same object to find the slot.
        std::unique_ptr<PDFArray> owned(placeholder);
        for (int i = 0; i < 4; ++i) Append(placeholder, PDFInteger::CreateDirect(kPlaceholderNumber));
        dictionary->SetByteRange(placeholder);
        owned.release();
    }
    qorstd::QORArray<unsigned char> zeros;
    // One byte more than the configured size, so 4096 reserves 4097 and 0 reserves 1; -1 reserves
    // none. The hex string needs two digits for each byte. The cast comes before the addition,
    // which therefore cannot overflow an int.
    const size_t reserved = m_contentsByteSize == -1 ? 0 : static_cast<size_t>(m_contentsByteSize) + 1;
    zeros.SetSize(reserved);
    if (reserved != 0) std::memset(zeros.GetData(), 0, reserved);
    dictionary->SetContents(zeros);

    PDFDictionary* root = doc->GetRoot(-1);
    PDFDictionary* form =
        PDFObjHelper::ResolveOptional<PDFDictionary>(root->GetDictEntry(QORStringW(L"AcroForm")), doc);
    // A missing form is created as an indirect object and linked from the root by reference;
    // /Fields below is handled the same way.
    if (form == nullptr) {
        m_logger->Info(L"AcroForm doesn't exists - let's create it");
        form = MakeIndirect(doc, new PDFDictionary(0, 0, nullptr));
        Put(root, L"AcroForm", ReferenceTo(form));
    }
    PDFArray* fields = PDFObjHelper::ResolveOptional<PDFArray>(form->GetDictEntry(QORStringW(L"Fields")), doc);
    if (fields == nullptr) {
        m_logger->Info(L"Fields doesn't exists - let's create it");
        fields = MakeIndirect(doc, new PDFArray(0, 0, nullptr));
        Put(form, L"Fields", ReferenceTo(fields));
    }
    // Chosen before the new widget joins the fields, so only names that were there already are
    // compared.
    const QORStringW name = ChooseFieldName(doc, fields);

    // Field and annotation share this one dictionary: FT, T and V belong to the form field, while
    // Subtype, Rect, AP and P describe the annotation. That is why both /Fields and the page's
    // /Annots refer to it.
    PDFDictionary* widget = MakeIndirect(doc, new PDFDictionary(0, 0, nullptr));
    Append(fields, ReferenceTo(widget));
    Put(widget, L"FT", PDFName::CreateDirect(QORStringW(L"Sig")));
    Put(widget, L"Type", PDFName::CreateDirect(QORStringW(L"Annot")));
    Put(widget, L"Subtype", PDFName::CreateDirect(QORStringW(L"Widget")));
    Put(widget, L"T", PDFLiteralString::CreateDirect(name, PDFString::TextString));
    Put(widget, L"V", ReferenceTo(dictionary));
    // In PDF annotation flags this is 4 (print) plus 128 (locked).
    Put(widget, L"F", PDFInteger::CreateDirect(132));
    Put(widget, L"Rect", m_signatureAppearance->CreateSignatureRectangle(doc));
    PDFDictionary* appearances = new PDFDictionary(0, 0, nullptr);
    // Handed to the widget while still empty, so it already has an owner if building the
    // appearance throws.
    Put(widget, L"AP", appearances);
    Put(appearances, L"N", ReferenceTo(m_signatureAppearance->PrepareAppearanceObj(doc)));

    PDFInteger* sigFlags = nullptr;
    try {
        sigFlags = PDFInteger::ResolveInteger(form->GetDictEntry(QORStringW(L"SigFlags")), doc);
    } catch (const PDFException&) {
        // Flags that cannot be read are treated like missing ones and replaced by a new entry.
        sigFlags = nullptr;
    }
    if (sigFlags != nullptr && sigFlags->GetValue() == 3) {
        m_logger->Info(L"SigFlags value unchanged");
    } else if (sigFlags != nullptr) {
        m_logger->Info(L"Changing SigFlags value");
        // Changes the resolved number in place, for example from 1 to 3; where the form refers to
        // an indirect number, that object is the one changed.
        sigFlags->SetValue(3);
    } else {
        Put(form, L"SigFlags", PDFInteger::CreateDirect(3));
        m_logger->Info(L"Creating SigFlags");
    }

    Put(widget, L"P", ReferenceTo(page));
    PDFObj* listed = page->GetDictEntry(QORStringW(L"Annots"));
    PDFArray* annots = PDFObjHelper::ResolveOptional<PDFArray>(listed, doc);
    if (annots == nullptr || listed != annots) {
        // An array the page refers to may be another page's too: the widget
        // goes into an array of this page's own, with the old entries, and
        // every other page keeps the annotations it shows.
        PDFArray* own = MakeIndirect(doc, new PDFArray(0, 0, nullptr));
        // Entries are copied because each array owns what it holds; sharing the pointers would
        // give them two owners.
        if (annots != nullptr)
            for (unsigned long i = 0; i < annots->Size(); ++i) Append(own, annots->GetAt(i)->MakeCopy());
        Put(page, L"Annots", ReferenceTo(own));
        annots = own;
    }
    Append(annots, ReferenceTo(widget));

    // Gives the new objects their place in the file bytes, so all edits to the document must come
    // before it. The byte range can be computed only from the result.
    doc->GetFile()->SaveChangesIncrementally();
    if (m_logger->IsDebugEnabled())
        m_logger->Logf(Logger::LOG_DEBUG, L"Prepared signature dictionary: %ls",
                       dictionary->ToString(0, false).c_str());
    RewriteByteRange(doc, dictionary, placeholder);
    // The file holds the dictionary as it stands now: nothing of it waits to
    // be saved again.
    dictionary->ClearDirty();
    if (m_logger->IsDebugEnabled())
        m_logger->Logf(Logger::LOG_DEBUG, L"New byteRange array: %ls", placeholder->ToString(0, false).c_str());
    LogSignatureSummary();
    // The patch kept the file's length, so this is the size the saved file has, with the space for
    // the signature included.
    return PDFSignatureInfo(name, static_cast<int>(doc->GetFile()->m_fileBytes.GetSize()), dictionary);
}

// ---- PDFSignerSig

PDFSignerSig::PDFSignerSig(const cptSignatureProfiles& profile)
    : PDFSigner(), m_sigLogger(new Logger(L"QORPDFCore.PDFSignerSig")), m_signDate(0), m_profile(profile) {
    // The profile decides the subfilter once, here: the SHA-1 Basic profile gets adbe.pkcs7.sha1,
    // the other Basic one adbe.pkcs7.detached, and all the rest ETSI.CAdES.detached.
    m_subfilter = IsBasic() ? (m_profile == cptPadesBasicSha1 ? QORStringW(L"adbe.pkcs7.sha1")
                                                              : QORStringW(L"adbe.pkcs7.detached"))
                            : QORStringW(L"ETSI.CAdES.detached");
}

// Settings are copied but the signing date starts at 0, as it belongs to the dictionary a signer
// creates and not to its configuration.
PDFSignerSig::PDFSignerSig(const PDFSignerSig& other)
    : PDFSigner(other),
      m_sigLogger(new Logger(L"QORPDFCore.PDFSignerSig")),
      m_signLocation(other.m_signLocation),
      m_signerName(other.m_signerName),
      m_signReason(other.m_signReason),
      m_contactInfo(other.m_contactInfo),
      m_signDate(0),
      m_profile(other.m_profile) {}

PDFSignerSig& PDFSignerSig::operator=(const PDFSignerSig& other) {
    if (this == &other) return *this;
    // Runs first because it can throw while cloning the appearance; the fields of this class are
    // then still untouched. The signing date and the logger keep their values.
    PDFSigner::operator=(other);
    m_signLocation = other.m_signLocation;
    m_signerName = other.m_signerName;
    m_signReason = other.m_signReason;
    m_contactInfo = other.m_contactInfo;
    m_profile = other.m_profile;
    return *this;
}

PDFSignerSig::~PDFSignerSig() { delete m_sigLogger; }

// Any value other than the two Basic profiles signs as PAdES-BES.
bool PDFSignerSig::IsBasic() const { return static_cast<unsigned int>(m_profile) - 1u <= 1u; }

void PDFSignerSig::ElevatePDFVersion(PDFDoc* doc) const { doc->ElevatePDFVersion(1, 4); }

QORStringW PDFSignerSig::GetSignatureNamePrefix() const {
    return QORStringW(IsBasic() ? L"PAdES-Basic_" : L"PAdES-BES_");
}

// Stores a clone, so the caller keeps its own object. Cloning before the delete also lets a signer
// be given the appearance it already holds.
void PDFSignerSig::SetSignatureAppearance(const PDFSignatureAppearance& appearance) {
    PDFSignatureAppearance* copy = appearance.Clone();
    delete m_signatureAppearance;
    m_signatureAppearance = copy;
}

// An empty reason leaves the entry out of the signature dictionary; location, signer name and
// contact info work alike.
void PDFSignerSig::SetReason(const QORStringW& reason) {
    m_signReason = reason;
    m_sigLogger->Logf(Logger::LOG_DEBUG, L"Reason set (%ls)", reason.c_str());
}

void PDFSignerSig::SetLocation(const QORStringW& location) {
    m_signLocation = location;
    m_sigLogger->Logf(Logger::LOG_DEBUG, L"Location set (%ls)", location.c_str());
}

void PDFSignerSig::SetSignerName(const QORStringW& name) {
    m_signerName = name;
    m_sigLogger->Logf(Logger::LOG_DEBUG, L"Name set (%ls)", name.c_str());
}

void PDFSignerSig::SetContactInfo(const QORStringW& contactInfo) {
    m_contactInfo = contactInfo;
    m_sigLogger->Logf(Logger::LOG_DEBUG, L"ContactInfo set (%ls)", contactInfo.c_str());
}

// Hands the caller a new dictionary that nobody owns yet; PrepareSignature passes it straight to
// MakeIndirect.
PDFSignatureDictionary* PDFSignerSig::CreateSignatureDictionary() const {
    std::unique_ptr<PDFStandardSignatureDictionary> dictionary(new PDFStandardSignatureDictionary(0, 0, nullptr));
    // Kept in the object, even though the method is const, so that LogSignatureSummary later
    // reports the same moment as the dictionary.
    m_signDate = time(nullptr);
    struct tm utc;
    gmtime_r(&m_signDate, &utc);
    // The trailing Z marks UTC, which matches gmtime_r. The tm fields count years from 1900 and
    // months from 0, so year 124, month 0, day 5 at 09:07:03 becomes "D:20240105090703Z".
    wchar_t date[64];
    swprintf(date, sizeof(date) / sizeof(date[0]), L"D:%d%02d%02d%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    dictionary->SetM(QORStringW(date), false);
    if (m_signerName.length() != 0) dictionary->SetName(m_signerName);
    if (m_signReason.length() != 0) dictionary->SetReason(m_signReason);
    if (m_signLocation.length() != 0) dictionary->SetLocation(m_signLocation);
    if (m_contactInfo.length() != 0) dictionary->SetContactInfo(m_contactInfo);
    return dictionary.release();
}

// Meaningful after CreateSignatureDictionary has run; before that the date is still 0 and prints
// as 1 January 1970.
void PDFSignerSig::LogSignatureSummary() const {
    if (!m_sigLogger->IsDebugEnabled()) return;
    struct tm utc;
    gmtime_r(&m_signDate, &utc);
    std::wostringstream text;
    text << L"Used signature settings (\n"
         << (IsBasic() ? L"cryptoProfile = PAdES-Basic" : L"cryptoProfile = PAdES-BES") << L"\n"
         << L"m_contentsByteSize = " << m_contentsByteSize << L"\n"
         << L"m_filter = " << m_filter.c_str() << L"\n"
         << L"m_subfilter = " << m_subfilter.c_str() << L"\n"
         << L"m_signerName = " << m_signerName.c_str() << L"\n"
         << L"m_signReason = " << m_signReason.c_str() << L"\n"
         << L"m_signLocation = " << m_signLocation.c_str() << L"\n";
    wchar_t date[64];
    swprintf(date, sizeof(date) / sizeof(date[0]), L"signDate = %d.%d.%d %02d:%02d:%02d", utc.tm_mday, utc.tm_mon + 1,
             utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    text << date << L"\n)";
    m_sigLogger->Debug(text.str());
}

// ---- PDFSignerDocTS

PDFSignerDocTS::PDFSignerDocTS() : PDFSigner() {
    m_subfilter = QORStringW(L"ETSI.RFC3161");
    // A time-stamp signer brings its own appearance, so the null test in VerifySettings passes
    // without a setter call.
    m_signatureAppearance = new PDFSigAppInvisible();
}

PDFSignerDocTS::PDFSignerDocTS(const PDFSignerDocTS& other) : PDFSigner(other) {
    // Always exactly one invisible appearance of its own.
    delete m_signatureAppearance;
    // Cleared before the allocation: if that throws, the base destructor deletes a null pointer
    // and not the appearance already freed.
    m_signatureAppearance = nullptr;
    m_signatureAppearance = new PDFSigAppInvisible();
}

void PDFSignerDocTS::ElevatePDFVersion(PDFDoc* doc) const {
    doc->ElevatePDFVersion(1, 7);
    // Document time-stamps are not part of PDF 1.7 itself, so an extension is declared in addition
    // to the version.
    doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 1);
}

// Time-stamp fields have a prefix of their own and are therefore numbered apart from the signature
// fields.
QORStringW PDFSignerDocTS::GetSignatureNamePrefix() const { return QORStringW(L"DocTimeStamp_"); }

// Sets no date or descriptive text, unlike the dictionary PDFSignerSig creates.
PDFSignatureDictionary* PDFSignerDocTS::CreateSignatureDictionary() const {
    return new PDFDocTSSignatureDictionary(0, 0, nullptr);
}

void PDFSignerDocTS::LogSignatureSummary() const {
    if (!m_logger->IsDebugEnabled()) return;
    std::wostringstream text;
    text << L"Used signature settings (\n"
         << L"cryptoProfile = PAdES Document Time-stamp\n"
         << L"m_contentsByteSize = " << m_contentsByteSize << L"\n"
         << L"m_filter = " << m_filter.c_str() << L"\n"
         << L"m_subfilter = " << m_subfilter.c_str() << L"\n)";
    m_logger->Debug(text.str());
}

}  // namespace QORPDFCoreLib
