// The numbers a new object may take: none the document names anywhere.
//
// A reference to a number that no cross-reference section lists reads as
// null for every reader. Were a new object to take that number, the page,
// form or resource naming it would show the new object after the update:
// a signature's appearance drawn in the page's own content, a signature
// dictionary taken for a content stream. So new numbers pass over every
// number referred to in the input and in the object streams it reads, read
// as the tokenizer reads references (any white space and comments between
// the three tokens, every integer form), and start at the largest /Size of
// the trailers and cross-reference streams the document has.
#include <algorithm>
#include <optional>
#include <string_view>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFDocXRef.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// Reads bytes with the tokenizer and keeps the number of every reference it
// reads above `listed`. The tokenizer stops at bytes it cannot read (a hex
// string with a stray byte, a stray ')'); the reading goes on after them, as
// readers go on with the next object. All readings of one document share a
// budget of bytes read, so that input that makes the reading start again
// and again (strings that never close) costs a bounded multiple of its size.
class ReferenceReader {
public:
    ReferenceReader(unsigned int listed, std::set<unsigned int>& named, unsigned long long budget)
        : m_listed(listed), m_named(named), m_budget(budget) {}

    // Where the keywords of the headers some scan takes stand in the bytes
    // read with their streams apart, where the accounting found them: a
    // stream's data hold one where a scan of the data alone finds one (the
    // data start on a line of their own and end before "endstream").
    void KnowHeaderKeywords(const std::vector<size_t>* keywords) { m_keywords = keywords; }

    // Reads `bytes` from start to end. With `streamsApart`, the data of a
    // stream (from the keyword to the first "endstream") is no object for
    // the reading around it: it is read as bytes of its own, and only when
    // it holds the keyword of a header some reader's scan takes (a number
    // and a generation before "obj"), where a reader could find an object
    // in it. Without
    // `retry`, a string still open at the end of `bytes` ends the reading.
    // False when the budget ran out.
    bool Read(std::string_view bytes, bool streamsApart, bool retry) {
        MemoryInputStream in(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        PDFTokenizer tokenizer;
        // Only references are kept: a string is where it stands, whatever
        // it holds.
        tokenizer.SetStringValuesKept(false);
        size_t start = 0;    // where the current reading began
        size_t lastEnd = 0;  // the end of the last token read
        auto restart = [&](size_t at) {
            if (!Spend(tokenizer.GetByteOffset() - start)) return false;
            start = at;
            in.clear();
            in.seekg(static_cast<std::streamoff>(at), std::ios::beg);
            tokenizer.TokenizeFromPosition(&in, static_cast<unsigned int>(at));
            return true;
        };
        tokenizer.SetInputStream(&in);
        for (;;) {
            std::optional<PDFToken> next;
            try {
                next.emplace(tokenizer.Next(true));
            } catch (const qorstd::QORException&) {
                const size_t stopped = tokenizer.GetByteOffset();
                size_t at = stopped > start ? stopped : start + 1;
                if (stopped >= bytes.size()) {
                    // A string runs to the end: for the reading here it never
                    // closes, while a reader that reads an object after its
                    // opening reads on. Read on after the opening.
                    if (!retry) break;
                    at = bytes.find_first_of("(<", std::max(lastEnd, start));
                    if (at == std::string_view::npos) break;
                    at = std::max(at + 1, start + 1);
                }
                if (at >= bytes.size()) break;
                if (!restart(at)) return false;
                continue;
            }
            const PDFToken& token = *next;
            if (token.IsOfKind(PDFToken::END_OF_INPUT)) break;
            lastEnd = token.GetByteOffset() + token.GetByteSize();
            Meet(token);
            if (streamsApart && token.IsOfKind(PDFToken::STREAM_BEGIN)) {
                const size_t data = lastEnd;
                const size_t end = std::min(bytes.find("endstream", data), bytes.size());
                const std::string_view inside = bytes.substr(data, end - data);
                // Binary data hold the bytes "obj" now and then, seldom
                // after a number and a generation: only then are they read.
                if (inside.find("obj") != std::string_view::npos && HoldsHeader(inside, data) &&
                    !Read(inside, false, false))
                    return false;
                if (end >= bytes.size()) break;
                if (!restart(end)) return false;
            }
        }
        return Spend(tokenizer.GetByteOffset() - start);
    }

    // Reads one object where a reader reads it: from its header at `at` to
    // its "endobj", the keyword of its stream's data, or `end`.
    bool ReadObject(std::string_view bytes, size_t at, size_t end) {
        if (at >= bytes.size()) return true;
        end = std::min(end, bytes.size());
        MemoryInputStream in(reinterpret_cast<const unsigned char*>(bytes.data()), end);
        in.seekg(static_cast<std::streamoff>(at), std::ios::beg);
        PDFTokenizer tokenizer;
        tokenizer.SetStringValuesKept(false);
        tokenizer.TokenizeFromPosition(&in, static_cast<unsigned int>(at));
        // What a reader cannot read there ends the object for it.
        TryReading([&] {
            for (;;) {
                const PDFToken token = tokenizer.Next(true);
                if (token.IsOfKind(PDFToken::END_OF_INPUT) || token.IsOfKind(PDFToken::OBJ_END) ||
                    token.IsOfKind(PDFToken::STREAM_BEGIN))
                    return;
                Meet(token);
            }
        });
        return Spend(tokenizer.GetByteOffset() - at);
    }

    // More bytes to read: those of a decoded object stream.
    void Grant(unsigned long long bytes) { m_budget += bytes; }

private:
    bool HoldsHeader(std::string_view data, size_t at) const {
        if (m_keywords == nullptr) return !PDFTokenizer::FindObjKeywords(data).empty();
        const auto first = std::lower_bound(m_keywords->begin(), m_keywords->end(), at);
        return first != m_keywords->end() && *first < at + data.size();
    }

    // Keeps the number a token refers to, as readers' lexers read
    // references. They end a number at its last digit: "12 0R" is the
    // integers 12 and 0 and the keyword R for them, one keyword "0R" for
    // this tokenizer. And they keep integers in 32 bits: "4294967308 0 R"
    // refers to 12 for mupdf, while this tokenizer reads a real there and
    // leaves the R alone.
    void Meet(const PDFToken& token) {
        auto name = [this](long long number) {
            // A negative number reads as no reference.
            if (number > m_listed && number <= 0x7FFFFFFF) m_named.insert(static_cast<unsigned int>(number));
        };
        if (token.IsComment() || token.IsOfKind(PDFToken::EOL)) return;
        long long integer = -1;
        if (token.IsOfKind(PDFToken::REFERENCE)) {
            const unsigned int number = token.GetReference().GetObjectNum();
            if (number != 0 || token.GetByteSize() > 1)
                name(number);
            else if (m_older >= 0 && m_last >= 0)
                name(m_older);  // an R alone after two integers a reader reads
        } else if (token.IsOfKind(PDFToken::INTEGER)) {
            integer = token.GetInteger();
        } else if (token.IsOfKind(PDFToken::REAL) || token.IsOfKind(PDFToken::KEYWORD)) {
            const std::wstring word = token.GetLabel();
            const bool negative = !word.empty() && word[0] == L'-';
            size_t digits = !word.empty() && (word[0] == L'+' || negative) ? 1 : 0;
            const size_t first = digits;
            unsigned int value = 0;
            for (; digits < word.size() && word[digits] >= L'0' && word[digits] <= L'9'; ++digits)
                value = value * 10u + static_cast<unsigned int>(word[digits] - L'0');
            // Wrapped as a 32-bit integer wraps, a minus sign included.
            if (negative) value = 0u - value;
            if (digits > first && digits == word.size() && token.IsOfKind(PDFToken::REAL))
                integer = value <= 0x7FFFFFFFu ? value : -1;
            else if (digits > first && digits + 1 == word.size() && word[digits] == L'R' && m_last >= 0)
                name(m_last);
        }
        m_older = integer >= 0 ? m_last : -1;
        m_last = integer;
    }

    bool Spend(size_t bytes) {
        if (bytes > m_budget) {
            m_budget = 0;
            return false;
        }
        m_budget -= bytes;
        return true;
    }

    unsigned int m_listed;
    std::set<unsigned int>& m_named;
    unsigned long long m_budget;
    const std::vector<size_t>* m_keywords = nullptr;
    // The integers just read, as readers read them; -1 after any other token.
    long long m_older = -1, m_last = -1;
};

// Reads every object that starts at one of `starts` up to the next start.
bool ReadObjects(ReferenceReader& reader, std::string_view bytes, std::vector<size_t> starts) {
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t i = 0; i < starts.size(); ++i)
        if (!reader.ReadObject(bytes, starts[i], i + 1 < starts.size() ? starts[i + 1] : bytes.size())) return false;
    return true;
}

}  // namespace

void PDFDoc::Reader::NoteTrailerSize(long long size) {
    if (size > 0)
        m_doc.m_reading->sizeFloor = std::max(m_doc.m_reading->sizeFloor, static_cast<unsigned long long>(size));
}

void PDFDoc::Reader::CollectNamedNumbers() {
    if (m_doc.m_xrefTable.GetRevisionsCount(false) == 0) {  // built in memory: nothing read
        m_doc.m_reading->namedNumbers.reset(new std::vector<unsigned int>());
        return;
    }
    // Kept only once every byte is read: a collection refused midway names
    // no number free.
    std::set<unsigned int> named;
    const unsigned int listed = m_doc.m_xrefTable.GetLastObjNum(-1);
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    // Each byte is read about three times in a sound file: the reading from
    // the start, the objects where their rows and headers lead, their object
    // streams. A file that takes more is refused, not read without end.
    ReferenceReader reader(listed, named, 8ull * bytes.size() + (1u << 20));
    // The judgement of this reading scanned these bytes (they are the
    // reading's, as the numbers collected here are).
    const ReachedMemo* memo = m_doc.m_reading->memo.get();
    if (memo != nullptr && memo->inputSize == bytes.size() && memo->scans.keywords)
        reader.KnowHeaderKeywords(memo->scans.keywords.get());
    const auto refuse = [this]() {
        m_doc.Fail(
            L"The document's references cannot be read within bounds: the object numbers it names are unknown, and "
            L"no object is added to the document",
            ERR_MALFORMED_DOCUMENT, "CollectNamedNumbers");
    };
    if (!reader.Read(bytes, true, true)) refuse();
    // Where the rows of every revision and the headers a rebuild finds lead
    // a reader, the object is read from there: a string that the reading
    // from the start takes to open before it hides nothing.
    std::vector<size_t> starts;
    std::set<unsigned int> streams;
    const int revisions = static_cast<int>(m_doc.m_xrefTable.GetRevisionsCount(false));
    for (int r = 1; r <= revisions; ++r) {
        for (const auto& entry : m_doc.m_xrefTable.GetRecords(-r)) {
            const XRefTableData& record = entry.second;
            if (record.isFree) continue;
            if (record.isCompressed)
                streams.insert(record.objStmNumber);
            else
                starts.push_back(record.offset);
        }
    }
    for (const auto& header : HeaderIndex()) starts.push_back(header.second.first);
    if (!ReadObjects(reader, bytes, std::move(starts))) refuse();
    // Objects kept in object streams are read as readers decode the
    // streams. One the library cannot decode may name any number: then no
    // number is known to be free.
    for (unsigned int number : streams) {
        const auto read = TryReading([&]() -> const ObjectStreamData* {
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(m_doc.GetObject(number, -1, true));
            return stream != nullptr ? m_doc.ObjectStream(number, stream, -1) : nullptr;
        });
        const ObjectStreamData* data = read ? read.Value() : nullptr;
        if (data == nullptr) {
            const std::wstring text = L"Object stream " + std::to_wstring(number) +
                                      L" cannot be decoded: the object numbers it names are unknown, and no object "
                                      L"is added to the document";
            m_doc.Fail(text.c_str(), ERR_MALFORMED_DOCUMENT, "CollectNamedNumbers");
        }
        const std::string_view decoded(reinterpret_cast<const char*>(data->Bytes().GetData()), data->Bytes().GetSize());
        reader.Grant(8ull * decoded.size());
        if (!reader.Read(decoded, false, true)) refuse();
        std::vector<size_t> objects;
        for (const auto& entry : data->offsets) {
            const long long at = data->first + entry.offset;
            if (entry.offset >= 0 && at >= 0 && static_cast<unsigned long long>(at) < decoded.size())
                objects.push_back(static_cast<size_t>(at));
        }
        if (!ReadObjects(reader, decoded, std::move(objects))) refuse();
    }
    m_doc.m_reading->namedNumbers.reset(new std::vector<unsigned int>(named.begin(), named.end()));
}

unsigned int PDFDoc::FirstUnnamedNumber(unsigned int from) {
    if (!m_reading->namedNumbers) {
        // A file every reader reads from its table shows only what its
        // trailer reaches, and every number that names is listed: no other
        // number a new object may take can come to show anything. Any other
        // file is read for every number any of its bytes name.
        if (IsReadFromItsTable(nullptr))
            m_reading->namedNumbers.reset(new std::vector<unsigned int>(m_reading->reached));
        else
            Reader(*this).CollectNamedNumbers();
    }
    unsigned long long number = std::max<unsigned long long>(from, m_reading->sizeFloor);
    const std::vector<unsigned int>& named = *m_reading->namedNumbers;
    for (auto it = std::lower_bound(named.begin(), named.end(),
                                    static_cast<unsigned int>(std::min<unsigned long long>(number, ~0u)));
         it != named.end() && *it == number; ++it)
        ++number;
    if (number > kHighestObjectNumber) {
        const std::wstring text = L"A new object would take the number " + std::to_wstring(number) +
                                  L" (the document's trailer gives /Size " + std::to_wstring(m_reading->sizeFloor) +
                                  L"), past 8388607, the highest a PDF allows: no object is added to the document";
        Fail(text.c_str(), ERR_MALFORMED_DOCUMENT, "FirstUnnamedNumber");
    }
    return static_cast<unsigned int>(number);
}

}  // namespace QORPDFCoreLib
