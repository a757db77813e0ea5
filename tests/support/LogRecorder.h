// A host logging table for tests that records every call, with a
// switchable open result and level answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QOR_LogInterface.h"

struct Recorder {
    static inline Recorder* current = nullptr;  // the one the table writes to
    std::vector<std::wstring> opened;
    std::vector<std::wstring> closed;
    std::vector<std::wstring> written;  // "<level>|<channel>|<text>"
    int openResult = 1;
    int levelAnswer = 1;
    int nextHandle = 0;
    std::vector<std::wstring> names;

    static int Open(const wchar_t* name, void** h) {
        current->opened.push_back(name);
        if (current->openResult == 0) return 0;
        current->names.push_back(name);
        *h = reinterpret_cast<void*>(static_cast<intptr_t>(current->names.size()));
        return current->openResult;
    }
    static std::wstring NameOf(void* h) { return current->names[reinterpret_cast<intptr_t>(h) - 1]; }
    static int Close(void* h) {
        current->closed.push_back(NameOf(h));
        return 1;
    }
    static int Level(void*) { return current->levelAnswer; }
    template <int L>
    static int Write(void* h, const wchar_t* m) {
        static const wchar_t* levels[] = {L"F", L"E", L"W", L"I", L"D"};
        current->written.push_back(std::wstring(levels[L]) + L"|" + NameOf(h) + L"|" + m);
        return 1;
    }
    QOR_LogInterface Table() const {
        return {Open, Close, Level, Level, Level, Level, Level, Write<0>, Write<1>, Write<2>, Write<3>, Write<4>};
    }
};
