// Hostile DER that once broke the OpenSSL helpers: each case is a small
// hand-made value that reached a fault (a leak, an unusable result reported
// as success, ...); the sanitizers of the test build catch what the checks
// here do not.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl/qor_x509ext.h"

using namespace qortest;

// Every GENERAL_NAME_cmp the library makes passes through here and is
// counted: the comparison of two name lists must not compare every pair.
static long g_nameComparisons = 0;

extern "C" int GENERAL_NAME_cmp(GENERAL_NAME* a, GENERAL_NAME* b) {
    using Cmp = int (*)(GENERAL_NAME*, GENERAL_NAME*);
    static Cmp real = reinterpret_cast<Cmp>(dlsym(RTLD_NEXT, "GENERAL_NAME_cmp"));
    g_nameComparisons++;
    return real(a, b);
}

namespace {

Ext RawExt(int nid, const std::string& value) {
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char*>(value.data()), static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, nid, 0, os);
    ASN1_OCTET_STRING_free(os);
    return Ext(ext);
}

class HostileDerTest : public ::testing::Test {
protected:
    void SetUp() override {
        QOR_OpenSSL_Crypto_Startup();
        ASSERT_EQ(QOR_X509Ext_AddAll(), 0);
    }
    void TearDown() override {
        QOR_OpenSSL_Crypto_Cleanup();
        ERR_clear_error();
    }
};

// OpenSSL's own printer refuses an e-mail address or DNS name with a NUL
// byte. The library's subjectAltName printer then fails as a whole: nothing
// half printed, and the pairs it had made for the names before are released
// (the leak shows under the sanitizers).
TEST_F(HostileDerTest, SubjectAltNameWithANameOpenSslRefuses) {
    struct Case {
        const char* what;
        std::string names;
        int printed;
    };
    const std::string nulEmail = Tlv(0x81, std::string("x\0y", 3));
    const Case cases[] = {
        {"clean names", Tlv(0x82, "a.test") + Tlv(0x81, "e@a.test"), 1},
        {"refused name after others", Tlv(0x82, "a.test") + Tlv(0x82, "b.test") + nulEmail, 0},
        {"refused name first", nulEmail + Tlv(0x82, "a.test"), 0},
        {"refused DNS name", Tlv(0x82, std::string("a\0b", 3)), 0},
    };
    for (const Case& c : cases) {
        Ext ext = RawExt(NID_subject_alt_name, Tlv(0x30, c.names));
        ASSERT_NE(ext, nullptr) << c.what;
        Bio out(BIO_new(BIO_s_mem()));
        EXPECT_EQ(QOR_X509Ext_Print(out.get(), ext.get(), 0, 2), c.printed) << c.what;
        if (c.printed == 0) {
            EXPECT_EQ(MemBio(out.get()), "") << c.what;
        }
    }
}

// A request body whose public key OpenSSL cannot read (an EC point of an
// unknown form) gives no request: before, the assembled request silently
// went without its key and could not even be encoded.
TEST_F(HostileDerTest, RequestBodyWithAnUnreadableKey) {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(key, nullptr);
    X509_REQ* body = QOR_X509Req_RequestInfo_New(key.get());
    ASSERT_NE(body, nullptr);
    ASSERT_EQ(QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.3", "Body"), 0);
    X509_REQ* unsigned_req = QOR_X509Req_Create(body, NID_ecdsa_with_SHA256, nullptr);
    X509_REQ_free(body);
    ASSERT_NE(unsigned_req, nullptr);
    std::string der = Der(ASN1_ITEM_rptr(X509_REQ), unsigned_req);
    X509_REQ_free(unsigned_req);

    // The uncompressed point starts with 0x04 right after the BIT STRING's
    // header (03 42 00); 0x05 names no point form.
    size_t at = der.find(std::string("\x03\x42\x00\x04", 4));
    ASSERT_NE(at, std::string::npos);
    std::string bad = der;
    bad[at + 3] = '\x05';
    for (const std::string* form : {&der, &bad}) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(form->data());
        X509_REQ* ri = d2i_X509_REQ(nullptr, &p, static_cast<long>(form->size()));
        ASSERT_NE(ri, nullptr);
        X509_REQ* req = QOR_X509Req_Create(ri, NID_ecdsa_with_SHA256, nullptr);
        if (form == &der) {
            EXPECT_NE(Der(ASN1_ITEM_rptr(X509_REQ), req), "");
        } else {
            EXPECT_EQ(req, nullptr);
        }
        X509_REQ_free(req);
        X509_REQ_free(ri);
    }
}

GENERAL_NAME* DnsName(const std::string& text) {
    GENERAL_NAME* gn = GENERAL_NAME_new();
    ASN1_IA5STRING* s = ASN1_IA5STRING_new();
    ASN1_STRING_set(s, text.data(), static_cast<int>(text.size()));
    GENERAL_NAME_set0_value(gn, GEN_DNS, s);
    return gn;
}

GENERAL_NAME* DirName(int type, const char* cn) {
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", type, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    GENERAL_NAME* gn = GENERAL_NAME_new();
    GENERAL_NAME_set0_value(gn, GEN_DIRNAME, name);
    return gn;
}

Ext San(const std::vector<GENERAL_NAME*>& names) {
    GENERAL_NAMES* gens = GENERAL_NAMES_new();
    for (GENERAL_NAME* gn : names) sk_GENERAL_NAME_push(gens, gn);
    Ext ext(X509V3_EXT_i2d(NID_subject_alt_name, 0, gens));
    GENERAL_NAMES_free(gens);
    return ext;
}

std::vector<t_qor_openssl_errentry> Compare(X509_EXTENSION* a, X509_EXTENSION* b, int* result) {
    t_qor_openssl_errentry* wrong = nullptr;
    *result = QOR_X509Ext_SubjectAltName_Compare(a, b, &wrong);
    std::vector<t_qor_openssl_errentry> out;
    for (uint64_t i = 1; wrong != nullptr && i <= wrong[0]; i++) out.push_back(wrong[i]);
    std::free(wrong);
    return out;
}

// Equal names pair up in list order, whatever their place in the other list;
// directory names are equal by their canonical form, as GENERAL_NAME_cmp
// sees them, even when their string types and letter cases differ. What
// stays unpaired takes the first free name of its type.
TEST_F(HostileDerTest, SubjectAltNameComparePairsEqualNames) {
    auto second = [] {
        return San({DnsName("a.test"), DnsName("b.test"), DnsName("a.test"), DirName(V_ASN1_PRINTABLESTRING, "Dir"),
                    DnsName("c.test")});
    };
    struct Case {
        const char* what;
        std::vector<GENERAL_NAME*> first;
        int result;
        std::vector<t_qor_openssl_errentry> wrong;
    };
    const Case cases[] = {
        {"same names in another order",
         {DirName(V_ASN1_UTF8STRING, "dir"), DnsName("c.test"), DnsName("a.test"), DnsName("a.test"),
          DnsName("b.test")},
         0,
         {}},
        // The third a.test finds no free equal name and no free DNS name.
        {"one duplicate too many",
         {DnsName("a.test"), DnsName("a.test"), DnsName("a.test"), DnsName("c.test"), DnsName("b.test"),
          DirName(V_ASN1_UTF8STRING, "DIR")},
         1,
         {0x000400020000FFC7ULL}},
        {"a name paired by type only",
         {DnsName("x.test"), DnsName("b.test")},
         4,
         {0x0007000000070000ULL, 0x0000FFC700040002ULL, 0x0000FFC700040003ULL, 0x0000FFC700040004ULL}},
    };
    for (const Case& c : cases) {
        Ext first = San(c.first);
        Ext other = second();
        int result = 0;
        EXPECT_EQ(Compare(first.get(), other.get(), &result), c.wrong) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
    }
}

// Two long lists of different names of one type: every name of the first
// list pairs with one of the second by type, and no pair of names is
// compared for equality (they cannot be equal).
TEST_F(HostileDerTest, SubjectAltNameCompareOfLongListsIsNotQuadratic) {
    const int n = 3000;
    std::vector<GENERAL_NAME*> first, second;
    for (int i = 0; i < n; i++) {
        first.push_back(DnsName("a" + std::to_string(i)));
        second.push_back(DnsName("b" + std::to_string(i)));
    }
    Ext a = San(first), b = San(second);
    g_nameComparisons = 0;
    int result = 0;
    std::vector<t_qor_openssl_errentry> wrong = Compare(a.get(), b.get(), &result);
    EXPECT_EQ(result, n);
    ASSERT_EQ(wrong.size(), static_cast<size_t>(n));
    EXPECT_EQ(wrong[0], 0x0007000000070000ULL);
    EXPECT_EQ(wrong[n - 1], (0x0007000000070000ULL | static_cast<uint64_t>(n - 1) << 32 | (n - 1)));
    EXPECT_LT(g_nameComparisons, n);
}

// A subject with very many entries of one type (a hostile certificate of a
// few megabytes) hashes in its canonical order: values ascending.
TEST_F(HostileDerTest, CanonicalHashOfAHugeName) {
    const int n = 100000;
    X509_NAME* name = X509_NAME_new();
    std::vector<std::string> values;
    for (int i = n; i > 0; i--) {
        char text[16];
        std::snprintf(text, sizeof(text), "%08d", (i * 7919) % 1000003);
        values.push_back(text);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(text), -1, -1, 0);
    }
    std::sort(values.begin(), values.end());
    std::string all;
    for (const std::string& v : values) all += v;
    unsigned char expected[20];
    SHA1(reinterpret_cast<const unsigned char*>(all.data()), all.size(), expected);
    char sha1[20];
    EXPECT_EQ(QOR_X509Name_SHA1_SortDNInUTF8(name, sha1, sizeof(sha1), nullptr), static_cast<int>(all.size()));
    EXPECT_EQ(Hex(std::string(sha1, 20)), Hex(std::string(reinterpret_cast<char*>(expected), 20)));
    X509_NAME_free(name);
}

// ---- password-based key derivation named by hostile files ----

const int kHugeRounds = 0x7FFFFFFF;

std::string DerOf(const ASN1_ITEM* it, const void* x) { return Der(it, x); }

std::string Pem(const char* label, const std::string& der) {
    Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio(out.get(), label, "", reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    return MemBio(out.get());
}

// An EncryptedPrivateKeyInfo with the algorithm `alg`; its content is never
// reached when the algorithm is refused.
std::string EncryptedKeyInfo(const X509_ALGOR* alg) {
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* palg = nullptr;
    ASN1_OCTET_STRING* data = nullptr;
    X509_SIG_getm(sig, &palg, &data);
    X509_ALGOR_copy(palg, alg);
    ASN1_OCTET_STRING_set(data, reinterpret_cast<const unsigned char*>("0123456789abcdef"), 16);
    std::string der = DerOf(ASN1_ITEM_rptr(X509_SIG), sig);
    X509_SIG_free(sig);
    return der;
}

// A PKCS#12 without MAC holding one shrouded key bag.
std::string Pkcs12WithKeyBag(const std::string& keyInfo) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(keyInfo.data());
    X509_SIG* sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(keyInfo.size()));
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    sk_PKCS12_SAFEBAG_push(bags, PKCS12_SAFEBAG_create0_pkcs8(sig));
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    sk_PKCS7_push(safes, PKCS12_pack_p7data(bags));
    PKCS12* p12 = PKCS12_add_safes(safes, 0);
    std::string der = DerOf(ASN1_ITEM_rptr(PKCS12), p12);
    PKCS12_free(p12);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    return der;
}

EVP_PKEY* OpenKey(const std::string& bytes, int format, const char* pass) {
    qor_param p;
    p.data = const_cast<char*>(bytes.data());
    p.len = bytes.size();
    p.type = QOR_PARAM_MEMORY | format;
    return QOR_Param_EvpOpen(&p, QOR_PARAM_READ, nullptr, const_cast<char*>(pass));
}

// A key or PKCS#12 file names the rounds of its password derivation; a
// hostile count (here 2^31 - 1) is refused at once instead of keeping the
// reader busy for hours, while ordinary files still open.
TEST_F(HostileDerTest, PasswordDerivationsOfHostileKeyFiles) {
    Key key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    ASSERT_NE(key, nullptr);
    qor_oidval dn[] = {{const_cast<char*>("2.5.4.3"), const_cast<char*>("Key")}, {nullptr, nullptr}};
    X509* cert = QOR_X509Cer_CreateSelfSigned(key.get(), "1", dn, 1, 0);
    ASSERT_NE(cert, nullptr);

    std::string goodPem;
    {
        Bio out(BIO_new(BIO_s_mem()));
        PEM_write_bio_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                      const_cast<char*>("secret"));
        goodPem = MemBio(out.get());
    }
    PKCS12* p12 = PKCS12_create("secret", "key", key.get(), cert, nullptr, 0, 0, 0, 0, 0);
    ASSERT_NE(p12, nullptr);
    std::string goodP12 = DerOf(ASN1_ITEM_rptr(PKCS12), p12);
    const ASN1_INTEGER* macIter = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &macIter, p12);
    ASSERT_NE(macIter, nullptr);
    ASN1_INTEGER_set(const_cast<ASN1_INTEGER*>(macIter), kHugeRounds);
    std::string hugeMac = DerOf(ASN1_ITEM_rptr(PKCS12), p12);
    PKCS12_free(p12);
    X509_free(cert);

    using Algor = std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)>;
    Algor pbkdf2(PKCS5_pbe2_set_iv(EVP_aes_256_cbc(), kHugeRounds, nullptr, 0, nullptr, NID_hmacWithSHA256),
                 X509_ALGOR_free);
    // Within OpenSSL's memory bound for scrypt, yet 2^32 block mixes.
    Algor scrypt(PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, 1 << 15, 2, 1 << 16), X509_ALGOR_free);
    Algor pbes1(PKCS5_pbe_set(NID_pbe_WithSHA1And3_Key_TripleDES_CBC, kHugeRounds, nullptr, 0), X509_ALGOR_free);
    ASSERT_NE(pbkdf2, nullptr);
    ASSERT_NE(scrypt, nullptr);
    ASSERT_NE(pbes1, nullptr);

    struct Case {
        const char* what;
        std::string bytes;
        int format;
        const char* pass;
        bool opens;
    };
    // Without a MAC, PKCS12_parse reads the bags only for an empty password.
    const Case cases[] = {
        {"encrypted PKCS#8 PEM", goodPem, QOR_PARAM_PEM, "secret", true},
        {"PKCS#12", goodP12, QOR_PARAM_PKCS12, "secret", true},
        {"PBKDF2 rounds of an encrypted PKCS#8 PEM", Pem(PEM_STRING_PKCS8, EncryptedKeyInfo(pbkdf2.get())),
         QOR_PARAM_PEM, "secret", false},
        {"scrypt parallelism of an encrypted PKCS#8 PEM", Pem(PEM_STRING_PKCS8, EncryptedKeyInfo(scrypt.get())),
         QOR_PARAM_PEM, "secret", false},
        {"MAC rounds of a PKCS#12", hugeMac, QOR_PARAM_PKCS12, "secret", false},
        {"rounds of a PKCS#12 shrouded key", Pkcs12WithKeyBag(EncryptedKeyInfo(pbes1.get())), QOR_PARAM_PKCS12, "",
         false},
    };
    for (const Case& c : cases) {
        EVP_PKEY* got = OpenKey(c.bytes, c.format, c.pass);
        EXPECT_EQ(got != nullptr, c.opens) << c.what;
        if (got != nullptr) {
            EXPECT_EQ(EVP_PKEY_eq(got, key.get()), 1) << c.what;
            EVP_PKEY_free(got);
        }
        ERR_clear_error();
    }
}

}  // namespace

// Which member of a statement's info is in use follows the statement
// identifier, and the QC identifiers exist only once created at run time. A
// QcType statement read before they exist must still be freed as what it was
// read as when start-up creates them in between (a mismatch frees an ANY as a
// QcType structure). The identifiers must not exist yet, whatever ran before
// in this program: the case runs in a fresh copy of it (a re-executed
// death-test child), and reports through its exit status.
namespace {

// What went wrong, empty when everything held.
std::string ReadStatementBeforeStartup() {
    if (OBJ_txt2nid(QOR_OID_QCS_TYPE) != NID_undef) return "the QC identifiers exist already in a fresh process";
    const std::string qcType("\x06\x06\x04\x00\x8E\x46\x01\x06", 8);
    const std::string esign("\x06\x07\x04\x00\x8E\x46\x01\x06\x01", 9);
    std::string der = Tlv(0x30, Tlv(0x30, qcType + Tlv(0x30, esign)));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    QC_STATEMENTS* sts = d2i_QC_STATEMENTS(nullptr, &p, static_cast<long>(der.size()));
    if (sts == nullptr) return "the statement was not read";
    if (QOR_X509Ext_QcStatements_Add() != 0) return "start-up failed";
    // Encoding and freeing see the statement as it was read.
    unsigned char* again = nullptr;
    int len = i2d_QC_STATEMENTS(sts, &again);
    const std::string written(reinterpret_cast<char*>(again), static_cast<size_t>(len > 0 ? len : 0));
    OPENSSL_free(again);
    QC_STATEMENTS_free(sts);
    return written == der ? "" : "the statement was written differently";
}

}  // namespace

TEST(QcStatementsBeforeStartup, StatementReadBeforeTheIdentifiersExist) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string failure = ReadStatementBeforeStartup();
            std::fprintf(stderr, "%s\n", failure.empty() ? "held" : failure.c_str());
            std::fflush(stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "held");
}
