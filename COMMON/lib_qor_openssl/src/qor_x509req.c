/* Certificate requests built in steps, with the signature made elsewhere. */
#include <stdlib.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "qor_common/qor_conv.h"
#include "qor_common/qor_string.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl_int.h"

/* This and the next two conversions hand the PEM label and ASN.1 template of a request to shared
   helpers that do the work. */
int QOR_X509Req_Int2PEM(X509_REQ *x509req, unsigned char **pem)
{
    QOR_BT_FRAME();
    return QORint_Int2Pem(PEM_STRING_X509_REQ, ASN1_ITEM_rptr(X509_REQ), x509req, pem);
}

int QOR_X509Req_DER2PEM(const void *der, size_t der_len, unsigned char **pem, X509_REQ **x509req)
{
    QOR_BT_FRAME();
    return QORint_Der2Pem(PEM_STRING_X509_REQ, ASN1_ITEM_rptr(X509_REQ), der, der_len, pem, (void **)x509req);
}

int QOR_X509Req_PEM2DER(const char *pem, void **der, size_t *der_len, X509_REQ **x509req)
{
    QOR_BT_FRAME();
    return QORint_Pem2Der(PEM_STRING_X509_REQ, ASN1_ITEM_rptr(X509_REQ), pem, der, der_len, (void **)x509req);
}

/* First step of a request: an unsigned body with version 0, the value PKCS#10 uses for v1, and the
   public key. Subject parts and e-mail names are then added to it, and QOR_X509Req_Create makes
   the final request from a copy. The caller frees the body with X509_REQ_free. */
X509_REQ *QOR_X509Req_RequestInfo_New(EVP_PKEY *pk)
{
    QOR_BT_FRAME();
    if (pk == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    X509_REQ *ri = X509_REQ_new();
    if (ri == NULL || !X509_REQ_set_version(ri, 0) || !X509_REQ_set_pubkey(ri, pk)) {
        QORint_TraceOpenSSLError();
        X509_REQ_free(ri);
        return NULL;
    }
    const char *ln = OBJ_nid2ln(EVP_PKEY_get_base_id(pk));
    qor_bt_msg("algoritmus klice: %s, delka: %i", ln ? ln : "UNKNOWN", EVP_PKEY_get_bits(pk));
    return ri;
}

/* Country and serial number are defined as PrintableString and the e-mail address as IA5String;
   every other type is written as UTF8String. */
static int SubjectStringType(const char *oid)
{
    if (strcmp(oid, "2.5.4.6") == 0 || strcmp(oid, "2.5.4.5") == 0)
        return V_ASN1_PRINTABLESTRING;
    if (strcmp(oid, "1.2.840.113549.1.9.1") == 0)
        return V_ASN1_IA5STRING;
    return V_ASN1_UTF8STRING;
}

/* Appends one component in an RDN of its own, so the order of calls is the order of the subject.
   The work is done on a duplicate, and a component that cannot be added leaves the body's subject
   as it was. */
int QOR_X509Req_RequestInfo_AddSubjectComponent(X509_REQ *ri, const char *oid, const char *value)
{
    QOR_BT_FRAME();
    if (ri == NULL || oid == NULL || *oid == '\0' || value == NULL || *value == '\0') {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    /* The 1 accepts only dotted numbers; a short name such as CN is refused. */
    ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
    if (obj == NULL) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    /* The subject is replaced as a whole so that the body's cached encoding
     * is renewed. */
    X509_NAME *name = X509_NAME_dup(X509_REQ_get_subject_name(ri));
    int ok = name != NULL &&
             X509_NAME_add_entry_by_OBJ(name, obj, SubjectStringType(oid), (const unsigned char *)value, -1, -1, 0) &&
             X509_REQ_set_subject_name(ri, name);
    X509_NAME_free(name);
    ASN1_OBJECT_free(obj);
    if (!ok) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    return 0;
}

/* `email` may list several addresses separated by commas, and all of them go into one
   subjectAltName extension. */
int QOR_X509Req_RequestInfo_AddSANEmail(X509_REQ *ri, const char *email)
{
    QOR_BT_FRAME();
    if (ri == NULL || email == NULL || *email == '\0') {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    /* Each comma has to start a new typed item in OpenSSL's extension syntax: "A,B" becomes
       "A,email:B" and then "email:A,email:B". */
    char *list = QOR_Str_Replace(NULL, email, ",", ",email:");
    char *conf = list ? QOR_Str_Append(NULL, "email:", NULL, list) : NULL;
    free(list);
    X509_EXTENSION *san = conf ? X509V3_EXT_conf_nid(NULL, NULL, NID_subject_alt_name, conf) : NULL;
    free(conf);
    STACK_OF(X509_EXTENSION) *exts = X509_REQ_get_extensions(ri);
    if (exts == NULL)
        exts = sk_X509_EXTENSION_new_null();
    int ok = san != NULL && exts != NULL && sk_X509_EXTENSION_push(exts, san);
    /* The stack owns the extension now. Clearing the pointer keeps it from being freed a second
       time below. */
    if (ok)
        san = NULL;
    /* OpenSSL 3 allows one extension-request attribute: the existing one is
     * replaced by one holding its extensions and the new subjectAltName. */
    X509_ATTRIBUTE *old = NULL;
    int idx = X509_REQ_get_attr_by_NID(ri, NID_ext_req, -1);
    /* The old attribute is taken out only once the complete new list is ready. Deleting hands it
       to this function, which can put it back if adding the list fails and frees it in the end. */
    if (ok && idx >= 0)
        old = X509_REQ_delete_attr(ri, idx);
    ok = ok && X509_REQ_add_extensions(ri, exts);
    if (!ok && old != NULL)
        X509_REQ_add1_attr(ri, old); /* put back what was there */
    X509_ATTRIBUTE_free(old);
    X509_EXTENSION_free(san);
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);
    if (!ok) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    return 0;
}

/* A copy of the body's fields (the body's empty signature algorithm does
 * not survive a DER round trip). A body without a public key OpenSSL can
 * read has no copy: the request would go out without its key. */
static X509_REQ *CopyBody(X509_REQ *ri)
{
    EVP_PKEY *pk = X509_REQ_get0_pubkey(ri);
    if (pk == NULL) {
        qor_bt_err_msg("telo zadosti neobsahuje citelny verejny klic");
        return NULL;
    }
    X509_REQ *req = X509_REQ_new();
    if (req == NULL || !X509_REQ_set_version(req, X509_REQ_get_version(ri)) ||
        !X509_REQ_set_subject_name(req, X509_REQ_get_subject_name(ri)) || !X509_REQ_set_pubkey(req, pk)) {
        X509_REQ_free(req);
        return NULL;
    }
    /* The requested extensions, including subjectAltName, travel as an attribute, so this loop
       carries them over. */
    for (int i = 0; i < X509_REQ_get_attr_count(ri); i++) {
        if (!X509_REQ_add1_attr(req, X509_REQ_get_attr(ri, i))) {
            X509_REQ_free(req);
            return NULL;
        }
    }
    return req;
}

/* Copies the body, sets the signature algorithm given as a NID and, if `sig_data` is present,
   stores its bytes as the signature. Without `sig_data` the request has the algorithm but no
   signature value. `ri` is not changed and stays with the caller. */
X509_REQ *QOR_X509Req_Create(X509_REQ *ri, int sig_algorithm, BIO *sig_data)
{
    QOR_BT_FRAME();
    if (ri == NULL || sig_algorithm == 0) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    X509_REQ *req = CopyBody(ri);
    X509_ALGOR *alg = X509_ALGOR_new();
    ASN1_OBJECT *obj = OBJ_nid2obj(sig_algorithm);
    /* X509_ALGOR_set0 takes over the object it gets, hence the duplicate. */
    if (req == NULL || alg == NULL || obj == NULL || !X509_ALGOR_set0(alg, OBJ_dup(obj), V_ASN1_NULL, NULL) ||
        !X509_REQ_set1_signature_algo(req, alg))
        goto fail;
    /* The request holds its own copy of the algorithm. The pointer is cleared because the failure
       path frees it too. */
    X509_ALGOR_free(alg);
    alg = NULL;
    if (sig_data != NULL) {
        void *bytes = NULL;
        int n = QORint_Bio2Mem(sig_data, &bytes);
        ASN1_BIT_STRING *sig = n >= 0 ? ASN1_BIT_STRING_new() : NULL;
        if (sig == NULL || !ASN1_BIT_STRING_set(sig, bytes, n)) {
            free(bytes);
            ASN1_BIT_STRING_free(sig);
            goto fail;
        }
        free(bytes);
        /* No unused bits. */
        sig->flags = (sig->flags & ~0x07L) | ASN1_STRING_FLAG_BITS_LEFT;
        /* The request takes ownership of `sig`, so it is not freed here. */
        X509_REQ_set0_signature(req, sig);
    }
    return req;
fail:
    QORint_TraceOpenSSLError();
    X509_ALGOR_free(alg);
    X509_REQ_free(req);
    return NULL;
}

/* Each output is optional. Whatever can fail is worked out in local buffers first, so a return of
   -1 leaves the outputs untouched. For a key that is not RSA the modulus hash is set to null and
   the call still succeeds; otherwise it is a block of 20 raw bytes without a terminator. */
int QOR_X509Req_GetItems(X509_REQ *req, int *key_length, char **key_modulus_sha1, char **key_alg_oid,
                         char **sig_alg_oid)
{
    QOR_BT_FRAME();
    const X509_ALGOR *sigalg = NULL;
    if (req != NULL)
        X509_REQ_get0_signature(req, NULL, &sigalg);
    if (req == NULL || sigalg == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    EVP_PKEY *pk = X509_REQ_get0_pubkey(req);
    if (pk == NULL) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    char sig_text[4096] = "", key_text[4096] = "", modulus[20];
    const ASN1_OBJECT *sigobj = NULL;
    X509_ALGOR_get0(&sigobj, NULL, NULL, sigalg);
    if (sig_alg_oid != NULL) {
        int n = OBJ_obj2txt(sig_text, sizeof(sig_text), sigobj, 1);
        if (n <= 0 || n >= (int)sizeof(sig_text))
            return -1;
    }
    if (key_alg_oid != NULL &&
        QOR_X509PubKey_AlgorithmID(X509_REQ_get_X509_PUBKEY(req), key_text, sizeof(key_text)) < 0)
        return -1;
    int is_rsa = EVP_PKEY_get_base_id(pk) == EVP_PKEY_RSA;
    if (key_modulus_sha1 != NULL && is_rsa && QOR_X509PubKey_SHA1_PublicModulus(pk, modulus, sizeof(modulus)) < 0)
        return -1;
    if (key_length != NULL)
        *key_length = EVP_PKEY_get_bits(pk);
    if (sig_alg_oid != NULL)
        *sig_alg_oid = qor_xstrdup(sig_text);
    if (key_alg_oid != NULL)
        *key_alg_oid = qor_xstrdup(key_text);
    if (key_modulus_sha1 != NULL) {
        *key_modulus_sha1 = NULL;
        if (is_rsa) {
            *key_modulus_sha1 = qor_xmalloc(sizeof(modulus));
            memcpy(*key_modulus_sha1, modulus, sizeof(modulus));
        }
    }
    return 0;
}

/* The identifier is the SHA-1 of the public key bits alone, without the algorithm around them,
   given as hex text. Returns -1 for bad arguments and 1 when the key cannot be read or hashed;
   `*skid` is set only on the way to 0. */
int QOR_X509Req_GetSKID(X509_REQ *req, char **skid)
{
    QOR_BT_FRAME();
    if (req == NULL || skid == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    const unsigned char *bits = NULL;
    int len = 0;
    X509_PUBKEY *pub = X509_REQ_get_X509_PUBKEY(req);
    if (pub == NULL || !X509_PUBKEY_get0_param(NULL, &bits, &len, NULL, pub) || bits == NULL)
        return 1;
    unsigned char md[20];
    unsigned int mdlen = 0;
    if (!EVP_Digest(bits, (size_t)len, md, &mdlen, EVP_sha1(), NULL))
        return 1;
    *skid = QOR_str2hex(md, mdlen, NULL);
    return 0;
}
