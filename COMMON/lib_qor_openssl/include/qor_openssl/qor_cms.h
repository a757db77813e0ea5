/* lib_qor_openssl: CMS ContentInfo helpers. */
#ifndef QOR_CMS_H
#define QOR_CMS_H

#include <stddef.h>

#include <openssl/asn1.h>
#include <openssl/cms.h>
#include <openssl/x509.h>

#include "qor_openssl/qor_der.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OtherCertificateFormat: SEQUENCE { otherCertFormat OID, otherCert ANY }. */
typedef struct QOR_CMS_OtherCertificateFormat_st {
    ASN1_OBJECT *otherCertFormat;
    ASN1_TYPE *otherCert;
} QOR_CMS_OtherCertificateFormat;
DECLARE_ASN1_FUNCTIONS(QOR_CMS_OtherCertificateFormat)

#define QOR_CMS_CERTCHOICE_CERT 0
#define QOR_CMS_CERTCHOICE_EXCERT 1
#define QOR_CMS_CERTCHOICE_V1ACERT 2
#define QOR_CMS_CERTCHOICE_V2ACERT 3
#define QOR_CMS_CERTCHOICE_OTHER 4

/* One entry of a SignedData certificate set (RFC 5652 CertificateChoices);
 * OpenSSL 3 declares its own CMS_CertificateChoices, hence the prefix. */
typedef struct QOR_CMS_CertificateChoices_st {
    int type;
    union {
        X509 *certificate;
        ASN1_STRING *extendedCertificate;      /* [0] IMPLICIT, raw */
        ASN1_STRING *v1AttrCert;               /* [1] IMPLICIT, raw */
        ASN1_STRING *v2AttrCert;               /* [2] IMPLICIT, raw */
        QOR_CMS_OtherCertificateFormat *other; /* [3] IMPLICIT */
    } d;
} QOR_CMS_CertificateChoices;
DECLARE_ASN1_FUNCTIONS(QOR_CMS_CertificateChoices)

/* A deep copy through DER, or null. */
CMS_ContentInfo *QOR_CMS_ContentInfo_dup(CMS_ContentInfo *x);

int QOR_CMS_Int2PEM(CMS_ContentInfo *cms, unsigned char **pem);
int QOR_CMS_DER2PEM(const void *der, size_t der_len, unsigned char **pem, CMS_ContentInfo **cms);
int QOR_CMS_PEM2DER(const char *pem, void **der, size_t *der_len, CMS_ContentInfo **cms);

/* A copy of a SignedData without attribute certificates (the certificates
 * keep their order; byte-identical when there is none); null on failure. */
CMS_ContentInfo *QOR_CMS_SignedData_RemoveAttributeCertificates(CMS_ContentInfo *cms);

/* Locates the fields of a DER ContentInfo holding a SignedData: its content
 * type, the SignedData, and its version, [0] certificate set and [1]
 * revocation set (start null when absent); any of them may be null. 1 on
 * success, 0 when the bytes are not that shape. */
int QOR_CMS_SignedData_Fields(const unsigned char *der, size_t derlen, QorDer *oid, QorDer *sd, QorDer *version,
                              QorDer *certs, QorDer *crls);

/* The fields of one SignerInfo of a DER ContentInfo holding a SignedData,
 * each as its whole element: version, sid, digestAlgorithm, signedAttrs
 * ([0], start null when absent), signatureAlgorithm, signature and
 * unsignedAttrs ([1], start null when absent). */
typedef struct {
    QorDer version, sid, digestAlgorithm, signedAttrs, signatureAlgorithm, signature, unsignedAttrs;
} QorCmsSignerFields;

/* Locates the `index`-th SignerInfo (from 0, in encoded order); 1 on
 * success, 0 when there is none or the bytes are not that shape. */
int QOR_CMS_SignerInfo_Fields(const unsigned char *der, size_t derlen, int index, QorCmsSignerFields *out);

/* CMS_verify with the content check done against a digest the caller read
 * beforehand into `md` (read once for all signers). A signer without signed
 * attributes must carry a valid signature over that digest. 1 verified, 0
 * not. `flags` are OpenSSL's CMS flags. */
int QOR_CMS_VerifyByHash(CMS_ContentInfo *cms, STACK_OF(X509) *certs, X509_STORE *store, BIO *md, unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif
