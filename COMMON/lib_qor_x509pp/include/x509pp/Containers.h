// The container names of the libraries that keep their own vector and byte
// array: thin classes over the core templates with the library's error
// policy, adding the few operations those libraries have beyond the core.
#pragma once

#include <cstring>

#include "qorstd/QORVector.h"

namespace x509pp {

template <class T, class Policy>
class PolicyVector : public qorstd::BasicVector<T, Policy> {
    typedef qorstd::BasicVector<T, Policy> Base;

public:
    PolicyVector()
    {}
    explicit PolicyVector(size_t capacity) : Base(capacity)
    {}
    PolicyVector(const PolicyVector &other) : Base(other)
    {}
    PolicyVector &operator=(const PolicyVector &other)
    {
        Base::operator=(other);
        return *this;
    }

    bool Find(const T &value) const
    {
        size_t at = 0;
        return Find(value, at, 0);
    }
    bool Find(const T &value, size_t &index, size_t start) const
    {
        for (size_t i = start; i < this->m_nSize; ++i) {
            if (this->m_pData[i] == value) {
                index = i;
                return true;
            }
        }
        index = 0;
        return false;
    }
    // Room for n elements; the count stays.
    void SetSize(size_t n)
    {
        if (this->m_nCapacity < n)
            this->EnsureExtraCapacity(n - this->m_nCapacity);
    }
};

// A byte array whose room is always exactly its size. Shrinking through
// SetSize is refused with the policy's bad-parameter error.
template <class Policy>
class ExactByteArray : public qorstd::BasicArray<unsigned char, Policy> {
    typedef qorstd::BasicArray<unsigned char, Policy> Base;

public:
    ExactByteArray()
    {}
    // The per-library byte arrays promise zeros wherever no bytes were given:
    // callers size an array and then fill only part of it.
    explicit ExactByteArray(size_t n) : Base(n)
    {
        this->m_nSize = n;
        if (n != 0)
            std::memset(this->m_pData, 0, n);
    }
    ExactByteArray(const unsigned char *p, size_t n) : Base(p, n)
    {}
    ExactByteArray(const ExactByteArray &other) : Base(other)
    {}
    ExactByteArray &operator=(const ExactByteArray &other)
    {
        if (this == &other)
            return *this;
        if (other.m_nSize != this->m_nSize)
            Reallocate(other.m_nSize, false);
        if (other.m_nSize != 0)
            std::memcpy(this->m_pData, other.m_pData, other.m_nSize);
        return *this;
    }

    unsigned char &operator[](size_t i)
    {
        return this->GetAt(i);
    }
    const unsigned char &operator[](size_t i) const
    {
        return this->GetAt(i);
    }

    void SetSize(size_t n)
    {
        if (n == this->m_nSize)
            return;
        if (n < this->m_nSize)
            Policy::BadParameter();
        Reallocate(n, true);
    }
    // The new upper bound (0 for nothing appended).
    size_t Append(const unsigned char *p, size_t n)
    {
        if (n == 0)
            return 0;
        if (n > static_cast<size_t>(-1) - this->m_nSize)
            Policy::OutOfMemory();
        unsigned char *fresh = static_cast<unsigned char *>(Base::Allocate(this->m_nSize + n));
        if (this->m_nSize != 0)
            std::memcpy(fresh, this->m_pData, this->m_nSize);
        std::memcpy(fresh + this->m_nSize, p, n);
        Base::Deallocate(this->m_pData);
        this->m_pData = fresh;
        this->m_nSize += n;
        this->m_nCapacity = this->m_nSize;
        return this->m_nSize - 1;
    }
    size_t Append(const ExactByteArray &other)
    {
        if (&other == this) {
            ExactByteArray copy(other);
            return Append(copy.GetData(), copy.GetSize());
        }
        return Append(other.GetData(), other.GetSize());
    }
    // Copies the common prefix length of other's bytes over the start of this
    // buffer; the size stays.
    size_t Copy(const ExactByteArray &other)
    {
        const size_t n = other.m_nSize < this->m_nSize ? other.m_nSize : this->m_nSize;
        if (n != 0 && &other != this)
            std::memmove(this->m_pData, other.m_pData, n);
        return n;
    }
    void RemoveAll()
    {
        Base::Deallocate(this->m_pData);
        this->m_pData = nullptr;
        this->m_nSize = 0;
        this->m_nCapacity = 0;
    }

private:
    void Reallocate(size_t n, bool keep)
    {
        unsigned char *fresh = n ? static_cast<unsigned char *>(Base::Allocate(n)) : nullptr;
        size_t kept = 0;
        if (keep && this->m_nSize != 0 && fresh != nullptr) {
            kept = this->m_nSize < n ? this->m_nSize : n;
            std::memcpy(fresh, this->m_pData, kept);
        }
        if (keep && n > kept)
            std::memset(fresh + kept, 0, n - kept);
        Base::Deallocate(this->m_pData);
        this->m_pData = fresh;
        this->m_nSize = n;
        this->m_nCapacity = n;
    }
};

}  // namespace x509pp
