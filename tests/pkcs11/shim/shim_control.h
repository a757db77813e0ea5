// Control block of the tests' Cryptoki module, which forwards to SoftHSM2
// and injects what SoftHSM2 cannot show. The tests reach it through the
// exported function ShimControl() of the loaded module.
#pragma once

#include <p11-kit/pkcs11.h>

struct ShimState {
    // C_GetSlotList/C_GetSlotListEx: this many list calls answer
    // CKR_BUFFER_TOO_SMALL with one more (made-up) slot each time; -1: always.
    int slotRaceRounds;
    int slotListCalls;
    int slotListExCalls;
    unsigned char lastSlotListExFlag;
    // Extra slot ids the race added; they are listed after SoftHSM's own.
    unsigned long extraSlots;
    // Token flags gain CKF_PROTECTED_AUTHENTICATION_PATH; logins, PIN
    // changes and initialisation without a PIN use the pad PINs below.
    int protectedPath;
    char padPin[32];
    char padNewPin[32];
    char padSoPin[32];
    int loginCalls;
    int lastLoginPinWasNull;
    unsigned long lastLoginUser;
    int setPinCalls;
    int initPinCalls;
    int closeSessionCalls;
    int findObjectsCalls;
    // C_FindObjects keeps reporting full batches and never an end.
    int endlessSearch;
    // Result C_FindObjectsInit gives instead of forwarding (0: forward).
    CK_RV findObjectsInitResult;
    // C_GetAttributeValue reports CKA_ALWAYS_AUTHENTICATE as unknown.
    int hideAlwaysAuthenticate;
    // C_WaitForSlotEvent reports this slot once when set.
    int pendingEvent;
    CK_SLOT_ID eventSlot;
};

extern "C" ShimState* ShimControl();
