// Signature-policy documents and the CAdES signed-attribute values from
// outside: decode, re-encode (memory and BIO), copy and print, with the check
// that what the templates encode decodes and encodes again to the same bytes.
#include <cstring>
#include <vector>

#include <openssl/asn1t.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_signpolicy.h"

namespace {

// Decodes one policy through a memory BIO and encodes it twice, once into a BIO and once into
// memory. Input that does not decode ends the check early with nothing left to free.
void Policy(const std::vector<uint8_t>& der) {
    BIO* bio = BIO_new_mem_buf(der.data(), static_cast<int>(der.size()));
    ESI_SIGNATURE_POLICY* sp = d2i_ESI_SIGNATURE_POLICY_bio(bio, nullptr);
    BIO_free(bio);
    if (sp == nullptr) return;
    BIO* out = BIO_new(BIO_s_mem());
    int written = i2d_ESI_SIGNATURE_POLICY_bio(out, sp);
    unsigned char* mem = nullptr;
    // With mem null on entry, i2d allocates the buffer itself, so it goes back through
    // OPENSSL_free.
    int n = i2d_ESI_SIGNATURE_POLICY(sp, &mem);
    // The two writers must agree on success, and on length when they succeed. Both failing is
    // accepted: n <= 0 with written != 1 makes the two sides equal.
    if ((n > 0) != (written == 1) || (n > 0 && fuzzder::BioText(out).size() != static_cast<size_t>(n)))
        fuzzder::Fail("BIO and memory encodings differ");
    OPENSSL_free(mem);
    BIO_free(out);
    ESI_SIGNATURE_POLICY_free(sp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t mode = in.Byte();
    fuzzder::TraceScope scope((mode & 0x80) != 0);
    // Declared after the trace scope, so the bytes are released before the scope empties the error
    // queue on return.
    std::vector<uint8_t> der = in.Rest();
    // The low three bits pick the template while the top bit asks for the trace dump: 0x83 dumps
    // and runs case 3.
    switch (mode % 8) {
        case 0: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY), der, false); break;
        case 1: Policy(der); break;
        case 2: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY_IDENTIFIER), der, true); break;
        case 3:
            fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), der, true);
            {
                // CheckStableEncoding frees what it decodes, so the value is decoded again for its
                // own printer. d2i moves p forward, hence a pointer apart from the vector.
                const unsigned char* p = der.data();
                QOR_ESS_SIGNING_CERT_V2* sc = d2i_QOR_ESS_SIGNING_CERT_V2(nullptr, &p, static_cast<long>(der.size()));
                if (sc != nullptr) {
                    BIO* out = BIO_new(BIO_s_mem());
                    QOR_ESS_SIGNING_CERT_V2_print_ctx(out, sc, 2, nullptr);
                    BIO_free(out);
                    QOR_ESS_SIGNING_CERT_V2_free(sc);
                }
            }
            break;
        case 4: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(ESI_SIG_POLICY_QUALIFIER_INFO), der, true); break;
        case 5: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(QOR_ESS_CERT_ID_V2), der, true); break;
        case 6: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(ESI_OTHER_HASH_ALG_AND_VALUE), der, true); break;
        // Reached by remainder 7 alone: the template of case 0, this time with printing.
        default: fuzzder::CheckStableEncoding(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY), der, true); break;
    }
    return 0;
}
