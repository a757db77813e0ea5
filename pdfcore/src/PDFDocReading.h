// What the files that read a document's cross-reference data share: the
// tail (PDFDocTail.cpp), the sections' rows (PDFDocRows.cpp), the rebuild
// (PDFDocRebuild.cpp) and the judgement whether a revision may be added
// (PDFDocJudgement.cpp, PDFDocGrammar.cpp, PDFDocAccounting.cpp). Each
// helper is defined once, in the file that reads it most; this header lets
// the others reach it, so that no second copy of a scanner drifts apart
// from the first. The document's member functions that read are declared
// in PDFDocReader.h. Internal to pdfcore.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PDFDocXRef.h"
#include "PDFObjectParser.h"
#include "PDFToken.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorstd/QORException.h"

namespace QORPDFCoreLib {

class PDFTrailer;

// The highest object number the format allows: mupdf repairs a table that
// lists a number past it or whose /Size passes it by more than one, and no
// new object takes one.
constexpr unsigned long long kHighestObjectNumber = 8388607;

// ---- "Not read here" as an answer

// What a reading aside of the input gives: its value, or "not read here"
// where the bytes do not read in this library (a parse, a decoding or a
// lookup that fails), with the failure's text. The comparisons of readings
// take that as an answer of their own (read as absent, read two ways, left
// to another rule), each saying which; a failure that is no reading of the
// bytes (memory, a host's limit) is not one and passes on.
template <class T>
class ReadHere {
public:
    explicit operator bool() const { return m_read; }
    T& Value() { return m_value; }
    const T& Value() const { return m_value; }
    // The failure's text; empty where it was read.
    const QORStringW& Failure() const { return m_failure; }

    static ReadHere Of(T value) {
        ReadHere r;
        r.m_value = std::move(value);
        r.m_read = true;
        return r;
    }
    static ReadHere NotRead(const qorstd::QORException& e) {
        ReadHere r;
        r.m_failure = e.GetErrorMessage();
        return r;
    }

private:
    T m_value{};
    bool m_read = false;
    QORStringW m_failure;
};

// Runs `read`; its value, or "not read here" where it failed. A `read`
// that gives nothing gives true when it ran through.
template <class Read>
auto TryReading(Read&& read) {
    using Value = std::invoke_result_t<Read&>;
    if constexpr (std::is_void_v<Value>) {
        try {
            read();
            return ReadHere<bool>::Of(true);
        } catch (const qorstd::QORException& e) {
            return ReadHere<bool>::NotRead(e);
        }
    } else {
        try {
            return ReadHere<Value>::Of(read());
        } catch (const qorstd::QORException& e) {
            return ReadHere<Value>::NotRead(e);
        }
    }
}

// ---- Defined in PDFDocTail.cpp

bool IsLineEnd(int c);

// The first token after `from` that is no comment, as the tokenizer reads
// it from a window of at most `limit` bytes (its offsets count from
// `from`); none where the window ends first or does not read.
std::optional<PDFToken> TokenAfter(std::string_view bytes, size_t from, size_t limit);

// The offset a startxref names, as readers' lexers read it: the integer
// token after the keyword (comments and white space passed) within `limit`
// bytes; `value` is -1 where none stands there, `end` where it ends.
struct NamedOffset {
    long long value = -1;
    size_t end = 0;
};
NamedOffset OffsetAfterStartxref(std::string_view bytes, size_t keywordEnd, size_t limit = std::string_view::npos);

// ---- Defined in PDFDocRows.cpp

// Entries of a trailer or cross-reference stream dictionary that later
// updates carry on: /Encrypt, /ID, and an /Info written as a direct
// dictionary, which readers show as it stands.
bool IsKeptTrailerKey(const QORStringW& key, const PDFObj* value);

// How the entries of one trailer or cross-reference stream dictionary join
// those taken before it.
struct TrailerTaking {
    // A section read replaces what the dictionaries before it gave; a
    // rebuild, which reads its candidates newest first, takes from each
    // only what no newer one gave.
    enum Kept { kReplace, kFillMissing } kept;
    // A /Root or /Info that is no reference: refused with these texts,
    // naming `method`, or passed over where they are null.
    const wchar_t* rootRefusal = nullptr;
    const wchar_t* infoRefusal = nullptr;
    const char* method = nullptr;
};

// Takes into revision 0 of a table what a revision keeps of its trailer or
// cross-reference stream dictionaries: the entries IsKeptTrailerKey names,
// detached from their dictionary, and /Root and /Info references as object
// numbers. `encrypt` is set where an /Encrypt is taken.
class TrailerTaker {
public:
    TrailerTaker(XRefTable& table, bool& encrypt, const TrailerTaking& how)
        : m_table(table), m_encrypt(encrypt), m_how(how) {}
    void Take(PDFTrailer& trailer);
    // A cross-reference stream, or the dictionary alone of one whose stream
    // does not read.
    void Take(PDFDictionary& dictionary);
    // /Root and /Info references, /Encrypt and /ID all taken: an older
    // dictionary adds nothing.
    bool Complete() const;

private:
    template <class Dictionary>
    void TakeEntries(Dictionary& dictionary, const PDFDictMap& entries);

    XRefTable& m_table;
    bool& m_encrypt;
    TrailerTaking m_how;
    bool m_root = false, m_info = false;
};

// What the parser had read before a trailer or cross-reference stream
// dictionary: the counts of what readers' lexers read two ways.
struct LexedTwoWays {
    explicit LexedTwoWays(PDFObjectParser& parser)
        : names(parser.TwoWayNames()), hexStrings(parser.HexStringsEndedEarly()) {}
    size_t names, hexStrings;
};

// The trailer dictionary at `at`, read as readers read it.
std::unique_ptr<PDFObj> ParseTrailer(PDFObjectParser& parser, unsigned int at);

// How a cross-reference stream lays out its rows: the byte widths of their
// three fields (/W) and the runs of object numbers they list, pairs of
// first number and count (/Index, or one run from 0 to /Size). A section's
// reading and the validation-data rule read it alike; each judges it on
// rules of its own on top. The texts say why a part does not read, in the
// words of a section's reading; null where it reads.
struct XRefStreamLayout {
    // /Index, or one run of `size` numbers where there is none: integers
    // in pairs, none negative, the numbers within 32 bits.
    const wchar_t* ReadRuns(const PDFDictionary& stream, long long size);
    // The first three entries of /W: integers, none negative.
    const wchar_t* ReadWidths(const PDFDictionary& stream);
    // Whether rows can be read field by field: each field of at most eight
    // bytes, the second of at least one.
    const wchar_t* RowsUnreadable() const;
    unsigned long long RowSize() const;
    // Whether decoded data of `length` bytes hold the rows the runs list,
    // no more, no less.
    bool DataFits(unsigned long long length) const;

    long long widths[3] = {0, 0, 0};
    std::vector<std::pair<long long, long long>> runs;
    unsigned long long total = 0;  // rows the runs list
};

// One row of a cross-reference stream as written: its object number and
// its three fields, big-endian, the type 1 where /W gives it no bytes.
struct XRefStreamRow {
    unsigned int number;
    unsigned long long type, second, third;
    // Whether every reader reads the row's third field: poppler fails its
    // whole reading of the table on one above INT_MAX, whatever the row's
    // type (object 0's 0xFFFFFFFF aside, which it reads as 65535), then
    // rebuilds or reads again from another start (ReaderPaths.md P-XSS-GEN).
    bool ThirdFieldReadByEveryReader() const {
        return third <= 0x7FFFFFFFull || (number == 0 && third == 0xFFFFFFFFull);
    }
};

// The rows of decoded data in order, for a layout whose rows are readable
// and whose data fit it (RowsUnreadable, DataFits).
class XRefStreamRows {
public:
    XRefStreamRows(const XRefStreamLayout& layout, const unsigned char* data) : m_layout(layout), m_data(data) {}
    bool Next(XRefStreamRow& row);

private:
    unsigned long long Field(unsigned long long at, long long width) const;

    const XRefStreamLayout& m_layout;
    const unsigned char* m_data;
    size_t m_run = 0;
    long long m_inRun = 0;
    unsigned long long m_at = 0;
};

// ---- Defined in PDFDocRebuild.cpp

// The headers of the document's objects: those at or after the point the
// offsets count from (what stands before it no offset can reach), without
// number 0, the head of the free list, which no object has, and without
// those whose keyword only starts with "obj": no object reads there.
std::vector<ObjectHeader> DocumentObjectHeaders(const std::vector<ObjectHeader>& scanned, unsigned int base);

// The header of the object a position lies in: the last one before it.
const ObjectHeader* EnclosingHeader(const std::vector<ObjectHeader>& headers, size_t position);

// Whether `bytes` hold at `at` the header "number generation obj" in its
// plain form: decimal digits (at most ten), single spaces, and white space
// or a delimiter after the keyword. Every lexer reads it alike.
bool PlainHeaderAt(std::string_view bytes, size_t at, unsigned int number, unsigned int generation);

// The header a row's offset leads to, read as every reader reads it: white
// space at the offset passed (not NUL, not a comment), the header of that
// number and generation in the plain form, its number not glued to what
// stands before it. Where its number and its keyword obj stand.
struct PlainHeader {
    size_t start;
    size_t keyword;
    unsigned int number;
    unsigned int generation;
};
std::optional<PlainHeader> HeaderAtRow(std::string_view bytes, size_t offset, unsigned int number,
                                       unsigned int generation);
// Whether a plain header is written as writers write one, which any scan of
// the bytes however strict finds: at the start of its line, its numbers
// without leading zeros.
bool IsWrittenPlainly(std::string_view bytes, const PlainHeader& header);

// ---- The grammar of sound files (PDFDocGrammar.cpp)

// Why a file whose cross-reference stream holds a row poppler does not
// read (XRefStreamRow::ThirdFieldReadByEveryReader) is not signed.
inline constexpr wchar_t kUnreadGenerationText[] =
    L"a cross-reference stream holds a row whose generation some reader does not read";

// Where a file leaves the grammar: why, and the object and offset
// concerned (-1 where none is); no `what` where it keeps to it.
struct GrammarBreach {
    const wchar_t* what = nullptr;
    long long number = -1;
    long long offset = -1;
    // No accounting of the bytes admits the file: a reader's first reading
    // fails at this breach wherever the section stands in the chain, so
    // once an update follows, it reads the document otherwise than before.
    bool pastAccounting = false;
    explicit operator bool() const { return what != nullptr; }
};

// ---- What judging the reached objects learned of each

// Of each reached object that read cleanly from the bytes: the row that led
// to it, the rows of what its reading looked up besides (an object stream,
// a stream's indirect /Length or filters) and the references it holds. A
// document read from the same bytes grown by later revisions (an output
// read back) judges an object whose rows all name the same places as it was
// judged here: the same bytes read the same, so only what the revisions
// added is read again.
struct ReachedMemo {
    // A row as it places an object: in use at an offset with a generation,
    // or held by an object stream at an index; free or missing otherwise.
    struct Place {
        unsigned long long where = 0;
        unsigned int which = 0;
        unsigned char kind = 0;  // 0 free or missing, 1 at an offset, 2 in an object stream
        bool operator==(const Place& o) const { return kind == o.kind && where == o.where && which == o.which; }
        static Place Of(const XRefTableData* record);
    };
    struct Entry {
        Place place;
        // The object stream that holds it and that stream's row, which it
        // goes by too: apart from lookedUp, which nearly every object of an
        // object stream then leaves empty.
        bool held = false;
        unsigned int holder = 0;
        Place holderPlace;
        std::vector<std::pair<unsigned int, Place>> lookedUp;
        std::vector<std::pair<unsigned int, unsigned int>> references;  // number, generation
        bool loose = false;                                             // a stream not closed tightly
        bool content = false;                                           // read as a page's content, one way
        bool routes = false;  // leads readers to draw streams as contents (ContentRoutesReadTwoWays)
        bool alone = false;   // read as a content of its own, one way
        // Read so: whether it shows text before a Tf of its own (counted
        // where not known), asked where it is drawn with no font selected.
        bool shownUnset = true;
    };
    // One per reached object, looked up by number and never walked in
    // order: hashed, not a tree of as many nodes deep.
    std::unordered_map<unsigned int, Entry> entries;
    // Of each node of the page tree that the walk of the tree passed: what
    // that walk went by (its /Parent, whether its /Type is the one its place
    // asks, its /Count and kids; a page's content streams, each read one
    // way), and the rows of what it looked up besides (a /Type, /Kids,
    // /Count or /Contents written as a reference).
    struct Node {
        Place place;
        std::vector<std::pair<unsigned int, Place>> lookedUp;
        std::vector<unsigned int> contents;
        bool hasParent = false;
        bool leaf = false;
        unsigned int parent = 0;  // 0 where /Parent is no reference
        long long count = 0;
        std::vector<unsigned int> kids;
        // A page's: the fonts its content selects (ContentEndstreamScan::
        // Fonts), asked again of its resources where it is read anew and
        // its content is not; the rows the resources were reached by are
        // among lookedUp or, for resources written as an object of their
        // own, in `sharedRows`.
        std::vector<std::string> fonts;
        // The rows asked of resources that pages share, held once by all
        // the pages of this reading that name them (in sharedRows, below):
        // every row any of them asked there, which each page goes by (more
        // than its own, never fewer). Null where it has none.
        const std::vector<std::pair<unsigned int, Place>>* sharedRows = nullptr;
    };
    std::map<unsigned int, Node> nodes;
    // What Node::sharedRows points to: each set stays where it is while the
    // memo lives, and a memo lives as long as any memo based on it.
    std::deque<std::vector<std::pair<unsigned int, Place>>> sharedRows;
    // Of each object stream the judgement decoded whose dictionary types it
    // in place and whose index holds integers alone: the number it holds at
    // each index, whether its index reads whole and holds a number twice,
    // and the rows its reading went by (as NoteLookUps notes them).
    struct Stream {
        Place place;
        std::vector<std::pair<unsigned int, Place>> lookedUp;
        std::vector<unsigned int> held;
        bool broken = false;  // a pair of its index does not read
        bool repeats = false;
        // Its index and objects laid out so that every reader slices them
        // alike (ObjectStreamSlicedAlike).
        bool slicedAlike = false;
    };
    std::map<unsigned int, Stream> streams;
    // Of each content read as its own and drawn with resources of its own
    // (a form's, a glyph's): the fonts it selects, asked again of those
    // resources as they stand where the content is not read again.
    std::map<unsigned int, std::vector<std::string>> routedFonts;
    // Of each value KindsReadTwoWays found of a kind every reader reads
    // alike, by its number and the kind it was judged as (a resources
    // dictionary, a font, an annotation, a page, what a page draws): every
    // object that judgement read, its own and those below it, and what it
    // queued to be drawn. Taken again only where each object read is
    // unchanged (JudgedBefore), the drawn queued anew.
    // `covers`: the values judged within it, each with the kind it was
    // judged as, which a reading that takes it counts as judged too.
    struct Kind {
        std::vector<unsigned int> read;
        std::vector<std::pair<unsigned int, int>> drawn;
        std::vector<std::pair<unsigned int, int>> covers;
    };
    std::map<std::pair<unsigned int, int>, Kind> kinds;
    // What the reading of the bytes these grew from learned, and that this
    // reading took as it stands rather than copy: the facts of each reading
    // are of bytes at places, which growth leaves as they were. Looked in
    // after this reading's own.
    std::shared_ptr<const ReachedMemo> base;
    const Entry* FindEntry(unsigned int number) const { return Find(&ReachedMemo::entries, number); }
    const Node* FindNode(unsigned int number) const { return Find(&ReachedMemo::nodes, number); }
    const Stream* FindStream(unsigned int number) const { return Find(&ReachedMemo::streams, number); }
    const std::vector<std::string>* FindRoutedFonts(unsigned int number) const {
        return Find(&ReachedMemo::routedFonts, number);
    }
    const Kind* FindKind(const std::pair<unsigned int, int>& judged) const { return Find(&ReachedMemo::kinds, judged); }
    // No object noted, here or in the base: nothing a read-back could take.
    bool Empty() const { return entries.empty() && (base == nullptr || base->Empty()); }
    // The bytes judged: their length and a hash of them.
    size_t inputSize = 0;
    size_t inputHash = 0;
    // What the accounting (PDFDocAccounting.cpp) found scanning the bytes
    // judged: a reading of them grown takes each up to where the bytes
    // added may change it, and scans on from there.
    // Shared with the accounting that made them, not copied.
    struct Scans {
        std::shared_ptr<const std::vector<std::vector<size_t>>> names;  // per name sought
        std::shared_ptr<const std::vector<size_t>> keywords;            // FindObjKeywords
        std::shared_ptr<const std::vector<size_t>> pieceEdges;
    };
    Scans scans;

private:
    template <typename Container>
    const typename Container::mapped_type* Find(Container ReachedMemo::*facts,
                                                const typename Container::key_type& number) const {
        for (const ReachedMemo* memo = this; memo != nullptr; memo = memo->base.get()) {
            const auto it = (memo->*facts).find(number);
            if (it != (memo->*facts).end()) return &it->second;
        }
        return nullptr;
    }
};

// ---- What a document keeps aside while it reads its input

struct PDFDoc::Reading {
    // Where the header stands (FindHeaderPosition), and what the file's
    // offsets count from: the header's position when bytes stand before it
    // and the offsets are counted from the header, as readers take them; 0
    // otherwise. Offsets read get it added, offsets written get it taken
    // away.
    unsigned int headerPosition = 0;
    unsigned int offsetBase = 0;
    // The end of the input names another section too.
    bool ambiguousTail = false;
    // A cross-reference stream read holds a row whose third field poppler
    // does not read: its reading of the whole table fails there, so once an
    // update follows, it reads the document otherwise, whatever else led
    // the file out of the grammar first.
    bool unreadGeneration = false;
    // Another reason readers may read it two ways; the first one kept.
    QORStringW ambiguity;
    // Per revision read from the chain of sections, oldest first: where its
    // section stands and the furthest byte its cross-reference data (the
    // section and trailer, or the stream; a hybrid's stream too) reach.
    // Empty when the table was rebuilt. What RevisionNamedAt reads.
    struct SectionExtent {
        unsigned int position;
        unsigned long long end;
    };
    std::deque<SectionExtent> sectionExtents;
    unsigned long long sectionEnd = 0;  // of the data last parsed
    // Where the trailer keyword of each classic section read stands, and
    // where each cross-reference stream read (a hybrid's too) stands,
    // ascending: what the chain of sections lists besides its rows.
    std::vector<unsigned int> trailerPositions;
    std::vector<unsigned int> streamSections;
    // Loads in progress: one object's rules may load another, which a
    // hostile file chains without end or back to the object being loaded.
    int loadDepth = 0;
    std::set<std::pair<unsigned int, int>> loading;
    // Decoded object streams by object number and revision, read once.
    std::map<std::pair<unsigned int, int>, std::unique_ptr<ObjectStreamData>> objectStreams;
    // Each cross-reference stream the loader decoded, by the offset of its
    // section: its encoded and its decoded bytes, for the grammar's judgement
    // of the same section, which takes them where the encoded bytes are the
    // same (and drops them all once it has judged).
    std::map<unsigned long long, std::pair<QORArray<unsigned char>, QORArray<unsigned char>>> xrefStreamsDecoded;
    size_t decodedBytes = 0;
    unsigned long long repairBytesRead = 0;
    // HeaderIndex's answer, made on its first need.
    std::unique_ptr<std::map<unsigned int, std::pair<unsigned int, unsigned int>>> headerIndex;
    // InputHeaders' scan, made on its first need.
    std::unique_ptr<std::vector<ObjectHeader>> inputHeaders;
    // The numbers above the listed ones that the input's references name
    // (CollectNamedNumbers), ascending, each once.
    std::unique_ptr<std::vector<unsigned int>> namedNumbers;
    // The largest /Size of the trailers and cross-reference stream
    // dictionaries read, as each loader notes it.
    unsigned long long sizeFloor = 0;
    // Whether the object streams repeat a number: -1 until first asked.
    int objectStreamsRepeat = -1;
    // Number, the section it was first met in. Numbers below a bound that
    // grows with the rows met are kept in a list indexed by number (no node
    // per row); a sparse number far above it, in a map.
    class RowsMet {
    public:
        // False when the number was met before.
        bool Insert(unsigned int number, unsigned int section);
        // The section `number` was first met in; false when never met.
        bool Find(unsigned int number, unsigned int& section) const;
        void Clear();

    private:
        std::vector<unsigned int> m_dense;  // section + 1; 0 when not met
        std::map<unsigned int, unsigned int> m_sparse;
        unsigned long long m_count = 0;
    };
    RowsMet rowsMet;
    std::set<std::pair<unsigned int, unsigned int>> xrefStreams;
    // Numbers whose newest entry readers read two ways, with the reason:
    // the document is ambiguous when it reaches one of them.
    std::map<unsigned int, const wchar_t*> suspects;
    // Whether the table was rebuilt here.
    bool tableRebuilt = false;
    // Where the input's table leaves the grammar of sound files, read once
    // (TableGrammarBreach); where the objects reached leave it, and their
    // numbers (ReachedAmbiguity).
    bool grammarRead = false;
    GrammarBreach grammarBreach;
    GrammarBreach reachedBreach;
    // Where a reader that takes the file for linearized reads it otherwise
    // than from the section its last startxref names, read once
    // (LinearizedStartBreach).
    bool linearizedRead = false;
    GrammarBreach linearizedBreach;
    // Where that reader, taking the file for linearized, meets a value it
    // cannot use and rebuilds the table instead: outside the grammar, the
    // accounting's question rather than a refusal.
    GrammarBreach linearizedRebuild;
    std::vector<unsigned int> reached;  // ascending, each once
    // IsAmbiguous's answer, made on the first question: empty where a
    // revision may be added.
    bool judged = false;
    QORStringW judgement;
    // What the judgement learned of each reached object, and what an
    // earlier reading of this document's first bytes learned
    // (JudgeAsAGrowthOf).
    std::shared_ptr<ReachedMemo> memo;
    std::shared_ptr<const ReachedMemo> earlier;
    // While the reached objects are judged: the offsets whose object
    // ReadForReferences failed to parse from its bytes alone (no stream
    // data met, nothing looked up in the document, no hex string). Any
    // parse of such an offset fails again, lenient or looking for a
    // stream's end, so those who ask next take the answer from here.
    bool notingBareFailures = false;
    std::set<unsigned int> bareFailures;
    // And whether an object failed on a dictionary key that is not a name,
    // and the numbers named where a key should stand by the ends of
    // references readers read alike only where no object has the number.
    bool keyFailed = false;
    std::set<unsigned int> namedByKeys;
};

}  // namespace QORPDFCoreLib
