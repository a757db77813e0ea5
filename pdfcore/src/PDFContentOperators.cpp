#include "PDFContentOperators.h"

#include <istream>
#include <map>
#include <string_view>

#include "PDFToken.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

constexpr std::string_view kKeyword = "endstream";

// The spelling of a word-like token: a keyword's own, the label of any
// other word. Numbers and the rest have none that could make the keyword.
std::string WordOf(PDFToken::PDFTokenKind kind, unsigned int size, const std::wstring& label) {
    switch (kind) {
        case PDFToken::OBJ_BEGIN: return "obj";
        case PDFToken::OBJ_END: return "endobj";
        case PDFToken::STREAM_BEGIN: return "stream";
        case PDFToken::STREAM_END: return "endstream";
        case PDFToken::BOOL_TRUE: return "true";
        case PDFToken::BOOL_FALSE: return "false";
        case PDFToken::NULL_OBJ: return "null";
        case PDFToken::XREF: return "xref";
        case PDFToken::TRAILER: return "trailer";
        case PDFToken::STARTXREF: return "startxref";
        case PDFToken::REFERENCE: return size == 1 ? "R" : "";
        case PDFToken::KEYWORD:
        case PDFToken::XREF_FLAG: {
            std::string word;
            for (const wchar_t c : label) word += c > 0 && c < 128 ? static_cast<char>(c) : '?';
            return word;
        }
        default: return "";
    }
}
std::string WordOf(const PDFToken& token) { return WordOf(token.GetKind(), token.GetByteSize(), token.GetLabel()); }

// Whether a token of this kind has a label that spells its word.
bool LabelSpells(PDFToken::PDFTokenKind kind) { return kind == PDFToken::KEYWORD || kind == PDFToken::XREF_FLAG; }

bool IsWhite(int c) { return c >= 0 && PDFTokenizer::IsPDFWhiteSpaceChar(static_cast<char>(c)); }

// Whether some reader ends the literal string spelled `spelling` before its
// balanced end: one lexer takes a closing parenthesis inside nested ones
// for the end where a line end and a slash or an angle bracket follow it.
bool StringEndsEarlyForSome(const std::wstring& spelling) {
    // No parenthesis opened inside: nothing nested to end early.
    if (spelling.size() < 2 || spelling.find(L'(', 1) == std::wstring::npos) return false;
    size_t depth = 0;
    for (size_t i = 1; i + 1 < spelling.size(); ++i) {
        const wchar_t c = spelling[i];
        if (c == L'\\') {
            ++i;
            continue;
        }
        if (c == L'(') {
            ++depth;
        } else if (c == L')' && depth > 0) {
            --depth;
            const std::wstring_view after = std::wstring_view(spelling).substr(i + 1, 3);
            const bool early =
                (after.size() >= 2 && after[0] == L'\n' && (after[1] == L'/' || after[1] == L'>')) ||
                (after.size() >= 2 && after[0] == L'\r' && (after[1] == L'/' || after[1] == L'>')) ||
                (after.size() >= 3 && after[0] == L'\r' && after[1] == L'\n' && (after[2] == L'/' || after[2] == L'>'));
            if (early) return true;
        }
    }
    return false;
}

// Whether a lexer that scans for the end of an inline image's data takes
// the "EI" just read for it, by the up to ten bytes after it: none of them
// binary, and the first word among them one it expects after an image (Q,
// EMC, S or a short number), or none.
bool ScanEndsAt(std::string_view after, bool toTheEnd) {
    int start = -1, end = -1;
    const int n = static_cast<int>(after.size());
    for (int i = 0; i < n; ++i) {
        const unsigned char b = static_cast<unsigned char>(after[i]);
        if ((b != 0 && b < 0x09) || (b > 0x0a && b < 0x20 && b != 0x0d) || b > 0x7f) return false;
        const bool blank = b == 0 || b == 0x09 || b == 0x20 || b == 0x0a || b == 0x0d;
        if (start == -1 && !blank)
            start = i;
        else if (start != -1 && end == -1 && blank)
            end = i;
    }
    // Fewer than ten bytes only at the end of the content.
    if (n < 10 && !toTheEnd) return false;
    if (start != -1 && end == -1) {
        if (n < 10)
            end = n;
        else
            return false;  // a word of ten bytes or more: taken for data
    }
    if (start == -1) return true;
    const std::string_view word = after.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
    if (word.size() > 3) return false;
    if (word == "Q" || word == "EMC" || word == "S") return true;
    size_t dots = 0;
    for (const char c : word) {
        if (c == '.') {
            if (++dots > 1) return false;
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

// An inline image met among a content's operators: its dictionary up to ID,
// then its data read as bytes to where every reader ends them, or the
// place where they may end them apart.
class ContentInlineImage {
public:
    ContentInlineImage(ContentEndstreamScan& scan, PDFTokenizer& tokenizer, std::istream& in, PieceStreamBuf& bytes)
        : m_scan(scan), m_tokenizer(tokenizer), m_in(in), m_bytes(bytes) {}

    // After BI: true where the content's reading ends here (the keyword
    // found, or the rest read as bytes); false where the image ends where
    // every reader ends it and the tokens go on after it.
    bool Read() {
        if (!ReadDictionary()) return m_stop;
        if (!m_tokenizer.IsIdle()) return Apart();
        m_at = m_tokenizer.GetByteOffset();
        // One white byte after ID, taken alike by all (CR LF is one end of
        // line for some, a byte for others).
        const int first = Get();
        if (first < 0) return Unfinished();
        if (!IsWhite(first) || (first == '\r' && m_bytes.sgetc() == '\n')) return Apart();
        // The data's size, as the readers that read an image by its size
        // take it; the others look for EI, which its data must not hold.
        unsigned long long size = 0;
        if (!DataSize(size)) return Apart();
        int previous = -1;
        for (unsigned long long i = 0; i < size; ++i) {
            const int c = Get();
            if (c < 0) return Unfinished();
            if (previous == 'E' && c == 'I') return Apart();
            previous = c;
        }
        int c = m_bytes.sgetc();
        while (IsWhite(c)) {
            Get();
            c = m_bytes.sgetc();
        }
        if (previous == 'E' && c == 'I') return Apart();
        if (Get() != 'E' || Get() != 'I') return Apart();
        // What follows EI: white space for every reader to end the image
        // there, and nothing the scanning reader takes for more data.
        m_bytes.Ensure(10);
        size_t shown = 0;
        const char* ahead = m_bytes.Ahead(shown);
        const std::string_view after(ahead, shown < 10 ? shown : 10);
        if (!after.empty() && after[0] != ' ' && after[0] != '\r' && after[0] != '\n') return Apart();
        if (!ScanEndsAt(after, m_bytes.ShowsToTheEnd() || shown >= 10)) return Apart();
        m_tokenizer.TokenizeFromPosition(&m_in, m_at);
        return false;
    }

private:
    struct Value {
        PDFToken::PDFTokenKind kind = PDFToken::NULL_OBJ;
        int integer = 0;
        std::wstring name;
        int count = 0;  // how many times the key was given
    };

    // The dictionary up to ID; false where the reading stops (m_stop) or
    // goes on as bytes.
    bool ReadDictionary() {
        int depth = 0;
        bool key = true;
        std::wstring name;
        for (;;) {
            const size_t lenient = m_tokenizer.LenientTokens().size();
            const size_t names = m_tokenizer.TwoWayNames();
            PDFToken token = m_tokenizer.Next(true);
            switch (token.GetKind()) {
                case PDFToken::END_OF_INPUT:
                    // The stream ended in the dictionary: readers read the
                    // next one on inside it.
                    m_scan.m_raw = true;
                    m_stop = true;
                    return false;
                case PDFToken::STREAM_END: m_stop = m_scan.FoundNow(); return false;
                case PDFToken::COMMENT:
                case PDFToken::PDF_HEADER:
                case PDFToken::EOF_MARKER: continue;
                case PDFToken::KEYWORD:
                    if (depth == 0 && token.GetLabel() == L"ID") return true;
                    m_stop = Apart();
                    return false;
                case PDFToken::ARRAY_BEGIN:
                case PDFToken::DICT_BEGIN:
                    if (depth++ == 0) {
                        if (key) {
                            m_stop = Apart();
                            return false;
                        }
                        Note(name, token);
                        key = true;
                    }
                    continue;
                case PDFToken::ARRAY_END:
                case PDFToken::DICT_END:
                    if (--depth < 0) {
                        m_stop = Apart();
                        return false;
                    }
                    continue;
                default: break;
            }
            if (m_tokenizer.LenientTokens().size() != lenient || m_tokenizer.TwoWayNames() != names) {
                m_stop = Apart();
                return false;
            }
            if (depth > 0) continue;
            if (key) {
                if (!token.IsOfKind(PDFToken::NAME)) {
                    m_stop = Apart();
                    return false;
                }
                name = token.GetLabel();
            } else {
                Note(name, token);
            }
            key = !key;
        }
    }

    void Note(const std::wstring& name, const PDFToken& token) {
        Value& value = m_entries[name];
        value.kind = token.GetKind();
        value.integer = token.GetInteger();
        value.name = token.GetLabel();
        ++value.count;
    }

    // The entry under its short or its long key; null where neither or
    // both are given, or one is given twice.
    const Value* Entry(const wchar_t* shortKey, const wchar_t* longKey) const {
        const auto a = m_entries.find(shortKey);
        const auto b = m_entries.find(longKey);
        if ((a == m_entries.end()) == (b == m_entries.end())) return nullptr;
        const Value& value = a != m_entries.end() ? a->second : b->second;
        return value.count == 1 ? &value : nullptr;
    }
    bool Absent(const wchar_t* shortKey, const wchar_t* longKey) const {
        return m_entries.find(shortKey) == m_entries.end() && m_entries.find(longKey) == m_entries.end();
    }

    // The size of unfiltered data in a device colour space or a mask; false
    // for any other image, whose end readers may find apart.
    bool DataSize(unsigned long long& size) const {
        if (!Absent(L"F", L"Filter")) return false;
        const Value* width = Entry(L"W", L"Width");
        const Value* height = Entry(L"H", L"Height");
        if (width == nullptr || height == nullptr) return false;
        if (width->kind != PDFToken::INTEGER || height->kind != PDFToken::INTEGER) return false;
        if (width->integer <= 0 || height->integer <= 0 || width->integer > (1 << 24) || height->integer > (1 << 24))
            return false;
        unsigned long long components = 0, bits = 0;
        const Value* mask = Entry(L"IM", L"ImageMask");
        const Value* bpc = Entry(L"BPC", L"BitsPerComponent");
        if (mask != nullptr && mask->kind == PDFToken::BOOL_TRUE) {
            if (!Absent(L"CS", L"ColorSpace")) return false;
            if (bpc != nullptr && (bpc->kind != PDFToken::INTEGER || bpc->integer != 1)) return false;
            if (bpc == nullptr && !Absent(L"BPC", L"BitsPerComponent")) return false;
            components = 1;
            bits = 1;
        } else {
            if (!Absent(L"IM", L"ImageMask") && (mask == nullptr || mask->kind != PDFToken::BOOL_FALSE)) return false;
            const Value* space = Entry(L"CS", L"ColorSpace");
            if (space == nullptr || space->kind != PDFToken::NAME || bpc == nullptr || bpc->kind != PDFToken::INTEGER)
                return false;
            if (space->name == L"G" || space->name == L"DeviceGray")
                components = 1;
            else if (space->name == L"RGB" || space->name == L"DeviceRGB")
                components = 3;
            else if (space->name == L"CMYK" || space->name == L"DeviceCMYK")
                components = 4;
            else
                return false;
            if (bpc->integer != 1 && bpc->integer != 2 && bpc->integer != 4 && bpc->integer != 8 && bpc->integer != 16)
                return false;
            bits = static_cast<unsigned long long>(bpc->integer);
        }
        const unsigned long long row = (static_cast<unsigned long long>(width->integer) * components * bits + 7) / 8;
        size = row * static_cast<unsigned long long>(height->integer);
        return true;
    }

    int Get() {
        const int c = m_bytes.sbumpc();
        if (c == std::char_traits<char>::eof()) return -1;
        ++m_at;
        Feed(static_cast<char>(c));
        return c;
    }
    // The image's bytes pass the keyword search as they are read: where
    // readers may end the image apart, they are read as bytes.
    void Feed(char c) {
        m_last += c;
        if (m_last.size() > kKeyword.size()) m_last.erase(0, m_last.size() - kKeyword.size());
        if (m_last == kKeyword) m_seen = true;
    }
    // Readers may end the image apart: the rest as bytes, from its data on.
    bool Apart() {
        if (m_seen) return m_scan.FoundNow();
        m_scan.m_raw = true;
        m_scan.m_carry = m_last;
        return m_scan.ReadRaw(m_bytes) || true;
    }
    // The stream ended inside the image: readers may read on into the next.
    bool Unfinished() {
        if (m_seen) return m_scan.FoundNow();
        m_scan.m_raw = true;
        m_scan.m_carry = m_last;
        return true;
    }

    ContentEndstreamScan& m_scan;
    PDFTokenizer& m_tokenizer;
    std::istream& m_in;
    PieceStreamBuf& m_bytes;
    std::map<std::wstring, Value> m_entries;
    unsigned int m_at = 0;
    std::string m_last;
    bool m_seen = false;
    bool m_stop = true;
};

bool ContentEndstreamScan::Holds(const std::wstring& text) const {
    return text.find(std::wstring(kKeyword.begin(), kKeyword.end())) != std::wstring::npos;
}

bool ContentEndstreamScan::ReadRaw(PieceStreamBuf& bytes) {
    for (;;) {
        size_t size = 0;
        const char* ahead = bytes.Ahead(size);
        if (size == 0) {
            if (bytes.sgetc() == std::char_traits<char>::eof()) return m_found;
            continue;
        }
        const std::string_view piece(ahead, size);
        const std::string joint = m_carry + std::string(piece.substr(0, kKeyword.size() - 1));
        if (joint.find(kKeyword) != std::string::npos || piece.find(kKeyword) != std::string_view::npos)
            return FoundNow();
        m_carry += std::string(piece.substr(size > kKeyword.size() ? size - kKeyword.size() : 0));
        if (m_carry.size() > kKeyword.size()) m_carry.erase(0, m_carry.size() - kKeyword.size());
        bytes.Pass(size);
    }
}

bool ContentEndstreamScan::Read(PieceStreamBuf& bytes) {
    if (m_found) return true;
    if (m_raw) return ReadRaw(bytes);
    std::istream in(&bytes);
    PDFTokenizer tokenizer;
    // Hex strings as content lexers read them: other bytes passed over
    // (and noted, for some lexers end the string there).
    tokenizer.SetLenient(true);
    tokenizer.TokenizeFromPosition(&in, 0);
    const std::string tail = std::move(m_tail);
    m_tail.clear();
    bool first = true;
    // The last token, whose word the next stream's first one may go on:
    // its word spelled only at the end, its label kept in room reused.
    PDFToken::PDFTokenKind lastKind = PDFToken::EOL;
    unsigned int lastEnd = 0, lastSize = 0;
    std::wstring lastLabel;
    try {
        for (;;) {
            const size_t lenient = tokenizer.LenientTokens().size();
            const size_t names = tokenizer.TwoWayNames();
            PDFToken token = tokenizer.Next(true);
            const PDFToken::PDFTokenKind kind = token.GetKind();
            if (kind == PDFToken::END_OF_INPUT) break;
            if (first && !tail.empty() && token.GetByteOffset() == 0 && tail + WordOf(token) == kKeyword)
                return FoundNow();
            first = false;
            lastKind = kind;
            lastEnd = token.GetByteOffset() + token.GetByteSize();
            lastSize = token.GetByteSize();
            if (LabelSpells(kind)) lastLabel.assign(token.GetLabel());
            switch (kind) {
                case PDFToken::STREAM_END: return FoundNow();
                case PDFToken::HEX_STRING:
                    if (tokenizer.LenientTokens().size() == lenient) continue;
                    break;
                case PDFToken::LITERAL_STRING:
                    if (!StringEndsEarlyForSome(token.GetLabel())) continue;
                    break;
                case PDFToken::NAME:
                    if (tokenizer.TwoWayNames() == names) continue;
                    break;
                case PDFToken::KEYWORD:
                    if (token.GetLabel() == L"BI") {
                        ContentInlineImage image(*this, tokenizer, in, bytes);
                        if (image.Read()) return m_found;
                        lastKind = PDFToken::EOL;
                    }
                    continue;
                default: continue;
            }
            // A token some lexers end elsewhere: its bytes and the rest as
            // bytes.
            if (Holds(token.GetLabel())) return FoundNow();
            m_raw = true;
            return ReadRaw(bytes);
        }
    } catch (const qorstd::QORException&) {
        // A string left open at the end of the stream: readers read the
        // next stream on inside it.
        m_raw = true;
        return m_found;
    }
    const unsigned int end = tokenizer.GetByteOffset();
    // A comment that runs to the end goes on into the next stream for the
    // lexers that join streams with nothing between, and ends there for
    // the others.
    if (lastEnd == end &&
        (lastKind == PDFToken::COMMENT || lastKind == PDFToken::PDF_HEADER || lastKind == PDFToken::EOF_MARKER))
        m_raw = true;
    else if (lastEnd == end)
        m_tail = WordOf(lastKind, lastSize, lastLabel);
    return m_found;
}

}  // namespace QORPDFCoreLib
