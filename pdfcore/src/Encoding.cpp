/*
 * Converts between wide text and the bytes of PDF strings in PDFDocEncoding, UTF-16 and ASCII.
 * Each encoder goes through StringUtils or iconv for the wide-character side and handles its own
 * byte layout. Decoded text ends at its first U+0000, whichever encoding produced it.
 * PDFDocEncoding reports an unmappable character or byte by exception, whereas ASCII answers with
 * an empty result.
 */
#include "Encoding.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "StringUtils.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorstd/Utils.h"

namespace QORPDFCoreLib {

namespace {

// A wide text up to its first U+0000.
QORStringW UpToNul(const std::wstring& text) { return QORStringW(text.c_str()); }

// Bytes 0x18 to 0x1F: the spacing diacritics.
const unsigned int kLowTable[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

// Bytes 0x7F to 0xAF; U+FFFD marks the three undefined codes.
const unsigned int kHighTable[0x31] = {
    0xFFFD,                                                          // 7F
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044,  // 80-87
    0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018,  // 88-8F
    0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160,  // 90-97
    0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD,  // 98-9F
    0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,  // A0-A7
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0xFFFD, 0x00AE, 0x00AF   // A8-AF
};

// The code point is printed in lower-case hex with at least four digits, so U+4E2D appears as
// "U+4e2d".
[[noreturn]] void Unrepresentable(unsigned int codePoint) {
    wchar_t text[128];
    std::swprintf(text, sizeof(text) / sizeof(text[0]),
                  L"Supplied Unicode character (U+%04x) cannot be represented in PDFDocEncoding", codePoint);
    throw PDFException(QORStringW(text), ERR_GENERAL, QORString("PDFDocEncoding"), QORString("wctomb"));
}

}  // namespace

// Forwards to the pointer overload of the actual encoding, so subclasses implement decoding once.
QORStringW Encoding::GetString(const QORArray<unsigned char>& bytes) {
    return GetString(bytes.GetData(), bytes.GetSize());
}

// ---- PDFDocEncoding

unsigned int PDFDocEncoding::mbtowc(unsigned char byte) {
    // A byte outside the two tables is its own code point. Byte 0x80 is entry 1 of the high table
    // and gives U+2022; 0x7F, 0x9F and 0xAD hit the U+FFFD marker and throw.
    unsigned int cp = byte;
    if (byte >= 0x18 && byte <= 0x1F) cp = kLowTable[byte - 0x18];
    if (byte >= 0x7F && byte <= 0xAF) cp = kHighTable[byte - 0x7F];
    if (cp == 0xFFFD)
        throw PDFException(QORStringW(L"Invalid character code in input sequence"), ERR_GENERAL,
                           QORString("PDFDocEncoding"), QORString("mbtowc"));
    return cp;
}

unsigned char PDFDocEncoding::wctomb(unsigned int cp) {
    // These ranges, with the next line's, are the codes whose byte equals the code point. U+00A0
    // is left out because byte 0xA0 stands for U+20AC, and U+00AD because its byte is undefined.
    if (cp <= 0x17 || (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xB0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    if ((cp >= 0xA1 && cp <= 0xAC) || cp == 0xAE || cp == 0xAF) return static_cast<unsigned char>(cp);
    // The index gives the byte back: U+02C6 is entry 2, hence 0x1A.
    for (unsigned int i = 0; i < 8; ++i)
        if (kLowTable[i] == cp) return static_cast<unsigned char>(0x18 + i);
    // U+20AC is entry 33, and 0x7F + 33 is 0xA0. U+FFFD must not match, or the marker for
    // undefined codes would be encoded as 0x7F.
    for (unsigned int i = 0; i < sizeof(kHighTable) / sizeof(kHighTable[0]); ++i) {
        // The Latin-1 entries of the table are handled above; only the
        // characters that move to another byte are looked up here.
        if (kHighTable[i] == cp && cp > 0xFF && cp != 0xFFFD) return static_cast<unsigned char>(0x7F + i);
    }
    Unrepresentable(cp);
}

QORArray<unsigned char> PDFDocEncoding::GetBytes(const QORStringW& text) {
    const QORArray<unsigned int> codePoints = StringUtils::WstringToUtf32(text, false);
    QORArray<unsigned char> bytes(codePoints.GetSize());
    // One byte per code point; the first one without a byte throws, and no partial result is
    // returned.
    for (size_t i = 0; i < codePoints.GetSize(); ++i) bytes.Add(wctomb(codePoints.GetAt(i)));
    return bytes;
}

QORStringW PDFDocEncoding::GetString(const unsigned char* bytes, unsigned long count) {
    if (bytes == nullptr || count == 0) return QORStringW();
    QORArray<unsigned int> codePoints(count);
    // Every byte is mapped before the text is cut at a zero, so an undefined byte after the zero
    // still throws. The bytes 41 00 42 give "A".
    for (unsigned long i = 0; i < count; ++i) codePoints.Add(mbtowc(bytes[i]));
    return UpToNul(StringUtils::Utf32ToWideChar(codePoints));
}

// ---- UTF16Encoding

QORArray<unsigned char> UTF16Encoding::GetBytes(const QORStringW& text) {
    const QORArray<unsigned short> units = StringUtils::WstringToUtf16(text, m_byteOrderMark);
    QORArray<unsigned char> bytes(units.GetSize() * 2);
    for (size_t i = 0; i < units.GetSize(); ++i) {
        const unsigned short u = units.GetAt(i);
        const unsigned char high = static_cast<unsigned char>(u >> 8);
        const unsigned char low = static_cast<unsigned char>(u & 0xFF);
        // The unit 0x20AC is written as 20 AC in big-endian order and as AC 20 in little-endian
        // order.
        bytes.Add(m_bigEndian ? high : low);
        bytes.Add(m_bigEndian ? low : high);
    }
    return bytes;
}

QORStringW UTF16Encoding::GetString(const unsigned char* bytes, unsigned long count) {
    if (bytes == nullptr || count == 0) return QORStringW();
    // A mark at the start overrides the configured order for this call only and is not part of the
    // text: FF FE 41 00 gives "A" even from a big-endian object.
    bool bigEndian = m_bigEndian;
    unsigned long start = 0;
    if (count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        bigEndian = true;
        start = 2;
    } else if (count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        bigEndian = false;
        start = 2;
    }
    // An odd last byte has no partner: it is dropped.
    QORArray<unsigned short> units((count - start) / 2);
    // Five bytes with a mark leave three: one unit is read from positions 2 and 3, and position 4
    // fails the test.
    for (unsigned long i = start; i + 1 < count; i += 2) {
        const unsigned short first = bytes[i];
        const unsigned short second = bytes[i + 1];
        units.Add(static_cast<unsigned short>(bigEndian ? (first << 8) | second : (second << 8) | first));
    }
    return UpToNul(StringUtils::Utf16ToWideChar(units));
}

// ---- ASCIIEncoding

QORArray<unsigned char> ASCIIEncoding::GetBytes(const QORStringW& text) {
    const size_t n = text.length();
    // The bound keeps both size products below from overflowing.
    if (n == 0 || n > std::numeric_limits<size_t>::max() / 16) return QORArray<unsigned char>();
    std::string out;
    // The source is named as UTF-32LE, so this relies on wchar_t being four bytes wide and
    // little-endian. An empty array comes back for empty text as well as for a refused conversion.
    if (!qorstd::Utils::Iconv("ASCII", "UTF-32LE", text.c_str(), n * sizeof(wchar_t), 16 * n, out))
        return QORArray<unsigned char>();
    return QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(out.data()), out.size());
}

QORStringW ASCIIEncoding::GetString(const unsigned char* bytes, unsigned long count) {
    if (bytes == nullptr || count == 0) return QORStringW();
    return UpToNul(StringUtils::MultiByte2WideChar(reinterpret_cast<const char*>(bytes), count, "ASCII"));
}

}  // namespace QORPDFCoreLib
