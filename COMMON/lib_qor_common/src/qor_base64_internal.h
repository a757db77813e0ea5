/* The Base64 coders of qor_conv.c by the way they run. The public calls take
 * the fastest way this CPU offers; the tests and the fuzz target hold every
 * way against the reference loops, which define the accepted text. */
#ifndef QOR_BASE64_INTERNAL_H
#define QOR_BASE64_INTERNAL_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum qor_base64_path {
    QOR_BASE64_REFERENCE, /* one character or one group at a time */
    QOR_BASE64_SCALAR,    /* table-driven, without vector instructions */
    QOR_BASE64_FASTEST    /* AVX2 where the CPU has it, else as SCALAR */
};

/* Nonzero when QOR_BASE64_FASTEST runs vector code on this CPU. */
int qor_base64_has_avx2(void);

/* The text of QOR_base64_encode (linelen and sep as there; sep null: no
 * separators) with a NUL, into `out` of the size that call allocates;
 * returns the text's length. */
size_t qor_base64_encode_by(enum qor_base64_path path, const unsigned char *s, size_t len, size_t linelen,
                            const char *sep, char *out);

/* QOR_base64_decode_to by the given way. */
int qor_base64_decode_by(enum qor_base64_path path, const char *s, size_t slen, unsigned char *out, size_t *len);

#ifdef __cplusplus
}
#endif

#endif
