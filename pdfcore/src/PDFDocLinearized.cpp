// A file whose first object after its header is a linearization dictionary
// with /L equal to the file's length is read by poppler on a path of its
// own (PDFDoc::checkHeader, isLinearized, getStartXRef, getNumPages,
// getPage and checkLinearization, Hints::readTables, XRef::getEntry): it
// starts at the section right after the first "endobj" of the first
// kilobyte rather than at the last startxref's, counts /N pages, takes the
// pages' objects from /O and the page offset hint table where those tables
// read whole and every object they name is a page dictionary (the page tree
// otherwise), and reads the row of any number the first section does not
// list at /T + 20 * number, rebuilding the table where that row does not
// lead to the number's header. The other readers (mupdf, PDFBox, qpdf)
// follow the last startxref alone. A value that path follows and that
// shows another object than the table is a refusal (the file is read two
// ways, and a revision added to it, which makes /L differ from its length,
// changes what poppler shows); a value that only sends poppler to its page
// tree reads as the table does; one that only sends it to its rebuild puts
// the file outside the grammar, where the accounting asks whether a rebuild
// could take anything the table does not list. Judged for every file read
// (an input, an output read back, a document carrying validation data),
// wherever it stands towards the grammar. The steps below follow poppler's
// order, each naming its row of ReaderPaths.md.
#include <cstdint>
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
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// The bytes poppler searches for the header, and for the end of the
// linearization dictionary.
const size_t kFirstObjectWindow = 1024;
// The bytes of a classic row, as poppler steps from /T to a number's row.
const unsigned long long kRowBytes = 20;
// What a page dictionary may inherit from the nodes above it.
const wchar_t* const kInheritable[] = {L"Resources", L"MediaBox", L"CropBox", L"Rotate"};
// poppler's bound on the counts of its hint tables (INT_MAX / 4).
const unsigned long long kMostHinted = 0x1FFFFFFFull;

GrammarBreach Breach(const wchar_t* what, long long number = -1, long long offset = -1) {
    GrammarBreach b;
    b.what = what;
    b.number = number;
    b.offset = offset;
    return b;
}

// White space as poppler's lexer skips it after "endobj" (no NUL).
bool IsLexerBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// An integer written in place above 0, as poppler's lookups of the
// dictionary take one (no reference is followed); 0 for anything else.
long long Positive(const PDFObj* value) {
    const PDFInteger* integer = dynamic_cast<const PDFInteger*>(value);
    return integer != nullptr && integer->GetValue() > 0 ? integer->GetValue() : 0;
}

// A number written in place above 0.
bool PositiveNumber(const PDFObj* value) {
    if (Positive(value) > 0) return true;
    const PDFReal* real = dynamic_cast<const PDFReal*>(value);
    return real != nullptr && real->GetValue() > 0;
}

// Where poppler reads the first section of a file it takes for linearized:
// after the first "endobj" within the first kilobyte and the white space
// after it; 0 (no section: it rebuilds) without one.
size_t SectionAfterFirstObject(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, kFirstObjectWindow);
    size_t at = head.find("endobj");
    if (at == std::string_view::npos) return 0;
    at += 6;
    while (at < head.size() && IsLexerBlank(head[at])) ++at;
    return at;
}

// Tokens as poppler's lexer reads them from a window of bytes: white space
// (NUL too) and comments skipped, an integer (a sign, digits; it ends at
// the first byte that is no digit), or any other token read to the next
// white space or delimiter.
class WindowLexer {
public:
    explicit WindowLexer(std::string_view window) : m_w(window) {}
    // The next token is an integer: its value (saturated), false otherwise.
    bool Integer(long long& value) {
        Skip();
        size_t p = m_at;
        bool negative = false;
        if (p < m_w.size() && (m_w[p] == '+' || m_w[p] == '-')) negative = m_w[p++] == '-';
        const size_t digits = p;
        value = 0;
        while (p < m_w.size() && m_w[p] >= '0' && m_w[p] <= '9') {
            if (value < (1ll << 40)) value = value * 10 + (m_w[p] - '0');
            ++p;
        }
        if (p == digits || (p < m_w.size() && m_w[p] == '.')) return false;
        if (negative) value = -value;
        m_at = p;
        return true;
    }
    // The next token, read as a keyword.
    std::string_view Keyword() {
        Skip();
        const size_t from = m_at;
        while (m_at < m_w.size() && PDFTokenizer::IsRegularChar(m_w[m_at])) ++m_at;
        return m_w.substr(from, m_at - from);
    }

private:
    void Skip() {
        while (m_at < m_w.size()) {
            const char c = m_w[m_at];
            if (c == '%') {
                while (m_at < m_w.size() && m_w[m_at] != '\r' && m_w[m_at] != '\n') ++m_at;
            } else if (c == '\0' || IsLexerBlank(c)) {
                ++m_at;
            } else {
                break;
            }
        }
    }
    std::string_view m_w;
    size_t m_at = 0;
};

// The row poppler's XRef::parseEntry reads at `at`: 20 bytes lexed as an
// offset, a generation and n or f.
struct WindowRow {
    long long offset = 0;
    long long generation = 0;
    char type = 0;  // 0 where the bytes read as no row
};
WindowRow RowAt(std::string_view bytes, unsigned long long at) {
    WindowRow row;
    if (at >= bytes.size()) return row;
    WindowLexer lexer(bytes.substr(static_cast<size_t>(at), kRowBytes));
    long long offset = 0, generation = 0;
    if (!lexer.Integer(offset) || !lexer.Integer(generation) || generation < 0 || generation > 0x7FFFFFFF) return row;
    const std::string_view type = lexer.Keyword();
    if (type != "n" && type != "f") return row;
    row.offset = offset;
    row.generation = generation;
    row.type = type[0];
    return row;
}

// Whether poppler's fetch takes the bytes at `at` for the header of
// `number` under `generation` (a keyword that starts with obj after them
// too, as it reads "objNNN").
bool HeaderOfAt(std::string_view bytes, long long at, unsigned int number, long long generation) {
    if (at < 0 || static_cast<unsigned long long>(at) >= bytes.size()) return false;
    WindowLexer lexer(bytes.substr(static_cast<size_t>(at), 256));
    long long n = 0, g = 0;
    return lexer.Integer(n) && n == number && lexer.Integer(g) && g == generation &&
           lexer.Keyword().substr(0, 3) == "obj";
}

// Bits read from the most significant of each byte on, as poppler's hint
// reader takes them: a read past the data's end marks it at its end for
// good, and a reset drops what is left of the byte begun.
class HintBits {
public:
    HintBits(const QORArray<unsigned char>& data, size_t from) : m_data(data), m_at(from * 8ull) {}
    uint32_t Read(unsigned int count) {
        if (count == 0) return 0;
        if (m_at + count > static_cast<unsigned long long>(m_data.GetSize()) * 8) {
            m_atEnd = true;
            m_at = static_cast<unsigned long long>(m_data.GetSize()) * 8;
            return 0xFFFFFFFFu;
        }
        uint32_t value = 0;
        for (unsigned int i = 0; i < count; ++i, ++m_at) {
            const unsigned char byte = m_data.GetData()[m_at / 8];
            value = static_cast<uint32_t>((value << 1) | ((byte >> (7 - m_at % 8)) & 1u));
        }
        return value;
    }
    // Skips `count` reads of `width` bits each.
    void Skip(unsigned long long count, unsigned int width) {
        const unsigned long long bits = count * width;
        if (count != 0 && bits / count != width) {
            m_atEnd = true;
            return;
        }
        if (m_at + bits > static_cast<unsigned long long>(m_data.GetSize()) * 8) {
            m_atEnd = true;
            m_at = static_cast<unsigned long long>(m_data.GetSize()) * 8;
            return;
        }
        m_at += bits;
    }
    void Reset() { m_at = (m_at + 7) / 8 * 8; }
    bool AtEnd() const { return m_atEnd; }

private:
    const QORArray<unsigned char>& m_data;
    unsigned long long m_at;
    bool m_atEnd = false;
};

// The page offset hint table as Hints::readPageOffsetTable reads it: the
// object numbers of the pages in the table's order (the first is /O's
// place, the next start at 1, each the one before plus its count of
// objects), or nothing where poppler's reading fails.
std::optional<std::vector<uint32_t>> PageOffsetTable(const QORArray<unsigned char>& data, size_t pages,
                                                     uint32_t firstObject) {
    if (pages < 1) return std::nullopt;
    HintBits bits(data, 0);
    const uint32_t least = bits.Read(32);
    if (least < 1) return std::nullopt;
    bits.Read(32);
    const uint32_t objectsWidth = bits.Read(16);
    // Past 32 bits poppler reads no hint table at all and takes the tree's
    // pages (ReaderPaths.md P-HT-WIDTH), so such hints decide nothing.
    if (objectsWidth > 32) return std::nullopt;
    bits.Read(32);
    const uint32_t lengthWidth = bits.Read(16);
    bits.Read(32);
    const uint32_t offsetWidth = bits.Read(16);
    bits.Read(32);
    const uint32_t streamLengthWidth = bits.Read(16);
    const uint32_t sharedCountWidth = bits.Read(16);
    const uint32_t sharedWidth = bits.Read(16);
    const uint32_t numeratorWidth = bits.Read(16);
    bits.Read(16);
    // (ReaderPaths.md P-HT-WIDTHS)
    if (lengthWidth > 32 || offsetWidth > 32 || streamLengthWidth > 32 || sharedCountWidth > 32 || sharedWidth > 32 ||
        numeratorWidth > 32)
        return std::nullopt;
    std::vector<uint32_t> objects(pages, 0);
    for (size_t i = 0; i < pages && !bits.AtEnd(); ++i) objects[i] = least + bits.Read(objectsWidth);
    if (bits.AtEnd()) return std::nullopt;
    std::vector<uint32_t> numbers(pages, 0);
    numbers[0] = 1;
    objects[0] = 0;
    for (size_t i = 1; i < pages; ++i) numbers[i] = numbers[i - 1] + objects[i - 1];
    numbers[0] = firstObject;
    bits.Reset();
    bits.Skip(pages, lengthWidth);
    if (bits.AtEnd()) return std::nullopt;
    bits.Reset();
    bits.Read(sharedCountWidth);
    unsigned long long shared = 0;
    for (size_t i = 1; i < pages && !bits.AtEnd(); ++i) {
        const uint32_t count = bits.Read(sharedCountWidth);
        if (count >= kMostHinted) return std::nullopt;
        shared += count;
    }
    if (bits.AtEnd()) return std::nullopt;
    bits.Reset();
    bits.Skip(shared, sharedWidth);
    if (bits.AtEnd()) return std::nullopt;
    return numbers;
}

// Whether the shared object hint table from byte `from` reads whole as
// Hints::readSharedObjectsTable reads it.
bool SharedObjectTableReads(const QORArray<unsigned char>& data, size_t from) {
    HintBits bits(data, from > data.GetSize() ? data.GetSize() : from);
    bits.Read(32);
    bits.Read(32);
    const uint32_t groupsFirst = bits.Read(32);
    const uint32_t groups = bits.Read(32);
    const uint32_t objectsWidth = bits.Read(16);
    bits.Read(32);
    const uint32_t lengthWidth = bits.Read(16);
    if (groups == 0 || groups >= kMostHinted || groupsFirst == 0 || groupsFirst > groups) return false;
    if (objectsWidth > 32 || lengthWidth > 32) return false;
    bits.Reset();
    bits.Skip(groups, lengthWidth);
    if (bits.AtEnd()) return false;
    bits.Reset();
    unsigned long long signed_ = 0;
    for (uint32_t i = 0; i < groups && !bits.AtEnd(); ++i) signed_ += bits.Read(1) == 1 ? 1 : 0;
    if (bits.AtEnd()) return false;
    bits.Reset();
    bits.Skip(signed_, 128);
    if (bits.AtEnd()) return false;
    bits.Reset();
    bits.Skip(groups, objectsWidth);
    return !bits.AtEnd();
}

}  // namespace

// What the steps learn and hand on.
struct PDFDoc::Reader::LinearizedStart {
    std::unique_ptr<PDFObj> object;  // the first object after the header
    const PDFDictionary* dictionary = nullptr;
    size_t header = 0;                // where poppler finds the header
    size_t section = 0;               // where it reads the first section
    long long count = 0;              // /N
    std::vector<unsigned int> pages;  // the page tree's, in order
    bool inherits = false;            // a page inherits an attribute
    std::set<unsigned int> hinted;    // the numbers the hint path fetches
    PDFObj* Entry(const wchar_t* key) const { return dictionary->GetDictEntry(QORStringW(key)); }
};

// Row "PDFDoc::isLinearized": the header poppler finds within the first
// kilobyte, the first object after it a dictionary with /Linearized above
// 0 and /L the whole file's length. False where poppler does not take the
// file for linearized (or the start does not read: then `found` says so).
bool PDFDoc::Reader::LinearizedDictionary(std::string_view bytes, LinearizedStart& lin) {
    GrammarBreach& found = m_doc.m_reading->linearizedBreach;
    const std::string_view head = bytes.substr(0, kFirstObjectWindow);
    const size_t header = head.find("%PDF-");
    lin.header = header == std::string_view::npos || header + 5 >= head.size() ? 0 : header;
    // The first object as poppler's parser reads it from the header on,
    // past comments and white space.
    const size_t first = PDFTokenizer::PastBlanksAndComments(bytes, lin.header);
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    PDFObjectParser parser(&input, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    auto read = TryReading([&] {
        return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(static_cast<unsigned int>(first), false, false));
    });
    if (read) lin.object = std::move(read.Value());
    lin.dictionary = dynamic_cast<const PDFDictionary*>(lin.object.get());
    if (lin.dictionary == nullptr) {
        // poppler takes a file for linearized only where its first token is
        // an integer (the object's number).
        if (first >= bytes.size() ||
            !((bytes[first] >= '0' && bytes[first] <= '9') || bytes[first] == '+' || bytes[first] == '-'))
            return false;
        // A first object that does not read here is taken for a
        // linearization dictionary wherever it names one.
        const size_t end = bytes.find("endobj", first);
        const std::string_view span = bytes.substr(first, end == std::string_view::npos ? 4096 : end - first);
        if (span.find("Linearized") != std::string_view::npos)
            found = Breach(L"the first object names /Linearized but does not read", -1, static_cast<long long>(first));
        return false;
    }
    if (lin.Entry(L"Linearized") == nullptr) return false;
    if (parser.KeysRepeated() != 0 || parser.TwoWayNames() != 0 || parser.HexStringsEndedEarly() != 0 ||
        lin.object->GetReadTwoWays() != nullptr) {
        found = Breach(L"the linearization dictionary reads two ways", -1, static_cast<long long>(first));
        return false;
    }
    return PositiveNumber(lin.Entry(L"Linearized")) &&
           Positive(lin.Entry(L"L")) == static_cast<long long>(bytes.size());
}

// Row "PDFDoc::getStartXRef": the section right after the dictionary, which
// must be the one the last startxref names, counted from the first byte
// (poppler counts this start from the first byte and reads it from the
// header: bytes before the header send it elsewhere). Its parser passes
// comment lines before the keyword, as every reader's does.
GrammarBreach PDFDoc::Reader::LinearizedFirstSection(std::string_view bytes, LinearizedStart& lin) {
    const size_t start = SectionAfterFirstObject(bytes);
    const size_t keyword = start == 0 ? 0 : PDFTokenizer::PastBlanksAndComments(bytes, start);
    const long long last = m_doc.GetLastXRefOffset();
    if (static_cast<long long>(keyword) == last) lin.section = keyword;
    if (lin.header != 0 || m_doc.GetOffsetBase() != 0 || start == 0 ||
        (static_cast<long long>(start) != last && static_cast<long long>(keyword) != last))
        return Breach(
            L"a linearization dictionary whose /L is the file's length leads a reader to another first section "
            L"than the one the last startxref names",
            -1, static_cast<long long>(start));
    return {};
}

// Row "PDFDoc::getNumPages": poppler counts /N pages, which must be the
// tree's. The tree's pages are walked in order, noting whether one would
// inherit an attribute from a node above it.
GrammarBreach PDFDoc::Reader::LinearizedPageCount(LinearizedStart& lin) {
    lin.count = Positive(lin.Entry(L"N"));
    std::vector<unsigned int>& pages = lin.pages;
    const long long count = lin.count;
    bool& inherits = lin.inherits;
    const auto walked = TryReading([&] {
        std::unique_ptr<PDFObj> ownedCatalog;
        const PDFDictionary* catalog = dynamic_cast<const PDFDictionary*>(
            ReadForReferences(m_doc.m_xrefTable.FindLastRootReference(-1).GetObjectNum(), ownedCatalog));
        if (catalog == nullptr) return false;
        const PDFReferenceObj* root = dynamic_cast<const PDFReferenceObj*>(catalog->GetDictEntry(QORStringW(L"Pages")));
        if (root == nullptr) return false;
        struct Node {
            std::vector<unsigned int> kids;
            size_t next = 0;
            unsigned int held = 0;  // the inheritable attributes it or a node above it holds
        };
        std::vector<Node> path;
        std::set<unsigned int> met;
        auto open = [&](unsigned int number, unsigned int above) {
            if (!met.insert(number).second || path.size() > PDF_MAX_NESTING_DEPTH) return false;
            std::unique_ptr<PDFObj> owned;
            const PDFDictionary* node = dynamic_cast<const PDFDictionary*>(ReadForReferences(number, owned));
            if (node == nullptr) return false;
            unsigned int own = 0;
            for (size_t i = 0; i < sizeof kInheritable / sizeof kInheritable[0]; ++i)
                if (node->GetDictEntry(QORStringW(kInheritable[i])) != nullptr) own |= 1u << i;
            PDFObj* kidsEntry = node->GetDictEntry(QORStringW(L"Kids"));
            if (kidsEntry == nullptr) {
                if ((above & ~own) != 0) inherits = true;
                pages.push_back(number);
                return static_cast<long long>(pages.size()) <= count;
            }
            std::unique_ptr<PDFObj> ownedKids;
            const PDFArray* kids = dynamic_cast<const PDFArray*>(kidsEntry);
            if (const PDFReferenceObj* ref = dynamic_cast<const PDFReferenceObj*>(kidsEntry))
                kids = dynamic_cast<const PDFArray*>(ReadForReferences(ref->GetValue().GetObjectNum(), ownedKids));
            if (kids == nullptr) return false;
            Node opened;
            opened.held = above | own;
            for (unsigned long i = 0; i < kids->Size(); ++i) {
                const PDFReferenceObj* kid = dynamic_cast<const PDFReferenceObj*>(kids->GetAt(i));
                if (kid == nullptr) return false;
                opened.kids.push_back(kid->GetValue().GetObjectNum());
            }
            path.push_back(std::move(opened));
            return true;
        };
        if (!open(root->GetValue().GetObjectNum(), 0)) return false;
        while (!path.empty()) {
            Node& node = path.back();
            if (node.next == node.kids.size()) {
                path.pop_back();
                continue;
            }
            const unsigned int kid = node.kids[node.next++];
            if (!open(kid, node.held)) return false;
        }
        return true;
    });
    if (!walked || !walked.Value() || count <= 0 || static_cast<long long>(pages.size()) != count)
        return Breach(
            L"a linearization dictionary whose /L is the file's length gives another page count (/N) than the "
            L"page tree");
    return {};
}

// Rows "PDFDoc::getPage, checkLinearization" and "Hints::readTables":
// poppler takes the pages from /O and the page offset hint table only
// where both hint tables read whole as its own reader reads them and every
// object they name for a page is a page dictionary (/Type /Page written in
// place); otherwise from the page tree, as the other readers do. Where it
// takes them so, they must be the tree's pages in order, none inheriting an
// attribute (the hint path gives a page none). A hint stream this reading
// does not read as one Flate stream whose bytes /H holds whole is taken for
// one poppler reads.
GrammarBreach PDFDoc::Reader::LinearizedHintedPages(std::string_view bytes, LinearizedStart& lin) {
    const wchar_t* const kHintsUnread =
        L"a file taken for linearized holds page offset hints that do not read here as one plain stream";
    const PDFArray* hints = dynamic_cast<const PDFArray*>(lin.Entry(L"H"));
    const unsigned long hintParts = hints != nullptr ? hints->Size() : 0;
    const long long hintOffset = hintParts >= 2 ? Positive(hints->GetAt(0)) : 0;
    const long long hintLength = hintParts >= 2 ? Positive(hints->GetAt(1)) : 0;
    const long long secondLength = hintParts >= 4 ? Positive(hints->GetAt(3)) : 0;
    // No hint data, none where /H puts them (poppler parses zeros), or fewer
    // bytes than /H names: the page tree. Two parts are not read here.
    if (hintLength + secondLength == 0) return {};
    if (secondLength > 0) return Breach(kHintsUnread, -1, hintOffset);
    if (hintOffset <= 0 || hintOffset > static_cast<long long>(bytes.size()) ||
        hintLength > static_cast<long long>(bytes.size()) - hintOffset)
        return {};

    // The stream is read from its stored bytes: its /Length direct or by
    // reference, its end where that length puts it, its data decrypted
    // only for their content.
    QORArray<unsigned char> data;
    long long shared = 0;
    const auto decoded = TryReading([&] {
        PDFObjectParser hintParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        std::unique_ptr<PDFObj> obj(
            hintParser.ParseIndirectObject(static_cast<unsigned int>(hintOffset), false, false));
        PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
        if (stream == nullptr || !stream->GetClosedTightly() ||
            stream->GetDictEntry(QORStringW(L"DecodeParms")) != nullptr)
            return false;
        const PDFObj* filter = stream->GetDictEntry(QORStringW(L"Filter"));
        const PDFName* name = dynamic_cast<const PDFName*>(filter);
        if (filter != nullptr && (name == nullptr || name->GetValue() != L"FlateDecode")) return false;
        // The data and the endstream after them within the bytes /H names.
        const size_t dataEnd = stream->GetDataOffset() + stream->Data().GetSize();
        const size_t keyword = bytes.find("endstream", dataEnd);
        if (keyword == std::string_view::npos || keyword > dataEnd + 2 ||
            static_cast<long long>(keyword + 9) > hintOffset + hintLength)
            return false;
        // /S as poppler looks it up: a reference is not followed here.
        const PDFObj* s = stream->GetDictEntry(QORStringW(L"S"));
        if (dynamic_cast<const PDFReferenceObj*>(s) != nullptr) return false;
        shared = Positive(s);
        if (m_doc.m_encrypted) stream->Decrypt();
        data = stream->GetDecodedData(&m_doc);
        return true;
    });
    if (!decoded || !decoded.Value()) return Breach(kHintsUnread, -1, hintOffset);
    if (shared <= 0) return {};

    // Hints::Hints: /O outside the table's numbers stands as 0.
    const long long firstObject = Positive(lin.Entry(L"O"));
    const auto numbers = PageOffsetTable(data, static_cast<size_t>(lin.count),
                                         static_cast<uint32_t>(firstObject <= 0xFFFFFFF ? firstObject : 0));
    if (!numbers || !SharedObjectTableReads(data, static_cast<size_t>(shared))) return {};
    // Linearization::getPageFirst: /P an integer in place within the pages.
    long long firstPage = 0;
    if (const PDFInteger* p = dynamic_cast<const PDFInteger*>(lin.Entry(L"P")))
        if (p->GetValue() >= 0 && p->GetValue() < lin.count) firstPage = p->GetValue();
    std::vector<unsigned int> hinted(lin.pages.size(), 0);
    for (size_t page = 0; page < lin.pages.size(); ++page) {
        const long long p = static_cast<long long>(page);
        const size_t place = p > firstPage ? page : p < firstPage ? page + 1 : 0;
        const int32_t number = static_cast<int32_t>((*numbers)[place < numbers->size() ? place : 0]);
        if (number <= 0) return {};
        hinted[page] = static_cast<unsigned int>(number);
        lin.hinted.insert(hinted[page]);
    }
    for (const unsigned int number : hinted) {
        std::unique_ptr<PDFObj> owned;
        const auto page = TryReading([&] {
            const PDFDictionary* dict = dynamic_cast<const PDFDictionary*>(ReadForReferences(number, owned));
            const PDFName* type =
                dict != nullptr ? dynamic_cast<const PDFName*>(dict->GetDictEntry(QORStringW(L"Type"))) : nullptr;
            return type != nullptr && type->GetValue() == L"Page";
        });
        if (!page || !page.Value()) return {};
    }
    for (size_t page = 0; page < lin.pages.size(); ++page)
        if (hinted[page] != lin.pages[page])
            return Breach(
                page == static_cast<size_t>(firstPage)
                    ? L"a linearization dictionary whose /L is the file's length names another object for the "
                      L"first page (/O) than the page tree"
                    : L"the page offset hints of a file taken for linearized name another object for a page than "
                      L"the page tree",
                hinted[page]);
    if (lin.inherits)
        return Breach(
            L"a file taken for linearized holds a page that inherits an attribute, which the linearized reading "
            L"of its pages does not");
    return {};
}

// Row "XRef::getEntry -> XRef::parseEntry": with a classic first section, a
// number it does not list is read from the 20 bytes at /T + 20 * number.
// A row in use there whose offset leads to a header of the number and
// generation is taken: it must be the number's newest row. Any other
// bytes send poppler's fetch to its rebuild (Reading::linearizedRebuild).
GrammarBreach PDFDoc::Reader::LinearizedMainRows(std::string_view bytes, const LinearizedStart& lin) {
    const long long mainRows = Positive(lin.Entry(L"T"));
    if (mainRows <= 0 || bytes.compare(lin.section, 4, "xref") != 0) return {};
    std::set<unsigned int> listedFirst;
    const auto section = TryReading([&] {
        PDFObjectParser sectionParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
        std::unique_ptr<PDFObj> sectionRead(
            sectionParser.ParseDirectObject(static_cast<unsigned int>(lin.section), false));
        PDFXRefSection* rows = dynamic_cast<PDFXRefSection*>(sectionRead.get());
        if (rows == nullptr) return false;
        for (std::pair<unsigned int, XRefData> row; rows->TakeRow(row);) listedFirst.insert(row.first);
        std::unique_ptr<PDFObj> trailerRead(
            sectionParser.ParseDirectObject(static_cast<unsigned int>(lin.section + rows->GetByteSize()), false));
        const PDFTrailer* trailer = dynamic_cast<const PDFTrailer*>(trailerRead.get());
        // A hybrid's stream rows are read besides; not followed here.
        if (trailer == nullptr) return false;
        const auto entries = trailer->GetValue();
        return entries.find(QORStringW(L"XRefStm")) == entries.end();
    });
    if (!section || !section.Value())
        return Breach(
            L"a file taken for linearized starts at a classic section that does not read here as one without "
            L"/XRefStm",
            -1, static_cast<long long>(lin.section));
    const XRefTable& table = m_doc.m_xrefTable;
    const wchar_t* const kOtherRow =
        L"the row a file taken for linearized reads at /T for a number leads to another object than its newest row";
    GrammarBreach& rebuild = m_doc.m_reading->linearizedRebuild;
    // `used`: the number is reached, in use, or fetched by the hint path.
    auto judge = [&](unsigned int number, const XRefTableData* record, bool used) -> GrammarBreach {
        if (listedFirst.count(number) != 0) return {};
        const unsigned long long at = static_cast<unsigned long long>(mainRows) + kRowBytes * number;
        const WindowRow row = RowAt(bytes, at);
        const bool inUse = record != nullptr && !record->isFree;
        if (row.type == 'n' && inUse && !record->isCompressed && row.offset == static_cast<long long>(record->offset) &&
            row.generation == record->generation)
            return {};
        // poppler fetches under the generation the references give (the
        // newest row's, 0 for a held object); another takes it to the
        // rebuild.
        const long long referenced = inUse && !record->isCompressed ? record->generation : 0;
        if (row.type == 'n' && (!inUse || row.generation == referenced) &&
            HeaderOfAt(bytes, row.offset, number, row.generation))
            return Breach(kOtherRow, number, static_cast<long long>(at));
        if (used && !rebuild)
            rebuild = Breach(
                L"the row a file taken for linearized reads at /T for a number is no row of it, which sends a "
                L"reader to its rebuild",
                number, static_cast<long long>(at));
        return {};
    };
    for (const auto& [number, record] : table.NewestRecords(-1))
        if (GrammarBreach b = judge(number, record, !record->isFree)) return b;
    for (const unsigned int number : m_doc.m_reading->reached)
        if (GrammarBreach b = judge(number, table.FindXRefRecord(number, -1), true)) return b;
    for (const unsigned int number : lin.hinted)
        if (GrammarBreach b = judge(number, table.FindXRefRecord(number, -1), true)) return b;
    return {};
}

const GrammarBreach& PDFDoc::Reader::LinearizedStartBreach() {
    Reading& reading = *m_doc.m_reading;
    if (reading.linearizedRead) return reading.linearizedBreach;
    reading.linearizedRead = true;
    GrammarBreach& found = reading.linearizedBreach;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    LinearizedStart lin;
    if (!LinearizedDictionary(bytes, lin)) return found;
    lin.section = SectionAfterFirstObject(bytes);
    if ((found = LinearizedFirstSection(bytes, lin))) return found;
    if ((found = LinearizedPageCount(lin))) return found;
    if ((found = LinearizedHintedPages(bytes, lin))) return found;
    found = LinearizedMainRows(bytes, lin);
    return found;
}

}  // namespace QORPDFCoreLib
