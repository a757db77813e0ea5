// The handle of one signature field of a document: the bytes it signs, the
// reserved /Contents it is written into, and what its byte range covers.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

#include "Logger.h"
#include "PDFCoreException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFDoc;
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
    // out exactly this signature's /Contents.
    virtual bool CoversWholeRevision() const;
    bool CoversWholeDocument(int size, byteRangeCheckMode mode) const;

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
    // the reserved /Contents of the file and marks the file final. Nothing is
    // written unless all of it fits; error 13 when it is too large.
    void SetSignatureContents(qorstd::QORArray<unsigned char>& cms) const;
    bool IsLastSignature() const;

    const QORStringW& GetFieldName() const { return m_fieldName; }
    int GetCoveredSize() const { return m_coveredSize; }
    PDFSignatureDictionary* GetSignatureDictionary() const { return m_signatureDictionary; }

    [[noreturn]] void HandlePDFException(const PDFException& e) const;
    [[noreturn]] void HandleArbitraryError(const std::exception& e) const;
    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info) const;

private:
    PDFDoc* Doc() const;
    qorstd::QORArray<unsigned char>& FileBytes() const;

    int m_coveredSize;
    PDFSignatureDictionary* m_signatureDictionary;
    Logger* m_logger;
    QORStringW m_fieldName;
};

}  // namespace QORPDFCoreLib
