/* lib_qor_openssl: RFC 3161 time-stamp request and response helpers. */
#ifndef QOR_TS_H
#define QOR_TS_H

#include <stddef.h>

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/ts.h>

#ifdef __cplusplus
extern "C" {
#endif

/* TimeStampResp whose token is read as a CMS ContentInfo. */
typedef struct QOR_TS_resp_st {
    TS_STATUS_INFO *status_info;
    CMS_ContentInfo *token; /* OPTIONAL */
} QOR_TS_RESP;
DECLARE_ASN1_FUNCTIONS(QOR_TS_RESP)
QOR_TS_RESP *d2i_QOR_TS_RESP_bio(BIO *bp, QOR_TS_RESP **a);
int i2d_QOR_TS_RESP_bio(BIO *bp, const QOR_TS_RESP *a);

/* A TimeStampReq over a digest: version 1, the digest's algorithm (OpenSSL
 * short or long name) without parameters, an optional dotted policy, an
 * optional nonce and certReq when asked. Null on failure. */
TS_REQ *QOR_TS_CreateRequestFromHash(const void *hash, size_t hash_len, const char *hash_alg, const char *reqpolicy,
                                     const BIGNUM *nonce, int certreq);
/* The same over the digest of `data` (SHA-1/256/384/512 by short name). */
TS_REQ *QOR_TS_CreateRequestFromData(const void *data, size_t data_len, const char *hash_alg_sn, const char *reqpolicy,
                                     const BIGNUM *nonce, int certreq);
/* The TSTInfo of a time-stamp token, or null. */
TS_TST_INFO *QOR_TS_CMS_to_TSTInfo(CMS_ContentInfo *token);
int QOR_TS_RESP_print_bio(BIO *bio, QOR_TS_RESP *a);
/* The PKIStatus; a copy of the failure bits (ASN1_BIT_STRING_free) and the
 * printed status (OPENSSL_free) when asked. */
long QOR_TS_RESP_get_status(QOR_TS_RESP *a, ASN1_BIT_STRING **failure_info, char **text);
/* The token of a DER TimeStampResp exactly as the authority encoded it: its
 * first byte and length inside `der` (re-encoding may reorder the SET OF
 * certificates). 0 on success, -1 when the bytes carry no token. */
int QOR_TS_RESP_GetTokenBytes(const unsigned char *der, size_t der_len, const unsigned char **token, size_t *token_len);

#ifdef __cplusplus
}
#endif

#endif
