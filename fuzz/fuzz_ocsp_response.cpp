// OCSP responses as signatures and documents carry them: DER through
// OcspResponse::Decode, every reader of the decoded model, the basic
// response, copies, verification against a trust list made from the
// embedded responder certificate, and the CertID/signer check.
#include <cstddef>
#include <cstdint>

#include "qorocsp2/OcspResponse.h"

using namespace QOROcsp2Lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OcspResponse r;
    try {
        r.Decode(data, size);
    } catch (const OcspException&) {
        return 0;
    }
    try {
        (void)r.GetStatusString();
        (void)r.GetSignatureAlgorithmName();
        (void)r.GetSHA1HashHex();
        (void)r.GetBasicResponse();
    } catch (const OcspException&) {
    }
    const OcspVector<OcspSingleResponse>& singles = r.GetSingleResponses();
    for (size_t i = 0; i < singles.GetSize(); ++i) {
        const OcspSingleResponse& s = singles.GetAt(i);
        try {
            (void)s.GetCertificateSerialNumberHex();
            (void)s.GetCertificateSerialNumberDec();
            (void)s.GetIssuerNameHashHex();
            (void)s.GetIssuerKeyHashHex();
            s.CheckValidity(300);
        } catch (const OcspException&) {
        }
    }
    OcspResponse copy(r);
    copy = r;
    if (!(copy == r)) __builtin_trap();
    const OcspCertificate* responder = r.GetResponderCertificate();
    if (responder != nullptr) {
        try {
            (void)responder->GetSubjectStringX500();
            (void)responder->ExportPEM();
        } catch (const OcspException&) {
        }
        OcspVector<OcspCertificate> trust;
        trust.Add(*responder);
        try {
            r.Verify(&trust);
        } catch (const OcspException&) {
        }
        try {
            (void)r.FindAuthorisedSingleResponse(*responder, *responder);
        } catch (const OcspException&) {
        }
    }
    return 0;
}
