// The OCSP library's exception table, containers, text helpers, digests,
// certificate, start-up and version text.
#include <gtest/gtest.h>

#include <openssl/ocsp.h>

#include <functional>

#include "Utils.h"
#include "qorocsp2/OcspCertificate.h"
#include "qorocsp2/OcspHash.h"
#include "qorocsp2/OcspLogger.h"
#include "qorocsp2/QOROcsp2.h"
#include "revocation_test_util.h"

using namespace QOROcsp2Lib;
using namespace qortest;

static int CodeOf(const std::function<void()>& action) { return qortest::CodeOf<OcspException>(action); }

TEST(OcspExceptionTest, DescriptionsAndCopies) {
    const struct {
        int code;
        const wchar_t* text;
    } rows[] = {{101, L"An internal error."},          {127, L"Password contains invalid characters"},
                {138, L"Response is not time valid."}, {139, L"Not yet implemented."},
                {140, L"Unspecified error"},           {0, L"Unspecified error"}};
    for (const auto& row : rows) {
        OcspException e(row.code, nullptr);
        EXPECT_STREQ(e.m_pwszDescription, row.text) << row.code;
        EXPECT_TRUE(e.m_wszDetail.empty());
    }
    OcspException* original = new OcspException(117, L"detail");
    OcspException copy(*original);
    EXPECT_NE(copy.m_pwszDescription, original->m_pwszDescription);
    delete original;
    EXPECT_STREQ(copy.m_pwszDescription, L"Invalid signature.");
    EXPECT_STREQ(copy.m_wszDetail.c_str(), L"detail");
    try {
        OcspException::Throw(138, L"why");
        FAIL();
    } catch (const OcspException& e) {
        EXPECT_EQ(e.m_nErrorCode, 138);
        EXPECT_STREQ(e.m_wszDetail.c_str(), L"why");
    }
}

TEST(OcspContainersTest, ArrayVectorAndIteratorRules) {
    OcspArray<unsigned char> a;
    const unsigned char abc[] = {1, 2, 3};
    EXPECT_EQ(a.Append(abc, 0), 0u);
    EXPECT_EQ(a.Append(abc, 3), 2u);
    a.SetSize(5);
    ASSERT_EQ(a.GetSize(), 5u);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(CodeOf([&] { a.SetSize(2); }), 102);
    EXPECT_EQ(CodeOf([&] { (void)a[5]; }), 103);
    EXPECT_EQ(CodeOf([&] { OcspArray<unsigned char>().GetUpperBound(); }), 103);
    OcspArray<unsigned char> shorter(abc, 2);
    EXPECT_EQ(a.Copy(shorter), 2u);
    // Appending an array to itself reads the old bytes before they go.
    a.Append(a);
    EXPECT_EQ(a.GetSize(), 10u);
    EXPECT_EQ(a[5], 1);

    OcspVector<StlString> v;
    for (const char* s : {"a", "b", "c"}) v.Add(StlString(s));
    v.SetSize(8);
    const OcspVector<StlString> copy(v);
    EXPECT_EQ(copy.GetSize(), 3u);
    EXPECT_EQ(copy.GetCapacity(), 8u);
    size_t index = 7;
    EXPECT_TRUE(v.Find(StlString("c"), index, 0));
    EXPECT_EQ(index, 2u);
    EXPECT_FALSE(v.Find(StlString("a"), index, 3));
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(CodeOf([&] { v.InsertAt(StlString("x"), 4); }), 103);
    OcspIterator<StlString>* it = v.GetIterator();
    while (it->HasNext()) it->GetNext();
    EXPECT_EQ(CodeOf([&] { it->GetNext(); }), 103);
    EXPECT_FALSE(it->HasNext());

    StlStringW w(L"ab");
    w += L'c';
    EXPECT_EQ(w.length(), 3u);
    EXPECT_TRUE(StlString(nullptr).empty());
}

TEST(OcspUtilsTest, HexAndText) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x10};
    std::string out = "old";
    Utils::Bignum2HexStr(bytes, 3, 1, out);
    EXPECT_EQ(out, "00 AB 10");
    Utils::Bignum2HexStr(bytes, 3, 0, out);
    EXPECT_EQ(out, "00AB10");
    Utils::Bignum2HexStr(bytes, 0, 0, out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Utils::Bin2HexStr(bytes, 3, 1, nullptr), "00ab10");
    EXPECT_EQ(Utils::Bin2HexStr(bytes, 3, 1, ":"), "00:ab:10");
    std::string name = "sha256WithRSAEncryption";
    Utils::CutRight(name, "With");
    EXPECT_EQ(name, "sha256");
    EXPECT_EQ(Utils::WideChar2String(L"p\u00e9", true), "");
    EXPECT_EQ(Utils::WideChar2String(L"p\u00e9", false), "p\xc3\xa9");
    EXPECT_EQ(Utils::MultiByte2WideChar("p\xc3\xa9", "UTF-8"), L"p\u00e9");
    EXPECT_EQ(Utils::MultiByte2WideChar("\xff", "UTF-8"), L"");
}

TEST(OcspHashTest, AlgorithmsAndDigest) {
    EXPECT_EQ(OcspHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.4"), OcspHash::ocspHashSHA224);
    EXPECT_EQ(OcspHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.3"), OcspHash::ocspHashSHA512);
    EXPECT_EQ(OcspHash::GetHashAlgorithmByName("sha1"), OcspHash::ocspHashSHA1);
    OcspHash h(OcspHash::ocspHashSHA256);
    h.Update(reinterpret_cast<const unsigned char*>("a"), 1);
    h.Update(reinterpret_cast<const unsigned char*>("bc"), 2);
    OcspArray<unsigned char> out(5);
    h.Finish(out);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(out.GetData()), out.GetSize())),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

// The numbers the OCSP copies of the digest and certificate classes throw.
TEST(OcspCodeMapTest, DigestAndCertificateFailures) {
    const std::string expired = ReadFile(Fixture("expired/expired.pem"));
    const std::string good = ReadFile(Rev("good.pem"));
    const std::string ca = ReadFile(Rev("ca.pem"));
    const struct {
        const char* label;
        std::function<void()> action;
        int code;
    } rows[] = {
        {"digest: signature algorithm oid", [] { OcspHash::GetHashAlgorithmByOID("1.2.840.113549.1.1.11"); }, 109},
        {"digest: null oid", [] { OcspHash::GetHashAlgorithmByOID(nullptr); }, 102},
        {"digest: hyphenated name", [] { OcspHash::GetHashAlgorithmByName("SHA-256"); }, 109},
        {"digest: null name", [] { OcspHash::GetHashAlgorithmByName(nullptr); }, 102},
        {"digest: algorithm 0", [] { OcspHash h(OcspHash::ocspHashNone); }, 130},
        {"cert: null DER", [] { OcspCertificate c(static_cast<const unsigned char*>(nullptr), 5); }, 102},
        {"cert: size 0", [] { OcspCertificate c(reinterpret_cast<const unsigned char*>("x"), 0); }, 102},
        {"cert: not DER", [] { OcspCertificate c(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5); },
         111},
        {"cert: null PEM", [] { OcspCertificate c(static_cast<const char*>(nullptr)); }, 102},
        {"cert: empty PEM", [] { OcspCertificate c(""); }, 102},
        {"cert: PEM without block", [] { OcspCertificate c("no certificate here"); }, 125},
        {"cert: null X509", [] { OcspCertificate c(static_cast<const X509*>(nullptr)); }, 102},
        {"cert: self-signature of an issued certificate",
         [&] { OcspCertificate(good.c_str()).Verify(ocspVerifySelfSignature); }, 132},
        {"cert: self-signature of the CA", [&] { OcspCertificate(ca.c_str()).Verify(ocspVerifySelfSignature); }, 0},
        {"cert: validity only", [&] { OcspCertificate(good.c_str()).Verify(ocspVerifyTimeOnly); }, 0},
        {"cert: expired", [&] { OcspCertificate(expired.c_str()).Verify(ocspVerifyTimeOnly); }, 131},
        {"cert: empty object", [] { OcspCertificate().Verify(ocspVerifySelfSignature); }, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(CodeOf(row.action), row.code) << row.label;
}

TEST(OcspCertificateTest, FieldsCopiesAndExtendedKeyUsage) {
    const std::string pem = ReadFile(Rev("responder.pem"));
    OcspCertificate c(pem.c_str());
    const std::string text = RunCommand("openssl x509 -noout -serial -in " + Rev("responder.pem"));
    EXPECT_EQ("serial=" + std::string(c.GetSerialNumberStringHex().c_str()) + "\n", text);
    ASSERT_EQ(c.m_vExtendedKeyUsages.GetSize(), 1u);
    EXPECT_STREQ(c.m_vExtendedKeyUsages.GetAt(0).c_str(), "1.3.6.1.5.5.7.3.9");
    EXPECT_EQ(c.GetSubjectKeyIdStringHex().length(), 40u);
    EXPECT_EQ(std::string(c.GetHashAlgorithmName().c_str()), "ecdsa-with-SHA256");
    EXPECT_EQ(Narrow(c.GetSubjectStringX500().c_str()), "C=CZ,O=Pelmora Revocation Test,CN=Pelmora OCSP Responder");
    EXPECT_FALSE(c.IsCA());
    EXPECT_TRUE(OcspCertificate(ReadFile(Rev("ca.pem")).c_str()).IsSelfSigned());
    const OcspArray<unsigned char> der = c.Export();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize()), ReadFile(Rev("responder.der")));

    OcspCertificate other(ReadFile(Rev("good.pem")).c_str());
    other = c;
    EXPECT_TRUE(other == c);
    EXPECT_EQ(other.m_vExtendedKeyUsages.GetSize(), 1u);
    // A self-assignment through an alias, as generic code makes one.
    const auto& otherAlias = other;
    other = otherAlias;
    EXPECT_TRUE(other == c);
    EXPECT_TRUE(OcspCertificate() != OcspCertificate());
}

namespace {
int g_errors = 0;
int Open(const wchar_t*, void** h) {
    *h = &g_errors;
    return 1;
}
int Close(void*) { return 1; }
int On(void*) { return 1; }
int Count(void*, const wchar_t*) {
    ++g_errors;
    return 1;
}
}  // namespace

TEST(OcspStartupTest, LoggingVersionAndErrorDump) {
    const QOR_LogInterface table = {Open, Close, On, On, On, On, On, Count, Count, Count, Count, Count};
    EXPECT_EQ(QOROcsp2_InitializeLogging(&table), 1);
    {
        OcspLogger log(L"Test");
        ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
        g_errors = 0;
        log.ErrorsOpenSSL(StlString(""));
        EXPECT_EQ(g_errors, 0);
        EXPECT_EQ(ERR_peek_error(), 0u);
        ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
        log.ErrorsOpenSSL(StlString("Verify: x"));
        EXPECT_EQ(g_errors, 1);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    EXPECT_EQ(QOROcsp2_InitializeLogging(nullptr), 1);
    {
        OcspLogger log(L"Test");
        g_errors = 0;
        log.Error(L"nothing");
        EXPECT_EQ(g_errors, 0);
    }
    qorstd::QORStringW version(L"old");
    EXPECT_EQ(QOROcsp2_GetVersionString(&version), 1);
    EXPECT_STREQ(
        version.c_str(),
        L"Version:v1.0.0.0,Revision:5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic),Build date:Dec  1 "
        L"2026,Build time:19:20:35");
    EXPECT_EQ(QOROcsp2_Initialize(0), 1);
}
