// Token objects as a class tree over the Cryptoki object classes. Each class
// reads its attributes from the token and lists those that carry a value.
#pragma once

#include "qorpkcs11/PKCS11Attributes.h"

namespace QORPKCS11Lib {

// Vendor attributes carried as they come.
const CK_ATTRIBUTE_TYPE CKA_QOR_VENDOR_12 = CKA_VENDOR_DEFINED + 0x12;
const CK_ATTRIBUTE_TYPE CKA_QOR_VENDOR_13 = CKA_VENDOR_DEFINED + 0x13;
const CK_ATTRIBUTE_TYPE CKA_QOR_VENDOR_14 = CKA_VENDOR_DEFINED + 0x14;

// Holds bare pointers that cannot be deleted through AttributeBase, so the attributes must outlive
// the template that lists them.
typedef PKCS11Vector<AttributeBase const*> AttributeTemplate;

// Root of the tree. Load and GetAttributes are redefined at every level, so a new attribute needs
// a member, a place in the constructor, since attribute classes have no default constructor, and
// handling in both methods.
class Object {
public:
    // Handle 0 is Cryptoki's invalid handle, so a default-built object refers to nothing on the
    // token.
    explicit Object(CK_OBJECT_HANDLE handle = 0);
    // Virtual because ObjectLoader returns Object pointers. Deleting through one must also run the
    // derived destructors, which release the strings and byte arrays.
    virtual ~Object();
    // Session and function list are passed in for the call and have no member here to keep them.
    // The session must be open while loading, but values already read can be used after it closes.
    virtual void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
    virtual void GetAttributes(AttributeTemplate& attributes) const;

    CK_OBJECT_HANDLE GetHandle() const { return m_hObject; }

    EnumAttribute<ObjectClass::Class> m_Class;

protected:
    CK_OBJECT_HANDLE m_hObject;

private:
    // This makes the whole tree non-copyable, so objects are handed around by pointer or
    // reference.
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
};

class StorageObject : public Object {
public:
    StorageObject();
    ~StorageObject() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    // True for an object stored on the token, false for a session object, which disappears with
    // its session.
    BoolAttribute m_Token;
    BoolAttribute m_Private;
    BoolAttribute m_Modifiable;
    WStringAttribute m_Label;
};

class DataObject : public StorageObject {
public:
    DataObject();
    ~DataObject() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    WStringAttribute m_Application;
    ByteArrayAttribute m_ObjectId;
    ByteArrayAttribute m_Value;
};

class Certificate : public StorageObject {
public:
    Certificate();
    ~Certificate() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    EnumAttribute<CertificateType::Type> m_CertificateType;
    BoolAttribute m_Trusted;
    EnumAttribute<CertificateCategory::Category> m_CertificateCategory;
    ByteArrayAttribute m_CheckValue;
    // Certificate and KeyObject each declare their own validity dates. StorageObject, their common
    // base, has none, so code handling both must know which one it has.
    DateAttribute m_StartDate;
    DateAttribute m_EndDate;
};

class X509Certificate : public Certificate {
public:
    X509Certificate();
    ~X509Certificate() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    ByteArrayAttribute m_Subject;
    // By Cryptoki convention a certificate, its public key and its private key share the same id
    // bytes, which is how the matching key is found.
    ByteArrayAttribute m_Id;
    ByteArrayAttribute m_Issuer;
    ByteArrayAttribute m_SerialNumber;
    ByteArrayAttribute m_Value;
    // A certificate may be stored as a URL instead of its encoded bytes, so m_Value can be absent.
    // The two hashes below belong to that form.
    WStringAttribute m_Url;
    ByteArrayAttribute m_HashOfSubjectPublicKey;
    ByteArrayAttribute m_HashOfIssuerPublicKey;
};

class KeyObject : public StorageObject {
public:
    KeyObject();
    ~KeyObject() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    EnumAttribute<KeyType::Type> m_KeyType;
    ByteArrayAttribute m_Id;
    DateAttribute m_StartDate;
    DateAttribute m_EndDate;
    BoolAttribute m_Derive;
    BoolAttribute m_Local;
    // For a key not generated on the token, Cryptoki gives CK_UNAVAILABLE_INFORMATION as the value
    // here, with a normal length. Accept looks only at the length, so the attribute counts as
    // present and decodes to 0xFFFFFFFF. Check m_Local before relying on it.
    EnumAttribute<MechanismType::Type> m_KeyGenMechanism;
    EnumVectorAttribute<MechanismType::Type> m_AllowedMechanisms;
};

class PrivateKey : public KeyObject {
public:
    PrivateKey();
    ~PrivateKey() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    ByteArrayAttribute m_Subject;
    BoolAttribute m_Sensitive;
    BoolAttribute m_Decrypt;
    BoolAttribute m_Sign;
    BoolAttribute m_SignRecover;
    BoolAttribute m_Unwrap;
    BoolAttribute m_Extractable;
    // This and m_NeverExtractable tell whether the protection has held for the key's whole life,
    // while m_Sensitive and m_Extractable give only the current state.
    BoolAttribute m_AlwaysSensitive;
    BoolAttribute m_NeverExtractable;
    BoolAttribute m_WrapWithTrusted;
    AttributeVectorAttribute m_UnwrapTemplate;
    // When true, the user must authenticate again for each use of the key, even in a session that
    // is already logged in.
    BoolAttribute m_AlwaysAuthenticate;
    BoolAttribute m_Vendor13;
    BoolAttribute m_Vendor14;
};

class PublicKey : public KeyObject {
public:
    PublicKey();
    ~PublicKey() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    ByteArrayAttribute m_Subject;
    BoolAttribute m_Encrypt;
    BoolAttribute m_Verify;
    BoolAttribute m_VerifyRecover;
    BoolAttribute m_Wrap;
    BoolAttribute m_Trusted;
    AttributeVectorAttribute m_WrapTemplate;
    BoolAttribute m_Vendor13;
    BoolAttribute m_Vendor14;
};

class RSAPrivateKey : public PrivateKey {
public:
    RSAPrivateKey();
    ~RSAPrivateKey() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    // Cryptoki big integers are unsigned with the most significant byte first, so a public
    // exponent of 65537 is the bytes 01 00 01.
    ByteArrayAttribute m_Modulus;
    ByteArrayAttribute m_PublicExponent;
    // From here to m_Coefficient the values are secret. A token refuses them for a sensitive or
    // unextractable key, and GetValue throws ErrAttributeNotSet on an absent attribute, so ask
    // IsPresent first.
    ByteArrayAttribute m_PrivateExponent;
    ByteArrayAttribute m_Prime1;
    ByteArrayAttribute m_Prime2;
    ByteArrayAttribute m_Exponent1;
    ByteArrayAttribute m_Exponent2;
    ByteArrayAttribute m_Coefficient;
    // Carried as bytes, unlike the vendor attributes 13 and 14, which the key base classes hold as
    // booleans.
    ByteArrayAttribute m_Vendor12;
};

class RSAPublicKey : public PublicKey {
public:
    RSAPublicKey();
    ~RSAPublicKey() override;
    void Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) override;
    void GetAttributes(AttributeTemplate& attributes) const override;

    ByteArrayAttribute m_Modulus;
    // Length of the modulus in bits, not bytes: 2048 goes with a modulus of 256 bytes. A key
    // generation template supplies this number, since the modulus does not exist yet.
    ULongAttribute m_ModulusBits;
    ByteArrayAttribute m_PublicExponent;
};

// Builds the class that fits a token object and loads it.
class ObjectLoader {
public:
    // The result is typed as Object, so a caller finds the concrete class with dynamic_cast, which
    // works because the tree has virtual functions. Private objects are visible to the session
    // only after the user has logged in.
    static Object* Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
    static Object* LoadCertificate(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
    static Object* LoadPublicKey(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
    static Object* LoadPrivateKey(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
    static Object* LoadSecretKey(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions);
};

}  // namespace QORPKCS11Lib
