// Pages and the inner nodes of the page tree.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"

namespace QORPDFCoreLib {

class PDFPageTreeNode;

class PDFPage : public PDFDictionary {
public:
    PDFPage(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFPage(const PDFPage& other);
    ~PDFPage() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    // The /Parent node; null without one.
    PDFPageTreeNode* GetParentPage();
    // The own box, else the nearest ancestor's (crop box: else the media box
    // when asked); null when none.
    PDFArray* GetMediaBox();
    PDFArray* GetCropBox(bool useMediaBox);
    // Of the crop box (else media box), in user units or millimetres.
    double GetHeight(bool metric);
    double GetWidth(bool metric);
    // The clockwise turn a viewer gives the page: its own /Rotate, else the
    // nearest ancestor's, as 0, 90, 180 or 270; 0 without one, or for one
    // that is not a whole multiple of 90.
    int GetRotate();
    void SetParentPage(PDFPageTreeNode* node, bool deleteOld);
    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info);

    static PDFPage* ResolvePage(PDFObj* obj, PDFDoc* doc);

protected:
    // /Parent chains longer than this are taken for loops.
    enum { MaxTreeDepth = PDF_MAX_NESTING_DEPTH };
    PDFArray* FindMediaBox(int depth);
    PDFArray* FindCropBox(bool useMediaBox, int depth);
    int FindRotate(int depth);
    double Size(bool metric, bool height);

    Logger* m_pageLogger;
};

class PDFPageTreeNode : public PDFPage {
public:
    PDFPageTreeNode(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFPageTreeNode(const PDFPageTreeNode& other);
    ~PDFPageTreeNode() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFPage::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    static PDFPageTreeNode* ResolvePageTreeNode(PDFObj* obj, PDFDoc* doc);

private:
    Logger* m_nodeLogger;
};

}  // namespace QORPDFCoreLib
