// The time-stamp client end to end against the tests' own authority on
// loopback (HTTP, HTTPS with client certificates, Basic auth, a proxy), with
// openssl ts -verify as the independent judge of the tokens it returns.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "CredentialReadings.h"
#include "CurlLibrary.h"
#include "LogCapture.h"
#include "TsaServer.h"
#include "TspTestSupport.h"
#include "Utils.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/QORTsp2.h"
#include "qortsp2/TspClient.h"

using namespace QORTsp2Lib;
using tsptest::CodeOf;
using tsptest::Fixture;
using tsptest::Shell;
using tsptest::TsaServer;

namespace {

std::vector<unsigned char> Sha256(const std::string& data) {
    std::vector<unsigned char> md(32);
    EVP_Digest(data.data(), data.size(), md.data(), nullptr, EVP_sha256(), nullptr);
    return md;
}

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

TspCertificate PemCert(const std::string& rel) {
    const std::string pem = tsptest::ReadText(Fixture(rel));
    return TspCertificate(pem.c_str());
}

// openssl ts -verify over the token for the digest, trusting the PKI root.
bool OpensslAcceptsToken(const TspTimeStamp& ts, const std::vector<unsigned char>& digest) {
    const TspArray<unsigned char> der = ts.Encode(0);
    const std::string path = std::string(PELMORA_FIXTURE_DIR) + "/../tsp2-token-" + std::to_string(getpid()) + ".der";
    tsptest::WriteFile(path, der.GetData(), der.GetSize());
    const std::string out = Shell("openssl ts -verify -token_in -in " + path + " -digest " +
                                  Utils::Bin2HexStr(digest.data(), digest.size(), 1, nullptr) + " -CAfile " +
                                  Fixture("pki/root.pem") + " -untrusted " + Fixture("pki/inter.pem") + " 2>&1");
    std::remove(path.c_str());
    return out.find("Verification: OK") != std::string::npos;
}

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        tsptest::ClearProxyEnvironment();
        m_client.m_pClient = &m_http;
        m_client.m_eHashAlg = TspHash::tspHashSHA256;
        m_digest = Sha256("pelmora time-stamp test");
        m_trust.Add(PemCert("pki/root.pem"));
    }
    // For a test whose verdict is about certificates, or anything but a
    // time-out: connecting and the TLS handshake may take as long as the
    // suite waits for anything, so a busy machine never turns the verdict
    // into a time-out.
    void PatientClient() {
        m_http.m_nConnectTimeout = tsptest::kGuardSeconds;
        m_http.m_nTimeout = tsptest::kGuardSeconds;
    }
    TspTimeStamp Stamp(int verify) {
        return m_client.TimeStamp(m_digest.data(), static_cast<unsigned>(m_digest.size()), verify);
    }

    CurlHttpClient m_http;
    TspClient m_client;
    std::vector<unsigned char> m_digest;
    TspVector<TspCertificate> m_trust;
};

}  // namespace

TEST_F(ClientTest, HttpWithBasicAuthorizationNeverLogsTheCredentials) {
    TsaServer server({"--user", "alice", "--password", "s3cret-pw"});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    m_client.m_pTrustList = &m_trust;
    m_http.m_wszUser = L"alice";
    m_http.m_wszPassword = L"s3cret-pw";
    tsptest::LogCapture::Instance().Clear();
    TspTimeStamp ts = Stamp(1);
    EXPECT_TRUE(OpensslAcceptsToken(ts, m_digest));
    EXPECT_NE(ts.GetTsaCertificate(), nullptr);
    EXPECT_EQ(ts.GetNonce().m_nLength, 8u);
    EXPECT_STREQ(ts.GetPolicyId().c_str(), "1.2.3.4.1");

    const std::wstring log = tsptest::LogCapture::Instance().All();
    EXPECT_NE(log.find(L"QORTsp2.CurlHttpClient: Adding header: 'Authorization: Basic ***'"), std::wstring::npos)
        << tsptest::Narrow(log.c_str());
    EXPECT_NE(log.find(L"QORTsp2.TspClient: TimeStamp(verify:TRUE)"), std::wstring::npos);
    EXPECT_EQ(log.find(L"s3cret-pw"), std::wstring::npos);
    EXPECT_EQ(log.find(L"YWxpY2U6czNjcmV0LXB3"), std::wstring::npos);  // Base64 of alice:s3cret-pw

    m_http.m_wszPassword = L"wrong";
    tsptest::LogCapture::Instance().Clear();
    EXPECT_EQ(CodeOf([&] { Stamp(1); }), kHttpUnauthorized);
    EXPECT_EQ(tsptest::LogCapture::Instance().All().find(L"authorization required"), std::wstring::npos);
}

TEST_F(ClientTest, HttpsWithClientCertificateFromPkcs12) {
    TsaServer server({"--tls", "--client-ca", Fixture("pki/chain.pem")});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("https", "/tsa").c_str();
    PatientClient();
    m_client.m_pTrustList = &m_trust;
    m_http.m_pCaCertificates = &m_trust;
    const std::vector<unsigned char> p12 = tsptest::ReadFile(Fixture("tsa/client.p12"));
    const std::wstring password = Wide(tsptest::ReadText(Fixture("pki/p12-password.txt")));
    TspCertificate client;
    client.ImportPKCS12(p12.data(), static_cast<long>(p12.size()), password.c_str());
    ASSERT_TRUE(client.HasPrivateKey());

    // The server asks for a client certificate: none, or one without its key, fails.
    EXPECT_EQ(CodeOf([&] { Stamp(1); }), kCommunicationError);
    TspCertificate noKey = PemCert("tsa/client.pem");
    m_http.m_pAuthCertificate = &noKey;
    tsptest::LogCapture::Instance().Clear();
    EXPECT_EQ(CodeOf([&] { Stamp(1); }), kCommunicationError);
    EXPECT_NE(tsptest::LogCapture::Instance().All().find(L"InitSSLContext: Auth certificate private key is NULL."),
              std::wstring::npos);

    m_http.m_pAuthCertificate = &client;
    TspTimeStamp ts = Stamp(1);
    EXPECT_TRUE(OpensslAcceptsToken(ts, m_digest));
}

// The server is always verified: without a CA list (the system bundle does
// not know the test PKI) or with an unrelated one the connection fails.
TEST_F(ClientTest, UntrustedServerIsRefused) {
    TsaServer server({"--tls"});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("https", "/tsa").c_str();
    PatientClient();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
    TspVector<TspCertificate> other;
    other.Add(PemCert("tsa/other-root.pem"));
    m_http.m_pCaCertificates = &other;
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
    // Right CA, wrong host name: the certificate names 127.0.0.1 and localhost only.
    m_http.m_pCaCertificates = &m_trust;
    const std::string url = "https://127.0.0.2:" + std::to_string(server.Port()) + "/tsa";
    m_client.m_wszTsaAddress = Wide(url).c_str();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
}

TEST_F(ClientTest, ThroughProxy) {
    TsaServer tsa({});
    TsaServer tlsTsa({"--tls"});
    TsaServer proxy({"--proxy", "--user", "pxuser", "--password", "pxpass"});
    ASSERT_NE(tsa.Port(), 0);
    ASSERT_NE(tlsTsa.Port(), 0);
    ASSERT_NE(proxy.Port(), 0);
    PatientClient();
    m_http.m_bUseProxy = 1;
    m_http.m_wszProxyAddress = Wide("http://127.0.0.1:" + std::to_string(proxy.Port())).c_str();
    m_http.m_wszProxyUser = L"pxuser";
    m_http.m_wszProxyPassword = L"pxpass";
    m_client.m_pTrustList = &m_trust;

    m_client.m_wszTsaAddress = tsa.Url("http", "/tsa").c_str();
    TspTimeStamp plain = Stamp(1);
    EXPECT_TRUE(OpensslAcceptsToken(plain, m_digest));
    EXPECT_NE(proxy.Log().find("PROXY POST http://127.0.0.1:" + std::to_string(tsa.Port()) + "/tsa"), std::string::npos)
        << proxy.Log();

    m_client.m_wszTsaAddress = tlsTsa.Url("https", "/tsa").c_str();
    m_http.m_pCaCertificates = &m_trust;
    TspTimeStamp tunnelled = Stamp(1);
    EXPECT_TRUE(OpensslAcceptsToken(tunnelled, m_digest));
    EXPECT_NE(proxy.Log().find("PROXY CONNECT 127.0.0.1:" + std::to_string(tlsTsa.Port())), std::string::npos);

    m_client.m_wszTsaAddress = tsa.Url("http", "/tsa").c_str();
    m_http.m_wszProxyPassword = L"wrong";
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kHttpUnexpectedStatus);  // 407 from the proxy
    m_http.m_wszProxyAddress.clear();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kBadParameter);
}

// A direct connection ignores proxy variables of the environment.
TEST_F(ClientTest, DirectConnectionIgnoresProxyEnvironment) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    setenv("http_proxy", "http://127.0.0.1:9", 1);
    setenv("HTTP_PROXY", "http://127.0.0.1:9", 1);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    const int code = CodeOf([&] { Stamp(0); });
    tsptest::ClearProxyEnvironment();
    EXPECT_EQ(code, 0);
}

TEST_F(ClientTest, FailuresGiveTheirErrorNumbers) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    // No row is about a time-out.
    PatientClient();
    TspVector<TspCertificate> unrelated;
    unrelated.Add(PemCert("tsa/other-root.pem"));
    struct Row {
        const char* path;
        int verify;
        int code;
        const char* policy;
        TspVector<TspCertificate>* trust;
    };
    const Row rows[] = {
        {"/status/401", 0, kHttpUnauthorized, "", nullptr},
        {"/status/503", 0, kHttpServiceUnavailable, "", nullptr},
        {"/status/500", 0, kHttpUnexpectedStatus, "", nullptr},
        {"/ctype-param", 0, kUnexpectedResponse, "", nullptr},
        {"/ctype-none", 0, kUnexpectedResponse, "", nullptr},
        {"/empty", 0, kResponseSizeMismatch, "", nullptr},
        {"/garbage", 0, kNoTokenPresent, "", nullptr},
        {"/reject", 0, kInvalidResponseStatus, "", nullptr},
        {"/reject-token", 0, kInvalidResponseStatus, "", nullptr},
        {"/unknown-status", 0, kUnexpectedResponse, "", nullptr},
        {"/granted-notoken", 0, kNoTokenPresent, "", nullptr},
        {"/mods", 1, 0, "", nullptr},
        // The token's clock five minutes from the client's passes, a second
        // more does not. The reply's way to the client's check moves the
        // token's time back against the client's clock, by as much as a busy
        // machine makes it: so the limit is met exactly only where no delay
        // can cross it, a second into the past (refused however late the
        // reply) and five minutes ahead (passes until ten minutes late).
        // Ahead of the limit, the token is an hour early: more than the
        // test's own time limit, so no delay brings it within five minutes.
        {"/offset/-301", 1, kTimeNotNearSystemClock, "", nullptr},
        {"/offset/-301", 0, 0, "", nullptr},
        {"/offset/+3600", 1, kTimeNotNearSystemClock, "", nullptr},
        {"/offset/+3600", 0, 0, "", nullptr},
        {"/offset/+300", 1, 0, "", nullptr},
        {"/bad-imprint", 0, kHashNotCorrect, "", nullptr},
        {"/bad-nonce", 0, kNonceNotCorrect, "", nullptr},
        {"/policy/1.2.3.4.5", 1, kPolicyNotCorrect, "1.2.3", nullptr},
        {"/policy/1.2.3.4.5", 0, 0, "1.2.3", nullptr},
        {"/tsa", 1, 0, "1.2.3", nullptr},
        {"/tsa", 1, kSignatureVerificationError, "", &unrelated},
        {"/tsa", 1, 0, "", &m_trust},
        {"/huge", 0, kReplyTooLarge, "", nullptr},
        {"/huge-nolength", 0, kReplyTooLarge, "", nullptr},
        {"/bad-signature", 1, kSignatureVerificationError, "", nullptr},
        {"/chain", 1, 0, "", &m_trust},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.path) + " verify=" + std::to_string(r.verify));
        m_client.m_wszTsaAddress = server.Url("http", r.path).c_str();
        m_client.m_szPolicyId = r.policy;
        m_client.m_pTrustList = r.trust;
        EXPECT_EQ(CodeOf([&] { Stamp(r.verify); }), r.code);
    }
}

// An error page that repeats the request's headers (the authority's, or a
// proxy's) carries every credential the client sent: from the options, from
// the authority's address or the proxy's (percent-encoded there, and sent
// decoded), or from the proxy fields; decoded as UTF-8, or as ISO-8859-1 as
// many servers do, and sent in either charset. An authority's rejection may
// repeat it in its status text. After a request that carried a credential
// the log (every level on) shows of a page only its status, length and
// content type, of a rejection only its numbers, and neither the log nor the
// error's texts show any reading of the password. A request without one
// logs the page as before. The scrubber, a second guard, blanks every
// reading in a page given to it, and each Authorization line whole.
TEST_F(ClientTest, EchoedCredentialsAreNeverLogged) {
    TsaServer tsa({});
    TsaServer proxy({"--proxy"});
    ASSERT_NE(tsa.Port(), 0);
    ASSERT_NE(proxy.Port(), 0);
    const struct {
        const char* source;
        std::string tsaUserInfo;  // written into the authority's address
        const wchar_t *user, *password;
        bool viaProxy;
        std::string proxyUserInfo;  // written into the proxy's address
        const wchar_t *proxyUser, *proxyPassword;
        std::string sent;  // the bytes of "user:password" as sent; none shown in any reading
    } rows[] = {
        // clang-format off
        {"none", "", L"", L"", false, "", L"", L"", ""},
        {"options", "", L"alice", L"s3cret-pw", false, "", L"", L"", "alice:s3cret-pw"},
        {"options, UTF-8", "", L"alice", L"p\u00e4ssW0rd", false, "", L"", L"", "alice:p\xC3\xA4ssW0rd"},
        {"authority's address", "carol:addr-pw1@", L"", L"", false, "", L"", L"", "carol:addr-pw1"},
        {"percent-encoded in the authority's address", "dave:p%40ss-w0rd@", L"", L"", false, "", L"", L"",
         "dave:p@ss-w0rd"},
        {"ISO-8859-1 %E4 in the authority's address", "carol:p%E4ssW0rd@", L"", L"", false, "", L"", L"",
         "carol:p\xE4ssW0rd"},
        {"UTF-8 %C3%A4 in the authority's address", "dave:p%C3%A4ssW0rd@", L"", L"", false, "", L"", L"",
         "dave:p\xC3\xA4ssW0rd"},
        {"proxy fields", "", L"", L"", true, "", L"pxuser", L"px-pa55", "pxuser:px-pa55"},
        {"proxy fields, UTF-8", "", L"", L"", true, "", L"pxuser", L"p\u00e4ssW0rd", "pxuser:p\xC3\xA4ssW0rd"},
        {"proxy's address", "", L"", L"", true, "bob:pr0xy-pw@", L"", L"", "bob:pr0xy-pw"},
        {"percent-encoded in the proxy's address", "", L"", L"", true, "eve:pr%40xy-pw@", L"", L"", "eve:pr@xy-pw"},
        {"ISO-8859-1 %E4 in the proxy's address", "", L"", L"", true, "bob:p%E4ssW0rd@", L"", L"", "bob:p\xE4ssW0rd"},
        {"UTF-8 %C3%A4 in the proxy's address", "", L"", L"", true, "eve:p%C3%A4ssW0rd@", L"", L"",
         "eve:p\xC3\xA4ssW0rd"},
        // clang-format on
    };
    const struct {
        const char* path;
        int code;
        const wchar_t* withCredentials;  // what the log shows after a request with one
        const wchar_t* without;          // and without
    } routes[] = {
        {"/echo/500", kHttpUnexpectedStatus, L"Content-Type 'text/plain' (not shown: the request carried credentials)",
         L"HTTP body: Host: 127.0.0.1:"},
        {"/echo/500/iso-8859-1/iso-8859-1", kHttpUnexpectedStatus,
         L"Content-Type 'text/html; charset=ISO-8859-1' (not shown: the request carried credentials)",
         L"HTTP body: Host: 127.0.0.1:"},
        {"/echo/500/iso-8859-1/utf-8", kHttpUnexpectedStatus,
         L"Content-Type 'text/html; charset=UTF-8' (not shown: the request carried credentials)",
         L"HTTP body: Host: 127.0.0.1:"},
        {"/reject-echo", kInvalidResponseStatus,
         L"(2:PKIS_rejection, 2: PKIFI_badRequest; its text not shown: the request carried credentials)",
         L"Status description: -"},
    };
    for (const auto& r : rows) {
        m_http.m_wszUser = r.user;
        m_http.m_wszPassword = r.password;
        m_http.m_bUseProxy = r.viaProxy ? 1 : 0;
        m_http.m_wszProxyAddress =
            r.viaProxy ? Wide("http://" + r.proxyUserInfo + "127.0.0.1:" + std::to_string(proxy.Port())).c_str() : L"";
        m_http.m_wszProxyUser = r.proxyUser;
        m_http.m_wszProxyPassword = r.proxyPassword;
        const std::vector<std::wstring> readings =
            r.sent.empty() ? std::vector<std::wstring>() : tsptest::CredentialReadings(r.sent);
        for (const auto& route : routes) {
            SCOPED_TRACE(std::string(r.source) + " " + route.path);
            tsptest::LogCapture::Instance().Clear();
            m_client.m_wszTsaAddress =
                Wide("http://" + r.tsaUserInfo + "127.0.0.1:" + std::to_string(tsa.Port()) + route.path).c_str();
            std::wstring texts;
            try {
                Stamp(0);
                ADD_FAILURE() << "no error";
            } catch (const TspException& e) {
                EXPECT_EQ(e.m_nErrorCode, route.code);
                texts = std::wstring(e.GetDescription()) + L"\n" + (e.GetDetail() ? e.GetDetail() : L"");
            }
            const std::wstring log = tsptest::LogCapture::Instance().All();
            const std::string shown = tsptest::Narrow(log.c_str());
            if (r.sent.empty()) {
                EXPECT_NE(log.find(route.without), std::wstring::npos) << shown;
                continue;
            }
            EXPECT_NE(log.find(route.withCredentials), std::wstring::npos) << shown;
            // No scheme and value remain but the debug line's own "***".
            std::wstring rest = log;
            const std::wstring own = L"Adding header: 'Authorization: Basic ***'";
            for (size_t at = rest.find(own); at != std::wstring::npos; at = rest.find(own)) rest.erase(at, own.size());
            EXPECT_EQ(rest.find(L"Basic"), std::wstring::npos) << shown;
            for (const std::wstring& reading : readings) {
                EXPECT_EQ(log.find(reading), std::wstring::npos) << tsptest::Narrow(reading.c_str()) << "\n" << shown;
                EXPECT_EQ(texts.find(reading), std::wstring::npos) << tsptest::Narrow(reading.c_str());
            }
        }
        // The credential was sent: the proxy notes its header, the authority
        // that one came.
        if (r.sent.empty()) continue;
        const std::wstring b64 = readings[0];
        if (r.viaProxy)
            EXPECT_NE(proxy.Log().find("Basic " + tsptest::Narrow(b64.c_str())), std::string::npos) << proxy.Log();
        else
            EXPECT_NE(tsa.Log().find("POST /echo/500 auth"), std::string::npos) << tsa.Log();
        std::wstring page = L"Authorization: Basic " + b64 + L"\r\nProxy-Authorization: Basic " + b64 + L"\n";
        for (const std::wstring& reading : readings) page += L"decoded: " + reading + L"\n";
        const std::wstring scrubbed = m_http.Scrubbed(page, m_client.m_wszTsaAddress.c_str());
        for (const std::wstring& reading : readings)
            EXPECT_EQ(scrubbed.find(reading), std::wstring::npos)
                << r.source << ": " << tsptest::Narrow(reading.c_str());
        EXPECT_EQ(scrubbed.find(L"Authorization: ***\r\nProxy-Authorization: ***\ndecoded: ***\n"), 0u)
            << r.source << ": " << tsptest::Narrow(scrubbed.c_str());
    }
    // Pages in other shapes: any case, space before the colon, CRLF lines,
    // other schemes; words that only name the header stay.
    const struct {
        const wchar_t *page, *shown;
    } pages[] = {
        {L"AUTHORIZATION : Digest username=\"x\"\r\nNext: 1", L"AUTHORIZATION : ***\r\nNext: 1"},
        {L"proxy-authorization:Bearer t0k3n", L"proxy-authorization: ***"},
        {L"authorization required\nAuthorization:\n", L"authorization required\nAuthorization:\n"},
    };
    for (const auto& p : pages) EXPECT_EQ(m_http.Scrubbed(p.page, L"http://h/"), p.shown);
}

TEST_F(ClientTest, ErrorRepliesAreLoggedExceptUnauthorized) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    tsptest::LogCapture::Instance().Clear();
    m_client.m_wszTsaAddress = server.Url("http", "/status/500").c_str();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kHttpUnexpectedStatus);
    EXPECT_NE(tsptest::LogCapture::Instance().All().find(L"HTTP body: server says 500"), std::wstring::npos);
    tsptest::LogCapture::Instance().Clear();
    m_client.m_wszTsaAddress = server.Url("http", "/status/401").c_str();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kHttpUnauthorized);
    EXPECT_EQ(tsptest::LogCapture::Instance().All().find(L"server says 401"), std::wstring::npos);
}

// A stalled server ends the call: by the overall time-out, or by a
// low-speed limit when a caller sets one (there is none by default).
TEST_F(ClientTest, StalledServerTimesOut) {
    EXPECT_EQ(m_http.m_nLowSpeedLimit, 0);
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("http", "/stall").c_str();
    m_http.m_nTimeout = 2;
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationTimeout);
    m_http.m_nTimeout = 0;
    m_http.m_nLowSpeedLimit = 1;
    m_http.m_nLowSpeedTime = 2;
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationTimeout);
}

// An authority that says nothing for 45 s while it works, then answers:
// within the deadline of a minute the header promises, with no earlier
// cut. (The test takes those 45 s; CTest runs it beside the others.)
TEST_F(ClientTest, SilentAuthorityAnswersWithinTheDeadline) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(m_http.m_nTimeout, CurlHttpClient::DefaultTimeout);
    EXPECT_EQ(CurlHttpClient::DefaultTimeout, 60);
    m_client.m_wszTsaAddress = server.Url("http", "/slow/45").c_str();
    m_client.m_pTrustList = &m_trust;
    EXPECT_TRUE(OpensslAcceptsToken(Stamp(1), m_digest));
}

// A server that sends a byte now and then passes every low-speed limit:
// only the overall deadline ends the call, and a client has one unless it
// is told otherwise. Replies are capped at a size for time-stamps.
TEST_F(ClientTest, DrippingServerEndsByTheDeadline) {
    EXPECT_GT(m_http.m_nTimeout, 0);
    EXPECT_LE(m_http.m_nTimeout, 120);
    EXPECT_LE(m_http.m_nMaxReplySize, 1024 * 1024);
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("http", "/drip").c_str();
    m_http.m_nTimeout = 1;
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationTimeout);
}

// User name and password written into the authority's or the proxy's
// address never reach the log: every URL shown carries "***" in their place.
TEST_F(ClientTest, CredentialsInAddressesAreNeverLogged) {
    TsaServer tsa({"--user", "alice", "--password", "s3cret-pw"});
    TsaServer proxy({"--proxy"});
    ASSERT_NE(tsa.Port(), 0);
    ASSERT_NE(proxy.Port(), 0);
    const std::string port = std::to_string(tsa.Port());
    m_client.m_pTrustList = &m_trust;
    tsptest::LogCapture::Instance().Clear();
    m_client.m_wszTsaAddress = Wide("http://alice:s3cret-pw@127.0.0.1:" + port + "/tsa").c_str();
    EXPECT_TRUE(OpensslAcceptsToken(Stamp(1), m_digest)) << "the address's credentials authorize";
    m_client.m_wszTsaAddress = Wide("http://alice:s3cret-pw@127.0.0.1:" + port + "/status/500").c_str();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kHttpUnexpectedStatus);
    m_http.m_bUseProxy = 1;
    m_http.m_wszProxyAddress = Wide("http://bob:pr0xy-pw@127.0.0.1:" + std::to_string(proxy.Port())).c_str();
    m_client.m_wszTsaAddress = Wide("http://alice:s3cret-pw@127.0.0.1:" + port + "/tsa").c_str();
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), 0);
    EXPECT_NE(proxy.Log().find("PROXY POST"), std::string::npos) << proxy.Log();

    const std::wstring log = tsptest::LogCapture::Instance().All();
    EXPECT_EQ(log.find(L"s3cret-pw"), std::wstring::npos) << tsptest::Narrow(log.c_str());
    EXPECT_EQ(log.find(L"pr0xy-pw"), std::wstring::npos) << tsptest::Narrow(log.c_str());
    EXPECT_NE(log.find(Wide("URL: http://***@127.0.0.1:" + port + "/tsa")), std::wstring::npos);
    EXPECT_NE(log.find(Wide("(URL=http://***@127.0.0.1:" + port + "/status/500)")), std::wstring::npos);
    EXPECT_NE(log.find(Wide("Proxy: http://***@127.0.0.1:" + std::to_string(proxy.Port()))), std::wstring::npos);
    for (const char* plain : {"http://127.0.0.1/tsa", "127.0.0.1:3128", "https://h:1/a?b#c"})
        EXPECT_EQ(CurlHttpClient::Redacted(Wide(plain).c_str()), Wide(plain));
    // The user information runs to the last '@', whatever it holds; an '@'
    // in a path or query hides more than needed, never less.
    const struct {
        const wchar_t* address;
        const wchar_t* shown;
    } redactions[] = {
        {L"u:p@proxy:3128", L"***@proxy:3128"},
        {L"https://u:p:x@@h/a", L"https://***@h/a"},
        {L"http://u:p#w?x@h/tsa", L"http://***@h/tsa"},
        {L"http://u:Pa/Secret@host/path", L"http://***@host/path"},
        {L"http://u:a/b?c#d@e@host:80/tsa", L"http://***@host:80/tsa"},
        {L"https://h:1/a@b", L"https://***@b"},
        {L"http://h/?q=a@b", L"http://***@b"},
    };
    for (const auto& r : redactions) EXPECT_EQ(CurlHttpClient::Redacted(r.address), r.shown);
}

// A password that holds '/', '?', '#' or '@' unencoded, in the authority's
// address or in the proxy's: libcurl refuses such an address and quotes it
// whole in its error text, which is logged; neither the debug lines nor
// that text show the password or any part of the user information.
TEST_F(ClientTest, PasswordsWithSeparatorsAreNeverLogged) {
    TsaServer tsa({});
    ASSERT_NE(tsa.Port(), 0);
    const std::string port = std::to_string(tsa.Port());
    for (const char* password : {"Pa/Secret", "Pa?Secret", "Pa#Secret", "Pa@Secret"}) {
        SCOPED_TRACE(password);
        tsptest::LogCapture::Instance().Clear();
        m_http.m_bUseProxy = 0;
        m_client.m_wszTsaAddress = Wide(std::string("http://u:") + password + "@127.0.0.1:" + port + "/tsa").c_str();
        CodeOf([&] { Stamp(0); });  // refused by libcurl, or '@' taken as part of the password
        m_http.m_bUseProxy = 1;
        m_http.m_wszProxyAddress = Wide(std::string("http://bob:") + password + "@127.0.0.1:" + port).c_str();
        m_client.m_wszTsaAddress = tsa.Url("http", "/tsa").c_str();
        EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
        m_http.m_wszProxyAddress = L"127.0.0.1:1";
        m_http.m_wszProxyUser = L"bob";
        m_http.m_wszProxyPassword = Wide(password).c_str();
        EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
        m_http.m_wszProxyUser.clear();
        m_http.m_wszProxyPassword.clear();

        const std::wstring log = tsptest::LogCapture::Instance().All();
        EXPECT_NE(log.find(L"HTTP request failed"), std::wstring::npos) << tsptest::Narrow(log.c_str());
        EXPECT_EQ(log.find(L"Secret"), std::wstring::npos) << tsptest::Narrow(log.c_str());
        EXPECT_EQ(log.find(Wide(password)), std::wstring::npos) << tsptest::Narrow(log.c_str());
    }
}

// Threads may share one client: what a request changes is its own. Run
// under ThreadSanitizer (PELMORA_TSAN) this shows any state they share.
TEST_F(ClientTest, ThreadsShareOneClient) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    m_client.m_pTrustList = &m_trust;
    std::vector<int> codes(8, -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < codes.size(); ++i)
        threads.emplace_back([&, i] { codes[i] = CodeOf([&] { Stamp(i % 2); }); });
    for (std::thread& t : threads) t.join();
    for (int code : codes) EXPECT_EQ(code, 0);
}

// A token that carries its authority's chain is several times the usual
// size; the room the client reports for the next one covers it. Before any
// token the room is the default one, and nothing is asked to learn it. The
// room follows the latest tokens: one odd large token is forgotten once
// RecentTokens smaller ones came after it.
TEST_F(ClientTest, LongChainTokenSizesTheRoom) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    EXPECT_EQ(m_client.TokenRoom(4000), TspClient::DefaultTokenRoom) << "nothing obtained yet";
    EXPECT_EQ(m_client.TokenRoom(20000), 20000u);
    EXPECT_EQ(TspClient::TokenRoomOf(nullptr, 4000), TspClient::DefaultTokenRoom);
    EXPECT_EQ(server.Log(), "") << "no request to learn the size";
    m_client.m_wszTsaAddress = server.Url("http", "/chain").c_str();
    const TspTimeStamp token = Stamp(0);
    const size_t size = token.Encode(0).GetSize();
    EXPECT_GT(size, 16000u);
    EXPECT_EQ(m_client.GetLargestTokenSize(), size);
    EXPECT_GT(m_client.TokenRoom(4000), size);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    const size_t small = Stamp(0).Encode(0).GetSize();
    EXPECT_LT(small, size);
    EXPECT_EQ(m_client.GetLargestTokenSize(), size) << "the largest of the latest is kept";
    for (size_t i = 1; i < TspClient::RecentTokens; ++i) Stamp(0);
    EXPECT_LT(m_client.GetLargestTokenSize(), size) << "and forgotten after enough smaller ones";
    EXPECT_LE(m_client.TokenRoom(4000), std::max<size_t>(4000, m_client.GetLargestTokenSize() + TspClient::TokenSlack));
}

TEST_F(ClientTest, ArgumentChecksComeBeforeAnyRequest) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    TspClient bare;
    try {
        bare.TimeStamp(nullptr, 32, 0);
        ADD_FAILURE();
    } catch (const TspException& e) {
        EXPECT_EQ(e.m_nErrorCode, kBadParameter);
        EXPECT_STREQ(e.GetDetail(), L"pHashedData=NULL");
    }
    EXPECT_EQ(CodeOf([&] { bare.TimeStamp(m_digest.data(), 32, 0); }), kBadParameter);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    EXPECT_EQ(CodeOf([&] { m_client.TimeStamp(m_digest.data(), 20, 0); }), kHashSizeNotCorrect);
    m_client.m_eHashAlg = TspHash::tspHashNone;
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kBadParameter);
    EXPECT_EQ(server.Log(), "");  // nothing was sent
    // Nor was libcurl loaded for it: a process that never fetches never pays for it.
    EXPECT_EQ(dlopen(PELMORA_CURL_LIBRARY, RTLD_LAZY | RTLD_NOLOAD), nullptr);

    // Other schemes than http and https are not fetched.
    m_client.m_eHashAlg = TspHash::tspHashSHA256;
    m_client.m_wszTsaAddress = L"file:///etc/passwd";
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
    m_client.m_wszTsaAddress = L"http://127.0.0.1:1/tsa";
    EXPECT_EQ(CodeOf([&] { Stamp(0); }), kCommunicationError);
    void* curl = dlopen(PELMORA_CURL_LIBRARY, RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_NE(curl, nullptr);
    if (curl != nullptr) dlclose(curl);
}

TEST_F(ClientTest, WithoutNonceAndWithOtherDigests) {
    TsaServer server({});
    ASSERT_NE(server.Port(), 0);
    m_client.m_wszTsaAddress = server.Url("http", "/tsa").c_str();
    m_client.m_bUseNonce = 0;
    TspTimeStamp ts = Stamp(1);
    EXPECT_EQ(ts.GetNonce().m_nLength, 0u);
    EXPECT_STREQ(ts.GetNonceStringHex().c_str(), "0");
    m_client.m_bUseNonce = 1;
    for (int alg = 1; alg <= 5; ++alg) {
        SCOPED_TRACE(alg);
        const EVP_MD* md = TspHash::GetHashEVP(alg);
        std::vector<unsigned char> digest(static_cast<size_t>(EVP_MD_get_size(md)));
        EVP_Digest("x", 1, digest.data(), nullptr, md, nullptr);
        m_client.m_eHashAlg = static_cast<TspHash::tspHashAlgorithm>(alg);
        TspTimeStamp t = m_client.TimeStamp(digest.data(), static_cast<unsigned>(digest.size()), 1);
        EXPECT_EQ(t.GetMessageImprint().m_eHashAlg, alg);
        EXPECT_TRUE(OpensslAcceptsToken(t, digest));
    }
}

TEST(TspLibraryTest, VersionAndStartUp) {
    qorstd::QORStringW v;
    EXPECT_EQ(QORTsp2_GetVersionString(&v), 1);
    EXPECT_STREQ(
        v.c_str(),
        L"Version:v1.0.0.0,Revision:5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic),Build date:Dec  1 "
        L"2026,Build time:19:28:50");
    EXPECT_EQ(QORTsp2_Initialize(0), 1);
}

// libcurl is opened on the first exchange; a library that is missing, or is
// not libcurl, is named in the refusal and nothing of it stays loaded.
TEST(TspLibraryTest, TransportLibraryIsOpenedWhole) {
    struct Row {
        const char* name;
        bool opens;
        const char* why;
    };
    const Row rows[] = {
        {PELMORA_CURL_LIBRARY, true, ""},
        {"libpelmora-no-such-transport.so", false, "cannot load libpelmora-no-such-transport.so"},
        {"libc.so.6", false, "libc.so.6: libcurl entry point curl_global_init not found"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CurlLibrary lib;
        std::string why;
        EXPECT_EQ(CurlLibrary::Open(row.name, lib, why), row.opens);
        EXPECT_EQ(why.rfind(row.why, 0), 0u) << why;
        EXPECT_EQ(lib.easy_perform != nullptr, row.opens);
    }
}
