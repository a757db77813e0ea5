// The settings facade: time-stamp options all or nothing, client-certificate
// authentication with a private key, the font file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "ApiTestSupport.h"
#include "Signer.h"
#include "TsaServer.h"
#include "pelmora.h"

using namespace apitest;
using Pelmora::PelSigner;

namespace {

// Every field not named here stays zero or NULL from the empty initialiser, so a test has to set
// only the fields it is about. The strings are literals and outlive the returned copy.
PelTimeStampOptions Direct() {
    PelTimeStampOptions o = {};
    o.connectionType = 1;
    o.url = L"http://127.0.0.1:1/tsa";
    o.hashAlgorithm = PEL_HASH_SHA256;
    o.policyOid = "1.2.3.4.1";
    return o;
}

// Looks the client up anew on each call and gives NULL while no options are in force, so tests
// assert on the result before they read through it.
QORTsp2Lib::HttpClient* Http() {
    QORTsp2Lib::TspClient* client = PelSigner().GetTspClient();
    return client != nullptr ? client->m_pClient : nullptr;
}

class SettingsTest : public ::testing::Test {
protected:
    // The options live in the signer that PelSigner() returns, not in the fixture. Clearing them
    // here keeps one test's options out of the next, even when an ASSERT ends a test early.
    void TearDown() override { PelSigner().ClearTimeStampOptions(); }
};

}  // namespace

// Sets the record through the C interface, then reads the values back from the client and the
// signer themselves, so a field lost on the way shows up.
TEST_F(SettingsTest, OptionsAreTakenOver) {
    PelTimeStampOptions o = Direct();
    o.connectionType = 2;
    o.proxyAddress = L"proxy:3128";
    o.proxyPassword = L"proxy secret";
    o.authenticationType = 2;
    o.userName = nullptr;
    o.password = L"secret";
    ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));
    ASSERT_NE(nullptr, Http());
    EXPECT_EQ(L"http://127.0.0.1:1/tsa", std::wstring(PelSigner().GetTspClient()->m_wszTsaAddress.c_str()));
    EXPECT_EQ("1.2.3.4.1", std::string(PelSigner().GetTspClient()->m_szPolicyId.c_str()));
    EXPECT_EQ(1, Http()->m_bUseProxy);
    EXPECT_EQ(L"proxy:3128", std::wstring(Http()->m_wszProxyAddress.c_str()));
    EXPECT_EQ(L"", std::wstring(Http()->m_wszUser.c_str())) << "a NULL user name is empty";
    EXPECT_EQ(L"secret", std::wstring(Http()->m_wszPassword.c_str()));
    EXPECT_EQ(2, PelSigner().GetAuthenticationType());
    EXPECT_EQ(2, PelSigner().GetConnectionType());
}

// An unknown hash number does not fail the call, unlike an unknown connection type. It is stored
// as 0 and not clamped to the nearest entry: 6 becomes 0, not 5. The rows take both ends of the
// range, 1 and 5, and the values just outside it.
TEST_F(SettingsTest, HashAlgorithmOutsideTheTableIsNone) {
    const struct {
        int32_t given;
        int stored;
    } rows[] = {{1, 1}, {5, 5}, {0, 0}, {6, 0}, {-1, 0}};
    for (const auto& r : rows) {
        PelTimeStampOptions o = Direct();
        o.hashAlgorithm = r.given;
        ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));
        EXPECT_EQ(r.stored, static_cast<int>(PelSigner().GetTspClient()->GetHashAlgorithm())) << r.given;
    }
}

TEST_F(SettingsTest, RefusedOptionsLeaveNone) {
    CERTSTORE__* store = nullptr;
    // This store serves twice: as an open store that offers no key for the certificate, and as a
    // live handle of the wrong kind in the table below.
    ASSERT_EQ(PEL_OK, PelOpenMemCertStorePem(ReadFile(Fixture("api/store.pem")).c_str(), &store));
    CERT__* cert = nullptr;  // no private key anywhere: the PEM store has none
    ASSERT_EQ(PEL_OK, PelLoadCertificatePem(ReadFile(Fixture("pki/signer-rsa.pem")).c_str(), &cert));
    CERT__* freed = nullptr;
    ASSERT_EQ(PEL_OK, PelLoadCertificatePem(ReadFile(Fixture("pki/signer-ec.pem")).c_str(), &freed));
    // The variable still holds the old handle value, so the row using it passes a stale handle and
    // not NULL.
    PelFreeCertificate(freed);
    CERT__* storeAsCert = reinterpret_cast<CERT__*>(store);
    CERT__** noCert = nullptr;

    const struct {
        const char* name;
        int32_t connection;
        int32_t authentication;
        // The options take the address of a handle variable. That lets the table tell a NULL field
        // from a field that points to an unusable handle.
        CERT__** certificate;
        PelStatus status;
    } rows[] = {
        {"UnknownConnection", 3, 0, nullptr, PEL_E_INVALID_PARAMETER},
        {"NullCertificateField", 1, 3, noCert, PEL_E_INVALID_HANDLE},
        {"FreedCertificate", 1, 3, &freed, PEL_E_INVALID_HANDLE},
        {"StoreInsteadOfCertificate", 1, 3, &storeAsCert, PEL_E_INVALID_HANDLE},
        {"CertificateWithoutKey", 1, 3, &cert, PEL_E_INVALID_PARAMETER},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        PelTimeStampOptions good = Direct();
        // Good options go in before each refused set. Without them, finding no client afterwards
        // would not show that the refusal also dropped the earlier options.
        ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&good));
        PelTimeStampOptions o = Direct();
        o.connectionType = r.connection;
        o.authenticationType = r.authentication;
        o.certificate = r.certificate;
        // The status tells the causes apart: something that is no live certificate handle is an
        // invalid handle, while a live certificate without a reachable key is an invalid
        // parameter.
        EXPECT_EQ(r.status, PelSetTimeStampOptions(&o));
        EXPECT_EQ(nullptr, PelSigner().GetTspClient()) << "nothing of either set stays in force";
        EXPECT_EQ(0, PelSigner().GetAuthenticationType());
        EXPECT_EQ(0, PelSigner().GetConnectionType());
    }
    // A NULL record leaves the earlier options.
    PelTimeStampOptions good = Direct();
    // The last row left no options at all, so a good set must be in force again before the NULL
    // call can show that it survives.
    ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&good));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetTimeStampOptions(nullptr));
    EXPECT_NE(nullptr, PelSigner().GetTspClient());
    PelFreeCertificate(cert);
    PelCloseCertStore(store);
}

TEST_F(SettingsTest, ClientCertificateTakesTheKeyOfAnOpenStore) {
    CERTSTORE__* store = nullptr;
    ASSERT_EQ(PEL_OK,
              PelOpenMemCertStore(ReadFile(Fixture("api/signer-rsa.p12.b64")).c_str(), L"pelmora-test", &store));
    CERT__* cert = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificate(store, 0, &cert));
    PelTimeStampOptions o = Direct();
    o.authenticationType = 3;
    o.certificate = &cert;
    ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));
    ASSERT_NE(nullptr, Http());
    // Each pointer on the way to the key is asserted in turn, because the lines below read through
    // all of them.
    QORTsp2Lib::TspCertificate* auth = Http()->m_pAuthCertificate;
    ASSERT_NE(nullptr, auth);
    ASSERT_NE(nullptr, auth->m_pPrivateKey);
    // The key is the certificate's own: openssl's public key of the leaf
    // matches the one the key yields.
    qortest::Bio bio(BIO_new(BIO_s_mem()));
    ASSERT_EQ(1, PEM_write_bio_PUBKEY(bio.get(), auth->m_pPrivateKey->m_pKey));
    char* data = nullptr;
    // The pointer leads into the BIO's own memory, which is not NUL-terminated. The text is
    // therefore built with the length, and while the BIO still lives.
    const long n = BIO_get_mem_data(bio.get(), &data);
    // PEM text ends with a newline and the helper's output is compared without one, hence the
    // length of n - 1.
    EXPECT_EQ(Openssl("x509 -in " + Fixture("pki/signer-rsa.pem") + " -noout -pubkey"),
              std::string(data, static_cast<size_t>(n)).substr(0, static_cast<size_t>(n) - 1));

    // Once the store is closed the key is gone with it.
    PelCloseCertStore(store);
    // The same record is passed again. Invalid parameter, and not invalid handle, shows that the
    // certificate handle outlives its store and only the key is missing.
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetTimeStampOptions(&o));
    EXPECT_EQ(nullptr, PelSigner().GetTspClient());
    PelFreeCertificate(cert);
}

// Stopping PKCS#11 ends every token key: options that hold one as their
// client certificate's key are forgotten, others stay.
TEST_F(SettingsTest, StoppingPkcs11ForgetsOptionsWithATokenKey) {
    SoftHsmToken token;
    ASSERT_TRUE(token.Started());
    // The second round is the control: it takes the same steps with a PKCS#12 key, so a stop that
    // simply cleared all options would fail there.
    for (const bool onToken : {true, false}) {
        SCOPED_TRACE(onToken ? "token" : "PKCS#12");
        ASSERT_EQ(PEL_OK, PelInitializePkcs11());
        CERTSTORE__* store = nullptr;
        if (onToken)
            ASSERT_EQ(PEL_OK, PelOpenPkcs11CertStore(&store));
        else
            ASSERT_EQ(PEL_OK, PelOpenMemCertStore(ReadFile(Fixture("api/signer-rsa.p12.b64")).c_str(), L"pelmora-test",
                                                  &store));
        CERT__* cert = nullptr;
        ASSERT_EQ(PEL_OK, PelGetCertificate(store, 0, &cert));
        PelTimeStampOptions o = Direct();
        o.authenticationType = 3;
        o.certificate = &cert;
        ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));
        ASSERT_NE(nullptr, Http());
        ASSERT_NE(nullptr, Http()->m_pAuthCertificate->m_pPrivateKey);
        // The store is closed first in both rounds. Since the PKCS#12 options must still be there
        // below, this also shows that closing a store does not drop options already set.
        EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
        EXPECT_EQ(PEL_OK, PelFinalizePkcs11());
        // One comparison covers both rounds: the client must be NULL for the token key and must
        // not be NULL for the PKCS#12 key.
        EXPECT_EQ(onToken, PelSigner().GetTspClient() == nullptr);
        PelSigner().ClearTimeStampOptions();
        PelFreeCertificate(cert);
    }
}

TEST_F(SettingsTest, FontFileMustExist) {
    TempDir dir;
    // One letter is no usable font, so the call is expected to accept the path without judging the
    // content.
    WriteFile(dir.File("font.ttf"), "x");
    const std::string path = dir.File("font.ttf");
    // Widening byte by byte is right only for ASCII paths, which is enough for the temporary
    // directory.
    const std::wstring wide(path.begin(), path.end());
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetPadesFont(nullptr));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetPadesFont(L""));
    ASSERT_EQ(PEL_OK, PelSetPadesFont(wide.c_str()));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetPadesFont(L"/nonexistent/font.ttf"));
    EXPECT_EQ(wide, std::wstring(PelSigner().GetFontFile().c_str())) << "the earlier font stays";
}

// Only a regular file of at most 64 MiB is a font: a directory, a FIFO (which
// must not hold the call), a device and a larger file are refused and the
// earlier font stays.
TEST_F(SettingsTest, FontFileMustBeARegularFileOfBoundedSize) {
    TempDir dir;
    const std::string good = dir.File("font.ttf"), fifo = dir.File("fifo.ttf"), big = dir.File("big.ttf"),
                      cap = dir.File("cap.ttf");
    WriteFile(good, "x");
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would wait forever.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Sparse files: the sizes cost no disk.
    for (const auto& sized : {std::make_pair(big, (64L << 20) + 1), std::make_pair(cap, 64L << 20)}) {
        // truncate() works on an existing file only, so an empty one is created first and then
        // extended.
        WriteFile(sized.first, "");
        ASSERT_EQ(0, ::truncate(sized.first.c_str(), sized.second));
    }
    auto wide = [](const std::string& s) { return std::wstring(s.begin(), s.end()); };
    ASSERT_EQ(PEL_OK, PelSetPadesFont(wide(good).c_str()));
    // The last entry is one byte over the limit, 67108865 bytes; /dev/zero would deliver bytes
    // without end to a reader that trusts the end of file.
    for (const std::string& refused : {dir.path(), fifo, std::string("/dev/zero"), big}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelSetPadesFont(wide(refused).c_str()));
        EXPECT_EQ(wide(good), std::wstring(PelSigner().GetFontFile().c_str())) << "the earlier font stays";
    }
    // The limit is inclusive: 67108864 bytes pass.
    EXPECT_EQ(PEL_OK, PelSetPadesFont(wide(cap).c_str())) << "64 MiB exactly";
}

// End to end: an authority over HTTPS that demands a client certificate
// accepts the one set through the options, with the key of its open store.
TEST_F(SettingsTest, ClientCertificateReachesAnHttpsAuthority) {
    tsptest::TsaServer server({"--tls", "--client-ca", Fixture("pki/chain.pem")});
    ASSERT_NE(0, server.Port());
    // The store is opened from base64 text, so the binary file is encoded first; -A puts it all on
    // one line.
    const std::string p12 = Openssl("base64 -A -in " + Fixture("tsa/client.p12"));
    CERTSTORE__* store = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenMemCertStore(p12.c_str(), L"pelmora-test", &store));
    CERT__* cert = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificate(store, 0, &cert));
    // The record holds only a pointer to the text, so the string needs a name that lives past the
    // call that sets the options.
    const std::wstring url = server.Url("https", "/tsa");
    PelTimeStampOptions o = Direct();
    o.url = url.c_str();
    o.authenticationType = 3;
    o.certificate = &cert;
    ASSERT_EQ(PEL_OK, PelSetTimeStampOptions(&o));

    // The test PKI is not in the system's bundle: trust its root for the server.
    QORTsp2Lib::TspVector<QORTsp2Lib::TspCertificate> trust;
    trust.Add(QORTsp2Lib::TspCertificate(ReadFile(Fixture("pki/root.pem")).c_str()));
    // The list of trusted certificates belongs to the curl client, not to the base type Http()
    // returns. The cast is unchecked and relies on that being the client in use.
    auto* http = static_cast<QORTsp2Lib::CurlHttpClient*>(Http());
    http->m_pCaCertificates = &trust;
    // Only the certificates decide: the handshake may take as long as the
    // suite waits for anything on a busy machine.
    http->m_nConnectTimeout = tsptest::kGuardSeconds;
    http->m_nTimeout = tsptest::kGuardSeconds;
    // The 32 bytes match the length of SHA-256, the algorithm Direct() selects; the bytes not
    // listed are zero.
    const unsigned char digest[32] = {1, 2, 3};
    QORTsp2Lib::TspTimeStamp token;
    EXPECT_NO_THROW(token = PelSigner().GetTspClient()->TimeStamp(digest, sizeof digest, 0));
    // The log proves that the request got through the handshake to the authority.
    EXPECT_NE(std::string::npos, server.Log().find("POST /tsa"));
    // The client holds the address of the local trust list, so it has to go before the list leaves
    // scope; TearDown would come too late.
    PelSigner().ClearTimeStampOptions();
    PelFreeCertificate(cert);
    PelCloseCertStore(store);
}

TEST(CertChainTest, ChainOverTheHostsStores) {
    // DER may hold NUL and newline bytes, so it travels through the command's output as base64 and
    // is decoded below.
    const std::string signerDer = Openssl("x509 -in " + Fixture("pki/signer-rsa.pem") + " -outform DER | base64 -w0");
    const qorstd::QORArray<unsigned char> bytes = [&] {
        const std::string raw = BytesOf(signerDer);
        return qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    }();

    // No stores of the host and no built-in anchors: no chain to a root.
    qorstd::QORVector<QORCrypt2Lib::X509Certificate> chain;
    // This has to come before the stores are set, since they are set for the signer as a whole and
    // would supply the missing root.
    EXPECT_ANY_THROW(PelSigner().BuildCertChain(bytes, chain));

    CERTSTORE__* root = nullptr;
    CERTSTORE__* ca = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenMemCertStorePem(ReadFile(Fixture("pki/root.pem")).c_str(), &root));
    ASSERT_EQ(PEL_OK, PelOpenMemCertStorePem(ReadFile(Fixture("pki/inter.pem")).c_str(), &ca));
    ASSERT_EQ(PEL_OK, PelSetCertStoreRoot(root));
    ASSERT_EQ(PEL_OK, PelSetCertStoreCa(ca));
    // Empties whatever the failed attempt may have left, so the count below covers this chain
    // alone.
    chain.RemoveAll();
    PelSigner().BuildCertChain(bytes, chain);
    // Signer, intermediate and root make three; the assert also guards the indexes 0 to 2 in the
    // loop.
    ASSERT_EQ(3u, chain.GetSize());
    const char* expected[] = {"pki/signer-rsa.pem", "pki/inter.pem", "pki/root.pem"};
    for (size_t i = 0; i < 3; ++i) {
        const qorstd::QORArray<unsigned char> got = chain[i].Export();
        // Comparing by position pins the order too, from the signer's certificate up to the root.
        EXPECT_EQ(FingerprintOfPemFile(Fixture(expected[i])), FingerprintOfDer(got.GetData(), got.GetSize())) << i;
    }
    PelCloseCertStore(root);
    PelCloseCertStore(ca);
}
