/*
 * Builds library objects from token objects and turns them back into attribute templates.
 * ObjectLoader reads the class, and for certificates and for public and private keys also the
 * type, creates the closest matching C++ class and has Finish call Load. Below Object, each Load
 * runs its base class first and then passes a table of its own members to ReadAttributes, which
 * fetches and decodes them. GetAttributes walks the same chain and lists the members that hold a
 * value. Constructors preset the class or type where the C++ class implies one, so a fresh object
 * can serve as a template.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include "qorpkcs11/PKCS11Objects.h"

namespace QORPKCS11Lib {

namespace {

// One entry of a class's read template; fixedSize 0 marks a value of
// variable length, read twice (length first).
struct ReadEntry {
    AttributeBase* attribute;
    // Used for the fetch, while the member encodes under the type given in its constructor; the
    // two must agree, or a value would be written back as another attribute.
    CK_ATTRIBUTE_TYPE type;
    // At most 8, the size of the inline buffers in ReadAttributes.
    size_t fixedSize;
};

const size_t kBool = sizeof(CK_BBOOL);
const size_t kULong = sizeof(CK_ULONG);
const size_t kDate = sizeof(CK_DATE);

void CheckRead(CK_RV rv) {
    // A token may hold back a sensitive value or lack an attribute; that must not stop the load of
    // the others, so these two codes pass. Every other failure throws.
    if (rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE && rv != CKR_ATTRIBUTE_TYPE_INVALID)
        PKCS11Exception::Throw(PKCS11Exception::ConvertCryptokiErrorCode(rv), "C_GetAttributeValue");
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Reads each attribute in a call of its own and decodes it. A value length
// the module reports beyond the buffer it was given is refused, so a faulty
// module cannot make the decoder read past a buffer.
template <size_t N>
void ReadAttributes(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions,
                    ReadEntry (&entries)[N]) {
    CK_ATTRIBUTE t[N];
    // Inline storage for the fixed-size values; the widest, CK_DATE and a 64-bit CK_ULONG, take
    // all eight bytes.
    unsigned char fixed[N][8];
    // The module overwrites ulValueLen, so the real buffer size is kept apart for the check
    // further down.
    size_t room[N];
    // Owns the variable-length buffers, which are thus freed after decoding and also when
    // something throws.
    std::unique_ptr<void, FreeDeleter> owned[N];
    for (size_t i = 0; i < N; ++i) {
        std::memset(fixed[i], 0, sizeof fixed[i]);
        t[i].type = entries[i].type;
        t[i].pValue = entries[i].fixedSize == 0 ? nullptr : fixed[i];
        t[i].ulValueLen = entries[i].fixedSize;
        room[i] = entries[i].fixedSize;
    }
    // First pass: fixed-size entries receive their value, while variable ones, whose pValue is
    // null, receive only their length.
    for (size_t i = 0; i < N; ++i) CheckRead(functions->C_GetAttributeValue(session, object, &t[i], 1));
    for (size_t i = 0; i < N; ++i) {
        if (entries[i].fixedSize != 0) continue;
        // Without a usable length no buffer is made, and the entry goes on to Decode as null with
        // length 0.
        if (t[i].ulValueLen != 0 && t[i].ulValueLen != CK_UNAVAILABLE_INFORMATION) {
            owned[i].reset(std::malloc(t[i].ulValueLen));
            if (!owned[i]) PKCS11Exception::Throw(ErrOutOfMemory, "");
            t[i].pValue = owned[i].get();
            room[i] = t[i].ulValueLen;
        } else {
            t[i].ulValueLen = 0;
        }
    }
    // Second pass: variable-length entries receive their value. Those without a buffer only have
    // their length reported again, which is why it is reset below.
    for (size_t i = 0; i < N; ++i)
        if (entries[i].fixedSize == 0) CheckRead(functions->C_GetAttributeValue(session, object, &t[i], 1));
    for (size_t i = 0; i < N; ++i) {
        if (t[i].pValue == nullptr) t[i].ulValueLen = 0;
        // CK_UNAVAILABLE_INFORMATION is the largest CK_ULONG and would fail the size test, so it
        // is let through to Decode. A value measured at 20 bytes that now reports 24 is refused,
        // as is a CK_BBOOL reported as 4 bytes.
        if (t[i].ulValueLen != CK_UNAVAILABLE_INFORMATION && t[i].ulValueLen > room[i])
            PKCS11Exception::Throw(PKCS11Exception::ConvertCryptokiErrorCode(CKR_BUFFER_TOO_SMALL),
                                   "C_GetAttributeValue");
    }
    // Decoding starts only after all lengths have passed, so a refused length leaves these members
    // unchanged.
    for (size_t i = 0; i < N; ++i) entries[i].attribute->Decode(&t[i]);
}

// One CK_ULONG attribute for the choice of class.
CK_ULONG ReadULong(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions,
                   CK_ATTRIBUTE_TYPE type) {
    CK_ULONG value = 0;
    CK_ATTRIBUTE a = {type, &value, sizeof value};
    CK_RV rv = functions->C_GetAttributeValue(session, object, &a, 1);
    // Unlike CheckRead, any error throws here, since without this value no C++ class can be
    // chosen.
    if (rv != CKR_OK) PKCS11Exception::Throw(PKCS11Exception::ConvertCryptokiErrorCode(rv), "C_GetAttributeValue");
    return value;
}

template <class A>
void List(AttributeTemplate& out, const A& attribute) {
    // Absent attributes are left out, because an entry in a template is a statement to the token:
    // a search would match on it and a creation would set it.
    if (attribute.IsPresent()) out.Add(&attribute);
}

Object* Finish(Object* created, CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    // If Load throws, guard deletes the half-filled object; otherwise ownership passes to the
    // caller.
    std::unique_ptr<Object> guard(created);
    guard->Load(object, session, functions);
    return guard.release();
}

// Goes through unsigned int because the enumeration is 32 bits wide while CK_OBJECT_CLASS is an
// unsigned long; vendor classes from 0x80000000 up still fit.
ObjectClass::Class ClassOf(CK_OBJECT_CLASS c) { return static_cast<ObjectClass::Class>(static_cast<unsigned int>(c)); }

}  // namespace

// ---- Object

Object::Object(CK_OBJECT_HANDLE handle) : m_Class(CKA_CLASS), m_hObject(handle) {}
Object::~Object() {}

// Stores the handle, then takes the class from the token, which replaces one preset by a
// constructor. A class that cannot be read throws, as every object must have one.
void Object::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    m_hObject = object;
    CK_ULONG value = 0;
    CK_ATTRIBUTE a = {CKA_CLASS, &value, sizeof value};
    CK_RV rv = functions->C_GetAttributeValue(session, object, &a, 1);
    if (rv != CKR_OK) PKCS11Exception::Throw(PKCS11Exception::ConvertCryptokiErrorCode(rv), "C_GetAttributeValue");
    m_Class.Decode(&a);
}

void Object::GetAttributes(AttributeTemplate& out) const { List(out, m_Class); }

// ---- StorageObject

StorageObject::StorageObject()
    : m_Token(CKA_TOKEN), m_Private(CKA_PRIVATE), m_Modifiable(CKA_MODIFIABLE), m_Label(CKA_LABEL) {}
StorageObject::~StorageObject() {}

// The base class goes first, so a failure there ends the load before any storage attribute is
// asked for. Only the label varies in length, giving four calls in the first pass and one in the
// second.
void StorageObject::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    Object::Load(object, session, functions);
    ReadEntry e[] = {{&m_Label, CKA_LABEL, 0},
                     {&m_Token, CKA_TOKEN, kBool},
                     {&m_Private, CKA_PRIVATE, kBool},
                     {&m_Modifiable, CKA_MODIFIABLE, kBool}};
    ReadAttributes(object, session, functions, e);
}

void StorageObject::GetAttributes(AttributeTemplate& out) const {
    Object::GetAttributes(out);
    List(out, m_Token);
    List(out, m_Private);
    List(out, m_Modifiable);
    List(out, m_Label);
}

// ---- DataObject

DataObject::DataObject() : m_Application(CKA_APPLICATION), m_ObjectId(CKA_OBJECT_ID), m_Value(CKA_VALUE) {
    // A new object then already carries CKA_CLASS when it is used as a template.
    m_Class.SetValue(ClassOf(CKO_DATA));
}
DataObject::~DataObject() {}

// All three values vary in length, so they take six calls. With one for the class and five for the
// storage attributes, this load costs twelve.
void DataObject::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    StorageObject::Load(object, session, functions);
    ReadEntry e[] = {{&m_Application, CKA_APPLICATION, 0}, {&m_ObjectId, CKA_OBJECT_ID, 0}, {&m_Value, CKA_VALUE, 0}};
    ReadAttributes(object, session, functions, e);
}

void DataObject::GetAttributes(AttributeTemplate& out) const {
    StorageObject::GetAttributes(out);
    List(out, m_Application);
    List(out, m_ObjectId);
    List(out, m_Value);
}

// ---- Certificate

Certificate::Certificate()
    : m_CertificateType(CKA_CERTIFICATE_TYPE),
      m_Trusted(CKA_TRUSTED),
      m_CertificateCategory(CKA_CERTIFICATE_CATEGORY),
      m_CheckValue(CKA_CHECK_VALUE),
      m_StartDate(CKA_START_DATE),
      m_EndDate(CKA_END_DATE) {
    // Set in the body, since m_Class belongs to Object and cannot stand in this initializer list.
    m_Class.SetValue(ClassOf(CKO_CERTIFICATE));
}
Certificate::~Certificate() {}

// A token without one of these attributes may answer CKR_ATTRIBUTE_TYPE_INVALID, which CheckRead
// accepts, so the remaining ones are still read.
void Certificate::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    StorageObject::Load(object, session, functions);
    ReadEntry e[] = {{&m_CheckValue, CKA_CHECK_VALUE, 0},   {&m_CertificateType, CKA_CERTIFICATE_TYPE, kULong},
                     {&m_Trusted, CKA_TRUSTED, kBool},      {&m_CertificateCategory, CKA_CERTIFICATE_CATEGORY, kULong},
                     {&m_StartDate, CKA_START_DATE, kDate}, {&m_EndDate, CKA_END_DATE, kDate}};
    ReadAttributes(object, session, functions, e);
}

void Certificate::GetAttributes(AttributeTemplate& out) const {
    StorageObject::GetAttributes(out);
    List(out, m_CertificateType);
    List(out, m_Trusted);
    List(out, m_CertificateCategory);
    List(out, m_CheckValue);
    List(out, m_StartDate);
    List(out, m_EndDate);
}

// ---- X509Certificate

X509Certificate::X509Certificate()
    : m_Subject(CKA_SUBJECT),
      m_Id(CKA_ID),
      m_Issuer(CKA_ISSUER),
      m_SerialNumber(CKA_SERIAL_NUMBER),
      m_Value(CKA_VALUE),
      m_Url(CKA_URL),
      m_HashOfSubjectPublicKey(CKA_HASH_OF_SUBJECT_PUBLIC_KEY),
      m_HashOfIssuerPublicKey(CKA_HASH_OF_ISSUER_PUBLIC_KEY) {
    m_CertificateType.SetValue(static_cast<CertificateType::Type>(static_cast<unsigned int>(CKC_X_509)));
}
X509Certificate::~X509Certificate() {}

// Certificate::Load has made 13 calls by then; these eight variable-length values add 16. A URL
// the token does not have leaves the others unaffected.
void X509Certificate::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    Certificate::Load(object, session, functions);
    ReadEntry e[] = {{&m_Subject, CKA_SUBJECT, 0},
                     {&m_Id, CKA_ID, 0},
                     {&m_Issuer, CKA_ISSUER, 0},
                     {&m_SerialNumber, CKA_SERIAL_NUMBER, 0},
                     {&m_Value, CKA_VALUE, 0},
                     {&m_Url, CKA_URL, 0},
                     {&m_HashOfSubjectPublicKey, CKA_HASH_OF_SUBJECT_PUBLIC_KEY, 0},
                     {&m_HashOfIssuerPublicKey, CKA_HASH_OF_ISSUER_PUBLIC_KEY, 0}};
    ReadAttributes(object, session, functions, e);
}

void X509Certificate::GetAttributes(AttributeTemplate& out) const {
    Certificate::GetAttributes(out);
    List(out, m_Subject);
    List(out, m_Id);
    List(out, m_Issuer);
    List(out, m_SerialNumber);
    List(out, m_Value);
    List(out, m_Url);
    List(out, m_HashOfSubjectPublicKey);
    List(out, m_HashOfIssuerPublicKey);
}

// ---- KeyObject

KeyObject::KeyObject()
    : m_KeyType(CKA_KEY_TYPE),
      m_Id(CKA_ID),
      m_StartDate(CKA_START_DATE),
      m_EndDate(CKA_END_DATE),
      m_Derive(CKA_DERIVE),
      m_Local(CKA_LOCAL),
      m_KeyGenMechanism(CKA_KEY_GEN_MECHANISM),
      m_AllowedMechanisms(CKA_ALLOWED_MECHANISMS) {}
KeyObject::~KeyObject() {}

// CKA_ALLOWED_MECHANISMS is an array of CK_ULONG, so like the ID it needs its length first; the
// key type and the generating mechanism are single numbers.
void KeyObject::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    StorageObject::Load(object, session, functions);
    ReadEntry e[] = {{&m_Id, CKA_ID, 0},
                     {&m_AllowedMechanisms, CKA_ALLOWED_MECHANISMS, 0},
                     {&m_KeyType, CKA_KEY_TYPE, kULong},
                     {&m_StartDate, CKA_START_DATE, kDate},
                     {&m_EndDate, CKA_END_DATE, kDate},
                     {&m_Derive, CKA_DERIVE, kBool},
                     {&m_Local, CKA_LOCAL, kBool},
                     {&m_KeyGenMechanism, CKA_KEY_GEN_MECHANISM, kULong}};
    ReadAttributes(object, session, functions, e);
}

void KeyObject::GetAttributes(AttributeTemplate& out) const {
    StorageObject::GetAttributes(out);
    List(out, m_KeyType);
    List(out, m_Id);
    List(out, m_StartDate);
    List(out, m_EndDate);
    List(out, m_Derive);
    List(out, m_Local);
    List(out, m_KeyGenMechanism);
    List(out, m_AllowedMechanisms);
}

// ---- PrivateKey

PrivateKey::PrivateKey()
    : m_Subject(CKA_SUBJECT),
      m_Sensitive(CKA_SENSITIVE),
      m_Decrypt(CKA_DECRYPT),
      m_Sign(CKA_SIGN),
      m_SignRecover(CKA_SIGN_RECOVER),
      m_Unwrap(CKA_UNWRAP),
      m_Extractable(CKA_EXTRACTABLE),
      m_AlwaysSensitive(CKA_ALWAYS_SENSITIVE),
      m_NeverExtractable(CKA_NEVER_EXTRACTABLE),
      m_WrapWithTrusted(CKA_WRAP_WITH_TRUSTED),
      m_UnwrapTemplate(CKA_UNWRAP_TEMPLATE),
      m_AlwaysAuthenticate(CKA_ALWAYS_AUTHENTICATE),
      m_Vendor13(CKA_QOR_VENDOR_13),
      m_Vendor14(CKA_QOR_VENDOR_14) {
    // KeyObject leaves the class open, because public and private keys share it.
    m_Class.SetValue(ClassOf(CKO_PRIVATE_KEY));
}
PrivateKey::~PrivateKey() {}

// Thirteen entries, two of them of variable length, make 15 calls. m_Vendor14 is not fetched and
// keeps whatever state it had.
void PrivateKey::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    KeyObject::Load(object, session, functions);
    ReadEntry e[] = {{&m_Subject, CKA_SUBJECT, 0},
                     {&m_UnwrapTemplate, CKA_UNWRAP_TEMPLATE, 0},
                     {&m_Sensitive, CKA_SENSITIVE, kBool},
                     {&m_Decrypt, CKA_DECRYPT, kBool},
                     {&m_Sign, CKA_SIGN, kBool},
                     {&m_SignRecover, CKA_SIGN_RECOVER, kBool},
                     {&m_Unwrap, CKA_UNWRAP, kBool},
                     {&m_Extractable, CKA_EXTRACTABLE, kBool},
                     {&m_AlwaysSensitive, CKA_ALWAYS_SENSITIVE, kBool},
                     {&m_NeverExtractable, CKA_NEVER_EXTRACTABLE, kBool},
                     {&m_WrapWithTrusted, CKA_WRAP_WITH_TRUSTED, kBool},
                     {&m_AlwaysAuthenticate, CKA_ALWAYS_AUTHENTICATE, kBool},
                     {&m_Vendor13, CKA_QOR_VENDOR_13, kBool}};
    ReadAttributes(object, session, functions, e);
}

void PrivateKey::GetAttributes(AttributeTemplate& out) const {
    KeyObject::GetAttributes(out);
    List(out, m_Subject);
    List(out, m_Sensitive);
    List(out, m_Decrypt);
    List(out, m_Sign);
    List(out, m_SignRecover);
    List(out, m_Unwrap);
    List(out, m_Extractable);
    List(out, m_AlwaysSensitive);
    List(out, m_NeverExtractable);
    List(out, m_WrapWithTrusted);
    List(out, m_UnwrapTemplate);
    List(out, m_AlwaysAuthenticate);
    List(out, m_Vendor13);
    // Not filled by Load, so it is listed only when something else has given it a value.
    List(out, m_Vendor14);
}

// ---- PublicKey

PublicKey::PublicKey()
    : m_Subject(CKA_SUBJECT),
      m_Encrypt(CKA_ENCRYPT),
      m_Verify(CKA_VERIFY),
      m_VerifyRecover(CKA_VERIFY_RECOVER),
      m_Wrap(CKA_WRAP),
      m_Trusted(CKA_TRUSTED),
      m_WrapTemplate(CKA_WRAP_TEMPLATE),
      m_Vendor13(CKA_QOR_VENDOR_13),
      m_Vendor14(CKA_QOR_VENDOR_14) {
    m_Class.SetValue(ClassOf(CKO_PUBLIC_KEY));
}
PublicKey::~PublicKey() {}

// Eight entries, two of them of variable length, make ten calls; as with PrivateKey, m_Vendor14 is
// not fetched.
void PublicKey::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    KeyObject::Load(object, session, functions);
    ReadEntry e[] = {{&m_Subject, CKA_SUBJECT, 0},
                     {&m_WrapTemplate, CKA_WRAP_TEMPLATE, 0},
                     {&m_Encrypt, CKA_ENCRYPT, kBool},
                     {&m_Verify, CKA_VERIFY, kBool},
                     {&m_VerifyRecover, CKA_VERIFY_RECOVER, kBool},
                     {&m_Wrap, CKA_WRAP, kBool},
                     {&m_Trusted, CKA_TRUSTED, kBool},
                     {&m_Vendor13, CKA_QOR_VENDOR_13, kBool}};
    ReadAttributes(object, session, functions, e);
}

void PublicKey::GetAttributes(AttributeTemplate& out) const {
    KeyObject::GetAttributes(out);
    List(out, m_Subject);
    List(out, m_Encrypt);
    List(out, m_Verify);
    List(out, m_VerifyRecover);
    List(out, m_Wrap);
    List(out, m_Trusted);
    List(out, m_WrapTemplate);
    List(out, m_Vendor13);
    List(out, m_Vendor14);
}

// ---- RSAPrivateKey

RSAPrivateKey::RSAPrivateKey()
    : m_Modulus(CKA_MODULUS),
      m_PublicExponent(CKA_PUBLIC_EXPONENT),
      m_PrivateExponent(CKA_PRIVATE_EXPONENT),
      m_Prime1(CKA_PRIME_1),
      m_Prime2(CKA_PRIME_2),
      m_Exponent1(CKA_EXPONENT_1),
      m_Exponent2(CKA_EXPONENT_2),
      m_Coefficient(CKA_COEFFICIENT),
      m_Vendor12(CKA_QOR_VENDOR_12) {
    m_KeyType.SetValue(static_cast<KeyType::Type>(static_cast<unsigned int>(CKK_RSA)));
}
RSAPrivateKey::~RSAPrivateKey() {}

// For a sensitive key the token answers the private exponent, primes and the values derived from
// them with CKR_ATTRIBUTE_SENSITIVE. Such an entry gets no buffer and reaches Decode with length
// 0, while the modulus and public exponent can still load.
void RSAPrivateKey::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    PrivateKey::Load(object, session, functions);
    ReadEntry e[] = {{&m_Modulus, CKA_MODULUS, 0},
                     {&m_PublicExponent, CKA_PUBLIC_EXPONENT, 0},
                     {&m_PrivateExponent, CKA_PRIVATE_EXPONENT, 0},
                     {&m_Prime1, CKA_PRIME_1, 0},
                     {&m_Prime2, CKA_PRIME_2, 0},
                     {&m_Exponent1, CKA_EXPONENT_1, 0},
                     {&m_Exponent2, CKA_EXPONENT_2, 0},
                     {&m_Coefficient, CKA_COEFFICIENT, 0},
                     {&m_Vendor12, CKA_QOR_VENDOR_12, 0}};
    ReadAttributes(object, session, functions, e);
}

// m_Vendor12 is read by Load but not listed here, so a template made from this key leaves it out.
void RSAPrivateKey::GetAttributes(AttributeTemplate& out) const {
    PrivateKey::GetAttributes(out);
    List(out, m_Modulus);
    List(out, m_PublicExponent);
    List(out, m_PrivateExponent);
    List(out, m_Prime1);
    List(out, m_Prime2);
    List(out, m_Exponent1);
    List(out, m_Exponent2);
    List(out, m_Coefficient);
}

// ---- RSAPublicKey

RSAPublicKey::RSAPublicKey()
    : m_Modulus(CKA_MODULUS), m_ModulusBits(CKA_MODULUS_BITS), m_PublicExponent(CKA_PUBLIC_EXPONENT) {
    m_KeyType.SetValue(static_cast<KeyType::Type>(static_cast<unsigned int>(CKK_RSA)));
}
RSAPublicKey::~RSAPublicKey() {}

void RSAPublicKey::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    PublicKey::Load(object, session, functions);
    ReadEntry e[] = {{&m_Modulus, CKA_MODULUS, 0},
                     {&m_PublicExponent, CKA_PUBLIC_EXPONENT, 0},
                     {&m_ModulusBits, CKA_MODULUS_BITS, kULong}};
    ReadAttributes(object, session, functions, e);
}

// A template for a new key pair states CKA_MODULUS_BITS and leaves the modulus to the token;
// listing only what is present lets the same class serve for that and for loaded keys.
void RSAPublicKey::GetAttributes(AttributeTemplate& out) const {
    PublicKey::GetAttributes(out);
    List(out, m_Modulus);
    List(out, m_ModulusBits);
    List(out, m_PublicExponent);
}

// ---- ObjectLoader

Object* ObjectLoader::Load(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    // The class decides which C++ type is created, so it is read before any object exists. Finish
    // then has it read again into the object, so m_Class holds what the token reports and not the
    // constructor's preset.
    switch (ReadULong(object, session, functions, CKA_CLASS)) {
        case CKO_DATA: return Finish(new DataObject(), object, session, functions);
        case CKO_CERTIFICATE: return LoadCertificate(object, session, functions);
        case CKO_PUBLIC_KEY: return LoadPublicKey(object, session, functions);
        case CKO_PRIVATE_KEY: return LoadPrivateKey(object, session, functions);
        case CKO_SECRET_KEY: return LoadSecretKey(object, session, functions);
        // A class not handled above still yields an object, holding just its handle and class.
        default: return Finish(new Object(), object, session, functions);
    }
}

Object* ObjectLoader::LoadCertificate(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    // Other certificate types fall back to Certificate, which still loads the attributes common to
    // all of them.
    if (ReadULong(object, session, functions, CKA_CERTIFICATE_TYPE) == CKC_X_509)
        return Finish(new X509Certificate(), object, session, functions);
    return Finish(new Certificate(), object, session, functions);
}

Object* ObjectLoader::LoadPublicKey(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    // A key of another type, such as an elliptic curve one, loads without its key material:
    // PublicKey reads only attributes that do not depend on the algorithm.
    if (ReadULong(object, session, functions, CKA_KEY_TYPE) == CKK_RSA)
        return Finish(new RSAPublicKey(), object, session, functions);
    return Finish(new PublicKey(), object, session, functions);
}

Object* ObjectLoader::LoadPrivateKey(CK_OBJECT_HANDLE object, CK_SESSION_HANDLE session, CK_FUNCTION_LIST* functions) {
    // An unreadable key type throws in ReadULong, so the fallback is for keys known to be
    // something other than RSA.
    if (ReadULong(object, session, functions, CKA_KEY_TYPE) == CKK_RSA)
        return Finish(new RSAPrivateKey(), object, session, functions);
    return Finish(new PrivateKey(), object, session, functions);
}

Object* ObjectLoader::LoadSecretKey(CK_OBJECT_HANDLE, CK_SESSION_HANDLE, CK_FUNCTION_LIST*) {
    PKCS11Exception::Throw(ErrNotImplemented, "ObjectLoader::LoadSecretKey");
}

}  // namespace QORPKCS11Lib
