#include "PDFObjectStreamIndex.h"

#include <memory>

#include "MemoryStream.h"
#include "PDFObjectParser.h"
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

ObjectStreamIndex ReadObjectStreamIndex(const QORArray<unsigned char>& data, long long count, PDFDoc* doc,
                                        PDFParseLimits* limits, IndexValues values, int revision) {
    ObjectStreamIndex index;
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

}  // namespace QORPDFCoreLib
