// Cryptoki types and the 32-bit enumerations of the PKCS#11 library.
#pragma once

#include <p11-kit/pkcs11.h>

namespace QORPKCS11Lib {

struct ObjectClass {
    enum Class : unsigned int {};
};
struct CertificateType {
    enum Type : unsigned int {};
};
struct CertificateCategory {
    enum Category : unsigned int {};
};
struct KeyType {
    enum Type : unsigned int {};
};
struct MechanismType {
    enum Type : unsigned int {};
};

struct UserType {
    enum Type : unsigned int { SO = 0, User = 1, ContextSpecific = 2 };
};

// A Cryptoki function of the token vendor that the library only hands on.
typedef CK_RV (*CK_VENDOR_FUNCTION)();

// The card-property pair of the vendor module: C_GetCardProperty, C_SetCardProperty.
struct CK_GEMALTO_PROPRIETARY_FUNCTION_LIST {
    CK_VENDOR_FUNCTION C_GetCardProperty;
    CK_VENDOR_FUNCTION C_SetCardProperty;
};

// C_GetSlotListEx of the vendor module.
typedef CK_RV (*CK_C_GetSlotListEx)(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slotList, CK_ULONG_PTR count, CK_BBOOL flag);

}  // namespace QORPKCS11Lib
