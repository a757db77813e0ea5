/* Allocation for the C libraries (lib_qor_common, lib_qor_bt,
 * lib_qor_openssl): running out of memory, or a size that does not fit in
 * size_t, stops the process. Callers never see a NULL from these. Not part
 * of any public header. */
#ifndef QOR_XALLOC_H
#define QOR_XALLOC_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

/* p itself; stops the process when an allocation that returned p failed. */
static inline void *qor_xcheck(void *p)
{
    if (p == NULL)
        abort();
    return p;
}

/* a + b and a * b, stopping the process when the result does not fit. */
static inline size_t qor_xadd_size(size_t a, size_t b)
{
    if (a > SIZE_MAX - b)
        abort();
    return a + b;
}

static inline size_t qor_xmul_size(size_t a, size_t b)
{
    if (b != 0 && a > SIZE_MAX / b)
        abort();
    return a * b;
}

/* A zero size still gives a buffer of its own. */
static inline void *qor_xmalloc(size_t n)
{
    return qor_xcheck(malloc(n ? n : 1));
}

/* n zeroed bytes. */
static inline void *qor_xcalloc(size_t n)
{
    return qor_xcheck(calloc(n ? n : 1, 1));
}

/* count zeroed elements of size bytes. */
static inline void *qor_xcalloc_array(size_t count, size_t size)
{
    return qor_xcalloc(qor_xmul_size(count, size));
}

static inline void *qor_xrealloc(void *p, size_t n)
{
    return qor_xcheck(realloc(p, n ? n : 1));
}

static inline char *qor_xstrdup(const char *s)
{
    size_t n = strlen(s) + 1;
    char *p = (char *)qor_xmalloc(n);
    memcpy(p, s, n);
    return p;
}

#endif
