// Image XObjects: an uncompressed raster of 8-bit samples decoded from a
// JPEG, PNG or GIF file, with a second image as soft mask when the source
// carries transparency, placed on a form under a resource name.
#pragma once

#include "ImageDecoders.h"
#include "PDFXObject.h"
#include "qorpdfcore/Logger.h"

namespace QORPDFCoreLib {

class PDFFormXO;

class PDFImageXO : public PDFXObject {
public:
    enum ColorSpace { DeviceRGB = 0, DeviceGray = 1, DeviceCMYK = 2, CalGray = 3, CalRGB = 4, Lab = 5, Unknown = 6 };
    static const wchar_t* const colorSpaceNames[7];
    static const wchar_t* const imageFormatNames[4];

    // /Type XObject, /Subtype Image, /Width 0, /Height 0, /ColorSpace
    // DeviceRGB, /BitsPerComponent 8.
    PDFImageXO(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // Copies entries and stream bytes; adds no default entry.
    PDFImageXO(const PDFImageXO& other);
    ~PDFImageXO() override;
    using PDFXObject::VerifyDict;

    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    void CreateMandatoryDictObj();

    static ImageFormat DetectImageFormat(const QORArray<unsigned char>& bytes);
    // Decodes a JPEG, PNG or GIF file into this image (the image must
    // belong to a document: a soft mask is made an indirect object of it).
    // The data are stored through the /Filter in force, so set it first.
    // A failed decoding leaves the image as it was.
    void LoadFromMemory(const QORArray<unsigned char>& bytes);
    // Makes a DeviceGray soft mask of one byte per pixel (255 opaque) and
    // refers to it under /SMask. PDFException ERR_INVALID_ARGUMENT when the bytes are not one
    // per pixel; "SetAlphaChannel failed" when /SMask cannot be stored, in
    // which case the mask is withdrawn from the document again.
    void SetAlphaChannel(const QORArray<unsigned char>& alpha, int width, int height, int bitsPerComponent);
    // Draws the image on the form with the matrix [a b c d e f] under the
    // resource name, which must be new in the form's /XObject resources.
    // The image must be an indirect object.
    void WriteElement(PDFFormXO* form, const QORStringW& name, double a, double b, double c, double d, double e,
                      double f);

    void SetWidth(int width, bool deleteOld);
    void SetHeight(int height, bool deleteOld);
    void SetBPC(int bitsPerComponent, bool deleteOld);
    void SetColorSpace(ColorSpace colorSpace, bool deleteOld);
    // The image owns the value once stored; on failure it stays the caller's.
    void SetSMask(PDFObj* mask, bool deleteOld);
    // /Width and /Height, references followed; PDFException ERR_GENERAL when absent.
    int GetWidthValue();
    int GetHeightValue();

    // Stores a raster of 436 × 399 RGB pixels as it is.
    void LoadTestData(const QORArray<unsigned char>& bytes);

    static PDFImageXO* ResolveImageXO(PDFObj* obj, PDFDoc* doc);

private:
    [[noreturn]] void Fail(const wchar_t* text, e_errCodes number, const char* method,
                           const PDFException* inner = nullptr) const;
    void CheckEditable(const char* method) const;
    void SetInteger(const wchar_t* key, int value, bool deleteOld, const char* method);
    int GetInteger(const wchar_t* key, const wchar_t* absent, const char* method);
    // Takes a decoded image: soft mask first, then the image's own entries.
    void Store(const DecodedImage& image);

    Logger* m_logger;
};

}  // namespace QORPDFCoreLib
