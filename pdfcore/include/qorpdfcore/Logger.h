// The PDF core's per-class log channel over the global log bridge.
#pragma once

#include <string>

#include "qorstd/QORString.h"
#include "qorstd/QOR_LogHelper.h"

namespace QORPDFCoreLib {

class Logger {
public:
    enum logLevel { LOG_DEBUG = 1, LOG_INFO = 2, LOG_WARN = 3, LOG_ERROR = 4, LOG_FATAL = 5 };
    enum { FormatBufferChars = 8192 };

    explicit Logger(const wchar_t* channel);
    explicit Logger(const std::wstring& channel);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // A level counts as enabled only when the host answers exactly 1.
    bool IsDebugEnabled() const { return m_helper->IsDebug() == 1; }
    bool IsInfoEnabled() const { return m_helper->IsInfo() == 1; }
    bool IsWarnEnabled() const { return m_helper->IsWarning() == 1; }
    bool IsErrorEnabled() const { return m_helper->IsError() == 1; }
    bool IsFatalEnabled() const { return m_helper->IsFatal() == 1; }

#define QORPDFCORE_LOGGER_LEVEL(Name)             \
    void Name(const wchar_t* message) const;      \
    void Name(const std::wstring& message) const; \
    void Name(const char* message) const;         \
    void Name(const std::string& message) const;
    QORPDFCORE_LOGGER_LEVEL(Debug)
    QORPDFCORE_LOGGER_LEVEL(Info)
    QORPDFCORE_LOGGER_LEVEL(Warn)
    QORPDFCORE_LOGGER_LEVEL(Error)
    QORPDFCORE_LOGGER_LEVEL(Fatal)
#undef QORPDFCORE_LOGGER_LEVEL
    void Error(const qorstd::QORStringW& message) const { Error(message.c_str()); }

    void Log(logLevel level, const wchar_t* message) const;
    void Log(logLevel level, const std::wstring& message) const { Log(level, message.c_str()); }
    void Log(logLevel level, const char* message) const;
    void Log(logLevel level, const std::string& message) const { Log(level, message.c_str()); }

    // Formats whatever the level (callers test the level before costly
    // texts); a text longer than 8,191 characters is cut. False for a null format.
    bool Logf(logLevel level, const wchar_t* format, ...) const;
    bool Logf(logLevel level, const char* format, ...) const;

private:
    QOR_LogHelper* m_helper;
};

}  // namespace QORPDFCoreLib
