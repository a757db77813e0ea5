/* lib_qor_openssl: OpenSSL start-up, object identifiers, version and the
 * wrong-entry records of name and extension comparisons.
 *
 * Integer results are 0 for success and -1 for failure unless a function
 * says otherwise; objects and texts handed out belong to the caller. */
#ifndef QOR_OPENSSL_H
#define QOR_OPENSSL_H

#include <stdint.h>

#include <openssl/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- start-up and clean-up ---- */

/* Starts libcrypto without reading a configuration file, loads the default
 * and legacy providers once and creates the QC-statement identifiers. */
void QOR_OpenSSL_Crypto_Startup(void);
/* Starts libssl without reading a configuration file. */
void QOR_OpenSSL_SSL_Startup(void);
/* Removes the registered extension methods and forgets that the library's
 * objects were added. OpenSSL itself stays usable: the library may be
 * started again. */
void QOR_OpenSSL_Crypto_Cleanup(void);
int QOR_OpenSSL_Thread_Startup(void);
int QOR_OpenSSL_Thread_Cleanup(void);

/* ---- object identifiers ---- */

/* Creates the library's sixteen object identifiers where OpenSSL lacks them;
 * 0 when they all exist. */
int QOR_Obj_AddAll(void);
/* Long (ln_first) or short name of an object; the `oid` pointer itself when
 * OpenSSL knows no name; null for a null oid. Never a copy. */
const char *QOR_Obj_Oid2Name(const char *oid, int ln_first);

/* Dotted identifiers of the library's objects. */
#define QOR_OID_ARC "2.25.285958022309911883298043201628905907542"
#define QOR_OID_SMARTCARD_INFO QOR_OID_ARC ".4.1"
#define QOR_OID_CSP QOR_OID_ARC ".4.2"
#define QOR_OID_TWIN_ID QOR_OID_ARC ".4.3"
#define QOR_OID_RA_ID QOR_OID_ARC ".4.4"
#define QOR_OID_MOBILE_SIGNATURE QOR_OID_ARC ".4.5"
#define QOR_OID_USER_ID QOR_OID_ARC ".4.6"
#define QOR_OID_CERT_INTERCONNECTION QOR_OID_ARC ".4.7"
#define QOR_OID_SMARTCARD_INFO_QSCD QOR_OID_ARC ".4.8"
#define QOR_OID_STATEMENTS QOR_OID_ARC ".5"
#define QOR_OID_COMMON_PKI_CERT_HASH "1.3.36.8.3.13"
#define QOR_OID_EXPIRED_CERTS_ON_CRL "2.5.29.60"
#define QOR_OID_MPSV_IDS "1.3.6.1.4.1.11801.2.3"
#define QOR_OID_MPSV_IK "1.3.6.1.4.1.11801.2.1"
#define QOR_OID_MS_DOCUMENT_SIGNING "1.3.6.1.4.1.311.10.3.12"

/* QC statements (ETSI EN 319 412-5, RFC 3739), created at start-up. */
#define QOR_OID_QCS_PKIX_SYNTAX_V2 "1.3.6.1.5.5.7.11.2"
#define QOR_OID_QCS_COMPLIANCE "0.4.0.1862.1.1"
#define QOR_OID_QCS_LIMIT_VALUE "0.4.0.1862.1.2"
#define QOR_OID_QCS_RETENTION_PERIOD "0.4.0.1862.1.3"
#define QOR_OID_QCS_SSCD "0.4.0.1862.1.4"
#define QOR_OID_QCS_PDS "0.4.0.1862.1.5"
#define QOR_OID_QCS_TYPE "0.4.0.1862.1.6"
#define QOR_OID_QCT_ESIGN "0.4.0.1862.1.6.1"
#define QOR_OID_QCT_ESEAL "0.4.0.1862.1.6.2"
#define QOR_OID_QCT_WEB "0.4.0.1862.1.6.3"
#define QOR_OID_QCS_CC_LEGISLATION "0.4.0.1862.1.7"

/* ---- library mode, trace filter, version ---- */

/* Mode 1 makes the parameter-block and name-item functions trace their
 * work; returns the previous mode. */
int QOR_OpenSSL_SetLibraryMode(int mode);
/* Subjects containing this text are traced ("*" all, null none); the pointer
 * is kept, not the text. */
void QOR_OpenSSL_SetLogging(const char *subject_mask);
char *QOR_OpenSSL_Version(int *major, int *minor);
int QOR_OpenSSL_CheckVersion(const char *major, const char *minor, int terminate);

/* ---- wrong-entry records ---- */

/* Word 0 holds the count n, words 1..n one entry each:
 * reason1 << 48 | index1 << 32 | reason2 << 16 | index2. */
typedef uint64_t t_qor_openssl_errentry;

#define QOR_ERRENTRY_REASON_TYPE 1
#define QOR_ERRENTRY_REASON_LENGTH 2
#define QOR_ERRENTRY_REASON_SYNTAX 3
#define QOR_ERRENTRY_REASON_UNEXPECTED 4
#define QOR_ERRENTRY_REASON_COUNT 5
#define QOR_ERRENTRY_REASON_CRITICAL 6
#define QOR_ERRENTRY_REASON_VALUE 7

/* Index codes naming a type instead of a position. */
#define QOR_ERRENTRY_INDEX_C 0xFF01
#define QOR_ERRENTRY_INDEX_CN 0xFF02
#define QOR_ERRENTRY_INDEX_SUBJECT_ALT_NAME 0xFF6E
#define QOR_ERRENTRY_INDEX_ANY 0xFFC7

#define QOR_ERRENTRY_INDEX1(e) ((uint16_t)(((e) >> 32) & 0xFFFF))
#define QOR_ERRENTRY_REASON1(e) ((uint8_t)(((e) >> 48) & 0xFF))
#define QOR_ERRENTRY_INDEX2(e) ((uint16_t)((e)&0xFFFF))
#define QOR_ERRENTRY_REASON2(e) ((uint8_t)(((e) >> 16) & 0xFF))

/* Appends one entry (allocating or growing *arr); the new count, 0 when arr
 * is null. */
int QOR_OpenSSL_SetError_Compare(t_qor_openssl_errentry **arr, uint16_t entry_index1, uint8_t entry_reason1,
                                 uint16_t entry_index2, uint8_t entry_reason2);
/* Removes entry `index` (1-based); the new count, -1 on bad arguments. */
int QOR_OpenSSL_RemoveError(t_qor_openssl_errentry *arr, int index);
/* Readable text of the entries: `entryformat` (two %s: type, reason; default
 * "%s: %s") joined by `entryseparator` (default "\n"); "no error" for none. */
char *QOR_X509Name_PrintErrors(X509_NAME *name, t_qor_openssl_errentry *wrongentry, const char *entryformat,
                               const char *entryseparator);
char *QOR_X509Ext_PrintErrors(STACK_OF(X509_EXTENSION) *extensions, t_qor_openssl_errentry *wrongentry,
                              const char *entryformat, const char *entryseparator);

#ifdef __cplusplus
}
#endif

#endif
