// RFC 3161 time-stamp responses and tokens from a server: the response
// decoder (with its own PKIStatusInfo item), status and failure bits, the
// printer, the TSTInfo of the token, the re-encoding; and requests built from
// a host's digest, algorithm name and policy text.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ts.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_ts.h"

namespace {

// Gives an empty vector when the response does not encode; resp stays with the caller.
std::vector<uint8_t> Der(QOR_TS_RESP* resp) { return fuzzder::Encode(ASN1_ITEM_rptr(QOR_TS_RESP), resp); }

// The flags are the input's mode byte. Bit 0 chooses the BIO decoder over the memory one, bits 1
// and 2 ask for the failure bits and the status text.
void Response(const std::vector<uint8_t>& der, uint8_t flags) {
    QOR_TS_RESP* resp = nullptr;
    if (flags & 1) {
        BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
        resp = d2i_QOR_TS_RESP_bio(bio, nullptr);
        BIO_free(bio);
    } else {
        const unsigned char* p = der.data();
        resp = d2i_QOR_TS_RESP(nullptr, &p, static_cast<long>(der.size()));
    }
    if (resp == nullptr) return;
    ASN1_BIT_STRING* failure = nullptr;
    char* text = nullptr;
    // A null argument stands for an output that is not requested. Both variables start as null, so
    // the frees below hold whichever outputs were asked for.
    QOR_TS_RESP_get_status(resp, (flags & 2) ? &failure : nullptr, (flags & 4) ? &text : nullptr);
    ASN1_BIT_STRING_free(failure);
    OPENSSL_free(text);
    BIO* out = BIO_new(BIO_s_mem());
    QOR_TS_RESP_print_bio(out, resp);
    TS_TST_INFO* tst = QOR_TS_CMS_to_TSTInfo(resp->token);
    if (tst != nullptr) {
        TS_TST_INFO_print_bio(out, tst);
        TS_TST_INFO_free(tst);
    }
    BIO_free(out);

    // The stability check starts from this encoding rather than from the input, because d2i stops
    // after one element and may accept BER forms that are written back differently.
    std::vector<uint8_t> first = Der(resp);
    QOR_TS_RESP_free(resp);
    if (first.empty()) return;
    // What the decoder gives encodes into bytes that decode and encode
    // again to the same bytes.
    const unsigned char* p = first.data();
    QOR_TS_RESP* again = d2i_QOR_TS_RESP(nullptr, &p, static_cast<long>(first.size()));
    // Must come before the failure below, since it excuses encodings that OpenSSL itself cannot
    // read back.
    if (again == nullptr && fuzzder::HasEndOfContents(first.data(), first.size())) return;
    if (again == nullptr) fuzzder::Fail("own response encoding does not decode");
    if (Der(again) != first) fuzzder::Fail("response re-encoding is not stable");
    BIO* bio = BIO_new(BIO_s_mem());
    // Comparing the length is enough to catch a short write; the bytes of the memory encoding were
    // compared just above.
    if (i2d_QOR_TS_RESP_bio(bio, again) != 1 || fuzzder::BioText(bio).size() != first.size())
        fuzzder::Fail("response written to a BIO differs");
    BIO_free(bio);
    QOR_TS_RESP_free(again);
}

// Pieces are read in a fixed order, so changing it gives saved inputs another meaning. For example
// 05 61 00 62 00 02 01 02 FF gives algorithm "a", policy "b", nonce 0x0102 = 258 and the one-byte
// digest FF.
void Request(fuzzder::Input& in) {
    uint8_t flags = in.Byte();
    std::string alg = in.Text();
    std::string policy = in.Text();
    std::vector<uint8_t> nonce_bytes = in.ShortBytes();
    std::vector<uint8_t> hash = in.Rest();
    BIGNUM* nonce =
        (flags & 1) ? BN_bin2bn(nonce_bytes.data(), static_cast<int>(nonce_bytes.size()), nullptr) : nullptr;
    // A zero nonce stays zero here, as BN_set_negative does not make a negative zero.
    if (nonce != nullptr && (flags & 2)) BN_set_negative(nonce, 1);
    TS_REQ* req = QOR_TS_CreateRequestFromHash(hash.data(), hash.size(), alg.c_str(),
                                               (flags & 4) ? policy.c_str() : nullptr, nonce, flags & 8);
    if (req != nullptr) {
        unsigned char* der = nullptr;
        if (i2d_TS_REQ(req, &der) <= 0) fuzzder::Fail("a built request does not encode");
        OPENSSL_free(der);
        TS_REQ_free(req);
    }
    // The same bytes now serve as the data to be hashed. The nonce is shared by both calls and
    // freed once after them.
    TS_REQ_free(QOR_TS_CreateRequestFromData(hash.data(), hash.size(), alg.c_str(),
                                             (flags & 4) ? policy.c_str() : nullptr, nonce, 1));
    BN_free(nonce);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t mode = in.Byte();
    fuzzder::TraceScope scope((mode & 0x80) != 0);
    // Bits 4 to 6 all set select the request builder: 0xF3 dumps the trace and builds a request,
    // while 0x93 dumps it and decodes a response from a BIO with the failure bits.
    if ((mode & 0x70) == 0x70) {
        Request(in);
        return 0;
    }
    std::vector<uint8_t> der = in.Rest();
    Response(der, mode);
    return 0;
}
