// Every rule by which this library finds that readers reading a document
// from its cross-reference data read it two ways, as its refusal text with a
// line naming the split among readers it stands for. A document so judged
// opens, and every write is refused (PDFDoc::IsAmbiguous). None of them asks
// how a reader rebuilds a table: a file that some reader may rebuild is
// judged by the grammar of sound files (PDFDocGrammar.cpp) and the
// accounting of its bytes (PDFDocAccounting.cpp) instead. The rules are
// judged in the files named beside each group. Internal to pdfcore.
#pragma once

namespace QORPDFCoreLib {

// ---- The rules, each by its refusal text

// -- The tail: where readers find startxref (PDFDocTail.cpp)
// Split: offsets counted from the first byte and from the header both find sections, read as two documents.
inline constexpr wchar_t kTwoBasesText[] =
    L"The cross-reference sections are found both counted from the first byte of the file and from its header, and "
    L"read as two different documents: readers disagree on its content, and no revision is added to it";
// Split: the tail names two sections; PDFBox takes the last before its last marker, the others the last.
inline constexpr wchar_t kTwoSectionsText[] =
    L"The end of the file names two different cross-reference sections (startxref): readers disagree on its newest "
    L"revision, and no revision is added to it";

// -- Rows and dictionaries of the sections (PDFDocRows.cpp)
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

// Split: a reference written with a sign on its number or generation ("12 +0 R"): PDFBox reads an integer where a
// dictionary's value stands, the others a reference.
inline constexpr wchar_t kSignedReferenceText[] =
    L"An object the document reaches holds a reference whose number or generation is written with a sign: some "
    L"readers read a reference, others a number, and no revision is added to it";
// Split: a name longer than 127 bytes: mupdf cuts it short (two such names may become one), the others keep it.
inline constexpr wchar_t kLongNameText[] =
    L"A name of the document is longer than 127 bytes: some readers cut it short, so that two names may read as "
    L"one, others keep it whole, and no revision is added to it";
// Split: bytes other than spaces and one line end after the keyword stream: poppler skips to the line's end, mupdf
// and PDFBox start the data at such a byte.
inline constexpr wchar_t kStreamStartText[] =
    L"A stream of the document has bytes other than a line end (a tab, a form feed, a NUL) between the keyword "
    L"stream and its data: readers start its data at different bytes, and no revision is added to it";

// -- What the document reaches (PDFDocJudgement.cpp)
// Split: an object stream lists one number twice: readers take different copies.
inline constexpr wchar_t kObjectStreamText[] =
    L"An object stream holds one object number twice: readers disagree on which counts, and no revision is added to "
    L"it";
// Split: a row's index in its object stream holds another object or none: readers go by the index or by the number.
inline constexpr wchar_t kObjectStreamIndexText[] =
    L"The cross-reference entry of an object names a place in its object stream that holds another object or none: "
    L"readers disagree on which object counts, and no revision is added to it";
// Split: an object stream's index or objects laid out otherwise than every reader slices them alike (an offset
// not in plain digits, offsets not rising from 0 at /First, an object running past the next one's offset).
inline constexpr wchar_t kObjectStreamLayoutText[] =
    L"An object stream's index does not lay out its objects as every reader slices them (offsets in plain digits, "
    L"rising from the first object at /First, each object ending before the next one's offset): readers read its "
    L"objects cut short, shifted or not at all, and no revision is added to it";
// Split: an object stream stored in an object stream: readers disagree on what it holds.
inline constexpr wchar_t kNestedObjectStreamText[] =
    L"An object stream is itself stored in an object stream: readers disagree on the objects it holds, and no "
    L"revision is added to it";
// Split: a reference to a number no section lists (or lists as free) where the newest section is classic: poppler
// rebuilds on fetching it, and its rebuild reads no object stream, so the reached objects held in one are lost to
// it (a blank page); mupdf, qpdf and PDFBox read the reference as null and show them.
inline constexpr wchar_t kRebuildLosesHeldText[] =
    L"The document reaches an object the cross-reference data do not list while its newest cross-reference section "
    L"is a classic table and objects it reaches are held in object streams: a reader that rebuilds the table on "
    L"such a reference finds none of those objects, the others read them, and no revision is added to it";
// Split: a reference naming another generation than its row: readers disagree on whether it leads to the object.
inline constexpr wchar_t kGenerationText[] =
    L"A reference names another generation than its object's cross-reference entry: readers disagree on whether it "
    L"leads to the object, and no revision is added to it";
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
// Split: the keyword endstream inside a content stream's data: mupdf ends the content there, poppler and PDFBox read
// on.
inline constexpr wchar_t kContentEndstreamText[] =
    L"A content stream the document reaches holds the keyword endstream among its operators: some readers end its "
    L"content there, others draw what follows, and no revision is added to it";
// Split: a content selects with Tf a font the resources it is drawn with do not hold, or hold for some readers
// only (poppler looks on along the resources of what draws a form, the others do not): poppler draws no text
// after it, mupdf and PDFBox draw it in a font of their own.
inline constexpr wchar_t kContentFontText[] =
    L"A content stream the document reaches selects a font its resources do not hold for every reader: some "
    L"readers draw no text after it, others draw the text in a font of their own, and no revision is added to it";
// Split: a content shows text (Tj, TJ, ', ") with no text object open: PDFBox passes over the show (its text
// matrix is unset outside BT ... ET), poppler and mupdf draw it where the text position stands.
inline constexpr wchar_t kContentTextOutsideText[] =
    L"A content stream the document reaches shows text with no text object open: some readers pass over it, "
    L"others draw it, and no revision is added to it";
// Split: a content drawn from a fresh graphics state (a page's, an appearance) shows text before any Tf selects
// a font: PDFBox draws it in a default font, poppler and mupdf draw nothing.
inline constexpr wchar_t kContentNoFontText[] =
    L"A content stream the document reaches shows text before any font is selected: some readers draw it in a "
    L"font of their own, others draw nothing, and no revision is added to it";
// Split: a content shows text (Tj, TJ, ', ") by operands of another shape than the show's own: poppler takes as many
// operands as the operator has from the last and skips a show whose last is no string (TJ: no array), mupdf shows
// the last string among them (TJ: the last array), PDFBox the first (": its third) and skips it where that is none.
inline constexpr wchar_t kContentShowsText[] =
    L"A content stream the document reaches shows text by operands of another shape than the show's own: some "
    L"readers show one of them, others another or none, and no revision is added to it";
// Split: a content names a resource (draws with Do an XObject, sets with gs a graphics state, paints with sh a
// shading, selects with cs a colour space or with scn a pattern, begins with BDC optional content) by a name the
// resources of a form with its own lack where what draws it holds it (poppler looks on along those, the others do
// not: for optional content poppler hides what they show), or by a name none holds so often that mupdf gives up the
// rest of the content while the others draw it.
inline constexpr wchar_t kContentDrawnText[] =
    L"A content stream the document reaches names a resource (an XObject, a graphics state, a shading, a colour "
    L"space, a pattern, optional content) its resources do not hold for every reader: some readers draw what others "
    L"skip, or give up the rest of the content, and no "
    L"revision is added to it";
// Split: a content paints with a device's colour space (or the pattern one) by its own name while the resources hold
// a colour space under that name: for cs and CS mupdf takes the device's, poppler and PDFBox the entry; for g, rg
// and k (and their stroking twins) PDFBox takes the entry, poppler and mupdf the device's; for an inline image's
// /CS (the long name or the short) poppler and mupdf take the entry, PDFBox the device's.
inline constexpr wchar_t kContentDeviceNameText[] =
    L"A content stream the document reaches paints with a device's colour space (by cs, g, rg, k or an inline "
    L"image) while its resources hold a colour space under that device's own name: some readers paint with the "
    L"device's, others with the one held, and no revision is added to it";
// Split: a content begins optional content under /OC by a dictionary readers weigh apart: an off group untyped or
// typed otherwise than /OCG (poppler hides by the state of a group the catalog lists, mupdf and PDFBox go by the
// type), a membership dictionary with a visibility expression (poppler weighs it alone), under /AllOn or /AnyOff
// (mupdf weighs them wrongly) or a policy poppler does not know, of no array of groups typed /OCG, or given in
// the content itself (mupdf weighs it, poppler skips it); a group the catalog does not list (PDFBox alone weighs
// it by the default configuration); or a form's own (PDFBox looks for it in the page's resources, poppler and
// mupdf in the form's).
inline constexpr wchar_t kContentOptionalText[] =
    L"A content stream the document reaches begins optional content by a dictionary readers weigh apart (or, in a "
    L"form, find apart): some readers hide what others show, and no revision is added to it";
// Split: content data that inflate past what a reading may spend on them before the keyword endstream is known to
// stand or not among their operators: the readers that end the content there and those that read on may show it
// apart, and which is not known.
inline constexpr wchar_t kContentPastBudgetText[] =
    L"A content stream the document reaches inflates past the budget for decoding (a deflate bomb or a content far "
    L"larger than the file) before it is known whether it holds the keyword endstream among its operators, where "
    L"some readers end its content and others draw what follows, and no revision is added to it";
// Split: content data whose filters readers decode apart or not at all for content (a filter other than Flate, LZW,
// ASCIIHex, ASCII85 and RunLength; /F naming a filter that PDFBox does not take; a filter that is no name; bytes
// outside ASCIIHex's or ASCII85's alphabet; an LZW table that fills; predictor rows that do not fit; a damaged Flate
// block after some output, which poppler draws up to and mupdf drops with its last inflated piece): whether the
// keyword endstream stands among its operators for the readers that draw it is not known.
inline constexpr wchar_t kContentFilterText[] =
    L"A content stream the document reaches is filtered so that readers decode it apart or not at all (a filter "
    L"they do not decode content through, or data its filter reads apart): whether it holds the keyword endstream "
    L"among its operators, where some readers end its content and others draw what follows, is not known, and no "
    L"revision is added to it";
// Split: a content stream that does not read here (its data in another file, named by /F, which poppler and mupdf
// take for its filters where /Filter is not given): what readers draw of it is not known.
inline constexpr wchar_t kContentUnreadText[] =
    L"A content stream the document reaches does not read here (its data named in another file): whether it holds "
    L"the keyword endstream among its operators, where some readers end its content and others draw what follows, "
    L"is not known, and no revision is added to it";
// Split: a page tree readers walk on rules of their own: poppler, mupdf and PDFBox show other pages.
inline constexpr wchar_t kPageTreeText[] =
    L"The page tree is not written as every reader walks it (a node typed otherwise than its place, a /Count "
    L"that is not the count of pages below, a kid that is null, a number or no object, a node met twice, a "
    L"/Parent naming another node): readers show different pages, and no revision is added to it";
// Split: a catalog that is no plain dictionary (a stream): poppler looks for another trailer's /Root, the others
// read it.
inline constexpr wchar_t kRootKindText[] =
    L"The document's catalog is not a plain dictionary (a stream or another kind of value): some readers look for "
    L"another catalog, others read this one, and no revision is added to it";
// Split: an entry the readers' page code reads of another kind than they require (a stream where poppler asks for a
// dictionary: /Resources, a font, an annotation, its /AP, /OCProperties, an optional content group).
inline constexpr wchar_t kValueKindText[] =
    L"An entry the readers use to draw a page is of another kind than every reader requires (a stream or another "
    L"value where a dictionary is required): some readers use it, others pass it over or keep an inherited one, and "
    L"no revision is added to it";
// Split: a /Rotate that is not an integer multiple of 90 (a real, a number past 32 bits, another kind of value over
// an inherited one): poppler keeps 0 or the inherited value, PDFBox and mupdf read a number.
inline constexpr wchar_t kRotateText[] =
    L"A page's /Rotate is not an integer multiple of 90 (a real, a number past 32 bits, another kind of value): "
    L"readers turn the page differently, and no revision is added to it";
// Split: a page's /Contents whose member is not a stream (null, a number, an object the file does not hold):
// poppler draws nothing of the page, the others draw the streams there are.
inline constexpr wchar_t kContentsMemberText[] =
    L"A page's /Contents lists a member that is not a stream (null, a number, an object the file does not hold): "
    L"some readers draw nothing of the page, others the streams there are, and no revision is added to it";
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
