// The signed-PDF model: which object each signature field becomes, the
// PAdES levels the detector grades, the DSS data it loads, and a model that
// stays consistent across failures, a second decode and signing.
#include <gtest/gtest.h>

#include "PadesTestSupport.h"
#include "SignatureTypeDetector.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/signature/DSS.h"

using namespace QORPades2Lib;
using namespace padestest;

namespace {

// Exposes the list as the model holds it, without enumerating.
class Probe : public SignedPades {
public:
    size_t Held() const { return _signatures.GetSize(); }
    int Enumerated() const { return _enumerated; }
};

Bytes Classic() { return Array(ReadFile(Fixture("pdf-kinds/classic.pdf"))); }

std::vector<std::wstring> Names(SignedPades& doc) {
    std::vector<std::wstring> names;
    for (size_t i = 0; i < doc.GetSignatures().GetSize(); ++i)
        names.push_back(doc.GetSignatures().GetAt(i)->GetName().c_str());
    return names;
}

// A PAdES-BES signature whose field names another /SubFilter.
Bytes SignWithSubFilter(const Bytes& pdf, const wchar_t* subFilter) {
    SignedPades doc;
    doc.Decode(pdf);
    QORCrypt2Lib::SignerCades signer = RsaSigner();
    QORPDFCoreLib::PDFSignerSig pdfSigner = Invisible(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
    pdfSigner.SetSubFilter(subFilter);
    SignerPadesBES bes;
    bes._signerCades = &signer;
    bes._pdfSigner = &pdfSigner;
    doc.Sign(&bes);
    return doc.Encode();
}

TEST(SignedPdfTest, EachSubFilterGivesItsKindOfObject) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    Bytes bytes = SignOnce(Classic(), Kind::Bes, nullptr);
    bytes = SignOnce(bytes, Kind::BasicDetached, nullptr);
    bytes = SignOnce(bytes, Kind::BasicSha1, nullptr);
    bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
    bytes = SignWithSubFilter(bytes, L"Other.Kind");
    SignedPades doc;
    doc.Decode(bytes);
    const std::vector<std::wstring> expected = {L"PadesBES", L"PadesBasic", L"PadesBasic", L"DocTimeStamp",
                                                L"Unsupported"};
    EXPECT_EQ(Names(doc), expected);
    const auto& list = doc.GetSignatures();
    EXPECT_TRUE(Signature::IsPadesBES(list.GetAt(0)));
    EXPECT_FALSE(Signature::IsPadesBES2(list.GetAt(0)));
    EXPECT_TRUE(Signature::IsPadesBasic(list.GetAt(2)));
    EXPECT_TRUE(Signature::IsDocTimeStamp(list.GetAt(3)));
    EXPECT_TRUE(Signature::IsUnsupported(list.GetAt(4)));
    EXPECT_FALSE(Signature::IsPadesBES(nullptr));
    EXPECT_FALSE(Signature::IsError(list.GetAt(0)));
    EXPECT_EQ(doc.GetLastSignature(), list.GetAt(4));
    EXPECT_EQ(PadesCode([&] { list.GetAt(0)->GetCoveredValidationData(); }), kNotImplemented);
    // The PDF core's record of each field stays the model's reference.
    EXPECT_EQ(list.GetAt(1)->GetSignatureInfo()->GetSignatureDictionary() != nullptr, true);
}

struct LevelCase {
    const char* name;
    std::vector<std::string> steps;  // "BES", "BES-T", "DTS", "DSS"
    int grade;
};

TEST(SignedPdfTest, LevelsOfPadesBesSignatures) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string ocsp = ReadFile(Fixture("pades/ocsp-signer.der"));
    const LevelCase cases[] = {
        {"B", {"BES"}, 1},
        {"B with DSS data but no time-stamp", {"BES", "DSS"}, 1},
        {"T from a signature time-stamp", {"BES-T"}, 2},
        {"T from a document time-stamp", {"BES", "DTS"}, 2},
        {"LT: DSS data after the last signature", {"BES", "DTS", "DSS"}, 3},
        {"LT: a revision adding DSS data", {"BES-T", "DSS", "BES"}, 3},
        {"LTA", {"BES-T", "DSS", "DTS"}, 4},
        {"LTA after a document time-stamp", {"BES", "DTS", "DSS", "DTS"}, 4},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = Classic();
        for (const std::string& step : c.steps) {
            if (step == "BES") bytes = SignOnce(bytes, Kind::Bes, nullptr);
            if (step == "BES-T") bytes = SignOnce(bytes, Kind::BesT, tsa.Client());
            if (step == "DTS") bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
            if (step == "DSS") bytes = AddDssRevision(bytes, {"pki/inter.pem"}, {ocsp});
        }
        SignedPades doc;
        doc.Decode(bytes);
        const auto* first = static_cast<const SignaturePadesBES*>(doc.GetSignatures().GetAt(0));
        ASSERT_TRUE(Signature::IsPadesBES(first));
        EXPECT_EQ(first->_level, c.grade);
        std::vector<int> levels;
        for (size_t i = 0; i < first->_levels.GetSize(); ++i) levels.push_back(first->_levels.GetAt(i));
        std::vector<int> expected;
        for (int g = c.grade; g >= 1; --g) {
            expected.push_back(g - 1);
            expected.push_back(g + 3);
        }
        EXPECT_EQ(levels, expected);
    }
}

// Validation data that does not decode proves nothing and is passed over:
// the document opens, the signature is graded by what does decode (here
// nothing after the time-stamp, so no long-term data) and the list of data
// after the last signature is empty rather than an error for the whole
// document.
TEST(SignedPdfTest, ValidationDataThatDoesNotDecodeIsPassedOver) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    Bytes bytes = SignOnce(SignOnce(Classic(), Kind::Bes, nullptr), Kind::DocTimeStamp, tsa.Client());
    QORPDFCoreLib::PDFFile file;
    file.OpenBuffer(bytes);
    file.m_doc->GetDSS()->AddOCSP(Array("not an OCSP response"), true);
    bytes = file.WriteBuffer();
    SignedPades doc;
    doc.Decode(bytes);
    ASSERT_EQ(doc.GetSignatures().GetSize(), 2u);
    const auto* bes = static_cast<const SignaturePadesBES*>(doc.GetSignatures().GetAt(0));
    EXPECT_EQ(bes->_level, 2);
    EXPECT_TRUE(doc.GetValidationDataAddedAfterLastSignature().IsEmpty());
}

TEST(SignedPdfTest, ValidationDataAfterTheLastSignatureAndInAll) {
    Authority tsa;
    ASSERT_TRUE(tsa.Up());
    const std::string ocsp = ReadFile(Fixture("pades/ocsp-signer.der"));
    Bytes bytes = SignOnce(Classic(), Kind::Bes, nullptr);
    bytes = AddDssRevision(bytes, {"pki/inter.pem"}, {});
    bytes = SignOnce(bytes, Kind::DocTimeStamp, tsa.Client());
    bytes = AddDssRevision(bytes, {"pki/root.pem"}, {ocsp});
    SignedPades doc;
    doc.Decode(bytes);
    const ValidationDataCollection& after = doc.GetValidationDataAddedAfterLastSignature();
    ASSERT_EQ(after._certificates.GetSize(), 1u);
    EXPECT_NE(std::wstring(after._certificates.GetAt(0).GetSubjectName().GetCommonName().c_str()).find(L"Root"),
              std::wstring::npos);
    EXPECT_EQ(after._ocspResponses.GetSize(), 1u);
    EXPECT_EQ(after._crls.GetSize(), 0u);
    const ValidationDataCollection& all = doc.GetAllValidationData();
    EXPECT_EQ(all._certificates.GetSize(), 2u);
    EXPECT_EQ(all._ocspResponses.GetSize(), 1u);
}

TEST(SignedPdfTest, DocumentWithoutSignatures) {
    SignedPades doc;
    EXPECT_EQ(PadesCode([&] { doc.Encode(); }), kInvalidParameter);
    EXPECT_EQ(PadesCode([&] { doc.GetSignatures(); }), kInvalidParameter);
    doc.Decode(Classic());
    EXPECT_EQ(doc.GetSignatures().GetSize(), 0u);
    EXPECT_EQ(doc.GetLastSignature(), nullptr);
    EXPECT_TRUE(doc.GetValidationDataAddedAfterLastSignature().IsEmpty());
    EXPECT_EQ(PadesCode([&] { doc.AddValidationData(nullptr); }), kNotImplemented);
}

// A signature whose CMS cannot be read is an entry of the list, not a
// reason to refuse the document.
TEST(SignedPdfTest, UnreadableSignatureIsListedAsAnErrorEntry) {
    const std::string good = String(SignOnce(Classic(), Kind::BasicDetached, nullptr));
    std::string bytes = String(SignOnce(Array(good), Kind::Bes, nullptr));
    // Break the DER of the last signature (its first byte, 0x30).
    const LastSignature last = ReadLastSignature(bytes);
    const size_t at = bytes.rfind(last.contentsHex);
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = '1';
    Probe doc;
    doc.Decode(Array(bytes));
    // Listing again gives the same entries, one unreadable and one readable,
    // and nothing held twice.
    for (int round = 0; round < 2; ++round) {
        const auto& list = doc.GetSignatures();
        ASSERT_EQ(list.GetSize(), 2u);
        const size_t broken = Signature::IsError(list.GetAt(0)) ? 0 : 1;
        EXPECT_TRUE(Signature::IsError(list.GetAt(broken)));
        EXPECT_FALSE(Signature::IsError(list.GetAt(1 - broken)));
        EXPECT_EQ(std::wstring(list.GetAt(1 - broken)->GetName().c_str()), L"PadesBasic");
        EXPECT_EQ(doc.Held(), 2u);
    }
}

// Fields whose signature cannot be read, whatever they claim to cover (a
// /ByteRange past the end of the file, with a readable CMS or not), are
// error entries listed before every signature; the newest entry is the
// newest readable signature (pdfsig's, in these fixtures).
TEST(SignedPdfTest, BrokenEntriesAreListedFirst) {
    for (const char* kind : {"cms", "subfilter", "contents", "overlap", "beyond", "past-end", "past-end-cms"}) {
        SCOPED_TRACE(kind);
        SignedPades doc;
        doc.Decode(Array(ReadFile(Fixture(std::string("pdf-shapes/broken-") + kind + ".pdf"))));
        const auto& list = doc.GetSignatures();
        ASSERT_EQ(list.GetSize(), 2u);
        EXPECT_TRUE(Signature::IsError(list.GetAt(0)));
        EXPECT_TRUE(Signature::IsPadesBasic(doc.GetLastSignature()));
        EXPECT_TRUE(
            doc.GetLastSignature()->GetSignatureInfo()->CoversWholeDocument(QORPDFCoreLib::PDFSignatureInfo::exactEnd));
    }
}

// A second decode drops what belonged to the first document.
TEST(SignedPdfTest, SecondDecodeStartsAfresh) {
    const std::string ocsp = ReadFile(Fixture("pades/ocsp-signer.der"));
    const Bytes first = AddDssRevision(SignOnce(Classic(), Kind::Bes, nullptr), {"pki/inter.pem"}, {ocsp});
    const Bytes second = SignOnce(SignOnce(Classic(), Kind::BasicDetached, nullptr), Kind::BasicSha1, nullptr);
    Probe doc;
    doc.Decode(first);
    ASSERT_EQ(doc.GetSignatures().GetSize(), 1u);
    ASSERT_EQ(doc.GetValidationDataAddedAfterLastSignature()._ocspResponses.GetSize(), 1u);
    ASSERT_EQ(doc.GetAllValidationData()._certificates.GetSize(), 1u);
    doc.Decode(second);
    EXPECT_EQ(doc.Held(), 0u);
    EXPECT_EQ(Names(doc), (std::vector<std::wstring>{L"PadesBasic", L"PadesBasic"}));
    EXPECT_TRUE(doc.GetValidationDataAddedAfterLastSignature().IsEmpty());
    EXPECT_TRUE(doc.GetAllValidationData().IsEmpty());
}

// The fixture signed once, opened and given a PAdES-BES signature more.
void SignSignedOnce(SignedPades& doc) {
    doc.Decode(Array(ReadFile(Fixture("pdf-kinds/signed-once.pdf"))));
    ASSERT_EQ(doc.GetSignatures().GetSize(), 1u);
    QORCrypt2Lib::SignerCades signer = RsaSigner();
    QORPDFCoreLib::PDFSignerSig pdfSigner = Invisible(QORPDFCoreLib::PDFSignerSig::cptPadesBes);
    SignerPadesBES bes;
    bes._signerCades = &signer;
    bes._pdfSigner = &pdfSigner;
    doc.Sign(&bes);
}

// Signing adds a field: the list is built again from the document as it is.
TEST(SignedPdfTest, ListAfterSigningShowsTheNewSignature) {
    SignedPades doc;
    SignSignedOnce(doc);
    EXPECT_EQ(Names(doc), (std::vector<std::wstring>{L"PadesBasic", L"PadesBES"}));
    const auto* last = static_cast<const SignaturePadesBES*>(doc.GetLastSignature());
    EXPECT_EQ(last->_level, 1);
}

// Handing the signed file over: the bytes Encode gives, and a document
// that holds none afterwards. Its signature objects pointed into the file
// and went with it; every later use fails cleanly.
TEST(SignedPdfTest, ReleasedDocumentHoldsNothing) {
    Probe doc;
    SignSignedOnce(doc);
    ASSERT_EQ(doc.GetSignatures().GetSize(), 2u);
    const Bytes encoded = doc.Encode();
    const Bytes released = doc.ReleaseEncoded();
    EXPECT_TRUE(released == encoded);
    EXPECT_EQ(doc.Held(), 0u);
    EXPECT_EQ(PadesCode([&] { doc.GetSignatures(); }), kInvalidParameter);
    SignerPadesBES again;
    EXPECT_EQ(PadesCode([&] { doc.Sign(&again); }), kInvalidParameter);
    EXPECT_EQ(PadesCode([&] { doc.GetAllValidationData(); }), kNotPossibleInCurrentState);
    EXPECT_EQ(pdftest::ErrorNumberOf([&] { doc.Encode(); }), QORPDFCoreLib::ERR_NOTHING_TO_WRITE);
    EXPECT_EQ(pdftest::ErrorNumberOf([&] { doc.ReleaseEncoded(); }), QORPDFCoreLib::ERR_NOTHING_TO_WRITE);
    // The bytes are the signed file: pdfsig finds both signatures intact.
    const std::string path = ScratchDir("released") + "/released.pdf";
    WriteFile(path, String(released));
    const pdftest::PdfSig sig = pdftest::Verify(path);
    EXPECT_EQ(sig.count, 2) << sig.text;
    EXPECT_EQ(sig.valid, 2) << sig.text;
}

}  // namespace
