#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ImageDecoders.h"
#include "PdfCoreTestSupport.h"
#include "TestImages.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/signature/PDFImage.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

// A gradient with some structure, n samples per pixel.
ByteVector Pattern(int width, int height, int n) {
    ByteVector v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) v.push_back(static_cast<unsigned char>(x * 13 + y * 29 + c * 71));
    return v;
}

// A smooth gradient, which JPEG keeps close to the original.
ByteVector Smooth(int width, int height, int n) {
    ByteVector v;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < n; ++c) v.push_back(static_cast<unsigned char>(20 + x * 5 + y * 6 + c * 30));
    return v;
}

void ExpectImageError(const ByteVector& bytes, const wchar_t* text, int code, const char* method) {
    ExpectPDFException([&] { ImageDecoder::Decode(ToBytes(bytes)); }, text, code, "PDFImageXO", method);
}

std::vector<GifColorType> Colours(int n) {
    std::vector<GifColorType> map;
    for (int i = 0; i < n; ++i)
        map.push_back(GifColorType{static_cast<GifByteType>(i * 10), static_cast<GifByteType>(i * 10 + 1),
                                   static_cast<GifByteType>(i * 10 + 2)});
    return map;
}

// The GIF without its global colour table (which giflib's encoder insists on).
ByteVector StripGlobalMap(ByteVector gif) {
    const unsigned char flags = gif[10];
    if (flags & 0x80) {
        const size_t bytes = 3u << ((flags & 7) + 1);
        gif.erase(gif.begin() + 13, gif.begin() + 13 + static_cast<long>(bytes));
        gif[10] = static_cast<unsigned char>(flags & 0x78);
    }
    return gif;
}

struct GifResult {
    bool ok;
    std::vector<unsigned char> rgb, alpha;
    unsigned width = 0, height = 0;
};

GifResult RunGif2RGB(ByteVector bytes) {
    GifResult r;
    r.ok = Gif2RGB(r.rgb, r.alpha, &r.width, &r.height, bytes);
    return r;
}

}  // namespace

TEST(ImageDecoderTest, FormatIsToldFromTheFirstBytes) {
    struct Case {
        ByteVector bytes;
        ImageFormat format;
    } cases[] = {
        {{0xFF, 0xD8, 0xFF}, imgJPEG},
        {{0xFF, 0xD9}, imgUnknown},
        {{0xFF}, imgUnknown},  // the missing second byte counts as 0
        {{'G', 'I', 'F', '8', '7', 'a'}, imgGIF},
        {{'G', 'I', 'F', '8', '9', 'a'}, imgGIF},
        {{'G', 'I', 'F', '8', '8', 'a'}, imgUnknown},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, imgPNG},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}, imgUnknown},
        {{0x89, 'X'}, imgUnknown},
        {{}, imgUnknown},
        {{'%', 'P', 'D', 'F'}, imgUnknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ImageDecoder::DetectImageFormat(ToBytes(c.bytes)), c.format) << c.bytes.size();
        if (c.format == imgUnknown)
            ExpectImageError(c.bytes, L"Image format not supported", ERR_UNSUPPORTED_FORMAT, "LoadFromMemory");
    }
}

TEST(ImageDecoderTest, JpegGivesGreyOrRgbSamples) {
    struct Case {
        const char* name;
        int components;
        bool progressive;
    } cases[] = {{"grey", 1, false}, {"colour", 3, false}, {"progressive colour", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegPicture picture;
        picture.width = 24;
        picture.height = 10;
        picture.components = c.components;
        picture.progressive = c.progressive;
        picture.pixels = Smooth(picture.width, picture.height, c.components);
        const DecodedImage image = ImageDecoder::Decode(ToBytes(WriteJpeg(picture)));
        EXPECT_EQ(image.m_width, 24);
        EXPECT_EQ(image.m_height, 10);
        EXPECT_EQ(image.m_grey, c.components == 1);
        EXPECT_TRUE(image.m_alpha.IsEmpty());
        ASSERT_EQ(image.m_pixels.GetSize(), picture.pixels.size());
        int worst = 0;  // quality 100 is not lossless, but close
        for (size_t i = 0; i < picture.pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(image.m_pixels[i]) - int(picture.pixels[i])));
        EXPECT_LE(worst, 8);
    }
}

TEST(ImageDecoderTest, JpegRefusesOtherComponentCountsAndBrokenFiles) {
    JpegPicture cmyk;
    cmyk.components = 4;
    cmyk.pixels = Pattern(cmyk.width, cmyk.height, 4);
    ExpectImageError(WriteJpeg(cmyk), L"Unsupported JPEG image components count", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");

    JpegPicture rgb;
    rgb.width = 64;
    rgb.height = 64;
    rgb.pixels = Pattern(64, 64, 3);
    const ByteVector good = WriteJpeg(rgb);
    ByteVector truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    ByteVector noise = ToVector(RandomBytes(500, 4));
    noise[0] = 0xFF;
    noise[1] = 0xD8;
    // The frame header says 60000 × 60000: far beyond the raster limit,
    // refused before anything is allocated for it.
    ByteVector huge = good;
    for (size_t i = 2; i + 8 < huge.size(); ++i)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
            break;
        }
    for (const ByteVector* bad : std::vector<const ByteVector*>{&truncated, &noise, &huge})
        ExpectImageError(*bad, L"Bad JPEG image format", ERR_MALFORMED_DOCUMENT, "DecodeJPEG");
    ExpectPDFException([] { ImageDecoder::DecodeJPEG(ByteArray()); }, L"Bad JPEG image format", ERR_MALFORMED_DOCUMENT,
                       "PDFImageXO", "DecodeJPEG");
}

TEST(ImageDecoderTest, PngColourTypesBecome8BitGreyOrRgbWithAlpha) {
    const std::vector<png_color> palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    struct Case {
        const char* name;
        PngPicture picture;
        bool grey;
        ByteVector pixels, alpha;
    };
    std::vector<Case> cases;
    {
        Case c{"grey", PngPicture(), true, {}, {}};
        c.picture.colorType = PNG_COLOR_TYPE_GRAY;
        c.picture.rows = c.pixels = Pattern(4, 3, 1);
        cases.push_back(c);
        c.name = "grey with a tRNS colour (not used)";
        c.picture.trnsGrey = c.pixels[0];
        cases.push_back(c);
    }
    {
        Case c{"1-bit grey", PngPicture(), true, {}, {}};
        c.picture.colorType = PNG_COLOR_TYPE_GRAY;
        c.picture.bitDepth = 1;
        c.picture.rows = {0xA0, 0x50, 0xF0};  // 1010, 0101, 1111
        c.pixels = {255, 0, 255, 0, 0, 255, 0, 255, 255, 255, 255, 255};
        cases.push_back(c);
    }
    {
        Case c{"grey with alpha", PngPicture(), true, {}, {}};
        c.picture.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        c.picture.rows = Pattern(4, 3, 2);
        for (size_t i = 0; i < c.picture.rows.size(); i += 2) {
            c.pixels.push_back(c.picture.rows[i]);
            c.alpha.push_back(c.picture.rows[i + 1]);
        }
        cases.push_back(c);
    }
    {
        Case c{"RGB", PngPicture(), false, {}, {}};
        c.picture.rows = c.pixels = Pattern(4, 3, 3);
        cases.push_back(c);
        c.name = "RGB interlaced";
        c.picture.interlace = true;
        cases.push_back(c);
    }
    {
        Case c{"RGB 16 bits keep the high byte", PngPicture(), false, {}, {}};
        c.picture.bitDepth = 16;
        c.picture.rows = Pattern(4, 3, 6);
        for (size_t i = 0; i < c.picture.rows.size(); i += 2) c.pixels.push_back(c.picture.rows[i]);
        cases.push_back(c);
    }
    {
        Case c{"RGBA", PngPicture(), false, {}, {}};
        c.picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
        c.picture.rows = Pattern(4, 3, 4);
        for (size_t i = 0; i < c.picture.rows.size(); i += 4) {
            c.pixels.insert(c.pixels.end(), c.picture.rows.begin() + static_cast<long>(i),
                            c.picture.rows.begin() + static_cast<long>(i + 3));
            c.alpha.push_back(c.picture.rows[i + 3]);
        }
        cases.push_back(c);
    }
    {
        Case c{"4-bit palette", PngPicture(), false, {}, {}};
        c.picture.colorType = PNG_COLOR_TYPE_PALETTE;
        c.picture.bitDepth = 4;
        c.picture.palette = palette;
        c.picture.rows = {0x01, 0x22, 0x10, 0x02, 0x21, 0x00};  // indexes 0 1 2 2 / 1 0 0 2 / 2 1 0 0
        for (int index : {0, 1, 2, 2, 1, 0, 0, 2, 2, 1, 0, 0}) {
            c.pixels.push_back(palette[index].red);
            c.pixels.push_back(palette[index].green);
            c.pixels.push_back(palette[index].blue);
        }
        cases.push_back(c);
        c.name = "palette with tRNS (not used)";
        c.picture.trnsAlpha = {0, 128};
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector file = WritePng(c.picture);
        ASSERT_FALSE(file.empty());
        const DecodedImage image = ImageDecoder::Decode(ToBytes(file));
        EXPECT_EQ(image.m_width, 4);
        EXPECT_EQ(image.m_height, 3);
        EXPECT_EQ(image.m_grey, c.grey);
        EXPECT_EQ(ToVector(image.m_pixels), c.pixels);
        EXPECT_EQ(ToVector(image.m_alpha), c.alpha);
    }
}

TEST(ImageDecoderTest, PngRefusesBrokenFiles) {
    PngPicture picture;
    picture.width = 40;
    picture.height = 40;
    picture.rows = ToVector(RandomBytes(40 * 40 * 3, 6));  // noise: the image data do not shrink
    const ByteVector good = WritePng(picture);
    ByteVector badCrc = good;
    badCrc[20] ^= 0x01;  // inside IHDR's data
    ByteVector truncated(good.begin(), good.end() - 200);

    PngPicture outside;
    outside.colorType = PNG_COLOR_TYPE_PALETTE;
    outside.bitDepth = 2;
    outside.palette = {{1, 2, 3}, {4, 5, 6}};
    outside.rows = {0x1B, 0x00, 0x00};  // indexes 0 1 2 3: two beyond the palette
    const ByteVector beyondPalette = WritePng(outside);
    ASSERT_FALSE(beyondPalette.empty());

    // 100000 × 100000 RGB: a valid header, refused before the raster is allocated.
    ByteVector huge = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const ByteVector ihdr = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 2, 0, 0, 0};
    for (const ByteVector& chunk : {PngChunk("IHDR", ihdr), PngChunk("IDAT", {0x78, 0x9C, 0, 0}), PngChunk("IEND", {})})
        huge.insert(huge.end(), chunk.begin(), chunk.end());

    const ByteVector signatureOnly(good.begin(), good.begin() + 8);
    for (const ByteVector* bad :
         std::vector<const ByteVector*>{&badCrc, &truncated, &beyondPalette, &huge, &signatureOnly})
        ExpectImageError(*bad, L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG");
    ExpectPDFException([] { ImageDecoder::DecodePNG(ByteArray()); }, L"Bad PNG image format", ERR_MALFORMED_DOCUMENT,
                       "PDFImageXO", "DecodePNG");
}

// A chunk read ahead of the image data whose length claims more bytes than
// the file holds (here 2 GiB in a 49-byte file) is refused before anything
// is allocated for it; a text chunk that fits is still read past.
TEST(ImageDecoderTest, PngChunkLongerThanTheFileIsRefusedBeforeAllocation) {
    const ByteVector signature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    const ByteVector ihdr = PngChunk("IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0});
    for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "iCCP", "prVt"}) {
        SCOPED_TRACE(type);
        ByteVector file = signature;
        file.insert(file.end(), ihdr.begin(), ihdr.end());
        file.insert(file.end(), {0x7F, 0xFF, 0xFF, 0xF0});
        file.insert(file.end(), type, type + 4);
        file.insert(file.end(), 8, 'a');
        ASSERT_EQ(file.size(), 49u);
        const long long peak =
            HeapPeak::Of([&] { ExpectImageError(file, L"Bad PNG image format", ERR_MALFORMED_DOCUMENT, "DecodePNG"); });
        if (peak < 0) GTEST_SKIP() << "no sanitizer runtime to count allocations";
        EXPECT_LT(peak, 1 << 20) << "bytes held at once";
    }

    PngPicture picture;
    picture.width = picture.height = 2;
    picture.rows = Pattern(2, 2, 3);
    ByteVector withText = WritePng(picture);
    const std::string note = std::string("Comment") + '\0' + "made by the test";
    const ByteVector text = PngChunk("tEXt", ByteVector(note.begin(), note.end()));
    withText.insert(withText.begin() + 33, text.begin(), text.end());  // after IHDR
    const DecodedImage image = ImageDecoder::Decode(ToBytes(withText));
    EXPECT_EQ(image.m_width, 2);
    EXPECT_EQ(std::vector<unsigned char>(image.m_pixels.GetData(), image.m_pixels.GetData() + 12), Pattern(2, 2, 3));
}

TEST(ImageDecoderTest, GifFirstFrameWithColourMapsAndTransparency) {
    GifPicture base;
    base.globalMap = Colours(4);
    base.indexes = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 3, 3};
    struct Case {
        const char* name;
        GifPicture picture;
    };
    std::vector<Case> cases = {{"GIF89a with a global map", base}};
    cases.push_back({"GIF87a", base});
    cases.back().picture.gif89 = false;
    cases.push_back({"transparent index 3", base});
    cases.back().picture.transparentIndex = 3;
    cases.push_back({"local map over the global one", base});
    cases.back().picture.localMap = Colours(8);
    for (auto& c : cases.back().picture.localMap) c.Red = static_cast<GifByteType>(c.Red + 100);
    cases.push_back({"frame smaller than the screen", base});
    cases.back().picture.screenWidth = 20;
    cases.back().picture.screenHeight = 10;
    cases.back().picture.left = 5;
    cases.back().picture.top = 2;
    cases.back().picture.width = 3;
    cases.back().picture.height = 4;

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ByteVector file = WriteGif(c.picture);
        const std::vector<GifColorType>& map = c.picture.localMap.empty() ? c.picture.globalMap : c.picture.localMap;
        ByteVector rgb, alpha;
        for (unsigned char index : c.picture.indexes) {
            rgb.push_back(map[index].Red);
            rgb.push_back(map[index].Green);
            rgb.push_back(map[index].Blue);
            if (c.picture.transparentIndex >= 0) alpha.push_back(index == c.picture.transparentIndex ? 0 : 255);
        }
        GifResult r = RunGif2RGB(file);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.width, unsigned(c.picture.width));
        EXPECT_EQ(r.height, unsigned(c.picture.height));
        EXPECT_EQ(r.rgb, rgb);
        EXPECT_EQ(r.alpha, alpha);

        const DecodedImage image = ImageDecoder::Decode(ToBytes(file));
        EXPECT_FALSE(image.m_grey);
        EXPECT_EQ(ToVector(image.m_pixels), rgb);
        EXPECT_EQ(ToVector(image.m_alpha), alpha);
    }

    // An interlaced frame comes back in display order.
    GifPicture interlaced = base;
    interlaced.width = 1;
    interlaced.height = 8;
    interlaced.interlace = true;
    interlaced.indexes = {0, 0, 1, 2, 1, 3, 3, 3};  // rows 0 4 2 6 1 3 5 7
    GifResult r = RunGif2RGB(WriteGif(interlaced));
    ASSERT_TRUE(r.ok);
    ByteVector reds;
    for (size_t i = 0; i < r.rgb.size(); i += 3) reds.push_back(r.rgb[i]);
    EXPECT_EQ(reds, (ByteVector{0, 10, 10, 30, 0, 30, 20, 30}));
}

TEST(ImageDecoderTest, GifRefusesFilesItCannotColourSafely) {
    GifPicture base;
    base.globalMap = Colours(4);
    base.indexes = {0, 1, 2, 3, 3, 2, 1, 0, 1, 1, 3, 3};

    GifPicture noImage = base;
    noImage.image = false;
    // A two-colour map still codes pixels in two bits: indexes 2 and 3 lie beyond it.
    GifPicture beyondMap = base;
    beyondMap.globalMap = Colours(2);
    const ByteVector good = WriteGif(base);
    struct Case {
        const char* name;
        ByteVector bytes;
    } cases[] = {
        {"no image", WriteGif(noImage)},
        {"index beyond the colour map", WriteGif(beyondMap)},
        {"no colour map at all", StripGlobalMap(good)},
        {"cut inside the image data", ByteVector(good.begin(), good.end() - 6)},
        {"header only", ByteVector(good.begin(), good.begin() + 6)},
        // A frame of 65535 x 65535 pixels announced by a few bytes of data.
        {"frame beyond the raster limit",
         ByteVector{'G', 'I',  'F', '8', '9', 'a', 1,    0,    1,    0,    0x80, 0, 0, 0,    0,    0, 255, 255,
                    255, 0x2C, 0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    2, 2, 0x44, 0x01, 0, 0x3B}},
        {"empty", ByteVector()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifResult r;
        r.rgb = {7};
        r.alpha = {8};
        ByteVector bytes = c.bytes;
        r.width = r.height = 99;
        EXPECT_FALSE(Gif2RGB(r.rgb, r.alpha, &r.width, &r.height, bytes));
        // Nothing of a failed conversion reaches the caller.
        EXPECT_EQ(r.rgb, ByteVector{7});
        EXPECT_EQ(r.alpha, ByteVector{8});
        EXPECT_EQ(r.width, 99u);
        if (!c.bytes.empty()) ExpectImageError(c.bytes, L"Bad GIF image format", ERR_MALFORMED_DOCUMENT, "DecodeGIF");
    }
}

TEST(ImageDecoderTest, GifMemoryReaderDeliversWhatIsLeft) {
    const unsigned char data[] = {1, 2, 3, 4, 5};
    GifMemorySource source = {data, sizeof(data), 0};
    GifFileType gif{};
    gif.UserData = &source;
    unsigned char buffer[8] = {};
    EXPECT_EQ(GifMemReadFunc(&gif, buffer, 3), 3);
    EXPECT_EQ(GifMemReadFunc(&gif, buffer, 0), 0);
    EXPECT_EQ(GifMemReadFunc(&gif, buffer, -1), 0);
    EXPECT_EQ(GifMemReadFunc(&gif, buffer, 8), 2);
    EXPECT_EQ(buffer[0], 4);
    EXPECT_EQ(buffer[1], 5);
    EXPECT_EQ(GifMemReadFunc(&gif, buffer, 8), 0);
}

class PDFImageTest : public HostLogTest {};

TEST_F(PDFImageTest, HoldsCopiesOfTheBytes) {
    const ByteArray bytes = RandomBytes(3, 1);
    PDFImage image(bytes);
    EXPECT_EQ(image.GetData(), bytes);
    EXPECT_TRUE(Logged(L"D|QORPDFCore.PDFImage|Image loaded from memory (size: 3)"));

    image.Load(image.GetData());  // its own bytes: nothing changes
    EXPECT_EQ(image.GetData(), bytes);

    PDFImage copy(image);
    EXPECT_EQ(copy.GetData(), bytes);
    PDFImage other;
    EXPECT_EQ(other.GetSize(), 0u);
    other = copy;
    EXPECT_EQ(other.GetData(), bytes);
    // A self-assignment through an alias, as generic code makes one.
    const auto& otherAlias = other;
    other = otherAlias;
    EXPECT_EQ(other.GetData(), bytes);
    // Each instance has a channel of its own.
    size_t channels = 0;
    for (const auto& c : host.channels) channels += c == L"QORPDFCore.PDFImage";
    EXPECT_EQ(channels, 3u);

    other.Load(ByteArray());
    EXPECT_EQ(other.GetSize(), 0u);
    EXPECT_EQ(copy.GetData(), bytes);
}

TEST_F(PDFImageTest, LoadsFilesByUtf8Path) {
    const std::string path = TempPath("image-\xC3\xA9.gif");
    GifPicture picture;
    picture.globalMap = Colours(2);
    picture.indexes = ByteVector(12, 1);
    const ByteVector gif = WriteGif(picture);
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(gif.data(), 1, gif.size(), f);
        std::fclose(f);
    }
    const std::wstring wide = std::wstring(path.begin(), path.end() - 6) + L"\u00e9.gif";
    PDFImage image(QORStringW(wide.c_str()));
    EXPECT_EQ(ToVector(image.GetData()), gif);
    std::remove(path.c_str());

    const ByteArray before = image.GetData();
    const std::wstring missing = wide + L".missing";
    try {
        image.LoadFromFile(QORStringW(missing.c_str()));
        ADD_FAILURE() << "no exception";
    } catch (const PDFException&) {
        ADD_FAILURE() << "a plain PDFCoreException was expected";
    } catch (const PDFCoreException& e) {
        EXPECT_EQ(e.GetErrorNumber(), ERR_FILE_OPEN);
        EXPECT_EQ(e.GetErrorMessage(), L"PDFCore error");
    }
    EXPECT_TRUE(
        Logged(L"E|QORPDFCore.PDFImage|Error 5 | Additional information: Image file not found \"" + missing + L"\""));
    EXPECT_EQ(image.GetData(), before);

    // A directory opens but cannot be read: the file reader's error comes through.
    const std::string dir = ::testing::TempDir();
    ExpectPDFException([&] { image.LoadFromFile(Wide(dir)); }, L"Error occured in loading file.", ERR_GENERAL,
                       "FileUtils", "LoadFromFile");
    EXPECT_EQ(image.GetData(), before);
}
