// String objects: the raw bytes of a PDF string with text, ASCII and byte
// views, PDF dates, and encryption through the document's security handler.
#pragma once

#include <string>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {

class PDFString : public PDFObj {
public:
    enum StringType { TextString = 0, ASCIIString = 1, ByteString = 2 };

    using PDFObj::Encode;

    void FillInstanceViaToken(PDFToken* token) override = 0;
    QORStringW ToString(int depth, bool noIndent) const override = 0;
    bool IsEqual(PDFObj* other) override;
    void Decrypt() override;
    QORArray<unsigned char> Encode(unsigned long& offset) override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override = 0;
    // Seconds since 1970-01-01 00:00:00 UTC of the text read as a PDF date.
    virtual long DecodeDate();

    const QORArray<unsigned char>& GetByteString() const { return m_bytes; }
    // UTF-16 after a byte-order mark, else PDFDocEncoding.
    QORStringW GetTextString() const;
    QORStringW GetASCIIString() const;
    QORStringW GetString(StringType type);

    void SetTextString(const QORStringW& text);
    void SetASCIIString(const QORStringW& text);
    void SetByteString(const QORArray<unsigned char>& bytes);
    void SetString(const QORStringW& text, StringType type);
    // Takes the bytes that were written into the file in place of this
    // loaded string's own; nothing is marked to be saved.
    void FollowWrittenBytes(const QORArray<unsigned char>& bytes) {
        m_bytes = bytes;
        m_written.RemoveAll();
    }

    // The bytes encrypted for this object; the string keeps its own bytes.
    QORArray<unsigned char> EncryptData(const QORArray<unsigned char>& bytes);

    // -1 (dates) or the empty text when the object is no string or its text
    // cannot be read.
    static long ResolveDateValue(PDFObj* obj, PDFDoc* doc);
    static QORStringW ResolveTextStringValue(PDFObj* obj, PDFDoc* doc);

protected:
    PDFString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    // True when the bytes are written encrypted: asked for and the document is.
    bool WritesEncrypted(bool encrypt) const;

    // Takes the token's bytes and its spelling.
    void FillFromToken(PDFToken* token);
    // The spelling read, when it is written again: a string is written as
    // it was read until it changes or is decrypted. Readers differ on some
    // spellings (a raw CR or CR LF is one line feed for some, the bytes as
    // they stand for others); written as read, each reads what it read.
    bool WritesAsRead(bool encrypt) const { return !m_written.IsEmpty() && !WritesEncrypted(encrypt); }
    QORArray<unsigned char> EncodeAsRead(unsigned long& offset);

    QORArray<unsigned char> m_bytes;
    // The string as the file spells it, delimiters included; empty for a
    // string made or changed in memory.
    QORArray<unsigned char> m_written;
};

class PDFLiteralString : public PDFString {
public:
    PDFLiteralString(unsigned int byteOffset, unsigned int byteSize, PDFToken* token);
    using PDFString::Encode;

    void FillInstanceViaToken(PDFToken* token) override;
    ~PDFLiteralString() override;
    QORStringW ToString(int depth, bool noIndent) const override;
    PDFObj* MakeCopy() override;
    QORArray<unsigned char> Encode(unsigned long& offset, bool encrypt) override;

    std::wstring EncodeToWstring(bool encrypt);

    // The complete literal syntax, parentheses included, with a line
    // continuation after every 200 or so written characters.
    static std::wstring EncodeToWstring(const QORArray<unsigned char>& bytes);
    static PDFLiteralString* CreateDirect(const QORStringW& text, StringType type);
    static PDFLiteralString* ResolveLiteralString(PDFObj* obj, PDFDoc* doc);
    // The octal digits of a byte read as a decimal number: 255 gives 377.
    static int DecToOct(char c);
};

}  // namespace QORPDFCoreLib
