// The ats-hash-index attributes that an archive time-stamp token carries:
// hash lists of the certificates, revocation values and unsigned attribute
// values the archive time-stamp covers, the check that every listed hash
// belongs to material present in the signature, and the proof-of-existence
// records for what is covered.
#pragma once

#include <openssl/x509.h>

#include "qor_openssl/qor_attr.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/cms/X509Attribute.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspContainers.h"
#include "qorocsp2/OcspResponse.h"

namespace QORCrypt2Lib {

extern const char OID_ATS_HASH_INDEX[];     // version 1, ETSI TS 101 733
extern const char OID_ATS_HASH_INDEX_V2[];  // EN 319 122-1, first edition
extern const char OID_ATS_HASH_INDEX_V3[];

class ATSHashIndexAttributeBase : public X509Attribute {
public:
    typedef qorstd::QORVector<qorstd::QORArray<unsigned char>> HashList;

    ATSHashIndexAttributeBase();
    // Holds a copy of the attribute without decoding it.
    explicit ATSHashIndexAttributeBase(X509_ATTRIBUTE* attribute);
    ATSHashIndexAttributeBase(const ATSHashIndexAttributeBase& other);
    ATSHashIndexAttributeBase& operator=(const ATSHashIndexAttributeBase& other);
    ~ATSHashIndexAttributeBase() override;

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override = 0;
    bool IsSigned() const override { return false; }
    virtual void Decode(const X509_ATTRIBUTE* attribute) = 0;

    // Throws AtsHashIndexCertificatesMismatch, AtsHashIndexCrlsMismatch or AtsHashIndexUnsignedAttrsMismatch for the
    // first listed hash without material.
    virtual void Verify(const qorstd::QORVector<X509Certificate>& certificates, const qorstd::QORVector<X509Crl>& crls,
                        const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps,
                        const STACK_OF(X509_ATTRIBUTE)* unsignedAttrs) const;
    virtual void VerifyUnsignedAttrs(const STACK_OF(X509_ATTRIBUTE)* unsignedAttrs) const;
    // Records `time` as proof of existence of every piece of material
    // whose hash is listed; the store keeps the earliest time it knows.
    void UpdatePOEInfo(const qorstd::QORVector<X509Certificate>& certificates, const qorstd::QORVector<X509Crl>& crls,
                       const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps,
                       const qorstd::QORVector<TimeStampAttribute>& signatureTimeStamps,
                       const qorstd::QORVector<TimeStampAttribute>& archiveTimeStamps, const long& time,
                       ValidationDataStore* store) const;
    virtual void UpdatePOEInfoUnsignedAttrs(const qorstd::QORVector<TimeStampAttribute>& signatureTimeStamps,
                                            const qorstd::QORVector<TimeStampAttribute>& archiveTimeStamps,
                                            const long& time, ValidationDataStore* store) const;

    // The hashes one unsigned attribute contributes under this version's rule.
    virtual HashList HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const = 0;

    static void LoadHashIndexes(const STACK_OF(ASN1_OCTET_STRING)* strings, HashList& out);
    // 1 when every listed hash is among the computed ones (also when none
    // is listed), else 0.
    static int CompareByteHashVectors(const HashList& listed, const HashList& computed);

    CryptHash::cptHashAlgorithm GetHashAlgorithm() const { return m_eHashAlgorithm; }
    const HashList& GetCertificateHashes() const { return m_vCertificatesHashIndex; }
    const HashList& GetRevocationHashes() const { return m_vCrlsHashIndex; }
    const HashList& GetUnsignedAttrHashes() const { return _unsignedAttrValuesHashIndex; }
    // The attribute's value as its version's type encodes it again in DER:
    // what the archive time-stamp's imprint covers.
    const qorstd::QORArray<unsigned char>& GetEncodedIndex() const { return m_aEncodedIndex; }

protected:
    // The decoding shared by the versions. `version` 1 has no algorithm;
    // 2 and 3 read hashIndAlgorithm, whose absence means SHA-256.
    void DecodeIndex(const X509_ATTRIBUTE* attribute, int version, const char* oid, const wchar_t* className);
    qorstd::QORArray<unsigned char> Hash(const unsigned char* data, size_t length) const;
    qorstd::QORArray<unsigned char> Hash(const qorstd::QORArray<unsigned char>& data) const {
        return Hash(data.GetData(), data.GetSize());
    }
    // Whether any hash of `hashes` is listed in `listed`.
    static bool AnyListed(const HashList& listed, const HashList& hashes);

    CryptHash::cptHashAlgorithm m_eHashAlgorithm;
    HashList m_vCertificatesHashIndex;
    HashList m_vCrlsHashIndex;
    HashList _unsignedAttrValuesHashIndex;
    qorstd::QORArray<unsigned char> m_aEncodedIndex;

private:
    void CopyFrom(const ATSHashIndexAttributeBase& other);
    // A CRL's DER, and an OCSP response both bare and as the
    // RevocationInfoChoice that carries it in a SignedData.
    HashList HashRevocationValues(const qorstd::QORVector<X509Crl>& crls,
                                  const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps) const;
    HashList HashOcsp(const QOROcsp2Lib::OcspResponse& response) const;
};

// Version 1: always SHA-256; an unsigned attribute is hashed as its whole
// DER Attribute.
class ATSHashIndexAttribute : public ATSHashIndexAttributeBase {
public:
    ATSHashIndexAttribute();
    explicit ATSHashIndexAttribute(X509_ATTRIBUTE* attribute);
    ATSHashIndexAttribute(const ATSHashIndexAttribute& other);
    ATSHashIndexAttribute& operator=(const ATSHashIndexAttribute& other);
    ~ATSHashIndexAttribute() override {}

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    void Decode(const X509_ATTRIBUTE* attribute) override;
    HashList HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const override;
};

// Versions 2 and 3: the algorithm of hashIndAlgorithm; each value of an
// unsigned attribute is hashed over the DER of the attribute type followed
// by the DER of that value.
class ATSHashIndexV2Attribute : public ATSHashIndexAttributeBase {
public:
    ATSHashIndexV2Attribute();
    explicit ATSHashIndexV2Attribute(X509_ATTRIBUTE* attribute);
    ATSHashIndexV2Attribute(const ATSHashIndexV2Attribute& other) : ATSHashIndexAttributeBase(other) {}
    ATSHashIndexV2Attribute& operator=(const ATSHashIndexV2Attribute& other) = default;
    ~ATSHashIndexV2Attribute() override {}

    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    void Decode(const X509_ATTRIBUTE* attribute) override;
    HashList HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const override;
};

class ATSHashIndexV3Attribute : public ATSHashIndexAttributeBase {
public:
    ATSHashIndexV3Attribute();
    explicit ATSHashIndexV3Attribute(X509_ATTRIBUTE* attribute);
    ATSHashIndexV3Attribute(const ATSHashIndexV3Attribute& other) : ATSHashIndexAttributeBase(other) {}
    ATSHashIndexV3Attribute& operator=(const ATSHashIndexV3Attribute& other) = default;
    ~ATSHashIndexV3Attribute() override {}

    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    void Decode(const X509_ATTRIBUTE* attribute) override;
    HashList HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const override;

    // The type-and-value hashes shared with version 2.
    static HashList HashTypeAndValues(const X509_ATTRIBUTE* attribute, CryptHash::cptHashAlgorithm algorithm);
};

}  // namespace QORCrypt2Lib
