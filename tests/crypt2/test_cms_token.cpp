// A CMS signature made with a SoftHSM2 key reached through the OpenSSL
// PKCS#11 engine, checked by openssl cms -verify.
#include <gtest/gtest.h>

#include "CmsTestSupport.h"
#include "Pkcs11Engine.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/x509/X509Pkcs11Store.h"
#include "token_env.h"

using namespace QORCrypt2Lib;
using namespace cmstest;

namespace {

// The empty wide literal in front turns the path macro into a wide string when the compiler joins
// the two. This works only while the macro expands to a string literal.
const wchar_t kModule[] = L"" PELMORA_SOFTHSM_MODULE;
const wchar_t kEngines[] = L"" PELMORA_ENGINES_DIR;

class CmsTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts each test with fresh PIN answers, so that settings from an earlier test do not
        // carry over.
        pkcs11test::Answers() = pkcs11test::PinAnswers();
        QORPKCS11_SetCallbacks(pkcs11test::TestDialog, pkcs11test::TestPad);
    }
    void TearDown() override {
        // Runs after the test body, so a store opened there must be gone by now. The default
        // callbacks are put back afterwards for other tests in the same program.
        EXPECT_EQ(1, QORCrypt2_UninitializePkcs11());
        QORPKCS11_SetCallbacks(QORPKCS11Lib::defaultPINDialogCallback, QORPKCS11Lib::defaultPINpadCallback);
    }
    // As a member it is constructed before SetUp and destroyed after TearDown, so it outlives the
    // use of the PKCS#11 module.
    pkcs11test::TokenDir m_tokens;
};

}  // namespace

TEST_F(CmsTokenTest, EngineKeySignsVerifiableSignature) {
    ASSERT_EQ(1, QORCrypt2_InitializePkcs11(kModule, kEngines));
    const std::string content = "content signed with a token key";
    {
        // The surrounding block destroys the store, and the certificates and keys taken from it,
        // before TearDown shuts PKCS#11 down.
        X509Pkcs11Store store;
        ASSERT_EQ(1, store.Open());
        for (const char* name : {"rsa", "ec"}) {
            SCOPED_TRACE(name);
            const std::string der = ReadFile(Fixture(std::string("pkcs11/") + name + "-cert.der"));
            X509Certificate cert(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
            // The certificate built from DER has no private key. This lookup must find it on the
            // token and attach the key that Sign uses.
            ASSERT_EQ(1, store.FindCertificate(cert, 1));
            ASSERT_NE(nullptr, cert.GetPrivateKey());
            SignerCms signer(cert);
            signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
            signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
            signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
            SignedCms cms(Array(content));
            cms.Sign(signer, SignedCms::cptCmsBasic, 1);
            // The signer's own certificate serves as the trusted CA file, so openssl's chain check
            // ends there.
            const std::string ca = Write("token-ca.pem", std::string(cert.ExportPEM().c_str()));
            // The trailing echo puts openssl's exit status into the captured text, where rc=0
            // means the signature was accepted.
            const std::string out =
                RunCommand("openssl cms -verify -binary -inform DER -in '" + Write("token.der", String(cms.Encode())) +
                           "' -content '" + Write("token-content.bin", content) + "' -CAfile '" + ca +
                           "' -purpose any -out /dev/null 2>&1; echo rc=$?");
            EXPECT_NE(std::string::npos, out.find("rc=0")) << out;
        }
        EXPECT_NO_THROW(store.LogoutAll());
    }
}
