// Requests, replies and tokens without a server: canned replies, fixture
// tokens made by openssl ts -reply, and the request encoding read back by
// openssl ts -query -text.
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TimeStampResponse.h"
#include "TspTestSupport.h"
#include "Utils.h"
#include "qortsp2/TimeStampRequest.h"
#include "qortsp2/TspLogger.h"
#include "qortsp2/TspTimeStamp.h"

using namespace QORTsp2Lib;
using tsptest::CodeOf;
using tsptest::Fixture;
using tsptest::Shell;

namespace {

// A DER element: the tag, the body's length (short or long form), the body.
std::vector<unsigned char> Tlv(unsigned char tag, const std::vector<unsigned char>& body) {
    const size_t size = body.size();
    int lengthBytes = 0;
    for (size_t n = size; n != 0; n >>= 8) ++lengthBytes;
    std::vector<unsigned char> out;
    out.reserve(2 + lengthBytes + size);
    out.push_back(tag);
    if (size < 0x80) {
        out.push_back(static_cast<unsigned char>(size));
    } else {
        out.push_back(static_cast<unsigned char>(0x80 | lengthBytes));
        for (int i = lengthBytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(size >> (8 * i)));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
std::vector<unsigned char> Cat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// TimeStampResp with a PKIStatusInfo of status and (when given) failure bits.
TspArray<unsigned char> Reply(int status, const std::vector<unsigned char>& bits) {
    std::vector<unsigned char> info = Tlv(0x02, {static_cast<unsigned char>(status)});
    if (!bits.empty()) info = Cat(info, Tlv(0x03, bits));
    const std::vector<unsigned char> der = Tlv(0x30, Tlv(0x30, info));
    return TspArray<unsigned char>(der.data(), der.size());
}

// Header length of the DER element at p.
size_t HeaderLength(const unsigned char* p) { return (p[1] & 0x80) ? 2 + (p[1] & 0x7F) : 2; }
size_t ElementLength(const unsigned char* p) {
    size_t n = p[1];
    if (n & 0x80) {
        const size_t k = n & 0x7F;
        n = 0;
        for (size_t i = 0; i < k; ++i) n = (n << 8) | p[2 + i];
    }
    return HeaderLength(p) + n;
}
// The token inside a TimeStampResp: what follows the PKIStatusInfo.
TspArray<unsigned char> ContainedToken(const TspArray<unsigned char>& reply) {
    const unsigned char* status = reply.GetData() + HeaderLength(reply.GetData());
    const unsigned char* token = status + ElementLength(status);
    return TspArray<unsigned char>(token, ElementLength(token));
}

TspArray<unsigned char> FixtureBytes(const std::string& rel) {
    const std::vector<unsigned char> b = tsptest::ReadFile(Fixture(rel));
    return TspArray<unsigned char>(b.data(), b.size());
}

TspCertificate PemCert(const std::string& rel) {
    const std::string pem = tsptest::ReadText(Fixture(rel));
    return TspCertificate(pem.c_str());
}

}  // namespace

TEST(TimeStampResponseTest, StatusAndFailureInformation) {
    struct Row {
        int status;
        std::vector<unsigned char> bits;  // BIT STRING content: unused-bit count, bytes
        int code;
        int failure;
    };
    const Row rows[] = {
        {0, {0x00, 0xFF}, 0, 0},                    // granted: failure bits ignored
        {2, {0x06, 0x40}, kUnexpectedResponse, 0},  // only bit 1: none of the known bits
        {2, {0x06, 0x20, 0x00, 0x00, 0x40}, 0, 2},  // bits 2 and 25
        {2, {}, 0, 0},                              // rejection without bits or token
        {6, {}, kUnexpectedResponse, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.status);
        TspArray<unsigned char> der = Reply(r.status, r.bits);
        TimeStampResponse resp;
        EXPECT_EQ(CodeOf([&] { resp.Decode(der); }), r.code);
        if (r.code == 0) {
            EXPECT_EQ(resp.m_StatusInfo.m_eStatus, r.status);
            EXPECT_EQ(resp.m_StatusInfo.m_eFailureInfo, r.failure);
            EXPECT_TRUE(resp.m_Token.m_aEncoded.IsEmpty());
        }
    }
    TimeStampResponse resp;
    TspArray<unsigned char> reject = Reply(2, {0x05, 0x20});
    resp.Decode(reject);
    EXPECT_EQ(std::string(resp.m_szDescription.c_str()).rfind("2:PKIS_rejection, 2: PKIFI_badRequest, ", 0), 0u)
        << resp.m_szDescription.c_str();
    TspArray<unsigned char> empty;
    EXPECT_EQ(CodeOf([&] { resp.Decode(empty); }), kResponseSizeMismatch);

    // A real reply: the token is the reply's token, byte for byte.
    TspArray<unsigned char> real = FixtureBytes("tsa/sha1.tsr");
    resp.Decode(real);
    EXPECT_TRUE(resp.m_Token.m_aEncoded == ContainedToken(real));
}

TEST(TimeStampTokenTest, FixtureTokensDecode) {
    TspTimeStamp ts;
    ts.Decode(FixtureBytes("tsa/token-nocert.der"));
    EXPECT_STREQ(ts.GetSerialNumberStringHex().c_str(), "0A");
    EXPECT_STREQ(ts.GetSerialNumberStringDec().c_str(), "10");
    EXPECT_EQ(ts.GetNonce().m_nLength, 0u);
    EXPECT_EQ(ts.GetTsaCertificate(), nullptr);
    EXPECT_EQ(ts.GetVersion(), 1);
    EXPECT_STREQ(ts.GetPolicyId().c_str(), "1.2.3.4.1");
    EXPECT_TRUE(ts.Encode(0) == FixtureBytes("tsa/token-nocert.der"));
    const std::string gen = ts.GetGeneralizedTime().c_str();
    EXPECT_EQ(gen.back(), 'Z');
    const std::string expect = Shell("date -u -d \"$(openssl ts -reply -in " + Fixture("tsa/nocert.tsr") +
                                     " -text 2>/dev/null | sed -n 's/^Time stamp: //p')\" +%s");
    EXPECT_EQ(std::to_string(static_cast<long long>(ts.GetTime())), expect);

    // No certificate in the token: the checks stop at kNoTsaCertificate.
    TimeStampRequest req;
    req.m_eHashAlg = ts.GetMessageImprint().m_eHashAlg;
    req.m_aHashedMessage = ts.GetMessageImprint().m_aHashedMessage;
    TimeStampToken token(*ts.m_pToken);
    token.m_tTime = time(nullptr);
    EXPECT_EQ(CodeOf([&] { token.Verify(req); }), kNoTsaCertificate);
    req.m_szPolicyId = "1.2.3";
    EXPECT_EQ(CodeOf([&] { token.Verify(req); }), kPolicyNotCorrect);

    // A second token replaces every field, the certificate included.
    TspTimeStamp copy(ts);
    ts.Decode(FixtureBytes("tsa/token-sha1.der"));
    ASSERT_NE(ts.GetTsaCertificate(), nullptr);
    EXPECT_STREQ(ts.GetTsaCertificate()->m_Subject.m_wszCommonName.c_str(), L"Pelmora Test TSA");
    EXPECT_EQ(ts.GetMessageImprint().m_eHashAlg, TspHash::tspHashSHA1);
    EXPECT_EQ(ts.GetNonce().m_nLength, 8u);
    // The copy is independent of its source.
    EXPECT_STREQ(copy.GetSerialNumberStringDec().c_str(), "10");
    copy.Reset();
    EXPECT_STREQ(ts.GetSerialNumberStringDec().c_str(), "11");
    TspTimeStamp fresh;
    EXPECT_EQ(CodeOf([&] { fresh.Encode(0); }), kNoTokenPresent);
    EXPECT_STREQ(fresh.GetNonceStringHex().c_str(), "0");
}

TEST(TimeStampTokenTest, DecodingFailures) {
    TspTimeStamp ts;
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(CodeOf([&] { ts.Decode(junk, sizeof junk); }), kInvalidEncodedToken);
    EXPECT_EQ(CodeOf([&] { ts.Decode(nullptr, 5); }), kNoTokenPresent);
    // A CMS that holds no TSTInfo.
    TspArray<unsigned char> reply = FixtureBytes("tsa/sha1.tsr");
    TspArray<unsigned char> token = FixtureBytes("tsa/token-sha1.der");
    for (size_t cut : {token.GetSize() / 2, token.GetSize() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_NE(CodeOf([&] { ts.Decode(token.GetData(), static_cast<unsigned>(cut)); }), 0);
    }
}

// A token read from a reserved room (a PDF's /Contents) is followed by
// zeros: the token is its DER, not the room.
TEST(TimeStampTokenTest, BytesAfterTheDerAreNotPartOfTheToken) {
    const TspArray<unsigned char> token = FixtureBytes("tsa/token-sha1.der");
    std::vector<unsigned char> padded(token.GetData(), token.GetData() + token.GetSize());
    padded.resize(padded.size() + 300, 0);
    TspTimeStamp ts;
    ts.Decode(padded.data(), static_cast<unsigned>(padded.size()));
    const TspArray<unsigned char> der = ts.Encode(0);
    ASSERT_EQ(der.GetSize(), token.GetSize());
    EXPECT_EQ(0, std::memcmp(der.GetData(), token.GetData(), token.GetSize()));
}

TEST(TimeStampTokenTest, SignatureAgainstTrustLists) {
    TspTimeStamp ts;
    ts.Decode(FixtureBytes("tsa/token-sha1.der"));
    ts.VerifySignature(nullptr);
    TspVector<TspCertificate> trusted;
    trusted.Add(PemCert("pki/root.pem"));
    // The caller's iterator survives the walk over its list.
    TspIterator<TspCertificate>* it = trusted.GetIterator();
    ts.VerifySignature(&trusted);
    ASSERT_TRUE(it->HasNext());
    EXPECT_STREQ(it->GetNext().m_Subject.m_wszCommonName.c_str(), L"Pelmora Test Root CA");

    TspVector<TspCertificate> unrelated;
    unrelated.Add(PemCert("tsa/other-root.pem"));
    EXPECT_EQ(CodeOf([&] { ts.VerifySignature(&unrelated); }), kSignatureVerificationError);
    TspVector<TspCertificate> withEmpty;
    withEmpty.Add(TspCertificate());
    EXPECT_EQ(CodeOf([&] { ts.VerifySignature(&withEmpty); }), kInternalError);
    // A token signed by the TSA is not signed by a signer certificate.
    TspVector<TspCertificate> signerOnly;
    signerOnly.Add(PemCert("pki/signer-rsa.pem"));
    EXPECT_EQ(CodeOf([&] { ts.VerifySignature(&signerOnly); }), kSignatureVerificationError);
}

namespace {

// Random generators that refuse, fail or deliver a leading zero byte.
int g_randMode = 0;
int FakeBytes(unsigned char* buf, int num) {
    if (g_randMode == 0) return 0;
    if (g_randMode == 1) return -1;
    static const unsigned char fixed[8] = {0x00, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07};
    for (int i = 0; i < num; ++i) buf[i] = fixed[i % 8];
    return 1;
}
int FakeStatus() { return 1; }

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class FakeRand {
public:
    explicit FakeRand(int mode) : m_saved(RAND_get_rand_method()) {
        g_randMode = mode;
        m_method = RAND_METHOD{nullptr, &FakeBytes, nullptr, nullptr, &FakeBytes, &FakeStatus};
        RAND_set_rand_method(&m_method);
    }
    ~FakeRand() { RAND_set_rand_method(m_saved); }

private:
    const RAND_METHOD* m_saved;
    RAND_METHOD m_method;
};
#pragma GCC diagnostic pop

}  // namespace

TEST(TimeStampRequestTest, NonceFromTheRandomGenerator) {
    TimeStampRequest req;
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        FakeRand rand(mode);
        EXPECT_EQ(CodeOf([&] { req.SetNonceWeak(); }), kInternalError);
    }
    {
        FakeRand rand(2);
        req.SetNonceWeak();
    }
    EXPECT_EQ(Utils::Bin2HexStr(req.m_Nonce.m_Data, req.m_Nonce.m_nLength, 1, nullptr), "01a1b2c3d4e5f607");
    req.SetNonceWeak();
    EXPECT_EQ(req.m_Nonce.m_nLength, 8u);
    EXPECT_NE(req.m_Nonce.m_Data[0], 0);

    TspBigNumber n;
    const unsigned char v[] = {0x01, 0x00};
    n.Set(v, 2);
    EXPECT_STREQ(n.ToStringDec().c_str(), "256");
    EXPECT_STREQ(TspBigNumber().ToStringDec().c_str(), "0");
}

// What Encode writes, as openssl ts -query reads it.
TEST(TimeStampRequestTest, EncodingReadByOpenssl) {
    const std::string path = std::string(PELMORA_FIXTURE_DIR) + "/../tsp2-req-" + std::to_string(getpid()) + ".tsq";
    auto text = [&](const TimeStampRequest& r) {
        TspArray<unsigned char> der = r.Encode();
        tsptest::WriteFile(path, der.GetData(), der.GetSize());
        return Shell("openssl ts -query -in " + path + " -text 2>/dev/null");
    };
    TimeStampRequest req;
    EXPECT_EQ(CodeOf([&] { req.Encode(); }), kBadParameter);
    std::vector<unsigned char> digest(32, 0xAB);
    req.m_eHashAlg = TspHash::tspHashSHA256;
    req.m_aHashedMessage = TspArray<unsigned char>(digest.data(), digest.size());
    std::string plain = text(req);
    EXPECT_NE(plain.find("Policy OID: unspecified"), std::string::npos) << plain;
    EXPECT_NE(plain.find("Nonce: unspecified"), std::string::npos);
    EXPECT_NE(plain.find("Certificate required: yes"), std::string::npos);
    EXPECT_NE(plain.find("Hash Algorithm: sha256"), std::string::npos);

    req.m_szPolicyId = "1.2.3.4";
    const unsigned char nonce[] = {0x01, 0x02, 0x03};
    req.m_Nonce.Set(nonce, 3);
    req.m_bCertReq = 0;
    std::string full = text(req);
    EXPECT_NE(full.find("Policy OID: 1.2.3.4"), std::string::npos) << full;
    EXPECT_NE(full.find("Nonce: 0x010203"), std::string::npos);
    EXPECT_NE(full.find("Certificate required: no"), std::string::npos);
    std::remove(path.c_str());

    req.m_szPolicyId = "not an oid";
    EXPECT_EQ(CodeOf([&] { req.Encode(); }), kAsn1EncodingError);
}

// Fuzzer finding: a reply whose TSA certificate has a name the attribute
// splitter refuses. Decoding fails with the decoding error and leaks nothing.
TEST(TimeStampResponseTest, UnsplittableNameFailsWithoutLeak) {
    const std::vector<unsigned char> b =
        tsptest::ReadFile(std::string(PELMORA_SOURCE_DIR) + "/tests/tsp2/data/reply-unsplittable-name.der");
    ASSERT_FALSE(b.empty());
    TspArray<unsigned char> der(b.data(), b.size());
    TimeStampResponse resp;
    EXPECT_EQ(CodeOf([&] { resp.Decode(der); }), kAsn1DecodingError);
}

// The OpenSSL error dump: an empty context writes nothing, an empty queue
// still writes the context line; the queue is emptied either way.
TEST(TspLoggerTest, ErrorsOpenSSL) {
    tsptest::LogCapture::Instance().Clear();
    TspLogger log(L"LoggerTest");
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
    log.ErrorsOpenSSL("");
    EXPECT_EQ(ERR_peek_error(), 0ul);
    EXPECT_TRUE(tsptest::LogCapture::Instance().Lines().empty());
    log.ErrorsOpenSSL("Verify");
    ASSERT_EQ(tsptest::LogCapture::Instance().Lines().size(), 1u);
    EXPECT_EQ(tsptest::LogCapture::Instance().Lines()[0].channel, L"QORTsp2.LoggerTest");
    EXPECT_EQ(tsptest::LogCapture::Instance().Lines()[0].text, L"Verify openssl errors:\n");
    ERR_raise(ERR_LIB_X509, X509_R_CERT_ALREADY_IN_HASH_TABLE);
    log.ErrorsOpenSSL("Again");
    EXPECT_NE(tsptest::LogCapture::Instance().Lines().back().text.find(L"cert already in hash table"),
              std::wstring::npos);
    EXPECT_EQ(ERR_peek_error(), 0ul);
}
