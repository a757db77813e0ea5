/* Certificates: PEM and DER, validity, chain verification, the SHA-256
 * identifier, self-signed certificates and CA lists. */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "qor_common/qor_conv.h"
#include "qor_common/qor_time.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* Marks a subject serialNumber that holds a user identifier; UserId strips it by its length, so
   the trailing space belongs to it. */
#define USER_ID_PREFIX "QOR - "

int QOR_X509Cer_Int2PEM(X509 *x509, unsigned char **pem)
{
    QOR_BT_FRAME();
    return QORint_Int2Pem(PEM_STRING_X509, ASN1_ITEM_rptr(X509), x509, pem);
}

int QOR_X509Cer_DER2PEM(const void *der, size_t der_len, unsigned char **pem, X509 **x509)
{
    QOR_BT_FRAME();
    return QORint_Der2Pem(PEM_STRING_X509, ASN1_ITEM_rptr(X509), der, der_len, pem, (void **)x509);
}

int QOR_X509Cer_PEM2DER(const char *pem, void **der, size_t *der_len, X509 **x509)
{
    QOR_BT_FRAME();
    return QORint_Pem2Der(PEM_STRING_X509, ASN1_ITEM_rptr(X509), pem, der, der_len, (void **)x509);
}

int QOR_X509Cer_PEMBytes(const char *pem, unsigned char **der, size_t *der_len)
{
    QOR_BT_FRAME();
    if (der == NULL || der_len == NULL)
        return -1;
    long datalen = 0;
    /* The helper reports the length as a long, and *der_len is set just on success. */
    if (QORint_PemBytes(PEM_STRING_X509, pem, der, &datalen) != 0) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    *der_len = (size_t)datalen;
    return 0;
}

/* An ASN.1 time as "%Y-%m-%d %H:%M:%S GMT" for the trace. */
static void TraceTime(const char *what, const ASN1_TIME *t)
{
    struct tm tm;
    /* The "?" stays when the time is missing or cannot be converted. */
    char text[64] = "?";
    if (t != NULL && ASN1_TIME_to_tm(t, &tm))
        strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S GMT", &tm);
    qor_bt_msg("%s: %s", what, text);
}

/* Returns 0 when the moment lies within the validity period, 1 when it lies outside, and -1 when
   that cannot be decided. A verify_time of 0 means the current time. */
int QOR_X509Cer_CheckValidity(const X509 *cert, time_t verify_time)
{
    QOR_BT_FRAME();
    if (cert == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    time_t t = verify_time ? verify_time : time(NULL);
    const ASN1_TIME *nb = X509_get0_notBefore(cert), *na = X509_get0_notAfter(cert);
    char *subject = QORint_SubjectOneline((X509 *)cert);
    qor_bt_msg("subject: %s", subject);
    free(subject);
    TraceTime("notBefore", nb);
    TraceTime("notAfter", na);
    /* X509_cmp_time: -1 when the bound is at or before t, 1 after, 0 error. */
    int before = nb ? X509_cmp_time(nb, &t) : 0;
    int after = na ? X509_cmp_time(na, &t) : 0;
    if (before == 0 || after == 0) {
        qor_bt_err_msg("nelze porovnat cas platnosti");
        return -1;
    }
    /* The start counts as valid and the end does not: with notBefore 100 and notAfter 200, t = 100
       returns 0, while t = 200 makes after -1 and returns 1. */
    return before < 0 && after > 0 ? 0 : 1;
}

/* Records the reason for a failed check in the error queue and returns ok unchanged, so it does
   not override OpenSSL's verdict. */
static int VerifyCallBack(int ok, X509_STORE_CTX *ctx)
{
    if (!ok)
        ERR_raise_data(ERR_LIB_X509, X509_R_CERTIFICATE_VERIFICATION_FAILED, "funkce='verify_cb' chyba='%s'",
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
    return ok;
}

/* Logs the number of certificates, 0 for a null list. Subjects follow when the log level is
   nonzero and the mask matches. */
static void TraceCerts(const char *what, STACK_OF(X509) *certs)
{
    qor_bt_msg("%s: %d", what, certs ? sk_X509_num(certs) : 0);
    int level = QORint_Log_CertSubjectMask_GetLevel();
    if (level == 0)
        return;
    if (level == 1)
        qor_bt_msg("vypsany jsou jen certifikaty vyhovujici filtru: subject_mask='%s'", QORint_Log_CertSubjectMask());
    for (int i = 0; certs && i < sk_X509_num(certs); i++) {
        char *subject = QORint_SubjectOneline(sk_X509_value(certs, i));
        if (QORint_Log_CertSubjectMask_Match(subject))
            qor_bt_msg("  %s", subject);
        free(subject);
    }
}

/* Builds and checks a chain from cert to a certificate in trusted_certs, returning 0 or -1.
   verify_time 0 means now, (time_t)-1 means the certificate's own notBefore, and other values are
   taken as the moment to check at. */
int QOR_X509Cer_Verify(X509 *cert, STACK_OF(X509) *trusted_certs, STACK_OF(X509) *im_certs, time_t verify_time)
{
    QOR_BT_FRAME();
    if (cert == NULL || trusted_certs == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    TraceCerts("pocet duveryhodnych certifikatu", trusted_certs);
    TraceCerts("pocet mezilehlych certifikatu", im_certs);
    for (int i = 0; im_certs && i < sk_X509_num(im_certs); i++)
        if (sk_X509_value(im_certs, i) == NULL)
            return -1;
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *ctx = NULL;
    int result = -1;
    if (store == NULL)
        goto end;
    for (int i = 0; i < sk_X509_num(trusted_certs); i++) {
        X509 *t = sk_X509_value(trusted_certs, i);
        /* Trusted certificates alone enter the store. im_certs is passed to X509_STORE_CTX_init as
           the untrusted list, which can link a chain but not anchor it. */
        if (t == NULL || !X509_STORE_add_cert(store, t))
            goto end;
    }
    const X509_VERIFY_PARAM *param = X509_VERIFY_PARAM_lookup("default");
    if (param == NULL || !X509_STORE_set1_param(store, (X509_VERIFY_PARAM *)param))
        goto end;
    ctx = X509_STORE_CTX_new();
    if (ctx == NULL || !X509_STORE_CTX_init(ctx, store, cert, im_certs))
        goto end;
    X509_STORE_CTX_set_verify_cb(ctx, VerifyCallBack);
    /* Strict mode turns off OpenSSL's tolerance for malformed certificates. The second flag has
       the root's own signature checked too, which OpenSSL otherwise skips. */
    X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_X509_STRICT | X509_V_FLAG_CHECK_SS_SIGNATURE);
    if (verify_time != 0) {
        time_t t = verify_time;
        if (verify_time == (time_t)-1) {
            const ASN1_TIME *nb = X509_get0_notBefore(cert);
            char text[32] = "";
            /* The buffer starts zeroed and takes at most 31 bytes, so the text stays terminated; a
               longer value leaves it empty. */
            if (nb != NULL && ASN1_STRING_length(nb) < (int)sizeof(text))
                memcpy(text, ASN1_STRING_get0_data(nb), (size_t)ASN1_STRING_length(nb));
            t = QOR_Time_MakeGMTime(text);
            if (t < 0) {
                qor_bt_err_msg("chybny cas notBefore");
                goto end;
            }
        }
        X509_STORE_CTX_set_time(ctx, 0, t);
    }
    result = X509_verify_cert(ctx) > 0 ? 0 : -1;
end:
    if (result != 0)
        QORint_TraceOpenSSLError();
    /* The context refers to the store, so it is freed first. */
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    return result;
}

int QOR_X509Cer_Verify_QorPar(qor_param *cert, qor_param *cacerts, qor_param *othercerts)
{
    QOR_BT_FRAME();
    X509 *x = NULL;
    STACK_OF(X509) *ca = NULL, *other = NULL;
    int result = -1;
    /* A null cert or cacerts passes the opens, but QOR_X509Cer_Verify then refuses it, so the call
       still returns -1. othercerts may really be left out. */
    if (cert != NULL && (x = QOR_Param_X509Open(cert, QOR_PARAM_READ)) == NULL)
        goto end;
    if (cacerts != NULL && (ca = QOR_Param_X509StackOpen(cacerts, QOR_PARAM_READ)) == NULL)
        goto end;
    if (othercerts != NULL && (other = QOR_Param_X509StackOpen(othercerts, QOR_PARAM_READ)) == NULL)
        goto end;
    result = QOR_X509Cer_Verify(x, ca, other, 0) == 0 ? 0 : -1;
end:
    if (x != NULL)
        QOR_Param_X509Close(cert, QOR_PARAM_READ, x);
    if (ca != NULL)
        QOR_Param_X509StackClose(cacerts, QOR_PARAM_READ, ca);
    if (other != NULL)
        QOR_Param_X509StackClose(othercerts, QOR_PARAM_READ, other);
    return result;
}

/* Upper-case hex of an octet string, or null. */
static char *OctetHex(const ASN1_OCTET_STRING *os)
{
    if (os == NULL)
        return NULL;
    return QOR_str2hex(ASN1_STRING_get0_data(os), (size_t)ASN1_STRING_length(os), NULL);
}

/* The user identifier: the user-ID other-name of the subjectAltName, else a
 * subject serialNumber "QOR - <id>". */
static char *UserId(X509 *cert)
{
    /* The subjectAltName takes precedence. Of several matching values the first is copied, and the
       strings and their array are then freed. The subject is tried when this yields nothing. */
    int idx = X509_get_ext_by_NID(cert, NID_subject_alt_name, -1);
    if (idx >= 0) {
        char **values = QOR_X509Ext_SubjectAltName_GetData(X509_get_ext(cert, idx), GEN_OTHERNAME, QOR_OID_USER_ID);
        char *first = values && values[0] ? strdup(values[0]) : NULL;
        for (char **p = values; p && *p; p++)
            free(*p);
        free(values);
        if (first != NULL)
            return first;
    }
    X509_NAME *subject = X509_get_subject_name(cert);
    int e = QOR_X509Name_FindEntry(subject, "2.5.4.5", USER_ID_PREFIX, 0);
    if (e < 0)
        return NULL;
    ASN1_STRING *v = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, e));
    /* The prefix is 6 bytes long, so "QOR - 12345" with 11 bytes leaves 5; the buffer gets 6, and
       its zeroed last byte ends the string. This counts on QOR_X509Name_FindEntry having matched
       the prefix. */
    size_t skip = strlen(USER_ID_PREFIX), len = (size_t)ASN1_STRING_length(v);
    char *id = qor_xcalloc(len - skip + 1);
    memcpy(id, ASN1_STRING_get0_data(v) + skip, len - skip);
    return id;
}

/* Returns 0 with the hash stored, 1 when the certificate lacks one of the three components, and -1
   on an error. sha2 receives 32 raw bytes with no terminating zero. */
int QOR_X509Cer_SHA256_UidAkidSkid(X509 *cert, const char *custom_id, char *sha2, size_t sha2size)
{
    QOR_BT_FRAME();
    if (cert == NULL || custom_id == NULL || sha2 == NULL || sha2size < 32) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    char *akid = OctetHex(X509_get0_authority_key_id(cert));
    char *skid = OctetHex(X509_get0_subject_key_id(cert));
    char *uid = UserId(cert);
    int result = 1;
    if (akid != NULL && skid != NULL && uid != NULL) {
        /* The order and the lack of separators define the identifier, so changing either changes
           every value. "12", "AB", "CD" and "x" become "12ABCDx", and its 7 bytes are hashed
           without the terminating zero. */
        size_t n = strlen(uid) + strlen(akid) + strlen(skid) + strlen(custom_id);
        char *text = qor_xmalloc(n + 1);
        snprintf(text, n + 1, "%s%s%s%s", uid, akid, skid, custom_id);
        unsigned int len = 0;
        result = EVP_Digest(text, n, (unsigned char *)sha2, &len, EVP_sha256(), NULL) ? 0 : -1;
        free(text);
    } else {
        qor_bt_msg("chybi slozka identifikatoru");
    }
    free(akid);
    free(skid);
    free(uid);
    return result;
}

/* A subjectKeyIdentifier extension from the request's key identifier. */
static X509_EXTENSION *GetExt_SKID(X509_REQ *req)
{
    char *hex = NULL;
    if (QOR_X509Req_GetSKID(req, &hex) != 0)
        return NULL;
    size_t len = 0;
    unsigned char *bytes = QOR_hex2str(hex, &len);
    free(hex);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    X509_EXTENSION *ext = NULL;
    /* The 0 marks the extension as not critical. X509V3_EXT_i2d encodes the octets, so os and
       bytes can be freed afterwards. */
    if (bytes != NULL && os != NULL && ASN1_OCTET_STRING_set(os, bytes, (int)len))
        ext = X509V3_EXT_i2d(NID_subject_key_identifier, 0, os);
    ASN1_OCTET_STRING_free(os);
    free(bytes);
    return ext;
}

/* Collects the subject in a request, then copies subject, public key and key identifier from it
   into a certificate signed with the same key. The caller owns the result; null means failure. */
X509 *QOR_X509Cer_CreateSelfSigned(EVP_PKEY *key, const char *sn, qor_oidval *dn, unsigned int validity, int flags)
{
    QOR_BT_FRAME();
    (void)flags;
    if (key == NULL || sn == NULL || dn == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    int sigalg;
    /* Picks the algorithm for the request's signature; the certificate itself is signed with
       SHA-256 further down. Other key types are refused. */
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
        sigalg = NID_sha256WithRSAEncryption;
        break;
    case EVP_PKEY_EC:
        sigalg = NID_ecdsa_with_SHA256;
        break;
    default:
        qor_bt_err_msg("nepodporovany typ klice");
        return NULL;
    }
    X509_REQ *body = QOR_X509Req_RequestInfo_New(key);
    X509_REQ *req = NULL;
    X509 *cert = NULL;
    X509_EXTENSION *skid = NULL;
    ASN1_INTEGER *serial = NULL;
    if (body == NULL)
        goto fail;
    /* The table ends at the row whose pcOID is null, so the caller must supply that row. */
    for (qor_oidval *row = dn; row->pcOID != NULL; row++)
        if (QOR_X509Req_RequestInfo_AddSubjectComponent(body, row->pcOID, row->pcValue) != 0)
            goto fail;
    req = QOR_X509Req_Create(body, sigalg, NULL);
    /* The serial is read as decimal, or as hex after "0x": "31" and "0x1F" give the same number. */
    serial = s2i_ASN1_INTEGER(NULL, sn);
    skid = req ? GetExt_SKID(req) : NULL;
    cert = X509_new();
    if (req == NULL || serial == NULL || skid == NULL || cert == NULL)
        goto fail;
    /* A validity of 0 means 365 days. */
    long days = validity ? (long)validity : 365;
    /* Version value 2 stands for X.509 v3, which extensions require. Subject and issuer get the
       same name, as a self-signed certificate needs. X509_sign comes last because the signature
       covers the fields set before it. */
    if (!X509_set_version(cert, 2) || !X509_set_serialNumber(cert, serial) ||
        !X509_set_subject_name(cert, X509_REQ_get_subject_name(req)) ||
        !X509_set_issuer_name(cert, X509_REQ_get_subject_name(req)) ||
        X509_gmtime_adj(X509_getm_notBefore(cert), 0) == NULL ||
        X509_time_adj_ex(X509_getm_notAfter(cert), (int)days, 0, NULL) == NULL || !X509_add_ext(cert, skid, -1) ||
        !X509_set_pubkey(cert, X509_REQ_get0_pubkey(req)) || X509_sign(cert, key, EVP_sha256()) <= 0)
        goto fail;
    /* The certificate holds its own copies or references, so these helpers are freed on success as
       well. */
    X509_REQ_free(body);
    X509_REQ_free(req);
    X509_EXTENSION_free(skid);
    ASN1_INTEGER_free(serial);
    return cert;
fail:
    QORint_TraceOpenSSLError();
    X509_REQ_free(body);
    X509_REQ_free(req);
    X509_EXTENSION_free(skid);
    ASN1_INTEGER_free(serial);
    X509_free(cert);
    return NULL;
}

/* Sorts CA certificates into self-signed ones and the rest, appending to lists the caller has
   created. No references are taken, so the lists must be freed without freeing the certificates. */
int QOR_X509Cer_SplitCaCerts(STACK_OF(X509) *ca_certs, STACK_OF(X509) *ss_certs, STACK_OF(X509) *im_certs)
{
    QOR_BT_FRAME();
    if (ca_certs == NULL || ss_certs == NULL || im_certs == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    /* The starting lengths mark what to undo: if ss_certs held 2 entries and has grown to 4, a
       failure pops it back to 2. */
    int ss_start = sk_X509_num(ss_certs), im_start = sk_X509_num(im_certs);
    for (int i = 0; i < sk_X509_num(ca_certs); i++) {
        X509 *x = sk_X509_value(ca_certs, i);
        /* A certificate is self-signed when its own public key verifies its signature (r > 0),
           while 0 sends it to im_certs. A null entry or a negative result ends the call. */
        int r = x ? X509_verify(x, X509_get0_pubkey(x)) : -1;
        if (r < 0 || !sk_X509_push(r > 0 ? ss_certs : im_certs, x)) {
            /* The caller's lists stay allocated; what was appended here is
             * taken out again. */
            while (sk_X509_num(ss_certs) > ss_start)
                sk_X509_pop(ss_certs);
            while (sk_X509_num(im_certs) > im_start)
                sk_X509_pop(im_certs);
            QORint_TraceOpenSSLError();
            return -1;
        }
    }
    return 0;
}
