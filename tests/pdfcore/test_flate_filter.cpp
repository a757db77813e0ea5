/*
 * Checks how PDF stream data is inflated, deflated, row-predicted and passed through filter
 * chains, and what happens when the input is damaged or too large. zlib's one-shot calls act as an
 * outside judge of the Flate filter, while predictors, leading filters and chains are held against
 * tables of hand-worked bytes. The small helpers build a new filter per call, so no state passes
 * from one check to the next. Most tests loop over a table of cases, naming the current one with
 * SCOPED_TRACE so that a failure can be placed.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PdfCoreTestSupport.h"
#include "Predictor.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFFilter.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

std::vector<unsigned char> RandomVector(size_t n, unsigned seed) { return ToVector(RandomBytes(n, seed)); }

// zlib's one-shot calls, independent of the filter's streaming loop.
std::vector<unsigned char> ZlibCompress(const std::vector<unsigned char>& in) {
    // compressBound gives the worst-case size, so compress2 cannot run out of room. n goes in as
    // the capacity and comes back as the length written, hence the resize below.
    uLongf n = compressBound(in.size());
    std::vector<unsigned char> out(n);
    EXPECT_EQ(compress2(out.data(), &n, in.data(), in.size(), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(n);
    return out;
}

// Returns false unless zlib reports a complete stream with a matching checksum. The spare byte
// keeps the buffer non-empty when nothing is expected, and lets a stream that inflates to more
// than expected show up as a longer result or a failed call instead of passing as a cut-off match.
bool ZlibUncompress(const ByteArray& in, size_t expected, std::vector<unsigned char>& out) {
    out.assign(expected + 1, 0);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, in.GetData(), in.GetSize()) != Z_OK) return false;
    out.resize(n);
    return true;
}

// The parms go to the constructor, so the predictor is undone inside the same Decode call that
// inflates.
ByteArray Inflate(const std::vector<unsigned char>& encoded, const DecodeParms& parms = DecodeParms()) {
    FlateDecodeFilter f(parms);
    f.SetEncodedData(ToBytes(encoded));
    return f.Decode();
}

ByteArray Deflate(const std::vector<unsigned char>& decoded, const DecodeParms& parms = DecodeParms()) {
    FlateDecodeFilter f(parms);
    f.SetDecodedData(ToBytes(decoded));
    return f.Encode();
}

// Passes when Decode throws the filter's own exception type with exactly this number and text. An
// exception of another type is not caught here and fails the calling test. The checks are
// non-fatal, so a caller can run several bad inputs in a row.
void ExpectInflateFails(const std::vector<unsigned char>& encoded, const char* what) {
    try {
        Inflate(encoded);
        ADD_FAILURE() << what << ": no exception";
    } catch (const FlateDecodeFilterException& e) {
        EXPECT_EQ(e.GetErrorNumber(), ERR_GENERAL) << what;
        EXPECT_EQ(e.GetErrorMessage(), L"FlateDecodeFilter: inflate failed.") << what;
    }
}

}  // namespace

// Each case goes filter to zlib, zlib to filter, and filter to filter. The first two matter most:
// a mistake shared by Encode and Decode would cancel out in the third.
TEST(FlateFilterTest, RoundTripsThroughZlibInBothDirections) {
    std::string text = "BT /F1 12 Tf 72 712 Td (Pelmora) Tj ET\n";
    struct Case {
        const char* name;
        std::vector<unsigned char> data;
    } cases[] = {
        {"one byte", {0x42}},
        {"content stream", std::vector<unsigned char>(text.begin(), text.end())},
        // Several rounds of the window in both directions.
        {"3 MiB zeros", std::vector<unsigned char>(3u << 20, 0)},
        {"3 MiB random", RandomVector(3u << 20, 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteArray encoded = Deflate(c.data);
        std::vector<unsigned char> back;
        // Fatal, because the contents of back mean nothing after a failed call; the cases after it
        // are then skipped too.
        ASSERT_TRUE(ZlibUncompress(encoded, c.data.size(), back)) << "not one zlib stream";
        EXPECT_EQ(back, c.data);
        EXPECT_EQ(ToVector(Inflate(ZlibCompress(c.data))), c.data);
        EXPECT_EQ(ToVector(Inflate(ToVector(encoded))), c.data);
    }
}

// No data and no bytes are different things. Encoding nothing still yields a header, an empty
// block and a checksum, which decodes to zero bytes, whereas a zero-length input holds no stream
// and has to throw.
TEST(FlateFilterTest, EmptyDataMakesTheEmptyZlibStreamAndEmptyInputIsRefused) {
    FlateDecodeFilter f;
    ByteArray encoded = f.Encode();
    // Encode also keeps its result in the filter, where GetEncodedData must return the same bytes.
    EXPECT_EQ(f.GetEncodedData(), encoded);
    std::vector<unsigned char> back;
    ASSERT_TRUE(ZlibUncompress(encoded, 0, back));
    EXPECT_TRUE(back.empty());
    EXPECT_EQ(Inflate(ToVector(encoded)).GetSize(), 0u);

    ExpectInflateFails({}, "no bytes");
}

// Draws the line between damage that fails and damage that is tolerated. A broken header or
// incomplete deflate data throws; a wrong or missing checksum does not, because the data before it
// are whole.
TEST(FlateFilterTest, CorruptOrTruncatedStreamsFail) {
    std::vector<unsigned char> data = RandomVector(5000, 3);
    // Kept const as the source of the variants below, each of which copies it and changes one
    // thing.
    const std::vector<unsigned char> good = ZlibCompress(data);
    // The cuts below need the whole frame: a 2-byte header, data, a 4-byte Adler-32.
    ASSERT_GT(good.size(), 6u);

    // Five bytes is the shortest cut that must fail: four take away the Adler-32 and the fifth
    // reaches the deflate data. The loop over cuts of 1 to 4 further down covers the tolerated
    // side of this boundary.
    std::vector<unsigned char> insideData(good.begin(), good.end() - 5);  // the checksum and one byte of data
    std::vector<unsigned char> badChecksum = good;
    badChecksum.at(badChecksum.size() - 1) ^= 0x01;  // the last byte of the Adler-32
    std::vector<unsigned char> badHeader = good;
    // The two header bytes, read as a big-endian number, must be a multiple of 31. For 0x78 0x9C
    // that is 30876 = 31 * 996; flipping the lowest bit gives 30877, which leaves remainder 1.
    badHeader[1] ^= 0x01;                                                 // header check bits no longer add up
    std::vector<unsigned char> rawDeflate(good.begin() + 2, good.end());  // no zlib header
    std::vector<unsigned char> headerOnly(good.begin(), good.begin() + 2);
    ExpectInflateFails(insideData, "cut inside its deflate data");
    ExpectInflateFails(badHeader, "bad header");
    ExpectInflateFails(rawDeflate, "raw deflate data");
    ExpectInflateFails(headerOnly, "header only");
    ExpectInflateFails(RandomVector(100, 9), "noise");

    // What follows a complete stream (an end of line before endstream) is ignored.
    std::vector<unsigned char> trailing = good;
    trailing.push_back('\r');
    trailing.push_back('\n');
    EXPECT_EQ(ToVector(Inflate(trailing)), data);

    // Every reader inflates a stream whose deflate data is whole and whose
    // checksum is wrong, or cut off, in part or entirely, and an end of
    // line after the data where the checksum is missing: the bytes are kept.
    EXPECT_EQ(ToVector(Inflate(badChecksum)), data);
    std::vector<unsigned char> badChecksumLine = badChecksum;
    badChecksumLine.push_back('\n');
    EXPECT_EQ(ToVector(Inflate(badChecksumLine)), data);
    // Leaves 3, 2, 1 and then 0 bytes of the checksum; all four must give the full data.
    for (size_t cut = 1; cut <= 4; ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<unsigned char> unchecked(good.begin(), good.end() - static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(ToVector(Inflate(unchecked)), data);
    }
    std::vector<unsigned char> uncheckedLine(good.begin(), good.end() - 4);
    uncheckedLine.push_back('\n');
    EXPECT_EQ(ToVector(Inflate(uncheckedLine)), data);

    // A header whose declared window is smaller than the distances the data
    // use: the deflate data are kept, as a reader that inflates them alone
    // keeps them. A header that asks for a preset dictionary reads for none.
    auto withHeader = [](std::vector<unsigned char> v, unsigned char cmf, unsigned char flags) {
        // Sets the header bytes, then raises the second until the pair is a multiple of 31 again,
        // so that the header is judged by its fields and not by its check bits. 0x0800 is 2048,
        // remainder 2, so 29 is added and the byte becomes 0x1D. 0x7820 is 30752 = 31 * 992 and
        // stays as it is. At most 30 is added, so from the two starts used here the dictionary bit
        // 0x20 is not disturbed.
        v[0] = cmf;
        v[1] = flags;
        while ((v[0] * 256 + v[1]) % 31 != 0) ++v[1];
        return v;
    };
    // Random bytes hold hardly any matches of their own, so the second copy has to be coded with
    // distances of 1000, well past the 256 that the changed header declares.
    const std::vector<unsigned char> block = RandomVector(1000, 5);
    std::vector<unsigned char> repeated = block;
    repeated.insert(repeated.end(), block.begin(), block.end());                             // matches 1000 bytes back
    EXPECT_EQ(ToVector(Inflate(withHeader(ZlibCompress(repeated), 0x08, 0x00))), repeated);  // a 256-byte window
    ExpectInflateFails(withHeader(good, 0x78, 0x20), "preset dictionary");
}

// Covers the default cap, which has to lie below 300 MiB for the first check to hold, and then a
// cap set by the caller.
TEST(FlateFilterTest, DecodedSizeIsCapped) {
    // A deflate bomb: 300 MiB of zeros in a few hundred kilobytes.
    std::vector<unsigned char> bomb;
    {
        // Zeroing the struct sets zalloc, zfree and opaque to null, which deflateInit reads to
        // choose zlib's own allocator.
        z_stream z{};
        ASSERT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
        std::vector<unsigned char> zeros(1u << 20, 0), out(1u << 16);
        // The same 1 MiB of zeros is fed 300 times, so the plain data never exist in memory as a
        // whole. Z_FINISH comes with the last round and closes the stream.
        for (int i = 0; i < 300; ++i) {
            z.next_in = zeros.data();
            z.avail_in = static_cast<uInt>(zeros.size());
            const int flush = i == 299 ? Z_FINISH : Z_NO_FLUSH;
            int rc;
            // A full output buffer means deflate may hold more, so it is called again until some
            // room is left. In the last round the loop also goes on until Z_STREAM_END, otherwise
            // the end of the stream could be missing and the test would fail for the wrong reason.
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                rc = deflate(&z, flush);
                bomb.insert(bomb.end(), out.data(), out.data() + (out.size() - z.avail_out));
            } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
        }
        deflateEnd(&z);
    }
    ExpectInflateFails(bomb, "deflate bomb");

    // A lower cap set by the owner holds to the byte.
    const std::vector<unsigned char> data = RandomVector(700000, 5);
    const std::vector<unsigned char> encoded = ZlibCompress(data);
    FlateDecodeFilter exact;
    // A cap equal to the decoded size is allowed; one byte less, as set on the second filter,
    // throws.
    exact.SetMaxDecodedSize(data.size());
    exact.SetEncodedData(ToBytes(encoded));
    EXPECT_EQ(exact.Decode().GetSize(), data.size());
    FlateDecodeFilter under;
    under.SetMaxDecodedSize(data.size() - 1);
    under.SetEncodedData(ToBytes(encoded));
    EXPECT_THROW(under.Decode(), FlateDecodeFilterException);
    // A request above MaxDecodedSize is clamped to it, so the setter can lower the limit but not
    // lift it.
    under.SetMaxDecodedSize(SIZE_MAX);
    EXPECT_EQ(under.GetMaxDecodedSize(), size_t(FlateDecodeFilter::MaxDecodedSize));
}

// The constructor takes predictor, columns, colours and bits per component, in that order.
// Accepting a predictor resets the other three to 1, 1 and 8, so SetPredictor has to come before
// they are set. Values of 10 and up are taken without an upper bound, as 16 and 1000 show.
TEST(FlateFilterTest, DecodeParmsAcceptOnlyTiffAndPngPredictors) {
    for (int p : {2, 10, 12, 15, 16, 1000}) {
        DecodeParms parms(0, 7, 7, 7);
        parms.SetPredictor(p);
        EXPECT_EQ(parms, DecodeParms(p, 1, 1, 8)) << p;
    }
    // A refused value must leave the object as it was, including the predictor 12 it already held.
    for (int p : {0, 1, 3, 9, -1, INT_MIN}) {
        DecodeParms parms(12, 5, 3, 16);
        ExpectPDFException([&] { parms.SetPredictor(p); }, L"Invalid predictor value", ERR_GENERAL, "DecodeParms",
                           "DecodeFromDict");
        EXPECT_EQ(parms, DecodeParms(12, 5, 3, 16)) << p;
    }
    DecodeParms parms(12, 5, 3, 16);
    // Unlike SetPredictor, this clears the predictor alone and keeps the row layout.
    parms.SetNoPredictor();
    EXPECT_EQ(parms, DecodeParms(0, 5, 3, 16));
}

// With a PNG predictor (10 to 15) each row starts with a type byte, and that byte picks the
// filter, not the predictor number. In the first case both rows have type 2, Up: 1 2 3 4 is added
// to zeros, then 1 1 1 1 to that row, giving 2 3 4 5. TIFF rows have no type byte and add the
// pixel to the left, colour by colour: 1 2 3 after 10 20 30 gives 11 22 33.
TEST(FlateFilterTest, PredictorsDecodeKnownRows) {
    struct Case {
        const char* name;
        // The left neighbour is one whole pixel back, but at least one byte. Two 8-bit colours
        // mean two bytes: under the row 10 20 30 40, Average turns 1 1 1 1 into 1+10/2=6,
        // 1+20/2=11, 1+(6+30)/2=19 and 1+(11+40)/2=26. Sixteen 1-bit pixels make a two-byte row
        // with a step of one byte, so Sub gives 5, then 3+5=8.
        DecodeParms parms;
        // Sums are wider than a byte until the result is stored. Average of 100 and 250 is 350/2 =
        // 175, where an 8-bit sum would have wrapped to 94 and given 47. The stored result does
        // wrap: Sub on 200, 100 gives 300 - 256 = 44. A PNG row cut short is dropped, while TIFF
        // keeps the tail: 1 1 1 1 7 in rows of two gives 1 2, 1 2, 7.
        std::vector<unsigned char> in, out;
    } cases[] = {
        {"PNG Sub and Up rows", DecodeParms(12, 4, 1, 8), {2, 1, 2, 3, 4, 2, 1, 1, 1, 1}, {1, 2, 3, 4, 2, 3, 4, 5}},
        {"type byte without its row is dropped",
         DecodeParms(12, 4, 1, 8),
         {2, 1, 2, 3, 4, 2, 1, 1, 1, 1, 0},
         {1, 2, 3, 4, 2, 3, 4, 5}},
        {"incomplete row is dropped", DecodeParms(10, 4, 1, 8), {0, 1, 2, 3, 4, 0, 9, 9}, {1, 2, 3, 4}},
        {"predictor 11 reads the type bytes",
         DecodeParms(11, 4, 1, 8),
         {2, 1, 2, 3, 4, 2, 1, 1, 1, 1},
         {1, 2, 3, 4, 2, 3, 4, 5}},
        {"predictor 15 reads the type bytes",
         DecodeParms(15, 4, 1, 8),
         {2, 1, 2, 3, 4, 2, 1, 1, 1, 1},
         {1, 2, 3, 4, 2, 3, 4, 5}},
        {"1-bit pixels count as one byte", DecodeParms(12, 16, 1, 1), {1, 5, 3}, {5, 8}},
        {"Average, first pixel takes half the byte above",
         DecodeParms(12, 2, 2, 8),
         {0, 10, 20, 30, 40, 3, 1, 1, 1, 1},
         {10, 20, 30, 40, 6, 11, 19, 26}},
        {"Average sums without overflow", DecodeParms(12, 2, 1, 8), {0, 200, 250, 3, 0, 0}, {200, 250, 100, 175}},
        {"Paeth", DecodeParms(12, 3, 1, 8), {0, 10, 20, 30, 4, 1, 1, 1}, {10, 20, 30, 11, 21, 31}},
        {"Sub wraps modulo 256", DecodeParms(12, 2, 1, 8), {1, 200, 100}, {200, 44}},
        {"TIFF, three colours", DecodeParms(2, 2, 3, 8), {10, 20, 30, 1, 2, 3}, {10, 20, 30, 11, 22, 33}},
        {"TIFF keeps an incomplete row", DecodeParms(2, 2, 1, 8), {1, 1, 1, 1, 7}, {1, 2, 1, 2, 7}},
        {"TIFF at 16 bits passes unchanged", DecodeParms(2, 2, 3, 16), {10, 20, 30, 1, 2, 3}, {10, 20, 30, 1, 2, 3}},
        {"predictor 0 copies", DecodeParms(0, 0, 0, 0), {1, 2, 3}, {1, 2, 3}},
        {"too short for one row", DecodeParms(12, 4, 1, 8), {2, 1, 2}, {}},
        // The row above the first one is zeros, never whatever fresh
        // storage held (cross-reference streams start with such rows).
        {"Up in the first row", DecodeParms(12, 4, 1, 8), {2, 1, 2, 3, 4}, {1, 2, 3, 4}},
        {"Average in the first row", DecodeParms(12, 2, 1, 8), {3, 10, 20}, {10, 25}},
        {"Paeth in the first row", DecodeParms(12, 2, 1, 8), {4, 5, 6}, {5, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToVector(Predictor::DecodePredictor(ToBytes(c.in), c.parms)), c.out);
    }
}

TEST(FlateFilterTest, PredictorRefusesBadTypesAndParameters) {
    ExpectPDFException(
        [] {
            // PNG types run from 0 to 4, so 5 is the first value that must be refused.
            Predictor::DecodePredictor(ToBytes({5, 1, 2}), DecodeParms(12, 2, 1, 8));
        },
        L"Unkown predictor type", ERR_GENERAL, "Predictor", "DecodePredictor");
    ExpectPDFException(
        [] {
            // Rows take three bytes here, type included, so 200 is the type of the second row. A
            // good first row must not let the rest through unchecked.
            Predictor::DecodePredictor(ToBytes({0, 1, 2, 200, 1, 2}), DecodeParms(12, 2, 1, 8));
        },
        L"Unkown predictor type", ERR_GENERAL, "Predictor", "DecodePredictor");
    // Each value has to be checked by itself: -1 columns times -1 colours is a harmless-looking
    // product of 1. INT_MAX columns at 16 bits make a row of 4294967294 bytes, twice what an int
    // can hold, whereas INT_MAX at 8 bits just fits and is accepted after the loop.
    const DecodeParms bad[] = {
        DecodeParms(12, 0, 1, 8),        DecodeParms(12, -4, 1, 8), DecodeParms(2, 4, -1, 8),
        DecodeParms(12, -1, -1, 8),      DecodeParms(12, 4, 1, 0),  DecodeParms(12, INT_MAX, INT_MAX, INT_MAX),
        DecodeParms(12, INT_MAX, 1, 16),  // row length beyond 32 bits
    };
    for (const DecodeParms& p : bad) {
        SCOPED_TRACE(testing::Message() << p.m_columns << "x" << p.m_colors << "x" << p.m_bitsPerComponent);
        ExpectPDFException(
            [&] {
                Predictor::DecodePredictor(ToBytes({0, 1, 2, 3}), p);
            },
            L"Invalid predictor parameters", ERR_GENERAL, "Predictor", "DecodePredictor");
        ExpectPDFException(
            [&] {
                Predictor::EncodePredictor(ToBytes({1, 2, 3, 4}), p);
            },
            L"Invalid predictor parameters", ERR_GENERAL, "Predictor", "EncodePredictor");
    }
    // The largest row length that fits is accepted; the data are just too short for a row.
    EXPECT_EQ(Predictor::DecodePredictor(ToBytes({0, 1}), DecodeParms(12, INT_MAX, 1, 8)).GetSize(), 0u);

    ExpectPDFException(
        [] {
            // Five bytes leave one over in rows of two. The PNG encoder refuses that with an
            // argument error, while decoding drops an incomplete row without complaint.
            Predictor::EncodePredictor(ToBytes({1, 2, 3, 4, 5}), DecodeParms(12, 2, 1, 8));
        },
        L"Data length is not a multiple of the row length", ERR_INVALID_ARGUMENT, "Predictor", "EncodePredictor");
}

TEST(FlateFilterTest, EncodedPredictorRowsDecodeBack) {
    // Gradients, noise and flat areas make the encoder pick every filter type.
    std::vector<unsigned char> image;
    std::mt19937 gen(11);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x) {
            // Four bands of 16 lines each: a gradient, noise, a flat area and an x*y pattern.
            const int region = (y / 16) % 4;
            image.push_back(static_cast<unsigned char>(region == 0   ? x * 3 + y
                                                       : region == 1 ? gen()
                                                       : region == 2 ? 128
                                                                     : (x * y) ^ y));
        }
    // The image is 64 * 96 = 6144 bytes, and the row length of each PNG entry divides it, as the
    // encoder demands. The TIFF entry with 7 columns does not: 877 rows leave 5 bytes, which must
    // survive the round trip. Changing the image size means checking these entries again.
    const DecodeParms parms[] = {
        DecodeParms(12, 96, 1, 8),  DecodeParms(15, 32, 3, 8), DecodeParms(10, 24, 4, 8), DecodeParms(11, 12, 2, 16),
        DecodeParms(14, 768, 1, 1), DecodeParms(13, 48, 1, 4), DecodeParms(2, 32, 3, 8),  DecodeParms(2, 1, 1, 8),
        DecodeParms(2, 7, 1, 8),   // TIFF with an incomplete last row
        DecodeParms(12, 1, 1, 8),  // one byte per row
    };
    // Collected over all the parameter sets, since no single one has to bring out all five types.
    std::vector<bool> typesSeen(5, false);
    for (const DecodeParms& p : parms) {
        SCOPED_TRACE(testing::Message() << p.m_predictor << ":" << p.m_columns << "x" << p.m_colors << "x"
                                        << p.m_bitsPerComponent);
        ByteArray encoded = Predictor::EncodePredictor(ToBytes(image), p);
        if (p.m_predictor >= 10) {
            // Row bits rounded up to whole bytes, plus the type byte: 768 one-bit pixels give 96 +
            // 1 = 97. Stepping by this lands on the type bytes, and at() throws if one is above 4.
            const size_t stride = (size_t(p.m_columns) * p.m_colors * p.m_bitsPerComponent + 7) / 8 + 1;
            ASSERT_EQ(encoded.GetSize() % stride, 0u);
            for (size_t i = 0; i < encoded.GetSize(); i += stride) typesSeen.at(encoded[i]) = true;
        }
        EXPECT_EQ(ToVector(Predictor::DecodePredictor(encoded, p)), image);
        // And through the filter: predictor before deflating, after inflating.
        EXPECT_EQ(ToVector(Inflate(ToVector(Deflate(image, p)), p)), image);
    }
    for (int t = 0; t <= 4; ++t) EXPECT_TRUE(typesSeen[t]) << "filter type " << t;
}

// Streams that inflate far beyond their size: up to the part the filter
// keeps on the way, past it (counted, then inflated again at their exact
// size), and past the cap, which fails without the output being kept.
TEST(FlateFilterTest, HighlyCompressedStreamsAroundWhatIsKeptOnTheWay) {
    // 16 MiB, written here as a literal and not read from the filter. The cases sit one byte below
    // it, on it and 4097 bytes above it, so it has to move along if the filter's own figure
    // changes.
    const size_t kept = size_t(16) << 20;
    struct Case {
        const char* name;
        size_t size;
        // The last two cases decode the same size with caps one byte apart, so they pin the limit
        // exactly on the path beyond the kept part.
        size_t cap;
        bool fails;
    } cases[] = {
        {"just under what is kept", kept - 1, FlateDecodeFilter::MaxDecodedSize, false},
        {"exactly what is kept", kept, FlateDecodeFilter::MaxDecodedSize, false},
        {"past what is kept", kept + 4097, FlateDecodeFilter::MaxDecodedSize, false},
        {"past what is kept, exactly the cap", kept + 4097, kept + 4097, false},
        {"past what is kept and the cap", kept + 4097, kept + 4096, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> plain(c.size, 0);
        plain[c.size - 1] = 0x42;  // the end must arrive too
        std::vector<unsigned char> packed(compressBound(plain.size()));
        uLongf n = packed.size();
        ASSERT_EQ(compress2(packed.data(), &n, plain.data(), plain.size(), 9), Z_OK);
        FlateDecodeFilter f;
        f.SetMaxDecodedSize(c.cap);
        // n is now the packed length; the rest of the buffer is unused room and must not be passed
        // on.
        f.SetEncodedData(ByteArray(packed.data(), n));
        if (c.fails) {
            EXPECT_THROW(f.Decode(), FlateDecodeFilterException);
            continue;
        }
        const ByteArray decoded = f.Decode();
        // Fatal, because memcmp below reads c.size bytes from the decoded data.
        ASSERT_EQ(decoded.GetSize(), c.size);
        EXPECT_EQ(std::memcmp(decoded.GetData(), plain.data(), c.size), 0);
    }
}

// The filters that may stand before /FlateDecode decode the start of their
// data as readers do: white space skipped, stopped at their end marker and at
// the cap, refused on a byte outside their alphabet.
TEST(LeadingFilters, DecodeTheStartOfTheirData) {
    // Long and short filter names are accepted alike. A lone last hex digit is padded with 0, so
    // 789 gives 78 90. In ASCII85 a final group of n characters gives n - 1 bytes, so 87 gives H,
    // and z stands for four zero bytes. LZWDecode and FlateDecode are refused here.
    struct Case {
        const char* filter;
        // For run lengths, byte 2 means three literal bytes follow, 0xFE means 257 - 254 = 3
        // copies of the next byte, and 0x80 ends the data, so the trailing xx is ignored. The
        // literals are split because a hex escape would swallow a following a, b or c as further
        // digits.
        std::string in;
        // The cap is checked between runs: 0xFD writes 257 - 253 = 4 bytes although the cap is 2.
        // A caller must not take it as a strict bound on the output size.
        size_t cap;
        bool decodes;
        std::string out;
    };
    const Case cases[] = {
        {"ASCIIHexDecode", "78 9c\n0A>ff", 100, true, std::string("\x78\x9c\x0a", 3)},
        {"AHx", "789", 100, true, std::string("\x78\x90", 2)},
        {"AHx", "7g", 100, false, ""},
        {"AHx", "78 9c 01", 2, true, std::string("\x78\x9c", 2)},
        {"ASCII85Decode", "z!!!!!~>", 100, true, std::string(8, '\0')},
        {"A85", "87cURD]i,\"Ebo80~>", 100, true, "Hello World!"},
        {"A85", "87cUR", 100, true, "Hell"},
        {"A85", "87", 100, true, "H"},
        {"A85", "s8W-\"", 100, false, ""},  // above 2^32 - 1
        {"A85", "87cU{", 100, false, ""},
        {"RunLengthDecode",
         std::string("\x02"
                     "abc"
                     "\xfe"
                     "z"
                     "\x80"
                     "xx",
                     8),
         100, true, "abczzz"},
        {"RL",
         std::string("\x04"
                     "ab",
                     3),
         100, true, "ab"},  // a literal cut short by the data
        {"RL",
         std::string("\xfd"
                     "q",
                     2),
         2, true, "qqqq"},  // a run is written whole, then the cap stops
        {"LZWDecode", "anything", 100, false, ""},
        {"FlateDecode", "x", 100, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.filter) + " over " + c.in);
        // Filled beforehand to show that DecodeLeading replaces the string and does not append to
        // it.
        std::string out = "left over";
        EXPECT_EQ(DecodeLeading(c.filter, c.in, c.cap, out), c.decodes);
        // What the string holds after a refusal is not pinned down, so callers should not read it
        // then.
        if (c.decodes) {
            EXPECT_EQ(out, c.out);
        }
    }
}

namespace {

// Nine-bit LZW codes packed high bit first.
std::string LzwCodes(std::initializer_list<unsigned int> codes) {
    std::string out;
    // Bits already written stay in the upper part and are shifted out in time, which is well
    // defined for an unsigned type; held counts the low bits still to be written and stays at 16
    // or below.
    unsigned long long acc = 0;
    int held = 0;
    for (const unsigned int code : codes) {
        // A code must be below 512, or it would spill into the one before it. Fixed nine-bit codes
        // suit short inputs, whose table stays far from the size at which LZW widens its codes.
        acc = (acc << 9) | code;
        held += 9;
        while (held >= 8) {
            held -= 8;
            out += static_cast<char>((acc >> held) & 0xFF);
        }
    }
    // The leftover bits are moved to the top of a last byte and padded with zeros. Codes 256 and
    // 65 give 80 10, then the remaining bits 01 become 40.
    if (held != 0) out += static_cast<char>((acc << (8 - held)) & 0xFF);
    return out;
}

// With whole false, the sync flush writes out all the text up to a byte boundary but no final
// block and no checksum, which gives a stream that ends early with its text intact. deflate is
// called once, so the output must fit in the text's size plus 64 bytes.
std::string Deflated(const std::string& text, bool whole) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out(text.size() + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, whole ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

}  // namespace

// A chain of filters as a content is decoded to be drawn: what each gives,
// data that end early read as far as they go, data readers decode apart,
// filters none decodes a content through, and the cap.
TEST(DecodeChain, DecodesAsReadersDraw) {
    const DecodeParms none;
    // Rows of three bytes plus the type byte: type 0 keeps abc, then type 2 with 1 1 1 gives bcd.
    // A chain is stricter than DecodePredictor: a PNG row cut short makes the result kBroken.
    const DecodeParms png(12, 3, 1, 8);
    // A TIFF predictor on 4-bit samples is reported as kBroken, not passed through unchanged.
    const DecodeParms tiff4(2, 3, 1, 4);
    struct Case {
        const char* what;
        // Steps run in the order listed, each on the output of the one before; an empty list
        // returns the input.
        std::vector<FilterStep> steps;
        // In the first LZW case 256 clears the table and 45 is a dash. Code 258 is used while it
        // is being defined, so it means the last string plus its own first character, two dashes.
        // The second 258 gives two more and defines 259 as three, then A, 259 and B follow, and
        // 257 ends. After a clear, 258 has no previous string to build on, hence kBroken.
        std::string in;
        // Here a run that crosses the cap is an error, unlike in DecodeLeading: 0x81 asks for 257
        // - 129 = 128 bytes against a cap of 100. Output of exactly the cap is still accepted, as
        // the 1000 spaces show.
        size_t cap;
        ChainDecoding how;
        std::string out;
    };
    const std::string text = "BT (Pay 100 EUR) Tj ET";
    const std::vector<Case> cases = {
        {"no filter", {}, "q Q", 100, ChainDecoding::kDecoded, "q Q"},
        {"LZW",
         {{"LZWDecode", none, 1}},
         LzwCodes({256, 45, 258, 258, 65, 259, 66, 257}),
         100,
         ChainDecoding::kDecoded,
         "-----A---B"},
        {"LZW, a code past the table ends the data",
         {{"LZW", none, 0}},
         LzwCodes({256, 65, 66, 300, 67}),
         100,
         ChainDecoding::kDecoded,
         "AB"},
        {"LZW, the next code first", {{"LZW", none, 1}}, LzwCodes({256, 258}), 100, ChainDecoding::kBroken, ""},
        {"Flate cut short", {{"FlateDecode", none, 1}}, Deflated(text, false), 100, ChainDecoding::kDecoded, text},
        // A block of a reserved type after whole ones: poppler draws what
        // came before, mupdf drops what the same call inflated, PDFBox
        // reads no text.
        {"Flate with a damaged block",
         {{"FlateDecode", none, 1}},
         Deflated(text, false) + "\x07\x00",
         100,
         ChainDecoding::kBroken,
         ""},
        {"Flate without its checksum",
         {{"Fl", none, 1}},
         Deflated(text, true).substr(0, Deflated(text, true).size() - 4),
         100,
         ChainDecoding::kDecoded,
         text},
        {"ASCIIHex then Flate",
         {{"AHx", none, 1}, {"FlateDecode", none, 1}},
         [&] {
             std::string hex;
             // The unsigned type keeps c >> 4 within 0 to 15 for bytes of 0x80 and above; a signed
             // char would give a negative index.
             for (const unsigned char c : Deflated(text, true)) {
                 static const char digits[] = "0123456789ABCDEF";
                 hex += digits[c >> 4];
                 hex += digits[c & 15];
             }
             return hex + ">";
         }(),
         100,
         ChainDecoding::kDecoded,
         text},
        {"PNG rows",
         {{"FlateDecode", png, 1}},
         Deflated(std::string("\0abc\2\1\1\1", 8), true),
         100,
         ChainDecoding::kDecoded,
         "abcbcd"},
        {"PNG rows cut short",
         {{"FlateDecode", png, 1}},
         Deflated(std::string("\0abc\2\1", 6), true),
         100,
         ChainDecoding::kBroken,
         ""},
        {"TIFF on 4 bits", {{"LZW", tiff4, 1}}, LzwCodes({256, 65, 257}), 100, ChainDecoding::kBroken, ""},
        {"a byte outside ASCIIHex", {{"ASCIIHexDecode", none, 1}}, "41g>", 100, ChainDecoding::kBroken, ""},
        {"a byte outside ASCII85", {{"ASCII85Decode", none, 1}}, "87cU{~>", 100, ChainDecoding::kBroken, ""},
        {"DCT", {{"DCTDecode", none, 1}}, "q Q", 100, ChainDecoding::kUnknown, ""},
        {"RunLength past the cap", {{"RL", none, 1}}, std::string("\x81q\x80", 3), 100, ChainDecoding::kPastCap, ""},
        {"Flate past the cap",
         {{"FlateDecode", none, 1}},
         Deflated(std::string(1000, ' '), true),
         999,
         ChainDecoding::kPastCap,
         ""},
        {"Flate at the cap",
         {{"FlateDecode", none, 1}},
         Deflated(std::string(1000, ' '), true),
         1000,
         ChainDecoding::kDecoded,
         std::string(1000, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        size_t spent = 0;
        // The enum values are cast to int so that a mismatch prints as plain numbers. spent starts
        // at zero for each case, and its final value is not checked here.
        EXPECT_EQ(static_cast<int>(c.how), static_cast<int>(DecodeChain(c.steps, c.in, c.cap, out, spent)));
        // The output is compared for kDecoded alone; for the other results its contents are left
        // open.
        if (c.how == ChainDecoding::kDecoded) {
            EXPECT_EQ(c.out, out);
        }
    }
}
