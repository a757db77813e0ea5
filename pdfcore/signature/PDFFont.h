// The dictionaries an embedded composite font is made of: the font base,
// the font descriptor (which also embeds the font file) and the
// CIDSystemInfo dictionary of a CID font.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFName.h"

namespace QORPDFCoreLib {

class PDFFont : public PDFDictionary {
public:
    PDFFont(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFont(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber, unsigned int generationNumber,
            bool inObjectStream, PDFToken* token);
    PDFFont(const PDFFont& other);
    ~PDFFont() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;
    // Sets the entries every font of the class has: /Type /Font here.
    virtual void CreateImmutableDictObjs();

    // The entry as a name, references followed; null when absent.
    PDFName* GetType() const;
    PDFName* GetSubtype() const;
    PDFName* GetBaseFont() const;
    // PDFException ERR_GENERAL "Object is not editable" or "Parent doc not set"; a
    // refused value: "Can't set BaseFont" / "Can't set Subtype" with the
    // cause inside (class "PDFFont").
    void SetBaseFont(const QORStringW& name, bool deleteOld);
    void SetSubtype(const QORStringW& name, bool deleteOld);

    static PDFFont* ResolvePDFFont(PDFObj* obj, PDFDoc* doc);

protected:
    void SetNameEntry(const wchar_t* key, const QORStringW& name, bool deleteOld, const char* method);

private:
    Logger m_logger;
};

class PDFFontDescriptor : public PDFDictionary {
public:
    PDFFontDescriptor(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFontDescriptor(const PDFFontDescriptor& other);
    ~PDFFontDescriptor() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    // /FontBBox as an array, references followed; null when absent.
    PDFArray* GetFontBBox() const;
    void SetFontBBox(double llx, double lly, double urx, double ury, bool deleteOld);
    // Embeds the font file as a FlateDecode stream with /Length1 (a new
    // indirect stream, or the one already there when reuse is set).
    void SetFontFile2(const QORArray<unsigned char>& fontFile, bool reuse);
    void SetFontName(const QORStringW& name, bool deleteOld);
    void SetFlags(int flags, bool deleteOld);
    void SetItalicAngle(int angle, bool deleteOld);
    void SetAscent(double value, bool deleteOld);
    void SetDescent(double value, bool deleteOld);
    void SetCapHeight(double value, bool deleteOld);
    void SetStemV(int value, bool deleteOld);

    static PDFFontDescriptor* ResolveFontDescriptor(PDFObj* obj, PDFDoc* doc);

private:
    void CheckEditable(const char* method) const;
    template <class T, class V>
    void SetEntry(const char* method, const wchar_t* key, const V& value, bool deleteOld);

    Logger m_logger;
};

class PDFFontCIDSystemInfo : public PDFDictionary {
public:
    PDFFontCIDSystemInfo(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFFontCIDSystemInfo(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                         unsigned int generationNumber, bool inObjectStream, PDFToken* token);
    PDFFontCIDSystemInfo(const PDFFontCIDSystemInfo& other);
    ~PDFFontCIDSystemInfo() override;
    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    using PDFDictionary::VerifyDict;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;

    // The text of the entry in the locale's character set; empty when it
    // cannot be converted. PDFException ERR_INVALID_ARGUMENT when the entry is no string.
    QORString GetRegistry();
    QORString GetOrdering();
    // PDFException ERR_INVALID_ARGUMENT when /Supplement is no integer.
    int GetSupplement();
    // Texts in the locale's character set, stored as literal strings.
    void SetRegistry(const QORString& text, bool deleteOld);
    void SetOrdering(const QORString& text, bool deleteOld);
    void SetSupplement(int value, bool deleteOld);

    static PDFFontCIDSystemInfo* ResolvePDFFontCIDSystemInfo(PDFObj* obj, PDFDoc* doc);

private:
    void CheckEditable(const char* method) const;
    QORString GetText(const wchar_t* key);
    void SetText(const wchar_t* key, const QORString& text, bool deleteOld, const char* method);

    Logger m_logger;
};

// Makes an indirect object of a dictionary's document hold a stream entry:
// `bytes` as the stream's data, compressed with FlateDecode, and `key` of
// `owner` a reference to it. With reuse, a stream already under the key is
// given the new data instead of making a new one. With withLength1 the
// stream's /Length1 holds the byte count. Not editable, no document:
// PDFException ERR_GENERAL (class `cls`, method `method`); the reference refused:
// PDFException ERR_INVALID_ARGUMENT `failure` with the cause inside, logged at Error level. On
// any failure a stream made here is withdrawn from the document again.
void StoreStreamEntry(PDFDictionary* owner, const wchar_t* key, const QORArray<unsigned char>& bytes, bool reuse,
                      bool withLength1, const char* cls, const char* method, const wchar_t* failure);

// Setters of typed entries share these checks: editable, then (when asked)
// part of a document; PDFException ERR_GENERAL of class `cls` and method `method`.
void RequireEditableEntry(const PDFDictionary* dict, const char* cls, const char* method, bool needsDoc);

}  // namespace QORPDFCoreLib
