/*
 * Writes log lines at five levels, from wide or narrow text, to a helper object that each Logger
 * creates and deletes. The level methods test whether their level is enabled and then pass wide
 * text to the helper. Log picks the level method from a run-time value, and Logf formats its
 * arguments first and then goes through Log.
 */
#include "qorpdfcore/Logger.h"

#include <cstdarg>
#include <cstdio>
#include <cwchar>

#include "StringUtils.h"

namespace QORPDFCoreLib {

Logger::Logger(const wchar_t* channel) : m_helper(new QOR_LogHelper(channel)) {}
Logger::Logger(const std::wstring& channel) : m_helper(new QOR_LogHelper(channel.c_str())) {}
Logger::~Logger() { delete m_helper; }

// Defines the four overloads of one level method. The string overloads forward to the pointer
// ones, so text ends at its first null character. Narrow text is converted only after the level
// test, which spares the work for a disabled level.
#define QORPDFCORE_LOGGER_LEVEL(Name, Test, Writer)                                     \
    void Logger::Name(const wchar_t* message) const {                                   \
        if (Test()) m_helper->Writer(message);                                          \
    }                                                                                   \
    void Logger::Name(const std::wstring& message) const { Name(message.c_str()); }     \
    void Logger::Name(const char* message) const {                                      \
        if (Test()) m_helper->Writer(StringUtils::MultiByte2WideChar(message).c_str()); \
    }                                                                                   \
    void Logger::Name(const std::string& message) const { Name(message.c_str()); }

QORPDFCORE_LOGGER_LEVEL(Debug, IsDebugEnabled, Debug)
QORPDFCORE_LOGGER_LEVEL(Info, IsInfoEnabled, Info)
QORPDFCORE_LOGGER_LEVEL(Warn, IsWarnEnabled, Warning)
QORPDFCORE_LOGGER_LEVEL(Error, IsErrorEnabled, Error)
QORPDFCORE_LOGGER_LEVEL(Fatal, IsFatalEnabled, Fatal)
#undef QORPDFCORE_LOGGER_LEVEL

template <class Text>
static void Dispatch(const Logger& log, Logger::logLevel level, Text message) {
    switch (level) {
        case Logger::LOG_DEBUG: log.Debug(message); break;
        case Logger::LOG_INFO: log.Info(message); break;
        case Logger::LOG_WARN: log.Warn(message); break;
        case Logger::LOG_ERROR: log.Error(message); break;
        case Logger::LOG_FATAL: log.Fatal(message); break;
        default: break;
    }
}

void Logger::Log(logLevel level, const wchar_t* message) const { Dispatch(*this, level, message); }
void Logger::Log(logLevel level, const char* message) const { Dispatch(*this, level, message); }

// Whether a line of the level is written: a line that is not is never
// formatted, so the calls on every open, save and write cost nothing with
// logging off.
static bool Enabled(const Logger& log, Logger::logLevel level) {
    switch (level) {
        case Logger::LOG_DEBUG: return log.IsDebugEnabled();
        case Logger::LOG_INFO: return log.IsInfoEnabled();
        case Logger::LOG_WARN: return log.IsWarnEnabled();
        case Logger::LOG_ERROR: return log.IsErrorEnabled();
        case Logger::LOG_FATAL: return log.IsFatalEnabled();
        // An unknown level counts as disabled, so Logf returns before formatting.
        default: return false;
    }
}

// Returns false only for a null format. True does not mean that a line was written: a disabled
// level and a failed formatting return it too.
bool Logger::Logf(logLevel level, const wchar_t* format, ...) const {
    if (format == nullptr) return false;
    if (!Enabled(*this, level)) return true;
    wchar_t buffer[FormatBufferChars];
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, FormatBufferChars, format, args);
    va_end(args);
    if (n < 0) {
        // vswprintf gives no partial text for a long result: format again
        // into a room large enough, then cut.
        va_start(args, format);
        std::wstring big(1 << 20, L'\0');
        n = std::vswprintf(&big[0], big.size(), format, args);
        va_end(args);
        // Still negative when the text does not fit the 1,048,576 characters or cannot be
        // converted: the line is dropped.
        if (n < 0) return true;
        // Keeps the same limit as the narrow version: a result of 10,000 characters is cut to
        // 8,191, a shorter one keeps its length.
        big.resize(FormatBufferChars - 1 < n ? FormatBufferChars - 1 : n);
        Log(level, big.c_str());
        return true;
    }
    Log(level, buffer);
    return true;
}

bool Logger::Logf(logLevel level, const char* format, ...) const {
    if (format == nullptr) return false;
    if (!Enabled(*this, level)) return true;
    char buffer[FormatBufferChars];
    va_list args;
    va_start(args, format);
    // Unlike vswprintf, vsnprintf keeps the part that fits and ends it with a null, so one pass is
    // enough here.
    std::vsnprintf(buffer, FormatBufferChars, format, args);  // cuts after 8,191 characters
    va_end(args);
    Log(level, buffer);
    return true;
}

}  // namespace QORPDFCoreLib
