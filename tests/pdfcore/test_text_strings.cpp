// Text strings, PDF dates, the three encodings and the UTF conversions.
#include <gtest/gtest.h>

#include <utf8.h>
#include <functional>
#include <memory>
#include <string>

#include "Encoding.h"
#include "PdfCoreTestSupport.h"
#include "StringUtils.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFString.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Bytes;

namespace {

// Builds an array of raw UTF-16 code units, so a test can pass sequences that no valid text would
// give, such as half a surrogate pair.
qorstd::QORArray<unsigned short> Units(std::initializer_list<unsigned short> u) {
    qorstd::QORArray<unsigned short> a;
    for (unsigned short x : u) a.Add(x);
    return a;
}

// Stores the bytes as they stand through SetByteString, with no encoding step as in CreateDirect.
// Tests can therefore hold malformed or undefined bytes. The caller owns the result.
std::unique_ptr<PDFLiteralString> Literal(const std::string& bytes) {
    std::unique_ptr<PDFLiteralString> s(new PDFLiteralString(0, 0, nullptr));
    s->SetByteString(Array(bytes));
    return s;
}

// Runs f and returns the message of the PDFCoreException it throws, or a marker text that matches
// no expected message. Without an exception *number stays as it was, and exceptions of other types
// pass through to the test.
std::wstring ErrorOf(const std::function<void()>& f, int* number = nullptr) {
    try {
        f();
    } catch (const PDFCoreException& e) {
        if (number) *number = e.GetErrorNumber();
        return e.GetErrorMessage().c_str();
    }
    return L"<no exception>";
}

}  // namespace

TEST(PdfTextStrings, StringUtilsConversions) {
    // The two bytes carry the bits 00011 and 101001, which join to 0xE9.
    EXPECT_EQ(StringUtils::MultiByte2WideChar("\xC3\xA9", 2, "UTF-8"), L"\u00e9");
    // A sequence cut short, an unknown character set and a null pointer give empty text here,
    // while the UTF-16 and UTF-32 conversions below throw on bad input.
    EXPECT_EQ(StringUtils::MultiByte2WideChar("\xC3", 1, "UTF-8"), L"");
    EXPECT_EQ(StringUtils::MultiByte2WideChar("abc", 3, "NO-SUCH-SET"), L"");
    EXPECT_EQ(StringUtils::MultiByte2WideChar(nullptr, 3, "UTF-8"), L"");
    EXPECT_EQ(StringUtils::MultiByte2WideChar(std::string("\xE2\x82\xAC"), "UTF-8"), L"\u20ac");
    // The pair joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(StringUtils::Utf16ToWideChar(Units({0xD83D, 0xDE00})), L"\U0001F600");
    EXPECT_THROW(StringUtils::Utf16ToWideChar(Units({0xD83D})), utf8::invalid_utf16);
    EXPECT_EQ(StringUtils::Utf16ToWideChar(Units({})), L"");
    qorstd::QORArray<unsigned int> cps;
    cps.Add(0x41);
    cps.Add(0x1F600);
    EXPECT_EQ(StringUtils::Utf32ToWideChar(cps), L"A\U0001F600");
    // The last Unicode code point is 0x10FFFF, so this is one too many. It makes the whole
    // conversion throw, although the two values before it are valid.
    cps.Add(0x110000);
    EXPECT_THROW(StringUtils::Utf32ToWideChar(cps), utf8::invalid_code_point);

    // The second argument asks for a leading byte order mark: one unit for the mark and two for
    // the surrogate pair make three. Empty text still gets its mark.
    const qorstd::QORArray<unsigned short> u = StringUtils::WstringToUtf16(QORStringW(L"\U0001F600"), true);
    ASSERT_EQ(u.GetSize(), 3u);
    EXPECT_EQ(u.GetAt(0), 0xFEFF);
    EXPECT_EQ(u.GetAt(1), 0xD83D);
    EXPECT_EQ(u.GetAt(2), 0xDE00);
    EXPECT_EQ(StringUtils::WstringToUtf16(QORStringW(L""), true).GetSize(), 1u);
    EXPECT_EQ(StringUtils::WstringToUtf16(QORStringW(L""), false).GetSize(), 0u);
    // The first NUL ends the text, so only A is converted and B is not reached.
    const wchar_t withNul[] = {L'A', 0, L'B', 0};
    const qorstd::QORArray<unsigned int> w = StringUtils::WstringToUtf32(QORStringW(withNul), false);
    ASSERT_EQ(w.GetSize(), 1u);
    EXPECT_EQ(w.GetAt(0), 0x41u);
    // A lone surrogate value cannot be converted: no code points at all.
    const wchar_t surrogate[] = {L'A', static_cast<wchar_t>(0xD800), 0};
    // The one unit left is the byte order mark; the A before the surrogate is lost as well.
    EXPECT_EQ(StringUtils::WstringToUtf16(QORStringW(surrogate), true).GetSize(), 1u);

    // Each row reads count characters from start. Characters 6 and 7 of the date are "06", which
    // gives 6, while start 10 is already past the end. A sign, a blank, a value too large for int
    // and a count of zero all give -1.
    const struct {
        const wchar_t* text;
        unsigned int start, count;
        int value;
    } ints[] = {
        {L"D:20230615", 2, 4, 2023}, {L"D:20230615", 6, 2, 6},    {L"D:20230615", 10, 2, -1}, {L"D:-0230615", 2, 4, -1},
        {L"D:2 230615", 2, 4, -1},   {L"99999999999", 0, 11, -1}, {L"12", 0, 0, -1}};
    for (const auto& c : ints) EXPECT_EQ(StringUtils::ParsePositiveIntFromWString(c.text, c.start, c.count), c.value);
}

TEST(PdfTextStrings, PDFDocEncodingTable) {
    PDFDocEncoding enc;
    EXPECT_EQ(Bytes(enc.GetBytes(QORStringW(L"A\u20ac"))), "A\xA0");
    // Only é keeps its Unicode value as its byte; the bullet, Ł and the fl ligature have codes of
    // their own.
    EXPECT_EQ(Bytes(enc.GetBytes(QORStringW(L"\u00e9\u2022\u0141\ufb02"))), "\xE9\x80\x95\x94");
    EXPECT_EQ(enc.GetString(Array("\x18\x19")), L"\u02d8\u02c7");
    EXPECT_EQ(enc.GetString(Array("\x05")), L"\u0005");
    EXPECT_EQ(enc.GetString(Array(std::string("A\0B", 3))), L"A");
    EXPECT_EQ(enc.GetString(Array("")), L"");
    // A character is not passed through just because its value fits a byte: byte A0 is the euro
    // sign, 80 is the bullet and AD is undefined, so U+00A0, U+0080 and U+00AD are refused. The
    // message gives the whole code point, as in U+1f600, not a surrogate half.
    const struct {
        const wchar_t* text;
        const wchar_t* message;
    } refused[] = {
        {L"\u00a0", L"Supplied Unicode character (U+00a0) cannot be represented in PDFDocEncoding"},
        {L"\u0080", L"Supplied Unicode character (U+0080) cannot be represented in PDFDocEncoding"},
        {L"\u4e2d", L"Supplied Unicode character (U+4e2d) cannot be represented in PDFDocEncoding"},
        {L"\u00ad", L"Supplied Unicode character (U+00ad) cannot be represented in PDFDocEncoding"},
        {L"\u001f", L"Supplied Unicode character (U+001f) cannot be represented in PDFDocEncoding"},
        {L"\ufffd", L"Supplied Unicode character (U+fffd) cannot be represented in PDFDocEncoding"},
        {L"\U0001F600", L"Supplied Unicode character (U+1f600) cannot be represented in PDFDocEncoding"},
    };
    for (const auto& r : refused) {
        // Reset for each row, so that a code left by the row before cannot satisfy the check.
        int number = 0;
        EXPECT_EQ(ErrorOf([&] { enc.GetBytes(QORStringW(r.text)); }, &number), r.message);
        EXPECT_EQ(number, ERR_GENERAL);
    }
    for (const char* bad : {"\x7f", "\x9f", "\xad"})
        EXPECT_EQ(ErrorOf([&] { enc.GetString(Array(bad)); }), L"Invalid character code in input sequence");
    // Every defined byte decodes to a character that encodes back to it.
    for (int b = 1; b < 256; ++b) {
        // These are the three bytes GetString refuses above; decoding them here would throw out of
        // the test.
        if (b == 0x7F || b == 0x9F || b == 0xAD) continue;
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(Bytes(enc.GetBytes(enc.GetString(Array(one)))), one) << b;
    }
}

TEST(PdfTextStrings, UTF16AndASCII) {
    // A byte order mark overrides the order given to the constructor; without one, 00 41 read as
    // little-endian is U+4100. A zero unit ends the text and an odd last byte is dropped. Sizes
    // are explicit because the bytes contain zeros.
    const struct {
        bool bigEndian;
        const char* bytes;
        size_t size;
        const wchar_t* text;
    } decode[] = {
        {true, "\xFE\xFF\x00\x41", 4, L"A"},         {false, "\xFE\xFF\x00\x41", 4, L"A"},
        {true, "\xFF\xFE\x41\x00", 4, L"A"},         {true, "\x00\x41", 2, L"A"},
        {false, "\x00\x41", 2, L"\u4100"},           {true, "\xD8\x3D\xDE\x00", 4, L"\U0001F600"},
        {true, "\x00\x41\x00\x00\x00\x42", 6, L"A"}, {true, "\x00\x41\x00", 3, L"A"},
    };
    for (const auto& d : decode)
        EXPECT_EQ(UTF16Encoding(d.bigEndian, false).GetString(Array(std::string(d.bytes, d.size))), d.text);
    // The second constructor argument decides whether GetBytes writes the mark, the first the
    // order of the bytes.
    EXPECT_EQ(pdftest::Hex(Bytes(UTF16Encoding(true, true).GetBytes(QORStringW(L"A")))), "FEFF0041");
    EXPECT_EQ(pdftest::Hex(Bytes(UTF16Encoding(true, false).GetBytes(QORStringW(L"A")))), "0041");
    EXPECT_EQ(pdftest::Hex(Bytes(UTF16Encoding(false, false).GetBytes(QORStringW(L"A")))), "4100");
    EXPECT_EQ(pdftest::Hex(Bytes(UTF16Encoding(true, false).GetBytes(QORStringW(L"\U0001F600")))), "D83DDE00");
    ASCIIEncoding ascii;
    EXPECT_EQ(Bytes(ascii.GetBytes(QORStringW(L"abc"))), "abc");
    // One character outside ASCII empties the whole result, in both directions and without an
    // exception, unlike PDFDocEncoding.
    EXPECT_EQ(Bytes(ascii.GetBytes(QORStringW(L"ab\u00e9"))), "");
    EXPECT_EQ(ascii.GetString(Array("a\xE9")), L"");
    EXPECT_EQ(ascii.GetString(Array("")), L"");
}

// Text strings read as the Parts' table cases and written as UTF-16BE.
TEST(PdfTextStrings, TextStringsRoundTrip) {
    // Both bytes of a mark are needed to select UTF-16. FE alone is read as PDFDocEncoding and
    // gives U+00FE, and a mark with nothing after it gives empty text.
    const struct {
        std::string bytes;
        const wchar_t* text;
    } reads[] = {
        {"A", L"A"},
        {std::string("\xFE\xFF\x00\x41", 4), L"A"},
        {std::string("\xFF\xFE\x41\x00", 4), L"A"},
        {"\xFE\xFF", L""},
        {"\xFE", L"\u00fe"},
        {"Caf\xE9 \x80", L"Caf\u00e9 \u2022"},
    };
    for (const auto& r : reads) EXPECT_EQ(Literal(r.bytes)->GetTextString(), r.text) << pdftest::Hex(r.bytes);

    for (const wchar_t* text : {L"", L"A", L"\u017elu\u0165ou\u010dk\u00fd k\u016f\u0148", L"\U0001F600 \u4e2d"}) {
        std::unique_ptr<PDFLiteralString> s(PDFLiteralString::CreateDirect(QORStringW(text), PDFString::TextString));
        const std::string bytes = Bytes(s->GetByteString());
        // The mark is written even for empty or plain ASCII text, and GetTextString relies on it
        // to choose the decoding.
        EXPECT_EQ(bytes.substr(0, 2), "\xFE\xFF");
        EXPECT_EQ(s->GetTextString(), text);
        EXPECT_EQ(s->GetString(PDFString::TextString), text);
    }
    std::unique_ptr<PDFLiteralString> a(PDFLiteralString::CreateDirect(QORStringW(L"abc"), PDFString::ASCIIString));
    EXPECT_EQ(Bytes(a->GetByteString()), "abc");
    EXPECT_EQ(a->GetString(PDFString::ASCIIString), L"abc");

    // Equality: the same bytes, written literal or hexadecimal; the same
    // text in another encoding is another string.
    std::unique_ptr<PDFLiteralString> plain = Literal("A");
    std::unique_ptr<PDFLiteralString> utf16 = Literal(std::string("\xFE\xFF\x00\x41", 4));
    std::unique_ptr<PDFHexString> hex(PDFHexString::CreateDirect(Array("A")));
    // Byte 7F has no character in PDFDocEncoding, so comparing with this string must give false
    // without throwing.
    std::unique_ptr<PDFLiteralString> broken = Literal("\x7f");
    // 65 is the code of "A", yet an object of another type is never equal to the string.
    std::unique_ptr<PDFInteger> number(PDFInteger::CreateDirect(65));
    EXPECT_FALSE(plain->IsEqual(utf16.get()));
    EXPECT_TRUE(plain->IsEqual(hex.get()));
    EXPECT_TRUE(hex->IsEqual(plain.get()));
    EXPECT_FALSE(plain->IsEqual(broken.get()));
    EXPECT_FALSE(plain->IsEqual(number.get()));
    EXPECT_FALSE(plain->IsEqual(nullptr));

    int code = 0;
    // Raw bytes have no character encoding, so ByteString is refused with the general error, while
    // a value outside the enumeration is an invalid argument.
    EXPECT_EQ(ErrorOf([&] { plain->GetString(PDFString::ByteString); }, &code),
              L"Unsupported string type specified (PDFString::ByteString). Use GetByteString() method instead.");
    EXPECT_EQ(code, ERR_GENERAL);
    EXPECT_EQ(ErrorOf([&] { plain->GetString(static_cast<PDFString::StringType>(5)); }, &code),
              L"Invalid value of the 'type' argument (5).");
    EXPECT_EQ(code, ERR_INVALID_ARGUMENT);
    EXPECT_EQ(ErrorOf([&] { PDFLiteralString::CreateDirect(QORStringW(L"x"), PDFString::ByteString); }),
              L"Unsupported string type specified (PDFString::ByteString). Use SetByteString() method instead.");
    EXPECT_EQ(plain->ToString(1, false), L"\t(A)");
}

TEST(PdfTextStrings, DatesDecodeToUTC) {
    // Missing fields default to 1 January, 00:00:00. The zone offset is subtracted: 14:30 at
    // +02'00' is 12:30 UTC, 7200 seconds less than the Z row, and -05'30' adds 19800. An offset
    // after Z is ignored, and month 13 counts as no month, leaving the start of the year.
    const struct {
        const char* text;
        long seconds;
    } dates[] = {
        {"D:2023", 1672531200},
        {"D:20230615143000Z", 1686839400},
        {"D:20230615143000Z05'00'", 1686839400},
        {"D:20230615143000+02'00'", 1686832200},
        {"D:20230615143000-05'30'", 1686859200},
        {"D:20230615143000+02", 1686832200},
        {"D:2023+01'00'", 1672527600},
        {"D:202313", 1672531200},
        {"D:20230231", 1677801600},  // 31 February is 3 March
        {"D:19700101000000", 0},
    };
    for (const auto& d : dates) {
        EXPECT_EQ(Literal(d.text)->DecodeDate(), d.seconds) << d.text;
        // ResolveDateValue gives the same result as DecodeDate for good dates. The temporary
        // string lives until the statement ends, so the pointer stays valid during the call.
        EXPECT_EQ(PDFString::ResolveDateValue(Literal(d.text).get(), nullptr), d.seconds) << d.text;
    }
    // A date stored as UTF-16 is read too.
    std::unique_ptr<PDFLiteralString> wide(
        PDFLiteralString::CreateDirect(QORStringW(L"D:2023"), PDFString::TextString));
    EXPECT_EQ(wide->DecodeDate(), 1672531200);
    // Only a missing prefix or a year that is short or not numeric is an error; the faulty month
    // and day in the table above still give a date.
    const struct {
        const char* text;
        const wchar_t* message;
    } bad[] = {
        {"20230615", L"String is not a date, D: is missing"},
        {"D:20", L"String is not a date"},
        {"D:20x3", L"String is not a valid date, year decode error"},
    };
    for (const auto& b : bad) {
        int code = 0;
        EXPECT_EQ(ErrorOf([&] { Literal(b.text)->DecodeDate(); }, &code), b.message);
        EXPECT_EQ(code, ERR_INVALID_ARGUMENT);
        // The same input that makes DecodeDate throw gives -1 here. Zero could not mark failure,
        // as it is the valid date 1 January 1970.
        EXPECT_EQ(PDFString::ResolveDateValue(Literal(b.text).get(), nullptr), -1);
    }
    std::unique_ptr<PDFInteger> notAString(PDFInteger::CreateDirect(1));
    // An object that is not a string is handled like a bad date: -1, or empty text, and no
    // exception.
    EXPECT_EQ(PDFString::ResolveDateValue(notAString.get(), nullptr), -1);
    EXPECT_EQ(PDFString::ResolveTextStringValue(notAString.get(), nullptr), L"");
    // A broken UTF-16 text is no date and no text; it does not escape.
    std::unique_ptr<PDFLiteralString> lone = Literal(std::string("\xFE\xFF\xD8\x3D", 4));
    EXPECT_EQ(PDFString::ResolveDateValue(lone.get(), nullptr), -1);
    EXPECT_EQ(PDFString::ResolveTextStringValue(lone.get(), nullptr), L"");
    EXPECT_EQ(PDFString::ResolveTextStringValue(Literal("Hi").get(), nullptr), L"Hi");
}
