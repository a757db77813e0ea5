// Verification of signed documents made without the engine: each form and
// each way of breaking one judged by the engine and by an independent
// checker (pdfsig; openssl ts for document time-stamps, which pdfsig cannot
// check), which must agree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "CmsTestSupport.h"
#include "PDFSignatureInfo.h"
#include "PadesException.h"
#include "PadesTestSupport.h"
#include "Signature.h"
#include "SignedCades.h"
#include "SignedPdf.h"
#include "TspTimeStamp.h"
#include "ValidationDataStore.h"
#include "Verifier.h"

using namespace QORPades2Lib;
using padestest::Fixture;
using padestest::Form;

namespace {

enum class Damage { None, AppendedBytes, FlippedContentsByte, ShortRange };

// A verifier over the fixture PKI, no revocation data asked for.
struct PadesVerifier {
    cmstest::TrustedPki pki;
    QORCrypt2Lib::VerifierCades cades;
    VerifierPades pades;
    explicit PadesVerifier(int throwOnError = 0) {
        cades.SetChainPolicy(&pki.policy);
        pades._verifierCades = &cades;
        pades._verifyPadesBasic = 1;
        pades._throwOnError = throwOnError;
    }
};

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
    return padestest::Run("openssl ts -verify -data " + dir + "/ranges.bin -in " + dir + "/token.der -token_in -CAfile " +
                              dir + "/anchors.pem",
                          &out) == 0;
}

struct VerifyCase {
    const char* name;
    const char* input;
    Form form;
    Damage damage;
    int signatures;  // in the document
    int code;        // kept for the newest signature, 0 when it verifies
    bool checkerValid;
    bool checkerTotal;
};

void PrintTo(const VerifyCase& c, std::ostream* os) { *os << c.name; }

class SignatureVerifyTest : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(SignatureVerifyTest, EngineAndIndependentCheckerAgree) {
    const VerifyCase& c = GetParam();
    const std::string dir = padestest::ScratchDir(std::string("pades-verify-") + c.name);
    std::string path = padestest::SignFile(Fixture(c.input), c.form, dir, "signed.pdf");
    switch (c.damage) {
    case Damage::None: break;
    case Damage::AppendedBytes: path = padestest::AppendBytes(path, dir + "/damaged.pdf"); break;
    case Damage::FlippedContentsByte: path = padestest::FlipContentsByte(path, dir + "/damaged.pdf"); break;
    case Damage::ShortRange: path = padestest::ShortenLastRange(path, c.form, dir, dir + "/damaged.pdf"); break;
    }

    SignedPades pdf;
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
    // Older signatures of the input stay valid.
    for (int i = 0; i + 1 < c.signatures; ++i) EXPECT_EQ(KeptError(pdf.GetSignatures()[i]), 0) << i;

    SignedPades again;
    again.DecodeFile(padestest::Wide(path));
    PadesVerifier throwing(1);
    EXPECT_EQ(Thrown([&] { again.Verify(throwing.pades, 0L); }), c.code);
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
    {"bes_appended", "pdfs/one-page.pdf", Form::Bes, Damage::AppendedBytes, 1, 129, true, false},
    {"basic_appended", "pdfs/one-page.pdf", Form::BasicDetached, Damage::AppendedBytes, 1, 129, true, false},
    {"doc_timestamp_appended", "pdfs/one-page.pdf", Form::DocTimeStamp, Damage::AppendedBytes, 1, 129, true, false},
    // One digit of the signature value changed: the signature is broken.
    {"bes_flipped", "pdfs/one-page.pdf", Form::Bes, Damage::FlippedContentsByte, 1, 140, false, true},
    {"basic_flipped", "pdfs/one-page.pdf", Form::BasicDetached, Damage::FlippedContentsByte, 1, 140, false, true},
    // A range that stops short of its revision's end.
    {"bes_short_range", "pdfs/one-page.pdf", Form::Bes, Damage::ShortRange, 1, 128, true, false},
    // A PAdES-BES CMS must have exactly one signer.
    {"bes_two_signers", "pdfs/one-page.pdf", Form::BesTwoSigners, Damage::None, 1, 104, true, true},
};

INSTANTIATE_TEST_SUITE_P(Table, SignatureVerifyTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& info) { return std::string(info.param.name); });

}  // namespace
