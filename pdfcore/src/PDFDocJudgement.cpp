// Whether a revision may be added to a document: the one decision every
// save, signature, DSS update and read-back of an output asks
// (PDFDoc::IsAmbiguous). First, what readers that all read the file from
// its table read two ways: the tail and the sections (noted while they were
// read), object streams and rows the objects reached lead to, the values of
// those objects as the parser marks them, a stream's data, the page tree.
// Then where the file stands: in the grammar of sound files
// (PDFDocGrammar.cpp) it is written to with no other question; outside it,
// only where the accounting of its bytes finds nothing a rebuild could take
// that the table does not list (PDFDocAccounting.cpp). Every rule that
// refuses, with the split among readers it stands for, is in
// PDFReaderSplits.h.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "MemoryStream.h"
#include "PDFContentOperators.h"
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
#include "qorpdfcore/PDFString.h"

namespace QORPDFCoreLib {

namespace {

// The classes of the reached values, by their kind where it names one class
// (a stream's constructors alone give the kind PDF_STREAM, a dictionary's
// PDF_DICTIONARY): every reached value is asked, and a cast by the type's
// name costs more than the rest of the question.
const PDFStreamContent* AsStream(const PDFObj* obj) {
    return obj != nullptr && obj->GetKind() == PDFObj::PDF_STREAM ? static_cast<const PDFStreamContent*>(obj) : nullptr;
}
PDFStreamContent* AsStream(PDFObj* obj) {
    return obj != nullptr && obj->GetKind() == PDFObj::PDF_STREAM ? static_cast<PDFStreamContent*>(obj) : nullptr;
}
const PDFDictionary* AsDictionary(const PDFObj* obj) {
    if (obj == nullptr) return nullptr;
    switch (obj->GetKind()) {
        case PDFObj::PDF_DICTIONARY:
        case PDFObj::PDF_STREAM: return static_cast<const PDFDictionary*>(obj);
        case PDFObj::PDF_ARRAY:
        case PDFObj::PDF_BOOLEAN:
        case PDFObj::PDF_STRING:
        case PDFObj::PDF_INTEGER:
        case PDFObj::PDF_REAL:
        case PDFObj::PDF_NAME:
        case PDFObj::PDF_NULL:
        case PDFObj::PDF_REFERENCE: return nullptr;  // each the kind of one class
        default: return dynamic_cast<const PDFDictionary*>(obj);
    }
}

// The CMaps a composite font's /Encoding may name beside Identity-H and
// Identity-V: those poppler (with its CMap data), mupdf and PDFBox each
// ship, with the collection poppler looks each up under (it finds none
// for a font of another collection). The CID-to-Unicode maps of each
// collection are left out: poppler draws no text through them where mupdf
// draws glyphs. Any other name one reader or more does not know.
struct SharedCMap {
    const wchar_t* name;
    std::string_view collection;
};
constexpr SharedCMap kSharedCMaps[] = {
    {L"B5pc-H", "Adobe-CNS1"},
    {L"B5pc-V", "Adobe-CNS1"},
    {L"CNS-EUC-H", "Adobe-CNS1"},
    {L"CNS-EUC-V", "Adobe-CNS1"},
    {L"ETen-B5-H", "Adobe-CNS1"},
    {L"ETen-B5-V", "Adobe-CNS1"},
    {L"ETenms-B5-H", "Adobe-CNS1"},
    {L"ETenms-B5-V", "Adobe-CNS1"},
    {L"HKscs-B5-H", "Adobe-CNS1"},
    {L"HKscs-B5-V", "Adobe-CNS1"},
    {L"UniCNS-UCS2-H", "Adobe-CNS1"},
    {L"UniCNS-UCS2-V", "Adobe-CNS1"},
    {L"UniCNS-UTF16-H", "Adobe-CNS1"},
    {L"UniCNS-UTF16-V", "Adobe-CNS1"},
    {L"GB-EUC-H", "Adobe-GB1"},
    {L"GB-EUC-V", "Adobe-GB1"},
    {L"GBK-EUC-H", "Adobe-GB1"},
    {L"GBK-EUC-V", "Adobe-GB1"},
    {L"GBK2K-H", "Adobe-GB1"},
    {L"GBK2K-V", "Adobe-GB1"},
    {L"GBKp-EUC-H", "Adobe-GB1"},
    {L"GBKp-EUC-V", "Adobe-GB1"},
    {L"GBpc-EUC-H", "Adobe-GB1"},
    {L"GBpc-EUC-V", "Adobe-GB1"},
    {L"UniGB-UCS2-H", "Adobe-GB1"},
    {L"UniGB-UCS2-V", "Adobe-GB1"},
    {L"UniGB-UTF16-H", "Adobe-GB1"},
    {L"UniGB-UTF16-V", "Adobe-GB1"},
    {L"83pv-RKSJ-H", "Adobe-Japan1"},
    {L"90ms-RKSJ-H", "Adobe-Japan1"},
    {L"90ms-RKSJ-V", "Adobe-Japan1"},
    {L"90msp-RKSJ-H", "Adobe-Japan1"},
    {L"90msp-RKSJ-V", "Adobe-Japan1"},
    {L"90pv-RKSJ-H", "Adobe-Japan1"},
    {L"Add-RKSJ-H", "Adobe-Japan1"},
    {L"Add-RKSJ-V", "Adobe-Japan1"},
    {L"EUC-H", "Adobe-Japan1"},
    {L"EUC-V", "Adobe-Japan1"},
    {L"Ext-RKSJ-H", "Adobe-Japan1"},
    {L"Ext-RKSJ-V", "Adobe-Japan1"},
    {L"H", "Adobe-Japan1"},
    {L"V", "Adobe-Japan1"},
    {L"UniJIS-UCS2-H", "Adobe-Japan1"},
    {L"UniJIS-UCS2-V", "Adobe-Japan1"},
    {L"UniJIS-UCS2-HW-H", "Adobe-Japan1"},
    {L"UniJIS-UCS2-HW-V", "Adobe-Japan1"},
    {L"UniJIS-UTF16-H", "Adobe-Japan1"},
    {L"UniJIS-UTF16-V", "Adobe-Japan1"},
    {L"KSC-EUC-H", "Adobe-Korea1"},
    {L"KSC-EUC-V", "Adobe-Korea1"},
    {L"KSCms-UHC-H", "Adobe-Korea1"},
    {L"KSCms-UHC-V", "Adobe-Korea1"},
    {L"KSCms-UHC-HW-H", "Adobe-Korea1"},
    {L"KSCms-UHC-HW-V", "Adobe-Korea1"},
    {L"KSCpc-EUC-H", "Adobe-Korea1"},
    {L"UniKS-UCS2-H", "Adobe-Korea1"},
    {L"UniKS-UCS2-V", "Adobe-Korea1"},
    {L"UniKS-UTF16-H", "Adobe-Korea1"},
    {L"UniKS-UTF16-V", "Adobe-Korea1"},
};

}  // namespace

namespace {

// Where a file leaves the grammar, in words for the log.
std::wstring Described(const GrammarBreach& breach) {
    std::wstring where = breach.what;
    if (breach.number >= 0) where += L", object " + std::to_wstring(breach.number);
    if (breach.offset >= 0) where += L", offset " + std::to_wstring(breach.offset);
    return where;
}

}  // namespace

ReachedMemo::Place ReachedMemo::Place::Of(const XRefTableData* record) {
    Place place;
    if (record == nullptr || record->isFree) return place;
    if (record->isCompressed) {
        place.kind = 2;
        place.where = record->objStmNumber;
        place.which = record->objStmIndex;
    } else {
        place.kind = 1;
        place.where = record->offset;
        place.which = record->generation;
    }
    return place;
}

void PDFDoc::JudgeAsAGrowthOf(const PDFDoc& earlier) {
    const std::shared_ptr<ReachedMemo>& memo = earlier.m_reading->memo;
    if (!memo || memo->Empty() || m_reading->judged) return;
    std::string copy, judgedCopy;
    const std::string_view bytes = ConstReader(*this).InputBytes(copy);
    const std::string_view judged = ConstReader(earlier).InputBytes(judgedCopy);
    // Stored bytes decide: the bytes judged, still those `earlier` holds,
    // must lead these byte for byte.
    if (judged.size() != memo->inputSize || std::hash<std::string_view>()(judged) != memo->inputHash ||
        bytes.size() < judged.size() || bytes.compare(0, judged.size(), judged) != 0)
        return;
    m_reading->earlier = memo;
}

bool PDFDoc::Reader::NoteLookUps(unsigned int number, const PDFObj& obj, ReachedMemo::Entry& entry) {
    const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(number, -1);
    if (record == nullptr || record->isFree) return false;
    entry.place = ReachedMemo::Place::Of(record);
    // A stream's data end by its /Length and decode by its filters: a
    // /Length may be an object of its own, whose row then counts too; the
    // rest must be written in place.
    auto streamLooksUp = [&](const PDFStreamContent& stream,
                             std::vector<std::pair<unsigned int, ReachedMemo::Place>>& into) {
        for (const auto& [key, value] : stream.GetDict()) {
            const bool length = key == L"Length";
            if (!length &&
                !(key == L"Filter" || key == L"DecodeParms" || key == L"F" || key == L"FFilter" ||
                  key == L"FDecodeParms" || key == L"DL" || key == L"N" || key == L"First" || key == L"Extends"))
                continue;
            std::vector<const PDFObj*> values{value};
            while (!values.empty()) {
                const PDFObj* v = values.back();
                values.pop_back();
                if (v == nullptr) continue;
                if (v->GetKind() == PDFObj::PDF_REFERENCE) {
                    const auto* reference = static_cast<const PDFReferenceObj*>(v);
                    if (!length || v != value) return false;
                    const unsigned int to = reference->GetValue().GetObjectNum();
                    const XRefTableData* row = m_doc.m_xrefTable.FindXRefRecord(to, -1);
                    // One held by an object stream goes by that stream's row too.
                    if (row != nullptr && !row->isFree && row->isCompressed) return false;
                    into.emplace_back(to, ReachedMemo::Place::Of(row));
                } else if (v->GetKind() == PDFObj::PDF_ARRAY) {
                    const auto* array = static_cast<const PDFArray*>(v);
                    for (unsigned long i = 0; i < array->Size(); ++i) values.push_back(array->GetAt(i));
                } else if (const PDFDictionary* dictionary = AsDictionary(v)) {
                    for (const auto& e : dictionary->GetDict()) values.push_back(e.second);
                }
            }
        }
        return true;
    };
    if (const PDFStreamContent* stream = AsStream(&obj))
        if (!streamLooksUp(*stream, entry.lookedUp)) return false;
    if (record->isCompressed) {
        const XRefTableData* holder = m_doc.m_xrefTable.FindXRefRecord(record->objStmNumber, -1);
        if (holder == nullptr || holder->isFree || holder->isCompressed || holder->obj == nullptr) return false;
        HolderLooks& last = m_lastHolder;
        if (last.obj != holder->obj.get() || last.number != record->objStmNumber) {
            last.number = record->objStmNumber;
            last.obj = holder->obj.get();
            last.lookedUp.clear();
            const PDFStreamContent* stream = AsStream(holder->obj.get());
            last.followed = stream != nullptr && streamLooksUp(*stream, last.lookedUp);
        }
        if (!last.followed) return false;
        entry.lookedUp.insert(entry.lookedUp.end(), last.lookedUp.begin(), last.lookedUp.end());
        entry.held = true;
        entry.holder = record->objStmNumber;
        entry.holderPlace = ReachedMemo::Place::Of(holder);
    }
    return true;
}

namespace {

bool SamePlaces(const XRefTable& table, const std::vector<std::pair<unsigned int, ReachedMemo::Place>>& places) {
    for (const auto& [number, place] : places)
        if (!(place == ReachedMemo::Place::Of(table.FindXRefRecord(number, -1)))) return false;
    return true;
}

// The row of the object stream that holds an object, as it was.
bool SameHolder(const XRefTable& table, const ReachedMemo::Entry& entry) {
    return !entry.held || entry.holderPlace == ReachedMemo::Place::Of(table.FindXRefRecord(entry.holder, -1));
}
template <typename Facts>
bool SameHolder(const XRefTable&, const Facts&) {
    return true;
}

// What an earlier reading found of an object, where the row that places it
// and every row it looked up are unchanged; null otherwise.
template <typename Facts>
const Facts* Unchanged(const XRefTable& table, const Facts* facts, unsigned int number) {
    if (facts == nullptr || !(facts->place == ReachedMemo::Place::Of(table.FindXRefRecord(number, -1))) ||
        !SamePlaces(table, facts->lookedUp) || !SameHolder(table, *facts))
        return nullptr;
    return facts;
}

}  // namespace

const ReachedMemo::Entry* PDFDoc::Reader::JudgedBefore(unsigned int number) const {
    const ReachedMemo* earlier = m_doc.m_reading->earlier.get();
    return earlier != nullptr ? Unchanged(m_doc.m_xrefTable, earlier->FindEntry(number), number) : nullptr;
}

const ReachedMemo::Node* PDFDoc::Reader::WalkedBefore(unsigned int number) const {
    const ReachedMemo* earlier = m_doc.m_reading->earlier.get();
    const ReachedMemo::Node* node =
        earlier != nullptr ? Unchanged(m_doc.m_xrefTable, earlier->FindNode(number), number) : nullptr;
    if (node == nullptr || (node->sharedRows != nullptr && !SamePlaces(m_doc.m_xrefTable, *node->sharedRows)))
        return nullptr;
    for (const unsigned int stream : node->contents)
        if (JudgedBefore(stream) == nullptr) return nullptr;
    return node;
}

const ReachedMemo::Stream* PDFDoc::Reader::ObjectStreamFacts(unsigned int number, ReachedMemo::Stream& scratch) {
    ReachedMemo* memo = m_doc.m_reading->memo.get();
    if (memo != nullptr) {
        const auto noted = memo->streams.find(number);
        if (noted != memo->streams.end()) return &noted->second;
    }
    // The same bytes decode alike: an earlier reading's index stands (and
    // stays in the memo's base).
    const ReachedMemo* earlier = m_doc.m_reading->earlier.get();
    if (const ReachedMemo::Stream* kept =
            earlier != nullptr ? Unchanged(m_doc.m_xrefTable, earlier->FindStream(number), number) : nullptr)
        return kept;
    PDFStreamContent* content = dynamic_cast<PDFStreamContent*>(m_doc.GetObject(number, -1, true));
    if (content == nullptr) return nullptr;
    const ObjectStreamHead head = ReadObjectStreamHead(*content, &m_doc);
    if (!head.typed) return nullptr;
    ObjectStreamData* data = m_doc.ObjectStream(number, content, -1);
    if (data == nullptr) return nullptr;
    ReachedMemo::Stream facts;
    facts.held.assign(data->offsets.size(), 0);
    for (const ObjectStreamData::Entry& e : data->offsets)
        if (e.index < facts.held.size()) facts.held[e.index] = e.number;
    facts.broken = data->pairsBroken;
    facts.repeats = data->repeatsNumber;
    if (!data->slicedAlike) {
        // The pairs in the order stored, each at its place once: a number
        // held twice, or a pair that did not read, leaves it unsliced.
        std::vector<ObjectStreamPair> pairs(data->offsets.size(), ObjectStreamPair{0, -1, 0});
        bool placed = !data->pairsBroken && static_cast<long long>(pairs.size()) == data->count;
        for (const ObjectStreamData::Entry& e : data->offsets) {
            if (!placed || e.index >= pairs.size() || pairs[e.index].offset >= 0 || e.offset > 0x7FFFFFFFLL) {
                placed = false;
                break;
            }
            pairs[e.index] = ObjectStreamPair{static_cast<int>(e.number), static_cast<int>(e.offset), e.index};
        }
        data->slicedAlike = placed && ObjectStreamSlicedAlike(data->Bytes(), data->first, pairs);
    }
    facts.slicedAlike = *data->slicedAlike;
    // Noted only where nothing but its rows decided what it holds: a /Type
    // or an index value read through a reference goes by rows not noted.
    ReachedMemo::Entry rows;
    if (memo != nullptr && head.typedInPlace && data->indexInPlace && NoteLookUps(number, *content, rows)) {
        facts.place = rows.place;
        facts.lookedUp = std::move(rows.lookedUp);
        if (rows.held) facts.lookedUp.emplace_back(rows.holder, rows.holderPlace);
        return &memo->streams.emplace(number, std::move(facts)).first->second;
    }
    scratch = std::move(facts);
    return &scratch;
}

void PDFDoc::Reader::NoteAmbiguity(const wchar_t* why) {
    if (m_doc.m_reading->ambiguity.empty()) m_doc.m_reading->ambiguity = QORStringW(why);
}

QORStringW PDFDoc::Reader::Judgement() {
    Reading& reading = *m_doc.m_reading;
    const wchar_t* text = nullptr;
    if (reading.ambiguousTail)
        text = kTwoSectionsText;
    else if (!reading.ambiguity.empty())
        text = reading.ambiguity.c_str();
    else if (ObjectStreamRepeatsANumber())
        text = kObjectStreamText;
    else
        text = ReachedAmbiguity();
    if (text != nullptr) return QORStringW(text);
    const GrammarBreach& table = TableGrammarBreach();
    const GrammarBreach& breach = table ? table : reading.reachedBreach;
    QORStringW refusal;
    if (breach) {
        // Outside the grammar: the bytes must account for what a rebuild
        // could find.
        m_doc.m_logger->Info(
            (L"Not read from its cross-reference data alone by every reader: " + Described(breach)).c_str());
        if (!AccountingRefuses(reading.reached, refusal)) {
            if (breach.pastAccounting)
                refusal = QORStringW(Described(breach).c_str());
            else if (reading.unreadGeneration)
                refusal = QORStringW(kUnreadGenerationText);
            else
                refusal = QORStringW();
        }
    }
    // Last: where the file is refused for any other cause, that one is
    // named.
    if (refusal.empty() && m_fontsUnheld) refusal = QORStringW(kContentFontText);
    if (refusal.empty() && m_drawnUnheld) refusal = QORStringW(kContentDrawnText);
    if (refusal.empty() && m_deviceNamed) refusal = QORStringW(kContentDeviceNameText);
    if (refusal.empty() && m_optionalApart) refusal = QORStringW(kContentOptionalText);
    return refusal;
}

bool PDFDoc::IsAmbiguous(QORStringW* why) {
    Reading& reading = *m_reading;
    if (!reading.judged) {
        // Built in memory, nothing read yet: nothing to judge.
        if (m_xrefTable.GetRevisionsCount(false) == 0) return false;
        Reader reader(*this);
        reading.memo = std::make_shared<ReachedMemo>();
        reading.memo->base = reading.earlier;
        reading.judgement = reader.Judgement();
        reading.judged = true;
        // What a read-back of these bytes grown may take from here: the
        // judgement of a document that may be written to.
        if (reading.judgement.empty() && !reading.memo->Empty()) {
            std::string copy;
            const std::string_view bytes = ConstReader(*this).InputBytes(copy);
            reading.memo->inputSize = bytes.size();
            reading.memo->inputHash = std::hash<std::string_view>()(bytes);
        } else {
            reading.memo.reset();
        }
        reading.earlier.reset();
    }
    if (!reading.judgement.empty() && why != nullptr) *why = reading.judgement;
    return !reading.judgement.empty();
}

bool PDFDoc::JudgedBytesHash(size_t& size, size_t& hash) const {
    const Reading& reading = *m_reading;
    if (!reading.judged || !reading.memo) return false;
    size = reading.memo->inputSize;
    hash = reading.memo->inputHash;
    return true;
}

bool PDFDoc::IsAmbiguousPast(const PDFDoc& signedPart, size_t signedEnd, QORStringW* why) {
    // Built in memory, nothing read yet: nothing to judge.
    if (m_xrefTable.GetRevisionsCount(false) == 0) return false;
    // Asked afresh each time: what IsAmbiguous notes of the document, made
    // yet or not, stays as it was, and nothing noted here outlives the call.
    struct Aside {
        explicit Aside(Reading& r)
            : reading(r), memo(std::move(r.memo)), reached(std::move(r.reached)), breach(r.reachedBreach) {
            r.memo.reset();
            r.reached.clear();
            r.reachedBreach = GrammarBreach();
        }
        ~Aside() {
            reading.memo = std::move(memo);
            reading.reached = std::move(reached);
            reading.reachedBreach = breach;
        }
        Aside(const Aside&) = delete;
        Aside& operator=(const Aside&) = delete;
        Reading& reading;
        std::shared_ptr<ReachedMemo> memo;
        std::vector<unsigned int> reached;
        GrammarBreach breach;
    } aside(*m_reading);
    Reader reader(*this);
    reader.PassOverContentHeldBy(signedPart, signedEnd);
    const QORStringW judgement = reader.Judgement();
    if (!judgement.empty() && why != nullptr) *why = judgement;
    return !judgement.empty();
}

bool PDFDoc::IsReadFromItsTable(QORStringW* breach) {
    QORStringW why;
    if (IsAmbiguous(&why) && !m_reading->grammarRead) {
        if (breach != nullptr) *breach = why;
        return false;
    }
    if (m_xrefTable.GetRevisionsCount(false) == 0) return true;
    const GrammarBreach& table = Reader(*this).TableGrammarBreach();
    const GrammarBreach& found = table ? table : m_reading->reachedBreach;
    if (found && breach != nullptr) *breach = QORStringW(Described(found).c_str());
    return !found;
}

void PDFDoc::CheckTailIsUnambiguous() {
    QORStringW why;
    if (!IsAmbiguous(&why)) return;
    m_logger->Warn(std::wstring(L"No revision is written: ") + why.c_str());
    Fail(why.c_str(), ERR_MALFORMED_DOCUMENT, "CheckTailIsUnambiguous");
}

const wchar_t* PDFDoc::Reader::ReachedAmbiguity() {
    Reading& reading = *m_doc.m_reading;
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
    // Where the reached objects leave the grammar of sound files: the first
    // such place, for the log and the accounting.
    auto breach = [&reading](const wchar_t* what, long long number) {
        if (reading.reachedBreach) return;
        reading.reachedBreach.what = what;
        reading.reachedBreach.number = number;
    };
    std::map<unsigned int, const wchar_t*> suspects = reading.suspects;
    // Every number's newest record, ascending by number, and the same
    // records looked up one by one through the table's index of them.
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest = m_doc.m_xrefTable.NewestRecords(-1);
    const XRefTable& records = m_doc.m_xrefTable;
    auto newestOf = [&records](unsigned int number) { return records.FindXRefRecord(number, -1); };
    // Whether a number named where a key should stand, by the end of a
    // reference readers' lexers read alike, has an object: mupdf reads
    // "n 0R" as no reference and n+2^32 as n, poppler and PDFBox a reference
    // to n and a real, so they show alike only where n is nothing.
    auto namedByKeysHeld = [&] {
        for (const unsigned int named : reading.namedByKeys) {
            const XRefTableData* record = newestOf(named);
            if (record != nullptr && !record->isFree) return true;
        }
        return false;
    };
    // Objects of object streams: the place the row names must hold the
    // number (readers that go by the place read another object or none),
    // and the stream must be stored as an object of its own.
    std::map<unsigned int, std::vector<unsigned int>> heldAt;  // per stream, the number at each place
    std::set<unsigned int> slicedOtherwise;                    // streams readers slice otherwise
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
            ReachedMemo::Stream scratch;
            auto facts = TryReading([&] { return ObjectStreamFacts(record.objStmNumber, scratch); });
            if (facts && facts.Value() != nullptr) {
                held->second = facts.Value()->held;
                if (!facts.Value()->slicedAlike) slicedOtherwise.insert(record.objStmNumber);
            }
        }
        // A stream no reader reads holds nothing for any of them.
        if (held->second.empty()) continue;
        // Laid out otherwise, its objects are cut short, shifted or lost
        // for some readers and read whole by others.
        if (slicedOtherwise.count(record.objStmNumber) != 0) {
            suspects.emplace(entry.first, kObjectStreamLayoutText);
            continue;
        }
        if (record.objStmIndex >= held->second.size() || held->second[record.objStmIndex] != entry.first)
            suspects.emplace(entry.first, kObjectStreamIndexText);
    }
    // What the document reaches from its trailer: a suspect met, or a
    // reference whose generation is not its object's, makes readers split.
    std::vector<unsigned int>& visited = reading.reached;
    visited.clear();
    // Whether a number was met: a bit per listed number where they lie close
    // together, a set for the rest. A node per number would cost more than
    // the walk itself in a document of many objects.
    const size_t top = newest.empty() ? 0 : size_t{newest.back().first} + 1;
    std::vector<bool> metListed(top <= 4 * newest.size() + 4096 ? top : 0);
    m_reachedKinds.assign(metListed.size(), 0);
    std::set<unsigned int> metOther;
    auto firstMeeting = [&](unsigned int number) {
        if (number < metListed.size()) {
            if (metListed[number]) return false;
            metListed[number] = true;
        } else if (!metOther.insert(number).second) {
            return false;
        }
        visited.push_back(number);
        return true;
    };
    std::vector<unsigned int> pending;
    const wchar_t* found = nullptr;
    bool unlisted = false;  // a reached reference no section lists in use
    // The references of the object being read, for the memo.
    std::vector<std::pair<unsigned int, unsigned int>>* noted = nullptr;
    auto meet = [&](unsigned int number, unsigned int generation, bool checkGeneration) {
        if (found != nullptr || number == 0) return;
        if (noted != nullptr) noted->emplace_back(number, generation);
        auto suspect = suspects.find(number);
        if (suspect != suspects.end()) {
            found = suspect->second;
            return;
        }
        const XRefTableData* record = newestOf(number);
        // Null for every reader that reads the table, and looked up by some
        // only after a rebuild: a file in the grammar reaches none.
        if (record == nullptr || record->isFree) {
            breach(L"a reference reaches an object the cross-reference data do not list", number);
            unlisted = true;
        }
        if (checkGeneration && record != nullptr && !record->isFree &&
            generation != (record->isCompressed ? 0u : record->generation)) {
            found = kGenerationText;
            return;
        }
        if (firstMeeting(number)) pending.push_back(number);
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
        switch (value->GetKind()) {
            case PDFObj::PDF_BOOLEAN:
            case PDFObj::PDF_STRING:
            case PDFObj::PDF_INTEGER:
            case PDFObj::PDF_REAL:
            case PDFObj::PDF_NAME:
            case PDFObj::PDF_NULL: return;  // holds no reference
            case PDFObj::PDF_REFERENCE: {
                const PDFReference to = static_cast<PDFReferenceObj*>(value)->GetValue();
                meet(to.GetObjectNum(), to.GetGenerationNum(), true);
                return;
            }
            case PDFObj::PDF_ARRAY: {
                auto* array = static_cast<PDFArray*>(value);
                for (unsigned long i = 0; i < array->Size(); ++i) collect(array->GetAt(i), depth + 1);
                return;
            }
            default: break;
        }
        if (const PDFDictionary* dictionary = AsDictionary(value)) {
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
    ReachedMemo* memo = reading.memo.get();
    while (found == nullptr && !pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (const ReachedMemo::Entry* kept = JudgedBefore(number)) {
            if (kept->loose) breach(L"a stream the document reaches is not closed tightly", number);
            walking = number;
            for (const auto& [to, generation] : kept->references) meet(to, generation, true);
            bool routes = true;
            if (kept->routes && found == nullptr) found = ContentRoutesReadTwoWays(number, nullptr, routes);
            continue;
        }
        PDFObj* obj = nullptr;
        std::unique_ptr<PDFObj> owned;
        // A read that notes numbers named where keys stand leaves a verdict
        // that hangs on which numbers the file holds: it is not noted.
        const size_t namedBefore = reading.namedByKeys.size();
        auto read = TryReading([&] { return ReadForReferences(number, owned); });
        if (read) {
            obj = read.Value();
            if (obj != nullptr && number < m_reachedKinds.size()) {
                const PDFDictionary* dictionary = AsDictionary(obj);
                m_reachedKinds[number] = static_cast<unsigned char>(
                    kReachedKnown | obj->GetKind() |
                    (dictionary != nullptr && dictionary->GetDictEntry(QORStringW(L"AP")) != nullptr
                         ? kReachedAppearance
                         : 0));
            }
        } else {
            breach(L"an object the document reaches does not read", number);
            // An object whose row leads to its header but which fails on a
            // dictionary key that is not a name is read two ways whatever
            // else the input holds: PDFBox reads no document, poppler drops
            // the dictionary, mupdf reads it whole. Other failures read alike
            // for them (a stream's end found by its keyword).
            if (const wchar_t* missed = StreamEndMissed(number)) {
                found = missed;
            } else {
                const XRefTableData* row = newestOf(number);
                PDFObjectParser probe(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
                TryReading([&] {
                    if (row == nullptr || row->isFree || row->isCompressed ||
                        !probe.IsObjNumCorrect(row->offset, number))
                        return;
                    if (reading.keyFailed || namedByKeysHeld()) {
                        found = kUnparsedText;
                    } else {
                        // Read again past the ends of references that stand
                        // where keys should, to reach what follows them as
                        // readers reach it. Where that fails too, it reads
                        // alike (a stream's end found by its keyword, a
                        // number past 32 bits naming nothing) and is walked
                        // no further. A stray delimiter or keyword where a
                        // value stands parses, and its value is judged.
                        PDFObjectParser again(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
                        again.PassReferencesEndedAsKeys();
                        again.PassClassesThatFail();
                        auto whole = TryReading([&] {
                            return std::unique_ptr<PDFObj>(again.ParseIndirectObject(row->offset, false, false));
                        });
                        for (const long long named : again.ReferencesEndedAsKeys())
                            if (named <= std::numeric_limits<unsigned int>::max())
                                reading.namedByKeys.insert(static_cast<unsigned int>(named));
                        if (namedByKeysHeld()) found = kUnparsedText;
                        if (found == nullptr && whole && whole.Value()) owned = std::move(whole.Value());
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
        // Only an object read cleanly from the bytes here is noted.
        ReachedMemo::Entry entry;
        const bool noting = memo != nullptr && read && owned != nullptr && obj == owned.get() &&
                            reading.namedByKeys.size() == namedBefore && NoteLookUps(number, *obj, entry);
        if (const PDFStreamContent* stream = AsStream(obj)) {
            entry.loose = !stream->GetClosedTightly();
            if (!stream->GetClosedTightly()) breach(L"a stream the document reaches is not closed tightly", number);
        }
        if (found == nullptr) found = ContentRoutesReadTwoWays(number, obj, entry.routes);
        if (found == nullptr && StreamReadTwoWays(obj, owned != nullptr)) found = kRawDeflateText;
        walking = number;
        noted = noting ? &entry.references : nullptr;
        collect(obj, 0);
        noted = nullptr;
        if (noting && found == nullptr) memo->entries.emplace(number, std::move(entry));
    }
    // A failure on a key met while another object parsed, where that parse
    // went on without it (a candidate for the object's kind turned down).
    if (found == nullptr && (reading.keyFailed || namedByKeysHeld())) found = kUnparsedText;
    // In order: the listed numbers by their bits, then the others, all
    // above them.
    visited.clear();
    for (size_t number = 0; number < metListed.size(); ++number)
        if (metListed[number]) visited.push_back(static_cast<unsigned int>(number));
    visited.insert(visited.end(), metOther.begin(), metOther.end());
    if (found == nullptr && unlisted) found = RebuildLosesHeld(visited);
    if (found == nullptr) NoteRoutedContents();
    if (found == nullptr) found = RootKindReadTwoWays();
    if (found == nullptr) found = PageTreeReadTwoWays();
    if (found == nullptr) found = KindsReadTwoWays();
    return found;
}

const wchar_t* PDFDoc::Reader::RebuildLosesHeld(const std::vector<unsigned int>& reached) {
    const Reading& reading = *m_doc.m_reading;
    // A table rebuilt here is judged by the accounting alone.
    if (reading.sectionExtents.empty()) return nullptr;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    size_t at = reading.sectionExtents.back().position;
    while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
    if (at >= bytes.size()) return nullptr;
    // With a cross-reference stream newest, poppler reads such a reference
    // as null and rebuilds nothing, as the others do.
    if (bytes.compare(at, 4, "xref") != 0) return nullptr;
    for (const unsigned int number : reached) {
        const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(number, -1);
        if (record != nullptr && !record->isFree && record->isCompressed) {
            m_doc.m_logger->Error((L"Object " + std::to_wstring(number) +
                                   L", which the document reaches, is held in an object stream that a rebuild on "
                                   L"a reference the cross-reference data do not list does not read")
                                      .c_str());
            return kRebuildLosesHeldText;
        }
    }
    return nullptr;
}

const wchar_t* PDFDoc::Reader::ContentRoutesReadTwoWays(unsigned int number, PDFObj* obj, bool& routes) {
    std::unique_ptr<PDFObj> read;
    if (obj == nullptr) {
        auto got = TryReading([&] { return ReadForReferences(number, read); });
        obj = got ? got.Value() : nullptr;
    }
    const PDFDictionary* dictionary = AsDictionary(obj);
    if (dictionary == nullptr) return nullptr;
    // A value as readers take it: the object a reference names, whose
    // number goes to `named` (0 for a value written in place).
    std::vector<std::unique_ptr<PDFObj>> owned;
    auto resolve = [&](PDFObj* value, unsigned int& named) -> PDFObj* {
        named = 0;
        if (value == nullptr || value->GetKind() != PDFObj::PDF_REFERENCE) return value;
        named = static_cast<PDFReferenceObj*>(value)->GetValue().GetObjectNum();
        owned.emplace_back();
        auto got = TryReading([&] { return ReadForReferences(named, owned.back()); });
        return got ? got.Value() : nullptr;
    };
    // The keys asked of every reached object, made once.
    static const QORStringW kSubtype(L"Subtype"), kPatternType(L"PatternType"), kAP(L"AP"), kCharProcs(L"CharProcs"),
        kSMask(L"SMask"), kG(L"G"), kResources(L"Resources");
    auto entry = [&](const PDFDictionary* of, const QORStringW& key, unsigned int& named) {
        return resolve(of->GetDictEntry(key), named);
    };
    auto plain = [](const PDFObj* value) {
        return value != nullptr && value->GetKind() == PDFObj::PDF_DICTIONARY ? static_cast<const PDFDictionary*>(value)
                                                                              : nullptr;
    };
    const wchar_t* found = nullptr;
    // The stream `stream` read as a content of its own, where readers reach
    // it through `route` (the objects besides `number` that lead to it);
    // `fresh` where the font it starts with is not one every reader takes
    // alike (a fresh graphics state for some), so that text it shows before
    // a Tf of its own is drawn apart.
    auto judge = [&](unsigned int stream, std::initializer_list<unsigned int> route, PDFObj* owners = nullptr,
                     bool fresh = false) {
        if (found != nullptr || stream == 0) return;
        // Read before as it reads now: its fonts, where it was drawn with
        // resources of its own, are asked of them as they stand.
        const ReachedMemo::Entry* before = JudgedBefore(stream);
        const std::vector<std::string>* kept = nullptr;
        if (before != nullptr && before->alone) {
            // Read before where a font may have stood for it: what it
            // shows before its own counts here.
            if (fresh && before->shownUnset) {
                found = kContentNoFontText;
                return;
            }
            kept = m_doc.m_reading->earlier->FindRoutedFonts(stream);
            if (kept == nullptr) return;
        }
        std::vector<unsigned int> held;
        for (const unsigned int n : route)
            if (n != 0) held.push_back(n);
        held.push_back(stream);
        if (kept == nullptr && ContentHeld(number, nullptr, held)) return;
        std::vector<std::string> fonts;
        if (kept != nullptr) {
            fonts = *kept;
        } else {
            found = ContentReadTwoWays({stream}, &fonts, fresh);
            m_routedContents.insert(stream);
        }
        if (found != nullptr || fonts.empty()) return;
        // Drawn with its own resources, where it has them (a Type3 glyph
        // with its font's), else with those of what draws it.
        unsigned int none = 0;
        const PDFDictionary* drawn = stream == number ? dictionary : nullptr;
        if (stream != number) {
            owned.emplace_back();
            auto got = TryReading([&] { return ReadForReferences(stream, owned.back()); });
            drawn = AsDictionary(got ? got.Value() : nullptr);
        }
        auto given = [&](PDFObj* value) {
            const PDFObj* read = resolve(value, none);
            return read != nullptr && read->GetKind() != PDFObj::PDF_NULL;
        };
        PDFObj* own = drawn != nullptr ? drawn->GetDictEntry(kResources) : nullptr;
        if (!given(own)) own = owners;
        if (given(own)) {
            // A form it draws before its own Tf shows text where no font
            // is selected for some reader.
            if (fresh && DrawsUnsetText(fonts, own, stream)) {
                found = kContentNoFontText;
                return;
            }
            Unheld(NamesHeld(fonts, own, false));
            m_routedFonts[stream] = std::move(fonts);
            // Met again unchanged, it is asked again: its resources may not be.
            routes = true;
        } else if (kept == nullptr) {
            m_fontsToVouch[stream].fonts = std::move(fonts);
        }
    };
    unsigned int none = 0;
    // Itself: a form, its /Subtype written in place or by reference, or a
    // tiling pattern. poppler and PDFBox draw a pattern's cell from a fresh
    // state, mupdf with the font where the content that set the pattern
    // began (a form's, drawn where one is selected).
    if (AsStream(obj) != nullptr) {
        const auto* subtype = dynamic_cast<const PDFName*>(entry(dictionary, kSubtype, none));
        const auto* pattern = dynamic_cast<const PDFInteger*>(entry(dictionary, kPatternType, none));
        const bool tiling = pattern != nullptr && pattern->GetValue() == 1;
        if ((subtype != nullptr && subtype->GetValue() == L"Form") || tiling) judge(number, {}, nullptr, tiling);
    }
    // An annotation's appearances: each stream of its appearance
    // dictionary, or of a dictionary of states there, whatever its
    // /Subtype and whichever state it is in; each drawn from a fresh
    // graphics state (mupdf and PDFBox: no font selected).
    unsigned int apNumber = 0;
    if (const PDFDictionary* ap = plain(entry(dictionary, kAP, apNumber))) {
        routes = true;
        for (const auto& e : ap->GetDict()) {
            unsigned int n = 0;
            PDFObj* value = resolve(e.second, n);
            if (AsStream(value) != nullptr) {
                judge(n, {apNumber}, nullptr, true);
            } else if (const PDFDictionary* states = plain(value)) {
                for (const auto& state : states->GetDict()) {
                    unsigned int m = 0;
                    if (AsStream(resolve(state.second, m)) != nullptr) judge(m, {apNumber, n}, nullptr, true);
                }
            }
        }
    }
    // A Type3 font's glyph procedures: poppler and PDFBox draw a glyph with
    // the font that shows it (the Type3 font itself) selected, mupdf with
    // none. A soft mask's group, drawn to make the mask: by poppler with the
    // font where the mask is set, by mupdf and PDFBox where it paints. The
    // font or the graphics state may be an object of its own or written in
    // place (in a resource dictionary): each dictionary written in this
    // object is asked.
    std::function<void(const PDFObj*, unsigned)> inPlace = [&](const PDFObj* value, unsigned depth) {
        if (value == nullptr || found != nullptr || depth > PDF_MAX_NESTING_DEPTH) return;
        if (value->GetKind() == PDFObj::PDF_ARRAY) {
            const auto* array = static_cast<const PDFArray*>(value);
            for (unsigned long i = 0; i < array->Size(); ++i) inPlace(array->GetAt(i), depth + 1);
            return;
        }
        const PDFDictionary* held = depth == 0 ? dictionary : plain(value);
        if (held == nullptr) return;
        unsigned int procsNumber = 0;
        if (const PDFDictionary* procs = plain(entry(held, kCharProcs, procsNumber))) {
            routes = true;
            for (const auto& e : procs->GetDict()) {
                unsigned int n = 0;
                if (AsStream(resolve(e.second, n)) != nullptr)
                    judge(n, {procsNumber}, held->GetDictEntry(kResources), true);
            }
        }
        unsigned int maskNumber = 0;
        if (const PDFDictionary* mask = plain(entry(held, kSMask, maskNumber))) {
            routes = true;
            unsigned int group = 0;
            if (AsStream(entry(mask, kG, group)) != nullptr) judge(group, {maskNumber}, nullptr, true);
        }
        for (const auto& e : held->GetDict()) inPlace(e.second, depth + 1);
    };
    inPlace(dictionary, 0);
    return found;
}

void PDFDoc::Reader::NoteRoutedContents() {
    ReachedMemo* memo = m_doc.m_reading->memo.get();
    if (memo == nullptr) return;
    for (auto& [stream, fonts] : m_routedFonts) memo->routedFonts[stream] = fonts;
    for (const unsigned int stream : m_routedContents) {
        const auto noted = memo->entries.find(stream);
        const auto judged = m_contentJudged.find(stream);
        if (noted != memo->entries.end()) {
            noted->second.alone = true;
            noted->second.shownUnset = judged == m_contentJudged.end() || judged->second.shownUnset;
        } else if (const ReachedMemo::Entry* before = JudgedBefore(stream)) {
            // Taken from the base as it stood: noted here as read alone.
            ReachedMemo::Entry now = *before;
            now.alone = true;
            memo->entries.emplace(stream, std::move(now));
        }
    }
}

const wchar_t* PDFDoc::Reader::RootKindReadTwoWays() {
    // poppler asks the catalog to be a dictionary and, where it is not,
    // rebuilds and takes another trailer's /Root; mupdf and PDFBox read the
    // dictionary of a stream. A /Root that names nothing reads as no
    // document for every reader.
    const unsigned int number = m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum();
    if (number == 0) return nullptr;
    std::unique_ptr<PDFObj> owned;
    auto read = TryReading([&] { return ReadForReferences(number, owned); });
    if (!read || read.Value() == nullptr || read.Value()->GetKind() == PDFObj::PDF_NULL) return nullptr;
    return read.Value()->GetKind() == PDFObj::PDF_DICTIONARY ? nullptr : kRootKindText;
}

const wchar_t* PDFDoc::Reader::KindsReadTwoWays() {
    // What this judgement notes for a reading of these bytes grown
    // (ReachedMemo::kinds), and what an earlier reading of them noted. A
    // value's judgement is noted by its number and its site (`as`, or
    // which list a plain dictionary was judged as): what it reads and
    // queues hangs on that, where the set of values judged goes by `as`.
    ReachedMemo* memo = m_doc.m_reading->memo.get();
    const ReachedMemo* earlier = m_doc.m_reading->earlier.get();
    using Judged = std::pair<unsigned int, int>;
    enum Site { kPlainSite = 20, kFontListSite, kDrawnListSite, kPropertiesSite, kPageSite, kDrawnSite = 40 };
    // The judgements under way that may be noted, outermost first: each
    // takes what is read, queued and judged while it lasts, its own and
    // that of those within it.
    struct Frame {
        Judged site;
        ReachedMemo::Kind facts;
        bool whole = true;
    };
    std::vector<Frame> frames;
    // Of each value judged here by `as` and noted: what its judgement
    // found, which counts for those under way that meet it again.
    std::map<Judged, const ReachedMemo::Kind*> finished;
    auto noteRead = [&](unsigned int number) {
        for (Frame& frame : frames) frame.facts.read.push_back(number);
    };
    // A reference's number; 0 for a value written in place.
    auto numberOf = [](PDFObj* value) -> unsigned int {
        if (value == nullptr || value->GetKind() != PDFObj::PDF_REFERENCE) return 0;
        return static_cast<PDFReferenceObj*>(value)->GetValue().GetObjectNum();
    };
    // The kind the walk of the reached objects read the object a reference
    // names as (m_reachedKinds), noted as read; 0 where it was not read so.
    auto reachedKind = [&](PDFObj* value) -> unsigned char {
        const unsigned int number = numberOf(value);
        if (number == 0 || number >= m_reachedKinds.size() || m_reachedKinds[number] == 0) return 0;
        noteRead(number);
        return m_reachedKinds[number];
    };
    // A value of an entry as the readers' page code reaches it: through a
    // reference, the object it names (read aside, held by `owner`); null
    // where it names nothing, which every reader reads as absent, and where
    // it does not read here. `unread` is set where its row leads to its
    // header and it does not parse there: its kind is not known (a row that
    // leads elsewhere is the accounting's to judge).
    bool unread = false;
    auto resolve = [&](PDFObj* value, std::unique_ptr<PDFObj>& owner) -> PDFObj* {
        unread = false;
        if (value == nullptr || value->GetKind() != PDFObj::PDF_REFERENCE) return value;
        const unsigned int to = static_cast<PDFReferenceObj*>(value)->GetValue().GetObjectNum();
        noteRead(to);
        auto read = TryReading([&] { return ReadForReferences(to, owner); });
        if (read) return read.Value();
        const XRefTableData* row = m_doc.m_xrefTable.FindXRefRecord(to, -1);
        PDFObjectParser probe(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        const auto headed = TryReading([&] {
            return row != nullptr && !row->isFree && !row->isCompressed && probe.IsObjNumCorrect(row->offset, to);
        });
        unread = headed && headed.Value();
        return nullptr;
    };
    auto absent = [](const PDFObj* value) { return value == nullptr || value->GetKind() == PDFObj::PDF_NULL; };
    auto plainDictionary = [](const PDFObj* value) {
        return value != nullptr && value->GetKind() == PDFObj::PDF_DICTIONARY;
    };
    auto entry = [](PDFObj* dictionary, const wchar_t* key) {
        return static_cast<PDFDictionary*>(dictionary)->GetDictEntry(QORStringW(key));
    };
    // Objects already judged as one kind: resources, fonts and groups are
    // shared by many pages.
    std::set<std::pair<unsigned int, int>> judged;
    // What the pages draw, queued to be judged after the page tree (below).
    std::vector<std::pair<unsigned int, int>> drawn;
    std::set<std::pair<unsigned int, int>> queued;
    auto queue = [&](unsigned int number, int what) {
        for (Frame& frame : frames) frame.facts.drawn.emplace_back(number, what);
        if (queued.emplace(number, what).second) drawn.emplace_back(number, what);
    };
    // A judgement met again, or taken as noted: what it read, queued and
    // judged counts for those under way.
    auto takeInto = [&](const ReachedMemo::Kind& kind) {
        for (const unsigned int number : kind.read) noteRead(number);
        for (const auto& [number, what] : kind.drawn) queue(number, what);
        for (Frame& frame : frames)
            frame.facts.covers.insert(frame.facts.covers.end(), kind.covers.begin(), kind.covers.end());
    };
    auto judgedBefore = [&](PDFObj* value, int as) {
        const unsigned int number = numberOf(value);
        if (number == 0) return false;
        const Judged key(number, as);
        for (Frame& frame : frames) frame.facts.covers.push_back(key);
        if (judged.insert(key).second) return false;
        // Judged here before, or under way: where its findings are not
        // noted, those under way are not noted either.
        const auto done = finished.find(key);
        if (done != finished.end()) {
            takeInto(*done->second);
        } else {
            for (Frame& frame : frames) frame.whole = false;
        }
        return true;
    };
    // Judges the value `number` by `judge` at `site`, judged as `as`: as an
    // earlier reading of these bytes judged it where every object that
    // judgement read is unchanged; else anew, noted where alike.
    auto judgedAs = [&](unsigned int number, int site, int as, const std::function<bool()>& judge) {
        if (number == 0) return judge();
        const Judged at(number, site);
        if (const ReachedMemo::Kind* kept = earlier != nullptr ? earlier->FindKind(at) : nullptr) {
            bool unchanged = true;
            for (const unsigned int read : kept->read) unchanged = unchanged && JudgedBefore(read) != nullptr;
            if (unchanged) {
                takeInto(*kept);
                for (const Judged& covered : kept->covers) judged.insert(covered);
                if (as >= 0) finished[Judged(number, as)] = kept;
                return true;
            }
        }
        if (memo == nullptr) return judge();
        frames.push_back(Frame{at, ReachedMemo::Kind(), true});
        const bool alike = judge();
        Frame frame = std::move(frames.back());
        frames.pop_back();
        if (alike && frame.whole) {
            for (auto* list : {&frame.facts.drawn, &frame.facts.covers}) {
                std::sort(list->begin(), list->end());
                list->erase(std::unique(list->begin(), list->end()), list->end());
            }
            std::sort(frame.facts.read.begin(), frame.facts.read.end());
            frame.facts.read.erase(std::unique(frame.facts.read.begin(), frame.facts.read.end()),
                                   frame.facts.read.end());
            ReachedMemo::Kind& noted = memo->kinds[at] = std::move(frame.facts);
            if (as >= 0) finished[Judged(number, as)] = &noted;
        }
        return alike;
    };
    // A dictionary where every reader requires one: absent, or a plain
    // dictionary (poppler passes over a stream or any other value, where
    // mupdf and PDFBox read a stream's dictionary or pass on the value).
    // `inside`, where given, judges what the dictionary holds.
    std::function<bool(PDFObj*, int, const std::function<bool(PDFObj*)>&, int)> sited =
        [&](PDFObj* value, int as, const std::function<bool(PDFObj*)>& inside, int site) {
            if (judgedBefore(value, as)) return true;
            // An annotation and its appearances, listed by one page each
            // as a rule, are noted with that page alone: thousands of
            // entries a document, each of one object.
            const bool alone = as != 4 && as != 5;
            return judgedAs(alone ? numberOf(value) : 0, site != 0 ? site : as, as, [&] {
                // An annotation read as a plain dictionary without /AP: one
                // whose appearance (absent) needs no judging.
                if (as == 4 && reachedKind(value) == (kReachedKnown | PDFObj::PDF_DICTIONARY)) return true;
                std::unique_ptr<PDFObj> owner;
                PDFObj* read = resolve(value, owner);
                // Not read here (a stream whose /F this parser takes for an
                // external file): of no kind every reader is known to read alike.
                if (unread) return false;
                if (absent(read)) return true;
                if (!plainDictionary(read)) return false;
                return !inside || inside(read);
            });
        };
    // Judged as `as`; one judged as a plain dictionary, at the site it
    // stands for.
    auto dictionary = [&](PDFObj* value, int as, const std::function<bool(PDFObj*)>& inside) {
        return sited(value, as, inside, as == 0 ? kPlainSite : as);
    };
    auto listed = [&](PDFObj* value, int site, const std::function<bool(PDFObj*)>& inside) {
        return sited(value, 0, inside, site);
    };
    // Each value of a dictionary (direct or named) judged by `each`.
    auto everyValue = [&](PDFObj* value, const std::function<bool(PDFObj*)>& each) {
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (!plainDictionary(read)) return true;
        for (const auto& e : static_cast<PDFDictionary*>(read)->GetDict())
            if (!each(e.second)) return false;
        return true;
    };
    // Each member of an array (direct or named) judged by `each`; a value
    // that is no array is `other`'s to judge.
    auto everyMember = [&](PDFObj* value, const std::function<bool(PDFObj*)>& each) {
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (read == nullptr || read->GetKind() != PDFObj::PDF_ARRAY) return true;
        auto* array = static_cast<PDFArray*>(read);
        for (unsigned long i = 0; i < array->Size(); ++i)
            if (!each(array->GetAt(i))) return false;
        return true;
    };
    auto plainDictionaryOrAbsent = [&](PDFObj* value) { return dictionary(value, 0, nullptr); };
    // What a page draws through a form, an appearance, a tiling pattern or
    // a Type 3 glyph, readers draw with that stream's or font's own
    // resources. Each named one waits here, to be judged after the page
    // tree, so that a chain of them costs no depth of calls.
    enum Drawn { kDrawnStream, kDrawnFont, kDrawnResources };
    auto later = [&](PDFObj* value, Drawn what) {
        if (const unsigned int number = numberOf(value)) queue(number, what);
    };
    // A stream, or a dictionary of streams (an appearance's states).
    auto appearance = [&](PDFObj* value) {
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (absent(read)) return true;
        if (read->GetKind() == PDFObj::PDF_STREAM) {
            later(value, kDrawnStream);
            return true;
        }
        if (!plainDictionary(read)) return false;
        for (const auto& e : static_cast<PDFDictionary*>(read)->GetDict()) {
            std::unique_ptr<PDFObj> stateOwner;
            PDFObj* state = resolve(e.second, stateOwner);
            if (!absent(state) && state->GetKind() != PDFObj::PDF_STREAM) return false;
            later(e.second, kDrawnStream);
        }
        return true;
    };
    auto isName = [](const PDFObj* value, const wchar_t* name) {
        return value != nullptr && value->GetKind() == PDFObj::PDF_NAME &&
               static_cast<const PDFName*>(value)->GetValue() == name;
    };
    // A simple font's /Encoding: a name, or a dictionary whose /Differences
    // give a code before each run of names. poppler passes over an encoding
    // that is a stream, where mupdf and PDFBox read its dictionary; PDFBox
    // takes a real for a code and names no code before the first, where
    // poppler and mupdf pass the real over and start at code 0. A value of
    // any other kind every reader passes over.
    auto encoding = [&](PDFObj* value) {
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (unread || (read != nullptr && read->GetKind() == PDFObj::PDF_STREAM)) return false;
        if (!plainDictionary(read)) return true;
        bool coded = false;
        return everyMember(entry(read, L"Differences"), [&](PDFObj* member) {
            std::unique_ptr<PDFObj> memberOwner;
            PDFObj* code = resolve(member, memberOwner);
            if (code != nullptr && code->GetKind() == PDFObj::PDF_INTEGER) {
                coded = true;
                return true;
            }
            return coded && code != nullptr && code->GetKind() == PDFObj::PDF_NAME;
        });
    };
    // A composite font loads in every reader only with an /Encoding that is
    // a CMap's name each knows (above) or a stream, and /DescendantFonts an
    // array whose first member is a CID font's dictionary. Where either is missing or of another kind,
    // poppler draws none of its text or draws it otherwise, mupdf draws
    // it in Helvetica instead, PDFBox fails on the page.
    // The collection poppler names a descendant's: its /CIDSystemInfo
    // /Registry and /Ordering joined by '-'; none where either is no string.
    auto collection = [&](PDFObj* cid) -> std::optional<std::string> {
        std::unique_ptr<PDFObj> infoOwner, registryOwner, orderingOwner;
        PDFObj* info = resolve(entry(cid, L"CIDSystemInfo"), infoOwner);
        if (unread || !plainDictionary(info)) return std::nullopt;
        const PDFObj* registry = resolve(entry(info, L"Registry"), registryOwner);
        const PDFObj* ordering = resolve(entry(info, L"Ordering"), orderingOwner);
        if (unread || registry == nullptr || ordering == nullptr || registry->GetKind() != PDFObj::PDF_STRING ||
            ordering->GetKind() != PDFObj::PDF_STRING)
            return std::nullopt;
        auto bytes = [](const PDFObj* string) {
            const auto& raw = static_cast<const PDFString*>(string)->GetByteString();
            return std::string(reinterpret_cast<const char*>(raw.GetData()), raw.GetSize());
        };
        return bytes(registry) + "-" + bytes(ordering);
    };
    // A CMap's name every reader maps codes by alike for this descendant:
    // the two identities, or one each ships of the descendant's collection.
    auto sharedCMap = [&](const PDFObj* name, PDFObj* cid) {
        if (isName(name, L"Identity-H") || isName(name, L"Identity-V")) return true;
        for (const SharedCMap& shared : kSharedCMaps) {
            if (!isName(name, shared.name)) continue;
            const std::optional<std::string> named = collection(cid);
            return named.has_value() && *named == shared.collection;
        }
        return false;
    };
    auto composite = [&](PDFObj* font) {
        std::unique_ptr<PDFObj> cmapOwner;
        const PDFObj* cmap = resolve(entry(font, L"Encoding"), cmapOwner);
        if (unread || cmap == nullptr || (cmap->GetKind() != PDFObj::PDF_NAME && cmap->GetKind() != PDFObj::PDF_STREAM))
            return false;
        std::unique_ptr<PDFObj> descendantsOwner;
        PDFObj* descendants = resolve(entry(font, L"DescendantFonts"), descendantsOwner);
        if (descendants == nullptr || descendants->GetKind() != PDFObj::PDF_ARRAY) return false;
        auto* array = static_cast<PDFArray*>(descendants);
        std::unique_ptr<PDFObj> firstOwner;
        PDFObj* first = array->Size() == 0 ? nullptr : resolve(array->GetAt(0), firstOwner);
        if (!plainDictionary(first)) return false;
        if (cmap->GetKind() == PDFObj::PDF_NAME && !sharedCMap(cmap, first)) return false;
        // The first is the font each reader loads: PDFBox fails on one whose
        // /Type names anything but /Font (a /Type of another kind it takes
        // for /Font), and none loads a kind other than the two CID fonts.
        std::unique_ptr<PDFObj> typeOwner, subtypeOwner;
        const PDFObj* type = resolve(entry(first, L"Type"), typeOwner);
        if (unread || (type != nullptr && type->GetKind() == PDFObj::PDF_NAME && !isName(type, L"Font"))) return false;
        const PDFObj* subtype = resolve(entry(first, L"Subtype"), subtypeOwner);
        if (unread || !(isName(subtype, L"CIDFontType0") || isName(subtype, L"CIDFontType2"))) return false;
        for (unsigned long i = 0; i < array->Size(); ++i) {
            const bool alike = dictionary(array->GetAt(i), 6, [&](PDFObj* cid) {
                return plainDictionaryOrAbsent(entry(cid, L"FontDescriptor"));
            });
            if (!alike) return false;
        }
        return true;
    };
    // A font's own entries the readers' font code reads: its descriptor a
    // dictionary (poppler passes over a stream), a composite font's as
    // above, a simple font's encoding as above.
    auto fontEntries = [&](PDFObj* font) {
        if (!plainDictionaryOrAbsent(entry(font, L"FontDescriptor"))) return false;
        if (isName(entry(font, L"Subtype"), L"Type0")) return composite(font);
        return encoding(entry(font, L"Encoding"));
    };
    std::function<bool(PDFObj*)> resources;
    // A Type 3 font's glyphs are drawn with its /Resources: named ones wait,
    // written ones (held by the font) are judged at once.
    auto type3 = [&](PDFObj* font) {
        if (!isName(entry(font, L"Subtype"), L"Type3")) return true;
        PDFObj* own = entry(font, L"Resources");
        if (own != nullptr && own->GetKind() == PDFObj::PDF_REFERENCE) {
            later(own, kDrawnResources);
            return true;
        }
        return resources(own);
    };
    resources = [&](PDFObj* value) {
        return dictionary(value, 1, [&](PDFObj* read) {
            for (const wchar_t* key : {L"ExtGState", L"ColorSpace", L"Pattern", L"Shading", L"Properties"})
                if (!plainDictionaryOrAbsent(entry(read, key))) return false;
            // Fonts and optional content named by the content: dictionaries.
            const bool fonts = listed(entry(read, L"Font"), kFontListSite, [&](PDFObj* list) {
                return everyValue(list, [&](PDFObj* font) {
                    if (font != nullptr && font->GetKind() == PDFObj::PDF_REFERENCE) {
                        later(font, kDrawnFont);
                        return dictionary(font, 2, fontEntries);
                    }
                    return dictionary(font, 2, [&](PDFObj* held) { return fontEntries(held) && type3(held); });
                });
            });
            if (!fonts) return false;
            // An XObject that is no stream every reader passes over; a form
            // or a tiling pattern is drawn with its own resources.
            auto drawnStreams = [&](PDFObj* list) {
                return everyValue(list, [&](PDFObj* stream) {
                    later(stream, kDrawnStream);
                    return true;
                });
            };
            // A graphics state's soft mask is drawn from its group, a form
            // with resources of its own.
            auto maskGroups = [&](PDFObj* list) {
                return everyValue(list, [&](PDFObj* state) {
                    std::unique_ptr<PDFObj> stateOwner;
                    PDFObj* gs = resolve(state, stateOwner);
                    if (!plainDictionary(gs)) return true;
                    std::unique_ptr<PDFObj> maskOwner;
                    PDFObj* mask = resolve(entry(gs, L"SMask"), maskOwner);
                    if (plainDictionary(mask)) later(entry(mask, L"G"), kDrawnStream);
                    return true;
                });
            };
            return everyValue(entry(read, L"Properties"),
                              [&](PDFObj* group) { return dictionary(group, 3, nullptr); }) &&
                   listed(entry(read, L"XObject"), kDrawnListSite, drawnStreams) &&
                   drawnStreams(entry(read, L"Pattern")) && maskGroups(entry(read, L"ExtGState"));
        });
    };
    auto annotation = [&](PDFObj* value) {
        return dictionary(value, 4, [&](PDFObj* read) {
            return dictionary(entry(read, L"AP"), 5, [&](PDFObj* ap) {
                for (const wchar_t* key : {L"N", L"R", L"D"})
                    if (!appearance(entry(ap, key))) return false;
                return true;
            });
        });
    };
    // A /Rotate every reader reads alike: absent, or an integer multiple of
    // 90. poppler keeps the inherited value (or 0) where it is no integer,
    // and turns by any integer; PDFBox and mupdf read any number, PDFBox
    // none that is no multiple of 90.
    auto rotate = [&](PDFObj* value) {
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (absent(read)) return true;
        return read->GetKind() == PDFObj::PDF_INTEGER && static_cast<PDFInteger*>(read)->GetValue() % 90 == 0;
    };
    // /Contents: a stream, or an array of references to streams. poppler
    // draws nothing of a page whose array holds anything else.
    auto contents = [&](PDFObj* value) {
        const unsigned char kind = reachedKind(value);
        if (kind != 0 && (kind & ~(kReachedKnown | kReachedAppearance)) != PDFObj::PDF_ARRAY) return true;
        std::unique_ptr<PDFObj> owner;
        PDFObj* read = resolve(value, owner);
        if (read == nullptr || read->GetKind() != PDFObj::PDF_ARRAY) return true;
        auto* array = static_cast<PDFArray*>(read);
        for (unsigned long i = 0; i < array->Size(); ++i) {
            PDFObj* member = array->GetAt(i);
            if (member == nullptr || member->GetKind() != PDFObj::PDF_REFERENCE) return false;
            std::unique_ptr<PDFObj> memberOwner;
            PDFObj* stream = resolve(member, memberOwner);
            if (stream == nullptr || stream->GetKind() != PDFObj::PDF_STREAM) return false;
        }
        return true;
    };

    // The catalog: optional content and the form.
    std::unique_ptr<PDFObj> catalogOwner;
    const unsigned int root = m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum();
    auto catalogRead = TryReading([&] { return ReadForReferences(root, catalogOwner); });
    PDFObj* catalog = catalogRead ? catalogRead.Value() : nullptr;
    if (!plainDictionary(catalog)) return nullptr;
    const bool groups = listed(entry(catalog, L"OCProperties"), kPropertiesSite, [&](PDFObj* properties) {
        auto group = [&](PDFObj* member) { return dictionary(member, 3, nullptr); };
        if (!everyMember(entry(properties, L"OCGs"), group)) return false;
        if (!everyMember(entry(properties, L"Configs"), plainDictionaryOrAbsent)) return false;
        return plainDictionaryOrAbsent(entry(properties, L"D"));
    });
    if (!groups || !plainDictionaryOrAbsent(entry(catalog, L"AcroForm"))) return kValueKindText;

    // The page tree, as PageTreeReadTwoWays found it walked alike: each
    // node's inheritable entries, each page's content and annotations.
    PDFObj* pages = entry(catalog, L"Pages");
    if (pages == nullptr || pages->GetKind() != PDFObj::PDF_REFERENCE) return nullptr;
    std::vector<unsigned int> pending{static_cast<PDFReferenceObj*>(pages)->GetValue().GetObjectNum()};
    std::set<unsigned int> met;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (!met.insert(number).second) continue;
        // A page is judged whole, and noted where alike; a node with kids
        // is judged alone, each time, and its kids walked on.
        std::unique_ptr<PDFObj> owner;
        PDFObj* kids = nullptr;
        const wchar_t* refused = nullptr;
        judgedAs(number, kPageSite, -1, [&] {
            noteRead(number);
            auto read = TryReading([&] { return ReadForReferences(number, owner); });
            PDFObj* node = read ? read.Value() : nullptr;
            if (!plainDictionary(node)) return false;
            if (!rotate(entry(node, L"Rotate"))) refused = kRotateText;
            if (refused == nullptr && !resources(entry(node, L"Resources"))) refused = kValueKindText;
            if (refused != nullptr) return false;
            kids = entry(node, L"Kids");
            if (kids != nullptr) return false;
            if (!contents(entry(node, L"Contents"))) refused = kContentsMemberText;
            const bool annotations =
                refused != nullptr || everyMember(entry(node, L"Annots"), [&](PDFObj* member) {
                    if (member == nullptr || member->GetKind() == PDFObj::PDF_NULL) return true;
                    // A number where an annotation stands: PDFBox renders no page.
                    if (member->GetKind() != PDFObj::PDF_REFERENCE && member->GetKind() != PDFObj::PDF_DICTIONARY)
                        return false;
                    return annotation(member);
                });
            if (!annotations) refused = kValueKindText;
            return refused == nullptr;
        });
        if (refused != nullptr) return refused;
        if (kids == nullptr) continue;
        everyMember(kids, [&](PDFObj* kid) {
            if (kid != nullptr && kid->GetKind() == PDFObj::PDF_REFERENCE)
                pending.push_back(static_cast<PDFReferenceObj*>(kid)->GetValue().GetObjectNum());
            return true;
        });
    }
    // What the pages draw through forms, appearances, patterns and Type 3
    // glyphs, and what those draw in turn (the list grows as it is read).
    for (size_t i = 0; i < drawn.size(); ++i) {
        const unsigned int number = drawn[i].first;
        const int what = drawn[i].second;
        const bool alike = judgedAs(number, kDrawnSite + what, -1, [&] {
            noteRead(number);
            std::unique_ptr<PDFObj> owner;
            auto read = TryReading([&] { return ReadForReferences(number, owner); });
            PDFObj* object = read ? read.Value() : nullptr;
            if (object == nullptr) return true;
            if (what == kDrawnResources) return resources(object);
            if (what == kDrawnFont) return !plainDictionary(object) || type3(object);
            return object->GetKind() != PDFObj::PDF_STREAM || resources(entry(object, L"Resources"));
        });
        if (!alike) return kValueKindText;
    }
    return nullptr;
}

const wchar_t* PDFDoc::Reader::PageTreeReadTwoWays() {
    // The tree as every reader walks it alike: from the catalog's /Pages, a
    // reference to each node; a node with /Kids typed /Pages, its kids an
    // array of references to dictionaries, none met twice, its /Count the
    // pages below it; a node without typed /Page; each /Parent naming the
    // node that lists it. Readers walk any other tree on rules of their own
    // (a lying /Count, a kid that is null, a number or no object, a cycle,
    // a node typed against its place) and show other pages.
    // A node as it reads: `unread` where it does not parse here, which the
    // walk of the reached objects judges.
    auto read = [&](unsigned int number, std::unique_ptr<PDFObj>& owned, bool* unread) -> PDFDictionary* {
        auto obj = TryReading([&] { return ReadForReferences(number, owned); });
        if (unread != nullptr) *unread = !obj;
        PDFObj* value = obj ? obj.Value() : nullptr;
        return value != nullptr && value->GetKind() == PDFObj::PDF_DICTIONARY ? static_cast<PDFDictionary*>(value)
                                                                              : nullptr;
    };
    // A value as it stands or, where it is a reference, the object it names.
    auto resolve = [&](PDFObj* value, std::unique_ptr<PDFObj>& owned) -> PDFObj* {
        auto* reference = dynamic_cast<PDFReferenceObj*>(value);
        if (reference == nullptr) return value;
        auto obj = TryReading([&] { return ReadForReferences(reference->GetValue().GetObjectNum(), owned); });
        return obj ? obj.Value() : nullptr;
    };
    // The rows of what a node's values named by reference led to, for the
    // memo; false where one is held by an object stream, whose own row
    // would count too.
    ReachedMemo* memo = m_doc.m_reading->memo.get();
    auto lookedUp = [&](PDFObj* value, std::vector<std::pair<unsigned int, ReachedMemo::Place>>& rows) {
        auto* reference = dynamic_cast<PDFReferenceObj*>(value);
        if (reference == nullptr) return true;
        const unsigned int to = reference->GetValue().GetObjectNum();
        const XRefTableData* row = m_doc.m_xrefTable.FindXRefRecord(to, -1);
        if (row != nullptr && !row->isFree && row->isCompressed) return false;
        rows.emplace_back(to, ReachedMemo::Place::Of(row));
        return true;
    };
    auto typeIs = [&](PDFDictionary* node, const wchar_t* type) {
        std::unique_ptr<PDFObj> owned;
        auto* name = dynamic_cast<PDFName*>(resolve(node->GetDictEntry(QORStringW(L"Type")), owned));
        return name != nullptr && name->GetValue() == QORStringW(type);
    };
    std::unique_ptr<PDFObj> ownedCatalog;
    PDFDictionary* catalog = read(m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum(), ownedCatalog, nullptr);
    if (catalog == nullptr) return nullptr;
    PDFObj* pages = catalog->GetDictEntry(QORStringW(L"Pages"));
    if (pages == nullptr) return nullptr;
    auto* rootReference = dynamic_cast<PDFReferenceObj*>(pages);
    if (rootReference == nullptr) return kPageTreeText;
    // Each node is read again as its turn comes and held only while its own
    // kids are judged: a tree of many pages keeps no object per page here.
    struct Node {
        unsigned int number = 0;
        long long below = 0;  // pages counted below it so far
        long long count = 0;  // what its /Count says
        bool unread = false;  // some node below does not read here: no count is known
        std::vector<unsigned int> kids;
        size_t next = 0;
    };
    std::vector<Node> path;
    std::set<unsigned int> met;
    // Of each resources object the pages noted name: the rows asked of it,
    // each number once, shared by those pages' notes.
    struct Shared {
        ReachedRows* rows = nullptr;
        std::unordered_set<unsigned int> numbers;
    };
    std::unordered_map<unsigned int, Shared> sharedResources;
    ReachedRows asked;
    // Opens a node: judged alone; its kids kept to be walked.
    auto open = [&](unsigned int number, unsigned int parent) -> const wchar_t* {
        if (!met.insert(number).second || path.size() > PDF_MAX_NESTING_DEPTH) return kPageTreeText;
        // A node an earlier reading of these bytes walked, every row it went
        // by unchanged: walked as it was then.
        if (const ReachedMemo::Node* walked = WalkedBefore(number)) {
            if (parent == 0 ? walked->hasParent : walked->parent != parent) return kPageTreeText;
            Node opened;
            opened.number = number;
            opened.count = walked->count;
            opened.below = walked->leaf ? 1 : 0;
            opened.kids = walked->kids;
            path.push_back(std::move(opened));
            return nullptr;
        }
        ReachedMemo::Node facts;
        bool noting = memo != nullptr;
        std::unique_ptr<PDFObj> owned;
        bool unread = false;
        PDFDictionary* node = read(number, owned, &unread);
        const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(number, -1);
        if (record == nullptr || record->isFree) return kPageTreeText;
        if (unread && !path.empty()) {
            path.back().unread = true;
            return nullptr;
        }
        if (node == nullptr) return kPageTreeText;
        PDFObj* parentEntry = node->GetDictEntry(QORStringW(L"Parent"));
        auto* parentReference = dynamic_cast<PDFReferenceObj*>(parentEntry);
        if (parent == 0 ? parentEntry != nullptr
                        : parentReference == nullptr || parentReference->GetValue().GetObjectNum() != parent)
            return kPageTreeText;
        Node opened;
        opened.number = number;
        // Only a node read cleanly from the bytes here is noted.
        noting = noting && owned != nullptr;
        facts.place = ReachedMemo::Place::Of(record);
        facts.hasParent = parentEntry != nullptr;
        facts.parent = parentReference != nullptr ? parentReference->GetValue().GetObjectNum() : 0;
        noting = noting && lookedUp(node->GetDictEntry(QORStringW(L"Type")), facts.lookedUp);
        PDFObj* kidsEntry = node->GetDictEntry(QORStringW(L"Kids"));
        if (kidsEntry == nullptr) {
            if (!typeIs(node, L"Page")) return kPageTreeText;
            opened.count = 1;
            opened.below = 1;
            facts.leaf = true;
            facts.count = 1;
            // Its content, one stream or an array of them.
            std::unique_ptr<PDFObj> ownedContents;
            PDFObj* contents = node->GetDictEntry(QORStringW(L"Contents"));
            std::vector<unsigned int> streams;
            if (auto* one = dynamic_cast<PDFReferenceObj*>(contents)) streams.push_back(one->GetValue().GetObjectNum());
            if (auto* many = dynamic_cast<PDFArray*>(resolve(contents, ownedContents)))
                for (unsigned long i = 0; i < many->Size(); ++i)
                    if (auto* part = dynamic_cast<PDFReferenceObj*>(many->GetAt(i)))
                        streams.push_back(part->GetValue().GetObjectNum());
            // Read as content one way by an earlier reading of these bytes:
            // the same streams in the same order, the row of each and what
            // its data go by unchanged, read the same way.
            const ReachedMemo* earlier = m_doc.m_reading->earlier.get();
            const ReachedMemo::Node* page = earlier != nullptr ? earlier->FindNode(number) : nullptr;
            bool readBefore = page != nullptr && page->leaf && page->contents == streams;
            for (unsigned int stream : streams) {
                const ReachedMemo::Entry* before = JudgedBefore(stream);
                readBefore = readBefore && before != nullptr && before->content;
            }
            // Its fonts as that reading noted them: the resources they are
            // asked of may have changed since.
            std::vector<std::string> fonts = readBefore ? page->fonts : std::vector<std::string>();
            if (!readBefore && !ContentHeld(number, contents, streams))
                if (const wchar_t* why = ContentReadTwoWays(streams, &fonts, true)) return why;
            if (!fonts.empty() || !m_fontsToVouch.empty()) {
                std::vector<std::unique_ptr<PDFObj>> ownedResources;
                ReachedRows* rows = noting ? &facts.lookedUp : nullptr;
                PDFObj* resources = PageResources(node, ownedResources, rows);
                // Resources of their own object: the rows asked of them go
                // to the rows all pages naming them share.
                const auto* sharedReference = dynamic_cast<const PDFReferenceObj*>(resources);
                asked.clear();
                ReachedRows* namesRows = rows != nullptr && sharedReference != nullptr ? &asked : rows;
                if (const char unheld = NamesHeld(fonts, resources, true, namesRows)) {
                    Unheld(unheld);
                    // Refused, its rows not all asked: not noted.
                    noting = false;
                }
                if (noting && namesRows == &asked) {
                    Shared& shared = sharedResources[sharedReference->GetValue().GetObjectNum()];
                    if (shared.rows == nullptr) shared.rows = &memo->sharedRows.emplace_back();
                    for (const auto& row : asked)
                        if (shared.numbers.insert(row.first).second) shared.rows->push_back(row);
                    facts.sharedRows = shared.rows;
                }
                if (DrawsUnsetText(fonts, resources, number)) return kContentNoFontText;
                // The forms without resources of their own that the page
                // lists: drawn with the page's.
                std::shared_ptr<PDFObj> sharedHeld;
                const PDFObj* held = resources;
                if (const auto* reference = dynamic_cast<const PDFReferenceObj*>(resources)) {
                    auto read =
                        TryReading([&] { return ReadShared(reference->GetValue().GetObjectNum(), sharedHeld); });
                    held = read ? read.Value() : nullptr;
                }
                if (const PDFDictionary* dictionary = AsDictionary(held)) {
                    for (const wchar_t* kind : {L"XObject", L"Pattern"}) {
                        std::unique_ptr<PDFObj> ownedNamed;
                        const PDFDictionary* named =
                            AsDictionary(resolve(dictionary->GetDictEntry(QORStringW(kind)), ownedNamed));
                        if (named == nullptr) continue;
                        for (const auto& e : named->GetDict()) {
                            const auto* form = dynamic_cast<const PDFReferenceObj*>(e.second);
                            if (form == nullptr) continue;
                            const auto toVouch = m_fontsToVouch.find(form->GetValue().GetObjectNum());
                            if (toVouch == m_fontsToVouch.end()) continue;
                            toVouch->second.vouched = true;
                            // Drawn with the page's alone, by every reader.
                            if (const char kind = NamesHeld(toVouch->second.fonts, resources, true))
                                toVouch->second.refused = kind;
                        }
                    }
                }
            }
            for (unsigned int stream : streams) {
                const ReachedMemo::Entry* before = JudgedBefore(stream);
                if (memo == nullptr) continue;
                const auto noted = memo->entries.find(stream);
                if (noted != memo->entries.end()) {
                    noted->second.content = true;
                } else if (before != nullptr && !before->content) {
                    // Taken from the base as it stood: noted here as read as content.
                    ReachedMemo::Entry read = *before;
                    read.content = true;
                    memo->entries.emplace(stream, std::move(read));
                }
            }
            noting = noting && lookedUp(contents, facts.lookedUp);
            for (unsigned int stream : streams)
                noting = noting && (memo->entries.count(stream) != 0 || JudgedBefore(stream) != nullptr);
            facts.contents = std::move(streams);
            facts.fonts = std::move(fonts);
        } else {
            if (!typeIs(node, L"Pages")) return kPageTreeText;
            std::unique_ptr<PDFObj> ownedKids, ownedCount;
            auto* kids = dynamic_cast<PDFArray*>(resolve(kidsEntry, ownedKids));
            auto* count = dynamic_cast<PDFInteger*>(resolve(node->GetDictEntry(QORStringW(L"Count")), ownedCount));
            if (kids == nullptr || count == nullptr) return kPageTreeText;
            opened.count = count->GetValue();
            for (unsigned long i = 0; i < kids->Size(); ++i) {
                auto* kid = dynamic_cast<PDFReferenceObj*>(kids->GetAt(i));
                if (kid == nullptr || kid->GetValue().GetObjectNum() == 0) return kPageTreeText;
                opened.kids.push_back(kid->GetValue().GetObjectNum());
            }
            noting = noting && lookedUp(kidsEntry, facts.lookedUp) &&
                     lookedUp(node->GetDictEntry(QORStringW(L"Count")), facts.lookedUp);
            facts.count = opened.count;
            if (noting) facts.kids = opened.kids;
        }
        if (noting) memo->nodes.emplace(number, std::move(facts));
        path.push_back(std::move(opened));
        return nullptr;
    };
    if (const wchar_t* why = open(rootReference->GetValue().GetObjectNum(), 0)) return why;
    while (!path.empty()) {
        Node& node = path.back();
        if (node.next < node.kids.size()) {
            const unsigned int kid = node.kids[node.next++];
            if (const wchar_t* why = open(kid, node.number)) return why;
            continue;
        }
        if (!node.unread && node.below != node.count) return kPageTreeText;
        const long long pagesBelow = node.below;
        const bool unreadBelow = node.unread;
        path.pop_back();
        if (!path.empty()) {
            path.back().below += pagesBelow;
            path.back().unread = path.back().unread || unreadBelow;
        }
    }
    // A content without resources of its own that no page draws with its
    // resources is drawn with those of a form, an annotation or a font,
    // where readers look apart.
    for (const auto& toVouch : m_fontsToVouch) {
        if (toVouch.second.refused != 0)
            Unheld(toVouch.second.refused);
        else if (!toVouch.second.vouched)
            // A device's space by its name is the device's where nothing
            // holds it: no resources, nothing read apart.
            for (const std::string& name : toVouch.second.fonts)
                if (name[0] != 'D') {
                    Unheld(name[0]);
                    break;
                }
    }
    return nullptr;
}

bool PDFDoc::Reader::ContentHeld(unsigned int owner, PDFObj* contents, const std::vector<unsigned int>& streams) {
    if (m_held == nullptr || !HeldUnchanged(owner)) return false;
    // The array of streams, where /Contents names one, is the page's too.
    if (const auto* array = dynamic_cast<const PDFReferenceObj*>(contents))
        if (!HeldUnchanged(array->GetValue().GetObjectNum())) return false;
    for (const unsigned int stream : streams)
        if (stream != owner && !HeldUnchanged(stream)) return false;
    return true;
}

bool PDFDoc::Reader::HeldUnchanged(unsigned int number, bool lengthOf) {
    if (m_held == nullptr || m_doc.m_encrypted || m_held->m_encrypted) return false;
    const XRefTableData* now = m_doc.m_xrefTable.FindXRefRecord(number, -1);
    const XRefTableData* then = m_held->m_xrefTable.FindXRefRecord(number, -1);
    if (now == nullptr || then == nullptr || now->isFree || now->isCompressed || now->isRepaired || then->isRepaired ||
        now->needsDecryption || then->needsDecryption || !(ReachedMemo::Place::Of(now) == ReachedMemo::Place::Of(then)))
        return false;
    // An object changed here since it was read is no longer its bytes.
    if (now->obj != nullptr && now->obj->GetDirty()) return false;
    // Read from its bytes as the judgement reads it, its data passed over:
    // each byte the reading went by lies within the held part.
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    const auto read =
        TryReading([&] { return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(now->offset, false, false)); });
    if (!read || read.Value() == nullptr || parser.StreamLengthMissed()) return false;
    PDFObj* obj = read.Value().get();
    if (static_cast<unsigned long long>(obj->GetByteOffset()) + obj->GetByteSize() > m_heldEnd) return false;
    PDFStreamContent* stream = AsStream(obj);
    if (lengthOf) return obj->GetKind() == PDFObj::PDF_INTEGER;
    if (stream == nullptr) return true;
    // What decides the data it decodes to: where they end, and its filters.
    PDFObj* length = stream->GetDictEntry(QORStringW(L"Length"));
    if (const auto* reference = dynamic_cast<const PDFReferenceObj*>(length)) {
        if (!HeldUnchanged(reference->GetValue().GetObjectNum(), true)) return false;
    } else if (length == nullptr || length->GetKind() != PDFObj::PDF_INTEGER) {
        return false;
    }
    std::function<bool(const PDFObj*, int)> direct = [&](const PDFObj* value, int depth) {
        if (value == nullptr) return true;
        if (depth > PDF_MAX_NESTING_DEPTH || value->GetKind() == PDFObj::PDF_REFERENCE) return false;
        if (value->GetKind() == PDFObj::PDF_ARRAY) {
            const auto* array = static_cast<const PDFArray*>(value);
            for (unsigned long i = 0; i < array->Size(); ++i)
                if (!direct(array->GetAt(i), depth + 1)) return false;
        } else if (const PDFDictionary* dictionary = AsDictionary(value)) {
            for (const auto& e : dictionary->GetDict())
                if (!direct(e.second, depth + 1)) return false;
        }
        return true;
    };
    for (const wchar_t* key : {L"Filter", L"DecodeParms", L"F", L"DP"})
        if (!direct(stream->GetDictEntry(QORStringW(key)), 0)) return false;
    return true;
}

const wchar_t* PDFDoc::Reader::ContentReadTwoWays(const std::vector<unsigned int>& numbers,
                                                  std::vector<std::string>* fonts, bool fresh) {
    // The streams read in order as one content, as readers join them.
    ContentEndstreamScan scan;
    auto take = [&](const std::vector<std::string>& more) {
        if (fonts == nullptr) return;
        for (const std::string& font : more)
            if (std::find(fonts->begin(), fonts->end(), font) == fonts->end()) fonts->push_back(font);
    };
    for (const unsigned int number : numbers) {
        const bool neutral = scan.Neutral() && scan.Operandless();
        if (neutral) {
            // Read before in this judgement as a content of its own: the
            // same bytes read from the same state.
            const auto judged = m_contentJudged.find(number);
            if (judged != m_contentJudged.end()) {
                if (judged->second.found) return kContentEndstreamText;
                if (judged->second.shownOutside) return kContentTextOutsideText;
                if (judged->second.shownApart) return kContentShowsText;
                if (!judged->second.restoredPast) {
                    if (fresh && judged->second.shownUnset && !scan.FontSelected()) return kContentNoFontText;
                    if (judged->second.neutral) {
                        take(judged->second.fonts);
                        scan.Continue(judged->second.depth, judged->second.fontDepth);
                        scan.CountDrawn(judged->second.drawnUses);
                        continue;
                    }
                }
            }
        }
        // Fonts are noted once a content: only those of a stream read first
        // are all its own, as are the saves and the font it leaves, and its
        // count of uses where none stood before it (those of a stream taken
        // from before count with no name noted).
        const bool first = scan.Names().empty() && scan.DrawnUses() == 0 && scan.Depth() == 0 && !scan.FontSelected() &&
                           !scan.RestoredPast();
        const wchar_t* unknown = nullptr;
        ReadContentStream(number, scan, unknown);
        if (neutral && first && unknown == nullptr)
            m_contentJudged[number] =
                ContentJudged{scan.Found(), scan.Neutral(),   scan.ShownOutside(), scan.ShownUnset(), scan.ShownApart(),
                              scan.Depth(), scan.FontDepth(), scan.RestoredPast(), scan.Names(),      scan.DrawnUses()};
        if (scan.Found()) return kContentEndstreamText;
        if (unknown != nullptr) return unknown;
        if (scan.ShownOutside()) return kContentTextOutsideText;
        if (scan.ShownApart()) return kContentShowsText;
        if (fresh && scan.ShownUnset()) return kContentNoFontText;
    }
    take(scan.Names());
    return nullptr;
}

bool PDFDoc::Reader::DrawsUnsetText(const std::vector<std::string>& names, PDFObj* resources, unsigned int owner,
                                    unsigned depth) {
    std::vector<std::unique_ptr<PDFObj>> owned;
    auto resolve = [&](PDFObj* value) -> PDFObj* {
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            owned.emplace_back();
            auto read =
                TryReading([&] { return ReadForReferences(reference->GetValue().GetObjectNum(), owned.back()); });
            value = read ? read.Value() : nullptr;
        }
        return value;
    };
    bool looked = false;
    const PDFDictionary* xobjects = nullptr;
    for (const std::string& name : names) {
        if (name[0] != ContentEndstreamScan::kUnsetDrawn) continue;
        if (!looked) {
            looked = true;
            const PDFObj* held = resolve(resources);
            if (held != nullptr && held->GetKind() == PDFObj::PDF_DICTIONARY) {
                const PDFObj* named =
                    resolve(static_cast<const PDFDictionary*>(held)->GetDictEntry(QORStringW(L"XObject")));
                if (named != nullptr && named->GetKind() == PDFObj::PDF_DICTIONARY)
                    xobjects = static_cast<const PDFDictionary*>(named);
            }
        }
        // A name held nowhere draws nothing here (NamesHeld judges it).
        if (xobjects == nullptr) return false;
        std::wstring key;
        for (size_t i = 1; i < name.size(); ++i) key += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
        const auto* form = dynamic_cast<const PDFReferenceObj*>(xobjects->GetDictEntry(QORStringW(key.c_str())));
        if (form != nullptr && FormShowsUnset(form->GetValue().GetObjectNum(), resources, owner, depth)) return true;
    }
    return false;
}

bool PDFDoc::Reader::FormShowsUnset(unsigned int form, PDFObj* resources, unsigned int owner, unsigned depth) {
    // Deeper than any reader draws forms nested: not known, counted.
    if (depth > PDF_MAX_NESTING_DEPTH) return true;
    std::unique_ptr<PDFObj> owned, ownedSubtype, ownedResources;
    auto read = TryReading([&] { return ReadForReferences(form, owned); });
    const PDFStreamContent* stream = AsStream(read ? read.Value() : nullptr);
    if (stream == nullptr) return false;
    auto resolve = [&](PDFObj* value, std::unique_ptr<PDFObj>& holder) -> PDFObj* {
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            auto got = TryReading([&] { return ReadForReferences(reference->GetValue().GetObjectNum(), holder); });
            return got ? got.Value() : nullptr;
        }
        return value;
    };
    // An image shows no text; a form however its /Subtype is written.
    const auto* subtype =
        dynamic_cast<const PDFName*>(resolve(stream->GetDictEntry(QORStringW(L"Subtype")), ownedSubtype));
    if (subtype == nullptr || subtype->GetValue() != L"Form") return false;
    // Drawn with its own resources where it has them, else with those of
    // what draws it.
    PDFObj* own = stream->GetDictEntry(QORStringW(L"Resources"));
    const PDFObj* ownRead = resolve(own, ownedResources);
    if (ownRead != nullptr && ownRead->GetKind() != PDFObj::PDF_NULL) {
        resources = own;
        owner = form;
    }
    const auto key = std::make_pair(form, owner);
    const auto asked = m_unsetShown.find(key);
    if (asked != m_unsetShown.end()) return asked->second;
    m_unsetShown[key] = false;
    bool shown = false;
    std::vector<std::string> names;
    const auto judged = m_contentJudged.find(form);
    // Read alone by an earlier reading of these bytes, with resources of
    // its own: what it showed and the names it kept (none where it kept
    // none).
    const ReachedMemo::Entry* before = owner == form ? JudgedBefore(form) : nullptr;
    if (judged != m_contentJudged.end()) {
        shown = judged->second.shownUnset;
        names = judged->second.fonts;
    } else if (before != nullptr && before->alone) {
        shown = before->shownUnset;
        if (const std::vector<std::string>* kept = m_doc.m_reading->earlier->FindRoutedFonts(form)) names = *kept;
    } else {
        // Not read in this judgement nor alone before (held): read here
        // from its start, where no font is selected.
        ContentEndstreamScan scan;
        const wchar_t* why = nullptr;
        ReadContentStream(form, scan, why);
        shown = why != nullptr || scan.Found() || scan.ShownUnset();
        names = scan.Names();
    }
    shown = shown || DrawsUnsetText(names, resources, owner, depth + 1);
    m_unsetShown[key] = shown;
    return shown;
}

void PDFDoc::Reader::NoteRow(unsigned int number, ReachedRows* rows) const {
    if (rows == nullptr) return;
    const XRefTableData* row = m_doc.m_xrefTable.FindXRefRecord(number, -1);
    rows->emplace_back(number, ReachedMemo::Place::Of(row));
    if (row != nullptr && !row->isFree && row->isCompressed) {
        const unsigned int holder = row->objStmNumber;
        rows->emplace_back(holder, ReachedMemo::Place::Of(m_doc.m_xrefTable.FindXRefRecord(holder, -1)));
    }
}

PDFObj* PDFDoc::Reader::ReadShared(unsigned int objNum, std::shared_ptr<PDFObj>& holder) {
    for (const auto& [number, kept] : m_shared) {
        if (number == objNum) {
            holder = kept;
            return kept.get();
        }
    }
    std::unique_ptr<PDFObj> owned;
    PDFObj* obj = ReadForReferences(objNum, owned);
    if (owned == nullptr) return obj;
    holder = std::move(owned);
    // A few: the resources of a page and their lists, shared by the next.
    constexpr size_t kKept = 4;
    if (m_shared.size() == kKept) m_shared.erase(m_shared.begin());
    m_shared.emplace_back(objNum, holder);
    return obj;
}

bool PDFDoc::Reader::ReadsAsValue(unsigned int objNum) {
    const auto known = m_readsAsValue.find(objNum);
    if (known != m_readsAsValue.end()) return known->second;
    std::unique_ptr<PDFObj> owned;
    auto read = TryReading([&] { return ReadForReferences(objNum, owned); });
    const bool value = read && read.Value() != nullptr && read.Value()->GetKind() != PDFObj::PDF_NULL;
    m_readsAsValue.emplace(objNum, value);
    return value;
}

char PDFDoc::Reader::NamesHeld(const std::vector<std::string>& names, PDFObj* resources, bool outermost,
                               ReachedRows* rows) {
    std::vector<std::shared_ptr<PDFObj>> owned;
    // A value through references: null where it is absent or names nothing,
    // as every reader takes it.
    auto resolve = [&](PDFObj* value) -> PDFObj* {
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            NoteRow(reference->GetValue().GetObjectNum(), rows);
            owned.emplace_back();
            auto read = TryReading([&] { return ReadShared(reference->GetValue().GetObjectNum(), owned.back()); });
            value = read ? read.Value() : nullptr;
        }
        return value == nullptr || value->GetKind() == PDFObj::PDF_NULL ? nullptr : value;
    };
    // The same where only whether it is there counts.
    auto present = [&](PDFObj* value) {
        if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
            NoteRow(reference->GetValue().GetObjectNum(), rows);
            return ReadsAsValue(reference->GetValue().GetObjectNum());
        }
        return value != nullptr && value->GetKind() != PDFObj::PDF_NULL;
    };
    // A value of another kind than a dictionary is the kinds rule's to
    // refuse (KindsReadTwoWays), with its own reason: held here.
    auto plain = [](PDFObj* value) {
        return value->GetKind() == PDFObj::PDF_DICTIONARY ? static_cast<PDFDictionary*>(value) : nullptr;
    };
    auto typed = [&](PDFDictionary* dictionary, const wchar_t* type) {
        const auto* name = dynamic_cast<const PDFName*>(resolve(dictionary->GetDictEntry(QORStringW(L"Type"))));
        return name != nullptr && name->GetValue() == type;
    };
    // Optional content under /OC by a dictionary every reader weighs
    // alike. poppler weighs a group the catalog lists by its state whatever
    // its type, mupdf and PDFBox by the type alone: a group typed /OCG.
    // Membership: poppler weighs /VE, PDFBox and mupdf do not; mupdf
    // weighs /AllOn and /AnyOff wrongly, poppler shows under a policy it
    // does not know; PDFBox shows where no group is listed, mupdf weighs
    // a member that is not a listed group as shown, poppler by its state:
    // groups typed /OCG, in an array, under /AnyOn or /AllOff. A group
    // the catalog does not list is weighed as shown by poppler and mupdf,
    // by the default configuration's /OFF and /BaseState by PDFBox: only
    // a listed one, by reference.
    bool listedLooked = false;
    std::set<unsigned int> listed;
    auto isListed = [&](PDFObj* value) {
        if (!listedLooked) {
            listedLooked = true;
            const unsigned int root = m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum();
            NoteRow(root, rows);
            owned.emplace_back();
            auto read = TryReading([&] { return ReadShared(root, owned.back()); });
            PDFObj* catalog = read ? read.Value() : nullptr;
            PDFObj* properties = catalog != nullptr && plain(catalog) != nullptr
                                     ? resolve(plain(catalog)->GetDictEntry(QORStringW(L"OCProperties")))
                                     : nullptr;
            PDFObj* groups = properties != nullptr && plain(properties) != nullptr
                                 ? resolve(plain(properties)->GetDictEntry(QORStringW(L"OCGs")))
                                 : nullptr;
            if (groups != nullptr && groups->GetKind() == PDFObj::PDF_ARRAY) {
                auto* array = static_cast<PDFArray*>(groups);
                for (unsigned long i = 0; i < array->Size(); ++i)
                    if (auto* member = dynamic_cast<PDFReferenceObj*>(array->GetAt(i)))
                        listed.insert(member->GetValue().GetObjectNum());
            }
        }
        auto* reference = dynamic_cast<PDFReferenceObj*>(value);
        return reference != nullptr && listed.count(reference->GetValue().GetObjectNum()) != 0;
    };
    auto weighedAlike = [&](PDFObj* entry, PDFDictionary* properties) {
        if (typed(properties, L"OCG")) return isListed(entry);
        if (!typed(properties, L"OCMD") || present(properties->GetDictEntry(QORStringW(L"VE")))) return false;
        if (PDFObj* policy = resolve(properties->GetDictEntry(QORStringW(L"P")))) {
            const auto* name = dynamic_cast<const PDFName*>(policy);
            if (name == nullptr || (name->GetValue() != L"AnyOn" && name->GetValue() != L"AllOff")) return false;
        }
        PDFObj* groups = resolve(properties->GetDictEntry(QORStringW(L"OCGs")));
        if (groups == nullptr || groups->GetKind() != PDFObj::PDF_ARRAY) return false;
        auto* array = static_cast<PDFArray*>(groups);
        if (array->Size() == 0) return false;
        for (unsigned long i = 0; i < array->Size(); ++i) {
            if (!isListed(array->GetAt(i))) return false;
            PDFObj* group = resolve(array->GetAt(i));
            if (group == nullptr || plain(group) == nullptr || !typed(plain(group), L"OCG")) return false;
        }
        return true;
    };
    PDFObj* held = resolve(resources);
    // Each kind's dictionary, looked up once met.
    struct Kind {
        char letter;
        const wchar_t* key;
        bool looked;
        PDFObj* named;
    } kinds[] = {{'F', L"Font", false, nullptr},       {'X', L"XObject", false, nullptr},
                 {'G', L"ExtGState", false, nullptr},  {'S', L"Shading", false, nullptr},
                 {'C', L"ColorSpace", false, nullptr}, {'P', L"Pattern", false, nullptr},
                 {'M', L"Properties", false, nullptr}, {'m', L"Properties", false, nullptr},
                 {'D', L"ColorSpace", false, nullptr}, {'d', L"Properties", false, nullptr},
                 {'b', L"Properties", false, nullptr}};
    const bool many = std::find(names.begin(), names.end(), ContentEndstreamScan::kManyNamed) != names.end();
    for (const std::string& name : names) {
        Kind* kind = nullptr;
        for (Kind& k : kinds)
            if (k.letter == name[0]) kind = &k;
        if (kind == nullptr) continue;
        if (!kind->looked) {
            kind->looked = true;
            kind->named = held != nullptr && plain(held) != nullptr
                              ? resolve(plain(held)->GetDictEntry(QORStringW(kind->key)))
                              : held;
        }
        // A device's space by its own name: read apart where the colour
        // spaces hold one under it, the same device's everywhere else. An
        // image whose space is not known may name any of them.
        if (kind->letter == 'D') {
            PDFDictionary* spaces = kind->named != nullptr ? plain(kind->named) : nullptr;
            if (spaces == nullptr) continue;
            std::wstring asked;
            for (size_t i = 1; i < name.size(); ++i) asked += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
            // Each name, the device's space it stands for where nothing
            // holds it, that space's components and the calibrated kind of
            // it; and its default space, which poppler and PDFBox paint
            // the device's colours with whatever it is, mupdf only where
            // it is of the device's kind.
            struct Device {
                const wchar_t* name;
                const wchar_t* space;
                const wchar_t* fallback;
                int components;
                const wchar_t* calibrated;
            };
            static const Device kDevices[] = {{L"G", L"DeviceGray", L"DefaultGray", 1, L"CalGray"},
                                              {L"RGB", L"DeviceRGB", L"DefaultRGB", 3, L"CalRGB"},
                                              {L"CMYK", L"DeviceCMYK", L"DefaultCMYK", 4, nullptr},
                                              {L"DeviceGray", L"DeviceGray", L"DefaultGray", 1, L"CalGray"},
                                              {L"DeviceRGB", L"DeviceRGB", L"DefaultRGB", 3, L"CalRGB"},
                                              {L"DeviceCMYK", L"DeviceCMYK", L"DefaultCMYK", 4, nullptr},
                                              {L"Pattern", L"Pattern", nullptr, 0, nullptr}};
            auto ofKind = [&](const Device& device, PDFObj* value) {
                if (const auto* named = dynamic_cast<const PDFName*>(value)) return named->GetValue() == device.space;
                if (value->GetKind() != PDFObj::PDF_ARRAY) return false;
                auto* array = static_cast<PDFArray*>(value);
                if (array->Size() < 2) return false;
                const auto* family = dynamic_cast<const PDFName*>(resolve(array->GetAt(0)));
                if (family == nullptr) return false;
                PDFObj* second = resolve(array->GetAt(1));
                if (device.calibrated != nullptr && family->GetValue() == device.calibrated)
                    return second != nullptr && second->GetKind() == PDFObj::PDF_DICTIONARY;
                if (family->GetValue() != L"ICCBased" || AsStream(second) == nullptr) return false;
                const auto* n =
                    dynamic_cast<const PDFInteger*>(resolve(AsStream(second)->GetDictEntry(QORStringW(L"N"))));
                return n != nullptr && n->GetValue() == device.components;
            };
            for (const Device& device : kDevices) {
                if (!asked.empty() && asked != device.name) continue;
                if (present(spaces->GetDictEntry(QORStringW(device.name)))) return kind->letter;
                if (device.fallback == nullptr) continue;
                PDFObj* fallback = resolve(spaces->GetDictEntry(QORStringW(device.fallback)));
                if (fallback != nullptr && !ofKind(device, fallback)) return kind->letter;
            }
            continue;
        }
        // Operands readers take apart name what none holds for all.
        if (name.size() == 1) return kind->letter;
        bool found = false;
        if (kind->named != nullptr) {
            if (plain(kind->named) == nullptr) continue;
            std::wstring key;
            for (size_t i = 1; i < name.size(); ++i) key += static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
            PDFObj* entry = plain(kind->named)->GetDictEntry(QORStringW(key.c_str()));
            if (kind->letter == 'M') {
                PDFObj* value = resolve(entry);
                found = value != nullptr;
                // PDFBox looks every name up in the page's resources, even
                // from a form, where poppler and mupdf take the form's own:
                // a form's group may be missed or another found there.
                if (found && plain(value) != nullptr && (!outermost || !weighedAlike(entry, plain(value)))) return 'O';
            } else if (kind->letter != 'm' && kind->letter != 'b') {
                found = present(entry);
            } else {
                PDFObj* value = resolve(entry);
                found = value != nullptr;
                // Optional content under another tag than /OC, or by a tag
                // PDFBox looks up: PDFBox hides what follows an off group,
                // mupdf shows it (poppler as PDFBox where the tag starts
                // with OC).
                if (found && plain(value) != nullptr && (typed(plain(value), L"OCG") || typed(plain(value), L"OCMD")))
                    return kind->letter;
            }
        }
        // A tag no resource holds is looked up by PDFBox alone, and missed.
        if (found || kind->letter == 'b') continue;
        // A device's short name for a colour space no resource holds:
        // poppler selects the device's, mupdf and PDFBox miss it.
        const bool shortDevice = name == "CG" || name == "CRGB" || name == "CCMYK";
        if (kind->letter == 'F' || !outermost || many || shortDevice) return kind->letter;
    }
    return 0;
}

void PDFDoc::Reader::Unheld(char kind) {
    if (kind == 'F')
        m_fontsUnheld = true;
    else if (kind == 'D')
        m_deviceNamed = true;
    else if (kind == 'O')
        m_optionalApart = true;
    else if (kind != 0)
        m_drawnUnheld = true;
}

PDFObj* PDFDoc::Reader::PageResources(PDFDictionary* page, std::vector<std::unique_ptr<PDFObj>>& owned,
                                      ReachedRows* rows) {
    static const QORStringW kResources(L"Resources"), kParent(L"Parent");
    std::set<unsigned int> met;
    for (PDFDictionary* node = page; node != nullptr;) {
        if (PDFObj* resources = node->GetDictEntry(kResources)) return resources;
        auto* parent = dynamic_cast<PDFReferenceObj*>(node->GetDictEntry(kParent));
        if (parent == nullptr || !met.insert(parent->GetValue().GetObjectNum()).second ||
            met.size() > PDF_MAX_NESTING_DEPTH)
            return nullptr;
        NoteRow(parent->GetValue().GetObjectNum(), rows);
        owned.emplace_back();
        auto read = TryReading([&] { return ReadForReferences(parent->GetValue().GetObjectNum(), owned.back()); });
        PDFObj* up = read ? read.Value() : nullptr;
        node = up != nullptr && up->GetKind() == PDFObj::PDF_DICTIONARY ? static_cast<PDFDictionary*>(up) : nullptr;
    }
    return nullptr;
}

bool PDFDoc::Reader::ContentFilters(const PDFStreamContent& stream, std::vector<FilterStep>& steps) {
    steps.clear();
    // A value as readers take it: the object a reference names, a
    // reference to a reference taken apart.
    std::vector<std::unique_ptr<PDFObj>> owned;
    auto resolve = [&](PDFObj* value) -> PDFObj* {
        auto* reference = dynamic_cast<PDFReferenceObj*>(value);
        if (reference == nullptr) return value;
        owned.emplace_back();
        auto read = TryReading([&] { return ReadForReferences(reference->GetValue().GetObjectNum(), owned.back()); });
        PDFObj* target = read ? read.Value() : nullptr;
        return target != nullptr && target->GetKind() == PDFObj::PDF_REFERENCE ? nullptr : target;
    };
    auto absent = [](const PDFObj* value) { return value == nullptr || value->GetKind() == PDFObj::PDF_NULL; };
    PDFObj* filter = resolve(stream.GetDictEntry(QORStringW(L"Filter")));
    // The short keys are taken where the long ones are not given, by poppler
    // and mupdf for the filters, by every reader for the parameters: a
    // filter named only so is decoded by some readers and not by PDFBox.
    if (absent(filter)) return absent(resolve(stream.GetDictEntry(QORStringW(L"F"))));
    PDFObj* parms = resolve(stream.GetDictEntry(QORStringW(L"DecodeParms")));
    if (absent(parms)) parms = resolve(stream.GetDictEntry(QORStringW(L"DP")));
    auto step = [&](PDFObj* name, PDFObj* values) {
        const auto* named = dynamic_cast<const PDFName*>(resolve(name));
        if (named == nullptr) return false;
        FilterStep one;
        for (const wchar_t c : std::wstring(named->GetValue().c_str())) one.name += c > 0 && c < 128 ? char(c) : '?';
        const bool predicted =
            one.name == "FlateDecode" || one.name == "Fl" || one.name == "LZWDecode" || one.name == "LZW";
        if (predicted && values != nullptr && values->GetKind() == PDFObj::PDF_DICTIONARY) {
            auto read = TryReading([&] {
                one.parms.DecodeFromDict(values, &m_doc);
                PDFObj* early = static_cast<PDFDictionary*>(values)->GetDictEntry(QORStringW(L"EarlyChange"));
                if (early != nullptr) one.earlyChange = PDFInteger::ResolveInteger(early, &m_doc)->GetValue();
                return true;
            });
            // Parameters readers read apart.
            if (!read || (one.earlyChange != 0 && one.earlyChange != 1)) return false;
        }
        steps.push_back(std::move(one));
        return true;
    };
    if (filter->GetKind() == PDFObj::PDF_NAME)
        return step(filter, parms != nullptr && parms->GetKind() == PDFObj::PDF_DICTIONARY ? parms : nullptr);
    auto* chain = dynamic_cast<PDFArray*>(filter);
    if (chain == nullptr) return false;
    auto* perFilter = dynamic_cast<PDFArray*>(parms);
    for (unsigned long i = 0; i < chain->Size(); ++i)
        if (!step(chain->GetAt(i),
                  perFilter != nullptr && i < perFilter->Size() ? resolve(perFilter->GetAt(i)) : nullptr))
            return false;
    // A dictionary beside an array of filters is given to the first one by
    // some readers and to none by others: where it asks for anything, the
    // chain is read apart.
    if (parms != nullptr && parms->GetKind() == PDFObj::PDF_DICTIONARY && chain->Size() != 0) {
        FilterStep first = steps.front();
        FilterStep with = first;
        auto read = TryReading([&] {
            with.parms.DecodeFromDict(parms, &m_doc);
            return true;
        });
        if (!read || with.parms != first.parms ||
            static_cast<PDFDictionary*>(parms)->GetDictEntry(QORStringW(L"EarlyChange")) != nullptr)
            return false;
    }
    return true;
}

void PDFDoc::Reader::ReadContentStream(unsigned int number, ContentEndstreamScan& scan, const wchar_t*& why) {
    const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(number, -1);
    // No stream here: readers pass it over.
    if (record == nullptr || record->isFree || record->isCompressed) return;
    const auto readable = TryReading([&] {
        PDFStreamContent* stream = AsStream(record->obj.get());
        std::unique_ptr<PDFObj> read;
        std::string_view data;
        if (stream != nullptr && !record->needsDecryption) {
            data = std::string_view(reinterpret_cast<const char*>(stream->Data().GetData()), stream->Data().GetSize());
        } else if (!record->needsDecryption && dynamic_cast<const MemoryInputStream*>(m_doc.m_is) != nullptr) {
            // Its data where they lie in the input, not copied: the stream
            // read without them, and placed as its /Length places them.
            PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            parser.SkipStreamData();
            read.reset(parser.ParseIndirectObject(record->offset, false, false));
            stream = AsStream(read.get());
            if (stream == nullptr || parser.StreamLengthMissed()) {
                stream = nullptr;
            } else {
                std::string copy;
                const std::string_view input = InputBytes(copy);
                const PDFInteger* length =
                    PDFInteger::ResolveInteger(stream->GetDictEntry(QORStringW(L"Length")), &m_doc);
                const unsigned long long at = stream->GetDataOffset();
                if (length == nullptr || length->GetValue() < 0 || at > input.size() ||
                    static_cast<unsigned long long>(length->GetValue()) > input.size() - at)
                    return;
                data = input.substr(static_cast<size_t>(at), static_cast<size_t>(length->GetValue()));
            }
        }
        if (stream == nullptr) {
            // Read aside with its data (decrypted where the file is).
            PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            read.reset(parser.ParseIndirectObject(record->offset, false, true));
            stream = AsStream(read.get());
            if (stream == nullptr) return;
            data = std::string_view(reinterpret_cast<const char*>(stream->Data().GetData()), stream->Data().GetSize());
        }
        // Its filters as readers take them: none, Flate alone (inflated a
        // piece at a time), or a chain decoded whole, never past the budget.
        // What the judgement spends on contents is bounded by the file as
        // each stream's is by its own data: a file of a few deflate bombs
        // costs what one of them may.
        std::vector<FilterStep> steps;
        if (!ContentFilters(*stream, steps)) {
            why = kContentFilterText;
            return;
        }
        const size_t file = PlausibleInflatedSize(m_doc.m_isSize);
        const size_t left = file > m_contentInflated ? file - m_contentInflated : 0;
        const size_t cap = std::min({m_doc.GetDecodeAllowance(), PlausibleInflatedSize(data.size()), left});
        if (steps.empty()) {
            PieceStreamBuf bytes(data.data(), data.size());
            scan.Read(bytes);
        } else if (steps.size() == 1 && (steps[0].name == "FlateDecode" || steps[0].name == "Fl") &&
                   steps[0].parms.m_predictor == 0) {
            FlateReader inflated(reinterpret_cast<const unsigned char*>(data.data()), data.size(), cap);
            // Pieces of 16 kB: a page's content is often a few of them, and
            // the room each stream's reading sets up costs as it is large.
            PieceStreamBuf bytes(
                [&inflated](char* into, size_t room) {
                    return inflated.Read(reinterpret_cast<unsigned char*>(into), room);
                },
                size_t(16) << 10);
            scan.Read(bytes);
            m_doc.CountDecoded(inflated.Inflated());
            m_contentInflated += inflated.Inflated();
            if (!scan.Found() && inflated.PastCap()) why = kContentPastBudgetText;
            // A damaged block after some output: poppler draws what its own
            // inflater gave up to there, mupdf drops what its last call to
            // zlib inflated, PDFBox may read no text at all. Data merely cut
            // short are drawn alike.
            if (!scan.Found() && why == nullptr && inflated.Damaged() && inflated.Inflated() != 0)
                why = kContentFilterText;
        } else {
            std::string decoded;
            size_t spent = 0;
            const ChainDecoding how = DecodeChain(steps, data, cap, decoded, spent);
            m_doc.CountDecoded(spent);
            m_contentInflated += spent;
            if (how == ChainDecoding::kPastCap) {
                why = kContentPastBudgetText;
            } else if (how != ChainDecoding::kDecoded) {
                why = kContentFilterText;
            } else {
                PieceStreamBuf bytes(decoded.data(), decoded.size());
                scan.Read(bytes);
            }
        }
    });
    // Data named in another file: poppler and mupdf take its /F for the
    // filters of the data that stand here, PDFBox draws nothing. Other
    // streams that do not read here are judged by the walk of the reached
    // objects (an end found by its keyword reads alike).
    if (!readable && why == nullptr && !scan.Found() &&
        std::wstring(readable.Failure().c_str()).find(L"External file") != std::wstring::npos)
        why = kContentUnreadText;
}

const wchar_t* PDFDoc::Reader::StreamEndMissed(unsigned int number) {
    const XRefTableData* row = m_doc.m_xrefTable.FindXRefRecord(number, -1);
    if (row == nullptr || row->isFree || row->isCompressed) return nullptr;
    // Failed before any stream data: looking for its end changes nothing.
    if (m_doc.m_reading->bareFailures.count(row->offset) != 0) return nullptr;
    PDFObjectParser probe(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    probe.SkipStreamData();
    probe.FindEndstream(true);
    const auto read =
        TryReading([&] { return std::unique_ptr<PDFObj>(probe.ParseIndirectObject(row->offset, false, false)); });
    if (!read && probe.StreamEndPastEndobj()) return kStreamEndText;
    // Readers that trust /Length and those that look for the keyword take
    // different data where it does not end them.
    return probe.StreamLengthMissed() ? kStreamLengthText : nullptr;
}

bool PDFDoc::Reader::StreamReadTwoWays(PDFObj* obj, bool fromInput) {
    // Encrypted data are judged by no header; a stream made here has one.
    PDFStreamContent* stream = AsStream(obj);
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
    // Sorted once rather than a node per row: rows of one stream come together.
    std::vector<unsigned int> streams;
    for (const auto& entry : m_doc.m_xrefTable.NewestRecords(-1))
        if (entry.second->isCompressed && !entry.second->isFree &&
            (streams.empty() || streams.back() != entry.second->objStmNumber))
            streams.push_back(entry.second->objStmNumber);
    std::sort(streams.begin(), streams.end());
    streams.erase(std::unique(streams.begin(), streams.end()), streams.end());
    m_doc.m_reading->objectStreamsRepeat = 0;
    for (unsigned int number : streams) {
        // Not readable: its objects read as absent for every reader.
        const auto repeats = TryReading([&] {
            ReachedMemo::Stream scratch;
            const ReachedMemo::Stream* facts = ObjectStreamFacts(number, scratch);
            return facts != nullptr && facts->repeats;
        });
        if (repeats && repeats.Value()) {
            m_doc.m_reading->objectStreamsRepeat = 1;
            break;
        }
    }
    return m_doc.m_reading->objectStreamsRepeat != 0;
}

}  // namespace QORPDFCoreLib
