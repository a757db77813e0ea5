// Verification of CMS signatures made by openssl, against openssl's own
// verdict, and the checks of one signer record.
#include <openssl/evp.h>

#include "CmsTestSupport.h"
#include "qorcrypt2/cms/Verifier.h"

using namespace QORCrypt2Lib;
using namespace cmstest;

namespace {

const std::string kContent = ReadFile(Fixture("cms/data.bin"));

// Computes the digest with OpenSSL directly, so that the expected values do not depend on the
// library being tested.
qorstd::QORArray<unsigned char> Sha256(const std::string& bytes) {
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    return qorstd::QORArray<unsigned char>(digest, length);
}

}  // namespace

// Each row is judged twice: the library must return the listed code, and it must accept exactly
// when openssl does. The codes also tell the failures apart. Changed content gives
// InvalidSignature, while a changed attribute or signature value gives SignatureVerificationError.
TEST(CmsVerifyTest, AgreesWithOpensslOnSignaturesAndTamperedCopies) {
    struct Case {
        const char* name;
        const char* file;
        bool detached;
        Tamper tamper;
        bool verifierHasSigner;  // the signer's certificate comes from the verifier
        int expected;            // the library's code; 0 accepted
    };
    const Case cases[] = {
        {"attached", "attached", false, Tamper::None, false, 0},
        {"detached", "detached", true, Tamper::None, false, 0},
        {"without signed attributes", "noattr", false, Tamper::None, false, 0},
        {"EC signer, SHA-384", "ec-cades", false, Tamper::None, false, 0},
        {"SHA-1", "sha1-cades", false, Tamper::None, false, 0},
        {"certificate from the verifier", "nocerts", false, Tamper::None, true, 0},
        {"attached content changed", "attached", false, Tamper::Content, false, CryptException::InvalidSignature},
        {"detached content changed", "detached", true, Tamper::Content, false, CryptException::InvalidSignature},
        {"content changed, no signed attributes", "noattr", false, Tamper::Content, false,
         CryptException::InvalidSignature},
        {"signing time changed", "attached", false, Tamper::SignedAttribute, false,
         CryptException::SignatureVerificationError},
        {"signing time changed, EC", "ec-cades", false, Tamper::SignedAttribute, false,
         CryptException::SignatureVerificationError},
        {"signature value changed", "attached", false, Tamper::SignatureValue, false,
         CryptException::SignatureVerificationError},
        {"signature value changed, no signed attributes", "noattr", false, Tamper::SignatureValue, false,
         CryptException::SignatureVerificationError},
        {"certificate left out", "nocerts", false, Tamper::None, false, CryptException::SignerCertificateNotFound},
        {"another signer's certificate", "swapped-other", false, Tamper::None, false,
         CryptException::SignerCertificateNotFound},
        {"look-alike certificate with the signer's issuer and serial", "swapped-fake", false, Tamper::None, false,
         CryptException::SignatureVerificationError},
    };
    TrustedPki pki;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Returns message and content together, because changing the content means altering the
        // message when it is embedded and the separate bytes when it is detached.
        const SignedCopy copy = TamperedFixture(c.file, c.detached, c.tamper, kContent);
        const std::string& der = copy.der;
        const std::string& content = copy.content;
        // Guards against a change that had no effect, since such a row would only be testing the
        // unaltered signature again.
        ASSERT_TRUE(c.tamper == Tamper::None || der != VerifyFixture(c.file) || content != kContent)
            << "nothing was changed";

        // Where the library's verifier is given the signer's certificate, openssl gets the same
        // one through -certfile, so both judge from the same material.
        const bool opensslAccepts =
            OpensslCmsVerifies(der, content, c.verifierHasSigner ? "-certfile " + Fixture("pki/signer-rsa.pem") : "");
        SignedCms cms(Array(content));
        VerifierCms verifier;
        verifier.SetChainPolicy(&pki.policy);
        if (c.verifierHasSigner) verifier.AddSignerCertificate(Certificate("pki/signer-rsa"));
        // Decode is inside the measured call too, so an altered message refused while parsing
        // would show up as a code in the comparison rather than end the test.
        const int code = Outcome([&] {
            cms.Decode(Array(der));
            cms.Verify(verifier, static_cast<SignedCms::cptCmsType>(0));
        });
        EXPECT_EQ(c.expected, code);
        EXPECT_EQ(opensslAccepts, code == 0);
    }
}

// The record is a bit mask: 1 for the signature, 2 for the signer's certificate and 4 for the
// content-type attribute. A full check of a signature with attributes gives 7, one without
// attributes 3, and one that skips the certificate 5.
TEST(CmsVerifyTest, ChecksPassedAreMarkedInTheRecord) {
    TrustedPki pki;
    struct Case {
        const char* file;
        VerifierCms::cptVerifyOption option;
        long verified;
    };
    const Case cases[] = {
        {"attached", VerifierCms::cptVerifyWholeChain, 1 | 2 | 4},
        {"noattr", VerifierCms::cptVerifyWholeChain, 1 | 2},  // no content-type attribute to check
        {"attached", VerifierCms::cptVerifyNone, 1 | 4},      // certificate not looked at
        {"attached", VerifierCms::cptVerifySignerIssuer, 1 | 2 | 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " option " + std::to_string(c.option));
        SignedCms cms;
        cms.Decode(Array(VerifyFixture(c.file)));
        VerifierCms verifier;
        verifier.SetChainPolicy(&pki.policy);
        // The same chain policy is set in each row, so the differences in the mask and in the
        // chain come from this option and the chosen file.
        verifier.SetVerifyOption(c.option);
        EXPECT_EQ(0, Outcome([&] { cms.Verify(verifier, SignedCms::cptCmsBasic); }));
        const SignedCms::SignerInfo* signer = cms.GetSignerInfo(0);
        EXPECT_EQ(c.verified, signer->m_nVerified);
        ASSERT_NE(nullptr, signer->GetVerificationData());
        // The verification data and its time must be there even with cptVerifyNone, where no
        // certificate check takes place.
        ASSERT_NE(nullptr, signer->GetVerificationData()->GetVerifyTime());
        // Only the whole-chain check leaves a chain: signer, intermediate, root.
        const X509Chain* chain = signer->GetVerificationData()->GetChain();
        if (c.option == VerifierCms::cptVerifyWholeChain) {
            ASSERT_NE(nullptr, chain);
            EXPECT_EQ(3u, chain->GetElements().GetSize());
        } else {
            EXPECT_EQ(nullptr, chain);
        }
    }
}

// Option 1 checks the signer certificate against the issuer that the path
// under the verifier's chain policy reaches, not against nothing.
TEST(CmsVerifyTest, IssuerCheckUsesTheIssuerOnThePath) {
    TrustedPki pki;
    VerifierCms verifier;
    verifier.SetVerifyOption(VerifierCms::cptVerifySignerIssuer);
    verifier.SetChainPolicy(&pki.policy);

    SignedCms cms;
    cms.Decode(Array(VerifyFixture("attached")));
    // Calls the certificate check by itself, before any content or signature has been verified, so
    // it must not depend on an earlier Verify.
    EXPECT_EQ(0, Outcome([&] { cms.VerifySignerCertificate(verifier); }));

    // A certificate whose claimed issuer is only a look-alike of the
    // intermediate: no path, so no issuer, so no pass.
    SignedCms forged;
    forged.Decode(Array(VerifyFixture("fake-signed")));
    EXPECT_NE(0, Outcome([&] { forged.Verify(verifier, SignedCms::cptCmsBasic); }));
    EXPECT_EQ(1 | 4, forged.GetSignerInfo(0)->m_nVerified);  // the signature itself is sound

    // Without a chain policy there is no path and no issuer: an error, not a
    // pass and not a skipped check.
    verifier.SetChainPolicy(nullptr);
    EXPECT_EQ(CryptException::InvalidParameter, Outcome([&] { cms.Verify(verifier, SignedCms::cptCmsBasic); }));
    verifier.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
    EXPECT_EQ(CryptException::InvalidParameter, Outcome([&] { cms.Verify(verifier, SignedCms::cptCmsBasic); }));
}

TEST(CmsVerifyTest, DigestSuppliedByTheCaller) {
    TrustedPki pki;
    VerifierCms verifier;
    verifier.SetChainPolicy(&pki.policy);
    const qorstd::QORArray<unsigned char> good = Sha256(kContent);
    // Drops the last byte, leaving 31 of 32, so only the length is wrong. The next digest has the
    // right length but belongs to other content.
    qorstd::QORArray<unsigned char> shorter(good.GetData(), good.GetSize() - 1);
    const qorstd::QORArray<unsigned char> other = Sha256(kContent + "x");
    struct Case {
        const char* name;
        const char* file;
        const qorstd::QORArray<unsigned char>* digest;
        int expected;
    };
    // Declared ahead of the table because the rows store the addresses of these arrays, not
    // copies.
    const qorstd::QORArray<unsigned char> empty;
    const Case cases[] = {
        {"matching", "detached", &good, 0},
        {"matching, no signed attributes", "noattr", &good, 0},
        {"one byte short", "detached", &shorter, CryptException::BadHash},
        {"another content's", "detached", &other, CryptException::BadHash},
        {"another content's, no signed attributes", "noattr", &other, CryptException::InvalidSignature},
        {"empty", "detached", &empty, CryptException::NoContent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedCms cms;
        cms.Decode(Array(VerifyFixture(c.file)));
        // With signed attributes a wrong digest is caught against the message digest attribute and
        // gives BadHash. Without them there is nothing to compare it with, so the mismatch appears
        // only when the signature is checked, as InvalidSignature.
        EXPECT_EQ(c.expected, Outcome([&] { cms.VerifyDigest(verifier, *c.digest, SignedCms::cptCmsBasic); }));
        // The certificate is checked whatever the digest gave.
        EXPECT_TRUE(cms.GetSignerInfo(0)->m_nVerified & 2);
    }
}

TEST(CmsVerifyTest, DetachedWithoutContentStillChecksTheCertificate) {
    TrustedPki pki;
    VerifierCms verifier;
    verifier.SetChainPolicy(&pki.policy);
    SignedCms cms;
    cms.Decode(Array(VerifyFixture("detached")));
    EXPECT_EQ(CryptException::NoContent, Outcome([&] { cms.Verify(verifier, SignedCms::cptCmsBasic); }));
    // Only the certificate bit is set: the missing content stops the signature check but not the
    // certificate check that follows from the chain policy.
    EXPECT_EQ(2, cms.GetSignerInfo(0)->m_nVerified);

    // With the certificate check failing too, the first error is the one
    // that leaves.
    X509MemoryStore elsewhere;
    elsewhere.AddCertificate(Certificate("tsa/other-root"));
    // A copy of the working policy in which only the trust store is replaced by one holding an
    // unrelated root, so the certificate check fails for lack of trust and for no other reason.
    X509ChainPolicy untrusted(pki.policy);
    untrusted.SetTrustStore(&elsewhere);
    verifier.SetChainPolicy(&untrusted);
    EXPECT_EQ(CryptException::NoContent, Outcome([&] { cms.Verify(verifier, SignedCms::cptCmsBasic); }));
    // The same message had the value 2 after the first call. It must now be 0, so each Verify
    // starts the record afresh and does not keep marks from an earlier one.
    EXPECT_EQ(0, cms.GetSignerInfo(0)->m_nVerified);
}

TEST(CmsVerifyTest, ContainerWithoutSignersOrContentInfo) {
    // Has neither a chain policy nor certificates. The missing message or signer must therefore be
    // reported ahead of the missing policy, which would give InvalidParameter.
    VerifierCms verifier;
    SignedCms empty;
    EXPECT_EQ(CryptException::NoMessage, Outcome([&] { empty.Verify(verifier, SignedCms::cptCmsBasic); }));
    EXPECT_EQ(CryptException::NoMessage,
              Outcome([&] { empty.VerifyDigest(verifier, Sha256("x"), SignedCms::cptCmsBasic); }));
    EXPECT_EQ(CryptException::NoMessage, Outcome([&] { empty.VerifySignerCertificate(verifier); }));

    // A SignedData with no signer at all (a certificates-only message).
    SignedCms none;
    none.Decode(Array(VerifyFixture("certs-only")));
    EXPECT_EQ(CryptException::NoSigner, Outcome([&] { none.Verify(verifier, SignedCms::cptCmsBasic); }));
}

TEST(CmsVerifyTest, LastMatchingCertificateOfTheVerifierIsUsed) {
    SignedCms cms;
    cms.Decode(Array(VerifyFixture("nocerts")));
    // Points into the decoded message, so cms has to stay alive and must not be decoded again
    // while this pointer is in use.
    SignedCms::SignerInfo* signer = cms.GetSignerInfo(0);
    qorstd::QORVector<X509Certificate> list;
    list.Add(Certificate("pki/signer-ec"));
    // The list holds only a certificate with another issuer and serial number, so the search ends
    // without a match and returns null instead of raising an error.
    EXPECT_EQ(nullptr, signer->FindSignerCertificate(signer->GetSigner(), &list));
    list.Add(Certificate("pki/signer-rsa"));
    list.Add(Certificate("cmsverify/fake-signer"));  // same issuer and serial
    // Entries 1 and 2 both match by issuer and serial number, and the later one wins. Comparing
    // the X509 pointers shows which entry was returned, since the names alone would not tell the
    // two apart.
    EXPECT_EQ(list[2].GetX509(), signer->FindSignerCertificate(signer->GetSigner(), &list));
    // An entry without a certificate makes the whole search fail with InvalidParameter, even
    // though two matching entries stand before it.
    list.Add(X509Certificate());
    EXPECT_EQ(CryptException::InvalidParameter,
              Outcome([&] { signer->FindSignerCertificate(signer->GetSigner(), &list); }));
}
