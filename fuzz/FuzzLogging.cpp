// Linked into every fuzz target (fuzz/CMakeLists.txt).
#include "FuzzLogging.h"

#include <cstdint>
#include <cstdlib>

#include "pelmora.h"

namespace pelmora_fuzz {

namespace {

// What the messages fold into, so that reading them is not optimised away.
volatile uint32_t g_sink = 0;

// Null is skipped. Otherwise each character up to the terminator enters the fold, so "ab" adds 97
// * 31 + 98 = 3105 to the sink; unsigned arithmetic lets long texts wrap.
void ReadToEnd(const wchar_t* text) {
    if (text == nullptr) return;
    uint32_t fold = 0;
    for (const wchar_t* p = text; *p != L'\0'; ++p) fold = fold * 31u + static_cast<uint32_t>(*p);
    g_sink = g_sink + fold;
}

// Every channel gets the address of the same static, a non-null handle that owns nothing, so Close
// has nothing to free.
int Open(const wchar_t* channel, void** handle) {
    ReadToEnd(channel);
    static int anchor = 0;
    if (handle != nullptr) *handle = &anchor;
    return 1;
}
int Close(void*) { return 1; }
int On(void*) { return 1; }
int Write(void*, const wchar_t* message) {
    ReadToEnd(message);
    return 1;
}

// Filled by position: open, close, five level checks, then five writers, so the order must follow
// the struct's members.
const QOR_LogInterface kTable = {&Open, &Close, &On, &On, &On, &On, &On, &Write, &Write, &Write, &Write, &Write};

}  // namespace

const QOR_LogInterface* FuzzLogTable() { return &kTable; }

void InstallLogging() {
    // The static's initialiser runs once, even with concurrent callers; a refused table aborts the
    // process.
    static const bool installed = [] {
        if (PelInitializeLogging(&kTable) != PEL_OK) abort();
        return true;
    }();
    (void)installed;
}

}  // namespace pelmora_fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pelmora_fuzz::InstallLogging();
    return 0;
}
