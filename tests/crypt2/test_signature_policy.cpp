// Signature-policy documents made by the fixture's own DER writer, decoded
// by the library and applied by the policy verifier.
#include <openssl/objects.h>

#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignaturePolicy.h"
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"
#include "qorcrypt2/x509/X509Store.h"

using namespace QORCrypt2Lib;
using namespace crypt2test;

namespace {

// Takes pointer and length from the string, so bytes after an embedded zero, common in DER, are
// kept. An empty string gives an empty array, which the refusal test needs for its "empty" row.
qorstd::QORArray<unsigned char> Array(const std::string& bytes) {
    qorstd::QORArray<unsigned char> out;
    out.Append(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return out;
}

// The short name alone picks the document: "good" becomes sigpolicy/good.der below the fixture
// directory.
qorstd::QORArray<unsigned char> PolicyBytes(const std::string& name) {
    return Array(ReadFile(Fixture("sigpolicy/" + name + ".der")));
}

// Decoding happens in the constructor, so a CryptException for a bad document comes out of this
// call. Tests that expect such an exception must call it inside FailureOf.
SignaturePolicy Load(const std::string& name) { return SignaturePolicy(PolicyBytes(name)); }

// A code of 0 with an empty detail means that nothing was thrown. The case tables rely on this and
// list 0 and "" for rows that should succeed.
struct Failure {
    int code = 0;
    std::string detail;
};

// Runs the callable and turns a CryptException into plain values that can be compared, which lets
// one table hold both passing and failing rows. Other exception types are not caught here and
// reach the test framework as a test failure. The library's wide message is narrowed so that the
// expected details can be ordinary string literals.
template <class F>
Failure FailureOf(F&& f) {
    Failure out;
    try {
        f();
    } catch (const CryptException& e) {
        out.code = e.GetErrorNumber();
        out.detail = Narrow(e.GetErrorMessage().c_str());
    }
    return out;
}

// Answers the verifier's questions from plain public fields instead of a real signature. The
// defaults satisfy the rules of the "good" policy, so a test changes just the field whose effect
// it wants to see, and does so before it calls the verifier.
class FakeSigner : public SignaturePolicySigner {
public:
    bool HasSignedAttribute(const qorstd::QORString& oid) const override { return Has(signedAttrs, oid); }
    bool HasUnsignedAttribute(const qorstd::QORString& oid) const override { return Has(unsignedAttrs, oid); }
    qorstd::QORString GetHashAlgorithmOID() const override { return qorstd::QORString(hashOid.c_str()); }
    size_t GetSigningCertificateIdCount() const override { return certIds; }
    // Builds a new list on each call from tsaHashNames. That list starts empty, so the signer
    // reports no time stamp digests until a test fills it in.
    qorstd::QORVector<qorstd::QORString> GetTimeStampCertificateHashNames() const override {
        qorstd::QORVector<qorstd::QORString> out;
        for (const auto& n : tsaHashNames) out.Add(qorstd::QORString(n.c_str()));
        return out;
    }

    // This is the one signed attribute that the "good" policy mandates. Clearing the list is how a
    // test makes a signer without a signing time.
    std::vector<std::string> signedAttrs{"1.2.840.113549.1.9.5"};
    std::vector<std::string> unsignedAttrs;
    std::string hashOid = "2.16.840.1.101.3.4.2.1";
    size_t certIds = 1;
    std::vector<std::string> tsaHashNames;

private:
    // Compares the dotted text exactly, one entry after another; an empty list gives false.
    static bool Has(const std::vector<std::string>& list, const qorstd::QORString& oid) {
        for (const auto& s : list)
            if (oid == s.c_str()) return true;
        return false;
    }
};

// Stands in for the CMS container. Detached content and two certificates are what the "good" and
// "variant-external" rules accept, so the defaults describe a container that passes.
class FakeContainer : public SignaturePolicyContainer {
public:
    bool IsDetached() const override { return detached; }
    size_t GetCertificateCount() const override { return certificates; }
    bool detached = true;
    size_t certificates = 2;
};

// Gives midnight UTC at the start of the day, whatever the time zone of the machine, because
// timegm ignores the local zone and the zeroed struct leaves the clock fields at 0. struct tm
// counts years from 1900 and months from 0: Utc(2020, 1, 1) stores 120, 0 and 1 and returns
// 1577836800.
time_t Utc(int y, int mo, int d) {
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    return timegm(&t);
}

}  // namespace

// Walks the whole decoded tree of one document. The ASSERT checks stand in front of pointers and
// list elements that are used afterwards, so an absent rule ends the test instead of crashing it.
TEST(SignaturePolicyTest, DecodesEveryRuleOfTheDocument) {
    const SignaturePolicy policy = Load("good");
    EXPECT_EQ(policy.GetHashAlgorithmName(), "sha256");
    EXPECT_EQ(policy.GetHashAlgorithmOID(), "2.16.840.1.101.3.4.2.1");
    // The strings are compared exactly, so good.hash has to hold the bare hex digits in the letter
    // case of GetHashValueHex, with no line break at the end.
    EXPECT_EQ(std::string(policy.GetHashValueHex().c_str()), ReadFile(Fixture("sigpolicy/good.hash")));
    EXPECT_EQ(policy.GetOID(), "1.2.3.4.99.1");
    EXPECT_EQ(policy.GetDateOfIssue(), Utc(2020, 1, 1));
    EXPECT_EQ(policy.GetIssuerName().GetCommonName(), L"Test Policy Authority");
    EXPECT_EQ(policy.GetIssuerName().GetOrganization(), L"Pelmora");
    EXPECT_EQ(policy.GetURI(), "http://policy.example/p1");
    EXPECT_EQ(policy.GetFieldOfApplication(), L"Pelmora tests");
    EXPECT_EQ(policy.GetDER().GetSize(), PolicyBytes("good").GetSize());

    const SignatureValidationPolicy& rules = policy.GetSignatureValidationPolicy();
    EXPECT_EQ(rules.GetNotBefore(), Utc(2020, 1, 1));
    EXPECT_EQ(rules.GetNotAfter(), Utc(2099, 12, 31));
    const CommonRules& common = rules.GetCommonRules();
    ASSERT_NE(common.GetSignerRules(), nullptr);
    // A null pointer means that the document says nothing about external data. That differs from a
    // pointer to 0, which "variant-internal" gives.
    EXPECT_EQ(common.GetSignerRules()->GetExternalSignedData(), nullptr);
    ASSERT_EQ(common.GetSignerRules()->GetMandatedSignedAttr().GetSize(), 1u);
    EXPECT_EQ(common.GetSignerRules()->GetMandatedSignedAttr()[0], "1.2.840.113549.1.9.5");
    // The value 1 is the signerOnly requirement and 2 on the next check is fullPath. The signer
    // rules test later breaks both, with two certificate ids and with a single CMS certificate.
    EXPECT_EQ(common.GetSignerRules()->GetMandatedCertificateRef(), 1);
    EXPECT_EQ(common.GetSignerRules()->GetMandatedCertificateInfo(), 2);

    const SigningCertTrustCondition* trust = common.GetSigningCertTrustCondition();
    ASSERT_NE(trust, nullptr);
    ASSERT_EQ(trust->GetTrustTrees().GetSize(), 1u);
    const CertificateTrustPoint& point = trust->GetTrustTrees()[0];
    ASSERT_NE(point.GetTrustPoint().GetX509(), nullptr);
    // The expected value comes from openssl rather than from the library. Upper-casing the output
    // makes the label match in whichever letter case openssl prints it, and the colons between the
    // bytes are removed because the library's hex has none.
    EXPECT_EQ(Upper(point.GetTrustPoint().GetSHA1HashHex().c_str()),
              Strip(After(Upper(Openssl("x509 -in " + Fixture("sigpolicy/anchor.pem") + " -noout -fingerprint -sha1")),
                          "SHA1 FINGERPRINT"),
                    ':'));
    // Optional numbers are returned as pointers, so "not stated" stays distinct from a stated 0.
    // The path length is present here, while the inhibit-mapping value below is absent and
    // therefore null.
    ASSERT_NE(point.GetPathLength(), nullptr);
    EXPECT_EQ(*point.GetPathLength(), 2);
    ASSERT_EQ(point.GetAcceptablePolicySet().GetSize(), 1u);
    EXPECT_EQ(point.GetAcceptablePolicySet()[0], "1.2.3.4.5");
    ASSERT_NE(point.GetRequireExplicitPolicy(), nullptr);
    EXPECT_EQ(point.GetInhibitPolicyMapping(), nullptr);

    const TimeStampTrustCondition* tsTrust = common.GetTimeStampTrustCondition();
    ASSERT_NE(tsTrust, nullptr);
    ASSERT_NE(tsTrust->GetCautionPeriod(), nullptr);
    EXPECT_EQ(tsTrust->GetCautionPeriod()->GetDeltaHours(), 1);
    // One sum covers the three remaining units. The caution period is thus one hour and nothing
    // more, which the chain policy test later sees as 3600 seconds.
    EXPECT_EQ(tsTrust->GetCautionPeriod()->GetDeltaSeconds() + tsTrust->GetCautionPeriod()->GetDeltaMinutes() +
                  tsTrust->GetCautionPeriod()->GetDeltaDays(),
              0);

    const AlgorithmConstraintSet* algs = common.GetAlgorithmConstraintSet();
    ASSERT_NE(algs, nullptr);
    ASSERT_EQ(algs->GetEECertAlgorithmConstraints().GetSize(), 1u);
    ASSERT_NE(algs->GetEECertAlgorithmConstraints()[0].GetMinKeyLength(), nullptr);
    EXPECT_EQ(*algs->GetEECertAlgorithmConstraints()[0].GetMinKeyLength(), 2048);
    // A constraint list that the document leaves out reads as an empty list, while the end-entity
    // list beside it has one entry with a minimum key length of 2048.
    EXPECT_TRUE(algs->GetAACertAlgorithmConstraints().IsEmpty());

    ASSERT_EQ(rules.GetCommitmentRules().GetSize(), 1u);
    ASSERT_EQ(rules.GetCommitmentRules()[0].GetSelectedCommitmentTypes().GetSize(), 1u);
    const SelectedCommitmentType& selected = rules.GetCommitmentRules()[0].GetSelectedCommitmentTypes()[0];
    // An empty selection is a kind of its own. Callers must look at GetKind first, because asking
    // such a selection for its commitment type throws InvalidState, as the next check shows.
    EXPECT_EQ(selected.GetKind(), SelectedCommitmentType::kindEmpty);
    EXPECT_EQ(FailureOf([&] { selected.GetCommitmentType(); }).code, CryptException::InvalidState);
}

// Each variant pins how one absent or unusual element is reported by the getters. Decoding accepts
// all of these documents; whether they are acceptable as policies is left to the verifier.
TEST(SignaturePolicyTest, VariantsKeepWhatTheyState) {
    // A missing end date reads as 0. VerifyFormat rejects that value, while VerifyTimeValidity
    // takes it as a period without an end.
    EXPECT_EQ(Load("variant-no-notafter").GetSignatureValidationPolicy().GetNotAfter(), 0);
    EXPECT_EQ(Load("variant-two-dirnames").GetIssuerName().GetCommonName(), L"Second");
    // A missing hash is an empty string at this stage and not an exception; VerifyFormat is what
    // reports it.
    EXPECT_TRUE(Load("variant-no-hash").GetHashValueHex().empty());

    // The policy is a named local because the pointer taken from its rules is used in later
    // statements. The one-line checks around it may use a temporary, since they read their value
    // before the temporary is destroyed.
    const SignaturePolicy internal = Load("variant-internal");
    const int* external =
        internal.GetSignatureValidationPolicy().GetCommonRules().GetSignerRules()->GetExternalSignedData();
    ASSERT_NE(external, nullptr);
    // Here the rule is stated and its value is 0, meaning internal content, so the pointer must
    // not be null.
    EXPECT_EQ(*external, 0);
    EXPECT_EQ(Load("variant-no-certinfo")
                  .GetSignatureValidationPolicy()
                  .GetCommonRules()
                  .GetSignerRules()
                  ->GetMandatedCertificateInfo(),
              0);

    // Kept as a local for the same reason: the reference to the commitment type below points into
    // this object.
    const SignaturePolicy recognised = Load("variant-recognised-commitment");
    const SelectedCommitmentType& type =
        recognised.GetSignatureValidationPolicy().GetCommitmentRules()[0].GetSelectedCommitmentTypes()[0];
    EXPECT_EQ(type.GetKind(), SelectedCommitmentType::kindRecognized);
    EXPECT_EQ(type.GetCommitmentType().GetIdentifier(), "1.2.840.113549.1.9.16.6.1");
    EXPECT_EQ(type.GetCommitmentType().GetFieldOfApplication(), L"Proof of origin");
}

// Checks that copying rules duplicates the objects behind their pointers. A copy that shared them
// with its source would hold dangling pointers once the source is deleted, and the reads after the
// block would touch freed memory.
TEST(SignaturePolicyTest, CopiesOutliveTheirSource) {
    CommonRules copy;
    {
        SignaturePolicy* source = new SignaturePolicy(PolicyBytes("good"));
        // Only the nested CommonRules is kept, so it has to stand alone without the policy that
        // contained it.
        copy = source->GetSignatureValidationPolicy().GetCommonRules();
        SignaturePolicy assigned;
        assigned = *source;
        // A self-assignment through an alias, as generic code makes one.
        const auto& assignedAlias = assigned;
        assigned = assignedAlias;
        // A self-assignment that released its members before copying them would have lost the
        // identifier by now.
        EXPECT_EQ(assigned.GetOID(), "1.2.3.4.99.1");
        delete source;
    }
    ASSERT_NE(copy.GetSigningCertTrustCondition(), nullptr);
    // The certificate of the trust point is read after both policies in the block are gone, so the
    // copy must hold its own reference to it or a duplicate.
    EXPECT_NE(copy.GetSigningCertTrustCondition()->GetTrustTrees()[0].GetTrustPoint().GetX509(), nullptr);
    ASSERT_NE(copy.GetTimeStampTrustCondition()->GetCautionPeriod(), nullptr);
    EXPECT_EQ(copy.GetTimeStampTrustCondition()->GetCautionPeriod()->GetDeltaHours(), 1);
}

// Two kinds of refusal are told apart: empty input is a parameter error found before any parsing,
// while bytes that do not parse as a policy give DecodingError. The cut document has lost its last
// 7 bytes, so its outer length promises more data than there is.
TEST(SignaturePolicyTest, UnreadableDocumentsAreRefused) {
    const std::string good = ReadFile(Fixture("sigpolicy/good.der"));
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        const char* detail;
    } cases[] = {
        {"empty", "", CryptException::InvalidParameter, "SignaturePolicy::Decode() - policy is empty"},
        {"not a policy", ReadFile(Fixture("sigpolicy/anchor.der")), CryptException::DecodingError, "pPolicy=NULL"},
        {"cut short", good.substr(0, good.size() - 7), CryptException::DecodingError, "pPolicy=NULL"},
    };
    for (const Case& c : cases) {
        // The object lives only inside the lambda. What matters is whether its constructor throws
        // and with which message.
        const Failure f = FailureOf([&] { SignaturePolicy policy(Array(c.bytes)); });
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.detail, c.detail) << c.name;
    }
}

// GetDER must return the bytes that the decoder consumed, not the caller's buffer. With three junk
// bytes appended the input has size + 3 bytes, and the stored document must still have size bytes.
TEST(SignaturePolicyTest, TrailingBytesAreNotPartOfTheDocument) {
    qorstd::QORArray<unsigned char> bytes = PolicyBytes("good");
    const size_t size = bytes.GetSize();
    const unsigned char junk[] = {0x00, 0x01, 0x02};
    bytes.Append(junk, sizeof junk);
    EXPECT_EQ(SignaturePolicy(bytes).GetDER().GetSize(), size);
}

// A signer's policy attribute names the document by a digest; only the
// document's own digest may open its rules.
TEST(SignaturePolicyTest, HashOfTheAttributeMustBeTheDocuments) {
    const SignaturePolicy policy = Load("good");
    const std::string infoHash = ReadFile(Fixture("sigpolicy/good.hash"));
    std::vector<unsigned char> bin;
    // VerifyHash compares raw bytes, so the hex text of the fixture is converted first.
    Utils::HexStr2Bin(infoHash, bin);
    qorstd::QORArray<unsigned char> ofInfo;
    ofInfo.Append(bin.data(), bin.size());
    EXPECT_NO_THROW(policy.VerifyHash(NID_sha256, ofInfo));

    // The digest of the whole file, as openssl computes it.
    std::string wholeHex = Openssl("dgst -sha256 -r " + Fixture("sigpolicy/good.der")).substr(0, 64);
    // The digest was cut from the front of openssl's output: 64 hex digits are the 32 bytes of
    // SHA-256, and the rest of the line names the file. VerifyHash must accept this digest as well
    // as the one stated in the document.
    std::vector<unsigned char> wholeBin;
    Utils::HexStr2Bin(wholeHex, wholeBin);
    qorstd::QORArray<unsigned char> ofFile;
    ofFile.Append(wholeBin.data(), wholeBin.size());
    EXPECT_NO_THROW(policy.VerifyHash(NID_sha256, ofFile));

    // The change must be made in a separate copy, because ofInfo itself is still needed below as
    // the correct digest.
    qorstd::QORArray<unsigned char> wrong = ofInfo;
    wrong[0] ^= 0x01;
    qorstd::QORArray<unsigned char> shorter;
    // Holds the first 31 of the 32 correct bytes. A comparison limited to the shorter length would
    // accept it, so the sizes must be compared too.
    shorter.Append(ofInfo.GetData(), ofInfo.GetSize() - 1);
    // A null hash pointer stands for the empty array. An algorithm that cannot be resolved has its
    // own error code, so it is not confused with a digest that differs.
    struct Case {
        const char* name;
        int nid;
        const qorstd::QORArray<unsigned char>* hash;
        int code;
    } cases[] = {
        {"one bit changed", NID_sha256, &wrong, CryptException::SignaturePolicyMismatch},
        {"one byte short", NID_sha256, &shorter, CryptException::SignaturePolicyMismatch},
        {"right bytes, other algorithm", NID_sha1, &ofInfo, CryptException::SignaturePolicyMismatch},
        {"empty", NID_sha256, nullptr, CryptException::SignaturePolicyMismatch},
        {"unknown algorithm", NID_undef, &ofInfo, CryptException::AlgorithmNotSupported},
    };
    const qorstd::QORArray<unsigned char> empty;
    for (const Case& c : cases)
        EXPECT_EQ(FailureOf([&] { policy.VerifyHash(c.nid, c.hash ? *c.hash : empty); }).code, c.code) << c.name;
    // The document's stated hash alone proves nothing: a copy of another
    // document's stated hash does not open this one.
    EXPECT_EQ(FailureOf([&] { Load("variant-expired").VerifyHash(NID_sha256, ofInfo); }).code,
              CryptException::SignaturePolicyMismatch);
}

// Covers how the pair of requirements, one for the end certificate and one for the CA
// certificates, becomes a single option and mode. For example, 1/4 gives option 1 with mode 1, and
// 3/3 gives option 2 with mode 2. A pair such as 0/1, which asks for two different checks, has no
// single mode and is refused.
TEST(SignaturePolicyVerifierTest, RevocationRequirementsSetTheChainPolicy) {
    FakeSigner signer;
    // In the 4/4 row the expected mode of -1 is the starting value, so the verifier sets the
    // option to 0 and leaves the mode alone. In the rows with an error code the last two numbers
    // are not compared.
    struct Case {
        int end, ca;
        int code;
        int option, mode;
        const char* detail;
    } cases[] = {
        {4, 4, 0, 0, -1, ""},
        {1, 4, 0, 1, 1, ""},
        {3, 3, 0, 2, 2, ""},
        {0, 0, 0, 2, 0, ""},
        {0, 4, 0, 1, 0, ""},
        {0, 1, CryptException::SignaturePolicyRevocationModeNotSupported, -1, -1,
         "Not supported revocation check of chain."},
        {4, 1, CryptException::SignaturePolicyRevocationModeNotSupported, -1, -1,
         "Not supported revocation check of chain."},
        {2, 2, CryptException::SignaturePolicyRevocationModeNotSupported, -1, -1, "Revocation mode: 2"},
        {5, 4, CryptException::SignaturePolicyRevocationModeNotSupported, -1, -1, "Revocation mode: 5"},
    };
    for (const Case& c : cases) {
        // The fixture name is put together from the two requirements, so 1 and 4 load "rev-1-4". A
        // new row needs a document of that name.
        const SignaturePolicy policy = Load("rev-" + std::to_string(c.end) + "-" + std::to_string(c.ca));
        SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
        X509ChainPolicy chainPolicy;
        // Neither field starts at a value that the loader writes in this table, so an untouched
        // field can be told from one set to 0.
        chainPolicy.RevocationOption = -1;
        chainPolicy.RevocationMode = -1;
        const Failure f = FailureOf([&] { verifier.LoadRevocationConditionExtension(&chainPolicy); });
        const std::string label = std::to_string(c.end) + "/" + std::to_string(c.ca);
        EXPECT_EQ(f.code, c.code) << label;
        EXPECT_EQ(f.detail, c.detail) << label;
        if (c.code == 0) {
            EXPECT_EQ(chainPolicy.RevocationOption, c.option) << label;
            EXPECT_EQ(chainPolicy.RevocationMode, c.mode) << label;
        }
    }
}

// Follows the values decoded from "good" into the chain policy. The two load calls fill different
// fields of the same object and are checked together.
TEST(SignaturePolicyVerifierTest, TrustPointAndCautionPeriodReachTheChainPolicy) {
    FakeSigner signer;
    const SignaturePolicy policy = Load("good");
    SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
    X509ChainPolicy chainPolicy;
    X509MemoryStore store;
    verifier.LoadChainConditionExtension(&chainPolicy, &store);
    verifier.LoadTimestampConditionExtension(&chainPolicy);
    ASSERT_EQ(store.GetCertificates().GetSize(), 1u);
    // The chain policy refers to the caller's own store, not to a copy, so the store has to exist
    // for as long as the chain policy is used.
    EXPECT_EQ(chainPolicy.GetTrustStore(), &store);
    // This is the path length constraint of the trust point, decoded as 2 in the first test.
    EXPECT_EQ(chainPolicy.MaxDepth, 2);
    ASSERT_EQ(chainPolicy.AcceptablePolicies.GetSize(), 1u);
    EXPECT_EQ(chainPolicy.AcceptablePolicies[0], "1.2.3.4.5");
    EXPECT_EQ(chainPolicy.RequireExplicitPolicy, 1);
    // The length is in seconds: 1 hour * 3600.
    EXPECT_EQ(chainPolicy.DefaultCautionPeriod.Length(), 3600u);

    // Also used for the failing calls, and then for the policy without a trust condition. The null
    // trust store checked at the end therefore shows that none of these calls left a store behind.
    X509ChainPolicy other;
    const Failure noStore = FailureOf([&] { verifier.LoadChainConditionExtension(&other, nullptr); });
    EXPECT_EQ(noStore.code, CryptException::Internal);
    EXPECT_EQ(noStore.detail, "trustStore=NULL");
    EXPECT_EQ(FailureOf([&] { verifier.LoadChainConditionExtension(nullptr, &store); }).detail, "chainPolicy=NULL");
    // The verifier may be constructed without a signer; the missing pointer is reported when a
    // rule is loaded. The trailing underscore is there because unsigned is a keyword.
    SignaturePolicyVerifier unsigned_(nullptr, &policy.GetSignatureValidationPolicy(), nullptr);
    EXPECT_EQ(FailureOf([&] { unsigned_.LoadTimestampConditionExtension(&other); }).detail, "_sign=NULL");

    // Without a trust condition the chain policy keeps its own trust store.
    const SignaturePolicy noTrust = Load("variant-no-trust");
    SignaturePolicyVerifier plain(&signer, &noTrust.GetSignatureValidationPolicy(), nullptr);
    X509MemoryStore other_store;
    plain.LoadChainConditionExtension(&other, &other_store);
    EXPECT_EQ(other.GetTrustStore(), nullptr);
    EXPECT_TRUE(other_store.GetCertificates().IsEmpty());
}

// Shows which parts a policy must have before it is applied: an end date, a hash and an issuer
// name. A trust condition is not among them, as the last row passes without one.
TEST(SignaturePolicyVerifierTest, FormatOfTheDocument) {
    FakeSigner signer;
    // The detail also decides the expected code: an empty string means success, any other text
    // means SignaturePolicyFormatMismatch.
    struct Case {
        const char* name;
        const char* detail;
    } cases[] = {
        {"good", ""},
        {"variant-no-notafter", "validator.GetNotAfter() = 0"},
        {"variant-no-hash", "GetHashValue() is empty"},
        {"variant-uri-only", "GetIssuerName().GetCommonName() or GetIssuerName().GetOrganization() is empty"},
        {"variant-no-trust", ""},
    };
    for (const Case& c : cases) {
        const SignaturePolicy policy = Load(c.name);
        SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
        const Failure f = FailureOf([&] { verifier.VerifyFormat(&policy); });
        EXPECT_EQ(f.code, c.detail[0] ? CryptException::SignaturePolicyFormatMismatch : 0) << c.name;
        EXPECT_EQ(f.detail, c.detail) << c.name;
    }
    // A policy that was never decoded has no hash algorithm, and that is the complaint reported
    // for it.
    const SignaturePolicy empty;
    SignaturePolicyVerifier verifier(&signer, &empty.GetSignatureValidationPolicy(), nullptr);
    EXPECT_EQ(FailureOf([&] { verifier.VerifyFormat(&empty); }).detail, "GetHashAlgorithmNID() = NID_undef");
}

// Both ends of the period belong to it: the exact start and end seconds pass, while one second
// before the start or after the end fails. The end is a moment and not a whole day, so a policy
// ending on 31 December 2020 is refused one second after that day begins.
TEST(SignaturePolicyVerifierTest, SigningPeriod) {
    FakeSigner signer;
    const SignaturePolicy good = Load("good");
    const SignaturePolicy expired = Load("variant-expired");
    const SignaturePolicy open = Load("variant-no-notafter");
    // A time of 0 stands for the present and not for 1970. The expired policy shows this, since 0
    // is reported as expired rather than as not yet valid. The "good" row with 0 therefore depends
    // on the clock of the machine lying inside 2020 to 2099.
    struct Case {
        const SignaturePolicy* policy;
        long time;
        const char* detail;
    } cases[] = {
        {&good, static_cast<long>(Utc(2020, 1, 1)), ""},
        {&good, static_cast<long>(Utc(2020, 1, 1)) - 1, "Signature policy is not yet valid."},
        {&good, 0, ""},
        {&expired, static_cast<long>(Utc(2020, 12, 31)), ""},
        {&expired, static_cast<long>(Utc(2020, 12, 31)) + 1, "Signature policy has expired."},
        {&expired, 0, "Signature policy has expired."},
        {&open, static_cast<long>(Utc(2200, 1, 1)), ""},
    };
    for (const Case& c : cases) {
        SignaturePolicyVerifier verifier(&signer, &c.policy->GetSignatureValidationPolicy(), nullptr);
        const Failure f = FailureOf([&] { verifier.VerifyTimeValidity(c.time); });
        EXPECT_EQ(f.code, c.detail[0] ? CryptException::SignaturePolicyNotTimeValid : 0) << c.time;
        EXPECT_EQ(f.detail, c.detail) << c.time;
    }
    // The rules pointer may be null at construction as well; the first check that needs it throws.
    SignaturePolicyVerifier none(&signer, nullptr, nullptr);
    EXPECT_EQ(FailureOf([&] { none.VerifyTimeValidity(0); }).detail, "_validator=NULL");
}

// Runs the signer rules against combinations of policy, signer, container and overrides. Most rows
// differ from a passing row in a single input, so a wrong result points to one rule.
TEST(SignaturePolicyVerifierTest, SignerAndVerifierRules) {
    const SignaturePolicy good = Load("good");
    const SignaturePolicy external = Load("variant-external");
    const SignaturePolicy internal = Load("variant-internal");
    SignaturePolicyOverrides skipSigningTime;
    // An attribute listed here is not demanded even though the policy mandates it. The same signer
    // without a signing time fails without this override and passes with it.
    skipSigningTime.m_vSkippedSignedAttributes.Add(qorstd::QORString("1.2.840.113549.1.9.5"));
    SignaturePolicyOverrides noCertInfo;
    // The value 0 turns off the check on how many certificates the CMS carries, so the fullPath
    // requirement no longer rejects a container with one certificate.
    noCertInfo.m_nCheckCmsCertificateInfo = 0;

    // A null overrides pointer applies the policy as written. signerOnly rejects a second
    // certificate id, and fullPath rejects a CMS that holds just one certificate. The external and
    // internal rules are compared with the detached flag of the container.
    struct Case {
        const char* name;
        const SignaturePolicy* policy;
        bool withSigningTime;
        size_t certIds;
        bool detached;
        size_t cmsCerts;
        const SignaturePolicyOverrides* overrides;
        int code;
    } cases[] = {
        {"all present", &good, true, 1, true, 2, nullptr, 0},
        {"signing time missing", &good, false, 1, true, 2, nullptr, CryptException::AttributeInfoMismatch},
        {"signing time missing, overridden", &good, false, 1, true, 2, &skipSigningTime, 0},
        {"two certificate ids for signerOnly", &good, true, 2, true, 2, nullptr, CryptException::ChainInfoMismatch},
        {"CMS with one certificate for fullPath", &good, true, 1, true, 1, nullptr, CryptException::ChainInfoMismatch},
        {"the same, check switched off", &good, true, 1, true, 1, &noCertInfo, 0},
        {"external wanted, internal given", &external, true, 1, false, 2, nullptr,
         CryptException::SignatureTypeInvalid},
        {"external wanted and given", &external, true, 1, true, 2, nullptr, 0},
        {"internal wanted, detached given", &internal, true, 1, true, 2, nullptr, CryptException::SignatureTypeInvalid},
    };
    for (const Case& c : cases) {
        // Signer and container are made anew for each row, so attributes cleared in one row cannot
        // affect the next.
        FakeSigner signer;
        if (!c.withSigningTime) signer.signedAttrs.clear();
        signer.certIds = c.certIds;
        FakeContainer container;
        container.detached = c.detached;
        container.certificates = c.cmsCerts;
        SignaturePolicyVerifier verifier(&signer, &c.policy->GetSignatureValidationPolicy(), c.overrides);
        EXPECT_EQ(FailureOf([&] { verifier.VerifySignerRules(&container); }).code, c.code) << c.name;
        // The verifier rules must pass in every row, including those where the signer rules have
        // just failed, because the two checks are independent of each other.
        EXPECT_EQ(FailureOf([&] { verifier.VerifyVerifierRules(); }).code, 0) << c.name;
    }
}

// Only a single empty selection is accepted. A recognised commitment type or a second selection is
// refused as not supported, so a rule that the verifier cannot apply never passes silently.
TEST(SignaturePolicyVerifierTest, CommitmentRules) {
    FakeSigner signer;
    struct Case {
        const char* name;
        int code;
    } cases[] = {{"good", 0},
                 {"variant-recognised-commitment", CryptException::SignaturePolicyRuleNotSupported},
                 {"variant-two-selections", CryptException::SignaturePolicyRuleNotSupported}};
    for (const Case& c : cases) {
        const SignaturePolicy policy = Load(c.name);
        SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
        EXPECT_EQ(FailureOf([&] { verifier.VerifyCommitmentRules(); }).code, c.code) << c.name;
    }
}

// Tests the list check by itself, without a chain. SHA-256 is in the signer list of the "good"
// policy and SHA-1 (1.3.14.3.2.26) is not.
TEST(SignaturePolicyVerifierTest, AlgorithmConstraintsList) {
    FakeSigner signer;
    const SignaturePolicy policy = Load("good");
    SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
    // This refers to a list inside the policy, so the policy must outlive it.
    const qorstd::QORVector<AlgAndLength>& signerList = policy.GetSignatureValidationPolicy()
                                                            .GetCommonRules()
                                                            .GetAlgorithmConstraintSet()
                                                            ->GetSignerAlgorithmConstraints();
    EXPECT_EQ(FailureOf([&] { verifier.CheckAlgorithmConstraints(signerList, "2.16.840.1.101.3.4.2.1"); }).code, 0);
    EXPECT_EQ(FailureOf([&] { verifier.CheckAlgorithmConstraints(signerList, "1.3.14.3.2.26"); }).code,
              CryptException::AlgorithmMismatch);
    // An empty identifier is an error of the caller and gets a different code from an algorithm
    // that the policy does not allow.
    const Failure empty = FailureOf([&] { verifier.CheckAlgorithmConstraints(signerList, ""); });
    EXPECT_EQ(empty.code, CryptException::Internal);
    EXPECT_EQ(empty.detail, "hashOID is empty");
    // The name is matched without regard to letter case.
    EXPECT_EQ(verifier.HashAlgorithmNameToOID("sha256", 1), "2.16.840.1.101.3.4.2.1");
    EXPECT_EQ(verifier.HashAlgorithmNameToOID("SHA256", 0), "2.16.840.1.101.3.4.2.1");
    // An unknown name gives an empty string and no exception. CheckAlgorithmConstraints rejects an
    // empty identifier, so callers need not treat the result as a valid algorithm.
    EXPECT_TRUE(verifier.HashAlgorithmNameToOID("no-such-digest", 1).empty());
}

// The trust anchor comes from the policy itself: the chain is built only with
// what LoadChainConditionExtension put into the store.
TEST(SignaturePolicyVerifierTest, AlgorithmConstraintsOverABuiltChain) {
    const SignaturePolicy policy = Load("good");
    // Each row after the first changes one input: the digest of the signer, the end certificate or
    // the digest name of the time stamp certificate. Each must be caught by its own constraint
    // list or lookup while the others still pass.
    struct Case {
        const char* name;
        const char* certificate;
        const char* signerDigestOid;
        const char* tsaDigest;
        int code;
    } cases[] = {
        {"everything allowed", "signer", "2.16.840.1.101.3.4.2.1", "sha256", 0},
        {"signer digest SHA-1", "signer", "1.3.14.3.2.26", "sha256", CryptException::AlgorithmMismatch},
        {"end certificate signed with SHA-384", "signer-sha384", "2.16.840.1.101.3.4.2.1", "sha256",
         CryptException::AlgorithmMismatch},
        {"TSA certificate signed with SHA-512", "signer", "2.16.840.1.101.3.4.2.1", "sha512",
         CryptException::AlgorithmMismatch},
        {"unknown TSA digest", "signer", "2.16.840.1.101.3.4.2.1", "no-such-digest", CryptException::Internal},
    };
    for (const Case& c : cases) {
        FakeSigner signer;
        signer.hashOid = c.signerDigestOid;
        signer.tsaHashNames = {c.tsaDigest};
        SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
        X509ChainPolicy chainPolicy;
        chainPolicy.ChainBuildMode = 0x4;
        X509MemoryStore store;
        // The store is filled and attached here, and this has to happen before Build, which finds
        // its trust anchor there.
        verifier.LoadChainConditionExtension(&chainPolicy, &store);
        verifier.LoadRevocationConditionExtension(&chainPolicy);
        // Must come after the load above, since LoadRevocationConditionExtension writes this field
        // itself and would undo the setting.
        chainPolicy.RevocationOption = 0;  // no revocation data in this test
        const X509Certificate certificate(
            ReadFile(Fixture(std::string("sigpolicy/") + c.certificate + ".pem")).c_str());
        X509Chain chain(&chainPolicy);
        // The constraints are checked on a finished chain, so a failed build ends the test here
        // and cannot be mistaken for a constraint failure.
        ASSERT_EQ(CryptCode([&] { chain.Build(&certificate, 0); }), 0) << c.name;
        // The two entries are the end certificate and the anchor supplied by the policy.
        ASSERT_EQ(chain.EnumCertificates().GetSize(), 2u) << c.name;
        EXPECT_EQ(FailureOf([&] { verifier.VerifyAlgorithmConstraints(&chain); }).code, c.code) << c.name;
    }
    FakeSigner signer;
    SignaturePolicyVerifier verifier(&signer, &policy.GetSignatureValidationPolicy(), nullptr);
    // A chain that was never built holds no certificates to check, and this must be an error and
    // not a pass.
    X509Chain empty;
    EXPECT_EQ(FailureOf([&] { verifier.VerifyAlgorithmConstraints(&empty); }).code, CryptException::Internal);
    EXPECT_EQ(FailureOf([&] { verifier.VerifyAlgorithmConstraints(nullptr); }).detail, "chain=NULL");
}

// Makes the attribute from a policy, has openssl read it, then decodes it with the library. The
// reading by openssl matters because an encoder and a decoder with the same mistake would still
// agree with each other.
TEST(SignaturePolicyAttributeTest, MadeFromAPolicyAndReadBack) {
    const SignaturePolicy policy = Load("good");
    const SignaturePolicyAttribute made(policy);
    const qorstd::QORArray<unsigned char> der = made.Encode();
    ASSERT_FALSE(der.IsEmpty());
    // openssl's own reading of the attribute.
    qortest::WriteFile(Fixture("sigpolicy/attribute.der"),
                       std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize()));
    // Must follow the write above, as openssl reads the attribute from that file.
    const std::string dump = Openssl("asn1parse -inform DER -in " + Fixture("sigpolicy/attribute.der"));
    EXPECT_NE(dump.find("id-smime-aa-ets-sigPolicyId"), std::string::npos) << dump;
    EXPECT_NE(dump.find(":1.2.3.4.99.1"), std::string::npos) << dump;
    // asn1parse dumps octet strings in upper-case hex, so the fixture text is converted to match.
    EXPECT_NE(dump.find(Upper(ReadFile(Fixture("sigpolicy/good.hash")))), std::string::npos) << dump;
    EXPECT_NE(dump.find(":http://policy.example/p1"), std::string::npos) << dump;

    SignaturePolicyAttribute read;
    read.Decode(der);
    EXPECT_TRUE(read.IsSigned());
    EXPECT_EQ(read.GetPolicyOID(), "1.2.3.4.99.1");
    EXPECT_EQ(read.GetHashAlgorithmNID(), NID_sha256);
    EXPECT_EQ(Utils::Hex(read.GetHashValue()), ReadFile(Fixture("sigpolicy/good.hash")));
    // The order of the qualifiers is fixed: first the URI of the policy, then a user notice whose
    // text is the policy's field of application.
    ASSERT_EQ(read.GetQualifiers().GetSize(), 2u);
    EXPECT_EQ(read.GetQualifiers()[0].GetType(), SignaturePolicyQualifier::typeSPuri);
    EXPECT_EQ(read.GetQualifiers()[0].GetSPuri(), "http://policy.example/p1");
    EXPECT_EQ(read.GetQualifiers()[1].GetType(), SignaturePolicyQualifier::typeUserNotice);
    EXPECT_EQ(read.GetQualifiers()[1].GetExplicitText(), L"Pelmora tests");

    // The attribute opens its own document and no other.
    EXPECT_NO_THROW(policy.VerifyHash(read.GetHashAlgorithmNID(), read.GetHashValue()));
    EXPECT_EQ(
        FailureOf([&] { Load("variant-expired").VerifyHash(read.GetHashAlgorithmNID(), read.GetHashValue()); }).code,
        CryptException::SignaturePolicyMismatch);

    SignaturePolicyAttribute copy(read);
    // A self-assignment through an alias, as generic code makes one.
    const auto& copyAlias = copy;
    copy = copyAlias;
    // Clearing the source must leave the copy whole, so the copy needs its own qualifiers and its
    // own attribute object.
    read.Reset();
    EXPECT_EQ(copy.GetQualifiers().GetSize(), 2u);
    EXPECT_NE(copy.GetAttribute(), nullptr);
}

// Covers arguments that CreateSignaturePolicy refuses, then attributes that the reader refuses.
// Algorithm 3 takes a 32-byte digest here: 31 bytes are refused and 37 are cut to 32.
TEST(SignaturePolicyAttributeTest, MakingAndReadingFailures) {
    qorstd::QORArray<unsigned char> hash;
    // The bytes that are not listed are zero. Only the length of this hash matters to the test,
    // since no document is compared with it.
    const unsigned char bytes[32] = {1, 2, 3};
    hash.Append(bytes, sizeof bytes);
    qorstd::QORArray<unsigned char> shortHash;
    shortHash.Append(bytes, 31);
    // A null hash pointer means the empty array. The row without an algorithm expects an empty
    // detail, so its error is known by its code alone.
    struct Case {
        const char* name;
        const char* oid;
        int algorithm;
        const qorstd::QORArray<unsigned char>* hash;
        int code;
        const char* detail;
    } cases[] = {
        {"no identifier", "", 3, &hash, CryptException::InvalidParameter,
         "CreateSignaturePolicy - szPolicyId is empty"},
        {"no hash", "1.2.3", 3, nullptr, CryptException::InvalidParameter,
         "CreateSignaturePolicy - aHashValue is empty"},
        {"no algorithm", "1.2.3", 0, &hash, CryptException::AlgorithmNotSupported, ""},
        {"hash shorter than the digest", "1.2.3", 3, &shortHash, CryptException::InvalidParameter,
         "CreateSignaturePolicy - aHashValue is too short"},
    };
    const qorstd::QORArray<unsigned char> empty;
    for (const Case& c : cases) {
        // The returned attribute belongs to the caller, so it is freed at once if the call
        // succeeds. If the call throws, nothing is returned and the free is not reached.
        const Failure f = FailureOf([&] {
            X509_ATTRIBUTE_free(
                SignaturePolicyAttribute::CreateSignaturePolicy(c.oid, c.algorithm, c.hash ? *c.hash : empty, "", L""));
        });
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.detail, c.detail) << c.name;
    }
    // Without URI and notice there are no qualifiers; a longer hash is cut
    // to the digest size.
    qorstd::QORArray<unsigned char> longHash = hash;
    longHash.Append(bytes, 5);
    X509_ATTRIBUTE* bare = SignaturePolicyAttribute::CreateSignaturePolicy("1.2.3", 3, longHash, "", L"");
    // The object is still read after bare is freed on the next line, so it must keep its own copy
    // of the attribute.
    const SignaturePolicyAttribute plain(bare);
    X509_ATTRIBUTE_free(bare);
    EXPECT_TRUE(plain.GetQualifiers().IsEmpty());
    EXPECT_EQ(plain.GetHashValue().GetSize(), 32u);

    // An implied policy names no document; an attribute of another type is
    // not a policy identifier.
    X509_ATTRIBUTE* implied = X509_ATTRIBUTE_create(NID_id_smime_aa_ets_sigPolicyId, V_ASN1_NULL, nullptr);
    // The constructor throws and does not take over the attribute, which is why the test frees it
    // afterwards.
    EXPECT_EQ(FailureOf([&] { SignaturePolicyAttribute a(implied); }).code, CryptException::DecodingError);
    X509_ATTRIBUTE_free(implied);
    ASN1_STRING* seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
    // This is an empty DER SEQUENCE. The length 2 is passed explicitly because the second byte is
    // zero and would otherwise end the string.
    ASN1_STRING_set(seq, "\x30\x00", 2);
    // The new attribute takes ownership of seq, so freeing the attribute below releases both and
    // seq must not be freed separately.
    X509_ATTRIBUTE* other = X509_ATTRIBUTE_create(NID_pkcs9_contentType, V_ASN1_SEQUENCE, seq);
    EXPECT_EQ(FailureOf([&] { SignaturePolicyAttribute a(other); }).code, CryptException::DecodingError);
    X509_ATTRIBUTE_free(other);
    SignaturePolicyAttribute a;
    EXPECT_EQ(FailureOf([&] { a.Decode(qorstd::QORArray<unsigned char>()); }).detail,
              "SignaturePolicyAttribute - attr is empty");
    // Well-formed DER with the wrong content: a SEQUENCE that holds only the INTEGER 1. None of
    // the five bytes is zero, so the literal reaches Array at full length.
    EXPECT_EQ(FailureOf([&] { a.Decode(Array("\x30\x03\x02\x01\x01")); }).code, CryptException::DecodingError);
}
