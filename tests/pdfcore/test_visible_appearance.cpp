// The visible signature appearance: settings, the layered forms, the
// placement of images and text, and what independent readers make of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "../support/Raster.h"
#include "../support/TableShares.h"
#include "FileUtils.h"
#include "PDFFontType0.h"
#include "PDFFormXO.h"
#include "PDFImageXO.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "SigningSupport.h"
#include "TestFonts.h"
#include "TestImages.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFSize.h"
#include "qorpdfcore/PDFString.h"
#include "qorpdfcore/signature/PDFImage.h"
#include "qorpdfcore/signature/PDFSigAppVisible.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

const wchar_t* const kFont = L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

using pdftest::Fixture;
using pdftest::Wide;

PDFImage Image(const ByteVector& file) { return PDFImage(ToBytes(file)); }

// A background: a smooth colour gradient.
ByteVector BackgroundJpeg() {
    JpegPicture picture;
    picture.width = 64;
    picture.height = 32;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            picture.pixels.push_back(static_cast<unsigned char>(200 + x / 2));
            picture.pixels.push_back(static_cast<unsigned char>(220 - y));
            picture.pixels.push_back(static_cast<unsigned char>(160 + y * 2));
        }
    return WriteJpeg(picture);
}

// A foreground: a dark blue disc on a transparent square.
ByteVector ForegroundPng() {
    PngPicture picture;
    picture.width = picture.height = 40;
    picture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const bool inside = (x - 20) * (x - 20) + (y - 20) * (y - 20) < 18 * 18;
            picture.rows.insert(picture.rows.end(), {20, 40, 140, static_cast<unsigned char>(inside ? 255 : 0)});
        }
    return WritePng(picture);
}

// A foreground GIF: a red cross on a transparent background (index 0).
ByteVector ForegroundGif() {
    GifPicture picture;
    picture.screenWidth = picture.width = 30;
    picture.screenHeight = picture.height = 20;
    picture.globalMap = {{255, 255, 255}, {200, 0, 0}};
    picture.transparentIndex = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) picture.indexes.push_back(std::abs(x - 15) < 3 || std::abs(y - 10) < 3 ? 1 : 0);
    return WriteGif(picture);
}

ByteVector Rgb(int width, int height) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.rows.assign(static_cast<size_t>(width * height * 3), 90);
    return WritePng(picture);
}

// An appearance with a box in user units.
PDFSigAppVisible Box(double left, double bottom, double width, double height, int page = 1) {
    PDFSigAppVisible a;
    a.SetLeft(PDFSizeUu(left));
    a.SetBottom(PDFSizeUu(bottom));
    a.SetWidth(PDFSizeUu(width));
    a.SetHeight(PDFSizeUu(height));
    a.SetSignaturePage(page);
    return a;
}

template <class T>
T* Entry(PDFDictionary* dict, const wchar_t* key) {
    return PDFObjHelper::ResolvePDFObj<T>(dict->GetDictEntry(QORStringW(key)), dict->GetDoc(), 0, true);
}

std::vector<double> Numbers(PDFArray* array) {
    std::vector<double> v;
    for (unsigned long i = 0; i < array->Size(); ++i) v.push_back(array->GetEntryAsDouble(static_cast<int>(i)));
    return v;
}

std::string Content(PDFFormXO* form) { return pdftest::Bytes(form->GetDecodedData(form->GetDoc())); }

// Signs the document with the appearance as a PAdES-BES signature whose
// CMS OpenSSL makes; returns the widget's /Rect.
std::vector<double> SignWith(PDFFile& file, PDFSigAppVisible appearance, const std::string& dir,
                             const std::string& path) {
    appearance.VerifySettings(file.m_doc);
    std::unique_ptr<PDFArray> rect(appearance.CreateSignatureRectangle(file.m_doc));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(appearance);
    signer.SetReason(QORStringW(L"Testing the appearance"));
    signer.SetSignerName(QORStringW(L"Test User"));
    signer.SetContentsByteSize(8000);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    ByteArray cms = pdftest::DetachedCms(dir, info.GetSignedBytes());
    info.SetSignatureContents(cms);
    file.WriteFile(Wide(path));
    return Numbers(rect.get());
}

using testraster::Difference;
using testraster::PixelBox;

testraster::Raster ReadPpm(const std::string& path) { return testraster::ParsePpm(pdftest::ReadFile(path)); }

int CountMatches(const std::string& text, const std::regex& re) {
    return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), re), std::sregex_iterator()));
}

class VisibleAppearanceTest : public HostLogTest {
protected:
    // The code and the logged text of a failure raised through HandleError.
    void ExpectSettingsError(const std::function<void()>& f, int code, const std::wstring& text) {
        host.lines.clear();
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const PDFException& e) {
            ADD_FAILURE() << "PDFException " << Narrow(e.GetErrorMessage());
        } catch (const PDFCoreException& e) {
            EXPECT_EQ(e.GetErrorNumber(), code);
            EXPECT_EQ(e.GetErrorMessage(), L"PDFCore error");
        }
        const std::wstring line =
            L"E|QORPDFCore.PDFSigAppVisible|Error " + std::to_wstring(code) + L" | Additional information: " + text;
        EXPECT_TRUE(Logged(line)) << Narrow(QORStringW(line.c_str()));
    }
};

}  // namespace

TEST(PdfVisibleAppearance, TextIsSplitIntoWordsAndLineBreaks) {
    const struct {
        const wchar_t* text;
        std::vector<std::wstring> words;
    } cases[] = {
        {L"AB\r\nCD", {L"AB ", L"\n ", L"CD "}},
        {L"AB\rCD", {L"AB ", L"\n ", L"CD "}},
        {L"AB\nCD", {L"AB ", L"\n ", L"CD "}},
        {L"A\n\nB", {L"A ", L"\n ", L"\n ", L"B "}},
        {L"  Signed   by ", {L"Signed ", L"by "}},
        {L"\nX", {L"\n ", L"X "}},
        {L"", {}},
    };
    for (const auto& c : cases) {
        const QORVector<QORStringW> words = PDFSigAppVisible::SplitWords(QORStringW(c.text));
        std::vector<std::wstring> got;
        for (size_t i = 0; i < words.GetSize(); ++i) got.push_back(words[i].c_str());
        EXPECT_EQ(got, c.words) << Narrow(QORStringW(c.text));
    }
}

TEST_F(VisibleAppearanceTest, SettingsAreCheckedAgainstThePage) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/three-pages.pdf")));  // A4, 595 x 842
    PDFDoc* doc = file.m_doc;

    // A negative offset counts from the right or top edge.
    PDFSigAppVisible fromEdges = Box(-10, -20, 100, 50, 2);
    fromEdges.VerifySettings(doc);
    std::unique_ptr<PDFArray> rect(fromEdges.CreateSignatureRectangle(doc));
    EXPECT_EQ(Numbers(rect.get()), (std::vector<double>{485, 772, 585, 822}));
    fromEdges.VerifySettings(doc);  // a second check sees the converted offsets
    rect.reset(fromEdges.CreateSignatureRectangle(doc));
    EXPECT_EQ(Numbers(rect.get()), (std::vector<double>{485, 772, 585, 822}));
    // A millimetre offset stays in millimetres.
    PDFSigAppVisible metric = Box(0, 0, 100, 50);
    metric.SetLeft(PDFSizeMetric(-25.4));
    metric.VerifySettings(doc);
    rect.reset(metric.CreateSignatureRectangle(doc));
    EXPECT_NEAR(rect->GetEntryAsDouble(0), 595 - 72 - 100, 1e-9);

    Box(495, 0, 100, 842, 3).VerifySettings(doc);  // touching the edges
    const std::wstring out = L"Signature rectangle out of bounds";
    const struct {
        const char* name;
        PDFSigAppVisible appearance;
        int code;
        std::wstring text;
    } cases[] = {
        {"a hundredth too wide", Box(495.01, 0, 100, 50), ERR_INVALID_ARGUMENT, out},
        {"too high", Box(0, 800, 100, 50), ERR_INVALID_ARGUMENT, out},
        {"from the right, wider than the page", Box(-10, 0, 600, 50), ERR_INVALID_ARGUMENT, out},
        {"negative width", Box(10, 10, -5, 50), ERR_INVALID_ARGUMENT, out},
        {"page 0", Box(0, 0, 10, 10, 0), ERR_INVALID_ARGUMENT,
         L"Signature page number (0) out of document's scope (3 pages)"},
        {"page -1", Box(0, 0, 10, 10, -1), ERR_INVALID_ARGUMENT,
         L"Signature page number (-1) out of document's scope (3 pages)"},
        {"page 4", Box(0, 0, 10, 10, 4), ERR_INVALID_ARGUMENT,
         L"Signature page number (4) out of document's scope (3 pages)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSettingsError([&] { c.appearance.VerifySettings(doc); }, c.code, c.text);
    }
    const char* missing[] = {"Left offset is NULL", "Bottom offset is NULL", "Width is NULL", "Height is NULL"};
    for (int i = 0; i < 4; ++i) {
        PDFSigAppVisible a;
        if (i > 0) a.SetLeft(PDFSizeUu(1));
        if (i > 1) a.SetBottom(PDFSizeUu(1));
        if (i > 2) a.SetWidth(PDFSizeUu(1));
        ExpectSettingsError([&] { a.VerifySettings(doc); }, ERR_INVALID_ARGUMENT, Wide(missing[i]).c_str());
    }

    // A box that is set but empty passes the check and fails when drawn.
    PDFSigAppVisible empty = Box(0, 0, 0, 0);
    empty.SetWidth(PDFSizeMetric(0));
    empty.VerifySettings(doc);
    ExpectSettingsError([&] { empty.PrepareAppearanceObj(doc); }, ERR_APPEARANCE_SETTING,
                        L"Signature rectangle missing");
    PDFSigAppVisible textOnly = Box(10, 10, 100, 50);
    textOnly.SetText(QORStringW(L"Signed"));
    ExpectSettingsError([&] { textOnly.PrepareAppearanceObj(doc); }, ERR_APPEARANCE_SETTING, L"Font file not set");
    PDFSigAppVisible noFont;
    ExpectSettingsError([&] { noFont.SetFontFile(QORStringW(L"/nonexistent/font.ttf")); }, ERR_FILE_OPEN,
                        L"Font file not found \"/nonexistent/font.ttf\"");
    // A font with CFF outlines cannot be embedded as a CIDFontType2 font.
    TinyFontShape cff;
    cff.cffOutlines = true;
    const std::vector<unsigned char> cffFont = TinyFont(cff);
    const std::string cffPath = pdftest::ScratchDir("appearance-cff") + "/cff.otf";
    pdftest::WriteFile(cffPath, std::string(cffFont.begin(), cffFont.end()));
    PDFSigAppVisible withCff = Box(10, 10, 100, 50);
    withCff.SetFontFile(Wide(cffPath));
    withCff.SetText(QORStringW(L"Signed"));
    ExpectSettingsError([&] { withCff.PrepareAppearanceObj(doc); }, ERR_GENERAL, L"Font loading failed");
}

// A font is a regular file of at most 64 MiB, when it is set and again
// each time it is read: a directory, a FIFO (never waited on), a device or a
// larger file is refused, also when it takes the place of a good font later.
TEST_F(VisibleAppearanceTest, FontIsARegularFileOfBoundedSize) {
    const std::string dir = pdftest::ScratchDir("appearance-font-kinds");
    const std::string fifo = dir + "/fifo.ttf", big = dir + "/big.ttf";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    pdftest::WriteFile(big, "");
    ASSERT_EQ(0, ::truncate(big.c_str(), (64L << 20) + 1));  // sparse
    const std::wstring notRegular = L"Font file is not a regular file \"",
                       tooLarge = L"Font file is larger than 64 MiB \"";
    const struct {
        std::string path;
        int code;
        std::wstring text;
    } refused[] = {{dir, ERR_FILE_OPEN, notRegular},
                   {fifo, ERR_FILE_OPEN, notRegular},
                   {"/dev/zero", ERR_FILE_OPEN, notRegular},
                   {big, ERR_INVALID_ARGUMENT, tooLarge}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        PDFSigAppVisible a;
        ExpectSettingsError([&] { a.SetFontFile(Wide(c.path)); }, c.code, c.text + Wide(c.path).c_str() + L"\"");
    }

    // A good font replaced after it was set: refused before the document changes.
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    const std::string font = dir + "/font.ttf";
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        ::unlink(font.c_str());
        pdftest::WriteFile(font, pdftest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
        PDFSigAppVisible a = Box(72, 500, 200, 70);
        a.SetText(QORStringW(L"Signed"));
        a.SetFontFile(Wide(font));
        ::unlink(font.c_str());
        ASSERT_EQ(0, ::symlink(c.path.c_str(), font.c_str()));
        ExpectSettingsError([&] { a.VerifySettings(file.m_doc); }, c.code, c.text + Wide(font).c_str() + L"\"");
    }
    EXPECT_FALSE(file.m_doc->IsSomethingDirty());
}

// The layered forms: N draws FRM, which draws the blank layer n0 and the
// content layer n2; made in this order, with the entries each needs.
TEST_F(VisibleAppearanceTest, AppearanceIsBuiltFromLayeredForms) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFDoc* doc = file.m_doc;
    PDFSigAppVisible a = Box(72, 500, 200, 70);
    a.SetFontFile(QORStringW(kFont));
    a.SetText(QORStringW(L"Signed by Test User"));
    a.SetBgImage(Image(BackgroundJpeg()));
    a.VerifySettings(doc);
    PDFFormXO* top = a.PrepareAppearanceObj(doc);
    const unsigned int n = top->GetObjectNumber();
    EXPECT_TRUE(Logged(L"I|QORPDFCore.PDFSigAppVisible|Setting appearance"));

    auto form = [&](unsigned int number) { return dynamic_cast<PDFFormXO*>(doc->GetObject(number, -1, true)); };
    PDFFormXO* frame = form(n + 1);
    PDFFormXO* blank = form(n + 2);
    PDFFormXO* content = form(n + 3);
    ASSERT_TRUE(frame && blank && content);
    EXPECT_EQ(Content(top), "q 1 0 0 1 0 0 cm /FRM Do Q");
    EXPECT_EQ(Content(frame), "q 1 0 0 1 0 0 cm /n0 Do Q\nq 1 0 0 1 0 0 cm /n2 Do Q");
    EXPECT_EQ(Content(blank), "% DSBlank\n");
    const std::vector<double> box = {0, 0, 200, 70}, identity = {1, 0, 0, 1, 0, 0};
    EXPECT_EQ(Numbers(Entry<PDFArray>(top, L"BBox")), box);
    EXPECT_EQ(top->GetDictEntry(QORStringW(L"Matrix")), nullptr);
    EXPECT_EQ(top->GetDictEntry(QORStringW(L"FormType")), nullptr);
    for (PDFFormXO* f : {frame, content}) EXPECT_EQ(Numbers(Entry<PDFArray>(f, L"BBox")), box);
    EXPECT_EQ(Numbers(Entry<PDFArray>(blank, L"BBox")), (std::vector<double>{0, 0, 100, 100}));
    for (PDFFormXO* f : {frame, blank, content}) {
        EXPECT_EQ(Numbers(Entry<PDFArray>(f, L"Matrix")), identity);
        EXPECT_EQ(Entry<PDFInteger>(f, L"FormType")->GetValue(), 1);
    }
    auto xobject = [&](PDFFormXO* f, const wchar_t* name) {
        PDFDictionary* xobjects = Entry<PDFDictionary>(Entry<PDFDictionary>(f, L"Resources"), L"XObject");
        return xobjects == nullptr ? nullptr : xobjects->GetDictEntry(QORStringW(name));
    };
    EXPECT_EQ(PDFFormXO::ResolveFormXO(xobject(top, L"FRM"), doc), frame);
    EXPECT_EQ(PDFFormXO::ResolveFormXO(xobject(frame, L"n0"), doc), blank);
    EXPECT_EQ(PDFFormXO::ResolveFormXO(xobject(frame, L"n2"), doc), content);
    EXPECT_NE(PDFImageXO::ResolveImageXO(xobject(content, L"Im0"), doc), nullptr);
    for (PDFFormXO* f : {top, frame, blank, content}) {
        PDFArray* procSet = Entry<PDFArray>(Entry<PDFDictionary>(f, L"Resources"), L"ProcSet");
        ASSERT_NE(procSet, nullptr);
        EXPECT_EQ(procSet->Size(), 5u);
    }
    PDFDictionary* fonts = Entry<PDFDictionary>(Entry<PDFDictionary>(content, L"Resources"), L"Font");
    ASSERT_NE(fonts, nullptr);
    EXPECT_TRUE(PDFFontType0::ResolvePDFFontType0(fonts->GetDictEntry(QORStringW(L"F1")), doc)->IsLoaded());
    // The background fills the box; the text spans it within the margins.
    const std::string drawn = Content(content);
    EXPECT_EQ(drawn.find("q 200 0 0 70 0 0 cm /Im0 Do Q\n"), 0u) << drawn;
    EXPECT_NE(drawn.find(" Tf\nBT\n1 0 0 1 4 "), std::string::npos) << drawn;

    // A box with neither text nor image still gets its resources.
    PDFSigAppVisible bare = Box(10, 10, 50, 20);
    PDFFormXO* bareTop = bare.PrepareAppearanceObj(doc);
    PDFFormXO* bareContent = form(bareTop->GetObjectNumber() + 3);
    EXPECT_EQ(Content(bareContent), "");
    EXPECT_EQ(Entry<PDFArray>(Entry<PDFDictionary>(bareContent, L"Resources"), L"ProcSet")->Size(), 5u);
}

// The foreground keeps its aspect and is centred in its area: the whole box
// less the margins, or its left half when there is text.
TEST_F(VisibleAppearanceTest, ForegroundKeepsItsAspectInItsArea) {
    const struct {
        const char* name;
        int imageWidth, imageHeight;
        bool text;
        double boxWidth, boxHeight;
        const char* placed;
    } cases[] = {
        {"wide image, no text", 40, 10, false, 200, 70, "q 192 0 0 48 4 11 cm /Im1 Do Q"},
        {"tall image, no text", 10, 40, false, 200, 70, "q 15.5 0 0 62 92.25 4 cm /Im1 Do Q"},
        {"wide image beside text", 40, 10, true, 200, 70, "q 92 0 0 23 4 23.5 cm /Im1 Do Q"},
        {"square image beside text", 20, 20, true, 200, 70, "q 62 0 0 62 19 4 cm /Im1 Do Q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
        PDFSigAppVisible a = Box(10, 10, c.boxWidth, c.boxHeight);
        a.SetFgImage(Image(Rgb(c.imageWidth, c.imageHeight)));
        if (c.text) {
            a.SetFontFile(QORStringW(kFont));
            a.SetText(QORStringW(L"Signed"));
        }
        PDFFormXO* top = a.PrepareAppearanceObj(file.m_doc);
        PDFFormXO* content = dynamic_cast<PDFFormXO*>(file.m_doc->GetObject(top->GetObjectNumber() + 3, -1, true));
        const std::string drawn = Content(content);
        EXPECT_EQ(drawn.find(c.placed), 0u) << drawn;
        if (c.text) {
            EXPECT_NE(drawn.find("\nBT\n1 0 0 1 104 "), std::string::npos) << drawn;
        }
    }

    // A box without room inside its margins would draw the image mirrored.
    const struct {
        const char* name;
        double width, height;
        bool text;
    } small[] = {{"too narrow", 8, 50, false}, {"too narrow beside text", 16, 50, true}, {"too low", 100, 8, false}};
    for (const auto& c : small) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
        PDFSigAppVisible a = Box(10, 10, c.width, c.height);
        a.SetFgImage(Image(Rgb(4, 4)));
        if (c.text) {
            a.SetFontFile(QORStringW(kFont));
            a.SetText(QORStringW(L"Signed"));
        }
        a.VerifySettings(file.m_doc);
        ExpectSettingsError([&] { a.PrepareAppearanceObj(file.m_doc); }, ERR_INVALID_ARGUMENT,
                            L"Signature rectangle too small for the foreground image");
    }
}

// Some appearance failures come only once the field is being built; the
// document they leave half-changed must never be written.
TEST(PdfVisibleAppearance, PreparationFailingPartWayBlocksTheOutput) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFSigAppVisible small = Box(10, 10, 8, 50);
    small.SetFgImage(Image(Rgb(4, 4)));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(small);
    signer.SetContentsByteSize(8000);
    EXPECT_ANY_THROW(file.m_doc->PrepareSignature(signer));
    ASSERT_TRUE(file.m_doc->IsSomethingDirty());
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            file.WriteBuffer();
            ADD_FAILURE() << "a half-built signature field was written";
        } catch (const PDFCoreException& e) {
            EXPECT_EQ(e.GetErrorNumber(), ERR_SIGNATURE_PREPARATION);
        }
    }
    // Opened again, the document signs as usual.
    file.Close();
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    const std::string dir = pdftest::ScratchDir("appearance-part-way");
    const std::string out = dir + "/signed-after-reopen.pdf";
    SignWith(file, Box(72, 500, 200, 70), dir, out);
    const pdftest::PdfSig sig = pdftest::Verify(out);
    EXPECT_EQ(sig.count, 1) << sig.text;
    EXPECT_EQ(sig.valid, 1) << sig.text;
}

TEST_F(VisibleAppearanceTest, CopiesAreIndependent) {
    PDFSigAppVisible a = Box(1, 2, 3, 4, 2);
    a.SetText(QORStringW(L"x"));
    a.SetFgImage(Image(Rgb(2, 2)));
    std::unique_ptr<PDFSignatureAppearance> clone(a.Clone());
    PDFSigAppVisible assigned;
    assigned = a;
    a.SetSignaturePage(3);
    a.SetWidth(PDFSizeUu(30));
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/three-pages.pdf")));
    for (const PDFSignatureAppearance* copy : {static_cast<const PDFSignatureAppearance*>(clone.get()),
                                               static_cast<const PDFSignatureAppearance*>(&assigned)}) {
        EXPECT_EQ(copy->GetSignaturePage(), 2);
        std::unique_ptr<PDFArray> rect(copy->CreateSignatureRectangle(file.m_doc));
        EXPECT_EQ(Numbers(rect.get()), (std::vector<double>{1, 2, 4, 6}));
    }
    // A font path with a letter beyond ASCII opens whatever the locale.
    const std::string dir = pdftest::ScratchDir("appearance-font");
    const std::string path = dir + "/Schrift-\xC3\xA4.ttf";
    pdftest::WriteFile(path, pdftest::ReadFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    a.SetFontFile(QORStringW((std::wstring(dir.begin(), dir.end()) + L"/Schrift-\u00e4.ttf").c_str()));
    EXPECT_TRUE(Logged(L"D|QORPDFCore.PDFSigAppVisible|Font file set (" + std::wstring(dir.begin(), dir.end()) +
                       L"/Schrift-\u00e4.ttf)"));
}

// A visible signature as readers see it: the signature valid and covering
// the document, fonts and images listed as embedded, the page drawn without
// complaint, and the appearance changing the rendered page inside the
// widget's rectangle only. On the first page,
// on the last page of three, on a page whose boxes do not start at (0,0)
// and on a page with /UserUnit 2.
TEST(PdfVisibleAppearance, ReadersDrawTheBoxInsideTheWidgetOnly) {
    pdftest::RawPdf odd;
    odd.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>")
        .Obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [100 200 712 992] /CropBox [110 210 700 980] /Contents 5 0 R >>")
        .Obj(4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 306 396] /UserUnit 2 /Contents 6 0 R >>")
        .Stream(5, "", "0.8 0.9 1 rg 110 210 590 770 re f")
        .Stream(6, "", "1 0.9 0.8 rg 0 0 306 396 re f");
    const std::string dir = pdftest::ScratchDir("visible");
    const std::string oddPath = dir + "/odd-boxes.pdf";
    pdftest::WriteFile(oddPath, odd.Finish("/Root 1 0 R"));

    const ByteVector jpeg = BackgroundJpeg(), png = ForegroundPng(), gif = ForegroundGif();
    const struct {
        const char* name;
        std::string input;
        int page;
        double left, bottom, width, height;
        const ByteVector* foreground;
        const ByteVector* background;
        int softMasks;
    } cases[] = {
        {"page 1", Fixture("pdfs/one-page.pdf"), 1, 72, 500, 200, 70, &png, &jpeg, 1},
        {"last of three, from the top right", Fixture("pdfs/three-pages.pdf"), 3, -20, -30, 200, 70, &gif, nullptr, 1},
        {"boxes away from (0,0)", oddPath, 1, 50, 60, 200, 70, &png, &jpeg, 1},
        {"/UserUnit 2", oddPath, 2, 20, 30, 150, 50, &gif, &jpeg, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = dir + "/case" + std::to_string(++n);
        PDFFile file;
        file.OpenFile(Wide(c.input));
        PDFSigAppVisible a = Box(c.left, c.bottom, c.width, c.height, c.page);
        a.SetFontFile(QORStringW(kFont));
        a.SetText(QORStringW(L"Signed by Test User\nReason: \u00e9preuve of the appearance"));
        if (c.foreground) a.SetFgImage(Image(*c.foreground));
        if (c.background) a.SetBgImage(Image(*c.background));
        // pdftoppm draws the media box, one pixel per user unit at 72 dpi
        // (it leaves /UserUnit aside).
        PDFArray* media = file.m_doc->GetPage(c.page, -1)->GetMediaBox();
        const double mediaLeft = media->RectGetLLX(), mediaTop = media->RectGetURY();
        const std::string pdf = stem + ".pdf";
        const std::vector<double> rect = SignWith(file, a, dir, pdf);

        std::string out;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + pdf + "'", &out), 0) << out;
        const pdftest::PdfSig sig = pdftest::Verify(pdf);
        EXPECT_EQ(sig.count, 1) << sig.text;
        EXPECT_EQ(sig.valid, 1) << sig.text;
        EXPECT_EQ(sig.mutoolUnchanged, 1) << sig.mutoolText;
        EXPECT_EQ(sig.total, std::vector<bool>{true}) << sig.text;
        ASSERT_EQ(
            pdftest::Run("pdffonts -f " + std::to_string(c.page) + " -l " + std::to_string(c.page) + " '" + pdf + "'",
                         &out),
            0);
        EXPECT_TRUE(std::regex_search(out, std::regex("DejaVuSans +CID TrueType +Identity-H +yes +no +no"))) << out;
        ASSERT_EQ(pdftest::Run("pdfimages -list -f " + std::to_string(c.page) + " -l " + std::to_string(c.page) + " '" +
                                   pdf + "'",
                               &out),
                  0);
        EXPECT_EQ(CountMatches(out, std::regex("\\n +\\d+ +\\d+ image ")), c.background ? 2 : 1) << out;
        EXPECT_EQ(CountMatches(out, std::regex("\\n +\\d+ +\\d+ smask ")), c.softMasks) << out;
        EXPECT_EQ(pdftest::MutoolDrawReport(pdf, stem + "-mutool.png", c.page), "");

        const std::string page =
            " -r 72 -f " + std::to_string(c.page) + " -l " + std::to_string(c.page) + " -singlefile '" + pdf + "' ";
        ASSERT_EQ(pdftest::Run("pdftoppm" + page + "'" + stem + "-shown'", &out), 0) << out;
        ASSERT_EQ(pdftest::Run("pdftoppm -hide-annotations" + page + "'" + stem + "-hidden'", &out), 0) << out;
        pdftest::Run("pdftoppm -png" + page + "'" + stem + "'");  // to look at
        const PixelBox diff = Difference(ReadPpm(stem + "-shown.ppm"), ReadPpm(stem + "-hidden.ppm"));
        ASSERT_LE(diff.left, diff.right) << "the appearance drew nothing";
        // Pixel edges of the widget rectangle, one pixel of anti-aliasing allowed.
        const double left = rect[0] - mediaLeft, right = rect[2] - mediaLeft;
        const double top = mediaTop - rect[3], bottom = mediaTop - rect[1];
        EXPECT_GE(diff.left, left - 1);
        EXPECT_LE(diff.right, right + 1);
        EXPECT_GE(diff.top, top - 1);
        EXPECT_LE(diff.bottom, bottom + 1);
        // The background fills the box: the difference reaches its edges.
        if (c.background) {
            EXPECT_LE(diff.left, left + 1);
            EXPECT_GE(diff.right, right - 2);
            EXPECT_LE(diff.top, top + 1);
            EXPECT_GE(diff.bottom, bottom - 2);
        }
    }
}

// On a page a viewer turns (/Rotate 90, 180, 270, inherited or negative),
// the box is given in the page as shown: pdftoppm and mutool, which both
// turn the page, draw it where it was asked and upright, its four coloured
// quarters where they are in the image.
TEST(PdfVisibleAppearance, BoxOnATurnedPageIsWhereAskedAndUpright) {
    pdftest::RawPdf turned;
    turned.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 /Rotate 90 /MediaBox [0 0 400 600] >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /Contents 8 0 R >>")
        .Obj(4, "<< /Type /Page /Parent 2 0 R /Rotate 180 /Contents 8 0 R >>")
        .Obj(5, "<< /Type /Page /Parent 2 0 R /Rotate 270 /MediaBox [100 200 500 800] /Contents 8 0 R >>")
        .Obj(6, "<< /Type /Page /Parent 2 0 R /Rotate -90 /Contents 8 0 R >>")
        .Obj(7, "<< /Type /Page /Parent 2 0 R /Rotate 0 /Contents 8 0 R >>")
        .Stream(8, "", "0.9 0.9 0.9 rg -1000 -1000 3000 3000 re f");
    const std::string dir = pdftest::ScratchDir("visible-turned");
    const std::string input = dir + "/turned.pdf";
    pdftest::WriteFile(input, turned.Finish("/Root 1 0 R"));

    // Quarters: red top left, green top right, blue bottom left, yellow
    // bottom right.
    const unsigned char colours[4][3] = {{220, 0, 0}, {0, 180, 0}, {0, 0, 220}, {230, 200, 0}};
    PngPicture quarters;
    quarters.width = quarters.height = 20;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const unsigned char* c = colours[(y < 10 ? 0 : 2) + (x < 10 ? 0 : 1)];
            quarters.rows.insert(quarters.rows.end(), c, c + 3);
        }
    const ByteVector png = WritePng(quarters);

    const double left = 40, bottom = 50, width = 200, height = 80;
    const struct {
        int page;
        int shownWidth, shownHeight;
    } cases[] = {{1, 600, 400}, {2, 400, 600}, {3, 600, 400}, {4, 600, 400}, {5, 400, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        const std::string stem = dir + "/page" + std::to_string(c.page);
        PDFFile file;
        file.OpenFile(Wide(input));
        PDFSigAppVisible a = Box(left, bottom, width, height, c.page);
        a.SetBgImage(Image(png));
        const std::string pdf = stem + ".pdf";
        SignWith(file, a, dir, pdf);
        const pdftest::PdfSig sig = pdftest::Verify(pdf);
        EXPECT_EQ(sig.valid, 1) << sig.text;

        const std::string page = " -f " + std::to_string(c.page) + " -l " + std::to_string(c.page);
        std::string out;
        ASSERT_EQ(pdftest::Run("pdftoppm -r 72" + page + " -singlefile '" + pdf + "' '" + stem + "-shown'", &out), 0)
            << out;
        ASSERT_EQ(
            pdftest::Run("pdftoppm -r 72 -hide-annotations" + page + " -singlefile '" + pdf + "' '" + stem + "-hidden'",
                         &out),
            0)
            << out;
        ASSERT_EQ(
            pdftest::Run("mutool draw -q -r 72 -o '" + stem + "-mutool.ppm' '" + pdf + "' " + std::to_string(c.page),
                         &out),
            0)
            << out;
        const testraster::Raster shown = ReadPpm(stem + "-shown.ppm");
        ASSERT_EQ(shown.width, c.shownWidth);
        ASSERT_EQ(shown.height, c.shownHeight);
        // Where the box is asked, in pixels from the top left of the page as shown.
        const double top = c.shownHeight - bottom - height, right = left + width, lower = c.shownHeight - bottom;
        const PixelBox diff = Difference(shown, ReadPpm(stem + "-hidden.ppm"));
        ASSERT_FALSE(diff.Empty()) << "the appearance drew nothing";
        EXPECT_NEAR(diff.left, left, 1);
        EXPECT_NEAR(diff.right, right - 1, 1);
        EXPECT_NEAR(diff.top, top, 1);
        EXPECT_NEAR(diff.bottom, lower - 1, 1);
        for (const testraster::Raster& render : {shown, ReadPpm(stem + "-mutool.ppm")}) {
            ASSERT_EQ(render.width, c.shownWidth);
            for (int q = 0; q < 4; ++q) {
                const int x = static_cast<int>(left + width * (q % 2 == 0 ? 0.25 : 0.75));
                const int y = static_cast<int>(top + height * (q < 2 ? 0.25 : 0.75));
                const size_t at = (static_cast<size_t>(y) * render.width + x) * 3;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(static_cast<unsigned char>(render.pixels[at + k]), colours[q][k], 40)
                        << "quarter " << q << " at " << x << "," << y;
            }
        }
    }
}

// A bad image or font file fails the signing before the document changes:
// nothing is left to be written, and a good appearance still signs it.
TEST(PdfVisibleAppearance, BadImageOrFontLeavesTheDocumentUntouched) {
    const std::string dir = pdftest::ScratchDir("appearance-bad-input");
    const std::string junkFont = dir + "/junk.ttf";
    pdftest::WriteFile(junkFont, "this is no font at all");
    ByteVector truncatedGif = ForegroundGif();
    truncatedGif.resize(truncatedGif.size() / 2);
    const ByteVector notAnImage = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
    const struct {
        const char* name;
        std::function<void(PDFSigAppVisible&)> spoil;
    } cases[] = {
        {"truncated foreground GIF", [&](PDFSigAppVisible& a) { a.SetFgImage(Image(truncatedGif)); }},
        {"background that is no image", [&](PDFSigAppVisible& a) { a.SetBgImage(Image(notAnImage)); }},
        {"font file that is no font",
         [&](PDFSigAppVisible& a) {
             a.SetFontFile(Wide(junkFont));
             a.SetText(QORStringW(L"Signed"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
        const ByteArray original = file.m_fileBytes;
        PDFSigAppVisible bad = Box(72, 500, 200, 70);
        c.spoil(bad);
        PDFSignerSig signer(PDFSignerSig::cptPadesBes);
        signer.SetSignatureAppearance(bad);
        signer.SetContentsByteSize(8000);
        EXPECT_ANY_THROW(file.m_doc->PrepareSignature(signer));
        EXPECT_FALSE(file.m_doc->IsSomethingDirty());
        EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), pdftest::Bytes(original));
        EXPECT_ANY_THROW(file.WriteBuffer());

        const std::string out = dir + "/signed-after-failure.pdf";
        SignWith(file, Box(72, 500, 200, 70), dir, out);
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.count, 1) << sig.text;
        EXPECT_EQ(sig.valid, 1) << sig.text;
    }
}

namespace {

// What readers show of one page: its text, its rotation, its drawing
// without annotations, and its drawing with them (pdftoppm and mutool).
struct PageReading {
    std::string text, rotation, hidden, shown, mutool;
};

std::vector<PageReading> ReadPages(const std::string& pdf, const std::string& stem) {
    std::string info;
    EXPECT_EQ(pdftest::Run("pdfinfo '" + pdf + "'", &info), 0) << info;
    std::smatch m;
    if (!std::regex_search(info, m, std::regex("Pages: +(\\d+)"))) return {};
    const int pages = std::stoi(m[1]);
    std::vector<PageReading> readings;
    for (int p = 1; p <= pages; ++p) {
        const std::string range = " -f " + std::to_string(p) + " -l " + std::to_string(p) + " ";
        PageReading r;
        pdftest::Run("pdftotext -q" + range + "'" + pdf + "' -", &r.text);
        pdftest::Run("pdfinfo" + range + "'" + pdf + "'", &info);
        if (std::regex_search(info, m, std::regex("Page +\\d+ rot: +(-?\\d+)"))) r.rotation = m[1];
        pdftest::Run("pdftoppm -r 36 -hide-annotations" + range + "-singlefile '" + pdf + "' '" + stem + "-h'");
        r.hidden = pdftest::ReadFile(stem + "-h.ppm");
        pdftest::Run("pdftoppm -r 36" + range + "-singlefile '" + pdf + "' '" + stem + "-s'");
        r.shown = pdftest::ReadFile(stem + "-s.ppm");
        pdftest::Run("mutool draw -q -r 36 -o '" + stem + "-m.ppm' '" + pdf + "' " + std::to_string(p));
        r.mutool = pdftest::ReadFile(stem + "-m.ppm");
        readings.push_back(r);
    }
    return readings;
}

std::string SignedCopy(const std::string& input, bool repair, int page, const std::string& dir,
                       const std::string& out) {
    PDFFile file;
    file.m_repairXRef = repair;
    file.OpenFile(Wide(input));
    PDFSigAppVisible a = Box(72, 480, 220, 80, page);
    a.SetFontFile(QORStringW(kFont));
    a.SetText(QORStringW(L"Signed by Test User"));
    a.SetBgImage(Image(BackgroundJpeg()));
    SignWith(file, a, dir, out);
    return out;
}

// Each case reads every page with several readers before and after.
class PdfVisibleAppearanceTable : public tabletest::TableShares<4> {};

}  // namespace

// A visible signature changes only its own box on its own page: every page
// reads as before in poppler (text, rotation, drawing without annotations;
// with them, for the other pages) and in mutool (the other pages). New
// objects never take a number that a page names without an object (that
// reference reads null, before and after), and an annotation array two
// pages share keeps showing on the other page only what it showed.
TEST_P(PdfVisibleAppearanceTable, SigningLeavesWhatEveryOtherPageAndReferenceShows) {
    const std::string font = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string text = "BT /F1 24 Tf 72 700 Td (Page one) Tj ET";
    // Draws /X6 .. /X20, each named to the number of its suffix: none exists.
    std::string names, draws;
    for (int n = 6; n <= 20; ++n) {
        names += "/X" + std::to_string(n) + " " + std::to_string(n) + " 0 R ";
        draws += " q 300 0 0 300 100 100 cm /X" + std::to_string(n) + " Do Q";
    }
    std::string contents;
    for (int n = 6; n <= 20; ++n) contents += " " + std::to_string(n) + " 0 R";

    const std::string dir = pdftest::ScratchDir("visible-other-pages-" + ShareName());
    // One page: its resources and contents as given, the font as object 5.
    const auto onePage = [&](const std::string& resources, const std::string& pageContents, const std::string& data) {
        pdftest::RawPdf raw;
        raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> " + resources + " >> /Contents " +
                        pageContents + " >>")
            .Stream(4, "", data)
            .Obj(5, font);
        return raw;
    };
    const std::string imagesPdf = onePage("/XObject << " + names + ">>", "4 0 R", text + draws).Finish("/Root 1 0 R");
    const std::string arrayPdf = onePage("", "[4 0 R" + contents + "]", text).Finish("/Root 1 0 R");

    // Pages 1 and 2 share the array 6, which holds a red square.
    pdftest::RawPdf shared;
    shared.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 /MediaBox [0 0 612 792] >>")
        .Obj(3,
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R /Annots 6 0 R "
             ">>")
        .Stream(4, "", text)
        .Obj(5, font)
        .Obj(6, "[7 0 R]")
        .Obj(7, "<< /Type /Annot /Subtype /Square /Rect [300 100 400 200] /F 4 /AP << /N 8 0 R >> >>")
        .Stream(8, "/Type /XObject /Subtype /Form /BBox [0 0 100 100]", "1 0 0 rg 0 0 100 100 re f")
        .Obj(9,
             "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 10 0 R /Annots 6 0 R "
             ">>")
        .Stream(10, "", "BT /F1 24 Tf 72 700 Td (Page two) Tj ET");
    const std::string sharedPdf = shared.Finish("/Root 1 0 R");

    // No usable cross-reference data: read as rebuilt from the headers, by
    // the library and by every reader.
    const std::string brokenPdf = onePage("/XObject << " + names + ">>", "4 0 R", text + draws)
                                      .Raw("trailer\n<< /Size 6 /Root 1 0 R >>\n")
                                      .FinishAt(3);

    // Documents of the fixture scripts: each reference to a number with no
    // object written in a form every reader reads (read the same by poppler,
    // mupdf, qpdf and PDFBox), the names held in an object stream, a "/Size"
    // that only text or a title holds.
    const auto fixture = [](const char* name) {
        return pdftest::ReadFile(Fixture(std::string("pdf-numbers/") + name));
    };
    const std::string fixtures[] = {
        fixture("ref-minus-zero.pdf"),        fixture("ref-plus.pdf"),           fixture("ref-two-comments.pdf"),
        fixture("ref-long-comment.pdf"),      fixture("ref-zeros.pdf"),          fixture("objstm-flate.pdf"),
        fixture("objstm-flate-no-adler.pdf"), fixture("size-text-8388000.pdf"),  fixture("size-text-8388605.pdf"),
        fixture("size-text-4000000.pdf"),     fixture("size-title-8388000.pdf"), fixture("size-title-8388605.pdf"),
        fixture("size-title-4000000.pdf"),    fixture("objstm-ahx.pdf"),         fixture("objstm-a85.pdf"),
        fixture("size-trailer-over.pdf"),     fixture("glued-names.pdf"),        fixture("wrapped-names.pdf"),
    };

    const struct {
        const char* name;
        const std::string* bytes;
        bool repair;
        // Refused, nothing written, with a text holding this; else signed.
        const char* refusal;
    } cases[] = {
        {"resources name numbers with no object", &imagesPdf, false, nullptr},
        // poppler draws nothing of a page whose content array holds a
        // member that is no stream; the others draw the streams there are.
        {"a content array names numbers with no object", &arrayPdf, false,
         "A page's /Contents lists a member that is not a stream"},
        {"two pages share one annotation array", &sharedPdf, false, nullptr},
        {"rebuilt table, resources name numbers with no object", &brokenPdf, true,
         "its cross-reference data do not read"},
        // PDFBox reads an integer where a signed reference stands as a
        // dictionary's value, the others a reference.
        {"references written n -0 R", &fixtures[0], false, "written with a sign"},
        {"references written +n +0 R", &fixtures[1], false, "written with a sign"},
        {"two comment lines inside each reference", &fixtures[2], false, nullptr},
        {"a comment line of 5 000 bytes inside each reference", &fixtures[3], false, nullptr},
        {"references written with leading zeros", &fixtures[4], false, nullptr},
        {"the names in a deflated object stream", &fixtures[5], false, nullptr},
        {"the names in a deflated object stream without its checksum", &fixtures[6], false, nullptr},
        {"/Size 8388000 in the page's text", &fixtures[7], false, nullptr},
        {"/Size 8388605 in the page's text", &fixtures[8], false, nullptr},
        {"/Size 4000000 in the page's text", &fixtures[9], false, nullptr},
        {"/Size 8388000 in the title", &fixtures[10], false, nullptr},
        {"/Size 8388605 in the title", &fixtures[11], false, nullptr},
        {"/Size 4000000 in the title", &fixtures[12], false, nullptr},
        {"the names in an ASCIIHexDecode object stream", &fixtures[13], false,
         "an object stream that does not read here, object 7"},
        {"the names in an ASCII85Decode object stream", &fixtures[14], false,
         "an object stream that does not read here, object 7"},
        {"a trailer's /Size leaves no number", &fixtures[15], false, "8388609"},
        // "n 0R": a keyword to this tokenizer, a reference to readers' lexers.
        {"a drawn form's resources name numbers as n 0R", &fixtures[16], false, nullptr},
        // "n+2^32 0 R": a real to this tokenizer, a reference to n for mupdf,
        // a real and a command for poppler: an R no two integers come before.
        {"a second page names numbers past 32 bits", &fixtures[17], false, "a token that is no PDF value"},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (!Mine(n++)) continue;
        SCOPED_TRACE(c.name);
        const std::string stem = dir + "/case" + std::to_string(n);
        pdftest::WriteFile(stem + ".pdf", *c.bytes);
        if (c.refusal != nullptr) {
            try {
                SignedCopy(stem + ".pdf", c.repair, 1, dir, stem + "-signed.pdf");
                ADD_FAILURE() << "signed";
            } catch (const qorstd::QORException& e) {
                EXPECT_NE(pdftest::Narrow(e.ToString()).find(c.refusal), std::string::npos)
                    << pdftest::Narrow(e.ToString());
            }
            EXPECT_FALSE(std::ifstream(stem + "-signed.pdf").good()) << "written";
            continue;
        }
        const std::string out = SignedCopy(stem + ".pdf", c.repair, 1, dir, stem + "-signed.pdf");
        // New objects take the next free numbers, as qpdf reads the
        // output's trailer: not numbers past a "/Size" that no trailer has.
        std::string trailer;
        pdftest::Run("qpdf --show-object=trailer '" + out + "'", &trailer);
        std::smatch size;
        ASSERT_TRUE(std::regex_search(trailer, size, std::regex("/Size (\\d+)"))) << trailer;
        EXPECT_LT(std::stol(size[1]), 100) << trailer;
        // The library reads what it wrote, and signs it once more.
        SignedCopy(out, c.repair, 1, dir, stem + "-twice.pdf");
        EXPECT_EQ(pdftest::Verify(stem + "-twice.pdf").valid, 2);
        std::string check;
        // No error; warnings only where the input has them (the names
        // without objects).
        const int checked = pdftest::Run("qpdf --check '" + out + "'", &check);
        EXPECT_TRUE(checked == 0 || checked == pdftest::Run("qpdf --check '" + stem + ".pdf' >/dev/null 2>&1"))
            << check;
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.valid, 1) << sig.text;
        const std::vector<PageReading> before = ReadPages(stem + ".pdf", stem + "-before");
        const std::vector<PageReading> after = ReadPages(out, stem + "-after");
        ASSERT_FALSE(before.empty());
        ASSERT_EQ(before.size(), after.size());
        for (size_t p = 0; p < before.size(); ++p) {
            SCOPED_TRACE("page " + std::to_string(p + 1));
            const auto count = [](const std::string& text) { return CountMatches(text, std::regex("Signed by")); };
            // pdftotext reads the widget's text too: once on its page.
            EXPECT_EQ(count(after[p].text), p == 0 ? 1 : 0) << after[p].text;
            EXPECT_EQ(std::regex_replace(after[p].text, std::regex("Signed by\\nTest User\\n\\n"), ""), before[p].text);
            EXPECT_EQ(before[p].rotation, after[p].rotation);
            EXPECT_FALSE(before[p].hidden.empty());
            EXPECT_TRUE(before[p].hidden == after[p].hidden) << "the page's own drawing changed";
            if (p == 0) {
                EXPECT_FALSE(before[p].shown == after[p].shown) << "the signature shows on its page";
                continue;
            }
            EXPECT_TRUE(before[p].shown == after[p].shown) << "the signature shows on another page";
            EXPECT_TRUE(before[p].mutool == after[p].mutool) << "mutool shows a change on another page";
        }
    }
}

PELMORA_TABLE_SHARES(PdfVisibleAppearanceTable);

// Signing rewrites the signed page and the catalog: each value keeps its
// kind and its meaning as qpdf and mutool show it (a real keeps its point,
// an integer past 32 bits stays an integer, an unknown escape reads as the
// byte), and poppler turns the page as before. A string signing does not
// change keeps the bytes it was written with: a raw CR or CR LF in it reads
// as one line feed for qpdf and as written for poppler, mupdf and PDFBox,
// and each of them reads what it read before (poppler's JavaScript listing
// shows it). A value no reader agrees on is not written again: the signing
// is refused, with a text that names it, and the file stays as it was. Each
// signed output opens again with its one signature.
TEST(PdfVisibleAppearance, RewrittenPageAndCatalogKeepEveryValue) {
    const std::string dir = pdftest::ScratchDir("visible-values");
    const struct {
        const char* name;
        std::string catalogEntries;
        std::string pageEntries;
        std::vector<std::string> keys;  // read in the page (3) and the catalog (1)
        bool refused;
        // The page's font resources (Helvetica is 5, Symbol 6), and the name
        // its text is drawn with.
        std::string fonts = "/F1 5 0 R";
        std::string tag = "/F1";
    } cases[] = {
        // A rotation that is no integer: poppler does not turn the page,
        // mupdf and PDFBox do.
        {"a real rotation", "", "/Rotate 90.", {}, true},
        {"a negative real rotation", "", "/Rotate -270.", {}, true},
        {"integers past 32 bits",
         "/Big 3000000000",
         "/Big -5000000000 /Bigger 98765432109876543210",
         {"/Big", "/Bigger"},
         false},
        {"ends of line in strings", "/Lang (en\r\nUS)", "/S (a\rb\r\nc)", {"/Lang", "/S"}, false},
        {"ends of line in a script and in nested strings",
         ("/Names << /JavaScript << /Names [(doc) << /S /JavaScript /JS (var a = 1;\rvar b = 2;\r\nvar c = 3;) >>] "
          ">> >>"),
         "/PieceInfo << /Pelmora << /Private [(one\rtwo) <4142\r43>] /LastModified (D:2026\r\n) >> >>",
         {"/JS", "/Private", "/LastModified"},
         false},
        {"a line continuation and escapes kept as written",
         "/Lang (en\\\r\nUS)",
         "/S (a\\053b\\(c\\)d\\\\e \\q)",
         {"/Lang", "/S"},
         false},
        {"unknown escapes", "/Lang (en\\-US)", "/URI (http:\\/\\/example.com)", {"/Lang", "/URI"}, false},
        {"reals with more digits than a double holds",
         "/Tenth 0.100000000000000000000000001",
         "/Pi 3.14159265358979323846264338 /Half -.5",
         {"/Tenth", "/Pi", "/Half"},
         false},
        {"an exponent form", "", "/Rotate 9e1", {}, true},
        {"a word that is no number", "", "/Rotate --90", {}, true},
        {"an exponent form in the catalog", "/Odd 1e2", "", {}, true},
        // A "#" before anything but two hexadecimal digits stays a
        // character of the name for every reader: "/F1# 5 0 R" is the key
        // F1# (qpdf shows it so, mutool as /F1#23) with the font as its
        // value. A name spelled with an escape every reader decodes alike.
        {"a name with a stray # before a reference", "", "", {"/F1#"}, false, "/F1# 5 0 R", "/F1#23"},
        {"names with # before no digit", "", "", {"/F1##g"}, false, "/F1##g 5 0 R /F2#g 6 0 R", "/F1#23#23g"},
        {"a name spelled with an escape", "", "", {"/F1"}, false, "/F#31 5 0 R"},
        // One key given twice: poppler takes the first value, mupdf, qpdf
        // and PDFBox the last; where both are alike, every reader reads it.
        {"a font key given twice, two fonts", "", "", {}, true, "/F1 5 0 R /F1 6 0 R"},
        {"a font key given twice, one font", "", "", {"/F1"}, false, "/F1 5 0 R /F1 5 0 R"},
        // "#" with one hexadecimal digit: poppler takes the byte after the
        // digit into the escape (F1@), the others keep the "#" (F1#4x);
        // "#00" ends the name for poppler alone.
        {"# and one hexadecimal digit", "", "", {}, true, "/F1#4x 6 0 R /F1 5 0 R", "/F1@"},
        {"# and one hexadecimal digit before a space", "", "", {}, true, "/F1#4 6 0 R /F1 5 0 R"},
        {"#00 in a name", "", "", {}, true, "/F1#00x 6 0 R /F1 5 0 R"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = dir + "/case" + std::to_string(++n);
        pdftest::RawPdf raw;
        raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R " + c.catalogEntries + " >>")
            .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
            .Obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << " + c.fonts + " >> >> /Contents 4 0 R " +
                        c.pageEntries + " >>")
            .Stream(4, "", "BT " + c.tag + " 24 Tf 72 700 Td (Pay 1000) Tj ET")
            .Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
            .Obj(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>");
        const std::string input = stem + ".pdf";
        pdftest::WriteFile(input, raw.Finish("/Root 1 0 R"));
        if (c.refused) {
            PDFFile file;
            file.OpenFile(Wide(input));
            const ByteArray original = file.m_fileBytes;
            PDFSignerSig signer(PDFSignerSig::cptPadesBes);
            signer.SetSignatureAppearance(Box(72, 480, 220, 80));
            signer.SetContentsByteSize(8000);
            try {
                file.m_doc->PrepareSignature(signer);
                ADD_FAILURE() << "signed";
            } catch (const qorstd::QORException& e) {
                EXPECT_EQ(e.GetErrorNumber(), ERR_MALFORMED_DOCUMENT);
                // Readers "read it" or "recover from it" differently.
                EXPECT_NE(std::wstring(e.ToString().c_str()).find(L"differently"), std::wstring::npos)
                    << Narrow(e.ToString());
            }
            EXPECT_TRUE(file.m_fileBytes == original) << "nothing is written";
            EXPECT_ANY_THROW(file.WriteBuffer());
            continue;
        }
        const std::string out = SignedCopy(input, false, 1, dir, stem + "-signed.pdf");
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.valid, 1) << sig.text;
        {
            PDFFile again;
            again.OpenFile(Wide(out));
            EXPECT_EQ(again.m_doc->GetSignatures().GetSize(), 1u);
        }
        // poppler's reading of the catalog's script, byte for byte.
        std::string scriptBefore, scriptAfter;
        pdftest::Run("pdfinfo -js '" + input + "'", &scriptBefore);
        pdftest::Run("pdfinfo -js '" + out + "'", &scriptAfter);
        EXPECT_EQ(scriptBefore, scriptAfter);
        const std::vector<PageReading> before = ReadPages(input, stem + "-before");
        const std::vector<PageReading> after = ReadPages(out, stem + "-after");
        ASSERT_EQ(before.size(), 1u);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(before[0].rotation, after[0].rotation);
        EXPECT_TRUE(before[0].hidden == after[0].hidden) << "the page's own drawing changed";
        // poppler's and mupdf's text of the page, the signature's aside.
        EXPECT_EQ(std::regex_replace(after[0].text, std::regex("Signed by\\nTest User\\n\\n"), ""), before[0].text);
        std::string mutoolBefore, mutoolAfter;
        pdftest::Run("mutool draw -q -F txt '" + input + "' 1", &mutoolBefore);
        pdftest::Run("mutool draw -q -F txt '" + out + "' 1", &mutoolAfter);
        EXPECT_NE(mutoolAfter.find(mutoolBefore.substr(0, mutoolBefore.find('\n'))), std::string::npos)
            << mutoolBefore << "\n"
            << mutoolAfter;
        for (const std::string& key : c.keys) {
            SCOPED_TRACE(key);
            int readings = 0;
            for (const char* object : {"1", "3"}) {
                // qpdf and mutool, each with its own reading of the values.
                for (const std::string& show :
                     {std::string("qpdf --show-object=") + object + " '", std::string("mutool show -g '")}) {
                    const std::string tail = show[0] == 'q' ? "'" : "' " + std::string(object);
                    std::string was, now;
                    pdftest::Run(show + input + tail, &was);
                    pdftest::Run(show + out + tail, &now);
                    // The value: up to the next key or the end of the
                    // dictionary, strings, arrays and hex strings whole.
                    const std::regex value(
                        key + "(?=[ (<\\[]) ?(\\((?:[^)\\\\]|\\\\.)*\\)|\\[[^\\]]*\\]|<[^<>]*>|[^ />\\]]+)");
                    std::smatch a, b;
                    const bool found = std::regex_search(was, a, value);
                    EXPECT_EQ(found, std::regex_search(now, b, value)) << was << "\n" << now;
                    if (found) {
                        ++readings;
                        EXPECT_EQ(a[1].str(), b[1].str()) << was << "\n" << now;
                    }
                }
            }
            EXPECT_GE(readings, 1) << "no reader shows the value";
        }
    }
}

// The signature's trailer names the catalog and the information dictionary
// as the newest trailer read names them: the generation as written, and no
// /Info where that trailer has none (poppler, mupdf and qpdf take the newest
// trailer alone and show no title; PDFBox merges the trailers and shows the
// older one's, before and after). A trailer reference whose generation is
// not its object's is read by mupdf and not by poppler, qpdf or PDFBox: the
// document is read two ways, and nothing is written. Each signed output
// opens again with its one signature.
TEST(PdfVisibleAppearance, SignaturesTrailerNamesWhatTheNewestTrailerNamed) {
    const std::string dir = pdftest::ScratchDir("visible-trailer");
    pdftest::RawPdf raw;
    raw.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>")
        .Stream(4, "", "BT /F1 24 Tf 72 700 Td (Page one) Tj ET")
        .Obj(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
        .Obj(6, "<< /Title (The title) /Producer (Pelmora fixtures) >>");
    // An update writing the page's content again, with the trailer given.
    const auto updated = [](const std::string& base, const std::string& trailer) {
        std::string out = base;
        const size_t at = out.size();
        out += "4 0 obj\n" + pdftest::LastObjectBody(base, 4) + "\nendobj\n";
        const size_t xref = out.size();
        char row[32];
        std::snprintf(row, sizeof(row), "%010zu 00000 n \n", at);
        out += std::string("xref\n4 1\n") + row + "trailer\n<< /Size 7 " + trailer + " /Prev " +
               pdftest::LastStartxrefValue(base) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    };
    // The same update listed by a cross-reference stream (object 7, rows of
    // widths 1 4 2): the signature's section is a stream too.
    const auto updatedByStream = [](const std::string& base, const std::string& entries) {
        std::string out = base;
        const size_t at = out.size();
        out += "4 0 obj\n" + pdftest::LastObjectBody(base, 4) + "\nendobj\n";
        const size_t xref = out.size();
        std::string rows;
        for (size_t offset : {at, xref}) {
            rows += '\x01';
            for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((offset >> shift) & 0xFF);
            rows += std::string(2, '\0');
        }
        out += "7 0 obj\n<< /Type /XRef /Size 8 /W [1 4 2] /Index [4 1 7 1] /Length " + std::to_string(rows.size()) +
               " " + entries + " /Prev " + pdftest::LastStartxrefValue(base) + " >>\nstream\n" + rows +
               "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    };
    pdftest::RawPdf copy = raw;
    const std::string plain = copy.Finish("/Root 1 0 R /Info 6 0 R");
    const struct {
        const char* name;
        std::string bytes;
        std::string written;  // in the signature's trailer; empty: refused
        bool infoWritten;
    } cases[] = {
        {"the newest trailer names /Info", plain, "/Info 6 0 R", true},
        {"only an older trailer names /Info", updated(plain, "/Root 1 0 R"), "/Root 1 0 R", false},
        {"the newest trailer names /Info again", updated(plain, "/Root 1 0 R /Info 6 0 R"), "/Info 6 0 R", true},
        {"only an older trailer names /Info, the newest is a stream", updatedByStream(plain, "/Root 1 0 R"),
         "/Root 1 0 R", false},
        {"the newest trailer, a stream, names /Info", updatedByStream(plain, "/Root 1 0 R /Info 6 0 R"), "/Info 6 0 R",
         true},
        {"/Info names a number no section lists, generation 1", pdftest::RawPdf(raw).Finish("/Root 1 0 R /Info 9 1 R"),
         "/Info 9 1 R", true},
        {"/Info names generation 1 of an object of generation 0",
         pdftest::RawPdf(raw).Finish("/Root 1 0 R /Info 6 1 R"), "", false},
        {"/Root names generation 1 of an object of generation 0",
         pdftest::RawPdf(raw).Finish("/Root 1 1 R /Info 6 0 R"), "", false},
        {"the newest trailer's /Info names generation 1", updated(plain, "/Root 1 0 R /Info 6 1 R"), "", false},
        // An /Info written whole is written again as it stands; of an older
        // trailer, not.
        {"/Info written whole", pdftest::RawPdf(raw).Finish("/Root 1 0 R /Info << /Title (Direct title) >>"),
         "/Title (Direct title)", true},
        {"/Info << >>", pdftest::RawPdf(raw).Finish("/Root 1 0 R /Info << >>"), "/Info", true},
        {"the newest trailer, a stream, has /Info written whole",
         updatedByStream(plain, "/Root 1 0 R /Info << /Title (Newer title) >>"), "/Title (Newer title)", true},
        {"only an older trailer has /Info written whole",
         updated(pdftest::RawPdf(raw).Finish("/Root 1 0 R /Info << /Title (Direct title) >>"), "/Root 1 0 R"),
         "/Root 1 0 R", false},
    };
    const auto title = [](const std::string& pdf) {
        std::string info;
        pdftest::Run("pdfinfo '" + pdf + "' 2>/dev/null", &info);
        std::smatch m;
        return std::regex_search(info, m, std::regex("Title: +([^\n]*)")) ? m[1].str() : std::string("<none>");
    };
    const auto mutoolTitle = [](const std::string& pdf) {
        std::string shown;
        pdftest::Run("mutool show '" + pdf + "' trailer/Info/Title 2>/dev/null", &shown);
        // The value, on the last line (warnings about the reference come
        // first).
        while (!shown.empty() && shown.back() == '\n') shown.pop_back();
        return shown.substr(shown.rfind('\n') + 1);
    };
    const auto qpdfTrailer = [](const std::string& pdf, const char* key) {
        std::string shown;
        pdftest::Run("qpdf --show-object=trailer '" + pdf + "' 2>/dev/null", &shown);
        std::smatch m;
        return std::regex_search(shown, m, std::regex(std::string(key) + " (\\d+ \\d+ R)")) ? m[1].str()
                                                                                            : std::string("<none>");
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = dir + "/case" + std::to_string(++n) + ".pdf";
        pdftest::WriteFile(input, c.bytes);
        const std::string out = dir + "/case" + std::to_string(n) + "-signed.pdf";
        PDFFile file;
        file.OpenFile(Wide(input));
        PDFSignerSig signer(PDFSignerSig::cptPadesBes);
        signer.SetSignatureAppearance(PDFSigAppInvisible());
        signer.SetContentsByteSize(8000);
        if (c.written.empty()) {
            const ByteArray original = file.m_fileBytes;
            try {
                file.m_doc->PrepareSignature(signer);
                ADD_FAILURE() << "signed";
            } catch (const PDFException& e) {
                EXPECT_EQ(e.GetErrorNumber(), ERR_MALFORMED_DOCUMENT);
                EXPECT_NE(std::wstring(e.ToString().c_str()).find(L"names another generation"), std::wstring::npos)
                    << Narrow(e.ToString());
            }
            EXPECT_TRUE(file.m_fileBytes == original) << "nothing is written";
            EXPECT_ANY_THROW(file.WriteFile(Wide(out)));
            EXPECT_NE(pdftest::Run("test -e '" + out + "'"), 0) << "nothing is written";
            continue;
        }
        PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
        ByteArray cms = pdftest::DetachedCms(dir, info.GetSignedBytes());
        info.SetSignatureContents(cms);
        file.WriteFile(Wide(out));
        const pdftest::PdfSig sig = pdftest::Verify(out);
        EXPECT_EQ(sig.valid, 1) << sig.text;
        {
            PDFFile again;
            again.OpenFile(Wide(out));
            EXPECT_EQ(again.m_doc->GetSignatures().GetSize(), 1u);
        }
        // The signature's trailer, as written: a dictionary after the
        // keyword or the stream's.
        const std::string bytes = pdftest::ReadFile(out);
        size_t trailer = bytes.rfind("trailer");
        const size_t stream = bytes.rfind("/XRef");
        if (stream != std::string::npos && (trailer == std::string::npos || stream > trailer))
            trailer = bytes.rfind("obj", stream);
        ASSERT_NE(trailer, std::string::npos);
        const std::string last = bytes.substr(trailer);
        EXPECT_NE(last.find(c.written), std::string::npos) << last;
        EXPECT_EQ(last.find("/Info") != std::string::npos, c.infoWritten) << last;
        // What each reader shows: the title, the trailer's names, the text.
        EXPECT_EQ(title(input), title(out));
        EXPECT_EQ(mutoolTitle(input), mutoolTitle(out));
        EXPECT_EQ(qpdfTrailer(input, "/Info"), qpdfTrailer(out, "/Info"));
        EXPECT_EQ(qpdfTrailer(input, "/Root"), qpdfTrailer(out, "/Root"));
        std::string textBefore, textAfter;
        pdftest::Run("pdftotext -q '" + input + "' -", &textBefore);
        pdftest::Run("pdftotext -q '" + out + "' -", &textAfter);
        EXPECT_EQ(textBefore, textAfter);
    }
}

// A backslash before a byte no escape names is dropped, as every reader
// does: a signature whose /Reason escapes its slashes ("http:\/\/") is
// listed, valid for pdfsig, and its reason reads with plain slashes.
TEST(PdfVisibleAppearance, SignatureWithAnUnknownEscapeIsListed) {
    const std::string dir = pdftest::ScratchDir("visible-escapes");
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetReason(QORStringW(L"see http://example.com"));
    signer.SetContentsByteSize(8000);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    // The text is UTF-16 in octal escapes: each "\000/" becomes "\00\/",
    // the same length, before the bytes are signed.
    std::string bytes = pdftest::Bytes(file.m_fileBytes);
    const size_t reason = bytes.rfind("/Reason (");
    ASSERT_NE(reason, std::string::npos);
    int replaced = 0;
    for (size_t at = bytes.find("\\000/", reason); at != std::string::npos && at < bytes.find(')', reason);
         at = bytes.find("\\000/", at)) {
        bytes.replace(at, 5, "\\00\\/");
        ++replaced;
    }
    ASSERT_EQ(replaced, 2);
    std::memcpy(file.m_fileBytes.GetData(), bytes.data(), bytes.size());
    ByteArray cms = pdftest::DetachedCms(dir, info.GetSignedBytes());
    info.SetSignatureContents(cms);
    const std::string out = dir + "/escaped-reason.pdf";
    file.WriteFile(Wide(out));
    const pdftest::PdfSig sig = pdftest::Verify(out);
    EXPECT_EQ(sig.valid, 1) << sig.text;
    EXPECT_EQ(sig.total, std::vector<bool>{true}) << sig.text;
    PDFFile again;
    again.OpenFile(Wide(out));
    ASSERT_EQ(again.m_doc->GetSignatures().GetSize(), 1u);
    PDFDictionary* dict = again.m_doc->GetSignatures().GetAt(0).GetSignatureDictionary();
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(Narrow(PDFString::ResolveTextStringValue(dict->GetDictEntry(QORStringW(L"Reason")), again.m_doc)),
              "see http://example.com");
}
