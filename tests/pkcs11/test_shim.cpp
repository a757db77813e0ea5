// What SoftHSM2 cannot show, through the tests' own module that forwards to
// it: the vendor exports, a PIN pad, a growing slot list, a missing token,
// slot events, paging of the object search and a token that does not know
// CKA_ALWAYS_AUTHENTICATE.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "shim/shim_control.h"
#include "token_env.h"

using namespace QORPKCS11Lib;
using namespace pkcs11test;

class PKCS11ShimTest : public TokenTest {
protected:
    const wchar_t* ModulePath() const override { return L"" PELMORA_P11SHIM; }

    void SetUp() override {
        TokenTest::SetUp();
        m_shim = dlopen(PELMORA_P11SHIM, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(nullptr, m_shim);
        ShimState* (*control)() = reinterpret_cast<ShimState* (*)()>(dlsym(m_shim, "ShimControl"));
        ASSERT_NE(nullptr, control);
        m_state = control();
        std::memset(m_state, 0, sizeof *m_state);
        std::strcpy(m_state->padPin, "1234");
        std::strcpy(m_state->padSoPin, "5678");
        std::strcpy(m_state->padNewPin, "8765");
    }
    void TearDown() override {
        TokenTest::TearDown();
        if (m_shim) dlclose(m_shim);
    }

    void* m_shim = nullptr;
    ShimState* m_state = nullptr;
};

TEST_F(PKCS11ShimTest, VendorExportsAreFoundAndHandedOut) {
    PKCS11Vector<Slot*> slots = m_module->GetSlots(1, 1);
    EXPECT_EQ(4u, slots.GetSize());
    EXPECT_EQ(0, m_state->slotListCalls);  // the vendor list replaces C_GetSlotList
    EXPECT_EQ(2, m_state->slotListExCalls);
    EXPECT_EQ(1, m_state->lastSlotListExFlag);
    m_module->GetSlots(1, 0);
    EXPECT_EQ(0, m_state->lastSlotListExFlag);

    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    GemaltoCardProperties p = slot->GetGemaltoCardProperties();
    EXPECT_EQ(slot->GetSlotID(), p.slotID);
    EXPECT_EQ(dlsym(m_shim, "C_GetCardProperty"), reinterpret_cast<void*>(p.C_GetCardProperty));
    EXPECT_EQ(dlsym(m_shim, "C_SetCardProperty"), reinterpret_cast<void*>(p.C_SetCardProperty));
}

TEST_F(PKCS11ShimTest, GrowingSlotListIsAskedAgain) {
    const size_t before = m_module->GetSlots(0, 0).GetSize();
    m_state->slotListExCalls = 0;
    m_state->slotRaceRounds = 2;  // two readers plugged in between count and list
    PKCS11Vector<Slot*> slots = m_module->GetSlots(0, 0);
    EXPECT_EQ(4, m_state->slotListExCalls);  // count, two refused lists, the list
    ASSERT_EQ(before + 2, slots.GetSize());
    EXPECT_EQ(0x7000u, slots[before]->GetSlotID());
    EXPECT_EQ(0x7001u, slots[before + 1]->GetSlotID());

    // A module whose list never settles gets a bounded number of rounds.
    m_state->slotListExCalls = 0;
    m_state->slotRaceRounds = -1;
    EXPECT_P11_THROW(m_module->GetSlots(0, 0), ErrBufferTooSmall, "C_GetSlotList");
    EXPECT_EQ(1 + PKCS11Module::kMaxSlotListRounds, m_state->slotListExCalls);
    m_state->slotRaceRounds = 0;
}

TEST_F(PKCS11ShimTest, PinPadIsToldBeforeAndAfter) {
    m_state->protectedPath = 1;
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    EXPECT_TRUE(slot->GetTokenInfo().HasProtectedAuthenticationPath());

    slot->Login(UserType::User);
    EXPECT_EQ((std::vector<PinCall>{{1, 1, 1}, {1, 1, 2}}), Answers().padCalls);
    EXPECT_TRUE(Answers().dialogCalls.empty());
    EXPECT_EQ(1, m_state->lastLoginPinWasNull);
    slot->Logout();

    Answers().padCalls.clear();
    slot->ChangePIN(UserType::SO);
    EXPECT_EQ((std::vector<PinCall>{{1, 2, 1}, {1, 2, 2}, {2, 2, 1}, {2, 2, 2}}), Answers().padCalls);
    EXPECT_EQ(static_cast<unsigned int>(CKS_RW_PUBLIC_SESSION), slot->GetSessionInfo().state);

    std::strcpy(m_state->padSoPin, "8765");
    std::strcpy(m_state->padNewPin, "2468");
    Answers().padCalls.clear();
    slot->UnlockPIN();
    EXPECT_EQ((std::vector<PinCall>{{1, 2, 1}, {1, 2, 2}, {3, 1, 1}, {3, 1, 2}}), Answers().padCalls);
    std::strcpy(m_state->padPin, "2468");
    slot->Login(UserType::User);
    slot->Logout();

    // A wrong PIN on the pad: the pad hears the end of the attempt too.
    std::strcpy(m_state->padPin, "0000");
    Answers().padCalls.clear();
    EXPECT_P11_THROW(slot->Login(UserType::User), ErrPinIncorrect, "C_Login");
    EXPECT_EQ((std::vector<PinCall>{{1, 1, 1}, {1, 1, 2}}), Answers().padCalls);

    QORPKCS11_SetCallbacks(TestDialog, nullptr);
    EXPECT_P11_THROW(slot->Login(UserType::User), ErrNoCallback, "Slot::Login");
    EXPECT_P11_THROW(slot->ChangePIN(UserType::User), ErrNoCallback, "Slot::ChangePIN");
    EXPECT_P11_THROW(slot->InitToken(L"x"), ErrNoCallback, "Slot::InitToken");
    EXPECT_TRUE(Answers().dialogCalls.empty());
}

TEST_F(PKCS11ShimTest, InitTokenOnPinPad) {
    m_state->protectedPath = 1;
    Slot* slot = SlotOf(L"secret");
    ASSERT_NE(nullptr, slot);
    slot->InitToken(L"fresh");
    EXPECT_EQ(0, m_state->closeSessionCalls);  // no session was ever open
    EXPECT_EQ((std::vector<PinCall>{{4, 2, 1}, {4, 2, 2}}), Answers().padCalls);
    EXPECT_STREQ(L"fresh", slot->GetTokenInfo().label.c_str());
    slot->GetSessionInfo();
    slot->InitToken(L"again");
    EXPECT_EQ(1, m_state->closeSessionCalls);
}

TEST_F(PKCS11ShimTest, SearchPagesAndMissingToken) {
    Slot* slot = SlotOf(L"many");
    ASSERT_NE(nullptr, slot);
    PKCS11Vector<Object*> certs = slot->FindObjects(Slot::Certificates);
    EXPECT_EQ(25u, certs.GetSize());
    EXPECT_EQ(4, m_state->findObjectsCalls);  // 10, 10, 5, 0
    slot->FreeObjectList(certs);

    // A search that never ends is cut off, and the search is closed.
    m_state->endlessSearch = 1;
    EXPECT_P11_THROW(slot->FindObjects(Slot::Certificates), ErrFunctionFailed, "C_FindObjects");
    m_state->endlessSearch = 0;
    certs = slot->FindObjects(Slot::Certificates);
    EXPECT_EQ(25u, certs.GetSize());  // a new search starts: the cut-off one was closed
    slot->FreeObjectList(certs);

    m_state->findObjectsInitResult = CKR_TOKEN_NOT_PRESENT;
    EXPECT_P11_THROW(slot->FindObjects(Slot::Certificates), ErrTokenNotPresent, "C_FindObjectsInit");
}

TEST_F(PKCS11ShimTest, KeyWithoutAlwaysAuthenticateSigns) {
    m_state->hideAlwaysAuthenticate = 1;
    Slot* slot = SlotOf(L"pelmora");
    ASSERT_NE(nullptr, slot);
    slot->Login(UserType::User);
    std::unique_ptr<Found> rsa = FindByLabel(slot, L"rsa", CKO_PRIVATE_KEY);
    ASSERT_EQ(1u, rsa->objects.GetSize());
    const PrivateKey* key = dynamic_cast<PrivateKey*>(rsa->objects[0]);
    ASSERT_NE(nullptr, key);
    EXPECT_FALSE(key->m_AlwaysAuthenticate.IsPresent());
    Answers().dialogCalls.clear();
    PKCS11Array<unsigned char> data(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(256u, slot->Sign(static_cast<MechanismType::Type>(CKM_SHA256_RSA_PKCS), key, data, nullptr).GetSize());
    EXPECT_TRUE(Answers().dialogCalls.empty());
    slot->Logout();
}

TEST_F(PKCS11ShimTest, SlotEvents) {
    unsigned long slot = 0;
    EXPECT_EQ(static_cast<CK_RV>(CKR_NO_EVENT), m_module->WaitForSlotEvent(&slot, 1));
    m_state->pendingEvent = 1;
    m_state->eventSlot = 42;
    EXPECT_EQ(static_cast<CK_RV>(CKR_OK), m_module->WaitForSlotEvent(&slot, 1));
    EXPECT_EQ(42u, slot);
    EXPECT_EQ(static_cast<CK_RV>(CKR_NO_EVENT), m_module->WaitForSlotEvent(&slot, 1));
}

// A module destroyed without Finalize releases its Slots, closing their
// sessions while the library is still loaded.
TEST_F(PKCS11ShimTest, DestroyedWithoutFinalize) {
    {
        // A second hold on the same, already initialised module.
        PKCS11Module second(L"" PELMORA_P11SHIM);
        PKCS11Vector<Slot*> slots = second.GetSlots(1, 0);
        ASSERT_FALSE(slots.IsEmpty());
        slots[0]->GetSessionInfo();
        EXPECT_EQ(0, m_state->closeSessionCalls);
    }
    EXPECT_EQ(1, m_state->closeSessionCalls);
}

// Loading another library into a module that has one: the new library takes
// over only once it has loaded, with its own entries and a fresh Slot cache.
TEST_F(PKCS11ShimTest, LoadingAnotherLibrary) {
    PKCS11Module module(L"" PELMORA_SOFTHSM_MODULE);
    ASSERT_FALSE(module.GetSlots(1, 0).IsEmpty());
    module.LoadModule(L"" PELMORA_P11SHIM);
    EXPECT_EQ(module.GetFunctionList(), m_module->GetFunctionList()) << "the shim's entries";
    PKCS11Vector<Slot*> slots = module.GetSlots(1, 0);
    Slot* token = nullptr;
    for (size_t i = 0; i < slots.GetSize(); ++i)
        if (slots[i]->GetTokenInfo().label == L"pelmora") token = slots[i];
    ASSERT_NE(nullptr, token);
    // The Slots carry the new library's vendor entries, not the old one's.
    EXPECT_EQ(dlsym(m_shim, "C_GetCardProperty"),
              reinterpret_cast<void*>(token->GetGemaltoCardProperties().C_GetCardProperty));
    token->GetSessionInfo();
    // A library that fails to load changes nothing.
    EXPECT_P11_THROW(module.LoadModule(L"/nonexistent/libnothing.so"), ErrSystemCall, "dlopen");
    EXPECT_P11_THROW(module.LoadModule(L"" PELMORA_P11_NOFUNCTIONLIST), ErrSystemCall, "dlsym");
    EXPECT_EQ(module.GetFunctionList(), m_module->GetFunctionList()) << "the shim's entries";
    PKCS11Vector<Slot*> again = module.GetSlots(1, 0);
    ASSERT_EQ(slots.GetSize(), again.GetSize());
    for (size_t i = 0; i < slots.GetSize(); ++i) EXPECT_EQ(slots[i], again[i]) << "the Slot cache survives";
    EXPECT_EQ(0, m_state->closeSessionCalls);
}

// A failed load into a module that holds the only reference to its library
// keeps that library loaded: the module still answers, and its destruction
// releases its Slots through it.
TEST(PKCS11ModuleTest, FailedLoadKeepsTheOnlyReference) {
    auto loaded = [] {
        void* h = dlopen(PELMORA_P11SHIM, RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) dlclose(h);
        return h != nullptr;
    };
    ASSERT_FALSE(loaded()) << "this test needs a process of its own";
    TokenDir tokens;
    {
        PKCS11Module module(L"" PELMORA_P11SHIM);
        module.Initialize();
        ASSERT_FALSE(module.GetSlots(1, 0).IsEmpty());
        EXPECT_P11_THROW(module.LoadModule(L"/nonexistent/libnothing.so"), ErrSystemCall, "dlopen");
        EXPECT_P11_THROW(module.LoadModule(L"" PELMORA_P11_NOFUNCTIONLIST), ErrSystemCall, "dlsym");
        EXPECT_TRUE(loaded());
        EXPECT_FALSE(module.GetSlots(1, 0).IsEmpty());
        module.Finalize();
    }
    EXPECT_FALSE(loaded());
}
