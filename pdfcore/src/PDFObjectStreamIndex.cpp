#include "PDFObjectStreamIndex.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "MemoryStream.h"
#include "PDFObjectParser.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorstd/QORException.h"

namespace QORPDFCoreLib {

ObjectStreamHead ReadObjectStreamHead(PDFStreamContent& stream, PDFDoc* doc) {
    ObjectStreamHead head;
    PDFObj* type = stream.GetDictEntry(QORStringW(L"Type"));
    const PDFName* named = dynamic_cast<const PDFName*>(type);
    head.typedInPlace = named != nullptr && named->GetValue() == L"ObjStm";
    head.typed = head.typedInPlace || (doc != nullptr && doc->IsDictOfType(&stream, QORStringW(L"ObjStm")));
    PDFObj* count = stream.GetDictEntry(QORStringW(L"N"));
    PDFObj* first = stream.GetDictEntry(QORStringW(L"First"));
    const PDFInteger* countInPlace = dynamic_cast<const PDFInteger*>(count);
    const PDFInteger* firstInPlace = dynamic_cast<const PDFInteger*>(first);
    head.inPlace = countInPlace != nullptr && firstInPlace != nullptr && countInPlace->GetValue() >= 0 &&
                   firstInPlace->GetValue() >= 0;
    // A reference that does not lead to an integer leaves the value unread.
    auto resolved = [doc](PDFObj* value) -> std::optional<long long> {
        if (value == nullptr) return std::nullopt;
        try {
            const PDFInteger* integer = PDFInteger::ResolveInteger(value, doc);
            if (integer != nullptr) return integer->GetValue();
        } catch (const qorstd::QORException&) {
        }
        return std::nullopt;
    };
    head.count = resolved(count);
    head.first = resolved(first);
    head.extends = stream.GetDictEntry(QORStringW(L"Extends")) != nullptr;
    return head;
}

namespace {

// The index as it is usually written, read from the bytes: `count` pairs of
// unsigned integers of up to ten digits and at most 2^31-1, white space
// alone between and around them, and after the last one a delimiter that
// starts an object (or the end of the data). Those are the integers the
// tokenizer reads there, and no pair can be read as part of a reference.
// False for any other form, which the parser reads.
bool ReadPlainIndex(const QORArray<unsigned char>& data, long long count, ObjectStreamIndex& index) {
    const unsigned char* bytes = data.GetData();
    const size_t size = data.GetSize();
    if (count <= 0 || static_cast<unsigned long long>(count) > size) return false;
    auto white = [](unsigned char c) { return PDFTokenizer::IsPDFWhiteSpaceChar(static_cast<char>(c)); };
    const std::string_view view(reinterpret_cast<const char*>(bytes), size);
    size_t at = 0;
    // Each value after white space and followed by it.
    auto integer = [&](int& value) {
        while (at < size && white(bytes[at])) ++at;
        unsigned int read = 0;
        if (!PDFTokenizer::PlainUnsigned(view, at, read) || at >= size || !white(bytes[at])) return false;
        value = static_cast<int>(read);
        return true;
    };
    std::vector<ObjectStreamPair> pairs;
    pairs.reserve(static_cast<size_t>(count));
    for (long long i = 0; i < count; ++i) {
        ObjectStreamPair pair{0, 0, static_cast<unsigned int>(i)};
        if (!integer(pair.number) || !integer(pair.offset)) return false;
        pairs.push_back(pair);
    }
    while (at < size && white(bytes[at])) ++at;
    if (at < size && bytes[at] != '<' && bytes[at] != '[' && bytes[at] != '(' && bytes[at] != '/') return false;
    index.pairs = std::move(pairs);
    return true;
}

}  // namespace

ObjectStreamIndex ReadObjectStreamIndex(const QORArray<unsigned char>& data, long long count, PDFDoc* doc,
                                        PDFParseLimits* limits, IndexValues values, int revision) {
    ObjectStreamIndex index;
    if (ReadPlainIndex(data, count, index)) return index;
    MemoryInputStream input(data.GetData(), data.GetSize());
    PDFObjectParser parser(&input, doc, limits);
    for (long long i = 0; i < count; ++i) {
        std::unique_ptr<PDFObj> a(i == 0 ? parser.ParseDirectObject(0, false) : parser.ParseDirectObject());
        std::unique_ptr<PDFObj> b(parser.ParseDirectObject());
        PDFInteger* number = nullptr;
        PDFInteger* offset = nullptr;
        // Both values are read before either is resolved: a pair cut short
        // by the end of the data is broken, whatever its first value is.
        if (a != nullptr && b != nullptr) {
            if (values == IndexValues::kResolved) {
                if (dynamic_cast<PDFInteger*>(a.get()) == nullptr || dynamic_cast<PDFInteger*>(b.get()) == nullptr)
                    index.inPlace = false;
                a->SetRevision(revision);
                b->SetRevision(revision);
                number = PDFInteger::ResolveInteger(a.get(), doc);
                offset = PDFInteger::ResolveInteger(b.get(), doc);
            } else {
                number = dynamic_cast<PDFInteger*>(a.get());
                offset = dynamic_cast<PDFInteger*>(b.get());
            }
        }
        if (number == nullptr || offset == nullptr) {
            index.broken = true;
            break;
        }
        index.pairs.push_back(ObjectStreamPair{number->GetValue(), offset->GetValue(), static_cast<unsigned int>(i)});
    }
    return index;
}

bool ObjectStreamSlicedAlike(const QORArray<unsigned char>& data, long long first,
                             const std::vector<ObjectStreamPair>& pairs) {
    const unsigned char* bytes = data.GetData();
    const size_t size = data.GetSize();
    if (pairs.empty() || first <= 0 || static_cast<unsigned long long>(first) >= size) return false;
    const size_t end = static_cast<size_t>(first);
    // Between the values: the white space every lexer passes over, and
    // comments, which every lexer passes over too.
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t at = 0;
    auto skip = [&] {
        for (;;) {
            while (at < end && blank(bytes[at])) ++at;
            if (at >= end || bytes[at] != '%') return;
            while (at < end && bytes[at] != '\r' && bytes[at] != '\n') ++at;
        }
    };
    // Digits alone, no sign: one reader takes no other spelling for a number.
    auto value = [&](long long& read) {
        skip();
        const size_t start = at;
        read = 0;
        while (at < end && bytes[at] >= '0' && bytes[at] <= '9') {
            read = read * 10 + (bytes[at++] - '0');
            if (read > 0x7FFFFFFFLL) return false;
        }
        if (at == start) return false;
        // Ended by white space or a comment, or at /First by a byte that
        // ends a number for every lexer.
        return at < end ? blank(bytes[at]) || bytes[at] == '%'
                        : !PDFTokenizer::IsRegularChar(static_cast<char>(bytes[at]));
    };
    for (size_t i = 0; i < pairs.size(); ++i) {
        long long number = 0, offset = 0;
        if (!value(number) || !value(offset) || number != pairs[i].number || offset != pairs[i].offset) return false;
        if (i == 0 ? offset != 0 : offset <= pairs[i - 1].offset) return false;
    }
    skip();
    if (at != end) return false;
    // Each object where its offset puts it, read as the document reads it,
    // ends before the next one starts.
    MemoryInputStream input(bytes, size);
    PDFObjectParser parser(&input, nullptr, nullptr);
    for (size_t i = 0; i < pairs.size(); ++i) {
        const unsigned long long start = static_cast<unsigned long long>(first) + pairs[i].offset;
        const unsigned long long limit =
            i + 1 < pairs.size() ? static_cast<unsigned long long>(first) + pairs[i + 1].offset : size;
        if (start >= size || limit > size) return false;
        try {
            std::unique_ptr<PDFObj> obj(parser.ParseDirectObject(static_cast<unsigned int>(start), false));
            if (obj == nullptr || obj->GetByteOffset() < start ||
                obj->GetByteOffset() + static_cast<unsigned long long>(obj->GetByteSize()) > limit)
                return false;
        } catch (const qorstd::QORException&) {
            return false;
        }
    }
    return true;
}

}  // namespace QORPDFCoreLib
