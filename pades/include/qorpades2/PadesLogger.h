// Log channels of the PAdES engine, over the engine's own copy of the log bridge.
#pragma once

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

namespace QORPades2Lib {

class PadesLogger {
public:
    explicit PadesLogger(const wchar_t* name) : m_log(name) {}
    explicit PadesLogger(const qorstd::QORStringW& name) : m_log(name.c_str()) {}
    PadesLogger(const PadesLogger&) = delete;
    PadesLogger& operator=(const PadesLogger&) = delete;

    // Registers the host's table with the engine's bridge under the root
    // "QORPades2". Channels opened before stay closed. Always 1.
    static int Initialize(const QOR_LogInterface* host);

    // Writes OpenSSL's pending errors, after text, at error level and clears
    // the queue. Always 0.
    int ErrorsOpenSSL(const qorstd::QORString& text) const;

    const QORPades2Privat::QOR_LogHelper& Log() const { return m_log; }

private:
    QORPades2Privat::QOR_LogHelper m_log;
};

// Writes the engine's version at debug level once the host has asked for logging.
class VersionLogger {
public:
    VersionLogger();
    ~VersionLogger();
    VersionLogger(const VersionLogger&) = delete;
    VersionLogger& operator=(const VersionLogger&) = delete;

    void LogVersion() const;

private:
    PadesLogger* m_logger;
};

}  // namespace QORPades2Lib
