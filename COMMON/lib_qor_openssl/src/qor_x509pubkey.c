/*
 * Reads the dotted algorithm OID of an encoded public key and computes the SHA-1 of an RSA
 * modulus. Both functions fill a buffer of the caller and return a length, or -1 on failure; for
 * the hash that is the length of the modulus, not of the digest.
 */
#include <stdlib.h>
#include <string.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "qor_openssl/qor_x509.h"
#include "qor_openssl_int.h"

int QOR_X509PubKey_AlgorithmID(X509_PUBKEY *pubkey, char *oid, size_t oidsize)
{
    QOR_BT_FRAME();
    ASN1_OBJECT *alg = NULL;
    if (pubkey == NULL || oid == NULL || !X509_PUBKEY_get0_param(&alg, NULL, NULL, NULL, pubkey) || alg == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    char text[4096];
    int n = OBJ_obj2txt(text, sizeof(text), alg, 1);
    if (n <= 0 || n >= (int)sizeof(text))
        return -1;
    /* `n` leaves out the terminator: 1.2.840.113549.1.1.1 has 20 characters and needs 21 bytes. */
    if ((size_t)n >= oidsize) {
        qor_bt_err_msg("nedostatek mista pro vystup: je potreba %ib", n + 1);
        return -1;
    }
    memcpy(oid, text, (size_t)n + 1);
    return n;
}

int QOR_X509PubKey_SHA1_PublicModulus(EVP_PKEY *pubkey, char *sha1, size_t sha1size)
{
    QOR_BT_FRAME();
    if (pubkey == NULL || sha1 == NULL || sha1size < 20) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    if (EVP_PKEY_get_base_id(pubkey) != EVP_PKEY_RSA) {
        qor_bt_err_msg("je podporovan pouze RSA klic");
        return -1;
    }
    BIGNUM *n = NULL;
    if (!EVP_PKEY_get_bn_param(pubkey, OSSL_PKEY_PARAM_RSA_N, &n)) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    int len = BN_num_bytes(n);
    unsigned char *buf = qor_xmalloc((size_t)(len > 0 ? len : 0));
    /* Writes the modulus big-endian without leading zeros, so a 2048-bit key hashes 256 bytes. */
    BN_bn2bin(n, buf);
    unsigned int mdlen = 0;
    int ok = EVP_Digest(buf, (size_t)len, (unsigned char *)sha1, &mdlen, EVP_sha1(), NULL);
    free(buf);
    BN_free(n);
    return ok ? len : -1;
}
