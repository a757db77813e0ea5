// The signature fields of a document.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_set>
#include <vector>

#include "PDFByteRange.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

namespace QORPDFCoreLib {

namespace {

// Why a signature whose range lies within the file still signs nothing of
// what its field claims, by its range alone, with the kind of break; empty
// when the range passes. A range that leaves out other bytes than the
// signature's own /Contents signs some other arrangement of the file; one
// that does not end with a revision's end-of-file marker signs a part of
// one. Whether that revision is the one whose cross-reference section lists
// the dictionary is asked later, once per range end (RevisionChecks).
QORStringW UnsoundRange(const PDFSignatureInfo& info, PDFSignatureInfo::brokenKind& kind) {
    kind = PDFSignatureInfo::unreadable;
    if (!info.LeavesOutOnlyItsContents())
        return QORStringW(L"The byte range leaves out other bytes than the signature's /Contents");
    kind = PDFSignatureInfo::partOfRevision;
    if (!info.CoversWholeRevision())
        return QORStringW(L"The byte range does not end with the end-of-file marker of a revision");
    return QORStringW();
}

const wchar_t kOtherRevisionText[] = L"The byte range does not cover the revision its signature dictionary belongs to";

// The last check of each listed signature: whether the newest
// cross-reference section of the bytes up to its range's end lists its
// dictionary where the document reads it from. A range that covers a
// revision the document read from its chain of sections is answered from
// that revision's records (PDFDoc::RevisionNamedAt), which costs the
// section and nothing else. Any other end (a revision saved since opening,
// a rebuilt or encrypted document) is read as a document of its own, once
// for all the signatures that end there, and dropped as soon as they are
// answered: each reading costs its part of the file, so only a fixed number
// of them are made, for the newest ends; a signature of an older one past
// that number is listed as not checked (stricter, never more lenient).
class RevisionChecks {
public:
    static const size_t MaxReadings = 64;

    explicit RevisionChecks(PDFDoc& doc) : m_doc(doc) {}

    void Add(unsigned int end, size_t entry) { m_pending[end].push_back(entry); }

    // Replaces each listed entry that fails with its broken form.
    void Run(qorstd::QORVector<PDFSignatureInfo>& listed) {
        size_t readings = 0;
        for (auto it = m_pending.rbegin(); it != m_pending.rend(); ++it) {
            const int revision = m_doc.RevisionNamedAt(it->first);
            std::unique_ptr<PDFFile> file;
            bool unchecked = false;
            // A revision this document saved was read back as a document of
            // its own: that reading answers for the same bytes.
            const XRefRecordMap* readBack = revision < 0 && m_doc.GetFile() != nullptr
                                                ? m_doc.GetFile()->ReadBackNewestRecords(it->first)
                                                : nullptr;
            if (revision < 0 && readBack == nullptr) {
                if (readings < MaxReadings) {
                    ++readings;
                    try {
                        file = listed.GetAt(it->second.front()).OpenSignedDocument();
                    } catch (const qorstd::QORException&) {
                        file.reset();
                    } catch (const std::exception&) {
                        file.reset();
                    }
                } else {
                    unchecked = true;
                }
            }
            for (size_t entry : it->second) {
                PDFSignatureInfo& info = listed.GetAt(entry);
                bool belongs = false;
                if (revision >= 0)
                    belongs = info.BelongsToRevision(revision);
                else if (readBack != nullptr)
                    belongs = info.BelongsToRecords(*readBack);
                else if (file != nullptr && file->m_doc != nullptr)
                    belongs = info.BelongsToNewestRevisionOf(*file->m_doc);
                if (belongs) continue;
                const QORStringW reason(
                    unchecked ? L"This older signature was not checked: too many signed revisions of the document "
                                L"would have to be read as documents of their own"
                              : kOtherRevisionText);
                info = PDFSignatureInfo::Broken(info.GetFieldName(), info.GetSignatureDictionary(), reason,
                                                PDFSignatureInfo::partOfRevision);
            }
        }
    }

private:
    PDFDoc& m_doc;
    std::map<unsigned int, std::vector<size_t>> m_pending;
};

}  // namespace

qorstd::QORVector<PDFSignatureInfo>& PDFDoc::GetSignatures() {
    if (!m_signaturesEnumerated) EnumerateSignatures();
    return m_signatures;
}

void PDFDoc::EnumerateSignatures() {
    if (m_logger->IsInfoEnabled()) m_logger->Info(L"Entering <EnumerateSignatures>");
    if (!m_signaturesEnumerated)
        EnumerateSignaturesCore();
    else if (m_logger->IsDebugEnabled())
        m_logger->Debug(L"Enumerating signatures [from CACHE]");
    if (m_logger->IsDebugEnabled())
        m_logger->Logf(Logger::LOG_DEBUG, "Enumeration result: Signature count = %d",
                       static_cast<int>(m_signatures.GetSize()));
    m_signaturesEnumerated = true;
}

void PDFDoc::EnumerateSignaturesCore() {
    m_signatures.RemoveAll();
    PDFErrorHandling::Guard(*m_logger, [&] {
        PDFDictionary* form =
            PDFObjHelper::ResolveOptional<PDFDictionary>(GetRoot(-1)->GetDictEntry(QORStringW(L"AcroForm")), this);
        if (form == nullptr) return;
        PDFArray* fields = PDFObjHelper::ResolveOptional<PDFArray>(form->GetDictEntry(QORStringW(L"Fields")), this);
        if (fields == nullptr) return;
        // A field listed more than once is one field, and fields that share
        // one signature dictionary hold one signature: each is listed once,
        // and the listing stays linear in the length of /Fields.
        std::unordered_set<const PDFObj*> seen;
        std::unordered_set<const PDFObj*> seenSignatures;
        // Ranges are judged against the bytes the signatures are read from.
        const size_t fileSize = m_file != nullptr ? m_file->m_fileBytes.GetSize() : m_isSize;
        RevisionChecks revisionChecks(*this);
        for (unsigned long i = 0; i < fields->Size(); ++i) {
            // A field that cannot be read is left out; the others are listed.
            try {
                PDFDictionary* field = PDFDictionary::ResolveDictionary(fields->GetAt(i), this, true);
                if (field == nullptr) {
                    m_logger->Warn(L"Found corrupted field. Field is not a PDFDictionary");
                    continue;
                }
                if (!seen.insert(field).second) continue;
                PDFName* type = PDFName::ResolveName(field->GetDictEntry(QORStringW(L"FT")), this);
                if (type == nullptr) {
                    m_logger->Warn(L"Corrupted field, FT is not a PDFName");
                    continue;
                }
                if (!(type->GetValue() == L"Sig")) continue;
                const QORStringW name = PDFString::ResolveTextStringValue(field->GetDictEntry(QORStringW(L"T")), this);
                if (name.length() == 0) m_logger->Warn(L"Fieldname is empty or wrong type.");
                PDFObj* value = field->GetDictEntry(QORStringW(L"V"));
                PDFSignatureDictionary* signature = nullptr;
                try {
                    signature = PDFSignatureDictionary::ResolveSignatureDictionary(value, this);
                } catch (const PDFCoreException&) {
                    signature = nullptr;
                }
                if (signature == nullptr) {
                    // A dictionary that is no signature dictionary (an entry
                    // of the wrong type) is a signature that cannot be read:
                    // listed, so that the host hears of it.
                    bool dictionary = false;
                    try {
                        dictionary = value != nullptr && PDFDictionary::ResolveDictionary(value, this, true) != nullptr;
                    } catch (const PDFCoreException&) {
                        dictionary = false;
                    }
                    if (!dictionary) {
                        m_logger->Warn(L"Found corrupted or empty signature field");
                        continue;
                    }
                    m_logger->Warn(L"Found a signature dictionary whose entries have the wrong types");
                    m_signatures.Add(PDFSignatureInfo::Broken(
                        name, nullptr, QORStringW(L"The signature dictionary has entries of the wrong types")));
                    continue;
                }
                if (!seenSignatures.insert(signature).second) continue;
                int covered = 0;
                try {
                    PDFByteRange range = signature->GetByteRangeValue();
                    covered = range.SortAndVerifyWithin(fileSize);
                } catch (const PDFCoreException& e) {
                    m_logger->Warn(L"Found a signature whose byte range cannot be used");
                    m_signatures.Add(PDFSignatureInfo::Broken(name, signature, e.GetErrorMessage()));
                    continue;
                }
                PDFSignatureInfo entry(name, covered, signature);
                PDFSignatureInfo::brokenKind kind = PDFSignatureInfo::unreadable;
                const QORStringW unsound = UnsoundRange(entry, kind);
                if (unsound.length() != 0) {
                    m_logger->Warn(L"Found a signature whose byte range does not sign its revision");
                    m_signatures.Add(PDFSignatureInfo::Broken(name, signature, unsound, kind));
                    continue;
                }
                revisionChecks.Add(static_cast<unsigned int>(covered), m_signatures.GetSize());
                m_signatures.Add(entry);
            } catch (const PDFCoreException&) {
                continue;
            }
        }
        revisionChecks.Run(m_signatures);
        // The order GetSignatures documents: broken entries first, whatever
        // they claim to cover, then the others in the order of their
        // revisions.
        std::stable_sort(m_signatures.Begin(), m_signatures.End(),
                         [](const PDFSignatureInfo& a, const PDFSignatureInfo& b) {
                             if (a.IsBroken() != b.IsBroken()) return a.IsBroken();
                             return a.GetCoveredSize() < b.GetCoveredSize();
                         });
        if (m_logger->IsDebugEnabled()) {
            std::wostringstream text;
            text << L"Signature fileds sorted in ascending order:\n";
            for (size_t i = 0; i < m_signatures.GetSize(); ++i)
                text << L"[" << i << L"] " << m_signatures.GetAt(i).GetFieldName().c_str() << L"\n";
            m_logger->Debug(text.str());
        }
    });
}

PDFSignatureInfo PDFDoc::PrepareSignature(const PDFSigner& signer) {
    m_logger->Info(L"Entering <PrepareSignature>");
    if (m_file != nullptr && m_file->m_saved) HandleError(ERR_SIGNATURE_ALREADY_SET, QORStringW(L""));
    // The signer checks what it can before it edits, but some failures come
    // only while the field and its appearance are being built, and the
    // document has no undo. Whatever changes are pending after a failure may
    // be a half-built signature field, so the document is no longer written.
    struct BrokenOnFailure {
        PDFDoc* doc;
        bool done;
        ~BrokenOnFailure() {
            if (done || doc->m_file == nullptr) return;
            bool changed = true;
            try {
                changed = doc->IsSomethingDirty();
            } catch (...) {
            }
            if (changed) doc->m_file->m_preparationBroken = true;
        }
    } guard{this, false};
    try {
        signer.VerifySettings(this);
        // Refused before anything is edited, as the save would refuse it.
        CheckTailIsUnambiguous();
        // An encrypted document opened without its owner password gets a
        // new field only when its permissions allow forms or annotations; a
        // certified one that permits no change, only a document time-stamp's.
        CheckSignatureFieldAllowed(dynamic_cast<const PDFSignerDocTS*>(&signer) != nullptr);
        // The signed copy is read back as an input before anything signs
        // its bytes: every signature listed before and the new one.
        const std::vector<QORStringW> listed = m_file->SoundSignatureNames();
        const size_t before = m_file->m_fileBytes.GetSize();
        PDFSignatureInfo prepared = signer.PrepareSignature(this);
        m_file->CheckWrittenReadsBack(before, listed, &prepared.GetFieldName());
        guard.done = true;
        m_signaturesEnumerated = false;
        m_file->m_saved = false;
        return PDFSignatureInfo(prepared);
    } catch (const PDFException& e) {
        HandlePDFException(e);
    } catch (const PDFCoreException& e) {
        // Raised with its number by the signer, which logged it.
        if (e.GetErrorMessage() == L"PDFCore error") throw;
        // Raised with a text of its own where the document was read, which
        // no log line holds yet. A document that cannot be read where
        // signing needs it (a word such as "0R" where a reference or a key
        // should be, which readers read two ways) is malformed.
        const bool reading = dynamic_cast<const PDFObjectParserException*>(&e) != nullptr ||
                             dynamic_cast<const PDFTokenizerException*>(&e) != nullptr ||
                             dynamic_cast<const NoTokensException*>(&e) != nullptr;
        const std::wstring text = std::wstring(L"The document cannot be signed: ") + e.GetErrorMessage().c_str();
        HandleError(reading ? ERR_MALFORMED_DOCUMENT : static_cast<e_errCodes>(e.GetErrorNumber()),
                    QORStringW(text.c_str()));
    } catch (const std::exception& e) {
        HandleArbitraryError(e);
    } catch (...) {
        HandleError(ERR_GENERAL, QORStringW(L"PrepareSignatureDictionary: Unknown exception occured"));
    }
}

}  // namespace QORPDFCoreLib
