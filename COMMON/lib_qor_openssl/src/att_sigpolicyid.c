/*
 * Declares the ASN.1 templates of a signature policy identifier and builds one from plain C
 * values. The create function fills the policy OID and its hash, adds a URI and a user notice when
 * they are given, and finally wraps the result in the outer CHOICE. Ownership moves inwards to
 * outwards: each finished part is handed to its parent, so one free of the policy structure cleans
 * up whatever has been attached so far.
 */
#include <openssl/asn1t.h>
#include <openssl/err.h>

#include "qor_openssl/qor_attr.h"
#include "qor_openssl_int.h"

/* clang-format off */
ASN1_SEQUENCE(ESI_OTHER_HASH_ALG_AND_VALUE) = {
    ASN1_SIMPLE(ESI_OTHER_HASH_ALG_AND_VALUE, hashAlgorithm, X509_ALGOR),
    ASN1_SIMPLE(ESI_OTHER_HASH_ALG_AND_VALUE, hashValue, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(ESI_OTHER_HASH_ALG_AND_VALUE)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_OTHER_HASH_ALG_AND_VALUE)

/* clang-format off */
ASN1_ADB_TEMPLATE(sigqualifier_default) =
    ASN1_SIMPLE(ESI_SIG_POLICY_QUALIFIER_INFO, sigQualifier.other, ASN1_ANY);

/* The qualifier's OID decides which member of the sigQualifier union is encoded, decoded and
   freed. An OID outside these two entries uses the default template, which keeps the value as
   ASN1_ANY. */
ASN1_ADB(ESI_SIG_POLICY_QUALIFIER_INFO) = {
    ADB_ENTRY(NID_id_smime_spq_ets_sqt_uri,
              ASN1_SIMPLE(ESI_SIG_POLICY_QUALIFIER_INFO, sigQualifier.spUri, ASN1_IA5STRING)),
    ADB_ENTRY(NID_id_smime_spq_ets_sqt_unotice,
              ASN1_SIMPLE(ESI_SIG_POLICY_QUALIFIER_INFO, sigQualifier.spUserNotice, USERNOTICE)),
} ASN1_ADB_END(ESI_SIG_POLICY_QUALIFIER_INFO, 0, sigPolicyQualifierId, 0,
               /* clang-format on */
               &sigqualifier_default_tt, NULL);

/* clang-format off */
ASN1_SEQUENCE(ESI_SIG_POLICY_QUALIFIER_INFO) = {
    ASN1_SIMPLE(ESI_SIG_POLICY_QUALIFIER_INFO, sigPolicyQualifierId, ASN1_OBJECT),
    ASN1_ADB_OBJECT(ESI_SIG_POLICY_QUALIFIER_INFO),
} ASN1_SEQUENCE_END(ESI_SIG_POLICY_QUALIFIER_INFO)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_SIG_POLICY_QUALIFIER_INFO)

/* clang-format off */
ASN1_SEQUENCE(ESI_SIGNATURE_POLICY_ID) = {
    ASN1_SIMPLE(ESI_SIGNATURE_POLICY_ID, sigPolicyId, ASN1_OBJECT),
    ASN1_SIMPLE(ESI_SIGNATURE_POLICY_ID, sigPolicyHash, ESI_OTHER_HASH_ALG_AND_VALUE),
    ASN1_SEQUENCE_OF_OPT(ESI_SIGNATURE_POLICY_ID, sigPolicyQualifiers, ESI_SIG_POLICY_QUALIFIER_INFO),
} ASN1_SEQUENCE_END(ESI_SIGNATURE_POLICY_ID)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_SIGNATURE_POLICY_ID)

/* clang-format off */
ASN1_CHOICE(ESI_SIGNATURE_POLICY_IDENTIFIER) = {
    ASN1_SIMPLE(ESI_SIGNATURE_POLICY_IDENTIFIER, value.signaturePolicyId, ESI_SIGNATURE_POLICY_ID),
    ASN1_SIMPLE(ESI_SIGNATURE_POLICY_IDENTIFIER, value.signaturePolicyImplied, ASN1_NULL),
} ASN1_CHOICE_END(ESI_SIGNATURE_POLICY_IDENTIFIER)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(ESI_SIGNATURE_POLICY_IDENTIFIER)

/* Appends a qualifier; takes `value` over in every case. */
static int AddQualifier(STACK_OF(ESI_SIG_POLICY_QUALIFIER_INFO) *list, int nid, void *value, int is_uri)
{
    ESI_SIG_POLICY_QUALIFIER_INFO *q = ESI_SIG_POLICY_QUALIFIER_INFO_new();
    if (q == NULL) {
        /* The value has no parent yet, and its type is known only from is_uri, so the matching
           free function has to be picked by hand. */
        if (is_uri)
            ASN1_IA5STRING_free(value);
        else
            USERNOTICE_free(value);
        return 0;
    }
    /* The id must agree with the union member set below, since freeing or encoding q looks the
       member up by this OID. OBJ_nid2obj returns a shared table object, which q may hold without a
       copy. */
    q->sigPolicyQualifierId = OBJ_nid2obj(nid);
    if (is_uri)
        q->sigQualifier.spUri = value;
    else
        q->sigQualifier.spUserNotice = value;
    if (!sk_ESI_SIG_POLICY_QUALIFIER_INFO_push(list, q)) {
        /* Freeing q also releases the value, because q already owns it. */
        ESI_SIG_POLICY_QUALIFIER_INFO_free(q);
        return 0;
    }
    return 1;
}

ESI_SIGNATURE_POLICY_IDENTIFIER *QOR_Attr_SignaturePolicyIdentifier_Create(const char *sig_policy_id,
                                                                           const EVP_MD *hash_algorithm,
                                                                           const void *hash_value, const char *sp_uri,
                                                                           const char *explicit_text)
{
    QOR_BT_FRAME();
    if (sig_policy_id == NULL || hash_algorithm == NULL || hash_value == NULL) {
        qor_bt_err_msg("parametr funkce");
        return NULL;
    }
    ESI_SIGNATURE_POLICY_IDENTIFIER *spi = NULL;
    ESI_SIGNATURE_POLICY_ID *id = ESI_SIGNATURE_POLICY_ID_new();
    if (id == NULL)
        goto fail;
    /* The flag 1 accepts only the dotted numeric form, such as "1.2.3"; object names are refused. */
    ASN1_OBJECT *oid = OBJ_txt2obj(sig_policy_id, 1);
    if (oid == NULL)
        goto fail;
    /* The new structure already holds a placeholder object, which is released before being
       replaced. */
    ASN1_OBJECT_free(id->sigPolicyId);
    id->sigPolicyId = oid;
    X509_ALGOR_set_md(id->sigPolicyHash->hashAlgorithm, hash_algorithm);
    /* The length comes from the algorithm and not from the caller, so hash_value must point to at
       least that many bytes, 32 for SHA-256. The bytes are the finished hash of the policy, and
       they are copied. */
    if (!ASN1_OCTET_STRING_set(id->sigPolicyHash->hashValue, hash_value, EVP_MD_get_size(hash_algorithm)))
        goto fail;
    /* The qualifier list is optional: leaving it null omits it from the encoding, so it is created
       only when there is something to put in. */
    if (sp_uri != NULL || explicit_text != NULL) {
        id->sigPolicyQualifiers = sk_ESI_SIG_POLICY_QUALIFIER_INFO_new_null();
        if (id->sigPolicyQualifiers == NULL)
            goto fail;
    }
    if (sp_uri != NULL) {
        ASN1_IA5STRING *uri = ASN1_IA5STRING_new();
        if (uri == NULL || !ASN1_STRING_set(uri, sp_uri, -1)) {
            ASN1_IA5STRING_free(uri);
            goto fail;
        }
        /* The helper owns uri from here on, even when it fails, so it must not be freed again. */
        if (!AddQualifier(id->sigPolicyQualifiers, NID_id_smime_spq_ets_sqt_uri, uri, 1))
            goto fail;
    }
    if (explicit_text != NULL) {
        USERNOTICE *un = USERNOTICE_new();
        ASN1_STRING *text = ASN1_UTF8STRING_new();
        /* Both allocations are tested together; the free functions accept null, so one branch
           covers each combination. */
        if (un == NULL || text == NULL || !ASN1_STRING_set(text, explicit_text, -1)) {
            USERNOTICE_free(un);
            ASN1_STRING_free(text);
            goto fail;
        }
        un->exptext = text;
        if (!AddQualifier(id->sigPolicyQualifiers, NID_id_smime_spq_ets_sqt_unotice, un, 0))
            goto fail;
    }
    spi = ESI_SIGNATURE_POLICY_IDENTIFIER_new();
    if (spi == NULL)
        goto fail;
    spi->type = ESI_SIGNATURE_POLICY_ID_TYPE;
    /* The CHOICE takes id over without a copy. No failure can follow, so id is not freed twice. */
    spi->value.signaturePolicyId = id;
    return spi;
fail:
    ESI_SIGNATURE_POLICY_ID_free(id);
    QORint_TraceOpenSSLError();
    return NULL;
}
