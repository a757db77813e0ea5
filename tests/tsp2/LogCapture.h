// A host logging table that keeps every message with its channel, all levels
// on; bound once for the whole test program.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "qorstd/QOR_LogHelper.h"

namespace tsptest {

struct LogLine {
    std::wstring channel;
    std::wstring text;
};

class LogCapture {
public:
    static LogCapture& Instance() {
        static LogCapture c;
        return c;
    }
    const QOR_LogInterface* Table() const { return &m_table; }
    std::vector<LogLine> Lines() {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_mutex);
        m_lines.clear();
    }
    std::wstring All() {
        std::wstring all;
        for (const LogLine& l : Lines()) all += l.channel + L": " + l.text + L"\n";
        return all;
    }

private:
    LogCapture() {
        m_table = QOR_LogInterface{&Open, &Close, &On, &On, &On, &On, &On, &Write, &Write, &Write, &Write, &Write};
    }
    static int Open(const wchar_t* name, void** handle) {
        *handle = new std::wstring(name);
        return 1;
    }
    static int Close(void* handle) {
        delete static_cast<std::wstring*>(handle);
        return 1;
    }
    static int On(void*) { return 1; }
    static int Write(void* handle, const wchar_t* text) {
        LogCapture& c = Instance();
        std::lock_guard<std::mutex> g(c.m_mutex);
        c.m_lines.push_back({*static_cast<std::wstring*>(handle), text ? text : L""});
        return 1;
    }

    QOR_LogInterface m_table;
    std::mutex m_mutex;
    std::vector<LogLine> m_lines;
};

}  // namespace tsptest
