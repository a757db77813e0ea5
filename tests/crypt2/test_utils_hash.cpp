/*
 * Pins the results of the Base64, text, hex and conversion helpers and of the digest class, on
 * ordinary input and at the edges. Failures are compared as CryptException codes, which CryptCode
 * takes from the lambda it is given. Digests of a fixture file are checked against the openssl
 * command line, so the expected values do not come from the library itself. Several output strings
 * and arrays are reused or filled beforehand on purpose, to show whether a call appends or
 * replaces.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::CryptHash;
using QORCrypt2Lib::CryptUtils;
using QORCrypt2Lib::Utils;

TEST(CryptUtilsTest, Base64LineBreaksFallEvery76CharactersButNeverAtTheEnd) {
    // 57 bytes make 19 groups of four, which is 76 characters or one full line, so no break may
    // follow. The 58th byte adds a padded group: 76 characters, the break, then 4 more.
    std::vector<unsigned char> bytes(58, 0xA5);
    qorstd::QORString exact;
    EXPECT_EQ(76u, CryptUtils::Base64Encode(bytes.data(), 57, exact, CryptUtils::cptCrLf));
    EXPECT_EQ(nullptr, std::strchr(exact.c_str(), '\r'));
    qorstd::QORString longer;
    CryptUtils::Base64Encode(bytes.data(), 58, longer, CryptUtils::cptCrLf);
    ASSERT_EQ(76u + 2 + 4, longer.length());
    EXPECT_EQ(std::string("\r\n"), std::string(longer.c_str() + 76, 2));
    qorstd::QORString lf;
    CryptUtils::Base64Encode(bytes.data(), 58, lf, CryptUtils::cptLf);
    EXPECT_EQ('\n', lf[76]);
    qorstd::QORString none("prefix:");
    CryptUtils::Base64Encode(bytes.data(), 58, none, CryptUtils::cptNoLineBreaks);
    EXPECT_EQ(7u + 80u, none.length()) << "appends to what the string held";
}

TEST(CryptUtilsTest, Base64DecodeSkipsLineBreaksAndRefusesBadInput) {
    qorstd::QORArray<unsigned char> out;
    EXPECT_EQ(0u, CryptUtils::Base64Decode("", out));
    EXPECT_EQ(0u, out.GetSize());
    // The break falls between two groups. The eight characters that remain decode to six bytes.
    EXPECT_EQ(6u, CryptUtils::Base64Decode("SGVs\r\nbG8h", out));
    EXPECT_EQ(std::string("Hello!"), std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize()));
    // Three characters are not a complete group of four, and the missing padding is not made up.
    EXPECT_EQ(CryptException::Base64Decoding, CryptCode([&] { CryptUtils::Base64Decode("SGV", out); }));
    // The cast picks the character pointer overload, which a bare nullptr would not name clearly.
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { CryptUtils::Base64Decode(static_cast<const char*>(nullptr), out); }));
    qorstd::QORString text;
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { CryptUtils::Base64Encode(nullptr, 3, text, CryptUtils::cptNoLineBreaks); }));
    // Encoding an empty array is an error, although decoding an empty text above is a valid
    // zero-byte result.
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] {
                  CryptUtils::Base64Encode(qorstd::QORArray<unsigned char>(), text, CryptUtils::cptNoLineBreaks);
              }));
}

// Flag 1 drops the empty piece after a closing separator, and flag 0 keeps it. A leading separator
// gives an empty first piece with flag 0.
TEST(UtilsTest, SplitStringTable) {
    struct Case {
        const char* text;
        int flag;
        std::vector<std::string> pieces;
    } const cases[] = {
        {"a;b;", 0, {"a", "b", ""}},
        {"a;b;", 1, {"a", "b"}},
        {";a", 0, {"", "a"}},
        {"abc", 0, {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(1, Utils::SplitString(c.text, ";", out, c.flag));
        EXPECT_EQ(c.pieces, out) << c.text << " flag " << c.flag;
    }
    // Empty text or an empty separator returns 0 and adds no piece, unlike text without a
    // separator, which returns 1 and comes back whole.
    std::vector<std::string> out;
    EXPECT_EQ(0, Utils::SplitString("", ";", out, 0));
    EXPECT_EQ(0, Utils::SplitString("a", "", out, 0));
    EXPECT_TRUE(out.empty());
}

TEST(UtilsTest, HexForms) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x10};
    // The third argument is the number of bytes per group. With 2, the separator comes after 0aff
    // and the remaining byte stands alone.
    EXPECT_EQ("0aff10", Utils::Bin2HexStr(bytes, 3, 1, nullptr));
    EXPECT_EQ("0a:ff:10", Utils::Bin2HexStr(bytes, 3, 1, ":"));
    EXPECT_EQ("0aff 10", Utils::Bin2HexStr(bytes, 3, 2, " "));
    EXPECT_EQ("0a:ff:10", Utils::Bin2HexStr(bytes, 3, 0, ":")) << "a group below 1 counts as 1, no division by zero";
    std::string out;
    EXPECT_EQ("0A FF", Utils::Bignum2HexStr(bytes, 2, 1, out));
    EXPECT_EQ("0AFF", Utils::Bignum2HexStr(bytes, 2, 0, out));
    EXPECT_EQ("", Utils::Bignum2HexStr(bytes, 0, 1, out));
    const struct {
        const char* text;
        int value;
    } htoi[] = {{"ff", 255}, {"0x1F", 31}, {"1F", 31}, {"0x", 0}, {"", 0}, {"10", 16}};
    for (const auto& c : htoi) EXPECT_EQ(c.value, Utils::htoi(c.text)) << c.text;
    // The returned 4 is the total size: the byte already there, 0A, FF, and one byte for the odd
    // last digit. That digit becomes 0x01, not 0x10.
    std::vector<unsigned char> bin{0x99};
    EXPECT_EQ(4u, Utils::HexStr2Bin("0aFf1", bin)) << "earlier content counts";
    EXPECT_EQ((std::vector<unsigned char>{0x99, 0x0A, 0xFF}), std::vector<unsigned char>(bin.begin(), bin.begin() + 3));
    EXPECT_EQ(0x01, bin[3]);
}

TEST(UtilsTest, StringEditsEndAndCut) {
    std::string s = "sha256WithRSAEncryption";
    // CutRight drops the marker and what follows it, while CutLeft drops the marker and what
    // precedes it.
    EXPECT_EQ("sha256", Utils::CutRight(s, "With"));
    s = "sha256WithRSAEncryption";
    EXPECT_EQ("RSAEncryption", Utils::CutLeft(s, "With"));
    // The search is case-sensitive, so the lower-case "with" does not match and the text stays
    // whole.
    s = "ecdsa-with-SHA256";
    EXPECT_EQ("ecdsa-with-SHA256", Utils::CutRight(s, "With"));
    // The search has to go on behind the inserted text. Starting again at the same place would
    // find the new "a" without end.
    s = "aXa";
    EXPECT_EQ("aaXaa", Utils::StringReplaceAll(s, "a", "aa")) << "a replacement holding the search text ends";
    s = "abc";
    EXPECT_EQ("abc", Utils::StringReplaceAll(s, "", "x"));
    // Removing the first "ab" from aabbb leaves abb, which holds a new "ab". Removing that leaves
    // b.
    s = "aabbb";
    EXPECT_EQ("b", Utils::RemoveSubstr(s, "ab")) << "removals that form a new occurrence remove it too";
    s = "  x  ";
    EXPECT_EQ("x", Utils::Trim(s, " "));
    s = "   ";
    EXPECT_EQ("", Utils::TrimLeft(s, " "));
    EXPECT_TRUE(Utils::StartsWith("abc", ""));
    EXPECT_TRUE(Utils::EndsWith("abcbc", "bc"));
    EXPECT_FALSE(Utils::EndsWith("bcab", "bc"));
    // The preset 7 shows that a failed search leaves the end position alone. A hit sets it one
    // past the match: found at 3, length 3, end 6.
    unsigned long end = 7;
    EXPECT_EQ(std::string::npos, Utils::MyFind("abc", "", &end, 0));
    EXPECT_EQ(7u, end);
    EXPECT_EQ(3u, Utils::MyFind("abcabc", "abc", &end, 1));
    EXPECT_EQ(6u, end);
}

TEST(UtilsTest, ConversionsAreAllOrNothing) {
    // One character that does not fit empties the whole result, so a caller never gets a shortened
    // password. With false the same character is written as two UTF-8 bytes.
    EXPECT_EQ("", Utils::WideChar2String(L"P\u00e1ssword", true));
    EXPECT_EQ("Password", Utils::WideChar2String(L"Password", true));
    EXPECT_EQ("P\xc3\xa1", Utils::WideChar2String(L"P\u00e1", false));
    EXPECT_EQ(L"P\u00e1", Utils::MultiByte2WideChar("P\xc3\xa1", 0, "UTF-8"));
    // The lead byte C3 lacks its continuation byte, and the valid P before it is dropped as well.
    EXPECT_EQ(L"", Utils::MultiByte2WideChar("P\xc3", 0, "UTF-8"));
    EXPECT_EQ("", Utils::UTF8Decode("\xff"));
    // The expected texts are this moment in UTC, so a shift by the machine's time zone would fail
    // here.
    const long t = 1700000000;
    EXPECT_EQ(L"14.11.2023 22:13:20", Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &t, false));
    EXPECT_EQ(L"20231114221320", Utils::ConvTime_t(&t, false));
}

TEST(CryptHashTest, DigestsAgreeWithOpensslDgst) {
    const std::string file = Fixture("pki/root.der");
    const std::string data = ReadFile(file);
    ASSERT_FALSE(data.empty());
    const struct {
        CryptHash::cptHashAlgorithm algorithm;
        const char* option;
    } cases[] = {{CryptHash::cptHashSHA1, "-sha1"},
                 {CryptHash::cptHashSHA224, "-sha224"},
                 {CryptHash::cptHashSHA256, "-sha256"},
                 {CryptHash::cptHashSHA384, "-sha384"},
                 {CryptHash::cptHashSHA512, "-sha512"}};
    for (const auto& c : cases) {
        // With -r, openssl prints the hex digest, a space and then the file name, so the text
        // before the first space is the digest.
        const std::string reference = Openssl(std::string("dgst ") + c.option + " -r " + file);
        CryptHash hash(c.algorithm);
        // Fed in two pieces, with an empty update between.
        hash.Update(reinterpret_cast<const unsigned char*>(data.data()), 100);
        hash.Update(nullptr, 0);
        // The split at 100 needs a fixture of at least 100 bytes, as the unsigned subtraction
        // would otherwise wrap to a huge length.
        hash.Update(reinterpret_cast<const unsigned char*>(data.data()) + 100, data.size() - 100);
        qorstd::QORArray<unsigned char> digest;
        // This stray byte must be gone afterwards: Finish replaces the array's content.
        digest.Add(0x42);
        hash.Finish(digest);
        EXPECT_EQ(reference.substr(0, reference.find(' ')), Utils::Hex(digest)) << c.option;
    }
}

TEST(CryptHashTest, EmptyInputAndReset) {
    CryptHash hash(CryptHash::cptHashSHA1);
    qorstd::QORArray<unsigned char> digest;
    EXPECT_EQ(20u, hash.Finish(digest));
    EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Utils::Hex(digest));
    // Reset makes the finished object usable for a new message, and the second digest must carry
    // nothing over from the first.
    hash.Reset();
    hash.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    hash.Finish(digest);
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Utils::Hex(digest));
}

TEST(CryptHashTest, Lookups) {
    EXPECT_EQ(CryptHash::cptHashSHA512, CryptHash::GetHashAlgorithmByName("sha512"));
    EXPECT_EQ(CryptHash::cptHashSHA256, CryptHash::GetHashAlgorithmByName("Sha256"));
    // Names match in any letter case, but a hyphen is not skipped.
    EXPECT_EQ(CryptException::AlgorithmNotSupported, CryptCode([] { CryptHash::GetHashAlgorithmByName("SHA-256"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([] { CryptHash::GetHashAlgorithmByName(nullptr); }));
    EXPECT_EQ(CryptHash::cptHashSHA224, CryptHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.4"));
    EXPECT_STREQ("2.16.840.1.101.3.4.2.4", CryptHash::GetHashAlgorithmOID(CryptHash::cptHashSHA224).c_str());
    // The identifier is cut short by its last part, so a match on a prefix would wrongly succeed
    // here.
    EXPECT_EQ(CryptException::AlgorithmNotSupported,
              CryptCode([] { CryptHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([] { CryptHash::GetHashAlgorithmByOID(nullptr); }));
    // Zero counts as a bad argument, while a nonzero NID that is no supported digest is reported
    // as unsupported. Callers can tell the two apart.
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([] { CryptHash::GetHashAlgorithmByNID(0); }));
    EXPECT_EQ(CryptException::AlgorithmNotSupported, CryptCode([] { CryptHash::GetHashAlgorithmByNID(6); }));
    EXPECT_EQ(CryptHash::cptHashSHA384, CryptHash::GetHashAlgorithmByNID(673));
    // Building a hash object with no algorithm throws, whereas the plain lookup below answers with
    // null.
    EXPECT_EQ(CryptException::HashError, CryptCode([] { CryptHash h(CryptHash::cptHashNone); }));
    EXPECT_EQ(nullptr, CryptHash::GetHashEVP(CryptHash::cptHashNone));
    EXPECT_STREQ("", CryptHash::GetHashAlgorithmName(static_cast<CryptHash::cptHashAlgorithm>(9)).c_str());
    EXPECT_EQ(NID_sha256, EVP_MD_get_type(CryptHash::GetHashEVPByName("sha256")));
}
