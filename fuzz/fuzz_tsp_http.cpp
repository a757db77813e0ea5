// HTTP replies from a time-stamping authority: the fuzzer's bytes are what a
// loopback server (or proxy) answers to the client's POST, read by libcurl
// and the HTTP client (status, Content-Type, body cap), and the body goes on
// to the reply decoder. Only TspException may end an input. The client
// carries credentials, ASCII or not (in the options, the address, the
// proxy's address and fields), or none: no reading of one (UTF-8,
// ISO-8859-1, percent-encoded, Base64) may reach the log, every level on,
// or the error's texts. The bytes as a page, read as UTF-8 and as
// ISO-8859-1, are also given to the scrubber: no reading of a credential and
// no Authorization value may come out of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "CredentialReadings.h"
#include "TimeStampResponse.h"
#include "Utils.h"
#include "qor_openssl/qor_openssl.h"
#include "qorstd/QOR_LogHelper.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/QORTsp2.h"

using namespace QORTsp2Lib;

namespace {

// Every line the time-stamp library logs, every level on.
std::wstring g_log;
int LogOpen(const wchar_t*, void** handle) {
    static int anchor = 0;
    if (handle != nullptr) *handle = &anchor;
    return 1;
}
int LogClose(void*) { return 1; }
int LogOn(void*) { return 1; }
int LogWrite(void*, const wchar_t* text) {
    if (text != nullptr) g_log.append(text).append(L"\n");
    return 1;
}
const QOR_LogInterface kCapture = {&LogOpen, &LogClose, &LogOn,    &LogOn,    &LogOn,    &LogOn,
                                   &LogOn,   &LogWrite, &LogWrite, &LogWrite, &LogWrite, &LogWrite};

int g_listener = -1;
int g_port = 0;

void StartUp() {
    static const bool started = [] {
        QOR_OpenSSL_Crypto_Startup();
        QORTsp2_Initialize(0);
        QORTsp2_InitializeLogging(&kCapture);
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        g_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(g_listener, 4);
        socklen_t n = sizeof a;
        getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &n);
        g_port = ntohs(a.sin_port);
        return true;
    }();
    (void)started;
}

// Accepts one connection, reads the request head and body, answers with the
// fuzzer's bytes and closes.
void Serve(const std::vector<uint8_t>& reply) {
    pollfd p{g_listener, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return;
    const int c = accept(g_listener, nullptr, nullptr);
    if (c < 0) return;
    std::string got;
    char buf[4096];
    size_t want = std::string::npos;
    while (true) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 1000) <= 0) break;
        const ssize_t r = recv(c, buf, sizeof buf, 0);
        if (r <= 0) break;
        got.append(buf, static_cast<size_t>(r));
        const size_t head = got.find("\r\n\r\n");
        if (head != std::string::npos && want == std::string::npos) {
            const size_t cl = got.find("Content-Length: ");
            want = head + 4 + (cl != std::string::npos ? std::stoul(got.substr(cl + 16)) : 0);
        }
        if (want != std::string::npos && got.size() >= want) break;
    }
    size_t off = 0;
    while (off < reply.size()) {
        const ssize_t w = send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
        if (w <= 0) break;
        off += static_cast<size_t>(w);
    }
    shutdown(c, SHUT_WR);
    close(c);
}

std::wstring Latin1(const std::string& bytes) {
    std::wstring out;
    for (unsigned char c : bytes) out += static_cast<wchar_t>(c);
    return out;
}

void AddReadings(std::vector<std::wstring>& secrets, const std::string& sent) {
    if (sent.empty()) return;
    for (std::wstring& reading : tsptest::CredentialReadings(sent)) secrets.push_back(std::move(reading));
}

bool ShowsAny(const std::wstring& text, const std::vector<std::wstring>& secrets) {
    for (const std::wstring& secret : secrets)
        if (text.find(secret) != std::wstring::npos) return true;
    return false;
}

// What the scrubber must never let through: no reading of a credential and
// no Authorization value, in the page read as UTF-8 or as ISO-8859-1.
void CheckScrubbed(const CurlHttpClient& http, const wchar_t* url, const std::vector<std::wstring>& secrets,
                   const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (const std::wstring& page : {Utils::MultiByte2WideChar(bytes, "UTF-8"), Latin1(bytes)}) {
        const std::wstring shown = http.Scrubbed(page, url);
        if (ShowsAny(shown, secrets)) abort();
        std::wstring lower(shown);
        for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        for (size_t at = lower.find(L"authorization"); at != std::wstring::npos;
             at = lower.find(L"authorization", at + 1)) {
            size_t i = at + 13;
            while (i < lower.size() && (lower[i] == L' ' || lower[i] == L'\t')) ++i;
            if (i >= lower.size() || lower[i] != L':') continue;
            size_t end = lower.find_first_of(L"\r\n", i);
            if (end == std::wstring::npos) end = lower.size();
            const std::wstring value = lower.substr(i + 1, end - i - 1);
            if (value != L" ***" && value.find_first_not_of(L" \t") != std::wstring::npos) abort();
        }
    }
}

// Credentials of one input: in the options, in the address's user
// information (as written, percent-encoded), in the proxy fields; and the
// "user:password" bytes each is sent as. The last set carries none.
struct Credentials {
    const wchar_t *user, *password;
    const char* userInfo;
    const wchar_t *proxyUser, *proxyPassword;
    const char *sentOptions, *sentUserInfo, *sentProxy;
};
const Credentials kCredentials[] = {
    {L"alice", L"s3cret-pw", "bob:p%40ss-w0rd@", L"pxuser", L"px-pa55", "alice:s3cret-pw", "bob:p@ss-w0rd",
     "pxuser:px-pa55"},
    {L"alice", L"s3cr\u00e9t-pw", "bob:p%E4ss%40w0rd@", L"pxuser", L"px-pa\u00dfzw0rd", "alice:s3cr\xC3\xA9t-pw",
     "bob:p\xE4ss@w0rd", "pxuser:px-pa\xC3\x9Fzw0rd"},
    {L"alice", L"\u00e4\u00e9", "bob:p%C3%A4ss-w0rd@", L"pxuser", L"\u00e4", "alice:\xC3\xA4\xC3\xA9",
     "bob:p\xC3\xA4ss-w0rd", "pxuser:\xC3\xA4"},
    {L"", L"", "", L"", L"", "", "", ""},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartUp();
    std::vector<uint8_t> reply(data, data + size);
    std::thread server(Serve, std::cref(reply));
    CurlHttpClient http;
    http.m_nTimeout = 3;
    http.m_nMaxReplySize = 64 * 1024;
    http.m_wszQueryContentType = L"application/timestamp-query";
    http.m_wszReplyContentType = (size % 2) ? L"application/timestamp-reply" : L"";
    // Credentials from the options, in the address (percent-encoded), or
    // for a proxy (the same loopback server) in its address and fields.
    const int route = static_cast<int>(size % 3);
    const Credentials& c = kCredentials[(size / 3) % (sizeof kCredentials / sizeof kCredentials[0])];
    http.m_wszUser = c.user;
    http.m_wszPassword = c.password;
    std::vector<std::wstring> secrets;
    AddReadings(secrets, c.sentOptions);
    const std::string port = std::to_string(g_port);
    const std::string url = std::string("http://") + (route == 1 ? c.userInfo : "") + "127.0.0.1:" + port + "/tsa";
    const std::wstring wurl = Utils::MultiByte2WideChar(url, "UTF-8");
    if (route == 1) AddReadings(secrets, c.sentUserInfo);
    if (route == 2) {
        http.m_bUseProxy = 1;
        const std::string proxy = std::string("http://") + c.userInfo + "127.0.0.1:" + port;
        http.m_wszProxyAddress = Utils::MultiByte2WideChar(proxy, "UTF-8").c_str();
        http.m_wszProxyUser = c.proxyUser;
        http.m_wszProxyPassword = c.proxyPassword;
        AddReadings(secrets, c.sentUserInfo);
        AddReadings(secrets, c.sentProxy);
    }
    CheckScrubbed(http, wurl.c_str(), secrets, data, size);
    const unsigned char query[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    g_log.clear();
    std::wstring texts;
    try {
        TspArray<unsigned char> body = http.Post(wurl.c_str(), query, sizeof query);
        TimeStampResponse resp;
        resp.Decode(body);
    } catch (const TspException& e) {
        texts = std::wstring(e.GetDescription()) + L"\n" + (e.GetDetail() != nullptr ? e.GetDetail() : L"");
    }
    server.join();
    // Neither the log nor the error's texts show any reading of a credential.
    if (ShowsAny(g_log, secrets) || ShowsAny(texts, secrets)) abort();
    return 0;
}
