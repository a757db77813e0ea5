/* Parameter blocks: turning a block into the OpenSSL object an operation
 * needs and, afterwards, back into the block's form. */
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "qor_openssl/qor_param.h"
#include "qor_openssl_int.h"

#define PARAM_ERR_ARGS "%s: parametry funkce"
#define PARAM_ERR_FLAG "%s: nepodporovana hodnota parametru: flag=%i"

/* Pair this with QOR_Param_BioClose instead of BIO_free: bytes written to a memory block reach the
   block only there, and a block of the BIO kind gets its own BIO back, which must not be freed.
   QOR_PARAM_RESULT has nothing to open and gives null without a message. */
BIO *QOR_Param_BioOpen(qor_param *p, int flag)
{
    QOR_BT_FRAME_MODE1();
    if (p == NULL) {
        qor_bt_err_msg(PARAM_ERR_ARGS, __func__);
        return NULL;
    }
    if (flag == QOR_PARAM_RESULT)
        return NULL;
    if (flag != QOR_PARAM_READ && flag != QOR_PARAM_WRITE) {
        qor_bt_err_msg(PARAM_ERR_FLAG, __func__, flag);
        return NULL;
    }
    int reading = flag == QOR_PARAM_READ;
    switch (QOR_PARAM_KIND(p->type)) {
    case QOR_PARAM_FILENAME:
        return p->data ? BIO_new_file(p->data, reading ? "rb" : "wb") : NULL;
    case QOR_PARAM_FILE:
        /* BIO_CLOSE ties the caller's FILE to the BIO, so the handle in p->data is closed along
           with it and must not be used afterwards. */
        return p->data ? BIO_new_fp(p->data, BIO_CLOSE) : NULL;
    case QOR_PARAM_MEMORY:
        if (!reading)
            return BIO_new(BIO_s_mem());
        /* BIO_new_mem_buf takes an int length and reads a negative one as "use strlen", so larger
           blocks are refused. It also rejects a null buffer, hence the empty text for an empty
           block. The BIO reads the block's memory directly, which must stay in place until the
           close. */
        if (p->len > INT_MAX || (p->data == NULL && p->len > 0))
            return NULL;
        return BIO_new_mem_buf(p->data ? p->data : "", (int)p->len);
    case QOR_PARAM_BIO:
        return p->data;
    default:
        return NULL;
    }
}

int QOR_Param_BioClose(qor_param *p, int flag, BIO *bio)
{
    QOR_BT_FRAME_MODE1();
    if (p == NULL || bio == NULL) {
        qor_bt_err_msg(PARAM_ERR_ARGS, __func__);
        return -1;
    }
    switch (QOR_PARAM_KIND(p->type)) {
    case QOR_PARAM_MEMORY:
        if (flag != QOR_PARAM_READ) {
            /* The written bytes become the block's buffer, allocated with
             * OpenSSL's allocator like every memory block. */
            BUF_MEM *bm = NULL;
            if (BIO_get_mem_ptr(bio, &bm) <= 0 || bm == NULL) {
                QORint_TraceOpenSSLError();
                BIO_free(bio);
                return -1;
            }
            /* The copy is needed because BIO_free releases the BIO's own buffer. At least one byte
               is allocated, so empty output still gives a non-null pointer with length 0. */
            void *copy = qor_xcheck(OPENSSL_malloc(bm->length ? bm->length : 1));
            if (bm->length > 0)
                memcpy(copy, bm->data, bm->length);
            /* The old pointer is replaced and not freed here; a caller that still owns a buffer in
               the block must release it before writing. */
            p->data = copy;
            p->len = bm->length;
        }
        BIO_free(bio);
        return 0;
    case QOR_PARAM_FILENAME:
    case QOR_PARAM_FILE:
        BIO_free(bio);
        return 0;
    /* The BIO belongs to the caller and stays open, with its position where the operation left it. */
    case QOR_PARAM_BIO:
        return 0;
    default:
        qor_bt_err_msg("%s: nepodporovany typ vstupu/vystupu", __func__);
        return -1;
    }
}

/* Appends to a memory block, which may start out empty. Its buffer must be null or come from
   OpenSSL's allocator, and data must not point into that buffer, since growing it can move it.
   Zero bytes count as a wrong argument. */
int QOR_Param_MemAddData(qor_param *p, const void *data, size_t datasize)
{
    QOR_BT_FRAME_MODE1();
    if (p == NULL || data == NULL || datasize == 0) {
        qor_bt_err_msg(PARAM_ERR_ARGS, __func__);
        return -1;
    }
    if (QOR_PARAM_KIND(p->type) != QOR_PARAM_MEMORY) {
        qor_bt_err_msg("%s: typ vstupu/vystupu neni pamet", __func__);
        return -1;
    }
    /* Written as a subtraction so that the test itself cannot wrap; a wrapped sum would allocate
       less than is copied below. */
    if (p->len > SIZE_MAX - datasize)
        return -1;
    void *n = qor_xcheck(OPENSSL_realloc(p->data, p->len + datasize));
    memcpy((char *)n + p->len, data, datasize);
    p->data = n;
    p->len += datasize;
    return 0;
}

/* Frees the buffer but not the block structure. The pointer and length are reset, so a second call
   does no harm and the block can be filled again. */
int QOR_Param_MemFree(qor_param *p)
{
    QOR_BT_FRAME_MODE1();
    if (p == NULL) {
        qor_bt_err_msg(PARAM_ERR_ARGS, __func__);
        return -1;
    }
    if (QOR_PARAM_KIND(p->type) != QOR_PARAM_MEMORY) {
        qor_bt_err_msg("%s: typ vstupu/vystupu neni pamet", __func__);
        return -1;
    }
    OPENSSL_free(p->data);
    p->data = NULL;
    p->len = 0;
    return 0;
}

/* ---- readers and writers by format ---- */

typedef struct {
    pem_password_cb *cb;
    /* Passed on to cb when there is one; otherwise it is read as a NUL-terminated password. */
    void *u;
} PasswordSource;

/* The caller's callback, or the caller's text as the password; never a
 * prompt. */
static int SourcePasswordCb(char *buf, int size, int rwflag, void *u)
{
    const PasswordSource *src = u;
    if (src == NULL || size <= 0)
        return 0;
    if (src->cb != NULL) {
        int n = src->cb(buf, size, rwflag, src->u);
        /* OpenSSL takes the result as the number of password bytes in buf, so an answer larger
           than the buffer must not get through. */
        return n < 0 || n > size ? 0 : n;
    }
    if (src->u == NULL)
        return 0;
    size_t n = strlen(src->u);
    /* A longer password is cut to the buffer. No terminator is written, since the returned length
       marks the end. */
    if (n > (size_t)size)
        n = (size_t)size;
    memcpy(buf, src->u, n);
    return (int)n;
}

/* The PKCS#12 password: from the callback when given, else the text, else
 * none. A callback answer outside 0..255 gives no usable password. */
static int Pkcs12Password(char pass[256], pem_password_cb *keycb, void *keycbparam)
{
    /* Zeroing first keeps the text terminated: strncpy below writes at most 255 bytes and leaves
       the last one zero. */
    memset(pass, 0, 256);
    if (keycb != NULL) {
        int n = keycb(pass, 256, 0, keycbparam);
        if (n < 0 || n > 255) {
            OPENSSL_cleanse(pass, 256);
            return -1;
        }
        pass[n] = '\0';
        return 1;
    }
    if (keycbparam != NULL) {
        strncpy(pass, keycbparam, 255);
        return 1;
    }
    /* No password differs from an empty one: Bio2Evp turns 0 into a null password and 1 into the
       text, even when that is empty. */
    return 0;
}

/* ---- limits of password-based key derivation ----
 *
 * A key file or a PKCS#12 file names the work its password derivations take
 * (iteration counts, scrypt costs). A hostile count keeps OpenSSL busy for
 * hours, so every derivation a file asks for is checked before OpenSSL runs
 * it: each at most PBE_MAX_ROUNDS, all of one file together at most
 * PBE_MAX_TOTAL. Real files stay far below (OpenSSL writes 2,048 rounds,
 * other tools up to some hundred thousand). */
#define PBE_MAX_ROUNDS QOR_PBE_MAX_ROUNDS
#define PBE_MAX_TOTAL QOR_PBE_MAX_TOTAL
/* Limits the recursion of PbeChargeBags; depth counts from 0 for the bags directly in a safe. */
#define PBE_MAX_NESTING 8
/* PEM input read whole to look into it before OpenSSL does. */
#define PEM_KEY_MAX_BYTES (16 * 1024 * 1024)

/* One budget serves a whole file, so many moderate derivations are refused as well as a single
   huge one. */
typedef struct {
    int64_t spent;
    int exceeded; /* a count was read and is above a limit */
} PbeBudget;

/* Charges rounds times factor to the budget and returns 1, or returns 0 and leaves the sum
   unchanged. A missing count is charged as one round, which is the PKCS#12 default for the MAC. */
static int PbeSpend(PbeBudget *b, const ASN1_INTEGER *rounds_int, int64_t factor)
{
    int64_t rounds = 1;
    if (rounds_int != NULL && !ASN1_INTEGER_get_int64(&rounds, rounds_int)) {
        /* A positive count beyond 64 bits is beyond every limit too. */
        b->exceeded = ASN1_STRING_type(rounds_int) == V_ASN1_INTEGER;
        /* A negative number beyond 64 bits is refused too, but leaves exceeded at 0, so it is
           reported as unreadable and not as too much work. */
        return 0;
    }
    if (rounds < 1)
        rounds = 1;
    if (factor < 1)
        return 0;
    /* The division comes first so that the product on the right is formed only once it is known to
       stay within the limit. With a limit of 1000 and a factor of 8, 125 rounds would pass this
       first test and 126 would not. */
    if (rounds > PBE_MAX_ROUNDS / factor || rounds * factor > PBE_MAX_TOTAL - b->spent) {
        b->exceeded = 1;
        return 0;
    }
    b->spent += rounds * factor;
    return 1;
}

/* Charges the derivation an encryption algorithm asks for; 0 when it asks
 * for too much or its parameters do not decode. Algorithms that are no
 * password-based encryption cost nothing here (OpenSSL refuses them). */
static int PbeCharge(PbeBudget *b, const X509_ALGOR *alg)
{
    if (alg == NULL)
        return 1;
    int nid = OBJ_obj2nid(alg->algorithm);
    /* PBES2 is only a wrapper: the derivation function and its cost sit in its parameters, one
       level further down. */
    if (nid == NID_pbes2) {
        PBE2PARAM *p2 = ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter);
        if (p2 == NULL || p2->keyfunc == NULL) {
            PBE2PARAM_free(p2);
            return 0;
        }
        int ok = 1;
        int kdf = OBJ_obj2nid(p2->keyfunc->algorithm);
        if (kdf == NID_id_pbkdf2) {
            PBKDF2PARAM *k = ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p2->keyfunc->parameter);
            ok = k != NULL && PbeSpend(b, k->iter, 1);
            PBKDF2PARAM_free(k);
        } else if (kdf == NID_id_scrypt) {
            SCRYPT_PARAMS *k = ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), p2->keyfunc->parameter);
            /* The work grows with cost x block size x parallelism. */
            int64_t r = 0, par = 0;
            ok = k != NULL && k->costParameter != NULL && ASN1_INTEGER_get_int64(&r, k->blockSize) &&
                 ASN1_INTEGER_get_int64(&par, k->parallelizationParameter) && r >= 1 && par >= 1;
            /* Both factors are tested alone before they are multiplied, to keep the product from
               overflowing. */
            if (ok && (r > PBE_MAX_ROUNDS || par > PBE_MAX_ROUNDS || r * par > PBE_MAX_ROUNDS)) {
                b->exceeded = 1;
                ok = 0;
            }
            /* The cost parameter takes the place of the rounds: cost 16384, block size 8 and
               parallelism 1 are charged as 131072. */
            ok = ok && PbeSpend(b, k->costParameter, r * par);
            SCRYPT_PARAMS_free(k);
        }
        PBE2PARAM_free(p2);
        return ok;
    }
    /* The lookup tells whether the algorithm is an older scheme that encrypts directly from a
       password; those carry their salt and count in a PBEPARAM. */
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, NULL, NULL, NULL))
        return 1;
    PBEPARAM *p1 = ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter);
    int ok = p1 != NULL && PbeSpend(b, p1->iter, 1);
    PBEPARAM_free(p1);
    return ok;
}

/* Charges the encrypted keys among the bags and goes down into nested bag lists, stopping at the
   first refusal. Nothing is decrypted here. A null list passes, because its count is -1 and the
   loop does not run. */
static int PbeChargeBags(PbeBudget *b, const STACK_OF(PKCS12_SAFEBAG) *bags, int depth)
{
    if (depth > PBE_MAX_NESTING)
        return 0;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); i++) {
        const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, i);
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_pkcs8ShroudedKeyBag: {
            const X509_ALGOR *alg = NULL;
            const X509_SIG *p8 = PKCS12_SAFEBAG_get0_pkcs8(bag);
            if (p8 != NULL)
                X509_SIG_get0(p8, &alg, NULL);
            if (!PbeCharge(b, alg))
                return 0;
            break;
        }
        case NID_safeContentsBag:
            if (!PbeChargeBags(b, PKCS12_SAFEBAG_get0_safes(bag), depth + 1))
                return 0;
            break;
        default:
            break;
        }
    }
    return 1;
}

/* A file whose costs cannot be read counts as outside the limits as well. */
int QOR_Param_Pkcs12WithinLimits(PKCS12 *p12, const char *pass)
{
    return QOR_Param_Pkcs12Limits(p12, pass) == QOR_PBE_WITHIN;
}

int QOR_Param_Pkcs12Limits(PKCS12 *p12, const char *pass)
{
    return QOR_Param_Pkcs12LimitsOpening(p12, pass, NULL);
}

/* Adds up the MAC's rounds, then opens safe by safe, charging an encrypted safe before it is
   decrypted and the key bags inside it afterwards. The MAC is not verified here. When opened is
   given it may receive the decrypted safes, which the caller frees with sk_PKCS7_pop_free; it can
   be null even on success. */
int QOR_Param_Pkcs12LimitsOpening(PKCS12 *p12, const char *pass, STACK_OF(PKCS7) **opened)
{
    QOR_BT_FRAME_MODE1();
    /* Cleared before the first return, so the caller can test or free it whatever the result. */
    if (opened != NULL)
        *opened = NULL;
    if (p12 == NULL)
        return QOR_PBE_UNREADABLE;
    PbeBudget b = {0, 0};
    if (PKCS12_mac_present(p12)) {
        const ASN1_INTEGER *iter = NULL;
        const X509_ALGOR *macalg = NULL;
        PKCS12_get0_mac(NULL, &macalg, NULL, &iter, p12);
        /* A PBMAC1 MAC takes its rounds from its own parameters, which are
         * not counted here: OpenSSL 3.4 and later would spend them all. */
        const ASN1_OBJECT *macoid = NULL;
        if (macalg != NULL)
            X509_ALGOR_get0(&macoid, NULL, NULL, macalg);
        if (macoid != NULL && OBJ_obj2nid(macoid) == NID_pbmac1)
            return QOR_PBE_TOO_MUCH_WORK;
        /* PKCS12_parse may check the MAC with two forms of no password. */
        int tries = pass == NULL || *pass == '\0' ? 2 : 1;
        /* The count is charged once per try: 2048 rounds with an empty password cost 4096. */
        for (int t = 0; t < tries; t++)
            if (!PbeSpend(&b, iter, 1))
                return b.exceeded ? QOR_PBE_TOO_MUCH_WORK : QOR_PBE_UNREADABLE;
    }
    /* Kept only for a password given and a MAC to check it: the one case
     * where PKCS12_parse reads the safes with that password alone. */
    STACK_OF(PKCS7) *plain = NULL;
    if (opened != NULL && pass != NULL && *pass != '\0' && PKCS12_mac_present(p12))
        plain = sk_PKCS7_new_null();
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
    int ok = 1;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); i++) {
        PKCS7 *p7 = sk_PKCS7_value(safes, i);
        STACK_OF(PKCS12_SAFEBAG) *bags = NULL;
        switch (OBJ_obj2nid(p7->type)) {
        case NID_pkcs7_data:
            bags = PKCS12_unpack_p7data(p7);
            break;
        case NID_pkcs7_encrypted: {
            const X509_ALGOR *alg = p7->d.encrypted != NULL && p7->d.encrypted->enc_data != NULL
                                        ? p7->d.encrypted->enc_data->algorithm
                                        : NULL;
            /* No password can mean null or an empty text, and files differ in which one they were
               made with. The caller's form is tried first, then the other. */
            const char *forms[2] = {pass, pass == NULL ? "" : NULL};
            int nforms = pass == NULL || *pass == '\0' ? 2 : 1;
            for (int f = 0; ok && bags == NULL && f < nforms; f++) {
                /* Each attempt runs the whole derivation again, so it is charged again, and before
                   the decryption starts. */
                ok = PbeCharge(&b, alg);
                if (ok) {
                    /* A failed attempt is expected here; the mark keeps its errors out of the
                       caller's queue. */
                    ERR_set_mark();
                    bags = PKCS12_unpack_p7encdata(p7, forms[f], -1);
                    ERR_pop_to_mark();
                }
            }
            break;
        }
        default:
            break;
        }
        /* When no password form opens the safe, bags is null and ok stays 1, so a wrong password
           is not reported as too much work. */
        if (ok && bags != NULL)
            ok = PbeChargeBags(&b, bags, 0);
        if (plain != NULL) {
            /* Each safe's bags as plain data, in the order of the safes. */
            PKCS7 *data = bags != NULL ? PKCS12_pack_p7data(bags) : NULL;
            /* One safe that cannot be repacked drops the whole set, so the caller does not get a
               list with gaps. */
            if (data == NULL || !sk_PKCS7_push(plain, data)) {
                PKCS7_free(data);
                sk_PKCS7_pop_free(plain, PKCS7_free);
                plain = NULL;
            }
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    if (ok && plain != NULL && sk_PKCS7_num(plain) > 0) {
        *opened = plain;
        /* Ownership has passed to the caller; without this the free below would destroy the stack
           just handed out. */
        plain = NULL;
    }
    sk_PKCS7_pop_free(plain, PKCS7_free);
    if (ok)
        return QOR_PBE_WITHIN;
    qor_bt_err_msg("PKCS#12 vyzaduje prilis mnoho prace pri odvozeni klice z hesla");
    return b.exceeded ? QOR_PBE_TOO_MUCH_WORK : QOR_PBE_UNREADABLE;
}

/* Reads the BIO to its end, because the text is needed twice: once to charge the encrypted blocks
   and once to load the key. Nothing behind the key can therefore be read from the same BIO
   afterwards. */
EVP_PKEY *QOR_Param_ReadPemKey(BIO *bio, pem_password_cb *cb, void *u)
{
    QOR_BT_FRAME_MODE1();
    if (bio == NULL)
        return NULL;
    void *text = NULL;
    int len = QORint_Bio2MemLimit(bio, &text, PEM_KEY_MAX_BYTES);
    if (len < 0)
        return NULL;
    int ok = 1;
    PbeBudget b = {0};
    BIO *scan = BIO_new_mem_buf(text ? text : "", len);
    ERR_set_mark();
    /* Walks all PEM blocks up to the first failed read, which is normally the end of the text.
       That failure leaves an error, which is dropped at the mark after the loop. */
    for (;;) {
        char *name = NULL, *header = NULL;
        unsigned char *data = NULL;
        long dlen = 0;
        if (scan == NULL || !PEM_read_bio(scan, &name, &header, &data, &dlen))
            break;
        /* Only this block type names a derivation cost. Old-style encrypted keys carry no round
           count in the file. */
        if (strcmp(name, PEM_STRING_PKCS8) == 0) {
            const unsigned char *p = data;
            X509_SIG *p8 = d2i_X509_SIG(NULL, &p, dlen);
            const X509_ALGOR *alg = NULL;
            if (p8 != NULL)
                X509_SIG_get0(p8, &alg, NULL);
            ok = PbeCharge(&b, alg);
            X509_SIG_free(p8);
        }
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_free(data);
        if (!ok)
            break;
    }
    ERR_pop_to_mark();
    BIO_free(scan);
    EVP_PKEY *key = NULL;
    if (ok) {
        /* The scan has used up its BIO, so the key is loaded from a fresh one over the same bytes. */
        BIO *in = BIO_new_mem_buf(text ? text : "", len);
        key = in ? PEM_read_bio_PrivateKey(in, NULL, cb, u) : NULL;
        BIO_free(in);
    } else {
        qor_bt_err_msg("klic vyzaduje prilis mnoho prace pri odvozeni klice z hesla");
    }
    /* The text may hold an unencrypted private key, so it is wiped before the memory is given
       back. */
    if (text != NULL)
        OPENSSL_cleanse(text, (size_t)len);
    free(text);
    return key;
}

/* Both outputs are optional, and a part that nobody asked for is freed. On failure the caller's
   pointers are left as they were, so they must be set to null beforehand. */
static int Pkcs12Parse(BIO *bio, const char *pass, EVP_PKEY **key, X509 **cert)
{
    PKCS12 *p12 = d2i_PKCS12_bio(bio, NULL);
    if (p12 == NULL)
        return 0;
    /* This must come before PKCS12_parse, which runs the derivations the file asks for. */
    if (!QOR_Param_Pkcs12WithinLimits(p12, pass)) {
        PKCS12_free(p12);
        return 0;
    }
    EVP_PKEY *k = NULL;
    X509 *c = NULL;
    int ok = PKCS12_parse(p12, pass, &k, &c, NULL);
    PKCS12_free(p12);
    if (ok && key != NULL)
        *key = k;
    else
        EVP_PKEY_free(k);
    if (ok && cert != NULL)
        *cert = c;
    else
        X509_free(c);
    return ok;
}

static EVP_PKEY *Bio2Evp(BIO *bio, int type, pem_password_cb *keycb, void *keycbparam)
{
    /* OpenObject passes on the result of the open unchecked, so a null BIO must be accepted here. */
    if (bio == NULL)
        return NULL;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM: {
        PasswordSource src = {keycb, keycbparam};
        return QOR_Param_ReadPemKey(bio, SourcePasswordCb, &src);
    }
    case QOR_PARAM_DER:
        return d2i_PrivateKey_bio(bio, NULL);
    case QOR_PARAM_PKCS12: {
        char pass[256];
        int have = Pkcs12Password(pass, keycb, keycbparam);
        EVP_PKEY *key = NULL;
        if (have >= 0)
            Pkcs12Parse(bio, have ? pass : NULL, &key, NULL);
        /* The password lies on the stack and is wiped on the way out, whether or not the file
           could be read. */
        OPENSSL_cleanse(pass, sizeof(pass));
        return key;
    }
    default:
        return NULL;
    }
}

static int Evp2Bio(BIO *bio, int type, pem_password_cb *keycb, void *keycbparam, EVP_PKEY *key)
{
    if (bio == NULL || key == NULL)
        return 0;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM: {
        /* The cipher is used only when there is a password source; with neither a callback nor a
           text the key is written unencrypted. */
        const EVP_CIPHER *cipher = keycb || keycbparam ? EVP_des_ede3_cbc() : NULL;
        PasswordSource src = {keycb, keycbparam};
        return PEM_write_bio_PrivateKey(bio, key, cipher, NULL, 0, SourcePasswordCb, &src);
    }
    case QOR_PARAM_DER:
        return i2d_PrivateKey_bio(bio, key);
    default:
        return 0;
    }
}

static X509 *Bio2X509(BIO *bio, int type)
{
    if (bio == NULL)
        return NULL;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM:
        return PEM_read_bio_X509(bio, NULL, QORint_NoPasswordCb, NULL);
    case QOR_PARAM_DER:
        return d2i_X509_bio(bio, NULL);
    case QOR_PARAM_PKCS12: {
        X509 *cert = NULL;
        /* No password can be given on this path, so the certificate is found only in files that
           open with none or an empty one. */
        Pkcs12Parse(bio, NULL, NULL, &cert);
        return cert;
    }
    default:
        return NULL;
    }
}

static int X5092Bio(BIO *bio, int type, X509 *x)
{
    if (bio == NULL || x == NULL)
        return 0;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM:
        return PEM_write_bio_X509(bio, x);
    case QOR_PARAM_DER:
        return i2d_X509_bio(bio, x);
    default:
        return 0;
    }
}

/* Collects certificates until a read fails. Input without a readable certificate gives an empty
   stack and not null, and a damaged certificate ends the list without an error. */
static STACK_OF(X509) *Bio2X509Stack(BIO *bio, int type)
{
    int format = QOR_PARAM_FORMAT(type);
    /* Other formats are refused here, because in the loop they would look like an empty list. */
    if (bio == NULL || (format != QOR_PARAM_PEM && format != QOR_PARAM_DER && format != QOR_PARAM_PKCS12))
        return NULL;
    STACK_OF(X509) *sk = sk_X509_new_null();
    if (sk == NULL)
        return NULL;
    for (;;) {
        /* The read that finds no further certificate leaves no error. */
        ERR_set_mark();
        X509 *x = Bio2X509(bio, type);
        if (x == NULL) {
            ERR_pop_to_mark();
            break;
        }
        /* After a success just the mark is removed, so that marks do not pile up with every
           certificate. */
        ERR_clear_last_mark();
        if (!sk_X509_push(sk, x)) {
            X509_free(x);
            sk_X509_pop_free(sk, X509_free);
            return NULL;
        }
        /* A PKCS#12 file is one object and yields one certificate; the BIO has been read by then. */
        if (format == QOR_PARAM_PKCS12)
            break;
    }
    return sk;
}

/* Writes the certificates one after another and stops at the first failure, leaving the earlier
   ones in the output. An empty stack succeeds and writes nothing. */
static int X509Stack2Bio(BIO *bio, int type, STACK_OF(X509) *sk)
{
    if (bio == NULL || sk == NULL)
        return 0;
    for (int i = 0; i < sk_X509_num(sk); i++)
        if (!X5092Bio(bio, type, sk_X509_value(sk, i)))
            return 0;
    return 1;
}

static PKCS7 *Bio2Pkcs7(BIO *bio, int type)
{
    if (bio == NULL)
        return NULL;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM:
        return PEM_read_bio_PKCS7(bio, NULL, QORint_NoPasswordCb, NULL);
    case QOR_PARAM_DER:
        return d2i_PKCS7_bio(bio, NULL);
    default:
        return NULL;
    }
}

static int PKCS72Bio(BIO *bio, int type, PKCS7 *p7)
{
    if (bio == NULL || p7 == NULL)
        return 0;
    switch (QOR_PARAM_FORMAT(type)) {
    case QOR_PARAM_PEM:
        return PEM_write_bio_PKCS7(bio, p7);
    case QOR_PARAM_DER:
        return i2d_PKCS7_bio(bio, p7);
    default:
        return 0;
    }
}

/* ---- the object families share one open and one close ---- */

typedef struct {
    /* A block of this kind holds the object itself, so it is passed by pointer without encoding or
       decoding. */
    int kind;
    /* Stored as the block's length when it takes over an object; it says nothing about the encoded
       size. */
    size_t size;
    /* Must accept a null BIO and return null for it. */
    void *(*read)(BIO *bio, int type, pem_password_cb *cb, void *u);
    /* Returns nonzero on success and leaves obj to the caller, since CloseObject destroys it
       afterwards. */
    int (*write)(BIO *bio, int type, pem_password_cb *cb, void *u, void *obj);
    void *(*create)(void);
    void (*destroy)(void *obj);
} ObjectFamily;

/* These small adapters give the typed functions the exact signatures of ObjectFamily. Calling them
   through cast function pointers instead would be undefined behaviour in C. */
static void *ReadEvp(BIO *b, int t, pem_password_cb *cb, void *u)
{
    return Bio2Evp(b, t, cb, u);
}
static int WriteEvp(BIO *b, int t, pem_password_cb *cb, void *u, void *o)
{
    return Evp2Bio(b, t, cb, u, o);
}
static void *NewEvp(void)
{
    return EVP_PKEY_new();
}
static void FreeEvp(void *o)
{
    EVP_PKEY_free(o);
}

static void *ReadX509(BIO *b, int t, pem_password_cb *cb, void *u)
{
    (void)cb;
    (void)u;
    return Bio2X509(b, t);
}
static int WriteX509(BIO *b, int t, pem_password_cb *cb, void *u, void *o)
{
    (void)cb;
    (void)u;
    return X5092Bio(b, t, o);
}
static void *NewX509(void)
{
    return X509_new();
}
static void FreeX509(void *o)
{
    X509_free(o);
}

static void *ReadStack(BIO *b, int t, pem_password_cb *cb, void *u)
{
    (void)cb;
    (void)u;
    return Bio2X509Stack(b, t);
}
static int WriteStack(BIO *b, int t, pem_password_cb *cb, void *u, void *o)
{
    (void)cb;
    (void)u;
    return X509Stack2Bio(b, t, o);
}
static void *NewStack(void)
{
    return sk_X509_new_null();
}
/* Frees the certificates along with the stack, so a certificate that must outlive it needs its own
   reference. */
static void FreeStack(void *o)
{
    sk_X509_pop_free(o, X509_free);
}

static void *ReadPkcs7(BIO *b, int t, pem_password_cb *cb, void *u)
{
    (void)cb;
    (void)u;
    return Bio2Pkcs7(b, t);
}
static int WritePkcs7(BIO *b, int t, pem_password_cb *cb, void *u, void *o)
{
    (void)cb;
    (void)u;
    return PKCS72Bio(b, t, o);
}
static void *NewPkcs7(void)
{
    return PKCS7_new();
}
static void FreePkcs7(void *o)
{
    PKCS7_free(o);
}

static const ObjectFamily EVP_FAMILY = {QOR_PARAM_EVP, sizeof(void *), ReadEvp, WriteEvp, NewEvp, FreeEvp};
static const ObjectFamily X509_FAMILY = {QOR_PARAM_X509, sizeof(void *), ReadX509, WriteX509, NewX509, FreeX509};
static const ObjectFamily STACK_FAMILY = {QOR_PARAM_X509STACK, sizeof(void *), ReadStack,
                                          WriteStack,          NewStack,       FreeStack};
static const ObjectFamily PKCS7_FAMILY = {QOR_PARAM_PKCS7, sizeof(PKCS7), ReadPkcs7, WritePkcs7, NewPkcs7, FreePkcs7};

/* Reading lends out the block's own object or decodes a new one; writing creates an empty object
   and does not touch the block yet. The result goes to CloseObject with the same flag, which knows
   from the block's kind who owns it. */
static void *OpenObject(const ObjectFamily *f, const char *fname, qor_param *p, int flag, pem_password_cb *cb, void *u)
{
    if (p == NULL) {
        qor_bt_err_msg(PARAM_ERR_ARGS, fname);
        return NULL;
    }
    if (flag == QOR_PARAM_READ) {
        if (QOR_PARAM_KIND(p->type) == f->kind)
            return p->data;
        BIO *bio = QOR_Param_BioOpen(p, QOR_PARAM_READ);
        void *obj = f->read(bio, p->type, cb, u);
        if (obj == NULL)
            QORint_TraceOpenSSLError();
        if (bio != NULL)
            QOR_Param_BioClose(p, QOR_PARAM_READ, bio);
        return obj;
    }
    if (flag == QOR_PARAM_WRITE) {
        void *obj = f->create();
        if (obj == NULL)
            QORint_TraceOpenSSLError();
        return obj;
    }
    if (flag != QOR_PARAM_RESULT)
        qor_bt_err_msg(PARAM_ERR_FLAG, fname, flag);
    return NULL;
}

/* Except for reading, this takes ownership of obj: the block keeps it, or it is encoded and
   destroyed even when writing fails. Only the argument error leaves obj with the caller. */
static int CloseObject(const ObjectFamily *f, const char *fname, qor_param *p, int flag, pem_password_cb *cb, void *u,
                       void *obj)
{
    if (p == NULL || obj == NULL) {
        qor_bt_err_msg(PARAM_ERR_ARGS, fname);
        return -1;
    }
    if (flag == QOR_PARAM_READ) {
        /* A lent object still belongs to the block; only a decoded one is destroyed. The block's
           type must therefore not change between open and close. */
        if (QOR_PARAM_KIND(p->type) != f->kind)
            f->destroy(obj);
        return 0;
    }
    /* QOR_PARAM_RESULT arrives here like a write: the open gave no object, and the caller hands in
       one that it got elsewhere. */
    if (QOR_PARAM_KIND(p->type) == f->kind) {
        p->data = obj;
        p->len = f->size;
        return 0;
    }
    BIO *bio = QOR_Param_BioOpen(p, QOR_PARAM_WRITE);
    int written = bio != NULL && f->write(bio, p->type, cb, u, obj);
    f->destroy(obj);
    /* The close runs even after a failed write, so that the BIO is released. A memory block may
       then hold partial output although the result is -1, and still needs QOR_Param_MemFree. */
    int closed = bio != NULL && QOR_Param_BioClose(p, QOR_PARAM_WRITE, bio) == 0;
    if (!written || !closed) {
        QORint_TraceOpenSSLError();
        return -1;
    }
    return 0;
}

/* The password is used for PEM and PKCS#12 input. Without a callback, keycbparam itself is taken
   as the password text. */
EVP_PKEY *QOR_Param_EvpOpen(qor_param *p, int flag, pem_password_cb *keycb, void *keycbparam)
{
    QOR_BT_FRAME_MODE1();
    return OpenObject(&EVP_FAMILY, __func__, p, flag, keycb, keycbparam);
}

/* On writing, a password encrypts PEM output; DER output ignores it. */
int QOR_Param_EvpClose(qor_param *p, int flag, pem_password_cb *keycb, void *keycbparam, EVP_PKEY *evp)
{
    QOR_BT_FRAME_MODE1();
    return CloseObject(&EVP_FAMILY, __func__, p, flag, keycb, keycbparam, evp);
}

X509 *QOR_Param_X509Open(qor_param *p, int flag)
{
    QOR_BT_FRAME_MODE1();
    return OpenObject(&X509_FAMILY, __func__, p, flag, NULL, NULL);
}

int QOR_Param_X509Close(qor_param *p, int flag, X509 *x509)
{
    QOR_BT_FRAME_MODE1();
    return CloseObject(&X509_FAMILY, __func__, p, flag, NULL, NULL, x509);
}

/* Success does not mean that a certificate was found: check the number in the stack. */
STACK_OF(X509) *QOR_Param_X509StackOpen(qor_param *p, int flag)
{
    QOR_BT_FRAME_MODE1();
    return OpenObject(&STACK_FAMILY, __func__, p, flag, NULL, NULL);
}

/* Certificates in a decoded or written-out stack are freed with it, so pointers taken from it end
   here. */
int QOR_Param_X509StackClose(qor_param *p, int flag, STACK_OF(X509) *x509stack)
{
    QOR_BT_FRAME_MODE1();
    return CloseObject(&STACK_FAMILY, __func__, p, flag, NULL, NULL, x509stack);
}

/* Encoded input must be PEM or DER; other formats give null. */
PKCS7 *QOR_Param_Pkcs7Open(qor_param *p, int flag)
{
    QOR_BT_FRAME_MODE1();
    return OpenObject(&PKCS7_FAMILY, __func__, p, flag, NULL, NULL);
}

int QOR_Param_Pkcs7Close(qor_param *p, int flag, PKCS7 *pkcs7)
{
    QOR_BT_FRAME_MODE1();
    return CloseObject(&PKCS7_FAMILY, __func__, p, flag, NULL, NULL, pkcs7);
}
