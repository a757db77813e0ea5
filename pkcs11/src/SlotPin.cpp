// Login, PIN changes and token initialisation of a Slot.
#include <string>

#include "Internal.h"
#include "PKCS11Utils.h"
#include "qorpkcs11/PKCS11Callbacks.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

namespace {

// The PIN buffers of the default dialog are wiped when the operation that
// asked for a PIN ends, however it ends.
class PinBufferWiper {
public:
    PinBufferWiper() {}
    ~PinBufferWiper() { WipePinBuffers(); }

private:
    PinBufferWiper(const PinBufferWiper&) = delete;
    PinBufferWiper& operator=(const PinBufferWiper&) = delete;
};

// The callbacks take the role as a number: SO gives 2, any other type gives 1. UnlockPIN and
// InitToken pass these numbers as literals, so a change here has to be made there as well.
int UserKindOf(UserType::Type type) { return type == UserType::SO ? 2 : 1; }

}  // namespace

// Logs in over the slot's session. On a token with a protected authentication path the PIN is
// entered at the device, so C_Login gets a null PIN of length 0; otherwise the host's dialog
// supplies it. The callbacks' first argument tells the operations apart: 1 here, 2 in ChangePIN, 3
// in UnlockPIN, 4 in InitToken.
void Slot::Login(UserType::Type type) {
    m_Session.CheckState();
    const TokenInfo token = GetTokenInfo();
    const int kind = UserKindOf(type);
    CK_RV rv;
    if (token.HasProtectedAuthenticationPath()) {
        QORPKCS11_PINpadCallback pad = g_pinPadCallback;
        if (pad == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::Login");
        pad(1, kind, 1);
        rv = m_pFunctions->C_Login(m_Session.GetHandle(), type, nullptr, 0);
        // Phase 2 tells the host that the call is over. It comes before CheckRv, so the host hears
        // of the end after a failed login as well.
        pad(1, kind, 2);
    } else {
        QORPKCS11_PINDialogCallback dialog = g_pinDialogCallback;
        if (dialog == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::Login");
        // Stands before the dialog call, so a cancel also wipes the buffers, and in the same block
        // as C_Login, which still needs the PIN that pin points to.
        PinBufferWiper wiper;
        unsigned char* pin = nullptr;
        unsigned long pinLength = 0;
        if (dialog(1, kind, &pin, &pinLength, nullptr, nullptr) == 1)
            PKCS11Exception::Throw(ErrCanceled, "Slot::Login");
        rv = m_pFunctions->C_Login(m_Session.GetHandle(), type, pin, pinLength);
    }
    CheckRv(rv, "C_Login");
}

void Slot::ChangePIN(UserType::Type type) {
    m_Session.CheckState();
    const TokenInfo token = GetTokenInfo();
    const int kind = UserKindOf(type);
    const bool so = type == UserType::SO;
    CK_RV rv;
    if (token.HasProtectedAuthenticationPath()) {
        QORPKCS11_PINpadCallback pad = g_pinPadCallback;
        if (pad == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::ChangePIN");
        // Without a login C_SetPIN changes the normal user's PIN, so the SO has to be logged in
        // for the SO PIN to change. Login makes its own pair of pad calls, (1, 2, 1) and (1, 2,
        // 2), before the pair of the change.
        if (so) Login(UserType::SO);
        pad(2, kind, 1);
        rv = m_pFunctions->C_SetPIN(m_Session.GetHandle(), nullptr, 0, nullptr, 0);
        pad(2, kind, 2);
    } else {
        QORPKCS11_PINDialogCallback dialog = g_pinDialogCallback;
        if (dialog == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::ChangePIN");
        PinBufferWiper wiper;
        unsigned char *oldPin = nullptr, *newPin = nullptr;
        unsigned long oldLength = 0, newLength = 0;
        if (dialog(2, kind, &oldPin, &oldLength, &newPin, &newLength) == 1)
            PKCS11Exception::Throw(ErrCanceled, "Slot::ChangePIN");
        // The old PIN from the one dialog serves both calls. Going through Login here would open a
        // second dialog for the same PIN.
        if (so) CheckRv(m_pFunctions->C_Login(m_Session.GetHandle(), CKU_SO, oldPin, oldLength), "C_Login");
        rv = m_pFunctions->C_SetPIN(m_Session.GetHandle(), oldPin, oldLength, newPin, newLength);
    }
    if (rv != CKR_OK) {
        // The security officer never stays logged in behind a failed change.
        if (so) LogoutQuietly();
        CheckRv(rv, "C_SetPIN");
    }
    if (so) Logout();
}

// Sets a new user PIN without the old one. C_InitPIN works only while the SO is logged in, so the
// SO logs in first and is logged out on both outcomes of C_InitPIN.
void Slot::UnlockPIN() {
    m_Session.CheckState();
    const TokenInfo token = GetTokenInfo();
    CK_RV rv;
    if (token.HasProtectedAuthenticationPath()) {
        QORPKCS11_PINpadCallback pad = g_pinPadCallback;
        if (pad == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::UnlockPIN");
        pad(1, 2, 1);
        rv = m_pFunctions->C_Login(m_Session.GetHandle(), CKU_SO, nullptr, 0);
        pad(1, 2, 2);
        // Checked before the second prompt: if the SO login fails, no new PIN is asked for and
        // there is no login to undo.
        CheckRv(rv, "C_Login");
        pad(3, 1, 1);
        rv = m_pFunctions->C_InitPIN(m_Session.GetHandle(), nullptr, 0);
        pad(3, 1, 2);
    } else {
        QORPKCS11_PINDialogCallback dialog = g_pinDialogCallback;
        if (dialog == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::UnlockPIN");
        PinBufferWiper wiper;
        unsigned char *soPin = nullptr, *newPin = nullptr;
        unsigned long soLength = 0, newLength = 0;
        if (dialog(3, 1, &soPin, &soLength, &newPin, &newLength) == 1)
            PKCS11Exception::Throw(ErrCanceled, "Slot::UnlockPIN");
        CheckRv(m_pFunctions->C_Login(m_Session.GetHandle(), CKU_SO, soPin, soLength), "C_Login");
        rv = m_pFunctions->C_InitPIN(m_Session.GetHandle(), newPin, newLength);
    }
    if (rv != CKR_OK) {
        LogoutQuietly();
        CheckRv(rv, "C_InitPIN");
    }
    Logout();
}

void Slot::InitToken(const wchar_t* label) {
    // C_InitToken is refused while a session with the token is open, so the slot's own session
    // goes first. It is not opened again here.
    if (m_Session.IsOpen()) m_Session.Close();
    const TokenInfo token = GetTokenInfo();
    // Cryptoki wants the label as 32 bytes, padded with blanks and without a terminating NUL. The
    // label "abc" becomes 3 letters and 29 blanks, a null or empty label 32 blanks, and bytes past
    // the 32nd are dropped.
    const std::string field = Utils::EncodeCryptokiString(Utils::WideChar2MultiByte(label, "UTF-8"), 32);
    CK_UTF8CHAR cryptokiLabel[32];
    for (size_t i = 0; i < sizeof cryptokiLabel; ++i) cryptokiLabel[i] = static_cast<CK_UTF8CHAR>(field[i]);
    CK_RV rv;
    if (token.HasProtectedAuthenticationPath()) {
        QORPKCS11_PINpadCallback pad = g_pinPadCallback;
        if (pad == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::InitToken");
        pad(4, 2, 1);
        rv = m_pFunctions->C_InitToken(m_slotID, nullptr, 0, cryptokiLabel);
        pad(4, 2, 2);
    } else {
        QORPKCS11_PINDialogCallback dialog = g_pinDialogCallback;
        if (dialog == nullptr) PKCS11Exception::Throw(ErrNoCallback, "Slot::InitToken");
        PinBufferWiper wiper;
        unsigned char* soPin = nullptr;
        unsigned long soLength = 0;
        if (dialog(4, 2, &soPin, &soLength, nullptr, nullptr) == 1)
            PKCS11Exception::Throw(ErrCanceled, "Slot::InitToken");
        rv = m_pFunctions->C_InitToken(m_slotID, soPin, soLength, cryptokiLabel);
    }
    CheckRv(rv, "C_InitToken");
}

}  // namespace QORPKCS11Lib
