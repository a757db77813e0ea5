// Containers of the PKCS#11 library: the core vector and byte array with
// failures reported as PKCS11Exception (ErrOutOfBounds, ErrOutOfMemory).
#pragma once

#include <cstring>

#include "qorpkcs11/PKCS11Exception.h"
#include "qorstd/QORVector.h"

namespace QORPKCS11Lib {

struct PKCS11ErrorPolicy {
    [[noreturn]] static void OutOfBounds() { PKCS11Exception::Throw(ErrOutOfBounds, ""); }
    [[noreturn]] static void OutOfMemory() { PKCS11Exception::Throw(ErrOutOfMemory, ""); }
};

template <class T>
class PKCS11Vector : public qorstd::BasicVector<T, PKCS11ErrorPolicy> {
    typedef qorstd::BasicVector<T, PKCS11ErrorPolicy> Base;

public:
    PKCS11Vector() {}
    explicit PKCS11Vector(size_t capacity) : Base(capacity) {}

    // Room for n elements; the count stays as it is.
    void SetSize(size_t n) {
        if (n > this->m_nCapacity) this->EnsureExtraCapacity(n - this->m_nCapacity);
    }
};

// A byte array of exact size.
template <class T>
class PKCS11Array : public qorstd::BasicArray<T, PKCS11ErrorPolicy> {
    typedef qorstd::BasicArray<T, PKCS11ErrorPolicy> Base;

public:
    PKCS11Array() {}
    explicit PKCS11Array(size_t n) : Base(n) { this->m_nSize = n; }
    PKCS11Array(const T* items, size_t n) : Base(items, n) {}

    // The new upper bound; 0 and no change when nothing is appended.
    size_t Append(const T* items, size_t n) {
        if (n == 0) return 0;
        Base::Append(items, n);
        return this->m_nSize - 1;
    }
    size_t Append(const PKCS11Array& other) {
        if (other.m_nSize == 0) return 0;
        Base::Append(other);
        return this->m_nSize - 1;
    }

    // Grows with zero elements; shrinking is refused.
    void SetSize(size_t n) {
        const size_t old = this->m_nSize;
        if (n == old) return;
        if (n < old) PKCS11ErrorPolicy::OutOfBounds();
        Base::SetSize(n);
        std::memset(static_cast<void*>(this->m_pData + old), 0, (n - old) * sizeof(T));
    }

    // Copies as many elements of other as fit; sizes stay.
    size_t Copy(const PKCS11Array& other) {
        const size_t n = this->m_nSize < other.m_nSize ? this->m_nSize : other.m_nSize;
        if (n != 0 && this != &other) std::memmove(this->m_pData, other.m_pData, n * sizeof(T));
        return n;
    }

    void RemoveAll() {
        Base::Deallocate(this->m_pData);
        this->m_pData = nullptr;
        this->m_nSize = 0;
        this->m_nCapacity = 0;
    }

    // Shorter arrays are less; equal sizes compare element by element.
    bool operator<(const PKCS11Array& other) const {
        if (this == &other) return false;
        if (this->m_nSize != other.m_nSize) return this->m_nSize < other.m_nSize;
        for (size_t i = 0; i < this->m_nSize; ++i)
            if (this->m_pData[i] != other.m_pData[i]) return this->m_pData[i] < other.m_pData[i];
        return false;
    }
};

}  // namespace QORPKCS11Lib
