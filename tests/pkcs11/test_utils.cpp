// Text and hexadecimal conversions, and how a typed PIN becomes PIN bytes.
#include <gtest/gtest.h>

#include "PKCS11Utils.h"
#include "token_env.h"

using namespace QORPKCS11Lib;

TEST(PKCS11UtilsTest, Hex) {
    const struct {
        const char* text;
        int value;
    } htoiCases[] = {{"1f", 31}, {"1F", 31}, {"0x1f", 31}, {"", 0}, {"123456789", 0x23456789}, {"ffffffff", -1}};
    for (const auto& c : htoiCases) EXPECT_EQ(c.value, Utils::htoi(c.text)) << c.text;

    const struct {
        const char* text;
        std::vector<unsigned char> bytes;
    } binCases[] = {{"abc", {0x0A, 0xBC}}, {"a4", {0xA4}}, {"", {}}, {"00ff10", {0x00, 0xFF, 0x10}}};
    for (const auto& c : binCases) {
        std::vector<unsigned char> out = {0x55};
        EXPECT_EQ(static_cast<int>(c.bytes.size() + 1), Utils::HexStr2Bin(c.text, out)) << c.text;
        out.erase(out.begin());
        EXPECT_EQ(c.bytes, out) << c.text;
    }
}

TEST(PKCS11UtilsTest, CryptokiFields) {
    EXPECT_EQ("abc  ", Utils::EncodeCryptokiString("abc", 5));
    EXPECT_EQ("abcd", Utils::EncodeCryptokiString("abcdef", 4));
    EXPECT_EQ("a b", Utils::DecodeCryptokiString("a b  "));
    EXPECT_EQ("a\t", Utils::DecodeCryptokiString("a\t"));
    EXPECT_EQ("", Utils::DecodeCryptokiString("    "));
    EXPECT_EQ("", Utils::DecodeCryptokiString(""));
}

TEST(PKCS11UtilsTest, WideConversions) {
    EXPECT_EQ(L"", Utils::MultiByte2WideChar("\xC3\x28", "UTF-8"));
    EXPECT_EQ(L"čip", Utils::MultiByte2WideChar("\xC4\x8Dip", "UTF-8"));
    EXPECT_EQ("\xC4\x8Dip", Utils::WideChar2MultiByte(L"čip", "UTF-8"));
    EXPECT_EQ("", Utils::WideChar2MultiByte(L"čip", "ASCII"));
    EXPECT_EQ("", Utils::WideChar2MultiByte(static_cast<const wchar_t*>(nullptr), "UTF-8"));
    EXPECT_EQ("", Utils::WideChar2MultiByte(L"abc", "no-such-encoding"));
}

TEST(PKCS11UtilsTest, ConvertPin) {
    const std::string hex41(41, 'a'), hex42 = "0102" + std::string(38, 'f'), hex128(128, '9'), hex129(129, '9');
    const std::string text40(40, 'z'), nonHex41 = std::string(40, 'a') + "g", text64(64, 'q'), text65(65, 'q');
    const struct {
        std::string text;
        bool accepted;
        size_t length;
        int firstByte;
    } cases[] = {
        {"1234", true, 4, '1'},   {"", true, 0, -1},
        {text40, true, 40, 'z'},  {hex41, true, 21, 0x0A},    // the first digit alone makes the first byte
        {hex42, true, 21, 0x01},  {nonHex41, true, 41, 'a'},  // not all hex digits: the text itself
        {hex128, true, 64, 0x99}, {hex129, false, 0, -1},     // 65 bytes would not fit the buffer
        {text64, true, 64, 'q'},  {text65, false, 0, -1},
    };
    for (const auto& c : cases) {
        unsigned char buffer[PinBufferSize + 8];
        std::memset(buffer, 0xEE, sizeof buffer);
        unsigned char* out = nullptr;
        unsigned long length = 999;
        EXPECT_EQ(c.accepted, convertPIN(c.text, buffer, &out, &length)) << c.text;
        EXPECT_EQ(0xEE, buffer[PinBufferSize]) << "written past the buffer: " << c.text;
        if (!c.accepted) {
            EXPECT_EQ(nullptr, out);
            continue;
        }
        EXPECT_EQ(buffer, out);
        EXPECT_EQ(c.length, length) << c.text;
        if (c.firstByte >= 0) {
            EXPECT_EQ(c.firstByte, buffer[0]) << c.text;
        }
    }
}
