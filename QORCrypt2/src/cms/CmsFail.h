// The error path shared by the CMS classes: an error log line, then the
// library exception.
#pragma once

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptLogger.h"

namespace QORCrypt2Lib {

[[noreturn]] inline void CmsFail(const CryptLogger* log, const wchar_t* text, int code, const wchar_t* message = L"") {
    if (log != nullptr && log->IsError()) log->Error(text);
    CryptException::Throw(code, message);
}

// The typed object of a signer's attribute; a missing attribute is refused
// with the caller's log line and detail.
template <class Attribute, class Raw>
Attribute ParsedAttribute(const CryptLogger* log, Raw* attribute, const wchar_t* text, const wchar_t* message) {
    if (attribute == nullptr) CmsFail(log, text, CryptException::InvalidParameter, message);
    return Attribute(attribute);
}

}  // namespace QORCrypt2Lib
