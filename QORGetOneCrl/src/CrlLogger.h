// Log registration of the CRL library over the process-wide log bridge.
#pragma once

#include "qorstd/QORString.h"
#include "x509pp/Logger.h"

namespace QORGetOneCrlLib {

class CrlLogger : public x509pp::Logger {
public:
    explicit CrlLogger(const wchar_t* name) : x509pp::Logger(name) {}
    explicit CrlLogger(const qorstd::QORStringW& name) : x509pp::Logger(name.c_str()) {}

    static int Initialize(const QOR_LogInterface* pInterface);
    void ErrorsOpenSSL(const qorstd::QORString& message) const { x509pp::Logger::ErrorsOpenSSL(message.c_str()); }
};

}  // namespace QORGetOneCrlLib
