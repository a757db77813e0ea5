// The readers this library models, and every rule by which it finds that
// they read a document two ways. A document so judged opens, and every
// write is refused (PDFDoc::IsAmbiguous): each rule below is a refusal
// text, with a line naming the split among readers it stands for. The
// rules are judged in the files named beside each group; what each
// reader's rebuild takes is the table kReaderModels. Internal to pdfcore.
#pragma once

#include "PDFTokenizer.h"

namespace QORPDFCoreLib {

// How a rebuild of the cross-reference table finds object headers: the
// tokenizer's forms (PDFTokenizer::FindObjectHeaders), one per reader below.
using HeaderScan = PDFTokenizer::HeaderForm;

// ---- The readers the judgement "read two ways" stands for
//
// A reader that rebuilds the table reads the file on rules of its own
// grammar. The comparison of readings (PDFDocComparison.cpp) models what
// each such rebuild takes by these columns, and asks this table rather
// than a reader's name; a rule that holds for every reader alike needs no
// column.

// Which catalog a rebuild takes where no trailer or cross-reference stream
// dictionary of the file names one.
enum class RebuiltCatalog {
    kNamedOnly,  // none: it reads no document
    kByType,     // an object typed /Catalog, found by its type
};

// Which objects a rebuild reads as object streams (every one of the input,
// listed or not, as rebuilding readers all read them).
enum class RebuiltObjectStreams {
    kTyped,       // those whose dictionary has /Type /ObjStm
    kNamePrefix,  // any object whose bytes hold a name that starts with /ObjStm
};

struct ReaderModel {
    const char* reader;
    // Which header spellings its rebuild finds, and so which copy of a
    // number it takes (the last one it finds).
    HeaderScan headers;
    RebuiltCatalog catalog;
    RebuiltObjectStreams objectStreams;
};

constexpr ReaderModel kReaderModels[] = {
    // Lines of at most 255 bytes, the number first on its line.
    {"poppler", HeaderScan::kLines, RebuiltCatalog::kNamedOnly, RebuiltObjectStreams::kTyped},
    // A lexer's tokens anywhere in the bytes, across comments.
    {"mupdf", HeaderScan::kTokens, RebuiltCatalog::kByType, RebuiltObjectStreams::kTyped},
    {"qpdf", HeaderScan::kTokens, RebuiltCatalog::kNamedOnly, RebuiltObjectStreams::kTyped},
    // Back from each keyword obj: one white space byte, a one-digit
    // generation, the number (which may be glued to what stands before
    // it), past no comment; object streams found by the bytes "/ObjStm".
    {"PDFBox", HeaderScan::kBackward, RebuiltCatalog::kByType, RebuiltObjectStreams::kNamePrefix},
};

// Whether the readers' rebuilds split on a column: some take one value,
// others another.
template <class Column>
constexpr bool RebuildsSplitOn(Column ReaderModel::*column) {
    for (const ReaderModel& model : kReaderModels)
        if (model.*column != kReaderModels[0].*column) return true;
    return false;
}
// Whether some reader's rebuild takes `value` for a column.
template <class Column>
constexpr bool SomeRebuildTakes(Column ReaderModel::*column, Column value) {
    for (const ReaderModel& model : kReaderModels)
        if (model.*column == value) return true;
    return false;
}

// Every rebuild's scan: what one of them finds, that rebuild takes.
constexpr HeaderScan kRebuildScans[] = {HeaderScan::kLines, HeaderScan::kTokens, HeaderScan::kBackward};

constexpr bool RebuildScansAreTheReaders() {
    for (HeaderScan scan : kRebuildScans)
        if (!SomeRebuildTakes(&ReaderModel::headers, scan)) return false;
    for (const ReaderModel& model : kReaderModels) {
        bool listed = false;
        for (HeaderScan scan : kRebuildScans) listed = listed || scan == model.headers;
        if (!listed) return false;
    }
    return true;
}
static_assert(RebuildScansAreTheReaders(), "each reader's scan is a rebuild's scan, and each scan some reader's");

// ---- The rules, each by its refusal text

// -- The tail: where readers find startxref (PDFDocTail.cpp)
// Split: readers that look for startxref only in the last kilobyte rebuild; the others read the table.
inline constexpr wchar_t kFarTailText[] =
    L"The last startxref of the file stands more than a kilobyte before its end: some readers rebuild the "
    L"cross-reference data there, others read it, and no revision is added to it";
// Split: offsets counted from the first byte and from the header both find sections, read as two documents.
inline constexpr wchar_t kTwoBasesText[] =
    L"The cross-reference sections are found both counted from the first byte of the file and from its header, and "
    L"read as two different documents: readers disagree on its content, and no revision is added to it";
// Split: the tail names two sections; PDFBox takes the last before its last marker, the others the last.
inline constexpr wchar_t kTwoSectionsText[] =
    L"The end of the file names two different cross-reference sections (startxref): readers disagree on its newest "
    L"revision, and no revision is added to it";

// -- Rows and dictionaries of the sections (PDFDocRows.cpp)
// Split: a section reads only with its comments taken for white space: strict lexers rebuild, lenient ones read it.
inline constexpr wchar_t kCommentsText[] =
    L"A cross-reference section reads only when its comments are taken for white space: some readers rebuild the "
    L"table, and no revision is added to it";
// Split: a row leads to another header or none: poppler, mupdf and qpdf read that object, PDFBox the number's.
inline constexpr wchar_t kEntryText[] =
    L"The cross-reference entry of an object does not lead to its header (another object's, another generation or "
    L"none): readers rebuild the table or read another object, and no revision is added to it";
// Split: a generation written with a sign: some lexers read the object, others none.
inline constexpr wchar_t kSignedGenerationText[] =
    L"The header of an object writes its generation with a sign: some readers read no object there, others the "
    L"object, and no revision is added to it";
// Split: a classic row frees what its /XRefStm lists: mupdf and poppler read no object, the others the listed one.
inline constexpr wchar_t kHybridFreeText[] =
    L"A classic cross-reference section marks an object free that the cross-reference stream its /XRefStm names "
    L"lists: readers disagree on whether it exists, and no revision is added to it";
// Split: mupdf and qpdf take a cross-reference stream for its own number, poppler and PDFBox follow the rows.
inline constexpr wchar_t kXRefStreamNumberText[] =
    L"A cross-reference stream bears the number of an object that the rows readers follow place elsewhere (or "
    L"nowhere): some readers take the stream for that object, others the object, and no revision is added to it";
// Split: /Index out of order beside another section: PDFBox pairs the rows with other numbers.
inline constexpr wchar_t kIndexOrderText[] =
    L"A cross-reference stream lists its subsections (/Index) out of order and the file holds another section: some "
    L"readers pair its rows with other numbers and take the other section's objects, and no revision is added to it";
// Split: a negative /Size: poppler reads no document, the others read the rows.
inline constexpr wchar_t kXRefSizeText[] =
    L"A cross-reference stream gives a negative /Size: some readers read no document, others its rows, and no "
    L"revision is added to it";
// Split: a deciding key given twice: poppler takes the first value, mupdf, qpdf and PDFBox the last.
inline constexpr wchar_t kTrailerKeyText[] =
    L"A trailer or cross-reference stream dictionary gives a key that decides what is read (/Root, /Info, /Prev, "
    L"/XRefStm, /Encrypt, /Size, or how the section reads) twice with different values: readers take different "
    L"ones, and no revision is added to it";
// Split: a # escape with one hex digit, or #00, in a deciding dictionary: lexers split its entries otherwise.
inline constexpr wchar_t kTrailerEscapeText[] =
    L"A trailer or cross-reference stream dictionary holds a name with a # followed by one hexadecimal digit alone, "
    L"or #00: readers split its entries differently and may take another /Root or /Prev, and no revision is added "
    L"to it";
// Split: a hex string with delimiters among its bytes: some lexers end it early and read on as entries.
inline constexpr wchar_t kTrailerHexText[] =
    L"A trailer or cross-reference stream dictionary holds a hex string with delimiters among bytes that are no "
    L"hexadecimal digits: some readers end the string at the first such byte and read what follows it as entries, "
    L"and no revision is added to it";

// -- Objects as the parser reads them (PDFObjectParser.cpp, the marks of PDFObj::SetReadTwoWays)
// Split: one key twice with different values: poppler takes the first, the others the last.
inline constexpr wchar_t kRepeatedKeyText[] =
    L"A dictionary of the document gives one key twice with different values: readers read it differently (some "
    L"take the first, others the last), and no revision is added to it";
// Split: a # with one hex digit, or #00, in a name: lexers decode it differently.
inline constexpr wchar_t kNameEscapeText[] =
    L"A name of the document holds a # followed by one hexadecimal digit alone, or #00: readers read it "
    L"differently, and no revision is added to it";
// Split: a stray token: PDFBox reads no document or pairs "6 x R", mupdf drops the array, poppler keeps the rest.
inline constexpr wchar_t kStrayTokenText[] =
    L"An object the document reaches holds a token that is no PDF value (a stray word, brace or keyword): readers "
    L"recover from it differently (some read no document, others drop it or pair the tokens around it), and no "
    L"revision is added to it";

// -- The comparison of readings (PDFDocComparison.cpp)
// Split: an object stream lists one number twice: readers take different copies.
inline constexpr wchar_t kObjectStreamText[] =
    L"An object stream holds one object number twice: readers disagree on which counts, and no revision is added to "
    L"it";
// Split: a row's index in its object stream holds another object or none: readers go by the index or by the number.
inline constexpr wchar_t kObjectStreamIndexText[] =
    L"The cross-reference entry of an object names a place in its object stream that holds another object or none: "
    L"readers disagree on which object counts, and no revision is added to it";
// Split: an object stream stored in an object stream: readers disagree on what it holds.
inline constexpr wchar_t kNestedObjectStreamText[] =
    L"An object stream is itself stored in an object stream: readers disagree on the objects it holds, and no "
    L"revision is added to it";
// Split: a free row with a header in the input: poppler and PDFBox read that object, mupdf and qpdf none.
inline constexpr wchar_t kFreeHeaderText[] =
    L"An object the document refers to is marked free while the file holds a header of it: some readers read that "
    L"object, others none, and no revision is added to it";
// Split: a reference naming another generation than its row: readers disagree on whether it leads to the object.
inline constexpr wchar_t kGenerationText[] =
    L"A reference names another generation than its object's cross-reference entry: readers disagree on whether it "
    L"leads to the object, and no revision is added to it";
// Split: the table's reading and a rebuild (each scan's last header) take other bytes; judged on every document.
inline constexpr wchar_t kRebuiltText[] =
    L"Read as its cross-reference data lists it and as a rebuild of the table reads it (the last header of each "
    L"object number), the document shows different objects: readers disagree on its content, and no revision is "
    L"added to it";
// Split: the table readers follow does not read here: those that follow it may show other objects.
inline constexpr wchar_t kUnreadTableText[] =
    L"The cross-reference data that readers follow cannot be read here, and the table is rebuilt: readers that "
    L"follow it may show other objects, and no revision is added to it";
// Split: the input ends inside an object: a revision appended would read as its content.
inline constexpr wchar_t kOpenAtEndText[] =
    L"The input ends inside an object (no endobj after its last header): a revision appended to it would be read "
    L"as that object's content, and no revision is added to it";
// Split: copies in two object streams, or one and a header, differ: rebuilds read every object stream.
inline constexpr wchar_t kObjectStreamCopiesText[] =
    L"An object is held by two object streams, or by an object stream and a header of its own, with different "
    L"content: rebuilding readers read every object stream and disagree on which copy counts, and no revision is "
    L"added to it";
// Split: a rebuild may take another catalog: mupdf takes the later trailer's /Root.
inline constexpr wchar_t kRebuiltCatalogText[] =
    L"A rebuild of the cross-reference table may take another catalog (a trailer or cross-reference stream "
    L"dictionary of the file names another /Root, or the file holds more than one catalog): readers disagree on its "
    L"pages, and no revision is added to it";
// Split: /Length and endstream end a stream's data apart, past endobj: readers take different data.
inline constexpr wchar_t kStreamEndText[] =
    L"The data of a stream the document reaches are not closed by endstream where its /Length ends, and the first "
    L"endstream after them stands past the object's endobj: readers take different data for it, and no revision is "
    L"added to it";
// Split: no /Length ends the data at endstream: /Length, endstream and poppler's rebuild each give other data.
inline constexpr wchar_t kStreamLengthText[] =
    L"A stream the document reaches has no /Length that ends its data at endstream (none, no integer, or one "
    L"that misses): a rebuilding reader takes none of its data, the others read them to endstream, and no "
    L"revision is added to it";
// Split: a page-tree node typed against its place: PDFBox and this library go by /Type, poppler and mupdf by place.
inline constexpr wchar_t kPageTypeText[] =
    L"A node of the page tree is typed otherwise than its place (a page not typed /Page, a node with /Kids not "
    L"typed /Pages): some readers leave the page out or count other pages, others show it, and no revision is added "
    L"to it";
// Split: no dictionary names the catalog: rebuilds that find it by type (RebuiltCatalog) show pages, others none.
inline constexpr wchar_t kRootByTypeText[] =
    L"The table is rebuilt and no trailer or cross-reference stream dictionary names the catalog (/Root): some "
    L"readers find it by its type, others read no document, and no revision is added to it";
// Split: a dictionary key that is no name: PDFBox reads no document, poppler drops the dictionary, mupdf reads on.
inline constexpr wchar_t kUnparsedText[] =
    L"An object the document reaches stands where its cross-reference entry leads but does not parse here (a "
    L"dictionary key that is not a name): some readers read no document or drop the object, "
    L"others read what they can of it, and no revision is added to it";
// Split: Flate data with no zlib header: poppler shows nothing, mupdf and PDFBox the text.
inline constexpr wchar_t kRawDeflateText[] =
    L"A stream of the document is filtered with FlateDecode but its data have no zlib header: some readers show "
    L"its content, others none, and no revision is added to it";

}  // namespace QORPDFCoreLib
