#include "PDFObjectStreamIndex.h"

#include <memory>

#include "MemoryStream.h"
#include "PDFObjectParser.h"
#include "qorpdfcore/PDFInteger.h"

namespace QORPDFCoreLib {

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
