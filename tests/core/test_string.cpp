#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <utility>
#include <vector>

#include "qorstd/QORString.h"
#include "qorstd/Utils.h"

using qorstd::QORString;
using qorstd::QORStringW;
using qorstd::Utils;

TEST(StringTest, NullAndEmptySources) {
    QORString a(nullptr);
    QORStringW w(nullptr);
    EXPECT_EQ(a.length(), 0u);
    EXPECT_TRUE(a.empty());
    ASSERT_NE(a.c_str(), nullptr);
    EXPECT_STREQ(a.c_str(), "");
    ASSERT_NE(w.c_str(), nullptr);
    EXPECT_TRUE(w.empty());

    QORString b("abc");
    b.assign("xyz", 0);
    EXPECT_TRUE(b.empty());
    b = "abc";
    b.assign(nullptr, 5);
    EXPECT_TRUE(b.empty());
    QORStringW v(L"abc");
    v.assign(nullptr, 2);
    EXPECT_TRUE(v.empty());
    b = static_cast<const char*>(nullptr);
    EXPECT_STREQ(b.c_str(), "");
}

TEST(StringTest, SourcesInsideTheOwnText) {
    QORString s("hello");
    QORString& alias = s;
    s = alias;
    EXPECT_EQ(s, "hello");
    s.append(s);
    EXPECT_EQ(s, "hellohello");
    s.append(s.c_str());
    EXPECT_EQ(s.length(), 20u);
    QORString t("abcdef");
    t.assign(t.c_str() + 1, 2);
    EXPECT_EQ(t, "bc");
    QORStringW w(L"wide");
    w += w;
    EXPECT_EQ(w, L"widewide");
}

TEST(StringTest, AppendingNulCharacters) {
    QORString s("a");
    s += '\0';
    EXPECT_EQ(s, "a");
    s.append("x\0y", 3);
    EXPECT_EQ(s, "ax");
    QORString c;
    c = 'Q';
    EXPECT_EQ(c, "Q");
    c = '\0';
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(s[s.length()], '\0');  // index length() is the terminator
    // A count beyond the text never reads past its terminator.
    QORString bounded("ab", 100);
    EXPECT_EQ(bounded, "ab");
}

TEST(StringTest, CompareTables) {
    struct Case {
        const char* a;
        const char* b;
        int icompare;
    } cases[] = {
        {"abc", "ABD", -1}, {"abc", "AB", 1}, {"Abc", "aBC", 0}, {"", "", 0},
        {"a", "", 1},       {"", "a", -1},    {"ZZ", "zz", 0},   {"\xE9", "a", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QORString(c.a).icompare(c.b), c.icompare) << c.a << " vs " << c.b;
    }
    // compare passes the C library's value through unchanged.
    EXPECT_LT(QORString("ab").compare("ac"), 0);
    EXPECT_EQ(QORString("ab").compare("ab"), 0);
    EXPECT_GT(QORString("\xE9").compare("a"), 0);  // unsigned bytes for strcmp
    EXPECT_TRUE(QORString("a") < QORString("b"));
    EXPECT_FALSE(QORString("b") < QORString("b"));

    struct WCase {
        const wchar_t* a;
        const wchar_t* b;
        int icompare;
    } wcases[] = {
        {L"abc", L"ABD", -1}, {L"abc", L"AB", 1},   {L"Abc", L"aBC", 0},
        {L"", L"", 0},        {L"\u00e9", L"z", 1},  // non-ASCII sorts after ASCII
    };
    for (const WCase& c : wcases) {
        EXPECT_EQ(QORStringW(c.a).icompare(c.b), c.icompare) << c.a;
    }
    // Wide strings order as wcscmp orders them.
    auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    const wchar_t* words[] = {L"", L"G1", L"G10", L"G2", L"Type", L"Typ", L"TypeX", L"\u00e9", L"\U0001F600", L"a"};
    for (const wchar_t* a : words)
        for (const wchar_t* b : words)
            EXPECT_EQ(sign(QORStringW(a).compare(b)), sign(std::wcscmp(a, b))) << a << " vs " << b;
}

TEST(StringTest, WideConcatenation) {
    EXPECT_EQ(L"ab" + QORStringW(L"cd"), L"abcd");
    EXPECT_EQ(static_cast<const wchar_t*>(nullptr) + QORStringW(L"cd"), L"cd");
}

TEST(StringTest, StaticHelpers) {
    char* p = QORString::CopyString(nullptr);
    EXPECT_STREQ(p, "");
    QORString::FreeString(p);
    QORString::FreeString(nullptr);
    wchar_t* w = QORStringW::_CopyString(L"xy");
    EXPECT_STREQ(w, L"xy");
    QORStringW::FreeString(w);
}

// A string moved from is empty and takes every operation an empty string
// takes; empty strings share one terminator that no change writes to.
TEST(StringTest, MovedFromAndEmptyStringsStayUsable) {
    QORStringW a(L"abc");
    QORStringW b(std::move(a));
    EXPECT_EQ(b, L"abc");
    EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the state after a move is what is tested
    a += L"x";
    EXPECT_EQ(a, L"x");
    QORStringW c;
    c = std::move(b);
    EXPECT_EQ(c, L"abc");
    EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
    QORStringW& same = c;
    c = std::move(same);
    EXPECT_EQ(c, L"abc");
    QORStringW empty1, empty2(L""), empty3(L"xyz", 0);
    empty1 += L"q";
    EXPECT_EQ(empty1, L"q");
    EXPECT_TRUE(empty2.empty());
    EXPECT_TRUE(empty3.empty());
    QORStringW copy(empty2);
    copy.assign(L"r", 1);
    EXPECT_EQ(copy, L"r");
    EXPECT_TRUE(empty2.empty());
    empty1.clear();
    EXPECT_TRUE(empty1.empty());
    EXPECT_EQ(QORStringW(L"").length(), 0u);
    // A character asked for writing is the string's own.
    QORStringW own, other;
    EXPECT_EQ(own[0], L'\0');
    EXPECT_NE(own.c_str(), other.c_str());
}

// Texts on both sides of the length held in place (eleven wide characters
// and a terminator), through every way a text is made, changed and moved:
// each reads as the characters given, whatever the source's own place.
TEST(StringTest, ShortAndLongTextsReadAlikeThroughEveryChange) {
    const std::vector<std::wstring> texts = {
        L"", L"a", L"abcde", L"abcdef", L"abcdefghijk", L"abcdefghijkl", L"abcdefghijklmnopqrstuvwxyz"};
    for (const std::wstring& x : texts) {
        for (const std::wstring& y : texts) {
            SCOPED_TRACE(testing::Message() << "x=" << x.size() << " y=" << y.size());
            const std::wstring both = x + y;
            QORStringW s(x.c_str());
            s += y.c_str();
            EXPECT_EQ(std::wstring(s.c_str()), both);
            EXPECT_EQ(s.length(), both.size());
            QORStringW copied(s);
            QORStringW moved(std::move(s));
            EXPECT_EQ(std::wstring(moved.c_str()), both);
            EXPECT_EQ(std::wstring(copied.c_str()), both);
            EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move): the state after a move is what is tested
            QORStringW assigned(y.c_str());
            assigned = std::move(moved);
            EXPECT_EQ(std::wstring(assigned.c_str()), both);
            assigned = copied;
            EXPECT_EQ(std::wstring(assigned.c_str()), both);
            // Sources inside the own text: a suffix, and the text twice.
            QORStringW self(both.c_str());
            const size_t half = both.size() / 2;
            self.assign(self.c_str() + half, both.size() - half);
            EXPECT_EQ(std::wstring(self.c_str()), both.substr(half));
            QORStringW twice(x.c_str());
            twice.append(twice.c_str());
            EXPECT_EQ(std::wstring(twice.c_str()), x + x);
            EXPECT_EQ(QORStringW(x.c_str()) < QORStringW(y.c_str()), x < y);
        }
    }
    // Strings held by a container that grows and moves them keep their texts.
    std::vector<QORStringW> many;
    for (int i = 0; i < 100; ++i) many.emplace_back(std::to_wstring(i * 1001).c_str());
    for (int i = 0; i < 100; ++i) EXPECT_EQ(std::wstring(many[i].c_str()), std::to_wstring(i * 1001));
}

TEST(CodePageTest, MultiByteToWide) {
    struct Case {
        const char* text;
        size_t len;
        const char* codeSet;
        const wchar_t* expected;
    } cases[] = {
        {"\xC3\xA9", 0, "UTF-8", L"\u00e9"},
        {"caf\xC3\xA9 ok", 0, "UTF-8", L"caf\u00e9 ok"},
        {"\xE9t\xE9", 0, "ISO-8859-1", L"\u00e9t\u00e9"},
        {"ab\xFF"
         "cd",
         0, "UTF-8", L""},            // invalid byte: nothing of it
        {"ab\xC3", 0, "UTF-8", L""},  // truncated sequence
        {"abc", 0, "NO-SUCH-CODESET", L""},
        {"", 5, "UTF-8", L""},
        {nullptr, 3, "UTF-8", L""},
        {"abcdef", 3, "UTF-8", L"abc"},
        {"\xF0\x9F\x98\x80", 0, "UTF-8", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        QORStringW r = Utils::MultiByte2WideChar(c.text, c.len, c.codeSet);
        EXPECT_EQ(r, c.expected) << (c.text ? c.text : "(null)") << " in " << c.codeSet;
    }
    EXPECT_TRUE(Utils::MultiByte2WideChar(QORString(), "NO-SUCH-CODESET").empty());
    QORStringW one = Utils::MultiByte2WideChar(QORString("\xC3\xA9"), "UTF-8");
    ASSERT_EQ(one.length(), 1u);
    EXPECT_EQ(one[0], 0xE9);
}
