// Lookups of a certificate in large CRLs as the chain's revocation judgement
// makes them (chain::CrlRevocationTime over the X509Crl a chain holds),
// beside OpenSSL's own X509_CRL_get0_by_serial over the same DER, and the
// import of the CRL beside d2i_X509_CRL. Counters: time per lookup of each,
// their ratio, and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "X509ChainSupport.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"

namespace {

// A signed CRL with n entries, serials 1000, 1003, 1006, ... (every third
// number, so that a miss falls between two entries).
const std::string& CrlDer(long n) {
    // Keyed by entry count, so each size is signed once. References into a std::map survive later
    // insertions, which keeps the returned string valid for callers.
    static std::map<long, std::string> made;
    std::string& der = made[n];
    if (!der.empty()) return der;
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
    X509_CRL* crl = X509_CRL_new();
    // The encoded value 1 means a v2 CRL.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, name);
    ASN1_TIME* t = ASN1_TIME_set(nullptr, time(nullptr));
    // The set1 calls and the revocation date setter below copy the time, so one object serves them
    // all and is freed once at the end.
    X509_CRL_set1_lastUpdate(crl, t);
    X509_CRL_set1_nextUpdate(crl, t);
    // Out of order on purpose, as CRLs grown over years are.
    std::vector<long> serials;
    for (long i = 0; i < n; ++i) serials.push_back(1000 + 3 * i);
    // The fixed seed gives the same order on each run of a build, so timings stay comparable.
    std::shuffle(serials.begin(), serials.end(), std::mt19937(7));
    for (long s : serials) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, s);
        X509_REVOKED_set_serialNumber(r, serial);
        X509_REVOKED_set_revocationDate(r, t);
        // add0 hands the entry over to the CRL, so it is not freed here. The serial was copied
        // into the entry and is.
        X509_CRL_add0_revoked(crl, r);
        ASN1_INTEGER_free(serial);
    }
    X509_CRL_sign(crl, key, EVP_sha256());
    // A null pointer makes i2d allocate the buffer, which is freed once its bytes are in the
    // cached string.
    unsigned char* p = nullptr;
    const int len = i2d_X509_CRL(crl, &p);
    der.assign(reinterpret_cast<char*>(p), static_cast<size_t>(len));
    OPENSSL_free(p);
    ASN1_TIME_free(t);
    X509_CRL_free(crl);
    X509_NAME_free(name);
    EVP_PKEY_free(key);
    return der;
}

// Half hits, half misses, in random order.
std::vector<ASN1_INTEGER*> Probes(long n, size_t count) {
    std::mt19937 gen(11);
    std::vector<ASN1_INTEGER*> out;
    for (size_t i = 0; i < count; ++i) {
        // n must be above zero for the remainder. The same index can be drawn more than once.
        const long index = static_cast<long>(gen() % static_cast<unsigned long>(n));
        ASN1_INTEGER* a = ASN1_INTEGER_new();
        // Even positions hit and odd ones miss: index 5 gives 1015, an entry, or 1016, which lies
        // between 1015 and 1018. The caller frees the integers.
        ASN1_INTEGER_set(a, 1000 + 3 * index + ((i & 1) ? 1 : 0));
        out.push_back(a);
    }
    return out;
}

double PeakMiB() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// CPU time of the calling thread: the machine may be busy with other work.
double ThreadNanos() {
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// Runs f once and divides by count, so count must equal the number of operations f performs
// itself.
template <class F>
double NanosPer(size_t count, F&& f) {
    const double start = ThreadNanos();
    f();
    return (ThreadNanos() - start) / static_cast<double>(count);
}

// Certificates of the bench CA with the probes' serials.
std::vector<QORCrypt2Lib::X509Certificate> ProbeCertificates(const std::vector<ASN1_INTEGER*>& probes) {
    std::vector<QORCrypt2Lib::X509Certificate> out;
    X509_NAME* name = X509_NAME_new();
    // This name must match the issuer in CrlDer. The key below is a different one, so the name is
    // all that ties these certificates to the CRL.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
    EVP_PKEY* key = EVP_EC_gen("P-256");
    for (ASN1_INTEGER* serial : probes) {
        X509* cert = X509_new();
        X509_set_version(cert, 2);
        X509_set_serialNumber(cert, serial);
        X509_set_issuer_name(cert, name);
        X509_set_subject_name(cert, name);
        X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        X509_sign(cert, key, EVP_sha256());
        // This function drops its own reference on the next line, so the element has to keep the
        // certificate alive by itself.
        out.emplace_back(cert, QORCrypt2Lib::X509Certificate::Shared());
        X509_free(cert);
    }
    EVP_PKEY_free(key);
    X509_NAME_free(name);
    return out;
}

// The benchmark loop times the library's lookups alone. The counters come from two separate runs
// after it, measured in thread CPU time over the same probes.
void BM_SerialLookup(benchmark::State& state) {
    const long n = state.range(0);
    const std::string& der = CrlDer(n);
    const QORCrypt2Lib::X509Crl crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
    // d2i_X509_CRL advances the pointer it is given, so it gets this variable and not the start of
    // the data.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* floor = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    const std::vector<ASN1_INTEGER*> probes = Probes(n, 4096);
    const std::vector<QORCrypt2Lib::X509Certificate> certs = ProbeCertificates(probes);
    X509_REVOKED* found = nullptr;
    X509_CRL_get0_by_serial(floor, &found, probes[0]);  // OpenSSL sorts its list on the first lookup
    // A minute ahead, so that it lies after the revocation date CrlDer gave the entries.
    const time_t at = time(nullptr) + 60;

    // Collects the hits of all three measurements. It goes to DoNotOptimize so that the compiler
    // cannot drop the lookups.
    size_t hits = 0;
    auto lookups = [&] {
        for (const QORCrypt2Lib::X509Certificate& cert : certs)
            hits += QORCrypt2Lib::chain::CrlRevocationTime(crl, cert, at) != 0 ? 1 : 0;
    };
    for (auto _ : state) lookups();
    benchmark::DoNotOptimize(hits);
    // 64 passes over 4096 probes make 262144 lookups. The factor in the count and the loop bound
    // must change together.
    const double ours = NanosPer(probes.size() * 64, [&] {
        for (int r = 0; r < 64; ++r) lookups();
    });
    const double theirs = NanosPer(probes.size() * 64, [&] {
        // OpenSSL returns 1 for a revoked serial and 0 for one not listed, hence the comparison
        // with 1.
        for (int r = 0; r < 64; ++r)
            for (ASN1_INTEGER* a : probes) hits += X509_CRL_get0_by_serial(floor, &found, a) == 1 ? 1 : 0;
    });
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(probes.size()));
    state.counters["ns_per_lookup"] = ours;
    state.counters["openssl_ns_per_lookup"] = theirs;
    state.counters["ratio_to_openssl"] = ours / theirs;
    state.counters["peak_MiB"] = PeakMiB();
    // The certificates hold copies of these serials, so the probes are freed separately.
    for (ASN1_INTEGER* a : probes) ASN1_INTEGER_free(a);
    X509_CRL_free(floor);
}
BENCHMARK(BM_SerialLookup)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The loop times the library's import; the ratio comes from five further imports on each side,
// measured afterwards in thread CPU time.
void BM_Import(benchmark::State& state) {
    const std::string& der = CrlDer(state.range(0));
    for (auto _ : state) {
        QORCrypt2Lib::X509Crl crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
        benchmark::DoNotOptimize(crl.GetX509Crl());
    }
    const double theirs = NanosPer(5, [&] {
        for (int i = 0; i < 5; ++i) {
            // Set afresh on each pass because decoding moves it to the end of the data.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
            X509_REVOKED* r = nullptr;
            // A new integer is zero, below the first serial of 1000, so the search finds nothing;
            // it is made only for the sorting it triggers.
            ASN1_INTEGER* one = ASN1_INTEGER_new();
            X509_CRL_get0_by_serial(c, &r, one);  // the floor's own index: decode plus sort
            ASN1_INTEGER_free(one);
            X509_CRL_free(c);
        }
    });
    const double ours = NanosPer(5, [&] {
        // Each object is destroyed within its pass, so release is counted here just as
        // X509_CRL_free is for the floor.
        for (int i = 0; i < 5; ++i)
            QORCrypt2Lib::X509Crl crl(reinterpret_cast<const unsigned char*>(der.data()),
                                      static_cast<long>(der.size()));
    });
    state.counters["ratio_to_openssl"] = ours / theirs;
    state.counters["crl_bytes"] = static_cast<double>(der.size());
    // The process-wide peak also includes building the CRL and any benchmark run earlier.
    state.counters["peak_MiB"] = PeakMiB();
}
// Uses the larger size of the lookup benchmark, so CrlDer can return the cached bytes if that has
// already run.
BENCHMARK(BM_Import)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
