#include "PDFContentOperators.h"

#include <istream>
#include <map>
#include <string_view>
#include <utility>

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
// The spelling as the file writes it, read as bytes or as the tokenizer's
// label of them.
template <typename Char>
bool StringEndsEarlyForSome(std::basic_string_view<Char> spelling) {
    // No parenthesis opened inside: nothing nested to end early.
    if (spelling.size() < 2 || spelling.find(Char('('), 1) == std::basic_string_view<Char>::npos) return false;
    size_t depth = 0;
    for (size_t i = 1; i + 1 < spelling.size(); ++i) {
        const Char c = spelling[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
            const std::basic_string_view<Char> after = spelling.substr(i + 1, 3);
            const bool early =
                (after.size() >= 2 && after[0] == '\n' && (after[1] == '/' || after[1] == '>')) ||
                (after.size() >= 2 && after[0] == '\r' && (after[1] == '/' || after[1] == '>')) ||
                (after.size() >= 3 && after[0] == '\r' && after[1] == '\n' && (after[2] == '/' || after[2] == '>'));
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

// Bytes of one kind, told by a table.
struct ByteSet {
    bool of[256];
    constexpr ByteSet(std::string_view bytes, bool white) : of() {
        for (const char c : bytes) of[static_cast<unsigned char>(c)] = true;
        if (white)
            for (unsigned char c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) of[c] = true;
    }
};
// The bytes of a literal string that its end depends on.
constexpr ByteSet kStringByte{"()\\", false};
// What a hex string every lexer reads alike holds.
constexpr ByteSet kHexOrWhite{"0123456789abcdefABCDEF", true};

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
        if (!DataSize(size)) {
            m_unsized = true;
            return Apart();
        }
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
        // A space by a device's name, long or short: poppler and mupdf take
        // the colour space the resources hold under it first, PDFBox the
        // device's.
        if (value.kind == PDFToken::NAME && (name == L"CS" || name == L"ColorSpace")) {
            static const std::pair<const wchar_t*, const char*> kDevices[] = {{L"G", "G"},
                                                                              {L"RGB", "RGB"},
                                                                              {L"CMYK", "CMYK"},
                                                                              {L"DeviceGray", "DeviceGray"},
                                                                              {L"DeviceRGB", "DeviceRGB"},
                                                                              {L"DeviceCMYK", "DeviceCMYK"},
                                                                              {L"Pattern", "Pattern"}};
            for (const auto& device : kDevices)
                if (value.name == device.first) m_scan.NoteName('D', device.second);
        }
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
        // No reader ends data no size ends before an EI; data of a size
        // some reader ends there.
        if (!m_scan.m_raw) m_scan.m_rawAtImage = m_unsized;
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
    bool m_unsized = false;
};

bool ContentEndstreamScan::Holds(const std::wstring& text) const {
    return text.find(std::wstring(kKeyword.begin(), kKeyword.end())) != std::wstring::npos;
}

void ContentEndstreamScan::NoteFont(bool named) {
    if (!named) m_name.clear();
    // A page selects few fonts, again and again: a look along them is
    // cheaper than any set.
    for (const std::string& font : m_fonts)
        if (font == m_name) return;
    m_fonts.push_back(m_name);
    NoteName('F', m_name);
}

void ContentEndstreamScan::NoteDrawn(char kind, bool named) {
    if (!named) m_name.clear();
    NoteName(kind, m_name);
    if (++m_drawnUses == kManyUses) NoteName(kManyNamed[0], std::string());
}

void ContentEndstreamScan::NoteColorSpace(bool named) {
    // Every reader takes these names for spaces of their own where no
    // resource holds them; mupdf even where one does, which the others use.
    if (named && (m_name == "DeviceRGB" || m_name == "DeviceGray" || m_name == "DeviceCMYK" || m_name == "Pattern"))
        NoteName('D', m_name);
    else
        NoteDrawn('C', named);
}

void ContentEndstreamScan::NoteDeviceColour(char first, char second) {
    // PDFBox sets the space of g, rg and k as it sets that of a name: a
    // colour space the resources hold under the device's name first.
    static const std::string kSpaces[] = {"DeviceGray", "DeviceRGB", "DeviceCMYK"};
    const bool stroking = first >= 'A' && first <= 'Z';
    unsigned device = 3;
    if (second == '\0')
        device = first == 'g' || first == 'G' ? 0 : first == 'k' || first == 'K' ? 2 : 3;
    else if (second == (stroking ? 'G' : 'g') && (first == 'r' || first == 'R'))
        device = 1;
    if (device == 3 || (m_deviceColours & (1u << device)) != 0) return;
    m_deviceColours |= 1u << device;
    NoteName('D', kSpaces[device]);
}

void ContentEndstreamScan::NoteProperties(bool begins) {
    if (m_operands == Operands::kNameName) {
        NoteDrawn(!begins ? 'd' : m_tagOC ? 'M' : 'm', true);
    } else if (m_laterName) {
        NoteDrawn(begins ? 'M' : 'd', false);
    } else if (begins) {
        NoteTag();
        if (m_tagOC && m_operands == Operands::kOther) NoteDrawn('M', false);
    }
}

void ContentEndstreamScan::NoteTag() {
    // Not a use of a resource mupdf misses: only PDFBox looks it up.
    if (m_laterName)
        NoteName('b', std::string());
    else if (m_tagged)
        NoteName('b', m_tag);
}

void ContentEndstreamScan::NotePattern() {
    if (m_operands == Operands::kName || m_operands == Operands::kNumbersName)
        NoteDrawn('P', true);
    else if (m_operands != Operands::kNone && m_operands != Operands::kNumbers)
        NoteDrawn('P', false);
}

void ContentEndstreamScan::NoteName(char kind, const std::string& name) {
    constexpr size_t kLookedAlong = 16;
    if (m_names.size() <= kLookedAlong) {
        for (const std::string& noted : m_names)
            if (noted[0] == kind && std::string_view(noted).substr(1) == name) return;
    } else if (m_named.count(kind + name) != 0) {
        return;
    }
    m_names.push_back(kind + name);
    if (m_names.size() > kLookedAlong) {
        if (m_named.empty()) m_named.insert(m_names.begin(), m_names.end());
        m_named.insert(m_names.back());
    }
}

void ContentEndstreamScan::CountDrawn(unsigned uses) {
    if (m_drawnUses >= kManyUses) return;
    m_drawnUses = uses >= kManyUses - m_drawnUses ? kManyUses : m_drawnUses + uses;
    if (m_drawnUses == kManyUses) NoteName(kManyNamed[0], std::string());
}

void ContentEndstreamScan::NoteRawOperators(std::string_view bytes) {
    if (!m_rawBegun) {
        m_rawBegun = true;
        // Readers resume after one EI or another, each with the text object
        // as it stood before the image; elsewhere where they resume is not
        // known, nor what they met before.
        m_rawStartOpen = m_textOpen && m_rawAtImage;
        m_rawOpen = m_rawStartOpen;
        // The bytes read before go on into these for every lexer.
        if (!m_carry.empty()) m_rawPrevious = m_carry.back();
    }
    using tokenizer_detail::kCharClass;
    for (const char c : bytes) {
        // Readers lex these bytes apart: a Tf among them selects, for one
        // reader or another, a font no reading here can name. Not in the
        // data of an image no size ends, before its first EI: every reader
        // reads data there.
        if (m_rawPrevious == 'T' && c == 'f' && !m_rawFont && !InRawImageData()) {
            m_rawFont = true;
            NoteFont(false);
        }
        if (m_rawPrevious == 'E' && c == 'I') {
            // A reader may resume here, having passed over everything since
            // the image's data began: open only as the image found it.
            m_rawOpen = m_rawOpen && m_rawStartOpen && !m_rawClosed;
            // Before the first, every reader reads the image's data.
            if (!m_rawResumed) m_rawClean = m_rawAtImage;
            m_rawResumed = true;
        }
        // A string, comment or hex string some reader may read on in.
        if (c == '(' || c == '<' || c == '%') m_rawClean = false;
        if (kCharClass.of[static_cast<unsigned char>(c)] == 0) {
            if (m_rawWord.size() < 3)
                m_rawWord += c;
            else
                m_rawLong = true;
        } else {
            RawWord();
            m_rawWord.clear();
            m_rawLong = false;
        }
        m_rawPrevious = c;
    }
}

void ContentEndstreamScan::RawWord() {
    if (m_rawLong || m_rawWord.empty() || InRawImageData()) return;
    const std::string& w = m_rawWord;
    // Every word that names a resource names one no reading here knows.
    static constexpr std::pair<const char*, char> kNaming[] = {{"Do", 'X'}, {"gs", 'G'},  {"sh", 'S'},  {"cs", 'C'},
                                                               {"CS", 'C'}, {"scn", 'P'}, {"SCN", 'P'}, {"BDC", 'M'},
                                                               {"DP", 'd'}, {"BMC", 'b'}};
    for (const auto& naming : kNaming) {
        if (w == naming.first) {
            NoteName(naming.second, std::string());
            return;
        }
    }
    // An inline image whose /CS is not known here: any device's name.
    if (w == "BI") {
        NoteName('D', std::string());
        return;
    }
    if (w.size() > 2) return;
    if (w == "BT") {
        if (m_rawClean) m_rawOpen = true;
    } else if (w == "ET") {
        m_rawOpen = false;
        m_rawClosed = true;
    } else if (w == "Q") {
        if (m_rawRestores < kNoFont) ++m_rawRestores;
    } else if (w[0] == 'g' || w[0] == 'G' || w[0] == 'k' || w[0] == 'K' || w[0] == 'r' || w[0] == 'R') {
        NoteDeviceColour(w[0], w.size() == 2 ? w[1] : '\0');
    } else if (w == "Tj" || w == "TJ" || w == "'" || w == "\"") {
        if (!m_rawOpen) m_shownOutside = true;
        // The font as it stood at the image, unless as many restores as
        // met here, every one lexed by some reader, take it away.
        if (m_fontDepth == kNoFont || m_rawRestores > m_depth - m_fontDepth) m_shownUnset = true;
    }
}

bool ContentEndstreamScan::ReadRaw(PieceStreamBuf& bytes) {
    for (;;) {
        size_t size = 0;
        const char* ahead = bytes.Ahead(size);
        if (size == 0) {
            if (bytes.sgetc() != std::char_traits<char>::eof()) continue;
            // The stream's last word ends here for the readers that read
            // the next one on its own (it goes on for the others).
            RawWord();
            return m_found;
        }
        const std::string_view piece(ahead, size);
        const std::string joint = m_carry + std::string(piece.substr(0, kKeyword.size() - 1));
        if (joint.find(kKeyword) != std::string::npos || piece.find(kKeyword) != std::string_view::npos)
            return FoundNow();
        NoteRawOperators(piece);
        m_carry += std::string(piece.substr(size > kKeyword.size() ? size - kKeyword.size() : 0));
        if (m_carry.size() > kKeyword.size()) m_carry.erase(0, m_carry.size() - kKeyword.size());
        bytes.Pass(size);
    }
}

// One stream of a content read: what the token-free scan and the tokens it
// hands the tokenizer share. Offsets count from the stream's start; the
// tokenizer counts from where it was last bound (m_base).
class ContentLexing {
public:
    ContentLexing(ContentEndstreamScan& scan, PieceStreamBuf& bytes)
        : m_scan(scan), m_bytes(bytes), m_in(&bytes), m_tail(std::move(scan.m_tail)) {
        scan.m_tail.clear();
        // Hex strings as content lexers read them: other bytes passed over
        // (and noted, for some lexers end the string there).
        m_tokenizer.SetLenient(true);
        m_tokenizer.TokenizeFromPosition(&m_in, 0);
    }

    // Token by token, as the library's tokenizer reads them.
    bool ByTokens() {
        for (;;) {
            PDFToken token = m_tokenizer.Next(true);
            const Step step = OnToken(token);
            if (step == Step::kStop) return m_scan.m_found;
            if (step == Step::kEnd) return Finish(m_tokenizer.GetByteOffset());
        }
    }

    // The bytes scanned where they lie, no token built. What reads alike
    // for every content lexer and decides nothing (numbers, operators,
    // names, strings, delimiters) is stepped over; a token that runs past
    // the bytes shown, or that readers may read two ways (a hex string
    // holding other bytes, a name with '#'), and an inline image are read
    // by the tokenizer, whose reading the verdicts are those of.
    bool ByBytes() {
        using tokenizer_detail::kCharClass;
        for (;;) {
            size_t size = 0;
            const char* a = m_bytes.Ahead(size);
            if (size == 0) {
                if (m_bytes.sgetc() == std::char_traits<char>::eof()) return Finish(m_base);
                continue;
            }
            // Where a token reaches the end of the bytes shown, more may
            // follow that it goes on into.
            const bool toTheEnd = m_bytes.ShowsToTheEnd();
            size_t p = 0;
            Step step = Step::kGoOn;
            bool handOver = false;
            while (p < size && step == Step::kGoOn && !handOver) {
                // A run of white space in one step: most bytes between
                // tokens are.
                while (kCharClass.of[static_cast<unsigned char>(a[p])] == tokenizer_detail::kWhite)
                    if (++p == size) break;
                if (p == size) break;
                const unsigned char c = static_cast<unsigned char>(a[p]);
                size_t i = p + 1;
                switch (c) {
                    case '%':
                        while (i < size && a[i] != '\r' && a[i] != '\n') ++i;
                        if (i == size && !toTheEnd) {
                            handOver = true;
                            continue;
                        }
                        Note(m_base + i, Last::kComment);
                        p = i;
                        continue;
                    case '(': {
                        size_t depth = 0;
                        bool nested = false, closed = false;
                        while (!closed) {
                            while (i < size && !kStringByte.of[static_cast<unsigned char>(a[i])]) ++i;
                            if (i >= size) break;
                            const char b = a[i++];
                            if (b == '\\') {
                                ++i;  // the byte escaped, whatever it is
                            } else if (b == '(') {
                                ++depth;
                                nested = true;
                            } else if (depth == 0) {
                                closed = true;
                            } else {
                                --depth;
                            }
                        }
                        // Open where the bytes shown end, or where the
                        // content does (which the tokenizer fails).
                        if (!closed) {
                            handOver = true;
                            continue;
                        }
                        const std::string_view spelling(a + p, i - p);
                        Note(m_base + i, Last::kNone);
                        m_scan.OnString();
                        p = i;
                        if (nested && StringEndsEarlyForSome(spelling)) step = Apart(spelling, p);
                        continue;
                    }
                    case '/':
                        while (i < size && a[i] != '#' && kCharClass.of[static_cast<unsigned char>(a[i])] == 0) ++i;
                        if ((i < size && a[i] == '#') || (i == size && !toTheEnd)) {
                            handOver = true;
                            continue;
                        }
                        Note(m_base + i, Last::kNone);
                        m_scan.OnName(std::string_view(a + p + 1, i - p - 1));
                        p = i;
                        continue;
                    case '<':
                        if (i < size && a[i] == '<') {
                            Note(m_base + i + 1, Last::kNone);
                            m_scan.OnOpen();
                            p = i + 1;
                            continue;
                        }
                        while (i < size && kHexOrWhite.of[static_cast<unsigned char>(a[i])]) ++i;
                        if (i == size || a[i] != '>') {
                            handOver = true;
                            continue;
                        }
                        Note(m_base + i + 1, Last::kNone);
                        m_scan.OnString();
                        p = i + 1;
                        continue;
                    case '>':
                        // ">>" closes a dictionary, a lone '>' is an operand
                        // of its own.
                        if (i == size && !toTheEnd) {
                            handOver = true;
                            continue;
                        }
                        if (i < size && a[i] == '>') {
                            ++i;
                            m_scan.OnClose();
                        } else {
                            m_scan.OnOperand();
                        }
                        Note(m_base + i, Last::kNone);
                        p = i;
                        continue;
                    case '[':
                    case ']':
                        Note(m_base + i, Last::kNone);
                        if (c == '[')
                            m_scan.OnOpen(true);
                        else
                            m_scan.OnClose();
                        p = i;
                        continue;
                    case ')':
                    case '{':
                    case '}':
                        Note(m_base + i, Last::kNone);
                        m_scan.OnOperand();
                        p = i;
                        continue;
                    default: break;
                }
                i = p;
                while (i < size && kCharClass.of[static_cast<unsigned char>(a[i])] == 0) ++i;
                if (i == size && !toTheEnd) {
                    handOver = true;
                    continue;
                }
                const std::string_view word(a + p, i - p);
                if (m_base + p == 0 && FirstMakesKeyword(word)) return m_scan.FoundNow();
                if (word == kKeyword) return m_scan.FoundNow();
                m_scan.OnWord(word);
                p = i;
                if (word == "BI") {
                    m_bytes.Pass(p);
                    m_base += p;
                    p = 0;
                    size = 0;  // the image's reading moves the bytes
                    step = Image();
                    if (step == Step::kGoOn) TakeTokenizerOffset();
                    break;
                }
                Note(m_base + i, Last::kWord, word);
            }
            if (step == Step::kStop) return m_scan.m_found;
            m_bytes.Pass(p);
            m_base += p;
            if (handOver) {
                step = HandOver();
                if (step == Step::kStop) return m_scan.m_found;
                if (step == Step::kEnd) return Finish(m_base + m_tokenizer.GetByteOffset());
            }
        }
    }

private:
    enum class Step { kGoOn, kStop, kEnd };
    enum class Last { kNone, kWord, kComment };

    // Whether the first word of this stream, glued to the last word of the
    // stream before, makes the keyword for a lexer that joins them.
    bool FirstMakesKeyword(std::string_view word) const {
        return !m_tail.empty() && m_tail.size() + word.size() == kKeyword.size() &&
               kKeyword.compare(0, m_tail.size(), m_tail) == 0 && kKeyword.substr(m_tail.size()) == word;
    }

    // The last token read and where it ends: a word kept only where it may
    // begin the keyword.
    void Note(size_t end, Last last, std::string_view word = {}) {
        m_lastEnd = end;
        m_last = last;
        if (last == Last::kWord && !word.empty() && word[0] == kKeyword[0] && word.size() < kKeyword.size() &&
            kKeyword.substr(0, word.size()) == word)
            m_lastWord.assign(word);
        else
            m_lastWord.clear();
    }

    // A token some lexers end elsewhere, read up to `p` of the bytes shown:
    // its bytes and the rest as bytes.
    Step Apart(std::string_view spelling, size_t p) {
        m_bytes.Pass(p);
        m_base += p;
        if (spelling.find(kKeyword) != std::string_view::npos) {
            m_scan.FoundNow();
            return Step::kStop;
        }
        m_scan.m_raw = true;
        m_scan.ReadRaw(m_bytes);
        return Step::kStop;
    }

    // The tokenizer's reading, from the bytes' place on, up to where it
    // holds no token read ahead.
    Step HandOver() {
        m_tokenizer.TokenizeFromPosition(&m_in, 0);
        do {
            PDFToken token = m_tokenizer.Next(true);
            const Step step = OnToken(token);
            if (step != Step::kGoOn) return step;
        } while (!m_tokenizer.IsIdle());
        // A token read ahead failed at the end of the stream: see Finish.
        if (m_in.fail()) {
            m_scan.m_raw = true;
            return Step::kStop;
        }
        TakeTokenizerOffset();
        return Step::kGoOn;
    }
    void TakeTokenizerOffset() {
        m_base += m_tokenizer.GetByteOffset();
        m_tokenizer.TokenizeFromPosition(&m_in, 0);
    }

    Step Image() {
        m_tokenizer.TokenizeFromPosition(&m_in, 0);
        ContentInlineImage image(m_scan, m_tokenizer, m_in, m_bytes);
        if (image.Read()) return Step::kStop;
        Note(m_lastEnd, Last::kNone);
        return Step::kGoOn;
    }

    // One token as the tokenizer reads it.
    Step OnToken(const PDFToken& token) {
        const PDFToken::PDFTokenKind kind = token.GetKind();
        if (kind == PDFToken::END_OF_INPUT) return Step::kEnd;
        const size_t start = m_base + token.GetByteOffset();
        if (start == 0 && !m_tail.empty() && FirstMakesKeyword(WordOf(token))) {
            m_scan.FoundNow();
            return Step::kStop;
        }
        const size_t end = start + token.GetByteSize();
        Operand(token);
        if (kind == PDFToken::COMMENT || kind == PDFToken::PDF_HEADER || kind == PDFToken::EOF_MARKER)
            Note(end, Last::kComment);
        else if (LabelSpells(kind) && token.GetLabel().size() < kKeyword.size())
            Note(end, Last::kWord, WordOf(token));
        else
            Note(end, Last::kNone);
        switch (kind) {
            case PDFToken::STREAM_END: m_scan.FoundNow(); return Step::kStop;
            case PDFToken::HEX_STRING:
                if (m_tokenizer.LenientTokens().size() == m_lenient) return Step::kGoOn;
                break;
            case PDFToken::LITERAL_STRING:
                if (!StringEndsEarlyForSome(std::wstring_view(token.GetLabel()))) return Step::kGoOn;
                break;
            case PDFToken::NAME:
                if (m_tokenizer.TwoWayNames() == m_names) return Step::kGoOn;
                break;
            case PDFToken::KEYWORD:
                if (token.GetLabel() == L"BI") {
                    ContentInlineImage image(m_scan, m_tokenizer, m_in, m_bytes);
                    if (image.Read()) return Step::kStop;
                    Note(end, Last::kNone);
                }
                return Step::kGoOn;
            default: return Step::kGoOn;
        }
        // A token some lexers end elsewhere: its bytes and the rest as
        // bytes.
        if (m_scan.Holds(token.GetLabel())) {
            m_scan.FoundNow();
            return Step::kStop;
        }
        m_scan.m_raw = true;
        m_scan.ReadRaw(m_bytes);
        return Step::kStop;
    }

    // A token's part in the operands of the operator it goes with, as the
    // byte scan takes the same bytes.
    void Operand(const PDFToken& token) {
        switch (token.GetKind()) {
            case PDFToken::COMMENT:
            case PDFToken::PDF_HEADER:
            case PDFToken::EOF_MARKER:
            case PDFToken::EOL: return;
            case PDFToken::NAME: {
                std::string name;
                for (const wchar_t c : token.GetLabel()) name += static_cast<char>(c);
                m_scan.OnName(name);
                return;
            }
            case PDFToken::INTEGER:
            case PDFToken::REAL: m_scan.OnWord("0"); return;
            case PDFToken::LITERAL_STRING:
            case PDFToken::HEX_STRING: m_scan.OnString(); return;
            case PDFToken::ARRAY_BEGIN: m_scan.OnOpen(true); return;
            case PDFToken::DICT_BEGIN: m_scan.OnOpen(); return;
            case PDFToken::ARRAY_END:
            case PDFToken::DICT_END: m_scan.OnClose(); return;
            case PDFToken::REFERENCE:
                // Folded here into one token, read by the byte scan as two
                // numbers and the word R, which ends the operands before
                // it as an operator no reader knows.
                if (token.GetByteSize() != 1) {
                    for (const char* word : {"0", "0", "R"}) m_scan.OnWord(word);
                    return;
                }
                break;
            default: break;
        }
        const std::string word = WordOf(token);
        if (word.empty())
            m_scan.OnOperand();
        else
            m_scan.OnWord(word);
    }

    // The stream read to its end, `end` bytes.
    bool Finish(size_t end) {
        // The tokenizer failed a token it read ahead (a string left open at
        // the end) and read no further: as a token that fails where it is
        // read, the next stream is read on inside it.
        if (m_in.fail()) {
            m_scan.m_raw = true;
            return m_scan.m_found;
        }
        // A comment that runs to the end goes on into the next stream for
        // the lexers that join streams with nothing between, and ends there
        // for the others.
        if (m_lastEnd == end && m_last == Last::kComment) m_scan.m_raw = true;
        if (m_lastEnd == end && m_last == Last::kWord) m_scan.m_tail = m_lastWord;
        return m_scan.m_found;
    }

    ContentEndstreamScan& m_scan;
    PieceStreamBuf& m_bytes;
    std::istream m_in;
    PDFTokenizer m_tokenizer;
    // The tokenizer's counts of tokens read two ways: each one read so far
    // decided at once.
    size_t m_lenient = 0;
    size_t m_names = 0;
    // The last word of the stream before, where it may begin the keyword.
    const std::string m_tail;
    size_t m_base = 0;
    Last m_last = Last::kNone;
    size_t m_lastEnd = 0;
    std::string m_lastWord;
};

bool ContentEndstreamScan::Read(PieceStreamBuf& bytes) {
    if (m_found) return true;
    if (m_raw) return ReadRaw(bytes);
    ContentLexing lexing(*this, bytes);
    try {
        return m_lexing == Lexing::kTokens ? lexing.ByTokens() : lexing.ByBytes();
    } catch (const qorstd::QORException&) {
        // A string left open at the end of the stream: readers read the
        // next stream on inside it.
        m_raw = true;
        return m_found;
    }
}

}  // namespace QORPDFCoreLib
