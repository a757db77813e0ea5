/*
 * Checks the C text helpers and the growing string buffer by feeding them short literals and
 * comparing the results byte for byte. Many helpers take the destination first: with a null
 * destination they hand back a new string, which goes through Take, otherwise they fill the
 * caller's buffer, which may also be the source. Take shows a null result as "<null>", so a
 * refusal stays distinct from an empty string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "openssl_test_util.h"
#include "qor_common/qor_dstring.h"
#include "qor_common/qor_string.h"

using namespace qortest;

namespace {

struct ClassCase {
    int (*fn)(const char*);
    const char* text;
    int expected;
};

// Text passes unless it holds a character outside the class, so null and empty text pass as well,
// while "12a" fails for its last character.
TEST(StringTest, CharacterClasses) {
    const ClassCase cases[] = {
        {QOR_Str_IsDigit, nullptr, 1},
        {QOR_Str_IsDigit, "", 1},
        {QOR_Str_IsDigit, "0123", 1},
        {QOR_Str_IsDigit, "12a", 0},
        {QOR_Str_IsAZ09, "AB09", 1},
        {QOR_Str_IsAZ09, "Ab", 0},
        {QOR_Str_IsAZaz09, "aZ9", 1},
        {QOR_Str_IsAZaz09, "a-b", 0},
        {QOR_Str_IsPrintableString, "A b'()+,-./:=?", 1},
        {QOR_Str_IsPrintableString, "a@b", 0},
        {QOR_Str_IsPrintableString, "a*b", 0},
        {QOR_Str_IsIA5String, "a@b~", 1},
        {QOR_Str_IsIA5String, "\xC3\xA1", 0},
        {QOR_Str_IsVisibleString, "a b~", 1},
        {QOR_Str_IsVisibleString, "a\tb", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fn(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(StringTest, CaseAlwaysTerminates) {
    char buf[16];
    // The fill leaves no zero byte in the buffer, so a missing terminator would make the
    // comparison see further X characters.
    std::memset(buf, 'X', sizeof(buf));
    EXPECT_EQ(QOR_Str_ToLower(buf, "AbC"), buf);
    EXPECT_STREQ(buf, "abc");
    std::memset(buf, 'X', sizeof(buf));
    QOR_Str_ToUpper(buf, "aBc1");
    EXPECT_STREQ(buf, "ABC1");
    EXPECT_EQ(Take(QOR_Str_ToUpper(nullptr, "xy")), "XY");
    char inplace[] = "MiXeD";
    QOR_Str_ToLower(inplace, inplace);
    EXPECT_STREQ(inplace, "mixed");
    EXPECT_EQ(QOR_Str_ToLower(buf, nullptr), nullptr);
}

// A null character set means white space, including tab and newline; a given set replaces it. With
// "x", "xxa xbxx" loses two characters at both ends and keeps the inner x.
TEST(StringTest, Trimming) {
    char s[] = "  a b  ";
    EXPECT_EQ(Take(QOR_Str_Trim(nullptr, s, nullptr)), "a b");
    EXPECT_EQ(Take(QOR_Str_TrimLeft(nullptr, s, nullptr)), "a b  ");
    EXPECT_EQ(Take(QOR_Str_TrimRight(nullptr, s, nullptr)), "  a b");
    char x[] = "xxa xbxx";
    EXPECT_EQ(Take(QOR_Str_Trim(nullptr, x, "x")), "a xb");
    char inplace[] = "\t left and right \n";
    QOR_Str_Trim(inplace, inplace, nullptr);
    EXPECT_STREQ(inplace, "left and right");
    char blanks[] = "   ";
    EXPECT_EQ(Take(QOR_Str_Trim(nullptr, blanks, nullptr)), "");
    char into[32];
    QOR_Str_Trim(into, s, nullptr);
    EXPECT_STREQ(into, "a b");
}

TEST(StringTest, MidReplaceAppend) {
    // The start counts from 0 and the length is cut to what is left, here the four characters from
    // 2. A start equal to the text length gives "", one beyond it null.
    EXPECT_EQ(Take(QOR_Str_Mid(nullptr, "abcdef", 2, 10)), "cdef");
    EXPECT_EQ(Take(QOR_Str_Mid(nullptr, "abcdef", 6, 1)), "");
    EXPECT_EQ(Take(QOR_Str_Mid(nullptr, "abcdef", 7, 1)), "<null>");
    // The search goes on behind the inserted text, so replacing "." with ".." ends, and "aaaa"
    // holds two matches of "aa", not three.
    EXPECT_EQ(Take(QOR_Str_Replace(nullptr, "a.b.c", ".", "..")), "a..b..c");
    EXPECT_EQ(Take(QOR_Str_Replace(nullptr, "aaaa", "aa", "b")), "bb");
    EXPECT_EQ(Take(QOR_Str_Replace(nullptr, "abc", "", "x")), "<null>");
    // The text grows from 3 to 5 characters inside its own array, so the tail must not be
    // overwritten before it is read.
    char grow[32] = "x-y";
    EXPECT_EQ(QOR_Str_Replace(grow, grow, "-", "<->"), grow);
    EXPECT_STREQ(grow, "x<->y");
    EXPECT_EQ(Take(QOR_Str_Append(nullptr, "", ", ", "b")), "b");
    EXPECT_EQ(Take(QOR_Str_Append(nullptr, "a", ", ", "b")), "a, b");
    EXPECT_EQ(Take(QOR_Str_Append(nullptr, "a", ", ", nullptr)), "a");
    char app[32] = "one";
    QOR_Str_Append(app, app, "+", "two");
    EXPECT_STREQ(app, "one+two");
    EXPECT_EQ(Take(QOR_Str_Reverse(nullptr, "abc")), "cba");
    EXPECT_EQ(Take(QOR_Str_Envelop(nullptr, "v", "'")), "'v'");
    EXPECT_EQ(Take(QOR_Str_Double(nullptr, "it's a 'x'", "'")), "it''s a ''x''");
    // Doubling has to come before enclosing: the other order would double the outer quotes too.
    EXPECT_EQ(Take(QOR_Str_DoubleEnvelop(nullptr, "it's", "'")), "'it''s'");
}

TEST(StringTest, ParseIniLine) {
    std::string line = "  key = \"a b\"  \r\n";
    // Name and value are parts of the line, so its length plus 1 is enough for either. Writing
    // through the pointers leaves size() unchanged, hence the comparisons through c_str().
    std::string name(line.size() + 1, '\0'), value(line.size() + 1, '\0');
    EXPECT_EQ(QOR_Str_ParseIniLine(&name[0], &value[0], line.c_str(), '='), 1);
    EXPECT_STREQ(name.c_str(), "key");
    EXPECT_STREQ(value.c_str(), "a b");
    EXPECT_EQ(QOR_Str_ParseIniLine(&name[0], &value[0], "= value", '='), 0);
    EXPECT_STREQ(name.c_str(), "");
    EXPECT_EQ(QOR_Str_ParseIniLine(&name[0], &value[0], "no separator", '='), 0);
    EXPECT_EQ(QOR_Str_ParseIniLine(&name[0], &value[0], "k=\"", '='), 1);
    EXPECT_STREQ(value.c_str(), "\"");
}

TEST(StringTest, LinesAndParts) {
    const char* text = "one\r\ntwo\n\nlast";
    const char* cursor = text;
    // A call moves the cursor behind the line end, be it CRLF or LF. The empty third line gives
    // "", so null is left to mark the end.
    EXPECT_EQ(Take(QOR_Str_GetLine(nullptr, &cursor)), "one");
    EXPECT_EQ(Take(QOR_Str_GetLine(nullptr, &cursor)), "two");
    EXPECT_EQ(Take(QOR_Str_GetLine(nullptr, &cursor)), "");
    EXPECT_EQ(Take(QOR_Str_GetLine(nullptr, &cursor)), "last");
    EXPECT_EQ(QOR_Str_GetLine(nullptr, &cursor), nullptr);

    EXPECT_EQ(Take(QOR_Str_GetPart(nullptr, "a;b;c", ";", 2)), "b");
    EXPECT_EQ(Take(QOR_Str_GetPart(nullptr, "a;b;c", ";", 3)), "c");
    EXPECT_EQ(Take(QOR_Str_GetPart(nullptr, "a;b;c", ";", 4)), "<null>");
    EXPECT_EQ(Take(QOR_Str_GetPart(nullptr, "a::b", "::", 2)), "b");
    EXPECT_EQ(Take(QOR_Str_GetPart(nullptr, "a;b", ";", 0)), "<null>");
}

TEST(StringTest, Escaping) {
    EXPECT_EQ(Take(QOR_Str_EscapeRegExpMetachars("a.b\\c(d)")), "a\\.b\\\\c\\(d\\)");
    EXPECT_EQ(Take(QOR_Str_EscapeHtmlChars("<a href='x'>&\"/\\")), "&lt;a href=&#39;x&#39;&gt;&amp;&quot;&#47;&#92;");
    EXPECT_EQ(Take(QOR_Str_EscapeNagiosChars("a|b\\c\td\xC3")), "a?b?c?d?");
    std::string longtext(100, 'x');
    std::string nag = Take(QOR_Str_EscapeNagiosChars(longtext.c_str()));
    EXPECT_EQ(nag.size(), 79u);
    EXPECT_EQ(nag.substr(76), "...");
}

TEST(StringTest, EscapesToUtf8) {
    EXPECT_EQ(Take(QOR_Str_ConvertEscToUtf8(nullptr, "K\\C3\\A1m\\, s.r.o.", 1)), "K\xC3\xA1m, s.r.o.");
    // The text is a\\41. The escaped backslash is consumed as a pair, so the 41 behind it is not
    // taken for a hex escape.
    EXPECT_EQ(Take(QOR_Str_ConvertEscToUtf8(nullptr, "a\\\\41", 1)), "a\\41");
    EXPECT_EQ(Take(QOR_Str_ConvertEscToUtf8(nullptr, "end\\", 1)), "end\\");
    EXPECT_EQ(Take(QOR_Str_ConvertEscToUtf8(nullptr, "\\xC3\\xA1 \\C3", 2)), "\xC3\xA1 \\C3");
    EXPECT_EQ(Take(QOR_Str_ConvertEscToUtf8(nullptr, "\\xZZ", 2)), "\\xZZ");
}

TEST(StringTest, Utf8Checks) {
    EXPECT_EQ(QOR_Str_IsUTF8("K\xC3\xA1m"), 1);
    EXPECT_EQ(QOR_Str_IsUTF8("K\xC3m"), 0);
    EXPECT_EQ(QOR_Str_IsUTF8("\xC0\x80"), 0);  // overlong
    EXPECT_EQ(QOR_Str_IsUTF8(nullptr), 1);

    char buf[8];
    // The text needs 1 + 2 + 2 bytes and the limit is 4, so 3 are copied. Cutting returns 0, an
    // invalid byte returns 1.
    EXPECT_EQ(QOR_Str_StrncpyUTF8(buf, "a\xC3\xA1\xC3\xA1", 4), 0);
    EXPECT_STREQ(buf, "a\xC3\xA1");  // the second letter would not fit whole
    EXPECT_EQ(QOR_Str_StrncpyUTF8(buf, "ab\xFF", 7), 1);
    EXPECT_STREQ(buf, "ab");
}

TEST(StringTest, CodePageConversion) {
    EXPECT_EQ(Take(QOR_Str_Convert("K\xC3\xA1m", "UTF-8", "ISO-8859-2")), "K\xE1m");
    EXPECT_EQ(Take(QOR_Str_Convert("K\xE1m", "ISO-8859-2", "UTF-8")), "K\xC3\xA1m");
    EXPECT_EQ(Take(QOR_Str_Convert("x", "UTF-8", "NO-SUCH-CODING")), "<null>");
    EXPECT_EQ(Take(QOR_Str_Convert("\xE2\x82\xAC", "UTF-8", "ISO-8859-2")), "<null>");

    // A character the coding lacks fails, or is replaced when asked.
    const char* euro = "1\xE2\x82\xAC";
    EXPECT_EQ(Take(QOR_Str_ConvertFromUTF8Ex(nullptr, euro, "ISO-8859-2", nullptr, 0)), "<null>");
    // The replacement stands for the whole character, so three UTF-8 bytes become one EUR. The
    // final flag writes an escape per UTF-8 byte instead.
    EXPECT_EQ(Take(QOR_Str_ConvertFromUTF8Ex(nullptr, euro, "ISO-8859-2", "EUR", 0)), "1EUR");
    EXPECT_EQ(Take(QOR_Str_ConvertFromUTF8Ex(nullptr, "a\xC3\xA1", "ASCII", nullptr, 1)), "a\\C3\\A1");
}

TEST(StringTest, ConversionIntoCallerBufferStaysInBounds) {
    // The caller provides strlen(src) + 1 bytes; a longer result fails and
    // leaves the buffer as it was.
    const char* src = "\xC3\xA1\xC3\xA1";
    // The helper may use strlen(src) + 1 = 5 of these 64 bytes, while the escaped result has 12
    // characters. An overrun would therefore hit the '#' at index 5 and not foreign memory.
    std::string guard(64, '#');
    char* dest = &guard[0];
    std::memcpy(dest, "orig", 5);
    EXPECT_EQ(QOR_Str_ConvertFromUTF8Ex(dest, src, "ASCII", nullptr, 1), nullptr);
    EXPECT_STREQ(dest, "orig");
    EXPECT_EQ(guard[5], '#');
    // A replacement that fits is written and terminated.
    EXPECT_EQ(QOR_Str_ConvertFromUTF8Ex(dest, src, "ASCII", "?", 0), dest);
    EXPECT_STREQ(dest, "??");
    // A wider coding never overruns the buffer.
    EXPECT_EQ(QOR_Str_ConvertFromUTF8Ex(dest, "abc", "UTF-16", nullptr, 0), nullptr);
    EXPECT_EQ(QOR_Str_ConvertFromUTF8Ex(nullptr, "abc", "UTF-16", nullptr, 0), nullptr);
}

TEST(StringTest, Rfc2253Text) {
    EXPECT_EQ(Take(QOR_Str_ConvertFromRFC2253(nullptr, "K\\C3\\A1m\\, s.r.o.", "UTF-8")), "K\xC3\xA1m, s.r.o.");
    EXPECT_EQ(Take(QOR_Str_ConvertFromRFC2253(nullptr, "K\\C3\\A1m", "ISO-8859-2")), "K\xE1m");
    EXPECT_EQ(Take(QOR_Str_ConvertFromRFC2253WithX(nullptr, "K\\xC3\\xA1m", "UTF-8")), "K\xC3\xA1m");
    EXPECT_EQ(Take(QOR_Str_ConvertFromRFC2253Ex(nullptr, "\\E2\\82\\AC", "ASCII", "E", 0)), "E");
}

struct DstrDeleter {
    // QOR_dstr_close returns the text, which then belongs to the caller and is released with free.
    void operator()(qor_dstring* d) const { std::free(QOR_dstr_close(d)); }
};

TEST(DynamicStringTest, GrowthSteps) {
    struct Case {
        int bytes;
        int size;
    };
    // The capacity starts at 1024 and doubles until the bytes fit, so 1500 gives 2048. Exactly
    // 1024 bytes do not raise it.
    const Case cases[] = {{0, 1024},      {1024, 1024},    {1025, 2048},   {1500, 2048},
                          {65536, 65536}, {65537, 131072}, {70000, 131072}};
    for (const auto& c : cases) {
        std::unique_ptr<qor_dstring, DstrDeleter> ds(QOR_dstr_new());
        std::string data(static_cast<size_t>(c.bytes), 'x');
        QOR_dstr_putnstr(ds.get(), data.data(), c.bytes);
        EXPECT_EQ(ds->size, c.size) << c.bytes;
        EXPECT_EQ(ds->len, c.bytes);
    }
}

TEST(DynamicStringTest, BuildsText) {
    qor_dstring* ds = QOR_dstr_new();
    // Length -1 takes the text up to its zero byte, 1 takes just the "d", and a null pointer adds
    // nothing.
    QOR_dstr_putnstr(ds, "abc", -1);
    QOR_dstr_putnstr(ds, "def", 1);
    QOR_dstr_putnstr(ds, nullptr, 5);
    QOR_dstr_putchar(ds, '!');
    std::string big(3000, 'y');
    QOR_dstr_printf(ds, "[%d:%s]", 42, big.c_str());
    std::string text = Take(QOR_dstr_close(ds));
    EXPECT_EQ(text, "abcd![42:" + big + "]");
}

}  // namespace
