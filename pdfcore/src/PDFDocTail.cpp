// Where the cross-reference data of a document start: the last startxref of
// the file's tail, the base its offsets count from (the first byte of the
// file or its header), and the walk down the chain of sections and streams
// that each /Prev names. Kept apart from the rows the sections list and from
// the rebuild, because what a reader decides here, before it reads a single
// entry, is where readers first part ways: one tail read two ways is a
// document read two ways.
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFObjectParser.h"
#include "PDFReaderSplits.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

namespace {

// How far before the end-of-file marker the startxref keyword is looked for.
const size_t kStartxrefSearch = 1024;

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

// A position of the input from an offset as the file writes it, counted
// from `base`; 0 past what an input may hold.
unsigned int Based(unsigned long long named, unsigned int base) {
    const unsigned long long at = named + base;
    return at > PDFFile::MaxInputSize ? 0 : static_cast<unsigned int>(at);
}

// The /Prev of the cross-reference stream at `at`: 0 when it gives none, -1
// when it is no such stream or its /Prev no number.
long long XRefStreamPrev(PDFDoc& doc, PDFObjectParser& parser, unsigned int at) {
    std::unique_ptr<PDFObj> obj(parser.ParseIndirectObject(at, false, false));
    PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
    if (stream == nullptr || !doc.IsDictOfType(stream, QORStringW(L"XRef"))) return -1;
    PDFObj* prev = stream->GetDictEntry(QORStringW(L"Prev"));
    if (prev == nullptr) return 0;
    PDFInteger* value = dynamic_cast<PDFInteger*>(prev);
    return value != nullptr ? value->GetValue() : -1;
}

}  // namespace

// One walk down the chain of sections, and what it met.
struct PDFDoc::ConstReader::ChainWalk {
    enum Mode {
        // Each section read into a new oldest revision; a failure throws.
        kRead,
        // Only the links read, every section and hybrid stream required to
        // start where its offset points, white space passed: the walk fails
        // on the first that does not, or does not read.
        kLinks,
    };
    ChainWalk(Mode how, unsigned int offsetBase) : mode(how), base(offsetBase) {}
    const Mode mode;
    const unsigned int base;  // what the offsets count from
    // The positions located, in the order met: the sections, and with
    // kLinks the stream each hybrid names, after its section.
    std::vector<unsigned int> found;
    // kLinks: the input's bytes, and whether every position located stood
    // right at its offset.
    std::string_view bytes;
    bool exact = true;
    // Not kLinks: a cross-reference stream was read; one a hybrid named.
    bool streamSeen = false;
    bool hybridSeen = false;
};

// The offsets a section names for the older data, as the file writes them:
// 0 for none, below 0 where they cannot be read.
struct PDFDoc::ConstReader::SectionLinks {
    long long prev;
    long long xrefStm;
};

bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

std::optional<PDFToken> TokenAfter(std::string_view bytes, size_t from, size_t limit) {
    if (from >= bytes.size()) return std::nullopt;
    const std::string_view window = bytes.substr(from, limit);
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(window.data()), window.size());
    PDFTokenizer tokenizer;
    auto read = TryReading([&]() -> std::optional<PDFToken> {
        tokenizer.TokenizeFromPosition(&input, 0);
        for (;;) {
            PDFToken token = tokenizer.Next(true);
            if (!token.IsComment()) return token;
        }
    });
    return read ? std::move(read.Value()) : std::nullopt;
}

NamedOffset OffsetAfterStartxref(std::string_view bytes, size_t keywordEnd, size_t limit) {
    NamedOffset named;
    named.end = keywordEnd;
    const std::optional<PDFToken> token = TokenAfter(bytes, keywordEnd, std::min<size_t>(limit, 1024));
    if (token && token->IsOfKind(PDFToken::INTEGER) && token->GetInteger() >= 0) {
        named.value = token->GetInteger();
        named.end = keywordEnd + token->GetByteOffset() + token->GetByteSize();
    }
    return named;
}

unsigned int PDFDoc::Reader::SeekLastStartxref() {
    m_doc.m_logger->Info(L"Entering <SeekLastStartxref>");
    m_doc.CheckIs();
    m_doc.m_is->clear();
    m_doc.m_is->seekg(0, std::ios::end);
    const long long size = static_cast<long long>(m_doc.m_is->tellg());
    if (size <= 0) m_doc.Fail(L"PDF document doesn't contain %%EOF token", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
    if (static_cast<unsigned long long>(size) > PDFFile::MaxInputSize)
        m_doc.Fail(L"PDF document is too large", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
    m_doc.m_isSize = static_cast<unsigned int>(size);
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
        if (passedAll) m_doc.Fail(L"PDF document is too short", ERR_MALFORMED_DOCUMENT, "SeekLastStartxref");
        m_doc.Fail(L"PDF document contains invalid data after %%EOF token (or doesn't contain %%EOF token at all)",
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

long long PDFDoc::Reader::StartxrefValue(size_t at) {
    // The offset as the tokenizer reads it after the keyword; -1 for none.
    const auto read = TryReading([&]() -> long long {
        PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(at), false));
        const PDFStartxref* sx = dynamic_cast<const PDFStartxref*>(obj.get());
        return sx != nullptr ? sx->GetValue() : -1;
    });
    return read ? read.Value() : -1;
}

void PDFDoc::Reader::LoadXRefTable() {
    m_doc.m_logger->Info(L"Entering <LoadXRefTable>");
    const bool repair = RepairEnabled();
    bool streamSeen = false;
    bool hybridSeen = false;
    bool rebuilt = false;
    {
        std::string copy;
        m_doc.m_xrefTable.SetInputSize(InputBytes(copy).size());
    }
    m_doc.m_reading->sectionExtents.clear();
    try {
        WalkXRefChain(streamSeen, hybridSeen);
    } catch (const qorstd::QORException&) {
        if (!repair) throw;
        ReconstructXRefTable();
        rebuilt = true;
    }
    if (repair && !rebuilt && m_doc.m_xrefTable.GetRevisionsCount(false) == 0) {
        ReconstructXRefTable();
        rebuilt = true;
    }
    if (rebuilt) {
        m_doc.m_reading->sectionExtents.clear();
        m_doc.m_reading->suspects.clear();
    }
    m_doc.m_reading->tableRebuilt = rebuilt;
    m_doc.m_xrefTable.InitializeRevisionNumbers();
    std::sort(m_doc.m_reading->trailerPositions.begin(), m_doc.m_reading->trailerPositions.end());
    std::sort(m_doc.m_reading->streamSections.begin(), m_doc.m_reading->streamSections.end());
    m_doc.m_reading->rowsMet.Clear();
    m_doc.m_reading->xrefStreams.clear();
    m_doc.m_xrefTable.CreateUpdatesRevision();
    // A rebuilt table is written whole by the next save; objects of object
    // streams can only be listed in a cross-reference stream.
    m_doc.m_useXRefStream = rebuilt ? RebuiltTableHasCompressedObjects() : (streamSeen && !hybridSeen);
    // Object numbers that no section lists are free objects: a document
    // with such gaps is read as it is, and a save writes no row for them
    // (see XRefTable::VerifyMissingObjNums).
    if (!m_doc.m_xrefTable.VerifyMissingObjNums())
        m_doc.m_logger->Debug(L"Object numbers that no cross-reference section lists are taken as free");
    m_doc.m_logger->Debug(L"XRef table loaded");
}

void PDFDoc::Reader::WalkXRefChain(bool& streamSeen, bool& hybridSeen) {
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    std::unique_ptr<PDFObj> startxref(parser.ParseDirectObject(SeekLastStartxref(), false));
    if (startxref == nullptr) m_doc.Fail(L"Startxref object not found", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    PDFStartxref* sx = dynamic_cast<PDFStartxref*>(startxref.get());
    if (sx == nullptr) m_doc.Fail(L"Bad object type on startxref position", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    m_doc.m_lastXRefOffset = sx->GetValue();
    m_doc.m_reading->ambiguousTail = TailNamesAnotherXRef(sx->GetByteOffset() + 9, m_doc.m_lastXRefOffset);
    startxref.reset();
    ChooseOffsetBase();
    m_doc.m_reading->rowsMet.Clear();
    m_doc.m_reading->xrefStreams.clear();
    m_doc.m_reading->suspects.clear();
    m_doc.m_reading->trailerPositions.clear();
    m_doc.m_reading->streamSections.clear();
    ChainWalk walk(ChainWalk::kRead, m_doc.m_reading->offsetBase);
    WalkChain(walk, parser);
    streamSeen = walk.streamSeen;
    hybridSeen = walk.hybridSeen;
}

bool PDFDoc::Reader::WalkChain(ChainWalk& walk, PDFObjectParser& parser) {
    const bool linksOnly = walk.mode == ChainWalk::kLinks;
    std::set<unsigned int> visited;
    for (long long named = m_doc.m_lastXRefOffset; named > 0;) {
        // A reading ends where an offset passes what an input may hold; a
        // walk of the links fails where no section stands.
        unsigned int at = 0;
        if (!LocateSection(walk, named, at)) return !linksOnly;
        // A /Prev that leads back to a section already read would loop; it is
        // known by where the section stands, white space before it passed.
        // Lenient readers too rebuild where the chain loops.
        if (!visited.insert(at).second) {
            if (linksOnly) return false;
            m_doc.Fail(L"Cross-reference sections refer back to one already read", ERR_MALFORMED_DOCUMENT,
                       "LoadXRefTable");
        }
        walk.found.push_back(at);
        SectionLinks links = linksOnly ? ReadLinks(parser, at) : ReadSection(walk, parser, at);
        if (links.prev < 0 || links.xrefStm < 0) return false;
        // A hybrid's stream names the older section in its own /Prev,
        // where it gives one.
        if (links.xrefStm != 0) {
            const long long streamPrev = linksOnly ? HybridStreamLinks(walk, parser, links.xrefStm)
                                                   : ReadHybridStream(walk, parser, links.xrefStm);
            if (streamPrev < 0) return false;
            if (streamPrev != 0) links.prev = streamPrev;
        }
        if (!linksOnly)
            m_doc.m_reading->sectionExtents.push_front(Reading::SectionExtent{at, m_doc.m_reading->sectionEnd});
        named = links.prev;
    }
    return true;
}

bool PDFDoc::ConstReader::LocateSection(ChainWalk& walk, long long named, unsigned int& located) const {
    const unsigned int at = Based(static_cast<unsigned long long>(named), walk.base);
    if (walk.mode == ChainWalk::kLinks) {
        if (at == 0 || at >= walk.bytes.size() || !StartsXRef(walk.bytes, at)) return false;
        located = LocateXRef(at);
        walk.exact = walk.exact && located == at;
        return true;
    }
    if (at == 0) return false;
    located = LocateXRef(at);
    return true;
}

PDFDoc::Reader::SectionLinks PDFDoc::Reader::ReadSection(ChainWalk& walk, PDFObjectParser& parser, unsigned int at) {
    // The next save names the section read as its /Prev.
    if (walk.found.size() == 1) m_doc.m_lastXRefOffset = AsWritten(at);
    std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(at, false));
    if (obj == nullptr) m_doc.Fail(L"XRefSection not found", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    bool encrypt = false;
    unsigned int prev = 0, xrefStm = 0;
    m_doc.m_reading->sectionEnd = 0;
    if (PDFXRefSection* section = dynamic_cast<PDFXRefSection*>(obj.get())) {
        obj.release();
        m_doc.m_xrefTable.AddOldRevision();
        ParseXRefSection(section, parser, encrypt, xrefStm, prev);
        m_doc.m_encrypted = m_doc.m_encrypted || encrypt;
    } else if (dynamic_cast<PDFInteger*>(obj.get()) != nullptr) {
        obj.reset();
        m_doc.m_xrefTable.AddOldRevision();
        ParseXRefStream(at, parser, encrypt, prev);
        m_doc.m_encrypted = m_doc.m_encrypted || encrypt;
        walk.streamSeen = true;
    } else {
        m_doc.Fail(L"Bad object type on XRefSection position", ERR_MALFORMED_DOCUMENT, "LoadXRefTable");
    }
    return SectionLinks{prev, xrefStm};
}

long long PDFDoc::Reader::ReadHybridStream(ChainWalk& walk, PDFObjectParser& parser, long long xrefStm) {
    unsigned int prev = 0;
    bool encrypt = false;
    // At its offset as written: a reading does not locate it as it
    // locates the sections.
    ParseXRefStream(Based(static_cast<unsigned long long>(xrefStm), walk.base), parser, encrypt, prev, true);
    m_doc.m_encrypted = m_doc.m_encrypted || encrypt;
    walk.streamSeen = walk.hybridSeen = true;
    return prev;
}

PDFDoc::Reader::SectionLinks PDFDoc::Reader::ReadLinks(PDFObjectParser& parser, unsigned int at) {
    std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(at, false));
    if (PDFXRefSection* section = dynamic_cast<PDFXRefSection*>(obj.get())) {
        const unsigned long trailerAt = section->GetByteOffset() + section->GetByteSize();
        std::unique_ptr<PDFObj> trailerObj(ParseTrailer(parser, static_cast<unsigned int>(trailerAt)));
        PDFTrailer* trailer = dynamic_cast<PDFTrailer*>(trailerObj.get());
        if (trailer == nullptr) return SectionLinks{-1, 0};
        const PDFTrailerMap entries = trailer->GetValue();
        auto number = [&entries](const wchar_t* key) -> long long {
            auto it = entries.find(QORStringW(key));
            if (it == entries.end() || it->second == nullptr) return 0;
            PDFInteger* value = dynamic_cast<PDFInteger*>(it->second);
            return value != nullptr ? value->GetValue() : -1;
        };
        return SectionLinks{number(L"Prev"), number(L"XRefStm")};
    }
    if (dynamic_cast<PDFInteger*>(obj.get()) != nullptr) return SectionLinks{XRefStreamPrev(m_doc, parser, at), 0};
    return SectionLinks{-1, 0};
}

long long PDFDoc::Reader::HybridStreamLinks(ChainWalk& walk, PDFObjectParser& parser, long long xrefStm) {
    unsigned int at = 0;
    if (!LocateSection(walk, xrefStm, at)) return -1;
    walk.found.push_back(at);
    return XRefStreamPrev(m_doc, parser, at);
}

size_t FindStartxref(std::string_view bytes, size_t from, size_t end, StartxrefFind how) {
    static const std::string_view kKeyword = "startxref";
    end = std::min(end, bytes.size());
    if (from >= end) return std::string_view::npos;
    const std::string_view window = bytes.substr(0, end);
    const size_t at = how == StartxrefFind::kToken ? PDFTokenizer::LastKeyword(window.substr(from), kKeyword)
                                                   : PDFTokenizer::LastBytes(window.substr(from), kKeyword);
    return at == std::string_view::npos ? at : from + at;
}

unsigned int PDFDoc::ConstReader::LocateXRef(unsigned int offset) const {
    // Readers pass over white space before a section (a writer that counted
    // the line end before it), and look nowhere else: an offset that misses
    // by more reads as broken, so that no other section is taken for it.
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    size_t at = offset;
    while (at < bytes.size() && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at])) ++at;
    return at < bytes.size() && StartsXRef(bytes, at) ? static_cast<unsigned int>(at) : offset;
}

bool PDFDoc::ConstReader::TailNamesAnotherXRef(unsigned int from, long long offset) const {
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
    if (m_reading->sectionExtents.empty() || m_encrypted || m_reading->headerPosition != 0 ||
        m_reading->offsetBase != 0)
        return -1;
    std::string copy;
    const std::string_view bytes = ConstReader(*this).InputBytes(copy);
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
    const unsigned int position = ConstReader(*this).LocateXRef(static_cast<unsigned int>(named));
    // The revision read from that section, and every older one, must have
    // been read from bytes before the marker alone, as a reading of the
    // prefix reads them.
    int revision = -1;
    for (size_t r = 0; r < m_reading->sectionExtents.size(); ++r) {
        if (m_reading->sectionExtents[r].end > lineEnd) return -1;
        if (m_reading->sectionExtents[r].position == position) {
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

unsigned int PDFDoc::GetOffsetBase() const { return m_reading->offsetBase; }

void PDFDoc::Reader::ChooseOffsetBase() {
    // Offsets count from one point for the whole file, the reading and the
    // offsets a save writes alike: the one under which the sections stand
    // exactly where the offsets point. Readers differ in the point they
    // take, so a file whose sections are found both ways and read as two
    // documents is ambiguous.
    m_doc.m_reading->offsetBase = 0;
    if (m_doc.m_reading->headerPosition == 0 || m_doc.m_lastXRefOffset <= 0) return;
    bool exactFromStart = false, exactFromHeader = false;
    const std::vector<unsigned int> fromStart = ProbeChain(0, exactFromStart);
    const std::vector<unsigned int> fromHeader = ProbeChain(m_doc.m_reading->headerPosition, exactFromHeader);
    const bool startReads = !fromStart.empty(), headerReads = !fromHeader.empty();
    if (startReads && headerReads && fromStart != fromHeader) NoteAmbiguity(kTwoBasesText);
    if (startReads && exactFromStart) return;
    if (headerReads && exactFromHeader) {
        m_doc.m_reading->offsetBase = m_doc.m_reading->headerPosition;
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
    const unsigned long long shifted =
        static_cast<unsigned long long>(m_doc.m_lastXRefOffset) + m_doc.m_reading->headerPosition;
    auto exactlyAt = [&](unsigned long long at) {
        return at < bytes.size() && StartsXRef(bytes, static_cast<size_t>(at)) &&
               LocateXRef(static_cast<unsigned int>(at)) == at;
    };
    if (headerReads || (shifted <= PDFFile::MaxInputSize &&
                        !exactlyAt(static_cast<unsigned long long>(m_doc.m_lastXRefOffset)) && exactlyAt(shifted)))
        m_doc.m_reading->offsetBase = m_doc.m_reading->headerPosition;
}

std::vector<unsigned int> PDFDoc::Reader::ProbeChain(unsigned int base, bool& exact) {
    std::string copy;
    ChainWalk walk(ChainWalk::kLinks, base);
    walk.bytes = InputBytes(copy);
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.FindEndstream(true);
    // A chain that does not read to its end leads nowhere for this probe.
    const auto whole = TryReading([&] { return WalkChain(walk, parser); });
    exact = walk.exact;
    return whole && whole.Value() ? walk.found : std::vector<unsigned int>();
}

}  // namespace QORPDFCoreLib
