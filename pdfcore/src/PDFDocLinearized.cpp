// A file whose first object is a linearization dictionary with /L equal to
// the file's length is read by poppler on a path of its own
// (PDFDoc::isLinearized, getStartXRef, getNumPages, getPage and its hint
// tables, XRef::getEntry): it starts at the section right after the first
// "endobj" of the first kilobyte rather than at the last startxref's, counts
// /N pages, takes the pages' objects from /O and the page offset hint table
// (each without what it would inherit from the page tree), and reads the
// row of any number the first section does not list at /T + 20 * number.
// The other readers (mupdf, PDFBox, qpdf) follow the last startxref alone.
// Where that path shows what the table shows, both readings agree; anywhere
// else the file is read two ways, and a revision added to it (which makes
// /L differ from its length) changes what poppler shows. Judged for every
// file read (an input, an output read back, a document carrying
// validation data), wherever it stands towards the grammar.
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

// The bytes poppler searches for the end of the linearization dictionary.
const size_t kFirstObjectWindow = 1024;
// The bytes of a classic row, as poppler steps from /T to a number's row.
const unsigned long long kRowBytes = 20;
// What a page dictionary may inherit from the nodes above it.
const wchar_t* const kInheritable[] = {L"Resources", L"MediaBox", L"CropBox", L"Rotate"};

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

// The row poppler reads at `at` (20 bytes), in the one spelling taken here:
// at most two white-space bytes, ten digits, a space, five digits, a space
// and n or f standing alone.
struct WindowRow {
    unsigned long long offset = 0;
    unsigned int generation = 0;
    char type = 0;
};
bool PlainRowAt(std::string_view bytes, unsigned long long at, WindowRow& row) {
    if (at >= bytes.size()) return false;
    const std::string_view w = bytes.substr(static_cast<size_t>(at), kRowBytes);
    size_t p = 0;
    while (p < 2 && p < w.size() && IsLexerBlank(w[p])) ++p;
    if (w.size() < p + 18) return false;
    auto digits = [&](size_t from, size_t count, unsigned long long& value) {
        value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (w[i] < '0' || w[i] > '9') return false;
            value = value * 10 + static_cast<unsigned int>(w[i] - '0');
        }
        return true;
    };
    unsigned long long offset = 0, generation = 0;
    if (!digits(p, 10, offset) || w[p + 10] != ' ' || !digits(p + 11, 5, generation) || w[p + 16] != ' ' ||
        (w[p + 17] != 'n' && w[p + 17] != 'f') || (p + 18 < w.size() && PDFTokenizer::IsRegularChar(w[p + 18])))
        return false;
    row.offset = offset;
    row.generation = static_cast<unsigned int>(generation);
    row.type = w[p + 17];
    return true;
}

// Bits read from the most significant of each byte on, as a hint table
// holds them.
class BitReader {
public:
    explicit BitReader(const QORArray<unsigned char>& data) : m_data(data) {}
    bool Read(unsigned int count, uint32_t& value) {
        value = 0;
        if (m_at + count > static_cast<unsigned long long>(m_data.GetSize()) * 8) return false;
        for (unsigned int i = 0; i < count; ++i, ++m_at) {
            const unsigned char byte = m_data.GetData()[m_at / 8];
            value = (value << 1) | ((byte >> (7 - m_at % 8)) & 1u);
        }
        return true;
    }

private:
    const QORArray<unsigned char>& m_data;
    unsigned long long m_at = 0;
};

}  // namespace

const GrammarBreach& PDFDoc::Reader::LinearizedStartBreach() {
    Reading& reading = *m_doc.m_reading;
    if (reading.linearizedRead) return reading.linearizedBreach;
    reading.linearizedRead = true;
    GrammarBreach& found = reading.linearizedBreach;
    std::string copy;
    const std::string_view bytes = InputBytes(copy);

    // The first object as poppler's parser reads it from the first byte of
    // the file, past comments and white space.
    size_t first = PDFTokenizer::PastBlanksAndComments(bytes, 0);
    MemoryInputStream input(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    PDFObjectParser parser(&input, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    auto read = TryReading([&] {
        return std::unique_ptr<PDFObj>(parser.ParseIndirectObject(static_cast<unsigned int>(first), false, false));
    });
    PDFObj* object = read ? read.Value().get() : nullptr;
    const PDFDictionary* dictionary = dynamic_cast<const PDFDictionary*>(object);
    if (dictionary == nullptr) {
        // poppler takes a file for linearized only where its first token is
        // an integer (the object's number): bytes before the header, as
        // some writers leave, make no linearized start.
        if (first >= bytes.size() ||
            !((bytes[first] >= '0' && bytes[first] <= '9') || bytes[first] == '+' || bytes[first] == '-'))
            return found;
        // A first object that does not read here is taken for a
        // linearization dictionary wherever it names one.
        const size_t end = bytes.find("endobj", first);
        const std::string_view span = bytes.substr(first, end == std::string_view::npos ? 4096 : end - first);
        if (span.find("Linearized") != std::string_view::npos)
            found = Breach(L"the first object names /Linearized but does not read", -1, static_cast<long long>(first));
        return found;
    }
    auto entry = [dictionary](const wchar_t* key) { return dictionary->GetDictEntry(QORStringW(key)); };
    if (entry(L"Linearized") == nullptr) return found;
    if (parser.KeysRepeated() != 0 || parser.TwoWayNames() != 0 || parser.HexStringsEndedEarly() != 0 ||
        object->GetReadTwoWays() != nullptr)
        return found = Breach(L"the linearization dictionary reads two ways", -1, static_cast<long long>(first));
    if (!PositiveNumber(entry(L"Linearized")) || Positive(entry(L"L")) != static_cast<long long>(bytes.size()))
        return found;

    // Taken for linearized. The first section it reads is the last
    // startxref's, counted from the first byte.
    const size_t start = SectionAfterFirstObject(bytes);
    if (m_doc.GetOffsetBase() != 0 || start == 0 || static_cast<long long>(start) != m_doc.GetLastXRefOffset())
        return found = Breach(
                   L"a linearization dictionary whose /L is the file's length leads a reader to another first section "
                   L"than the one the last startxref names",
                   -1, static_cast<long long>(start));

    // The pages, in the order of the tree; a page that would inherit an
    // attribute from a node above it is shown without it on that path.
    std::vector<unsigned int> pages;
    const long long count = Positive(entry(L"N"));
    bool inherits = false;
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
        return found = Breach(
                   L"a linearization dictionary whose /L is the file's length gives another page count (/N) "
                   L"than the page tree");
    if (inherits)
        return found = Breach(
                   L"a file taken for linearized holds a page that inherits an attribute, which the "
                   L"linearized reading of its pages does not");

    // The pages' objects on that path: /O for the page /P names (the first
    // by default), the others from the page offset hint table.
    long long firstPage = 0;
    if (const PDFInteger* p = dynamic_cast<const PDFInteger*>(entry(L"P")))
        if (p->GetValue() >= 0 && p->GetValue() < count) firstPage = p->GetValue();
    const long long firstObject = Positive(entry(L"O"));
    if (firstObject != pages[static_cast<size_t>(firstPage)])
        return found = Breach(
                   L"a linearization dictionary whose /L is the file's length names another object for the "
                   L"first page (/O) than the page tree",
                   firstObject);
    const PDFArray* hints = dynamic_cast<const PDFArray*>(entry(L"H"));
    const unsigned long hintParts = hints != nullptr ? hints->Size() : 0;
    const long long hintOffset = hintParts >= 2 ? Positive(hints->GetAt(0)) : 0;
    const long long hintLength = hintParts >= 2 ? Positive(hints->GetAt(1)) : 0;
    const long long secondLength = hintParts >= 4 ? Positive(hints->GetAt(3)) : 0;
    // Without hint data the pages come from the tree.
    if (hintLength > 0 || secondLength > 0) {
        const wchar_t* kHintsUnread =
            L"a file taken for linearized holds page offset hints that do not read here as one plain stream";
        // Compared without a sum: both values are the file's own.
        if (secondLength > 0 || hintOffset <= 0 || hintOffset > static_cast<long long>(bytes.size()) ||
            hintLength > static_cast<long long>(bytes.size()) - hintOffset)
            return found = Breach(kHintsUnread, -1, hintOffset);
        QORArray<unsigned char> data;
        const auto decoded = TryReading([&] {
            PDFObjectParser hintParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            std::unique_ptr<PDFObj> obj(
                hintParser.ParseIndirectObject(static_cast<unsigned int>(hintOffset), false, m_doc.m_encrypted));
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(obj.get());
            if (stream == nullptr || !stream->GetClosedTightly() ||
                dynamic_cast<const PDFInteger*>(stream->GetDictEntry(QORStringW(L"Length"))) == nullptr ||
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
            data = stream->GetDecodedData(&m_doc);
            return true;
        });
        if (!decoded || !decoded.Value()) return found = Breach(kHintsUnread, -1, hintOffset);
        BitReader bits(data);
        uint32_t least = 0, skipped = 0, width = 0;
        bool header = bits.Read(32, least) && bits.Read(32, skipped) && bits.Read(16, width) && width <= 32;
        // The rest of the header: page lengths, content streams, shared
        // objects, the fraction's widths.
        for (const unsigned int w : {32u, 16u, 32u, 16u, 32u, 16u, 16u, 16u, 16u, 16u})
            header = header && bits.Read(w, skipped);
        std::vector<uint32_t> objects(static_cast<size_t>(count), 0);
        for (size_t i = 0; header && i < objects.size(); ++i) {
            uint32_t extra = 0;
            header = bits.Read(width, extra);
            objects[i] = least + extra;
        }
        if (!header) return found = Breach(kHintsUnread, -1, hintOffset);
        // Object numbers by the table's order: the page /P names is /O;
        // the next in the table's order start at 1, each the one before
        // plus its count of objects.
        std::vector<uint32_t> numbered(objects.size(), 0);
        numbered[0] = static_cast<uint32_t>(firstObject);
        uint32_t next = 1;
        for (size_t i = 1; i < numbered.size(); ++i) {
            numbered[i] = next;
            next += objects[i];
        }
        for (size_t page = 0; page < pages.size(); ++page) {
            const long long p = static_cast<long long>(page);
            const size_t place = p > firstPage ? page : p < firstPage ? page + 1 : 0;
            if (numbered[place] != pages[page])
                return found = Breach(
                           L"the page offset hints of a file taken for linearized name another object "
                           L"for a page than the page tree",
                           numbered[place]);
        }
    }

    // A classic first section: a number it does not list is read from the
    // row at /T + 20 * number, which must be the number's newest row.
    const long long mainRows = Positive(entry(L"T"));
    if (mainRows > 0 && bytes.compare(start, 4, "xref") == 0) {
        std::set<unsigned int> listedFirst;
        const auto section = TryReading([&] {
            PDFObjectParser sectionParser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
            std::unique_ptr<PDFObj> sectionRead(
                sectionParser.ParseDirectObject(static_cast<unsigned int>(start), false));
            PDFXRefSection* rows = dynamic_cast<PDFXRefSection*>(sectionRead.get());
            if (rows == nullptr) return false;
            for (std::pair<unsigned int, XRefData> row; rows->TakeRow(row);) listedFirst.insert(row.first);
            std::unique_ptr<PDFObj> trailerRead(
                sectionParser.ParseDirectObject(static_cast<unsigned int>(start + rows->GetByteSize()), false));
            const PDFTrailer* trailer = dynamic_cast<const PDFTrailer*>(trailerRead.get());
            // A hybrid's stream rows are read besides; not followed here.
            if (trailer == nullptr) return false;
            const auto entries = trailer->GetValue();
            return entries.find(QORStringW(L"XRefStm")) == entries.end();
        });
        if (!section || !section.Value())
            return found = Breach(
                       L"a file taken for linearized starts at a classic section that does not read here "
                       L"as one without /XRefStm",
                       -1, static_cast<long long>(start));
        const XRefTable& table = m_doc.m_xrefTable;
        auto judge = [&](unsigned int number, const XRefTableData* record) {
            if (listedFirst.count(number) != 0) return true;
            const unsigned long long at = static_cast<unsigned long long>(mainRows) + kRowBytes * number;
            WindowRow row;
            const bool plain = PlainRowAt(bytes, at, row);
            if (record != nullptr && !record->isFree) {
                return !record->isCompressed && plain && row.type == 'n' && row.offset == record->offset &&
                       row.generation == record->generation;
            }
            // Free or unlisted: nothing there may read as a row in use.
            return (plain && row.type == 'f') || at >= bytes.size() ||
                   bytes.substr(static_cast<size_t>(at), kRowBytes).find('n') == std::string_view::npos;
        };
        for (const auto& [number, record] : table.NewestRecords(-1))
            if (!judge(number, record))
                return found = Breach(
                           L"the row a file taken for linearized reads at /T for a number is not its "
                           L"newest row",
                           number);
        for (const unsigned int number : reading.reached)
            if (!judge(number, table.FindXRefRecord(number, -1)))
                return found = Breach(
                           L"the row a file taken for linearized reads at /T for a number is not its "
                           L"newest row",
                           number);
    }
    return found;
}

}  // namespace QORPDFCoreLib
