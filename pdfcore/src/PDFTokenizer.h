// Lexer of PDF files: bytes of a stream in, PDFToken values out.
//
// Keeps a queue of pending tokens so callers can look ahead, and folds the
// three tokens of an indirect reference (integer, integer, R) into one. Token
// offsets are counted by the tokenizer itself from the position it was bound
// at, so they are absolute file offsets when the caller binds it correctly.
#pragma once

#include <istream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "PDFToken.h"

namespace QORPDFCoreLib {

class ReadAheadBuf;

// The tokens read ahead, oldest first: a ring of slots that tokens are moved
// into and out of, so that once it holds the longest look ahead a token
// costs no allocation of the queue's own. Growing moves the tokens: a
// reference to one holds until the queue is next added to.
class TokenQueue {
public:
    TokenQueue() = default;
    TokenQueue(const TokenQueue&) = delete;
    TokenQueue& operator=(const TokenQueue&) = delete;
    ~TokenQueue();

    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    PDFToken& front() { return m_slots[m_head]; }
    PDFToken& operator[](size_t i) { return m_slots[(m_head + i) & (m_slots.size() - 1)]; }
    void push_back(PDFToken&& token) {
        if (m_count == m_slots.size()) Grow();
        m_slots[(m_head + m_count) & (m_slots.size() - 1)] = std::move(token);
        ++m_count;
    }
    // The slot the next token goes to, emptied but keeping the room its
    // label had (a token read through a reference and popped leaves it):
    // a name written there costs no allocation. Queued only by Commit, so
    // a token left half-built by a failure is never seen.
    PDFToken& Tail() {
        if (m_count == m_slots.size()) Grow();
        PDFToken& slot = m_slots[(m_head + m_count) & (m_slots.size() - 1)];
        slot.Reset();
        return slot;
    }
    void Commit() { ++m_count; }
    // The slot keeps the token until it is reused; a large buffer it holds
    // (a comment, a string) goes now.
    void pop_front() {
        PDFToken& gone = m_slots[m_head];
        if (gone.Buffer().GetCapacity() != 0) gone.TakeBuffer();
        m_head = (m_head + 1) & (m_slots.size() - 1);
        --m_count;
        ++m_popped;
    }
    // How many tokens have left the front: the front is the same token for
    // as long as this count stays.
    size_t Popped() const { return m_popped; }
    void clear() {
        while (m_count != 0) pop_front();
        m_head = 0;
    }

private:
    void Grow();
    std::vector<PDFToken> m_slots;  // a power of two of them, or none
    size_t m_head = 0;
    size_t m_count = 0;
    size_t m_popped = 0;
};

namespace tokenizer_detail {
// The class of each byte: white space (NUL, tab, line feed, form feed,
// carriage return, space), a delimiter (% ( ) / < > [ ] { }), or neither (a
// regular character).
enum : unsigned char { kWhite = 1, kSeparator = 2 };
struct CharClasses {
    unsigned char of[256];
    constexpr CharClasses() : of() {
        for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) of[c] = kWhite;
        for (unsigned char c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) of[c] = kSeparator;
    }
};
inline constexpr CharClasses kCharClass{};
}  // namespace tokenizer_detail

class PDFTokenizer {
public:
    PDFTokenizer();
    PDFTokenizer(const PDFTokenizer&) = delete;
    PDFTokenizer& operator=(const PDFTokenizer&) = delete;

    // Binds the stream and counts from 0; neither seeks nor clears the
    // stream's state.
    void SetInputStream(std::istream* stream);
    // Binds a stream the caller has placed at `position`: clears its error
    // state and the queue and counts from `position`. Does not seek.
    void TokenizeFromPosition(std::istream* stream, unsigned int position);
    // Seeks the stream and sets the count; the queue stays.
    void SetByteOffset(unsigned int offset);
    unsigned int GetByteOffset() const { return m_byteOffset; }
    // No token is queued and the input goes on: a caller that reads bytes
    // itself may continue from GetByteOffset() and SetByteOffset() past them.
    bool IsIdle() const { return m_tokens.empty() && !m_endReached; }

    // The next token, left in the queue: valid until it is taken or the
    // tokenizer is next asked for a token.
    const PDFToken& Peek(bool skipEol);
    PDFToken Next(bool skipEol);
    bool NextWithParseInteger(int& value, bool skipEol);
    void Pop();
    // Exactly `length` raw bytes from the stream's current position.
    PDFToken ProcessStreamContents(unsigned int length);

    void CheckIs() const;

    // Lenient reading, as readers read a trailer: a '#' in a name that no
    // two hex digits follow stands for itself, and a hex string's bytes
    // that are no hex digits are passed over. Where each such token starts
    // is kept.
    void SetLenient(bool lenient) { m_lenient = lenient; }
    // For a scan that asks only where strings stand, not what they hold (a
    // search for references through data that may be anything): a literal
    // string is passed over to its closing parenthesis, as reading it would
    // end it, without its bytes or its spelling kept. Its token has no value;
    // a string that runs on through megabytes of binary data costs no copy.
    void SetStringValuesKept(bool kept) { m_stringValuesKept = kept; }
    const std::vector<unsigned int>& LenientTokens() const { return m_lenientAt; }
    // How many hex strings read leniently held a delimiter among their other
    // bytes: a reader that ends such a string at its first other byte reads
    // what follows as tokens of their own.
    size_t HexStringsEndedEarly() const { return m_hexEndedEarly; }
    // How many hex strings were begun, read leniently or not: the only
    // tokens lenient reading reads otherwise.
    size_t HexStringsBegun() const { return m_hexBegun; }
    // How many names read so far readers' lexers read two ways (a '#' with
    // one hexadecimal digit alone, or #00).
    size_t TwoWayNames() const { return m_twoWayNames; }

    // Inline and by table: every scan of the raw input asks these of each
    // byte.
    static bool IsPDFWhiteSpaceChar(char c) {
        return (tokenizer_detail::kCharClass.of[static_cast<unsigned char>(c)] & tokenizer_detail::kWhite) != 0;
    }
    static bool IsPDFSeparatorChar(char c) {
        return (tokenizer_detail::kCharClass.of[static_cast<unsigned char>(c)] & tokenizer_detail::kSeparator) != 0;
    }
    static bool IsRegularChar(char c) { return tokenizer_detail::kCharClass.of[static_cast<unsigned char>(c)] == 0; }
    static int GetHex(char c);
    static int GetOct(char c);

    // An unsigned integer at `at` in the plain form every lexer reads alike:
    // one to ten digits, at most 2^31-1, which no further digit follows.
    // `at` moves past it; false (and `at` anywhere) for any other bytes.
    static bool PlainUnsigned(std::string_view bytes, size_t& at, unsigned int& value);
    // The header "<number> <generation> obj" at `at` in its plainest form,
    // which every lexer reads alike: up to ten digits each, one space after
    // each, "obj" followed by white space or a delimiter, values up to
    // 2^31-1. `end`: just past "obj". False for any other form.
    static bool PlainObjectHeader(std::string_view bytes, size_t at, unsigned int& number, unsigned int& generation,
                                  size_t& end);

    // An object header "<number> <generation> obj" found in raw bytes.
    struct Header {
        size_t offset;  // where its number starts
        unsigned int number;
        unsigned int generation;
        bool keywordAlone;  // "obj" itself, not a longer word that starts with it
        size_t keyword;     // where its keyword starts
    };
    // Ways of finding headers in raw bytes: `kLines`, at the start of a
    // line (lines of at most 255 bytes, white space before the number
    // passed, the three tokens on the line), as this library's own rebuild
    // of a table that does not read takes them; `kTokens`, as a lexer reads
    // them anywhere in the bytes: comments and any white space between the
    // tokens, signed integers and leading zeros, and a number glued to what
    // stands before it. Both take a keyword that only starts with "obj".
    // Strings and stream data are not skipped. In the order of the bytes;
    // linear in their size.
    enum class HeaderForm { kLines, kTokens };
    static std::vector<Header> FindObjectHeaders(std::string_view bytes, HeaderForm form);
    // Only those whose keyword starts at `from` or after it; the bytes
    // before it are read as far back as a header's tokens reach.
    static std::vector<Header> FindObjectHeaders(std::string_view bytes, HeaderForm form, size_t from);
    // Where the keyword of each object header stands that some reader's scan
    // of the bytes takes for one: the headers of both forms above, so a
    // keyword that only starts with "obj" (a line scan compares three
    // bytes, a search back from the keyword does not look past it), inside
    // strings, comments and stream data too; never an "obj" without a
    // number and a generation before it. In the order of the bytes; linear
    // in their size.
    static std::vector<size_t> FindObjKeywords(std::string_view bytes, size_t from = 0);
    // Where a name token that reads as `/name` starts ("#xx" decoded as
    // readers decode it), in the raw bytes: strings and stream data are not
    // skipped. Linear in the size of the bytes.
    // With `prefix`, also the names that begin with `name` (PDFBox finds
    // object streams by the bytes "/ObjStm", whatever follows them).
    static std::vector<size_t> FindNames(std::string_view bytes, std::string_view name, bool prefix = false);
    // The same for several names in one pass over the bytes: the places of
    // each, in the order they are sought.
    struct NameSought {
        std::string_view name;
        bool prefix = false;
    };
    static std::vector<std::vector<size_t>> FindNames(std::string_view bytes, const std::vector<NameSought>& names);
    // Where `keyword` (or a name written with its slash) stands in the raw
    // bytes as a token of its own: nothing regular glued to it on either side
    // (a name's slash delimits it on the left). A byte search, as readers
    // that search for a keyword find it: a comment, a string or stream data
    // hold it too. All of them in order; the first from `from` on (only the
    // bytes up to it read); the last (only the bytes after it read). npos
    // for none.
    static std::vector<size_t> FindKeywords(std::string_view bytes, std::string_view keyword);
    static size_t FirstKeyword(std::string_view bytes, std::string_view keyword, size_t from = 0);
    static size_t LastKeyword(std::string_view bytes, std::string_view keyword);
    // The last place of `text` in `bytes`, as std::string_view::rfind, but
    // looked for by its first byte: rfind compares at every place, which over
    // a long stream before the last match costs a call per byte.
    static size_t LastBytes(std::string_view bytes, std::string_view text);
    // The first place at or after `at` that is neither white space nor in a
    // comment (a comment runs to the next CR or LF); the size for none.
    static size_t PastBlanksAndComments(std::string_view bytes, size_t at);

private:
    bool ProcessNext(bool skipEol);
    // A token of no label and no bytes (a delimiter, a keyword, a number, a
    // reference), written straight into the slot it takes.
    void Queue(PDFToken::PDFTokenKind kind, unsigned int start, unsigned int size, int integer = 0,
               const PDFReference& reference = PDFReference(0, 0)) {
        PDFToken& token = m_tokens.Tail();
        token.SetKind(kind);
        token.SetByteOffset(start);
        token.SetByteSize(size);
        token.SetInteger(integer);
        token.SetReference(reference);
        m_tokens.Commit();
    }
    // A token that carries its word, written into the room the slot's
    // label had.
    void QueueWord(PDFToken::PDFTokenKind kind, unsigned int start, unsigned int size, const std::wstring& word) {
        PDFToken& token = m_tokens.Tail();
        token.SetKind(kind);
        token.SetByteOffset(start);
        token.SetByteSize(size);
        token.Label().assign(word);
        m_tokens.Commit();
    }
    void PreprocessNext();
    void Prepare(bool skipEol);
    // Every byte of every token passes here: the common case, a byte in the
    // stream's buffer, stays inline; the stream's state follows as peek and
    // get would leave it.
    int PeekByte() const {  // -1 at the end of the input
        std::streambuf* buffer = m_inputStream->fail() ? nullptr : m_inputStream->rdbuf();
        const int c = buffer != nullptr ? buffer->sgetc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof()) return PeekPastEnd();
        return c;
    }
    unsigned char ReadByte() {
        std::streambuf* buffer = m_inputStream->fail() ? nullptr : m_inputStream->rdbuf();
        const int c = buffer != nullptr ? buffer->sbumpc() : std::char_traits<char>::eof();
        if (c == std::char_traits<char>::eof()) ReadFails();
        ++m_byteOffset;
        if (m_spelling) m_word += static_cast<wchar_t>(static_cast<unsigned char>(c));
        return static_cast<unsigned char>(c);
    }
    int PeekPastEnd() const;
    [[noreturn]] void ReadFails();
    // A name's characters up to its first '#' (`toHash`), or a word's, read
    // in one step where the stream reads bytes held in memory, the stream's
    // position and the count of bytes left as reading them one by one would
    // leave them.
    void TakeNameRun(std::wstring& into, bool toHash = true);
    // The stream's buffer where it shows the bytes ahead (the input in
    // memory, or a window of data decoded as they are read) and nothing asks
    // for each byte as it is read (a string's spelling); null otherwise.
    // What it shows may end before the input does: a step over them that
    // meets their end goes on byte by byte.
    ReadAheadBuf* InMemory() const { return m_spelling ? nullptr : Shown(); }
    // The stream's buffer where it shows the bytes ahead, whether or not a
    // spelling is kept; null otherwise. Asked before each token and each
    // run of its bytes: the answer for the buffer last asked about stands
    // while the stream reads through it.
    ReadAheadBuf* Shown() const {
        if (m_inputStream->fail()) return nullptr;
        const std::streambuf* buffer = m_inputStream->rdbuf();
        if (buffer != nullptr && buffer == m_typedBuffer) return m_typedInMemory;
        return TypeBuffer();
    }
    ReadAheadBuf* TypeBuffer() const;
    // White space up to the next token, passed in runs where the bytes
    // ahead are shown: a long run of it (data of zeros) costs no call per
    // byte. The byte after it where that byte is shown; -1 otherwise (at
    // the end of the input, or where the bytes are not shown).
    int PassWhiteRuns();
    // After the integer `number` that starts at `start`: where the input in
    // memory goes on with " g R" in the plainest form, one REFERENCE token
    // for the three, exactly as the tokens one by one fold into (see
    // PreprocessNext); false, and nothing read, otherwise.
    bool TakeReference(unsigned int start, unsigned int number);
    bool CheckForEOLMarker();
    bool CumulateWhiteSpaces();
    int ReadOctLiteral();
    int ReadHexLiteral();
    bool ParseHexString();
    // The pairs of hexadecimal digits that come next in a hex string, where
    // the bytes ahead are shown, read in one step: each as reading it by
    // ReadHexLiteral would read it, spelling included.
    void TakeHexPairs();
    void SkipWhiteSpaces();
    // Queues the string read since `start` with its bytes and spelling. A
    // long one (a signature's contents, spelled as wide characters, take a
    // hundred kB or more) hands them over instead of copying them; the next
    // string is then read into fresh room.
    void QueueString(PDFToken::PDFTokenKind kind, unsigned int start);
    static constexpr size_t kMovedSpelling = 4096;
    void ReadLiteralString(unsigned int start);
    void PassLiteralString(unsigned int start);
    void ReadName(unsigned int start);
    void ReadWord(unsigned int start);

    std::istream* m_inputStream;
    // The stream buffer InMemory last looked at, and what it found of it.
    mutable const std::streambuf* m_typedBuffer = nullptr;
    mutable ReadAheadBuf* m_typedInMemory = nullptr;
    std::wstring m_word;
    // While set, every byte read is added to m_word: the spelling of a
    // string as the file writes it.
    bool m_spelling;
    qorstd::QORArray<unsigned char> m_scratch;
    unsigned int m_byteOffset;
    TokenQueue m_tokens;
    // The count of tokens popped when the front was last looked past for a
    // reference to fold (PreprocessNext): a peek and the take after it ask
    // once. None after a rebinding or a seek.
    size_t m_preparedAt = static_cast<size_t>(-1);
    bool m_endReached;
    bool m_lenient = false;
    bool m_stringValuesKept = true;
    std::vector<unsigned int> m_lenientAt;
    size_t m_hexEndedEarly = 0;
    size_t m_hexBegun = 0;
    size_t m_twoWayNames = 0;
};

}  // namespace QORPDFCoreLib
