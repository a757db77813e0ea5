// Helpers shared by the sources of the PKCS#11 library.
#pragma once

#include "qorpkcs11/PKCS11Exception.h"
#include "qorpkcs11/PKCS11Slot.h"

namespace QORPKCS11Lib {

// Throws the converted code of a failed Cryptoki call named by context.
inline void CheckRv(CK_RV rv, const char* context) {
    if (rv != CKR_OK) PKCS11Exception::Throw(PKCS11Exception::ConvertCryptokiErrorCode(rv), context);
}

// A Cryptoki template made from an attribute vector, freed when it goes.
class CryptokiTemplate {
public:
    explicit CryptokiTemplate(AttributeTemplate& attributes)
        : m_pAttributes(Slot::CreateAttributeTemplate(attributes)),
          m_nCount(static_cast<unsigned long>(attributes.GetSize())) {}
    ~CryptokiTemplate() { Slot::FreeAttributeTemplate(m_pAttributes, m_nCount); }
    CK_ATTRIBUTE* Get() const { return m_pAttributes; }
    unsigned long Count() const { return m_pAttributes ? m_nCount : 0; }

private:
    CryptokiTemplate(const CryptokiTemplate&) = delete;
    CryptokiTemplate& operator=(const CryptokiTemplate&) = delete;
    CK_ATTRIBUTE* m_pAttributes;
    unsigned long m_nCount;
};

}  // namespace QORPKCS11Lib
