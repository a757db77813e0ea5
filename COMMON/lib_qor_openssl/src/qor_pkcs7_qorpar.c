/* Whole PKCS#7 operations whose inputs and outputs are parameter blocks. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/x509_vfy.h>

#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_pkcs7.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl_int.h"

/* Logs one certificate through the caller's format string, which must hold two %s in this order:
   serial number in hex, then subject. A missing certificate or a failed conversion prints "?" for
   the serial. */
static void TraceCert(const char *what, X509 *x)
{
    char *subject = QORint_SubjectOneline(x);
    char *sn = NULL;
    BIGNUM *bn = x ? ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), NULL) : NULL;
    if (bn != NULL)
        sn = BN_bn2hex(bn);
    qor_bt_msg(what, sn ? sn : "?", subject);
    OPENSSL_free(sn);
    BN_free(bn);
    free(subject);
}

/* Opens the input, certificate, key and optional extra certificates, signs through QOR_PKCS7_Sign
   and hands the PKCS#7 over when closing out. Returns 0 or -1. Failures after the argument check
   go through end, which closes just the input blocks that were opened. */
int QOR_PKCS7_Sign_QorPar(qor_param *out, qor_param *in, qor_param *cert, qor_param *key, pem_password_cb *keycb,
                          void *keycbparam, qor_param *othercerts, int flags, const EVP_MD *digest,
                          STACK_OF(X509_ATTRIBUTE) *signattr, STACK_OF(X509_ATTRIBUTE) *attr)
{
    QOR_BT_FRAME();
    int result = -1;
    BIO *inbio = NULL;
    X509 *x = NULL;
    EVP_PKEY *pk = NULL;
    STACK_OF(X509) *others = NULL;
    PKCS7 *p7 = NULL;
    if (out == NULL || in == NULL || cert == NULL || key == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    QOR_Param_Pkcs7Open(out, QOR_PARAM_RESULT);
    if ((inbio = QOR_Param_BioOpen(in, QOR_PARAM_READ)) == NULL) {
        qor_bt_err_msg("funkce QOR_Param_BioOpen");
        goto end;
    }
    if ((x = QOR_Param_X509Open(cert, QOR_PARAM_READ)) == NULL) {
        qor_bt_err_msg("funkce QOR_Param_X509Open");
        goto end;
    }
    if ((pk = QOR_Param_EvpOpen(key, QOR_PARAM_READ, keycb, keycbparam)) == NULL) {
        qor_bt_err_msg("funkce QOR_Param_EvpOpen");
        goto end;
    }
    if (othercerts != NULL && (others = QOR_Param_X509StackOpen(othercerts, QOR_PARAM_READ)) == NULL) {
        qor_bt_err_msg("funkce QOR_Param_X509StackOpen");
        goto end;
    }
    TraceCert("podpisovy certifikat: SN=%s '%s'", x);
    /* A null entry stops the call before anything is signed, with result still -1. */
    for (int i = 0; others != NULL && i < sk_X509_num(others); i++) {
        if (sk_X509_value(others, i) == NULL)
            goto end;
        TraceCert("dalsi certifikat: SN=%s '%s'", sk_X509_value(others, i));
    }
    p7 = QOR_PKCS7_Sign(x, pk, others, inbio, flags, digest, signattr, attr);
    if (p7 == NULL) {
        qor_bt_err_msg("funkce QOR_PKCS7_Sign");
        goto end;
    }
    /* The close is given p7 for good, whether or not it succeeds, so the pointer is cleared at
       once; otherwise PKCS7_free at end would release it a second time. */
    result = QOR_Param_Pkcs7Close(out, QOR_PARAM_RESULT, p7) == 0 ? 0 : -1;
    p7 = NULL;
    if (result != 0)
        qor_bt_err_msg("funkce QOR_Param_Pkcs7Close");
end:
    PKCS7_free(p7);
    if (inbio != NULL)
        QOR_Param_BioClose(in, QOR_PARAM_READ, inbio);
    if (x != NULL)
        QOR_Param_X509Close(cert, QOR_PARAM_READ, x);
    if (pk != NULL)
        QOR_Param_EvpClose(key, QOR_PARAM_READ, keycb, keycbparam, pk);
    if (others != NULL)
        QOR_Param_X509StackClose(othercerts, QOR_PARAM_READ, others);
    return result;
}

/* The returned parameters belong to OpenSSL's lookup table and must not be freed. An unknown name
   gives null, which QOR_PKCS7_Verify reports as QOR_PKCS7_VERIFY_SETUP. */
static const X509_VERIFY_PARAM *SetVerifySchema(const char *schema_name)
{
    qor_bt_msg("name=%s", schema_name);
    return X509_VERIFY_PARAM_lookup(schema_name);
}

/* Checks signature and chain with PKCS7_verify. On success it collects the signers for out_certs;
   on failure it verifies the signers' chains separately, to tell a bad chain from a bad signature. */
int QOR_PKCS7_Verify(BIO *out, STACK_OF(X509) *out_certs, PKCS7 *in, BIO *ext, STACK_OF(X509) *ca_certs,
                     STACK_OF(X509) *certs, int flags, const char *schema_name)
{
    QOR_BT_FRAME();
    if (in == NULL) {
        qor_bt_err_msg("parametr funkce 'in'");
        return QOR_PKCS7_VERIFY_SETUP;
    }
    /* Zero stands for the default. Nonzero flags replace it, so PKCS7_NOVERIFY alone does not
       bring PKCS7_BINARY with it. */
    if (flags == 0)
        flags = PKCS7_BINARY;
    const X509_VERIFY_PARAM *param = schema_name ? SetVerifySchema(schema_name) : X509_VERIFY_PARAM_lookup("pkcs7");
    if (param == NULL)
        return QOR_PKCS7_VERIFY_SETUP;
    X509_STORE *store = NULL;
    if (ca_certs != NULL) {
        qor_bt_msg("pocet duveryhodnych certifikatu: %d", sk_X509_num(ca_certs));
        store = X509_STORE_new();
        if (store == NULL)
            return QOR_PKCS7_VERIFY_SETUP;
        for (int i = 0; i < sk_X509_num(ca_certs); i++) {
            X509 *ca = sk_X509_value(ca_certs, i);
            /* The store takes its own reference to ca, so freeing the store on an error path
               leaves the caller's stack intact. */
            if (ca == NULL || !X509_STORE_add_cert(store, ca)) {
                X509_STORE_free(store);
                return QOR_PKCS7_VERIFY_SETUP;
            }
            char *subject = QORint_SubjectOneline(ca);
            if (QORint_Log_CertSubjectMask_Match(subject))
                qor_bt_msg("  %s", subject);
            free(subject);
        }
        /* param points into OpenSSL's table; the store copies the settings, so X509_STORE_free
           does not touch the entry. */
        if (!X509_STORE_set1_param(store, (X509_VERIFY_PARAM *)param)) {
            X509_STORE_free(store);
            return QOR_PKCS7_VERIFY_SETUP;
        }
    } else if (!(flags & PKCS7_NOVERIFY)) {
        /* Without trust anchors no chain can be checked, so the call is refused unless
           PKCS7_NOVERIFY drops the chain check. */
        qor_bt_err_msg("parametr funkce 'cacerts'");
        return QOR_PKCS7_VERIFY_NOCA;
    }
    if (certs != NULL) {
        qor_bt_msg("pocet dalsich certifikatu: %d", sk_X509_num(certs));
        for (int i = 0; QORint_Log_CertSubjectMask_GetLevel() != 0 && i < sk_X509_num(certs); i++) {
            if (sk_X509_value(certs, i) == NULL) {
                X509_STORE_free(store);
                return QOR_PKCS7_VERIFY_SETUP;
            }
            char *subject = QORint_SubjectOneline(sk_X509_value(certs, i));
            if (QORint_Log_CertSubjectMask_Match(subject))
                qor_bt_msg("  %s", subject);
            free(subject);
        }
    }
    qor_bt_msg("parametry overeni: name=%s flags=0x%lX depth=%d", X509_VERIFY_PARAM_get0_name(param),
               (unsigned long)X509_VERIFY_PARAM_get_flags(param), X509_VERIFY_PARAM_get_depth(param));
    int result;
    /* CRLs carried in the PKCS#7 are never used. */
    if (PKCS7_verify(in, certs, store, ext, out, flags | PKCS7_NOCRL) > 0) {
        result = QOR_PKCS7_VERIFY_OK;
        if (out_certs != NULL) {
            STACK_OF(X509) *signers = PKCS7_get0_signers(in, certs, flags);
            if (signers == NULL)
                result = QOR_PKCS7_VERIFY_SETUP;
            for (int i = 0; signers != NULL && i < sk_X509_num(signers); i++) {
                X509 *s = sk_X509_value(signers, i);
                /* The signers stack merely borrows its certificates, so out_certs needs a
                   reference of its own. A failure here gives QOR_PKCS7_VERIFY_SETUP although the
                   signature was good, and signers pushed earlier stay in out_certs. */
                if (!X509_up_ref(s) || !sk_X509_push(out_certs, s)) {
                    X509_free(s);
                    result = QOR_PKCS7_VERIFY_SETUP;
                    break;
                }
                TraceCert("podepsal: SN=%s '%s'", s);
            }
            sk_X509_free(signers);
        }
    } else {
        QORint_TraceOpenSSLError();
        /* Assume a bad signature first; the loop below changes this when a signer's chain fails on
           its own. With PKCS7_NOVERIFY the chain had no part in the failure, so the diagnosis is
           skipped. */
        result = QOR_PKCS7_VERIFY_SIGNATURE;
        if (!(flags & PKCS7_NOVERIFY)) {
            /* The mark is later dropped by ERR_clear_last_mark, not popped, so OpenSSL's first
               errors and those of the diagnosis both stay queued. */
            ERR_set_mark();
            STACK_OF(X509) *signers = PKCS7_get0_signers(in, certs, flags);
            for (int i = 0; signers != NULL && i < sk_X509_num(signers); i++) {
                /* ss receives the self-signed CA certificates, the anchors; im receives
                   certificates that may link a chain but not end it. Both hold borrowed pointers,
                   so sk_X509_free is enough afterwards. */
                STACK_OF(X509) *ss = sk_X509_new_null(), *im = sk_X509_new_null();
                /* The chain may run through certificates the PKCS#7 or
                 * the caller carry, as in OpenSSL's own verification. */
                STACK_OF(X509) *carried = PKCS7_type_is_signed(in) && in->d.sign ? in->d.sign->cert : NULL;
                /* ca_certs cannot be null here: without PKCS7_NOVERIFY a null list has already
                   returned QOR_PKCS7_VERIFY_NOCA. */
                int ok = ss != NULL && im != NULL && QOR_X509Cer_SplitCaCerts(ca_certs, ss, im) == 0;
                /* Certificates carried in the message go into im and not into ss, so a message
                   cannot supply its own trust anchor. */
                for (int k = 0; ok && carried != NULL && k < sk_X509_num(carried); k++)
                    ok = sk_X509_push(im, sk_X509_value(carried, k)) > 0;
                for (int k = 0; ok && certs != NULL && k < sk_X509_num(certs); k++)
                    ok = sk_X509_push(im, sk_X509_value(certs, k)) > 0;
                /* A failing signer overwrites the result and a passing one leaves it alone. If the
                   first of two signers passes and the second fails, the result is
                   QOR_PKCS7_VERIFY_CHAIN; if both pass, QOR_PKCS7_VERIFY_SIGNATURE remains. */
                if (!ok)
                    result = QOR_PKCS7_VERIFY_SETUP;
                else if (QOR_X509Cer_Verify(sk_X509_value(signers, i), ss, im, 0) != 0)
                    result = QOR_PKCS7_VERIFY_CHAIN;
                sk_X509_free(ss);
                sk_X509_free(im);
            }
            sk_X509_free(signers);
            /* The diagnosis adds its own reasons after OpenSSL's. */
            ERR_clear_last_mark();
        }
    }
    X509_STORE_free(store);
    return result;
}

/* Shared body of the two public wrappers: opens the blocks, runs QOR_PKCS7_Verify over them and
   closes what was opened. ext carries detached content; out, outcerts, ext and certs may be null. */
static int VerifyOverBlocks(qor_param *out, qor_param *outcerts, qor_param *in, qor_param *ext, qor_param *cacerts,
                            qor_param *certs, int flags, const char *schema_name)
{
    QOR_BT_FRAME();
    BIO *outbio = NULL, *extbio = NULL;
    PKCS7 *p7 = NULL;
    STACK_OF(X509) *ca = NULL, *other = NULL, *signers = NULL;
    /* This start value is also the result when opening out, ext, cacerts, certs or outcerts fails;
       in has its own code, QOR_PKCS7_VERIFY_INPUT. */
    int result = QOR_PKCS7_VERIFY_NOCA;
    if (cacerts == NULL && !(flags & PKCS7_NOVERIFY)) {
        qor_bt_err_msg("parametr funkce 'cacerts'");
        return QOR_PKCS7_VERIFY_NOCA;
    }
    if (out != NULL && (outbio = QOR_Param_BioOpen(out, QOR_PARAM_WRITE)) == NULL)
        goto end;
    if (in == NULL || (p7 = QOR_Param_Pkcs7Open(in, QOR_PARAM_READ)) == NULL) {
        result = QOR_PKCS7_VERIFY_INPUT;
        goto end;
    }
    if (ext != NULL && (extbio = QOR_Param_BioOpen(ext, QOR_PARAM_READ)) == NULL)
        goto end;
    if (cacerts != NULL && (ca = QOR_Param_X509StackOpen(cacerts, QOR_PARAM_READ)) == NULL)
        goto end;
    if (certs != NULL && (other = QOR_Param_X509StackOpen(certs, QOR_PARAM_READ)) == NULL)
        goto end;
    if (outcerts != NULL && (signers = QOR_Param_X509StackOpen(outcerts, QOR_PARAM_WRITE)) == NULL)
        goto end;
    result = QOR_PKCS7_Verify(outbio, signers, p7, extbio, ca, other, flags, schema_name);
    if (result == QOR_PKCS7_VERIFY_OK) {
        /* After a good verification the outputs are closed here, because a failing close must
           still change the result. Clearing each pointer keeps end from closing it again. */
        int closed = signers == NULL || QOR_Param_X509StackClose(outcerts, QOR_PARAM_WRITE, signers) == 0;
        signers = NULL;
        /* The close stands left of && so that it runs even when closing outcerts has failed;
           closed then remains 0. */
        closed = (outbio == NULL || QOR_Param_BioClose(out, QOR_PARAM_WRITE, outbio) == 0) && closed;
        outbio = NULL;
        if (!closed)
            result = QOR_PKCS7_VERIFY_SETUP;
    }
end:
    if (signers != NULL)
        QOR_Param_X509StackClose(outcerts, QOR_PARAM_WRITE, signers);
    if (outbio != NULL)
        QOR_Param_BioClose(out, QOR_PARAM_WRITE, outbio);
    if (p7 != NULL)
        QOR_Param_Pkcs7Close(in, QOR_PARAM_READ, p7);
    if (extbio != NULL)
        QOR_Param_BioClose(ext, QOR_PARAM_READ, extbio);
    if (ca != NULL)
        QOR_Param_X509StackClose(cacerts, QOR_PARAM_READ, ca);
    if (other != NULL)
        QOR_Param_X509StackClose(certs, QOR_PARAM_READ, other);
    return result;
}

/* Reduces the detailed code: 0 stays 0 and everything else becomes -1, so the caller cannot tell a
   broken chain from unreadable input. */
int QOR_PKCS7_Verify_QorPar(qor_param *out, qor_param *outcerts, qor_param *in, qor_param *ext, qor_param *cacerts,
                            qor_param *certs, int flags, const char *schema_name)
{
    return VerifyOverBlocks(out, outcerts, in, ext, cacerts, certs, flags, schema_name) == 0 ? 0 : -1;
}

/* Does the same work as QOR_PKCS7_Verify_QorPar but returns the QOR_PKCS7_VERIFY_ code unchanged,
   for callers that act on the cause. */
int QOR_PKCS7_Verify_QorPar2(qor_param *out, qor_param *outcerts, qor_param *in, qor_param *ext, qor_param *cacerts,
                             qor_param *certs, int flags, const char *schema_name)
{
    return VerifyOverBlocks(out, outcerts, in, ext, cacerts, certs, flags, schema_name);
}

/* Encrypts in for the certificates in certs with AES-256-CBC and writes the PKCS#7 straight into a
   BIO on out, as PEM or DER by the block's type. Returns 0 or -1. */
int QOR_PKCS7_Encrypt_QorPar(qor_param *out, qor_param *in, qor_param *certs, int flags, const char *randomdevice)
{
    QOR_BT_FRAME();
    if (out == NULL || in == NULL || certs == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    int result = -1;
    PKCS7 *p7 = NULL;
    BIO *outbio = QOR_Param_BioOpen(out, QOR_PARAM_WRITE);
    BIO *inbio = QOR_Param_BioOpen(in, QOR_PARAM_READ);
    STACK_OF(X509) *recipients = QOR_Param_X509StackOpen(certs, QOR_PARAM_READ);
    if (outbio == NULL || inbio == NULL || recipients == NULL)
        goto end;
    for (int i = 0; i < sk_X509_num(recipients); i++) {
        if (sk_X509_value(recipients, i) == NULL)
            goto end;
        TraceCert("sifrovaci certifikat: SN=%s '%s'", sk_X509_value(recipients, i));
    }
    if (randomdevice != NULL) {
        /* OpenSSL 3 seeds itself and has no entropy-gathering daemon. */
        qor_bt_err_msg("zdroj nahodnych dat neni podporovan: %s", randomdevice);
        goto end;
    }
    /* The format is settled before encrypting, so an unsupported type of out fails with nothing
       written. */
    int format = QOR_PARAM_FORMAT(out->type);
    if (format != QOR_PARAM_PEM && format != QOR_PARAM_DER) {
        qor_bt_err_msg("typ parametru funkce 'out'");
        goto end;
    }
    /* PKCS7_BINARY keeps the input bytes as they are; without it OpenSSL converts line ends as for
       text, which would alter binary content. */
    p7 = PKCS7_encrypt(recipients, inbio, EVP_aes_256_cbc(), flags ? flags : PKCS7_BINARY);
    if (p7 == NULL)
        goto end;
    int written = format == QOR_PARAM_PEM ? PEM_write_bio_PKCS7(outbio, p7) : i2d_PKCS7_bio(outbio, p7);
    result = written ? 0 : -1;
end:
    if (result != 0)
        QORint_TraceOpenSSLError();
    PKCS7_free(p7);
    if (recipients != NULL)
        QOR_Param_X509StackClose(certs, QOR_PARAM_READ, recipients);
    if (inbio != NULL)
        QOR_Param_BioClose(in, QOR_PARAM_READ, inbio);
    /* A failed close of out turns a success into -1. The blocks in and certs were merely read, so
       their close results are ignored. */
    if (outbio != NULL && QOR_Param_BioClose(out, QOR_PARAM_WRITE, outbio) != 0)
        result = -1;
    return result;
}

/* Decrypts in with the key and its certificate, and writes the content to out after the whole
   decryption has succeeded. Returns 0 or -1. */
int QOR_PKCS7_Decrypt_QorPar(qor_param *out, qor_param *in, qor_param *cert, qor_param *key, pem_password_cb *keycb,
                             void *keycbparam, int flags)
{
    QOR_BT_FRAME();
    if (out == NULL || in == NULL || cert == NULL || key == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    int result = -1;
    BIO *outbio = QOR_Param_BioOpen(out, QOR_PARAM_WRITE);
    X509 *x = QOR_Param_X509Open(cert, QOR_PARAM_READ);
    EVP_PKEY *pk = QOR_Param_EvpOpen(key, QOR_PARAM_READ, keycb, keycbparam);
    PKCS7 *p7 = QOR_Param_Pkcs7Open(in, QOR_PARAM_READ);
    if (x != NULL)
        TraceCert("desifrovaci certifikat: SN=%s '%s'", x);
    /* The plaintext is gathered aside: a decryption that fails on its
     * padding has already produced most of it, and that must not reach the
     * caller's output as if it were the content. */
    BIO *plain = BIO_new(BIO_s_mem());
    char *data = NULL;
    long len = 0;
    /* The opens above are tested together here, and the && chain sets the order: nothing is
       written until PKCS7_decrypt succeeds. BIO_write takes an int, hence the INT_MAX limit, and 5
       bytes of content need a return of 5. Empty content succeeds without a write. */
    if (plain != NULL && outbio != NULL && x != NULL && pk != NULL && p7 != NULL &&
        PKCS7_decrypt(p7, pk, x, plain, flags ? flags : PKCS7_BINARY) > 0 &&
        (len = BIO_get_mem_data(plain, &data)) >= 0 && len <= INT_MAX &&
        (len == 0 || BIO_write(outbio, data, (int)len) == (int)len))
        result = 0;
    else
        QORint_TraceOpenSSLError();
    /* data points into this BIO's buffer, so the BIO must live until the write to out is done. */
    BIO_free(plain);
    if (p7 != NULL)
        QOR_Param_Pkcs7Close(in, QOR_PARAM_READ, p7);
    if (pk != NULL)
        QOR_Param_EvpClose(key, QOR_PARAM_READ, keycb, keycbparam, pk);
    if (x != NULL)
        QOR_Param_X509Close(cert, QOR_PARAM_READ, x);
    if (outbio != NULL && QOR_Param_BioClose(out, QOR_PARAM_WRITE, outbio) != 0)
        result = -1;
    return result;
}

/* ---- information ---- */

static int WriteAll(BIO *bio, const void *data, int len)
{
    /* A negative length, the usual OpenSSL error value, fails before the write. A partial write
       fails too, while length 0 succeeds. */
    return len >= 0 && BIO_write(bio, data, len) == len;
}

/* Writes the terminating zero as well, so the text "abc" takes 4 bytes. */
static int WriteText(BIO *bio, const char *text)
{
    return WriteAll(bio, text, (int)strlen(text) + 1);
}

/* Returns nonzero when the issuer was written; formats other than DER and one-line text are
   refused. In both, OpenSSL allocates the buffer, hence OPENSSL_free. */
static int WriteIssuer(BIO *bio, int format, X509_NAME *issuer)
{
    if (format == QOR_PARAM_DER) {
        unsigned char *der = NULL;
        int len = i2d_X509_NAME(issuer, &der);
        int ok = len > 0 && WriteAll(bio, der, len);
        OPENSSL_free(der);
        return ok;
    }
    if (format == QOR_PARAM_TEXT) {
        char *line = X509_NAME_oneline(issuer, NULL, 0);
        int ok = line != NULL && WriteText(bio, line);
        OPENSSL_free(line);
        return ok;
    }
    qor_bt_err_msg("typ parametru funkce 'issuer'");
    return 0;
}

/* Writes the serial in the given format. Serial 255 gives 02 02 00 FF as DER, "FF" plus a zero
   byte as text, the single byte FF as binary and "255" plus a zero byte as decimal. Returns
   nonzero on success. */
static int WriteSerial(BIO *bio, int format, const ASN1_INTEGER *serial)
{
    int ok = 0;
    BIGNUM *bn = ASN1_INTEGER_to_BN(serial, NULL);
    switch (format) {
    case QOR_PARAM_DER: {
        unsigned char *der = NULL;
        int len = i2d_ASN1_INTEGER(serial, &der);
        ok = len > 0 && WriteAll(bio, der, len);
        OPENSSL_free(der);
        break;
    }
    case QOR_PARAM_TEXT: {
        BIO *mem = BIO_new(BIO_s_mem());
        char *text = NULL;
        /* The text points into mem and has no terminating zero, hence the separate one-byte write,
           and BIO_free after both. */
        long n = mem && i2a_ASN1_INTEGER(mem, serial) > 0 ? BIO_get_mem_data(mem, &text) : -1;
        ok = n >= 0 && WriteAll(bio, text, (int)n) && WriteAll(bio, "", 1);
        BIO_free(mem);
        break;
    }
    case QOR_PARAM_BINARY: {
        int n = bn ? BN_num_bytes(bn) : -1;
        /* The extra byte keeps malloc from being asked for 0 bytes when the serial is 0, since a
           null return would look like an error. A null bn gives n = -1 and no buffer. */
        unsigned char *bytes = n >= 0 ? malloc((size_t)n + 1) : NULL;
        ok = bytes != NULL && WriteAll(bio, bytes, BN_bn2bin(bn, bytes));
        free(bytes);
        break;
    }
    case QOR_PARAM_DECIMAL: {
        char *dec = bn ? BN_bn2dec(bn) : NULL;
        ok = dec != NULL && WriteText(bio, dec);
        OPENSSL_free(dec);
        break;
    }
    default:
        qor_bt_err_msg("typ parametru funkce 'serial'");
        break;
    }
    BN_free(bn);
    return ok;
}

/* Issuer and serial of entry `index` of the signer or recipient list, and the
 * list's length; -1 when the type has no such list. */
static int InfoEntry(PKCS7 *p7, int index, PKCS7_ISSUER_AND_SERIAL **ias)
{
    STACK_OF(PKCS7_RECIP_INFO) *recips = NULL;
    STACK_OF(PKCS7_SIGNER_INFO) *signers = NULL;
    switch (OBJ_obj2nid(p7->type)) {
    case NID_pkcs7_enveloped:
        recips = p7->d.enveloped ? p7->d.enveloped->recipientinfo : NULL;
        break;
    case NID_pkcs7_signedAndEnveloped:
        recips = p7->d.signed_and_enveloped ? p7->d.signed_and_enveloped->recipientinfo : NULL;
        break;
    case NID_pkcs7_signed:
        signers = PKCS7_get_signer_info(p7);
        break;
    default:
        qor_bt_err_msg("ziskani 'signed info' nebo 'recipient info'");
        return -1;
    }
    int count;
    *ias = NULL;
    /* This branch also takes the case where both lists are null: the count of a null stack is -1,
       which the return turns into 0. */
    if (recips != NULL || signers == NULL) {
        count = sk_PKCS7_RECIP_INFO_num(recips);
        qor_bt_msg("RECIP_INFO_count=%i", count);
        /* An index outside the list leaves *ias null but the length is still returned: with 2
           entries, index 2 gives null and 2. */
        if (index >= 0 && index < count)
            *ias = sk_PKCS7_RECIP_INFO_value(recips, index)->issuer_and_serial;
    } else {
        count = sk_PKCS7_SIGNER_INFO_num(signers);
        qor_bt_msg("SIGNER_INFO_count=%i", count);
        if (index >= 0 && index < count)
            *ias = sk_PKCS7_SIGNER_INFO_value(signers, index)->issuer_and_serial;
    }
    return count < 0 ? 0 : count;
}

/* Reports the PKCS#7 type and, when index is given, issuer, serial and subject of one signer or
   recipient. index works both ways: the entry wanted on the way in, the number of entries on the
   way out. */
int QOR_PKCS7_GetInfo_QorPar(qor_param *in, qor_param *issuer, qor_param *serial, qor_param *subject, int *index,
                             int *type)
{
    QOR_BT_FRAME();
    if (in == NULL) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    int result = -1;
    PKCS7 *p7 = QOR_Param_Pkcs7Open(in, QOR_PARAM_READ);
    BIO *ib = issuer ? QOR_Param_BioOpen(issuer, QOR_PARAM_WRITE) : NULL;
    BIO *sb = serial ? QOR_Param_BioOpen(serial, QOR_PARAM_WRITE) : NULL;
    BIO *subj = subject ? QOR_Param_BioOpen(subject, QOR_PARAM_WRITE) : NULL;
    if (p7 == NULL || (issuer && !ib) || (serial && !sb) || (subject && !subj))
        goto end;
    int nid = OBJ_obj2nid(p7->type);
    qor_bt_msg("PKCS7Type=%s", OBJ_nid2ln(nid) ? OBJ_nid2ln(nid) : "UNDEF");
    /* Set before the later checks, so the caller has the type even when the call then returns -1. */
    if (type != NULL)
        *type = nid;
    if (index == NULL) {
        result = 0;
        goto end;
    }
    PKCS7_ISSUER_AND_SERIAL *ias = NULL;
    int wanted = *index;
    int count = InfoEntry(p7, wanted, &ias);
    if (count < 0)
        goto end;
    /* Past the end of the list the call fails and leaves *index as it was: with one entry, index 1
       returns -1 and stays 1. */
    if (wanted >= 0 && ias == NULL)
        goto end;
    *index = count;
    /* With a negative index the count has already been stored in *index, yet the call returns -1,
       so a caller that wants just the count must read *index. */
    if (wanted < 0) {
        qor_bt_err_msg("ziskani vydavatele a serioveho cisla certifikatu");
        goto end;
    }
    if (ias->issuer == NULL) {
        qor_bt_err_msg("ziskani vydavatele certifikatu");
        goto end;
    }
    if (ias->serial == NULL) {
        qor_bt_err_msg("ziskani serioveho cisla certifikatu");
        goto end;
    }
    {
        char *line = X509_NAME_oneline(ias->issuer, NULL, 0);
        BIGNUM *bn = ASN1_INTEGER_to_BN(ias->serial, NULL);
        char *hex = bn ? BN_bn2hex(bn) : NULL;
        qor_bt_msg("SN=%s Issuer='%s'", hex ? hex : "?", line ? line : "?");
        OPENSSL_free(hex);
        BN_free(bn);
        OPENSSL_free(line);
    }
    if (ib != NULL && !WriteIssuer(ib, QOR_PARAM_FORMAT(issuer->type), ias->issuer))
        goto end;
    if (sb != NULL && !WriteSerial(sb, QOR_PARAM_FORMAT(serial->type), ias->serial))
        goto end;
    if (subj != NULL) {
        STACK_OF(X509) *certs = NULL;
        if (nid == NID_pkcs7_signed && p7->d.sign)
            certs = p7->d.sign->cert;
        else if (nid == NID_pkcs7_signedAndEnveloped && p7->d.signed_and_enveloped)
            certs = p7->d.signed_and_enveloped->cert;
        X509 *match = certs ? X509_find_by_issuer_and_serial(certs, ias->issuer, ias->serial) : NULL;
        /* match is borrowed from the message and must not be freed. Finding none is no error:
           subject gets no text and the call can still succeed. */
        if (match != NULL) {
            char *line = X509_NAME_oneline(X509_get_subject_name(match), NULL, 0);
            qor_bt_msg("Subject='%s'", line ? line : "?");
            int ok = line != NULL && WriteText(subj, line);
            OPENSSL_free(line);
            if (!ok)
                goto end;
        }
    }
    result = 0;
end:
    /* Each of the three output closes can turn the result into -1, and a failure does not stop the
       closes that follow. */
    if (subj != NULL && QOR_Param_BioClose(subject, QOR_PARAM_WRITE, subj) != 0)
        result = -1;
    if (sb != NULL && QOR_Param_BioClose(serial, QOR_PARAM_WRITE, sb) != 0)
        result = -1;
    if (ib != NULL && QOR_Param_BioClose(issuer, QOR_PARAM_WRITE, ib) != 0)
        result = -1;
    if (p7 != NULL)
        QOR_Param_Pkcs7Close(in, QOR_PARAM_READ, p7);
    return result;
}
