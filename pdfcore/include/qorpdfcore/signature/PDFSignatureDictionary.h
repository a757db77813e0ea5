// Signature dictionaries: the value of a signature field. /Contents holds
// the signature (always in plain form, also in an encrypted document) and
// /ByteRange the bytes of the file it covers.
#pragma once

#include <ctime>

#include "qorpdfcore/PDFDictionary.h"

namespace QORPDFCoreLib {

class PDFArray;
class PDFByteRange;

class PDFSignatureDictionary : public PDFDictionary {
public:
    ~PDFSignatureDictionary() override;
    using PDFDictionary::VerifyDict;

    // Everything but /Contents takes part in string encryption.
    bool IsEntryEncrypted(const QORStringW& key) override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    // Every entry accepted, and /Filter, /Contents and /ByteRange present.
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;
    // /Filter the empty name, /Contents an empty hex string, /ByteRange [0 0].
    virtual void CreateMandatoryDictObj() = 0;

    void SetFilter(const QORStringW& filter);
    void SetSubFilter(const QORStringW& subFilter);
    // The dictionary owns the array from then on.
    void SetByteRange(PDFArray* byteRange);
    void SetContents(const QORArray<unsigned char>& contents);
    void SetName(const QORStringW& name);
    void SetReason(const QORStringW& reason);
    void SetLocation(const QORStringW& location);
    void SetContactInfo(const QORStringW& contactInfo);
    // The date text is stored as it is given.
    void SetM(const QORStringW& date, bool deleteOld);

    // The bytes of the /Contents hex string itself: the whole reserved space.
    const QORArray<unsigned char>& GetContentsValue() const;
    PDFByteRange GetByteRangeValue() const;
    // Seconds since 1970 (UTC); -1 when /M holds no readable date.
    time_t GetM() const;

    static PDFSignatureDictionary* ResolveSignatureDictionary(PDFObj* obj, PDFDoc* doc);

protected:
    PDFSignatureDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFSignatureDictionary(const PDFSignatureDictionary& other);
    // The /Type rule of a concrete class: a name with this text.
    bool IsTypeName(PDFObj* value, const wchar_t* expected);
    void SetDefault(const wchar_t* key, PDFObj* value);

private:
    [[noreturn]] void Fail(const wchar_t* text, const char* method) const;
    void SetText(const wchar_t* key, const QORStringW& text, const char* method);
};

// An ordinary signature: /Type, when present, is Sig.
class PDFStandardSignatureDictionary : public PDFSignatureDictionary {
public:
    PDFStandardSignatureDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFStandardSignatureDictionary(const PDFStandardSignatureDictionary& other);
    ~PDFStandardSignatureDictionary() override;
    using PDFSignatureDictionary::VerifyDict;

    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    void CreateMandatoryDictObj() override;
};

// A document time-stamp: /Type DocTimeStamp and a /SubFilter are required.
class PDFDocTSSignatureDictionary : public PDFSignatureDictionary {
public:
    PDFDocTSSignatureDictionary(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFDocTSSignatureDictionary(const PDFDocTSSignatureDictionary& other);
    ~PDFDocTSSignatureDictionary() override;
    using PDFSignatureDictionary::VerifyDict;

    PDFObj* MakeCopy() override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;
    bool VerifyDict(const PDFDictMap& entries) override;
    bool VerifyIsEntryMandatory(const QORStringW& key) override;
    void CreateMandatoryDictObj() override;
};

}  // namespace QORPDFCoreLib
