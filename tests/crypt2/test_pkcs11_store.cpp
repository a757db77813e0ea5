// The PKCS#11 store over private copies of the SoftHSM2 test tokens, with
// private keys loaded through the OpenSSL PKCS#11 engine.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "Crypt2TestSupport.h"
#include "Pkcs11Engine.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/x509/X509Pkcs11Store.h"
#include "token_env.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::Pkcs11Manager;
using QORCrypt2Lib::X509Certificate;
using QORCrypt2Lib::X509Pkcs11Store;

namespace {

const wchar_t kModule[] = L"" PELMORA_SOFTHSM_MODULE;
const wchar_t kEngines[] = L"" PELMORA_ENGINES_DIR;

std::string TokenFile(const std::string& name) { return std::string(PELMORA_FIXTURE_DIR) + "/pkcs11/" + name; }

X509Certificate TokenCert(const std::string& name) {
    const std::string der = ReadFile(TokenFile(name));
    return X509Certificate(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

// Signs with the key as the CMS signer will and has openssl verify it with
// the public key file.
void ExpectSignatureVerifies(EVP_PKEY* key, const std::string& publicKeyFile, const std::string& dir) {
    const std::string data = "data signed on the token";
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t n = 0;
    ASSERT_EQ(1, EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key));
    ASSERT_EQ(1,
              EVP_DigestSign(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    std::string sig(n, '\0');
    ASSERT_EQ(1, EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(&sig[0]), &n,
                                reinterpret_cast<const unsigned char*>(data.data()), data.size()));
    sig.resize(n);
    qortest::WriteFile(dir + "/data.bin", data);
    qortest::WriteFile(dir + "/data.sig", sig);
    int status = -1;
    RunCommand("openssl dgst -sha256 -verify " + publicKeyFile + " -signature " + dir + "/data.sig " + dir +
                   "/data.bin >/dev/null 2>&1",
               &status);
    EXPECT_EQ(0, status) << "openssl dgst -verify refused the token's signature";
}

class Pkcs11StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        pkcs11test::Answers() = pkcs11test::PinAnswers();
        QORPKCS11_SetCallbacks(pkcs11test::TestDialog, pkcs11test::TestPad);
    }
    void TearDown() override {
        EXPECT_EQ(1, QORCrypt2_UninitializePkcs11());
        QORPKCS11_SetCallbacks(QORPKCS11Lib::defaultPINDialogCallback, QORPKCS11Lib::defaultPINpadCallback);
    }
    pkcs11test::TokenDir m_tokens;
};

}  // namespace

TEST(Pkcs11KeyIdentifierTest, SlotAndIdForm) {
    const unsigned char id[] = {0x01, 0xAB};
    EXPECT_EQ("slot_3-id_01ab", X509Pkcs11Store::KeyIdentifier(3, id, sizeof id));
    EXPECT_EQ("slot_1234567890123-id_", X509Pkcs11Store::KeyIdentifier(1234567890123ul, id, 0));
}

// What the engine leaves on OpenSSL's queue decides the code; a shared
// object that cannot be loaded is no wrong PIN.
TEST(Pkcs11KeyIdentifierTest, EngineErrorsMapByLibraryAndReason) {
    const struct {
        int lib;
        int reason;
        int code;
    } cases[] = {
        {37 /* DSO */, 103 /* load failed */, CryptException::UnableToReadPrivateKey},
        {38 /* ENGINE */, 128 /* failed loading private key */, CryptException::UserAborted},
        {38 /* ENGINE */, 0x66, CryptException::UnableToReadPrivateKey},
        {ERR_LIB_PEM, 0xA0,
         CryptException::UnableToReadPrivateKey} /* a reason 0xA0 of another library is no PIN answer */,
    };
    for (const auto& c : cases) {
        ERR_clear_error();
        ERR_raise(c.lib, c.reason);
        EXPECT_EQ(c.code, QORCrypt2Lib::Pkcs11Engine::MapKeyLoadErrors()) << c.lib << "/" << c.reason;
        EXPECT_EQ(0u, ERR_peek_error());
    }
    EXPECT_EQ(CryptException::UnableToReadPrivateKey, QORCrypt2Lib::Pkcs11Engine::MapKeyLoadErrors())
        << "an empty queue";
}

TEST_F(Pkcs11StoreTest, NothingBeforeInitialisationAndFinalizeTwice) {
    X509Pkcs11Store store;
    EXPECT_EQ(0, store.Open());
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
    EXPECT_EQ(1, QORCrypt2_UninitializePkcs11());
    EXPECT_EQ(0, QORCrypt2_InitializePkcs11(nullptr, kEngines));
}

TEST_F(Pkcs11StoreTest, CertificatesOfEveryTokenAreListed) {
    ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, nullptr));
    EXPECT_EQ(1, QORCrypt2_InitializePkcs11(kModule, nullptr)) << "a second start changes nothing";
    X509Pkcs11Store store;
    ASSERT_EQ(1, store.Open());
    const qorstd::QORVector<X509Certificate> list = store.GetCertificates();
    EXPECT_EQ(27u, list.GetSize()) << "rsa and ec on one token, 25 on another";
    int rsa = 0, ec = 0;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        if (list[i].Equals(TokenCert("rsa-cert.der"))) ++rsa;
        if (list[i].Equals(TokenCert("ec-cert.der"))) ++ec;
        EXPECT_EQ(nullptr, list[i].GetPrivateKey());
    }
    EXPECT_EQ(1, rsa);
    EXPECT_EQ(1, ec);

    X509Certificate wanted = TokenCert("ec-cert.der");
    EXPECT_EQ(1, store.FindCertificate(wanted, 0));
    EXPECT_EQ(nullptr, wanted.GetPrivateKey());
    X509Certificate absent(ReadFile(Fixture("pki/root.pem")).c_str());
    EXPECT_EQ(0, store.FindCertificate(absent, 0));
    // Without the engine no key can be had.
    X509Certificate withKey = TokenCert("rsa-cert.der");
    EXPECT_EQ(CryptException::Internal, CryptCode([&] { store.FindCertificate(withKey, 1); }));
    store.Close();
    EXPECT_EQ(0u, store.GetCertificates().GetSize());
}

TEST_F(Pkcs11StoreTest, TokenKeysSignAndOpensslVerifies) {
    ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
    X509Pkcs11Store store;
    ASSERT_EQ(1, store.Open());
    for (const char* name : {"rsa", "ec"}) {
        SCOPED_TRACE(name);
        X509Certificate cert = TokenCert(std::string(name) + "-cert.der");
        ASSERT_EQ(1, store.FindCertificate(cert, 1));
        ASSERT_NE(nullptr, cert.GetPrivateKey());
        EXPECT_TRUE(cert.HasPrivateKey());
        ExpectSignatureVerifies(cert.GetPrivateKey()->GetKey(), TokenFile(std::string(name) + "-pub.pem"),
                                m_tokens.Path());
    }
    EXPECT_FALSE(pkcs11test::Answers().dialogCalls.empty()) << "the PIN came from the PKCS#11 dialog";
    EXPECT_NO_THROW(store.LogoutAll());
}

TEST_F(Pkcs11StoreTest, PinFailuresMapToTheirCodes) {
    ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
    X509Pkcs11Store store;
    ASSERT_EQ(1, store.Open());
    X509Certificate cert = TokenCert("rsa-cert.der");
    pkcs11test::Answers().pin = "0000";
    EXPECT_EQ(CryptException::WrongPin, CryptCode([&] { store.FindCertificate(cert, 1); }));
    pkcs11test::Answers().cancel = true;
    const int cancelled = CryptCode([&] { store.FindCertificate(cert, 1); });
    EXPECT_TRUE(cancelled == CryptException::UserAborted || cancelled == CryptException::UnableToReadPrivateKey)
        << cancelled;
    pkcs11test::Answers() = pkcs11test::PinAnswers();
    EXPECT_EQ(1, store.FindCertificate(cert, 1));
    EXPECT_TRUE(cert.HasPrivateKey());
}

// Start, sign, stop and start again in one process: the engine, its keys and
// the module are released in an order that leaves nothing dangling, and the
// second start reads the module's configuration afresh: it names another
// token copy, and the first copy is gone, so a module or an engine that kept
// its state from the first start would find no certificate or no key.
// (The store logs nothing out here: a logout through the module's own
// session ends the engine's login too.)
TEST_F(Pkcs11StoreTest, InitializeSignFinalizeInitializeSign) {
    std::unique_ptr<pkcs11test::TokenDir> moved;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            moved.reset(new pkcs11test::TokenDir());
            std::filesystem::remove_all(m_tokens.Path() + "/tokens");
        }
        ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
        {
            X509Pkcs11Store store;
            ASSERT_EQ(1, store.Open());
            X509Certificate cert = TokenCert("rsa-cert.der");
            ASSERT_EQ(1, store.FindCertificate(cert, 1));
            ExpectSignatureVerifies(cert.GetPrivateKey()->GetKey(), TokenFile("rsa-pub.pem"), m_tokens.Path());
        }
        ASSERT_EQ(1, QORCrypt2_UninitializePkcs11());
        EXPECT_EQ(0, QORCrypt2Lib::Pkcs11Engine::IsLoaded());
        EXPECT_EQ(nullptr, Pkcs11Manager::Instance().GetModule());
    }
}

TEST_F(Pkcs11StoreTest, AnEngineThatCannotLoadLeavesNothing) {
    EXPECT_EQ(0, QORCrypt2_InitializePkcs11(kModule, L"/nonexistent/engines"));
    EXPECT_EQ(nullptr, Pkcs11Manager::Instance().GetModule());
    EXPECT_EQ(0, QORCrypt2Lib::Pkcs11Engine::IsLoaded());
    const std::string notAnEngine = m_tokens.Path() + "/softhsm2.conf";
    std::wstring wide(notAnEngine.begin(), notAnEngine.end());
    EXPECT_EQ(0, QORCrypt2_InitializePkcs11(kModule, wide.c_str()));
    EXPECT_EQ(nullptr, Pkcs11Manager::Instance().GetModule());
    EXPECT_EQ(0, QORCrypt2_InitializePkcs11(L"/nonexistent/module.so", kEngines));
    X509Pkcs11Store store;
    EXPECT_EQ(0, store.Open());
}

// A store opened before a stop holds the slots of a module the stop
// unloaded: after the stop, and after a new start, it answers as a closed
// store until it is opened again, and reading or logging out through its
// old slots never happens.
TEST_F(Pkcs11StoreTest, AStoreOpenedBeforeAStopHoldsNoSlotsAfterIt) {
    ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
    X509Pkcs11Store store;
    ASSERT_EQ(1, store.Open());
    {
        // The key goes before the stop; the store still lists its slot for
        // the logout.
        X509Certificate cert = TokenCert("rsa-cert.der");
        ASSERT_EQ(1, store.FindCertificate(cert, 1));
    }
    for (const bool startedAgain : {false, true}) {
        SCOPED_TRACE(startedAgain);
        ASSERT_EQ(1, QORCrypt2_UninitializePkcs11());
        if (startedAgain) {
            ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
        }
        X509Certificate wanted = TokenCert("ec-cert.der");
        EXPECT_EQ(0, store.FindCertificate(wanted, 0));
        EXPECT_EQ(0u, store.GetCertificates().GetSize());
        EXPECT_NO_THROW(store.LogoutAll());
    }
    ASSERT_EQ(1, store.Open());
    X509Certificate again = TokenCert("ec-cert.der");
    EXPECT_EQ(1, store.FindCertificate(again, 0));
}
