/* Printing, items, hash and lookup of distinguished names. */
#include <errno.h>
#include <iconv.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "qor_common/qor_string.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl_int.h"

/* Room for the dotted OID text with its terminator. QOR_X509Name_GetItems fails on an OID whose
   text is 1024 characters or longer. */
#define OID_TEXT_SIZE 1024

/* Prints the name into a memory BIO and converts that RFC 2253 text to `coding`. A `flags` of 0
   selects comma and plus separators with unknown fields dumped; the RFC 2253 string flags are
   added in either case. The caller releases the result with free. */
char *QOR_X509Name_Print(X509_NAME *name, const char *coding, int flags)
{
    QOR_BT_FRAME_MODE1();
    if (name == NULL || coding == NULL) {
        qor_bt_err_msg("%s: parametry funkce", __func__);
        return NULL;
    }
    unsigned long f = flags ? (unsigned long)flags : (XN_FLAG_SEP_COMMA_PLUS | XN_FLAG_DUMP_UNKNOWN_FIELDS);
    f |= ASN1_STRFLGS_RFC2253;
    BIO *bio = BIO_new(BIO_s_mem());
    if (bio == NULL) {
        QORint_TraceOpenSSLError();
        return NULL;
    }
    char *result = NULL;
    /* The added zero byte makes the BIO's content a C string, which a memory BIO does not do by
       itself. `text` points into the BIO, so the conversion has to finish before BIO_free. */
    if (X509_NAME_print_ex(bio, name, 0, f) > 0 && BIO_write(bio, "", 1) == 1) {
        char *text = NULL;
        BIO_get_mem_data(bio, &text);
        result = QOR_Str_ConvertFromRFC2253(NULL, text, coding);
    } else {
        QORint_TraceOpenSSLError();
    }
    BIO_free(bio);
    return result;
}

/* The array ends at its first null pointer. Items whose strings were not filled in yet are
   accepted too, since free ignores null; the failure path of QOR_X509Name_GetItems depends on
   this. */
void QOR_X509Name_FreeItems(qor_oidval **item)
{
    QOR_BT_FRAME_MODE1();
    if (item == NULL) {
        qor_bt_err_msg("%s: parametry funkce", __func__);
        return;
    }
    for (qor_oidval **p = item; *p != NULL; p++) {
        free((*p)->pcOID);
        free((*p)->pcValue);
        free(*p);
    }
    free(item);
}

/* Returns one item for every entry in stored order, closed by a null pointer, to be released with
   QOR_X509Name_FreeItems. One entry that cannot be read or converted fails the whole call. */
qor_oidval **QOR_X509Name_GetItems(X509_NAME *name, const char *coding, char substchar)
{
    QOR_BT_FRAME_MODE1();
    if (name == NULL || coding == NULL) {
        qor_bt_err_msg("%s: parametry funkce", __func__);
        return NULL;
    }
    /* Opened just to test that iconv knows `coding`, so a bad name is reported once, before any
       item is built. */
    iconv_t cd = iconv_open(coding, "UTF-8");
    if (cd == (iconv_t)-1) {
        qor_bt_err_msg("%s: iconv_open: %s", __func__, strerror(errno));
        return NULL;
    }
    iconv_close(cd);
    int count = X509_NAME_entry_count(name);
    /* The extra slot stays null as the end mark: 3 entries take 4 slots. */
    qor_oidval **items = qor_xcalloc_array((size_t)(count > 0 ? count : 0) + 1, sizeof(*items));
    char subst[2] = {substchar, '\0'};
    for (int i = 0; i < count; i++) {
        X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        ASN1_OBJECT *obj = e ? X509_NAME_ENTRY_get_object(e) : NULL;
        ASN1_STRING *val = e ? X509_NAME_ENTRY_get_data(e) : NULL;
        if (obj == NULL || val == NULL)
            goto fail;
        qor_oidval *item = qor_xcalloc(sizeof(*item));
        /* Stored before its fields are filled, so that the failure path finds and frees a
           half-built item. */
        items[i] = item;
        item->pcOID = qor_xcalloc(OID_TEXT_SIZE);
        /* The last argument asks for the dotted number even when OpenSSL knows a name. The result
           is the length the full text needs, so a value of at least the buffer size means it was
           cut. */
        int olen = OBJ_obj2txt(item->pcOID, OID_TEXT_SIZE, obj, 1);
        if (olen <= 0 || olen >= OID_TEXT_SIZE)
            goto fail;
        unsigned char *utf8 = NULL;
        int ulen = ASN1_STRING_to_UTF8(&utf8, val);
        if (ulen < 0)
            goto fail;
        char *text = qor_xmalloc((size_t)ulen + 1);
        memcpy(text, utf8, (size_t)ulen);
        text[ulen] = '\0';
        OPENSSL_free(utf8);
        /* A character that `coding` cannot hold becomes the substitute; a
         * coding that needs more room than the UTF-8 text fails. */
        item->pcValue = QOR_Str_ConvertFromUTF8Ex(NULL, text, coding, subst, 0);
        free(text);
        if (item->pcValue == NULL)
            goto fail;
    }
    return items;
fail:
    qor_bt_err_msg("%s: chyba polozky DN", __func__);
    QORint_TraceOpenSSLError();
    QOR_X509Name_FreeItems(items);
    return NULL;
}

/* Hashes the DER encoding of the whole name into 20 raw bytes without a terminator. The return
   value is the length of the DER data, not of the digest. */
int QOR_X509Name_SHA1(X509_NAME *name, char *sha1, size_t sha1size)
{
    QOR_BT_FRAME();
    if (name == NULL || sha1 == NULL || sha1size < 20) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    unsigned char *der = NULL;
    int len = i2d_X509_NAME(name, &der);
    if (len <= 0) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    unsigned int dlen = 0;
    int ok = EVP_Digest(der, (size_t)len, (unsigned char *)sha1, &dlen, EVP_sha1(), NULL);
    OPENSSL_free(der);
    if (!ok) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    return len;
}

/* Returns the index of the first entry from `indexfrom` on whose dotted OID equals `oid` and whose
   value starts with `prefix`; a null prefix accepts every value. No match and an error both give
   -1. */
int QOR_X509Name_FindEntry(X509_NAME *name, const char *oid, const char *prefix, int indexfrom)
{
    QOR_BT_FRAME();
    if (name == NULL || oid == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    if (indexfrom < 0)
        indexfrom = 0;
    int count = X509_NAME_entry_count(name);
    char buf[4096];
    for (int i = indexfrom; i < count; i++) {
        X509_NAME_ENTRY *e = X509_NAME_get_entry(name, i);
        ASN1_OBJECT *obj = e ? X509_NAME_ENTRY_get_object(e) : NULL;
        if (obj == NULL)
            return -1;
        int olen = OBJ_obj2txt(buf, sizeof(buf), obj, 1);
        if (olen <= 0 || olen >= (int)sizeof(buf) || strcmp(buf, oid) != 0)
            continue;
        if (prefix == NULL)
            return i;
        ASN1_STRING *val = X509_NAME_ENTRY_get_data(e);
        if (val == NULL)
            return -1;
        /* The stored bytes are compared as they are, without conversion from the entry's string
           type. */
        size_t vlen = (size_t)ASN1_STRING_length(val);
        char *text = qor_xmalloc(vlen + 1);
        memcpy(text, ASN1_STRING_get0_data(val), vlen);
        text[vlen] = '\0';
        int match = strlen(text) >= strlen(prefix) && strncmp(text, prefix, strlen(prefix)) == 0;
        if (!match)
            qor_bt_msg("index=%i: prefix se neshoduje s hodnotou '%s'", i, text);
        free(text);
        if (match)
            return i;
    }
    return -1;
}

/* Counts by restarting the search just behind each hit: matches at 0, 2 and 5 are found by
   searches from 0, 1 and 3, and the search from 6 ends the loop. */
int QOR_X509Name_EntryCount(X509_NAME *name, const char *oid, const char *prefix)
{
    QOR_BT_FRAME();
    if (name == NULL || oid == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    int count = 0;
    for (int i = QOR_X509Name_FindEntry(name, oid, prefix, 0); i >= 0;
         i = QOR_X509Name_FindEntry(name, oid, prefix, i + 1))
        count++;
    return count;
}
