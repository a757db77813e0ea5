// The one exception class of the OCSP library. It stands alone (no base
// class); callers that treat it like the other libraries' exceptions wrap it.
#pragma once

#include "x509pp/Exception.h"

namespace QOROcsp2Lib {

struct OcspErrorTable {
    // The table text of code, "Unspecified error" outside the table. The CRL
    // library's table starts with the same texts.
    static const wchar_t* Describe(int code);
};

typedef x509pp::BasicException<OcspErrorTable> OcspException;

}  // namespace QOROcsp2Lib
