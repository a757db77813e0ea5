// What every export of the C interface shares: status codes, the mapping of
// component exceptions to statuses, result buffers and the handle registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "pelmora.h"
#include "qorcrypt2/CryptException.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpkcs11/PKCS11Exception.h"
#include "qorstd/QORException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"
#include "qortsp2/TspException.h"

namespace Pelmora {

const uint32_t kOk = PEL_OK;
const uint32_t kOutOfMemory = PEL_E_OUT_OF_MEMORY;
const uint32_t kNotFound = PEL_E_NOT_FOUND;
const uint32_t kInvalidHandle = PEL_E_INVALID_HANDLE;
const uint32_t kInvalidParameter = PEL_E_INVALID_PARAMETER;

// A component failure: the facility over the low 16 bits of the number.
inline uint32_t ComponentStatus(uint32_t facility, int number) {
    return (facility << 16) | (static_cast<uint32_t>(number) & 0xFFFFu);
}

// The status of a component library's failure: its facility over the low
// 16 bits of its number. The containers' own failures are the C layer's: an
// index outside a list is an invalid parameter, anything else out of memory.
uint32_t FamilyStatus(qorstd::ExceptionFamily family, int number);

// The status of the exception in flight; to be called inside a catch block.
// Every component's exception gives its own library's status, whatever the
// export (out of memory would hide a readable failure behind one that did not
// happen); an exception of no component library gives out of memory.
uint32_t StatusOfCurrentException() noexcept;

// Runs work, which returns a status, and keeps every exception inside the
// library.
template <class Work>
uint32_t Guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (const std::out_of_range&) {
        return kInvalidParameter;
    } catch (...) {
        return StatusOfCurrentException();
    }
}

// The first step of every export that hands something out: each output the
// host gave is set to NULL (or 0) before anything can fail, and only a
// success writes it again. A failure or an empty result thus never leaves
// what the host had there, which it could take for a result.
template <class... Out>
void ClearOutputs(Out*... outs) noexcept {
    ((outs != nullptr ? static_cast<void>(*outs = Out()) : static_cast<void>(0)), ...);
}

// Result buffers: malloc here, free in PelFreeBuffer; document-sized ones
// are asked for huge pages.
uint32_t AllocBuffer(void** out, size_t size);
void FreeBuffer(void* buffer);

// Hand-outs in the three result forms. An empty result stores NULL (and a
// length of 0). A failed allocation writes nothing: the export cleared its
// outputs first.
uint32_t PutNarrow(const char* text, size_t length, char** out);
uint32_t PutNarrow(const qorstd::QORString& text, char** out);
uint32_t PutWide(const wchar_t* text, wchar_t** out);
uint32_t PutBinary(const unsigned char* data, size_t length, unsigned char** out, size_t* outLength);
// The Base64 text (no line breaks) of the bytes, encoded straight into the
// host's buffer: a large document is not copied once more on the way.
uint32_t PutBase64(const unsigned char* data, size_t size, char** out);
// The same for bytes the caller gives up: their buffer grows to the text's
// size and the text is made in it, then handed over as it is. A signed
// document goes back as text without a second buffer of its size, which a
// host that signs one document per process would pay for in page faults.
uint32_t PutBase64(qorstd::QORArray<unsigned char>&& bytes, char** out);

// The header every handle object begins with: its own byte size, then its tag.
struct HandleHeader {
    uint32_t size;
    char tag[4];
};

// The live handles of one kind. What the host holds is not an address but a
// value drawn once from a library-wide serial: a closed handle stays
// unknown for the life of the library, even when a new object lands at the
// address of the old one. A value is looked up before anything is read, so
// an unknown, closed or other-kind value is refused without touching it.
class HandleSet {
public:
    // A value never handed out before, now naming the object.
    const void* Add(void* object);
    void Remove(const void* handle);
    void* Find(const void* handle) const;
    std::vector<const void*> Snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<const void*, void*> m_live;
};

// Base of every handle class. Derived is the handle object itself; it must
// have no virtual functions, so that the header stays its first eight bytes.
// A handle counts as live from the end of its construction to its destruction.
template <class Derived, char T0, char T1, char T2, char T3>
class Handle {
public:
    // The object behind a host's handle, or null for a value that is not a
    // live handle of this kind.
    static Derived* FromHandle(const void* handle) {
        if (handle == nullptr) return nullptr;
        void* object = Live().Find(handle);
        if (object == nullptr) return nullptr;
        const HandleHeader expected = Expected();
        if (std::memcmp(object, &expected, sizeof(expected)) != 0) return nullptr;
        return static_cast<Derived*>(object);
    }

    // Makes the object live; called once it is fully built. The handle takes
    // the object over (only one made with new can be handed in): when it
    // cannot be registered, the object goes.
    static Derived* Publish(std::unique_ptr<Derived> object) {
        if (object == nullptr) return nullptr;
        static_cast<Handle*>(object.get())->m_handle = Live().Add(object.get());
        return object.release();
    }

    // The value the host holds for this object; null before Publish.
    template <class Host>
    Host* HostHandle() const {
        return static_cast<Host*>(const_cast<void*>(m_handle));
    }

protected:
    // The live handles of this kind at the moment of the call, in no order.
    static std::vector<const void*> LiveSnapshot() { return Live().Snapshot(); }

    Handle() : m_header(Expected()) {}
    ~Handle() {
        if (m_handle != nullptr) Live().Remove(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

private:
    static HandleHeader Expected() {
        HandleHeader h;
        h.size = static_cast<uint32_t>(sizeof(Derived));
        h.tag[0] = T0;
        h.tag[1] = T1;
        h.tag[2] = T2;
        h.tag[3] = T3;
        return h;
    }
    static HandleSet& Live() {
        static HandleSet* set = new HandleSet();  // outlives handles closed at exit
        return *set;
    }

    HandleHeader m_header;
    const void* m_handle = nullptr;
};

// Publishes the object make() builds and hands its handle to the host in
// *out; on a failure nothing remains and *out is not written (the export
// cleared it first).
template <class Host, class Make>
uint32_t MakeHandle(Host** out, Make&& make) {
    return Guarded([&]() -> uint32_t {
        auto* made = make();
        using Object = std::remove_pointer_t<decltype(made)>;
        std::unique_ptr<Object> object(made);
        *out = Object::Publish(std::move(object))->template HostHandle<Host>();
        return kOk;
    });
}

// The reading shape of an export: the handle first, then the out-pointer,
// then read(object), guarded.
template <class Object, class Read>
uint32_t ReadHandle(const void* handle, const void* out, Read&& read) {
    Object* object = Object::FromHandle(handle);
    if (object == nullptr) return kInvalidHandle;
    if (out == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return read(*object); });
}

// The directory given to PelInitializeLibrary, NUL-terminated; empty until then.
const wchar_t* HomePath();

}  // namespace Pelmora
