#include "Pkcs11Engine.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/ui.h>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorpkcs11/PKCS11Callbacks.h"

namespace QORCrypt2Lib {

namespace {

// The functional reference this library holds from LoadEngine to Finish.
ENGINE* g_pEngine = nullptr;
// The engine bound from a shared object, kept (structural reference) after
// Finish: the engine's shared object refuses a second bind in one process,
// so a new Load of the same file initialises this one again. The file is
// known by device and inode, not by name: another directory or a link that
// leads to the same file is the same engine.
ENGINE* g_pBound = nullptr;
dev_t g_boundDevice = 0;
ino_t g_boundInode = 0;

UI_METHOD* g_pUiMethod = nullptr;

// Cryptoki results the engine reports through its error library.
const int kCkrFunctionFailed = 0x06;
const int kCkrFunctionCanceled = 0x50;
const int kCkrPinIncorrect = 0xA0;
const int kCkrPinLocked = 0xA4;
const int kCkrTokenNotPresent = 0xE0;
const char kCryptokiErrorLibrary[] = "PKCS#11 module";

// The engine asks for the token PIN through this method, which hands the
// question to the PIN dialog of the PKCS#11 library: the host's callback, or
// the library's console dialog with echo off. A cancelled dialog or no
// dialog at all ends the key load.
int PinReader(UI* ui, UI_STRING* uis) {
    const enum UI_string_types type = UI_get_string_type(uis);
    if (type != UIT_PROMPT && type != UIT_VERIFY) return 1;
    QORPKCS11_PINDialogCallback dialog = QORPKCS11Lib::g_pinDialogCallback;
    if (dialog == nullptr) return -1;
    unsigned char* pin = nullptr;
    unsigned long length = 0;
    const int cancelled = dialog(1, 1, &pin, &length, nullptr, nullptr);
    int result = -1;
    if (cancelled == 0 && pin != nullptr && length < 256) {
        char copy[256];
        std::memcpy(copy, pin, length);
        copy[length] = '\0';
        result = UI_set_result(ui, uis, copy) == 0 ? 1 : -1;
        OPENSSL_cleanse(copy, sizeof copy);
    }
    QORPKCS11Lib::WipePinBuffers();
    return result;
}

UI_METHOD* PinMethod() {
    if (g_pUiMethod == nullptr) {
        g_pUiMethod = UI_create_method("Pelmora token PIN");
        if (g_pUiMethod != nullptr) {
            UI_method_set_reader(g_pUiMethod, PinReader);
        }
    }
    return g_pUiMethod;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsBoundFile(const struct stat& st) {
    return g_pBound != nullptr && st.st_dev == g_boundDevice && st.st_ino == g_boundInode;
}

}  // namespace

void Pkcs11Engine::LoadDynamic() { ENGINE_load_dynamic(); }

void Pkcs11Engine::Cleanup() { ENGINE_cleanup(); }

ENGINE* Pkcs11Engine::GetEngine() {
    if (g_pEngine == nullptr) return nullptr;
    ENGINE_up_ref(g_pEngine);
    return g_pEngine;
}

void Pkcs11Engine::ReleaseEngine(ENGINE* engine) {
    if (engine != nullptr) ENGINE_free(engine);
}

int Pkcs11Engine::IsLoaded() { return g_pEngine != nullptr ? 1 : 0; }

int Pkcs11Engine::LoadEngine(const char* id, const char* soPath, const char* modulePath) {
    if (id == nullptr || soPath == nullptr || modulePath == nullptr) return 0;
    if (g_pEngine != nullptr) return 1;
    struct stat file;
    if (stat(soPath, &file) != 0) return 0;
    if (IsBoundFile(file)) {
        if (ENGINE_ctrl_cmd_string(g_pBound, "MODULE_PATH", modulePath, 0) != 1 || ENGINE_init(g_pBound) != 1) {
            ERR_clear_error();
            return 0;
        }
        g_pEngine = g_pBound;
        ERR_clear_error();
        return 1;
    }
    // The engine's shared object stays loaded for the life of the process:
    // it keeps static allocations and registers its error texts with
    // OpenSSL, and both must outlive a Finish followed by a new Load.
    if (dlopen(soPath, RTLD_NOW | RTLD_NODELETE) == nullptr) return 0;
    ENGINE* dynamic = ENGINE_by_id("dynamic");
    if (dynamic == nullptr) return 0;
    // After LOAD the dynamic engine object is the loaded engine; it is kept
    // and initialised directly, so the module path set here is the one in
    // use, whatever other engine of that id OpenSSL may know.
    if (ENGINE_ctrl_cmd_string(dynamic, "SO_PATH", soPath, 0) != 1 ||
        ENGINE_ctrl_cmd_string(dynamic, "ID", id, 0) != 1 || ENGINE_ctrl_cmd_string(dynamic, "LIST_ADD", "1", 0) != 1 ||
        ENGINE_ctrl_cmd_string(dynamic, "LOAD", nullptr, 0) != 1 ||
        ENGINE_ctrl_cmd_string(dynamic, "MODULE_PATH", modulePath, 0) != 1) {
        ENGINE_free(dynamic);
        return 0;
    }
    if (ENGINE_init(dynamic) != 1) {
        ENGINE_remove(dynamic);
        ENGINE_free(dynamic);
        return 0;
    }
    // The structural reference from ENGINE_by_id stays with g_pBound, the
    // functional one of ENGINE_init with g_pEngine until Finish. It is
    // removed from OpenSSL's list: nobody else is to find it by its id.
    if (g_pBound != nullptr) {
        ENGINE_free(g_pBound);
    }
    ENGINE_remove(dynamic);
    g_pBound = dynamic;
    g_boundDevice = file.st_dev;
    g_boundInode = file.st_ino;
    g_pEngine = dynamic;
    ERR_clear_error();
    return 1;
}

int Pkcs11Engine::Load(const qorstd::QORStringW& enginePath, const qorstd::QORStringW& modulePath) {
    if (IsLoaded()) return 1;
    std::string so = Utils::WideChar2String(enginePath.c_str(), false);
    const std::string module = Utils::WideChar2String(modulePath.c_str(), false);
    if (so.empty() || module.empty()) return 0;
    if (IsDirectory(so)) {
        const std::string dir = so.back() == '/' ? so : so + "/";
        if (IsFile(dir + "engine_pkcs11.so"))
            so = dir + "engine_pkcs11.so";
        else if (IsFile(dir + "pkcs11.so"))
            so = dir + "pkcs11.so";
        else
            return 0;
    }
    return LoadEngine("pkcs11", so.c_str(), module.c_str());
}

int Pkcs11Engine::Finish() {
    if (g_pEngine == nullptr) return 0;
    ENGINE* engine = g_pEngine;
    g_pEngine = nullptr;
    // Drops the functional reference: the engine lets go of its module.
    ENGINE_finish(engine);
    ERR_clear_error();
    return 1;
}

int Pkcs11Engine::MapKeyLoadErrors() {
    int cryptoki = 0;
    bool loadFailed = false;
    bool engineLoadKey = false;
    unsigned long e;
    while ((e = ERR_get_error()) != 0) {
        const int lib = ERR_GET_LIB(e);
        const int reason = ERR_GET_REASON(e);
        const char* libName = ERR_lib_error_string(e);
        if (cryptoki == 0 && libName != nullptr && std::strcmp(libName, kCryptokiErrorLibrary) == 0)
            cryptoki = reason;
        else if (lib == ERR_LIB_DSO)
            loadFailed = true;
        else if (lib == ERR_LIB_ENGINE && reason == ENGINE_R_FAILED_LOADING_PRIVATE_KEY)
            engineLoadKey = true;
    }
    switch (cryptoki) {
        case kCkrFunctionCanceled:
        case kCkrFunctionFailed: return CryptException::UserAborted;
        case kCkrPinIncorrect: return CryptException::WrongPin;
        case kCkrPinLocked: return CryptException::PinLocked;
        case kCkrTokenNotPresent: return CryptException::SmartCardNotInserted;
        default: break;
    }
    // A shared object that cannot be loaded is no PIN problem: the key
    // cannot be read at all.
    if (loadFailed) return CryptException::UnableToReadPrivateKey;
    if (engineLoadKey) return CryptException::UserAborted;
    return CryptException::UnableToReadPrivateKey;
}

int Pkcs11Engine::LoadPrivateKey(const char* keyId, EVP_PKEY** key) {
    *key = nullptr;
    ENGINE* engine = GetEngine();
    if (engine == nullptr) CryptException::Throw(CryptException::Internal, L"Cannot get engine.");
    ERR_clear_error();
    *key = ENGINE_load_private_key(engine, keyId, PinMethod(), GetEnginePinCb());
    ReleaseEngine(engine);
    if (*key != nullptr) {
        // The engine keeps the key it hands out in its own per-slot cache
        // and marks it with a functional reference to itself. That reference
        // would keep the engine from ever finishing: its slots, their keys
        // and its hold on the module would outlive Finish, and after the
        // module is finalised and started again its stale sessions would
        // find no key. The key signs through the RSA or EC method the
        // engine set on it, which needs no reference.
        EVP_PKEY_set1_engine(*key, nullptr);
        ERR_clear_error();
        return 0;
    }
    return MapKeyLoadErrors();
}

}  // namespace QORCrypt2Lib
