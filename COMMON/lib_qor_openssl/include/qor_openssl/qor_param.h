/* lib_qor_openssl: parameter blocks, one input or output of an operation in
 * any of several forms (file path, C stream, memory, BIO, ready object) and
 * encodings (PEM, DER, PKCS#12). */
#ifndef QOR_PARAM_H
#define QOR_PARAM_H

#include <stddef.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qor_param {
    void *data; /* path, FILE*, memory (OpenSSL allocator), BIO* or object */
    size_t len; /* memory length; for objects the structure size on output */
    int type;   /* kind | format */
} qor_param;

/* Kinds, bits 0..3 of `type`. */
#define QOR_PARAM_FILENAME 1
#define QOR_PARAM_FILE 2
#define QOR_PARAM_MEMORY 3
#define QOR_PARAM_BIO 4
#define QOR_PARAM_EVP 5
#define QOR_PARAM_X509 6
#define QOR_PARAM_X509STACK 7
#define QOR_PARAM_PKCS7 8

/* Formats, bits 4..7 of `type`. */
#define QOR_PARAM_PEM 0x10
#define QOR_PARAM_DER 0x20
#define QOR_PARAM_PKCS12 0x30
#define QOR_PARAM_TEXT 0x50
#define QOR_PARAM_BINARY 0x60
#define QOR_PARAM_DECIMAL 0x70

#define QOR_PARAM_KIND(type) ((type)&0x0F)
#define QOR_PARAM_FORMAT(type) ((type)&0xF0)

/* Direction flags of every open and close function. */
#define QOR_PARAM_READ 1   /* open: the object read; close: free it */
#define QOR_PARAM_WRITE 2  /* open: a new empty object; close: write and free it */
#define QOR_PARAM_RESULT 3 /* open: null (the operation creates it); close: as WRITE */

int QOR_Param_MemFree(qor_param *p);
int QOR_Param_MemAddData(qor_param *p, const void *data, size_t datasize);

BIO *QOR_Param_BioOpen(qor_param *p, int flag);
int QOR_Param_BioClose(qor_param *p, int flag, BIO *bio);

/* Private keys: `keycb` (or, without it, the text `keycbparam`) gives the
 * password; no terminal prompt is ever used. */
EVP_PKEY *QOR_Param_EvpOpen(qor_param *p, int flag, pem_password_cb *keycb, void *keycbparam);
int QOR_Param_EvpClose(qor_param *p, int flag, pem_password_cb *keycb, void *keycbparam, EVP_PKEY *evp);

/* Limits of password-based key derivation. A key or PKCS#12 file names the
 * work its password derivations take (iteration counts, scrypt costs); a
 * hostile count keeps OpenSSL busy for hours. Every reader of such files
 * checks them here before OpenSSL derives anything. */

/* Each derivation may take at most QOR_PBE_MAX_ROUNDS rounds (an scrypt
 * cost counts times its block size and parallelism), all of one file
 * together at most QOR_PBE_MAX_TOTAL. Real files stay far below (OpenSSL
 * writes 2,048 rounds, other tools up to some hundred thousand). */
#define QOR_PBE_MAX_ROUNDS 1000000
#define QOR_PBE_MAX_TOTAL 4000000

/* What QOR_Param_Pkcs12Limits finds. */
#define QOR_PBE_WITHIN 1
#define QOR_PBE_TOO_MUCH_WORK 0 /* a count above a limit, or a MAC by PBMAC1, whose rounds are not counted */
#define QOR_PBE_UNREADABLE 2    /* parameters that do not decode */

/* Whether every derivation PKCS12_parse(p12, pass, ...) may run stays within
 * the limits: the MAC, each encrypted safe and each shrouded key. */
int QOR_Param_Pkcs12Limits(PKCS12 *p12, const char *pass);
/* The same, and where pass is a password given (not empty) and p12 has a
 * MAC, *opened (free with sk_PKCS7_pop_free(.., PKCS7_free)) gets the bags
 * of every safe as unencrypted data safes, in their order: the safes this
 * check decrypts to count what they hold need not be decrypted again. NULL
 * where a safe does not open with pass (a wrong password) or the file is
 * not within the limits. */
int QOR_Param_Pkcs12LimitsOpening(PKCS12 *p12, const char *pass, STACK_OF(PKCS7) **opened);
/* 1 when QOR_Param_Pkcs12Limits finds the file within the limits, else 0. */
int QOR_Param_Pkcs12WithinLimits(PKCS12 *p12, const char *pass);

/* The first private key of the PEM input, as PEM_read_bio_PrivateKey(bio,
 * NULL, cb, u) reads it, once every encrypted PKCS#8 block in it is found
 * within the limits; null otherwise (no key is derived then). The input is
 * read whole (at most 16 MiB). */
EVP_PKEY *QOR_Param_ReadPemKey(BIO *bio, pem_password_cb *cb, void *u);

X509 *QOR_Param_X509Open(qor_param *p, int flag);
int QOR_Param_X509Close(qor_param *p, int flag, X509 *x509);

STACK_OF(X509) *QOR_Param_X509StackOpen(qor_param *p, int flag);
int QOR_Param_X509StackClose(qor_param *p, int flag, STACK_OF(X509) *x509stack);

PKCS7 *QOR_Param_Pkcs7Open(qor_param *p, int flag);
int QOR_Param_Pkcs7Close(qor_param *p, int flag, PKCS7 *pkcs7);

#ifdef __cplusplus
}
#endif

#endif
