/* lib_qor_openssl: PKCS#7 SignedData signing and its size estimate, and
 * whole PKCS#7 operations over parameter blocks. */
#ifndef QOR_PKCS7_H
#define QOR_PKCS7_H

#include <stddef.h>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>

#include "qor_openssl/qor_param.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The library's own flag next to OpenSSL's PKCS7_* flags: do not check that
 * the private key belongs to the signing certificate. */
#define QOR_PKCS7_NOKEYCHECK 0x1000000

/* SignedData re-declared with attribute lists kept in the order held (the
 * classic C layouts of PKCS#7; never cast OpenSSL's structures to these,
 * convert through DER). */
typedef struct MY_pkcs7_signer_info_st {
    ASN1_INTEGER *version;
    PKCS7_ISSUER_AND_SERIAL *issuer_and_serial;
    X509_ALGOR *digest_alg;
    STACK_OF(X509_ATTRIBUTE) *auth_attr; /* [0] IMPLICIT SEQUENCE OF */
    X509_ALGOR *digest_enc_alg;
    ASN1_OCTET_STRING *enc_digest;
    STACK_OF(X509_ATTRIBUTE) *unauth_attr; /* [1] IMPLICIT SEQUENCE OF */
    EVP_PKEY *pkey;                        /* not encoded; freed with the structure */
} MY_PKCS7_SIGNER_INFO;
DECLARE_ASN1_FUNCTIONS(MY_PKCS7_SIGNER_INFO)
DEFINE_STACK_OF(MY_PKCS7_SIGNER_INFO)

typedef struct MY_pkcs7_signed_st {
    ASN1_INTEGER *version;
    STACK_OF(X509_ALGOR) *md_algs;
    STACK_OF(X509) *cert;
    STACK_OF(X509_CRL) *crl;
    STACK_OF(MY_PKCS7_SIGNER_INFO) *signer_info;
    PKCS7 *contents;
} MY_PKCS7_SIGNED;
DECLARE_ASN1_FUNCTIONS(MY_PKCS7_SIGNED)

typedef struct QOR_pkcs7_signed_st {
    unsigned char *asn1;
    long length;
    int state;
    int detached;
    ASN1_OBJECT *type;
    union {
        char *ptr;
        MY_PKCS7_SIGNED *sign; /* always read and written as SignedData */
        ASN1_TYPE *other;
    } d;
} QOR_PKCS7_SIGNED;
DECLARE_ASN1_FUNCTIONS(QOR_PKCS7_SIGNED)
DECLARE_ASN1_NDEF_FUNCTION(QOR_PKCS7_SIGNED)
DECLARE_ASN1_DUP_FUNCTION(QOR_PKCS7_SIGNED)
int i2d_QOR_PKCS7_SIGNED_bio(BIO *bp, const QOR_PKCS7_SIGNED *p7);

int QOR_PKCS7_Int2PEM(PKCS7 *pkcs7, unsigned char **pem);
int QOR_PKCS7_PEM2DER(const char *pem, void **der, size_t *der_len, PKCS7 **pkcs7);

/* 1 when the bytes of `enc_digest` are a valid signature of `cert`'s key
 * over the digest bytes read from `digest`; 0 when not; negative on error. */
int QOR_PKCS7_Verify_EncyptedDigest(X509 *cert, int digest_alg, BIO *digest, BIO *enc_digest);
/* A SignedData around a signature value made elsewhere (no attributes). */
PKCS7 *QOR_PKCS7_Create_EncryptedDigest(X509 *sign_cert, STACK_OF(X509) *certs, int digest_alg, BIO *data,
                                        int enc_digest_alg, BIO *enc_digest, int flags);
/* Signs `data` (flags 0: binary) with `digest`, adding the caller's signed
 * (`signattr`) and unsigned (`attr`) attributes. */
PKCS7 *QOR_PKCS7_Sign(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) *certs, BIO *data, int flags, const EVP_MD *digest,
                      STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr);
/* The DER length QOR_PKCS7_Sign gives for the same arguments: exact for
 * fixed-size signatures, never below the real length; -1 on failure.
 * Reads `data` to its end unless detached. */
int QOR_PKCS7_GetSignSize(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) *certs, BIO *data, int flags,
                          const EVP_MD *digest, STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr);

/* ---- operations over parameter blocks ---- */

/* Results of the verifications. */
#define QOR_PKCS7_VERIFY_OK 0
#define QOR_PKCS7_VERIFY_SETUP (-1)     /* set-up or output failure */
#define QOR_PKCS7_VERIFY_SIGNATURE (-2) /* OpenSSL's verification failed */
#define QOR_PKCS7_VERIFY_CHAIN (-3)     /* a signer does not chain to the CAs */
#define QOR_PKCS7_VERIFY_INPUT (-4)     /* the PKCS#7 could not be opened */
#define QOR_PKCS7_VERIFY_NOCA (-5)      /* no CAs, or a block could not be opened */

int QOR_PKCS7_Sign_QorPar(qor_param *out, qor_param *in, qor_param *cert, qor_param *key, pem_password_cb *keycb,
                          void *keycbparam, qor_param *othercerts, int flags, const EVP_MD *digest,
                          STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr);
/* `schema_name` names an OpenSSL verification-parameter set (default
 * "pkcs7"). */
int QOR_PKCS7_Verify(BIO *out, STACK_OF(X509) *out_certs, PKCS7 *in, BIO *ext, STACK_OF(X509) *ca_certs,
                     STACK_OF(X509) *certs, int flags, const char *schema_name);
int QOR_PKCS7_Verify_QorPar(qor_param *out, qor_param *outcerts, qor_param *in, qor_param *ext, qor_param *cacerts,
                            qor_param *certs, int flags, const char *schema_name);
int QOR_PKCS7_Verify_QorPar2(qor_param *out, qor_param *outcerts, qor_param *in, qor_param *ext, qor_param *cacerts,
                             qor_param *certs, int flags, const char *schema_name);
/* Envelopes `in` for the recipients (AES-256-CBC); `out` takes PEM or DER.
 * OpenSSL 3 has no entropy-gathering daemon: a `randomdevice` fails. */
int QOR_PKCS7_Encrypt_QorPar(qor_param *out, qor_param *in, qor_param *certs, int flags, const char *randomdevice);
int QOR_PKCS7_Decrypt_QorPar(qor_param *out, qor_param *in, qor_param *cert, qor_param *key, pem_password_cb *keycb,
                             void *keycbparam, int flags);
/* Content type to *type; with `index`: on input the entry (signer or
 * recipient) to describe, on output the number of entries. Issuer, serial
 * and the matching certificate's subject go to the blocks given. */
int QOR_PKCS7_GetInfo_QorPar(qor_param *in, qor_param *issuer, qor_param *serial, qor_param *subject, int *index,
                             int *type);

#ifdef __cplusplus
}
#endif

#endif
