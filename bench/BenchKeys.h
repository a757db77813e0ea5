// A throw-away RSA signer the benchmarks sign with: a 2048-bit key and a
// self-signed certificate made in memory.
#pragma once

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace benchsupport {

struct SignerKey {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    SignerKey() {
        key = EVP_RSA_gen(2048);
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400L * 365);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("bench"), -1, -1,
                                   0);
        X509_set_issuer_name(cert, name);
        X509_sign(cert, key, EVP_sha256());
    }
    ~SignerKey() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

// The one signer of a benchmark program, made before anything is timed.
inline SignerKey& Key() {
    static SignerKey key;
    return key;
}

}  // namespace benchsupport
