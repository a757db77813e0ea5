// PelSignPades on documents of 1 MB and 50 MB as a host calls it: the file's
// bytes to Base64, the signature, the result back from Base64. The floor in
// the same binary is OpenSSL's CMS_sign, detached, over the same file bytes
// with the same key. Counters: the ratio of CPU times, and the peak resident
// memory the request adds against the document's size.
//
// Signing valid documents of many objects as the example host signs them
// (BM_HostSignManyObjects: one page whose resources reach 100 000 small
// objects; BM_HostSignManyPages: 10 000 pages of a small content stream;
// each behind a classic table and fully compressed): the file read from
// disk, to Base64, PelSignPades (PAdES-BES or PAdES-Basic), the result back
// from Base64 and written to disk, then read back as the host's "info"
// does (read, to Base64, PelOpenPades, the signatures counted and their
// profile read). The floor in the same binary is pdfsig reading the same
// input, its CPU time as a child process. Counters: the ratio of the whole
// (signing and reading back) to pdfsig, each part in milliseconds, and the
// peak resident memory each part adds.
#include <benchmark/benchmark.h>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "BenchDocuments.h"
#include "BenchScaleDocuments.h"
#include "BenchSupport.h"
#include "pelmora.h"

namespace {

using namespace benchsupport;

// The signer as a host holds it: a PKCS#12 store and the certificate's PEM.
struct Store {
    CERTSTORE__* store = nullptr;
    std::string pem;
    Store() {
        PelInitializeLibrary(nullptr, 0);
        PKCS12* p12 = PKCS12_create("bench", "bench", Key().key, Key().cert, nullptr, 0, 0, 0, 0, 0);
        unsigned char* der = nullptr;
        const int n = i2d_PKCS12(p12, &der);
        PKCS12_free(p12);
        char* base64 = nullptr;
        PelBase64Encode(der, static_cast<size_t>(n), &base64);
        OPENSSL_free(der);
        if (PelOpenMemCertStore(base64, L"bench", &store) != PEL_OK) std::fprintf(stderr, "no store\n");
        PelFreeBuffer(base64);
        // The certificate's own PEM: a self-signed one is not in the store's list.
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, Key().cert);
        char* text = nullptr;
        const long pemLength = BIO_get_mem_data(out, &text);
        pem.assign(text, static_cast<size_t>(pemLength));
        BIO_free(out);
    }
};

Store& Signer() {
    static Store store;
    return store;
}

size_t FloorSign(const std::string& file) {
    BIO* data = BIO_new_mem_buf(file.data(), static_cast<int>(file.size()));
    CMS_ContentInfo* cms = CMS_sign(Key().cert, Key().key, nullptr, data, CMS_DETACHED | CMS_BINARY);
    unsigned char* der = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &der);
    OPENSSL_free(der);
    CMS_ContentInfo_free(cms);
    BIO_free(data);
    return static_cast<size_t>(n);
}

void BM_PelSignPades(benchmark::State& state) {
    const std::string file = SizedDocument(static_cast<size_t>(state.range(0)) << 20, state.range(1) != 0);
    Signer();
    PelPadesOptions options = {};
    options.signatureType = PEL_PADES_PROFILE_BES;
    options.reason = L"benchmark";
    double floor = 0, total = 0, request = 0;
    long peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        floor += MedianSeconds(1, [&] { benchmark::DoNotOptimize(FloorSign(file)); });
        state.ResumeTiming();
        ResetPeak();
        const long before = CurrentRssKb();
        const double start = CpuSeconds();
        char* input = nullptr;
        char* output = nullptr;
        unsigned char* signedPdf = nullptr;
        size_t length = 0;
        PelStatus status = PelBase64Encode(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &input);
        const double signing = CpuSeconds();
        if (status == PEL_OK) status = PelSignPades(&options, Signer().store, Signer().pem.c_str(), input, &output);
        request += CpuSeconds() - signing;
        PelFreeBuffer(input);
        if (status == PEL_OK) status = PelBase64Decode(output, &signedPdf, &length);
        PelFreeBuffer(output);
        total += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
        PelFreeBuffer(signedPdf);
        if (status != PEL_OK || length <= file.size()) {
            std::fprintf(stderr, "status 0x%08X\n", static_cast<unsigned>(status));
            state.SkipWithError("signing failed");
            break;
        }
    }
    if (state.iterations() == 0) return;
    const double iterations = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floor * 1e3 / iterations;
    state.counters["ratio_to_floor"] = total / floor;
    // The request alone, without the host's own Base64 calls around it.
    state.counters["request_ratio"] = request / floor;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_over_doc"] = static_cast<double>(peak) * 1024.0 / static_cast<double>(file.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_PelSignPades)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({50, 0})
    ->Args({50, 1})
    ->ArgNames({"MB", "xref_stream"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- documents of many objects and many pages, as a host signs them

// The file's bytes as the example host reads them, to Base64.
char* ReadBase64(const std::string& path) {
    const FileBytes bytes = ReadAll(path);
    char* text = nullptr;
    if (PelBase64Encode(bytes.data.get(), bytes.size, &text) != PEL_OK) return nullptr;
    return text;
}

// Signs `input` into `output` as the example host's "sign" does.
PelStatus HostSign(const PelPadesOptions& options, const std::string& input, const std::string& output) {
    char* pdf = ReadBase64(input);
    if (pdf == nullptr) return PEL_E_INVALID_PARAMETER;
    char* signedText = nullptr;
    PelStatus status = PelSignPades(&options, Signer().store, Signer().pem.c_str(), pdf, &signedText);
    PelFreeBuffer(pdf);
    unsigned char* signedPdf = nullptr;
    size_t length = 0;
    if (status == PEL_OK) status = PelBase64Decode(signedText, &signedPdf, &length);
    PelFreeBuffer(signedText);
    if (status == PEL_OK) {
        std::ofstream out(output, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(signedPdf), static_cast<std::streamsize>(length));
        if (!out) status = PEL_E_INVALID_PARAMETER;
    }
    PelFreeBuffer(signedPdf);
    return status;
}

// Reads `path` back as the example host's "info" does; the number of
// signatures of the expected profile, or -1.
int HostReadBack(const std::string& path, int profile) {
    char* pdf = ReadBase64(path);
    if (pdf == nullptr) return -1;
    PADES__* pades = nullptr;
    const PelStatus status = PelOpenPades(pdf, &pades);
    PelFreeBuffer(pdf);
    if (status != PEL_OK) return -1;
    size_t count = 0;
    int found = 0;
    PelGetPadesCountSignatures(pades, &count);
    for (size_t i = 0; i < count; ++i) {
        int read = PEL_PADES_PROFILE_UNSUPPORTED;
        PelGetPadesSignatureProfile(pades, i, &read);
        if (read == profile) ++found;
    }
    PelClosePades(pades);
    return found;
}

// Signs and reads back the document `pdf`, written to a temporary file,
// beside pdfsig reading the same file; range(1) names the profile (0
// PAdES-BES, 1 PAdES-Basic).
void SignAsTheHost(benchmark::State& state, const std::string& name, const std::string& pdf) {
    const int profile = state.range(1) == 0 ? PEL_PADES_PROFILE_BES : PEL_PADES_PROFILE_BASIC;
    const std::string input = WriteTemp(name, pdf);
    const std::string output = input + (profile == PEL_PADES_PROFILE_BES ? ".bes" : ".basic") + ".signed.pdf";
    Signer();
    PelPadesOptions options = {};
    options.signatureType = profile;
    options.reason = L"benchmark";
    double floor = 0, signing = 0, readBack = 0;
    long peak = 0, readBackPeak = 0;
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
        long before = CurrentRssKb();
        double start = CpuSeconds();
        const PelStatus status = HostSign(options, input, output);
        signing += CpuSeconds() - start;
        peak = std::max(peak, PeakRssKb() - before);
        if (status != PEL_OK) {
            std::fprintf(stderr, "status 0x%08X\n", static_cast<unsigned>(status));
            state.SkipWithError("signing failed");
            return;
        }
        ResetPeak();
        before = CurrentRssKb();
        start = CpuSeconds();
        const int found = HostReadBack(output, profile);
        readBack += CpuSeconds() - start;
        readBackPeak = std::max(readBackPeak, PeakRssKb() - before);
        if (found != 1) {
            state.SkipWithError("the signature is not read back");
            return;
        }
    }
    if (state.iterations() == 0 || floor <= 0) return;
    const double n = static_cast<double>(state.iterations());
    std::ifstream written(output, std::ios::binary | std::ios::ate);
    state.counters["input_MB"] = static_cast<double>(pdf.size()) / (1 << 20);
    state.counters["output_bytes_added"] = written ? static_cast<double>(written.tellg()) - pdf.size() : 0;
    state.counters["sign_ms"] = signing * 1e3 / n;
    state.counters["readback_ms"] = readBack * 1e3 / n;
    state.counters["pdfsig_ms"] = floor * 1e3 / n;
    state.counters["ratio_to_pdfsig"] = (signing + readBack) / floor;
    state.counters["sign_ratio"] = signing / floor;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["readback_peak_MB"] = static_cast<double>(readBackPeak) / 1024.0;
    // Outside the timing: pdfsig checks the signature over the whole file.
    state.counters["pdfsig_valid"] = PdfsigFindsValid(output) ? 1 : 0;
}

void BM_HostSignManyObjects(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool compressed = state.range(2) != 0;
    SignAsTheHost(state, "host-objects-" + std::to_string(count) + (compressed ? "-compressed" : "-table") + ".pdf",
                  ManyObjectsDocument(count, compressed));
}
BENCHMARK(BM_HostSignManyObjects)
    ->Args({100000, 0, 0})
    ->Args({100000, 0, 1})
    ->Args({100000, 1, 0})
    ->ArgNames({"objects", "basic", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_HostSignManyPages(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    const bool compressed = state.range(2) != 0;
    SignAsTheHost(state, "host-pages-" + std::to_string(pages) + (compressed ? "-compressed" : "-table") + ".pdf",
                  ManyPagesDocument(pages, compressed));
}
BENCHMARK(BM_HostSignManyPages)
    ->Args({10000, 0, 0})
    ->Args({10000, 0, 1})
    ->ArgNames({"pages", "basic", "compressed"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
