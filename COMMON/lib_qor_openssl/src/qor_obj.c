#include <openssl/err.h>
#include <openssl/objects.h>

#include "qor_openssl_int.h"

typedef struct {
    const char *oid;
    const char *sn;
    const char *ln;
} ObjRow;

static const ObjRow QOR_OBJECTS[] = {
    {"2.5.4.97", "organizationIdentifier", "organizationIdentifier"},
    {QOR_OID_COMMON_PKI_CERT_HASH, NULL, "Common PKI CertHash"},
    {QOR_OID_SMARTCARD_INFO, NULL, "QOR Smart Card Info"},
    {QOR_OID_SMARTCARD_INFO_QSCD, NULL, "QOR Smart Card Info QSCD"},
    {QOR_OID_CERT_INTERCONNECTION, NULL, "QOR Certificates Interconnection"},
    {QOR_OID_CSP, NULL, "QOR Crypto Service Provider"},
    {QOR_OID_TWIN_ID, NULL, "QOR Twin ID"},
    {QOR_OID_RA_ID, NULL, "QOR RA ID"},
    {QOR_OID_MOBILE_SIGNATURE, NULL, "QOR Mobile Signature"},
    {QOR_OID_USER_ID, NULL, "QOR User ID"},
    {QOR_OID_STATEMENTS, NULL, "QOR Statements"},
    {QOR_OID_EXPIRED_CERTS_ON_CRL, "expiredCertsOnCRL", "X509v3 Expired Certificates On CRL"},
    {QOR_OID_MPSV_IDS, NULL, "MPSV IDS"},
    {QOR_OID_MPSV_IK, NULL, "MPSV IK"},
    {QOR_OID_MS_DOCUMENT_SIGNING, "msDocumentSigning", "Microsoft Document Signing"},
    {"1.2.840.113549.1.9.16.2.47", "id-smime-aa-signingCertificateV2", NULL},
};

static const ObjRow QC_OBJECTS[] = {
    {QOR_OID_QCS_PKIX_SYNTAX_V2, "id-qcs-pkixQCSyntax-v2", NULL},
    {QOR_OID_QCS_COMPLIANCE, "id-etsi-qcs-QcCompliance", "QcCompliance"},
    {QOR_OID_QCS_LIMIT_VALUE, "id-etsi-qcs-QcLimitValue", "QcLimitValue"},
    {QOR_OID_QCS_RETENTION_PERIOD, "id-etsi-qcs-QcRetentionPeriod", "QcRetentionPeriod"},
    {QOR_OID_QCS_SSCD, "id-etsi-qcs-QcSSCD", "QcSSCD"},
    {QOR_OID_QCS_PDS, "id-etsi-qcs-QcPDS", "QcPDS"},
    {QOR_OID_QCS_TYPE, "id-etsi-qcs-QcType", "QcType"},
    {QOR_OID_QCT_ESIGN, "id-etsi-qct-esign", "esign"},
    {QOR_OID_QCT_ESEAL, "id-etsi-qct-eseal", "eseal"},
    {QOR_OID_QCT_WEB, "id-etsi-qct-web", "web"},
    {QOR_OID_QCS_CC_LEGISLATION, "id-etsi-qcs-QcCClegislation", "QcCClegislation"},
};

static int g_iQOR_Obj_AddOll = 0;

int QORint_ObjectsAdded(void)
{
    return g_iQOR_Obj_AddOll;
}

void QORint_ObjectsForget(void)
{
    g_iQOR_Obj_AddOll = 0;
}

/* Creates every row OpenSSL does not know yet. OpenSSL 3 refuses to create
 * an identifier it knows, and keeps created ones for the life of the
 * process, so this stays idempotent across clean-ups. OpenSSL's name
 * printing takes every object it knows to have both names (it measures the
 * one the flags pick with strlen), so a row with one name gets it for the
 * other too: a name in a hostile certificate that uses such a type then
 * prints instead of crashing, and QOR_Obj_Oid2Name answers as before. */
static int CreateRows(const ObjRow *rows, size_t n)
{
    for (size_t i = 0; i < n; i++) {
        if (QORint_Nid(rows[i].oid) != NID_undef)
            continue;
        const char *sn = rows[i].sn != NULL ? rows[i].sn : rows[i].ln;
        const char *ln = rows[i].ln != NULL ? rows[i].ln : rows[i].sn;
        if (OBJ_create(rows[i].oid, sn, ln) == NID_undef) {
            QORint_TraceOpenSSLError();
            return -1;
        }
    }
    return 0;
}

int QORint_Obj_AddQc(void)
{
    QOR_BT_FRAME();
    return CreateRows(QC_OBJECTS, sizeof(QC_OBJECTS) / sizeof(QC_OBJECTS[0]));
}

int QOR_Obj_AddAll(void)
{
    QOR_BT_FRAME();
    if (g_iQOR_Obj_AddOll) {
        qor_bt_msg("OID byla jiz pridana");
        return 0;
    }
    if (CreateRows(QOR_OBJECTS, sizeof(QOR_OBJECTS) / sizeof(QOR_OBJECTS[0])) != 0)
        return -1;
    g_iQOR_Obj_AddOll = 1;
    return 0;
}

const char *QOR_Obj_Oid2Name(const char *oid, int ln_first)
{
    if (!g_iQOR_Obj_AddOll)
        QOR_Obj_AddAll();
    if (oid == NULL)
        return NULL;
    /* A text that is neither a known name nor dotted digits is just unknown. */
    ERR_set_mark();
    int nid = OBJ_txt2nid(oid);
    ERR_pop_to_mark();
    if (nid == NID_undef)
        return oid;
    const char *first = ln_first ? OBJ_nid2ln(nid) : OBJ_nid2sn(nid);
    const char *second = ln_first ? OBJ_nid2sn(nid) : OBJ_nid2ln(nid);
    if (first != NULL)
        return first;
    if (second != NULL)
        return second;
    return oid;
}
