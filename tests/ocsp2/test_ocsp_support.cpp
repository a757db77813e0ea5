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

// Exercises the support classes directly, without an OCSP exchange. Failures are compared by
// number: CodeOf runs a callable through the shared helper, instantiated for OcspException, so
// tables can pair a lambda with its code, and 0 marks an action that must succeed. Certificate
// tests read PEM and DER fixtures and check some results against the openssl command. The start-up
// test installs plain functions as the log table; they share the counter g_errors, which is reset
// before each check, and the test later passes a null table so that logging no longer reaches
// them.
static int CodeOf(const std::function<void()>& action) { return qortest::CodeOf<OcspException>(action); }

TEST(OcspExceptionTest, DescriptionsAndCopies) {
    const struct {
        int code;
        const wchar_t* text;
    } rows[] = {{kInternalError, L"An internal error."},
                {kPasswordInvalidCharacters, L"Password contains invalid characters"},
                {kResponseNotTimeValid, L"Response is not time valid."},
                {kNotYetImplemented, L"Not yet implemented."},
                {140, L"Unspecified error"},  // outside the table
                {0, L"Unspecified error"}};
    for (const auto& row : rows) {
        // The null detail must become an empty string, not a null pointer, so readers of
        // m_wszDetail need no check of their own.
        OcspException e(row.code, nullptr);
        EXPECT_STREQ(e.m_pwszDescription, row.text) << row.code;
        EXPECT_TRUE(e.m_wszDetail.empty());
    }
    // On the heap so that it can be destroyed before the copy is read. The copy must hold its own
    // description and detail, as a thrown exception is often copied and outlives its source.
    OcspException* original = new OcspException(kInvalidSignature, L"detail");
    OcspException copy(*original);
    EXPECT_NE(copy.m_pwszDescription, original->m_pwszDescription);
    delete original;
    EXPECT_STREQ(copy.m_pwszDescription, L"Invalid signature.");
    EXPECT_STREQ(copy.m_wszDetail.c_str(), L"detail");
    try {
        OcspException::Throw(kResponseNotTimeValid, L"why");
        // Reached only if Throw returns. Without it the test would pass silently, because the
        // checks sit in the handler.
        FAIL();
    } catch (const OcspException& e) {
        EXPECT_EQ(e.m_nErrorCode, kResponseNotTimeValid);
        EXPECT_STREQ(e.m_wszDetail.c_str(), L"why");
    }
}

// Hosts store the status codes built from these numbers: the names must keep
// their published values and texts. The only place the numbers are written
// out in the tests.
TEST(OcspExceptionTest, PublishedNumbersAndTexts) {
    // The rows run from 101 to 139 without a gap, so 140, used in the test above, is the first
    // number past the table. A new code needs its row here.
    const struct {
        int name;
        int number;
        const wchar_t* text;
    } rows[] = {
        {kInternalError, 101, L"An internal error."},
        {kBadParameter, 102, L"Bad parameter value."},
        {kOutOfBounds, 103, L"Out of bounds."},
        {kOutOfMemory, 104, L"Out of memory."},
        {kCommunicationError, 105, L"Error while communicating with the server."},
        {kServerCertificateNotSet, 106, L"The server authentication certificate is not set."},
        {kNoResponsePresent, 107, L"No response was present."},
        {kNonceNotCorrect, 108, L"Nonce is not correct."},
        {kAlgorithmNotSupported, 109, L"Algorithm not supported."},
        {kAsn1EncodingError, 110, L"ASN.1 encoding error."},
        {kAsn1DecodingError, 111, L"ASN.1 decoding error."},
        {kPrivateKeyUnreadable, 112, L"Unable to read private key."},
        {kResponseSizeMismatch, 113, L"Response size mismatch."},
        {kUnexpectedResponse, 114, L"Unexpected response from server."},
        {kInvalidResponseStatus, 115, L"Invalid response status."},
        {kInvalidResponse, 116, L"Invalid response."},
        {kInvalidSignature, 117, L"Invalid signature."},
        {kResponseVerificationError, 118, L"Response verification error."},
        {kInitializationError, 119, L"Initialization error."},
        {kHttpServiceUnavailable, 120, L"HTTP(s) Service Unavailable - http status code 503."},
        {kHttpUnauthorized, 121, L"HTTP(s) Unauthorized - http status code 401."},
        {kHttpUnexpectedStatus, 122, L"HTTP(s) unexpected status code."},
        {kCommunicationTimeout, 123, L"Communication timeout expired."},
        {kBase64EncodingError, 124, L"Base64 encoding error."},
        {kBase64DecodingError, 125, L"Base64 decoding error."},
        {kPkcs12DecodingError, 126, L"PKCS12 decoding error."},
        {kPasswordInvalidCharacters, 127, L"Password contains invalid characters"},
        {kIncorrectPassword, 128, L"Incorrect password."},
        {kPkcs12ParsingError, 129, L"PKCS12 parsing error."},
        {kHashGenerationError, 130, L"Hash generation error."},
        {kCertificateNotTimeValid, 131,
         L"Certificate or one of the certificates in the certificate chain is not time valid."},
        {kCertificateSignatureInvalid, 132,
         L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
        {kUserActionAborted, 133, L"User action aborted."},
        {kRequestCreationFailed, 134, L"Failed to create request."},
        {kRequestNonceError, 135, L"Error while adding request nonce."},
        {kIssuerCertificateNotFound, 136, L"Issuer certificate not found."},
        {kResponseUnparsable, 137, L"Unable to parse response."},
        {kResponseNotTimeValid, 138, L"Response is not time valid."},
        {kNotYetImplemented, 139, L"Not yet implemented."},
    };
    // Two separate promises per row: the constant has its number, and the lookup by that number
    // gives the text. Swapping two constants fails the first check even when the texts still fit
    // their numbers.
    for (const auto& row : rows) {
        EXPECT_EQ(row.name, row.number);
        EXPECT_STREQ(OcspErrorTable::Describe(row.number), row.text) << row.number;
    }
}

TEST(OcspContainersTest, ArrayVectorAndIteratorRules) {
    OcspArray<unsigned char> a;
    const unsigned char abc[] = {1, 2, 3};
    EXPECT_EQ(a.Append(abc, 0), 0u);
    // The result is the index of the last element, 2 for three elements, not the count. Appending
    // nothing to an empty array gives 0 as well, so 0 does not tell an empty array from one with a
    // single element.
    EXPECT_EQ(a.Append(abc, 3), 2u);
    // Growing keeps the old elements and fills the new ones with zero: 1, 2, 3 becomes 1, 2, 3, 0,
    // 0.
    a.SetSize(5);
    ASSERT_EQ(a.GetSize(), 5u);
    EXPECT_EQ(a[2], 3);
    EXPECT_EQ(a[4], 0);
    // SetSize refuses to shrink and must leave the size at 5, which makes index 5 in the next
    // check the first one out of range.
    EXPECT_EQ(CodeOf([&] { a.SetSize(2); }), kBadParameter);
    EXPECT_EQ(CodeOf([&] { (void)a[5]; }), kOutOfBounds);
    EXPECT_EQ(CodeOf([&] { OcspArray<unsigned char>().GetUpperBound(); }), kOutOfBounds);
    OcspArray<unsigned char> shorter(abc, 2);
    // Copy overwrites from the front and returns the number copied, 2, but does not cut the array
    // down: the size is still 5, as the 10 elements after the self-append show.
    EXPECT_EQ(a.Copy(shorter), 2u);
    // Appending an array to itself reads the old bytes before they go.
    a.Append(a);
    EXPECT_EQ(a.GetSize(), 10u);
    // Index 5 is the first appended element, so it equals the old a[0], which is 1.
    EXPECT_EQ(a[5], 1);

    OcspVector<StlString> v;
    for (const char* s : {"a", "b", "c"}) v.Add(StlString(s));
    // Unlike the array's SetSize, this sets capacity: the vector still holds 3 elements, with room
    // for 8. The copy takes over both figures.
    v.SetSize(8);
    const OcspVector<StlString> copy(v);
    EXPECT_EQ(copy.GetSize(), 3u);
    EXPECT_EQ(copy.GetCapacity(), 8u);
    // Starts at a value no search here yields, so a Find that leaves it untouched is noticed.
    size_t index = 7;
    EXPECT_TRUE(v.Find(StlString("c"), index, 0));
    EXPECT_EQ(index, 2u);
    // The search starts at 3, past the last element, so the "a" at 0 is not seen. A failed Find
    // sets the index to 0, also a valid position, so callers must go by the return value.
    EXPECT_FALSE(v.Find(StlString("a"), index, 3));
    EXPECT_EQ(index, 0u);
    // With 3 elements, position 4 would leave a gap, so it is refused.
    EXPECT_EQ(CodeOf([&] { v.InsertAt(StlString("x"), 4); }), kOutOfBounds);
    OcspIterator<StlString>* it = v.GetIterator();
    while (it->HasNext()) it->GetNext();
    // A used-up iterator throws instead of returning a stale element, and stays used up
    // afterwards.
    EXPECT_EQ(CodeOf([&] { it->GetNext(); }), kOutOfBounds);
    EXPECT_FALSE(it->HasNext());

    StlStringW w(L"ab");
    w += L'c';
    EXPECT_EQ(w.length(), 3u);
    EXPECT_TRUE(StlString(nullptr).empty());
}

TEST(OcspUtilsTest, HexAndText) {
    const unsigned char bytes[] = {0x00, 0xAB, 0x10};
    // Old content shows that the conversion replaces the output instead of appending to it. A
    // length of 0 must clear it too.
    std::string out = "old";
    Utils::Bignum2HexStr(bytes, 3, 1, out);
    EXPECT_EQ(out, "00 AB 10");
    Utils::Bignum2HexStr(bytes, 3, 0, out);
    EXPECT_EQ(out, "00AB10");
    Utils::Bignum2HexStr(bytes, 0, 0, out);
    EXPECT_EQ(out, "");
    // This variant writes lower-case digits, where Bignum2HexStr writes upper-case ones. A null
    // separator means none, even with the third argument at 1.
    EXPECT_EQ(Utils::Bin2HexStr(bytes, 3, 1, nullptr), "00ab10");
    EXPECT_EQ(Utils::Bin2HexStr(bytes, 3, 1, ":"), "00:ab:10");
    std::string name = "sha256WithRSAEncryption";
    Utils::CutRight(name, "With");
    EXPECT_EQ(name, "sha256");
    EXPECT_EQ(Utils::WideChar2String(L"p\u00e9", true), "");
    EXPECT_EQ(Utils::WideChar2String(L"p\u00e9", false), "p\xc3\xa9");
    EXPECT_EQ(Utils::MultiByte2WideChar("p\xc3\xa9", "UTF-8"), L"p\u00e9");
    // The byte 0xFF never occurs in UTF-8, and undecodable input gives an empty string, not an
    // exception.
    EXPECT_EQ(Utils::MultiByte2WideChar("\xff", "UTF-8"), L"");
}

TEST(OcspHashTest, AlgorithmsAndDigest) {
    // The last arcs do not follow digest length: 4 is SHA-224 and 3 is SHA-512.
    EXPECT_EQ(OcspHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.4"), OcspHash::ocspHashSHA224);
    EXPECT_EQ(OcspHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.3"), OcspHash::ocspHashSHA512);
    EXPECT_EQ(OcspHash::GetHashAlgorithmByName("sha1"), OcspHash::ocspHashSHA1);
    OcspHash h(OcspHash::ocspHashSHA256);
    // Fed in two pieces, the result must equal the digest of "abc" in one go.
    h.Update(reinterpret_cast<const unsigned char*>("a"), 1);
    h.Update(reinterpret_cast<const unsigned char*>("bc"), 2);
    // Deliberately the wrong size: Finish must resize it to the digest's 32 bytes, since the check
    // below prints the entire array.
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
    // The casts on null pick one constructor among the DER, PEM and X509 overloads. The bytes 30
    // 03 02 01 01 are a well-formed sequence holding the integer 1, so that row fails because the
    // structure is no certificate.
    const struct {
        const char* label;
        // Nothing runs while the table is built; each action is called in the loop below, inside
        // CodeOf, so one row's exception cannot stop the others.
        std::function<void()> action;
        int code;
    } rows[] = {
        {"digest: signature algorithm oid", [] { OcspHash::GetHashAlgorithmByOID("1.2.840.113549.1.1.11"); },
         kAlgorithmNotSupported},
        {"digest: null oid", [] { OcspHash::GetHashAlgorithmByOID(nullptr); }, kBadParameter},
        {"digest: hyphenated name", [] { OcspHash::GetHashAlgorithmByName("SHA-256"); }, kAlgorithmNotSupported},
        {"digest: null name", [] { OcspHash::GetHashAlgorithmByName(nullptr); }, kBadParameter},
        {"digest: algorithm 0", [] { OcspHash h(OcspHash::ocspHashNone); }, kHashGenerationError},
        {"cert: null DER", [] { OcspCertificate c(static_cast<const unsigned char*>(nullptr), 5); }, kBadParameter},
        {"cert: size 0", [] { OcspCertificate c(reinterpret_cast<const unsigned char*>("x"), 0); }, kBadParameter},
        {"cert: not DER", [] { OcspCertificate c(reinterpret_cast<const unsigned char*>("\x30\x03\x02\x01\x01"), 5); },
         kAsn1DecodingError},
        {"cert: null PEM", [] { OcspCertificate c(static_cast<const char*>(nullptr)); }, kBadParameter},
        {"cert: empty PEM", [] { OcspCertificate c(""); }, kBadParameter},
        {"cert: PEM without block", [] { OcspCertificate c("no certificate here"); }, kBase64DecodingError},
        {"cert: null X509", [] { OcspCertificate c(static_cast<const X509*>(nullptr)); }, kBadParameter},
        {"cert: self-signature of an issued certificate",
         [&] { OcspCertificate(good.c_str()).Verify(ocspVerifySelfSignature); }, kCertificateSignatureInvalid},
        {"cert: self-signature of the CA", [&] { OcspCertificate(ca.c_str()).Verify(ocspVerifySelfSignature); }, 0},
        {"cert: validity only", [&] { OcspCertificate(good.c_str()).Verify(ocspVerifyTimeOnly); }, 0},
        {"cert: expired", [&] { OcspCertificate(expired.c_str()).Verify(ocspVerifyTimeOnly); },
         kCertificateNotTimeValid},
        {"cert: empty object", [] { OcspCertificate().Verify(ocspVerifySelfSignature); }, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(CodeOf(row.action), row.code) << row.label;
}

TEST(OcspCertificateTest, FieldsCopiesAndExtendedKeyUsage) {
    const std::string pem = ReadFile(Rev("responder.pem"));
    OcspCertificate c(pem.c_str());
    const std::string text = RunCommand("openssl x509 -noout -serial -in " + Rev("responder.pem"));
    // Compares the text exactly, so the digits' case and any leading zeros must match what openssl
    // prints.
    EXPECT_EQ("serial=" + std::string(c.GetSerialNumberStringHex().c_str()) + "\n", text);
    ASSERT_EQ(c.m_vExtendedKeyUsages.GetSize(), 1u);
    // This is the OCSP signing purpose, which marks a delegated responder's certificate.
    EXPECT_STREQ(c.m_vExtendedKeyUsages.GetAt(0).c_str(), "1.3.6.1.5.5.7.3.9");
    // 40 digits are a 20-byte key identifier without separators.
    EXPECT_EQ(c.GetSubjectKeyIdStringHex().length(), 40u);
    // Despite the method's name, the result is the full signature algorithm name, not just the
    // digest; CutRight, tested above, can reduce names of the "With" kind.
    EXPECT_EQ(std::string(c.GetHashAlgorithmName().c_str()), "ecdsa-with-SHA256");
    EXPECT_EQ(Narrow(c.GetSubjectStringX500().c_str()), "C=CZ,O=Pelmora Revocation Test,CN=Pelmora OCSP Responder");
    EXPECT_FALSE(c.IsCA());
    EXPECT_TRUE(OcspCertificate(ReadFile(Rev("ca.pem")).c_str()).IsSelfSigned());
    const OcspArray<unsigned char> der = c.Export();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize()), ReadFile(Rev("responder.der")));

    // Starts with a different certificate, so the assignment has to replace existing state. The
    // usage list must end with one entry, not gather more.
    OcspCertificate other(ReadFile(Rev("good.pem")).c_str());
    other = c;
    EXPECT_TRUE(other == c);
    EXPECT_EQ(other.m_vExtendedKeyUsages.GetSize(), 1u);
    // A self-assignment through an alias, as generic code makes one.
    const auto& otherAlias = other;
    other = otherAlias;
    EXPECT_TRUE(other == c);
    // Two empty objects compare unequal, so equality cannot be used to test for emptiness.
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
// Fills the last five slots of the table, so a message through any of them is counted, whatever
// its text.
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
        // Reset after the logger is made, so that anything logged during its construction does not
        // count.
        g_errors = 0;
        log.ErrorsOpenSSL(StlString(""));
        EXPECT_EQ(g_errors, 0);
        // OpenSSL's error queue belongs to the thread. It must be emptied even though nothing was
        // logged, or the old entry would show up in a later, unrelated dump.
        EXPECT_EQ(ERR_peek_error(), 0u);
        // Raised again because the call above drained the queue; one queued error must give
        // exactly one message.
        ERR_raise(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
        log.ErrorsOpenSSL(StlString("Verify: x"));
        EXPECT_EQ(g_errors, 1);
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
    // A null table is accepted and reported as success, and loggers made afterwards no longer
    // reach Count.
    EXPECT_EQ(QOROcsp2_InitializeLogging(nullptr), 1);
    {
        OcspLogger log(L"Test");
        g_errors = 0;
        log.Error(L"nothing");
        EXPECT_EQ(g_errors, 0);
    }
    qorstd::QORStringW version(L"old");
    EXPECT_EQ(QOROcsp2_GetVersionString(&version), 1);
    // The whole text is compared, build date and time included, so it holds only for a build given
    // these values. The two spaces before the day match __DATE__, which pads a one-digit day.
    EXPECT_STREQ(
        version.c_str(),
        L"Version:v1.0.0.0,Revision:5e1c0d7a93b2 2026-12-01 10:00 +0100 (linux64/gnu;automatic),Build date:Dec  1 "
        L"2026,Build time:19:20:35");
    EXPECT_EQ(QOROcsp2_Initialize(0), 1);
}
