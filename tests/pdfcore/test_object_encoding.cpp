// The bytes each object writes, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

#include "PDFToken.h"
#include "PDFTokenizer.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFBoolean.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFHexString.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFString.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::Bytes;
using pdftest::EncodeAt;

namespace {

// The first token of a text, as the parser would hand it to an object.
PDFToken FirstToken(const std::string& text) {
    // The stream and the tokenizer are locals, so the token that leaves here is used after both
    // are gone. It comes back by value and has to carry its text and bytes itself.
    std::istringstream in(text);
    PDFTokenizer t;
    t.SetInputStream(&in);
    return t.Next(true);
}

}  // namespace

TEST(PdfObjectEncoding, Integers) {
    // The lowest int is spelled as a subtraction because 2147483648 does not fit an int: the minus
    // sign would be applied to a literal of a wider type.
    const struct {
        int value;
        const char* bytes;
    } cases[] = {{0, "0"}, {17, "17"}, {-17, "-17"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : cases) {
        std::unique_ptr<PDFInteger> i(PDFInteger::CreateDirect(c.value));
        EXPECT_EQ(EncodeAt(i.get()), c.bytes);
    }
    std::unique_ptr<PDFInteger> i(PDFInteger::CreateDirect(-17));
    // Encode takes the offset by reference and moves it past what it wrote. From 100, the three
    // bytes of "-17" lead to 103, while the object keeps its start, 100, and its length, 3.
    unsigned long offset = 100;
    EXPECT_EQ(Bytes(i->Encode(offset)), "-17");
    EXPECT_EQ(offset, 103u);
    EXPECT_EQ(i->GetByteOffset(), 100u);
    EXPECT_EQ(i->GetByteSize(), 3u);
}

// PDF has no exponent form: very small and very large values are written
// out in full, with the fewest digits that read back to the same double.
TEST(PdfObjectEncoding, RealsMadeInMemoryArePlainShortestDecimals) {
    // Whole values within the int range are written without a point, so 12.0 gives "12" and
    // 2147483647.0 keeps ten bare digits. One more, 2147483648.0, gets ".0", so that it is still
    // read as a real and not as an integer too large for 32 bits. Negative zero keeps its sign.
    const struct {
        double value;
        const char* bytes;
    } cases[] = {
        {0.0, "0"},
        {-0.0, "-0"},
        {12.0, "12"},
        {100.0, "100"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {595.276, "595.276"},
        {1e-05, "0.00001"},
        {-2.5e-7, "-0.00000025"},
        {1e-4, "0.0001"},
        {1e20, "100000000000000000000.0"},
        {-1.5e21, "-1500000000000000000000.0"},
        {123456789.0, "123456789"},
        {2147483647.0, "2147483647"},
        {2147483648.0, "2147483648.0"},
        {1.0 / 3.0, "0.3333333333333333"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PDFReal> r(PDFReal::CreateDirect(c.value));
        // Minus one means that no count of decimals is fixed, so the writer is free to pick the
        // shortest digits. A real read from a file with a point has the count of its decimals here
        // instead.
        EXPECT_EQ(r->GetPrecision(), -1);
        const std::string text = EncodeAt(r.get());
        EXPECT_EQ(text, c.bytes) << c.value;
        // The comparison is exact, without a tolerance, because the digits must lead back to the
        // same double. Negative and positive zero compare equal here, so the sign of "-0" is
        // proved by the text comparison alone.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), c.value) << text;
    }
    // The extremes: the smallest subnormal and the largest finite double.
    std::unique_ptr<PDFReal> smallest(PDFReal::CreateDirect(std::numeric_limits<double>::denorm_min()));
    // The smallest subnormal is about 4.9e-324. One digit is enough to find it again, so the text
    // is 323 zeros after the point and then a 5 in decimal place 324.
    EXPECT_EQ(EncodeAt(smallest.get()), "0." + std::string(323, '0') + "5");
    std::unique_ptr<PDFReal> largest(PDFReal::CreateDirect(std::numeric_limits<double>::max()));
    const std::string text = EncodeAt(largest.get());
    // The largest double is about 1.8e308 and has 309 digits before the point. With ".0" that
    // makes 311 characters, and the first one that is no digit, the point, stands at index 309.
    EXPECT_EQ(text.size(), 311u);
    EXPECT_EQ(text.find_first_not_of("0123456789"), 309u) << text;
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), std::numeric_limits<double>::max());
}

// qpdf reads a file holding such reals without a complaint, and sees the
// values they were made from.
TEST(PdfObjectEncoding, FileWithTinyAndHugeRealsPassesQpdf) {
    const double values[] = {1e-05, -3e-9, 1e20, 2.5e25, 0.1};
    PDFArray* array = new PDFArray(0, 0, nullptr);
    std::unique_ptr<PDFObj> owner(array);
    for (double v : values) array->Add(PDFReal::CreateDirect(v));
    const std::string encoded = EncodeAt(array);
    // The array holds nothing but numbers, so a letter e in either case could come only from an
    // exponent.
    EXPECT_EQ(encoded.find_first_of("eE"), std::string::npos) << encoded;

    // The array hangs from the catalog under a key of its own, which lets qpdf reach it while the
    // rest of the file stays the smallest valid page tree.
    pdftest::RawPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R /Values 4 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>")
        .Obj(4, encoded);
    const std::string path = pdftest::ScratchDir("reals") + "/reals.pdf";
    pdftest::WriteFile(path, pdf.Finish("/Root 1 0 R"));
    std::string out;
    // qpdf ends with a status other than 0 for warnings as well as errors. The text is searched
    // too, so a failure shows what it complained about.
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &out), 0) << out;
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    ASSERT_EQ(pdftest::Run("qpdf --show-object=4 '" + path + "'", &out), 0) << out;
    // Reading starts right after the opening bracket. Without a bracket, find gives npos, adding
    // one wraps to 0, and the whole text is read, which then fails at the first number. The
    // classic locale makes the stream take a point as the decimal sign.
    std::istringstream shown(out.substr(out.find('[') + 1));
    shown.imbue(std::locale::classic());
    for (double v : values) {
        double read = 0;
        ASSERT_TRUE(shown >> read) << out;
        EXPECT_DOUBLE_EQ(read, v) << out;
    }
}

TEST(PdfObjectEncoding, ParsedRealsKeepTheirPrecision) {
    // The precision is the count of digits after the point: 2 for "0.50" and 0 for "12.", which
    // still keeps its point. The sign and a missing leading zero also come back as they were read.
    const struct {
        const char* text;
        int precision;
        const char* bytes;
    } cases[] = {
        {"0.50", 2, "0.50"},
        {"-.5", 1, "-.5"},
        {"+5.0", 1, "+5.0"},
        // A real keeps its point: "12" would be an integer.
        {"12.", 0, "12."},
        {"-90.", 0, "-90."},
        {"1.005", 3, "1.005"},
        {"3.14159", 5, "3.14159"},
        // Digits past what a double holds stay as read: qpdf shows the
        // digits the file has, and would show others.
        {"3.14159265358979323846264338", 26, "3.14159265358979323846264338"},
        {"0.100000000000000000000000001", 27, "0.100000000000000000000000001"},
        // Integers past 32 bits are read as reals but stay integers, digit
        // for digit, also past what a double holds exactly.
        {"3000000000", -1, "3000000000"},
        {"-98765432109876543210", -1, "-98765432109876543210"},
    };
    for (const auto& c : cases) {
        PDFToken token = FirstToken(c.text);
        PDFReal r(0, 0, &token);
        EXPECT_EQ(r.GetPrecision(), c.precision);
        EXPECT_EQ(EncodeAt(&r), c.bytes) << c.text;
    }
    // Words that are no PDF number are read, but never written: readers
    // take them for different values.
    for (const char* foreign : {"9e1", "-1.5E+2"}) {
        // Such a token still builds a real; the refusal comes when it is encoded. SetValue then
        // replaces the foreign spelling, and with no count of decimals fixed 90.0 is written as
        // "90".
        PDFToken token = FirstToken(foreign);
        PDFReal r(0, 0, &token);
        EXPECT_EQ(pdftest::ErrorNumberOf([&] { EncodeAt(&r); }), ERR_MALFORMED_DOCUMENT) << foreign;
        r.SetValue(90.0);
        EXPECT_EQ(EncodeAt(&r), "90") << "a value the library sets is its own";
    }
    // The two decimals of "0.50" outlive a change of value, so new values are rounded to two
    // places. The double nearest to 2.345 lies slightly above it and rounds up to 2.35.
    PDFToken token = FirstToken("0.50");
    PDFReal r(0, 0, &token);
    r.SetValue(2.345);
    EXPECT_EQ(EncodeAt(&r), "2.35");
    r.SetValue(1.005);  // the nearest double lies below 1.005
    EXPECT_EQ(EncodeAt(&r), "1.00");
}

namespace {
// A host locale with a decimal comma and digit grouping.
template <class CharT>
struct CommaPunct : std::numpunct<CharT> {
    // With this facet in force, a stream would print 1234567.5 as "1.234.567,5": a comma for the
    // point, and a point between groups of three digits.
    CharT do_decimal_point() const override { return CharT(','); }
    CharT do_thousands_sep() const override { return CharT('.'); }
    std::string do_grouping() const override { return "\3"; }
};
}  // namespace

// Numbers are written the same whatever locale the host selected.
TEST(PdfObjectEncoding, NumbersIgnoreTheHostLocale) {
    // Both the narrow and the wide facet are replaced, because text may pass through streams of
    // either character type. The locale owns the facets passed to it and frees them with its last
    // copy. The call returns the locale in force before, which is needed to put it back.
    const std::locale previous = std::locale::global(
        std::locale(std::locale(std::locale::classic(), new CommaPunct<char>), new CommaPunct<wchar_t>));
    std::unique_ptr<PDFReal> r(PDFReal::CreateDirect(1234567.5));
    std::unique_ptr<PDFInteger> i(PDFInteger::CreateDirect(1234567));
    // The token is also read while the comma locale is in force, so this covers parsing as well as
    // writing. 1234.25 is exact in binary, which allows an exact comparison below.
    PDFToken token = FirstToken("1234.25");
    PDFReal parsed(0, 0, &token);
    const std::string real = EncodeAt(r.get());
    const std::string integer = EncodeAt(i.get());
    const std::string fixed = EncodeAt(&parsed);
    // The results are collected first and the old locale is put back before they are compared, so
    // that a failed comparison cannot leave the comma locale to the tests that follow.
    std::locale::global(previous);
    EXPECT_EQ(real, "1234567.5");
    EXPECT_EQ(integer, "1234567");
    EXPECT_EQ(fixed, "1234.25");
    EXPECT_EQ(parsed.GetValue(), 1234.25);
}

TEST(PdfObjectEncoding, NamesEscapeWhatIsNotRegular) {
    // An escaped character becomes # and two lower-case hex digits: a space, 0x20, gives "#20",
    // and # itself gives "#23". A character above 255 keeps its low byte alone, so U+0141 is
    // written as 0x41, the letter A. The quote and the bar stay as they are, and an empty name is
    // a bare slash.
    const struct {
        const wchar_t* value;
        const char* bytes;
    } cases[] = {
        {L"", "/"},           {L"Type", "/Type"}, {L"A B", "/A#20B"}, {L"a#b", "/a#23b"}, {L"x/y", "/x#2fy"},
        {L"Hi!", "/Hi#21"},   {L"a~", "/a#7e"},   {L"\t", "/#09"},    {L"}", "/#7d"},     {L"{", "/#7b"},
        {L"(x)", "/#28x#29"}, {L"<>", "/#3c#3e"}, {L"[]", "/#5b#5d"}, {L"%", "/#25"},     {L"\u00e9", "/#e9"},
        {L"\u0141", "/A"},    {L"\"|", "/\"|"},   {L"\x7f", "/#7f"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<PDFName> n(PDFName::CreateDirect(QORStringW(c.value)));
        // The last argument turns encryption of strings on or off. A name has to come out the same
        // both ways.
        EXPECT_EQ(EncodeAt(n.get(), 1000, true), c.bytes);
        EXPECT_EQ(EncodeAt(n.get(), 1000, false), c.bytes);
    }
    std::unique_ptr<PDFName> n(PDFName::CreateDirect(QORStringW(L"A B")));
    // ToString shows the value with its slash but without escapes, so its text is for display and
    // is not the form Encode writes.
    EXPECT_EQ(n->ToString(0, false), L"/A B");
}

// Every byte a name can hold survives writing and reading back.
TEST(PdfObjectEncoding, NamesRoundTripEveryByte) {
    std::wstring all;
    // The count starts at 1 because the text is handed over as a C string, which a zero would end.
    for (int b = 1; b < 256; ++b) all += static_cast<wchar_t>(b);
    std::unique_ptr<PDFName> n(PDFName::CreateDirect(QORStringW(all.c_str())));
    const std::string written = EncodeAt(n.get());
    PDFToken token = FirstToken(written);
    PDFName back(0, 0, &token);
    EXPECT_EQ(std::wstring(back.GetValue().c_str()), all);
    // The token must cover all that was written. A byte left unescaped that ends a name would make
    // it shorter.
    EXPECT_EQ(token.GetByteSize(), written.size());
}

TEST(PdfObjectEncoding, HexStringsEveryByteInUpperCase) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::unique_ptr<PDFHexString> h(PDFHexString::CreateDirect(Array(all)));
    EXPECT_EQ(EncodeAt(h.get()), "<" + pdftest::Hex(all) + ">");
    std::unique_ptr<PDFHexString> e(PDFHexString::CreateDirect(Array("")));
    EXPECT_EQ(EncodeAt(e.get()), "<>");
    // The length 3 is given because the bytes begin with a zero, which would otherwise end the
    // literal and leave an empty string.
    std::unique_ptr<PDFHexString> s(PDFHexString::CreateDirect(Array(std::string("\x00\x0a\xff", 3))));
    EXPECT_EQ(EncodeAt(s.get()), "<000AFF>");
    // ToString shows the count of bytes in place of their content, after one tab for each level of
    // indent.
    EXPECT_EQ(s->ToString(2, false), L"\t\t<HEXSTRING|3>");
}

// The literal form of every byte value, and its reading back.
TEST(PdfObjectEncoding, LiteralStringsEveryByte) {
    for (int b = 0; b < 256; ++b) {
        std::string expected;
        switch (b) {
            case '\n': expected = "\\n"; break;
            case '\r': expected = "\\r"; break;
            case '\t': expected = "\\t"; break;
            case '\b': expected = "\\b"; break;
            case '\f': expected = "\\f"; break;
            case '(': expected = "\\("; break;
            case ')': expected = "\\)"; break;
            case '\\': expected = "\\\\"; break;
            default:
                // Printable ASCII, 32 to 126, stands as it is; the rest takes a backslash and
                // three octal digits, such as \001 for 1 and \377 for 255. Fixed at three digits,
                // the escape cannot swallow a digit that follows it.
                if (b >= 32 && b <= 126) {
                    expected = std::string(1, static_cast<char>(b));
                } else {
                    char oct[8];
                    std::snprintf(oct, sizeof(oct), "\\%03o", b);
                    expected = oct;
                }
        }
        const std::string one(1, static_cast<char>(b));
        // The string starts with the text "x" and is then given one raw byte. SetByteString
        // therefore has to replace the old value entirely and take bytes that are no text.
        std::unique_ptr<PDFLiteralString> s(PDFLiteralString::CreateDirect(QORStringW(L"x"), PDFString::TextString));
        s->SetByteString(Array(one));
        const std::string written = EncodeAt(s.get());
        EXPECT_EQ(written, "(" + expected + ")") << b;
        PDFToken token = FirstToken(written);
        EXPECT_EQ(Bytes(token.GetBuffer()), one) << b;
    }
    // The result is a decimal number whose digits are the octal ones: 31 is 3 times 8 plus 7 and
    // gives 37. 255 must give 377 also where char is signed and the argument is -1.
    EXPECT_EQ(PDFLiteralString::DecToOct(static_cast<char>(31)), 37);
    EXPECT_EQ(PDFLiteralString::DecToOct(static_cast<char>(255)), 377);
    EXPECT_EQ(PDFLiteralString::DecToOct(0), 0);
}

// A string read from a file is written again as the file spells it, until
// it changes: readers differ on some spellings (a raw CR or CR LF is one
// line feed for qpdf, the bytes as they stand for poppler, mupdf and
// PDFBox), and each must read what it read. Where a spelling holds a raw
// CR, the same bytes spelled another way are another value.
TEST(PdfObjectEncoding, ParsedStringsKeepTheirSpelling) {
    // The spellings cover a raw CR and CR LF, a line continuation, octal and unknown escapes,
    // nested parentheses, an octal escape followed by a digit ("\1011" is A and then 1), white
    // space inside hex, an odd count of hex digits, mixed case and an empty string.
    const char* spellings[] = {
        "(a\rb\r\nc)",  "(en\\\r\nUS)",  "(a\\053b\\(c\\)d\\\\e \\q)",
        "(x(nested)y)", "(\\101\\1011)", "<4142\r43>",
        "<41 4>",       "<6a6B>",        "()",
    };
    for (const char* spelling : spellings) {
        SCOPED_TRACE(spelling);
        PDFToken token = FirstToken(spelling);
        std::unique_ptr<PDFString> s;
        if (token.IsOfKind(PDFToken::HEX_STRING))
            s.reset(new PDFHexString(0, 0, &token));
        else
            s.reset(new PDFLiteralString(0, 0, &token));
        EXPECT_EQ(EncodeAt(s.get()), spelling);
        // A copy keeps it; a value set in memory is written the library's way.
        std::unique_ptr<PDFObj> copy(s->MakeCopy());
        EXPECT_EQ(EncodeAt(copy.get()), spelling);
        // Setting the very bytes the string already has is enough to drop the spelling from the
        // file. The text may then differ, but it has to read back to the same bytes.
        const qorstd::QORArray<unsigned char> bytes = s->GetByteString();
        s->SetByteString(bytes);
        const std::string own = EncodeAt(s.get());
        EXPECT_EQ(Bytes(FirstToken(own).GetBuffer()), Bytes(bytes)) << own;
        // The copy still has the spelling that the original just lost. They stay equal unless a
        // literal string holds a raw CR; between hex digits a CR is mere white space, so
        // "<4142\r43>" stays equal.
        EXPECT_EQ(s->IsEqual(copy.get()), std::string(spelling).find('\r') == std::string::npos || spelling[0] == '<');
    }
    const auto read = [](const char* spelling) {
        PDFToken token = FirstToken(spelling);
        return std::unique_ptr<PDFLiteralString>(new PDFLiteralString(0, 0, &token));
    };
    // The rule is asked from both sides, because either string may be the one with the raw CR. A
    // raw line feed equals its escape, and a raw CR equals the same spelling.
    EXPECT_FALSE(read("(a\rb)")->IsEqual(read("(a\nb)").get()));
    EXPECT_FALSE(read("(a\nb)")->IsEqual(read("(a\rb)").get()));
    EXPECT_TRUE(read("(a\nb)")->IsEqual(read("(a\\nb)").get()));
    EXPECT_TRUE(read("(a\rb)")->IsEqual(read("(a\rb)").get()));
}

TEST(PdfObjectEncoding, LiteralStringsBreakLongLines) {
    // A line of plain letters is broken after 201 of them by a backslash and a line feed, which
    // leaves 99 of the 300.
    const std::string letters(300, 'a');
    std::wstring text = PDFLiteralString::EncodeToWstring(Array(letters));
    EXPECT_EQ(std::string(text.begin(), text.end()), "(" + std::string(201, 'a') + "\\\n" + std::string(99, 'a') + ")");
    // Here the break comes after 67 escapes, which are 268 written characters, so its place is not
    // a fixed written length. It falls between two escapes and does not split one.
    const std::string ones(67, '\x01');
    text = PDFLiteralString::EncodeToWstring(Array(ones + "z"));
    std::string expected = "(";
    for (int i = 0; i < 67; ++i) expected += "\\001";
    expected += "\\\nz)";
    EXPECT_EQ(std::string(text.begin(), text.end()), expected);
    // Reading drops the continuation: the bytes come back unchanged.
    PDFToken token = FirstToken(std::string(text.begin(), text.end()));
    EXPECT_EQ(Bytes(token.GetBuffer()), ones + "z");
    text = PDFLiteralString::EncodeToWstring(Array("a ( b )"));
    EXPECT_EQ(std::string(text.begin(), text.end()), "(a \\( b \\))");
}

TEST(PdfObjectEncoding, ScalarsNullAndReferences) {
    std::unique_ptr<PDFBoolean> t(PDFBoolean::CreateDirect(true));
    std::unique_ptr<PDFBoolean> f(PDFBoolean::CreateDirect(false));
    EXPECT_EQ(EncodeAt(t.get(), 100), "true");
    EXPECT_EQ(EncodeAt(f.get(), 100), "false");
    PDFNull null(0, 0, nullptr);
    EXPECT_EQ(EncodeAt(&null), "null");
    std::unique_ptr<PDFReferenceObj> r(PDFReferenceObj::CreateDirect(5, 0));
    EXPECT_EQ(EncodeAt(r.get()), "5 0 R");
    EXPECT_TRUE(r->GetDirty());
    EXPECT_EQ(r->GetRevision(), -1);
    // A plain object writes null but records nothing.
    PDFObj plain(PDFObj::PDF_OBJ, 7, 9, nullptr);
    unsigned long offset = 50;
    EXPECT_EQ(Bytes(plain.Encode(offset)), "null");
    EXPECT_EQ(offset, 54u);
    EXPECT_EQ(plain.GetByteOffset(), 7u);
    EXPECT_EQ(plain.GetByteSize(), 9u);
}

TEST(PdfObjectEncoding, ArraysWithSingleSeparators) {
    PDFArray empty(0, 0, nullptr);
    EXPECT_EQ(EncodeAt(&empty), "[]");
    PDFArray three(0, 0, nullptr);
    for (int v : {1, 2, 3}) three.Add(PDFInteger::CreateDirect(v));
    EXPECT_EQ(EncodeAt(&three, 40), "[1 2 3]");
    EXPECT_EQ(three.GetByteOffset(), 40u);
    // Entries record where they landed inside the array.
    EXPECT_EQ(three.GetAt(2)->GetByteOffset(), 45u);
    PDFArray mixed(0, 0, nullptr);
    mixed.Add(PDFName::CreateDirect(QORStringW(L"Fit")));
    mixed.Add(PDFReferenceObj::CreateDirect(12, 0));
    mixed.Add(PDFReal::CreateDirect(0.5));
    PDFArray* inner = new PDFArray(0, 0, nullptr);
    inner->Add(PDFBoolean::CreateDirect(true));
    mixed.Add(inner);
    EXPECT_EQ(EncodeAt(&mixed), "[/Fit 12 0 R 0.5 [true]]");
    // Null slots write nothing, not even their separator.
    PDFArray holes(0, 0, nullptr);
    qorstd::QORArray<PDFObj*> list;
    list.Add(PDFInteger::CreateDirect(1));
    list.Add(nullptr);
    list.Add(PDFInteger::CreateDirect(3));
    holes.SetValue(list);
    EXPECT_EQ(EncodeAt(&holes), "[1 3]");
    // Index 2 counts slots, the null one included, so this takes away the 3. The space stays
    // because a slot, though null, still follows the 1.
    holes.Delete(2);
    EXPECT_EQ(EncodeAt(&holes), "[1 ]");
}

TEST(PdfObjectEncoding, DictionariesInKeyOrder) {
    PDFDictionary empty(0, 0, nullptr);
    EXPECT_EQ(EncodeAt(&empty), "<<>>");
    EXPECT_EQ(empty.ToString(0, false), L"<<\n>>");
    PDFDictionary d(0, 0, nullptr);
    // Type is set first but written second: the order comes from the keys and not from the calls.
    // No space is needed before a key, since its slash ends the value before it.
    d.SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Page"), true);
    d.SetDictEntry<PDFInteger, int>(QORStringW(L"Count"), 3, true);
    EXPECT_EQ(EncodeAt(&d), "<</Count 3/Type /Page>>");
    PDFDictionary keys(0, 0, nullptr);
    // Keys are ordered by character code, so upper case comes before lower case and "a" is last,
    // after "Z".
    for (const wchar_t* k : {L"Type", L"Subtype", L"Filter", L"a", L"Z", L"A B"})
        keys.SetDictEntry(QORStringW(k), new PDFNull(0, 0, nullptr), true);
    EXPECT_EQ(EncodeAt(&keys), "<</A#20B null/Filter null/Subtype null/Type null/Z null/a null>>");
    PDFDictionary nested(0, 0, nullptr);
    PDFDictionary* font = new PDFDictionary(0, 0, nullptr);
    font->SetDictEntry<PDFName, QORStringW>(QORStringW(L"F1"), QORStringW(L"Helvetica"), true);
    nested.SetDictEntry(QORStringW(L"Font"), font, true);
    PDFArray* box = new PDFArray(0, 0, nullptr);
    box->RectSet(0, 0, 612, 792);
    nested.SetDictEntry(QORStringW(L"MediaBox"), box, true);
    nested.SetDictEntryString<PDFLiteralString>(QORStringW(L"T"), QORStringW(L"Hi"), PDFString::TextString, true);
    nested.SetDictEntry<PDFHexString, qorstd::QORArray<unsigned char>>(QORStringW(L"ID"), Array("\x01\xab"), true);
    // The text string is stored as UTF-16 with the high byte first: the mark FE FF is written
    // \376\377, and each letter has a zero byte, \000, before it.
    EXPECT_EQ(EncodeAt(&nested),
              "<</Font <</F1 /Helvetica>>/ID <01AB>/MediaBox [0 0 612 792]/T (\\376\\377\\000H\\000i)>>");
}

TEST(PdfObjectEncoding, IndirectObjects) {
    PDFNull null(0, 0, nullptr);
    null.SetObjectNumber(12);
    null.SetIsDirect(false);
    unsigned long offset = 300;
    const std::string bytes = Bytes(null.EncodeIndirect(offset, true));
    // The hex form pins the separators: a single line feed, 0A, after the header and before
    // endobj, and none at the end. The bytes are 9 for the header, 4 for null and 7 for the end,
    // 20 in all.
    EXPECT_EQ(pdftest::Hex(bytes), "31322030206F626A0A6E756C6C0A656E646F626A");
    EXPECT_EQ(bytes, std::string("12 0 obj\nnull\nendobj"));
    EXPECT_EQ(offset, 320u);
    EXPECT_EQ(null.GetByteOffset(), 300u);
    EXPECT_EQ(null.GetByteSize(), 20u);

    PDFDictionary d(0, 0, nullptr);
    d.SetDictEntry<PDFInteger, int>(QORStringW(L"A"), 1, true);
    d.SetObjectNumber(7);
    d.SetGenerationNumber(2);
    d.SetIsDirect(false);
    offset = 10;
    // The header is 8 bytes, the dictionary 8 and the end 7, which makes 23. The recorded start is
    // that of the header, not of the dictionary behind it.
    EXPECT_EQ(Bytes(d.EncodeIndirect(offset, false)), "7 2 obj\n<</A 1>>\nendobj");
    EXPECT_EQ(d.GetByteOffset(), 10u);
    EXPECT_EQ(offset, 10u + 23u);
    // The value inside records where it landed: after the header and "<</A ".
    EXPECT_EQ(d.GetDictEntry(QORStringW(L"A"))->GetByteOffset(), 10u + 8u + 5u);
}
