#include "CrlLogger.h"

#include <sstream>

#include "Utils.h"
#include "qor_openssl/qor_openssl.h"
#include "qorgetonecrl/QORGetOneCrl.h"

namespace QORGetOneCrlLib {

int CrlLogger::Initialize(const QOR_LogInterface* pInterface) {
    QOR_LogHelper::InitInterface(pInterface);
    QOR_LogHelper::InitRootName(L"CrlLogger");
    return 1;
}

}  // namespace QORGetOneCrlLib

extern "C" int QORGetOneCrl_InitializeLogging(const QOR_LogInterface* pInterface) {
    return QORGetOneCrlLib::CrlLogger::Initialize(pInterface);
}

extern "C" int QORGetOneCrl_Initialize(int nFlags) {
    QOR_OpenSSL_SSL_Startup();
    // A failed lock start-up frees what it made itself.
    if ((nFlags & 1) != 0 && QOR_OpenSSL_Thread_Startup() != 0) return 0;
    // libcurl is started by the HTTP client on its first exchange.
    return 1;
}

extern "C" int QORGetOneCrl_Uninitialize(void) {
    // The extension methods belong to the certificate library, which may
    // still be started: freeing them here would leave its certificates
    // without their own extensions.
    return QOR_OpenSSL_Thread_Cleanup() == 0 ? 1 : 0;
}

int QORGetOneCrl_GetVersionString(qorstd::QORStringW* version) {
    if (version == nullptr) return 0;
    using QORGetOneCrlLib::Utils;
    std::wostringstream out;
    out << L"Product: " << Utils::MultiByte2WideChar("QORGetOneCrl", "UTF-8") << L"\n";
    out << L"Version: " << Utils::MultiByte2WideChar("v1.0.0.0", "UTF-8") << L"\n";
    out << L"Revision: "
        << Utils::MultiByte2WideChar("5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic)", "UTF-8") << L"\n";
    out << L"Build date: " << Utils::MultiByte2WideChar("Dec  1 2026", "UTF-8") << L"\n";
    out << L"Build time: " << Utils::MultiByte2WideChar("19:07:59", "UTF-8");
    version->append(out.str().c_str());
    return version->empty() ? 0 : 1;
}
