/*
 * Wraps one Cryptoki session of a slot; CheckState may replace the handle when the module no
 * longer knows it, so callers fetch the handle after that call.
 */
#include "Internal.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

Session::Session(CK_SLOT_ID slot, CK_FUNCTION_LIST* functions)
    : m_slotID(slot), m_pFunctions(functions), m_hSession(0), m_bOpen(0) {}

void Session::Open(int readWrite) {
    CK_FLAGS flags = readWrite ? (CKF_RW_SESSION | CKF_SERIAL_SESSION) : CKF_SERIAL_SESSION;
    CK_SESSION_HANDLE handle = 0;
    CheckRv(m_pFunctions->C_OpenSession(m_slotID, flags, nullptr, nullptr, &handle), "C_OpenSession");
    // Stored only after success, so a failed open leaves the previous state alone.
    m_hSession = handle;
    m_bOpen = 1;
}

void Session::Close() {
    CK_RV rv = m_pFunctions->C_CloseSession(m_hSession);
    // A session the module has already dropped counts as closed.
    if (rv != CKR_OK && rv != CKR_SESSION_CLOSED && rv != CKR_SESSION_HANDLE_INVALID) CheckRv(rv, "C_CloseSession");
    m_hSession = 0;
    m_bOpen = 0;
}

void Session::CheckState() {
    if (m_bOpen) {
        CK_SESSION_INFO info;
        CK_RV rv = m_pFunctions->C_GetSessionInfo(m_hSession, &info);
        if (rv == CKR_OK) return;
        if (rv != CKR_SESSION_CLOSED && rv != CKR_SESSION_HANDLE_INVALID) CheckRv(rv, "C_GetSessionInfo");
    }
    // Reached when no session was open or the module dropped it.
    Open(1);
}

SessionInfo Session::GetSessionInfo() const {
    CK_SESSION_INFO info;
    CheckRv(m_pFunctions->C_GetSessionInfo(m_hSession, &info), "C_GetSessionInfo");
    return SessionInfo(&info);
}

}  // namespace QORPKCS11Lib
