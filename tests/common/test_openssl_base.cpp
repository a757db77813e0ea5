/*
 * Exercises the base layer of the library: start-up and cleanup, registered objects and extension
 * methods, version and thread calls, the log mask, the packed error array, and the internal hash,
 * BIO, PEM and DER helpers. Cases built on the fixture get a crypto start-up before the test body
 * and an emptied OpenSSL error queue after it, while the plain TEST cases do this themselves where
 * they need it. Registrations, log mask and library mode outlive a single call, so the order of
 * calls inside a test matters, and so does the state it leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_x509ext.h"
#include "qor_openssl_int.h"

using namespace qortest;

namespace {

// Start-up runs again before each test because a test may contain a crypto cleanup, which takes
// the registered extension methods away.
class OpenSSLBase : public ::testing::Test {
protected:
    void SetUp() override { QOR_OpenSSL_Crypto_Startup(); }
    // The OpenSSL error queue belongs to the thread and outlives a test, so entries left here
    // could fail a later test that expects DrainErrors() to be empty.
    void TearDown() override { ERR_clear_error(); }
};

TEST_F(OpenSSLBase, StartupIsRepeatableAfterCleanup) {
    // The second round shows that whatever the cleanup removed can be registered again. SetUp has
    // already started the library, so even the first round begins with a repeated start-up.
    for (int round = 0; round < 2; round++) {
        QOR_OpenSSL_Crypto_Startup();
        QOR_OpenSSL_SSL_Startup();
        EXPECT_EQ(QOR_Obj_AddAll(), 0) << round;
        EXPECT_EQ(QOR_X509Ext_AddAll(), 0) << round;
        EXPECT_EQ(QOR_OpenSSL_Thread_Startup(), 0) << round;
        // The registered methods are in place.
        EXPECT_NE(X509V3_EXT_get_nid(OBJ_txt2nid(QOR_OID_TWIN_ID)), nullptr);
        EXPECT_NE(X509V3_EXT_get_nid(NID_qcStatements), nullptr);
        EXPECT_EQ(QOR_OpenSSL_Thread_Cleanup(), 0);
        QOR_OpenSSL_Crypto_Cleanup();
        QOR_OpenSSL_Crypto_Cleanup();  // twice in a row, as finalisation does
        // A lookup with NID_undef would give null as well, so this proves only that the extension
        // method is gone, not what became of the object behind the identifier.
        EXPECT_EQ(X509V3_EXT_get_nid(OBJ_txt2nid(QOR_OID_TWIN_ID)), nullptr);
        // OpenSSL itself stays usable.
        unsigned char md[32];
        unsigned int len = 0;
        EXPECT_EQ(EVP_Digest("abc", 3, md, &len, EVP_sha256(), nullptr), 1);
    }
    EXPECT_TRUE(DrainErrors().empty());
}

TEST_F(OpenSSLBase, LegacyAlgorithmsAreAvailable) {
    // OpenSSL 3 keeps RC4 in its legacy provider, which is not loaded by default, so a successful
    // fetch shows that start-up made that provider available.
    EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", nullptr);
    EXPECT_NE(rc4, nullptr);
    EVP_CIPHER_free(rc4);
}

TEST_F(OpenSSLBase, ObjectNames) {
    struct Case {
        const char* oid;
        int ln_first;
        const char* expected;
    };
    const Case cases[] = {
        {"2.5.29.60", 1, "X509v3 Expired Certificates On CRL"},
        {"2.5.29.60", 0, "expiredCertsOnCRL"},
        {QOR_OID_TWIN_ID, 0, "QOR Twin ID"},
        {QOR_OID_USER_ID, 1, "QOR User ID"},
        {"1.3.36.8.3.13", 0, "Common PKI CertHash"},
        {"1.3.6.1.4.1.311.10.3.12", 0, "msDocumentSigning"},
        {"1.2.840.113549.1.9.16.2.47", 1, "id-smime-aa-signingCertificateV2"},
        {"2.5.4.3", 0, "CN"},
        {"2.5.4.3", 1, "commonName"},
        {QOR_OID_QCS_TYPE, 0, "id-etsi-qcs-QcType"},
        {QOR_OID_QCT_ESIGN, 1, "esign"},
        {QOR_OID_QCS_PKIX_SYNTAX_V2, 1, "id-qcs-pkixQCSyntax-v2"},
    };
    for (const auto& c : cases) EXPECT_STREQ(QOR_Obj_Oid2Name(c.oid, c.ln_first), c.expected) << c.oid;
    const char* unknown = "1.2.3.4.5.6.7.8.9";
    // This compares addresses, not text: an identifier without a name comes back as the caller's
    // own pointer. Such a result lives only as long as the argument and is not a separate
    // allocation to free.
    EXPECT_EQ(QOR_Obj_Oid2Name(unknown, 1), unknown);
    const char* junk = "no such name";
    EXPECT_EQ(QOR_Obj_Oid2Name(junk, 0), junk);
    EXPECT_EQ(QOR_Obj_Oid2Name(nullptr, 1), nullptr);
    EXPECT_TRUE(DrainErrors().empty());
}

TEST_F(OpenSSLBase, ObjectsAreCreatedOnce) {
    EXPECT_EQ(QOR_Obj_AddAll(), 0);
    int nid = OBJ_txt2nid(QOR_OID_TWIN_ID);
    EXPECT_NE(nid, NID_undef);
    EXPECT_EQ(QOR_Obj_AddAll(), 0);
    QOR_OpenSSL_Crypto_Cleanup();
    EXPECT_EQ(QOR_Obj_AddAll(), 0);
    // OpenSSL gives every newly created object a fresh number, so an equal number shows that the
    // object was found again after the cleanup and not created anew.
    EXPECT_EQ(OBJ_txt2nid(QOR_OID_TWIN_ID), nid);
    // A known identifier is never created a second time.
    EXPECT_EQ(OBJ_txt2nid("2.5.4.97"), NID_organizationIdentifier);
}

TEST_F(OpenSSLBase, LibraryModeAndSubjectMask) {
    // The first checks rely on the mask in force before this test sets one: a subject with "QOR"
    // in it matches with 1, another subject or null gives 0.
    EXPECT_EQ(QORint_Log_CertSubjectMask_GetLevel(), 1);
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match("CN=QOR Test"), 1);
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match("CN=Other"), 0);
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match(nullptr), 0);
    QOR_OpenSSL_SetLogging(nullptr);
    EXPECT_EQ(QORint_Log_CertSubjectMask_GetLevel(), 0);
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match("CN=QOR"), 0);
    QOR_OpenSSL_SetLogging("*");
    // The result 2 stands apart from the 1 of a subject that fits a specific mask. Library mode 1
    // gives the same 2 below, although the mask "QOR" does not fit "CN=Other".
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match("CN=Other"), 2);
    QOR_OpenSSL_SetLogging("QOR");
    EXPECT_EQ(QOR_OpenSSL_SetLibraryMode(1), 0);
    // The call returns the mode that was set before, so the three calls give 0, 1 and 1. The last
    // one puts the mode back to 0, where the test found it.
    EXPECT_EQ(QOR_OpenSSL_SetLibraryMode(1), 1);
    EXPECT_EQ(QORint_Log_CertSubjectMask_Match("CN=Other"), 2);
    EXPECT_EQ(QOR_OpenSSL_SetLibraryMode(0), 1);
}

TEST_F(OpenSSLBase, VersionAndThreads) {
    int major = -1, minor = -1;
    std::string v = QOR_OpenSSL_Version(&major, &minor);
    EXPECT_EQ(major, 7);
    EXPECT_EQ(minor, 0);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The prefix takes 29 of the 50 characters checked next, which leaves exactly 21 for the rest.
    EXPECT_EQ(v.rfind("lib_qor_openssl verze 07.00 (", 0), 0u);
    EXPECT_EQ(v.size(), 50u);
    EXPECT_EQ(QOR_OpenSSL_Version(nullptr, nullptr), QOR_OpenSSL_Version(&major, nullptr));
    EXPECT_EQ(QOR_OpenSSL_CheckVersion("07", "00", 1), 0);
    // The parts compare as numbers here: "7" and "0" are accepted for 07.00. Asking for 07.01, a
    // higher minor number than the library has, gives 1.
    EXPECT_EQ(QOR_OpenSSL_CheckVersion("7", "0", 0), 0);
    EXPECT_EQ(QOR_OpenSSL_CheckVersion("07", "01", 0), 1);
    EXPECT_EQ(QOR_OpenSSL_Thread_Cleanup(), 0);  // without start-up
    EXPECT_EQ(QOR_OpenSSL_Thread_Startup(), 0);
    EXPECT_EQ(QOR_OpenSSL_Thread_Startup(), 0);  // replaces the array
    // One cleanup follows two start-ups and a further one still returns 0, so start-up and cleanup
    // calls need not be paired.
    EXPECT_EQ(QOR_OpenSSL_Thread_Cleanup(), 0);
    EXPECT_EQ(QOR_OpenSSL_Thread_Cleanup(), 0);
}

TEST(ErrEntryTest, GrowAndRemove) {
    // Element 0 holds the number of entries and the entries themselves start at 1. A null pointer
    // stands for an empty array; the first call allocates it, later calls may move it, and the
    // caller releases it with std::free.
    t_qor_openssl_errentry* arr = nullptr;
    for (int i = 1; i <= 5; i++) EXPECT_EQ(QOR_OpenSSL_SetError_Compare(&arr, static_cast<uint16_t>(i), 7, 0, 0), i);
    EXPECT_EQ(arr[0], 5u);
    EXPECT_EQ(QOR_ERRENTRY_INDEX1(arr[5]), 5);
    EXPECT_EQ(QOR_ERRENTRY_REASON1(arr[5]), 7);
    EXPECT_EQ(QOR_OpenSSL_SetError_Compare(&arr, 0xFFC7, 0, 3, 4), 6);
    // Pins the packing of an entry into 64 bits, 16 for each argument. From the top: reason 0000,
    // index FFC7, the last argument 0004, then the one before it 0003.
    EXPECT_EQ(arr[6], 0x0000FFC700040003ULL);
    // With nowhere to store the array the result is 0, which cannot be mistaken for an entry
    // because entries start at 1.
    EXPECT_EQ(QOR_OpenSSL_SetError_Compare(nullptr, 1, 1, 1, 1), 0);

    // Removal returns the number of entries left, closes the gap and clears the freed slot: of six
    // entries five remain, the one with index 2 moves to position 1, and position 6 becomes 0.
    EXPECT_EQ(QOR_OpenSSL_RemoveError(arr, 1), 5);
    EXPECT_EQ(QOR_ERRENTRY_INDEX1(arr[1]), 2);
    EXPECT_EQ(arr[6], 0u);
    EXPECT_EQ(QOR_OpenSSL_RemoveError(arr, 0), -1);
    // Position 6 still lies inside the allocated memory, but the count is now 5, so it is refused
    // just like position 0, which holds the count.
    EXPECT_EQ(QOR_OpenSSL_RemoveError(arr, 6), -1);
    EXPECT_EQ(QOR_OpenSSL_RemoveError(nullptr, 1), -1);
    std::free(arr);
}

TEST(ErrEntryTest, PrintTexts) {
    QOR_OpenSSL_Crypto_Startup();
    Name name(X509_NAME_new());
    X509_NAME_add_entry_by_txt(name.get(), "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CZ"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name.get(), "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("x"), -1, -1, 0);
    t_qor_openssl_errentry* arr = nullptr;
    // For a name, the index of an entry is the zero-based position of the attribute: 0 is C and 1
    // is CN. Reason 7 prints as "value" and reason 1 as "type".
    QOR_OpenSSL_SetError_Compare(&arr, 0, 7, 0, 0);
    QOR_OpenSSL_SetError_Compare(&arr, 1, 1, 0, 0);
    EXPECT_STREQ(CText(QOR_X509Name_PrintErrors(name.get(), arr, nullptr, nullptr)).get(), "C: value\nCN: type");
    EXPECT_STREQ(CText(QOR_X509Name_PrintErrors(name.get(), arr, "[%s/%s]", ";")).get(), "[C/value];[CN/type]");
    // Unsafe or incomplete formats are refused.
    EXPECT_EQ(QOR_X509Name_PrintErrors(name.get(), arr, "%s", nullptr), nullptr);
    // A format has to take exactly two strings, the field and the reason. One %s, a further %n or
    // a %d in place of the second string each give null instead of a text.
    EXPECT_EQ(QOR_X509Name_PrintErrors(name.get(), arr, "%s %s %n", nullptr), nullptr);
    EXPECT_EQ(QOR_X509Name_PrintErrors(name.get(), arr, "%s %d", nullptr), nullptr);
    std::free(arr);

    arr = nullptr;
    // Extension entries carry codes instead of positions: 0xFFC7 prints as ANY and 0xFF02 as CN,
    // while 0x1234 falls back to UNDEF. Reasons 0 and 9 both print as "unknown".
    QOR_OpenSSL_SetError_Compare(&arr, 0xFFC7, 0, 0, 0);
    QOR_OpenSSL_SetError_Compare(&arr, 0xFF02, 5, 0, 0);
    QOR_OpenSSL_SetError_Compare(&arr, 0x1234, 9, 0, 0);
    EXPECT_STREQ(CText(QOR_X509Ext_PrintErrors(nullptr, arr, nullptr, nullptr)).get(),
                 "ANY: unknown\nCN: count\nUNDEF: unknown");
    std::free(arr);
    // A single zero is a complete array with a count of 0. It gives the same text as a null array,
    // so callers need not tell the two apart.
    t_qor_openssl_errentry none = 0;
    EXPECT_STREQ(CText(QOR_X509Ext_PrintErrors(nullptr, &none, nullptr, nullptr)).get(), "no error");
    EXPECT_STREQ(CText(QOR_X509Ext_PrintErrors(nullptr, nullptr, nullptr, nullptr)).get(), "no error");
}

TEST(InternalTest, HashByObjectNumber) {
    struct Case {
        int nid;
        // The expected digest length in bytes, or -1 for an algorithm that the function refuses
        // even though OpenSSL has an object number for it.
        int len;
    };
    const Case cases[] = {{NID_sha1, 20},   {NID_sha256, 32}, {NID_sha384, 48},
                          {NID_sha512, 64}, {NID_sha224, -1}, {NID_md5, -1}};
    for (const auto& c : cases) {
        void* out = nullptr;
        EXPECT_EQ(QORint_Hash("abc", 3, c.nid, &out), c.len) << c.nid;
        if (c.len > 0) {
            // 64 bytes hold the longest digest in the table, SHA-512.
            unsigned char md[64];
            unsigned int mdlen = 0;
            EVP_Digest("abc", 3, md, &mdlen, EVP_get_digestbynid(c.nid), nullptr);
            EXPECT_EQ(std::memcmp(out, md, mdlen), 0);
        }
        std::free(out);
    }
    void* out = nullptr;
    // Empty input is refused like a null pointer, so -1 does not always mean an unsupported
    // algorithm.
    EXPECT_EQ(QORint_Hash("abc", 0, NID_sha256, &out), -1);
    EXPECT_EQ(QORint_Hash(nullptr, 3, NID_sha256, &out), -1);
}

// A source BIO that hands out at most `chunk` bytes per read and answers
// every other read with "retry".
struct Trickle {
    std::string data;
    size_t pos = 0;
    size_t chunk = 0;
    // Counts the reads from 0. Odd ones answer with a retry, but only while data is left, so that
    // the end is still reported as a plain 0.
    int calls = 0;
};

int TrickleRead(BIO* b, char* out, int len) {
    auto* t = static_cast<Trickle*>(BIO_get_data(b));
    // The flags of the previous answer have to go first; otherwise a read that delivers data, or
    // the final 0, would still look like a retry.
    BIO_clear_retry_flags(b);
    if (t->calls++ % 2 == 1 && t->pos < t->data.size()) {
        BIO_set_retry_read(b);
        return -1;
    }
    // The smallest of the caller's buffer, the chunk and the remaining data decides. At the end
    // the remainder is 0, and the returned 0 without a retry flag means end of data.
    size_t n = std::min({static_cast<size_t>(len), t->chunk, t->data.size() - t->pos});
    std::memcpy(out, t->data.data() + t->pos, n);
    t->pos += n;
    return static_cast<int>(n);
}

long TrickleCtrl(BIO* b, int cmd, long, void*) {
    auto* t = static_cast<Trickle*>(BIO_get_data(b));
    // BIO_eof arrives here as BIO_CTRL_EOF, which lets a reader tell a pause from the end. Other
    // control commands are answered with 0.
    return cmd == BIO_CTRL_EOF ? (t->pos >= t->data.size()) : 0;
}

TEST(InternalTest, Bio2MemReadsToTheEnd) {
    std::string data(10000, '\0');
    // As 31 is odd, the pattern repeats only every 256 bytes, and 1000 is no multiple of 256, so a
    // chunk lost or read twice shifts the bytes and the comparison fails.
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<char>(i * 31);

    Bio mem(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
    void* buf = nullptr;
    EXPECT_EQ(QORint_Bio2Mem(mem.get(), &buf), 10000);
    EXPECT_EQ(std::memcmp(buf, data.data(), data.size()), 0);
    std::free(buf);

    // Short reads and retry answers do not cut the data short.
    BIO_METHOD* meth = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "trickle");
    BIO_meth_set_read(meth, TrickleRead);
    BIO_meth_set_ctrl(meth, TrickleCtrl);
    Trickle t;
    t.data = data;
    t.chunk = 1000;
    Bio trickle(BIO_new(meth));
    // The BIO keeps only the address of t, so t has to live until the BIO is released.
    BIO_set_data(trickle.get(), &t);
    BIO_set_init(trickle.get(), 1);
    buf = nullptr;
    EXPECT_EQ(QORint_Bio2Mem(trickle.get(), &buf), 10000);
    EXPECT_EQ(std::memcmp(buf, data.data(), data.size()), 0);
    std::free(buf);
    // Released by hand because the BIO still refers to its method table; left to the end of the
    // scope, it would go only after BIO_meth_free.
    trickle.reset();
    BIO_meth_free(meth);

    Bio empty(BIO_new_mem_buf("", 0));
    // A non-null start value shows that empty input sets the pointer to null and does not merely
    // leave it alone.
    buf = reinterpret_cast<void*>(1);
    EXPECT_EQ(QORint_Bio2Mem(empty.get(), &buf), 0);
    EXPECT_EQ(buf, nullptr);
    Bio writable(BIO_new(BIO_s_mem()));
    // An empty BIO_s_mem answers a read with -1 and a retry flag, not with 0. A reader that waited
    // on the retry flag alone would not get past this call.
    EXPECT_EQ(QORint_Bio2Mem(writable.get(), nullptr), 0);
    BIO_write(writable.get(), "abc", 3);
    EXPECT_EQ(QORint_Bio2Mem(writable.get(), nullptr), 3);
    EXPECT_EQ(QORint_Bio2Mem(nullptr, &buf), -1);
}

TEST(InternalTest, PemAndDerThroughItems) {
    std::string pem = ReadFile(Fixture("pki/signer-rsa.pem"));
    std::string key = ReadFile(Fixture("pki/signer-rsa.key"));
    std::string der = ReadFile(Fixture("pki/signer-rsa.der"));
    // Text before the block and blocks of other labels are passed over.
    std::string text = "leading text\n" + key + pem;
    void* out = nullptr;
    size_t outlen = 0;
    void* obj = nullptr;
    ASSERT_EQ(QORint_Pem2Der("CERTIFICATE", ASN1_ITEM_rptr(X509), text.c_str(), &out, &outlen, &obj), 0);
    EXPECT_EQ(std::string(static_cast<char*>(out), outlen), der);
    // One zero byte follows the DER data without being counted in outlen.
    EXPECT_EQ(static_cast<char*>(out)[outlen], 0);
    std::free(out);
    X509_free(static_cast<X509*>(obj));

    // The older label is accepted too.
    std::string old = pem;
    // The numbers 17 and 15 are the lengths of the replaced texts. The END line is searched for
    // afterwards because the first replacement moves it by 5 characters.
    old.replace(old.find("BEGIN CERTIFICATE"), 17, "BEGIN X509 CERTIFICATE");
    old.replace(old.find("END CERTIFICATE"), 15, "END X509 CERTIFICATE");
    EXPECT_EQ(QORint_Pem2Der("CERTIFICATE", ASN1_ITEM_rptr(X509), old.c_str(), nullptr, nullptr, nullptr), 0);

    EXPECT_EQ(QORint_Pem2Der("CERTIFICATE", ASN1_ITEM_rptr(X509), key.c_str(), nullptr, nullptr, nullptr), -1);
    // Asking for the data without its length is refused, whereas leaving out all the outputs, as
    // above, is allowed.
    EXPECT_EQ(QORint_Pem2Der("CERTIFICATE", ASN1_ITEM_rptr(X509), pem.c_str(), &out, nullptr, nullptr), -1);

    unsigned char* back = nullptr;
    ASSERT_EQ(QORint_Der2Pem("CERTIFICATE", ASN1_ITEM_rptr(X509), der.data(), der.size(), &back, nullptr), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back)), pem);
    std::free(back);
    // One missing byte makes the outer length run past the input, so the certificate no longer
    // parses.
    EXPECT_EQ(QORint_Der2Pem("CERTIFICATE", ASN1_ITEM_rptr(X509), der.data(), der.size() - 1, nullptr, nullptr), -1);
    ERR_clear_error();
}

}  // namespace

#include "qor_openssl/qor_der.h"

namespace {

TEST(DerReaderTest, BoundsAndForms) {
    struct Case {
        std::string bytes;
        bool ok;
        size_t len;
    };
    // In 04 82 01 00 the byte 82 announces two length bytes, 0x0100 or 256. DER wants the shortest
    // form, so 04 81 05 fails because 5 fits in one byte, and 04 82 00 90 because 0x90 fits in 81
    // 90. The explicit string sizes are needed for the zero bytes in the literals.
    const Case cases[] = {
        {std::string("\x30\x03\x02\x01\x05", 5), true, 3},
        {std::string("\x04\x81\x80", 3) + std::string(128, 'x'), true, 128},
        {std::string("\x04\x82\x01\x00", 4) + std::string(256, 'x'), true, 256},
        {std::string("\x30\x05\x02\x01", 4), false, 0},   // content cut short
        {std::string("\x30\x80\x00\x00", 4), false, 0},   // indefinite length
        {std::string("\x04\x81\x05xxxxx", 8), false, 0},  // length not minimal
        {std::string("\x04\x82\x00\x90", 4) + std::string(0x90, 'x'), false, 0},
        {std::string("\x04\x85\x01\x00\x00\x00\x00", 7), false, 0},  // length of length too long
        {std::string("\x1F\x21\x00", 3), false, 0},                  // high tag number
        {std::string("\x30", 1), false, 0},
    };
    for (const auto& c : cases) {
        QorDer el;
        int ok = QORint_Der_Read(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), &el);
        EXPECT_EQ(ok != 0, c.ok) << Hex(c.bytes.substr(0, 8));
        // The element has no start value, so its length is read only after a successful call.
        if (ok) {
            EXPECT_EQ(el.len, c.len);
        }
    }
    unsigned char hdr[QOR_DER_HEADER_MAX];
    EXPECT_EQ(QORint_Der_Header(0x30, 5, hdr), 2u);
    EXPECT_EQ(QORint_Der_Header(0x30, 300, hdr), 4u);
    // The longest length fills the whole header, which the macro names.
    std::vector<unsigned char> longest(QOR_DER_HEADER_MAX);
    // With an 8-byte size_t this is one tag byte, 0x88 and eight bytes of 0xFF, ten in all.
    EXPECT_EQ(QORint_Der_Header(0x30, static_cast<size_t>(-1), longest.data()), size_t(QOR_DER_HEADER_MAX));
    EXPECT_EQ(longest[1], 0x80 | sizeof(size_t));
    EXPECT_EQ(longest.back(), 0xFF);
    // Still the header for 300, since the longest one went to its own buffer: 82 announces two
    // bytes, and 0x012C is 256 + 44.
    EXPECT_EQ(hdr[1], 0x82);
    EXPECT_EQ(hdr[2], 0x01);
    EXPECT_EQ(hdr[3], 0x2C);
}

}  // namespace
