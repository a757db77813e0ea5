// One named log channel of the certificate and CMS library, over the
// library's private copy of the log bridge.
#pragma once

#include "qorcrypt2/CryptException.h"
#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

namespace QORCrypt2Lib {

class CryptLogger : public QORCrypt2Privat::QOR_LogHelper {
public:
    explicit CryptLogger(const wchar_t* name) : QORCrypt2Privat::QOR_LogHelper(name) {}
    explicit CryptLogger(const qorstd::QORStringW& name) : QORCrypt2Privat::QOR_LogHelper(name.c_str()) {}

    // Registers the host's table and the root name "QORCrypt2"; always 1.
    static int Initialize(const QOR_LogInterface* table);

    // Writes OpenSSL's pending errors after `text` at Error level, then
    // clears the queue (also when nothing was written).
    void ErrorsOpenSSL(const qorstd::QORString& text) const;
};

// Logs `logLine` at Error level (when given) and throws `code` with
// `message`: the usual way out of a check that failed.
[[noreturn]] inline void FailLogged(const CryptLogger* log, int code, const wchar_t* logLine,
                                    const wchar_t* message = L"") {
    if (log != nullptr && logLine != nullptr) log->Error(logLine);
    CryptException::Throw(code, message);
}

}  // namespace QORCrypt2Lib
