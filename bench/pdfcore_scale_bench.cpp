// How the PDF core scales with the size of a document, each case beside its
// floor in the same binary:
// - the whole signing path (open from disk, prepare, digest of the ranges,
//   detached CMS, set, write) against OpenSSL's CMS_sign over the same
//   file's bytes read from disk, on documents of about 1 MB and 50 MB with
//   a classic table, with a cross-reference stream, and with one content
//   stream of the whole size as the last object (the check for an input
//   that ends inside an object reads from that object's header to the
//   end); beside it, the judgement of the input read one way (the
//   comparison with every rebuild's reading, which runs on every document,
//   and that end check) and the reading back of the signed output as an
//   input, each on its own;
// - signing a page whose one uncompressed content stream is about 60 MB,
//   read from its table alone and behind bytes before its header (outside
//   the grammar): the ratio of the two, and each one's peak over the file;
// - adding objects to documents of 1 000 and 100 000 objects;
// - opening, walking and saving a document whose object stream holds one
//   array of many nulls;
// - finding object headers, as rebuilding readers find them, in hostile
//   bytes (one run of digits, "1 1 obj" repeated, lines of one digit) of
//   1 and 8 MB: the time per byte stays flat;
// - signing small documents whose numbers stand far apart (one free row of
//   number 4 000 000, a trailer's /Size 4 000 000, 150 free rows 16 000
//   apart) and one of 4 000 small updates whose /Prev misses its section
//   by one byte, against pdfsig reading the same file (its CPU time as a
//   child process): the cost follows the bytes, not the numbers;
// - signing files of a few kilobytes whose cross-reference stream lists
//   12 to 16 million rows no object stands behind, beside pdfsig: they are
//   refused (a file lists at most so many objects for each of its bytes)
//   once the stream is inflated, before any record is made for a row;
// - signing a document whose catalog reaches 2 000 and 20 000 objects that
//   do not parse, beside pdfsig: each such object costs what it holds, not
//   another pass over the whole input;
// - signing valid documents of 100 000 small objects (one page whose
//   resources reach them) and of 10 000 pages, each behind a classic table
//   and fully compressed, beside pdfsig reading the same file: the core's
//   part of what a host pays, phase by phase (open with repair as the C
//   interface opens, prepare, CMS and set, write, and the output opened
//   again with its signatures listed).
// - the content rule: its lexer over 8 MB of a manual's decoded text beside
//   a plain tokenizer pass over the same bytes (MB/s of each), and the
//   judgement of 2 000 pages each drawing a form and a tiling pattern
//   beside its twin whose text stands on the pages (within twice).
// Counters: the ratio of the library's time to the floor's, and the peak
// resident memory the step added, over the document's size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchDocuments.h"
#include "BenchScaleDocuments.h"
#include "BenchSupport.h"
#include "MemoryStream.h"
#include "PDFContentOperators.h"
#include "PDFTokenizer.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/QORPDFCore.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"

using namespace QORPDFCoreLib;
using namespace benchsupport;
typedef qorstd::QORArray<unsigned char> Bytes;

namespace {

struct Library {
    Library() { QORPDFCore_Initialize(); }
};

// ---- documents

// A document of `count` small objects besides the catalog and its page.
std::string MakeManyObjects(int count) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets(4 + count, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    object(3, "<< /Type /Page /Parent 2 0 R >>");
    for (int i = 0; i < count; ++i) object(4 + i, std::to_string(i));
    AppendXRefTable(pdf, offsets, "");
    return pdf;
}

// One object stream holding object 4, an array of `nulls` nulls, Flate
// compressed into a few kilobytes.
std::string MakeNullArray(int nulls) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<XRefRow> rows;
    rows.push_back({0, 0, 65535});
    auto object = [&](const std::string& body) {
        rows.push_back({1, static_cast<unsigned int>(pdf.size()), 0});
        pdf += std::to_string(rows.size() - 1) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R /Big 4 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    object("<< /Type /Page /Parent 2 0 R >>");
    rows.push_back({2, 5, 0});
    std::string content = "4 0 ";
    const size_t first = content.size();
    content += "[";
    for (int i = 0; i < nulls; ++i) content += "null ";
    content += "]";
    std::vector<unsigned char> packed(compressBound(content.size()));
    uLongf n = packed.size();
    compress2(packed.data(), &n, reinterpret_cast<const unsigned char*>(content.data()), content.size(), 9);
    object("<< /Type /ObjStm /N 1 /First " + std::to_string(first) + " /Filter /FlateDecode /Length " +
           std::to_string(n) + " >>\nstream\n" + std::string(reinterpret_cast<char*>(packed.data()), n) +
           "\nendstream");
    AppendXRefStream(pdf, rows);
    return pdf;
}

Bytes Der(CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    Bytes out(der, n > 0 ? static_cast<size_t>(n) : 0);
    OPENSSL_free(der);
    return out;
}

// The floor: the file read from disk and a detached CMS over all of it.
Bytes FloorSign(const std::string& path) {
    const FileBytes bytes = ReadAll(path);
    BIO* data = BIO_new_mem_buf(bytes.data.get(), static_cast<int>(bytes.size));
    CMS_ContentInfo* cms = CMS_sign(Key().cert, Key().key, nullptr, data, CMS_DETACHED | CMS_BINARY);
    BIO_free(data);
    Bytes out = Der(cms);
    CMS_ContentInfo_free(cms);
    return out;
}

// A detached CMS over the signature's byte ranges, fed from where the
// bytes lie.
Bytes SignRanges(const PDFSignatureInfo& info) {
    CMS_ContentInfo* cms =
        CMS_sign(Key().cert, Key().key, nullptr, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL | CMS_STREAM);
    // Detached: the content goes nowhere but through the digest.
    CMS_set_detached(cms, 1);
    BIO* sink = CMS_dataInit(cms, nullptr);
#ifdef PELMORA_BENCH_OLD_API
    const Bytes signedBytes = info.GetSignedBytes();
    BIO_write(sink, signedBytes.GetData(), static_cast<int>(signedBytes.GetSize()));
#else
    info.ForEachSignedRange([sink](const unsigned char* data, size_t size) {
        while (size != 0) {
            const int chunk = static_cast<int>(std::min<size_t>(size, 1u << 30));
            BIO_write(sink, data, chunk);
            data += chunk;
            size -= static_cast<size_t>(chunk);
        }
    });
#endif
    (void)BIO_flush(sink);
    CMS_dataFinal(cms, sink);
    BIO_free_all(sink);
    Bytes out = Der(cms);
    CMS_ContentInfo_free(cms);
    return out;
}

// ---- the signing path

void BM_SignPath(benchmark::State& state) {
    static Library library;
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const bool xrefStream = state.range(1) == 1;
    const bool oneStream = state.range(1) == 2;
    // One page whose content is the whole document: its stream is the last
    // object before the table.
    auto oneStreamDocument = [size] {
        std::string text;
        for (int i = 0; text.size() < size; ++i)
            text += std::to_string(i % 600) + " 0 Td (W" + std::to_string(i) + ") Tj\n";
        return PagesDocument(
            1, [&text](int) { return text; }, false);
    };
    const std::string input = WriteTemp(std::string("sign-") + std::to_string(state.range(0)) +
                                            (oneStream    ? "-onestream"
                                             : xrefStream ? "-stream"
                                                          : "-table") +
                                            ".pdf",
                                        oneStream ? oneStreamDocument() : SizedDocument(size, xrefStream));
    const std::string output = input + ".signed.pdf";
    const double fileSize = static_cast<double>(ReadAll(input).size);
    // The floor runs beside each iteration, so that both see the machine in
    // the same state; the signer's key is made before either is timed.
    Key();
    double floor = 0;

    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    double total = 0;
    double phases[4] = {0, 0, 0, 0};  // open, prepare, CMS and set, write
    double judged = 0, readBack = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(FloorSign(input).GetData()); });
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        try {
            PDFFile file;
            file.OpenFile(QORStringW(std::wstring(input.begin(), input.end()).c_str()));
            const double opened = CpuSeconds();
            PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
            const double prepared = CpuSeconds();
            Bytes cms = SignRanges(info);
            info.SetSignatureContents(cms);
            const double signedAt = CpuSeconds();
            file.WriteFile(QORStringW(std::wstring(output.begin(), output.end()).c_str()));
            phases[0] += opened - start;
            phases[1] += prepared - opened;
            phases[2] += signedAt - prepared;
            phases[3] += CpuSeconds() - signedAt;
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("signing failed");
            break;
        }
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
        // Each judgement on its own, outside the signing's time: the input
        // opened and judged read one way, and the signed output read back
        // the way the signing reads it (opened, judged, its signatures
        // listed).
        state.PauseTiming();
        for (const std::string* path : {&input, &output}) {
            const bool back = path == &output;
            const double begun = CpuSeconds();
            PDFFile file;
            file.OpenFile(QORStringW(std::wstring(path->begin(), path->end()).c_str()));
            const double opened = CpuSeconds();
            QORStringW why;
            if (file.m_doc->IsAmbiguous(&why)) state.SkipWithError("read two ways");
            if (back) benchmark::DoNotOptimize(file.m_doc->GetSignatures().GetSize());
            (back ? readBack : judged) += CpuSeconds() - (back ? begun : opened);
        }
        state.ResumeTiming();
    }
    if (state.iterations() == 0) return;
    const double mean = total / static_cast<double>(state.iterations());
    floor /= static_cast<double>(state.iterations());
    judged /= static_cast<double>(state.iterations());
    readBack /= static_cast<double>(state.iterations());
    state.counters["judge_ms"] = judged * 1e3;
    state.counters["judge_over_floor"] = judged / floor;
    state.counters["readback_ms"] = readBack * 1e3;
    state.counters["readback_over_floor"] = readBack / floor;
    state.counters["floor_ms"] = floor * 1e3;
    state.counters["ratio_to_floor"] = mean / floor;
    const char* names[4] = {"open_ms", "prepare_ms", "cms_ms", "write_ms"};
    for (int i = 0; i < 4; ++i) state.counters[names[i]] = phases[i] * 1e3 / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_over_doc"] = static_cast<double>(peak) * 1024.0 / fileSize;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(fileSize));
}
BENCHMARK(BM_SignPath)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 2})
    ->Args({50, 0})
    ->Args({50, 1})
    ->Args({50, 2})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// ---- a large content outside the grammar beside its twin inside it

// Signs the file at `input` as BM_SignPath does; its CPU seconds, and the
// peak resident memory the signing added in kB.
double SignOnce(const std::string& input, long& peakKb) {
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    ResetPeak();
    const long before = CurrentRssKb();
    const double start = CpuSeconds();
    PDFFile file;
    file.m_repairXRef = true;
    file.OpenFile(QORStringW(std::wstring(input.begin(), input.end()).c_str()));
    PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
    Bytes cms = SignRanges(info);
    info.SetSignatureContents(cms);
    const std::string output = input + ".signed.pdf";
    file.WriteFile(QORStringW(std::wstring(output.begin(), output.end()).c_str()));
    const double seconds = CpuSeconds() - start;
    peakKb = PeakRssKb() - before;
    return seconds;
}

// One page whose content is one uncompressed stream of about 60 MB, read
// from its table alone (the grammar's file) and behind bytes before its
// header (outside the grammar, where the accounting of the bytes runs too):
// the content's operators are read once, in place, by either; the twin
// outside costs within twice the one inside. With 1, the content is random
// bytes: strings that open in them and run on for megabytes, read for the
// references they may hide, cost no copy of their bytes.
void BM_LargeContentOutsideTheGrammar(benchmark::State& state) {
    static Library library;
    Key();
    const size_t size = size_t(60) << 20;
    std::string text;
    if (state.range(0) == 1) {
        std::mt19937 random(11);
        text.resize(size);
        for (char& c : text) c = static_cast<char>(random() & 0xFF);
    }
    for (int i = 0; text.size() < size; ++i)
        text += std::to_string(i % 600) + " 0 Td (W" + std::to_string(i) + ") Tj\n";
    const std::string inside = PagesDocument(
        1, [&text](int) { return text; }, false);
    const std::string insidePath = WriteTemp("content-60-inside.pdf", inside);
    // Offsets count from the header, as readers count them behind bytes
    // before it.
    const std::string outsidePath =
        WriteTemp("content-60-outside.pdf", "Content-Type: application/pdf\r\n\r\n" + inside);
    double in = 0, out = 0;
    long inPeak = 0, outPeak = 0;
    for (auto _ : state) {
        long peak = 0;
        try {
            in += SignOnce(insidePath, peak);
            inPeak = std::max(inPeak, peak);
            out += SignOnce(outsidePath, peak);
            outPeak = std::max(outPeak, peak);
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("signing failed");
            return;
        }
    }
    if (state.iterations() == 0 || in <= 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["inside_ms"] = in * 1e3 / n;
    state.counters["outside_ms"] = out * 1e3 / n;
    state.counters["outside_over_inside"] = out / in;
    state.counters["inside_peak_over_doc"] = static_cast<double>(inPeak) * 1024.0 / static_cast<double>(inside.size());
    state.counters["outside_peak_over_doc"] =
        static_cast<double>(outPeak) * 1024.0 / static_cast<double>(inside.size());
}
BENCHMARK(BM_LargeContentOutsideTheGrammar)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("random")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- adding objects: the cost of one new object whatever the document holds

void BM_AddObjects(benchmark::State& state) {
    static Library library;
    const int count = static_cast<int>(state.range(0));
    const std::string pdf = MakeManyObjects(count);
    const Bytes input(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    const int added = 1000;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PDFFile file;
        file.OpenBuffer(input);
        state.ResumeTiming();
        const double start = CpuSeconds();
        for (int i = 0; i < added; ++i) file.m_doc->CreateIndirectObj(PDFInteger::CreateDirect(i));
        total += CpuSeconds() - start;
        state.PauseTiming();
        benchmark::DoNotOptimize(file.m_doc);
        state.ResumeTiming();
    }
    state.counters["us_per_object"] = total * 1e6 / (static_cast<double>(state.iterations()) * added);
}
BENCHMARK(BM_AddObjects)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---- one array of many nulls in an object stream: open, walk, change one
// object, save

void BM_NullArray(benchmark::State& state) {
    static Library library;
    const int nulls = static_cast<int>(state.range(0));
    const std::string pdf = MakeNullArray(nulls);
    const Bytes input(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    // The floor: inflating the object stream with zlib.
    const double floor = MedianSeconds(3, [&] {
        std::vector<unsigned char> out(static_cast<size_t>(nulls) * 5 + 64);
        uLongf n = out.size();
        const size_t at = pdf.find("stream\n") + 7;
        uncompress(out.data(), &n, reinterpret_cast<const unsigned char*>(pdf.data()) + at, pdf.size() - at);
        benchmark::DoNotOptimize(out.data());
    });
    double total = 0;
    long peak = 0;
    size_t written = 0;
    for (auto _ : state) {
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        try {
            PDFFile file;
            file.OpenBuffer(input);
            for (unsigned int n = 1; n <= 5; ++n) benchmark::DoNotOptimize(file.m_doc->GetObject(n, -1, true));
            PDFDictionary* root = file.m_doc->GetRoot(-1);
            root->SetDictEntry<PDFInteger, int>(QORStringW(L"Changed"), 1, true);
            file.SaveChangesIncrementally();
            written = file.m_fileBytes.GetSize() - input.GetSize();
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("walk and save failed");
            break;
        }
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
    }
    if (state.iterations() == 0) return;
    state.counters["ratio_to_inflate"] = total / static_cast<double>(state.iterations()) / floor;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["saved_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_NullArray)->Arg(100000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_HeaderScan(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    const char* const units[] = {"7", "1 1 obj", "1\n"};
    std::string bytes;
    while (bytes.size() < size) bytes += units[state.range(1)];
    size_t found = 0;
    // The floor, beside each iteration: OpenSSL's SHA-256 over the same
    // bytes, the least a signature spends on them.
    double scan = 0, floor = 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        found = PDFTokenizer::FindObjectHeaders(bytes, PDFTokenizer::HeaderForm::kLines).size() +
                PDFTokenizer::FindObjectHeaders(bytes, PDFTokenizer::HeaderForm::kTokens).size();
        benchmark::DoNotOptimize(found);
        const auto middle = std::chrono::steady_clock::now();
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest);
        const auto end = std::chrono::steady_clock::now();
        scan += std::chrono::duration<double>(middle - start).count();
        floor += std::chrono::duration<double>(end - middle).count();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
    state.counters["headers"] = static_cast<double>(found);
    state.counters["ratio_to_sha256"] = floor > 0 ? scan / floor : 0;
}
BENCHMARK(BM_HeaderScan)->ArgsProduct({{1, 8}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// ---- numbers far apart, and a chain of sections missed by one byte

// Catalog, page tree and one page, then a classic table of them; `rows`
// follows the table's first subsection, `trailer` is the trailer's extra.
std::string FarNumbersDocument(const std::string& rows, const std::string& trailer) {
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets(4, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 500] >>");
    const size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f\r\n";
    char entry[32];
    for (int i = 1; i < 4; ++i) {
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", offsets[static_cast<size_t>(i)]);
        pdf += entry;
    }
    pdf += rows + "trailer\n<< /Root 1 0 R" + trailer + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// `updates` updates, each rewriting object 4 in a one-row section, whose
// /Prev names the byte after the start of the section before.
std::string MissedPrevDocument(int updates) {
    std::string pdf = FarNumbersDocument("", " /Size 5");
    size_t prev = pdf.rfind("xref\n0 4");
    for (int i = 0; i < updates; ++i) {
        const size_t object = pdf.size();
        pdf += "4 0 obj\n(update " + std::to_string(i) + ")\nendobj\n";
        const size_t xref = pdf.size();
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n\r\n", object);
        pdf += "xref\n4 1\n" + std::string(entry) + "trailer\n<< /Size 5 /Root 1 0 R /Prev " +
               std::to_string(prev + 1) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        prev = xref;
    }
    return pdf;
}

// Opens with repair (as the C interface does) and signs; a refusal counts
// as an answer too, and its time as the library's.
void SignBesideThePdfsigFloor(benchmark::State& state, const std::string& name, const std::string& pdf) {
    static Library library;
    const std::string input = WriteTemp(name, pdf);
    const std::string output = input + ".signed.pdf";
    Key();
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    double total = 0, floor = 0;
    long peak = 0;
    bool refused = false;
    for (auto _ : state) {
        state.PauseTiming();
        const double child = PdfsigSeconds(input);
        state.ResumeTiming();
        if (child < 0) {
            state.SkipWithError("pdfsig did not run");
            return;
        }
        floor += child;
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        try {
            PDFFile file;
            file.m_repairXRef = true;
            file.OpenFile(QORStringW(std::wstring(input.begin(), input.end()).c_str()));
            PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
            Bytes cms = SignRanges(info);
            info.SetSignatureContents(cms);
            file.WriteFile(QORStringW(std::wstring(output.begin(), output.end()).c_str()));
        } catch (const qorstd::QORException&) {
            refused = true;
        }
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
    }
    if (state.iterations() == 0) return;
    const double iterations = static_cast<double>(state.iterations());
    std::ifstream written(output, std::ios::binary | std::ios::ate);
    state.counters["input_bytes"] = static_cast<double>(pdf.size());
    state.counters["output_bytes"] = refused || !written ? 0 : static_cast<double>(written.tellg());
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["pdfsig_ms"] = floor * 1e3 / iterations;
    state.counters["ratio_to_pdfsig"] = floor > 0 ? total / floor : 0;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}

void BM_FarNumbers(benchmark::State& state) {
    std::string rows, trailer = " /Size 4";
    const char* name = "";
    switch (state.range(0)) {
        case 0:
            name = "far-free-row.pdf";
            rows = "4000000 1\n0000000000 00001 f\r\n";
            trailer = " /Size 4000001";
            break;
        case 1:
            name = "far-size.pdf";
            trailer = " /Size 4000000";
            break;
        default:
            name = "spread-free-rows.pdf";
            for (int i = 1; i <= 150; ++i) rows += std::to_string(i * 16000) + " 1\n0000000000 00001 f\r\n";
            trailer = " /Size 2400001";
            break;
    }
    state.SetLabel(name);
    SignBesideThePdfsigFloor(state, name, FarNumbersDocument(rows, trailer));
}
BENCHMARK(BM_FarNumbers)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(5);

// Catalog, page tree and one page at offsets below 256, then a
// cross-reference stream of `rows` (Flate-compressed) under /W [`widths`]
// and /Index [`index`]: a few kilobytes that decode to millions of rows.
std::string HugeIndexDocument(const std::string& widths, const std::vector<unsigned long>& index, size_t rowSize,
                              const std::string& head, size_t filler) {
    std::string pdf = "%PDF-1.5\n";
    std::vector<size_t> offsets(4, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[static_cast<size_t>(number)] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    object(1, "<</Type/Catalog/Pages 2 0 R>>");
    object(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>");
    object(3, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 500]>>");
    std::string rows = head;
    for (size_t i = 1; i < 4; ++i) {
        const size_t at = rows.find(static_cast<char>('0' + i));
        if (at != std::string::npos) rows[at] = static_cast<char>(offsets[i]);
    }
    rows.append(filler * rowSize, '\0');
    uLongf size = compressBound(static_cast<uLong>(rows.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(rows.data()),
              static_cast<uLong>(rows.size()), 9);
    packed.resize(size);
    std::string list;
    for (unsigned long v : index) list += (list.empty() ? "" : " ") + std::to_string(v);
    const size_t xref = pdf.size();
    pdf += "4 0 obj\n<</Type/XRef/Size " + std::to_string(index[index.size() - 2] + index.back()) + "/Root 1 0 R/W[" +
           widths + "]/Index[" + list + "]/Filter/FlateDecode/Length " + std::to_string(packed.size()) +
           ">>\nstream\n" + packed + "\nendstream\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A cross-reference stream whose /Index names 16 000 000 rows, free ones
// of three bytes, in-use ones of one byte (the type left to its default,
// offsets below 256), or 12 000 000 free rows in four far subsections.
void BM_HugeIndex(benchmark::State& state) {
    // Row 0 free, then the three objects; their offsets are filled in.
    const std::string freeHead("\0\0\xff\x01\x31\0\x01\x32\0\x01\x33\0", 12);
    const char* name = "";
    std::string pdf;
    switch (state.range(0)) {
        case 0:
            name = "index-free-rows.pdf";
            pdf = HugeIndexDocument("1 1 1", {0, 16000000}, 3, freeHead, 16000000 - 4);
            break;
        case 1:
            name = "index-one-byte-rows.pdf";
            pdf = HugeIndexDocument("0 1 0", {0, 16000000}, 1, std::string("\0\x31\x32\x33", 4), 16000000 - 4);
            break;
        default:
            name = "index-spread-free-rows.pdf";
            pdf = HugeIndexDocument(
                "1 1 1", {0, 4, 100000000, 3000000, 200000000, 3000000, 300000000, 3000000, 400000000, 3000000}, 3,
                freeHead, 12000000);
            break;
    }
    state.SetLabel(name);
    SignBesideThePdfsigFloor(state, name, pdf);
}
BENCHMARK(BM_HugeIndex)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MissedPrevChain(benchmark::State& state) {
    SignBesideThePdfsigFloor(state, "missed-prev-" + std::to_string(state.range(0)) + ".pdf",
                             MissedPrevDocument(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_MissedPrevChain)->Arg(400)->Arg(4000)->Arg(40000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The catalog reaches `count` objects whose headers their rows name but
// whose values do not parse (a dictionary closed by a bracket).
std::string UnreadableObjectsDocument(int count) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets(4 + count, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    std::string reached;
    for (int i = 0; i < count; ++i) reached += std::to_string(4 + i) + " 0 R ";
    object(1, "<< /Type /Catalog /Pages 2 0 R /Unread [" + reached + "] >>");
    object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 595 842] >>");
    object(3, "<< /Type /Page /Parent 2 0 R >>");
    for (int i = 0; i < count; ++i) object(4 + i, "<< /A");
    AppendXRefTable(pdf, offsets, "");
    return pdf;
}

void BM_UnreadableReached(benchmark::State& state) {
    SignBesideThePdfsigFloor(state, "unreadable-" + std::to_string(state.range(0)) + ".pdf",
                             UnreadableObjectsDocument(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_UnreadableReached)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- valid documents of many objects and many pages, phase by phase

void SignPhasesBesideThePdfsigFloor(benchmark::State& state, const std::string& name, const std::string& pdf) {
    static Library library;
    const std::string input = WriteTemp(name, pdf);
    const std::string output = input + ".signed.pdf";
    const QORStringW inputPath(std::wstring(input.begin(), input.end()).c_str());
    const QORStringW outputPath(std::wstring(output.begin(), output.end()).c_str());
    Key();
    PDFSignerSig signer(PDFSignerSig::cptPadesBes);
    signer.SetSignatureAppearance(PDFSigAppInvisible());
    signer.SetContentsByteSize(8000);
    double floor = 0, signing = 0, readBack = 0;
    double phases[4] = {0, 0, 0, 0};  // open, prepare, CMS and set, write
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double child = PdfsigSeconds(input);
        state.ResumeTiming();
        if (child < 0) {
            state.SkipWithError("pdfsig did not run");
            return;
        }
        floor += child;
        ResetPeak();
        const long before = CurrentRssKb();
        double times[5];
        try {
            times[0] = CpuSeconds();
            PDFFile file;
            file.m_repairXRef = true;
            file.OpenFile(inputPath);
            times[1] = CpuSeconds();
            PDFSignatureInfo info = file.m_doc->PrepareSignature(signer);
            times[2] = CpuSeconds();
            Bytes cms = SignRanges(info);
            info.SetSignatureContents(cms);
            times[3] = CpuSeconds();
            file.WriteFile(outputPath);
            times[4] = CpuSeconds();
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
            state.SkipWithError("signing failed");
            return;
        }
        for (int i = 0; i < 4; ++i) phases[i] += times[i + 1] - times[i];
        signing += CpuSeconds() - times[0];
        peak = std::max(peak, PeakRssKb() - before);
        // Read back as the engine lists a document's signatures.
        const double begun = CpuSeconds();
        size_t found = 0;
        try {
            PDFFile back;
            back.m_repairXRef = true;
            back.OpenFile(outputPath);
            found = back.m_doc->GetSignatures().GetSize();
        } catch (const qorstd::QORException& e) {
            std::fprintf(stderr, "%ls\n", e.ToString().c_str());
        }
        readBack += CpuSeconds() - begun;
        if (found != 1) {
            state.SkipWithError("the signature is not read back");
            return;
        }
    }
    if (state.iterations() == 0 || floor <= 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["input_MB"] = static_cast<double>(pdf.size()) / (1 << 20);
    const char* names[4] = {"open_ms", "prepare_ms", "cms_ms", "write_ms"};
    for (int i = 0; i < 4; ++i) state.counters[names[i]] = phases[i] * 1e3 / n;
    state.counters["readback_ms"] = readBack * 1e3 / n;
    state.counters["pdfsig_ms"] = floor * 1e3 / n;
    state.counters["ratio_to_pdfsig"] = (signing + readBack) / floor;
    state.counters["sign_ratio"] = signing / floor;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    // Outside the timing: pdfsig checks the signature over the whole file.
    state.counters["pdfsig_valid"] = PdfsigFindsValid(output) ? 1 : 0;
}

void BM_CoreSignManyObjects(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool compressed = state.range(1) != 0;
    SignPhasesBesideThePdfsigFloor(
        state, "core-objects-" + std::to_string(count) + (compressed ? "-compressed" : "-table") + ".pdf",
        ManyObjectsDocument(count, compressed));
}
BENCHMARK(BM_CoreSignManyObjects)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->ArgNames({"objects", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_CoreSignManyPages(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bool compressed = state.range(1) != 0;
    SignPhasesBesideThePdfsigFloor(
        state, "core-pages-" + std::to_string(pages) + (compressed ? "-compressed" : "-table") + ".pdf",
        ManyPagesDocument(pages, compressed));
}
BENCHMARK(BM_CoreSignManyPages)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"pages", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// ---- the content rule's cost

// Text as a manual's pages hold it: lines of shown strings and kerned
// arrays, with the operators around them.
std::string ManualText(size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "BT /F1 10 Tf 72 " + std::to_string(700 - i % 60 * 10) + " Td (Line " + std::to_string(i) +
                " of the manual, with words) Tj [(Ker) -20 (ned) 10 (text)] TJ ET\n";
    return text;
}

// The content lexer over decoded text beside a plain pass of the tokenizer
// over the same bytes: the lexer builds no tokens, and costs a small part of
// what one tokenizer pass costs (lexer_over_tokenizer).
void BM_ContentLexerBesideTokenizer(benchmark::State& state) {
    const std::string text = ManualText(size_t(8) << 20);
    double lexed = 0, tokenized = 0;
    for (auto _ : state) {
        double begun = CpuSeconds();
        ContentEndstreamScan scan;
        PieceStreamBuf bytes(text.data(), text.size());
        scan.Read(bytes);
        if (scan.Found()) state.SkipWithError("the keyword found");
        lexed += CpuSeconds() - begun;
        begun = CpuSeconds();
        PieceStreamBuf again(text.data(), text.size());
        std::istream in(&again);
        PDFTokenizer tokenizer;
        tokenizer.SetLenient(true);
        tokenizer.TokenizeFromPosition(&in, 0);
        size_t tokens = 0;
        while (tokenizer.Next(true).GetKind() != PDFToken::END_OF_INPUT) ++tokens;
        benchmark::DoNotOptimize(tokens);
        tokenized += CpuSeconds() - begun;
    }
    if (state.iterations() == 0 || lexed <= 0 || tokenized <= 0) return;
    const double mb = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["lexer_MBps"] = mb / lexed;
    state.counters["tokenizer_MBps"] = mb / tokenized;
    state.counters["lexer_over_tokenizer"] = lexed / tokenized;
}
BENCHMARK(BM_ContentLexerBesideTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

// `pages` pages, each drawing a form and a tiling pattern of its own whose
// contents hold text (routed), or the same text standing in the page's own
// content (the twin): the judgement of the input, each stream read once.
std::string RoutedContents(int pages, bool routed) {
    std::string pdf = "%PDF-1.7\n";
    const int perPage = 4;  // page, content, form, pattern
    std::vector<size_t> offsets(4 + pages * perPage, 0);
    auto object = [&](int number, const std::string& body) {
        offsets[number] = pdf.size();
        pdf += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    auto stream = [](const std::string& entries, const std::string& data) {
        return "<< /Length " + std::to_string(data.size()) + entries + " >>\nstream\n" + data + "\nendstream";
    };
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i * perPage) + " 0 R ";
    object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    object(3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    const std::string text = ManualText(4096);
    const std::string box = " /BBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >>";
    for (int i = 0; i < pages; ++i) {
        const int page = 4 + i * perPage;
        const std::string form = std::to_string(page + 2), pattern = std::to_string(page + 3);
        object(page,
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >>"
               " /XObject << /Fm " +
                   form + " 0 R >> /Pattern << /P " + pattern + " 0 R >> >> /Contents " + std::to_string(page + 1) +
                   " 0 R >>");
        object(page + 1, stream("", routed ? "q /Fm Do Q q /Pattern cs /P scn 0 0 612 792 re f Q\n" : text + text));
        object(page + 2, stream(" /Type /XObject /Subtype /Form" + box, routed ? text : "q Q"));
        object(page + 3,
               stream(" /PatternType 1 /PaintType 1 /TilingType 1 /XStep 612 /YStep 792" + box, routed ? text : "q Q"));
    }
    AppendXRefTable(pdf, offsets, "");
    return pdf;
}

void BM_ContentRoutesBesidePages(benchmark::State& state) {
    static Library library;
    const int pages = static_cast<int>(state.range(0));
    const std::string routedPath = WriteTemp("content-routed.pdf", RoutedContents(pages, true));
    const std::string pagesPath = WriteTemp("content-on-pages.pdf", RoutedContents(pages, false));
    double routed = 0, onPages = 0;
    for (auto _ : state) {
        for (const std::string* path : {&routedPath, &pagesPath}) {
            PDFFile file;
            file.OpenFile(QORStringW(std::wstring(path->begin(), path->end()).c_str()));
            const double begun = CpuSeconds();
            QORStringW why;
            if (file.m_doc->IsAmbiguous(&why)) state.SkipWithError("read two ways");
            (path == &routedPath ? routed : onPages) += CpuSeconds() - begun;
        }
    }
    if (state.iterations() == 0 || onPages <= 0) return;
    const double n = static_cast<double>(state.iterations());
    state.counters["routed_ms"] = routed * 1e3 / n;
    state.counters["on_pages_ms"] = onPages * 1e3 / n;
    state.counters["routed_over_on_pages"] = routed / onPages;
}
BENCHMARK(BM_ContentRoutesBesidePages)->Arg(2000)->ArgName("pages")->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
