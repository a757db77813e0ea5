// The ats-hash-index attributes: decoding of the three versions, the check
// of listed hashes against the material of a signature and the
// proof-of-existence records made for what is listed.
#include <gtest/gtest.h>

#include <openssl/cms.h>
#include <openssl/objects.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CmsTestSupport.h"
#include "LtaTestSupport.h"
#include "qor_openssl/qor_attr.h"
#include "qorcrypt2/cms/AtsHashIndexAttribute.h"

using namespace QORCrypt2Lib;
using crypt2test::CryptCode;
using ltatest::AttributePtr;
using ltatest::MakeIndex;
using ltatest::Sha;

namespace {

// Entries are plain byte strings of free length, so a test can list a hash that is a byte too long
// or too short as easily as a proper one.
typedef std::vector<std::string> Hashes;

X509Crl LoadCrl(const std::string& rel) {
    const std::string der = crypt2test::ReadFile(crypt2test::Fixture(rel));
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

QOROcsp2Lib::OcspResponse LoadOcsp(const std::string& rel) {
    const std::string der = crypt2test::ReadFile(crypt2test::Fixture(rel));
    QOROcsp2Lib::OcspResponse out;
    out.Decode(reinterpret_cast<const unsigned char*>(der.data()), der.size());
    return out;
}

// The hash of this whole encoding is what an index lists for a certificate, so the tests build
// entries as Sha(Der(cert)).
std::string Der(const X509Certificate& c) { return cmstest::String(c.Export()); }

// An attribute of `oid` whose one value is the DER `value`.
AttributePtr Attribute(const char* oid, int type, const std::string& value) {
    // OpenSSL reads the bytes according to `type`: for V_ASN1_OCTET_STRING they are the content
    // alone, for V_ASN1_SEQUENCE they must be the complete encoding with its tag and length.
    return AttributePtr(X509Attribute::CreateAttribute(oid, type, reinterpret_cast<const unsigned char*>(value.data()),
                                                       static_cast<int>(value.size())));
}

std::string AttributeDer(const X509_ATTRIBUTE* a) {
    unsigned char* der = nullptr;
    // Given a null pointer, i2d allocates the buffer itself, which is why the bytes are copied out
    // and the buffer is released with OPENSSL_free.
    const int n = i2d_X509_ATTRIBUTE(a, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return out;
}

// The material of one imagined signature: two certificates, one CRL, one OCSP response and one
// signature time-stamp. GoogleTest builds a new fixture for each test, so changes do not carry
// over.
class AtsHashIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = cmstest::Certificate("cades-lta/root");
        tsa = cmstest::Certificate("cades-lta/tsa");
        // Kept out of `certs` on purpose: it serves as the certificate that an index may list
        // although the signature does not hold it.
        other = cmstest::Certificate("cades-lta/other");
        certs.Add(root);
        certs.Add(tsa);
        crls.Add(LoadCrl("cades-lta/root.crl.der"));
        ocsp = LoadOcsp("revocation/ocsp-good.der");
        // A signature time-stamp attribute around the archive token of the
        // generator's signature: any token serves.
        token = ltatest::Token("lta", 1);
        sigTs = TimeStampAttribute::CreateFromToken(cmstest::Array(token));
    }

    X509Certificate root, tsa, other;
    qorstd::QORVector<X509Certificate> certs;
    qorstd::QORVector<X509Crl> crls;
    // Not placed in a vector here, because each test decides whether the response counts as part
    // of the material.
    QOROcsp2Lib::OcspResponse ocsp;
    std::string token;
    TimeStampAttribute sigTs;
};

}  // namespace

TEST_F(AtsHashIndexTest, DecodesEachVersionAndItsAlgorithm) {
    // `make` builds the attribute and `cls` picks the class that reads it, so a case can pair an
    // attribute of one version with the reader of another. `algorithm` is checked after failures
    // too: version 1 still reports SHA-256 then, while the other two report none.
    struct Case {
        const char* name;
        std::function<AttributePtr()> make;
        std::function<ATSHashIndexAttributeBase*()> cls;
        int code;
        CryptHash::cptHashAlgorithm algorithm;
    };
    // Each lambda returns its own derived pointer, which the std::function in Case converts to the
    // base pointer. The caller owns the object.
    auto v1 = [] { return new ATSHashIndexAttribute(); };
    auto v2 = [] { return new ATSHashIndexV2Attribute(); };
    auto v3 = [] { return new ATSHashIndexV3Attribute(); };
    // The same 32-byte entry is used under SHA-384 and SHA-512 and must still decode, so decoding
    // does not compare the entry length with the algorithm.
    const Hashes one = {std::string(32, 'a')};
    const Case cases[] = {
        // DER leaves out the DEFAULT algorithm, SHA-256.
        {"v3 without algorithm", [&] { return MakeIndex(3, NID_undef, one, {}, {}); }, v3, 0, CryptHash::cptHashSHA256},
        {"v3 SHA-512", [&] { return MakeIndex(3, NID_sha512, one, {}, {}); }, v3, 0, CryptHash::cptHashSHA512},
        {"v2 SHA-384", [&] { return MakeIndex(2, NID_sha384, {}, one, one); }, v2, 0, CryptHash::cptHashSHA384},
        {"v1", [&] { return MakeIndex(1, NID_undef, one, one, one); }, v1, 0, CryptHash::cptHashSHA256},
        {"v2 type read as v3", [&] { return MakeIndex(2, NID_sha256, one, {}, {}); }, v3, CryptException::DecodingError,
         CryptHash::cptHashNone},
        {"v3 type read as v1", [&] { return MakeIndex(3, NID_undef, one, {}, {}); }, v1, CryptException::DecodingError,
         CryptHash::cptHashSHA256},
        {"value not a SEQUENCE", [] { return Attribute(OID_ATS_HASH_INDEX_V3, V_ASN1_OCTET_STRING, "abc"); }, v3,
         CryptException::DecodingError, CryptHash::cptHashNone},
        {"SEQUENCE of another shape",
         [] { return Attribute(OID_ATS_HASH_INDEX_V3, V_ASN1_SEQUENCE, std::string("\x30\x03\x02\x01\x05", 5)); }, v3,
         CryptException::DecodingError, CryptHash::cptHashNone},
        {"MD5", [&] { return MakeIndex(3, NID_md5, one, {}, {}); }, v3, CryptException::AlgorithmNotSupported,
         CryptHash::cptHashNone},
        {"algorithm OpenSSL does not know", [&] { return MakeIndex(3, -1, one, {}, {}); }, v3,
         CryptException::InvalidParameter, CryptHash::cptHashNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AttributePtr attribute = c.make();
        ASSERT_TRUE(attribute);
        std::unique_ptr<ATSHashIndexAttributeBase> index(c.cls());
        // CryptCode gives 0 when the call goes through and the code of the CryptException
        // otherwise, so one comparison covers both outcomes.
        EXPECT_EQ(c.code, CryptCode([&] { index->Decode(attribute.get()); }));
        EXPECT_EQ(c.algorithm, index->GetHashAlgorithm());
        EXPECT_FALSE(index->IsSigned());
        if (c.code == 0) {
            // The value encodes back to the bytes it came from.
            EXPECT_EQ(cmstest::String(X509Attribute::GetValue(attribute.get())),
                      cmstest::String(index->GetEncodedIndex()));
        } else {
            // A failed decode must leave no partial list behind. The version 2 attribute read as
            // version 3, for example, does carry a certificate hash.
            EXPECT_TRUE(index->GetCertificateHashes().IsEmpty());
        }
    }
    // The cast below names the pointer overload of Decode. A null pointer and an empty array are
    // parameter errors, while bytes that are present but unreadable are a decoding error.
    ATSHashIndexV3Attribute index;
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { index.Decode(static_cast<const X509_ATTRIBUTE*>(nullptr)); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { index.Decode(qorstd::QORArray<unsigned char>()); }));
    EXPECT_EQ(CryptException::DecodingError, CryptCode([&] { index.Decode(cmstest::Array("not an attribute")); }));
    // The same object is used again after three failed calls, which shows that a failure does not
    // spoil it for a later decode. The byte overload takes the DER of the whole attribute, type
    // included, not just its value.
    AttributePtr good = MakeIndex(3, NID_undef, one, {}, {});
    EXPECT_EQ(0, CryptCode([&] { index.Decode(cmstest::Array(AttributeDer(good.get()))); }));
    EXPECT_EQ(1u, index.GetCertificateHashes().GetSize());
}

// The check runs one way: what is listed must be found in the material, but material may go
// unlisted. Repeated entries do not excuse a list longer than the material, so three listed hashes
// against two certificates fail although each of them matches.
TEST_F(AtsHashIndexTest, ListedHashesMustBelongToTheSignaturesMaterial) {
    const std::string crlDer = cmstest::String(crls[0].Export());
    const std::string ocspDer(reinterpret_cast<const char*>(ocsp.Encode().GetData()), ocsp.Encode().GetSize());
    // The OCSP response as a SignedData carries it: [1] { id-ri-ocsp-response, response }.
    std::string choice = std::string("\x06\x08\x2B\x06\x01\x05\x05\x07\x10\x02", 10) + ocspDer;
    // The same response thus has two accepted hashes, one over its bare encoding and one over this
    // wrapped form, and a case below covers each.
    choice = ltatest::Tlv(0xA1, choice);

    // A deep copy with its own owner, so the stack built below can point at it without touching
    // the attribute held by `sigTs`.
    AttributePtr sigTsAttr(X509_ATTRIBUTE_dup(sigTs.GetAttribute()));
    const std::string sigTsValue = cmstest::String(X509Attribute::GetValue(sigTsAttr.get()));
    // The value of a SEQUENCE-valued attribute is its whole DER.
    const std::string typeAndValue =
        std::string("\x06\x0B\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x02\x0E", 13) + sigTsValue;
    const std::string dottedAndValue = "1.2.840.113549.1.9.16.2.14" + sigTsValue;

    struct Case {
        const char* name;
        int version;
        // These are the hashes to list. In the loop, plain `certs` still means the fixture's
        // vector of given certificates, and `c.certs` means this field.
        Hashes certs, revocations, attrs;
        bool withOcsp;
        int code;
    };
    const Case cases[] = {
        {"no lists", 3, {}, {}, {}, true, 0},
        {"one of two certificates", 3, {Sha(Der(root))}, {}, {}, true, 0},
        {"a certificate not in the signature",
         3,
         {Sha(Der(root)), Sha(Der(other))},
         {},
         {},
         true,
         CryptException::AtsHashIndexCertificatesMismatch},
        {"more listed than given",
         3,
         {Sha(Der(root)), Sha(Der(tsa)), Sha(Der(root))},
         {},
         {},
         true,
         CryptException::AtsHashIndexCertificatesMismatch},
        {"a hash one byte longer",
         3,
         {Sha(Der(root)) + "x"},
         {},
         {},
         true,
         CryptException::AtsHashIndexCertificatesMismatch},
        {"a hash one byte shorter",
         3,
         {Sha(Der(root)).substr(1)},
         {},
         {},
         true,
         CryptException::AtsHashIndexCertificatesMismatch},
        {"the CRL", 3, {}, {Sha(crlDer)}, {}, true, 0},
        {"the OCSP response with the CRL", 3, {}, {Sha(ocspDer), Sha(crlDer)}, {}, true, 0},
        {"the OCSP response as a SignedData holds it", 3, {}, {Sha(choice)}, {}, true, 0},
        {"the OCSP response without it", 3, {}, {Sha(ocspDer)}, {}, false, CryptException::AtsHashIndexCrlsMismatch},
        {"two listed, one given",
         3,
         {},
         {Sha(crlDer), Sha(crlDer)},
         {},
         false,
         CryptException::AtsHashIndexCrlsMismatch},
        {"attribute type and value", 3, {}, {}, {Sha(typeAndValue)}, true, 0},
        {"attribute type and value, version 2", 2, {}, {}, {Sha(typeAndValue)}, true, 0},
        // The dotted text of the type is no encoding a producer writes.
        {"dotted type text and value",
         3,
         {},
         {},
         {Sha(dottedAndValue)},
         true,
         CryptException::AtsHashIndexUnsignedAttrsMismatch},
        {"whole attribute, version 1", 1, {}, {}, {Sha(AttributeDer(sigTsAttr.get()))}, true, 0},
        {"whole attribute under version 3",
         3,
         {},
         {},
         {Sha(AttributeDer(sigTsAttr.get()))},
         true,
         CryptException::AtsHashIndexUnsignedAttrsMismatch},
        {"more attribute hashes than attributes",
         3,
         {},
         {},
         {Sha(typeAndValue), Sha(typeAndValue)},
         true,
         CryptException::AtsHashIndexUnsignedAttrsMismatch},
    };
    // The stack holds a borrowed pointer: pushing neither copies the attribute nor takes ownership
    // of it.
    STACK_OF(X509_ATTRIBUTE)* unsignedAttrs = sk_X509_ATTRIBUTE_new_null();
    sk_X509_ATTRIBUTE_push(unsignedAttrs, sigTsAttr.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a response added for one case is not there for the next.
        QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> ocsps;
        if (c.withOcsp) ocsps.Add(ocsp);
        // Version 1 has no algorithm field, hence NID_undef. The other versions name SHA-256
        // explicitly.
        AttributePtr attribute =
            MakeIndex(c.version, c.version == 1 ? NID_undef : NID_sha256, c.certs, c.revocations, c.attrs);
        // Decoding happens in these constructors, outside CryptCode, so the expected code belongs
        // to Verify alone.
        std::unique_ptr<ATSHashIndexAttributeBase> index;
        if (c.version == 1) index.reset(new ATSHashIndexAttribute(attribute.get()));
        if (c.version == 2) index.reset(new ATSHashIndexV2Attribute(attribute.get()));
        if (c.version == 3) index.reset(new ATSHashIndexV3Attribute(attribute.get()));
        EXPECT_EQ(c.code, CryptCode([&] { index->Verify(certs, crls, ocsps, unsignedAttrs); }));
    }
    // Frees the stack but not its element, which `sigTsAttr` still owns. Using the pop_free
    // variant here would free the attribute twice.
    sk_X509_ATTRIBUTE_free(unsignedAttrs);
}

TEST_F(AtsHashIndexTest, ProofOfExistenceOnlyForListedMaterial) {
    const std::string crlDer = cmstest::String(crls[0].Export());
    AttributePtr sigTsAttr(X509_ATTRIBUTE_dup(sigTs.GetAttribute()));
    const std::string typeAndValue = std::string("\x06\x0B\x2A\x86\x48\x86\xF7\x0D\x01\x09\x10\x02\x0E", 13) +
                                     cmstest::String(X509Attribute::GetValue(sigTsAttr.get()));
    // An archive time-stamp attribute over another token, not listed.
    TimeStampAttribute archive = TimeStampAttribute::CreateFromToken(cmstest::Array(ltatest::Token("lta2", 2)));
    qorstd::QORVector<TimeStampAttribute> sigTimeStamps, archiveTimeStamps;
    sigTimeStamps.Add(sigTs);
    archiveTimeStamps.Add(archive);
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> ocsps;

    // The temporary attribute is freed at the end of this statement, so the index has to work from
    // its own data afterwards.
    ATSHashIndexV3Attribute index(MakeIndex(3, NID_undef, {Sha(Der(tsa))}, {Sha(crlDer)}, {Sha(typeAndValue)}).get());
    ValidationDataStore store;
    const long at = 1000000;
    index.UpdatePOEInfo(certs, crls, ocsps, sigTimeStamps, archiveTimeStamps, at, &store);
    // Starts at a value that cannot be mistaken for `at`, so the first lookup must really write
    // the time.
    long t = -1;
    EXPECT_EQ(1u, store.GetCertificates().GetSize());
    ASSERT_TRUE(store.GetPOECertificate(&tsa, &t));
    EXPECT_EQ(at, t);
    // The root is among the given certificates but not in the list, and being given is not enough
    // for a record.
    EXPECT_FALSE(store.GetPOECertificate(&root, &t));
    ASSERT_TRUE(store.GetPOECrl(&crls[0], &t));
    EXPECT_EQ(at, t);
    // The lookup goes by the time-stamp token inside the attribute, not by the attribute whose
    // hash was listed.
    ASSERT_TRUE(store.GetPOESignatureTimeStamp(&sigTs.GetTimeStamp(), &t));
    EXPECT_EQ(at, t);
    EXPECT_TRUE(store.GetArchiveTimeStamps().IsEmpty());

    // The store keeps the earliest time.
    index.UpdatePOEInfo(certs, crls, ocsps, sigTimeStamps, archiveTimeStamps, at + 50, &store);
    // The second call offered 1000050, and the record must stay at 1000000.
    ASSERT_TRUE(store.GetPOECertificate(&tsa, &t));
    EXPECT_EQ(at, t);

    // Empty lists add nothing, whatever material is given.
    ValidationDataStore untouched;
    ATSHashIndexV3Attribute empty(MakeIndex(3, NID_undef, {}, {}, {}).get());
    empty.UpdatePOEInfo(certs, crls, ocsps, sigTimeStamps, archiveTimeStamps, at, &untouched);
    EXPECT_TRUE(untouched.GetCertificates().IsEmpty());
    EXPECT_TRUE(untouched.GetCrls().IsEmpty());
    EXPECT_TRUE(untouched.GetSignatureTimeStamps().IsEmpty());
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] {
                  index.UpdatePOEInfo(certs, crls, ocsps, sigTimeStamps, archiveTimeStamps, at, nullptr);
              }));
}

TEST_F(AtsHashIndexTest, CopiesKeepListsAndAttribute) {
    // SHA-384 differs from both the version 3 default and the state of a fresh object, so a copy
    // that lost the algorithm would show.
    ATSHashIndexV3Attribute index(MakeIndex(3, NID_sha384, {Sha(Der(root))}, {}, {}).get());
    ATSHashIndexV3Attribute copy(index);
    ATSHashIndexV3Attribute assigned;
    assigned = index;
    for (const ATSHashIndexV3Attribute* c : {&copy, &assigned}) {
        EXPECT_EQ(CryptHash::cptHashSHA384, c->GetHashAlgorithm());
        EXPECT_EQ(1u, c->GetCertificateHashes().GetSize());
        // Comparing encodings covers the whole attribute, beyond the fields read above.
        EXPECT_EQ(cmstest::String(index.Encode()), cmstest::String(c->Encode()));
    }
    ATSHashIndexAttribute v1(MakeIndex(1, NID_undef, {}, {}, {}).get());
    // Version 1 has a fixed algorithm, so it survives Reset, whereas a version 2 object has none
    // until it decodes an attribute.
    v1.Reset();
    EXPECT_EQ(CryptHash::cptHashSHA256, v1.GetHashAlgorithm());
    ATSHashIndexV2Attribute v2;
    EXPECT_EQ(CryptHash::cptHashNone, v2.GetHashAlgorithm());
}

// The lists and the material both come from outside bytes, before any
// signature over them is checked: an index that lists the last of many
// attribute values over and over must not cost their product. Before the
// lookups were sorted this case ran for far longer than the test's limit.
TEST_F(AtsHashIndexTest, LongListsAgainstManyValuesAreCheckedWithoutScanningPerEntry) {
    // Checking each entry by a scan through the values would take up to 200000 * 200000, or 4 *
    // 10^10, comparisons.
    const int count = 200000;
    const char* oid = "1.2.3.4.5";
    AttributePtr many(X509_ATTRIBUTE_create_by_txt(nullptr, oid, V_ASN1_OCTET_STRING,
                                                   reinterpret_cast<const unsigned char*>("\0\0\0\0"), 4));
    ASSERT_TRUE(many);
    std::string last;
    // Starts at 1 because the attribute was created with the value 0 already in it, which makes
    // 200000 values in total.
    for (int i = 1; i < count; ++i) {
        const unsigned char value[4] = {static_cast<unsigned char>(i >> 24), static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        // Each call appends a value to the attribute's set instead of replacing the one before.
        // The four bytes are big-endian, so 199999 becomes 00 03 0D 3F and no two values are
        // equal.
        ASSERT_EQ(1, X509_ATTRIBUTE_set1_data(many.get(), V_ASN1_OCTET_STRING, value, 4));
        // Overwritten on each pass, so after the loop it holds the encoding of the last value, the
        // worst one for a scan from the front.
        last = std::string("\x04\x04", 2) + std::string(reinterpret_cast<const char*>(value), 4);
    }
    // The DER encoding of `oid`; its first two arcs fold into one byte, 1 * 40 + 2 = 42 = 0x2A.
    const std::string type("\x06\x04\x2A\x03\x04\x05", 6);
    // The hash is computed once and copied `count` times. The list is then exactly as long as the
    // set of values, so it is not refused for its length, even though there is a single attribute.
    const Hashes listed(count, Sha(type + last));
    STACK_OF(X509_ATTRIBUTE)* unsignedAttrs = sk_X509_ATTRIBUTE_new_null();
    sk_X509_ATTRIBUTE_push(unsignedAttrs, many.get());
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> ocsps;
    ATSHashIndexV3Attribute index(MakeIndex(3, NID_undef, {}, {}, listed).get());
    EXPECT_EQ(0, CryptCode([&] { index.Verify(certs, crls, ocsps, unsignedAttrs); }));
    sk_X509_ATTRIBUTE_free(unsignedAttrs);
}
