// Typed Cryptoki attributes: each holds one attribute, reads it from a
// CK_ATTRIBUTE the token filled and writes it into a fresh one for a template.
#pragma once

#include "qorpkcs11/PKCS11Containers.h"
#include "qorpkcs11/PKCS11Types.h"

namespace QORPKCS11Lib {

// Carries single Cryptoki attributes between typed C++ values and the raw CK_ATTRIBUTE records
// that a token reads and fills. Each object is fixed to one attribute type when built and holds a
// value together with a flag telling whether there is one. EnumAttribute shows the path in both
// directions: Decode lets Accept check the type and length before SetValue stores the result, and
// Encode calls RequirePresent before MakeAttribute copies the value out. Whoever calls Encode must
// free the returned pValue.
class AttributeBase {
public:
    // A CK_ATTRIBUTE whose value buffer comes from malloc and belongs to the caller.
    virtual CK_ATTRIBUTE Encode() const = 0;
    virtual void Decode(CK_ATTRIBUTE* attribute) = 0;

protected:
    // Protected and not virtual, so outside code cannot delete an attribute through an
    // AttributeBase pointer. A vector of such pointers therefore cannot own its elements.
    ~AttributeBase() {}
};

template <class T>
class Attribute : public AttributeBase {
public:
    // Starts absent. The value is still initialised, to 0 for the number types, but GetValue
    // refuses to hand it out until SetValue has run.
    explicit Attribute(CK_ATTRIBUTE_TYPE type) : m_type(type), m_bPresent(0), m_value() {}
    Attribute(CK_ATTRIBUTE_TYPE type, const T& value) : m_type(type), m_bPresent(1), m_value(value) {}

    const T& GetValue() const {
        if (!m_bPresent) PKCS11Exception::Throw(ErrAttributeNotSet, "Attribute::GetValue");
        return m_value;
    }
    // The flag is raised after the assignment, so if copying the value throws, an absent attribute
    // stays absent. Nothing here lowers the flag again.
    void SetValue(const T& value) {
        m_value = value;
        m_bPresent = 1;
    }
    bool IsPresent() const { return m_bPresent != 0; }
    CK_ATTRIBUTE_TYPE GetType() const { return m_type; }

protected:
    // False when the token gave no value; throws ErrAttributeType for another attribute's type.
    bool Accept(const CK_ATTRIBUTE* a, const char* context) const {
        // A null pointer is reported as a wrong type too. Throw does not return, so the next line
        // may dereference the pointer.
        if (a == nullptr || a->type != m_type) PKCS11Exception::Throw(ErrAttributeType, context);
        // Cryptoki sets the length to CK_UNAVAILABLE_INFORMATION, all bits one, for a value it
        // will not or cannot give, so this must never be taken as a byte count. An empty value
        // also counts as no value.
        return a->ulValueLen != 0 && a->ulValueLen != CK_UNAVAILABLE_INFORMATION && a->pValue != nullptr;
    }
    void RequirePresent(const char* context) const {
        if (!m_bPresent) PKCS11Exception::Throw(ErrAttributeNotSet, context);
    }

    CK_ATTRIBUTE_TYPE m_type;
    int m_bPresent;
    T m_value;
};

// A malloc'ed CK_ATTRIBUTE value of n bytes copied from data.
CK_ATTRIBUTE MakeAttribute(CK_ATTRIBUTE_TYPE type, const void* data, size_t n);
// The first min(length, n) bytes of a token value into a zeroed n-byte block.
void CopyFixed(const CK_ATTRIBUTE* a, void* out, size_t n);

class BoolAttribute : public Attribute<int> {
public:
    explicit BoolAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<int>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

class ULongAttribute : public Attribute<unsigned long> {
public:
    explicit ULongAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<unsigned long>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

// Eight digit characters, four for the year and two each for month and day, with no terminating
// null.
typedef CK_DATE Date;

class DateAttribute : public Attribute<Date> {
public:
    explicit DateAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<Date>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

class WStringAttribute : public Attribute<StlStringW> {
public:
    explicit WStringAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<StlStringW>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

class ByteArrayAttribute : public Attribute<PKCS11Array<unsigned char>> {
public:
    explicit ByteArrayAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<PKCS11Array<unsigned char>>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

template <class T>
class EnumAttribute : public Attribute<T> {
public:
    explicit EnumAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<T>(type) {}
    EnumAttribute(CK_ATTRIBUTE_TYPE type, T value) : Attribute<T>(type, value) {}
    CK_ATTRIBUTE Encode() const override {
        this->RequirePresent("EnumAttribute::Encode");
        // The step through unsigned int prevents sign extension. With a 64-bit CK_ULONG, an enum
        // held as the negative int 0x80000001 would otherwise widen to 0xFFFFFFFF80000001, which
        // is a different type number.
        CK_ULONG v = static_cast<CK_ULONG>(static_cast<unsigned int>(this->m_value));
        return MakeAttribute(this->m_type, &v, sizeof v);
    }
    void Decode(CK_ATTRIBUTE* a) override {
        // Without a value from the token this returns early and leaves any earlier value in place.
        if (!this->Accept(a, "EnumAttribute::Decode")) return;
        CK_ULONG v = 0;
        CopyFixed(a, &v, sizeof v);
        // Keeps the low 32 bits, the counterpart of the widening in Encode: 0xFFFFFFFF80000001 and
        // 0x80000001 both read as 0x80000001.
        this->SetValue(static_cast<T>(static_cast<unsigned int>(v & 0xFFFFFFFFUL)));
    }
};

// T only selects the specialisation. The stored elements are MechanismType::Type whatever T is.
template <class T>
class EnumVectorAttribute : public Attribute<PKCS11Vector<MechanismType::Type>> {
    typedef Attribute<PKCS11Vector<MechanismType::Type>> Base;

public:
    explicit EnumVectorAttribute(CK_ATTRIBUTE_TYPE type) : Base(type) {}
    EnumVectorAttribute(CK_ATTRIBUTE_TYPE type, const PKCS11Vector<MechanismType::Type>& value) : Base(type, value) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

// Nested templates (wrap and unwrap templates) are supported only when absent.
class AttributeVectorAttribute : public Attribute<PKCS11Vector<AttributeBase const*>> {
public:
    explicit AttributeVectorAttribute(CK_ATTRIBUTE_TYPE type) : Attribute<PKCS11Vector<AttributeBase const*>>(type) {}
    CK_ATTRIBUTE Encode() const override;
    void Decode(CK_ATTRIBUTE* a) override;
};

// These declarations must come before any use that would instantiate the two members, because C++
// requires a specialisation to be declared before its first use.
template <>
CK_ATTRIBUTE EnumVectorAttribute<MechanismType::Type>::Encode() const;
template <>
void EnumVectorAttribute<MechanismType::Type>::Decode(CK_ATTRIBUTE* a);

}  // namespace QORPKCS11Lib
