#include "qor_conv.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qor_common_internal.h"

static const char HEXA[] = "0123456789ABCDEF";
static const char BCHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* The value of a Base64 character, -1 for any other: a lookup per character
 * instead of a search of the alphabet. */
static int base64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

char *QOR_str2hex(const unsigned char *s, size_t len, const char *sep)
{
    if (sep == NULL)
        sep = "";
    size_t seplen = strlen(sep);
    size_t total = 1;
    if (len > 0)
        total = qor_xadd_size(qor_xadd_size(qor_xmul_size(len, 2), qor_xmul_size(len - 1, seplen)), 1);
    char *out = qor_xcalloc(total);
    char *p = out;
    for (size_t i = 0; i < len; i++) {
        if (i > 0) {
            memcpy(p, sep, seplen);
            p += seplen;
        }
        *p++ = HEXA[s[i] >> 4];
        *p++ = HEXA[s[i] & 0x0F];
    }
    *p = '\0';
    return out;
}

unsigned char *QOR_hex2str(const char *s, size_t *l)
{
    size_t count = 0;
    for (const char *p = s; *p; p++)
        if (qor_hex_value((unsigned char)*p) >= 0)
            count++;
    if (count == 0 || (count & 1))
        return NULL;
    unsigned char *out = qor_xcalloc(count / 2 + 1);
    size_t n = 0;
    int high = -1;
    for (const char *p = s; *p; p++) {
        int v = qor_hex_value((unsigned char)*p);
        if (v < 0)
            continue;
        if (high < 0) {
            high = v;
        } else {
            out[n++] = (unsigned char)((high << 4) | v);
            high = -1;
        }
    }
    if (l != NULL)
        *l = count / 2;
    return out;
}

/* The one encoder: groups of three bytes to four characters, `sep` after
 * every line of at least `linelen` characters but the last (linelen 0: no
 * separators); a NUL ends the text. Returns the text's length. */
static size_t base64_encode_into(const unsigned char *s, size_t len, size_t linelen, const char *sep, size_t seplen,
                                 char *out)
{
    char *p = out;
    size_t counter = 0;
    for (size_t i = 0; i < len; i += 3) {
        size_t n = len - i >= 3 ? 3 : len - i;
        uint32_t v = (uint32_t)s[i] << 16;
        if (n > 1)
            v |= (uint32_t)s[i + 1] << 8;
        if (n > 2)
            v |= s[i + 2];
        *p++ = BCHARS[(v >> 18) & 0x3F];
        *p++ = BCHARS[(v >> 12) & 0x3F];
        *p++ = n > 1 ? BCHARS[(v >> 6) & 0x3F] : '=';
        *p++ = n > 2 ? BCHARS[v & 0x3F] : '=';
        counter += 4;
        if (counter >= linelen) {
            counter = 0;
            if (i + 3 < len && sep != NULL) {
                memcpy(p, sep, seplen);
                p += seplen;
            }
        }
    }
    *p = '\0';
    return (size_t)(p - out);
}

char *QOR_base64_encode(const unsigned char *s, size_t len, size_t linelen, const char *sep)
{
    if (s == NULL || len < 1)
        return NULL;
    if (linelen != 0 && sep == NULL)
        return NULL;
    size_t seplen = sep ? strlen(sep) : 0;
    size_t groups = len / 3 + (len % 3 != 0);
    size_t chars = qor_xmul_size(groups, 4);
    /* Separators: at most one after every group but the last. */
    size_t total = qor_xadd_size(qor_xadd_size(chars, qor_xmul_size(groups - 1, seplen)), 1);
    char *out = qor_xmalloc(total);
    base64_encode_into(s, len, linelen, sep, seplen, out);
    return out;
}

size_t QOR_base64_encoded_length(size_t len)
{
    size_t groups = len / 3 + (len % 3 != 0);
    if (groups > (SIZE_MAX - 1) / 4)
        return 0;
    return groups * 4;
}

size_t QOR_base64_encode_to(const unsigned char *s, size_t len, char *out)
{
    if (out == NULL)
        return 0;
    if (s == NULL || len == 0) {
        *out = '\0';
        return 0;
    }
    return base64_encode_into(s, len, 0, NULL, 0, out);
}

size_t QOR_base64_decoded_max_length(size_t slen)
{
    return slen / 4 * 3 + 3;
}

int QOR_base64_decode_to(const char *s, size_t slen, unsigned char *out, size_t *len)
{
    if (s == NULL || out == NULL || slen == 0)
        return 0;
    size_t n = 0, values = 0;
    uint32_t acc = 0;
    int padded = 0;
    for (size_t i = 0; i < slen; i++) {
        if (s[i] == '=') {
            padded = 1;
            break;
        }
        int value = base64_value((unsigned char)s[i]);
        if (value < 0)
            continue;
        acc = (acc << 6) | (uint32_t)value;
        values++;
        switch (values % 4) {
        case 2:
            out[n++] = (unsigned char)(acc >> 4);
            break;
        case 3:
            out[n++] = (unsigned char)(acc >> 2);
            break;
        case 0:
            out[n++] = (unsigned char)acc;
            acc = 0;
            break;
        default:
            break;
        }
    }
    /* At a pad, a group with one value yields nothing; the bytes of a group
     * with two or three values are complete already. */
    if (!padded && values % 4 != 0)
        return 0;
    if (len != NULL)
        *len = n;
    return 1;
}

unsigned char *QOR_base64_decode(const char *s, size_t *len)
{
    if (s == NULL || *s == '\0')
        return NULL;
    size_t slen = strlen(s);
    /* One byte more than the bytes need, for the zero byte after them. */
    unsigned char *out = qor_xmalloc(qor_xadd_size(QOR_base64_decoded_max_length(slen), 1));
    size_t n = 0;
    if (!QOR_base64_decode_to(s, slen, out, &n)) {
        free(out);
        return NULL;
    }
    out[n] = 0;
    if (len != NULL)
        *len = n;
    return out;
}

char *QOR_URL_decode(const char *s)
{
    size_t slen = strlen(s);
    char *out = qor_xcalloc(qor_xadd_size(slen, 1));
    char *p = out;
    for (size_t i = 0; i < slen; i++) {
        if (s[i] == '+') {
            *p++ = ' ';
        } else if (s[i] == '%') {
            int h = i + 1 < slen ? qor_hex_value((unsigned char)s[i + 1]) : -1;
            int l = i + 2 < slen ? qor_hex_value((unsigned char)s[i + 2]) : -1;
            if (h < 0 || l < 0) {
                free(out);
                return NULL;
            }
            *p++ = (char)((h << 4) | l);
            i += 2;
        } else {
            *p++ = s[i];
        }
    }
    return out;
}

static unsigned char dec2bcd(unsigned char v)
{
    return (unsigned char)(((v / 10) << 4) | (v % 10));
}

static unsigned int bcd2dec(unsigned char b)
{
    return (unsigned int)(b >> 4) * 10 + (b & 0x0F);
}

unsigned char *QOR_dec2bcd(const char *dec_str, size_t *bcd_size)
{
    if (dec_str == NULL || bcd_size == NULL)
        return NULL;
    size_t slen = strlen(dec_str);
    unsigned char *out = qor_xcalloc(qor_xadd_size(slen / 2, 2));
    size_t n = 0, i = 0;
    while (i < slen) {
        unsigned char v;
        if (i == 0 && (slen & 1)) {
            v = (unsigned char)(dec_str[0] - '0');
            i = 1;
        } else {
            v = (unsigned char)((unsigned char)(dec_str[i] - '0') * 10 + (unsigned char)(dec_str[i + 1] - '0'));
            i += 2;
        }
        if (v > 99) {
            free(out);
            return NULL;
        }
        out[n++] = dec2bcd(v);
    }
    *bcd_size = n;
    return out;
}

char *QOR_bcd2dec(const unsigned char *bcd, size_t bcd_size)
{
    if (bcd == NULL || bcd_size == 0)
        return NULL;
    char *out = qor_xcalloc(qor_xadd_size(qor_xmul_size(bcd_size, 2), 1));
    char *p = out;
    for (size_t i = 0; i < bcd_size; i++) {
        unsigned int v = bcd2dec(bcd[i]);
        if (v > 99) {
            free(out);
            return NULL;
        }
        if (i == 0 && v < 10) {
            *p++ = (char)('0' + v);
        } else {
            *p++ = (char)('0' + v / 10);
            *p++ = (char)('0' + v % 10);
        }
    }
    return out;
}
