// What each cross-reference section lists: the rows of a classic table and
// of a cross-reference stream, and the trailer entries a revision carries
// on. Every section loader fills the same table, so they stand together: a
// row read differently here is an object read differently everywhere above.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFReaderSplits.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// Why readers may take another value than this library of an entry in
// `deciding` from such a dictionary, or null. Every reader must take the
// same /Root, /Info, /Prev, ... from it: the first or the last of a key
// given twice, what follows a name their lexers split differently ('#'
// with one hexadecimal digit, which some take with the byte after it,
// or #00, which ends the name for some), what follows a hex string that
// some end at its first byte that is no digit (a delimiter there starts a
// token of its own for them). Where none of these stands in it, the
// entries read one way; those of a string read leniently as its other
// bytes passed over are judged by UsedEntryReadLeniently.
template <typename Map>
const wchar_t* DecidingEntriesReadTwoWays(const Map& entries, PDFObjectParser& parser, const LexedTwoWays& before,
                                          std::initializer_list<const wchar_t*> deciding) {
    if (parser.TwoWayNames() != before.names) return kTrailerEscapeText;
    if (parser.HexStringsEndedEarly() != before.hexStrings) return kTrailerHexText;
    for (const wchar_t* key : deciding) {
        auto it = entries.find(QORStringW(key));
        if (it != entries.end() && it->second != nullptr && it->second->GetReadTwoWays() != nullptr)
            return kTrailerKeyText;
    }
    return nullptr;
}

// Whether a lenient reading (the tokens from `before` on that the parser
// read leniently) touched the value of any entry in `used`.
template <typename Map>
bool UsedEntryReadLeniently(const Map& entries, PDFObjectParser& parser, size_t before,
                            std::initializer_list<const wchar_t*> used) {
    const std::vector<unsigned int>& lenient = parser.LenientTokens();
    for (const auto& e : entries) {
        bool inUse = false;
        for (const wchar_t* key : used) inUse = inUse || e.first == key;
        if (!inUse || e.second == nullptr) continue;
        const unsigned long from = e.second->GetByteOffset(), to = from + e.second->GetByteSize();
        for (size_t i = before; i < lenient.size(); ++i)
            if (lenient[i] >= from && lenient[i] < to) return true;
    }
    return false;
}

// What `parse` reads. A dictionary that does not parse is read as readers
// read it, leniently ('#' in a name without two hex digits, other bytes in
// a hex string): they all take the entries they use from it, so the
// lenient reading stands where `check` finds those entries read strictly.
std::unique_ptr<PDFObj> ParseAsReadersDo(PDFObjectParser& parser, const std::function<PDFObj*()>& parse,
                                         const std::function<bool(PDFObj*, size_t)>& check) {
    auto strict = TryReading([&] { return std::unique_ptr<PDFObj>(parse()); });
    if (strict) return std::move(strict.Value());
    const size_t before = parser.LenientTokens().size();
    std::unique_ptr<PDFObj> obj;
    parser.SetLenient(true);
    try {
        obj.reset(parse());
    } catch (...) {
        parser.SetLenient(false);
        throw;
    }
    parser.SetLenient(false);
    if (!check(obj.get(), before))
        throw PDFObjectParserException(QORStringW(L"A dictionary entry in use can't be read"));
    return obj;
}

// A kept value leaves its dictionary, which no longer deletes it.
void Detach(PDFTrailer& trailer, const QORStringW& key) { trailer.RemoveInternal(key); }
void Detach(PDFDictionary& dictionary, const QORStringW& key) { dictionary.Remove(key); }

}  // namespace

bool IsKeptTrailerKey(const QORStringW& key, const PDFObj* value) {
    return key == L"Encrypt" || key == L"ID" ||
           (key == L"Info" && value != nullptr && typeid(*value) == typeid(PDFDictionary));
}

template <class Dictionary>
void TrailerTaker::TakeEntries(Dictionary& dictionary, const PDFDictMap& entries) {
    XRefTrailerContent& kept = m_table.GetTrailerContent(0);
    if (m_how.kept == TrailerTaking::kReplace) {
        for (auto& e : kept) delete e.second;
        kept.clear();
        m_root = m_info = false;
    }
    for (const auto& e : entries) {
        if (!IsKeptTrailerKey(e.first, e.second) || e.second == nullptr || kept.count(e.first) != 0) continue;
        Detach(dictionary, e.first);
        kept[e.first] = e.second;
        if (e.first == L"Encrypt") m_encrypt = true;
    }
    const struct {
        const wchar_t* key;
        const wchar_t* refusal;
        bool* taken;
        bool root;
    } numbers[] = {{L"Root", m_how.rootRefusal, &m_root, true}, {L"Info", m_how.infoRefusal, &m_info, false}};
    for (const auto& n : numbers) {
        auto it = entries.find(QORStringW(n.key));
        // A direct /Info is kept as it stands, not named by number.
        if (*n.taken || it == entries.end() || it->second == nullptr || IsKeptTrailerKey(it->first, it->second))
            continue;
        PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(it->second);
        if (ref == nullptr) {
            if (n.refusal == nullptr) continue;
            throw PDFException(QORStringW(n.refusal), ERR_MALFORMED_DOCUMENT, QORString("PDFDoc"),
                               QORString(m_how.method));
        }
        *n.taken = true;
        if (n.root)
            m_table.SetRootObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
        else
            m_table.SetInfoObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
    }
}

void TrailerTaker::Take(PDFTrailer& trailer) { TakeEntries(trailer, trailer.GetValue()); }

void TrailerTaker::Take(PDFDictionary& dictionary) {
    // A copy: the entries kept leave the dictionary while they are read.
    const PDFDictMap entries = dictionary.GetDict();
    TakeEntries(dictionary, entries);
}

bool TrailerTaker::Complete() const {
    const XRefTrailerContent& kept = m_table.GetTrailerContent(0);
    return m_root && m_info && kept.count(QORStringW(L"Encrypt")) != 0 && kept.count(QORStringW(L"ID")) != 0;
}

std::unique_ptr<PDFObj> ParseTrailer(PDFObjectParser& parser, unsigned int at) {
    return ParseAsReadersDo(
        parser, [&parser, at] { return parser.ParseDirectObject(at, false); },
        [&parser](PDFObj* obj, size_t before) {
            PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(obj);
            if (trailer == nullptr) throw PDFObjectParserException(QORStringW(L"Trailer dictionary can't be read"));
            return !UsedEntryReadLeniently(trailer->GetValue(), parser, before,
                                           {L"Size", L"Root", L"Info", L"Prev", L"XRefStm", L"Encrypt", L"ID"});
        });
}

const wchar_t* XRefStreamLayout::ReadRuns(const PDFDictionary& stream, long long size) {
    runs.clear();
    total = 0;
    if (PDFObj* indexObj = stream.GetDictEntry(QORStringW(L"Index"))) {
        PDFArray* index = dynamic_cast<PDFArray*>(indexObj);
        if (index == nullptr) return L"XRefStm: Index has bad type";
        std::vector<long long> values;
        for (unsigned long i = 0; i < index->Size(); ++i) {
            PDFObj* e = index->GetAt(i);
            if (e == nullptr) return L"XRefStm: Index array contains NULL";
            PDFInteger* n = dynamic_cast<PDFInteger*>(e);
            if (n == nullptr) return L"XRefStm: Index array contains non integer value";
            values.push_back(n->GetValue());
        }
        if (values.size() % 2 != 0) return L"XRefStm: Bad index array size";
        for (size_t i = 0; i < values.size(); i += 2) runs.push_back(std::make_pair(values[i], values[i + 1]));
    } else {
        runs.push_back(std::make_pair(0LL, size));
    }
    // Checked in 64 bits before anything is expanded.
    for (const auto& r : runs) {
        if (r.first < 0 || r.second < 0) return L"XRefStm: Index array contains negative value";
        if (r.first + r.second > 0x100000000LL) return L"XRefStm: Index array names object numbers beyond 32 bits";
        total += static_cast<unsigned long long>(r.second);
    }
    return nullptr;
}

const wchar_t* XRefStreamLayout::ReadWidths(const PDFDictionary& stream) {
    PDFObj* wObj = stream.GetDictEntry(QORStringW(L"W"));
    if (wObj == nullptr) return L"XRefStm: W not found";
    PDFArray* w = dynamic_cast<PDFArray*>(wObj);
    if (w == nullptr) return L"XRefStm: W has bad type";
    if (w->Size() < 3) return L"XRefStm: W has less than 3 elements";
    for (unsigned long i = 0; i < 3; ++i) {
        PDFObj* e = w->GetAt(i);
        if (e == nullptr) return L"XRefStm: W array contains NULL";
        PDFInteger* n = dynamic_cast<PDFInteger*>(e);
        if (n == nullptr) return L"XRefStm: W array contains non integer value";
        widths[i] = n->GetValue();
        if (widths[i] < 0) return L"XRefStm: W array contains negative value";
    }
    return nullptr;
}

const wchar_t* XRefStreamLayout::RowsUnreadable() const {
    // Writers pad offsets with zeros up to eight bytes; a field of more
    // fits no 64-bit value.
    if (widths[0] > 8 || widths[1] > 8 || widths[2] > 8) return L"XRefStm: Field size more than 8 bytes not supported";
    if (widths[1] == 0) return L"XRefStm: W2 can't be 0";
    return nullptr;
}

unsigned long long XRefStreamLayout::RowSize() const {
    return static_cast<unsigned long long>(widths[0] + widths[1] + widths[2]);
}

bool XRefStreamLayout::DataFits(unsigned long long length) const {
    // Divided, not multiplied: a hostile /Index and /W overflow the product.
    const unsigned long long rowSize = RowSize();
    return rowSize == 0 ? length == 0 : (length % rowSize == 0 && length / rowSize == total);
}

unsigned long long XRefStreamRows::Field(unsigned long long at, long long width) const {
    unsigned long long value = 0;
    for (long long k = 0; k < width; ++k) value = (value << 8) | m_data[at + static_cast<unsigned long long>(k)];
    return value;
}

bool XRefStreamRows::Next(XRefStreamRow& row) {
    const auto& runs = m_layout.runs;
    while (m_run < runs.size() && m_inRun >= runs[m_run].second) {
        ++m_run;
        m_inRun = 0;
    }
    if (m_run == runs.size()) return false;
    const long long* widths = m_layout.widths;
    row.number = static_cast<unsigned int>(runs[m_run].first + m_inRun);
    row.type = widths[0] == 0 ? 1 : Field(m_at, widths[0]);
    row.second = Field(m_at + static_cast<unsigned long long>(widths[0]), widths[1]);
    row.third = Field(m_at + static_cast<unsigned long long>(widths[0] + widths[1]), widths[2]);
    m_at += m_layout.RowSize();
    ++m_inRun;
    return true;
}

bool PDFDoc::Reading::RowsMet::Insert(unsigned int number, unsigned int section) {
    ++m_count;
    // The list reaches at most a few numbers per row met (numbers of a
    // sound file run from 1 to about the count of its rows), so a hostile
    // number costs a map node, never a long list.
    const unsigned long long bound = 4 * m_count + 1024;
    if (number < m_dense.size() || number < bound) {
        if (number >= m_dense.size()) {
            // Numbers already in the map keep their place there.
            const size_t size = std::max<size_t>(static_cast<size_t>(number) + 1,
                                                 std::min<size_t>(2 * m_dense.size(), static_cast<size_t>(bound)));
            m_dense.resize(size, 0);
        }
        if (m_dense[number] != 0 || m_sparse.count(number) != 0) return false;
        m_dense[number] = section + 1;
        return true;
    }
    return m_sparse.emplace(number, section).second;
}

bool PDFDoc::Reading::RowsMet::Find(unsigned int number, unsigned int& section) const {
    if (number < m_dense.size() && m_dense[number] != 0) {
        section = m_dense[number] - 1;
        return true;
    }
    auto it = m_sparse.find(number);
    if (it == m_sparse.end()) return false;
    section = it->second;
    return true;
}

void PDFDoc::Reading::RowsMet::Clear() {
    m_dense = std::vector<unsigned int>();
    m_sparse.clear();
    m_count = 0;
}

void PDFDoc::Reader::MeetRow(unsigned int number) {
    // The first row of a number the walk meets, newest section first, is
    // the one readers take; rows of one section, the first of them.
    m_doc.m_reading->rowsMet.Insert(number, static_cast<unsigned int>(m_doc.m_xrefTable.GetRevisionsCount(false)));
}

void PDFDoc::ConstReader::ValidateAndRepairXRefData(PDFObjectParser& parser, unsigned int& objNum,
                                                    XRefTableData& record) const {
    // The usual header, where it was recorded, needs no tokenizer.
    if (HasPlainHeader(record.offset, objNum, record.generation)) return;
    PDFObjectIdentifier id;
    const auto identified = TryReading([&] { return parser.TryParseObjectIdentifier(record.offset, id); });
    if (!identified || !identified.Value()) {
        // No header at the recorded offset: the object's header found in the
        // input, when there is one, stands in for it.
        const auto& index = HeaderIndex();
        auto found = index.find(objNum);
        if (found == index.end()) {
            m_doc.m_logger->Warn(
                L"PDFDoc::ValidateAndRepairXRefData: Error when parsing indirect object identifier. Skipping this "
                L"object.");
            return;
        }
        record.offset = found->second.first;
        record.generation = found->second.second;
        record.isRepaired = true;
        return;
    }
    if (id.objectNumber == objNum && id.generationNumber == record.generation) return;
    objNum = id.objectNumber;
    record.generation = id.generationNumber;
    record.isRepaired = true;
}

void PDFDoc::Reader::ParseXRefSection(PDFXRefSection* sectionObj, PDFObjectParser& parser, bool& encrypt,
                                      unsigned int& xrefStm, unsigned int& prev) {
    std::unique_ptr<PDFXRefSection> section(sectionObj);
    encrypt = false;
    xrefStm = prev = 0;
    const bool repair = RepairEnabled();
    m_doc.m_xrefTable.CheckRoomForRecords(section->RowCount());
    for (std::pair<unsigned int, XRefData> entry; section->TakeRow(entry);) {
        unsigned int number = entry.first;
        XRefTableData record;
        record.offset = entry.second.isFree ? entry.second.offset : entry.second.offset + m_doc.m_reading->offsetBase;
        record.generation = entry.second.generation;
        record.isFree = entry.second.isFree;
        MeetRow(number);
        if (!record.isFree && repair) ValidateAndRepairXRefData(parser, number, record);
        m_doc.m_xrefTable.AddXRefData(number, std::move(record), 0);
    }
    const unsigned long trailerOffset = section->GetByteOffset() + section->GetByteSize();
    section.reset();
    const LexedTwoWays lexed(parser);
    std::unique_ptr<PDFObj> obj;
    try {
        obj = ParseTrailer(parser, static_cast<unsigned int>(trailerOffset));
    } catch (const qorstd::QORException&) {
        // Where the lexers split, some readers may read what does not read
        // here: the rebuild that may follow does not decide it.
        if (const wchar_t* why = DecidingEntriesReadTwoWays(PDFDictMap(), parser, lexed, {})) NoteAmbiguity(why);
        throw;
    }
    if (obj == nullptr) m_doc.Fail(L"PDF Trailer not found", ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
    PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(obj.get());
    if (trailer == nullptr)
        m_doc.Fail(L"Bad object type on trailer position", ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
    m_doc.m_reading->sectionEnd = std::max<unsigned long long>(
        m_doc.m_reading->sectionEnd,
        static_cast<unsigned long long>(trailer->GetByteOffset()) + trailer->GetByteSize());
    m_doc.m_reading->trailerPositions.push_back(static_cast<unsigned int>(trailer->GetByteOffset()));
    const PDFTrailerMap entries = trailer->GetValue();
    if (const wchar_t* why = DecidingEntriesReadTwoWays(entries, parser, lexed,
                                                        {L"Size", L"Root", L"Info", L"Prev", L"XRefStm", L"Encrypt"}))
        NoteAmbiguity(why);
    const auto size = entries.find(QORStringW(L"Size"));
    if (size != entries.end())
        if (const PDFInteger* value = dynamic_cast<const PDFInteger*>(size->second)) NoteTrailerSize(value->GetValue());
    if (m_doc.m_xrefTable.GetRootObjNum(0) == 0)
        TrailerTaker(m_doc.m_xrefTable, encrypt,
                     {TrailerTaking::kReplace, L"Root element in trailer has bad type",
                      L"Info element in trailer has bad type", "ParseXRefSection"})
            .Take(*trailer);
    const struct {
        const wchar_t* key;
        const wchar_t* error;
        unsigned int* value;
    } numbers[] = {{L"XRefStm", L"Bad syntax of XRefStm entry in trailer", &xrefStm},
                   {L"Prev", L"Bad syntax of Prev entry in trailer", &prev}};
    for (const auto& n : numbers) {
        auto it = entries.find(QORStringW(n.key));
        if (it == entries.end() || it->second == nullptr) continue;
        PDFInteger* value = dynamic_cast<PDFInteger*>(it->second);
        if (value == nullptr) m_doc.Fail(n.error, ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
        *n.value = static_cast<unsigned int>(value->GetValue());
    }
}

void PDFDoc::Reader::ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev) {
    ParseXRefStream(offset, parser, encrypt, prev, false);
}

void PDFDoc::Reader::ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev,
                                     bool hybrid) {
    encrypt = false;
    prev = 0;
    auto fail = [this](const wchar_t* text) { m_doc.Fail(text, ERR_MALFORMED_DOCUMENT, "ParseXRefStream"); };
    // Readers find the stream's end where its /Length misses by a few bytes.
    // Its dictionary is read as readers read a trailer's.
    std::unique_ptr<PDFObj> obj;
    const LexedTwoWays lexed(parser);
    parser.FindEndstream(true);
    try {
        obj = ParseAsReadersDo(
            parser, [&parser, offset] { return parser.ParseIndirectObject(offset, false, false); },
            [&parser](PDFObj* read, size_t before) {
                PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(read);
                return stream != nullptr &&
                       !UsedEntryReadLeniently(stream->GetDict(), parser, before,
                                               {L"Type", L"Size", L"Index", L"W", L"Prev", L"Root", L"Info", L"Encrypt",
                                                L"ID", L"Filter", L"DecodeParms", L"Length"});
            });
    } catch (...) {
        parser.FindEndstream(false);
        if (const wchar_t* why = DecidingEntriesReadTwoWays(PDFDictMap(), parser, lexed, {})) NoteAmbiguity(why);
        throw;
    }
    parser.FindEndstream(false);
    if (obj == nullptr) fail(L"Can't parse Cross-reference stream");
    const PDFObj& parsed = *obj;
    if (typeid(parsed) != typeid(PDFStreamContent)) fail(L"Cross-reference stream object has bad type");
    PDFStreamContent* stream = static_cast<PDFStreamContent*>(obj.get());
    if (const wchar_t* why = DecidingEntriesReadTwoWays(stream->GetDict(), parser, lexed,
                                                        {L"Type", L"Size", L"Index", L"W", L"Prev", L"Root", L"Info",
                                                         L"Encrypt", L"Filter", L"DecodeParms", L"Length"}))
        NoteAmbiguity(why);
    // A lone '>' or ')' where a value stands, in any entry, used or not:
    // poppler's lexer reads an error there and its parser ends the
    // dictionary, so no stream follows and the section is none to it; its
    // rebuild takes no cross-reference stream for a trailer. mupdf and
    // PDFBox pass the token over (ReaderPaths.md P-XS-STRAY).
    for (const auto& e : stream->GetDict())
        if (e.second != nullptr && e.second->GetReadTwoWays() == kStrayTokenText &&
            (e.second->ToString(0, false) == L">" || e.second->ToString(0, false) == L")"))
            NoteAmbiguity(kStrayTokenText);
    m_doc.m_reading->sectionEnd = std::max<unsigned long long>(
        m_doc.m_reading->sectionEnd, static_cast<unsigned long long>(stream->GetByteOffset()) + stream->GetByteSize());
    // Readers reach the stream by its offset, never by its own row.
    const unsigned int section = static_cast<unsigned int>(m_doc.m_xrefTable.GetRevisionsCount(false));
    m_doc.m_reading->xrefStreams.insert(std::make_pair(stream->GetObjectNumber(), section));
    m_doc.m_reading->streamSections.push_back(offset);

    PDFObj* type = stream->GetDictEntry(QORStringW(L"Type"));
    if (type == nullptr) fail(L"XrefStm: Type not found");
    PDFName* typeName = dynamic_cast<PDFName*>(type);
    if (typeName == nullptr) fail(L"XRefStm: Type has bad type");
    if (!(typeName->GetValue() == L"XRef")) fail(L"XRefStm: Type has bad value (other than XRef)");
    if (PDFObj* p = stream->GetDictEntry(QORStringW(L"Prev"))) {
        PDFInteger* value = dynamic_cast<PDFInteger*>(p);
        if (value == nullptr) fail(L"XRefStm: Prev has bad type");
        prev = static_cast<unsigned int>(value->GetValue());
    }
    if (m_doc.m_xrefTable.GetRootObjNum(0) == 0)
        TrailerTaker(
            m_doc.m_xrefTable, encrypt,
            {TrailerTaking::kReplace, L"XrefStm: Root has bad type", L"XRefStm: Info has bad type", "ParseXRefStream"})
            .Take(*stream);

    PDFObj* sizeObj = stream->GetDictEntry(QORStringW(L"Size"));
    if (sizeObj == nullptr) fail(L"XRefStm: Size not found");
    PDFInteger* size = dynamic_cast<PDFInteger*>(sizeObj);
    if (size == nullptr) fail(L"XRefStm: Size has bad type");
    NoteTrailerSize(size->GetValue());
    // poppler reads no document where a stream's /Size is negative.
    if (size->GetValue() < 0) NoteAmbiguity(kXRefSizeText);

    XRefStreamLayout layout;
    if (const wchar_t* why = layout.ReadRuns(*stream, size->GetValue())) fail(why);
    const auto& pairs = layout.runs;
    // Subsections out of order: PDFBox pairs the rows with other numbers,
    // finds other objects there and takes what an older section (or the
    // classic one beside it) lists; with none older, it searches the
    // headers and reads what every reader reads.
    for (size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].first < pairs[i - 1].first && (prev != 0 || hybrid)) {
            NoteAmbiguity(kIndexOrderText);
            break;
        }
    if (const wchar_t* why = layout.ReadWidths(*stream)) fail(why);

    // The decoded rows must be as many as /Index lists, so the limit on
    // rows is judged on that count, before anything is inflated.
    m_doc.m_xrefTable.CheckRoomForRecords(layout.total);
    const QORArray<unsigned char> data = stream->GetDecodedData(&m_doc);
    if (!layout.DataFits(data.GetSize())) fail(L"XRefStm: Bad decoded data size");
    m_doc.m_reading->xrefStreamsDecoded[offset] = {stream->Data(), data};
    if (layout.total == 0) {
        JudgeXRefStreamNumber(stream->GetObjectNumber(), stream->GetByteOffset(), section);
        return;
    }
    if (const wchar_t* why = layout.RowsUnreadable()) fail(why);

    const bool repair = RepairEnabled();
    XRefStreamRows rows(layout, data.GetData());
    for (XRefStreamRow row; rows.Next(row);) {
        unsigned int number = row.number;
        const unsigned long long kind = row.type;
        if (!row.ThirdFieldReadByEveryReader()) m_doc.m_reading->unreadGeneration = true;
        if (kind > 2) continue;
        // The values read must fit the 32 bits of the table.
        if (row.second > 0xFFFFFFFFull || row.third > 0xFFFFFFFFull)
            fail(L"XRefStm: Field value does not fit in 32 bits");
        const unsigned int second = static_cast<unsigned int>(row.second);
        const unsigned int third = static_cast<unsigned int>(row.third);
        XRefTableData record;
        if (kind == 0) {
            record.offset = second;
            record.generation = third;
            record.isFree = true;
        } else if (kind == 1) {
            record.offset = second + m_doc.m_reading->offsetBase;
            record.generation = third;
            MeetRow(number);
            if (repair) ValidateAndRepairXRefData(parser, number, record);
        } else if (kind == 2) {
            record.isCompressed = true;
            record.objStmNumber = second;
            record.objStmIndex = third;
        } else {
            continue;
        }
        if (kind != 1) MeetRow(number);
        // In a hybrid file the classic table lists the objects of object
        // streams as free for older readers; the stream says where they
        // are. Readers that take the table's row read no object there.
        XRefTableData* listed = hybrid ? m_doc.m_xrefTable.GetXRefRecord(number, 0, false) : nullptr;
        if (listed != nullptr && listed->isFree && !record.isFree) {
            unsigned int met = 0;
            if (m_doc.m_reading->rowsMet.Find(number, met) && met == section)
                m_doc.m_reading->suspects.emplace(number, kHybridFreeText);
            *listed = std::move(record);
            continue;
        }
        m_doc.m_xrefTable.AddXRefData(number, std::move(record), 0);
    }
    JudgeXRefStreamNumber(stream->GetObjectNumber(), stream->GetByteOffset(), section);
}

void PDFDoc::Reader::JudgeXRefStreamNumber(unsigned int number, unsigned int position, unsigned int section) {
    // mupdf and qpdf take a cross-reference stream for the object of its
    // number in its own section (and older ones); poppler and PDFBox follow
    // the rows. They agree where a newer section lists the number, or where
    // the row of this one leads to the stream itself.
    unsigned int met = 0;
    if (m_doc.m_reading->rowsMet.Find(number, met) && met != section) return;
    const XRefTableData* record = m_doc.m_xrefTable.GetXRefRecord(number, 0, false);
    // Judged on the row as written: a row this library corrected to the
    // stream's header leads readers that follow it elsewhere.
    if (record != nullptr && !record->isFree && !record->isCompressed && !record->isRepaired) {
        std::string copy;
        const std::string_view bytes = InputBytes(copy);
        size_t at = record->offset;
        while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
        if (at == position) return;
    }
    m_doc.m_reading->suspects.emplace(number, kXRefStreamNumberText);
}

}  // namespace QORPDFCoreLib
