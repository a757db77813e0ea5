// Log channel of the OCSP library over the process-wide log bridge.
#pragma once

#include "OcspStrings.h"
#include "QOR_LogHelper.h"

namespace QOROcsp2Lib {

class OcspLogger : public QOR_LogHelper {
public:
    explicit OcspLogger(const wchar_t* name) : QOR_LogHelper(name) {}
    explicit OcspLogger(const StlStringW& name) : QOR_LogHelper(name.c_str()) {}

    static int Initialize(const QOR_LogInterface* pInterface);

    // Writes message and the thread's OpenSSL error queue as one Error line,
    // then empties the queue (also when nothing is written).
    void ErrorsOpenSSL(const StlString& message) const;

    // The same for any channel of the log bridge; the CRL library's logger
    // uses it too.
    static void WriteOpenSSLErrors(const QOR_LogHelper& channel, const char* message);
};

}  // namespace QOROcsp2Lib
