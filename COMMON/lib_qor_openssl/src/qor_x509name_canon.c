/* Canonical forms of distinguished names: UTF-8 values, normalised runs,
 * diacritics, a fixed attribute order and the SHA-1 of the values. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "qor_openssl/qor_x509.h"
#include "qor_openssl_int.h"

/* The row number is the rank of an attribute type in the sorted name. Moving a row changes the
   order, and so the hash, of names that hold the types concerned; a new row at the end leaves the
   names accepted so far as they were. QOR_X509Name_Sort refuses a type that has no row, unless it
   is excluded as a whole. */
static const char *const SORT_TABLE[] = {
    "2.5.4.6",
    "2.5.4.3",
    "2.5.4.8",
    "2.5.4.7",
    "2.5.4.17",
    "2.5.4.9",
    "2.5.4.10",
    "2.5.4.97",
    "2.5.4.11",
    "1.2.840.113549.1.9.1",
    "2.5.4.42",
    "2.5.4.43",
    "2.5.4.41",
    "2.5.4.4",
    "2.5.4.12",
    "2.5.4.5",
    "2.5.4.44",
    "2.5.4.65",
    "2.5.4.13",
    "2.5.4.46",
    "2.5.4.54",
    "2.5.4.15",
    "1.3.6.1.4.1.311.60.2.1.1",
    "1.3.6.1.4.1.311.60.2.1.2",
    "1.3.6.1.4.1.311.60.2.1.3",
};
#define SORT_TABLE_SIZE (sizeof(SORT_TABLE) / sizeof(SORT_TABLE[0]))

/* Adds a copy of `e` with the value `bytes` of string type `type` to `out`
 * in an RDN of its own. */
static int AddEntry(X509_NAME *out, X509_NAME_ENTRY *e, int type, const unsigned char *bytes, int len)
{
    X509_NAME_ENTRY *ne = X509_NAME_ENTRY_create_by_OBJ(NULL, X509_NAME_ENTRY_get_object(e), type, bytes, len);
    if (ne == NULL)
        return 0;
    /* The name stores a duplicate of `ne`, so the entry is freed here whether or not the call
       succeeded. The -1 appends at the end and the 0 starts a new RDN. */
    int ok = X509_NAME_add_entry(out, ne, -1, 0);
    X509_NAME_ENTRY_free(ne);
    return ok;
}

/* Appends `e` to `out` as a UTF8String of the same attribute type. A value that is already
   UTF8String is copied unchanged; PrintableString and IA5String are read one byte per character,
   BMPString two. Any other type, or a BMPString of odd length, gives 0. */
static int ConvertNameEntryToUTF8(X509_NAME *out, X509_NAME_ENTRY *e)
{
    ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
    if (v == NULL)
        return 0;
    const unsigned char *d = ASN1_STRING_get0_data(v);
    int len = ASN1_STRING_length(v);
    int type = ASN1_STRING_type(v);
    if (type == V_ASN1_UTF8STRING)
        return AddEntry(out, e, V_ASN1_UTF8STRING, d, len);
    int step;
    if (type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING)
        step = 1;
    else if (type == V_ASN1_BMPSTRING && len % 2 == 0)
        step = 2;
    else
        return 0;
    /* UTF8_putc is offered 6 bytes for each character, so this is enough for the longest output: 4
       bytes of BMPString are 2 characters and get 2 * 6 + 1 = 13 bytes. The added byte keeps the
       size above zero for an empty value. */
    unsigned char *buf = qor_xmalloc((size_t)len / (size_t)step * 6 + 1);
    int o = 0;
    for (int i = 0; i < len; i += step) {
        /* BMPString is big-endian: the bytes 01 0D give 0x010D, which is written as C4 8D. */
        unsigned long cp = step == 1 ? d[i] : ((unsigned long)d[i] << 8 | d[i + 1]);
        int n = UTF8_putc(buf + o, 6, cp);
        if (n < 0) {
            free(buf);
            return 0;
        }
        o += n;
    }
    int ok = AddEntry(out, e, V_ASN1_UTF8STRING, buf, o);
    free(buf);
    return ok;
}

/* A new name made of `add(out, entry, ctx)` for every entry in stored order;
 * null when any entry fails. */
typedef int AddEntryFunc(X509_NAME *out, X509_NAME_ENTRY *e, const void *ctx);

/* The source name is only read. A callback may return 1 without adding anything, which drops the
   entry from the result. The caller owns the new name and frees it with X509_NAME_free. */
static X509_NAME *MapEntries(X509_NAME *name, AddEntryFunc *add, const void *ctx)
{
    X509_NAME *out = X509_NAME_new();
    if (out == NULL)
        return NULL;
    for (int i = 0; i < X509_NAME_entry_count(name); i++) {
        if (!add(out, X509_NAME_get_entry(name, i), ctx)) {
            QORint_TraceOpenSSLError();
            X509_NAME_free(out);
            return NULL;
        }
    }
    return out;
}

/* Fits ConvertNameEntryToUTF8 to the callback form that MapEntries expects; the conversion needs
   no context. */
static int AddConverted(X509_NAME *out, X509_NAME_ENTRY *e, const void *ctx)
{
    (void)ctx;
    if (ConvertNameEntryToUTF8(out, e))
        return 1;
    qor_bt_err_msg("nepodporovany typ polozky DN");
    return 0;
}

/* Gives a new name and leaves `name` as it was. Since AddEntry puts each entry in an RDN of its
   own, the members of a multi-valued RDN come out as separate RDNs. */
X509_NAME *QOR_X509Name_ConversionToUTF8(X509_NAME *name)
{
    QOR_BT_FRAME();
    if (name == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    return MapEntries(name, AddConverted, NULL);
}

/* `normchar` holds code points, not encoded bytes, so one list serves all the string types that
   ReadChar decodes. */
static int IsNormalizingChar(unsigned long cp, const unsigned long *normchar, unsigned int count)
{
    for (unsigned int i = 0; i < count; i++)
        if (normchar[i] == cp)
            return 1;
    return 0;
}

/* Reads one character of a value in the encoding of its string type; the
 * number of bytes taken, or -1. */
static int ReadChar(int type, const unsigned char *p, int left, unsigned long *cp)
{
    /* UTF8_getc returns a negative number for a malformed or cut sequence; NormalizeEntry then
       fails the entry, and with it the whole name. */
    if (type == V_ASN1_UTF8STRING)
        return UTF8_getc(p, left, cp);
    if (type == V_ASN1_BMPSTRING) {
        /* The odd last byte of a BMPString has no partner, and reading p[1] would go past the
           value. */
        if (left < 2)
            return -1;
        *cp = (unsigned long)p[0] << 8 | p[1];
        return 2;
    }
    *cp = p[0];
    return 1;
}

/* Drops runs of the listed characters at both ends of the value and puts one `onechar` in place of
   each inner run, keeping the string type. With space as both the listed character and the
   replacement, "  A   B " becomes "A B". */
static int NormalizeEntry(X509_NAME *out, X509_NAME_ENTRY *e, const unsigned long *normchar, unsigned int count,
                          unsigned long onechar)
{
    ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
    if (v == NULL)
        return 0;
    int type = ASN1_STRING_type(v);
    /* Holds `onechar` encoded once in the string type of the entry, so the loop below can copy it
       as plain bytes. */
    unsigned char rep[8];
    int replen;
    if (type == V_ASN1_UTF8STRING) {
        replen = UTF8_putc(rep, sizeof(rep), onechar);
        if (replen < 0)
            return 0;
    } else if (type == V_ASN1_PRINTABLESTRING || type == V_ASN1_IA5STRING) {
        if (onechar > 255) {
            qor_bt_err_msg("znak onechar=%lu je mimo rozsah IA5String", onechar);
            return 0;
        }
        rep[0] = (unsigned char)onechar;
        replen = 1;
    } else if (type == V_ASN1_BMPSTRING) {
        if (onechar > 0xFFFF) {
            qor_bt_err_msg("znak onechar=%lu je mimo rozsah BMPString", onechar);
            return 0;
        }
        /* High byte first, as BMPString requires: a space becomes 00 20. */
        rep[0] = (unsigned char)(onechar >> 8);
        rep[1] = (unsigned char)onechar;
        replen = 2;
    } else {
        qor_bt_err_msg("nepodporovany typ polozky DN");
        return 0;
    }
    const unsigned char *d = ASN1_STRING_get0_data(v);
    int len = ASN1_STRING_length(v);
    /* Every character may be preceded by one replacement. */
    size_t cap = (size_t)len * (size_t)(replen + 1) + 1;
    /* For 5 bytes of value and a one-byte replacement the block has 5 * 2 + 1 = 11 bytes. The last
       one keeps the size above zero for an empty value. */
    unsigned char *buf = qor_xmalloc(cap);
    size_t o = 0;
    /* `seen` is set once a character has been kept; `pending` is set while a run of listed
       characters has been skipped since the last kept one. */
    int seen = 0, pending = 0;
    for (int i = 0; i < len;) {
        unsigned long cp;
        int n = ReadChar(type, d + i, len - i, &cp);
        if (n <= 0) {
            free(buf);
            return 0;
        }
        if (IsNormalizingChar(cp, normchar, count)) {
            pending = 1;
        } else {
            /* The replacement waits for the next kept character, so a run at the end never
               produces one, and `seen` suppresses it for a run at the start. In "  A   B " it is
               written once, just before B. */
            if (pending && seen) {
                memcpy(buf + o, rep, (size_t)replen);
                o += (size_t)replen;
            }
            /* The source bytes are copied rather than encoded again, so kept characters stay
               exactly as stored. */
            memcpy(buf + o, d + i, (size_t)n);
            o += (size_t)n;
            seen = 1;
            pending = 0;
        }
        i += n;
    }
    /* An empty value, or one made only of listed characters, drops its entry and still counts as
       success. The new name can therefore have fewer entries than the source. */
    int ok = o == 0 ? 1 : AddEntry(out, e, type, buf, (int)o);
    free(buf);
    return ok;
}

/* Carries the arguments of QOR_X509Name_Normalizing through the untyped context of MapEntries. It
   borrows `normchar` and lives only as long as that call. */
typedef struct {
    const unsigned long *normchar;
    unsigned int count;
    unsigned long onechar;
} NormArgs;

static int AddNormalized(X509_NAME *out, X509_NAME_ENTRY *e, const void *ctx)
{
    const NormArgs *a = ctx;
    return NormalizeEntry(out, e, a->normchar, a->count, a->onechar);
}

/* `onechar` is a code point that has to fit the string type of every entry, even of those where
   nothing gets replaced: 0x2013 is accepted for UTF8String and BMPString, but one PrintableString
   entry makes the call return null. */
X509_NAME *QOR_X509Name_Normalizing(X509_NAME *name, unsigned long *normchar, unsigned int normcharcount,
                                    unsigned long onechar)
{
    QOR_BT_FRAME();
    if (name == NULL || normchar == NULL || normcharcount == 0) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    NormArgs args = {normchar, normcharcount, onechar};
    return MapEntries(name, AddNormalized, &args);
}

/* One replacement for entries of type `iNid`. A row with a null pcSubstrOld ends the table. */
typedef struct {
    int iNid;
    const char *pcSubstrOld;
    const char *pcSubstrNew;
} Translation;

/* Builds a new name in which the types listed in `converted` become UTF8String and pass through
   the replacement table, while the others keep their string type. A listed entry that
   ConvertNameEntryToUTF8 cannot handle makes the whole call return null. */
X509_NAME *QOR_X509Name_AddDiacritics(X509_NAME *name)
{
    QOR_BT_FRAME();
    static const Translation table[] = {
        {NID_organizationName, "Vzorova firma", "Vzorov\xC3\xA1 firma"},
        {0, NULL, NULL},
    };
    /* Entries of these types are re-encoded even when no table row applies to them. A table row
       for a type that is not listed here would never be reached. */
    static const int converted[] = {NID_commonName,
                                    NID_localityName,
                                    NID_stateOrProvinceName,
                                    NID_organizationName,
                                    NID_organizationalUnitName,
                                    NID_givenName,
                                    NID_surname,
                                    NID_initials,
                                    NID_name,
                                    NID_generationQualifier};
    if (name == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    X509_NAME *out = X509_NAME_new();
    if (out == NULL)
        return NULL;
    for (int i = 0; i < X509_NAME_entry_count(name); i++) {
        X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        int nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(e));
        int convert = 0;
        for (size_t k = 0; k < sizeof(converted) / sizeof(converted[0]); k++)
            if (converted[k] == nid)
                convert = 1;
        if (!convert) {
            if (!X509_NAME_add_entry(out, e, -1, 0))
                goto fail;
            continue;
        }
        /* The conversion writes into a name, so a temporary one receives the single entry. `ce`
           and `v` point into it, which is why it is freed only after AddEntry has read the
           attribute type from `ce`. */
        X509_NAME *tmp = X509_NAME_new();
        if (tmp == NULL || !ConvertNameEntryToUTF8(tmp, e)) {
            X509_NAME_free(tmp);
            goto fail;
        }
        X509_NAME_ENTRY *ce = X509_NAME_get_entry(tmp, 0);
        ASN1_STRING *v = X509_NAME_ENTRY_get_data(ce);
        size_t vlen = (size_t)ASN1_STRING_length(v);
        char *text = qor_xmalloc(vlen + 1);
        memcpy(text, ASN1_STRING_get0_data(v), vlen);
        text[vlen] = '\0';
        /* Rows work in table order, each on the result of the one before, and a row replaces only
           the first occurrence it finds. */
        for (const Translation *t = table; t->pcSubstrOld != NULL; t++) {
            if (t->iNid != nid)
                continue;
            char *hit = memmem(text, vlen, t->pcSubstrOld, strlen(t->pcSubstrOld));
            if (hit == NULL)
                continue;
            size_t ol = strlen(t->pcSubstrOld), nl = strlen(t->pcSubstrNew);
            size_t before = (size_t)(hit - text);
            /* For "Vzorova firma s.r.o." `vlen` is 20, `ol` 13 and `nl` 14 because the accented
               letter takes two bytes. The block gets 20 - 13 + 14 + 1 = 22 bytes, the tail copy
               moves 7 bytes and the new `vlen` is 21. */
            char *nt = qor_xmalloc(vlen - ol + nl + 1);
            memcpy(nt, text, before);
            memcpy(nt + before, t->pcSubstrNew, nl);
            memcpy(nt + before + nl, hit + ol, vlen - before - ol);
            nt[vlen - ol + nl] = '\0';
            qor_bt_msg("nahrada hodnoty polozky %s: '%s' -> '%s'", OBJ_nid2ln(nid), text, nt);
            /* `hit` points into the old text, so that text can go only after the tail has been
               copied. */
            free(text);
            text = nt;
            vlen = vlen - ol + nl;
        }
        int ok = AddEntry(out, ce, V_ASN1_UTF8STRING, (unsigned char *)text, (int)vlen);
        free(text);
        X509_NAME_free(tmp);
        if (!ok)
            goto fail;
    }
    {
        /* Printed for the trace alone; a failed print does not affect the result. */
        char *printed = QOR_X509Name_Print(out, "UTF-8", 0);
        if (printed != NULL)
            qor_bt_msg("%s", printed);
        free(printed);
    }
    return out;
fail:
    QORint_TraceOpenSSLError();
    X509_NAME_free(out);
    return NULL;
}

/* Gives the rank of a type, or -1 when the table has no row for it. */
static int SortPosition(const char *oid)
{
    for (size_t i = 0; i < SORT_TABLE_SIZE; i++)
        if (strcmp(SORT_TABLE[i], oid) == 0)
            return (int)i;
    return -1;
}

/* Whether the exclusion list leaves out the whole type `oid`. */
static int TypeExcluded(const qor_oidval *ex, const char *oid)
{
    /* The list ends at a row with a null pcOID, and a null list excludes nothing. Only rows
       without a value count here; those with a value are left to ValueExcluded. */
    for (; ex != NULL && ex->pcOID != NULL; ex++)
        if (ex->pcValue == NULL && strcmp(ex->pcOID, oid) == 0)
            return 1;
    return 0;
}

/* A value is left out when a row of its type agrees with it over the shorter
 * of the two lengths. */
static int ValueExcluded(const qor_oidval *ex, const char *oid, const unsigned char *v, size_t vlen)
{
    for (; ex != NULL && ex->pcOID != NULL; ex++) {
        if (ex->pcValue == NULL || strcmp(ex->pcOID, oid) != 0)
            continue;
        /* A row value "ABCD" excludes "AB" (2 bytes compared) and "ABCDE" (4 bytes compared), but
           not "ABX", which differs in the third byte. If either side is empty, `n` is 0 and the
           value is excluded. */
        size_t rl = strlen(ex->pcValue);
        size_t n = rl < vlen ? rl : vlen;
        if (n == 0 || memcmp(ex->pcValue, v, n) == 0)
            return 1;
    }
    return 0;
}

/* One value of the type being sorted and the index of its entry. */
typedef struct {
    int index;
    /* Borrowed from the entry in the source name, which has to stay unchanged while the items are
       in use. */
    const unsigned char *value;
    size_t len;
} SortItem;

/* Values compare byte by byte, a prefix first; equal values keep their
 * stored order, so the result is that of a stable sort. Empty values compare
 * like any other, so the sort always completes. */
static int CompareItems(const void *a, const void *b)
{
    const SortItem *x = a, *y = b;
    /* "AB" against "ABC" compares 2 equal bytes, then the shorter one goes first. Bytes compare as
       unsigned numbers, so "Z" (5A) precedes "a" (61). */
    size_t n = x->len < y->len ? x->len : y->len;
    int r = n ? memcmp(x->value, y->value, n) : 0;
    if (r != 0)
        return r;
    if (x->len != y->len)
        return x->len < y->len ? -1 : 1;
    return x->index < y->index ? -1 : (x->index > y->index ? 1 : 0);
}

/* Returns 1 only when the whole dotted text fits in `buf`; OBJ_obj2txt reports the full length, so
   `n >= size` reveals a cut text. */
static int EntryOid(X509_NAME_ENTRY *e, char *buf, int size)
{
    int n = OBJ_obj2txt(buf, size, X509_NAME_ENTRY_get_object(e), 1);
    return n > 0 && n < size;
}

/* Ranks all entries first and refuses an unknown type before building anything, then walks the
   table and appends the entries of each rank in value order. `name` is left unchanged. Only an
   exclusion row without a value lets a type outside the table pass; a row with a value does not. */
X509_NAME *QOR_X509Name_Sort(X509_NAME *name, qor_oidval *excludeoid)
{
    QOR_BT_FRAME();
    if (name == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    char oid[256];
    int count = X509_NAME_entry_count(name);
    /* The sort table position of every entry, -1 for an excluded type. */
    int *position = qor_xmalloc(((size_t)(count > 0 ? count : 0) + 1) * sizeof(*position));
    for (int i = 0; i < count; i++) {
        X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        if (!EntryOid(e, oid, sizeof(oid))) {
            free(position);
            return NULL;
        }
        /* An excluded type keeps -1, which no round of the table loop matches. */
        position[i] = -1;
        if (TypeExcluded(excludeoid, oid))
            continue;
        position[i] = SortPosition(oid);
        if (position[i] < 0) {
            qor_bt_err_msg("interni chyba - nepodporovana polozka %s",
                           OBJ_nid2ln(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e))));
            free(position);
            return NULL;
        }
    }
    X509_NAME *out = X509_NAME_new();
    /* A hostile name may hold many entries of one type: the values are
     * sorted in O(n log n), never by exchanging neighbours. */
    SortItem *items = qor_xmalloc(((size_t)(count > 0 ? count : 0) + 1) * sizeof(*items));
    for (size_t t = 0; out != NULL && t < SORT_TABLE_SIZE; t++) {
        size_t n = 0;
        for (int i = 0; i < count; i++) {
            if (position[i] != (int)t)
                continue;
            ASN1_STRING *v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
            const unsigned char *vd = ASN1_STRING_get0_data(v);
            size_t vlen = (size_t)ASN1_STRING_length(v);
            if (ValueExcluded(excludeoid, SORT_TABLE[t], vd, vlen))
                continue;
            items[n].index = i;
            items[n].value = vd;
            items[n].len = vlen;
            n++;
        }
        if (n > 1)
            qsort(items, n, sizeof(*items), CompareItems);
        for (size_t k = 0; k < n; k++) {
            if (!X509_NAME_add_entry(out, X509_NAME_get_entry(name, items[k].index), -1, 0)) {
                QORint_TraceOpenSSLError();
                X509_NAME_free(out);
                /* Null stops the table loop as well, since the break leaves only the inner one,
                   and it is also what the caller gets. */
                out = NULL;
                break;
            }
        }
    }
    free(items);
    free(position);
    return out;
}

/* The canonical bytes of a name: the values of the sorted UTF-8 name,
 * concatenated. A new block (free) and its length, or null. */
static unsigned char *CanonicalBytes(X509_NAME *name, qor_oidval *excludeoid, size_t extra, size_t *len)
{
    /* QOR_X509Name_SHA1_SortDNInUTF8AndIdentification does not test its name and relies on this
       check. */
    if (name == NULL)
        return NULL;
    /* Conversion comes before sorting so that the order and the bytes do not depend on how a value
       was stored: PrintableString 41 42 and BMPString 00 41 00 42 both become 41 42. */
    X509_NAME *utf8 = QOR_X509Name_ConversionToUTF8(name);
    X509_NAME *sorted = utf8 ? QOR_X509Name_Sort(utf8, excludeoid) : NULL;
    X509_NAME_free(utf8);
    if (sorted == NULL)
        return NULL;
    size_t total = 0;
    for (int i = 0; i < X509_NAME_entry_count(sorted); i++)
        total += (size_t)ASN1_STRING_length(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(sorted, i)));
    /* `extra` is room for the caller to append data behind the values and is not counted in
       `*len`. The added byte keeps the size above zero when no entry is left. */
    unsigned char *buf = qor_xmalloc(total + extra + 1);
    size_t o = 0;
    for (int i = 0; i < X509_NAME_entry_count(sorted); i++) {
        ASN1_STRING *v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(sorted, i));
        memcpy(buf + o, ASN1_STRING_get0_data(v), (size_t)ASN1_STRING_length(v));
        o += (size_t)ASN1_STRING_length(v);
    }
    X509_NAME_free(sorted);
    *len = o;
    return buf;
}

/* Returns 0 or -1 and writes 20 raw bytes; the callers check the size of `sha1` beforehand. */
static int Sha1Of(const unsigned char *data, size_t len, char *sha1)
{
    unsigned int dlen = 0;
    return EVP_Digest(data, len, (unsigned char *)sha1, &dlen, EVP_sha1(), NULL) ? 0 : -1;
}

/* Returns the number of bytes hashed, which is 0 when the name is empty or everything is excluded,
   so only a negative result means failure. */
int QOR_X509Name_SHA1_SortDNInUTF8(X509_NAME *name, char *sha1, size_t sha1size, qor_oidval *excludeoid)
{
    QOR_BT_FRAME();
    if (name == NULL || sha1 == NULL || sha1size < 20) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    /* One pass with the caller's exclusion list both sizes and fills the
     * data, so an excluded attribute cannot fail the hash. */
    size_t len = 0;
    unsigned char *data = CanonicalBytes(name, excludeoid, 0, &len);
    /* The length is returned as an int, hence the upper limit. */
    if (data == NULL || len > INT32_MAX || Sha1Of(data, len, sha1) != 0) {
        free(data);
        return -1;
    }
    free(data);
    return (int)len;
}

/* Hashes the canonical bytes followed by the identification without its terminator, and returns
   their joint length: values "CZ" and "Jan" with "123" give 8. No exclusion list is passed, so
   each attribute type needs a row in SORT_TABLE. */
int QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(X509_NAME *name, const char *identification, char *sha1,
                                                    size_t sha1size)
{
    QOR_BT_FRAME();
    if (identification == NULL || sha1 == NULL || sha1size < 20) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    size_t idlen = strlen(identification);
    size_t len = 0;
    unsigned char *data = CanonicalBytes(name, NULL, idlen, &len);
    if (data == NULL)
        return -1;
    /* Fits because `idlen` was passed to CanonicalBytes as the extra room. */
    memcpy(data + len, identification, idlen);
    len += idlen;
    int r = len > INT32_MAX || Sha1Of(data, len, sha1) != 0 ? -1 : (int)len;
    free(data);
    return r;
}
