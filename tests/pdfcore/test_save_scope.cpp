// What a save writes and what it leaves alone: objects that were only read
// (in any revision, of any class) are neither copied nor written; the
// signed ranges are read where they lie.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CryptHash.h"
#include "PDFFontType0.h"
#include "PdfCoreTestSupport.h"
#include "RawPdf.h"
#include "SigningSupport.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// A one-page document whose page uses a Type0 font (with its descendant
// and descriptor), as composite-font documents carry them.
std::string FontDocument() {
    pdftest::RawPdf pdf;
    pdf.Obj(1, "<< /Type /Catalog /Pages 2 0 R >>")
        .Obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>")
        .Obj(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> "
             "/Contents 4 0 R >>")
        .Stream(4, "", "BT /F1 12 Tf 10 10 Td <0001> Tj ET")
        .Obj(5, "<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /DescendantFonts [6 0 R] >>")
        .Obj(6,
             "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 >>")
        .Obj(7,
             "<< /Type /FontDescriptor /FontName /Sample /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
             "/Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >>");
    return pdf.Finish("/Root 1 0 R");
}

// Object headers ("n 0 obj") in a piece of a file.
int ObjectHeaders(const std::string& bytes) {
    int count = 0;
    for (size_t at = bytes.find(" 0 obj"); at != std::string::npos; at = bytes.find(" 0 obj", at + 1)) ++count;
    return count;
}

// Reading the fonts of a document (each revision as the reader walks them)
// and then saving or signing the same open document: the save writes the
// changed object only and never copies the font objects it happened to
// load, which cannot be copied at all.
TEST(PdfSaveScope, ObjectsOnlyReadAreNeitherCopiedNorWritten) {
    const std::string input = FontDocument();
    const std::string dir = pdftest::ScratchDir("save-scope");
    struct Case {
        const char* name;
        int readRevision;  // where the fonts are read
        bool sign;
    } cases[] = {
        {"fonts read in the stored revision, then saved", 0, false},
        {"fonts read in the stored revision, then signed", 0, true},
        {"fonts read in the newest view, then saved", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PDFFile file;
        file.OpenBuffer(pdftest::Array(input));
        PDFDoc* doc = file.m_doc;
        for (unsigned int n = 1; n <= 7; ++n) doc->GetObject(n, c.readRevision, true);
        ASSERT_NE(PDFFontType0::ResolvePDFFontType0(doc->GetObject(5, c.readRevision, true), doc), nullptr);
        std::string out;
        if (c.sign) {
            PDFSignerSig signer(PDFSignerSig::cptPadesBes);
            signer.SetSignatureAppearance(PDFSigAppInvisible());
            signer.SetContentsByteSize(8000);
            PDFSignatureInfo info = doc->PrepareSignature(signer);
            Bytes cms = pdftest::DetachedCms(dir, info.GetSignedBytes());
            info.SetSignatureContents(cms);
            out = dir + "/signed.pdf";
            file.WriteFile(pdftest::Wide(out));
            EXPECT_EQ(pdftest::Verify(out).valid, 1) << pdftest::Verify(out).text;
        } else {
            PDFDictionary* root = doc->GetRoot(-1);
            root->SetDictEntry<PDFInteger, int>(QORStringW(L"Marked"), 1, true);
            file.SaveChangesIncrementally();
            const std::string saved = pdftest::Bytes(file.m_fileBytes);
            ASSERT_EQ(saved.compare(0, input.size(), input), 0);
            EXPECT_EQ(ObjectHeaders(saved.substr(input.size())), 1) << saved.substr(input.size());
            out = dir + "/saved.pdf";
            pdftest::WriteFile(out, saved);
        }
        std::string check;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + out + "'", &check), 0) << check;
    }
}

// Saves chain on the one buffer: the second save follows the first, every
// earlier byte stays as it was, and the reopened result reads both changes.
TEST(PdfSaveScope, ChainedSavesAppendToTheOneBuffer) {
    const std::string input = FontDocument();
    PDFFile file;
    file.OpenBuffer(pdftest::Array(input));
    std::string before = input;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        PDFDictionary* root = file.m_doc->GetRoot(-1);
        root->SetDictEntry<PDFInteger, int>(QORStringW(L"Round"), round, true);
        file.SaveChangesIncrementally();
        const std::string now = pdftest::Bytes(file.m_fileBytes);
        ASSERT_GT(now.size(), before.size());
        EXPECT_EQ(now.compare(0, before.size(), before), 0);
        EXPECT_EQ(ObjectHeaders(now.substr(before.size())), 1);
        // The document still reads its input where it was.
        EXPECT_NE(file.m_doc->GetObject(7, 0, true), file.m_doc->GetNullObj());
        before = now;
    }
    PDFFile reopened;
    reopened.OpenBuffer(file.m_fileBytes);
    PDFInteger* round =
        PDFInteger::ResolveInteger(reopened.m_doc->GetRoot(-1)->GetDictEntry(QORStringW(L"Round")), reopened.m_doc);
    ASSERT_NE(round, nullptr);
    EXPECT_EQ(round->GetValue(), 3);
    EXPECT_EQ(reopened.m_doc->GetTotalRevisionCount(), 4u);
}

// A buffer handed over is kept as it is, and the document reads it there:
// opening copies nothing, and the output grows in the same buffer.
TEST(PdfSaveScope, HandedOverBufferIsTheDocumentsOwn) {
    Bytes bytes = pdftest::Array(FontDocument());
    bytes.Reserve(bytes.GetSize() + 65536);
    const unsigned char* storage = bytes.GetData();
    PDFFile file;
    file.OpenBuffer(std::move(bytes));
    EXPECT_EQ(file.m_fileBytes.GetData(), storage);
    EXPECT_EQ(bytes.GetSize(), 0u);
    PDFDictionary* root = file.m_doc->GetRoot(-1);
    root->SetDictEntry<PDFInteger, int>(QORStringW(L"Marked"), 1, true);
    file.SaveChangesIncrementally();
    EXPECT_EQ(file.m_fileBytes.GetData(), storage);
}

// Every road into a document keeps the bytes it was given and room behind
// them: a regular file (read where the system holds it), a pipe (read to its
// end), a buffer handed over without spare room and a copied one. Chained
// saves then never move the document, the output can replace the very file
// it was opened from, and qpdf reads the result.
TEST(PdfSaveScope, EveryOpeningRoadLeavesRoomForTheSaves) {
    const std::string input = FontDocument();
    const std::string dir = pdftest::ScratchDir("opening-roads");
    const struct {
        const char* name;
        std::function<void(PDFFile&, const std::string& path)> open;
    } roads[] = {
        {"regular file",
         [&](PDFFile& file, const std::string& path) {
             pdftest::WriteFile(path, input);
             file.OpenFile(pdftest::Wide(path));
         }},
        {"pipe",
         [&](PDFFile& file, const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
             std::thread writer([&] {
                 std::ofstream out(path, std::ios::binary);
                 out.write(input.data(), static_cast<std::streamsize>(input.size()));
             });
             try {
                 file.OpenFile(pdftest::Wide(path));
             } catch (...) {
                 writer.join();
                 throw;
             }
             writer.join();
             ::unlink(path.c_str());
         }},
        {"handed-over buffer without room",
         [&](PDFFile& file, const std::string&) {
             Bytes bytes = pdftest::Array(input);
             ASSERT_EQ(bytes.GetCapacity(), bytes.GetSize());
             file.OpenBuffer(std::move(bytes));
         }},
        {"copied buffer", [&](PDFFile& file, const std::string&) { file.OpenBuffer(pdftest::Array(input)); }},
    };
    int index = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string path = dir + "/road" + std::to_string(index++) + ".pdf";
        PDFFile file;
        road.open(file, path);
        ASSERT_TRUE(file.m_opened);
        EXPECT_EQ(pdftest::Bytes(file.m_fileBytes), input);
        EXPECT_GE(file.m_fileBytes.GetCapacity(), input.size() + (size_t(64) << 10));
        const unsigned char* storage = file.m_fileBytes.GetData();
        file.m_doc->GetRoot(-1)->SetDictEntry<PDFInteger, int>(QORStringW(L"Round"), 1, true);
        file.SaveChangesIncrementally();
        // The second save is the write's own, over the input's path.
        file.m_doc->GetRoot(-1)->SetDictEntry<PDFInteger, int>(QORStringW(L"Round"), 2, true);
        file.WriteFile(pdftest::Wide(path));
        EXPECT_EQ(file.m_fileBytes.GetData(), storage);
        const std::string saved = pdftest::Bytes(file.m_fileBytes);
        EXPECT_EQ(saved.compare(0, input.size(), input), 0);
        EXPECT_TRUE(pdftest::ReadFile(path) == saved);
        // The document still reads its input after its file was replaced.
        EXPECT_NE(file.m_doc->GetObject(7, 0, true), file.m_doc->GetNullObj());
        std::string check;
        EXPECT_EQ(pdftest::Run("qpdf --check '" + path + "'", &check), 0) << check;
    }
}

// The digest of the signed ranges, computed in place, equals OpenSSL's
// digest over the bytes GetSignedBytes copies out, for every algorithm.
TEST(PdfSaveScope, InPlaceDigestOfTheSignedRanges) {
    PDFFile file;
    file.OpenBuffer(pdftest::Array(FontDocument()));
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(4000);
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    const Bytes copied = info.GetSignedBytes();
    size_t total = 0;
    int ranges = 0;
    info.ForEachSignedRange([&](const unsigned char* data, size_t size) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), pdftest::Bytes(copied).substr(total, size));
        total += size;
        ++ranges;
    });
    EXPECT_EQ(ranges, 2);
    EXPECT_EQ(total, copied.GetSize());
    for (const char* name : {"SHA1", "SHA256", "SHA384", "SHA512"}) {
        SCOPED_TRACE(name);
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        EVP_Digest(copied.GetData(), copied.GetSize(), md, &n, EVP_get_digestbyname(name), nullptr);
        const Bytes digest = info.DigestSignedBytes(CryptHash::GetHashAlgorithmByName(name));
        EXPECT_EQ(pdftest::Bytes(digest), std::string(reinterpret_cast<const char*>(md), n));
    }
    EXPECT_EQ(pdftest::ErrorNumberOf([&] { info.DigestSignedBytes(99); }), ERR_DIGEST_FAILED);
}

}  // namespace
