// Image XObjects made from JPEG, PNG and GIF files, their soft masks and
// their placement on forms; the numbers written into content streams.
#include <gtest/gtest.h>

#include <clocale>
#include <limits>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "ContentNumber.h"
#include "PDFFormXO.h"
#include "PDFImageXO.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "TestImages.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

// n samples per pixel, rows without padding. The step of 37 is odd, so the byte values repeat only
// after 256 samples, and swapped or shifted samples show up in a comparison.
ByteVector Samples(int width, int height, int n, int seed) {
    ByteVector v;
    for (int i = 0; i < width * height * n; ++i) v.push_back(static_cast<unsigned char>(i * 37 + seed));
    return v;
}

std::string NameOf(PDFDictionary* dict, const wchar_t* key) {
    return Narrow(PDFName::ResolveName(dict->GetDictEntry(QORStringW(key)), dict->GetDoc())->GetValue());
}
int IntOf(PDFDictionary* dict, const wchar_t* key) { return dict->GetDictEntryValue<PDFInteger, int>(QORStringW(key)); }

// An image of the document, compressed, as the appearance makes them.
PDFImageXO* NewImage(PDFDoc& doc) {
    PDFImageXO* image = new PDFImageXO(0, 0, nullptr);
    // Has to come before an image with transparency is loaded: the soft mask becomes a further
    // object of the same document, and an image without a document is refused one. The tests leave
    // the image to the document and do not delete it.
    doc.CreateIndirectObj(image);
    image->SetFilter(QORStringW(L"FlateDecode"), true);
    return image;
}

// Null means that the image has no /SMask entry; otherwise the entry is resolved to the mask's
// image object.
PDFImageXO* MaskOf(PDFImageXO* image) {
    PDFObj* mask = image->GetDictEntry(QORStringW(L"SMask"));
    return mask == nullptr ? nullptr : PDFImageXO::ResolveImageXO(mask, image->GetDoc());
}

}  // namespace

TEST(PdfContentNumbers, FiveSignificantDigitsNeverInExponentForm) {
    // Rounding goes by significant digits, not decimals: 123456 becomes 123460 and 12.34567
    // becomes 12.346. A carry may add a digit, as 99999.5 to 100000. Trailing zeros are dropped,
    // minus zero loses its sign, and values that are no finite number are written as 0, since a
    // content stream has no notation for them or for exponents.
    const struct {
        double value;
        const wchar_t* text;
    } cases[] = {
        {12.25, L"12.25"},
        {100, L"100"},
        {523.333333, L"523.33"},
        {45.5, L"45.5"},
        {12.34567, L"12.346"},
        {123456, L"123460"},
        {1.2345678e-5, L"0.000012346"},
        {-0.5, L"-0.5"},
        {0, L"0"},
        {-0.0, L"0"},
        {99999.5, L"100000"},
        {0.1 + 0.2, L"0.3"},
        {1e7, L"10000000"},
        {std::numeric_limits<double>::quiet_NaN(), L"0"},
        {std::numeric_limits<double>::infinity(), L"0"},
    };
    // Whatever locale the host selected: a decimal comma must not leak in.
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The locale takes over the facet and deletes it with its last copy, so there is no delete
    // here. The previous global locale is kept because the change affects the whole process.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    for (const auto& c : cases) EXPECT_EQ(FormatContentNumber(c.value), c.text) << c.value;
    // Reached after failed comparisons too, since EXPECT_EQ does not leave the test; later tests
    // get their usual locale back.
    std::locale::global(previous);
}

TEST(PdfImageXObjects, DefaultsAndEntryRules) {
    PDFImageXO image(0, 0, nullptr);
    EXPECT_EQ(image.GetDict().size(), 6u);
    EXPECT_EQ(NameOf(&image, L"Type"), "XObject");
    EXPECT_EQ(NameOf(&image, L"Subtype"), "Image");
    EXPECT_EQ(NameOf(&image, L"ColorSpace"), "DeviceRGB");
    EXPECT_EQ(IntOf(&image, L"BitsPerComponent"), 8);
    EXPECT_EQ(image.GetWidthValue(), 0);

    PDFReal* real = PDFReal::CreateDirect(3.5);
    // /Width takes only an integer. The refused call does not take the object over, which is why
    // the test deletes it itself.
    ExpectPDFException([&] { image.SetDictEntry(QORStringW(L"Width"), real, true); }, L"Not allowed value for this key",
                       ERR_INVALID_ARGUMENT, "PDFDictionary", "SetDictEntry");
    delete real;
    ExpectPDFException([&] { image.Delete(QORStringW(L"Height")); }, L"This entry is mandatory and cannot be deleted",
                       ERR_INVALID_ARGUMENT, "PDFDictionary", "Delete");
    ExpectPDFException([&] { image.SetColorSpace(PDFImageXO::Unknown, true); }, L"ColorSpace doesn't exists",
                       ERR_GENERAL, "PDFImageXO", "SetColorSpace");
    // A value outside the enumeration must end in the same error as Unknown.
    ExpectPDFException([&] { image.SetColorSpace(static_cast<PDFImageXO::ColorSpace>(-1), true); },
                       L"ColorSpace doesn't exists", ERR_GENERAL, "PDFImageXO", "SetColorSpace");
    image.SetColorSpace(PDFImageXO::Lab, true);
    EXPECT_EQ(NameOf(&image, L"ColorSpace"), "Lab");

    // What the parser makes of parsed streams, in its order form, image,
    // plain XObject, stream.
    pdftest::RawPdf p;
    // Objects 10 to 14 vary one thing at a time. 11 lacks /Type and is still an image; 12 lacks
    // /Height and 13 has the real 1.0 for it, so both fall back to plain XObjects; 14 is a form.
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
        .Stream(10, "/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
                "ab")
        .Stream(11, "/Subtype /Image /Width 2 /Height 1 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>]", "ab")
        .Stream(12, "/Type /XObject /Subtype /Image /Width 2 /ColorSpace /DeviceGray", "ab")
        .Stream(13, "/Type /XObject /Subtype /Image /Width 2 /Height 1.0", "ab")
        .Stream(14, "/Type /XObject /Subtype /Form /BBox [0 0 10 10]", "q Q");
    PDFFile file;
    file.OpenBuffer(pdftest::Array(p.Finish("/Root 1 0 R")));
    PDFDoc* doc = file.m_doc;
    const struct {
        unsigned int number;
        bool image;
        bool xobject;
    } kinds[] = {{10, true, true}, {11, true, true}, {12, false, true}, {13, false, true}, {14, false, true}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.number);
        PDFObj* obj = doc->GetObject(k.number, -1, true);
        // dynamic_cast asks for the class the parser chose, which is what decides whether the
        // image methods are available on the object.
        EXPECT_EQ(dynamic_cast<PDFImageXO*>(obj) != nullptr, k.image);
        EXPECT_EQ(dynamic_cast<PDFXObject*>(obj) != nullptr, k.xobject);
    }
    EXPECT_NE(dynamic_cast<PDFFormXO*>(doc->GetObject(14, -1, true)), nullptr);
    PDFImageXO* parsed = PDFImageXO::ResolveImageXO(doc->GetObject(10, -1, true), doc);
    EXPECT_EQ(parsed->GetWidthValue(), 2);
    EXPECT_EQ(parsed->GetHeightValue(), 1);
    // The copy belongs to the caller, hence the unique_ptr. It must keep both the image class and
    // the stream data.
    std::unique_ptr<PDFObj> copy(parsed->MakeCopy());
    ASSERT_NE(dynamic_cast<PDFImageXO*>(copy.get()), nullptr);
    EXPECT_EQ(static_cast<PDFImageXO*>(copy.get())->GetDecodedData(doc), pdftest::Array("ab"));
}

// Each file becomes a raster of 8-bit samples with its colour space and
// size; transparency becomes a DeviceGray soft mask of its own.
TEST(PdfImageXObjects, LoadsJpegPngAndGifWithSoftMasks) {
    JpegPicture grey;
    grey.components = 1;
    grey.pixels = Samples(16, 8, 1, 3);
    JpegPicture rgb;
    rgb.pixels = Samples(16, 8, 3, 5);
    PngPicture rgba;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = Samples(4, 3, 4, 7);
    PngPicture greyAlpha;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.rows = Samples(4, 3, 2, 9);
    PngPicture palette;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {{10, 20, 30}, {40, 50, 60}};
    // One alpha value per palette entry. The table below expects no soft mask for this picture, so
    // palette transparency is not carried over.
    palette.trnsAlpha = {0, 128};
    palette.rows = ByteVector{0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0};
    GifPicture gif;
    gif.globalMap = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    // The pixels that hold index 3 are numbers 3, 4, 10 and 11 counted from 0, exactly those with
    // alpha 0 in gifAlpha.
    gif.transparentIndex = 3;
    gif.indexes = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 3, 3};
    GifPicture opaqueGif = gif;
    // -1 stands for no transparent index; the pixels stay the same, so only the mask may differ
    // between the two GIF cases.
    opaqueGif.transparentIndex = -1;

    ByteVector rgbaColour, rgbaAlpha, greyColour, greyAlphaSamples;
    // Splits the interleaved samples as the loader has to: in RGBA each fourth byte is alpha, in
    // grey with alpha each second. The colour bytes keep their order.
    for (size_t i = 0; i < rgba.rows.size(); ++i) (i % 4 == 3 ? rgbaAlpha : rgbaColour).push_back(rgba.rows[i]);
    for (size_t i = 0; i < greyAlpha.rows.size(); ++i)
        (i % 2 == 1 ? greyAlphaSamples : greyColour).push_back(greyAlpha.rows[i]);
    const ByteVector gifAlpha = {255, 255, 255, 0, 0, 255, 255, 255, 255, 255, 0, 0};

    const struct {
        const char* name;
        ByteVector file;
        const char* colourSpace;
        int width, height;
        size_t bytes;
        // Null for the JPEG files, whose compression is lossy: for them only the amount of data is
        // checked, width * height * components, such as 16 * 8 * 3 = 384. The pointers refer to
        // the vectors above, which outlive the table.
        const ByteVector* colour;  // exact samples where the format keeps them
        const ByteVector* alpha;   // the soft mask's samples; null: no soft mask
    } cases[] = {
        {"grey JPEG", WriteJpeg(grey), "DeviceGray", 16, 8, 16 * 8, nullptr, nullptr},
        {"colour JPEG", WriteJpeg(rgb), "DeviceRGB", 16, 8, 16 * 8 * 3, nullptr, nullptr},
        {"RGBA PNG", WritePng(rgba), "DeviceRGB", 4, 3, 4 * 3 * 3, &rgbaColour, &rgbaAlpha},
        {"grey PNG with alpha", WritePng(greyAlpha), "DeviceGray", 4, 3, 4 * 3, &greyColour, &greyAlphaSamples},
        {"palette PNG with tRNS", WritePng(palette), "DeviceRGB", 4, 3, 4 * 3 * 3, nullptr, nullptr},
        {"GIF with a transparent index", WriteGif(gif), "DeviceRGB", 4, 3, 4 * 3 * 3, nullptr, &gifAlpha},
        {"GIF without one", WriteGif(opaqueGif), "DeviceRGB", 4, 3, 4 * 3 * 3, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new document for each case, so that its object count tells whether a mask was created.
        PDFDoc doc;
        PDFImageXO* image = NewImage(doc);
        image->LoadFromMemory(ToBytes(c.file));
        EXPECT_EQ(NameOf(image, L"ColorSpace"), c.colourSpace);
        EXPECT_EQ(image->GetWidthValue(), c.width);
        EXPECT_EQ(image->GetHeightValue(), c.height);
        EXPECT_EQ(IntOf(image, L"BitsPerComponent"), 8);
        EXPECT_EQ(NameOf(image, L"Filter"), "FlateDecode");
        // The samples are stored deflated without a predictor, so a reader needs no decode
        // parameters.
        EXPECT_EQ(image->GetDictEntry(QORStringW(L"DecodeParms")), nullptr);
        const ByteArray data = image->GetDecodedData(&doc);
        EXPECT_EQ(data.GetSize(), c.bytes);
        if (c.colour != nullptr) {
            EXPECT_EQ(data, ToBytes(*c.colour));
        }
        PDFImageXO* mask = MaskOf(image);
        if (c.alpha == nullptr) {
            EXPECT_EQ(mask, nullptr);
            // The image is the only object: an opaque picture must not leave an unused mask behind
            // in the document.
            EXPECT_EQ(doc.GetXRefTable()->GetObjNums(-1).size(), 1u);
            continue;
        }
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(NameOf(mask, L"ColorSpace"), "DeviceGray");
        EXPECT_EQ(NameOf(mask, L"Filter"), "FlateDecode");
        EXPECT_EQ(mask->GetWidthValue(), c.width);
        EXPECT_EQ(mask->GetHeightValue(), c.height);
        EXPECT_EQ(mask->GetDecodedData(&doc), ToBytes(*c.alpha));
        // The mask is an ordinary image object, but it must not carry a mask of its own.
        EXPECT_EQ(mask->GetDictEntry(QORStringW(L"SMask")), nullptr);
    }
}

// A file that does not decode changes nothing; a soft mask must hold one
// byte per pixel.
TEST(PdfImageXObjects, FailuresLeaveTheImageAsItWas) {
    GifPicture noImage;
    noImage.globalMap = {{0, 0, 0}, {1, 1, 1}};
    // The file has a header and a colour map but no picture, so it is recognised as a GIF and
    // fails only while it is decoded.
    noImage.image = false;
    const struct {
        const char* name;
        ByteVector file;
        const wchar_t* text;
        int code;
        // Shows how far the file got. Bytes without a known signature are refused by
        // LoadFromMemory itself, and a lone 0xFF is too short to be a JPEG signature. A known
        // signature with nothing usable after it fails in that format's decoder.
        const char* method;
    } cases[] = {
        {"empty", ByteVector(), L"Image format not supported", ERR_UNSUPPORTED_FORMAT, "LoadFromMemory"},
        {"one byte 0xFF", ByteVector{0xFF}, L"Image format not supported", ERR_UNSUPPORTED_FORMAT, "LoadFromMemory"},
        {"GIF88a", ByteVector{'G', 'I', 'F', '8', '8', 'a', 0, 0}, L"Image format not supported",
         ERR_UNSUPPORTED_FORMAT, "LoadFromMemory"},
        {"JPEG signature only", ByteVector{0xFF, 0xD8, 0xFF}, L"Bad JPEG image format", ERR_MALFORMED_DOCUMENT,
         "DecodeJPEG"},
        {"PNG signature only", ByteVector{0x89, 'P', 'N', 'G', 13, 10, 26, 10}, L"Bad PNG image format",
         ERR_MALFORMED_DOCUMENT, "DecodePNG"},
        {"GIF without an image", WriteGif(noImage), L"Bad GIF image format", ERR_MALFORMED_DOCUMENT, "DecodeGIF"},
    };
    PngPicture rgba;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = Samples(4, 3, 4, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFDoc doc;
        PDFImageXO* image = NewImage(doc);
        // A good picture with alpha comes first, so that there are samples, a size and a mask
        // which the failing load could damage.
        image->LoadFromMemory(ToBytes(WritePng(rgba)));
        const ByteArray before = image->GetDecodedData(&doc);
        const size_t objects = doc.GetXRefTable()->GetObjNums(-1).size();
        ExpectPDFException([&] { image->LoadFromMemory(ToBytes(c.file)); }, c.text, c.code, "PDFImageXO", c.method);
        EXPECT_EQ(image->GetDecodedData(&doc), before);
        EXPECT_EQ(image->GetWidthValue(), 4);
        EXPECT_NE(MaskOf(image), nullptr);
        // The count includes the mask, so a half-made replacement left in the document would show
        // here.
        EXPECT_EQ(doc.GetXRefTable()->GetObjNums(-1).size(), objects);
    }

    PDFDoc doc;
    PDFImageXO* image = NewImage(doc);
    // 4 * 3 pixels need 12 bytes and 11 are given. The check comes before the mask is created, as
    // the object count of 1 shows.
    ExpectPDFException([&] { image->SetAlphaChannel(ToBytes(ByteVector(11, 255)), 4, 3, 8); },
                       L"Alpha channel does not hold one byte per pixel", ERR_INVALID_ARGUMENT, "PDFImageXO",
                       "SetAlphaChannel");
    EXPECT_EQ(doc.GetXRefTable()->GetObjNums(-1).size(), 1u);
    PDFImageXO loose(0, 0, nullptr);
    // Here the 12 bytes are right, but the image belongs to no document that could hold the mask.
    ExpectPDFException([&] { loose.SetAlphaChannel(ToBytes(ByteVector(12, 255)), 4, 3, 8); }, L"Parent doc not set",
                       ERR_GENERAL, "PDFImageXO", "SetAlphaChannel");
}

TEST(PdfImageXObjects, WriteElementPlacesTheImageUnderANewName) {
    PDFDoc doc;
    PDFImageXO* image = NewImage(doc);
    PDFFormXO* form = new PDFFormXO(0, 0, nullptr);
    doc.CreateIndirectObj(form);
    // The six numbers are the matrix for cm. An image fills the unit square, so this one becomes
    // 120 wide and 45.5 high with its corner at (4, 4). The q and Q around it keep the matrix from
    // affecting what follows.
    image->WriteElement(form, QORStringW(L"Im0"), 120, 0, 0, 45.5, 4, 4);
    EXPECT_EQ(pdftest::Bytes(form->GetDecodedData(&doc)), "q 120 0 0 45.5 4 4 cm /Im0 Do Q");
    PDFDictionary* resources =
        PDFDictionary::ResolveDictionary(form->GetDictEntry(QORStringW(L"Resources")), &doc, true);
    ASSERT_NE(resources, nullptr);
    // The form had no resources before. WriteElement creates them as a direct dictionary and
    // enters the image under /XObject, where the name after Do is looked up.
    EXPECT_TRUE(resources->GetIsDirect());
    PDFDictionary* xobjects =
        PDFDictionary::ResolveDictionary(resources->GetDictEntry(QORStringW(L"XObject")), &doc, true);
    ASSERT_NE(xobjects, nullptr);
    EXPECT_EQ(PDFImageXO::ResolveImageXO(xobjects->GetDictEntry(QORStringW(L"Im0")), &doc), image);

    PDFImageXO* second = NewImage(doc);
    second->WriteElement(form, QORStringW(L"Im1"), 12.34567, 0, 0, 123456, -3.25, 0.00001);
    // The second image is appended after a line feed and the first stays as it was. The numbers
    // pass through the content format: 12.34567 is cut to five digits, and 0.00001 appears without
    // an exponent.
    EXPECT_EQ(pdftest::Bytes(form->GetDecodedData(&doc)),
              "q 120 0 0 45.5 4 4 cm /Im0 Do Q\nq 12.346 0 0 123460 -3.25 0.00001 cm /Im1 Do Q");
    ExpectPDFException([&] { second->WriteElement(form, QORStringW(L"Im0"), 1, 0, 0, 1, 0, 0); },
                       L"Choosen imageName already exists", ERR_INVALID_ARGUMENT, "PDFImageXO", "WriteElement");
    // The refused name changed nothing. Replacing Im0 would have altered what the first Do paints,
    // since both share one resource dictionary.
    EXPECT_EQ(xobjects->GetDict().size(), 2u);
    ExpectPDFException([&] { second->WriteElement(nullptr, QORStringW(L"Im2"), 1, 0, 0, 1, 0, 0); },
                       L"writeToFormXO can't be null", ERR_INVALID_ARGUMENT, "PDFImageXO", "WriteElement");

    // Content already there is kept, one line feed apart.
    PDFFormXO* other = new PDFFormXO(0, 0, nullptr);
    doc.CreateIndirectObj(other);
    other->SetDecodedData(pdftest::Array("q"), &doc);
    image->WriteElement(other, QORStringW(L"Im0"), 1, 0, 0, 1, 0, 0);
    EXPECT_EQ(pdftest::Bytes(other->GetDecodedData(&doc)), "q\nq 1 0 0 1 0 0 cm /Im0 Do Q");
}
