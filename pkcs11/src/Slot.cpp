/*
 * Runs object, attribute, information and mechanism calls for one slot through the module's
 * function list. A search goes through CheckState, then FindObjectsCore, which collects raw
 * handles, then LoadAll, which turns them into Object pointers owned by the caller. Methods that
 * begin with CheckState open or renew the session themselves; LoadObject, GetAttributeValue,
 * DestroyObject and Logout use the session as it stands, so it has to be open already.
 * GetSlotInfo, GetTokenInfo and GetMechanisms ask by slot ID and need no session.
 */
#include <cstdlib>
#include <memory>

#include "Internal.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

namespace {

const CK_ULONG kFindBatch = 10;
// A search that never reports its end is a faulty module, not a token this
// large: it ends after this many handles.
const size_t kMaxFoundObjects = 1u << 20;

}  // namespace

Slot::Slot(CK_SLOT_ID slot, CK_FUNCTION_LIST* functions, CK_GEMALTO_PROPRIETARY_FUNCTION_LIST vendor)
    : m_slotID(slot),
      m_pFunctions(functions),
      m_pGetCardProperty(vendor.C_GetCardProperty),
      m_pSetCardProperty(vendor.C_SetCardProperty),
      m_Session(slot, functions) {}

Slot::~Slot() {
    // Close would otherwise call the module for a session that was never opened.
    if (!m_Session.IsOpen()) return;
    try {
        m_Session.Close();
    } catch (const PKCS11Exception&) {
        // The Slot goes either way; the module drops the session when it is finalised.
    }
}

// Returns objects that the caller releases with FreeObjectList. A mask that selects no class gives
// an empty list.
PKCS11Vector<Object*> Slot::FindObjects(ObjectType mask) {
    m_Session.CheckState();
    std::vector<CK_OBJECT_HANDLE> handles;
    if (mask & AllObjects) {
        // An empty template matches every object visible to the session, so one search is enough.
        AttributeTemplate none;
        FindObjectsCore(none, handles);
    } else {
        static const struct {
            unsigned int bit;
            CK_OBJECT_CLASS objectClass;
        } kClasses[] = {{DataObjects, CKO_DATA},
                        {Certificates, CKO_CERTIFICATE},
                        {PublicKeys, CKO_PUBLIC_KEY},
                        {PrivateKeys, CKO_PRIVATE_KEY},
                        {SecretKeys, CKO_SECRET_KEY}};
        // Cryptoki combines template attributes with AND, so several classes need one search each.
        // DataObjects with Certificates makes two searches, and their handles are appended in
        // table order.
        for (const auto& c : kClasses) {
            if (!(mask & c.bit)) continue;
            EnumAttribute<ObjectClass::Class> classAttribute(
                CKA_CLASS, static_cast<ObjectClass::Class>(static_cast<unsigned int>(c.objectClass)));
            AttributeTemplate byClass;
            byClass.Add(&classAttribute);
            FindObjectsCore(byClass, handles);
        }
    }
    return LoadAll(handles);
}

PKCS11Vector<Object*> Slot::FindObjects(AttributeTemplate& objectTemplate) {
    m_Session.CheckState();
    std::vector<CK_OBJECT_HANDLE> handles;
    FindObjectsCore(objectTemplate, handles);
    return LoadAll(handles);
}

// Gives either the complete list or an exception; a partly loaded list is freed before the error
// goes on.
PKCS11Vector<Object*> Slot::LoadAll(const std::vector<CK_OBJECT_HANDLE>& handles) {
    PKCS11Vector<Object*> result;
    try {
        for (CK_OBJECT_HANDLE h : handles) {
            std::unique_ptr<Object> object(ObjectLoader::Load(h, m_Session.GetHandle(), m_pFunctions));
            result.Add(object.get());
            // Ownership moves to the list only once Add has succeeded. If Add throws, the
            // unique_ptr still deletes the object, and the handler below deletes those added
            // earlier.
            object.release();
        }
    } catch (...) {
        FreeObjectList(result);
        throw;
    }
    return result;
}

// Appends to handles without clearing it, which lets the class searches of one mask share a
// vector, and also the kMaxFoundObjects limit.
void Slot::FindObjectsCore(AttributeTemplate& objectTemplate, std::vector<CK_OBJECT_HANDLE>& handles) {
    const CK_SESSION_HANDLE session = m_Session.GetHandle();
    {
        CryptokiTemplate search(objectTemplate);
        CheckRv(m_pFunctions->C_FindObjectsInit(session, search.Get(), search.Count()), "C_FindObjectsInit");
    }
    CK_OBJECT_HANDLE batch[kFindBatch];
    // A batch of zero marks the end, not a short batch: 23 objects arrive as 10, 10, 3 and 0.
    for (;;) {
        CK_ULONG found = 0;
        CK_RV rv = m_pFunctions->C_FindObjects(session, batch, kFindBatch, &found);
        if (rv != CKR_OK) {
            // Leave no search open on the session behind the error.
            m_pFunctions->C_FindObjectsFinal(session);
            CheckRv(rv, "C_FindObjects");
        }
        if (found == 0) break;
        // Keeps the insert below within batch even if the module reports more handles than it was
        // given room for.
        if (found > kFindBatch) found = kFindBatch;
        if (handles.size() >= kMaxFoundObjects) {
            m_pFunctions->C_FindObjectsFinal(session);
            CheckRv(CKR_FUNCTION_FAILED, "C_FindObjects");
        }
        handles.insert(handles.end(), batch, batch + found);
    }
    // The search has to be finished before the session can start another one.
    CheckRv(m_pFunctions->C_FindObjectsFinal(session), "C_FindObjectsFinal");
}

void Slot::FreeObject(Object* object) { delete object; }

void Slot::FreeObjectList(const PKCS11Vector<Object*>& objects) {
    for (size_t i = 0; i < objects.GetSize(); ++i) delete objects.GetAt(i);
}

Object* Slot::LoadObject(CK_OBJECT_HANDLE object) {
    return ObjectLoader::Load(object, m_Session.GetHandle(), m_pFunctions);
}

// Hands back the raw result instead of throwing, because with codes such as
// CKR_ATTRIBUTE_SENSITIVE the other attributes of the request may still have been filled in.
CK_RV Slot::GetAttributeValue(CK_OBJECT_HANDLE object, CK_ATTRIBUTE* attributes, unsigned long count) {
    return m_pFunctions->C_GetAttributeValue(m_Session.GetHandle(), object, attributes, count);
}

CK_RV Slot::GetAttributeValue(const Object* object, CK_ATTRIBUTE* attributes, unsigned long count) {
    if (object == nullptr) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::GetAttributeValue");
    return GetAttributeValue(object->GetHandle(), attributes, count);
}

// Returns an array to be released with FreeAttributeTemplate and the same count; an empty template
// gives null, which that method accepts.
CK_ATTRIBUTE* Slot::CreateAttributeTemplate(AttributeTemplate& attributes) {
    const size_t n = attributes.GetSize();
    if (n == 0) return nullptr;
    // Zeroed memory leaves unfilled entries with a null pValue, so when Encode throws halfway the
    // handler can free all n entries.
    CK_ATTRIBUTE* t = static_cast<CK_ATTRIBUTE*>(std::calloc(n, sizeof(CK_ATTRIBUTE)));
    if (t == nullptr) PKCS11Exception::Throw(ErrOutOfMemory, "");
    try {
        for (size_t i = 0; i < n; ++i) t[i] = attributes.GetAt(i)->Encode();
    } catch (...) {
        FreeAttributeTemplate(t, static_cast<unsigned long>(n));
        throw;
    }
    return t;
}

void Slot::FreeAttributeTemplate(CK_ATTRIBUTE* attributes, unsigned long count) {
    if (attributes == nullptr) return;
    for (unsigned long i = 0; i < count; ++i) std::free(attributes[i].pValue);
    std::free(attributes);
}

void Slot::CreateObject(const Object* templateObject, Object** created) {
    if (templateObject == nullptr) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::CreateObject");
    m_Session.CheckState();
    // Cleared before the object is created, so a failure from here on leaves the caller with null
    // and not an old pointer.
    if (created != nullptr) *created = nullptr;
    AttributeTemplate attributes;
    templateObject->GetAttributes(attributes);
    CK_OBJECT_HANDLE handle = 0;
    {
        CryptokiTemplate t(attributes);
        CheckRv(m_pFunctions->C_CreateObject(m_Session.GetHandle(), t.Get(), t.Count(), &handle), "C_CreateObject");
    }
    if (created != nullptr) *created = ObjectLoader::Load(handle, m_Session.GetHandle(), m_pFunctions);
}

void Slot::DestroyObject(CK_OBJECT_HANDLE object) {
    CheckRv(m_pFunctions->C_DestroyObject(m_Session.GetHandle(), object), "C_DestroyObject");
}

// Removes the object from the token only; the Object in memory still belongs to the caller.
void Slot::DestroyObject(const Object* object) {
    if (object == nullptr) PKCS11Exception::Throw(ErrInvalidArgument, "Slot::DestroyObject");
    DestroyObject(object->GetHandle());
}

void Slot::Logout() { CheckRv(m_pFunctions->C_Logout(m_Session.GetHandle()), "C_Logout"); }

// Ignores the result, unlike Logout, so a failing module raises no exception here.
void Slot::LogoutQuietly() { m_pFunctions->C_Logout(m_Session.GetHandle()); }

GemaltoCardProperties Slot::GetGemaltoCardProperties() const {
    if (m_pGetCardProperty == nullptr) PKCS11Exception::Throw(ErrNotSupported, "Slot::GetGemaltoCardProperties");
    GemaltoCardProperties p = {m_slotID, m_pGetCardProperty, m_pSetCardProperty};
    return p;
}

SlotInfo Slot::GetSlotInfo() const {
    CK_SLOT_INFO info;
    CheckRv(m_pFunctions->C_GetSlotInfo(m_slotID, &info), "C_GetSlotInfo");
    return SlotInfo(&info);
}

TokenInfo Slot::GetTokenInfo() const {
    CK_TOKEN_INFO info;
    CheckRv(m_pFunctions->C_GetTokenInfo(m_slotID, &info), "C_GetTokenInfo");
    return TokenInfo(&info);
}

// Not const, unlike the slot and token queries, since CheckState may open a session.
SessionInfo Slot::GetSessionInfo() {
    m_Session.CheckState();
    return m_Session.GetSessionInfo();
}

PKCS11Vector<MechanismInfo> Slot::GetMechanisms() const {
    PKCS11Vector<MechanismInfo> result;
    CK_ULONG count = 0;
    // The first call, with a null list, only asks for the count; the second fills the list.
    CheckRv(m_pFunctions->C_GetMechanismList(m_slotID, nullptr, &count), "C_GetMechanismList");
    if (count == 0) return result;
    std::vector<CK_MECHANISM_TYPE> types;
    try {
        types.resize(count);
    } catch (const std::exception&) {
        // A count too large to allocate becomes the library's own error instead of a standard
        // exception.
        PKCS11Exception::Throw(ErrOutOfMemory, "");
    }
    CheckRv(m_pFunctions->C_GetMechanismList(m_slotID, types.data(), &count), "C_GetMechanismList");
    // The second call may report a different count; the loop must not read beyond the entries
    // allocated.
    if (count > types.size()) count = types.size();
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_MECHANISM_INFO info;
        CheckRv(m_pFunctions->C_GetMechanismInfo(m_slotID, types[i], &info), "C_GetMechanismInfo");
        result.Add(MechanismInfo(types[i], &info));
    }
    return result;
}

}  // namespace QORPKCS11Lib
