/* CMS helpers: certificate choices, copies, PEM and DER, removal of
 * attribute certificates and verification against a digest. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "qor_openssl/qor_cms.h"
#include "qor_openssl/qor_der.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(QOR_CMS_OtherCertificateFormat) = {
    ASN1_SIMPLE(QOR_CMS_OtherCertificateFormat, otherCertFormat, ASN1_OBJECT),
    ASN1_OPT(QOR_CMS_OtherCertificateFormat, otherCert, ASN1_ANY),
} ASN1_SEQUENCE_END(QOR_CMS_OtherCertificateFormat)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_CMS_OtherCertificateFormat)

/* clang-format off */
ASN1_CHOICE(QOR_CMS_CertificateChoices) = {
    ASN1_SIMPLE(QOR_CMS_CertificateChoices, d.certificate, X509),
    ASN1_IMP(QOR_CMS_CertificateChoices, d.extendedCertificate, ASN1_SEQUENCE, 0),
    ASN1_IMP(QOR_CMS_CertificateChoices, d.v1AttrCert, ASN1_SEQUENCE, 1),
    ASN1_IMP(QOR_CMS_CertificateChoices, d.v2AttrCert, ASN1_SEQUENCE, 2),
    ASN1_IMP(QOR_CMS_CertificateChoices, d.other, QOR_CMS_OtherCertificateFormat, 3),
} ASN1_CHOICE_END(QOR_CMS_CertificateChoices)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_CMS_CertificateChoices)

static CMS_ContentInfo *DecodeCms(const unsigned char *der, size_t len)
{
    /* Null or empty input returns null without an OpenSSL error being raised. */
    if (der == NULL || len == 0 || len > LONG_MAX)
        return NULL;
    const unsigned char *p = der;
    return d2i_CMS_ContentInfo(NULL, &p, (long)len);
}

CMS_ContentInfo *QOR_CMS_ContentInfo_dup(CMS_ContentInfo *x)
{
    if (x == NULL)
        return NULL;
    /* The copy is made by encoding and decoding again, so it carries only what the DER holds.
       Signer certificates or keys attached to the signers in memory are not carried over and must
       be set again on the copy. */
    unsigned char *der = NULL;
    int len = i2d_CMS_ContentInfo(x, &der);
    CMS_ContentInfo *copy = len > 0 ? DecodeCms(der, (size_t)len) : NULL;
    OPENSSL_free(der);
    return copy;
}

int QOR_CMS_Int2PEM(CMS_ContentInfo *cms, unsigned char **pem)
{
    QOR_BT_FRAME();
    return QORint_Int2Pem(PEM_STRING_CMS, ASN1_ITEM_rptr(CMS_ContentInfo), cms, pem);
}

int QOR_CMS_DER2PEM(const void *der, size_t der_len, unsigned char **pem, CMS_ContentInfo **cms)
{
    QOR_BT_FRAME();
    return QORint_Der2Pem(PEM_STRING_CMS, ASN1_ITEM_rptr(CMS_ContentInfo), der, der_len, pem, (void **)cms);
}

int QOR_CMS_PEM2DER(const char *pem, void **der, size_t *der_len, CMS_ContentInfo **cms)
{
    QOR_BT_FRAME();
    return QORint_Pem2Der(PEM_STRING_CMS, ASN1_ITEM_rptr(CMS_ContentInfo), pem, der, der_len, (void **)cms);
}

/* ---- the fields of a SignedData ---- */

int QOR_CMS_SignedData_Fields(const unsigned char *der, size_t derlen, QorDer *oid, QorDer *sd, QorDer *version,
                              QorDer *certs, QorDer *crls)
{
    /* Descends through the ContentInfo SEQUENCE, its OID, the explicit [0] wrapper and the
       SignedData SEQUENCE. The results point into der and are valid only as long as that buffer.
       The OID's value is not compared with anything, so checking the content type is up to the
       caller. */
    QorDer ci, o, exp, body, el;
    /* The wrapper is read right after the OID: o.total counts its header and content, so ci.len -
       o.total is what remains. */
    if (der == NULL || !QORint_Der_Read(der, derlen, &ci) || ci.tag != 0x30 ||
        !QORint_Der_Read(ci.content, ci.len, &o) || o.tag != 0x06 ||
        !QORint_Der_Read(o.content + o.len, ci.len - o.total, &exp) || exp.tag != 0xA0 ||
        !QORint_Der_Read(exp.content, exp.len, &body) || body.tag != 0x30)
        return 0;
    if (oid != NULL)
        *oid = o;
    if (sd != NULL)
        *sd = body;
    /* Optional fields are zeroed first, so a null start tells the caller that the field is absent. */
    if (version != NULL)
        memset(version, 0, sizeof(*version));
    if (certs != NULL)
        memset(certs, 0, sizeof(*certs));
    if (crls != NULL)
        memset(crls, 0, sizeof(*crls));
    const unsigned char *p = body.content, *end = body.content + body.len;
    int first = 1;
    while (p < end) {
        if (!QORint_Der_Read(p, (size_t)(end - p), &el))
            return 0;
        /* An INTEGER counts as the version only in first place. The digest algorithms, the
           encapsulated content and the signer infos have other tags and are passed over. */
        if (first && el.tag == 0x02 && version != NULL)
            *version = el;
        else if (el.tag == 0xA0 && certs != NULL)
            *certs = el;
        else if (el.tag == 0xA1 && crls != NULL)
            *crls = el;
        first = 0;
        p += el.total;
    }
    return 1;
}

/* Reads the next element of [*p, end) into `el` when its tag is `tag`. */
static int NextIf(const unsigned char **p, const unsigned char *end, unsigned char tag, QorDer *el)
{
    QorDer read;
    /* The position moves only on a match. A failed call therefore leaves it in place, which lets
       callers try another tag or skip an optional field. */
    if (*p >= end || !QORint_Der_Read(*p, (size_t)(end - *p), &read) || read.tag != tag)
        return 0;
    *el = read;
    *p += read.total;
    return 1;
}

int QOR_CMS_SignerInfo_Fields(const unsigned char *der, size_t derlen, int index, QorCmsSignerFields *out)
{
    QorDer sd, el, set, si;
    /* The index counts from zero. As with the SignedData fields, the results point into der. */
    if (out == NULL || index < 0 || !QOR_CMS_SignedData_Fields(der, derlen, NULL, &sd, NULL, NULL, NULL))
        return 0;
    /* The optional attribute fields stay zeroed when absent. A failure further down can leave some
       fields filled, so out is meaningful only when 1 is returned. */
    memset(out, 0, sizeof(*out));
    /* signerInfos is the last element of the SignedData. */
    memset(&set, 0, sizeof(set));
    for (const unsigned char *p = sd.content; p < sd.content + sd.len; p += el.total) {
        if (!QORint_Der_Read(p, (size_t)(sd.content + sd.len - p), &el))
            return 0;
        set = el;
    }
    /* The start is null when the SignedData is empty; otherwise the last element must be a SET. */
    if (set.start == NULL || set.tag != 0x31)
        return 0;
    const unsigned char *p = set.content, *end = set.content + set.len;
    for (int i = 0;; i++) {
        /* Running out of elements fails here, so an index beyond the last signer returns 0. Index
           2 needs three successful reads. */
        if (!NextIf(&p, end, 0x30, &si))
            return 0;
        if (i == index)
            break;
    }
    const unsigned char *q = si.content, *qend = si.content + si.len;
    if (!NextIf(&q, qend, 0x02, &out->version))
        return 0;
    /* The signer is named either by issuer and serial number, a SEQUENCE, or by a subject key
       identifier, tagged [0]. */
    if (!NextIf(&q, qend, 0x30, &out->sid) && !NextIf(&q, qend, 0x80, &out->sid))
        return 0;
    if (!NextIf(&q, qend, 0x30, &out->digestAlgorithm))
        return 0;
    NextIf(&q, qend, 0xA0, &out->signedAttrs);
    if (!NextIf(&q, qend, 0x30, &out->signatureAlgorithm) || !NextIf(&q, qend, 0x04, &out->signature))
        return 0;
    NextIf(&q, qend, 0xA1, &out->unsignedAttrs);
    /* Bytes left over after the last known field make the whole signer info invalid. */
    return q == qend;
}

/* ---- removal of attribute certificates ---- */

/* Appends a header and `len` content bytes from `content` to `out`. */
static unsigned char *Wrap(unsigned char tag, const unsigned char *content, size_t len, size_t *outlen)
{
    unsigned char hdr[QOR_DER_HEADER_MAX];
    /* The header's size depends on len, so it is built in a local buffer first and the output is
       allocated to fit exactly. */
    size_t h = QORint_Der_Header(tag, len, hdr);
    unsigned char *out = qor_xmalloc(qor_xadd_size(h, len));
    memcpy(out, hdr, h);
    memcpy(out + h, content, len);
    *outlen = h + len;
    return out;
}

/* The DER of `ci` (a signedData ContentInfo) without [1] and [2] entries in
 * its certificate set; null when malformed. *removed counts them. */
static unsigned char *StripAttributeCertificates(const unsigned char *der, size_t derlen, size_t *outlen, int *removed)
{
    QorDer oid, sd, el, certs;
    const unsigned char *p;
    *removed = 0;
    if (!QOR_CMS_SignedData_Fields(der, derlen, &oid, &sd, NULL, &certs, NULL))
        return NULL;
    int found = certs.start != NULL;
    /* What is kept can never exceed the original set, so its length is enough; the 1 avoids a
       zero-sized allocation. */
    unsigned char *kept = qor_xmalloc(found && certs.len ? certs.len : 1);
    size_t keptlen = 0;
    if (found) {
        for (p = certs.content; p < certs.content + certs.len; p += el.total) {
            if (!QORint_Der_Read(p, (size_t)(certs.content + certs.len - p), &el)) {
                free(kept);
                return NULL;
            }
            /* Tags [1] and [2] are the v1AttrCert and v2AttrCert choices of the template above.
               Plain certificates and the other choices are copied byte for byte in their old
               order. */
            if (el.tag == 0xA1 || el.tag == 0xA2) {
                (*removed)++;
                continue;
            }
            memcpy(kept + keptlen, el.start, el.total);
            keptlen += el.total;
        }
    }
    /* With a count of zero, null means that there is nothing to rebuild, and the caller decodes
       the original encoding. */
    if (*removed == 0) {
        free(kept);
        return NULL;
    }
    /* Reassemble from the inside out. */
    size_t setlen, sdlen, explen, cilen;
    /* If no entry is kept, the set stays in place as an empty [0] element. */
    unsigned char *set = Wrap(0xA0, kept, keptlen, &setlen);
    free(kept);
    /* Splits the SignedData around the old set. With 1000 content bytes and a set of 600 bytes
       starting at offset 100, before is 100 and after is 300. Both parts are copied unchanged, so
       the signer infos and their signatures keep their exact bytes. */
    size_t before = (size_t)(certs.start - sd.content);
    size_t after = sd.len - before - certs.total;
    unsigned char *body = qor_xmalloc(before + setlen + after);
    memcpy(body, sd.content, before);
    memcpy(body + before, set, setlen);
    memcpy(body + before + setlen, certs.start + certs.total, after);
    free(set);
    /* The shorter set changes the length of each enclosing element, so the SEQUENCE, the [0]
       wrapper and the ContentInfo all get new headers. */
    unsigned char *sdder = Wrap(0x30, body, before + setlen + after, &sdlen);
    free(body);
    unsigned char *expder = Wrap(0xA0, sdder, sdlen, &explen);
    free(sdder);
    unsigned char *cibody = qor_xmalloc(oid.total + explen);
    memcpy(cibody, oid.start, oid.total);
    memcpy(cibody + oid.total, expder, explen);
    free(expder);
    unsigned char *out = Wrap(0x30, cibody, oid.total + explen, &cilen);
    free(cibody);
    *outlen = cilen;
    return out;
}

CMS_ContentInfo *QOR_CMS_SignedData_RemoveAttributeCertificates(CMS_ContentInfo *cms)
{
    QOR_BT_FRAME();
    if (cms == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    /* The stripping code checks only the structure and not the OID, so the type has to be settled
       here. */
    if (OBJ_obj2nid(CMS_get0_type(cms)) != NID_pkcs7_signed) {
        qor_bt_err_msg("parametr neobsahuje CMS typu '%s'", "pkcs7-signedData");
        return NULL;
    }
    unsigned char *der = NULL;
    int len = i2d_CMS_ContentInfo(cms, &der);
    if (len <= 0) {
        QORint_TraceOpenSSLError();
        return NULL;
    }
    int removed = 0;
    size_t newlen = 0;
    unsigned char *stripped = StripAttributeCertificates(der, (size_t)len, &newlen, &removed);
    /* The result is a new object in either case, which the caller frees, and cms itself is not
       changed. A set found malformed after an entry was counted gives null bytes here, and so a
       null copy. */
    CMS_ContentInfo *copy = removed ? DecodeCms(stripped, newlen) : DecodeCms(der, (size_t)len);
    free(stripped);
    OPENSSL_free(der);
    if (copy == NULL) {
        QORint_TraceOpenSSLError();
        return NULL;
    }
    qor_bt_msg("pocet odstranenych atributovych certifikatu: %i", removed);
    return copy;
}

/* ---- verification by digest ---- */

#define MAX_DIGEST 64

/* 1 match, 0 mismatch, -1 error. */
static int QOR_CMS_SignerInfo_VerifyContentByHash(CMS_SignerInfo *si, const unsigned char *dgst, int dlen)
{
    if (dgst == NULL)
        return -1;
    /* The count is -1 when the signer has no signed attributes. When they exist, this function
       only compares the digest with the messageDigest attribute; the signature over the attributes
       is checked separately by CMS_SignerInfo_verify. */
    if (CMS_signed_get_attr_count(si) >= 0) {
        /* The -3 demands that the attribute occurs exactly once and holds exactly one value;
           otherwise null is returned. */
        ASN1_OCTET_STRING *os =
            CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING);
        if (os == NULL) {
            ERR_raise(ERR_LIB_CMS, CMS_R_ERROR_READING_MESSAGEDIGEST_ATTRIBUTE);
            return -1;
        }
        /* The lengths must agree before memcmp, which would otherwise read past the shorter value. */
        if (ASN1_STRING_length(os) != dlen) {
            ERR_raise(ERR_LIB_CMS, CMS_R_MESSAGEDIGEST_ATTRIBUTE_WRONG_LENGTH);
            return -1;
        }
        if (memcmp(ASN1_STRING_get0_data(os), dgst, (size_t)dlen) != 0) {
            ERR_raise(ERR_LIB_CMS, CMS_R_VERIFICATION_FAILURE);
            return 0;
        }
        return 1;
    }
    /* Without signed attributes the signature itself covers the digest: it
     * must verify with the signer's key. */
    EVP_PKEY *pk = NULL;
    X509_ALGOR *pdig = NULL, *psig = NULL;
    CMS_SignerInfo_get0_algs(si, &pk, NULL, &pdig, &psig);
    ASN1_OCTET_STRING *sig = CMS_SignerInfo_get0_signature(si);
    const ASN1_OBJECT *dobj = NULL, *sobj = NULL;
    if (pdig != NULL)
        X509_ALGOR_get0(&dobj, NULL, NULL, pdig);
    if (psig != NULL)
        X509_ALGOR_get0(&sobj, NULL, NULL, psig);
    const EVP_MD *md = dobj ? EVP_get_digestbyobj(dobj) : NULL;
    /* The key is present only once a signer certificate has been attached. RSA-PSS is refused
       because its parameters are not passed to the verification context here. */
    if (pk == NULL || sig == NULL || md == NULL || OBJ_obj2nid(sobj) == NID_rsassaPss) {
        ERR_raise(ERR_LIB_CMS, CMS_R_UNSUPPORTED_SIGNATURE_ALGORITHM);
        return -1;
    }
    if (EVP_MD_get_size(md) != dlen) {
        ERR_raise(ERR_LIB_CMS, CMS_R_MESSAGEDIGEST_ATTRIBUTE_WRONG_LENGTH);
        return -1;
    }
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pk, NULL);
    /* Stays -1 when the context cannot be created or set up, so a setup failure counts as an error
       and not as a mismatch. */
    int r = -1;
    /* Setting the digest algorithm tells OpenSSL which hash the bytes in dgst come from; the data
       is not hashed again. */
    if (ctx != NULL && EVP_PKEY_verify_init(ctx) > 0 && EVP_PKEY_CTX_set_signature_md(ctx, md) > 0)
        r = EVP_PKEY_verify(ctx, ASN1_STRING_get0_data(sig), (size_t)ASN1_STRING_length(sig), dgst, (size_t)dlen);
    EVP_PKEY_CTX_free(ctx);
    if (r != 1) {
        ERR_raise(ERR_LIB_CMS, CMS_R_VERIFICATION_FAILURE);
        return r < 0 ? -1 : 0;
    }
    return 1;
}

static int SignersWithCerts(STACK_OF(CMS_SignerInfo) *sinfos)
{
    int n = 0;
    for (int i = 0; i < sk_CMS_SignerInfo_num(sinfos); i++) {
        X509 *signer = NULL;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(sinfos, i), NULL, &signer, NULL, NULL);
        /* The signer pointer is borrowed from the signer info and must not be freed. */
        if (signer != NULL)
            n++;
    }
    return n;
}

/* Reads up to MAX_DIGEST bytes; the count, or -1 on a read error. */
static int ReadDigest(BIO *md, unsigned char *buf)
{
    int n = 0;
    while (n < MAX_DIGEST) {
        /* A digest may arrive in several pieces, so reading goes on until 64 bytes, the size of
           SHA-512, or the end. Bytes beyond that stay unread. */
        int r = BIO_read(md, buf + n, MAX_DIGEST - n);
        if (r > 0) {
            n += r;
            continue;
        }
        /* A memory BIO may answer -1 when it is empty, so a negative result is an error only if
           the BIO is neither at its end nor asking for a retry. In those cases the bytes collected
           so far are returned, possibly none. */
        if (r < 0 && !BIO_eof(md) && !BIO_should_retry(md))
            return -1;
        break;
    }
    return n;
}

int QOR_CMS_VerifyByHash(CMS_ContentInfo *cms, STACK_OF(X509) *certs, X509_STORE *store, BIO *md, unsigned int flags)
{
    /* md supplies the raw digest of the content, computed beforehand, and not the content itself.
       The steps run in a fixed order: find the signers' certificates, verify their chains, verify
       the signed attributes, then compare the digest. The first failure ends the check with 0, and
       only a full pass returns 1. */
    QOR_BT_FRAME();
    if (cms == NULL) {
        qor_bt_err_msg("parametr funkce");
        return 0;
    }
    ASN1_OCTET_STRING **content = CMS_get0_content(cms);
    if (md == NULL && (content == NULL || *content == NULL)) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_CONTENT);
        qor_bt_err_msg("parametr funkce");
        return 0;
    }
    /* The store and the digest may be missing only when the flag that skips their step is set; the
       later steps rely on this and do not test them again. */
    if ((store == NULL && !(flags & CMS_NO_SIGNER_CERT_VERIFY)) || (md == NULL && !(flags & CMS_NO_CONTENT_VERIFY))) {
        qor_bt_err_msg("parametr funkce");
        return 0;
    }
    STACK_OF(CMS_SignerInfo) *sinfos = CMS_get0_SignerInfos(cms);
    int nsigners = sk_CMS_SignerInfo_num(sinfos);
    if (nsigners <= 0) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_SIGNERS);
        return 0;
    }
    if (SignersWithCerts(sinfos) < nsigners) {
        /* Called only when a signer still lacks a certificate. It attaches matches from certs or
           the message to the signer infos, so cms is modified. Counting again shows whether each
           signer was found. */
        CMS_set1_signers_certs(cms, certs, flags);
        if (SignersWithCerts(sinfos) < nsigners) {
            ERR_raise(ERR_LIB_CMS, CMS_R_SIGNER_CERTIFICATE_NOT_FOUND);
            return 0;
        }
    }
    int result = 0;
    STACK_OF(X509) *cms_certs = NULL;
    STACK_OF(X509_CRL) *crls = NULL;
    if (!(flags & CMS_NO_SIGNER_CERT_VERIFY)) {
        /* The get1 calls return references owned here, released at the end label. The certificates
           serve as untrusted helpers for building the chain; the trust anchors come from store. */
        cms_certs = CMS_get1_certs(cms);
        if (!(flags & CMS_NOCRL))
            crls = CMS_get1_crls(cms);
        for (int i = 0; i < nsigners; i++) {
            X509 *signer = NULL;
            CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(sinfos, i), NULL, &signer, NULL, NULL);
            X509_STORE_CTX *ctx = X509_STORE_CTX_new();
            if (ctx == NULL || !X509_STORE_CTX_init(ctx, store, signer, cms_certs)) {
                ERR_raise(ERR_LIB_CMS, CMS_R_STORE_INIT_ERROR);
                X509_STORE_CTX_free(ctx);
                goto end;
            }
            /* Applies OpenSSL's default parameters for S/MIME signing, so the signer's certificate
               is also checked for that purpose. */
            X509_STORE_CTX_set_default(ctx, "smime_sign");
            /* The context only borrows the list, so crls must outlive it and is freed after the
               loop. */
            if (crls != NULL)
                X509_STORE_CTX_set0_crls(ctx, crls);
            int ok = X509_verify_cert(ctx) > 0;
            if (!ok)
                ERR_raise_data(ERR_LIB_CMS, CMS_R_CERTIFICATE_VERIFY_ERROR, "Verify error:%s",
                               X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
            /* Freed before the jump and after the error text was read from it, so neither outcome
               leaks the context. */
            X509_STORE_CTX_free(ctx);
            if (!ok)
                goto end;
        }
    }
    if (!(flags & CMS_NO_ATTR_VERIFY)) {
        for (int i = 0; i < nsigners; i++) {
            CMS_SignerInfo *si = sk_CMS_SignerInfo_value(sinfos, i);
            /* Without signed attributes there is nothing to check in this step; such a signature
               is verified directly against the digest below. */
            if (CMS_signed_get_attr_count(si) < 0)
                continue;
            if (CMS_SignerInfo_verify(si) <= 0)
                goto end;
        }
    }
    /* Leaves before md is read, since it may be null when this flag is set. */
    if (flags & CMS_NO_CONTENT_VERIFY) {
        result = 1;
        goto end;
    }
    /* The digest is read once and serves every signer. */
    unsigned char digest[MAX_DIGEST];
    int dlen = ReadDigest(md, digest);
    /* The digest has to suit each signer. A 32-byte SHA-256 value fails on length for a signer
       using SHA-512, so signers with different digest sizes cannot pass in one call. */
    for (int i = 0; i < nsigners; i++) {
        int r =
            dlen < 0 ? -1 : QOR_CMS_SignerInfo_VerifyContentByHash(sk_CMS_SignerInfo_value(sinfos, i), digest, dlen);
        /* Mismatch (0) and error (-1) both end as 0 for the caller; the OpenSSL error queue holds
           the difference. */
        if (r < 1) {
            ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_VERIFY_ERROR);
            goto end;
        }
    }
    result = 1;
end:
    /* Both lists may still be null here, which the free functions accept. */
    sk_X509_pop_free(cms_certs, X509_free);
    sk_X509_CRL_pop_free(crls, X509_CRL_free);
    if (result == 0)
        QORint_TraceOpenSSLError();
    return result;
}
