/* Makes long-term CAdES signatures for the tests with OpenSSL alone, so
 * that the library is checked against an encoder that shares none of its
 * code:
 *
 *   cades_lta_gen <pki directory> <kind> <output prefix> [<CRL file>|none [<OCSP file>...]]
 *
 * The PKI directory is the one of tests/fixtures/make-cades-lta.sh. The
 * signature goes to <prefix>.p7s; for each archive time-stamp i (from 1, in
 * the order they were added) <prefix>.ats<i>.input holds the bytes its
 * message imprint covers and <prefix>.ats<i>.token the token.
 *
 * Kinds:
 *   b             signing-certificate-v2 only (CAdES-B)
 *   t             with a signature time-stamp
 *   lt            as t, with certificates and a CRL in the SignedData
 *   lta           as lt, with certificate-values, revocation-values and one
 *                 archive time-stamp v3 carrying an ats-hash-index-v3
 *   lta-detached  lta over detached content
 *   lta2          lta with a second archive time-stamp over the first
 *   cert-removed  lta, then a listed certificate taken out of the SignedData
 *   certval-changed lta, then the certificate-values attribute changed
 *   crl-dropped   lta, then the CRL taken out of the SignedData
 *   ats1-changed  lta2, then the first archive time-stamp replaced by
 *                 another token over the same input
 *   alg-mismatch  lta, the archive token's imprint made with SHA-512 while
 *                 its index is a SHA-256 one
 *   index-v1      lta with a version 1 ats-hash-index (whole attributes)
 *   no-index      lta whose archive token carries no ats-hash-index
 *
 * The CRL put in is root.crl.der of the PKI directory, or the DER file named
 * after the prefix (in that directory); "none" puts in no CRL (nor the
 * revocation-values attribute). OCSP response files named after it (DER,
 * in that directory) go into the SignedData's revocation choices as other
 * revocation information (RFC 5940) before the archive time-stamps, whose
 * indexes list them; OpenSSL writes those choices in DER order.
 *
 * Times: signature time-stamp 300 days ago, archive time-stamps 200 and 100
 * days ago (the replacement first one 150 days ago). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>

#define DAY 86400L

static const char* OID_SIG_TS = "1.2.840.113549.1.9.16.2.14";
static const char* OID_CERT_VALUES = "1.2.840.113549.1.9.16.2.23";
static const char* OID_REV_VALUES = "1.2.840.113549.1.9.16.2.24";
static const char* OID_ATS_V3 = "0.4.0.1733.2.4";
static const char* OID_INDEX_V1 = "0.4.0.1733.2.5";
static const char* OID_INDEX_V3 = "0.4.0.19122.1.5";

static void die(const char* what) {
    fprintf(stderr, "cades_lta_gen: %s\n", what);
    ERR_print_errors_fp(stderr);
    exit(1);
}

/* ---- growing byte buffers ---- */

typedef struct {
    unsigned char* p;
    size_t n;
} Buf;

static void buf_add(Buf* b, const void* data, size_t n) {
    b->p = realloc(b->p, b->n + n + 1);
    if (b->p == NULL) die("out of memory");
    if (n) memcpy(b->p + b->n, data, n);
    b->n += n;
}

static void buf_header(Buf* b, unsigned char tag, size_t len) {
    unsigned char h[6];
    size_t k = 0;
    h[k++] = tag;
    if (len < 0x80) {
        h[k++] = (unsigned char)len;
    } else if (len < 0x100) {
        h[k++] = 0x81;
        h[k++] = (unsigned char)len;
    } else if (len < 0x10000) {
        h[k++] = 0x82;
        h[k++] = (unsigned char)(len >> 8);
        h[k++] = (unsigned char)len;
    } else {
        h[k++] = 0x83;
        h[k++] = (unsigned char)(len >> 16);
        h[k++] = (unsigned char)(len >> 8);
        h[k++] = (unsigned char)len;
    }
    buf_add(b, h, k);
}

/* tag + length + the bytes of `inner` */
static Buf wrap(unsigned char tag, const Buf* inner) {
    Buf b = {0};
    buf_header(&b, tag, inner->n);
    buf_add(&b, inner->p, inner->n);
    return b;
}

#define ADD_DER(buf, i2d, obj)              \
    do {                                    \
        unsigned char* der_ = NULL;         \
        int n_ = i2d(obj, &der_);           \
        if (n_ <= 0) die("encoding " #obj); \
        buf_add(buf, der_, (size_t)n_);     \
        OPENSSL_free(der_);                 \
    } while (0)

static void write_file(const char* prefix, const char* suffix, const Buf* b) {
    char path[4096];
    snprintf(path, sizeof(path), "%s%s", prefix, suffix);
    FILE* f = fopen(path, "wb");
    if (f == NULL || fwrite(b->p, 1, b->n, f) != b->n || fclose(f) != 0) die(path);
}

static Buf digest(const EVP_MD* md, const void* data, size_t n) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!EVP_Digest(data, n, out, &len, md, NULL)) die("digest");
    Buf b = {0};
    buf_add(&b, out, len);
    return b;
}

/* ---- the PKI ---- */

static const char* g_dir;

static FILE* open_in(const char* name) {
    char path[4096];
    snprintf(path, sizeof(path), "%s/%s", g_dir, name);
    FILE* f = fopen(path, "rb");
    if (f == NULL) die(path);
    return f;
}

static X509* load_cert(const char* name) {
    FILE* f = open_in(name);
    X509* x = PEM_read_X509(f, NULL, NULL, NULL);
    fclose(f);
    if (x == NULL) die(name);
    return x;
}

static EVP_PKEY* load_key(const char* name) {
    FILE* f = open_in(name);
    EVP_PKEY* k = PEM_read_PrivateKey(f, NULL, NULL, NULL);
    fclose(f);
    if (k == NULL) die(name);
    return k;
}

static X509 *g_root, *g_signer, *g_tsa, *g_other;
static EVP_PKEY *g_signer_key, *g_tsa_key;
static X509_CRL* g_crl;

/* ---- time-stamp tokens made here with OpenSSL's TSA code ---- */

static long g_token_time;
static long g_serial = 100;

static int time_cb(TS_RESP_CTX* ctx, void* data, long* sec, long* usec) {
    (void)ctx;
    (void)data;
    *sec = g_token_time;
    *usec = 0;
    return 1;
}

static ASN1_INTEGER* serial_cb(TS_RESP_CTX* ctx, void* data) {
    (void)ctx;
    (void)data;
    ASN1_INTEGER* s = ASN1_INTEGER_new();
    ASN1_INTEGER_set(s, g_serial++);
    return s;
}

/* A token over `imprint` (a digest made with `md`) dated `when`; with
 * `index_oid`, the index value goes into the token's signer info as an
 * unsigned attribute of that type. */
static Buf make_token(const EVP_MD* md, const Buf* imprint, long when, const char* index_oid, const Buf* index) {
    TS_REQ* req = TS_REQ_new();
    TS_MSG_IMPRINT* mi = TS_MSG_IMPRINT_new();
    X509_ALGOR* alg = X509_ALGOR_new();
    X509_ALGOR_set_md(alg, md);
    TS_MSG_IMPRINT_set_algo(mi, alg);
    TS_MSG_IMPRINT_set_msg(mi, imprint->p, (int)imprint->n);
    TS_REQ_set_version(req, 1);
    TS_REQ_set_msg_imprint(req, mi);
    TS_REQ_set_cert_req(req, 1);
    X509_ALGOR_free(alg);
    TS_MSG_IMPRINT_free(mi);

    BIO* query = BIO_new(BIO_s_mem());
    if (!i2d_TS_REQ_bio(query, req)) die("time-stamp query");
    TS_REQ_free(req);

    TS_RESP_CTX* ctx = TS_RESP_CTX_new();
    ASN1_OBJECT* policy = OBJ_txt2obj("1.2.3.4.1", 1);
    STACK_OF(X509)* chain = sk_X509_new_null();
    sk_X509_push(chain, g_root);
    if (!TS_RESP_CTX_set_signer_cert(ctx, g_tsa) || !TS_RESP_CTX_set_signer_key(ctx, g_tsa_key) ||
        !TS_RESP_CTX_set_def_policy(ctx, policy) || !TS_RESP_CTX_add_md(ctx, md) ||
        !TS_RESP_CTX_set_certs(ctx, chain) || !TS_RESP_CTX_set_signer_digest(ctx, EVP_sha256()) ||
        !TS_RESP_CTX_set_ess_cert_id_digest(ctx, EVP_sha256()))
        die("time-stamp context");
    TS_RESP_CTX_set_time_cb(ctx, time_cb, NULL);
    TS_RESP_CTX_set_serial_cb(ctx, serial_cb, NULL);
    g_token_time = when;
    TS_RESP* resp = TS_RESP_create_response(ctx, query);
    if (resp == NULL || ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(TS_RESP_get_status_info(resp))) != 0)
        die("time-stamp response");
    PKCS7* token = TS_RESP_get_token(resp);

    if (index_oid != NULL) {
        int nid = OBJ_txt2nid(index_oid);
        if (nid == NID_undef) nid = OBJ_create(index_oid, NULL, NULL);
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(token), 0);
        ASN1_STRING* value = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
        ASN1_STRING_set(value, index->p, (int)index->n);
        if (si == NULL || !PKCS7_add_attribute(si, nid, V_ASN1_SEQUENCE, value)) die("index attribute");
    }
    Buf out = {0};
    ADD_DER(&out, i2d_PKCS7, token);
    TS_RESP_free(resp);
    TS_RESP_CTX_free(ctx);
    sk_X509_free(chain);
    ASN1_OBJECT_free(policy);
    BIO_free(query);
    return out;
}

/* ---- DER elements ---- */

typedef struct {
    const unsigned char *start, *content;
    size_t total, len;
    unsigned char tag;
} El;

static int read_el(const unsigned char* p, size_t avail, El* e) {
    if (avail < 2) return 0;
    size_t pos = 2, len = p[1];
    if (len & 0x80) {
        size_t n = len & 0x7F;
        if (n == 0 || n > 3 || avail < 2 + n) return 0;
        len = 0;
        for (size_t i = 0; i < n; i++) len = (len << 8) | p[pos++];
    }
    if (len > avail - pos) return 0;
    e->start = p;
    e->tag = p[0];
    e->content = p + pos;
    e->len = len;
    e->total = pos + len;
    return 1;
}

/* The content type and the SignedData of the ContentInfo `in`. */
static void signed_data(const Buf* in, El* oid, El* sd) {
    El ci, exp;
    if (!read_el(in->p, in->n, &ci) || !read_el(ci.content, ci.len, oid) ||
        !read_el(oid->start + oid->total, ci.len - oid->total, &exp) || !read_el(exp.content, exp.len, sd))
        die("SignedData layout");
}

/* A ContentInfo of the content type `oid` around the SignedData fields
 * `body`. */
static Buf content_info(const El* oid, const Buf* body) {
    Buf sdw = wrap(0x30, body), expw = wrap(0xA0, &sdw), inner = {0};
    buf_add(&inner, oid->start, oid->total);
    buf_add(&inner, expw.p, expw.n);
    Buf out = wrap(0x30, &inner);
    free(sdw.p);
    free(expw.p);
    free(inner.p);
    return out;
}

/* ---- the signer info ---- */

static CMS_SignerInfo* signer_of(CMS_ContentInfo* cms) { return sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms), 0); }

static void add_unsigned(CMS_SignerInfo* si, const char* oid, const Buf* value) {
    if (!CMS_unsigned_add1_attr_by_txt(si, oid, V_ASN1_SEQUENCE, value->p, (int)value->n)) die("unsigned attribute");
}

static void delete_unsigned(CMS_SignerInfo* si, const char* oid, int nth) {
    ASN1_OBJECT* obj = OBJ_txt2obj(oid, 1);
    int loc = -1;
    for (int i = 0; i <= nth; i++) loc = CMS_unsigned_get_attr_by_OBJ(si, obj, loc);
    ASN1_OBJECT_free(obj);
    if (loc < 0) die("attribute to delete");
    X509_ATTRIBUTE_free(CMS_unsigned_delete_attr(si, loc));
}

static int cmp_der(const void* a, const void* b) {
    const Buf *x = a, *y = b;
    size_t n = x->n < y->n ? x->n : y->n;
    int c = memcmp(x->p, y->p, n);
    return c ? c : (x->n < y->n ? -1 : x->n > y->n);
}

/* The SignerInfo fields an archive time-stamp covers, built from OpenSSL's
 * accessors: version, sid, digestAlgorithm, signedAttrs as [0] (a DER SET
 * OF, so sorted), signatureAlgorithm, signature. */
static void add_signer_fields(Buf* b, CMS_SignerInfo* si) {
    ASN1_OCTET_STRING* keyid = NULL;
    X509_NAME* issuer = NULL;
    ASN1_INTEGER* serial = NULL;
    if (!CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial) || issuer == NULL) die("signer identifier");
    static const unsigned char version1[] = {0x02, 0x01, 0x01};
    buf_add(b, version1, sizeof(version1));
    Buf ias = {0};
    ADD_DER(&ias, i2d_X509_NAME, issuer);
    ADD_DER(&ias, i2d_ASN1_INTEGER, serial);
    Buf sid = wrap(0x30, &ias);
    buf_add(b, sid.p, sid.n);

    X509_ALGOR *dig = NULL, *sig = NULL;
    CMS_SignerInfo_get0_algs(si, NULL, NULL, &dig, &sig);
    ADD_DER(b, i2d_X509_ALGOR, dig);

    int count = CMS_signed_get_attr_count(si);
    Buf* attrs = calloc((size_t)count + 1, sizeof(Buf));
    for (int i = 0; i < count; i++) ADD_DER(&attrs[i], i2d_X509_ATTRIBUTE, CMS_signed_get_attr(si, i));
    qsort(attrs, (size_t)count, sizeof(Buf), cmp_der);
    Buf set = {0};
    for (int i = 0; i < count; i++) {
        buf_add(&set, attrs[i].p, attrs[i].n);
        free(attrs[i].p);
    }
    free(attrs);
    Buf signedAttrs = wrap(0xA0, &set);
    buf_add(b, signedAttrs.p, signedAttrs.n);

    ADD_DER(b, i2d_X509_ALGOR, sig);
    ADD_DER(b, i2d_ASN1_OCTET_STRING, CMS_SignerInfo_get0_signature(si));
    free(ias.p);
    free(sid.p);
    free(set.p);
    free(signedAttrs.p);
}

/* A SEQUENCE OF OCTET STRING of the hashes in `list`. */
static Buf hash_list(Buf* list, int n) {
    Buf body = {0};
    for (int i = 0; i < n; i++) {
        buf_header(&body, 0x04, list[i].n);
        buf_add(&body, list[i].p, list[i].n);
    }
    Buf out = wrap(0x30, &body);
    free(body.p);
    return out;
}

/* The ats-hash-index value over the SignedData and the signer's unsigned
 * attributes as they are now, SHA-256. Version 3 leaves its DEFAULT
 * algorithm out and hashes each attribute value as the attribute type's
 * DER followed by the value's DER; version 1 hashes whole attributes. */
static Buf make_index(CMS_ContentInfo* cms, CMS_SignerInfo* si, int version) {
    const EVP_MD* md = EVP_sha256();
    Buf certs[16], crls[8], attrs[32];
    int nc = 0, nr = 0, na = 0;

    STACK_OF(X509)* xs = CMS_get1_certs(cms);
    for (int i = 0; i < sk_X509_num(xs) && nc < 16; i++) {
        Buf der = {0};
        ADD_DER(&der, i2d_X509, sk_X509_value(xs, i));
        certs[nc++] = digest(md, der.p, der.n);
        free(der.p);
    }
    sk_X509_pop_free(xs, X509_free);
    /* Every revocation choice as the SignedData encodes it: a CRL as
     * itself, other revocation information as its [1] element. */
    Buf whole = {0};
    ADD_DER(&whole, i2d_CMS_ContentInfo, cms);
    El oid, sd, el, item;
    signed_data(&whole, &oid, &sd);
    for (const unsigned char* p = sd.content; p < sd.content + sd.len; p += el.total) {
        if (!read_el(p, (size_t)(sd.content + sd.len - p), &el)) die("SignedData element");
        if (el.tag != 0xA1) continue;
        for (const unsigned char* q = el.content; q < el.content + el.len && nr < 8; q += item.total) {
            if (!read_el(q, (size_t)(el.content + el.len - q), &item)) die("revocation choice");
            crls[nr++] = digest(md, item.start, item.total);
        }
    }
    free(whole.p);
    for (int i = 0; i < CMS_unsigned_get_attr_count(si); i++) {
        X509_ATTRIBUTE* a = CMS_unsigned_get_attr(si, i);
        if (version == 1) {
            Buf der = {0};
            ADD_DER(&der, i2d_X509_ATTRIBUTE, a);
            attrs[na++] = digest(md, der.p, der.n);
            free(der.p);
            continue;
        }
        for (int v = 0; v < X509_ATTRIBUTE_count(a) && na < 32; v++) {
            Buf der = {0};
            ADD_DER(&der, i2d_ASN1_OBJECT, X509_ATTRIBUTE_get0_object(a));
            ADD_DER(&der, i2d_ASN1_TYPE, X509_ATTRIBUTE_get0_type(a, v));
            attrs[na++] = digest(md, der.p, der.n);
            free(der.p);
        }
    }
    Buf body = {0}, l;
    l = hash_list(certs, nc);
    buf_add(&body, l.p, l.n);
    free(l.p);
    l = hash_list(crls, nr);
    buf_add(&body, l.p, l.n);
    free(l.p);
    l = hash_list(attrs, na);
    buf_add(&body, l.p, l.n);
    free(l.p);
    Buf out = wrap(0x30, &body);
    free(body.p);
    for (int i = 0; i < nc; i++) free(certs[i].p);
    for (int i = 0; i < nr; i++) free(crls[i].p);
    for (int i = 0; i < na; i++) free(attrs[i].p);
    return out;
}

/* The archive time-stamp input: content type, content hash, the signer
 * info's fields, the index value. */
static Buf archive_input(CMS_ContentInfo* cms, CMS_SignerInfo* si, const EVP_MD* md, const Buf* content,
                         const Buf* index) {
    Buf in = {0};
    ADD_DER(&in, i2d_ASN1_OBJECT, CMS_get0_eContentType(cms));
    ASN1_OCTET_STRING** pos = CMS_get0_content(cms);
    Buf h;
    if (pos != NULL && *pos != NULL)
        h = digest(md, ASN1_STRING_get0_data(*pos), (size_t)ASN1_STRING_length(*pos));
    else
        h = digest(md, content->p, content->n);
    buf_add(&in, h.p, h.n);
    free(h.p);
    add_signer_fields(&in, si);
    buf_add(&in, index->p, index->n);
    return in;
}

typedef struct {
    Buf input, index, token;
} Archive;

static Archive add_archive(CMS_ContentInfo* cms, const Buf* content, long when, const EVP_MD* imprint_md,
                           int index_version) {
    CMS_SignerInfo* si = signer_of(cms);
    Archive a;
    a.index = make_index(cms, si, index_version);
    a.input = archive_input(cms, si, imprint_md, content, &a.index);
    Buf h = digest(imprint_md, a.input.p, a.input.n);
    const char* index_oid = index_version == 1 ? OID_INDEX_V1 : index_version == 3 ? OID_INDEX_V3 : NULL;
    a.token = make_token(imprint_md, &h, when, index_oid, &a.index);
    free(h.p);
    add_unsigned(si, OID_ATS_V3, &a.token);
    return a;
}

/* ---- OCSP responses among the SignedData's revocation choices ---- */

/* The ContentInfo `in` with the `n` OCSP responses of `ocsps` added to its
 * SignedData's revocation choices as other revocation information of
 * format id-ri-ocsp-response (RFC 5940), which makes the SignedData
 * version 5. OpenSSL has no call that adds such a choice. */
static Buf add_ocsp_choices(Buf* in, const Buf* ocsps, int n) {
    static const unsigned char format[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x10, 0x02};
    static const unsigned char version5[] = {0x02, 0x01, 0x05};
    Buf choices = {0};
    for (int i = 0; i < n; i++) {
        Buf inner = {0};
        buf_add(&inner, format, sizeof(format));
        buf_add(&inner, ocsps[i].p, ocsps[i].n);
        Buf choice = wrap(0xA1, &inner);
        buf_add(&choices, choice.p, choice.n);
        free(inner.p);
        free(choice.p);
    }
    El oid, sd, el;
    signed_data(in, &oid, &sd);
    Buf body = {0};
    int added = 0;
    for (const unsigned char* p = sd.content; p < sd.content + sd.len; p += el.total) {
        if (!read_el(p, (size_t)(sd.content + sd.len - p), &el)) die("SignedData element");
        if (p == sd.content && el.tag == 0x02) {
            buf_add(&body, version5, sizeof(version5));
            continue;
        }
        /* Into the lists' set, or a new one before the signer infos. */
        if (!added && (el.tag == 0xA1 || p + el.total == sd.content + sd.len)) {
            Buf set = {0};
            if (el.tag == 0xA1) buf_add(&set, el.content, el.len);
            buf_add(&set, choices.p, choices.n);
            Buf w = wrap(0xA1, &set);
            buf_add(&body, w.p, w.n);
            free(set.p);
            free(w.p);
            added = 1;
            if (el.tag == 0xA1) continue;
        }
        buf_add(&body, el.start, el.total);
    }
    Buf out = content_info(&oid, &body);
    free(body.p);
    free(choices.p);
    free(in->p);
    return out;
}

/* ---- removal of one SignedData certificate or CRL, in the DER ---- */

/* The ContentInfo `in` with the element of the SignedData's set `tag`
 * removed that equals `cert` (or, with null, its first element). */
static Buf drop_from_set(Buf* in, unsigned char tag, X509* cert) {
    El oid, sd, el, item;
    signed_data(in, &oid, &sd);
    Buf target = {0};
    if (cert != NULL) ADD_DER(&target, i2d_X509, cert);
    Buf body = {0};
    int dropped = 0;
    for (const unsigned char* p = sd.content; p < sd.content + sd.len; p += el.total) {
        if (!read_el(p, (size_t)(sd.content + sd.len - p), &el)) die("SignedData element");
        if (el.tag != tag) {
            buf_add(&body, el.start, el.total);
            continue;
        }
        Buf set = {0};
        for (const unsigned char* q = el.content; q < el.content + el.len; q += item.total) {
            if (!read_el(q, (size_t)(el.content + el.len - q), &item)) die("set element");
            int match = cert != NULL ? item.total == target.n && !memcmp(item.start, target.p, target.n) : !dropped;
            if (match && !dropped) {
                dropped = 1;
                continue;
            }
            buf_add(&set, item.start, item.total);
        }
        if (set.n > 0) {
            Buf w = wrap(tag, &set);
            buf_add(&body, w.p, w.n);
            free(w.p);
        }
        free(set.p);
    }
    if (!dropped) die("nothing to drop");
    Buf out = content_info(&oid, &body);
    free(body.p);
    free(target.p);
    free(in->p);
    return out;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr,
                "usage: cades_lta_gen <pki directory> <kind> <output prefix> [<CRL file>|none [<OCSP file>...]]\n");
        return 2;
    }
    g_dir = argv[1];
    const char *kind = argv[2], *prefix = argv[3];
    const long now = (long)time(NULL);

    g_root = load_cert("root.pem");
    g_signer = load_cert("signer.pem");
    g_tsa = load_cert("tsa.pem");
    g_other = load_cert("other.pem");
    g_signer_key = load_key("signer.key");
    g_tsa_key = load_key("tsa.key");
    const char* crl_file = argc >= 5 ? argv[4] : "root.crl.der";
    FILE* f;
    if (strcmp(crl_file, "none") != 0) {
        f = open_in(crl_file);
        g_crl = d2i_X509_CRL_fp(f, NULL);
        fclose(f);
        if (g_crl == NULL) die(crl_file);
    }
    int n_ocsp = argc > 5 ? argc - 5 : 0;
    Buf* ocsps = calloc((size_t)n_ocsp + 1, sizeof(Buf));
    for (int i = 0; i < n_ocsp; i++) {
        char chunk[4096];
        size_t got;
        f = open_in(argv[5 + i]);
        while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) buf_add(&ocsps[i], chunk, got);
        fclose(f);
    }

    Buf content = {0};
    char chunk[4096];
    size_t got;
    f = open_in("content.txt");
    while ((got = fread(chunk, 1, sizeof(chunk), f)) > 0) buf_add(&content, chunk, got);
    fclose(f);

    const int detached = strcmp(kind, "lta-detached") == 0;
    const int level = !strcmp(kind, "b") ? 1 : !strcmp(kind, "t") ? 2 : !strcmp(kind, "lt") ? 3 : 4;

    unsigned int flags = CMS_BINARY | CMS_PARTIAL | CMS_NOSMIMECAP | CMS_CADES | (detached ? CMS_DETACHED : 0);
    CMS_ContentInfo* cms = CMS_sign(NULL, NULL, NULL, NULL, flags);
    if (cms == NULL || CMS_add1_signer(cms, g_signer, g_signer_key, EVP_sha256(), flags) == NULL) die("signer");
    BIO* data = BIO_new_mem_buf(content.p, (int)content.n);
    if (!CMS_final(cms, data, NULL, flags)) die("signing");
    BIO_free(data);
    CMS_SignerInfo* si = signer_of(cms);

    if (level >= 2) {
        const ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
        Buf h = digest(EVP_sha256(), ASN1_STRING_get0_data(sig), (size_t)ASN1_STRING_length(sig));
        Buf token = make_token(EVP_sha256(), &h, now - 300 * DAY, NULL, NULL);
        add_unsigned(si, OID_SIG_TS, &token);
        free(h.p);
        free(token.p);
    }
    if (level >= 3) {
        CMS_add1_cert(cms, g_root);
        CMS_add1_cert(cms, g_tsa);
        if (g_crl != NULL) CMS_add1_crl(cms, g_crl);
        if (n_ocsp > 0) {
            Buf der = {0};
            ADD_DER(&der, i2d_CMS_ContentInfo, cms);
            der = add_ocsp_choices(&der, ocsps, n_ocsp);
            const unsigned char* p = der.p;
            CMS_ContentInfo* read = d2i_CMS_ContentInfo(NULL, &p, (long)der.n);
            if (read == NULL) die("SignedData with OCSP responses");
            CMS_ContentInfo_free(cms);
            cms = read;
            si = signer_of(cms);
            free(der.p);
        }
    }
    Archive a1, a2;
    memset(&a1, 0, sizeof(a1));
    memset(&a2, 0, sizeof(a2));
    int archives = 0;
    if (level >= 4) {
        Buf certs = {0}, vals;
        ADD_DER(&certs, i2d_X509, g_root);
        ADD_DER(&certs, i2d_X509, g_tsa);
        vals = wrap(0x30, &certs);
        add_unsigned(si, OID_CERT_VALUES, &vals);
        free(certs.p);
        free(vals.p);

        if (g_crl != NULL) {
            Buf crl = {0}, seq, tagged, rev;
            ADD_DER(&crl, i2d_X509_CRL, g_crl);
            seq = wrap(0x30, &crl);
            tagged = wrap(0xA0, &seq);
            rev = wrap(0x30, &tagged);
            add_unsigned(si, OID_REV_VALUES, &rev);
            free(crl.p);
            free(seq.p);
            free(tagged.p);
            free(rev.p);
        }

        const EVP_MD* md = strcmp(kind, "alg-mismatch") == 0 ? EVP_sha512() : EVP_sha256();
        const int index_version = !strcmp(kind, "index-v1") ? 1 : !strcmp(kind, "no-index") ? 0 : 3;
        a1 = add_archive(cms, &content, now - 200 * DAY, md, index_version);
        archives = 1;
        if (!strcmp(kind, "lta2") || !strcmp(kind, "ats1-changed")) {
            a2 = add_archive(cms, &content, now - 100 * DAY, EVP_sha256(), 3);
            archives = 2;
        }
    }

    /* Changes after the fact. */
    if (!strcmp(kind, "certval-changed")) {
        delete_unsigned(si, OID_CERT_VALUES, 0);
        Buf certs = {0}, vals;
        ADD_DER(&certs, i2d_X509, g_root);
        ADD_DER(&certs, i2d_X509, g_other);
        vals = wrap(0x30, &certs);
        add_unsigned(si, OID_CERT_VALUES, &vals);
        free(certs.p);
        free(vals.p);
    }
    if (!strcmp(kind, "ats1-changed")) {
        /* Another token over the input of the first, dated between the
         * two: it verifies, but the second no longer finds the first. */
        Buf h = digest(EVP_sha256(), a1.input.p, a1.input.n);
        free(a1.token.p);
        a1.token = make_token(EVP_sha256(), &h, now - 150 * DAY, OID_INDEX_V3, &a1.index);
        free(h.p);
        /* Unsigned attributes stay in the order they were added until
         * the structure is encoded. */
        delete_unsigned(si, OID_ATS_V3, 0);
        add_unsigned(si, OID_ATS_V3, &a1.token);
    }

    Buf out = {0};
    ADD_DER(&out, i2d_CMS_ContentInfo, cms);
    /* OpenSSL cannot take certificates or CRLs out of a SignedData. */
    if (!strcmp(kind, "cert-removed")) out = drop_from_set(&out, 0xA0, g_tsa);
    if (!strcmp(kind, "crl-dropped")) out = drop_from_set(&out, 0xA1, NULL);
    write_file(prefix, ".p7s", &out);
    if (archives >= 1) {
        write_file(prefix, ".ats1.input", &a1.input);
        write_file(prefix, ".ats1.token", &a1.token);
    }
    if (archives >= 2) {
        write_file(prefix, ".ats2.input", &a2.input);
        write_file(prefix, ".ats2.token", &a2.token);
    }
    return 0;
}
