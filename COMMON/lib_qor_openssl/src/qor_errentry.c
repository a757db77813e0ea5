/*
 * Collects errors found in a certificate name or an extension list and turns them into text. The
 * list is an array of 64-bit values: element 0 holds the count and the entries follow from element
 * 1. Entries are appended or removed in place, and the print functions walk them, looking up a
 * text for the position and one for the reason. Appending may move the array, so callers must go
 * on with the pointer stored through their argument.
 */
#include <stdlib.h>
#include <string.h>

#include <openssl/objects.h>

#include "qor_common/qor_dstring.h"
#include "qor_openssl_int.h"

typedef struct {
    uint16_t code;
    const char *text;
} IndexText;

/* The codes start at 0xFF01, far above real positions in a name or extension list, so one 16-bit
   field can hold either a position or a code for an item that has none. */
static const IndexText INDEX_TEXTS[] = {
    {0xFF01, "C"},
    {0xFF02, "CN"},
    {0xFF03, "L"},
    {0xFF04, "serialNumber"},
    {0xFF05, "O"},
    {0xFF06, "GN"},
    {0xFF07, "surname"},
    {0xFF08, "OU"},
    {0xFF09, "ST"},
    {0xFF0A, "emailAddress"},
    {0xFF0B, "street"},
    {0xFF0C, "title"},
    {0xFF0D, "postalCode"},
    {0xFF0E, "name"},
    {0xFF0F, "initials"},
    {0xFF10, "generationQualifier"},
    {0xFF11, "pseudonym"},
    {0xFF12, "organizationIdentifier"},
    {0xFF13, "description"},
    {0xFF14, "dnQualifier"},
    {0xFF15, "dmdName"},
    {0xFF16, "businessCategory"},
    {0xFF17, "jurisdictionC"},
    {0xFF18, "jurisdictionST"},
    {0xFF19, "jurisdictionL"},
    {0xFF65, "subjectKeyIdentifier"},
    {0xFF66, "keyUsage"},
    {0xFF67, "crlDistributionPoints"},
    {0xFF68, "certificatePolicies"},
    {0xFF69, "authorityKeyIdentifier"},
    {0xFF6A, "basicConstraints"},
    {0xFF6B, "authorityInfoAccess"},
    {0xFF6C, "qcStatements"},
    {0xFF6D, "extendedKeyUsage"},
    {0xFF6E, "subjectAltName"},
    {0xFFC7, "ANY"},
};

/* The reason number is the position in this array, so the order of the texts must stay as it is. */
static const char *const REASON_TEXTS[] = {"unknown",    "type",  "length",   "syntax",
                                           "unexpected", "count", "critical", "value"};

/* Appends one entry and returns the new count, which is also the index of that entry; 0 means that
   arr was null. A null *arr starts a new list. */
int QOR_OpenSSL_SetError_Compare(t_qor_openssl_errentry **arr, uint16_t entry_index1, uint8_t entry_reason1,
                                 uint16_t entry_index2, uint8_t entry_reason2)
{
    QOR_BT_FRAME();
    if (arr == NULL) {
        qor_bt_err_msg("parametry funkce");
        return 0;
    }
    t_qor_openssl_errentry *a = *arr;
    if (a == NULL) {
        qor_bt_msg("alokace pameti pro %u prvku", 4u);
        a = qor_xcalloc_array(5, sizeof(*a));
        *arr = a;
    } else if (a[0] % 4 == 0) {
        /* No capacity is stored: a count divisible by four means that the block may be full. With
           4 entries 5 elements are in use, and the block grows to 9. Removal does not shrink the
           block, so the test still holds after it. */
        unsigned count = (unsigned)a[0];
        qor_bt_msg("realokace pameti z %u na %u prvku", count, count + 4);
        a = qor_xrealloc(a, qor_xmul_size((size_t)count + 5, sizeof(*a)));
        *arr = a;
    }
    unsigned n = (unsigned)a[0] + 1;
    /* From the top, 16 bits each: reason1, index1, reason2, index2. Index 0xFF02 with reason 2
       gives 0x0002FF0200000000. */
    t_qor_openssl_errentry e = (t_qor_openssl_errentry)entry_reason1 << 48 | (t_qor_openssl_errentry)entry_index1 << 32;
    qor_bt_msg("#%u: index1=%u reason1=%u (0x%016llX)", n, entry_index1, entry_reason1, (unsigned long long)e);
    if (entry_index2 != 0 || entry_reason2 != 0) {
        e |= (t_qor_openssl_errentry)entry_reason2 << 16 | entry_index2;
        qor_bt_msg("#%u: index2=%u reason2=%u (0x%016llX)", n, entry_index2, entry_reason2, (unsigned long long)e);
    }
    a[n] = e;
    a[0] = n;
    return (int)n;
}

/* Indexes count from 1. Later entries move down by one, so a loop that removes while it walks must
   look at the same index again. Returns the remaining count, or -1. */
int QOR_OpenSSL_RemoveError(t_qor_openssl_errentry *arr, int index)
{
    QOR_BT_FRAME();
    if (arr == NULL || index < 1 || (uint64_t)index > arr[0]) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    int count = (int)arr[0];
    qor_bt_msg("odstranena polozka #%i (0x%016llX)", index, (unsigned long long)arr[index]);
    /* With 5 entries and index 2, the three entries 3 to 5 move down and the old slot 5 is
       cleared. */
    memmove(&arr[index], &arr[index + 1], (size_t)(count - index) * sizeof(*arr));
    arr[count] = 0;
    arr[0] = (t_qor_openssl_errentry)(count - 1);
    qor_bt_msg("pole nyni obsahuje %i polozek", count - 1);
    return count - 1;
}

/* The field is tried as a position first and as a code only when that gives no known object. The
   returned text is a shared constant and must not be freed. */
static const char *GetIndexText(X509_NAME *name, STACK_OF(X509_EXTENSION) *extensions, t_qor_openssl_errentry entry)
{
    uint16_t index1 = QOR_ERRENTRY_INDEX1(entry);
    int nid = 0;
    if (name != NULL && index1 < X509_NAME_entry_count(name))
        nid = OBJ_obj2nid(X509_NAME_ENTRY_get_object(X509_NAME_get_entry(name, index1)));
    else if (extensions != NULL && index1 < sk_X509_EXTENSION_num(extensions))
        nid = OBJ_obj2nid(X509_EXTENSION_get_object(sk_X509_EXTENSION_value(extensions, index1)));
    if (nid == 0) {
        for (size_t i = 0; i < sizeof(INDEX_TEXTS) / sizeof(INDEX_TEXTS[0]); i++)
            if (INDEX_TEXTS[i].code == index1)
                return INDEX_TEXTS[i].text;
        return "UNDEF";
    }
    const char *sn = OBJ_nid2sn(nid);
    if (sn != NULL)
        return sn;
    const char *ln = OBJ_nid2ln(nid);
    return ln ? ln : "UNDEF";
}

static const char *GetReasonText(t_qor_openssl_errentry entry)
{
    unsigned reason = (unsigned)((entry >> 48) & 0xFFFF);
    return reason < sizeof(REASON_TEXTS) / sizeof(REASON_TEXTS[0]) ? REASON_TEXTS[reason] : "unknown";
}

/* A format must hold exactly two %s and no other conversion. */
static int FormatIsSafe(const char *fmt)
{
    int strings = 0;
    for (const char *p = fmt; *p; p++) {
        if (*p != '%')
            continue;
        /* Both characters are skipped, so that "%%s" does not count as a string conversion. */
        if (p[1] == '%') {
            p++;
            continue;
        }
        /* This also refuses a lone % at the end, where p[1] is the terminator, and widths such as
           %5s. */
        if (p[1] != 's')
            return 0;
        strings++;
        p++;
    }
    return strings == 2;
}

/* Returns a new text, or null when the caller's format is refused. An empty or null list gives the
   text "no error". */
static char *PrintErrors(X509_NAME *name, STACK_OF(X509_EXTENSION) *extensions, t_qor_openssl_errentry *wrongentry,
                         const char *entryformat, const char *entryseparator)
{
    QOR_BT_FRAME();
    if (wrongentry == NULL || wrongentry[0] == 0) {
        qor_bt_msg("no error");
        return qor_xstrdup("no error");
    }
    if (entryformat != NULL && !FormatIsSafe(entryformat)) {
        qor_bt_err_msg("parametry funkce - entryformat");
        return NULL;
    }
    const char *fmt = entryformat ? entryformat : "%s: %s";
    const char *sep = entryseparator ? entryseparator : "\n";
    qor_dstring *ds = QOR_dstr_new();
    for (uint64_t i = 1; i <= wrongentry[0]; i++) {
        if (i > 1)
            QOR_dstr_putnstr(ds, sep, -1);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        /* The check above makes a caller's format fit these two strings, position first. Code
           0xFF02 with reason 2 prints as "CN: length" in the default format. */
        QOR_dstr_printf(ds, fmt, GetIndexText(name, extensions, wrongentry[i]), GetReasonText(wrongentry[i]));
#pragma GCC diagnostic pop
    }
    char *text = QOR_dstr_close(ds);
    qor_bt_msg("%s", text);
    return text;
}

char *QOR_X509Name_PrintErrors(X509_NAME *name, t_qor_openssl_errentry *wrongentry, const char *entryformat,
                               const char *entryseparator)
{
    return PrintErrors(name, NULL, wrongentry, entryformat, entryseparator);
}

char *QOR_X509Ext_PrintErrors(STACK_OF(X509_EXTENSION) *extensions, t_qor_openssl_errentry *wrongentry,
                              const char *entryformat, const char *entryseparator)
{
    return PrintErrors(NULL, extensions, wrongentry, entryformat, entryseparator);
}
