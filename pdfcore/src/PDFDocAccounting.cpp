// What a file outside the grammar of sound files (PDFDocGrammar.cpp) must
// show before a revision is added to it. Some reader may rebuild such a
// file's table, each on rules of its own, so no rule about how one rebuilds
// is asked: the bytes are accounted for instead, scanned as loosely as the
// readers' rebuilds scan them and no more loosely. Every header a scan takes
// (a number and a generation before a keyword that starts with obj, however
// spaced, where poppler's line scan, PDFBox's search back from the keyword
// or a lexer finds them) must be one some section lists, none cut by the
// edge of a 255-byte piece poppler's line scan reads; every "trailer" a
// dictionary follows must be a listed section's; every dictionary a rebuild
// may take for a trailer (a listed trailer, an object typed /XRef, any
// other dictionary holding /Root, which mupdf's takes wherever its lexer
// meets one, stream data after their first endstream included where no
// /Length written in place ends them) must name the root the newest trailer
// names; every object typed /Catalog (by the one reader of types, however
// the type is given, never a word of a string) must be that root; every
// object stream (rows naming one, a stream so typed, or one whose bytes name
// /ObjStm for PDFBox's search) holds its objects at the places rows name
// them, one that rows name stored under generation 0, with /N and /First
// every reader opens; and each object the document reaches must be the
// copy every rebuild takes: the last of its number in the file and of the
// highest generation (poppler's keeps that), with no object stream holding
// another. Then a rebuild, however it reads,
// finds what the table lists and takes the copies the table takes. Anything
// else refuses every write, naming what was found and where, so that the
// user knows to repair the file (save it whole) first.
#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFReaderSplits.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorstd/QORException.h"

namespace QORPDFCoreLib {

namespace {

// Object streams decoded for the accounting, and what they may inflate to
// in all: past either, what they hold is not known here.
const size_t kMostStreams = 1024;

std::wstring Refusal(const std::wstring& found) {
    return L"The file is not read from its cross-reference data alone (" + found +
           L"): a reader that rebuilds them may show other objects. Repair the file (save it whole) before it "
           L"is signed; no revision is added to it";
}

std::wstring At(long long offset) { return L" at offset " + std::to_wstring(offset); }
std::wstring Object(unsigned int number) { return L"object " + std::to_wstring(number); }

// The number and generation written before a keyword obj, read back over
// white space, for a refusal's text; empty where none reads so.
std::wstring HeaderBefore(std::string_view bytes, size_t keyword) {
    size_t p = keyword;
    auto digitsBack = [&](std::string& out) {
        while (p > 0 && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[p - 1])) --p;
        const size_t end = p;
        while (p > 0 && bytes[p - 1] >= '0' && bytes[p - 1] <= '9' && end - p < 10) --p;
        out.assign(bytes.substr(p, end - p));
        return !out.empty();
    };
    std::string generation, number;
    if (!digitsBack(generation) || !digitsBack(number)) return L"";
    return std::wstring(number.begin(), number.end()) + L" " + std::wstring(generation.begin(), generation.end()) +
           L" obj";
}

// Whether the tokens from `from` to the end of the input close the object
// they stand in, read by the tokenizer: an endobj, or the keyword stream
// and an endstream after it (stream data end there for a reader that does
// not trust /Length, and nothing after them is taken into the object).
// Where bytes do not read as a token (a hex string with other bytes),
// readers' lexers go on after them, as this reading does; a string never
// closed runs to the end and leaves the object open. For an object that
// does not parse here.
bool TokensClose(std::string_view bytes, size_t from) {
    while (from < bytes.size()) {
        const std::string_view rest = bytes.substr(from);
        MemoryInputStream input(reinterpret_cast<const unsigned char*>(rest.data()), rest.size());
        PDFTokenizer tokenizer;
        tokenizer.SetStringValuesKept(false);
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

// Where a rebuild that scans stream data (mupdf's) ends those of `stream`:
// by /Length only where it is an integer written in place and "endstream"
// follows the data it counts; otherwise at the first "endstream" after the
// data's start (the end of the file without one). What follows is read as
// top-level tokens: a dictionary there is a trailer to that rebuild
// (ReaderPaths.md M-RO-LENGTH).
size_t DataEndForRebuild(std::string_view bytes, const PDFStreamContent& stream) {
    const size_t data = stream.GetDataOffset();
    const PDFInteger* length = dynamic_cast<const PDFInteger*>(stream.GetDictEntry(QORStringW(L"Length")));
    if (length != nullptr && length->GetValue() > 0 &&
        static_cast<unsigned long long>(length->GetValue()) <= bytes.size() - std::min(data, bytes.size())) {
        const size_t end = data + static_cast<size_t>(length->GetValue());
        const std::optional<PDFToken> after = TokenAfter(bytes, end, 256);
        if (after && after->IsOfKind(PDFToken::STREAM_END)) return end;
    }
    const size_t first = bytes.find("endstream", data);
    return first == std::string_view::npos ? bytes.size() : first;
}

// Where poppler's rebuild starts a piece of a line that no line end starts:
// it reads each line in pieces of at most 255 bytes and looks for a header
// only at a piece's start or after an endobj in it (ReaderPaths.md
// P-CX-PIECES). Ascending.
std::vector<size_t> PieceEdges(std::string_view bytes, size_t from = 0) {
    const size_t kPiece = 255;
    // The line ends are found by memchr, not byte by byte: a file of long
    // binary data is mostly lines without a header.
    auto next = [&bytes](char c, size_t from) {
        const void* hit = from < bytes.size() ? memchr(bytes.data() + from, c, bytes.size() - from) : nullptr;
        return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - bytes.data()) : bytes.size();
    };
    std::vector<size_t> edges;
    size_t cr = next('\r', from), lf = next('\n', from);
    for (size_t line = from; line < bytes.size();) {
        if (cr < line) cr = next('\r', line);
        if (lf < line) lf = next('\n', line);
        const size_t end = std::min(cr, lf);
        for (size_t edge = line + kPiece; edge < end; edge += kPiece) edges.push_back(edge);
        line = end + 1;
    }
    return edges;
}

// Where a line starts last in `bytes`: after its last '\r' or '\n'.
size_t LastLineStart(std::string_view bytes) {
    size_t start = 0;
    for (const char end : {'\r', '\n'}) {
        const size_t last = PDFTokenizer::LastBytes(bytes, std::string_view(&end, 1));
        if (last != std::string_view::npos) start = std::max(start, last + 1);
    }
    return start;
}

// What a scan found in the bytes judged before, before `until`, then what
// `rescan` finds from there on in these bytes.
std::vector<size_t> Grown(const std::vector<size_t>& before, size_t until, std::vector<size_t> after) {
    std::vector<size_t> found(before.begin(), std::lower_bound(before.begin(), before.end(), until));
    found.insert(found.end(), std::lower_bound(after.begin(), after.end(), until), after.end());
    return found;
}

// Whether a dictionary opens at `from`, past white space and comments, as a
// reader that parses one after the keyword trailer reads it.
bool OpensDictionary(std::string_view bytes, size_t from) {
    const size_t at = PDFTokenizer::PastBlanksAndComments(bytes, from);
    return bytes.compare(at, 2, "<<") == 0;
}

}  // namespace

// The accounting of one file, rule by rule. Each step returns true where it
// refuses (the refusal's text in `why`); the steps run in the order of
// AccountingRefuses, and what one finds (the listed headers, the objects
// read, the object streams) the later ones use.
class PDFDoc::Reader::Accounting {
public:
    Accounting(Reader& reader, QORStringW& why)
        : m_reader(reader),
          m_doc(reader.m_doc),
          m_reading(*reader.m_doc.m_reading),
          m_why(why),
          m_bytes(reader.InputBytes(m_copy)),
          m_revisions(reader.m_doc.m_xrefTable.GetRevisionsCount(true)),
          m_newest(reader.m_doc.m_xrefTable.NewestRecords(static_cast<int>(m_revisions) - 1)),
          m_objectParser(reader.m_doc.m_is, &reader.m_doc, &reader.m_doc.m_parseLimits) {
        m_objectParser.SkipStreamData();
    }

    bool ObjectStreamGenerations();
    bool HeadersCutByPieces();
    bool UnlistedHeaders();
    bool UnreachedTrailers();
    bool TrailersNamingAnotherRoot();
    bool TypedObjects();
    bool StrayRoots();
    bool ObjectStreamContents();
    bool ReachedCopies(const std::vector<unsigned int>& reached);
    bool EndstreamInReachedData();
    bool HeadersInRebuiltStreamData();
    bool LastObjectOpen();

    void ListRowHeaders();
    void ListSectionHeaders();

private:
    bool Refuse(const std::wstring& found) {
        m_why = QORStringW(Refusal(found).c_str());
        return true;
    }
    bool OtherCatalog(const std::wstring& where) {
        return Refuse(L"a catalog " + where +
                      L", another catalog than the one the trailer names, which a rebuild may take for the root");
    }
    bool OtherRoot(const std::wstring& where) {
        return Refuse(where + L" that names another root than the newest trailer, which a rebuild may take");
    }
    size_t ListHeaderAtRow(size_t offset, unsigned int number, unsigned int generation);
    const XRefTableData* RecordOf(unsigned int number) const;
    const PlainHeader* Enclosing(size_t at) const;
    size_t SpanEnd(const PlainHeader& h) const;
    static bool Within(const std::vector<size_t>& sorted, size_t from, size_t to);
    enum Sought { kType, kObjStm, kCatalog, kRoot };
    const std::vector<size_t>& Names(Sought which);
    // The scans of the bytes judged before, where these bytes grew from
    // them (JudgeAsAGrowthOf); null otherwise.
    const ReachedMemo::Scans* Earlier() const;
    ReachedMemo::Scans* Kept() const { return m_reading.memo ? &m_reading.memo->scans : nullptr; }
    std::shared_ptr<const std::vector<size_t>> ObjKeywords();
    std::shared_ptr<const std::vector<size_t>> Edges();
    PDFObj* ObjectOf(const PlainHeader& h);
    bool TypedAs(PDFObj* obj, const wchar_t* type);
    bool NamesRoot(PDFObj* value) const;
    bool ReadObjectStream(const PlainHeader& s, bool mustBeTyped, int& aside, unsigned long long& decoded,
                          std::vector<std::pair<unsigned int, unsigned int>>& held, std::wstring& otherHeld,
                          bool& unopened);

    Reader& m_reader;
    PDFDoc& m_doc;
    Reading& m_reading;
    QORStringW& m_why;
    std::string m_copy;
    const std::string_view m_bytes;
    const unsigned long m_revisions;

    // The headers the sections list, by the place of their keyword obj; the
    // headers as a lexer reads them, found once where a row needs them.
    std::map<size_t, PlainHeader> m_listed;
    std::optional<std::vector<PDFTokenizer::Header>> m_lexed;
    // Where the names the steps ask about stand, found in one pass.
    std::shared_ptr<const std::vector<std::vector<size_t>>> m_names;
    // Per number, the object streams rows name it in, at which place; the
    // numbers rows name as object streams.
    std::set<std::pair<unsigned int, std::pair<unsigned int, unsigned int>>> m_compressedRows;
    std::set<unsigned int> m_streamNumbers;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> m_newest;
    // The keywords of the cross-reference streams the chain reads.
    std::set<size_t> m_sectionKeywords;
    // Every keyword obj some scan takes for a header's.
    std::shared_ptr<const std::vector<size_t>> m_keywords = std::make_shared<const std::vector<size_t>>();
    // Listed objects read as the parser reads them (stream data skipped),
    // each once; null where one does not read here.
    PDFObjectParser m_objectParser;
    std::map<size_t, std::unique_ptr<PDFObj>> m_parsed;  // keyword -> object
    PDFReference m_rootReference;
    unsigned int m_root = 0;
    // The trailers the chain reaches, and where their dictionaries end.
    std::vector<std::pair<size_t, size_t>> m_trailerSpans;
    // Object streams beyond those rows name, and whether one must be typed
    // to read (PDFBox reads one its bytes name).
    std::map<size_t, bool> m_foundStreams;                 // keyword -> typed
    std::map<unsigned int, std::vector<size_t>> m_heldBy;  // number -> keywords of the streams holding it
    // The reached objects written plainly, whose stream data are checked.
    std::vector<unsigned int> m_plainStreams;
};

// A row lists the header it leads to as a lexer reads one (signs, leading
// zeros and comments between the tokens too): a rebuild that takes that
// copy takes the row's own. Which copy the table reaches, and whether every
// scan finds it, is judged on its own (ReachedCopies).
size_t PDFDoc::Reader::Accounting::ListHeaderAtRow(size_t offset, unsigned int number, unsigned int generation) {
    if (const auto header = HeaderAtRow(m_bytes, offset, number, generation)) {
        m_listed.emplace(header->keyword, *header);
        return header->keyword;
    }
    if (!m_lexed) m_lexed = PDFTokenizer::FindObjectHeaders(m_bytes, PDFTokenizer::HeaderForm::kTokens);
    const size_t at = PDFTokenizer::PastBlanksAndComments(m_bytes, offset);
    if (at == offset && at > 0 && at <= m_bytes.size() && PDFTokenizer::IsRegularChar(m_bytes[at - 1]))
        return std::string_view::npos;
    auto it = std::lower_bound(m_lexed->begin(), m_lexed->end(), at,
                               [](const PDFTokenizer::Header& h, size_t p) { return h.offset < p; });
    for (; it != m_lexed->end() && it->offset == at; ++it)
        if (it->keywordAlone && it->number == number && it->generation == generation) {
            m_listed.emplace(it->keyword, PlainHeader{at, it->keyword, number, generation});
            return it->keyword;
        }
    return std::string_view::npos;
}

const XRefTableData* PDFDoc::Reader::Accounting::RecordOf(unsigned int number) const {
    auto it = std::lower_bound(
        m_newest.begin(), m_newest.end(), number,
        [](const std::pair<unsigned int, const XRefTableData*>& e, unsigned int n) { return e.first < n; });
    return it != m_newest.end() && it->first == number ? it->second : nullptr;
}

// The listed object a name stands in: the header whose keyword is the last
// one before it; none before the first.
const PlainHeader* PDFDoc::Reader::Accounting::Enclosing(size_t at) const {
    auto it = std::upper_bound(m_keywords->begin(), m_keywords->end(), at);
    if (it == m_keywords->begin()) return nullptr;
    auto found = m_listed.find(*(it - 1));
    return found != m_listed.end() ? &found->second : nullptr;
}

// Where the object a listed header starts ends: the next keyword.
size_t PDFDoc::Reader::Accounting::SpanEnd(const PlainHeader& h) const {
    auto it = std::upper_bound(m_keywords->begin(), m_keywords->end(), h.keyword);
    return it == m_keywords->end() ? m_bytes.size() : *it;
}

bool PDFDoc::Reader::Accounting::Within(const std::vector<size_t>& sorted, size_t from, size_t to) {
    auto it = std::lower_bound(sorted.begin(), sorted.end(), from);
    return it != sorted.end() && *it < to;
}

const ReachedMemo::Scans* PDFDoc::Reader::Accounting::Earlier() const {
    const ReachedMemo* earlier = m_reading.earlier.get();
    return earlier != nullptr && earlier->inputSize > 0 && earlier->inputSize <= m_bytes.size() ? &earlier->scans
                                                                                                : nullptr;
}

const std::vector<size_t>& PDFDoc::Reader::Accounting::Names(Sought which) {
    if (!m_names) {
        // PDFBox finds object streams by the bytes "/ObjStm", whatever follows.
        const std::vector<PDFTokenizer::NameSought> sought{{"Type"}, {"ObjStm", true}, {"Catalog"}, {"Root"}};
        const ReachedMemo::Scans* earlier = Earlier();
        std::vector<std::vector<size_t>> found;
        if (earlier != nullptr && earlier->names && earlier->names->size() == sought.size()) {
            // Every slash starts a name, read up to the first byte that is
            // not regular: a name before the last slash of the bytes judged
            // ended before it.
            const size_t judged = m_reading.earlier->inputSize;
            const size_t last = PDFTokenizer::LastBytes(m_bytes.substr(0, judged), "/");
            const size_t until = last == std::string_view::npos ? judged : last;
            std::vector<std::vector<size_t>> after = PDFTokenizer::FindNames(m_bytes.substr(until), sought);
            for (size_t i = 0; i < sought.size(); ++i) {
                for (size_t& at : after[i]) at += until;
                found.push_back(Grown((*earlier->names)[i], until, std::move(after[i])));
            }
        } else {
            found = PDFTokenizer::FindNames(m_bytes, sought);
        }
        m_names = std::make_shared<const std::vector<std::vector<size_t>>>(std::move(found));
        if (ReachedMemo::Scans* kept = Kept()) kept->names = m_names;
    }
    return (*m_names)[which];
}

std::shared_ptr<const std::vector<size_t>> PDFDoc::Reader::Accounting::ObjKeywords() {
    std::vector<size_t> found;
    const ReachedMemo::Scans* earlier = Earlier();
    if (earlier != nullptr && earlier->keywords) {
        // Whether an "obj" is a header's keyword rests on the bytes before
        // it alone: those judged hold every one they hold whole, and the
        // bytes added may only complete one that starts in their last two.
        const size_t judged = m_reading.earlier->inputSize;
        const size_t until = judged >= 2 ? judged - 2 : 0;
        found = Grown(*earlier->keywords, until, PDFTokenizer::FindObjKeywords(m_bytes, until));
    } else {
        found = PDFTokenizer::FindObjKeywords(m_bytes);
    }
    auto shared = std::make_shared<const std::vector<size_t>>(std::move(found));
    if (ReachedMemo::Scans* kept = Kept()) kept->keywords = shared;
    return shared;
}

std::shared_ptr<const std::vector<size_t>> PDFDoc::Reader::Accounting::Edges() {
    std::vector<size_t> found;
    const ReachedMemo::Scans* earlier = Earlier();
    if (earlier != nullptr && earlier->pieceEdges) {
        // A line's pieces rest on where it starts: only the last line of
        // the bytes judged may run on into the bytes added.
        const size_t until = LastLineStart(m_bytes.substr(0, m_reading.earlier->inputSize));
        found = Grown(*earlier->pieceEdges, until, PieceEdges(m_bytes, until));
    } else {
        found = PieceEdges(m_bytes);
    }
    auto shared = std::make_shared<const std::vector<size_t>>(std::move(found));
    if (ReachedMemo::Scans* kept = Kept()) kept->pieceEdges = shared;
    return shared;
}

PDFObj* PDFDoc::Reader::Accounting::ObjectOf(const PlainHeader& h) {
    auto it = m_parsed.find(h.keyword);
    if (it != m_parsed.end()) return it->second.get();
    auto read = TryReading([&] {
        try {
            return std::unique_ptr<PDFObj>(
                m_objectParser.ParseIndirectObject(static_cast<unsigned int>(h.start), false, false));
        } catch (const qorstd::QORException&) {
            // Its stream does not read here; its dictionary, read up to
            // the keyword stream, may, as rebuilding readers read it.
            const size_t stream = PDFTokenizer::FirstKeyword(m_bytes, "stream", h.keyword + 3);
            if (stream == std::string_view::npos) throw;
            MemoryInputStream window(reinterpret_cast<const unsigned char*>(m_bytes.data()), stream);
            PDFObjectParser dictionaryParser(&window, &m_doc, &m_doc.m_parseLimits);
            PDFObjectIdentifier id;
            if (!dictionaryParser.TryParseObjectIdentifier(static_cast<unsigned int>(h.start), id)) throw;
            return std::unique_ptr<PDFObj>(dictionaryParser.ParseDirectObjectFromCurrentPos());
        }
    });
    return m_parsed.emplace(h.keyword, read ? std::move(read.Value()) : nullptr).first->second.get();
}

bool PDFDoc::Reader::Accounting::TypedAs(PDFObj* obj, const wchar_t* type) {
    const auto typed = TryReading([&] { return m_doc.IsDictOfType(obj, QORStringW(type)); });
    return typed && typed.Value();
}

bool PDFDoc::Reader::Accounting::NamesRoot(PDFObj* value) const {
    const PDFReferenceObj* reference = dynamic_cast<const PDFReferenceObj*>(value);
    return reference != nullptr && reference->GetValue().GetObjectNum() == m_root &&
           reference->GetValue().GetGenerationNum() == m_rootReference.GetGenerationNum();
}

// The headers the rows of every revision lead to, and the object streams
// rows name.
void PDFDoc::Reader::Accounting::ListRowHeaders() {
    for (unsigned long r = 0; r < m_revisions; ++r)
        for (const auto& entry : m_doc.m_xrefTable.GetRecords(static_cast<int>(r))) {
            const XRefTableData& record = entry.second;
            if (record.isFree || record.isRepaired) continue;
            if (record.isCompressed) {
                m_compressedRows.emplace(entry.first, std::make_pair(record.objStmNumber, record.objStmIndex));
                m_streamNumbers.insert(record.objStmNumber);
                continue;
            }
            ListHeaderAtRow(record.offset, entry.first, record.generation);
        }
}

// poppler, PDFBox and qpdf look an object stream up under generation 0
// (mupdf under whatever its row says): stored under another, what it holds
// is null for three readers and read by one, no rebuild needed.
bool PDFDoc::Reader::Accounting::ObjectStreamGenerations() {
    for (unsigned int number : m_streamNumbers) {
        const XRefTableData* holder = RecordOf(number);
        if (holder != nullptr && !holder->isFree && !holder->isCompressed && holder->generation != 0)
            return Refuse(L"object stream " + std::to_wstring(number) + L" is stored under generation " +
                          std::to_wstring(holder->generation) +
                          L", where readers that look object streams up under generation 0 find none");
    }
    return false;
}

// The cross-reference streams read are listed by the chain itself.
void PDFDoc::Reader::Accounting::ListSectionHeaders() {
    for (unsigned int at : m_reading.streamSections) {
        PDFObjectIdentifier id;
        PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        const auto read = TryReading([&] { return parser.TryParseObjectIdentifier(at, id); });
        if (!read || !read.Value()) continue;
        const size_t keyword = ListHeaderAtRow(at, id.objectNumber, id.generationNumber);
        if (keyword != std::string_view::npos) m_sectionKeywords.insert(keyword);
    }
}

// A listed header cut by the edge of a piece poppler's rebuild reads is
// entered under another number, or not at all.
bool PDFDoc::Reader::Accounting::HeadersCutByPieces() {
    const std::shared_ptr<const std::vector<size_t>> shared = Edges();
    const std::vector<size_t>& edges = *shared;
    for (const auto& h : m_listed) {
        auto edge = std::upper_bound(edges.begin(), edges.end(), h.second.start);
        if (edge != edges.end() && *edge < h.first + 3)
            return Refuse(L"the header of " + Object(h.second.number) + At(static_cast<long long>(h.second.start)) +
                          L" is cut where a rebuild that reads a long line in pieces of 255 bytes starts a piece");
    }
    return false;
}

// Every keyword obj, as loosely as any scan takes one, ends a listed header:
// a rebuild enters every header it finds.
bool PDFDoc::Reader::Accounting::UnlistedHeaders() {
    m_keywords = ObjKeywords();
    for (size_t keyword : *m_keywords)
        if (m_listed.count(keyword) == 0) {
            const std::wstring header = HeaderBefore(m_bytes, keyword);
            return Refuse(L"an object header" + (header.empty() ? std::wstring() : L" \"" + header + L"\"") +
                          At(static_cast<long long>(keyword)) + L" that no cross-reference section lists");
        }
    return false;
}

// Every "trailer" a rebuild takes, one a dictionary follows (past white
// space and comments), is a listed section's: wherever it stands, as a
// search of the bytes finds it, inside a string too. A word "trailer"
// before anything else is no reader's trailer.
bool PDFDoc::Reader::Accounting::UnreachedTrailers() {
    for (size_t at = m_bytes.find("trailer"); at != std::string_view::npos; at = m_bytes.find("trailer", at + 7))
        if (OpensDictionary(m_bytes, at + 7) &&
            !std::binary_search(m_reading.trailerPositions.begin(), m_reading.trailerPositions.end(), at))
            return Refuse(L"a trailer" + At(static_cast<long long>(at)) + L" that no chain of sections reaches");
    return false;
}

// A rebuild takes for the document's root a catalog it finds, or the /Root
// of a dictionary it takes for a trailer, not always the one the newest
// trailer names: every such /Root must name it, first those of the
// trailers the chain reaches.
bool PDFDoc::Reader::Accounting::TrailersNamingAnotherRoot() {
    m_rootReference = m_doc.m_xrefTable.FindLastRootReference(-1);
    m_root = m_rootReference.GetObjectNum();
    for (unsigned int at : m_reading.trailerPositions) {
        auto read = TryReading([&] {
            return std::unique_ptr<PDFObj>(m_objectParser.ParseDirectObject(static_cast<unsigned int>(at), false));
        });
        const PDFTrailer* trailer = read ? dynamic_cast<const PDFTrailer*>(read.Value().get()) : nullptr;
        if (trailer == nullptr) {
            // Read by the chain more leniently than here: its dictionary
            // runs to the startxref after it, its root the one read.
            const size_t end = PDFTokenizer::FirstKeyword(m_bytes, "startxref", at);
            m_trailerSpans.emplace_back(at, end == std::string_view::npos ? m_bytes.size() : end);
            continue;
        }
        const PDFTrailerMap entries = trailer->GetValue();
        auto named = entries.find(QORStringW(L"Root"));
        if (named != entries.end() && !NamesRoot(named->second))
            return OtherRoot(L"a trailer" + At(static_cast<long long>(at)));
        m_trailerSpans.emplace_back(at, trailer->GetByteOffset() + trailer->GetByteSize());
    }
    std::sort(m_trailerSpans.begin(), m_trailerSpans.end());
    return false;
}

// The objects a type names: those whose bytes hold a name /Type (however
// the type is then given: in place, or by a reference to a name held
// anywhere), and those holding the bytes /ObjStm, by which PDFBox's search
// finds object streams. Read by the one reader of types. Every catalog must
// be the root; a cross-reference dictionary's /Root must name it; object
// streams beyond those rows name are kept to be read.
bool PDFDoc::Reader::Accounting::TypedObjects() {
    const std::vector<size_t>& typeNames = Names(kType);
    const std::vector<size_t>& objStmNames = Names(kObjStm);
    const std::vector<size_t>& catalogNames = Names(kCatalog);
    std::map<size_t, const PlainHeader*> typedObjects;  // keyword -> header
    for (const std::vector<size_t>* names : {&typeNames, &objStmNames})
        for (size_t at : *names)
            if (const PlainHeader* h = Enclosing(at)) typedObjects.emplace(h->keyword, h);
    for (const auto& entry : typedObjects) {
        const PlainHeader& h = *entry.second;
        PDFObj* obj = ObjectOf(h);
        if (obj == nullptr) {
            // What it is is not known here: a catalog's name in it may be one.
            if (h.number != m_root && Within(catalogNames, h.start, SpanEnd(h)))
                return Refuse(L"an object that does not read here, " + Object(h.number) +
                              At(static_cast<long long>(h.start)) + L", holding a catalog's type");
            continue;
        }
        if (h.number != m_root && TypedAs(obj, L"Catalog"))
            return OtherCatalog(L"in " + Object(h.number) + At(static_cast<long long>(h.start)));
        PDFDictionary* dict = dynamic_cast<PDFDictionary*>(obj);
        if (dict != nullptr && TypedAs(obj, L"XRef")) {
            PDFObj* named = dict->GetDictEntry(QORStringW(L"Root"));
            if (named != nullptr && !NamesRoot(named))
                return OtherRoot(L"a cross-reference dictionary, " + Object(h.number) +
                                 At(static_cast<long long>(h.start)) + L",");
        }
        PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
        if (stream == nullptr || m_streamNumbers.count(h.number) != 0) continue;
        const ObjectStreamHead head = ReadObjectStreamHead(*stream, &m_doc);
        if (head.typed)
            m_foundStreams.emplace(h.keyword, true);
        else if (head.count && head.first && Within(objStmNames, h.start, stream->GetDataOffset()))
            m_foundStreams.emplace(h.keyword, false);
    }
    return false;
}

// Every other /Root stands where no rebuild takes it for a trailer's: a key
// of a listed object's dictionary or in its stream data, before where a
// rebuild that scans stream data (mupdf's) ends them.
bool PDFDoc::Reader::Accounting::StrayRoots() {
    for (size_t at : Names(kRoot)) {
        auto trailer = std::upper_bound(m_trailerSpans.begin(), m_trailerSpans.end(), std::make_pair(at, ~size_t(0)));
        if (trailer != m_trailerSpans.begin() && at < (trailer - 1)->second) continue;
        const PlainHeader* h = Enclosing(at);
        PDFObj* obj = h != nullptr ? ObjectOf(*h) : nullptr;
        // A section of the chain read more leniently than here: its root
        // is the one read.
        if (obj == nullptr && h != nullptr && m_sectionKeywords.count(h->keyword) != 0) continue;
        if (dynamic_cast<PDFDictionary*>(obj) != nullptr && at >= obj->GetByteOffset() &&
            at < obj->GetByteOffset() + obj->GetByteSize()) {
            const PDFStreamContent* stream = dynamic_cast<const PDFStreamContent*>(obj);
            if (stream == nullptr || at < stream->GetDataOffset() || at < DataEndForRebuild(m_bytes, *stream)) continue;
            return OtherRoot(L"a dictionary's /Root" + At(static_cast<long long>(at)) + L", in the data of " +
                             Object(h->number) +
                             L" after an endstream where a rebuild that reads no /Length in place ends them,");
        }
        return OtherRoot(L"a dictionary's /Root" + At(static_cast<long long>(at)) +
                         L", outside every listed object and every trailer a chain reaches,");
    }
    return false;
}

// One object stream read aside, under a revision no reading of the document
// has: the objects it holds (number, place) and where it holds another
// catalog than the root. False where it does not read here; `unopened`
// where rows name it and some reader does not open it.
bool PDFDoc::Reader::Accounting::ReadObjectStream(const PlainHeader& s, bool mustBeTyped, int& aside,
                                                  unsigned long long& decoded,
                                                  std::vector<std::pair<unsigned int, unsigned int>>& held,
                                                  std::wstring& otherHeld, bool& unopened) {
    const unsigned long long kMostDecoded = 4ull * m_bytes.size() + (64ull << 20);
    const unsigned int number = s.number;
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    std::unique_ptr<PDFObj> obj(
        parser.ParseIndirectObject(static_cast<unsigned int>(s.start), false, m_doc.m_encrypted));
    PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
    if (stream == nullptr) return false;
    const ObjectStreamHead head = ReadObjectStreamHead(*stream, &m_doc);
    if (mustBeTyped && !head.typed) return false;
    // Rows name its objects: a reader that does not open it reads every one
    // of them as null, no rebuild needed.
    if (m_streamNumbers.count(number) != 0 && !head.OpenedByEveryReader()) {
        unopened = true;
        return false;
    }
    stream->SetRevision(--aside);
    ObjectStreamData* data = m_doc.ObjectStream(number, stream, aside);
    // Read once here: its decoded bytes are not kept past this reading.
    struct Forget {
        ~Forget() { streams.erase(key); }
        std::map<std::pair<unsigned int, int>, std::unique_ptr<ObjectStreamData>>& streams;
        std::pair<unsigned int, int> key;
    } forget{m_reading.objectStreams, std::make_pair(number, aside)};
    if (data == nullptr || data->pairsBroken) return false;
    decoded += data->Bytes().GetSize();
    if (decoded > kMostDecoded) return false;
    for (const ObjectStreamData::Entry& e : data->offsets) held.emplace_back(e.number, e.index);
    // The catalogs it holds: each object whose bytes hold a name /Type,
    // read from where it starts as the head reader reads its type.
    const std::string_view inside(reinterpret_cast<const char*>(data->Bytes().GetData()), data->Bytes().GetSize());
    const std::vector<size_t> names = PDFTokenizer::FindNames(inside, "Type");
    if (names.empty()) return true;
    std::vector<std::pair<long long, unsigned int>> starts;  // where each object starts, its number
    starts.reserve(data->offsets.size());
    for (const ObjectStreamData::Entry& e : data->offsets) starts.emplace_back(e.offset + data->first, e.number);
    std::sort(starts.begin(), starts.end());
    std::set<std::pair<long long, unsigned int>> typedHeld;
    for (size_t at : names) {
        auto after = std::upper_bound(starts.begin(), starts.end(), std::make_pair(static_cast<long long>(at), ~0u));
        if (after != starts.begin() && (after - 1)->second != m_root) typedHeld.insert(*(after - 1));
    }
    MemoryInputStream input(data->Bytes().GetData(), data->Bytes().GetSize());
    PDFObjectParser heldParser(&input, &m_doc, &m_doc.m_parseLimits);
    for (const auto& start : typedHeld) {
        if (start.first < 0 || static_cast<unsigned long long>(start.first) >= inside.size()) continue;
        auto object = TryReading([&] {
            return std::unique_ptr<PDFObj>(heldParser.ParseDirectObject(static_cast<unsigned int>(start.first), false));
        });
        if (object && TypedAs(object.Value().get(), L"Catalog")) {
            otherHeld = L"in " + Object(start.second) + L", held by the object stream " + Object(number) +
                        At(static_cast<long long>(s.start));
            break;
        }
    }
    return true;
}

// What each object stream holds, read aside: every object at a place some
// row names it at, and no catalog but the root. The streams: every listed
// header of a number rows name as one, and those TypedObjects found.
bool PDFDoc::Reader::Accounting::ObjectStreamContents() {
    std::vector<std::pair<const PlainHeader*, bool>> streams;  // header, must be typed
    for (const auto& h : m_listed)
        if (m_streamNumbers.count(h.second.number) != 0)
            streams.emplace_back(&h.second, true);
        else if (m_foundStreams.count(h.first) != 0)
            streams.emplace_back(&h.second, m_foundStreams[h.first]);
    if (streams.size() > kMostStreams) return Refuse(L"more object streams than are read here");
    unsigned long long decoded = 0;
    int aside = -1000;
    for (const auto& listedStream : streams) {
        const PlainHeader* s = listedStream.first;
        const unsigned int number = s->number;
        const std::wstring where = Object(number) + At(static_cast<long long>(s->start));
        std::vector<std::pair<unsigned int, unsigned int>> held;  // number, place
        std::wstring otherHeld;                                   // where it holds another catalog than the root
        bool unopened = false;
        const auto read = TryReading(
            [&] { return ReadObjectStream(*s, listedStream.second, aside, decoded, held, otherHeld, unopened); });
        if (unopened)
            return Refuse(L"the object stream " + where +
                          L" holds more objects, or starts them farther, than some reader opens");
        if (!read || !read.Value()) return Refuse(L"an object stream that does not read here, " + where);
        if (!otherHeld.empty()) return OtherCatalog(otherHeld);
        for (const auto& h : held) {
            if (m_compressedRows.count(std::make_pair(h.first, std::make_pair(number, h.second))) == 0)
                return Refuse(Object(h.first) + L" in the object stream " + where + L", at a place no row names it at");
            m_heldBy[h.first].push_back(s->start);
        }
    }
    return false;
}

// Each reached object: the copy the table takes is the copy every rebuild
// takes, the last of its number in the file and of the highest generation
// (poppler's keeps that), and no object stream holds another.
bool PDFDoc::Reader::Accounting::ReachedCopies(const std::vector<unsigned int>& reached) {
    std::map<unsigned int, size_t> lastHeader;     // number -> the keyword of its last listed header
    std::map<unsigned int, unsigned int> highest;  // number -> the highest generation a listed header gives it
    for (const auto& h : m_listed) {
        lastHeader[h.second.number] = h.first;
        unsigned int& generation = highest[h.second.number];
        generation = std::max(generation, h.second.generation);
    }
    for (unsigned int number : reached) {
        if (number == 0) continue;
        const XRefTableData* record = RecordOf(number);
        auto last = lastHeader.find(number);
        auto held = m_heldBy.find(number);
        if (record == nullptr || record->isFree) {
            if (last != lastHeader.end())
                return Refuse(Object(number) +
                              L", which the document reaches, is listed as free or not at all "
                              L"while the file holds a copy of it" +
                              At(static_cast<long long>(last->second)));
            if (held != m_heldBy.end())
                return Refuse(Object(number) +
                              L", which the document reaches, is listed as free or not at all "
                              L"while an object stream holds it");
            continue;
        }
        if (record->isCompressed) {
            if (last != lastHeader.end())
                return Refuse(Object(number) + L" stands in an object stream and in a header of its own" +
                              At(static_cast<long long>(last->second)));
            if (held == m_heldBy.end() || held->second.size() != 1)
                return Refuse(Object(number) + L" is held by more than one object stream, or by none that reads");
            continue;
        }
        // The copy a rebuild must take: every scan finds it where it stands.
        const auto header = HeaderAtRow(m_bytes, record->offset, number, record->generation);
        if (!header || !IsWrittenPlainly(m_bytes, *header))
            return Refuse(L"the row of " + Object(number) + L" leads to no header of it written plainly" +
                          At(record->offset));
        if (last == lastHeader.end() || last->second != header->keyword)
            return Refuse(L"a later copy of " + Object(number) +
                          (last != lastHeader.end() ? At(static_cast<long long>(last->second)) : std::wstring()));
        // A rebuild that keeps the copy of the highest generation (poppler's)
        // takes an earlier one of a higher generation.
        if (highest[number] > header->generation)
            return Refuse(L"an earlier copy of " + Object(number) + L" of a higher generation (" +
                          std::to_wstring(highest[number]) + L") than the one its row names");
        // An object stream that holds an older copy, before the one the table
        // takes, counts against it only where the table itself leaves the
        // grammar: where every reader reads the table (only what the reached
        // objects hold leaves it, such as a reference to an object the file
        // lacks), the older copy is an older revision's, listed there, as
        // an update that writes an object of an object stream anew leaves it.
        if (held != m_heldBy.end()) {
            const bool tableKeepsToGrammar = !m_reader.TableGrammarBreach();
            for (size_t stream : held->second)
                if (!tableKeepsToGrammar || stream > header->start)
                    return Refuse(Object(number) + L" is also held by an object stream" +
                                  At(static_cast<long long>(stream)));
        }
        m_plainStreams.push_back(number);
    }
    return false;
}

// A reached stream whose data hold "endstream" before their end: a reader
// that looks for the keyword ends them there.
bool PDFDoc::Reader::Accounting::EndstreamInReachedData() {
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    for (unsigned int number : m_plainStreams) {
        const XRefTableData* record = RecordOf(number);
        const auto read = TryReading(
            [&] { return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(record->offset, false, false)); });
        const PDFStreamContent* stream = read ? dynamic_cast<const PDFStreamContent*>(read.Value().get()) : nullptr;
        if (stream == nullptr) continue;
        const size_t end = stream->GetByteOffset() + stream->GetByteSize();
        const size_t first = m_bytes.find("endstream", stream->GetDataOffset());
        if (end >= 9 && first < end - 9)
            return Refuse(L"the data of " + Object(number) + L" hold the keyword endstream" +
                          At(static_cast<long long>(first)));
    }
    return false;
}

// A listed header in the bytes a rebuild that scans stream data (mupdf's)
// takes for a stream's data: to the first endstream after their start,
// where no /Length written in place is followed by endstream. That rebuild
// passes over such a header, and the object it heads is none to it
// (ReaderPaths.md M-RO-LENGTH).
bool PDFDoc::Reader::Accounting::HeadersInRebuiltStreamData() {
    for (const auto& h : m_listed) {
        PDFObj* obj = ObjectOf(h.second);
        size_t data = 0, end = 0;
        if (const PDFStreamContent* stream = dynamic_cast<const PDFStreamContent*>(obj)) {
            data = stream->GetDataOffset();
            end = DataEndForRebuild(m_bytes, *stream);
        } else if (dynamic_cast<PDFDictionary*>(obj) != nullptr) {
            // A stream that does not read here, its dictionary read up to
            // the keyword stream: no /Length this parser trusts ends its
            // data.
            const size_t dictionaryEnd = obj->GetByteOffset() + obj->GetByteSize();
            const std::optional<PDFToken> after = TokenAfter(m_bytes, dictionaryEnd, 256);
            if (!after || !after->IsOfKind(PDFToken::STREAM_BEGIN)) continue;
            data = dictionaryEnd + after->GetByteOffset() + after->GetByteSize();
            end = std::min(m_bytes.find("endstream", data), m_bytes.size());
        } else {
            continue;
        }
        const auto inside = m_listed.lower_bound(data);
        if (inside != m_listed.end() && inside->first < end)
            return Refuse(L"the header of " + Object(inside->second.number) +
                          At(static_cast<long long>(inside->second.start)) + L" lies in the data of " +
                          Object(h.second.number) +
                          L" as a rebuild that ends them at the first endstream reads them, which passes it over");
    }
    return false;
}

// What a revision appended follows: the last object of the file must close,
// read as the parser reads it (stream data by their /Length), or a revision
// appended is read as its content.
bool PDFDoc::Reader::Accounting::LastObjectOpen() {
    if (m_keywords->empty()) return false;
    // Its stream data end where /Length ends them, or where readers that
    // find a missing end look for endstream.
    const PlainHeader& last = m_listed.find(m_keywords->back())->second;
    PDFObjectParser lastParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    lastParser.SkipStreamData();
    lastParser.FindEndstream(true);
    const auto read = TryReading([&] {
        return std::unique_ptr<PDFObj>(
            lastParser.ParseIndirectObject(static_cast<unsigned int>(last.start), false, false));
    });
    bool closed = false;
    if (read && read.Value() != nullptr) {
        const std::optional<PDFToken> after =
            TokenAfter(m_bytes, read.Value()->GetByteOffset() + read.Value()->GetByteSize(), 256);
        closed = after && after->IsOfKind(PDFToken::OBJ_END);
    } else {
        closed = TokensClose(m_bytes, last.keyword + 3);
    }
    if (!closed)
        return Refuse(L"its last object, " + Object(last.number) + At(static_cast<long long>(last.start)) +
                      L", is not closed by endobj, so a revision appended would be read as its content");
    return false;
}

bool PDFDoc::Reader::AccountingRefuses(const std::vector<unsigned int>& reached, QORStringW& why) {
    const Reading& reading = *m_doc.m_reading;
    auto refuse = [&why](const std::wstring& found) {
        why = QORStringW(Refusal(found).c_str());
        return true;
    };
    if (reading.tableRebuilt) return refuse(L"its cross-reference data do not read, so every reader rebuilds them");
    // A reader that takes the file for linearized reads it from another
    // start than the table's, whatever its bytes hold.
    if (const GrammarBreach& linearized = LinearizedStartBreach()) return refuse(linearized.what);
    if (m_doc.m_xrefTable.GetRevisionsCount(true) == 0) return false;

    Accounting accounting(*this, why);
    accounting.ListRowHeaders();
    if (accounting.ObjectStreamGenerations()) return true;
    accounting.ListSectionHeaders();
    return accounting.HeadersCutByPieces() || accounting.UnlistedHeaders() || accounting.UnreachedTrailers() ||
           accounting.TrailersNamingAnotherRoot() || accounting.TypedObjects() || accounting.StrayRoots() ||
           accounting.ObjectStreamContents() || accounting.ReachedCopies(reached) ||
           accounting.EndstreamInReachedData() || accounting.HeadersInRebuiltStreamData() ||
           accounting.LastObjectOpen();
}

}  // namespace QORPDFCoreLib
