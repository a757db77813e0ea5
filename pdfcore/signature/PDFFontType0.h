// The embedded composite font of a signature's text: a Type0 font with the
// encoding /Identity-H over one CIDFontType2 descendant that embeds the
// whole TrueType font file. Codes are the UTF-16 code units of the text.
#pragma once

#include "FreeTypeFacade.h"
#include "PDFFont.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFReferenceObj.h"

namespace QORPDFCoreLib {

class PDFFontCIDSystemInfo;
class PDFFontDescriptor;

class PDFFontType0 : public PDFFont {
public:
    // PDFException ERR_GENERAL when FreeType cannot start.
    PDFFontType0(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFontType0(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                 unsigned int generationNumber, bool inObjectStream, PDFToken* token);
    PDFFontType0& operator=(const PDFFontType0&) = delete;
    ~PDFFontType0() override;
    // A font read from a document is its dictionary, and copies as one (a
    // newer revision reads it through such a copy). A loaded font owns a
    // face and a tree of indirect objects: it cannot be copied (PDFException
    // ERR_GENERAL).
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFFont::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;
    void CreateImmutableDictObjs() override;

    // Loads the font file and writes the font's tree into its document (the
    // font must already be one of its indirect objects). False when the
    // bytes are no TrueType-outline font or the tree cannot be written; the
    // font is then not loaded, even when an earlier load succeeded.
    // PDFException ERR_GENERAL when the font is not editable.
    virtual bool LoadFromMemory(const QORArray<unsigned char>& fontFile);
    // The width in inches of the text set at fontSize points, kerning
    // included. PDFException ERR_GENERAL "Font not loaded" before a successful load.
    virtual double GetTextWidth(const QORStringW& text, double fontSize);
    bool IsLoaded() const { return m_loaded; }

    // /Encoding as stored; null when absent.
    PDFObj* GetEncoding() const;
    // /DescendantFonts as an array, references followed; null when absent.
    PDFArray* GetDescendantFonts() const;
    // /ToUnicode as the reference stored; null when absent.
    PDFReferenceObj* GetToTunicode() const;
    void SetEncoding(const QORStringW& name, bool deleteOld);
    void SetEncoding(const QORArray<unsigned char>& cmap, bool reuse);
    void SetToUnicode(const QORArray<unsigned char>& cmap, bool reuse);
    // The array belongs to the font once stored; on failure it stays the
    // caller's.
    void SetDescendantFonts(PDFArray* array, bool deleteOld);

    static PDFFontType0* ResolvePDFFontType0(PDFObj* obj, PDFDoc* doc);

private:
    // The dictionary alone; the copy holds no face.
    PDFFontType0(const PDFFontType0& other);

    Logger m_logger;
    FreeTypeFacade m_facade;
    bool m_loaded;
};

class PDFFontCIDFontType2 : public PDFFont {
public:
    PDFFontCIDFontType2(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFontCIDFontType2(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                        unsigned int generationNumber, bool inObjectStream, PDFToken* token);
    PDFFontCIDFontType2(const PDFFontCIDFontType2& other);
    ~PDFFontCIDFontType2() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFFont::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;
    void CreateImmutableDictObjs() override;

    // The entries resolved to their types, references followed; null when
    // absent, PDFException ERR_INVALID_ARGUMENT "obj has bad data type" for another type.
    PDFFontCIDSystemInfo* GetCIDSystemInfo() const;
    PDFFontDescriptor* GetFontDescriptor() const;
    PDFInteger* GetDW() const;
    PDFArray* GetW() const;
    PDFArray* GetDW2() const;
    PDFArray* GetW2() const;
    // /CIDToGIDMap as stored (a name or a reference); null when absent.
    PDFObj* GetCIDToGIDMap() const;

    // A value handed over belongs to the font once stored; on failure it
    // stays the caller's. PDFException ERR_GENERAL when the font is not editable, ERR_INVALID_ARGUMENT
    // "Not allowed value for this key" for a value of the wrong type.
    void SetCIDSystemInfo(PDFReferenceObj* info, bool deleteOld);
    void SetFontDescriptor(PDFReferenceObj* descriptor, bool deleteOld);
    void SetDW(PDFInteger* width, bool deleteOld);
    void SetW(PDFArray* widths, bool deleteOld);
    void SetDW2(PDFArray* metrics, bool deleteOld);
    void SetW2(PDFArray* metrics, bool deleteOld);
    void SetCIDToGIDMap(const QORStringW& name, bool deleteOld);
    // The map as a FlateDecode stream (a new indirect one, or the one
    // already there when reuse is set).
    void SetCIDToGIDMap(const QORArray<unsigned char>& map, bool reuse);

    static PDFFontCIDFontType2* ResolvePDFFontCIDFontType2(PDFObj* obj, PDFDoc* doc);

private:
    void SetEntry(const wchar_t* key, PDFObj* value, bool deleteOld, const char* method);

    Logger m_logger;
};

}  // namespace QORPDFCoreLib
