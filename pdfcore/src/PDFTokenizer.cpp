#include "PDFTokenizer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <typeinfo>

#include "MemoryStream.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

[[noreturn]] void Fail(const wchar_t* message) { throw PDFTokenizerException(message); }

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// A whole word that is an optionally signed decimal integer of 32 bits.
bool ParseInteger(const std::wstring& word, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == L'+' || word[i] == L'-')) negative = word[i++] == L'-';
    if (i == word.size()) return false;
    int64_t v = 0;
    for (; i < word.size(); ++i) {
        if (!IsDigit(word[i])) return false;
        v = v * 10 + (word[i] - L'0');
        if (v > static_cast<int64_t>(std::numeric_limits<int>::max()) + 1) return false;
    }
    if (negative) v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    value = static_cast<int>(v);
    return true;
}

// A whole word of the form [sign] digits [. digits] [e [sign] digits], with
// at least one mantissa digit (".5", "5." and "1e5" included). Infinities,
// NaNs and hexadecimal forms are words, not numbers.
bool ParseReal(const std::wstring& word, double& value, int& precision) {
    size_t i = 0;
    const size_t n = word.size();
    if (i < n && (word[i] == L'+' || word[i] == L'-')) ++i;
    size_t digits = 0;
    while (i < n && IsDigit(word[i])) ++i, ++digits;
    if (i < n && word[i] == L'.') {
        ++i;
        while (i < n && IsDigit(word[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (word[i] == L'e' || word[i] == L'E')) {
        ++i;
        if (i < n && (word[i] == L'+' || word[i] == L'-')) ++i;
        size_t expDigits = 0;
        while (i < n && IsDigit(word[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    if (i != n) return false;
    std::string narrow(word.begin(), word.end());  // ASCII only at this point
    const char* first = narrow.c_str();
    if (*first == '+') ++first;
    const char* last = narrow.c_str() + narrow.size();
    auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last) return false;
    const size_t point = word.find(L'.');
    precision = static_cast<int>(point == std::wstring::npos ? n : n - point - 1);
    return true;
}

}  // namespace

namespace {

// A document's judgement builds a parser for each object it reads aside,
// thousands of them, and each parser's queue its few slots, whose labels
// then take room for the names read into them. The slots of a queue that
// goes wait here, a few sets at most and each emptied, for the next queue
// to start from: neither the slots nor their labels' room are allocated
// again. Nothing of a token is kept but the room (see PDFToken::Reset).
// Whether the spare slots stand: a queue that goes after them (one held by
// an object that outlives the thread's own) keeps its slots to itself.
thread_local bool t_spareSlotsStand = false;
struct SpareSlots {
    static constexpr size_t kSets = 4;
    static constexpr size_t kMostSlots = 64;
    SpareSlots() { t_spareSlotsStand = true; }
    ~SpareSlots() { t_spareSlotsStand = false; }
    SpareSlots(const SpareSlots&) = delete;
    SpareSlots& operator=(const SpareSlots&) = delete;
    std::vector<PDFToken> sets[kSets];
    size_t count = 0;
};
thread_local SpareSlots t_spareSlots;

}  // namespace

TokenQueue::~TokenQueue() {
    if (!t_spareSlotsStand) return;
    SpareSlots& spare = t_spareSlots;
    if (m_slots.empty() || m_slots.size() > SpareSlots::kMostSlots || spare.count == SpareSlots::kSets) return;
    for (PDFToken& slot : m_slots) slot.Reset();
    spare.sets[spare.count++] = std::move(m_slots);
}

void TokenQueue::Grow() {
    SpareSlots& spare = t_spareSlots;
    if (m_slots.empty() && spare.count != 0) {
        m_slots = std::move(spare.sets[--spare.count]);
        m_head = 0;
        return;
    }
    const size_t capacity = m_slots.empty() ? 8 : m_slots.size() * 2;
    std::vector<PDFToken> slots;
    slots.reserve(capacity);
    for (size_t i = 0; i < m_count; ++i) slots.push_back(std::move((*this)[i]));
    // Built in place: a parser's first token grows the queue, and a token
    // made aside and moved in costs as much again.
    while (slots.size() < capacity) slots.emplace_back(PDFToken::EOL, 0u, 0u, 0);
    m_slots.swap(slots);
    m_head = 0;
}

PDFTokenizer::PDFTokenizer() : m_inputStream(nullptr), m_spelling(false), m_byteOffset(0), m_endReached(false) {}

void PDFTokenizer::SetInputStream(std::istream* stream) {
    m_inputStream = stream;
    m_typedBuffer = nullptr;
    m_preparedAt = static_cast<size_t>(-1);
    m_scratch.RemoveAll();
    m_word.clear();
    m_byteOffset = 0;
    m_tokens.clear();
    m_endReached = false;
}

void PDFTokenizer::TokenizeFromPosition(std::istream* stream, unsigned int position) {
    m_inputStream = stream;
    m_typedBuffer = nullptr;
    if (m_inputStream != nullptr) m_inputStream->clear();
    m_endReached = false;
    m_tokens.clear();
    m_byteOffset = position;
    m_preparedAt = static_cast<size_t>(-1);
}

void PDFTokenizer::SetByteOffset(unsigned int offset) {
    CheckIs();
    m_byteOffset = offset;
    m_preparedAt = static_cast<size_t>(-1);
    m_inputStream->clear();
    m_inputStream->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
}

void PDFTokenizer::CheckIs() const {
    if (m_inputStream == nullptr) Fail(L"Input stream is null!");
}

int PDFTokenizer::GetHex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

int PDFTokenizer::GetOct(char c) { return (c >= '0' && c <= '7') ? c - '0' : -1; }

bool PDFTokenizer::PlainUnsigned(std::string_view bytes, size_t& at, unsigned int& value) {
    const size_t start = at;
    unsigned long long read = 0;
    while (at < bytes.size() && at - start < 10 && bytes[at] >= '0' && bytes[at] <= '9')
        read = read * 10 + static_cast<unsigned int>(bytes[at++] - '0');
    if (at == start || read > 0x7FFFFFFFull || (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'))
        return false;
    value = static_cast<unsigned int>(read);
    return true;
}

bool PDFTokenizer::PlainObjectHeader(std::string_view bytes, size_t at, unsigned int& number, unsigned int& generation,
                                     size_t& end) {
    // Each number followed by exactly one space.
    auto integer = [&bytes, &at](unsigned int& value) {
        return PlainUnsigned(bytes, at, value) && at < bytes.size() && bytes[at++] == ' ';
    };
    if (!integer(number) || !integer(generation)) return false;
    if (bytes.size() - at < 4 || bytes.compare(at, 3, "obj") != 0) return false;
    const char after = bytes[at + 3];
    if (!IsPDFWhiteSpaceChar(after) && !IsPDFSeparatorChar(after)) return false;
    end = at + 3;
    return true;
}

int PDFTokenizer::PeekPastEnd() const {
    // A failed stream reads nothing more; one at its end says so as peek does.
    if (!m_inputStream->fail()) m_inputStream->setstate(std::ios::eofbit);
    return -1;
}

void PDFTokenizer::ReadFails() {
    // Reading past the end leaves the stream failed: the same error, at once.
    if (!m_inputStream->fail()) m_inputStream->setstate(std::ios::eofbit | std::ios::failbit);
    Fail(L"ReadByte error");
}

ReadAheadBuf* PDFTokenizer::TypeBuffer() const {
    std::streambuf* buffer = m_inputStream->rdbuf();
    if (buffer == nullptr) return nullptr;
    // The classes are final: their type alone tells, without a search of
    // the class tree (type names compare as text across libraries).
    ReadAheadBuf* memory = nullptr;
    if (typeid(*buffer) == typeid(MemoryStreamBuf))
        memory = static_cast<MemoryStreamBuf*>(buffer);
    else if (typeid(*buffer) == typeid(PieceStreamBuf))
        memory = static_cast<PieceStreamBuf*>(buffer);
    m_typedBuffer = buffer;
    m_typedInMemory = memory;
    return memory;
}

int PDFTokenizer::PassWhiteRuns() {
    for (;;) {
        ReadAheadBuf* memory = InMemory();
        if (memory == nullptr) return -1;
        size_t size = 0;
        const char* ahead = memory->Ahead(size);
        size_t n = 0;
        while (n < size && IsPDFWhiteSpaceChar(ahead[n])) ++n;
        memory->Pass(n);
        m_byteOffset += static_cast<unsigned int>(n);
        if (n < size) return static_cast<unsigned char>(ahead[n]);
        // Shown up to their end: more may follow (asking for the next byte
        // brings them, and marks the end of the input as reading it would).
        if (PeekByte() < 0) return -1;
    }
}

bool PDFTokenizer::TakeReference(unsigned int start, unsigned int number) {
    ReadAheadBuf* memory = InMemory();
    if (memory == nullptr) return false;
    size_t size = 0;
    const char* data = memory->Ahead(size);
    const std::string_view bytes(data, size);
    // White space, the generation in its plain form, white space and an R
    // that is a word of its own: no comment, sign or other spelling, which
    // the tokens one by one read.
    auto blanks = [&bytes](size_t& at) {
        const size_t from = at;
        while (at < bytes.size() && IsPDFWhiteSpaceChar(bytes[at])) ++at;
        return at > from;
    };
    size_t at = 0;
    unsigned int generation = 0;
    if (!blanks(at) || !PlainUnsigned(bytes, at, generation) || !blanks(at) || at >= bytes.size() || bytes[at] != 'R')
        return false;
    ++at;
    if (at < bytes.size() && IsRegularChar(bytes[at])) return false;
    // The R may go on in bytes not shown yet.
    if (at == bytes.size() && !memory->ShowsToTheEnd()) return false;
    memory->Pass(at);
    m_byteOffset += static_cast<unsigned int>(at);
    Queue(PDFToken::REFERENCE, start, m_byteOffset - start, 0, PDFReference(number, generation));
    return true;
}

void PDFTokenizer::TakeNameRun(std::wstring& into, bool toHash) {
    ReadAheadBuf* memory = InMemory();
    if (memory == nullptr) return;
    size_t size = 0;
    const char* ahead = memory->Ahead(size);
    size_t n = 0;
    while (n < size && IsRegularChar(ahead[n]) && (!toHash || ahead[n] != '#')) ++n;
    // Widened as bytes (no sign carried over), into the room `into` has
    // (an assignment from bytes would build a string of its own first).
    const unsigned char* run = reinterpret_cast<const unsigned char*>(ahead);
    if (into.capacity() < into.size() + n) into.reserve(into.size() + n);
    for (size_t i = 0; i < n; ++i) into.push_back(static_cast<wchar_t>(run[i]));
    memory->Pass(n);
    m_byteOffset += static_cast<unsigned int>(n);
}

bool PDFTokenizer::CheckForEOLMarker() {
    bool consumed = false;
    if (PeekByte() == '\r') {
        ReadByte();
        consumed = true;
    }
    if (PeekByte() == '\n') {
        ReadByte();
        consumed = true;
    }
    return consumed;
}

bool PDFTokenizer::CumulateWhiteSpaces() {
    for (;;) {
        const int c = PeekByte();
        if (c < 0 || !IsPDFWhiteSpaceChar(static_cast<char>(c))) return false;
        if (c == '\r' || c == '\n') {
            CheckForEOLMarker();
            return true;
        }
        ReadByte();
    }
}

void PDFTokenizer::SkipWhiteSpaces() {
    for (;;) {
        const int c = PeekByte();
        if (c < 0 || !IsPDFWhiteSpaceChar(static_cast<char>(c))) return;
        ReadByte();
    }
}

int PDFTokenizer::ReadOctLiteral() {
    int value = 0;
    bool bad = false;
    const unsigned char first = ReadByte();
    if (GetOct(static_cast<char>(first)) < 0) bad = true;
    value = first - '0';
    // One to three octal digits: an 8 or 9 after them is a byte of its own.
    for (int i = 0; i < 2; ++i) {
        const int c = PeekByte();
        if (c < '0' || c > '7') break;
        ReadByte();
        value = value * 8 + (c - '0');
    }
    return bad ? -1 : value;
}

int PDFTokenizer::ReadHexLiteral() {
    SkipWhiteSpaces();
    const int high = GetHex(static_cast<char>(ReadByte()));
    SkipWhiteSpaces();
    int low = 0;
    if (PeekByte() != '>') low = GetHex(static_cast<char>(ReadByte()));
    if (high < 0 || low < 0) return -1;
    return high * 16 + low;
}

void PDFTokenizer::TakeHexPairs() {
    // Spelled or not: the bytes passed here join the spelling below.
    ReadAheadBuf* memory = Shown();
    if (memory == nullptr) return;
    size_t size = 0;
    const char* ahead = memory->Ahead(size);
    size_t n = 0;
    for (; n + 1 < size; n += 2) {
        const int high = GetHex(ahead[n]);
        const int low = GetHex(ahead[n + 1]);
        if (high < 0 || low < 0) break;
        m_scratch.Add(static_cast<unsigned char>(high * 16 + low));
    }
    if (n == 0) return;
    if (m_spelling) {
        const unsigned char* run = reinterpret_cast<const unsigned char*>(ahead);
        // With room for the closing bracket: one byte past a full string
        // would move all of it into twice the room.
        m_word.reserve(m_word.size() + n + 1);
        for (size_t i = 0; i < n; ++i) m_word.push_back(static_cast<wchar_t>(run[i]));
    }
    memory->Pass(n);
    m_byteOffset += static_cast<unsigned int>(n);
}

bool PDFTokenizer::ParseHexString() {
    if (m_lenient) {
        const unsigned int start = m_byteOffset - 1;
        int high = -1;
        bool endsEarly = false;
        for (;;) {
            SkipWhiteSpaces();
            const int c = PeekByte();
            if (c < 0) return false;
            if (c == '>') {
                if (high >= 0) m_scratch.Add(static_cast<unsigned char>(high << 4));
                if (endsEarly) ++m_hexEndedEarly;
                return true;
            }
            ReadByte();
            const int v = GetHex(static_cast<char>(c));
            if (v < 0) {
                if (m_lenientAt.empty() || m_lenientAt.back() != start) m_lenientAt.push_back(start);
                endsEarly = endsEarly || IsPDFSeparatorChar(static_cast<char>(c));
                continue;
            }
            if (high < 0) {
                high = v;
            } else {
                m_scratch.Add(static_cast<unsigned char>(high * 16 + v));
                high = -1;
            }
        }
    }
    for (;;) {
        TakeHexPairs();
        SkipWhiteSpaces();
        if (PeekByte() == '>') return true;
        const int value = ReadHexLiteral();
        if (value < 0) return false;
        m_scratch.Add(static_cast<unsigned char>(value));
    }
}

namespace {
// Keeps the bytes of one string as they are read, until it is read whole or
// its reading fails.
class Spelling {
public:
    Spelling(bool& on, std::wstring& word) : m_on(on) {
        word.clear();
        m_on = true;
    }
    ~Spelling() { m_on = false; }
    Spelling(const Spelling&) = delete;
    Spelling& operator=(const Spelling&) = delete;

private:
    bool& m_on;
};
}  // namespace

namespace {
// The bytes that nest, close or escape inside a literal string; a table, so
// that passing over megabytes of string costs one look-up a byte.
struct StringStops {
    bool stop[256] = {};
    constexpr StringStops() {
        stop[static_cast<unsigned char>('(')] = true;
        stop[static_cast<unsigned char>(')')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
    }
};
constexpr StringStops kStringStops;
}  // namespace

void PDFTokenizer::PassLiteralString(unsigned int start) {
    ReadByte();  // the opening parenthesis
    size_t depth = 0;
    for (;;) {
        // Runs of bytes that neither nest, close nor escape, in one step
        // where they are shown.
        if (ReadAheadBuf* memory = InMemory()) {
            size_t size = 0;
            const char* ahead = memory->Ahead(size);
            size_t n = 0;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(ahead);
            while (n < size && !kStringStops.stop[bytes[n]]) ++n;
            memory->Pass(n);
            m_byteOffset += static_cast<unsigned int>(n);
        }
        const unsigned char c = ReadByte();
        if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == '(') {
            ++depth;
        } else if (c == '\\') {
            // Whatever follows a backslash (a line end, octal digits, any
            // other byte) neither nests nor closes: its first byte is
            // taken with it, the rest read as the string's bytes.
            if (PeekByte() < 0) Fail(L"Unexpected character in escape sequence");
            ReadByte();
        }
    }
    QueueString(PDFToken::LITERAL_STRING, start);
}

void PDFTokenizer::QueueString(PDFToken::PDFTokenKind kind, unsigned int start) {
    if (m_word.size() < kMovedSpelling) {
        m_tokens.push_back(PDFToken(kind, start, m_byteOffset - start, m_scratch, m_word));
        return;
    }
    m_tokens.push_back(PDFToken(kind, start, m_byteOffset - start, std::move(m_scratch), std::move(m_word)));
    // Moved from: valid, and made empty before the next token uses them.
    m_scratch.RemoveAll();
    m_word.clear();
}

void PDFTokenizer::ReadLiteralString(unsigned int start) {
    if (!m_stringValuesKept) {
        m_scratch.RemoveAll();
        m_word.clear();
        PassLiteralString(start);
        return;
    }
    Spelling spelling(m_spelling, m_word);
    ReadByte();  // the opening parenthesis
    size_t depth = 0;
    for (;;) {
        unsigned char c = ReadByte();
        if (c == ')') {
            if (depth == 0) break;
            --depth;
            m_scratch.Add(c);
        } else if (c == '(') {
            ++depth;
            m_scratch.Add(c);
        } else if (c == '\\') {
            if (PeekByte() < 0) Fail(L"Unexpected character in escape sequence");
            const int e = PeekByte();
            switch (e) {
                case 'n':
                    ReadByte();
                    m_scratch.Add('\n');
                    break;
                case 'r':
                    ReadByte();
                    m_scratch.Add('\r');
                    break;
                case 't':
                    ReadByte();
                    m_scratch.Add('\t');
                    break;
                case 'b':
                    ReadByte();
                    m_scratch.Add('\b');
                    break;
                case 'f':
                    ReadByte();
                    m_scratch.Add('\f');
                    break;
                case '(':
                case ')':
                case '\\':
                    ReadByte();
                    m_scratch.Add(static_cast<unsigned char>(e));
                    break;
                case '\r':
                case '\n': CheckForEOLMarker(); break;
                default:
                    if (e >= '0' && e <= '7') {
                        const int v = ReadOctLiteral();
                        if (v < 0) Fail(L"Unable to parse octal literal");
                        m_scratch.Add(static_cast<unsigned char>(v % 256));
                    } else {
                        // Not an escape: the backslash is dropped and the
                        // byte after it read as itself, as every reader does.
                        m_scratch.Add(static_cast<unsigned char>(ReadByte()));
                    }
            }
        } else if (c == '\r') {
            // An end of line in a string reads as one line feed, whichever
            // of CR, LF or CR LF the file has.
            if (PeekByte() == '\n') ReadByte();
            m_scratch.Add('\n');
        } else {
            m_scratch.Add(c);
        }
    }
    // The token spans the string from its opening to its closing parenthesis,
    // and keeps those bytes as its spelling.
    QueueString(PDFToken::LITERAL_STRING, start);
}

void PDFTokenizer::ReadName(unsigned int start) {
    ReadByte();  // the slash
    // Read straight into the slot the token takes, in the room a name
    // before it left there.
    PDFToken& token = m_tokens.Tail();
    std::wstring& label = token.Label();
    bool twoWays = false;
    for (;;) {
        TakeNameRun(label);
        const int c = PeekByte();
        if (c < 0 || !IsRegularChar(static_cast<char>(c))) break;
        ReadByte();
        if (c != '#') {
            label += static_cast<wchar_t>(static_cast<unsigned char>(c));
            continue;
        }
        // Readers' lexers take exactly the two bytes after "#" when both are
        // hexadecimal digits. Before anything else the "#" is a character
        // of the name for all of them, and the byte after it is read as
        // any other. With one digit alone they split: some take the byte
        // after the digit into the escape, whatever it is, others keep the
        // "#"; and #00 ends the name for some of them. Such a name is read
        // as most of them read it, and marked.
        const int first = PeekByte();
        const int high = first < 0 ? -1 : GetHex(static_cast<char>(first));
        if (high < 0) {
            label += L'#';
            continue;
        }
        ReadByte();
        const int second = PeekByte();
        const int low = second < 0 ? -1 : GetHex(static_cast<char>(second));
        if (low < 0) {
            label += L'#';
            label += static_cast<wchar_t>(first);
            twoWays = true;
            continue;
        }
        ReadByte();
        if (high == 0 && low == 0) twoWays = true;
        label += static_cast<wchar_t>(high * 16 + low);
    }
    token.SetKind(PDFToken::NAME);
    token.SetByteOffset(start);
    token.SetByteSize(m_byteOffset - start);
    if (twoWays) {
        token.SetReadTwoWays();
        ++m_twoWayNames;
    }
    m_tokens.Commit();
}

bool PDFTokenizer::ProcessNext(bool skipEol) {
    CheckIs();
    if (m_endReached) return false;
    // The byte the token starts with, where passing the white space before
    // it showed that byte: no more white space follows to pass.
    int first = -1;
    if (skipEol) {
        first = PassWhiteRuns();
        if (first < 0)
            while (CumulateWhiteSpaces()) {
            }
    } else if (CumulateWhiteSpaces()) {
        Queue(PDFToken::EOL, m_byteOffset, 0);
        return true;
    }
    m_word.clear();
    m_scratch.RemoveAll();
    const unsigned int start = m_byteOffset;
    const int c = first >= 0 ? first : PeekByte();
    switch (c) {
        case '%': {
            ReadByte();
            for (;;) {
                const int b = PeekByte();
                if (b < 0 || b == '\r' || b == '\n') break;
                m_scratch.Add(ReadByte());
            }
            const unsigned char* s = m_scratch.GetData();
            const size_t n = m_scratch.GetSize();
            if (n > 6 && s[0] == 'P' && s[1] == 'D' && s[2] == 'F' && s[3] == '-') {
                std::wstring version;
                for (size_t i = 4; i < 7; ++i) version += static_cast<wchar_t>(s[i]);
                m_tokens.push_back(PDFToken(PDFToken::PDF_HEADER, start, m_byteOffset - start, version));
            } else if (n == 4 && s[0] == '%' && s[1] == 'E' && s[2] == 'O' && s[3] == 'F') {
                Queue(PDFToken::EOF_MARKER, start, m_byteOffset - start);
            } else {
                m_tokens.push_back(PDFToken(PDFToken::COMMENT, start, m_byteOffset - start, m_scratch));
            }
            return true;
        }
        case '(': ReadLiteralString(start); return true;
        case '/': ReadName(start); return true;
        case '<':
            ReadByte();
            if (PeekByte() == '<') {
                ReadByte();
                Queue(PDFToken::DICT_BEGIN, start, 2);
                return true;
            }
            {
                ++m_hexBegun;
                Spelling spelling(m_spelling, m_word);
                m_word = L"<";
                if (!ParseHexString()) Fail(L"Unable to parse hex string");
                ReadByte();  // the closing bracket
                QueueString(PDFToken::HEX_STRING, start);
                return true;
            }
        case '>':
            ReadByte();
            if (PeekByte() == '>') {
                ReadByte();
                Queue(PDFToken::DICT_END, start, 2);
            } else {
                Queue(PDFToken::GREATER_THAN, start, 1);
            }
            return true;
        case '[':
            ReadByte();
            Queue(PDFToken::ARRAY_BEGIN, start, 1);
            return true;
        case ']':
            ReadByte();
            Queue(PDFToken::ARRAY_END, start, 1);
            return true;
        case '{':
            ReadByte();
            Queue(PDFToken::BRACE_BEGIN, start, 1);
            return true;
        case '}':
            ReadByte();
            Queue(PDFToken::BRACE_END, start, 1);
            return true;
        default: break;
    }
    // A word's characters in one step where the bytes ahead are shown, then
    // one by one past what they show.
    TakeNameRun(m_word, false);
    for (;;) {
        const int b = PeekByte();
        if (b < 0 || !IsRegularChar(static_cast<char>(b))) break;
        m_word += static_cast<wchar_t>(ReadByte());
    }
    const unsigned int size = m_byteOffset - start;
    if (m_word.empty()) {
        if (PeekByte() < 0) {
            Queue(PDFToken::END_OF_INPUT, m_byteOffset, 0);
            m_endReached = true;
            return true;
        }
        // A stray closing parenthesis: a token of its own, as readers'
        // lexers take it, so that the parser judges it where it stands
        // rather than the whole read failing.
        ReadByte();
        m_word = L")";
        QueueWord(PDFToken::KEYWORD, start, 1, m_word);
        return true;
    }
    static const struct {
        const wchar_t* word;
        size_t size;
        PDFToken::PDFTokenKind kind;
    } keywords[] = {{L"obj", 3, PDFToken::OBJ_BEGIN},       {L"endobj", 6, PDFToken::OBJ_END},
                    {L"stream", 6, PDFToken::STREAM_BEGIN}, {L"endstream", 9, PDFToken::STREAM_END},
                    {L"R", 1, PDFToken::REFERENCE},         {L"true", 4, PDFToken::BOOL_TRUE},
                    {L"false", 5, PDFToken::BOOL_FALSE},    {L"null", 4, PDFToken::NULL_OBJ},
                    {L"xref", 4, PDFToken::XREF},           {L"trailer", 7, PDFToken::TRAILER},
                    {L"startxref", 9, PDFToken::STARTXREF}};
    // Every word of the input passes here: a number (no keyword or flag
    // starts as one does) goes straight to its reading, and the length and
    // first character of any other word rule out most keywords before any
    // comparison.
    const wchar_t lead = m_word[0];
    const bool numeric = (lead >= L'0' && lead <= L'9') || lead == L'+' || lead == L'-' || lead == L'.';
    if (!numeric) {
        for (const auto& k : keywords) {
            if (m_word.size() == k.size && lead == k.word[0] && m_word.compare(k.word) == 0) {
                Queue(k.kind, start, size);
                return true;
            }
        }
        if (m_word.size() == 1 && (lead == L'f' || lead == L'n')) {
            QueueWord(PDFToken::XREF_FLAG, start, size, m_word);
            return true;
        }
    }
    int integer = 0;
    if (ParseInteger(m_word, integer)) {
        // "n g R" in its plain form is folded here, as PreprocessNext folds
        // it from the tokens one by one: no earlier integer can take this
        // one into a reference of its own, since the token after it is no R.
        const bool signed_ = lead == L'+' || lead == L'-';
        if (integer >= 0 && !signed_ && TakeReference(start, static_cast<unsigned int>(integer))) return true;
        Queue(PDFToken::INTEGER, start, size, integer);
        // Signed: a reference made of it is read otherwise by some readers.
        if (signed_) m_tokens[m_tokens.size() - 1].SetReadTwoWays();
        return true;
    }
    double real = 0.0;
    int precision = 0;
    if (ParseReal(m_word, real, precision)) {
        // Written into the slot it takes, its spelling into the room a
        // label before it left there (as a name is).
        PDFToken& token = m_tokens.Tail();
        token.SetKind(PDFToken::REAL);
        token.SetByteOffset(start);
        token.SetByteSize(size);
        token.SetReal(real, precision);
        token.Label().assign(m_word);
        m_tokens.Commit();
        return true;
    }
    QueueWord(PDFToken::KEYWORD, start, size, m_word);
    return true;
}

void PDFTokenizer::PreprocessNext() {
    if (m_tokens.empty() || !m_tokens.front().IsOfKind(PDFToken::INTEGER)) return;
    size_t i = 1;
    // Finds the next token that is neither an end of line nor a comment (a
    // comment stands wherever white space may), reading ahead as needed.
    // Bytes ahead that form no token (a page of HTML after the end of the
    // file, say) make no reference: they are read again, and refused, only
    // where a value is asked of them.
    auto nextSignificant = [this, &i]() -> bool {
        for (;;) {
            while (i >= m_tokens.size()) {
                const unsigned int before = m_byteOffset;
                const bool ended = m_endReached;
                try {
                    if (!ProcessNext(false)) return false;
                } catch (const PDFTokenizerException&) {
                    SetByteOffset(before);
                    m_endReached = ended;
                    return false;
                }
            }
            if (!m_tokens[i].IsOfKind(PDFToken::EOL) && !m_tokens[i].IsComment()) return true;
            ++i;
        }
    };
    if (!nextSignificant() || !m_tokens[i].IsOfKind(PDFToken::INTEGER)) return;
    const size_t second = i++;
    // An R alone: a reference already folded (TakeReference) is a value of
    // its own, as the integers it stands for are where the tokens come one
    // by one.
    if (!nextSignificant() || !m_tokens[i].IsOfKind(PDFToken::REFERENCE) || m_tokens[i].GetByteSize() != 1) return;
    const PDFToken& first = m_tokens.front();
    PDFReference ref(static_cast<unsigned int>(first.GetInteger()),
                     static_cast<unsigned int>(m_tokens[second].GetInteger()));
    const unsigned int offset = first.GetByteOffset();
    PDFToken& r = m_tokens[i];
    const unsigned int end = r.GetByteOffset() + r.GetByteSize();
    r.SetReference(ref);
    // A sign on the number or the generation: PDFBox reads an integer where
    // a dictionary's value stands, the other readers a reference.
    if (first.IsReadTwoWays() || m_tokens[second].IsReadTwoWays()) r.SetReadTwoWays();
    r.SetByteOffset(offset);
    r.SetByteSize(end - offset);
    for (size_t k = 0; k < i; ++k) m_tokens.pop_front();
}

void PDFTokenizer::Prepare(bool skipEol) {
    CheckIs();
    if (skipEol)
        while (!m_tokens.empty() && m_tokens.front().IsOfKind(PDFToken::EOL)) m_tokens.pop_front();
    if (m_tokens.empty()) ProcessNext(skipEol);
    if (m_tokens.empty() || m_preparedAt != m_tokens.Popped()) {
        PreprocessNext();
        if (!m_tokens.empty()) m_preparedAt = m_tokens.Popped();
    }
    if (m_tokens.empty()) throw NoTokensException(L"No PDF tokens found");
}

const PDFToken& PDFTokenizer::Peek(bool skipEol) {
    Prepare(skipEol);
    return m_tokens.front();
}

PDFToken PDFTokenizer::Next(bool skipEol) {
    Prepare(skipEol);
    PDFToken& front = m_tokens.front();
    // A token of no label and no bytes (a number, a reference, a delimiter)
    // is copied out, which costs nothing: its slot keeps the room a name
    // before it had there, for the names after it.
    PDFToken token =
        front.Label().empty() && front.Buffer().GetCapacity() == 0 ? PDFToken(front) : PDFToken(std::move(front));
    m_tokens.pop_front();
    return token;
}

bool PDFTokenizer::NextWithParseInteger(int& value, bool skipEol) {
    PDFToken token = Next(skipEol);
    if (token.IsOfKind(PDFToken::INTEGER)) {
        value = token.GetInteger();
        return true;
    }
    value = 0;
    return false;
}

void PDFTokenizer::Pop() {
    if (!m_tokens.empty()) m_tokens.pop_front();
}

PDFToken PDFTokenizer::ProcessStreamContents(unsigned int length) {
    CheckIs();
    const unsigned int start = m_byteOffset;
    qorstd::QORArray<unsigned char> data;
    if (length != 0) {
        // Read in blocks: the length comes from the file and is not trusted to
        // size one allocation before the bytes are known to be there.
        const unsigned int kBlock = 1u << 20;
        unsigned int left = length;
        while (left != 0) {
            const unsigned int n = left < kBlock ? left : kBlock;
            const size_t at = data.GetSize();
            // Room doubles with the bytes already read, never past the
            // length: large data are copied about once more, not once per
            // block grown.
            if (at + n > data.GetCapacity()) data.Reserve(std::min<size_t>(length, std::max<size_t>(at + n, 2 * at)));
            data.SetSize(at + n);
            m_inputStream->read(reinterpret_cast<char*>(data.GetData() + at), n);
            if (!*m_inputStream || static_cast<unsigned int>(m_inputStream->gcount()) != n)
                Fail(L"Failed to parse stream data, expected length error");
            left -= n;
        }
        m_byteOffset += length;
    }
    return PDFToken(PDFToken::STREAM_DATA, start, length, std::move(data));
}

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of decimal digits as readers' lexers take it: any
// count, leading zeros included, kept in 32 bits the way their integer
// conversions keep it (a number past 2^32 wraps).
unsigned int DigitsValue(std::string_view digits) {
    unsigned int value = 0;
    for (char c : digits) value = value * 10u + static_cast<unsigned int>(c - '0');
    return value;
}

// A whole word that is an optionally signed run of digits: its value, where
// it names no negative number ("-0" is 0).
bool SignedWordValue(std::string_view word, unsigned int& value) {
    size_t i = 0;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) negative = word[i++] == '-';
    if (i == word.size()) return false;
    for (size_t k = i; k < word.size(); ++k)
        if (!IsAsciiDigit(word[k])) return false;
    value = DigitsValue(word.substr(i));
    return !negative || value == 0;
}

void KeepHeader(std::vector<PDFTokenizer::Header>& out, size_t offset, unsigned int number, unsigned int generation,
                bool keywordAlone, size_t keyword) {
    // A reader reads the number as a signed integer: one past 2^31 is negative.
    if (number > 0x7FFFFFFFu || generation > 0x7FFFFFFFu) return;
    out.push_back(PDFTokenizer::Header{offset, number, generation, keywordAlone, keyword});
}

bool IsLineEndChar(char c) { return c == '\r' || c == '\n'; }

// The first `c` at or after `from`; the end of the bytes when none.
size_t NextByte(std::string_view bytes, char c, size_t from) {
    if (from >= bytes.size()) return bytes.size();
    const void* at = std::memchr(bytes.data() + from, c, bytes.size() - from);
    return at == nullptr ? bytes.size() : static_cast<size_t>(static_cast<const char*>(at) - bytes.data());
}

// The line a position lies in, met going forward only (each byte is looked
// at a bounded number of times, whatever the lines' lengths): where the
// line starts, and how many '%' (at most two) stand on it before the
// position. Lines end at every '\r' and every '\n'.
class LineCursor {
public:
    // Starting at the line that holds `from`: a line starts after every
    // '\r' and every '\n'.
    explicit LineCursor(std::string_view bytes, size_t from = 0) : m_bytes(bytes) {
        const std::string_view before = bytes.substr(0, std::min(from, bytes.size()));
        for (const char end : {'\r', '\n'}) {
            const size_t last = PDFTokenizer::LastBytes(before, std::string_view(&end, 1));
            if (last != std::string_view::npos) m_lineStart = std::max(m_lineStart, last + 1);
        }
        m_percentFrom = m_lineStart;
        m_nextCr = NextByte(bytes, '\r', m_lineStart);
        m_nextLf = NextByte(bytes, '\n', m_lineStart);
        m_nextPercent = NextByte(bytes, '%', m_lineStart);
    }
    // `at` never goes back.
    void MoveTo(size_t at) {
        for (;;) {
            if (m_nextCr < m_lineStart) m_nextCr = NextByte(m_bytes, '\r', m_lineStart);
            if (m_nextLf < m_lineStart) m_nextLf = NextByte(m_bytes, '\n', m_lineStart);
            const size_t end = std::min(m_nextCr, m_nextLf);
            if (end >= at) break;
            m_lineStart = end + 1;
            m_percents = 0;
            m_percentFrom = m_lineStart;
        }
        while (m_percents < 2) {
            if (m_nextPercent < m_percentFrom) m_nextPercent = NextByte(m_bytes, '%', m_percentFrom);
            if (m_nextPercent >= at) break;
            ++m_percents;
            m_percentFrom = m_nextPercent + 1;
        }
    }
    size_t LineStart() const { return m_lineStart; }
    size_t Percents() const { return m_percents; }

private:
    std::string_view m_bytes;
    size_t m_lineStart = 0;
    size_t m_nextCr = 0, m_nextLf = 0, m_nextPercent = 0;
    size_t m_percents = 0;
    size_t m_percentFrom = 0;
};

// Where the comment of the line [start, end) begins for a lexer that takes
// the first `plain` '%' of each line for bytes of a string; `end` for none.
size_t CommentStart(std::string_view bytes, size_t start, size_t end, size_t plain) {
    size_t at = start;
    for (size_t seen = 0;; ++seen) {
        at = NextByte(bytes.substr(0, end), '%', at);
        if (at >= end || seen == plain) return at;
        ++at;
    }
}

struct ScanToken {
    size_t start = 0, end = 0;
    bool word = false;
};

// The token a lexer reads last before `pos`, which lies on the line that
// starts at `lineStart`, outside its comment; both move back to that token.
// False at the start of the bytes.
bool PreviousToken(std::string_view bytes, size_t plain, size_t& pos, size_t& lineStart, ScanToken& token) {
    for (;;) {
        size_t at = pos;
        while (at > lineStart && PDFTokenizer::IsPDFWhiteSpaceChar(bytes[at - 1])) --at;
        if (at > lineStart) {
            if (!PDFTokenizer::IsRegularChar(bytes[at - 1])) {
                token = ScanToken{at - 1, at, false};
            } else {
                size_t start = at - 1;
                while (start > lineStart && PDFTokenizer::IsRegularChar(bytes[start - 1])) --start;
                token = ScanToken{start, at, true};
            }
            pos = token.start;
            return true;
        }
        if (lineStart == 0) return false;
        // The line before: from the byte after the line end before it up
        // to its own line end.
        const size_t end = lineStart - 1;
        size_t start = end;
        while (start > 0 && !IsLineEndChar(bytes[start - 1])) --start;
        lineStart = start;
        pos = CommentStart(bytes, start, end, plain);
    }
}

// Headers as a lexer reads them, anywhere in the bytes: each keyword that
// starts with "obj", not in a comment, after two words. `plain` is how many
// '%' of each line are taken for bytes of a string rather than the start of
// a comment: a lexer that knows where strings are reads a '%' inside one as
// a byte, and this scan does not know where they are. Each of the `plains`
// is a lexer of its own.
//
// Only the keywords are looked for; the tokens before each are read back
// from it. The lexer's tokens depend only on the line they stand on (its
// comment starts at a '%' counted from the line's start), so reading back
// finds the tokens a lexer reading from the start would have met, and a
// walk back stops at the next keyword's tokens: each byte is read a bounded
// number of times.
void FindHeadersByTokens(std::string_view bytes, std::initializer_list<size_t> plains,
                         std::vector<PDFTokenizer::Header>& out, size_t from = 0) {
    LineCursor cursor(bytes, from);
    const size_t n = bytes.size();
    for (size_t k = bytes.find("obj", from); k != std::string_view::npos; k = bytes.find("obj", k)) {
        // A word that only holds the keyword further on is none.
        if (k > 0 && PDFTokenizer::IsRegularChar(bytes[k - 1])) {
            k += 3;
            continue;
        }
        size_t wordEnd = k + 3;
        while (wordEnd < n && PDFTokenizer::IsRegularChar(bytes[wordEnd])) ++wordEnd;
        const bool keywordAlone = wordEnd - k == 3;
        cursor.MoveTo(k);
        for (size_t plain : plains) {
            if (cursor.Percents() > plain) continue;  // in a comment
            size_t pos = k, lineStart = cursor.LineStart();
            ScanToken last, older;
            if (!PreviousToken(bytes, plain, pos, lineStart, last) || !last.word ||
                !PreviousToken(bytes, plain, pos, lineStart, older) || !older.word)
                continue;
            unsigned int generation = 0;
            if (!SignedWordValue(bytes.substr(last.start, last.end - last.start), generation)) continue;
            const std::string_view word = bytes.substr(older.start, older.end - older.start);
            unsigned int number = 0;
            if (SignedWordValue(word, number)) {
                KeepHeader(out, older.start, number, generation, keywordAlone, k);
            } else {
                // Digits glued to what stands before them: a reader that
                // walks back from the keyword takes them.
                size_t digits = word.size();
                while (digits > 0 && IsAsciiDigit(word[digits - 1])) --digits;
                if (digits < word.size())
                    KeepHeader(out, older.start + digits, DigitsValue(word.substr(digits)), generation, keywordAlone,
                               k);
            }
        }
        k = wordEnd;
    }
}

// Headers as a line scan reads them: the number first on its line (white
// space before it passed), the generation and the keyword after white space,
// line ends included. Lines are read in pieces of at most 255 bytes, each
// piece read as a line of its own.
//
// Only the keywords are looked for: a header ends in one, and between the
// start of its piece and the keyword stand digits and white space alone. So
// the pieces that may start a header are those that start in the run of
// digits and white space before a keyword; runs before two keywords do not
// overlap, and a document of many short lines and few objects is not read
// line by line.
void FindHeadersByLines(std::string_view bytes, std::vector<PDFTokenizer::Header>& out, size_t from = 0) {
    const size_t kPiece = 255;
    const size_t n = bytes.size();
    auto space = [](char c) { return PDFTokenizer::IsPDFWhiteSpaceChar(c) || c == '\v'; };
    auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    // A number ends with its piece of the line: the next piece is read as
    // the next line. So no run of digits is read further than one piece.
    auto digits = [&](size_t& p, unsigned int& value) {
        const size_t start = p;
        const size_t stop = std::min(n, start + kPiece);
        while (p < stop && IsAsciiDigit(bytes[p])) ++p;
        if (p == start || (p < stop && !space(bytes[p]))) return false;
        value = DigitsValue(bytes.substr(start, p - start));
        return true;
    };
    // A header whose number starts a piece of a line, white space before
    // it passed; read on across line ends.
    auto tryAt = [&](size_t p, size_t pieceEnd) {
        while (p < pieceEnd && space(bytes[p])) ++p;
        if (p >= pieceEnd || !IsAsciiDigit(bytes[p])) return;
        const size_t at = p;
        unsigned int number = 0, generation = 0;
        if (!digits(p, number)) return;
        while (p < n && space(bytes[p])) ++p;
        if (!digits(p, generation)) return;
        while (p < n && space(bytes[p])) ++p;
        if (n - p >= 3 && bytes.compare(p, 3, "obj") == 0)
            KeepHeader(out, at, number, generation, n - p == 3 || !PDFTokenizer::IsRegularChar(bytes[p + 3]), p);
    };
    // Started at the first run read: a run may reach back past `from`,
    // and the runs after it start past its keyword.
    std::optional<LineCursor> cursor;
    size_t nextCr = NextByte(bytes, '\r', 0), nextLf = NextByte(bytes, '\n', 0);
    for (size_t k = bytes.find("obj", from); k != std::string_view::npos; k = bytes.find("obj", k + 3)) {
        size_t run = k;
        while (run > 0 && (IsAsciiDigit(bytes[run - 1]) || space(bytes[run - 1]))) --run;
        if (run == k) continue;
        if (!cursor) cursor.emplace(bytes, run);
        cursor->MoveTo(run);
        size_t line = cursor->LineStart();
        for (size_t p = run; p < k; ++p) {
            // A line starts after "\n", and after "\r" but for the "\n" of "\r\n".
            if (p > 0 && (bytes[p - 1] == '\n' || (bytes[p - 1] == '\r' && bytes[p] != '\n'))) line = p;
            if (lineEnd(bytes[p]) || (p - line) % kPiece != 0) continue;
            if (nextCr < p) nextCr = NextByte(bytes, '\r', p);
            if (nextLf < p) nextLf = NextByte(bytes, '\n', p);
            tryAt(p, std::min(std::min(nextCr, nextLf), p + kPiece));
        }
    }
}

}  // namespace

std::vector<PDFTokenizer::Header> PDFTokenizer::FindObjectHeaders(std::string_view bytes, HeaderForm form) {
    return FindObjectHeaders(bytes, form, 0);
}

std::vector<PDFTokenizer::Header> PDFTokenizer::FindObjectHeaders(std::string_view bytes, HeaderForm form,
                                                                  size_t from) {
    std::vector<Header> headers;
    if (form == HeaderForm::kLines) {
        FindHeadersByLines(bytes, headers, from);
        return headers;
    }
    // Comments at every '%'; the first '%' of each line a byte of a string;
    // none at all.
    FindHeadersByTokens(bytes, {size_t(0), size_t(1), std::numeric_limits<size_t>::max()}, headers, from);
    std::sort(headers.begin(), headers.end(), [](const Header& a, const Header& b) {
        return std::tie(a.offset, a.number, a.generation, a.keywordAlone, a.keyword) <
               std::tie(b.offset, b.number, b.generation, b.keywordAlone, b.keyword);
    });
    headers.erase(std::unique(headers.begin(), headers.end(),
                              [](const Header& a, const Header& b) {
                                  return a.offset == b.offset && a.number == b.number && a.generation == b.generation &&
                                         a.keywordAlone == b.keywordAlone && a.keyword == b.keyword;
                              }),
                  headers.end());
    return headers;
}

std::vector<size_t> PDFTokenizer::FindObjKeywords(std::string_view bytes, size_t from) {
    std::vector<size_t> found;
    for (HeaderForm form : {HeaderForm::kLines, HeaderForm::kTokens})
        for (const Header& h : FindObjectHeaders(bytes, form, from)) found.push_back(h.keyword);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::vector<size_t> PDFTokenizer::FindNames(std::string_view bytes, std::string_view name, bool prefix) {
    return std::move(FindNames(bytes, {NameSought{name, prefix}})[0]);
}

std::vector<std::vector<size_t>> PDFTokenizer::FindNames(std::string_view bytes, const std::vector<NameSought>& names) {
    std::vector<std::vector<size_t>> found(names.size());
    const size_t n = bytes.size();
    // A slash is no regular byte, so no name holds another's start: every
    // slash starts a name, and a name is read only as far as some name
    // sought still matches it. Binary data, where slashes are common and
    // the names after them long, are then passed over at the pace of the
    // search for the slashes.
    std::vector<char> alive(names.size());
    for (size_t at = bytes.find('/'); at != std::string_view::npos; at = bytes.find('/', at + 1)) {
        std::fill(alive.begin(), alive.end(), 1);
        size_t living = names.size();
        size_t p = at + 1;
        size_t matched = 0;
        while (living > 0 && p < n && IsRegularChar(bytes[p])) {
            char c = bytes[p++];
            if (c == '#' && p + 1 < n && GetHex(bytes[p]) >= 0 && GetHex(bytes[p + 1]) >= 0) {
                c = static_cast<char>(GetHex(bytes[p]) * 16 + GetHex(bytes[p + 1]));
                p += 2;
            }
            for (size_t i = 0; i < names.size(); ++i) {
                if (!alive[i]) continue;
                const std::string_view sought = names[i].name;
                if (matched < sought.size() ? sought[matched] == c : names[i].prefix) {
                    // A prefix matched whole: whatever follows, the name is one.
                    if (matched + 1 < sought.size() || !names[i].prefix) continue;
                    found[i].push_back(at);
                }
                alive[i] = 0;
                --living;
            }
            ++matched;
        }
        // The name ended: those still matching it are as long as it.
        for (size_t i = 0; i < names.size(); ++i)
            if (alive[i] && matched >= names[i].name.size()) found[i].push_back(at);
    }
    return found;
}

namespace {

// Whether the bytes [at, at + size) stand as a token of their own.
bool StandsAlone(std::string_view bytes, size_t at, size_t size) {
    const bool name = size > 0 && bytes[at] == '/';
    const size_t end = at + size;
    if (end < bytes.size() && PDFTokenizer::IsRegularChar(bytes[end])) return false;
    return name || at == 0 || !PDFTokenizer::IsRegularChar(bytes[at - 1]);
}

}  // namespace

std::vector<size_t> PDFTokenizer::FindKeywords(std::string_view bytes, std::string_view keyword) {
    std::vector<size_t> found;
    if (keyword.empty()) return found;
    for (size_t at = bytes.find(keyword); at != std::string_view::npos; at = bytes.find(keyword, at + 1))
        if (StandsAlone(bytes, at, keyword.size())) found.push_back(at);
    return found;
}

size_t PDFTokenizer::FirstKeyword(std::string_view bytes, std::string_view keyword, size_t from) {
    if (keyword.empty()) return std::string_view::npos;
    for (size_t at = bytes.find(keyword, from); at != std::string_view::npos; at = bytes.find(keyword, at + 1))
        if (StandsAlone(bytes, at, keyword.size())) return at;
    return std::string_view::npos;
}

size_t PDFTokenizer::LastKeyword(std::string_view bytes, std::string_view keyword) {
    if (keyword.empty()) return std::string_view::npos;
    for (size_t at = LastBytes(bytes, keyword); at != std::string_view::npos;
         at = LastBytes(bytes.substr(0, at + keyword.size() - 1), keyword))
        if (StandsAlone(bytes, at, keyword.size())) return at;
    return std::string_view::npos;
}

size_t PDFTokenizer::LastBytes(std::string_view bytes, std::string_view text) {
    if (text.empty()) return bytes.size();
    if (text.size() > bytes.size()) return std::string_view::npos;
    // The places where `text` could start: [0, limit).
    size_t limit = bytes.size() - text.size() + 1;
    while (limit > 0) {
        const void* hit = memrchr(bytes.data(), text[0], limit);
        if (hit == nullptr) return std::string_view::npos;
        const size_t at = static_cast<size_t>(static_cast<const char*>(hit) - bytes.data());
        if (bytes.compare(at, text.size(), text) == 0) return at;
        limit = at;
    }
    return std::string_view::npos;
}

size_t PDFTokenizer::PastBlanksAndComments(std::string_view bytes, size_t at) {
    while (at < bytes.size()) {
        if (IsPDFWhiteSpaceChar(bytes[at])) {
            ++at;
        } else if (bytes[at] == '%') {
            while (at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n') ++at;
        } else {
            break;
        }
    }
    return at;
}

}  // namespace QORPDFCoreLib
