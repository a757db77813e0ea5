// Base64 of documents of 1 MB and 50 MB as hosts hand them over: encoding
// into and decoding from a caller's buffer, beside OpenSSL's EVP_EncodeBlock
// and EVP_DecodeBlock over the same bytes in the same binary (the floor).
// The scalar and reference ways show what a CPU without AVX2 gets and what
// the loops before the fast ways cost. Counters: ratio_to_floor (CPU time
// over the floor's), and GB/s of the document's bytes and of the text.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "qor_base64_internal.h"
#include "qor_common/qor_conv.h"

namespace {

using namespace benchsupport;

std::vector<unsigned char> Document(size_t n) {
    std::mt19937_64 gen(3);
    std::vector<unsigned char> out(n);
    for (auto& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

template <class F>
double MeanOfLoop(benchmark::State& state, F f) {
    double total = 0;
    for (auto _ : state) {
        const double start = CpuSeconds();
        f();
        total += CpuSeconds() - start;
    }
    return state.iterations() == 0 ? 0 : total / static_cast<double>(state.iterations());
}

void Report(benchmark::State& state, double mean, double floor, size_t bytes, size_t chars) {
    state.counters["ratio_to_floor"] = mean / floor;
    state.counters["doc_GB_s"] = static_cast<double>(bytes) / mean * 1e-9;
    state.counters["text_GB_s"] = static_cast<double>(chars) / mean * 1e-9;
    state.counters["floor_doc_GB_s"] = static_cast<double>(bytes) / floor * 1e-9;
}

void Encode(benchmark::State& state, qor_base64_path path) {
    const std::vector<unsigned char> doc = Document(static_cast<size_t>(state.range(0)) << 20);
    std::string text(QOR_base64_encoded_length(doc.size()) + 1, '\0');
    unsigned char* out = reinterpret_cast<unsigned char*>(&text[0]);
    const double floor = MedianSeconds(
        5, [&] { benchmark::DoNotOptimize(EVP_EncodeBlock(out, doc.data(), static_cast<int>(doc.size()))); });
    const std::string want = text;
    const double mean = MeanOfLoop(state, [&] {
        benchmark::DoNotOptimize(qor_base64_encode_by(path, doc.data(), doc.size(), 0, nullptr, &text[0]));
    });
    if (text != want) state.SkipWithError("text differs from OpenSSL's");
    Report(state, mean, floor, doc.size(), text.size() - 1);
}

// Lines of 76 characters and CR LF, as mail and some hosts send them; the
// floor still makes one line.
void EncodeLines(benchmark::State& state) {
    const std::vector<unsigned char> doc = Document(static_cast<size_t>(state.range(0)) << 20);
    std::string flat(QOR_base64_encoded_length(doc.size()) + 1, '\0');
    const double floor = MedianSeconds(5, [&] {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&flat[0]), doc.data(), static_cast<int>(doc.size())));
    });
    std::string text(flat.size() + flat.size() / 76 * 2 + 2, '\0');
    size_t n = 0;
    const double mean = MeanOfLoop(state, [&] {
        n = qor_base64_encode_by(QOR_BASE64_FASTEST, doc.data(), doc.size(), 76, "\r\n", &text[0]);
        benchmark::DoNotOptimize(n);
    });
    Report(state, mean, floor, doc.size(), n);
}

void Decode(benchmark::State& state, qor_base64_path path) {
    const std::vector<unsigned char> doc = Document(static_cast<size_t>(state.range(0)) << 20);
    std::string text(QOR_base64_encoded_length(doc.size()) + 1, '\0');
    QOR_base64_encode_to(doc.data(), doc.size(), &text[0]);
    text.pop_back();
    std::vector<unsigned char> out(QOR_base64_decoded_max_length(text.size()));
    const unsigned char* in = reinterpret_cast<const unsigned char*>(text.data());
    const double floor = MedianSeconds(
        5, [&] { benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), in, static_cast<int>(text.size()))); });
    size_t n = 0;
    int ok = 0;
    const double mean = MeanOfLoop(state, [&] {
        ok = qor_base64_decode_by(path, text.data(), text.size(), out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    });
    if (!ok || n != doc.size() || !std::equal(doc.begin(), doc.end(), out.begin()))
        state.SkipWithError("decoded bytes differ");
    Report(state, mean, floor, doc.size(), text.size());
}

// The same text in lines of 76 characters and CR LF; the floor decodes the
// text without line breaks, which OpenSSL's block call needs.
void DecodeLines(benchmark::State& state) {
    const std::vector<unsigned char> doc = Document(static_cast<size_t>(state.range(0)) << 20);
    char* lines = QOR_base64_encode(doc.data(), doc.size(), 76, "\r\n");
    const std::string wrapped(lines);
    std::free(lines);
    std::string flat(QOR_base64_encoded_length(doc.size()) + 1, '\0');
    QOR_base64_encode_to(doc.data(), doc.size(), &flat[0]);
    flat.pop_back();
    std::vector<unsigned char> out(QOR_base64_decoded_max_length(wrapped.size()));
    const double floor = MedianSeconds(5, [&] {
        benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(flat.data()),
                                                 static_cast<int>(flat.size())));
    });
    size_t n = 0;
    const double mean = MeanOfLoop(state, [&] {
        QOR_base64_decode_to(wrapped.data(), wrapped.size(), out.data(), &n);
        benchmark::DoNotOptimize(out.data());
    });
    if (n != doc.size() || !std::equal(doc.begin(), doc.end(), out.begin()))
        state.SkipWithError("decoded bytes differ");
    Report(state, mean, floor, doc.size(), wrapped.size());
}

}  // namespace

BENCHMARK_CAPTURE(Encode, fastest, QOR_BASE64_FASTEST)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, scalar, QOR_BASE64_SCALAR)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Encode, reference, QOR_BASE64_REFERENCE)
    ->Arg(1)
    ->Arg(50)
    ->ArgName("MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeLines)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, fastest, QOR_BASE64_FASTEST)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, scalar, QOR_BASE64_SCALAR)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, reference, QOR_BASE64_REFERENCE)
    ->Arg(1)
    ->Arg(50)
    ->ArgName("MB")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeLines)->Arg(1)->Arg(50)->ArgName("MB")->Unit(benchmark::kMillisecond);
