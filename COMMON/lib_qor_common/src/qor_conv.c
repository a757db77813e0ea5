#include "qor_common/qor_conv.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qor_base64_internal.h"
#include "qor_common_internal.h"

static const char HEXA[] = "0123456789ABCDEF";
static const char BCHARS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

/* The value of a Base64 character, -1 for any other; a constant expression,
 * so that it also builds the fast coders' tables. */
#define B64_VALUE(c)                             \
    ((c) >= 'A' && (c) <= 'Z'   ? (c) - 'A'      \
     : (c) >= 'a' && (c) <= 'z' ? (c) - 'a' + 26 \
     : (c) >= '0' && (c) <= '9' ? (c) - '0' + 52 \
     : (c) == '+'               ? 62             \
     : (c) == '/'               ? 63             \
                                : -1)

/* The value as the reference decoder looks it up. */
static int base64_value(unsigned char c)
{
    return B64_VALUE(c);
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

/* Compile-time tables for the fast coders, built by the preprocessor so that
 * they need neither a start-up step nor a lock. */
#define B64_CHAR(v) ((v) < 26 ? 'A' + (v) : (v) < 52 ? 'a' + (v)-26 : (v) < 62 ? '0' + (v)-52 : (v) == 62 ? '+' : '/')

#define REP4(f, b) f(b), f((b) + 1), f((b) + 2), f((b) + 3)
#define REP16(f, b) REP4(f, b), REP4(f, (b) + 4), REP4(f, (b) + 8), REP4(f, (b) + 12)
#define REP64(f, b) REP16(f, b), REP16(f, (b) + 16), REP16(f, (b) + 32), REP16(f, (b) + 48)
#define REP256(f, b) REP64(f, b), REP64(f, (b) + 64), REP64(f, (b) + 128), REP64(f, (b) + 192)
#define REP1024(f, b) REP256(f, b), REP256(f, (b) + 256), REP256(f, (b) + 512), REP256(f, (b) + 768)
#define REP4096(f) REP1024(f, 0), REP1024(f, 1024), REP1024(f, 2048), REP1024(f, 3072)

/* Two characters for twelve bits: one lookup per half of a group. */
#define ENC12(v)                                         \
    {                                                    \
        (char)B64_CHAR((v) >> 6), (char)B64_CHAR((v)&63) \
    }
static const char BASE64_PAIRS[4096][2] = {REP4096(ENC12)};

/* The value of each character of a group, already at its place in the three
 * bytes (first byte lowest); outside the alphabet the entry is only the
 * BASE64_BAD bit, so one test of the OR of four entries checks a group. */
#define BASE64_BAD 0x01000000u
#define DEC_AT(c, expr) (B64_VALUE(c) < 0 ? BASE64_BAD : (expr))
#define DEC0(c) DEC_AT(c, (uint32_t)B64_VALUE(c) << 2)
#define DEC1(c) DEC_AT(c, ((uint32_t)B64_VALUE(c) >> 4) | (((uint32_t)B64_VALUE(c) & 15) << 12))
#define DEC2(c) DEC_AT(c, (((uint32_t)B64_VALUE(c) >> 2) << 8) | (((uint32_t)B64_VALUE(c) & 3) << 22))
#define DEC3(c) DEC_AT(c, (uint32_t)B64_VALUE(c) << 16)
static const uint32_t BASE64_DEC[4][256] = {{REP256(DEC0, 0)}, {REP256(DEC1, 0)}, {REP256(DEC2, 0)}, {REP256(DEC3, 0)}};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QOR_BASE64_X86 1
#include <immintrin.h>
#else
#define QOR_BASE64_X86 0
#endif

int qor_base64_has_avx2(void)
{
#if QOR_BASE64_X86
    return __builtin_cpu_supports("avx2");
#else
    return 0;
#endif
}

/* The reference encoder: groups of three bytes to four characters, `sep`
 * after every line of at least `linelen` characters but the last (linelen 0:
 * after every group); a NUL ends the text. Returns the text's length. */
static size_t base64_encode_reference(const unsigned char *s, size_t len, size_t linelen, const char *sep,
                                      size_t seplen, char *out)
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

#if QOR_BASE64_X86
/* 24 bytes to 32 characters per step (the shuffle-and-multiply method of
 * Muła and Lemire); returns how many bytes it took, a multiple of 24. The
 * upper lane loads from 8 bytes on so that no load passes the last byte. */
__attribute__((target("avx2"))) static size_t base64_encode_avx2(const unsigned char *s, size_t len, char *out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                            5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14);
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    size_t i = 0;
    char *p = out;
    while (len - i >= 24) {
        __m256i in = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(s + i))),
                                             _mm_loadu_si128((const __m128i *)(s + i + 8)), 1);
        in = _mm256_shuffle_epi8(in, spread);
        /* Each 32-bit word holds the bytes b1 b0 b2 b1; multiplies move its
         * four six-bit values into the four bytes. */
        const __m256i ac =
            _mm256_mulhi_epu16(_mm256_and_si256(in, _mm256_set1_epi32(0x0fc0fc00)), _mm256_set1_epi32(0x04000040));
        const __m256i bd =
            _mm256_mullo_epi16(_mm256_and_si256(in, _mm256_set1_epi32(0x003f03f0)), _mm256_set1_epi32(0x01000010));
        const __m256i values = _mm256_or_si256(ac, bd);
        /* Values 0..25 add 'A'; 26..51 'a' - 26; 52..61 '0' - 52; 62 and 63
         * the distances to '+' and '/'. */
        __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
        index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
        const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
        _mm256_storeu_si256((__m256i *)p, chars);
        i += 24;
        p += 32;
    }
    return i;
}
#endif

/* All `len` bytes as text with padding, no separators and no NUL; returns the
 * number of characters. */
static size_t base64_encode_run(int avx2, const unsigned char *s, size_t len, char *out)
{
    size_t i = 0;
    char *p = out;
#if QOR_BASE64_X86
    if (avx2 && len >= 24) {
        i = base64_encode_avx2(s, len, p);
        p += i / 3 * 4;
    }
#endif
    for (; len - i >= 3; i += 3, p += 4) {
        uint32_t v = (uint32_t)s[i] << 16 | (uint32_t)s[i + 1] << 8 | s[i + 2];
        memcpy(p, BASE64_PAIRS[v >> 12], 2);
        memcpy(p + 2, BASE64_PAIRS[v & 0xFFF], 2);
    }
    if (i < len) {
        uint32_t v = (uint32_t)s[i] << 16 | (len - i > 1 ? (uint32_t)s[i + 1] << 8 : 0);
        memcpy(p, BASE64_PAIRS[v >> 12], 2);
        p[2] = len - i > 1 ? BCHARS[(v >> 6) & 0x3F] : '=';
        p[3] = '=';
        p += 4;
    }
    return (size_t)(p - out);
}

size_t qor_base64_encode_by(enum qor_base64_path path, const unsigned char *s, size_t len, size_t linelen,
                            const char *sep, char *out)
{
    size_t seplen = sep ? strlen(sep) : 0;
    if (path == QOR_BASE64_REFERENCE)
        return base64_encode_reference(s, len, linelen, sep, seplen, out);
    /* Lines as the reference makes them: whole groups, as many as it takes
     * to reach `linelen` characters, at least one. */
    size_t line = len;
    if (sep != NULL) {
        size_t groups = linelen / 4 + (linelen % 4 != 0);
        if (groups == 0)
            groups = 1;
        if (groups <= len / 3)
            line = groups * 3;
    }
    int avx2 = path == QOR_BASE64_FASTEST && qor_base64_has_avx2();
    char *p = out;
    size_t i = 0;
    while (i < len) {
        size_t n = len - i < line ? len - i : line;
        p += base64_encode_run(avx2, s + i, n, p);
        i += n;
        if (i < len) {
            memcpy(p, sep, seplen);
            p += seplen;
        }
    }
    *p = '\0';
    return (size_t)(p - out);
}

/* The one encoder behind the public calls. */
static size_t base64_encode_into(const unsigned char *s, size_t len, size_t linelen, const char *sep, char *out)
{
    return qor_base64_encode_by(QOR_BASE64_FASTEST, s, len, linelen, sep, out);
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
    base64_encode_into(s, len, linelen, sep, out);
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
    return base64_encode_into(s, len, 0, NULL, out);
}

size_t QOR_base64_encode_in_place(unsigned char *buf, size_t len)
{
    /* Blocks from the last to the first: a block's text starts at 4/3 of
     * its bytes' offset, so it covers only bytes already encoded and, near
     * the start, its own, which are copied aside first. */
    enum { BLOCK = 3 * 4096 };
    unsigned char block[BLOCK];
    if (buf == NULL)
        return 0;
    int avx2 = qor_base64_has_avx2();
    size_t at = len == 0 ? 0 : (len - 1) / BLOCK * BLOCK;
    for (size_t end = len; end > 0; end = at, at = at >= BLOCK ? at - BLOCK : 0) {
        memcpy(block, buf + at, end - at);
        base64_encode_run(avx2, block, end - at, (char *)buf + at / 3 * 4);
    }
    size_t text = QOR_base64_encoded_length(len);
    buf[text] = '\0';
    return text;
}

size_t QOR_base64_decoded_max_length(size_t slen)
{
    return slen / 4 * 3 + 3;
}

/* Where a decoder stands: bytes written, values read (only their count
 * modulo four matters), the bits of the open group, and whether a '=' ended
 * the text. The fast loops run only between groups (values % 4 == 0). */
struct base64_decoding {
    size_t n;
    size_t values;
    uint32_t acc;
    int padded;
};

/* The reference decoder from s[i] on: skips characters outside the alphabet
 * and stops at the first '=' or at `end`; past `resume` it also stops as soon
 * as it stands between groups, for a fast loop to go on. Returns where it
 * stopped. Between the fast loops it looks values up in their table (the
 * comparisons mispredict on random text); as the reference it keeps its own
 * comparisons, so that the tests hold the table against them. */
static inline size_t base64_decode_reference(const char *s, size_t i, size_t end, size_t resume, int by_table,
                                             unsigned char *out, struct base64_decoding *d)
{
    /* Locals, not the fields: a store to `out` could alias them. */
    size_t n = d->n, values = d->values;
    uint32_t acc = d->acc;
    for (; i < end; i++) {
        if (i >= resume && values % 4 == 0)
            break;
        if (s[i] == '=') {
            d->padded = 1;
            break;
        }
        uint32_t entry = BASE64_DEC[3][(unsigned char)s[i]];
        int value = !by_table ? base64_value((unsigned char)s[i]) : entry & BASE64_BAD ? -1 : (int)(entry >> 16);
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
    d->n = n;
    d->values = values;
    d->acc = acc;
    return i;
}

/* Whole groups of four alphabet characters from s[i] on, by table; stops
 * before the first group holding anything else. */
static size_t base64_decode_groups(const char *s, size_t i, size_t end, unsigned char *out, struct base64_decoding *d)
{
    const unsigned char *u = (const unsigned char *)s;
    size_t n = d->n;
    for (; end - i >= 4; i += 4, n += 3) {
        uint32_t w = BASE64_DEC[0][u[i]] | BASE64_DEC[1][u[i + 1]] | BASE64_DEC[2][u[i + 2]] | BASE64_DEC[3][u[i + 3]];
        if (w & BASE64_BAD)
            break;
        out[n] = (unsigned char)w;
        out[n + 1] = (unsigned char)(w >> 8);
        out[n + 2] = (unsigned char)(w >> 16);
    }
    d->values += (n - d->n) / 3 * 4;
    d->n = n;
    return i;
}

#if QOR_BASE64_X86
/* Blocks of 32 alphabet characters to 24 bytes (the nibble-lookup method of
 * Muła and Lemire); stops before the first block holding anything else, '='
 * and bytes from 0x80 up included. Stores exactly the 24 bytes of a block:
 * the caller's room ends three bytes after the last group. */
__attribute__((target("avx2"))) static size_t base64_decode_avx2(const char *s, size_t i, size_t end,
                                                                 unsigned char *out, struct base64_decoding *d)
{
    /* A character is in the alphabet when the class bits of its low and
     * high nibble have nothing in common. */
    const __m256i lut_lo = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                            0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                            0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i lut_hi = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                            0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    /* What to add to a character of each high nibble ('/' apart) to get its
     * value. */
    const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                              0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i mask_2f = _mm256_set1_epi8(0x2f);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t n = d->n;
    for (; end - i >= 32; i += 32, n += 24) {
        __m256i str = _mm256_loadu_si256((const __m256i *)(s + i));
        const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(str, 4), mask_2f);
        const __m256i lo = _mm256_shuffle_epi8(lut_lo, _mm256_and_si256(str, mask_2f));
        const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
        if (!_mm256_testz_si256(lo, hi))
            break;
        const __m256i eq_2f = _mm256_cmpeq_epi8(str, mask_2f);
        str = _mm256_add_epi8(str, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles)));
        /* Four six-bit values to one 24-bit word, then its three bytes in
         * order, then the two lanes' twelve bytes side by side. */
        const __m256i pairs = _mm256_maddubs_epi16(str, _mm256_set1_epi32(0x01400140));
        __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        words = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack), lanes);
        _mm_storeu_si128((__m128i *)(out + n), _mm256_castsi256_si128(words));
        _mm_storel_epi64((__m128i *)(out + n + 16), _mm256_extracti128_si256(words, 1));
    }
    d->values += (n - d->n) / 3 * 4;
    d->n = n;
    return i;
}
#endif

int qor_base64_decode_by(enum qor_base64_path path, const char *s, size_t slen, unsigned char *out, size_t *len)
{
    if (s == NULL || out == NULL || slen == 0)
        return 0;
    struct base64_decoding d = {0, 0, 0, 0};
    if (path == QOR_BASE64_REFERENCE) {
        base64_decode_reference(s, 0, slen, SIZE_MAX, 0, out, &d);
    } else {
        int avx2 = path == QOR_BASE64_FASTEST && slen >= 32 && qor_base64_has_avx2();
        size_t i = 0;
        while (i < slen && !d.padded) {
#if QOR_BASE64_X86
            if (avx2)
                i = base64_decode_avx2(s, i, slen, out, &d);
#endif
            i = base64_decode_groups(s, i, slen, out, &d);
            /* The group that stopped the tables (or the last few
             * characters): the reference reads past it to the next group. */
            i = base64_decode_reference(s, i, slen, i + 4, 1, out, &d);
        }
        (void)avx2;
    }
    /* At a pad, a group with one value yields nothing; the bytes of a group
     * with two or three values are complete already. */
    if (!d.padded && d.values % 4 != 0)
        return 0;
    if (len != NULL)
        *len = d.n;
    return 1;
}

int QOR_base64_decode_to(const char *s, size_t slen, unsigned char *out, size_t *len)
{
    return qor_base64_decode_by(QOR_BASE64_FASTEST, s, slen, out, len);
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
