// Verification of signed documents made without the engine: each form and
// each way of breaking one judged by the engine and by an independent
// checker (pdfsig; openssl ts for document time-stamps, which pdfsig cannot
// check), which must agree.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "CmsTestSupport.h"
#include "PadesTestSupport.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspResponse.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspTimeStamp.h"

using namespace QORPades2Lib;
using padestest::Fixture;
using padestest::Form;
using QORCrypt2Lib::CryptException;

namespace {

// LibraryStore: the library's own store update (the signer's chain) after the
// signature, as a long-term signature adds it.
enum class Damage { None, AppendedBytes, FlippedContentsByte, ShortRange, ShortRangeThenSigned, LibraryStore };

using padestest::PadesVerifier;

// The error number of the exception kept in a signature entry; 0 for an
// entry that verified.
int KeptError(const Signature* s) {
    const auto* error = dynamic_cast<const SignatureError*>(s);
    if (error == nullptr) return 0;
    return error->GetException() != nullptr ? error->GetException()->GetErrorNumber() : -1;
}

int Thrown(const std::function<void()>& f) {
    try {
        f();
    } catch (const qorstd::QORException& e) {
        return e.GetErrorNumber();
    } catch (const QORTsp2Lib::TspException& e) {
        return 10000 + e.GetErrorCode();
    }
    return 0;
}

// openssl ts -verify of the document time-stamp over its signed bytes.
bool OpensslTsVerifies(SignedPades& pdf, const std::string& dir) {
    auto* stamp = dynamic_cast<SignatureDocTimeStamp*>(pdf.GetLastSignature());
    if (stamp == nullptr) return false;
    padestest::WriteFile(dir + "/ranges.bin", pdftest::Bytes(stamp->GetSignatureInfo()->GetSignedBytes()));
    const auto token = stamp->GetTimeStamp()->Encode(0);
    padestest::WriteFile(dir + "/token.der", std::string(token.GetData(), token.GetData() + token.GetSize()));
    padestest::WriteFile(dir + "/anchors.pem",
                         padestest::ReadFile(Fixture("pki/root.pem")) + padestest::ReadFile(Fixture("pki/inter.pem")));
    std::string out;
    return padestest::Run("openssl ts -verify -data " + dir + "/ranges.bin -in " + dir +
                              "/token.der -token_in -CAfile " + dir + "/anchors.pem",
                          &out) == 0;
}

struct VerifyCase {
    const char* name;
    const char* input;
    Form form;
    Damage damage;
    int signatures;     // in the document
    int code;           // kept for the newest signature, 0 when it verifies
    bool checkerValid;  // the checker finds every signature valid
    bool checkerTotal;
    int olderCode = 0;    // kept for each older entry
    bool sign = true;     // false: the fixture is judged as it stands
    bool repair = false;  // opened with the cross-reference repair, as a host opens a file that needs it
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class SignatureVerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(SignatureVerifyTest, EngineAndIndependentCheckerAgree) {
    const VerifyCase& c = GetParam();
    const std::string dir = padestest::ScratchDir(std::string("pades-verify-") + c.name);
    std::string path = c.sign ? padestest::SignFile(Fixture(c.input), c.form, dir, "signed.pdf") : Fixture(c.input);
    switch (c.damage) {
        case Damage::None: break;
        case Damage::AppendedBytes: path = padestest::AppendBytes(path, dir + "/damaged.pdf"); break;
        case Damage::FlippedContentsByte: path = padestest::FlipContentsByte(path, dir + "/damaged.pdf"); break;
        case Damage::ShortRange: path = padestest::ShortenLastRange(path, c.form, dir, dir + "/damaged.pdf"); break;
        case Damage::ShortRangeThenSigned:
            path = padestest::ShortenLastRange(path, c.form, dir, dir + "/damaged.pdf");
            path = padestest::SignFile(path, Form::Bes, dir, "resigned.pdf");
            break;
        case Damage::LibraryStore:
            padestest::WriteFile(dir + "/lt.pdf", padestest::String(padestest::AddDssRevision(
                                                      padestest::Array(padestest::ReadFile(path)),
                                                      {Fixture("pki/inter.pem"), Fixture("pki/root.pem")}, {})));
            path = dir + "/lt.pdf";
            break;
    }

    SignedPades pdf;
    pdf.m_repairXRef = c.repair;
    pdf.DecodeFile(padestest::Wide(path));
    ASSERT_EQ(pdf.GetSignatures().GetSize(), static_cast<size_t>(c.signatures));

    if (c.form == Form::DocTimeStamp) {
        EXPECT_EQ(OpensslTsVerifies(pdf, dir), c.checkerValid);
    } else {
        const pdftest::PdfSig checker = pdftest::Verify(path);
        EXPECT_EQ(checker.valid, c.signatures - (c.checkerValid ? 0 : 1)) << checker.text;
        ASSERT_FALSE(checker.total.empty()) << checker.text;
        EXPECT_EQ(checker.total.back(), c.checkerTotal) << checker.text;
    }

    PadesVerifier kept;
    pdf.Verify(kept.pades, 0L);
    EXPECT_EQ(KeptError(pdf.GetLastSignature()), c.code);
    for (int i = 0; i + 1 < c.signatures; ++i) EXPECT_EQ(KeptError(pdf.GetSignatures()[i]), c.olderCode) << i;

    SignedPades again;
    again.m_repairXRef = c.repair;
    again.DecodeFile(padestest::Wide(path));
    PadesVerifier throwing(1);
    EXPECT_EQ(Thrown([&] { again.Verify(throwing.pades, 0L); }), c.code != 0 ? c.code : c.olderCode);
}

const VerifyCase kCases[] = {
    {"bes", "pdfs/one-page.pdf", Form::Bes, Damage::None, 1, 0, true, true},
    {"bes_timestamped", "pdfs/one-page.pdf", Form::BesTimeStamped, Damage::None, 1, 0, true, true},
    {"basic_detached", "pdfs/one-page.pdf", Form::BasicDetached, Damage::None, 1, 0, true, true},
    {"basic_sha1", "pdfs/one-page.pdf", Form::BasicSha1, Damage::None, 1, 0, true, true},
    {"doc_timestamp", "pdfs/one-page.pdf", Form::DocTimeStamp, Damage::None, 1, 0, true, true},
    {"bes_on_signed", "pdf-kinds/signed-once.pdf", Form::Bes, Damage::None, 2, 0, true, true},
    {"bes_xref_stream", "pdf-kinds/xref-stream.pdf", Form::Bes, Damage::None, 1, 0, true, true},
    // Bytes after the newest signature: each signature is sound, the
    // document is not wholly signed.
    {"bes_appended", "pdfs/one-page.pdf", Form::Bes, Damage::AppendedBytes, 1, kWholeDocumentNotCovered, true, false},
    {"basic_appended", "pdfs/one-page.pdf", Form::BasicDetached, Damage::AppendedBytes, 1, kWholeDocumentNotCovered,
     true, false},
    {"doc_timestamp_appended", "pdfs/one-page.pdf", Form::DocTimeStamp, Damage::AppendedBytes, 1,
     kWholeDocumentNotCovered, true, false},
    // The library's own store update after the signature adds validation
    // data only, whatever form the signed trailer gives /Info in (written
    // whole, as a direct dictionary, it is written again as it stands).
    {"bes_library_store", "pdfs/one-page.pdf", Form::Bes, Damage::LibraryStore, 1, 0, true, false},
    {"bes_library_store_direct_info", "pdf-shapes/trailer-info-direct.pdf", Form::Bes, Damage::LibraryStore, 1, 0, true,
     false},
    {"bes_library_store_direct_info_xref_stream", "pdf-shapes/xref-info-direct.pdf", Form::Bes, Damage::LibraryStore, 1,
     0, true, false},
    {"bes_library_store_empty_info", "pdf-shapes/trailer-info-empty.pdf", Form::Bes, Damage::LibraryStore, 1, 0, true,
     false},
    {"bes_library_store_empty_info_xref_stream", "pdf-shapes/xref-info-empty.pdf", Form::Bes, Damage::LibraryStore, 1,
     0, true, false},
    // One digit of the signature value changed: the signature is broken, a
    // failure the certificate library reports with its own number.
    {"bes_flipped", "pdfs/one-page.pdf", Form::Bes, Damage::FlippedContentsByte, 1,
     CryptException::SignatureVerificationError, false, true},
    {"basic_flipped", "pdfs/one-page.pdf", Form::BasicDetached, Damage::FlippedContentsByte, 1,
     CryptException::SignatureVerificationError, false, true},
    // A range that stops short of its revision's end, for every kind and
    // under a newer signature too.
    {"bes_short_range", "pdfs/one-page.pdf", Form::Bes, Damage::ShortRange, 1, kWholeRevisionNotCovered, true, false},
    {"basic_short_range", "pdfs/one-page.pdf", Form::BasicDetached, Damage::ShortRange, 1, kWholeRevisionNotCovered,
     true, false},
    {"basic_short_range_under_bes", "pdfs/one-page.pdf", Form::BasicDetached, Damage::ShortRangeThenSigned, 2, 0, true,
     true, kWholeRevisionNotCovered},
    // The page text replaced after signing: the signature is sound, the
    // document is not wholly signed, whatever field follows it (listed
    // first, unreadable): one that overlaps itself, one past the end of the
    // file, one with a readable CMS ten bytes past the end, and ones with a
    // readable CMS whose range ends at the end or 1, 50, 3000 bytes before
    // it but leaves out other bytes than its /Contents.
    {"tamper", "pdf-shapes/tamper-control.pdf", Form::BasicDetached, Damage::None, 1, kWholeDocumentNotCovered, true,
     false, 0, false},
    {"tamper_overlap", "pdf-shapes/tamper-overlap.pdf", Form::BasicDetached, Damage::None, 2, kWholeDocumentNotCovered,
     false, false, kInvalidSignature, false},
    {"tamper_past_end", "pdf-shapes/tamper-past-end.pdf", Form::BasicDetached, Damage::None, 2,
     kWholeDocumentNotCovered, false, false, kInvalidSignature, false},
    {"tamper_past_end_cms", "pdf-shapes/tamper-past-end-cms.pdf", Form::BasicDetached, Damage::None, 2,
     kWholeDocumentNotCovered, false, false, kInvalidSignature, false},
    {"tamper_end_cms", "pdf-shapes/tamper-end-cms.pdf", Form::BasicDetached, Damage::None, 2, kWholeDocumentNotCovered,
     false, false, kInvalidSignature, false},
    {"tamper_end_1_cms", "pdf-shapes/tamper-end-1-cms.pdf", Form::BasicDetached, Damage::None, 2,
     kWholeDocumentNotCovered, false, false, kInvalidSignature, false},
    {"tamper_end_50_cms", "pdf-shapes/tamper-end-50-cms.pdf", Form::BasicDetached, Damage::None, 2,
     kWholeDocumentNotCovered, false, false, kInvalidSignature, false},
    {"tamper_end_3000_cms", "pdf-shapes/tamper-end-3000-cms.pdf", Form::BasicDetached, Damage::None, 2,
     kWholeDocumentNotCovered, false, false, kInvalidSignature, false},
    // pdfsig's signature, then a later copy of the page text that no
    // section lists (another tool's leftover), alone or under a store
    // update another tool wrote, its startxref exact or one byte past the
    // section (poppler and mupdf then rebuild and show the copy): the
    // document reads two ways, so what follows the signature is never
    // validation data alone. The same update without the copy is.
    {"hidden_page", "pdf-shapes/signed-hidden-page.pdf", Form::BasicDetached, Damage::None, 1, kWholeDocumentNotCovered,
     true, false, 0, false},
    {"hidden_page_store", "pdf-shapes/signed-hidden-page-store.pdf", Form::BasicDetached, Damage::None, 1,
     kWholeDocumentNotCovered, true, false, 0, false},
    {"hidden_page_store_late", "pdf-shapes/signed-hidden-page-store-late.pdf", Form::BasicDetached, Damage::None, 1,
     kWholeDocumentNotCovered, true, false, 0, false, true},
    {"store_control", "pdf-shapes/signed-store-control.pdf", Form::BasicDetached, Damage::None, 1, 0, true, false, 0,
     false},
    // The same under a document time-stamp another tool made: the stamp
    // covers the file as it stands, copy included, and the signature under
    // it stands for its own revision only (pdfsig: not total), as under any
    // newer signature; nothing vouches that only validation data followed.
    {"hidden_page_stamped", "pdf-shapes/signed-hidden-page-stamped.pdf", Form::DocTimeStamp, Damage::None, 2, 0, true,
     true, 0, false},
    {"hidden_page_stamped_late", "pdf-shapes/signed-hidden-page-stamped-late.pdf", Form::DocTimeStamp, Damage::None, 2,
     0, true, true, 0, false, true},
    {"stamped_control", "pdf-shapes/signed-stamped-control.pdf", Form::DocTimeStamp, Damage::None, 2, 0, true, true, 0,
     false},
    // A PAdES-BES CMS must have exactly one signer.
    {"bes_two_signers", "pdfs/one-page.pdf", Form::BesTwoSigners, Damage::None, 1, kSignatureTypeNotSupported, true,
     true},
};

INSTANTIATE_TEST_SUITE_P(Table, SignatureVerifyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

// No count of signatures is a wall: a document signed 70 times in a row by
// the engine (a document time-stamp among them, past the 64th) takes every
// signature, then one that the openssl command line makes over it; each is
// valid, the newest takes the whole-document rule, and pdfsig agrees.
//
// The engine signs in stages, each its own test that signs on the output of
// the stage before (ctest runs them in order: see tests/pades/CMakeLists.txt),
// so that no test comes near the time limit on a machine whose every core is
// busy. A stage finds its input only where this very build of the tests left
// it, and makes it anew otherwise.
constexpr int kOwn = 70, kStampAt = 65, kStages = PELMORA_SEVENTY_STAGES, kPerStage = kOwn / kStages;
static_assert(kOwn % kStages == 0, "every stage signs as many times");

// Where the document after the given stage is kept: named after the test
// program's own time of building, so that no other build's is taken.
const char kStageDir[] = PELMORA_FIXTURE_DIR "/scratch/pades-seventy";

std::string StagePath(int stage) {
    struct stat self = {};
    stat("/proc/self/exe", &self);
    return std::string(kStageDir) + "/" + std::to_string(stage) + "-" +
           std::to_string(static_cast<long long>(self.st_mtim.tv_sec)) + "." +
           std::to_string(static_cast<long long>(self.st_mtim.tv_nsec)) + ".pdf";
}

// The document signed through the given stage (0: none yet): the kept one,
// or made here.
padestest::Bytes SignedThrough(int stage, padestest::Authority& tsa);

padestest::Bytes SignStage(int stage, padestest::Authority& tsa) {
    padestest::Bytes bytes = SignedThrough(stage - 1, tsa);
    for (int i = (stage - 1) * kPerStage; i < stage * kPerStage; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NO_THROW(bytes = padestest::SignOnce(
                            bytes, i == kStampAt ? padestest::Kind::DocTimeStamp : padestest::Kind::Bes, tsa.Client()));
        if (::testing::Test::HasFailure()) return padestest::Bytes();
    }
    const std::string path = StagePath(stage);
    padestest::Run(std::string("mkdir -p '") + kStageDir + "' && rm -f '" + kStageDir + "/" + std::to_string(stage) +
                   "-'*.pdf");
    padestest::WriteFile(path + ".part", padestest::String(bytes));
    std::rename((path + ".part").c_str(), path.c_str());
    return bytes;
}

padestest::Bytes SignedThrough(int stage, padestest::Authority& tsa) {
    if (stage == 0) return padestest::Array(padestest::ReadFile(Fixture("pdfs/one-page.pdf")));
    const std::string path = StagePath(stage);
    if (access(path.c_str(), R_OK) == 0) return padestest::Array(padestest::ReadFile(path));
    return SignStage(stage, tsa);
}

class SeventyInARowTest : public ::testing::TestWithParam<int> {};

TEST_P(SeventyInARowTest, EngineSigns) {
    padestest::Authority tsa;
    ASSERT_TRUE(tsa.Up());
    EXPECT_FALSE(SignStage(GetParam(), tsa).IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(ManySignaturesTest, SeventyInARowTest, ::testing::Range(1, kStages + 1));

TEST(ManySignaturesTest, SeventyInARowAndAForeignOneAreAllValid) {
    padestest::Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string dir = padestest::ScratchDir("pades-verify-seventy");
    const padestest::Bytes bytes = SignedThrough(kStages, tsa);
    ASSERT_FALSE(bytes.IsEmpty());
    padestest::WriteFile(dir + "/own.pdf", padestest::String(bytes));
    const std::string path = padestest::SignFile(
        dir + "/own.pdf", Form::BasicDetached, dir, "foreign.pdf",
        [&](const padestest::Bytes& signedBytes) { return pdftest::DetachedCms(dir, signedBytes); });
    const int signatures = kOwn + 1;

    SignedPades pdf;
    pdf.DecodeFile(padestest::Wide(path));
    ASSERT_EQ(pdf.GetSignatures().GetSize(), static_cast<size_t>(signatures));
    PadesVerifier kept;
    pdf.Verify(kept.pades, 0L);
    for (int i = 0; i < signatures; ++i) EXPECT_EQ(KeptError(pdf.GetSignatures()[i]), 0) << i;
    EXPECT_TRUE(Signature::IsPadesBasic(pdf.GetLastSignature()));

    // pdfsig lists the document time-stamp as a type it does not check.
    const pdftest::PdfSig checker = pdftest::Verify(path);
    EXPECT_EQ(checker.count, signatures) << checker.text;
    EXPECT_EQ(checker.valid, signatures - 1) << checker.text;
    ASSERT_FALSE(checker.total.empty()) << checker.text;
    EXPECT_TRUE(checker.total.back()) << checker.text;
}

}  // namespace

namespace {

// A document with an older signature of one form under a newer one of
// another, both made without the engine.
std::string TwoSignatures(const std::string& name, Form older, Form newer) {
    const std::string dir = padestest::ScratchDir("pades-verify-" + name);
    const std::string first = padestest::SignFile(Fixture("pdfs/one-page.pdf"), older, dir, "first.pdf");
    return padestest::SignFile(first, newer, dir, "second.pdf");
}

long TokenTime(Signature* s) {
    if (auto* stamp = dynamic_cast<SignatureDocTimeStamp*>(s))
        return static_cast<long>(stamp->GetTimeStamp()->GetTime());
    auto* bes = dynamic_cast<SignaturePadesBES*>(s);
    const auto& stamps = bes->GetSignedCades()->GetSignerInfo(0)->GetSignatureTimeStamps();
    return static_cast<long>(stamps[0].GetTimeStamp().GetTime());
}

TEST(SignatureTimeHandOverTest, NewerTimeStampIsTheOlderSignaturesReferenceTime) {
    const struct {
        const char* name;
        Form newer;
    } cases[] = {{"doc-ts", Form::DocTimeStamp}, {"bes-t", Form::BesTimeStamped}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignedPades pdf;
        pdf.DecodeFile(padestest::Wide(TwoSignatures(c.name, Form::BasicDetached, c.newer)));
        ASSERT_EQ(pdf.GetSignatures().GetSize(), 2u);
        const long stamped = TokenTime(pdf.GetSignatures()[1]);
        PadesVerifier verifier;
        pdf.Verify(verifier.pades, 0L);
        EXPECT_EQ(KeptError(pdf.GetSignatures()[1]), 0);
        EXPECT_EQ(KeptError(pdf.GetSignatures()[0]), 0);
        EXPECT_EQ(pdf.GetSignatures()[0]->GetVerificationTime(), stamped);
        EXPECT_EQ(pdf.GetSignatures()[1]->GetVerificationTime(), 0);
    }
}

// Each kind of signature object verified directly, without a CAdES
// verifier: nothing would be checked, so it must not pass.
TEST(SignatureObjectVerifyTest, NoCadesVerifierIsRefused) {
    const Form forms[] = {Form::Bes, Form::BasicDetached, Form::DocTimeStamp};
    for (Form form : forms) {
        SCOPED_TRACE(padestest::FormName(form));
        const std::string dir = padestest::ScratchDir(std::string("pades-noverifier-") + padestest::FormName(form));
        SignedPades pdf;
        pdf.DecodeFile(padestest::Wide(padestest::SignFile(Fixture("pdfs/one-page.pdf"), form, dir, "s.pdf")));
        VerifierPades none;
        none._verifyPadesBasic = 1;
        long t = 0;
        try {
            pdf.GetLastSignature()->Verify(none, t);
            ADD_FAILURE() << "verified without a verifier";
        } catch (const PadesException& e) {
            EXPECT_EQ(e.GetErrorNumber(), kInvalidParameter);
            EXPECT_EQ(std::wstring(e.GetErrorMessage().c_str()), L"verifier.GetVerifierCades() == null");
        }
    }
}

TEST(SignatureObjectVerifyTest, UnsupportedKindsReportTypeNotSupported) {
    const std::string dir = padestest::ScratchDir("pades-unsupported");
    SignedPades pdf;
    pdf.DecodeFile(
        padestest::Wide(padestest::SignFile(Fixture("pdfs/one-page.pdf"), Form::BasicDetached, dir, "s.pdf")));
    PadesVerifier verifier;
    verifier.pades._verifyPadesBasic = 0;
    long t = 0;
    int code = 0;
    std::wstring detail;
    try {
        pdf.GetLastSignature()->Verify(verifier.pades, t);
    } catch (const PadesException& e) {
        code = e.GetErrorNumber();
        detail = e.GetErrorMessage().c_str();
    }
    EXPECT_EQ(code, kSignatureTypeNotSupported);
    EXPECT_EQ(detail, L"Nepodporovan\u00fd typ podpisu");

    SignatureUnsupported unsupported(pdf.GetLastSignature()->GetSignatureInfo());
    const long before = static_cast<long>(time(nullptr));
    EXPECT_EQ(Thrown([&] { unsupported.Verify(verifier.pades, t); }), kSignatureTypeNotSupported);
    EXPECT_GE(unsupported.GetVerificationTime(), before);
    QORCrypt2Lib::ValidationDataStore store;
    EXPECT_EQ(Thrown([&] { unsupported.Verify(verifier.pades, &store, t); }), kSignatureTypeNotSupported);
}

// The long-term forms need the signature's proof of existence in the store.
TEST(SignatureObjectVerifyTest, LongTermWithoutProofOfExistenceIsPoeNotFound) {
    const struct {
        Form form;
        int withoutPoe;
        int withPoe;
    } cases[] = {
        {Form::BasicDetached, kPoeNotFound,
         kSignatureTypeNotSupported},  // a PAdES-Basic signature is never judged long-term
        {Form::DocTimeStamp, kPoeNotFound, 0},
        {Form::Bes, kOperationNotSupported, kOperationNotSupported},  // this kind has no long-term form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(padestest::FormName(c.form));
        const std::string dir = padestest::ScratchDir(std::string("pades-poe-") + padestest::FormName(c.form));
        SignedPades pdf;
        pdf.DecodeFile(padestest::Wide(padestest::SignFile(Fixture("pdfs/one-page.pdf"), c.form, dir, "s.pdf")));
        Signature* s = pdf.GetLastSignature();
        PadesVerifier verifier;
        QORCrypt2Lib::ValidationDataStore store;
        long t = 0;
        EXPECT_EQ(Thrown([&] { s->Verify(verifier.pades, &store, t); }), c.withoutPoe);
        EXPECT_EQ(t, 0);
        const long now = static_cast<long>(time(nullptr));
        s->UpdatePOEInfo(&store, now, Signature::cptUpdatePOESignature);
        EXPECT_EQ(Thrown([&] { s->Verify(verifier.pades, &store, t); }), c.withPoe);
        if (c.withPoe != kOperationNotSupported) {
            EXPECT_NE(t, 0);
        }
        EXPECT_EQ(Thrown([&] { s->UpdatePOEInfo(nullptr, now, Signature::cptUpdatePOESignature); }), kInvalidParameter);
    }
}

// The long-term model lists a PAdES-BES signature as its long-term object,
// which is judged only against a store that proves when it existed.
TEST(SignatureObjectVerifyTest, LongTermModelJudgesPadesBesAgainstTheStore) {
    const std::string dir = padestest::ScratchDir("pades-bes2");
    SignedPades2 pdf;
    pdf.DecodeFile(padestest::Wide(padestest::SignFile(Fixture("pdfs/one-page.pdf"), Form::Bes, dir, "s.pdf")));
    Signature* s = pdf.GetLastSignature();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(Signature::IsPadesBES2(s));
    EXPECT_FALSE(Signature::IsPadesBES(s));
    EXPECT_EQ(s->GetName(), qorstd::QORStringW(L"PadesBES"));
    PadesVerifier verifier;
    long t = 0;
    EXPECT_EQ(Thrown([&] { s->Verify(verifier.pades, t); }), kOperationNotSupported);
    QORCrypt2Lib::ValidationDataStore store;
    t = 0;
    EXPECT_EQ(Thrown([&] { s->Verify(verifier.pades, &store, t); }), kPoeNotFound);
    const long now = static_cast<long>(time(nullptr));
    s->UpdatePOEInfo(&store, now, Signature::cptUpdatePOESignature);
    // Past the proof-of-existence gate; the chain is then judged at the
    // proven time from what the store holds.
    t = 0;
    EXPECT_NE(Thrown([&] { s->Verify(verifier.pades, &store, t); }), kPoeNotFound);
}

// The long-term model's full pass over a PAdES-BES signature: the caller's
// store holds the intermediate and CRLs of both CAs, all proven to exist
// now; the verifier trusts the root only and checks every CRL. The
// document's own pass proves the signature value existed now and judges the
// chain at that time (at the token's time once a signature time-stamp
// verified).
// Where the validation data are: in the caller's store, or in the
// document's DSS (the store empty): added after the signature (B-LT), then
// under a document time-stamp (B-LTA), or followed by a changed page.
// The engine's own document time-stamp (an authority over loopback) is
// the form PelSignPades makes.
// DssUnderTimeStampThenItems appends, after the document time-stamp, a DSS
// revision with a CRL without nextUpdate and an OCSP item that does not
// decode: neither may cost the document its verdict.
// DssUnderTimeStampThenLateCrl puts DSS data under a document time-stamp,
// then a DSS update after it that adds a CRL issued long after the stamp
// and lists the stamp's dictionary once more, unchanged: the stamp covers
// only its own bytes, not that CRL.
enum class Where {
    Store,
    Dss,
    DssUnderTimeStamp,
    DssUnderEngineTimeStamp,
    DssThenPageChanged,
    DssUnderTimeStampThenItems,
    DssUnderTimeStampThenLateCrl,
    // The DSS under a document time-stamp without the CRLs, which a later
    // DSS-only update appends.
    DssUnderTimeStampThenCrls
};

// The short-lived CA's CRL issued 18 months after the fixtures, after it
// expired.
const char kLateCrl[] = "pades/short-inter-late.crl.pem";

struct LongTermCase {
    const char* name;
    Form form;
    const char* signer;  // fixture signer (certificate and key)
    Damage damage;
    std::vector<std::string> certs;  // fixture names of certificates in the store
    std::vector<std::string> crls;   // fixture CAs whose CRL is in the store
    const char* root;                // the trusted root
    int code;
    bool checkerValid;  // what openssl says of the signature over its covered bytes
    Where where = Where::Store;
    // An update written after the signature (the data in the store, the
    // document the shapes document): validation data alone, or a change a
    // lossy reading of the update would miss.
    std::function<std::string(const std::string& signedFile, const std::string& cert)> shape = nullptr;
    // Besides the fresh CRLs, an empty list of the first CA issued a second
    // after the signer's certificate, before the fresh one revoked anything.
    bool olderCrl = false;
    // OCSP responses (fixture DER files) beside the lists.
    std::vector<std::string> ocsps = {};
    // Where the fresh CRLs of `crls` go: beside the others, nowhere, into
    // the signature's own SignedData, or into its signer's revocation
    // archival attribute.
    enum class Fresh { Beside, None, Carried, Archival } fresh = Fresh::Beside;
    // Bytes before the input's header (a mail or transfer prefix); its
    // offsets count from the header.
    size_t junk = 0;
    // Fixture CRL files (PEM) beside the others.
    std::vector<std::string> lists = {};
    // The ordinary verdict on the finished document, the lists in the
    // policy's store, judged with OCSP or CRLs (-1: not asked).
    int ordinary = -1;
    // The input is the shapes document whose trailer gives /Info whole, as
    // this direct dictionary.
    const char* info = nullptr;
};

void PrintTo(const LongTermCase& c, std::ostream* os) { *os << c.name; }

// A CRL the fixture CA issues now, from a copy of its database (the
// fixture's own stays as it was): newer than every fixture certificate, as
// a CRL must be to speak for a certificate. Returns its PEM path.
std::string FreshCrl(const std::string& dir, const std::string& ca) {
    const size_t slash = ca.rfind('/');
    const std::string base = ca.substr(slash + 1);
    const std::string db = ca.substr(0, slash + 1) + (base == "ca" ? "cadb" : base + "db");
    const std::string copy = dir + "/" + base + "db";
    const std::string out = dir + "/" + base + ".crl.pem";
    std::string log;
    EXPECT_EQ(padestest::Run("rm -rf '" + copy + "' && cp -R '" + Fixture(db) + "' '" + copy +
                                 "' && sed -i 's|^dir = .*|dir = " + copy + "|' '" + copy +
                                 "/ca.cnf' && openssl ca -config '" + copy + "/ca.cnf' -gencrl -cert '" +
                                 Fixture(ca + ".pem") + "' -keyfile '" + Fixture(ca + ".key") + "' -out '" + out + "'",
                             &log),
              0)
        << log;
    return out;
}

// An empty list of the fixture CA issued a second after `signer`'s
// certificate and valid thirty days: the CA's database copy forgets its
// revocations. Returns its PEM path.
std::string OlderCrl(const std::string& dir, const std::string& ca, const std::string& signer) {
    const size_t slash = ca.rfind('/');
    const std::string base = ca.substr(slash + 1);
    const std::string db = ca.substr(0, slash + 1) + (base == "ca" ? "cadb" : base + "db");
    const std::string copy = dir + "/" + base + "db-older";
    const std::string out = dir + "/" + base + "-older.crl.pem";
    const time_t at = cmstest::Certificate(signer).GetNotBefore() + 1;
    char when[32];
    struct tm parts;
    gmtime_r(&at, &parts);
    strftime(when, sizeof when, "%Y%m%d%H%M%SZ", &parts);
    std::string log;
    EXPECT_EQ(padestest::Run("rm -rf '" + copy + "' && cp -R '" + Fixture(db) + "' '" + copy +
                                 "' && sed -i 's|^dir = .*|dir = " + copy + "|' '" + copy +
                                 "/ca.cnf' && awk -F'\t' -v OFS='\t' '$1 == \"R\" { $1 = \"V\"; $3 = \"\" } "
                                 "{ print }' '" +
                                 copy + "/index.txt' > '" + copy + "/index.new' && mv '" + copy + "/index.new' '" +
                                 copy + "/index.txt' && openssl ca -config '" + copy +
                                 "/ca.cnf' -gencrl -crl_lastupdate " + when + " -crldays 30 -cert '" +
                                 Fixture(ca + ".pem") + "' -keyfile '" + Fixture(ca + ".key") + "' -out '" + out + "'",
                             &log),
              0)
        << log;
    return out;
}

QORCrypt2Lib::X509Crl CrlFrom(const std::string& pem) {
    std::string out;
    EXPECT_EQ(padestest::Run("openssl crl -in '" + pem + "' -outform DER", &out), 0) << out;
    return QORCrypt2Lib::X509Crl(reinterpret_cast<const unsigned char*>(out.data()), static_cast<long>(out.size()));
}

// `openssl cms -verify` of the last signature over its covered bytes with
// the same material: the trusted root and the CRLs as anchors, the store's
// certificates as untrusted ones, every certificate's CRL checked. openssl
// cms builds the chain only from the message and the trusted file, so the
// store's certificates go there too: as they are no root, the chain still
// has to reach the trusted one.
bool OpensslVerifiesWith(const std::string& dir, const std::string& path, const LongTermCase& c,
                         const std::vector<std::string>& crls) {
    const padestest::LastSignature last = padestest::ReadLastSignature(padestest::ReadFile(path));
    std::string anchors = padestest::ReadFile(Fixture(std::string(c.root) + ".pem"));
    for (const std::string& crl : crls) anchors += padestest::ReadFile(crl);
    std::string untrusted;
    for (const std::string& cert : c.certs) untrusted += padestest::ReadFile(Fixture(cert + ".pem"));
    anchors += untrusted;
    padestest::WriteFile(dir + "/anchors.pem", anchors);
    padestest::WriteFile(dir + "/untrusted.pem", untrusted);
    padestest::WriteFile(dir + "/sig.der", last.der);
    padestest::WriteFile(dir + "/covered.bin", last.covered);
    std::string out;
    return padestest::Run("openssl cms -verify -binary -inform DER -in '" + dir + "/sig.der' -content '" + dir +
                              "/covered.bin' -CAfile '" + dir + "/anchors.pem' -purpose any -crl_check_all" +
                              (untrusted.empty() ? std::string() : " -certfile '" + dir + "/untrusted.pem'") +
                              " -out /dev/null",
                          &out) == 0;
}

// One pass of a long-term case with the CRL files in the given order: the
// store or the DSS filled, the document verified long-term, then verified
// again with the same verifier, which must give the same verdict and keep
// the caller's verifier as it was.
void RunLongTermCase(const LongTermCase& c, const std::string& dir, const std::vector<std::string>& crlFiles,
                     const std::vector<std::string>& ocspFiles, std::string& path) {
    QORCrypt2Lib::X509MemoryStore trust;
    trust.AddCertificate(cmstest::Certificate(c.root));
    QORCrypt2Lib::X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    // Revocation is checked with CRLs, the policy's default.
    policy.ChainBuildMode = 0x4;
    QORCrypt2Lib::VerifierCades cades;
    cades.SetChainPolicy(&policy);
    cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
    VerifierPades verifier;
    verifier._verifierCades = &cades;

    const long now = static_cast<long>(time(nullptr));
    QORCrypt2Lib::ValidationDataStore store;
    std::vector<QORCrypt2Lib::X509Certificate> certs;
    std::vector<QORCrypt2Lib::X509Crl> crls;
    std::vector<std::string> ocspDer;
    std::vector<std::unique_ptr<QOROcsp2Lib::OcspResponse>> responses;
    for (const std::string& name : c.certs) certs.push_back(cmstest::Certificate(name));
    for (const std::string& file : crlFiles) crls.push_back(CrlFrom(file));
    for (const std::string& name : ocspFiles) {
        ocspDer.push_back(padestest::ReadFile(Fixture(name)));
        responses.emplace_back(new QOROcsp2Lib::OcspResponse);
        responses.back()->Decode(reinterpret_cast<const unsigned char*>(ocspDer.back().data()),
                                 static_cast<unsigned long>(ocspDer.back().size()));
    }
    if (c.where == Where::Store) {
        for (const auto& cert : certs) store.AddCertificate(&cert, now);
        for (const auto& crl : crls) store.AddCrl(&crl, now);
        for (const auto& response : responses) store.AddOcsp(response.get(), now);
    }

    size_t count = 1;
    if (c.where != Where::Store) {
        std::vector<std::string> pems;
        for (const std::string& name : c.certs) pems.push_back(name + ".pem");
        const bool crlsLater = c.where == Where::DssUnderTimeStampThenCrls;
        padestest::WriteFile(dir + "/lt.pdf", padestest::String(padestest::AddDssRevision(
                                                  padestest::Array(padestest::ReadFile(path)), pems, ocspDer,
                                                  crlsLater ? std::vector<std::string>() : crlFiles)));
        path = dir + "/lt.pdf";
        if (c.where == Where::DssThenPageChanged) path = padestest::ReplacePageText(path, dir + "/changed.pdf");
        if (c.where == Where::DssUnderTimeStamp || c.where == Where::DssUnderTimeStampThenItems ||
            c.where == Where::DssUnderTimeStampThenLateCrl || crlsLater) {
            path = padestest::SignFile(path, Form::DocTimeStamp, dir, "lta.pdf");
            count = 2;
        }
        if (c.where == Where::DssUnderTimeStampThenItems) {
            padestest::WriteFile(dir + "/lta-items.pdf",
                                 padestest::String(padestest::AddDssRevision(
                                     padestest::Array(padestest::ReadFile(path)), {}, {"not an OCSP response"},
                                     {Fixture("chain/nonext.crl.pem")})));
            path = dir + "/lta-items.pdf";
        }
        if (crlsLater) {
            padestest::WriteFile(dir + "/lta-crls.pdf",
                                 padestest::String(padestest::AddDssRevision(
                                     padestest::Array(padestest::ReadFile(path)), {}, {}, crlFiles)));
            path = dir + "/lta-crls.pdf";
        }
        if (c.where == Where::DssUnderTimeStampThenLateCrl) {
            const padestest::Bytes stamped = padestest::Array(padestest::ReadFile(path));
            const padestest::Bytes updated = padestest::AddDssRevision(stamped, {}, {}, {kLateCrl});
            padestest::WriteFile(dir + "/late.pdf",
                                 padestest::String(padestest::RelistNewestSignatureDictionary(stamped, updated)));
            path = dir + "/late.pdf";
        }
        if (c.where == Where::DssUnderEngineTimeStamp) {
            padestest::Authority authority;
            ASSERT_TRUE(authority.Up()) << authority.Log();
            padestest::WriteFile(dir + "/lta.pdf", padestest::String(padestest::SignOnce(
                                                       padestest::Array(padestest::ReadFile(path)),
                                                       padestest::Kind::DocTimeStamp, authority.Client())));
            path = dir + "/lta.pdf";
            count = 2;
        }
        EXPECT_TRUE(padestest::QpdfChecks(path));
        // pdfsig checks the signature over its bytes as it stands.
        const pdftest::PdfSig checker = pdftest::Verify(path);
        EXPECT_EQ(checker.valid >= 1, c.code != CryptException::SignatureVerificationError) << checker.text;
    }

    SignedPades2 pdf;
    if (c.shape) pdf.m_repairXRef = 1;
    pdf.DecodeFile(padestest::Wide(path));
    ASSERT_EQ(pdf.GetSignatures().GetSize(), count);
    auto* bes = dynamic_cast<SignaturePadesBES2*>(pdf.GetSignatures()[0]);
    ASSERT_NE(bes, nullptr);
    const qorstd::QORArray<unsigned char> value = bes->GetSignedCades()->GetSignerInfo(0)->m_aSignature;
    const long verifyTime = cades.GetVerifyTime();
    pdf.Verify(verifier, &store);
    const long verified = static_cast<long>(time(nullptr));
    Signature* judged = pdf.GetSignatures()[0];
    EXPECT_EQ(KeptError(judged), c.code);
    EXPECT_EQ(cades.GetVerifyTime(), verifyTime) << "the caller's verifier is left as it was";
    {
        // The same document again with the same verifier: the same verdict.
        QORCrypt2Lib::ValidationDataStore again;
        if (c.where == Where::Store) {
            for (const auto& cert : certs) again.AddCertificate(&cert, now);
            for (const auto& crl : crls) again.AddCrl(&crl, now);
            for (const auto& response : responses) again.AddOcsp(response.get(), now);
        }
        SignedPades2 second;
        if (c.shape) second.m_repairXRef = 1;
        second.DecodeFile(padestest::Wide(path));
        second.Verify(verifier, &again);
        EXPECT_EQ(KeptError(second.GetSignatures()[0]), c.code) << "verified a second time";
    }
    // A document time-stamp over the validation data verifies with them
    // where the test authority's root is the trusted one.
    if (count == 2 && c.checkerValid && std::string(c.root) == "pki/root") {
        EXPECT_EQ(KeptError(pdf.GetSignatures()[1]), 0);
    }
    if (c.code != 0) return;
    EXPECT_GE(judged->GetVerificationTime(), now);
    EXPECT_LE(judged->GetVerificationTime(), verified);
    // A signature time-stamp that verified moves the proof of the signature
    // value back to the token's time.
    long poe = 0;
    ASSERT_EQ(store.GetPOEHash(&value, &poe), 1);
    if (c.form == Form::BesTimeStamped) {
        const auto& stamps = bes->GetSignedCades()->GetSignerInfo(0)->GetSignatureTimeStamps();
        ASSERT_EQ(stamps.GetSize(), 1u);
        EXPECT_EQ(poe, static_cast<long>(stamps[0].GetTimeStamp().GetTime()));
    } else {
        EXPECT_GE(poe, now);
    }
}

class LongTermBesTest : public ::testing::TestWithParam<LongTermCase> {};

TEST_P(LongTermBesTest, FullPassAgainstTheStore) {
    const LongTermCase& c = GetParam();
    const std::string dir = padestest::ScratchDir(std::string("pades-lt-") + c.name);
    const std::string signer = c.signer;
    std::string input = Fixture("pdfs/one-page.pdf");
    if (c.junk > 0) {
        input = dir + "/junk.pdf";
        padestest::WriteFile(input,
                             std::string(c.junk - 1, 'J') + "\n" + padestest::ReadFile(Fixture("pdfs/one-page.pdf")));
    }
    if (c.shape || c.info != nullptr) {
        input = dir + "/shapes.pdf";
        std::string shapes = pdftest::ShapesDocument();
        if (c.info != nullptr) {
            const std::string reference = "/Info 6 0 R";
            shapes.replace(shapes.find(reference), reference.size(), std::string("/Info ") + c.info);
        }
        padestest::WriteFile(input, (c.junk > 0 ? std::string(c.junk - 1, 'J') + "\n" : std::string()) + shapes);
    }
    std::vector<std::string> freshCrls;
    if (c.fresh != LongTermCase::Fresh::None)
        for (const std::string& ca : c.crls) freshCrls.push_back(FreshCrl(dir, ca));
    const bool carried = c.fresh == LongTermCase::Fresh::Carried;
    const bool archival = c.fresh == LongTermCase::Fresh::Archival;
    std::string path = padestest::SignFile(input, c.form, dir, "signed.pdf", [&](const padestest::Bytes& b) {
        return padestest::SignatureOver(c.form, b, dir, signer, carried ? freshCrls : std::vector<std::string>(),
                                        archival ? freshCrls : std::vector<std::string>());
    });
    if (c.damage == Damage::FlippedContentsByte) path = padestest::FlipContentsByte(path, dir + "/damaged.pdf");
    if (c.damage == Damage::ShortRange) path = padestest::ShortenLastRange(path, c.form, dir, dir + "/damaged.pdf");

    std::vector<std::string> crlFiles;
    if (c.olderCrl) crlFiles.push_back(OlderCrl(dir, c.crls.front(), signer));
    for (const std::string& list : c.lists) crlFiles.push_back(Fixture(list));
    if (!carried && !archival) crlFiles.insert(crlFiles.end(), freshCrls.begin(), freshCrls.end());
    std::vector<std::string> checkedCrls = crlFiles;
    if (c.where == Where::DssUnderTimeStampThenLateCrl) checkedCrls.push_back(Fixture(kLateCrl));
    EXPECT_EQ(OpensslVerifiesWith(dir, path, c, checkedCrls), c.checkerValid);
    if (c.shape) {
        std::string log;
        ASSERT_EQ(
            padestest::Run(
                "openssl x509 -in '" + Fixture("pki/inter.pem") + "' -outform DER -out '" + dir + "/inter.der'", &log),
            0)
            << log;
        padestest::WriteFile(dir + "/shaped.pdf",
                             c.shape(padestest::ReadFile(path), padestest::ReadFile(dir + "/inter.der")));
        path = dir + "/shaped.pdf";
        // pdfsig finds the signature sound and the document not wholly
        // signed, whatever the update holds.
        const pdftest::PdfSig checker = pdftest::Verify(path);
        EXPECT_EQ(checker.valid, 1) << checker.text;
        ASSERT_FALSE(checker.total.empty()) << checker.text;
        EXPECT_FALSE(checker.total.back()) << checker.text;
        // The same verdict at a time.
        // Opened as a host opens a file that needs it: with the
        // cross-reference repair.
        SignedPades atTime;
        atTime.m_repairXRef = 1;
        atTime.DecodeFile(padestest::Wide(path));
        PadesVerifier kept;
        atTime.Verify(kept.pades, 0L);
        EXPECT_EQ(KeptError(atTime.GetLastSignature()), c.code);
    }

    if (archival) {
        // The lists the attribute carries, given to openssl: the signer is
        // revoked.
        std::string log;
        std::string crlArgs;
        for (const std::string& crl : freshCrls) crlArgs += " -CRLfile '" + crl + "'";
        EXPECT_NE(padestest::Run("openssl verify -crl_check -CAfile '" + Fixture(std::string(c.root) + ".pem") + "'" +
                                     crlArgs + " '" + Fixture(signer + ".pem") + "' 2>&1",
                                 &log),
                  0);
        EXPECT_NE(log.find("certificate revoked"), std::string::npos) << log;
    }
    // The ordinary verdict on `file`, the policy's store holding the
    // chain and the lists.
    const auto ordinaryVerdict = [&](const std::string& file, int mode) {
        QORCrypt2Lib::X509MemoryStore trust, extra;
        trust.AddCertificate(cmstest::Certificate(c.root));
        for (const std::string& name : c.certs) extra.AddCertificate(cmstest::Certificate(name));
        for (const std::string& list : crlFiles) extra.AddCrl(CrlFrom(list));
        QORCrypt2Lib::X509ChainPolicy policy;
        policy.SetTrustStore(&trust);
        policy.SetExtraStore(&extra);
        policy.ChainBuildMode = 0x4;
        policy.RevocationMode = mode;
        QORCrypt2Lib::VerifierCades cades;
        cades.SetChainPolicy(&policy);
        cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
        VerifierPades verifier;
        verifier._verifierCades = &cades;
        SignedPades pdf;
        pdf.DecodeFile(padestest::Wide(file));
        pdf.Verify(verifier, 0L);
        return KeptError(pdf.GetSignatures()[0]);
    };
    // The ordinary verdict reads the lists the signature carries too,
    // beside the policy's store.
    if (carried || archival) {
        EXPECT_EQ(ordinaryVerdict(path, QORCrypt2Lib::X509ChainPolicy::revCrl), c.code) << "ordinary verdict";
    }

    const std::string signedPath = path;
    // One verdict whatever the order of the lists and of the responses.
    for (const std::vector<std::string>& order : crypt2test::Orders(crlFiles)) {
        for (const std::vector<std::string>& answers : crypt2test::Orders(c.ocsps)) {
            std::string names;
            for (const std::string& file : order) names += " " + file.substr(file.rfind('/') + 1);
            for (const std::string& file : answers) names += " " + file.substr(file.rfind('/') + 1);
            SCOPED_TRACE("answers:" + names);
            path = signedPath;
            RunLongTermCase(c, dir, order, answers, path);
            if (c.ordinary >= 0) {
                EXPECT_EQ(ordinaryVerdict(path, QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl), c.ordinary)
                    << "ordinary verdict";
            }
        }
    }
}

const char kRsa[] = "pki/signer-rsa";
const std::vector<std::string> kInter = {"pki/inter"};
const std::vector<std::string> kPkiCrls = {"pki/inter", "pki/root"};
const std::vector<std::string> kRevocationCrl = {"revocation/ca"};
// A CA dated from ten days ago, whose signer was revoked five days ago, and
// the responses that say so, produced four days ago: one superseded since,
// one from a responder whose certificate has expired since.
const char kEarlyCa[] = "revocation/early-ca";
const std::vector<std::string> kEarlyCrl = {"revocation/early-ca"};
const char kEarlyRevoked[] = "revocation/early-revoked";
const char kStaleRevokedOcsp[] = "revocation/early-ocsp-revoked-stale.der";
const char kExpiredResponderOcsp[] = "revocation/early-ocsp-revoked-shortresp.der";
// The same CA's "revoked" from a responder whose clock ran an hour behind
// (produced before its certificate's notBefore), its expired short-lived
// responder's "good" for the revoked signer, and a newer list that revokes
// the signer and expired an hour ago, with its twin that only holds it.
const char kLateResponderOcsp[] = "revocation/early-ocsp-revoked-lateresp.der";
const char kExpiredResponderGood[] = "revocation/early-ocsp-revoked-as-good-shortresp.der";
const char kExpiredNewerCrl[] = "revocation/early-expired.crl.pem";
const char kExpiredNewerHoldCrl[] = "revocation/early-expired-hold.crl.pem";
// The same CA's current list that holds the signer, and the short-lived
// responder's answers of four days ago that hold it and then say "good",
// in either order.
const char kHoldCrl[] = "revocation/early-hold.crl.pem";
const char kRetiredHoldThenGood[] = "revocation/early-ocsp-hold-good-shortresp.der";
const char kRetiredGoodThenHold[] = "revocation/early-ocsp-good-hold-shortresp.der";
// Its twin that also revokes a delegated responder for key compromise, and
// that responder's and the CA responder's "good" of four days ago, after
// the hold.
const char kHoldCompromisedCrl[] = "revocation/early-hold-compromised.crl.pem";
const char kCompromisedGoodAfterHold[] = "revocation/early-ocsp-good-after-hold-compromised.der";
const char kGoodAfterHold[] = "revocation/early-ocsp-good-after-hold.der";
// The same CA's lists partitioned by distribution point: a signer in part 1
// held by the part-1 list, a delegated responder in part 2 that the part-2
// list revokes for key compromise (or not: the empty twin), and the "good"
// of four days ago for the signer, after the hold, by that responder and by
// the CA responder; a signer issued after a list that revokes the part-2
// responder, held by a later complete list, and that responder's "good"
// for it.
const char kEarlyPartOne[] = "revocation/early-part1";
const char kPartTwoResponder[] = "revocation/early-part2-responder";
const char kPartOneHoldCrl[] = "revocation/early-part1-hold.crl.pem";
const char kPartTwoCompromisedCrl[] = "revocation/early-part2-compromised.crl.pem";
const char kPartTwoEmptyCrl[] = "revocation/early-part2-empty.crl.pem";
const char kPartTwoGoodAfterHold[] = "revocation/early-ocsp-part1-good-after-hold-part2.der";
const char kPartOneGoodAfterHold[] = "revocation/early-ocsp-part1-good-after-hold.der";
const char kEarlyRecent[] = "revocation/early-recent";
const char kBeforeRecentCrl[] = "revocation/early-before-recent.crl.pem";
const char kRecentHoldCrl[] = "revocation/early-recent-hold.crl.pem";
const char kRecentPartTwoGoodAfterHold[] = "revocation/early-ocsp-recent-good-after-hold-part2.der";
// A signer of the same CA revoked two days ago, and the list that says so.
const char kEarlyRevokedSince[] = "revocation/early-revoked-since";
const char kRevokedSinceCrl[] = "revocation/early-revoked-since.crl.pem";
using Fresh = LongTermCase::Fresh;

// The shapes document with a direct trailer /Info, signed: the library's
// own validation data after it, or an update by hand whose trailer gives
// /Info as `info` (the signed trailer's bytes, or its values spelled
// otherwise).
const char kDirectInfo[] = "<< /Title (Direct title) /Author (Direct author) >>";
LongTermCase OverDirectInfo(const char* name, Where where, int code, const char* info = nullptr) {
    LongTermCase c{name, Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", code, true, where};
    c.info = kDirectInfo;
    if (info != nullptr)
        c.shape = [info](const std::string& signedFile, const std::string& cert) {
            pdftest::ShapeUpdate u(signedFile);
            u.SetInfo(info);
            u.Store(cert);
            return u.Classic(u.Rows());
        };
    return c;
}

const LongTermCase kLongTermCases[] = {
    {"chain_and_crls_in_store", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true},
    {"timestamped", Form::BesTimeStamped, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true},
    // The refusals of the road.
    // openssl takes the intermediate the signature carries; the long-term
    // model takes only what the store proves existed.
    {"no_intermediate", Form::Bes, kRsa, Damage::None, {}, kPkiCrls, "pki/root", CryptException::ChainIncomplete, true},
    {"other_root", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "tsa/other-root", CryptException::ChainIncomplete,
     false},
    {"no_crls", Form::Bes, kRsa, Damage::None, kInter, {}, "pki/root", CryptException::RevocationUnknown, false},
    {"signer_revoked",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false},
    {"signature_value_changed", Form::Bes, kRsa, Damage::FlippedContentsByte, kInter, kPkiCrls, "pki/root",
     CryptException::SignatureVerificationError, false},
    // The signature itself is sound; its range stops short of its revision.
    {"short_range", Form::Bes, kRsa, Damage::ShortRange, kInter, kPkiCrls, "pki/root", kWholeRevisionNotCovered, true},
    // The validation data in the document: after the signature (B-LT), and
    // covered by a document time-stamp (B-LTA), which proves them at its
    // time. A change besides the store is not covered by any signature.
    {"dss_after_signature", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Dss},
    {"dss_under_document_time_stamp", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true,
     Where::DssUnderTimeStamp},
    {"dss_under_engine_document_time_stamp", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true,
     Where::DssUnderEngineTimeStamp},
    {"dss_without_crls_under_document_time_stamp",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     {},
     "pki/root",
     CryptException::RevocationUnknown,
     false,
     Where::DssUnderTimeStamp},
    // The same behind bytes before the header: the update's offsets count
    // from the header, as the document's do.
    {"dss_after_signature_behind_14_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     0,
     true,
     Where::Dss,
     nullptr,
     false,
     {},
     LongTermCase::Fresh::Beside,
     14},
    {"dss_after_signature_behind_200_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     0,
     true,
     Where::Dss,
     nullptr,
     false,
     {},
     LongTermCase::Fresh::Beside,
     200},
    {"dss_under_engine_document_time_stamp_behind_14_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     0,
     true,
     Where::DssUnderEngineTimeStamp,
     nullptr,
     false,
     {},
     LongTermCase::Fresh::Beside,
     14},
    {"dss_under_engine_document_time_stamp_behind_200_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     0,
     true,
     Where::DssUnderEngineTimeStamp,
     nullptr,
     false,
     {},
     LongTermCase::Fresh::Beside,
     200},
    {"dss_then_page_changed", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::DssThenPageChanged},
    {"dss_items_that_do_not_decode_after_document_time_stamp", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls,
     "pki/root", 0, true, Where::DssUnderTimeStampThenItems},
    // Two genuine lists of the signer's CA: an empty older one hides
    // nothing in the fresh one that revokes the signer, in any order.
    {"signer_revoked_beside_older_crl",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false,
     Where::Store,
     nullptr,
     true},
    {"signer_revoked_beside_older_crl_in_dss",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     true},
    {"signer_revoked_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     true},
    // A revocation an authentic OCSP response dates before the signature
    // holds once the response is superseded or its responder's certificate
    // has expired: beside the CA's older list (openssl, which reads no
    // response, finds nothing against the signer in it) or alone, in the
    // store, after the signature or under a document time-stamp, and
    // whatever update brings the older list.
    {"signer_revoked_stale_ocsp_beside_older_crl_in_store",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Store,
     nullptr,
     true,
     {kStaleRevokedOcsp},
     Fresh::None},
    {"signer_revoked_stale_ocsp_beside_older_crl_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Dss,
     nullptr,
     true,
     {kStaleRevokedOcsp},
     Fresh::None},
    {"signer_revoked_stale_ocsp_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {kStaleRevokedOcsp},
     Fresh::None},
    {"signer_revoked_expired_responder_ocsp_beside_older_crl_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Dss,
     nullptr,
     true,
     {kExpiredResponderOcsp},
     Fresh::None},
    {"signer_revoked_expired_responder_ocsp_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {kExpiredResponderOcsp},
     Fresh::None},
    {"signer_revoked_stale_ocsp_alone_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kStaleRevokedOcsp},
     Fresh::None},
    {"signer_revoked_both_ocsp_alone_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     false,
     {kStaleRevokedOcsp, kExpiredResponderOcsp},
     Fresh::None},
    {"signer_revoked_ocsp_then_older_crl_in_a_dss_only_update",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStampThenCrls,
     nullptr,
     true,
     {kStaleRevokedOcsp, kExpiredResponderOcsp},
     Fresh::None},
    // A "revoked" authentic at the judged time though produced before its
    // responder's notBefore (openssl ocsp now: verify OK, revoked) counts
    // beside the CA's older list, in the store, after the signature, under
    // a document time-stamp, and when a later update brings the older list.
    {"signer_revoked_late_responder_ocsp_beside_older_crl_in_store",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Store,
     nullptr,
     true,
     {kLateResponderOcsp},
     Fresh::None},
    {"signer_revoked_late_responder_ocsp_beside_older_crl_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Dss,
     nullptr,
     true,
     {kLateResponderOcsp},
     Fresh::None},
    {"signer_revoked_late_responder_ocsp_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {kLateResponderOcsp},
     Fresh::None},
    {"signer_revoked_late_responder_ocsp_then_older_crl_in_a_dss_only_update",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStampThenCrls,
     nullptr,
     true,
     {kLateResponderOcsp},
     Fresh::None},
    // An expired responder's "good" proves nothing once it has expired
    // (openssl ocsp now: certificate has expired), here or in any path.
    {"signer_revoked_expired_responder_good_alone_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::RevocationUnknown,
     false,
     Where::Dss,
     nullptr,
     false,
     {kExpiredResponderGood},
     Fresh::None},
    // A revocation is permanent: the CA's authentic entry in its newer list
    // counts once that list has expired, beside the older list still
    // current (which openssl cms takes: valid); a hold, which a later list
    // may release, does not outlive its list.
    {"signer_revoked_expired_newer_crl_beside_older_crl_in_store",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Store,
     nullptr,
     true,
     {},
     Fresh::None,
     0,
     {kExpiredNewerCrl}},
    {"signer_revoked_expired_newer_crl_beside_older_crl_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::Dss,
     nullptr,
     true,
     {},
     Fresh::None,
     0,
     {kExpiredNewerCrl}},
    {"signer_revoked_expired_newer_crl_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {},
     Fresh::None,
     0,
     {kExpiredNewerCrl}},
    {"signer_held_expired_newer_crl_beside_older_crl_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     0,
     true,
     Where::Dss,
     nullptr,
     true,
     {},
     Fresh::None,
     0,
     {kExpiredNewerHoldCrl}},
    // The CA's current list holds the signer (openssl cms: certificate
    // revoked). A response the short-lived responder produced four days
    // ago, while it was certified, holding the signer and saying "good"
    // half an hour later (either order of its singles), is proven only from
    // now on, after the responder expired: authentic for its hold alone, it
    // releases neither hold. Nor does it in the ordinary verdict of the
    // document with the response in its DSS (openssl ocsp: the responder's
    // certificate has expired).
    {"signer_held_retired_responder_hold_and_good_in_store",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Store,
     nullptr,
     false,
     {kRetiredHoldThenGood},
     Fresh::None,
     0,
     {kHoldCrl}},
    {"signer_held_retired_responder_hold_and_good_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kRetiredHoldThenGood},
     Fresh::None,
     0,
     {kHoldCrl},
     CryptException::Revoked},
    {"signer_held_retired_responder_good_and_hold_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kRetiredGoodThenHold},
     Fresh::None,
     0,
     {kHoldCrl},
     CryptException::Revoked},
    {"signer_held_retired_responder_good_and_hold_under_document_time_stamp",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     false,
     {kRetiredGoodThenHold},
     Fresh::None,
     0,
     {kHoldCrl},
     CryptException::Revoked},
    // The CA responder's "good" after the hold, in the DSS: it releases
    // the hold in the long-term verdict (openssl ocsp: good). The ordinary
    // verdict reads what the document carries for a revocation alone, so
    // the hold stands there (stricter than openssl ocsp, as openssl verify
    // with the list reads it).
    {"signer_held_released_by_responder_good_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     0,
     false,
     Where::Dss,
     nullptr,
     false,
     {kGoodAfterHold},
     Fresh::None,
     0,
     {kHoldCrl},
     CryptException::Revoked},
    {"signer_held_alone_in_dss",
     Form::Bes,
     kEarlyRevoked,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {},
     Fresh::None,
     0,
     {kHoldCrl},
     CryptException::Revoked},
    // The CA's lists are partitioned: the part-1 list holds the signer, the
    // part-2 list revokes the part-2 responder (openssl verify -crl_check:
    // revoked), whose later "good" releases nothing, in the store, the DSS
    // or the DSS under a document time-stamp; nor where a list older than
    // the signer revokes that responder, nor where no list for it is at
    // hand. Where its list names no one, its "good" releases the hold
    // long-term.
    {"signer_held_partitioned_responder_revoked_in_its_own_list_in_store",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Store,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl, kPartTwoCompromisedCrl}},
    {"signer_held_partitioned_responder_revoked_in_its_own_list_in_dss",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl, kPartTwoCompromisedCrl},
     CryptException::Revoked},
    {"signer_held_partitioned_responder_revoked_in_its_own_list_under_document_time_stamp",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl, kPartTwoCompromisedCrl},
     CryptException::Revoked},
    {"signer_held_partitioned_responder_unlisted_in_dss",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     0,
     false,
     Where::Dss,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl, kPartTwoEmptyCrl},
     CryptException::Revoked},
    {"signer_held_partitioned_responder_without_its_list_in_store",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Store,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl}},
    {"signer_held_partitioned_responder_without_its_list_in_dss",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl},
     CryptException::Revoked},
    {"signer_held_partitioned_responder_without_its_list_under_document_time_stamp",
     Form::Bes,
     kEarlyPartOne,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     false,
     {kPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kPartOneHoldCrl},
     CryptException::Revoked},
    {"signer_held_responder_revoked_in_a_list_older_than_the_signer_in_dss",
     Form::Bes,
     kEarlyRecent,
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     CryptException::Revoked,
     false,
     Where::Dss,
     nullptr,
     false,
     {kRecentPartTwoGoodAfterHold},
     Fresh::None,
     0,
     {kRecentHoldCrl, kBeforeRecentCrl},
     CryptException::Revoked},
    // An OCSP "good" for the signer is enough, as most other tools lay out
    // their long-term documents (openssl cms, without a CRL, cannot tell).
    {"good_signer_ocsp_only_in_dss",
     Form::Bes,
     "revocation/early-good",
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     0,
     false,
     Where::Dss,
     nullptr,
     false,
     {"revocation/early-ocsp-good.der"},
     Fresh::None},
    {"good_signer_ocsp_only_under_document_time_stamp",
     Form::Bes,
     "revocation/early-good",
     Damage::None,
     {},
     kEarlyCrl,
     kEarlyCa,
     0,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     false,
     {"revocation/early-ocsp-good.der"},
     Fresh::None},
    // The CA's list that revokes the signer, carried in the signature's own
    // SignedData, beside its older list in the store or the DSS (openssl cms
    // reads SignedData.crls: "certificate revoked").
    {"signer_revoked_crl_carried_beside_older_crl_in_store",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false,
     Where::Store,
     nullptr,
     true,
     {},
     Fresh::Carried},
    {"signer_revoked_crl_carried_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     false,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {},
     Fresh::Carried},
    // The same list in the signer's revocation archival attribute (signed),
    // beside the CA's older list in the DSS, the store or under a document
    // time-stamp; openssl cms reads no such attribute and finds the signer
    // good by the older list.
    {"signer_revoked_crl_in_revocation_attribute_beside_older_crl_in_dss",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     true,
     Where::Dss,
     nullptr,
     true,
     {},
     Fresh::Archival},
    {"signer_revoked_crl_in_revocation_attribute_beside_older_crl_in_store",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     true,
     Where::Store,
     nullptr,
     true,
     {},
     Fresh::Archival},
    {"signer_revoked_crl_in_revocation_attribute_beside_older_crl_under_document_time_stamp",
     Form::Bes,
     "revocation/revoked",
     Damage::None,
     {},
     kRevocationCrl,
     "revocation/ca",
     CryptException::Revoked,
     true,
     Where::DssUnderTimeStamp,
     nullptr,
     true,
     {},
     Fresh::Archival},
    // Validation data written after the signature as other tools lay them
    // out, and changes a reading of the update that loses a detail missed:
    // decided by the bytes.
    {"store_in_classic_section", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Store,
     pdftest::StoreInClassicSection},
    {"store_in_xref_stream", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Store,
     pdftest::StoreInXRefStream},
    {"store_in_predicted_xref_stream", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true,
     Where::Store, pdftest::StoreInStandardPredictedXRefStream},
    {"store_with_vri", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Store,
     pdftest::StoreWithVri},
    {"store_in_object_stream", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreInObjectStream(f, c); }},
    {"page_text_listed_twice", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store, pdftest::StoreAndRepeatedRow},
    {"section_comments_and_unlisted_object", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root",
     kWholeDocumentNotCovered, true, Where::Store, pdftest::StoreCommentsAndUnlistedObject},
    {"comment_names_changed_section", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root",
     kWholeDocumentNotCovered, true, Where::Store, pdftest::StoreThenCommentNamingAChange},
    {"newlines_then_unlisted_object", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root",
     kWholeDocumentNotCovered, true, Where::Store, pdftest::StoreThenNewlinesAndObject},
    {"page_as_startxref", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreAndRedefined(f, c, 3, "startxref 0"); }},
    {"page_tree_as_trailer", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreAndRedefined(f, c, 2, "trailer << >>"); }},
    {"page_text_as_eof_marker", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreAndRedefined(f, c, 4, "%%EOF"); }},
    {"page_text_as_operators", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreAndRedefined(f, c, 4, "BT ET"); }},
    {"page_as_endstream", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreAndRedefined(f, c, 3, "endstream"); }},
    {"palette_after_nul", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store, pdftest::StoreAndPaletteAfterNul},
    {"rotation_as_real", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store, pdftest::StoreAndRealRotation},
    {"row_at_other_header", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store,
     [](const std::string& f,
        const std::string& c) { return pdftest::StoreAndMisdirectedRow(f, c, pdftest::Misdirected::OtherHeader); }},
    {"row_into_header", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store,
     [](const std::string& f,
        const std::string& c) { return pdftest::StoreAndMisdirectedRow(f, c, pdftest::Misdirected::IntoHeader); }},
    {"row_at_junk", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered, true,
     Where::Store,
     [](const std::string& f,
        const std::string& c) { return pdftest::StoreAndMisdirectedRow(f, c, pdftest::Misdirected::JunkBefore); }},
    {"row_of_other_generation", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store,
     [](const std::string& f,
        const std::string& c) { return pdftest::StoreAndMisdirectedRow(f, c, pdftest::Misdirected::OtherGeneration); }},
    {"stream_row_into_header", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store,
     [](const std::string& f,
        const std::string&
            c) { return pdftest::StoreAndMisdirectedRow(f, c, pdftest::Misdirected::IntoHeader, true); }},
    {"object_stream_repeating_page", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root",
     kWholeDocumentNotCovered, true, Where::Store, pdftest::StoreAndObjectStreamRepeatingThePage},
    // A direct trailer /Info: kept only by its stored bytes, which the
    // library's own updates write again; the same values spelled otherwise
    // are a change (pdfsig finds the signature sound, the document not
    // wholly signed, either way).
    OverDirectInfo("dss_over_direct_info", Where::Dss, 0),
    OverDirectInfo("dss_over_direct_info_under_engine_time_stamp", Where::DssUnderEngineTimeStamp, 0),
    OverDirectInfo("store_keeping_direct_info", Where::Store, 0, kDirectInfo),
    OverDirectInfo("store_direct_info_title_in_hex", Where::Store, kWholeDocumentNotCovered,
                   "<< /Title <446972656374207469746C65> /Author (Direct author) >>"),
    OverDirectInfo("store_direct_info_keys_reordered", Where::Store, kWholeDocumentNotCovered,
                   "<< /Author (Direct author) /Title (Direct title) >>"),
    OverDirectInfo("store_direct_info_title_escaped", Where::Store, kWholeDocumentNotCovered,
                   "<< /Title (Direc\\164 title) /Author (Direct author) >>"),
    OverDirectInfo("store_direct_info_spaced", Where::Store, kWholeDocumentNotCovered,
                   "<<  /Title (Direct title) /Author (Direct author) >>"),
    OverDirectInfo("store_direct_info_changed", Where::Store, kWholeDocumentNotCovered,
                   "<< /Title (Other title) /Author (Direct author) >>"),
    {"trailer_without_info", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", kWholeDocumentNotCovered,
     true, Where::Store, pdftest::StoreDroppingInfo},
    // A second page text hidden in the store's certificate data, its
    // /Length direct or indirect: behind bytes before the header readers
    // that rebuild the table (mupdf and PDFBox do) show it. With nothing
    // before the header every reader reads the table, which never leads to
    // it: the store is validation data alone.
    {"page_text_hidden_in_store", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root", 0, true, Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreHidingPageText(f, c, 0, false); }},
    {"page_text_hidden_in_store_behind_14_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     kWholeDocumentNotCovered,
     true,
     Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreHidingPageText(f, c, 14, false); },
     false,
     {},
     LongTermCase::Fresh::Beside,
     14},
    {"page_text_hidden_in_store_indirect_length_behind_14_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     kWholeDocumentNotCovered,
     true,
     Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreHidingPageText(f, c, 14, true); },
     false,
     {},
     LongTermCase::Fresh::Beside,
     14},
    {"page_text_hidden_in_store_behind_200_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     kWholeDocumentNotCovered,
     true,
     Where::Store,
     [](const std::string& f, const std::string& c) { return pdftest::StoreHidingPageText(f, c, 200, false); },
     false,
     {},
     LongTermCase::Fresh::Beside,
     200},
    // The store's certificate stream typed, through a reference, as an
    // object stream no row names, holding a copy of the page turned upside
    // down: a reader that rebuilds the table reads it. With or without bytes
    // before the header the update is not read from its table alone, so it
    // is no validation data.
    {"page_hidden_in_store_object_stream", Form::Bes, kRsa, Damage::None, kInter, kPkiCrls, "pki/root",
     kWholeDocumentNotCovered, true, Where::Store,
     [](const std::string& f, const std::string&) { return pdftest::StoreHidingPageInObjectStream(f, 0); }},
    {"page_hidden_in_store_object_stream_behind_14_bytes",
     Form::Bes,
     kRsa,
     Damage::None,
     kInter,
     kPkiCrls,
     "pki/root",
     kWholeDocumentNotCovered,
     true,
     Where::Store,
     [](const std::string& f, const std::string&) { return pdftest::StoreHidingPageInObjectStream(f, 14); },
     false,
     {},
     LongTermCase::Fresh::Beside,
     14},
    // A signer under a CA that expires a year after the signature (the
    // PKI's intermediate and CRLs are there for the authority): the CA's
    // CRL under the document time-stamp proves it was not revoked; one the
    // CA would issue 18 months later, after it expired, and that a later
    // update adds, proves nothing at the stamp's time (openssl: the CRL is
    // not yet valid), however that update lists the stamp's dictionary.
    {"short_lived_ca_crl_under_document_time_stamp",
     Form::Bes,
     "pades/short-signer",
     Damage::None,
     {"pades/short-inter", "pki/inter"},
     {"pki/root", "pki/inter", "pades/short-inter"},
     "pki/root",
     0,
     true,
     Where::DssUnderTimeStamp},
    {"short_lived_ca_late_crl_after_relisted_document_time_stamp",
     Form::Bes,
     "pades/short-signer",
     Damage::None,
     {"pades/short-inter", "pki/inter"},
     {"pki/root", "pki/inter"},
     "pki/root",
     CryptException::RevocationUnknown,
     false,
     Where::DssUnderTimeStampThenLateCrl},
};

INSTANTIATE_TEST_SUITE_P(Table, LongTermBesTest, ::testing::ValuesIn(kLongTermCases),
                         [](const ::testing::TestParamInfo<LongTermCase>& info) {
                             return std::string(info.param.name);
                         });

// Documents whose updates write their objects in a new object stream, as
// pyHanko does with full compression (signed once or twice, over a
// file whose catalog and page stood in an object stream already or not):
// each takes a further signature and then a store of the chain and fresh
// lists, and every signature reads valid in the long-term verdict, as
// pdfsig reads each over its bytes.
TEST(PadesObjectStreamUpdates, TakeASignatureAndAStoreThatReadValid) {
    for (const char* name : {"objstm-update-pyhanko", "objstm-update-pyhanko-twice", "objstm-update-pyhanko-compressed",
                             "objstm-update-pyhanko-compressed-twice"}) {
        SCOPED_TRACE(name);
        const std::string dir = padestest::ScratchDir(std::string("pades-objstm-") + name);
        const std::string input = Fixture(std::string("pdf-grammar/") + name + ".pdf");
        const int before = pdftest::Verify(input).valid;
        ASSERT_GE(before, 1);
        const std::string signedPath = padestest::SignFile(input, Form::Bes, dir, "signed.pdf");
        const std::vector<std::string> crls = {FreshCrl(dir, "pki/inter"), FreshCrl(dir, "pki/root")};
        const std::string path = dir + "/lt.pdf";
        padestest::WriteFile(
            path, padestest::String(padestest::AddDssRevision(padestest::Array(padestest::ReadFile(signedPath)),
                                                              {"pki/inter.pem"}, {}, crls)));
        EXPECT_TRUE(padestest::QpdfChecks(path));
        const pdftest::PdfSig checker = pdftest::Verify(path);
        EXPECT_EQ(checker.valid, before + 1) << checker.text;

        QORCrypt2Lib::X509MemoryStore trust;
        trust.AddCertificate(cmstest::Certificate("pki/root"));
        QORCrypt2Lib::X509ChainPolicy policy;
        policy.SetTrustStore(&trust);
        policy.ChainBuildMode = 0x4;
        QORCrypt2Lib::VerifierCades cades;
        cades.SetChainPolicy(&policy);
        cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
        VerifierPades verifier;
        verifier._verifierCades = &cades;
        QORCrypt2Lib::ValidationDataStore store;
        SignedPades2 pdf;
        pdf.DecodeFile(padestest::Wide(path));
        ASSERT_EQ(pdf.GetSignatures().GetSize(), static_cast<size_t>(before + 1));
        pdf.Verify(verifier, &store);
        for (size_t i = 0; i < pdf.GetSignatures().GetSize(); ++i)
            EXPECT_EQ(KeptError(pdf.GetSignatures()[i]), 0) << "signature " << i;
    }
}

// A time-stamping authority of the early CA: its certificate, its `openssl
// ts -reply` configuration, the CA responder's "good" for it, and the
// moment its fixture dates signature time-stamps at.
struct PastAuthority {
    const char* cert;
    const char* config;
    const char* good;
    const char* stampTime;
};
// The early CA's own authority, dating its tokens three and a half days
// ago, while the short-lived responder's certificate was still valid (it
// ended three days ago), after it gave its "good" (four days ago).
const PastAuthority kEarlyAuthority{"revocation/early-tsa", "revocation/early-tsa.cnf",
                                    "revocation/early-ocsp-tsa-good.der", "revocation/early-stamp-time.txt"};
// An authority certified an hour before the fixture was made, dating its
// tokens three days before that: before its certificate existed.
const PastAuthority kNewAuthority{"revocation/early-new-tsa", "revocation/early-new-tsa.cnf",
                                  "revocation/early-ocsp-new-tsa-good.der", "revocation/early-new-tsa-stamp-time.txt"};
struct PastStamp {
    std::string text;  // "YYYY-MM-DD HH:MM:SS", UTC
    long at = 0;
};
PastStamp StampTime(const PastAuthority& authority) {
    const std::string lines = padestest::ReadFile(Fixture(authority.stampTime));
    PastStamp out;
    const size_t end = lines.find('\n');
    out.text = lines.substr(0, end);
    if (end != std::string::npos) out.at = std::atol(lines.c_str() + end + 1);
    return out;
}

// `der` (a CMS signature) with a signature time-stamp `authority` dates at
// its fixture's past moment.
padestest::Bytes StampedInThePast(const padestest::Bytes& der, const std::string& dir,
                                  const PastAuthority& authority = kEarlyAuthority) {
    const unsigned char* p = der.GetData();
    padestest::Owned<CMS_ContentInfo> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.GetSize())));
    EXPECT_NE(cms, nullptr);
    if (!cms) return padestest::Bytes();
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0);
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(ASN1_STRING_get0_data(value), static_cast<size_t>(ASN1_STRING_length(value)), digest, &length,
               EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 15];
    }
    std::string config = padestest::ReadFile(Fixture(authority.config));
    config = std::regex_replace(config, std::regex("serial = .*"), "serial = " + dir + "/past-tsa.serial");
    padestest::WriteFile(dir + "/past-tsa.cnf", config);
    padestest::WriteFile(dir + "/past-tsa.serial", "01\n");
    padestest::WriteFile(dir + "/past.digest", hex);
    std::string out;
    EXPECT_EQ(padestest::Run("openssl ts -query -digest " + hex + " -sha256 -cert -out '" + dir +
                                 "/past.tsq' && TZ=UTC faketime '" + StampTime(authority).text +
                                 "' openssl ts -reply -config '" + dir + "/past-tsa.cnf' -queryfile '" + dir +
                                 "/past.tsq' -token_out -out '" + dir + "/past-token.der' 2>&1",
                             &out),
              0)
        << out;
    const padestest::Bytes token = pdftest::Array(padestest::ReadFile(dir + "/past-token.der"));
    EXPECT_EQ(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, token.GetData(),
                                            static_cast<int>(token.GetSize())),
              1);
    return padestest::Der(cms.get());
}

// The ordinary PAdES verdict (judged now, a B-T at its time-stamp's time)
// over the answers of the policy's store, in every order: a "revoked"
// whose responder's clock ran behind counts, an expired responder's "good"
// proves nothing, an authentic entry of an expired newer list revokes
// beside the older current one, a hold does not outlive its list. Beside
// each, openssl now: `openssl ocsp` verifies the "revoked" and refuses the
// "good" (certificate has expired); `openssl verify -crl_check` with an
// expired list alone reports the certificate revoked, and with the older
// list beside it takes the older. A B-T the early CA's authority stamped
// while the short-lived responder was valid is judged at the stamp, where
// `openssl ocsp -attime` takes that responder's "good": the ordinary
// verdict does not (it needs the responder valid now too); the long-term
// one does when the host's store proves the answer existed at the stamp,
// not when it is proven only now.
TEST(SignedPdfOrdinaryVerdictTest, StoreAnswersCountAsOpensslReadsThemNow) {
    enum class Proof { AtStamp, Now };
    const struct {
        const char* name;
        std::vector<std::string> ocsps, lists;  // fixture answers in the store
        bool olderCrl;                          // the CA's older empty list too
        int mode;
        int code;
        bool stamped = false;                            // a B-T stamped in the past
        std::vector<std::pair<Proof, int>> proven = {};  // the long-term verdict, the answers proven then
        const char* signer = kEarlyRevoked;
        // Lists of the CA in the store that speak for the responder of the
        // answers, not for the signer, and whether openssl verify -crl_check
        // reads that responder revoked in them.
        std::vector<std::string> responderLists = {};
        bool responderRevoked = true;
        const PastAuthority* tsa = &kEarlyAuthority;  // of a B-T's stamp
    } cases[] = {
        {"late responder's revoked beside the older list",
         {kLateResponderOcsp},
         {},
         true,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked},
        {"late responder's revoked alone",
         {kLateResponderOcsp},
         {},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcsp,
         CryptException::Revoked},
        {"expired responder's good",
         {kExpiredResponderGood},
         {},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcsp,
         CryptException::RevocationUnknown},
        {"expired responder's good beside the late responder's revoked",
         {kExpiredResponderGood, kLateResponderOcsp},
         {},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcsp,
         CryptException::Revoked},
        {"expired newer list beside the older list",
         {},
         {kExpiredNewerCrl},
         true,
         QORCrypt2Lib::X509ChainPolicy::revCrl,
         CryptException::Revoked},
        {"expired newer list on hold beside the older list",
         {},
         {kExpiredNewerHoldCrl},
         true,
         QORCrypt2Lib::X509ChainPolicy::revCrl,
         0},
        {"B-T stamped in the past, expired responder's good",
         {kExpiredResponderGood},
         {},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcsp,
         CryptException::RevocationUnknown,
         true,
         {{Proof::AtStamp, 0}, {Proof::Now, CryptException::RevocationUnknown}}},
        {"B-T stamped in the past, expired responder's good beside the late responder's revoked",
         {kExpiredResponderGood, kLateResponderOcsp},
         {},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcsp,
         CryptException::Revoked,
         true,
         {{Proof::AtStamp, CryptException::Revoked}}},
        // The CA's current list holds the signer (openssl verify: revoked):
        // alone it stands; the CA responder's "good" half an hour after the
        // hold releases it (openssl ocsp: good). A "good" of the same date
        // from a delegated responder that the CA's list revokes for key
        // compromise releases nothing, beside the CA responder's it does
        // not stop the release.
        {"a hold alone", {}, {kHoldCrl}, false, QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl, CryptException::Revoked},
        {"a hold beside the responder's later good",
         {kGoodAfterHold},
         {kHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         0},
        {"a hold beside a later good of a responder the list revokes",
         {kCompromisedGoodAfterHold},
         {kHoldCompromisedCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked},
        {"a hold beside later goods of a responder the list revokes and of the responder",
         {kCompromisedGoodAfterHold, kGoodAfterHold},
         {kHoldCompromisedCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         0},
        {"B-T stamped in the past, a hold beside a later good of a responder the list revokes",
         {kCompromisedGoodAfterHold},
         {kHoldCompromisedCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         true,
         {{Proof::AtStamp, CryptException::Revoked}}},
        // The expired responder's "good" of four days ago, after the hold:
        // no release in the ordinary verdict (it needs the responder valid
        // now); in the long-term one it releases the hold where the store
        // proves it existed at the stamp, while the responder was valid
        // (openssl ocsp -attime at the stamp: good), not where it is
        // proven only now.
        {"B-T stamped in the past, a hold beside the expired responder's later good",
         {kExpiredResponderGood},
         {kHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         true,
         {{Proof::AtStamp, 0}, {Proof::Now, CryptException::Revoked}}},
        {"B-T stamped in the past, a hold alone",
         {},
         {kHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         true,
         {{Proof::AtStamp, CryptException::Revoked}}},
        // The CA's lists are partitioned: its part-1 list holds the signer,
        // its part-2 list revokes the part-2 responder (openssl verify
        // -crl_check: revoked), whose later "good" releases nothing; nor
        // does it where a list older than the signer revokes it, nor where
        // no list for it is at hand (openssl: unable to get CRL). Where the
        // responder's list names no one, the hold is released; the CA
        // responder (no distribution point), which none of the partitioned
        // lists speaks for, releases nothing.
        {"a hold beside a later good of a responder its own partition's list revokes",
         {kPartTwoGoodAfterHold},
         {kPartOneHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         false,
         {},
         kEarlyPartOne,
         {kPartTwoCompromisedCrl}},
        {"a hold beside a later good of a responder its own partition's list does not name",
         {kPartTwoGoodAfterHold},
         {kPartOneHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         0,
         false,
         {},
         kEarlyPartOne,
         {kPartTwoEmptyCrl},
         false},
        {"a hold beside the responder's later good, a part-2 responder revoked",
         {kPartOneGoodAfterHold},
         {kPartOneHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         false,
         {},
         kEarlyPartOne,
         {kPartTwoCompromisedCrl}},
        {"a hold beside a later good of a responder no list speaks for",
         {kPartTwoGoodAfterHold},
         {kPartOneHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         false,
         {},
         kEarlyPartOne},
        {"a hold beside a later good of a responder a list older than the signer revokes",
         {kRecentPartTwoGoodAfterHold},
         {kRecentHoldCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::Revoked,
         false,
         {},
         kEarlyRecent,
         {kBeforeRecentCrl}},
        // A B-T whose token an authority certified an hour ago dated three
        // days back, before the signer's revocation two days ago (openssl
        // ts -verify -attime then: the authority's certificate is not yet
        // valid): the token counts for nothing, plain or long-term. The
        // early CA's authority, certified then, stamps the same: valid.
        {"B-T stamped before its authority was certified, the signer revoked since",
         {},
         {kRevokedSinceCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         CryptException::NotTimeValid,
         true,
         {{Proof::AtStamp, CryptException::NotTimeValid}, {Proof::Now, CryptException::NotTimeValid}},
         kEarlyRevokedSince,
         {},
         true,
         &kNewAuthority},
        {"B-T stamped while its authority was certified, the signer revoked since",
         {},
         {kRevokedSinceCrl},
         false,
         QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl,
         0,
         true,
         {{Proof::AtStamp, 0}},
         kEarlyRevokedSince},
    };
    const std::string dir = padestest::ScratchDir("pades-ordinary-store-answers");
    // A PAdES-BES by each signer, signed once.
    std::map<std::string, std::string> signedBy;
    auto signedPathOf = [&](const std::string& signer) {
        std::string& path = signedBy[signer];
        if (path.empty())
            path = padestest::SignFile(
                Fixture("pdfs/one-page.pdf"), Form::Bes, dir, signer.substr(signer.rfind('/') + 1) + "-signed.pdf",
                [&](const padestest::Bytes& b) { return padestest::SignatureOver(Form::Bes, b, dir, signer); });
        return path;
    };
    // A B-T by each signer and authority, stamped once.
    std::map<std::string, std::string> stampedBy;
    auto stampedPathOf = [&](const std::string& signer, const PastAuthority& authority) {
        std::string& path = stampedBy[signer + " " + authority.cert];
        if (!path.empty()) return path;
        path = padestest::SignFile(
            Fixture("pdfs/one-page.pdf"), Form::BesTimeStamped, dir,
            "stamped-" + std::to_string(stampedBy.size()) + ".pdf", [&](const padestest::Bytes& b) {
                return StampedInThePast(padestest::SignatureOver(Form::Bes, b, dir, signer), dir, authority);
            });
        // The token and the digest it covers, beside the document.
        padestest::WriteFile(path + ".token.der", padestest::ReadFile(dir + "/past-token.der"));
        padestest::WriteFile(path + ".digest", padestest::ReadFile(dir + "/past.digest"));
        return path;
    };
    const std::string older = OlderCrl(dir, kEarlyCrl.front(), kEarlyRevoked);
    const std::string ca = Fixture(std::string(kEarlyCa) + ".pem");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signerPem = Fixture(std::string(c.signer) + ".pem");
        const PastStamp stamp = StampTime(*c.tsa);
        ASSERT_GT(stamp.at, 0);
        if (c.stamped) {
            // openssl ts -verify at the token's time: the early CA's
            // authority was certified then, the new one not yet.
            const std::string path = stampedPathOf(c.signer, *c.tsa);
            std::string out;
            padestest::Run("openssl ts -verify -in '" + path + ".token.der' -token_in -digest " +
                               padestest::ReadFile(path + ".digest") + " -CAfile '" + ca + "' -attime " +
                               std::to_string(stamp.at) + " 2>&1",
                           &out);
            EXPECT_EQ(c.tsa == &kEarlyAuthority, out.find("Verification: OK") != std::string::npos) << out;
        }
        for (const std::string& name : c.responderLists) {
            std::string said;
            padestest::Run("openssl verify -crl_check -purpose any -CAfile '" + ca + "' -CRLfile '" + Fixture(name) +
                               "' '" + Fixture(std::string(kPartTwoResponder) + ".pem") + "' 2>&1",
                           &said);
            EXPECT_EQ(c.responderRevoked, said.find("certificate revoked") != std::string::npos) << said;
        }
        for (const std::string& name : c.ocsps) {
            const bool revoking = name == kLateResponderOcsp;
            const bool retired = name == kExpiredResponderGood;
            for (const long at : {0L, c.stamped ? stamp.at : 0L}) {
                std::string out;
                padestest::Run("openssl ocsp -respin '" + Fixture(name) + "' -CAfile '" + ca + "' -issuer '" + ca +
                                   "' -cert '" + signerPem + "'" +
                                   (at != 0 ? " -attime " + std::to_string(at) : std::string()) + " 2>&1",
                               &out);
                EXPECT_EQ(!retired || at != 0, out.find("Response verify OK") != std::string::npos) << out;
                if (!retired || at != 0) {
                    EXPECT_NE(out.find(signerPem + (revoking ? ": revoked" : ": good")), std::string::npos) << out;
                } else {
                    EXPECT_NE(out.find("certificate has expired"), std::string::npos) << out;
                }
            }
        }
        for (const std::string& name : c.lists) {
            std::string alone, beside;
            padestest::Run("openssl verify -crl_check -CAfile '" + ca + "' -CRLfile '" + Fixture(name) + "' '" +
                               signerPem + "' 2>&1",
                           &alone);
            EXPECT_NE(alone.find("certificate revoked"), std::string::npos) << alone;
            if (!c.olderCrl) continue;
            EXPECT_EQ(padestest::Run("openssl verify -crl_check -CAfile '" + ca + "' -CRLfile '" + Fixture(name) +
                                         "' -CRLfile '" + older + "' '" + signerPem + "' 2>&1",
                                     &beside),
                      0)
                << beside;
        }
        std::vector<std::string> answers;
        for (const std::string& name : c.ocsps) answers.push_back(Fixture(name));
        for (const std::string& name : c.lists) answers.push_back(Fixture(name));
        for (const std::string& name : c.responderLists) answers.push_back(Fixture(name));
        if (c.olderCrl) answers.push_back(older);
        for (const std::vector<std::string>& order : crypt2test::Orders(answers)) {
            std::string names;
            for (const std::string& file : order) names += " " + file.substr(file.rfind('/') + 1);
            SCOPED_TRACE("answers:" + names);
            QORCrypt2Lib::X509MemoryStore trust, extra;
            trust.AddCertificate(cmstest::Certificate(kEarlyCa));
            std::vector<std::unique_ptr<QOROcsp2Lib::OcspResponse>> responses;
            std::vector<std::unique_ptr<QORCrypt2Lib::X509Crl>> crls;
            for (const std::string& file : order) {
                if (file.size() > 4 && file.compare(file.size() - 4, 4, ".der") == 0) {
                    const std::string der = padestest::ReadFile(file);
                    responses.emplace_back(new QOROcsp2Lib::OcspResponse());
                    responses.back()->Decode(reinterpret_cast<const unsigned char*>(der.data()),
                                             static_cast<unsigned long>(der.size()));
                    extra.AddOcspResponse(*responses.back());
                } else {
                    crls.emplace_back(new QORCrypt2Lib::X509Crl(CrlFrom(file)));
                    extra.AddCrl(*crls.back());
                }
            }
            // The authority's own status, for its chain at the verification.
            const std::string tsaDer = padestest::ReadFile(Fixture(c.tsa->good));
            QOROcsp2Lib::OcspResponse tsaGood;
            tsaGood.Decode(reinterpret_cast<const unsigned char*>(tsaDer.data()),
                           static_cast<unsigned long>(tsaDer.size()));
            if (c.stamped) extra.AddOcspResponse(tsaGood);
            QORCrypt2Lib::X509ChainPolicy policy;
            policy.SetTrustStore(&trust);
            policy.SetExtraStore(&extra);
            policy.ChainBuildMode = 0x4;
            policy.RevocationMode = c.mode;
            QORCrypt2Lib::VerifierCades cades;
            cades.SetChainPolicy(&policy);
            cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
            VerifierPades verifier;
            verifier._verifierCades = &cades;
            SignedPades pdf;
            pdf.DecodeFile(padestest::Wide(c.stamped ? stampedPathOf(c.signer, *c.tsa) : signedPathOf(c.signer)));
            pdf.Verify(verifier, 0L);
            EXPECT_EQ(KeptError(pdf.GetSignatures()[0]), c.code);
            // The long-term verdict: the host's store proves the answers
            // existed at the stamp, or only now.
            policy.RevocationMode = QORCrypt2Lib::X509ChainPolicy::revOcspOrCrl;
            for (const auto& [proof, code] : c.proven) {
                SCOPED_TRACE(proof == Proof::AtStamp ? "long-term, proven at the stamp" : "long-term, proven now");
                const long now = static_cast<long>(time(nullptr));
                QORCrypt2Lib::ValidationDataStore store;
                const QORCrypt2Lib::X509Certificate tsa = cmstest::Certificate(c.tsa->cert);
                store.AddCertificate(&tsa, stamp.at);
                for (const auto& response : responses)
                    store.AddOcsp(response.get(), proof == Proof::AtStamp ? stamp.at : now);
                // The lists, proven at the stamp or, issued since, when issued.
                for (const auto& crl : crls)
                    store.AddCrl(crl.get(), std::max(stamp.at, static_cast<long>(crl->GetThisUpdate())));
                store.AddOcsp(&tsaGood, now);
                SignedPades2 longTerm;
                longTerm.DecodeFile(padestest::Wide(stampedPathOf(c.signer, *c.tsa)));
                longTerm.Verify(verifier, &store);
                EXPECT_EQ(KeptError(longTerm.GetSignatures()[0]), code);
            }
        }
    }
}

// One verifier used for a batch of documents gives each the verdict it gets
// alone, in either order: a verification leaves nothing behind for the next.
TEST(SignedPdfLongTermTest, OneVerifierForABatchGivesEachDocumentItsOwnVerdict) {
    struct Document {
        const char* name;
        Form form;
        const char* signer;
        std::vector<std::string> certs, cas;
        std::string path;
        std::vector<QORCrypt2Lib::X509Certificate> chain;
        std::vector<QORCrypt2Lib::X509Crl> crls;
        int alone = -1;
    };
    std::vector<Document> docs = {
        {"good", Form::Bes, kRsa, kInter, kPkiCrls, {}, {}, {}, -1},
        {"revoked", Form::Bes, "revocation/revoked", {}, kRevocationCrl, {}, {}, {}, -1},
        {"timestamped", Form::BesTimeStamped, kRsa, kInter, kPkiCrls, {}, {}, {}, -1},
    };
    const std::string dir = padestest::ScratchDir("pades-lt-batch");
    QORCrypt2Lib::X509MemoryStore trust;
    trust.AddCertificate(cmstest::Certificate("pki/root"));
    trust.AddCertificate(cmstest::Certificate("revocation/ca"));
    for (Document& d : docs) {
        const std::string signer = d.signer;
        const Form form = d.form;
        d.path = padestest::SignFile(
            Fixture("pdfs/one-page.pdf"), d.form, dir, std::string(d.name) + ".pdf",
            [&](const padestest::Bytes& b) { return padestest::SignatureOver(form, b, dir, signer); });
        for (const std::string& name : d.certs) d.chain.push_back(cmstest::Certificate(name));
        for (const std::string& ca : d.cas) d.crls.push_back(CrlFrom(FreshCrl(dir, ca)));
    }
    struct Verifier {
        QORCrypt2Lib::X509ChainPolicy policy;
        QORCrypt2Lib::VerifierCades cades;
        VerifierPades pades;
        explicit Verifier(QORCrypt2Lib::X509MemoryStore* trust) {
            policy.SetTrustStore(trust);
            policy.ChainBuildMode = 0x4;
            cades.SetChainPolicy(&policy);
            cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
            pades._verifierCades = &cades;
        }
    };
    const long now = static_cast<long>(time(nullptr));
    auto verify = [&](const Document& d, Verifier& v) {
        QORCrypt2Lib::ValidationDataStore store;
        for (const auto& cert : d.chain) store.AddCertificate(&cert, now);
        for (const auto& crl : d.crls) store.AddCrl(&crl, now);
        SignedPades2 pdf;
        pdf.DecodeFile(padestest::Wide(d.path));
        pdf.Verify(v.pades, &store);
        return KeptError(pdf.GetSignatures()[0]);
    };
    for (Document& d : docs) {
        Verifier own(&trust);
        d.alone = verify(d, own);
    }
    EXPECT_EQ(docs[0].alone, 0);
    EXPECT_EQ(docs[1].alone, CryptException::Revoked);
    EXPECT_EQ(docs[2].alone, 0);
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "reversed" : "in order");
        Verifier shared(&trust);
        for (size_t i = 0; i < docs.size(); ++i) {
            const Document& d = docs[reversed ? docs.size() - 1 - i : i];
            EXPECT_EQ(verify(d, shared), d.alone) << d.name;
        }
        EXPECT_EQ(shared.cades.GetVerifyTime(), 0);
    }
}

// Long-term documents another tool made (pyHanko's PAdES-LTA test samples:
// a signature with a signature time-stamp at 2020-11-01 00:00, a DSS, a
// document time-stamp, and in the second one more signature): the signer's
// status is one OCSP "good" (valid ten minutes from the signing time), the
// intermediate's a CRL. Judged at their date, under that tool's testing
// root, every signature and document time-stamp is valid.
TEST(SignedPdfLongTermTest, OcspOnlyDocumentsOfAnotherToolAreValidAtTheirDate) {
    const std::string dir = std::string(PELMORA_LTA_SAMPLES_DIR) + "/";
    if (padestest::ReadFile(dir + "testing-root.pem").empty())
        GTEST_SKIP() << "no samples in " << dir << " (PELMORA_LTA_SAMPLES_DIR)";
    const long judged = 1604275200;  // 2020-11-02 00:00 UTC
    const struct {
        const char* name;
        size_t signatures;
    } cases[] = {{"pades-lta-dss-indirect-arrs-test.pdf", 2}, {"pades-lta-dss-indirect-arrs-test-2.pdf", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QORCrypt2Lib::X509MemoryStore trust;
        trust.AddCertificate(QORCrypt2Lib::X509Certificate(padestest::ReadFile(dir + "testing-root.pem").c_str()));
        QORCrypt2Lib::X509ChainPolicy policy;
        policy.SetTrustStore(&trust);
        policy.ChainBuildMode = 0x4;
        QORCrypt2Lib::VerifierCades cades;
        cades.SetChainPolicy(&policy);
        cades.SetVerifyOption(QORCrypt2Lib::VerifierCms::cptVerifyWholeChain);
        cades.SetVerifyTime(judged);
        VerifierPades verifier;
        verifier._verifierCades = &cades;
        SignedPades2 pdf;
        pdf.DecodeFile(padestest::Wide(dir + c.name));
        QORCrypt2Lib::ValidationDataStore store;
        pdf.Verify(verifier, &store);
        ASSERT_EQ(pdf.GetSignatures().GetSize(), c.signatures);
        for (size_t i = 0; i < c.signatures; ++i) EXPECT_EQ(KeptError(pdf.GetSignatures()[i]), 0) << "signature " << i;
    }
}

// A document time-stamp over a PAdES-Basic signature, verified long-term:
// the stamp's time becomes the proof of existence of the older signature.
TEST(SignedPdfLongTermTest, DocumentTimeStampProvesTheOlderSignature) {
    SignedPades pdf;
    pdf.DecodeFile(padestest::Wide(TwoSignatures("ltv", Form::BasicDetached, Form::DocTimeStamp)));
    const long stamped = TokenTime(pdf.GetSignatures()[1]);
    const auto* basic = dynamic_cast<SignaturePadesBasic*>(pdf.GetSignatures()[0]);
    ASSERT_NE(basic, nullptr);
    const qorstd::QORArray<unsigned char> value = basic->GetSignedCms()->GetSignerInfo(0)->m_aSignature;
    PadesVerifier verifier;
    QORCrypt2Lib::ValidationDataStore store;
    pdf.Verify(verifier.pades, &store);
    EXPECT_EQ(KeptError(pdf.GetSignatures()[1]), 0);
    EXPECT_EQ(KeptError(pdf.GetSignatures()[0]), kSignatureTypeNotSupported);  // PAdES-Basic has no long-term judgement
    long poe = 0;
    ASSERT_EQ(store.GetPOEHash(&value, &poe), 1);
    EXPECT_EQ(poe, stamped);
}

}  // namespace

namespace {

QORCrypt2Lib::SignaturePolicy PolicyFixture(const std::string& name) {
    return QORCrypt2Lib::SignaturePolicy(cmstest::Array(padestest::ReadFile(Fixture("sigpolicy/" + name + ".der"))));
}

// A PAdES-EPES signature as the CAdES library makes it: the policy
// fixture's signer under the policy, no signing-time attribute (PAdES
// carries that time in /M), though the policy mandates one.
padestest::SignWith EpesSigner(const QORCrypt2Lib::SignaturePolicy& policy) {
    return [policy](const padestest::Bytes& signedBytes) {
        QORCrypt2Lib::SignerCades signer(cmstest::Signer("sigpolicy/signer"));
        signer.m_eHashAlgorithm = QORCrypt2Lib::CryptHash::cptHashSHA256;
        signer.m_eAttributes = QORCrypt2Lib::SignerCms::cptAttributeNone;
        signer.m_eIncludeCertificates = QORCrypt2Lib::SignerCms::cptIncludeSigner;
        signer.m_vCertificates.Add(cmstest::Certificate("sigpolicy/anchor"));
        QORCrypt2Lib::SignaturePolicy copy(policy);
        signer.m_pSignaturePolicy = &copy;
        QORCrypt2Lib::SignedCades cades;
        cades.SignDigest(signer, QORCrypt2Lib::SignedCades::cptCadesEpes,
                         QORCrypt2Lib::CryptHash::Digest(QORCrypt2Lib::CryptHash::cptHashSHA256, signedBytes.GetData(),
                                                         static_cast<unsigned long>(signedBytes.GetSize())));
        return cades.Encode();
    };
}

// The policy's mandated signing time is met by /M: verified under the
// policy the signature passes, and fails with AttributeInfoMismatch once /M is gone.
TEST(SignatureObjectVerifyTest, PolicySigningTimeIsTheDictionarysM) {
    const QORCrypt2Lib::SignaturePolicy policy = PolicyFixture("rev-4-4");
    const std::string dir = padestest::ScratchDir("pades-epes");
    const std::string withM =
        padestest::SignFile(Fixture("pdfs/one-page.pdf"), Form::Bes, dir, "epes.pdf", EpesSigner(policy));
    const std::string withoutM = padestest::DropSigningTime(withM, EpesSigner(policy), dir + "/epes-no-m.pdf");
    const struct {
        const std::string* path;
        int code;
    } cases[] = {{&withM, 0}, {&withoutM, CryptException::AttributeInfoMismatch}};
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.path);
        EXPECT_EQ(pdftest::Verify(*c.path).valid, 1);
        SignedPades pdf;
        pdf.DecodeFile(padestest::Wide(*c.path));
        // The anchor comes from the policy document alone.
        QORCrypt2Lib::X509ChainPolicy untrusting;
        untrusting.ChainBuildMode = 0x4;
        QORCrypt2Lib::VerifierCades cades;
        cades.SetChainPolicy(&untrusting);
        cades.SetVerifySignaturePolicy(1);
        cades.SetSignaturePolicy(&policy);
        VerifierPades verifier;
        verifier._verifierCades = &cades;
        long t = 0;
        EXPECT_EQ(Thrown([&] { pdf.GetLastSignature()->Verify(verifier, t); }), c.code);
        // The caller's verifier keeps its own overrides.
        EXPECT_EQ(cades.GetSignaturePolicyOverrides(), nullptr);
    }
    // Without the engine's exemption the policy's signing-time demand fails.
    SignedPades pdf;
    pdf.DecodeFile(padestest::Wide(withM));
    auto* bes = dynamic_cast<SignaturePadesBES*>(pdf.GetLastSignature());
    ASSERT_NE(bes, nullptr);
    QORCrypt2Lib::X509ChainPolicy untrusting;
    untrusting.ChainBuildMode = 0x4;
    QORCrypt2Lib::VerifierCades plain;
    plain.SetChainPolicy(&untrusting);
    plain.SetVerifySignaturePolicy(1);
    plain.SetSignaturePolicy(&policy);
    const auto digest = bes->GetSignatureInfo()->DigestSignedBytes("SHA256");
    EXPECT_NE(
        Thrown([&] { bes->GetSignedCades()->VerifyDigest(plain, digest, QORCrypt2Lib::SignedCades::cptCadesEpes); }),
        0);
}

}  // namespace
