// What the files that read a document's cross-reference data share: the
// tail (PDFDocTail.cpp), the sections' rows (PDFDocRows.cpp), the rebuild
// (PDFDocRebuild.cpp) and the comparison of readings (PDFDocXRef.cpp). Each
// helper is defined once, in the file that reads it most; this header lets
// the others reach it, so that no second copy of a scanner drifts apart
// from the first. Internal to pdfcore.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "PDFDocXRef.h"
#include "PDFObjectParser.h"
#include "PDFToken.h"
#include "qorstd/QORException.h"

namespace QORPDFCoreLib {

// ---- "Not read here" as an answer

// What a reading aside of the input gives: its value, or "not read here"
// where the bytes do not read in this library (a parse, a decoding or a
// lookup that fails), with the failure's text. The comparisons of readings
// take that as an answer of their own (read as absent, read two ways, left
// to another rule), each saying which; a failure that is no reading of the
// bytes (memory, a host's limit) is not one and passes on.
template <class T>
class ReadHere {
public:
    bool Read() const { return m_read; }
    explicit operator bool() const { return m_read; }
    T& Value() { return m_value; }
    const T& Value() const { return m_value; }
    // The failure's text; empty where it was read.
    const QORStringW& Failure() const { return m_failure; }

    static ReadHere Of(T value) {
        ReadHere r;
        r.m_value = std::move(value);
        r.m_read = true;
        return r;
    }
    static ReadHere NotRead(const qorstd::QORException& e) {
        ReadHere r;
        r.m_failure = e.GetErrorMessage();
        return r;
    }

private:
    T m_value{};
    bool m_read = false;
    QORStringW m_failure;
};

// Runs `read`; its value, or "not read here" where it failed. A `read`
// that gives nothing gives true when it ran through.
template <class Read>
auto TryReading(Read&& read) {
    using Value = std::invoke_result_t<Read&>;
    if constexpr (std::is_void_v<Value>) {
        try {
            read();
            return ReadHere<bool>::Of(true);
        } catch (const qorstd::QORException& e) {
            return ReadHere<bool>::NotRead(e);
        }
    } else {
        try {
            return ReadHere<Value>::Of(read());
        } catch (const qorstd::QORException& e) {
            return ReadHere<Value>::NotRead(e);
        }
    }
}

// ---- Defined in PDFDocTail.cpp

bool IsLineEnd(int c);

// The first token after `from` that is no comment, as the tokenizer reads
// it from a window of at most `limit` bytes (its offsets count from
// `from`); none where the window ends first or does not read.
std::optional<PDFToken> TokenAfter(std::string_view bytes, size_t from, size_t limit);

// The offset a startxref names, as readers' lexers read it: the integer
// token after the keyword (comments and white space passed) within `limit`
// bytes; `value` is -1 where none stands there, `end` where it ends.
struct NamedOffset {
    long long value = -1;
    size_t end = 0;
};
NamedOffset OffsetAfterStartxref(std::string_view bytes, size_t keywordEnd, size_t limit = std::string_view::npos);

// ---- Defined in PDFDocRows.cpp

// Entries of a trailer or cross-reference stream dictionary that later
// updates carry on: /Encrypt, /ID, and an /Info written as a direct
// dictionary, which readers show as it stands.
bool IsKeptTrailerKey(const QORStringW& key, const PDFObj* value);

// What the parser had read before a trailer or cross-reference stream
// dictionary: the counts of what readers' lexers read two ways.
struct LexedTwoWays {
    explicit LexedTwoWays(PDFObjectParser& parser)
        : names(parser.TwoWayNames()), hexStrings(parser.HexStringsEndedEarly()) {}
    size_t names, hexStrings;
};

// The trailer dictionary at `at`, read as readers read it.
std::unique_ptr<PDFObj> ParseTrailer(PDFObjectParser& parser, unsigned int at);

// ---- Defined in PDFDocRebuild.cpp

// The headers of the document's objects: those at or after the point the
// offsets count from (what stands before it no offset can reach), without
// number 0, the head of the free list, which no object has, and without
// those whose keyword only starts with "obj": no object reads there, for a
// reader that takes the header as for one that does not (LaterCopiesDiffer
// compares them where they follow another copy).
std::vector<ObjectHeader> DocumentObjectHeaders(const std::vector<ObjectHeader>& scanned, unsigned int base);

// The header of the object a position lies in: the last one before it.
const ObjectHeader* EnclosingHeader(const std::vector<ObjectHeader>& headers, size_t position);

// ---- Refusal texts that more than one of these files gives

inline constexpr wchar_t kTwoSectionsText[] =
    L"The end of the file names two different cross-reference sections (startxref): readers disagree on its newest "
    L"revision, and no revision is added to it";

}  // namespace QORPDFCoreLib
