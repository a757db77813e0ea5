// Example host: hands the library a logging table that prints to standard
// output and shows what the library reports about itself.
#include <cstdio>
#include <cwchar>
#include <string>

#include "QOR_LogHelper.h"
#include "qorstd/QORString.h"

namespace {

struct Channel {
    std::wstring name;
};

int Open(const wchar_t* name, void** handle) {
    *handle = new Channel{name};
    return 1;
}
int Close(void* handle) {
    delete static_cast<Channel*>(handle);
    return 1;
}
int On(void*) { return 1; }

int Print(const char* level, void* handle, const wchar_t* message) {
    std::printf("[%s] %ls: %ls\n", level, static_cast<Channel*>(handle)->name.c_str(), message);
    return 1;
}
int Fatal(void* h, const wchar_t* m) { return Print("FATAL", h, m); }
int Error(void* h, const wchar_t* m) { return Print("ERROR", h, m); }
int Warning(void* h, const wchar_t* m) { return Print("WARN ", h, m); }
int Info(void* h, const wchar_t* m) { return Print("INFO ", h, m); }
int Debug(void* h, const wchar_t* m) { return Print("DEBUG", h, m); }

const QOR_LogInterface kStdoutLog = {Open, Close, On, On, On, On, On, Fatal, Error, Warning, Info, Debug};

}  // namespace

int main() {
    QOR_LogHelper::InitInterface(&kStdoutLog);
    QOR_LogHelper::InitRootName(L"Pelmora");

    QOR_LogHelper log(L"ExampleHost");
    log.InfoFormat(L"Pelmora %s", PELMORA_VERSION);
    qorstd::QORStringW core(L"core containers, strings, exceptions and log bridge");
    log.InfoFormat(L"Components: %ls", core.c_str());
    return 0;
}
