// Log channel of the OCSP library over the process-wide log bridge.
#pragma once

#include "qorocsp2/OcspContainers.h"
#include "x509pp/Logger.h"

namespace QOROcsp2Lib {

class OcspLogger : public x509pp::Logger {
public:
    explicit OcspLogger(const wchar_t* name) : x509pp::Logger(name) {}
    explicit OcspLogger(const StlStringW& name) : x509pp::Logger(name.c_str()) {}

    static int Initialize(const QOR_LogInterface* pInterface);

    void ErrorsOpenSSL(const StlString& message) const { x509pp::Logger::ErrorsOpenSSL(message.c_str()); }
};

}  // namespace QOROcsp2Lib
