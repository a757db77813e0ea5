/*
 * Keeps one OpenSSL attribute by raw pointer and turns it into its dotted type, the bytes of its
 * value or its DER encoding. Reading from a null attribute gives an empty result, while one whose
 * value is missing or of the wrong type throws. CreateAttribute goes the other way and hands the
 * new attribute to its caller to own.
 */
#include "qorcrypt2/cms/X509Attribute.h"

#include <openssl/objects.h>

#include <vector>

namespace QORCrypt2Lib {

void X509Attribute::Reset() { FreeAttribute(); }

void X509Attribute::FreeAttribute() {
    if (m_pAttribute != nullptr) X509_ATTRIBUTE_free(m_pAttribute);
    // Nulled so that a second Reset, as from a destructor, does not free it twice.
    m_pAttribute = nullptr;
}

X509_ATTRIBUTE* X509Attribute::CloneAttribute(X509_ATTRIBUTE* attribute) {
    return attribute != nullptr ? X509_ATTRIBUTE_dup(attribute) : nullptr;
}

qorstd::QORString X509Attribute::ObjectText(const ASN1_OBJECT* object) {
    if (object == nullptr) return qorstd::QORString();
    // The first call only measures; its length leaves out the terminating zero, hence the extra
    // byte. The last argument asks for dotted digits instead of a name.
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length < 1) return qorstd::QORString();
    std::vector<char> text(static_cast<size_t>(length) + 1);
    OBJ_obj2txt(text.data(), length + 1, object, 1);
    return qorstd::QORString(text.data());
}

qorstd::QORString X509Attribute::GetOID(X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr) return qorstd::QORString();
    return ObjectText(X509_ATTRIBUTE_get0_object(attribute));
}

qorstd::QORArray<unsigned char> X509Attribute::GetValue(X509_ATTRIBUTE* attribute) {
    qorstd::QORArray<unsigned char> out;
    if (attribute == nullptr) return out;
    if (X509_ATTRIBUTE_count(attribute) < 1) CryptException::Throw(CryptException::DecodingError, L"");
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_SEQUENCE)
        CryptException::Throw(CryptException::DecodingError, L"");
    // For a SEQUENCE OpenSSL keeps the whole encoding, tag and length included, so the bytes can
    // be decoded as they stand.
    const ASN1_STRING* encoding = value->value.sequence;
    if (encoding == nullptr) CryptException::Throw(CryptException::Internal, L"");
    const int length = ASN1_STRING_length(encoding);
    if (length > 0) out.Append(ASN1_STRING_get0_data(encoding), static_cast<size_t>(length));
    return out;
}

X509_ATTRIBUTE* X509Attribute::CreateAttribute(const char* oid, int type, const unsigned char* bytes, int length) {
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    if (object == nullptr) CryptException::Throw(CryptException::Internal, L"");
    X509_ATTRIBUTE* attribute = X509_ATTRIBUTE_create_by_OBJ(nullptr, object, type, bytes, length);
    // The attribute holds its own copy of the type, so this one is freed whether or not creation
    // worked.
    ASN1_OBJECT_free(object);
    if (attribute == nullptr) CryptException::Throw(CryptException::EncodingError, L"");
    return attribute;
}

qorstd::QORArray<unsigned char> X509Attribute::Encode() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pAttribute == nullptr) return out;
    const int length = i2d_X509_ATTRIBUTE(m_pAttribute, nullptr);
    if (length < 1) CryptException::Throw(CryptException::EncodingError, L"");
    out.SetSize(static_cast<size_t>(length));
    // i2d moves the pointer it is given past the written data, so it gets a copy.
    unsigned char* p = out.GetData();
    i2d_X509_ATTRIBUTE(m_pAttribute, &p);
    return out;
}

}  // namespace QORCrypt2Lib
