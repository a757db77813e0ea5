// The three-language message table and the conversion of Cryptoki results.
#include <gtest/gtest.h>

#include <set>

#include "token_env.h"

using namespace QORPKCS11Lib;

// The published numbers: hosts store the status codes built from them, so a
// name keeps its number for good. The only place the numbers are written out.
TEST(PKCS11MessagesTest, PublishedNumbers) {
    // The numbers form three groups: 0 to 10, 500 to 572, and 580 on its own. Names come from the
    // library and numbers are literals, so an enumerator inserted in the middle shows up as a
    // mismatch on the names after it.
    const struct {
        int name;
        int number;
    } numbers[] = {
        {ErrNone, 0},
        {ErrSystemCall, 1},
        {ErrAlgorithm, 2},
        {ErrAttributeNotSet, 3},
        {ErrAttributeType, 4},
        {ErrNotImplemented, 5},
        {ErrInvalidArgument, 6},
        {ErrNoCallback, 7},
        {ErrNotSupported, 8},
        {ErrOutOfBounds, 9},
        {ErrOutOfMemory, 10},
        {ErrHostMemory, 500},
        {ErrSlotIdInvalid, 501},
        {ErrGeneralError, 502},
        {ErrFunctionFailed, 503},
        {ErrArgumentsBad, 504},
        {ErrAttributeReadOnly, 505},
        {ErrAttributeSensitive, 506},
        {ErrAttributeTypeInvalid, 507},
        {ErrAttributeValueInvalid, 508},
        {ErrDataInvalid, 509},
        {ErrDataLenRange, 510},
        {ErrDeviceError, 511},
        {ErrDeviceMemory, 512},
        {ErrDeviceRemoved, 513},
        {ErrEncryptedDataInvalid, 514},
        {ErrEncryptedDataLenRange, 515},
        {ErrFunctionNotSupported, 516},
        {ErrKeyHandleInvalid, 517},
        {ErrKeySizeRange, 518},
        {ErrKeyTypeInconsistent, 519},
        {ErrKeyIndigestible, 520},
        {ErrKeyFunctionNotPermitted, 521},
        {ErrKeyNotWrappable, 522},
        {ErrKeyUnextractable, 523},
        {ErrMechanismInvalid, 524},
        {ErrMechanismParamInvalid, 525},
        {ErrObjectHandleInvalid, 526},
        {ErrOperationActive, 527},
        {ErrOperationNotInitialized, 528},
        {ErrPinIncorrect, 529},
        {ErrPinInvalid, 530},
        {ErrPinLenRange, 531},
        {ErrPinExpired, 532},
        {ErrPinLocked, 533},
        {ErrSessionClosed, 534},
        {ErrSessionCount, 535},
        {ErrSessionHandleInvalid, 536},
        {ErrSessionReadOnly, 537},
        {ErrSessionExists, 538},
        {ErrSessionReadOnlyExists, 539},
        {ErrSessionReadWriteSoExists, 540},
        {ErrSignatureInvalid, 541},
        {ErrSignatureLenRange, 542},
        {ErrTemplateIncomplete, 543},
        {ErrTemplateInconsistent, 544},
        {ErrTokenNotPresent, 545},
        {ErrTokenNotRecognized, 546},
        {ErrTokenWriteProtected, 547},
        {ErrUnwrappingKeyHandleInvalid, 548},
        {ErrUnwrappingKeySizeRange, 549},
        {ErrUnwrappingKeyTypeInconsistent, 550},
        {ErrUserAlreadyLoggedIn, 551},
        {ErrUserNotLoggedIn, 552},
        {ErrUserPinNotInitialized, 553},
        {ErrUserTypeInvalid, 554},
        {ErrUserAnotherAlreadyLoggedIn, 555},
        {ErrUserTooManyTypes, 556},
        {ErrWrappedKeyInvalid, 557},
        {ErrWrappedKeyLenRange, 558},
        {ErrWrappingKeyHandleInvalid, 559},
        {ErrWrappingKeySizeRange, 560},
        {ErrWrappingKeyTypeInconsistent, 561},
        {ErrRandomSeedNotSupported, 562},
        {ErrRandomNoRng, 563},
        {ErrDomainParamsInvalid, 564},
        {ErrBufferTooSmall, 565},
        {ErrSavedStateInvalid, 566},
        {ErrInformationSensitive, 567},
        {ErrStateUnsaveable, 568},
        {ErrCryptokiNotInitialized, 569},
        {ErrCryptokiAlreadyInitialized, 570},
        {ErrFunctionRejected, 571},
        {ErrCanceled, 572},
        {ErrUnknownCryptokiResult, 580},
    };
    // Collects the names' values so that the message table can be checked against them in the
    // other direction.
    std::set<int> named;
    for (const auto& n : numbers) {
        EXPECT_EQ(n.number, n.name);
        named.insert(n.name);
    }
    // Every row of the message table has a name here, and no name lacks a row.
    EXPECT_EQ(g_err_msgs_count, sizeof numbers / sizeof numbers[0]);
    // Equal counts alone would miss one row swapped for another, so each row's code is looked up
    // as well. Together with the check for repeated codes in EveryCodeHasThreeTexts this makes
    // names and rows match one to one.
    for (size_t i = 0; i < g_err_msgs_count; ++i) EXPECT_EQ(1u, named.count(g_err_msgs[i].code)) << g_err_msgs[i].code;
}

// The results are written as raw numbers so that the table can include values Cryptoki leaves
// unassigned. Those, and whatever lies past 0x200, have to end in ErrUnknownCryptokiResult and not
// in a neighbour's code.
TEST(PKCS11MessagesTest, ConvertsCryptokiResults) {
    const struct {
        // Unsigned long like CK_RV, because the cases reach up to ~0UL, which an int could not
        // hold.
        unsigned long rv;
        int code;
    } cases[] = {
        {0x0, ErrNone},
        {0x1, ErrUnknownCryptokiResult},
        {0x2, ErrHostMemory},
        {0x8, ErrUnknownCryptokiResult},
        {0x50, ErrCanceled},
        {0x51, ErrUnknownCryptokiResult},
        {0x64, ErrUnknownCryptokiResult},
        {0xA0, ErrPinIncorrect},
        {0xB4, ErrUnknownCryptokiResult},
        {0xE0, ErrTokenNotPresent},
        {0x150, ErrBufferTooSmall},
        {0x160, ErrSavedStateInvalid},
        {0x1A0, ErrUnknownCryptokiResult},
        {0x200, ErrFunctionRejected},
        {0x201, ErrUnknownCryptokiResult},
        {0x80000000UL, ErrUnknownCryptokiResult},
        {~0UL, ErrUnknownCryptokiResult},
    };
    // std::hex prints a failing result in the notation the table above uses.
    for (const auto& c : cases) EXPECT_EQ(c.code, PKCS11Exception::ConvertCryptokiErrorCode(c.rv)) << std::hex << c.rv;

    // Every result up to the end of the table converts to a code with a row.
    std::set<int> codes;
    // The codes are taken from the message table itself, so the loop below proves that whatever
    // the conversion returns can also be described.
    for (size_t i = 0; i < g_err_msgs_count; ++i) codes.insert(g_err_msgs[i].code);
    // The bound is inclusive because 0x200 is itself a known result, ErrFunctionRejected. Gaps in
    // between pass too, since ErrUnknownCryptokiResult has a row of its own.
    for (unsigned long rv = 0; rv <= 0x200; ++rv)
        EXPECT_EQ(1u, codes.count(PKCS11Exception::ConvertCryptokiErrorCode(rv))) << rv;
}

TEST(PKCS11MessagesTest, EveryCodeHasThreeTexts) {
    // 85 is 11 codes from 0 to 10, 73 from 500 to 572, and 580. Adding a message means changing
    // this count and the list in PublishedNumbers together.
    EXPECT_EQ(85u, g_err_msgs_count);
    std::set<int> seen;
    for (size_t i = 0; i < g_err_msgs_count; ++i) {
        const ErrMsg& row = g_err_msgs[i];
        // insert() reports false in second when the code is already there. A repeated code would
        // leave one of its two rows unreachable to a lookup by code.
        EXPECT_TRUE(seen.insert(row.code).second) << "repeated code " << row.code;
        // The language numbers are 0 for Czech, 1 for Slovak and 2 for English, matching the
        // LangID values they are cast to.
        for (int language = 0; language < 3; ++language) {
            // The text is fetched through the exception and not from the row, so the lookup by
            // code and language is tested along with the table.
            StlStringW text =
                PKCS11Exception(row.code, "").GetErrorDescription(static_cast<Language::LangID>(language));
            EXPECT_FALSE(text.empty()) << row.code << " language " << language;
            // A lookup that finds no row still gives a text, so the check for emptiness would not
            // notice it. This is that text in English.
            EXPECT_STRNE(L"Unknown error.", text.c_str());
        }
        // Czech and Slovak texts are translations, not the English copied.
        EXPECT_STRNE(row.english, row.czech) << row.code;
        // Czech and Slovak are each compared with English but not with each other.
        EXPECT_STRNE(row.english, row.slovak) << row.code;
    }
}

// Texts are compared character by character, accents and final full stop included, so a change of
// wording in the table has to be repeated here.
TEST(PKCS11MessagesTest, GivenRowsAreVerbatim) {
    const struct {
        int code;
        // A null cs or sk means that this translation is not pinned for the row. The English text
        // is checked for every row.
        const wchar_t *cs, *sk, *en;
    } rows[] = {
        {ErrNone, L"Žádná chyba.", L"Žiadna chyba.", L"No error."},
        {ErrNoCallback, L"Nejsou nastaveny callback funkce.", L"Nie sú nastavené callback funkcie.",
         L"Callback functions are not set."},
        {ErrPinIncorrect, L"Zadaný PIN je nesprávný.", L"Zadaný PIN je nesprávny.", L"The specified PIN is incorrect."},
        {ErrTokenNotPresent, L"V momentě zavolání funkce nebyla ve čtečce přítomna čipová karta.",
         L"V momente zavolanie funkcie nebola v čítačke prítomná čipová karta.",
         L"The token was not present in its slot at the time that the function was invoked."},
        {ErrFunctionRejected, L"Žádost o podpis byla odmítnuta uživatelem.",
         L"Žiadosť o podpis bola odmietnutá užívateľom.", L"The signature request is rejected by the user."},
        {ErrCanceled, L"Funkce byla během provádění stornována.", L"Funkcia bola počas vykonávania stornovaná.",
         L"The function was canceled in mid-execution."},
        {ErrUnknownCryptokiResult, L"Cryptoki knihovna vrátila neznámý chybový kód.",
         L"Cryptoki knižnica vrátila neznámy chybový kód.",
         L"The Cryptoki library has returned an unknown error code."},
        {ErrAttributeSensitive, nullptr, nullptr,
         L"An attempt was made to obtain the value of an sensitive or unextractable attribute."},
        {ErrOutOfMemory, nullptr, nullptr, L"Out of memory."},
    };
    for (const auto& r : rows) {
        // The context "C_Login" must not find its way into the description: the expected texts are
        // the bare rows.
        PKCS11Exception e(r.code, "C_Login");
        // The guard is needed because EXPECT_STREQ treats a null pointer as different from any
        // string, even an empty one.
        if (r.cs) {
            EXPECT_STREQ(r.cs, e.GetErrorDescription(Language::Czech).c_str());
        }
        if (r.sk) {
            EXPECT_STREQ(r.sk, e.GetErrorDescription(Language::Slovak).c_str());
        }
        EXPECT_STREQ(r.en, e.GetErrorDescription(Language::English).c_str());
    }
}

// Two fallbacks work independently. An unknown language turns to English, and an unknown code
// gives the "unknown error" text in the language asked for. Code 11 with language 99 needs both
// and ends as the English "Unknown error."
TEST(PKCS11MessagesTest, FallbacksForUnknownCodesAndLanguages) {
    const struct {
        // 11 and 573 are the first numbers after the two runs of codes, where an off-by-one in the
        // lookup would show; -5 covers negative input.
        int code;
        // A plain int, so that the table can hold values outside LangID such as 7 and -1; the cast
        // happens at the call.
        int language;
        const wchar_t* text;
    } cases[] = {
        {ErrPinIncorrect, 7, L"The specified PIN is incorrect."},
        {ErrPinIncorrect, -1, L"The specified PIN is incorrect."},
        {ErrPinIncorrect, 1, L"Zadaný PIN je nesprávny."},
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
    // A null context is allowed and reads back as an empty text.
    EXPECT_STREQ("", PKCS11Exception(ErrSystemCall, nullptr).GetContext().c_str());
}
