/*
 * Adds printing support for an extension that pairs a hash algorithm identifier with a hash value.
 * The template supplies the ASN.1 item, the method table joins that item to the printer, and the
 * Add function passes the table on with its OID.
 */
#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(COMMON_PKI_CERT_HASH) = {
    ASN1_SIMPLE(COMMON_PKI_CERT_HASH, hashAlgorithm, ASN1_OBJECT),
    ASN1_SIMPLE(COMMON_PKI_CERT_HASH, certificateHash, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(COMMON_PKI_CERT_HASH)
/* clang-format on */

IMPLEMENT_ASN1_FUNCTIONS(COMMON_PKI_CERT_HASH)

static int i2r_certhash(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    (void)method;
    COMMON_PKI_CERT_HASH *ch = ext;
    BIO_printf(out, "%*sAlgorithm: ", indent, "");
    i2a_ASN1_OBJECT(out, ch->hashAlgorithm);
    BIO_printf(out, "\n%*sHash: ", indent, "");
    i2a_ASN1_STRING(out, ch->certificateHash, V_ASN1_OCTET_STRING);
    return 1;
}

/* There are no callbacks that read text, so this table serves decoding and printing only. */
static const X509V3_EXT_METHOD CertHashMethod = {
    0,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(COMMON_PKI_CERT_HASH),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_certhash,
    NULL,
    NULL,
};

int QOR_X509Ext_CommonPkiCertHash_Add(void)
{
    return QORint_ExtAdd(&CertHashMethod, QOR_OID_COMMON_PKI_CERT_HASH, 1);
}
