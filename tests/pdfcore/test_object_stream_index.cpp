// The index of an object stream, read once for every reading of one: what
// counts as a pair, where the reading stops, what a hostile /N costs.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "PDFObjectStreamIndex.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"

namespace {

using namespace QORPDFCoreLib;
using pdftest::RawPdf;

// The pairs as "number:offset", space-separated; each pair's place in the
// list must be its position among those read.
std::string Pairs(const ObjectStreamIndex& index) {
    std::string out;
    for (size_t i = 0; i < index.pairs.size(); ++i) {
        const ObjectStreamPair& pair = index.pairs[i];
        EXPECT_EQ(pair.index, i);
        if (!out.empty()) out += ' ';
        out += std::to_string(pair.number) + ":" + std::to_string(pair.offset);
    }
    return out;
}

// Where the data end at the start of a pair, the read of its second value
// finds no token and throws: a hostile /N ends there too.
TEST(PdfObjectStreamIndex, PairsAsStoredUpToTheFirstThatDoesNotRead) {
    const long long kHuge = std::numeric_limits<long long>::max();
    const wchar_t* kNoTokens = L"No PDF tokens found";
    struct Case {
        const char* what;
        const char* data;
        long long count;
        const char* pairs;
        bool broken;
        const wchar_t* error;  // null where the read returns
    } cases[] = {
        {"well formed, objects after the index", "12 0 10 7 11 15 << /A 1 >> 3 (x)", 3, "12:0 10:7 11:15", false,
         nullptr},
        {"comments and line ends between values", "1 %c\n0\r\n2 %d\n4", 2, "1:0 2:4", false, nullptr},
        {"count short of the pairs stored", "1 0 2 4 3 9", 2, "1:0 2:4", false, nullptr},
        {"a number repeated is kept", "4 0 4 6", 2, "4:0 4:6", false, nullptr},
        {"negative values are the callers' to refuse", "-4 0 5 -3", 2, "-4:0 5:-3", false, nullptr},
        {"a name as number", "1 0 /Two 4 3 9", 3, "1:0", true, nullptr},
        {"a real as offset", "1 0 2 4.0 3 9", 3, "1:0", true, nullptr},
        {"a reference as offset", "1 0 2 5 0 R 3 9", 3, "1:0", true, nullptr},
        {"a string as number", "(1) 0 2 4", 2, "", true, nullptr},
        {"an array as a pair", "[1 0] 2 4", 2, "", true, nullptr},
        {"the data end inside a pair", "1 0 2", 2, "1:0", true, nullptr},
        {"the data end inside a pair, hostile count", "1 0 2 4 3", kHuge, "1:0 2:4", true, nullptr},
        {"fewer pairs than the count", "1 0 2 4", 3, "", false, kNoTokens},
        {"hostile count", "1 0 2 4", kHuge, "", false, kNoTokens},
        {"hostile count over comments only", "%a\n%b\n%c", kHuge, "", false, kNoTokens},
        {"empty data", "", 1, "", false, kNoTokens},
        {"empty data, count 0", "", 0, "", false, nullptr},
        {"count 0 reads nothing", "1 0", 0, "", false, nullptr},
        {"negative count reads nothing", "1 0", -1, "", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectStreamIndex index;
        const std::wstring error = pdftest::InnermostError(
            [&] { index = ReadObjectStreamIndex(pdftest::Array(c.data), c.count, nullptr, nullptr); });
        EXPECT_EQ(error, c.error != nullptr ? c.error : L"<no exception>");
        EXPECT_EQ(Pairs(index), c.pairs);
        EXPECT_EQ(index.broken, c.broken);
    }
}

// The document's own reading follows a reference to an integer, at the
// revision given, and fails on a value of another kind; a pair cut short
// is broken before either value is resolved.
TEST(PdfObjectStreamIndex, ResolvedValuesFollowTheDocument) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    p.Obj(5, "42");
    p.Obj(6, "/Six");
    PDFFile file;
    file.OpenBuffer(pdftest::Array(p.Finish("/Root 1 0 R")));
    PDFDoc* doc = file.m_doc;
    auto read = [doc](const char* data, long long count, IndexValues values) {
        return ReadObjectStreamIndex(pdftest::Array(data), count, doc, nullptr, values, -1);
    };

    ObjectStreamIndex resolved = read("3 0 5 0 R 8", 2, IndexValues::kResolved);
    EXPECT_EQ(Pairs(resolved), "3:0 42:8");
    EXPECT_FALSE(resolved.broken);
    ObjectStreamIndex direct = read("3 0 5 0 R 8", 2, IndexValues::kDirect);
    EXPECT_EQ(Pairs(direct), "3:0");
    EXPECT_TRUE(direct.broken);

    EXPECT_EQ(pdftest::InnermostError([&] { read("3 0 6 0 R 8", 2, IndexValues::kResolved); }),
              L"obj has bad data type");
    EXPECT_EQ(pdftest::InnermostError([&] { read("3 /Zero", 1, IndexValues::kResolved); }), L"obj has bad data type");
    for (const char* cut : {"3 0 /Four", "3 0 6 0 R"}) {
        SCOPED_TRACE(cut);
        ObjectStreamIndex index = read(cut, 2, IndexValues::kResolved);
        EXPECT_EQ(Pairs(index), "3:0");
        EXPECT_TRUE(index.broken);
    }
}

// The layouts every reader slices alike, and those where one reads an
// object cut short, shifted or not at all: an offset spelled otherwise than
// in digits (PDFBox reads none), the first object off /First or offsets not
// rising (poppler starts elsewhere or reads nothing), an object running past
// the next offset (poppler and mupdf cut it there).
TEST(PdfObjectStreamIndex, SlicedAlikeOnlyInTheLayoutEveryReaderSlices) {
    struct Case {
        const char* what;
        const char* data;  // the index, then at /First the objects
        long long first;
        long long count;
        bool alike;
    } cases[] = {
        {"plain", "3 0 4 11 << /A 1 >> [1 2]", 9, 2, true},
        {"white space, comments, leading zeros", "3\t0 %pairs\r\n04 00011\n<< /A 1 >> [1 2]", 21, 2, true},
        {"the last offset glued to a dictionary at /First", "3 0<< /A 1 >>", 3, 1, true},
        {"an integer first, its number ended by a space", "8 0 3 2 0 << /A 1 >>", 8, 2, true},
        {"an object ending right at the next offset", "3 0 4 10 << /A 1 >>[1]", 9, 2, true},
        {"the last offset glued to a number at /First", "3 05", 3, 1, false},
        {"an offset with a plus sign", "3 +0 4 +11 << /A 1 >> [1 2]", 11, 2, false},
        {"an offset with a minus sign", "3 -0 << /A 1 >>", 5, 1, false},
        {"the first object after /First", "3 2   << /A 1 >>", 6, 1, false},
        {"offsets descending", "4 11 3 0 << /A 1 >> [1 2]", 9, 2, false},
        {"an offset repeated", "3 0 4 0 << /A 1 >>", 8, 2, false},
        {"an object running past the next offset", "3 0 4 5 << /A 1 >> [1 2]", 8, 2, false},
        {"a number glued to the next object", "3 0 4 1 12", 8, 2, false},
        {"a reference across the next offset", "3 0 4 2 5 0 R", 8, 2, false},
        {"a word in the index", "3 0 x 4 8 << >>", 10, 2, false},
        {"a pair past /First", "3 0 4 11 << /A 1 >> [1 2]", 5, 2, false},
        {"/First past the data", "3 0", 3, 1, false},
        {"a dictionary the data end inside", "3 0 << /A 1", 4, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qorstd::QORArray<unsigned char> data = pdftest::Array(c.data);
        ObjectStreamIndex index;
        pdftest::InnermostError([&] { index = ReadObjectStreamIndex(data, c.count, nullptr, nullptr); });
        EXPECT_EQ(ObjectStreamSlicedAlike(data, c.first, index.pairs), c.alike);
    }
}

}  // namespace
