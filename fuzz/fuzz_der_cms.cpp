// CMS ContentInfo from outside (a signature in a PDF, a time-stamp token, a
// host buffer): DER and PEM conversions, the copy, the removal of attribute
// certificates through the library's own DER reader, the verification
// against a digest with the CMS's own certificates as trust anchors, the
// TSTInfo reader and the certificate-choice template.
#include <cstring>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/x509_vfy.h>

#include "fuzz_der_support.h"
#include "qor_openssl/qor_cms.h"
#include "qor_openssl/qor_ts.h"

namespace {

// Parses a CMS from DER, or from PEM text when DER fails, and checks what the library makes of it.
// The entry point reads a flags byte, a short digest and the remaining bytes in that order, and
// one special digest value diverts the bytes to the certificate-choice template instead. Cms then
// requires a copy to encode identically, the library's own PEM to read back, and the removal of
// attribute certificates to keep the numbers of certificates, CRLs and signers. Verify runs last
// and its result is ignored, because a refusal is as acceptable as a success.
std::vector<uint8_t> Der(CMS_ContentInfo* cms) { return fuzzder::Encode(ASN1_ITEM_rptr(CMS_ContentInfo), cms); }

// Consumes the stack: the get1 functions hand out their own references, which are dropped here. A
// null stack counts as -1, so two CMS structures that both yield null still compare equal.
int CountOf(STACK_OF(X509)* certs) {
    int n = sk_X509_num(certs);
    sk_X509_pop_free(certs, X509_free);
    return n;
}

void RemoveAttributeCertificates(CMS_ContentInfo* cms) {
    CMS_ContentInfo* copy = QOR_CMS_SignedData_RemoveAttributeCertificates(cms);
    if (copy == nullptr) return;
    // Only attribute certificates go: the certificates and CRLs stay.
    if (CountOf(CMS_get1_certs(copy)) != CountOf(CMS_get1_certs(cms))) fuzzder::Fail("removal lost certificates");
    STACK_OF(X509_CRL)* a = CMS_get1_crls(copy);
    STACK_OF(X509_CRL)* b = CMS_get1_crls(cms);
    if (sk_X509_CRL_num(a) != sk_X509_CRL_num(b)) fuzzder::Fail("removal lost CRLs");
    sk_X509_CRL_pop_free(a, X509_CRL_free);
    sk_X509_CRL_pop_free(b, X509_CRL_free);
    // The get0 calls return internal stacks, so these are not freed, unlike the CRL stacks above.
    if (sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(copy)) != sk_CMS_SignerInfo_num(CMS_get0_SignerInfos(cms)))
        fuzzder::Fail("removal lost signers");
    CMS_ContentInfo_free(copy);
}

void Verify(CMS_ContentInfo* cms, const std::vector<uint8_t>& digest, uint8_t flags) {
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    X509_STORE* store = (flags & 0x10) ? nullptr : X509_STORE_new();
    // The store takes its own reference to each certificate, so certs is still released separately
    // at the end. A null certs counts as -1 and the loop does not run.
    for (int i = 0; store != nullptr && i < sk_X509_num(certs); i++)
        X509_STORE_add_cert(store, sk_X509_value(certs, i));
    // Lets a chain end at any certificate in the store. Without it, a CMS that carries a signer's
    // certificate but no self-signed root could not build a complete chain.
    if (store != nullptr) X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    unsigned int cmsflags = 0;
    // The low four bits switch checks off independently; flags 0x05, for example, skip the signer
    // certificate and the content checks.
    if (flags & 1) cmsflags |= CMS_NO_SIGNER_CERT_VERIFY;
    if (flags & 2) cmsflags |= CMS_NO_ATTR_VERIFY;
    if (flags & 4) cmsflags |= CMS_NO_CONTENT_VERIFY;
    if (flags & 8) cmsflags |= CMS_NOCRL;
    // The BIO reads straight from digest without copying, so the vector must stay unchanged until
    // the BIO is freed.
    BIO* md = (flags & 0x20) ? nullptr : BIO_new_mem_buf(digest.data(), static_cast<int>(digest.size()));
    QOR_CMS_VerifyByHash(cms, (flags & 0x40) ? certs : nullptr, store, md, cmsflags);
    BIO_free(md);
    X509_STORE_free(store);
    sk_X509_pop_free(certs, X509_free);
}

void Cms(CMS_ContentInfo* cms, const std::vector<uint8_t>& digest, uint8_t flags) {
    std::vector<uint8_t> der = Der(cms);
    CMS_ContentInfo* dup = QOR_CMS_ContentInfo_dup(cms);
    if (dup != nullptr) {
        if (Der(dup) != der) fuzzder::Fail("copy encodes differently");
        CMS_ContentInfo_free(dup);
    }
    unsigned char* pem = nullptr;
    if (QOR_CMS_Int2PEM(cms, &pem) == 0) {
        void* back = nullptr;
        size_t back_len = 0;
        // A CMS that cannot be written as PEM is tolerated, but PEM the library wrote itself must
        // be readable.
        if (QOR_CMS_PEM2DER(reinterpret_cast<char*>(pem), &back, &back_len, nullptr) != 0)
            fuzzder::Fail("own PEM does not read back");
        std::free(back);
        std::free(pem);
    }
    RemoveAttributeCertificates(cms);
    // TS_TST_INFO_free accepts null, so a CMS without a TSTInfo needs no test.
    TS_TST_INFO_free(QOR_TS_CMS_to_TSTInfo(cms));
    Verify(cms, digest, flags);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::StartUp(true);
    fuzzder::Input in(data, size);
    uint8_t flags = in.Byte();
    fuzzder::TraceScope scope((flags & 0x80) != 0);
    std::vector<uint8_t> digest = in.ShortBytes();
    std::vector<uint8_t> der = in.Rest();

    // A digest of exactly the one byte 0xCC works as a switch, so that value does not reach
    // Verify.
    if (digest.size() == 1 && digest[0] == 0xCC) {
        // One certificate-set entry.
        const unsigned char* p = der.data();
        QOR_CMS_CertificateChoices* cc = d2i_QOR_CMS_CertificateChoices(nullptr, &p, static_cast<long>(der.size()));
        if (cc != nullptr) {
            // Starting from null makes the i2d function allocate the buffer, which is why
            // OPENSSL_free releases it.
            unsigned char* out = nullptr;
            i2d_QOR_CMS_CertificateChoices(cc, &out);
            OPENSSL_free(out);
            QOR_CMS_CertificateChoices_free(cc);
        }
        return 0;
    }

    CMS_ContentInfo* cms = nullptr;
    unsigned char* pem = nullptr;
    // Bit 6 asks for the PEM output as well; without it pem stays null and std::free does nothing.
    // The same bit later hands the CMS's own certificates to the verification.
    if (QOR_CMS_DER2PEM(der.data(), der.size(), (flags & 0x40) ? &pem : nullptr, &cms) == 0) {
        std::free(pem);
        Cms(cms, digest, flags);
        CMS_ContentInfo_free(cms);
        return 0;
    }
    std::string text = fuzzder::AsText(der.data(), der.size());
    void* out = nullptr;
    size_t out_len = 0;
    if (QOR_CMS_PEM2DER(text.c_str(), &out, &out_len, &cms) == 0) {
        std::free(out);
        Cms(cms, digest, flags);
        CMS_ContentInfo_free(cms);
    }
    return 0;
}
