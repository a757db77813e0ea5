// The signature fields of a document.
#include <algorithm>
#include <map>
#include <memory>
#include <sstream>
#include <unordered_set>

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

// The documents that the listing reads the bytes up to a range's end as,
// one per end however many fields end there; an end whose bytes are no
// document is remembered as none. Each is a whole reading of its part of
// the file, so a file of many revisions, each with a signature of its own,
// would cost the square of its size: past a fixed number of ends a
// signature is not checked and counts as broken (stricter, never more
// lenient).
class SignedDocuments {
public:
    static const size_t MaxEnds = 64;

    PDFDoc* At(const PDFSignatureInfo& info, bool& overBudget) {
        overBudget = false;
        PDFByteRange range = info.GetSignatureDictionary()->GetByteRangeValue();
        const unsigned int end = static_cast<unsigned int>(range.SortAndVerify());
        auto found = m_files.find(end);
        if (found == m_files.end()) {
            if (m_files.size() >= MaxEnds) {
                overBudget = true;
                return nullptr;
            }
            std::unique_ptr<PDFFile> file;
            try {
                file = info.OpenSignedDocument();
            } catch (const qorstd::QORException&) {
                file.reset();
            } catch (const std::exception&) {
                file.reset();
            }
            found = m_files.emplace(end, std::move(file)).first;
        }
        return found->second != nullptr ? found->second->m_doc : nullptr;
    }

private:
    std::map<unsigned int, std::unique_ptr<PDFFile>> m_files;
};

// Why a signature whose range lies within the file still signs nothing of
// what its field claims, with the kind of break; empty when it is sound.
// A range that leaves out other bytes than the signature's own /Contents
// signs some other arrangement of the file; one that does not cover the
// whole revision whose cross-reference section lists its dictionary (up to
// and including that revision's end-of-file marker) signs a part of it, or
// a revision the dictionary does not belong to. Either may carry a readable
// CMS copied from elsewhere and a range to the end of the file: it must not
// be taken for the newest signature.
QORStringW Unsound(const PDFSignatureInfo& info, SignedDocuments& documents, PDFSignatureInfo::brokenKind& kind) {
    kind = PDFSignatureInfo::unreadable;
    if (!info.LeavesOutOnlyItsContents())
        return QORStringW(L"The byte range leaves out other bytes than the signature's /Contents");
    kind = PDFSignatureInfo::partOfRevision;
    if (!info.CoversWholeRevision())
        return QORStringW(L"The byte range does not end with the end-of-file marker of a revision");
    bool overBudget = false;
    PDFDoc* signedDocument = documents.At(info, overBudget);
    if (overBudget) return QORStringW(L"The document has too many signed revisions for this signature's to be checked");
    if (signedDocument == nullptr || !info.BelongsToNewestRevisionOf(*signedDocument))
        return QORStringW(L"The byte range does not cover the revision its signature dictionary belongs to");
    return QORStringW();
}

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
        SignedDocuments signedDocuments;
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
                const QORStringW unsound = Unsound(entry, signedDocuments, kind);
                if (unsound.length() != 0) {
                    m_logger->Warn(L"Found a signature whose byte range does not sign its revision");
                    m_signatures.Add(PDFSignatureInfo::Broken(name, signature, unsound, kind));
                    continue;
                }
                m_signatures.Add(entry);
            } catch (const PDFCoreException&) {
                continue;
            }
        }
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
    signer.VerifySettings(this);
    // Refused before anything is edited, as the save would refuse it.
    CheckTailIsUnambiguous();
    // An encrypted document opened without its owner password gets a new
    // field only when its permissions allow forms or annotations; a
    // certified one that permits no change, only a document time-stamp's.
    CheckSignatureFieldAllowed(dynamic_cast<const PDFSignerDocTS*>(&signer) != nullptr);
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
        PDFSignatureInfo prepared = signer.PrepareSignature(this);
        guard.done = true;
        m_signaturesEnumerated = false;
        m_file->m_saved = false;
        return PDFSignatureInfo(prepared);
    } catch (const PDFException& e) {
        HandlePDFException(e);
    } catch (const PDFCoreException&) {
        // Raised with its number by the signer, which logged it.
        throw;
    } catch (const std::exception& e) {
        HandleArbitraryError(e);
    } catch (...) {
        HandleError(ERR_GENERAL, QORStringW(L"PrepareSignatureDictionary: Unknown exception occured"));
    }
}

}  // namespace QORPDFCoreLib
