// The pages of a document as two readers see them: one that follows the
// cross-reference rows the library read, and one that rebuilds the table the
// way poppler, mupdf and PDFBox do when a row is off (the last `N G obj`
// header of each number wins, stream data included). Both readings share one
// small tokenizer of their own, independent of the library's, and describe
// each page by what it holds (entries in key order, strings by their bytes,
// content streams by a hash of their data), so a page that a save writes
// again in other spelling reads the same, and a page taken from another
// copy of its object reads differently.
//
// Everything is bounded (objects reached, tokens, depth, bytes described):
// past a bound a reading is undecided and nothing is compared.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace pelmora_fuzz {
namespace rebuild {

constexpr size_t kMaxPagesRead = 64;
constexpr size_t kMaxObjectsRead = 512;
constexpr size_t kMaxTokens = 1 << 18;
constexpr int kMaxDepth = 32;
constexpr size_t kMaxTreeDepth = 32;

inline bool IsWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsDelimiter(unsigned char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
inline bool IsRegular(unsigned char c) { return !IsWhite(c) && !IsDelimiter(c); }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline std::string StreamIdentity(const std::string& bytes) {
    return "stream" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>()(bytes));
}

// Numbers in one spelling: `+5`, `05` and `5` alike, `1.50` as `1.5`.
inline std::string NumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    return std::string(buffer) == "-0" ? "0" : buffer;
}

// A parsed value. Only what the page walk needs is kept apart (references,
// dictionary entries, array elements); everything else is its normal text.
struct Value {
    enum Kind { kOther, kRef, kArray, kDict } kind = kOther;
    std::string text;                         // kOther: the normal form of a number, name, string or keyword
    unsigned int number = 0, generation = 0;  // kRef
    std::vector<Value> items;                 // kArray
    std::map<std::string, Value> entries;     // kDict (a repeated key: the last wins)
};

// Undecided: a bound was met, or the reading reached something this reader
// does not model.
struct Undecided {};

class Tokenizer {
public:
    // `budget` counts the tokens of a whole reading, over every object it
    // parses; past kMaxTokens the reading is undecided.
    Tokenizer(const unsigned char* data, size_t size, size_t pos, size_t* budget)
        : m_data(data), m_size(size), m_pos(pos), m_budget(budget) {}

    size_t Pos() const { return m_pos; }

    // The next token; strings come back as "(" + hex of their bytes, names
    // as "/" + decoded bytes. A reading that runs into the end of the bytes
    // (an object, string or stream left open at the end of the file) is
    // undecided: what it reads depends on where the file ends, so the bytes
    // a save appends would join it.
    std::string Next() {
        if (++*m_budget > kMaxTokens) throw Undecided();
        std::string t = Token();
        if (m_pos >= m_size) throw Undecided();
        return t;
    }

    std::string Token() {
        SkipWhiteAndComments();
        if (m_pos >= m_size) return std::string();
        const unsigned char c = m_data[m_pos];
        if (c == '[' || c == ']' || c == '{' || c == '}') return std::string(1, static_cast<char>(m_data[m_pos++]));
        if (c == '<' && m_pos + 1 < m_size && m_data[m_pos + 1] == '<') return m_pos += 2, "<<";
        if (c == '>' && m_pos + 1 < m_size && m_data[m_pos + 1] == '>') return m_pos += 2, ">>";
        if (c == '<') return HexString();
        if (c == '(') return LiteralString();
        if (c == '/') return Name();
        if (c == ')' || c == '>') return std::string(1, static_cast<char>(m_data[m_pos++]));
        size_t end = m_pos;
        while (end < m_size && IsRegular(m_data[end])) ++end;
        std::string word(reinterpret_cast<const char*>(m_data + m_pos), end - m_pos);
        m_pos = end;
        return NormalNumber(word);
    }

    std::string Peek() {
        const size_t pos = m_pos;
        std::string t = Next();
        m_pos = pos;
        return t;
    }

    // A whole value; `N G R` becomes a reference.
    Value Parse(int depth = 0) {
        if (depth > kMaxDepth) throw Undecided();
        Value v;
        std::string t = Next();
        if (t == "<<") {
            v.kind = Value::kDict;
            for (;;) {
                if (EndsObject(Peek())) break;
                std::string key = Next();
                if (key == ">>") break;
                if (key[0] != '/') continue;  // a stray token in a dictionary: both readings pass it over
                const std::string p = Peek();
                if (p == ">>" || EndsObject(p)) continue;
                v.entries[key] = Parse(depth + 1);
            }
            return v;
        }
        if (t == "[") {
            v.kind = Value::kArray;
            for (;;) {
                const std::string p = Peek();
                if (EndsObject(p)) break;
                if (p == "]") {
                    Next();
                    break;
                }
                v.items.push_back(Parse(depth + 1));
            }
            return v;
        }
        if (IsUnsigned(t)) {
            // `N G R`: look two tokens ahead without consuming them otherwise.
            const size_t pos = m_pos;
            const std::string g = Next();
            if (IsUnsigned(g)) {
                const std::string r = Next();
                if (r == "R") {
                    v.kind = Value::kRef;
                    v.number = ToNumber(t);
                    v.generation = ToNumber(g);
                    return v;
                }
            }
            m_pos = pos;
        }
        v.text = t;
        return v;
    }

    // What ends an object a dictionary or array left open: the readings
    // stop there alike, so the bytes a save appends never join it.
    static bool EndsObject(const std::string& t) {
        return t.empty() || t == "endobj" || t == "obj" || t == "stream" || t == "endstream" || t == "xref" ||
               t == "trailer" || t == "startxref";
    }

    static bool IsUnsigned(const std::string& t) {
        if (t.empty() || t.size() > 10) return false;
        for (char c : t)
            if (!IsDigit(static_cast<unsigned char>(c))) return false;
        return true;
    }
    static unsigned int ToNumber(const std::string& t) {
        const unsigned long long n = std::strtoull(t.c_str(), nullptr, 10);
        return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(n);
    }

private:
    void SkipWhiteAndComments() {
        while (m_pos < m_size) {
            if (IsWhite(m_data[m_pos])) {
                ++m_pos;
            } else if (m_data[m_pos] == '%') {
                while (m_pos < m_size && m_data[m_pos] != '\r' && m_data[m_pos] != '\n') ++m_pos;
            } else {
                break;
            }
        }
    }

    static std::string Hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }

    static int HexValue(unsigned char c) {
        if (IsDigit(c)) return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string HexString() {
        ++m_pos;
        std::string bytes;
        int high = -1;
        while (m_pos < m_size && m_data[m_pos] != '>') {
            const int h = HexValue(m_data[m_pos++]);
            if (h < 0) continue;
            if (high < 0) {
                high = h;
            } else {
                bytes += static_cast<char>(high * 16 + h);
                high = -1;
            }
        }
        if (high >= 0) bytes += static_cast<char>(high * 16);
        if (m_pos < m_size) ++m_pos;
        return "(" + Hex(bytes);
    }

    std::string LiteralString() {
        ++m_pos;
        std::string bytes;
        int nesting = 1;
        while (m_pos < m_size) {
            unsigned char c = m_data[m_pos++];
            if (c == '(') {
                ++nesting;
            } else if (c == ')') {
                if (--nesting == 0) break;
            } else if (c == '\\' && m_pos < m_size) {
                c = m_data[m_pos++];
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case '\r':
                        if (m_pos < m_size && m_data[m_pos] == '\n') ++m_pos;
                        continue;
                    case '\n': continue;
                    default:
                        if (c >= '0' && c <= '7') {
                            int value = c - '0';
                            for (int k = 0; k < 2 && m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '7';
                                 ++k)
                                value = value * 8 + (m_data[m_pos++] - '0');
                            c = static_cast<unsigned char>(value & 0xFF);
                        }
                }
            }
            bytes += static_cast<char>(c);
        }
        return "(" + Hex(bytes);
    }

    std::string Name() {
        ++m_pos;
        std::string out = "/";
        while (m_pos < m_size && IsRegular(m_data[m_pos])) {
            unsigned char c = m_data[m_pos++];
            if (c == '#' && m_pos + 1 < m_size && HexValue(m_data[m_pos]) >= 0 && HexValue(m_data[m_pos + 1]) >= 0) {
                c = static_cast<unsigned char>(HexValue(m_data[m_pos]) * 16 + HexValue(m_data[m_pos + 1]));
                m_pos += 2;
            }
            out += static_cast<char>(c);
        }
        return out;
    }

    // Numbers in one spelling: `+5`, `05` and `5` alike, `1.50` as `1.5`.
    static std::string NormalNumber(const std::string& word) {
        if (word.empty()) return word;
        size_t i = (word[0] == '+' || word[0] == '-') ? 1 : 0;
        bool dot = false, digits = false;
        for (size_t k = i; k < word.size(); ++k) {
            if (word[k] == '.' && !dot)
                dot = true;
            else if (IsDigit(static_cast<unsigned char>(word[k])))
                digits = true;
            else
                return word;
        }
        if (!digits) return word;
        return NumberText(std::strtod(word.c_str(), nullptr));
    }

    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos;
    size_t* m_budget;
};

// Where a reading finds object `number`: found with the offset of its
// header, absent (reads null), or undecided.
struct Location {
    enum { kAbsent, kAt, kGiven, kUndecided } kind = kAbsent;
    size_t offset = 0;
    Value given;         // kGiven: the object as another reader read it
    std::string stream;  // kGiven: its stream identity, when a stream
};
using Locate = std::function<Location(unsigned int number)>;

// The number of the `N G obj` header a reader finds at `offset` (white
// space before it passed over, as every reader's lexer does), or false when
// none starts there. Integers as readers' lexers read them: a sign, leading
// zeros, any count of digits kept in 32 bits (one read as negative is
// none). A reader following a row also passes comments before and between
// the three tokens (`lexed`), as mupdf's rebuild does.
inline bool HeaderAt(const unsigned char* data, size_t size, size_t offset, unsigned int& number, bool lexed = false) {
    size_t p = offset;
    auto skip = [&] {
        for (;;) {
            while (p < size && IsWhite(data[p])) ++p;
            if (!lexed || p >= size || data[p] != '%') return;
            while (p < size && data[p] != '\n' && data[p] != '\r') ++p;
        }
    };
    skip();
    auto integer = [&](uint32_t& value) {
        bool negative = false;
        if (p < size && (data[p] == '+' || data[p] == '-')) negative = data[p++] == '-';
        const size_t start = p;
        value = 0;
        while (p < size && IsDigit(data[p])) value = value * 10u + (data[p++] - '0');
        return p > start && (p >= size || !IsRegular(data[p])) && value <= 0x7FFFFFFFu && (!negative || value == 0);
    };
    auto white = [&] {
        const size_t start = p;
        skip();
        return p > start;
    };
    uint32_t n = 0, g = 0;
    if (!integer(n) || !white() || !integer(g) || !white()) return false;
    if (p + 3 > size || std::memcmp(data + p, "obj", 3) != 0) return false;
    if (p + 3 < size && IsRegular(data[p + 3])) return false;
    number = n;
    return true;
}

// Every header by number, the last in the file winning; `trailer` keywords
// and `/XRef` names are noted by position for the rebuilt trailer.
struct Scan {
    std::unordered_map<unsigned int, size_t> lastHeader;
    std::vector<size_t> headerOffsets;  // ascending
    std::vector<size_t> trailerKeywords;
    std::vector<size_t> xrefNames;
};

// Headers as the widest of the rebuilding readers' scans finds them: a
// number anywhere (glued to what precedes it, as PDFBox takes it), comments
// and any white space between the tokens, as mupdf's lexer passes them.
// Each run of digits is tried once as a number, so the scan stays linear.
inline Scan ScanHeaders(const unsigned char* data, size_t size) {
    Scan scan;
    auto inNumber = [](unsigned char c) { return IsDigit(c) || c == '+' || c == '-'; };
    for (size_t q = 0; q < size; ++q) {
        if (!inNumber(data[q]) || (q > 0 && inNumber(data[q - 1]))) continue;
        unsigned int number = 0;
        if (!HeaderAt(data, size, q, number, true)) continue;
        // Number 0 heads the free list: no reader takes a header of it for
        // that number's object (`0 0 R` is null to all of them).
        if (number != 0) scan.lastHeader[number] = q;
        scan.headerOffsets.push_back(q);
    }
    const unsigned char* p = data;
    const unsigned char* end = data + size;
    for (const char* word : {"trailer", "/XRef"}) {
        const size_t length = std::strlen(word);
        p = data;
        while (p < end) {
            const void* hit = memmem(p, static_cast<size_t>(end - p), word, length);
            if (hit == nullptr) break;
            const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
            p = static_cast<const unsigned char*>(hit) + length;
            if (at + length < size && IsRegular(data[at + length])) continue;
            (word[0] == 't' ? scan.trailerKeywords : scan.xrefNames).push_back(at);
        }
    }
    return scan;
}

// The object whose header starts at `offset`: its value and, for a stream,
// a hash and length of its data (up to `endstream`, its end of line off).
inline Value ParseObjectAt(const unsigned char* data, size_t size, size_t offset, size_t* budget,
                           std::string* streamIdentity) {
    Tokenizer t(data, size, offset, budget);
    t.Next();
    t.Next();
    if (t.Next() != "obj") throw Undecided();
    Value v = t.Parse();
    if (streamIdentity != nullptr && v.kind == Value::kDict && t.Peek() == "stream") {
        t.Next();
        size_t start = t.Pos();
        if (start < size && data[start] == '\r') ++start;
        if (start < size && data[start] == '\n') ++start;
        // The data as readers take it: /Length bytes when a direct length
        // fits, else up to `endstream`; undecided when neither ends it.
        auto length = v.entries.find("/Length");
        size_t stop = start;
        bool ended = false;
        if (length != v.entries.end() && Tokenizer::IsUnsigned(length->second.text)) {
            const unsigned int n = Tokenizer::ToNumber(length->second.text);
            if (n <= size - start) {
                stop = start + n;
                ended = true;
            }
        }
        if (!ended) {
            const void* hit = memmem(data + start, size - start, "endstream", 9);
            if (hit != nullptr) {
                stop = static_cast<size_t>(static_cast<const unsigned char*>(hit) - data);
                if (stop > start && data[stop - 1] == '\n') --stop;
                if (stop > start && data[stop - 1] == '\r') --stop;
                ended = true;
            }
        }
        if (!ended) throw Undecided();
        *streamIdentity = StreamIdentity(std::string(reinterpret_cast<const char*>(data + start), stop - start));
    }
    return v;
}

inline void Describe(const Value& v, std::string& out) {
    switch (v.kind) {
        case Value::kOther: out += v.text; break;
        case Value::kRef: out += std::to_string(v.number) + " R"; break;
        case Value::kArray:
            out += "[";
            for (const Value& item : v.items) {
                Describe(item, out);
                out += " ";
            }
            out += "]";
            break;
        case Value::kDict:
            out += "<<";
            for (const auto& entry : v.entries) {
                out += entry.first + " ";
                Describe(entry.second, out);
                out += " ";
            }
            out += ">>";
            break;
    }
}

// One reading of the pages: the catalog's number, then per page (in the
// order of the tree) its number, its entries, and the objects its
// /Contents and /Resources name.
class PageReading {
public:
    PageReading(const unsigned char* data, size_t size, Locate locate)
        : m_data(data), m_size(size), m_locate(std::move(locate)) {}

    // The reading, or throws Undecided.
    std::string Read(unsigned int root) {
        // Only the pages count: two readings that take different catalogs
        // or page tree nodes to the same pages show the same document.
        std::string out;
        const Value catalog = Load(root, nullptr);
        // The catalog carries the walk's own change: wherever the pages name
        // it, they show its number, never its entries.
        m_root = root;
        auto pages = catalog.entries.find("/Pages");
        if (catalog.kind != Value::kDict || pages == catalog.entries.end() || pages->second.kind != Value::kRef)
            return out;
        std::set<unsigned int> path;
        Node(pages->second.number, 0, path, out);
        return out;
    }

private:
    Value Load(unsigned int number, std::string* streamIdentity) {
        if (number == m_root) {
            Value catalog;
            catalog.text = "catalog";
            return catalog;
        }
        if (++m_loaded > kMaxObjectsRead) throw Undecided();
        const Location where = m_locate(number);
        if (where.kind == Location::kUndecided) throw Undecided();
        if (where.kind == Location::kAbsent) return Value();
        if (where.kind == Location::kGiven) {
            if (streamIdentity != nullptr) *streamIdentity = where.stream;
            return where.given;
        }
        return ParseObjectAt(m_data, m_size, where.offset, &m_tokens, streamIdentity);
    }

    void Node(unsigned int number, size_t depth, std::set<unsigned int>& path, std::string& out) {
        if (m_pages >= kMaxPagesRead || depth > kMaxTreeDepth) throw Undecided();
        if (!path.insert(number).second) return;
        const Value node = Load(number, nullptr);
        auto kids = node.entries.find("/Kids");
        if (node.kind == Value::kDict && kids != node.entries.end()) {
            if (kids->second.kind == Value::kArray)
                for (const Value& kid : kids->second.items)
                    if (kid.kind == Value::kRef) Node(kid.number, depth + 1, path, out);
        } else if (node.kind == Value::kDict) {
            // A leaf that reads null, or names the catalog, is no page.
            ++m_pages;
            out += "page " + std::to_string(number) + " ";
            Describe(node, out);
            out += "\n";
            for (const char* key : {"/Contents", "/Resources"}) {
                auto entry = node.entries.find(key);
                if (entry == node.entries.end()) continue;
                std::vector<Value> refs;
                if (entry->second.kind == Value::kRef) refs.push_back(entry->second);
                if (entry->second.kind == Value::kArray) refs = entry->second.items;
                for (const Value& ref : refs) {
                    if (ref.kind != Value::kRef) continue;
                    std::string stream;
                    const Value target = Load(ref.number, &stream);
                    out += std::string("  ") + key + " " + std::to_string(ref.number) + " ";
                    Describe(target, out);
                    out += stream + "\n";
                }
            }
        }
        path.erase(number);
    }

    const unsigned char* m_data;
    size_t m_size;
    Locate m_locate;
    unsigned int m_root = 0;  // 0 until the catalog is read
    size_t m_loaded = 0;
    size_t m_pages = 0;
    size_t m_tokens = 0;
};

// The catalog a rebuilding reader takes: /Root of the last trailer, or of
// the last cross-reference stream dictionary, that names one; 0 when none.
inline unsigned int RebuiltRoot(const unsigned char* data, size_t size, const Scan& scan) {
    std::vector<std::pair<size_t, size_t>> dictionaries;  // (position, where its dictionary starts)
    for (size_t at : scan.trailerKeywords) dictionaries.emplace_back(at, at + 7);
    for (size_t at : scan.xrefNames) {
        // The object holding the name: the last header before it.
        auto it = std::upper_bound(scan.headerOffsets.begin(), scan.headerOffsets.end(), at);
        if (it == scan.headerOffsets.begin()) continue;
        dictionaries.emplace_back(at, *(it - 1));
    }
    std::sort(dictionaries.begin(), dictionaries.end());
    size_t budget = 0;
    for (auto it = dictionaries.rbegin(); it != dictionaries.rend(); ++it) {
        try {
            Value dict;
            if (data[it->first] == 't') {
                Tokenizer t(data, size, it->second, &budget);
                dict = t.Parse();
            } else {
                dict = ParseObjectAt(data, size, it->second, &budget, nullptr);
                auto type = dict.entries.find("/Type");
                if (type == dict.entries.end() || type->second.text != "/XRef") continue;
            }
            auto root = dict.entries.find("/Root");
            if (dict.kind == Value::kDict && root != dict.entries.end() && root->second.kind == Value::kRef)
                return root->second.number;
        } catch (const Undecided&) {
            continue;
        }
    }
    return 0;
}

// The catalog a rebuild takes when no trailer names one: the last object
// whose /Type is /Catalog (among the last few hundred headers); 0 when none.
inline unsigned int LastCatalog(const unsigned char* data, size_t size, const Scan& scan) {
    size_t budget = 0, tried = 0;
    for (auto it = scan.headerOffsets.rbegin(); it != scan.headerOffsets.rend() && ++tried <= 256; ++it) {
        try {
            const Value v = ParseObjectAt(data, size, *it, &budget, nullptr);
            auto type = v.entries.find("/Type");
            if (type == v.entries.end() || type->second.text != "/Catalog") continue;
            unsigned int number = 0;
            if (!HeaderAt(data, size, *it, number, true)) continue;
            // A number the scan keeps no header of (number 0) is no catalog.
            auto last = scan.lastHeader.find(number);
            if (last != scan.lastHeader.end() && last->second == *it) return number;
        } catch (const Undecided&) {
            return 0;
        }
    }
    return 0;
}

// The rebuilt reading of `data`, or throws Undecided. A number with no
// header anywhere is found where `unheaded` finds it (an object stream, as
// the library read it), when given.
inline std::string RebuiltPages(const unsigned char* data, size_t size, unsigned int fallbackRoot,
                                const Locate& unheaded = Locate()) {
    const Scan scan = ScanHeaders(data, size);
    unsigned int root = RebuiltRoot(data, size, scan);
    if (root == 0) root = LastCatalog(data, size, scan);
    if (root == 0) root = fallbackRoot;
    PageReading reading(data, size, [&](unsigned int number) {
        Location where;
        auto it = scan.lastHeader.find(number);
        if (it != scan.lastHeader.end()) {
            where.kind = Location::kAt;
            where.offset = it->second;
        } else if (unheaded) {
            where = unheaded(number);
        }
        return where;
    });
    return reading.Read(root);
}

}  // namespace rebuild
}  // namespace pelmora_fuzz
