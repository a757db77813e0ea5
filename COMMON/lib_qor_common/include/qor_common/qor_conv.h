/* Byte conversions of lib_qor_common: hexadecimal, Base64, URL and BCD.
 * Every returned buffer is the caller's, released with free(). */
#ifndef QOR_CONV_H
#define QOR_CONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Upper-case hexadecimal of `len` bytes, `sep` (may be null) between pairs. */
char *QOR_str2hex(const unsigned char *s, size_t len, const char *sep);

/* Bytes of the hexadecimal digits in `s` (other characters skipped), followed
 * by one zero byte; count to *l. Null for no digits or an odd count. */
unsigned char *QOR_hex2str(const char *s, size_t *l);

/* Base64 (RFC 4648) of `len` bytes; `sep` after every line of at least
 * `linelen` characters except the last. Null for no input or a line length
 * without separator. */
char *QOR_base64_encode(const unsigned char *s, size_t len, size_t linelen, const char *sep);
/* Length of the Base64 text of `len` bytes without line breaks (no NUL);
 * 0 when it does not fit a size_t. */
size_t QOR_base64_encoded_length(size_t len);
/* Writes that text and a NUL into `out`, which holds at least
 * QOR_base64_encoded_length(len) + 1 bytes; returns the text's length. */
size_t QOR_base64_encode_to(const unsigned char *s, size_t len, char *out);
/* The same text and NUL in place of the `len` bytes at `buf`, which holds at
 * least QOR_base64_encoded_length(len) + 1 bytes: a document's text needs no
 * second buffer of its size. Returns the text's length. */
size_t QOR_base64_encode_in_place(unsigned char *buf, size_t len);

/* Decodes Base64, skipping characters outside the alphabet and stopping at
 * the first '='. The bytes are followed by one zero byte; count to *len. Null
 * for empty input or an unpadded partial last group. */
unsigned char *QOR_base64_decode(const char *s, size_t *len);
/* Room the bytes of `slen` characters of Base64 text need at most. */
size_t QOR_base64_decoded_max_length(size_t slen);
/* Decodes the `slen` characters at `s` as QOR_base64_decode does, into `out`
 * (at least QOR_base64_decoded_max_length(slen) bytes, no zero byte added);
 * count to *len. 0 for empty input or an unpadded partial last group, else 1. */
int QOR_base64_decode_to(const char *s, size_t slen, unsigned char *out, size_t *len);

/* '+' to blank and %XX to the byte; null for a malformed escape. */
char *QOR_URL_decode(const char *s);

/* Decimal digits to packed BCD (an odd count gives a leading single digit). */
unsigned char *QOR_dec2bcd(const char *dec_str, size_t *bcd_size);

/* Packed BCD to decimal digits. */
char *QOR_bcd2dec(const unsigned char *bcd, size_t bcd_size);

#ifdef __cplusplus
}
#endif

#endif
