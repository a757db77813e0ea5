// Whether what follows a signature's revision only adds validation data to
// the document security store. Decided by the bytes: the updates after the
// signed range must be strictly formed, and every object the document shows
// must still be the very object stored in the signed revision. Nothing is
// decoded or compared by value but the catalog's own entries, so a reading
// that loses a detail (a repeated row, a repaired offset, a comment a peer
// reader takes for structure) cannot hide a change.
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "MemoryStream.h"
#include "PDFByteRange.h"
#include "PDFDocReading.h"
#include "PDFDocXRef.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/XRefTable.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

namespace {

// The catalog entries an update that adds validation data may change: the
// store itself and the declaration of the extension it belongs to.
bool ValidationDataKey(const QORStringW& key) { return key == L"DSS" || key == L"Extensions"; }

// Cross-reference rows one update may list; far more than validation data
// needs, few enough that a hostile /Index cannot make us count for long.
const unsigned long long kMaxRows = 1u << 20;

// The object numbers that value refers to, directly or through the direct
// objects inside it. A stream's dictionary is read, never its data.
void CollectReferences(PDFObj* value, std::vector<unsigned int>& out, int depth) {
    if (value == nullptr || depth > PDF_MAX_NESTING_DEPTH) return;
    if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
        out.push_back(reference->GetValue().GetObjectNum());
    } else if (auto* array = dynamic_cast<PDFArray*>(value)) {
        for (unsigned long i = 0; i < array->Size(); ++i) CollectReferences(array->GetAt(i), out, depth + 1);
    } else if (auto* dictionary = dynamic_cast<PDFDictionary*>(value)) {
        for (const auto& entry : dictionary->GetDict()) CollectReferences(entry.second, out, depth + 1);
    }
}

// Whether a value, or any value inside it, is one the parser marks as read
// two ways (a stray token, a signed reference, a name too long, a key given
// twice...): an update holding one is read otherwise by some reader, in
// whichever of its objects, reached or not.
bool HoldsReadTwoWays(const PDFObj* value, int depth) {
    if (value == nullptr) return false;
    if (value->GetReadTwoWays() != nullptr || depth > PDF_MAX_NESTING_DEPTH) return true;
    if (const auto* array = dynamic_cast<const PDFArray*>(value)) {
        for (unsigned long i = 0; i < array->Size(); ++i)
            if (HoldsReadTwoWays(array->GetAt(i), depth + 1)) return true;
    } else if (const auto* dictionary = dynamic_cast<const PDFDictionary*>(value)) {
        for (const auto& entry : dictionary->GetDict())
            if (HoldsReadTwoWays(entry.second, depth + 1)) return true;
    }
    return false;
}

bool IsEol(unsigned char c) { return c == '\r' || c == '\n'; }
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// What the trailer of one update names. /Info may also be written whole,
// as a direct dictionary, which readers show as it stands.
struct TrailerNames {
    bool hasRoot = false;
    PDFReference root;
    bool hasInfo = false;
    PDFReference info;
    bool hasDirectInfo = false;
    // A direct /Info as the update stored it.
    std::string_view directInfo;
};

// The bytes a direct object stands on in `bytes`, as the parser read it
// there; empty when it does not lie within them.
std::string_view StoredBytes(const qorstd::QORArray<unsigned char>& bytes, const PDFObj* value) {
    const size_t at = value->GetByteOffset(), size = value->GetByteSize();
    if (size == 0 || at > bytes.GetSize() || size > bytes.GetSize() - at) return std::string_view();
    return std::string_view(reinterpret_cast<const char*>(bytes.GetData()) + at, size);
}

// One stored object of an update: where its header stands.
struct StoredObject {
    size_t offset;
    unsigned int generation;
};

// Reads the bytes after the signed range as a chain of strictly formed
// incremental updates, with the parser and tokenizer of the PDF core. It
// refuses whatever readers may take differently: a comment inside a
// section, an object or a trailer, or one that names a structure keyword; a
// row that is not 20 bytes; a number listed twice; an object the update
// stores but does not list, or lists elsewhere than where it stands; a
// trailer that does not chain to the section before it; bytes after the
// final end-of-file marker but one end of line.
class StrictUpdates {
public:
    // Offsets are compared as the file writes them: counted from `base`,
    // the document's one offset base (its header when bytes stand before it).
    StrictUpdates(const qorstd::QORArray<unsigned char>& bytes, PDFDoc* doc, size_t base)
        : m_bytes(bytes),
          m_data(bytes.GetData()),
          m_size(bytes.GetSize()),
          m_input(bytes.GetData(), bytes.GetSize()),
          m_parser(&m_input, doc),
          m_doc(doc),
          m_base(base) {
        // A count no update could need fails before its rows are read.
        m_parser.LimitRows(kMaxRows);
    }

    // Reads from `from` to the end of the file; the first update must chain
    // to one of `firstPrev`.
    bool Read(size_t from, const std::set<long long>& firstPrev) {
        size_t at = from;
        std::set<long long> prev = firstPrev;
        while (at < m_size) {
            long long section = 0;
            if (!ReadUpdate(at, prev, section)) return false;
            ++m_updates;
            prev = {section};
            // Only an end of line may follow the final marker.
            size_t end = at;
            if (end < m_size && m_data[end] == '\r') ++end;
            if (end < m_size && m_data[end] == '\n') ++end;
            if (end == m_size) return true;
            at = SkipBlanks(at);
            if (at == m_size) return false;
        }
        return false;
    }

    // Every object number an update lists, frees or stores.
    const std::set<unsigned int>& Touched() const { return m_touched; }
    const std::vector<TrailerNames>& Trailers() const { return m_trailers; }
    // Where the header of each object the updates store stands.
    const std::set<size_t>& Headers() const { return m_headers; }
    size_t Updates() const { return m_updates; }

private:
    size_t SkipBlanks(size_t at) const {
        while (at < m_size && IsBlank(m_data[at])) ++at;
        return at;
    }

    PDFToken TokenAt(size_t at) {
        m_input.clear();
        m_input.seekg(static_cast<std::streamoff>(at), std::ios::beg);
        m_tokenizer.TokenizeFromPosition(&m_input, static_cast<unsigned int>(at));
        return m_tokenizer.Next(true);
    }

    bool StartsWith(size_t at, const char* text) const {
        const size_t n = std::strlen(text);
        return at + n <= m_size && std::memcmp(m_data + at, text, n) == 0;
    }

    // A comment on a line of its own between the parts of an update (a
    // writer's signature line): allowed while it names nothing a reader
    // that searches the bytes would take for structure.
    bool SkipHarmlessComments(size_t& at) {
        for (;;) {
            at = SkipBlanks(at);
            if (at >= m_size || m_data[at] != '%') return true;
            if (at > 0 && !IsEol(m_data[at - 1])) return false;
            size_t end = at;
            while (end < m_size && !IsEol(m_data[end])) ++end;
            const std::string_view text(reinterpret_cast<const char*>(m_data + at), end - at);
            for (const char* word : {"obj", "xref", "trailer", "EOF"})
                if (text.find(word) != std::string_view::npos) return false;
            at = end;
        }
    }

    // No comment among the tokens from `from` up to `end` (or up to the
    // keyword stream, after which the data follow).
    bool NoCommentsBetween(size_t from, size_t end) {
        PDFToken t = TokenAt(from);
        for (;;) {
            if (t.GetByteOffset() >= end) return true;
            if (t.IsComment()) return false;
            if (t.IsOfKind(PDFToken::STREAM_BEGIN) || t.IsOfKind(PDFToken::END_OF_INPUT)) return true;
            t = m_tokenizer.Next(true);
        }
    }

    // One "n g obj ... endobj" at `at`, without comments; `at` moves past it.
    bool ReadObject(size_t& at, std::map<unsigned int, StoredObject>& objects, std::unique_ptr<PDFObj>& parsed) {
        const size_t header = at;
        const PDFToken number = TokenAt(at);
        if (!number.IsOfKind(PDFToken::INTEGER) || number.GetByteOffset() != header || number.GetInteger() <= 0)
            return false;
        const PDFToken generation = m_tokenizer.Next(true);
        if (!generation.IsOfKind(PDFToken::INTEGER) || generation.GetInteger() < 0 || generation.GetInteger() > 65535)
            return false;
        if (!m_tokenizer.Next(true).IsOfKind(PDFToken::OBJ_BEGIN)) return false;
        parsed.reset(m_parser.ParseIndirectObject(static_cast<unsigned int>(header), false, false));
        if (parsed == nullptr || parsed->GetByteOffset() != header || !IsValueKind(parsed->GetKind())) return false;
        // An object the parser finds readers read two ways (a key given
        // twice with different values, a name they lex differently): in
        // the cross-reference stream's dictionary, where no reached-object
        // judgement looks, it decides which catalog a reader shows.
        // Any value inside it as well: a catalog copy's every key, a store's
        // arrays.
        if (HoldsReadTwoWays(parsed.get(), 0)) return false;
        // In an encrypted document every string and stream it adds must
        // decrypt under the document's handler (AES data a whole number of
        // blocks after their vector, padded): one written in the clear is
        // read by some readers as it stands, while others fail on it and
        // read no document. Its own cross-reference stream is in the clear.
        if (!DecryptsUnderTheHandler(header, parsed.get())) return false;
        const size_t end = header + parsed->GetByteSize();
        if (!NoCommentsBetween(header, end)) return false;
        const PDFToken close = TokenAt(end);
        if (!close.IsOfKind(PDFToken::OBJ_END)) return false;
        at = close.GetByteOffset() + close.GetByteSize();
        const unsigned int n = static_cast<unsigned int>(number.GetInteger());
        if (header < m_base ||
            !objects.emplace(n, StoredObject{header - m_base, static_cast<unsigned int>(generation.GetInteger())})
                 .second)
            return false;
        m_touched.insert(n);
        m_headers.insert(header);
        return true;
    }

    bool DecryptsUnderTheHandler(size_t header, PDFObj* parsed) {
        if (m_doc == nullptr || !m_doc->IsEncrypted() || IsStreamOfType(parsed, L"XRef")) return true;
        try {
            PDFObjectParser again(&m_input, m_doc);
            std::unique_ptr<PDFObj> decrypted(
                again.ParseIndirectObject(static_cast<unsigned int>(header), false, true));
            return decrypted != nullptr;
        } catch (const qorstd::QORException&) {
            return false;
        }
    }

    // An object's value, not a piece of file structure read as one.
    static bool IsValueKind(PDFObj::PDFObjKind kind) {
        switch (kind) {
            case PDFObj::PDF_ARRAY:
            case PDFObj::PDF_BOOLEAN:
            case PDFObj::PDF_STRING:
            case PDFObj::PDF_INTEGER:
            case PDFObj::PDF_REAL:
            case PDFObj::PDF_DICTIONARY:
            case PDFObj::PDF_NAME:
            case PDFObj::PDF_STREAM:
            case PDFObj::PDF_NULL:
            case PDFObj::PDF_REFERENCE: return true;
            default: return false;
        }
    }

    static bool IsStreamOfType(PDFObj* obj, const wchar_t* type) {
        auto* stream = dynamic_cast<PDFStreamContent*>(obj);
        if (stream == nullptr) return false;
        auto* name = dynamic_cast<PDFName*>(stream->GetDictEntry(QORStringW(L"Type")));
        return name != nullptr && name->GetValue() == type;
    }

    static bool DirectInteger(PDFObj* obj, long long& value) {
        auto* i = dynamic_cast<PDFInteger*>(obj);
        if (i == nullptr) return false;
        value = i->GetValue();
        return true;
    }

    // The numbers an object stream of the update holds, each once, in
    // their order; refused in any but the plain form (typed and counted in
    // place, no /Extends, whose objects would come from elsewhere, laid
    // out as every reader slices it).
    bool ReadObjectStream(unsigned int number, PDFStreamContent* stream,
                          std::map<unsigned int, std::pair<unsigned int, unsigned int>>& compressed) {
        const ObjectStreamHead head = ReadObjectStreamHead(*stream, m_doc);
        if (!head.Plain() || static_cast<unsigned long long>(*head.count) > kMaxRows) return false;
        const long long count = *head.count;
        const qorstd::QORArray<unsigned char> data = stream->GetDecodedData(m_doc);
        const ObjectStreamIndex index = ReadObjectStreamIndex(data, count, m_doc, nullptr);
        // Laid out otherwise, some readers read its objects cut short or
        // shifted: the catalog it holds could lose entries for them.
        if (index.broken || !ObjectStreamSlicedAlike(data, *head.first, index.pairs)) return false;
        for (const ObjectStreamPair& pair : index.pairs) {
            if (pair.number <= 0 || pair.offset < 0) return false;
            const unsigned int held = static_cast<unsigned int>(pair.number);
            if (!compressed.emplace(held, std::make_pair(number, pair.index)).second) return false;
            m_touched.insert(held);
        }
        // Every pair /N names, each read.
        return !index.broken;
    }

    // A reference in a trailer dictionary; absent is allowed, anything
    // else than a reference is not.
    static bool TrailerReference(const PDFDictMap& entries, const wchar_t* key, bool& present, PDFReference& value) {
        auto it = entries.find(QORStringW(key));
        present = it != entries.end() && it->second != nullptr;
        if (!present) return true;
        auto* reference = dynamic_cast<PDFReferenceObj*>(it->second);
        if (reference == nullptr) return false;
        value = reference->GetValue();
        return true;
    }

    bool TakeTrailer(const PDFDictMap& entries, const std::set<long long>& prev) {
        long long chained = 0;
        auto p = entries.find(QORStringW(L"Prev"));
        if (p == entries.end() || !DirectInteger(p->second, chained) || prev.count(chained) == 0) return false;
        // A hybrid section hides rows from readers that skip it.
        if (entries.find(QORStringW(L"XRefStm")) != entries.end()) return false;
        TrailerNames names;
        if (!TrailerReference(entries, L"Root", names.hasRoot, names.root)) return false;
        auto info = entries.find(QORStringW(L"Info"));
        const PDFObj* infoValue = info != entries.end() ? info->second : nullptr;
        if (infoValue != nullptr && typeid(*infoValue) == typeid(PDFDictionary)) {
            names.hasDirectInfo = true;
            names.directInfo = StoredBytes(m_bytes, info->second);
            if (names.directInfo.empty()) return false;
        } else if (!TrailerReference(entries, L"Info", names.hasInfo, names.info)) {
            return false;
        }
        m_trailers.push_back(names);
        return true;
    }

    // A classic section at `at`, read as the document reading reads it,
    // then held to the tight form: "xref" and each line after it right
    // after the line end before, subsection lines of two numbers and one
    // space, rows of exactly 20 bytes, no comment; each number listed once.
    // Then the trailer.
    bool ReadClassicSection(size_t& at, std::map<unsigned int, StoredObject>& listed, std::set<unsigned int>& numbers) {
        std::unique_ptr<PDFObj> parsed(m_parser.ParseDirectObject(static_cast<unsigned int>(at), false));
        auto* section = dynamic_cast<PDFXRefSection*>(parsed.get());
        if (section == nullptr || section->GetByteOffset() != at || section->GetReadLeniently() ||
            section->GetLooselyLaidOut() || section->GetCommentsPassed() || section->GetNumberRepeated())
            return false;
        // Its numbers and counts read as integers, each below 2^31: no
        // subsection runs past 2^32 - 1.
        for (std::pair<unsigned int, XRefData> row; section->TakeRow(row);) {
            const unsigned int number = row.first;
            if (row.second.generation > 65535 || !numbers.insert(number).second) return false;
            if (number != 0) m_touched.insert(number);
            if (!row.second.isFree) {
                if (number == 0) return false;
                listed.emplace(number, StoredObject{row.second.offset, row.second.generation});
            }
        }
        // Laid out tightly, the section ends where "trailer" stands, or with
        // no subsection a line end before it.
        std::unique_ptr<PDFObj> trailer(
            m_parser.ParseDirectObject(static_cast<unsigned int>(at + section->GetByteSize()), false));
        auto* t = dynamic_cast<PDFTrailer*>(trailer.get());
        if (t == nullptr) return false;
        const size_t start = t->GetByteOffset(), end = start + t->GetByteSize();
        if (!NoCommentsBetween(start, end)) return false;
        m_pendingTrailer = t->GetValue();
        m_trailerObject = std::move(trailer);
        at = end;
        return true;
    }

    // The rows of a cross-reference stream of the update.
    bool ReadXRefStream(PDFStreamContent* stream, std::map<unsigned int, StoredObject>& listed,
                        std::map<unsigned int, std::pair<unsigned int, unsigned int>>& compressedListed,
                        std::set<unsigned int>& numbers) {
        if (stream->GetDictEntry(QORStringW(L"F")) != nullptr) return false;
        long long size = 0;
        if (!DirectInteger(stream->GetDictEntry(QORStringW(L"Size")), size) || size < 0) return false;
        // Three widths exactly, the rows readable field by field.
        auto* w = dynamic_cast<PDFArray*>(stream->GetDictEntry(QORStringW(L"W")));
        if (w == nullptr || w->Size() != 3) return false;
        XRefStreamLayout layout;
        if (layout.ReadWidths(*stream) != nullptr || layout.RowsUnreadable() != nullptr) return false;
        if (layout.ReadRuns(*stream, size) != nullptr) return false;
        // Every number below 2^32 - 1, and rows few enough to count, before
        // anything is inflated.
        for (const auto& r : layout.runs)
            if (r.first + r.second > 0xFFFFFFFFLL) return false;
        if (layout.total > kMaxRows) return false;
        const qorstd::QORArray<unsigned char> data = stream->GetDecodedData(m_doc);
        if (!layout.DataFits(data.GetSize())) return false;
        XRefStreamRows rows(layout, data.GetData());
        for (XRefStreamRow row; rows.Next(row);) {
            if (!numbers.insert(row.number).second) return false;
            if (row.number != 0) m_touched.insert(row.number);
            // A free row too: poppler fails its reading of the whole table on
            // one it does not read, and reads the file rebuilt (ReaderPaths.md
            // P-XSS-GEN).
            if (!row.ThirdFieldReadByEveryReader()) return false;
            if (row.type == 0) continue;
            if (row.number == 0 || row.second > 0xFFFFFFFFull || row.third > 0xFFFFFFFFull) return false;
            if (row.type == 1) {
                listed.emplace(row.number,
                               StoredObject{static_cast<size_t>(row.second), static_cast<unsigned int>(row.third)});
            } else if (row.type == 2) {
                compressedListed.emplace(row.number, std::make_pair(static_cast<unsigned int>(row.second),
                                                                    static_cast<unsigned int>(row.third)));
            } else {
                return false;
            }
        }
        m_pendingTrailer = stream->GetDict();
        return true;
    }

    // "startxref", the offset of the section just read, "%%EOF".
    bool ReadTail(size_t& at, long long section) {
        if (!SkipHarmlessComments(at)) return false;
        const PDFToken keyword = TokenAt(at);
        if (!keyword.IsOfKind(PDFToken::STARTXREF) || keyword.GetByteOffset() != at) return false;
        const PDFToken value = m_tokenizer.Next(true);
        if (!value.IsOfKind(PDFToken::INTEGER) || value.GetInteger() != section) return false;
        const PDFToken marker = m_tokenizer.Next(true);
        if (!marker.IsOfKind(PDFToken::EOF_MARKER)) return false;
        at = marker.GetByteOffset() + marker.GetByteSize();
        return true;
    }

    bool ReadUpdate(size_t& at, const std::set<long long>& prev, long long& section) {
        std::map<unsigned int, StoredObject> objects;
        std::map<unsigned int, std::pair<unsigned int, unsigned int>> compressed;
        std::map<unsigned int, StoredObject> listed;
        std::map<unsigned int, std::pair<unsigned int, unsigned int>> compressedListed;
        std::set<unsigned int> numbers;
        for (;;) {
            if (!SkipHarmlessComments(at) || at >= m_size) return false;
            if (StartsWith(at, "xref")) {
                if (at < m_base) return false;
                section = static_cast<long long>(at - m_base);
                if (!ReadClassicSection(at, listed, numbers)) return false;
                break;
            }
            const size_t header = at;
            std::unique_ptr<PDFObj> parsed;
            if (!ReadObject(at, objects, parsed)) return false;
            auto* stream = dynamic_cast<PDFStreamContent*>(parsed.get());
            // A stream any reader may take for an object stream holds what
            // it holds only in the plain form.
            if (stream != nullptr && ReadObjectStreamHead(*stream, m_doc).typed &&
                !ReadObjectStream(parsed->GetObjectNumber(), stream, compressed))
                return false;
            if (IsStreamOfType(parsed.get(), L"XRef")) {
                if (header < m_base) return false;
                section = static_cast<long long>(header - m_base);
                if (!ReadXRefStream(stream, listed, compressedListed, numbers)) return false;
                m_trailerObject = std::move(parsed);
                // The section's own object may go unlisted.
                const unsigned int self = m_trailerObject->GetObjectNumber();
                if (listed.count(self) == 0) objects.erase(self);
                break;
            }
        }
        if (!TakeTrailer(m_pendingTrailer, prev)) return false;
        // Listed exactly where they stand, and nothing stored unlisted.
        if (listed.size() != objects.size() || compressedListed.size() != compressed.size()) return false;
        for (const auto& o : objects) {
            auto it = listed.find(o.first);
            if (it == listed.end() || it->second.offset != o.second.offset ||
                it->second.generation != o.second.generation)
                return false;
        }
        for (const auto& c : compressed) {
            auto it = compressedListed.find(c.first);
            if (it == compressedListed.end() || it->second != c.second) return false;
        }
        return ReadTail(at, section);
    }

    const qorstd::QORArray<unsigned char>& m_bytes;
    const unsigned char* m_data;
    size_t m_size;
    MemoryInputStream m_input;
    PDFObjectParser m_parser;
    PDFTokenizer m_tokenizer;
    PDFDoc* m_doc;
    size_t m_base;
    std::set<unsigned int> m_touched;
    std::set<size_t> m_headers;
    std::vector<TrailerNames> m_trailers;
    PDFDictMap m_pendingTrailer;
    std::unique_ptr<PDFObj> m_trailerObject;  // owns the entries of m_pendingTrailer
    size_t m_updates = 0;
};

// The value of the last startxref in bytes [0, end): what the signed
// revision names as its newest section.
bool SignedStartxref(const qorstd::QORArray<unsigned char>& bytes, size_t end, PDFDoc* doc, long long& value) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.GetData()), end);
    const size_t at = FindStartxref(text, 0, end, StartxrefFind::kBytes);
    if (at == std::string_view::npos) return false;
    MemoryInputStream input(bytes.GetData(), end);
    PDFObjectParser parser(&input, doc);
    std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(at), false));
    auto* startxref = dynamic_cast<PDFStartxref*>(obj.get());
    if (startxref == nullptr) return false;
    value = startxref->GetValue();
    return true;
}

// Whether the file ends as readers expect one newest section: "%%EOF" and
// at most one end of line after it, the last startxref within the last
// kilobyte.
bool TailIsPlain(const qorstd::QORArray<unsigned char>& bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize());
    size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    if (end > 0 && text[end - 1] == '\r') --end;
    if (end < 5 || text.substr(end - 5, 5) != "%%EOF") return false;
    const size_t startxref = FindStartxref(text, 0, text.size(), StartxrefFind::kBytes);
    return startxref != std::string_view::npos && text.size() - startxref <= kTailWindow;
}

// The same stored object: the same place in the file, or the same entry of
// the same object stream.
bool SameRecord(const XRefTableData* a, const XRefTableData* b) {
    if (a == nullptr || b == nullptr) return a == b;
    if (a->isFree != b->isFree || a->isCompressed != b->isCompressed || a->isRepaired || b->isRepaired) return false;
    if (a->isFree) return true;
    if (a->isCompressed) return a->objStmNumber == b->objStmNumber && a->objStmIndex == b->objStmIndex;
    return a->offset == b->offset && a->generation == b->generation;
}

bool SameReference(bool hasA, const PDFReference& a, unsigned int number, unsigned int generation) {
    if (number == 0) return !hasA;
    return hasA && a.GetObjectNum() == number && a.GetGenerationNum() == generation;
}

bool OnlyValidationDataFollows(PDFDoc& whole, const qorstd::QORArray<unsigned char>& bytes, size_t signedEnd) {
    // The covered bytes read as the document the signer signed, in place.
    const std::unique_ptr<PDFFile> signedPart = PDFFile::OpenInPlace(bytes.GetData(), signedEnd, false);
    PDFDoc& covered = *signedPart->m_doc;

    // (a) One newest section, named once, where every reader finds it, and
    // the whole document read one way. The content of a page or form that
    // the signed revision stores unchanged reads as it read when signed,
    // whatever it holds: the updates changed nothing there, so it is not
    // read again (a long-term signature over pages of much content costs
    // what the signature alone does).
    if (whole.IsAmbiguousPast(covered, signedEnd, nullptr)) return false;
    if (!TailIsPlain(bytes)) return false;

    // (b) The updates after it, strictly formed, chained to its section.
    std::set<long long> firstPrev{covered.GetLastXRefOffset()};
    long long named = 0;
    if (SignedStartxref(bytes, signedEnd, &covered, named)) firstPrev.insert(named);
    StrictUpdates updates(bytes, &whole, whole.GetOffsetBase());
    if (!updates.Read(signedEnd, firstPrev)) return false;
    if (whole.GetTotalRevisionCount() != covered.GetTotalRevisionCount() + updates.Updates()) return false;

    XRefTable& wholeTable = *whole.GetXRefTable();
    XRefTable& coveredTable = *covered.GetXRefTable();
    const int last = static_cast<int>(whole.GetTotalRevisionCount()) - 1;
    const int coveredLast = static_cast<int>(covered.GetTotalRevisionCount()) - 1;

    // (d) Every update's trailer names the signed revision's catalog and
    // information dictionary, as its own newest trailer names them: readers
    // take those of the newest trailer alone.
    // Both as that trailer wrote them, generation included.
    const PDFReference rootRead = coveredTable.GetRootReference(coveredLast);
    const PDFReference infoRead = coveredTable.GetInfoReference(coveredLast);
    const unsigned int root = rootRead.GetObjectNum();
    const unsigned int info = infoRead.GetObjectNum();
    if (root == 0 || wholeTable.FindLastRootObjNum(last) != root) return false;
    // An /Info the signed revision's newest trailer wrote whole: each
    // update writes it again byte for byte as that trailer stored it, never
    // a reference nor another dictionary. Another spelling of the same
    // values (key order, a hex string, an escape, a space) is a change: what
    // did not change is what stands unchanged in the file.
    const XRefTrailerContent& signedTrailer = coveredTable.GetTrailerContent(coveredLast);
    auto signedDirect = signedTrailer.find(QORStringW(L"Info"));
    PDFObj* directInfo = signedDirect != signedTrailer.end() ? signedDirect->second : nullptr;
    const std::string_view directInfoBytes =
        directInfo != nullptr ? StoredBytes(bytes, directInfo) : std::string_view();
    if (directInfo != nullptr && directInfoBytes.empty()) return false;
    for (const TrailerNames& t : updates.Trailers()) {
        if (!SameReference(t.hasRoot, t.root, root, rootRead.GetGenerationNum())) return false;
        if ((directInfo != nullptr) != t.hasDirectInfo) return false;
        if (directInfo != nullptr && directInfoBytes != t.directInfo) return false;
        if (!SameReference(t.hasInfo, t.info, info, infoRead.GetGenerationNum())) return false;
    }
    std::vector<unsigned int> pending;
    // What a direct /Info refers to is the document's as well.
    if (directInfo != nullptr) CollectReferences(directInfo, pending, 0);
    // The encryption as the signed revision's (the file identifier may
    // change with every save: it shows nothing).
    const XRefTrailerContent& keptNow = wholeTable.FindLastTrailerContent(last);
    const XRefTrailerContent& keptThen = coveredTable.FindLastTrailerContent(coveredLast);
    auto encryptNow = keptNow.find(QORStringW(L"Encrypt"));
    auto encryptThen = keptThen.find(QORStringW(L"Encrypt"));
    if ((encryptNow == keptNow.end()) != (encryptThen == keptThen.end())) return false;
    if (encryptNow != keptNow.end()) {
        if (encryptNow->second == nullptr || !encryptNow->second->IsEqual(encryptThen->second)) return false;
        CollectReferences(encryptNow->second, pending, 0);
    }

    // The catalogs: the same but for the validation-data entries.
    PDFDictionary* catalog = whole.GetRoot(last);
    PDFDictionary* coveredCatalog = covered.GetRoot(coveredLast);
    if (catalog->GetKind() != PDFObj::PDF_DICTIONARY || coveredCatalog->GetKind() != PDFObj::PDF_DICTIONARY)
        return false;
    if (catalog->GetDictEntry(QORStringW(L"DSS")) == nullptr) return false;
    QORVector<QORStringW> onlyHere, differing, onlyThere;
    catalog->Compare(coveredCatalog, onlyHere, differing, onlyThere);
    for (const QORVector<QORStringW>* keys : {&onlyHere, &differing, &onlyThere})
        for (size_t i = 0; i < keys->GetSize(); ++i)
            if (!ValidationDataKey(keys->GetAt(i))) return false;

    // (c) Everything else the document reaches is the signed revision's
    // stored object, untouched by any update: the cross-reference records
    // are compared, the objects only walked (stream data never read).
    for (const auto& entry : coveredCatalog->GetDict())
        if (!ValidationDataKey(entry.first)) CollectReferences(entry.second, pending, 0);
    if (info != 0) pending.push_back(info);
    std::set<unsigned int> visited{root};
    const std::set<unsigned int>& touched = updates.Touched();
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (!visited.insert(number).second) continue;
        if (touched.count(number) != 0) return false;
        const XRefTableData* now = wholeTable.FindXRefRecord(number, last);
        const XRefTableData* then = coveredTable.FindXRefRecord(number, coveredLast);
        if (!SameRecord(now, then)) return false;
        if (then == nullptr || then->isFree) continue;
        if (then->isCompressed) pending.push_back(then->objStmNumber);
        CollectReferences(covered.GetObject(number, coveredLast, false), pending, 0);
    }

    return true;
}

}  // namespace

bool PDFSignatureInfo::CoversWholeDocumentButValidationData() const {
    try {
        if (!CoversWholeRevision()) return false;
        PDFDoc* doc = Doc();
        const qorstd::QORArray<unsigned char>& bytes = FileBytes();
        PDFByteRange range = Dictionary()->GetByteRangeValue();
        const size_t end = static_cast<size_t>(range.SortAndVerifyWithin(bytes.GetSize()));
        if (end >= bytes.GetSize()) return false;
        return OnlyValidationDataFollows(*doc, bytes, end);
    } catch (const qorstd::QORException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace QORPDFCoreLib
