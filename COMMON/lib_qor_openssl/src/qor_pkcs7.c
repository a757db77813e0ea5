/* PKCS#7 SignedData: signing, assembly around an external signature value,
 * and the size estimate, which measures the same structure signing builds. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include "qor_openssl/qor_pkcs7.h"
#include "qor_openssl_int.h"

/* ---- the re-declared SignedData ---- */

static int si_cb(int operation, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg)
{
    (void)it;
    (void)exarg;
    /* The template does not list pkey, so the ASN.1 code releases every encoded field but not the
       key reference. FREE_POST runs after those fields are gone and before the structure's own
       memory is, so pkey can still be read here. A signer without a key is fine, since
       EVP_PKEY_free accepts NULL. */
    if (operation == ASN1_OP_FREE_POST) {
        MY_PKCS7_SIGNER_INFO *si = (MY_PKCS7_SIGNER_INFO *)*pval;
        EVP_PKEY_free(si->pkey);
    }
    /* Any other operation passes through with success; 0 would make the ASN.1 routine that called
       back fail. */
    return 1;
}

/* clang-format off */
ASN1_SEQUENCE_cb(MY_PKCS7_SIGNER_INFO, si_cb) = {
    ASN1_SIMPLE(MY_PKCS7_SIGNER_INFO, version, ASN1_INTEGER),
    ASN1_SIMPLE(MY_PKCS7_SIGNER_INFO, issuer_and_serial, PKCS7_ISSUER_AND_SERIAL),
    ASN1_SIMPLE(MY_PKCS7_SIGNER_INFO, digest_alg, X509_ALGOR),
    ASN1_IMP_SEQUENCE_OF_OPT(MY_PKCS7_SIGNER_INFO, auth_attr, X509_ATTRIBUTE, 0),
    ASN1_SIMPLE(MY_PKCS7_SIGNER_INFO, digest_enc_alg, X509_ALGOR),
    ASN1_SIMPLE(MY_PKCS7_SIGNER_INFO, enc_digest, ASN1_OCTET_STRING),
    ASN1_IMP_SEQUENCE_OF_OPT(MY_PKCS7_SIGNER_INFO, unauth_attr, X509_ATTRIBUTE, 1),
} ASN1_SEQUENCE_END_cb(MY_PKCS7_SIGNER_INFO, MY_PKCS7_SIGNER_INFO)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(MY_PKCS7_SIGNER_INFO)

/* clang-format off */
ASN1_NDEF_SEQUENCE(MY_PKCS7_SIGNED) = {
    ASN1_SIMPLE(MY_PKCS7_SIGNED, version, ASN1_INTEGER),
    ASN1_SET_OF(MY_PKCS7_SIGNED, md_algs, X509_ALGOR),
    ASN1_SIMPLE(MY_PKCS7_SIGNED, contents, PKCS7),
    ASN1_IMP_SEQUENCE_OF_OPT(MY_PKCS7_SIGNED, cert, X509, 0),
    ASN1_IMP_SET_OF_OPT(MY_PKCS7_SIGNED, crl, X509_CRL, 1),
    ASN1_SET_OF(MY_PKCS7_SIGNED, signer_info, MY_PKCS7_SIGNER_INFO),
} ASN1_NDEF_SEQUENCE_END(MY_PKCS7_SIGNED)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(MY_PKCS7_SIGNED)

/* clang-format off */
ASN1_NDEF_SEQUENCE(QOR_PKCS7_SIGNED) = {
    ASN1_SIMPLE(QOR_PKCS7_SIGNED, type, ASN1_OBJECT),
    ASN1_NDEF_EXP_OPT(QOR_PKCS7_SIGNED, d.sign, MY_PKCS7_SIGNED, 0),
} ASN1_NDEF_SEQUENCE_END(QOR_PKCS7_SIGNED)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_PKCS7_SIGNED)
IMPLEMENT_ASN1_NDEF_FUNCTION(QOR_PKCS7_SIGNED)
IMPLEMENT_ASN1_DUP_FUNCTION(QOR_PKCS7_SIGNED)

int i2d_QOR_PKCS7_SIGNED_bio(BIO *bp, const QOR_PKCS7_SIGNED *p7)
{
    /* Encodes with the re-declared item, not the library's PKCS7 one. auth_attr is declared there
       as a SEQUENCE OF, so attributes are written in their stored order, where a SET OF would sort
       them. */
    return ASN1_item_i2d_bio(ASN1_ITEM_rptr(QOR_PKCS7_SIGNED), bp, p7);
}

int QOR_PKCS7_Int2PEM(PKCS7 *pkcs7, unsigned char **pem)
{
    QOR_BT_FRAME();
    /* The PEM label and the ASN.1 item must describe the same type as the pointer, because the
       helper receives no other type information. */
    return QORint_Int2Pem(PEM_STRING_PKCS7, ASN1_ITEM_rptr(PKCS7), pkcs7, pem);
}

int QOR_PKCS7_PEM2DER(const char *pem, void **der, size_t *der_len, PKCS7 **pkcs7)
{
    QOR_BT_FRAME();
    return QORint_Pem2Der(PEM_STRING_PKCS7, ASN1_ITEM_rptr(PKCS7), pem, der, der_len, (void **)pkcs7);
}

/* ---- external signature values ---- */

int QOR_PKCS7_Verify_EncyptedDigest(X509 *cert, int digest_alg, BIO *digest, BIO *enc_digest)
{
    /* Checks a signature against a digest the caller has already computed; nothing is hashed here.
       Returns 1 for a match, 0 for a mismatch and a negative value for bad parameters or a failed
       operation, so callers must not test the result for plain truth. */
    QOR_BT_FRAME();
    if (cert == NULL || digest_alg == 0 || digest == NULL || enc_digest == NULL) {
        qor_bt_err_msg("parametr funkce");
        return -1;
    }
    /* Borrowed from the certificate, hence not freed below. It is NULL when the key cannot be
       decoded; ctx then stays NULL and the result remains -1. */
    EVP_PKEY *pk = X509_get0_pubkey(cert);
    const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2sn(digest_alg));
    void *dgst = NULL, *sig = NULL;
    int dlen = QORint_Bio2Mem(digest, &dgst);
    int slen = QORint_Bio2Mem(enc_digest, &sig);
    int r = -1;
    EVP_PKEY_CTX *ctx = pk ? EVP_PKEY_CTX_new(pk, NULL) : NULL;
    /* The digest type has to be set after verify_init and before the verification. An RSA PKCS#1
       signature, for one, carries the digest's identifier inside its padding, and the raw digest
       bytes alone could not be matched to it. */
    if (ctx != NULL && md != NULL && dlen >= 0 && slen >= 0 && EVP_PKEY_verify_init(ctx) > 0 &&
        EVP_PKEY_CTX_set_signature_md(ctx, md) > 0)
        r = EVP_PKEY_verify(ctx, sig, (size_t)slen, dgst, (size_t)dlen);
    /* A mismatch is an answer, not a failure, so its entries are dropped from the error queue;
       left there, they would show up in the report of some later, unrelated call. */
    if (r < 0)
        QORint_TraceOpenSSLError();
    else if (r == 0)
        ERR_clear_error(); /* a well-formed signature over another digest */
    EVP_PKEY_CTX_free(ctx);
    free(dgst);
    free(sig);
    return r;
}

static int AddCertificates(PKCS7 *p7, STACK_OF(X509) *certs)
{
    /* A NULL stack counts as empty and succeeds, while a NULL element is an error. Certificates
       added before a failure stay in p7, so callers discard the whole structure. The stack remains
       the caller's, as p7 takes its own references. */
    for (int i = 0; certs != NULL && i < sk_X509_num(certs); i++)
        if (sk_X509_value(certs, i) == NULL || !PKCS7_add_certificate(p7, sk_X509_value(certs, i)))
            return 0;
    return 1;
}

static int SetAlgorithm(X509_ALGOR *alg, int nid)
{
    /* Gives NULL for an unknown nid, which is reported as failure. The parameters are written as
       an explicit ASN.1 NULL, not left out. */
    ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    return obj != NULL && X509_ALGOR_set0(alg, obj, V_ASN1_NULL, NULL);
}

PKCS7 *QOR_PKCS7_Create_EncryptedDigest(X509 *sign_cert, STACK_OF(X509) *certs, int digest_alg, BIO *data,
                                        int enc_digest_alg, BIO *enc_digest, int flags)
{
    /* Wraps a signature made elsewhere, so no private key is needed. The signer gets no
       authenticated attributes, which means the supplied value must be a signature directly over
       the content's digest. The caller owns the returned structure. */
    QOR_BT_FRAME();
    if (sign_cert == NULL || digest_alg == 0 || enc_digest_alg == 0 || enc_digest == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    PKCS7 *p7 = NULL;
    void *sig = NULL, *content = NULL;
    PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
    ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_get0_serialNumber(sign_cert));
    int slen = QORint_Bio2Mem(enc_digest, &sig);
    if (si == NULL || serial == NULL || slen < 0 || !ASN1_INTEGER_set(si->version, 1) ||
        !X509_NAME_set(&si->issuer_and_serial->issuer, X509_get_issuer_name(sign_cert)) ||
        !SetAlgorithm(si->digest_alg, digest_alg) || !SetAlgorithm(si->digest_enc_alg, enc_digest_alg) ||
        !ASN1_OCTET_STRING_set(si->enc_digest, sig, slen))
        goto fail;
    /* A new signer info already holds an empty serial, which must be freed before the copy
       replaces it. Clearing the local pointer afterwards keeps the fail path from freeing the copy
       twice. */
    ASN1_INTEGER_free(si->issuer_and_serial->serial);
    si->issuer_and_serial->serial = serial;
    serial = NULL;
    p7 = PKCS7_new();
    if (p7 == NULL || !PKCS7_set_type(p7, NID_pkcs7_signed) || !PKCS7_add_signer(p7, si))
        goto fail;
    /* From here p7 owns the signer info and frees it with itself; until the add succeeds, the fail
       path has to do so. */
    si = NULL;
    /* Creates the inner data object with its octet string. Both branches below work on it: one
       fills the string, the other removes it. */
    if (!PKCS7_content_new(p7, NID_pkcs7_data))
        goto fail;
    /* A NULL data gives a detached structure even when the flag is not set. */
    if (!(flags & PKCS7_DETACHED) && data != NULL) {
        int clen = QORint_Bio2Mem(data, &content);
        if (clen < 0 || !ASN1_OCTET_STRING_set(p7->d.sign->contents->d.data, content, clen))
            goto fail;
    } else if (!PKCS7_set_detached(p7, 1)) {
        goto fail;
    }
    /* The signer's own certificate goes in first, then the extra ones. PKCS7_NOCERTS leaves out
       both. */
    if (!(flags & PKCS7_NOCERTS) && (!PKCS7_add_certificate(p7, sign_cert) || !AddCertificates(p7, certs)))
        goto fail;
    free(sig);
    free(content);
    return p7;
fail:
    /* Each pointer here is either still owned by this function or NULL, and all the free calls
       accept NULL, so one label serves every stage. */
    QORint_TraceOpenSSLError();
    PKCS7_SIGNER_INFO_free(si);
    ASN1_INTEGER_free(serial);
    PKCS7_free(p7);
    free(sig);
    free(content);
    return NULL;
}

/* ---- signing ---- */

static int add_cipher_smcap(STACK_OF(X509_ALGOR) *sk, int nid, int arg)
{
    /* A cipher this library build or its loaded engines do not offer is skipped and counted as
       success, so the list only advertises what can be used. */
    if (EVP_get_cipherbyname(OBJ_nid2sn(nid)) == NULL)
        return 1;
    /* Only a positive arg is written, as an integer parameter: 128 with RC2 records the key
       length, while -1 leaves the parameter out. */
    return PKCS7_simple_smimecap(sk, nid, arg);
}

static int add_digest_smcap(STACK_OF(X509_ALGOR) *sk, int nid, int arg)
{
    if (EVP_get_digestbyname(OBJ_nid2sn(nid)) == NULL)
        return 1;
    return PKCS7_simple_smimecap(sk, nid, arg);
}

static STACK_OF(X509_ALGOR) *SmimeCapabilities(void)
{
    STACK_OF(X509_ALGOR) *sk = sk_X509_ALGOR_new_null();
    /* The order matters: S/MIME readers take the list as preferences, most wanted first. RC2
       appears three times, with 128, 64 and 40 bits, as separate entries. */
    if (sk == NULL || !add_cipher_smcap(sk, NID_aes_256_cbc, -1) || !add_digest_smcap(sk, NID_id_GostR3411_94, -1) ||
        !add_cipher_smcap(sk, NID_id_Gost28147_89, -1) || !add_cipher_smcap(sk, NID_aes_192_cbc, -1) ||
        !add_cipher_smcap(sk, NID_aes_128_cbc, -1) || !add_cipher_smcap(sk, NID_des_ede3_cbc, -1) ||
        !add_cipher_smcap(sk, NID_rc2_cbc, 128) || !add_cipher_smcap(sk, NID_rc2_cbc, 64) ||
        !add_cipher_smcap(sk, NID_des_cbc, -1) || !add_cipher_smcap(sk, NID_rc2_cbc, 40)) {
        sk_X509_ALGOR_pop_free(sk, X509_ALGOR_free);
        return NULL;
    }
    return sk;
}

/* Copies the messageDigest of an earlier signer with the same digest. */
static int pkcs7_copy_existing_digest(PKCS7 *p7, PKCS7_SIGNER_INFO *si)
{
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = PKCS7_get_signer_info(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
        PKCS7_SIGNER_INFO *other = sk_PKCS7_SIGNER_INFO_value(sinfos, i);
        /* si is already in the list, so it must skip itself. Signers without authenticated
           attributes hold no messageDigest to copy, and one made with another algorithm would be
           the wrong value. */
        if (other == si || sk_X509_ATTRIBUTE_num(other->auth_attr) <= 0 ||
            OBJ_cmp(other->digest_alg->algorithm, si->digest_alg->algorithm) != 0)
            continue;
        ASN1_OCTET_STRING *md = PKCS7_digest_from_attributes(other->auth_attr);
        if (md != NULL)
            return PKCS7_add1_attrib_digest(si, md->data, md->length);
    }
    ERR_raise(ERR_LIB_PKCS7, PKCS7_R_NO_MATCHING_DIGEST_TYPE_FOUND);
    return 0;
}

static PKCS7_SIGNER_INFO *QOR_PKCS7_sign_add_signer(PKCS7 *p7, X509 *signcert, EVP_PKEY *pkey, const EVP_MD *md,
                                                    int flags)
{
    /* The returned signer info belongs to p7 as soon as PKCS7_add_signature succeeds. The later
       error returns therefore do not free it; the caller must free p7, which may be partly filled. */
    if (!(flags & QOR_PKCS7_NOKEYCHECK) && !X509_check_private_key(signcert, pkey)) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        return NULL;
    }
    PKCS7_SIGNER_INFO *si = PKCS7_add_signature(p7, signcert, pkey, md);
    if (si == NULL) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_PKCS7_ADD_SIGNATURE_ERROR);
        return NULL;
    }
    if (!(flags & PKCS7_NOCERTS) && !PKCS7_add_certificate(p7, signcert))
        return NULL;
    /* Without attributes the signature covers the content digest itself, so the capabilities and
       digest reuse below do not apply. */
    if (flags & PKCS7_NOATTR)
        return si;
    /* NULL stands for the plain data type. This also makes auth_attr non-empty, which is what
       later turns the signature from one over the content into one over the attributes. */
    if (!PKCS7_add_attrib_content_type(si, NULL))
        return NULL;
    if (!(flags & PKCS7_NOSMIMECAP)) {
        STACK_OF(X509_ALGOR) *smcap = SmimeCapabilities();
        int ok = smcap != NULL && PKCS7_add_attrib_smimecap(si, smcap);
        /* The attribute holds an encoded copy of the list, so the stack is freed whether or not
           the add worked. */
        sk_X509_ALGOR_pop_free(smcap, X509_ALGOR_free);
        if (!ok)
            return NULL;
    }
    if (flags & PKCS7_REUSE_DIGEST) {
        if (!pkcs7_copy_existing_digest(p7, si))
            return NULL;
        /* With the digest known, the signer can be signed at once. PKCS7_PARTIAL holds this back
           so that more attributes can still be added, as any change to them afterwards would
           invalidate the signature. */
        if (!(flags & PKCS7_PARTIAL) && !PKCS7_SIGNER_INFO_sign(si))
            return NULL;
    }
    return si;
}

static int CopyAttributes(STACK_OF(X509_ATTRIBUTE) **dst, STACK_OF(X509_ATTRIBUTE) *src)
{
    /* A NULL or empty source leaves *dst as it was, possibly NULL; otherwise the stack is created
       on the first add. The attributes are duplicated, so the caller keeps its own. */
    for (int i = 0; src != NULL && i < sk_X509_ATTRIBUTE_num(src); i++)
        if (X509at_add1_attr(dst, sk_X509_ATTRIBUTE_value(src, i)) == NULL)
            return 0;
    return 1;
}

/* The SignedData as signing builds it, before the content is digested and
 * the signature made. */
static PKCS7 *BuildSigned(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) *certs, int flags, const EVP_MD *digest,
                          STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr)
{
    PKCS7 *p7 = PKCS7_new();
    if (p7 == NULL || !PKCS7_set_type(p7, NID_pkcs7_signed) || !PKCS7_content_new(p7, NID_pkcs7_data)) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
        goto fail;
    }
    PKCS7_SIGNER_INFO *si = QOR_PKCS7_sign_add_signer(p7, signcert, pkey, digest, flags);
    if (si == NULL) {
        ERR_raise(ERR_LIB_PKCS7, PKCS7_R_PKCS7_ADD_SIGNER_ERROR);
        goto fail;
    }
    /* signattr is covered by the signature and so must be in place before it is made; attr lies
       outside it. */
    if (!CopyAttributes(&si->auth_attr, signattr) || !CopyAttributes(&si->unauth_attr, attr)) {
        ERR_raise(ERR_LIB_PKCS7, ERR_R_MALLOC_FAILURE);
        goto fail;
    }
    if (!(flags & PKCS7_NOCERTS) && !AddCertificates(p7, certs))
        goto fail;
    /* Drops the inner octet string, so it has to follow PKCS7_content_new above. */
    if ((flags & PKCS7_DETACHED) && !PKCS7_set_detached(p7, 1))
        goto fail;
    return p7;
fail:
    PKCS7_free(p7);
    return NULL;
}

PKCS7 *QOR_PKCS7_Sign(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) *certs, BIO *data, int flags, const EVP_MD *digest,
                      STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr)
{
    QOR_BT_FRAME();
    if (signcert == NULL || pkey == NULL || data == NULL || digest == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    /* No flags means binary: the content is signed byte for byte. Any other value is used as
       given, so a caller passing, say, only PKCS7_DETACHED gets line endings converted to CRLF
       unless PKCS7_BINARY is added. */
    if (flags == 0)
        flags = PKCS7_BINARY;
    PKCS7 *p7 = BuildSigned(signcert, pkey, certs, flags, digest, signattr, attr);
    if (p7 == NULL) {
        QORint_TraceOpenSSLError();
        return NULL;
    }
    /* The structure is returned unfinished and data has not been read; the caller still has to
       finalize it before it holds a signature. */
    if (flags & (PKCS7_STREAM | PKCS7_PARTIAL))
        return p7;
    /* Reads data through the digest, stores it unless detached, then completes the attributes and
       signs. */
    if (!PKCS7_final(p7, data, flags)) {
        QORint_TraceOpenSSLError();
        PKCS7_free(p7);
        return NULL;
    }
    return p7;
}

/* ---- size estimate ---- */

int QOR_PKCS7_GetSignSize(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) *certs, BIO *data, int flags,
                          const EVP_MD *digest, STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr)
{
    QOR_BT_FRAME();
    if (signcert == NULL || pkey == NULL || data == NULL || digest == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    /* Exactly the rules of signing: the same flags, the same structure; only
     * the digest and the signature are stand-ins of their full size. */
    if (flags == 0)
        flags = PKCS7_BINARY;
    int result = -1;
    unsigned char *filler = NULL;
    BIO *content = NULL;
    PKCS7 *p7 = BuildSigned(signcert, pkey, certs, flags, digest, signattr, attr);
    if (p7 == NULL)
        goto end;
    /* Embedded content goes through the same copy routine as in signing, because conversion
       changes its length: without PKCS7_BINARY the two bytes "a\n" become three. This reads data
       to its end, so the caller has to rewind it before signing from the same BIO. Detached
       content adds nothing to the size and is not read. */
    if (!PKCS7_is_detached(p7)) {
        content = BIO_new(BIO_s_mem());
        char *bytes = NULL;
        if (content == NULL || !SMIME_crlf_copy(data, content, flags))
            goto end;
        long n = BIO_get_mem_data(content, &bytes);
        /* bytes points into the memory BIO, which must live until the octet string has copied it.
           The length is checked first because the setter takes an int. */
        if (n < 0 || n > INT_MAX ||
            !ASN1_OCTET_STRING_set(p7->d.sign->contents->d.data, (unsigned char *)bytes, (int)n))
            goto end;
    }
    /* EVP_PKEY_get_size is the largest signature the key can make, so the result is an upper
       bound. RSA-2048 always gives 256 bytes, but a P-256 ECDSA signature may come out shorter
       than its maximum of 72. */
    int md_size = EVP_MD_get_size(digest), sig_size = EVP_PKEY_get_size(pkey);
    if (md_size <= 0 || sig_size <= 0)
        goto end;
    /* One buffer serves both values, sized for the larger: SHA-256 with RSA-2048 takes max(32,
       256) = 256 bytes. Only the lengths affect the encoding. */
    filler = qor_xcalloc((size_t)(md_size > sig_size ? md_size : sig_size));
    STACK_OF(PKCS7_SIGNER_INFO) *sinfos = PKCS7_get_signer_info(p7);
    for (int i = 0; i < sk_PKCS7_SIGNER_INFO_num(sinfos); i++) {
        PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(sinfos, i);
        /* Finalizing adds a signing time and a messageDigest only to signers that have
           authenticated attributes, so the same test is made here. A signing time supplied through
           signattr is kept and not counted twice. */
        if (sk_X509_ATTRIBUTE_num(si->auth_attr) > 0) {
            if (PKCS7_get_signed_attribute(si, NID_pkcs9_signingTime) == NULL &&
                !PKCS7_add0_attrib_signing_time(si, NULL))
                goto end;
            if (!PKCS7_add1_attrib_digest(si, filler, md_size))
                goto end;
        }
        if (!ASN1_OCTET_STRING_set(si->enc_digest, filler, sig_size))
            goto end;
    }
    /* With a NULL output pointer the encoder only returns the DER length and writes nothing. */
    result = i2d_PKCS7(p7, NULL);
    if (result <= 0)
        result = -1;
end:
    /* result starts at -1, so each early jump to the label is traced as a failure. */
    if (result < 0)
        QORint_TraceOpenSSLError();
    BIO_free(content);
    PKCS7_free(p7);
    free(filler);
    return result;
}
