/* lib_qor_openssl: distinguished names and certificate extensions. */
#ifndef QOR_X509_H
#define QOR_X509_H

#include <stddef.h>
#include <time.h>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "qor_openssl/qor_openssl.h"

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
X509_NAME *QOR_X509Name_Normalizing(X509_NAME *name, unsigned long *normchar, unsigned int normcharcount,
                                    unsigned long onechar);
X509_NAME *QOR_X509Name_AddDiacritics(X509_NAME *name);
/* The attributes in canonical order, leaving out what `excludeoid` names. */
X509_NAME *QOR_X509Name_Sort(X509_NAME *name, qor_oidval *excludeoid);
/* SHA-1 over the concatenated values of the sorted UTF-8 name; the length of
 * the hashed data, -1 on failure. */
int QOR_X509Name_SHA1_SortDNInUTF8(X509_NAME *name, char *sha1, size_t sha1size, qor_oidval *excludeoid);
int QOR_X509Name_SHA1_SortDNInUTF8AndIdentification(X509_NAME *name, const char *identification, char *sha1,
                                                    size_t sha1size);

/* ---- certificates ---- */

/* PEM text ("CERTIFICATE") of a certificate; 0 or -1. */
int QOR_X509Cer_Int2PEM(X509 *x509, unsigned char **pem);
/* DER to certificate; PEM text and/or the object as asked. */
int QOR_X509Cer_DER2PEM(const void *der, size_t der_len, unsigned char **pem, X509 **x509);
/* First certificate block of a PEM text to DER (one zero byte appended,
 * not counted) and/or the object; der_len is required with der. */
int QOR_X509Cer_PEM2DER(const char *pem, void **der, size_t *der_len, X509 **x509);
/* The bytes of the first certificate block of a PEM text, exactly as
 * written and not parsed (no certificate is checked); OPENSSL_free them.
 * 0, or -1 with nothing handed out. */
int QOR_X509Cer_PEMBytes(const char *pem, unsigned char **der, size_t *der_len);
/* 0 when `verify_time` (0: now) lies inside the validity period, 1 when
 * outside, -1 when the certificate or a bound cannot be read. */
int QOR_X509Cer_CheckValidity(const X509 *cert, time_t verify_time);
/* 0 when `cert` chains to one of `trusted_certs` (through `im_certs`) at
 * `verify_time` (0 now, -1 the certificate's own notBefore); -1 otherwise,
 * with the reason on OpenSSL's error queue. */
int QOR_X509Cer_Verify(X509 *cert, STACK_OF(X509) *trusted_certs, STACK_OF(X509) *im_certs, time_t verify_time);
struct qor_param;
int QOR_X509Cer_Verify_QorPar(struct qor_param *cert, struct qor_param *cacerts, struct qor_param *othercerts);
/* SHA-256 over user identifier, AKID and SKID (upper-case hex) and
 * `custom_id`; 0, 1 when a component is missing, -1 on failure. */
int QOR_X509Cer_SHA256_UidAkidSkid(X509 *cert, const char *custom_id, char *sha2, size_t sha2size);
/* A self-signed certificate (SHA-256, RSA or EC key) with the subject rows
 * `dn`, serial `sn` (decimal or 0x hex) and `validity` days (0: 365). */
X509 *QOR_X509Cer_CreateSelfSigned(EVP_PKEY *key, const char *sn, qor_oidval *dn, unsigned int validity, int flags);
/* Appends each certificate of `ca_certs` to `ss_certs` (self-signed) or
 * `im_certs`. On failure both output lists are left allocated and empty. */
int QOR_X509Cer_SplitCaCerts(STACK_OF(X509) *ca_certs, STACK_OF(X509) *ss_certs, STACK_OF(X509) *im_certs);

/* ---- certificate requests ----
 * A request body is built on an X509_REQ that carries it unsigned; the
 * caller signs its DER (i2d_re_X509_REQ_tbs) and assembles the request with
 * QOR_X509Req_Create. */

int QOR_X509Req_Int2PEM(X509_REQ *x509req, unsigned char **pem);
int QOR_X509Req_DER2PEM(const void *der, size_t der_len, unsigned char **pem, X509_REQ **x509req);
int QOR_X509Req_PEM2DER(const char *pem, void **der, size_t *der_len, X509_REQ **x509req);
/* Key size in bits, SHA-1 of the RSA modulus (20-byte block, null for other
 * keys) and dotted key and signature algorithms; every output may be null. */
int QOR_X509Req_GetItems(X509_REQ *req, int *key_length, char **key_modulus_sha1, char **key_alg_oid,
                         char **sig_alg_oid);
/* SHA-1 of the public key's BIT STRING as 40 hex digits; 0, 1 when there is
 * no key, -1 on bad arguments. */
int QOR_X509Req_GetSKID(X509_REQ *req, char **skid);
X509_REQ *QOR_X509Req_RequestInfo_New(EVP_PKEY *pk);
/* Appends one subject attribute in an RDN of its own (countryName and
 * serialNumber PrintableString, emailAddress IA5String, others UTF8String). */
int QOR_X509Req_RequestInfo_AddSubjectComponent(X509_REQ *ri, const char *oid, const char *value);
/* Adds a subjectAltName with one rfc822Name per comma-separated address to
 * the extension-request attribute (made when missing; an existing one keeps
 * its extensions in front). */
int QOR_X509Req_RequestInfo_AddSANEmail(X509_REQ *ri, const char *email);
/* A new request: a copy of the body with the signature algorithm (NULL
 * parameters) and the bytes of `sig_data` (empty without it). */
X509_REQ *QOR_X509Req_Create(X509_REQ *ri, int sig_algorithm, BIO *sig_data);
int QOR_X509PubKey_AlgorithmID(X509_PUBKEY *pubkey, char *oid, size_t oidsize);
int QOR_X509PubKey_SHA1_PublicModulus(EVP_PKEY *pubkey, char *sha1, size_t sha1size);

#ifdef __cplusplus
}
#endif

#endif
