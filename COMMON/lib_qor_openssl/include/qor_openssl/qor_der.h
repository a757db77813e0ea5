/* A small DER reader and writer for re-encoding structures OpenSSL offers
 * no API to walk. Definite lengths only; every read is bounds-checked. */
#ifndef QOR_DER_H
#define QOR_DER_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    const unsigned char *start; /* the whole element */
    size_t total;               /* header plus content */
    unsigned char tag;          /* the identifier octet (low tag numbers only) */
    const unsigned char *content;
    size_t len;
} QorDer;

/* Reads the element at p (at most `avail` bytes); 1 on success, 0 when the
 * bytes are not one well-formed element. */
int QORint_Der_Read(const unsigned char *p, size_t avail, QorDer *out);
/* The most bytes a header takes: tag, length of length, the length's bytes. */
#define QOR_DER_HEADER_MAX (2 + sizeof(size_t))
/* Writes a header for `tag` and a content length into `out` (at least
 * QOR_DER_HEADER_MAX bytes); its size. */
size_t QORint_Der_Header(unsigned char tag, size_t len, unsigned char *out);

#ifdef __cplusplus
}
#endif

#endif
