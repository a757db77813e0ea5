// PDF signing and reading through the C interface, judged by pdfsig, qpdf,
// pdftoppm and the openssl command line.
#include <gtest/gtest.h>
#include <cctype>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../support/LogRecorder.h"
#include "../support/Raster.h"
#include "ApiTestSupport.h"
#include "Signer.h"
#include "TsaServer.h"
#include "pelmora.h"
#include "qortsp2/HttpClient.h"

using namespace apitest;
using Pelmora::PelSigner;

namespace {

const wchar_t kFont[] = L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string SealBase64() { return Base64Of(ReadFile(std::string(PELMORA_SOURCE_DIR) + "/examples/samples/seal.png")); }

// pdfsig's listing of a file: one block of "key: value" lines per signature.
struct PdfsigEntry {
    std::string type, commonName, validation;
    bool total = false;
};

std::vector<PdfsigEntry> Pdfsig(const std::string& pdf) {
    TempDir dir;
    WriteFile(dir.File("f.pdf"), pdf);
    const std::string out = RunCommand("pdfsig '" + dir.File("f.pdf") + "' 2>&1");
    std::vector<PdfsigEntry> entries;
    std::istringstream in(out);
    std::string line;
    auto value = [&](const std::string& key) {
        const size_t at = line.find(key);
        return at == std::string::npos ? std::string() : line.substr(at + key.size());
    };
    while (std::getline(in, line)) {
        if (line.rfind("Signature #", 0) == 0) entries.emplace_back();
        if (entries.empty()) continue;
        PdfsigEntry& e = entries.back();
        if (line.find("Signature Type: ") != std::string::npos) e.type = value("Signature Type: ");
        if (line.find("Common Name: ") != std::string::npos) e.commonName = value("Common Name: ");
        if (line.find("Signature Validation: ") != std::string::npos) e.validation = value("Signature Validation: ");
        if (line.find("- Total document signed") != std::string::npos) e.total = true;
    }
    return entries;
}

// The text pdftotext reads from a PDF: which revision poppler shows.
std::string PdfText(const std::string& pdf) {
    TempDir dir;
    WriteFile(dir.File("f.pdf"), pdf);
    return RunCommand("pdftotext '" + dir.File("f.pdf") + "' - 2>/dev/null");
}

// What poppler shows of every page besides its text: the page count, each
// page's size and rotation, and each page drawn without annotations.
std::string PageLook(const std::string& pdf) {
    TempDir dir;
    WriteFile(dir.File("f.pdf"), pdf);
    std::string look = RunCommand("pdfinfo -f 1 -l 1000 '" + dir.File("f.pdf") + "' 2>/dev/null | grep -E '^Page'");
    RunCommand("pdftoppm -r 18 -hide-annotations '" + dir.File("f.pdf") + "' '" + dir.File("p") + "' 2>/dev/null");
    look += RunCommand("cat '" + dir.File("p") + "'*.ppm | md5sum");
    return look;
}

bool QpdfChecks(const std::string& pdf) {
    TempDir dir;
    WriteFile(dir.File("f.pdf"), pdf);
    int status = -1;
    RunCommand("qpdf --check '" + dir.File("f.pdf") + "' >/dev/null 2>&1", &status);
    return status == 0;
}

using testraster::Raster;

// The pages of a PDF rendered at 36 dpi.
std::vector<Raster> Render(const std::string& pdf) {
    TempDir dir;
    WriteFile(dir.File("f.pdf"), pdf);
    RunCommand("pdftoppm -r 36 '" + dir.File("f.pdf") + "' '" + dir.File("p") + "' 2>/dev/null");
    std::vector<Raster> pages;
    for (int n = 1;; ++n) {
        std::ifstream in(dir.File("p-" + std::to_string(n) + ".ppm"), std::ios::binary);
        if (!in) break;
        pages.push_back(
            testraster::ParsePpm(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())));
    }
    return pages;
}

// The last signature of a file as its bytes say: the covered byte ranges and
// the DER in /Contents without its zero padding.
struct LastSignature {
    std::string covered, der;
};

LastSignature ReadLastSignature(const std::string& pdf) {
    LastSignature last;
    const size_t at = pdf.rfind("/ByteRange");
    if (at == std::string::npos) return last;
    long long a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(pdf.c_str() + at, "/ByteRange [%lld %lld %lld %lld", &a, &b, &c, &d) != 4) return last;
    last.covered = pdf.substr(a, b) + pdf.substr(c, d);
    const std::string hex = pdf.substr(b + 1, c - b - 2);
    std::string der;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) der += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    // DER length of the outer SEQUENCE (long form).
    if (der.size() > 4 && static_cast<unsigned char>(der[1]) & 0x80) {
        const int n = static_cast<unsigned char>(der[1]) & 0x7F;
        size_t length = 0;
        for (int i = 0; i < n; ++i) length = length * 256 + static_cast<unsigned char>(der[2 + i]);
        der.resize(std::min(der.size(), 2 + n + length));
    }
    last.der = der;
    return last;
}

// openssl's text of the token that a document time-stamp carries, after
// `openssl ts -verify` accepted it for the covered bytes; "" otherwise.
std::string VerifiedDocumentTimeStamp(const std::string& pdf) {
    const LastSignature last = ReadLastSignature(pdf);
    TempDir dir;
    WriteFile(dir.File("token.der"), last.der);
    WriteFile(dir.File("data.bin"), last.covered);
    int status = -1;
    const std::string out =
        RunCommand("openssl ts -verify -token_in -in '" + dir.File("token.der") + "' -data '" + dir.File("data.bin") +
                       "' -CAfile '" + Fixture("pki/root.pem") + "' -untrusted '" + Fixture("pki/inter.pem") + "' 2>&1",
                   &status);
    if (status != 0 || out.find("Verification: OK") == std::string::npos) return std::string();
    return Openssl("ts -reply -token_in -in '" + dir.File("token.der") + "' -text");
}

class PelPadesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(PEL_OK, PelInitializeLibrary(nullptr, 0));
        m_store = OpenSignerStore();
        m_pem = ReadFile(Fixture("pki/signer-rsa.pem"));
        ASSERT_EQ(PEL_OK, PelSetPadesFont(kFont));
    }
    void TearDown() override {
        PelCloseCertStore(m_store);
        PelSigner().ClearTimeStampOptions();
    }
    void UseAuthority(const tsptest::TsaServer& tsa, int32_t hash = 0, const char* path = "/tsa") {
        UseLocalAuthority(tsa, hash, m_url, path);
    }
    // Signs pdf; the signed bytes, or "" with the status in *status.
    std::string Sign(const std::string& pdf, const PelPadesOptions& options, PelStatus* status = nullptr) {
        char* out = nullptr;
        const PelStatus s = PelSignPades(&options, m_store, m_pem.c_str(), Base64Of(pdf).c_str(), &out);
        if (status != nullptr)
            *status = s;
        else
            EXPECT_EQ(PEL_OK, s) << std::hex << s;
        return BytesOf(TakeText(out));
    }
    // Signs the fixture, then its output again (each an incremental
    // update), every reader's text and page look kept, both signatures valid.
    void SignsTwiceKeepingViews(const std::string& fixture);

    CERTSTORE__* m_store = nullptr;
    std::string m_pem;
    std::wstring m_url;
};

PelPadesOptions Options(int32_t type, const PelPadesAppearance* appearance = nullptr) {
    PelPadesOptions o = {};
    o.signatureType = type;
    o.location = L"Praha";
    o.reason = L"Schváleno";
    o.signerName = L"Pelmora Test Signer RSA";
    o.appearance = appearance;
    return o;
}

void PelPadesTest::SignsTwiceKeepingViews(const std::string& fixture) {
    const std::string pdf = ReadFile(Fixture(fixture));
    const std::string once = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    ASSERT_FALSE(once.empty());
    const std::string twice = Sign(once, Options(PEL_PADES_PROFILE_BES));
    ASSERT_FALSE(twice.empty());
    EXPECT_EQ(0, twice.compare(0, once.size(), once)) << "an incremental update";
    EXPECT_EQ(PdfText(pdf), PdfText(twice));
    EXPECT_EQ(PageLook(pdf), PageLook(twice));
    const std::vector<PdfsigEntry> entries = Pdfsig(twice);
    ASSERT_EQ(2u, entries.size());
    for (const PdfsigEntry& entry : entries) EXPECT_EQ("Signature is Valid.", entry.validation);
    EXPECT_TRUE(entries[1].total);
}

// How many signatures the C interface lists in a document (Base64): opened,
// counted and closed again.
void CountSignatures(const std::string& pdf64, size_t& count) {
    PADES__* pades = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenPades(pdf64.c_str(), &pades));
    EXPECT_EQ(PEL_OK, PelGetPadesCountSignatures(pades, &count));
    PelClosePades(pades);
}

}  // namespace

TEST_F(PelPadesTest, SignedFilesPassPdfsigAndQpdf) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);
    const std::string seal = SealBase64();
    PelPadesAppearance visible = {0, 50.f, 60.f, 220.f, 70.f, L"Podepsal Pelmora\nPraha", seal.c_str(), ""};
    PelPadesAppearance nullImages = {-1, 300.f, 700.f, 200.f, 50.f, L"Text only", nullptr, nullptr};
    const struct Case {
        const char* name;
        PelPadesOptions options;
        bool timeStamp;
        const char* type;
    } cases[] = {
        {"BES invisible", Options(PEL_PADES_PROFILE_BES), false, "ETSI.CAdES.detached"},
        {"BES visible, text and image", Options(PEL_PADES_PROFILE_BES, &visible), false, "ETSI.CAdES.detached"},
        {"BES, NULL image fields are no image", Options(PEL_PADES_PROFILE_BES, &nullImages), false,
         "ETSI.CAdES.detached"},
        {"BES with a signature time-stamp", Options(PEL_PADES_PROFILE_BES), true, "ETSI.CAdES.detached"},
        {"Basic, detached profile", Options(PEL_PADES_PROFILE_BASIC), false, "adbe.pkcs7.detached"},
        {"Basic with a signature time-stamp", Options(PEL_PADES_PROFILE_BASIC), true, "adbe.pkcs7.detached"},
        {"document time-stamp, digest setting 0", Options(PEL_PADES_PROFILE_DOC_TIMESTAMP, &visible), false, "unknown"},
    };
    for (const char* input : {"pdfs/three-pages.pdf", "pdf-kinds/incremental-stream.pdf", "pdf-kinds/hybrid.pdf"}) {
        const std::string pdf = ReadFile(Fixture(input));
        for (Case c : cases) {
            SCOPED_TRACE(std::string(input) + ": " + c.name);
            c.options.timeStamp = c.timeStamp ? 1 : 0;
            const std::string signedPdf = Sign(pdf, c.options);
            ASSERT_FALSE(signedPdf.empty());
            EXPECT_EQ(0, signedPdf.compare(0, pdf.size(), pdf)) << "an incremental update";
            EXPECT_TRUE(QpdfChecks(signedPdf));
            const std::vector<PdfsigEntry> entries = Pdfsig(signedPdf);
            ASSERT_EQ(1u, entries.size());
            EXPECT_EQ(c.type, entries[0].type);
            EXPECT_TRUE(entries[0].total);
            if (c.options.signatureType != PEL_PADES_PROFILE_DOC_TIMESTAMP) {
                EXPECT_EQ("Signature is Valid.", entries[0].validation);
                EXPECT_EQ("Pelmora Test Signer RSA", entries[0].commonName);
            } else {
                // pdfsig does not know the subfilter; openssl checks the token,
                // which a digest setting of 0 makes a SHA-256 one.
                EXPECT_NE(std::string::npos, signedPdf.find("/SubFilter /ETSI.RFC3161", pdf.size()));
                const std::string token = VerifiedDocumentTimeStamp(signedPdf);
                EXPECT_NE(std::string::npos, token.find("Hash Algorithm: sha256")) << token;
            }
        }
    }
    EXPECT_EQ(0, static_cast<int>(PelSigner().GetTspClient()->GetHashAlgorithm())) << "the shared setting stays";
}

TEST_F(PelPadesTest, VisibleSignatureChangesOnlyItsBoxOnItsPage) {
    const std::string pdf = ReadFile(Fixture("pdfs/three-pages.pdf"));
    const std::vector<Raster> before = Render(pdf);
    ASSERT_EQ(3u, before.size());
    const std::string seal = SealBase64();
    const struct {
        int32_t page;
        size_t rendered;
    } rows[] = {{-1, 2}, {0, 0}, {-3, 0}, {1, 1}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.page);
        PelPadesAppearance a = {r.page, 100.f, 500.f, 216.f, 72.f, L"Pelmora", seal.c_str(), seal.c_str()};
        const std::vector<Raster> after = Render(Sign(pdf, Options(PEL_PADES_PROFILE_BES, &a)));
        ASSERT_EQ(3u, after.size());
        for (size_t p = 0; p < 3; ++p) {
            const testraster::PixelBox box = testraster::Difference(before[p], after[p]);
            if (p != r.rendered) {
                EXPECT_TRUE(box.Empty()) << "page " << p;
                continue;
            }
            ASSERT_FALSE(box.Empty()) << "the widget is drawn";
            // 36 dpi: half a pixel per point; the box's top edge is 842-572.
            EXPECT_GE(box.left, 50 - 1);
            EXPECT_LE(box.right, 158 + 1);
            EXPECT_GE(box.top, 135 - 1);
            EXPECT_LE(box.bottom, 171 + 1);
        }
    }
}

TEST_F(PelPadesTest, OpenedPdfAgreesWithPdfsig) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);
    std::string pdf = ReadFile(Fixture("pdfs/three-pages.pdf"));
    pdf = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    pdf = Sign(pdf, Options(PEL_PADES_PROFILE_BASIC));
    PelPadesOptions timed = Options(PEL_PADES_PROFILE_BES);
    timed.timeStamp = 1;
    pdf = Sign(pdf, timed);
    pdf = Sign(pdf, Options(PEL_PADES_PROFILE_DOC_TIMESTAMP));
    const std::vector<std::string> files = {
        pdf, ReadFile(std::string(PELMORA_SOURCE_DIR) + "/examples/samples/signed-twice.pdf")};
    CERT__* signer = nullptr;
    ASSERT_EQ(PEL_OK, PelLoadCertificatePem(m_pem.c_str(), &signer));
    unsigned char* subject = nullptr;
    size_t subjectLength = 0;
    ASSERT_EQ(PEL_OK, PelGetCertificateSubject(signer, &subject, &subjectLength));
    for (const std::string& file : files) {
        const std::vector<PdfsigEntry> entries = Pdfsig(file);
        PADES__* pades = nullptr;
        ASSERT_EQ(PEL_OK, PelOpenPades(Base64Of(file).c_str(), &pades));
        size_t count = 0;
        ASSERT_EQ(PEL_OK, PelGetPadesCountSignatures(pades, &count));
        ASSERT_EQ(entries.size(), count);
        for (size_t i = 0; i < count; ++i) {
            SCOPED_TRACE(i);
            int profile = -1;
            ASSERT_EQ(PEL_OK, PelGetPadesSignatureProfile(pades, i, &profile));
            // pdfsig names no document time-stamp: "unknown".
            const int expected = entries[i].type == "ETSI.CAdES.detached"   ? PEL_PADES_PROFILE_BES
                                 : entries[i].type == "unknown"             ? PEL_PADES_PROFILE_DOC_TIMESTAMP
                                 : entries[i].type == "adbe.pkcs7.detached" ? PEL_PADES_PROFILE_BASIC
                                                                            : PEL_PADES_PROFILE_UNSUPPORTED;
            EXPECT_EQ(expected, profile);
            unsigned char* der = nullptr;
            size_t length = 0;
            const PelStatus status = PelGetPadesSignatureCertificateSubject(pades, i, &der, &length);
            if (profile == PEL_PADES_PROFILE_DOC_TIMESTAMP) {
                EXPECT_EQ(PadesStatus(QORPades2Lib::kSignatureTypeNotSupported), status);
            } else {
                ASSERT_EQ(PEL_OK, status);
                EXPECT_EQ(std::string(reinterpret_cast<char*>(subject), subjectLength),
                          std::string(reinterpret_cast<char*>(der), length));
                EXPECT_EQ("Pelmora Test Signer RSA", entries[i].commonName);
                PelFreeBuffer(der);
            }
        }
        int profile = 0;
        EXPECT_EQ(PEL_OK, PelGetPadesSignatureProfile(pades, count, &profile));
        EXPECT_EQ(PEL_PADES_PROFILE_UNSUPPORTED, profile);
        PelClosePades(pades);
    }
    PelFreeBuffer(subject);
    PelFreeCertificate(signer);

    // Time-stamps of the four signatures of the first file: none for the
    // plain ones, one for the time-stamped BES, the document's own token.
    PADES__* pades = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenPades(Base64Of(pdf).c_str(), &pades));
    const bool has[] = {false, false, true, true};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        TIMESTAMP__* token = reinterpret_cast<TIMESTAMP__*>(0x1);
        ASSERT_EQ(PEL_OK, PelGetPadesSignatureTimeStamp(pades, i, &token));
        if (!has[i]) {
            EXPECT_EQ(nullptr, token) << "no time-stamp: NULL, as the DER form gives";
            continue;
        }
        char* policy = nullptr;
        EXPECT_EQ(PEL_OK, PelGetTimeStampPolicyOid(token, &policy));
        EXPECT_FALSE(TakeText(policy).empty());
        PelFreeTimeStamp(token);
    }
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 5;
    EXPECT_EQ(PEL_OK, PelGetPadesSignatureTimeStampDer(pades, 4, &der, &length)) << "past the count: empty";
    EXPECT_EQ(nullptr, der);
    EXPECT_EQ(0u, length);
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCadesCountSignatures(reinterpret_cast<CADES__*>(pades), &length));
    EXPECT_EQ(PEL_OK, PelClosePades(pades));
}

// A document with one signature that cannot be read opens; every signature
// is listed, the unreadable one as an unsupported entry whose readers say
// so. Signing it works, and the output opens with all its signatures.
TEST_F(PelPadesTest, UnreadableSignatureIsListedBesideTheOthers) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);
    for (const char* kind : {"cms", "subfilter", "contents", "overlap", "beyond", "past-end", "past-end-cms"}) {
        SCOPED_TRACE(kind);
        const std::string pdf = ReadFile(Fixture(std::string("pdf-shapes/broken-") + kind + ".pdf"));
        const std::string signedPdf = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
        ASSERT_FALSE(signedPdf.empty());
        const std::vector<PdfsigEntry> entries = Pdfsig(signedPdf);
        ASSERT_EQ(3u, entries.size());
        EXPECT_EQ("Signature is Valid.", entries[2].validation);
        EXPECT_TRUE(entries[2].total);
        // The new signature is the newest: it takes a signature time-stamp.
        char* out = nullptr;
        ASSERT_EQ(PEL_OK, PelTimeStampPades(Base64Of(signedPdf).c_str(), &out));
        const std::vector<PdfsigEntry> stamped = Pdfsig(BytesOf(TakeText(out)));
        ASSERT_EQ(3u, stamped.size());
        EXPECT_EQ("Signature is Valid.", stamped[2].validation);
        EXPECT_TRUE(stamped[2].total);
        const struct {
            const std::string* file;
            std::vector<int> profiles;
        } opened[] = {
            {&pdf, {PEL_PADES_PROFILE_UNSUPPORTED, PEL_PADES_PROFILE_BASIC}},
            {&signedPdf, {PEL_PADES_PROFILE_UNSUPPORTED, PEL_PADES_PROFILE_BASIC, PEL_PADES_PROFILE_BES}},
        };
        for (const auto& o : opened) {
            PADES__* pades = nullptr;
            ASSERT_EQ(PEL_OK, PelOpenPades(Base64Of(*o.file).c_str(), &pades));
            size_t count = 0;
            ASSERT_EQ(PEL_OK, PelGetPadesCountSignatures(pades, &count));
            ASSERT_EQ(o.profiles.size(), count);
            for (size_t i = 0; i < count; ++i) {
                SCOPED_TRACE(i);
                int profile = -1;
                ASSERT_EQ(PEL_OK, PelGetPadesSignatureProfile(pades, i, &profile));
                EXPECT_EQ(o.profiles[i], profile);
                unsigned char* der = nullptr;
                size_t length = 0;
                const PelStatus subject = PelGetPadesSignatureCertificateSubject(pades, i, &der, &length);
                PelFreeBuffer(der);
                der = nullptr;
                const PelStatus token = PelGetPadesSignatureTimeStampDer(pades, i, &der, &length);
                PelFreeBuffer(der);
                if (i == 0) {
                    EXPECT_EQ(PadesStatus(QORPades2Lib::kInvalidSignature), subject);
                    EXPECT_EQ(PadesStatus(QORPades2Lib::kInvalidSignature), token);
                } else {
                    EXPECT_EQ(PEL_OK, subject);
                    EXPECT_EQ(PEL_OK, token);
                }
            }
            PelClosePades(pades);
        }
    }
}

namespace {

// Valid documents of the shapes real writers produce, and damaged ones that
// every reader reads one way (a row of the page at a line no reader reads,
// its number's one header found by every rebuild; a row one byte before its
// header, which every reader follows; bytes
// before the header and a byte-for-byte shadow copy; tables every reader
// reads as they stand: bytes after %%EOF, none, a glued startxref, trailer
// entries no reader uses that do not read strictly, null or abbreviated
// filters and parameters, a wrong Adler-32, a /Length that misses; no
// table, and the
// page text or its newer revision under "00000000004 0 obj", which every
// rebuild reads; the page in two object streams, the same object in both;
// the page text's one header with leading zeros in its number, its row
// exact), open without a signature and sign with one pdfsig
// calls valid, the output opens with it, qpdf finds it no worse, and poppler
// shows the revision it showed before: its text, its pages, their rotation
// and their drawing without annotations.
const char* const kValidShapes[] = {
    "comments.pdf", "xref-w8.pdf", "startxref-one-line.pdf", "startxref-near.pdf", "header-after-junk.pdf",
    "null-annots.pdf", "null-annots-missing.pdf", "null-acroform.pdf", "null-fields.pdf", "null-version.pdf",
    "base-padded.pdf", "entry-line-end.pdf", "linearized-after-junk.pdf", "update-row-spaces.pdf",
    "update-row-unreadable.pdf", "xref-stream-own-row.pdf", "hybrid-unlisted.pdf", "objstm-index-control.pdf",
    "escapes.pdf", "named-not-held.pdf", "length-eol-control.pdf", "page-type-escaped-control.pdf",
    "page-type-reference-control.pdf", "stray-none.pdf", "stray-trailer-word.pdf",
    // The controls of tokens and kinds readers read two ways: each token
    // spelled out, each dictionary plain, a name of 127 bytes, /Rotate 90
    // on the page or inherited, a stream's data after CR LF.
    "token-r-annots-control.pdf", "token-r-contents-control.pdf", "token-r-catalog-control.pdf",
    "token-sign-flag-control.pdf", "kind-resources-control.pdf", "kind-ap-control.pdf", "kind-ocproperties-control.pdf",
    "kind-encoding-control.pdf", "kind-font-descriptor-control.pdf", "kind-descendant-control.pdf",
    "kind-form-resources-control.pdf", "kind-form-nested-control.pdf", "kind-ap-font-control.pdf",
    "kind-smask-font-control.pdf", "kind-type0-encoding-cmap-control.pdf", "kind-type0-two-descendants-control.pdf",
    "kind-type0-cidtogid-identity-control.pdf", "kind-type0-descendant-type-none-control.pdf",
    "kind-type0-encoding-identity-v-control.pdf", "kind-type0-encoding-cmap-name-control.pdf",
    "kind-type0-descendant-type-number-control.pdf", "kind-type0-cidtogid-name-control.pdf",
    "kind-type0-cidtogid-number-type0-control.pdf",
    // A widget only /AcroForm /Fields lists, whose appearance's font is a
    // stream: no reader draws a widget that is in no page's /Annots.
    "kind-field-only-font-stream-control.pdf", "stream-start-crlf-control.pdf", "name-127.pdf", "rotate-90-control.pdf",
    "rotate-inherited-control.pdf", "zlib-deflate.pdf", "zlib-deflate-ahx.pdf", "spelled-header-zeros.pdf",
    "after-eof-text.pdf", "after-eof-spaces.pdf", "after-eof-nul.pdf", "after-eof-html.pdf", "after-eof-ff.pdf",
    "no-eof.pdf", "startxref-glued-j.pdf", "startxref-glued-0.pdf", "trailer-info-empty.pdf", "trailer-info-direct.pdf",
    "trailer-name-hash.pdf", "size-5000000.pdf", "xref-filter-null.pdf", "xref-fl.pdf", "xref-parms-null.pdf",
    "xref-parms-empty.pdf", "xref-predictor-1.pdf", "xref-adler.pdf", "xref-info-empty.pdf", "xref-info-direct.pdf",
    "objstm-filter-null.pdf", "objstm-parms-null.pdf", "objstm-parms-empty.pdf", "objstm-predictor-1.pdf",
    "objstm-adler.pdf", "xref-filter-null-catalog.pdf", "rebuild-tail-space-line-control.pdf",
    "rebuild-tail-tab-line-control.pdf", "rebuild-tail-ctrl-z-control.pdf", "rebuild-tail-spaces-control.pdf",
    "rebuild-tail-text-line-control.pdf", "compressed-catalog.pdf", "compressed-catalog-filter-null.pdf",
    // Outside the grammar (bytes before the header, the layout mutool and
    // pdfunite write), words no rebuild takes for a header, a trailer or a
    // catalog: "Our trailer" in page text, a title "Movie trailer list", a
    // field trailer_no, a listing "obj = json.load(f)", a link to a URL
    // holding /Catalog; the controls of the accounting's triggers: a name
    // /ObjStm held and nothing typed by it, two sections placed newest first
    // that name one catalog, an older copy of the same generation.
    "words-trailer-text.pdf", "words-trailer-field.pdf", "words-obj-listing.pdf", "words-catalog-url.pdf",
    "words-mutool-three-pages.pdf", "words-mutool-signed-twice.pdf", "words-mutool-trailer-text.pdf",
    "words-mutool-trailer-field.pdf", "words-mutool-obj-listing.pdf", "words-mutool-catalog-url.pdf",
    "words-pdfunite-three-pages.pdf", "words-pdfunite-signed-twice.pdf", "words-pdfunite-trailer-text.pdf",
    "words-pdfunite-trailer-field.pdf", "words-pdfunite-obj-listing.pdf", "words-pdfunite-catalog-url.pdf",
    "acct-objstm-typeref-control.pdf", "acct-two-sections-control.pdf", "acct-generation-control.pdf",
    // A comment holding the word trailer before the keyword; a name
    // /ObjStm held by a plain object, behind a mail header: no rebuild
    // takes either.
    "xref-comment-trailer.pdf", "../pdf-grammar/objstm-found-control.pdf",
    // Spellings of the table one reader rebuilds on while the others
    // read it, each number with one copy (nothing a rebuild could find
    // that the table does not list); a full-compression document naming
    // an object it lacks.
    "split-trailer-bracket.pdf", "split-trailer-angle.pdf", "split-trailer-word.pdf", "split-trailer-nul.pdf",
    "split-trailer-dots.pdf", "split-trailer-minus.pdf", "split-xref-entry-bracket.pdf", "split-xref-entry-word.pdf",
    "split-xref-entry-nul.pdf", "split-xref-entry-dots.pdf", "split-xref-entry-minus.pdf", "split-row-two-spaces.pdf",
    "split-row-nul-type.pdf", "split-subsection-nul.pdf", "split-index-order.pdf", "split-w-022.pdf",
    "split-row-short.pdf", "split-row-plus.pdf", "split-prev-0.pdf", "split-prev-minus.pdf", "split-size-minus.pdf",
    "split-size-ref.pdf", "split-subsection-spaces.pdf", "split-subsection-tab.pdf", "split-subsection-ff.pdf",
    "split-subsection-plus.pdf", "split-xref-glued-letter.pdf", "split-xref-glued-digit.pdf",
    "compressed-undefined-ref.pdf",
    // Catalog, page tree and page in an object stream (its twin
    // behind a mail header is refused).
    "compressed-tree-control.pdf",
    // The same with an update that writes the page anew as a plain
    // object, read from the tables by every reader; the page text's
    // plain header beside a table PDFBox rebuilds on, or none, with or
    // without an earlier copy of its number.
    "objstm-update.pdf", "objstm-update-table.pdf",
    // The update as a cross-reference stream with /W [0 2 2], or its
    // /Index in order over plain objects: read alike.
    "objstm-update-stream-w-022.pdf", "update-stream-index-ordered.pdf", "scan-missed-plain-row-nul.pdf",
    // A second, unreferenced catalog beside the trailer's or the
    // cross-reference stream's one /Root, or its /Root given twice
    // alike; a cross-reference stream predicted behind an array of
    // filters with an array of parameters; a last object closed by
    // endobj after a string.
    "xref-filters-parms-array.pdf", "xref-filters-parms-array-null.pdf", "xref-filters-parms-dict-empty.pdf",
    "ends-inside-object-closed.pdf",
    // The last section reads only as readers read it leniently (a hex
    // string with other bytes in an entry no one uses, a stream's
    // /Length that misses its endstream): the signature's objects
    // after it are the copies a rebuild takes, as mupdf's does. The
    // oracle's copy stands behind a newline before the header.
    "trailer-hex-bad.pdf", "xref-hex-bad.pdf", "xref-length-long.pdf", "xref-length-short.pdf",
    "oracle/r3-005283-xref-hex-bad.pdf",
    // Read from its table by every reader, so that a copy of an object the
    // table does not list (after the last section's tail, glued to it, under
    // a store) is no reader's: signed, every reader's view kept. And outside
    // that grammar (comments in a section, headers spelled with comments or
    // a generation "0000000", a /Root given twice alike, a catalog nothing
    // refers to) where the bytes hold nothing the table does not list.
    "xref-filter-null-hidden.pdf", "xref-comments.pdf", "xref-comment-row.pdf", "split-xref-glued-endobj-hidden.pdf",
    "split-xref-glued-letter-hidden.pdf", "split-xref-glued-digit-hidden.pdf", "after-eof-spaces-hidden.pdf",
    "trailer-info-empty-hidden.pdf", "objstm-adler-hidden.pdf", "rebuild-row-off.pdf", "rebuild-row-off-stream.pdf",
    "rebuild-tail-restored-control.pdf", "rebuild-tail-restored-signs.pdf", "rebuild-tail-restored-minus-zero.pdf",
    "comment-headers.pdf", "spelled-header-comment-number.pdf", "spelled-header-gen-zeros.pdf",
    "spelled-header-comment-gen.pdf", "decided-control-stream.pdf", "decided-control.pdf",
    "decided-widths-last-stream.pdf", "decided-stray-word-untyped-stream.pdf",
    "decided-root-twice-same-alone-stream.pdf", "decided-root-twice-same-alone.pdf", "split-xref-glued-endobj.pdf",
    // qpdf's default output and its output with object streams generated,
    // of every sample, signed or not; updates that write their objects in a
    // new object stream (as pyHanko does), signed once or twice, some adding
    // a store so; a catalog given a new number; a PDF attached uncompressed;
    // a copy of an object no section lists; and the controls beside the
    // crafted twins of the grammar's fixtures. Every reader reads each from
    // its table.
    "../pdf-grammar/qpdf-default-hybrid.pdf", "../pdf-grammar/qpdf-default-incremental-3.pdf",
    "../pdf-grammar/qpdf-default-incremental-stream.pdf", "../pdf-grammar/qpdf-default-inherited-boxes.pdf",
    "../pdf-grammar/qpdf-default-one-page.pdf", "../pdf-grammar/qpdf-default-sample-signed-twice.pdf",
    "../pdf-grammar/qpdf-default-sample-three-pages.pdf", "../pdf-grammar/qpdf-default-signed-once.pdf",
    "../pdf-grammar/qpdf-default-signed-twice.pdf", "../pdf-grammar/qpdf-default-three-pages.pdf",
    "../pdf-grammar/qpdf-default-xref-stream.pdf", "../pdf-grammar/qpdf-objstm-hybrid.pdf",
    "../pdf-grammar/qpdf-objstm-incremental-3.pdf", "../pdf-grammar/qpdf-objstm-incremental-stream.pdf",
    "../pdf-grammar/qpdf-objstm-inherited-boxes.pdf", "../pdf-grammar/qpdf-objstm-one-page.pdf",
    "../pdf-grammar/qpdf-objstm-sample-signed-twice.pdf", "../pdf-grammar/qpdf-objstm-sample-three-pages.pdf",
    "../pdf-grammar/qpdf-objstm-signed-once.pdf", "../pdf-grammar/qpdf-objstm-signed-twice.pdf",
    "../pdf-grammar/qpdf-objstm-three-pages.pdf", "../pdf-grammar/qpdf-objstm-xref-stream.pdf",
    "../pdf-grammar/objstm-update-pyhanko.pdf", "../pdf-grammar/objstm-update-pyhanko-twice.pdf",
    "../pdf-grammar/objstm-update-pyhanko-compressed.pdf", "../pdf-grammar/objstm-update-pyhanko-compressed-twice.pdf",
    "../pdf-grammar/dss-objstm-update.pdf", "../pdf-grammar/dss-plain-update.pdf",
    "../pdf-grammar/dss-signed-control.pdf", "../pdf-grammar/catalog-renumbered.pdf", "../pdf-grammar/attached-pdf.pdf",
    "../pdf-grammar/unlisted-copy.pdf", "../pdf-grammar/xref-w142-update.pdf",
    "../pdf-grammar/endstream-line-control.pdf", "../pdf-grammar/endstream-line-control-indirect.pdf",
    "../pdf-grammar/endstream-misspelled-control.pdf", "../pdf-grammar/pages-control.pdf",
    "../pdf-grammar/pages-parent-repeated-control.pdf",
    // The word endstream where no content lexer takes it for an operator:
    // in a string, a comment, a hex string's text, an inline image's data.
    "../pdf-grammar/endstream-word-string.pdf", "../pdf-grammar/endstream-word-comment.pdf",
    "../pdf-grammar/endstream-word-hex.pdf", "../pdf-grammar/endstream-word-image.pdf",
    // A content readers draw reached otherwise than by a page's /Contents:
    // a form (its /Subtype by reference too), an annotation's appearance
    // (no /Subtype, in a state, named by reference, shown while the mouse
    // is down), a tiling pattern, a Type3 glyph, a soft mask's group.
    "../pdf-grammar/route-form-control.pdf", "../pdf-grammar/route-form-subtype-ref-control.pdf",
    "../pdf-grammar/route-ap-no-subtype-control.pdf", "../pdf-grammar/route-ap-state-control.pdf",
    "../pdf-grammar/route-ap-ref-control.pdf", "../pdf-grammar/route-ap-down-control.pdf",
    "../pdf-grammar/route-pattern-control.pdf", "../pdf-grammar/route-type3-control.pdf",
    "../pdf-grammar/route-smask-control.pdf",
    // A font selected by Tf that the resources it is drawn with hold: the
    // page's, its parent's, a form's own, the page's for a form without
    // resources of its own; the font selected before an inline image
    // readers end apart.
    "../pdf-grammar/font-page-control.pdf", "../pdf-grammar/font-inherited-control.pdf",
    "../pdf-grammar/font-form-control.pdf", "../pdf-grammar/font-form-bare-control.pdf",
    // An XObject drawn or a graphics state set by a name the resources it
    // is drawn with hold (the page's, a form's own, the page's for a form
    // without resources of its own), or that none holds, which every reader
    // skips: on the page, in a form without resources of its own.
    "../pdf-grammar/xobject-page-control.pdf", "../pdf-grammar/xobject-form-control.pdf",
    "../pdf-grammar/xobject-form-bare-control.pdf", "../pdf-grammar/xobject-page-absent-control.pdf",
    "../pdf-grammar/xobject-form-bare-absent-control.pdf", "../pdf-grammar/gstate-page-control.pdf",
    "../pdf-grammar/gstate-form-control.pdf", "../pdf-grammar/gstate-form-bare-control.pdf",
    "../pdf-grammar/gstate-page-absent-control.pdf", "../pdf-grammar/gstate-form-bare-absent-control.pdf",
    // The same for optional content begun by a name (hidden where it is
    // found; not by a form's own, which PDFBox looks for in the page's), a
    // shading painted, a colour space and a pattern selected.
    "../pdf-grammar/properties-page-control.pdf", "../pdf-grammar/properties-form-bare-control.pdf",
    "../pdf-grammar/properties-page-absent-control.pdf", "../pdf-grammar/properties-form-bare-absent-control.pdf",
    "../pdf-grammar/shading-page-control.pdf", "../pdf-grammar/shading-form-control.pdf",
    "../pdf-grammar/shading-form-bare-control.pdf", "../pdf-grammar/shading-page-absent-control.pdf",
    "../pdf-grammar/shading-form-bare-absent-control.pdf", "../pdf-grammar/colorspace-page-control.pdf",
    "../pdf-grammar/colorspace-form-control.pdf", "../pdf-grammar/colorspace-form-bare-control.pdf",
    "../pdf-grammar/colorspace-page-absent-control.pdf", "../pdf-grammar/colorspace-form-bare-absent-control.pdf",
    "../pdf-grammar/pattern-page-control.pdf", "../pdf-grammar/pattern-form-control.pdf",
    "../pdf-grammar/pattern-form-bare-control.pdf", "../pdf-grammar/pattern-page-absent-control.pdf",
    "../pdf-grammar/pattern-form-bare-absent-control.pdf",
    // Marked content by a dictionary holding names, which no reader looks
    // up; a colour space by a device's short name the resources hold.
    "../pdf-grammar/properties-dictionary-control.pdf", "../pdf-grammar/colorspace-short-held-control.pdf",
    // A device's colour space by its own name, where the resources hold
    // none under it or hold one under another device's name.
    "../pdf-grammar/colorspace-device-absent-control.pdf", "../pdf-grammar/colorspace-device-other-control.pdf",
    // A device's default space of the device's kind, which every reader
    // paints its colours with.
    "../pdf-grammar/colorspace-default-cal-control.pdf",
    // Marked content under another tag than /OC by a property list no
    // reader hides anything by.
    "../pdf-grammar/properties-tag-list-control.pdf", "../pdf-grammar/font-raw-control.pdf",
    // Optional content every reader weighs alike: a membership dictionary
    // of the off group (hidden), under the policy that shows it, the group
    // on. Marked content whose tag PDFBox looks up alone: a property list
    // there, a tag the resources lack, a dictionary under another tag.
    "../pdf-grammar/properties-membership-control.pdf", "../pdf-grammar/properties-membership-alloff-control.pdf",
    "../pdf-grammar/properties-group-on-control.pdf", "../pdf-grammar/properties-tag-marked-list-control.pdf",
    "../pdf-grammar/properties-tag-marked-absent-control.pdf", "../pdf-grammar/properties-tag-dictionary-control.pdf",
    // Named before an inline image readers end apart; the rest past it
    // drawn in a text object opened there.
    "../pdf-grammar/xobject-form-raw-control.pdf", "../pdf-grammar/gstate-form-raw-control.pdf",
    "../pdf-grammar/shading-form-raw-control.pdf", "../pdf-grammar/colorspace-form-raw-control.pdf",
    "../pdf-grammar/pattern-form-raw-control.pdf", "../pdf-grammar/text-outside-raw-control.pdf",
    // Data of an image readers end apart holding the words of shows and of
    // operators that name resources, before its first EI.
    "../pdf-grammar/text-outside-image-data-control.pdf",
    // Fewer than a hundred misses in a page's streams together, the first
    // stream drawn alone by a page before.
    "../pdf-grammar/drawn-shared-control.pdf",
    // Text shown inside a text object opened in the stream before, or in a
    // form's own.
    "../pdf-grammar/text-outside-joined-control.pdf", "../pdf-grammar/text-outside-form-control.pdf",
    // A font selected in the stream before, in the page that draws a form,
    // in an appearance's own content, in the form's own, by the page that
    // draws forms nested, by the form that draws another, by the appearance
    // that draws a form, in a pattern's cell, a soft mask's group or a
    // Type3 glyph itself; a pattern whose cell shows no text.
    "../pdf-grammar/text-nofont-joined-control.pdf", "../pdf-grammar/text-nofont-form-control.pdf",
    "../pdf-grammar/text-nofont-ap-control.pdf", "../pdf-grammar/text-nofont-form-own-control.pdf",
    "../pdf-grammar/text-nofont-form-nested-control.pdf", "../pdf-grammar/text-nofont-form-inner-control.pdf",
    "../pdf-grammar/text-nofont-ap-form-control.pdf", "../pdf-grammar/text-nofont-pattern-own-control.pdf",
    "../pdf-grammar/text-nofont-pattern-plain-control.pdf", "../pdf-grammar/text-nofont-smask-own-control.pdf",
    "../pdf-grammar/text-nofont-type3-own-control.pdf",
    // Every show with operands of its own shape: a string, an array, two
    // numbers and a string.
    "../pdf-grammar/text-operands-control.pdf",
    // A page's content under each filter readers decode (named and given
    // parameters by reference, Flate and LZW with predictors, Flate cut
    // short or without its checksum, LZW with either /EarlyChange, chains).
    "../pdf-grammar/content-flate-ref-control.pdf", "../pdf-grammar/content-flate-array-ref-control.pdf",
    "../pdf-grammar/content-flate-in-array-ref-control.pdf", "../pdf-grammar/content-flate-png-control.pdf",
    "../pdf-grammar/content-flate-png-ref-control.pdf", "../pdf-grammar/content-flate-parms-empty-control.pdf",
    "../pdf-grammar/content-flate-parms-null-control.pdf", "../pdf-grammar/content-flate-cut-control.pdf",
    "../pdf-grammar/content-flate-no-adler-control.pdf", "../pdf-grammar/content-ahx-control.pdf",
    "../pdf-grammar/content-ahx-short-control.pdf", "../pdf-grammar/content-a85-control.pdf",
    "../pdf-grammar/content-rl-control.pdf", "../pdf-grammar/content-lzw-control.pdf",
    "../pdf-grammar/content-lzw-early0-control.pdf", "../pdf-grammar/content-lzw-png-control.pdf",
    "../pdf-grammar/content-ahx-flate-control.pdf", "../pdf-grammar/content-a85-lzw-control.pdf",
    "../pdf-grammar/objstm-found-control-at-0.pdf", "../pdf-grammar/objstm-found-typeref-at-0.pdf",
    "../pdf-grammar/stray-trailer-control-junk.pdf", "../pdf-grammar/stray-trailer-control-ocprops.pdf",
    "../pdf-grammar/stray-trailer-control-prev0.pdf", "../pdf-grammar/dss-certs-objstm-ref-control.pdf",
    "../pdf-grammar/undefined-ref.pdf",
    // Headers, object-stream indexes, names, the page's type and classic
    // rows in their plainest spelling and in others.
    "../pdf-grammar/lex-header-zeros.pdf", "../pdf-grammar/lex-header-comment.pdf",
    "../pdf-grammar/lex-header-glued.pdf", "../pdf-grammar/lex-header-spaces.pdf", "../pdf-grammar/lex-index-zeros.pdf",
    "../pdf-grammar/lex-index-comment.pdf", "../pdf-grammar/lex-index-integer-first.pdf",
    "../pdf-grammar/lex-index-eleven-digits.pdf", "../pdf-grammar/lex-name-escaped.pdf",
    "../pdf-grammar/lex-page-type-reference.pdf", "../pdf-grammar/lex-rows-subsections.pdf",
    "../pdf-grammar/lex-rows-nineteen.pdf", "../pdf-grammar/lex-rows-ten-sections.pdf",
    "../pdf-grammar/lex-far-number.pdf",
    // Object streams laid out as every reader slices them, beside each
    // twin laid out otherwise; validation data in an object stream so laid
    // out, and the signed file under it.
    "../pdf-grammar/index-first-gap-control.pdf", "../pdf-grammar/index-overlap-control.pdf",
    "../pdf-grammar/index-descending-control.pdf", "../pdf-grammar/index-hybrid-control.pdf",
    "../pdf-grammar/index-dss-control.pdf", "../pdf-grammar/index-dss-signed.pdf",
    // Older rows that lead to their headers, a subsection from 1 opened by
    // a free row of generation 1, an object stream stored under generation
    // 0; the layouts `mutool clean` and pdfunite write (an empty line before
    // "trailer", object 0's row "65536 f", a /Size below the numbers
    // listed) and white space after %%EOF: every reader reads each from its
    // table.
    "../pdf-grammar/rows-older-control.pdf", "../pdf-grammar/rows-older-relisted-control.pdf",
    "../pdf-grammar/rows-start-at-1-control.pdf", "../pdf-grammar/rows-objstm-gen0.pdf",
    // A free row of a cross-reference stream under generation INT_MAX, and
    // object 0 under 0xFFFFFFFF, which poppler reads as 65535: beside a
    // linearization dictionary whose /L is not the length and a classic
    // section no chain names, after a classic file, and in validation data
    // after a signature (each file holding an unlisted later copy of the
    // page text no reader reaches).
    "../pdf-grammar/gen-fits-lin.pdf", "../pdf-grammar/gen-zero-max-lin.pdf", "../pdf-grammar/gen-fits-update.pdf",
    "../pdf-grammar/gen-fits-dss.pdf",
    // Behind a mail header, a stream no object reaches holding a dictionary
    // with /Root: after no endstream (its /Length by reference), or with a
    // /Length in place that mupdf's repair skips by.
    "../pdf-grammar/lenref-control.pdf", "../pdf-grammar/lenref-root-direct-control.pdf",
    // ... and a stream before the page text, its /Length in place followed by
    // endstream.
    "../pdf-grammar/lenbad-header-passed-control.pdf",
    // A cross-reference stream with an entry no reader uses.
    "../pdf-grammar/xref-stream-extra-key-control.pdf",
    // An object stream whose /First + /N - 1 is 8 388 607, the most mupdf
    // opens.
    "../pdf-grammar/objstm-first-max.pdf",
    // A cross-reference stream whose /Index has two pairs (an unlisted
    // later copy of the page text no reader reaches).
    "../pdf-grammar/xref-index-control.pdf",
    // A long line whose 255-byte pieces, as poppler's rebuild reads them,
    // end before a listed header.
    "../pdf-grammar/pieces-control.pdf", "../pdf-grammar/layout-mutool-clean-sample-three-pages.pdf",
    "../pdf-grammar/layout-mutool-clean-sample-signed-twice.pdf", "../pdf-grammar/layout-mutool-clean-one-page.pdf",
    "../pdf-grammar/layout-mutool-clean-three-pages.pdf", "../pdf-grammar/layout-pdfunite.pdf",
    "../pdf-grammar/layout-eof-padded.pdf", "../pdf-grammar/layout-hybrid-blank.pdf",
    "../pdf-grammar/layout-hybrid-comment.pdf", "../pdf-grammar/layout-hybrid-held.pdf",
    // A number no section lists named by the catalog: in a hybrid file
    // whose reached objects are all plain (poppler's rebuild finds them),
    // and in a classic file without object streams.
    "../pdf-grammar/hybrid-dangling-plain-control.pdf", "../pdf-grammar/hybrid-dangling-classic-control.pdf",
    // A hybrid file whose page lies in an object stream and whose catalog
    // names object 8: plain, its row leading to its header, or held by a
    // second object stream every reader opens.
    "../pdf-grammar/hybrid-fetch-header-control.pdf", "../pdf-grammar/hybrid-fetch-holder-control.pdf",
    // Linearized, read alike on poppler's linearized path and from the
    // table: qpdf's output (then signed in the library's form, with a store
    // after it, or by PDFBox) and a layout whose every value and hint agrees
    // with the table (its hint stream's /Length direct or indirect, a
    // comment line before its first section); and one whose hint table
    // names another page, in counts of 33 bits poppler does not read, so
    // that it takes the tree's pages as the others do.
    "../pdf-grammar/lin-crafted-hint-width-33.pdf", "../pdf-grammar/lin-qpdf-sample.pdf",
    "../pdf-grammar/lin-qpdf-one-page.pdf", "../pdf-grammar/lin-qpdf-objstm.pdf",
    "../pdf-grammar/lin-qpdf-inherited-boxes.pdf", "../pdf-grammar/lin-qpdf-signed.pdf",
    "../pdf-grammar/lin-qpdf-signed-dss.pdf", "../pdf-grammar/lin-pdfbox-signed.pdf",
    "../pdf-grammar/lin-crafted-control.pdf", "../pdf-grammar/lin-crafted-length-ref.pdf",
    "../pdf-grammar/lin-crafted-comment.pdf",
    // Linearized by other writers, with values that only send poppler to
    // its page tree (/O naming no page, hint tables that do not read whole)
    // or to its rebuild (/T at the subsection line), which finds what the
    // table lists; and qpdf's AES-encrypted form.
    "../pdf-grammar/lin-mutool-sample.pdf", "../pdf-grammar/lin-mutool-manual.pdf",
    "../pdf-grammar/lin-pymupdf-sample.pdf", "../pdf-grammar/lin-gs-sample.pdf", "../pdf-grammar/lin-gs-manual.pdf",
    "../pdf-grammar/lin-qpdf-aes.pdf",
    // Signed by iText in append mode, then given its store: qpdf's
    // linearized output (a classic section), qpdf's object streams and
    // their linearized form (widget, page and fonts in a new object stream,
    // a cross-reference stream); and signed twice so, the page moving to
    // the second update's object stream.
    "../pdf-grammar/itext-lin-signed.pdf", "../pdf-grammar/itext-lin-signed-dss.pdf",
    "../pdf-grammar/itext-objstm-signed.pdf", "../pdf-grammar/itext-objstm-signed-dss.pdf",
    "../pdf-grammar/itext-lin-objstm-signed.pdf", "../pdf-grammar/itext-lin-objstm-signed-dss.pdf",
    "../pdf-grammar/itext-objstm-signed-twice.pdf"};

class PelPadesValidShapeTest : public PelPadesTest, public ::testing::WithParamInterface<const char*> {};

}  // namespace

TEST_P(PelPadesValidShapeTest, Signs) {
    const char* name = GetParam();
    const std::string pdf = ReadFile(Fixture(std::string("pdf-shapes/") + name));
    size_t before = 0;
    ASSERT_NO_FATAL_FAILURE(CountSignatures(Base64Of(pdf), before));
    const std::string signedPdf = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    ASSERT_FALSE(signedPdf.empty()) << "refused";
    EXPECT_EQ(0, signedPdf.compare(0, pdf.size(), pdf)) << "an incremental update";
    const std::string text = PdfText(pdf);
    EXPECT_NE("", text);
    EXPECT_EQ(text, PdfText(signedPdf));
    EXPECT_EQ(PageLook(pdf), PageLook(signedPdf));
    if (QpdfChecks(pdf)) {
        EXPECT_TRUE(QpdfChecks(signedPdf));
    }
    // The signatures already there are valid where they were (a rewritten
    // file's are not; one whose range ran past the input's end is read
    // only now, and its digest does not match), the new one valid over
    // the whole document.
    const std::vector<PdfsigEntry> earlier = Pdfsig(pdf);
    const std::vector<PdfsigEntry> entries = Pdfsig(signedPdf);
    ASSERT_EQ(earlier.size(), before);
    ASSERT_EQ(before + 1, entries.size());
    const auto valid = [](const PdfsigEntry& e) { return e.validation == "Signature is Valid."; };
    for (size_t i = 0; i < before; ++i) EXPECT_EQ(valid(earlier[i]), valid(entries[i])) << i;
    EXPECT_EQ("Signature is Valid.", entries.back().validation);
    EXPECT_TRUE(entries.back().total);
    size_t count = 0;
    ASSERT_NO_FATAL_FAILURE(CountSignatures(Base64Of(signedPdf), count));
    EXPECT_EQ(before + 1, count);
}

// One test a shape, so that the shapes sign side by side, none comes near
// the time limit on a busy machine, and a refusal of one hides no other.
INSTANTIATE_TEST_SUITE_P(ValidShapesSign, PelPadesValidShapeTest, ::testing::ValuesIn(kValidShapes),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name.resize(name.rfind(".pdf"));
                             if (name.rfind("../", 0) == 0) name.erase(0, 3);
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// A reference to an object the file does not hold reads as null for every
// reader: a full-compression document with one signs, and so does the
// library's own output of it (its catalog and page written anew after the
// object stream that held them) a second time, every reader's view kept;
// so does a hybrid file whose page only its /XRefStm lists, in an object
// stream (an empty line or a comment line before "trailer"; or its page
// tree, three pages and information dictionary so held), and so do
// files outside the grammar (their output judged by the same accounting as
// they were): words no rebuild takes, mutool's and pdfunite's layout, an
// older copy of the page's content.
TEST_F(PelPadesTest, UndefinedReferencesSignTwice) {
    for (const char* name :
         {"compressed-undefined-ref.pdf", "null-annots-missing.pdf", "../pdf-grammar/layout-hybrid-blank.pdf",
          "../pdf-grammar/layout-hybrid-comment.pdf", "../pdf-grammar/layout-hybrid-held.pdf", "words-trailer-text.pdf",
          "words-obj-listing.pdf", "words-catalog-url.pdf", "words-mutool-three-pages.pdf",
          "words-mutool-trailer-field.pdf", "words-pdfunite-three-pages.pdf", "acct-generation-control.pdf"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(SignsTwiceKeepingViews(std::string("pdf-shapes/") + name));
    }
}

// Linearized files as their writers write them (mupdf's linearizer, the
// same through PyMuPDF, Ghostscript's fast web view, qpdf with AES, an
// indirect hint /Length): signed, and the output signed again, every view
// kept. Once signed, /L is no longer the length and every reader reads the
// table.
TEST_F(PelPadesTest, LinearizedWritersSignTwice) {
    for (const char* name :
         {"lin-mutool-sample.pdf", "lin-mutool-manual.pdf", "lin-pymupdf-sample.pdf", "lin-gs-sample.pdf",
          "lin-gs-manual.pdf", "lin-qpdf-aes.pdf", "lin-crafted-length-ref.pdf"}) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(SignsTwiceKeepingViews(std::string("pdf-grammar/") + name));
    }
}

// Documents that readers read two ways open, and list no signature, but are
// never signed: the PDF core's malformed-document error, nothing handed out.
TEST_F(PelPadesTest, AmbiguousShapesAreNotSigned) {
    for (const char* name :
         {"tail-huge.pdf", "tail-far.pdf", "tail-far-spaces.pdf", "base-both.pdf", "entry-other.pdf", "entry-junk.pdf",
          "entry-generation.pdf", "stream-entry-other.pdf", "objstm-repeat-first.pdf", "objstm-repeat-second.pdf",
          "entry-inside-other.pdf", "objstm-index-other.pdf", "objstm-index-none.pdf", "objstm-nested.pdf",
          "kids-generation.pdf", "hybrid-free-listed.pdf", "rebuild-row-into.pdf", "rebuild-row-into-stream.pdf",
          "rebuild-junk-copy.pdf", "rebuild-junk200-copy.pdf", "rebuild-junk-copy-lines.pdf",
          "rebuild-junk-copy-page-unread.pdf", "rebuild-zero-row.pdf", "rebuild-zero-row-one.pdf", "raw-deflate.pdf",
          "raw-deflate-array.pdf", "raw-deflate-ahx.pdf", "raw-deflate-a85.pdf", "raw-deflate-rl.pdf",
          "rebuild-trailer-unread.pdf", "rebuild-two-catalogs.pdf", "rebuild-xref-dict-other.pdf",
          "rebuild-trailer-unread-pages.pdf", "rebuild-trailer-unread-roots.pdf", "rebuild-row-into-font.pdf",
          "rebuild-row-into-font-stream.pdf", "rebuild-compressed-page-before-header.pdf", "rebuild-row-into-zeros.pdf",
          "rebuild-row-into-gen-zeros.pdf", "rebuild-row-into-comment-gen.pdf", "rebuild-row-into-comment-number.pdf",
          "rebuild-row-into-signs.pdf", "rebuild-row-into-minus-zero.pdf", "rebuild-row-into-objx.pdf",
          "rebuild-junk-copy-zeros.pdf", "rebuild-junk-copy-gen-zeros.pdf", "rebuild-junk-copy-comment-gen.pdf",
          "rebuild-junk-copy-comment-number.pdf", "rebuild-junk-copy-signs.pdf", "rebuild-junk-copy-minus-zero.pdf",
          "rebuild-row-into-third-copy.pdf", "untabled-comment-number.pdf", "untabled-newer-comment-number.pdf",
          "rebuild-two-catalogs-hex.pdf", "objstm-twice-listed.pdf", "objstm-twice-unlisted.pdf", "key-twice.pdf",
          "name-sharp-digit.pdf", "name-sharp-nul.pdf", "spelled-header-signs.pdf", "spelled-header-minus-zero.pdf",
          "startxref-comment-hidden.pdf", "free-row-header.pdf", "xref-stream-as-content.pdf",
          "after-eof-window-past-hidden.pdf", "rebuild-startxref-off-copy.pdf", "split-prev-off-copy.pdf",
          "split-count-copy.pdf", "split-xrefstm-copy.pdf", "rebuild-trailer-read.pdf", "rebuild-trailer-read-info.pdf",
          "rebuild-junk-second-trailer.pdf", "rebuild-junk-orphan-xref-dict.pdf", "rebuild-row-before-stream.pdf",
          "row-zero-bad-hidden.pdf", "null-annots-missing-hidden.pdf", "stream-end-past-endobj.pdf",
          "rebuild-trailer-swallows-copy.pdf",
          // Read one way as an input, but its signed copy is not: mupdf
          // rebuilds it and takes the catalog and page from their object
          // stream, over the new revision's.
          "compressed-tree-after-junk.pdf", "rebuild-compressed-page-after-junk.pdf", "objstm-twice-same.pdf",
          "ends-inside-object-comment.pdf", "ends-inside-object-name.pdf", "decided-root-twice.pdf",
          "decided-root-twice-stream.pdf", "decided-sharp-digit.pdf", "decided-sharp-digit-stream.pdf",
          "decided-sharp-nul.pdf", "decided-sharp-nul-stream.pdf", "decided-hex-root.pdf",
          "decided-hex-root-stream.pdf", "decided-prev-twice.pdf",
          // Outside the grammar with a catalog besides the one the trailer
          // names, listed and unreached: PDFBox rebuilds the first and takes
          // that other catalog for the root; the others the same (one with
          // it held by an object stream), read alike by every reader now,
          // but a rebuild could take it too.
          "decided-stray-word-stream.pdf", "decided-stray-word-held-stream.pdf",
          "decided-stray-word-spelled-stream.pdf", "decided-stray-word.pdf", "decided-root-twice-same.pdf",
          "decided-root-twice-same-stream.pdf", "xref-filters-parms-dict.pdf", "xref-filters-parms-dict-hidden.pdf",
          "xref-filters-parms-dict-fl-hidden.pdf",
          // An unlisted later copy of the page beside a spelling of the table
          // one reader rebuilds on (or none); the first of two rows naming
          // the earlier copy; no table and a header "4 0000000 obj".
          "split-trailer-bracket-hidden.pdf", "split-trailer-angle-hidden.pdf", "split-trailer-word-hidden.pdf",
          "split-trailer-nul-hidden.pdf", "split-trailer-dots-hidden.pdf", "split-trailer-minus-hidden.pdf",
          "split-xref-entry-bracket-hidden.pdf", "split-xref-entry-angle-hidden.pdf",
          "split-xref-entry-word-hidden.pdf", "split-xref-entry-nul-hidden.pdf", "split-xref-entry-dots-hidden.pdf",
          "split-xref-entry-minus-hidden.pdf", "split-row-two-spaces-hidden.pdf", "split-row-nul-type-hidden.pdf",
          "split-subsection-nul-hidden.pdf", "split-index-order-hidden.pdf", "split-w-022-hidden.pdf",
          "split-row-short-hidden.pdf", "split-row-plus-hidden.pdf", "split-prev-0-hidden.pdf",
          "split-prev-minus-hidden.pdf", "split-size-minus-hidden.pdf", "split-size-ref-hidden.pdf",
          "split-subsection-spaces-hidden.pdf", "split-subsection-tab-hidden.pdf", "split-subsection-ff-hidden.pdf",
          "split-subsection-plus-hidden.pdf", "split-xref-glued-line-hidden.pdf",
          "split-xref-glued-endobj-row-zero-bad-hidden.pdf", "split-xref-glued-letter-row-zero-bad-hidden.pdf",
          "split-xref-glued-digit-row-zero-bad-hidden.pdf", "untabled-gen-zeros.pdf", "dup-row.pdf",
          "after-eof-window-edge-hidden.pdf", "no-eof-hidden.pdf", "trailer-hex-bad-hidden.pdf",
          "xref-adler-hidden.pdf", "xref-length-short-hidden.pdf", "xref-hex-bad-hidden.pdf",
          // A trailer cut short after the last section, and its control of
          // a trailer that swallows what follows: refused since the
          // comparison runs on every document.
          "rebuild-trailer-cut.pdf", "rebuild-trailer-swallows-control.pdf",
          // The page text's listed header spelled so that some reader's
          // rebuild does not find it, beside a table PDFBox rebuilds on or
          // none, with or without an earlier copy of its number; an object
          // stream's page and a later plain copy, every reader rebuilding.
          "scan-missed-gen00-subsection-nul.pdf", "scan-missed-gen00-subsection-nul-hidden.pdf",
          "scan-missed-gen00-row-nul.pdf", "scan-missed-gen00-row-nul-hidden.pdf", "scan-missed-gen00-untabled.pdf",
          "scan-missed-gen00-untabled-hidden.pdf", "scan-missed-crlf-subsection-nul.pdf",
          "scan-missed-crlf-subsection-nul-hidden.pdf", "scan-missed-crlf-row-nul.pdf",
          "scan-missed-crlf-row-nul-hidden.pdf", "scan-missed-crlf-untabled.pdf",
          "scan-missed-crlf-untabled-hidden.pdf", "scan-missed-comment-subsection-nul.pdf",
          "scan-missed-comment-subsection-nul-hidden.pdf", "scan-missed-comment-row-nul.pdf",
          "scan-missed-comment-row-nul-hidden.pdf", "scan-missed-comment-untabled.pdf",
          "scan-missed-comment-untabled-hidden.pdf", "objstm-update-rebuilt.pdf", "objstm-update-table-rebuilt.pdf",
          // An update writing the page of an object stream anew, its
          // classic section in a form mupdf rebuilds on: mupdf shows the
          // object stream's page, the others the update's.
          "objstm-update-table-row-short.pdf", "objstm-update-table-row-plus.pdf",
          // A row of an older section that leads to no header (PDFBox checks
          // it and searches the file), a subsection from 1 opened by the
          // free list's head (poppler moves its rows down), beside an
          // unlisted later copy of the page text; an object stream stored
          // under generation 1 (only mupdf reads it).
          "../pdf-grammar/rows-older-freed.pdf", "../pdf-grammar/rows-older-relisted.pdf",
          "../pdf-grammar/rows-start-at-1.pdf", "../pdf-grammar/rows-objstm-gen1.pdf",
          // A free row of a cross-reference stream under generation
          // 0x80000000: poppler's reading of the table fails; it rebuilds
          // and takes the unlisted later copy of the page text, or, where no
          // classic trailer stands, reads again from the classic section
          // after a linearization dictionary of any /L, which lists it.
          "../pdf-grammar/gen-over-lin.pdf", "../pdf-grammar/gen-over-update.pdf",
          // A stream whose /Length is a reference, holding endstream and a
          // dictionary with /Root after it: mupdf's repair ends the data
          // there and takes that root (behind a mail header, or /Prev 0).
          "../pdf-grammar/lenref-root-junk.pdf", "../pdf-grammar/lenref-root-prev0.pdf",
          // A stream whose /Length in place no endstream follows, before the
          // page text: mupdf's repair reads its data to the text's endstream
          // and passes over the text's header (behind a mail header).
          "../pdf-grammar/lenbad-header-passed.pdf",
          // A lone '>' as the value of an unused entry of the only
          // cross-reference stream: poppler opens no document.
          "../pdf-grammar/xref-stream-stray-token.pdf",
          // An object stream mupdf does not open (/First + /N - 1 past
          // 8 388 607), or poppler (more than 1 000 000 objects): a blank
          // document for one reader.
          "../pdf-grammar/objstm-first-over.pdf", "../pdf-grammar/objstm-n-over.pdf",
          // Numbers mupdf takes for out of range (a trailer's /Size past
          // 8 388 608, a subsection of a classic section or a stream naming
          // 8 388 608): its repair takes the unlisted later copy of the page
          // text. A stream's /Index with an empty pair among others (PDFBox
          // gives later rows the numbers before theirs, qpdf rebuilds), or
          // with none (PDFBox and qpdf rebuild).
          "../pdf-grammar/size-over-classic.pdf", "../pdf-grammar/number-over-classic.pdf",
          "../pdf-grammar/number-over-stream.pdf", "../pdf-grammar/xref-index-zero.pdf",
          "../pdf-grammar/xref-index-none.pdf",
          // A listed header cut by the edge of a 255-byte piece of a long
          // line: poppler's rebuild enters "4 0 obj" of "14 0 obj".
          "../pdf-grammar/pieces-split.pdf", "objstm-update-table-subsection-spaces.pdf",
          "objstm-update-table-subsection-tab.pdf", "objstm-update-table-subsection-plus.pdf",
          "objstm-update-table-size-minus.pdf", "objstm-update-table-size-ref.pdf",
          // The update as a cross-reference stream, its /Index out of
          // order: PDFBox shows the first text, the others the update's.
          "objstm-update-stream-index-order.pdf", "update-stream-index-order.pdf",
          // A cross-reference stream's /Size -1: poppler reads no document.
          "objstm-update-stream-size-minus.pdf", "xref-stream-size-minus.pdf",
          // No trailer keyword before the dictionary naming /Root: poppler
          // and qpdf read no document, mupdf and PDFBox the page.
          "damaged-no-trailer-keyword.pdf",
          // The font's /Type respelled as a key that is not a name: PDFBox
          // reads no document, poppler (beside a cross-reference stream) no
          // font, mupdf the text.
          "key-font-number.pdf", "key-font-number-junk.pdf", "key-font-number-stream.pdf",
          "key-font-number-stream-junk.pdf", "key-font-string.pdf", "key-font-string-junk.pdf",
          "key-font-string-stream.pdf", "key-font-string-stream-junk.pdf", "key-font-word.pdf",
          "key-font-word-junk.pdf", "key-font-word-stream.pdf", "key-font-word-stream-junk.pdf", "key-font-high.pdf",
          "key-font-high-junk.pdf", "key-font-high-stream.pdf", "key-font-high-stream-junk.pdf",
          // The font's encoding with a number where a key should stand, not
          // before a name, or named as "7 0R" or 7+2^32: mupdf shows
          // other text than poppler and PDFBox.
          "key-beside-string.pdf", "key-beside-array.pdf", "key-beside-number.pdf", "key-beside-r.pdf",
          "key-beside-hex.pdf", "key-beside-end.pdf", "key-beside-real.pdf", "key-beside-glued.pdf",
          "key-beside-wrapped.pdf",
          // A token that is no PDF value in the page tree: PDFBox reads no
          // document or pairs "6 x R" as a reference, mupdf no page or one,
          // poppler one page. Beside an unused key of a page every reader
          // reads alike (stricter: no reader is known to read it otherwise).
          "stray-kids-backslash.pdf", "stray-kids-word.pdf", "stray-kids-between.pdf", "stray-kids-brace.pdf",
          "stray-kids-before.pdf", "stray-page-brace.pdf", "oracle/r7-000963-stray-r-in-kids.pdf",
          // A page that does not parse (")" or the keyword trailer where a
          // value stands): PDFBox reads no document, poppler and mupdf both
          // pages.
          "stray-page-paren.pdf", "stray-page-trailer.pdf",
          // A trailer with ")" or "}" as an unused entry's value: poppler
          // reads no document, mupdf and PDFBox the page.
          "stray-trailer-paren.pdf", "stray-trailer-brace.pdf",
          // A header that writes its number with a sign: readers' lexers
          // split on it.
          "spelled-header-number-sign.pdf",
          // "endobjxref" beside a misspelled row 0: the table does not read.
          "split-xref-glued-endobj-row-zero-bad.pdf",
          // The page text's /Length of no use for its data (left out, a
          // real, negative, short, past the input, a string): poppler's
          // rebuild shows a blank page, PDFBox reads no document beside a
          // string, the others read the data to endstream.
          "length-missing.pdf", "length-real.pdf", "length-negative.pdf", "length-short.pdf", "length-past.pdf",
          "length-string.pdf", "length-missing-junk.pdf", "oracle/s77-000919-length-missing-junk.pdf",
          // A page tree node typed otherwise than its place (a page not
          // typed /Page, a node with /Kids typed /Page): PDFBox leaves the
          // page out or counts one page, mupdf takes a page typed /Pages
          // for a node, poppler shows both pages.
          "page-type-missing.pdf", "page-type-other.pdf", "page-type-hash.pdf", "page-type-pages.pdf",
          "page-type-node-page.pdf",
          // A /Length too long beside a hidden later copy of the page.
          "xref-length-long-hidden.pdf",
          // Mutated documents on which the readers split,
          // kept from the peer oracle's runs.
          "oracle/000833-xref-parms-empty.pdf", "oracle/000969-rebuild-tail-text-line-copy.pdf",
          "oracle/000984-after-eof-nul.pdf", "oracle/001065-raw-deflate.pdf", "oracle/001924-null-annots-missing.pdf",
          "oracle/001984-xref-stream-as-content.pdf", "oracle/002656-rebuild-tail-space-line-copy.pdf",
          "oracle/r2-000022-xref-filter-null-hidden.pdf", "oracle/r2-000479-objstm-uncompressed.pdf",
          "oracle/r2-000506-null-annots-missing.pdf", "oracle/r2-001121-no-eof-hidden.pdf",
          "oracle/r2-001197-null-acroform.pdf", "oracle/r2-001486-xref-hex-bad-hidden.pdf",
          "oracle/r2-002316-rebuild-row-into-zeros.pdf", "oracle/r4-000407-rebuild-trailer-cut.pdf",
          "oracle/r4-000846-objstm-twice-unlisted.pdf", "oracle/r4-001252-objstm-twice-unlisted.pdf",
          "oracle/r4-001371-rebuild-trailer-cut.pdf", "oracle/r4-001449-objstm-twice-listed.pdf",
          // The sweep's one finding: the content's row corrected to the
          // cross-reference stream numbered like it.
          "oracle/sweep-xref-stream-as-content-zeros-generation-row-into.pdf",
          "oracle/r3-005302-objstm-twice-unlisted.pdf", "oracle/r4-002893-rebuild-trailer-read-info.pdf",
          "oracle/r4-003098-r2-000479-objstm-uncompressed.pdf", "oracle/r6-000178-000833-xref-parms-empty.pdf",
          // Twins of two rules, built by hand: a /Root with no /Type at all,
          // an object stream's type spelled /ObjStmX.
          "oracle/twin-rebuild-trailer-read-info-root-untyped.pdf",
          "oracle/twin-objstm-twice-unlisted-objstm-suffix.pdf",
          // Outside the grammar of files every reader reads from its table
          // (a table that does not read, rows off by a few bytes, a section
          // in a looser form) where the bytes hold what no section lists, or
          // no table reads at all: to be repaired first. Stricter than
          // before, when every reader was thought to repair them alike.
          "startxref-comment.pdf", "entry-into.pdf", "rebuild-junk-same.pdf", "rebuild-row-before.pdf",
          "untabled-zeros.pdf", "untabled-newer-zeros.pdf", "rebuild-startxref-off-control.pdf",
          "split-prev-off-control.pdf", "split-count-control.pdf", "split-xrefstm-control.pdf",
          "split-xref-glued-line.pdf", "untabled-plain.pdf", "row-zero-bad.pdf",
          "split-xref-glued-letter-row-zero-bad.pdf", "split-xref-glued-digit-row-zero-bad.pdf",
          "scan-missed-plain-subsection-nul.pdf", "objstm-update-stream-size-zero.pdf",
          "scan-missed-plain-row-nul-hidden.pdf", "scan-missed-plain-untabled.pdf",
          "scan-missed-plain-untabled-hidden.pdf",
          // The grammar's crafted twins: a trailer no chain reaches (written
          // direct or behind spaces, beside junk before the header, an
          // /OCProperties or a /Prev 0); an object stream no row names,
          // after the last or found inside another stream, filtered or typed
          // every way; the keyword endstream among a page's operators (a
          // line of its own, inside a text array), or a misspelled one beside
          // a later copy; an update whose /W readers
          // split on; a page tree readers walk apart.
          "../pdf-grammar/stray-trailer-direct-junk.pdf", "../pdf-grammar/stray-trailer-direct-ocprops.pdf",
          "../pdf-grammar/stray-trailer-direct-prev0.pdf", "../pdf-grammar/stray-trailer-spaces-junk.pdf",
          "../pdf-grammar/stray-trailer-spaces-ocprops.pdf", "../pdf-grammar/stray-trailer-spaces-prev0.pdf",
          "../pdf-grammar/unlisted-objstm-next.pdf", "../pdf-grammar/unlisted-objstm-next-asciihex.pdf",
          "../pdf-grammar/unlisted-objstm-next-at-0.pdf", "../pdf-grammar/unlisted-objstm-next-typeref.pdf",
          "../pdf-grammar/objstm-found-ascii85.pdf", "../pdf-grammar/objstm-found-asciihex.pdf",
          "../pdf-grammar/objstm-found-lzw.pdf", "../pdf-grammar/objstm-found-nreal.pdf",
          "../pdf-grammar/objstm-found-otherkey.pdf", "../pdf-grammar/objstm-found-runlength.pdf",
          "../pdf-grammar/objstm-found-typeref.pdf", "../pdf-grammar/objstm-found-typex.pdf",
          "../pdf-grammar/endstream-line-inside.pdf", "../pdf-grammar/endstream-line-inside-indirect.pdf",
          "../pdf-grammar/endstream-misspelled-copy.pdf", "../pdf-grammar/endstream-word-array.pdf",
          // The bare operator endstream in a content reached by each route
          // readers draw besides a page's /Contents.
          "../pdf-grammar/route-form-inside.pdf", "../pdf-grammar/route-form-subtype-ref-inside.pdf",
          "../pdf-grammar/route-ap-no-subtype-inside.pdf", "../pdf-grammar/route-ap-state-inside.pdf",
          "../pdf-grammar/route-ap-ref-inside.pdf", "../pdf-grammar/route-ap-down-inside.pdf",
          "../pdf-grammar/route-pattern-inside.pdf", "../pdf-grammar/route-type3-inside.pdf",
          "../pdf-grammar/route-smask-inside.pdf",
          // A font selected by Tf that the resources it is drawn with do
          // not hold (poppler draws no text after it, the others draw it
          // in a font of their own): on a page, in a form, in a form
          // without resources of its own; in a form whose own resources
          // lack it where the page's hold it (poppler alone finds it);
          // after an inline image readers end apart.
          "../pdf-grammar/font-page-absent.pdf", "../pdf-grammar/font-form-absent.pdf",
          "../pdf-grammar/font-form-bare-absent.pdf", "../pdf-grammar/font-form-page-only.pdf",
          // An XObject drawn or a graphics state set by a name the
          // resources of a form with its own lack (poppler alone looks on
          // along the resources of what draws it, where the page's hold
          // it), and a name no resource holds missed a hundred times
          // (mupdf ends the content there).
          "../pdf-grammar/xobject-form-page-only.pdf", "../pdf-grammar/xobject-form-absent.pdf",
          "../pdf-grammar/xobject-page-absent-many.pdf", "../pdf-grammar/gstate-form-page-only.pdf",
          "../pdf-grammar/gstate-form-absent.pdf", "../pdf-grammar/gstate-page-absent-many.pdf",
          // The same for optional content begun by a name (poppler alone
          // finds the page's group and hides what mupdf and PDFBox show),
          // a shading painted, a colour space and a pattern selected.
          "../pdf-grammar/properties-form-page-only.pdf", "../pdf-grammar/properties-form-absent.pdf",
          "../pdf-grammar/properties-page-absent-many.pdf", "../pdf-grammar/shading-form-page-only.pdf",
          "../pdf-grammar/shading-form-absent.pdf", "../pdf-grammar/shading-page-absent-many.pdf",
          "../pdf-grammar/colorspace-form-page-only.pdf", "../pdf-grammar/colorspace-form-absent.pdf",
          "../pdf-grammar/colorspace-page-absent-many.pdf", "../pdf-grammar/pattern-form-page-only.pdf",
          "../pdf-grammar/pattern-form-absent.pdf", "../pdf-grammar/pattern-page-absent-many.pdf",
          // Optional content begun by a name a number follows or goes
          // before, or a dictionary goes before (poppler skips the
          // operator and shows what mupdf and PDFBox hide); a colour space
          // by a device's short name the resources lack (poppler takes the
          // device's, the others miss it).
          "../pdf-grammar/properties-number-after.pdf", "../pdf-grammar/properties-number-before.pdf",
          "../pdf-grammar/properties-after-dictionary.pdf", "../pdf-grammar/colorspace-short-absent.pdf",
          // An off group under a tag other than /OC: poppler hides what
          // follows under a tag starting so, PDFBox under any, mupdf under
          // /OC alone.
          "../pdf-grammar/properties-tag-prefix.pdf", "../pdf-grammar/properties-tag-other.pdf",
          // A colour space held under a device's own name: cs takes the
          // device's for mupdf, g, rg and k the entry for PDFBox, an inline
          // image's /CS the device's for PDFBox, the others the entry.
          "../pdf-grammar/colorspace-device-held.pdf", "../pdf-grammar/colorspace-device-pattern-held.pdf",
          "../pdf-grammar/colorspace-device-fill-held.pdf", "../pdf-grammar/colorspace-device-rgb-fill-held.pdf",
          "../pdf-grammar/colorspace-device-inline-held.pdf", "../pdf-grammar/colorspace-device-inline-short-held.pdf",
          // A device's default space not of its kind: poppler and PDFBox
          // paint with it, mupdf with the device's.
          "../pdf-grammar/colorspace-default-held.pdf", "../pdf-grammar/colorspace-default-cs-held.pdf",
          "../pdf-grammar/colorspace-default-rgb-held.pdf", "../pdf-grammar/colorspace-default-inline-held.pdf",
          // Optional content readers weigh apart: an off group untyped or
          // typed as a membership dictionary (poppler hides by its state),
          // membership by an expression, by one group under /AllOn, given
          // in the content; an off group by the tag of BMC or of BDC with
          // a dictionary (PDFBox alone looks the tag up and hides).
          "../pdf-grammar/properties-type-absent.pdf", "../pdf-grammar/properties-type-membership.pdf",
          "../pdf-grammar/properties-membership-expression.pdf", "../pdf-grammar/properties-membership-single.pdf",
          "../pdf-grammar/properties-inline-membership.pdf", "../pdf-grammar/properties-tag-marked.pdf",
          "../pdf-grammar/properties-tag-dictionary.pdf",
          // An off group a form holds itself: PDFBox looks the name up in
          // the page's resources, which lack it, and shows what the others
          // hide (on its own and before an inline image).
          "../pdf-grammar/properties-form-control.pdf", "../pdf-grammar/properties-form-raw-control.pdf",
          // A group the catalog does not list, off by name or by the base
          // state: PDFBox alone hides it.
          "../pdf-grammar/properties-group-unlisted.pdf", "../pdf-grammar/properties-group-unlisted-base.pdf",
          "../pdf-grammar/font-raw-absent.pdf",
          // Past an inline image readers end apart, read two ways: an
          // XObject, a graphics state or another resource named there (poppler alone finds a
          // page's from a form with its own), text shown with none open.
          "../pdf-grammar/xobject-form-page-only-raw.pdf", "../pdf-grammar/gstate-form-page-only-raw.pdf",
          "../pdf-grammar/properties-form-page-only-raw.pdf", "../pdf-grammar/shading-form-page-only-raw.pdf",
          "../pdf-grammar/colorspace-form-page-only-raw.pdf", "../pdf-grammar/pattern-form-page-only-raw.pdf",
          "../pdf-grammar/text-outside-raw.pdf",
          // A hundred misses in a page's streams together (mupdf counts
          // them as one run), the first stream drawn alone by a page before.
          "../pdf-grammar/drawn-streams-many.pdf", "../pdf-grammar/drawn-shared-many.pdf",
          // Text shown with no text object open (PDFBox passes over it, the
          // others draw it): by Tj, by ', in a stream one page draws inside
          // a text object and another alone, in a form.
          "../pdf-grammar/text-outside-tj.pdf", "../pdf-grammar/text-outside-quote.pdf",
          "../pdf-grammar/text-outside-shared.pdf", "../pdf-grammar/text-outside-form.pdf",
          // Text shown before any font is selected (PDFBox draws it in a
          // default font, the others draw nothing): on a page, after q ... Q
          // restored the font unset, in an appearance, in a form drawn where
          // none is (nested too, by an appearance), after a form whose font
          // ended with it, past an inline image readers end apart after a Q
          // that restores it away; in a tiling pattern's cell (mupdf gives
          // it the font where a form that sets it began, the others none),
          // one that draws a form; in a soft mask's group (poppler draws it
          // with the font where the mask is set, the others where it
          // paints); in a Type3 glyph (drawn in the glyph's own font by
          // poppler and PDFBox, in none by mupdf); the mask and the font
          // written in the page's resources.
          "../pdf-grammar/text-nofont-page.pdf", "../pdf-grammar/text-nofont-restored.pdf",
          "../pdf-grammar/text-nofont-ap.pdf", "../pdf-grammar/text-nofont-form-drawn.pdf",
          "../pdf-grammar/text-nofont-form-restored.pdf", "../pdf-grammar/text-nofont-form-nested.pdf",
          "../pdf-grammar/text-nofont-form-left.pdf", "../pdf-grammar/text-nofont-ap-form.pdf",
          "../pdf-grammar/text-nofont-raw-restored.pdf", "../pdf-grammar/text-nofont-pattern.pdf",
          "../pdf-grammar/text-nofont-pattern-form-font.pdf", "../pdf-grammar/text-nofont-pattern-form.pdf",
          "../pdf-grammar/text-nofont-smask.pdf", "../pdf-grammar/text-nofont-smask-font-after.pdf",
          "../pdf-grammar/text-nofont-type3.pdf", "../pdf-grammar/text-nofont-smask-inline.pdf",
          "../pdf-grammar/text-nofont-type3-inline.pdf",
          // A show with operands of another shape than its own (a name
          // before the string, a number after it, two strings, two arrays,
          // three numbers): poppler takes the last operands, mupdf the last
          // string or array, PDFBox the first.
          "../pdf-grammar/text-operands-name-before.pdf", "../pdf-grammar/text-operands-number-after.pdf",
          "../pdf-grammar/text-operands-two-strings.pdf", "../pdf-grammar/text-operands-arrays.pdf",
          "../pdf-grammar/text-operands-dquote-three-numbers.pdf",
          // The bare operator endstream in a page's content under each
          // filter readers decode; a content under a filter none decodes
          // content through, or named by /F alone (PDFBox draws nothing).
          "../pdf-grammar/content-flate-ref-inside.pdf", "../pdf-grammar/content-flate-array-ref-inside.pdf",
          "../pdf-grammar/content-flate-in-array-ref-inside.pdf", "../pdf-grammar/content-flate-png-inside.pdf",
          "../pdf-grammar/content-flate-png-ref-inside.pdf", "../pdf-grammar/content-flate-parms-empty-inside.pdf",
          "../pdf-grammar/content-flate-parms-null-inside.pdf", "../pdf-grammar/content-flate-cut-inside.pdf",
          "../pdf-grammar/content-flate-no-adler-inside.pdf", "../pdf-grammar/content-ahx-inside.pdf",
          "../pdf-grammar/content-ahx-short-inside.pdf", "../pdf-grammar/content-a85-inside.pdf",
          "../pdf-grammar/content-rl-inside.pdf", "../pdf-grammar/content-lzw-inside.pdf",
          "../pdf-grammar/content-lzw-early0-inside.pdf", "../pdf-grammar/content-lzw-png-inside.pdf",
          "../pdf-grammar/content-ahx-flate-inside.pdf", "../pdf-grammar/content-a85-lzw-inside.pdf",
          "../pdf-grammar/content-unknown.pdf", "../pdf-grammar/content-short-key.pdf",
          // Flate data with a damaged block after whole ones: poppler and
          // PDFBox draw what came before it, mupdf nothing.
          "../pdf-grammar/content-flate-damaged.pdf", "../pdf-grammar/xref-w542-update.pdf",
          "../pdf-grammar/pages-count-lying.pdf", "../pdf-grammar/pages-cycle.pdf",
          "../pdf-grammar/pages-kid-integer.pdf", "../pdf-grammar/pages-kid-integer-mid.pdf",
          "../pdf-grammar/pages-kid-null.pdf", "../pdf-grammar/pages-kid-null-mid.pdf",
          "../pdf-grammar/pages-kid-undefined.pdf", "../pdf-grammar/pages-kid-undefined-mid.pdf",
          "../pdf-grammar/pages-parent-wrong.pdf", "../pdf-grammar/pages-root-own-kid.pdf",
          // A page's /Parent naming the page itself (alone or as the last
          // of two values) or a node naming it back: mupdf draws no page.
          "../pdf-grammar/pages-parent-self.pdf", "../pdf-grammar/pages-parent-repeated-self.pdf",
          "../pdf-grammar/pages-parent-loop.pdf", "../pdf-grammar/pages-parent-self-objstm.pdf",
          // A row pointing into another number's header; a page typed twice.
          "../pdf-grammar/lex-header-inside.pdf", "../pdf-grammar/lex-page-type-twice.pdf",
          // Object streams laid out otherwise than every reader slices
          // them: the first object off /First with another copy of the page
          // before it (poppler shows that copy), an object starting inside
          // the page (poppler and mupdf cut the page there), offsets
          // descending (poppler reads none of its objects; in a hybrid file
          // it rebuilds and shows an unlisted plain copy), offsets written
          // "+0" (PDFBox reads none).
          "../pdf-grammar/index-first-gap.pdf", "../pdf-grammar/index-overlap.pdf",
          "../pdf-grammar/index-descending.pdf", "../pdf-grammar/index-hybrid.pdf", "../pdf-grammar/index-plus.pdf",
          // A linearization dictionary whose /L is the file's length while
          // poppler's linearized reading shows other pages than the table:
          // /N or /O unlike the tree, a hint table naming an unlisted page,
          // pages that inherit their resources, rows at /T leading to an
          // unlisted copy, a first section no chain reaches; signed, /L no
          // longer the length, poppler's page would change. No /N over a
          // page tree with no page.
          "../pdf-grammar/lin-qpdf-n-short.pdf", "../pdf-grammar/lin-qpdf-o-other.pdf",
          "../pdf-grammar/lin-crafted-hint-page-other.pdf", "../pdf-grammar/lin-crafted-hint-width-32.pdf",
          "../pdf-grammar/lin-crafted-inherited.pdf", "../pdf-grammar/lin-crafted-t-other.pdf",
          "../pdf-grammar/lin-first-section-other.pdf", "../pdf-grammar/lin-empty-tree.pdf",
          // The twins of every linearized file behind bytes before its
          // header: poppler finds the header and the linearization
          // dictionary after it, /L the whole file's length, and reads
          // the first section from elsewhere than the other readers.
          "../pdf-grammar/lin-junk-qpdf-sample.pdf", "../pdf-grammar/lin-junk-qpdf-one-page.pdf",
          "../pdf-grammar/lin-junk-qpdf-objstm.pdf", "../pdf-grammar/lin-junk-qpdf-inherited-boxes.pdf",
          "../pdf-grammar/lin-junk-mutool-sample.pdf", "../pdf-grammar/lin-junk-mutool-manual.pdf",
          "../pdf-grammar/lin-junk-pymupdf-sample.pdf", "../pdf-grammar/lin-junk-gs-sample.pdf",
          "../pdf-grammar/lin-junk-gs-manual.pdf", "../pdf-grammar/lin-junk-qpdf-aes.pdf",
          "../pdf-grammar/lin-junk-qpdf-n-short.pdf", "../pdf-grammar/lin-junk-qpdf-o-other.pdf",
          "../pdf-grammar/lin-junk-crafted-control.pdf", "../pdf-grammar/lin-junk-crafted-length-ref.pdf",
          "../pdf-grammar/lin-junk-crafted-comment.pdf", "../pdf-grammar/lin-junk-crafted-hint-page-other.pdf",
          "../pdf-grammar/lin-junk-crafted-inherited.pdf", "../pdf-grammar/lin-junk-crafted-t-other.pdf",
          "../pdf-grammar/lin-junk-first-section-other.pdf", "../pdf-grammar/lin-junk-empty-tree.pdf",
          // What a rebuild takes that no section lists or names otherwise:
          // a header "4 0 objX" (PDFBox: a blank page); an object stream
          // typed by a reference to a name held in another (mupdf: another
          // page); a listed /XRef dictionary or an older trailer placed
          // last naming an untyped second catalog (mupdf: its page); a
          // catalog typed by a reference; an older copy of a higher
          // generation (poppler: a blank page); "trailer" and a dictionary
          // on lines of their own inside a string.
          "acct-objx-copy.pdf", "rebuild-junk-copy-objx.pdf", "acct-objstm-typeref.pdf", "acct-xref-dict-root.pdf",
          "acct-older-trailer-last.pdf", "acct-catalog-typeref.pdf", "acct-generation.pdf",
          "words-trailer-dict-line.pdf",
          // A hybrid file whose catalog names a number no section lists (at
          // /Size and past it, below it, or listed as free by a classic
          // row) while its page lies in an object stream: poppler rebuilds
          // on fetching the number and its rebuild reads no object stream
          // (a blank page where the number is past /Size or unlisted; on
          // the free row it rebuilds too, and the poppler here still shows
          // the page: refused on the same rule); the others show the page.
          "../pdf-grammar/hybrid-dangling-past-size.pdf", "../pdf-grammar/hybrid-dangling-unlisted.pdf",
          "../pdf-grammar/hybrid-dangling-free.pdf"}) {
        SCOPED_TRACE(name);
        const std::string pdf64 = Base64Of(ReadFile(Fixture(std::string("pdf-shapes/") + name)));
        size_t none = 9;
        ASSERT_NO_FATAL_FAILURE(CountSignatures(pdf64, none));
        EXPECT_EQ(0u, none);
        for (const int32_t profile : {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_BASIC}) {
            PelPadesOptions options = Options(profile);
            char* out = reinterpret_cast<char*>(0x1);
            EXPECT_EQ(PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
                      PelSignPades(&options, m_store, m_pem.c_str(), pdf64.c_str(), &out));
            EXPECT_EQ(nullptr, out);
        }
    }
}

// A linearization dictionary whose /L is the length the signed output will
// have (it is known once the library has signed the file): every reader
// reads the input alike, but poppler would take the output for linearized
// and start at a section that lists another copy of the page, finding no
// signature. The output is read back as an input: refused, nothing handed
// out.
TEST_F(PelPadesTest, OutputALinearizationDictionaryAnticipatesIsNotWritten) {
    // Also behind bytes before the header: poppler compares /L with the
    // whole file's length.
    for (const char* name : {"pdf-grammar/lin-anticipated.pdf", "pdf-grammar/lin-junk-anticipated.pdf"}) {
        SCOPED_TRACE(name);
        const std::string pdf = ReadFile(Fixture(name));
        const std::string placeholder = "/L 0000000001 ";
        const size_t at = pdf.find(placeholder);
        ASSERT_NE(std::string::npos, at);
        for (const int32_t profile : {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_BASIC}) {
            SCOPED_TRACE(profile);
            const std::string once = Sign(pdf, Options(profile));
            ASSERT_FALSE(once.empty());
            EXPECT_EQ(PdfText(pdf), PdfText(once));
            char length[32];
            std::snprintf(length, sizeof length, "/L %010zu ", once.size());
            std::string anticipating = pdf;
            anticipating.replace(at, placeholder.size(), length);
            PelStatus status = PEL_OK;
            const std::string refused = Sign(anticipating, Options(profile), &status);
            EXPECT_EQ(PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT), status) << std::hex << status;
            EXPECT_EQ("", refused);
        }
    }
}

// Every refusal of a document says why in the library's log: an error line
// names the cause, whichever layer found it. Nothing is handed out.
TEST_F(PelPadesTest, RefusalsNameTheirCauseInTheLog) {
    const struct {
        const char* path;
        PelStatus status;
        const wchar_t* cause;  // in an error line of the log
    } cases[] = {
        // "6 0R": readers split on the glued generation.
        {"pdf-numbers/glued-reference.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT), L"0R"},
        {"pdf-numbers/glued-contents.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT), L"0R"},
        {"pdf-numbers/objstm-ahx.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"an object stream that does not read here, object 7"},
        {"pdf-numbers/size-trailer-over.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT), L"/Size 8388609"},
        // Only a rebuild reads the table (the cross-reference stream's
        // dictionary, whose stream does not read, names the font as the
        // catalog), its header written plainly or with leading zeros: every
        // reader rebuilds on rules of its own, so the file is to be repaired
        // first.
        {"pdf-shapes/rebuild-xref-dict-font.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"its cross-reference data do not read, so every reader rebuilds them"},
        {"pdf-shapes/rebuild-xref-dict-font-zeros.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"its cross-reference data do not read, so every reader rebuilds them"},
        // Page 3 in two object streams with different content, behind 14
        // bytes before the header, the second stream's header listed by no
        // section: mupdf and PDFBox show the second.
        {"pdf-shapes/objstm-twice-unlisted.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"an object header \"7 0 obj\" at offset 503 that no cross-reference section lists"},
        // A trailer without /Root: a malformed document, not a failure of
        // the library's own.
        {"pdf-shapes/damaged-trailer-no-root.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"Root object number not set"},
        // What poppler's linearized reading of each takes otherwise.
        {"pdf-grammar/lin-qpdf-n-short.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"gives another page count (/N) than the page tree"},
        {"pdf-grammar/lin-qpdf-o-other.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"names another object for the first page (/O) than the page tree"},
        {"pdf-grammar/lin-crafted-hint-page-other.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"page offset hints of a file taken for linearized name another object for a page"},
        {"pdf-grammar/lin-crafted-hint-width-32.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"page offset hints of a file taken for linearized name another object for a page"},
        {"pdf-grammar/lin-crafted-inherited.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"holds a page that inherits an attribute"},
        {"pdf-grammar/lin-crafted-t-other.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"the row a file taken for linearized reads at /T for a number leads to another object than its newest "
         L"row"},
        // The same behind bytes before the header: poppler reads the
        // dictionary after the header, /L the whole file's length.
        {"pdf-grammar/lin-junk-qpdf-n-short.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"leads a reader to another first section than the one the last startxref names"},
        {"pdf-grammar/lin-first-section-other.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"leads a reader to another first section than the one the last startxref names"},
        // Signed, then a store padding the file to /L: poppler lists no
        // signature and shows the first section's copy of the page text.
        {"pdf-grammar/lin-dss-padded.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"leads a reader to another first section than the one the last startxref names"},
        // Validation data after a signature whose cross-reference stream
        // frees a number under generation 0x80000000: poppler's reading of
        // the table fails and its rebuild takes the unlisted later copy of
        // the page text the signed revision holds.
        {"pdf-grammar/gen-over-dss.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"an object header \"4 0 obj\" at offset 413 that no cross-reference section lists"},
        // The same free row with nothing a rebuild would take otherwise:
        // every reader shows the page, but once an update follows, poppler's
        // reading fails past it and its rebuild shows no page.
        {"pdf-grammar/gen-over-update-alone.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"a cross-reference stream holds a row whose generation some reader does not read"},
        // The same behind a mail header: the file leaves the grammar at its
        // header, before the row is read, and the row still refuses it.
        {"pdf-grammar/gen-over-update-alone-junk.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"a cross-reference stream holds a row whose generation some reader does not read"},
        // A dictionary with /Root after an endstream in the data of a
        // stream whose /Length is a reference: mupdf's repair takes it.
        {"pdf-grammar/lenref-root-junk.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"in the data of object 6 after an endstream"},
        {"pdf-grammar/pieces-split.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"is cut where a rebuild that reads a long line in pieces of 255 bytes starts a piece"},
        // No /N and a page tree with no page: the linearized reading's page
        // count is not the tree's, and no first page is read to judge it.
        {"pdf-grammar/lin-empty-tree.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"gives another page count (/N) than the page tree"},
        // An object stream under generation 1, which three readers look up
        // under 0: the input's own judgement names it, before any output.
        {"pdf-grammar/rows-objstm-gen1.pdf", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         L"object stream 6 is stored under generation 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string pdf64 = Base64Of(ReadFile(Fixture(c.path)));
        Recorder rec;
        Recorder::current = &rec;
        const QOR_LogInterface table = rec.Table();
        ASSERT_EQ(PEL_OK, PelInitializeLogging(&table));
        PelPadesOptions options = Options(PEL_PADES_PROFILE_BES);
        char* out = reinterpret_cast<char*>(0x1);
        const PelStatus status = PelSignPades(&options, m_store, m_pem.c_str(), pdf64.c_str(), &out);
        ASSERT_EQ(PEL_OK, PelInitializeLogging(nullptr));
        Recorder::current = nullptr;
        EXPECT_EQ(c.status, status) << std::hex << status;
        EXPECT_EQ(nullptr, out);
        bool named = false;
        std::string errors;
        for (const std::wstring& line : rec.written) {
            if (line.rfind(L"E|", 0) != 0) continue;
            errors += std::string(line.begin(), line.end()) + "\n";
            named = named || line.find(c.cause) != std::wstring::npos;
        }
        EXPECT_TRUE(named) << "error lines:\n" << errors;
    }
}

// A form that lists its one signature field 20 000 times has one signature,
// and so has a form of 16 000 fields whose /V is that field's signature
// dictionary: opening and signing grade it once, not once per listing.
// Each form, as it is and signed once more, is a test of its own: every
// one grades tens of thousands of listings.
class PelPadesListings : public PelPadesTest, public ::testing::WithParamInterface<int> {};

TEST_P(PelPadesListings, FieldListedManyTimesIsOneSignature) {
    const bool distinct = GetParam() / 2 == 1;
    const bool signFirst = GetParam() % 2 == 1;
    const std::string once = ReadFile(Fixture("pdf-kinds/signed-once.pdf"));
    const std::string form = RunCommand("qpdf --show-object=1 '" + Fixture("pdf-kinds/signed-once.pdf") + "'");
    const size_t acroForm = form.find("/AcroForm ");
    ASSERT_NE(std::string::npos, acroForm) << form;
    const int formNumber = std::stoi(form.substr(acroForm + 10));
    const std::string formText = RunCommand("qpdf --show-object=" + std::to_string(formNumber) + " '" +
                                            Fixture("pdf-kinds/signed-once.pdf") + "'");
    const size_t fields = formText.find("/Fields [ ");
    ASSERT_NE(std::string::npos, fields) << formText;
    const int field = std::stoi(formText.substr(fields + 10));
    const std::string fieldText =
        RunCommand("qpdf --show-object=" + std::to_string(field) + " '" + Fixture("pdf-kinds/signed-once.pdf") + "'");
    const size_t value = fieldText.find("/V ");
    ASSERT_NE(std::string::npos, value) << fieldText;
    const int signature = std::stoi(fieldText.substr(value + 3));
    const std::string trailer = RunCommand("qpdf --show-object=trailer '" + Fixture("pdf-kinds/signed-once.pdf") + "'");
    const size_t size = trailer.find("/Size ");
    ASSERT_NE(std::string::npos, size) << trailer;
    const int firstNew = std::stoi(trailer.substr(size + 6));
    const size_t prev = std::stoul(once.substr(once.rfind("startxref") + 9));
    // An update that rewrites the form with the long list, and adds the
    // fields it names that are new.
    const auto update = [&](int count, bool distinct) {
        std::string refs;
        for (int i = 0; i < count; ++i) refs += std::to_string(distinct ? firstNew + i : field) + " 0 R ";
        std::string pdf = once + "\n";
        std::string xref = "xref\n";
        char row[32];
        std::snprintf(row, sizeof(row), "%010zu 00000 n\r\n", pdf.size());
        xref += std::to_string(formNumber) + " 1\n" + row;
        pdf += std::to_string(formNumber) + " 0 obj\n<< /Fields [" + refs + "] /SigFlags 3 >>\nendobj\n";
        if (distinct) {
            xref += std::to_string(firstNew) + " " + std::to_string(count) + "\n";
            for (int i = 0; i < count; ++i) {
                std::snprintf(row, sizeof(row), "%010zu 00000 n\r\n", pdf.size());
                xref += row;
                pdf += std::to_string(firstNew + i) + " 0 obj\n<< /FT /Sig /T (f" + std::to_string(i) + ") /V " +
                       std::to_string(signature) + " 0 R >>\nendobj\n";
            }
        }
        const size_t at = pdf.size();
        pdf += xref + "trailer\n<< /Size " + std::to_string(distinct ? firstNew + count : firstNew) +
               " /Root 1 0 R /Prev " + std::to_string(prev) + " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
        return pdf;
    };
    const std::string pdf = distinct ? update(16000, true) : update(20000, false);
    ASSERT_TRUE(QpdfChecks(pdf));
    const std::string input = signFirst ? Sign(pdf, Options(PEL_PADES_PROFILE_BES)) : pdf;
    ASSERT_FALSE(input.empty());
    size_t count = 0;
    ASSERT_NO_FATAL_FAILURE(CountSignatures(Base64Of(input), count));
    EXPECT_EQ(signFirst ? 2u : 1u, count);
}

INSTANTIATE_TEST_SUITE_P(Forms, PelPadesListings, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param / 2 == 1 ? "fields_16000" : "one_field_20000") +
                                    (info.param % 2 == 1 ? "_signed_again" : "");
                         });

// The time-stamp token of a signed document's first signature, as the C
// interface hands it out.
std::string TimeStampOfFirstSignature(const std::string& signedPdf) {
    PADES__* pades = nullptr;
    EXPECT_EQ(PEL_OK, PelOpenPades(Base64Of(signedPdf).c_str(), &pades));
    unsigned char* der = nullptr;
    size_t length = 0;
    EXPECT_EQ(PEL_OK, PelGetPadesSignatureTimeStampDer(pades, 0, &der, &length));
    const std::string token(reinterpret_cast<const char*>(der), length);
    PelFreeBuffer(der);
    PelClosePades(pades);
    return token;
}

TEST_F(PelPadesTest, SignatureTimeStampAddedAfterwards) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string bes = Sign(ReadFile(Fixture("pdfs/one-page.pdf")), Options(PEL_PADES_PROFILE_BES));
    char* out = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(TspStatus(QORTsp2Lib::kNoTimeStampClient), PelTimeStampPades(Base64Of(bes).c_str(), &out))
        << "no time-stamp options";
    EXPECT_EQ(nullptr, out);
    UseAuthority(tsa);
    ASSERT_EQ(PEL_OK, PelTimeStampPades(Base64Of(bes).c_str(), &out));
    const std::string stamped = BytesOf(TakeText(out));
    ASSERT_EQ(bes.size(), stamped.size()) << "written into the reserved room";
    EXPECT_TRUE(QpdfChecks(stamped));
    const std::vector<PdfsigEntry> entries = Pdfsig(stamped);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Signature is Valid.", entries[0].validation);
    EXPECT_GT(TimeStampOfFirstSignature(stamped).size(), 0u);
    EXPECT_EQ(PadesStatus(QORPades2Lib::kSignatureAlreadyTimeStamped),
              PelTimeStampPades(Base64Of(stamped).c_str(), &out))
        << "one time-stamp only";

    // A signature by pdfsig after it, whose field only the page's /Annots
    // names: the listing's newest signature no longer runs to the end of the
    // file, and a token written into it would break pdfsig's. Refused,
    // nothing written.
    TempDir dir;
    WriteFile(dir.File("bes.pdf"), bes);
    RunCommand("pdfsig -add-signature -nssdir 'sql:" + Fixture("pdf-kinds/nss") + "' -nick signer-rsa '" +
               dir.File("bes.pdf") + "' '" + dir.File("later.pdf") + "' </dev/null >/dev/null 2>&1");
    const std::string later = ReadFile(dir.File("later.pdf"));
    ASSERT_FALSE(later.empty());
    ASSERT_EQ(2u, Pdfsig(later).size());
    out = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(PadesStatus(QORPades2Lib::kWholeDocumentNotCovered), PelTimeStampPades(Base64Of(later).c_str(), &out));
    EXPECT_EQ(nullptr, out);
    const std::vector<PdfsigEntry> both = Pdfsig(later);
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ("Signature is Valid.", both[1].validation);
}

// The requests an authority has had.
size_t Posts(const tsptest::TsaServer& tsa) {
    const std::string log = tsa.Log();
    size_t n = 0;
    for (size_t at = log.find("POST "); at != std::string::npos; at = log.find("POST ", at + 1)) ++n;
    return n;
}

// A time-stamped signature costs the one token it embeds, also the first
// after new options (as a host that sets its options for each document
// does): nothing is asked of the authority to learn its tokens' size.
TEST_F(PelPadesTest, TimeStampedSignatureCostsOneRequest) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string pdf = ReadFile(Fixture("pdfs/one-page.pdf"));
    const struct {
        const char* name;
        int32_t type;
        int32_t timeStamp;
    } cases[] = {
        {"BES with a signature time-stamp", PEL_PADES_PROFILE_BES, 1},
        {"Basic with a signature time-stamp", PEL_PADES_PROFILE_BASIC, 1},
        {"document time-stamp", PEL_PADES_PROFILE_DOC_TIMESTAMP, 0},
        {"BES without a time-stamp", PEL_PADES_PROFILE_BES, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round) {
            if (round == 0) UseAuthority(tsa);
            PelPadesOptions options = Options(c.type);
            options.timeStamp = c.timeStamp;
            const size_t before = Posts(tsa);
            const std::string signedPdf = Sign(pdf, options);
            EXPECT_EQ(Posts(tsa) - before, c.type == PEL_PADES_PROFILE_DOC_TIMESTAMP || c.timeStamp ? 1u : 0u)
                << (round == 0 ? "fresh options" : "the same options again");
            const std::vector<PdfsigEntry> entries = Pdfsig(signedPdf);
            ASSERT_EQ(1u, entries.size());
            if (c.type == PEL_PADES_PROFILE_DOC_TIMESTAMP)
                EXPECT_NE("", VerifiedDocumentTimeStamp(signedPdf));
            else
                EXPECT_EQ("Signature is Valid.", entries[0].validation);
        }
    }
}

// A signature made without time-stamp options keeps room for a token added
// later through other options, one that carries its authority's
// certificate and a short chain (about 6.7 KB, as public authorities send).
TEST_F(PelPadesTest, SignatureWithoutOptionsTakesACommonTokenLater) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string bes = Sign(ReadFile(Fixture("pdfs/three-pages.pdf")), Options(PEL_PADES_PROFILE_BES));
    UseAuthority(tsa, 0, "/chain/4");
    char* out = nullptr;
    ASSERT_EQ(PEL_OK, PelTimeStampPades(Base64Of(bes).c_str(), &out));
    const std::string stamped = BytesOf(TakeText(out));
    ASSERT_EQ(bes.size(), stamped.size()) << "written into the reserved room";
    EXPECT_EQ(1u, Posts(tsa));
    const std::vector<PdfsigEntry> entries = Pdfsig(stamped);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Signature is Valid.", entries[0].validation);
    const size_t length = TimeStampOfFirstSignature(stamped).size();
    EXPECT_GT(length, 6500u);
    EXPECT_LT(length, 8000u);
}

// A document certified with no change permitted (DocMDP 1, certified by
// openssl) takes a document time-stamp, which pdfsig and openssl ts
// -verify accept beside the certification; signatures stay refused, and
// each refusal is decided before the authority is asked.
TEST_F(PelPadesTest, CertifiedDocumentTakesADocumentTimeStampOnly) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);
    const std::string certified = ReadFile(Fixture("pdf-certified/certified-p1.pdf"));
    for (int32_t type : {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_BASIC}) {
        SCOPED_TRACE(type);
        PelPadesOptions options = Options(type);
        options.timeStamp = 1;
        PelStatus status = PEL_OK;
        EXPECT_EQ("", Sign(certified, options, &status));
        EXPECT_EQ(PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_PREPARATION), status);
    }
    EXPECT_EQ(0u, Posts(tsa)) << "refused before any request";

    const std::string stamped = Sign(certified, Options(PEL_PADES_PROFILE_DOC_TIMESTAMP));
    ASSERT_FALSE(stamped.empty());
    EXPECT_EQ(1u, Posts(tsa));
    EXPECT_TRUE(QpdfChecks(stamped));
    EXPECT_EQ(0, stamped.compare(0, certified.size(), certified)) << "an incremental update";
    EXPECT_NE("", VerifiedDocumentTimeStamp(stamped));
    const std::vector<PdfsigEntry> entries = Pdfsig(stamped);
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("Signature is Valid.", entries[0].validation) << "the certification";
    // A second document time-stamp over the first, as archiving adds them.
    const std::string again = Sign(stamped, Options(PEL_PADES_PROFILE_DOC_TIMESTAMP));
    EXPECT_NE("", VerifiedDocumentTimeStamp(again));
    EXPECT_EQ(3u, Pdfsig(again).size());
}

// An authority that sends its chain with every token (about 16 KB, more
// than the default room): each time-stamped PDF signature fits, pdfsig
// validates it, and the token read back is exactly the token's DER. Each
// case starts from fresh options, so nothing is known of the authority yet:
// the first signature outgrows its room and is made once more, two
// requests; the next through the same options costs one.
TEST_F(PelPadesTest, TokensWithTheAuthoritysChainFit) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string pdf = ReadFile(Fixture("pdfs/three-pages.pdf"));
    const struct {
        const char* name;
        int32_t type;
        int32_t timeStamp;
    } cases[] = {
        {"BES with a signature time-stamp", PEL_PADES_PROFILE_BES, 1},
        {"Basic with a signature time-stamp", PEL_PADES_PROFILE_BASIC, 1},
        {"document time-stamp", PEL_PADES_PROFILE_DOC_TIMESTAMP, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UseAuthority(tsa, 0, "/chain");
        PelPadesOptions options = Options(c.type);
        options.timeStamp = c.timeStamp;
        const size_t asked = Posts(tsa);
        const std::string signedPdf = Sign(pdf, options);
        EXPECT_EQ(2u, Posts(tsa) - asked) << "the token outgrew the default room once";
        ASSERT_FALSE(signedPdf.empty());
        const size_t next = Posts(tsa);
        Sign(pdf, options);
        EXPECT_EQ(1u, Posts(tsa) - next) << "the client knows the size now";
        EXPECT_TRUE(QpdfChecks(signedPdf));
        const std::string token = TimeStampOfFirstSignature(signedPdf);
        EXPECT_GT(token.size(), 16000u);
        if (c.type == PEL_PADES_PROFILE_DOC_TIMESTAMP) {
            EXPECT_NE("", VerifiedDocumentTimeStamp(signedPdf));
            EXPECT_EQ(ReadLastSignature(signedPdf).der, token) << "the DER, without the padding of /Contents";
        } else {
            const std::vector<PdfsigEntry> entries = Pdfsig(signedPdf);
            ASSERT_EQ(1u, entries.size());
            EXPECT_EQ("Signature is Valid.", entries[0].validation);
        }
    }
    // A signature made without a time-stamp, through options whose authority
    // has sent its chain, keeps room for one from it, added afterwards.
    const std::string bes = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    char* out = nullptr;
    ASSERT_EQ(PEL_OK, PelTimeStampPades(Base64Of(bes).c_str(), &out));
    const std::string stamped = BytesOf(TakeText(out));
    ASSERT_EQ(bes.size(), stamped.size()) << "written into the reserved room";
    const std::vector<PdfsigEntry> entries = Pdfsig(stamped);
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("Signature is Valid.", entries[0].validation);
    EXPECT_GT(TimeStampOfFirstSignature(stamped).size(), 16000u);
}

// A token whose signature does not verify under the certificate it carries
// never reaches a document: the time-stamp library's error (122), no output.
TEST_F(PelPadesTest, TokenWithABrokenSignatureIsNeverEmbedded) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string pdf = ReadFile(Fixture("pdfs/one-page.pdf"));
    const std::string bes = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    UseAuthority(tsa, 0, "/bad-signature");
    for (int32_t type : {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_BASIC, PEL_PADES_PROFILE_DOC_TIMESTAMP}) {
        SCOPED_TRACE(type);
        PelPadesOptions options = Options(type);
        options.timeStamp = type != PEL_PADES_PROFILE_DOC_TIMESTAMP;
        PelStatus status = PEL_OK;
        EXPECT_EQ("", Sign(pdf, options, &status));
        EXPECT_EQ(TspStatus(QORTsp2Lib::kSignatureVerificationError), status);
    }
    char* out = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(TspStatus(QORTsp2Lib::kSignatureVerificationError), PelTimeStampPades(Base64Of(bes).c_str(), &out));
    EXPECT_EQ(nullptr, out);
}

// An authority that drips its reply faster than any low-speed limit is
// ended by the overall deadline (a minute unless shortened, here through
// the client the options made) with 127, and nothing is handed out.
TEST_F(PelPadesTest, DrippingAuthorityEndsByTheDeadline) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    const std::string pdf = ReadFile(Fixture("pdfs/one-page.pdf"));
    const std::string bes = Sign(pdf, Options(PEL_PADES_PROFILE_BES));
    UseAuthority(tsa, 0, "/drip");
    auto* http = static_cast<QORTsp2Lib::CurlHttpClient*>(PelSigner().GetTspClient()->m_pClient);
    EXPECT_GT(http->m_nTimeout, 0) << "a deadline by default";
    EXPECT_LE(http->m_nTimeout, 120);
    http->m_nTimeout = 1;
    for (int32_t type : {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_DOC_TIMESTAMP}) {
        SCOPED_TRACE(type);
        PelPadesOptions options = Options(type);
        options.timeStamp = type != PEL_PADES_PROFILE_DOC_TIMESTAMP;
        PelStatus status = PEL_OK;
        EXPECT_EQ("", Sign(pdf, options, &status));
        EXPECT_EQ(TspStatus(QORTsp2Lib::kCommunicationTimeout), status);
    }
    char* out = reinterpret_cast<char*>(0x1);
    EXPECT_EQ(TspStatus(QORTsp2Lib::kCommunicationTimeout), PelTimeStampPades(Base64Of(bes).c_str(), &out));
    EXPECT_EQ(nullptr, out);
}

// Time-stamped signing from eight threads, each on its own store handle,
// through the one set of options: every signature is whole and verifies.
// Run under ThreadSanitizer (PELMORA_TSAN) this shows state they share.
TEST_F(PelPadesTest, ThreadsSignWithTimeStampsOnTheirOwnHandles) {
    tsptest::TsaServer tsa({});
    ASSERT_NE(0, tsa.Port());
    UseAuthority(tsa);
    const std::string pdf64 = Base64Of(ReadFile(Fixture("pdfs/one-page.pdf")));
    const std::string content64 = Base64Of("threads");
    struct Result {
        PelStatus pades = 1, cades = 1;
        std::string pdf, cms;
    };
    std::vector<Result> results(8);
    std::vector<CERTSTORE__*> stores;
    for (size_t i = 0; i < results.size(); ++i) stores.push_back(OpenSignerStore());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            PelPadesOptions options = Options(i % 2 == 0 ? PEL_PADES_PROFILE_BES : PEL_PADES_PROFILE_BASIC);
            options.timeStamp = 1;
            char* out = nullptr;
            results[i].pades = PelSignPades(&options, stores[i], m_pem.c_str(), pdf64.c_str(), &out);
            results[i].pdf = BytesOf(TakeText(out));
            results[i].cades = PelSignCades(PEL_CADES_PROFILE_T, stores[i], m_pem.c_str(), content64.c_str(), &out);
            results[i].cms = BytesOf(TakeText(out));
        });
    for (std::thread& t : threads) t.join();
    for (CERTSTORE__* store : stores) PelCloseCertStore(store);
    for (const Result& r : results) {
        EXPECT_EQ(PEL_OK, r.pades);
        EXPECT_EQ(PEL_OK, r.cades);
        const std::vector<PdfsigEntry> entries = Pdfsig(r.pdf);
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ("Signature is Valid.", entries[0].validation);
        EXPECT_EQ("", CmsVerifyProblem(r.cms, "", "-cades"));
    }
}

TEST_F(PelPadesTest, RefusedRequests) {
    const std::string pdf64 = Base64Of(ReadFile(Fixture("pdfs/one-page.pdf")));
    const std::string other = ReadFile(Fixture("pki/signer-ec.pem"));
    PelPadesOptions bes = Options(PEL_PADES_PROFILE_BES);
    PelPadesOptions kind1 = Options(1);
    PelPadesOptions docTs = Options(PEL_PADES_PROFILE_DOC_TIMESTAMP);
    PelPadesAppearance badImage = {0, 10.f, 10.f, 100.f, 40.f, L"x", nullptr, ""};
    PelPadesOptions badAppearanceKind1 = Options(1, &badImage);
    char* out = reinterpret_cast<char*>(0x1);
    const struct Case {
        const char* name;
        PelStatus expected;
        PelStatus got;
    } cases[] = {
        {"no store", PEL_E_INVALID_HANDLE, PelSignPades(&bes, nullptr, m_pem.c_str(), pdf64.c_str(), &out)},
        {"no options", PEL_E_INVALID_PARAMETER, PelSignPades(nullptr, m_store, m_pem.c_str(), pdf64.c_str(), &out)},
        {"no document", PEL_E_INVALID_PARAMETER, PelSignPades(&bes, m_store, m_pem.c_str(), nullptr, &out)},
        {"kind 1", PEL_E_INVALID_PARAMETER, PelSignPades(&kind1, m_store, m_pem.c_str(), pdf64.c_str(), &out)},
        {"kind 1 with an appearance", PEL_E_INVALID_PARAMETER,
         PelSignPades(&badAppearanceKind1, m_store, m_pem.c_str(), pdf64.c_str(), &out)},
        {"certificate not in the store", PEL_E_NOT_FOUND,
         PelSignPades(&bes, m_store, other.c_str(), pdf64.c_str(), &out)},
        {"document time-stamp without options", PadesStatus(QORPades2Lib::kInvalidParameter),
         PelSignPades(&docTs, m_store, m_pem.c_str(), pdf64.c_str(), &out)},
        {"not a PDF", PEL_FACILITY_PDFCORE,
         PEL_STATUS_FACILITY(PelSignPades(&bes, m_store, m_pem.c_str(), Base64Of("no PDF").c_str(), &out))},
        // The certificate is judged before the document.
        {"neither a certificate nor a PDF", PEL_FACILITY_CRYPT2,
         PEL_STATUS_FACILITY(PelSignPades(&bes, m_store, "not a certificate", Base64Of("no PDF").c_str(), &out))},
        {"certified with no change permitted", PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_PREPARATION),
         PelSignPades(&bes, m_store, m_pem.c_str(),
                      Base64Of(ReadFile(Fixture("pdf-certified/certified-p1.pdf"))).c_str(), &out)},
        {"certified with no change permitted, a comment in the certification's header (read from the table by "
         "every reader)",
         PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_PREPARATION),
         PelSignPades(&bes, m_store, m_pem.c_str(),
                      Base64Of(ReadFile(Fixture("pdf-certified/certified-p1-comment.pdf"))).c_str(), &out)},
        {"a certification that cannot be read", PdfCoreStatus(QORPDFCoreLib::ERR_SIGNATURE_PREPARATION),
         PelSignPades(&bes, m_store, m_pem.c_str(),
                      Base64Of(ReadFile(Fixture("pdf-certified/certified-unreadable.pdf"))).c_str(), &out)},
        // Readers show another revision than the one a signature would follow.
        {"a startxref after %%EOF naming another section", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         PelSignPades(&bes, m_store, m_pem.c_str(), Base64Of(ReadFile(Fixture("pdf-shapes/tail-after.pdf"))).c_str(),
                      &out)},
        {"a startxref before %%EOF naming another section", PdfCoreStatus(QORPDFCoreLib::ERR_MALFORMED_DOCUMENT),
         PelSignPades(&bes, m_store, m_pem.c_str(), Base64Of(ReadFile(Fixture("pdf-shapes/tail-inside.pdf"))).c_str(),
                      &out)},
        {"time-stamp of nothing", PadesStatus(QORPades2Lib::kInvalidParameter), PelTimeStampPades("", &out)},
        {"time-stamp without a document", PEL_E_INVALID_PARAMETER, PelTimeStampPades(nullptr, &out)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.got) << c.name << std::hex << " " << c.got;
    // Each library status among them has a message that says why, not a
    // facility's text for numbers it does not know.
    for (const Case& c : cases) {
        wchar_t* text = nullptr;
        if (PelGetErrorMessage(c.got, PEL_LANG_ENGLISH, &text) != PEL_OK) continue;
        ASSERT_NE(nullptr, text) << c.name;
        const std::wstring message = text;
        PelFreeBuffer(text);
        for (const wchar_t* fallback : {L"No error description available", L"Unspecified error", L"Unknown error"})
            EXPECT_EQ(std::wstring::npos, message.find(fallback)) << c.name;
    }

    // Pages the one-page document does not have, up to the ends of the
    // range: the PDF core's invalid argument, without any overflow.
    for (const int32_t page : {1, 2, INT32_MAX, -2, INT32_MIN}) {
        SCOPED_TRACE(page);
        PelPadesAppearance outside = {page, 10.f, 10.f, 100.f, 40.f, L"x", "", ""};
        PelPadesOptions visible = Options(PEL_PADES_PROFILE_BES, &outside);
        out = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(PdfCoreStatus(QORPDFCoreLib::ERR_INVALID_ARGUMENT),
                  PelSignPades(&visible, m_store, m_pem.c_str(), pdf64.c_str(), &out));
        EXPECT_EQ(nullptr, out);
    }

    // A document without signatures opens; its readers say so.
    PADES__* pades = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenPades(pdf64.c_str(), &pades));
    size_t count = 9;
    EXPECT_EQ(PEL_OK, PelGetPadesCountSignatures(pades, &count));
    EXPECT_EQ(0u, count);
    unsigned char* der = nullptr;
    size_t length = 0;
    EXPECT_EQ(PadesStatus(QORPades2Lib::kFailedToLoadFile), PelGetPadesSignatureTimeStampDer(pades, 0, &der, &length));
    EXPECT_EQ(PadesStatus(QORPades2Lib::kFailedToLoadFile),
              PelGetPadesSignatureCertificateSubject(pades, 0, &der, &length));
    PelClosePades(pades);
    PADES__* none = reinterpret_cast<PADES__*>(0x1);
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelOpenPades("A", &none)));
    EXPECT_EQ(nullptr, none);
}

TEST(PelPadesTokenTest, TokenKeySignsAPdfAndLogsOut) {
    SoftHsmToken token;
    ASSERT_TRUE(token.Started());
    ASSERT_EQ(PEL_OK, PelInitializePkcs11());
    CERTSTORE__* store = nullptr;
    ASSERT_EQ(PEL_OK, PelOpenPkcs11CertStore(&store));
    const std::string pem = ReadFile(Fixture("pki/signer-rsa.pem"));
    PelPadesOptions o = Options(PEL_PADES_PROFILE_BES);
    std::string pdf = ReadFile(Fixture("pdfs/three-pages.pdf"));
    for (int round = 1; round <= 2; ++round) {
        char* out = nullptr;
        ASSERT_EQ(PEL_OK, PelSignPades(&o, store, pem.c_str(), Base64Of(pdf).c_str(), &out));
        pdf = BytesOf(TakeText(out));
        EXPECT_EQ(round, SoftHsmToken::PinCount()) << "each request logs in anew";
    }
    const std::vector<PdfsigEntry> entries = Pdfsig(pdf);
    ASSERT_EQ(2u, entries.size());
    for (const PdfsigEntry& e : entries) EXPECT_EQ("Signature is Valid.", e.validation);
    EXPECT_TRUE(entries[1].total);
    EXPECT_TRUE(QpdfChecks(pdf));
    PelCloseCertStore(store);
}
