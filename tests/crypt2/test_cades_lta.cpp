// Long-term CAdES verification over signatures made by the independent
// generator: levels, archive time-stamps checked earliest first, the
// imprint input rebuilt as openssl's time-stamp check accepts it, the
// proof-of-existence times that move back, and the failures a changed
// signature gives.
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "CmsTestSupport.h"
#include "LtaTestSupport.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspResponse.h"
#include "qortsp2/TspException.h"

using namespace QORCrypt2Lib;
using cmstest::Array;
using cmstest::String;

namespace {

const long kDay = 86400;

// A time `days` before some moment of the window [from, to]: the window is
// two readings of the clock around what set it (the generator's run, a
// verification), so that no delay of a busy machine moves it out.
void ExpectDaysBefore(long days, long from, long to, long value) {
    EXPECT_LE(from - days * kDay, value) << days << " days before";
    EXPECT_GE(to - days * kDay, value) << days << " days before";
}

using crypt2test::Outcome;

int CodeOf(const TimeStampVerificationData& data) {
    return data.GetException() != nullptr ? data.GetException()->GetErrorNumber() : 0;
}

std::string Content() { return crypt2test::ReadFile(crypt2test::Fixture("cades-lta/content.txt")); }

class CadesLtaTest : public ::testing::Test {
protected:
    void SetUp() override {
        trust.AddCertificate(cmstest::Certificate("cades-lta/root"));
        policy.SetTrustStore(&trust);
        // Chains from the signature's own data and the proofs in the store.
        policy.ChainBuildMode = X509ChainPolicy::cptChainBuildSuppliedValData;
        verifier.SetChainPolicy(&policy);
        verifier.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
    }

    std::unique_ptr<SignedCades2> Load(const std::string& kind, bool withContent = false) {
        std::unique_ptr<SignedCades2> out(withContent ? new SignedCades2(Array(Content())) : new SignedCades2());
        out->Decode(Array(ltatest::Signature(kind)));
        return out;
    }

    X509MemoryStore trust;
    X509ChainPolicy policy;
    VerifierCades verifier;
    ValidationDataStore store;
};

}  // namespace

TEST_F(CadesLtaTest, LevelsAsTheSignatureCarriesThem) {
    const struct {
        const char* kind;
        SignedCades2::cptCadesType level;
    } cases[] = {
        {"b", SignedCades2::cptCades2B},     {"t", SignedCades2::cptCades2T},      {"lt", SignedCades2::cptCades2LT},
        {"lta", SignedCades2::cptCades2LTA}, {"lta2", SignedCades2::cptCades2LTA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<SignedCades2> cades = Load(c.kind);
        ASSERT_EQ(1u, cades->GetSignerInfoCount());
        EXPECT_EQ(c.level, cades->GetSignerInfo(0)->GetCades2Type());
    }
    EXPECT_EQ(2u, Load("lta2")->GetSignerInfo(0)->GetArchiveTimeStamps().GetSize());

    // A signature policy without a time-stamp is none of the long-term
    // levels.
    SignerCades signer(cmstest::Signer("pki/signer-rsa"));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    SignaturePolicy policy(Array(crypt2test::ReadFile(crypt2test::Fixture("sigpolicy/good.der"))));
    signer.m_pSignaturePolicy = &policy;
    SignedCades epes(Array(Content()));
    epes.Sign(signer, SignedCades::cptCadesEpes, 0);
    SignedCades2 read;
    read.Decode(epes.Encode());
    ASSERT_EQ(1u, read.GetSignerInfoCount());
    EXPECT_EQ(SignedCades2::cptCades2None, read.GetSignerInfo(0)->GetCades2Type());
}

TEST_F(CadesLtaTest, IndependentLtaSignatureVerifiesWithEveryArchiveEntry) {
    for (const char* kind : {"lta", "lta2", "lta-detached", "index-v1"}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<SignedCades2> cades = Load(kind, std::string(kind) == "lta-detached");
        ValidationDataStore poe;
        ASSERT_EQ(0, Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
        const SignedCades2::SignerInfo* signer = cades->GetSignerInfo(0);
        EXPECT_EQ(0x3F, signer->m_nVerified);
        const qorstd::QORVector<TimeStampVerificationData>* archives = signer->GetArchiveVerificationData();
        ASSERT_NE(nullptr, archives);
        ASSERT_EQ(signer->GetArchiveTimeStamps().GetSize(), archives->GetSize());
        for (size_t i = 0; i < archives->GetSize(); ++i) {
            EXPECT_EQ(0, CodeOf((*archives)[i])) << "entry " << i;
            EXPECT_NE(nullptr, (*archives)[i].GetChain()) << "entry " << i;
        }
        // The signer certificate was judged when the signature time-stamp
        // proves the signature existed, 300 days ago.
        ASSERT_NE(nullptr, signer->GetVerificationData()->GetVerifyTime());
        const ltatest::GeneratorRun run = ltatest::RunOf(kind);
        ExpectDaysBefore(300, run.from, run.to, *signer->GetVerificationData()->GetVerifyTime());
    }
}

TEST_F(CadesLtaTest, ArchiveTimeStampsAreCheckedEarliestFirstAndMoveProofsBack) {
    std::unique_ptr<SignedCades2> cades = Load("lta2");
    const ltatest::GeneratorRun run = ltatest::RunOf("lta2");
    SignedCades2::SignerInfo* signer = cades->GetSignerInfo(0);
    // The caller's store takes the proofs when its chain policy builds from
    // stores.
    policy.ChainBuildMode = X509ChainPolicy::cptChainBuildSuppliedValData;
    const long verifiedFrom = static_cast<long>(time(nullptr));
    ASSERT_EQ(0, Outcome([&] {
                  signer->VerifyDigest(Array(ltatest::Sha(Content())), verifier, &store, SignedCades2::cptCades2None);
              }));
    const long verifiedTo = static_cast<long>(time(nullptr));
    const qorstd::QORVector<TimeStampVerificationData>& archives = *signer->GetArchiveVerificationData();
    ASSERT_EQ(2u, archives.GetSize());
    ExpectDaysBefore(200, run.from, run.to, static_cast<long>(archives[0].GetTimeStamp()->GetTime()));
    ExpectDaysBefore(100, run.from, run.to, static_cast<long>(archives[1].GetTimeStamp()->GetTime()));
    // Each is judged at the proof the store holds when its turn comes: the
    // verification time for both; the later one then proves the earlier
    // one existed at its own time.
    ASSERT_NE(nullptr, archives[0].GetVerifyTime());
    ExpectDaysBefore(0, verifiedFrom, verifiedTo, *archives[0].GetVerifyTime());
    ASSERT_NE(nullptr, archives[1].GetVerifyTime());
    ExpectDaysBefore(0, verifiedFrom, verifiedTo, *archives[1].GetVerifyTime());
    long t = 0;
    ASSERT_TRUE(store.GetPOEArchiveTimeStamp(archives[0].GetTimeStamp(), &t));
    ExpectDaysBefore(100, run.from, run.to, t);
    ASSERT_TRUE(store.GetPOEArchiveTimeStamp(archives[1].GetTimeStamp(), &t));
    ExpectDaysBefore(0, verifiedFrom, verifiedTo, t);

    ASSERT_TRUE(store.GetPOEHash(&signer->m_aSignature, &t));
    ExpectDaysBefore(300, run.from, run.to, t);
    const X509Certificate tsa = cmstest::Certificate("cades-lta/tsa");
    ASSERT_TRUE(store.GetPOECertificate(&tsa, &t));
    ExpectDaysBefore(200, run.from, run.to, t);
    ASSERT_EQ(1u, store.GetCrls().GetSize());
    ExpectDaysBefore(200, run.from, run.to, store.GetCrls()[0].GetPOE());
}

TEST_F(CadesLtaTest, RebuiltImprintInputIsWhatTheTokenCoversForOpenssl) {
    for (const char* kind : {"lta", "lta-detached", "lta2"}) {
        SCOPED_TRACE(kind);
        std::unique_ptr<SignedCades2> cades = Load(kind);
        const SignedCades2::SignerInfo* signer = cades->GetSignerInfo(0);
        const std::string contentHash = ltatest::Sha(Content());
        const qorstd::QORArray<unsigned char> hash = Array(contentHash);
        for (int n = 1; n <= static_cast<int>(signer->GetArchiveTimeStamps().GetSize()); ++n) {
            SCOPED_TRACE(n);
            const std::string tokenDer = ltatest::Token(kind, n);
            SignedCades2 token;
            token.Decode(Array(tokenDer));
            const ATSHashIndexV3Attribute index =
                token.GetSignerInfo(0)->ParseATSHashIndexV3(token.GetSignerInfo(0)->GetATSHashIndexV3());
            const std::string input = String(signer->BuildArchiveImprintInput(index, &hash, CryptHash::cptHashSHA256));
            EXPECT_EQ(ltatest::ArchiveInput(kind, n), input);
            const std::string inputFile = cmstest::Write(std::string(kind) + "-input", input);
            const std::string tokenFile = cmstest::Write(std::string(kind) + "-token", tokenDer);
            const std::string out =
                crypt2test::RunCommand("openssl ts -verify -data '" + inputFile + "' -in '" + tokenFile +
                                       "' -token_in -CAfile '" + crypt2test::Fixture("cades-lta/root.pem") +
                                       "' -untrusted '" + crypt2test::Fixture("cades-lta/tsa.pem") + "' 2>&1");
            EXPECT_NE(std::string::npos, out.find("Verification: OK")) << out;
        }
    }
}

TEST_F(CadesLtaTest, ChangedSignaturesFailTheirArchiveTimeStamps) {
    const struct {
        const char* kind;
        int first, second;  // codes of the archive entries, earliest first (-1: no entry)
        int outcome;        // of the verification as a whole
    } cases[] = {
        {"cert-removed", CryptException::AtsHashIndexCertificatesMismatch, -1,
         0},  // a listed certificate gone from the SignedData
        {"certval-changed", CryptException::AtsHashIndexUnsignedAttrsMismatch, -1,
         0},  // the certificate-values attribute changed
        {"ats1-changed", 0, CryptException::AtsHashIndexUnsignedAttrsMismatch,
         0},  // the second one covered a first that was replaced
        {"alg-mismatch", CryptException::AtsHashIndexAlgorithmMismatch, -1, 0},  // SHA-512 imprint, SHA-256 index
        {"no-index", CryptException::DecodingError, -1, 0},                      // a token without ats-hash-index
        // Without the CRL no certificate's revocation status is known at
        // the proven times either.
        {"crl-dropped", CryptException::AtsHashIndexCrlsMismatch, -1, CryptException::RevocationUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<SignedCades2> cades = Load(c.kind);
        ValidationDataStore poe;
        EXPECT_EQ(c.outcome, Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
        const SignedCades2::SignerInfo* signer = cades->GetSignerInfo(0);
        const qorstd::QORVector<TimeStampVerificationData>* archives = signer->GetArchiveVerificationData();
        ASSERT_NE(nullptr, archives);
        ASSERT_EQ(c.second < 0 ? 1u : 2u, archives->GetSize());
        EXPECT_EQ(c.first, CodeOf((*archives)[0]));
        if (c.second >= 0) {
            EXPECT_EQ(c.second, CodeOf((*archives)[1]));
        }
        // A failed archive time-stamp never sets its bit, whatever else
        // passed.
        EXPECT_EQ(0, signer->m_nVerified & 0x20);
        if (c.outcome == 0) {
            EXPECT_EQ(0x1F, signer->m_nVerified);
        }
    }
}

// A revoked signer's long-term signature never verifies as good: a list in
// the signature that answers for the signer's certificate revokes it; one
// that cannot (openssl refuses each as out of scope, delta without base or
// unusable) leaves its status unknown.
TEST_F(CadesLtaTest, RevokedSignerAgainstTheListInTheSignature) {
    const struct {
        const char* crl;
        int openssl;  // openssl verify -crl_check -extended_crl of the signer now
        int outcome;
    } cases[] = {
        {"revoked.crl.der", 23, CryptException::Revoked},
        {"revoked-onlyca.crl.der", 44, CryptException::RevocationUnknown},
        // openssl reads the entry, and so does the judgement; but a list of
        // some reasons alone tells no certificate good, so the time-stamp
        // authority's certificate under the same root stays unknown, and
        // that is what the signature reports.
        {"revoked-somereasons.crl.der", 23, CryptException::RevocationUnknown},
        {"revoked-critical.crl.der", 36, CryptException::RevocationUnknown},
        {"revoked-delta.crl.der", 3, CryptException::RevocationUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crl);
        std::string pem = crypt2test::Fixture("cades-lta/" + std::string(c.crl));
        pem.replace(pem.size() - 3, 3, "pem");
        const std::string out = crypt2test::RunCommand(
            "openssl verify -crl_check -extended_crl -CAfile '" + crypt2test::Fixture("cades-lta/root.pem") +
            "' -CRLfile '" + pem + "' '" + crypt2test::Fixture("cades-lta/signer.pem") + "' 2>&1");
        EXPECT_NE(std::string::npos, out.find("error " + std::to_string(c.openssl) + " at")) << out;
        std::unique_ptr<SignedCades2> cades(new SignedCades2());
        cades->Decode(Array(ltatest::Signature("lta", c.crl)));
        ValidationDataStore poe;
        EXPECT_EQ(c.outcome, Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
        EXPECT_NE(0x3F, cades->GetSignerInfo(0)->m_nVerified);
    }
}

// Two genuine lists of the root: the empty one issued 290 days ago
// (root.crl.der) and one that revokes the signer from 350 days ago. Which
// of them the signature carries and which the caller's store holds (proven
// now) changes nothing: the signer is revoked (openssl, given both: 23).
TEST_F(CadesLtaTest, RevokedSignerBesideAnOlderGenuineList) {
    const std::string root = crypt2test::Fixture("cades-lta/root.pem");
    const std::string signerPem = crypt2test::Fixture("cades-lta/signer.pem");
    const std::string empty = cmstest::Write("root-empty.crl.pem", std::string());
    const std::string out = crypt2test::RunCommand(
        "openssl crl -inform DER -in '" + crypt2test::Fixture("cades-lta/root.crl.der") + "' -out '" + empty +
        "' && openssl verify -crl_check -CAfile '" + root + "' -CRLfile '" + empty + "' -CRLfile '" +
        crypt2test::Fixture("cades-lta/revoked.crl.pem") + "' '" + signerPem + "' 2>&1");
    EXPECT_NE(std::string::npos, out.find("error 23 at")) << out;
    const struct {
        const char* carried;  // the list in the signature (empty: root.crl.der)
        const char* stored;   // the list in the caller's store
    } cases[] = {{"", "revoked.crl.der"}, {"revoked.crl.der", "root.crl.der"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("carried ") + (*c.carried ? c.carried : "root.crl.der") + ", stored " + c.stored);
        std::unique_ptr<SignedCades2> cades(new SignedCades2());
        cades->Decode(Array(ltatest::Signature("lta", c.carried)));
        const std::string der = crypt2test::ReadFile(crypt2test::Fixture("cades-lta/" + std::string(c.stored)));
        const X509Crl crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
        ValidationDataStore poe;
        poe.AddCrl(&crl, static_cast<long>(time(nullptr)));
        EXPECT_EQ(CryptException::Revoked,
                  Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
    }
}

TEST_F(CadesLtaTest, SignerCertificateWithoutProofIsJudgedAtTheVerificationTime) {
    std::unique_ptr<SignedCades2> cades = Load("lta");
    const X509Crl crl = cades->GetCrls()[0];
    const long before = static_cast<long>(time(nullptr));
    store.AddCrl(&crl, before);
    ASSERT_EQ(0, Outcome([&] { cades->VerifySignerCertificate(verifier, &store); }));
    const long after = static_cast<long>(time(nullptr));
    const long* judged = cades->GetSignerInfo(0)->GetVerificationData()->GetVerifyTime();
    ASSERT_NE(nullptr, judged);
    EXPECT_GE(*judged, before);
    EXPECT_LE(*judged, after);

    // At a given time, before the certificates existed, the check fails.
    VerifierCades early(verifier);
    early.SetVerifyTime(before - 500 * kDay);
    EXPECT_NE(0, Outcome([&] { cades->VerifySignerCertificate(early, &store); }));
}

TEST_F(CadesLtaTest, OptionsAndStoresSteerTheVerification) {
    std::unique_ptr<SignedCades2> cades = Load("lta");
    VerifierCades noPolicy;
    noPolicy.SetVerifyOption(VerifierCms::cptVerifyWholeChain);
    EXPECT_EQ(CryptException::InvalidParameter,
              Outcome([&] { cades->Verify(noPolicy, &store, SignedCades2::cptCades2None); }));
    EXPECT_EQ(nullptr, cades->GetSignerInfo(0)->GetArchiveVerificationData());

    // A chain policy that does not build from stores leaves the caller's
    // store alone.
    policy.ChainBuildMode = 0x2;
    Outcome([&] { cades->Verify(verifier, &store, SignedCades2::cptCades2None); });
    EXPECT_TRUE(store.GetHashes().IsEmpty());
    EXPECT_TRUE(store.GetCertificates().IsEmpty());

    // Asked for level T, the archive time-stamps are not looked at, nor is
    // the SignedData's own validation data taken: the CRL comes from the
    // caller's store.
    policy.ChainBuildMode = X509ChainPolicy::cptChainBuildSuppliedValData;
    const X509Crl crl = cades->GetCrls()[0];
    store.AddCrl(&crl, static_cast<long>(time(nullptr)));
    EXPECT_EQ(0, Outcome([&] { cades->Verify(verifier, &store, SignedCades2::cptCades2T); }));
    EXPECT_EQ(nullptr, cades->GetSignerInfo(0)->GetArchiveVerificationData());
    EXPECT_EQ(0x1F, cades->GetSignerInfo(0)->m_nVerified);
    EXPECT_TRUE(store.GetArchiveTimeStamps().IsEmpty());

    SignedCades2 empty;
    EXPECT_EQ(CryptException::NoMessage, Outcome([&] { empty.Verify(verifier, &store, SignedCades2::cptCades2None); }));
}

TEST_F(CadesLtaTest, ArchiveTimeStampThatHoldsNoTokenIsRefusedCleanly) {
    // The attribute is kept while its token is decoded; a failed decode
    // must free it once, not twice.
    for (const std::string& value : {std::string("\x30\x03\x02\x01\x05", 5), std::string("\x30\x00", 2)}) {
        ltatest::AttributePtr attribute(X509Attribute::CreateAttribute(
            "0.4.0.1733.2.4", V_ASN1_SEQUENCE, reinterpret_cast<const unsigned char*>(value.data()),
            static_cast<int>(value.size())));
        EXPECT_NE(0, Outcome([&] { TimeStampAttribute decoded(attribute.get()); }));
        EXPECT_NE(0, Outcome([&] {
                      TimeStampAttribute decoded{Array(ltatest::Tlv(
                          0x30, std::string("\x06\x06\x04\x00\x8d\x45\x02\x04", 8) + ltatest::Tlv(0x31, value)))};
                  }));
    }
}

// An authentic OCSP response that dates the signer's revocation before the
// signature time-stamp keeps saying so once it is superseded, or once its
// responder's certificate has expired, or when its responder's clock ran
// behind (produced before its certificate's notBefore): the root's older
// empty list the signature carries hides none, in any order of the
// responses in the caller's store (openssl ocsp, at the response's
// producedAt or now, whichever its responder was certified at: verify OK,
// revoked).
TEST_F(CadesLtaTest, RevokingOcspResponseHoldsOnceSupersededOrItsResponderExpired) {
    const std::string root = crypt2test::Fixture("cades-lta/root.pem");
    const std::string signerPem = crypt2test::Fixture("cades-lta/signer.pem");
    const std::vector<std::vector<std::string>> cases = {{"ocsp-revoked-stale.der"},
                                                         {"ocsp-revoked-shortresp.der"},
                                                         {"ocsp-revoked-stale.der", "ocsp-revoked-shortresp.der"},
                                                         {"ocsp-revoked-lateresp.der"},
                                                         {"ocsp-revoked-lateresp.der", "ocsp-revoked-shortresp.der"}};
    for (const auto& names : cases) {
        std::vector<std::unique_ptr<QOROcsp2Lib::OcspResponse>> responses;
        for (const std::string& name : names) {
            const std::string path = crypt2test::Fixture("cades-lta/" + name);
            const std::string der = crypt2test::ReadFile(path);
            responses.emplace_back(new QOROcsp2Lib::OcspResponse);
            responses.back()->Decode(reinterpret_cast<const unsigned char*>(der.data()),
                                     static_cast<unsigned long>(der.size()));
            const std::string ocsp = "openssl ocsp -respin '" + path + "' -CAfile '" + root + "' -issuer '" + root +
                                     "' -cert '" + signerPem + "'";
            std::string out = crypt2test::RunCommand(ocsp + " -attime " +
                                                     std::to_string(responses.back()->GetProducedAt()) + " 2>&1");
            if (out.find("Response verify OK") == std::string::npos) out = crypt2test::RunCommand(ocsp + " 2>&1");
            EXPECT_NE(std::string::npos, out.find("Response verify OK")) << out;
            EXPECT_EQ("revoked", crypt2test::OcspStatusLine(out, signerPem)) << out;
        }
        std::vector<size_t> positions;
        for (size_t i = 0; i < responses.size(); ++i) positions.push_back(i);
        for (const std::vector<size_t>& order : crypt2test::Orders(positions)) {
            std::string trace;
            for (size_t i : order) trace += names[i] + " ";
            SCOPED_TRACE(trace);
            std::unique_ptr<SignedCades2> cades = Load("lta");
            ValidationDataStore poe;
            for (size_t i : order) poe.AddOcsp(responses[i].get(), static_cast<long>(time(nullptr)));
            EXPECT_EQ(CryptException::Revoked,
                      Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
        }
    }
}

// The same responses carried by the signature itself, as other revocation
// information of its SignedData (RFC 5940) that its archive time-stamp
// lists, in every order of the revocation choices: beside the root's older
// empty list, judged with CRLs or with OCSP or CRLs; or alone, where no list
// speaks for the signer and the time-stamp authority's certificate has a
// "good" answer of its own beside them, judged with OCSP (or CRLs).
// openssl cms reads the SignedData's lists and no response: it finds the
// signer good by the root's list, and cannot check it without one.
TEST_F(CadesLtaTest, RevokingOcspResponsesTheSignedDataCarries) {
    const std::vector<int> crlModes = {X509ChainPolicy::revCrl, X509ChainPolicy::revOcspOrCrl};
    const std::vector<int> ocspModes = {X509ChainPolicy::revOcsp, X509ChainPolicy::revOcspOrCrl};
    const struct {
        const char* crl;  // the list in the SignedData and the revocation values ("none": no list)
        std::vector<std::string> ocsps;
        std::vector<int> modes;
    } cases[] = {
        {"root.crl.der", {"ocsp-revoked-stale.der"}, crlModes},
        {"root.crl.der", {"ocsp-revoked-shortresp.der"}, crlModes},
        {"root.crl.der", {"ocsp-revoked-stale.der", "ocsp-revoked-shortresp.der"}, crlModes},
        {"root.crl.der", {"ocsp-revoked-lateresp.der"}, crlModes},
        {"none", {"ocsp-revoked-lateresp.der", "ocsp-tsa-good.der"}, ocspModes},
        {"none", {"ocsp-revoked-stale.der", "ocsp-tsa-good.der"}, ocspModes},
        {"none", {"ocsp-revoked-shortresp.der", "ocsp-tsa-good.der"}, ocspModes},
        {"none", {"ocsp-revoked-stale.der", "ocsp-revoked-shortresp.der", "ocsp-tsa-good.der"}, ocspModes},
    };
    const std::string root = crypt2test::Fixture("cades-lta/root.pem");
    for (const auto& c : cases) {
        std::string trace = c.crl;
        for (const std::string& name : c.ocsps) trace += " " + name;
        SCOPED_TRACE(trace);
        const bool withList = std::string(c.crl) != "none";
        const std::string der = ltatest::Signature("lta", c.crl, c.ocsps);
        const std::string file = cmstest::Write("carried-ocsp.p7s", der);
        const std::string checked =
            crypt2test::RunCommand("openssl cms -verify -binary -inform DER -in '" + file + "' -CAfile '" + root +
                                   "' -crl_check_all -out /dev/null 2>&1");
        EXPECT_EQ(withList, checked.find("Verification successful") != std::string::npos) << checked;

        std::vector<size_t> positions;
        for (size_t i = 0; i < c.ocsps.size() + (withList ? 1 : 0); ++i) positions.push_back(i);
        for (int mode : c.modes) {
            policy.RevocationMode = mode;
            for (const std::vector<size_t>& order : crypt2test::Orders(positions)) {
                std::string placed;
                for (size_t i : order) placed += std::to_string(i) + " ";
                SCOPED_TRACE("mode " + std::to_string(mode) + ", choices in the order " + placed);
                std::unique_ptr<SignedCades2> cades(new SignedCades2());
                cades->Decode(Array(ltatest::WithRevocationChoicesInOrder(der, order)));
                ASSERT_EQ(c.ocsps.size(), cades->GetOcspResponses().GetSize());
                ASSERT_EQ(withList ? 1u : 0u, cades->GetCrls().GetSize());
                ASSERT_EQ(SignedCades2::cptCades2LTA, cades->GetSignerInfo(0)->GetCades2Type());
                ValidationDataStore poe;
                EXPECT_EQ(CryptException::Revoked,
                          Outcome([&] { cades->Verify(verifier, &poe, SignedCades2::cptCades2None); }));
                // The archive time-stamp lists the responses and verifies.
                const qorstd::QORVector<TimeStampVerificationData>* archives =
                    cades->GetSignerInfo(0)->GetArchiveVerificationData();
                ASSERT_NE(nullptr, archives);
                ASSERT_EQ(1u, archives->GetSize());
                EXPECT_EQ(0, CodeOf((*archives)[0]));
                if (!withList) {
                    // Judged with CRLs, where no list answers for it, the
                    // signer's certificate alone is revoked too.
                    policy.RevocationMode = X509ChainPolicy::revCrl;
                    EXPECT_EQ(CryptException::Revoked,
                              Outcome([&] { cades->VerifySignerCertificate(verifier, &poe); }));
                    policy.RevocationMode = mode;
                }
            }
        }
    }
}
