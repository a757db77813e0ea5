// The document verification's walk over its signatures, on stand-in
// signature objects whose outcome each case sets: order, the time handed
// from newer to older signatures, failures kept as error entries or
// rethrown with their own type, and the long-term walk's proof-of-existence
// updates.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PadesHelpers.h"
#include "PadesTestSupport.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspException.h"
#include "qorocsp2/OcspResponse.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"
#include "qortsp2/TspException.h"

using namespace QORPades2Lib;
using padestest::Fixture;
using padestest::Form;

namespace {

// Each entry reads "what name time", for instance "verify mid 900", so comparing a whole Calls
// value checks the order of the calls and the time each one received in a single step.
typedef std::vector<std::string> Calls;

// A signature whose verification records what it was given, then fails
// as told or moves the time to its own.
class StandIn : public Signature {
public:
    StandIn(const QORPDFCoreLib::PDFSignatureInfo* info, std::string name, Calls* calls, long ownTime = 0,
            std::function<void()> fail = nullptr)
        : Signature(info), m_name(std::move(name)), m_calls(calls), m_ownTime(ownTime), m_fail(std::move(fail)) {}

    qorstd::QORStringW GetName() override { return L"StandIn"; }
    void Verify(const VerifierPades&, long& time) override { Run("verify", time); }
    // Logged as "ltv" to tell the long-term overload from the plain one. The store is expected to
    // be non-null even when the caller of the walk passed none.
    void Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore* store, long& time) override {
        EXPECT_NE(store, nullptr);
        Run("ltv", time);
    }
    // The options are logged as their plain number after the time, which gives entries such as
    // "poe new 1000 3".
    void UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options) override {
        EXPECT_NE(store, nullptr);
        m_calls->push_back("poe " + m_name + " " + std::to_string(time) + " " + std::to_string(options));
    }

private:
    // The order matters: the call is logged before the failure, so a failing attempt still shows
    // up in the log, and the throw comes before the assignment, so a failing signature never moves
    // the time.
    void Run(const char* what, long& time) {
        m_calls->push_back(std::string(what) + " " + m_name + " " + std::to_string(time));
        if (m_fail) m_fail();
        if (m_ownTime != 0) time = m_ownTime;
    }

    std::string m_name;
    // Borrowed from the test. The fixture declares its log after the model, so the log is
    // destroyed first; a destructor here that logged would write to a dead vector.
    Calls* m_calls;
    // Zero means the signature has no time of its own, so it cannot be used as a real time.
    long m_ownTime;
    std::function<void()> m_fail;
};

// A model whose signature list the test fills.
class StandInPdf : public SignedPdf {
public:
    void Decode(const qorstd::QORArray<unsigned char>&) override {}
    void DecodeFile(const qorstd::QORStringW&) override {}
    // Only marks the list as enumerated and leaves it untouched, so the entries put in by Add are
    // the ones the walk sees.
    void EnumerateSignatures() override { _enumerated = 1; }
    void LoadValidationDataAddedAfterLastSignature() override {}
    void LoadAllValidationData() override {}
    // Appends, so entries go in oldest first: index 0 is the oldest signature and the walk, which
    // runs newest first, starts at the last index.
    void Add(Signature* s) { _signatures.Add(s); }
};

// A signed one-page document whose signature covers the whole file: its
// signature info stands for every stand-in's field.
class SignedPdfWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One directory per test: the tests may run side by side.
        const std::string dir = padestest::ScratchDir(std::string("pades-walk-") +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        const std::string path = padestest::SignFile(Fixture("pdfs/one-page.pdf"), Form::BasicDetached, dir, "s.pdf");
        m_file.OpenFile(padestest::Wide(path));
        ASSERT_EQ(m_file.m_doc->GetSignatures().GetSize(), 1u);
        m_info = &m_file.m_doc->GetSignatures().GetAt(0);
        // Both links are needed: Verify refuses a verifier that has no CAdES verifier, or one
        // whose CAdES verifier has no chain policy, before it reaches any signature.
        m_cades.SetChainPolicy(&m_policy);
        m_verifier._verifierCades = &m_cades;
    }

    // The returned pointer lets a test check later that an error entry still refers to this very
    // object.
    StandIn* Add(const std::string& name, long ownTime = 0, std::function<void()> fail = nullptr) {
        StandIn* s = new StandIn(m_info, name, &m_calls, ownTime, std::move(fail));
        m_pdf.Add(s);
        return s;
    }

    // Declared before m_pdf and so destroyed after it, which keeps m_info valid for the whole life
    // of the model.
    QORPDFCoreLib::PDFFile m_file;
    const QORPDFCoreLib::PDFSignatureInfo* m_info = nullptr;
    QORCrypt2Lib::X509ChainPolicy m_policy;
    QORCrypt2Lib::VerifierCades m_cades;
    VerifierPades m_verifier;
    StandInPdf m_pdf;
    Calls m_calls;
};

[[noreturn]] void FailPades() { PadesException::Throw(kInvalidSignature, L"middle"); }
// Throws a type other than PadesException, to show that the walk handles failures from the
// time-stamp library as well and keeps their type.
[[noreturn]] void FailTsp() { QORTsp2Lib::TspException::Throw(QORTsp2Lib::kNoTokenPresent, L"token"); }

TEST_F(SignedPdfWalkTest, NewestFirstEachTakesTheTimeTheNewerOneLeft) {
    Add("old");
    Add("mid", 500);
    Add("new", 900);
    m_pdf.Verify(m_verifier, 100L);
    // The walk starts at 100; "new" sets the time to 900, which "mid" receives, and "mid" sets
    // 500, which "old" receives.
    EXPECT_EQ(m_calls, (Calls{"verify new 100", "verify mid 900", "verify old 500"}));
    for (Signature* s : {m_pdf.GetSignatures()[0], m_pdf.GetSignatures()[1], m_pdf.GetSignatures()[2]})
        EXPECT_FALSE(Signature::IsError(s));
}

TEST_F(SignedPdfWalkTest, FailingMiddleBecomesAnErrorEntryAndTheWalkGoesOn) {
    Add("old");
    StandIn* mid = Add("mid", 500, FailPades);
    Add("new", 900);
    m_pdf.Verify(m_verifier, 100L);
    // "old" receives 900 rather than 500, because "mid" threw before it could set its own time.
    EXPECT_EQ(m_calls, (Calls{"verify new 100", "verify mid 900", "verify old 900"}));
    auto* error = dynamic_cast<SignatureError*>(m_pdf.GetSignatures()[1]);
    ASSERT_NE(error, nullptr);
    // The error entry takes the same index in the list and keeps the signature it replaced.
    EXPECT_EQ(error->_signature, mid);
    EXPECT_EQ(error->GetSignatureInfo(), m_info);
    ASSERT_NE(error->GetException(), nullptr);
    EXPECT_EQ(error->GetException()->GetErrorNumber(), kInvalidSignature);
    EXPECT_EQ(std::wstring(error->GetException()->GetErrorMessage().c_str()), L"middle");

    // A second walk fails the error entry again with kSignatureNotVerified and
    // wraps it once more.
    m_pdf.Verify(m_verifier, 100L);
    auto* again = dynamic_cast<SignatureError*>(m_pdf.GetSignatures()[1]);
    ASSERT_NE(again, nullptr);
    // The wrapping nests: the new entry holds the first error entry, which in turn holds "mid".
    EXPECT_EQ(again->_signature, error);
    EXPECT_EQ(again->GetException()->GetErrorNumber(), kSignatureNotVerified);
}

TEST_F(SignedPdfWalkTest, ThrowOnErrorStopsAtTheFirstFailureWithItsOwnType) {
    struct Case {
        const char* what;
        void (*fail)();
        int code;
    } cases[] = {{"engine", FailPades, kInvalidSignature}, {"time-stamp client", FailTsp, QORTsp2Lib::kNoTokenPresent}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh model and log for each case, so nothing from the first failure counts in the
        // second.
        StandInPdf pdf;
        Calls calls;
        pdf.Add(new StandIn(m_info, "old", &calls));
        pdf.Add(new StandIn(m_info, "new", &calls, 0, c.fail));
        VerifierPades verifier = m_verifier;
        // Set on a local verifier, so the fixture's own keeps its setting.
        verifier._throwOnError = 1;
        int caught = 0;
        try {
            // The L suffix selects the overload taking a time; a plain 0 would convert just as
            // well to a null store pointer.
            pdf.Verify(verifier, 0L);
        } catch (const PadesException& e) {
            caught = e.GetErrorNumber();
        } catch (const QORTsp2Lib::TspException& e) {
            caught = e.GetErrorCode();
        }
        EXPECT_EQ(caught, c.code);
        // "old" is missing from the log because the walk stopped at "new".
        EXPECT_EQ(calls, (Calls{"verify new 0"}));
        // A failure that is rethrown leaves the list as it was; only a kept failure turns into an
        // error entry.
        EXPECT_FALSE(Signature::IsError(pdf.GetSignatures()[1]));
    }
}

TEST_F(SignedPdfWalkTest, KeptTimeStampFailureRethrowsAsItself) {
    Add("new", 0, FailTsp);
    m_pdf.Verify(m_verifier, 0L);
    auto* error = dynamic_cast<SignatureError*>(m_pdf.GetSignatures()[0]);
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->GetException(), nullptr);
    EXPECT_EQ(error->GetException()->GetErrorNumber(), QORTsp2Lib::kNoTokenPresent);
    // The number alone would not prove this: ReThrow has to bring back the original type, so that
    // a handler for TspException still catches it.
    EXPECT_THROW(error->GetException()->ReThrow(), QORTsp2Lib::TspException);
}

TEST_F(SignedPdfWalkTest, VerifierWithoutCadesOrChainPolicyIsRefused) {
    Add("new");
    VerifierPades none;
    QORCrypt2Lib::VerifierCades noPolicy;
    VerifierPades withoutPolicy;
    withoutPolicy._verifierCades = &noPolicy;
    const struct {
        const VerifierPades* verifier;
        const wchar_t* detail;
    } cases[] = {{&none, L"verifier.GetVerifierCades() == NULL"},
                 {&withoutPolicy, L"verifier.GetVerifierCades()->GetChainPolicy() == NULL"}};
    for (const auto& c : cases) {
        // Runs both overloads, first the one with a time, then the one with a store. The cast is
        // what picks the store overload for a null pointer.
        for (int longTerm = 0; longTerm < 2; ++longTerm) {
            try {
                if (longTerm)
                    m_pdf.Verify(*c.verifier, static_cast<QORCrypt2Lib::ValidationDataStore*>(nullptr));
                else
                    m_pdf.Verify(*c.verifier, 0L);
                ADD_FAILURE() << "no exception";
            } catch (const PadesException& e) {
                EXPECT_EQ(e.GetErrorNumber(), kInvalidParameter);
                EXPECT_EQ(std::wstring(e.GetErrorMessage().c_str()), c.detail);
            }
        }
    }
    // Both checks come before the walk, so no signature was called.
    EXPECT_TRUE(m_calls.empty());
}

TEST_F(SignedPdfWalkTest, LongTermWalkEntersEachSignatureAtTheTimeOfTheNewerOne) {
    Add("old", 300);
    Add("new", 700);
    m_cades.SetVerifyTime(1000);
    QORCrypt2Lib::ValidationDataStore store;
    m_pdf.Verify(m_verifier, &store);
    // Before the first verification every signature is proven at the verify time, 1000. "new" is
    // then entered with 0 and sets 700, at which both are proven again and "old" is entered; "old"
    // sets 300 and is proven at that. In each round the newest signature still concerned gets
    // options 3 and the older one 1.
    EXPECT_EQ(m_calls, (Calls{"poe new 1000 3", "poe old 1000 1",  // everything exists now
                              "ltv new 0", "poe new 700 3", "poe old 700 1", "ltv old 700", "poe old 300 3"}));
}

TEST_F(SignedPdfWalkTest, LongTermWalkWithoutStoreUsesItsOwn) {
    Add("new", 0, FailPades);
    m_pdf.Verify(m_verifier, static_cast<QORCrypt2Lib::ValidationDataStore*>(nullptr));
    // One proof update and one verification: after the failure no further update follows. The
    // first entry is not compared, since this test sets no verify time.
    ASSERT_EQ(m_calls.size(), 2u);
    EXPECT_EQ(m_calls[1], "ltv new 0");
    EXPECT_TRUE(Signature::IsError(m_pdf.GetSignatures()[0]));
}

TEST_F(SignedPdfWalkTest, ProcessExceptionOutsideTheListIsTheContainersError) {
    Add("new");
    const PadesException e(kInvalidSignature, L"");
    int code = 0;
    try {
        m_pdf.ProcessException(e, m_verifier, nullptr, 5);
    } catch (const qorstd::QORException& thrown) {
        code = thrown.GetErrorNumber();
    }
    // Index 5 lies outside a list of one entry, so the caller gets the container's error 100
    // instead of the exception passed in, and the list stays unchanged.
    EXPECT_EQ(code, 100);
    EXPECT_FALSE(Signature::IsError(m_pdf.GetSignatures()[0]));
}

TEST(PadesHelpersTest, ValidationDataEntersTheStoreAndNullStoreIsRefused) {
    ValidationDataCollection data;
    data.AddCertificate(QORCrypt2Lib::X509Certificate(padestest::ReadFile(Fixture("pki/root.pem")).c_str()));
    data.AddCertificate(QORCrypt2Lib::X509Certificate(padestest::ReadFile(Fixture("pki/inter.pem")).c_str()));
    QORCrypt2Lib::ValidationDataStore store;
    Helpers::UpdatePOEWithValidationData(&store, data, 2000);
    // The earlier time comes second on purpose: the proof has to drop from 2000 to 1000, which
    // shows that the store keeps the earliest time and not the first one given.
    Helpers::UpdatePOEWithValidationData(&store, data, 1000);
    long poe = 0;
    ASSERT_EQ(store.GetPOECertificate(&data._certificates[1], &poe), 1);
    EXPECT_EQ(poe, 1000);
    EXPECT_EQ(pdftest::ErrorNumberOf([&] { Helpers::UpdatePOEWithValidationData(nullptr, data, 1); }),
              kInvalidParameter);
}

// Revocation data did not exist before it was issued, whatever time the
// caller proves: a CRL's proof is never earlier than its thisUpdate, an
// OCSP response's never earlier than its producedAt; a later time stays.
TEST(PadesHelpersTest, RevocationDataIsNeverProvenBeforeItWasIssued) {
    ValidationDataCollection data;
    const std::string crl = padestest::ReadFile(Fixture("pki/inter.crl.der"));
    data.AddCrl(
        QORCrypt2Lib::X509Crl(reinterpret_cast<const unsigned char*>(crl.data()), static_cast<long>(crl.size())));
    const std::string ocsp = padestest::ReadFile(Fixture("pades/ocsp-signer.der"));
    QOROcsp2Lib::OcspResponse response;
    response.Decode(reinterpret_cast<const unsigned char*>(ocsp.data()), static_cast<unsigned long>(ocsp.size()));
    data.AddOcspResponse(response);
    const long thisUpdate = static_cast<long>(data._crls[0].GetThisUpdate());
    const long producedAt = static_cast<long>(data._ocspResponses[0].GetProducedAt());
    // Makes sure that 1000 lies before both issue times, so the first round below really tests the
    // lower limit.
    ASSERT_GT(thisUpdate, 1000);
    ASSERT_GT(producedAt, 1000);
    // The first two times precede the CRL's issue and must be raised to thisUpdate; the third, 365
    // days after it, must stay as given.
    for (const long given : {1000L, thisUpdate - 1, thisUpdate + 3600L * 24 * 365}) {
        SCOPED_TRACE(given);
        // A new store for each round, since a store keeps the earliest proof and the limit from an
        // earlier round would hide the later time of the last one.
        QORCrypt2Lib::ValidationDataStore store;
        Helpers::UpdatePOEWithValidationData(&store, data, given);
        long poe = 0;
        ASSERT_EQ(store.GetPOECrl(&data._crls[0], &poe), 1);
        EXPECT_EQ(poe, std::max(given, thisUpdate));
        ASSERT_EQ(store.GetPOEOcsp(&data._ocspResponses[0], &poe), 1);
        // Compared with its own producedAt, because the times given are chosen around the CRL's
        // thisUpdate and may fall on either side of it.
        EXPECT_EQ(poe, std::max(given, producedAt));
    }
}

}  // namespace
