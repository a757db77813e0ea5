// HTTP replies from a time-stamping authority: the fuzzer's bytes are what a
// loopback server answers to the client's POST, read by libcurl and the HTTP
// client (status, Content-Type, body cap), and the body goes on to the reply
// decoder. Only TspException may end an input.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TimeStampResponse.h"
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
    const std::string url = "http://127.0.0.1:" + std::to_string(g_port) + "/tsa";
    const std::wstring wurl(url.begin(), url.end());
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
