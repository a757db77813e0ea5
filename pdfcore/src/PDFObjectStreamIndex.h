// The index at the start of an object stream's decoded data: the pairs
// "number offset" that say where each object it holds starts. Every reading
// of an object stream in pdfcore reads its index here and puts its own rule
// on top (which /N it takes, whether a number may repeat, which offsets
// count). Internal to pdfcore.
#pragma once

#include <vector>

#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFParseLimits.h"

namespace QORPDFCoreLib {

// One pair as stored: the object's number, where it starts relative to
// /First (both as PDFInteger holds them), and its place in the list (from 0).
struct ObjectStreamPair {
    int number;
    int offset;
    unsigned int index;
};

struct ObjectStreamIndex {
    // In the order stored, up to the first pair that does not read.
    std::vector<ObjectStreamPair> pairs;
    // A pair did not read as two integers (a value of another kind, or the
    // data ended after its first value) before the count was reached.
    bool broken = false;
};

// How the two values of a pair count as integers. kDirect: only integers as
// they stand. kResolved: as the document reads its own objects, a reference
// to an integer counts too (followed at the given revision) and a value of
// another kind throws, as resolving it does.
enum class IndexValues { kDirect, kResolved };

// The first `count` pairs of `data`. The reading stops at the first pair
// that does not read. Both values of a pair are read before either counts,
// so where the data end at a pair's start the read of its second value finds
// no token left and throws, as the parser throws on what it cannot read: a
// hostile count ends there, each pair having taken two tokens of the data.
// `limits` are the document's shared counters, or null for the parser's own.
ObjectStreamIndex ReadObjectStreamIndex(const QORArray<unsigned char>& data, long long count, PDFDoc* doc,
                                        PDFParseLimits* limits, IndexValues values = IndexValues::kDirect,
                                        int revision = 0);

}  // namespace QORPDFCoreLib
