/* Helpers shared by the sources of lib_qor_common. Allocation failure stops
 * the process, as everywhere in this library. */
#ifndef QOR_COMMON_INTERNAL_H
#define QOR_COMMON_INTERNAL_H

#include <stdlib.h>
#include <string.h>

/* A zero size still gives a buffer of its own. */
static inline void *qor_xmalloc(size_t n)
{
    void *p = malloc(n ? n : 1);
    if (p == NULL)
        abort();
    return p;
}

static inline void *qor_xcalloc(size_t n)
{
    void *p = calloc(n ? n : 1, 1);
    if (p == NULL)
        abort();
    return p;
}

static inline char *qor_xstrdup(const char *s)
{
    size_t n = strlen(s) + 1;
    char *p = (char *)qor_xmalloc(n);
    memcpy(p, s, n);
    return p;
}

/* Value of a hexadecimal digit of either case, -1 for any other character. */
static inline int qor_hex_value(int c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

#endif
