// Certificate requests from outside: DER and PEM conversions, the items
// (key size, modulus hash, algorithms), the key identifier, and the request
// body helpers working on a hostile body (subject rows, subjectAltName
// e-mail addresses merged into an existing extension request, a new request
// around a hostile signature).
#include <cstring>
#include <string>
#include <vector>

#include <openssl/x509.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_x509.h"

namespace {

void Request(X509_REQ* req, fuzzder::Input& in) {
    int bits = 0;
    char* modulus = nullptr;
    char* keyalg = nullptr;
    char* sigalg = nullptr;
    if (QOR_X509Req_GetItems(req, &bits, &modulus, &keyalg, &sigalg) == 0) {
        std::free(modulus);
        std::free(keyalg);
        std::free(sigalg);
    }
    char* skid = nullptr;
    if (QOR_X509Req_GetSKID(req, &skid) == 0) {
        if (skid == nullptr || std::strlen(skid) != 40) fuzzder::Fail("key identifier is not 40 hex digits");
        std::free(skid);
    }
    char oid[64];
    QOR_X509PubKey_AlgorithmID(X509_REQ_get_X509_PUBKEY(req), oid, sizeof(oid));
    EVP_PKEY* pk = X509_REQ_get0_pubkey(req);
    if (pk != nullptr) {
        char sha1[20];
        QOR_X509PubKey_SHA1_PublicModulus(pk, sha1, sizeof(sha1));
    }
    unsigned char* pem = nullptr;
    if (QOR_X509Req_Int2PEM(req, &pem) == 0) std::free(pem);

    // The body helpers on a copy of the hostile request.
    X509_REQ* body = X509_REQ_dup(req);
    if (body == nullptr) return;
    std::string value = in.Text();
    std::string email = in.Text();
    if (!value.empty()) QOR_X509Req_RequestInfo_AddSubjectComponent(body, "2.5.4.3", value.c_str());
    if (!email.empty()) QOR_X509Req_RequestInfo_AddSANEmail(body, email.c_str());
    std::vector<uint8_t> sig = in.Rest();
    BIO* sigbio = BIO_new_mem_buf(sig.data(), static_cast<int>(sig.size()));
    X509_REQ* made = QOR_X509Req_Create(body, NID_sha256WithRSAEncryption, sigbio);
    if (made != nullptr) {
        unsigned char* der = nullptr;
        if (i2d_X509_REQ(made, &der) <= 0) fuzzder::Fail("a made request does not encode");
        OPENSSL_free(der);
        X509_REQ_free(made);
    }
    BIO_free(sigbio);
    X509_REQ_free(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t flags = in.Byte();
    fuzzder::TraceScope scope((flags & 0x80) != 0);
    std::vector<uint8_t> der = in.SizedBytes();
    X509_REQ* req = nullptr;
    unsigned char* pem = nullptr;
    if (QOR_X509Req_DER2PEM(der.data(), der.size(), (flags & 1) ? &pem : nullptr, &req) != 0) {
        std::string text = fuzzder::AsText(der.data(), der.size());
        void* out = nullptr;
        size_t out_len = 0;
        if (QOR_X509Req_PEM2DER(text.c_str(), &out, &out_len, &req) != 0) return 0;
        std::free(out);
    }
    std::free(pem);
    Request(req, in);
    X509_REQ_free(req);
    return 0;
}
