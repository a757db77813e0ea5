/* Builders and readers of certificate extensions, and the registration of
 * every extension method of the library. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* The table is indexed by OpenSSL's GEN_ constants, so the order of the texts must follow them:
   GEN_DNS is 2 and gives "dns". A number outside 0 to 8 gives "unknown" instead of reading past
   the table. */
static const char *GetGeneralName_TypeText(int type)
{
    static const char *const texts[] = {"othername", "email", "dns", "x400", "dirname", "ediparty", "uri", "ip", "rid"};
    return type >= 0 && type <= 8 ? texts[type] : "unknown";
}

/* A new non-critical extension `nid` whose value is the DER of `value`. */
static X509_EXTENSION *MakeExt(int nid, const ASN1_ITEM *it, const void *value)
{
    /* An OID that has no NID arrives here as NID_undef, so the builders below can pass the result
       of QORint_Nid straight in and get null back. */
    if (nid == NID_undef || value == NULL)
        return NULL;
    size_t len = 0;
    unsigned char *der = QORint_Simple_i2d(it, value, &len);
    if (der == NULL)
        return NULL;
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    X509_EXTENSION *ext = NULL;
    /* X509_EXTENSION_create_by_NID copies the octets, so both os and der are released below
       whether or not the extension was made. */
    if (os != NULL && ASN1_OCTET_STRING_set(os, der, (int)len))
        ext = X509_EXTENSION_create_by_NID(NULL, nid, 0, os);
    ASN1_OCTET_STRING_free(os);
    free(der);
    if (ext == NULL)
        QORint_TraceOpenSSLError();
    return ext;
}

/* Decodes an extension's value with `it`; null when missing or bad. */
static void *DecodeExt(X509_EXTENSION *ext, const ASN1_ITEM *it)
{
    const ASN1_OCTET_STRING *data = ext ? X509_EXTENSION_get_data(ext) : NULL;
    if (data == NULL)
        return NULL;
    const unsigned char *p = ASN1_STRING_get0_data(data);
    long len = ASN1_STRING_length(data);
    /* ASN1_item_d2i moves p past what it consumed, so the end has to be worked out first. If the
       value takes 10 of 12 octets, p stops two short of end and the extension is refused. */
    const unsigned char *end = p + len;
    void *v = ASN1_item_d2i(NULL, &p, len, it);
    if (v != NULL && p != end) { /* trailing bytes after the value */
        ASN1_item_free(v, it);
        return NULL;
    }
    return v;
}

/* The decoded list of an extension of type `nid`, or a new empty list when
 * there is no extension; null when the extension is of another type or does
 * not decode. */
static void *ListOf(X509_EXTENSION *x509ext, int nid, const ASN1_ITEM *it)
{
    /* Starting from an empty list lets the same Add function create the first extension and extend
       an existing one. */
    if (x509ext == NULL)
        return ASN1_item_new(it);
    /* The type is tested before decoding because another extension's bytes could happen to parse
       as this list and would then be re-encoded under the wrong type. */
    if (OBJ_obj2nid(X509_EXTENSION_get_object(x509ext)) != nid) {
        qor_bt_err_msg("parametry funkce -'x509ext' neobsahuje %s", OBJ_nid2sn(nid));
        return NULL;
    }
    void *list = DecodeExt(x509ext, it);
    if (list == NULL)
        QORint_TraceOpenSSLError();
    return list;
}

/* ---- subjectAltName ---- */

static X509_EXTENSION *SAN_AddGeneralName(X509_EXTENSION *x509ext, GENERAL_NAME *gn)
{
    GENERAL_NAMES *gens = ListOf(x509ext, NID_subject_alt_name, ASN1_ITEM_rptr(GENERAL_NAMES));
    /* This function owns gn from the call on. A failed push leaves it outside the list, so it is
       freed separately; after a successful push it goes with gens. Callers must not touch gn
       afterwards. */
    if (gens == NULL || !sk_GENERAL_NAME_push(gens, gn)) {
        GENERAL_NAME_free(gn);
        GENERAL_NAMES_free(gens);
        return NULL;
    }
    X509_EXTENSION *ext = MakeExt(NID_subject_alt_name, ASN1_ITEM_rptr(GENERAL_NAMES), gens);
    GENERAL_NAMES_free(gens);
    return ext;
}

/* The result is a new extension built from the old names plus this one. The extension passed in is
   neither changed nor freed, so the caller still holds both. */
X509_EXTENSION *QOR_X509Ext_SubjectAltName_AddEmail(X509_EXTENSION *x509ext, const char *email)
{
    QOR_BT_FRAME();
    if (email == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    GENERAL_NAME *gn = GENERAL_NAME_new();
    ASN1_IA5STRING *s = ASN1_IA5STRING_new();
    /* Length -1 makes ASN1_STRING_set measure the text with strlen. Nothing is linked together
       yet, so the error path frees each object on its own. */
    if (gn == NULL || s == NULL || !ASN1_STRING_set(s, email, -1)) {
        GENERAL_NAME_free(gn);
        ASN1_IA5STRING_free(s);
        return NULL;
    }
    /* From here gn owns s, and freeing gn frees the string too. */
    GENERAL_NAME_set0_value(gn, GEN_EMAIL, s);
    return SAN_AddGeneralName(x509ext, gn);
}

/* Builds the name from an OID and a text stored as UTF8String, then hands it to
   SAN_AddGeneralName, so null for x509ext starts a new list here as well. */
X509_EXTENSION *QOR_X509Ext_SubjectAltName_AddOtherName(X509_EXTENSION *x509ext, const char *oid, const char *indata)
{
    QOR_BT_FRAME();
    if (oid == NULL || indata == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
    ASN1_TYPE *value = ASN1_TYPE_new();
    ASN1_UTF8STRING *s = ASN1_UTF8STRING_new();
    GENERAL_NAME *gn = GENERAL_NAME_new();
    if (obj == NULL || value == NULL || s == NULL || gn == NULL || !ASN1_STRING_set(s, indata, -1)) {
        ASN1_OBJECT_free(obj);
        ASN1_TYPE_free(value);
        ASN1_UTF8STRING_free(s);
        GENERAL_NAME_free(gn);
        QORint_TraceOpenSSLError();
        return NULL;
    }
    /* value takes over s here, which is why the next error path frees value but not s. */
    ASN1_TYPE_set(value, V_ASN1_UTF8STRING, s);
    /* On success gn owns both obj and value. On failure it has taken neither, so all three are
       freed separately. */
    if (!GENERAL_NAME_set0_othername(gn, obj, value)) {
        ASN1_OBJECT_free(obj);
        ASN1_TYPE_free(value);
        GENERAL_NAME_free(gn);
        return NULL;
    }
    return SAN_AddGeneralName(x509ext, gn);
}

/* The added zero octet makes the copy usable as a C string, although ASN.1 strings carry a length
   and need no terminator. With n equal to 0 the result is an empty string, and memcpy is skipped
   because d may then be null. */
static char *CopyBytes(const unsigned char *d, size_t n)
{
    char *t = qor_xmalloc(qor_xadd_size(n, 1));
    if (n > 0)
        memcpy(t, d, n);
    t[n] = '\0';
    return t;
}

/* Any length other than 4 or 16 leaves buf empty, so the caller gets an empty string and not null. */
static char *IpText(const ASN1_OCTET_STRING *ip)
{
    const unsigned char *d = ASN1_STRING_get0_data(ip);
    int len = ASN1_STRING_length(ip);
    char buf[64] = "";
    if (len == 4) {
        snprintf(buf, sizeof(buf), "%d.%d.%d.%d", d[0], d[1], d[2], d[3]);
    } else if (len == 16) {
        /* Each pair of octets becomes one hexadecimal group without leading zeros, and runs of
           zeros are not shortened: the loopback address comes out as "0:0:0:0:0:0:0:1". The
           longest text is 39 characters, so buf cannot overflow. */
        size_t o = 0;
        for (int i = 0; i < 16; i += 2)
            o += (size_t)snprintf(buf + o, sizeof(buf) - o, "%s%X", i ? ":" : "", (unsigned)(d[i] << 8 | d[i + 1]));
    }
    return CopyBytes((const unsigned char *)buf, strlen(buf));
}

/* Returns a null-terminated array of separately allocated strings in list order. Null means an
   unsupported type or a value that does not decode, while an array whose first element is null
   means that no name matched. The oid filter applies to GEN_OTHERNAME only, and a null oid accepts
   every one of them. */
char **QOR_X509Ext_SubjectAltName_GetData(X509_EXTENSION *ext, int data_type, const char *oid)
{
    QOR_BT_FRAME();
    if (data_type != GEN_OTHERNAME && data_type != GEN_EMAIL && data_type != GEN_DNS && data_type != GEN_URI &&
        data_type != GEN_IPADD) {
        qor_bt_err_msg("nepodporovany typ %s", GetGeneralName_TypeText(data_type));
        return NULL;
    }
    GENERAL_NAMES *gens = DecodeExt(ext, ASN1_ITEM_rptr(GENERAL_NAMES));
    if (gens == NULL) {
        QORint_TraceOpenSSLError();
        return NULL;
    }
    int n = sk_GENERAL_NAME_num(gens);
    /* There is room for every name plus the closing null. Entries that are skipped do not leave
       gaps, because k advances only when a string is stored. */
    char **out = qor_xcalloc_array((size_t)n + 1, sizeof(*out));
    int k = 0;
    for (int i = 0; i < n; i++) {
        GENERAL_NAME *gn = sk_GENERAL_NAME_value(gens, i);
        if (gn->type != data_type)
            continue;
        if (data_type == GEN_OTHERNAME) {
            OTHERNAME *on = gn->d.otherName;
            if (oid != NULL) {
                char t[256];
                /* OBJ_obj2txt writes the dotted form, so oid must be given that way too. It
                   returns the full length even when the text was cut, so a result of 256 or more
                   means t is incomplete and must not be compared. */
                int tl = OBJ_obj2txt(t, sizeof(t), on->type_id, 1);
                if (tl <= 0 || tl >= (int)sizeof(t) || strcmp(t, oid) != 0)
                    continue;
            }
            ASN1_TYPE *v = on->value;
            /* The value is a union, and for these three types it does not hold an ASN1_STRING.
               They are ruled out before asn1_string is read. */
            if (v == NULL || v->type == V_ASN1_BOOLEAN || v->type == V_ASN1_NULL || v->type == V_ASN1_OBJECT ||
                v->value.asn1_string == NULL)
                continue;
            out[k++] = CopyBytes(ASN1_STRING_get0_data(v->value.asn1_string),
                                 (size_t)ASN1_STRING_length(v->value.asn1_string));
        } else if (data_type == GEN_IPADD) {
            out[k++] = IpText(gn->d.iPAddress);
        } else {
            /* Email, DNS and URI names share the same IA5String member of the union, so one branch
               serves all three. */
            ASN1_IA5STRING *s = gn->d.ia5;
            out[k++] = CopyBytes(ASN1_STRING_get0_data(s), (size_t)ASN1_STRING_length(s));
        }
    }
    GENERAL_NAMES_free(gens);
    return out;
}

/* Gives a copy of the first directory name, which the caller must free, since the decoded list is
   released here. Null stands both for a list without such a name and for an extension that does
   not decode. */
X509_NAME *QOR_X509Ext_SubjectAltName_GetDirectoryName(X509_EXTENSION *ext)
{
    QOR_BT_FRAME();
    GENERAL_NAMES *gens = DecodeExt(ext, ASN1_ITEM_rptr(GENERAL_NAMES));
    if (gens == NULL)
        return NULL;
    X509_NAME *name = NULL;
    for (int i = 0; i < sk_GENERAL_NAME_num(gens) && name == NULL; i++) {
        GENERAL_NAME *gn = sk_GENERAL_NAME_value(gens, i);
        if (gn->type == GEN_DIRNAME)
            name = X509_NAME_dup(gn->d.directoryName);
    }
    GENERAL_NAMES_free(gens);
    return name;
}

/* One element per name of either list, holding the state of the matching in
   QOR_X509Ext_SubjectAltName_Compare. A pair is always recorded on both sides with the same flag. */
typedef struct {
    int iFlag; /* 0 unmatched, 1 matched by type, 2 matched exactly */
    /* Position of the partner in the other list; it has a meaning only when iFlag is not 0, since
       0 is also a valid position. */
    unsigned short usIndex;
} AssignEntryStruct;

/* Where a name of the second list may find its equal: names that
 * GENERAL_NAME_cmp finds equal share the type and the digest (their DER is
 * equal; directory names compare by their canonical form, whose hash
 * OpenSSL gives). */
typedef struct {
    int type;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    /* Position in the second list, or -1 in a key made only for searching. */
    int index;
} NameKey;

static void KeyOf(GENERAL_NAME *gn, int index, NameKey *key)
{
    /* The digest must start as zeros, because a directory name fills only the first few octets
       while CompareKeys looks at all of them. A name that cannot be hashed or encoded keeps the
       zero digest and is still told apart by GENERAL_NAME_cmp. */
    memset(key, 0, sizeof(*key));
    key->type = gn->type;
    key->index = index;
    if (gn->type == GEN_DIRNAME) {
        int ok = 0;
        unsigned long h = X509_NAME_hash_ex(gn->d.directoryName, NULL, NULL, &ok);
        if (ok)
            memcpy(key->digest, &h, sizeof(h));
        return;
    }
    unsigned char *der = NULL;
    int len = i2d_GENERAL_NAME(gn, &der);
    if (len > 0)
        SHA256(der, (size_t)len, key->digest);
    OPENSSL_free(der);
}

/* By type and digest; within equal keys by position in the list. */
static int CompareKeys(const void *a, const void *b)
{
    const NameKey *x = a, *y = b;
    if (x->type != y->type)
        return x->type < y->type ? -1 : 1;
    int r = memcmp(x->digest, y->digest, sizeof(x->digest));
    if (r != 0)
        return r;
    /* qsort is not stable, so the position breaks ties. This keeps equal names in list order, and
       the exact pass can then take the first free one. */
    return x->index < y->index ? -1 : (x->index > y->index ? 1 : 0);
}

/* The first place at or after p not yet taken (places taken point on). */
static int NextFree(int *next, int p)
{
    /* First the chain is followed to its root, a place that points to itself; then each place on
       the way is pointed straight at the root, so later walks are short. With next = {1, 2, 2, 3},
       a call for 0 returns 2 and leaves next[0] as 2. */
    int root = p;
    while (next[root] != root)
        root = next[root];
    while (next[p] != root) {
        int up = next[p];
        next[p] = root;
        p = up;
    }
    return root;
}

/* Order does not matter, but each name can be used only once, so a duplicate must occur equally
   often in both lists. Returns -1 on bad input, 0 when all names pair exactly, otherwise the count
   from the error entries. A caller that passes wrongentry takes over the array, which stays null
   when there is nothing to report. */
int QOR_X509Ext_SubjectAltName_Compare(X509_EXTENSION *ext1, X509_EXTENSION *ext2, t_qor_openssl_errentry **wrongentry)
{
    QOR_BT_FRAME();
    if (wrongentry != NULL)
        *wrongentry = NULL;
    if (ext1 == NULL || ext2 == NULL || OBJ_obj2nid(X509_EXTENSION_get_object(ext1)) != NID_subject_alt_name ||
        OBJ_obj2nid(X509_EXTENSION_get_object(ext2)) != NID_subject_alt_name) {
        qor_bt_err_msg("parametry funkce");
        return -1;
    }
    GENERAL_NAMES *g1 = DecodeExt(ext1, ASN1_ITEM_rptr(GENERAL_NAMES));
    GENERAL_NAMES *g2 = DecodeExt(ext2, ASN1_ITEM_rptr(GENERAL_NAMES));
    /* sk_GENERAL_NAME_num gives -1 for a null list, so taking the counts before the null test
       below is harmless. */
    int n1 = sk_GENERAL_NAME_num(g1), n2 = sk_GENERAL_NAME_num(g2);
    /* Positions are recorded in 16 bits below the special codes. */
    if (g1 == NULL || g2 == NULL || n1 >= 0xFF00 || n2 >= 0xFF00) {
        GENERAL_NAMES_free(g1);
        GENERAL_NAMES_free(g2);
        QORint_TraceOpenSSLError();
        return -1;
    }
    /* The extra element keeps the allocations from being of size zero when a list is empty. */
    AssignEntryStruct *a1 = qor_xcalloc_array((size_t)n1 + 1, sizeof(*a1));
    AssignEntryStruct *a2 = qor_xcalloc_array((size_t)n2 + 1, sizeof(*a2));
    NameKey *keys = qor_xcalloc_array((size_t)n2 + 1, sizeof(*keys));
    int *next = qor_xcalloc_array((size_t)n2 + 1, sizeof(*next));
    /* Exact pass. Each name of the first list takes the first free equal
     * name of the second; the search runs only over the names with its key,
     * so two long hostile lists cannot make it quadratic. */
    for (int j = 0; j < n2; j++)
        KeyOf(sk_GENERAL_NAME_value(g2, j), j, &keys[j]);
    qsort(keys, (size_t)n2, sizeof(*keys), CompareKeys);
    /* Place n2 is a sentinel that always points to itself. Taking the last name sets next[n2 - 1]
       to n2, so NextFree then returns n2 and the search loop ends without leaving the array. */
    for (int p = 0; p <= n2; p++)
        next[p] = p;
    for (int i = 0; i < n1; i++) {
        GENERAL_NAME *gn = sk_GENERAL_NAME_value(g1, i);
        NameKey key;
        KeyOf(gn, -1, &key);
        /* The first place of the key: every index sorts after -1. */
        int lo = 0, hi = n2;
        while (lo < hi) {
            int mid = lo + (hi - lo) / 2;
            if (CompareKeys(&keys[mid], &key) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        /* Starts at the first free place of the key and steps over taken ones. Equal keys are only
           candidates: GENERAL_NAME_cmp decides, and the loop goes on to the next place if it
           disagrees. It stops at the first different key, since the array is sorted. */
        for (int p = NextFree(next, lo); p < n2; p = NextFree(next, p + 1)) {
            if (keys[p].type != key.type || memcmp(keys[p].digest, key.digest, sizeof(key.digest)) != 0)
                break;
            int j = keys[p].index;
            if (GENERAL_NAME_cmp(gn, sk_GENERAL_NAME_value(g2, j)) == 0) {
                a1[i].iFlag = a2[j].iFlag = 2;
                a1[i].usIndex = (unsigned short)j;
                a2[j].usIndex = (unsigned short)i;
                /* Marks the place as taken, so a later duplicate in the first list moves on to the
                   next equal name. */
                next[p] = p + 1;
                break;
            }
        }
    }
    /* Type pass: the first free name of the same type, found by one cursor
     * per type that only moves forward. */
    int cursor[GEN_RID + 1] = {0};
    /* This must wait until the exact pass has seen the whole first list. With DNS names a, b
       against b, c, the exact pass pairs b with b and only a with c is left as wrong; pairing by
       type at once would give b to a and report two wrong pairs. */
    for (int i = 0; i < n1; i++) {
        if (a1[i].iFlag != 0)
            continue;
        int type = sk_GENERAL_NAME_value(g1, i)->type;
        /* The type indexes cursor, which has one slot for each value from 0 to GEN_RID. */
        if (type < 0 || type > GEN_RID)
            continue;
        /* Names skipped by the cursor are of another type or already taken, and flags are never
           cleared, so there is no need to look back. The cursor may rest on the name just taken;
           the next search steps over it. */
        int j = cursor[type];
        while (j < n2 && (a2[j].iFlag != 0 || sk_GENERAL_NAME_value(g2, j)->type != type))
            j++;
        cursor[type] = j;
        if (j < n2) {
            a1[i].iFlag = a2[j].iFlag = 1;
            a1[i].usIndex = (unsigned short)j;
            a2[j].usIndex = (unsigned short)i;
        }
    }
    free(keys);
    free(next);
    t_qor_openssl_errentry *arr = NULL;
    int count = 0;
    /* Exact pairs add no entry. A name without a partner is reported against
       QOR_ERRENTRY_INDEX_ANY on the other side, and a pair equal only in type is reported once,
       from the first list. The second list therefore adds only its unmatched names. */
    for (int i = 0; i < n1; i++) {
        if (a1[i].iFlag == 0)
            count = QOR_OpenSSL_SetError_Compare(&arr, (uint16_t)i, QOR_ERRENTRY_REASON_UNEXPECTED,
                                                 QOR_ERRENTRY_INDEX_ANY, 0);
        else if (a1[i].iFlag == 1)
            count = QOR_OpenSSL_SetError_Compare(&arr, (uint16_t)i, QOR_ERRENTRY_REASON_VALUE, a1[i].usIndex,
                                                 QOR_ERRENTRY_REASON_VALUE);
    }
    for (int j = 0; j < n2; j++)
        if (a2[j].iFlag == 0)
            count = QOR_OpenSSL_SetError_Compare(&arr, QOR_ERRENTRY_INDEX_ANY, 0, (uint16_t)j,
                                                 QOR_ERRENTRY_REASON_UNEXPECTED);
    qor_bt_msg("pocet chybnych dvojic: %i", count);
    free(a1);
    free(a2);
    GENERAL_NAMES_free(g1);
    GENERAL_NAMES_free(g2);
    if (wrongentry != NULL)
        *wrongentry = arr;
    else
        free(arr);
    return count;
}

/* The -1 for a null list or an index past the end cannot be mistaken for a type, because the GEN_
   constants start at 0. */
int QOR_X509Ext_GeneralNames_GetDataType(const GENERAL_NAMES *gen_names, unsigned int index)
{
    if (gen_names == NULL || index >= (unsigned int)sk_GENERAL_NAME_num(gen_names))
        return -1;
    return sk_GENERAL_NAME_value(gen_names, (int)index)->type;
}

/* The result 0 has two sources: the name is not an otherName, or its OID has no NID, as NID_undef
   is 0 as well. Only a null list or a bad index gives -1. */
int QOR_X509Ext_GeneralNames_GetOthernameOidAsNid(const GENERAL_NAMES *gen_names, unsigned int index)
{
    if (gen_names == NULL || index >= (unsigned int)sk_GENERAL_NAME_num(gen_names))
        return -1;
    GENERAL_NAME *gn = sk_GENERAL_NAME_value(gen_names, (int)index);
    if (gn->type != GEN_OTHERNAME)
        return 0;
    return OBJ_obj2nid(gn->d.otherName->type_id);
}

/* ---- crlDistributionPoints ---- */

static int SameDER(const ASN1_ITEM *it, const void *a, const void *b)
{
    size_t la = 0, lb = 0;
    unsigned char *da = QORint_Simple_i2d(it, a, &la);
    unsigned char *db = QORint_Simple_i2d(it, b, &lb);
    /* A failed encoding counts as different, so two values that both fail to encode are not taken
       for equal. */
    int same = da != NULL && db != NULL && la == lb && memcmp(da, db, la) == 0;
    free(da);
    free(db);
    return same;
}

/* Compares whole encoded points, so a point with the same URI but with reasons or a CRL issuer
   added is a different one. */
static int SearchCRLDistributionPoint(CRL_DIST_POINTS *points, DIST_POINT *dp)
{
    for (int i = 0; i < sk_DIST_POINT_num(points); i++)
        if (SameDER(ASN1_ITEM_rptr(DIST_POINT), sk_DIST_POINT_value(points, i), dp))
            return 1;
    return 0;
}

/* Adding a URI that the list already holds as an identical point does not duplicate it, and the
   caller still gets a new extension with the unchanged list. */
X509_EXTENSION *QOR_X509Ext_CRLDistributionPoints_AddURI(X509_EXTENSION *x509ext, const char *uri)
{
    QOR_BT_FRAME();
    if (uri == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    DIST_POINT *dp = DIST_POINT_new();
    DIST_POINT_NAME *dpn = DIST_POINT_NAME_new();
    GENERAL_NAMES *full = GENERAL_NAMES_new();
    GENERAL_NAME *gn = a2i_GENERAL_NAME(NULL, NULL, NULL, GEN_URI, uri, 0);
    /* The push is tried last, so whenever this branch is entered gn is not yet part of full and
       both must be freed. */
    if (dp == NULL || dpn == NULL || full == NULL || gn == NULL || !sk_GENERAL_NAME_push(full, gn)) {
        DIST_POINT_free(dp);
        DIST_POINT_NAME_free(dpn);
        GENERAL_NAMES_free(full);
        GENERAL_NAME_free(gn);
        QORint_TraceOpenSSLError();
        return NULL;
    }
    /* Type 0 selects the full name in the DIST_POINT_NAME choice, and name.fullname is the union
       member that belongs to it. */
    dpn->type = 0;
    dpn->name.fullname = full;
    /* dp now owns the whole chain of dpn, full and gn, so the paths below free dp alone. */
    dp->distpoint = dpn;
    CRL_DIST_POINTS *points = ListOf(x509ext, NID_crl_distribution_points, ASN1_ITEM_rptr(CRL_DIST_POINTS));
    if (points == NULL) {
        DIST_POINT_free(dp);
        return NULL;
    }
    /* A point that is found is not put in the list, so dp is still ours to free. After a push it
       belongs to points. */
    if (SearchCRLDistributionPoint(points, dp)) {
        DIST_POINT_free(dp);
    } else if (!sk_DIST_POINT_push(points, dp)) {
        DIST_POINT_free(dp);
        CRL_DIST_POINTS_free(points);
        return NULL;
    }
    X509_EXTENSION *ext = MakeExt(NID_crl_distribution_points, ASN1_ITEM_rptr(CRL_DIST_POINTS), points);
    CRL_DIST_POINTS_free(points);
    return ext;
}

/* ---- qcStatements ---- */

static X509_EXTENSION *QCS_Add(X509_EXTENSION *x509ext, QC_STATEMENT *qcs)
{
    QC_STATEMENTS *sts = ListOf(x509ext, NID_qcStatements, ASN1_ITEM_rptr(QC_STATEMENTS));
    /* As with the alternative names, qcs is consumed in every case: by the list after a push, or
       by the free here. */
    if (sts == NULL || !sk_QC_STATEMENT_push(sts, qcs)) {
        QC_STATEMENT_free(qcs);
        QC_STATEMENTS_free(sts);
        return NULL;
    }
    X509_EXTENSION *ext = MakeExt(NID_qcStatements, ASN1_ITEM_rptr(QC_STATEMENTS), sts);
    QC_STATEMENTS_free(sts);
    return ext;
}

X509_EXTENSION *QOR_X509Ext_QcStatements_AddStatement(X509_EXTENSION *x509ext, const char *statement_id)
{
    QOR_BT_FRAME();
    if (statement_id == NULL) {
        qor_bt_err_msg("parametry funkce");
        return NULL;
    }
    /* With 0 as the second argument, registered object names are accepted as well as the dotted
       form. */
    ASN1_OBJECT *id = OBJ_txt2obj(statement_id, 0);
    QC_STATEMENT *s = id ? QC_STATEMENT_new() : NULL;
    if (s == NULL) {
        ASN1_OBJECT_free(id);
        QORint_TraceOpenSSLError();
        return NULL;
    }
    /* QC_STATEMENT_new may have put a placeholder object there, so it is released before s takes
       over id. */
    ASN1_OBJECT_free(s->statementId);
    s->statementId = id;
    return QCS_Add(x509ext, s);
}

/* A given oid wins over nid. The error mark discards whatever OBJ_txt2nid puts in the queue for an
   unknown OID, while earlier errors stay; callers handle NID_undef themselves. */
static int NidOf(const char *oid, int nid)
{
    if (oid == NULL)
        return nid;
    ERR_set_mark();
    int n = OBJ_txt2nid(oid);
    ERR_pop_to_mark();
    return n;
}

/* Returns 1 when the statement is present, 0 when it is not, and -1 for an unknown OID or for an
   extension that is missing or does not decode. Testing the result as a plain boolean would take
   the failure for a yes. */
int QOR_X509Ext_QcStatements_IsSet(X509_EXTENSION *x509ext, const char *statement_oid, int statement_nid)
{
    QOR_BT_FRAME();
    int nid = NidOf(statement_oid, statement_nid);
    /* Every OID without a NID maps to NID_undef, so searching for it would match any unregistered
       statement in the list. */
    if (nid == NID_undef) {
        qor_bt_err_msg("parametr funkce obsahuje neznamy OID");
        return -1;
    }
    QC_STATEMENTS *sts = DecodeExt(x509ext, ASN1_ITEM_rptr(QC_STATEMENTS));
    if (sts == NULL)
        return -1;
    int found = 0;
    for (int i = 0; i < sk_QC_STATEMENT_num(sts) && !found; i++)
        found = OBJ_obj2nid(sk_QC_STATEMENT_value(sts, i)->statementId) == nid;
    QC_STATEMENTS_free(sts);
    return found;
}

/* Gives the NID of the declared type, 0 when no type is declared or its OID has no NID, and -1
   when the extension does not decode. If there are several type statements, the last one decides. */
int QOR_X509Ext_QcStatements_GetQcType(X509_EXTENSION *x509ext)
{
    QOR_BT_FRAME();
    QC_STATEMENTS *sts = DecodeExt(x509ext, ASN1_ITEM_rptr(QC_STATEMENTS));
    if (sts == NULL)
        return -1;
    int qctype_nid = QORint_Nid(QOR_OID_QCS_TYPE);
    int result = 0;
    for (int i = 0; i < sk_QC_STATEMENT_num(sts); i++) {
        QC_STATEMENT *s = sk_QC_STATEMENT_value(sts, i);
        /* The statement id is tested before statementInfo.qcType is read, because what
           statementInfo holds depends on that id. */
        if (qctype_nid != NID_undef && OBJ_obj2nid(s->statementId) == qctype_nid && s->statementInfo.qcType != NULL)
            result = OBJ_obj2nid(s->statementInfo.qcType->qcType);
    }
    QC_STATEMENTS_free(sts);
    return result;
}

/* Follows the same scheme and return values as QOR_X509Ext_QcStatements_IsSet, over the list of
   key purposes. */
int QOR_X509Ext_ExtendedKeyUsage_IsSet(X509_EXTENSION *x509ext, const char *usage_oid, int usage_nid)
{
    QOR_BT_FRAME();
    int nid = NidOf(usage_oid, usage_nid);
    if (nid == NID_undef) {
        qor_bt_err_msg("parametr funkce obsahuje neznamy OID");
        return -1;
    }
    EXTENDED_KEY_USAGE *eku = DecodeExt(x509ext, ASN1_ITEM_rptr(EXTENDED_KEY_USAGE));
    if (eku == NULL)
        return -1;
    int found = 0;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku) && !found; i++)
        found = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku, i)) == nid;
    EXTENDED_KEY_USAGE_free(eku);
    return found;
}

/* ---- private extensions ---- */

X509_EXTENSION *QOR_X509Ext_QorCertInterconnection_Create(const char *id, unsigned int cert_count, int master_cert,
                                                          const char *product_name)
{
    QOR_BT_FRAME();
    if (id == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    QOR_CERT_INTERCONNECTION *ci = QOR_CERT_INTERCONNECTION_new();
    X509_EXTENSION *ext = NULL;
    if (ci != NULL && ASN1_STRING_set(ci->id, id, -1) && ASN1_INTEGER_set_uint64(ci->certCount, cert_count)) {
        /* DER writes TRUE as the single octet 0xFF. */
        ci->masterCert = master_cert ? 0xFF : 0;
        int ok = 1;
        /* The product name is optional: with null the field is not set at all, which differs from
           an empty string. Once assigned, the string belongs to ci and is freed with it, also when
           ASN1_STRING_set fails. */
        if (product_name != NULL) {
            ci->productName = ASN1_UTF8STRING_new();
            ok = ci->productName != NULL && ASN1_STRING_set(ci->productName, product_name, -1);
        }
        if (ok)
            ext = MakeExt(QORint_Nid(QOR_OID_CERT_INTERCONNECTION), ASN1_ITEM_rptr(QOR_CERT_INTERCONNECTION), ci);
    }
    QOR_CERT_INTERCONNECTION_free(ci);
    return ext;
}

/* The extension value is a bare VisibleString with no enclosing sequence, which is the form
   QOR_X509Ext_QORTwinId_GetData decodes. */
X509_EXTENSION *QOR_X509Ext_QORTwinId_Create(const char *id)
{
    QOR_BT_FRAME();
    if (id == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    ASN1_VISIBLESTRING *s = ASN1_VISIBLESTRING_new();
    X509_EXTENSION *ext = NULL;
    if (s != NULL && ASN1_STRING_set(s, id, -1))
        ext = MakeExt(QORint_Nid(QOR_OID_TWIN_ID), ASN1_ITEM_rptr(ASN1_VISIBLESTRING), s);
    ASN1_VISIBLESTRING_free(s);
    return ext;
}

char *QOR_X509Ext_QORTwinId_GetData(X509_EXTENSION *x509ext)
{
    QOR_BT_FRAME();
    if (x509ext == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    ASN1_VISIBLESTRING *s = DecodeExt(x509ext, ASN1_ITEM_rptr(ASN1_VISIBLESTRING));
    if (s == NULL)
        return NULL;
    /* The text is copied because s, which owns the octets, is freed before returning. The caller
       frees the copy. */
    char *text = CopyBytes(ASN1_STRING_get0_data(s), (size_t)ASN1_STRING_length(s));
    ASN1_VISIBLESTRING_free(s);
    return text;
}

X509_EXTENSION *QOR_X509Ext_QORMobileSignature_Create(const char *appname)
{
    QOR_BT_FRAME();
    if (appname == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    QOR_MOBILE_SIGN *ms = QOR_MOBILE_SIGN_new();
    QOR_MOBILE_SIGN_INFO *info = QOR_MOBILE_SIGN_INFO_new();
    ASN1_VISIBLESTRING *name = ASN1_VISIBLESTRING_new();
    X509_EXTENSION *ext = NULL;
    /* Each pointer is set to null once its object has a new owner, so the three frees at the end
       run on every path and release nothing twice: name passes to info, then info to ms. */
    if (ms != NULL && info != NULL && name != NULL && ASN1_STRING_set(name, appname, -1)) {
        ASN1_STRING_free(info->appName);
        info->appName = name;
        name = NULL;
        if (sk_QOR_MOBILE_SIGN_INFO_push(ms, info)) {
            info = NULL;
            ext = MakeExt(QORint_Nid(QOR_OID_MOBILE_SIGNATURE), ASN1_ITEM_rptr(QOR_MOBILE_SIGN), ms);
        }
    }
    ASN1_VISIBLESTRING_free(name);
    QOR_MOBILE_SIGN_INFO_free(info);
    QOR_MOBILE_SIGN_free(ms);
    return ext;
}

/* The hash covers the complete DER of the certificate, signature included. hash_alg is a NID and
   serves both to compute the digest and to name the algorithm in the extension. */
X509_EXTENSION *QOR_X509Ext_CommonPkiCertHash_Create(X509 *cert, int hash_alg)
{
    QOR_BT_FRAME();
    if (cert == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    size_t derlen = 0;
    unsigned char *der = QORint_Simple_i2d(ASN1_ITEM_rptr(X509), cert, &derlen);
    void *hash = NULL;
    int hlen = der ? QORint_Hash(der, derlen, hash_alg, &hash) : -1;
    free(der);
    if (hlen < 0)
        return NULL;
    COMMON_PKI_CERT_HASH *ch = COMMON_PKI_CERT_HASH_new();
    X509_EXTENSION *ext = NULL;
    /* The structure frees its algorithm object, so it gets its own copy and not the shared one
       from OpenSSL's table. An unknown hash_alg leaves alg null and no extension is made. */
    ASN1_OBJECT *alg = OBJ_dup(OBJ_nid2obj(hash_alg));
    if (ch != NULL && alg != NULL && ASN1_OCTET_STRING_set(ch->certificateHash, hash, hlen)) {
        ASN1_OBJECT_free(ch->hashAlgorithm);
        ch->hashAlgorithm = alg;
        alg = NULL;
        ext = MakeExt(QORint_Nid(QOR_OID_COMMON_PKI_CERT_HASH), ASN1_ITEM_rptr(COMMON_PKI_CERT_HASH), ch);
    }
    ASN1_OBJECT_free(alg);
    COMMON_PKI_CERT_HASH_free(ch);
    free(hash);
    return ext;
}

/* The time is only encoded, so it stays the property of the caller. */
X509_EXTENSION *QOR_X509Ext_ExpiredCertsOnCRL_Create(ASN1_GENERALIZEDTIME *time)
{
    QOR_BT_FRAME();
    if (time == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    return MakeExt(QORint_Nid(QOR_OID_EXPIRED_CERTS_ON_CRL), ASN1_ITEM_rptr(ASN1_GENERALIZEDTIME), time);
}

int QOR_X509Ext_AddAll(void)
{
    QOR_BT_FRAME();
    /* The extension methods are registered under NIDs, so the library's own OIDs must be added
       before the functions below run. */
    if (!QORint_ObjectsAdded())
        QOR_Obj_AddAll();
    int (*const registrations[])(void) = {
        QOR_X509Ext_CommonPkiCertHash_Add, QOR_X509Ext_ExpiredCertsOnCRL_Add,  QOR_X509Ext_QorCertInterconnection_Add,
        QOR_X509Ext_QorStatements_Add,     QOR_X509Ext_QorMobileSignature_Add, QOR_X509Ext_QorTwinId_Add,
        QOR_X509Ext_QcStatements_Add,      QOR_X509Ext_SubjectAltName_Add,
    };
    /* Stops at the first nonzero result and passes it on; registrations made before it are not
       undone. */
    for (size_t i = 0; i < sizeof(registrations) / sizeof(registrations[0]); i++) {
        int r = registrations[i]();
        if (r != 0)
            return r;
    }
    return 0;
}
