// A Cryptoki module loaded at run time, and its slots.
#pragma once

#include <map>

#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

class PKCS11Module {
public:
    // Loads the module library at path; throws 1 ("dlopen", "dlsym") when it
    // cannot be loaded or has no C_GetFunctionList.
    explicit PKCS11Module(const wchar_t* path);
    // Unloads the library; call Finalize first after Initialize.
    ~PKCS11Module();

    // Loads another module library: the new one is loaded first and takes
    // the old one's place only once it has loaded completely (the old
    // library's Slots are released, then it is unloaded; Finalize it first
    // after Initialize). A failed load leaves the module as it was.
    void LoadModule(const wchar_t* path);
    void Initialize();
    ModuleInfo GetInfo() const;
    CK_RV GetSlotListEx(unsigned char tokenPresent, unsigned long* slotList, unsigned long* count,
                        unsigned char flag) const;
    // Slots owned by the module, valid until Finalize; the same identifier
    // always gives the same Slot.
    PKCS11Vector<Slot*> GetSlots(int tokenPresent, int flag);
    CK_RV WaitForSlotEvent(unsigned long* slot, int dontBlock);
    void Finalize();

    CK_FUNCTION_LIST* GetFunctionList() const { return m_pFunctions; }

    // Rounds of a slot list that keeps growing between the count and the list.
    static const int kMaxSlotListRounds = 16;

private:
    PKCS11Module(const PKCS11Module&) = delete;
    PKCS11Module& operator=(const PKCS11Module&) = delete;
    void DeleteSlots();

    void* m_hLibrary;
    CK_FUNCTION_LIST* m_pFunctions;
    CK_VENDOR_FUNCTION m_pGetCardProperty;
    CK_VENDOR_FUNCTION m_pSetCardProperty;
    CK_C_GetSlotListEx m_pGetSlotListEx;
    std::map<CK_SLOT_ID, Slot*> m_Slots;
};

}  // namespace QORPKCS11Lib
