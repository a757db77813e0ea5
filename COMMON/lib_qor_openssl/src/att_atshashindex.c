#include <openssl/asn1t.h>

#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_der.h"

/* Version 1, and the body of versions 2 and 3 after their algorithm. */
/* clang-format off */
ASN1_SEQUENCE(CMS_ATS_HASH_INDEX) = {
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX, certificatesHashIndex, ASN1_OCTET_STRING),
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX, crlsHashIndex, ASN1_OCTET_STRING),
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX, unsignedAttrValuesHashIndex, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CMS_ATS_HASH_INDEX)
/* clang-format on */
IMPLEMENT_ASN1_FUNCTIONS(CMS_ATS_HASH_INDEX)

/* clang-format off */
ASN1_SEQUENCE(CMS_ATS_HASH_INDEX_V3) = {
    ASN1_OPT(CMS_ATS_HASH_INDEX_V3, hashIndAlgorithm, X509_ALGOR),
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX_V3, certificatesHashIndex, ASN1_OCTET_STRING),
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX_V3, crlsHashIndex, ASN1_OCTET_STRING),
    ASN1_SEQUENCE_OF(CMS_ATS_HASH_INDEX_V3, unsignedAttrValuesHashIndex, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(CMS_ATS_HASH_INDEX_V3)
/* clang-format on */

/* The algorithm and the first hash list are both SEQUENCEs, and OpenSSL
 * decides an OPTIONAL field by its tag alone: so the first element is
 * looked at here. An AlgorithmIdentifier starts with an OBJECT IDENTIFIER,
 * a hash list with an OCTET STRING or nothing. */
static int HasAlgorithm(const unsigned char *der, long len)
{
    QorDer seq, first, inner;
    if (der == NULL || len <= 0 || !QORint_Der_Read(der, (size_t)len, &seq) || seq.tag != 0x30)
        return -1;
    if (!QORint_Der_Read(seq.content, seq.len, &first) || first.tag != 0x30)
        return -1;
    if (first.len == 0)
        return 0;
    if (!QORint_Der_Read(first.content, first.len, &inner))
        return -1;
    return inner.tag == 0x06;
}

CMS_ATS_HASH_INDEX_V3 *d2i_CMS_ATS_HASH_INDEX_V3(CMS_ATS_HASH_INDEX_V3 **a, const unsigned char **in, long len)
{
    if (in == NULL)
        return NULL;
    const int alg = HasAlgorithm(*in, len);
    if (alg < 0)
        return NULL;
    if (alg)
        return (CMS_ATS_HASH_INDEX_V3 *)ASN1_item_d2i((ASN1_VALUE **)a, in, len, ASN1_ITEM_rptr(CMS_ATS_HASH_INDEX_V3));
    return d2i_CMS_ATS_HASH_INDEX(a, in, len);
}

int i2d_CMS_ATS_HASH_INDEX_V3(const CMS_ATS_HASH_INDEX_V3 *a, unsigned char **out)
{
    return ASN1_item_i2d((const ASN1_VALUE *)a, out, ASN1_ITEM_rptr(CMS_ATS_HASH_INDEX_V3));
}

CMS_ATS_HASH_INDEX_V3 *CMS_ATS_HASH_INDEX_V3_new(void)
{
    return (CMS_ATS_HASH_INDEX_V3 *)ASN1_item_new(ASN1_ITEM_rptr(CMS_ATS_HASH_INDEX_V3));
}

void CMS_ATS_HASH_INDEX_V3_free(CMS_ATS_HASH_INDEX_V3 *a)
{
    ASN1_item_free((ASN1_VALUE *)a, ASN1_ITEM_rptr(CMS_ATS_HASH_INDEX_V3));
}

/* Version 2 has the layout of version 3. */
CMS_ATS_HASH_INDEX_V2 *d2i_CMS_ATS_HASH_INDEX_V2(CMS_ATS_HASH_INDEX_V2 **a, const unsigned char **in, long len)
{
    return d2i_CMS_ATS_HASH_INDEX_V3(a, in, len);
}

int i2d_CMS_ATS_HASH_INDEX_V2(const CMS_ATS_HASH_INDEX_V2 *a, unsigned char **out)
{
    return i2d_CMS_ATS_HASH_INDEX_V3(a, out);
}

CMS_ATS_HASH_INDEX_V2 *CMS_ATS_HASH_INDEX_V2_new(void)
{
    return CMS_ATS_HASH_INDEX_V3_new();
}

void CMS_ATS_HASH_INDEX_V2_free(CMS_ATS_HASH_INDEX_V2 *a)
{
    CMS_ATS_HASH_INDEX_V3_free(a);
}
