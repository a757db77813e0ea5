// Transport of the time-stamp client: the abstract HTTP client with the
// settings that do not depend on the URL, and its libcurl implementation.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <atomic>
#include <string>

#include "qortsp2/TspCertificate.h"
#include "qortsp2/TspContainers.h"
#include "qortsp2/TspLogger.h"

namespace QORTsp2Lib {

class HttpClient {
public:
    // What one exchange sends and accepts. A caller builds it for each
    // request, so a client that threads share is only read while it works.
    struct Exchange {
        StlStringW queryContentType;
        StlStringW replyContentType;
    };

    HttpClient() { Reset(); }
    virtual ~HttpClient() {}

    virtual TspArray<unsigned char> Get(const StlStringW& url) = 0;
    virtual TspArray<unsigned char> Get(const wchar_t* url) = 0;
    virtual TspArray<unsigned char> Post(const StlStringW& url, const TspArray<unsigned char>& content) = 0;
    virtual TspArray<unsigned char> Post(const wchar_t* url, const unsigned char* data, unsigned int size) = 0;
    // A POST with the content types of this exchange instead of the
    // client's own; a client that does not look at content types may leave
    // it to the plain Post.
    virtual TspArray<unsigned char> Post(const StlStringW& url, const TspArray<unsigned char>& content,
                                         const Exchange& exchange) {
        (void)exchange;
        return Post(url, content);
    }

    void Reset() {
        m_nLastStatus = 0;
        m_wszQueryContentType.clear();
        m_wszReplyContentType.clear();
        m_pAuthCertificate = nullptr;
        m_wszUser.clear();
        m_wszPassword.clear();
        m_wszProxyAddress.clear();
        m_wszProxyUser.clear();
        m_wszProxyPassword.clear();
        m_bUseProxy = 0;
    }

    // Whether a request to url sends a credential: a user name or password
    // of the options, user information in the address, or, through the
    // proxy, its fields or user information in its address. What a server
    // answers to such a request may repeat the credential in any encoding.
    bool CarriesCredentials(const wchar_t* url) const;

    // The HTTP status of the latest reply; requests of several threads may
    // each leave theirs.
    std::atomic<int64_t> m_nLastStatus;
    // The content types of Get and of the Post without an Exchange.
    StlStringW m_wszQueryContentType;
    StlStringW m_wszReplyContentType;
    TspCertificate* m_pAuthCertificate;
    StlStringW m_wszUser;
    StlStringW m_wszPassword;
    StlStringW m_wszProxyAddress;
    StlStringW m_wszProxyUser;
    StlStringW m_wszProxyPassword;
    int m_bUseProxy;
};

class CurlHttpClient : public HttpClient {
public:
    enum tspHttpMethod { tspHttpGet = 0, tspHttpPost = 1 };
    // A time-stamp reply is a few kilobytes, some tens with a long chain;
    // a megabyte leaves room for any real one and stops a runaway server.
    enum : int64_t { DefaultMaxReplySize = 1024 * 1024 };
    // Seconds within which every exchange ends, however the server sends
    // (nothing while it works, or a byte now and then): the one deadline
    // of an exchange, connection and TLS handshake included.
    enum : int64_t { DefaultTimeout = 60 };

    CurlHttpClient();
    ~CurlHttpClient() override;

    TspArray<unsigned char> Get(const StlStringW& url) override;
    TspArray<unsigned char> Get(const wchar_t* url) override;
    TspArray<unsigned char> Post(const StlStringW& url, const TspArray<unsigned char>& content) override;
    TspArray<unsigned char> Post(const wchar_t* url, const unsigned char* data, unsigned int size) override;
    TspArray<unsigned char> Post(const StlStringW& url, const TspArray<unsigned char>& content,
                                 const Exchange& exchange) override;
    virtual void Reset();

    // With the client's own content types.
    TspArray<unsigned char> PerformRequest(int method, const wchar_t* url, const unsigned char* data,
                                           unsigned int size);
    TspArray<unsigned char> PerformRequest(int method, const wchar_t* url, const unsigned char* data, unsigned int size,
                                           const Exchange& exchange);
    // The URL as logs and messages show it: its user information (user
    // name and password), everything between the scheme and the last '@',
    // whatever it holds, becomes "***".
    static std::wstring Redacted(const wchar_t* url);
    // A text about an exchange with url (libcurl's error text, a server's
    // words) as logs may show it: the address and the proxy redacted, and
    // their user information and the passwords replaced by "***" wherever
    // they stand, in every reading of the bytes sent: as UTF-8, as
    // ISO-8859-1 (one character a byte, as many servers decode a Basic
    // credential), percent-encoded, and the Base64 of "user:password".
    // Only a second guard: a server's words about a request that carried a
    // credential never reach the log as text at all.
    std::wstring Scrubbed(const std::wstring& text, const wchar_t* url) const;
    // The Base64 "user:password" of the Authorization header.
    std::wstring BasicCredential() const;
    // Appends "name value" to the list; the debug log shows value, or "***"
    // for a secret.
    curl_slist* AddHttpHeader(curl_slist* list, const wchar_t* name, const wchar_t* value, bool secret = false) const;

    static size_t write_callback(char* ptr, size_t size, size_t nmemb, void* userdata);
    static CURLcode ssl_ctx_callback(CURL* curl, void* sslctx, void* userptr);
    int InitSSLContext(SSL_CTX* ctx);

    TspLogger* m_pLogger;
    // Trusted in addition to the system's CA bundle; lent.
    TspVector<TspCertificate>* m_pCaCertificates;
    // Seconds to connect (TLS handshake included); within m_nTimeout.
    int64_t m_nConnectTimeout;
    // Seconds for the whole exchange; 0 or less is DefaultTimeout.
    int64_t m_nTimeout;
    // Off unless both are set above 0: a transfer slower than
    // m_nLowSpeedLimit bytes per second for m_nLowSpeedTime seconds is then
    // abandoned as a time-out too. By default only the overall deadline
    // ends an exchange, so an authority that is silent while it works
    // has the whole of it.
    int64_t m_nLowSpeedLimit;
    int64_t m_nLowSpeedTime;
    // Replies above this many bytes are refused with kReplyTooLarge.
    int64_t m_nMaxReplySize;

private:
    struct Transfer;
    void CheckRequest(int method, const wchar_t* url, const unsigned char* data, unsigned int size,
                      const Exchange& exchange) const;
    void SetHeaders(Transfer& t, const Exchange& exchange) const;
    void SetLimits(Transfer& t) const;
    void SetTls(Transfer& t);
    void SetProxy(Transfer& t) const;
    void SetBody(Transfer& t, int method, const unsigned char* data, unsigned int size) const;
    void FailTransfer(const Transfer& t, CURLcode rc) const;
    void CheckStatus(Transfer& t);
    void CheckContentType(const Transfer& t, const Exchange& exchange) const;
    std::wstring ShownContentType(const Transfer& t, const char* type) const;
    void LogError(const wchar_t* text) const {
        if (m_pLogger->IsError()) m_pLogger->Error(text);
    }
};

}  // namespace QORTsp2Lib
