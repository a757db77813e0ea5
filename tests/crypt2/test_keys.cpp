// The outside signers work on the legacy RSA structure.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <functional>
#include <memory>
#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::CryptKey;
using QORCrypt2Lib::CryptKeyEC;
using QORCrypt2Lib::CryptKeyRSA;
using QORCrypt2Lib::X509Certificate;

namespace {

std::string Text(const std::string& rel) { return ReadFile(Fixture(rel)); }

// Signs a SHA-256 digest with the key through EVP, as the CMS signer will.
std::string Sign(EVP_PKEY* key, const std::string& data) {
    // The smart pointer frees the context on the early returns too. Each failure gives an empty
    // string, which callers can tell from a signature by its length.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t n = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return "";
    // The first call has no output buffer and only asks for the largest possible size. The second
    // call writes the signature and sets n to the real length, which can be shorter for EC keys,
    // hence the resize.
    if (EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return "";
    std::string sig(n, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &n,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        return "";
    sig.resize(n);
    return sig;
}

// Two outside signers that mark their output so that the test sees which one ran.
int MarkA(int flen, const unsigned char*, unsigned char* to, RSA* rsa, int) {
    // The whole modulus length is filled, 256 bytes for a 2048-bit key, because that is the size
    // of a raw RSA result. Empty input returns -1 to signal failure.
    const int n = RSA_size(rsa);
    memset(to, 'A', n);
    return flen > 0 ? n : -1;
}
int MarkB(int flen, const unsigned char*, unsigned char* to, RSA* rsa, int) {
    const int n = RSA_size(rsa);
    memset(to, 'B', n);
    return flen > 0 ? n : -1;
}

// Returns the first output byte, which is 'A' or 'B' when a marking callback ran, or 0 when the
// operation failed. The 512-byte buffer is enough for keys of up to 4096 bits.
int Sign(CryptKeyRSA& key) {
    unsigned char out[512];
    const unsigned char in[20] = {1};
    RSA* rsa = key.GetRSA();
    if (RSA_private_encrypt(sizeof in, in, out, rsa, RSA_PKCS1_PADDING) <= 0) return 0;
    return out[0];
}

}  // namespace

TEST(KeyTest, CreateKeyByKind) {
    const std::string rsaPem = Text("pki/signer-rsa.key");
    const std::string dsaPem = Text("crypt2/dsa.key");
    qortest::Key rsa(PEM_read_bio_PrivateKey(qortest::MemIn(rsaPem).get(), nullptr, nullptr, nullptr));
    qortest::Key dsa(PEM_read_bio_PrivateKey(qortest::MemIn(dsaPem).get(), nullptr, nullptr, nullptr));
    ASSERT_TRUE(rsa && dsa);
    // A key that is neither RSA nor EC gives null and no exception, and so does a null key.
    // Callers have to test the result.
    EXPECT_EQ(nullptr, CryptKey::CreateKey(dsa.get()));
    EXPECT_EQ(nullptr, CryptKey::CreateKey(nullptr));
    std::unique_ptr<CryptKey> made(CryptKey::CreateKey(rsa.get()));
    CryptKeyRSA* asRsa = dynamic_cast<CryptKeyRSA*>(made.get());
    ASSERT_NE(nullptr, asRsa);
    // The length is in bytes: 2048 bits / 8 = 256.
    EXPECT_EQ(256, asRsa->GetLength());
    EXPECT_EQ(CryptKey::cptKeyRsaPair, asRsa->GetKeyType());
    // Wrapping a key of the wrong kind leaves the object empty instead of throwing, unlike the
    // import methods tested below.
    CryptKeyEC wrongKind(rsa.get());
    EXPECT_EQ(nullptr, wrongKind.GetKey());
    EXPECT_EQ(CryptKey::cptKeyNone, wrongKind.GetKeyType());
}

TEST(KeyTest, PemImportsAndPasswords) {
    const std::string password = Text("pki/p12-password.txt");
    const std::string enc = Text("crypt2/signer-rsa.enc.key");
    CryptKeyRSA key;
    key.ImportPEM(enc.c_str(), password.c_str());
    EXPECT_EQ(CryptKey::cptKeyRsaPair, key.GetKeyType());
    EXPECT_EQ(CryptException::IncorrectPassword, CryptCode([&] { key.ImportPEM(enc.c_str(), "wrong"); }));
    EXPECT_EQ(nullptr, key.GetKey()) << "a failed import leaves the key empty";
    // The cast is needed because ImportPEM has narrow and wide password overloads, and a bare
    // nullptr would fit both.
    EXPECT_EQ(CryptException::IncorrectPassword,
              CryptCode([&] { key.ImportPEM(enc.c_str(), static_cast<const char*>(nullptr)); }));
    // The text is well-formed PEM but holds a certificate, so the error speaks of a missing key
    // and not of the password.
    EXPECT_EQ(CryptException::UnableToReadPrivateKey,
              CryptCode([&] { key.ImportPEM(Text("pki/root.pem").c_str(), "x"); }));
    EXPECT_EQ(CryptException::PasswordInvalidChars, CryptCode([&] { key.ImportPEM(enc.c_str(), L"p\u00e1ss"); }));
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { key.ImportPEM(static_cast<const char*>(nullptr), "x"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { key.ImportPEM("", "x"); }));
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { key.ImportPEM(reinterpret_cast<const unsigned char*>("x"), 0, "x"); }));
    // Widening character by character gives the same password as long as it is plain ASCII, so the
    // wide overload must open the same key.
    std::wstring wide(password.begin(), password.end());
    key.ImportPEM(enc.c_str(), wide.c_str());
    EXPECT_NE(nullptr, key.GetKey());

    CryptKeyEC ec;
    // An RSA key offered to the EC class is refused, and the object stays empty and ready for the
    // correct import that follows.
    EXPECT_EQ(CryptException::UnableToReadPrivateKey,
              CryptCode([&] { ec.ImportPEM(Text("pki/signer-rsa.key").c_str(), static_cast<const char*>(nullptr)); }));
    EXPECT_EQ(nullptr, ec.GetKey());
    ec.ImportPEM(Text("pki/signer-ec.key").c_str(), static_cast<const char*>(nullptr));
    EXPECT_EQ(CryptKey::cptKeyEcPair, ec.GetKeyType());
    EXPECT_NE(nullptr, ec.GetKeyEC());
}

TEST(KeyTest, Pkcs12Imports) {
    const std::string password = Text("pki/p12-password.txt");
    const std::string p12 = Text("pki/signer-ec-legacy.p12");
    const std::string certsOnly = Text("crypt2/certs-only.p12");
    CryptKeyEC ec;
    ec.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                    password.c_str());
    EXPECT_EQ(CryptKey::cptKeyEcPair, ec.GetKeyType());
    CryptKeyRSA rsa;
    EXPECT_EQ(CryptException::UnableToReadPrivateKey, CryptCode([&] {
                  rsa.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                                   password.c_str());
              }));
    // The password is the same, but the file holds certificates and no key. The result matches
    // that for a key of the wrong kind.
    EXPECT_EQ(CryptException::UnableToReadPrivateKey, CryptCode([&] {
                  rsa.ImportPKCS12(reinterpret_cast<const unsigned char*>(certsOnly.data()),
                                   static_cast<long>(certsOnly.size()), password.c_str());
              }));
    EXPECT_EQ(CryptException::IncorrectPassword, CryptCode([&] {
                  ec.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                                  "bad");
              }));
    // The object held an EC key from the first import, so a null key here shows that a failed
    // import also drops the earlier one.
    EXPECT_EQ(nullptr, ec.GetKey());
    // Bytes that are not PKCS#12 at all are reported as a decoding error, even though the password
    // is wrong as well.
    EXPECT_EQ(CryptException::Pkcs12Decoding,
              CryptCode([&] { ec.ImportPKCS12(reinterpret_cast<const unsigned char*>("xx"), 2, "bad"); }));
    EXPECT_EQ(CryptException::PasswordInvalidChars, CryptCode([&] {
                  ec.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                                  L"\u00e1");
              }));
}

// Files that ask for far more password-derivation work than any real one
// (a MAC of 2^31-1 rounds, keys of 5,000,000), or whose MAC counts its rounds
// where the budget does not look (PBMAC1), are refused by every reader at
// once, as a file they cannot read, right password or not.
TEST(KeyTest, HostileDerivationWorkIsRefusedAtOnce) {
    const std::string password = Text("pki/p12-password.txt");
    // Gives the three classes one call signature, so the loop below can run the same files through
    // each of them.
    struct Reader {
        const char* what;
        std::function<void(const std::string& bytes, const char* password)> read;
    };
    auto bytes = [](const std::string& b) { return reinterpret_cast<const unsigned char*>(b.data()); };
    const Reader pkcs12Readers[] = {
        {"CryptKey",
         [&](const std::string& b, const char* p) {
             CryptKeyRSA key;
             key.ImportPKCS12(bytes(b), static_cast<long>(b.size()), p);
         }},
        {"X509Certificate",
         [&](const std::string& b, const char* p) {
             X509Certificate cert;
             cert.ImportPKCS12(bytes(b), static_cast<long>(b.size()), p);
         }},
        {"X509MemoryStore",
         [&](const std::string& b, const char* p) {
             QORCrypt2Lib::X509MemoryStore store;
             store.ImportPKCS12(bytes(b), static_cast<long>(b.size()), p);
         }},
    };
    // The signer's file with its MAC's digest (SHA-256, the MacData is the
    // file's last element) named PBMAC1 instead: an OID of the same length.
    std::string pbmac1 = Text("pki/signer-rsa.p12");
    const std::string sha256("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01", 11);
    // The same digest identifier can occur earlier in the file, so the search runs from the end,
    // where the MacData is.
    const size_t at = pbmac1.rfind(sha256);
    ASSERT_NE(at, std::string::npos);
    // Since the length does not change, the DER length fields around the identifier stay correct
    // and the file still parses up to this point.
    pbmac1.replace(at, sha256.size(), std::string("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x05\x0E", 11));
    const std::pair<const char*, std::string> files[] = {{"mac-rounds.p12", Text("pki/mac-rounds.p12")},
                                                         {"key-rounds.p12", Text("pki/key-rounds.p12")},
                                                         {"PBMAC1", pbmac1}};
    // Three files, three readers and two passwords give 18 cases, all with the same expected code.
    // If the password were tried first, the wrong one would show up as IncorrectPassword.
    for (const auto& file : files)
        for (const Reader& r : pkcs12Readers)
            for (const char* p : {password.c_str(), "wrong"}) {
                SCOPED_TRACE(std::string(r.what) + " " + file.first + " " + p);
                EXPECT_EQ(CryptException::Pkcs12Parsing, CryptCode([&] { r.read(file.second, p); }));
            }
    CryptKeyRSA key;
    EXPECT_EQ(CryptException::UnableToReadPrivateKey,
              CryptCode([&] { key.ImportPEM(Text("pki/signer-rsa-5m.key").c_str(), password.c_str()); }));
    EXPECT_EQ(nullptr, key.GetKey());
}

TEST(KeyTest, KeysFromCertificates) {
    X509Certificate cert(Text("pki/signer-rsa.pem").c_str());
    CryptKeyRSA shell;
    // The certificate has no private key attached, so asking for the private kind yields an object
    // with the public part. The callback test below builds its keys this way.
    shell.ImportX509(cert, CryptKey::cptKeyRsaPrivate);
    EXPECT_EQ(CryptKey::cptKeyRsaPublic, shell.GetKeyType()) << "modulus and exponent only";
    CryptKeyRSA pub;
    pub.ImportX509(cert, CryptKey::cptKeyRsaPublic);
    EXPECT_EQ(CryptKey::cptKeyRsaPublic, pub.GetKeyType());
    CryptKeyEC ec;
    EXPECT_EQ(CryptException::UnableToReadPrivateKey,
              CryptCode([&] { ec.ImportX509(cert, CryptKey::cptKeyEcPrivate); }));
    // The pair type is a result, not something that can be asked for, so it is rejected as a
    // parameter even with a good certificate.
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { shell.ImportX509(cert, CryptKey::cptKeyRsaPair); }));
    X509Certificate empty;
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { shell.ImportX509(empty, CryptKey::cptKeyRsaPublic); }));

    const std::string password = Text("pki/p12-password.txt");
    const std::string p12 = Text("pki/signer-rsa.p12");
    X509Certificate withKey;
    withKey.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                         password.c_str());
    CryptKeyRSA priv;
    priv.ImportX509(withKey, CryptKey::cptKeyRsaPrivate);
    EXPECT_EQ(CryptKey::cptKeyRsaPair, priv.GetKeyType());
    // Comparing the pointers shows that the import takes a share in the certificate's key and does
    // not duplicate it.
    EXPECT_EQ(withKey.GetPrivateKey()->GetKey(), priv.GetKey()) << "the same key, shared";
}

TEST(KeyTest, CopiesShareTheKeyAndOutliveTheSource) {
    const std::string pem = Text("pki/signer-rsa.key");
    CryptKeyRSA* source = new CryptKeyRSA();
    source->ImportPEM(pem.c_str(), static_cast<const char*>(nullptr));
    CryptKeyRSA copy(*source);
    CryptKeyRSA assigned;
    assigned = *source;
    delete source;
    // Signing uses the private part, so this proves that the key is still alive after the source
    // was deleted, which a pointer check would not.
    EXPECT_FALSE(Sign(copy.GetKey(), "data").empty());
    EXPECT_EQ(copy.GetKey(), assigned.GetKey());
    CryptKeyRSA& self = assigned;
    assigned = self;
    EXPECT_NE(nullptr, assigned.GetKey());
}

// Each key signs through its own callback, whichever was set last.
TEST(KeyTest, PrivateEncryptCallbacksArePerKey) {
    X509Certificate cert(Text("pki/signer-rsa.pem").c_str());
    CryptKeyRSA a;
    CryptKeyRSA b;
    // Both keys are imported separately from one certificate. They have the same modulus, so only
    // the callback can make their results differ.
    a.ImportX509(cert, CryptKey::cptKeyRsaPrivate);
    b.ImportX509(cert, CryptKey::cptKeyRsaPrivate);
    a.SetPrivateEncryptCallback(MarkA);
    b.SetPrivateEncryptCallback(MarkB);
    // B's callback was set last, yet A must still answer with its own mark; a callback kept in one
    // shared place would give 'B' here.
    EXPECT_EQ('A', Sign(a));
    EXPECT_EQ('B', Sign(b));
    EXPECT_EQ(MarkA, a.GetPrivateEncryptCallback());
    // Through EVP as well: OpenSSL must take the key's own method.
    const std::string sig = Sign(a.GetKey(), "data");
    ASSERT_EQ(256u, sig.size());
    // All 256 bytes are the callback's mark, so EVP returned its output unchanged and no other RSA
    // code produced the signature.
    EXPECT_EQ(std::string(256, 'A'), sig);
    // A copy keeps the routing; the key goes cleanly when the last holder does.
    CryptKeyRSA copy(a);
    // Only a's share is released, so the copy must still have both the key and the callback for
    // the check that follows.
    a.FreeKey();
    EXPECT_EQ('A', Sign(copy));
    CryptKeyRSA none;
    // The callback belongs to a key, so setting it on an empty object is an error and is not
    // remembered for a later import.
    EXPECT_EQ(CryptException::UnableToReadPrivateKey, CryptCode([&] { none.SetPrivateEncryptCallback(MarkA); }));
}
