/*
 * Shared helpers for the rest of the library: global logging settings, the version check, ASN.1
 * conversions, reading a BIO, hashing and registering extensions. The PEM and DER converters go
 * through a decoded object, built on the two simple i2d and d2i wrappers. Most int functions that
 * convert or read return -1 on failure. Buffers handed out are released with free, except the one
 * from QORint_PemBytes, which comes from OpenSSL and needs OPENSSL_free.
 */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "qor_common/qor_version.h"
#include "qor_openssl_int.h"

#define QOR_OPENSSL_MAJOR 7
#define QOR_OPENSSL_MINOR 0

static const char g_cQOR_Common_QOR_OpenSSL_Version[] = "lib_qor_openssl verze 07.00 (" __DATE__ " " __TIME__ ")";

static int g_iQOR_OpenSSL_LibraryMode = 0;
/* Null switches subject logging off, "*" selects every subject, and other text is searched for
   inside the subject. */
static const char *g_pcQOR_OpenSSL_LogCertSubjectMask = "QOR";

int QOR_OpenSSL_SetLibraryMode(int mode)
{
    /* The previous mode is returned so that a caller can restore it later. */
    int old = g_iQOR_OpenSSL_LibraryMode;
    g_iQOR_OpenSSL_LibraryMode = mode;
    return old;
}

int QORint_LibraryMode(void)
{
    return g_iQOR_OpenSSL_LibraryMode;
}

void QOR_OpenSSL_SetLogging(const char *subject_mask)
{
    /* Only the pointer is kept, so the caller's string must stay valid and unchanged while the
       mask is in use. */
    g_pcQOR_OpenSSL_LogCertSubjectMask = subject_mask;
}

const char *QORint_Log_CertSubjectMask(void)
{
    return g_pcQOR_OpenSSL_LogCertSubjectMask;
}

int QORint_Log_CertSubjectMask_GetLevel(void)
{
    /* Mode 1 is tested first and therefore overrides the mask, even a null one. Level 2 means
       every subject, 0 none, and 1 a text search. */
    if (g_iQOR_OpenSSL_LibraryMode == 1)
        return 2;
    if (g_pcQOR_OpenSSL_LogCertSubjectMask == NULL)
        return 0;
    if (strcmp(g_pcQOR_OpenSSL_LogCertSubjectMask, "*") == 0)
        return 2;
    return 1;
}

int QORint_Log_CertSubjectMask_Match(const char *cer_subject)
{
    /* Levels 0 and 2 are returned as they are, without looking at the subject, so a null subject
       still yields 2 when everything is logged. At level 1 the mask "QOR" gives 1 for "/CN=QOR
       Test" and 0 for "/CN=Test"; the search is case-sensitive. */
    int level = QORint_Log_CertSubjectMask_GetLevel();
    if (level != 1)
        return level;
    if (cer_subject == NULL)
        return 0;
    return strstr(cer_subject, g_pcQOR_OpenSSL_LogCertSubjectMask) != NULL ? 1 : 0;
}

char *QOR_OpenSSL_Version(int *major, int *minor)
{
    if (major != NULL)
        *major = QOR_OPENSSL_MAJOR;
    if (minor != NULL)
        *minor = QOR_OPENSSL_MINOR;
    /* The text is static storage in spite of the non-const return type: it must be neither freed
       nor written to. */
    return (char *)g_cQOR_Common_QOR_OpenSSL_Version;
}

int QOR_OpenSSL_CheckVersion(const char *major, const char *minor, int terminate)
{
    return QOR_Common_CheckVersion(g_cQOR_Common_QOR_OpenSSL_Version, QOR_OPENSSL_MAJOR, QOR_OPENSSL_MINOR, major,
                                   minor, terminate);
}

int QORint_NoPasswordCb(char *buf, int size, int rwflag, void *u)
{
    (void)buf;
    (void)size;
    (void)rwflag;
    (void)u;
    /* Reports a password of length zero. Passing this callback keeps OpenSSL from using its
       default one, which would ask on the terminal and block the program. */
    return 0;
}

int QORint_Nid(const char *oid)
{
    if (oid == NULL)
        return NID_undef;
    ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
    /* A well-formed OID that is not registered with OpenSSL also gives NID_undef, so own objects
       have to be added before they are looked up here. */
    int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    return nid;
}

unsigned char *QORint_Simple_i2d(const ASN1_ITEM *it, const void *x, size_t *len)
{
    if (x == NULL)
        return NULL;
    /* The first pass with a null output only measures; the second writes into a buffer of that
       size and must report the same length. */
    int n = ASN1_item_i2d((const ASN1_VALUE *)x, NULL, it);
    if (n <= 0)
        return NULL;
    /* One spare byte is allocated beyond the encoding and is not counted in len. */
    unsigned char *buf = qor_xcalloc((size_t)n + 1);
    /* i2d moves the pointer it is given past the written data, so a second pointer is used and buf
       keeps the start. */
    unsigned char *p = buf;
    if (ASN1_item_i2d((const ASN1_VALUE *)x, &p, it) != n) {
        free(buf);
        return NULL;
    }
    if (len != NULL)
        *len = (size_t)n;
    return buf;
}

void *QORint_Simple_d2i(const ASN1_ITEM *it, const void *der, size_t len)
{
    /* d2i takes a long, so larger lengths are refused before the cast could change them. */
    if (der == NULL || len == 0 || len > LONG_MAX)
        return NULL;
    const unsigned char *p = der;
    return ASN1_item_d2i(NULL, &p, (long)len, it);
}

/* Copies a memory BIO's contents into a new NUL-terminated text. */
static unsigned char *MemBioText(BIO *bio, size_t *len)
{
    BUF_MEM *bm = NULL;
    if (BIO_get_mem_ptr(bio, &bm) <= 0 || bm == NULL)
        return NULL;
    /* The memory still belongs to the BIO, so the text is copied before the caller frees it. The
       terminator is not included in len. */
    unsigned char *text = qor_xmalloc(qor_xadd_size(bm->length, 1));
    memcpy(text, bm->data, bm->length);
    text[bm->length] = '\0';
    if (len != NULL)
        *len = bm->length;
    return text;
}

int QORint_Int2Pem(const char *label, const ASN1_ITEM *it, const void *x, unsigned char **pem)
{
    QOR_BT_FRAME();
    if (x == NULL || pem == NULL || label == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    size_t derlen = 0;
    unsigned char *der = QORint_Simple_i2d(it, x, &derlen);
    /* A failed encoding leaves bio null, so the branch below handles both failures. */
    BIO *bio = der ? BIO_new(BIO_s_mem()) : NULL;
    if (bio == NULL || derlen > INT_MAX || PEM_write_bio(bio, label, "", der, (long)derlen) <= 0) {
        BIO_free(bio);
        free(der);
        QORint_TraceOpenSSLError();
        return -1;
    }
    free(der);
    size_t len = 0;
    unsigned char *text = MemBioText(bio, &len);
    BIO_free(bio);
    if (text == NULL) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    qor_bt_msg("delka PEM: %u", (unsigned)len);
    *pem = text;
    return 0;
}

int QORint_Der2Pem(const char *label, const ASN1_ITEM *it, const void *der, size_t der_len, unsigned char **pem,
                   void **x)
{
    QOR_BT_FRAME();
    if (der == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    qor_bt_msg("delka DER: %li", (long)der_len);
    /* The PEM is made from the decoded object and not from the input bytes, so input that does not
       decode never yields PEM. With pem null the call just decodes. */
    void *obj = QORint_Simple_d2i(it, der, der_len);
    if (obj == NULL || (pem != NULL && QORint_Int2Pem(label, it, obj, pem) != 0)) {
        ASN1_item_free(obj, it);
        QORint_TraceOpenSSLError();
        return -1;
    }
    /* The object passes to the caller only when x is given; otherwise it is freed here. */
    if (x != NULL)
        *x = obj;
    else
        ASN1_item_free(obj, it);
    return 0;
}

int QORint_PemBytes(const char *label, const char *pem, unsigned char **data, long *datalen)
{
    QOR_BT_FRAME();
    if (pem == NULL || label == NULL || data == NULL || datalen == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    size_t pemlen = strlen(pem);
    qor_bt_msg("delka PEM: %u", (unsigned)pemlen);
    /* BIO_new_mem_buf takes an int length and treats a negative one as a request to call strlen. */
    if (pemlen > INT_MAX) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    *data = NULL;
    *datalen = 0;
    BIO *bio = BIO_new_mem_buf(pem, (int)pemlen);
    /* Blocks with a different label are skipped until one matches, so the text may contain several
       PEM blocks. */
    const int read = bio != NULL && PEM_bytes_read_bio(data, datalen, NULL, label, bio, QORint_NoPasswordCb, NULL) > 0;
    BIO_free(bio);
    if (!read) {
        OPENSSL_free(*data);
        *data = NULL;
        *datalen = 0;
        return -1;
    }
    return 0;
}

int QORint_Pem2Der(const char *label, const ASN1_ITEM *it, const char *pem, void **der, size_t *der_len, void **x)
{
    QOR_BT_FRAME();
    if (pem == NULL || label == NULL || (der != NULL && der_len == NULL)) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    unsigned char *data = NULL;
    long datalen = 0;
    void *obj = NULL;
    if (QORint_PemBytes(label, pem, &data, &datalen) == 0) {
        const unsigned char *p = data;
        obj = ASN1_item_d2i(NULL, &p, datalen, it);
    }
    OPENSSL_free(data);
    if (obj == NULL) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    /* The DER is encoded anew from the object, so the caller gets a buffer for free and not the
       OpenSSL one released above. */
    if (der != NULL) {
        size_t n = 0;
        unsigned char *d = QORint_Simple_i2d(it, obj, &n);
        if (d == NULL) {
            ASN1_item_free(obj, it);
            QORint_TraceOpenSSLError();
            return -1;
        }
        qor_bt_msg("delka DER: %li", (long)n);
        *der = d;
        *der_len = n;
    }
    if (x != NULL)
        *x = obj;
    else
        ASN1_item_free(obj, it);
    return 0;
}

/* Consecutive retry answers without any data after which a source counts as
 * stalled; a stalled source is an error, never a short result. */
#define BIO2MEM_MAX_RETRIES 1000

int QORint_Bio2Mem(BIO *bio, void **buf)
{
    /* The byte count is returned as an int, hence this upper bound. */
    return QORint_Bio2MemLimit(bio, buf, INT_MAX);
}

int QORint_Bio2MemLimit(BIO *bio, void **buf, size_t limit)
{
    /* Returns the number of bytes read, or -1. With buf null the source is drained and only
       counted; an empty source gives 0 and leaves *buf null. */
    QOR_BT_FRAME();
    if (buf != NULL)
        *buf = NULL;
    if (bio == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    if (limit > (size_t)INT_MAX)
        limit = (size_t)INT_MAX;
    unsigned char piece[4096];
    unsigned char *out = NULL;
    size_t len = 0, cap = 0;
    int retries = 0;
    for (;;) {
        int n = BIO_read(bio, piece, (int)sizeof(piece));
        if (n > 0) {
            retries = 0;
            /* Testing n against limit first keeps the subtraction from wrapping. With limit 10 and
               len 6, a piece of 4 passes because 6 is not above 6, while a piece of 5 fails
               because 6 is above 5. */
            if ((size_t)n > limit || len > limit - (size_t)n) {
                qor_bt_err_msg("prilis mnoho dat");
                free(out);
                return -1;
            }
            if (buf != NULL) {
                if (len + (size_t)n > cap) {
                    /* Capacity starts at 4096 and doubles until the piece fits: at len 8192 with
                       cap 8192, another 4096 bytes need 12288, so cap becomes 16384. */
                    size_t ncap = cap ? cap : sizeof(piece);
                    while (ncap < len + (size_t)n)
                        ncap *= 2;
                    out = qor_xrealloc(out, ncap);
                    cap = ncap;
                }
                memcpy(out + len, piece, (size_t)n);
            }
            len += (size_t)n;
            continue;
        }
        /* The end of data is tested before the retry flag, because a memory BIO that has run empty
           may answer -1 and ask for a retry. */
        if (n == 0 || BIO_eof(bio))
            break;
        /* A negative answer: retry only while the BIO asks for it. */
        if (BIO_should_retry(bio) && ++retries < BIO2MEM_MAX_RETRIES)
            continue;
        QORint_TraceOpenSSLError();
        free(out);
        return -1;
    }
    if (buf != NULL)
        *buf = out;
    else
        free(out);
    return (int)len;
}

int QORint_Hash(const void *data, size_t data_len, int hash_alg, void **data_hash)
{
    QOR_BT_FRAME();
    /* Empty input is refused as an error; the hash of zero bytes is not produced. */
    if (data == NULL || data_len == 0 || data_hash == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    const EVP_MD *md;
    switch (hash_alg) {
    case NID_sha1:
        md = EVP_sha1();
        break;
    case NID_sha256:
        md = EVP_sha256();
        break;
    case NID_sha384:
        md = EVP_sha384();
        break;
    case NID_sha512:
        md = EVP_sha512();
        break;
    default: {
        const char *sn = OBJ_nid2sn(hash_alg);
        qor_bt_err_msg("nepodporovany hash algoritmus '%s'", sn ? sn : "UNDEF");
        return -1;
    }
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int dlen = 0;
    if (!EVP_Digest(data, data_len, digest, &dlen, md, NULL)) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    void *out = qor_xmalloc(dlen);
    memcpy(out, digest, dlen);
    *data_hash = out;
    /* The return value is the digest length, for example 32 for SHA-256. */
    return (int)dlen;
}

int QORint_ExtAdd(const X509V3_EXT_METHOD *tmpl, const char *oid, int add_objects)
{
    QOR_BT_FRAME();
    /* The library's objects must be registered first, or the OID lookup below could end in
       NID_undef. */
    if (add_objects && !QORint_ObjectsAdded() && QOR_Obj_AddAll() != 0)
        return -1;
    int nid = oid != NULL ? QORint_Nid(oid) : tmpl->ext_nid;
    if (nid == NID_undef) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    /* OpenSSL keeps the pointer it is given, so the method is copied to the heap and must stay
       allocated after success. The copy also lets the NID be set without touching the constant
       template. */
    X509V3_EXT_METHOD *m = qor_xcheck(OPENSSL_malloc(sizeof(*m)));
    *m = *tmpl;
    m->ext_nid = nid;
    if (!X509V3_EXT_add(m)) {
        QORint_TraceOpenSSLError();
        OPENSSL_free(m);
        return -1;
    }
    return 0;
}

char *QORint_SubjectOneline(X509 *cert)
{
    char *line = cert ? X509_NAME_oneline(X509_get_subject_name(cert), NULL, 0) : NULL;
    /* A null certificate or a failed conversion gives an empty text, so callers can print the
       result without a test. The copy also replaces OpenSSL's memory, which is freed here. */
    char *copy = qor_xstrdup(line ? line : "");
    OPENSSL_free(line);
    return copy;
}
