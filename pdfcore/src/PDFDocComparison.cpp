// Whether readers may read the document two ways: the reading this library
// takes compared with a rebuild of the table, with the table other readers
// follow, with later copies of an object and with a stream's data as /Length
// and as endstream end them. Its answer decides whether a revision may be
// added, so it stands apart from the reading it judges (PDFDocTail.cpp,
// PDFDocRows.cpp, PDFDocRebuild.cpp). The readers it models, and every
// rule with the split it stands for, are in PDFReaderSplits.h.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFReaderSplits.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFilter.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// How many /Root keys a judgement of the catalog a rebuild takes reads.
const size_t kMaxRootKeys = 65536;

// The record of `number` in records ascending by number (as NewestRecords
// gives them), looked up by halving; null when none.
const XRefTableData* RecordOf(const std::vector<std::pair<unsigned int, const XRefTableData*>>& records,
                              unsigned int number) {
    auto it = std::lower_bound(
        records.begin(), records.end(), number,
        [](const std::pair<unsigned int, const XRefTableData*>& e, unsigned int n) { return e.first < n; });
    return it != records.end() && it->first == number ? it->second : nullptr;
}

// The offsets of the headers (of `headers`) of every object some reader's
// rebuild reads as an object stream: the widest of the readers' ways of
// finding them, so that no copy one of them takes goes unjudged.
std::set<unsigned int> ObjectStreamsSomeRebuildReads(std::string_view bytes, const std::vector<ObjectHeader>& headers) {
    constexpr bool byPrefix = SomeRebuildTakes(&ReaderModel::objectStreams, RebuiltObjectStreams::kNamePrefix);
    std::set<unsigned int> at;
    for (size_t name : PDFTokenizer::FindNames(bytes, "ObjStm", byPrefix))
        if (const ObjectHeader* h = EnclosingHeader(headers, name)) at.insert(h->offset);
    return at;
}

// The stored bytes of the object `parser` reads at `offset` (white space
// and comments before its header passed, as the parser passes them), from
// its header on, its stream data included; empty when none reads.
std::string_view StoredObject(PDFObjectParser& parser, std::string_view bytes, unsigned int offset) {
    auto obj = TryReading([&] { return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(offset, false, false)); });
    if (!obj || obj.Value() == nullptr) return std::string_view();
    const size_t from = obj.Value()->GetByteOffset();
    const size_t to = from + obj.Value()->GetByteSize();
    return to > from && to <= bytes.size() ? bytes.substr(from, to - from) : std::string_view();
}

// Whether the tokens from `from` to the end of the input close the object
// they stand in, read by the tokenizer: an endobj, or the keyword stream
// and an endstream after it (stream data end there for a reader that does
// not trust /Length, and nothing after them is taken into the object,
// whatever follows endstream). Where bytes do not read as a token (a hex
// string with other bytes), readers' lexers go on after them, as this
// reading does; a string never closed runs to the end and leaves the
// object open.
bool ObjectClosedAfter(std::string_view bytes, size_t from) {
    while (from < bytes.size()) {
        const std::string_view rest = bytes.substr(from);
        MemoryInputStream input(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
        PDFTokenizer tokenizer;
        auto closed = TryReading([&] {
            tokenizer.TokenizeFromPosition(&input, 0);
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::OBJ_END)) return true;
                if (token.IsOfKind(PDFToken::END_OF_INPUT)) return false;
                if (token.IsOfKind(PDFToken::STREAM_BEGIN))
                    return PDFTokenizer::FirstKeyword(rest, "endstream", token.GetByteOffset() + token.GetByteSize()) !=
                           std::string_view::npos;
            }
        });
        if (closed) return closed.Value();
        from += std::max<size_t>(tokenizer.GetByteOffset(), 1);
    }
    return false;
}

// Whether the keyword after an object's stored bytes is its endobj, read
// by the tokenizer (comments and white space passed).
bool EndsInEndobj(std::string_view bytes, std::string_view stored) {
    if (stored.empty()) return false;
    const size_t end = static_cast<size_t>(stored.data() + stored.size() - bytes.data());
    const std::optional<PDFToken> token = TokenAfter(bytes, end, 256);
    return token && token->IsOfKind(PDFToken::OBJ_END);
}

// The last header of each number in a scan, and how many it has: sorted by
// number, so that a document of many objects costs no node per number.
class LastHeaders {
public:
    explicit LastHeaders(std::vector<ObjectHeader> headers) : m_headers(std::move(headers)) {
        // Stable: within a number, the file's order stays, and the last wins.
        std::stable_sort(m_headers.begin(), m_headers.end(),
                         [](const ObjectHeader& a, const ObjectHeader& b) { return a.number < b.number; });
        size_t kept = 0;
        for (size_t i = 0; i < m_headers.size(); ++i) {
            if (kept != 0 && m_headers[kept - 1].number == m_headers[i].number) {
                m_headers[kept - 1] = m_headers[i];
                ++m_counts[kept - 1];
                continue;
            }
            m_headers[kept++] = m_headers[i];
            m_counts.push_back(1);
        }
        m_headers.resize(kept);
    }
    const ObjectHeader* Find(unsigned int number) const {
        const size_t at = Index(number);
        return at < m_headers.size() ? &m_headers[at] : nullptr;
    }
    unsigned int Count(unsigned int number) const {
        const size_t at = Index(number);
        return at < m_headers.size() ? m_counts[at] : 0;
    }

private:
    size_t Index(unsigned int number) const {
        auto it = std::lower_bound(m_headers.begin(), m_headers.end(), number,
                                   [](const ObjectHeader& h, unsigned int n) { return h.number < n; });
        return it != m_headers.end() && it->number == number ? static_cast<size_t>(it - m_headers.begin())
                                                             : m_headers.size();
    }
    std::vector<ObjectHeader> m_headers;
    std::vector<unsigned int> m_counts;
};

}  // namespace

void PDFDoc::Reader::NoteAmbiguity(const wchar_t* why) {
    if (m_doc.m_reading->ambiguity.empty()) m_doc.m_reading->ambiguity = QORStringW(why);
}

bool PDFDoc::IsAmbiguous(QORStringW* why) {
    const wchar_t* text = nullptr;
    if (m_reading->ambiguousTail)
        text = kTwoSectionsText;
    else if (!m_reading->ambiguity.empty())
        text = m_reading->ambiguity.c_str();
    else if (Reader(*this).ObjectStreamRepeatsANumber())
        text = kObjectStreamText;
    else
        text = Reader(*this).ReachedAmbiguity();
    if (text != nullptr && why != nullptr) *why = QORStringW(text);
    return text != nullptr;
}

void PDFDoc::CheckTailIsUnambiguous() {
    QORStringW why;
    if (!IsAmbiguous(&why)) return;
    m_logger->Warn(std::wstring(L"No revision is written: ") + why.c_str());
    Fail(why.c_str(), ERR_MALFORMED_DOCUMENT, "CheckTailIsUnambiguous");
}

const wchar_t* PDFDoc::Reader::ReachedAmbiguity() {
    if (m_doc.m_reading->reachedChecked >= 0) return m_doc.m_reading->reachedWhy;
    if (m_doc.m_xrefTable.GetRevisionsCount(false) == 0) return nullptr;  // built in memory, nothing read yet
    m_doc.m_reading->reachedChecked = 1;
    struct NoteBareFailures {
        explicit NoteBareFailures(PDFDoc& d) : doc(d) { doc.m_reading->notingBareFailures = true; }
        ~NoteBareFailures() {
            doc.m_reading->notingBareFailures = false;
            doc.m_reading->bareFailures.clear();
            doc.m_reading->keyFailed = false;
            doc.m_reading->namedByKeys.clear();
        }
        PDFDoc& doc;
    } noting(m_doc);
    std::map<unsigned int, const wchar_t*> suspects = m_doc.m_reading->suspects;
    // Ascending by number: looked up by halving, with no node per number.
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest = m_doc.m_xrefTable.NewestRecords(-1);
    auto newestOf = [&newest](unsigned int number) { return RecordOf(newest, number); };
    // Whether a number named where a key should stand, by the end of a
    // reference readers' lexers read alike, has an object: mupdf reads
    // "n 0R" as no reference and n+2^32 as n, poppler and PDFBox a reference
    // to n and a real, so they show alike only where n is nothing.
    auto namedByKeysHeld = [&] {
        for (const unsigned int named : m_doc.m_reading->namedByKeys) {
            const XRefTableData* record = newestOf(named);
            if ((record != nullptr && !record->isFree) || HeaderIndex().count(named) != 0) return true;
        }
        return false;
    };
    // Objects of object streams: the place the row names must hold the
    // number (readers that go by the place read another object or none),
    // and the stream must be stored as an object of its own.
    std::map<unsigned int, std::vector<unsigned int>> heldAt;  // per stream, the number at each place
    for (const auto& entry : newest) {
        const XRefTableData& record = *entry.second;
        if (record.isFree || !record.isCompressed) continue;
        const XRefTableData* stream = newestOf(record.objStmNumber);
        if (stream != nullptr && !stream->isFree && stream->isCompressed) {
            suspects.emplace(entry.first, kNestedObjectStreamText);
            continue;
        }
        auto held = heldAt.find(record.objStmNumber);
        if (held == heldAt.end()) {
            held = heldAt.emplace(record.objStmNumber, std::vector<unsigned int>()).first;
            // Not readable: its objects read as absent for every reader.
            auto data = TryReading([&]() -> const ObjectStreamData* {
                PDFStreamContent* content =
                    dynamic_cast<PDFStreamContent*>(m_doc.GetObject(record.objStmNumber, -1, true));
                return content != nullptr && m_doc.IsDictOfType(content, QORStringW(L"ObjStm"))
                           ? m_doc.ObjectStream(record.objStmNumber, content, -1)
                           : nullptr;
            });
            if (data && data.Value() != nullptr) {
                held->second.assign(data.Value()->offsets.size(), 0);
                for (const ObjectStreamData::Entry& e : data.Value()->offsets)
                    if (e.index < held->second.size()) held->second[e.index] = e.number;
            }
        }
        // A stream no reader reads holds nothing for any of them.
        if (held->second.empty()) continue;
        if (record.objStmIndex >= held->second.size() || held->second[record.objStmIndex] != entry.first)
            suspects.emplace(entry.first, kObjectStreamIndexText);
    }
    // What the document reaches from its trailer: a suspect met, or a
    // reference whose generation is not its object's, makes readers split.
    std::set<unsigned int> visited;
    std::vector<unsigned int> pending;
    const wchar_t* found = nullptr;
    auto meet = [&](unsigned int number, unsigned int generation, bool checkGeneration) {
        if (found != nullptr || number == 0) return;
        auto suspect = suspects.find(number);
        if (suspect != suspects.end()) {
            found = suspect->second;
            return;
        }
        const XRefTableData* record = newestOf(number);
        // Marked free, with a header of it in the input: poppler and PDFBox
        // read that object, mupdf and qpdf none.
        if (record != nullptr && record->isFree && m_doc.m_reading->zeroRows.count(number) == 0 &&
            HeaderIndex().count(number) != 0) {
            found = kFreeHeaderText;
            return;
        }
        if (checkGeneration && record != nullptr && !record->isFree &&
            generation != (record->isCompressed ? 0u : record->generation)) {
            found = kGenerationText;
            return;
        }
        if (visited.insert(number).second) pending.push_back(number);
    };
    unsigned int walking = 0;  // the object whose values `collect` reads
    std::function<void(PDFObj*, int)> collect = [&](PDFObj* value, int depth) {
        if (value == nullptr || found != nullptr || depth > PDF_MAX_NESTING_DEPTH) return;
        if (value->GetReadTwoWays() != nullptr) {
            found = value->GetReadTwoWays();
            // Which value, for the log: the refusal's text names its kind only.
            std::wstring shown(value->ToString(0, true).c_str());
            if (shown.size() > 80) shown = shown.substr(0, 80) + L"...";
            const std::wstring where = walking == 0 ? L"The trailer" : L"Object " + std::to_wstring(walking);
            m_doc.m_logger->Error((where + L" is read two ways at: " + shown).c_str());
            return;
        }
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            meet(reference->GetValue().GetObjectNum(), reference->GetValue().GetGenerationNum(), true);
        } else if (auto* array = dynamic_cast<PDFArray*>(value)) {
            for (unsigned long i = 0; i < array->Size(); ++i) collect(array->GetAt(i), depth + 1);
        } else if (auto* dictionary = dynamic_cast<PDFDictionary*>(value)) {
            for (const auto& e : dictionary->GetDict()) collect(e.second, depth + 1);
        }
    };
    XRefTable& table = m_doc.m_xrefTable;
    // The trailer's own references count as any other: a generation that is
    // not its object's is read by some readers and not by others.
    const PDFReference root = table.FindLastRootReference(-1);
    const PDFReference info = table.FindLastInfoReference(-1);
    meet(root.GetObjectNum(), root.GetGenerationNum(), true);
    meet(info.GetObjectNum(), info.GetGenerationNum(), true);
    for (const auto& e : table.FindLastTrailerContent(-1)) collect(e.second, 0);
    while (found == nullptr && !pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        PDFObj* obj = nullptr;
        std::unique_ptr<PDFObj> owned;
        auto read = TryReading([&] { return ReadForReferences(number, owned); });
        if (read) {
            obj = read.Value();
        } else {
            // What this library cannot read may refer to a suspect that
            // readers reach after their rebuild. An object whose row leads
            // to its header but which fails on a dictionary key that is not
            // a name is read two ways whatever else the input holds: PDFBox
            // reads no document, poppler drops the dictionary, a rebuild
            // reads it whole (mupdf). Other failures read alike for them
            // (a stream's end found by its keyword). Where the input holds
            // two copies of a number, a rebuild may besides reach another
            // copy from whatever does not parse here.
            if (!suspects.empty()) {
                found = suspects.begin()->second;
            } else if (const wchar_t* missed = m_doc.StreamEndMissed(number)) {
                found = missed;
            } else if (!m_doc.m_reading->readersTable) {
                const XRefTableData* row = newestOf(number);
                PDFObjectParser probe(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
                // Where no header stands there, the rebuild comparison
                // judges it.
                TryReading([&] {
                    if (row != nullptr && !row->isFree && !row->isCompressed &&
                        probe.IsObjNumCorrect(row->offset, number)) {
                        if (InputHoldsCopies()) {
                            found = kRebuiltText;
                        } else if (m_doc.m_reading->keyFailed || namedByKeysHeld()) {
                            found = kUnparsedText;
                        } else {
                            // Read again past the ends of references that
                            // stand where keys should, to reach what follows
                            // them as readers reach it. Where that fails too,
                            // it reads alike (a stream's end found by its
                            // keyword, a number past 32 bits naming nothing)
                            // and is walked no further. A stray delimiter or
                            // keyword where a value stands parses, and its
                            // value is judged.
                            PDFObjectParser again(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
                            again.PassReferencesEndedAsKeys();
                            auto whole = TryReading([&] {
                                return std::unique_ptr<PDFObj>(again.ParseIndirectObject(row->offset, false, false));
                            });
                            for (const long long named : again.ReferencesEndedAsKeys())
                                if (named <= std::numeric_limits<unsigned int>::max())
                                    m_doc.m_reading->namedByKeys.insert(static_cast<unsigned int>(named));
                            if (namedByKeysHeld()) found = kUnparsedText;
                            if (found == nullptr && whole && whole.Value()) owned = std::move(whole.Value());
                        }
                    }
                    // What did not parse, and where, for the log.
                    if (found == kUnparsedText)
                        m_doc.m_logger->Error((L"Object " + std::to_wstring(number) + L" does not parse: " +
                                               std::wstring(read.Failure().c_str()))
                                                  .c_str());
                });
            }
            // Read past the ends of references where keys stand: walked on.
            if (found != nullptr || !owned) continue;
            obj = owned.get();
        }
        if (found == nullptr && StreamReadTwoWays(obj, owned != nullptr)) found = kRawDeflateText;
        walking = number;
        collect(obj, 0);
    }
    // A failure on a key met while another object parsed, where that parse
    // went on without it (a candidate for the object's kind turned down).
    if (found == nullptr && !m_doc.m_reading->readersTable && (m_doc.m_reading->keyFailed || namedByKeysHeld()))
        found = kUnparsedText;
    // Which readers rebuild the table is not known here (each does on rules
    // of its own grammar): on every document, each object reached must be
    // the copy every rebuild takes. The aside reading of the readers' table
    // leaves that to the document it serves, which compares its objects
    // with the rebuild's one by one.
    const bool compare = !m_doc.m_reading->readersTable;
    if (found == nullptr && compare) found = PageTreeReadTwoWays();
    if (found == nullptr && compare) found = RebuiltReadingDiffers(visited);
    if (found == nullptr && m_doc.EndsInsideObject()) found = kOpenAtEndText;
    if (found == nullptr && compare) found = LaterCopiesDiffer(visited);
    // A catalog found by its type alone, no dictionary of the file naming
    // it: rebuilds that take only a named catalog read no document, those
    // that find it by its type show its pages.
    if (found == nullptr && m_doc.m_reading->rootByType && RebuildsSplitOn(&ReaderModel::catalog))
        found = kRootByTypeText;
    m_doc.m_reading->reachedWhy = found;
    return found;
}

const wchar_t* PDFDoc::Reader::PageTreeReadTwoWays() {
    // Each node read aside as the walk of the reached objects reads it (no
    // stream data), held only while its own kids are judged; a number met
    // twice is judged once (loops are the page walk's to refuse).
    std::set<unsigned int> visited;
    std::vector<std::pair<unsigned int, int>> pending;  // number, depth
    auto read = [&](unsigned int number, std::unique_ptr<PDFObj>& owned) -> PDFObj* {
        auto obj = TryReading([&] { return ReadForReferences(number, owned); });
        return obj ? obj.Value() : nullptr;
    };
    // A value as it stands or, where it is a reference, the object it names.
    auto resolve = [&](PDFObj* value, std::unique_ptr<PDFObj>& owned) -> PDFObj* {
        auto* reference = dynamic_cast<PDFReferenceObj*>(value);
        return reference == nullptr ? value : read(reference->GetValue().GetObjectNum(), owned);
    };
    auto typeIs = [&](PDFDictionary* node, const wchar_t* type) {
        std::unique_ptr<PDFObj> owned;
        auto* name = dynamic_cast<PDFName*>(resolve(node->GetDictEntry(QORStringW(L"Type")), owned));
        return name != nullptr && name->GetValue() == QORStringW(type);
    };
    // Judges `value`, a kid as its parent holds it: a reference goes to
    // `pending`, a dictionary written in place is judged here.
    std::function<const wchar_t*(PDFObj*, int)> judge = [&](PDFObj* value, int depth) -> const wchar_t* {
        if (depth > PDF_MAX_NESTING_DEPTH) return nullptr;
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            const unsigned int number = reference->GetValue().GetObjectNum();
            if (visited.insert(number).second) pending.emplace_back(number, depth);
            return nullptr;
        }
        auto* node = dynamic_cast<PDFDictionary*>(value);
        if (node == nullptr) return nullptr;  // no node for any reader
        PDFObj* kidsEntry = node->GetDictEntry(QORStringW(L"Kids"));
        if (kidsEntry == nullptr) return typeIs(node, L"Page") ? nullptr : kPageTypeText;
        if (!typeIs(node, L"Pages")) return kPageTypeText;
        std::unique_ptr<PDFObj> ownedKids;
        auto* kids = dynamic_cast<PDFArray*>(resolve(kidsEntry, ownedKids));
        for (unsigned long i = 0; kids != nullptr && i < kids->Size(); ++i)
            if (const wchar_t* why = judge(kids->GetAt(i), depth + 1)) return why;
        return nullptr;
    };
    std::unique_ptr<PDFObj> ownedCatalog;
    auto* catalog =
        dynamic_cast<PDFDictionary*>(read(m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum(), ownedCatalog));
    if (catalog == nullptr) return nullptr;
    PDFObj* pages = catalog->GetDictEntry(QORStringW(L"Pages"));
    if (pages == nullptr) return nullptr;
    if (const wchar_t* why = judge(pages, 0)) return why;
    while (!pending.empty()) {
        const auto [number, depth] = pending.back();
        pending.pop_back();
        std::unique_ptr<PDFObj> owned;
        PDFObj* node = read(number, owned);
        // What does not read is the walk of the reached objects' to judge;
        // an object that is a reference is no node for any reader.
        if (node == nullptr || dynamic_cast<PDFReferenceObj*>(node) != nullptr) continue;
        if (const wchar_t* why = judge(node, depth)) return why;
    }
    return nullptr;
}

bool PDFDoc::EndsInsideObject() const {
    std::string copy;
    const std::string_view bytes = ConstReader(*this).InputBytes(copy);
    // The last keyword obj of the input, as a token of its own. An endobj
    // after it closes it, read as readers' lexers read it: not in a comment,
    // a string or a name. Without one, what a save appends is read on as
    // that object's content (its value, where it has none yet, or what
    // follows a value cut short).
    const size_t last = PDFTokenizer::LastKeyword(bytes, "obj");
    return last != std::string_view::npos && !ObjectClosedAfter(bytes, last + 3);
}

const wchar_t* PDFDoc::StreamEndMissed(unsigned int number) {
    const XRefTableData* row = m_xrefTable.FindXRefRecord(number, -1);
    if (row == nullptr || row->isFree || row->isCompressed) return nullptr;
    // Failed before any stream data: looking for its end changes nothing.
    if (m_reading->bareFailures.count(row->offset) != 0) return nullptr;
    PDFObjectParser probe(m_is, this, &m_parseLimits);
    probe.SkipStreamData();
    probe.FindEndstream(true);
    const auto read =
        TryReading([&] { return std::unique_ptr<PDFObj>(probe.ParseIndirectObject(row->offset, false, false)); });
    if (!read && probe.StreamEndPastEndobj()) return kStreamEndText;
    // Which readers rebuild is their own affair: a /Length that does not
    // end the data is read two ways on every document.
    return probe.StreamLengthMissed() ? kStreamLengthText : nullptr;
}

const wchar_t* PDFDoc::Reader::RebuiltReadingDiffers(const std::set<unsigned int>& reached) {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // The rebuilds' readings: the last header of each number in the whole
    // input, as each way of finding headers finds them. Rebuilding readers
    // scan all of it, also what stands before the header, where a number
    // with no later header is still found.
    std::vector<LastHeaders> rebuilds;
    for (HeaderScan scan : kRebuildScans) rebuilds.emplace_back(DocumentObjectHeaders(InputHeaders(scan), 0));
    const LastHeaders& lastOnLine = rebuilds[0];
    static_assert(kRebuildScans[0] == HeaderScan::kLines, "the first rebuild scans lines");
    // The direct reading of the input: its newest revision's records. An
    // object changed here since is compared as the input holds it too: the
    // next save writes it anew from the direct reading, which a reader that
    // read the input otherwise would then see in its place.
    const unsigned long inputRevisions = m_doc.m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return nullptr;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_doc.m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    auto newestOf = [&newest](unsigned int number) { return RecordOf(newest, number); };
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    auto stored = [&](unsigned int offset) { return StoredObject(parser, bytes, offset); };
    // Where the table was rebuilt here, the readers that read it directly
    // are the ones to compare with first.
    // A table that does not read here says less than another catalog does.
    const wchar_t* readers = m_doc.m_reading->tableRebuilt ? ReadersTableDiffers(reached) : nullptr;
    if (readers != nullptr && readers != kUnreadTableText) return readers;
    if (const wchar_t* why = RebuildTakesAnotherCatalog()) return why;
    if (readers != nullptr) return readers;
    std::vector<unsigned int> pending(reached.begin(), reached.end());
    std::set<unsigned int> compared;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (number == 0 || !compared.insert(number).second) continue;
        const XRefTableData* record = newestOf(number);
        // Readers that follow a row at offset 0, or a free or missing one,
        // read no object; a rebuild reads the number's header.
        const bool none = m_doc.m_reading->zeroRows.count(number) != 0 || record == nullptr || record->isFree;
        for (const LastHeaders& last : rebuilds) {
            const ObjectHeader* header = last.Find(number);
            if (none) {
                if (header != nullptr) return kRebuiltText;
                continue;
            }
            if (record->isCompressed) {
                // A header of its own, wherever it stands: rebuilds differ
                // on whether it or the object stream's copy wins (a header
                // after the stream wins in all of them), and the stream's
                // copy may not read for them at all.
                if (header != nullptr) return kRebuiltText;
                continue;
            }
            // A copy no scan of this kind finds is an object for readers
            // that follow the row and none for that rebuild, whatever
            // reader is thought to rebuild: a header with a comment inside
            // it (poppler's and PDFBox's scans), a generation "00" or two
            // line-end bytes before obj (PDFBox's).
            if (header == nullptr) return kRebuiltText;
            if (header->generation != record->generation) return kRebuiltText;
            if (header->offset == record->offset) {
                // A last copy that does not end in endobj (cut off, or its
                // stream keyword broken): PDFBox's rebuild takes an earlier
                // copy that does, the others this one.
                if (lastOnLine.Count(number) > 1 && !EndsInEndobj(bytes, stored(record->offset))) return kRebuiltText;
                continue;
            }
            const std::string_view direct = stored(record->offset);
            if (direct.empty() || direct != stored(header->offset)) return kRebuiltText;
        }
        if (!none && record->isCompressed) pending.push_back(record->objStmNumber);
    }
    return nullptr;
}

const wchar_t* PDFDoc::Reader::LaterCopiesDiffer(const std::set<unsigned int>& reached) {
    const unsigned long inputRevisions = m_doc.m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return nullptr;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_doc.m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    auto newestOf = [&newest](unsigned int number) { return RecordOf(newest, number); };
    // The numbers compared: those reached, and the object streams of those
    // the direct reading takes from one.
    std::set<unsigned int> numbers;
    for (unsigned int number : reached) {
        if (number == 0) continue;
        numbers.insert(number);
        const XRefTableData* record = newestOf(number);
        if (record != nullptr && !record->isFree && record->isCompressed) numbers.insert(record->objStmNumber);
    }
    if (numbers.empty()) return nullptr;
    // Every header some reader's scan finds, in the order of the file.
    std::vector<ObjectHeader> headers = InputHeaders(HeaderScan::kLines);
    {
        const std::vector<ObjectHeader>& byTokens = InputHeaders(HeaderScan::kTokens);
        headers.insert(headers.end(), byTokens.begin(), byTokens.end());
        auto before = [](const ObjectHeader& a, const ObjectHeader& b) {
            return a.offset != b.offset ? a.offset < b.offset : a.number < b.number;
        };
        std::sort(headers.begin(), headers.end(), before);
        headers.erase(std::unique(headers.begin(), headers.end(),
                                  [](const ObjectHeader& a, const ObjectHeader& b) {
                                      return a.offset == b.offset && a.number == b.number;
                                  }),
                      headers.end());
    }
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    auto stored = [&](unsigned int offset) { return StoredObject(parser, bytes, offset); };
    // Each rebuilding reader takes the last header its own scan finds, and
    // the scans differ: a header in the usual form at the start of its line
    // (a number of at most eleven digits, leading zeros included, within 31
    // bits, no sign, single spaces, a generation of one digit, as PDFBox's
    // scan reads it, the keyword obj alone) is found by all of them, any
    // other by some. So from
    // the last such header of a number on (from the start where it has
    // none), every header any scan finds may be some reader's copy, and must
    // hold the object the direct reading takes: the same stored bytes.
    auto everyScanFinds = [&bytes](const ObjectHeader& h) {
        size_t line = h.offset;
        while (line > 0 && (bytes[line - 1] == ' ' || bytes[line - 1] == '\t')) --line;
        if (line > 0 && !IsLineEnd(bytes[line - 1])) return false;
        size_t p = h.offset;
        auto digits = [&](size_t most) {
            const size_t start = p;
            unsigned long long value = 0;
            while (p < bytes.size() && p - start <= most && bytes[p] >= '0' && bytes[p] <= '9')
                value = value * 10 + static_cast<unsigned int>(bytes[p++] - '0');
            return p > start && p - start <= most && value <= 0x7FFFFFFFull;
        };
        if (!digits(11) || p >= bytes.size() || bytes[p++] != ' ' || !digits(1) || p >= bytes.size() ||
            bytes[p++] != ' ' || bytes.compare(p, 3, "obj") != 0)
            return false;
        return p + 3 >= bytes.size() || !PDFTokenizer::IsRegularChar(bytes[p + 3]);
    };
    // A rebuild that reads by tokens parses what follows a header or a
    // trailer keyword: a header that stands before that dictionary closes
    // (a trailer cut short, an object that does not read) is passed over
    // with it, as mupdf's rebuild passes it. That reading is the readers'
    // lenient one: a hex string with other bytes in it runs to its '>', and
    // stream data whose /Length misses end at the first endstream (so an
    // update after such a section is not taken for part of it). Where their
    // lexers end a string or a name at different bytes, a later header
    // counts as passed over for some of them.
    PDFObjectParser readersParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    readersParser.SkipStreamData();
    readersParser.FindEndstream(true);
    readersParser.SetLenient(true);
    // `at`: the offset of the header parsed, whose reading may be known to
    // fail already, leniently too.
    auto endAsReadersRead = [&](const std::function<PDFObj*(PDFObjectParser&)>& parse, size_t at) -> size_t {
        if (at != std::string_view::npos && m_doc.m_reading->bareFailures.count(static_cast<unsigned int>(at)) != 0)
            return std::string_view::npos;
        auto strict = TryReading([&] { return std::unique_ptr<PDFObj>(parse(parser)); });
        if (strict && strict.Value() != nullptr)
            return static_cast<size_t>(strict.Value()->GetByteOffset()) + strict.Value()->GetByteSize();
        const LexedTwoWays lexed(readersParser);
        auto lenient = TryReading([&] { return std::unique_ptr<PDFObj>(parse(readersParser)); });
        if (!lenient || lenient.Value() == nullptr || readersParser.HexStringsEndedEarly() != lexed.hexStrings ||
            readersParser.TwoWayNames() != lexed.names)
            return std::string_view::npos;
        return static_cast<size_t>(lenient.Value()->GetByteOffset()) + lenient.Value()->GetByteSize();
    };
    const std::vector<size_t> trailers = PDFTokenizer::FindKeywords(bytes, "trailer");
    auto swallowed = [&](const ObjectHeader& h) {
        auto header = std::lower_bound(headers.begin(), headers.end(), h.offset,
                                       [](const ObjectHeader& e, size_t at) { return e.offset < at; });
        const size_t before = header == headers.begin() ? 0 : std::prev(header)->offset;
        auto trailer = std::lower_bound(trailers.begin(), trailers.end(), h.offset);
        const size_t keyword = trailer == trailers.begin() ? 0 : *std::prev(trailer);
        if (keyword > before)
            return endAsReadersRead(
                       [keyword](PDFObjectParser& p) {
                           return p.ParseDirectObject(static_cast<unsigned int>(keyword + 7), false);
                       },
                       std::string_view::npos) > h.offset;
        if (header == headers.begin()) return false;
        return endAsReadersRead(
                   [before](PDFObjectParser& p) {
                       return p.ParseIndirectObject(static_cast<unsigned int>(before), false, false);
                   },
                   before) > h.offset;
    };
    std::map<unsigned int, unsigned int> fromOffset;
    for (const ObjectHeader& h : headers)
        if (numbers.count(h.number) != 0 && everyScanFinds(h) && !swallowed(h)) fromOffset[h.number] = h.offset;
    // Where the table was rebuilt here, the copy taken is the last header
    // of its number: one that some reader's scan does not find ("4 0000000
    // obj") is an object for some readers and none for others.
    if (m_doc.m_reading->tableRebuilt)
        for (unsigned int number : numbers) {
            const XRefTableData* record = newestOf(number);
            if (record != nullptr && !record->isFree && !record->isCompressed &&
                !everyScanFinds(ObjectHeader{record->offset, number, record->generation, true}))
                return kRebuiltText;
        }
    // A sound file has no copy after the one its table names; a file with
    // thousands is not compared one by one.
    const size_t kMostCompared = 4096;
    size_t compared = 0;
    std::map<unsigned int, std::string_view> directBytes;
    for (const ObjectHeader& h : headers) {
        if (numbers.count(h.number) == 0) continue;
        const XRefTableData* record = newestOf(h.number);
        // A number the direct reading takes from an object stream, or reads
        // as none, is judged by RebuiltReadingDiffers: any header counts.
        if (record == nullptr || record->isFree || record->isCompressed ||
            m_doc.m_reading->zeroRows.count(h.number) != 0)
            continue;
        auto from = fromOffset.find(h.number);
        if (h.offset == record->offset || (from != fromOffset.end() && h.offset < from->second)) continue;
        if (++compared > kMostCompared) return kRebuiltText;
        auto direct = directBytes.find(h.number);
        if (direct == directBytes.end()) direct = directBytes.emplace(h.number, stored(record->offset)).first;
        if (direct->second.empty() || stored(h.offset) != direct->second) return kRebuiltText;
    }
    // Rebuilding readers read every object stream of the input, listed or
    // not, and take its objects over other copies in an order of their own:
    // a number held by two of them, or by one and a header, counts only
    // where each copy holds the same object.
    const std::set<unsigned int> streamsAt = ObjectStreamsSomeRebuildReads(bytes, headers);
    if (streamsAt.empty()) return nullptr;
    const size_t kMostStreams = 1024;
    if (streamsAt.size() > kMostStreams) return kObjectStreamCopiesText;
    const unsigned long long kMostDecoded = 4ull * bytes.size() + (64ull << 20);
    unsigned long long decoded = 0;
    std::map<unsigned int, std::vector<std::unique_ptr<PDFObj>>> copies;
    std::map<unsigned int, unsigned int> lastStream;  // per number, the last stream holding it
    PDFObjectParser streamParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    // Each stream read here is decoded aside, under a revision no reading
    // of the document has.
    int aside = -1000;
    for (unsigned int offset : streamsAt) {
        // What the stream holds, each copy of a number reached taken; a
        // stream whose dictionary or data do not read here holds nothing
        // for this comparison (read as absent).
        auto judged = TryReading([&]() -> const wchar_t* {
            auto obj = TryReading([&] {
                return std::unique_ptr<PDFObj>(streamParser.ParseIndirectObject(offset, false, m_doc.m_encrypted));
            });
            // A stream named an object stream that does not read here (its
            // /Length or endstream damaged) is read by readers that look for
            // its end: what it holds is not known here.
            if (!obj) return kObjectStreamCopiesText;
            // Readers take a stream for an object stream by the name alone,
            // whatever key it stands under (a /Type spelled otherwise).
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.Value().get());
            if (stream == nullptr) return nullptr;
            stream->SetRevision(--aside);
            ObjectStreamData* data = m_doc.ObjectStream(stream->GetObjectNumber(), stream, aside);
            // Read once here: its decoded bytes are not kept past this reading.
            struct Forget {
                ~Forget() { streams.erase(key); }
                std::map<std::pair<unsigned int, int>, std::unique_ptr<ObjectStreamData>>& streams;
                std::pair<unsigned int, int> key;
            } forget{m_doc.m_reading->objectStreams, std::make_pair(stream->GetObjectNumber(), aside)};
            if (data == nullptr) return nullptr;
            // Streams that inflate far beyond the file are not all decoded:
            // past the bound, which copy readers take is not decided here.
            decoded += data->bytes.GetSize();
            if (decoded > kMostDecoded) return kObjectStreamCopiesText;
            for (const ObjectStreamData::Entry& entry : data->offsets) {
                if (numbers.count(entry.number) == 0) continue;
                const long long position = entry.offset + data->first;
                if (entry.offset < 0 || position <= 0 ||
                    static_cast<unsigned long long>(position) >= data->bytes.GetSize())
                    continue;
                PDFObjectParser inside(&data->input, &m_doc, &m_doc.m_parseLimits);
                auto held = TryReading([&] {
                    return std::unique_ptr<PDFObj>(
                        inside.ParseDirectObject(static_cast<unsigned int>(position), false));
                });
                // A copy that does not read here may read for a reader.
                if (!held || held.Value() == nullptr) return kObjectStreamCopiesText;
                copies[entry.number].push_back(std::move(held.Value()));
                unsigned int& last = lastStream[entry.number];
                last = std::max(last, offset);
            }
            return nullptr;
        });
        if (judged && judged.Value() != nullptr) return judged.Value();
    }
    for (auto& entry : copies) {
        std::vector<std::unique_ptr<PDFObj>>& held = entry.second;
        const XRefTableData* record = newestOf(entry.first);
        // A header after every stream holding the number, one that every
        // scan finds, wins (an update that wrote the object anew, as this
        // library and every signer write objects of object streams) for
        // readers that follow the tables. mupdf's rebuild places every
        // object of an object stream over a plain header of the same number
        // wherever it rebuilds (PDFBox's takes the header), so this holds
        // only where the tables lead every reader to the objects: not
        // behind bytes before the header (mupdf counts offsets from the
        // file's start), not where the table does not read here (every
        // reader rebuilds: startxref off, no table), not where a section
        // is written in a form some reader rebuilds on (a row of other
        // than 20 bytes, an offset with a sign, a subsection line or a
        // trailer's /Size or /Prev not in their plain form).
        if (m_doc.m_reading->headerPosition == 0 && !m_doc.m_reading->tableRebuilt &&
            !m_doc.m_reading->sectionReadLeniently && record != nullptr && !record->isFree && !record->isCompressed &&
            m_doc.m_reading->zeroRows.count(entry.first) == 0 && record->offset > lastStream[entry.first] &&
            everyScanFinds(ObjectHeader{record->offset, entry.first, record->generation, true}))
            continue;
        for (size_t i = 1; i < held.size(); ++i)
            if (!held[0]->IsEqual(held[i].get())) return kObjectStreamCopiesText;
        if (record == nullptr || record->isFree || m_doc.m_reading->zeroRows.count(entry.first) != 0)
            return kObjectStreamCopiesText;
        if (record->isCompressed) continue;
        auto direct = TryReading([&] {
            return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(record->offset, false, m_doc.m_encrypted));
        });
        if (!direct || direct.Value() == nullptr || !direct.Value()->IsEqual(held[0].get()))
            return kObjectStreamCopiesText;
    }
    return nullptr;
}

const wchar_t* PDFDoc::Reader::ReadersTableDiffers(const std::set<unsigned int>& reached) {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // Readers take the last startxref of the input and the number after
    // it, whatever follows (a tail after %%EOF, no %%EOF at all) and
    // whatever it is glued to: they read the table from the bytes up to
    // the last %%EOF or startxref line, the tail they pass over left out.
    const size_t keyword = FindStartxref(bytes, 0, bytes.size(), StartxrefFind::kBytes);
    if (keyword == std::string_view::npos) return nullptr;
    const size_t marker = PDFTokenizer::LastBytes(bytes, "%%EOF");
    const NamedOffset named = OffsetAfterStartxref(bytes, keyword + 9);
    size_t end = named.end;
    if (marker != std::string_view::npos && marker > keyword) end = std::max(end, marker + 5);
    while (end < bytes.size() && !IsLineEnd(bytes[end])) ++end;
    if (end < bytes.size()) ++end;
    if (end < bytes.size() && bytes[end - 1] == '\r' && bytes[end] == '\n') ++end;
    std::string readers(bytes.substr(0, end));
    // A startxref in a comment after the last marker stays the tail the
    // marker before it ends, as readers read that tail; one that is not
    // gets the marker it lacks.
    size_t line = keyword;
    while (line > 0 && !IsLineEnd(bytes[line - 1])) --line;
    const bool commented = bytes.substr(line, keyword - line).find('%') != std::string_view::npos;
    if ((marker == std::string_view::npos || marker < keyword) && !commented) readers += "\n%%EOF\n";
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(readers.data()), readers.size());
    std::unique_ptr<PDFDoc> direct;
    try {
        direct.reset(new PDFDoc(&input, ReadersTableTag()));
    } catch (const qorstd::QORException&) {
        direct.reset();
    } catch (const std::exception&) {
        direct.reset();
    }
    // A table this library cannot read may still be read by a lenient
    // reader (PDFBox passes a row or an entry it does not understand, and
    // looks for the section nearest a startxref that misses; poppler takes
    // a stream's data by /Length whatever closes it), and what its rows
    // lead to is not known here. Where the input holds no section, every
    // reader rebuilds.
    if (direct == nullptr || direct->m_reading->sectionExtents.empty()) {
        // An object at the offset named, counted from the start or from
        // the header (poppler counts from there), is read as a stream
        // section by readers that do not ask its /Type; an xref keyword
        // there is a section for readers that seek to it, whatever stands
        // glued before it ("endobjxref"), and for mupdf also when digits
        // follow it ("xref0 6").
        bool sectionThere = false;
        for (unsigned int base : {0u, m_doc.m_reading->headerPosition}) {
            const unsigned long long at = static_cast<unsigned long long>(named.value) + base;
            if (named.value < 0 || at >= bytes.size() || sectionThere) continue;
            const std::optional<PDFToken> token = TokenAfter(bytes, static_cast<size_t>(at), 64);
            if (token && (token->IsOfKind(PDFToken::XREF) ||
                          (token->IsOfKind(PDFToken::KEYWORD) && token->GetLabel().rfind(L"xref", 0) == 0))) {
                sectionThere = true;
                continue;
            }
            PDFObjectParser probe(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            PDFObjectIdentifier id;
            const auto read =
                TryReading([&] { return probe.TryParseObjectIdentifier(static_cast<unsigned int>(at), id); });
            sectionThere = read && read.Value();
        }
        if (!sectionThere && PDFTokenizer::FindKeywords(bytes, "xref").empty() &&
            PDFTokenizer::FindNames(bytes, "XRef").empty())
            return nullptr;
        // Where each number reached has one copy in the input, every
        // reading takes it, whatever the rows of that table. Rows of a
        // cross-reference stream that miss their header are another
        // matter: poppler reads no object there rather than rebuild.
        if (PDFTokenizer::FindNames(bytes, "XRef").empty() && EveryCopyAlike(reached)) return nullptr;
        return kUnreadTableText;
    }
    // Split readers of that table stay split, whatever follows it.
    QORStringW why;
    if (direct->IsAmbiguous(&why)) {
        m_doc.m_reading->readersWhy = why;
        return m_doc.m_reading->readersWhy.c_str();
    }
    XRefTable& theirs = direct->m_xrefTable;
    XRefTable& ours = m_doc.m_xrefTable;
    // The trailer's entries first: another catalog or /Info is another
    // document whatever the objects hold.
    const PDFReference pairs[][2] = {{theirs.FindLastRootReference(-1), ours.FindLastRootReference(-1)},
                                     {theirs.FindLastInfoReference(-1), ours.FindLastInfoReference(-1)}};
    for (const auto& pair : pairs)
        if (pair[0].GetObjectNum() != pair[1].GetObjectNum() ||
            pair[0].GetGenerationNum() != pair[1].GetGenerationNum())
            return kRebuiltText;
    // Objects changed here since are compared as the input holds them (see
    // RebuiltReadingDiffers).
    const unsigned long inputRevisions = ours.GetRevisionsCount(true);
    if (inputRevisions == 0) return nullptr;
    const auto theirRecords = theirs.NewestRecords(-1);
    const auto ourRecords = ours.NewestRecords(static_cast<int>(inputRevisions) - 1);
    auto find = [](const std::vector<std::pair<unsigned int, const XRefTableData*>>& records,
                   unsigned int number) -> const XRefTableData* {
        const XRefTableData* record = RecordOf(records, number);
        return record != nullptr && !record->isFree ? record : nullptr;
    };
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    auto stored = [&](unsigned int offset) { return StoredObject(parser, bytes, offset); };
    // Every object the rebuild reaches must be stored alike where the
    // table leads: then the table reaches the same ones.
    std::vector<unsigned int> pending(reached.begin(), reached.end());
    std::set<unsigned int> compared;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (number == 0 || !compared.insert(number).second) continue;
        const XRefTableData* table = find(theirRecords, number);
        const XRefTableData* rebuilt = find(ourRecords, number);
        if (table == nullptr && rebuilt == nullptr) continue;
        // A number the rows of a section cut short do not reach: poppler and
        // mupdf rebuild on such a section, and PDFBox, which reads the rows
        // there are, rebuilds for a number they leave out. Where the input
        // holds one copy of it, that copy is what each of them reads.
        if (table == nullptr && !rebuilt->isCompressed && direct->m_reading->rowsCutAtTrailer &&
            EveryCopyAlike({number}))
            continue;
        if (table == nullptr || rebuilt == nullptr || table->isCompressed != rebuilt->isCompressed) return kRebuiltText;
        if (table->isCompressed) {
            if (table->objStmNumber != rebuilt->objStmNumber || table->objStmIndex != rebuilt->objStmIndex)
                return kRebuiltText;
            pending.push_back(table->objStmNumber);
            continue;
        }
        if (table->offset == rebuilt->offset && table->generation == rebuilt->generation) continue;
        // A row that does not lead to its object's header makes readers
        // rebuild: the rebuilds' comparison judges that object.
        bool hits = HasPlainHeader(table->offset, number, table->generation);
        if (!hits) {
            PDFObjectIdentifier id;
            const auto read = TryReading([&] {
                return table->offset < bytes.size() && parser.TryParseObjectIdentifier(table->offset, id) &&
                       id.objectNumber == number && id.generationNumber == table->generation &&
                       id.byteOffset <= bytes.size() &&
                       (id.byteOffset == 0 || !PDFTokenizer::IsRegularChar(bytes[id.byteOffset - 1]));
            });
            hits = read && read.Value();
        }
        if (!hits) continue;
        if (table->generation != rebuilt->generation) return kRebuiltText;
        const std::string_view listed = stored(table->offset);
        if (listed.empty() || listed != stored(rebuilt->offset)) return kRebuiltText;
    }
    return nullptr;
}

bool PDFDoc::Reader::InputHoldsCopies() {
    if (m_doc.m_reading->inputHoldsCopies >= 0) return m_doc.m_reading->inputHoldsCopies != 0;
    m_doc.m_reading->inputHoldsCopies = 0;
    const unsigned long inputRevisions = m_doc.m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return false;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_doc.m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    // A header after the copy the direct reading takes, or of a number it
    // takes from an object stream: the copy a rebuild takes instead.
    for (HeaderScan scan : kRebuildScans)
        for (const ObjectHeader& h : InputHeaders(scan)) {
            const XRefTableData* record = RecordOf(newest, h.number);
            if (record == nullptr || record->isFree) continue;
            if (record->isCompressed || h.offset > record->offset) {
                m_doc.m_reading->inputHoldsCopies = 1;
                return true;
            }
        }
    return false;
}

bool PDFDoc::Reader::EveryCopyAlike(const std::set<unsigned int>& reached) {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const unsigned long inputRevisions = m_doc.m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return true;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_doc.m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    std::set<unsigned int> numbers;
    for (unsigned int number : reached) {
        if (number == 0) continue;
        numbers.insert(number);
        const XRefTableData* record = RecordOf(newest, number);
        if (record != nullptr && !record->isFree && record->isCompressed) numbers.insert(record->objStmNumber);
    }
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    // Every header any scan finds, those before the header included (a
    // table may count from the first byte).
    std::map<unsigned int, std::string_view> first;
    const size_t kMostCompared = 4096;
    size_t compared = 0;
    for (HeaderScan scan : kRebuildScans) {
        for (const ObjectHeader& h : InputHeaders(scan)) {
            if (numbers.count(h.number) == 0) continue;
            if (++compared > kMostCompared) return false;
            const std::string_view stored = StoredObject(parser, bytes, h.offset);
            auto known = first.emplace(h.number, stored).first;
            if (stored.empty() || known->second != stored) return false;
        }
    }
    return true;
}

namespace {
// The reference a key at `at` names, read by the tokenizer as a reader's
// lexer reads it (comments and any white space between the tokens).
bool ReferenceAfterKey(std::string_view bytes, size_t at, PDFReference& named) {
    const std::string_view window = bytes.substr(at, 256);
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(window.data()), window.size());
    PDFTokenizer tokenizer;
    const auto read = TryReading([&] {
        tokenizer.TokenizeFromPosition(&input, 0);
        if (!tokenizer.Next(true).IsOfKind(PDFToken::NAME)) return false;
        for (;;) {
            const PDFToken token = tokenizer.Next(true);
            if (token.IsComment()) continue;
            if (!token.IsOfKind(PDFToken::REFERENCE)) return false;
            named = token.GetReference();
            return true;
        }
    });
    return read && read.Value();
}
}  // namespace

const wchar_t* PDFDoc::Reader::RebuildTakesAnotherCatalog() {
    // Rebuilding readers take /Root from the last trailer or cross-reference
    // stream dictionary they find (some skip stream data, others read a
    // trailer inside it too), and PDFBox searches the catalogs itself where
    // /Info does not resolve: each /Root of the input must name the catalog
    // read here, and the input must hold one catalog.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const PDFReference root = m_doc.m_xrefTable.FindLastRootReference(-1);
    const std::vector<size_t> keys = PDFTokenizer::FindNames(bytes, "Root");
    // Each is read from a short window; an input that repeats the key past
    // any file's count of trailers is not read that far.
    if (keys.size() > kMaxRootKeys) return kRebuiltCatalogText;
    for (size_t at : keys) {
        PDFReference named;
        if (!ReferenceAfterKey(bytes, at, named)) continue;
        if (named.GetObjectNum() != root.GetObjectNum() || named.GetGenerationNum() != root.GetGenerationNum())
            return kRebuiltCatalogText;
    }
    // The catalog the trailer names counts as one, typed /Catalog or not:
    // PDFBox's rebuild passes a /Root not so typed and searches for one.
    std::set<unsigned int> catalogs = CatalogNumbers(bytes);
    if (root.GetObjectNum() != 0) catalogs.insert(root.GetObjectNum());
    if (catalogs.size() > 1) return kRebuiltCatalogText;
    return nullptr;
}

std::set<unsigned int> PDFDoc::Reader::CatalogNumbers(std::string_view bytes) {
    std::set<unsigned int> numbers;
    const std::vector<ObjectHeader>& headers = InputHeaders(HeaderScan::kTokens);
    const std::set<unsigned int> streams = ObjectStreamsSomeRebuildReads(bytes, headers);
    // A catalog in an object stream's data is that stream's object's, not
    // the stream's.
    for (size_t at : PDFTokenizer::FindNames(bytes, "Catalog"))
        if (const ObjectHeader* h = EnclosingHeader(headers, at))
            if (streams.count(h->offset) == 0) numbers.insert(h->number);
    // The objects of every object stream of the input, listed or not, as
    // rebuilding readers read them all (not decrypted: an encrypted one
    // is not searched).
    if (m_doc.m_encrypted) return numbers;
    for (const ObjectHeader& stream : headers) {
        if (streams.count(stream.offset) == 0) continue;
        const ObjectHeader* h = &stream;
        // Not readable here: its objects are judged by the rows.
        TryReading([&] {
            PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            std::unique_ptr<PDFObj> obj(parser.ParseIndirectObject(h->offset, false, false));
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
            if (stream == nullptr || !m_doc.IsDictOfType(stream, QORStringW(L"ObjStm"))) return;
            PDFInteger* count = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"N")));
            PDFInteger* first = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"First")));
            if (count == nullptr || first == nullptr || count->GetValue() <= 0 || first->GetValue() < 0) return;
            const QORArray<unsigned char> data = stream->GetDecodedData(&m_doc);
            const std::string_view decoded(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
            const std::vector<size_t> found = PDFTokenizer::FindNames(decoded, "Catalog");
            if (found.empty()) return;
            // Each object runs from its offset to the next one's.
            std::vector<std::pair<long long, unsigned int>> starts;
            // The pairs before one that does not read count.
            const ObjectStreamIndex index =
                ReadObjectStreamIndex(data, count->GetValue(), &m_doc, &m_doc.m_parseLimits);
            for (const ObjectStreamPair& pair : index.pairs)
                starts.emplace_back(static_cast<long long>(first->GetValue()) + pair.offset,
                                    static_cast<unsigned int>(pair.number));
            std::sort(starts.begin(), starts.end());
            for (size_t at : found) {
                auto it =
                    std::upper_bound(starts.begin(), starts.end(), std::make_pair(static_cast<long long>(at), ~0u));
                if (it != starts.begin()) numbers.insert((it - 1)->second);
            }
        });
    }
    return numbers;
}

bool PDFDoc::Reader::StreamReadTwoWays(PDFObj* obj, bool fromInput) {
    // Encrypted data are judged by no header; a stream made here has one.
    PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
    if (stream == nullptr || m_doc.m_encrypted) return false;
    // The filters up to the first /FlateDecode: what Flate decodes is the
    // data as those before it leave them.
    std::vector<std::string> before;
    bool flate = false;
    {
        std::vector<PDFObj*> chain;
        PDFObj* filter = stream->GetDictEntry(QORStringW(L"Filter"));
        if (PDFArray* array = dynamic_cast<PDFArray*>(filter)) {
            for (unsigned long i = 0; i < array->Size(); ++i) chain.push_back(array->GetAt(i));
        } else {
            chain.push_back(filter);
        }
        for (PDFObj* entry : chain) {
            PDFName* name = dynamic_cast<PDFName*>(entry);
            if (name == nullptr) return false;
            if (name->GetValue() == L"FlateDecode" || name->GetValue() == L"Fl") {
                flate = true;
                break;
            }
            const QORStringW& value = name->GetValue();
            std::string narrow;
            for (size_t i = 0; i < value.length(); ++i)
                narrow += value.c_str()[i] > 0 && value.c_str()[i] < 128 ? static_cast<char>(value.c_str()[i]) : '?';
            before.push_back(narrow);
        }
    }
    if (!flate) return false;
    // The data's start: two bytes for Flate itself, more for filters that
    // spend several input bytes on each byte out.
    const size_t window = before.empty() ? 2 : size_t(64) << 10;
    std::string data;
    if (!fromInput) {
        const QORArray<unsigned char>& held = stream->Data();
        data.assign(reinterpret_cast<const char*>(held.GetData()), std::min<size_t>(held.GetSize(), window));
    } else {
        // Read without its data: the data start after the keyword stream
        // and its line end, found as the parser finds them.
        const unsigned long long end = static_cast<unsigned long long>(obj->GetByteOffset()) + obj->GetByteSize();
        PDFTokenizer tokenizer;
        m_doc.m_is->clear();
        m_doc.m_is->seekg(static_cast<std::streamoff>(obj->GetByteOffset()), std::ios::beg);
        tokenizer.TokenizeFromPosition(m_doc.m_is, obj->GetByteOffset());
        // Where the data start, after the keyword stream; 0 where none does.
        const auto dataAt = TryReading([&]() -> size_t {
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::END_OF_INPUT) || token.GetByteOffset() >= end) return 0;
                if (token.IsOfKind(PDFToken::STREAM_BEGIN)) {
                    tokenizer.Next(false);
                    return tokenizer.GetByteOffset();
                }
            }
        });
        const size_t at = dataAt ? dataAt.Value() : 0;
        PDFInteger* length = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"Length")));
        if (at == 0 || at + 2 > m_doc.m_isSize || (length != nullptr && length->GetValue() < 2)) {
            m_doc.m_is->clear();
            return false;
        }
        size_t want = std::min<size_t>(window, m_doc.m_isSize - at);
        if (length != nullptr && static_cast<unsigned long long>(length->GetValue()) < want)
            want = static_cast<size_t>(length->GetValue());
        data.resize(want);
        m_doc.m_is->clear();
        m_doc.m_is->seekg(static_cast<std::streamoff>(at), std::ios::beg);
        m_doc.m_is->read(&data[0], static_cast<std::streamsize>(want));
        data.resize(static_cast<size_t>(std::max<std::streamsize>(m_doc.m_is->gcount(), 0)));
        m_doc.m_is->clear();
    }
    for (const std::string& filter : before) {
        std::string decoded;
        if (!DecodeLeading(filter, data, window, decoded)) return false;
        data.swap(decoded);
    }
    if (data.size() < 2) return false;
    const unsigned char head[2] = {static_cast<unsigned char>(data[0]), static_cast<unsigned char>(data[1])};
    // RFC 1950: deflate, a window of at most 32 KiB, the check bits, no
    // preset dictionary.
    const bool zlib =
        (head[0] & 0x0F) == 8 && (head[0] >> 4) <= 7 && ((head[0] << 8) | head[1]) % 31 == 0 && (head[1] & 0x20) == 0;
    return !zlib;
}

bool PDFDoc::Reader::ObjectStreamRepeatsANumber() {
    if (m_doc.m_reading->objectStreamsRepeat >= 0) return m_doc.m_reading->objectStreamsRepeat != 0;
    if (m_doc.m_xrefTable.GetRevisionsCount(false) == 0) return false;  // built in memory, nothing read yet
    // The streams are read as a read of their objects reads them: the
    // answer is the document's, whatever was read before.
    std::set<unsigned int> streams;
    for (const auto& entry : m_doc.m_xrefTable.NewestRecords(-1))
        if (entry.second->isCompressed && !entry.second->isFree) streams.insert(entry.second->objStmNumber);
    m_doc.m_reading->objectStreamsRepeat = 0;
    for (unsigned int number : streams) {
        // Not readable: its objects read as absent for every reader.
        const auto repeats = TryReading([&] {
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(m_doc.GetObject(number, -1, true));
            if (stream == nullptr || !m_doc.IsDictOfType(stream, QORStringW(L"ObjStm"))) return false;
            const ObjectStreamData* data = m_doc.ObjectStream(number, stream, -1);
            return data != nullptr && data->repeatsNumber;
        });
        if (repeats && repeats.Value()) {
            m_doc.m_reading->objectStreamsRepeat = 1;
            break;
        }
    }
    return m_doc.m_reading->objectStreamsRepeat != 0;
}

}  // namespace QORPDFCoreLib
