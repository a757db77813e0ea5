/* lib_qor_openssl: values of the CAdES signed attributes signing-
 * certificate-v2 (RFC 5035) and signature-policy-identifier (RFC 5126).
 *
 * OpenSSL 3 has its own opaque ESS_CERT_ID_V2 and ESS_SIGNING_CERT_V2, so
 * the library's types carry a QOR_ prefix; their layouts are public. */
#ifndef QOR_ATTR_H
#define QOR_ATTR_H

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* IssuerSerial: SEQUENCE { issuer GeneralNames, serial INTEGER }. */
typedef struct QOR_ESS_issuer_serial {
    GENERAL_NAMES *issuer;
    ASN1_INTEGER *serial;
} QOR_ESS_ISSUER_SERIAL;
DECLARE_ASN1_FUNCTIONS(QOR_ESS_ISSUER_SERIAL)

typedef struct ESS_cert_id_v2 {
    X509_ALGOR *hashAlgorithm; /* OPTIONAL, absent for SHA-256 */
    ASN1_OCTET_STRING *certHash;
    QOR_ESS_ISSUER_SERIAL *issuerSerial; /* OPTIONAL */
} QOR_ESS_CERT_ID_V2;
DECLARE_ASN1_FUNCTIONS(QOR_ESS_CERT_ID_V2)
DEFINE_STACK_OF(QOR_ESS_CERT_ID_V2)

typedef struct ESS_signing_cert_v2 {
    STACK_OF(QOR_ESS_CERT_ID_V2) *certs;
    STACK_OF(POLICYINFO) *policies; /* OPTIONAL */
} QOR_ESS_SIGNING_CERT_V2;
DECLARE_ASN1_FUNCTIONS(QOR_ESS_SIGNING_CERT_V2)
int QOR_ESS_SIGNING_CERT_V2_print_ctx(BIO *out, const QOR_ESS_SIGNING_CERT_V2 *x, int indent, const ASN1_PCTX *pctx);

typedef struct ESI_OtherHashAlgAndValue {
    X509_ALGOR *hashAlgorithm;
    ASN1_OCTET_STRING *hashValue;
} ESI_OTHER_HASH_ALG_AND_VALUE;
DECLARE_ASN1_FUNCTIONS(ESI_OTHER_HASH_ALG_AND_VALUE)

typedef struct ESI_SigPolicyQualifierInfo {
    ASN1_OBJECT *sigPolicyQualifierId;
    union {
        ASN1_IA5STRING *spUri;    /* id-spq-ets-uri */
        USERNOTICE *spUserNotice; /* id-spq-ets-unotice */
        ASN1_TYPE *other;
    } sigQualifier;
} ESI_SIG_POLICY_QUALIFIER_INFO;
DECLARE_ASN1_FUNCTIONS(ESI_SIG_POLICY_QUALIFIER_INFO)
DEFINE_STACK_OF(ESI_SIG_POLICY_QUALIFIER_INFO)

typedef struct ESI_SignaturePolicyId {
    ASN1_OBJECT *sigPolicyId;
    ESI_OTHER_HASH_ALG_AND_VALUE *sigPolicyHash;
    STACK_OF(ESI_SIG_POLICY_QUALIFIER_INFO) *sigPolicyQualifiers; /* OPTIONAL */
} ESI_SIGNATURE_POLICY_ID;
DECLARE_ASN1_FUNCTIONS(ESI_SIGNATURE_POLICY_ID)

#define ESI_SIGNATURE_POLICY_ID_TYPE 0
#define ESI_SIGNATURE_POLICY_IMPLIED_TYPE 1

typedef struct ESI_SignaturePolicyIdentifier {
    int type;
    union {
        ESI_SIGNATURE_POLICY_ID *signaturePolicyId;
        ASN1_NULL *signaturePolicyImplied;
    } value;
} ESI_SIGNATURE_POLICY_IDENTIFIER;
DECLARE_ASN1_FUNCTIONS(ESI_SIGNATURE_POLICY_IDENTIFIER)

/* The ats-hash-index attributes of an archive time-stamp (ETSI TS 101 733,
 * EN 319 122-1): hash lists of the certificates, revocation values and
 * unsigned attribute values it covers. Version 1 has no algorithm (always
 * SHA-256); versions 2 and 3 share one layout whose hashIndAlgorithm is
 * DEFAULT SHA-256 and so left out of DER when it is SHA-256. One C type
 * serves all three: in version 1 hashIndAlgorithm stays null. */
DEFINE_STACK_OF(ASN1_OCTET_STRING)
typedef struct CMS_ATS_hash_index_st {
    X509_ALGOR *hashIndAlgorithm; /* null: SHA-256 */
    STACK_OF(ASN1_OCTET_STRING) *certificatesHashIndex;
    STACK_OF(ASN1_OCTET_STRING) *crlsHashIndex;
    STACK_OF(ASN1_OCTET_STRING) *unsignedAttrValuesHashIndex;
} CMS_ATS_HASH_INDEX;
typedef CMS_ATS_HASH_INDEX CMS_ATS_HASH_INDEX_V2;
typedef CMS_ATS_HASH_INDEX CMS_ATS_HASH_INDEX_V3;
/* The declaring macros end without a semicolon, which clang-format misreads. */
/* clang-format off */
DECLARE_ASN1_FUNCTIONS(CMS_ATS_HASH_INDEX)
DECLARE_ASN1_ENCODE_FUNCTIONS_only(CMS_ATS_HASH_INDEX_V2, CMS_ATS_HASH_INDEX_V2)
DECLARE_ASN1_ALLOC_FUNCTIONS(CMS_ATS_HASH_INDEX_V2)
DECLARE_ASN1_FUNCTIONS(CMS_ATS_HASH_INDEX_V3)
/* clang-format on */

/* Identifies `signcert`, then every certificate of `certs`, by their digest
 * (`digest` null: SHA-1), with issuerSerial when `issuer_needed`. */
QOR_ESS_SIGNING_CERT_V2 *QOR_Attr_SigningCertificateV2_Create(X509 *signcert, STACK_OF(X509) *certs,
                                                              const EVP_MD *digest, int issuer_needed);
/* A SignaturePolicyId alternative: policy OID (dotted), the policy's digest
 * of EVP_MD_size(hash_algorithm) bytes, and the optional SPuri and UTF-8
 * user-notice text qualifiers. */
ESI_SIGNATURE_POLICY_IDENTIFIER *QOR_Attr_SignaturePolicyIdentifier_Create(const char *sig_policy_id,
                                                                           const EVP_MD *hash_algorithm,
                                                                           const void *hash_value, const char *sp_uri,
                                                                           const char *explicit_text);

#ifdef __cplusplus
}
#endif

#endif
