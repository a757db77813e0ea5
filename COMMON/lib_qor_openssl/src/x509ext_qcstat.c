/* qcStatements in a regular and a tolerant variant.
 *
 * Which type a statement's info has depends on the statement identifier,
 * and most of those identifiers exist only at run time. So the template
 * reads the info as ANY into `encodedInfo`; a callback turns it into the
 * typed member after decoding, rebuilds it from the typed member before
 * encoding, and frees the typed member with the structure. */
#include <string.h>

#include <openssl/asn1t.h>
#include <openssl/conf.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>

#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(SEMANTICS_INFO) = {
    ASN1_OPT(SEMANTICS_INFO, semanticsIdentifier, ASN1_OBJECT),
    ASN1_SEQUENCE_OF_OPT(SEMANTICS_INFO, nameRegistrationAuthorities, GENERAL_NAME),
} ASN1_SEQUENCE_END(SEMANTICS_INFO)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(SEMANTICS_INFO)

/* clang-format off */
ASN1_SEQUENCE(ESI_PDS_LOCATION) = {
    ASN1_SIMPLE(ESI_PDS_LOCATION, url, ASN1_IA5STRING),
    ASN1_SIMPLE(ESI_PDS_LOCATION, language, ASN1_PRINTABLESTRING),
} ASN1_SEQUENCE_END(ESI_PDS_LOCATION)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_PDS_LOCATION)

/* clang-format off */
ASN1_ITEM_TEMPLATE(ESI_PDS_LOCATIONS) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, QcEuPDS, ESI_PDS_LOCATION)
static_ASN1_ITEM_TEMPLATE_END(ESI_PDS_LOCATIONS)

ASN1_SEQUENCE(ESI_QC_TYPE) = {
    ASN1_SIMPLE(ESI_QC_TYPE, qcType, ASN1_OBJECT),
} ASN1_SEQUENCE_END(ESI_QC_TYPE)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_QC_TYPE)

typedef enum { QCS_OTHER, QCS_SEMANTICS, QCS_PDS, QCS_TYPE } QcsKind;

/* Keeps a NID once a lookup has found one. A result of NID_undef is not kept, so the next call
   asks again and can still find an identifier that was created in the meantime. */
static int CachedNid(int *cache, const char *oid)
{
    if (*cache == NID_undef)
        *cache = QORint_Nid(oid);
    return *cache;
}

static int NidSyntaxV2(void)
{
    static int n = NID_undef;
    return CachedNid(&n, QOR_OID_QCS_PKIX_SYNTAX_V2);
}
static int NidPds(void)
{
    static int n = NID_undef;
    return CachedNid(&n, QOR_OID_QCS_PDS);
}
static int NidQcType(void)
{
    static int n = NID_undef;
    return CachedNid(&n, QOR_OID_QCS_TYPE);
}

/* Maps an identifier to the statementInfo member that holds its info. GetInfo, SetInfo and
   KindItem all go by this result, so one statement must be handled with the same tolerant value
   throughout its life. */
static QcsKind KindOfNid(int nid, int tolerant)
{
    /* This test has to come first: the cached NIDs below can be NID_undef too, and an unknown
       identifier would then compare equal to one of them and be treated as typed. */
    if (nid == NID_undef)
        return QCS_OTHER;
    if (nid == NID_id_qcs_pkixQCSyntax_v1 || nid == NidSyntaxV2())
        return QCS_SEMANTICS;
    /* In tolerant mode the PDS info stays an ANY, so a value that does not fit ESI_PDS_LOCATIONS
       cannot make the decoding fail. */
    if (nid == NidPds())
        return tolerant ? QCS_OTHER : QCS_PDS;
    if (nid == NidQcType())
        return QCS_TYPE;
    return QCS_OTHER;
}

static void CreateQcObjects(void)
{
    QORint_Obj_AddQc();
}

/* The kind must not change between reading, writing and freeing a
 * statement: an identifier created in between would turn an info read as
 * ANY into a typed one. So the identifiers exist before the first kind is
 * decided. */
static QcsKind StatementKind(const QC_STATEMENT *s, int tolerant)
{
    static CRYPTO_ONCE once = CRYPTO_ONCE_STATIC_INIT;
    CRYPTO_THREAD_run_once(&once, CreateQcObjects);
    return s->statementId ? KindOfNid(OBJ_obj2nid(s->statementId), tolerant) : QCS_OTHER;
}

/* Gives the ASN.1 item that decodes, encodes and frees the member GetInfo returns for the same
   kind. A new kind needs a case in all three switches, or its info would be freed with the wrong
   item. */
static const ASN1_ITEM *KindItem(QcsKind k)
{
    switch (k) {
    case QCS_SEMANTICS:
        return ASN1_ITEM_rptr(SEMANTICS_INFO);
    case QCS_PDS:
        return ASN1_ITEM_rptr(ESI_PDS_LOCATIONS);
    case QCS_TYPE:
        return ASN1_ITEM_rptr(ESI_QC_TYPE);
    default:
        return ASN1_ITEM_rptr(ASN1_ANY);
    }
}

static void *GetInfo(const QC_STATEMENT *s, QcsKind k)
{
    switch (k) {
    case QCS_SEMANTICS:
        return s->statementInfo.semanticsInformation;
    case QCS_PDS:
        return s->statementInfo.qcEuPDS;
    case QCS_TYPE:
        return s->statementInfo.qcType;
    default:
        return s->statementInfo.other;
    }
}

/* Stores the pointer without releasing an earlier one, so the member must be empty before the
   call. During decoding FreeInfo has already cleared it in the PRE step. */
static void SetInfo(QC_STATEMENT *s, QcsKind k, void *info)
{
    switch (k) {
    case QCS_SEMANTICS:
        s->statementInfo.semanticsInformation = info;
        break;
    case QCS_PDS:
        s->statementInfo.qcEuPDS = info;
        break;
    case QCS_TYPE:
        s->statementInfo.qcType = info;
        break;
    default:
        s->statementInfo.other = info;
        break;
    }
}

/* Drops the encoder's copy; for other statements it may be the info
 * itself. */
static void DropEncoded(QC_STATEMENT *s)
{
    if (s->encodedInfo != NULL && s->encodedInfo != s->statementInfo.other)
        ASN1_TYPE_free(s->encodedInfo);
    s->encodedInfo = NULL;
}

/* Releases the info with the item of its kind and leaves the statement empty, so a second call
   finds nothing to free. */
static void FreeInfo(QC_STATEMENT *s, QcsKind k)
{
    /* Must run before the info is freed, because it compares encodedInfo with statementInfo.other.
       After an untyped statement has been encoded both hold the same pointer; it is only cleared
       here and then freed once below. */
    DropEncoded(s);
    void *info = GetInfo(s, k);
    if (info != NULL)
        ASN1_item_free(info, KindItem(k));
    memset(&s->statementInfo, 0, sizeof(s->statementInfo));
}

/* Shared hook of both statement templates, run by OpenSSL around decoding, encoding and freeing.
   Between those steps the info lives in statementInfo; encodedInfo is only the form the template
   reads and writes. A return of 0 reports failure to OpenSSL. */
static int QcsCallback(int op, ASN1_VALUE **pval, int tolerant)
{
    QC_STATEMENT *s = (QC_STATEMENT *)*pval;
    if (s == NULL)
        return 1;
    QcsKind k;
    switch (op) {
    /* Both steps come before the template touches its fields, so statementId still tells which
       type the old info has. FreeInfo also nulls encodedInfo, which keeps the template from
       freeing that ANY a second time. */
    case ASN1_OP_D2I_PRE:
    case ASN1_OP_FREE_PRE:
        FreeInfo(s, StatementKind(s, tolerant));
        return 1;
    case ASN1_OP_D2I_POST: {
        ASN1_TYPE *any = s->encodedInfo;
        /* The info is optional; a statement with only an identifier is complete as it is. */
        if (any == NULL)
            return 1;
        k = StatementKind(s, tolerant);
        /* Ownership leaves encodedInfo here. The ANY then either moves into statementInfo.other
           unchanged or is converted and freed. */
        s->encodedInfo = NULL;
        if (k == QCS_OTHER) {
            s->statementInfo.other = any;
            return 1;
        }
        unsigned char *der = NULL;
        /* The ANY is turned back into its DER so that the item of the statement's kind can parse
           the same bytes. */
        int len = i2d_ASN1_TYPE(any, &der);
        ASN1_TYPE_free(any);
        const unsigned char *p = der;
        void *info = len > 0 ? ASN1_item_d2i(NULL, &p, len, KindItem(k)) : NULL;
        /* The typed decode must use up all the bytes: with len 20, a pointer that stops at der +
           18 counts as failure even though a structure was built. The check has to come before der
           is freed. */
        int complete = info != NULL && p == der + len;
        OPENSSL_free(der);
        if (!complete) {
            /* The info may be null or a structure that left bytes unread; ASN1_item_free accepts
               both. Nothing has been stored in the statement yet, so no dangling pointer remains. */
            ASN1_item_free(info, KindItem(k));
            return 0;
        }
        SetInfo(s, k, info);
        return 1;
    }
    case ASN1_OP_I2D_PRE: {
        /* An earlier encoding may have left its copy behind. Dropping it first makes the output
           follow the present typed member. */
        DropEncoded(s);
        k = StatementKind(s, tolerant);
        void *info = GetInfo(s, k);
        /* With encodedInfo null the optional field is left out of the output. */
        if (info == NULL)
            return 1;
        if (k == QCS_OTHER) {
            /* The pointer is borrowed, not copied. DropEncoded recognises this case by comparing
               the two pointers and does not free it. */
            s->encodedInfo = info;
            return 1;
        }
        unsigned char *der = NULL;
        int len = ASN1_item_i2d(info, &der, KindItem(k));
        const unsigned char *p = der;
        /* Wraps the typed info's DER in an ANY for the template to write. This copy belongs to
           encodedInfo and stays there until the next encoding or the release of the statement. */
        s->encodedInfo = len > 0 ? d2i_ASN1_TYPE(NULL, &p, len) : NULL;
        OPENSSL_free(der);
        return s->encodedInfo != NULL;
    }
    default:
        return 1;
    }
}

static int qcs_cb(int op, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg)
{
    (void)it;
    (void)exarg;
    return QcsCallback(op, pval, 0);
}

static int qcs_badpds_cb(int op, ASN1_VALUE **pval, const ASN1_ITEM *it, void *exarg)
{
    (void)it;
    (void)exarg;
    return QcsCallback(op, pval, 1);
}

/* clang-format off */
ASN1_SEQUENCE_cb(QC_STATEMENT, qcs_cb) = {
    ASN1_SIMPLE(QC_STATEMENT, statementId, ASN1_OBJECT),
    ASN1_OPT(QC_STATEMENT, encodedInfo, ASN1_ANY),
} ASN1_SEQUENCE_END_cb(QC_STATEMENT, QC_STATEMENT)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QC_STATEMENT)

/* clang-format off */
ASN1_SEQUENCE_cb(QC_STATEMENT_BADPDS, qcs_badpds_cb) = {
    ASN1_SIMPLE(QC_STATEMENT, statementId, ASN1_OBJECT),
    ASN1_OPT(QC_STATEMENT, encodedInfo, ASN1_ANY),
} ASN1_SEQUENCE_END_cb(QC_STATEMENT, QC_STATEMENT_BADPDS)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QC_STATEMENT_BADPDS)

/* clang-format off */
ASN1_ITEM_TEMPLATE(QC_STATEMENTS) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, QcStatements, QC_STATEMENT)
ASN1_ITEM_TEMPLATE_END(QC_STATEMENTS)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QC_STATEMENTS)

/* clang-format off */
ASN1_ITEM_TEMPLATE(QC_STATEMENTS_BADPDS) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SEQUENCE_OF, 0, QcStatements, QC_STATEMENT_BADPDS)
ASN1_ITEM_TEMPLATE_END(QC_STATEMENTS_BADPDS)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(QC_STATEMENTS_BADPDS)

/* ---- printer ---- */

static int IsTolerant(const X509V3_EXT_METHOD *method)
{
    /* Compares the item and not the address of the table, so a copy of the method is recognised as
       well. A null method counts as regular. */
    return method != NULL && method->it == ASN1_ITEM_ref(QC_STATEMENTS_BADPDS);
}

/* Starts every line with a newline, because the caller leaves the output right after the statement
   identifier. With indent 8 the field labels begin at column 10 and the authority names at column
   12. */
static void PrintSemantics(BIO *out, const SEMANTICS_INFO *si, int indent)
{
    if (si->semanticsIdentifier != NULL) {
        BIO_printf(out, "\n%*sIdentifier: ", indent + 2, "");
        i2a_ASN1_OBJECT(out, si->semanticsIdentifier);
    }
    if (si->nameRegistrationAuthorities != NULL) {
        BIO_printf(out, "\n%*sRegistrationAuthorities:", indent + 2, "");
        /* If this gives null, the count is -1, the loop does not run and the release below does
           nothing. */
        STACK_OF(CONF_VALUE) *vals = i2v_GENERAL_NAMES(NULL, si->nameRegistrationAuthorities, NULL);
        for (int i = 0; i < sk_CONF_VALUE_num(vals); i++) {
            CONF_VALUE *v = sk_CONF_VALUE_value(vals, i);
            BIO_printf(out, "\n%*s%s: %s", indent + 4, "", v->name ? v->name : "", v->value ? v->value : "");
        }
        sk_CONF_VALUE_pop_free(vals, X509V3_conf_free);
    }
}

/* Prints one identifier per statement, with recognised info on deeper lines. Newlines go between
   statements, so none follows the last one. */
static int i2r_qcstats(const X509V3_EXT_METHOD *method, void *ext, BIO *out, int indent)
{
    QOR_BT_FRAME();
    QC_STATEMENTS *sts = ext;
    int tolerant = IsTolerant(method);
    for (int i = 0; i < sk_QC_STATEMENT_num(sts); i++) {
        QC_STATEMENT *s = sk_QC_STATEMENT_value(sts, i);
        int nid = OBJ_obj2nid(s->statementId);
        const char *sn = OBJ_nid2sn(nid);
        qor_bt_msg("Id=%s", sn ? sn : "UNDEF");
        if (i > 0)
            BIO_puts(out, "\n");
        BIO_printf(out, "%*s", indent, "");
        i2a_ASN1_OBJECT(out, s->statementId);
        /* Two kinds are needed here. This one ignores tolerance to tell that the statement is a
           PDS; the one passed to GetInfo respects it to read the member really in use. For a
           tolerant PDS they are QCS_PDS and QCS_OTHER. */
        QcsKind k = KindOfNid(nid, 0);
        /* Without info the identifier alone is printed, and the branches below may rely on a
           non-null member. */
        if (GetInfo(s, KindOfNid(nid, tolerant)) == NULL)
            continue;
        if (k == QCS_SEMANTICS) {
            PrintSemantics(out, s->statementInfo.semanticsInformation, indent);
        } else if (k == QCS_PDS && tolerant) {
            /* The info is held as an ANY in this mode and is not decoded, so a fixed text stands
               in for the locations. */
            BIO_printf(out, "\n%*sQcEuPDS: bad data", indent + 2, "");
        } else if (k == QCS_PDS) {
            BIO_printf(out, "\n%*sQcEuPDS:", indent + 2, "");
            STACK_OF(ESI_PDS_LOCATION) *pds = s->statementInfo.qcEuPDS;
            for (int j = 0; j < sk_ESI_PDS_LOCATION_num(pds); j++) {
                ESI_PDS_LOCATION *loc = sk_ESI_PDS_LOCATION_value(pds, j);
                BIO_printf(out, "\n%*s", indent + 4, "");
                ASN1_STRING_print(out, loc->language);
                BIO_puts(out, ": ");
                ASN1_STRING_print(out, loc->url);
            }
        } else if (k == QCS_TYPE) {
            BIO_printf(out, "\n%*sQcType: ", indent + 2, "");
            i2a_ASN1_OBJECT(out, s->statementInfo.qcType->qcType);
        }
    }
    return 1;
}

/* ---- configuration reader ---- */

static STACK_OF(CONF_VALUE) *Value2Section(X509V3_CTX *ctx, const char *value)
{
    if (value == NULL)
        return NULL;
    /* The value must name a section: "@pds" leads to the section "pds". A returned section has to
       be given back with X509V3_section_free. */
    if (value[0] != '@') {
        qor_bt_err_msg("hodnota '%s' z cfg neobsahuje znak '@' (uvozujici sekci)", value);
        return NULL;
    }
    STACK_OF(CONF_VALUE) *sect = X509V3_get_section(ctx, (char *)value + 1);
    if (sect == NULL)
        qor_bt_err_msg("chybna sekce %s", value);
    return sect;
}

/* Builds the structure from a section with two permitted names. An unknown name or an unusable
   value rejects the whole section, and a repeated name replaces the earlier value. */
static SEMANTICS_INFO *GetSection_SemanticsInformation(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx,
                                                       const char *value)
{
    STACK_OF(CONF_VALUE) *sect = Value2Section(ctx, value);
    if (sect == NULL)
        return NULL;
    SEMANTICS_INFO *si = SEMANTICS_INFO_new();
    int ok = si != NULL;
    for (int i = 0; ok && i < sk_CONF_VALUE_num(sect); i++) {
        CONF_VALUE *cv = sk_CONF_VALUE_value(sect, i);
        qor_bt_msg("Name=%s Value=%s", cv->name, cv->value ? cv->value : "");
        if (strcmp(cv->name, "semanticsIdentifier") == 0) {
            ASN1_OBJECT *obj = cv->value ? OBJ_txt2obj(cv->value, 0) : NULL;
            if (obj == NULL) {
                qor_bt_err_msg("OBJ_txt2obj");
                ok = 0;
                break;
            }
            /* Frees the object set by an earlier entry of the same name before its pointer is
               overwritten. */
            ASN1_OBJECT_free(si->semanticsIdentifier);
            si->semanticsIdentifier = obj;
        } else if (strcmp(cv->name, "nameRegistrationAuthorities") == 0) {
            /* The value is itself a list of general names, parsed into pairs that are needed only
               for the conversion. */
            STACK_OF(CONF_VALUE) *list = cv->value ? X509V3_parse_list(cv->value) : NULL;
            if (list == NULL) {
                qor_bt_err_msg("X509V3_parse_list");
                ok = 0;
                break;
            }
            GENERAL_NAMES *gens = v2i_GENERAL_NAMES(method, ctx, list);
            sk_CONF_VALUE_pop_free(list, X509V3_conf_free);
            if (gens == NULL) {
                qor_bt_err_msg("v2i_GENERAL_NAMES");
                ok = 0;
                break;
            }
            GENERAL_NAMES_free(si->nameRegistrationAuthorities);
            si->nameRegistrationAuthorities = gens;
        } else {
            qor_bt_err_msg("hodnota '%s' z cfg obsahuje nepovolenou hodnotu (povoleno '%s' nebo '%s')", cv->name,
                           "semanticsIdentifier", "nameRegistrationAuthorities");
            ok = 0;
        }
    }
    /* Errors only leave the loop, so the section is released here on success and failure alike. */
    X509V3_section_free(ctx, sect);
    if (!ok) {
        SEMANTICS_INFO_free(si);
        return NULL;
    }
    return si;
}

/* Each entry of the section becomes one location, the name giving the language and the value the
   URL. A section without entries yields an empty list, not null; null means failure. */
static STACK_OF(ESI_PDS_LOCATION) *GetSection_QcPDS(X509V3_CTX *ctx, const char *value)
{
    STACK_OF(CONF_VALUE) *sect = Value2Section(ctx, value);
    if (sect == NULL)
        return NULL;
    STACK_OF(ESI_PDS_LOCATION) *pds = sk_ESI_PDS_LOCATION_new_null();
    int ok = pds != NULL;
    for (int i = 0; ok && i < sk_CONF_VALUE_num(sect); i++) {
        CONF_VALUE *cv = sk_CONF_VALUE_value(sect, i);
        qor_bt_msg("Name(Language)=%s Value(URL)=%s", cv->name, cv->value ? cv->value : "");
        /* Only the length is checked: "en" passes, "eng" is refused. The later copy of exactly 2
           bytes relies on this. */
        if (strlen(cv->name) != 2) {
            qor_bt_err_msg("hodnota '%s' z cfg obsahuje jazyk nepovolene delky (ocekavany jsou 2 znaky)", cv->name);
            ok = 0;
            break;
        }
        ESI_PDS_LOCATION *loc = ESI_PDS_LOCATION_new();
        /* The push comes last in the chain. If any step fails, the location is not yet in the list
           and can be freed on its own without being freed again with the list. The length -1 makes
           OpenSSL measure the URL itself. */
        if (loc == NULL || cv->value == NULL || !ASN1_STRING_set(loc->language, cv->name, 2) ||
            !ASN1_STRING_set(loc->url, cv->value, -1) || !sk_ESI_PDS_LOCATION_push(pds, loc)) {
            ESI_PDS_LOCATION_free(loc);
            ok = 0;
        }
    }
    X509V3_section_free(ctx, sect);
    if (!ok) {
        sk_ESI_PDS_LOCATION_pop_free(pds, ESI_PDS_LOCATION_free);
        return NULL;
    }
    return pds;
}

/* Under the tolerant method a QcPDS statement is carried as ANY: the
 * locations read from the configuration are stored as their DER. Takes the
 * locations over in every case. */
static ASN1_TYPE *PdsToAny(STACK_OF(ESI_PDS_LOCATION) *pds)
{
    unsigned char *der = NULL;
    /* The ANY is parsed from this buffer and keeps its own copy, so the buffer and the locations
       can both be released afterwards. */
    int len = ASN1_item_i2d((ASN1_VALUE *)pds, &der, ASN1_ITEM_rptr(ESI_PDS_LOCATIONS));
    const unsigned char *p = der;
    ASN1_TYPE *any = len > 0 ? d2i_ASN1_TYPE(NULL, &p, len) : NULL;
    OPENSSL_free(der);
    sk_ESI_PDS_LOCATION_pop_free(pds, ESI_PDS_LOCATION_free);
    return any;
}

/* Reads a comma-separated list of identifiers, each with an optional value after a colon.
   "A:@sect,B" gives statement A with info from section "sect" and statement B without info. What
   the value means depends on the identifier: a section for semantics and PDS, an object identifier
   for the type. */
static void *r2i_qcstats(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *value)
{
    QOR_BT_FRAME();
    STACK_OF(CONF_VALUE) *pairs = X509V3_parse_list(value);
    if (pairs == NULL) {
        qor_bt_err_msg("X509V3_parse_list");
        return NULL;
    }
    int tolerant = IsTolerant(method);
    QC_STATEMENTS *sts = QC_STATEMENTS_new();
    int ok = sts != NULL;
    for (int i = 0; ok && i < sk_CONF_VALUE_num(pairs); i++) {
        CONF_VALUE *cv = sk_CONF_VALUE_value(pairs, i);
        qor_bt_msg("Id=%s Info=%s", cv->name, cv->value ? cv->value : "");
        /* The regular constructor serves both variants, since both templates describe the same C
           structure and a new statement has no info. */
        QC_STATEMENT *s = QC_STATEMENT_new();
        /* The list takes the statement over before it is filled, so later errors need only release
           the list. */
        if (s == NULL || !sk_QC_STATEMENT_push(sts, s)) {
            QC_STATEMENT_free(s);
            ok = 0;
            break;
        }
        ASN1_OBJECT *id = OBJ_txt2obj(cv->name, 0);
        if (id == NULL) {
            qor_bt_err_msg("OBJ_txt2obj");
            ok = 0;
            break;
        }
        ASN1_OBJECT_free(s->statementId);
        s->statementId = id;
        if (cv->value == NULL)
            continue;
        /* The regular kind is asked for even in tolerant mode; otherwise a PDS would look like an
           untyped statement and its section would not be read. Tolerance only affects how the
           result is stored. */
        switch (StatementKind(s, 0)) {
        case QCS_SEMANTICS:
            s->statementInfo.semanticsInformation = GetSection_SemanticsInformation(method, ctx, cv->value);
            ok = s->statementInfo.semanticsInformation != NULL;
            break;
        case QCS_PDS: {
            STACK_OF(ESI_PDS_LOCATION) *pds = GetSection_QcPDS(ctx, cv->value);
            if (pds != NULL && tolerant)
                s->statementInfo.other = PdsToAny(pds);
            else
                s->statementInfo.qcEuPDS = pds;
            /* One test serves both branches and relies on the members of statementInfo sharing
               storage. It fails when the section could not be read and when the conversion to ANY
               gave null. */
            ok = s->statementInfo.other != NULL;
            break;
        }
        case QCS_TYPE: {
            ESI_QC_TYPE *qt = ESI_QC_TYPE_new();
            ASN1_OBJECT *t = OBJ_txt2obj(cv->value, 0);
            if (qt == NULL || t == NULL) {
                qor_bt_err_msg("OBJ_txt2obj");
                ESI_QC_TYPE_free(qt);
                ok = 0;
                break;
            }
            /* Replaces the object that the constructor put into this mandatory field. */
            ASN1_OBJECT_free(qt->qcType);
            qt->qcType = t;
            s->statementInfo.qcType = qt;
            break;
        }
        /* For other identifiers the value is not used, and the statement carries the identifier
           alone. */
        default:
            break;
        }
    }
    sk_CONF_VALUE_pop_free(pairs, X509V3_conf_free);
    if (!ok) {
        QORint_TraceOpenSSLError();
        /* Tolerant structures are released with the tolerant variant. */
        ASN1_item_free((ASN1_VALUE *)sts,
                       tolerant ? ASN1_ITEM_rptr(QC_STATEMENTS_BADPDS) : ASN1_ITEM_rptr(QC_STATEMENTS));
        return NULL;
    }
    return sts;
}

static const X509V3_EXT_METHOD QcStatementsMethod = {
    NID_qcStatements,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(QC_STATEMENTS),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_qcstats,
    r2i_qcstats,
    NULL,
};

/* Differs from the regular table only in its item. That item selects the tolerant callback when
   decoding and is what IsTolerant looks for in the shared printer and reader. */
static const X509V3_EXT_METHOD QcStatementsBadPdsMethod = {
    NID_qcStatements,
    X509V3_EXT_DYNAMIC | X509V3_EXT_MULTILINE,
    ASN1_ITEM_ref(QC_STATEMENTS_BADPDS),
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    NULL,
    i2r_qcstats,
    r2i_qcstats,
    NULL,
};

int QOR_X509Ext_QcStatements_Add(void)
{
    /* The identifiers are created before the method is registered. StatementKind triggers the same
       call once more, so it has to cope with being repeated. */
    QORint_Obj_AddQc();
    /* No OID text is passed, because the table already carries the NID. */
    return QORint_ExtAdd(&QcStatementsMethod, NULL, 0);
}

int QOR_X509Ext_QcStatements_BadPDS_Add(void)
{
    QORint_Obj_AddQc();
    return QORint_ExtAdd(&QcStatementsBadPdsMethod, NULL, 0);
}
