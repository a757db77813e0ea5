/* TimeStampResp with the token read as CMS. */
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "qor_openssl/qor_der.h"
#include "qor_openssl/qor_ts.h"
#include "qor_openssl_int.h"

/* OpenSSL does not export the template of PKIStatusInfo; this external item
 * reads and writes it through OpenSSL's TS_STATUS_INFO functions, so the
 * member stays OpenSSL's type. */
static int status_new(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    (void)it;
    *pval = (ASN1_VALUE *)TS_STATUS_INFO_new();
    return *pval != NULL;
}

static void status_free(ASN1_VALUE **pval, const ASN1_ITEM *it)
{
    (void)it;
    TS_STATUS_INFO_free((TS_STATUS_INFO *)*pval);
    *pval = NULL;
}

/* Decodes one PKIStatusInfo for OpenSSL's template code: 1 means decoded, 0 an error, -1 an
   optional field that is absent. */
static int status_d2i(ASN1_VALUE **pval, const unsigned char **in, long len, const ASN1_ITEM *it, int tag, int aclass,
                      char opt, ASN1_TLC *ctx)
{
    (void)it;
    (void)aclass;
    (void)ctx;
    if (tag != -1) /* never tagged here */
        return 0;
    /* An optional field counts as present when the next byte is 0x30, the tag of a constructed
       SEQUENCE (0x10 | 0x20). Otherwise no input is consumed. */
    if (opt && (len < 1 || **in != (V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED)))
        return -1;
    /* Decoding moves a copy of the pointer, so *in advances just on success. */
    const unsigned char *p = *in;
    TS_STATUS_INFO *s = d2i_TS_STATUS_INFO(NULL, &p, len);
    if (s == NULL)
        return 0;
    /* The old value is released after the new one has decoded, so a failed decode leaves *pval
       unchanged. */
    TS_STATUS_INFO_free((TS_STATUS_INFO *)*pval);
    *pval = (ASN1_VALUE *)s;
    *in = p;
    return 1;
}

static int status_i2d(const ASN1_VALUE **pval, unsigned char **out, const ASN1_ITEM *it, int tag, int aclass)
{
    (void)it;
    (void)aclass;
    if (tag != -1 || *pval == NULL)
        return -1;
    /* With a null out this returns just the length, as the encoder needs for sizing. */
    return i2d_TS_STATUS_INFO((const TS_STATUS_INFO *)*pval, out);
}

/* The entries are positional, so their order must follow ASN1_EXTERN_FUNCS. */
static const ASN1_EXTERN_FUNCS status_funcs = {
    NULL, status_new, status_free, NULL, status_d2i, status_i2d, NULL, NULL, NULL,
};

static_ASN1_ITEM_start(QOR_TS_STATUS_INFO) ASN1_ITYPE_EXTERN, V_ASN1_SEQUENCE, NULL, 0, &status_funcs, 0,
    "QOR_TS_STATUS_INFO" ASN1_ITEM_end(QOR_TS_STATUS_INFO)

    /* clang-format off */
ASN1_SEQUENCE(QOR_TS_RESP) = {
    ASN1_SIMPLE(QOR_TS_RESP, status_info, QOR_TS_STATUS_INFO),
    ASN1_OPT(QOR_TS_RESP, token, CMS_ContentInfo),
} ASN1_SEQUENCE_END(QOR_TS_RESP)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QOR_TS_RESP)

QOR_TS_RESP *d2i_QOR_TS_RESP_bio(BIO *bp, QOR_TS_RESP **a)
{
    return ASN1_item_d2i_bio(ASN1_ITEM_rptr(QOR_TS_RESP), bp, a);
}

int i2d_QOR_TS_RESP_bio(BIO *bp, const QOR_TS_RESP *a)
{
    return ASN1_item_i2d_bio(ASN1_ITEM_rptr(QOR_TS_RESP), bp, a);
}

/* Decodes the TSTInfo held as signed content of the token. The result is a new object the caller
   frees; the token is not changed. */
TS_TST_INFO *QOR_TS_CMS_to_TSTInfo(CMS_ContentInfo *token)
{
    QOR_BT_FRAME();
    if (token == NULL)
        return NULL;
    if (OBJ_obj2nid(CMS_get0_type(token)) != NID_pkcs7_signed) {
        ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA);
        return NULL;
    }
    ASN1_OCTET_STRING **content = CMS_get0_content(token);
    /* The inner pointer is null when the signed data carries no content, as with a detached
       signature. */
    if (content == NULL || *content == NULL) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_CONTENT);
        return NULL;
    }
    const unsigned char *p = ASN1_STRING_get0_data(*content);
    return d2i_TS_TST_INFO(NULL, &p, ASN1_STRING_length(*content));
}

int QOR_TS_RESP_print_bio(BIO *bio, QOR_TS_RESP *a)
{
    BIO_puts(bio, "Status info:\n");
    if (a != NULL && a->status_info != NULL)
        TS_STATUS_INFO_print_bio(bio, a->status_info);
    BIO_puts(bio, "\nTST info:\n");
    /* A missing token and one that cannot be decoded both print as "Not included."; the function
       returns 1 in either case. */
    TS_TST_INFO *tst = a ? QOR_TS_CMS_to_TSTInfo(a->token) : NULL;
    if (tst != NULL)
        TS_TST_INFO_print_bio(bio, tst);
    else
        BIO_puts(bio, "\tNot included.\n");
    TS_TST_INFO_free(tst);
    return 1;
}

/* Returns the numeric status, or -1 without status info. Both outputs are optional and are cleared
   first, so they are defined even on -1. What they receive are copies the caller must free. */
long QOR_TS_RESP_get_status(QOR_TS_RESP *a, ASN1_BIT_STRING **failure_info, char **text)
{
    if (failure_info != NULL)
        *failure_info = NULL;
    if (text != NULL)
        *text = NULL;
    if (a == NULL || a->status_info == NULL)
        return -1;
    if (failure_info != NULL) {
        const ASN1_BIT_STRING *bits = TS_STATUS_INFO_get0_failure_info(a->status_info);
        if (bits != NULL)
            *failure_info = ASN1_STRING_dup(bits);
    }
    if (text != NULL) {
        BIO *mem = BIO_new(BIO_s_mem());
        BUF_MEM *bm = NULL;
        /* The BIO's buffer has no terminating zero; BUF_strndup copies by length and adds one
           before the BIO is freed. */
        if (mem != NULL && TS_STATUS_INFO_print_bio(mem, a->status_info) > 0 && BIO_get_mem_ptr(mem, &bm) > 0 &&
            bm != NULL)
            *text = BUF_strndup(bm->data, bm->length);
        BIO_free(mem);
    }
    return ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(a->status_info));
}

/* Locates the token's original bytes without encoding it again. *token points into der, so it is
   valid just as long as that buffer is. */
int QOR_TS_RESP_GetTokenBytes(const unsigned char *der, size_t der_len, const unsigned char **token, size_t *token_len)
{
    QorDer resp, status, tok;
    if (der == NULL || token == NULL || token_len == NULL)
        return -1;
    if (!QORint_Der_Read(der, der_len, &resp) || resp.tag != 0x30)
        return -1;
    if (!QORint_Der_Read(resp.content, resp.len, &status) || status.tag != 0x30)
        return -1;
    /* What follows the status is the token: with 105 content bytes and a 5-byte status, 100
       remain. A rest of 0 means the response has no token, which returns -1. */
    const size_t rest = resp.len - status.total;
    if (rest == 0 || !QORint_Der_Read(status.start + status.total, rest, &tok) || tok.tag != 0x30)
        return -1;
    *token = tok.start;
    *token_len = tok.total;
    return 0;
}
