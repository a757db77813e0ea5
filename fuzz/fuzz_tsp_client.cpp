// The time-stamp client's handling of a reply once the authority answered:
// the fuzzer's bytes are what an in-process stand-in for the HTTP client
// hands back, fitted to the request (where they decode as a reply with a
// token, its imprint and nonce bytes become the request's) and signed again
// with the stand-in authority's key, so the status and its text, the
// re-encoding, the match against the request, the signature checks, the
// token object built from it and the signers that called the client, each
// embedding the token (TimeStampAttribute::CreateFromTimeStamp, the CAdES
// time-stamp levels, the PDF's /Contents), all run on hostile but correctly
// signed tokens.
//   byte 0: bits 0-2 the road: TspClient::TimeStamp directly (0, 6, 7), a
//           CAdES-T signature (1), a PAdES-BES signature with a signature
//           time-stamp (2), a document time-stamp (3), PelTimeStampPades on
//           a signed PDF (4), PelUpgradeCades of a CAdES-BES signature (5);
//           bit 3 the nonce off; bits 4-6 the digest; bit 7 verify (direct
//           road) or, on the other roads, the token left as the fuzzer
//           signed it (not signed again)
//   the rest: the authority's reply
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSigning.h"
#include "qortsp2/TspException.h"

using namespace pelmora_fuzz;
using namespace QORTsp2Lib;

namespace {

AuthorityStandIn* g_standIn = nullptr;
std::string g_pdf;        // a small PDF, Base64
std::string g_signedPdf;  // the same PDF with a PAdES-BES signature, Base64
std::string g_content;    // content of the CAdES signatures, Base64
std::string g_cadesBes;   // a CAdES-BES signature of it, Base64

void StartUp() {
    static const bool started = [] {
        Require(PelInitializeLibrary(nullptr, 0) == PEL_OK);
        RsaStore();
        Authority();
        g_standIn = UseStandIn(3, true);
        const std::string pdf = SmallPdf();
        g_pdf = Base64(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
        g_content = Base64(reinterpret_cast<const unsigned char*>("fuzz content"), 12);
        PelPadesOptions options = {};
        options.signatureType = PEL_PADES_PROFILE_BES;
        char* out = nullptr;
        Require(PelSignPades(&options, RsaStore(), RsaSigner().certificatePem.c_str(), g_pdf.c_str(), &out) == PEL_OK);
        g_signedPdf = TakeText(out);
        Require(PelSignCades(PEL_CADES_PROFILE_BES, RsaStore(), RsaSigner().certificatePem.c_str(), g_content.c_str(),
                             &out) == PEL_OK);
        g_cadesBes = TakeText(out);
        return true;
    }();
    (void)started;
}

TspHash::tspHashAlgorithm Digest(uint8_t bits) {
    static const TspHash::tspHashAlgorithm kDigests[] = {TspHash::tspHashSHA256, TspHash::tspHashSHA1,
                                                         TspHash::tspHashSHA224, TspHash::tspHashSHA256,
                                                         TspHash::tspHashSHA384, TspHash::tspHashSHA512};
    return kDigests[bits % 6];
}

// The client on its own: each reader of the token it hands back.
void Direct(uint8_t road) {
    static TspVector<TspCertificate>* trust = [] {
        auto* list = new TspVector<TspCertificate>();
        list->Add(TspCertificate(Authority().certificate));
        return list;
    }();
    TspClient client;
    client.m_pClient = g_standIn;
    client.m_wszTsaAddress = L"http://authority.invalid/tsa";
    client.m_eHashAlg = Digest((road >> 4) & 7);
    client.m_bUseNonce = (road & 8) ? 0 : 1;
    client.m_szPolicyId = (road & 1) ? "1.3.6.1.4.1.99999.1.1" : "";
    client.m_pTrustList = (road & 2) ? trust : nullptr;
    unsigned char digest[64];
    for (unsigned i = 0; i < sizeof digest; ++i) digest[i] = static_cast<unsigned char>(i * 7 + road);
    const unsigned size = static_cast<unsigned>(EVP_MD_get_size(TspHash::GetHashEVP(client.m_eHashAlg)));
    try {
        TspTimeStamp stamp = client.TimeStamp(digest, size, (road & 0x80) ? 1 : 0);
        volatile size_t sink = stamp.GetSerialNumberStringHex().length() + stamp.GetSerialNumberStringDec().length() +
                               stamp.GetNonceStringHex().length() + stamp.GetNonceStringDec().length() +
                               stamp.GetPolicyId().length() + stamp.GetGeneralizedTime().length() +
                               static_cast<size_t>(stamp.GetTime()) + static_cast<size_t>(stamp.GetVersion());
        (void)sink;
        (void)stamp.GetTsaCertificate();
        TspTimeStamp copy(stamp);
        const TspArray<unsigned char> der = copy.Encode(road & 4);
        TspTimeStamp again;
        again.Decode(der);
    } catch (const TspException&) {
    }
    client.m_pClient = nullptr;  // the stand-in is the process's
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    StartUp();
    const uint8_t road = data[0];
    g_standIn->genuine = false;
    g_standIn->resign = (road & 7) == 0 || (road & 7) >= 6 || (road & 0x80) == 0;
    g_standIn->data = data + 1;
    g_standIn->size = size - 1;
    TspClient* client = Pelmora::PelSigner().GetTspClient();
    client->m_bUseNonce = (road & 8) ? 0 : 1;
    client->m_eHashAlg = Digest((road >> 4) & 7);

    char* out = nullptr;
    PelPadesOptions options = {};
    switch (road & 7) {
        case 1:
            PelSignCades(PEL_CADES_PROFILE_T, RsaStore(), RsaSigner().certificatePem.c_str(), g_content.c_str(), &out);
            break;
        case 2:
        case 3:
            options.signatureType = (road & 7) == 2 ? PEL_PADES_PROFILE_BES : PEL_PADES_PROFILE_DOC_TIMESTAMP;
            options.timeStamp = 1;
            PelSignPades(&options, RsaStore(), RsaSigner().certificatePem.c_str(), g_pdf.c_str(), &out);
            break;
        case 4: PelTimeStampPades(g_signedPdf.c_str(), &out); break;
        case 5: PelUpgradeCades(PEL_CADES_PROFILE_T, g_cadesBes.c_str(), &out); break;
        default: Direct(road); break;
    }
    PelFreeBuffer(out);
    return 0;
}
