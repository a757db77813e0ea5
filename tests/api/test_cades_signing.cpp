// CAdES signing, co-signing, upgrading and reading through the C interface,
// judged by `openssl cms -verify -cades` and `openssl ts -verify`.
#include <gtest/gtest.h>

#include <openssl/cms.h>

#include <functional>
#include <memory>
#include <string>

#include "ApiTestSupport.h"
#include "Signer.h"
#include "TsaServer.h"
#include "pelmora.h"

using namespace apitest;
using Pelmora::PelSigner;

namespace {

// Goes to the library as Base64 and to openssl as these raw bytes. It must not be empty, because
// CmsVerifyProblem takes empty content to mean that the signature embeds it.
const std::string kContent = "CAdES content\n";

// The signature value of signer i of a DER SignedData, read by OpenSSL.
std::string SignatureValue(const std::string& der, int i) {
    // d2i_CMS_ContentInfo moves the pointer it is given past what it has read, so it gets a
    // variable of its own.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<CMS_ContentInfo, decltype(&CMS_ContentInfo_free)> cms(
        d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())), CMS_ContentInfo_free);
    if (!cms) return std::string();
    // An index past the last signer gives NULL. si and the signature value belong to cms, so the
    // bytes are copied into the returned string before cms is freed.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), i);
    if (si == nullptr) return std::string();
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                       static_cast<size_t>(ASN1_STRING_length(value)));
}

// Empty when `openssl ts -verify` accepts the token for the data.
std::string TokenProblem(const std::string& token, const std::string& data) {
    TempDir dir;
    WriteFile(dir.File("token.der"), token);
    WriteFile(dir.File("data.bin"), data);
    int status = -1;
    // -token_in says that the file is a bare token and not a whole time-stamp response. The root
    // is the trust anchor; the intermediate only helps to build the chain and is not trusted by
    // itself.
    const std::string out =
        RunCommand("openssl ts -verify -token_in -in '" + dir.File("token.der") + "' -data '" + dir.File("data.bin") +
                       "' -CAfile '" + Fixture("pki/root.pem") + "' -untrusted '" + Fixture("pki/inter.pem") + "' 2>&1",
                   &status);
    return status == 0 && out.find("Verification: OK") != std::string::npos ? std::string() : out;
}

// Copies the token at index of the given signer, both counted from 0, and frees the library's
// buffer. The length is passed on because DER may hold zero bytes.
std::string TimeStampDer(CADES__* cades, size_t signer, size_t index) {
    unsigned char* der = nullptr;
    size_t length = 0;
    EXPECT_EQ(PEL_OK, PelGetCadesSignatureTimeStampDer(cades, signer, index, &der, &length));
    std::string token(reinterpret_cast<const char*>(der), length);
    PelFreeBuffer(der);
    return token;
}

// Each test gets a fresh signer store, the signer's certificate as PEM and the content as Base64.
// Time-stamp options are set only in tests that call UseAuthority. They live in the library and
// not in the fixture, so they have to be undone after a test.
class PelCadesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = OpenSignerStore();
        m_pem = ReadFile(Fixture("pki/signer-rsa.pem"));
        m_content64 = Base64Of(kContent);
    }
    void TearDown() override {
        PelCloseCertStore(m_store);
        // RefusedRequests counts on finding no options, whichever test ran before it. The options
        // were set with a pointer into m_url, and this runs while that string still exists.
        PelSigner().ClearTimeStampOptions();
    }
    // A hash of 0 leaves the choice to the library, which then takes the signer's digest. The path
    // selects the authority's answer, such as the broken token of /bad-signature.
    void UseAuthority(const tsptest::TsaServer& tsa, int32_t hash = 0, const char* path = "/tsa") {
        UseLocalAuthority(tsa, hash, m_url, path);
    }

    CERTSTORE__* m_store = nullptr;
    std::string m_pem;
    std::string m_content64;
    std::wstring m_url;
};

}  // namespace

// Signs and co-signs with the same certificate, once with the content embedded and once detached.
// openssl judges both results, then the second is read through a handle, whose getters have to
// report two BES signatures without tokens.
TEST_F(PelCadesTest, BesSignaturesVerifyAsCades) {
    for (int detached : {0, 1}) {
        SCOPED_TRACE(detached);
        char* out = nullptr;
        ASSERT_EQ(PEL_OK, (detached ? PelSignCadesDetached : PelSignCades)(PEL_CADES_PROFILE_BES, m_store,
                                                                           m_pem.c_str(), m_content64.c_str(), &out));
        const std::string first = TakeText(out);
        EXPECT_EQ("", CmsVerifyProblem(BytesOf(first), detached ? kContent : "", "-cades"));

        // A detached signature does not carry the content, so the co-signer has to be given it
        // again; the embedded form takes it from first.
        ASSERT_EQ(PEL_OK, detached
                              ? PelCoSignCadesDetached(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), first.c_str(),
                                                       m_content64.c_str(), &out)
                              : PelCoSignCades(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), first.c_str(), &out));
        const std::string second = TakeText(out);
        EXPECT_EQ("", CmsVerifyProblem(BytesOf(second), detached ? kContent : "", "-cades"));

        CADES__* cades = nullptr;
        ASSERT_EQ(PEL_OK, PelOpenCades(second.c_str(), &cades));
        size_t count = 0;
        ASSERT_EQ(PEL_OK, PelGetCadesCountSignatures(cades, &count));
        EXPECT_EQ(2u, count);
        int profile = 0;
        // Signatures are indexed from 0, so 1 is the co-signature. The profile is read from this
        // one and the token count from the first signature.
        ASSERT_EQ(PEL_OK, PelGetCadesSignatureProfile(cades, 1, &profile));
        EXPECT_EQ(PEL_CADES_PROFILE_BES, profile);
        ASSERT_EQ(PEL_OK, PelGetCadesSignatureCountTimeStamps(cades, 0, &count));
        EXPECT_EQ(0u, count);
        // Marker values, not an address to read. The checks below thus show that asking for a
        // token that does not exist succeeds and sets the outputs to NULL and 0 rather than
        // leaving them alone.
        unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
        size_t length = 9;
        EXPECT_EQ(PEL_OK, PelGetCadesSignatureTimeStampDer(cades, 0, 0, &der, &length));
        EXPECT_EQ(nullptr, der);
        EXPECT_EQ(0u, length);
        TIMESTAMP__* token = reinterpret_cast<TIMESTAMP__*>(0x1);
        EXPECT_EQ(PEL_OK, PelGetCadesSignatureTimeStamp(cades, 0, 0, &token));
        EXPECT_EQ(nullptr, token) << "no token, no handle: NULL";
        char* pem = nullptr;
        ASSERT_EQ(PEL_OK, PelGetCadesSignatureCertificatePem(cades, 1, &pem));
        EXPECT_EQ(m_pem, TakeText(pem));
        CERT__* cert = nullptr;
        ASSERT_EQ(PEL_OK, PelGetCadesSignatureCertificate(cades, 0, &cert));
        PelFreeCertificate(cert);
        ASSERT_EQ(PEL_OK, PelGetCadesSignatureCertificateDer(cades, 0, &der, &length));
        EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfDer(der, length));
        PelFreeBuffer(der);
        EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCadesSignatureProfile(cades, 2, &profile)) << "past the count";
        // A handle of one kind passed as another has to be refused with an error, and it stays
        // usable: PelCloseCades still succeeds on it.
        EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCmsCountSignatures(reinterpret_cast<CMS__*>(cades), &count));
        EXPECT_EQ(PEL_OK, PelCloseCades(cades));
    }
}

// Signs with a token, then upgrades the result, and has openssl check both tokens against the
// signature value, which is what a signature time-stamp covers, not the content. Both stages use
// one authority, whose log shows when it was asked.
TEST_F(PelCadesTest, TimeStampedProfileCarriesATokenOpensslAccepts) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);

    char* out = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCadesDetached(PEL_CADES_PROFILE_T, m_store, m_pem.c_str(), m_content64.c_str(), &out));
    const std::string signature = TakeText(out);
    EXPECT_EQ(0, static_cast<int>(PelSigner().GetTspClient()->GetHashAlgorithm()))
        << "the request took the signer's digest without changing the shared setting";
    const std::string der = BytesOf(signature);
    EXPECT_EQ("", CmsVerifyProblem(der, kContent, "-cades"));

    CADES__* cades = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenCades(signature.c_str(), &cades));
    int profile = 0;
    ASSERT_EQ(PEL_OK, PelGetCadesSignatureProfile(cades, 0, &profile));
    EXPECT_EQ(PEL_CADES_PROFILE_T, profile);
    size_t count = 0;
    ASSERT_EQ(PEL_OK, PelGetCadesSignatureCountTimeStamps(cades, 0, &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ("", TokenProblem(TimeStampDer(cades, 0, 0), SignatureValue(der, 0)));
    TIMESTAMP__* token = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCadesSignatureTimeStamp(cades, 0, 0, &token));
    ASSERT_NE(nullptr, token);
    PelFreeTimeStamp(token);
    PelCloseCades(cades);

    // The upgrade adds one more token over the same signature value; a
    // profile other than 2 adds nothing and asks no authority.
    ASSERT_EQ(PEL_OK, PelUpgradeCadesDetached(PEL_CADES_PROFILE_T, signature.c_str(), m_content64.c_str(), &out));
    const std::string upgraded = TakeText(out);
    EXPECT_EQ("", CmsVerifyProblem(BytesOf(upgraded), kContent, "-cades"));
    ASSERT_EQ(PEL_OK, PelOpenCades(upgraded.c_str(), &cades));
    ASSERT_EQ(PEL_OK, PelGetCadesSignatureCountTimeStamps(cades, 0, &count));
    EXPECT_EQ(2u, count);
    // Token 1 is the one the upgrade added. It is checked against the signature value read before
    // the upgrade, so the upgrade has to have time-stamped that same value.
    EXPECT_EQ("", TokenProblem(TimeStampDer(cades, 0, 1), SignatureValue(der, 0)));
    PelCloseCades(cades);
    // The log is kept from before the BES upgrade; an equal log afterwards shows that no request
    // was sent.
    const std::string requests = tsa.Log();
    ASSERT_EQ(PEL_OK, PelUpgradeCades(PEL_CADES_PROFILE_BES, upgraded.c_str(), &out));
    EXPECT_EQ(BytesOf(upgraded), BytesOf(TakeText(out)));
    EXPECT_EQ(requests, tsa.Log());
}

TEST_F(PelCadesTest, BesSignatureUpgradedToTimeStamped) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa, PEL_HASH_SHA512);
    char* out = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCades(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), m_content64.c_str(), &out));
    const std::string bes = TakeText(out);
    EXPECT_EQ("", tsa.Log()) << "a BES signature asks no authority";
    ASSERT_EQ(PEL_OK, PelUpgradeCades(PEL_CADES_PROFILE_T, bes.c_str(), &out));
    const std::string upgraded = TakeText(out);
    EXPECT_EQ("", CmsVerifyProblem(BytesOf(upgraded), "", "-cades"));
    CADES__* cades = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenCades(upgraded.c_str(), &cades));
    const std::string token = TimeStampDer(cades, 0, 0);
    EXPECT_EQ("", TokenProblem(token, SignatureValue(BytesOf(upgraded), 0)));
    TempDir dir;
    WriteFile(dir.File("t.der"), token);
    // ts -reply prints the token as text, which names the hash algorithm of the time-stamped
    // digest.
    EXPECT_NE(std::string::npos, Openssl("ts -reply -token_in -in " + dir.File("t.der") + " -text").find("sha512"))
        << "a digest the host set is used as it is";
    PelCloseCades(cades);
}

// The refused calls run while the table is built, in the order written, and the loop afterwards
// only compares the stored statuses. The embedded and the detached signature that some cases start
// from are made beforehand. In the last case just the facility is compared, so any error number of
// that facility passes.
TEST_F(PelCadesTest, RefusedRequests) {
    char* untouched = reinterpret_cast<char*>(0x1);
    char* out = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCades(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), m_content64.c_str(), &out));
    const std::string bes = TakeText(out);
    ASSERT_EQ(PEL_OK, PelSignCadesDetached(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), m_content64.c_str(), &out));
    const std::string besDetached = TakeText(out);
    const std::string otherContent64 = Base64Of("other bytes than the first signer signed");
    const std::string other = ReadFile(Fixture("pki/signer-ec.pem"));
    const struct Case {
        const char* name;
        PelStatus expected;
        PelStatus got;
    } cases[] = {
        {"co-sign detached without content", PEL_E_INVALID_PARAMETER,
         PelCoSignCadesDetached(1, m_store, m_pem.c_str(), bes.c_str(), nullptr, &untouched)},
        // A co-signature over other content would verify for neither signer.
        {"co-sign detached over other content", CryptStatus(QORCrypt2Lib::CryptException::BadHash),
         PelCoSignCadesDetached(1, m_store, m_pem.c_str(), besDetached.c_str(), otherContent64.c_str(), &untouched)},
        {"co-sign embedded given other content", CryptStatus(QORCrypt2Lib::CryptException::BadHash),
         PelCoSignCadesDetached(1, m_store, m_pem.c_str(), bes.c_str(), otherContent64.c_str(), &untouched)},
        {"upgrade detached without content", PEL_E_INVALID_PARAMETER,
         PelUpgradeCadesDetached(2, bes.c_str(), nullptr, &untouched)},
        {"upgrade without signature", PEL_E_INVALID_PARAMETER, PelUpgradeCades(2, nullptr, &untouched)},
        {"upgrade without result", PEL_E_INVALID_PARAMETER, PelUpgradeCades(2, bes.c_str(), nullptr)},
        {"sign with a certificate not in the store", CryptStatus(QORCrypt2Lib::CryptException::CannotUsePrivateKey),
         PelSignCades(1, m_store, other.c_str(), m_content64.c_str(), &untouched)},
        {"sign with no store", PEL_E_INVALID_HANDLE, PelSignCades(1, nullptr, m_pem.c_str(), "", &untouched)},
        // No options set: the CAdES library gets no client and refuses.
        {"time-stamped without options", CryptStatus(QORCrypt2Lib::CryptException::InvalidParameter),
         PelSignCades(PEL_CADES_PROFILE_T, m_store, m_pem.c_str(), m_content64.c_str(), &untouched)},
        {"upgrade without options", CryptStatus(QORCrypt2Lib::CryptException::InvalidParameter),
         PelUpgradeCades(PEL_CADES_PROFILE_T, bes.c_str(), &untouched)},
        {"open not a SignedData", PEL_FACILITY_CRYPT2,
         PEL_STATUS_FACILITY(PelOpenCades(m_content64.c_str(), reinterpret_cast<CADES__**>(&untouched)))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.name << std::hex << " " << c.got;
    EXPECT_EQ(nullptr, untouched) << "a failure sets the result to NULL";
}

// A token whose signature does not verify under the certificate it carries
// is refused with the time-stamp library's error (122) on every road that
// would embed it, and nothing is handed out.
TEST_F(PelCadesTest, TokenWithABrokenSignatureIsNeverEmbedded) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    char* out = nullptr;
    // Signed before the authority is set, so co-sign and upgrade start from a good signature and
    // the token is what causes the refusal.
    ASSERT_EQ(PEL_OK, PelSignCades(PEL_CADES_PROFILE_BES, m_store, m_pem.c_str(), m_content64.c_str(), &out));
    const std::string bes = TakeText(out);
    UseAuthority(tsa, 0, "/bad-signature");
    // Its address stands for an untouched result: after a refusal out may be this or NULL, and any
    // other pointer would be something handed out.
    char marker = 0;
    const struct {
        const char* name;
        std::function<PelStatus(char**)> call;
    } cases[] = {
        {"sign",
         [&](char** o) { return PelSignCades(PEL_CADES_PROFILE_T, m_store, m_pem.c_str(), m_content64.c_str(), o); }},
        {"co-sign",
         [&](char** o) { return PelCoSignCades(PEL_CADES_PROFILE_T, m_store, m_pem.c_str(), bes.c_str(), o); }},
        {"upgrade", [&](char** o) { return PelUpgradeCades(PEL_CADES_PROFILE_T, bes.c_str(), o); }},
    };
    // The calls are kept as functions, so each one runs here with out set back to the marker
    // first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        out = &marker;
        EXPECT_EQ(TspStatus(QORTsp2Lib::kSignatureVerificationError), c.call(&out));
        EXPECT_TRUE(out == nullptr || out == &marker);
    }
    // Without this check the refusals could also come from a failure before any request.
    EXPECT_NE(std::string::npos, tsa.Log().find("POST /bad-signature")) << "the authority was asked";
}
