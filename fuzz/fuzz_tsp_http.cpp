// HTTP replies from a time-stamping authority: the fuzzer's bytes are what a
// loopback server (or proxy) answers to the client's POST, read by libcurl
// and the HTTP client (status, Content-Type, body cap), and the body goes on
// to the reply decoder. Only TspException may end an input. The client
// carries credentials (in the options, the address, the proxy's address and
// fields), and the bytes as a page are also given to the scrubber: no form
// of a credential and no Authorization value may come out of it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <cstdint>

#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <thread>
#include <vector>

#include "TimeStampResponse.h"
#include "Utils.h"
#include "qor_openssl/qor_openssl.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/QORTsp2.h"

using namespace QORTsp2Lib;

namespace {

int g_listener = -1;
int g_port = 0;

void StartUp() {
    static const bool started = [] {
        QOR_OpenSSL_Crypto_Startup();
        QORTsp2_Initialize(0);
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

std::wstring Base64(const std::string& text) {
    std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    return std::wstring(out.begin(), out.begin() + n);
}

// What the scrubber must never let through for the client set up below.
void CheckScrubbed(const CurlHttpClient& http, const wchar_t* url, int route, const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring shown = http.Scrubbed(Utils::MultiByte2WideChar(bytes, "UTF-8"), url);
    std::vector<std::wstring> secrets = {L"s3cret-pw", Base64("alice:s3cret-pw")};
    if (route != 0) secrets.insert(secrets.end(), {L"p@ss-w0rd", L"p%40ss-w0rd", Base64("bob:p@ss-w0rd")});
    if (route == 2) secrets.insert(secrets.end(), {L"px-pa55", Base64("pxuser:px-pa55")});
    for (const std::wstring& secret : secrets)
        if (shown.find(secret) != std::wstring::npos) abort();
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
    http.m_wszUser = L"alice";
    http.m_wszPassword = L"s3cret-pw";
    const std::string port = std::to_string(g_port);
    const std::string url =
        std::string("http://") + (route == 1 ? "bob:p%40ss-w0rd@" : "") + "127.0.0.1:" + port + "/tsa";
    const std::wstring wurl(url.begin(), url.end());
    if (route == 2) {
        http.m_bUseProxy = 1;
        const std::string proxy = "http://bob:p%40ss-w0rd@127.0.0.1:" + port;
        http.m_wszProxyAddress = std::wstring(proxy.begin(), proxy.end()).c_str();
        http.m_wszProxyUser = L"pxuser";
        http.m_wszProxyPassword = L"px-pa55";
    }
    CheckScrubbed(http, wurl.c_str(), route, data, size);
    const unsigned char query[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    try {
        TspArray<unsigned char> body = http.Post(wurl.c_str(), query, sizeof query);
        TimeStampResponse resp;
        resp.Decode(body);
    } catch (const TspException&) {
    }
    server.join();
    return 0;
}
