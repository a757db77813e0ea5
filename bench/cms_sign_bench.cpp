// Detached CMS signatures over 1 MB and 50 MB of content: the library's
// Sign (content copied into the container, one partial signer completed)
// beside OpenSSL's CMS_sign over the same bytes with the same key, digest
// and signed attributes; CAdES-BES signing beside CMS_sign with CMS_CADES
// (the same signing-certificate v2 attribute). Counters: both times, their
// ratio and peak memory.
#include <benchmark/benchmark.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <vector>

#include "BenchKeys.h"
#include "BenchSupport.h"
#include "qorcrypt2/CryptKey.h"
#include "qorcrypt2/QORCrypt2.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCms.h"

using namespace QORCrypt2Lib;
using namespace benchsupport;

namespace {

// copyContent: the container is built from the bytes inside the timed
// region (a copy into fresh storage), else once before it. cades: a
// CAdES-BES signature of a held container.
void DetachedSign(benchmark::State& state, bool copyContent, bool cades = false) {
    static const int started = QORCrypt2_Initialize(0);
    (void)started;
    const size_t size = static_cast<size_t>(state.range(0)) << 20;
    std::vector<unsigned char> content(size);
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<unsigned char>(i * 131u + (i >> 9));
    SignerKey& m = Key();
    SignerCades signer(X509Certificate(m.cert));
    std::unique_ptr<CryptKey> key(CryptKey::CreateKey(m.key));
    signer.m_certificate.SetPrivateKey(key.get());
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;

    double library = 0, openssl = 0;
    SignedCms held(qorstd::QORArray<unsigned char>(content.data(), content.size()));
    SignedCades heldCades(qorstd::QORArray<unsigned char>(content.data(), content.size()));
    const unsigned int floorFlags = CMS_BINARY | CMS_DETACHED | CMS_NOSMIMECAP | (cades ? CMS_CADES : 0u);
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (cades) {
            heldCades.Sign(signer, SignedCades::cptCadesBes, 1);
            benchmark::DoNotOptimize(heldCades.Encode().GetSize());
        } else if (copyContent) {
            SignedCms cms(qorstd::QORArray<unsigned char>(content.data(), content.size()));
            cms.Sign(signer, SignedCms::cptCmsBasic, 1);
            benchmark::DoNotOptimize(cms.Encode().GetSize());
        } else {
            held.Sign(signer, SignedCms::cptCmsBasic, 1);
            benchmark::DoNotOptimize(held.Encode().GetSize());
        }
        auto t1 = std::chrono::steady_clock::now();
        {
            BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
            CMS_ContentInfo* cms = CMS_sign(m.cert, m.key, nullptr, in, floorFlags);
            unsigned char* der = nullptr;
            benchmark::DoNotOptimize(i2d_CMS_ContentInfo(cms, &der));
            OPENSSL_free(der);
            CMS_ContentInfo_free(cms);
            BIO_free(in);
        }
        auto t2 = std::chrono::steady_clock::now();
        const double a = std::chrono::duration<double>(t1 - t0).count();
        library += a;
        openssl += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["library_ms"] = 1000 * library / n;
    state.counters["openssl_ms"] = 1000 * openssl / n;
    state.counters["ratio"] = openssl > 0 ? library / openssl : 0;
    state.counters["peak_rss_kb"] = static_cast<double>(PeakRssKb());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_SignHeldContent(benchmark::State& state) { DetachedSign(state, false); }
void BM_SignCopiedContent(benchmark::State& state) { DetachedSign(state, true); }
void BM_SignCadesBes(benchmark::State& state) { DetachedSign(state, false, true); }

}  // namespace

BENCHMARK(BM_SignHeldContent)->Arg(1)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignCopiedContent)->Arg(1)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignCadesBes)->Arg(1)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);
