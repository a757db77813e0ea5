/*
 * Reads, digests and fills one signature of a document by working directly on the file's byte
 * buffer. Dictionary, Doc and FileBytes lead from the stored dictionary pointer to what the other
 * methods need, and throw when a link is missing. A signer takes the digest of the covered ranges
 * first and then calls SetSignatureContents, which overwrites the reserved placeholder in that
 * same buffer. The coverage methods compare the byte range with the placeholder's position, and
 * the revision methods compare cross-reference records with the place the dictionary is read from.
 * The handle owns its logger, never the dictionary.
 */
#include "qorpdfcore/signature/PDFSignatureInfo.h"

#include <cstring>
#include <memory>
#include <sstream>
#include <typeinfo>

#include "CryptHash.h"
#include "MemoryStream.h"
#include "PDFByteRange.h"
#include "PDFObjectParser.h"
#include "PDFTrailer.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"

namespace QORPDFCoreLib {

namespace {
const wchar_t* const kChannel = L"QORPDFCore.PDFSignatureInfo";

[[noreturn]] void Fail(const wchar_t* text, const char* method) {
    throw PDFException(QORStringW(text), ERR_GENERAL, QORString("PDFSignatureInfo"), QORString(method));
}
}  // namespace

// signatureDictionary may be null for a field whose dictionary could not be read. The handle can
// still be listed, but Dictionary and Doc throw.
PDFSignatureInfo::PDFSignatureInfo(const QORStringW& fieldName, int coveredSize,
                                   PDFSignatureDictionary* signatureDictionary)
    : m_coveredSize(coveredSize),
      m_signatureDictionary(signatureDictionary),
      m_logger(new Logger(kChannel)),
      m_fieldName(fieldName) {}

// Shares the dictionary pointer but makes a new logger, since each destructor deletes its own.
// Members are listed by hand here and in operator=, so a new one has to be added to both.
PDFSignatureInfo::PDFSignatureInfo(const PDFSignatureInfo& other)
    : m_coveredSize(other.m_coveredSize),
      m_signatureDictionary(other.m_signatureDictionary),
      m_logger(new Logger(kChannel)),
      m_fieldName(other.m_fieldName),
      m_broken(other.m_broken),
      m_brokenKind(other.m_brokenKind),
      m_brokenReason(other.m_brokenReason) {}

PDFSignatureInfo& PDFSignatureInfo::operator=(const PDFSignatureInfo& other) {
    if (this == &other) return *this;
    m_coveredSize = other.m_coveredSize;
    m_signatureDictionary = other.m_signatureDictionary;
    m_fieldName = other.m_fieldName;
    m_broken = other.m_broken;
    m_brokenKind = other.m_brokenKind;
    m_brokenReason = other.m_brokenReason;
    return *this;
}

// Makes a handle for a signature that can be listed but not relied on. Its covered size is 0, and
// m_broken makes CoversWholeRevision answer false before it touches the dictionary, which may be
// null.
PDFSignatureInfo PDFSignatureInfo::Broken(const QORStringW& fieldName, PDFSignatureDictionary* signatureDictionary,
                                          const QORStringW& reason, brokenKind kind) {
    PDFSignatureInfo info(fieldName, 0, signatureDictionary);
    info.m_broken = true;
    info.m_brokenKind = kind;
    info.m_brokenReason = reason;
    return info;
}

PDFSignatureDictionary* PDFSignatureInfo::Dictionary() const {
    if (m_signatureDictionary == nullptr)
        Fail(L"The signature field has no readable signature dictionary", "Dictionary");
    return m_signatureDictionary;
}

PDFSignatureInfo::~PDFSignatureInfo() { delete m_logger; }

void PDFSignatureInfo::HandlePDFException(const PDFException& e) const { PDFErrorHandling::HandlePDFException(e); }
void PDFSignatureInfo::HandleArbitraryError(const std::exception& e) const {
    PDFErrorHandling::HandleArbitraryError(*m_logger, e);
}
void PDFSignatureInfo::HandleError(e_errCodes number, const QORStringW& info) const {
    PDFErrorHandling::HandleError(*m_logger, number, info);
}

PDFDoc* PDFSignatureInfo::Doc() const {
    PDFDoc* doc = m_signatureDictionary != nullptr ? m_signatureDictionary->GetDoc() : nullptr;
    if (doc == nullptr) Fail(L"Signature has no document", "Doc");
    return doc;
}

// A reference to the live buffer: SetSignatureContents writes the file through it, although both
// methods are const.
qorstd::QORArray<unsigned char>& PDFSignatureInfo::FileBytes() const {
    PDFFile* file = Doc()->GetFile();
    if (file == nullptr) Fail(L"Signature's document has no file", "FileBytes");
    return file->m_fileBytes;
}

void PDFSignatureInfo::ForEachSignedRange(const std::function<void(const unsigned char*, size_t)>& take) const {
    PDFByteRange range = Dictionary()->GetByteRangeValue();
    range.SortAndVerify();
    const qorstd::QORArray<unsigned char>& file = FileBytes();
    // Every segment must lie inside the file: checked in 64 bits before
    // any is handed out.
    const qorstd::QORVector<PDFByteRangeSegment>& segments = range.GetSegments();
    for (size_t i = 0; i < segments.GetSize(); ++i) {
        const PDFByteRangeSegment& s = segments.GetAt(i);
        // In a file of 1000 bytes, offset 900 with length 100 ends at 1000 and passes, while
        // length 101 is refused. Empty segments are skipped in both loops, whatever their offset.
        if (s.length != 0 && static_cast<unsigned long long>(s.offset) + s.length > file.GetSize())
            qorstd::StdLibErrorPolicy::OutOfBounds();
    }
    for (size_t i = 0; i < segments.GetSize(); ++i) {
        const PDFByteRangeSegment& s = segments.GetAt(i);
        if (s.length != 0) take(file.GetData() + s.offset, static_cast<size_t>(s.length));
    }
}

// Walks the ranges twice: the first pass only adds up the sizes, so that Reserve can ask for the
// whole amount before the second pass copies.
qorstd::QORArray<unsigned char> PDFSignatureInfo::GetSignedBytes() const {
    try {
        size_t total = 0;
        ForEachSignedRange([&total](const unsigned char*, size_t size) { total += size; });
        qorstd::QORArray<unsigned char> signedBytes;
        signedBytes.Reserve(total);
        ForEachSignedRange([&signedBytes](const unsigned char* data, size_t size) { signedBytes.Append(data, size); });
        return signedBytes;
    } catch (const std::exception& e) {
        HandleArbitraryError(e);
    }
}

// Feeds the hash straight from the file buffer, so a large document is not copied. Both handlers
// are noreturn, which is why no return follows them.
qorstd::QORArray<unsigned char> PDFSignatureInfo::DigestSignedBytes(int hashAlgorithm) const {
    try {
        CryptHash hash(static_cast<CryptHash::cptHashAlgorithm>(hashAlgorithm));
        ForEachSignedRange([&hash](const unsigned char* data, size_t size) {
            // The hash counts lengths in unsigned long: one range at a time.
            hash.Update(data, static_cast<unsigned long>(size));
        });
        qorstd::QORArray<unsigned char> digest;
        hash.Finish(digest);
        return digest;
    } catch (const PDFException& e) {
        HandlePDFException(e);
    } catch (const std::exception& e) {
        HandleArbitraryError(e);
    }
}

// If the lookup raises an exception, control does not reach the last line, so the initial 0 is
// never taken for an algorithm.
qorstd::QORArray<unsigned char> PDFSignatureInfo::DigestSignedBytes(const char* hashAlgorithmName) const {
    int algorithm = 0;
    try {
        algorithm = static_cast<int>(CryptHash::GetHashAlgorithmByName(hashAlgorithmName));
    } catch (const PDFException& e) {
        HandlePDFException(e);
    }
    return DigestSignedBytes(algorithm);
}

// Throws unless this signature may still be filled in. A later signature covers the bytes of the
// earlier ones, so writing into any but the last would break those after it.
void PDFSignatureInfo::CheckTakesContents() const {
    // A time-stamp written into a document readers read two ways is refused
    // as a new revision would be.
    Doc()->CheckTailIsUnambiguous();
    if (!IsLastSignature())
        HandleError(ERR_SIGNATURE_PREPARATION, QORStringW(L"Only the last signature in the document can be modified"));
    if (!RunsToEndOfFile())
        HandleError(ERR_SIGNATURE_PREPARATION,
                    QORStringW(L"Only a signature whose byte range runs to the end of the file can be modified"));
}

// Everything that can be refused is checked before the buffer is touched: first the signature's
// position, then the size, then the placeholder itself. Only after the copy are cms and the loaded
// objects brought in line with the file.
void PDFSignatureInfo::SetSignatureContents(qorstd::QORArray<unsigned char>& cms) const {
    m_logger->Info(L"Entering <SetSignatureContents>");
    CheckTakesContents();
    const long long reserved = static_cast<long long>(Dictionary()->GetContentsValue().GetSize());
    const long long given = static_cast<long long>(cms.GetSize());
    // The last reserved byte always stays zero.
    if (given > reserved - 1) {
        std::wostringstream text;
        text << L"Given: " << given << L", Allocated: " << reserved - 1;
        HandleError(ERR_SIGNATURE_TOO_LARGE, QORStringW(text.str().c_str()));
    }
    PDFFile* file = nullptr;
    try {
        PDFDoc* doc = Doc();
        file = doc->GetFile();
        PDFHexString* contents = PDFObjHelper::ResolvePDFObj<PDFHexString>(
            Dictionary()->GetDictEntry(QORStringW(L"Contents")), doc, 0, true);
        if (contents == nullptr) Fail(L"Contents entry doesn't exist", "SetSignatureContents");
        qorstd::QORArray<unsigned char> padded(cms);
        // Padding to the reserved size keeps the encoded length fixed. A hex string takes two
        // digits a byte plus its brackets, so 8192 bytes give 16386 characters however short the
        // signature is.
        padded.SetSize(static_cast<size_t>(reserved));
        if (reserved > given) std::memset(padded.GetData() + given, 0, static_cast<size_t>(reserved - given));
        // The new text is made aside and must fill exactly the placeholder
        // that the file holds; only then is it copied in, all at once.
        const unsigned long at = contents->GetByteOffset();
        // Encode gets a copy of the position, so that at still marks the start of the placeholder
        // for the checks and the copy below.
        unsigned long offset = at;
        std::unique_ptr<PDFHexString> fresh(PDFHexString::CreateDirect(padded));
        const qorstd::QORArray<unsigned char> encoded = fresh->Encode(offset, false);
        qorstd::QORArray<unsigned char>& bytes = FileBytes();
        const size_t n = encoded.GetSize();
        // The length and bounds tests come first because the bracket tests read the buffer at
        // those positions. The end is added up in 64 bits, so a large offset cannot wrap past the
        // bounds test.
        if (n != contents->GetByteSize() || static_cast<unsigned long long>(at) + n > bytes.GetSize() ||
            bytes.GetAt(at) != '<' || bytes.GetAt(at + n - 1) != '>')
            Fail(L"The reserved Contents is not where the signature dictionary places it", "SetSignatureContents");
        std::memcpy(bytes.GetData() + at, encoded.GetData(), n);
        // The caller gets back the padded bytes, the same ones the file now holds.
        cms = padded;
        // The signature's objects are in the file as they stand now: nothing
        // of them waits to be saved.
        if (m_signatureDictionary->isEditable()) {
            contents->SetByteString(padded);
            // Must follow SetByteString, so that the change just made to Contents is not left
            // waiting to be saved.
            m_signatureDictionary->ClearDirty();
        } else {
            // A signature loaded from the input was rewritten in place: the
            // loaded string reads what the file holds now.
            contents->FollowWrittenBytes(padded);
        }
        m_logger->Logf(Logger::LOG_INFO, L"Data inserted: size%lld B of maximum %lld B", given, reserved - 1);
    } catch (const PDFException& e) {
        HandlePDFException(e);
    } catch (const std::exception& e) {
        HandleArbitraryError(e);
    } catch (...) {
        HandleError(ERR_GENERAL, QORStringW(L"Unknown exception occured"));
    }
    // Reached only on success, as none of the handlers above return. file is not null here,
    // because FileBytes has already thrown for a document without one.
    file->m_saved = true;
}

// Measures against the buffer as it stands now. A range that cannot be read or verified counts as
// not reaching the end, so CheckTakesContents refuses it.
bool PDFSignatureInfo::RunsToEndOfFile() const {
    try {
        PDFByteRange range = Dictionary()->GetByteRangeValue();
        return static_cast<size_t>(range.SortAndVerify()) == FileBytes().GetSize();
    } catch (const qorstd::QORException&) {
        return false;
    }
}

// Compares field names and not addresses, because handles are copied freely and a copy must still
// be recognised as the last signature.
bool PDFSignatureInfo::IsLastSignature() const {
    qorstd::QORVector<PDFSignatureInfo>& signatures = Doc()->GetSignatures();
    if (signatures.IsEmpty()) return false;
    return signatures.Back().GetFieldName() == m_fieldName;
}

// Takes the size from the document's GetIsSize, whereas RunsToEndOfFile takes it from the current
// buffer. The two questions are not interchangeable.
bool PDFSignatureInfo::CoversWholeDocument(byteRangeCheckMode mode) const {
    return CoversWholeDocument(static_cast<int>(Doc()->GetIsSize()), mode);
}

// For a range ending at 1000, a size of 1000 passes in either mode. A size of 1001 passes only
// with newlineAfterEnd and only if byte 1000 is a line feed; a lone carriage return or a two-byte
// line end does not.
bool PDFSignatureInfo::CoversWholeDocument(int size, byteRangeCheckMode mode) const {
    PDFByteRange range = Dictionary()->GetByteRangeValue();
    const int end = range.SortAndVerify();
    bool endsRight = size == end;
    if (!endsRight && mode == newlineAfterEnd && size == end + 1) {
        const qorstd::QORArray<unsigned char>& bytes = FileBytes();
        endsRight = static_cast<size_t>(end) < bytes.GetSize() && bytes.GetAt(static_cast<size_t>(end)) == '\n';
    }
    if (!endsRight) return false;
    return LeavesOutOnlyItsContents();
}

namespace {
// The indirect object that holds obj in the file: obj itself, or the one its
// containers lead up to. Null for an object of none.
const PDFObj* HeldBy(const PDFObj* obj) {
    // The depth limit ends the walk even if the parents form a loop. The result is then null,
    // which the callers take as a no.
    for (int depth = 0; obj != nullptr && depth <= PDF_MAX_NESTING_DEPTH; ++depth) {
        if (!obj->GetIsDirect()) return obj;
        obj = obj->GetParent();
    }
    return nullptr;
}
}  // namespace

// For the range [0 100 300 200] the end is 500 and the one gap starts at 100 with length 200.
// Contents must then be stored at offset 100 with size 200, with '<' at byte 100 and '>' at byte
// 299. No gap, or more than one, gives false.
bool PDFSignatureInfo::LeavesOutOnlyItsContents() const {
    try {
        PDFByteRange range = Dictionary()->GetByteRangeValue();
        const int end = range.SortAndVerify();
        PDFByteRange gaps = range.Invert(end);
        gaps.SortAndVerify();
        if (gaps.GetSegments().GetSize() != 1) return false;
        // The one gap must be this signature's /Contents, not any hole of
        // the same length: the hex string as stored, where the file holds it
        // (not inside an object stream, whose offsets count in its data).
        PDFHexString* contents = PDFObjHelper::ResolvePDFObj<PDFHexString>(
            Dictionary()->GetDictEntry(QORStringW(L"Contents")), Doc(), 0, true);
        if (contents == nullptr) return false;
        const PDFObj* holder = HeldBy(contents);
        if (holder == nullptr || holder->GetIsInObjectStream()) return false;
        const PDFByteRangeSegment& gap = gaps.GetSegments().GetAt(0);
        // Fewer than two bytes cannot hold both brackets. The test also keeps the subtraction of
        // one below from wrapping on an empty gap.
        if (gap.offset != contents->GetByteOffset() || gap.length != contents->GetByteSize() || gap.length < 2)
            return false;
        const qorstd::QORArray<unsigned char>& bytes = FileBytes();
        const unsigned long long last = static_cast<unsigned long long>(gap.offset) + gap.length - 1;
        return last < bytes.GetSize() && bytes.GetAt(gap.offset) == '<' &&
               bytes.GetAt(static_cast<size_t>(last)) == '>';
    } catch (const qorstd::QORException&) {
        return false;
    }
}

namespace {
// Whether `records` (one revision's cross-reference section) list the
// object that holds the signature dictionary where `doc` reads it from: the
// record of its newest input revision; for an object `doc` wrote itself (a
// signature just saved), where it was written.
bool ListsWhereRead(const PDFObj* holder, PDFDoc* doc, const XRefRecordMap& records) {
    if (holder == nullptr || holder->GetIsInObjectStream()) return false;
    auto it = records.find(holder->GetObjectNumber());
    if (it == records.end()) return false;
    const XRefTableData& record = it->second;
    if (record.isFree || record.isCompressed) return false;
    unsigned long long offset = holder->GetByteOffset();
    unsigned int generation = holder->GetGenerationNumber();
    const unsigned long own = doc->GetTotalRevisionCount();
    // Revisions are indexed from zero, so with three of them the newest is 2; own > 0 keeps the
    // index from going below zero. An object read from the input is placed by that newest record,
    // an editable one by its own offset and generation.
    if (!holder->isEditable() && own > 0) {
        const XRefTableData* now =
            doc->GetXRefTable()->FindXRefRecord(holder->GetObjectNumber(), static_cast<int>(own) - 1);
        if (now == nullptr || now->isFree || now->isCompressed) return false;
        offset = now->offset;
        generation = now->generation;
    }
    return record.offset == offset && record.generation == generation;
}
}  // namespace

// The offsets can be compared only if signedDocument was read from the same bytes as this
// signature's document, as OpenSignedDocument does. A document without revisions gives false.
bool PDFSignatureInfo::BelongsToNewestRevisionOf(PDFDoc& signedDocument) const {
    try {
        const unsigned long revisions = signedDocument.GetTotalRevisionCount();
        if (revisions == 0) return false;
        return ListsWhereRead(HeldBy(Dictionary()), Doc(),
                              signedDocument.GetXRefTable()->GetRecords(static_cast<int>(revisions) - 1));
    } catch (const qorstd::QORException&) {
        return false;
    }
}

bool PDFSignatureInfo::BelongsToRecords(const XRefRecordMap& newest) const {
    try {
        return ListsWhereRead(HeldBy(Dictionary()), Doc(), newest);
    } catch (const qorstd::QORException&) {
        return false;
    }
}

// revision is a zero-based index into this document's own cross-reference table. A QORException
// raised on the way gives false.
bool PDFSignatureInfo::BelongsToRevision(int revision) const {
    try {
        return ListsWhereRead(HeldBy(Dictionary()), Doc(), Doc()->GetXRefTable()->GetRecords(revision));
    } catch (const qorstd::QORException&) {
        return false;
    }
}

// The returned file reads the covered bytes in place, so it must not outlive this document's
// buffer or be used across a change to it. Errors are passed on to the caller, unlike in the
// revision tests above.
std::unique_ptr<PDFFile> PDFSignatureInfo::OpenSignedDocument() const {
    PDFByteRange range = Dictionary()->GetByteRangeValue();
    const qorstd::QORArray<unsigned char>& bytes = FileBytes();
    const size_t end = static_cast<size_t>(range.SortAndVerifyWithin(bytes.GetSize()));
    return PDFFile::OpenInPlace(bytes.GetData(), end, Doc()->GetFile()->m_repairXRef);
}

bool PDFSignatureInfo::CoversWholeRevision() const {
    // The listing found that it does not (or could not use the range).
    if (m_broken) return false;
    PDFByteRange range = Dictionary()->GetByteRangeValue();
    // Stands outside the try block below: a range that fails here throws to the caller instead of
    // giving false.
    range.SortAndVerify();
    // Five is the length of "%%EOF". A shorter range cannot end with it, and end - 5 would wrap in
    // unsigned arithmetic.
    if (range.GetEnd() < 5) return false;
    try {
        // Read from the document's bytes as they stand, revisions saved
        // since it was opened included.
        const qorstd::QORArray<unsigned char>& bytes = FileBytes();
        if (range.GetEnd() > bytes.GetSize()) return false;
        // The range ends with the end-of-file marker and up to two bytes
        // after it (its end of line, as writers put it); at the very end of
        // the file, right after the marker.
        const unsigned long end = range.GetEnd();
        // The stream stops at end, so the parser cannot find a marker that lies past the signed
        // range. typeid asks for exactly the footer type.
        auto endsWithMarker = [&](unsigned long from) {
            MemoryInputStream input(bytes.GetData(), end);
            PDFObjectParser parser(&input, Doc(), Doc()->ParseLimits());
            std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(from), true));
            if (obj == nullptr) return false;
            const PDFObj& footer = *obj;
            return typeid(footer) == typeid(PDFEOFFooter);
        };
        const bool atFileEnd = end == bytes.GetSize() && std::memcmp(bytes.GetData() + end - 5, "%%EOF", 5) == 0 &&
                               endsWithMarker(end - 5);
        // For a range ending at 1000 the parse starts at 993. A marker followed by two bytes
        // starts right there; with one byte after it, it starts at 994 and the parser first passes
        // the byte before it. The test for 7 keeps the start from wrapping.
        if (!atFileEnd && (end < 7 || !endsWithMarker(end - 7))) return false;
    } catch (const qorstd::QORException&) {
        return false;
    }
    // The range's own end is passed as the size, so the end test is met and the answer rests on
    // whether the gap is exactly this signature's Contents.
    return CoversWholeDocument(static_cast<int>(range.GetEnd()), exactEnd);
}

}  // namespace QORPDFCoreLib
