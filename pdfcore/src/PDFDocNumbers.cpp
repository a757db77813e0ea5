// The numbers a new object may take: none the document names anywhere.
//
// A reference to a number that no cross-reference section lists reads as
// null for every reader. Were a new object to take that number, the page,
// form or resource naming it would show the new object after the update:
// a signature's appearance drawn in the page's own content, a signature
// dictionary taken for a content stream. So new numbers pass over every
// number referred to anywhere in the input, in its plain bytes and in the
// object streams it reads, and start above the largest /Size a trailer gives.
#include <algorithm>
#include <string_view>

#include "PDFDocXRef.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFStreamContent.h"

namespace QORPDFCoreLib {

namespace {

// The highest object number the format allows; a /Size past it is no
// trailer any reader honours, and must not push new numbers there.
const unsigned long long kHighestObjectNumber = 8388607;
// How far back a line is searched for the start of a comment.
const size_t kLineSearch = 4096;

bool IsWhite(char c) { return PDFTokenizer::IsPDFWhiteSpaceChar(c); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsEol(char c) { return c == '\n' || c == '\r'; }

// The decimal value of the digits [from, to), saturated above 2^32.
unsigned long long Value(std::string_view b, size_t from, size_t to) {
    unsigned long long v = 0;
    for (size_t i = from; i < to; ++i) v = std::min<unsigned long long>(v * 10 + (b[i] - '0'), 1ull << 33);
    return v;
}

// Where the token before `end` may end when read backwards: past white
// space, and also, when a line end was passed and the line before holds a
// '%', past what would be a comment on that line (a '%' inside a string on
// that line is not told apart: both readings count). At least one byte of
// separation is required; none when the token is glued to `end`.
void TokenEnds(std::string_view b, size_t end, size_t ends[2], size_t& count) {
    count = 0;
    size_t q = end;
    bool lineEnd = false;
    while (q > 0 && IsWhite(b[q - 1])) {
        lineEnd = lineEnd || IsEol(b[q - 1]);
        --q;
    }
    if (q == end) return;
    ends[count++] = q;
    if (!lineEnd) return;
    const size_t limit = q > kLineSearch ? q - kLineSearch : 0;
    size_t start = q;
    while (start > limit && !IsEol(b[start - 1])) --start;
    const size_t percent = b.substr(0, q).find('%', start);
    if (percent == std::string_view::npos) return;
    size_t r = percent;
    while (r > 0 && IsWhite(b[r - 1])) --r;
    ends[count++] = r;
}

// The start of the unsigned integer token that ends at `end`, or npos: a
// run of digits, with an optional '+', that starts the input or follows a
// byte that is not regular.
size_t IntegerStart(std::string_view b, size_t end) {
    size_t s = end;
    while (s > 0 && IsDigit(b[s - 1])) --s;
    if (s == end) return std::string_view::npos;
    size_t token = s;
    if (token > 0 && b[token - 1] == '+') --token;
    if (token > 0 && PDFTokenizer::IsRegularChar(b[token - 1])) return std::string_view::npos;
    return s;
}

// Adds the number of every "N G R" in `b` above `above` to `named`.
void CollectReferences(std::string_view b, unsigned int above, std::set<unsigned int>& named) {
    for (size_t r = b.find('R'); r != std::string_view::npos; r = b.find('R', r + 1)) {
        if (r + 1 < b.size() && PDFTokenizer::IsRegularChar(b[r + 1])) continue;
        size_t generationEnds[2], generationCount = 0;
        TokenEnds(b, r, generationEnds, generationCount);
        for (size_t g = 0; g < generationCount; ++g) {
            const size_t generation = IntegerStart(b, generationEnds[g]);
            if (generation == std::string_view::npos) continue;
            const size_t generationToken = generation > 0 && b[generation - 1] == '+' ? generation - 1 : generation;
            size_t numberEnds[2], numberCount = 0;
            TokenEnds(b, generationToken, numberEnds, numberCount);
            for (size_t k = 0; k < numberCount; ++k) {
                const size_t number = IntegerStart(b, numberEnds[k]);
                if (number == std::string_view::npos) continue;
                const unsigned long long value = Value(b, number, numberEnds[k]);
                if (value > above && value <= 0xFFFFFFFFull) named.insert(static_cast<unsigned int>(value));
            }
        }
    }
}

// The largest /Size integer in `b` that the format allows.
unsigned long long LargestSize(std::string_view b) {
    unsigned long long largest = 0;
    static const std::string_view key = "/Size";
    for (size_t at = b.find(key); at != std::string_view::npos; at = b.find(key, at + 1)) {
        size_t i = at + key.size();
        if (i < b.size() && PDFTokenizer::IsRegularChar(b[i])) continue;
        while (i < b.size() && IsWhite(b[i])) ++i;
        if (i < b.size() && b[i] == '+') ++i;
        const size_t digits = i;
        while (i < b.size() && IsDigit(b[i])) ++i;
        if (i == digits || (i < b.size() && PDFTokenizer::IsRegularChar(b[i]))) continue;
        const unsigned long long size = Value(b, digits, i);
        if (size <= kHighestObjectNumber + 1) largest = std::max(largest, size);
    }
    return largest;
}

}  // namespace

void PDFDoc::CollectNamedNumbers() {
    m_namedNumbers.reset(new std::set<unsigned int>());
    if (m_xrefTable.GetRevisionsCount(false) == 0) return;  // built in memory: nothing read
    const unsigned int listed = m_xrefTable.GetLastObjNum(-1);
    std::string copy;
    const std::string_view bytes = InputBytes(copy);
    CollectReferences(bytes, listed, *m_namedNumbers);
    const unsigned long long size = LargestSize(bytes);
    m_sizeFloor = size > 0 ? static_cast<unsigned int>(size) : 0;
    // Objects kept in object streams are compressed: their references are
    // read in the streams as readers inflate them.
    std::set<unsigned int> streams;
    for (const auto& entry : m_xrefTable.NewestRecords(-1))
        if (entry.second->isCompressed && !entry.second->isFree) streams.insert(entry.second->objStmNumber);
    for (unsigned int number : streams) {
        try {
            PDFStreamContent* stream = dynamic_cast<PDFStreamContent*>(GetObject(number, -1, true));
            if (stream == nullptr) continue;
            const ObjectStreamData* data = ObjectStream(number, stream, -1);
            if (data == nullptr) continue;
            CollectReferences(
                std::string_view(reinterpret_cast<const char*>(data->bytes.GetData()), data->bytes.GetSize()), listed,
                *m_namedNumbers);
        } catch (const qorstd::QORException&) {
            // Not readable: its objects read as absent for every reader, and
            // name nothing.
            m_logger->Warn(L"An object stream could not be read while choosing new object numbers");
        }
    }
}

unsigned int PDFDoc::FirstUnnamedNumber(unsigned int from) {
    if (!m_namedNumbers) CollectNamedNumbers();
    unsigned int number = std::max(from, m_sizeFloor);
    for (auto it = m_namedNumbers->lower_bound(number); it != m_namedNumbers->end() && *it == number; ++it) ++number;
    return number;
}

}  // namespace QORPDFCoreLib
