/*
 * Defines an extension whose value is a SEQUENCE OF DisplayText, with its ASN.1 codec and a
 * multi-line printer, and registers it with OpenSSL under the statements OID.
 */
#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_ITEM_TEMPLATE(QOR_STATEMENTS) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, QorStatements, DISPLAYTEXT)
ASN1_ITEM_TEMPLATE_END(QOR_STATEMENTS)
/* clang-format on */

IMPLEMENT_ASN1_FUNCTIONS(QOR_STATEMENTS)

static int i2r_qorstats(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    (void)method;
    QOR_STATEMENTS *st = ext;
    for (int i = 0; i < sk_ASN1_STRING_num(st); i++) {
        /* The line break goes before each entry but the first, so the output ends without one;
           "%*s" with an empty string prints indent spaces. */
        BIO_printf(out, "%s%*s", i > 0 ? "\n" : "", indent, "");
        ASN1_STRING_print(out, sk_ASN1_STRING_value(st, i));
    }
    return 1;
}

static const X509V3_EXT_METHOD QorStatementsMethod = {
    0,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(QOR_STATEMENTS),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_qorstats,
    NULL,
    NULL,
};

int QOR_X509Ext_QorStatements_Add(void)
{
    return QORint_ExtAdd(&QorStatementsMethod, QOR_OID_STATEMENTS, 1);
}
