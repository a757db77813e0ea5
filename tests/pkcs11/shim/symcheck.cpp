// Links the callback setter into a shared object so that its exported,
// type-encoded symbol can be checked with nm -D.
#include "qorpkcs11/PKCS11Callbacks.h"

extern "C" __attribute__((visibility("default"))) void* PelmoraSymcheckAnchor() {
    return reinterpret_cast<void*>(&QORPKCS11_SetCallbacks);
}
