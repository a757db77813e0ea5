// One PDF document opened from a file or a buffer, and its output bytes.
#pragma once

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/XRefTable.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFDoc;

class PDFFile {
public:
    // Inputs of this size or more are refused: offsets are 32-bit signed.
    static const unsigned long long MaxInputSize = 0x7FFFFFFFull;

    PDFFile();
    ~PDFFile();
    PDFFile(const PDFFile&) = delete;
    PDFFile& operator=(const PDFFile&) = delete;

    // The file is read once into the one buffer the document keeps; the
    // parser reads it in place.
    void OpenFile(const QORStringW& path);
    void OpenBuffer(const qorstd::QORArray<unsigned char>& bytes);
    // Takes the caller's buffer over instead of copying it.
    void OpenBuffer(qorstd::QORArray<unsigned char>&& bytes);
    // The capacity a buffer of size input bytes needs for the saves to
    // append without moving it. A caller that fills its own buffer for
    // OpenBuffer(&&) reserves this first; the open then keeps the buffer
    // as it is, with no second allocation and no copy.
    static size_t CapacityFor(size_t size);
    // A document read in place from `size` bytes that the caller keeps,
    // unmoved, for as long as the file lives: a prefix of another file's
    // buffer, such as the bytes a signature covers read as the document that
    // was signed. Nothing is copied; the file is never written.
    static std::unique_ptr<PDFFile> OpenInPlace(const unsigned char* bytes, size_t size, bool repairXRef);
    // The output: the input followed by every saved revision. Saves first
    // when something changed since; ERR_NOTHING_TO_WRITE when there is nothing to write.
    qorstd::QORArray<unsigned char> WriteBuffer();
    // The output WriteBuffer gives, handed over instead of copied, for a
    // caller done with the document: the file is closed afterwards and
    // holds no bytes, so every later read or write fails as on a file never
    // opened. When the output cannot be prepared, nothing is handed over
    // and the file stays as it was.
    qorstd::QORArray<unsigned char> ReleaseBuffer();
    void WriteStream(std::ostream& out);
    void WriteFile(const QORStringW& path);
    // Appends a new revision to the current output. The output is replaced
    // only when the whole save succeeds.
    void SaveChangesIncrementally();
    // The output read back as an input is read, once a write appended to
    // it what follows its first `before` bytes: it must open as the input
    // opened, read one way (PDFDoc::IsAmbiguous), list as sound every
    // signature `listedBefore` names and, when `added` is given, list that
    // one last, covering its whole revision. Otherwise the appended bytes
    // are taken away again, nothing is written from this file any more, and
    // PDFException ERR_MALFORMED_DOCUMENT says why.
    void CheckWrittenReadsBack(size_t before, const std::vector<QORStringW>& listedBefore, const QORStringW* added);
    // The names of the signatures the document lists as sound, for
    // CheckWrittenReadsBack; none when they cannot be listed.
    std::vector<QORStringW> SoundSignatureNames();
    // The newest cross-reference section of the bytes up to `end`, as the
    // last read-back (CheckWrittenReadsBack) read them, where it read
    // exactly these bytes as they stand now; null otherwise. A signature
    // whose range ends there is judged against it rather than by reading the
    // same bytes as a document once more.
    const XRefRecordMap* ReadBackNewestRecords(size_t end) const;
    int GetFileSize() const;
    qorstd::QORArray<unsigned char> GetRawBytes() const;
    void Close();

    [[noreturn]] void HandlePDFException(const PDFException& e) const;
    [[noreturn]] void HandleArbitraryError(const std::exception& e) const;
    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info) const;

    bool m_opened;
    bool m_saved;
    // Set when a signature preparation failed after it had begun to change
    // the document: what it left half-built is never written.
    bool m_preparationBroken;
    bool m_repairXRef;
    // Why an output was taken back (CheckWrittenReadsBack): every later
    // write is refused with it.
    QORStringW m_refusedOutput;
    PDFDoc* m_doc;
    // Reads the input part of m_fileBytes in place.
    std::istream* m_is;
    // The output: the input bytes followed by every saved revision. Saves
    // append to it; what the input stream reads never moves in content.
    qorstd::QORArray<unsigned char> m_fileBytes;
    Logger* m_logger;

private:
    // Runs load (which fills the buffer it is given) and builds the
    // document over those bytes, guarded as every open is.
    void Open(const std::function<void(qorstd::QORArray<unsigned char>&)>& load);
    // Points the input stream at the buffer again after it moved.
    void FollowBuffer(const unsigned char* before);
    // Saves when needed; ERR_NOTHING_TO_WRITE when nothing is saved.
    void PrepareOutput();
    void LogOpened() const;
    void DropDocument();
    // The reason the output does not read back; empty when it does.
    std::wstring WhyWrittenDoesNotReadBack(const std::vector<QORStringW>& listedBefore, const QORStringW* added);

    // What the last read-back found: the records of the newest section of
    // the bytes it read, and those bytes' size and hash.
    struct ReadBack {
        bool held = false;
        size_t size = 0;
        size_t hash = 0;
        XRefRecordMap newest;
    };
    ReadBack m_readBack;
    // While an output is read back: the document of the input, whose
    // decoded object streams the reading takes where the bytes are the same.
    const PDFDoc* m_decodesOf = nullptr;

public:
    const PDFDoc* DecodesOf() const { return m_decodesOf; }
};

}  // namespace QORPDFCoreLib
