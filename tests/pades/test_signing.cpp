// Signing documents through the engine: each signer kind over each kind of
// input, checked by pdfsig, qpdf and the openssl command line; the signers'
// checks and reserve sizes; the signature time-stamp added in place.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>

#include "PadesTestSupport.h"
#include "SignedCades.h"
#include "TspTimeStamp.h"

using namespace QORPades2Lib;
using namespace padestest;

namespace {

std::string HexOf(const std::string& bytes) { return pdftest::Hex(bytes, false); }

std::string Sha(const std::string& data, int bits) {
    unsigned char out[64];
    if (bits == 1) {
        SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
        return std::string(reinterpret_cast<char*>(out), 20);
    }
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out);
    return std::string(reinterpret_cast<char*>(out), 32);
}

// The signature value of the only signer of a DER CMS.
std::string SignatureValue(const std::string& der) {
    QORCrypt2Lib::SignedCms cms;
    cms.Decode(Array(der));
    return String(cms.GetSignerInfo(0)->m_aSignature);
}

// The first signature time-stamp token of the only signer of a DER CMS.
std::string SignatureTimeStampToken(const std::string& der) {
    QORCrypt2Lib::SignedCms cms;
    cms.Decode(Array(der));
    const auto& stamps = cms.GetSignerInfo(0)->GetSignatureTimeStamps();
    if (stamps.GetSize() == 0) return std::string();
    const QORTsp2Lib::TspArray<unsigned char> token = stamps.GetAt(0).GetTimeStamp().Encode(0);
    return std::string(reinterpret_cast<const char*>(token.GetData()), token.GetSize());
}

// What the independent tools say of the last signature of a signed file.
void ExpectLastSignatureSound(const std::string& dir, const std::string& path, Kind kind, int signaturesBefore) {
    const std::string file = ReadFile(path);
    std::string qpdf;
    EXPECT_TRUE(QpdfChecks(path, &qpdf)) << qpdf;
    const LastSignature last = ReadLastSignature(file);
    ASSERT_FALSE(last.der.empty());
    if (kind == Kind::DocTimeStamp) {
        const std::string report = TsVerify(dir, last.der, last.covered);
        EXPECT_NE(report.find("Verification: OK"), std::string::npos) << report;
        return;
    }
    const pdftest::PdfSig sig = pdftest::Verify(path);
    EXPECT_EQ(sig.count, signaturesBefore + 1) << sig.text;
    EXPECT_EQ(sig.valid, sig.count) << sig.text;
    ASSERT_FALSE(sig.total.empty()) << sig.text;
    EXPECT_TRUE(sig.total.back()) << sig.text;
    if (kind == Kind::BasicSha1) {
        // The signed content is the SHA-1 of the covered bytes.
        QORCrypt2Lib::SignedCms cms;
        cms.Decode(Array(last.der));
        EXPECT_EQ(String(cms.GetContent()), Sha(last.covered, 1));
        EXPECT_TRUE(cmstest::OpensslVerifies(last.der));
    } else {
        EXPECT_TRUE(CmsVerifiesOverByteRange(dir, file));
    }
    if (kind == Kind::BesT) {
        const std::string token = SignatureTimeStampToken(last.der);
        ASSERT_FALSE(token.empty());
        const std::string report = TsVerify(dir, token, "", HexOf(Sha(SignatureValue(last.der), 256)));
        EXPECT_NE(report.find("Verification: OK"), std::string::npos) << report;
    }
}

TEST(PadesSigningTest, EachKindIsSoundForTheIndependentTools) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string dir = Scratch("kinds");
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    for (Kind kind : {Kind::Bes, Kind::BesT, Kind::BasicDetached, Kind::BasicSha1, Kind::DocTimeStamp}) {
        SCOPED_TRACE(KindName(kind));
        const std::string path = dir + "/out.pdf";
        // The SHA-1 form signs its SHA-1 content with SHA-1 as well.
        const auto hash = kind == Kind::BasicSha1 ? QORCrypt2Lib::CryptHash::cptHashSHA1
                                                  : QORCrypt2Lib::CryptHash::cptHashSHA256;
        WriteFile(path, String(SignOnce(input, kind, tsa.Client(), nullptr, hash)));
        ExpectLastSignatureSound(dir, path, kind, 0);
    }
}

TEST(PadesSigningTest, BasicSignatureWithSha1Digest) {
    const std::string dir = Scratch("sha1");
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    const std::string path = dir + "/out.pdf";
    WriteFile(path, String(SignOnce(input, Kind::BasicDetached, nullptr, nullptr, QORCrypt2Lib::CryptHash::cptHashSHA1)));
    ExpectLastSignatureSound(dir, path, Kind::BasicDetached, 0);
    QORCrypt2Lib::SignedCms cms;
    cms.Decode(Array(ReadLastSignature(ReadFile(path)).der));
    EXPECT_EQ(std::string(cms.GetSignerInfo(0)->GetHashAlgorithmName().c_str()), "sha1");
}

struct InputCase {
    const char* file;
    int signaturesBefore;
};

TEST(PadesSigningTest, EveryInputKindSignsAndStampsSoundly) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const InputCase cases[] = {
        {"pdf-kinds/classic.pdf", 0},           {"pdf-kinds/xref-stream.pdf", 0},
        {"pdf-kinds/hybrid.pdf", 0},            {"pdf-kinds/incremental-3.pdf", 0},
        {"pdf-kinds/incremental-stream.pdf", 0}, {"pdf-encrypted/r3-rc4-128.pdf", 0},
        {"pdf-encrypted/r4-aesv2.pdf", 0},      {"pdf-encrypted/r4-aesv2-objstm.pdf", 0},
        {"pdf-kinds/signed-once.pdf", 1},       {"pdf-kinds/signed-twice.pdf", 2},
    };
    const std::string dir = Scratch("inputs");
    for (const InputCase& c : cases) {
        for (Kind kind : {Kind::Bes, Kind::DocTimeStamp}) {
            SCOPED_TRACE(std::string(c.file) + " / " + KindName(kind));
            const std::string path = dir + "/out.pdf";
            WriteFile(path, String(SignOnce(Array(ReadFile(Fixture(c.file))), kind, tsa.Client())));
            ExpectLastSignatureSound(dir, path, kind, c.signaturesBefore);
        }
    }
}

TEST(PadesSigningTest, SecondSignatureKeepsTheFirstValid) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string dir = Scratch("second");
    Bytes bytes = SignOnce(Array(ReadFile(Fixture("pdf-kinds/xref-stream.pdf"))), Kind::BesT, tsa.Client());
    bytes = SignOnce(bytes, Kind::BasicDetached, nullptr);
    bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
    const std::string path = dir + "/out.pdf";
    WriteFile(path, String(bytes));
    const pdftest::PdfSig sig = pdftest::Verify(path);
    // pdfsig lists the document time-stamp too, as a type it does not check.
    EXPECT_EQ(sig.count, 3) << sig.text;
    EXPECT_EQ(sig.valid, 2) << sig.text;
    std::string qpdf;
    EXPECT_TRUE(QpdfChecks(path, &qpdf)) << qpdf;
}

TEST(PadesSigningTest, AddTimeStampChangesOnlyContentsAndOnlyOnce) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string dir = Scratch("addts");
    const std::string plain = String(SignOnce(Array(ReadFile(Fixture("pdf-kinds/classic.pdf"))), Kind::Bes, nullptr));

    SignedPades doc;
    doc.Decode(Array(plain));
    ASSERT_EQ(doc.GetSignatures().GetSize(), 1u);
    doc.AddTimeStamp(tsa.Client());
    ASSERT_NE(doc.GetSignInformation(), nullptr);
    ASSERT_NE(doc.GetSignInformation()->m_pTimeStamp, nullptr);
    const std::string stamped = String(doc.Encode());

    // Same length; every changed byte lies inside the /Contents hex string.
    ASSERT_EQ(stamped.size(), plain.size());
    const LastSignature before = ReadLastSignature(plain);
    const size_t open = plain.find(before.contentsHex);
    ASSERT_NE(open, std::string::npos);
    for (size_t i = 0; i < plain.size(); ++i)
        if (plain[i] != stamped[i]) {
            ASSERT_GE(i, open);
            ASSERT_LT(i, open + before.contentsHex.size());
        }
    const std::string path = dir + "/stamped.pdf";
    WriteFile(path, stamped);
    ExpectLastSignatureSound(dir, path, Kind::BesT, 0);

    // A second stamp, on this object or on the document opened again, is refused.
    EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(tsa.Client()); }), 106);
    SignedPades again;
    again.Decode(Array(stamped));
    EXPECT_EQ(PadesCode([&] { again.AddTimeStamp(tsa.Client()); }), 106);
    // And the enumeration after the stamp sees the time-stamped signature.
    ASSERT_EQ(doc.GetSignatures().GetSize(), 1u);
    const auto* bes = static_cast<const SignaturePadesBES*>(doc.GetLastSignature());
    EXPECT_EQ(bes->GetSignedCades()->GetSignerInfo(0)->GetSignatureTimeStamps().GetSize(), 1u);
}

TEST(PadesSigningTest, AddTimeStampNeedsAPadesBesSignatureLast) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"no signature", input},
        {"PAdES-Basic last", SignOnce(input, Kind::BasicDetached, nullptr)},
        {"document time-stamp after PAdES-BES", SignOnce(SignOnce(input, Kind::Bes, nullptr), Kind::DocTimeStamp, tsa.Client())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedPades doc;
        doc.Decode(c.bytes);
        EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(tsa.Client()); }), 103);
    }
    SignedPades doc;
    doc.Decode(input);
    EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(nullptr); }), 100);
}

TEST(PadesSigningTest, SignInformationOfPadesBes) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    {
        SignedPades doc;
        const std::string out = String(SignOnce(input, Kind::Bes, nullptr, &doc));
        const SignInformation* info = doc.GetSignInformation();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->m_pTimeStamp, nullptr);
        ASSERT_NE(info->m_pSigningTime, nullptr);
        // The /M of the new dictionary, which is now.
        EXPECT_LE(std::llabs(static_cast<long long>(*info->m_pSigningTime) - static_cast<long long>(time(nullptr))), 120);
        ASSERT_NE(info->m_pHashAlg, nullptr);
        EXPECT_EQ(*info->m_pHashAlg, QORCrypt2Lib::CryptHash::cptHashSHA256);
        EXPECT_EQ(info->m_pHash, nullptr);
    }
    {
        SignedPades doc;
        SignOnce(input, Kind::BesT, tsa.Client(), &doc);
        const SignInformation* info = doc.GetSignInformation();
        ASSERT_NE(info, nullptr);
        ASSERT_NE(info->m_pTimeStamp, nullptr);
        ASSERT_NE(info->m_pSigningTime, nullptr);
        EXPECT_EQ(*info->m_pSigningTime, static_cast<int64_t>(info->m_pTimeStamp->GetTime()));
        SignInformation copy(*info);
        ASSERT_NE(copy.m_pTimeStamp, nullptr);
        EXPECT_NE(copy.m_pTimeStamp, info->m_pTimeStamp);
    }
}

TEST(PadesSigningTest, SignerChecksComeBeforeAnyChange) {
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    QORCrypt2Lib::SignerCades signer = RsaSigner();
    QORCrypt2Lib::SignerCades timed = RsaSigner();
    timed.m_eAttributes = QORCrypt2Lib::SignerCms::cptAttributeSigningTime;
    QORPDFCoreLib::PDFSignerSig besProfile = Invisible(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
    QORPDFCoreLib::PDFSignerSig basicProfile = Invisible(QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached);
    QORPDFCoreLib::PDFSignerDocTS tsProfile;

    auto bes = [&](const QORCrypt2Lib::SignerCades* s, QORPDFCoreLib::PDFSigner* p) {
        auto signer = std::make_shared<SignerPadesBES>();
        signer->_signerCades = s;
        signer->_pdfSigner = p;
        return std::static_pointer_cast<SignerPades>(signer);
    };
    auto basic = [&](const QORCrypt2Lib::SignerCms* s, QORPDFCoreLib::PDFSigner* p) {
        auto signer = std::make_shared<SignerPadesBasic>();
        signer->_signerCms = s;
        signer->_pdfSigner = p;
        return std::static_pointer_cast<SignerPades>(signer);
    };
    auto stamp = [&](QORTsp2Lib::TspClient* c, QORPDFCoreLib::PDFSigner* p) {
        auto signer = std::make_shared<SignerDocTimeStamp>();
        signer->_tspClient = c;
        signer->_pdfSigner = p;
        return std::static_pointer_cast<SignerPades>(signer);
    };
    QORTsp2Lib::TspClient client;
    struct Case {
        const char* name;
        std::shared_ptr<SignerPades> signer;
        int code;
        const wchar_t* text;
    } cases[] = {
        {"BES without CAdES signer", bes(nullptr, &besProfile), 100, L"signerCades == null"},
        {"BES without PDF signer", bes(&signer, nullptr), 100, L"_pdfSigner == null"},
        {"BES with signing time", bes(&timed, &besProfile), 101,
         L"SignerCades has inhibited property (cptAttributeSigningTime)"},
        {"Basic without CMS signer", basic(nullptr, &basicProfile), 100, L"signerCades == null"},
        {"Basic without PDF signer", basic(&signer, nullptr), 100, L"_pdfSigner == null"},
        {"Basic with signing time", basic(&timed, &basicProfile), 101,
         L"SignerCades has inhibited property (cptAttributeSigningTime)"},
        {"Basic with the PAdES-BES profile", basic(&signer, &besProfile), 100,
         L"PDF Signer has invalid signature profile. Supported profiles are cptPadesBasicDetached and "
         L"cptPadesBasicSha1 for PAdES-Basic."},
        {"Basic with a document time-stamp signer", basic(&signer, &tsProfile), 100,
         L"PDF Signer has invalid signature profile. Supported profiles are cptPadesBasicDetached and "
         L"cptPadesBasicSha1 for PAdES-Basic."},
        {"time-stamp without client", stamp(nullptr, &tsProfile), 100, L"tsp == null"},
        {"time-stamp without PDF signer", stamp(&client, nullptr), 100, L"_pdfSigner == null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedPades doc;
        doc.Decode(input);
        try {
            doc.Sign(c.signer.get());
            ADD_FAILURE() << "no exception";
        } catch (const PadesException& e) {
            EXPECT_EQ(e.GetErrorNumber(), c.code);
            EXPECT_EQ(std::wstring(e.GetErrorMessage().c_str()), c.text);
        }
        // Nothing was added: the document has no new revision to write.
        EXPECT_FALSE(doc.GetFile()->m_doc->IsSomethingDirty());
    }
    for (const auto& kind : {bes(&signer, &besProfile), basic(&signer, &basicProfile), stamp(&client, &tsProfile)})
        EXPECT_EQ(PadesCode([&] { kind->CreateSignature(nullptr, nullptr); }), 100);
}

TEST(PadesSigningTest, ReserveSizes) {
    SignerPadesBasic signer;
    struct Case {
        unsigned long estimate;
        int64_t reserve;
    } cases[] = {{7000, 7700}, {10, 11}, {90000, 99000}, {1, 1}};
    for (const Case& c : cases) EXPECT_EQ(signer.CalculateEstimateSize(c.estimate), c.reserve) << c.estimate;
    unsigned long n = 0;
    signer.CorrectEstimateSize(n);
    EXPECT_EQ(n, 90000u);
    EXPECT_EQ(signer.CalculateEstimateSize(n), 99000);
    n = 5;
    signer.CorrectEstimateSize(n);
    EXPECT_EQ(n, 5u);
}

TEST(PadesSigningTest, DocumentTimeStampFallsBackToSha256AndKeepsTheClientSetting) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    struct Case {
        int setting;
        int requested;
    } cases[] = {{0, 3}, {9, 3}, {1, 1}, {5, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Stored as the number it is: 9 names no digest.
        std::memcpy(&tsa.Client()->m_eHashAlg, &c.setting, sizeof c.setting);
        SignedPades doc;
        doc.Decode(SignOnce(input, Kind::DocTimeStamp, tsa.Client()));
        int kept = 0;
        std::memcpy(&kept, &tsa.Client()->m_eHashAlg, sizeof kept);
        EXPECT_EQ(kept, c.setting);
        const auto* stamp = static_cast<const SignatureDocTimeStamp*>(doc.GetLastSignature());
        ASSERT_TRUE(Signature::IsDocTimeStamp(stamp));
        EXPECT_EQ(static_cast<int>(stamp->GetTimeStamp()->GetMessageImprint().m_eHashAlg), c.requested);
    }
}

// A token that answers another request never reaches the document.
TEST(PadesSigningTest, TokenForAnotherImprintIsRefused) {
    Authority tsa("/bad-imprint");
    ASSERT_TRUE(tsa.Up());
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    for (Kind kind : {Kind::DocTimeStamp, Kind::BesT}) {
        SCOPED_TRACE(KindName(kind));
        SignedPades doc;
        EXPECT_THROW(SignOnce(input, kind, tsa.Client(), &doc), QORTsp2Lib::TspException);
    }
    SignedPades doc;
    doc.Decode(SignOnce(input, Kind::Bes, nullptr));
    EXPECT_THROW(doc.AddTimeStamp(tsa.Client()), QORTsp2Lib::TspException);
}

}  // namespace
