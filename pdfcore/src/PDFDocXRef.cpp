// Reading the cross-reference data: the file's tail, the base its offsets
// count from, the chain of sections and streams, the rebuild from the
// objects found, and whether readers may read the document two ways.
#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocXRef.h"
#include "PDFObjectParser.h"
#include "PDFSecurityHandler.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFFilter.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

namespace {

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

// Entries of a trailer or cross-reference stream dictionary that later
// updates carry on: /Encrypt, /ID, and an /Info written as a direct
// dictionary, which readers show as it stands.
bool IsKeptTrailerKey(const QORStringW& key, const PDFObj* value) {
    return key == L"Encrypt" || key == L"ID" ||
           (key == L"Info" && value != nullptr && typeid(*value) == typeid(PDFDictionary));
}

// How far into the file the header may stand.
const size_t kHeaderSearch = 1024;
// How far before the end-of-file marker the startxref keyword is looked for.
const size_t kStartxrefSearch = 1024;
// How many /Root keys a judgement of the catalog a rebuild takes reads.
const size_t kMaxRootKeys = 65536;

const wchar_t kTwoSectionsText[] =
    L"The end of the file names two different cross-reference sections (startxref): readers disagree on its newest "
    L"revision, and no revision is added to it";
const wchar_t kFarTailText[] =
    L"The last startxref of the file stands more than a kilobyte before its end: some readers rebuild the "
    L"cross-reference data there, others read it, and no revision is added to it";
const wchar_t kTwoBasesText[] =
    L"The cross-reference sections are found both counted from the first byte of the file and from its header, and "
    L"read as two different documents: readers disagree on its content, and no revision is added to it";
const wchar_t kCommentsText[] =
    L"A cross-reference section reads only when its comments are taken for white space: some readers rebuild the "
    L"table, and no revision is added to it";
const wchar_t kEntryText[] =
    L"The cross-reference entry of an object does not lead to its header (another object's, another generation or "
    L"none): readers rebuild the table or read another object, and no revision is added to it";
const wchar_t kSignedGenerationText[] =
    L"The header of an object writes its generation with a sign: some readers read no object there, others the "
    L"object, and no revision is added to it";
const wchar_t kObjectStreamText[] =
    L"An object stream holds one object number twice: readers disagree on which counts, and no revision is added to "
    L"it";
const wchar_t kObjectStreamIndexText[] =
    L"The cross-reference entry of an object names a place in its object stream that holds another object or none: "
    L"readers disagree on which object counts, and no revision is added to it";
const wchar_t kNestedObjectStreamText[] =
    L"An object stream is itself stored in an object stream: readers disagree on the objects it holds, and no "
    L"revision is added to it";
const wchar_t kHybridFreeText[] =
    L"A classic cross-reference section marks an object free that the cross-reference stream its /XRefStm names "
    L"lists: readers disagree on whether it exists, and no revision is added to it";
const wchar_t kFreeHeaderText[] =
    L"An object the document refers to is marked free while the file holds a header of it: some readers read that "
    L"object, others none, and no revision is added to it";
const wchar_t kGenerationText[] =
    L"A reference names another generation than its object's cross-reference entry: readers disagree on whether it "
    L"leads to the object, and no revision is added to it";

const wchar_t kXRefStreamNumberText[] =
    L"A cross-reference stream bears the number of an object that the rows readers follow place elsewhere (or "
    L"nowhere): some readers take the stream for that object, others the object, and no revision is added to it";

const wchar_t kRebuiltText[] =
    L"Read as its cross-reference data lists it and as a rebuild of the table reads it (the last header of each "
    L"object number), the document shows different objects: readers disagree on its content, and no revision is "
    L"added to it";
const wchar_t kUnreadTableText[] =
    L"The cross-reference data that readers follow cannot be read here, and the table is rebuilt: readers that "
    L"follow it may show other objects, and no revision is added to it";
const wchar_t kOpenAtEndText[] =
    L"The input ends inside an object (no endobj after its last header): a revision appended to it would be read "
    L"as that object's content, and no revision is added to it";
const wchar_t kObjectStreamCopiesText[] =
    L"An object is held by two object streams, or by an object stream and a header of its own, with different "
    L"content: rebuilding readers read every object stream and disagree on which copy counts, and no revision is "
    L"added to it";
const wchar_t kRebuiltCatalogText[] =
    L"A rebuild of the cross-reference table may take another catalog (a trailer or cross-reference stream "
    L"dictionary of the file names another /Root, or the file holds more than one catalog): readers disagree on its "
    L"pages, and no revision is added to it";
const wchar_t kStreamEndText[] =
    L"The data of a stream the document reaches are not closed by endstream where its /Length ends, and the first "
    L"endstream after them stands past the object's endobj: readers take different data for it, and no revision is "
    L"added to it";
const wchar_t kRootByTypeText[] =
    L"The table is rebuilt and no trailer or cross-reference stream dictionary names the catalog (/Root): some "
    L"readers find it by its type, others read no document, and no revision is added to it";
const wchar_t kUnparsedText[] =
    L"An object the document reaches stands where its cross-reference entry leads but does not parse here (a "
    L"dictionary key that is not a name): some readers read no document or drop the object, "
    L"others read what they can of it, and no revision is added to it";
const wchar_t kRawDeflateText[] =
    L"A stream of the document is filtered with FlateDecode but its data have no zlib header: some readers show "
    L"its content, others none, and no revision is added to it";

const wchar_t kIndexOrderText[] =
    L"A cross-reference stream lists its subsections (/Index) out of order and the file holds another section: some "
    L"readers pair its rows with other numbers and take the other section's objects, and no revision is added to it";
const wchar_t kXRefSizeText[] =
    L"A cross-reference stream gives a negative /Size: some readers read no document, others its rows, and no "
    L"revision is added to it";

const wchar_t kTrailerKeyText[] =
    L"A trailer or cross-reference stream dictionary gives a key that decides what is read (/Root, /Info, /Prev, "
    L"/XRefStm, /Encrypt, /Size, or how the section reads) twice with different values: readers take different "
    L"ones, and no revision is added to it";
const wchar_t kTrailerEscapeText[] =
    L"A trailer or cross-reference stream dictionary holds a name with a # followed by one hexadecimal digit alone, "
    L"or #00: readers split its entries differently and may take another /Root or /Prev, and no revision is added "
    L"to it";
const wchar_t kTrailerHexText[] =
    L"A trailer or cross-reference stream dictionary holds a hex string with delimiters among bytes that are no "
    L"hexadecimal digits: some readers end the string at the first such byte and read what follows it as entries, "
    L"and no revision is added to it";

// What the parser had read before a trailer or cross-reference stream
// dictionary: the counts of what readers' lexers read two ways.
struct LexedTwoWays {
    explicit LexedTwoWays(PDFObjectParser& parser)
        : names(parser.TwoWayNames()), hexStrings(parser.HexStringsEndedEarly()) {}
    size_t names, hexStrings;
};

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
    try {
        return std::unique_ptr<PDFObj>(parse());
    } catch (const qorstd::QORException&) {
    }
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

// The trailer dictionary at `at`, read as readers read it.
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

// Defined with the other scanners of the input below.
bool StartsXRef(std::string_view bytes, size_t at);

// The record of `number` in records ascending by number (as NewestRecords
// gives them), looked up by halving; null when none.
const XRefTableData* RecordOf(const std::vector<std::pair<unsigned int, const XRefTableData*>>& records,
                              unsigned int number) {
    auto it = std::lower_bound(
        records.begin(), records.end(), number,
        [](const std::pair<unsigned int, const XRefTableData*>& e, unsigned int n) { return e.first < n; });
    return it != records.end() && it->first == number ? it->second : nullptr;
}

// The stored bytes of the object `parser` reads at `offset` (white space
// and comments before its header passed, as the parser passes them), from
// its header on, its stream data included; empty when none reads.
std::string_view StoredObject(PDFObjectParser& parser, std::string_view bytes, unsigned int offset) {
    try {
        std::unique_ptr<PDFObj> obj(parser.ParseIndirectObject(offset, false, false));
        if (obj == nullptr) return std::string_view();
        const size_t from = obj->GetByteOffset();
        const size_t to = from + obj->GetByteSize();
        return to > from && to <= bytes.size() ? bytes.substr(from, to - from) : std::string_view();
    } catch (const qorstd::QORException&) {
        return std::string_view();
    }
}

// The first token after `from` that is no comment, as the tokenizer reads
// it from a window of at most `limit` bytes (its offsets count from
// `from`); none where the window ends first or does not read.
std::optional<PDFToken> TokenAfter(std::string_view bytes, size_t from, size_t limit) {
    if (from >= bytes.size()) return std::nullopt;
    const std::string_view window = bytes.substr(from, limit);
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(window.data()), window.size());
    PDFTokenizer tokenizer;
    try {
        tokenizer.TokenizeFromPosition(&input, 0);
        for (;;) {
            PDFToken token = tokenizer.Next(true);
            if (!token.IsComment()) return token;
        }
    } catch (const qorstd::QORException&) {
        return std::nullopt;
    }
}

// The offset a startxref names, as readers' lexers read it: the integer
// token after the keyword (comments and white space passed) within `limit`
// bytes; `value` is -1 where none stands there, `end` where it ends.
struct NamedOffset {
    long long value = -1;
    size_t end = 0;
};
NamedOffset OffsetAfterStartxref(std::string_view bytes, size_t keywordEnd, size_t limit = std::string_view::npos) {
    NamedOffset named;
    named.end = keywordEnd;
    const std::optional<PDFToken> token = TokenAfter(bytes, keywordEnd, std::min<size_t>(limit, 1024));
    if (token && token->IsOfKind(PDFToken::INTEGER) && token->GetInteger() >= 0) {
        named.value = token->GetInteger();
        named.end = keywordEnd + token->GetByteOffset() + token->GetByteSize();
    }
    return named;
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
        size_t next = rest.size();
        try {
            tokenizer.TokenizeFromPosition(&input, 0);
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::OBJ_END)) return true;
                if (token.IsOfKind(PDFToken::END_OF_INPUT)) return false;
                if (token.IsOfKind(PDFToken::STREAM_BEGIN))
                    return PDFTokenizer::FirstKeyword(rest, "endstream", token.GetByteOffset() + token.GetByteSize()) !=
                           std::string_view::npos;
            }
        } catch (const qorstd::QORException&) {
            next = std::max<size_t>(tokenizer.GetByteOffset(), 1);
        }
        from += next;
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

}  // namespace

// ---- the end of the input and the chain of cross-reference sections

unsigned int PDFDoc::SeekLastStartxref() {
    m_logger->Info(L"Entering <SeekLastStartxref>");
    CheckIs();
    m_is->clear();
    m_is->seekg(0, std::ios::end);
    const long long size = static_cast<long long>(m_is->tellg());
    if (size <= 0) Fail(L"PDF document doesn't contain %%EOF token", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
    if (static_cast<unsigned long long>(size) > PDFFile::MaxInputSize)
        Fail(L"PDF document is too large", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
    m_isSize = static_cast<unsigned int>(size);
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // Where a line end starts: CR LF counts as one line end.
    auto lineEndStart = [&bytes](size_t i) { return (bytes[i] == '\n' && i > 0 && bytes[i - 1] == '\r') ? i - 1 : i; };
    // The end-of-file marker's line: the last line that is not empty, past
    // comment lines after it. Other bytes after it (text, NUL bytes, a page
    // of HTML) or no marker at all leave it unknown.
    size_t beforeEofLine = std::string_view::npos;
    bool passedAll = true;  // every line a comment or empty: no document at all
    {
        size_t i = bytes.size();
        size_t lineEnd = bytes.size();
        while (i > 0) {
            --i;
            if (!IsLineEnd(bytes[i])) continue;
            const size_t line = i + 1;
            if (line < lineEnd) {
                if (bytes[line] != '%') {
                    passedAll = false;
                    break;
                }
                if (bytes.substr(line, 5) == "%%EOF") {
                    beforeEofLine = lineEndStart(i);
                    passedAll = false;
                    break;
                }
            }
            i = lineEnd = lineEndStart(i);
        }
    }
    // The keyword may share its line with the offset, and blank lines may
    // stand before the marker: the last startxref of the file's tail counts.
    if (beforeEofLine != std::string_view::npos) {
        const size_t from = beforeEofLine > kStartxrefSearch ? beforeEofLine - kStartxrefSearch : 0;
        const size_t found = FindStartxref(bytes, from, beforeEofLine, StartxrefFind::kToken);
        if (found != std::string_view::npos) return static_cast<unsigned int>(found);
    }
    // Else readers look for the keyword in the last kilobyte of the file,
    // wherever it stands (glued to the byte before it too), and read the
    // offset after it as a token.
    const size_t from = bytes.size() > kTailWindow ? bytes.size() - kTailWindow : 0;
    const size_t at = FindStartxref(bytes, from, bytes.size(), StartxrefFind::kBytes);
    if (at == std::string_view::npos) {
        if (passedAll) Fail(L"PDF document is too short", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
        Fail(L"PDF document contains invalid data after %%EOF token (or doesn't contain %%EOF token at all)",
             ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
    }
    // PDFBox takes the last one before the last marker of its last two
    // kilobytes: another offset there is another newest section.
    const size_t boxFrom = bytes.size() > 2 * kTailWindow ? bytes.size() - 2 * kTailWindow : 0;
    const size_t eof = PDFTokenizer::LastBytes(bytes, "%%EOF");
    if (eof != std::string_view::npos && eof >= boxFrom && eof < at) {
        const size_t before = FindStartxref(bytes, 0, eof, StartxrefFind::kBytes);
        if (before != std::string_view::npos && StartxrefValue(before) != StartxrefValue(at))
            NoteAmbiguity(kTwoSectionsText);
    }
    return static_cast<unsigned int>(at);
}

long long PDFDoc::StartxrefValue(size_t at) {
    // The offset as the tokenizer reads it after the keyword; -1 for none.
    try {
        PDFObjectParser parser(m_is, this, &m_parseLimits);
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(at), false));
        const PDFStartxref* sx = dynamic_cast<const PDFStartxref*>(obj.get());
        return sx != nullptr ? sx->GetValue() : -1;
    } catch (const qorstd::QORException&) {
        return -1;
    }
}

void PDFDoc::LoadXRefTable() {
    m_logger->Info(L"Entering <LoadXRefTable>");
    const bool repair = RepairEnabled();
    bool streamSeen = false;
    bool hybridSeen = false;
    bool rebuilt = false;
    {
        // Readers that look for the tail only in the last kilobyte rebuild
        // the table when it stands before, while others read it.
        std::string copy;
        const std::string_view bytes = InputBytes(copy);
        m_xrefTable.SetInputSize(bytes.size());
        const size_t last = FindStartxref(bytes, 0, bytes.size(), StartxrefFind::kBytes);
        if (last != std::string_view::npos && bytes.size() - last > kTailWindow) NoteAmbiguity(kFarTailText);
    }
    m_sectionExtents.clear();
    m_zeroRows.clear();
    m_sectionReadLeniently = false;
    try {
        WalkXRefChain(streamSeen, hybridSeen);
    } catch (const qorstd::QORException&) {
        // The table readers follow is read as it stands or not at all.
        if (!repair || m_readersTable) throw;
        ReconstructXRefTable();
        rebuilt = true;
    }
    if (repair && !m_readersTable && !rebuilt && m_xrefTable.GetRevisionsCount(false) == 0) {
        ReconstructXRefTable();
        rebuilt = true;
    }
    if (rebuilt) m_sectionExtents.clear();
    m_tableRebuilt = rebuilt;
    m_xrefTable.InitializeRevisionNumbers();
    if (!rebuilt) CheckNewestEntries();
    if (rebuilt) {
        m_suspects.clear();
        m_zeroRows.clear();
    }
    m_newestRows = std::vector<Row>();
    m_rowsMet.Clear();
    m_xrefStreams.clear();
    m_xrefTable.CreateUpdatesRevision();
    // A rebuilt table is written whole by the next save; objects of object
    // streams can only be listed in a cross-reference stream.
    m_useXRefStream = rebuilt ? RebuiltTableHasCompressedObjects() : (streamSeen && !hybridSeen);
    // Object numbers that no section lists are free objects: a document
    // with such gaps is read as it is, and a save writes no row for them
    // (see XRefTable::VerifyMissingObjNums).
    if (!m_xrefTable.VerifyMissingObjNums())
        m_logger->Debug(L"Object numbers that no cross-reference section lists are taken as free");
    m_logger->Debug(L"XRef table loaded");
}

void PDFDoc::WalkXRefChain(bool& streamSeen, bool& hybridSeen) {
    PDFObjectParser parser(m_is, this, &m_parseLimits);
    if (m_readersTable) {
        parser.EndRowsAtTrailer();
        parser.PassCommentsAfterStartxref();
    }
    std::unique_ptr<PDFObj> startxref(parser.ParseDirectObject(SeekLastStartxref(), false));
    if (startxref == nullptr) Fail(L"Startxref object not found", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    PDFStartxref* sx = dynamic_cast<PDFStartxref*>(startxref.get());
    if (sx == nullptr) Fail(L"Bad object type on startxref position", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    m_lastXRefOffset = sx->GetValue();
    m_ambiguousTail = TailNamesAnotherXRef(sx->GetByteOffset() + 9, m_lastXRefOffset);
    startxref.reset();
    ChooseOffsetBase();
    // An offset of the file, counted from the base.
    auto based = [this](long long raw) {
        const long long at = raw + m_offsetBase;
        return at > static_cast<long long>(PDFFile::MaxInputSize) ? 0 : static_cast<int>(at);
    };
    int v = m_lastXRefOffset > 0 ? based(m_lastXRefOffset) : 0;
    m_newestRows.clear();
    m_rowsMet.Clear();
    m_xrefStreams.clear();
    m_suspects.clear();
    std::set<int> visited;
    while (v > 0) {
        // A /Prev that leads back to a section already read would loop; it is
        // known by where the section stands, white space before it passed.
        v = static_cast<int>(LocateXRef(static_cast<unsigned int>(v)));
        if (m_readersTable) v = static_cast<int>(NearestSection(static_cast<unsigned int>(v)));
        // The next save names the section read as its /Prev.
        if (visited.empty()) m_lastXRefOffset = AsWritten(static_cast<unsigned int>(v));
        // Lenient readers too rebuild where the chain loops.
        if (!visited.insert(v).second)
            Fail(L"Cross-reference sections refer back to one already read", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
        if (m_readersTable && visited.size() > 1) {
            // Lenient readers keep what the newer sections gave when an
            // older one does not read.
            try {
                v = ReadSection(parser, v, based, streamSeen, hybridSeen);
            } catch (const qorstd::QORException&) {
                break;
            }
            continue;
        }
        v = ReadSection(parser, v, based, streamSeen, hybridSeen);
    }
    if (m_readersTable) m_rowsCutAtTrailer = parser.RowsCutAtTrailer();
}

int PDFDoc::ReadSection(PDFObjectParser& parser, int v, const std::function<int(long long)>& based, bool& streamSeen,
                        bool& hybridSeen) {
    {
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(v), false));
        if (obj == nullptr) Fail(L"XRefSection not found", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
        bool encrypt = false;
        unsigned int next = 0;
        m_sectionEnd = 0;
        if (PDFXRefSection* section = dynamic_cast<PDFXRefSection*>(obj.get())) {
            obj.release();
            m_xrefTable.AddOldRevision();
            unsigned int xrefStm = 0, prev = 0;
            ParseXRefSection(section, parser, encrypt, xrefStm, prev);
            m_encrypted = m_encrypted || encrypt;
            next = prev;
            if (xrefStm != 0) {
                unsigned int streamPrev = 0;
                bool streamEncrypt = false;
                try {
                    ParseXRefStream(static_cast<unsigned int>(based(xrefStm)), parser, streamEncrypt, streamPrev, true);
                    m_encrypted = m_encrypted || streamEncrypt;
                    streamSeen = hybridSeen = true;
                    if (streamPrev != 0) next = streamPrev;
                } catch (const qorstd::QORException&) {
                    // Lenient readers pass over an /XRefStm that leads to none.
                    if (!m_readersTable) throw;
                }
            }
        } else if (dynamic_cast<PDFInteger*>(obj.get()) != nullptr) {
            obj.reset();
            m_xrefTable.AddOldRevision();
            ParseXRefStream(static_cast<unsigned int>(v), parser, encrypt, next);
            m_encrypted = m_encrypted || encrypt;
            streamSeen = true;
        } else {
            Fail(L"Bad object type on XRefSection position", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
        }
        m_sectionExtents.push_front(SectionExtent{static_cast<unsigned int>(v), m_sectionEnd});
        return next != 0 ? based(next) : 0;
    }
}

std::vector<ObjectHeader> ScanObjectHeaders(std::string_view bytes, HeaderScan scan) {
    const std::vector<PDFTokenizer::Header> found =
        PDFTokenizer::FindObjectHeaders(bytes, scan == HeaderScan::kTokens     ? PDFTokenizer::HeaderForm::kTokens
                                               : scan == HeaderScan::kBackward ? PDFTokenizer::HeaderForm::kBackward
                                                                               : PDFTokenizer::HeaderForm::kLines);
    std::vector<ObjectHeader> headers;
    headers.reserve(found.size());
    for (const PDFTokenizer::Header& h : found)
        if (h.offset <= PDFFile::MaxInputSize)
            headers.push_back(
                ObjectHeader{static_cast<unsigned int>(h.offset), h.number, h.generation, h.keywordAlone});
    return headers;
}

const std::vector<ObjectHeader>& PDFDoc::InputHeaders(HeaderScan scan) const {
    std::unique_ptr<std::vector<ObjectHeader>>& kept = m_inputHeaders[static_cast<size_t>(scan)];
    if (!kept) {
        std::string copy;
        kept.reset(new std::vector<ObjectHeader>(ScanObjectHeaders(InputBytes(copy), scan)));
    }
    return *kept;
}

namespace {

// The headers of the document's objects: those at or after the point the
// offsets count from (what stands before it no offset can reach), without
// number 0, the head of the free list, which no object has, and without
// those whose keyword only starts with "obj": no object reads there, for a
// reader that takes the header as for one that does not (LaterCopiesDiffer
// compares them where they follow another copy).
std::vector<ObjectHeader> DocumentObjectHeaders(const std::vector<ObjectHeader>& scanned, unsigned int base) {
    std::vector<ObjectHeader> headers = scanned;
    headers.erase(
        std::remove_if(headers.begin(), headers.end(),
                       [base](const ObjectHeader& h) { return h.offset < base || h.number == 0 || !h.keywordAlone; }),
        headers.end());
    return headers;
}

// Whether a classic section ("xref") or an object header begins at `at`,
// after white space.
bool StartsXRef(std::string_view bytes, size_t at) {
    while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
    if (at >= bytes.size()) return false;
    const std::string_view rest = bytes.substr(at, 40);
    if (rest.substr(0, 4) == "xref" && (rest.size() == 4 || !PDFTokenizer::IsRegularChar(rest[4]))) return true;
    const std::vector<ObjectHeader> headers = ScanObjectHeaders(rest);
    return !headers.empty() && headers.front().offset == 0;
}

// The header of the object a position lies in: the last one before it.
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

const ObjectHeader* EnclosingHeader(const std::vector<ObjectHeader>& headers, size_t position) {
    auto it = std::upper_bound(headers.begin(), headers.end(), position,
                               [](size_t p, const ObjectHeader& h) { return p < h.offset; });
    return it == headers.begin() ? nullptr : &*(it - 1);
}
}  // namespace

size_t FindStartxref(std::string_view bytes, size_t from, size_t end, StartxrefFind how) {
    static const std::string_view kKeyword = "startxref";
    end = std::min(end, bytes.size());
    if (from >= end) return std::string_view::npos;
    const std::string_view window = bytes.substr(0, end);
    const size_t at = how == StartxrefFind::kToken ? PDFTokenizer::LastKeyword(window.substr(from), kKeyword)
                                                   : PDFTokenizer::LastBytes(window.substr(from), kKeyword);
    return at == std::string_view::npos ? at : from + at;
}

unsigned int PDFDoc::LocateXRef(unsigned int offset) const {
    // Readers pass over white space before a section (a writer that counted
    // the line end before it), and look nowhere else: an offset that misses
    // by more reads as broken, so that no other section is taken for it.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    size_t at = offset;
    while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
    return at < bytes.size() && StartsXRef(bytes, at) ? static_cast<unsigned int>(at) : offset;
}

unsigned int PDFDoc::NearestSection(unsigned int offset) const {
    // PDFBox, where an offset does not lead to a section, takes the section
    // of the input nearest to it: a classic one or a cross-reference stream.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    if (offset < bytes.size() && StartsXRef(bytes, offset)) return offset;
    // The input is searched once, however many offsets of a long chain miss.
    if (!m_sectionPlaces) {
        std::unique_ptr<std::pair<std::vector<unsigned int>, std::vector<unsigned int>>> places(
            new std::pair<std::vector<unsigned int>, std::vector<unsigned int>>());
        for (size_t at : PDFTokenizer::FindKeywords(bytes, "xref"))
            places->first.push_back(static_cast<unsigned int>(at));
        const std::vector<ObjectHeader>& headers = InputHeaders(HeaderScan::kTokens);
        for (size_t at : PDFTokenizer::FindKeywords(bytes, "/XRef"))
            if (const ObjectHeader* h = EnclosingHeader(headers, at)) places->second.push_back(h->offset);
        m_sectionPlaces = std::move(places);
    }
    // The nearest of each list, the lower one where two are as near; a
    // classic section before a stream as near.
    auto nearest = [offset](const std::vector<unsigned int>& places, unsigned long long& distance) {
        unsigned int found = offset;
        distance = ~0ull;
        auto above = std::lower_bound(places.begin(), places.end(), offset);
        if (above != places.begin()) {
            found = *(above - 1);
            distance = offset - found;
        }
        if (above != places.end() && *above - offset < distance) {
            found = *above;
            distance = *above - offset;
        }
        return found;
    };
    unsigned long long classicDistance = 0, streamDistance = 0;
    const unsigned int classic = nearest(m_sectionPlaces->first, classicDistance);
    const unsigned int stream = nearest(m_sectionPlaces->second, streamDistance);
    return streamDistance < classicDistance ? stream : classic;
}

bool PDFDoc::TailNamesAnotherXRef(unsigned int from, long long offset) const {
    // Readers take the last "startxref" of the tail wherever it stands, a
    // comment included, and the number after it.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // Every one from `from` on, the last first.
    for (size_t end = bytes.size();;) {
        const size_t at = FindStartxref(bytes, from, end, StartxrefFind::kBytes);
        if (at == std::string_view::npos) break;
        // A number beyond what an offset can be names another, different one.
        const long long value = OffsetAfterStartxref(bytes, at + 9).value;
        if (value < 0 || offset < 0 || value != offset) return true;
        end = at + 8;
    }
    return false;
}

int PDFDoc::RevisionNamedAt(size_t end) const {
    if (m_sectionExtents.empty() || m_encrypted || m_headerPosition != 0 || m_offsetBase != 0) return -1;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // The tail those bytes end with as a reading of them finds it: their
    // last line that is not empty starts with %%EOF, and the last startxref
    // before that line counts.
    if (end > bytes.size()) return -1;
    size_t last = end;
    while (last > 0 && IsLineEnd(bytes[last - 1])) --last;
    size_t line = last;
    while (line > 0 && !IsLineEnd(bytes[line - 1])) --line;
    if (line == 0 || end - line < 5 || bytes.substr(line, 5) != "%%EOF") return -1;
    size_t lineEnd = line - 1;
    if (bytes[lineEnd] == '\n' && lineEnd > 0 && bytes[lineEnd - 1] == '\r') --lineEnd;
    const size_t from = lineEnd > kStartxrefSearch ? lineEnd - kStartxrefSearch : 0;
    const size_t found = FindStartxref(bytes, from, lineEnd, StartxrefFind::kToken);
    if (found == std::string_view::npos) return -1;
    const size_t keywordEnd = found + 9;
    const NamedOffset offset = OffsetAfterStartxref(bytes, keywordEnd, lineEnd - keywordEnd);
    if (offset.value <= 0 || static_cast<unsigned long long>(offset.value) >= end) return -1;
    const unsigned long long named = static_cast<unsigned long long>(offset.value);
    const unsigned int position = LocateXRef(static_cast<unsigned int>(named));
    // The revision read from that section, and every older one, must have
    // been read from bytes before the marker alone, as a reading of the
    // prefix reads them.
    int revision = -1;
    for (size_t r = 0; r < m_sectionExtents.size(); ++r) {
        if (m_sectionExtents[r].end > lineEnd) return -1;
        if (m_sectionExtents[r].position == position) {
            revision = static_cast<int>(r);
            break;
        }
    }
    if (revision < 0) return -1;
    // Repair reads an entry by the headers of the whole input; a reading of
    // the prefix knows only its own.
    for (const auto& record : m_xrefTable.GetRecords(revision))
        if (record.second.isRepaired) return -1;
    return revision;
}

void PDFDoc::NoteAmbiguity(const wchar_t* why) {
    if (m_ambiguity.empty()) m_ambiguity = QORStringW(why);
}

bool PDFDoc::IsAmbiguous(QORStringW* why) const {
    const wchar_t* text = nullptr;
    if (m_ambiguousTail)
        text = kTwoSectionsText;
    else if (!m_ambiguity.empty())
        text = m_ambiguity.c_str();
    else if (ObjectStreamRepeatsANumber())
        text = kObjectStreamText;
    else
        text = ReachedAmbiguity();
    if (text != nullptr && why != nullptr) *why = QORStringW(text);
    return text != nullptr;
}

void PDFDoc::CheckTailIsUnambiguous() const {
    QORStringW why;
    if (!IsAmbiguous(&why)) return;
    m_logger->Warn(std::wstring(L"No revision is written: ") + why.c_str());
    Fail(why.c_str(), ERR_MALFORMED_DOCUMENT, "CheckTailIsUnambiguous");
}

void PDFDoc::ChooseOffsetBase() {
    // Offsets count from one point for the whole file, the reading and the
    // offsets a save writes alike: the one under which the sections stand
    // exactly where the offsets point. Readers differ in the point they
    // take, so a file whose sections are found both ways and read as two
    // documents is ambiguous.
    m_offsetBase = 0;
    if (m_headerPosition == 0 || m_lastXRefOffset <= 0) return;
    bool exactFromStart = false, exactFromHeader = false;
    const std::vector<unsigned int> fromStart = ProbeChain(0, exactFromStart);
    const std::vector<unsigned int> fromHeader = ProbeChain(m_headerPosition, exactFromHeader);
    const bool startReads = !fromStart.empty(), headerReads = !fromHeader.empty();
    if (startReads && headerReads && fromStart != fromHeader) NoteAmbiguity(kTwoBasesText);
    if (startReads && exactFromStart) return;
    if (headerReads && exactFromHeader) {
        m_offsetBase = m_headerPosition;
        return;
    }
    if (startReads) return;
    // Neither reads whole: the base under which the newest section is found.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // A section found from the start only after white space, and exactly
    // from the header, counts from the header: poppler takes its offsets
    // from there, and a save that wrote them from the start would lead it
    // nowhere.
    const unsigned long long shifted = static_cast<unsigned long long>(m_lastXRefOffset) + m_headerPosition;
    auto exactlyAt = [&](unsigned long long at) {
        return at < bytes.size() && StartsXRef(bytes, static_cast<size_t>(at)) &&
               LocateXRef(static_cast<unsigned int>(at)) == at;
    };
    if (headerReads || (shifted <= PDFFile::MaxInputSize &&
                        !exactlyAt(static_cast<unsigned long long>(m_lastXRefOffset)) && exactlyAt(shifted)))
        m_offsetBase = m_headerPosition;
}

std::vector<unsigned int> PDFDoc::ProbeChain(unsigned int base, bool& exact) {
    exact = true;
    std::vector<unsigned int> found;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    PDFObjectParser parser(m_is, this, &m_parseLimits);
    // Where a section the file names stands, white space passed; 0 when none.
    auto locate = [&](long long named) -> unsigned int {
        const unsigned long long at = static_cast<unsigned long long>(named) + base;
        if (named <= 0 || at >= bytes.size() || !StartsXRef(bytes, static_cast<size_t>(at))) return 0;
        const unsigned int located = LocateXRef(static_cast<unsigned int>(at));
        exact = exact && located == at;
        return located;
    };
    // The /Prev of a cross-reference stream's dictionary; -1 when it is none.
    parser.FindEndstream(true);
    auto streamPrev = [&](unsigned int at) -> long long {
        std::unique_ptr<PDFObj> obj(parser.ParseIndirectObject(at, false, false));
        PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
        if (stream == nullptr || !IsDictOfType(stream, QORStringW(L"XRef"))) return -1;
        PDFObj* prev = stream->GetDictEntry(QORStringW(L"Prev"));
        if (prev == nullptr) return 0;
        PDFInteger* value = dynamic_cast<PDFInteger*>(prev);
        return value != nullptr ? value->GetValue() : -1;
    };
    std::set<unsigned int> visited;
    try {
        for (long long named = m_lastXRefOffset; named > 0;) {
            const unsigned int at = locate(named);
            if (at == 0 || !visited.insert(at).second) return {};
            found.push_back(at);
            std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(at, false));
            if (PDFXRefSection* section = dynamic_cast<PDFXRefSection*>(obj.get())) {
                const unsigned long trailerAt = section->GetByteOffset() + section->GetByteSize();
                std::unique_ptr<PDFObj> trailerObj(ParseTrailer(parser, static_cast<unsigned int>(trailerAt)));
                PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(trailerObj.get());
                if (trailer == nullptr) return {};
                const PDFTrailerMap entries = trailer->GetValue();
                auto number = [&entries](const wchar_t* key) -> long long {
                    auto it = entries.find(QORStringW(key));
                    if (it == entries.end() || it->second == nullptr) return 0;
                    PDFInteger* value = dynamic_cast<PDFInteger*>(it->second);
                    return value != nullptr ? value->GetValue() : -1;
                };
                named = number(L"Prev");
                const long long xrefStm = number(L"XRefStm");
                if (named < 0 || xrefStm < 0) return {};
                if (xrefStm > 0) {
                    const unsigned int streamAt = locate(xrefStm);
                    if (streamAt == 0) return {};
                    found.push_back(streamAt);
                    const long long prev = streamPrev(streamAt);
                    if (prev < 0) return {};
                    if (prev > 0) named = prev;
                }
            } else if (dynamic_cast<PDFInteger*>(obj.get()) != nullptr) {
                named = streamPrev(at);
                if (named < 0) return {};
            } else {
                return {};
            }
        }
    } catch (const qorstd::QORException&) {
        return {};
    }
    return found;
}

bool PDFDoc::RowsMet::Insert(unsigned int number, unsigned int section) {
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

bool PDFDoc::RowsMet::Find(unsigned int number, unsigned int& section) const {
    if (number < m_dense.size() && m_dense[number] != 0) {
        section = m_dense[number] - 1;
        return true;
    }
    auto it = m_sparse.find(number);
    if (it == m_sparse.end()) return false;
    section = it->second;
    return true;
}

void PDFDoc::RowsMet::Clear() {
    m_dense = std::vector<unsigned int>();
    m_sparse.clear();
    m_count = 0;
}

void PDFDoc::MeetRow(unsigned int number, const XRefTableData& record) {
    // The first row of a number the walk meets, newest section first, is
    // the one readers take; rows of one section, the first of them.
    const unsigned int section = static_cast<unsigned int>(m_xrefTable.GetRevisionsCount(false));
    if (!m_rowsMet.Insert(number, section)) return;
    if (number == 0 || record.isFree || record.isCompressed) return;
    // A row that leads to its header in the usual form, not glued to what
    // stands before it, is judged sound here (as CheckNewestEntries would):
    // only the others are kept, so a sound file keeps no list of its rows.
    if (LeadsToPlainHeader(record.offset, number, record.generation)) return;
    m_newestRows.push_back(Row{number, record.offset, record.generation, section});
}

void PDFDoc::CheckNewestEntries() {
    // A row that leads to its object's header is read there by every
    // reader. One that does not makes readers rebuild, or read what stands
    // at its offset: they agree only when the offset shows no other object
    // and the number has one header that every rebuild finds (at the start
    // of its line, where line-based rebuilds look). Judged on the rows as
    // written, before any repair.
    if (m_xrefTable.GetRevisionsCount(false) == 0) return;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    PDFObjectParser parser(m_is, this, &m_parseLimits);
    std::vector<ObjectHeader> headers;
    std::map<unsigned int, std::pair<size_t, size_t>> byNumber;  // count and index of the first
    bool scanned = false;
    const bool streamChain = !m_xrefStreams.empty();
    auto judge = [&](const Row& row) -> const wchar_t* {
        // The usual header right at the offset reads as the tokenizer reads it.
        if (HasPlainHeader(row.offset, row.number, row.generation))
            return row.offset == 0 || !PDFTokenizer::IsRegularChar(bytes[row.offset - 1]) ? nullptr : kEntryText;
        PDFObjectIdentifier id;
        bool parsed = false;
        try {
            parsed = row.offset < bytes.size() && parser.TryParseObjectIdentifier(row.offset, id);
        } catch (const qorstd::QORException&) {
            parsed = false;
        }
        if (parsed && id.objectNumber == row.number && id.generationNumber == row.generation) {
            // A signed generation ("4 -0 obj", "4 +0 obj") reads as the
            // object for some readers and as none for others (a signed
            // number does not).
            if (id.generationOffset < bytes.size() &&
                (bytes[id.generationOffset] == '+' || bytes[id.generationOffset] == '-'))
                return kSignedGenerationText;
            // Its number a token of its own: not the tail of another
            // header's ("4 0 obj" read from the second byte of "14 0 obj").
            const size_t at = id.byteOffset;
            return at == 0 || at > bytes.size() || !PDFTokenizer::IsRegularChar(bytes[at - 1]) ? nullptr : kEntryText;
        }
        // Where the chain holds a cross-reference stream, poppler does not
        // rebuild: it reads no object for such a row, while mupdf and PDFBox
        // look for the header.
        if (streamChain) return kEntryText;
        if (!scanned) {
            headers = DocumentObjectHeaders(InputHeaders(HeaderScan::kOneLine), m_offsetBase);
            for (size_t i = 0; i < headers.size(); ++i) {
                auto it = byNumber.emplace(headers[i].number, std::make_pair(size_t(0), i)).first;
                ++it->second.first;
            }
            scanned = true;
        }
        size_t at = row.offset;
        while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
        // On another object's header, or inside one, where some reader
        // reads that object; inside its own, every reader rebuilds.
        if (const ObjectHeader* h = EnclosingHeader(headers, at)) {
            const size_t obj = bytes.find("obj", h->offset);
            if (obj != std::string_view::npos && at < obj + 3 &&
                (h->number != row.number || h->generation != row.generation))
                return kEntryText;
        }
        auto found = byNumber.find(row.number);
        if (found == byNumber.end() || found->second.first != 1) return kEntryText;
        const ObjectHeader& only = headers[found->second.second];
        if (only.generation != row.generation) return kEntryText;
        size_t k = only.offset;
        while (k > 0 && (bytes[k - 1] == ' ' || bytes[k - 1] == '\t')) --k;
        return k == 0 || IsLineEnd(bytes[k - 1]) ? nullptr : kEntryText;
    };
    for (const Row& row : m_newestRows) {
        if (m_xrefStreams.count(std::make_pair(row.number, row.section)) != 0) continue;
        // Offset 0 names no object for readers that follow the row; others
        // rebuild and read the number's last header (RebuiltReadingDiffers).
        if (row.offset == m_offsetBase) {
            m_zeroRows.insert(row.number);
            continue;
        }
        if (const wchar_t* why = judge(row)) m_suspects.emplace(row.number, why);
    }
}

const wchar_t* PDFDoc::ReachedAmbiguity() const {
    if (m_reachedChecked >= 0) return m_reachedWhy;
    if (m_xrefTable.GetRevisionsCount(false) == 0) return nullptr;  // built in memory, nothing read yet
    m_reachedChecked = 1;
    PDFDoc* self = const_cast<PDFDoc*>(this);
    struct NoteBareFailures {
        explicit NoteBareFailures(const PDFDoc& d) : doc(d) { doc.m_notingBareFailures = true; }
        ~NoteBareFailures() {
            doc.m_notingBareFailures = false;
            doc.m_bareFailures.clear();
            doc.m_keyFailed = false;
            doc.m_namedByKeys.clear();
        }
        const PDFDoc& doc;
    } noting(*this);
    std::map<unsigned int, const wchar_t*> suspects = m_suspects;
    // Ascending by number: looked up by halving, with no node per number.
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest = m_xrefTable.NewestRecords(-1);
    auto newestOf = [&newest](unsigned int number) { return RecordOf(newest, number); };
    // Whether a number named where a key should stand, by the end of a
    // reference readers' lexers read alike, has an object: mupdf reads
    // "n 0R" as no reference and n+2^32 as n, poppler and PDFBox a reference
    // to n and a real, so they show alike only where n is nothing.
    auto namedByKeysHeld = [&] {
        for (const unsigned int named : m_namedByKeys) {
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
            try {
                PDFStreamContent* content =
                    dynamic_cast<PDFStreamContent*>(self->GetObject(record.objStmNumber, -1, true));
                const ObjectStreamData* data = content != nullptr && self->IsDictOfType(content, QORStringW(L"ObjStm"))
                                                   ? self->ObjectStream(record.objStmNumber, content, -1)
                                                   : nullptr;
                if (data != nullptr) {
                    held->second.assign(data->offsets.size(), 0);
                    for (const ObjectStreamData::Entry& e : data->offsets)
                        if (e.index < held->second.size()) held->second[e.index] = e.number;
                }
            } catch (const qorstd::QORException&) {
                // Not readable: its objects read as absent for every reader.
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
        if (record != nullptr && record->isFree && m_zeroRows.count(number) == 0 &&
            self->HeaderIndex().count(number) != 0) {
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
            m_logger->Error((where + L" is read two ways at: " + shown).c_str());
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
    XRefTable& table = self->m_xrefTable;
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
        try {
            obj = self->ReadForReferences(number, owned);
        } catch (const qorstd::QORException& e) {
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
            } else if (StreamEndPastEndobj(number)) {
                found = kStreamEndText;
            } else if (!m_readersTable) {
                const XRefTableData* row = newestOf(number);
                PDFObjectParser probe(m_is, self, &self->m_parseLimits);
                try {
                    if (row != nullptr && !row->isFree && !row->isCompressed &&
                        probe.IsObjNumCorrect(row->offset, number)) {
                        if (InputHoldsCopies()) {
                            found = kRebuiltText;
                        } else if (m_keyFailed || namedByKeysHeld()) {
                            found = kUnparsedText;
                        } else {
                            // Read again past the ends of references that
                            // stand where keys should, to reach what follows
                            // them as readers reach it.
                            PDFObjectParser again(m_is, self, &self->m_parseLimits);
                            again.PassReferencesEndedAsKeys();
                            std::unique_ptr<PDFObj> whole;
                            try {
                                whole.reset(again.ParseIndirectObject(row->offset, false, false));
                            } catch (const qorstd::QORException&) {
                                // Another failure: read alike (a stream's end
                                // found by its keyword, a number past 32 bits
                                // naming nothing), walked no further. A stray
                                // delimiter or keyword where a value stands
                                // parses, and its value is judged.
                            }
                            for (const long long named : again.ReferencesEndedAsKeys())
                                if (named <= std::numeric_limits<unsigned int>::max())
                                    self->m_namedByKeys.insert(static_cast<unsigned int>(named));
                            if (namedByKeysHeld()) found = kUnparsedText;
                            if (found == nullptr && whole) owned = std::move(whole);
                        }
                    }
                    // What did not parse, and where, for the log.
                    if (found == kUnparsedText)
                        m_logger->Error((L"Object " + std::to_wstring(number) + L" does not parse: " +
                                         std::wstring(e.GetErrorMessage().c_str()))
                                            .c_str());
                } catch (const qorstd::QORException&) {
                    // No header there: the rebuild comparison judges it.
                }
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
    if (found == nullptr && !m_readersTable && (m_keyFailed || namedByKeysHeld())) found = kUnparsedText;
    // Which readers rebuild the table is not known here (each does on rules
    // of its own grammar): on every document, each object reached must be
    // the copy every rebuild takes. The aside reading of the readers' table
    // leaves that to the document it serves, which compares its objects
    // with the rebuild's one by one.
    const bool compare = !m_readersTable;
    if (found == nullptr && compare) found = RebuiltReadingDiffers(visited);
    if (found == nullptr && EndsInsideObject()) found = kOpenAtEndText;
    if (found == nullptr && compare) found = LaterCopiesDiffer(visited);
    // A catalog found by its type alone, no dictionary of the file naming
    // it: readers whose rebuild takes /Root from a trailer only (poppler,
    // qpdf) read no document, the others show its pages.
    if (found == nullptr && m_rootByType) found = kRootByTypeText;
    m_reachedWhy = found;
    return found;
}

bool PDFDoc::EndsInsideObject() const {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // The last keyword obj of the input, as a token of its own. An endobj
    // after it closes it, read as readers' lexers read it: not in a comment,
    // a string or a name. Without one, what a save appends is read on as
    // that object's content (its value, where it has none yet, or what
    // follows a value cut short).
    const size_t last = PDFTokenizer::LastKeyword(bytes, "obj");
    return last != std::string_view::npos && !ObjectClosedAfter(bytes, last + 3);
}

bool PDFDoc::StreamEndPastEndobj(unsigned int number) const {
    const XRefTableData* row = m_xrefTable.FindXRefRecord(number, -1);
    if (row == nullptr || row->isFree || row->isCompressed) return false;
    // Failed before any stream data: looking for its end changes nothing.
    if (m_bareFailures.count(row->offset) != 0) return false;
    PDFDoc* self = const_cast<PDFDoc*>(this);
    PDFObjectParser probe(m_is, self, &self->m_parseLimits);
    probe.SkipStreamData();
    probe.FindEndstream(true);
    try {
        std::unique_ptr<PDFObj> obj(probe.ParseIndirectObject(row->offset, false, false));
        return false;
    } catch (const qorstd::QORException&) {
        return probe.StreamEndPastEndobj();
    }
}

const wchar_t* PDFDoc::RebuiltReadingDiffers(const std::set<unsigned int>& reached) const {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // The rebuilds' readings: the last header of each number in the whole
    // input, as each way of finding headers finds them. Rebuilding readers
    // scan all of it, also what stands before the header, where a number
    // with no later header is still found.
    const LastHeaders lastOnLine(DocumentObjectHeaders(InputHeaders(HeaderScan::kOneLine), 0));
    const LastHeaders lastByTokens(DocumentObjectHeaders(InputHeaders(HeaderScan::kTokens), 0));
    const LastHeaders lastBackward(DocumentObjectHeaders(InputHeaders(HeaderScan::kBackward), 0));
    const LastHeaders* const rebuilds[] = {&lastOnLine, &lastByTokens, &lastBackward};
    // The direct reading of the input: its newest revision's records. An
    // object changed here since is compared as the input holds it too: the
    // next save writes it anew from the direct reading, which a reader that
    // read the input otherwise would then see in its place.
    const unsigned long inputRevisions = m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return nullptr;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    auto newestOf = [&newest](unsigned int number) { return RecordOf(newest, number); };
    PDFDoc* self = const_cast<PDFDoc*>(this);
    PDFObjectParser parser(m_is, self, &self->m_parseLimits);
    parser.SkipStreamData();
    auto stored = [&](unsigned int offset) { return StoredObject(parser, bytes, offset); };
    // Where the table was rebuilt here, the readers that read it directly
    // are the ones to compare with first.
    // A table that does not read here says less than another catalog does.
    const wchar_t* readers = m_tableRebuilt ? ReadersTableDiffers(reached) : nullptr;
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
        const bool none = m_zeroRows.count(number) != 0 || record == nullptr || record->isFree;
        for (const LastHeaders* last : rebuilds) {
            const ObjectHeader* header = last->Find(number);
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

const wchar_t* PDFDoc::LaterCopiesDiffer(const std::set<unsigned int>& reached) const {
    const unsigned long inputRevisions = m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return nullptr;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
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
    std::vector<ObjectHeader> headers = InputHeaders(HeaderScan::kOneLine);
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
    PDFDoc* self = const_cast<PDFDoc*>(this);
    PDFObjectParser parser(m_is, self, &self->m_parseLimits);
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
    PDFObjectParser readersParser(m_is, self, &self->m_parseLimits);
    readersParser.SkipStreamData();
    readersParser.FindEndstream(true);
    readersParser.SetLenient(true);
    // `at`: the offset of the header parsed, whose reading may be known to
    // fail already, leniently too.
    auto endAsReadersRead = [&](const std::function<PDFObj*(PDFObjectParser&)>& parse, size_t at) -> size_t {
        if (at != std::string_view::npos && m_bareFailures.count(static_cast<unsigned int>(at)) != 0)
            return std::string_view::npos;
        try {
            std::unique_ptr<PDFObj> obj(parse(parser));
            if (obj != nullptr) return static_cast<size_t>(obj->GetByteOffset()) + obj->GetByteSize();
        } catch (const qorstd::QORException&) {
        }
        const LexedTwoWays lexed(readersParser);
        try {
            std::unique_ptr<PDFObj> obj(parse(readersParser));
            if (obj == nullptr || readersParser.HexStringsEndedEarly() != lexed.hexStrings ||
                readersParser.TwoWayNames() != lexed.names)
                return std::string_view::npos;
            return static_cast<size_t>(obj->GetByteOffset()) + obj->GetByteSize();
        } catch (const qorstd::QORException&) {
            return std::string_view::npos;
        }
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
    if (m_tableRebuilt)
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
        if (record == nullptr || record->isFree || record->isCompressed || m_zeroRows.count(h.number) != 0) continue;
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
    std::set<unsigned int> streamsAt;
    for (size_t at : PDFTokenizer::FindNames(bytes, "ObjStm", true))
        if (const ObjectHeader* h = EnclosingHeader(headers, at)) streamsAt.insert(h->offset);
    if (streamsAt.empty()) return nullptr;
    const size_t kMostStreams = 1024;
    if (streamsAt.size() > kMostStreams) return kObjectStreamCopiesText;
    const unsigned long long kMostDecoded = 4ull * bytes.size() + (64ull << 20);
    unsigned long long decoded = 0;
    std::map<unsigned int, std::vector<std::unique_ptr<PDFObj>>> copies;
    std::map<unsigned int, unsigned int> lastStream;  // per number, the last stream holding it
    PDFObjectParser streamParser(m_is, self, &self->m_parseLimits);
    // Each stream read here is decoded aside, under a revision no reading
    // of the document has.
    int aside = -1000;
    for (unsigned int offset : streamsAt) {
        try {
            std::unique_ptr<PDFObj> obj;
            try {
                obj.reset(streamParser.ParseIndirectObject(offset, false, m_encrypted));
            } catch (const qorstd::QORException&) {
                // A stream named an object stream that does not read here
                // (its /Length or endstream damaged) is read by readers that
                // look for its end: what it holds is not known here.
                return kObjectStreamCopiesText;
            }
            // Readers take a stream for an object stream by the name alone,
            // whatever key it stands under (a /Type spelled otherwise).
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
            if (stream == nullptr) continue;
            stream->SetRevision(--aside);
            ObjectStreamData* data = self->ObjectStream(stream->GetObjectNumber(), stream, aside);
            // Read once here: its decoded bytes are not kept past this reading.
            struct Forget {
                ~Forget() { streams.erase(key); }
                std::map<std::pair<unsigned int, int>, std::unique_ptr<ObjectStreamData>>& streams;
                std::pair<unsigned int, int> key;
            } forget{self->m_objectStreams, std::make_pair(stream->GetObjectNumber(), aside)};
            if (data == nullptr) continue;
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
                PDFObjectParser inside(&data->input, self, &self->m_parseLimits);
                std::unique_ptr<PDFObj> held;
                try {
                    held.reset(inside.ParseDirectObject(static_cast<unsigned int>(position), false));
                } catch (const qorstd::QORException&) {
                    held.reset();
                }
                // A copy that does not read here may read for a reader.
                if (held == nullptr) return kObjectStreamCopiesText;
                copies[entry.number].push_back(std::move(held));
                unsigned int& last = lastStream[entry.number];
                last = std::max(last, offset);
            }
        } catch (const qorstd::QORException&) {
            // Not readable here: read as absent.
        }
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
        if (m_headerPosition == 0 && !m_tableRebuilt && !m_sectionReadLeniently && record != nullptr &&
            !record->isFree && !record->isCompressed && m_zeroRows.count(entry.first) == 0 &&
            record->offset > lastStream[entry.first] &&
            everyScanFinds(ObjectHeader{record->offset, entry.first, record->generation, true}))
            continue;
        for (size_t i = 1; i < held.size(); ++i)
            if (!held[0]->IsEqual(held[i].get())) return kObjectStreamCopiesText;
        if (record == nullptr || record->isFree || m_zeroRows.count(entry.first) != 0) return kObjectStreamCopiesText;
        if (record->isCompressed) continue;
        std::unique_ptr<PDFObj> direct;
        try {
            direct.reset(parser.ParseIndirectObject(record->offset, false, m_encrypted));
        } catch (const qorstd::QORException&) {
            direct.reset();
        }
        if (direct == nullptr || !direct->IsEqual(held[0].get())) return kObjectStreamCopiesText;
    }
    return nullptr;
}

PDFDoc::PDFDoc(std::istream* input, ReadersTableTag) : m_logger(new Logger(L"QORPDFCore.PDFDoc")) {
    m_readersTable = true;
    m_is = input;
    try {
        m_nullObj = new PDFNull(0, 0, nullptr);
        m_xrefTable.SetDoc(this);
        m_headerPosition = FindHeaderPosition();
        LoadXRefTable();
    } catch (...) {
        Destroy();
        throw;
    }
}

const wchar_t* PDFDoc::ReadersTableDiffers(const std::set<unsigned int>& reached) const {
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
    if (direct == nullptr || direct->m_sectionExtents.empty()) {
        // An object at the offset named, counted from the start or from
        // the header (poppler counts from there), is read as a stream
        // section by readers that do not ask its /Type; an xref keyword
        // there is a section for readers that seek to it, whatever stands
        // glued before it ("endobjxref"), and for mupdf also when digits
        // follow it ("xref0 6").
        bool sectionThere = false;
        for (unsigned int base : {0u, m_headerPosition}) {
            const unsigned long long at = static_cast<unsigned long long>(named.value) + base;
            if (named.value < 0 || at >= bytes.size() || sectionThere) continue;
            const std::optional<PDFToken> token = TokenAfter(bytes, static_cast<size_t>(at), 64);
            if (token && (token->IsOfKind(PDFToken::XREF) ||
                          (token->IsOfKind(PDFToken::KEYWORD) && token->GetLabel().rfind(L"xref", 0) == 0))) {
                sectionThere = true;
                continue;
            }
            PDFObjectParser probe(m_is, const_cast<PDFDoc*>(this), &const_cast<PDFDoc*>(this)->m_parseLimits);
            PDFObjectIdentifier id;
            try {
                sectionThere = probe.TryParseObjectIdentifier(static_cast<unsigned int>(at), id);
            } catch (const qorstd::QORException&) {
                sectionThere = false;
            }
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
        m_readersWhy = why;
        return m_readersWhy.c_str();
    }
    XRefTable& theirs = direct->m_xrefTable;
    XRefTable& ours = const_cast<PDFDoc*>(this)->m_xrefTable;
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
    PDFDoc* self = const_cast<PDFDoc*>(this);
    PDFObjectParser parser(m_is, self, &self->m_parseLimits);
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
        if (table == nullptr && !rebuilt->isCompressed && direct->m_rowsCutAtTrailer && EveryCopyAlike({number}))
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
            try {
                hits = table->offset < bytes.size() && parser.TryParseObjectIdentifier(table->offset, id) &&
                       id.objectNumber == number && id.generationNumber == table->generation &&
                       id.byteOffset <= bytes.size() &&
                       (id.byteOffset == 0 || !PDFTokenizer::IsRegularChar(bytes[id.byteOffset - 1]));
            } catch (const qorstd::QORException&) {
                hits = false;
            }
        }
        if (!hits) continue;
        if (table->generation != rebuilt->generation) return kRebuiltText;
        const std::string_view listed = stored(table->offset);
        if (listed.empty() || listed != stored(rebuilt->offset)) return kRebuiltText;
    }
    return nullptr;
}

bool PDFDoc::InputHoldsCopies() const {
    if (m_inputHoldsCopies >= 0) return m_inputHoldsCopies != 0;
    m_inputHoldsCopies = 0;
    const unsigned long inputRevisions = m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return false;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    // A header after the copy the direct reading takes, or of a number it
    // takes from an object stream: the copy a rebuild takes instead.
    for (HeaderScan scan : kRebuildScans)
        for (const ObjectHeader& h : InputHeaders(scan)) {
            const XRefTableData* record = RecordOf(newest, h.number);
            if (record == nullptr || record->isFree) continue;
            if (record->isCompressed || h.offset > record->offset) {
                m_inputHoldsCopies = 1;
                return true;
            }
        }
    return false;
}

bool PDFDoc::EveryCopyAlike(const std::set<unsigned int>& reached) const {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const unsigned long inputRevisions = m_xrefTable.GetRevisionsCount(true);
    if (inputRevisions == 0) return true;
    const std::vector<std::pair<unsigned int, const XRefTableData*>> newest =
        m_xrefTable.NewestRecords(static_cast<int>(inputRevisions) - 1);
    std::set<unsigned int> numbers;
    for (unsigned int number : reached) {
        if (number == 0) continue;
        numbers.insert(number);
        const XRefTableData* record = RecordOf(newest, number);
        if (record != nullptr && !record->isFree && record->isCompressed) numbers.insert(record->objStmNumber);
    }
    PDFDoc* self = const_cast<PDFDoc*>(this);
    PDFObjectParser parser(m_is, self, &self->m_parseLimits);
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
    try {
        tokenizer.TokenizeFromPosition(&input, 0);
        if (!tokenizer.Next(true).IsOfKind(PDFToken::NAME)) return false;
        for (;;) {
            const PDFToken token = tokenizer.Next(true);
            if (token.IsComment()) continue;
            if (!token.IsOfKind(PDFToken::REFERENCE)) return false;
            named = token.GetReference();
            return true;
        }
    } catch (const qorstd::QORException&) {
        return false;
    }
}
}  // namespace

const wchar_t* PDFDoc::RebuildTakesAnotherCatalog() const {
    // Rebuilding readers take /Root from the last trailer or cross-reference
    // stream dictionary they find (some skip stream data, others read a
    // trailer inside it too), and PDFBox searches the catalogs itself where
    // /Info does not resolve: each /Root of the input must name the catalog
    // read here, and the input must hold one catalog.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const PDFReference root = const_cast<PDFDoc*>(this)->m_xrefTable.FindLastRootReference(-1);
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

std::set<unsigned int> PDFDoc::CatalogNumbers(std::string_view bytes) const {
    std::set<unsigned int> numbers;
    const std::vector<ObjectHeader>& headers = InputHeaders(HeaderScan::kTokens);
    std::set<unsigned int> streams;
    for (size_t at : PDFTokenizer::FindNames(bytes, "ObjStm", true))
        if (const ObjectHeader* h = EnclosingHeader(headers, at)) streams.insert(h->offset);
    // A catalog in an object stream's data is that stream's object's, not
    // the stream's.
    for (size_t at : PDFTokenizer::FindNames(bytes, "Catalog"))
        if (const ObjectHeader* h = EnclosingHeader(headers, at))
            if (streams.count(h->offset) == 0) numbers.insert(h->number);
    // The objects of every object stream of the input, listed or not, as
    // rebuilding readers read them all (not decrypted: an encrypted one
    // is not searched).
    if (m_encrypted) return numbers;
    PDFDoc* self = const_cast<PDFDoc*>(this);
    for (const ObjectHeader& stream : headers) {
        if (streams.count(stream.offset) == 0) continue;
        const ObjectHeader* h = &stream;
        try {
            PDFObjectParser parser(m_is, self, &self->m_parseLimits);
            std::unique_ptr<PDFObj> obj(parser.ParseIndirectObject(h->offset, false, false));
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
            if (stream == nullptr || !self->IsDictOfType(stream, QORStringW(L"ObjStm"))) continue;
            PDFInteger* count = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"N")));
            PDFInteger* first = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"First")));
            if (count == nullptr || first == nullptr || count->GetValue() <= 0 || first->GetValue() < 0) continue;
            const QORArray<unsigned char> data = stream->GetDecodedData(self);
            const std::string_view decoded(reinterpret_cast<const char*>(data.GetData()), data.GetSize());
            const std::vector<size_t> found = PDFTokenizer::FindNames(decoded, "Catalog");
            if (found.empty()) continue;
            // Each object runs from its offset to the next one's.
            std::vector<std::pair<long long, unsigned int>> starts;
            MemoryInputStream input(data.GetData(), data.GetSize());
            PDFObjectParser pairs(&input, self, &self->m_parseLimits);
            for (long long i = 0; i < count->GetValue(); ++i) {
                std::unique_ptr<PDFObj> a(i == 0 ? pairs.ParseDirectObject(0, false) : pairs.ParseDirectObject());
                std::unique_ptr<PDFObj> b(pairs.ParseDirectObject());
                PDFInteger* n = dynamic_cast<PDFInteger*>(a.get());
                PDFInteger* offset = dynamic_cast<PDFInteger*>(b.get());
                if (n == nullptr || offset == nullptr) break;
                starts.emplace_back(first->GetValue() + offset->GetValue(), static_cast<unsigned int>(n->GetValue()));
            }
            std::sort(starts.begin(), starts.end());
            for (size_t at : found) {
                auto it =
                    std::upper_bound(starts.begin(), starts.end(), std::make_pair(static_cast<long long>(at), ~0u));
                if (it != starts.begin()) numbers.insert((it - 1)->second);
            }
        } catch (const qorstd::QORException&) {
            // Not readable here: its objects are judged by the rows.
        }
    }
    return numbers;
}

bool PDFDoc::StreamReadTwoWays(PDFObj* obj, bool fromInput) const {
    // Encrypted data are judged by no header; a stream made here has one.
    PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
    if (stream == nullptr || m_encrypted) return false;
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
        m_is->clear();
        m_is->seekg(static_cast<std::streamoff>(obj->GetByteOffset()), std::ios::beg);
        tokenizer.TokenizeFromPosition(m_is, obj->GetByteOffset());
        size_t at = 0;
        try {
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::END_OF_INPUT) || token.GetByteOffset() >= end) break;
                if (token.IsOfKind(PDFToken::STREAM_BEGIN)) {
                    tokenizer.Next(false);
                    at = tokenizer.GetByteOffset();
                    break;
                }
            }
        } catch (const qorstd::QORException&) {
            at = 0;
        }
        PDFInteger* length = dynamic_cast<PDFInteger*>(stream->GetDictEntry(QORStringW(L"Length")));
        if (at == 0 || at + 2 > m_isSize || (length != nullptr && length->GetValue() < 2)) {
            m_is->clear();
            return false;
        }
        size_t want = std::min<size_t>(window, m_isSize - at);
        if (length != nullptr && static_cast<unsigned long long>(length->GetValue()) < want)
            want = static_cast<size_t>(length->GetValue());
        data.resize(want);
        m_is->clear();
        m_is->seekg(static_cast<std::streamoff>(at), std::ios::beg);
        m_is->read(&data[0], static_cast<std::streamsize>(want));
        data.resize(static_cast<size_t>(std::max<std::streamsize>(m_is->gcount(), 0)));
        m_is->clear();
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

bool PDFDoc::ObjectStreamRepeatsANumber() const {
    if (m_objectStreamsRepeat >= 0) return m_objectStreamsRepeat != 0;
    if (m_xrefTable.GetRevisionsCount(false) == 0) return false;  // built in memory, nothing read yet
    // The streams are read as a read of their objects reads them: the
    // answer is the document's, whatever was read before.
    PDFDoc* self = const_cast<PDFDoc*>(this);
    std::set<unsigned int> streams;
    for (const auto& entry : m_xrefTable.NewestRecords(-1))
        if (entry.second->isCompressed && !entry.second->isFree) streams.insert(entry.second->objStmNumber);
    m_objectStreamsRepeat = 0;
    for (unsigned int number : streams) {
        try {
            PDFObj* obj = self->GetObject(number, -1, true);
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
            if (stream == nullptr || !self->IsDictOfType(stream, QORStringW(L"ObjStm"))) continue;
            const ObjectStreamData* data = self->ObjectStream(number, stream, -1);
            if (data != nullptr && data->repeatsNumber) {
                m_objectStreamsRepeat = 1;
                break;
            }
        } catch (const qorstd::QORException&) {
            // Not readable: its objects read as absent for every reader.
        }
    }
    return m_objectStreamsRepeat != 0;
}

unsigned int PDFDoc::FindHeaderPosition() const {
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const size_t at = bytes.substr(0, kHeaderSearch).find("%PDF-");
    return at == std::string_view::npos ? 0 : static_cast<unsigned int>(at);
}

unsigned int PDFDoc::AsWritten(unsigned int position) const {
    return position >= m_offsetBase ? position - m_offsetBase : position;
}

std::string_view PDFDoc::InputBytes(std::string& copy) const {
    // A document opened by PDFFile reads the one buffer its bytes are in.
    if (const MemoryInputStream* input = dynamic_cast<const MemoryInputStream*>(m_is))
        return std::string_view(reinterpret_cast<const char*>(input->Data()), input->Size());
    std::streambuf* buffer = m_is->rdbuf();
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    copy.clear();
    if (end > 0) {
        copy.resize(static_cast<size_t>(static_cast<std::streamoff>(end)));
        buffer->pubseekpos(0, std::ios::in);
        copy.resize(static_cast<size_t>(buffer->sgetn(&copy[0], static_cast<std::streamsize>(copy.size()))));
    }
    m_is->clear();
    return copy;
}

const std::map<unsigned int, std::pair<unsigned int, unsigned int>>& PDFDoc::HeaderIndex() const {
    if (m_headerIndex) return *m_headerIndex;
    m_headerIndex.reset(new std::map<unsigned int, std::pair<unsigned int, unsigned int>>());
    // A later header of a number wins.
    for (const ObjectHeader& h : DocumentObjectHeaders(InputHeaders(HeaderScan::kOneLine), m_offsetBase))
        (*m_headerIndex)[h.number] = std::make_pair(h.offset, h.generation);
    return *m_headerIndex;
}

namespace {
// Whether `bytes` hold at `at` the header "number generation obj" in its
// usual form: decimal digits, single spaces, and white space or a delimiter
// after the keyword. The tokenizer reads such a header the same; any other
// form is left to it.
bool PlainHeaderAt(std::string_view bytes, size_t at, unsigned int number, unsigned int generation) {
    auto integer = [&bytes, &at](unsigned int expected) {
        const size_t start = at;
        unsigned long long value = 0;
        while (at < bytes.size() && at - start < 10 && bytes[at] >= '0' && bytes[at] <= '9')
            value = value * 10 + static_cast<unsigned int>(bytes[at++] - '0');
        return at != start && at < bytes.size() && bytes[at] == ' ' && value <= 0x7FFFFFFFull && value == expected;
    };
    if (at >= bytes.size() || !integer(number)) return false;
    ++at;
    if (!integer(generation)) return false;
    ++at;
    if (bytes.size() - at < 4 || bytes.compare(at, 3, "obj") != 0) return false;
    const char after = bytes[at + 3];
    return PDFTokenizer::IsPDFWhiteSpaceChar(after) || PDFTokenizer::IsPDFSeparatorChar(after);
}
}  // namespace

bool PDFDoc::HasPlainHeader(unsigned int offset, unsigned int number, unsigned int generation) const {
    const MemoryInputStream* input = dynamic_cast<const MemoryInputStream*>(m_is);
    if (input == nullptr) return false;
    return PlainHeaderAt(std::string_view(reinterpret_cast<const char*>(input->Data()), input->Size()), offset, number,
                         generation);
}

bool PDFDoc::LeadsToPlainHeader(unsigned int offset, unsigned int number, unsigned int generation) const {
    const MemoryInputStream* input = dynamic_cast<const MemoryInputStream*>(m_is);
    if (input == nullptr) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(input->Data()), input->Size());
    return PlainHeaderAt(bytes, offset, number, generation) &&
           (offset == 0 || !PDFTokenizer::IsRegularChar(bytes[offset - 1]));
}

void PDFDoc::ValidateAndRepairXRefData(PDFObjectParser& parser, unsigned int& objNum, XRefTableData& record) const {
    // The usual header, where it was recorded, needs no tokenizer.
    if (HasPlainHeader(record.offset, objNum, record.generation)) return;
    PDFObjectIdentifier id;
    bool parsed = false;
    try {
        parsed = parser.TryParseObjectIdentifier(record.offset, id);
    } catch (const qorstd::QORException&) {
        parsed = false;
    }
    if (!parsed) {
        // No header at the recorded offset: the object's header found in the
        // input, when there is one, stands in for it.
        const auto& index = HeaderIndex();
        auto found = index.find(objNum);
        if (found == index.end()) {
            m_logger->Warn(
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

namespace {
// Moves /Encrypt and /ID out of a trailer-like map into a revision's kept
// entries; takes /Root and /Info as object numbers.
template <class Remove>
void TakeTrailerEntries(XRefTable& table, const PDFDictMap& entries, Remove remove, bool& encrypt,
                        const wchar_t* rootError, const wchar_t* infoError, const char* method) {
    XRefTrailerContent& kept = table.GetTrailerContent(0);
    for (auto& e : kept) delete e.second;
    kept.clear();
    for (const auto& e : entries) {
        if (!IsKeptTrailerKey(e.first, e.second) || e.second == nullptr) continue;
        remove(e.first);
        kept[e.first] = e.second;
        if (e.first == L"Encrypt") encrypt = true;
    }
    const struct {
        const wchar_t* key;
        const wchar_t* error;
        bool root;
    } numbers[] = {{L"Root", rootError, true}, {L"Info", infoError, false}};
    for (const auto& n : numbers) {
        auto it = entries.find(QORStringW(n.key));
        if (it == entries.end() || it->second == nullptr || kept.count(it->first) != 0) continue;
        PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(it->second);
        if (ref == nullptr)
            throw PDFException(QORStringW(n.error), ERR_MALFORMED_DOCUMENT, QORString("PDFDoc"), QORString(method));
        if (n.root)
            table.SetRootObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
        else
            table.SetInfoObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
    }
}
}  // namespace

void PDFDoc::ReconstructXRefTable() {
    m_logger->Warn(L"Cross-reference data can't be used: rebuilding it from the objects found in the input");
    m_xrefTable.Clear();
    m_rootByType = false;
    m_sizeFloor = 0;  // of the sections not used
    m_objectStreams.clear();
    m_lastXRefOffset = 0;  // the new section lists every object; no /Prev to follow
    // The table written whole counts from the header, as readers take it.
    m_offsetBase = m_headerPosition;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    const std::vector<ObjectHeader> headers = DocumentObjectHeaders(InputHeaders(HeaderScan::kOneLine), m_offsetBase);
    m_headerIndex.reset(new std::map<unsigned int, std::pair<unsigned int, unsigned int>>());
    auto& index = *m_headerIndex;
    for (const ObjectHeader& h : headers) index[h.number] = std::make_pair(h.offset, h.generation);
    if (index.empty()) Fail(L"PDF document contains no objects", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    m_xrefTable.AddOldRevision();
    for (const auto& header : index) {
        XRefTableData record;
        record.offset = header.second.first;
        record.generation = header.second.second;
        record.isRepaired = true;
        m_xrefTable.AddXRefData(header.first, std::move(record), 0);
    }
    // Which catalog rebuilding readers take (a later trailer this parse
    // cannot read, none naming one) is judged with every other /Root of
    // the input (RebuildTakesAnotherCatalog).
    TakeRebuiltTrailer(bytes, headers);
    // Object streams of an encrypted document are read decrypted: the
    // handler comes first, and refuses what a normal open refuses.
    if (m_encrypted) LoadSecurityHandler();
    PlaceObjectStreamObjects(bytes, headers);
    if (m_xrefTable.GetRootObjNum(0) == 0) {
        for (unsigned int number : m_xrefTable.GetObjNums(0)) {
            try {
                if (IsDictOfType(GetObject(number, 0, true), QORStringW(L"Catalog"))) {
                    const XRefTableData* record = m_xrefTable.FindXRefRecord(number, 0);
                    m_xrefTable.SetRootObjNum(number, 0, record != nullptr ? record->generation : 0);
                    m_rootByType = true;
                    break;
                }
            } catch (const qorstd::QORException&) {
                // Not readable: not the catalog.
            }
        }
    }
}

void PDFDoc::TakeRebuiltTrailer(std::string_view bytes, const std::vector<ObjectHeader>& headers) {
    // Trailer dictionaries: after the keyword trailer, and those of
    // cross-reference streams. Each entry comes from the last dictionary in
    // the file that has it, so an /Encrypt is never lost to a later
    // dictionary without one.
    struct Candidate {
        size_t position;
        bool stream;
    };
    std::vector<Candidate> candidates;
    for (size_t at : PDFTokenizer::FindKeywords(bytes, "trailer")) candidates.push_back(Candidate{at, false});
    std::set<unsigned int> streams;
    for (size_t at : PDFTokenizer::FindNames(bytes, "XRef")) {
        const ObjectHeader* h = EnclosingHeader(headers, at);
        if (h != nullptr && streams.insert(h->offset).second) candidates.push_back(Candidate{h->offset, true});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.position > b.position; });
    // Each candidate is parsed; a hostile input full of them is read only so far.
    const size_t kMaxCandidates = 1024;
    if (candidates.size() > kMaxCandidates) candidates.resize(kMaxCandidates);

    // One byte budget for all of them: the dictionaries of a sound file
    // never overlap, so together they are shorter than the file, while a
    // hostile one can start every candidate in front of one long shared
    // tail. Each parse sees the input only as far as the budget left.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    unsigned long long budget = 2ull * bytes.size();
    m_repairBytesRead = 0;

    XRefTrailerContent& kept = m_xrefTable.GetTrailerContent(0);
    bool root = false, info = false;
    for (const Candidate& c : candidates) {
        if (root && info && kept.count(QORStringW(L"Encrypt")) != 0 && kept.count(QORStringW(L"ID")) != 0) break;
        if (budget == 0 || c.position >= bytes.size()) break;
        const size_t end = static_cast<size_t>(std::min<unsigned long long>(bytes.size(), c.position + budget));
        MemoryInputStream window(data, end);
        PDFObjectParser parser(&window, this, &m_parseLimits);
        // What the parse read, also when it failed.
        struct Spent {
            ~Spent() {
                const std::streamoff at = window.rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
                const unsigned long long read =
                    at > static_cast<std::streamoff>(start) ? static_cast<unsigned long long>(at) - start : 0;
                const unsigned long long spent = std::max<unsigned long long>(read, 1);
                budget = spent < budget ? budget - spent : 0;
                total += spent;
            }
            MemoryInputStream& window;
            size_t start;
            unsigned long long& budget;
            unsigned long long& total;
        } spent{window, c.position, budget, m_repairBytesRead};
        try {
            const unsigned int position = static_cast<unsigned int>(c.position);
            std::unique_ptr<PDFObj> obj;
            if (!c.stream) {
                obj.reset(parser.ParseDirectObject(position, false));
            } else {
                try {
                    obj.reset(parser.ParseIndirectObject(position, false, false));
                } catch (const qorstd::QORException&) {
                    // Its stream does not read; its dictionary may.
                    PDFObjectIdentifier id;
                    if (!parser.TryParseObjectIdentifier(position, id)) throw;
                    obj.reset(parser.ParseDirectObjectFromCurrentPos());
                }
            }
            PDFDictMap entries;
            std::function<void(const QORStringW&)> remove;
            PDFObj* const found = obj.get();
            if (PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(found)) {
                entries = trailer->GetValue();
                remove = [trailer](const QORStringW& key) { trailer->RemoveInternal(key); };
            } else if (found != nullptr && typeid(*found) == typeid(PDFStreamContent) &&
                       IsDictOfType(obj.get(), QORStringW(L"XRef"))) {
                PDFStreamContent* stream = static_cast<PDFStreamContent*>(obj.get());
                entries = stream->GetDict();
                remove = [stream](const QORStringW& key) { stream->Remove(key); };
            } else if (c.stream && found != nullptr && typeid(*found) == typeid(PDFDictionary) &&
                       IsDictOfType(obj.get(), QORStringW(L"XRef"))) {
                // A cross-reference stream whose stream keyword or data do not
                // read: rebuilding readers still take the entries of its
                // dictionary (mupdf its /Root), others none.
                PDFDictionary* dict = static_cast<PDFDictionary*>(obj.get());
                entries = dict->GetDict();
                remove = [dict](const QORStringW& key) { dict->Remove(key); };
            } else {
                continue;
            }
            for (const auto& e : entries) {
                if (!IsKeptTrailerKey(e.first, e.second) || e.second == nullptr || kept.count(e.first) != 0) continue;
                remove(e.first);
                kept[e.first] = e.second;
                if (e.first == L"Encrypt") m_encrypted = true;
            }
            const struct {
                const wchar_t* key;
                bool* taken;
                bool isRoot;
            } numbers[] = {{L"Root", &root, true}, {L"Info", &info, false}};
            for (const auto& n : numbers) {
                auto it = entries.find(QORStringW(n.key));
                PDFReferenceObj* ref = it != entries.end() ? dynamic_cast<PDFReferenceObj*>(it->second) : nullptr;
                if (*n.taken || ref == nullptr) continue;
                *n.taken = true;
                if (n.isRoot)
                    m_xrefTable.SetRootObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
                else
                    m_xrefTable.SetInfoObjNum(ref->GetValue().GetObjectNum(), 0, ref->GetValue().GetGenerationNum());
            }
        } catch (const qorstd::QORException&) {
            m_logger->Warn(L"A trailer dictionary of the input can't be read");
        }
    }
}

void PDFDoc::PlaceObjectStreamObjects(std::string_view bytes, const std::vector<ObjectHeader>& headers) {
    // The object streams: objects whose dictionary names /ObjStm and whose
    // header is the one that counts for their number.
    std::vector<ObjectHeader> streams;
    std::set<unsigned int> streamNumbers;
    const auto& index = HeaderIndex();
    for (size_t at : PDFTokenizer::FindNames(bytes, "ObjStm")) {
        const ObjectHeader* h = EnclosingHeader(headers, at);
        if (h == nullptr || h->number == 0) continue;
        auto found = index.find(h->number);
        if (found == index.end() || found->second.first != h->offset) continue;
        if (streamNumbers.insert(h->number).second) streams.push_back(*h);
    }
    // Where each number's object was placed last: later in the file wins.
    std::map<unsigned int, unsigned int> placedAt;
    for (const ObjectHeader& h : streams) {
        ObjectStreamData* data = nullptr;
        try {
            PDFObj* obj = GetObject(h.number, 0, true);
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj);
            if (stream == nullptr || !IsDictOfType(stream, QORStringW(L"ObjStm"))) continue;
            data = ObjectStream(h.number, stream, 0);
        } catch (const qorstd::QORException&) {
            m_logger->Warn(L"An object stream of the input can't be read");
            continue;
        }
        if (data == nullptr) continue;
        m_xrefTable.CheckRoomForRecords(data->offsets.size());
        for (const ObjectStreamData::Entry& entry : data->offsets) {
            const unsigned int n = entry.number;
            // Object streams are never inside one another.
            if (n == 0 || streamNumbers.count(n) != 0) continue;
            auto direct = index.find(n);
            if (direct != index.end() && direct->second.first > h.offset) continue;
            auto earlier = placedAt.find(n);
            if (earlier != placedAt.end() && earlier->second > h.offset) continue;
            XRefTableData* existing = m_xrefTable.GetXRefRecord(n, 0, false);
            // An object already read (the encryption dictionary) stays.
            if (existing != nullptr && existing->obj != nullptr) continue;
            XRefTableData record;
            record.isCompressed = true;
            record.objStmNumber = h.number;
            record.objStmIndex = entry.index;
            record.isRepaired = true;
            if (existing != nullptr)
                *existing = std::move(record);
            else
                m_xrefTable.AddXRefData(n, std::move(record), 0);
            placedAt[n] = h.offset;
        }
    }
}

bool PDFDoc::RebuiltTableHasCompressedObjects() {
    for (unsigned int n : m_xrefTable.GetObjNums(0)) {
        const XRefTableData* record = m_xrefTable.GetXRefRecord(n, 0, false);
        if (record != nullptr && record->isCompressed) return true;
    }
    return false;
}

void PDFDoc::ParseXRefSection(PDFXRefSection* sectionObj, PDFObjectParser& parser, bool& encrypt, unsigned int& xrefStm,
                              unsigned int& prev) {
    std::unique_ptr<PDFXRefSection> section(sectionObj);
    encrypt = false;
    xrefStm = prev = 0;
    if (section->GetCommentsPassed()) NoteAmbiguity(kCommentsText);
    if (section->GetReadLeniently()) m_sectionReadLeniently = true;
    const bool repair = RepairEnabled();
    m_xrefTable.CheckRoomForRecords(section->RowCount());
    for (std::pair<unsigned int, XRefData> entry; section->TakeRow(entry);) {
        unsigned int number = entry.first;
        XRefTableData record;
        record.offset = entry.second.isFree ? entry.second.offset : entry.second.offset + m_offsetBase;
        record.generation = entry.second.generation;
        record.isFree = entry.second.isFree;
        MeetRow(number, record);
        if (!record.isFree && repair) ValidateAndRepairXRefData(parser, number, record);
        m_xrefTable.AddXRefData(number, std::move(record), 0);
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
    if (obj == nullptr) Fail(L"PDF Trailer not found", ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
    PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(obj.get());
    if (trailer == nullptr) Fail(L"Bad object type on trailer position", ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
    m_sectionEnd = std::max<unsigned long long>(
        m_sectionEnd, static_cast<unsigned long long>(trailer->GetByteOffset()) + trailer->GetByteSize());
    const PDFTrailerMap entries = trailer->GetValue();
    if (const wchar_t* why = DecidingEntriesReadTwoWays(entries, parser, lexed,
                                                        {L"Size", L"Root", L"Info", L"Prev", L"XRefStm", L"Encrypt"}))
        NoteAmbiguity(why);
    const auto size = entries.find(QORStringW(L"Size"));
    if (size != entries.end())
        if (const PDFInteger* value = dynamic_cast<const PDFInteger*>(size->second)) NoteTrailerSize(value->GetValue());
    // The trailer in the form every reader reads: /Size a count, /Prev (if
    // given) an offset past the first byte. Readers that rebuild on others
    // (a /Size -1 or 9 0 R, a /Prev 0) take other copies than those that
    // read it.
    {
        const auto prevEntry = entries.find(QORStringW(L"Prev"));
        const PDFInteger* sizeValue = size != entries.end() ? dynamic_cast<const PDFInteger*>(size->second) : nullptr;
        const PDFInteger* prevValue =
            prevEntry != entries.end() ? dynamic_cast<const PDFInteger*>(prevEntry->second) : nullptr;
        if (sizeValue == nullptr || sizeValue->GetValue() <= 0 ||
            (prevEntry != entries.end() && (prevValue == nullptr || prevValue->GetValue() <= 0)))
            m_sectionReadLeniently = true;
    }
    if (m_xrefTable.GetRootObjNum(0) == 0)
        TakeTrailerEntries(
            m_xrefTable, entries, [trailer](const QORStringW& key) { trailer->RemoveInternal(key); }, encrypt,
            L"Root element in trailer has bad type", L"Info element in trailer has bad type", "ParseXRefSection");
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
        if (value == nullptr) Fail(n.error, ERR_MALFORMED_DOCUMENT, "ParseXRefSection");
        *n.value = static_cast<unsigned int>(value->GetValue());
    }
}

void PDFDoc::ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev) {
    ParseXRefStream(offset, parser, encrypt, prev, false);
}

void PDFDoc::ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev,
                             bool hybrid) {
    encrypt = false;
    prev = 0;
    auto fail = [this](const wchar_t* text) { Fail(text, ERR_MALFORMED_DOCUMENT, "ParseXRefStream"); };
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
    m_sectionEnd = std::max<unsigned long long>(
        m_sectionEnd, static_cast<unsigned long long>(stream->GetByteOffset()) + stream->GetByteSize());
    // Readers reach the stream by its offset, never by its own row.
    const unsigned int section = static_cast<unsigned int>(m_xrefTable.GetRevisionsCount(false));
    m_xrefStreams.insert(std::make_pair(stream->GetObjectNumber(), section));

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
    if (m_xrefTable.GetRootObjNum(0) == 0)
        TakeTrailerEntries(
            m_xrefTable, stream->GetDict(), [stream](const QORStringW& key) { stream->Remove(key); }, encrypt,
            L"XrefStm: Root has bad type", L"XRefStm: Info has bad type", "ParseXRefStream");

    PDFObj* sizeObj = stream->GetDictEntry(QORStringW(L"Size"));
    if (sizeObj == nullptr) fail(L"XRefStm: Size not found");
    PDFInteger* size = dynamic_cast<PDFInteger*>(sizeObj);
    if (size == nullptr) fail(L"XRefStm: Size has bad type");
    NoteTrailerSize(size->GetValue());
    // poppler reads no document where a stream's /Size is negative.
    if (size->GetValue() < 0) NoteAmbiguity(kXRefSizeText);

    // Pairs of first object number and count, checked in 64 bits before
    // anything is expanded.
    std::vector<std::pair<long long, long long>> pairs;
    if (PDFObj* indexObj = stream->GetDictEntry(QORStringW(L"Index"))) {
        PDFArray* index = dynamic_cast<PDFArray*>(indexObj);
        if (index == nullptr) fail(L"XRefStm: Index has bad type");
        std::vector<long long> values;
        for (unsigned long i = 0; i < index->Size(); ++i) {
            PDFObj* e = index->GetAt(i);
            if (e == nullptr) fail(L"XRefStm: Index array contains NULL");
            PDFInteger* n = dynamic_cast<PDFInteger*>(e);
            if (n == nullptr) fail(L"XRefStm: Index array contains non integer value");
            values.push_back(n->GetValue());
        }
        if (values.size() % 2 != 0) fail(L"XRefStm: Bad index array size");
        for (size_t i = 0; i < values.size(); i += 2) pairs.push_back(std::make_pair(values[i], values[i + 1]));
    } else {
        pairs.push_back(std::make_pair(0LL, static_cast<long long>(size->GetValue())));
    }
    unsigned long long total = 0;
    for (const auto& p : pairs) {
        if (p.first < 0 || p.second < 0) fail(L"XRefStm: Index array contains negative value");
        if (p.first + p.second > 0x100000000LL) fail(L"XRefStm: Index array names object numbers beyond 32 bits");
        total += static_cast<unsigned long long>(p.second);
    }
    // Subsections out of order: PDFBox pairs the rows with other numbers,
    // finds other objects there and takes what an older section (or the
    // classic one beside it) lists; with none older, it searches the
    // headers and reads what every reader reads.
    for (size_t i = 1; i < pairs.size(); ++i)
        if (pairs[i].first < pairs[i - 1].first && (prev != 0 || hybrid)) {
            NoteAmbiguity(kIndexOrderText);
            break;
        }

    PDFObj* wObj = stream->GetDictEntry(QORStringW(L"W"));
    if (wObj == nullptr) fail(L"XRefStm: W not found");
    PDFArray* w = dynamic_cast<PDFArray*>(wObj);
    if (w == nullptr) fail(L"XRefStm: W has bad type");
    if (w->Size() < 3) fail(L"XRefStm: W has less than 3 elements");
    long long widths[3];
    for (unsigned long i = 0; i < 3; ++i) {
        PDFObj* e = w->GetAt(i);
        if (e == nullptr) fail(L"XRefStm: W array contains NULL");
        PDFInteger* n = dynamic_cast<PDFInteger*>(e);
        if (n == nullptr) fail(L"XRefStm: W array contains non integer value");
        widths[i] = n->GetValue();
        if (widths[i] < 0) fail(L"XRefStm: W array contains negative value");
    }

    // The decoded rows must be as many as /Index lists, so the limit on
    // rows is judged on that count, before anything is inflated.
    m_xrefTable.CheckRoomForRecords(total);
    const QORArray<unsigned char> data = stream->GetDecodedData(this);
    const unsigned long long entrySize = static_cast<unsigned long long>(widths[0] + widths[1] + widths[2]);
    const unsigned long long length = data.GetSize();
    const bool sizeMatches = entrySize == 0 ? (length == 0) : (length % entrySize == 0 && length / entrySize == total);
    if (!sizeMatches) fail(L"XRefStm: Bad decoded data size");
    if (total == 0) {
        JudgeXRefStreamNumber(stream->GetObjectNumber(), stream->GetByteOffset(), section);
        return;
    }
    if (widths[0] > 8 || widths[1] > 8 || widths[2] > 8) fail(L"XRefStm: Field size more than 8 bytes not supported");
    if (widths[1] == 0) fail(L"XRefStm: W2 can't be 0");

    const unsigned char* bytes = data.GetData();
    // Fields may be up to eight bytes wide (writers pad offsets with zeros);
    // the values read must still fit the 32 bits of the table.
    auto wide = [bytes](unsigned long long at, long long width) {
        unsigned long long value = 0;
        for (long long k = 0; k < width; ++k) value = (value << 8) | bytes[at + static_cast<unsigned long long>(k)];
        return value;
    };
    auto field = [&](unsigned long long at, long long width) {
        const unsigned long long value = wide(at, width);
        if (value > 0xFFFFFFFFull) fail(L"XRefStm: Field value does not fit in 32 bits");
        return static_cast<unsigned int>(value);
    };
    const bool repair = RepairEnabled();
    unsigned long long position = 0;
    for (const auto& p : pairs) {
        for (long long k = 0; k < p.second; ++k, position += entrySize) {
            unsigned int number = static_cast<unsigned int>(p.first + k);
            const unsigned long long kind = widths[0] == 0 ? 1 : wide(position, widths[0]);
            if (kind > 2) continue;
            const unsigned int second = field(position + widths[0], widths[1]);
            const unsigned int third = widths[2] == 0 ? 0 : field(position + widths[0] + widths[1], widths[2]);
            XRefTableData record;
            if (kind == 0) {
                record.offset = second;
                record.generation = third;
                record.isFree = true;
            } else if (kind == 1) {
                record.offset = second + m_offsetBase;
                record.generation = third;
                MeetRow(number, record);
                if (repair) ValidateAndRepairXRefData(parser, number, record);
            } else if (kind == 2) {
                record.isCompressed = true;
                record.objStmNumber = second;
                record.objStmIndex = third;
            } else {
                continue;
            }
            if (kind != 1) MeetRow(number, record);
            // In a hybrid file the classic table lists the objects of object
            // streams as free for older readers; the stream says where they
            // are. Readers that take the table's row read no object there.
            XRefTableData* listed = hybrid ? m_xrefTable.GetXRefRecord(number, 0, false) : nullptr;
            if (listed != nullptr && listed->isFree && !record.isFree) {
                unsigned int met = 0;
                if (m_rowsMet.Find(number, met) && met == section) m_suspects.emplace(number, kHybridFreeText);
                *listed = std::move(record);
                continue;
            }
            m_xrefTable.AddXRefData(number, std::move(record), 0);
        }
    }
    JudgeXRefStreamNumber(stream->GetObjectNumber(), stream->GetByteOffset(), section);
}

void PDFDoc::JudgeXRefStreamNumber(unsigned int number, unsigned int position, unsigned int section) {
    // mupdf and qpdf take a cross-reference stream for the object of its
    // number in its own section (and older ones); poppler and PDFBox follow
    // the rows. They agree where a newer section lists the number, or where
    // the row of this one leads to the stream itself.
    unsigned int met = 0;
    if (m_rowsMet.Find(number, met) && met != section) return;
    const XRefTableData* record = m_xrefTable.GetXRefRecord(number, 0, false);
    // Judged on the row as written: a row this library corrected to the
    // stream's header leads readers that follow it elsewhere.
    if (record != nullptr && !record->isFree && !record->isCompressed && !record->isRepaired) {
        std::string copy;
        const std::string_view bytes = InputBytes(copy);
        size_t at = record->offset;
        while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
        if (at == position) return;
    }
    m_suspects.emplace(number, kXRefStreamNumberText);
}

}  // namespace QORPDFCoreLib
