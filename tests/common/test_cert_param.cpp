/*
 * Checks certificate, key and request functions built on OpenSSL: parameter blocks, PEM and DER
 * conversion, validity, chains, identifiers, self-signing and requests. A parameter block follows
 * a cycle: open hands out an OpenSSL object, close ends the reading or encodes the object into the
 * block, and QOR_Param_MemFree empties a memory block. Many expected values come from fixture
 * files, direct OpenSSL calls or the openssl command, so they do not depend on the functions under
 * test. Numerous calls fail on purpose and may leave entries in OpenSSL's error queue, which
 * outlives a single call; the tests clear it before they inspect it, and the fixture clears it at
 * the end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_x509.h"

using namespace qortest;

namespace {

// Startup runs before each test of the fixture, so repeated calls must be harmless. Emptying the
// error queue afterwards keeps provoked errors out of the next test.
class CertTest : public ::testing::Test {
protected:
    void SetUp() override { QOR_OpenSSL_Crypto_Startup(); }
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(CertTest, ParamBlocksOpenAndClose) {
    // A DER memory block with a PKCS#7 is parsed; closing it for reading
    // frees the object and leaves the buffer alone.
    std::string der = ReadFile(Fixture("cms/cades.der"));
    qor_param in = Mem(der, QOR_PARAM_DER);
    ASSERT_EQ(in.type, 0x23);
    PKCS7* p7 = QOR_Param_Pkcs7Open(&in, QOR_PARAM_READ);
    ASSERT_NE(p7, nullptr);
    EXPECT_TRUE(PKCS7_type_is_signed(p7));
    EXPECT_EQ(QOR_Param_Pkcs7Close(&in, QOR_PARAM_READ, p7), 0);
    EXPECT_EQ(Text(in), der);

    // An object block hands out and keeps its own object.
    qor_param obj = {PKCS7_new(), 0, QOR_PARAM_PKCS7};
    EXPECT_EQ(QOR_Param_Pkcs7Open(&obj, QOR_PARAM_READ), obj.data);
    EXPECT_EQ(QOR_Param_Pkcs7Close(&obj, QOR_PARAM_READ, static_cast<PKCS7*>(obj.data)), 0);
    PKCS7_free(static_cast<PKCS7*>(obj.data));

    // Flag 3 gives nothing to open; unknown flags are refused.
    EXPECT_EQ(QOR_Param_X509Open(&in, QOR_PARAM_RESULT), nullptr);
    EXPECT_EQ(QOR_Param_X509Open(&in, 4), nullptr);
    EXPECT_EQ(QOR_Param_BioOpen(&in, 4), nullptr);
    EXPECT_EQ(QOR_Param_X509Open(nullptr, QOR_PARAM_READ), nullptr);
    // Pointer and length are both reset, so the block no longer refers to the released buffer.
    EXPECT_EQ(QOR_Param_MemFree(&in), 0);
    EXPECT_EQ(in.data, nullptr);
    EXPECT_EQ(in.len, 0u);
}

TEST_F(CertTest, ParamMemoryOutputAndGrowth) {
    Cert cert = LoadCert("pki/signer-rsa.pem");
    qor_param out = {nullptr, 0, QOR_PARAM_MEMORY | QOR_PARAM_PEM};
    // Opening for writing reads nothing, so an empty block is fine. The new object belongs to the
    // caller and is freed here because a different certificate gets written.
    X509* fresh = QOR_Param_X509Open(&out, QOR_PARAM_WRITE);
    ASSERT_NE(fresh, nullptr);
    X509_free(fresh);
    // The close call receives a copy that is not freed here, so cert stays the sole owner of the
    // original.
    ASSERT_EQ(QOR_Param_X509Close(&out, QOR_PARAM_WRITE, X509_dup(cert.get())), 0);
    EXPECT_EQ(Text(out), ReadFile(Fixture("pki/signer-rsa.pem")));

    EXPECT_EQ(QOR_Param_MemFree(&out), 0);
    // The block keeps its memory type after MemFree, so it can be filled again from empty: "ab"
    // and "cd" add up to "abcd". Adding zero bytes is an error, not a silent no-op.
    EXPECT_EQ(QOR_Param_MemAddData(&out, "ab", 2), 0);
    EXPECT_EQ(QOR_Param_MemAddData(&out, "cd", 2), 0);
    EXPECT_EQ(Text(out), "abcd");
    EXPECT_EQ(QOR_Param_MemAddData(&out, "x", 0), -1);
    QOR_Param_MemFree(&out);

    std::string path = Fixture("pki/root.pem");
    qor_param file = {const_cast<char*>(path.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PEM};
    // In a file name block, data points into the path string, not at a buffer of its own. Freeing
    // or growing it would damage memory owned by the std::string, so both calls must refuse and
    // leave the pointer unchanged.
    EXPECT_EQ(QOR_Param_MemFree(&file), -1);
    EXPECT_EQ(QOR_Param_MemAddData(&file, "x", 1), -1);
    EXPECT_EQ(file.data, path.c_str());
}

TEST_F(CertTest, ParamCertificateStacks) {
    TempDir dir;
    std::string three = ReadFile(Fixture("pki/root.pem")) + ReadFile(Fixture("pki/inter.pem")) +
                        ReadFile(Fixture("pki/signer-rsa.pem"));
    WriteFile(dir.File("three.pem"), three);
    std::string path = dir.File("three.pem");
    qor_param file = {const_cast<char*>(path.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PEM};
    // The queue is emptied so that the check below sees what the stack reader leaves. Reading PEM
    // blocks until the input ends normally queues a "no start line" error, which must not remain
    // after a successful read.
    ERR_clear_error();
    STACK_OF(X509)* sk = QOR_Param_X509StackOpen(&file, QOR_PARAM_READ);
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk_X509_num(sk), 3);
    EXPECT_EQ(ERR_peek_error(), 0u);
    EXPECT_EQ(QOR_Param_X509StackClose(&file, QOR_PARAM_READ, sk), 0);

    // DER has no separators: the length in the header of the first certificate tells where the
    // second one starts.
    std::string ders = ReadFile(Fixture("pki/root.der")) + ReadFile(Fixture("pki/inter.der"));
    qor_param dermem = Mem(ders, QOR_PARAM_DER);
    sk = QOR_Param_X509StackOpen(&dermem, QOR_PARAM_READ);
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk_X509_num(sk), 2);
    QOR_Param_X509StackClose(&dermem, QOR_PARAM_READ, sk);
    QOR_Param_MemFree(&dermem);

    // Empty input is not a failure: the result is a stack with no elements, which still has to be
    // closed.
    qor_param empty = {nullptr, 0, QOR_PARAM_MEMORY | QOR_PARAM_PEM};
    sk = QOR_Param_X509StackOpen(&empty, QOR_PARAM_READ);
    ASSERT_NE(sk, nullptr);
    EXPECT_EQ(sk_X509_num(sk), 0);
    QOR_Param_X509StackClose(&empty, QOR_PARAM_READ, sk);
}

// Follows OpenSSL's password callback contract: at most size bytes are copied and their number is
// returned. No terminator is written, because the length alone marks the end.
int PasswordFromFile(char* buf, int size, int, void*) {
    std::string pw = ReadFile(Fixture("pki/p12-password.txt"));
    int n = static_cast<int>(std::min(pw.size(), static_cast<size_t>(size)));
    std::memcpy(buf, pw.data(), static_cast<size_t>(n));
    return n;
}

// Claims 999 characters without writing a single one, so an open that relied on the buffer would
// use contents nobody set.
int BadCallback(char*, int, int, void*) { return 999; }

TEST_F(CertTest, ParamPrivateKeysNeverPrompt) {
    std::string password = ReadFile(Fixture("pki/p12-password.txt"));
    Key expected = LoadKey("pki/signer-rsa.key");
    // Both containers open with the same password and must yield the key that is also stored on
    // its own in signer-rsa.key.
    for (const char* p12 : {"pki/signer-rsa.p12", "pki/signer-rsa-legacy.p12"}) {
        std::string path = Fixture(p12);
        qor_param block = {const_cast<char*>(path.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PKCS12};
        EVP_PKEY* k = QOR_Param_EvpOpen(&block, QOR_PARAM_READ, nullptr, const_cast<char*>(password.c_str()));
        ASSERT_NE(k, nullptr) << p12;
        EXPECT_EQ(EVP_PKEY_eq(k, expected.get()), 1);
        // Closing for reading ends the use of this key, so the variable can take the next one.
        // That next key is released with EVP_PKEY_free instead.
        QOR_Param_EvpClose(&block, QOR_PARAM_READ, nullptr, nullptr, k);
        k = QOR_Param_EvpOpen(&block, QOR_PARAM_READ, PasswordFromFile, nullptr);
        EXPECT_NE(k, nullptr) << p12;
        EVP_PKEY_free(k);
        // A wrong text, a bad callback and no password source must each give null; a prompt on the
        // terminal would block the test run.
        EXPECT_EQ(QOR_Param_EvpOpen(&block, QOR_PARAM_READ, nullptr, const_cast<char*>("wrong")), nullptr);
        EXPECT_EQ(QOR_Param_EvpOpen(&block, QOR_PARAM_READ, BadCallback, nullptr), nullptr);
        EXPECT_EQ(QOR_Param_EvpOpen(&block, QOR_PARAM_READ, nullptr, nullptr), nullptr);
        ERR_clear_error();
    }

    // A PEM key written under a password text reads back with it and, with
    // no password at all, fails instead of prompting.
    qor_param pem = {nullptr, 0, QOR_PARAM_MEMORY | QOR_PARAM_PEM};
    // The password makes the writer encrypt the key. A duplicate is handed over because expected
    // is still needed for the comparison below.
    ASSERT_EQ(
        QOR_Param_EvpClose(&pem, QOR_PARAM_WRITE, nullptr, const_cast<char*>("secret"), EVP_PKEY_dup(expected.get())),
        0);
    EXPECT_NE(Text(pem).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    EVP_PKEY* back = QOR_Param_EvpOpen(&pem, QOR_PARAM_READ, nullptr, const_cast<char*>("secret"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EVP_PKEY_eq(back, expected.get()), 1);
    EVP_PKEY_free(back);
    EXPECT_EQ(QOR_Param_EvpOpen(&pem, QOR_PARAM_READ, nullptr, nullptr), nullptr);
    std::vector<std::pair<int, int>> errs = DrainErrors();
    bool bad_decrypt = false;
    // One matching entry is enough, since several OpenSSL layers may each queue an error for the
    // same failure.
    for (auto& e : errs) bad_decrypt |= e.first == ERR_LIB_PEM || e.second == 100 || e.second == 101;
    EXPECT_TRUE(bad_decrypt);
    QOR_Param_MemFree(&pem);
}

TEST_F(CertTest, PemAndDerRoundTrips) {
    std::string pem = ReadFile(Fixture("pki/signer-rsa.pem"));
    std::string der = ReadFile(Fixture("pki/signer-rsa.der"));
    void* out = nullptr;
    size_t len = 0;
    X509* x = nullptr;
    // One call delivers both the DER bytes and the parsed certificate. They are released
    // differently: the buffer with std::free, the certificate with X509_free.
    ASSERT_EQ(QOR_X509Cer_PEM2DER(pem.c_str(), &out, &len, &x), 0);
    // DER may contain zero bytes, so the string is built with the explicit length.
    EXPECT_EQ(std::string(static_cast<char*>(out), len), der);
    std::free(out);
    unsigned char* text = nullptr;
    ASSERT_EQ(QOR_X509Cer_Int2PEM(x, &text), 0);
    // The text has to match the fixture to the last newline, so that file may hold nothing besides
    // the PEM block.
    EXPECT_STREQ(reinterpret_cast<char*>(text), pem.c_str());
    std::free(text);
    X509_free(x);
    text = nullptr;
    ASSERT_EQ(QOR_X509Cer_DER2PEM(der.data(), der.size(), &text, nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(text), pem.c_str());
    std::free(text);

    std::string keyThenCert = ReadFile(Fixture("pki/signer-rsa.key")) + pem;
    // Blocks of another kind ahead of the certificate are skipped, whereas a key alone gives -1.
    // With null for the outputs, the call serves as a plain check.
    EXPECT_EQ(QOR_X509Cer_PEM2DER(keyThenCert.c_str(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(QOR_X509Cer_PEM2DER(ReadFile(Fixture("pki/signer-rsa.key")).c_str(), nullptr, nullptr, nullptr), -1);
    // Asking for the buffer without a place for its length is refused, as the caller could not
    // tell how many bytes it holds.
    EXPECT_EQ(QOR_X509Cer_PEM2DER(pem.c_str(), &out, nullptr, nullptr), -1);
    // Ten bytes cut the certificate off near its start, so parsing must fail.
    EXPECT_EQ(QOR_X509Cer_DER2PEM(der.data(), 10, nullptr, nullptr), -1);
    EXPECT_EQ(QOR_X509Cer_Int2PEM(nullptr, &text), -1);
}

TEST_F(CertTest, ValidityInsideAndOutside) {
    Cert leaf = LoadCert("pki/signer-rsa.pem");
    Cert expired = LoadCert("expired/expired.pem");
    struct Case {
        X509* cert;
        time_t when;
        int expected;
    };
    // Time 0 stands for now, other values are seconds since 1970. The result is 0 inside the
    // validity period, 1 outside it and -1 without a certificate. The first row needs a leaf that
    // is still valid on the day the test runs.
    const Case cases[] = {
        {leaf.get(), 0, 0},
        {expired.get(), 0, 1},
        {expired.get(), 1593561600, 0},  // 2020-07-01
        {expired.get(), 1577836800, 1},  // 2020-01-01, before notBefore
        {expired.get(), 1609459200, 1},  // 2021-01-01, after notAfter
        {nullptr, 0, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(QOR_X509Cer_CheckValidity(c.cert, c.when), c.expected) << c.when;
}

TEST_F(CertTest, ChainVerification) {
    Cert leaf = LoadCert("pki/signer-rsa.pem");
    Certs roots = CertList({"pki/root.pem"});
    Certs inters = CertList({"pki/inter.pem"});
    EXPECT_EQ(QOR_X509Cer_Verify(leaf.get(), roots.get(), inters.get(), 0), 0);

    // Old entries have to go first, otherwise the loop below could find a matching error from an
    // earlier call.
    ERR_clear_error();
    EXPECT_EQ(QOR_X509Cer_Verify(leaf.get(), roots.get(), nullptr, 0), -1);
    bool found = false;
    const char* data = nullptr;
    int flags = 0;
    unsigned long e;
    // Each call removes the oldest entry until 0 signals an empty queue. The code alone just says
    // that verification failed; the cause is in the attached text, which may be absent, hence the
    // null test before strstr.
    while ((e = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        if (ERR_GET_LIB(e) == ERR_LIB_X509 && ERR_GET_REASON(e) == X509_R_CERTIFICATE_VERIFICATION_FAILED &&
            data != nullptr && std::strstr(data, "unable to get local issuer certificate") != nullptr)
            found = true;
    }
    EXPECT_TRUE(found);

    // An expired leaf of a valid chain verifies as of its own notBefore.
    Cert expired = LoadCert("expired/expired.pem");
    Certs oldRoots = CertList({"expired/old-root.pem"});
    Certs oldInters = CertList({"expired/old-inter.pem"});
    // The chain itself is complete; time 0 means now, and by now the leaf has expired. The fixed
    // time further down lies inside its validity.
    EXPECT_EQ(QOR_X509Cer_Verify(expired.get(), oldRoots.get(), oldInters.get(), 0), -1);
    EXPECT_EQ(QOR_X509Cer_Verify(expired.get(), oldRoots.get(), oldInters.get(), -1), 0);
    EXPECT_EQ(QOR_X509Cer_Verify(expired.get(), oldRoots.get(), oldInters.get(), 1593561600), 0);
    EXPECT_EQ(QOR_X509Cer_Verify(nullptr, roots.get(), nullptr, 0), -1);
    ERR_clear_error();

    // The blocks store bare pointers into these strings, so the strings must live as long as the
    // blocks are used.
    std::string leafPath = Fixture("pki/signer-rsa.pem"), rootPath = Fixture("pki/root.pem"),
                interPath = Fixture("pki/inter.pem");
    qor_param c = {const_cast<char*>(leafPath.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PEM};
    qor_param r = {const_cast<char*>(rootPath.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PEM};
    qor_param i = {const_cast<char*>(interPath.c_str()), 0, QOR_PARAM_FILENAME | QOR_PARAM_PEM};
    EXPECT_EQ(QOR_X509Cer_Verify_QorPar(&c, &r, &i), 0);
    // Leaving out the intermediate breaks the chain just as above, and leaving out the root
    // removes the trust anchor.
    EXPECT_EQ(QOR_X509Cer_Verify_QorPar(&c, &r, nullptr), -1);
    EXPECT_EQ(QOR_X509Cer_Verify_QorPar(&c, nullptr, &i), -1);
    ERR_clear_error();
}

std::string Sha256Hex(const std::string& text) { return Hex(DigestOf(EVP_sha256(), text)); }

// The octet string is binary and may contain zero bytes, so its length is passed on rather than
// looking for a terminator.
std::string KeyIdHex(const ASN1_OCTET_STRING* os) {
    return Hex(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(os)),
                           static_cast<size_t>(ASN1_STRING_length(os))));
}

TEST_F(CertTest, Sha256Identifier) {
    char sha[32];
    Cert withSan = LoadCert("qcert/qc.pem");
    ASSERT_EQ(QOR_X509Cer_SHA256_UidAkidSkid(withSan.get(), "custom", sha, 32), 0);
    // The hash covers plain text joined without separators: the identifier from the certificate,
    // both key identifiers in hex and the caller's suffix. Since the hex digits themselves are
    // hashed, their letter case is part of the result.
    std::string text = "12345" + KeyIdHex(X509_get0_authority_key_id(withSan.get())) +
                       KeyIdHex(X509_get0_subject_key_id(withSan.get())) + "custom";
    EXPECT_EQ(Hex(std::string(sha, 32)), Sha256Hex(text));

    Cert withSerial = LoadCert("qcert/qc-serial.pem");
    ASSERT_EQ(QOR_X509Cer_SHA256_UidAkidSkid(withSerial.get(), "", sha, 32), 0);
    text = "777" + KeyIdHex(X509_get0_authority_key_id(withSerial.get())) +
           KeyIdHex(X509_get0_subject_key_id(withSerial.get()));
    EXPECT_EQ(Hex(std::string(sha, 32)), Sha256Hex(text));

    Cert plain = LoadCert("pki/signer-rsa.pem");
    // 1 says that this certificate yields no identifier and is kept apart from -1 for bad
    // arguments. A SHA-256 digest takes 32 bytes, so a buffer of 31 is refused.
    EXPECT_EQ(QOR_X509Cer_SHA256_UidAkidSkid(plain.get(), "x", sha, 32), 1);
    EXPECT_EQ(QOR_X509Cer_SHA256_UidAkidSkid(withSan.get(), "x", sha, 31), -1);
    EXPECT_EQ(QOR_X509Cer_SHA256_UidAkidSkid(withSan.get(), nullptr, sha, 32), -1);
}

TEST_F(CertTest, SelfSignedCertificate) {
    Key key = LoadKey("pki/signer-rsa.key");
    // No count is passed along with the list; the pair of null pointers marks its end. "\xC5\xA1"
    // is one non-ASCII letter in UTF-8, which the subject must be able to carry.
    qor_oidval dn[] = {{const_cast<char*>("2.5.4.6"), const_cast<char*>("CZ")},
                       {const_cast<char*>("2.5.4.3"), const_cast<char*>("Self \xC5\xA1")},
                       {const_cast<char*>("2.5.4.5"), const_cast<char*>("QOR - 1")},
                       {nullptr, nullptr}};
    // The serial number is text and may be hexadecimal: 0x1F is 31. A day count of 0 selects the
    // default of 365 days checked below.
    Cert cert(QOR_X509Cer_CreateSelfSigned(key.get(), "0x1F", dn, 0, 0));
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(ASN1_INTEGER_get(X509_get0_serialNumber(cert.get())), 31);
    // X.509 counts versions from zero, so 2 denotes version 3, the one that permits extensions.
    EXPECT_EQ(X509_get_version(cert.get()), 2);
    int days = 0, secs = 0;
    ASN1_TIME_diff(&days, &secs, X509_get0_notBefore(cert.get()), X509_get0_notAfter(cert.get()));
    EXPECT_EQ(days, 365);
    TempDir dir;
    unsigned char* pem = nullptr;
    ASSERT_EQ(QOR_X509Cer_Int2PEM(cert.get(), &pem), 0);
    WriteFile(dir.File("self.pem"), reinterpret_cast<char*>(pem));
    std::free(pem);
    int status = 0;
    // The certificate is given as its own CA, so the command checks the signature with the key it
    // contains. Error output is merged into out to show up when the test fails.
    std::string out = RunCommand(
        "openssl verify -x509_strict -CAfile '" + dir.File("self.pem") + "' '" + dir.File("self.pem") + "' 2>&1",
        &status);
    EXPECT_EQ(status, 0) << out;

    // Its key identifier is the one the request functions compute.
    X509_REQ* body = QOR_X509Req_RequestInfo_New(key.get());
    char* skid = nullptr;
    ASSERT_EQ(QOR_X509Req_GetSKID(body, &skid), 0);
    EXPECT_EQ(std::string(skid), KeyIdHex(X509_get0_subject_key_id(cert.get())));
    std::free(skid);
    X509_REQ_free(body);

    Key ec = LoadKey("pki/signer-ec.key");
    // The digest and signature algorithm follow the type of the key: an EC key leads to ECDSA with
    // SHA-256.
    Cert ecCert(QOR_X509Cer_CreateSelfSigned(ec.get(), "7", dn, 10, 0));
    ASSERT_NE(ecCert, nullptr);
    EXPECT_EQ(X509_get_signature_nid(ecCert.get()), NID_ecdsa_with_SHA256);

    // Ed25519 is refused with null, and so is the short name "CN" below, because components are
    // named by dotted OID.
    Key ed(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    EXPECT_EQ(QOR_X509Cer_CreateSelfSigned(ed.get(), "1", dn, 0, 0), nullptr);
    qor_oidval bad[] = {{const_cast<char*>("CN"), const_cast<char*>("x")}, {nullptr, nullptr}};
    EXPECT_EQ(QOR_X509Cer_CreateSelfSigned(key.get(), "1", bad, 0, 0), nullptr);
    ERR_clear_error();
}

TEST_F(CertTest, SplitCaCerts) {
    Certs ca = CertList({"pki/root.pem", "pki/inter.pem"});
    Certs ss(sk_X509_new_null()), im(sk_X509_new_null());
    // The self-signed root goes to the first output and the intermediate to the second.
    ASSERT_EQ(QOR_X509Cer_SplitCaCerts(ca.get(), ss.get(), im.get()), 0);
    ASSERT_EQ(sk_X509_num(ss.get()), 1);
    ASSERT_EQ(sk_X509_num(im.get()), 1);
    // Compares pointers, not contents: the outputs must hold the very objects that ca holds.
    EXPECT_EQ(sk_X509_value(ss.get(), 0), sk_X509_value(ca.get(), 0));
    EXPECT_EQ(sk_X509_value(im.get(), 0), sk_X509_value(ca.get(), 1));
    // The outputs share the certificates; release only the lists.
    sk_X509_free(ss.release());
    sk_X509_free(im.release());

    // A failure leaves the caller's lists allocated and empty.
    sk_X509_push(ca.get(), nullptr);
    STACK_OF(X509)* ss2 = sk_X509_new_null();
    STACK_OF(X509)* im2 = sk_X509_new_null();
    EXPECT_EQ(QOR_X509Cer_SplitCaCerts(ca.get(), ss2, im2), -1);
    EXPECT_EQ(sk_X509_num(ss2), 0);
    EXPECT_EQ(sk_X509_num(im2), 0);
    sk_X509_free(ss2);
    sk_X509_free(im2);
    // Takes the null entry off again, so ca is back to its two certificates before it is
    // destroyed.
    sk_X509_pop(ca.get());
}

// Lists the ASN.1 string type of each subject entry in order, which shows the encoding chosen for
// each component.
std::vector<int> SubjectTypes(X509_REQ* req) {
    std::vector<int> types;
    X509_NAME* n = X509_REQ_get_subject_name(req);
    for (int i = 0; i < X509_NAME_entry_count(n); i++)
        types.push_back(ASN1_STRING_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(n, i))));
    return types;
}

TEST_F(CertTest, RequestBuiltInSteps) {
    Key key = LoadKey("pki/signer-rsa.key");
    X509_REQ* body = QOR_X509Req_RequestInfo_New(key.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.6", "CZ"), 0);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.3", "Jan"), 0);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.5", "123"), 0);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "CN", "x"), -1);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.3", ""), -1);
    // Country and serial number must be PrintableString, the common name UTF8String. Exactly three
    // types also prove that the two refused calls added nothing.
    EXPECT_EQ(SubjectTypes(body),
              (std::vector<int>{V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING, V_ASN1_PRINTABLESTRING}));
    // The comma separates two addresses that go into one extension; the next call appends an
    // extension of its own.
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSANEmail(body, "a@x.test,b@x.test"), 0);
    EXPECT_EQ(QOR_X509Req_RequestInfo_AddSANEmail(body, "c@x.test"), 0);
    // One extension-request attribute holds both subjectAltNames in order.
    ASSERT_EQ(X509_REQ_get_attr_count(body), 1);
    ASN1_TYPE* v = X509_ATTRIBUTE_get0_type(X509_REQ_get_attr(body, 0), 0);
    ASSERT_NE(v, nullptr);
    // The attribute value is kept as encoded bytes. d2i_X509_EXTENSIONS moves the pointer it is
    // given, so it works on the local p and not on the pointer inside the attribute.
    const unsigned char* p = v->value.sequence->data;
    STACK_OF(X509_EXTENSION)* exts = d2i_X509_EXTENSIONS(nullptr, &p, v->value.sequence->length);
    ASSERT_EQ(sk_X509_EXTENSION_num(exts), 2);
    auto* names = static_cast<GENERAL_NAMES*>(X509V3_EXT_d2i(sk_X509_EXTENSION_value(exts, 0)));
    EXPECT_EQ(sk_GENERAL_NAME_num(names), 2);
    GENERAL_NAMES_free(names);
    sk_X509_EXTENSION_pop_free(exts, X509_EXTENSION_free);

    // Unsigned, then signed elsewhere over the body's DER.
    X509_REQ* unsignedReq = QOR_X509Req_Create(body, NID_sha256WithRSAEncryption, nullptr);
    // Without a signature source the request is still created, with a signature of length zero.
    ASSERT_NE(unsignedReq, nullptr);
    const ASN1_BIT_STRING* sig = nullptr;
    X509_REQ_get0_signature(unsignedReq, &sig, nullptr);
    EXPECT_EQ(ASN1_STRING_length(sig), 0);
    X509_REQ_free(unsignedReq);

    unsigned char* tbs = nullptr;
    // The "re" variant encodes the body afresh instead of reusing a cached encoding, so the
    // subject and addresses added above are among the signed bytes.
    int tbslen = i2d_re_X509_REQ_tbs(body, &tbs);
    ASSERT_GT(tbslen, 0);
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    size_t siglen = 0;
    EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key.get());
    // With a null buffer the call just reports the space needed; the second call signs into a
    // string of that size.
    EVP_DigestSign(md, nullptr, &siglen, tbs, static_cast<size_t>(tbslen));
    std::string signature(siglen, '\0');
    EVP_DigestSign(md, reinterpret_cast<unsigned char*>(&signature[0]), &siglen, tbs, static_cast<size_t>(tbslen));
    EVP_MD_CTX_free(md);
    OPENSSL_free(tbs);
    Bio sigbio = MemIn(signature);
    X509_REQ* req = QOR_X509Req_Create(body, NID_sha256WithRSAEncryption, sigbio.get());
    ASSERT_NE(req, nullptr);
    unsigned char* pem = nullptr;
    ASSERT_EQ(QOR_X509Req_Int2PEM(req, &pem), 0);
    TempDir dir;
    WriteFile(dir.File("req.pem"), reinterpret_cast<char*>(pem));
    int status = 0;
    // The command verifies the signature with the public key in the request, so it succeeds if the
    // finished request contains the same bytes that were signed.
    std::string out = RunCommand("openssl req -verify -noout -in '" + dir.File("req.pem") + "' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::string asn1 = RunCommand("openssl asn1parse -in '" + dir.File("req.pem") + "'");
    EXPECT_NE(asn1.find("BIT STRING"), std::string::npos);

    // PEM and DER of requests, the older label included.
    void* der = nullptr;
    size_t derlen = 0;
    ASSERT_EQ(QOR_X509Req_PEM2DER(reinterpret_cast<char*>(pem), &der, &derlen, nullptr), 0);
    unsigned char* pem2 = nullptr;
    ASSERT_EQ(QOR_X509Req_DER2PEM(der, derlen, &pem2, nullptr), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(pem2), reinterpret_cast<char*>(pem));
    std::string old = reinterpret_cast<char*>(pem);
    // The counts are the lengths of the replaced labels, 25 for the BEGIN text and 23 for the END
    // text, so the dashes around them stay intact.
    old.replace(old.find("BEGIN CERTIFICATE REQUEST"), 25, "BEGIN NEW CERTIFICATE REQUEST");
    old.replace(old.find("END CERTIFICATE REQUEST"), 23, "END NEW CERTIFICATE REQUEST");
    EXPECT_EQ(QOR_X509Req_PEM2DER(old.c_str(), nullptr, nullptr, nullptr), 0);
    std::free(der);
    std::free(pem);
    std::free(pem2);

    // Items of the request.
    int bits = 0;
    char *modulus = nullptr, *keyalg = nullptr, *sigalg = nullptr;
    ASSERT_EQ(QOR_X509Req_GetItems(req, &bits, &modulus, &keyalg, &sigalg), 0);
    EXPECT_EQ(bits, 2048);
    // These OIDs denote rsaEncryption for the key and sha256WithRSAEncryption for the signature.
    EXPECT_STREQ(keyalg, "1.2.840.113549.1.1.1");
    EXPECT_STREQ(sigalg, "1.2.840.113549.1.1.11");
    BIGNUM* n = nullptr;
    EVP_PKEY_get_bn_param(key.get(), "n", &n);
    std::string nbytes(static_cast<size_t>(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(&nbytes[0]));
    BN_free(n);
    // modulus is a raw 20-byte SHA-1 digest, not text, so its length is given. It is taken over
    // the big-endian bytes from BN_bn2bin, which have no leading zero byte, unlike the DER integer
    // of the same number.
    EXPECT_EQ(std::string(modulus, 20), DigestOf(EVP_sha1(), nbytes));
    std::free(modulus);
    std::free(keyalg);
    std::free(sigalg);
    // Two requests were made from body, and each object is freed separately, so a request must not
    // take body over.
    X509_REQ_free(req);
    X509_REQ_free(body);
}

TEST_F(CertTest, RequestItemsOfAnEcKey) {
    Key ec = LoadKey("pki/signer-ec.key");
    X509_REQ* body = QOR_X509Req_RequestInfo_New(ec.get());
    X509_REQ* req = QOR_X509Req_Create(body, NID_ecdsa_with_SHA256, nullptr);
    // The pointer starts as a dummy that is not null, so the check below proves that the call
    // itself writes null for a key without a modulus. Outputs passed as null are skipped.
    char* modulus = reinterpret_cast<char*>(1);
    char* keyalg = nullptr;
    ASSERT_EQ(QOR_X509Req_GetItems(req, nullptr, &modulus, &keyalg, nullptr), 0);
    EXPECT_EQ(modulus, nullptr);
    EXPECT_STREQ(keyalg, "1.2.840.10045.2.1");
    std::free(keyalg);

    char oid[32];
    X509_PUBKEY* pub = X509_REQ_get_X509_PUBKEY(req);
    EXPECT_EQ(QOR_X509PubKey_AlgorithmID(pub, oid, 17), -1);  // 17 characters need 18 bytes
    // The returned 17 counts the characters without the terminator, although the buffer needs room
    // for it.
    EXPECT_EQ(QOR_X509PubKey_AlgorithmID(pub, oid, 18), 17);
    EXPECT_STREQ(oid, "1.2.840.10045.2.1");
    char sha1[20];
    // An EC key has no modulus to hash, so the result is -1.
    EXPECT_EQ(QOR_X509PubKey_SHA1_PublicModulus(ec.get(), sha1, 20), -1);
    Key rsa = LoadKey("pki/signer-rsa.key");
    EXPECT_EQ(QOR_X509PubKey_SHA1_PublicModulus(rsa.get(), sha1, 19), -1);
    // The return value is the size of the modulus, 2048 / 8 = 256 bytes, not the 20 bytes of the
    // digest. A buffer of 19 is too small for that digest.
    EXPECT_EQ(QOR_X509PubKey_SHA1_PublicModulus(rsa.get(), sha1, 20), 256);
    // 0 is NID_undef and names no signature algorithm, so no request is created.
    EXPECT_EQ(QOR_X509Req_Create(body, 0, nullptr), nullptr);
    X509_REQ_free(req);
    X509_REQ_free(body);
    ERR_clear_error();
}

}  // namespace
