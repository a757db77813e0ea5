// The three-language message table and the conversion of Cryptoki results.
#include <gtest/gtest.h>

#include <set>

#include "token_env.h"

using namespace QORPKCS11Lib;

TEST(PKCS11MessagesTest, ConvertsCryptokiResults) {
    const struct {
        unsigned long rv;
        int code;
    } cases[] = {
        {0x0, 0},     {0x1, 580},   {0x2, 500},   {0x8, 580},          {0x50, 572},  {0x51, 580},
        {0x64, 580},  {0xA0, 529},  {0xB4, 580},  {0xE0, 545},         {0x150, 565}, {0x160, 566},
        {0x1A0, 580}, {0x200, 571}, {0x201, 580}, {0x80000000UL, 580}, {~0UL, 580},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, PKCS11Exception::ConvertCryptokiErrorCode(c.rv)) << std::hex << c.rv;

    // Every result up to the end of the table converts to a code with a row.
    std::set<int> codes;
    for (size_t i = 0; i < g_err_msgs_count; ++i) codes.insert(g_err_msgs[i].code);
    for (unsigned long rv = 0; rv <= 0x200; ++rv)
        EXPECT_EQ(1u, codes.count(PKCS11Exception::ConvertCryptokiErrorCode(rv))) << rv;
}

TEST(PKCS11MessagesTest, EveryCodeHasThreeTexts) {
    EXPECT_EQ(85u, g_err_msgs_count);
    std::set<int> seen;
    for (size_t i = 0; i < g_err_msgs_count; ++i) {
        const ErrMsg& row = g_err_msgs[i];
        EXPECT_TRUE(seen.insert(row.code).second) << "repeated code " << row.code;
        for (int language = 0; language < 3; ++language) {
            StlStringW text =
                PKCS11Exception(row.code, "").GetErrorDescription(static_cast<Language::LangID>(language));
            EXPECT_FALSE(text.empty()) << row.code << " language " << language;
            EXPECT_STRNE(L"Unknown error.", text.c_str());
        }
        // Czech and Slovak texts are translations, not the English copied.
        EXPECT_STRNE(row.english, row.czech) << row.code;
        EXPECT_STRNE(row.english, row.slovak) << row.code;
    }
}

TEST(PKCS11MessagesTest, GivenRowsAreVerbatim) {
    const struct {
        int code;
        const wchar_t *cs, *sk, *en;
    } rows[] = {
        {0, L"Žádná chyba.", L"Žiadna chyba.", L"No error."},
        {7, L"Nejsou nastaveny callback funkce.", L"Nie sú nastavené callback funkcie.",
         L"Callback functions are not set."},
        {529, L"Zadaný PIN je nesprávný.", L"Zadaný PIN je nesprávny.", L"The specified PIN is incorrect."},
        {545, L"V momentě zavolání funkce nebyla ve čtečce přítomna čipová karta.",
         L"V momente zavolanie funkcie nebola v čítačke prítomná čipová karta.",
         L"The token was not present in its slot at the time that the function was invoked."},
        {571, L"Žádost o podpis byla odmítnuta uživatelem.", L"Žiadosť o podpis bola odmietnutá užívateľom.",
         L"The signature request is rejected by the user."},
        {572, L"Funkce byla během provádění stornována.", L"Funkcia bola počas vykonávania stornovaná.",
         L"The function was canceled in mid-execution."},
        {580, L"Cryptoki knihovna vrátila neznámý chybový kód.", L"Cryptoki knižnica vrátila neznámy chybový kód.",
         L"The Cryptoki library has returned an unknown error code."},
        {506, nullptr, nullptr, L"An attempt was made to obtain the value of an sensitive or unextractable attribute."},
        {10, nullptr, nullptr, L"Out of memory."},
    };
    for (const auto& r : rows) {
        PKCS11Exception e(r.code, "C_Login");
        if (r.cs) {
            EXPECT_STREQ(r.cs, e.GetErrorDescription(Language::Czech).c_str());
        }
        if (r.sk) {
            EXPECT_STREQ(r.sk, e.GetErrorDescription(Language::Slovak).c_str());
        }
        EXPECT_STREQ(r.en, e.GetErrorDescription(Language::English).c_str());
    }
}

TEST(PKCS11MessagesTest, FallbacksForUnknownCodesAndLanguages) {
    const struct {
        int code;
        int language;
        const wchar_t* text;
    } cases[] = {
        {529, 7, L"The specified PIN is incorrect."},
        {529, -1, L"The specified PIN is incorrect."},
        {529, 1, L"Zadaný PIN je nesprávny."},
        {11, 2, L"Unknown error."},
        {573, 2, L"Unknown error."},
        {573, 0, L"Neznámá chyba."},
        {-5, 1, L"Neznáma chyba."},
        {11, 99, L"Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(
            c.text,
            PKCS11Exception(c.code, nullptr).GetErrorDescription(static_cast<Language::LangID>(c.language)).c_str())
            << c.code << "/" << c.language;
    EXPECT_STREQ("", PKCS11Exception(1, nullptr).GetContext().c_str());
}
