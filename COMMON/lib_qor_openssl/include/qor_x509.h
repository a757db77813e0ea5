/* lib_qor_openssl: distinguished names and certificate extensions. */
#ifndef QOR_X509_H
#define QOR_X509_H

#include <stddef.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "qor_openssl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One name attribute as text: an item of QOR_X509Name_GetItems, a row of an
 * exclusion list (a null value stands for the whole type) or a subject row.
 * Arrays of rows end with a row whose pcOID is null. */
typedef struct qor_oidval {
    char *pcOID;   /* dotted identifier, e.g. "2.5.4.3" */
    char *pcValue; /* value text */
} qor_oidval;

/* ---- distinguished names ---- */

/* The name as text in `coding` (an iconv name): with flags 0 the RDNs in
 * stored order joined by ',' ('+' inside an RDN), short attribute names, all
 * RFC 2253 escaping undone. New text (free), null on failure. */
char *QOR_X509Name_Print(X509_NAME *name, const char *coding, int flags);
/* The attributes in stored order as a null-terminated array of items; a
 * character `coding` cannot hold becomes `substchar`. Null on failure. */
qor_oidval **QOR_X509Name_GetItems(X509_NAME *name, const char *coding, char substchar);
void QOR_X509Name_FreeItems(qor_oidval **item);
/* SHA-1 of the name's DER into sha1 (at least 20 bytes); the DER length. */
int QOR_X509Name_SHA1(X509_NAME *name, char *sha1, size_t sha1size);
/* First entry from `indexfrom` with that dotted type whose value starts with
 * `prefix` (any value when null); its index or -1. */
int QOR_X509Name_FindEntry(X509_NAME *name, const char *oid, const char *prefix, int indexfrom);
int QOR_X509Name_EntryCount(X509_NAME *name, const char *oid, const char *prefix);

/* ---- canonical names ---- */

/* Every value as UTF8String, each entry in an RDN of its own. */
X509_NAME *QOR_X509Name_ConversionToUTF8(X509_NAME *name);
/* Runs of the `normcharcount` code points in `normchar` vanish at both ends
 * of a value and become one `onechar` inside it; empty values are dropped. */
X509_NAME *QOR_X509Name_Normalizing(X509_NAME *name, unsigned long *normchar,
                                    unsigned int normcharcount, unsigned long onechar);
X509_NAME *QOR_X509Name_AddDiacritics(X509_NAME *name);
/* The attributes in canonical order, leaving out what `excludeoid` names. */
X509_NAME *QOR_X509Name_Sort(X509_NAME *name, qor_oidval *excludeoid);
/* SHA-1 over the concatenated values of the sorted UTF-8 name; the length of
 * the hashed data, -1 on failure. */
int QOR_X509Name_SHA1_SortDNInUTF8(X509_NAME *name, char *sha1, size_t sha1size,
                                   qor_oidval *excludeoid);
int QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(X509_NAME *name, const char *identification,
                                                    char *sha1, size_t sha1size);

#ifdef __cplusplus
}
#endif

#endif
