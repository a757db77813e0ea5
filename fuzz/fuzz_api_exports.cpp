// The exports that take DER, PEM and Base64 from the host besides the coder:
// certificates, PEM and PKCS#12 stores, store searches and time-stamp tokens.
// The first byte picks the road, the rest is the input. Every handle made is
// read through all of its exports and closed; only documented statuses may
// come back, and a failure sets the out-pointer to NULL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pelmora.h"

namespace {

// Calls std::abort rather than assert, so the checks still hold in builds with NDEBUG, and a
// broken rule ends the process where the fuzzer records the input.
void Require(bool condition) {
    if (!condition) std::abort();
}

// A status a reading or loading export may give: success, one of the C
// layer's own, or a component's.
bool Documented(PelStatus s) {
    if (s == PEL_OK || s == PEL_E_OUT_OF_MEMORY || s == PEL_E_NOT_FOUND || s == PEL_E_INVALID_PARAMETER) return true;
    // The four codes above pass by value. Any other status is judged by its facility alone, so
    // every code of these two components counts as documented, whatever its number.
    const uint32_t facility = PEL_STATUS_FACILITY(s);
    return facility == PEL_FACILITY_CRYPT2 || facility == PEL_FACILITY_TSP2;
}

// Buffers of bytes, char and wchar_t all come from the library, so they go back through its own
// release call, not through free or delete.
template <class T>
void Free(T* p) {
    PelFreeBuffer(p);
}

// Borrows the handle: it is read here and never closed, so each caller must free it afterwards.
// Fields that a certificate lacks may fail, which is why statuses are only held to the documented
// set or, for the names, just tested for PEL_OK before freeing.
void ReadCertificate(CERT__* cert) {
    long version = 0;
    time_t t = 0;
    double d = 0;
    unsigned long bits = 0;
    int flag = 0;
    unsigned char* der = nullptr;
    size_t length = 0;
    wchar_t* wide = nullptr;
    char* narrow = nullptr;
    Require(Documented(PelGetCertificateVersion(cert, &version)));
    Require(Documented(PelGetCertificateNotBefore(cert, &t)));
    Require(Documented(PelGetCertificateNotAfter(cert, &t)));
    Require(Documented(PelGetCertificateTimeToExpiration(cert, &d)));
    Require(Documented(PelGetCertificateKeyUsage(cert, &bits)));
    if (PelGetCertificateIssuer(cert, &der, &length) == PEL_OK) Free(der);
    // After Free the variable still holds the old address. Resetting it keeps a released pointer
    // from going into the next call.
    der = nullptr;
    if (PelGetCertificateSubject(cert, &der, &length) == PEL_OK) Free(der);
    if (PelGetCertificateIssuerStrX500(cert, &wide) == PEL_OK) Free(wide);
    wide = nullptr;
    if (PelGetCertificateSubjectStrX500(cert, &wide) == PEL_OK) Free(wide);
    for (unsigned type = 0; type <= 9; ++type) {
        wide = nullptr;
        if (PelGetCertificateIssuerName(cert, type, &wide) == PEL_OK) Free(wide);
        wide = nullptr;
        if (PelGetCertificateSubjectName(cert, type, &wide) == PEL_OK) Free(wide);
    }
    // These exports share one signature, so a table lets one loop apply the same check and release
    // to each of them.
    PelStatus (*texts[])(CERT__*, char**) = {PelGetCertificateHashAlgName, PelGetCertificateSignatureAlgName,
                                             PelGetCertificateSerialNumHex, PelGetCertificateSerialNumDec};
    for (auto read : texts) {
        narrow = nullptr;
        const PelStatus s = read(cert, &narrow);
        Require(Documented(s));
        if (s == PEL_OK) Free(narrow);
    }
    PelStatus (*compares[])(CERT__*, CERT__*, int*) = {PelCompareCertificate, PelCompareCertificateSubject,
                                                       PelCompareCertificateIssuer,
                                                       PelCompareCertificateIssuerAndSerial};
    // The certificate is compared with itself, so both arguments are the same live handle. Only
    // the status is checked; the answer in flag is not.
    for (auto compare : compares) {
        Require(Documented(compare(cert, cert, &flag)));
    }
    Require(Documented(PelVerifyCertificateTimeValidity(cert)));
    Require(Documented(PelIsQualifiedCertificate(cert, &flag)));
    Require(Documented(PelIsQorTwinsCertificate(cert, &flag)));
}

void ReadStore(CERTSTORE__* store, const std::string& input) {
    size_t count = 0;
    Require(PelGetCountCertificates(store, &count) == PEL_OK);
    // Runs one step past the end on purpose. With count 2, indexes 0 and 1 may give any documented
    // status, while index 2 must give PEL_E_INVALID_PARAMETER. An empty store still gets that last
    // check at index 0.
    for (size_t i = 0; i <= count; ++i) {
        unsigned char* der = nullptr;
        size_t length = 0;
        const PelStatus s = PelGetCertificateDer(store, i, &der, &length);
        Require(i < count ? Documented(s) : s == PEL_E_INVALID_PARAMETER);
        if (s == PEL_OK) {
            // Starts out of range, so if the first search to succeed did not write its result, the
            // index < count check below would abort.
            size_t index = count;
            for (int type = 1; type <= 5; ++type) {
                const PelStatus f = PelFindCertificateDer(store, der, length, type, 0, &index);
                // Narrower than Documented: a search with DER the store itself returned may
                // succeed, find nothing or fail in the crypt component, but
                // PEL_E_INVALID_PARAMETER is not accepted.
                Require(f == PEL_OK || f == PEL_E_NOT_FOUND || PEL_STATUS_FACILITY(f) == PEL_FACILITY_CRYPT2);
                Require(f != PEL_OK || index < count);
            }
            Free(der);
        }
        CERT__* cert = nullptr;
        // Also tried at i == count, where a refusal is simply skipped. Each handle obtained is
        // closed within its own iteration, before the store is closed by the caller.
        if (PelGetCertificate(store, i, &cert) == PEL_OK && cert != nullptr) {
            ReadCertificate(cert);
            Require(PelFreeCertificate(cert) == PEL_OK);
        }
    }
    size_t index = 0;
    Require(Documented(PelFindCertificatePem(store, input.c_str(), 1, 0, &index)));
}

// Borrows the token, which the caller frees. Time and version must be readable from any token that
// loaded; the text fields may fail with a documented status.
void ReadToken(TIMESTAMP__* token) {
    time_t t = 0;
    long version = 0;
    char* text = nullptr;
    Require(PelGetTimeStampTime(token, &t) == PEL_OK);
    Require(PelGetTimeStampVersion(token, &version) == PEL_OK);
    PelStatus (*texts[])(TIMESTAMP__*, char**) = {PelGetTimeStampGeneralizedTime, PelGetTimeStampPolicyOid,
                                                  PelGetTimeStampNonceHex, PelGetTimeStampSerialNumHex,
                                                  PelGetTimeStampCertificatePem};
    for (auto read : texts) {
        text = nullptr;
        const PelStatus s = read(token, &text);
        Require(Documented(s));
        if (s == PEL_OK) Free(text);
    }
    // The certificate as DER and as a handle: both or neither.
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    // Both outputs start with non-empty values, so a failing call that leaves either one untouched
    // is caught by the check below.
    size_t length = 1;
    const PelStatus d = PelGetTimeStampCertificateDer(token, &der, &length);
    Require(Documented(d));
    Require(d == PEL_OK ? der != nullptr && length > 0 : der == nullptr && length == 0);
    if (d == PEL_OK) Free(der);
    der = reinterpret_cast<unsigned char*>(0x1);
    // With no place for the length the call must be refused, and der must still be cleared. It is
    // set to the marker value again first, because the earlier call has already changed it.
    Require(PelGetTimeStampCertificateDer(token, &der, nullptr) == PEL_E_INVALID_PARAMETER && der == nullptr);
    CERT__* cert = reinterpret_cast<CERT__*>(0x1);
    // One direction is enforced: if the DER export failed, this must fail too. DER that was
    // returned but does not load as a certificate is allowed, so d may be PEL_OK while s is not.
    const PelStatus s = PelGetTimeStampCertificate(token, &cert);
    // The handle is the DER loaded by the certificate family: no handle without the DER.
    Require(d == PEL_OK || s != PEL_OK);
    Require(Documented(s));
    // PEL_OK with a null handle is accepted as well; the else branch makes sure that nothing but
    // null is left behind, whether the call failed or gave no certificate.
    if (s == PEL_OK && cert != nullptr) {
        ReadCertificate(cert);
        PelFreeCertificate(cert);
    } else {
        Require(cert == nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The selector byte is read from data[0], so an empty input has to leave first. A single byte
    // is enough to go on and gives length 0 and an empty text.
    if (size == 0) return 0;
    const unsigned char* bytes = data + 1;
    const size_t length = size - 1;
    const std::string text(reinterpret_cast<const char*>(bytes), length);  // stops at an embedded NUL below
    // What a host that did not set its output holds: a failure must clear it.
    void* const poisoned = reinterpret_cast<void*>(0x1);

    // The remainder picks the loader: 0 certificate DER, 1 certificate PEM, 2 PEM store, 3 store
    // opened with a fixed second argument, 4 time-stamp token. A first byte of 7 gives 2, the PEM
    // store.
    switch (data[0] % 5) {
        case 0:
        case 1: {
            CERT__* cert = static_cast<CERT__*>(poisoned);
            const PelStatus s = data[0] % 5 == 0 ? PelLoadCertificateDer(bytes, length, &cert)
                                                 : PelLoadCertificatePem(text.c_str(), &cert);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(cert == nullptr);
                break;
            }
            ReadCertificate(cert);
            Require(PelFreeCertificate(cert) == PEL_OK);
            // Closing the same handle value a second time must be answered with
            // PEL_E_INVALID_HANDLE, not with a crash or a second release.
            Require(PelFreeCertificate(cert) == PEL_E_INVALID_HANDLE);
            break;
        }
        case 2:
        case 3: {
            CERTSTORE__* store = static_cast<CERTSTORE__*>(poisoned);
            const PelStatus s = data[0] % 5 == 2 ? PelOpenMemCertStorePem(text.c_str(), &store)
                                                 : PelOpenMemCertStore(text.c_str(), L"pelmora-test", &store);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(store == nullptr);
                break;
            }
            // The input text goes along so that the PEM search can look for it in the store that
            // was opened from it.
            ReadStore(store, text);
            Require(PelCloseCertStore(store) == PEL_OK);
            break;
        }
        default: {
            TIMESTAMP__* token = static_cast<TIMESTAMP__*>(poisoned);
            // DER goes in with its explicit length, so zero bytes inside it are kept, unlike in
            // the roads that pass text.c_str().
            const PelStatus s = PelLoadTimeStampDer(bytes, length, &token);
            Require(Documented(s));
            if (s != PEL_OK) {
                Require(token == nullptr);
                break;
            }
            ReadToken(token);
            Require(PelFreeTimeStamp(token) == PEL_OK);
            break;
        }
    }
    return 0;
}
