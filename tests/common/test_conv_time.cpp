/*
 * Checks the conversions between text and time and between bytes and hex, Base64, URL, BCD or
 * decimal text. Larger sets of inputs sit in tables that one loop runs through, with the offending
 * input printed on failure; a round trip then guards values that no table lists. Refusals are part
 * of the contract: time functions answer -1 and text functions null, so the cases keep an empty
 * result apart from a refused one. Returned buffers go straight into CText or CBytes, which
 * release them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "openssl_test_util.h"
#include "qor_common/qor_conv.h"
#include "qor_common/qor_time.h"

using namespace qortest;

namespace {

// An expected value of -1 stands for refusal. It is also the true value of 19691231235959Z, one
// second before 1970, so times before the epoch cannot be told from errors and count as refused.
struct TimeCase {
    const char* text;
    long long expected;
};

TEST(TimeTest, MakeGMTimeTable) {
    const TimeCase cases[] = {
        {"491231235959Z", 2524607999LL},  // two-digit year below 50 is 20YY
        {"500101000000Z", -1},            // 1950 lies before 1970
        {"700101000000Z", 0},
        {"20180321120000Z", 1521633600LL},
        {"20180321120000.5Z", 1521633600LL},  // the fraction is dropped
        {"20180321120000.123456Z", 1521633600LL},
        {"180321120000.9Z", 1521633600LL},
        {"20180321120000", -1},   // no final 'Z'
        {"20180230120000Z", -1},  // 30 February
        {"20180321120060Z", -1},  // second 60
        {"20181321120000Z", -1},  // month 13
        {"20180321240000Z", -1},  // hour 24
        {"2018032112000AZ", -1},  // non-digit
        {"201803211200Z", -1},    // wrong length
        {"1803211200+0100", -1},  // offsets are not read
        {"19691231235959Z", -1},
        {"20380119031408Z", 2147483648LL},  // past 32-bit time_t
        {"99991231235959Z", 253402300799LL},
        {"20240229000000Z", 1709164800LL},  // leap day
        {"20000229120000Z", 951825600LL},   // leap day of a century divisible by 400
        {"21000229000000Z", -1},            // 2100 is no leap year
        {"20230229000000Z", -1},
        {"20180431000000Z", -1},  // 31 April
        {"20180300000000Z", -1},  // day 0
        {"20180001000000Z", -1},  // month 0
        {"20181231235960Z", -1},
        {"20180321126000Z", -1},  // minute 60
        {"20180321120000X", -1},  // another letter in place of 'Z'
        {"", -1},
    };
    // The cast to long long keeps the comparison independent of the type behind time_t, though the
    // rows past 2038 need a time_t wider than 32 bits.
    for (const auto& c : cases) EXPECT_EQ(static_cast<long long>(QOR_Time_MakeGMTime(c.text)), c.expected) << c.text;
    EXPECT_EQ(QOR_Time_MakeGMTime(nullptr), static_cast<time_t>(-1));
}

// Every moment prints to a text that reads back to it: a walk over 1970 to
// 9999 in steps that are no multiple of a day, month or year.
TEST(TimeTest, MakeGMTimeReadsBackWhatGmtimePrints) {
    // The limit is the first second of the year 10000, which no longer fits four digits. A step of
    // 797 days and 3607 seconds gives about 3,680 moments, with the time of day shifting each
    // turn.
    for (long long t = 0; t < 253402300800LL; t += 797LL * 86400 + 3607) {
        const time_t at = static_cast<time_t>(t);
        struct tm tm;
        ASSERT_NE(nullptr, gmtime_r(&at, &tm));
        char text[32];
        // struct tm counts years from 1900 and months from 0, hence the two corrections.
        snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                 tm.tm_hour, tm.tm_min, tm.tm_sec);
        ASSERT_EQ(t, static_cast<long long>(QOR_Time_MakeGMTime(text))) << text;
    }
}

TEST(TimeTest, MakeGMTimeFmtReadsFieldsByPattern) {
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("21.03.2018 12:00:00", "DD.MM.YYYY HH:MI:SS"), 1521633600);
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("Mar 21 2018 12:00:00", "MMC DD YYYY HH:MI:SS"), 1521633600);
    // Fields that the pattern does not name count as zero, so this is midnight, 43200 seconds
    // before the noon value above. Month names match in either letter case.
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("mar 21 2018", "MMC DD YYYY"), 1521590400);
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("21.03.18", "DD.MM.YY"), 1521590400);
    // Lengths differ, or the month name is unknown.
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("21.03.2018", "DD.MM.YYYY HH"), -1);
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt("Foo 21 2018", "MMC DD YYYY"), -1);
    EXPECT_EQ(QOR_Time_MakeGMTimeFmt(nullptr, "YYYY"), -1);
}

TEST(TimeTest, MakeGMTimeFmtWithoutYearIsNeverInTheFuture) {
    time_t now = time(nullptr);
    struct tm tm;
    gmtime_r(&now, &tm);
    char text[32];
    // Yesterday's date without a year is this year's; a date a few days
    // ahead must be last year's.
    time_t past = now - 86400;
    struct tm ptm;
    gmtime_r(&past, &ptm);
    snprintf(text, sizeof(text), "%02d%02d", ptm.tm_mon + 1, ptm.tm_mday);
    // Without a time of day the result is midnight of yesterday, between 24 and 48 hours before
    // now, which gives the lower bound of two days. On 1 January that day falls in the previous
    // year and the bounds still hold.
    time_t r = QOR_Time_MakeGMTimeFmt(text, "MMDD");
    ASSERT_NE(r, -1);
    EXPECT_LE(r, now);
    EXPECT_GT(r, now - 2 * 86400);

    // Three days ahead stays in the future even after the time of day is cut off, so the result
    // has to move back by a year and still lie within 366 days.
    time_t ahead = now + 3 * 86400;
    struct tm atm;
    gmtime_r(&ahead, &atm);
    snprintf(text, sizeof(text), "%02d%02d", atm.tm_mon + 1, atm.tm_mday);
    r = QOR_Time_MakeGMTimeFmt(text, "MMDD");
    ASSERT_NE(r, -1);
    EXPECT_LE(r, now);
    EXPECT_GT(r, now - 366 * 86400);
}

TEST(TimeTest, MakeLocalTimeFmtUsesLocalTime) {
    struct tm tm = {};
    tm.tm_year = 2018 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 21;
    tm.tm_hour = 12;
    // With -1 mktime works out daylight saving itself. The expected value thus follows the zone of
    // the machine, and the test does not depend on a fixed one.
    tm.tm_isdst = -1;
    time_t expected = mktime(&tm);
    EXPECT_EQ(QOR_Time_MakeLocalTimeFmt("2018-03-21 12", "YYYY-MM-DD HH"), expected);
    EXPECT_EQ(QOR_Time_MakeLocalTimeFmt("18-Mar-21 12", "YY-MMC-DD HH"), expected);
    EXPECT_EQ(QOR_Time_MakeLocalTimeFmt("2018", "YYYY-"), -1);
}

TEST(TimeTest, TimevalSubtract) {
    struct timeval x = {5, 100}, y = {3, 200}, r = {0, 0};
    // 5.000100 - 3.000200 needs a borrow: one second becomes 1000000 microseconds, so 1000100 -
    // 200 = 999900 and one second remains.
    EXPECT_EQ(QOR_Time_TimevalSubtract(&r, &x, &y), 0);
    EXPECT_EQ(r.tv_sec, 1);
    EXPECT_EQ(r.tv_usec, 999900);
    // A negative difference returns 1. The microseconds stay non-negative, so -1.999900 is held as
    // -2 seconds plus 100 microseconds.
    EXPECT_EQ(QOR_Time_TimevalSubtract(&r, &y, &x), 1);
    EXPECT_EQ(r.tv_sec, -2);
    EXPECT_EQ(r.tv_usec, 100);
    // The borrow must be worked out on copies, so y still has its first values after both calls.
    EXPECT_EQ(y.tv_sec, 3);
    EXPECT_EQ(y.tv_usec, 200);
    // A null result pointer is allowed when only the sign is wanted.
    EXPECT_EQ(QOR_Time_TimevalSubtract(nullptr, &x, &y), 0);
}

TEST(ConvTest, HexRoundTrip) {
    const unsigned char bytes[] = {0x0A, 0xFF};
    CText hex(QOR_str2hex(bytes, 2, ":"));
    EXPECT_STREQ(hex.get(), "0A:FF");
    CText plain(QOR_str2hex(bytes, 2, nullptr));
    EXPECT_STREQ(plain.get(), "0AFF");
    // No bytes give an empty string, not null.
    CText empty(QOR_str2hex(bytes, 0, ":"));
    EXPECT_STREQ(empty.get(), "");

    size_t len = 0;
    CBytes back(QOR_hex2str("0a:ff", &len));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(back.get()[0], 0x0A);
    EXPECT_EQ(back.get()[1], 0xFF);
    // A zero byte follows the data and is not counted in len.
    EXPECT_EQ(back.get()[2], 0);
    // An odd number of digits cannot form whole bytes.
    EXPECT_EQ(QOR_hex2str("abc", &len), nullptr);
    EXPECT_EQ(QOR_hex2str("xyz", &len), nullptr);
}

struct B64Case {
    size_t n;
    size_t linelen;
    const char* sep;
    std::vector<size_t> lines;  // expected line lengths
};

TEST(ConvTest, Base64LineWrapping) {
    // 57 bytes fill one 76-character line exactly, with no separator after it; 58 bytes give 80
    // characters, so 76 and 4. A line length of 10 is rounded up to 12, which splits the 16
    // characters of 12 bytes into 12 and 4.
    const B64Case cases[] = {
        {57, 76, "\n", {76}},     {58, 76, "\n", {76, 4}}, {114, 76, "\n", {76, 76}}, {115, 76, "\r\n", {76, 76, 4}},
        {100, 0, nullptr, {136}}, {6, 0, "|", {4, 4}},  // length 0 with a separator: after every group but the last
        {12, 10, "\n", {12, 4}},                        // lines hold the next multiple of four
        {1, 72, "\n", {4}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> data(c.n);
        for (size_t i = 0; i < c.n; i++) data[i] = static_cast<unsigned char>(i * 7);
        CText text(QOR_base64_encode(data.data(), c.n, c.linelen, c.sep));
        ASSERT_NE(text, nullptr);
        std::string s(text.get());
        std::string sep = c.sep ? c.sep : "";
        std::vector<size_t> lines;
        size_t pos = 0;
        while (true) {
            // An empty separator would match at once without moving pos, and the loop would not
            // end. The rest after the last separator counts as a line, so a trailing separator
            // would show up as a line of length 0.
            size_t hit = sep.empty() ? std::string::npos : s.find(sep, pos);
            lines.push_back((hit == std::string::npos ? s.size() : hit) - pos);
            if (hit == std::string::npos) break;
            pos = hit + sep.size();
        }
        EXPECT_EQ(lines, c.lines) << "n=" << c.n << " linelen=" << c.linelen;
        size_t outlen = 0;
        CBytes back(QOR_base64_decode(text.get(), &outlen));
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(outlen, c.n);
        EXPECT_EQ(std::memcmp(back.get(), data.data(), c.n), 0);
    }
    const unsigned char one = 'a';
    // A line length without a separator is refused, even though one byte would never need a break.
    EXPECT_EQ(QOR_base64_encode(&one, 1, 76, nullptr), nullptr);
    EXPECT_EQ(QOR_base64_encode(nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(QOR_base64_encode(&one, 0, 0, nullptr), nullptr);
}

TEST(ConvTest, Base64EncodingPadding) {
    CText a(QOR_base64_encode(reinterpret_cast<const unsigned char*>("a"), 1, 0, nullptr));
    CText ab(QOR_base64_encode(reinterpret_cast<const unsigned char*>("ab"), 2, 0, nullptr));
    CText abc(QOR_base64_encode(reinterpret_cast<const unsigned char*>("abc"), 3, 0, nullptr));
    EXPECT_STREQ(a.get(), "YQ==");
    EXPECT_STREQ(ab.get(), "YWI=");
    EXPECT_STREQ(abc.get(), "YWJj");
}

struct B64DecodeCase {
    const char* text;
    const char* expected;  // null: decoding fails
    size_t len;
};

TEST(ConvTest, Base64DecodingTable) {
    // Three values without a pad are refused although they carry two bytes, so the '=' is
    // required. Text with nothing to decode gives an empty result, but the empty string gives
    // null.
    const B64DecodeCase cases[] = {
        {"YWJj\nZGVm", "abcdef", 6},  // a line feed between groups is skipped
        {"YWJjZ", nullptr, 0},        // a lone value without pad
        {"YWJjZ=", "abc", 3},         // with a pad the lone value is dropped
        {"YQ==YWJj", "a", 1},         // reading stops at the first '='
        {"YW-Jj", "abc", 3},          // characters outside the alphabet are skipped
        {"***", "", 0},
        {"=", "", 0},
        {"YWI", nullptr, 0},
        {"YWI=", "ab", 2},
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value that no row expects, so a length left unwritten is noticed.
        size_t len = 99;
        CBytes out(QOR_base64_decode(c.text, &len));
        if (c.expected == nullptr) {
            EXPECT_EQ(out, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(out, nullptr) << c.text;
        EXPECT_EQ(len, c.len) << c.text;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out.get()), len), c.expected) << c.text;
        EXPECT_EQ(out.get()[len], 0) << c.text;
    }
    EXPECT_EQ(QOR_base64_decode(nullptr, nullptr), nullptr);
}

TEST(ConvTest, UrlDecode) {
    // A plus sign becomes a space, and %41 is the letter A.
    CText a(QOR_URL_decode("a+b%41"));
    EXPECT_STREQ(a.get(), "a bA");
    CText b(QOR_URL_decode("%7e%7E"));
    EXPECT_STREQ(b.get(), "~~");
    // An escape that is cut off or holds a non-hex digit refuses the whole text, not just the
    // escape.
    EXPECT_EQ(QOR_URL_decode("ab%4"), nullptr);
    EXPECT_EQ(QOR_URL_decode("ab%4g"), nullptr);
    EXPECT_EQ(QOR_URL_decode("ab%"), nullptr);
}

TEST(ConvTest, BcdRoundTrip) {
    size_t size = 0;
    CBytes bcd(QOR_dec2bcd("123", &size));
    ASSERT_NE(bcd, nullptr);
    // Two digits share a byte, so an odd count gets a leading zero: "123" becomes 01 23.
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(bcd.get()[0], 0x01);
    EXPECT_EQ(bcd.get()[1], 0x23);
    CText dec(QOR_bcd2dec(bcd.get(), size));
    EXPECT_STREQ(dec.get(), "123");

    CBytes even(QOR_dec2bcd("0042", &size));
    EXPECT_EQ(size, 2u);
    CText even_back(QOR_bcd2dec(even.get(), size));
    // Going back drops one leading zero at most: 00 42 reads as 0042 and becomes "042". A number
    // with an even digit count and a leading zero therefore does not survive the round trip.
    EXPECT_STREQ(even_back.get(), "042");

    CBytes empty(QOR_dec2bcd("", &size));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(size, 0u);

    const unsigned char zero = 0x00;
    CText z(QOR_bcd2dec(&zero, 1));
    // The digits 00 lose one zero and the last remains, so zero does not become an empty text.
    EXPECT_STREQ(z.get(), "0");
    const unsigned char bad = 0xA0;  // 100
    // The high half is 10, which is no decimal digit, so the byte would stand for 10 * 10 + 0.
    EXPECT_EQ(QOR_bcd2dec(&bad, 1), nullptr);
    EXPECT_EQ(QOR_dec2bcd("1:9", &size), nullptr);  // ':' reads as digit 10
    EXPECT_EQ(QOR_dec2bcd(nullptr, &size), nullptr);
    // Decoding zero bytes is refused, while encoding an empty text above succeeds with size 0.
    EXPECT_EQ(QOR_bcd2dec(&zero, 0), nullptr);
}

}  // namespace
