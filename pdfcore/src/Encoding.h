// Text encodings of PDF strings: bytes <-> wide text.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

using qorstd::QORArray;
using qorstd::QORStringW;

// Encodings are made as local objects; none is deleted through this base.
class Encoding {
public:
    virtual QORArray<unsigned char> GetBytes(const QORStringW& text) = 0;
    virtual QORStringW GetString(const QORArray<unsigned char>& bytes);
    virtual QORStringW GetString(const unsigned char* bytes, unsigned long count) = 0;

protected:
    ~Encoding() {}
};

// The one-byte PDFDocEncoding. A character it lacks, or one of its three
// undefined bytes, aborts the conversion with a PDFException.
class PDFDocEncoding : public Encoding {
public:
    using Encoding::GetString;
    QORArray<unsigned char> GetBytes(const QORStringW& text) override;
    QORStringW GetString(const unsigned char* bytes, unsigned long count) override;

    unsigned char wctomb(unsigned int codePoint);
    unsigned int mbtowc(unsigned char byte);
};

// UTF-16 in either byte order. Decoding follows a byte-order mark when the
// bytes start with one.
class UTF16Encoding : public Encoding {
public:
    UTF16Encoding(bool bigEndian, bool byteOrderMark) : m_bigEndian(bigEndian), m_byteOrderMark(byteOrderMark) {}
    using Encoding::GetString;
    QORArray<unsigned char> GetBytes(const QORStringW& text) override;
    QORStringW GetString(const unsigned char* bytes, unsigned long count) override;

private:
    bool m_bigEndian;
    bool m_byteOrderMark;
};

// 7-bit ASCII; any other character or byte empties the whole result.
class ASCIIEncoding : public Encoding {
public:
    using Encoding::GetString;
    QORArray<unsigned char> GetBytes(const QORStringW& text) override;
    QORStringW GetString(const unsigned char* bytes, unsigned long count) override;
};

}  // namespace QORPDFCoreLib
