// The parsed /ByteRange of a signature: the (offset, length) segments of the
// file it covers.
#pragma once

#include <cstddef>

#include "qorpdfcore/PDFCoreException.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFObj;
class PDFDoc;

struct PDFByteRangeSegment {
    unsigned int offset;
    unsigned int length;
};

class PDFByteRange {
public:
    PDFByteRange() : m_end(0) {}
    // Reads an array (of class PDFArray itself) of integer offset and length
    // pairs, resolved through doc.
    PDFByteRange(PDFObj* obj, PDFDoc* doc);

    // Sorts by offset and refuses overlapping segments and segments that end
    // beyond what a file can hold; returns the end of the last one, 0 for none.
    int SortAndVerify();
    // The same, and a range that ends beyond a file of `size` bytes is
    // refused too: it covers nothing of that file.
    int SortAndVerifyWithin(size_t size);
    // The gaps of the range within a file of `size` bytes.
    PDFByteRange Invert(int size);

    const qorstd::QORVector<PDFByteRangeSegment>& GetSegments() const { return m_segments; }
    unsigned int GetEnd() const { return m_end; }

private:
    unsigned int m_end;
    qorstd::QORVector<PDFByteRangeSegment> m_segments;
};

}  // namespace QORPDFCoreLib
