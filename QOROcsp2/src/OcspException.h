// The one exception class of the OCSP library. It stands alone (no base
// class); callers that treat it like the other libraries' exceptions wrap it.
#pragma once

#include "OcspStrings.h"

namespace QOROcsp2Lib {

class OcspException {
public:
    OcspException(int code, const wchar_t* detail);
    OcspException(const OcspException& other);
    OcspException& operator=(const OcspException& other);
    virtual ~OcspException();

    [[noreturn]] static void Throw(int code, const wchar_t* detail);

    // A new array (released with delete[]) holding the table text of code.
    wchar_t* GetInternalErrorDescription(int code) const;
    // The table text of code, "Unspecified error" outside the table; shared
    // with the CRL library, whose table starts with the same texts.
    static const wchar_t* DescriptionOf(int code);

    int m_nErrorCode;
    StlStringW m_wszDetail;
    wchar_t* m_pwszDescription;
};

}  // namespace QOROcsp2Lib
