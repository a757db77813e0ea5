// The library's records of the Cryptoki descriptions: trimmed wide texts,
// raw serial numbers and times, flag queries.
#include <gtest/gtest.h>

#include <cstring>

#include "token_env.h"

using namespace QORPKCS11Lib;

namespace {

// Fills a fixed-width Cryptoki field as tokens do: padded with blanks and without a terminating
// zero. N comes from the array itself, and a text longer than the field is cut to N bytes.
template <size_t N>
void Put(unsigned char (&field)[N], const char* text) {
    std::memset(field, ' ', N);
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

}  // namespace

TEST(PKCS11InfoTest, TokenTexts) {
    // The blank inside "a b" stays, only the padding goes. C4 8D is the UTF-8 form of č, while C3
    // 28 is malformed and gives an empty label.
    const struct {
        const char* label;
        const wchar_t* expected;
    } labels[] = {{"abcdefgh", L"abcdefgh"}, {"", L""}, {"a b", L"a b"}, {"\xC4\x8Dip", L"čip"}, {"\xC3\x28", L""}};
    for (const auto& c : labels) {
        CK_TOKEN_INFO info;
        std::memset(&info, 0, sizeof info);
        Put(info.label, c.label);
        Put(info.manufacturerID, "\xFF\xFE maker");  // not UTF-8: empty, the record is still made
        Put(info.model, "model");
        // Serial number and time keep their padding, unlike the texts: ten digits in a 16-byte
        // field come back with six blanks behind them.
        Put(info.serialNumber, "0123456789");
        Put(info.utcTime, "");
        // Two flags are set together, so the query has to test its bit and not compare the whole
        // value.
        info.flags = CKF_PROTECTED_AUTHENTICATION_PATH | CKF_TOKEN_INITIALIZED;
        info.ulMinPinLen = 4;
        TokenInfo t(&info);
        EXPECT_STREQ(c.expected, t.label.c_str()) << c.label;
        EXPECT_STREQ(L"", t.manufacturer.c_str());
        EXPECT_STREQ(L"model", t.model.c_str());
        EXPECT_STREQ("0123456789      ", t.serialNumber.c_str());
        EXPECT_STREQ("                ", t.utcTime.c_str());
        EXPECT_TRUE(t.HasProtectedAuthenticationPath());
        EXPECT_EQ(4u, t.minPinLen);
    }

    CK_TOKEN_INFO withNul;
    std::memset(&withNul, ' ', sizeof withNul);
    // A zero at index 3 ends the serial number early, leaving three blanks.
    withNul.serialNumber[3] = '\0';
    EXPECT_STREQ("   ", TokenInfo(&withNul).serialNumber.c_str());
}

TEST(PKCS11InfoTest, SlotFlags) {
    const struct {
        // 0x5 joins token present (0x1) with hardware slot (0x4); 0x2 is the removable device flag
        // alone.
        CK_FLAGS flags;
        bool present, removable, hardware;
    } cases[] = {{0x5, true, false, true}, {0x2, false, true, false}, {0x0, false, false, false}};
    for (const auto& c : cases) {
        CK_SLOT_INFO info;
        // Blanks everywhere make the description pure padding, which trims to an empty text. The
        // flags are overwritten afterwards, since the fill would leave stray bits in them.
        std::memset(&info, ' ', sizeof info);
        info.flags = c.flags;
        SlotInfo s(&info);
        EXPECT_EQ(c.present, s.IsTokenPresent() != 0);
        EXPECT_EQ(c.removable, s.SupportsRemovableDevices() != 0);
        EXPECT_EQ(c.hardware, s.IsHWSlot() != 0);
        EXPECT_STREQ(L"", s.description.c_str());
    }
}
