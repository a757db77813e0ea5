#include "qortsp2/QORTsp2.h"

#include <string>

#include "Utils.h"
#include "qor_openssl/qor_openssl.h"
#include "qortsp2/TspLogger.h"

extern "C" int QORTsp2_Initialize(unsigned long flags) {
    QOR_OpenSSL_SSL_Startup();
    // A failed lock start-up frees what it made itself.
    if ((flags & 1) != 0 && QOR_OpenSSL_Thread_Startup() != 0) return 0;
    return 1;
}

extern "C" int QORTsp2_Uninitialize(void) {
    // The extension methods belong to the certificate library, which may
    // still be started: freeing them here would leave its certificates
    // without their own extensions.
    return QOR_OpenSSL_Thread_Cleanup() == 0 ? 1 : 0;
}

extern "C" int QORTsp2_InitializeLogging(const QOR_LogInterface* table) {
    return QORTsp2Lib::TspLogger::Initialize(table);
}

int QORTsp2_GetVersionString(qorstd::QORStringW* out) {
    if (out == nullptr) return 0;
    const std::string text = std::string("Version:") + "v1.0.0.0" +
                             ",Revision:" + "5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic)" +
                             ",Build date:" + "Dec  1 2026" + ",Build time:" + "19:28:50";
    const std::wstring wide = QORTsp2Lib::Utils::MultiByte2WideChar(text, "UTF-8");
    *out = wide.c_str();
    return out->empty() ? 0 : 1;
}
