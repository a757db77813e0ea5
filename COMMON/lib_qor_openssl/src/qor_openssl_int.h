/* Helpers shared inside lib_qor_openssl. */
#ifndef QOR_OPENSSL_INT_H
#define QOR_OPENSSL_INT_H

#include <stddef.h>

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include "qor_bt/qor_bt.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_xalloc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A trace frame that is closed (force 0) on every way out of the scope. */
static inline void qorint_bt_leave_frame(qor_bt **es)
{
    if (*es != NULL)
        qor_bt_leave(*es, 0);
}
#define QOR_BT_FRAME() qor_bt *qor_bt_frame_ __attribute__((cleanup(qorint_bt_leave_frame), unused)) = qor_bt_enter()
/* A frame opened only in library mode 1. */
#define QOR_BT_FRAME_MODE1()                                                        \
    qor_bt *qor_bt_frame_ __attribute__((cleanup(qorint_bt_leave_frame), unused)) = \
        QORint_LibraryMode() == 1 ? qor_bt_enter() : NULL

/* Writes OpenSSL's error queue to the trace as an error. */
#define QORint_TraceOpenSSLError() qor_bt_err_extmsg(QOR_BT_EXT_OPENSSL)

int QORint_LibraryMode(void);
int QORint_ObjectsAdded(void);
/* Clears the objects-added flag (the crypto clean-up). */
void QORint_ObjectsForget(void);
const char *QORint_Log_CertSubjectMask(void);
int QORint_Log_CertSubjectMask_GetLevel(void);
int QORint_Log_CertSubjectMask_Match(const char *cer_subject);

/* Creates the QC-statement identifiers that OpenSSL lacks; 0 or -1. */
int QORint_Obj_AddQc(void);
/* NID of a dotted identifier, NID_undef when unknown. */
int QORint_Nid(const char *oid);

/* A password callback that never prompts: every read that could meet an
 * encrypted block passes it (or the caller's own). */
int QORint_NoPasswordCb(char *buf, int size, int rwflag, void *u);

/* DER of an object in a new block one byte longer than the DER (zero);
 * length to *len. Null when the object does not encode. */
unsigned char *QORint_Simple_i2d(const ASN1_ITEM *it, const void *x, size_t *len);
/* Decodes DER without advancing the caller's pointer. */
void *QORint_Simple_d2i(const ASN1_ITEM *it, const void *der, size_t len);

/* PEM text of an object under `label` as a new NUL-terminated text. */
int QORint_Int2Pem(const char *label, const ASN1_ITEM *it, const void *x, unsigned char **pem);
/* DER to object; the PEM text when `pem` is given, the object when `x` is
 * given (else it is freed). */
int QORint_Der2Pem(const char *label, const ASN1_ITEM *it, const void *der, size_t der_len, unsigned char **pem,
                   void **x);
/* The bytes of the first PEM block with the label, as written and not
 * parsed; OPENSSL_free them. 0, or -1 with nothing handed out. */
int QORint_PemBytes(const char *label, const char *pem, unsigned char **data, long *datalen);
/* First PEM block under `label` (or its older names) to object; its DER when
 * `der` is given (`der_len` then required), the object when `x` is given. */
int QORint_Pem2Der(const char *label, const ASN1_ITEM *it, const char *pem, void **der, size_t *der_len, void **x);

/* Reads a BIO to its end; the byte count, -1 on a read error. */
int QORint_Bio2Mem(BIO *bio, void **buf);
/* The same, -1 as well when the BIO holds more than `limit` bytes. */
int QORint_Bio2MemLimit(BIO *bio, void **buf, size_t limit);
/* SHA-1/256/384/512 (by NID) of data into a new buffer; digest length or -1. */
int QORint_Hash(const void *data, size_t data_len, int hash_alg, void **data_hash);

/* Registers a copy of `tmpl` with OpenSSL, its NID taken from `oid` (or
 * tmpl->ext_nid when oid is null); the library's objects are created first
 * when `add_objects` is set. 0 or -1. */
int QORint_ExtAdd(const X509V3_EXT_METHOD *tmpl, const char *oid, int add_objects);

/* One-line subject of a certificate for the trace (new text, free). */
char *QORint_SubjectOneline(X509 *cert);

#ifdef __cplusplus
}
#endif

#endif
