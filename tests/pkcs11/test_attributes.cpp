// Decoding and encoding of typed attributes, and the attribute lists of
// objects made by the caller.
#include <gtest/gtest.h>

#include <cstdlib>

#include "token_env.h"

using namespace QORPKCS11Lib;

namespace {

// Owns the buffer that Encode() returns in pValue and releases it with std::free, so encoders have
// to allocate with malloc or a relative. A copy of an Encoded would free the same buffer twice;
// keep each one where it was made.
struct Encoded {
    CK_ATTRIBUTE a;
    explicit Encoded(const AttributeBase& attribute) : a(attribute.Encode()) {}
    ~Encoded() { std::free(a.pValue); }
};

}  // namespace

// Two lengths mean "no value here": 0 and CK_UNAVAILABLE_INFORMATION. With either, Decode has to
// leave the attribute as it was, even though pValue points at a real 7. The preset class therefore
// stays CKO_DATA, which is 0, and the byte array, which has no preset, stays absent and throws
// when read.
TEST(PKCS11AttributesTest, DecodeKeepsAbsentOrPresetValues) {
    DataObject data;  // CKA_CLASS preset to CKO_DATA
    for (CK_ULONG length : {static_cast<CK_ULONG>(0), CK_UNAVAILABLE_INFORMATION}) {
        CK_ULONG v = 7;
        CK_ATTRIBUTE a = {CKA_CLASS, &v, length};
        data.m_Class.Decode(&a);
        EXPECT_EQ(0u, static_cast<unsigned int>(data.m_Class.GetValue()));
        ByteArrayAttribute bytes(CKA_VALUE);
        CK_ATTRIBUTE b = {CKA_VALUE, &v, length};
        bytes.Decode(&b);
        EXPECT_FALSE(bytes.IsPresent());
        EXPECT_P11_THROW(bytes.GetValue(), ErrAttributeNotSet, "Attribute::GetValue");
    }
}

TEST(PKCS11AttributesTest, DecodeForms) {
    // Twenty bytes hold two 8-byte mechanism numbers and 4 bytes left over. Only whole numbers
    // become elements, so the vector ends up with 2. The literal 8 relies on CK_ULONG being 8
    // bytes wide.
    unsigned char mechanisms[20] = {};
    CK_ULONG first = CKM_RSA_PKCS, second = CKM_ECDSA;
    std::memcpy(mechanisms, &first, 8);
    std::memcpy(mechanisms + 8, &second, 8);
    EnumVectorAttribute<MechanismType::Type> allowed(CKA_ALLOWED_MECHANISMS);
    CK_ATTRIBUTE a = {CKA_ALLOWED_MECHANISMS, mechanisms, sizeof mechanisms};
    allowed.Decode(&a);
    ASSERT_EQ(2u, allowed.GetValue().GetSize());
    EXPECT_EQ(CKM_ECDSA, static_cast<CK_ULONG>(allowed.GetValue().GetAt(1)));

    EnumAttribute<MechanismType::Type> big(CKA_KEY_GEN_MECHANISM);
    // The enum value keeps the low 32 bits of what the token sent: 2^32 + 5 is read as 5.
    CK_ULONG wide = (1UL << 32) + 5;
    CK_ATTRIBUTE b = {CKA_KEY_GEN_MECHANISM, &wide, sizeof wide};
    big.Decode(&b);
    EXPECT_EQ(5u, static_cast<unsigned int>(big.GetValue()));

    // A short value from the token is never read beyond its length.
    ULongAttribute shortValue(CKA_MODULUS_BITS);
    unsigned char one = 9;
    CK_ATTRIBUTE c = {CKA_MODULUS_BITS, &one, 1};
    shortValue.Decode(&c);
    EXPECT_EQ(9u, shortValue.GetValue());

    WStringAttribute label(CKA_LABEL);
    char abc[] = {'a', 'b', 'c'};
    // There is no terminating zero in abc, so decoding has to go by ulValueLen. Encoding gives
    // back the same three bytes, again without a terminator in the length.
    CK_ATTRIBUTE d = {CKA_LABEL, abc, 3};
    label.Decode(&d);
    EXPECT_STREQ(L"abc", label.GetValue().c_str());
    Encoded back(label);
    ASSERT_EQ(3u, back.a.ulValueLen);
    EXPECT_EQ(0, std::memcmp(back.a.pValue, "abc", 3));

    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 cannot continue one. The undecodable label
    // counts as present with an empty text, and it replaces the "abc" decoded above instead of
    // leaving it behind.
    char bad[] = {'\xC3', '\x28'};
    CK_ATTRIBUTE e = {CKA_LABEL, bad, 2};
    label.Decode(&e);
    EXPECT_TRUE(label.IsPresent());
    EXPECT_STREQ(L"", label.GetValue().c_str());
}

// Decode rejects an attribute whose type differs from its own. The Encode calls on d and b come
// after their failed Decode, so they also show that a rejected value leaves the attribute unset.
TEST(PKCS11AttributesTest, Errors) {
    CK_ULONG v = 1;
    CK_ATTRIBUTE foreign = {CKA_TOKEN, &v, sizeof v};
    BoolAttribute b(CKA_PRIVATE);
    EXPECT_P11_THROW(b.Decode(&foreign), ErrAttributeType, "BoolAttribute::Decode");
    ULongAttribute u(CKA_MODULUS_BITS);
    EXPECT_P11_THROW(u.Decode(&foreign), ErrAttributeType, "ULongAttribute::Decode");
    DateAttribute d(CKA_START_DATE);
    EXPECT_P11_THROW(d.Decode(&foreign), ErrAttributeType, "DateAttribute::Decode");
    EXPECT_P11_THROW(d.Encode(), ErrAttributeNotSet, "DateAttribute::Encode");
    EXPECT_P11_THROW(b.Encode(), ErrAttributeNotSet, "BoolAttribute::Encode");
    ByteArrayAttribute ba(CKA_ID);
    EXPECT_P11_THROW(ba.Encode(), ErrAttributeNotSet, "ByteArrayAttribute::Encode");
    EnumVectorAttribute<MechanismType::Type> ev(CKA_ALLOWED_MECHANISMS);
    EXPECT_P11_THROW(ev.Encode(), ErrAttributeNotSet, "EnumVectorAttribute::Encode");

    // A nested template with content is refused, while one of length 0 is simply an absent value.
    // Encode reports ErrNotImplemented even though nothing is set, unlike the other attribute
    // classes above.
    AttributeVectorAttribute nested(CKA_WRAP_TEMPLATE);
    CK_ATTRIBUTE inner = {CKA_WRAP_TEMPLATE, &v, sizeof v};
    EXPECT_P11_THROW(nested.Decode(&inner), ErrNotImplemented, "AttributeVectorAttribute::Decode");
    CK_ATTRIBUTE emptyInner = {CKA_WRAP_TEMPLATE, nullptr, 0};
    nested.Decode(&emptyInner);
    EXPECT_FALSE(nested.IsPresent());
    EXPECT_P11_THROW(nested.Encode(), ErrNotImplemented, "AttributeVectorAttribute::Encode");
}

// A new object lists only what its constructor preset, in the order given here, since the vectors
// are compared element by element. StorageObject presets nothing, so its list is empty.
TEST(PKCS11AttributesTest, AttributeListsOfNewObjects) {
    const struct {
        std::unique_ptr<Object> object;
        std::vector<CK_ATTRIBUTE_TYPE> types;
    } cases[] = {
        {std::unique_ptr<Object>(new RSAPublicKey), {CKA_CLASS, CKA_KEY_TYPE}},
        {std::unique_ptr<Object>(new X509Certificate), {CKA_CLASS, CKA_CERTIFICATE_TYPE}},
        {std::unique_ptr<Object>(new DataObject), {CKA_CLASS}},
        {std::unique_ptr<Object>(new StorageObject), {}},
    };
    for (const auto& c : cases) {
        AttributeTemplate list;
        c.object->GetAttributes(list);
        std::vector<CK_ATTRIBUTE_TYPE> types;
        for (size_t i = 0; i < list.GetSize(); ++i) {
            Encoded e(*list[i]);
            types.push_back(e.a.type);
        }
        EXPECT_EQ(c.types, types);
    }

    // The vendor attribute 0x12 of an RSA private key is never listed; 0x14 is when set.
    RSAPrivateKey key;
    // Both vendor attributes get a value, so the absence of 0x12 from the list comes from the
    // listing rule and not from a missing value.
    key.m_Vendor12.SetValue(PKCS11Array<unsigned char>(reinterpret_cast<const unsigned char*>("x"), 1));
    key.m_Vendor14.SetValue(1);
    AttributeTemplate list;
    key.GetAttributes(list);
    std::vector<CK_ATTRIBUTE_TYPE> types;
    // The temporary Encoded lives until the end of the statement, so the type is copied out before
    // the value is freed.
    for (size_t i = 0; i < list.GetSize(); ++i) types.push_back(Encoded(*list[i]).a.type);
    EXPECT_EQ((std::vector<CK_ATTRIBUTE_TYPE>{CKA_CLASS, CKA_KEY_TYPE, CKA_VENDOR_DEFINED + 0x14}), types);
}
