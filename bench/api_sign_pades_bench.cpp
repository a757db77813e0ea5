// PelSignPades on documents of 1 MB and 50 MB as a host calls it: the file's
// bytes to Base64, the signature, the result back from Base64. The floor in
// the same binary is OpenSSL's CMS_sign, detached, over the same file bytes
// with the same key. Counters: the ratio of CPU times, and the peak resident
// memory the request adds against the document's size.
#include <benchmark/benchmark.h>

#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include <cstdio>
#include <string>

#include "BenchDocuments.h"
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

}  // namespace
