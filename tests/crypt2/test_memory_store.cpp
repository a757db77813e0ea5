#include <gtest/gtest.h>

#include <string>

#include "Crypt2TestSupport.h"
#include "X509Store.h"

using namespace crypt2test;
using QORCrypt2Lib::X509Certificate;
using QORCrypt2Lib::X509Crl;
using QORCrypt2Lib::X509MemoryStore;

namespace {

std::string Text(const std::string& rel) { return ReadFile(Fixture(rel)); }

X509Certificate Cert(const std::string& rel) { return X509Certificate(Text(rel).c_str()); }

X509Crl Crl(const std::string& rel) {
    const std::string der = Text(rel);
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

void ImportP12(X509MemoryStore& store, const std::string& rel, const char* password) {
    const std::string p12 = Text(rel);
    store.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()), password);
}

}  // namespace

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
        ASSERT_EQ(c.expected.size(), list.GetSize());
        for (size_t i = 0; i < list.GetSize(); ++i) {
            EXPECT_TRUE(list[i].Equals(Cert(c.expected[i]))) << i;
            EXPECT_EQ(nullptr, list[i].GetPrivateKey());
        }
    }
    X509MemoryStore none("no certificates in this text");
    EXPECT_EQ(0u, none.GetCertificates().GetSize());
}

// A block that cannot be read is an error, not a shorter store.
TEST(MemoryStoreTest, DamagedBlockIsAnErrorAndLeavesNoCertificates) {
    X509MemoryStore store(Text("crypt2/bundle3.pem").c_str());
    store.AddCrl(Crl("pki/root.crl.der"));
    EXPECT_EQ(109, CryptCode([&] { store.ImportPEM(Text("crypt2/damaged.pem").c_str()); }));
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    EXPECT_EQ(1u, store.GetCrls().GetSize()) << "CRLs stay";
    EXPECT_EQ(109, CryptCode([] { X509MemoryStore s(Text("crypt2/damaged.pem").c_str()); }));
    EXPECT_EQ(102, CryptCode([&] { store.ImportPEM(nullptr); }));
    EXPECT_EQ(102, CryptCode([&] { store.ImportPEM(""); }));
}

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

        X509Certificate wanted(list[0]);
        wanted.SetPrivateKey(nullptr);
        EXPECT_EQ(1, store.FindCertificate(wanted, 0));
        EXPECT_FALSE(wanted.HasPrivateKey());
        EXPECT_EQ(1, store.FindCertificate(wanted, 1));
        EXPECT_TRUE(wanted.HasPrivateKey());
    }
    X509MemoryStore wide;
    std::wstring widePassword(password.begin(), password.end());
    const std::string p12 = Text("pki/signer-rsa.p12");
    wide.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                      widePassword.c_str());
    EXPECT_EQ(3u, wide.GetCertificates().GetSize());
}

TEST(MemoryStoreTest, Pkcs12Errors) {
    const std::string p12 = Text("pki/signer-rsa.p12");
    const auto* data = reinterpret_cast<const unsigned char*>(p12.data());
    const long size = static_cast<long>(p12.size());
    X509MemoryStore store(Text("crypt2/bundle3.pem").c_str());
    EXPECT_EQ(132, CryptCode([&] { store.ImportPKCS12(data, size, "wrong"); }));
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    EXPECT_EQ(132, CryptCode([&] { X509MemoryStore s(data, size, "wrong"); }));
    EXPECT_EQ(112, CryptCode([&] { store.ImportPKCS12(reinterpret_cast<const unsigned char*>("PEM?"), 4, "x"); }));
    EXPECT_EQ(131, CryptCode([&] { store.ImportPKCS12(data, size, L"\u010dau"); }));
    EXPECT_EQ(102, CryptCode([&] { store.ImportPKCS12(nullptr, size, "x"); }));
    EXPECT_EQ(102, CryptCode([&] { store.ImportPKCS12(data, 0, "x"); }));
}

TEST(MemoryStoreTest, LookupsAddAndRemove) {
    X509MemoryStore store;
    X509Certificate root = Cert("pki/root.pem");
    X509Certificate inter = Cert("pki/inter.pem");
    X509Certificate rsa = Cert("pki/signer-rsa.pem");
    store.AddCertificate(rsa);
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
    X509Certificate asked(missing);
    EXPECT_EQ(0, store.FindCertificate(asked, 1));
    EXPECT_TRUE(asked.Equals(missing));
    EXPECT_EQ(0, store.FindIssuer(Cert("crypt2/person.pem"), issuer));

    // The base's lookups over GetCertificates agree with the store's own.
    const QORCrypt2Lib::X509Store& base = store;
    EXPECT_EQ(1, base.X509Store::FindIssuer(rsa, issuer));
    EXPECT_EQ(102, CryptCode([&] { store.AddCertificate(static_cast<const X509*>(nullptr), nullptr); }));
    EXPECT_EQ(102, CryptCode([&] { store.AddCertificates(nullptr); }));

    store.AddCrl(Crl("pki/root.crl.der"));
    store.AddCrl(Crl("pki/inter.crl.der"));
    store.AddCrl(Crl("pki/root.crl.der"));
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
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx, second, rsa.GetX509(), nullptr));
    EXPECT_EQ(1, X509_verify_cert(ctx));
    X509_STORE_CTX_free(ctx);
    store.FreeStore();
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
}
