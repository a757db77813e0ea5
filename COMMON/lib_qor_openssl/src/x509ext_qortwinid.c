/*
 * Registers an extension whose value is a single VisibleString and lets OpenSSL show it as plain
 * text through the i2s slot of the method table.
 */
#include <stdlib.h>
#include <string.h>

#include <openssl/asn1t.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

static char *i2s_qortwinid(const X509V3_EXT_METHOD *method, void *ext)
{
    (void)method;
    ASN1_VISIBLESTRING *s = ext;
    if (s == NULL)
        return NULL;
    size_t n = (size_t)ASN1_STRING_length(s);
    /* OpenSSL releases the text with OPENSSL_free. */
    char *text = qor_xcheck(OPENSSL_malloc(n + 1));
    /* An ASN.1 string is measured by its length, so the terminator is added by hand in the extra
       byte. */
    memcpy(text, ASN1_STRING_get0_data(s), n);
    text[n] = '\0';
    return text;
}

static const X509V3_EXT_METHOD QorTwinIdMethod = {
    0,
    X509V3_EXT_DYNAMIC,
    ASN1_ITEM_ref(ASN1_VISIBLESTRING),
    NULL,
    NULL,
    NULL,
    NULL,
    i2s_qortwinid,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
};

int QOR_X509Ext_QorTwinId_Add(void)
{
    return QORint_ExtAdd(&QorTwinIdMethod, QOR_OID_TWIN_ID, 1);
}
