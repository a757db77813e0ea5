// An object stream's dictionary (/Type, /N, /First, /Extends) and the index
// at the start of its decoded data: the pairs "number offset" that say where
// each object it holds starts. Every reading of an object stream in pdfcore
// (the document's, the judgement of sound files, the accounting of the
// others and the rule for validation data) reads both here and puts its own
// rule on top (which /N it takes, whether a number may repeat, which offsets
// count). Internal to pdfcore.
#pragma once

#include <optional>
#include <vector>

#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFParseLimits.h"

namespace QORPDFCoreLib {

class PDFStreamContent;

// What an object stream's dictionary says, read once for every rule.
struct ObjectStreamHead {
    // /Type /ObjStm, the name written in place; or reached through a
    // reference as the document's reading follows one.
    bool typedInPlace = false;
    bool typed = false;
    // /N and /First as the document's reading takes them (a reference to an
    // integer followed); none where it is no integer.
    std::optional<long long> count;
    std::optional<long long> first;
    // Both integers written in place, neither negative.
    bool inPlace = false;
    // It names another object stream whose objects it extends.
    bool extends = false;
    // Typed in place, /N and /First in place, no /Extends: the form every
    // reader takes for an object stream without following anything.
    bool Plain() const { return typedInPlace && inPlace && !extends; }
    // Whether every reader opens a stream of this /N and /First: mupdf 1.21
    // opens none whose /First + /N - 1 passes 8 388 607 (it bounds them as
    // if they were object numbers), poppler none of more than 1 000 000
    // objects; each reads every object of such a stream as null
    // (ReaderPaths.md M-OS-FIRST, P-OS-N).
    bool OpenedByEveryReader() const {
        return count && first && *count >= 0 && *first >= 0 && *count <= 1000000 && *first + *count - 1 <= 8388607;
    }
};
ObjectStreamHead ReadObjectStreamHead(PDFStreamContent& stream, PDFDoc* doc);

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
    // Every value read stands as an integer in the data: none was followed
    // through a reference to another object.
    bool inPlace = true;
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

// Whether an object stream's index and objects are laid out so that every
// reader slices them alike, given its decoded `data`, its /First and its
// pairs as read (in the order stored). Readers part ways on any other
// layout: some read each object only up to the next pair's offset, some
// start the first object wherever /First and the first offset leave them,
// some read no object of a stream whose offsets go down, and some read an
// offset only as plain digits. So: the bytes before /First hold the pairs
// alone, each value plain digits, white space or comments between them;
// the first offset is 0 and every later one larger than the one before;
// and each object, read with the object parser at its offset, ends at or
// before the next pair's offset (the last within the data).
bool ObjectStreamSlicedAlike(const QORArray<unsigned char>& data, long long first,
                             const std::vector<ObjectStreamPair>& pairs);

}  // namespace QORPDFCoreLib
