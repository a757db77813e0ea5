/* Text helpers of lib_qor_common for NUL-terminated 8-bit texts.
 *
 * Functions taking `dest` and `src`: a null `dest` makes the result a new
 * allocation owned by the caller (free); otherwise the caller's `dest` must
 * have room for the result. The result is `dest` or the new text, null when
 * a required argument is missing. */
#ifndef QOR_STRING_H
#define QOR_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Character-class tests: 1 when every byte belongs to the class (a null text
 * counts as true), else 0. */
int QOR_Str_IsDigit(const char *s);
int QOR_Str_IsAZ09(const char *s);
int QOR_Str_IsAZaz09(const char *s);
int QOR_Str_IsPrintableString(const char *s);
int QOR_Str_IsIA5String(const char *s);
int QOR_Str_IsVisibleString(const char *s);

char *QOR_Str_ToLower(char *dest, const char *src);
char *QOR_Str_ToUpper(char *dest, const char *src);

/* `charset` null means white space. Each works in place when dest == src. */
char *QOR_Str_TrimLeft(char *dest, char *src, const char *charset);
char *QOR_Str_TrimRight(char *dest, char *src, const char *charset);
char *QOR_Str_Trim(char *dest, char *src, const char *charset);

char *QOR_Str_Mid(char *dest, const char *src, unsigned int first, unsigned int count);
char *QOR_Str_Replace(char *dest, const char *src, const char *oldstr, const char *newstr);
/* Applies the pairs of two null-terminated arrays in order. */
char *QOR_Str_ReplaceArray(char *dest, const char *src, const char *const *oldstr, const char *const *newstr);
char *QOR_Str_Envelop(char *dest, const char *src, const char *margin);
char *QOR_Str_Double(char *dest, const char *src, const char *substr);
char *QOR_Str_DoubleEnvelop(char *dest, const char *src, const char *substr);
char *QOR_Str_Append(char *dest, const char *src1, const char *separator, const char *src2);
char *QOR_Str_Reverse(char *dest, const char *src);

/* "name <sep> value" with blanks trimmed and one pair of quotes removed;
 * `name` and `value` hold at least strlen(line) + 1 bytes. 1 parsed, 0 not. */
int QOR_Str_ParseIniLine(char *name, char *value, const char *line, char separator);
/* The next line of the text at *src (line end removed); *src moves on. */
char *QOR_Str_GetLine(char *dest, const char **src);
/* The `part`-th (1-based) field of `src` split at `separator`. */
char *QOR_Str_GetPart(char *dest, const char *src, const char *separator, int part);

char *QOR_Str_EscapeRegExpMetachars(const char *str);
char *QOR_Str_EscapeHtmlChars(const char *str);
char *QOR_Str_EscapeNagiosChars(const char *str);

/* Flag bits of QOR_Str_ConvertEscToUtf8. */
#define QOR_STR_ESC_BACKSLASH 1   /* \XX */
#define QOR_STR_ESC_BACKSLASH_X 2 /* \xXX */

char *QOR_Str_ConvertEscToUtf8(char *dest, const char *src, int flag);

/* UTF-8 and code pages. */
int QOR_Str_IsUTF8(const char *src);
int QOR_Str_StrncpyUTF8(char *dest, const char *src, size_t n);
char *QOR_Str_Convert(const char *src, const char *from_coding, const char *to_coding);
/* Converts UTF-8 into `coding`. A character the coding cannot hold fails the
 * conversion unless `substr` is given (it replaces the character) or `esc` is
 * non-zero (its bytes are written as \XX). A caller's `dest` is taken to hold
 * strlen(src) + 1 bytes; a result that does not fit fails. */
char *QOR_Str_ConvertFromUTF8Ex(char *dest, const char *src, const char *coding, const char *substr, int esc);
/* RFC 2253 text as OpenSSL prints names (\XX escapes) into `coding`. */
char *QOR_Str_ConvertFromRFC2253(char *dest, const char *src, const char *coding);
char *QOR_Str_ConvertFromRFC2253Ex(char *dest, const char *src, const char *coding, const char *substr, int esc);
char *QOR_Str_ConvertFromRFC2253WithX(char *dest, const char *src, const char *coding);
char *QOR_Str_ConvertFromRFC2253WithXEx(char *dest, const char *src, const char *coding, const char *substr, int esc);

#ifdef __cplusplus
}
#endif

#endif
