// CRLs in DER and PEM: the first byte chooses the form. The decoded object
// is read through every accessor, its entries walked and looked up by their
// own serials, exported and re-imported.
#include <cstddef>
#include <cstdint>
#include <string>

#include <openssl/x509.h>

#include "CrlException.h"
#include "X509Crl.h"

using namespace QORGetOneCrlLib;

// Bit 0 of the first byte chooses PEM (odd) or DER (even), and the rest is imported into one
// X509Crl that the later steps all read. A QORException during import ends the run; in the guarded
// steps after it, the exception is caught and the next step still runs. A listed serial that
// cannot be found, or a re-import that compares unequal, traps, which no catch block can swallow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool pem = (data[0] & 1) != 0;
    ++data;
    --size;
    X509Crl crl;
    try {
        if (pem) {
            const std::string text(reinterpret_cast<const char*>(data), size);
            crl.ImportPEM(qorstd::QORString(text.c_str()));
        } else {
            crl.Import(data, static_cast<long>(size));
        }
    } catch (const qorstd::QORException&) {
        return 0;
    }
    try {
        (void)crl.GetCRLNumberHex();
        (void)crl.GetCRLNumberDec();
        (void)crl.GetHashAlgorithmName();
        (void)crl.GetIssuerStringX500();
        (void)crl.GetAuthorityKeyIdStringHex();
        (void)crl.GetIssuer().GetStringX500();
        (void)crl.GetIssuer().GetSHA1HashHex();
    } catch (const qorstd::QORException&) {
    }
    const size_t n = crl.GetRevokedCount();
    for (size_t i = 0; i < n && i < 64; ++i) {
        try {
            (void)crl.GetRevokedEntry(i);
        } catch (const qorstd::QORException&) {
        }
    }
    // The list still belongs to crl and must not be freed. It is null when there are no entries;
    // the count is then -1 and the loop is skipped.
    STACK_OF(X509_REVOKED)* list = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl.GetX509Crl()));
    for (int i = 0; i < sk_X509_REVOKED_num(list) && i < 64; ++i) {
        const ASN1_INTEGER* serial = X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(list, i));
        try {
            if (!crl.FindRevoked(serial)) __builtin_trap();
        } catch (const qorstd::QORException&) {
        }
    }
    try {
        X509Crl again;
        again.ImportPEM(crl.ExportPEM());
        if (!(again == crl)) __builtin_trap();
    } catch (const qorstd::QORException&) {
    }
    X509Crl copy(crl);
    // Assigns over an object that already holds a CRL, a path the copy constructor does not take.
    copy = crl;
    return 0;
}
