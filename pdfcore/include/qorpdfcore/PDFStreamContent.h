// The stream object: a dictionary and the bytes that stand between stream
// and endstream, with its /Filter chain.
#pragma once

#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFilter.h"

namespace QORPDFCoreLib {

class PDFStreamContent : public PDFDictionary {
public:
    PDFStreamContent(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    PDFStreamContent(const PDFStreamContent& other);
    using PDFDictionary::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFStreamContent() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    bool IsEqual(PDFObj* other) override;
    void Decrypt() override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override;
    bool VerifyDictEntry(const QORStringW& key, PDFObj* value) override;

    // The encoded bytes, as in the file.
    QORArray<unsigned char> GetData() const { return m_encodedData; }
    const QORArray<unsigned char>& Data() const { return m_encodedData; }
    void SetData(const QORArray<unsigned char>& data);
    void SetData(QORArray<unsigned char>&& data);
    // The bytes after the /Filter chain, decoded afresh on every call.
    QORArray<unsigned char> GetDecodedData(PDFDoc* doc);
    // Stores bytes run through the /Filter chain.
    void SetDecodedData(const QORArray<unsigned char>& data, PDFDoc* doc);
    // The low byte of every character, through the /Filter chain.
    void SetDecodedData(const QORStringW& text, PDFDoc* doc);
    QORArray<unsigned char> DecodeData(const QORArray<unsigned char>& data, PDFDoc* doc);
    QORArray<unsigned char> EncodeData(const QORArray<unsigned char>& data, unsigned long& offset, bool encrypt);
    QORArray<unsigned char> DecodeDataWithFilter(const QORStringW& name, const QORArray<unsigned char>& data);
    QORArray<unsigned char> EncodeDataWithFilter(const QORStringW& name, const QORArray<unsigned char>& data);
    QORArray<unsigned char> EncryptData(const QORArray<unsigned char>& data);
    bool IsDecryptionRequired(PDFDoc* doc);
    bool Compare(PDFStreamContent* other, QORVector<QORStringW>& onlyHere, QORVector<QORStringW>& differing,
                 QORVector<QORStringW>& onlyThere, bool& dataDiffers);
    const DecodeParms& GetDecodeParms() const { return m_decodeParms; }

    // Where its data stood in the input it was read from, and whether they
    // stood there in the tight form: the keyword stream and one end of line
    // (CR LF or LF) before them, at most one end of line and endstream
    // right where /Length ends them. A stream made in memory: 0 and tight.
    unsigned long GetDataOffset() const { return m_dataOffset; }
    bool GetClosedTightly() const { return m_closedTightly; }
    void SetDataPlacement(unsigned long offset, bool tight) {
        m_dataOffset = offset;
        m_closedTightly = tight;
    }

    // Stores the filter (a name or an array of names) under /Filter.
    void SetFilter(PDFObj* filter, bool deleteOld);
    void SetFilter(const QORStringW& name, bool deleteOld);

    static PDFStreamContent* ResolveStreamContent(PDFObj* obj, PDFDoc* doc);

private:
    [[noreturn]] void StreamError(const wchar_t* text, e_errCodes number, const char* method,
                                  const PDFException* inner = nullptr) const;
    QORArray<unsigned char> Decode(const QORStringW& name, const QORArray<unsigned char>& data, PDFDoc* budget);
    QORArray<unsigned char> ApplyChain(const QORArray<unsigned char>& data, PDFDoc* doc, bool decode,
                                       const char* chainMethod);

    QORArray<unsigned char> m_encodedData;
    DecodeParms m_decodeParms;
    unsigned long m_dataOffset = 0;
    bool m_closedTightly = true;
};

}  // namespace QORPDFCoreLib
