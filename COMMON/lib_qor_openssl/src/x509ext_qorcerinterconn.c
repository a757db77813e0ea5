/*
 * Defines and registers an extension that links certificates through a shared structure: an
 * identifier, a count, a master flag and an optional product name. Decoding follows the template,
 * the printer turns the result into indented lines, and the Add function registers both through
 * one method table.
 */
#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(QOR_CERT_INTERCONNECTION) = {
    ASN1_SIMPLE(QOR_CERT_INTERCONNECTION, id, ASN1_UTF8STRING),
    ASN1_SIMPLE(QOR_CERT_INTERCONNECTION, certCount, ASN1_INTEGER),
    ASN1_SIMPLE(QOR_CERT_INTERCONNECTION, masterCert, ASN1_BOOLEAN),
    ASN1_OPT(QOR_CERT_INTERCONNECTION, productName, ASN1_UTF8STRING),
} ASN1_SEQUENCE_END(QOR_CERT_INTERCONNECTION)
/* clang-format on */

IMPLEMENT_ASN1_FUNCTIONS(QOR_CERT_INTERCONNECTION)

static int i2r_qorcertinterconn(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    (void)method;
    QOR_CERT_INTERCONNECTION *ci = ext;
    BIO_printf(out, "%*sID: ", indent, "");
    ASN1_STRING_print(out, ci->id);
    /* The flag is an int in which 0 is false, -1 is unset and a DER true decodes to 255, so only
       values above zero count. */
    if (ci->masterCert > 0)
        BIO_puts(out, " (master)");
    BIO_printf(out, "\n%*sCertCount: %li", indent, "", ASN1_INTEGER_get(ci->certCount));
    /* The only optional field, null when absent. */
    if (ci->productName != NULL) {
        BIO_printf(out, "\n%*sProductName: ", indent, "");
        ASN1_STRING_print(out, ci->productName);
    }
    return 1;
}

static const X509V3_EXT_METHOD QorCertInterconnectionMethod = {
    0,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(QOR_CERT_INTERCONNECTION),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_qorcertinterconn,
    NULL,
    NULL,
};

int QOR_X509Ext_QorCertInterconnection_Add(void)
{
    return QORint_ExtAdd(&QorCertInterconnectionMethod, QOR_OID_CERT_INTERCONNECTION, 1);
}
