/*
 * Turns a signature's array of offset and length pairs into segments and works out which bytes of
 * a file they leave out. The constructor only pairs the numbers; sorting and the checks for
 * overlap and range wait for SortAndVerify, which the other two methods call first. SortAndVerify
 * reorders the stored segments and records their end in m_end, so GetEnd returns 0 until it has
 * run.
 */
#include "PDFByteRange.h"

#include <algorithm>
#include <limits>
#include <typeinfo>

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFInteger.h"

namespace QORPDFCoreLib {

PDFByteRange::PDFByteRange(PDFObj* obj, PDFDoc* doc) : m_end(0) {
    if (obj == nullptr || typeid(*obj) != typeid(PDFArray))
        throw PDFByteRangeException(L"Byte range format violation, byte range object is not array");
    PDFArray* array = static_cast<PDFArray*>(obj);
    if (array->Size() % 2 != 0) throw PDFByteRangeException(L"Byte range format violation, size not divisible 2");
    for (unsigned long i = 0; i < array->Size(); i += 2) {
        PDFInteger* offset = PDFInteger::ResolveInteger(array->GetAt(i), doc);
        PDFInteger* length = PDFInteger::ResolveInteger(array->GetAt(i + 1), doc);
        if (offset == nullptr || length == nullptr)
            throw PDFByteRangeException(L"Byte range format violation, byte range object is not array");
        PDFByteRangeSegment segment;
        // A negative number is not refused here: -1 is stored as 4294967295, and SortAndVerify
        // then rejects the segment because its end passes the int limit.
        segment.offset = static_cast<unsigned int>(offset->GetValue());
        segment.length = static_cast<unsigned int>(length->GetValue());
        m_segments.Add(segment);
    }
}

int PDFByteRange::SortAndVerify() {
    if (m_segments.IsEmpty()) return 0;
    std::sort(m_segments.Begin(), m_segments.End(),
              [](const PDFByteRangeSegment& a, const PDFByteRangeSegment& b) { return a.offset < b.offset; });
    // In 64 bits: a segment that wraps around 32 bits would seem to end
    // before it starts. No file reaches beyond the largest int.
    const unsigned long long limit = static_cast<unsigned long long>(std::numeric_limits<int>::max());
    unsigned long long end = 0;
    for (size_t i = 0; i < m_segments.GetSize(); ++i) {
        const PDFByteRangeSegment& s = m_segments.GetAt(i);
        // Touching segments pass, since only an offset below the previous end is an overlap: after
        // (0, 10) an offset of 10 is accepted and 9 is refused.
        if (i > 0 && s.offset < end) throw PDFByteRangeException(L"ByteRange inconsistent");
        end = static_cast<unsigned long long>(s.offset) + s.length;
        if (end > limit) throw PDFByteRangeException(L"ByteRange inconsistent");
    }
    m_end = static_cast<unsigned int>(end);
    return static_cast<int>(m_end);
}

int PDFByteRange::SortAndVerifyWithin(size_t size) {
    const int end = SortAndVerify();
    if (static_cast<size_t>(end) > size) throw PDFByteRangeException(L"ByteRange is out of filesize's scope");
    return end;
}

// Walks the sorted segments and emits what lies between them. With size 100 and segments (0, 10)
// and (20, 30) the gaps are (10, 10) and (50, 50); an empty range gives the single gap (0, size),
// or none when size is 0. The result's own m_end stays 0 until SortAndVerify runs on it.
PDFByteRange PDFByteRange::Invert(int size) {
    if (size < 0) throw PDFByteRangeException(L"Filesize given for byterange inversion is negative");
    if (size < SortAndVerify()) throw PDFByteRangeException(L"ByteRange is out of filesize's scope");
    PDFByteRange gaps;
    unsigned long long position = 0;
    for (size_t i = 0; i < m_segments.GetSize(); ++i) {
        const PDFByteRangeSegment& s = m_segments.GetAt(i);
        if (s.offset != position) {
            PDFByteRangeSegment gap = {static_cast<unsigned int>(position),
                                       static_cast<unsigned int>(s.offset - position)};
            gaps.m_segments.Add(gap);
        }
        position = static_cast<unsigned long long>(s.offset) + s.length;
    }
    if (static_cast<unsigned long long>(size) > position) {
        PDFByteRangeSegment gap = {static_cast<unsigned int>(position),
                                   static_cast<unsigned int>(static_cast<unsigned long long>(size) - position)};
        gaps.m_segments.Add(gap);
    }
    return gaps;
}

}  // namespace QORPDFCoreLib
