// A visible signature: a box on a page drawn as a layered appearance (a
// frame form over a blank layer n0 and a content layer n2). The content
// layer shows a background image stretched over the box, a foreground image
// with its aspect kept, and a text fitted at the largest font size in an
// embedded TrueType font.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFSize.h"
#include "qorpdfcore/signature/PDFImage.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFFormXO;
class PDFPage;

class PDFSigAppVisible : public PDFSignatureAppearance {
public:
    PDFSigAppVisible();
    PDFSigAppVisible(const PDFSigAppVisible& other);
    // Copies everything but the logger.
    PDFSigAppVisible& operator=(const PDFSigAppVisible& other);
    ~PDFSigAppVisible() override;

    PDFFormXO* PrepareAppearanceObj(PDFDoc* doc) const override;
    PDFSignatureAppearance* Clone() const override;
    // The widget's rectangle in the page's user space. The offsets and
    // sizes are those of the page as a viewer shows it (turned clockwise by
    // its /Rotate), counted from the lower-left corner of the visible box
    // (crop box, else media box): [L B L+W B+H] on a page that is not
    // turned, the same box turned back into user space on one that is. The
    // appearance is turned alike, so that it reads upright.
    PDFArray* CreateSignatureRectangle(PDFDoc* doc) const override;
    int GetSignaturePage() const override { return m_signaturePage; }
    // Checks that the box is set and lies on the page, and turns a negative
    // left or bottom offset (measured from the right or top edge) into the
    // offset from the left or bottom edge. Errors: PDFCoreException ERR_INVALID_ARGUMENT.
    void VerifySettings(PDFDoc* doc) const override;

    // Each size is kept as a clone.
    void SetLeft(const PDFSize& left);
    void SetBottom(const PDFSize& bottom);
    void SetWidth(const PDFSize& width);
    void SetHeight(const PDFSize& height);
    // 1-based; checked by VerifySettings.
    void SetSignaturePage(int page);
    // Line feeds and carriage returns break lines; spaces separate words.
    void SetText(const qorstd::QORStringW& text);
    void SetFgImage(const PDFImage& image);
    void SetBgImage(const PDFImage& image);
    // Font files are read whole: a larger one is refused.
    enum : size_t { MaxFontFileBytes = size_t(64) << 20 };
    // A TrueType font file, its path taken as UTF-8: a regular file of at
    // most MaxFontFileBytes. PDFCoreException ERR_FILE_OPEN when it cannot be opened or
    // is not a regular file (a directory, a FIFO, a device: never read nor
    // waited on), ERR_INVALID_ARGUMENT when it is larger; nothing is stored then. The file is
    // checked the same way again each time it is read.
    void SetFontFile(const qorstd::QORStringW& path);

    // Logs the text with the code at Error level and throws
    // PDFCoreException(code, "PDFCore error").
    [[noreturn]] void HandleError(e_errCodes code, const qorstd::QORStringW& text) const;

    // The words of a text as the text block takes them: each ends in one
    // space; a line feed, a carriage return or both give the line break
    // "\n ".
    static qorstd::QORVector<qorstd::QORStringW> SplitWords(const qorstd::QORStringW& text);

private:
    // The content layer: images and text.
    PDFFormXO* CreateBaseN2Object(PDFDoc* doc) const;
    // Raises the errors of SetFontFile for a font file that does not do;
    // appends the file to bytes when it is not null.
    void CheckFontFile(const qorstd::QORStringW& path, qorstd::QORArray<unsigned char>* bytes) const;
    qorstd::QORArray<unsigned char> ReadFontFile() const;
    void SetSize(PDFSize*& slot, const PDFSize& value);
    void CopySizes(const PDFSigAppVisible& other);
    void DeleteSizes();

    Logger* m_logger;
    qorstd::QORStringW m_text;
    int m_signaturePage;
    PDFImage m_bgImage;
    PDFImage m_fgImage;
    PDFSize* m_left;
    PDFSize* m_bottom;
    PDFSize* m_width;
    PDFSize* m_height;
    qorstd::QORStringW m_fontFile;
};

}  // namespace QORPDFCoreLib
