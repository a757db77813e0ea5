// CAdES verification (signing certificate, signature policy, signature
// time-stamps) and the time-stamp verifier, against openssl where it has a
// verdict of its own.
#include <openssl/cms.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>

#include <memory>

#include "CmsTestSupport.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"

using namespace QORCrypt2Lib;
using namespace cmstest;

namespace {

const std::string kContent = ReadFile(Fixture("cms/data.bin"));

QORTsp2Lib::TspTimeStamp Token(const std::string& name) {
    QORTsp2Lib::TspTimeStamp token;
    const std::string der = VerifyFixture(name);
    token.Decode(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned int>(der.size()));
    return token;
}

SignaturePolicy Policy(const std::string& name) {
    return SignaturePolicy(Array(ReadFile(Fixture("sigpolicy/" + name + ".der"))));
}

// A CAdES-EPES signature by the policy fixture's signer under `policy`,
// carrying the anchor too.
std::string SignEpes(const SignaturePolicy& policy, int detached) {
    SignerCades signer(Signer("sigpolicy/signer"));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    signer.m_vCertificates.Add(Certificate("sigpolicy/anchor"));
    SignaturePolicy copy(policy);
    signer.m_pSignaturePolicy = &copy;
    SignedCades cades(Array(kContent));
    cades.Sign(signer, SignedCades::cptCadesEpes, detached);
    return String(cades.Encode());
}

class OnePolicySource : public SignaturePolicySource {
public:
    explicit OnePolicySource(const SignaturePolicy& policy) : m_policy(policy) {}
    const SignaturePolicy* GetSignaturePolicy(const qorstd::QORString& oid) override {
        ++asked;
        return oid == m_policy.GetOID() ? &m_policy : nullptr;
    }
    int asked = 0;

private:
    SignaturePolicy m_policy;
};

}  // namespace

TEST(CadesVerifyTest, AgreesWithOpensslOnCadesSignaturesAndTamperedCopies) {
    struct Case {
        const char* name;
        const char* file;
        bool detached;
        Tamper tamper;
        int expected;
    };
    const Case cases[] = {
        {"attached", "cades-attached", false, Tamper::None, 0},
        {"detached", "cades-detached", true, Tamper::None, 0},
        {"EC signer, SHA-384, signing certificate v2 with its algorithm", "ec-cades", false, Tamper::None, 0},
        {"SHA-1, signing certificate v1", "sha1-cades", false, Tamper::None, 0},
        {"no signing-certificate attribute", "attached", false, Tamper::None,
         CryptException::SigningCertificateNotFound},
        {"content changed", "cades-attached", false, Tamper::Content, CryptException::BadHash},
        {"detached content changed", "cades-detached", true, Tamper::Content, CryptException::BadHash},
        {"signing time changed", "cades-attached", false, Tamper::SignedAttribute,
         CryptException::SignatureVerificationError},
        {"signature value changed", "cades-attached", false, Tamper::SignatureValue,
         CryptException::SignatureVerificationError},
        {"another signer's certificate", "cades-swapped-other", false, Tamper::None,
         CryptException::SignerCertificateNotFound},
        {"look-alike certificate", "cades-swapped-fake", false, Tamper::None,
         CryptException::SignatureVerificationError},
    };
    TrustedPki pki;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignedCopy copy = TamperedFixture(c.file, c.detached, c.tamper, kContent);
        const std::string& der = copy.der;
        const std::string& content = copy.content;
        ASSERT_TRUE(c.tamper == Tamper::None || der != VerifyFixture(c.file) || content != kContent)
            << "nothing was changed";

        const bool opensslAccepts = OpensslCmsVerifies(der, content, "-cades");
        SignedCades cades(Array(content));
        VerifierCades verifier;
        verifier.SetChainPolicy(&pki.policy);
        const int code = Outcome([&] {
            cades.Decode(Array(der));
            cades.Verify(verifier, SignedCades::cptCadesNone);
        });
        EXPECT_EQ(c.expected, code);
        EXPECT_EQ(opensslAccepts, code == 0);
        if (code == 0) {
            EXPECT_EQ(1 | 2 | 4 | 0x10, cades.GetSignerInfo(0)->m_nVerified);
        }
    }
}

TEST(CadesVerifyTest, SigningCertificateAttributeNamesTheSigner) {
    const X509Certificate rsa = Certificate("pki/signer-rsa");
    struct Case {
        const char* name;
        const char* certificate;  // the one the attribute is made for
        CryptHash::cptHashAlgorithm algorithm;
        int expected;
    };
    const Case cases[] = {
        {"v2, SHA-256 (no algorithm field)", "pki/signer-rsa", CryptHash::cptHashSHA256, 0},
        {"v2, SHA-384", "pki/signer-rsa", CryptHash::cptHashSHA384, 0},
        {"v1, SHA-1", "pki/signer-rsa", CryptHash::cptHashSHA1, 0},
        {"another certificate", "pki/signer-ec", CryptHash::cptHashSHA256, CryptException::SigningCertificateMismatch},
        {"same issuer and serial, other key", "cmsverify/fake-signer", CryptHash::cptHashSHA256,
         CryptException::SigningCertificateMismatch},
    };
    SignedCades cades;
    cades.Decode(Array(VerifyFixture("cades-attached")));
    SignedCades::SignerInfo* signer = cades.GetSignerInfo(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SigningCertificateAttribute attribute(Certificate(c.certificate), nullptr, c.algorithm);
        EXPECT_EQ(c.expected, Outcome([&] { signer->VerifySigningCert(attribute, rsa.GetX509()); }));
    }
    EXPECT_EQ(CryptException::SigningCertificateNotFound,
              Outcome([&] { signer->VerifySigningCert(SigningCertificateAttribute(), rsa.GetX509()); }));
    EXPECT_EQ(CryptException::InvalidParameter,
              Outcome([&] { signer->VerifySigningCert(signer->GetSigningCertificateAttribute(), nullptr); }));

    // A signature whose attribute names another certificate keeps the marks
    // of the checks that passed before it.
    SignedCades plain;
    plain.Decode(Array(VerifyFixture("attached")));
    TrustedPki pki;
    VerifierCades verifier;
    verifier.SetChainPolicy(&pki.policy);
    EXPECT_EQ(CryptException::SigningCertificateNotFound,
              Outcome([&] { plain.Verify(verifier, SignedCades::cptCadesNone); }));
    EXPECT_EQ(1 | 4 | 2, plain.GetSignerInfo(0)->m_nVerified);
}

// Each token against `openssl ts -verify`, now and at the token's own time
// (-attime): a token counts only where openssl takes it at both. A token
// dated three days before its authority's certificate existed (openssl at
// its time: not yet valid) counts for nothing, whatever the authority's
// standing now; one the same authority made now counts.
TEST(TimeStampVerifierTest, AgreesWithOpensslTsVerify) {
    struct Case {
        const char* name;
        const char* token;
        bool otherData;
        int expected;
    };
    const Case cases[] = {
        {"good token", "token-good", false, 0},
        {"wrong imprint", "token-good", true, CryptException::BadHash},
        {"TSA without critical timeStamping usage", "token-noncrit", false, CryptException::NotValidForUsage},
        {"both", "token-noncrit", true, CryptException::BadHash},
        {"dated before its TSA's certificate", "token-before-tsa", false, CryptException::NotTimeValid},
        {"made while its TSA is certified", "token-tsa-new", false, 0},
    };
    TrustedPki pki;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data = c.otherData ? kContent + "!" : kContent;
        const QORTsp2Lib::TspTimeStamp token = Token(c.token);
        bool opensslAccepts = true;
        for (const std::string& at : {std::string(), " -attime " + std::to_string(token.GetTime())}) {
            const std::string out =
                RunCommand("openssl ts -verify -data '" + Write("ts-data.bin", data) + "' -in '" +
                           Fixture("cmsverify/" + std::string(c.token) + ".der") + "' -token_in -CAfile '" +
                           Fixture("pki/root.pem") + "' -untrusted '" + Fixture("pki/inter.pem") + "'" + at + " 2>&1");
            opensslAccepts = opensslAccepts && out.find("Verification: OK") != std::string::npos;
        }

        VerifierCades verifier;
        verifier.SetChainPolicy(&pki.policy);
        VerifierTimeStamp checker(&token);
        long time = 0;
        X509Chain* chain = nullptr;
        const int code = Outcome([&] { checker.Verify(Array(data), verifier, &time, &chain); });
        std::unique_ptr<X509Chain> owned(chain);
        EXPECT_EQ(c.expected, code);
        EXPECT_EQ(opensslAccepts, code == 0);
        EXPECT_EQ(static_cast<long>(token.GetTime()), time);
        // The authority's chain is handed out even when the token fails.
        if (std::string(c.token) == "token-good") {
            ASSERT_NE(nullptr, chain);
            EXPECT_EQ(3u, chain->GetElements().GetSize());
        }
    }
}

TEST(TimeStampVerifierTest, TimeOptionsAndMissingParts) {
    TrustedPki pki;
    const QORTsp2Lib::TspTimeStamp token = Token("token-good");
    const long stamped = static_cast<long>(token.GetTime());
    VerifierCades verifier;
    verifier.SetChainPolicy(&pki.policy);
    VerifierTimeStamp checker(&token);

    verifier.SetVerifyTime(stamped);
    EXPECT_EQ(0, Outcome([&] { checker.Verify(Array(kContent), verifier, static_cast<long*>(nullptr), nullptr); }));
    verifier.SetVerifyTime(stamped - 1);
    EXPECT_EQ(CryptException::TimeStampAfterVerifyTime,
              Outcome([&] { checker.Verify(Array(kContent), verifier, static_cast<long*>(nullptr), nullptr); }));
    verifier.SetCompareTimeStampTime(0);
    EXPECT_EQ(0, Outcome([&] { checker.Verify(Array(kContent), verifier, static_cast<long*>(nullptr), nullptr); }));

    try {
        checker.Verify(qorstd::QORArray<unsigned char>(), verifier, static_cast<long*>(nullptr), nullptr);
        ADD_FAILURE() << "an empty message passed";
    } catch (const CryptException& e) {
        EXPECT_EQ(CryptException::InvalidParameter, e.GetErrorNumber());
        EXPECT_EQ(std::wstring(L"TimeStampAttribute - msg.IsEmpty()"), e.GetErrorMessage().c_str());
    }
    // No chain policy: nothing to judge the authority by, so no pass.
    verifier.SetChainPolicy(nullptr);
    EXPECT_EQ(CryptException::InvalidParameter,
              Outcome([&] { checker.Verify(Array(kContent), verifier, static_cast<long*>(nullptr), nullptr); }));
    VerifierTimeStamp unset;
    EXPECT_EQ(CryptException::Internal,
              Outcome([&] { unset.Verify(Array(kContent), verifier, static_cast<long*>(nullptr), nullptr); }));
    EXPECT_EQ(CryptException::InvalidState,
              Outcome([&] { TimeStampAttribute().Verify(Array(kContent), verifier, nullptr, nullptr); }));

    // A verifier that gives no object to check the token's signature in.
    struct NoObject : VerifierCades {
        SignedCades* CreateSignatureObject() const override { return nullptr; }
    } none;
    none.SetChainPolicy(&pki.policy);
    EXPECT_EQ(CryptException::InvalidParameter,
              Outcome([&] { checker.Verify(Array(kContent), none, static_cast<long*>(nullptr), nullptr); }));

    // The same through the attribute that carries the token.
    verifier.SetChainPolicy(&pki.policy);
    verifier.SetVerifyTime(0);
    const TimeStampAttribute attribute = TimeStampAttribute::CreateFromToken(Array(VerifyFixture("token-good")));
    long time = 0;
    EXPECT_EQ(0, Outcome([&] { attribute.Verify(Array(kContent), verifier, &time, nullptr); }));
    EXPECT_EQ(stamped, time);
    EXPECT_EQ(CryptException::BadHash, Outcome([&] { attribute.Verify(Array("other"), verifier, &time, nullptr); }));
}

TEST(CadesVerifyTest, SignatureTimeStampsProveTheCertificateTime) {
    LocalTsa tsa;
    ASSERT_NE(0, tsa.server.Port());
    SignerCades signer(Signer("pki/signer-rsa"));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    signer.m_pTspClient = &tsa.client;
    SignedCades made(Array(kContent));
    made.Sign(signer, SignedCades::cptCadesT, 0);
    const std::string der = String(made.Encode());
    ASSERT_TRUE(OpensslCmsVerifies(der, "", "-cades"));

    TrustedPki pki;
    VerifierCades verifier;
    verifier.SetChainPolicy(&pki.policy);
    SignedCades cades;
    cades.Decode(Array(der));
    const long stamped =
        static_cast<long>(cades.GetSignerInfo(0)->GetSignatureTimeStamps()[0].GetTimeStamp().GetTime());
    struct Case {
        SignedCades::cptCadesType type;
        long verified;
    };
    for (const Case& c :
         {Case{SignedCades::cptCadesNone, 1 | 2 | 4 | 8 | 0x10}, Case{SignedCades::cptCadesT, 1 | 2 | 4 | 8 | 0x10},
          Case{SignedCades::cptCadesEpes, 1 | 2 | 4 | 0x10}}) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(0, Outcome([&] { cades.Verify(verifier, c.type); }));
        const SignedCades::SignerInfo* info = cades.GetSignerInfo(0);
        EXPECT_EQ(c.verified, info->m_nVerified);
        ASSERT_NE(nullptr, info->GetVerificationData()->GetVerifyTime());
        if (c.verified & 8) {
            ASSERT_NE(nullptr, info->GetTimeStampVerificationData());
            ASSERT_NE(nullptr, info->GetTimeStampVerificationData()->GetChain());
            EXPECT_EQ(3u, info->GetTimeStampVerificationData()->GetChain()->GetElements().GetSize());
            // The certificate was judged at the time the token proves.
            EXPECT_EQ(stamped, static_cast<long>(info->GetVerificationData()->GetChain()->GetVerificationTime()));
        } else {
            EXPECT_EQ(nullptr, info->GetTimeStampVerificationData());
        }
    }

    // The plain CMS road checks the same time-stamp at type 2 only.
    SignedCms cms;
    cms.Decode(Array(der));
    VerifierCms plain;
    plain.SetChainPolicy(&pki.policy);
    EXPECT_EQ(0, Outcome([&] { cms.Verify(plain, SignedCms::cptCmsTimeStamp); }));
    EXPECT_EQ(1 | 2 | 4 | 8, cms.GetSignerInfo(0)->m_nVerified);
    EXPECT_EQ(0, Outcome([&] { cms.Verify(plain, SignedCms::cptCmsBasic); }));
    EXPECT_EQ(1 | 2 | 4, cms.GetSignerInfo(0)->m_nVerified);

    // A time-stamp that does not cover the signature value: the token of
    // another signature put into this one's place.
    SignedCades second(Array(kContent + "2"));
    second.Sign(signer, SignedCades::cptCadesT, 0);
    const std::string secondDer = String(second.Encode());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(secondDer.data());
    CMS_ContentInfo* other = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(secondDer.size()));
    ASSERT_NE(nullptr, other);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(other), 0);
    X509_ATTRIBUTE_free(
        CMS_unsigned_delete_attr(si, CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1)));
    ASSERT_EQ(1, CMS_unsigned_add1_attr(si, cades.GetSignerInfo(0)->GetSignatureTimeStamps()[0].GetAttribute()));
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(other, &out);
    const std::string swapped(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
    CMS_ContentInfo_free(other);
    SignedCades wrong;
    wrong.Decode(Array(swapped));
    EXPECT_EQ(CryptException::BadHash, Outcome([&] { wrong.Verify(verifier, SignedCades::cptCadesNone); }));
    EXPECT_EQ(1 | 2 | 4 | 0x10, wrong.GetSignerInfo(0)->m_nVerified);
}

TEST(CadesPolicyTest, EpesSignatureThroughThePolicyVerifier) {
    // The verifier's own chain policy trusts nothing: the trust anchor comes
    // from the policy document, and only once its digest is the one the
    // signer named.
    X509ChainPolicy untrusting;
    untrusting.ChainBuildMode = 0x4;
    const SignaturePolicy good = Policy("rev-4-4");
    struct Case {
        const char* name;
        const char* signedWith;
        const char* verifiedWith;  // null: the policy comes from a source
        int detached;
        int expected;
    };
    const Case cases[] = {
        {"good", "rev-4-4", "rev-4-4", 0, 0},
        {"from the policy source", "rev-4-4", nullptr, 0, 0},
        {"same identifier, other document", "rev-4-4", "rev-1-4", 0, CryptException::SignaturePolicyMismatch},
        {"signing period over", "variant-nocheck-expired", "variant-nocheck-expired", 0,
         CryptException::SignaturePolicyNotTimeValid},
        {"signer's digest not allowed", "variant-nocheck-sha1-signer", "variant-nocheck-sha1-signer", 0,
         CryptException::AlgorithmMismatch},
        {"detached where the policy wants it internal", "variant-nocheck-internal", "variant-nocheck-internal", 1,
         CryptException::SignatureTypeInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string der = SignEpes(Policy(c.signedWith), c.detached);
        SignedCades cades(Array(kContent));
        cades.Decode(Array(der));
        EXPECT_EQ(SignedCades::cptCadesEpes, cades.GetSignerInfo(0)->GetCadesType());
        VerifierCades verifier;
        verifier.SetChainPolicy(&untrusting);
        verifier.SetVerifySignaturePolicy(1);
        std::unique_ptr<SignaturePolicy> given;
        OnePolicySource source(good);
        if (c.verifiedWith != nullptr) {
            given.reset(new SignaturePolicy(Policy(c.verifiedWith)));
            verifier.SetSignaturePolicy(given.get());
        } else {
            verifier.SetSignaturePolicySource(&source);
        }
        EXPECT_EQ(c.expected, Outcome([&] { cades.Verify(verifier, SignedCades::cptCadesNone); }));
        const SignedCades::SignerInfo* info = cades.GetSignerInfo(0);
        if (c.expected == CryptException::SignaturePolicyMismatch) {
            // Refused before any of its conditions was used: no anchor, so
            // the chain failed too, and nothing was applied.
            EXPECT_EQ(nullptr, info->GetLoadedSignaturePolicy());
            EXPECT_EQ(nullptr, info->GetVerificationData()->GetSignaturePolicy());
            EXPECT_FALSE(info->m_nVerified & 2);
        } else {
            ASSERT_NE(nullptr, info->GetLoadedSignaturePolicy());
            ASSERT_NE(nullptr, info->GetVerificationData()->GetSignaturePolicy());
            EXPECT_EQ(std::string("1.2.3.4.99.1"), info->GetVerificationData()->GetSignaturePolicy()->GetOID().c_str());
            EXPECT_EQ(1 | 2 | 4 | 0x10, info->m_nVerified);
            // The chain ends at the policy's anchor; the caller's chain
            // policy was not changed.
            const X509Chain* chain = info->GetVerificationData()->GetChain();
            ASSERT_NE(nullptr, chain);
            EXPECT_TRUE(chain->GetElements()[chain->GetElements().GetSize() - 1].GetCertificate().Equals(
                Certificate("sigpolicy/anchor")));
            EXPECT_EQ(nullptr, untrusting.GetTrustStore());
            EXPECT_EQ(nullptr, chain->GetPolicy()->GetTrustStore());
        }
        if (c.verifiedWith == nullptr) {
            EXPECT_EQ(1, source.asked);
        }
    }
}

TEST(CadesPolicyTest, PolicyIsOnlyExaminedWhenAsked) {
    const std::string der = SignEpes(Policy("rev-4-4"), 0);
    X509MemoryStore anchor;
    anchor.AddCertificate(Certificate("sigpolicy/anchor"));
    X509ChainPolicy trusting;
    trusting.ChainBuildMode = 0x4;
    trusting.RevocationOption = 0;
    trusting.SetTrustStore(&anchor);
    SignedCades cades;
    cades.Decode(Array(der));
    VerifierCades verifier;
    verifier.SetChainPolicy(&trusting);
    EXPECT_EQ(0, Outcome([&] { cades.Verify(verifier, SignedCades::cptCadesNone); }));
    EXPECT_EQ(nullptr, cades.GetSignerInfo(0)->GetLoadedSignaturePolicy());

    verifier.SetVerifySignaturePolicy(1);
    EXPECT_EQ(CryptException::NoSignaturePolicy, Outcome([&] { cades.Verify(verifier, SignedCades::cptCadesNone); }));
    OnePolicySource source(Policy("rev-4-4"));
    verifier.SetSignaturePolicySource(&source);
    EXPECT_EQ(0, Outcome([&] { cades.Verify(verifier, SignedCades::cptCadesNone); }));

    // A signer without policy attribute asked for its policy.
    SignedCades bes;
    bes.Decode(Array(VerifyFixture("cades-attached")));
    EXPECT_EQ(CryptException::SignaturePolicyIdNotFound,
              Outcome([&] { bes.GetSignerInfo(0)->LoadSignaturePolicy(verifier, &anchor); }));
}

namespace {

X509_CRL* LoadCrl(const std::string& name) {
    BIO* bio = BIO_new_file(Fixture(name).c_str(), "r");
    X509_CRL* crl = bio != nullptr ? PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return crl;
}

// The fixed-date chain PKI as a chain policy of the stores only: the root
// trusted, the intermediate and the root's empty list and `stored` (the
// intermediate's list) in the extra store.
struct StoredChain {
    explicit StoredChain(const char* stored) : stored(stored) {
        trust.AddCertificate(Certificate("chain/root"));
        extra.AddCertificate(Certificate("chain/inter"));
        for (const char* name : {"root.crl.pem", stored}) {
            X509_CRL* crl = LoadCrl("chain/" + std::string(name));
            if (crl == nullptr) ADD_FAILURE() << name;
            if (crl != nullptr) extra.AddCrl(X509Crl(crl));
            X509_CRL_free(crl);
        }
        policy.SetTrustStore(&trust);
        policy.SetExtraStore(&extra);
        policy.ChainBuildMode = 0x4;
    }
    // `verifier` judging the whole chain at `judged` under this policy.
    template <class V>
    V& Judging(V& verifier, long judged) {
        verifier.SetChainPolicy(&policy);
        verifier.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
        verifier.SetVerifyTime(judged);
        return verifier;
    }
    // What `openssl cms -verify -crl_check_all` says of `der` (detached, over
    // kContent) at `judged`, the stores' certificates and lists taken with
    // the anchors.
    std::string OpensslSays(const std::string& der, long judged) const {
        const std::string message = Write("stored-chain.der", der);
        const std::string content = Write("stored-chain.bin", kContent);
        const std::string anchors =
            Write("stored-chain-anchors.pem",
                  ReadFile(Fixture("chain/root.pem")) + ReadFile(Fixture("chain/inter.pem")) +
                      ReadFile(Fixture("chain/root.crl.pem")) + ReadFile(Fixture("chain/" + std::string(stored))));
        return crypt2test::RunCommand("openssl cms -verify -binary -inform DER -in '" + message + "' -content '" +
                                      content + "' -CAfile '" + anchors + "' -crl_check_all -purpose any -attime " +
                                      std::to_string(judged) + " -out /dev/null 2>&1");
    }
    const char* stored;
    X509MemoryStore trust, extra;
    X509ChainPolicy policy;
};

}  // namespace

// The lists a CMS carries (SignedData.crls) are evidence for the ordinary
// verdict as much as the policy's store: the CA's list that revokes the
// signer, carried beside its older list in the store, revokes it, as
// `openssl cms -verify -crl_check_all` says; stored beside the older one
// carried, too (openssl takes the carried list alone there: stricter than
// it, never more lenient). Judged on 2023-01-01 over the fixed-date chain
// PKI.
TEST(CadesVerifyTest, ListsTheSignatureCarriesAreEvidence) {
    const long judged = 1672531200;
    const char* const kRevoked = "certificate revoked";
    const char* const kSuccessful = "Verification successful";
    const char* const kExpired = "CRL has expired";
    SignerCades signer(Signer("chain/revoked"));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    SignedCades plain(Array(kContent));
    plain.Sign(signer, SignedCades::cptCadesBes, 0);
    const std::string signedDer = String(plain.Encode());
    const struct {
        const char* carried;  // the intermediate's list in SignedData.crls
        const char* stored;   // its list in the policy's extra store
        int ours;
        const char* openssl;  // what openssl cms says
    } cases[] = {
        {"inter.crl.pem", "inter-before.crl.pem", CryptException::Revoked, kRevoked},
        {"inter-before.crl.pem", "inter.crl.pem", CryptException::Revoked, kSuccessful},
        {"inter-before.crl.pem", "inter-before.crl.pem", 0, kSuccessful},
        // A newer list that revokes the signer and expired an hour before
        // the judged time, beside the older one still current: its
        // authentic entry still revokes (openssl cms takes the carried
        // list and stops at its date, or takes the current stored one:
        // stricter than it, never more lenient). A hold does not outlive
        // its list.
        {"inter-expired.crl.pem", "inter-before.crl.pem", CryptException::Revoked, kExpired},
        {"inter-before.crl.pem", "inter-expired.crl.pem", CryptException::Revoked, kSuccessful},
        {"inter-expired-hold.crl.pem", "inter-before.crl.pem", 0, kExpired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("carried ") + c.carried + ", stored " + c.stored);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(signedDer.data());
        CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(signedDer.size()));
        ASSERT_NE(nullptr, cms);
        X509_CRL* carried = LoadCrl("chain/" + std::string(c.carried));
        ASSERT_NE(nullptr, carried);
        EXPECT_EQ(1, CMS_add1_crl(cms, carried));
        X509_CRL_free(carried);
        unsigned char* out = nullptr;
        const int length = i2d_CMS_ContentInfo(cms, &out);
        const std::string der(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
        OPENSSL_free(out);
        CMS_ContentInfo_free(cms);

        StoredChain chain(c.stored);
        // openssl cms takes the stored lists with the anchors.
        const std::string checked = chain.OpensslSays(der, judged);
        for (const char* said : {kRevoked, kSuccessful, kExpired})
            EXPECT_EQ(said == c.openssl, checked.find(said) != std::string::npos) << checked;

        VerifierCades verifier;
        chain.Judging(verifier, judged);
        SignedCades cades(Array(kContent));
        cades.Decode(Array(der));
        ASSERT_EQ(1u, cades.GetCrls().GetSize());
        EXPECT_EQ(c.ours, Outcome([&] { cades.Verify(verifier, SignedCades::cptCadesNone); }));
    }
}

namespace {

// The DER of a fixture CRL, or of a fixture OCSP response (whole, or its
// BasicOCSPResponse).
std::string RevocationItem(const std::string& name, bool basic) {
    if (name.find(".crl.pem") != std::string::npos) {
        X509_CRL* crl = LoadCrl("chain/" + name);
        unsigned char* der = nullptr;
        const int length = crl != nullptr ? i2d_X509_CRL(crl, &der) : 0;
        std::string out(reinterpret_cast<const char*>(der), length > 0 ? static_cast<size_t>(length) : 0);
        OPENSSL_free(der);
        X509_CRL_free(crl);
        return out;
    }
    const std::string whole = ReadFile(Fixture("chain/" + name));
    if (!basic) return whole;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(whole.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(whole.size()));
    OCSP_BASICRESP* bs = response != nullptr ? OCSP_response_get1_basic(response) : nullptr;
    unsigned char* der = nullptr;
    const int length = bs != nullptr ? i2d_OCSP_BASICRESP(bs, &der) : 0;
    std::string out(reinterpret_cast<const char*>(der), length > 0 ? static_cast<size_t>(length) : 0);
    OPENSSL_free(der);
    OCSP_BASICRESP_free(bs);
    OCSP_RESPONSE_free(response);
    return out;
}

// `der` (a CMS) with the chain PKI's list `name` among its SignedData's
// lists, the signed bytes unchanged.
std::string CarryingList(const std::string& der, const std::string& name) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    X509_CRL* crl = LoadCrl("chain/" + name);
    EXPECT_TRUE(cms != nullptr && crl != nullptr && CMS_add1_crl(cms, crl) == 1) << name;
    X509_CRL_free(crl);
    unsigned char* out = nullptr;
    const int length = cms != nullptr ? i2d_CMS_ContentInfo(cms, &out) : 0;
    const std::string carrying(reinterpret_cast<const char*>(out), length > 0 ? static_cast<size_t>(length) : 0);
    OPENSSL_free(out);
    CMS_ContentInfo_free(cms);
    return carrying;
}

// A CAdES-BES signature over kContent by the chain PKI's `signer`, made by
// openssl with `value` as the revocation attribute `oid` in place (unsigned
// for the revocation values, signed for the revocation archival); no such
// attribute without `oid`.
std::string SignedWith(const std::string& signer, const char* oid, const std::string& value,
                       int type = V_ASN1_SEQUENCE) {
    qortest::Cert cert = qortest::LoadCert("chain/" + signer + ".pem");
    qortest::Key key = qortest::LoadKey("chain/" + signer + ".key");
    if (!cert || !key) {
        ADD_FAILURE() << signer;
        return std::string();
    }
    BIO* data = BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()));
    const unsigned int flags = CMS_BINARY | CMS_DETACHED | CMS_PARTIAL;
    CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    CMS_SignerInfo* si = cms != nullptr ? CMS_add1_signer(cms, cert.get(), key.get(), EVP_sha256(), flags) : nullptr;
    EXPECT_NE(nullptr, si);
    // A signing-certificate-v2 attribute, which CAdES asks for.
    ESS_SIGNING_CERT_V2* essCert = OSSL_ESS_signing_cert_v2_new_init(EVP_sha256(), cert.get(), nullptr, 0);
    unsigned char* ess = nullptr;
    const int essLength = essCert != nullptr ? i2d_ESS_SIGNING_CERT_V2(essCert, &ess) : 0;
    ESS_SIGNING_CERT_V2_free(essCert);
    EXPECT_EQ(1, CMS_signed_add1_attr_by_txt(si, "1.2.840.113549.1.9.16.2.47", V_ASN1_SEQUENCE, ess, essLength));
    OPENSSL_free(ess);
    if (oid != nullptr) {
        ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
        const bool isValues = std::string(oid) == "1.2.840.113549.1.9.16.2.24";
        const int added =
            isValues ? CMS_unsigned_add1_attr_by_OBJ(si, object, type, value.data(), static_cast<int>(value.size()))
                     : CMS_signed_add1_attr_by_OBJ(si, object, type, value.data(), static_cast<int>(value.size()));
        ASN1_OBJECT_free(object);
        EXPECT_EQ(1, added);
    }
    EXPECT_EQ(1, CMS_final(cms, data, nullptr, flags));
    BIO_free(data);
    unsigned char* out = nullptr;
    const int length = i2d_CMS_ContentInfo(cms, &out);
    const std::string der(reinterpret_cast<const char*>(out), length > 0 ? static_cast<size_t>(length) : 0);
    OPENSSL_free(out);
    CMS_ContentInfo_free(cms);
    return der;
}

// The ordinary CMS and CAdES verdicts on `der` at `judged` under `chain`'s
// stores; they must agree.
int Verdict(const std::string& der, StoredChain& chain, long judged) {
    VerifierCms plainVerifier;
    chain.Judging(plainVerifier, judged);
    SignedCms plain(Array(kContent));
    const int cms = Outcome([&] {
        plain.Decode(Array(der));
        plain.Verify(plainVerifier, static_cast<SignedCms::cptCmsType>(0));
    });
    VerifierCades verifier;
    chain.Judging(verifier, judged);
    SignedCades cades(Array(kContent));
    const int cadesVerdict = Outcome([&] {
        cades.Decode(Array(der));
        cades.Verify(verifier, SignedCades::cptCadesNone);
    });
    EXPECT_EQ(cms, cadesVerdict) << "the CMS and the CAdES verdicts differ";
    return cadesVerdict;
}

}  // namespace

// The lists a signer's revocation attributes carry are evidence as much as
// SignedData's: the CAdES revocation values (unsigned; CRLs, basic OCSP
// responses) and the PDF revocation archival (signed; CRLs, whole OCSP
// responses). A list or answer there that revokes the signer beats the CA's
// older list in the store, in the ordinary CMS and CAdES verdicts; a current
// list for a good signer keeps its verdict. Signed by openssl with the
// attribute in place; judged on 2023-01-01 over the fixed-date chain PKI.
TEST(CadesVerifyTest, ListsTheSignersRevocationAttributesCarryAreEvidence) {
    const long judged = 1672531200;
    const char* values = "1.2.840.113549.1.9.16.2.24";
    const char* archival = "1.2.840.113583.1.1.8";
    const struct {
        const char* signer;
        const char* oid;
        const char* item;  // a CRL (.crl.pem) or OCSP response (.der) of the chain PKI
        int expected;
        const char* stored = "inter-before.crl.pem";  // the intermediate's list in the store
    } cases[] = {
        {"revoked", values, "inter.crl.pem", CryptException::Revoked},
        {"revoked", values, "ocsp-revoked-stale.der", CryptException::Revoked},
        {"revoked", archival, "inter.crl.pem", CryptException::Revoked},
        {"revoked", archival, "ocsp-revoked-stale.der", CryptException::Revoked},
        {"good", values, "inter.crl.pem", 0},
        {"good", archival, "inter.crl.pem", 0},
        {"good", archival, "ocsp-good-stale.der", 0},
        // Produced before its responder's notBefore (its clock behind),
        // authentic at the judged time (openssl ocsp -attime: verify OK,
        // revoked).
        {"revoked", values, "ocsp-revoked-lateresp.der", CryptException::Revoked},
        {"revoked", archival, "ocsp-revoked-lateresp.der", CryptException::Revoked},
        // The store's list of the intermediate expired before the judged
        // time: no list answers for the signer, and the answer the
        // signature carries still revokes it (not "unknown").
        {"revoked", values, "ocsp-revoked-stale.der", CryptException::Revoked, "stale-good.crl.pem"},
        {"revoked", archival, "ocsp-revoked-stale.der", CryptException::Revoked, "stale-good.crl.pem"},
        // The store's list holds the signer (openssl cms: certificate
        // revoked). What the signature carries may add a revocation, never
        // lift one: a response the retired short-lived responder dated into
        // its validity, authentic only for its hold, with a later "good"
        // beside the hold in either order; a valid responder's later "good"
        // too, as it is no answer the verdict is judged by here.
        {"good", values, "ocsp-hold-good-shortresp.der", CryptException::Revoked, "hold-good.crl.pem"},
        {"good", archival, "ocsp-hold-good-shortresp.der", CryptException::Revoked, "hold-good.crl.pem"},
        {"good", values, "ocsp-good-hold-shortresp.der", CryptException::Revoked, "hold-good.crl.pem"},
        {"good", archival, "ocsp-good-hold-shortresp.der", CryptException::Revoked, "hold-good.crl.pem"},
        {"good", values, "ocsp-good-dec20.der", CryptException::Revoked, "hold-good.crl.pem"},
        // Nor does a "good" of a responder the store's list revokes.
        {"good", values, "ocsp-good-dec20-compromised.der", CryptException::Revoked, "hold-compromised.crl.pem"},
        {"good", archival, "ocsp-good-dec20-compromised.der", CryptException::Revoked, "hold-compromised.crl.pem"},
        // A later complete list the signature carries releases nothing
        // either; in the store it does (the store's own rows).
        {"good", values, "released-good.crl.pem", CryptException::Revoked, "hold-good.crl.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + ", " + c.oid + " carrying " + c.item + ", stored " + c.stored);
        const bool isValues = std::string(c.oid) == values;
        const std::string item = RevocationItem(c.item, isValues);
        ASSERT_FALSE(item.empty());
        const bool crl = std::string(c.item).find(".crl.pem") != std::string::npos;
        const std::string value =
            crl ? qortest::RevocationAttributeValue({item}) : qortest::RevocationAttributeValue({}, {item});
        StoredChain chain(c.stored);
        EXPECT_EQ(c.expected, Verdict(SignedWith(c.signer, c.oid, value), chain, judged));
    }
}

// A revocation attribute whose bytes are not what they should be leaves the
// signature a clear verdict: an element that does not decode proves nothing,
// so the verdict is the one the store gives alone (the intermediate's older
// list, still current: good; or one expired by then: unknown), while a list
// or answer that decodes beside it and revokes the signer still does, in
// every order of the elements that can be told apart. The signer "revoked"
// of the chain PKI, judged on 2023-01-01; each attribute signed by openssl.
// openssl cms, which reads no revocation attribute, finds every signature
// good by the older list (the rows that revoke are stricter than it) and
// none by the expired one.
TEST(CadesVerifyTest, MalformedRevocationAttributesProveNothing) {
    const long judged = 1672531200;
    const std::string crl = RevocationItem("inter.crl.pem", false);
    ASSERT_FALSE(crl.empty());
    // Elements that do not decode as what their field holds.
    const std::string notAList = qortest::Tlv(0x30, qortest::Tlv(0x02, std::string(1, '\x01')));
    const std::string listInOctets = qortest::Tlv(0x04, crl);
    std::string wrongInnerTag = crl;
    wrongInnerTag[qortest::Tlv(0x30, qortest::Content(crl)).size() - qortest::Content(crl).size()] = '\x31';
    const std::string truncated = crl.substr(0, crl.size() - 20);
    const struct {
        const char* name;
        std::vector<std::string> lists, answers;  // the fields' elements; "answer" is the revoking response
        bool revokes;                             // a decodable element revokes the signer
        bool reorder;                             // every order of the lists' elements
    } cases[] = {
        {"an element that is no list", {notAList}, {}, false, false},
        {"a list in an octet string", {listInOctets}, {}, false, false},
        {"a list whose first field has the wrong tag", {wrongInnerTag}, {}, false, false},
        {"a truncated list", {truncated}, {}, false, false},
        {"a list where an answer goes", {}, {crl}, false, false},
        {"an answer where a list goes", {"answer"}, {}, false, false},
        {"the listing CRL beside elements that do not decode",
         {notAList, crl, listInOctets, wrongInnerTag},
         {},
         true,
         true},
        {"the listing CRL before a truncated one", {crl, truncated}, {}, true, false},
        {"the revoking answer beside a list where it goes", {}, {crl, "answer"}, true, false},
        {"the revoking answer beside no answer", {}, {"answer", notAList}, true, false},
        {"the revoking answer beside malformed lists", {notAList, truncated}, {"answer"}, true, false},
    };
    // Whole values of the wrong shape.
    const std::string listField = qortest::Tlv(0xA0, qortest::Tlv(0x30, crl));
    const struct {
        const char* name;
        std::string value;
        int type;
    } shapes[] = {
        {"the lists' field cut short", qortest::Tlv(0x30, listField.substr(0, listField.size() / 2)), V_ASN1_SEQUENCE},
        {"the lists in a SET", qortest::Tlv(0x30, qortest::Tlv(0xA0, qortest::Tlv(0x31, crl))), V_ASN1_SEQUENCE},
        {"the lists' field without its SEQUENCE", qortest::Tlv(0x30, qortest::Tlv(0xA0, crl)), V_ASN1_SEQUENCE},
        {"trailing bytes in the lists' field",
         qortest::Tlv(0x30, qortest::Tlv(0xA0, qortest::Tlv(0x30, notAList) + notAList)), V_ASN1_SEQUENCE},
        {"an empty value", qortest::Tlv(0x30, std::string()), V_ASN1_SEQUENCE},
        {"an octet string", qortest::RevocationAttributeValue({crl}), V_ASN1_OCTET_STRING},
    };
    const char* values = "1.2.840.113549.1.9.16.2.24";
    const char* archival = "1.2.840.113583.1.1.8";
    const struct {
        const char* stored;
        int alone;  // the verdict without the attribute
    } stores[] = {{"inter-before.crl.pem", 0}, {"stale-good.crl.pem", CryptException::RevocationUnknown}};
    for (const auto& store : stores) {
        SCOPED_TRACE(std::string("stored ") + store.stored);
        StoredChain chain(store.stored);
        ASSERT_EQ(store.alone, Verdict(SignedWith("revoked", nullptr, std::string()), chain, judged));
        for (const char* oid : {values, archival}) {
            SCOPED_TRACE(oid);
            const std::string answer = RevocationItem("ocsp-revoked-stale.der", oid == values);
            ASSERT_FALSE(answer.empty());
            for (const auto& c : cases) {
                std::vector<std::string> answers;
                for (const std::string& a : c.answers) answers.push_back(a == "answer" ? answer : a);
                std::vector<std::string> lists;
                for (const std::string& l : c.lists) lists.push_back(l == "answer" ? answer : l);
                const std::vector<std::vector<std::string>> orders =
                    c.reorder ? crypt2test::Orders(lists) : std::vector<std::vector<std::string>>{lists};
                for (size_t n = 0; n < orders.size(); ++n) {
                    SCOPED_TRACE(std::string(c.name) + ", order " + std::to_string(n));
                    const std::string der =
                        SignedWith("revoked", oid, qortest::RevocationAttributeValue(orders[n], answers));
                    EXPECT_EQ(c.revokes ? CryptException::Revoked : store.alone, Verdict(der, chain, judged));
                    const std::string said = chain.OpensslSays(der, judged);
                    EXPECT_EQ(store.alone == 0, said.find("Verification successful") != std::string::npos) << said;
                }
            }
            for (const auto& shape : shapes) {
                SCOPED_TRACE(shape.name);
                const std::string der = SignedWith("revoked", oid, shape.value, shape.type);
                EXPECT_EQ(store.alone, Verdict(der, chain, judged));
                const std::string said = chain.OpensslSays(der, judged);
                EXPECT_EQ(store.alone == 0, said.find("Verification successful") != std::string::npos) << said;
            }
        }
    }
}

// The ordinary CMS and CAdES verdicts over an OCSP answer in the policy's
// store, judged with OCSP: a "good" counts only while its responder's
// certificate is valid at the judged time and now, as `openssl ocsp`
// without -attime reads it. The short-lived responder's "good" for the
// revoked signer, produced on 2022-12-01 inside its certificate
// (2022-11-01..2022-12-31), says nothing now (openssl: certificate has
// expired), whoever holds its key, whatever the judged time: on 2022-12-15
// it verified (openssl -attime: good), but nothing short of a proof that it
// existed then tells it from one minted since. The long-term verdict, with
// the answer proven to exist on 2022-12-15, takes it; proven in 2023 it
// proves nothing. A "revoked" its responder dated an hour before its own
// notBefore is authentic at the judged time and revokes, alone or beside
// that "good".
//
// Judged with OCSP or CRLs beside the intermediate's list that holds the
// signer "good" (openssl cms: certificate revoked), a later "good" of the
// CA's responder releases the hold (openssl ocsp: good). A "good" of a
// delegated responder (no id-pkix-ocsp-nocheck) that the same list revokes
// for key compromise gives no verdict and releases nothing (openssl verify
// -crl_check on the responder: certificate revoked), in the long-term
// verdict too. So does the "good" of a responder revoked in a list of the
// intermediate that does not answer for the signer but for the responder:
// its own partition's list (the signer "dp" in part 1, the responder in
// part 2), or one older than the signer ("recent", from 2022-12-01), in
// the store or in the signature's SignedData, with or without
// id-pkix-ocsp-nocheck; where that list names no one, the hold is
// released. Where no list shows that responder's standing (none, an
// expired one, one under another key), its "good" releases nothing.
TEST(CadesVerifyTest, StoredOcspAnswerCountsAsOpensslReadsItAtTheJudgedTimeAndNow) {
    const long now = static_cast<long>(time(nullptr));
    const long kT = 1672531200;  // 2023-01-01
    const struct {
        std::vector<const char*> answers;
        long judged;
        int expected;
        std::vector<std::pair<long, int>> proven = {};  // long-term: answers proven then, its verdict
        const char* signer = "revoked";
        const char* stored = "inter-before.crl.pem";  // the intermediate's list in the store
        int mode = X509ChainPolicy::revOcsp;
        const char* status = nullptr;  // what openssl ocsp reads in each answer, when not the responder's own
        // A list of the intermediate that speaks for the responder of the
        // answers, in the signature's SignedData (in the store it is among
        // `answers`); the responder, and whether that list revokes it
        // (openssl verify -crl_check).
        const char* carriedList = nullptr;
        const char* responder = nullptr;
        bool responderRevoked = true;
    } cases[] = {
        {{"ocsp-revoked-as-good-shortresp.der"}, now, CryptException::RevocationUnknown},
        {{"ocsp-revoked-as-good-shortresp.der"},
         1671062400,
         CryptException::RevocationUnknown,
         {{1671062400, 0}, {1677715200, CryptException::RevocationUnknown}}},
        {{"ocsp-revoked-lateresp.der"}, now, CryptException::Revoked},
        {{"ocsp-revoked-lateresp.der"}, 1672531200, CryptException::Revoked},
        {{"ocsp-revoked-as-good-shortresp.der", "ocsp-revoked-lateresp.der"}, 1672531200, CryptException::Revoked},
        // The hold released by the CA responder's later "good", judged then
        // and now; the hold alone.
        {{"ocsp-good-dec20.der"}, kT, 0, {{kT, 0}}, "good", "hold-good.crl.pem", X509ChainPolicy::revOcspOrCrl, "good"},
        {{"ocsp-good-dec20.der"}, now, 0, {}, "good", "hold-good.crl.pem", X509ChainPolicy::revOcspOrCrl, "good"},
        {{},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "good",
         "hold-good.crl.pem",
         X509ChainPolicy::revOcspOrCrl},
        // The compromised responder's "good", alone and beside the older
        // "good" of the CA's responder.
        {{"ocsp-good-dec20-compromised.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "good",
         "hold-compromised.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good"},
        {{"ocsp-good-dec20-compromised.der"},
         now,
         CryptException::Revoked,
         {},
         "good",
         "hold-compromised.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good"},
        {{"ocsp-good-dec20-compromised.der", "ocsp-good-dec02.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "good",
         "hold-compromised.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good"},
        // The same list with the CA responder's later "good" beside: it
        // still releases the hold.
        {{"ocsp-good-dec20-compromised.der", "ocsp-good-dec20.der"},
         kT,
         0,
         {{kT, 0}},
         "good",
         "hold-compromised.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good"},
        // The responder's own list, which does not answer for the signer.
        {{"ocsp-dp-good-dec20-part2.der", "part2-compromised.crl.pem"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         nullptr,
         "responder-part2"},
        {{"ocsp-dp-good-dec20-part2-nocheck.der", "part2-compromised.crl.pem"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         nullptr,
         "responder-part2-nocheck"},
        {{"ocsp-dp-good-dec20-part2.der", "part2-compromised.crl.pem"},
         now,
         CryptException::Revoked,
         {},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         nullptr,
         "responder-part2"},
        {{"ocsp-dp-good-dec20-part2.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         "part2-compromised.crl.pem",
         "responder-part2"},
        {{"ocsp-recent-good-dec20-part2.der", "before-recent.crl.pem"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "recent",
         "recent-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         nullptr,
         "responder-part2"},
        {{"ocsp-recent-good-dec20-part2-nocheck.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "recent",
         "recent-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         "before-recent.crl.pem",
         "responder-part2-nocheck"},
        {{"ocsp-dp-good-dec20-part2.der", "part2-empty.crl.pem"},
         kT,
         0,
         {{kT, 0}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         nullptr,
         "responder-part2",
         false},
        {{"ocsp-dp-good-dec20-part2.der"},
         kT,
         0,
         {{kT, 0}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         "part2-empty.crl.pem",
         "responder-part2",
         false},
        // No list that shows the responder's standing: none at all, the
        // signature's expired one (openssl: CRL has expired) or one of the
        // intermediate's name under another key (openssl: unable to get
        // CRL), the hold stands.
        {{"ocsp-dp-good-dec20-part2.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good"},
        {{"ocsp-dp-good-dec20-part2.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         "part2-expired.crl.pem",
         "responder-part2",
         false},
        {{"ocsp-dp-good-dec20-part2.der"},
         kT,
         CryptException::Revoked,
         {{kT, CryptException::Revoked}},
         "dp",
         "part1-hold.crl.pem",
         X509ChainPolicy::revOcspOrCrl,
         "good",
         "part2-otherkey-compromised.crl.pem",
         "responder-part2",
         false},
    };
    // The compromised responder is revoked by the list (openssl verify).
    const std::string responderSays = crypt2test::RunCommand(
        "openssl verify -attime " + std::to_string(kT) + " -crl_check -purpose any -CAfile '" +
        Fixture("chain/root.pem") + "' -untrusted '" + Fixture("chain/inter.pem") + "' -CRLfile '" +
        Fixture("chain/hold-compromised.crl.pem") + "' '" + Fixture("chain/responder-compromised.pem") + "' 2>&1");
    EXPECT_NE(responderSays.find("certificate revoked"), std::string::npos) << responderSays;
    auto isList = [](const char* name) { return std::string(name).find(".crl.pem") != std::string::npos; };
    for (const auto& c : cases) {
        std::string der = SignedWith(c.signer, nullptr, std::string());
        if (c.carriedList != nullptr) der = CarryingList(der, c.carriedList);
        const bool holding = std::string(c.stored) != "inter-before.crl.pem";
        if (c.responder != nullptr) {
            // The list that speaks for the responder, whichever place it has.
            const char* list = c.carriedList;
            for (const char* name : c.answers)
                if (isList(name)) list = name;
            const std::string says = crypt2test::RunCommand(
                "openssl verify -attime " + std::to_string(kT) + " -crl_check -purpose any -CAfile '" +
                Fixture("chain/root.pem") + "' -untrusted '" + Fixture("chain/inter.pem") + "' -CRLfile '" +
                Fixture("chain/" + std::string(list)) + "' '" + Fixture("chain/" + std::string(c.responder) + ".pem") +
                "' 2>&1");
            EXPECT_EQ(c.responderRevoked, says.find("certificate revoked") != std::string::npos) << says;
        }
        if (holding) {
            // openssl cms, reading the list alone: the signer is held. With
            // a list older than the signer in the signature it takes that
            // one and finds the signer good (stricter than it, never more
            // lenient).
            const std::string said = StoredChain(c.stored).OpensslSays(der, c.judged);
            const bool olderCarried = c.carriedList != nullptr && std::string(c.carriedList) == "before-recent.crl.pem";
            EXPECT_EQ(!olderCarried, said.find("certificate revoked") != std::string::npos) << said;
        }
        for (const std::vector<const char*>& order : crypt2test::Orders(c.answers)) {
            std::string names;
            for (const char* name : order) names += std::string(" ") + name;
            SCOPED_TRACE("judged " + std::to_string(c.judged) + ", stored " + c.stored + ":" + names);
            StoredChain chain(c.stored);
            std::vector<QOROcsp2Lib::OcspResponse> decoded;
            std::vector<std::unique_ptr<X509Crl>> lists;
            for (const char* name : order) {
                if (isList(name)) {
                    X509_CRL* list = LoadCrl("chain/" + std::string(name));
                    ASSERT_NE(nullptr, list);
                    lists.emplace_back(new X509Crl(list));
                    X509_CRL_free(list);
                    chain.extra.AddCrl(*lists.back());
                    continue;
                }
                const std::string response = RevocationItem(name, false);
                const bool good = std::string(name) == "ocsp-revoked-as-good-shortresp.der";
                for (const long at : {c.judged, now}) {
                    const std::string out = crypt2test::RunCommand(
                        "openssl ocsp -respin '" + Fixture(std::string("chain/") + name) + "' -CAfile '" +
                        Fixture("chain/root.pem") + "' -issuer '" + Fixture("chain/inter.pem") + "' -cert '" +
                        Fixture("chain/" + std::string(c.signer) + ".pem") + "'" +
                        (at == now ? std::string() : " -attime " + std::to_string(at)) + " 2>&1");
                    const bool verifies = out.find("Response verify OK") != std::string::npos;
                    // The short-lived responder's certificate ended on 2022-12-31.
                    EXPECT_EQ(!good || at < 1672444800, verifies) << out;
                    const std::string status =
                        c.status != nullptr ? std::string(c.status) : std::string(good ? "good" : "revoked");
                    EXPECT_NE(out.find(": " + status), std::string::npos) << out;
                }
                decoded.emplace_back();
                decoded.back().Decode(reinterpret_cast<const unsigned char*>(response.data()),
                                      static_cast<unsigned long>(response.size()));
                chain.extra.AddOcspResponse(decoded.back());
            }
            chain.policy.RevocationMode = c.mode;
            chain.policy.RevocationOption = 1;  // the signer's answer alone
            EXPECT_EQ(c.expected, Verdict(der, chain, c.judged));
            // The long-term build reads the store's lists too (the root's
            // of its intermediate).
            chain.policy.RevocationMode = X509ChainPolicy::revOcspOrCrl;
            for (const auto& [at, code] : c.proven) {
                SCOPED_TRACE("long-term, proven at " + std::to_string(at));
                ValidationDataStore store;
                const X509Certificate inter = Certificate("chain/inter");
                store.AddCertificate(&inter, 1609459200);  // 2021-01-01
                // The root's list of its intermediate, proven at the time.
                X509_CRL* rootList = LoadCrl("chain/root.crl.pem");
                ASSERT_NE(nullptr, rootList);
                const X509Crl rootCrl(rootList);
                X509_CRL_free(rootList);
                store.AddCrl(&rootCrl, c.judged);
                // The list that holds the signer, proven at the time.
                X509_CRL* heldList = holding ? LoadCrl("chain/" + std::string(c.stored)) : nullptr;
                ASSERT_EQ(holding, heldList != nullptr);
                std::unique_ptr<X509Crl> heldCrl(heldList != nullptr ? new X509Crl(heldList) : nullptr);
                X509_CRL_free(heldList);
                if (heldCrl) store.AddCrl(heldCrl.get(), c.judged);
                for (const QOROcsp2Lib::OcspResponse& response : decoded) store.AddOcsp(&response, at);
                for (const auto& list : lists) store.AddCrl(list.get(), c.judged);
                VerifierCades verifier;
                chain.Judging(verifier, c.judged);
                SignedCades2 cades(Array(kContent));
                EXPECT_EQ(code, Outcome([&] {
                              cades.Decode(Array(der));
                              cades.Verify(verifier, &store, SignedCades2::cptCades2None);
                          }));
            }
        }
    }
}

// The ordinary CMS and CAdES verdicts with a verify time an hour before the
// lapsed intermediate's certificate expired (a B-T's time; the fixture's
// run made it expire an hour before it ran) over a signature of its leaf:
// an empty list signed with the retired key since, dated two hours before
// the expiry, or the CA's own "good" of that date,
// says nothing (openssl cms now: certificate has expired; with -attime it
// verifies). The long-term verdict takes the list where the store proves it
// existed while the CA was valid, not where it is proven only now.
TEST(CadesVerifyTest, AnswerOfAnIssuerThatExpiredSinceCountsOnlyWithProof) {
    // Judged from the fixture's own dates, not the clock: the test may run
    // long after the fixture was made.
    const long expiry = static_cast<long>(Certificate("chain/lapsed-inter").GetNotAfter());
    const long judged = expiry - 3600;
    const std::string der = SignedWith("lapsed-revoked", nullptr, std::string());
    const std::string message = Write("lapsed.der", der);
    const std::string content = Write("lapsed.bin", kContent);
    // openssl cms takes the intermediate and the lists with the anchors.
    const std::string anchors =
        Write("lapsed-anchors.pem", ReadFile(Fixture("chain/root.pem")) + ReadFile(Fixture("chain/lapsed-inter.pem")) +
                                        ReadFile(Fixture("chain/root.crl.pem")) +
                                        ReadFile(Fixture("chain/lapsed-empty.crl.pem")));
    for (const long at : {0L, judged}) {
        const std::string out = crypt2test::RunCommand(
            "openssl cms -verify -binary -inform DER -in '" + message + "' -content '" + content + "' -CAfile '" +
            anchors + "' -crl_check_all -purpose any" + (at != 0 ? " -attime " + std::to_string(at) : std::string()) +
            " -out /dev/null 2>&1");
        EXPECT_EQ(at != 0, out.find("Verification successful") != std::string::npos) << out;
        if (at == 0) {
            EXPECT_NE(out.find("certificate has expired"), std::string::npos) << out;
        }
    }
    const struct {
        const char* answer;
        int mode;
    } cases[] = {{"lapsed-empty.crl.pem", X509ChainPolicy::revCrl}, {"ocsp-lapsed-good.der", X509ChainPolicy::revOcsp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        StoredChain chain("root.crl.pem");
        chain.extra.AddCertificate(Certificate("chain/lapsed-inter"));
        const std::string item = RevocationItem(c.answer, false);
        QOROcsp2Lib::OcspResponse response;
        X509_CRL* list = nullptr;
        if (c.mode == X509ChainPolicy::revOcsp) {
            response.Decode(reinterpret_cast<const unsigned char*>(item.data()),
                            static_cast<unsigned long>(item.size()));
            chain.extra.AddOcspResponse(response);
        } else {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(item.data());
            list = d2i_X509_CRL(nullptr, &p, static_cast<long>(item.size()));
            ASSERT_NE(nullptr, list);
            chain.extra.AddCrl(X509Crl(list));
        }
        chain.policy.RevocationMode = c.mode;
        chain.policy.RevocationOption = 1;  // the signer's answer alone
        EXPECT_EQ(CryptException::RevocationUnknown, Verdict(der, chain, judged));
        if (list == nullptr) continue;
        const X509Crl crl(list);
        X509_CRL_free(list);
        // A minute after the list's date, while the CA was valid; and now.
        const long now = static_cast<long>(time(nullptr));
        for (const auto& [proven, code] :
             {std::pair<long, int>{expiry - 2 * 3600 + 60, 0}, {now, CryptException::RevocationUnknown}}) {
            SCOPED_TRACE("long-term, the list proven " + std::to_string(proven - expiry) + " s after the CA expired");
            ValidationDataStore store;
            const X509Certificate inter = Certificate("chain/lapsed-inter");
            store.AddCertificate(&inter, 1609459200);
            X509_CRL* rootList = LoadCrl("chain/root.crl.pem");
            ASSERT_NE(nullptr, rootList);
            const X509Crl rootCrl(rootList);
            X509_CRL_free(rootList);
            store.AddCrl(&rootCrl, judged);
            store.AddCrl(&crl, proven);
            chain.policy.RevocationMode = X509ChainPolicy::revCrl;
            VerifierCades verifier;
            chain.Judging(verifier, judged);
            SignedCades2 cades(Array(kContent));
            EXPECT_EQ(code, Outcome([&] {
                          cades.Decode(Array(der));
                          cades.Verify(verifier, &store, SignedCades2::cptCades2None);
                      }));
        }
    }
}
