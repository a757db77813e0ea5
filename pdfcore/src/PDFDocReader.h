// The member functions that read a document's input: its tail, the chain
// of cross-reference sections and their rows, the rebuild, the judgement
// whether a revision may be added (the grammar of sound files and the
// accounting of the others' bytes) and the numbers the input names. They
// work on the document's fields and on what its reading keeps aside
// (PDFDocReading.h), and are kept out of the public header, which holds
// only what its users call. Defined in PDFDocTail.cpp, PDFDocRows.cpp,
// PDFDocRebuild.cpp, PDFDocJudgement.cpp, PDFDocGrammar.cpp,
// PDFDocAccounting.cpp, PDFDocNumbers.cpp and PDFDoc.cpp. Internal to pdfcore.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "PDFDocReading.h"
#include "qorpdfcore/PDFFilter.h"

namespace QORPDFCoreLib {

class ContentEndstreamScan;
class PDFStreamContent;
class PDFXRefSection;

// The reading's functions that leave the document as it is (the scans of
// the input they make once are kept in what its reading keeps aside): all
// that the document's const functions may call.
class PDFDoc::ConstReader {
public:
    explicit ConstReader(const PDFDoc& doc) : m_doc(doc) {}

    // One walk down the chain of sections, the way its mode reads them, and
    // the offsets one section names for the older data (both in
    // PDFDocTail.cpp).
    struct ChainWalk;
    struct SectionLinks;
    // Where the section at offset `named` stands, white space before it
    // passed (in a walk of the links, a hybrid's stream too); false where
    // the walk takes none there.
    bool LocateSection(ChainWalk& walk, long long named, unsigned int& located) const;
    // Whether the input holds at `offset` the header of `number` and
    // `generation` in its usual form, read without the tokenizer; false also
    // for any other form, which the tokenizer then reads.
    bool HasPlainHeader(unsigned int offset, unsigned int number, unsigned int generation) const;
    void ValidateAndRepairXRefData(PDFObjectParser& parser, unsigned int& objNum, XRefTableData& record) const;
    bool RepairEnabled() const;
    // Where each object number's last header stands in the input, found by
    // scanning the bytes; made once, on the first need.
    const std::map<unsigned int, std::pair<unsigned int, unsigned int>>& HeaderIndex() const;
    // The input's bytes where they lie; `copy` holds them only for a stream
    // that is not read from memory.
    std::string_view InputBytes(std::string& copy) const;
    // Where the cross-reference section that `offset` names begins: after
    // white space at the offset; the offset itself when no section is there.
    unsigned int LocateXRef(unsigned int offset) const;
    // Whether the input after `from` (the end of the startxref keyword
    // read) holds another "startxref" that does not name `offset`, in a
    // comment or not: other readers take the last one as the newest.
    bool TailNamesAnotherXRef(unsigned int from, long long offset) const;
    // Where the header stands: bytes before it (a mail or transfer prefix)
    // are allowed within the first kilobyte; 0 when there is none.
    unsigned int FindHeaderPosition() const;
    // A position in the input as the file's offsets count it.
    unsigned int AsWritten(unsigned int position) const;
    // Every object header of the input as this library's rebuild finds it
    // (ScanObjectHeaders), scanned once per reading. The input's bytes never
    // change under a reading (a save appends past them), so the scan stands
    // for as long as it lasts.
    const std::vector<ObjectHeader>& InputHeaders() const;

protected:
    const PDFDoc& m_doc;
};

// The reading of the input over a document it fills.
class PDFDoc::Reader : public PDFDoc::ConstReader {
public:
    explicit Reader(PDFDoc& doc) : ConstReader(doc), m_doc(doc) {}

    unsigned int SeekLastStartxref();
    // The offset a startxref keyword at `at` names, read by the tokenizer; -1 for none.
    long long StartxrefValue(size_t at);
    void LoadXRefTable();
    void WalkXRefChain(bool& streamSeen, bool& hybridSeen);
    // From the section the last startxref names (m_lastXRefOffset), each
    // located, down every /Prev (a hybrid's stream's own where it gives
    // one), a section met twice refused. False where a walk of the links
    // fails; a reading throws instead.
    bool WalkChain(ChainWalk& walk, PDFObjectParser& parser);
    // The steps of a reading: the section at `at` read into a new oldest
    // revision, and the stream its /XRefStm names (that stream's /Prev).
    SectionLinks ReadSection(ChainWalk& walk, PDFObjectParser& parser, unsigned int at);
    long long ReadHybridStream(ChainWalk& walk, PDFObjectParser& parser, long long xrefStm);
    // The steps of a walk of the links: the same, their links alone read.
    SectionLinks ReadLinks(PDFObjectParser& parser, unsigned int at);
    long long HybridStreamLinks(ChainWalk& walk, PDFObjectParser& parser, long long xrefStm);
    void ParseXRefSection(PDFXRefSection* section, PDFObjectParser& parser, bool& encrypt, unsigned int& xrefStm,
                          unsigned int& prev);
    void ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev);
    // hybrid: the stream named by a classic section's /XRefStm.
    void ParseXRefStream(unsigned int offset, PDFObjectParser& parser, bool& encrypt, unsigned int& prev, bool hybrid);
    // Notes the number of a cross-reference stream read at `position` as a
    // suspect where readers take it for another object.
    void JudgeXRefStreamNumber(unsigned int number, unsigned int position, unsigned int section);
    void LoadSecurityHandler();
    // Repair of a document whose cross-reference data cannot be used: one
    // revision rebuilt from the object headers found in the input.
    void ReconstructXRefTable();
    // What the file's offsets count from, with m_lastXRefOffset read: the
    // header's position or 0, whichever finds the chain of sections exactly
    // where its offsets point (see ProbeChain).
    void ChooseOffsetBase();
    // The positions of the sections and hybrid streams (white space before
    // them passed) that the chain reaches when its offsets count from
    // `base`; empty when one is missing or cannot be read. `exact`: each
    // stood right at its offset.
    std::vector<unsigned int> ProbeChain(unsigned int base, bool& exact);
    // Notes a row the walk of the sections meets: the first of a number is
    // its newest.
    void MeetRow(unsigned int number);
    // Whether an object stream that the newest entries name holds one object
    // number twice.
    bool ObjectStreamRepeatsANumber();
    // IsAmbiguous's reason, empty where a revision may be added: the
    // judgement itself, asked afresh of each Reader.
    QORStringW Judgement();
    // Makes this Reader's judgement that of what revisions added after the
    // first `end` bytes of the input, which `part` read: the content of
    // pages and forms held there unchanged (ContentHeld) is not read. Only
    // for a judgement that notes nothing for later readings (no memo): what
    // it passes over it did not judge.
    void PassOverContentHeldBy(const PDFDoc& part, size_t end) {
        m_held = &part;
        m_heldEnd = end;
    }
    // The reason, if any, that readers read two ways what the document
    // reaches from its trailer: a row or an object stream that leads them
    // to different objects, a value the parser marks, a stream's end, the
    // page tree. Notes the numbers reached and where the reached objects
    // leave the grammar of sound files (Reading::reached, reachedBreach).
    const wchar_t* ReachedAmbiguity();
    // Whether poppler, having rebuilt the table on a reached reference its
    // reading fails on, loses reached objects: it rebuilds only where the
    // newest section is classic, and its rebuild reads no object stream
    // (ReaderPaths.md P-GE-NONE, P-F-NONE).
    const wchar_t* RebuildLosesHeld(const std::vector<unsigned int>& reached);
    // The reason, if any, that the page tree is not written as every reader
    // walks it alike (see PDFDocJudgement.cpp), or a page's content is read
    // two ways (ContentReadTwoWays): its operators, or a resource it names
    // that the page's resources do not hold for every reader (NamesHeld);
    // or a form without resources of its own that no page draws holding
    // its names.
    const wchar_t* PageTreeReadTwoWays();
    // The reason, if any, that a value the readers' page code uses is of a
    // kind some reader refuses or reads otherwise (see PDFDocJudgement.cpp
    // and the kinds table of ReaderPaths.md): a catalog that is not a plain
    // dictionary; a stream or another value where a dictionary is required
    // (/Resources and its sub-dictionaries, a font, an annotation, its /AP,
    // /OCProperties, an optional content group, /AcroForm); a /Rotate that is
    // not an integer multiple of 90; a /Contents member that is not a stream.
    const wchar_t* RootKindReadTwoWays();
    const wchar_t* KindsReadTwoWays();
    // Why the content made of the streams `numbers` in order (a page's
    // /Contents, a form) is read two ways, null where it is not: the
    // keyword endstream among its operators as content lexers read them,
    // where some readers end the content and others read on; or data that
    // inflate past the budget for decoding before that is known. Each
    // stream is decoded once a judgement, a piece at a time.
    // `fonts`, where given, takes the resources the content names, fonts
    // and others (see ContentEndstreamScan::Names). `fresh`: readers draw
    // the content from a fresh graphics state (a page's, an appearance),
    // with no font selected; a form, a pattern or a glyph takes the state
    // of what draws it.
    const wchar_t* ContentReadTwoWays(const std::vector<unsigned int>& numbers,
                                      std::vector<std::string>* fonts = nullptr, bool fresh = false);
    // Whether an XObject that `names` (ContentEndstreamScan::Names) draws
    // where no font is selected, looked up in `resources` (those of the
    // object `owner`), is a form that shows text before it selects a font
    // of its own, or draws such a form so: it takes the state of what draws
    // it, and PDFBox draws that text in a default font where poppler and
    // mupdf draw nothing. A form that cannot be read to the end counts.
    bool DrawsUnsetText(const std::vector<std::string>& names, PDFObj* resources, unsigned int owner,
                        unsigned depth = 0);
    // The same of the form `form` drawn so with `resources` of `owner`.
    bool FormShowsUnset(unsigned int form, PDFObj* resources, unsigned int owner, unsigned depth);
    // Rows as a reading went by them, to be found the same by a later one.
    using ReachedRows = std::vector<std::pair<unsigned int, ReachedMemo::Place>>;
    // The kind's letter of the first of `names` (ContentEndstreamScan::
    // Names) that the resources `resources` (read through references) do
    // not hold for every reader, 0 where none: the readers look for a name
    // there alone, but for poppler, which looks on along the resources of
    // what draws a form; a name found there only is read two ways too. A
    // font must be held (readers draw a missing one apart); an XObject or
    // a graphics state none holds is skipped by every reader, where
    // `outermost` (a page's resources, which nothing draws) and the content
    // does not miss it so often that mupdf gives up the rest.
    // The rows of the objects read through references go to `rows`, where
    // given: what the verdict stands on besides the resources' holder.
    char NamesHeld(const std::vector<std::string>& names, PDFObj* resources, bool outermost,
                   ReachedRows* rows = nullptr);
    // Notes a name of the kind `kind` (NamesHeld's letter) held for some
    // readers only; nothing where 0.
    void Unheld(char kind);
    // The resources a page is drawn with: its own /Resources, or the
    // nearest of its parents', as every reader inherits them; the rows of
    // the parents read go to `rows`, where given.
    PDFObj* PageResources(PDFDictionary* page, std::vector<std::unique_ptr<PDFObj>>& owned,
                          ReachedRows* rows = nullptr);
    // Notes in `rows` (where given) the newest row of `number` and, for an
    // object in an object stream, that stream's row too: an update that
    // writes the stream anew leaves the object's own row as it was.
    void NoteRow(unsigned int number, ReachedRows* rows) const;
    // The contents the object `number` (read as `obj`, or read here where
    // null) leads readers to draw besides a page's /Contents, each judged as
    // a content of its own once a judgement (ContentReadTwoWays), unless the
    // signed part holds it and what leads to it unchanged (ContentHeld) or
    // an earlier reading of these bytes read it so: itself, where it is a
    // form however its /Subtype is written or a tiling pattern; an
    // annotation's appearance streams, in every state; a Type3 font's glyph
    // procedures; a soft mask's group. Each one's names are asked of its own
    // resources (a glyph's, of its font's), else noted for the pages that
    // draw it (m_fontsToVouch). `routes`: whether it leads to any
    // but itself, to be asked again where it is met unchanged.
    const wchar_t* ContentRoutesReadTwoWays(unsigned int number, PDFObj* obj, bool& routes);
    // Notes in the memo the streams read by ContentRoutesReadTwoWays as
    // contents of their own.
    void NoteRoutedContents();
    // Whether a page or form `owner` reads the content a signed part of the
    // input held as it stands (see PassOverContentHeldBy): `owner` and, where
    // its /Contents (`contents`) names an array, that array, and every
    // stream of `streams`, held unchanged. False where no part is held.
    bool ContentHeld(unsigned int owner, PDFObj* contents, const std::vector<unsigned int>& streams);
    // Whether the newest row of `number` is the held part's row of it, an
    // object in use at the same place, read without decrypting from bytes
    // all within that part; of a stream, its data too, ended where its
    // /Length says, its /Length direct or an integer held so, its filters
    // and their parameters direct.
    bool HeldUnchanged(unsigned int number, bool lengthOf = false);
    // Reads the stream `number` into `scan`, decoded through its filters as
    // readers decode it to draw it; `why` where it cannot be known what it
    // holds: data that decode past what a reading may spend on them
    // (kContentPastBudgetText), filters readers decode apart or not at all
    // (kContentFilterText).
    void ReadContentStream(unsigned int number, ContentEndstreamScan& scan, const wchar_t*& why);
    // The filters of a content stream as readers take them, names and
    // parameters resolved where references name them; false where readers
    // take them apart.
    bool ContentFilters(const PDFStreamContent& stream, std::vector<FilterStep>& steps);
    // Why the object the newest row of `number` names, a stream, is read two
    // ways by its end: no endstream closes its data where its /Length ends
    // and the first one after them stands past its endobj, or its /Length
    // is of no use for its data; null when neither.
    const wchar_t* StreamEndMissed(unsigned int number);
    // The newest object of a number as far as its references go: the kept
    // object when there is one; else read aside, without a stream's data and
    // without decrypting (neither holds a reference), and owned by `owned`,
    // so that a walk of the whole document neither copies every stream nor
    // keeps every object. Null for a free or unlisted number. A class of
    // this library's whose rules fail on what they follow is passed over:
    // the object reads as readers read it.
    PDFObj* ReadForReferences(unsigned int objNum, std::unique_ptr<PDFObj>& owned);
    // The same, for an object the pages read again and again (the resources
    // they share): the last few read are kept aside for this judgement,
    // each held by `holder` too, so that dropping it here frees nothing in
    // use.
    PDFObj* ReadShared(unsigned int objNum, std::shared_ptr<PDFObj>& holder);
    // Whether the object `objNum` reads here as a value, not null: as each
    // page asks of the names its content selects, answered once a judgement.
    bool ReadsAsValue(unsigned int objNum);
    // For the memo of reached objects: the row of `number`, read as `obj`,
    // and the rows its reading went by besides (its object stream, a
    // stream's indirect /Length). False where the reading went by values
    // the memo does not follow (references among a stream's filters or an
    // object stream's counts), which is then read again each time.
    bool NoteLookUps(unsigned int number, const PDFObj& obj, ReachedMemo::Entry& entry);
    // What an earlier reading of these bytes learned of `number`
    // (JudgeAsAGrowthOf), where every row it went by still names the same
    // place; null otherwise.
    const ReachedMemo::Entry* JudgedBefore(unsigned int number) const;
    const ReachedMemo::Node* WalkedBefore(unsigned int number) const;
    // What the object stream `number`, as the newest rows place it, holds at
    // each index, whether its index reads whole and holds a number twice: as
    // an earlier reading of these bytes found it where its rows are
    // unchanged, else decoded (into `scratch`, or noted in the memo). Null
    // where it is no stream typed /ObjStm or does not decode.
    const ReachedMemo::Stream* ObjectStreamFacts(unsigned int number, ReachedMemo::Stream& scratch);
    // Keeps the first reason the document is ambiguous.
    void NoteAmbiguity(const wchar_t* why);
    // Where the input's table leaves the grammar of sound files
    // (PDFDocGrammar.cpp): its header, tail, sections, rows and object
    // streams; read once. False (no breach) where it keeps to it.
    const GrammarBreach& TableGrammarBreach();
    // Where a linearization dictionary whose /L is the length of the input
    // leads a reader to read the file otherwise than from the section its
    // last startxref names (PDFDocLinearized.cpp); read once. False (no
    // breach) where no reader takes the file for linearized, or where the
    // linearized reading and the table's show the same. Where that reading
    // only rebuilds the table, Reading::linearizedRebuild says so instead.
    const GrammarBreach& LinearizedStartBreach();
    // For a file outside the grammar: whether its bytes hold what a rebuild
    // could take that the table does not list, or copies of the objects
    // `reached` other than the table's (PDFDocAccounting.cpp); `why` then
    // names what was found and where.
    bool AccountingRefuses(const std::vector<unsigned int>& reached, QORStringW& why);
    // Whether a stream of the input, read by ReadForReferences, is one that
    // some readers decode and others cannot: /FlateDecode over data without
    // a zlib header, as the filters before it in its chain (ASCIIHex,
    // ASCII85, RunLength) leave them.
    bool StreamReadTwoWays(PDFObj* obj, bool fromInput);
    // Parts of a rebuild: the trailer entries of the last trailer and
    // cross-reference stream dictionaries, and the objects of the object
    // streams found in the input.
    void TakeRebuiltTrailer(std::string_view bytes, const std::vector<ObjectHeader>& headers);
    void PlaceObjectStreamObjects(std::string_view bytes, const std::vector<ObjectHeader>& headers);
    bool RebuiltTableHasCompressedObjects();
    // The numbers above the listed ones that the input's references name;
    // read on the first new object. PDFException ERR_MALFORMED_DOCUMENT,
    // naming it, when an object stream a row names cannot be decoded.
    void CollectNamedNumbers();
    // Notes the /Size of a trailer or cross-reference stream dictionary
    // read (Reading::sizeFloor).
    void NoteTrailerSize(long long size);

private:
    // The rules of AccountingRefuses, one step each (PDFDocAccounting.cpp).
    class Accounting;
    // The steps of LinearizedStartBreach, in the order poppler takes them.
    struct LinearizedStart;
    bool LinearizedDictionary(std::string_view bytes, LinearizedStart& lin);
    GrammarBreach LinearizedFirstSection(std::string_view bytes, LinearizedStart& lin);
    GrammarBreach LinearizedPageCount(LinearizedStart& lin);
    GrammarBreach LinearizedHintedPages(std::string_view bytes, LinearizedStart& lin);
    GrammarBreach LinearizedMainRows(std::string_view bytes, const LinearizedStart& lin);

    PDFDoc& m_doc;  // the same document as ConstReader's, to change
    // What NoteLookUps found of the object stream it went by last (the
    // objects of one stream are met together): its object, whether the
    // memo follows what its dictionary looks up, and those rows.
    struct HolderLooks {
        unsigned int number = 0;
        const PDFObj* obj = nullptr;
        bool followed = false;
        std::vector<std::pair<unsigned int, ReachedMemo::Place>> lookedUp;
    } m_lastHolder;
    // The content streams this judgement read as contents of their own
    // (a form, a page's first stream): whether each held the keyword, and
    // whether it left the next stream to be read as a content of its own.
    struct ContentJudged {
        bool found = false;
        bool neutral = false;
        bool shownOutside = false;
        bool shownUnset = false;
        bool shownApart = false;
        // What it left of the graphics state (ContentEndstreamScan::Depth,
        // FontDepth), for a content it goes on; and whether it restored a
        // save it did not make, which that leaves unknown.
        size_t depth = 0;
        size_t fontDepth = 0;
        bool restoredPast = false;
        std::vector<std::string> fonts;
        // Its XObjects and graphics states named, counted again each time
        // a content goes on with it (ContentEndstreamScan::DrawnUses).
        unsigned drawnUses = 0;
    };
    std::map<unsigned int, ContentJudged> m_contentJudged;
    // FormShowsUnset by the form and the object whose resources it is drawn
    // with (its own, where it has them): false while it is being asked, as
    // a form drawing itself draws nothing more.
    std::map<std::pair<unsigned int, unsigned int>, bool> m_unsetShown;
    // The forms (and other contents) without resources of their own that
    // name resources: drawn with the resources of what draws them, which the
    // page tree's walk asks of each page that lists them; each one no page
    // vouches for (or one page does not) is read two ways.
    struct FontsToVouch {
        std::vector<std::string> fonts;
        bool vouched = false;
        // The kind's letter of a name a page drawing it does not hold.
        char refused = 0;
    };
    std::map<unsigned int, FontsToVouch> m_fontsToVouch;
    // A content selects a font the resources it is drawn with do not hold
    // for every reader: refused once no other cause is found (Judgement).
    bool m_fontsUnheld = false;
    // The same for an XObject drawn or a graphics state set by name.
    bool m_drawnUnheld = false;
    // The same for a device's colour space painted with where the
    // resources hold a colour space under the device's own name.
    bool m_deviceNamed = false;
    // The same for optional content begun by a dictionary readers weigh
    // apart (NamesHeld's 'O').
    bool m_optionalApart = false;
    // The streams this judgement read as contents of their own by the routes
    // other than a page's /Contents.
    std::set<unsigned int> m_routedContents;
    // Their fonts, where drawn with resources of their own (see
    // ReachedMemo::routedFonts).
    std::map<unsigned int, std::vector<std::string>> m_routedFonts;
    // Of each object the walk of the reached objects read by
    // ReadForReferences, by number where numbers lie close together: its
    // kind (PDFObj::GetKind) with kReachedKnown, and kReachedAppearance
    // where it is a dictionary with /AP; 0 where not read so. What the
    // kinds rule asks of a page's /Contents and of its annotations,
    // answered without reading them again.
    static constexpr unsigned char kReachedKnown = 0x80, kReachedAppearance = 0x40;
    std::vector<unsigned char> m_reachedKinds;
    // What ReadShared keeps, the newest last, and ReadsAsValue's answers.
    std::vector<std::pair<unsigned int, std::shared_ptr<PDFObj>>> m_shared;
    std::unordered_map<unsigned int, bool> m_readsAsValue;
    // The bytes this judgement inflated of contents, all streams together.
    size_t m_contentInflated = 0;
    // The signed part whose unchanged content this judgement passes over
    // (PassOverContentHeldBy); none for IsAmbiguous's own.
    const PDFDoc* m_held = nullptr;
    size_t m_heldEnd = 0;
};

}  // namespace QORPDFCoreLib
