#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Internal.h"
#include "PKCS11Utils.h"
#include "qorpkcs11/PKCS11Module.h"

namespace QORPKCS11Lib {

namespace {

template <class F>
F Symbol(void* library, const char* name) {
    // dlsym hands out object pointers; the module exports functions.
    void* p = dlsym(library, name);
    F f;
    static_assert(sizeof f == sizeof p, "function and object pointers differ in size");
    std::memcpy(&f, &p, sizeof f);
    return f;
}

}  // namespace

PKCS11Module::PKCS11Module(const wchar_t* path)
    : m_hLibrary(nullptr),
      m_pFunctions(nullptr),
      m_pGetCardProperty(nullptr),
      m_pSetCardProperty(nullptr),
      m_pGetSlotListEx(nullptr) {
    LoadModule(path);
}

PKCS11Module::~PKCS11Module() {
    // An owner that skipped Finalize still gets its Slots released, while the
    // library they call is loaded.
    DeleteSlots();
    if (m_hLibrary != nullptr) {
        dlclose(m_hLibrary);
        m_hLibrary = nullptr;
    }
}

void PKCS11Module::LoadModule(const wchar_t* path) {
    const std::string file = Utils::WideChar2MultiByte(path, "UTF-8");
    // An empty name would make dlopen hand out the program itself.
    if (file.empty()) PKCS11Exception::Throw(ErrSystemCall, "dlopen");
    // The new library is loaded aside: a module already loaded keeps its
    // library, entries and Slots until the new one has loaded completely.
    std::unique_ptr<void, int (*)(void*)> library(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL), dlclose);
    if (!library) PKCS11Exception::Throw(ErrSystemCall, "dlopen");
    CK_C_GetFunctionList getFunctionList = Symbol<CK_C_GetFunctionList>(library.get(), "C_GetFunctionList");
    if (getFunctionList == nullptr) PKCS11Exception::Throw(ErrSystemCall, "dlsym");
    CK_VENDOR_FUNCTION getCardProperty = Symbol<CK_VENDOR_FUNCTION>(library.get(), "C_GetCardProperty");
    CK_VENDOR_FUNCTION setCardProperty = Symbol<CK_VENDOR_FUNCTION>(library.get(), "C_SetCardProperty");
    CK_C_GetSlotListEx getSlotListEx = Symbol<CK_C_GetSlotListEx>(library.get(), "C_GetSlotListEx");
    CK_FUNCTION_LIST* functions = nullptr;
    CheckRv(getFunctionList(&functions), "C_GetfunctionList");
    if (functions == nullptr) CheckRv(CKR_GENERAL_ERROR, "C_GetfunctionList");
    // The Slots of the old library call it while they close: released
    // before it goes.
    DeleteSlots();
    if (m_hLibrary != nullptr) dlclose(m_hLibrary);
    m_hLibrary = library.release();
    m_pFunctions = functions;
    m_pGetCardProperty = getCardProperty;
    m_pSetCardProperty = setCardProperty;
    m_pGetSlotListEx = getSlotListEx;
}

void PKCS11Module::Initialize() { CheckRv(m_pFunctions->C_Initialize(nullptr), "C_Initialize"); }

ModuleInfo PKCS11Module::GetInfo() const {
    CK_INFO info;
    CheckRv(m_pFunctions->C_GetInfo(&info), "C_GetInfo");
    return ModuleInfo(&info);
}

CK_RV PKCS11Module::GetSlotListEx(unsigned char tokenPresent, unsigned long* slotList, unsigned long* count,
                                  unsigned char flag) const {
    if (m_pGetSlotListEx != nullptr) return m_pGetSlotListEx(tokenPresent, slotList, count, flag);
    return m_pFunctions->C_GetSlotList(tokenPresent, slotList, count);
}

PKCS11Vector<Slot*> PKCS11Module::GetSlots(int tokenPresent, int flag) {
    PKCS11Vector<Slot*> result;
    const CK_BBOOL present = tokenPresent ? CK_TRUE : CK_FALSE;
    const CK_BBOOL vendorFlag = flag ? CK_TRUE : CK_FALSE;
    CK_ULONG count = 0;
    CheckRv(GetSlotListEx(present, nullptr, &count, vendorFlag), "C_GetSlotList");
    if (count == 0) return result;
    std::vector<CK_SLOT_ID> ids;
    CK_RV rv = CKR_BUFFER_TOO_SMALL;
    // A reader plugged in between the calls makes the list grow; a module
    // that keeps growing it gets a bounded number of rounds.
    for (int round = 0; round < kMaxSlotListRounds && rv == CKR_BUFFER_TOO_SMALL; ++round) {
        try {
            ids.resize(count);
        } catch (const std::exception&) {
            PKCS11Exception::Throw(ErrOutOfMemory, "");
        }
        rv = GetSlotListEx(present, ids.data(), &count, vendorFlag);
    }
    CheckRv(rv, "C_GetSlotList");
    if (count > ids.size()) count = ids.size();
    CK_GEMALTO_PROPRIETARY_FUNCTION_LIST vendor = {m_pGetCardProperty, m_pSetCardProperty};
    for (CK_ULONG i = 0; i < count; ++i) {
        Slot*& cached = m_Slots[ids[i]];
        if (cached == nullptr) cached = new Slot(ids[i], m_pFunctions, vendor);
        result.Add(cached);
    }
    return result;
}

CK_RV PKCS11Module::WaitForSlotEvent(unsigned long* slot, int dontBlock) {
    CK_SLOT_ID id = 0;
    CK_RV rv = m_pFunctions->C_WaitForSlotEvent(dontBlock != 0 ? CKF_DONT_BLOCK : 0, &id, nullptr);
    if (rv != CKR_OK && rv != CKR_NO_EVENT) CheckRv(rv, "C_WaitForSlotEvent");
    if (rv == CKR_OK && slot != nullptr) *slot = id;
    return rv;
}

void PKCS11Module::DeleteSlots() {
    for (auto& entry : m_Slots) delete entry.second;
    m_Slots.clear();
}

void PKCS11Module::Finalize() {
    DeleteSlots();
    CheckRv(m_pFunctions->C_Finalize(nullptr), "C_Finalize");
}

}  // namespace QORPKCS11Lib
