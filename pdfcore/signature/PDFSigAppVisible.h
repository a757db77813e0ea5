// A visible signature: a box on a page drawn as a layered appearance (a
// frame form over a blank layer n0 and a content layer n2). The content
// layer shows a background image stretched over the box, a foreground image
// with its aspect kept, and a text fitted at the largest font size in an
// embedded TrueType font.
#pragma once

#include "Logger.h"
#include "PDFCoreException.h"
#include "PDFImage.h"
#include "PDFSignatureAppearance.h"
#include "PDFSize.h"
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
    // [L B L+W B+H] in the page's user space: the offsets count from the
    // lower-left corner of the page's visible box (crop box, else media
    // box), wherever that corner stands.
    PDFArray* CreateSignatureRectangle(PDFDoc* doc) const override;
    int GetSignaturePage() const override { return m_signaturePage; }
    // Checks that the box is set and lies on the page, and turns a negative
    // left or bottom offset (measured from the right or top edge) into the
    // offset from the left or bottom edge. Errors: PDFCoreException 3.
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
    // A TrueType font file, its path taken as UTF-8. PDFCoreException 5 when
    // it cannot be opened; nothing is stored then.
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
