#include "CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace QORTsp2Lib {

namespace {

template <typename F>
bool Resolve(void* handle, const char* symbol, F& into, std::string& why) {
    void* at = dlsym(handle, symbol);
    if (at == nullptr) {
        why = std::string("libcurl entry point ") + symbol + " not found";
        return false;
    }
    into = reinterpret_cast<F>(at);
    return true;
}

}  // namespace

bool CurlLibrary::Open(const char* name, CurlLibrary& out, std::string& why) {
    // RTLD_LOCAL: its symbols stay its own; the libraries it shares with
    // this one (libssl, libcrypto) are the ones already loaded.
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* error = dlerror();
        why = std::string("cannot load ") + name + ": " + (error != nullptr ? error : "unknown error");
        return false;
    }
    CurlLibrary lib;
    if (!Resolve(handle, "curl_global_init", lib.global_init, why) ||
        !Resolve(handle, "curl_easy_init", lib.easy_init, why) ||
        !Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup, why) ||
        !Resolve(handle, "curl_easy_setopt", lib.easy_setopt, why) ||
        !Resolve(handle, "curl_easy_perform", lib.easy_perform, why) ||
        !Resolve(handle, "curl_easy_getinfo", lib.easy_getinfo, why) ||
        !Resolve(handle, "curl_slist_append", lib.slist_append, why) ||
        !Resolve(handle, "curl_slist_free_all", lib.slist_free_all, why)) {
        why = std::string(name) + ": " + why;
        dlclose(handle);
        return false;
    }
    out = lib;
    return true;
}

const CurlLibrary* CurlLibrary::Get(std::string* why) {
    static std::once_flag once;
    static CurlLibrary lib;
    static bool loaded = false;
    static std::string failure;
    std::call_once(once, [] {
        if (!Open(PELMORA_CURL_LIBRARY, lib, failure)) return;
        // Once, before any handle, as libcurl asks; never undone, since a
        // later exchange in the same process needs it again.
        const CURLcode rc = lib.global_init(CURL_GLOBAL_ALL);
        if (rc != CURLE_OK) {
            failure = std::string(PELMORA_CURL_LIBRARY) + ": global start-up failed (" + std::to_string(rc) + ")";
            return;
        }
        loaded = true;
    });
    if (!loaded && why != nullptr) *why = failure;
    return loaded ? &lib : nullptr;
}

}  // namespace QORTsp2Lib
