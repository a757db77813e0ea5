/* A host of the library in plain C99: start-up, version, message texts,
 * Base64 and a digest, clean-up. Exits non-zero at the first surprise. */
#include <pelmora.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

/* The header's wide texts are UTF-32. */
typedef char wchar_is_four_bytes[sizeof(wchar_t) == 4 ? 1 : -1];

static int failures = 0;

/* Counts a failed check and goes on, so one run can name several failures; main turns the count
   into the exit status. This is why the comparisons in main test for NULL first. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "host: %s\n", what);
        ++failures;
    }
}

int main(void) {
    wchar_t* text = NULL;
    char* b64 = NULL;
    unsigned char* bytes = NULL;
    size_t length = 0;
    static const unsigned char abc[] = {'a', 'b', 'c'};

    check(PelInitializeLibrary(L"/usr/lib/x86_64-linux-gnu/engines-3", 0) == PEL_OK, "start-up");
    check(PelInitializeLogging(NULL) == PEL_OK, "logging");

    check(PelGetVersionLibrary(&text) == PEL_OK && text != NULL, "version");
    check(text != NULL && wcscmp(text, L"Pelmora Version 1.0.0.0") == 0, "version text");
    PelFreeBuffer(text);

    text = NULL;
    check(PelGetErrorMessage(0x87850083u, PEL_LANG_ENGLISH, &text) == PEL_OK, "message");
    check(text != NULL && wcscmp(text, L"QORPades2:Deinitialiaztion failed.") == 0, "message text");
    PelFreeBuffer(text);
    /* text still holds the pointer just freed, so finding NULL in it shows that the failing call
       itself cleared it. */
    check(PelGetErrorMessage(PEL_E_INVALID_HANDLE, PEL_LANG_ENGLISH, &text) == PEL_E_NOT_FOUND && text == NULL,
          "no message for the C layer's own codes");

    /* Three bytes make exactly four Base64 characters, so "YWJj" carries no '=' padding. */
    check(PelBase64Encode(abc, sizeof(abc), &b64) == PEL_OK && b64 != NULL && strcmp(b64, "YWJj") == 0, "encode");
    check(PelBase64Decode(b64, &bytes, &length) == PEL_OK && length == 3 && memcmp(bytes, abc, 3) == 0, "decode");
    PelFreeBuffer(bytes);
    PelFreeBuffer(b64);

    b64 = NULL;
    /* Data and digest both travel as Base64: "YWJj" is "abc", and the 32 digest bytes give 44
       characters with one '=' at the end. */
    check(PelComputeHash("YWJj", PEL_HASH_SHA256, &b64) == PEL_OK && b64 != NULL &&
              strcmp(b64, "ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=") == 0,
          "SHA-256 of abc");
    PelFreeBuffer(b64);

    check(PelFinalizeLibrary() == PEL_OK, "clean-up");
    return failures == 0 ? 0 : 1;
}
