/* lib_qor_openssl: certificate extensions beyond OpenSSL's own set (the
 * library's private extensions, Common PKI certHash, expiredCertsOnCRL, QC
 * statements), their registration with OpenSSL, and helpers that build and
 * read standard extensions. */
#ifndef QOR_X509EXT_H
#define QOR_X509EXT_H

#include <openssl/asn1.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "qor_openssl/qor_openssl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- private and Common PKI extension types ---- */

/* Certificates interconnection, QOR_OID_CERT_INTERCONNECTION. */
typedef struct QOR_CERT_INTERCONNECTION_st {
    ASN1_UTF8STRING *id;
    ASN1_INTEGER *certCount;
    ASN1_BOOLEAN masterCert;      /* -1 not set, 0 FALSE, else TRUE */
    ASN1_UTF8STRING *productName; /* OPTIONAL */
} QOR_CERT_INTERCONNECTION;
DECLARE_ASN1_FUNCTIONS(QOR_CERT_INTERCONNECTION)

/* Statements, QOR_OID_STATEMENTS: SEQUENCE OF DisplayText. */
typedef STACK_OF(ASN1_STRING) QOR_STATEMENTS;
DECLARE_ASN1_FUNCTIONS(QOR_STATEMENTS)

typedef struct QOR_MOBILE_SIGN_INFO_st {
    ASN1_STRING *appName; /* DisplayText */
} QOR_MOBILE_SIGN_INFO;
DECLARE_ASN1_FUNCTIONS(QOR_MOBILE_SIGN_INFO)
DEFINE_STACK_OF(QOR_MOBILE_SIGN_INFO)

/* Mobile signature, QOR_OID_MOBILE_SIGNATURE: SET OF QOR_MOBILE_SIGN_INFO. */
typedef STACK_OF(QOR_MOBILE_SIGN_INFO) QOR_MOBILE_SIGN;
DECLARE_ASN1_FUNCTIONS(QOR_MOBILE_SIGN)

/* Common PKI certHash, QOR_OID_COMMON_PKI_CERT_HASH. */
typedef struct COMMON_PKI_CERT_HASH_st {
    ASN1_OBJECT *hashAlgorithm; /* a bare OBJECT IDENTIFIER */
    ASN1_OCTET_STRING *certificateHash;
} COMMON_PKI_CERT_HASH;
DECLARE_ASN1_FUNCTIONS(COMMON_PKI_CERT_HASH)

/* ---- QC statements (qcStatements, RFC 3739 / ETSI EN 319 412-5) ---- */

typedef struct SEMANTICS_INFO_st {
    ASN1_OBJECT *semanticsIdentifier;           /* OPTIONAL */
    GENERAL_NAMES *nameRegistrationAuthorities; /* OPTIONAL */
} SEMANTICS_INFO;
DECLARE_ASN1_FUNCTIONS(SEMANTICS_INFO)

typedef struct ESI_PdsLocation {
    ASN1_IA5STRING *url;
    ASN1_PRINTABLESTRING *language;
} ESI_PDS_LOCATION;
DECLARE_ASN1_FUNCTIONS(ESI_PDS_LOCATION)
DEFINE_STACK_OF(ESI_PDS_LOCATION)

typedef struct ESI_QcType {
    ASN1_OBJECT *qcType;
} ESI_QC_TYPE;
DECLARE_ASN1_FUNCTIONS(ESI_QC_TYPE)

/* One statement. The member of statementInfo in use follows statementId:
 * pkixQCSyntax v1/v2 semanticsInformation, QcPDS qcEuPDS (regular variant
 * only), QcType qcType, anything else `other`. A statement decoded with one
 * variant is encoded and freed with the same variant. */
typedef struct QC_STATEMENT_st {
    ASN1_OBJECT *statementId;
    union {
        SEMANTICS_INFO *semanticsInformation;
        STACK_OF(ESI_PDS_LOCATION) *qcEuPDS;
        ESI_QC_TYPE *qcType;
        ASN1_TYPE *other;
    } statementInfo;        /* null when absent */
    ASN1_TYPE *encodedInfo; /* the encoder's working copy; not for callers */
} QC_STATEMENT;
DECLARE_ASN1_FUNCTIONS(QC_STATEMENT)
DEFINE_STACK_OF(QC_STATEMENT)

typedef STACK_OF(QC_STATEMENT) QC_STATEMENTS;
DECLARE_ASN1_FUNCTIONS(QC_STATEMENTS)

/* The tolerant variant reads a QcPDS statement as `other`, whatever its
 * encoding. */
typedef QC_STATEMENT QC_STATEMENT_BADPDS;
DECLARE_ASN1_FUNCTIONS(QC_STATEMENT_BADPDS)
typedef STACK_OF(QC_STATEMENT) QC_STATEMENTS_BADPDS;
DECLARE_ASN1_FUNCTIONS(QC_STATEMENTS_BADPDS)

/* ---- registration with OpenSSL: 0 or -1 each ---- */

int QOR_X509Ext_CommonPkiCertHash_Add(void);
int QOR_X509Ext_ExpiredCertsOnCRL_Add(void);
int QOR_X509Ext_QorCertInterconnection_Add(void);
int QOR_X509Ext_QorStatements_Add(void);
int QOR_X509Ext_QorMobileSignature_Add(void);
int QOR_X509Ext_QorTwinId_Add(void);
int QOR_X509Ext_QcStatements_Add(void);
int QOR_X509Ext_QcStatements_BadPDS_Add(void);
int QOR_X509Ext_SubjectAltName_Add(void);
/* Creates the objects and registers the eight methods (regular QC variant)
 * in order, stopping at the first failure; 0 or that failure's result. */
int QOR_X509Ext_AddAll(void);

/* Prints one extension like X509V3_EXT_print (1 printed, 0 not), except that
 * a subjectAltName always goes through the library's printer, which also
 * prints the other-names it knows. */
int QOR_X509Ext_Print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent);

/* ---- builders and readers of standard extensions ----
 * An "add" function never changes the extension given (which may be null):
 * it returns a new non-critical extension with the new element appended. */

X509_EXTENSION *QOR_X509Ext_SubjectAltName_AddEmail(X509_EXTENSION *x509ext, const char *email);
X509_EXTENSION *QOR_X509Ext_SubjectAltName_AddOtherName(X509_EXTENSION *x509ext, const char *oid, const char *indata);
/* Values of one name type (0 otherName, 1 rfc822Name, 2 dNSName, 6 URI,
 * 7 iPAddress) as a null-terminated array of new texts (free each and the
 * array); other-names only of type `oid` when given. */
char **QOR_X509Ext_SubjectAltName_GetData(X509_EXTENSION *ext, int data_type, const char *oid);
X509_NAME *QOR_X509Ext_SubjectAltName_GetDirectoryName(X509_EXTENSION *ext);
/* Number of wrong entries (0 when equal), -1 on failure; the wrong-entry
 * array goes to *wrongentry when given (null when there are none). */
int QOR_X509Ext_SubjectAltName_Compare(X509_EXTENSION *ext1, X509_EXTENSION *ext2, t_qor_openssl_errentry **wrongentry);
int QOR_X509Ext_GeneralNames_GetDataType(const GENERAL_NAMES *gen_names, unsigned int index);
int QOR_X509Ext_GeneralNames_GetOthernameOidAsNid(const GENERAL_NAMES *gen_names, unsigned int index);
X509_EXTENSION *QOR_X509Ext_CRLDistributionPoints_AddURI(X509_EXTENSION *x509ext, const char *uri);
X509_EXTENSION *QOR_X509Ext_QcStatements_AddStatement(X509_EXTENSION *x509ext, const char *statement_id);
/* 1 present, 0 absent, -1 failure. */
int QOR_X509Ext_QcStatements_IsSet(X509_EXTENSION *x509ext, const char *statement_oid, int statement_nid);
/* NID of the QC type, 0 none, -1 failure. */
int QOR_X509Ext_QcStatements_GetQcType(X509_EXTENSION *x509ext);
int QOR_X509Ext_ExtendedKeyUsage_IsSet(X509_EXTENSION *x509ext, const char *usage_oid, int usage_nid);

/* ---- builders of the private extensions ---- */

X509_EXTENSION *QOR_X509Ext_QorCertInterconnection_Create(const char *id, unsigned int cert_count, int master_cert,
                                                          const char *product_name);
X509_EXTENSION *QOR_X509Ext_QORTwinId_Create(const char *id);
char *QOR_X509Ext_QORTwinId_GetData(X509_EXTENSION *x509ext);
X509_EXTENSION *QOR_X509Ext_QORMobileSignature_Create(const char *appname);
X509_EXTENSION *QOR_X509Ext_CommonPkiCertHash_Create(X509 *cert, int hash_alg);
X509_EXTENSION *QOR_X509Ext_ExpiredCertsOnCRL_Create(ASN1_GENERALIZEDTIME *time);

#ifdef __cplusplus
}
#endif

#endif
