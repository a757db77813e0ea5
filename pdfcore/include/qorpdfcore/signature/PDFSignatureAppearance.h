// What a signer needs to place a signature widget: a rectangle, a page and a
// normal appearance form. The invisible appearance is a zero-size widget on
// page 1 with an empty form.
#pragma once

#include "qorpdfcore/Logger.h"

namespace QORPDFCoreLib {

class PDFDoc;
class PDFArray;
class PDFFormXO;

class PDFSignatureAppearance {
public:
    virtual ~PDFSignatureAppearance() {}
    // The form the widget's /AP /N refers to, already an indirect object of
    // the document (which owns it).
    virtual PDFFormXO* PrepareAppearanceObj(PDFDoc* doc) const = 0;
    // A new appearance the caller owns.
    virtual PDFSignatureAppearance* Clone() const = 0;
    // The widget's /Rect: a new direct array the caller owns.
    virtual PDFArray* CreateSignatureRectangle(PDFDoc* doc) const = 0;
    // 1-based.
    virtual int GetSignaturePage() const = 0;
    // Throws when the appearance cannot be placed in this document.
    virtual void VerifySettings(PDFDoc* doc) const;
};

class PDFSigAppInvisible : public PDFSignatureAppearance {
public:
    PDFSigAppInvisible();
    PDFSigAppInvisible(const PDFSigAppInvisible& other);
    // Nothing to copy: the logger stays.
    PDFSigAppInvisible& operator=(const PDFSigAppInvisible&) { return *this; }
    ~PDFSigAppInvisible() override;

    PDFFormXO* PrepareAppearanceObj(PDFDoc* doc) const override;
    PDFSignatureAppearance* Clone() const override;
    // [0 0 0 0]
    PDFArray* CreateSignatureRectangle(PDFDoc* doc) const override;
    int GetSignaturePage() const override { return 1; }

private:
    Logger* m_logger;
};

}  // namespace QORPDFCoreLib
