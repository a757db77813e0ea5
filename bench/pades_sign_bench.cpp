// The PAdES engine on documents of about 1 MB and 50 MB, each beside its
// floor in the same binary:
// - PAdES-BES signing (open from disk, reserve, digest of the byte ranges,
//   CAdES signature, fill /Contents, write to disk) against OpenSSL's
//   CMS_sign over the same file's bytes read from disk;
// - opening a signed document of that size and listing and grading its
//   signatures against reading its bytes from disk;
// - opening a document of 300 000 small objects and 20 or 100 signed
//   revisions and listing and grading its signatures, against reading the
//   file and hashing every signature's byte ranges (what a verifier of
//   their digests does);
// - verifying a long-term document (a signature, then an update adding a
//   security store) whose page has six content streams that inflate to
//   2 MiB each, against reading the file and a SHA-256 over its bytes,
//   and against verifying the same signature without the update: the
//   judgement of the whole document reads the page's content no further
//   than the budget for decoding a stream of its size, a piece at a time.
// Counters: the ratio of the engine's CPU time to the floor's, and the peak
// resident memory the step added, over the document's size.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchDocuments.h"
#include "BenchSupport.h"
#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorpades2/QORPades2.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignedPdf.h"
#include "qorpades2/SignerPades.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace benchsupport;
using namespace QORPades2Lib;

namespace {

struct Engine {
    Engine() { QORPades2_Initialize(1, 0); }
};

qorstd::QORStringW Wide(const std::string& s) { return qorstd::QORStringW(std::wstring(s.begin(), s.end()).c_str()); }

// The engine's signer over the benchmark key.
struct EngineSigner {
    QORCrypt2Lib::SignerCades cades;
    QORPDFCoreLib::PDFSignerSig pdf{QORPDFCoreLib::PDFSignerSig::cptPadesBes};
    SignerPadesBES bes;
    EngineSigner() {
        QORCrypt2Lib::X509Certificate cert(Key().cert);
        std::unique_ptr<QORCrypt2Lib::CryptKey> key(QORCrypt2Lib::CryptKey::CreateKey(Key().key));
        cert.SetPrivateKey(key.get());
        cades.m_certificate = cert;
        cades.m_eHashAlgorithm = QORCrypt2Lib::CryptHash::cptHashSHA256;
        cades.m_eIncludeCertificates = QORCrypt2Lib::SignerCms::cptIncludeSigner;
        pdf.SetSignatureAppearance(QORPDFCoreLib::PDFSigAppInvisible());
        bes._signerCades = &cades;
        bes._pdfSigner = &pdf;
    }
};

// The floor: the file read from disk and a detached CMS over all of it.
size_t FloorSign(const std::string& path) {
    const FileBytes bytes = ReadAll(path);
    BIO* data = BIO_new_mem_buf(bytes.data.get(), static_cast<int>(bytes.size));
    CMS_ContentInfo* cms = CMS_sign(Key().cert, Key().key, nullptr, data, CMS_DETACHED | CMS_BINARY);
    BIO_free(data);
    const int n = i2d_CMS_ContentInfo(cms, nullptr);
    CMS_ContentInfo_free(cms);
    return static_cast<size_t>(n);
}

std::string Input(int megabytes) {
    return WriteTemp("pades-" + std::to_string(megabytes) + ".pdf",
                     SizedDocument(static_cast<size_t>(megabytes) << 20, false));
}

void Report(benchmark::State& state, double total, double floor, long peakKb, double fileSize) {
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor * 1e3 / n;
    state.counters["engine_ms"] = total * 1e3 / n;
    state.counters["ratio_to_floor"] = total / floor;
    state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
    state.counters["peak_over_doc"] = static_cast<double>(peakKb) * 1024.0 / fileSize;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileSize));
}

void BM_PadesBesSign(benchmark::State& state) {
    static Engine engine;
    const int megabytes = static_cast<int>(state.range(0));
    const std::string input = Input(megabytes);
    const std::string output = input + ".signed.pdf";
    const double fileSize = static_cast<double>(ReadAll(input).size);
    EngineSigner signer;
    double total = 0, floor = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The floor runs beside each iteration, so both see the machine alike.
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(FloorSign(input)); });
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        try {
            SignedPades doc;
            doc.m_repairXRef = 1;
            doc.DecodeFile(Wide(input));
            doc.Sign(&signer.bes);
            doc.EncodeFile(Wide(output));
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("signing failed");
            break;
        }
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
    }
    if (state.iterations() == 0 || floor <= 0) return;
    Report(state, total, floor, peak, fileSize);
}
BENCHMARK(BM_PadesBesSign)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpenAndEnumerate(benchmark::State& state) {
    static Engine engine;
    const int megabytes = static_cast<int>(state.range(0));
    const std::string input = Input(megabytes);
    const std::string path = input + ".enumerate.pdf";
    {
        // Two signatures: the newest is graded against the older one.
        EngineSigner signer;
        SignedPades doc;
        doc.DecodeFile(Wide(input));
        doc.Sign(&signer.bes);
        doc.EncodeFile(Wide(path));
        SignedPades again;
        again.DecodeFile(Wide(path));
        again.Sign(&signer.bes);
        again.EncodeFile(Wide(path));
    }
    const double fileSize = static_cast<double>(ReadAll(path).size);
    double total = 0, floor = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(ReadAll(path).data.get()); });
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        SignedPades doc;
        doc.DecodeFile(Wide(path));
        if (doc.GetSignatures().GetSize() != 2) {
            state.SkipWithError("signatures not listed");
            break;
        }
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
    }
    if (state.iterations() == 0 || floor <= 0) return;
    Report(state, total, floor, peak, fileSize);
}
BENCHMARK(BM_OpenAndEnumerate)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(5);

// A document of `objects` small objects and `revisions` revisions after
// it, each adding a PAdES-Basic signature (a detached CMS that OpenSSL makes
// over the revision's byte ranges) whose range covers its own revision,
// and listing every field so far in the catalog's form.
std::string ManySignedRevisions(int objects, int revisions) {
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<size_t> offsets(3 + static_cast<size_t>(objects), 0);
    auto object = [&](size_t number, const std::string& body) {
        if (number >= offsets.size()) offsets.resize(number + 1, 0);
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto row = [&](size_t number) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n\r\n", offsets[number]);
        return std::string(line);
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>");
    for (int i = 4; i < objects + 3; ++i) object(static_cast<size_t>(i), "<< /N " + std::to_string(i) + " >>");
    offsets.resize(static_cast<size_t>(objects) + 3);
    size_t prev = pdf.size();
    AppendXRefTable(pdf, offsets, "");
    const size_t contentsBytes = 4096;
    const std::string placeholder = "[0000000000 0000000000 0000000000 0000000000]";
    std::string fields;
    for (int k = 0; k < revisions; ++k) {
        const size_t signature = static_cast<size_t>(objects) + 3 + 2 * static_cast<size_t>(k);
        const size_t field = signature + 1;
        const size_t start = pdf.size();
        object(signature, "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /ByteRange " +
                              placeholder + " /Contents <" + std::string(2 * contentsBytes, '0') + "> >>");
        const size_t gap = pdf.find(" /Contents <", start) + 11;
        const size_t after = gap + 2 * contentsBytes + 2;
        object(field, "<< /FT /Sig /T (s" + std::to_string(k) + ") /V " + std::to_string(signature) + " 0 R >>");
        fields += std::to_string(field) + " 0 R ";
        object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] /SigFlags 3 >> >>");
        const size_t section = pdf.size();
        pdf += "xref\n0 2\n0000000000 65535 f\r\n" + row(1) + std::to_string(signature) + " 2\n" + row(signature) +
               row(field) + "trailer\n<< /Size " + std::to_string(field + 1) + " /Root 1 0 R /Prev " +
               std::to_string(prev) + " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
        prev = section;
        char range[64];
        std::snprintf(range, sizeof range, "[%010d %010zu %010zu %010zu]", 0, gap, after, pdf.size() - after);
        pdf.replace(pdf.find(placeholder, start), placeholder.size(), range);
        const std::string covered = pdf.substr(0, gap) + pdf.substr(after);
        BIO* data = BIO_new_mem_buf(covered.data(), static_cast<int>(covered.size()));
        CMS_ContentInfo* cms = CMS_sign(Key().cert, Key().key, nullptr, data, CMS_DETACHED | CMS_BINARY);
        BIO_free(data);
        unsigned char* der = nullptr;
        const int n = i2d_CMS_ContentInfo(cms, &der);
        CMS_ContentInfo_free(cms);
        static const char hex[] = "0123456789ABCDEF";
        for (int i = 0; i < n && static_cast<size_t>(i) < contentsBytes; ++i) {
            pdf[gap + 1 + 2 * static_cast<size_t>(i)] = hex[der[i] >> 4];
            pdf[gap + 2 + 2 * static_cast<size_t>(i)] = hex[der[i] & 15];
        }
        OPENSSL_free(der);
    }
    return pdf;
}

// The floor of a listing: the file read from disk and the SHA-256 of every
// signature's byte ranges, as a verifier of their digests computes them.
size_t FloorRangeDigests(const std::string& path) {
    const FileBytes bytes = ReadAll(path);
    const unsigned char* data = bytes.data.get();
    const std::string_view text(reinterpret_cast<const char*>(data), bytes.size);
    size_t digests = 0;
    for (size_t at = text.find("/ByteRange ["); at != std::string_view::npos; at = text.find("/ByteRange [", at + 1)) {
        unsigned long long a = 0, b = 0, c = 0, d = 0;
        if (std::sscanf(text.data() + at, "/ByteRange [%llu %llu %llu %llu", &a, &b, &c, &d) != 4) continue;
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
        EVP_DigestUpdate(ctx, data + a, b);
        EVP_DigestUpdate(ctx, data + c, d);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        ++digests;
    }
    return digests;
}

// Opening a document of 300 000 small objects and many signed revisions,
// listing and grading its signatures, beside the floor of a verifier of
// their digests: reading the file and hashing every signature's ranges.
void BM_ListManySignedRevisions(benchmark::State& state) {
    static Engine engine;
    const int revisions = static_cast<int>(state.range(0));
    const std::string path =
        WriteTemp("pades-revisions-" + std::to_string(revisions) + ".pdf", ManySignedRevisions(300000, revisions));
    const double fileSize = static_cast<double>(ReadAll(path).size);
    double total = 0, floor = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(FloorRangeDigests(path)); });
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        SignedPades doc;
        doc.m_repairXRef = 1;
        doc.DecodeFile(Wide(path));
        const auto& listed = doc.GetSignatures();
        size_t graded = 0;
        for (size_t i = 0; i < listed.GetSize(); ++i)
            if (Signature::IsPadesBasic(listed.GetAt(i))) ++graded;
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
        if (graded != static_cast<size_t>(revisions)) {
            state.SkipWithError("signatures not listed as sound");
            break;
        }
    }
    if (state.iterations() == 0 || floor <= 0) return;
    Report(state, total, floor, peak, fileSize);
}
BENCHMARK(BM_ListManySignedRevisions)->Arg(20)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

// zlib-format deflate of `count` zero bytes.
std::string DeflatedZeros(size_t count) {
    z_stream z = {};
    deflateInit(&z, 9);
    static const unsigned char zeros[1 << 16] = {};
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0 && count > 0) {
            const size_t n = std::min(count, sizeof(zeros));
            z.next_in = const_cast<unsigned char*>(zeros);
            z.avail_in = static_cast<uInt>(n);
            count -= n;
        }
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        status = deflate(&z, count == 0 && z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
        out.append(reinterpret_cast<char*>(buffer.data()), buffer.size() - z.avail_out);
    }
    deflateEnd(&z);
    return out;
}

// One page whose six content streams each inflate to 2 MiB, a thousand
// times their data, together near the most a judgement decodes of the
// contents of a file of their size (more is refused: streams of 255 MiB
// are no longer signed), signed by the engine (a copy beside the input,
// ".signed.pdf"), then an update adding the signer's certificate to the
// store (at the path returned).
std::string LongTermBombDocument() {
    const std::string bomb = DeflatedZeros(size_t(2) << 20);
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets(10, 0);
    auto obj = [&](unsigned int n, const std::string& body) {
        offsets[n] = pdf.size();
        pdf += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    };
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>");
    for (unsigned int n = 4; n <= 9; ++n)
        obj(n,
            "<< /Length " + std::to_string(bomb.size()) + " /Filter /FlateDecode >>\nstream\n" + bomb + "\nendstream");
    AppendXRefTable(pdf, offsets, "");
    const std::string input = WriteTemp("pades-bomb.pdf", pdf);
    const std::string path = input + ".lt.pdf";
    {
        EngineSigner signer;
        SignedPades doc;
        doc.DecodeFile(Wide(input));
        doc.Sign(&signer.bes);
        doc.EncodeFile(Wide(path));
        doc.EncodeFile(Wide(input + ".signed.pdf"));
    }
    QORPDFCoreLib::PDFFile file;
    file.OpenFile(Wide(path));
    unsigned char* der = nullptr;
    const int n = i2d_X509(Key().cert, &der);
    file.m_doc->GetDSS()->AddCert(qorstd::QORArray<unsigned char>(der, static_cast<size_t>(n)), true);
    OPENSSL_free(der);
    file.WriteFile(Wide(path));
    return path;
}

// The floor: the file read from disk and its SHA-256.
size_t FloorDigest(const std::string& path) {
    const FileBytes bytes = ReadAll(path);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data.get(), bytes.size, digest, &length, EVP_sha256(), nullptr);
    return length;
}

void BM_VerifyLongTermOverInflatingPage(benchmark::State& state) {
    static Engine engine;
    const std::string path = LongTermBombDocument();
    const std::string twin = TempDir() + "/pades-bomb.pdf.signed.pdf";
    const double fileSize = static_cast<double>(ReadAll(path).size);
    QORCrypt2Lib::X509MemoryStore trust;
    trust.AddCertificate(QORCrypt2Lib::X509Certificate(Key().cert));
    QORCrypt2Lib::X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.RevocationOption = 0;
    policy.ChainBuildMode = 0x4;
    QORCrypt2Lib::VerifierCades cades;
    cades.SetChainPolicy(&policy);
    VerifierPades verifier;
    verifier._verifierCades = &cades;
    double total = 0, floor = 0, alone = 0;
    long peak = 0;
    bool whole = false;
    for (auto _ : state) {
        state.PauseTiming();
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(FloorDigest(path)); });
        // The same signature without the update after it: its verification
        // reads no page's content.
        {
            const double start = CpuSeconds();
            SignedPades doc;
            doc.DecodeFile(Wide(twin));
            doc.Verify(verifier, 0L);
            alone += CpuSeconds() - start;
            if (doc.GetSignatures().GetSize() != 1 ||
                dynamic_cast<SignatureError*>(doc.GetLastSignature()) != nullptr) {
                state.SkipWithError("the signature alone did not verify");
                break;
            }
        }
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        SignedPades doc;
        doc.DecodeFile(Wide(path));
        doc.Verify(verifier, 0L);
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
        // Whether the update was found to add validation data alone.
        whole = doc.GetSignatures().GetSize() == 1 && dynamic_cast<SignatureError*>(doc.GetLastSignature()) == nullptr;
    }
    if (state.iterations() == 0 || floor <= 0 || alone <= 0) return;
    Report(state, total, floor, peak, fileSize);
    state.counters["alone_ms"] = alone * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio_to_alone"] = total / alone;
    state.counters["whole_but_validation_data"] = whole ? 1 : 0;
}
BENCHMARK(BM_VerifyLongTermOverInflatingPage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
