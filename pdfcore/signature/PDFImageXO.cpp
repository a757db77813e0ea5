/*
 * Turns decoded pictures into image XObjects and draws them into form XObjects. LoadFromMemory
 * decodes the file bytes, and Store then writes pixels, size and colour space into this stream,
 * with transparency going to a second image that /SMask refers to. WriteElement registers the
 * image under a name in the form's resources and appends the operators that paint it. Both the
 * mask and the drawn image are reached by reference, so they have to be indirect objects of a
 * document.
 */
#include "PDFImageXO.h"

#include <cstdint>
#include <string>

#include "ContentNumber.h"
#include "HandOver.h"
#include "PDFEntryRules.h"
#include "PDFFormXO.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReferenceObj.h"

namespace QORPDFCoreLib {

// Indexed by the ColorSpace value, so the order has to follow that enum.
const wchar_t* const PDFImageXO::colorSpaceNames[7] = {L"DeviceRGB", L"DeviceGray", L"DeviceCMYK", L"CalGray",
                                                       L"CalRGB",    L"Lab",        L"Unknown"};
const wchar_t* const PDFImageXO::imageFormatNames[4] = {L"imgJPEG", L"imgGIF", L"imgPNG", L"imgUnknown"};

PDFImageXO::PDFImageXO(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFXObject(byteOffset, byteSize, token), m_logger(nullptr) {
    // The logger is created last: if filling the dictionary throws, the destructor does not run,
    // and a logger allocated earlier would leak.
    CreateMandatoryDictObj();
    m_logger = new Logger(L"QORPDFCore.PDFImageXO");
}

// Each copy gets its own logger because the destructor deletes it; a shared pointer would be
// deleted twice.
PDFImageXO::PDFImageXO(const PDFImageXO& other) : PDFXObject(other), m_logger(new Logger(L"QORPDFCore.PDFImageXO")) {}

PDFImageXO::~PDFImageXO() { delete m_logger; }

PDFObj* PDFImageXO::MakeCopy() { return new PDFImageXO(*this); }

// Does not return. Callers rely on that: GetInteger, for one, goes on to use a value it has just
// found to be null.
void PDFImageXO::Fail(const wchar_t* text, e_errCodes number, const char* method, const PDFException* inner) const {
    throw PDFException(QORStringW(text), number, QORString("PDFImageXO"), QORString(method), inner);
}

void PDFImageXO::CheckEditable(const char* method) const {
    if (!isEditable()) Fail(L"Object is not editable", ERR_GENERAL, method);
}

// Width and height start at 0 so that the mandatory keys exist from the beginning; Store or the
// setters replace them later.
void PDFImageXO::CreateMandatoryDictObj() {
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"XObject"), true);
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"Subtype"), QORStringW(L"Image"), true);
    SetDictEntry<PDFInteger, int>(QORStringW(L"Width"), 0, true);
    SetDictEntry<PDFInteger, int>(QORStringW(L"Height"), 0, true);
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"ColorSpace"), QORStringW(colorSpaceNames[DeviceRGB]), true);
    SetDictEntry<PDFInteger, int>(QORStringW(L"BitsPerComponent"), 8, true);
}

bool PDFImageXO::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFXObject::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Subtype") return IsNameWithValue(value, L"Image");
    if (EntryRules::IsOneOf(key, {L"Width", L"Height", L"BitsPerComponent"}))
        return EntryRules::Is<PDFInteger>(value, doc);
    // Reading allows an array as well, although SetColorSpace writes names only.
    if (key == L"ColorSpace") return EntryRules::Is<PDFName>(value, doc) || EntryRules::Is<PDFArray>(value, doc);
    return true;
}

bool PDFImageXO::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Width", L"Height"}) && PDFXObject::VerifyDict(entries);
}

bool PDFImageXO::VerifyIsEntryMandatory(const QORStringW& key) {
    return PDFXObject::VerifyIsEntryMandatory(key) || key == L"Width" || key == L"Height";
}

ImageFormat PDFImageXO::DetectImageFormat(const QORArray<unsigned char>& bytes) {
    return ImageDecoder::DetectImageFormat(bytes);
}

void PDFImageXO::LoadFromMemory(const QORArray<unsigned char>& bytes) {
    // Decoded aside: nothing of the image changes when the file is bad.
    Store(ImageDecoder::Decode(bytes));
}

void PDFImageXO::Store(const DecodedImage& image) {
    // The mask comes first because it can fail on its size or on a missing document, and at that
    // point no entry of this image has changed. A picture with alpha therefore needs a document.
    if (!image.m_alpha.IsEmpty()) SetAlphaChannel(image.m_alpha, image.m_width, image.m_height, 8);
    SetBPC(8, true);
    // The choice has to match the pixel layout: one sample per pixel for grey, three for RGB.
    SetColorSpace(image.m_grey ? DeviceGray : DeviceRGB, true);
    SetDecodedData(image.m_pixels, GetDoc());
    SetHeight(image.m_height, true);
    SetWidth(image.m_width, true);
}

void PDFImageXO::SetAlphaChannel(const QORArray<unsigned char>& alpha, int width, int height, int bitsPerComponent) {
    CheckEditable("SetAlphaChannel");
    uint64_t pixels = 0;
    // The signs are tested before the casts, since -1 would turn into a huge unsigned number. A 4
    // x 3 image needs exactly 12 bytes; 11 or 13 are refused.
    if (width <= 0 || height <= 0 || __builtin_mul_overflow(uint64_t(width), uint64_t(height), &pixels) ||
        pixels != alpha.GetSize())
        Fail(L"Alpha channel does not hold one byte per pixel", ERR_INVALID_ARGUMENT, "SetAlphaChannel");
    PDFDoc* doc = GetDoc();
    if (doc == nullptr) Fail(L"Parent doc not set", ERR_GENERAL, "SetAlphaChannel");

    // The mask joins the document before anything else, since /SMask will refer to it as an
    // indirect object.
    PDFImageXO* mask = HandOver(new PDFImageXO(0, 0, nullptr), [&](PDFImageXO* m) { doc->CreateIndirectObj(m); });
    // A mask nothing refers to would still be written with the next save.
    auto withdraw = [&] {
        // Removed before it is deleted, so that the document never lists a freed object.
        doc->RemoveIndirectObj(mask);
        delete mask;
    };
    try {
        mask->SetFilter(QORStringW(L"FlateDecode"), true);
        mask->SetColorSpace(DeviceGray, true);
        mask->SetWidth(width, true);
        mask->SetHeight(height, true);
        mask->SetBPC(bitsPerComponent, true);
        mask->SetDecodedData(alpha, doc);
    } catch (...) {
        withdraw();
        throw;
    }

    // A second try, because a PDFException from storing the reference is wrapped and logged, while
    // errors from filling the mask above pass on unchanged. Either way the mask is withdrawn
    // first.
    try {
        HandOver(PDFReferenceObj::CreateDirect(mask), [&](PDFObj* reference) { SetSMask(reference, true); });
    } catch (const PDFException& e) {
        withdraw();
        const PDFException failure(QORStringW(L"SetAlphaChannel failed"), static_cast<e_errCodes>(e.GetErrorNumber()),
                                   QORString("PDFImageXO"), QORString("SetAlphaChannel"), &e);
        throw PDFException(failure.LogErr());
    } catch (...) {
        withdraw();
        throw;
    }
}

void PDFImageXO::WriteElement(PDFFormXO* form, const QORStringW& name, double a, double b, double c, double d, double e,
                              double f) {
    if (form == nullptr) Fail(L"writeToFormXO can't be null", ERR_INVALID_ARGUMENT, "WriteElement");
    PDFDoc* formDoc = form->GetDoc();

    PDFDictionary* resources =
        PDFDictionary::ResolveDictionary(form->GetDictEntry(QORStringW(L"Resources")), formDoc, true);
    // Missing resources, and below them a missing /XObject dictionary, are created on the way, so
    // a new form can be drawn on directly.
    if (resources == nullptr)
        resources = HandOver(new PDFDictionary(0, 0, nullptr), [&](PDFDictionary* r) { form->SetResources(r, false); });
    PDFDictionary* xobjects =
        PDFDictionary::ResolveDictionary(resources->GetDictEntry(QORStringW(L"XObject")), formDoc, true);
    if (xobjects == nullptr)
        xobjects = HandOver(new PDFDictionary(0, 0, nullptr),
                            [&](PDFObj* x) { resources->SetDictEntry(QORStringW(L"XObject"), x, true); });
    // Replacing an entry would change what earlier content with the same name paints, so a name
    // can be used once per form.
    if (xobjects->GetDictEntry(name) != nullptr)
        Fail(L"Choosen imageName already exists", ERR_INVALID_ARGUMENT, "WriteElement");

    // Read first: the content stays as it was when the reference cannot be stored.
    QORArray<unsigned char> content = form->GetDecodedData(formDoc);
    HandOver(PDFReferenceObj::CreateDirect(this),
             [&](PDFObj* reference) { xobjects->SetDictEntry(name, reference, true); });

    // The q and Q pair keeps the matrix from affecting later content. An image fills the unit
    // square, so the matrix 100 0 0 50 10 20 paints it 100 wide and 50 high with its lower left
    // corner at (10, 20).
    std::wstring text = L"q ";
    for (double number : {a, b, c, d, e, f}) text += FormatContentNumber(number) + L" ";
    text += std::wstring(L"cm /") + name.c_str() + L" Do Q";
    // Without the line break an old content ending in Q would run into the new q and read as the
    // single token Qq.
    if (!content.IsEmpty()) content.Add('\n');
    content.Append(WstringToByteArray(text));
    form->SetDecodedData(content, GetDoc());
}

void PDFImageXO::SetInteger(const wchar_t* key, int value, bool deleteOld, const char* method) {
    CheckEditable(method);
    try {
        HandOver(PDFInteger::CreateDirect(value), [&](PDFObj* obj) { SetDictEntry(QORStringW(key), obj, deleteOld); });
    } catch (const PDFException& e) {
        // The key completes the message, for example "Can't set Width", and the original error
        // travels inside with its number kept.
        const std::wstring text = std::wstring(L"Can't set ") + key;
        Fail(text.c_str(), static_cast<e_errCodes>(e.GetErrorNumber()), method, &e);
    }
}

void PDFImageXO::SetWidth(int width, bool deleteOld) { SetInteger(L"Width", width, deleteOld, "SetWidth"); }
void PDFImageXO::SetHeight(int height, bool deleteOld) { SetInteger(L"Height", height, deleteOld, "SetHeight"); }
void PDFImageXO::SetBPC(int bitsPerComponent, bool deleteOld) {
    SetInteger(L"BitsPerComponent", bitsPerComponent, deleteOld, "SetBPC");
}

void PDFImageXO::SetColorSpace(ColorSpace colorSpace, bool deleteOld) {
    CheckEditable("SetColorSpace");
    // The unsigned cast makes a negative value large, so this one comparison keeps the array index
    // below within range and refuses Unknown too.
    if (static_cast<unsigned>(colorSpace) >= static_cast<unsigned>(Unknown))
        Fail(L"ColorSpace doesn't exists", ERR_GENERAL, "SetColorSpace");
    try {
        HandOver(PDFName::CreateDirect(QORStringW(colorSpaceNames[colorSpace])),
                 [&](PDFObj* obj) { SetDictEntry(QORStringW(L"ColorSpace"), obj, deleteOld); });
    } catch (const PDFException& e) {
        Fail(L"Can't set ColorSpace", static_cast<e_errCodes>(e.GetErrorNumber()), "SetColorSpace", &e);
    }
}

void PDFImageXO::SetSMask(PDFObj* mask, bool deleteOld) {
    CheckEditable("SetSMask");
    SetDictEntry(QORStringW(L"SMask"), mask, deleteOld);
}

int PDFImageXO::GetInteger(const wchar_t* key, const wchar_t* absent, const char* method) {
    PDFObj* value = GetDictEntry(QORStringW(key));
    // A missing entry is an error, not 0, because 0 is a real value: a new image has it for width
    // and height.
    if (value == nullptr) Fail(absent, ERR_GENERAL, method);
    return PDFInteger::ResolveInteger(value, GetDoc())->GetValue();
}

int PDFImageXO::GetWidthValue() { return GetInteger(L"Width", L"Width entry not present", "GetWidthValue"); }
int PDFImageXO::GetHeightValue() { return GetInteger(L"Height", L"Height entry not present", "GetHeightValue"); }

// Takes raw samples without decoding and assumes a fixed size: 436 x 399 pixels of 3 bytes make
// 521,892 bytes.
void PDFImageXO::LoadTestData(const QORArray<unsigned char>& bytes) {
    SetDecodedData(bytes, GetDoc());
    SetBPC(8, true);
    SetColorSpace(DeviceRGB, true);
    SetWidth(436, true);
    SetHeight(399, true);
}

PDFImageXO* PDFImageXO::ResolveImageXO(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFImageXO>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
