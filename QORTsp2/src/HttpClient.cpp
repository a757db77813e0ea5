#include "HttpClient.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Utils.h"
#include "qor_conv.h"

namespace QORTsp2Lib {

namespace {

// What the body receiver collects inside libcurl; failures are noted here
// and reported after the transfer, never thrown through libcurl.
struct ReplySink {
    std::vector<unsigned char> body;
    size_t cap = 0;
    bool tooLarge = false;
    bool outOfMemory = false;
};

struct CurlScope {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    ~CurlScope() {
        curl_slist_free_all(headers);
        if (curl != nullptr) curl_easy_cleanup(curl);
    }
};

std::string Narrow(const StlStringW& w) { return Utils::WideChar2String(w.c_str(), false); }

void Wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

}  // namespace

CurlHttpClient::CurlHttpClient()
    : m_pLogger(new TspLogger(L"CurlHttpClient")),
      m_pCaCertificates(nullptr),
      m_nConnectTimeout(5),
      m_nTimeout(0),
      m_nLowSpeedLimit(1),
      m_nLowSpeedTime(30),
      m_nMaxReplySize(DefaultMaxReplySize) {}

CurlHttpClient::~CurlHttpClient() { delete m_pLogger; }

void CurlHttpClient::Reset() {
    HttpClient::Reset();
    m_pCaCertificates = nullptr;
    m_nConnectTimeout = 5;
    m_nTimeout = 0;
    m_nLowSpeedLimit = 1;
    m_nLowSpeedTime = 30;
    m_nMaxReplySize = DefaultMaxReplySize;
}

TspArray<unsigned char> CurlHttpClient::Get(const StlStringW& url) {
    if (url.empty()) {
        LogError(L"Server address not set");
        TspException::Throw(102, nullptr);
    }
    return Get(url.c_str());
}

TspArray<unsigned char> CurlHttpClient::Get(const wchar_t* url) { return PerformRequest(tspHttpGet, url, nullptr, 0); }

TspArray<unsigned char> CurlHttpClient::Post(const StlStringW& url, const TspArray<unsigned char>& content) {
    if (url.empty()) {
        LogError(L"Server address not set");
        TspException::Throw(102, nullptr);
    }
    if (content.IsEmpty()) {
        LogError(L"HTTP Content not set");
        TspException::Throw(102, nullptr);
    }
    return Post(url.c_str(), content.GetData(), static_cast<unsigned int>(content.GetSize()));
}

TspArray<unsigned char> CurlHttpClient::Post(const wchar_t* url, const unsigned char* data, unsigned int size) {
    return PerformRequest(tspHttpPost, url, data, size);
}

curl_slist* CurlHttpClient::AddHttpHeader(curl_slist* list, const wchar_t* name, const wchar_t* value,
                                          bool secret) const {
    std::wstring header = std::wstring(name ? name : L"") + (value ? value : L"");
    if (m_pLogger->IsDebug()) {
        const std::wstring shown = secret ? std::wstring(name ? name : L"") + L"***" : header;
        m_pLogger->DebugFormat(L"Adding header: '%ls'", shown.c_str());
    }
    std::string utf8 = Utils::WideChar2String(header.c_str(), false);
    curl_slist* head = curl_slist_append(list, utf8.c_str());
    Wipe(utf8);
    if (!header.empty()) OPENSSL_cleanse(&header[0], header.size() * sizeof(wchar_t));
    if (head == nullptr) {
        curl_slist_free_all(list);
        TspException::Throw(104, nullptr);
    }
    return head;
}

size_t CurlHttpClient::write_callback(char* ptr, size_t size, size_t nmemb, void* userdata) {
    ReplySink* sink = static_cast<ReplySink*>(userdata);
    if (sink == nullptr) return 0;
    const size_t n = size * nmemb;
    if (n == 0) return 0;
    if (n > sink->cap || sink->body.size() > sink->cap - n) {
        sink->tooLarge = true;
        return 0;
    }
    try {
        sink->body.insert(sink->body.end(), ptr, ptr + n);
    } catch (const std::bad_alloc&) {
        sink->outOfMemory = true;
        return 0;
    }
    return n;
}

CURLcode CurlHttpClient::ssl_ctx_callback(CURL*, void* sslctx, void* userptr) {
    if (userptr == nullptr) return CURLE_FAILED_INIT;
    return static_cast<CURLcode>(static_cast<CurlHttpClient*>(userptr)->InitSSLContext(static_cast<SSL_CTX*>(sslctx)));
}

int CurlHttpClient::InitSSLContext(SSL_CTX* ctx) {
    const bool haveCa = m_pCaCertificates != nullptr && !m_pCaCertificates->IsEmpty();
    const bool haveClient = m_pAuthCertificate != nullptr && m_pAuthCertificate->m_pX509 != nullptr;
    if (!haveCa && !haveClient) return CURLE_OK;
    if (ctx == nullptr) {
        LogError(L"InitSSLContext: ssl_ctx == NULL");
        return CURLE_FAILED_INIT;
    }
    if (haveCa) {
        X509_STORE* store = SSL_CTX_get_cert_store(ctx);
        if (store == nullptr) {
            LogError(L"InitSSLContext: SSL_CTX_get_cert_store returns NULL");
            return CURLE_FAILED_INIT;
        }
        // Index access: the caller's list keeps the iterator it handed out.
        for (size_t i = 0; i < m_pCaCertificates->GetSize(); ++i) {
            X509* x = m_pCaCertificates->GetAt(i).m_pX509;
            if (x == nullptr) {
                LogError(L"InitSSLContext: CA certificate is NULL.");
                return CURLE_FAILED_INIT;
            }
            X509_STORE_add_cert(store, x);
        }
        ERR_clear_error();  // a certificate already in the store is no failure
    }
    if (haveClient) {
        TspKey* key = m_pAuthCertificate->m_pPrivateKey;
        if (key == nullptr || key->m_pKey == nullptr) {
            LogError(L"InitSSLContext: Auth certificate private key is NULL.");
            return CURLE_FAILED_INIT;
        }
        if (SSL_CTX_use_certificate(ctx, m_pAuthCertificate->m_pX509) != 1) {
            LogError(L"InitSSLContext: SSL_CTX_use_certificate failed.");
            return CURLE_FAILED_INIT;
        }
        if (SSL_CTX_use_PrivateKey(ctx, key->m_pKey) != 1) {
            LogError(L"InitSSLContext: SSL_CTX_use_PrivateKey failed.");
            return CURLE_FAILED_INIT;
        }
    }
    return CURLE_OK;
}

TspArray<unsigned char> CurlHttpClient::PerformRequest(int method, const wchar_t* url, const unsigned char* data,
                                                       unsigned int size) {
    m_nLastStatus = 0;
    if (method != tspHttpGet && method != tspHttpPost) {
        LogError(L"Invalid HTTP mehod");
        TspException::Throw(102, L"Invalid HTTP method");
    }
    if (url == nullptr || *url == L'\0') {
        LogError(L"Server address not set");
        TspException::Throw(102, nullptr);
    }
    if (method == tspHttpPost) {
        if (size == 0 || data == nullptr) {
            LogError(L"HTTP Content not set");
            TspException::Throw(102, nullptr);
        }
        if (m_wszQueryContentType.empty()) {
            LogError(L"Query content-type not set");
            TspException::Throw(102, nullptr);
        }
    }
    if (m_bUseProxy && m_wszProxyAddress.empty()) {
        LogError(L"UseProxy set true, but proxy server address not set");
        TspException::Throw(102, nullptr);
    }

    char errorBuffer[CURL_ERROR_SIZE + 1];
    std::memset(errorBuffer, 0, sizeof errorBuffer);
    CurlScope s;
    s.curl = curl_easy_init();
    if (s.curl == nullptr) {
        LogError(L"CURL init failed");
        TspException::Throw(101, nullptr);
    }
    CURL* c = s.curl;
    const std::string urlUtf8 = Utils::WideChar2String(url, false);
    curl_easy_setopt(c, CURLOPT_URL, urlUtf8.c_str());
    if (m_pLogger->IsDebug()) m_pLogger->DebugFormat(L"URL: %ls", url);
    // Only the two schemes of a time-stamping authority; a configured URL
    // never reaches files or other protocols, and redirects are not followed.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);

    if (!m_wszQueryContentType.empty())
        s.headers = AddHttpHeader(s.headers, L"Content-Type: ", m_wszQueryContentType.c_str());
    if (!m_wszUser.empty()) {
        std::string credentials = Narrow(m_wszUser) + ":" + Narrow(m_wszPassword);
        char* b64 = QOR_base64_encode(reinterpret_cast<const unsigned char*>(credentials.data()), credentials.size(), 0,
                                      nullptr);
        Wipe(credentials);
        if (b64 == nullptr) TspException::Throw(104, nullptr);
        std::wstring value = Utils::MultiByte2WideChar(b64, "UTF-8");
        OPENSSL_cleanse(b64, std::strlen(b64));
        free(b64);
        try {
            s.headers = AddHttpHeader(s.headers, L"Authorization: Basic ", value.c_str(), true);
        } catch (...) {
            s.headers = nullptr;  // freed by AddHttpHeader
            throw;
        }
        OPENSSL_cleanse(&value[0], value.size() * sizeof(wchar_t));
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_nConnectTimeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(m_nTimeout));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_nLowSpeedLimit));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_nLowSpeedTime));
    const int64_t cap = m_nMaxReplySize > 0 ? m_nMaxReplySize : static_cast<int64_t>(DefaultMaxReplySize);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
    if (s.headers != nullptr) curl_easy_setopt(c, CURLOPT_HTTPHEADER, s.headers);

    // The server is always verified, against the system bundle plus the
    // configured certificates.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, ssl_ctx_callback);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);

    std::string proxy, proxyUser, proxyPassword;
    if (m_bUseProxy) {
        proxy = Narrow(m_wszProxyAddress);
        curl_easy_setopt(c, CURLOPT_PROXY, proxy.c_str());
        if (!m_wszProxyUser.empty()) {
            proxyUser = Narrow(m_wszProxyUser);
            proxyPassword = Narrow(m_wszProxyPassword);
            curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, proxyUser.c_str());
            curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, proxyPassword.c_str());
        }
        if (m_pLogger->IsDebug()) m_pLogger->DebugFormat(L"Proxy: %ls", m_wszProxyAddress.c_str());
    } else {
        // A direct connection: proxy variables of the environment are ignored.
        curl_easy_setopt(c, CURLOPT_PROXY, "");
    }

    if (method == tspHttpPost) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, data);
    }
    ReplySink sink;
    sink.cap = static_cast<size_t>(cap);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_callback);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(c);
    Wipe(proxyPassword);
    if (rc != CURLE_OK) {
        if (m_pLogger->IsError()) {
            const std::wstring msg = Utils::MultiByte2WideChar(errorBuffer, "UTF-8");
            m_pLogger->ErrorFormat(L"HTTP request failed. Result code=%d. Message=%ls", static_cast<int>(rc),
                                   msg.c_str());
        }
        if (sink.outOfMemory) TspException::Throw(104, nullptr);
        if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
            if (m_pLogger->IsError())
                m_pLogger->ErrorFormat(L"HTTP reply exceeds %lld bytes", static_cast<long long>(cap));
            TspException::Throw(105, L"Reply too large");
        }
        if (rc == CURLE_OPERATION_TIMEDOUT) TspException::Throw(127, nullptr);
        TspException::Throw(105, nullptr);
    }
    if (m_pLogger->IsDebug()) m_pLogger->Debug(L"HTTP request succesful.");

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    m_nLastStatus = status;
    if (status < 200 || status > 299) {
        if (status == 0) {
            if (m_pLogger->IsError()) m_pLogger->ErrorFormat(L"Can't get HTTP status code from reply (URL=%ls)", url);
            TspException::Throw(105, L"Can't get HTTP status code from reply");
        }
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"Server HTTP reply contains HTTP status code %ld (URL=%ls)", status, url);
        if (status != 401 && m_pLogger->IsError()) {
            // The start of the body is enough to see what the server said.
            const size_t shown = sink.body.size() < 1000 ? sink.body.size() : 1000;
            const std::string text(sink.body.begin(), sink.body.begin() + static_cast<long>(shown));
            const std::wstring body = Utils::MultiByte2WideChar(text, "UTF-8");
            m_pLogger->Error((L"HTTP body: " + body).c_str());
        }
        if (status == 503) TspException::Throw(124, nullptr);
        if (status == 401) TspException::Throw(125, nullptr);
        TspException::Throw(126, nullptr);
    }

    if (!m_wszReplyContentType.empty()) {
        char* type = nullptr;
        curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type);
        if (type == nullptr) {
            if (m_pLogger->IsError())
                m_pLogger->ErrorFormat(L"Cant't get header Content-Type from reply (URL=%ls)", url);
            TspException::Throw(117, nullptr);
        }
        if (Narrow(m_wszReplyContentType) != type) {
            if (m_pLogger->IsError()) {
                const std::wstring got = Utils::MultiByte2WideChar(type, "UTF-8");
                m_pLogger->ErrorFormat(L"HTTP reply header contains bad Content-Type '%ls' (URL=%ls)", got.c_str(),
                                       url);
            }
            TspException::Throw(117, nullptr);
        }
    }
    return TspArray<unsigned char>(sink.body.data(), sink.body.size());
}

}  // namespace QORTsp2Lib
