/*
 * Checks PKCS#7 signing, size estimates, verification, encryption and signer information. The
 * first fixture loads the content, signer certificate, key and intermediate certificate and works
 * on OpenSSL structures; the second builds on it and passes everything as qor_param memory blocks.
 * Results are largely compared with the openssl command line or with values taken straight from
 * OpenSSL, so that an error made alike in producing and reading a message does not cancel itself
 * out. BIOs are used up by reading and get replaced for new calls, and memory blocks are released
 * by the test that holds them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_pkcs7.h"
#include "qor_openssl/qor_x509.h"

using namespace qortest;

namespace {

struct P7Deleter {
    void operator()(PKCS7* p) const { PKCS7_free(p); }
};
using P7 = std::unique_ptr<PKCS7, P7Deleter>;

struct AttrsDeleter {
    // Releases the attributes together with the stack; freeing the stack alone would leak them.
    void operator()(STACK_OF(X509_ATTRIBUTE)* s) const { sk_X509_ATTRIBUTE_pop_free(s, X509_ATTRIBUTE_free); }
};
using Attrs = std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttrsDeleter>;

std::string P7Der(PKCS7* p7) { return Der(ASN1_ITEM_rptr(PKCS7), p7); }

// A signing-certificate-v2 signed attribute and an arbitrary unsigned one.
Attrs SignedAttrs(X509* cert) {
    QOR_ESS_SIGNING_CERT_V2* sc = QOR_Attr_SigningCertificateV2_Create(cert, nullptr, EVP_sha256(), 1);
    std::string der = Der(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), sc);
    QOR_ESS_SIGNING_CERT_V2_free(sc);
    // The attribute value is finished DER, so it goes into a string of type SEQUENCE that OpenSSL
    // writes out unchanged. The bytes are copied into the string, which then belongs to the
    // attribute, and the attribute to the stack, so none of them is freed here.
    ASN1_STRING* seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    ASN1_STRING_set(seq, der.data(), static_cast<int>(der.size()));
    Attrs attrs(sk_X509_ATTRIBUTE_new_null());
    sk_X509_ATTRIBUTE_push(attrs.get(),
                           X509_ATTRIBUTE_create(NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, seq));
    return attrs;
}

Attrs UnsignedAttrs() {
    ASN1_UTF8STRING* s = ASN1_UTF8STRING_new();
    ASN1_STRING_set(s, "note", 4);
    Attrs attrs(sk_X509_ATTRIBUTE_new_null());
    // As above, the attribute takes over the string and the stack takes over the attribute, so the
    // returned pointer owns it all.
    sk_X509_ATTRIBUTE_push(attrs.get(), X509_ATTRIBUTE_create(NID_pkcs9_unstructuredName, V_ASN1_UTF8STRING, s));
    return attrs;
}

class Pkcs7Test : public ::testing::Test {
protected:
    // Everything is loaded anew for each test, so a test cannot pass a changed certificate or key
    // on to the next.
    void SetUp() override {
        QOR_OpenSSL_Crypto_Startup();
        data_ = ReadFile(Fixture("cms/data.bin"));
        cert_ = LoadCert("pki/signer-rsa.pem");
        key_ = LoadKey("pki/signer-rsa.key");
        inter_ = CertList({"pki/inter.pem"});
    }
    void TearDown() override { ERR_clear_error(); }

    // Verifies a DER PKCS#7 with the openssl command line.
    int CmsVerify(const std::string& der, bool detached) {
        // Returns the exit status of the command, where 0 means verified. The command gets only
        // the root certificate, so an intermediate one has to travel inside the message.
        TempDir dir;
        WriteFile(dir.File("sig.der"), der);
        int status = 0;
        // With -binary the content is digested as it stands, without a translation of line ends
        // that would change the digest.
        std::string cmd = "openssl cms -verify -binary -inform DER -in '" + dir.File("sig.der") + "' -CAfile '" +
                          Fixture("pki/root.pem") + "' -out /dev/null";
        // A detached message carries no content, so the command has to be given the file that was
        // signed.
        if (detached) cmd += " -content '" + Fixture("cms/data.bin") + "'";
        RunCommand(cmd + " 2>&1", &status);
        return status;
    }

    std::string data_;
    Cert cert_;
    Key key_;
    Certs inter_;
};

TEST_F(Pkcs7Test, SignedOutputVerifiesWithOpenssl) {
    Attrs sattrs = SignedAttrs(cert_.get());
    Attrs uattrs = UnsignedAttrs();
    struct Case {
        int flags;
        // Tells whether the extra signed and unsigned attributes are passed. The checks below also
        // demand their absence when it is false.
        bool attrs;
    };
    const Case cases[] = {{0, false},
                          {PKCS7_DETACHED | PKCS7_BINARY, true},
                          {PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP, false},
                          {PKCS7_DETACHED | PKCS7_NOATTR | PKCS7_BINARY, false}};
    for (const auto& c : cases) {
        // Signing reads the BIO to its end, so each round needs a new one.
        Bio in = MemIn(data_);
        P7 p7(QOR_PKCS7_Sign(cert_.get(), key_.get(), inter_.get(), in.get(), c.flags, EVP_sha256(),
                             c.attrs ? sattrs.get() : nullptr, c.attrs ? uattrs.get() : nullptr));
        ASSERT_NE(p7, nullptr) << c.flags;
        EXPECT_EQ(CmsVerify(P7Der(p7.get()), c.flags & PKCS7_DETACHED), 0) << c.flags;
        PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7.get()), 0);
        EXPECT_EQ(PKCS7_get_signed_attribute(si, NID_id_smime_aa_signingCertificateV2) != nullptr, c.attrs);
        EXPECT_EQ(PKCS7_get_attribute(si, NID_pkcs9_unstructuredName) != nullptr, c.attrs);
        // The capabilities are themselves a signed attribute, so they disappear both when
        // suppressed directly and when PKCS7_NOATTR drops the signed attributes altogether.
        EXPECT_EQ(PKCS7_get_signed_attribute(si, NID_SMIMECapabilities) != nullptr,
                  !(c.flags & (PKCS7_NOSMIMECAP | PKCS7_NOATTR)));
        // The signer's certificate comes first, then the others.
        STACK_OF(X509)* certs = p7->d.sign->cert;
        ASSERT_EQ(sk_X509_num(certs), 2);
        EXPECT_EQ(X509_cmp(sk_X509_value(certs, 0), cert_.get()), 0);
    }
    // Flags 0 sign the content byte for byte.
    std::string text = "a\nb\n";
    Bio in = MemIn(text);
    P7 p7(QOR_PKCS7_Sign(cert_.get(), key_.get(), nullptr, in.get(), 0, EVP_sha256(), nullptr, nullptr));
    // Points into p7, which keeps ownership, so it is not freed.
    ASN1_OCTET_STRING* content = p7->d.sign->contents->d.data;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(content->data), static_cast<size_t>(content->length)), text);
}

TEST_F(Pkcs7Test, SigningRefusesMismatchedKeysUnlessTold) {
    Key other = LoadKey("cms/rsa1024.key");
    Bio in = MemIn(data_);
    EXPECT_EQ(QOR_PKCS7_Sign(cert_.get(), other.get(), nullptr, in.get(), 0, EVP_sha256(), nullptr, nullptr), nullptr);
    // A null result could come from some other failure, so the queue is searched for the exact
    // reason.
    bool mismatch = false;
    for (auto& e : DrainErrors())
        mismatch |= e.first == ERR_LIB_PKCS7 && e.second == PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE;
    EXPECT_TRUE(mismatch);
    Bio in2 = MemIn(data_);
    // The flag skips only the comparison of key and certificate. The structure is built, but its
    // signature does not fit the public key in that certificate.
    P7 p7(QOR_PKCS7_Sign(cert_.get(), other.get(), nullptr, in2.get(), QOR_PKCS7_NOKEYCHECK, EVP_sha256(), nullptr,
                         nullptr));
    EXPECT_NE(p7, nullptr);
    EXPECT_EQ(QOR_PKCS7_Sign(nullptr, key_.get(), nullptr, in2.get(), 0, EVP_sha256(), nullptr, nullptr), nullptr);
    // Streaming flags give the structure before anything is signed.
    Bio in3 = MemIn(data_);
    P7 partial(
        QOR_PKCS7_Sign(cert_.get(), key_.get(), nullptr, in3.get(), PKCS7_PARTIAL, EVP_sha256(), nullptr, nullptr));
    ASSERT_NE(partial, nullptr);
    PKCS7_SIGNER_INFO* si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(partial.get()), 0);
    // The signer is already entered, but its signature value stays empty until the structure is
    // finalised.
    EXPECT_EQ(ASN1_STRING_length(si->enc_digest), 0);
}

// Runs four signers through eight flag sets, zero to two extra certificates, and calls with and
// without attributes: 192 combinations, each estimated and then really signed with the same
// arguments.
TEST_F(Pkcs7Test, SizeEstimateIsNeverBelowTheRealLength) {
    struct Signer {
        const char* cert;
        const char* key;
        bool fixed;  // fixed-size signatures: the estimate is exact
    };
    // An RSA signature is as long as the modulus. An ECDSA signature is the DER form of two
    // integers whose leading bytes vary from one signing to the next, so its length is not known
    // beforehand.
    const Signer signers[] = {{"cms/rsa1024.pem", "cms/rsa1024.key", true},
                              {"pki/signer-rsa.pem", "pki/signer-rsa.key", true},
                              {"cms/rsa3072.pem", "cms/rsa3072.key", true},
                              {"pki/signer-ec.pem", "pki/signer-ec.key", false}};
    const int flag_sets[] = {0,
                             PKCS7_BINARY,
                             PKCS7_TEXT,
                             PKCS7_DETACHED,
                             PKCS7_DETACHED | PKCS7_NOATTR,
                             PKCS7_DETACHED | PKCS7_NOSMIMECAP,
                             PKCS7_NOCERTS,
                             PKCS7_DETACHED | PKCS7_NOCERTS | PKCS7_NOATTR | PKCS7_NOSMIMECAP};
    std::string content;
    // Ten lines of 7 bytes and fifty of 8 make 470 bytes. With 60 line feeds, a line-end
    // translation counted on one side only would show up as a difference of 60 bytes.
    for (int i = 0; i < 60; i++) content += "line " + std::to_string(i) + "\n";
    for (const auto& s : signers) {
        Cert cert = LoadCert(s.cert);
        Key key = LoadKey(s.key);
        Attrs sattrs = SignedAttrs(cert.get());
        Attrs uattrs = UnsignedAttrs();
        for (int flags : flag_sets) {
            for (int ncerts = 0; ncerts <= 2; ncerts++) {
                // Zero certificates are passed as a null pointer, not as an empty stack.
                Certs certs = ncerts == 0   ? Certs(nullptr)
                              : ncerts == 1 ? CertList({"pki/inter.pem"})
                                            : CertList({"pki/inter.pem", "pki/root.pem"});
                for (int withAttrs = 0; withAttrs < 2; withAttrs++) {
                    STACK_OF(X509_ATTRIBUTE)* sa = withAttrs ? sattrs.get() : nullptr;
                    STACK_OF(X509_ATTRIBUTE)* ua = withAttrs ? uattrs.get() : nullptr;
                    // Both calls read their content, so each one gets its own BIO over the same
                    // bytes.
                    Bio a = MemIn(content), b = MemIn(content);
                    int estimate =
                        QOR_PKCS7_GetSignSize(cert.get(), key.get(), certs.get(), a.get(), flags, EVP_sha256(), sa, ua);
                    P7 p7(QOR_PKCS7_Sign(cert.get(), key.get(), certs.get(), b.get(), flags, EVP_sha256(), sa, ua));
                    ASSERT_NE(p7, nullptr);
                    // With a null output i2d_PKCS7 only computes the encoded length.
                    int real = i2d_PKCS7(p7.get(), nullptr);
                    std::string where = std::string(s.cert) + " flags=" + std::to_string(flags) +
                                        " certs=" + std::to_string(ncerts) + " attrs=" + std::to_string(withAttrs);
                    // A caller that allocates its buffer from the estimate depends on this
                    // direction: too large wastes a few bytes, too small would not hold the
                    // message.
                    EXPECT_GE(estimate, real) << where;
                    if (s.fixed)
                        EXPECT_EQ(estimate, real) << where;
                    else
                        EXPECT_LE(estimate, real + 8) << where;
                }
            }
        }
    }
    Bio in = MemIn(content);
    // A missing digest and a missing content BIO are both reported as -1, which cannot be taken
    // for a size.
    EXPECT_EQ(QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, in.get(), 0, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, nullptr, 0, EVP_sha256(), nullptr, nullptr), -1);
}

TEST_F(Pkcs7Test, DetachedEstimateDoesNotDependOnTheContent) {
    std::string small(10, 'x'), large(100000, 'y');
    Bio a = MemIn(small), b = MemIn(large);
    int e1 = QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, a.get(), PKCS7_DETACHED, EVP_sha256(), nullptr,
                                   nullptr);
    int e2 = QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, b.get(), PKCS7_DETACHED, EVP_sha256(), nullptr,
                                   nullptr);
    // The content stays outside a detached message and its digest has a fixed length, so 10 and
    // 100000 bytes of input lead to the same size.
    EXPECT_EQ(e1, e2);
    Bio c = MemIn(small), d = MemIn(large);
    int a1 =
        QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, c.get(), PKCS7_BINARY, EVP_sha256(), nullptr, nullptr);
    int a2 =
        QOR_PKCS7_GetSignSize(cert_.get(), key_.get(), nullptr, d.get(), PKCS7_BINARY, EVP_sha256(), nullptr, nullptr);
    // The contents differ by 100000 - 10 = 99990 bytes. The difference has to be larger still,
    // because the longer content also needs more length bytes in the DER headers around it.
    EXPECT_GT(a2 - a1, 99990);
}

TEST_F(Pkcs7Test, ExternalSignatureValue) {
    std::string digest = DigestOf(EVP_sha256(), data_);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key_.get(), nullptr);
    EVP_PKEY_sign_init(ctx);
    // Naming the digest makes EVP_PKEY_sign treat the input as a finished SHA-256 value and wrap
    // it with the algorithm identifier before the RSA padding, the form a PKCS#7 verifier expects.
    EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256());
    size_t siglen = 0;
    // The first call has no output buffer and only reports how much room the signature needs.
    EVP_PKEY_sign(ctx, nullptr, &siglen, reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    std::string sig(siglen, '\0');
    EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(&sig[0]), &siglen,
                  reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
    EVP_PKEY_CTX_free(ctx);

    Bio d1 = MemIn(digest), s1 = MemIn(sig);
    EXPECT_EQ(QOR_PKCS7_Verify_EncyptedDigest(cert_.get(), NID_sha256, d1.get(), s1.get()), 1);
    std::string other = DigestOf(EVP_sha256(), "other");
    Bio d2 = MemIn(other), s2 = MemIn(sig);
    // Another digest is an answer, 0, and not an error. The -1 below is kept for a call that
    // cannot be carried out, there because 0 names no digest.
    EXPECT_EQ(QOR_PKCS7_Verify_EncyptedDigest(cert_.get(), NID_sha256, d2.get(), s2.get()), 0);
    Bio d3 = MemIn(digest);
    EXPECT_EQ(QOR_PKCS7_Verify_EncyptedDigest(cert_.get(), 0, d3.get(), s2.get()), -1);

    Bio content = MemIn(data_), s3 = MemIn(sig);
    // No key is passed: the function only puts the finished signature into a message. As that
    // signature covers the content digest directly, the message verifies only without signed
    // attributes.
    P7 attached(QOR_PKCS7_Create_EncryptedDigest(cert_.get(), inter_.get(), NID_sha256, content.get(),
                                                 NID_rsaEncryption, s3.get(), 0));
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(CmsVerify(P7Der(attached.get()), false), 0);
    Bio s4 = MemIn(sig);
    // A null content BIO gives a detached message, which verifies with the same signature once the
    // content is supplied separately.
    P7 detached(QOR_PKCS7_Create_EncryptedDigest(cert_.get(), inter_.get(), NID_sha256, nullptr, NID_rsaEncryption,
                                                 s4.get(), 0));
    ASSERT_NE(detached, nullptr);
    EXPECT_TRUE(PKCS7_is_detached(detached.get()));
    EXPECT_EQ(CmsVerify(P7Der(detached.get()), true), 0);
}

TEST_F(Pkcs7Test, PemConversions) {
    Bio in = MemIn(data_);
    P7 p7(QOR_PKCS7_Sign(cert_.get(), key_.get(), nullptr, in.get(), PKCS7_DETACHED, EVP_sha256(), nullptr, nullptr));
    unsigned char* pem = nullptr;
    ASSERT_EQ(QOR_PKCS7_Int2PEM(p7.get(), &pem), 0);
    // The text ends with a zero byte, so it can be read as a string. Both conversion results
    // belong to the caller and are released with std::free.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pem)).rfind("-----BEGIN PKCS7-----\n", 0), 0u);
    void* der = nullptr;
    size_t len = 0;
    ASSERT_EQ(QOR_PKCS7_PEM2DER(reinterpret_cast<char*>(pem), &der, &len, nullptr), 0);
    EXPECT_EQ(std::string(static_cast<char*>(der), len), P7Der(p7.get()));
    std::free(der);
    std::free(pem);
}

// Repeats the work of the base fixture with qor_param blocks for input and output. The helpers
// copy results into strings and release their blocks before returning, so their callers have
// nothing to free.
class Pkcs7BlocksTest : public Pkcs7Test {
protected:
    // Signs the fixture data over memory blocks; the signed PKCS#7 as DER.
    std::string SignOverBlocks(const std::string& certPem, const std::string& keyPem, int flags) {
        qor_param out = Out(QOR_PARAM_DER);
        qor_param in = Mem(data_, QOR_PARAM_DER);
        qor_param cert = Mem(certPem, QOR_PARAM_PEM);
        qor_param key = Mem(keyPem, QOR_PARAM_PEM);
        qor_param others = Mem(ReadFile(Fixture("pki/inter.pem")), QOR_PARAM_PEM);
        int r = QOR_PKCS7_Sign_QorPar(&out, &in, &cert, &key, nullptr, nullptr, &others, flags, EVP_sha256(), nullptr,
                                      nullptr);
        EXPECT_EQ(r, 0);
        // A failed signing is reported by the check above but does not stop the test; the empty
        // string lets the caller notice it.
        std::string der = r == 0 ? Text(out) : "";
        for (qor_param* p : {&out, &in, &cert, &key, &others}) QOR_Param_MemFree(p);
        return der;
    }

    // Returns the detailed verification code. Without withCa the trusted certificates are left
    // out, and the content is copied only when asked for.
    int Verify(const std::string& der, bool withCa, int flags = 0, const char* schema = nullptr,
               std::string* content = nullptr) {
        qor_param in = Mem(der, QOR_PARAM_DER);
        qor_param ca = Mem(ReadFile(Fixture("pki/root.pem")), QOR_PARAM_PEM);
        qor_param out = Out(QOR_PARAM_DER);
        int r = QOR_PKCS7_Verify_QorPar2(&out, nullptr, &in, nullptr, withCa ? &ca : nullptr, nullptr, flags, schema);
        // The copy has to be made before the loop below releases the block.
        if (content) *content = Text(out);
        for (qor_param* p : {&in, &ca, &out}) QOR_Param_MemFree(p);
        // Failures are expected results here, so their queue entries are dropped before the next
        // call.
        ERR_clear_error();
        return r;
    }
};

TEST_F(Pkcs7BlocksTest, VerificationCodes) {
    std::string good =
        SignOverBlocks(ReadFile(Fixture("pki/signer-rsa.pem")), ReadFile(Fixture("pki/signer-rsa.key")), 0);
    ASSERT_FALSE(good.empty());
    std::string content;
    EXPECT_EQ(Verify(good, true, 0, nullptr, &content), QOR_PKCS7_VERIFY_OK);
    EXPECT_EQ(content, data_);

    // Tampered content: the signature fails, the chain is fine.
    std::string tampered = good;
    // Finds the content inside the message by 16 bytes taken from offset 100. This works because
    // flags 0 store it in the message unchanged.
    size_t at = tampered.find(data_.substr(100, 16));
    ASSERT_NE(at, std::string::npos);
    // Flipping one bit leaves every length as it was, so the message still parses and the digest
    // alone goes wrong.
    tampered[at] = static_cast<char>(tampered[at] ^ 1);
    EXPECT_EQ(Verify(tampered, true), QOR_PKCS7_VERIFY_SIGNATURE);
    // PKCS7_NOVERIFY leaves out the certificate chain, but the signature is still checked.
    EXPECT_EQ(Verify(tampered, false, PKCS7_NOVERIFY), QOR_PKCS7_VERIFY_SIGNATURE);

    // A signer outside the trusted chain.
    qor_oidval dn[] = {{const_cast<char*>("2.5.4.3"), const_cast<char*>("Foreign")}, {nullptr, nullptr}};
    // Self-signed with the key of the normal signer, so that key still fits the certificate. The
    // signature is therefore correct and only the chain to the root is missing.
    Cert foreign(QOR_X509Cer_CreateSelfSigned(key_.get(), "5", dn, 0, 0));
    unsigned char* fpem = nullptr;
    QOR_X509Cer_Int2PEM(foreign.get(), &fpem);
    std::string alien = SignOverBlocks(reinterpret_cast<char*>(fpem), ReadFile(Fixture("pki/signer-rsa.key")), 0);
    std::free(fpem);
    EXPECT_EQ(Verify(alien, true), QOR_PKCS7_VERIFY_CHAIN);
    EXPECT_EQ(Verify(alien, false, PKCS7_NOVERIFY), QOR_PKCS7_VERIFY_OK);

    // Missing trusted certificates have a code of their own unless PKCS7_NOVERIFY makes them
    // unnecessary, as in the call above.
    EXPECT_EQ(Verify(good, false), QOR_PKCS7_VERIFY_NOCA);
    EXPECT_EQ(Verify(good, true, 0, "no such schema"), QOR_PKCS7_VERIFY_SETUP);
    // The name smime_sign is one of OpenSSL's built-in sets of verification parameters; an unknown
    // name fails during setup.
    EXPECT_EQ(Verify(good, true, 0, "smime_sign"), QOR_PKCS7_VERIFY_OK);
    EXPECT_EQ(Verify("garbage", true), QOR_PKCS7_VERIFY_INPUT);

    // The plain variant folds every failure into -1.
    qor_param in = Mem(tampered, QOR_PARAM_DER);
    qor_param ca = Mem(ReadFile(Fixture("pki/root.pem")), QOR_PARAM_PEM);
    EXPECT_EQ(QOR_PKCS7_Verify_QorPar(nullptr, nullptr, &in, nullptr, &ca, nullptr, 0, nullptr), -1);
    QOR_Param_MemFree(&in);
    QOR_Param_MemFree(&ca);
    ERR_clear_error();
}

TEST_F(Pkcs7BlocksTest, SignersAreHandedOut) {
    std::string good = SignOverBlocks(ReadFile(Fixture("pki/signer-rsa.pem")), ReadFile(Fixture("pki/signer-rsa.key")),
                                      PKCS7_DETACHED | PKCS7_BINARY);
    qor_param in = Mem(good, QOR_PARAM_DER);
    qor_param ext = Mem(data_, QOR_PARAM_DER);
    qor_param ca = Mem(ReadFile(Fixture("pki/root.pem")), QOR_PARAM_PEM);
    qor_param signers = Out(QOR_PARAM_PEM);
    EXPECT_EQ(QOR_PKCS7_Verify_QorPar(nullptr, &signers, &in, &ext, &ca, nullptr, 0, nullptr), 0);
    // Only the certificate of the actual signer comes out, although the message carries the
    // intermediate one as well.
    EXPECT_EQ(Text(signers), ReadFile(Fixture("pki/signer-rsa.pem")));
    for (qor_param* p : {&in, &ext, &ca, &signers}) QOR_Param_MemFree(p);
}

TEST_F(Pkcs7BlocksTest, EncryptAndDecrypt) {
    qor_param in = Mem(data_, QOR_PARAM_DER);
    qor_param recipients = Mem(ReadFile(Fixture("pki/signer-rsa.pem")), QOR_PARAM_PEM);
    qor_param enveloped = Out(QOR_PARAM_PEM);
    ASSERT_EQ(QOR_PKCS7_Encrypt_QorPar(&enveloped, &in, &recipients, 0, nullptr), 0);
    // The block format chosen for the output decides the encoding, here PEM.
    EXPECT_NE(Text(enveloped).find("-----BEGIN PKCS7-----"), std::string::npos);

    // openssl decrypts it too.
    TempDir dir;
    WriteFile(dir.File("env.pem"), Text(enveloped));
    int status = 0;
    std::string plain =
        RunCommand("openssl cms -decrypt -inform PEM -in '" + dir.File("env.pem") + "' -recip '" +
                       Fixture("pki/signer-rsa.pem") + "' -inkey '" + Fixture("pki/signer-rsa.key") + "'",
                   &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(plain, data_);

    qor_param cert = Mem(ReadFile(Fixture("pki/signer-rsa.pem")), QOR_PARAM_PEM);
    qor_param key = Mem(ReadFile(Fixture("pki/signer-rsa.key")), QOR_PARAM_PEM);
    qor_param out = Out(QOR_PARAM_DER);
    ASSERT_EQ(QOR_PKCS7_Decrypt_QorPar(&out, &enveloped, &cert, &key, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Text(out), data_);

    // Tampered so that the padding fails: the last byte of the next-to-last
    // cipher block flips the padding byte of the last one. Most of the
    // plaintext is decrypted by then, and none of it may reach the output.
    {
        // With 16-byte blocks, 100 bytes leave 4 in the last block, followed by 12 padding bytes
        // of value 0x0C.
        qor_param longIn = Mem(std::string(100, 'p'), QOR_PARAM_DER);
        qor_param der = Out(QOR_PARAM_DER);
        ASSERT_EQ(QOR_PKCS7_Encrypt_QorPar(&der, &longIn, &recipients, 0, nullptr), 0);
        std::string bytes = Text(der);
        // The last 16 bytes are the final cipher block, so 17 from the end is the last byte of the
        // block before it. In CBC mode a bit flipped there flips the same bit of the final
        // plaintext byte: 0x0C becomes 0x8C, more than a block and so no valid padding.
        bytes[bytes.size() - 17] = static_cast<char>(bytes[bytes.size() - 17] ^ 0x80);
        qor_param tampered = Mem(bytes, QOR_PARAM_DER);
        qor_param plain = Out(QOR_PARAM_DER);
        EXPECT_EQ(QOR_PKCS7_Decrypt_QorPar(&plain, &tampered, &cert, &key, nullptr, nullptr, 0), -1);
        EXPECT_EQ(Text(plain), "");
        for (qor_param* p : {&longIn, &der, &tampered, &plain}) QOR_Param_MemFree(p);
        ERR_clear_error();
    }

    // Info of an enveloped PKCS#7: one recipient.
    int index = 0, type = 0;
    qor_param serial = Out(QOR_PARAM_DECIMAL);
    // The index works in both directions: on entry it selects a recipient, counted from 0, and on
    // return it holds the number of recipients. That is why it goes from 0 to 1.
    EXPECT_EQ(QOR_PKCS7_GetInfo_QorPar(&enveloped, nullptr, &serial, nullptr, &index, &type), 0);
    EXPECT_EQ(type, NID_pkcs7_enveloped);
    EXPECT_EQ(index, 1);

    qor_param p12out = Out(QOR_PARAM_PKCS12);
    EXPECT_EQ(QOR_PKCS7_Encrypt_QorPar(&p12out, &in, &recipients, 0, nullptr), -1);
    qor_param again = Out(QOR_PARAM_DER);
    // A path in the last argument makes the encryption fail; the successful calls above pass null
    // there.
    EXPECT_EQ(QOR_PKCS7_Encrypt_QorPar(&again, &in, &recipients, 0, "/dev/urandom"), -1);
    for (qor_param* p : {&in, &recipients, &enveloped, &cert, &key, &out, &serial, &p12out, &again})
        QOR_Param_MemFree(p);
    ERR_clear_error();
}

TEST_F(Pkcs7BlocksTest, InformationAboutSigners) {
    qor_param in = Mem(ReadFile(Fixture("cms/two.der")), QOR_PARAM_DER);
    int index = -1, type = 0;
    // An index out of range fails but still reports the number of signers and the type, so a
    // caller can ask for the count with -1 first. A null index, as below, is no error.
    EXPECT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, nullptr, nullptr, nullptr, &index, &type), -1);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(type, NID_pkcs7_signed);
    EXPECT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, nullptr, nullptr, nullptr, nullptr, &type), 0);

    // The expected texts and bytes are computed directly with OpenSSL, independently of the
    // function under test.
    Cert ec = LoadCert("pki/signer-ec.pem");
    const ASN1_INTEGER* sn = X509_get0_serialNumber(ec.get());
    BIGNUM* bn = ASN1_INTEGER_to_BN(sn, nullptr);
    char* dec = BN_bn2dec(bn);
    std::string bin(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(&bin[0]));
    Bio hex(BIO_new(BIO_s_mem()));
    i2a_ASN1_INTEGER(hex.get(), sn);
    char* issuerLine = X509_NAME_oneline(X509_get_issuer_name(ec.get()), nullptr, 0);
    char* subjectLine = X509_NAME_oneline(X509_get_subject_name(ec.get()), nullptr, 0);

    struct Case {
        int issuerFormat, serialFormat;
        std::string issuer, serial;
    };
    // Text forms count their closing zero byte, binary and DER forms have none. A serial of 300
    // would be "300" as decimal, 01 2C as binary, "012C" as text and 02 02 01 2C as DER.
    const Case cases[] = {
        {QOR_PARAM_TEXT, QOR_PARAM_DECIMAL, std::string(issuerLine) + '\0', std::string(dec) + '\0'},
        {QOR_PARAM_DER, QOR_PARAM_BINARY, Der(ASN1_ITEM_rptr(X509_NAME), X509_get_issuer_name(ec.get())), bin},
        {QOR_PARAM_TEXT, QOR_PARAM_TEXT, std::string(issuerLine) + '\0', MemBio(hex.get()) + '\0'},
        {QOR_PARAM_TEXT, QOR_PARAM_DER, std::string(issuerLine) + '\0', Der(ASN1_ITEM_rptr(ASN1_INTEGER), sn)},
    };
    // The EC signer's entry: the one whose serial is the EC certificate's.
    int ecIndex = -1;
    // The order of signers inside the message is not assumed; both are asked for their serial, and
    // the match gives the position.
    for (int i = 0; i < 2; i++) {
        qor_param serial = Out(QOR_PARAM_DECIMAL);
        // Set anew for each call, because the previous one replaced the index with the count.
        index = i;
        ASSERT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, nullptr, &serial, nullptr, &index, nullptr), 0);
        if (Text(serial) == std::string(dec) + '\0') ecIndex = i;
        QOR_Param_MemFree(&serial);
    }
    ASSERT_GE(ecIndex, 0);
    for (const auto& c : cases) {
        qor_param issuer = Out(c.issuerFormat), serial = Out(c.serialFormat), subject = Out(QOR_PARAM_TEXT);
        index = ecIndex;
        ASSERT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, &issuer, &serial, &subject, &index, &type), 0);
        EXPECT_EQ(index, 2);
        EXPECT_EQ(Text(issuer), c.issuer);
        EXPECT_EQ(Text(serial), c.serial);
        EXPECT_EQ(Text(subject), std::string(subjectLine) + '\0');
        for (qor_param* p : {&issuer, &serial, &subject}) QOR_Param_MemFree(p);
    }
    // PEM is no format for a serial number, so the call fails although index 0 is valid.
    qor_param bad = Out(QOR_PARAM_PEM);
    index = 0;
    EXPECT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, nullptr, &bad, nullptr, &index, nullptr), -1);
    // Only positions 0 and 1 exist in a message with two signers.
    index = 5;
    EXPECT_EQ(QOR_PKCS7_GetInfo_QorPar(&in, nullptr, nullptr, nullptr, &index, nullptr), -1);
    QOR_Param_MemFree(&bad);
    // Strings allocated by OpenSSL go back through OPENSSL_free, while memory blocks need
    // QOR_Param_MemFree.
    OPENSSL_free(dec);
    OPENSSL_free(issuerLine);
    OPENSSL_free(subjectLine);
    BN_free(bn);
    QOR_Param_MemFree(&in);
}

}  // namespace
