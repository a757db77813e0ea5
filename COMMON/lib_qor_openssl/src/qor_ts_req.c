/*
 * Builds time-stamp requests as OpenSSL TS_REQ objects. The work is done from a finished hash; the
 * variant that takes raw data hashes it first and passes the digest on. Both return a request the
 * caller must free with TS_REQ_free, or null on failure.
 */
#include <stdlib.h>

#include <openssl/err.h>
#include <openssl/objects.h>

#include "qor_openssl/qor_ts.h"
#include "qor_openssl_int.h"

TS_REQ *QOR_TS_CreateRequestFromHash(const void *hash, size_t hash_len, const char *hash_alg, const char *reqpolicy,
                                     const BIGNUM *nonce, int certreq)
{
    QOR_BT_FRAME();
    if (hash == NULL || hash_len == 0 || hash_len > INT_MAX || hash_alg == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    int nid = OBJ_sn2nid(hash_alg);
    /* The long name is tried second, so both "SHA256" and "sha256" are accepted. */
    if (nid == NID_undef)
        nid = OBJ_ln2nid(hash_alg);
    ASN1_OBJECT *obj = nid != NID_undef ? OBJ_nid2obj(nid) : NULL;
    if (obj == NULL) {
        qor_bt_err_msg("nepodporovany hash algoritmus '%s'", hash_alg);
        return NULL;
    }
    qor_bt_msg("HashAlg=%s", hash_alg);
    if (reqpolicy != NULL)
        qor_bt_msg("ReqPolicy=%s", reqpolicy);
    if (nonce != NULL) {
        char *dec = BN_bn2dec(nonce);
        qor_bt_msg("Nonce=%s", dec ? dec : "?");
        OPENSSL_free(dec);
    }
    qor_bt_msg("CertReq=%i", certreq);

    TS_REQ *req = TS_REQ_new();
    X509_ALGOR *alg = X509_ALGOR_new();
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    ASN1_OBJECT *policy = NULL;
    ASN1_INTEGER *nonce_int = NULL;
    /* Order matters: the imprint must be complete before TS_REQ_set_msg_imprint copies it into the
       request. X509_ALGOR_set0 takes over the object it gets, hence OBJ_dup. */
    int ok = req != NULL && alg != NULL && imprint != NULL && TS_REQ_set_version(req, 1) &&
             X509_ALGOR_set0(alg, OBJ_dup(obj), V_ASN1_UNDEF, NULL) && TS_MSG_IMPRINT_set_algo(imprint, alg) &&
             TS_MSG_IMPRINT_set_msg(imprint, (unsigned char *)hash, (int)hash_len) &&
             TS_REQ_set_msg_imprint(req, imprint);
    if (ok && reqpolicy != NULL) {
        /* The 1 limits the policy to dotted numeric form; names are refused. */
        policy = OBJ_txt2obj(reqpolicy, 1);
        ok = policy != NULL && TS_REQ_set_policy_id(req, policy);
    }
    if (ok && nonce != NULL) {
        nonce_int = BN_to_ASN1_INTEGER(nonce, NULL);
        ok = nonce_int != NULL && TS_REQ_set_nonce(req, nonce_int);
    }
    ok = ok && TS_REQ_set_cert_req(req, certreq);
    /* The request holds copies of these parts, so they are freed on success and failure alike. */
    X509_ALGOR_free(alg);
    TS_MSG_IMPRINT_free(imprint);
    ASN1_OBJECT_free(policy);
    ASN1_INTEGER_free(nonce_int);
    if (!ok) {
        QORint_TraceOpenSSLError();
        TS_REQ_free(req);
        return NULL;
    }
    return req;
}

TS_REQ *QOR_TS_CreateRequestFromData(const void *data, size_t data_len, const char *hash_alg_sn, const char *reqpolicy,
                                     const BIGNUM *nonce, int certreq)
{
    QOR_BT_FRAME();
    if (data == NULL || data_len == 0 || hash_alg_sn == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    void *digest = NULL;
    /* Resolves short names alone: "SHA256" works here, "sha256" does not. */
    int len = QORint_Hash(data, data_len, OBJ_sn2nid(hash_alg_sn), &digest);
    if (len < 0)
        return NULL;
    TS_REQ *req = QOR_TS_CreateRequestFromHash(digest, (size_t)len, hash_alg_sn, reqpolicy, nonce, certreq);
    free(digest);
    return req;
}
