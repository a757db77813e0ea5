/*
 * Checks an in-memory certificate store by filling it from PEM text, PKCS#12 bytes and single
 * objects, then looking entries up by DER, subject or issuer. Small helpers turn fixture files
 * into certificates, CRLs and imports, and one signs certificates on the spot where two
 * authorities must share a name. Each test builds its own stores, so none depends on another's
 * entries. Order in the list matters throughout: entries come back in the order they were read or
 * added, and that order decides which of several equal or same-named entries a lookup or removal
 * takes.
 */
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::X509Certificate;
using QORCrypt2Lib::X509Crl;
using QORCrypt2Lib::X509MemoryStore;

namespace {

// The string carries raw file bytes, so it serves PEM and binary fixtures alike; binary callers
// must pass size(), since DER can contain zero bytes.
std::string Text(const std::string& rel) { return ReadFile(Fixture(rel)); }

// The temporary string lives until the constructor returns, so the pointer stays valid while the
// text is parsed.
X509Certificate Cert(const std::string& rel) { return X509Certificate(Text(rel).c_str()); }

// Expects a DER fixture and passes its length explicitly, because a zero byte inside it does not
// end the data.
X509Crl Crl(const std::string& rel) {
    const std::string der = Text(rel);
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

void ImportP12(X509MemoryStore& store, const std::string& rel, const char* password) {
    const std::string p12 = Text(rel);
    store.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()), password);
}

// A certificate named `cn` with key `key`, signed by `issuerKey` under
// `issuer`'s name (self-signed when `issuer` is null), with key identifiers
// so that same-named authorities can be told apart.
X509Certificate Made(const char* cn, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, bool ca, long serial) {
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3, the version that permits the
    // extensions added below.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_subject_name(cert, name);
    // Both setters copy the name, which is why it can serve as subject and issuer and still be
    // freed on the next line.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    // Valid from one day ago (86400 seconds) until 30 days ahead, so the certificate is current
    // whenever the test runs.
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 30);
    // The certificate takes its own reference to the key, so callers may free theirs afterwards.
    // The key must be set before the extensions, because the subject key identifier is hashed from
    // it.
    X509_set_pubkey(cert, key);
    X509V3_CTX ctx;
    // A self-signed certificate acts as its own issuer here, so its authority key identifier is
    // read from the certificate still being built.
    X509V3_set_ctx(&ctx, issuer ? issuer : cert, cert, nullptr, nullptr, 0);
    // The order matters: subjectKeyIdentifier has to be on the certificate before
    // authorityKeyIdentifier is made, or a self-signed certificate would have no identifier to
    // copy.
    const char* exts[][2] = {{"basicConstraints", ca ? "critical,CA:TRUE" : "critical,CA:FALSE"},
                             {"keyUsage", ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
                             {"subjectKeyIdentifier", "hash"},
                             {"authorityKeyIdentifier", "keyid:always"}};
    for (const auto& e : exts) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
        // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it at the
        // end.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers every field and extension set above; a later
    // change would invalidate it.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    X509Certificate out(cert);
    X509_free(cert);
    return out;
}

}  // namespace

// The order is that of the blocks in the text, not of the hierarchy: bundle3.pem lists the root
// before the intermediate, chain.pem the other way round, and both must come back as written.
TEST(MemoryStoreTest, PemTextsGiveTheirCertificatesInOrder) {
    const struct {
        const char* file;
        std::vector<const char*> expected;
    } cases[] = {
        {"crypt2/bundle3.pem", {"pki/root.pem", "pki/inter.pem", "pki/signer-rsa.pem"}},
        {"crypt2/keyblock.pem", {"pki/root.pem", "pki/inter.pem"}},
        {"crypt2/trailing.pem", {"pki/root.pem"}},
        {"pki/chain.pem", {"pki/inter.pem", "pki/root.pem"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        X509MemoryStore store(Text(c.file).c_str());
        const qorstd::QORVector<X509Certificate> list = store.GetCertificates();
        // Fatal on purpose: the loop runs to the list's size and indexes the expected names with
        // it, so a longer list would read past their end.
        ASSERT_EQ(c.expected.size(), list.GetSize());
        for (size_t i = 0; i < list.GetSize(); ++i) {
            EXPECT_TRUE(list[i].Equals(Cert(c.expected[i]))) << i;
            EXPECT_EQ(nullptr, list[i].GetPrivateKey());
        }
    }
    // Text without any certificate block gives an empty store and no exception, unlike a block
    // that is present but damaged.
    X509MemoryStore none("no certificates in this text");
    EXPECT_EQ(0u, none.GetCertificates().GetSize());
}

// A block that cannot be read is an error, not a shorter store.
TEST(MemoryStoreTest, DamagedBlockIsAnErrorAndLeavesNoCertificates) {
    // The store starts with three certificates and gains a CRL, so the checks below show what a
    // failed import discards and what it keeps.
    X509MemoryStore store(Text("crypt2/bundle3.pem").c_str());
    store.AddCrl(Crl("pki/root.crl.der"));
    // The failed import also drops the certificates held before it, so a caller cannot fall back
    // on the old contents.
    EXPECT_EQ(CryptException::DecodingError, CryptCode([&] { store.ImportPEM(Text("crypt2/damaged.pem").c_str()); }));
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    EXPECT_EQ(1u, store.GetCrls().GetSize()) << "CRLs stay";
    EXPECT_EQ(CryptException::DecodingError, CryptCode([] { X509MemoryStore s(Text("crypt2/damaged.pem").c_str()); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { store.ImportPEM(nullptr); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { store.ImportPEM(""); }));
}

// Each file yields three certificates with the signer first, and only that first entry carries a
// private key.
TEST(MemoryStoreTest, Pkcs12FilesLoadWithTheSignerKey) {
    const std::string password = Text("pki/p12-password.txt");
    for (const char* name : {"pki/signer-rsa.p12", "pki/signer-rsa-legacy.p12", "pki/signer-ec.p12",
                             "pki/signer-ec-legacy.p12", "pki/tsa-legacy.p12"}) {
        SCOPED_TRACE(name);
        X509MemoryStore store;
        ImportP12(store, name, password.c_str());
        const qorstd::QORVector<X509Certificate> list = store.GetCertificates();
        ASSERT_EQ(3u, list.GetSize());
        EXPECT_TRUE(list[0].HasPrivateKey());
        EXPECT_FALSE(list[1].HasPrivateKey());
        EXPECT_FALSE(list[2].HasPrivateKey());

        // The lookup argument is both question and answer. Clearing the key on a copy of the
        // signer makes it visible whether the lookup put one back.
        X509Certificate wanted(list[0]);
        wanted.SetPrivateKey(nullptr);
        // With 0 as the last argument the match is reported but no key is attached; with 1,
        // further down, the stored key is filled in.
        EXPECT_EQ(1, store.FindCertificate(wanted, 0));
        EXPECT_FALSE(wanted.HasPrivateKey());
        EXPECT_EQ(1, store.FindCertificate(wanted, 1));
        EXPECT_TRUE(wanted.HasPrivateKey());
    }
    X509MemoryStore wide;
    // Widens character by character, which gives the same password only while it is plain ASCII.
    std::wstring widePassword(password.begin(), password.end());
    const std::string p12 = Text("pki/signer-rsa.p12");
    wide.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                      widePassword.c_str());
    EXPECT_EQ(3u, wide.GetCertificates().GetSize());
}

// The host's PEM looked up without parsing it: a stored certificate with
// the same DER is found, shared, with its key when asked; every other text
// is no match here (parsing it tells what it is) and leaves no error behind.
TEST(MemoryStoreTest, PemLookupFindsOnlyTheSameDer) {
    X509MemoryStore store;
    ImportP12(store, "pki/signer-rsa.p12", Text("pki/p12-password.txt").c_str());
    const std::string pem = Text("pki/signer-rsa.pem");
    std::string crlf;
    for (char c : pem) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // All that follows the BEGIN line, so the "encrypted" case can place its own header lines
    // between BEGIN and the same base64.
    const std::string body = pem.substr(pem.find('\n') + 1);
    // The DER with one byte more behind it: the parser reads the same
    // certificate, but the bytes are not the stored ones.
    const std::string der = Text("pki/signer-rsa.der") + std::string(1, '\0');
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock adds a
    // terminating zero: 1000 bytes need 4 * 334 + 1 = 1337.
    std::string encoded(4 * ((der.size() + 2) / 3) + 1, '\0');
    // The returned length leaves out the terminating zero, so the resize cuts it off before the
    // text is split into lines.
    encoded.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&encoded[0]),
                                                       reinterpret_cast<const unsigned char*>(der.data()),
                                                       static_cast<int>(der.size()))));
    std::string longer;
    // Breaks the base64 into PEM lines of 64 characters; substr shortens the last one, so 150
    // characters become lines of 64, 64 and 22.
    for (size_t at = 0; at < encoded.size(); at += 64) longer += encoded.substr(at, 64) + "\n";
    const struct {
        const char* name;
        std::string text;
        int found;
    } cases[] = {
        {"same", pem, 1},
        {"line breaks", crlf, 1},
        {"text before", "issued to the bench\n" + pem, 1},
        {"other certificate", Text("pki/tsa.pem"), 0},
        {"issuer in the store", Text("pki/inter.pem"), 1},
        {"bytes behind the DER", "-----BEGIN CERTIFICATE-----\n" + longer + "-----END CERTIFICATE-----\n", 0},
        {"encrypted",
         "-----BEGIN CERTIFICATE-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,"
         "00112233445566778899AABBCCDDEEFF\n\n" +
             body,
         0},
        {"not a PEM", "MIIB", 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        X509Certificate found;
        EXPECT_EQ(c.found, store.FindCertificatePem(c.text.c_str(), found, 1));
        // Checked after hits and misses alike, since an error left on the queue could be taken for
        // the failure of a later OpenSSL call.
        EXPECT_EQ(0ul, ERR_peek_error());
        if (c.found == 0) continue;
        // The parsed text is the reference: a hit must equal the certificate that full parsing of
        // the same text gives.
        X509Certificate parsed(c.text.c_str());
        EXPECT_TRUE(found.Equals(parsed));
        X509Certificate withoutKey;
        ASSERT_EQ(1, store.FindCertificatePem(c.text.c_str(), withoutKey, 0));
        EXPECT_FALSE(withoutKey.HasPrivateKey());
    }
    // The key is checked apart from the table because the intermediate is also a hit there, yet
    // has no key.
    X509Certificate signer;
    ASSERT_EQ(1, store.FindCertificatePem(pem.c_str(), signer, 1));
    EXPECT_TRUE(signer.HasPrivateKey());
    // Null text and an empty store are plain misses that return 0, not exceptions.
    EXPECT_EQ(0, store.FindCertificatePem(nullptr, signer, 1));
    EXPECT_EQ(0, X509MemoryStore().FindCertificatePem(pem.c_str(), signer, 1));
}

TEST(MemoryStoreTest, Pkcs12Errors) {
    const std::string p12 = Text("pki/signer-rsa.p12");
    const auto* data = reinterpret_cast<const unsigned char*>(p12.data());
    const long size = static_cast<long>(p12.size());
    // Begins with three certificates, so the zero count after the wrong password proves that a
    // failed import empties the store.
    X509MemoryStore store(Text("crypt2/bundle3.pem").c_str());
    EXPECT_EQ(CryptException::IncorrectPassword, CryptCode([&] { store.ImportPKCS12(data, size, "wrong"); }));
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    EXPECT_EQ(CryptException::IncorrectPassword, CryptCode([&] { X509MemoryStore s(data, size, "wrong"); }));
    // The right password over a file whose MAC (the last element: a digest
    // named SHA-256, then the value) no longer matches: its safes decrypt,
    // yet nothing of it is taken.
    std::string tampered = p12;
    // The length 15 is given because the pattern contains a zero byte that would otherwise end it.
    // Searching from the back finds the MAC's digest, not an earlier one.
    const size_t digest =
        tampered.rfind(std::string("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20", 15));
    ASSERT_NE(digest, std::string::npos);
    // The value starts right behind the 15 matched bytes; flipping one bit there keeps the file's
    // length and structure intact.
    tampered[digest + 15] ^= 1;
    EXPECT_EQ(CryptException::IncorrectPassword, CryptCode([&] {
                  store.ImportPKCS12(reinterpret_cast<const unsigned char*>(tampered.data()),
                                     static_cast<long>(tampered.size()), Text("pki/p12-password.txt").c_str());
              }));
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    // Bytes that are no PKCS#12 structure get their own code, so callers can tell a bad file from
    // a wrong password.
    EXPECT_EQ(CryptException::Pkcs12Decoding,
              CryptCode([&] { store.ImportPKCS12(reinterpret_cast<const unsigned char*>("PEM?"), 4, "x"); }));
    EXPECT_EQ(CryptException::PasswordInvalidChars, CryptCode([&] { store.ImportPKCS12(data, size, L"\u010dau"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { store.ImportPKCS12(nullptr, size, "x"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { store.ImportPKCS12(data, 0, "x"); }));
}

TEST(MemoryStoreTest, LookupsAddAndRemove) {
    X509MemoryStore store;
    X509Certificate root = Cert("pki/root.pem");
    X509Certificate inter = Cert("pki/inter.pem");
    X509Certificate rsa = Cert("pki/signer-rsa.pem");
    store.AddCertificate(rsa);
    // Adding the same certificate twice keeps both entries; the list is now rsa, rsa, and becomes
    // rsa, rsa, inter, root.
    store.AddCertificate(rsa);
    store.AddCertificate(inter.GetX509(), nullptr);
    store.AddCertificate(root);
    ASSERT_EQ(4u, store.GetCertificates().GetSize());
    store.RemoveCertificate(rsa);
    EXPECT_EQ(3u, store.GetCertificates().GetSize());
    EXPECT_TRUE(store.GetCertificates()[0].Equals(rsa)) << "only the first of two equal entries goes";

    X509Certificate issuer;
    EXPECT_EQ(1, store.FindIssuer(rsa, issuer));
    EXPECT_TRUE(issuer.Equals(inter));
    EXPECT_EQ(1, store.FindIssuer(inter, issuer));
    EXPECT_TRUE(issuer.Equals(root));
    X509Certificate bySubject;
    EXPECT_EQ(1, store.FindCertificate(inter.GetSubjectName(), bySubject));
    EXPECT_TRUE(bySubject.Equals(inter));
    X509Certificate empty;
    EXPECT_EQ(0, store.FindIssuer(empty, issuer));
    EXPECT_EQ(0, store.FindCertificate(QORCrypt2Lib::X509Name(), bySubject));
    X509Certificate missing = Cert("pki/tsa.pem");
    // Searches with a copy, so the comparison with the original shows that a miss leaves the
    // argument unchanged.
    X509Certificate asked(missing);
    EXPECT_EQ(0, store.FindCertificate(asked, 1));
    EXPECT_TRUE(asked.Equals(missing));
    EXPECT_EQ(0, store.FindIssuer(Cert("crypt2/person.pem"), issuer));

    // The base's lookups over GetCertificates agree with the store's own.
    const QORCrypt2Lib::X509Store& base = store;
    // The qualified name forces the base class version to run, even where the store overrides it.
    EXPECT_EQ(1, base.X509Store::FindIssuer(rsa, issuer));
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { store.AddCertificate(static_cast<const X509*>(nullptr), nullptr); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { store.AddCertificates(nullptr); }));

    store.AddCrl(Crl("pki/root.crl.der"));
    store.AddCrl(Crl("pki/inter.crl.der"));
    store.AddCrl(Crl("pki/root.crl.der"));
    // Only the first equal CRL goes: root, inter, root becomes inter, root, which is why index 0
    // is the intermediate's CRL below.
    store.RemoveCrl(Crl("pki/root.crl.der"));
    ASSERT_EQ(2u, store.GetCrls().GetSize());
    EXPECT_TRUE(store.GetCrls()[0].Equals(Crl("pki/inter.crl.der")));
    store.ImportPEM(Text("crypt2/bundle3.pem").c_str());
    EXPECT_EQ(2u, store.GetCrls().GetSize()) << "an import keeps the CRLs";
    store.RemoveCrlRange(store.GetCrls());
    EXPECT_EQ(0u, store.GetCrls().GetSize());
}

TEST(MemoryStoreTest, OpenSslStoreIsRebuiltOnEveryCall) {
    X509MemoryStore store(Text("pki/chain.pem").c_str());
    X509_STORE* first = store.GetX509Store();
    ASSERT_NE(nullptr, first);
    X509_STORE* second = store.GetX509Store();
    ASSERT_NE(nullptr, second);
    // The store verifies the signer against root and intermediate.
    X509Certificate rsa = Cert("pki/signer-rsa.pem");
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // No untrusted certificates are passed (the last argument is null), so the intermediate has to
    // come from the store for the verification to succeed.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx, second, rsa.GetX509(), nullptr));
    EXPECT_EQ(1, X509_verify_cert(ctx));
    // The context refers to the OpenSSL store, so it is released before FreeStore.
    X509_STORE_CTX_free(ctx);
    store.FreeStore();
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
}

// Two authorities share a name; only the second issued the leaf. Lookups by
// name keep list order while certificates come and go, and a chain built
// over the store finds the right one behind the wrong one.
TEST(MemoryStoreTest, SameNamedAuthoritiesKeepListOrderThroughChanges) {
    EVP_PKEY* keyA = EVP_EC_gen("P-256");
    EVP_PKEY* keyB = EVP_EC_gen("P-256");
    const X509Certificate rootA = Made("Twin CA", keyA, nullptr, nullptr, true, 1);
    const X509Certificate rootB = Made("Twin CA", keyB, nullptr, nullptr, true, 2);
    // The leaf holds keyA but is signed with keyB, and its authority key identifier comes from
    // rootB. Only the issuer's key separates the two authorities, as their names are equal.
    const X509Certificate leaf = Made("Twin Leaf", keyA, rootB.GetX509(), keyB, false, 3);
    EVP_PKEY_free(keyA);
    EVP_PKEY_free(keyB);
    const X509Certificate other = Cert("pki/tsa.pem");

    X509MemoryStore store;
    // An unrelated certificate takes the first place, so removing it later shifts the positions of
    // both authorities.
    store.AddCertificate(other);
    store.AddCertificate(rootA);
    X509Certificate found;
    EXPECT_EQ(0, store.FindIssuer(leaf, found)) << "the same-named authority with another key is no issuer";
    store.AddCertificate(rootB);  // after a lookup: the index must take it in
    ASSERT_EQ(1, store.FindIssuer(leaf, found));
    EXPECT_TRUE(found.Equals(rootB));
    ASSERT_EQ(1, store.FindCertificate(rootB.GetSubjectName(), found));
    EXPECT_TRUE(found.Equals(rootA)) << "the first by name in list order";

    QORCrypt2Lib::X509ChainPolicy policy;
    // The policy gets the store's address, so the store must outlive the builds. Later changes to
    // it count too: the second Build fails once rootB is gone.
    policy.SetTrustStore(&store);
    policy.ChainBuildMode = 0x4;
    policy.RevocationOption = 0;
    policy.SetPurpose(0);
    QORCrypt2Lib::X509Chain chain(&policy);
    ASSERT_NO_THROW(chain.Build(&leaf, 0));
    // Two elements, the leaf and rootB; rootA stands earlier in the list and must be passed over.
    ASSERT_EQ(2u, chain.GetElements().GetSize());
    EXPECT_TRUE(chain.GetElements()[1].GetCertificate().Equals(rootB));

    // Removals move the later certificates down; lookups still find them.
    store.RemoveCertificate(other);
    store.RemoveCertificate(rootA);
    ASSERT_EQ(1, store.FindCertificate(rootA.GetSubjectName(), found));
    EXPECT_TRUE(found.Equals(rootB));
    store.AddCertificate(rootA);
    ASSERT_EQ(1, store.FindCertificate(rootA.GetSubjectName(), found));
    EXPECT_TRUE(found.Equals(rootB)) << "an appended certificate comes last";
    store.RemoveCertificate(rootB);
    // Only rootA is left, and sharing the issuer's name is not enough to make it the leaf's
    // issuer.
    EXPECT_EQ(0, store.FindIssuer(leaf, found));
    EXPECT_ANY_THROW(chain.Build(&leaf, 0));
    store.FreeStore();
    // The subject lookup must forget its entries along with the list, or it would still point at a
    // removed certificate.
    EXPECT_EQ(0, store.FindCertificate(rootA.GetSubjectName(), found));
}
