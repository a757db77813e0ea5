// Log channel of the time-stamp, OCSP and CRL libraries: one channel of the
// process-wide log bridge, plus the dump of OpenSSL's error queue.
#pragma once

#include <string>

#include "qorstd/QOR_LogHelper.h"

namespace x509pp {

class Logger : public QOR_LogHelper {
public:
    explicit Logger(const wchar_t *name) : QOR_LogHelper(name)
    {}

    // Writes "<context> openssl errors:" and OpenSSL's error queue at error
    // level; the queue is emptied in every case. An empty context writes
    // nothing.
    void ErrorsOpenSSL(const std::string &context) const;
};

// Stands in for a channel in classes that do not log.
class NullLogger {
public:
    explicit NullLogger(const wchar_t *)
    {}
    int IsError() const
    {
        return 0;
    }
    int IsWarning() const
    {
        return 0;
    }
    int IsInfo() const
    {
        return 0;
    }
    int IsDebug() const
    {
        return 0;
    }
    void Error(const wchar_t *) const
    {}
    void Warning(const wchar_t *) const
    {}
    void Debug(const wchar_t *) const
    {}
    void ErrorFormat(const wchar_t *, ...) const
    {}
    void WarningFormat(const wchar_t *, ...) const
    {}
    void InfoFormat(const wchar_t *, ...) const
    {}
    void DebugFormat(const wchar_t *, ...) const
    {}
    void ErrorsOpenSSL(const std::string &) const;
};

}  // namespace x509pp
