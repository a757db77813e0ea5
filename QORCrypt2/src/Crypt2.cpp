/*
 * Starts and stops the library for a host through C entry points, with separate pairs of calls for
 * the library itself, its logging and PKCS#11. Starting prepares OpenSSL and the extension methods
 * before the time-stamp library, whose result decides the outcome. Logging runs through one global
 * channel that is replaced when the host binds its table. The PKCS#11 calls only forward to the
 * process-wide manager.
 */
#include <memory>

#include "Crypt2Version.h"
#include "Pkcs11Engine.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_x509ext.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/x509/X509Pkcs11Store.h"
#include "qorgetonecrl/QORGetOneCrl.h"
#include "qorocsp2/QOROcsp2.h"
#include "qorstd/QOR_LogOpenSSL.h"
#include "qorstd/Utils.h"
#include "qortsp2/QORTsp2.h"

// The library's global channel; made without a name, so it writes nothing
// until the host's table is bound.
std::unique_ptr<QORCrypt2Privat::QOR_LogHelper> QORCrypt2Privat_g_Log(new QORCrypt2Privat::QOR_LogHelper(nullptr));

namespace QORCrypt2Lib {

// Binds the table and root name for the class as a whole, not for one logger, so it comes before
// named channels are made.
int CryptLogger::Initialize(const QOR_LogInterface* table) {
    QORCrypt2Privat::QOR_LogHelper::InitInterface(table);
    QORCrypt2Privat::QOR_LogHelper::InitRootName(L"QORCrypt2");
    return 1;
}

void CryptLogger::ErrorsOpenSSL(const qorstd::QORString& text) const { qorstd::LogOpenSSLErrors(*this, text); }

}  // namespace QORCrypt2Lib

namespace {

const char kVersion[] = "v1.0.0.0";

}  // namespace

extern "C" int QORCrypt2_Initialize(unsigned long flags) {
    QOR_OpenSSL_Crypto_Startup();
    QORCrypt2Lib::Pkcs11Engine::LoadDynamic();
    QOR_X509Ext_CommonPkiCertHash_Add();
    QOR_X509Ext_ExpiredCertsOnCRL_Add();
    QOR_X509Ext_QorCertInterconnection_Add();
    QOR_X509Ext_QorStatements_Add();
    QOR_X509Ext_QorMobileSignature_Add();
    QOR_X509Ext_QorTwinId_Add();
    QOR_X509Ext_QcStatements_BadPDS_Add();
    QOR_X509Ext_SubjectAltName_Add();
    // Any result but 1 counts as failure and undoes the engine and OpenSSL steps above.
    if (QORTsp2_Initialize(flags) == 1) return 1;
    // Nothing stays half started: the next start adds the methods afresh.
    QORCrypt2Lib::Pkcs11Engine::Cleanup();
    QOR_OpenSSL_Crypto_Cleanup();
    return 0;
}

extern "C" int QORCrypt2_Uninitialize() {
    // Same order as the failure path of QORCrypt2_Initialize: the engine goes while OpenSSL is
    // still up. The return value is that of the time-stamp library alone.
    QORCrypt2Lib::Pkcs11Engine::Cleanup();
    QOR_OpenSSL_Crypto_Cleanup();
    return QORTsp2_Uninitialize();
}

extern "C" int QORCrypt2_InitializeLogging(const QOR_LogInterface* table, int alsoLowerLibraries) {
    if (QORCrypt2Lib::CryptLogger::Initialize(table) == 0) return 0;
    // Made only after the table is bound, and replaces the nameless helper, so the version line
    // below is the first text sent through the named channel.
    QORCrypt2Privat_g_Log.reset(new QORCrypt2Privat::QOR_LogHelper(L".QORCrypt2"));
    qorstd::QORStringW version;
    QORCrypt2_GetVersionString(version);
    QORCrypt2Privat_g_Log->Debug(version.c_str());
    if (!alsoLowerLibraries) return 1;
    // The lower libraries are bound in turn and the first 0 ends the call; what was bound before
    // it, this library's channel included, stays bound.
    if (QORGetOneCrl_InitializeLogging(table) == 0) return 0;
    if (QOROcsp2_InitializeLogging(table) == 0) return 0;
    return QORTsp2_InitializeLogging(table);
}

extern "C" int QORCrypt2_UnInitializeLogging() {
    // Leaves the global pointer null, not the nameless helper of program start, so nothing may log
    // through it until QORCrypt2_InitializeLogging runs again. The lower libraries' logging is
    // untouched.
    QORCrypt2Privat_g_Log.reset();
    return 1;
}

int QORCrypt2_GetVersionString(qorstd::QORStringW& out) {
    qorstd::QORStringW text(L"Version:");
    text += qorstd::Utils::MultiByte2WideChar(kVersion, "UTF-8");
    text += L",Revision:";
    text += qorstd::Utils::MultiByte2WideChar(QORCRYPT2_REVISION, "UTF-8");
    text += L",Build date:";
    text += qorstd::Utils::MultiByte2WideChar(__DATE__, "UTF-8");
    text += L",Build time:";
    text += qorstd::Utils::MultiByte2WideChar(__TIME__, "UTF-8");
    out = text;
    return out.empty() ? 0 : 1;
}

extern "C" int QORCrypt2_InitializePkcs11(const wchar_t* modulePath, const wchar_t* enginePath) {
    return QORCrypt2Lib::Pkcs11Manager::Instance().Initialize(modulePath, enginePath);
}

// QORCrypt2_Uninitialize does not call this, so a host that loaded a module ends it separately.
extern "C" int QORCrypt2_UninitializePkcs11() { return QORCrypt2Lib::Pkcs11Manager::Instance().Finalize(); }
