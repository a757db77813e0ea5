/*
 * Routes formatted wide-character messages to a logging back end supplied as a table of function
 * pointers. Each tag has its own table, root name and mutex. A helper copies the table when
 * constructed, so a table must be installed first; later changes affect only helpers built
 * afterwards. Without an open handle, writes do nothing.
 */
#include "qorstd/QOR_LogHelper.h"

#include <cstring>
#include <cwchar>

namespace qorstd {

template <class Tag>
const wchar_t* const BasicLogHelper<Tag>::MSG_TOO_LONG = L"Message too long.";

template <class Tag>
QOR_LogInterface BasicLogHelper<Tag>::s_fn = {};

// Never destroyed: channels may be opened from other static destructors at
// process exit, after a destroyed root name would already be gone.
template <class Tag>
QORStringW* BasicLogHelper<Tag>::s_rootName = new QORStringW();

template <class Tag>
QOR_LogHelper_Mutex BasicLogHelper<Tag>::g_Mutex;

namespace {
class Guard {
public:
    explicit Guard(QOR_LogHelper_Mutex& m) : m_m(m) { m_m.Lock(); }
    ~Guard() { m_m.Unlock(); }

private:
    QOR_LogHelper_Mutex& m_m;
};
}  // namespace

template <class Tag>
void BasicLogHelper<Tag>::InitInterface(const QOR_LogInterface* table) {
    Guard lock(g_Mutex);
    if (table == nullptr)
        std::memset(&s_fn, 0, sizeof(s_fn));
    else
        s_fn = *table;
}

template <class Tag>
void BasicLogHelper<Tag>::InitRootName(const wchar_t* name) {
    Guard lock(g_Mutex);
    *s_rootName = (name != nullptr) ? name : L"";
}

// With root "App", "Sign" opens "App.Sign" and ".Sign" opens "Sign"; "." alone opens nothing.
template <class Tag>
BasicLogHelper<Tag>::BasicLogHelper(const wchar_t* name) : m_handle(nullptr), m_fn() {
    QORStringW root;
    {
        // Table and root are copied under one lock, which is released before pfnOpen runs, so the
        // callback never executes with g_Mutex held.
        Guard lock(g_Mutex);
        if (s_fn.pfnOpen != nullptr) {
            m_fn = s_fn;
            root = *s_rootName;
        }
    }
    if (name == nullptr || m_fn.pfnOpen == nullptr || name[0] == L'\0') return;
    QORStringW channel;
    if (std::wcscmp(name, L".") == 0) return;
    if (name[0] == L'.') {
        channel = name + 1;
    } else if (!root.empty()) {
        channel = root;
        channel += L".";
        channel += name;
    } else {
        channel = name;
    }
    void* h = nullptr;
    // Zero means failure: whatever was stored in h is then ignored and m_handle stays null.
    if (m_fn.pfnOpen(channel.c_str(), &h) != 0) m_handle = h;
}

template <class Tag>
BasicLogHelper<Tag>::~BasicLogHelper() {
    // Closes through the copied table, so the handle returns to the back end that opened it even
    // if s_fn has since been replaced.
    if (m_handle != nullptr && m_fn.pfnClose != nullptr) m_fn.pfnClose(m_handle);
}

template <class Tag>
void BasicLogHelper<Tag>::WriteFormat(Writer fn, const wchar_t* format, va_list args) const {
    if (m_handle == nullptr || fn == nullptr) return;
    wchar_t buffer[FormatBufferChars];
    // A null format, a failed or overflowing conversion and an empty result all end with n below
    // 1, and MSG_TOO_LONG is sent instead of the buffer.
    int n = (format != nullptr) ? std::vswprintf(buffer, FormatBufferChars, format, args) : -1;
    fn(m_handle, n < 1 ? MSG_TOO_LONG : buffer);
}

// An empty slot is passed on as null, which WriteFormat drops.
#define QOR_LOG_FORMAT_MEMBER(Name, Slot)                              \
    template <class Tag>                                               \
    void BasicLogHelper<Tag>::Name(const wchar_t* format, ...) const { \
        va_list args;                                                  \
        va_start(args, format);                                        \
        WriteFormat(m_fn.Slot, format, args);                          \
        va_end(args);                                                  \
    }

QOR_LOG_FORMAT_MEMBER(FatalFormat, pfnFatal)
QOR_LOG_FORMAT_MEMBER(ErrorFormat, pfnError)
QOR_LOG_FORMAT_MEMBER(WarningFormat, pfnWarning)
QOR_LOG_FORMAT_MEMBER(InfoFormat, pfnInfo)
QOR_LOG_FORMAT_MEMBER(DebugFormat, pfnDebug)

#undef QOR_LOG_FORMAT_MEMBER

template class BasicLogHelper<GlobalLogTag>;
// The member templates are defined in this source file, so a new tag needs its own instantiation
// here to link.
template class BasicLogHelper<Pades2LogTag>;
template class BasicLogHelper<Crypt2LogTag>;

}  // namespace qorstd
