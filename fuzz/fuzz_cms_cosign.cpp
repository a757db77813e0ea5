// Hostile CMS and CAdES signatures changed the way a host changes them:
// co-signed (PelCoSignCms, PelCoSignCades at BES and with a signature
// time-stamp) and upgraded (PelUpgradeCades at both profiles), enveloping
// and detached. Each change decodes the signature, adds to it and encodes it
// again; what the library hands back must open again as what it is. The
// co-signers are fixed keys made at start; the authority is an in-process
// stand-in answering genuine replies.
//   byte 0: bits 0-2 the road (below), bit 3 the EC co-signer, bit 4 the
//           authority's nonce off
//   byte 1: the form of the authority's replies
//   byte 2: n, the detached forms' content is the next n bytes
//   the rest: the signature (DER)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSigning.h"

using namespace pelmora_fuzz;

namespace {

// What a change handed back opens again: CMS results as CMS, CAdES results
// as CAdES; a co-signed one has at least its new signer.
void MustReopen(const char* result, bool cades, bool cosigned) {
    if (result == nullptr) abort();
    size_t count = 0;
    if (cades) {
        CADES__* handle = nullptr;
        if (PelOpenCades(result, &handle) != PEL_OK) abort();
        if (PelGetCadesCountSignatures(handle, &count) != PEL_OK || (cosigned && count == 0)) abort();
        PelCloseCades(handle);
    } else {
        CMS__* handle = nullptr;
        if (PelOpenCms(result, &handle) != PEL_OK) abort();
        if (PelGetCmsCountSignatures(handle, &count) != PEL_OK || (cosigned && count == 0)) abort();
        PelCloseCms(handle);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    AuthorityStandIn* const standIn = StartSigning();
    const uint8_t road = data[0];
    standIn->genuine = true;
    standIn->variant = data[1];
    Pelmora::PelSigner().GetTspClient()->m_bUseNonce = (road & 0x10) ? 0 : 1;
    size_t n = data[2];
    data += 3;
    size -= 3;
    if (n > size) n = size;
    const std::string content = Base64(data, n);
    const std::string signature = Base64(data + n, size - n);

    const bool ec = (road & 8) != 0;
    CERTSTORE__* store = ec ? EcStore() : RsaStore();
    const char* pem = ec ? EcSigner().certificatePem.c_str() : RsaSigner().certificatePem.c_str();

    char* result = nullptr;
    PelStatus status = PEL_E_NOT_FOUND;
    bool cades = true;
    switch (road & 7) {
        case 0:
            cades = false;
            status = PelCoSignCms(store, pem, signature.c_str(), &result);
            break;
        case 1:
            cades = false;
            status = PelCoSignCmsDetached(store, pem, signature.c_str(), content.c_str(), &result);
            break;
        case 2:
        case 3:
            status = PelCoSignCades((road & 7) == 2 ? PEL_CADES_PROFILE_BES : PEL_CADES_PROFILE_T, store, pem,
                                    signature.c_str(), &result);
            break;
        case 4:
        case 5:
            status = PelCoSignCadesDetached((road & 7) == 4 ? PEL_CADES_PROFILE_BES : PEL_CADES_PROFILE_T, store, pem,
                                            signature.c_str(), content.c_str(), &result);
            break;
        case 6:
            status =
                PelUpgradeCades((road & 8) ? PEL_CADES_PROFILE_BES : PEL_CADES_PROFILE_T, signature.c_str(), &result);
            break;
        default:
            status = PelUpgradeCadesDetached((road & 8) ? PEL_CADES_PROFILE_BES : PEL_CADES_PROFILE_T,
                                             signature.c_str(), content.c_str(), &result);
            break;
    }
    if (status == PEL_OK) MustReopen(result, cades, (road & 7) < 6);
    PelFreeBuffer(result);
    return 0;
}
