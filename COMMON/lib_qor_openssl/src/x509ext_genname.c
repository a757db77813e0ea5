/* subjectAltName printing with the library's other-name kinds. */
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/objects.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

#define OTHERNAME_BUF 256

static int IsKnownOtherName(const ASN1_OBJECT *type)
{
    if (OBJ_obj2nid(type) == NID_ms_upn)
        return 1;
    char oid[128];
    int n = OBJ_obj2txt(oid, sizeof(oid), type, 1);
    if (n <= 0 || n >= (int)sizeof(oid))
        return 0;
    return strcmp(oid, QOR_OID_USER_ID) == 0 || strcmp(oid, QOR_OID_MPSV_IK) == 0 || strcmp(oid, QOR_OID_MPSV_IDS) == 0;
}

/* Content bytes of an other-name value: a string, or the DER of a
 * constructed value; null for values of other types. */
static const ASN1_STRING *OtherNameBytes(const ASN1_TYPE *value)
{
    switch (value->type) {
    case V_ASN1_BOOLEAN:
    case V_ASN1_NULL:
    case V_ASN1_OBJECT:
        return NULL;
    default:
        return value->value.asn1_string;
    }
}

static STACK_OF(CONF_VALUE) *i2v_gn_othername(const OTHERNAME *on, STACK_OF(CONF_VALUE) *ret)
{
    char buf[OTHERNAME_BUF];
    memset(buf, 0, sizeof(buf));
    if (!IsKnownOtherName(on->type_id)) {
        X509V3_add_value("othername", ":<unsupported>", &ret);
        return ret;
    }
    i2t_ASN1_OBJECT(buf, OTHERNAME_BUF, on->type_id);
    size_t l = strlen(buf);
    if (on->value == NULL) {
        strncat(buf, ":<no data>", sizeof(buf) - l - 1);
    } else {
        const ASN1_STRING *s = OtherNameBytes(on->value);
        if (s == NULL) {
            strncat(buf, ":<unsupported value>", sizeof(buf) - l - 1);
        } else {
            size_t vlen = (size_t)ASN1_STRING_length(s);
            if (vlen < OTHERNAME_BUF - 1 - l) {
                const unsigned char *d = ASN1_STRING_get0_data(s);
                buf[l] = ':';
                for (size_t i = 0; i < vlen && d[i] != 0; i++)
                    buf[l + 1 + i] = (char)d[i];
            } else {
                memset(buf, 0, sizeof(buf));
                strcpy(buf, ":<too long>");
            }
        }
    }
    X509V3_add_value("othername", buf, &ret);
    return ret;
}

static STACK_OF(CONF_VALUE) *i2v_generalnames(const X509V3_EXT_METHOD *method, void *ext, STACK_OF(CONF_VALUE) *ret)
{
    GENERAL_NAMES *gens = ext;
    STACK_OF(CONF_VALUE) *origret = ret;
    for (int i = 0; i < sk_GENERAL_NAME_num(gens); i++) {
        GENERAL_NAME *gen = sk_GENERAL_NAME_value(gens, i);
        STACK_OF(CONF_VALUE) *next;
        if (gen->type == GEN_OTHERNAME)
            next = i2v_gn_othername(gen->d.otherName, ret);
        else
            next = i2v_GENERAL_NAME((X509V3_EXT_METHOD *)method, gen, ret);
        /* OpenSSL refuses some names (an e-mail address with a NUL byte)
         * and then gives null without releasing the pairs made so far. The
         * whole list fails, as in OpenSSL's own printer; what was built here
         * is released, a caller's list stays the caller's. */
        if (next == NULL) {
            if (origret == NULL)
                sk_CONF_VALUE_pop_free(ret, X509V3_conf_free);
            return NULL;
        }
        ret = next;
    }
    if (ret == NULL)
        ret = sk_CONF_VALUE_new_null();
    return ret;
}

static void *v2i_generalnames(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, STACK_OF(CONF_VALUE) *values)
{
    return v2i_GENERAL_NAMES(method, ctx, values);
}

static const X509V3_EXT_METHOD SubjectAltNameMethod = {
    NID_subject_alt_name,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(GENERAL_NAMES),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2v_generalnames,
    v2i_generalnames,
    NULL,
    NULL,
    NULL,
};

int QOR_X509Ext_SubjectAltName_Add(void)
{
    /* OpenSSL 3 consults its built-in subjectAltName method first, so this
     * registration mostly documents intent; QOR_X509Ext_Print uses the
     * library's printer directly. */
    return QORint_ExtAdd(&SubjectAltNameMethod, NULL, 1);
}

int QOR_X509Ext_Print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent)
{
    if (out == NULL || ext == NULL)
        return 0;
    if (OBJ_obj2nid(X509_EXTENSION_get_object(ext)) != NID_subject_alt_name)
        return X509V3_EXT_print(out, ext, flag, indent);
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
    const unsigned char *p = ASN1_STRING_get0_data(data);
    GENERAL_NAMES *gens =
        (GENERAL_NAMES *)ASN1_item_d2i(NULL, &p, ASN1_STRING_length(data), ASN1_ITEM_rptr(GENERAL_NAMES));
    if (gens == NULL)
        return X509V3_EXT_print(out, ext, flag, indent);
    STACK_OF(CONF_VALUE) *vals = i2v_generalnames(&SubjectAltNameMethod, gens, NULL);
    GENERAL_NAMES_free(gens);
    if (vals == NULL)
        return 0;
    X509V3_EXT_val_prn(out, vals, indent, 1);
    sk_CONF_VALUE_pop_free(vals, X509V3_conf_free);
    return 1;
}
