/*
 * Registers an extension whose whole value is a single GeneralizedTime. OpenSSL's own ASN.1 item
 * decodes it, so no template is declared here, and the printer writes the indent followed by the
 * time.
 */
#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

static int i2r_ExpiredCertsOnCrl(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    (void)method;
    BIO_printf(out, "%*s", indent, "");
    ASN1_GENERALIZEDTIME_print(out, ext);
    return 1;
}

static const X509V3_EXT_METHOD ExpiredCertsOnCrlMethod = {
    0,
    X509V3_EXT_DYNAMIC,
    ASN1_ITEM_ref(ASN1_GENERALIZEDTIME),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_ExpiredCertsOnCrl,
    NULL,
    NULL,
};

int QOR_X509Ext_ExpiredCertsOnCRL_Add(void)
{
    return QORint_ExtAdd(&ExpiredCertsOnCrlMethod, QOR_OID_EXPIRED_CERTS_ON_CRL, 1);
}
