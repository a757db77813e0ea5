// The exports that open signatures the host hands over as Base64: CMS and
// CAdES SignedData (PelOpenCms, PelOpenCades) and signed PDFs (PelOpenPades),
// their signature time-stamps read as DER and as handles (which must agree)
// and each token's certificate.
// The first byte picks the road, the rest are the bytes, Base64-encoded by
// the library's own coder. Every handle made is read through all of its
// exports, past its ends included, and closed; only documented statuses may
// come back, and a failure sets the out-pointer to NULL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pelmora.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

bool Documented(PelStatus s) {
    if (s == PEL_OK || s == PEL_E_OUT_OF_MEMORY || s == PEL_E_NOT_FOUND || s == PEL_E_INVALID_PARAMETER) return true;
    const uint32_t f = PEL_STATUS_FACILITY(s);
    return f == PEL_FACILITY_CRYPT2 || f == PEL_FACILITY_TSP2 || f == PEL_FACILITY_PADES2 || f == PEL_FACILITY_PDFCORE;
}

void ReadCertificate(CERT__* cert) {
    char* text = nullptr;
    if (PelGetCertificateSerialNumHex(cert, &text) == PEL_OK) PelFreeBuffer(text);
    Require(PelFreeCertificate(cert) == PEL_OK);
}

// A DER export's answer: a documented status; on success bytes with their
// length, or none at all; on failure nothing.
void RequireDer(PelStatus s, const unsigned char* der, size_t length) {
    Require(Documented(s));
    if (s != PEL_OK) Require(der == nullptr && length == 0);
    Require((der == nullptr) == (length == 0));
}

void ReadToken(TIMESTAMP__* token) {
    time_t t = 0;
    Require(Documented(PelGetTimeStampTime(token, &t)));
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 1;
    const PelStatus s = PelGetTimeStampCertificateDer(token, &der, &length);
    RequireDer(s, der, length);
    if (der != nullptr) {
        CERT__* cert = nullptr;
        const PelStatus l = PelLoadCertificateDer(der, length, &cert);
        Require(Documented(l));
        if (l == PEL_OK && cert != nullptr) ReadCertificate(cert);
        PelFreeBuffer(der);
    }
    Require(PelFreeTimeStamp(token) == PEL_OK);
}

// A signature time-stamp read as DER (`der` over `length`) and as a handle
// (`status`, `token`): both present or both absent, and the DER loads.
void CompareTimeStamp(PelStatus derStatus, unsigned char* der, size_t length, PelStatus status, TIMESTAMP__* token) {
    RequireDer(derStatus, der, length);
    Require(Documented(status));
    Require(status == PEL_OK || token == nullptr);
    if (derStatus == PEL_OK && der == nullptr) Require(status == PEL_OK && token == nullptr);
    if (der != nullptr) {
        TIMESTAMP__* loaded = nullptr;
        const PelStatus l = PelLoadTimeStampDer(der, length, &loaded);
        Require(Documented(l));
        // The handle export is the DER export and this load, one after the other.
        Require(l == status && (loaded == nullptr) == (token == nullptr));
        if (loaded != nullptr) Require(PelFreeTimeStamp(loaded) == PEL_OK);
        PelFreeBuffer(der);
    }
    if (status == PEL_OK && token != nullptr) ReadToken(token);
}

// The signer readers both families share, for signers 0 .. count.
template <class H, class Der, class Pem, class Cert>
void ReadSigners(H* handle, size_t count, Der der, Pem pem, Cert cert) {
    for (size_t i = 0; i <= count && i < 8; ++i) {
        unsigned char* bytes = nullptr;
        size_t length = 0;
        PelStatus s = der(handle, i, &bytes, &length);
        Require(Documented(s));
        if (s == PEL_OK) PelFreeBuffer(bytes);
        char* text = nullptr;
        s = pem(handle, i, &text);
        Require(Documented(s));
        if (s == PEL_OK) PelFreeBuffer(text);
        CERT__* c = reinterpret_cast<CERT__*>(0x1);
        s = cert(handle, i, &c);
        Require(Documented(s));
        Require(s == PEL_OK || c == nullptr);
        if (s == PEL_OK && c != nullptr) ReadCertificate(c);
    }
}

void ReadCades(CADES__* cades) {
    size_t count = 0;
    Require(PelGetCadesCountSignatures(cades, &count) == PEL_OK);
    ReadSigners(cades, count, PelGetCadesSignatureCertificateDer, PelGetCadesSignatureCertificatePem,
                PelGetCadesSignatureCertificate);
    for (size_t i = 0; i <= count && i < 8; ++i) {
        int profile = 0;
        Require(Documented(PelGetCadesSignatureProfile(cades, i, &profile)));
        size_t tokens = 0;
        Require(Documented(PelGetCadesSignatureCountTimeStamps(cades, i, &tokens)));
        for (size_t t = 0; t <= tokens && t < 4; ++t) {
            unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
            size_t length = 1;
            const PelStatus d = PelGetCadesSignatureTimeStampDer(cades, i, t, &der, &length);
            TIMESTAMP__* token = reinterpret_cast<TIMESTAMP__*>(0x1);
            const PelStatus s = PelGetCadesSignatureTimeStamp(cades, i, t, &token);
            CompareTimeStamp(d, der, length, s, token);
        }
        // Without a length there is nowhere to say how long the DER is.
        unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
        Require(PelGetCadesSignatureTimeStampDer(cades, i, 0, &der, nullptr) == PEL_E_INVALID_PARAMETER);
        Require(der == nullptr);
    }
}

void ReadPades(PADES__* pades) {
    size_t count = 0;
    Require(PelGetPadesCountSignatures(pades, &count) == PEL_OK);
    for (size_t i = 0; i <= count && i < 8; ++i) {
        int profile = -1;
        Require(PelGetPadesSignatureProfile(pades, i, &profile) == PEL_OK);
        Require(profile == 0 || profile == 2 || profile == 3 || profile == 5);
        unsigned char* der = nullptr;
        size_t length = 0;
        PelStatus s = PelGetPadesSignatureCertificateSubject(pades, i, &der, &length);
        Require(Documented(s));
        if (s == PEL_OK) PelFreeBuffer(der);
        der = reinterpret_cast<unsigned char*>(0x1);
        length = 1;
        const PelStatus d = PelGetPadesSignatureTimeStampDer(pades, i, &der, &length);
        TIMESTAMP__* token = reinterpret_cast<TIMESTAMP__*>(0x1);
        s = PelGetPadesSignatureTimeStamp(pades, i, &token);
        CompareTimeStamp(d, der, length, s, token);
        der = reinterpret_cast<unsigned char*>(0x1);
        Require(PelGetPadesSignatureTimeStampDer(pades, i, &der, nullptr) == PEL_E_INVALID_PARAMETER);
        Require(der == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = PelInitializeLibrary(nullptr, 0) == PEL_OK;
    (void)started;
    if (size < 2) return 0;
    char* base64 = nullptr;
    if (PelBase64Encode(data + 1, size - 1, &base64) != PEL_OK) return 0;
    void* const poisoned = reinterpret_cast<void*>(0x1);
    switch (data[0] % 3) {
        case 0: {
            CMS__* cms = static_cast<CMS__*>(poisoned);
            const PelStatus s = PelOpenCms(base64, &cms);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(cms == nullptr);
                break;
            }
            size_t count = 0;
            Require(PelGetCmsCountSignatures(cms, &count) == PEL_OK);
            ReadSigners(cms, count, PelGetCmsSignatureCertificateDer, PelGetCmsSignatureCertificatePem,
                        PelGetCmsSignatureCertificate);
            Require(PelCloseCms(cms) == PEL_OK);
            break;
        }
        case 1: {
            CADES__* cades = static_cast<CADES__*>(poisoned);
            const PelStatus s = PelOpenCades(base64, &cades);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(cades == nullptr);
                break;
            }
            ReadCades(cades);
            Require(PelCloseCades(cades) == PEL_OK);
            break;
        }
        default: {
            PADES__* pades = static_cast<PADES__*>(poisoned);
            const PelStatus s = PelOpenPades(base64, &pades);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(pades == nullptr);
                break;
            }
            ReadPades(pades);
            Require(PelClosePades(pades) == PEL_OK);
            break;
        }
    }
    PelFreeBuffer(base64);
    return 0;
}
