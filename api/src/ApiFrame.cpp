/*
 * Carries results and failures across the C boundary: exceptions become 32-bit statuses, results
 * become malloc-style buffers the host frees, and objects become opaque handle values. The Put
 * functions share one pattern: an empty result stores NULL and succeeds, a failed allocation
 * returns before the output is written, and the output is set last. Handle values come from one
 * process-wide counter, while each HandleSet keeps its own locked map from value to object.
 */
#include "ApiFrame.h"

#include <atomic>
#include <memory>

#include <cstdlib>
#include <cwchar>

#include "qor_common/qor_conv.h"
#include "qorcrypt2/CryptException.h"
#include "qorstd/LargeBlocks.h"

namespace Pelmora {

// For example, TimeStamp with number 0x7F gives 0x8783 shifted up by 16 bits, or 0x7F: 0x8783007F.
uint32_t FamilyStatus(qorstd::ExceptionFamily family, int number) {
    switch (family) {
        case qorstd::ExceptionFamily::Crypt2: return ComponentStatus(PEL_FACILITY_CRYPT2, number);
        case qorstd::ExceptionFamily::Ocsp: return ComponentStatus(PEL_FACILITY_OCSP2, number);
        case qorstd::ExceptionFamily::TimeStamp: return ComponentStatus(PEL_FACILITY_TSP2, number);
        case qorstd::ExceptionFamily::Pkcs11: return ComponentStatus(PEL_FACILITY_PKCS11, number);
        case qorstd::ExceptionFamily::Pades: return ComponentStatus(PEL_FACILITY_PADES2, number);
        case qorstd::ExceptionFamily::PdfCore: return ComponentStatus(PEL_FACILITY_PDFCORE, number);
        case qorstd::ExceptionFamily::Crl: return ComponentStatus(PEL_FACILITY_CRL, number);
        // Core has no facility of its own, so it leaves the switch for the mapping below.
        case qorstd::ExceptionFamily::Core: break;
    }
    return number == qorstd::StdLibException::OutOfBounds ? kInvalidParameter : kOutOfMemory;
}

uint32_t StatusOfCurrentException() noexcept {
    try {
        // The unique_ptr owns the captured exception, which is released on return; null means
        // nothing was recognised.
        const std::unique_ptr<qorstd::QORException> captured = QORCrypt2Lib::CaptureCurrentException();
        return captured != nullptr ? FamilyStatus(captured->GetFamily(), captured->GetErrorNumber()) : kOutOfMemory;
    } catch (...) {
        // Not even room to look at it.
        return kOutOfMemory;
    }
}

uint32_t AllocBuffer(void** out, size_t size) {
    void* p = qorstd::AllocateBlock(size);
    if (p == nullptr) return kOutOfMemory;
    *out = p;
    return kOk;
}

// The NULL of an empty result needs no special case, since std::free accepts it.
void FreeBuffer(void* buffer) { std::free(buffer); }

uint32_t PutNarrow(const char* text, size_t length, char** out) {
    if (length == 0) {
        *out = nullptr;
        return kOk;
    }
    // With this length, length + 1 would wrap to 0 and the copy would overrun the block.
    if (length == static_cast<size_t>(-1)) return kOutOfMemory;
    void* p = nullptr;
    const uint32_t status = AllocBuffer(&p, length + 1);
    if (status != kOk) return status;
    std::memcpy(p, text, length);
    // Written separately because the text comes with a length and need not be terminated itself.
    static_cast<char*>(p)[length] = '\0';
    *out = static_cast<char*>(p);
    return kOk;
}

uint32_t PutNarrow(const qorstd::QORString& text, char** out) { return PutNarrow(text.c_str(), text.length(), out); }

uint32_t PutWide(const wchar_t* text, wchar_t** out) {
    const size_t length = text != nullptr ? std::wcslen(text) : 0;
    if (length == 0) {
        *out = nullptr;
        return kOk;
    }
    // Keeps the byte count from wrapping: with 8-byte size_t and 4-byte wchar_t the longest
    // accepted length is 2^62 - 3, which needs 2^64 - 8 bytes.
    if (length >= static_cast<size_t>(-1) / sizeof(wchar_t) - 1) return kOutOfMemory;
    void* p = nullptr;
    const uint32_t status = AllocBuffer(&p, (length + 1) * sizeof(wchar_t));
    if (status != kOk) return status;
    std::memcpy(p, text, (length + 1) * sizeof(wchar_t));
    *out = static_cast<wchar_t*>(p);
    return kOk;
}

uint32_t PutBinary(const unsigned char* data, size_t length, unsigned char** out, size_t* outLength) {
    if (length == 0) {
        *out = nullptr;
        *outLength = 0;
        return kOk;
    }
    void* p = nullptr;
    const uint32_t status = AllocBuffer(&p, length);
    if (status != kOk) return status;
    std::memcpy(p, data, length);
    *out = static_cast<unsigned char*>(p);
    *outLength = length;
    return kOk;
}

// The Base64 text of bytes, straight into a host buffer: a 50 MB document
// is not copied once more through an intermediate string.
uint32_t PutBase64(const unsigned char* data, size_t size, char** out) {
    if (size == 0) {
        *out = nullptr;
        return kOk;
    }
    const size_t length = QOR_base64_encoded_length(size);
    // Zero for non-empty input counts as a failure and is caught before a one-byte buffer is
    // allocated.
    if (length == 0) return kOutOfMemory;
    void* p = nullptr;
    const uint32_t status = AllocBuffer(&p, length + 1);
    if (status != kOk) return status;
    QOR_base64_encode_to(data, size, static_cast<char*>(p));
    *out = static_cast<char*>(p);
    return kOk;
}

uint32_t PutBase64(qorstd::QORArray<unsigned char>&& bytes, char** out) {
    const size_t size = bytes.GetSize();
    if (size == 0) {
        *out = nullptr;
        return kOk;
    }
    const size_t length = QOR_base64_encoded_length(size);
    if (length == 0) return kOutOfMemory;
    try {
        // A document-sized block is remapped, not copied, as it grows.
        bytes.Reserve(length + 1);
    } catch (...) {
        return kOutOfMemory;
    }
    // Read before Detach, after which the array no longer describes the block.
    const size_t capacity = bytes.GetCapacity();
    // From here the block belongs to this function; no path below returns a failure, so it always
    // reaches the host.
    unsigned char* data = bytes.Detach();
    // Room to spare past the text is given back first (a block shrinks in
    // place): the text's last huge page would otherwise be faulted in whole.
    if (capacity > length + 1) {
        // A failed realloc leaves the old block valid, so the result is checked before it replaces
        // data.
        void* cut = std::realloc(data, length + 1);
        if (cut != nullptr) data = static_cast<unsigned char*>(cut);
    }
    // The size is still the count of raw bytes, which sit at the start of the block that receives
    // the text.
    QOR_base64_encode_in_place(data, size);
    *out = reinterpret_cast<char*>(data);
    return kOk;
}

namespace {

// One serial for every kind, so that a value names at most one handle ever.
// Values are odd, which no object's address is: a handle never passes for
// a pointer, not even by accident. 2^63 handles outlast any process.
std::atomic<uintptr_t> g_nextSerial{1};

}  // namespace

const void* HandleSet::Add(void* object) {
    // Relaxed order is enough: only the uniqueness of the number matters, and the map has its own
    // lock.
    const uintptr_t serial = g_nextSerial.fetch_add(1, std::memory_order_relaxed);
    // Serial 1 becomes 3 and serial 2 becomes 5; the set low bit also means a handle is never
    // null.
    const void* handle = reinterpret_cast<const void*>((serial << 1) | 1u);
    std::lock_guard<std::mutex> lock(m_mutex);
    // If this throws, the serial is merely skipped and the object still belongs to the caller's
    // unique_ptr in Publish.
    m_live.emplace(handle, object);
    return handle;
}

void HandleSet::Remove(const void* handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Erasing a value that is not in the map does nothing.
    m_live.erase(handle);
}

void* HandleSet::Find(const void* handle) const {
    // The lock covers the lookup only and does not keep the object alive afterwards; that rests on
    // the host serialising its calls.
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_live.find(handle);
    return found != m_live.end() ? found->second : nullptr;
}

// Returns a copy, so a caller can close handles while walking it: Remove takes the same
// non-recursive mutex and changes the map. An entry may be closed by the time it is reached, so
// look it up again before use.
std::vector<const void*> HandleSet::Snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<const void*> handles;
    handles.reserve(m_live.size());
    for (const auto& entry : m_live) handles.push_back(entry.first);
    return handles;
}

}  // namespace Pelmora
