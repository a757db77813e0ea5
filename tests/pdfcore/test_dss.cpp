// The document security store: reading it per revision, queries, and
// adding certificates, CRLs and OCSP responses.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFFilter.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using pdftest::Array;
using pdftest::ErrorNumberOf;
using pdftest::Fixture;
using pdftest::RawPdf;
using pdftest::Wide;

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// The bytes of each item, in order.
std::vector<std::string> Items(const DSS::DataList& list) {
    std::vector<std::string> out;
    for (size_t i = 0; i < list.GetSize(); ++i) out.push_back(pdftest::Bytes(list.GetAt(i)));
    return out;
}

std::vector<std::string> Certs(PDFDoc* doc, int revision) { return Items(doc->GetDSS()->GetCerts(revision)); }

// An OCSP response for the RSA signer from the test responder.
std::string OcspResponse(const std::string& dir) {
    const std::string pki = Fixture("pki");
    std::string out;
    EXPECT_EQ(pdftest::Run("openssl ocsp -issuer " + pki + "/inter.pem -cert " + pki +
                               "/signer-rsa.pem -no_nonce -reqout " + dir + "/req.der && openssl ocsp -index " + pki +
                               "/interdb/index.txt -rsigner " + pki + "/ocsp.pem -rkey " + pki + "/ocsp.key -CA " +
                               pki + "/inter.pem -reqin " + dir + "/req.der -respout " + dir + "/resp.der -ndays 1",
                           &out),
              0)
        << out;
    return pdftest::ReadFile(dir + "/resp.der");
}

// Per kind of /DSS (as qpdf reads the file): the object numbers of the items
// when the array and every item are indirect and every item is a Flate
// stream; "direct" or "not flate" otherwise.
std::map<std::string, std::vector<int>> DssAsQpdfSeesIt(const std::string& path) {
    std::string json;
    EXPECT_EQ(pdftest::Run("qpdf --json=2 --json-key=qpdf '" + path + "'", &json), 0);
    std::map<std::string, std::vector<int>> result;
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"/DSS\": \"(\\d+) 0 R\""))) return result;
    auto block = [&json](const std::string& number, const char* kind) {
        std::smatch b;
        const std::regex re("\"obj:" + number + " 0 R\": \\{\\s*\"" + kind + "\": ([\\[{][^\\]}]*[\\]}])");
        return std::regex_search(json, b, re) ? b[1].str() : std::string();
    };
    const std::string dss = block(m[1].str(), "value");
    for (const char* key : {"/Certs", "/CRLs", "/OCSPs"}) {
        std::smatch a;
        if (!std::regex_search(dss, a, std::regex(std::string("\"") + key + "\": \"(\\d+) 0 R\""))) continue;
        const std::string array = block(a[1].str(), "value");
        std::vector<int>& items = result[key];
        const std::regex ref("\"(\\d+) 0 R\"");
        for (auto it = std::sregex_iterator(array.begin(), array.end(), ref); it != std::sregex_iterator(); ++it) {
            const std::string dict = block((*it)[1].str(), "stream");
            const bool flate = dict.find("\"/Filter\": \"/FlateDecode\"") != std::string::npos;
            items.push_back(flate ? std::stoi((*it)[1].str()) : -1);
        }
    }
    return result;
}

// The stream object of the first certificate in the updates revision.
PDFStreamContent* FirstCertStream(PDFDoc* doc) {
    PDFDictionary* dss = doc->GetDSS()->GetDSSObj(-1, false);
    PDFArray* certs = PDFArray::ResolveArray(dss->GetDictEntry(QORStringW(L"Certs")), doc);
    return PDFStreamContent::ResolveStreamContent(certs->GetAt(0), doc);
}

// Appends a revision to a file whose last cross-reference section is a
// classic one: object `number` rewritten with `body`.
void AppendRevision(std::string& bytes, unsigned int number, const std::string& body, unsigned int size) {
    const size_t prev = bytes.rfind("\nxref\n") + 1;
    const size_t object = bytes.size();
    bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    const size_t xref = bytes.size();
    char line[32];
    std::snprintf(line, sizeof(line), "%010zu 00000 n \n", object);
    bytes += "xref\n" + std::to_string(number) + " 1\n" + line + "trailer\n<< /Size " + std::to_string(size) +
             " /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace

// Added items come back byte for byte after a save, as indirect Flate
// streams in indirect arrays, with the ESIC extension declared.
TEST(PdfDss, AddedValidationDataSurviveASave) {
    const std::string dir = pdftest::ScratchDir("dss-add");
    const std::string cert = pdftest::ReadFile(Fixture("pki/signer-rsa.der"));
    const std::string crl = pdftest::ReadFile(Fixture("pki/inter.crl.der"));
    const std::string ocsp = OcspResponse(dir);
    const std::string ocsp2 = pdftest::ReadFile(Fixture("pki/root.crl.der"));  // any other bytes
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    DSS* dss = file.m_doc->GetDSS();
    EXPECT_EQ(dss->GetDSSObj(-1, false), nullptr);
    dss->AddCert(Array(cert), true);
    dss->AddCRL(Array(crl), false);
    dss->AddOCSP(Array(ocsp), false);
    dss->AddOCSP(Array(ocsp2), false);
    dss->AddCRL(Array(crl), false);  // already there: nothing changes
    EXPECT_TRUE(dss->CRLExists(Array(crl), -1));
    EXPECT_FALSE(dss->CRLExists(Array(crl), 0));
    EXPECT_EQ(Items(dss->GetCRLs(-1)).size(), 1u);
    const std::string out = dir + "/out.pdf";
    file.WriteFile(Wide(out));
    std::string check;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + out + "'", &check), 0) << check;

    const auto seen = DssAsQpdfSeesIt(out);
    ASSERT_EQ(seen.size(), 3u);
    const struct {
        const char* key;
        std::vector<std::string> bytes;
    } kinds[] = {{"/Certs", {cert}}, {"/CRLs", {crl}}, {"/OCSPs", {ocsp, ocsp2}}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.key);
        const std::vector<int>& numbers = seen.at(k.key);
        ASSERT_EQ(numbers.size(), k.bytes.size());
        for (size_t i = 0; i < numbers.size(); ++i) {
            ASSERT_GT(numbers[i], 0) << "not an indirect Flate stream";
            std::string data;
            pdftest::Run("qpdf --show-object=" + std::to_string(numbers[i]) + " --filtered-stream-data '" + out + "'",
                         &data);
            EXPECT_TRUE(data == k.bytes[i]);
        }
    }
    std::string catalog;
    pdftest::Run("qpdf --show-object=1 '" + out + "'", &catalog);
    EXPECT_NE(catalog.find("/ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >>"), std::string::npos) << catalog;

    // Reopened, the store lists them in the revision that added them.
    PDFFile reopened;
    reopened.OpenFile(Wide(out));
    DSS* read = reopened.m_doc->GetDSS();
    EXPECT_EQ(Items(read->GetCerts(-1)), std::vector<std::string>{cert});
    EXPECT_EQ(Items(read->GetCRLs(1)), std::vector<std::string>{crl});
    EXPECT_EQ(Items(read->GetOCSPs(-2)), (std::vector<std::string>{ocsp, ocsp2}));
    EXPECT_TRUE(Items(read->GetOCSPs(0)).empty());
    EXPECT_FALSE(reopened.m_doc->IsSomethingDirty());
}

// Windows of revisions: an item is current from the revision that wrote its
// stream object until one rewrites it.
TEST(PdfDss, ItemsKnowTheirRevisions) {
    const std::string cert = pdftest::ReadFile(Fixture("pki/signer-rsa.der"));
    const std::string other = pdftest::ReadFile(Fixture("pki/signer-ec.der"));
    PDFFile first;
    first.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    first.m_doc->GetDSS()->AddCert(Array(cert), false);
    const Bytes withStore = first.WriteBuffer();

    // Revision 2 changes the catalog only: the stream object stays.
    PDFFile kept;
    kept.OpenBuffer(withStore);
    kept.m_doc->GetRoot(-1)->SetDictEntry<PDFName, QORStringW>(QORStringW(L"PageMode"), QORStringW(L"UseNone"), true);
    PDFFile three;
    three.OpenBuffer(kept.WriteBuffer());
    EXPECT_EQ(three.m_doc->GetTotalRevisionCount(), 3u);
    const std::vector<std::string> none, one{cert};
    EXPECT_EQ(Certs(three.m_doc, 0), none);
    for (int r : {1, 2, 3, -1, -2}) EXPECT_EQ(Certs(three.m_doc, r), one) << r;
    DSS::ValidationDataRetrievalOptions created = {false, 0, true, 1, 1};
    EXPECT_EQ(Items(three.m_doc->GetDSS()->GetCerts(created)), one);
    created = {false, 0, true, 2, 3};
    EXPECT_EQ(Items(three.m_doc->GetDSS()->GetCerts(created)), none);
    DSS::ValidationDataRetrievalOptions backwards = {false, 0, true, 2, 1};
    EXPECT_EQ(Items(three.m_doc->GetDSS()->GetCerts(backwards)), none);
    DSS::ValidationDataRetrievalOptions all = {false, 0, false, 0, 0};
    EXPECT_EQ(Items(three.m_doc->GetDSS()->GetCerts(all)), one);
    EXPECT_EQ(pdftest::InnermostError([&] { three.m_doc->GetDSS()->GetCerts(5); }), L"RevisionNumber out of bounds");

    // Revision 2 rewrites the stream object: two items, one window each.
    PDFFile rewritten;
    rewritten.OpenBuffer(withStore);
    FirstCertStream(rewritten.m_doc)->SetDecodedData(Array(other), rewritten.m_doc);
    PDFFile again;
    again.OpenBuffer(rewritten.WriteBuffer());
    EXPECT_EQ(Certs(again.m_doc, 0), none);
    EXPECT_EQ(Certs(again.m_doc, 1), one);
    EXPECT_EQ(Certs(again.m_doc, 2), std::vector<std::string>{other});
    EXPECT_EQ(Certs(again.m_doc, -1), std::vector<std::string>{other});
    DSS::ValidationDataRetrievalOptions validIn1 = {true, 1, false, 0, 0};
    EXPECT_EQ(Items(again.m_doc->GetDSS()->GetCerts(validIn1)), one);
    DSS::ValidationDataRetrievalOptions createdAfterValid = {true, 1, true, 2, 2};
    EXPECT_EQ(Items(again.m_doc->GetDSS()->GetCerts(createdAfterValid)), none);
}

// Equal bytes in two stream objects are one item; entries that cannot be
// read are skipped and the others read.
TEST(PdfDss, DamagedOrRepeatedEntries) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    p.Obj(3, "<< /Certs [8 0 R 4 0 R 5 0 R 6 0 R 99 0 R] /CRLs 7 0 R /OCSPs [8 0 R] >>");
    p.Stream(4, "", "certificate");
    p.Stream(5, "", "certificate");
    p.Obj(6, "(not a stream)");
    p.Obj(7, "/NotAnArray");
    p.Stream(8, "/Filter /FlateDecode", "broken flate data");
    PDFFile file;
    file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
    EXPECT_EQ(Certs(file.m_doc, 0), std::vector<std::string>{"certificate"});
    EXPECT_TRUE(Items(file.m_doc->GetDSS()->GetCRLs(0)).empty());
    EXPECT_TRUE(Items(file.m_doc->GetDSS()->GetOCSPs(0)).empty());
}

// The store of an encrypted document is read through the security handler.
TEST(PdfDss, EncryptedDocumentListsItsItems) {
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdf-encrypted/r4-aesv2-dss.pdf")));
    EXPECT_EQ(Certs(file.m_doc, -1),
              std::vector<std::string>{"not really a certificate, but bytes that must come back"});
    // Added items are encrypted on writing and read back in clear.
    const std::string crl = pdftest::ReadFile(Fixture("pki/inter.crl.der"));
    file.m_doc->GetDSS()->AddCRL(Array(crl), true);
    const std::string out = pdftest::ScratchDir("dss-encrypted") + "/out.pdf";
    file.WriteFile(Wide(out));
    std::string check;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + out + "'", &check), 0) << check;
    PDFFile reopened;
    reopened.OpenFile(Wide(out));
    EXPECT_EQ(Items(reopened.m_doc->GetDSS()->GetCRLs(-1)), std::vector<std::string>{crl});
    EXPECT_EQ(Certs(reopened.m_doc, -1).size(), 1u);
}

// A store that lists one stream object many times, in many revisions, reads
// it once: two thousand references to a Flate stream of 1 MiB would
// otherwise inflate gigabytes on opening and spend the document's whole
// decoding budget.
TEST(PdfDss, RepeatedReferencesAreDecodedOnce) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    std::string certs;
    for (int i = 0; i < 2000; ++i) certs += "4 0 R ";
    p.Obj(3, "<< /Certs [" + certs + "] /CRLs [" + certs + "] >>");
    p.Stream(4, "/Filter /FlateDecode", RawPdf::DeflatedZeros(size_t(1) << 20));
    std::string bytes = p.Finish("/Root 1 0 R");
    // Ten more revisions that rewrite the page tree only.
    for (int r = 0; r < 10; ++r) AppendRevision(bytes, 2, "<< /Type /Pages /Kids [] /Count 0 >>", 5);
    PDFFile file;
    file.OpenBuffer(Array(bytes));
    EXPECT_EQ(file.m_doc->GetTotalRevisionCount(), 11u);
    EXPECT_EQ(file.m_doc->GetDecodeAllowance(), static_cast<size_t>(FlateDecodeFilter::MaxDecodedSize));
    // Compared whole, not printed: a mebibyte of zeros.
    const std::vector<std::string> one{std::string(size_t(1) << 20, '\0')};
    EXPECT_TRUE(Certs(file.m_doc, 0) == one);
    EXPECT_TRUE(Certs(file.m_doc, -1) == one);
    EXPECT_TRUE(Items(file.m_doc->GetDSS()->GetCRLs(5)) == one);
}

// A signer that writes its signature and then adds validation data, in one
// open document, gets them in an update after the signed revision, which the
// signature still covers, with only validation data after it.
TEST(PdfDss, ValidationDataAfterTheSignatureIsWritten) {
    const std::string crl = pdftest::ReadFile(Fixture("pki/inter.crl.der"));
    PDFFile file;
    file.OpenFile(Wide(Fixture("pdfs/one-page.pdf")));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(64);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    Bytes cms = Array(std::string("\x30\x03\x02\x01\x01", 5));
    info.SetSignatureContents(cms);
    const size_t signedSize = file.m_fileBytes.GetSize();
    file.m_doc->GetDSS()->AddCRL(Array(crl), true);
    const std::string out = pdftest::ScratchDir("dss-after-signature") + "/out.pdf";
    file.WriteFile(Wide(out));
    std::string check;
    EXPECT_EQ(pdftest::Run("qpdf --check '" + out + "'", &check), 0) << check;
    const auto seen = DssAsQpdfSeesIt(out);
    ASSERT_EQ(seen.count("/CRLs"), 1u);
    EXPECT_EQ(seen.at("/CRLs").size(), 1u);
    PDFFile reopened;
    reopened.OpenFile(Wide(out));
    EXPECT_GT(static_cast<size_t>(reopened.GetFileSize()), signedSize);
    EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), 3u);  // the original, the signed one, the store's
    EXPECT_EQ(Items(reopened.m_doc->GetDSS()->GetCRLs(-1)), std::vector<std::string>{crl});
    const PDFSignatureInfo& newest = reopened.m_doc->GetSignatures().Back();
    EXPECT_TRUE(newest.CoversWholeRevision());
    EXPECT_TRUE(newest.CoversWholeDocumentButValidationData());
}

// An object whose bytes equal an item's is no item of its own until that
// item's stream object is rewritten; from then on it is one.
TEST(PdfDss, EqualBytesBecomeAnItemWhenTheirTwinIsRewritten) {
    RawPdf p;
    p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>");
    p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    p.Obj(3, "<< /Certs [4 0 R 5 0 R 4 0 R 5 0 R] >>");
    p.Stream(4, "", "certificate");
    p.Stream(5, "", "certificate");
    std::string bytes = p.Finish("/Root 1 0 R");
    AppendRevision(bytes, 4, "<< /Length 5 >>\nstream\nother\nendstream", 6);
    PDFFile file;
    file.OpenBuffer(Array(bytes));
    // Object 5 becomes an item when revision 1 is read, with the window of
    // its object: from revision 0 on, so revision 0 lists the bytes twice.
    EXPECT_EQ(Certs(file.m_doc, 0), (std::vector<std::string>{"certificate", "certificate"}));
    EXPECT_EQ(Certs(file.m_doc, 1), (std::vector<std::string>{"other", "certificate"}));
    DSS::ValidationDataRetrievalOptions createdIn0 = {false, 0, true, 0, 0};
    EXPECT_EQ(Items(file.m_doc->GetDSS()->GetCerts(createdIn0)),
              (std::vector<std::string>{"certificate", "certificate"}));
}

// A /DSS that cannot be read as a dictionary is skipped on reading and
// replaced by a new store when items are added.
TEST(PdfDss, UnreadableStoreIsReplacedWhenAdding) {
    const struct {
        const char* name;
        const char* dss;
    } cases[] = {
        {"a number", "42"},
        {"an array", "[4 0 R]"},
        {"a reference to itself", "3 0 R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawPdf p;
        p.Obj(1, "<< /Type /Catalog /Pages 2 0 R /DSS 3 0 R >>");
        p.Obj(2, "<< /Type /Pages /Kids [] /Count 0 >>");
        p.Obj(3, c.dss);
        p.Stream(4, "", "certificate");
        PDFFile file;
        file.OpenBuffer(Array(p.Finish("/Root 1 0 R")));
        EXPECT_TRUE(Certs(file.m_doc, -1).empty());
        file.m_doc->GetDSS()->AddCert(Array("new certificate"), false);
        const std::string out = pdftest::ScratchDir("dss-unreadable") + "/out.pdf";
        file.WriteFile(Wide(out));
        // qpdf warns about the input's object 3 when it is a bare
        // reference; nothing else may draw a warning.
        std::string check;
        const int status = pdftest::Run("qpdf --check '" + out + "'", &check);
        EXPECT_TRUE(status == 0 || (status == 3 && std::regex_search(check, std::regex("\\(object 3 0, ")) &&
                                    !std::regex_search(check, std::regex("WARNING: (?![^\\n]*\\(object 3 0, )"))))
            << check;
        PDFFile reopened;
        reopened.OpenFile(Wide(out));
        EXPECT_EQ(Certs(reopened.m_doc, -1), std::vector<std::string>{"new certificate"});
    }
}
