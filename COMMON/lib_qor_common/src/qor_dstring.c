/*
 * Collects text or binary data piece by piece in a growing heap buffer. The put and printf calls
 * append at len and enlarge the buffer through dstr_realloc when space runs out. len never counts
 * a terminator; QOR_dstr_close adds one, frees the handle and hands the buffer over.
 */
#include "qor_common/qor_dstring.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "qor_common_internal.h"

#define DSTR_START 1024
#define DSTR_CHUNK 1024
#define DSTR_LIMIT 65536

qor_dstring *QOR_dstr_new(void)
{
    qor_dstring *gs = qor_xcalloc(sizeof(*gs));
    gs->data = qor_xmalloc(DSTR_START);
    gs->size = DSTR_START;
    gs->l_chunk = DSTR_CHUNK;
    gs->l_limit = DSTR_LIMIT;
    return gs;
}

/* Grows the buffer until `req` more bytes fit. */
static void dstr_realloc(qor_dstring *gs, int req)
{
    if (req < 0 || gs->len > INT_MAX - req)
        abort();
    if (gs->size - gs->len >= req)
        return;
    long long size = gs->size;
    /* Below l_limit the size grows by l_chunk, from there on it doubles: with size 1024, len 1000
       and req 100, one step gives 2048. */
    while (size - gs->len < req)
        size = size < gs->l_limit ? size + gs->l_chunk : size * 2;
    if (size > INT_MAX)
        size = INT_MAX;
    gs->data = qor_xrealloc(gs->data, (size_t)size);
    gs->size = (int)size;
}

void QOR_dstr_putnstr(qor_dstring *gs, const char *s, int l)
{
    if (gs == NULL || s == NULL)
        return;
    if (l < 0) {
        size_t n = strlen(s);
        if (n > INT_MAX)
            abort();
        l = (int)n;
    }
    if (l == 0)
        return;
    dstr_realloc(gs, l);
    memcpy(gs->data + gs->len, s, (size_t)l);
    gs->len += l;
}

void QOR_dstr_putchar(qor_dstring *gs, int c)
{
    if (gs == NULL)
        return;
    dstr_realloc(gs, 1);
    gs->data[gs->len++] = (char)c;
}

void QOR_dstr_printf(qor_dstring *gs, const char *fmt, ...)
{
    if (gs == NULL || fmt == NULL)
        return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(gs->data + gs->len, (size_t)(gs->size - gs->len), fmt, ap);
    va_end(ap);
    if (n < 0)
        return;
    if (n >= gs->size - gs->len) {
        if (n == INT_MAX)
            abort();
        /* The first attempt was cut short. The extra byte holds the terminator vsnprintf writes,
           and `ap` has to be started again because the first call used it up. */
        dstr_realloc(gs, n + 1);
        va_start(ap, fmt);
        n = vsnprintf(gs->data + gs->len, (size_t)(gs->size - gs->len), fmt, ap);
        va_end(ap);
        if (n < 0)
            return;
    }
    gs->len += n;
}

char *QOR_dstr_close(qor_dstring *gs)
{
    if (gs == NULL)
        return NULL;
    /* The returned buffer belongs to the caller, who must not use gs again. */
    char *d = qor_xrealloc(gs->data, (size_t)gs->len + 1);
    d[gs->len] = '\0';
    free(gs);
    return d;
}
