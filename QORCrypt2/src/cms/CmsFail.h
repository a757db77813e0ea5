// The error path shared by the CMS classes: an error log line, then the
// library exception.
#pragma once

#include "CryptException.h"
#include "CryptLogger.h"

namespace QORCrypt2Lib {

[[noreturn]] inline void CmsFail(const CryptLogger* log, const wchar_t* text, int code, const wchar_t* message = L"") {
    if (log != nullptr && log->IsError()) log->Error(text);
    CryptException::Throw(code, message);
}

}  // namespace QORCrypt2Lib
