/*
 * Reads and writes the tag and length that start a DER element; the reader hands back pointers
 * into the caller's buffer and copies nothing.
 */
#include "qor_openssl/qor_der.h"

int QORint_Der_Read(const unsigned char *p, size_t avail, QorDer *out)
{
    if (p == NULL || avail < 2)
        return 0;
    unsigned char tag = p[0];
    if ((tag & 0x1F) == 0x1F) /* high tag numbers are not used here */
        return 0;
    size_t pos = 1, len;
    unsigned char first = p[pos++];
    if (first < 0x80) {
        len = first;
    } else {
        size_t n = first & 0x7F;
        if (n == 0 || n > 4 || pos + n > avail) /* indefinite or too long */
            return 0;
        len = 0;
        for (size_t i = 0; i < n; i++)
            len = (len << 8) | p[pos++];
        /* The shortest form is required: 81 05 fails because 5 fits the one-byte form, 82 00 90
           because of its leading zero. */
        if (len < 0x80 || (n > 1 && p[pos - n] == 0)) /* not minimal */
            return 0;
    }
    if (len > avail - pos)
        return 0;
    out->start = p;
    out->tag = tag;
    out->content = p + pos;
    out->len = len;
    out->total = pos + len;
    return 1;
}

/* The buffer needs up to 2 + sizeof(size_t) bytes; length 300 gives the tag, then 82 01 2C, and
   returns 4. */
size_t QORint_Der_Header(unsigned char tag, size_t len, unsigned char *out)
{
    out[0] = tag;
    if (len < 0x80) {
        out[1] = (unsigned char)len;
        return 2;
    }
    size_t n = 0;
    for (size_t v = len; v > 0; v >>= 8)
        n++;
    out[1] = (unsigned char)(0x80 | n);
    for (size_t i = 0; i < n; i++)
        out[2 + i] = (unsigned char)(len >> (8 * (n - 1 - i)));
    return 2 + n;
}
