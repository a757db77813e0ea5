// Throughput of the Flate filter on typical stream contents, and the time it
// takes to turn away a deflate bomb.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BenchSupport.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFFilter.h"

using namespace QORPDFCoreLib;
// Times encoding and decoding by FlateDecodeFilter against plain zlib on the same bytes. A maker
// function builds the input once, a zlib floor is measured over it, then the benchmark loop runs
// the filter and reports its mean time divided by that floor. The inflate side first encodes its
// input with the filter itself, so the filter and zlib decode identical bytes. A separate case
// feeds a highly compressible stream and expects decoding to throw.
typedef qorstd::QORArray<unsigned char> Bytes;

namespace {

// Content-stream-like text: operators with varying coordinates and strings,
// about as compressible as real page content.
Bytes PageContent(size_t n) {
    static const char* const ops[] = {" Td", " Tf", " re f", " m", " l S", " cm"};
    std::mt19937 gen(1);
    Bytes out;
    char line[96];
    while (out.GetSize() < n) {
        int len = std::snprintf(line, sizeof(line), "%d.%d %d%s (Word%u) Tj\n", int(gen() % 600), int(gen() % 100),
                                int(gen() % 800), ops[gen() % 6], unsigned(gen() % 5000));
        // The last line is cut to the room left, so the result holds exactly n bytes, whatever the
        // line lengths.
        out.Append(reinterpret_cast<const unsigned char*>(line), std::min<size_t>(len, n - out.GetSize()));
    }
    return out;
}

// A TrueType font file, the largest stream a signature appearance writes.
Bytes FontFile(size_t) {
    std::FILE* f = std::fopen("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb");
    Bytes out;
    // Without the font the data is empty and the font cases run over zero bytes.
    if (f == nullptr) return out;
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) != 0) out.Append(block, n);
    std::fclose(f);
    return out;
}

Bytes Random(size_t n) {
    std::mt19937 gen(2);
    Bytes out;
    out.SetSize(n);
    // The cast keeps the low 8 bits of each 32-bit draw, which leaves deflate almost nothing to
    // match.
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(gen());
    return out;
}

// The floor: zlib's own deflate at the filter's level and tuning, over the
// whole buffer into a buffer of zlib's bound.
std::vector<unsigned char> ZlibDeflate(const Bytes& data) {
    z_stream z;
    // Zeroed zalloc, zfree and opaque make zlib use its default allocator.
    std::memset(&z, 0, sizeof z);
    deflateInit(&z, Z_BEST_COMPRESSION);
    // Must follow deflateInit, which loads the level's own values. Of the four, only the last, the
    // longest hash chain searched, differs from level 9: 768 instead of 4096.
    deflateTune(&z, 32, 258, 258, 768);
    // Asked after the setup, since the bound depends on the stream's parameters. With this much
    // room a single Z_FINISH call can complete the stream.
    std::vector<unsigned char> out(deflateBound(&z, data.GetSize()));
    z.next_in = const_cast<unsigned char*>(data.GetData());
    z.avail_in = static_cast<uInt>(data.GetSize());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    // avail_out is the room left unused, so the difference is the compressed length.
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The floor: zlib's own inflate into a buffer of the known size.
std::unique_ptr<unsigned char[]> ZlibInflate(const Bytes& encoded, size_t size) {
    std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
    uLongf n = size;
    uncompress(out.get(), &n, encoded.GetData(), encoded.GetSize());
    return out;
}

// Runs the benchmark loop itself and returns the mean seconds per call of f, so callers set their
// counters after it, when the iteration count is final.
template <class F>
double MeanOfLoop(benchmark::State& state, F f) {
    double total = 0;
    for (auto _ : state) {
        const double start = benchsupport::CpuSeconds();
        f();
        total += benchsupport::CpuSeconds() - start;
    }
    return state.iterations() == 0 ? 0 : total / static_cast<double>(state.iterations());
}

void Deflate(benchmark::State& state, Bytes (*make)(size_t)) {
    const Bytes data = make(static_cast<size_t>(state.range(0)));
    const double floor = benchsupport::MedianSeconds(5, [&] { benchmark::DoNotOptimize(ZlibDeflate(data).data()); });
    const double mean = MeanOfLoop(state, [&] {
        // A new filter for each pass, so its construction and the handing over of the data are
        // part of the measured time.
        FlateDecodeFilter f;
        f.SetDecodedData(data);
        benchmark::DoNotOptimize(f.Encode());
    });
    // A value of 1 means as fast as zlib, 2 means twice its time.
    state.counters["ratio_to_zlib"] = mean / floor;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.GetSize()));
}

void Inflate(benchmark::State& state, Bytes (*make)(size_t)) {
    const Bytes data = make(static_cast<size_t>(state.range(0)));
    FlateDecodeFilter encoder;
    encoder.SetDecodedData(data);
    const Bytes encoded = encoder.Encode();
    const double floor =
        benchsupport::MedianSeconds(5, [&] { benchmark::DoNotOptimize(ZlibInflate(encoded, data.GetSize()).get()); });
    const double mean = MeanOfLoop(state, [&] {
        FlateDecodeFilter f;
        f.SetEncodedData(encoded);
        benchmark::DoNotOptimize(f.Decode());
    });
    state.counters["ratio_to_zlib"] = mean / floor;
    // Counts decoded bytes, not encoded ones, so the throughput compares directly with that of
    // Deflate.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.GetSize()));
}

void RefuseBomb(benchmark::State& state) {
    // 300 MiB of zeros, inflated until the cap stops it.
    std::vector<unsigned char> bomb(compressBound(300u << 20));
    std::vector<unsigned char> zeros(300u << 20, 0);
    // Goes in as the buffer's capacity and comes back as the compressed length, which bounds the
    // copy below.
    uLongf n = bomb.size();
    compress2(bomb.data(), &n, zeros.data(), zeros.size(), Z_BEST_SPEED);
    const Bytes encoded(bomb.data(), n);
    for (auto _ : state) {
        FlateDecodeFilter f;
        f.SetEncodedData(encoded);
        // The exception is the expected outcome; a Decode that returns marks the run as failed.
        try {
            f.Decode();
            state.SkipWithError("bomb inflated");
        } catch (const FlateDecodeFilterException&) {
        }
    }
}

}  // namespace

BENCHMARK_CAPTURE(Deflate, content, PageContent)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Deflate, random, Random)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
// The argument 0 is ignored by FontFile; the file's own length sets the size.
BENCHMARK_CAPTURE(Deflate, font, FontFile)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, content, PageContent)->Arg(64 << 10)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, random, Random)->Arg(8 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Inflate, font, FontFile)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(RefuseBomb)->Unit(benchmark::kMillisecond);
