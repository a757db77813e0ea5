// Signing increments: prepared by the signers, signed with a CMS made by
// OpenSSL over the signed bytes, and checked by pdfsig and qpdf.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>

#include "../support/TableShares.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "SigningSupport.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::DetachedCms;
using pdftest::ErrorNumberOf;
using pdftest::Fixture;
using pdftest::PdfSig;
using pdftest::RawPdf;
using pdftest::Verify;
using pdftest::Wide;

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// An RFC 3161 token over the bytes from the test authority.
Bytes TimeStampToken(const std::string& dir, const Bytes& signedBytes) {
    pdftest::WriteFile(dir + "/signed.bin", pdftest::Bytes(signedBytes));
    std::string config = pdftest::ReadFile(Fixture("cms/tsa.cnf"));
    config = std::regex_replace(config, std::regex("serial = .*"), "serial = " + dir + "/tsa.serial");
    pdftest::WriteFile(dir + "/tsa.cnf", config);
    pdftest::WriteFile(dir + "/tsa.serial", "01\n");
    std::string out;
    EXPECT_EQ(pdftest::Run("openssl ts -query -data " + dir + "/signed.bin -sha256 -cert -out " + dir +
                               "/q.tsq && openssl ts -reply -config " + dir + "/tsa.cnf -queryfile " + dir +
                               "/q.tsq -token_out -out " + dir + "/token.der",
                           &out),
              0)
        << out;
    return Array(pdftest::ReadFile(dir + "/token.der"));
}

// Prepares, signs and writes out; returns the output path.
std::string SignInto(PDFFile& file, const PDFSigner& signer, const std::string& dir, const std::string& name) {
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    Bytes cms = DetachedCms(dir, info.GetSignedBytes());
    info.SetSignatureContents(cms);
    const std::string out = dir + "/" + name;
    file.WriteFile(Wide(out));
    return out;
}

PDFSignerSig BesSigner() {
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetReason(QORStringW(L"Schv\u00e1leno"));
    signer.SetSignerName(QORStringW(L"Pelmora Test Signer RSA"));
    signer.SetContentsByteSize(8000);
    return signer;
}

void ExpectQpdfCheck(const std::string& path) {
    std::string out;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &out), 0) << out;
}

}  // namespace

// One more signature on documents of several kinds: every signature valid,
// the new one covering the whole document, each older one its revision.
TEST(PdfSigning, InvisibleSignatureOnDocumentsOfEveryKind) {
    const struct {
        const char* input;
        int before;
    } cases[] = {
        {"pdfs/one-page.pdf", 0},
        {"pdf-kinds/xref-stream.pdf", 0},
        {"pdf-encrypted/r4-aesv2.pdf", 0},
        {"pdf-kinds/signed-once.pdf", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string dir = pdftest::ScratchDir(std::string("sign-") + std::to_string(&c - cases));
        PDFFile file;
        file.OpenFile(Wide(Fixture(c.input)));
        const std::string out = SignInto(file, BesSigner(), dir, "signed.pdf");
        ExpectQpdfCheck(out);
        const PdfSig sig = Verify(out);
        EXPECT_EQ(sig.count, c.before + 1) << sig.text;
        EXPECT_EQ(sig.valid, c.before + 1) << sig.text;
        EXPECT_EQ(sig.mutoolValid, c.before + 1) << sig.mutoolText;
        EXPECT_EQ(sig.mutoolUnchanged, 1) << sig.mutoolText;
        ASSERT_EQ(sig.total.size(), static_cast<size_t>(c.before + 1)) << sig.text;
        EXPECT_TRUE(sig.total.back()) << sig.text;
        EXPECT_EQ(sig.fields.back(), "PAdES-BES_1") << sig.text;

        // Reopened, the new signature is the last and covers the document.
        PDFFile reopened;
        reopened.OpenFile(Wide(out));
        qorstd::QORVector<PDFSignatureInfo>& signatures = reopened.m_doc->GetSignatures();
        ASSERT_EQ(signatures.GetSize(), static_cast<size_t>(c.before + 1));
        EXPECT_TRUE(signatures.Back().CoversWholeDocument(PDFSignatureInfo::exactEnd));
        for (size_t i = 0; i < signatures.GetSize(); ++i) EXPECT_TRUE(signatures.GetAt(i).CoversWholeRevision());
        PDFSignatureDictionary* dict = signatures.Back().GetSignatureDictionary();
        EXPECT_EQ((dict->GetDictEntryValue<PDFName, QORStringW>(QORStringW(L"SubFilter"))), L"ETSI.CAdES.detached");
        EXPECT_EQ(dict->GetDictEntryStringValue(QORStringW(L"Reason"), PDFString::TextString), L"Schv\u00e1leno");
        EXPECT_GT(dict->GetM(), 0);
    }
}

// A signed output signed again, and again: all valid, listed in the order
// of their revisions, only the last one total.
TEST(PdfSigning, SigningASignedOutputAgain) {
    const std::string dir = pdftest::ScratchDir("sign-again");
    std::string input = Fixture("pdfs/one-page.pdf");
    for (int round = 1; round <= 3; ++round) {
        PDFFile file;
        file.OpenFile(Wide(input));
        input = SignInto(file, BesSigner(), dir, "round" + std::to_string(round) + ".pdf");
        const PdfSig sig = Verify(input);
        EXPECT_EQ(sig.valid, round) << sig.text;
        EXPECT_EQ(sig.mutoolValid, round) << sig.mutoolText;
        EXPECT_EQ(sig.mutoolUnchanged, 1) << sig.mutoolText;
        ASSERT_EQ(sig.total.size(), static_cast<size_t>(round));
        for (int i = 0; i < round; ++i) EXPECT_EQ(sig.total[i], i + 1 == round) << sig.text;
        ExpectQpdfCheck(input);
    }
    PDFFile file;
    file.OpenFile(Wide(input));
    qorstd::QORVector<PDFSignatureInfo>& signatures = file.m_doc->GetSignatures();
    ASSERT_EQ(signatures.GetSize(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(signatures.GetAt(i).GetFieldName(), Wide("PAdES-BES_" + std::to_string(i + 1)));
        EXPECT_TRUE(signatures.GetAt(i).CoversWholeRevision());
        EXPECT_EQ(signatures.GetAt(i).CoversWholeDocument(PDFSignatureInfo::exactEnd), i == 2);
    }
}

// Every output is read back as an input before it replaces anything. Behind
// a mail header, with its catalog and page in an object stream, a document
// reads one way, but its signed copy does not: mupdf rebuilds it and takes
// the catalog and page from the object stream over the new revision's, so
// it finds no signature (and this library would refuse every later write).
// Such a signature or store update is refused and nothing is written; the
// same document without the header signs, and its output signs again.
TEST(PdfSigning, OutputsAreReadBackAsInputs) {
    const std::string input = pdftest::ReadFile(Fixture("pdf-shapes/compressed-tree-after-junk.pdf"));
    {
        PDFFile file;
        file.OpenBuffer(Array(input));
        EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->PrepareSignature(BesSigner()); }), ERR_MALFORMED_DOCUMENT);
        EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == input) << "nothing written";
        EXPECT_NE(ErrorNumberOf([&] { file.WriteBuffer(); }), 0);
        EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == input) << "nothing written";
    }
    {
        PDFFile file;
        file.OpenBuffer(Array(input));
        file.m_doc->GetDSS()->AddCert(Array("DER!"), false);
        EXPECT_EQ(ErrorNumberOf([&] { file.WriteBuffer(); }), ERR_MALFORMED_DOCUMENT);
        EXPECT_EQ(ErrorNumberOf([&] { file.WriteBuffer(); }), ERR_MALFORMED_DOCUMENT) << "refused for good";
        EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == input) << "nothing written";
    }
    const std::string dir = pdftest::ScratchDir("sign-read-back");
    std::string path = Fixture("pdf-shapes/compressed-tree-control.pdf");
    for (int round = 1; round <= 2; ++round) {
        PDFFile file;
        file.OpenFile(Wide(path));
        path = SignInto(file, BesSigner(), dir, "round" + std::to_string(round) + ".pdf");
        const PdfSig sig = Verify(path);
        EXPECT_EQ(sig.valid, round) << sig.text;
        EXPECT_EQ(sig.mutoolValid, round) << sig.mutoolText;
    }
}

// A signature in the revision just saved is judged against the read-back of
// those very bytes: that reading answers while the bytes stand as read, and
// for nothing once one of them changed.
TEST(PdfSigning, ASavedSignatureIsJudgedByTheReadBackOfItsBytes) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-shapes/compressed-tree-control.pdf")));
    PDFSignatureInfo info = file.m_doc->PrepareSignature(BesSigner());
    const size_t size = file.m_fileBytes.GetSize();
    const XRefRecordMap* newest = file.ReadBackNewestRecords(size);
    ASSERT_NE(newest, nullptr);
    EXPECT_TRUE(info.BelongsToRecords(*newest));
    EXPECT_EQ(file.ReadBackNewestRecords(size - 1), nullptr);
    qorstd::QORVector<PDFSignatureInfo>& listed = file.m_doc->GetSignatures();
    ASSERT_FALSE(listed.IsEmpty());
    EXPECT_FALSE(listed.Back().IsBroken());
    unsigned char& last = file.m_fileBytes.GetData()[size - 1];
    const unsigned char was = last;
    last = static_cast<unsigned char>(was ^ 0x20);
    EXPECT_EQ(file.ReadBackNewestRecords(size), nullptr);
    last = was;
    EXPECT_NE(file.ReadBackNewestRecords(size), nullptr);
}

// A certified document decides by its DocMDP permission: with 1 (no change)
// (and when its certification cannot be read, as it may be 1) no signature
// is added and the document stays as it was, but a document time-stamp and
// DSS data are (they are no change under any permission, and they keep a
// certified document valid for the long term); with 2 (also when the
// transform leaves /P out) and 3 the new signature is added and the
// certification stays valid. (With a comment in the header of the
// certification's object, a header some readers' rebuilds miss, it is
// refused as read two ways: the repair matrix's expected refusals.)
TEST(PdfSigning, CertifiedDocumentTakesASignatureOnlyWhenItsPermissionAllows) {
    const struct {
        const char* input;
        int permission;
    } cases[] = {
        {"pdf-certified/certified-p1.pdf", 1},
        {"pdf-certified/certified-p2.pdf", 2},
        {"pdf-certified/certified-p3.pdf", 3},
        {"pdf-certified/certified-nop.pdf", 2},
        {"pdfs/one-page.pdf", 0},
        {"pdf-certified/certified-unreadable.pdf", PDFDoc::DocMDPUnreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const std::string dir = pdftest::ScratchDir(std::string("certified-") + std::to_string(&c - cases));
        PDFFile file;
        file.OpenFile(Wide(Fixture(c.input)));
        EXPECT_EQ(file.m_doc->GetDocMDPPermission(), c.permission);
        EXPECT_EQ(file.m_doc->GetSignatures().GetSize(), c.permission == 0 ? 0u : 1u) << "the certification is listed";
        const bool refused = c.permission == 1 || c.permission == PDFDoc::DocMDPUnreadable;
        EXPECT_EQ(file.m_doc->IsSignatureFieldAllowed(), !refused);
        EXPECT_TRUE(file.m_doc->IsSignatureFieldAllowed(true));
        if (refused) {
            const std::string before = pdftest::Bytes(file.m_fileBytes);
            EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->PrepareSignature(BesSigner()); }), ERR_SIGNATURE_PREPARATION);
            EXPECT_FALSE(file.m_doc->IsSomethingDirty());
            EXPECT_TRUE(pdftest::Bytes(file.m_fileBytes) == before) << "the document changed";
            EXPECT_EQ(ErrorNumberOf([&] { file.m_doc->CheckSignatureFieldAllowed(); }), ERR_SIGNATURE_PREPARATION);

            PDFSignerDocTS stamp;
            stamp.SetContentsByteSize(8000);
            PDFSignatureInfo info = file.m_doc->PrepareSignature(stamp);
            Bytes token = TimeStampToken(dir, info.GetSignedBytes());
            info.SetSignatureContents(token);
            const std::string stamped = dir + "/stamped.pdf";
            file.WriteFile(Wide(stamped));
            // The unreadable certification is not qpdf-clean to begin with.
            const bool readable = c.permission == 1;
            if (readable) ExpectQpdfCheck(stamped);
            std::string verify;
            EXPECT_EQ(pdftest::Run("openssl ts -verify -data " + dir + "/signed.bin -in " + dir +
                                       "/token.der -token_in -CAfile " + Fixture("pki/root.pem") + " -untrusted " +
                                       Fixture("pki/chain.pem"),
                                   &verify),
                      0)
                << verify;

            // DSS data added on top of the time-stamp.
            PDFFile archived;
            archived.OpenFile(Wide(stamped));
            archived.m_doc->GetDSS()->AddCert(Array(pdftest::ReadFile(Fixture("pki/inter.der"))), false);
            const std::string out = dir + "/archived.pdf";
            archived.WriteFile(Wide(out));
            if (readable) ExpectQpdfCheck(out);
            // pdfsig lists the time-stamp (it verifies none) beside the
            // certification, which both tools still find valid.
            if (!readable) continue;
            for (const std::string& path : {stamped, out}) {
                const PdfSig sig = Verify(path);
                EXPECT_EQ(sig.count, 2) << sig.text;
                EXPECT_EQ(sig.fields, (std::vector<std::string>{"Certification", "DocTimeStamp_1"})) << sig.text;
                EXPECT_EQ(sig.valid, 1) << sig.text;
                EXPECT_EQ(sig.mutoolValid, 1) << sig.mutoolText;
            }
            continue;
        }
        const std::string out = SignInto(file, BesSigner(), dir, "signed.pdf");
        ExpectQpdfCheck(out);
        const PdfSig sig = Verify(out);
        const int count = c.permission == 0 ? 1 : 2;
        EXPECT_EQ(sig.count, count) << sig.text;
        EXPECT_EQ(sig.valid, count) << sig.text;
        EXPECT_EQ(sig.mutoolValid, count) << sig.mutoolText;
    }
}

// A document time-stamp: its own dictionary type and subfilter, version 1.7
// and the ESIC extension, as qpdf reads them.
TEST(PdfSigning, DocumentTimeStamp) {
    const std::string dir = pdftest::ScratchDir("doc-timestamp");
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFSignerDocTS signer;
    signer.SetContentsByteSize(8000);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    EXPECT_EQ(info.GetFieldName(), L"DocTimeStamp_1");
    Bytes token = TimeStampToken(dir, info.GetSignedBytes());
    info.SetSignatureContents(token);
    const std::string out = dir + "/stamped.pdf";
    file.WriteFile(Wide(out));
    ExpectQpdfCheck(out);
    std::string json;
    ASSERT_EQ(pdftest::Run("qpdf --json=2 --json-key=qpdf '" + out + "'", &json), 0);
    EXPECT_NE(json.find("\"/Type\": \"/DocTimeStamp\""), std::string::npos);
    EXPECT_NE(json.find("\"/SubFilter\": \"/ETSI.RFC3161\""), std::string::npos);
    EXPECT_NE(json.find("\"/Version\": \"/1.7\""), std::string::npos);
    EXPECT_TRUE(
        std::regex_search(json, std::regex("\"/ESIC\": \\{\\s*\"/BaseVersion\": \"/1.7\",\\s*\"/ExtensionLevel\": 1")))
        << json.substr(0, 2000);
    EXPECT_EQ(json.find("\"/M\": "), std::string::npos);
    // The token is the one OpenSSL made over the signed bytes.
    std::string verify;
    EXPECT_EQ(
        pdftest::Run("openssl ts -verify -data " + dir + "/signed.bin -in " + dir + "/token.der -token_in -CAfile " +
                         Fixture("pki/root.pem") + " -untrusted " + Fixture("pki/chain.pem"),
                     &verify),
        0)
        << verify;
}

// A signed document holding a later copy of its page text that no section
// lists (another tool may have left it after the signature's update), alone
// or under a store update or a document time-stamp another tool wrote. Where
// the last update's startxref stands one byte past its section, poppler and
// mupdf rebuild and show the copy while PDFBox reads the table: the document
// reads two ways, so no document time-stamp, signature or validation data is
// written over it, and nothing changes. Where that update is exact, every
// reader reads the file from its table and none shows the copy: both are
// written, and the output lists every signature, as over the same store
// update without the copy.
class PdfSigningHiddenPage : public tabletest::TableShares<3> {};

TEST_P(PdfSigningHiddenPage, NothingIsWrittenOverAnUnlistedLaterCopyOfThePage) {
    const struct {
        const char* input;
        bool refused;
    } cases[] = {
        {"pdf-shapes/signed-hidden-page.pdf", true},
        {"pdf-shapes/signed-hidden-page-store.pdf", false},
        {"pdf-shapes/signed-hidden-page-store-late.pdf", true},
        {"pdf-shapes/signed-hidden-page-stamped.pdf", false},
        {"pdf-shapes/signed-hidden-page-stamped-late.pdf", true},
        // The copy's header found by one reader's rebuild alone: PDFBox's
        // (in a comment, glued to a name), mupdf's and qpdf's (comments
        // between the tokens), poppler's (a generation "00" at the start of
        // a line inside a string).
        {"pdf-shapes/signed-hidden-page-comment.pdf", true},
        {"pdf-shapes/signed-hidden-page-store-comment.pdf", false},
        {"pdf-shapes/signed-hidden-page-name.pdf", true},
        {"pdf-shapes/signed-hidden-page-store-name.pdf", false},
        {"pdf-shapes/signed-hidden-page-split.pdf", true},
        {"pdf-shapes/signed-hidden-page-store-split.pdf", false},
        {"pdf-shapes/signed-hidden-page-string.pdf", true},
        {"pdf-shapes/signed-hidden-page-store-string.pdf", false},
        {"pdf-shapes/signed-store-control.pdf", false},
        {"pdf-shapes/signed-stamped-control.pdf", false},
    };
    for (const auto& c : cases) {
        if (!Mine(static_cast<size_t>(&c - cases))) continue;
        SCOPED_TRACE(c.input);
        const std::string dir = pdftest::ScratchDir(std::string("hidden-page-") + std::to_string(&c - cases));
        const std::string input = pdftest::ReadFile(Fixture(c.input));
        // Opened as a host opens it: with the cross-reference repair when it
        // does not open as it is.
        const auto open = [&](PDFFile& file) {
            if (ErrorNumberOf([&] { file.OpenBuffer(Array(input)); }) == 0) return;
            file.Close();
            file.m_repairXRef = true;
            ASSERT_EQ(ErrorNumberOf([&] { file.OpenBuffer(Array(input)); }), 0);
        };
        PDFFile stamped;
        ASSERT_NO_FATAL_FAILURE(open(stamped));
        const size_t signatures = stamped.m_doc->GetSignatures().GetSize();
        PDFSignerDocTS stamp;
        stamp.SetContentsByteSize(8000);
        PDFFile archived;
        ASSERT_NO_FATAL_FAILURE(open(archived));
        if (c.refused) {
            EXPECT_EQ(ErrorNumberOf([&] { stamped.m_doc->PrepareSignature(stamp); }), ERR_MALFORMED_DOCUMENT);
            EXPECT_EQ(ErrorNumberOf([&] { stamped.m_doc->PrepareSignature(BesSigner()); }), ERR_MALFORMED_DOCUMENT);
            EXPECT_FALSE(stamped.m_saved);
            EXPECT_TRUE(pdftest::Bytes(stamped.m_fileBytes) == input) << "the document changed";
            // Validation data are refused before anything is edited.
            EXPECT_EQ(ErrorNumberOf([&] {
                          archived.m_doc->GetDSS()->AddCert(Array(pdftest::ReadFile(Fixture("pki/root.der"))), false);
                      }),
                      ERR_MALFORMED_DOCUMENT);
            EXPECT_FALSE(archived.m_doc->IsSomethingDirty());
            EXPECT_NE(ErrorNumberOf([&] { archived.WriteBuffer(); }), 0) << "a save wrote";
            EXPECT_TRUE(pdftest::Bytes(archived.m_fileBytes) == input) << "the document changed";
            continue;
        }
        PDFSignatureInfo info = stamped.m_doc->PrepareSignature(stamp);
        Bytes token = TimeStampToken(dir, info.GetSignedBytes());
        info.SetSignatureContents(token);
        const std::string out = dir + "/stamped.pdf";
        stamped.WriteFile(Wide(out));
        ExpectQpdfCheck(out);
        archived.m_doc->GetDSS()->AddCert(Array(pdftest::ReadFile(Fixture("pki/root.der"))), false);
        const std::string kept = dir + "/archived.pdf";
        archived.WriteFile(Wide(kept));
        ExpectQpdfCheck(kept);
        for (const auto& [path, count] : {std::make_pair(out, signatures + 1), std::make_pair(kept, signatures)}) {
            PDFFile again;
            again.OpenFile(Wide(path));
            EXPECT_EQ(again.m_doc->GetSignatures().GetSize(), count) << path;
        }
    }
}

PELMORA_TABLE_SHARES(PdfSigningHiddenPage);

// A CMS one byte larger than the reserve: ERR_SIGNATURE_TOO_LARGE, the file unchanged and
// still open to a fitting one.
TEST(PdfSigning, ContentsLargerThanTheReserve) {
    PDFSignerSig signer = BesSigner();
    const struct {
        int reserved;
        size_t placeholder;  // length of the /Contents text
    } cases[] = {{8000, 16004}, {100, 204}, {0, 4}};
    for (const auto& c : cases) {
        PDFFile f;
        f.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
        signer.SetContentsByteSize(c.reserved);
        PDFSignatureInfo info = f.m_doc->PrepareSignature(signer);
        const std::string prepared = pdftest::Bytes(f.m_fileBytes);
        // /ByteRange: the real numbers padded with spaces to 45 bytes, one
        // gap of exactly the /Contents text.
        std::smatch m;
        ASSERT_TRUE(std::regex_search(prepared, m, std::regex("/ByteRange (\\[0 (\\d+) (\\d+) (\\d+)\\] *)")));
        EXPECT_EQ(m[1].length(), 45);
        const size_t o = std::stoul(m[2]), third = std::stoul(m[3]), fourth = std::stoul(m[4]);
        EXPECT_EQ(third - o, c.placeholder);
        EXPECT_EQ(third + fourth, prepared.size());
        EXPECT_EQ(prepared.substr(o, 2), "<0");
        EXPECT_EQ(info.GetCoveredSize(), static_cast<int>(prepared.size()));
        Bytes tooLarge;
        tooLarge.SetSize(static_cast<size_t>(c.reserved) + 1);
        std::memset(tooLarge.GetData(), 0x5A, tooLarge.GetSize());
        EXPECT_EQ(ErrorNumberOf([&] { info.SetSignatureContents(tooLarge); }), ERR_SIGNATURE_TOO_LARGE);
        EXPECT_TRUE(pdftest::Bytes(f.m_fileBytes) == prepared);
        if (c.reserved == 0) continue;
        Bytes fits = Array(std::string(static_cast<size_t>(c.reserved), '\x5A'));
        info.SetSignatureContents(fits);
        EXPECT_EQ(pdftest::Bytes(f.m_fileBytes).substr(o, c.placeholder),
                  "<" + pdftest::Hex(std::string(static_cast<size_t>(c.reserved), '\x5A')) + "00>");
        // The file is final now.
        EXPECT_EQ(ErrorNumberOf([&] { f.m_doc->PrepareSignature(signer); }), ERR_SIGNATURE_ALREADY_SET);
    }
}
