/*
 * Builds the visible box of a signature and works out where it sits on the page. The setters fill
 * a page number, four owned size objects, a text, two images and a font path, which all later
 * steps read. VerifySettings has to run before CreateSignatureRectangle, because it rewrites
 * negative offsets in place and the rectangle takes the offsets as they stand.
 * PrepareAppearanceObj builds nested forms in the document: an outer one that undoes the page
 * rotation, a frame, an empty layer, and a content layer which CreateBaseN2Object paints with
 * images and text.
 */
#include "qorpdfcore/signature/PDFSigAppVisible.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "FreeTypeFacade.h"
#include "HandOver.h"
#include "ImageDecoders.h"
#include "PDFFontType0.h"
#include "PDFFormXO.h"
#include "PDFImageXO.h"
#include "PDFTextElement.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorstd/FileIO.h"

namespace QORPDFCoreLib {

namespace {

// Room kept free on every side of the box.
const double kMargin = 4;

// The caller takes ownership of the result. Until the release the unique_ptr holds the array, so
// an exception while a name is added frees it.
PDFArray* NewProcSet() {
    std::unique_ptr<PDFArray> procSet(new PDFArray(0, 0, nullptr));
    for (const wchar_t* name : {L"PDF", L"Text", L"ImageB", L"ImageC", L"ImageI"})
        procSet->Add(PDFName::CreateDirect(QORStringW(name)));
    return procSet.release();
}

// Stores a new direct object under key; it is the dictionary's from then on.
template <class T>
T* Put(PDFDictionary* dict, const wchar_t* key, T* value) {
    return HandOver(value, [&](T* v) { dict->SetDictEntry(QORStringW(key), v, true); });
}

// A new form of the document with its content and box; the frame and layer
// forms also get /FormType 1 and the identity /Matrix.
PDFFormXO* NewForm(PDFDoc* doc, const wchar_t* content, double width, double height, bool layer) {
    PDFFormXO* form = HandOver(new PDFFormXO(0, 0, nullptr), [doc](PDFFormXO* f) { doc->CreateIndirectObj(f); });
    // Null content leaves the stream unset, as for the content layer, whose drawing operators come
    // later from the WriteElement calls.
    if (content != nullptr) form->SetDecodedData(QORStringW(content), doc);
    form->SetBBox(0, 0, width, height, true);
    if (layer) {
        form->SetFormType(1, true);
        form->SetMatrix(1, 0, 0, 1, 0, 0, true);
    }
    return form;
}

// New resources for a form: an /XObject dictionary when asked, and /ProcSet.
PDFDictionary* NewResources(PDFFormXO* form, bool withXObjects) {
    // The dictionary is attached to the form before it is filled, so the later Put calls work on
    // one that already has its owner.
    PDFDictionary* result =
        HandOver(new PDFDictionary(0, 0, nullptr), [form](PDFDictionary* r) { form->SetResources(r, true); });
    if (withXObjects) Put(result, L"XObject", new PDFDictionary(0, 0, nullptr));
    Put(result, L"ProcSet", NewProcSet());
    return result;
}

// Only the reference object goes to the dictionary. The target stays with the document, so it has
// to be an indirect object already, as the forms from NewForm are.
void Refer(PDFDictionary* dict, const wchar_t* key, PDFObj* target) {
    Put(dict, key, PDFReferenceObj::CreateDirect(target));
}

// Meant for resources made with withXObjects set, since NewResources creates the /XObject entry
// only then.
PDFDictionary* XObjectsOf(PDFDictionary* resources) {
    return PDFDictionary::ResolveDictionary(resources->GetDictEntry(QORStringW(L"XObject")), resources->GetDoc(), true);
}

// An image XObject of the document made from image file bytes: compressed
// with Flate, which must be set before the data are stored.
PDFImageXO* NewImage(PDFDoc* doc, const PDFImage& image) {
    // The image joins the document before it is loaded, because a source with transparency makes
    // LoadFromMemory add a soft mask to that same document.
    PDFImageXO* xobject = HandOver(new PDFImageXO(0, 0, nullptr), [doc](PDFImageXO* x) { doc->CreateIndirectObj(x); });
    xobject->SetFilter(QORStringW(L"FlateDecode"), true);
    xobject->LoadFromMemory(image.GetData());
    return xobject;
}

std::wstring Number(int n) { return std::to_wstring(n); }

}  // namespace

// A null size means "not set yet"; VerifySettings refuses the box until all four have been given.
// The page defaults to the first one.
PDFSigAppVisible::PDFSigAppVisible()
    : m_logger(new Logger(L"QORPDFCore.PDFSigAppVisible")),
      m_signaturePage(1),
      m_left(nullptr),
      m_bottom(nullptr),
      m_width(nullptr),
      m_height(nullptr) {}

PDFSigAppVisible::PDFSigAppVisible(const PDFSigAppVisible& other)
    : PDFSignatureAppearance(),
      m_logger(new Logger(L"QORPDFCore.PDFSigAppVisible")),
      m_text(other.m_text),
      m_signaturePage(other.m_signaturePage),
      m_bgImage(other.m_bgImage),
      m_fgImage(other.m_fgImage),
      m_left(nullptr),
      m_bottom(nullptr),
      m_width(nullptr),
      m_height(nullptr),
      m_fontFile(other.m_fontFile) {
    // The destructor does not run for an object whose constructor threw, so the logger and the
    // sizes cloned so far are freed here. The slots start as null, which makes DeleteSizes correct
    // after a partial copy.
    try {
        CopySizes(other);
    } catch (...) {
        DeleteSizes();
        delete m_logger;
        throw;
    }
}

PDFSigAppVisible& PDFSigAppVisible::operator=(const PDFSigAppVisible& other) {
    // Without this test a self-assignment would delete the sizes and then try to clone them from
    // itself.
    if (this == &other) return *this;
    // The slots are null from here until CopySizes fills them, so if an assignment in between
    // throws, the destructor does not delete a size twice.
    DeleteSizes();
    m_text = other.m_text;
    m_signaturePage = other.m_signaturePage;
    m_bgImage = other.m_bgImage;
    m_fgImage = other.m_fgImage;
    CopySizes(other);
    m_fontFile = other.m_fontFile;
    return *this;
}

PDFSigAppVisible::~PDFSigAppVisible() {
    DeleteSizes();
    delete m_logger;
}

// Overwrites the four slots without deleting what they hold, so they must be empty on entry: the
// copy constructor sets them to null and operator= calls DeleteSizes first. A size unset in the
// source stays unset here.
void PDFSigAppVisible::CopySizes(const PDFSigAppVisible& other) {
    m_left = other.m_left != nullptr ? other.m_left->Clone() : nullptr;
    m_bottom = other.m_bottom != nullptr ? other.m_bottom->Clone() : nullptr;
    m_width = other.m_width != nullptr ? other.m_width->Clone() : nullptr;
    m_height = other.m_height != nullptr ? other.m_height->Clone() : nullptr;
}

void PDFSigAppVisible::DeleteSizes() {
    for (PDFSize** slot : {&m_left, &m_bottom, &m_width, &m_height}) {
        delete *slot;
        *slot = nullptr;
    }
}

// The caller owns the copy, which has its own sizes and logger and so may outlive this object.
PDFSignatureAppearance* PDFSigAppVisible::Clone() const { return new PDFSigAppVisible(*this); }

// The clone is made before the old size is deleted. If cloning throws, the old value stays in
// place, and a value that is the very object in the slot is still alive while it is copied.
void PDFSigAppVisible::SetSize(PDFSize*& slot, const PDFSize& value) {
    PDFSize* copy = value.Clone();
    delete slot;
    slot = copy;
}

void PDFSigAppVisible::SetLeft(const PDFSize& left) { SetSize(m_left, left); }
void PDFSigAppVisible::SetBottom(const PDFSize& bottom) { SetSize(m_bottom, bottom); }
void PDFSigAppVisible::SetWidth(const PDFSize& width) { SetSize(m_width, width); }
void PDFSigAppVisible::SetHeight(const PDFSize& height) { SetSize(m_height, height); }

void PDFSigAppVisible::SetSignaturePage(int page) {
    m_signaturePage = page;
    m_logger->Logf(Logger::LOG_DEBUG, L"Signature page set (%d)", page);
}

void PDFSigAppVisible::SetText(const QORStringW& text) {
    m_text = text;
    m_logger->Logf(Logger::LOG_DEBUG, L"Description set (%ls)", text.c_str());
}

// The image data are not decoded here; VerifySettings does that for both images.
void PDFSigAppVisible::SetFgImage(const PDFImage& image) { m_fgImage = image; }
void PDFSigAppVisible::SetBgImage(const PDFImage& image) { m_bgImage = image; }

void PDFSigAppVisible::SetFontFile(const QORStringW& path) {
    // Runs before the assignment, so a path that is refused leaves the earlier one in force. Null
    // is passed because only the verdict is wanted; the content is read again when it is needed.
    CheckFontFile(path, nullptr);
    m_fontFile = path;
    m_logger->Logf(Logger::LOG_DEBUG, L"Font file set (%ls)", path.c_str());
}

// Returns only when the file was read as a regular file within the size limit; every other outcome
// ends in the HandleError call at the bottom. A file that is too large reports
// ERR_INVALID_ARGUMENT, the other failures ERR_FILE_OPEN.
void PDFSigAppVisible::CheckFontFile(const QORStringW& path, qorstd::QORArray<unsigned char>* bytes) const {
    // Taken as UTF-8, so that a host that never selects a locale still
    // opens a path with a non-ASCII letter.
    const QORString name = StringUtils::WString2Utf8(path);
    std::wstring problem;
    e_errCodes code = ERR_FILE_OPEN;
    switch (qorstd::FileIO::ReadRegular(name.c_str(), bytes, MaxFontFileBytes)) {
        case qorstd::FileIO::RegularResult::Ok: return;
        case qorstd::FileIO::RegularResult::Unreadable: problem = L"Font file not found"; break;
        case qorstd::FileIO::RegularResult::NotRegular: problem = L"Font file is not a regular file"; break;
        case qorstd::FileIO::RegularResult::TooLarge:
            // The shift by 20 divides by 1048576 and drops the remainder, so a limit of 33554432
            // bytes would read as 32 MiB.
            problem = L"Font file is larger than " + std::to_wstring(MaxFontFileBytes >> 20) + L" MiB";
            code = ERR_INVALID_ARGUMENT;
            break;
    }
    HandleError(code, QORStringW((problem + L" \"" + path.c_str() + L"\"").c_str()));
}

// Opens the file afresh on each call, once for the probe in VerifySettings and once when the text
// is drawn, so the file must stay in place between the two.
qorstd::QORArray<unsigned char> PDFSigAppVisible::ReadFontFile() const {
    qorstd::QORArray<unsigned char> bytes;
    CheckFontFile(m_fontFile, &bytes);
    return bytes;
}

// Never returns, and callers count on that: they use a pointer or a value right after the test
// that would have ended here.
void PDFSigAppVisible::HandleError(e_errCodes code, const QORStringW& text) const {
    PDFErrorHandling::HandleError(*m_logger, code, text);
}

// Although const, this changes the objects behind m_left and m_bottom when their values are
// negative. A second call then finds the converted offsets and leaves them alone.
void PDFSigAppVisible::VerifySettings(PDFDoc* doc) const {
    if (m_left == nullptr) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Left offset is NULL"));
    if (m_bottom == nullptr) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Bottom offset is NULL"));
    if (m_width == nullptr) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Width is NULL"));
    if (m_height == nullptr) HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Height is NULL"));
    const int count = doc->GetPageCount();
    if (m_signaturePage < 1 || m_signaturePage > count) {
        const std::wstring text = L"Signature page number (" + Number(m_signaturePage) +
                                  L") out of document's scope (" + Number(count) + L" pages)";
        HandleError(ERR_INVALID_ARGUMENT, QORStringW(text.c_str()));
    }
    PDFPage* page = doc->GetPage(m_signaturePage, -1);
    double left = m_left->GetUuValue(page), bottom = m_bottom->GetUuValue(page);
    const double width = m_width->GetUuValue(page), height = m_height->GetUuValue(page);
    double pageWidth = doc->GetPageWidth(m_signaturePage, false);
    double pageHeight = doc->GetPageHeight(m_signaturePage, false);
    // The box lies in the page as a viewer shows it, which a quarter turn
    // shows with its height across.
    if (page != nullptr && page->GetRotate() % 180 != 0) std::swap(pageWidth, pageHeight);
    // A negative offset is the gap between the box's right edge and the page's right edge. With a
    // page 600 wide, a box 100 wide and left -20, the result is 600 - 20 - 100 = 480, so the box
    // ends at 580. An offset too large for the page stays negative and is refused by the bounds
    // test below.
    if (left < 0) {
        left = pageWidth + left - width;
        m_left->SetValue(PDFSizeUu(left), page);
    }
    // The same conversion measured from the top edge: height 800, box 50 high and bottom -30 give
    // 720, so the box ends at 770.
    if (bottom < 0) {
        bottom = pageHeight + bottom - height;
        m_bottom->SetValue(PDFSizeUu(bottom), page);
    }
    // A box of negative size would be drawn mirrored; one that is not a
    // number at all would pass every comparison below.
    const bool finite = std::isfinite(left) && std::isfinite(bottom) && std::isfinite(width) && std::isfinite(height);
    // The limits are inclusive, so a box that touches the page edge passes, and so does one of
    // zero width or height.
    if (!finite || width < 0 || height < 0 || left < 0 || bottom < 0 || left + width > pageWidth ||
        bottom + height > pageHeight)
        HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Signature rectangle out of bounds"));

    // The image and font files are read here, before the signer changes the
    // document: a bad one found while the appearance is drawn would leave a
    // half-built signature field behind, which the next save would write.
    for (const PDFImage* image : {&m_bgImage, &m_fgImage})
        if (image->GetSize() > 0) ImageDecoder::Decode(image->GetData());
    // The font is used only to draw text, so without a text its file is not read.
    if (!m_text.empty() && !m_fontFile.empty()) {
        FreeTypeFacade probe;
        if (!probe.LoadFromMemory(ReadFontFile())) HandleError(ERR_GENERAL, QORStringW(L"Font loading failed"));
    }
}

// Expects offsets that VerifySettings has already made non-negative. The caller owns the returned
// array.
PDFArray* PDFSigAppVisible::CreateSignatureRectangle(PDFDoc* doc) const {
    PDFPage* page = doc->GetPage(m_signaturePage, -1);
    if (page == nullptr) HandleError(ERR_GENERAL, QORStringW(L"Signature page not found"));
    // The offsets count from the visible box's corner, which need not be the
    // origin of user space.
    PDFArray* box = page->GetCropBox(true);
    const double originX = box != nullptr ? box->RectGetLLX() : 0;
    const double originY = box != nullptr ? box->RectGetLLY() : 0;
    // The offsets and sizes are those of the page as a viewer shows it,
    // turned clockwise by /Rotate; in user space the box is turned back:
    // its lower-left corner (x, y) and its size across and up.
    const double l = m_left->GetUuValue(page), b = m_bottom->GetUuValue(page);
    const double w = m_width->GetUuValue(page), h = m_height->GetUuValue(page);
    const double boxWidth = box != nullptr ? box->RectGetURX() - box->RectGetLLX() : 0;
    const double boxHeight = box != nullptr ? box->RectGetURY() - box->RectGetLLY() : 0;
    double x = l, y = b, across = w, up = h;
    // For example, take a box of 600 by 800 turned by 90, with l = 10, b = 20, w = 100 and h = 50.
    // Then x = 600 - 20 - 50 = 530 and y = 10, while the sides swap to 50 across and 100 up. With
    // the origin at 0 the rectangle is [530 10 580 110]. A half turn keeps the sides and mirrors
    // both offsets.
    switch (page->GetRotate()) {
        case 90: x = boxWidth - b - h, y = l, across = h, up = w; break;
        case 180: x = boxWidth - l - w, y = boxHeight - b - h; break;
        case 270: x = b, y = boxHeight - l - w, across = h, up = w; break;
        default: break;
    }
    const double left = originX + x, bottom = originY + y;
    const double right = left + across, top = bottom + up;
    std::unique_ptr<PDFArray> rect(new PDFArray(0, 0, nullptr));
    for (double v : {left, bottom, right, top}) rect->Add(PDFReal::CreateDirect(v));
    return rect.release();
}

PDFFormXO* PDFSigAppVisible::PrepareAppearanceObj(PDFDoc* doc) const {
    m_logger->Info(L"Setting appearance");
    // These checks come before the first NewForm, so a failure here adds no object to the
    // document. The zero test fires only when all four values are zero: offsets of 0 with a width
    // of 100 and a height of 50 are accepted.
    if (m_left == nullptr || m_bottom == nullptr || m_width == nullptr || m_height == nullptr ||
        (m_left->GetValue() == 0 && m_bottom->GetValue() == 0 && m_height->GetValue() == 0 && m_width->GetValue() == 0))
        HandleError(ERR_APPEARANCE_SETTING, QORStringW(L"Signature rectangle missing"));
    if (!m_text.empty() && m_fontFile.empty()) HandleError(ERR_APPEARANCE_SETTING, QORStringW(L"Font file not set"));
    PDFPage* page = doc->GetPage(m_signaturePage, -1);
    // These are the sizes as the viewer sees them. All the layers are laid out in this upright
    // box, and the matrix of the outer form alone deals with the page rotation.
    const double w = m_width->GetUuValue(page), h = m_height->GetUuValue(page);

    PDFFormXO* top = NewForm(doc, L"q 1 0 0 1 0 0 cm /FRM Do Q", w, h, false);
    // On a page a viewer turns clockwise, the appearance is turned as far
    // back (counter-clockwise, its box moved back to the origin), so that
    // it reads upright in the widget's box.
    switch (page != nullptr ? page->GetRotate() : 0) {
        // This matrix sends (x, y) to (h - y, x). With w = 100 and h = 50, the corner (100, 0)
        // lands on (50, 100) and (0, 50) on (0, 0), so the box becomes 50 across and 100 up, the
        // same swap that CreateSignatureRectangle makes.
        case 90: top->SetMatrix(0, 1, -1, 0, h, 0, true); break;
        case 180: top->SetMatrix(-1, 0, 0, -1, w, h, true); break;
        case 270: top->SetMatrix(0, -1, 1, 0, 0, w, true); break;
        default: break;
    }
    PDFDictionary* topResources = NewResources(top, true);
    // /n0 is painted before /n2, so the content lies on top. The names in these streams must match
    // the keys given to Refer, or the viewer finds nothing to draw.
    PDFFormXO* frame = NewForm(doc, L"q 1 0 0 1 0 0 cm /n0 Do Q\nq 1 0 0 1 0 0 cm /n2 Do Q", w, h, true);
    PDFDictionary* frameResources = NewResources(frame, true);
    Refer(XObjectsOf(topResources), L"FRM", frame);
    PDFFormXO* blank = NewForm(doc, L"% DSBlank\n", 100, 100, true);
    NewResources(blank, false);

    // CreateBaseN2Object makes its form without the layer settings, so /FormType and /Matrix are
    // added here.
    PDFFormXO* content = CreateBaseN2Object(doc);
    content->SetBBox(0, 0, w, h, true);
    content->SetFormType(1, true);
    content->SetMatrix(1, 0, 0, 1, 0, 0, true);
    // A box with neither text nor image has no resources yet.
    PDFDictionary* resources =
        PDFDictionary::ResolveDictionary(content->GetDictEntry(QORStringW(L"Resources")), doc, true);
    // Existing resources only gain /ProcSet. Replacing the dictionary would lose the entries for
    // the images and the font that the drawing operators name.
    if (resources == nullptr)
        NewResources(content, false);
    else
        Put(resources, L"ProcSet", NewProcSet());

    PDFDictionary* frameXObjects = XObjectsOf(frameResources);
    Refer(frameXObjects, L"n0", blank);
    Refer(frameXObjects, L"n2", content);
    return top;
}

// Runs of spaces give no empty words, and an empty text gives an empty list. "a b", CR LF, "c"
// becomes "a ", "b ", "\n ", "c ". Other white space, such as a tab, stays inside its word.
QORVector<QORStringW> PDFSigAppVisible::SplitWords(const QORStringW& text) {
    QORVector<QORStringW> words;
    std::wstring word;
    auto endWord = [&] {
        if (word.empty()) return;
        words.Add(QORStringW((word + L" ").c_str()));
        word.clear();
    };
    const std::wstring all(text.c_str(), text.length());
    for (size_t i = 0; i < all.size(); ++i) {
        const wchar_t c = all[i];
        if (c == L'\n' || c == L'\r') {
            // The CR has already ended the word and added the break, so the LF after it is
            // dropped. The reverse order, LF then CR, counts as two breaks.
            if (c == L'\n' && i > 0 && all[i - 1] == L'\r') continue;  // CR LF is one break
            endWord();
            words.Add(QORStringW(L"\n "));
        } else if (c == L' ') {
            endWord();
        } else {
            word += c;
        }
    }
    // The last word has no separator after it, so it has to be closed here or it would be lost.
    endWord();
    return words;
}

// Paints in the order background, foreground, text, and what is painted later covers what came
// before. The images and the font become indirect objects of the document along the way.
PDFFormXO* PDFSigAppVisible::CreateBaseN2Object(PDFDoc* doc) const {
    PDFPage* page = doc->GetPage(m_signaturePage, -1);
    const double width = m_width->GetUuValue(page), height = m_height->GetUuValue(page);
    const double innerHeight = height - 2 * kMargin;
    PDFFormXO* content = NewForm(doc, nullptr, width, height, false);

    // An image fills the unit square, so this matrix stretches it over the whole box, ignoring
    // both the margin and the image's aspect.
    if (m_bgImage.GetSize() > 0)
        NewImage(doc, m_bgImage)->WriteElement(content, QORStringW(L"Im0"), width, 0, 0, height, 0, 0);

    if (m_fgImage.GetSize() > 0) {
        PDFImageXO* image = NewImage(doc, m_fgImage);
        const double iw = image->GetWidthValue(), ih = image->GetHeightValue();
        // The image takes the left half when there is text.
        const double available = (m_text.empty() ? width : 0.5 * width) - 2 * kMargin;
        if (!(iw > 0) || !(ih > 0))
            HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Foreground image has zero width or height"));
        // The margins take 8 units from each direction, and the column is halved when there is
        // text, so a small box can leave nothing to draw in. Written as a negation, the test also
        // catches a value that is not a number.
        if (!(available > 0) || !(innerHeight > 0))
            HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Signature rectangle too small for the foreground image"));
        // Fits to the width first and, if that is too high, to the height. In a box of 200 by 60
        // with text, available is 92 and innerHeight is 52. A square image first gets 92 by 92,
        // then 52 by 52, and is centred at x = (92 - 52) * 0.5 + 4 = 24 and y = 4.
        double dw = available, dh = ih / iw * available;
        if (dh > innerHeight) {
            dh = innerHeight;
            dw = iw / ih * innerHeight;
        }
        const double x = (available - dw) * 0.5 + kMargin, y = kMargin + (innerHeight - dh) * 0.5;
        image->WriteElement(content, QORStringW(L"Im1"), dw, 0, 0, dh, x, y);
    }

    if (m_text.empty()) return content;

    PDFTextElement text;
    text.m_words = SplitWords(m_text);
    text.m_font = HandOver(new PDFFontType0(0, 0, nullptr), [doc](PDFFontType0* f) { doc->CreateIndirectObj(f); });
    if (!text.m_font->LoadFromMemory(ReadFontFile())) HandleError(ERR_GENERAL, QORStringW(L"Font loading failed"));
    if (page == nullptr) HandleError(ERR_GENERAL, QORStringW(L"Signature page not found"));
    // With a foreground image the text takes the right half, with its own margins: in a box 200
    // wide it starts at 104 and is 92 wide. Without one it starts at 4 and is 192 wide. This split
    // must agree with the half given to the image above, or the two would overlap.
    text.m_left = m_fgImage.GetSize() > 0 ? 0.5 * width + kMargin : kMargin;
    text.m_width = (m_fgImage.GetSize() > 0 ? 0.5 * width : width) - 2 * kMargin;
    text.m_bottom = kMargin;
    text.m_height = innerHeight;
    text.WriteElement(content, QORStringW(L"F1"));
    return content;
}

}  // namespace QORPDFCoreLib
