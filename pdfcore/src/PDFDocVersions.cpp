// The document's version and developer extensions, and the PDF/A amendment
// mark of its metadata.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "PDFDocReading.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// Reads the version from the file header and then the catalog, and makes changes in the document's
// objects, not in the input bytes. A catalog /Version replaces the header's version, so raising
// the version reads the current one first and then writes only the catalog entry. Extensions are
// nested dictionaries under the catalog, each level reused or created before the next is filled.
// The metadata edit works on decoded stream bytes and stores them back at the same length. Format
// errors found here are logged, where a logger exists, and thrown as a malformed document.
[[noreturn]] void VersionError(const wchar_t* text, const char* method, Logger* logger) {
    PDFException e(QORStringW(text), ERR_MALFORMED_DOCUMENT, QORString("PDFDoc"), QORString(method));
    if (logger != nullptr) logger->Error(e.ToString().c_str());
    throw e;
}

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The dictionary under `key`, made anew (direct) when it is absent or of
// another type.
PDFDictionary* DictionaryEntry(PDFDictionary* parent, const QORStringW& key, PDFDoc* doc, Logger* logger,
                               const std::wstring& creating) {
    // The unresolved entry is kept so that an absent key (null) can be told from one holding the
    // wrong type, which must be deleted before the new dictionary goes in.
    PDFObj* entry = parent->GetDictEntry(key);
    if (entry != nullptr) {
        try {
            PDFDictionary* dict = PDFDictionary::ResolveDictionary(entry, doc, true);
            if (dict != nullptr) return dict;
        } catch (const PDFException&) {
            // Of another type: replaced below.
        }
    }
    logger->Info(creating);
    if (entry != nullptr) parent->Delete(key);
    PDFDictionary* dict = new PDFDictionary(0, 0, nullptr);
    try {
        // The parent owns the new dictionary once this returns. If it throws, ownership has not
        // passed, so the handler frees the dictionary before rethrowing.
        parent->SetDictEntry(key, dict, true);
    } catch (...) {
        delete dict;
        throw;
    }
    return dict;
}

}  // namespace

// Gives the version as two single digits. A malformed header or catalog value throws; in the
// catalog case the arguments already hold the header's digits.
void PDFDoc::GetPDFVersion(int& major, int& minor) {
    CheckIs();
    // Where the open found it: bytes before the header are allowed.
    m_is->clear();
    // The error state is cleared before this seek because an earlier read may have left the stream
    // failed, and a failed stream does not seek.
    m_is->seekg(m_reading->headerPosition, std::ios::beg);
    PDFTokenizer tokenizer;
    tokenizer.TokenizeFromPosition(m_is, m_reading->headerPosition);
    const PDFToken first = tokenizer.Next(true);
    if (!first.IsOfKind(PDFToken::PDF_HEADER))
        VersionError(L"First token in file is not header", "GetPDFVersion", m_logger);
    const std::wstring label = first.GetLabel();
    if (label.size() < 3) VersionError(L"Version in header is shorter than 3 chars", "GetPDFVersion", m_logger);
    // Only positions 0 and 2 are tested and used: "1.7" gives major 1 and minor 7, and whatever
    // follows the third character is ignored.
    if (!IsDigit(label[0]) || !IsDigit(label[2]))
        VersionError(L"Bad format of version in header", "GetPDFVersion", m_logger);
    major = label[0] - L'0';
    minor = label[2] - L'0';
    PDFName* version = PDFObjHelper::ResolveOptional<PDFName>(GetRoot(-1)->GetDictEntry(QORStringW(L"Version")), this);
    if (version == nullptr) return;
    const QORStringW value = version->GetValue();
    if (value.length() < 3 || !IsDigit(value.c_str()[0]) || !IsDigit(value.c_str()[2]))
        VersionError(L"Bad format of version in Version in catalog", "GetPDFVersion", m_logger);
    // The catalog's value wins without a comparison, even when lower: header 1.7 with /Version
    // /1.4 gives 1.4.
    major = value.c_str()[0] - L'0';
    minor = value.c_str()[2] - L'0';
}

// Never lowers the version, and fails as GetPDFVersion does when the current one is malformed.
void PDFDoc::ElevatePDFVersion(int major, int minor) {
    m_logger->Info(L"Entering <ElevatePDFVersion>");
    int currentMajor = 0, currentMinor = 0;
    GetPDFVersion(currentMajor, currentMinor);
    // Major decides before minor: from 1.7, a request for 1.6 or 1.7 returns here, while 2.0 goes
    // on although its minor is smaller.
    if (major < currentMajor || (major == currentMajor && minor <= currentMinor)) return;
    std::wostringstream text;
    text << major << L"." << minor;
    PDFDictionary* root = GetRoot(-1);
    PDFName* version = PDFObjHelper::ResolveOptional<PDFName>(root->GetDictEntry(QORStringW(L"Version")), this);
    // An existing name is changed in place; a new entry is added only when there is none.
    if (version != nullptr)
        version->SetValue(QORStringW(text.str().c_str()));
    else
        root->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Version"), QORStringW(text.str().c_str()), true);
    m_logger->Debug(L"Exiting <ElevatePDFVersion>");
}

// Fills catalog /Extensions, then the dictionary named by `prefix`, then its /BaseVersion and
// /ExtensionLevel. A repeated call with the same prefix updates that entry, so one prefix holds
// one level, and a lower level replaces a higher one.
void PDFDoc::AddExtension(const QORStringW& prefix, const QORStringW& baseVersion, int level) {
    m_logger->Debug(L"Entering <AddExtension>");
    PDFDictionary* extensions =
        DictionaryEntry(GetRoot(-1), QORStringW(L"Extensions"), this, m_logger, L"Creating Extensions dictionary ...");
    PDFDictionary* developer = DictionaryEntry(extensions, prefix, this, m_logger,
                                               std::wstring(L"Creating ") + prefix.c_str() + L" dictionary ...");

    const QORStringW baseKey(L"BaseVersion");
    PDFObj* base = developer->GetDictEntry(baseKey);
    PDFName* baseName = nullptr;
    try {
        // A null result and an exception both end as a null `baseName`, so a missing entry and one
        // of another type share the creating branch below.
        baseName = PDFName::ResolveName(base, this);
    } catch (const PDFException&) {
        baseName = nullptr;
    }
    if (baseName != nullptr) {
        if (!(baseName->GetValue() == baseVersion)) baseName->SetValue(baseVersion);
    } else {
        m_logger->Info(L"Creating BaseVersion name ...");
        // A non-null `base` here is an entry that did not resolve to a name; it is removed before
        // its key is set again.
        if (base != nullptr) developer->Delete(baseKey);
        developer->SetDictEntry<PDFName, QORStringW>(baseKey, baseVersion, true);
    }

    const QORStringW levelKey(L"ExtensionLevel");
    PDFObj* levelObj = developer->GetDictEntry(levelKey);
    PDFInteger* levelInt = nullptr;
    try {
        levelInt = PDFInteger::ResolveInteger(levelObj, this);
    } catch (const PDFException&) {
        levelInt = nullptr;
    }
    // Same pattern as for the base version: an equal value is left untouched, a different one is
    // set in place, and a missing or mistyped one is created anew.
    if (levelInt != nullptr) {
        if (levelInt->GetValue() != level) levelInt->SetValue(level);
    } else {
        m_logger->Info(L"Creating ExtensionLevel integer ...");
        if (levelObj != nullptr) developer->Delete(levelKey);
        developer->SetDictEntry<PDFInteger, int>(levelKey, level, true);
    }
}

// Blanks the first pdfaid:amd element in the catalog's metadata. Missing metadata or a missing
// element is no error and changes nothing.
void PDFDoc::ModifyPDFAMetadata() {
    m_logger->Info(L"Entering <ModifyPDFAMetadata>");
    if (m_file != nullptr && m_file->m_saved) HandleError(ERR_SIGNATURE_ALREADY_SET, QORStringW(L""));
    // Every signature of the document stays as it was signed.
    if (!GetSignatures().IsEmpty())
        HandleError(ERR_SIGNATURE_PREPARATION, QORStringW(L"The metadata of a signed document is not modified"));
    PDFErrorHandling::Guard(*m_logger, [&] {
        PDFObj* entry = GetRoot(-1)->GetDictEntry(QORStringW(L"Metadata"));
        if (entry == nullptr) {
            m_logger->Info(L"Catalog does not contain Metadata entry. Document is not PDF/A.");
            return;
        }
        PDFStreamContent* metadata = PDFStreamContent::ResolveStreamContent(entry, this);
        if (metadata == nullptr) {
            m_logger->Info(L"Catalog does not contain Metadata entry. Document is not PDF/A.");
            return;
        }
        QORArray<unsigned char> data = metadata->GetDecodedData(this);
        static const char open[] = "<pdfaid:amd>";
        static const char close[] = "</pdfaid:amd>";
        const unsigned char* begin = data.GetData();
        const unsigned char* end = begin + data.GetSize();
        // The match is on exact bytes, so an opening tag with attributes or inner spaces is not
        // found.
        const unsigned char* at = std::search(begin, end, open, open + std::strlen(open));
        if (data.IsEmpty() || at == end) {
            m_logger->Info(L"Element <pdfaid:amd> not found. No action required.");
            return;
        }
        // Searching from the opening tag keeps a closing tag that stands earlier from being paired
        // with it.
        const unsigned char* closing = std::search(at, end, close, close + std::strlen(close));
        if (closing == end)
            VersionError(L"Metadata stream contains invalid XML. Closing tag of <pdfaid:amd> element not found.",
                         "ModifyPDFAMetadata", m_logger);
        const size_t from = static_cast<size_t>(at - begin);
        // `to` is one past the closing tag, so both tags and the text between them are covered.
        const size_t to = static_cast<size_t>(closing - begin) + std::strlen(close);
        // Spaces replace the element byte for byte, so everything after it keeps its position:
        // "<pdfaid:amd>2005</pdfaid:amd>" is 12 + 4 + 13 = 29 bytes and becomes 29 spaces.
        for (size_t i = from; i < to; ++i) data.GetAt(i) = ' ';
        metadata->SetDecodedData(data, this);
    });
}

}  // namespace QORPDFCoreLib
