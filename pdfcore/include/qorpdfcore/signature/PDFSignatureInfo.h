// The handle of one signature field of a document: the bytes it signs, the
// reserved /Contents it is written into, and what its byte range covers.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/XRefTable.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFDoc;
class PDFFile;
class PDFSignatureDictionary;

class PDFSignatureInfo {
public:
    enum byteRangeCheckMode { exactEnd = 0, newlineAfterEnd = 1 };

    // The dictionary stays the document's.
    PDFSignatureInfo(const QORStringW& fieldName, int coveredSize, PDFSignatureDictionary* signatureDictionary);
    PDFSignatureInfo(const PDFSignatureInfo& other);
    // Keeps its own logger.
    PDFSignatureInfo& operator=(const PDFSignatureInfo& other);
    virtual ~PDFSignatureInfo();

    // Whether the range ends at the end of the document's input and leaves
    // out exactly this signature's /Contents.
    virtual bool CoversWholeDocument(byteRangeCheckMode mode) const;
    // Whether the range ends right after an end-of-file marker and leaves
    // out exactly this signature's /Contents; never for an entry the listing
    // found broken.
    virtual bool CoversWholeRevision() const;
    bool CoversWholeDocument(int size, byteRangeCheckMode mode) const;
    // Whether the range covers its whole revision and what follows it only
    // adds validation data, decided by the bytes: the file's tail names one
    // cross-reference section (nothing but an end of line after the final
    // %%EOF); every update after the range is strictly formed (classic rows
    // of 20 bytes or a cross-reference stream, no comment inside, each
    // object it stores listed once where it stands, chained by /Prev); its
    // trailers name the signed revision's catalog and information
    // dictionary; the newest catalog has a /DSS and differs from the signed
    // one only in /DSS and /Extensions; and every other object the document
    // reaches is untouched by the updates and has the same cross-reference
    // record as in the signed revision. Nothing is decoded or compared by
    // value but the catalog's entries. False whenever something cannot be
    // read.
    bool CoversWholeDocumentButValidationData() const;
    // Whether the range ends where the document's bytes end now.
    bool RunsToEndOfFile() const;
    // Whether the one part of the file, up to the range's end, that the range
    // leaves out is exactly this signature's /Contents hex string as the file
    // stores it, from its < to its >.
    bool LeavesOutOnlyItsContents() const;
    // Whether the newest cross-reference section of `signedDocument` (the
    // bytes the range covers, read as their own document: OpenSignedDocument)
    // lists the object that holds this signature dictionary where the
    // document reads it from: the range covers the revision the signature
    // belongs to, not an older or a later one.
    bool BelongsToNewestRevisionOf(PDFDoc& signedDocument) const;
    // The same answer for the bytes up to the range's end when this
    // document's own revision `revision` is what they name as their newest
    // (PDFDoc::RevisionNamedAt): that revision's section lists the object.
    bool BelongsToRevision(int revision) const;
    // The same answer from the records of the newest section of the bytes
    // up to the range's end, as a reading of those bytes found them
    // (PDFFile::ReadBackNewestRecords).
    bool BelongsToRecords(const XRefRecordMap& newest) const;
    // The bytes up to the range's end, read in place as their own document
    // (PDFFile::OpenInPlace): the document as the signer signed it. It must
    // not outlive this document's buffer, which no save may move meanwhile.
    std::unique_ptr<PDFFile> OpenSignedDocument() const;

    // The covered bytes of the document file, in offset order.
    qorstd::QORArray<unsigned char> GetSignedBytes() const;
    // Hands each covered range to `take` where it lies in the document's
    // buffer, in offset order, after checking that all of them lie inside
    // it; nothing is copied.
    void ForEachSignedRange(const std::function<void(const unsigned char*, size_t)>& take) const;
    // The digest of the covered bytes, computed in place in one pass.
    qorstd::QORArray<unsigned char> DigestSignedBytes(int hashAlgorithm) const;
    // The same with the digest named as the digest table names it ("SHA256",
    // any case): callers with their own numbering of digests pass the name.
    qorstd::QORArray<unsigned char> DigestSignedBytes(const char* hashAlgorithmName) const;
    // Writes cms (padded in place with zero bytes to the reserved size) into
    // the reserved /Contents of the file and marks the output written: a later
    // change (validation data) becomes a revision of its own. Nothing is
    // written unless all of it fits; ERR_SIGNATURE_TOO_LARGE when it is too
    // large, ERR_SIGNATURE_PREPARATION when the range does not run to the end
    // of the file (bytes after it may be another signature's, which the new
    // contents would break).
    void SetSignatureContents(qorstd::QORArray<unsigned char>& cms) const;
    // The checks of the document alone that SetSignatureContents makes
    // before it writes, with its errors: a signer makes them before it asks
    // anyone (a time-stamping authority) for what it will write.
    void CheckTakesContents() const;
    bool IsLastSignature() const;

    // What makes a signature broken: its signature or range cannot be used
    // at all, or its range is sound in itself but does not cover the whole
    // revision its signature dictionary belongs to.
    enum brokenKind { unreadable = 0, partOfRevision = 1 };
    // A signature field whose signature cannot be read: its dictionary is
    // not one (a /SubFilter that is not a name, a /Contents that is not a
    // hex string: then there is none), its /ByteRange overlaps itself, ends
    // beyond the file or leaves out more or other bytes than its /Contents,
    // or (partOfRevision) does not cover its dictionary's revision. It is
    // listed all the same, covering nothing, before every signature that
    // can be read (PDFDoc::GetSignatures), so that a host learns of it and no
    // such field is ever taken for the newest signature; `reason` says what
    // is wrong.
    static PDFSignatureInfo Broken(const QORStringW& fieldName, PDFSignatureDictionary* signatureDictionary,
                                   const QORStringW& reason, brokenKind kind = unreadable);
    bool IsBroken() const { return m_broken; }
    // Broken only because its range does not cover its whole revision.
    bool CoversPartOfItsRevision() const { return m_broken && m_brokenKind == partOfRevision; }
    const QORStringW& GetBrokenReason() const { return m_brokenReason; }

    const QORStringW& GetFieldName() const { return m_fieldName; }
    int GetCoveredSize() const { return m_coveredSize; }
    PDFSignatureDictionary* GetSignatureDictionary() const { return m_signatureDictionary; }

    [[noreturn]] void HandlePDFException(const PDFException& e) const;
    [[noreturn]] void HandleArbitraryError(const std::exception& e) const;
    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info) const;

private:
    PDFDoc* Doc() const;
    // The dictionary; a failure for a broken field without one.
    PDFSignatureDictionary* Dictionary() const;
    qorstd::QORArray<unsigned char>& FileBytes() const;

    int m_coveredSize;
    PDFSignatureDictionary* m_signatureDictionary;
    Logger* m_logger;
    QORStringW m_fieldName;
    bool m_broken = false;
    brokenKind m_brokenKind = unreadable;
    QORStringW m_brokenReason;
};

}  // namespace QORPDFCoreLib
