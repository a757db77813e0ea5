/*
 * Defines and registers an extension whose value is a set of entries, each with an application
 * name. The set template refers to the entry template, and the method table hands the decoded
 * stack to the printer, which writes one line per entry.
 */
#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(QOR_MOBILE_SIGN_INFO) = {
    ASN1_SIMPLE(QOR_MOBILE_SIGN_INFO, appName, DISPLAYTEXT),
} ASN1_SEQUENCE_END(QOR_MOBILE_SIGN_INFO)
/* clang-format on */

IMPLEMENT_ASN1_FUNCTIONS(QOR_MOBILE_SIGN_INFO)

/* clang-format off */
ASN1_ITEM_TEMPLATE(QOR_MOBILE_SIGN) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, QorMobileSign, QOR_MOBILE_SIGN_INFO)
ASN1_ITEM_TEMPLATE_END(QOR_MOBILE_SIGN)
/* clang-format on */

IMPLEMENT_ASN1_FUNCTIONS(QOR_MOBILE_SIGN)

static int i2r_qormobilesign(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    (void)method;
    QOR_MOBILE_SIGN *ms = ext;
    for (int i = 0; i < sk_QOR_MOBILE_SIGN_INFO_num(ms); i++) {
        /* The newline comes before every entry but the first, so the output has no trailing
           newline and an empty set prints nothing. */
        BIO_printf(out, "%s%*sAppName: ", i > 0 ? "\n" : "", indent, "");
        ASN1_STRING_print(out, sk_QOR_MOBILE_SIGN_INFO_value(ms, i)->appName);
    }
    return 1;
}

static const X509V3_EXT_METHOD QorMobileSignMethod = {
    0,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(QOR_MOBILE_SIGN),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_qormobilesign,
    NULL,
    NULL,
};

int QOR_X509Ext_QorMobileSignature_Add(void)
{
    return QORint_ExtAdd(&QorMobileSignMethod, QOR_OID_MOBILE_SIGNATURE, 1);
}
