// Log bridge: one log channel over the logging table that the host hands over.
//
// The library writes no log of its own; every message goes to the host's
// table. Three independent copies exist (the global one shared by the PDF
// core, time-stamp, OCSP and CRL libraries, and the private copies of the
// PAdES engine and the certificate library), each with its own registered
// table, root name and mutex. They are one template instantiated over a tag.
#pragma once

#include <pthread.h>
#include <cstdarg>
#include <cstddef>

#include "qorstd/QORString.h"

#include "QOR_LogInterface.h"

class QOR_LogHelper_Mutex {
public:
    QOR_LogHelper_Mutex() { pthread_mutex_init(&m_mutex, nullptr); }
    ~QOR_LogHelper_Mutex() { pthread_mutex_destroy(&m_mutex); }
    QOR_LogHelper_Mutex(const QOR_LogHelper_Mutex&) = delete;
    QOR_LogHelper_Mutex& operator=(const QOR_LogHelper_Mutex&) = delete;
    void Lock() { pthread_mutex_lock(&m_mutex); }
    void Unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};

namespace qorstd {

struct GlobalLogTag {};
struct Pades2LogTag {};
struct Crypt2LogTag {};

template <class Tag>
class BasicLogHelper {
public:
    static const wchar_t* const MSG_TOO_LONG;
    enum { FormatBufferChars = 1024 };

    // Registration affects only channels made afterwards.
    static void InitInterface(const QOR_LogInterface* table);
    static void InitRootName(const wchar_t* name);

    explicit BasicLogHelper(const wchar_t* name);
    ~BasicLogHelper();
    BasicLogHelper(const BasicLogHelper&) = delete;
    BasicLogHelper& operator=(const BasicLogHelper&) = delete;

    int IsFatal() const { return Test(m_fn.pfnIsFatal); }
    int IsError() const { return Test(m_fn.pfnIsError); }
    int IsWarning() const { return Test(m_fn.pfnIsWarning); }
    int IsInfo() const { return Test(m_fn.pfnIsInfo); }
    int IsDebug() const { return Test(m_fn.pfnIsDebug); }
    // Secrets are never logged, whatever the host's level.
    int IsDebugSecret() const { return 0; }

    void Fatal(const wchar_t* message) const { Write(m_fn.pfnFatal, message); }
    void Error(const wchar_t* message) const { Write(m_fn.pfnError, message); }
    void Warning(const wchar_t* message) const { Write(m_fn.pfnWarning, message); }
    void Info(const wchar_t* message) const { Write(m_fn.pfnInfo, message); }
    void Debug(const wchar_t* message) const { Write(m_fn.pfnDebug, message); }
    void DebugSecret(const wchar_t*) const {}

    void FatalFormat(const wchar_t* format, ...) const;
    void ErrorFormat(const wchar_t* format, ...) const;
    void WarningFormat(const wchar_t* format, ...) const;
    void InfoFormat(const wchar_t* format, ...) const;
    void DebugFormat(const wchar_t* format, ...) const;
    void DebugSecretFormat(const wchar_t*, ...) const {}

private:
    typedef int (*Writer)(void*, const wchar_t*);

    int Test(int (*fn)(void*)) const { return (m_handle != nullptr && fn != nullptr) ? fn(m_handle) : 0; }
    void Write(Writer fn, const wchar_t* message) const {
        if (m_handle != nullptr && fn != nullptr) fn(m_handle, message);
    }
    void WriteFormat(Writer fn, const wchar_t* format, va_list args) const;

    void* m_handle;
    QOR_LogInterface m_fn;

    static QOR_LogInterface s_fn;
    static QORStringW* s_rootName;
    static QOR_LogHelper_Mutex g_Mutex;
};

extern template class BasicLogHelper<GlobalLogTag>;
extern template class BasicLogHelper<Pades2LogTag>;
extern template class BasicLogHelper<Crypt2LogTag>;

}  // namespace qorstd

typedef qorstd::BasicLogHelper<qorstd::GlobalLogTag> QOR_LogHelper;

namespace QORPades2Privat {
typedef qorstd::BasicLogHelper<qorstd::Pades2LogTag> QOR_LogHelper;
}

namespace QORCrypt2Privat {
typedef qorstd::BasicLogHelper<qorstd::Crypt2LogTag> QOR_LogHelper;
}
