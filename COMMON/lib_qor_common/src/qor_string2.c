/* UTF-8 checks and code-page conversions through iconv. */
#include "qor_common/qor_string.h"

#include <errno.h>
#include <iconv.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/asn1.h>

#include "qor_common_internal.h"

/* Returns the byte length of the character at s, 0 when nothing is left, or a negative value for a
   malformed or cut-off sequence, so callers treat n <= 0 as the end of usable text. */
static int Utf8CharLen(const char *s, size_t left)
{
    unsigned long v;
    /* UTF8_getc takes an int length; clamping keeps a larger size_t from turning negative in the
       cast. */
    int len = left > INT_MAX ? INT_MAX : (int)left;
    return UTF8_getc((const unsigned char *)s, len, &v);
}

/* A null pointer counts as valid. The empty string passes too: its NUL is read as one character of
   one byte. */
int QOR_Str_IsUTF8(const char *src)
{
    if (src == NULL)
        return 1;
    size_t left = strlen(src) + 1; /* the NUL character included */
    while (left > 0) {
        int n = Utf8CharLen(src, left);
        if (n <= 0)
            return 0;
        src += n;
        left -= (size_t)n;
    }
    return 1;
}

/* Copies whole characters only, at most n bytes plus a terminator, so dest needs n + 1 bytes. With
   n = 4, "aéé" (1 + 2 + 2 bytes) stops after 3 bytes. Truncation still returns 0; 1 means a null
   argument or malformed input. */
int QOR_Str_StrncpyUTF8(char *dest, const char *src, size_t n)
{
    if (dest == NULL || src == NULL)
        return 1;
    dest[0] = '\0';
    size_t used = 0, left = strlen(src);
    while (left > 0) {
        int c = Utf8CharLen(src + used, left);
        if (c <= 0) {
            /* The valid characters before the malformed one stay in dest, terminated. */
            dest[used] = '\0';
            return 1;
        }
        /* Bytes beyond the cut are not examined, so malformed text there goes unreported. */
        if (used + (size_t)c > n)
            break;
        memcpy(dest + used, src + used, (size_t)c);
        used += (size_t)c;
        left -= (size_t)c;
    }
    dest[used] = '\0';
    return 0;
}

char *QOR_Str_Convert(const char *src, const char *from_coding, const char *to_coding)
{
    if (src == NULL || from_coding == NULL || to_coding == NULL)
        return NULL;
    iconv_t cd = iconv_open(to_coding, from_coding);
    if (cd == (iconv_t)-1)
        return NULL;
    size_t inleft = strlen(src);
    /* Allows six output bytes for each input byte, plus the terminator: 10 bytes of input give 61. */
    size_t cap = qor_xadd_size(qor_xmul_size(inleft, 6), 1);
    /* No terminator is written after the conversion; the strlen(out) below relies on this buffer
       starting zero-filled. */
    char *out = qor_xcalloc(cap);
    char *in = (char *)src, *o = out;
    size_t outleft = cap - 1; /* keeps room for the terminator */
    size_t r = iconv(cd, &in, &inleft, &o, &outleft);
    int failed = r == (size_t)-1;
    /* A call without input makes iconv write the closing shift sequence of a stateful coding,
       which may itself run out of room. */
    if (!failed && iconv(cd, NULL, NULL, &o, &outleft) == (size_t)-1)
        failed = 1;
    if (iconv_close(cd) != 0)
        failed = 1;
    if (failed) {
        free(out);
        return NULL;
    }
    char *shrunk = realloc(out, strlen(out) + 1);
    /* When shrinking fails, realloc leaves the old block valid, so that one is returned. */
    return shrunk ? shrunk : out;
}

char *QOR_Str_ConvertFromUTF8Ex(char *dest, const char *src, const char *coding, const char *substr, int esc)
{
    if (src == NULL || coding == NULL)
        return NULL;
    iconv_t cd = iconv_open(coding, "UTF-8");
    if (cd == (iconv_t)-1)
        return NULL;
    /* The NUL is converted with the text, so the output ends itself. */
    size_t srclen = strlen(src) + 1;
    /* The text is converted into a buffer of our own; a caller's buffer is
     * written only on success, and only when the result fits into the
     * strlen(src) + 1 bytes the caller provides. */
    size_t cap = srclen;
    char *buf = qor_xmalloc(cap);
    char *in = (char *)src, *out = buf;
    size_t inleft = srclen, outleft = cap;
    int ok = 0;
    for (;;) {
        size_t r = iconv(cd, &in, &inleft, &out, &outleft);
        if (r != (size_t)-1) {
            ok = iconv(cd, NULL, NULL, &out, &outleft) != (size_t)-1;
            break;
        }
        /* Only a character the coding cannot hold may be replaced; a target
         * that needs more room than the input (E2BIG) or truncated input
         * fails. */
        if (errno != EILSEQ || (substr == NULL && !esc))
            break;
        /* iconv leaves in at the character it refused. EILSEQ also covers malformed UTF-8, which
           gives no length here and ends in failure. */
        int clen = Utf8CharLen(in, inleft);
        if (clen <= 0)
            break;
        char rep[8 * 4 + 1];
        const char *replacement;
        /* Escaping takes precedence over substr and writes each UTF-8 byte as a backslash and two
           hex digits: é becomes \C3\A9. */
        if (esc) {
            size_t k = 0;
            for (int i = 0; i < clen; i++)
                k += (size_t)snprintf(rep + k, sizeof(rep) - k, "\\%02X", (unsigned char)in[i]);
            replacement = rep;
        } else {
            replacement = substr;
        }
        in += clen;
        inleft -= (size_t)clen;
        size_t replen = strlen(replacement);
        /* Keeps room for the replacement plus one byte per remaining input byte. Escaping a lone é
           leaves outleft 3, inleft 1 and replen 6, so the buffer grows from 3 to 6 to 12. The
           first test prevents unsigned wrap-around. */
        while (outleft < inleft || outleft - inleft < replen) {
            if (dest != NULL)
                goto done; /* the caller's buffer would be too small */
            /* The buffer may move when it grows, so the write position is kept as an offset. */
            size_t off = (size_t)(out - buf);
            buf = qor_xrealloc(buf, qor_xmul_size(cap, 2));
            outleft += cap;
            cap *= 2;
            out = buf + off;
        }
        /* The replacement is copied as it stands, not converted, so substr must already be in the
           target coding. */
        memcpy(out, replacement, replen);
        out += replen;
        outleft -= replen;
    }
done:
    if (iconv_close(cd) != 0)
        ok = 0;
    /* The converted NUL must have ended the text. */
    if (ok && memchr(buf, '\0', (size_t)(out - buf)) == NULL)
        ok = 0;
    if (!ok) {
        free(buf);
        return NULL;
    }
    size_t textlen = strlen(buf);
    if (dest != NULL) {
        if (textlen + 1 > srclen) {
            free(buf);
            return NULL;
        }
        memcpy(dest, buf, textlen + 1);
        free(buf);
        return dest;
    }
    char *shrunk = realloc(buf, textlen + 1);
    return shrunk ? shrunk : buf;
}

/* The intermediate text belongs to this function and is freed on both outcomes. A caller's dest is
   measured against that text's length, not src's. */
static char *FromRFC2253(char *dest, const char *src, const char *coding, const char *substr, int esc, int flag)
{
    char *tmp = QOR_Str_ConvertEscToUtf8(NULL, src, flag);
    if (tmp == NULL)
        return NULL;
    char *r = QOR_Str_ConvertFromUTF8Ex(dest, tmp, coding, substr, esc);
    free(tmp);
    return r;
}

/* With neither substitute nor escaping, one character the coding lacks makes the whole conversion
   fail. */
char *QOR_Str_ConvertFromRFC2253(char *dest, const char *src, const char *coding)
{
    return FromRFC2253(dest, src, coding, NULL, 0, QOR_STR_ESC_BACKSLASH);
}

char *QOR_Str_ConvertFromRFC2253Ex(char *dest, const char *src, const char *coding, const char *substr, int esc)
{
    return FromRFC2253(dest, src, coding, substr, esc, QOR_STR_ESC_BACKSLASH);
}

char *QOR_Str_ConvertFromRFC2253WithX(char *dest, const char *src, const char *coding)
{
    return FromRFC2253(dest, src, coding, NULL, 0, QOR_STR_ESC_BACKSLASH_X);
}

char *QOR_Str_ConvertFromRFC2253WithXEx(char *dest, const char *src, const char *coding, const char *substr, int esc)
{
    return FromRFC2253(dest, src, coding, substr, esc, QOR_STR_ESC_BACKSLASH_X);
}
