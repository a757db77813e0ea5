// What a Cryptoki module hands back, as hostile input: attribute values and
// lengths of every object class read through the object loader (results,
// lengths beyond the buffers, absent values), the module, slot and token
// description records, object searches and mechanism lists of a slot, and
// a typed PIN turned into PIN bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qorpkcs11/PKCS11Callbacks.h"
#include "qorpkcs11/PKCS11Info.h"
#include "qorpkcs11/PKCS11Objects.h"
#include "qorpkcs11/PKCS11Slot.h"

using namespace QORPKCS11Lib;

namespace {

struct Input {
    const uint8_t* p;
    size_t left;
    uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *p++;
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
};

Input g_in;

// Answers C_GetAttributeValue from the fuzz input. It writes only into the
// room the caller gave, but may report any length and any result.
CK_RV FakeGetAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE_PTR t, CK_ULONG n) {
    static const CK_RV kResults[] = {CKR_OK,
                                     CKR_OK,
                                     CKR_OK,
                                     CKR_OK,
                                     CKR_ATTRIBUTE_SENSITIVE,
                                     CKR_ATTRIBUTE_TYPE_INVALID,
                                     CKR_GENERAL_ERROR,
                                     CKR_BUFFER_TOO_SMALL};
    for (CK_ULONG i = 0; i < n; ++i) {
        const uint8_t mode = g_in.Byte();
        const CK_RV rv = kResults[mode & 7];
        const uint16_t reported = g_in.Word();
        const CK_ULONG length = reported == 0xFFFF ? CK_UNAVAILABLE_INFORMATION : reported;
        if (t[i].pValue != nullptr && length != CK_UNAVAILABLE_INFORMATION) {
            const CK_ULONG room = t[i].ulValueLen;
            CK_ULONG fill = length < room ? length : room;
            for (CK_ULONG k = 0; k < fill; ++k) static_cast<uint8_t*>(t[i].pValue)[k] = g_in.Byte();
        }
        // Mode bit 3: a length beyond the given buffer, as a faulty module might.
        t[i].ulValueLen = (mode & 8) || t[i].pValue == nullptr || length == CK_UNAVAILABLE_INFORMATION
                              ? length
                              : (length < t[i].ulValueLen ? length : t[i].ulValueLen);
        if (rv != CKR_OK) return rv;
    }
    return CKR_OK;
}

template <class T>
void Fill(T& record) {
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = g_in.Byte();
}

void Records() {
    CK_INFO info;
    Fill(info);
    ModuleInfo m(&info);
    CK_SLOT_INFO slotInfo;
    Fill(slotInfo);
    SlotInfo s(&slotInfo);
    CK_TOKEN_INFO tokenInfo;
    Fill(tokenInfo);
    TokenInfo t(&tokenInfo);
    (void)m.manufacturer.length();
    (void)s.description.length();
    (void)t.label.length();
}

void LoadObject() {
    CK_FUNCTION_LIST functions;
    std::memset(&functions, 0, sizeof functions);
    functions.C_GetAttributeValue = FakeGetAttributeValue;
    std::unique_ptr<Object> object;
    try {
        object.reset(ObjectLoader::Load(1, 1, &functions));
    } catch (const PKCS11Exception&) {
        return;
    }
    AttributeTemplate attributes;
    object->GetAttributes(attributes);
    for (size_t i = 0; i < attributes.GetSize(); ++i) {
        try {
            CK_ATTRIBUTE a = attributes[i]->Encode();
            std::free(a.pValue);
        } catch (const PKCS11Exception&) {
        }
    }
}

CK_RV FakeOpenSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE_PTR session) {
    *session = 1;
    return CKR_OK;
}
CK_RV FakeGetSessionInfo(CK_SESSION_HANDLE, CK_SESSION_INFO_PTR info) {
    std::memset(info, 0, sizeof *info);
    return (g_in.Byte() & 3) == 0 ? CKR_SESSION_HANDLE_INVALID : CKR_OK;
}
CK_RV FakeCloseSession(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV FakeFindObjectsInit(CK_SESSION_HANDLE, CK_ATTRIBUTE_PTR, CK_ULONG) { return CKR_OK; }
// Any count of handles, even more than asked for; the first byte 0 ends.
CK_RV FakeFindObjects(CK_SESSION_HANDLE, CK_OBJECT_HANDLE_PTR handles, CK_ULONG max, CK_ULONG_PTR found) {
    const uint8_t n = g_in.Byte() % 16;
    for (CK_ULONG i = 0; i < max && i < n; ++i) handles[i] = g_in.Byte();
    *found = n;
    return n == 15 ? CKR_DEVICE_ERROR : CKR_OK;
}
CK_RV FakeFindObjectsFinal(CK_SESSION_HANDLE) { return CKR_OK; }
CK_RV FakeGetMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    const uint8_t n = g_in.Byte();
    if (list != nullptr) {
        for (CK_ULONG i = 0; i < *count && i < n; ++i) list[i] = g_in.Word();
    }
    *count = n;  // may differ between the two calls
    return CKR_OK;
}
CK_RV FakeGetMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO_PTR info) {
    Fill(*info);
    return CKR_OK;
}

// Searches and mechanism lists of a Slot over a module that answers from
// the input.
void SlotWork() {
    CK_FUNCTION_LIST functions;
    std::memset(&functions, 0, sizeof functions);
    functions.C_GetAttributeValue = FakeGetAttributeValue;
    functions.C_OpenSession = FakeOpenSession;
    functions.C_GetSessionInfo = FakeGetSessionInfo;
    functions.C_CloseSession = FakeCloseSession;
    functions.C_FindObjectsInit = FakeFindObjectsInit;
    functions.C_FindObjects = FakeFindObjects;
    functions.C_FindObjectsFinal = FakeFindObjectsFinal;
    functions.C_GetMechanismList = FakeGetMechanismList;
    functions.C_GetMechanismInfo = FakeGetMechanismInfo;
    CK_GEMALTO_PROPRIETARY_FUNCTION_LIST vendor = {nullptr, nullptr};
    Slot slot(1, &functions, vendor);
    try {
        PKCS11Vector<Object*> objects = slot.FindObjects(static_cast<Slot::ObjectType>(g_in.Byte() & 0x2F));
        slot.FreeObjectList(objects);
    } catch (const PKCS11Exception&) {
    }
    try {
        PKCS11Vector<MechanismInfo> mechanisms = slot.GetMechanisms();
        (void)mechanisms.GetSize();
    } catch (const PKCS11Exception&) {
    }
}

void Pin() {
    std::string text;
    for (uint8_t n = g_in.Byte(); n > 0 && g_in.left > 0; --n) text += static_cast<char>(g_in.Byte());
    if (g_in.Byte() & 1) text += std::string(g_in.Byte(), 'a');
    unsigned char buffer[PinBufferSize];
    unsigned char* out = nullptr;
    unsigned long length = 0;
    convertPIN(text, buffer, &out, &length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    g_in = Input{data, size};
    switch (g_in.Byte() % 4) {
        case 0: LoadObject(); break;
        case 1: Records(); break;
        case 2: SlotWork(); break;
        default: Pin(); break;
    }
    return 0;
}
