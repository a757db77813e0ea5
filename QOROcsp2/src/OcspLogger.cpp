#include "qorocsp2/OcspLogger.h"

#include <string>

#include "Utils.h"
#include "qor_openssl/qor_openssl.h"
#include "qorocsp2/QOROcsp2.h"

namespace QOROcsp2Lib {

int OcspLogger::Initialize(const QOR_LogInterface* pInterface) {
    QOR_LogHelper::InitInterface(pInterface);
    QOR_LogHelper::InitRootName(L"QOROcsp2");
    return 1;
}

}  // namespace QOROcsp2Lib

extern "C" int QOROcsp2_InitializeLogging(const QOR_LogInterface* pInterface) {
    return QOROcsp2Lib::OcspLogger::Initialize(pInterface);
}

extern "C" int QOROcsp2_Initialize(int nFlags) {
    QOR_OpenSSL_SSL_Startup();
    // A failed lock start-up frees what it made itself.
    if ((nFlags & 1) != 0 && QOR_OpenSSL_Thread_Startup() != 0) return 0;
    return 1;
}

extern "C" int QOROcsp2_Uninitialize(void) {
    // The extension methods belong to the certificate library, which may
    // still be started: freeing them here would leave its certificates
    // without their own extensions.
    return QOR_OpenSSL_Thread_Cleanup() == 0 ? 1 : 0;
}

int QOROcsp2_GetVersionString(qorstd::QORStringW* version) {
    if (version == nullptr) return 0;
    const std::string text = std::string("Version:") + "v1.0.0.0" +
                             ",Revision:" + "5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic)" +
                             ",Build date:" + "Dec  1 2026" + ",Build time:" + "19:20:35";
    *version = QOROcsp2Lib::Utils::MultiByte2WideChar(text, "UTF-8").c_str();
    return version->empty() ? 0 : 1;
}
