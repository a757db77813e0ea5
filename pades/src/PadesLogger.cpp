/*
 * Connects the library's log helper to a host's log interface, passes OpenSSL errors to a log and
 * writes the library version at debug level.
 */
#include "qorpades2/PadesLogger.h"

#include "qorpades2/QORPades2.h"
#include "qorstd/QOR_LogOpenSSL.h"

namespace QORPades2Lib {

// The result is 1 on every path, so it carries no information about whether host was usable.
int PadesLogger::Initialize(const QOR_LogInterface* host) {
    QORPades2Privat::QOR_LogHelper::InitInterface(host);
    QORPades2Privat::QOR_LogHelper::InitRootName(L"QORPades2");
    return 1;
}

// Returns 0 whatever was logged; a caller must not read it as a count of errors.
int PadesLogger::ErrorsOpenSSL(const qorstd::QORString& text) const {
    qorstd::LogOpenSSLErrors(m_log, text);
    return 0;
}

VersionLogger::VersionLogger() : m_logger(new PadesLogger(L"VersionLogger")) {}

VersionLogger::~VersionLogger() { delete m_logger; }

// The level is tested first so that the version string is not built when debug output is off.
void VersionLogger::LogVersion() const {
    if (!m_logger->Log().IsDebug()) return;
    m_logger->Log().Debug(L"Version info ...");
    qorstd::QORStringW text;
    QORPades2_GetVersionString(text);
    m_logger->Log().DebugFormat(L"Version: %ls", text.c_str());
}

}  // namespace QORPades2Lib
