// Chain building over large stores: X509Chain::Build (path only, no
// revocation) for chains of 2 to 4 certificates, with the trust store
// holding the anchor alone or beside 10 000 unrelated certificates, and
// OpenSSL's X509_verify_cert over the same certificates with a store made
// once as the floor. Counters: microseconds per build of each, their ratio
// and the peak resident memory of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QC = QORCrypt2Lib;

namespace {

// One P-256 key, made on the first call and kept for the life of the process, is the subject key
// and the signing key of every certificate here. A signature check alone therefore cannot tell one
// issuer from another; the names do that.
EVP_PKEY* Key() {
    static EVP_PKEY* key = EVP_EC_gen("P-256");
    return key;
}

// For a self-signed certificate the caller passes the certificate itself as issuer. X509_add_ext
// stores a copy, so the extension made here is freed at once.
void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate named `cn`, issued by `issuer` (self-signed when null).
X509* Make(const std::string& cn, X509* issuer, bool ca, long serial) {
    X509* cert = X509_new();
    // The encoded value 2 means X.509 v3, which the extensions added below require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
    X509_set_subject_name(cert, name);
    // Both setters copy the name, so it can be freed right after.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
    X509_NAME_free(name);
    X509_gmtime_adj(X509_getm_notBefore(cert), -86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
    X509_set_pubkey(cert, Key());
    AddExt(cert, issuer ? issuer : cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    AddExt(cert, issuer ? issuer : cert, NID_key_usage,
           ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(cert, Key(), EVP_sha256());
    return cert;
}

struct Pki {
    std::vector<X509*> path;  // target first, anchor last
    std::vector<X509*> unrelated;
    explicit Pki(int length) {
        path.resize(static_cast<size_t>(length));
        X509* issuer = nullptr;
        // Runs from the anchor down, since each certificate needs its issuer's name. With length
        // 3, level 2 is self-signed with serial 102, level 1 is a CA with serial 101, and level 0
        // is the end certificate with serial 100.
        for (int i = length - 1; i >= 0; --i) {
            path[static_cast<size_t>(i)] = Make("Bench Level " + std::to_string(i), issuer, i > 0, 100 + i);
            issuer = path[static_cast<size_t>(i)];
        }
        // Made for every chain length, even for runs with an empty extra store. A store size above
        // 10000 would index past this vector.
        for (int i = 0; i < 10000; ++i)
            unrelated.push_back(Make("Unrelated " + std::to_string(i), nullptr, true, 1000 + i));
    }
};

const Pki& PkiOf(int length) {
    // Indexed directly by chain length, so only 0 to 4 fit. Runs of the same length share one set,
    // and its costly creation stays outside the timed loop.
    static std::unique_ptr<Pki> made[5];
    if (!made[length]) made[length].reset(new Pki(length));
    return *made[length];
}

double PeakMb() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in kilobytes. It is a high-water mark, so a later run also shows the
    // peak of earlier ones.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One timed build of each kind per iteration; args: chain length, store size.
void BM_ChainBuild(benchmark::State& state) {
    const int length = static_cast<int>(state.range(0));
    const long storeSize = state.range(1);
    const Pki& pki = PkiOf(length);

    QC::X509MemoryStore trust, extra;
    trust.AddCertificate(QC::X509Certificate(pki.path.back()));
    for (long i = 0; i < storeSize; ++i)
        trust.AddCertificate(QC::X509Certificate(pki.unrelated[static_cast<size_t>(i)]));
    // Only the certificates between target and anchor go in: none for length 2, indexes 1 and 2
    // for length 4.
    for (size_t i = 1; i + 1 < pki.path.size(); ++i) extra.AddCertificate(QC::X509Certificate(pki.path[i]));
    QC::X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.SetExtraStore(&extra);
    policy.ChainBuildMode = 0x4;
    policy.RevocationOption = 0;
    policy.SetPurpose(0);
    const QC::X509Certificate target(pki.path.front());

    X509_STORE* floorStore = X509_STORE_new();
    X509_STORE_add_cert(floorStore, pki.path.back());
    for (long i = 0; i < storeSize; ++i) X509_STORE_add_cert(floorStore, pki.unrelated[static_cast<size_t>(i)]);
    // The stack borrows its pointers, so sk_X509_free below releases the stack alone and the
    // certificates stay with the Pki.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (size_t i = 1; i + 1 < pki.path.size(); ++i) sk_X509_push(untrusted, pki.path[i]);

    using Clock = std::chrono::steady_clock;
    double ours = 0, floor = 0;
    // The benchmark's own time covers both builds together; only the counters separate them.
    for (auto _ : state) {
        auto t0 = Clock::now();
        QC::X509Chain chain(&policy);
        chain.Build(&target, 0);
        benchmark::DoNotOptimize(chain.GetElements().GetSize());
        auto t1 = Clock::now();
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        X509_STORE_CTX_init(ctx, floorStore, pki.path.front(), untrusted);
        const int ok = X509_verify_cert(ctx);
        benchmark::DoNotOptimize(ok);
        X509_STORE_CTX_free(ctx);
        auto t2 = Clock::now();
        // The expected count includes target and anchor. This check runs after t2, so neither sum
        // includes it.
        if (chain.GetElements().GetSize() != static_cast<size_t>(length) || ok != 1)
            state.SkipWithError("build failed");
        ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
        floor += std::chrono::duration<double, std::micro>(t2 - t1).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_us"] = ours / n;
    state.counters["openssl_us"] = floor / n;
    state.counters["ratio"] = floor > 0 ? ours / floor : 0;
    state.counters["peak_MB"] = PeakMb();
    sk_X509_free(untrusted);
    X509_STORE_free(floorStore);
}

BENCHMARK(BM_ChainBuild)
    ->ArgNames({"chain", "store"})
    ->Args({2, 0})
    ->Args({2, 10000})
    ->Args({3, 0})
    ->Args({3, 10000})
    ->Args({4, 0})
    ->Args({4, 10000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
