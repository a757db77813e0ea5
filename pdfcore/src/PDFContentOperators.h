// The operators of a page's content as the readers' content lexers read
// them: past strings, comments and inline-image data, the page's streams
// read in order as the one content they make.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "MemoryStream.h"

namespace QORPDFCoreLib {

// Whether the keyword endstream stands among the operators of a content,
// where some readers end the content and others read on. A word in a
// string or a comment, or a byte of an inline image's data, is no operator.
// Where readers may lex the bytes apart (an inline image whose end they may
// find at different places, a string or comment left open at the end of
// one of the page's streams, a token lenient lexers end early), the rest of
// the content is read as bytes: any "endstream" there decides, as some
// reader may take it for the keyword. Reads no further than it must:
// the first keyword found decides.
class ContentEndstreamScan {
public:
    // How the operators are found: a scan of the bytes that builds no token
    // (what reads alike for every lexer is stepped over, and the tokenizer
    // reads only what it must: a token past the bytes shown, one readers
    // read two ways, an inline image), or the tokenizer's tokens one by
    // one, the reading the scan must agree with.
    enum class Lexing { kBytes, kTokens };
    explicit ContentEndstreamScan(Lexing lexing = Lexing::kBytes) : m_lexing(lexing) {}

    // Reads the next stream of the content from `bytes`; true once the
    // keyword is found (nothing more need be read).
    bool Read(PieceStreamBuf& bytes);
    bool Found() const { return m_found; }
    // Whether the streams read so far leave the next one to be read as a
    // content of its own: outside any token, no word it could go on.
    // A text object left open is not: what the next stream shows is drawn
    // inside it.
    bool Neutral() const { return !m_raw && m_tail.empty() && !m_textOpen; }
    // Whether no operand waits for its operator: the next stream's fonts
    // are then its own.
    bool Operandless() const { return m_operands == Operands::kNone; }
    // The fonts the content selects, as the name operand of each Tf met
    // among its operators, each once in the order first met; an empty name
    // for a Tf whose operands are not a name and a number, which readers
    // take apart (some skip it, some take its last name, some its first).
    // Of the rest read as bytes, where the bytes Tf stand in it, an empty
    // name too: readers lex it apart, the font one of them selects there is
    // not known.
    const std::vector<std::string>& Fonts() const { return m_fonts; }
    // The resources the content names, each once in the order first met,
    // as its kind's letter then its name: 'F' the font of a Tf (as Fonts),
    // 'X' the XObject of a Do, 'G' the graphics state of a gs, 'S' the
    // shading of an sh, 'C' the colour space of a cs or CS, 'P' the pattern
    // of an scn or SCN, 'M' the marked content's properties of a BDC or DP,
    // 'm' those of a BDC under another tag than /OC; 'D' a device's colour
    // space (or the pattern one) by its own name, which some readers look
    // up among the colour spaces and others do not: by cs or CS (long
    // names), by g, rg or k and their stroking twins (long names), by an
    // inline image's /CS (long or short), with an empty name for an inline
    // image among the rest read as bytes, whose space is not known;
    // an empty name where the operator's operands are not the shape that
    // names one (readers take the first, the last or none); an empty name
    // too for a Do or gs among the rest read as bytes. And kManyNamed alone
    // once the content has named resources other than fonts kManyUses
    // times: mupdf gives up the rest of a content after that many resources
    // it misses, its streams counted together. Besides, kUnsetDrawn then
    // the name of each XObject a named Do draws while no font is selected:
    // a form takes the font of what draws it, so one that shows text before
    // its own Tf shows it with none there.
    const std::vector<std::string>& Names() const { return m_names; }
    static constexpr char kUnsetDrawn = 'x';
    // Whether the content shows text (Tj, TJ, ', ") with no text object
    // open: PDFBox passes over such a show, poppler and mupdf draw it. A
    // text object is opened by BT alone here, though PDFBox opens one for
    // a Tm too: only where its operands are numbers, which is not followed.
    // Among the rest read as bytes, a show counts unless every reading has
    // a text object open there (see NoteRawOperators).
    bool ShownOutside() const { return m_shownOutside; }
    // Whether the content shows text before any Tf selects a font, q ... Q
    // restoring the font as it stood: PDFBox draws such a show in a default
    // font, poppler and mupdf draw nothing. Read from a content's start,
    // where no font is selected (a page's content, an appearance). Among
    // the rest read as bytes, a show counts unless a font stood selected
    // there and the words Q met since cannot restore it away.
    bool ShownUnset() const { return m_shownUnset; }
    // Whether the content shows text by operands of another shape than
    // the show's own (Tj and ' one string, TJ one array, " two numbers and
    // a string): poppler takes the operator's count of operands from the
    // last, mupdf the last string (TJ the last array), PDFBox the first
    // (" its third), so that each may show another string or none. Not
    // asked of the rest read as bytes, whose operands are not known.
    bool ShownApart() const { return m_shownApart; }
    // Whether a font stands selected at the end of what was read.
    bool FontSelected() const { return m_fontDepth != kNoFont; }
    // The saves (q) left unrestored, the fewest that stood while the font
    // now selected was (kNoFont: none is), and whether a restore with no
    // save was passed over: what a stream read from the start leaves, so
    // that it can be taken up by a content it goes on (Continue) where no
    // restore was passed over.
    static constexpr size_t kNoFont = static_cast<size_t>(-1);
    size_t Depth() const { return m_depth; }
    size_t FontDepth() const { return m_fontDepth; }
    bool RestoredPast() const { return m_restoredPast; }
    // Goes on as if a stream that left `depth` and `fontDepth`, read from
    // the start with no restore passed over, had been read here.
    void Continue(size_t depth, size_t fontDepth) {
        const size_t at = m_depth;
        m_depth = depth < kNoFont - 1 - at ? at + depth : kNoFont - 1;
        if (fontDepth != kNoFont && fontDepth < kNoFont - 1 - at && at + fontDepth < m_fontDepth)
            m_fontDepth = at + fontDepth;
    }
    static constexpr const char* kManyNamed = "N";
    static constexpr unsigned kManyUses = 100;
    // How many times the content read so far names a resource other than a
    // font; and such uses of a stream read before, taken as read again here
    // (mupdf counts the misses of a page's streams together, as one run).
    unsigned DrawnUses() const { return m_drawnUses; }
    void CountDrawn(unsigned uses);

private:
    // The rest of the stream as bytes, and every stream after it.
    bool ReadRaw(PieceStreamBuf& bytes);
    // Bytes read raw: each operator among them that names a resource (Tf,
    // Do, gs) notes an unknown name of its kind, and a text show notes text
    // shown outside a text object unless every reading has one open there.
    void NoteRawOperators(std::string_view bytes);
    // A word of the bytes read raw ended: the operator it may be.
    void RawWord();
    // Whether the bytes read raw now are the data of an inline image no size
    // ends, before any EI: no reader resumes lexing before one.
    bool InRawImageData() const { return m_rawAtImage && !m_rawResumed; }
    // The bytes `text` of a token, searched as raw bytes are; true where
    // they hold the keyword.
    bool Holds(const std::wstring& text) const;
    bool FoundNow() {
        m_found = true;
        return true;
    }

    // The operands met since the last operator, as far as the operators
    // that name a resource ask: nothing, a name, a name then a number (Tf),
    // two names (BDC, DP), more names alone, numbers, numbers then a name
    // (scn, SCN), or anything else.
    enum class Operands { kNone, kName, kNameNumber, kNameName, kNames, kNumbers, kNumbersName, kOther };
    void OnName(std::string_view name) {
        // A name of the operands' own, not their first, is one some reader
        // may take for marked content's properties where others take
        // another operand or skip the operator.
        if (m_operands == Operands::kNone) {
            m_tagOC = name == "OC";
            m_tagged = true;
            m_tag.assign(name);
        } else if (m_nest == 0) {
            m_laterName = true;
        }
        if (m_nest == 0) m_shown = Shown::kOther;
        // Which of several names readers use they take apart: the last
        // one is kept, and the shape of the operands tells the rest.
        switch (m_operands) {
            case Operands::kNone: m_operands = Operands::kName; break;
            case Operands::kName: m_operands = Operands::kNameName; break;
            case Operands::kNameName:
            case Operands::kNames: m_operands = Operands::kNames; break;
            case Operands::kNumbers: m_operands = Operands::kNumbersName; break;
            default: m_operands = Operands::kOther; break;
        }
        m_name.assign(name);
    }
    // A word: a number, an operand written as a word, or an operator,
    // which ends the operands. Asked of every word: the first byte sorts
    // most of them.
    void OnWord(std::string_view word) {
        const char c = word.empty() ? '\0' : word[0];
        if (static_cast<unsigned char>(c - '0') < 10 || c == '.' || c == '-' || c == '+') {
            if (m_nest == 0)
                m_shown = m_shown == Shown::kNone     ? Shown::kNumber
                          : m_shown == Shown::kNumber ? Shown::kNumbers
                                                      : Shown::kOther;
            m_operands = m_operands == Operands::kName                                       ? Operands::kNameNumber
                         : m_operands == Operands::kNone || m_operands == Operands::kNumbers ? Operands::kNumbers
                                                                                             : Operands::kOther;
        } else if (c == ')') {
            // A stray closing parenthesis, a token of its own for the
            // tokenizer and a delimiter for the byte scan: an operand
            // either way, as readers' lexers take it.
            OnOperand();
        } else if (word.size() <= 3 && OnNamingOperator(c, word)) {
            EndOperands();
        } else if (word.size() >= 4 && (word == "true" || word == "null" || word == "false")) {
            OnOperand();
        } else {
            if (word.size() <= 2) OnOperator(c, word.size() == 2 ? word[1] : '\0');
            EndOperands();
        }
    }
    // An operator met: the next operands are read afresh.
    void EndOperands() {
        m_operands = Operands::kNone;
        m_shown = Shown::kNone;
        m_nest = 0;
        m_laterName = false;
        m_tagged = false;
    }
    // An operator that names a resource, noted with the name its operands
    // give (an empty one where readers take them apart); false for any
    // other word.
    bool OnNamingOperator(char first, std::string_view word) {
        const bool name = m_operands == Operands::kName;
        if (word.size() == 2) {
            const char second = word[1];
            if (first == 'T' && second == 'f') {
                // One whose operands readers take apart selects none here.
                NoteFont(m_operands == Operands::kNameNumber);
                if (m_operands == Operands::kNameNumber && m_fontDepth > m_depth) m_fontDepth = m_depth;
            } else if (first == 'D' && second == 'o') {
                NoteDrawn('X', name);
                if (name && m_fontDepth == kNoFont) NoteName(kUnsetDrawn, m_name);
            } else if (first == 'g' && second == 's')
                NoteDrawn('G', name);
            else if (first == 's' && second == 'h')
                NoteDrawn('S', name);
            else if ((first == 'c' && second == 's') || (first == 'C' && second == 'S'))
                NoteColorSpace(name);
            else if (first == 'D' && second == 'P')
                NoteProperties(false);
            else
                return false;
            return true;
        }
        if (word == "BDC")
            NoteProperties(true);
        else if (word == "BMC")
            NoteTag();
        else if (word == "scn" || word == "SCN")
            NotePattern();
        else
            return false;
        return true;
    }
    // A cs or CS met: the name before it, where that is not a device
    // space's or a pattern's, which no reader looks up.
    void NoteColorSpace(bool named);
    // A BDC or DP met: the second of two names before it names the
    // resources' /Properties; a dictionary or a tag alone names none. A
    // name among other operands (a number, a dictionary or a third name
    // beside it) is one readers take apart: poppler takes the last two
    // operands and skips the operator unless they are two names, mupdf
    // the last name after the first, PDFBox the last name. What a BDC
    // names under another tag than /OC is of a kind of its own ('m'):
    // poppler hides what follows an off group under any tag that starts
    // so, mupdf under /OC alone, PDFBox under any tag. A DP's name is of
    // the kind 'd': no reader hides anything by it. Where no second name
    // stands, PDFBox looks the tag itself up (NoteTag), and mupdf weighs a
    // dictionary given under /OC as the optional content it begins.
    void NoteProperties(bool begins);
    // A BMC met, or a BDC with no name but its tag: PDFBox alone looks the
    // tag up in /Properties and hides what follows an off group there
    // (the kind 'b'); where other names stand beside, which one it takes
    // is not told here (an empty name).
    void NoteTag();
    // An scn or SCN met: a name ending its operands (after the components
    // of an uncoloured pattern) names a pattern; components alone none.
    void NotePattern();
    // An operator of one or two bytes: the text object's bounds, the
    // graphics state's saves and restores, and shows.
    void OnOperator(char first, char second) {
        if (second == 'T' && (first == 'B' || first == 'E')) {
            m_textOpen = first == 'B';
        } else if ((first == 'q' || first == 'Q') && second == '\0') {
            // A restore with no save is passed over by every reader.
            if (first == 'q') {
                if (m_depth < kNoFont - 1) ++m_depth;
            } else if (m_depth > 0) {
                --m_depth;
                if (m_fontDepth > m_depth) m_fontDepth = kNoFont;
            } else {
                m_restoredPast = true;
            }
        } else if ((first == 'T' && (second == 'j' || second == 'J')) ||
                   ((first == '\'' || first == '"') && second == '\0')) {
            if (!m_textOpen) m_shownOutside = true;
            if (m_fontDepth == kNoFont) m_shownUnset = true;
            const Shown own = first == '"' ? Shown::kNumbersString : second == 'J' ? Shown::kArray : Shown::kString;
            if (m_shown != own) m_shownApart = true;
        } else if (first == 'g' || first == 'G' || first == 'k' || first == 'K' || first == 'r' || first == 'R') {
            NoteDeviceColour(first, second);
        }
    }
    // A g, rg or k (or a stroking twin) met: the device's space by its
    // name, once.
    void NoteDeviceColour(char first, char second);
    // Any other operand: a dictionary, a stray delimiter, a word.
    void OnOperand() {
        m_operands = Operands::kOther;
        if (m_nest == 0) m_shown = Shown::kOther;
    }
    // A string, literal or hex.
    void OnString() {
        const Shown shown = m_shown == Shown::kNone      ? Shown::kString
                            : m_shown == Shown::kNumbers ? Shown::kNumbersString
                                                         : Shown::kOther;
        OnOperand();
        if (m_nest == 0) m_shown = shown;
    }
    // An array or dictionary opened or closed: the names inside it are no
    // operands of their own.
    void OnOpen(bool array = false) {
        const Shown shown = array && m_shown == Shown::kNone ? Shown::kArray : Shown::kOther;
        OnOperand();
        if (m_nest == 0) m_shown = shown;
        ++m_nest;
    }
    void OnClose() {
        OnOperand();
        if (m_nest > 0) --m_nest;
    }
    // A Tf met: the name before it where `named`, else an empty one.
    void NoteFont(bool named);
    // A Do, gs or sh met: the name before it where `named`, else an empty
    // one.
    void NoteDrawn(char kind, bool named);
    // `name` of the kind `kind` among the names, where it is not yet.
    void NoteName(char kind, const std::string& name);

    Lexing m_lexing;
    Operands m_operands = Operands::kNone;
    // The operands since the last operator as a show asks them, outside
    // arrays and dictionaries: none, a string, an array, a number, two
    // numbers, two numbers then a string, or anything else.
    enum class Shown { kNone, kString, kArray, kNumber, kNumbers, kNumbersString, kOther };
    Shown m_shown = Shown::kNone;
    std::string m_name;
    // How deep in arrays and dictionaries the operands now stand, and
    // whether a name other than the first operand stood outside them.
    size_t m_nest = 0;
    bool m_laterName = false;
    // Whether the first operand is the name OC; whether it is a name, and
    // which.
    bool m_tagOC = false;
    bool m_tagged = false;
    std::string m_tag;
    std::vector<std::string> m_fonts;
    std::vector<std::string> m_names;
    // Past a few names, those met are looked up here rather than along
    // m_names (a page may draw thousands of images).
    std::unordered_set<std::string> m_named;
    unsigned m_drawnUses = 0;
    // The devices whose colour a g, rg or k set, a bit each.
    unsigned m_deviceColours = 0;
    bool m_found = false;
    bool m_textOpen = false;
    bool m_shownOutside = false;
    bool m_shownUnset = false;
    bool m_shownApart = false;
    // How many saves (q) stand unrestored, and the fewest that stood when a
    // font was selected: a restore below it unselects the font.
    size_t m_depth = 0;
    size_t m_fontDepth = kNoFont;
    bool m_restoredPast = false;
    // Readers may lex apart from here on: any bytes "endstream" decide.
    bool m_raw = false;
    // An unknown font noted for the bytes read raw.
    bool m_rawFont = false;
    // The rest read as bytes from the data of an inline image no size ends,
    // which no reader lexes before an EI: a text object is known there.
    bool m_rawAtImage = false;
    // Of the bytes read raw: whether they began (the state below set), a
    // text object was open where they began and is open now for every
    // reading, an ET met, an EI met, and no string, comment or hex string
    // begun past the first EI, so that a BT there is an operator for every
    // reading that resumes after an EI.
    bool m_rawBegun = false;
    bool m_rawStartOpen = false;
    bool m_rawOpen = false;
    bool m_rawClosed = false;
    bool m_rawResumed = false;
    bool m_rawClean = false;
    // The words Q among the bytes read raw: restores some reader may make.
    size_t m_rawRestores = 0;
    // The byte before, and the word the bytes read raw end with (up to
    // three bytes: no operator looked for is longer; m_rawLong past that).
    char m_rawPrevious = ' ';
    std::string m_rawWord;
    bool m_rawLong = false;
    // The word the last stream ended with, which the next one's first word
    // goes on for a lexer that joins the streams with nothing between: kept
    // where it begins the keyword.
    std::string m_tail;
    // Read as bytes: the last few bytes read, where the keyword may begin.
    std::string m_carry;

    friend class ContentInlineImage;
    friend class ContentLexing;
};

}  // namespace QORPDFCoreLib
