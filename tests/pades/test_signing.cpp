// Signing documents through the engine: each signer kind over each kind of
// input, checked by pdfsig, qpdf and the openssl command line; the signers'
// checks and reserve sizes; the signature time-stamp added in place.
#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <cstring>
#include <ostream>

#include "PadesTestSupport.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qortsp2/TspTimeStamp.h"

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

// A signed output: the input as it was, then one new revision whose
// signature the independent tools accept.
void ExpectAppendedSignature(const std::string& dir, const std::string& out, const std::string& before, Kind kind,
                             size_t signaturesBefore) {
    const std::string written = ReadFile(out);
    ASSERT_GT(written.size(), before.size());
    EXPECT_TRUE(written.compare(0, before.size(), before) == 0);
    EXPECT_EQ(written.find("/ByteRange", before.size()), written.rfind("/ByteRange"));
    ExpectLastSignatureSound(dir, out, kind, static_cast<int>(signaturesBefore));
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
        const auto hash =
            kind == Kind::BasicSha1 ? QORCrypt2Lib::CryptHash::cptHashSHA1 : QORCrypt2Lib::CryptHash::cptHashSHA256;
        WriteFile(path, String(SignOnce(input, kind, tsa.Client(), nullptr, hash)));
        ExpectLastSignatureSound(dir, path, kind, 0);
    }
}

TEST(PadesSigningTest, BasicSignatureWithSha1Digest) {
    const std::string dir = Scratch("sha1");
    const Bytes input = Array(ReadFile(Fixture("pdf-kinds/classic.pdf")));
    const std::string path = dir + "/out.pdf";
    WriteFile(path,
              String(SignOnce(input, Kind::BasicDetached, nullptr, nullptr, QORCrypt2Lib::CryptHash::cptHashSHA1)));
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
        {"pdf-kinds/classic.pdf", 0},
        {"pdf-kinds/xref-stream.pdf", 0},
        {"pdf-kinds/hybrid.pdf", 0},
        {"pdf-kinds/incremental-3.pdf", 0},
        {"pdf-kinds/incremental-stream.pdf", 0},
        {"pdf-encrypted/r3-rc4-128.pdf", 0},
        {"pdf-encrypted/r4-aesv2.pdf", 0},
        {"pdf-encrypted/r4-aesv2-objstm.pdf", 0},
        {"pdf-kinds/signed-once.pdf", 1},
        {"pdf-kinds/signed-twice.pdf", 2},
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

// The engine's own signatures of every kind, a signature time-stamp added
// in place, a DSS update (B-LT) and a document time-stamp over it (B-LTA):
// each range leaves out only its /Contents and covers its own revision, so
// none is listed broken and the newest takes the whole-document rule.
TEST(PadesSigningTest, OwnSignaturesOfEveryKindSignTheirOwnRevision) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    Bytes bytes = SignOnce(Array(ReadFile(Fixture("pdf-kinds/classic.pdf"))), Kind::Bes, nullptr);
    SignedPades stamping;
    stamping.Decode(bytes);
    stamping.AddTimeStamp(tsa.Client());
    bytes = stamping.Encode();
    bytes = SignOnce(bytes, Kind::BasicDetached, nullptr);
    bytes = SignOnce(bytes, Kind::BasicSha1, nullptr);
    bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
    bytes = AddDssRevision(bytes, {"pki/inter.pem"}, {ReadFile(Fixture("pades/ocsp-signer.der"))});
    bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(bytes);
    const qorstd::QORVector<QORPDFCoreLib::PDFSignatureInfo>& list = file.m_doc->GetSignatures();
    ASSERT_EQ(list.GetSize(), 5u);
    for (size_t i = 0; i < list.GetSize(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(list.GetAt(i).IsBroken()) << std::wstring(list.GetAt(i).GetBrokenReason().c_str());
        EXPECT_TRUE(list.GetAt(i).CoversWholeRevision());
    }
    EXPECT_TRUE(list.GetAt(4).CoversWholeDocument(QORPDFCoreLib::PDFSignatureInfo::exactEnd));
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
    EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(tsa.Client()); }), kSignatureAlreadyTimeStamped);
    SignedPades again;
    again.Decode(Array(stamped));
    EXPECT_EQ(PadesCode([&] { again.AddTimeStamp(tsa.Client()); }), kSignatureAlreadyTimeStamped);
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
        {"document time-stamp after PAdES-BES",
         SignOnce(SignOnce(input, Kind::Bes, nullptr), Kind::DocTimeStamp, tsa.Client())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SignedPades doc;
        doc.Decode(c.bytes);
        EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(tsa.Client()); }), kNoSignatureFound);
    }
    SignedPades doc;
    doc.Decode(input);
    EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(nullptr); }), kInvalidParameter);
}

// The number of requests an authority has answered so far.
size_t Requests(const Authority& tsa) {
    const std::string log = tsa.Log();
    size_t n = 0;
    for (size_t at = log.find("POST"); at != std::string::npos; at = log.find("POST", at + 1)) ++n;
    return n;
}

// AddTimeStamp needs room in /Contents: less free room than the engine's
// minimum is refused before the authority is asked, room for the minimum
// but not for the signature with the token it got is refused after. Either
// refusal is kNotEnoughSpaceForSignature and leaves the document's bytes as
// they were. Without a nonce each authority's tokens are all of one size, so
// the bounds are exact: the signature with its token must fit with the
// reserve's last byte left zero.
TEST(PadesSigningTest, AddTimeStampNeedsRoomInContents) {
    Authority small, large("/tsa", "pades/tsa-large");
    ASSERT_TRUE(small.Up());
    ASSERT_TRUE(large.Up());
    small.Client()->m_bUseNonce = 0;
    large.Client()->m_bUseNonce = 0;
    const std::string dir = Scratch("addts-room");
    const std::string input = Fixture("pdf-kinds/classic.pdf");
    // The signature as found, and its size once stamped by the large authority.
    const std::string probe = SignFile(input, Form::Bes, dir, "probe.pdf", nullptr, 12000);
    const int plain = static_cast<int>(ReadLastSignature(ReadFile(probe)).der.size());
    int stamped = 0;
    {
        SignedPades doc;
        doc.DecodeFile(Wide(probe));
        doc.AddTimeStamp(large.Client());
        stamped = static_cast<int>(ReadLastSignature(String(doc.Encode())).der.size());
    }
    ASSERT_GT(stamped - plain, static_cast<int>(SignerPadesBES::MINIMAL_TIMESTAMP_SIZE));
    const int minimum = static_cast<int>(SignerPadesBES::MINIMAL_TIMESTAMP_SIZE);

    struct Case {
        const char* name;
        int contentsSize;  // /Contents holds one byte more
        Authority* tsa;
        int code;
        bool asked;
    } cases[] = {
        {"one byte under the minimum", plain + minimum - 2, &small, kNotEnoughSpaceForSignature, false},
        {"the minimum", plain + minimum - 1, &small, 0, true},
        {"token one byte too large", stamped - 2, &large, kNotEnoughSpaceForSignature, true},
        {"token fills the last byte", stamped - 1, &large, kNotEnoughSpaceForSignature, true},
        {"token fits exactly", stamped, &large, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = SignFile(input, Form::Bes, dir, "in.pdf", nullptr, c.contentsSize);
        const std::string before = ReadFile(path);
        SignedPades doc;
        doc.DecodeFile(Wide(path));
        const size_t asked = Requests(*c.tsa);
        EXPECT_EQ(PadesCode([&] { doc.AddTimeStamp(c.tsa->Client()); }), c.code);
        EXPECT_EQ(Requests(*c.tsa) - asked, c.asked ? 1u : 0u);
        if (c.code != 0) {
            EXPECT_TRUE(String(doc.GetFile()->m_fileBytes) == before);
            EXPECT_FALSE(doc.GetFile()->m_doc->IsSomethingDirty());
            ASSERT_NE(doc.GetSignInformation(), nullptr);
            EXPECT_EQ(doc.GetSignInformation()->m_pTimeStamp, nullptr);
            const auto* bes = static_cast<const SignaturePadesBES*>(doc.GetLastSignature());
            EXPECT_EQ(bes->GetSignedCades()->GetSignerInfo(0)->GetSignatureTimeStamps().GetSize(), 0u);
            continue;
        }
        const std::string out = dir + "/stamped.pdf";
        WriteFile(out, String(doc.Encode()));
        ExpectLastSignatureSound(dir, out, Kind::BesT, 0);
    }
}

// A client that has seen only the small authority's tokens, asking the
// authority at the given address from now on.
void SeenSmallTokens(QORTsp2Lib::TspClient& client, QORTsp2Lib::CurlHttpClient& http, Authority& small,
                     Authority& next) {
    client.m_pClient = &http;
    client.m_eHashAlg = QORTsp2Lib::TspHash::tspHashSHA256;
    client.m_wszTsaAddress = small.Client()->m_wszTsaAddress;
    const std::string digest = Sha("anything", 256);
    client.TimeStamp(reinterpret_cast<const unsigned char*>(digest.data()), 32, 0);
    client.m_wszTsaAddress = next.Client()->m_wszTsaAddress;
}

// A signature refused after its field was reserved: an authority that
// fails, a token for another imprint. Each request goes through a client
// that has so far only seen the small authority's tokens, so the field is
// reserved before the authority answers.
// The document keeps nothing of it: what is at the output stays as it was,
// and the same document then signs as if the refused signature had never
// been tried, its earlier bytes followed by one new revision.
TEST(PadesSigningTest, SignatureRefusedAfterItsReserveLeavesTheDocumentAsItWas) {
    Authority small, rejecting("/reject"), otherImprint("/bad-imprint");
    for (const Authority* tsa : {&small, &rejecting, &otherImprint}) ASSERT_TRUE(tsa->Up());
    const std::string dir = Scratch("refused");
    const struct {
        const char* name;
        Kind kind;
        Authority* tsa;
    } cases[] = {
        {"document time-stamp refused by the authority", Kind::DocTimeStamp, &rejecting},
        {"signature time-stamp for another imprint", Kind::BesT, &otherImprint},
    };
    const struct {
        const char* file;
        size_t signatures;
    } inputs[] = {{"pdf-kinds/classic.pdf", 0}, {"pdf-kinds/signed-once.pdf", 1}};
    for (const auto& c : cases) {
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(c.name) + " / " + input.file);
            const std::string before = ReadFile(Fixture(input.file));
            SignedPades doc;
            doc.DecodeFile(Wide(Fixture(input.file)));
            QORTsp2Lib::CurlHttpClient http;
            QORTsp2Lib::TspClient client;
            SeenSmallTokens(client, http, small, *c.tsa);
            const size_t asked = Requests(*c.tsa);
            EXPECT_EQ(PadesCode([&] { SignDocument(doc, c.kind, &client); }), -1);
            EXPECT_EQ(Requests(*c.tsa) - asked, 1u);
            EXPECT_EQ(doc.GetSignatures().GetSize(), input.signatures);

            const std::string out = dir + "/out.pdf";
            WriteFile(out, "earlier output");
            EXPECT_NE(PadesCode([&] { doc.EncodeFile(Wide(out)); }), 0);
            EXPECT_EQ(ReadFile(out), "earlier output");

            SignDocument(doc, c.kind, small.Client());
            doc.EncodeFile(Wide(out));
            ASSERT_NO_FATAL_FAILURE(ExpectAppendedSignature(dir, out, before, c.kind, input.signatures));
        }
    }
}

// A time-stamp token larger than the room reserved for it (an authority
// that sends more certificates than any token the client has seen, or
// than the default room holds): the field is given up and the signature
// made once more with room for that token, so the signature costs two
// requests; the client then knows the size, and the next signature costs
// one. The output carries one new revision only, and the tools accept it.
struct OutgrownCase {
    const char* id;
    const char* name;
    Kind kind;
    const char* path;     // the authority's address
    const char* fixture;  // and its certificates
    bool seenSmall;       // else a fresh client, with the default room
};

void PrintTo(const OutgrownCase& c, std::ostream* os) { *os << c.name; }

const OutgrownCase kOutgrownCases[] = {
    {"doc_time_stamp_large", "document time-stamp larger than its reserve", Kind::DocTimeStamp, "/tsa",
     "pades/tsa-large", true},
    {"signature_time_stamp_large", "signature time-stamp larger than the reserve", Kind::BesT, "/tsa",
     "pades/tsa-large", true},
    {"doc_time_stamp_chain", "document time-stamp with a twelve-certificate chain", Kind::DocTimeStamp, "/chain", "tsa",
     false},
    {"signature_time_stamp_chain", "signature time-stamp with a twelve-certificate chain", Kind::BesT, "/chain", "tsa",
     false},
    {"basic_time_stamp_chain", "PAdES-Basic time-stamp with a twelve-certificate chain", Kind::BasicDetached, "/chain",
     "tsa", false},
};

class TokenOutgrowingItsRoomTest : public ::testing::TestWithParam<OutgrownCase> {};

TEST_P(TokenOutgrowingItsRoomTest, SignsOnceMore) {
    const OutgrownCase& c = GetParam();
    Authority small, tsa(c.path, c.fixture);
    for (const Authority* authority : {&small, &tsa}) ASSERT_TRUE(authority->Up());
    const std::string dir = Scratch(std::string("outgrown-") + c.id);
    const struct {
        const char* file;
        size_t signatures;
    } inputs[] = {{"pdf-kinds/classic.pdf", 0}, {"pdf-kinds/signed-once.pdf", 1}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.file);
        const std::string before = ReadFile(Fixture(input.file));
        QORTsp2Lib::CurlHttpClient http;
        QORTsp2Lib::TspClient client;
        if (c.seenSmall) {
            SeenSmallTokens(client, http, small, tsa);
        } else {
            client.m_pClient = &http;
            client.m_eHashAlg = QORTsp2Lib::TspHash::tspHashSHA256;
            client.m_wszTsaAddress = tsa.Client()->m_wszTsaAddress;
        }
        for (size_t expected : {2u, 1u}) {
            SignedPades doc;
            doc.DecodeFile(Wide(Fixture(input.file)));
            const size_t asked = Requests(tsa);
            SignDocument(doc, c.kind, &client, QORCrypt2Lib::CryptHash::cptHashSHA256, true);
            EXPECT_EQ(Requests(tsa) - asked, expected);
            const std::string out = dir + "/out.pdf";
            doc.EncodeFile(Wide(out));
            ASSERT_NO_FATAL_FAILURE(ExpectAppendedSignature(dir, out, before, c.kind, input.signatures));
        }
    }
}

// One test a case, so that they run side by side.
INSTANTIATE_TEST_SUITE_P(PadesSigningTest, TokenOutgrowingItsRoomTest, ::testing::ValuesIn(kOutgrownCases),
                         [](const ::testing::TestParamInfo<OutgrownCase>& info) { return std::string(info.param.id); });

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
        EXPECT_LE(std::llabs(static_cast<long long>(*info->m_pSigningTime) - static_cast<long long>(time(nullptr))),
                  120);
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
        {"BES without CAdES signer", bes(nullptr, &besProfile), kInvalidParameter, L"signerCades == null"},
        {"BES without PDF signer", bes(&signer, nullptr), kInvalidParameter, L"_pdfSigner == null"},
        {"BES with signing time", bes(&timed, &besProfile), kSignError,
         L"SignerCades has inhibited property (cptAttributeSigningTime)"},
        {"Basic without CMS signer", basic(nullptr, &basicProfile), kInvalidParameter, L"signerCades == null"},
        {"Basic without PDF signer", basic(&signer, nullptr), kInvalidParameter, L"_pdfSigner == null"},
        {"Basic with signing time", basic(&timed, &basicProfile), kSignError,
         L"SignerCades has inhibited property (cptAttributeSigningTime)"},
        {"Basic with the PAdES-BES profile", basic(&signer, &besProfile), kInvalidParameter,
         L"PDF Signer has invalid signature profile. Supported profiles are cptPadesBasicDetached and "
         L"cptPadesBasicSha1 for PAdES-Basic."},
        {"Basic with a document time-stamp signer", basic(&signer, &tsProfile), kInvalidParameter,
         L"PDF Signer has invalid signature profile. Supported profiles are cptPadesBasicDetached and "
         L"cptPadesBasicSha1 for PAdES-Basic."},
        {"time-stamp without client", stamp(nullptr, &tsProfile), kInvalidParameter, L"tsp == null"},
        {"time-stamp without PDF signer", stamp(&client, nullptr), kInvalidParameter, L"_pdfSigner == null"},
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
        EXPECT_EQ(PadesCode([&] { kind->CreateSignature(nullptr, nullptr); }), kInvalidParameter);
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
