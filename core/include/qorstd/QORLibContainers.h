// Container shapes of the libraries that keep their own container names
// (time-stamp, OCSP): a vector with Find and a capacity-only SetSize, and a
// byte array of exact size without spare capacity. Both take the library's
// error policy, which names three failures:
//   OutOfBounds()  - an index or an empty container,
//   OutOfMemory()  - a failed allocation,
//   BadParameter() - an array asked to shrink through SetSize.
#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

#include "qorstd/QORVector.h"

namespace qorstd {

template <class T, class Policy>
class LibVector : public BasicVector<T, Policy> {
    typedef BasicVector<T, Policy> Base;

public:
    LibVector() {}
    explicit LibVector(size_t capacity) : Base(capacity) {}
    LibVector(const LibVector& other) : Base(other) {}
    LibVector& operator=(const LibVector& other) {
        Base::operator=(other);
        return *this;
    }

    bool Find(const T& value) const {
        size_t index;
        return Find(value, index, 0) != 0;
    }
    // 1 with index at the first element equal to value from start on; 0 with
    // index 0 when there is none.
    int Find(const T& value, size_t& index, size_t start) const {
        index = 0;
        for (size_t i = start; i < this->m_nSize; ++i) {
            if (this->m_pData[i] == value) {
                index = i;
                return 1;
            }
        }
        return 0;
    }
    // Grows the room to at least n elements; the count never changes.
    void SetSize(size_t n) {
        if (n > this->m_nCapacity) this->EnsureExtraCapacity(n - this->m_nCapacity);
    }
};

// Exact-size array of plain elements: every change of size reallocates.
template <class T, class Policy>
class ExactArray {
public:
    ExactArray() : m_nSize(0), m_pData(nullptr) {}
    explicit ExactArray(size_t n) : m_nSize(0), m_pData(nullptr) {
        m_pData = Allocate(n);
        m_nSize = n;
    }
    ExactArray(const T* data, size_t n) : m_nSize(0), m_pData(nullptr) {
        m_pData = Allocate(n);
        if (n != 0) std::memcpy(m_pData, data, n * sizeof(T));
        m_nSize = n;
    }
    ExactArray(const ExactArray& other) : ExactArray(other.m_pData, other.m_nSize) {}
    virtual ~ExactArray() { Deallocate(m_pData); }

    ExactArray& operator=(const ExactArray& other) {
        if (this == &other) return *this;
        if (m_nSize != other.m_nSize) {
            T* fresh = Allocate(other.m_nSize);
            Deallocate(m_pData);
            m_pData = fresh;
            m_nSize = other.m_nSize;
        }
        if (m_nSize != 0) std::memcpy(m_pData, other.m_pData, m_nSize * sizeof(T));
        return *this;
    }

    bool operator==(const ExactArray& other) const {
        if (this == &other) return true;
        return m_nSize == other.m_nSize && (m_nSize == 0 || std::memcmp(m_pData, other.m_pData, m_nSize * sizeof(T)) == 0);
    }
    bool operator!=(const ExactArray& other) const { return !(*this == other); }

    size_t GetSize() const { return m_nSize; }
    bool IsEmpty() const { return m_nSize == 0; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }
    size_t GetUpperBound() const {
        if (m_nSize == 0) Policy::OutOfBounds();
        return m_nSize - 1;
    }
    T& operator[](size_t i) {
        if (i >= m_nSize) Policy::OutOfBounds();
        return m_pData[i];
    }
    const T& operator[](size_t i) const {
        if (i >= m_nSize) Policy::OutOfBounds();
        return m_pData[i];
    }

    // Never shrinks: a smaller size is refused, a larger one keeps the old
    // elements and zero-fills the rest.
    void SetSize(size_t n) {
        if (n == m_nSize) return;
        if (n < m_nSize) Policy::BadParameter();
        T* fresh = Allocate(n);
        if (m_nSize != 0) std::memcpy(fresh, m_pData, m_nSize * sizeof(T));
        Deallocate(m_pData);
        m_pData = fresh;
        m_nSize = n;
    }

    // Returns the new upper bound, or 0 when nothing was appended.
    size_t Append(const T* data, size_t n) {
        if (n == 0) return 0;
        if (n > std::numeric_limits<size_t>::max() - m_nSize) Policy::OutOfMemory();
        T* fresh = Allocate(m_nSize + n);
        if (m_nSize != 0) std::memcpy(fresh, m_pData, m_nSize * sizeof(T));
        std::memcpy(fresh + m_nSize, data, n * sizeof(T));  // data may lie in the old buffer
        Deallocate(m_pData);
        m_pData = fresh;
        m_nSize += n;
        return m_nSize - 1;
    }
    size_t Append(const ExactArray& other) { return Append(other.m_pData, other.m_nSize); }

    // Copies over the first elements without changing the size.
    size_t Copy(const ExactArray& other) {
        const size_t n = m_nSize < other.m_nSize ? m_nSize : other.m_nSize;
        if (n != 0 && this != &other) std::memmove(m_pData, other.m_pData, n * sizeof(T));
        return n;
    }

    void RemoveAll() {
        Deallocate(m_pData);
        m_pData = nullptr;
        m_nSize = 0;
    }

    // Zero-filled storage for n elements; null for 0.
    static T* Allocate(size_t n) {
        if (n == 0) return nullptr;
        if (n > std::numeric_limits<size_t>::max() / sizeof(T)) Policy::OutOfMemory();
        void* p = ::operator new(n * sizeof(T), std::nothrow);
        if (p == nullptr) Policy::OutOfMemory();
        std::memset(p, 0, n * sizeof(T));
        return static_cast<T*>(p);
    }
    static void Deallocate(void* p) {
        if (p != nullptr) ::operator delete(p);
    }

private:
    size_t m_nSize;
    T* m_pData;
};

}  // namespace qorstd
