// A Cryptoki module for the tests: forwards every call to SoftHSM2 and
// changes the few answers the tests need (see shim_control.h). Built with
// PELMORA_SHIM_VENDOR it also exports the three vendor functions.
#include <dlfcn.h>

#include <cstring>

#include "shim_control.h"

// C linkage keeps the plain function names that dlsym looks up, and default visibility exports
// them even if the build hides symbols.
#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Shared by all wrappers and, through ShimControl, by the test. It is read and changed without a
// lock.
ShimState g_state;
// The table handed to callers: a copy of the real one with some entries replaced. The wrappers
// reach SoftHSM2 through g_real, which is null until C_GetFunctionList has loaded it.
CK_FUNCTION_LIST g_list;
CK_FUNCTION_LIST* g_real = nullptr;
void* g_library = nullptr;

const CK_SLOT_ID kExtraSlotBase = 0x7000;

// Joins the real slots with extraSlots made-up ones and follows the usual two-step protocol: a
// null list asks for the count, a second call fills the buffer.
CK_RV ListSlots(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    CK_ULONG real = 0;
    CK_RV rv = g_real->C_GetSlotList(present, nullptr, &real);
    if (rv != CKR_OK) return rv;
    // Only filling calls use up a round. With slotRaceRounds at 2, two of them fail and add a slot
    // each, and the third gets through to the normal path. A negative value is never counted down,
    // so every filling call fails.
    if (list != nullptr && (g_state.slotRaceRounds < 0 || g_state.slotRaceRounds > 0)) {
        if (g_state.slotRaceRounds > 0) --g_state.slotRaceRounds;
        ++g_state.extraSlots;  // a reader plugged in since the count
        *count = real + g_state.extraSlots;
        return CKR_BUFFER_TOO_SMALL;
    }
    const CK_ULONG total = real + g_state.extraSlots;
    if (list == nullptr) {
        *count = total;
        return CKR_OK;
    }
    // Compared with the total before anything is written, so the extra ids fit too. With 2 real
    // slots, 1 extra and room for 2, the caller is told 3.
    if (*count < total) {
        *count = total;
        return CKR_BUFFER_TOO_SMALL;
    }
    CK_ULONG n = real;
    rv = g_real->C_GetSlotList(present, list, &n);
    if (rv != CKR_OK) return rv;
    // The made-up ids follow the real ones: with n = 2 and two extras, list[2] is 0x7000 and
    // list[3] is 0x7001.
    for (CK_ULONG i = 0; i < g_state.extraSlots; ++i) list[n + i] = kExtraSlotBase + i;
    *count = n + g_state.extraSlots;
    return CKR_OK;
}

CK_RV Shim_GetSlotList(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    ++g_state.slotListCalls;
    return ListSlots(present, list, count);
}

CK_RV Shim_GetTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO_PTR info) {
    CK_RV rv = g_real->C_GetTokenInfo(slot, info);
    // The flag is added only after success, when info has been filled, and the real flags stay as
    // they are.
    if (rv == CKR_OK && g_state.protectedPath) info->flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    return rv;
}

// Plays the PIN pad: returns the stored PIN itself, not a copy, and sets the length without the
// terminating zero.
CK_UTF8CHAR_PTR Pad(char* pin, CK_ULONG* length) {
    *length = std::strlen(pin);
    return reinterpret_cast<CK_UTF8CHAR_PTR>(pin);
}

CK_RV Shim_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    ++g_state.loginCalls;
    // Must be noted before the pad PIN is put in below, or a null PIN from the caller would no
    // longer be visible.
    g_state.lastLoginPinWasNull = pin == nullptr;
    g_state.lastLoginUser = user;
    if (pin == nullptr && g_state.protectedPath) pin = Pad(user == CKU_SO ? g_state.padSoPin : g_state.padPin, &length);
    return g_real->C_Login(session, user, pin, length);
}

CK_RV Shim_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
                  CK_ULONG newLength) {
    ++g_state.setPinCalls;
    // The pad steps in only if both PINs are null. With just one missing, the call is forwarded as
    // it came.
    if (oldPin == nullptr && newPin == nullptr && g_state.protectedPath) {
        CK_SESSION_INFO info;
        g_real->C_GetSessionInfo(session, &info);
        // The session state tells whose PIN is being changed: the SO's in CKS_RW_SO_FUNCTIONS,
        // otherwise the user's.
        oldPin = Pad(info.state == CKS_RW_SO_FUNCTIONS ? g_state.padSoPin : g_state.padPin, &oldLength);
        newPin = Pad(g_state.padNewPin, &newLength);
    }
    return g_real->C_SetPIN(session, oldPin, oldLength, newPin, newLength);
}

CK_RV Shim_InitPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR pin, CK_ULONG length) {
    ++g_state.initPinCalls;
    if (pin == nullptr && g_state.protectedPath) pin = Pad(g_state.padNewPin, &length);
    return g_real->C_InitPIN(session, pin, length);
}

CK_RV Shim_InitToken(CK_SLOT_ID slot, CK_UTF8CHAR_PTR pin, CK_ULONG length, CK_UTF8CHAR_PTR label) {
    if (pin == nullptr && g_state.protectedPath) pin = Pad(g_state.padSoPin, &length);
    return g_real->C_InitToken(slot, pin, length, label);
}

CK_RV Shim_CloseSession(CK_SESSION_HANDLE session) {
    ++g_state.closeSessionCalls;
    return g_real->C_CloseSession(session);
}

CK_RV Shim_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
    // The forced error is returned without calling the real module, so no search is started there.
    if (g_state.findObjectsInitResult != CKR_OK) return g_state.findObjectsInitResult;
    return g_real->C_FindObjectsInit(session, t, n);
}

CK_RV Shim_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR h, CK_ULONG max, CK_ULONG_PTR found) {
    ++g_state.findObjectsCalls;
    // Every call fills the whole buffer with handle 1, so a caller that waits for an empty result
    // needs a limit of its own to stop.
    if (g_state.endlessSearch) {
        for (CK_ULONG i = 0; i < max; ++i) h[i] = 1;
        *found = max;
        return CKR_OK;
    }
    return g_real->C_FindObjects(session, h, max, found);
}

CK_RV Shim_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
    // Only a query for this single attribute is answered here; a template with several attributes
    // goes to the real module unchanged.
    if (g_state.hideAlwaysAuthenticate && n == 1 && t[0].type == CKA_ALWAYS_AUTHENTICATE) {
        t[0].ulValueLen = CK_UNAVAILABLE_INFORMATION;
        return CKR_ATTRIBUTE_TYPE_INVALID;
    }
    return g_real->C_GetAttributeValue(session, object, t, n);
}

CK_RV Shim_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    // An event is delivered once: the flag is cleared before returning, so the next call finds
    // nothing pending.
    if (g_state.pendingEvent) {
        g_state.pendingEvent = 0;
        *slot = g_state.eventSlot;
        return CKR_OK;
    }
    // The real module is never asked. Without CKF_DONT_BLOCK the call returns an error at once
    // instead of waiting.
    return (flags & CKF_DONT_BLOCK) ? CKR_NO_EVENT : CKR_FUNCTION_NOT_SUPPORTED;
}

}  // namespace

// Hands out the live state, so a change made by the test takes effect from the next call on.
SHIM_EXPORT ShimState* ShimControl() { return &g_state; }

SHIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (g_real == nullptr) {
        // Loaded on the first call only. RTLD_LOCAL keeps the module's symbols, which include a
        // C_GetFunctionList of its own, out of the global scope.
        g_library = dlopen(PELMORA_SOFTHSM_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (g_library == nullptr) return CKR_GENERAL_ERROR;
        CK_C_GetFunctionList get = reinterpret_cast<CK_C_GetFunctionList>(dlsym(g_library, "C_GetFunctionList"));
        if (get == nullptr || get(&g_real) != CKR_OK) return CKR_GENERAL_ERROR;
        // The copy has to come before the replacements, which it would otherwise overwrite.
        // Entries not replaced below lead straight to SoftHSM2.
        g_list = *g_real;
        g_list.C_GetSlotList = Shim_GetSlotList;
        g_list.C_GetTokenInfo = Shim_GetTokenInfo;
        g_list.C_Login = Shim_Login;
        g_list.C_SetPIN = Shim_SetPIN;
        g_list.C_InitPIN = Shim_InitPIN;
        g_list.C_InitToken = Shim_InitToken;
        g_list.C_CloseSession = Shim_CloseSession;
        g_list.C_FindObjectsInit = Shim_FindObjectsInit;
        g_list.C_FindObjects = Shim_FindObjects;
        g_list.C_GetAttributeValue = Shim_GetAttributeValue;
        g_list.C_WaitForSlotEvent = Shim_WaitForSlotEvent;
    }
    *list = &g_list;
    return CKR_OK;
}

#ifdef PELMORA_SHIM_VENDOR
// Gives the same answer as C_GetSlotList but has its own counter, so a test can tell which of the
// two was called. The flag is recorded and has no effect on the list.
SHIM_EXPORT CK_RV C_GetSlotListEx(CK_BBOOL present, CK_SLOT_ID_PTR list, CK_ULONG_PTR count, CK_BBOOL flag) {
    ++g_state.slotListExCalls;
    g_state.lastSlotListExFlag = flag;
    return ListSlots(present, list, count);
}
// Does nothing but report success; what counts is that the name can be found in the library.
SHIM_EXPORT CK_RV C_GetCardProperty() { return CKR_OK; }
SHIM_EXPORT CK_RV C_SetCardProperty() { return CKR_OK; }
#endif
