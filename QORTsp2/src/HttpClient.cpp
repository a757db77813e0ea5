#include "qortsp2/HttpClient.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>
#include <string>
#include <vector>

#include "CurlLibrary.h"
#include "Utils.h"
#include "qor_common/qor_conv.h"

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

// libcurl as loaded by PerformRequest, which refuses before any of its
// calls when it cannot be.
const CurlLibrary& Curl() { return *CurlLibrary::Get(nullptr); }

struct CurlScope {
    CURL* curl = nullptr;
    curl_slist* headers = nullptr;
    ~CurlScope() {
        if (headers != nullptr) Curl().slist_free_all(headers);
        if (curl != nullptr) Curl().easy_cleanup(curl);
    }
};

std::string Narrow(const StlStringW& w) { return Utils::WideChar2String(w.c_str(), false); }

void Wipe(std::string& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

void Wipe(std::wstring& s) {
    if (!s.empty()) OPENSSL_cleanse(&s[0], s.size() * sizeof(wchar_t));
    s.clear();
}

// Where the user information of an address starts (after the scheme, or at
// its start when it has none, as a proxy may be given) and the '@' that
// ends it; npos when it has none. The information ends at the last '@' of
// the whole text: a password may hold '/', '?', '#' or '@' unencoded, and
// showing more of a path or query as *** than needed does no harm.
size_t UserInfoEnd(const std::wstring& u, size_t& start) {
    const size_t scheme = u.find(L"://");
    start = scheme == std::wstring::npos ? 0 : scheme + 3;
    const size_t at = u.rfind(L'@');
    return at == std::wstring::npos || at < start ? std::wstring::npos : at;
}

// Whether the text as an address holds user information (see UserInfoEnd).
bool HasUserInfo(const wchar_t* u) {
    if (u == nullptr) return false;
    const wchar_t* scheme = std::wcsstr(u, L"://");
    const wchar_t* start = scheme == nullptr ? u : scheme + 3;
    const wchar_t* at = std::wcsrchr(u, L'@');
    return at != nullptr && at >= start;
}

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    if (what.empty()) return;
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The bytes an address's user information stands for: libcurl decodes
// "%40" to '@' before it sends the name and the password. A '%' not
// followed by two hex digits stays as it is.
std::string PercentDecoded(const std::string& text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring Base64Wide(const std::string& bytes) {
    char* b64 = QOR_base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0, nullptr);
    if (b64 == nullptr) TspException::Throw(kOutOfMemory, nullptr);
    std::wstring value = Utils::MultiByte2WideChar(b64, "UTF-8");
    OPENSSL_cleanse(b64, std::strlen(b64));
    free(b64);
    return value;
}

// The ways bytes a credential was sent as may come back in a wide text: read
// as UTF-8 (when they are), read as ISO-8859-1 (a character a byte, as many
// servers decode a Basic credential: "Ã¤" for a UTF-8 "ä", "ä" for a
// percent-decoded "%E4", and no sequence UTF-8 would refuse) and, with
// percent, percent-encoded (every byte but the unreserved ones, in upper-
// and in lower-case hex digits).
void AddReadings(std::vector<std::wstring>& secrets, const std::string& bytes, bool percent) {
    if (bytes.empty()) return;
    secrets.push_back(Utils::MultiByte2WideChar(bytes, "UTF-8"));
    std::wstring latin1;
    latin1.reserve(bytes.size());
    for (const char c : bytes) latin1 += static_cast<wchar_t>(static_cast<unsigned char>(c));
    secrets.push_back(std::move(latin1));
    if (!percent) return;
    for (const char* digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
        std::wstring encoded;
        encoded.reserve(3 * bytes.size());
        for (const char c : bytes) {
            const unsigned char b = static_cast<unsigned char>(c);
            if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                (b != 0 && std::strchr("-._~", b) != nullptr)) {
                encoded += static_cast<wchar_t>(b);
            } else {
                encoded += L'%';
                encoded += static_cast<wchar_t>(digits[b >> 4]);
                encoded += static_cast<wchar_t>(digits[b & 15]);
            }
        }
        secrets.push_back(std::move(encoded));
    }
}

// Every form in which one user name and password may come back in a text:
// the readings of the password and of "user:password", both as given and
// percent-decoded (what libcurl sends of an address's user information),
// and the Base64 of either pair (what a Basic header carries).
void AddCredential(std::vector<std::wstring>& secrets, std::string user, std::string password) {
    if (user.empty() && password.empty()) return;
    for (int decoded = 0; decoded < 2; ++decoded) {
        std::string pair = user + ":" + password;
        AddReadings(secrets, password, true);
        AddReadings(secrets, pair, false);
        secrets.push_back(Base64Wide(pair));
        Wipe(pair);
        std::string plainUser = PercentDecoded(user), plainPassword = PercentDecoded(password);
        Wipe(user);
        Wipe(password);
        user.swap(plainUser);
        password.swap(plainPassword);
    }
    Wipe(user);
    Wipe(password);
}

bool IsHeaderSpace(wchar_t c) { return c == L' ' || c == L'\t'; }

// Blanks the value of every "Authorization:" header line in the text (the
// name matched in any case, "Proxy-Authorization:" included) up to the end
// of its line, whatever scheme and credential it carries.
void BlankAuthorizationLines(std::wstring& text) {
    static const wchar_t kName[] = L"authorization";
    const size_t nameLength = sizeof kName / sizeof kName[0] - 1;
    for (size_t at = 0; at + nameLength <= text.size(); ++at) {
        size_t i = 0;
        while (i < nameLength && static_cast<wchar_t>(std::towlower(static_cast<wint_t>(text[at + i]))) == kName[i])
            ++i;
        if (i < nameLength) continue;
        size_t colon = at + nameLength;
        while (colon < text.size() && IsHeaderSpace(text[colon])) ++colon;
        if (colon >= text.size() || text[colon] != L':') continue;
        size_t end = colon + 1;
        while (end < text.size() && text[end] != L'\r' && text[end] != L'\n') ++end;
        if (end > colon + 1 && !std::all_of(text.begin() + static_cast<long>(colon) + 1,
                                            text.begin() + static_cast<long>(end), IsHeaderSpace)) {
            OPENSSL_cleanse(&text[colon + 1], (end - colon - 1) * sizeof(wchar_t));
            text.replace(colon + 1, end - colon - 1, L" ***");
        }
        at = colon;
    }
}

}  // namespace

CurlHttpClient::CurlHttpClient()
    : m_pLogger(new TspLogger(L"CurlHttpClient")),
      m_pCaCertificates(nullptr),
      m_nConnectTimeout(5),
      m_nTimeout(DefaultTimeout),
      m_nLowSpeedLimit(0),
      m_nLowSpeedTime(0),
      m_nMaxReplySize(DefaultMaxReplySize) {}

CurlHttpClient::~CurlHttpClient() { delete m_pLogger; }

void CurlHttpClient::Reset() {
    HttpClient::Reset();
    m_pCaCertificates = nullptr;
    m_nConnectTimeout = 5;
    m_nTimeout = DefaultTimeout;
    m_nLowSpeedLimit = 0;
    m_nLowSpeedTime = 0;
    m_nMaxReplySize = DefaultMaxReplySize;
}

TspArray<unsigned char> CurlHttpClient::Get(const StlStringW& url) { return Get(url.c_str()); }

TspArray<unsigned char> CurlHttpClient::Get(const wchar_t* url) { return PerformRequest(tspHttpGet, url, nullptr, 0); }

TspArray<unsigned char> CurlHttpClient::Post(const StlStringW& url, const TspArray<unsigned char>& content) {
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
    curl_slist* head = Curl().slist_append(list, utf8.c_str());
    Wipe(utf8);
    if (!header.empty()) OPENSSL_cleanse(&header[0], header.size() * sizeof(wchar_t));
    if (head == nullptr) {
        Curl().slist_free_all(list);
        TspException::Throw(kOutOfMemory, nullptr);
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

// The state of one exchange: libcurl's handle and header list, the strings
// libcurl reads during the transfer, and what it collects.
struct CurlHttpClient::Transfer {
    CurlScope s;
    char errorBuffer[CURL_ERROR_SIZE + 1] = {};
    ReplySink sink;
    std::string url;
    std::wstring rawUrl, shownUrl;
    std::string proxy, proxyUser, proxyPassword;
    // The request sends a credential: the server's words stay out of the log.
    bool credentials = false;
    // The address and the proxy may carry credentials.
    ~Transfer() {
        Wipe(url);
        Wipe(rawUrl);
        Wipe(proxy);
        Wipe(proxyPassword);
    }
};

bool HttpClient::CarriesCredentials(const wchar_t* url) const {
    if (!m_wszUser.empty() || !m_wszPassword.empty() || HasUserInfo(url)) return true;
    if (!m_bUseProxy) return false;
    return !m_wszProxyUser.empty() || !m_wszProxyPassword.empty() || HasUserInfo(m_wszProxyAddress.c_str());
}

std::wstring CurlHttpClient::Redacted(const wchar_t* url) {
    std::wstring u = url != nullptr ? url : L"";
    size_t start = 0;
    const size_t at = UserInfoEnd(u, start);
    if (at == std::wstring::npos) return u;
    return u.substr(0, start) + L"***" + u.substr(at);
}

std::wstring CurlHttpClient::BasicCredential() const {
    std::string credentials = Narrow(m_wszUser) + ":" + Narrow(m_wszPassword);
    std::wstring value;
    try {
        value = Base64Wide(credentials);
    } catch (...) {
        Wipe(credentials);
        throw;
    }
    Wipe(credentials);
    return value;
}

std::wstring CurlHttpClient::Scrubbed(const std::wstring& text, const wchar_t* url) const {
    std::wstring out = text;
    // A server's or a proxy's page may repeat the request's headers: their
    // credential lines go whole, whoever made them.
    BlankAuthorizationLines(out);
    // The addresses as given (libcurl quotes them whole), then every form
    // of every credential the client may have sent: the options' user and
    // password, the proxy fields, and the user information of the address
    // and of the proxy's address (sent percent-decoded).
    std::vector<std::wstring> secrets;
    for (const std::wstring& address :
         {std::wstring(url != nullptr ? url : L""), std::wstring(m_wszProxyAddress.c_str())}) {
        size_t start = 0;
        const size_t at = UserInfoEnd(address, start);
        if (at == std::wstring::npos) continue;
        ReplaceAll(out, address, Redacted(address.c_str()));
        std::wstring info = address.substr(start, at - start);
        secrets.push_back(info);
        std::string bytes = Utils::WideChar2String(info.c_str(), false);
        std::string decoded = PercentDecoded(bytes);
        AddReadings(secrets, decoded, false);
        Wipe(decoded);
        const size_t colon = bytes.find(':');
        AddCredential(secrets, bytes.substr(0, colon), colon == std::string::npos ? "" : bytes.substr(colon + 1));
        Wipe(bytes);
        Wipe(info);
    }
    AddCredential(secrets, Narrow(m_wszUser), Narrow(m_wszPassword));
    AddCredential(secrets, Narrow(m_wszProxyUser), Narrow(m_wszProxyPassword));
    std::sort(secrets.begin(), secrets.end(),
              [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (std::wstring& secret : secrets) {
        ReplaceAll(out, secret, L"***");
        Wipe(secret);
    }
    return out;
}

TspArray<unsigned char> CurlHttpClient::Post(const StlStringW& url, const TspArray<unsigned char>& content,
                                             const Exchange& exchange) {
    return PerformRequest(tspHttpPost, url.c_str(), content.GetData(), static_cast<unsigned int>(content.GetSize()),
                          exchange);
}

TspArray<unsigned char> CurlHttpClient::PerformRequest(int method, const wchar_t* url, const unsigned char* data,
                                                       unsigned int size) {
    Exchange own;
    own.queryContentType = m_wszQueryContentType;
    own.replyContentType = m_wszReplyContentType;
    return PerformRequest(method, url, data, size, own);
}

void CurlHttpClient::CheckRequest(int method, const wchar_t* url, const unsigned char* data, unsigned int size,
                                  const Exchange& exchange) const {
    if (method != tspHttpGet && method != tspHttpPost) {
        LogError(L"Invalid HTTP mehod");
        TspException::Throw(kBadParameter, L"Invalid HTTP method");
    }
    if (url == nullptr || *url == L'\0') {
        LogError(L"Server address not set");
        TspException::Throw(kBadParameter, nullptr);
    }
    if (method == tspHttpPost) {
        if (size == 0 || data == nullptr) {
            LogError(L"HTTP Content not set");
            TspException::Throw(kBadParameter, nullptr);
        }
        if (exchange.queryContentType.empty()) {
            LogError(L"Query content-type not set");
            TspException::Throw(kBadParameter, nullptr);
        }
    }
    if (m_bUseProxy && m_wszProxyAddress.empty()) {
        LogError(L"UseProxy set true, but proxy server address not set");
        TspException::Throw(kBadParameter, nullptr);
    }
}

void CurlHttpClient::SetHeaders(Transfer& t, const Exchange& exchange) const {
    if (!exchange.queryContentType.empty())
        t.s.headers = AddHttpHeader(t.s.headers, L"Content-Type: ", exchange.queryContentType.c_str());
    if (!m_wszUser.empty()) {
        std::wstring value = BasicCredential();
        try {
            t.s.headers = AddHttpHeader(t.s.headers, L"Authorization: Basic ", value.c_str(), true);
        } catch (...) {
            t.s.headers = nullptr;  // freed by AddHttpHeader
            throw;
        }
        OPENSSL_cleanse(&value[0], value.size() * sizeof(wchar_t));
    }
    if (t.s.headers != nullptr) Curl().easy_setopt(t.s.curl, CURLOPT_HTTPHEADER, t.s.headers);
}

void CurlHttpClient::SetLimits(Transfer& t) const {
    CURL* c = t.s.curl;
    // However the server sends (nothing, or a byte now and then), the
    // exchange ends by the overall deadline.
    const int64_t timeout = m_nTimeout > 0 ? m_nTimeout : static_cast<int64_t>(DefaultTimeout);
    Curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(m_nConnectTimeout));
    Curl().easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(timeout));
    if (m_nLowSpeedLimit > 0 && m_nLowSpeedTime > 0) {
        Curl().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(m_nLowSpeedLimit));
        Curl().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_nLowSpeedTime));
    }
    const int64_t cap = m_nMaxReplySize > 0 ? m_nMaxReplySize : static_cast<int64_t>(DefaultMaxReplySize);
    t.sink.cap = static_cast<size_t>(cap);
    Curl().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(cap));
}

void CurlHttpClient::SetTls(Transfer& t) {
    CURL* c = t.s.curl;
    // The server is always verified, against the system bundle plus the
    // configured certificates.
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    Curl().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    Curl().easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, ssl_ctx_callback);
    Curl().easy_setopt(c, CURLOPT_SSL_CTX_DATA, this);
}

void CurlHttpClient::SetProxy(Transfer& t) const {
    CURL* c = t.s.curl;
    if (!m_bUseProxy) {
        // A direct connection: proxy variables of the environment are ignored.
        Curl().easy_setopt(c, CURLOPT_PROXY, "");
        return;
    }
    t.proxy = Narrow(m_wszProxyAddress);
    Curl().easy_setopt(c, CURLOPT_PROXY, t.proxy.c_str());
    if (!m_wszProxyUser.empty()) {
        t.proxyUser = Narrow(m_wszProxyUser);
        t.proxyPassword = Narrow(m_wszProxyPassword);
        Curl().easy_setopt(c, CURLOPT_PROXYUSERNAME, t.proxyUser.c_str());
        Curl().easy_setopt(c, CURLOPT_PROXYPASSWORD, t.proxyPassword.c_str());
    }
    if (m_pLogger->IsDebug()) m_pLogger->DebugFormat(L"Proxy: %ls", Redacted(m_wszProxyAddress.c_str()).c_str());
}

void CurlHttpClient::SetBody(Transfer& t, int method, const unsigned char* data, unsigned int size) const {
    CURL* c = t.s.curl;
    if (method == tspHttpPost) {
        Curl().easy_setopt(c, CURLOPT_POST, 1L);
        Curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(size));
        Curl().easy_setopt(c, CURLOPT_POSTFIELDS, data);
    }
    Curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, write_callback);
    Curl().easy_setopt(c, CURLOPT_WRITEDATA, &t.sink);
    Curl().easy_setopt(c, CURLOPT_ERRORBUFFER, t.errorBuffer);
}

void CurlHttpClient::FailTransfer(const Transfer& t, CURLcode rc) const {
    if (m_pLogger->IsError()) {
        // libcurl's own text may quote the address or the proxy whole.
        const std::wstring msg = Scrubbed(Utils::MultiByte2WideChar(t.errorBuffer, "UTF-8"), t.rawUrl.c_str());
        m_pLogger->ErrorFormat(L"HTTP request failed. Result code=%d. Message=%ls", static_cast<int>(rc), msg.c_str());
    }
    if (t.sink.outOfMemory) TspException::Throw(kOutOfMemory, nullptr);
    if (t.sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"HTTP reply exceeds %lld bytes", static_cast<long long>(t.sink.cap));
        TspException::Throw(kReplyTooLarge, nullptr);
    }
    if (rc == CURLE_OPERATION_TIMEDOUT) TspException::Throw(kCommunicationTimeout, nullptr);
    TspException::Throw(kCommunicationError, nullptr);
}

void CurlHttpClient::CheckStatus(Transfer& t) {
    long status = 0;
    Curl().easy_getinfo(t.s.curl, CURLINFO_RESPONSE_CODE, &status);
    m_nLastStatus = status;
    if (status >= 200 && status <= 299) return;
    const wchar_t* url = t.shownUrl.c_str();
    if (status == 0) {
        if (m_pLogger->IsError()) m_pLogger->ErrorFormat(L"Can't get HTTP status code from reply (URL=%ls)", url);
        TspException::Throw(kCommunicationError, L"Can't get HTTP status code from reply");
    }
    if (m_pLogger->IsError())
        m_pLogger->ErrorFormat(L"Server HTTP reply contains HTTP status code %ld (URL=%ls)", status, url);
    if (status != 401 && m_pLogger->IsError() && t.credentials) {
        // The page may repeat the credential in any encoding (decoded as
        // ISO-8859-1, as HTML entities, escaped): only what it is is shown.
        char* type = nullptr;
        Curl().easy_getinfo(t.s.curl, CURLINFO_CONTENT_TYPE, &type);
        m_pLogger->ErrorFormat(L"HTTP body: %llu bytes, Content-Type %ls (not shown: the request carried credentials)",
                               static_cast<unsigned long long>(t.sink.body.size()), ShownContentType(t, type).c_str());
    } else if (status != 401 && m_pLogger->IsError()) {
        // The start of the body is enough to see what the server said.
        const size_t shown = t.sink.body.size() < 1000 ? t.sink.body.size() : 1000;
        const std::string text(t.sink.body.begin(), t.sink.body.begin() + static_cast<long>(shown));
        const std::wstring body = Scrubbed(Utils::MultiByte2WideChar(text, "UTF-8"), t.rawUrl.c_str());
        m_pLogger->Error((L"HTTP body: " + body).c_str());
    }
    if (status == 503) TspException::Throw(kHttpServiceUnavailable, nullptr);
    if (status == 401) TspException::Throw(kHttpUnauthorized, nullptr);
    TspException::Throw(kHttpUnexpectedStatus, nullptr);
}

void CurlHttpClient::CheckContentType(const Transfer& t, const Exchange& exchange) const {
    if (exchange.replyContentType.empty()) return;
    const wchar_t* url = t.shownUrl.c_str();
    char* type = nullptr;
    Curl().easy_getinfo(t.s.curl, CURLINFO_CONTENT_TYPE, &type);
    if (type == nullptr) {
        if (m_pLogger->IsError()) m_pLogger->ErrorFormat(L"Cant't get header Content-Type from reply (URL=%ls)", url);
        TspException::Throw(kUnexpectedResponse, nullptr);
    }
    if (Narrow(exchange.replyContentType) != type) {
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"HTTP reply header contains bad Content-Type %ls (URL=%ls)",
                                   ShownContentType(t, type).c_str(), url);
        TspException::Throw(kUnexpectedResponse, nullptr);
    }
}

// A server's Content-Type as the log shows it, quoted. After a request that
// carried a credential only a media type is shown, in the characters one
// may hold (no '%', ':', quotes or bytes outside ASCII, so no reading of a
// password but the plain one, which the scrubber blanks), and of a length
// one has.
std::wstring CurlHttpClient::ShownContentType(const Transfer& t, const char* type) const {
    if (type == nullptr) return L"(none)";
    if (t.credentials) {
        static const char kMediaType[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$&*+-.^_`|~/;= \t";
        const size_t n = std::strlen(type);
        if (n > 100 || std::strspn(type, kMediaType) != n) return L"(not shown)";
    }
    return L"'" + Scrubbed(Utils::MultiByte2WideChar(type, "UTF-8"), t.rawUrl.c_str()) + L"'";
}

// Everything one exchange changes lives in its Transfer: the client's own
// fields are only read, so threads may share it.
TspArray<unsigned char> CurlHttpClient::PerformRequest(int method, const wchar_t* url, const unsigned char* data,
                                                       unsigned int size, const Exchange& exchange) {
    m_nLastStatus = 0;
    CheckRequest(method, url, data, size, exchange);
    std::string why;
    if (CurlLibrary::Get(&why) == nullptr) {
        const std::wstring text = Utils::MultiByte2WideChar(why, "UTF-8");
        if (m_pLogger->IsError()) m_pLogger->ErrorFormat(L"HTTP transport unavailable: %ls", text.c_str());
        TspException::Throw(kInitializationError, text.c_str());
    }
    Transfer t;
    t.s.curl = Curl().easy_init();
    if (t.s.curl == nullptr) {
        LogError(L"CURL init failed");
        TspException::Throw(kInternalError, nullptr);
    }
    CURL* c = t.s.curl;
    t.url = Utils::WideChar2String(url, false);
    t.rawUrl = url;
    t.shownUrl = Redacted(url);
    t.credentials = CarriesCredentials(url);
    Curl().easy_setopt(c, CURLOPT_URL, t.url.c_str());
    if (m_pLogger->IsDebug()) m_pLogger->DebugFormat(L"URL: %ls", t.shownUrl.c_str());
    // Only the two schemes of a time-stamping authority; a configured URL
    // never reaches files or other protocols, and redirects are not followed.
    Curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    Curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    SetHeaders(t, exchange);
    SetLimits(t);
    SetTls(t);
    SetProxy(t);
    SetBody(t, method, data, size);

    const CURLcode rc = Curl().easy_perform(c);
    if (rc != CURLE_OK) FailTransfer(t, rc);
    if (m_pLogger->IsDebug()) m_pLogger->Debug(L"HTTP request succesful.");
    CheckStatus(t);
    CheckContentType(t, exchange);
    return TspArray<unsigned char>(t.sink.body.data(), t.sink.body.size());
}

}  // namespace QORTsp2Lib
