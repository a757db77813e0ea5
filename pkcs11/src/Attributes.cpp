/*
 * Turns typed attribute values into the CK_ATTRIBUTE form Cryptoki works with, and back. In the
 * types that have a conversion, Encode calls RequirePresent and then has MakeAttribute copy the
 * value into a malloc'ed block that leaves with the returned attribute. Decode goes on only if
 * Accept takes the raw attribute, copies the bytes out of it and stores the result through
 * SetValue.
 */
#include <cstdlib>
#include <cstring>
#include <string>

#include "PKCS11Utils.h"
#include "qorpkcs11/PKCS11Attributes.h"

namespace QORPKCS11Lib {

CK_ATTRIBUTE MakeAttribute(CK_ATTRIBUTE_TYPE type, const void* data, size_t n) {
    // An empty value still gets a one-byte block, because malloc(0) may return null, which would
    // look like a failed allocation.
    void* buffer = std::malloc(n == 0 ? 1 : n);
    if (buffer == nullptr) PKCS11Exception::Throw(ErrOutOfMemory, "");
    if (n != 0) std::memcpy(buffer, data, n);
    CK_ATTRIBUTE a;
    a.type = type;
    a.pValue = buffer;
    a.ulValueLen = n;
    return a;
}

void CopyFixed(const CK_ATTRIBUTE* a, void* out, size_t n) {
    // A short value leaves the tail zero and a long one is cut: four bytes read into an eight-byte
    // CK_ULONG fill the first four, which on a little-endian machine is the same number.
    std::memset(out, 0, n);
    std::memcpy(out, a->pValue, a->ulValueLen < n ? a->ulValueLen : n);
}

CK_ATTRIBUTE BoolAttribute::Encode() const {
    RequirePresent("BoolAttribute::Encode");
    CK_BBOOL b = static_cast<CK_BBOOL>(m_value & 0xFF);
    return MakeAttribute(m_type, &b, sizeof b);
}

void BoolAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "BoolAttribute::Decode")) return;
    SetValue(static_cast<const unsigned char*>(a->pValue)[0]);
}

CK_ATTRIBUTE ULongAttribute::Encode() const {
    RequirePresent("ULongAttribute::Encode");
    CK_ULONG v = m_value;
    return MakeAttribute(m_type, &v, sizeof v);
}

void ULongAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "ULongAttribute::Decode")) return;
    CK_ULONG v = 0;
    CopyFixed(a, &v, sizeof v);
    SetValue(v);
}

CK_ATTRIBUTE DateAttribute::Encode() const {
    RequirePresent("DateAttribute::Encode");
    return MakeAttribute(m_type, &m_value, sizeof m_value);
}

void DateAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "DateAttribute::Decode")) return;
    Date d;
    CopyFixed(a, &d, sizeof d);
    SetValue(d);
}

CK_ATTRIBUTE WStringAttribute::Encode() const {
    RequirePresent("WStringAttribute::Encode");
    std::string text = Utils::WideChar2MultiByte(m_value.c_str(), "UTF-8");
    return MakeAttribute(m_type, text.data(), text.size());
}

void WStringAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "WStringAttribute::Decode")) return;
    // The value carries no terminating NUL, so its length must come from ulValueLen.
    std::string text(static_cast<const char*>(a->pValue), a->ulValueLen);
    SetValue(StlStringW(Utils::MultiByte2WideChar(text, "UTF-8").c_str()));
}

CK_ATTRIBUTE ByteArrayAttribute::Encode() const {
    RequirePresent("ByteArrayAttribute::Encode");
    return MakeAttribute(m_type, m_value.GetData(), m_value.GetSize());
}

void ByteArrayAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "ByteArrayAttribute::Decode")) return;
    SetValue(PKCS11Array<unsigned char>(static_cast<const unsigned char*>(a->pValue), a->ulValueLen));
}

template <>
CK_ATTRIBUTE EnumVectorAttribute<MechanismType::Type>::Encode() const {
    RequirePresent("EnumVectorAttribute::Encode");
    const size_t n = m_value.GetSize();
    PKCS11Array<CK_ULONG> values(n);
    // Each 32-bit enumerator is widened, as the token expects an array of CK_ULONG: three
    // mechanisms take 24 bytes where CK_ULONG has eight.
    for (size_t i = 0; i < n; ++i) values[i] = static_cast<CK_ULONG>(static_cast<unsigned int>(m_value.GetAt(i)));
    return MakeAttribute(m_type, values.GetData(), n * sizeof(CK_ULONG));
}

template <>
void EnumVectorAttribute<MechanismType::Type>::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "EnumVectorAttribute::Decode")) return;
    // Leftover bytes that do not fill a CK_ULONG are ignored: 20 bytes give two entries of eight.
    const size_t n = a->ulValueLen / sizeof(CK_ULONG);
    PKCS11Vector<MechanismType::Type> list(n);
    const unsigned char* p = static_cast<const unsigned char*>(a->pValue);
    for (size_t i = 0; i < n; ++i) {
        CK_ULONG v;
        // Copied bytewise, since the raw buffer need not be aligned for CK_ULONG.
        std::memcpy(&v, p + i * sizeof v, sizeof v);
        list.Add(static_cast<MechanismType::Type>(static_cast<unsigned int>(v & 0xFFFFFFFFUL)));
    }
    SetValue(list);
}

CK_ATTRIBUTE AttributeVectorAttribute::Encode() const {
    PKCS11Exception::Throw(ErrNotImplemented, "AttributeVectorAttribute::Encode");
}

void AttributeVectorAttribute::Decode(CK_ATTRIBUTE* a) {
    if (!Accept(a, "AttributeVectorAttribute::Decode")) return;
    PKCS11Exception::Throw(ErrNotImplemented, "AttributeVectorAttribute::Decode");
}

}  // namespace QORPKCS11Lib
