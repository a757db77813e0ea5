// The operators of a page's content as the readers' content lexers read
// them: past strings, comments and inline-image data, the page's streams
// read in order as the one content they make.
#pragma once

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
    // 'X' the XObject of a Do, 'G' the graphics state of a gs; an empty name
    // where the operator's operands are not that one name (readers take the
    // first, the last or none); an empty name too for a Do or gs among the
    // rest read as bytes. And kManyNamed alone once the content has named
    // XObjects and graphics states kManyUses times: mupdf gives up the rest
    // of a content after that many resources it misses, its streams counted
    // together.
    const std::vector<std::string>& Names() const { return m_names; }
    // Whether the content shows text (Tj, TJ, ', ") with no text object
    // open: PDFBox passes over such a show, poppler and mupdf draw it. A
    // text object is opened by BT alone here, though PDFBox opens one for
    // a Tm too: only where its operands are numbers, which is not followed.
    // Among the rest read as bytes, a show counts unless every reading has
    // a text object open there (see NoteRawOperators).
    bool ShownOutside() const { return m_shownOutside; }
    static constexpr const char* kManyNamed = "N";
    static constexpr unsigned kManyUses = 100;
    // How many times the content read so far names an XObject or a graphics
    // state; and such uses of a stream read before, taken as read again here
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
    // The bytes `text` of a token, searched as raw bytes are; true where
    // they hold the keyword.
    bool Holds(const std::wstring& text) const;
    bool FoundNow() {
        m_found = true;
        return true;
    }

    // The operands met since the last operator, as far as Tf asks:
    // nothing, a name, a name then a number, or anything else.
    enum class Operands { kNone, kName, kNameNumber, kOther };
    void OnName(std::string_view name) {
        // A name after other operands is not the only one: readers take
        // apart which they use.
        m_operands = m_operands == Operands::kNone ? Operands::kName : Operands::kOther;
        m_name.assign(name);
    }
    // A word: a number, an operand written as a word, or an operator,
    // which ends the operands. Asked of every word: the first byte sorts
    // most of them.
    void OnWord(std::string_view word) {
        const char c = word.empty() ? '\0' : word[0];
        if (static_cast<unsigned char>(c - '0') < 10 || c == '.' || c == '-' || c == '+') {
            m_operands = m_operands == Operands::kName ? Operands::kNameNumber : Operands::kOther;
        } else if (word.size() == 2 &&
                   ((c == 'T' && word[1] == 'f') || (c == 'D' && word[1] == 'o') || (c == 'g' && word[1] == 's'))) {
            if (c == 'T')
                NoteFont(m_operands == Operands::kNameNumber);
            else
                NoteDrawn(c == 'D' ? 'X' : 'G', m_operands == Operands::kName);
            m_operands = Operands::kNone;
        } else if (word.size() >= 4 && (word == "true" || word == "null" || word == "false")) {
            m_operands = Operands::kOther;
        } else {
            if (word.size() <= 2) OnOperator(c, word.size() == 2 ? word[1] : '\0');
            m_operands = Operands::kNone;
        }
    }
    // An operator of one or two bytes: the text object's bounds and shows.
    void OnOperator(char first, char second) {
        if (second == 'T' && (first == 'B' || first == 'E')) {
            m_textOpen = first == 'B';
        } else if (!m_textOpen && ((first == 'T' && (second == 'j' || second == 'J')) ||
                                   ((first == '\'' || first == '"') && second == '\0'))) {
            m_shownOutside = true;
        }
    }
    // Any other operand: a string, an array, a dictionary.
    void OnOperand() { m_operands = Operands::kOther; }
    // A Tf met: the name before it where `named`, else an empty one.
    void NoteFont(bool named);
    // A Do or gs met: the name before it where `named`, else an empty one.
    void NoteDrawn(char kind, bool named);
    // `name` of the kind `kind` among the names, where it is not yet.
    void NoteName(char kind, const std::string& name);

    Lexing m_lexing;
    Operands m_operands = Operands::kNone;
    std::string m_name;
    std::vector<std::string> m_fonts;
    std::vector<std::string> m_names;
    // Past a few names, those met are looked up here rather than along
    // m_names (a page may draw thousands of images).
    std::unordered_set<std::string> m_named;
    unsigned m_drawnUses = 0;
    bool m_found = false;
    bool m_textOpen = false;
    bool m_shownOutside = false;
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
