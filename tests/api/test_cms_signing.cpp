// CMS signing, co-signing and reading through the C interface, judged by
// `openssl cms -verify`.
#include <gtest/gtest.h>

#include <string>

#include "ApiTestSupport.h"
#include "Signer.h"
#include "pelmora.h"

using namespace apitest;

namespace {

const std::string kContent = "Pelmora signs these bytes.\n\x01\x02\x00\xff";

// Gives each test a freshly opened signer store, the signer's certificate as PEM and the content
// as Base64. The signing calls use the PEM to choose the signer from the store, so the two have to
// match.
class PelCmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = OpenSignerStore();
        m_pem = ReadFile(Fixture("pki/signer-rsa.pem"));
        m_content64 = Base64Of(kContent);
    }
    // Runs after a failed assertion too, so the tests need not close the store themselves.
    void TearDown() override { PelCloseCertStore(m_store); }

    CERTSTORE__* m_store = nullptr;
    std::string m_pem;
    std::string m_content64;
};

// The certificates of every signer, as PEM, and their count.
std::vector<std::string> SignerCertificates(const std::string& signature64) {
    std::vector<std::string> pems;
    CMS__* cms = nullptr;
    EXPECT_EQ(PEL_OK, PelOpenCms(signature64.c_str(), &cms));
    size_t count = 0;
    EXPECT_EQ(PEL_OK, PelGetCmsCountSignatures(cms, &count));
    // If the signature cannot be opened, count stays 0 and the loop does not run; the failure is
    // already recorded and the caller sees an empty list.
    for (size_t i = 0; i < count; ++i) {
        char* pem = nullptr;
        EXPECT_EQ(PEL_OK, PelGetCmsSignatureCertificatePem(cms, i, &pem));
        // The returned buffer is handed to TakeText, so no separate PelFreeBuffer follows. The
        // order of the list is the order of the signer indexes.
        pems.push_back(TakeText(pem));
    }
    PelCloseCms(cms);
    return pems;
}

// The fingerprint helper reads a path, so the text is written to a temporary directory that lasts
// only for this call.
std::string FingerprintOfPemText(const std::string& pem) {
    TempDir dir;
    WriteFile(dir.File("c.pem"), pem);
    return FingerprintOfPemFile(dir.File("c.pem"));
}

}  // namespace

// Signs once, co-signs the result and lets openssl judge both, first with the content embedded and
// then with it kept apart.
TEST_F(PelCmsTest, SignaturesAndCoSignaturesVerifyWithOpenssl) {
    struct Case {
        const char* name;
        bool detached;
    } cases[] = {{"attached", false}, {"detached", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char* signed64 = nullptr;
        // Both signing functions take the same arguments, so the row can simply choose between
        // them.
        ASSERT_EQ(PEL_OK, (c.detached ? PelSignCmsDetached : PelSignCms)(m_store, m_pem.c_str(), m_content64.c_str(),
                                                                         &signed64));
        const std::string first = TakeText(signed64);
        EXPECT_EQ(std::string::npos, first.find_first_of("\r\n")) << "one line of Base64";
        const std::string der = BytesOf(first);
        // An empty string from CmsVerifyProblem means that openssl accepted the signature. Only a
        // detached signature needs the content handed over, as an embedded one brings its own.
        EXPECT_EQ("", CmsVerifyProblem(der, c.detached ? kContent : ""));
        // An embedded signature carries the content; a detached one does not.
        EXPECT_EQ(!c.detached, der.find(kContent) != std::string::npos);

        char* cosigned64 = nullptr;
        if (c.detached) {
            // The detached form has to be given the content again, because the first signature
            // does not contain it. The embedded form below takes it from the signature.
            ASSERT_EQ(PEL_OK,
                      PelCoSignCmsDetached(m_store, m_pem.c_str(), first.c_str(), m_content64.c_str(), &cosigned64));
        } else {
            ASSERT_EQ(PEL_OK, PelCoSignCms(m_store, m_pem.c_str(), first.c_str(), &cosigned64));
        }
        const std::string second = TakeText(cosigned64);
        EXPECT_EQ("", CmsVerifyProblem(BytesOf(second), c.detached ? kContent : ""));
        const std::vector<std::string> signers = SignerCertificates(second);
        // The same certificate signs twice, so finding two signers shows that co-signing adds an
        // entry and does not replace the one already there. This assertion stops the test before
        // the loop if the number is wrong.
        ASSERT_EQ(2u, signers.size());
        for (const std::string& pem : signers)
            EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfPemText(pem));
    }
}

TEST_F(PelCmsTest, SignedAttributesCarryTheSigningTime) {
    char* signed64 = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCmsDetached(m_store, m_pem.c_str(), m_content64.c_str(), &signed64));
    TempDir dir;
    WriteFile(dir.File("s.der"), BytesOf(TakeText(signed64)));
    // These options print the structure without verifying it, so the detached content is not
    // needed here.
    const std::string print = Openssl("cms -cmsout -print -inform DER -in " + dir.File("s.der"));
    EXPECT_NE(std::string::npos, print.find("signingTime")) << print;
    EXPECT_NE(std::string::npos, print.find("messageDigest"));
}

// Collects requests that must fail and compares each status. The valid signatures made first serve
// as input for the co-signing rows, where the content or the store is what is wrong.
TEST_F(PelCmsTest, RefusedRequests) {
    // A genuine handle of the wrong kind: passed where a store is expected, it has to be refused
    // just like null.
    CERT__* cert = nullptr;
    ASSERT_EQ(PEL_OK, PelLoadCertificatePem(m_pem.c_str(), &cert));
    const std::string other = ReadFile(Fixture("pki/signer-ec.pem"));
    char* signed64 = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCms(m_store, m_pem.c_str(), m_content64.c_str(), &signed64));
    const std::string signature = TakeText(signed64);
    ASSERT_EQ(PEL_OK, PelSignCmsDetached(m_store, m_pem.c_str(), m_content64.c_str(), &signed64));
    const std::string detached = TakeText(signed64);
    const std::string otherContent64 = Base64Of("other bytes than the first signer signed");
    // A first signer without signed attributes, as openssl and any plain
    // PKCS#7 signer make it: its signature covers the content itself.
    TempDir dir;
    WriteFile(dir.File("content.bin"), kContent);
    // The noattr option leaves out the signed attributes, so there is no messageDigest attribute
    // to compare with the new content. The binary option keeps openssl from converting the line
    // end in the content, which would change the signed bytes.
    Openssl("cms -sign -binary -noattr -md sha256 -signer " + Fixture("pki/signer-rsa.pem") + " -inkey " +
            Fixture("pki/signer-rsa.key") + " -in " + dir.File("content.bin") + " -outform DER -out " +
            dir.File("noattr.der"));
    const std::string noAttributes = Base64Of(ReadFile(dir.File("noattr.der")));
    // The rows share this variable, and it starts non-null so that the final check can notice a
    // failure that leaves it alone.
    char* untouched = reinterpret_cast<char*>(0x1);
    // The calls run while the array is being filled, from top to bottom, so by the time the loop
    // starts only statuses are left to compare. A new row therefore has to have its inputs ready
    // above this point.
    const struct Case {
        const char* name;
        PelStatus expected;
        PelStatus got;
    } cases[] = {
        {"null store", PEL_E_INVALID_HANDLE, PelSignCms(nullptr, m_pem.c_str(), m_content64.c_str(), &untouched)},
        {"certificate as store", PEL_E_INVALID_HANDLE,
         PelSignCms(reinterpret_cast<CERTSTORE__*>(cert), m_pem.c_str(), m_content64.c_str(), &untouched)},
        {"null content", PEL_E_INVALID_PARAMETER, PelSignCmsDetached(m_store, m_pem.c_str(), nullptr, &untouched)},
        {"null certificate", PEL_E_INVALID_PARAMETER, PelSignCms(m_store, nullptr, m_content64.c_str(), &untouched)},
        {"null result", PEL_E_INVALID_PARAMETER, PelSignCms(m_store, m_pem.c_str(), m_content64.c_str(), nullptr)},
        {"certificate not in the store", CryptStatus(QORCrypt2Lib::CryptException::CannotUsePrivateKey),
         PelSignCms(m_store, other.c_str(), m_content64.c_str(), &untouched)},
        {"certificate not PEM", PEL_FACILITY_CRYPT2 << 16,
         PelSignCms(m_store, "not a certificate", m_content64.c_str(), &untouched)},
        {"content not Base64", PEL_FACILITY_CRYPT2 << 16, PelSignCms(m_store, m_pem.c_str(), "@@@@", &untouched)},
        {"co-sign null signature", PEL_E_INVALID_PARAMETER, PelCoSignCms(m_store, m_pem.c_str(), nullptr, &untouched)},
        {"co-sign detached null content", PEL_E_INVALID_PARAMETER,
         PelCoSignCmsDetached(m_store, m_pem.c_str(), signature.c_str(), nullptr, &untouched)},
        {"co-sign bad store", PEL_E_INVALID_HANDLE,
         PelCoSignCms(reinterpret_cast<CERTSTORE__*>(cert), m_pem.c_str(), signature.c_str(), &untouched)},
        {"co-sign not a SignedData", PEL_FACILITY_CRYPT2 << 16,
         PelCoSignCms(m_store, m_pem.c_str(), m_content64.c_str(), &untouched)},
        // A co-signature over other content would verify for neither signer.
        {"co-sign detached over other content", CryptStatus(QORCrypt2Lib::CryptException::BadHash),
         PelCoSignCmsDetached(m_store, m_pem.c_str(), detached.c_str(), otherContent64.c_str(), &untouched)},
        {"co-sign embedded given other content", CryptStatus(QORCrypt2Lib::CryptException::BadHash),
         PelCoSignCmsDetached(m_store, m_pem.c_str(), signature.c_str(), otherContent64.c_str(), &untouched)},
        {"co-sign detached over other content, first signer without attributes",
         CryptStatus(QORCrypt2Lib::CryptException::BadHash),
         PelCoSignCmsDetached(m_store, m_pem.c_str(), noAttributes.c_str(), otherContent64.c_str(), &untouched)},
    };
    for (const Case& c : cases) {
        // A row whose low 16 bits are zero names only a facility. Such a row is written as
        // PEL_FACILITY_CRYPT2 << 16, and shifting it back gives the value to compare; the other
        // rows have to match in full.
        if ((c.expected & 0xFFFFu) == 0)
            EXPECT_EQ(c.expected >> 16, PEL_STATUS_FACILITY(c.got)) << c.name << std::hex << " " << c.got;
        else
            EXPECT_EQ(c.expected, c.got) << c.name << std::hex << " " << c.got;
    }
    EXPECT_EQ(nullptr, untouched) << "a failure sets the result to NULL";
    PelFreeCertificate(cert);
}

TEST_F(PelCmsTest, ReadingADetachedSignatureWithoutItsContent) {
    char* signed64 = nullptr;
    ASSERT_EQ(PEL_OK, PelSignCmsDetached(m_store, m_pem.c_str(), m_content64.c_str(), &signed64));
    const std::string signature = TakeText(signed64);
    CMS__* cms = nullptr;
    // Opening takes nothing but the signature. Counting signers and reading their certificates
    // work without the content, which only verification needs.
    ASSERT_EQ(PEL_OK, PelOpenCms(signature.c_str(), &cms));
    size_t count = 0;
    ASSERT_EQ(PEL_OK, PelGetCmsCountSignatures(cms, &count));
    EXPECT_EQ(1u, count);
    unsigned char* der = nullptr;
    size_t length = 0;
    ASSERT_EQ(PEL_OK, PelGetCmsSignatureCertificateDer(cms, 0, &der, &length));
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfDer(der, length));
    PelFreeBuffer(der);
    CERT__* cert = nullptr;
    // This handle is separate from the CMS one and is released on its own. Comparing it with the
    // certificate loaded from PEM checks the handle form, after the DER form above.
    ASSERT_EQ(PEL_OK, PelGetCmsSignatureCertificate(cms, 0, &cert));
    int equal = 0;
    CERT__* reference = nullptr;
    ASSERT_EQ(PEL_OK, PelLoadCertificatePem(m_pem.c_str(), &reference));
    ASSERT_EQ(PEL_OK, PelCompareCertificate(cert, reference, &equal));
    EXPECT_EQ(1, equal);
    PelFreeCertificate(cert);
    PelFreeCertificate(reference);

    // A signer index past the count is refused inside the library.
    char* pem = nullptr;
    // With one signer, 1 is the first index out of range.
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCmsSignatureCertificatePem(cms, 1, &pem));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCadesCountSignatures(reinterpret_cast<CADES__*>(cms), &count));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCmsCountSignatures(cms, nullptr));
    // Success here shows that the refused calls before it, including the one with the wrong handle
    // kind, left the object open.
    EXPECT_EQ(PEL_OK, PelCloseCms(cms));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelCloseCms(cms)) << "closed";
}

TEST(PelCmsReadingTest, SignerWithoutCertificateAndNoSigner) {
    // A SignedData made by openssl without certificates, and one without
    // any signer (a degenerate certificate bag).
    TempDir dir;
    WriteFile(dir.File("data.bin"), kContent);
    // With nocerts the signer entry is still written but its certificate is left out, so the
    // reader knows of a signer it cannot show.
    Openssl("cms -sign -binary -nocerts -in " + dir.File("data.bin") + " -signer " + Fixture("pki/signer-rsa.pem") +
            " -inkey " + Fixture("pki/signer-rsa.key") + " -outform DER -out " + dir.File("nocert.der"));
    // Packs the certificate alone, which gives a SignedData that has a certificate but no signer.
    Openssl("crl2pkcs7 -nocrl -certfile " + Fixture("pki/signer-rsa.pem") + " -outform DER -out " +
            dir.File("bag.der"));
    CMS__* cms = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenCms(Base64Of(ReadFile(dir.File("nocert.der"))).c_str(), &cms));
    char* pem = nullptr;
    // Index 0 exists in this signature, so the error names the missing certificate and not a bad
    // index.
    EXPECT_EQ(CryptStatus(QORCrypt2Lib::CryptException::SignerCertificateNotFound),
              PelGetCmsSignatureCertificatePem(cms, 0, &pem));
    PelCloseCms(cms);
    ASSERT_EQ(PEL_OK, PelOpenCms(Base64Of(ReadFile(dir.File("bag.der"))).c_str(), &cms));
    // Starts at 7 so that the 0 expected below has to come from the call.
    size_t count = 7;
    EXPECT_EQ(PEL_OK, PelGetCmsCountSignatures(cms, &count));
    EXPECT_EQ(0u, count);
    // Without any signer, index 0 gives an error of its own. That differs from an index past the
    // end of a signature that has signers, which is a parameter error.
    EXPECT_EQ(CryptStatus(QORCrypt2Lib::CryptException::NoSigner), PelGetCmsSignatureCertificatePem(cms, 0, &pem));
    PelCloseCms(cms);

    CMS__* none = reinterpret_cast<CMS__*>(0x1);
    // This input fails at the Base64 step, while the next one is proper Base64 around bytes that
    // are not DER. Either way the error comes from the crypto facility and the handle ends up
    // null.
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelOpenCms("@@", &none)));
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelOpenCms(Base64Of("not DER").c_str(), &none)));
    EXPECT_EQ(nullptr, none);
}

TEST(CadesTypeTest, OnlyProfileTwoAsksForATimeStamp) {
    // Values outside the known range, such as -1 and 3, fall back to type 1 like the plain
    // profiles instead of being refused.
    for (int profile : {2, 1, 0, -1, 3, Pelmora::Signer::kCmsProfile})
        EXPECT_EQ(profile == 2 ? 3 : 1, Pelmora::Signer::GetCadesType(profile)) << profile;
}

TEST(PelTokenTest, TokenKeySignsAndEveryRequestLogsOut) {
    SoftHsmToken token;
    ASSERT_TRUE(token.Started());
    ASSERT_EQ(PEL_OK, PelInitializePkcs11());
    CERTSTORE__* store = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenPkcs11CertStore(&store));
    const std::string pem = ReadFile(Fixture("pki/signer-rsa.pem"));
    const std::string content64 = Base64Of(kContent);

    // Each request logs in and out again, so each asks for the PIN, also
    // after a request that failed once it had the key.
    char* out = reinterpret_cast<char*>(0x1);
    // The content is bad, but the PIN has already been asked for once by the time the request
    // fails, as the count on the next line shows.
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelSignCmsDetached(store, pem.c_str(), "@@@@", &out)));
    EXPECT_EQ(1, SoftHsmToken::PinCount());
    for (int request = 0; request < 2; ++request) {
        SCOPED_TRACE(request);
        ASSERT_EQ(PEL_OK, PelSignCmsDetached(store, pem.c_str(), content64.c_str(), &out));
        EXPECT_EQ("", CmsVerifyProblem(BytesOf(TakeText(out)), kContent));
        // The failed request accounts for the first PIN, so the count is 2 after request 0 and 3
        // after request 1. A login kept open between requests would leave it behind.
        EXPECT_EQ(request + 2, SoftHsmToken::PinCount());
    }
    ASSERT_EQ(PEL_OK, PelSignCades(PEL_CADES_PROFILE_BES, store, pem.c_str(), content64.c_str(), &out));
    // The cades flag makes openssl also check the signing-certificate attribute, which a plain CMS
    // verification does not ask for.
    EXPECT_EQ("", CmsVerifyProblem(BytesOf(TakeText(out)), "", "-cades"));
    EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
}

// A host that stops PKCS#11 and starts it again finds the token as the first
// start did: after a stop with or without a key used, with the same engine
// directory or another one that leads to the same engine, and with the
// module's configuration moved to another token copy (the first copy is
// gone by then, so a module kept from before would find no certificate).
TEST(PelTokenTest, StartAgainAfterStopOpensAndSignsAsTheFirstStart) {
    const std::string pem = ReadFile(Fixture("pki/signer-rsa.pem"));
    const std::string content64 = Base64Of(kContent);
    for (int copy = 0; copy < 2; ++copy) {
        // Declared inside the loop, so the first token copy is destroyed before the second is
        // created.
        SoftHsmToken token;
        ASSERT_TRUE(token.Started());
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE("copy " + std::to_string(copy) + ", start " + std::to_string(start));
            ASSERT_EQ(PEL_OK, PelInitializePkcs11());
            CERTSTORE__* store = nullptr;
            ASSERT_EQ(PEL_OK, PelOpenPkcs11CertStore(&store));
            size_t count = 0;
            EXPECT_EQ(PEL_OK, PelGetCountCertificates(store, &count));
            EXPECT_EQ(1u, count);
            // The very first start only lists the certificate, so the first stop happens without a
            // key having been used. The other three passes sign: copy 0 with start 1, and copy 1
            // with both starts.
            if (copy + start != 0) {
                char* out = nullptr;
                EXPECT_EQ(PEL_OK, PelSignCmsDetached(store, pem.c_str(), content64.c_str(), &out));
                EXPECT_EQ("", CmsVerifyProblem(BytesOf(TakeText(out)), kContent));
            }
            EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
            // The store is closed before the stop. A failed stop ends the test, since the next
            // start would no longer test a restart.
            ASSERT_EQ(PEL_OK, PelFinalizePkcs11());
        }
    }
}
