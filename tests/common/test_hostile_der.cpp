// Hostile DER that once broke the OpenSSL helpers: each case is a small
// hand-made value that reached a fault (a leak, an unusable result reported
// as success, ...); the sanitizers of the test build catch what the checks
// here do not.
#include <gtest/gtest.h>

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl.h"
#include "qor_x509.h"
#include "qor_x509ext.h"

using namespace qortest;

namespace {

std::string Tlv(unsigned char tag, const std::string& content)
{
    std::string out(1, static_cast<char>(tag));
    size_t n = content.size();
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n < 0x100) {
        out += '\x81';
        out += static_cast<char>(n);
    } else {
        out += '\x82';
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    }
    return out + content;
}

Ext RawExt(int nid, const std::string& value)
{
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_set(os, reinterpret_cast<const unsigned char*>(value.data()),
                          static_cast<int>(value.size()));
    X509_EXTENSION* ext = X509_EXTENSION_create_by_NID(nullptr, nid, 0, os);
    ASN1_OCTET_STRING_free(os);
    return Ext(ext);
}

class HostileDerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QOR_OpenSSL_Crypto_Startup();
        ASSERT_EQ(QOR_X509Ext_AddAll(), 0);
    }
    void TearDown() override
    {
        QOR_OpenSSL_Crypto_Cleanup();
        ERR_clear_error();
    }
};

// OpenSSL's own printer refuses an e-mail address or DNS name with a NUL
// byte. The library's subjectAltName printer then fails as a whole: nothing
// half printed, and the pairs it had made for the names before are released
// (the leak shows under the sanitizers).
TEST_F(HostileDerTest, SubjectAltNameWithANameOpenSslRefuses)
{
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
TEST_F(HostileDerTest, RequestBodyWithAnUnreadableKey)
{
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

} // namespace
