// One slot of a loaded Cryptoki module, with the one session it works on.
#pragma once

#include <vector>

#include "qorpkcs11/PKCS11Info.h"
#include "qorpkcs11/PKCS11Objects.h"

namespace QORPKCS11Lib {

class Session {
public:
    Session(CK_SLOT_ID slot, CK_FUNCTION_LIST* functions);

    // Opens a serial session, read-write when readWrite is non-zero.
    void Open(int readWrite);
    // Closed or invalid sessions count as closed.
    void Close();
    // Makes sure a live session exists, opening a read-write one when the
    // token has dropped the old one or none was opened.
    void CheckState();
    SessionInfo GetSessionInfo() const;

    CK_SESSION_HANDLE GetHandle() const { return m_hSession; }
    int IsOpen() const { return m_bOpen; }

private:
    CK_SLOT_ID m_slotID;
    CK_FUNCTION_LIST* m_pFunctions;
    CK_SESSION_HANDLE m_hSession;
    int m_bOpen;
};

// Builds the parameter block of a mechanism that takes one: a malloc'ed
// buffer that the signing operation frees.
class MechanismParameter {
public:
    virtual ~MechanismParameter() {}
    virtual void GetParameter(void** block, unsigned long* length) const = 0;
};

struct GemaltoCardProperties {
    CK_SLOT_ID slotID;
    CK_VENDOR_FUNCTION C_GetCardProperty;
    CK_VENDOR_FUNCTION C_SetCardProperty;
};

class Slot {
public:
    // Bit mask of object classes for FindObjects.
    enum ObjectType : unsigned int {
        DataObjects = 0x01,
        Certificates = 0x02,
        PublicKeys = 0x04,
        PrivateKeys = 0x08,
        SecretKeys = 0x10,
        AllObjects = 0x20,
    };

    Slot(CK_SLOT_ID slot, CK_FUNCTION_LIST* functions, CK_GEMALTO_PROPRIETARY_FUNCTION_LIST vendor);
    ~Slot();

    CK_SLOT_ID GetSlotID() const { return m_slotID; }

    // Objects handed out belong to the caller (FreeObject, FreeObjectList).
    PKCS11Vector<Object*> FindObjects(ObjectType mask);
    PKCS11Vector<Object*> FindObjects(AttributeTemplate& objectTemplate);
    void FindObjectsCore(AttributeTemplate& objectTemplate, std::vector<CK_OBJECT_HANDLE>& handles);
    void FreeObject(Object* object);
    void FreeObjectList(const PKCS11Vector<Object*>& objects);
    Object* LoadObject(CK_OBJECT_HANDLE object);
    CK_RV GetAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, unsigned long count);
    CK_RV GetAttributeValue(const Object* object, CK_ATTRIBUTE* attributes, unsigned long count);
    static CK_ATTRIBUTE* CreateAttributeTemplate(AttributeTemplate& attributes);
    static void FreeAttributeTemplate(CK_ATTRIBUTE* attributes, unsigned long count);
    void CreateObject(const Object* templateObject, Object** created);
    void DestroyObject(CK_OBJECT_HANDLE object);
    void DestroyObject(const Object* object);
    void Logout();
    GemaltoCardProperties GetGemaltoCardProperties() const;

    // PIN operations; each asks the PIN callbacks (PKCS11Callbacks.h).
    void Login(UserType::Type type);
    void ChangePIN(UserType::Type type);
    void UnlockPIN();
    void InitToken(const wchar_t* label);

    PKCS11Array<unsigned char> Sign(MechanismType::Type mechanism, const PrivateKey* key,
                                    const PKCS11Array<unsigned char>& data, const MechanismParameter* parameter);
    PKCS11Array<unsigned char> Digest(MechanismType::Type mechanism, const PKCS11Array<unsigned char>& data);
    void GenerateKeyPair(MechanismType::Type mechanism, PublicKey* publicTemplate, PrivateKey* privateTemplate,
                         PublicKey** publicKey, PrivateKey** privateKey);

    SlotInfo GetSlotInfo() const;
    TokenInfo GetTokenInfo() const;
    SessionInfo GetSessionInfo();
    PKCS11Vector<MechanismInfo> GetMechanisms() const;

private:
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    PKCS11Vector<Object*> LoadAll(const std::vector<CK_OBJECT_HANDLE>& handles);
    // C_Logout whose result is of no interest: the operation already failed.
    void LogoutQuietly();
    // Consumes a signing operation left open by a failure.
    void EndSignOperation(const PKCS11Array<unsigned char>& data);

    CK_SLOT_ID m_slotID;
    CK_FUNCTION_LIST* m_pFunctions;
    CK_VENDOR_FUNCTION m_pGetCardProperty;
    CK_VENDOR_FUNCTION m_pSetCardProperty;
    Session m_Session;
};

}  // namespace QORPKCS11Lib
