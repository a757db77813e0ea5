/*
 * Checks and transforms zero-terminated byte strings. The checks run one byte predicate over the
 * text through AllBytes. Functions with a dest parameter write there and return it; when it is
 * NULL they allocate a result of the right size, which the caller must free. A given dest is not
 * measured, so the caller has to provide room for the whole result and its terminator. Larger
 * operations are built from smaller ones, such as the HTML escaping, which is a chain of
 * replacements.
 */
#include "qor_common/qor_string.h"

#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "qor_common_internal.h"

/* ---- character classes ---- */

typedef int (*ByteClass)(unsigned char c);

/* Stops at the first byte that f refuses. NULL and the empty string pass, so callers that need
   content must test for it themselves. Bytes are read as unsigned char so that those from 0x80 up
   do not turn negative and slip under the limit in IsIA5Byte. */
static int AllBytes(const char *s, ByteClass f)
{
    if (s == NULL)
        return 1;
    for (const unsigned char *p = (const unsigned char *)s; *p; p++)
        if (!f(*p))
            return 0;
    return 1;
}

static int IsDigitByte(unsigned char c)
{
    return c >= '0' && c <= '9';
}
static int IsUpperByte(unsigned char c)
{
    return c >= 'A' && c <= 'Z';
}
static int IsLowerByte(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}
static int IsAZ09Byte(unsigned char c)
{
    return IsUpperByte(c) || IsDigitByte(c);
}
static int IsAZaz09Byte(unsigned char c)
{
    return IsAZ09Byte(c) || IsLowerByte(c);
}
static int IsPrintableByte(unsigned char c)
{
    return IsAZaz09Byte(c) || (c != '\0' && strchr(" '()+,-./:=?", c) != NULL);
}
static int IsIA5Byte(unsigned char c)
{
    return c < 0x80;
}
static int IsVisibleByte(unsigned char c)
{
    return c >= ' ' && c <= '~';
}

int QOR_Str_IsDigit(const char *s)
{
    return AllBytes(s, IsDigitByte);
}
int QOR_Str_IsAZ09(const char *s)
{
    return AllBytes(s, IsAZ09Byte);
}
int QOR_Str_IsAZaz09(const char *s)
{
    return AllBytes(s, IsAZaz09Byte);
}
int QOR_Str_IsPrintableString(const char *s)
{
    return AllBytes(s, IsPrintableByte);
}
int QOR_Str_IsIA5String(const char *s)
{
    return AllBytes(s, IsIA5Byte);
}
int QOR_Str_IsVisibleString(const char *s)
{
    return AllBytes(s, IsVisibleByte);
}

/* ---- case ---- */

static char *MapBytes(char *dest, const char *src, int (*f)(int))
{
    if (src == NULL)
        return NULL;
    size_t n = strlen(src);
    if (dest == NULL)
        dest = qor_xcalloc(n + 1);
    /* The cast matters because tolower and toupper are undefined for negative values other than
       EOF. dest may be src, as each byte is read before its own place is written. */
    for (size_t i = 0; i < n; i++)
        dest[i] = (char)f((unsigned char)src[i]);
    dest[n] = '\0';
    return dest;
}

char *QOR_Str_ToLower(char *dest, const char *src)
{
    return MapBytes(dest, src, tolower);
}
char *QOR_Str_ToUpper(char *dest, const char *src)
{
    return MapBytes(dest, src, toupper);
}

/* ---- trimming ---- */

static int InSet(unsigned char c, const char *charset)
{
    /* A NULL charset stands for the white space of the current locale. */
    if (charset == NULL)
        return isspace(c) != 0;
    return c != '\0' && strchr(charset, c) != NULL;
}

char *QOR_Str_TrimLeft(char *dest, char *src, const char *charset)
{
    if (src == NULL)
        return NULL;
    const char *p = src;
    while (*p && InSet((unsigned char)*p, charset))
        p++;
    size_t n = strlen(p);
    if (dest == NULL)
        dest = qor_xmalloc(n + 1);
    /* memmove, because dest may be src and the text then slides left over itself; n + 1 takes the
       terminator along. */
    memmove(dest, p, n + 1);
    return dest;
}

char *QOR_Str_TrimRight(char *dest, char *src, const char *charset)
{
    if (src == NULL)
        return NULL;
    size_t n = strlen(src);
    while (n > 0 && InSet((unsigned char)src[n - 1], charset))
        n--;
    if (dest == NULL)
        dest = qor_xmalloc(n + 1);
    if (dest != src)
        memmove(dest, src, n);
    dest[n] = '\0';
    return dest;
}

char *QOR_Str_Trim(char *dest, char *src, const char *charset)
{
    if (src == NULL)
        return NULL;
    /* In place, the left trim runs first and shifts the text to the start of the buffer. Otherwise
       the work is done on a temporary copy, which leaves src unchanged. */
    if (dest == src) {
        QOR_Str_TrimLeft(src, src, charset);
        return QOR_Str_TrimRight(src, src, charset);
    }
    char *tmp = QOR_Str_TrimLeft(NULL, src, charset);
    char *r = QOR_Str_TrimRight(dest, tmp, charset);
    if (r == tmp)
        return tmp; /* the new text is the result */
    free(tmp);
    return r;
}

/* ---- cutting and replacing ---- */

char *QOR_Str_Mid(char *dest, const char *src, unsigned int first, unsigned int count)
{
    if (src == NULL)
        return NULL;
    size_t n = strlen(src);
    if (first > n)
        return NULL;
    /* Subtracting avoids an overflow of first + count. For "abcdef" with first 4 and count 10, c
       is 2 and the result "ef"; first equal to n gives an empty string. */
    size_t c = n - first < count ? n - first : count;
    if (dest == NULL)
        dest = qor_xmalloc(c + 1);
    memmove(dest, src + first, c);
    dest[c] = '\0';
    return dest;
}

/* Counts hits that do not overlap, just as the replacing loops consume them: "aa" occurs once in
   "aaa". An empty `sub` would match without end, so it counts as 0. */
static size_t CountOccurrences(const char *src, const char *sub)
{
    size_t count = 0, sl = strlen(sub);
    if (sl == 0)
        return 0;
    for (const char *p = strstr(src, sub); p != NULL; p = strstr(p + sl, sub))
        count++;
    return count;
}

char *QOR_Str_Replace(char *dest, const char *src, const char *oldstr, const char *newstr)
{
    if (src == NULL || oldstr == NULL || newstr == NULL || *oldstr == '\0')
        return NULL;
    /* Reading from a copy allows dest to be src, where longer replacements would overwrite text
       not yet read. */
    char *copy = qor_xstrdup(src);
    size_t ol = strlen(oldstr), nl = strlen(newstr);
    if (dest == NULL) {
        size_t count = CountOccurrences(copy, oldstr);
        size_t total = strlen(copy) + 1;
        if (nl > ol) {
            /* Replacing "." by "::" in "a.b.c" gives 6 + 2 * 1 = 8, the room for "a::b::c" and its
               terminator. */
            total = qor_xadd_size(total, qor_xmul_size(count, nl - ol));
        } else {
            total -= count * (ol - nl);
        }
        dest = qor_xmalloc(total);
    }
    char *out = dest;
    const char *p = copy;
    for (const char *hit = strstr(p, oldstr); hit != NULL; hit = strstr(p, oldstr)) {
        memcpy(out, p, (size_t)(hit - p));
        out += hit - p;
        memcpy(out, newstr, nl);
        out += nl;
        p = hit + ol;
    }
    size_t rest = strlen(p);
    memcpy(out, p, rest + 1);
    free(copy);
    return dest;
}

/* Applies the pairs one after another, each to the result of the one before, so a later pair also
   changes text put in by an earlier one. oldstr must end with NULL, and newstr needs an entry for
   each old string. Only the last step writes to dest; the results in between are allocated and
   freed here. */
char *QOR_Str_ReplaceArray(char *dest, const char *src, const char *const *oldstr, const char *const *newstr)
{
    if (src == NULL || oldstr == NULL || newstr == NULL || oldstr[0] == NULL)
        return NULL;
    char *cur = NULL;
    for (size_t i = 0; oldstr[i] != NULL; i++) {
        if (newstr[i] == NULL) {
            free(cur);
            return NULL;
        }
        int last = oldstr[i + 1] == NULL;
        char *next = QOR_Str_Replace(last ? dest : NULL, cur ? cur : src, oldstr[i], newstr[i]);
        free(cur);
        if (next == NULL)
            return NULL;
        if (last)
            return next;
        cur = next;
    }
    return cur;
}

char *QOR_Str_Envelop(char *dest, const char *src, const char *margin)
{
    if (src == NULL)
        return NULL;
    if (margin == NULL)
        margin = "";
    size_t sl = strlen(src), ml = strlen(margin);
    char *tmp = qor_xmalloc(sl + 2 * ml + 1);
    memcpy(tmp, margin, ml);
    memcpy(tmp + ml, src, sl);
    memcpy(tmp + ml + sl, margin, ml + 1);
    if (dest == NULL)
        return tmp;
    memcpy(dest, tmp, sl + 2 * ml + 1);
    free(tmp);
    return dest;
}

char *QOR_Str_Double(char *dest, const char *src, const char *substr)
{
    if (src == NULL || substr == NULL)
        return NULL;
    size_t sl = strlen(substr);
    size_t count = CountOccurrences(src, substr);
    /* Doubling "'" in "it's" needs 4 + 1 * 1 + 1 = 6 bytes. A given dest must hold `total` bytes
       and must not overlap src, because it is zeroed before the text is copied. */
    size_t total = strlen(src) + count * sl + 1;
    if (dest == NULL)
        dest = qor_xmalloc(total);
    memset(dest, 0, total);
    if (sl == 0) {
        memcpy(dest, src, total);
        return dest;
    }
    char *out = dest;
    const char *p = src;
    for (const char *hit = strstr(p, substr); hit != NULL; hit = strstr(p, substr)) {
        size_t n = (size_t)(hit - p) + sl;
        memcpy(out, p, n);
        out += n;
        memcpy(out, substr, sl);
        out += sl;
        p = hit + sl;
    }
    strcpy(out, p);
    return dest;
}

char *QOR_Str_DoubleEnvelop(char *dest, const char *src, const char *substr)
{
    char *d = QOR_Str_Double(NULL, src, substr);
    if (d == NULL)
        return NULL;
    char *r = QOR_Str_Envelop(dest, d, substr);
    free(d);
    return r;
}

char *QOR_Str_Append(char *dest, const char *src1, const char *separator, const char *src2)
{
    if (src1 == NULL)
        src1 = "";
    if (separator == NULL)
        separator = "";
    if (src2 == NULL)
        src2 = "";
    /* The separator goes in only between two non-empty parts: "a", "," and "" give "a". */
    int with_sep = *src1 && *separator && *src2;
    size_t l1 = strlen(src1), ls = with_sep ? strlen(separator) : 0, l2 = strlen(src2);
    if (dest == NULL)
        dest = qor_xmalloc(l1 + ls + l2 + 1);
    /* dest may be src1, to append in place. The lengths are taken before this point because the
       writes at dest + l1 overwrite the old terminator. */
    if (dest != src1)
        memmove(dest, src1, l1);
    memcpy(dest + l1, separator, ls);
    memmove(dest + l1 + ls, src2, l2);
    dest[l1 + ls + l2] = '\0';
    return dest;
}

char *QOR_Str_Reverse(char *dest, const char *src)
{
    if (src == NULL)
        return NULL;
    size_t n = strlen(src);
    if (dest == NULL)
        dest = qor_xmalloc(n + 1);
    for (size_t i = 0; i < n; i++)
        dest[i] = src[n - 1 - i];
    dest[n] = '\0';
    return dest;
}

/* ---- lines and fields ---- */

int QOR_Str_ParseIniLine(char *name, char *value, const char *line, char separator)
{
    /* Both outputs are emptied first, so they hold valid strings even when 0 is returned. */
    if (name)
        *name = '\0';
    if (value)
        *value = '\0';
    if (line == NULL || name == NULL || value == NULL)
        return 0;
    while (*line == ' ' || *line == '\t')
        line++;
    const char *sep = strchr(line, separator);
    /* strchr finds the terminator when asked for '\0', so that separator is refused here, as is a
       line without a name. */
    if (sep == NULL || sep == line || separator == '\0')
        return 0;
    size_t nl = (size_t)(sep - line);
    while (nl > 0 && (line[nl - 1] == ' ' || line[nl - 1] == '\t'))
        nl--;
    memcpy(name, line, nl);
    name[nl] = '\0';
    const char *v = sep + 1;
    while (*v == ' ' || *v == '\t')
        v++;
    size_t vl = strlen(v);
    while (vl > 0 && strchr(" \t\n\r", v[vl - 1]) != NULL)
        vl--;
    /* One pair of quotes is removed after trimming, so blanks inside the quotes stay. The length
       test keeps a lone quote from counting as both ends. */
    if (vl >= 2 && v[0] == '"' && v[vl - 1] == '"') {
        v++;
        vl -= 2;
    }
    memcpy(value, v, vl);
    value[vl] = '\0';
    return 1;
}

char *QOR_Str_GetLine(char *dest, const char **src)
{
    /* Each call takes one line and moves *src past its line feed; NULL marks the end of the text.
       "a\r\n\nb" gives "a", "" and "b", and a line feed at the very end adds no further empty
       line. */
    if (src == NULL || *src == NULL || **src == '\0')
        return NULL;
    const char *s = *src;
    const char *lf = strchr(s, '\n');
    size_t n = lf ? (size_t)(lf - s) : strlen(s);
    size_t copy = n;
    if (lf != NULL && copy > 0 && s[copy - 1] == '\r')
        copy--;
    if (dest == NULL)
        dest = qor_xmalloc(copy + 1);
    memcpy(dest, s, copy);
    dest[copy] = '\0';
    *src = lf ? lf + 1 : s + n;
    return dest;
}

char *QOR_Str_GetPart(char *dest, const char *src, const char *separator, int part)
{
    if (src == NULL || separator == NULL || *separator == '\0' || part < 1)
        return NULL;
    size_t sl = strlen(separator);
    const char *start = src;
    /* Parts count from 1 and may be empty: in "a,,c" part 2 is "", part 3 is "c" and part 4 gives
       NULL. */
    for (int i = 1; i < part; i++) {
        const char *hit = strstr(start, separator);
        if (hit == NULL)
            return NULL;
        start = hit + sl;
    }
    const char *end = strstr(start, separator);
    size_t n = end ? (size_t)(end - start) : strlen(start);
    if (dest == NULL)
        dest = qor_xmalloc(n + 1);
    memmove(dest, start, n);
    dest[n] = '\0';
    return dest;
}

/* ---- escaping ---- */

char *QOR_Str_EscapeRegExpMetachars(const char *str)
{
    /* The backslash has to come first, or those added by the other pairs would be doubled again. */
    static const char *const from[] = {"\\", "^", "$", ".", "[", "]", "|", "(", ")", "?", "*", "+", "{", "}", NULL};
    static const char *const to[] = {"\\\\", "\\^", "\\$", "\\.", "\\[", "\\]", "\\|", "\\(",
                                     "\\)",  "\\?", "\\*", "\\+", "\\{", "\\}", NULL};
    return QOR_Str_ReplaceArray(NULL, str, from, to);
}

char *QOR_Str_EscapeHtmlChars(const char *str)
{
    /* The ampersand comes first; otherwise "<" would turn into "&lt;" and then into "&amp;lt;". */
    static const char *const from[] = {"&", "<", ">", "\"", "'", "/", "\\", NULL};
    static const char *const to[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&#39;", "&#47;", "&#92;", NULL};
    return QOR_Str_ReplaceArray(NULL, str, from, to);
}

char *QOR_Str_EscapeNagiosChars(const char *str)
{
    if (str == NULL)
        return NULL;
    size_t n = strlen(str);
    char *out;
    if (n > 79) {
        out = qor_xmalloc(80);
        /* 76 bytes, three dots and the terminator fill the 80 bytes exactly; a text of 79 bytes is
           still kept whole. */
        memcpy(out, str, 76);
        memcpy(out + 76, "...", 4);
    } else {
        out = qor_xstrdup(str);
    }
    for (unsigned char *p = (unsigned char *)out; *p; p++)
        if (*p < 32 || *p >= 127 || *p == '\\' || *p == '|')
            *p = '?';
    return out;
}

char *QOR_Str_ConvertEscToUtf8(char *dest, const char *src, int flag)
{
    if (src == NULL)
        return NULL;
    size_t n = strlen(src);
    if (dest == NULL)
        dest = qor_xmalloc(n + 1);
    /* The result never grows, so it is built aside to allow dest == src. */
    char *out = qor_xmalloc(n + 1);
    size_t o = 0, i = 0;
    /* The plain form takes precedence when both flags are set; with neither, the text is copied
       unchanged. */
    int plain = (flag & QOR_STR_ESC_BACKSLASH) != 0;
    int withx = !plain && (flag & QOR_STR_ESC_BACKSLASH_X) != 0;
    while (i < n) {
        if (src[i] == '\\' && plain && i + 1 < n) {
            int h = qor_hex_value((unsigned char)src[i + 1]);
            int l = i + 2 < n ? qor_hex_value((unsigned char)src[i + 2]) : -1;
            /* "\41" becomes the byte 0x41, 'A'. Without two hex digits the backslash is dropped
               and the next byte kept, so a doubled backslash yields a single one. */
            if (h >= 0 && l >= 0) {
                out[o++] = (char)((h << 4) | l);
                i += 3;
            } else {
                out[o++] = src[i + 1];
                i += 2;
            }
            continue;
        }
        if (src[i] == '\\' && withx && i + 1 < n && src[i + 1] == 'x') {
            int h = i + 2 < n ? qor_hex_value((unsigned char)src[i + 2]) : -1;
            int l = i + 3 < n ? qor_hex_value((unsigned char)src[i + 3]) : -1;
            if (h >= 0 && l >= 0) {
                out[o++] = (char)((h << 4) | l);
                i += 4;
                continue;
            }
            /* A malformed \x escape is kept as it stands. */
        }
        out[o++] = src[i++];
    }
    out[o] = '\0';
    memcpy(dest, out, o + 1);
    free(out);
    return dest;
}
