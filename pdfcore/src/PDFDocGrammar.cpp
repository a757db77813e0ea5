// Whether a document is written in the closed grammar of sound files: the
// forms every reader reads from its cross-reference data as they stand,
// without rebuilding them. No reader rebuilds such a file, so what its
// table lists is what every reader shows, and a revision added to it in the
// same forms is read from the table too: the file is written to with no
// other question about readers. A file outside the grammar goes to the
// accounting of its bytes (PDFDocAccounting.cpp).
// ReaderPaths.md is the table of the readers' own paths each clause answers.
//
// The grammar, read here once, part by part, strictly (a reader that reads
// any part more loosely finds the file outside it):
//   file     "%PDF-d.d" at the first byte; the tail: the last "startxref"
//            starts a line within the last kilobyte, then white space, the
//            offset in digits, white space, "%%EOF", and white space alone
//            (NUL and form feed among it) to the end.
//   chain    the offset names a section exactly: "xref" or the header of a
//            cross-reference stream right at it; each /Prev and /XRefStm
//            the same, none met twice.
//   classic  "xref" and its lines tightly one after the other: subsection
//            lines of two numbers, rows of exactly 20 bytes, no comment,
//            no number twice, none past 8 388 607, no subsection from 1
//            that opens with the row "0000000000 65535 f"; then white space
//            and comment lines, "trailer" and its dictionary.
//   stream   a stream object typed /XRef in place, its data closed
//            tightly at a /Length written in place, /Filter none or
//            /FlateDecode with a whole zlib stream, /DecodeParms of PNG
//            predictors, /W [0..4 1..8 0..4], /Index pairs ascending, at
//            least one, none empty, no number past 8 388 607, rows
//            of type 0, 1 or 2 filling the data exactly, each row's third
//            field (free rows' generations too) at most INT_MAX (object 0's
//            0xFFFFFFFF aside): poppler's reading of the table fails on a
//            larger one, and it rebuilds or reads again from another start.
//   entries  trailer and stream dictionaries parsed strictly, every key
//            once, no value read two ways; /Size a positive integer at
//            most 8 388 608, of a stream above every number it lists; /Prev
//            and /XRefStm integers written in place; /Root a reference (in
//            the newest one, present).
//   rows     every row in use, of every section (not the newest alone),
//            leading to the header of its number and generation as every
//            lexer reads it (white space before it, white space or comments
//            between its tokens, each in digits, nothing glued before it);
//            the newest row of each number compressed, to an object stream
//            stored as an object of its own under generation 0, typed /ObjStm in
//            place with /N and /First in place (/N at most 1 000 000,
//            /First + /N - 1 at most 8 388 607), filtered as this library
//            reads it, whose index names the number at the row's place and
//            is laid out as every reader slices it (offsets in digits,
//            rising from 0 at /First, each object ending at or before the
//            next offset: ObjectStreamSlicedAlike); a number both parts of
//            a hybrid section list, listed alike.
//   objects  every reference reached from the trailer leads to a listed
//            object, and every stream reached closes tightly (judged where
//            the reached objects are walked, PDFDocJudgement.cpp).
//   linearized  a first object that is a linearization dictionary whose /L
//            is the file's length (a reader then starts after it, counts
//            /N pages and takes them from /O and its hint table, and reads
//            rows at /T): the section after it is the one the last
//            startxref names, /N the page tree's count, /O and the hints its
//            pages, in order, none inheriting an attribute, and every row
//            read at /T the number's newest (PDFDocLinearized.cpp; judged
//            outside the grammar too, by the accounting).
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "SortedRuns.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFilter.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// The loader's decodings of cross-reference streams, by section offset.
using DecodedSections = std::map<unsigned long long, std::pair<QORArray<unsigned char>, QORArray<unsigned char>>>;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An integer written in place (no reference).
const PDFInteger* InPlace(PDFObj* value) { return dynamic_cast<const PDFInteger*>(value); }

// A name written in place with the given value.
bool NameIs(PDFObj* value, const wchar_t* name) {
    const PDFName* n = dynamic_cast<const PDFName*>(value);
    return n != nullptr && n->GetValue() == name;
}

// One row of a section as the grammar reads it, in the order met: the
// newest section first, a hybrid's classic rows before its stream's.
struct GrammarRow {
    unsigned int number;
    unsigned char type;  // 0 free, 1 in use, 2 compressed
    unsigned long long second, third;
    size_t order;
};

// What a section names for the older data.
struct GrammarLinks {
    long long prev = 0;
    long long xrefStm = 0;
};

class TableGrammar {
public:
    // `objectStream`: an object stream as the document reads it, decoded once.
    // What an object stream holds (ObjectStreamFacts); none where it does
    // not decode.
    using ObjectStreamReader = std::function<std::optional<ReachedMemo::Stream>(unsigned int)>;
    TableGrammar(PDFDoc& doc, ObjectStreamReader objectStream, std::istream* input, std::string_view bytes,
                 PDFParseLimits* limits, DecodedSections& loaded)
        : m_doc(doc),
          m_loaded(loaded),
          m_objectStream(std::move(objectStream)),
          m_input(input),
          m_bytes(bytes),
          m_limits(limits),
          m_rowParser(input, &doc, limits) {}

    GrammarBreach Read() {
        if (GrammarBreach b = Header()) return b;
        long long at = 0;
        if (GrammarBreach b = Tail(at)) return b;
        std::set<long long> visited;
        for (bool newest = true;; newest = false) {
            if (at <= 0 || static_cast<unsigned long long>(at) >= m_bytes.size())
                return Breach(L"an offset of the chain of sections names no place in the file", -1, at);
            if (!visited.insert(at).second) return Breach(L"the chain of sections comes back to a section", -1, at);
            GrammarLinks links;
            const size_t position = static_cast<size_t>(at);
            const bool classic = m_bytes.compare(position, 4, "xref") == 0;
            if (GrammarBreach b = classic ? Classic(position, newest, links) : Stream(position, newest, false, links))
                return b;
            if (links.xrefStm != 0) {
                if (static_cast<unsigned long long>(links.xrefStm) >= m_bytes.size() ||
                    !visited.insert(links.xrefStm).second)
                    return Breach(L"/XRefStm names no section of its own", -1, links.xrefStm);
                GrammarLinks streamLinks;
                if (GrammarBreach b = Stream(static_cast<size_t>(links.xrefStm), false, true, streamLinks)) return b;
                // A hybrid's stream that names an older section of its own
                // leads readers two ways.
                if (streamLinks.prev != 0 && streamLinks.prev != links.prev)
                    return Breach(L"a hybrid section's stream names another /Prev than its trailer", -1, links.xrefStm);
            }
            if (links.prev == 0) break;
            at = links.prev;
        }
        return Rows();
    }

private:
    static GrammarBreach Breach(const wchar_t* what, long long number, long long offset) {
        GrammarBreach b;
        b.what = what;
        b.number = number;
        b.offset = offset;
        return b;
    }

    GrammarBreach Header() const {
        const std::string_view head = m_bytes.substr(0, 8);
        if (head.size() < 8 || head.compare(0, 5, "%PDF-") != 0 || head[5] < '0' || head[5] > '9' || head[6] != '.' ||
            head[7] < '0' || head[7] > '9')
            return Breach(L"the header does not stand at the first byte", -1, 0);
        return GrammarBreach();
    }

    GrammarBreach Tail(long long& offset) const {
        const size_t n = m_bytes.size();
        const size_t keyword = FindStartxref(m_bytes, 0, n, StartxrefFind::kBytes);
        if (keyword == std::string_view::npos || n - keyword > kTailWindow)
            return Breach(L"the last startxref does not stand in the last kilobyte", -1, -1);
        if (keyword == 0 || (m_bytes[keyword - 1] != '\n' && m_bytes[keyword - 1] != '\r'))
            return Breach(L"the last startxref does not start its line", -1, static_cast<long long>(keyword));
        size_t p = keyword + 9;
        const size_t blank = p;
        while (p < n && IsBlank(m_bytes[p])) ++p;
        const size_t digits = p;
        unsigned long long value = 0;
        while (p < n && p - digits < 10 && m_bytes[p] >= '0' && m_bytes[p] <= '9')
            value = value * 10 + static_cast<unsigned int>(m_bytes[p++] - '0');
        const size_t afterDigits = p;
        while (p < n && IsBlank(m_bytes[p])) ++p;
        if (blank == digits || digits == afterDigits || afterDigits == p || m_bytes.compare(p, 5, "%%EOF") != 0)
            return Breach(L"the tail is not \"startxref\", the offset and \"%%EOF\" on lines of their own", -1,
                          static_cast<long long>(keyword));
        // Every reader looks for the last startxref in a window of the tail,
        // whatever follows %%EOF in it: white space there, NUL and form
        // feed too, as writers pad files.
        for (p += 5; p < n; ++p)
            if (!IsBlank(m_bytes[p]) && m_bytes[p] != '\0' && m_bytes[p] != '\f')
                return Breach(L"bytes other than white space follow the last %%EOF", -1, static_cast<long long>(p));
        offset = static_cast<long long>(value);
        return GrammarBreach();
    }

    // The parser's counts of what reads two ways, before a dictionary.
    struct Counts {
        explicit Counts(const PDFObjectParser& parser)
            : keys(parser.KeysRepeated()), names(parser.TwoWayNames()), hex(parser.HexStringsEndedEarly()) {}
        bool operator==(const Counts& o) const { return keys == o.keys && names == o.names && hex == o.hex; }
        size_t keys, names, hex;
    };

    // The entries of a trailer or cross-reference stream dictionary.
    GrammarBreach Entries(const PDFDictMap& entries, bool newest, bool stream, long long largest, GrammarLinks& links,
                          size_t at) const {
        const long long where = static_cast<long long>(at);
        for (const auto& e : entries)
            if (e.second == nullptr || e.second->GetReadTwoWays() != nullptr)
                return Breach(L"a trailer entry reads two ways", -1, where);
        auto entry = [&entries](const wchar_t* key) -> PDFObj* {
            auto it = entries.find(QORStringW(key));
            return it != entries.end() ? it->second : nullptr;
        };
        // Readers take every row a classic section lists, whatever its
        // trailer's /Size (some writers count the objects in use there); a
        // stream's rows default to /Size and must fit below it.
        const PDFInteger* size = InPlace(entry(L"Size"));
        if (size == nullptr || size->GetValue() <= 0 || (stream && size->GetValue() <= largest))
            return Breach(L"/Size is no integer above every number the section lists", -1, where);
        // mupdf takes a larger /Size of a classic section for out of range
        // and repairs (ReaderPaths.md M-OX-SIZE); poppler cannot hold a
        // stream's much larger one and rebuilds.
        if (static_cast<unsigned long long>(size->GetValue()) > kHighestObjectNumber + 1)
            return Breach(L"/Size passes 8388608, which some reader takes for out of range", -1, where);
        const struct {
            const wchar_t* key;
            long long* value;
        } offsets[] = {{L"Prev", &links.prev}, {L"XRefStm", &links.xrefStm}};
        for (const auto& o : offsets) {
            PDFObj* value = entry(o.key);
            if (value == nullptr) continue;
            const PDFInteger* integer = InPlace(value);
            if (integer == nullptr || integer->GetValue() <= 0 || (stream && o.value == &links.xrefStm))
                return Breach(L"/Prev or /XRefStm is no offset written in place", -1, where);
            *o.value = integer->GetValue();
        }
        PDFObj* root = entry(L"Root");
        if ((newest && root == nullptr) || (root != nullptr && dynamic_cast<PDFReferenceObj*>(root) == nullptr))
            return Breach(L"/Root is no reference", -1, where);
        for (const wchar_t* key : {L"Info", L"Encrypt"}) {
            PDFObj* value = entry(key);
            if (value != nullptr && dynamic_cast<PDFReferenceObj*>(value) == nullptr &&
                typeid(*value) != typeid(PDFDictionary))
                return Breach(L"/Info or /Encrypt is no reference or dictionary", -1, where);
        }
        return GrammarBreach();
    }

    GrammarBreach Classic(size_t at, bool newest, GrammarLinks& links) {
        PDFObjectParser parser(m_input, &m_doc, m_limits);
        const Counts before(parser);
        auto read = TryReading([&] { return std::unique_ptr<PDFObj>(parser.ParseDirectObject(at, false)); });
        auto* section = read ? dynamic_cast<PDFXRefSection*>(read.Value().get()) : nullptr;
        const long long where = static_cast<long long>(at);
        if (section == nullptr || section->GetByteOffset() != at)
            return Breach(L"no cross-reference section reads where its offset points", -1, where);
        if (section->GetReadLeniently() || section->GetLooselyLaidOut() || section->GetCommentsPassed() ||
            section->GetNumberRepeated())
            return Breach(L"a classic section is not written in rows of 20 bytes on tight lines", -1, where);
        if (section->GetStartsAtOneFixedUp())
            return Breach(L"a subsection from 1 opens with the row of the free list's head", 1, where);
        const size_t first = m_rows.size();
        long long largest = -1;
        for (std::pair<unsigned int, XRefData> row; section->TakeRow(row);) {
            const XRefData& r = row.second;
            if (!r.isFree && (row.first == 0 || r.generation > 65535))
                return Breach(L"a row names object 0 in use, or a generation above 65535", row.first, where);
            m_rows.push_back(GrammarRow{row.first, static_cast<unsigned char>(r.isFree ? 0 : 1), r.offset, r.generation,
                                        m_rows.size()});
            largest = std::max<long long>(largest, row.first);
        }
        // mupdf repairs a table listing a number past the highest the format
        // allows (ReaderPaths.md M-OX-RANGE).
        if (largest > static_cast<long long>(kHighestObjectNumber))
            return Breach(L"a section lists a number past 8388607, which some reader takes for out of range", largest,
                          where);
        // Rows of a classic section come ascending by number.
        m_classicRows.assign(m_rows.begin() + static_cast<std::ptrdiff_t>(first), m_rows.end());
        const size_t trailerAt = at + section->GetByteSize();
        auto trailerRead =
            TryReading([&] { return std::unique_ptr<PDFObj>(parser.ParseDirectObject(trailerAt, false)); });
        auto* trailer = trailerRead ? dynamic_cast<PDFTrailer*>(trailerRead.Value().get()) : nullptr;
        if (trailer == nullptr || !(Counts(parser) == before))
            return Breach(L"the trailer does not read strictly, every key once", -1, static_cast<long long>(trailerAt));
        return Entries(trailer->GetValue(), newest, false, largest, links, trailerAt);
    }

    GrammarBreach Stream(size_t at, bool newest, bool hybrid, GrammarLinks& links) {
        const long long where = static_cast<long long>(at);
        PDFObjectIdentifier id;
        PDFObjectParser parser(m_input, &m_doc, m_limits);
        const auto identified = TryReading([&] { return parser.TryParseObjectIdentifier(at, id); });
        if (!identified || !identified.Value() || id.byteOffset != at ||
            !PlainHeaderAt(m_bytes, at, id.objectNumber, id.generationNumber) ||
            (at > 0 && PDFTokenizer::IsRegularChar(m_bytes[at - 1])))
            return Breach(L"no section stands where its offset points", -1, where);
        const Counts before(parser);
        auto read = TryReading([&] { return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(at, false, false)); });
        PDFObj* obj = read ? read.Value().get() : nullptr;
        if (obj == nullptr || typeid(*obj) != typeid(PDFStreamContent) || !(Counts(parser) == before) ||
            obj->GetReadTwoWays() != nullptr)
            return Breach(L"a cross-reference stream does not read strictly", id.objectNumber, where);
        PDFStreamContent& stream = static_cast<PDFStreamContent&>(*obj);
        m_streamNumbers.insert(id.objectNumber);
        if (!stream.GetClosedTightly() || InPlace(stream.GetDictEntry(QORStringW(L"Length"))) == nullptr)
            return Breach(L"a cross-reference stream's data are not closed at a /Length written in place",
                          id.objectNumber, where);
        if (!NameIs(stream.GetDictEntry(QORStringW(L"Type")), L"XRef"))
            return Breach(L"a cross-reference stream is not typed /XRef in place", id.objectNumber, where);
        bool flate = false;
        if (!FiltersEveryReaderDecodes(stream, flate))
            return Breach(L"a cross-reference stream is filtered otherwise than by /FlateDecode with a PNG predictor",
                          id.objectNumber, where);
        XRefStreamLayout layout;
        const PDFInteger* size = InPlace(stream.GetDictEntry(QORStringW(L"Size")));
        if (size == nullptr || layout.ReadWidths(stream) != nullptr ||
            layout.ReadRuns(stream, size->GetValue()) != nullptr || layout.RowsUnreadable() != nullptr)
            return Breach(L"/W or /Index of a cross-reference stream does not read", id.objectNumber, where);
        auto* w = dynamic_cast<PDFArray*>(stream.GetDictEntry(QORStringW(L"W")));
        if (w == nullptr || w->Size() != 3 || layout.widths[0] > 4 || layout.widths[1] < 1 || layout.widths[1] > 8 ||
            layout.widths[2] > 4)
            return Breach(L"/W of a cross-reference stream is not [0..4 1..8 0..4]", id.objectNumber, where);
        if (PDFObj* index = stream.GetDictEntry(QORStringW(L"Index")))
            if (dynamic_cast<PDFArray*>(index) == nullptr)
                return Breach(L"/Index is no array written in place", id.objectNumber, where);
        // PDFBox cannot read an /Index of no pair, and after an empty pair it
        // gives each later row the number before its own, as qpdf does
        // (ReaderPaths.md B-XS-INDEX); mupdf repairs where a pair names a
        // number past the highest the format allows (M-NX-RANGE).
        const bool indexed = stream.GetDictEntry(QORStringW(L"Index")) != nullptr;
        if (indexed && layout.runs.empty())
            return Breach(L"/Index of a cross-reference stream holds no pair", id.objectNumber, where);
        long long largest = -1, next = 0;
        for (const auto& run : layout.runs) {
            if (run.first < next) return Breach(L"/Index is not in ascending order", id.objectNumber, where);
            if (indexed && run.second == 0)
                return Breach(L"/Index of a cross-reference stream holds an empty pair", id.objectNumber, where);
            next = run.first + run.second;
            if (run.second > 0) largest = std::max(largest, next - 1);
        }
        if (largest > static_cast<long long>(kHighestObjectNumber))
            return Breach(L"a section lists a number past 8388607, which some reader takes for out of range", largest,
                          where);
        if (flate && !IsWholeZlibStream(stream.Data(), m_doc.GetDecodeAllowance()))
            return Breach(L"a cross-reference stream's data are no whole zlib stream", id.objectNumber, where);
        // The loader's decoding of the same section where its encoded bytes
        // are these: its /Filter and /DecodeParms, judged above to be written
        // in place, are the same values read from the same bytes, and the
        // inflation just made fits the document's budget, against which the
        // bytes count as a decoding of their own would.
        QORArray<unsigned char> decoded;
        bool decodedRead = false;
        const auto kept = flate ? m_loaded.find(at) : m_loaded.end();
        if (kept != m_loaded.end() && kept->second.first == stream.Data()) {
            decoded = std::move(kept->second.second);
            m_loaded.erase(kept);
            m_doc.CountDecoded(decoded.GetSize());
            decodedRead = true;
        } else if (auto decoding = TryReading([&] { return stream.GetDecodedData(&m_doc); })) {
            decoded = std::move(decoding.Value());
            decodedRead = true;
        }
        if (!decodedRead || !layout.DataFits(decoded.GetSize()))
            return Breach(L"a cross-reference stream's data do not hold its rows exactly", id.objectNumber, where);
        // The rows fit the data exactly: room for all of them at once, up to
        // a bound (more rows than that grow the list as they come).
        if (layout.RowSize() > 0)
            m_rows.reserve(m_rows.size() + static_cast<size_t>(std::min<unsigned long long>(
                                               decoded.GetSize() / layout.RowSize(), 1u << 20)));
        XRefStreamRows rows(layout, decoded.GetData());
        for (XRefStreamRow row; rows.Next(row);) {
            if (row.type > 2 || (row.type == 1 && (row.number == 0 || row.third > 65535)) ||
                (row.type == 2 && row.number == 0) || row.second > 0xFFFFFFFFull || row.third > 0xFFFFFFFFull)
                return Breach(L"a cross-reference stream holds a row no reader reads alike", row.number, where);
            // poppler's reading of the whole table fails on such a row; its
            // rebuild may show the same document while the row's section is
            // the newest, but not once the signer's update follows it
            // (ReaderPaths.md P-XSS-GEN).
            if (!row.ThirdFieldReadByEveryReader()) {
                GrammarBreach unread = Breach(kUnreadGenerationText, row.number, where);
                unread.pastAccounting = true;
                return unread;
            }
            // A number both parts of a hybrid section list reads alike only
            // where both list the same object: readers that take the
            // classic row first and those that take the stream's differ
            // on any other.
            if (hybrid) {
                auto classic = std::lower_bound(m_classicRows.begin(), m_classicRows.end(), row.number,
                                                [](const GrammarRow& r, unsigned int n) { return r.number < n; });
                if (classic != m_classicRows.end() && classic->number == row.number &&
                    (classic->type != 1 || row.type != 1 || classic->second != row.second ||
                     classic->third != row.third))
                    return Breach(L"a hybrid section's classic rows and stream list a number differently", row.number,
                                  where);
            }
            m_rows.push_back(
                GrammarRow{row.number, static_cast<unsigned char>(row.type), row.second, row.third, m_rows.size()});
        }
        return Entries(stream.GetDict(), newest, true, largest, links, at);
    }

    // /Filter none (or null) or /FlateDecode (alone in an array too);
    // /DecodeParms none (or null) or PNG predictors over bytes.
    static bool FiltersEveryReaderDecodes(PDFStreamContent& stream, bool& flate) {
        auto only = [](PDFObj* value) -> PDFObj* {
            PDFArray* array = dynamic_cast<PDFArray*>(value);
            if (array == nullptr) return value;
            return array->Size() == 1 ? array->GetAt(0) : nullptr;
        };
        // A null is no entry (ISO 32000-1 7.3.9), as every reader takes it.
        auto entry = [&stream](const wchar_t* key) -> PDFObj* {
            PDFObj* value = stream.GetDictEntry(QORStringW(key));
            return value != nullptr && value->GetKind() == PDFObj::PDF_NULL ? nullptr : value;
        };
        PDFObj* filter = entry(L"Filter");
        PDFObj* parms = entry(L"DecodeParms");
        flate = filter != nullptr;
        if (filter == nullptr) return parms == nullptr;
        if (!NameIs(only(filter), L"FlateDecode")) return false;
        if (parms == nullptr) return true;
        PDFObj* single = only(parms);
        if (single == nullptr || typeid(*single) != typeid(PDFDictionary)) return false;
        for (const auto& e : static_cast<PDFDictionary*>(single)->GetDict()) {
            const PDFInteger* value = InPlace(e.second);
            if (value == nullptr) return false;
            const int v = value->GetValue();
            const bool ok = e.first == L"Predictor"          ? (v == 1 || (v >= 10 && v <= 15))
                            : e.first == L"Columns"          ? (v >= 1 && v <= 64)
                            : e.first == L"Colors"           ? v == 1
                            : e.first == L"BitsPerComponent" ? v == 8
                                                             : false;
            if (!ok) return false;
        }
        return true;
    }

    // Whether a row's offset leads to the header of its number and
    // generation as every lexer reads it: the plain form, or the tokens
    // with white space and comments between them, each in digits (no
    // sign), the number not glued to what stands before it. With `signed`,
    // signs too, as the lexers of poppler, mupdf and qpdf read them (PDFBox
    // reads no generation with a sign).
    bool LeadsToHeader(unsigned long long offset, unsigned int number, unsigned int generation,
                       bool withSigns = false) {
        if (HeaderAtRow(m_bytes, offset, number, generation)) return true;
        if (offset >= m_bytes.size()) return false;
        PDFObjectIdentifier id;
        const auto read =
            TryReading([&] { return m_rowParser.TryParseObjectIdentifier(static_cast<unsigned int>(offset), id); });
        auto digit = [this, withSigns](size_t at) {
            return at < m_bytes.size() && ((m_bytes[at] >= '0' && m_bytes[at] <= '9') ||
                                           (withSigns && (m_bytes[at] == '+' || m_bytes[at] == '-')));
        };
        return read && read.Value() && id.objectNumber == number && id.generationNumber == generation &&
               digit(id.byteOffset) && digit(id.generationOffset) &&
               (id.byteOffset == 0 || !PDFTokenizer::IsRegularChar(m_bytes[id.byteOffset - 1]));
    }

    // Every row in use, of every section, and the newest row of each
    // number, judged.
    GrammarBreach Rows() {
        // Each section lists its rows in order of their numbers.
        SortRuns(m_rows, [](const GrammarRow& a, const GrammarRow& b) {
            return a.number != b.number ? a.number < b.number : a.order < b.order;
        });
        // PDFBox checks the offset of every number and generation any
        // section of the chain lists in use, the rows a newer section frees
        // or lists under another generation included, and searches the
        // whole file for headers (the last of each number wins) where one
        // leads to no header of its own.
        // The generations newer rows of the number list in use (a row of an
        // object stream counts as generation 0), newest first.
        std::set<unsigned long long> newerInUse;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const GrammarRow& row = m_rows[i];
            if (i == 0 || m_rows[i - 1].number != row.number) newerInUse.clear();
            const unsigned long long generation = row.type == 2 ? 0 : row.third;
            const bool overridden = newerInUse.count(generation) != 0;
            if (row.type != 0) newerInUse.insert(generation);
            // Readers reach a cross-reference stream by its offset, never by
            // a row of its number; a reference to that number the walk of
            // the reached objects judges.
            if (row.type != 1 || m_streamNumbers.count(row.number) != 0) continue;
            // A row whose number and generation a newer section lists in use
            // again is in no reader's table, PDFBox's included: its header
            // need only read as one to a lexer.
            if (!LeadsToHeader(row.second, row.number, static_cast<unsigned int>(row.third), overridden))
                return Breach(L"the row of an object does not lead to its header", row.number,
                              static_cast<long long>(row.second));
        }
        size_t kept = 0;
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (kept == 0 || m_rows[kept - 1].number != m_rows[i].number) m_rows[kept++] = m_rows[i];
        m_rows.resize(kept);
        auto newest = [this](unsigned int number) -> const GrammarRow* {
            auto it = std::lower_bound(m_rows.begin(), m_rows.end(), number,
                                       [](const GrammarRow& r, unsigned int n) { return r.number < n; });
            return it != m_rows.end() && it->number == number ? &*it : nullptr;
        };
        // Rows of one stream mostly come together: the stream judged for the
        // row before serves as long as the number is the same.
        const ReachedMemo::Stream* facts = nullptr;
        unsigned int factsOf = 0;
        for (const GrammarRow& row : m_rows) {
            if (row.type != 2) continue;
            const unsigned int streamNumber = static_cast<unsigned int>(row.second);
            if (facts == nullptr || streamNumber != factsOf) {
                const GrammarRow* holder = newest(streamNumber);
                if (holder == nullptr || holder->type != 1)
                    return Breach(L"an object's object stream is not stored as an object of its own", row.number, -1);
                // poppler, PDFBox and qpdf look an object stream up under
                // generation 0, mupdf under whatever its row says.
                if (holder->third != 0)
                    return Breach(L"an object stream is stored under a generation other than 0", streamNumber,
                                  static_cast<long long>(holder->second));
                auto known = m_streams.find(streamNumber);
                if (known == m_streams.end()) {
                    bool unopened = false;
                    const auto held = TryReading([&]() -> std::optional<ReachedMemo::Stream> {
                        PDFStreamContent* stream =
                            dynamic_cast<PDFStreamContent*>(m_doc.GetObject(streamNumber, -1, true));
                        if (stream == nullptr || typeid(*stream) != typeid(PDFStreamContent)) return std::nullopt;
                        const ObjectStreamHead head = ReadObjectStreamHead(*stream, &m_doc);
                        if (!head.Plain()) return std::nullopt;
                        if (!head.OpenedByEveryReader()) {
                            unopened = true;
                            return std::nullopt;
                        }
                        std::optional<ReachedMemo::Stream> read = m_objectStream(streamNumber);
                        if (read && (read->broken || read->repeats || !read->slicedAlike)) return std::nullopt;
                        return read;
                    });
                    if (unopened)
                        return Breach(
                            L"an object stream holds more objects, or starts them farther, than some "
                            L"reader opens",
                            streamNumber, -1);
                    known = m_streams.emplace(streamNumber, held ? held.Value() : std::nullopt).first;
                }
                if (!known->second)
                    return Breach(L"an object stream does not read in the plain form", streamNumber, -1);
                facts = &*known->second;
                factsOf = streamNumber;
            }
            // No number twice: the place that holds the row's number is the
            // one it names.
            const std::vector<unsigned int>& held = facts->held;
            if (row.third >= held.size() || held[static_cast<size_t>(row.third)] != row.number)
                return Breach(L"an object stream holds another object at the place a row names", row.number, -1);
        }
        return GrammarBreach();
    }

    PDFDoc& m_doc;
    DecodedSections& m_loaded;
    ObjectStreamReader m_objectStream;
    std::istream* m_input;
    std::string_view m_bytes;
    PDFParseLimits* m_limits;
    PDFObjectParser m_rowParser;
    std::vector<GrammarRow> m_rows;
    std::vector<GrammarRow> m_classicRows;   // of the classic section read last
    std::set<unsigned int> m_streamNumbers;  // of the cross-reference streams read
    // Each object stream read once: none where it does not read plainly.
    std::map<unsigned int, std::optional<ReachedMemo::Stream>> m_streams;
};

}  // namespace

const GrammarBreach& PDFDoc::Reader::TableGrammarBreach() {
    Reading& reading = *m_doc.m_reading;
    if (!reading.grammarRead) {
        reading.grammarRead = true;
        std::string copy;
        const std::string_view bytes = InputBytes(copy);
        // A table rebuilt here, or offsets counted from elsewhere than the
        // first byte, are outside it whatever the bytes say.
        if (reading.tableRebuilt) {
            reading.grammarBreach.what = L"the cross-reference data do not read";
        } else {
            TableGrammar grammar(
                m_doc,
                [this](unsigned int number) -> std::optional<ReachedMemo::Stream> {
                    ReachedMemo::Stream scratch;
                    const ReachedMemo::Stream* facts = ObjectStreamFacts(number, scratch);
                    if (facts == nullptr) return std::nullopt;
                    return *facts;
                },
                m_doc.m_is, bytes, &m_doc.m_parseLimits, reading.xrefStreamsDecoded);
            reading.grammarBreach = grammar.Read();
            if (!reading.grammarBreach) reading.grammarBreach = LinearizedStartBreach();
            if (!reading.grammarBreach) reading.grammarBreach = reading.linearizedRebuild;
        }
        reading.xrefStreamsDecoded.clear();
    }
    return reading.grammarBreach;
}

}  // namespace QORPDFCoreLib
