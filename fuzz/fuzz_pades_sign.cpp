// A hostile PDF signed the way a host signs it: PelSignPades (PAdES-BES,
// PAdES-Basic, document time-stamp; with and without a signature
// time-stamp; invisible or visible on a page the fuzzer names) and
// PelTimeStampPades on the input and on the signed result. The signers are
// fixed keys made at start; the time-stamping authority is an in-process
// stand-in answering genuine replies. Four bytes of settings come first:
//   0: bits 0-1 the road (BES, Basic, document time-stamp, PelTimeStampPades
//      on the input), bit 2 a signature time-stamp, bit 3 visible, bits 4-5
//      the signer (RSA, EC, RSA with a re-wrapped PEM, a certificate the
//      store does not hold), bit 6 time-stamp the signed result, bit 7 the
//      authority's digest SHA-1 instead of SHA-256
//   1: the page of the appearance (signed: -1 last page ...)
//   2: the form of the authority's replies
//   3: bits 0-1 the text, bit 2 a foreground image, bit 3 a background
//      image, bits 4-7 the rectangle
// Every status is a documented answer; a crash, a leak or a sanitizer report
// is a finding.
#include <cstdint>
#include <string>

#include "FuzzSigning.h"

using namespace pelmora_fuzz;

namespace {

// The PEM of the RSA signer with other line breaks: not byte for byte the
// store's, so the request parses it and looks it up.
std::string Rewrapped(const std::string& pem) {
    std::string out;
    for (char c : pem) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

// The font of the visible appearance's text, set once: without one the text
// over a hostile page is never laid out.
const wchar_t kFont[] = L"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

AuthorityStandIn* StartSigningWithFont() {
    static AuthorityStandIn* const standIn = [] {
        AuthorityStandIn* started = StartSigning();
        Require(PelSetPadesFont(kFont) == PEL_OK);
        return started;
    }();
    return standIn;
}

const wchar_t* const kTexts[] = {
    L"",
    L"Signed by the fuzz signer",
    (L"P\u0159\u00edli\u0161 \u017elu\u0165ou\u010dk\u00fd k\u016f\u0148\n\u00fap\u011bl \u010f\u00e1belsk\u00e9 "
     L"\u00f3dy\n\n\n"),
    L"\u65e5\u672c\u8a9e \U0001F600 (\\) <</Evil 1>> %%EOF \t\r\n",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    AuthorityStandIn* const standIn = StartSigningWithFont();
    const uint8_t road = data[0];
    const int8_t page = static_cast<int8_t>(data[1]);
    const uint8_t variant = data[2];
    const uint8_t look = data[3];
    const std::string pdf = Base64(data + 4, size - 4);

    standIn->genuine = true;
    standIn->variant = variant;
    Pelmora::PelSigner().GetTspClient()->m_eHashAlg =
        (road & 0x80) ? QORTsp2Lib::TspHash::tspHashSHA1 : QORTsp2Lib::TspHash::tspHashSHA256;

    if ((road & 3) == 3) {
        char* out = nullptr;
        PelTimeStampPades(pdf.c_str(), &out);
        PelFreeBuffer(out);
        return 0;
    }

    const int kind = (road >> 4) & 3;
    CERTSTORE__* store = kind == 1 ? EcStore() : RsaStore();
    const std::string pem = kind == 0   ? RsaSigner().certificatePem
                            : kind == 1 ? EcSigner().certificatePem
                            : kind == 2 ? Rewrapped(RsaSigner().certificatePem)
                                        : EcSigner().certificatePem;

    PelPadesAppearance appearance = {};
    appearance.page = page;
    appearance.left = static_cast<float>((look >> 4) & 3) * 150.0f - 20.0f;
    appearance.bottom = static_cast<float>((look >> 6) & 1) * 300.0f;
    appearance.width = (look & 0x80) ? 0.0f : 180.0f;
    appearance.height = (look & 0x80) ? 1e7f : 60.0f;
    appearance.text = kTexts[look & 3];
    appearance.foregroundImage = (look & 4) ? kTinyPng : "";
    appearance.backgroundImage = (look & 8) ? kTinyPng : nullptr;

    PelPadesOptions options = {};
    const int types[] = {PEL_PADES_PROFILE_BES, PEL_PADES_PROFILE_BASIC, PEL_PADES_PROFILE_DOC_TIMESTAMP};
    options.signatureType = types[road & 3];
    options.location = L"Praha";
    options.signerName = kTexts[(look >> 1) & 3];
    options.reason = (look & 1) ? nullptr : L"fuzz (reason) \\ <>";
    options.timeStamp = (road & 4) ? 1 : 0;
    options.appearance = (road & 8) ? &appearance : nullptr;

    char* signedPdf = nullptr;
    const PelStatus status = PelSignPades(&options, store, pem.c_str(), pdf.c_str(), &signedPdf);
    if (status == PEL_OK && signedPdf != nullptr && (road & 0x40)) {
        char* stamped = nullptr;
        PelTimeStampPades(signedPdf, &stamped);
        PelFreeBuffer(stamped);
    }
    PelFreeBuffer(signedPdf);
    return 0;
}
