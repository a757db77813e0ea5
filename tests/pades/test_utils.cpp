// The engine's text, hexadecimal, Base64, OID and file helpers.
#include <gtest/gtest.h>

#include <openssl/objects.h>

#include "PadesTestSupport.h"
#include "PadesUtils.h"
#include "qorpades2/PadesException.h"

using padestest::PadesCode;
using QORPades2Lib::kBase64DecodingError;
using QORPades2Lib::kInvalidParameter;
using QORPades2Lib::Utils;

namespace {

TEST(PadesUtilsTest, TextConversions) {
    // The second escape ends at 'l', which is no hexadecimal digit; a letter from a to f there
    // would be taken into it.
    const char utf8[] = "\xC5\xBEluv";  // four letters, the first with a caron
    EXPECT_EQ(Utils::MultiByte2WideChar(utf8, "UTF-8"), std::wstring(L"\u017Eluv"));
    // An unknown code set yields an empty text, not an exception.
    EXPECT_EQ(Utils::MultiByte2WideChar(utf8, "NO-SUCH-CODESET"), std::wstring());
    // With true, one letter outside ASCII empties the whole result, "luv" included; with false the
    // text comes back as UTF-8.
    EXPECT_EQ(Utils::WideChar2String(L"\u017Eluv", true), std::string());
    EXPECT_EQ(Utils::WideChar2String(L"\u017Eluv", false), std::string(utf8));
}

TEST(PadesUtilsTest, Hexadecimal) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"FF", 255}, {"x", 0}, {"", 0}, {"0x1A", 26}, {"1a", 26}};
    // Text without digits gives 0, which a caller cannot tell from a real zero.
    for (const auto& c : cases) EXPECT_EQ(Utils::htoi(c.text), c.value) << c.text;
    std::vector<unsigned char> out;
    // An odd digit at the end becomes a byte of its own: "abc" gives ab and 0c.
    EXPECT_EQ(Utils::HexStr2Bin("abc", out), 2);
    EXPECT_EQ(out, (std::vector<unsigned char>{0xab, 0x0c}));
    const unsigned char bytes[] = {1, 2, 3};
    // The separator stands between groups of two bytes, with none after the short last group.
    EXPECT_EQ(Utils::Bin2HexStr(bytes, 3, 2, ":"), "0102:03");
}

TEST(PadesUtilsTest, Base64) {
    qorstd::QORArray<unsigned char> data;
    for (int i = 0; i < 100; ++i) data.Add(static_cast<unsigned char>(i));
    qorstd::QORString text("prefix:");
    const long n = Utils::Base64Encode(data, text, Utils::lineBreakCrLf);
    const std::string s = text.c_str();
    // The result counts only what was appended, line breaks included, not the 7 characters of
    // "prefix:".
    EXPECT_EQ(static_cast<size_t>(n), s.size() - 7);
    // 100 bytes make 136 characters, so a break must fall after the 76th.
    EXPECT_EQ(s.substr(7 + 76, 2), "\r\n");
    qorstd::QORArray<unsigned char> back;
    EXPECT_EQ(Utils::Base64Decode(s.substr(7).c_str(), back), 100);
    EXPECT_EQ(padestest::String(back), padestest::String(data));
    // Empty text is valid and leaves the earlier 100 bytes alone, whereas encoding no bytes is
    // refused below.
    EXPECT_EQ(Utils::Base64Decode("", back), 0);
    EXPECT_EQ(back.GetSize(), 100u);
    EXPECT_EQ(PadesCode([&] { Utils::Base64Encode(nullptr, 3, text, Utils::lineBreakNone); }), kInvalidParameter);
    EXPECT_EQ(PadesCode([&] { Utils::Base64Encode(data.GetData(), 0, text, Utils::lineBreakNone); }),
              kInvalidParameter);
    EXPECT_EQ(PadesCode([&] { Utils::Base64Decode(static_cast<const char*>(nullptr), back); }), kInvalidParameter);
    // Five characters leave one over after a full group of four, and its 6 bits cannot fill a
    // byte.
    EXPECT_EQ(PadesCode([&] { Utils::Base64Decode("QUJDR", back); }), kBase64DecodingError);
}

TEST(PadesUtilsTest, ObjectIdentifiersAndFiles) {
    qorstd::QORString oid;
    EXPECT_EQ(Utils::GetOID(NID_sha256, oid), 1);
    EXPECT_EQ(std::string(oid.c_str()), "2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(Utils::GetOID(0, oid), 0);
    EXPECT_EQ(Utils::GetOID(static_cast<const ASN1_OBJECT*>(nullptr), oid), 0);

    const std::string dir = padestest::Scratch("utils");
    // The explicit length keeps the NUL byte and what follows it.
    padestest::WriteFile(dir + "/f.bin", std::string("ab\0cd", 5));
    const std::wstring path(dir.begin(), dir.end());
    qorstd::QORArray<unsigned char> bytes;
    // A byte already present shows that loading appends.
    bytes.Add('>');
    EXPECT_EQ(Utils::LoadBinaryFile(path + L"/f.bin", bytes), 1);
    EXPECT_EQ(padestest::String(bytes), std::string(">ab\0cd", 6));
    EXPECT_EQ(Utils::LoadBinaryFile(path + L"/missing", bytes), 0);
    EXPECT_EQ(Utils::LoadBinaryFile(L"", bytes), 0);
    qorstd::QORString text("<");
    EXPECT_EQ(Utils::LoadTextFile(path + L"/f.bin", text), 1);
    // Compared through c_str(), so the text ends at the file's NUL byte.
    EXPECT_EQ(std::string(text.c_str()), "<ab");
    EXPECT_EQ(Utils::LoadTextFile(path + L"/missing", text), 0);
    EXPECT_GT(Utils::GetCurrentTimeUTC(), 1700000000L);
}

}  // namespace
