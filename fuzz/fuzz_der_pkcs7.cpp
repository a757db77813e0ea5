// PKCS#7 from outside through parameter blocks: verification with the
// PKCS#7's own certificates as trust anchors, the information operation in
// every output format, decryption with a key that is not a recipient's, the
// PEM reader, the library's re-declared SignedData templates, and the check
// of an external signature value.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/pkcs7.h>
#include <openssl/rsa.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_pkcs7.h"
#include "qor_openssl/qor_x509.h"

namespace {

// Feeds PKCS#7 bytes to the library's verification, information, decryption and signature-value
// operations, and to its PEM reader and templates. The low three bits of the first byte pick the
// task: 0 to 2 work on the raw bytes and return early, while 3 to 7 first need the bytes to open
// as a PKCS#7. That opened object only supplies carried certificates; Verify, Info and Decrypt
// build new blocks from the same bytes and let the operation parse them again. One recipient with
// an RSA key is made on first use and shared by later inputs.
struct Recipient {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

const Recipient& TheRecipient() {
    // The initialiser runs once per process, and callers borrow the key and certificate. Its steps
    // are not checked, so either pointer may be null.
    static Recipient r = [] {
        Recipient out;
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr);
        EVP_PKEY_keygen_init(ctx);
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, 1024);
        EVP_PKEY_keygen(ctx, &out.key);
        EVP_PKEY_CTX_free(ctx);
        // The pair of nulls ends the list of name entries.
        qor_oidval dn[] = {{const_cast<char*>("2.5.4.3"), const_cast<char*>("fuzz recipient")}, {nullptr, nullptr}};
        out.cert = QOR_X509Cer_CreateSelfSigned(out.key, "7", dn, 1, 0);
        return out;
    }();
    return r;
}

void Release(qor_param& p) { QOR_Param_MemFree(&p); }

void Verify(const std::vector<uint8_t>& bytes, int format, PKCS7* p7, uint8_t flags,
            const std::vector<uint8_t>& content) {
    // d is a union, so d.sign may be read only after the type test. A null result is fine, since
    // counting a null stack gives -1 and the loop below does not run.
    STACK_OF(X509)* carried = PKCS7_type_is_signed(p7) && p7->d.sign != nullptr ? p7->d.sign->cert : nullptr;
    // Holds borrowed certificates, so p7 must outlive it and only the container is freed. cacerts
    // points straight at this stack, which therefore has to stay until the verification is over.
    STACK_OF(X509)* trusted = sk_X509_new_null();
    for (int i = 0; i < sk_X509_num(carried); i++)
        if (sk_X509_value(carried, i) != nullptr) sk_X509_push(trusted, sk_X509_value(carried, i));
    qor_param in = fuzzder::MemoryBlock(bytes, format);
    qor_param cacerts;
    cacerts.data = trusted;
    cacerts.len = 0;
    // The type tells the library that data is a certificate stack and not a buffer, so the length
    // stays 0.
    cacerts.type = QOR_PARAM_X509STACK;
    qor_param ext = fuzzder::MemoryBlock(content, 0);
    qor_param out = fuzzder::OutputBlock(0);
    qor_param outcerts = fuzzder::OutputBlock(QOR_PARAM_PEM);
    int pflags = 0;
    if (flags & 1) pflags |= PKCS7_NOVERIFY;
    if (flags & 2) pflags |= PKCS7_NOINTERN;
    if (flags & 4) pflags |= PKCS7_NOSIGS;
    if (flags & 8) pflags |= PKCS7_NOCHAIN;
    const char* schema = (flags & 0x10) ? "smime_sign" : nullptr;
    // Bit 5 supplies the content separately and bit 6 withholds the trust anchors. The result is
    // ignored, as both outcomes are acceptable.
    QOR_PKCS7_Verify_QorPar2(&out, &outcerts, &in, (flags & 0x20) ? &ext : nullptr, (flags & 0x40) ? nullptr : &cacerts,
                             nullptr, pflags, schema);
    Release(out);
    Release(outcerts);
    sk_X509_free(trusted);
}

void Info(const std::vector<uint8_t>& bytes, int format, uint8_t flags, int index) {
    static const int kIssuer[] = {QOR_PARAM_DER, QOR_PARAM_TEXT, QOR_PARAM_PEM};
    static const int kSerial[] = {QOR_PARAM_DER, QOR_PARAM_TEXT, QOR_PARAM_BINARY, QOR_PARAM_DECIMAL, QOR_PARAM_PEM};
    qor_param in = fuzzder::MemoryBlock(bytes, format);
    // The formats come from overlapping bits: flags 0x0B is 11, so 11 % 3 gives PEM for the
    // issuer, and 11 >> 2 is 2, which gives BINARY for the serial number.
    qor_param issuer = fuzzder::OutputBlock(kIssuer[flags % 3]);
    qor_param serial = fuzzder::OutputBlock(kSerial[(flags >> 2) % 5]);
    qor_param subject = fuzzder::OutputBlock(QOR_PARAM_TEXT);
    int type = 0;
    // index is this function's own copy, so whatever the operation writes through the pointer does
    // not reach the caller. Bit 7 passes null instead.
    QOR_PKCS7_GetInfo_QorPar(&in, &issuer, &serial, &subject, (flags & 0x80) ? nullptr : &index, &type);
    Release(issuer);
    Release(serial);
    Release(subject);
}

void Decrypt(const std::vector<uint8_t>& bytes, int format) {
    const Recipient& r = TheRecipient();
    qor_param in = fuzzder::MemoryBlock(bytes, format);
    qor_param out = fuzzder::OutputBlock(0);
    qor_param cert;
    // The certificate and key blocks point at the shared recipient, so only the output block is
    // released below; freeing the others would break later inputs.
    cert.data = r.cert;
    cert.len = 0;
    cert.type = QOR_PARAM_X509;
    qor_param key;
    key.data = r.key;
    key.len = 0;
    key.type = QOR_PARAM_EVP;
    QOR_PKCS7_Decrypt_QorPar(&out, &in, &cert, &key, nullptr, nullptr, 0);
    Release(out);
}

void SignatureValue(PKCS7* p7, const std::vector<uint8_t>& digest, const std::vector<uint8_t>& sig) {
    STACK_OF(X509)* carried = PKCS7_type_is_signed(p7) && p7->d.sign != nullptr ? p7->d.sign->cert : nullptr;
    // Takes the first carried certificate, or the shared recipient's when there is none. Either
    // may be null, hence the test that follows.
    X509* cert = sk_X509_num(carried) > 0 ? sk_X509_value(carried, 0) : TheRecipient().cert;
    if (cert == nullptr) return;
    BIO* d = BIO_new_mem_buf(digest.data(), static_cast<int>(digest.size()));
    BIO* s = BIO_new_mem_buf(sig.data(), static_cast<int>(sig.size()));
    QOR_PKCS7_Verify_EncyptedDigest(cert, NID_sha256, d, s);
    BIO_free(d);
    BIO_free(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t mode = in.Byte();
    uint8_t flags = in.Byte();
    // The cast through int8_t makes negative indexes possible: 0xFF becomes -1, and the range is
    // -128 to 127.
    int index = static_cast<int8_t>(in.Byte());
    fuzzder::TraceScope scope((mode & 0x80) != 0);
    std::vector<uint8_t> content = in.ShortBytes();
    std::vector<uint8_t> bytes = in.Rest();

    switch (mode & 0x07) {
        // The template checks get the bytes undecoded, so they also cover input that would not
        // open as a PKCS#7.
        case 0: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(QOR_PKCS7_SIGNED), bytes, false); return 0;
        case 1: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(MY_PKCS7_SIGNER_INFO), bytes, false); return 0;
        case 2: {
            std::string text = fuzzder::AsText(bytes.data(), bytes.size());
            void* der = nullptr;
            size_t der_len = 0;
            PKCS7* p7 = nullptr;
            if (QOR_PKCS7_PEM2DER(text.c_str(), &der, &der_len, &p7) == 0) {
                std::free(der);
                unsigned char* pem = nullptr;
                // Writing p7 as PEM may fail without consequence; the buffer exists only after a 0
                // result.
                if (QOR_PKCS7_Int2PEM(p7, &pem) == 0) std::free(pem);
                PKCS7_free(p7);
            }
            return 0;
        }
        default: break;
    }
    int format = (mode & 0x08) ? QOR_PARAM_PEM : QOR_PARAM_DER;
    // The PKCS#7 as the operations read it, for the certificates it carries.
    qor_param block = fuzzder::MemoryBlock(bytes, format);
    PKCS7* p7 = QOR_Param_Pkcs7Open(&block, QOR_PARAM_READ);
    if (p7 == nullptr) return 0;
    switch (mode & 0x07) {
        case 3: Verify(bytes, format, p7, flags, content); break;
        case 4: Info(bytes, format, flags, index); break;
        case 5: Decrypt(bytes, format); break;
        // The same bytes that opened as a PKCS#7 also serve as the signature value, and content
        // serves as the digest.
        case 6: SignatureValue(p7, content, bytes); break;
        // Only 7 gets here, and it runs both operations on the same input.
        default:
            Verify(bytes, format, p7, flags, content);
            Info(bytes, format, flags, index);
            break;
    }
    // Closed last because Verify and SignatureValue borrow certificates from p7.
    QOR_Param_Pkcs7Close(&block, QOR_PARAM_READ, p7);
    return 0;
}
