/*
 * Declares the ASN.1 templates for a list of certificate identifiers and fills such a list from
 * X509 objects. The create function makes one identifier per certificate through the static helper
 * and pushes it onto the list, the signer's certificate first. An identifier holds a digest of the
 * whole certificate and, on request, its issuer name and serial number. The caller owns the
 * returned structure, and nothing partial is returned on failure.
 */
#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "qor_openssl/qor_attr.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(QOR_ESS_ISSUER_SERIAL) = {
    ASN1_SEQUENCE_OF(QOR_ESS_ISSUER_SERIAL, issuer, GENERAL_NAME),
    ASN1_SIMPLE(QOR_ESS_ISSUER_SERIAL, serial, ASN1_INTEGER),
} ASN1_SEQUENCE_END(QOR_ESS_ISSUER_SERIAL)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_ESS_ISSUER_SERIAL)

/* clang-format off */
ASN1_SEQUENCE(QOR_ESS_CERT_ID_V2) = {
    ASN1_OPT(QOR_ESS_CERT_ID_V2, hashAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(QOR_ESS_CERT_ID_V2, certHash, ASN1_OCTET_STRING),
    ASN1_OPT(QOR_ESS_CERT_ID_V2, issuerSerial, QOR_ESS_ISSUER_SERIAL),
} ASN1_SEQUENCE_END(QOR_ESS_CERT_ID_V2)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_ESS_CERT_ID_V2)

/* clang-format off */
ASN1_SEQUENCE(QOR_ESS_SIGNING_CERT_V2) = {
    ASN1_SEQUENCE_OF(QOR_ESS_SIGNING_CERT_V2, certs, QOR_ESS_CERT_ID_V2),
    ASN1_SEQUENCE_OF_OPT(QOR_ESS_SIGNING_CERT_V2, policies, POLICYINFO),
} ASN1_SEQUENCE_END(QOR_ESS_SIGNING_CERT_V2)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_ESS_SIGNING_CERT_V2)
IMPLEMENT_ASN1_PRINT_FUNCTION(QOR_ESS_SIGNING_CERT_V2)

/* One certificate identifier. */
static QOR_ESS_CERT_ID_V2 *QOR_ESS_CERT_ID_V2_new_init(X509 *cert, int issuer_needed, const EVP_MD *digest)
{
    QOR_BT_FRAME();
    if (cert == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    /* Purpose -1 tests no purpose; the call only makes OpenSSL parse and cache the certificate's
       extensions. */
    X509_check_purpose(cert, -1, 0);
    /* A null digest selects SHA-1, which then gets an explicit hashAlgorithm below, because only
       SHA-256 is left out. */
    if (digest == NULL)
        digest = EVP_sha1();
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    QOR_ESS_CERT_ID_V2 *cid = NULL;
    GENERAL_NAME *gn = NULL;
    if (!X509_digest(cert, digest, md, &mdlen))
        goto fail;
    cid = QOR_ESS_CERT_ID_V2_new();
    if (cid == NULL)
        goto fail;
    /* SHA-256 is the default and is left out. */
    if (EVP_MD_get_type(digest) != NID_sha256) {
        cid->hashAlgorithm = X509_ALGOR_new();
        if (cid->hashAlgorithm == NULL)
            goto fail;
        X509_ALGOR_set_md(cid->hashAlgorithm, digest);
    }
    if (!ASN1_OCTET_STRING_set(cid->certHash, md, (int)mdlen))
        goto fail;
    if (issuer_needed) {
        /* issuerSerial is optional in the template, so a new identifier starts without it and it
           has to be allocated here. */
        if (cid->issuerSerial == NULL && (cid->issuerSerial = QOR_ESS_ISSUER_SERIAL_new()) == NULL)
            goto fail;
        gn = GENERAL_NAME_new();
        X509_NAME *issuer = X509_NAME_dup(X509_get_issuer_name(cert));
        if (gn == NULL || issuer == NULL) {
            X509_NAME_free(issuer);
            goto fail;
        }
        GENERAL_NAME_set0_value(gn, GEN_DIRNAME, issuer);
        if (!sk_GENERAL_NAME_push(cid->issuerSerial->issuer, gn))
            goto fail;
        /* The pushed name now belongs to the identifier; clearing gn keeps the fail path from
           freeing it twice. */
        gn = NULL;
        ASN1_INTEGER *serial = ASN1_INTEGER_dup(X509_get0_serialNumber(cert));
        if (serial == NULL)
            goto fail;
        /* The template already allocated an empty serial, so it is released before the copy takes
           its place. */
        ASN1_INTEGER_free(cid->issuerSerial->serial);
        cid->issuerSerial->serial = serial;
    }
    return cid;
fail:
    GENERAL_NAME_free(gn);
    QOR_ESS_CERT_ID_V2_free(cid);
    QORint_TraceOpenSSLError();
    return NULL;
}

QOR_ESS_SIGNING_CERT_V2 *QOR_Attr_SigningCertificateV2_Create(X509 *signcert, STACK_OF(X509) *certs,
                                                              const EVP_MD *digest, int issuer_needed)
{
    QOR_BT_FRAME();
    QOR_ESS_SIGNING_CERT_V2 *sc = QOR_ESS_SIGNING_CERT_V2_new();
    if (sc == NULL)
        goto fail;
    /* Index -1 stands for signcert, so with two entries in certs the loop runs for -1, 0 and 1 and
       gives three identifiers. A null certs gives just the signer's. */
    for (int i = -1; i < (certs ? sk_X509_num(certs) : 0); i++) {
        QOR_ESS_CERT_ID_V2 *cid =
            QOR_ESS_CERT_ID_V2_new_init(i < 0 ? signcert : sk_X509_value(certs, i), issuer_needed, digest);
        if (cid == NULL || !sk_QOR_ESS_CERT_ID_V2_push(sc->certs, cid)) {
            /* A failed push leaves cid outside the list, so freeing sc would not release it. */
            QOR_ESS_CERT_ID_V2_free(cid);
            goto fail;
        }
    }
    return sc;
fail:
    QOR_ESS_SIGNING_CERT_V2_free(sc);
    QORint_TraceOpenSSLError();
    return NULL;
}
