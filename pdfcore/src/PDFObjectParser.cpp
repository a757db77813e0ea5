#include "PDFObjectParser.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "MemoryStream.h"
#include "PDFDictionaryTypeDetector.h"
#include "PDFEncryptionDictionary.h"
#include "PDFFont.h"
#include "PDFFontType0.h"
#include "PDFFormXO.h"
#include "PDFImageXO.h"
#include "PDFReaderSplits.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"

namespace QORPDFCoreLib {

namespace {

[[noreturn]] void Fail(const wchar_t* text) { throw PDFObjectParserException(QORStringW(text)); }

// A token that is no value where a value stands (a word such as --90, a
// stray keyword or bracket): read as null here, while other readers take it
// for a number, a string or an error. It is never written again: an object
// holding it keeps its bytes in the file or is not saved at all.
class PDFUnreadableToken : public PDFObj {
public:
    PDFUnreadableToken(unsigned int offset, unsigned int size, const std::wstring& text)
        : PDFObj(PDFObj::PDF_OBJ, offset, size, nullptr), m_text(text) {}
    using PDFObj::Encode;
    PDFObj* MakeCopy() override { return new PDFUnreadableToken(*this); }
    // As the input spells it, so that a refusal's log names the token.
    QORStringW ToString(int, bool) const override { return QORStringW(Shown().c_str()); }
    QORArray<unsigned char> Encode(unsigned long&) override {
        throw PDFException(QORStringW((L"An object to be written holds " + Shown() +
                                       L", which is no PDF value: readers read it differently, so it is not "
                                       L"written again")
                                          .c_str()),
                           ERR_MALFORMED_DOCUMENT, QORString("PDFObj"), QORString("Encode"));
    }

private:
    std::wstring Shown() const { return m_text.empty() ? std::wstring(L"a stray delimiter or keyword") : m_text; }
    std::wstring m_text;
};

// A class the parser may give a parsed dictionary or stream, and the keys
// its rules ask for first, in their order: a key among them that is absent
// makes the rules refuse, having looked at nothing but the values of the
// keys before it, which, written in place, they judge by their kind alone.
// Every parsed dictionary is offered to each class, so such a dictionary is
// refused here without asking the rules; one whose keys before the missing
// one hold a reference is asked, as the rules would follow it.
// A first key may also be one whose rule asks for a name of one text: a
// name written in place with another text is refused as the rule refuses it.
struct Candidate {
    struct FirstKey {
        QORStringW key;
        const wchar_t* name;  // the text the rule asks of a name, or null
    };
    bool (*accepts)(const PDFDictMap&, PDFDoc*);
    PDFDictionary* (*make)();
    std::vector<FirstKey> firstKeys;
    // Most dictionaries hold a few keys: a pass over them, which passes a
    // key by its first character, costs less than a search of the map.
    // The first characters of a few keys, one bit each (by their low six
    // bits): a key whose bit is not set is none of them.
    static unsigned long long Leads(const PDFDictMap& entries) {
        unsigned long long leads = 0;
        if (entries.size() <= 8)
            for (const auto& entry : entries) leads |= 1ull << (entry.first.c_str()[0] & 63);
        return leads;
    }
    static const PDFObj* const* Find(const PDFDictMap& entries, const QORStringW& key, unsigned long long leads) {
        if (entries.size() > 8) {
            const auto it = entries.find(key);
            return it == entries.end() ? nullptr : &it->second;
        }
        const wchar_t lead = key.c_str()[0];
        if ((leads & (1ull << (lead & 63))) == 0) return nullptr;
        for (const auto& entry : entries)
            if (entry.first.c_str()[0] == lead && entry.first == key) return &entry.second;
        return nullptr;
    }
    bool Accepts(const PDFDictMap& entries, PDFDoc* doc, unsigned long long leads) const {
        for (const FirstKey& first : firstKeys) {
            const PDFObj* const* found = Find(entries, first.key, leads);
            if (found == nullptr) return false;
            const PDFObj* value = *found;
            if (value == nullptr || value->GetKind() == PDFObj::PDF_REFERENCE) break;
            if (first.name != nullptr && value->GetKind() == PDFObj::PDF_NAME &&
                static_cast<const PDFName*>(value)->GetValue() != first.name)
                return false;
        }
        return accepts(entries, doc);
    }
};

template <class T>
PDFDictionary* Make() {
    return new T(0, 0, nullptr);
}

template <class T>
Candidate CandidateOf(std::initializer_list<const wchar_t*> firstKeys = {}, const wchar_t* firstName = nullptr) {
    std::vector<Candidate::FirstKey> keys;
    for (const wchar_t* key : firstKeys) keys.push_back({QORStringW(key), keys.empty() ? firstName : nullptr});
    return Candidate{&PDFDictionaryTypeDetector<T>::Accepts, &Make<T>, std::move(keys)};
}

// The classes are asked in this order; the first that accepts is built.
const Candidate* DictionaryCandidates(size_t& count) {
    static const Candidate candidates[] = {
        CandidateOf<PDFStandardEncryptionDictionary>({L"R", L"O", L"U", L"P"}),
        CandidateOf<PDFFontDescriptor>({L"Type", L"FontName", L"Flags", L"ItalicAngle"}),
        CandidateOf<PDFFontType0>({L"Encoding", L"DescendantFonts"}),
        CandidateOf<PDFFontCIDFontType2>({L"CIDSystemInfo", L"FontDescriptor"}),
        CandidateOf<PDFFontCIDSystemInfo>({L"Registry", L"Ordering", L"Supplement"}),
        CandidateOf<PDFPageTreeNode>({L"Kids", L"Count"}),
        CandidateOf<PDFPage>({L"Type"}, L"Page"),
        CandidateOf<PDFStandardSignatureDictionary>({L"Filter", L"Contents", L"ByteRange"}),
        CandidateOf<PDFDocTSSignatureDictionary>({L"Type", L"SubFilter"}),
        CandidateOf<PDFDictionary>(),
    };
    count = sizeof(candidates) / sizeof(candidates[0]);
    return candidates;
}

const Candidate* StreamCandidates(size_t& count) {
    static const Candidate candidates[] = {
        CandidateOf<PDFFormXO>({L"BBox"}),
        CandidateOf<PDFImageXO>({L"Width", L"Height"}),
        CandidateOf<PDFXObject>({L"Subtype"}),
        CandidateOf<PDFStreamContent>(),
    };
    count = sizeof(candidates) / sizeof(candidates[0]);
    return candidates;
}

// Parsed entries, owned until a dictionary takes them.
struct Entries {
    PDFDictMap map;
    ~Entries() {
        for (auto& e : map) delete e.second;
    }
    void Release() { map.clear(); }
};

class DepthGuard {
public:
    explicit DepthGuard(int& depth) : m_depth(depth) {
        if (m_depth >= PDFObjectParser::MaxNestingDepth) Fail(L"Arrays and dictionaries nest too deeply");
        ++m_depth;
    }
    ~DepthGuard() { --m_depth; }

private:
    int& m_depth;
};

unsigned int EndOf(const PDFToken& t) { return t.GetByteOffset() + t.GetByteSize(); }

// An integer token of the input written with digits alone (no sign).
bool Unsigned(const PDFToken& t, const MemoryInputStream& input) {
    if (!t.IsOfKind(PDFToken::INTEGER) || t.GetByteSize() == 0 || EndOf(t) > input.Size()) return false;
    for (unsigned int at = t.GetByteOffset(); at < EndOf(t); ++at)
        if (input.Data()[at] < '0' || input.Data()[at] > '9') return false;
    return true;
}

// A word of digits and a final R ("0R"): a generation and R to readers'
// lexers.
bool SplitsIntoReference(const PDFToken& t) {
    if (!t.IsOfKind(PDFToken::KEYWORD)) return false;
    const std::wstring label = t.GetLabel();
    if (label.size() < 2 || label.back() != L'R') return false;
    for (size_t i = 0; i + 1 < label.size(); ++i)
        if (label[i] < L'0' || label[i] > L'9') return false;
    return true;
}

// Whether the bytes after the keyword stream are spaces and a line end.
bool StreamStartsAlike(const std::string& after) {
    size_t at = 0;
    while (at < after.size() && after[at] == ' ') ++at;
    return at < after.size() && (after[at] == '\n' || after[at] == '\r');
}

// A name whose bytes run past what mupdf's lexer keeps (127): it cuts the
// name short there, so that two names may read as one.
bool TooLongForEveryLexer(const std::wstring& label) { return label.size() > 127; }

// How far past the end /Length names "endstream" is looked for.
const unsigned long long kEndstreamSlack = 4096;

// A cross-reference row in its usual form: ten digits, a space, five digits,
// a space, n or f, and a two-byte line end (" \r", " \n" or "\r\n"; a
// "\n" after " \r" belongs to it, as the tokenizer takes it). Returns the
// bytes it spans, or 0 for any other form, which the tokenizer reads.
size_t StrictXRefRow(const unsigned char* p, size_t available, int& offset, int& generation, bool& isFree) {
    if (available < 20) return 0;
    long long value = 0;
    for (size_t i = 0; i < 10; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        value = value * 10 + (p[i] - '0');
    }
    // Past the int the tokenizer reads a real: that path refuses the row.
    if (value > 0x7FFFFFFFll || p[10] != ' ') return 0;
    int gen = 0;
    for (size_t i = 11; i < 16; ++i) {
        if (p[i] < '0' || p[i] > '9') return 0;
        gen = gen * 10 + (p[i] - '0');
    }
    if (p[16] != ' ' || (p[17] != 'n' && p[17] != 'f')) return 0;
    size_t length = 0;
    if (p[18] == '\r' && p[19] == '\n')
        length = 20;
    else if (p[18] == ' ' && p[19] == '\n')
        length = 20;
    else if (p[18] == ' ' && p[19] == '\r')
        length = (available > 20 && p[20] == '\n') ? 21 : 20;
    else
        return 0;
    offset = static_cast<int>(value);
    generation = gen;
    isFree = p[17] == 'f';
    return length;
}

// Whether the bytes from `from` up to `to` are spaces, tabs, line ends and
// comments (from "%" to a line end) alone.
bool OnlyLineSpaceAndComments(const MemoryInputStream& input, size_t from, size_t to) {
    const unsigned char* data = input.Data();
    for (size_t at = from; at < to && at < input.Size(); ++at) {
        if (data[at] == '%') {
            while (at < to && data[at] != '\r' && data[at] != '\n') ++at;
            if (at == to) return false;
        } else if (data[at] != ' ' && data[at] != '\t' && data[at] != '\r' && data[at] != '\n') {
            return false;
        }
    }
    return true;
}

// The bytes of the line end at `at` ("\r", "\n" or "\r\n"), 0 for none.
size_t LineEndAt(const MemoryInputStream& input, size_t at) {
    const unsigned char* data = input.Data();
    if (at < input.Size() && data[at] == '\r') return at + 1 < input.Size() && data[at + 1] == '\n' ? 2 : 1;
    return at < input.Size() && data[at] == '\n' ? 1 : 0;
}

}  // namespace

PDFObjectParser::PDFObjectParser(std::istream* input, PDFDoc* doc, PDFParseLimits* limits)
    : m_doc(doc), m_is(input), m_limits(limits != nullptr ? limits : &m_ownLimits), m_inputSize(0) {
    if (m_is == nullptr) return;
    std::streambuf* buffer = m_is->rdbuf();
    const std::streampos here = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
    if (end != std::streampos(-1)) m_inputSize = static_cast<unsigned long long>(static_cast<std::streamoff>(end));
    if (here != std::streampos(-1)) buffer->pubseekpos(here, std::ios::in);
}

void PDFObjectParser::CheckIs() const {
    if (m_is == nullptr) Fail(L"Input stream is null!");
}

std::streamoff PDFObjectParser::Bind(unsigned int offset) {
    CheckIs();
    const std::streampos here = m_is->rdbuf()->pubseekoff(0, std::ios::cur, std::ios::in);
    m_is->clear();
    // Past the end there is nothing to read: the tokenizer finds the end.
    const unsigned long long at = offset < m_inputSize ? offset : m_inputSize;
    m_is->seekg(static_cast<std::streamoff>(at), std::ios::beg);
    m_tokenizer.TokenizeFromPosition(m_is, offset);
    return here == std::streampos(-1) ? std::streamoff(0) : static_cast<std::streamoff>(here);
}

void PDFObjectParser::Restore(std::streamoff position) {
    m_is->clear();
    m_tokenizer.SetByteOffset(static_cast<unsigned int>(position));
}

namespace {
// Puts a parser's stream back where it was, also when parsing failed: an
// outer parse of the same stream goes on from there.
class RestoreGuard {
public:
    RestoreGuard(bool active, std::function<void()> restore) : m_active(active), m_restore(std::move(restore)) {}
    ~RestoreGuard() {
        if (m_active) m_restore();
    }

private:
    bool m_active;
    std::function<void()> m_restore;
};
}  // namespace

PDFObj* PDFObjectParser::ParseDirectObject(unsigned int offset, bool restorePosition) {
    const std::streamoff back = Bind(offset);
    RestoreGuard guard(restorePosition, [this, back] { Restore(back); });
    return ParseDirectObjectFromCurrentPos();
}

PDFObj* PDFObjectParser::ParseDirectObjectFromCurrentPos() {
    CheckIs();
    return ParseDirectObject();
}

PDFObj* PDFObjectParser::ParseDirectObject() {
    CheckIs();
    for (;;) {
        // A name is read where it stands: its slot keeps the room of its
        // label for the names read after it.
        const PDFToken& ahead = m_tokenizer.Peek(true);
        if (ahead.IsOfKind(PDFToken::NAME)) {
            std::unique_ptr<PDFObj> name(new PDFName(ahead.GetByteOffset(), ahead.GetByteSize(), ahead));
            if (ahead.IsReadTwoWays()) name->SetReadTwoWays(kNameEscapeText);
            if (TooLongForEveryLexer(ahead.GetLabel())) name->SetReadTwoWays(kLongNameText);
            m_tokenizer.Pop();
            name->SetDoc(m_doc);
            return name.release();
        }
        // A real too: its slot keeps the room of its spelling.
        if (ahead.IsOfKind(PDFToken::REAL)) {
            std::unique_ptr<PDFObj> real(new PDFReal(ahead.GetByteOffset(), ahead.GetByteSize(), ahead));
            m_tokenizer.Pop();
            real->SetDoc(m_doc);
            return real.release();
        }
        PDFToken t = m_tokenizer.Next(true);
        std::unique_ptr<PDFObj> obj;
        const unsigned int offset = t.GetByteOffset();
        const unsigned int size = t.GetByteSize();
        switch (t.GetKind()) {
            case PDFToken::COMMENT: continue;
            case PDFToken::EOF_MARKER: obj.reset(new PDFEOFFooter(offset, size, &t)); break;
            // A container holds the document from its start, each value
            // from when it is added: its whole tree is set already.
            case PDFToken::DICT_BEGIN: return ParseDictionary(t);
            case PDFToken::TRAILER:
                // Inside an array or a dictionary the keyword is no value:
                // PDFBox reads no document, the others pass it over.
                if (m_limits->nesting > 0 && !PeekPastComments().IsOfKind(PDFToken::DICT_BEGIN)) {
                    obj.reset(new PDFUnreadableToken(offset, size, L"trailer"));
                    obj->SetReadTwoWays(kStrayTokenText);
                } else {
                    obj.reset(ParseDictionary(t));
                }
                break;
            case PDFToken::ARRAY_BEGIN: return ParseArray(t);
            case PDFToken::XREF: obj.reset(ParseXRefSection(t)); break;
            case PDFToken::STARTXREF: obj.reset(ParseStartxref(t)); break;
            case PDFToken::INTEGER: obj.reset(new PDFInteger(offset, size, &t)); break;
            case PDFToken::REAL: obj.reset(new PDFReal(offset, size, &t)); break;
            case PDFToken::BOOL_TRUE:
            case PDFToken::BOOL_FALSE: obj.reset(new PDFBoolean(offset, size, &t)); break;
            case PDFToken::NULL_OBJ: obj.reset(new PDFNull(offset, size, &t)); break;
            case PDFToken::OBJ_END:
                // An object's body left empty reads as null for every
                // reader. Inside an array or a dictionary PDFBox ends the
                // container there, mupdf drops it, poppler keeps a command.
                if (m_limits->nesting > 0) {
                    obj.reset(new PDFUnreadableToken(offset, size, L"endobj"));
                    obj->SetReadTwoWays(kStrayTokenText);
                } else {
                    obj.reset(new PDFNull(offset, size, &t));
                }
                break;
            case PDFToken::NAME:
                obj.reset(new PDFName(offset, size, &t));
                if (t.IsReadTwoWays()) obj->SetReadTwoWays(kNameEscapeText);
                if (TooLongForEveryLexer(t.GetLabel())) obj->SetReadTwoWays(kLongNameText);
                break;
            case PDFToken::LITERAL_STRING: obj.reset(new PDFLiteralString(offset, size, &t)); break;
            case PDFToken::HEX_STRING: obj.reset(new PDFHexString(offset, size, &t)); break;
            case PDFToken::REFERENCE:
                // An R no two integers came before (the keyword alone): mupdf
                // fails on the array that holds it, poppler keeps a command,
                // PDFBox pairs the numbers before it. Never a reference here.
                if (size == 1) {
                    obj.reset(new PDFUnreadableToken(offset, size, L"R"));
                    obj->SetReadTwoWays(kStrayTokenText);
                    break;
                }
                obj.reset(new PDFReferenceObj(offset, size, &t));
                if (t.IsReadTwoWays()) obj->SetReadTwoWays(kSignedReferenceText);
                break;
            case PDFToken::END_OF_INPUT: return nullptr;
            default:
                // A lone '>' carries no label: its spelling names it.
                obj.reset(new PDFUnreadableToken(
                    offset, size, t.IsOfKind(PDFToken::GREATER_THAN) ? std::wstring(L">") : t.GetLabel()));
                obj->SetReadTwoWays(kStrayTokenText);
                break;
        }
        obj->SetDoc(m_doc);
        return obj.release();
    }
}

const PDFToken& PDFObjectParser::PeekPastComments(bool* passed) {
    for (;;) {
        const PDFToken& t = m_tokenizer.Peek(true);
        if (!t.IsComment()) return t;
        if (passed != nullptr) *passed = true;
        m_tokenizer.Pop();
    }
}

PDFToken PDFObjectParser::NextOnLine(bool* passed) {
    for (;;) {
        PDFToken t = m_tokenizer.Next(false);
        if (!t.IsComment()) return t;
        if (passed != nullptr) *passed = true;
    }
}

PDFObj* PDFObjectParser::ParseValue() {
    PeekPastComments();
    return ParseDirectObject();
}

PDFObj* PDFObjectParser::ParseArray(PDFToken& open) {
    DepthGuard depth(m_limits->nesting);
    std::unique_ptr<PDFArray> array(new PDFArray(0, 0, nullptr));
    array->SetDoc(m_doc);
    for (;;) {
        if (PeekPastComments().IsOfKind(PDFToken::ARRAY_END)) break;
        PDFObj* element = ParseDirectObject();
        if (element == nullptr) Fail(L"Failed to parse array element");
        array->AddInternal(element);
    }
    const PDFToken close = m_tokenizer.Next(true);
    array->SetByteOffsetInternal(open.GetByteOffset());
    array->SetByteSizeInternal(EndOf(close) - open.GetByteOffset());
    return array.release();
}

// A dictionary's key that is no name, `previous` the value read before it:
// returns where readers pass it over as the end of a reference (the parser
// told to), fails otherwise.
void PDFObjectParser::NotAKey(const PDFObj* previous) {
    const PDFToken key = m_tokenizer.Next(true);
    // Readers' lexers read a word such as "0R" after a number, or a
    // number and R after a number this tokenizer takes for a real
    // (n+2^32 0 R), as the end of a reference; any other key that is not
    // a name splits them (mupdf drops the dictionary, poppler and PDFBox
    // pass the token over). Even those two read alike only where the
    // number they name has no object: mupdf reads "n 0R" as no
    // reference and n+2^32 as n, the others a reference to n and a real.
    m_keyNotName = true;
    long long named = -1;
    bool closesOnR = false;
    if (SplitsIntoReference(key)) {
        const PDFInteger* number = dynamic_cast<const PDFInteger*>(previous);
        if (number != nullptr && number->GetValue() >= 0) named = number->GetValue();
    } else if (key.IsOfKind(PDFToken::INTEGER)) {
        const PDFReal* number = dynamic_cast<const PDFReal*>(previous);
        try {
            closesOnR = m_tokenizer.Peek(false).IsOfKind(PDFToken::REFERENCE);
        } catch (const qorstd::QORException&) {
            // Nothing reads after it.
        }
        if (closesOnR && number != nullptr && number->GetValue() >= 0 && number->GetValue() < 1e18 &&
            std::floor(number->GetValue()) == number->GetValue())
            named = static_cast<long long>(number->GetValue()) % (1ll << 32);
    }
    if (named >= 0) {
        m_keyNotName = false;
        m_namedByKey.push_back(named);
        if (m_passReferencesEnded) {
            if (closesOnR) m_tokenizer.Next(false);
            return;
        }
    }
    if (key.IsOfKind(PDFToken::KEYWORD)) {
        // A word such as "0R" after a number, which some readers split
        // into a generation and R: the log shows which and where.
        const std::wstring text = L"Failed to parse dictionary element: the word \"" + key.GetLabel() +
                                  L"\" stands where a key should, at offset " + std::to_wstring(key.GetByteOffset());
        Fail(text.c_str());
    }
    Fail(L"Failed to parse dictionary element");
}

PDFObj* PDFObjectParser::ParseDictionary(PDFToken& open) {
    const bool trailer = open.IsOfKind(PDFToken::TRAILER);
    if (trailer && !PeekPastComments().IsOfKind(PDFToken::DICT_BEGIN))
        Fail(L"Trailer token is not followed by dictionary");
    if (trailer) m_tokenizer.Pop();
    DepthGuard depth(m_limits->nesting);
    Entries entries;
    const wchar_t* twoWays = nullptr;
    const PDFObj* previous = nullptr;               // the value of the entry before
    PDFDictMap::iterator last = entries.map.end();  // the entry added last
    for (;;) {
        const PDFToken& ahead = PeekPastComments();
        if (ahead.IsOfKind(PDFToken::DICT_END)) break;
        QORStringW keyText;
        bool keyTwoWays = false;
        if (ahead.IsOfKind(PDFToken::NAME)) {
            // The usual key, read where it stands: its slot keeps the room
            // of its label for the names read after it.
            keyText.assign(ahead.GetLabel().c_str(), ahead.GetLabel().size());
            keyTwoWays = ahead.IsReadTwoWays();
            if (TooLongForEveryLexer(ahead.GetLabel()) && twoWays == nullptr) twoWays = kLongNameText;
            m_tokenizer.Pop();
            m_keyNotName = false;
        } else {
            NotAKey(previous);
            previous = nullptr;
            continue;
        }
        // A stray delimiter in a trailer: poppler reads no document from it,
        // the others pass it over; the table is not read here either.
        if (trailer) {
            const PDFToken next = PeekPastComments();
            if (next.IsOfKind(PDFToken::BRACE_BEGIN) || next.IsOfKind(PDFToken::BRACE_END) ||
                (next.IsOfKind(PDFToken::KEYWORD) && next.GetLabel() == L")"))
                Fail(L"A stray delimiter stands in the trailer");
        }
        PDFObj* value = ParseValue();
        if (value == nullptr) Fail(L"Failed to parse dictionary element");
        if (keyTwoWays && twoWays == nullptr) twoWays = kNameEscapeText;
        // Keys mostly come where each sorts right after the one before (in
        // order, or a run such as /G10000 /G10001): such a key goes in beside
        // that one without a search of the map.
        PDFDictMap::iterator at = entries.map.end();
        if (last != entries.map.end() && last->first < keyText) {
            const auto after = std::next(last);
            if (after == entries.map.end() || keyText < after->first)
                at = entries.map.emplace_hint(after, std::move(keyText), nullptr);
        }
        if (at == entries.map.end()) at = entries.map.try_emplace(std::move(keyText), nullptr).first;
        last = at;
        PDFObj*& slot = at->second;
        if (slot != nullptr) ++m_keysRepeated;
        // The last value counts here, as for mupdf, qpdf and PDFBox; poppler
        // takes the first. Where both are alike, all of them read one. The
        // value kept carries the mark too, so that an entry can be judged
        // alone (a trailer's, of which readers use a few).
        if (slot != nullptr && (!slot->IsEqual(value) || slot->GetReadTwoWays() == kRepeatedKeyText)) {
            value->SetReadTwoWays(kRepeatedKeyText);
            if (twoWays == nullptr) twoWays = kRepeatedKeyText;
        }
        delete slot;
        slot = value;
        previous = value;
    }
    const PDFToken close = m_tokenizer.Next(true);
    // Only a plain comment is passed over here: a header line or an
    // end-of-file marker after a dictionary belongs to the file's structure.
    while (m_tokenizer.Peek(true).IsOfKind(PDFToken::COMMENT)) m_tokenizer.Pop();
    const bool stream = m_tokenizer.Peek(true).IsOfKind(PDFToken::STREAM_BEGIN);
    if (trailer) {
        if (stream) Fail(L"Trailer can't be stream");
        std::unique_ptr<PDFTrailer> t(new PDFTrailer(0, 0, nullptr));
        t->SetValueInternal(entries.map);
        entries.Release();
        // Not marked as a whole: only the entries readers use count, and
        // the document judges those (their values carry the marks).
        t->SetByteOffsetInternal(open.GetByteOffset());
        t->SetByteSizeInternal(EndOf(close) - open.GetByteOffset());
        return t.release();
    }
    m_lookedFurther = true;
    size_t count = 0;
    const Candidate* candidates = stream ? StreamCandidates(count) : DictionaryCandidates(count);
    const Candidate* chosen = nullptr;
    const unsigned long long leads = Candidate::Leads(entries.map);
    for (size_t i = 0; i < count && chosen == nullptr; ++i) {
        // The last class takes the entries as written: its failure is the
        // entries' own.
        if (!m_passClassesThatFail || i + 1 == count) {
            if (candidates[i].Accepts(entries.map, m_doc, leads)) chosen = &candidates[i];
            continue;
        }
        try {
            if (candidates[i].Accepts(entries.map, m_doc, leads)) chosen = &candidates[i];
        } catch (const qorstd::QORException&) {
        }
    }
    if (chosen == nullptr)
        Fail(stream ? L"Stream doesn't complain requirements" : L"Dictionary doesn't complain requirements");
    std::unique_ptr<PDFDictionary> dict(chosen->make());
    dict->SetByteOffsetInternal(open.GetByteOffset());
    dict->SetDoc(m_doc);
    dict->SetDict(std::move(entries.map), true);
    entries.Release();
    dict->SetByteSizeInternal(EndOf(close) - open.GetByteOffset());
    if (twoWays != nullptr) dict->SetReadTwoWays(twoWays);
    if (stream) ReadStreamData(dict.get(), open.GetByteOffset());
    return dict.release();
}

void PDFObjectParser::ReadStreamData(PDFObj* obj, unsigned int openOffset) {
    PDFStreamContent* stream = static_cast<PDFStreamContent*>(obj);
    m_lookedFurther = true;
    const PDFToken keyword = m_tokenizer.Next(true);  // the keyword stream
    m_tokenizer.Next(false);                          // the line end before the data
    if (stream->GetDictEntry(QORStringW(L"F")) != nullptr) Fail(L"External file stream content is not supported.");
    // Until /Length reads as a place in the input, readers may take other
    // data for the stream: a rebuilding poppler none of them.
    m_streamLengthMissed = true;
    PDFObj* lengthEntry = stream->GetDictEntry(QORStringW(L"Length"));
    if (lengthEntry == nullptr) Fail(L"Failed to parse stream. Length not found");
    const int length = PDFInteger::ResolveInteger(lengthEntry, m_doc)->GetValue();
    // A length from the file is trusted only as far as the input reaches.
    const unsigned long long at = m_tokenizer.GetByteOffset();
    if (length < 0 || at > m_inputSize || static_cast<unsigned long long>(length) > m_inputSize - at)
        Fail(L"Failed to parse stream. Length is out of range");
    m_streamLengthMissed = false;
    if (m_skipStreamData) {
        m_tokenizer.SetByteOffset(static_cast<unsigned int>(at + static_cast<unsigned long long>(length)));
    } else {
        PDFToken data = m_tokenizer.ProcessStreamContents(static_cast<unsigned int>(length));
        stream->SetData(data.TakeBuffer());
    }
    // What follows the data, when it is "endstream"; 0 when it is not.
    auto closing = [this]() -> unsigned int {
        try {
            const PDFToken end = m_tokenizer.Next(true);
            return end.IsOfKind(PDFToken::STREAM_END) ? EndOf(end) : 0;
        } catch (const qorstd::QORException&) {
            if (!m_findEndstream) throw;
            return 0;
        }
    };
    unsigned int endAt = closing();
    if (endAt == 0 && m_findEndstream) {
        // Read again from the data's start, as far as /Length and a few
        // kilobytes more reach: a stream that misses by more stays unread.
        const unsigned long long stop =
            std::min<unsigned long long>(m_inputSize, at + static_cast<unsigned long long>(length) + kEndstreamSlack);
        std::string bytes(static_cast<size_t>(stop - at), '\0');
        m_is->clear();
        m_is->seekg(static_cast<std::streamoff>(at), std::ios::beg);
        m_is->read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<size_t>(std::max<std::streamsize>(m_is->gcount(), 0)));
        m_is->clear();
        // Where the first "endstream" stands past an "endobj", readers split:
        // some end the data at the object's end, others take it to there.
        const size_t found = bytes.find("endstream");
        if (found != std::string::npos && bytes.rfind("endobj", found) != std::string::npos)
            m_streamEndPastEndobj = true;
        if (found != std::string::npos && !m_streamEndPastEndobj) {
            // Readers that trust /Length and those that look for the
            // keyword take different data.
            m_streamLengthMissed = true;
            // The data up to it, less the line end before the keyword.
            size_t size = found;
            if (size > 0 && bytes[size - 1] == '\n') --size;
            if (size > 0 && bytes[size - 1] == '\r') --size;
            if (!m_skipStreamData) {
                QORArray<unsigned char> data;
                data.Append(reinterpret_cast<const unsigned char*>(bytes.data()), size);
                stream->SetData(data);
            }
            m_is->clear();
            m_is->seekg(static_cast<std::streamoff>(at + found), std::ios::beg);
            m_tokenizer.TokenizeFromPosition(m_is, static_cast<unsigned int>(at + found));
            endAt = closing();
        }
    }
    if (endAt == 0) Fail(L"Failed to parse stream data, closing element not found where expected");
    stream->SetByteSizeInternal(endAt - openOffset);
    // The tight form: "stream" and CR LF or LF, the data, at most one end
    // of line and "endstream" where /Length ends them.
    const std::string opening = BytesAt(EndOf(keyword), 2);
    const size_t eol = opening.rfind("\r\n", 0) == 0 ? 2 : (opening.rfind("\n", 0) == 0 ? 1 : 0);
    bool tight = eol != 0 && EndOf(keyword) + eol == at && !m_streamLengthMissed;
    if (tight) {
        const unsigned long long dataEnd = at + static_cast<unsigned long long>(length);
        const std::string after = BytesAt(dataEnd, 11);
        size_t skip = after.rfind("\r\n", 0) == 0 ? 2 : (!after.empty() && (after[0] == '\r' || after[0] == '\n'));
        tight = after.compare(skip, 9, "endstream") == 0 && endAt == dataEnd + skip + 9;
    }
    stream->SetDataPlacement(static_cast<unsigned long>(at), tight);
    // After the keyword, spaces and one line end (CR LF, LF or CR) are
    // passed over by every reader; at any other byte (a tab, a form feed,
    // a NUL) poppler skips to the line's end, mupdf and PDFBox start the
    // data there.
    if (!StreamStartsAlike(BytesAt(EndOf(keyword), 64)) && stream->GetReadTwoWays() == nullptr)
        stream->SetReadTwoWays(kStreamStartText);
}

std::string PDFObjectParser::BytesAt(unsigned long long at, size_t count) {
    std::string bytes;
    if (at >= m_inputSize) return bytes;
    bytes.resize(static_cast<size_t>(std::min<unsigned long long>(count, m_inputSize - at)));
    const std::streampos back = m_is->tellg();
    m_is->clear();
    m_is->seekg(static_cast<std::streamoff>(at), std::ios::beg);
    m_is->read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(m_is->gcount(), 0)));
    m_is->clear();
    if (back != std::streampos(-1)) m_is->seekg(back);
    return bytes;
}

PDFObj* PDFObjectParser::ParseXRefSection(PDFToken& open) {
    std::unique_ptr<PDFXRefSection> section(new PDFXRefSection(open.GetByteOffset(), 0, nullptr));
    unsigned int end = EndOf(open);
    const MemoryInputStream* memory = dynamic_cast<const MemoryInputStream*>(m_is);
    // Where the next line starts when the lines stand tightly one after the
    // other; a line elsewhere marks the section loosely laid out.
    size_t next = end + (memory != nullptr ? LineEndAt(*memory, end) : 0);
    if (next == end) section->SetLooselyLaidOut();
    unsigned long long named = 0;
    // A comment is white space here too: it may end a line of the section
    // or stand on a line of its own between them. The section notes it:
    // some readers refuse it, but before "trailer".
    bool passed = false;
    for (;;) {
        const bool before = passed;
        const PDFToken firstToken = PeekPastComments(&passed);
        if (firstToken.IsOfKind(PDFToken::TRAILER)) {
            // Every reader skips white space and comments before "trailer"
            // (blank lines after the last row, as some writers leave them):
            // each reads the keyword with its lexer once the rows are read.
            if (memory == nullptr || firstToken.GetByteOffset() < next ||
                !OnlyLineSpaceAndComments(*memory, next, firstToken.GetByteOffset()))
                section->SetLooselyLaidOut();
            passed = before;
            break;
        }
        if (firstToken.GetByteOffset() != next) section->SetLooselyLaidOut();
        int first = 0, count = 0;
        if (!m_tokenizer.NextWithParseInteger(first, false))
            Fail(L"Next token shall be integer (object number) and it is not");
        const PDFToken countToken = m_tokenizer.Peek(false);
        if (!m_tokenizer.NextWithParseInteger(count, false))
            Fail(L"Next token shall be integer (records count) and it is not");
        if (m_mostRows != 0 && (count < 0 || (named += static_cast<unsigned long long>(count)) > m_mostRows))
            Fail(L"Cross-reference section names more rows than allowed");
        PDFToken eol = NextOnLine(&passed);
        if (!eol.IsOfKind(PDFToken::EOL)) Fail(L"EOL missing.");
        end = EndOf(eol);
        const unsigned int last = static_cast<unsigned int>(first) + static_cast<unsigned int>(count);
        // The plain subsection line: two unsigned numbers, one space between.
        if (memory == nullptr || !Unsigned(firstToken, *memory) || !Unsigned(countToken, *memory) ||
            countToken.GetByteOffset() != EndOf(firstToken) + 1 || EndOf(firstToken) >= memory->Size() ||
            memory->Data()[EndOf(firstToken)] != ' ')
            section->SetReadLeniently();
        // Tightly: numbers of ten digits at most, and at most one space
        // before the line end.
        if (memory != nullptr) {
            size_t at = EndOf(countToken);
            if (at < memory->Size() && memory->Data()[at] == ' ') ++at;
            const size_t lineEnd = LineEndAt(*memory, at);
            if (lineEnd == 0 || at + lineEnd != end || firstToken.GetByteSize() > 10 || countToken.GetByteSize() > 10)
                section->SetLooselyLaidOut();
        }
        next = end;
        // Rows in their usual form are read straight from the buffer once no
        // token is queued; the tokenizer reads a row of any other form. The
        // tokenizer is moved past the rows read straight only when it reads
        // again: a seek per row costs more than the row.
        size_t plainAt = 0;
        bool plainMoved = false;
        // A subsection from 1 whose first row is the free list's head (offset
        // 0, generation 65535) is the mark of a writer that numbered the
        // table from 1: poppler moves the whole subsection down by one
        // number, the other readers take it as written.
        auto addRow = [&](unsigned int number, const XRefData& row) {
            if (first == 1 && number == 1 && row.isFree && row.offset == 0 && row.generation == 65535)
                section->SetStartsAtOneFixedUp();
            section->AddRow(number, row);
        };
        auto placeTokenizer = [&] {
            if (plainMoved) m_tokenizer.SetByteOffset(static_cast<unsigned int>(plainAt));
            plainMoved = false;
        };
        for (unsigned int number = static_cast<unsigned int>(first); number != last; ++number) {
            int offset = 0, generation = 0;
            const bool plainTried = memory != nullptr && m_tokenizer.IsIdle();
            if (plainTried) {
                const size_t at = plainMoved ? plainAt : m_tokenizer.GetByteOffset();
                bool isFree = false;
                const size_t length = at < memory->Size() ? StrictXRefRow(memory->Data() + at, memory->Size() - at,
                                                                          offset, generation, isFree)
                                                          : 0;
                if (length != 0) {
                    if (at != next || length != 20) section->SetLooselyLaidOut();
                    end = static_cast<unsigned int>(at + length);
                    next = end;
                    plainAt = end;
                    plainMoved = true;
                    addRow(number,
                           XRefData(static_cast<unsigned int>(offset), static_cast<unsigned int>(generation), isFree));
                    continue;
                }
            }
            placeTokenizer();
            const PDFToken rowStart = PeekPastComments(&passed);
            // A row the plain reading above did not take is one of another
            // form; where it could not try (tokens queued), unless its bytes
            // are a plain row.
            {
                bool unused = false;
                int o = 0, g = 0;
                const size_t at = rowStart.GetByteOffset();
                const size_t length = memory == nullptr || at >= memory->Size()
                                          ? 0
                                          : StrictXRefRow(memory->Data() + at, memory->Size() - at, o, g, unused);
                if (plainTried || length == 0) section->SetReadLeniently();
                if (at != next || length != 20) section->SetLooselyLaidOut();
            }
            if (!m_tokenizer.NextWithParseInteger(offset, false)) Fail(L"Offset shall be integer");
            if (!m_tokenizer.NextWithParseInteger(generation, false)) Fail(L"GenNum shall be integer");
            const PDFToken flag = m_tokenizer.Next(false);
            if (!flag.IsOfKind(PDFToken::XREF_FLAG)) Fail(L"Flag shall be XREF_FLAG");
            eol = NextOnLine(&passed);
            if (!eol.IsOfKind(PDFToken::EOL)) Fail(L"XRefSection: EOL missing");
            end = EndOf(eol);
            next = end;
            addRow(number, XRefData(static_cast<unsigned int>(offset), static_cast<unsigned int>(generation),
                                    flag.GetLabel() != L"n"));
        }
        placeTokenizer();
    }
    section->FinishRows();
    section->SetCommentsPassed(passed);
    section->SetByteSizeInternal(end - open.GetByteOffset());
    section->SetDoc(m_doc);
    return section.release();
}

PDFObj* PDFObjectParser::ParseStartxref(PDFToken& open) {
    std::unique_ptr<PDFStartxref> startxref(new PDFStartxref(open.GetByteOffset(), 0, nullptr));
    // The offset follows the keyword directly: a comment between them
    // leaves the file without a usable startxref, and its table is rebuilt.
    const PDFToken value = m_tokenizer.Next(true);
    if (!value.IsOfKind(PDFToken::INTEGER)) Fail(L"Startxref offset is not integer");
    startxref->SetValueInternal(value.GetInteger());
    startxref->SetByteSizeInternal(EndOf(value) - open.GetByteOffset());
    return startxref.release();
}

bool PDFObjectParser::TryParseObjectIdentifier(PDFObjectIdentifier& id) {
    // White space, comments included, may stand between the three tokens.
    const PDFToken number = m_tokenizer.Next(true);
    if (!number.IsOfKind(PDFToken::INTEGER)) return false;
    PeekPastComments();
    const PDFToken generation = m_tokenizer.Next(true);
    if (!generation.IsOfKind(PDFToken::INTEGER)) return false;
    PeekPastComments();
    if (!m_tokenizer.Next(true).IsOfKind(PDFToken::OBJ_BEGIN)) return false;
    id.objectNumber = static_cast<unsigned int>(number.GetInteger());
    id.generationNumber = static_cast<unsigned int>(generation.GetInteger());
    id.byteOffset = number.GetByteOffset();
    id.generationOffset = generation.GetByteOffset();
    return true;
}

bool PDFObjectParser::PlainIdentifierAt(unsigned int offset, PDFObjectIdentifier& id, unsigned int& end) const {
    const MemoryInputStream* memory = dynamic_cast<const MemoryInputStream*>(m_is);
    if (memory == nullptr) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(memory->Data()), memory->Size());
    size_t past = 0;
    if (!PDFTokenizer::PlainObjectHeader(bytes, offset, id.objectNumber, id.generationNumber, past)) return false;
    id.byteOffset = offset;
    id.generationOffset = static_cast<unsigned int>(bytes.find(' ', offset) + 1);
    end = static_cast<unsigned int>(past);
    return true;
}

bool PDFObjectParser::TryParseObjectIdentifier(unsigned int offset, PDFObjectIdentifier& id) {
    unsigned int end = 0;
    if (PlainIdentifierAt(offset, id, end)) {
        Bind(end);
        return true;
    }
    Bind(offset);
    return TryParseObjectIdentifier(id);
}

bool PDFObjectParser::IsObjNumCorrect(unsigned int offset, unsigned int objectNumber) {
    PDFObjectIdentifier id;
    unsigned int end = 0;
    if (PlainIdentifierAt(offset, id, end)) return id.objectNumber == objectNumber;
    const std::streamoff back = Bind(offset);
    RestoreGuard guard(true, [this, back] { Restore(back); });
    return TryParseObjectIdentifier(id) && id.objectNumber == objectNumber;
}

PDFObj* PDFObjectParser::ParseIndirectObject(bool decrypt) {
    PDFObjectIdentifier id;
    if (!TryParseObjectIdentifier(id)) return nullptr;
    return ParseIndirectBody(id, decrypt);
}

PDFObj* PDFObjectParser::ParseIndirectBody(const PDFObjectIdentifier& id, bool decrypt) {
    std::unique_ptr<PDFObj> obj(ParseDirectObject());
    if (obj == nullptr) return nullptr;
    const unsigned long end = obj->GetByteOffset() + obj->GetByteSize();
    obj->SetByteSizeInternal(end > id.byteOffset ? end - id.byteOffset : 0);
    obj->SetByteOffsetInternal(id.byteOffset);
    obj->SetObjectNumber(id.objectNumber);
    obj->SetGenerationNumber(id.generationNumber);
    obj->SetIsDirect(false);
    if (decrypt && m_doc != nullptr && m_doc->IsEncrypted()) obj->Decrypt();
    return obj.release();
}

PDFObj* PDFObjectParser::ParseIndirectObject(unsigned int offset, bool restorePosition, bool decrypt) {
    PDFObjectIdentifier id;
    unsigned int end = 0;
    const bool plain = PlainIdentifierAt(offset, id, end);
    const std::streamoff back = Bind(plain ? end : offset);
    RestoreGuard guard(restorePosition, [this, back] { Restore(back); });
    return plain ? ParseIndirectBody(id, decrypt) : ParseIndirectObject(decrypt);
}

}  // namespace QORPDFCoreLib
