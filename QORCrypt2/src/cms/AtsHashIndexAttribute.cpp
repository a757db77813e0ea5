/*
 * Decodes an ATS hash index attribute and checks certificates, CRLs, OCSP responses and unsigned
 * attributes against the hashes it lists. A version's Decode hands its OID and number to
 * DecodeIndex, which fills the base's three hash lists, the hash algorithm and the encoded index.
 * Verify then requires that each listed hash be found among the hashes of the material passed in,
 * while UpdatePOEInfo works the other way and gives the store the material whose hash is listed.
 * HashUnsignedAttribute is where the versions differ in what they digest. Decoding comes first,
 * because an empty list makes its check pass over the material.
 */
#include "qorcrypt2/cms/AtsHashIndexAttribute.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_der.h"
#include "qorcrypt2/CryptException.h"
#include "x509pp/Der.h"

namespace QORCrypt2Lib {

const char OID_ATS_HASH_INDEX[] = "0.4.0.1733.2.5";
const char OID_ATS_HASH_INDEX_V2[] = "0.4.0.19122.1.4";
const char OID_ATS_HASH_INDEX_V3[] = "0.4.0.19122.1.5";

namespace {

typedef ATSHashIndexAttributeBase::HashList HashList;
typedef qorstd::QORArray<unsigned char> Bytes;

// Orders by the shared leading bytes and then by length, so {01} sorts before {01 00}, and both
// before {02}. With an empty array memcmp is skipped and the length alone decides. Arguments are
// pointers because SortedHashes sorts pointers rather than copies.
bool LessBytes(const Bytes* a, const Bytes* b) {
    const size_t common = std::min(a->GetSize(), b->GetSize());
    const int order = common == 0 ? 0 : std::memcmp(a->GetData(), b->GetData(), common);
    return order != 0 ? order < 0 : a->GetSize() < b->GetSize();
}

// A list in order, looked up by binary search: the listed hashes and the
// material they are looked up in both come from outside bytes, and a scan
// of one for every entry of the other would cost the product of their
// lengths before any signature over them is checked.
class SortedHashes {
public:
    // Only addresses are stored, so the list must outlive this object and must not change while it
    // is in use.
    explicit SortedHashes(const HashList& list) {
        m_items.reserve(list.GetSize());
        for (unsigned long i = 0; i < list.GetSize(); ++i) m_items.push_back(&list[i]);
        std::sort(m_items.begin(), m_items.end(), LessBytes);
    }
    // The address of the hash is passed because LessBytes takes pointers; what gets compared is
    // the content, so an equal hash held elsewhere is found.
    bool Contains(const Bytes& hash) const {
        return std::binary_search(m_items.begin(), m_items.end(), &hash, LessBytes);
    }
    bool AnyOf(const HashList& hashes) const {
        for (unsigned long i = 0; i < hashes.GetSize(); ++i)
            if (Contains(hashes[i])) return true;
        return false;
    }

private:
    // Borrowed from the caller's list and kept in LessBytes order, without which the binary search
    // would miss entries.
    std::vector<const Bytes*> m_items;
};

// The noreturn promise matters to callers: after a failed null check they go straight on to use
// the pointer.
[[noreturn]] void Fail(int code, const std::wstring& message) { CryptException::Throw(code, message.c_str()); }

// An OCSP response as a SignedData carries it: [1] IMPLICIT
// OtherRevocationInfoFormat { id-ri-ocsp-response, OCSPResponse }.
const unsigned char kOcspFormatOid[] = {0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x10, 0x02};

// Writes the tag and length bytes only. The caller must append exactly that many content bytes
// next, or the result is not valid DER.
void AppendHeader(Bytes& out, unsigned char tag, size_t length) {
    unsigned char header[QOR_DER_HEADER_MAX];
    const size_t n = QORint_Der_Header(tag, length, header);
    out.Append(header, n);
}

}  // namespace

// ---- base ----

ATSHashIndexAttributeBase::ATSHashIndexAttributeBase() : m_eHashAlgorithm(CryptHash::cptHashNone) {}

// Clones the attribute without decoding it: the lists stay empty and the algorithm stays none
// until DecodeIndex runs.
ATSHashIndexAttributeBase::ATSHashIndexAttributeBase(X509_ATTRIBUTE* attribute)
    : m_eHashAlgorithm(CryptHash::cptHashNone) {
    m_pAttribute = CloneAttribute(attribute);
}

// The X509Attribute part starts out default-built, and CopyFrom then makes this object's own clone
// along with the decoded fields.
ATSHashIndexAttributeBase::ATSHashIndexAttributeBase(const ATSHashIndexAttributeBase& other)
    : X509Attribute(), m_eHashAlgorithm(CryptHash::cptHashNone) {
    CopyFrom(other);
}

ATSHashIndexAttributeBase& ATSHashIndexAttributeBase::operator=(const ATSHashIndexAttributeBase& other) {
    // CopyFrom frees the held attribute before cloning the other one, so assigning an object to
    // itself would clone freed memory without this test.
    if (this != &other) CopyFrom(other);
    return *this;
}

ATSHashIndexAttributeBase::~ATSHashIndexAttributeBase() { FreeAttribute(); }

// Copies the attribute and everything decoded from it together, so that the lists still belong to
// the attribute beside them. A new decoded field has to be added here and in Reset.
void ATSHashIndexAttributeBase::CopyFrom(const ATSHashIndexAttributeBase& other) {
    FreeAttribute();
    m_pAttribute = CloneAttribute(other.m_pAttribute);
    m_eHashAlgorithm = other.m_eHashAlgorithm;
    m_vCertificatesHashIndex = other.m_vCertificatesHashIndex;
    m_vCrlsHashIndex = other.m_vCrlsHashIndex;
    _unsignedAttrValuesHashIndex = other._unsignedAttrValuesHashIndex;
    m_aEncodedIndex = other.m_aEncodedIndex;
}

// Returns to the undecoded state. DecodeIndex depends on it, since LoadHashIndexes appends and a
// second decode would otherwise add its hashes to those of the first.
void ATSHashIndexAttributeBase::Reset() {
    FreeAttribute();
    m_vCertificatesHashIndex.RemoveAll();
    m_vCrlsHashIndex.RemoveAll();
    _unsignedAttrValuesHashIndex.RemoveAll();
    m_aEncodedIndex.RemoveAll();
    m_eHashAlgorithm = CryptHash::cptHashNone;
}

// Appends to the output in the encoded order. A null or empty string becomes an empty entry
// instead of being dropped, so the entry count that Verify compares stays that of the index. A
// null stack has a count of -1 in OpenSSL, and the loop then does not run.
void ATSHashIndexAttributeBase::LoadHashIndexes(const STACK_OF(ASN1_OCTET_STRING)* strings, HashList& out) {
    for (int i = 0; i < sk_ASN1_OCTET_STRING_num(strings); ++i) {
        const ASN1_OCTET_STRING* s = sk_ASN1_OCTET_STRING_value(strings, i);
        Bytes bytes;
        if (s != nullptr && ASN1_STRING_length(s) > 0)
            bytes.Append(ASN1_STRING_get0_data(s), static_cast<size_t>(ASN1_STRING_length(s)));
        out.Add(bytes);
    }
}

// Tests in one direction only: with A and B listed and C, B, A computed the result is 1, while A
// and D listed against the same hashes gives 0. Extra computed hashes are ignored, and an empty
// listed set gives 1.
int ATSHashIndexAttributeBase::CompareByteHashVectors(const HashList& listed, const HashList& computed) {
    const SortedHashes lookup(computed);
    for (unsigned long i = 0; i < listed.GetSize(); ++i)
        if (!lookup.Contains(listed[i])) return 0;
    return 1;
}

// Sorts the listed hashes again on each call, which suits a single question. UpdatePOEInfo asks
// about many objects and so builds one SortedHashes and reuses it.
bool ATSHashIndexAttributeBase::AnyListed(const HashList& listed, const HashList& hashes) {
    return SortedHashes(listed).AnyOf(hashes);
}

// Uses the algorithm the index was decoded with; digests made under another one could not match
// the lists.
Bytes ATSHashIndexAttributeBase::Hash(const unsigned char* data, size_t length) const {
    return CryptHash::Digest(m_eHashAlgorithm, data, static_cast<unsigned long>(length));
}

// Shared by the three versions; the version number selects the decoder, the encoder and the rule
// for the hash algorithm. When it throws after the reset, the lists and the encoded index are
// empty, but the cloned attribute stays in place.
void ATSHashIndexAttributeBase::DecodeIndex(const X509_ATTRIBUTE* attribute, int version, const char* oid,
                                            const wchar_t* className) {
    const std::wstring name(className);
    if (attribute == nullptr) Fail(CryptException::InvalidParameter, name + L" - pAttr is null");
    // This frees the attribute held so far, so the one passed in must not be this object's own.
    Reset();
    m_pAttribute = CloneAttribute(const_cast<X509_ATTRIBUTE*>(attribute));
    // Versions 2 and 3 are parsed by the same decoder below, so their structure cannot tell them
    // apart. Only this test stops a version 3 attribute from being accepted as version 2.
    if (GetOID() != oid) {
        const wchar_t* constant = version == 1   ? L"OID_ATS_HASH_INDEX"
                                  : version == 2 ? L"OID_ATS_HASH_INDEX_V2"
                                                 : L"OID_ATS_HASH_INDEX_V3";
        Fail(CryptException::DecodingError, name + L" - oid.compare(" + constant + L") != 0");
    }
    // Only the first value is read. An attribute without values yields null here and is refused by
    // the next test.
    const ASN1_TYPE* value =
        X509_ATTRIBUTE_count(m_pAttribute) > 0 ? X509_ATTRIBUTE_get0_type(m_pAttribute, 0) : nullptr;
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_SEQUENCE || value->value.sequence == nullptr)
        Fail(CryptException::DecodingError, name + L" - strSeq == NULL");
    // For a SEQUENCE, OpenSSL keeps the whole encoding, header included, in the string, so it can
    // go straight to the decoder. The decoder advances p, which is why a local pointer is used.
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    const long length = ASN1_STRING_length(value->value.sequence);
    CMS_ATS_HASH_INDEX* index =
        version == 1 ? d2i_CMS_ATS_HASH_INDEX(nullptr, &p, length) : d2i_CMS_ATS_HASH_INDEX_V3(nullptr, &p, length);
    if (index == nullptr) Fail(CryptException::DecodingError, name + L" - hashIndex == NULL");
    // The parsed index is a raw pointer owned by this function, and several steps below can throw,
    // so it is freed both in the handler and after it.
    try {
        if (version == 1 || index->hashIndAlgorithm == nullptr) {
            // Version 1 knows only SHA-256, and later versions leave out
            // their DEFAULT algorithm, SHA-256.
            m_eHashAlgorithm = CryptHash::cptHashSHA256;
        } else {
            // Points into the index and must not be freed on its own.
            const ASN1_OBJECT* alg = nullptr;
            X509_ALGOR_get0(&alg, nullptr, nullptr, index->hashIndAlgorithm);
            if (alg == nullptr) Fail(CryptException::DecodingError, name + L" - alg == NULL");
            // An algorithm the library cannot map is refused at once, because no hash could be
            // recomputed to compare with the lists.
            const CryptHash::cptHashAlgorithm hashAlg = CryptHash::GetHashAlgorithmByNID(OBJ_obj2nid(alg));
            if (hashAlg == CryptHash::cptHashNone)
                Fail(CryptException::Internal, name + L" - hashAlg == CryptHash::cptHashNone");
            m_eHashAlgorithm = hashAlg;
        }
        // The index is encoded afresh from its parsed form with the encoder of its version. It is
        // stored in the member last, after the lists have loaded.
        Bytes encoded;
        const x509pp::DerResult r = version == 1 ? x509pp::EncodeDer(i2d_CMS_ATS_HASH_INDEX, index, encoded)
                                                 : x509pp::EncodeDer(i2d_CMS_ATS_HASH_INDEX_V3, index, encoded);
        if (r != x509pp::DerResult::Ok) Fail(CryptException::EncodingError, L"");
        LoadHashIndexes(index->certificatesHashIndex, m_vCertificatesHashIndex);
        LoadHashIndexes(index->crlsHashIndex, m_vCrlsHashIndex);
        LoadHashIndexes(index->unsignedAttrValuesHashIndex, _unsignedAttrValuesHashIndex);
        m_aEncodedIndex = encoded;
    } catch (...) {
        // Both decoders return the same struct type, so one free function serves every version.
        CMS_ATS_HASH_INDEX_V3_free(index);
        // Lists filled before the failure must go too. If certificates had loaded and CRLs had
        // not, a later Verify would check the certificates alone.
        m_vCertificatesHashIndex.RemoveAll();
        m_vCrlsHashIndex.RemoveAll();
        _unsignedAttrValuesHashIndex.RemoveAll();
        throw;
    }
    CMS_ATS_HASH_INDEX_V3_free(index);
}

// Gives two hashes for one response, first of the bare response and then of the tagged revocation
// choice that wraps it, so an index made over either form can match. For a 500-byte response the
// choice holds 10 + 500 = 510 bytes behind the header A1 82 01 FE. The implicit tag takes the
// place of the SEQUENCE header, so no inner header is written.
HashList ATSHashIndexAttributeBase::HashOcsp(const QOROcsp2Lib::OcspResponse& response) const {
    HashList out;
    const QOROcsp2Lib::OcspArray<unsigned char> der = response.Encode();
    out.Add(Hash(der.GetData(), der.GetSize()));
    Bytes choice;
    AppendHeader(choice, 0xA1, sizeof(kOcspFormatOid) + der.GetSize());
    choice.Append(kOcspFormatOid, sizeof(kOcspFormatOid));
    if (der.GetSize() > 0) choice.Append(der.GetData(), der.GetSize());
    out.Add(Hash(choice));
    return out;
}

// Each CRL adds one hash and each OCSP response two: 2 CRLs and 3 responses give 8 hashes.
HashList ATSHashIndexAttributeBase::HashRevocationValues(
    const qorstd::QORVector<X509Crl>& crls, const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps) const {
    HashList computed;
    for (unsigned long i = 0; i < crls.GetSize(); ++i) computed.Add(Hash(crls[i].Export()));
    for (unsigned long i = 0; i < ocsps.GetSize(); ++i) {
        const HashList both = HashOcsp(ocsps[i]);
        for (unsigned long k = 0; k < both.GetSize(); ++k) computed.Add(both[k]);
    }
    return computed;
}

// Checks certificates, then revocation data, then unsigned attributes, and throws at the first
// mismatch with a code of its own for each kind. An empty list skips its check, and material that
// is not listed is no error.
void ATSHashIndexAttributeBase::Verify(const qorstd::QORVector<X509Certificate>& certificates,
                                       const qorstd::QORVector<X509Crl>& crls,
                                       const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps,
                                       const STACK_OF(X509_ATTRIBUTE)* unsignedAttrs) const {
    if (!m_vCertificatesHashIndex.IsEmpty()) {
        // Three listed hashes cannot be met by two certificates, so this fails before anything is
        // hashed.
        if (certificates.GetSize() < m_vCertificatesHashIndex.GetSize())
            Fail(CryptException::AtsHashIndexCertificatesMismatch, L"");
        HashList computed;
        for (unsigned long i = 0; i < certificates.GetSize(); ++i) computed.Add(Hash(certificates[i].Export()));
        if (!CompareByteHashVectors(m_vCertificatesHashIndex, computed))
            Fail(CryptException::AtsHashIndexCertificatesMismatch, L"");
    }
    if (!m_vCrlsHashIndex.IsEmpty()) {
        // Counts objects, not hashes. One CRL and one response give three computed hashes but can
        // stand for only two listed entries, so three entries are refused here.
        if (crls.GetSize() + ocsps.GetSize() < m_vCrlsHashIndex.GetSize())
            Fail(CryptException::AtsHashIndexCrlsMismatch, L"");
        if (!CompareByteHashVectors(m_vCrlsHashIndex, HashRevocationValues(crls, ocsps)))
            Fail(CryptException::AtsHashIndexCrlsMismatch, L"");
    }
    VerifyUnsignedAttrs(unsignedAttrs);
}

void ATSHashIndexAttributeBase::VerifyUnsignedAttrs(const STACK_OF(X509_ATTRIBUTE)* unsignedAttrs) const {
    if (_unsignedAttrValuesHashIndex.IsEmpty()) return;
    HashList computed;
    // A null stack leaves the computed list empty, and the count test below then throws, since at
    // least one hash is listed.
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(unsignedAttrs); ++i) {
        const X509_ATTRIBUTE* attribute = sk_X509_ATTRIBUTE_value(unsignedAttrs, i);
        if (attribute == nullptr) Fail(CryptException::Internal, L"pAttr == NULL");
        const HashList hashes = HashUnsignedAttribute(attribute);
        for (unsigned long k = 0; k < hashes.GetSize(); ++k) computed.Add(hashes[k]);
    }
    // Compares hashes rather than attributes: version 1 yields one for each attribute, versions 2
    // and 3 one for each value, so an attribute with two values counts twice there.
    if (computed.GetSize() < _unsignedAttrValuesHashIndex.GetSize())
        Fail(CryptException::AtsHashIndexUnsignedAttrsMismatch,
             L"_unsignedAttrValuesHashIndex.GetSize() > unsignedAttrCount");
    if (!CompareByteHashVectors(_unsignedAttrValuesHashIndex, computed))
        Fail(CryptException::AtsHashIndexUnsignedAttrsMismatch, L"");
}

// Unlike Verify, this does not fail on material missing from the index but passes over it. The
// store is handed the addresses of the caller's own elements, together with the time.
void ATSHashIndexAttributeBase::UpdatePOEInfo(const qorstd::QORVector<X509Certificate>& certificates,
                                              const qorstd::QORVector<X509Crl>& crls,
                                              const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps,
                                              const qorstd::QORVector<TimeStampAttribute>& signatureTimeStamps,
                                              const qorstd::QORVector<TimeStampAttribute>& archiveTimeStamps,
                                              const long& time, ValidationDataStore* store) const {
    if (store == nullptr) Fail(CryptException::InvalidParameter, L"pStore == NULL");
    if (!m_vCertificatesHashIndex.IsEmpty()) {
        const SortedHashes listed(m_vCertificatesHashIndex);
        for (unsigned long i = 0; i < certificates.GetSize(); ++i)
            if (listed.Contains(Hash(certificates[i].Export()))) store->AddCertificate(&certificates[i], time);
    }
    if (!m_vCrlsHashIndex.IsEmpty()) {
        const SortedHashes listed(m_vCrlsHashIndex);
        for (unsigned long i = 0; i < crls.GetSize(); ++i)
            if (listed.Contains(Hash(crls[i].Export()))) store->AddCrl(&crls[i], time);
        // Either of the two hashes is enough, and a response whose two forms are both listed is
        // still added once.
        for (unsigned long i = 0; i < ocsps.GetSize(); ++i)
            if (listed.AnyOf(HashOcsp(ocsps[i]))) store->AddOcsp(&ocsps[i], time);
    }
    UpdatePOEInfoUnsignedAttrs(signatureTimeStamps, archiveTimeStamps, time, store);
}

void ATSHashIndexAttributeBase::UpdatePOEInfoUnsignedAttrs(
    const qorstd::QORVector<TimeStampAttribute>& signatureTimeStamps,
    const qorstd::QORVector<TimeStampAttribute>& archiveTimeStamps, const long& time,
    ValidationDataStore* store) const {
    if (_unsignedAttrValuesHashIndex.IsEmpty()) return;
    if (store == nullptr) Fail(CryptException::InvalidParameter, L"pStore == NULL");
    const SortedHashes listed(_unsignedAttrValuesHashIndex);
    // A time stamp without an attribute is skipped, because HashUnsignedAttribute throws on null.
    // The hash covers the attribute, while the store receives the time stamp inside it.
    for (unsigned long i = 0; i < signatureTimeStamps.GetSize(); ++i) {
        const TimeStampAttribute& ts = signatureTimeStamps[i];
        if (ts.GetAttribute() != nullptr && listed.AnyOf(HashUnsignedAttribute(ts.GetAttribute())))
            store->AddSignatureTimeStamp(&ts.GetTimeStamp(), time);
    }
    for (unsigned long i = 0; i < archiveTimeStamps.GetSize(); ++i) {
        const TimeStampAttribute& ts = archiveTimeStamps[i];
        if (ts.GetAttribute() != nullptr && listed.AnyOf(HashUnsignedAttribute(ts.GetAttribute())))
            store->AddArchiveTimeStamp(&ts.GetTimeStamp(), time);
    }
}

// ---- version 1 ----

ATSHashIndexAttribute::ATSHashIndexAttribute() { m_eHashAlgorithm = CryptHash::cptHashSHA256; }

// Runs the default constructor first, so the object counts as built and its destructor frees the
// clone if Decode throws.
ATSHashIndexAttribute::ATSHashIndexAttribute(X509_ATTRIBUTE* attribute) : ATSHashIndexAttribute() { Decode(attribute); }

ATSHashIndexAttribute::ATSHashIndexAttribute(const ATSHashIndexAttribute& other) : ATSHashIndexAttributeBase(other) {
    // Version 1 always works with SHA-256, so the value is set again after the base has copied the
    // other object's field.
    m_eHashAlgorithm = CryptHash::cptHashSHA256;
}

ATSHashIndexAttribute& ATSHashIndexAttribute::operator=(const ATSHashIndexAttribute& other) {
    // Without this test, Reset would wipe the source before it was copied.
    if (this != &other) {
        Reset();
        ATSHashIndexAttributeBase::operator=(other);
        m_eHashAlgorithm = CryptHash::cptHashSHA256;
    }
    return *this;
}

// The base sets the algorithm to none, which would break the version 1 rule that it is SHA-256
// even before decoding.
void ATSHashIndexAttribute::Reset() {
    ATSHashIndexAttributeBase::Reset();
    m_eHashAlgorithm = CryptHash::cptHashSHA256;
}

void ATSHashIndexAttribute::Decode(const X509_ATTRIBUTE* attribute) {
    DecodeIndex(attribute, 1, OID_ATS_HASH_INDEX, L"ATSHashIndexAttribute");
}

void ATSHashIndexAttribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"ATSHashIndexAttribute - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

// Digests the complete attribute, with its type and the whole set of values, so an attribute with
// three values still gives one hash.
HashList ATSHashIndexAttribute::HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const {
    if (attribute == nullptr) Fail(CryptException::Internal, L"pAttr == NULL");
    Bytes der;
    if (x509pp::EncodeDer(i2d_X509_ATTRIBUTE, attribute, der) != x509pp::DerResult::Ok)
        Fail(CryptException::EncodingError, L"");
    HashList out;
    out.Add(Hash(der));
    return out;
}

// ---- versions 2 and 3 ----

HashList ATSHashIndexV3Attribute::HashTypeAndValues(const X509_ATTRIBUTE* attribute,
                                                    CryptHash::cptHashAlgorithm algorithm) {
    // Hashes the encoded type followed by one encoded value, once for each value: values v1 and v2
    // give H(type + v1) and H(type + v2). The header of the value set is not covered, so adding a
    // value leaves the hashes of the others unchanged.
    if (attribute == nullptr) Fail(CryptException::Internal, L"pAttr == NULL");
    Bytes type;
    if (x509pp::EncodeDer(i2d_ASN1_OBJECT, X509_ATTRIBUTE_get0_object(const_cast<X509_ATTRIBUTE*>(attribute)), type) !=
        x509pp::DerResult::Ok)
        Fail(CryptException::EncodingError, L"");
    const int count = X509_ATTRIBUTE_count(attribute);
    // An attribute without values would add no hash and go unnoticed, so it is refused.
    if (count < 1) Fail(CryptException::DecodingError, L"");
    HashList out;
    for (int i = 0; i < count; ++i) {
        Bytes value;
        if (x509pp::EncodeDer(i2d_ASN1_TYPE, X509_ATTRIBUTE_get0_type(const_cast<X509_ATTRIBUTE*>(attribute), i),
                              value) != x509pp::DerResult::Ok)
            Fail(CryptException::EncodingError, L"");
        // A fresh hash object for each value keeps one digest from running on into the next.
        CryptHash hash(algorithm);
        hash.Update(type.GetData(), static_cast<unsigned long>(type.GetSize()));
        hash.Update(value.GetData(), static_cast<unsigned long>(value.GetSize()));
        Bytes digest;
        hash.Finish(digest);
        out.Add(digest);
    }
    return out;
}

ATSHashIndexV2Attribute::ATSHashIndexV2Attribute() {}

// If Decode throws, the finished base part is still destroyed, and its destructor frees the clone.
ATSHashIndexV2Attribute::ATSHashIndexV2Attribute(X509_ATTRIBUTE* attribute) { Decode(attribute); }

void ATSHashIndexV2Attribute::Decode(const X509_ATTRIBUTE* attribute) {
    DecodeIndex(attribute, 2, OID_ATS_HASH_INDEX_V2, L"ATSHashIndexV2Attribute");
}

void ATSHashIndexV2Attribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"ATSHashIndexV2Attribute - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

// Versions 2 and 3 digest unsigned attributes alike, so this borrows the version 3 routine with
// the algorithm of its own index.
HashList ATSHashIndexV2Attribute::HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const {
    return ATSHashIndexV3Attribute::HashTypeAndValues(attribute, m_eHashAlgorithm);
}

ATSHashIndexV3Attribute::ATSHashIndexV3Attribute() {}

ATSHashIndexV3Attribute::ATSHashIndexV3Attribute(X509_ATTRIBUTE* attribute) { Decode(attribute); }

void ATSHashIndexV3Attribute::Decode(const X509_ATTRIBUTE* attribute) {
    DecodeIndex(attribute, 3, OID_ATS_HASH_INDEX_V3, L"ATSHashIndexV3Attribute");
}

// The lambda passes the parsed attribute to the other overload, so both kinds of input go through
// the same checks in DecodeIndex.
void ATSHashIndexV3Attribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"ATSHashIndexV3Attribute - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

HashList ATSHashIndexV3Attribute::HashUnsignedAttribute(const X509_ATTRIBUTE* attribute) const {
    return HashTypeAndValues(attribute, m_eHashAlgorithm);
}

}  // namespace QORCrypt2Lib
