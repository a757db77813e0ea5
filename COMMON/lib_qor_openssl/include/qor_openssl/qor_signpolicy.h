/* lib_qor_openssl: the ETSI signature-policy ASN.1 module (ETSI TR 102 272,
 * RFC 3125). A policy document is a DER ESI_SIGNATURE_POLICY; only the
 * top-level type has functions, inner types are reached through the tree.
 * Absent OPTIONAL members are null; BOOLEAN members are -1 when absent. */
#ifndef QOR_SIGNPOLICY_H
#define QOR_SIGNPOLICY_H

#include <stdio.h>

#include <openssl/asn1.h>
#include <openssl/safestack.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Models a decoded signature policy as a tree of C structures. ESI_SIGNATURE_POLICY is the root;
   its policy information leads to the validation policy, which holds the signing period, one set
   of common rules and a list of rules per commitment. Common and commitment rules point to the
   same structure types for signer and verifier duties, trust conditions and algorithm limits, so
   code that evaluates one can serve the other. The functions declared at the end move the whole
   tree between DER and memory, and freeing the root releases the nodes attached to it. */
typedef struct ESI_SignPolExtn {
    ASN1_OBJECT *extnID;
    ASN1_OCTET_STRING *extnValue;
} ESI_SIGN_POL_EXTN;
DEFINE_STACK_OF(ESI_SIGN_POL_EXTN)

typedef struct ESI_DeltaTime {
    /* The span is the sum of the four members: 0 seconds, 30 minutes, 1 hour and 0 days make 1800
       + 3600 = 5400 seconds. ASN1_INTEGER has no fixed width, so check the range when converting
       and adding. */
    ASN1_INTEGER *deltaSeconds;
    ASN1_INTEGER *deltaMinutes;
    ASN1_INTEGER *deltaHours;
    ASN1_INTEGER *deltaDays;
} ESI_DELTA_TIME;

typedef struct ESI_PolicyConstraints {
    /* A null pointer means no constraint, while a stored 0 is a constraint that applies at once;
       test the pointer before the value. */
    ASN1_INTEGER *requireExplicitPolicy; /* [0] IMPLICIT, OPTIONAL */
    ASN1_INTEGER *inhibitPolicyMapping;  /* [1] IMPLICIT, OPTIONAL */
} ESI_POLICY_CONSTRAINTS;

typedef struct ESI_GeneralSubtree {
    GENERAL_NAME *base;
    /* X.509 gives this field a default of 0, so null reads as 0; a null maximum means no upper
       limit. */
    ASN1_INTEGER *minimum; /* [0] IMPLICIT, OPTIONAL */
    ASN1_INTEGER *maximum; /* [1] IMPLICIT, OPTIONAL */
} ESI_GENERAL_SUBTREE;
DEFINE_STACK_OF(ESI_GENERAL_SUBTREE)

typedef struct ESI_NameConstraints {
    STACK_OF(ESI_GENERAL_SUBTREE) *permittedSubtrees; /* [0] */
    /* Exclusion wins: a name inside an excluded subtree is refused even when a permitted subtree
       also covers it. */
    STACK_OF(ESI_GENERAL_SUBTREE) *excludedSubtrees;  /* [1] */
} ESI_NAME_CONSTRAINTS;

typedef struct ESI_RevReq {
    /* An enumerator, to be read with ASN1_ENUMERATED_get rather than the INTEGER functions. */
    ASN1_ENUMERATED *enuRevReq;
    STACK_OF(ESI_SIGN_POL_EXTN) *exRevReq; /* OPTIONAL */
} ESI_REV_REQ;

typedef struct ESI_CertRevReq {
    ESI_REV_REQ *endCertRevReq;
    /* Kept apart from endCertRevReq so that the CA certificates of a path can have a different
       revocation check from the end certificate. */
    ESI_REV_REQ *caCerts; /* [0] */
} ESI_CERT_REV_REQ;

typedef struct ESI_CertificateTrustPoint {
    /* Owned by the tree; take a reference with X509_up_ref to keep the certificate after the
       policy is freed. */
    X509 *trustpoint;
    /* Null sets no limit, whereas 0 allows no intermediate CA certificate below the trust point. */
    ASN1_INTEGER *pathLenConstraint;            /* [0] IMPLICIT, OPTIONAL */
    STACK_OF(ASN1_OBJECT) *acceptablePolicySet; /* [1], OPTIONAL */
    ESI_NAME_CONSTRAINTS *nameConstraints;      /* [2], OPTIONAL */
    ESI_POLICY_CONSTRAINTS *policyConstraints;  /* [3], OPTIONAL */
} ESI_CERTIFICATE_TRUST_POINT;
DEFINE_STACK_OF(ESI_CERTIFICATE_TRUST_POINT)

typedef struct ESI_AlgAndLength {
    ASN1_OBJECT *algID;
    ASN1_INTEGER *minKeyLength;         /* OPTIONAL */
    STACK_OF(ESI_SIGN_POL_EXTN) *other; /* OPTIONAL */
} ESI_ALG_AND_LENGTH;
DEFINE_STACK_OF(ESI_ALG_AND_LENGTH)

typedef struct ESI_AlgorithmConstraintSet {
    /* One list per role, so the same algorithm can have a different minimum key length for a
       signer than for a CA. */
    STACK_OF(ESI_ALG_AND_LENGTH) *signerAlgorithmConstraints;  /* [0] */
    STACK_OF(ESI_ALG_AND_LENGTH) *eeCertAlgorithmConstraints;  /* [1] */
    STACK_OF(ESI_ALG_AND_LENGTH) *caCertAlgorithmConstraints;  /* [2] */
    STACK_OF(ESI_ALG_AND_LENGTH) *aaCertAlgorithmConstraints;  /* [3] */
    STACK_OF(ESI_ALG_AND_LENGTH) *tsaCertAlgorithmConstraints; /* [4] */
} ESI_ALGORITHM_CONSTRAINT_SET;

typedef struct ESI_AttributeConstraints {
    STACK_OF(ASN1_OBJECT) *attributeTypeConstraints;     /* [0] */
    STACK_OF(X509_ATTRIBUTE) *attributeValueConstraints; /* [1] */
} ESI_ATTRIBUTE_CONSTRAINTS;

typedef struct ESI_AttributeTrustCondition {
    /* ASN1_BOOLEAN is a plain int and a TRUE decoded from DER is 255, so compare with 0 and not
       with 1. */
    ASN1_BOOLEAN attributeMandated;
    ASN1_ENUMERATED *howCertAttribute;
    STACK_OF(ESI_CERTIFICATE_TRUST_POINT) *attrCertificateTrustTrees; /* [0] */
    ESI_CERT_REV_REQ *attrRevReq;                                     /* [1] */
    ESI_ATTRIBUTE_CONSTRAINTS *attributeConstraints;                  /* [2] */
} ESI_ATTRIBUTE_TRUST_CONDITION;

typedef struct ESI_TimestampTrustCondition {
    STACK_OF(ESI_CERTIFICATE_TRUST_POINT) *ttsCertificateTrustTrees; /* [0] */
    ESI_CERT_REV_REQ *ttsRevReq;                                     /* [1] */
    ESI_NAME_CONSTRAINTS *ttsNameConstraints;                        /* [2] */
    /* A waiting time before revocation data is relied on, whereas signatureTimestampDelay is an
       upper limit between signing and time-stamping. */
    ESI_DELTA_TIME *cautionPeriod;                                   /* [3] */
    ESI_DELTA_TIME *signatureTimestampDelay;                         /* [4] */
} ESI_TIMESTAMP_TRUST_CONDITION;

typedef struct ESI_SigningCertTrustCondition {
    STACK_OF(ESI_CERTIFICATE_TRUST_POINT) *signerTrustTrees;
    ESI_CERT_REV_REQ *signerRevReq;
} ESI_SIGNING_CERT_TRUST_CONDITION;

typedef struct ESI_SignerRules {
    /* Three states: a bare truth test would take the absent value -1 for TRUE, so test for greater
       than 0. */
    ASN1_BOOLEAN externalSignedData; /* OPTIONAL, -1 absent */
    STACK_OF(ASN1_OBJECT) *mandatedSignedAttr;
    STACK_OF(ASN1_OBJECT) *mandatedUnsignedAttr;
    /* Test for null first: ASN1_ENUMERATED_get returns 0 for a null pointer, which would hide that
       the member is absent. */
    ASN1_ENUMERATED *mandatedCertificateRef;        /* [0], OPTIONAL */
    ASN1_ENUMERATED *mandatedCertificateInfo;       /* [1], OPTIONAL */
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions; /* [2], OPTIONAL */
} ESI_SIGNER_RULES;

typedef struct ESI_VerifierRules {
    STACK_OF(ASN1_OBJECT) *mandatedUnsignedAttr;
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions; /* OPTIONAL */
} ESI_VERIFIER_RULES;

typedef struct ESI_SignerAndVerifierRules {
    ESI_SIGNER_RULES *signerRules;
    ESI_VERIFIER_RULES *verifierRules;
} ESI_SIGNER_AND_VERIFIER_RULES;

typedef struct ESI_CommonRules {
    /* Several of these members are SEQUENCEs, so the context tag is what tells the decoder which
       one it has met. */
    ESI_SIGNER_AND_VERIFIER_RULES *signerAndVeriferRules;        /* [0] */
    ESI_SIGNING_CERT_TRUST_CONDITION *signingCertTrustCondition; /* [1] */
    ESI_TIMESTAMP_TRUST_CONDITION *timeStampTrustCondition;      /* [2] */
    ESI_ATTRIBUTE_TRUST_CONDITION *attributeTrustCondition;      /* [3] */
    ESI_ALGORITHM_CONSTRAINT_SET *algorithmConstraintSet;        /* [4] */
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions;              /* [5] */
} ESI_COMMON_RULES;

/* fieldOfApplication and semantics are DirectoryStrings under EXPLICIT
 * context tags [0] and [1] (a CHOICE cannot be tagged implicitly). */
typedef struct ESI_CommitmentType {
    ASN1_OBJECT *identifier;
    /* The string type varies with the alternative chosen; ASN1_STRING_to_UTF8 gives one form for
       all, in a buffer to release with OPENSSL_free. */
    ASN1_STRING *fieldOfApplication; /* [0], OPTIONAL */
    ASN1_STRING *semantics;          /* [1], OPTIONAL */
} ESI_COMMITMENT_TYPE;

/* OpenSSL's CHOICE templates store the zero-based position of the alternative in the selector, so
   these values must keep the order of the union members. */
#define ESI_SELECTED_COMMITMENT_EMPTY 0
#define ESI_SELECTED_COMMITMENT_RECOGNIZED 1

typedef struct ESI_SelectedCommitmentType {
    /* Selects the valid union member; read it before touching value, since both pointers share the
       same storage. */
    int type;
    union {
        ASN1_NULL *empty;
        ESI_COMMITMENT_TYPE *recognizedCommitmentType;
    } value;
} ESI_SELECTED_COMMITMENT_TYPE;
DEFINE_STACK_OF(ESI_SELECTED_COMMITMENT_TYPE)

typedef struct ESI_CommitmentRule {
    /* The commitments this rule covers; one rule can serve several, so a lookup has to search the
       list inside each rule. */
    STACK_OF(ESI_SELECTED_COMMITMENT_TYPE) *selCommitmentTypes;
    ESI_SIGNER_AND_VERIFIER_RULES *signerAndVeriferRules;
    ESI_SIGNING_CERT_TRUST_CONDITION *signingCertTrustCondition;
    ESI_TIMESTAMP_TRUST_CONDITION *timeStampTrustCondition;
    ESI_ATTRIBUTE_TRUST_CONDITION *attributeTrustCondition;
    ESI_ALGORITHM_CONSTRAINT_SET *algorithmConstraintSet;
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions;
} ESI_COMMITMENT_RULE;
DEFINE_STACK_OF(ESI_COMMITMENT_RULE)

typedef struct ESI_SigningPeriod {
    ASN1_GENERALIZEDTIME *notBefore;
    /* Null leaves the period open-ended, so the upper bound applies only when present. */
    ASN1_GENERALIZEDTIME *notAfter; /* OPTIONAL */
} ESI_SIGNING_PERIOD;

typedef struct ESI_SignatureValidationPolicy {
    ESI_SIGNING_PERIOD *signingPeriod;
    ESI_COMMON_RULES *commonRules;
    STACK_OF(ESI_COMMITMENT_RULE) *commitmentRules;
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions; /* OPTIONAL */
} ESI_SIGNATURE_VALIDATION_POLICY;

typedef struct ESI_SignPolicyInfo {
    ASN1_OBJECT *signPolicyIdentifier;
    ASN1_GENERALIZEDTIME *dateOfIssue;
    GENERAL_NAMES *policyIssuerName;
    /* Carries no context tag here, unlike the member of the same name in ESI_COMMITMENT_TYPE. */
    ASN1_STRING *fieldOfApplication; /* DirectoryString */
    ESI_SIGNATURE_VALIDATION_POLICY *signatureValidationPolicy;
    STACK_OF(ESI_SIGN_POL_EXTN) *signPolExtensions; /* OPTIONAL */
} ESI_SIGN_POLICY_INFO;

typedef struct ESI_SignaturePolicy {
    X509_ALGOR *signPolicyHashAlg;
    ESI_SIGN_POLICY_INFO *signPolicyInfo;
    /* Can be null even though signPolicyHashAlg is a regular member, so check it before comparing
       digests. */
    ASN1_OCTET_STRING *signPolicyHash; /* OPTIONAL */
} ESI_SIGNATURE_POLICY;

/* Declares the new, free, d2i and i2d functions for the root; the in-memory d2i and i2d advance
   the caller's pointer, so pass a copy when the start of the buffer is still needed. */
DECLARE_ASN1_FUNCTIONS(ESI_SIGNATURE_POLICY)
ESI_SIGNATURE_POLICY *d2i_ESI_SIGNATURE_POLICY_fp(FILE *fp, ESI_SIGNATURE_POLICY **sigpol);
/* The caller owns the returned tree and releases it with ESI_SIGNATURE_POLICY_free. */
ESI_SIGNATURE_POLICY *d2i_ESI_SIGNATURE_POLICY_bio(BIO *bp, ESI_SIGNATURE_POLICY **sigpol);
int i2d_ESI_SIGNATURE_POLICY_fp(FILE *fp, ESI_SIGNATURE_POLICY *sigpol);
int i2d_ESI_SIGNATURE_POLICY_bio(BIO *bp, ESI_SIGNATURE_POLICY *sigpol);

#ifdef __cplusplus
}
#endif

#endif
