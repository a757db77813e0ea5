// PIN entry callbacks of the PKCS#11 library.
//
// Operations: 1 log in, 2 change a PIN, 3 unlock (SO sets a new user PIN),
// 4 initialise the token. User kind: 1 user, 2 security officer. Phase of
// the PIN-pad callback: 1 before, 2 after the Cryptoki call.
//
// The PIN dialog returns 1 to cancel. It points *pin (and for operations 2
// and 3 *newPin) at bytes that stay valid until the operation's Cryptoki
// calls have run; the library neither copies nor frees them.
#pragma once

#include <string>

typedef int (*QORPKCS11_PINDialogCallback)(int operation, int userKind, unsigned char** pin, unsigned long* pinLength,
                                           unsigned char** newPin, unsigned long* newPinLength);
typedef void (*QORPKCS11_PINpadCallback)(int operation, int userKind, int phase);

// Replaces both process-wide callbacks. A null callback makes every
// operation that needs it fail with ErrNoCallback. Exported with C++ linkage:
//   void QORPKCS11_SetCallbacks(int (*)(int, int, unsigned char**, unsigned long*,
//                                       unsigned char**, unsigned long*),
//                               void (*)(int, int, int))
__attribute__((visibility("default"))) void QORPKCS11_SetCallbacks(QORPKCS11_PINDialogCallback pinDialog,
                                                                   QORPKCS11_PINpadCallback pinPad);

namespace QORPKCS11Lib {

enum { PinBufferSize = 64 };

extern QORPKCS11_PINDialogCallback g_pinDialogCallback;
extern QORPKCS11_PINpadCallback g_pinPadCallback;
// Where the default dialog puts the PIN and the new PIN. Wiped after each
// operation that asked for a PIN.
extern unsigned char g_pinBuffer1[PinBufferSize];
extern unsigned char g_pinBuffer2[PinBufferSize];

// Console dialog: reads each answer as one line from standard input, with
// echo off when standard input is a terminal.
int defaultPINDialogCallback(int operation, int userKind, unsigned char** pin, unsigned long* pinLength,
                             unsigned char** newPin, unsigned long* newPinLength);
void defaultPINpadCallback(int operation, int userKind, int phase);

// Puts the PIN bytes of text into buffer (PinBufferSize bytes): a text of at
// most 40 characters as it is, a longer one of hexadecimal digits only as
// the bytes it spells. False, and nothing written, for a PIN that does not
// fit the buffer.
bool convertPIN(const std::string& text, unsigned char* buffer, unsigned char** out, unsigned long* outLength);

// Wipes both PIN buffers.
void WipePinBuffers();

}  // namespace QORPKCS11Lib
