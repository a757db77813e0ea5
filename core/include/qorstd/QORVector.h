// Sequence containers of the library: a growable vector of elements held by
// value, its variant for plain element types that moves memory as bytes, and
// the index iterator a vector hands out.
//
// The templates take an error policy so that libraries with their own
// exception class can declare their container names over this one
// implementation. qorstd's own names use StdLibErrorPolicy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <utility>

#include "qorstd/LargeBlocks.h"
#include "qorstd/QORException.h"

namespace qorstd {

template <class T>
class QORIterator {
public:
    virtual ~QORIterator() {}
    virtual bool HasNext() const = 0;
    virtual T& GetNext() = 0;
    virtual void Reset() = 0;
};

template <class T, class Policy>
class BasicVector;

// Holds an index and the vector, never a pointer into the buffer, so it stays
// usable when the vector grows or shrinks.
template <class T, class Policy>
class BasicVectorIterator : public QORIterator<T> {
public:
    explicit BasicVectorIterator(BasicVector<T, Policy>* vector) : m_nPosition(0), m_pVector(vector) {}
    bool HasNext() const override { return m_nPosition < m_pVector->GetSize(); }
    T& GetNext() override {
        size_t at = m_nPosition++;
        return m_pVector->GetAt(at);
    }
    void Reset() override { m_nPosition = 0; }

private:
    size_t m_nPosition;
    BasicVector<T, Policy>* m_pVector;
};

template <class T, class Policy>
class BasicVector {
public:
    BasicVector() : m_nSize(0), m_nCapacity(0), m_pData(nullptr), m_pIterator(nullptr) {}

    explicit BasicVector(size_t capacity) : m_nSize(0), m_nCapacity(0), m_pData(nullptr), m_pIterator(nullptr) {
        m_pData = static_cast<T*>(Allocate(BytesFor(capacity)));
        m_nCapacity = capacity;
    }

    BasicVector(const T* items, size_t n) : m_nSize(0), m_nCapacity(0), m_pData(nullptr), m_pIterator(nullptr) {
        m_pData = static_cast<T*>(Allocate(BytesFor(n)));
        m_nCapacity = n;
        for (size_t i = 0; i < n; ++i) ConstructAt(i, items[i]);
    }

    BasicVector(const BasicVector& other) : m_nSize(0), m_nCapacity(0), m_pData(nullptr), m_pIterator(nullptr) {
        if (other.m_pData == nullptr) return;
        m_pData = static_cast<T*>(Allocate(BytesFor(other.m_nCapacity)));
        m_nCapacity = other.m_nCapacity;
        for (size_t i = 0; i < other.m_nSize; ++i) ConstructAt(i, other.m_pData[i]);
    }

    // Hand-overs take the buffer: nothing is copied and the source is left
    // empty.
    BasicVector(BasicVector&& other) noexcept
        : m_nSize(other.m_nSize), m_nCapacity(other.m_nCapacity), m_pData(other.m_pData), m_pIterator(nullptr) {
        other.m_nSize = 0;
        other.m_nCapacity = 0;
        other.m_pData = nullptr;
    }

    BasicVector& operator=(BasicVector&& other) noexcept {
        if (this == &other) return *this;
        DestructAll();
        Deallocate(m_pData);
        ReleaseIterator();
        TakeBuffer(other);
        return *this;
    }

    BasicVector& operator=(const BasicVector& other) {
        if (this == &other) return *this;
        DestructAll();
        m_nSize = 0;
        ReleaseIterator();
        if (m_nCapacity < other.m_nSize) {
            void* fresh = Allocate(BytesFor(other.m_nCapacity));
            Deallocate(m_pData);
            m_pData = static_cast<T*>(fresh);
            m_nCapacity = other.m_nCapacity;
        }
        for (size_t i = 0; i < other.m_nSize; ++i) ConstructAt(i, other.m_pData[i]);
        return *this;
    }

    virtual ~BasicVector() {
        ReleaseIterator();
        if (m_pData != nullptr) {
            for (size_t i = 0; i < m_nSize; ++i) m_pData[i].~T();
            Deallocate(m_pData);
        }
    }

    size_t GetSize() const { return m_nSize; }
    size_t GetCapacity() const { return m_nCapacity; }
    bool IsEmpty() const { return m_nSize == 0; }
    size_t GetUpperBound() const {
        if (m_nSize == 0) Policy::OutOfBounds();
        return m_nSize - 1;
    }

    T& GetAt(size_t index) {
        if (index >= m_nSize) Policy::OutOfBounds();
        return m_pData[index];
    }
    const T& GetAt(size_t index) const {
        if (index >= m_nSize) Policy::OutOfBounds();
        return m_pData[index];
    }
    T& operator[](size_t index) { return GetAt(index); }
    const T& operator[](size_t index) const { return GetAt(index); }
    T& Front() { return GetAt(0); }
    const T& Front() const { return GetAt(0); }
    T& Back() { return GetAt(m_nSize - 1); }
    const T& Back() const { return GetAt(m_nSize - 1); }

    T* Begin() { return m_pData; }
    const T* Begin() const { return m_pData; }
    T* End() { return m_pData ? m_pData + m_nSize : nullptr; }
    const T* End() const { return m_pData ? m_pData + m_nSize : nullptr; }
    T* GetData() { return m_pData; }
    const T* GetData() const { return m_pData; }

    void Add(const T& value) {
        if (IsInside(&value)) {
            // The value lives in this buffer, which growth may free: copy it first.
            T copy(value);
            EnsureExtraCapacity(1);
            ConstructAt(m_nSize, copy);
            return;
        }
        EnsureExtraCapacity(1);
        ConstructAt(m_nSize, value);
    }
    void Add(T&& value) {
        if (IsInside(&value)) {
            T moved(std::move(value));
            EnsureExtraCapacity(1);
            new (m_pData + m_nSize) T(std::move(moved));
            ++m_nSize;
            return;
        }
        EnsureExtraCapacity(1);
        new (m_pData + m_nSize) T(std::move(value));
        ++m_nSize;
    }
    void push_back(const T& value) { Add(value); }
    void push_back(T&& value) { Add(std::move(value)); }

    void InsertAt(const T& value, size_t index) {
        if (index == m_nSize) {
            Add(value);
            return;
        }
        if (index > m_nSize) Policy::OutOfBounds();
        T copy(value);  // the value may be an element that the shift overwrites
        EnsureExtraCapacity(1);
        const size_t s = m_nSize;
        new (m_pData + s) T(m_pData[s - 1]);
        m_nSize = s + 1;
        for (size_t i = s - 1; i > index; --i) m_pData[i] = m_pData[i - 1];
        m_pData[index] = copy;
    }

    void SetAt(const T& value, size_t index) {
        if (index >= m_nSize) Policy::OutOfBounds();
        m_pData[index] = value;
    }

    void RemoveAt(size_t index) {
        if (index >= m_nSize) Policy::OutOfBounds();
        for (size_t i = index; i + 1 < m_nSize; ++i) m_pData[i] = m_pData[i + 1];
        --m_nSize;
        m_pData[m_nSize].~T();
    }

    void RemoveAll() {
        DestructAll();
        m_nSize = 0;
    }

    void Reserve(size_t n) {
        if (n > m_nCapacity) EnsureExtraCapacity(n - m_nSize);
    }

    virtual void EnsureExtraCapacity(size_t extra) {
        size_t newCapacity;
        if (!NewCapacity(extra, newCapacity)) return;
        T* fresh = static_cast<T*>(Allocate(BytesFor(newCapacity)));
        size_t built = 0;
        try {
            for (; built < m_nSize; ++built) new (fresh + built) T(std::move_if_noexcept(m_pData[built]));
        } catch (...) {
            for (size_t i = 0; i < built; ++i) fresh[i].~T();
            Deallocate(fresh);
            throw;
        }
        DestructAll();
        Deallocate(m_pData);
        m_pData = fresh;
        m_nCapacity = newCapacity;
    }

    QORIterator<T>* GetIterator() {
        ReleaseIterator();
        m_pIterator = new (std::nothrow) BasicVectorIterator<T, Policy>(this);
        if (m_pIterator == nullptr) Policy::OutOfMemory();
        return m_pIterator;
    }

    // Raw storage, not cleared: every caller writes what it later reads.
    // Debug builds fill it with a non-zero pattern, so that a read of bytes
    // nobody wrote shows instead of finding zeros by luck. Any allocator
    // failure becomes the policy's out-of-memory error.
    static void* Allocate(size_t bytes) {
        void* p = AllocateBlock(bytes);
        if (p == nullptr) Policy::OutOfMemory();
#ifndef NDEBUG
        std::memset(p, kFreshFill, bytes == 0 ? 1 : bytes);
#endif
        return p;
    }
    // Grows or shrinks a block of plain bytes, keeping its first bytes. The
    // C allocator remaps the pages of a large block instead of copying them,
    // and extends a block in place where it can. The block is kept when this
    // fails.
    static void* Reallocate(void* block, size_t oldBytes, size_t bytes) {
        void* p = std::realloc(block, bytes == 0 ? 1 : bytes);
        if (p == nullptr) Policy::OutOfMemory();
#ifndef NDEBUG
        if (bytes > oldBytes) std::memset(static_cast<unsigned char*>(p) + oldBytes, kFreshFill, bytes - oldBytes);
#else
        (void)oldBytes;
#endif
        return p;
    }
    // What debug builds write into fresh storage.
    static constexpr unsigned char kFreshFill = 0xA5;
    static void Deallocate(void* block) { std::free(block); }

    virtual void DestructAll() {
        for (size_t i = 0; i < m_nSize; ++i) m_pData[i].~T();
    }

protected:
    // count × sizeof(T) in bytes; a product that does not fit is an allocation failure.
    static size_t BytesFor(size_t count) {
        if (count > std::numeric_limits<size_t>::max() / sizeof(T)) Policy::OutOfMemory();
        return count * sizeof(T);
    }

    // The growth rule: the larger of the needed count and 1.25 times the
    // current size. False when the capacity already suffices.
    bool NewCapacity(size_t extra, size_t& newCapacity) const {
        if (extra > std::numeric_limits<size_t>::max() - m_nSize) Policy::OutOfMemory();
        const size_t needed = m_nSize + extra;
        if (needed <= m_nCapacity) return false;
        const double grown = static_cast<double>(m_nSize) * 1.25;
        size_t proposal = grown >= static_cast<double>(std::numeric_limits<size_t>::max())
                              ? std::numeric_limits<size_t>::max()
                              : static_cast<size_t>(grown);
        newCapacity = std::max(needed, proposal);
        return true;
    }

    // Whether p points into the constructed elements; with the byte offset
    // from the start of the buffer. Integer arithmetic: p may belong to any
    // other object.
    bool IsInside(const void* p, size_t* offset = nullptr) const {
        if (m_pData == nullptr) return false;
        const uintptr_t b = reinterpret_cast<uintptr_t>(m_pData);
        const uintptr_t c = reinterpret_cast<uintptr_t>(p);
        if (c < b || c - b >= m_nSize * sizeof(T)) return false;
        if (offset != nullptr) *offset = static_cast<size_t>(c - b);
        return true;
    }

    void ConstructAt(size_t slot, const T& value) {
        new (m_pData + slot) T(value);
        m_nSize = slot + 1 > m_nSize ? slot + 1 : m_nSize;
    }

    void ReleaseIterator() {
        delete m_pIterator;
        m_pIterator = nullptr;
    }

    // Takes other's buffer, leaving it empty; this holds none before.
    void TakeBuffer(BasicVector& other) noexcept {
        m_nSize = other.m_nSize;
        m_nCapacity = other.m_nCapacity;
        m_pData = other.m_pData;
        other.m_nSize = 0;
        other.m_nCapacity = 0;
        other.m_pData = nullptr;
    }

    size_t m_nSize;
    size_t m_nCapacity;
    T* m_pData;
    QORIterator<T>* m_pIterator;
};

// The vector for element types that are copied as raw bytes and need no
// destruction: it moves, copies and compares blocks of bytes.
template <class T, class Policy>
class BasicArray : public BasicVector<T, Policy> {
    typedef BasicVector<T, Policy> Base;

public:
    BasicArray() {}
    explicit BasicArray(size_t capacity) : Base(capacity) {}
    BasicArray(const T* items, size_t n) : Base(n) {
        if (n != 0) std::memcpy(this->m_pData, items, n * sizeof(T));
        this->m_nSize = n;
    }
    BasicArray(const BasicArray& other) : Base() {
        if (other.m_pData == nullptr) return;
        this->m_pData = static_cast<T*>(Base::Allocate(Base::BytesFor(other.m_nCapacity)));
        this->m_nCapacity = other.m_nCapacity;
        if (other.m_nSize != 0) std::memcpy(this->m_pData, other.m_pData, other.m_nSize * sizeof(T));
        this->m_nSize = other.m_nSize;
    }
    BasicArray(BasicArray&& other) noexcept : Base(std::move(other)) {}
    BasicArray& operator=(BasicArray&& other) noexcept {
        if (this == &other) return *this;
        this->ReleaseIterator();
        Base::Deallocate(this->m_pData);
        this->TakeBuffer(other);
        return *this;
    }
    ~BasicArray() override {
        // Plain data: free the buffer without running element destructors.
        Base::Deallocate(this->m_pData);
        this->m_pData = nullptr;
        this->m_nSize = 0;
    }

    BasicArray& operator=(const BasicArray& other) {
        if (this == &other) return *this;
        this->ReleaseIterator();
        if (this->m_nCapacity < other.m_nSize) {
            void* fresh = Base::Allocate(Base::BytesFor(other.m_nCapacity));
            Base::Deallocate(this->m_pData);
            this->m_pData = static_cast<T*>(fresh);
            this->m_nCapacity = other.m_nCapacity;
        }
        if (other.m_nSize != 0) std::memcpy(this->m_pData, other.m_pData, other.m_nSize * sizeof(T));
        this->m_nSize = other.m_nSize;
        return *this;
    }

    void DestructAll() override {}

    // Hands the buffer over to the caller, who frees it with std::free; the
    // array is left empty.
    T* Detach() noexcept {
        this->ReleaseIterator();
        T* data = this->m_pData;
        this->m_pData = nullptr;
        this->m_nSize = 0;
        this->m_nCapacity = 0;
        return data;
    }

    void EnsureExtraCapacity(size_t extra) override {
        size_t newCapacity;
        if (!this->NewCapacity(extra, newCapacity)) return;
        if (this->m_pData != nullptr) {
            this->m_pData = static_cast<T*>(
                Base::Reallocate(this->m_pData, Base::BytesFor(this->m_nCapacity), Base::BytesFor(newCapacity)));
            this->m_nCapacity = newCapacity;
            return;
        }
        // Nothing held yet: fresh storage.
        this->m_pData = static_cast<T*>(Base::Allocate(Base::BytesFor(newCapacity)));
        this->m_nCapacity = newCapacity;
    }

    void SetSize(size_t n) {
        if (n > this->m_nSize) this->EnsureExtraCapacity(n - this->m_nSize);
        this->m_nSize = n;
    }

    void Assign(const T* items, size_t n) {
        if (n != 0 && this->IsInside(items)) {
            // The source lies in this buffer, which Reserve may free: move it in place.
            std::memmove(this->m_pData, items, n * sizeof(T));
            this->m_nSize = n;
            return;
        }
        this->Reserve(n);
        if (n != 0) std::memcpy(this->m_pData, items, n * sizeof(T));
        this->m_nSize = n;
    }

    size_t Append(const T* items, size_t n) {
        if (n == 0) return this->m_nSize;
        size_t offset = 0;
        if (this->IsInside(items, &offset)) {
            this->EnsureExtraCapacity(n);
            std::memmove(this->m_pData + this->m_nSize, reinterpret_cast<const unsigned char*>(this->m_pData) + offset,
                         n * sizeof(T));
        } else {
            this->EnsureExtraCapacity(n);
            std::memcpy(this->m_pData + this->m_nSize, items, n * sizeof(T));
        }
        this->m_nSize += n;
        return this->m_nSize;
    }
    size_t Append(const BasicArray& other) {
        if (&other == this) {
            const size_t n = this->m_nSize;
            return Append(this->m_pData, n);
        }
        return Append(other.m_pData, other.m_nSize);
    }

    void Insert(T* position, const T* first, const T* last) {
        const size_t n = static_cast<size_t>(last - first);
        if (n == 0) return;
        const size_t at = static_cast<size_t>(position - this->m_pData);
        if (n > std::numeric_limits<size_t>::max() - this->m_nSize) Policy::OutOfMemory();
        const size_t total = this->m_nSize + n;
        if (total > this->m_nCapacity) {
            T* fresh = static_cast<T*>(Base::Allocate(Base::BytesFor(total)));
            if (at != 0) std::memcpy(fresh, this->m_pData, at * sizeof(T));
            std::memcpy(fresh + at, first, n * sizeof(T));
            if (this->m_nSize > at) std::memcpy(fresh + at + n, this->m_pData + at, (this->m_nSize - at) * sizeof(T));
            Base::Deallocate(this->m_pData);
            this->m_pData = fresh;
            this->m_nCapacity = total;
            this->m_nSize = total;
            return;
        }
        // Copy the new elements behind the end first (the range may lie in this
        // array), then rotate them into place.
        std::memmove(this->m_pData + this->m_nSize, first, n * sizeof(T));
        std::rotate(this->m_pData + at, this->m_pData + this->m_nSize, this->m_pData + total);
        this->m_nSize = total;
    }

    bool operator==(const BasicArray& other) const {
        if (this == &other) return true;
        if (this->m_nSize != other.m_nSize) return false;
        for (size_t i = 0; i < this->m_nSize; ++i)
            if (!(this->m_pData[i] == other.m_pData[i])) return false;
        return true;
    }
    bool operator!=(const BasicArray& other) const { return !(*this == other); }
};

template <class T>
using QORVector = BasicVector<T, StdLibErrorPolicy>;
template <class T>
using QORArray = BasicArray<T, StdLibErrorPolicy>;
template <class T>
using QORVectorIterator = BasicVectorIterator<T, StdLibErrorPolicy>;

}  // namespace qorstd
