// Library records of the Cryptoki module, slot, token, session and mechanism
// descriptions, with the blank-padded texts trimmed and made wide.
#pragma once

#include "qorpkcs11/PKCS11Containers.h"
#include "qorpkcs11/PKCS11Types.h"

namespace QORPKCS11Lib {

// Turns the structures that Cryptoki fills in for a module, slot, token, session or mechanism into
// records that hold their own strings and numbers. Each constructor reads one such structure
// through a pointer, and the fields are public from then on. Flag words stay as raw bits, which
// the small query methods test on demand.
struct Version {
    unsigned char major;
    unsigned char minor;
};

class ModuleInfo {
public:
    explicit ModuleInfo(const CK_INFO* info);
    Version cryptokiVersion;
    StlStringW manufacturer;
    StlStringW libraryDescription;
    Version libraryVersion;
};

class SlotInfo {
public:
    explicit SlotInfo(const CK_SLOT_INFO* info);
    // The three slot queries return the masked bit itself, not 1. CKF_REMOVABLE_DEVICE is 2 and
    // CKF_HW_SLOT is 4, so test the results against zero.
    unsigned int IsTokenPresent() const { return flags & CKF_TOKEN_PRESENT; }
    unsigned int SupportsRemovableDevices() const { return flags & CKF_REMOVABLE_DEVICE; }
    unsigned int IsHWSlot() const { return flags & CKF_HW_SLOT; }

    StlStringW description;
    StlStringW manufacturer;
    unsigned int flags;
    Version hardwareVersion;
    Version firmwareVersion;
};

class TokenInfo {
public:
    explicit TokenInfo(const CK_TOKEN_INFO* info);
    bool HasProtectedAuthenticationPath() const { return (flags & CKF_PROTECTED_AUTHENTICATION_PATH) != 0; }

    StlStringW label;
    StlStringW manufacturer;
    StlStringW model;
    StlString serialNumber;  // raw, blanks kept
    unsigned int flags;
    // Cryptoki may report CK_UNAVAILABLE_INFORMATION in the session and memory counts, and 0 as a
    // maximum session count means effectively no limit. Check for both before doing arithmetic.
    unsigned long maxSessionCount;
    unsigned long sessionCount;
    unsigned long maxRwSessionCount;
    unsigned long rwSessionCount;
    unsigned long maxPinLen;
    unsigned long minPinLen;
    unsigned long totalPublicMemory;
    unsigned long freePublicMemory;
    unsigned long totalPrivateMemory;
    unsigned long freePrivateMemory;
    Version hardwareVersion;
    Version firmwareVersion;
    StlString utcTime;  // raw, blanks kept
};

class SessionInfo {
public:
    explicit SessionInfo(const CK_SESSION_INFO* info);
    CK_SLOT_ID slotID;
    unsigned int state;
    unsigned int flags;
    unsigned long deviceError;
};

class MechanismInfo {
public:
    // Type 0 does not mark an empty record, as it is also the number of CKM_RSA_PKCS_KEY_PAIR_GEN.
    MechanismInfo() : type(MechanismType::Type(0)), minKeySize(0), maxKeySize(0), flags(0) {}
    // The mechanism number is passed separately because CK_MECHANISM_INFO does not contain it.
    MechanismInfo(unsigned long mechanism, const CK_MECHANISM_INFO* info);
    MechanismType::Type type;
    // The unit of both key sizes, bits or bytes, depends on the mechanism.
    unsigned long minKeySize;
    unsigned long maxKeySize;
    unsigned int flags;
};

}  // namespace QORPKCS11Lib
