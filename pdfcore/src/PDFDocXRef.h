// What the document's object access and its reading of cross-reference data
// share; internal to pdfcore.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "MemoryStream.h"
#include "PDFObjectParser.h"
#include "qorpdfcore/PDFDoc.h"

namespace QORPDFCoreLib {

// An object stream decoded once: its bytes, a stream over them and where
// each object it lists starts (relative to /First).
struct ObjectStreamData {
    explicit ObjectStreamData(QORArray<unsigned char>&& decoded)
        : ObjectStreamData(std::make_shared<const QORArray<unsigned char>>(std::move(decoded))) {}
    // Bytes another reading of the same stream decoded, held by both.
    explicit ObjectStreamData(std::shared_ptr<const QORArray<unsigned char>> decoded)
        : held(std::move(decoded)),
          input(held->GetData(), held->GetSize()),
          first(0),
          pairsBroken(false),
          repeatsNumber(false) {}
    const QORArray<unsigned char>& Bytes() const { return *held; }
    std::shared_ptr<const QORArray<unsigned char>> held;
    MemoryInputStream input;
    long long first;
    struct Entry {
        unsigned int number;
        long long offset;
        unsigned int index;  // its place in the stream's list
    };
    // Sorted by number, repeated numbers in the order listed. Kept flat: a
    // hostile header may list tens of millions of pairs, and a tree node per
    // pair would cost many times the bytes that list them.
    std::vector<Entry> offsets;
    bool pairsBroken;
    // No value of its index was followed through a reference.
    bool indexInPlace = true;
    // It lists a number twice: readers differ on which counts.
    bool repeatsNumber;
    // Its dictionary types it /ObjStm, as the document's reading takes a
    // type (ReadObjectStreamHead): its objects read only where it does.
    bool typed = false;
    // Whether its index and objects are laid out so that every reader
    // slices them alike (ObjectStreamSlicedAlike); judged on first use.
    std::optional<bool> slicedAlike;
    // Its /N, and, where its data decode by their bytes alone (one
    // /FlateDecode written in place, no parameters, no encryption), those
    // bytes: a reading of other bytes that hold the same stream takes what
    // this one decoded rather than inflate it again.
    long long count = 0;
    bool decodesAlone = false;
    QORArray<unsigned char> encoded;
    // Reads the objects it holds, bound to `input`; made on first use. A
    // read may look up another object of the same stream while it parses
    // (a typed dictionary's rules follow references): that read takes a
    // parser of its own.
    std::unique_ptr<PDFObjectParser> parser;
    bool parserInUse = false;
};

// One "<number> <generation> obj" header found in the input.
struct ObjectHeader {
    unsigned int offset;
    unsigned int number;
    unsigned int generation;
    // The keyword is "obj" itself: a header whose keyword only starts with
    // it ("4 0 objx") is found by a scan but reads as no object.
    bool keywordAlone = true;
};

// Every object header "n g obj" of the bytes, in the order of the file, as
// this library's rebuild finds them (at the start of a line); stream data
// included.
std::vector<ObjectHeader> ScanObjectHeaders(std::string_view bytes);

// ---- The tail: where readers find the keyword "startxref"

// How far before the end of the file some readers look for the last
// startxref: a tail further back makes them rebuild the table.
constexpr size_t kTailWindow = 1024;
// How the keyword is found. `kBytes`: wherever its bytes stand, glued to
// what stands before or after it, in a comment too, as readers that search
// the bytes of the tail find it. `kToken`: only where it stands as a token
// of its own, as a reader's lexer takes a tail line.
enum class StartxrefFind { kBytes, kToken };
// Where the last "startxref" of bytes [from, end) starts, found `how`;
// npos where there is none. Only the bytes from there on are read.
size_t FindStartxref(std::string_view bytes, size_t from, size_t end, StartxrefFind how);

}  // namespace QORPDFCoreLib
