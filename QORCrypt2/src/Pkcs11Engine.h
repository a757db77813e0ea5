// The OpenSSL PKCS#11 engine through which private keys on tokens are used.
// Every ENGINE call of the library is in Pkcs11Engine.cpp.
#pragma once

#include <cstddef>

#include <openssl/evp.h>

#include "qorstd/QORString.h"

typedef struct engine_st ENGINE;

namespace QORCrypt2Lib {

class Pkcs11Engine {
public:
    virtual ~Pkcs11Engine() {}

    // A new reference to the engine this library loaded (the caller frees it
    // with ReleaseEngine), or null. An engine of the same id that someone
    // else put into OpenSSL's list is never handed out: it may lack the
    // module path.
    static ENGINE* GetEngine();
    static void ReleaseEngine(ENGINE* engine);
    static int IsLoaded();
    static int LoadEngine(const char* id, const char* soPath, const char* modulePath);
    // `enginePath` names the engine's file or the directory that holds it
    // (engine_pkcs11.so, else pkcs11.so).
    static int Load(const qorstd::QORStringW& enginePath, const qorstd::QORStringW& modulePath);
    static int Finish();
    static void* GetEnginePinCb() { return nullptr; }

    // Loads a private key by its token identifier, the PIN coming from the
    // PKCS#11 library's PIN dialog. On failure returns the library's error
    // code (SmartCardNotInserted, UserAborted, PinLocked, WrongPin or
    // UnableToReadPrivateKey) with *key null.
    static int LoadPrivateKey(const char* keyId, EVP_PKEY** key);

    // The dynamic engine at start-up and the engine list at clean-up.
    static void LoadDynamic();
    static void Cleanup();

    // Maps the errors OpenSSL queued for a failed key load to a library
    // code; empties the queue.
    static int MapKeyLoadErrors();
};

}  // namespace QORCrypt2Lib
