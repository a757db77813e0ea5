// What the signing targets share: fixed signers made once per process (an
// RSA and an EC key, each with a self-signed certificate, as the host hands
// them over: a PKCS#12 memory store and the certificate's PEM) and a
// time-stamping authority's stand-in that answers the time-stamp client in
// process, either with a genuine reply for the request or with the fuzzer's
// bytes fitted to the request.
#pragma once

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/ess.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Signer.h"
#include "pelmora.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/TspClient.h"

namespace pelmora_fuzz {

// A key, its self-signed certificate, the certificate's PEM and the
// Base64 PKCS#12 file of both (password kP12Password).
struct Identity {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    std::string certificatePem;
    std::string p12Base64;
};

const wchar_t kP12Password[] = L"fuzz";

inline void Require(bool ok) {
    if (!ok) abort();  // the fixed material of the target could not be made
}

inline std::string Base64(const unsigned char* data, size_t size) {
    std::vector<unsigned char> out(4 * ((size + 2) / 3) + 1);
    const int n = EVP_EncodeBlock(out.data(), data, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

inline Identity MakeIdentity(bool ec, const char* commonName, bool timeStamping) {
    Identity id;
    id.key = ec ? EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")
                : EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
    Require(id.key != nullptr);
    X509* x = X509_new();
    Require(x != nullptr);
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ec ? 2 : (timeStamping ? 3 : 1));
    X509_gmtime_adj(X509_getm_notBefore(x), -3600L * 24);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365 * 5);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("CZ"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelmora fuzz"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, id.key);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    const char* extensions[][2] = {
        {"basicConstraints", "critical,CA:FALSE"},
        {"keyUsage", timeStamping ? "critical,digitalSignature" : "critical,digitalSignature,nonRepudiation"},
        {"subjectKeyIdentifier", "hash"},
        {"extendedKeyUsage", timeStamping ? "critical,timeStamping" : "emailProtection"},
    };
    for (const auto& e : extensions) {
        X509_EXTENSION* ext = X509V3_EXT_conf(nullptr, &ctx, e[0], e[1]);
        Require(ext != nullptr);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    Require(X509_sign(x, id.key, EVP_sha256()) > 0);
    id.certificate = x;

    BIO* pem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(pem, x);
    char* text = nullptr;
    const long length = BIO_get_mem_data(pem, &text);
    id.certificatePem.assign(text, static_cast<size_t>(length));
    BIO_free(pem);

    PKCS12* p12 = PKCS12_create("fuzz", commonName, id.key, x, nullptr, 0, 0, 0, 0, 0);
    Require(p12 != nullptr);
    unsigned char* der = nullptr;
    const int size = i2d_PKCS12(p12, &der);
    Require(size > 0);
    id.p12Base64 = Base64(der, static_cast<size_t>(size));
    OPENSSL_free(der);
    PKCS12_free(p12);
    return id;
}

inline const Identity& RsaSigner() {
    static const Identity id = MakeIdentity(false, "Fuzz RSA signer", false);
    return id;
}
inline const Identity& EcSigner() {
    static const Identity id = MakeIdentity(true, "Fuzz EC signer", false);
    return id;
}
inline const Identity& Authority() {
    static const Identity id = MakeIdentity(false, "Fuzz time-stamping authority", true);
    return id;
}

// The memory store of a signer, opened once and kept for the process.
inline CERTSTORE__* StoreOf(const Identity& id) {
    CERTSTORE__* store = nullptr;
    Require(PelOpenMemCertStore(id.p12Base64.c_str(), kP12Password, &store) == PEL_OK);
    return store;
}
inline CERTSTORE__* RsaStore() {
    static CERTSTORE__* store = StoreOf(RsaSigner());
    return store;
}
inline CERTSTORE__* EcStore() {
    static CERTSTORE__* store = StoreOf(EcSigner());
    return store;
}

// A genuine reply to a DER request: OpenSSL's authority with the fixed
// key, its form chosen by `variant` (status, accuracy, ordering, the
// authority's name, the certificate included or not, the signer's digest).
inline std::vector<unsigned char> GenuineReply(const unsigned char* request, size_t size, uint8_t variant) {
    std::vector<unsigned char> out;
    TS_RESP_CTX* ctx = TS_RESP_CTX_new();
    Require(ctx != nullptr);
    TS_RESP_CTX_set_signer_cert(ctx, Authority().certificate);
    TS_RESP_CTX_set_signer_key(ctx, Authority().key);
    TS_RESP_CTX_set_signer_digest(ctx, (variant & 0x40) ? EVP_sha512() : EVP_sha256());
    ASN1_OBJECT* policy = OBJ_txt2obj("1.3.6.1.4.1.99999.1.1", 1);
    TS_RESP_CTX_set_def_policy(ctx, policy);
    ASN1_OBJECT_free(policy);
    for (const EVP_MD* md : {EVP_sha1(), EVP_sha224(), EVP_sha256(), EVP_sha384(), EVP_sha512()})
        TS_RESP_CTX_add_md(ctx, md);
    if (variant & 0x01) TS_RESP_CTX_set_accuracy(ctx, 1, 500, 100);
    if (variant & 0x02) TS_RESP_CTX_add_flags(ctx, TS_ORDERING);
    if (variant & 0x04) TS_RESP_CTX_add_flags(ctx, TS_TSA_NAME);
    if (variant & 0x08) TS_RESP_CTX_add_flags(ctx, TS_ESS_CERT_ID_CHAIN);
    if (variant & 0x10) TS_RESP_CTX_set_clock_precision_digits(ctx, 3);
    BIO* in = BIO_new_mem_buf(request, static_cast<int>(size));
    TS_RESP* resp = TS_RESP_create_response(ctx, in);
    BIO_free(in);
    if (resp != nullptr && (variant & 0xA0) == 0xA0) {
        // a refusal in place of the token
        TS_RESP_free(resp);
        resp = TS_RESP_new();
        TS_STATUS_INFO* info = TS_STATUS_INFO_new();
        TS_STATUS_INFO_set_status(info, TS_STATUS_REJECTION);
        TS_RESP_set_status_info(resp, info);
        TS_STATUS_INFO_free(info);
    }
    if (resp != nullptr) {
        unsigned char* der = nullptr;
        const int n = i2d_TS_RESP(resp, &der);
        if (n > 0) out.assign(der, der + n);
        OPENSSL_free(der);
        TS_RESP_free(resp);
    }
    TS_RESP_CTX_free(ctx);
    return out;
}

// Replaces every occurrence of `from` in `bytes` by `to` (same length).
inline void ReplaceAll(std::vector<unsigned char>& bytes, const unsigned char* from, const unsigned char* to,
                       size_t length) {
    if (length == 0 || bytes.size() < length) return;
    for (size_t i = 0; i + length <= bytes.size(); ++i) {
        if (memcmp(bytes.data() + i, from, length) == 0) {
            memcpy(bytes.data() + i, to, length);
            i += length - 1;
        }
    }
}

// The reply with its token signed again by the authority: the TSTInfo as
// it decodes (every field the fuzzer's, hostile ones included) as the
// content of a new SignedData by the authority's key, with the authority's
// certificate first, then the certificates the old token carried, and an
// ESS signing-certificate attribute naming the authority; the status part
// stays the reply's. Empty when the reply carries no TSTInfo or the
// signing fails.
inline std::vector<unsigned char> ResignedReply(const std::vector<unsigned char>& reply) {
    std::vector<unsigned char> out;
    const unsigned char* p = reply.data();
    TS_RESP* resp = reply.empty() ? nullptr : d2i_TS_RESP(nullptr, &p, static_cast<long>(reply.size()));
    TS_TST_INFO* info = resp != nullptr ? TS_RESP_get_tst_info(resp) : nullptr;
    TS_TST_INFO* content = info != nullptr ? TS_TST_INFO_dup(info) : nullptr;
    PKCS7* p7 = content != nullptr ? PKCS7_new() : nullptr;
    bool ok = p7 != nullptr && PKCS7_set_type(p7, NID_pkcs7_signed) && ASN1_INTEGER_set(p7->d.sign->version, 3) &&
              PKCS7_add_certificate(p7, Authority().certificate);
    const PKCS7* old = resp != nullptr ? TS_RESP_get_token(resp) : nullptr;
    if (ok && old != nullptr && PKCS7_type_is_signed(old) && old->d.sign != nullptr) {
        STACK_OF(X509)* carried = old->d.sign->cert;
        for (int i = 0; ok && i < sk_X509_num(carried); ++i) ok = PKCS7_add_certificate(p7, sk_X509_value(carried, i));
    }
    PKCS7_SIGNER_INFO* si =
        ok ? PKCS7_add_signature(p7, Authority().certificate, Authority().key, EVP_sha256()) : nullptr;
    ok = si != nullptr &&
         PKCS7_add_signed_attribute(si, NID_pkcs9_contentType, V_ASN1_OBJECT, OBJ_nid2obj(NID_id_smime_ct_TSTInfo));
    if (ok) {
        ESS_SIGNING_CERT* essCert = OSSL_ESS_signing_cert_new_init(Authority().certificate, nullptr, 0);
        unsigned char* der = nullptr;
        const int n = essCert != nullptr ? i2d_ESS_SIGNING_CERT(essCert, &der) : -1;
        ASN1_STRING* value = n > 0 ? ASN1_STRING_new() : nullptr;
        ok = value != nullptr && ASN1_STRING_set(value, der, n) &&
             PKCS7_add_signed_attribute(si, NID_id_smime_aa_signingCertificate, V_ASN1_SEQUENCE, value);
        if (!ok) ASN1_STRING_free(value);
        OPENSSL_free(der);
        ESS_SIGNING_CERT_free(essCert);
    }
    if (ok) {
        // The content type TSTInfo with an octet string the TSTInfo is written into.
        PKCS7* inner = PKCS7_new();
        ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
        ok = inner != nullptr && octets != nullptr && (inner->d.other = ASN1_TYPE_new()) != nullptr;
        if (ok) {
            inner->type = OBJ_nid2obj(NID_id_smime_ct_TSTInfo);
            ASN1_TYPE_set(inner->d.other, V_ASN1_OCTET_STRING, octets);
            octets = nullptr;
            ok = PKCS7_set_content(p7, inner);
            if (ok) inner = nullptr;
        }
        ASN1_OCTET_STRING_free(octets);
        PKCS7_free(inner);
    }
    BIO* body = ok ? PKCS7_dataInit(p7, nullptr) : nullptr;
    ok = body != nullptr && i2d_TS_TST_INFO_bio(body, content) && PKCS7_dataFinal(p7, body);
    BIO_free_all(body);
    if (ok) {
        TS_RESP_set_tst_info(resp, p7, content);  // takes both
        p7 = nullptr;
        content = nullptr;
        unsigned char* der = nullptr;
        const int n = i2d_TS_RESP(resp, &der);
        if (n > 0) out.assign(der, der + n);
        OPENSSL_free(der);
    }
    PKCS7_free(p7);
    TS_TST_INFO_free(content);
    TS_RESP_free(resp);
    return out;
}

// The fuzzer's reply fitted to the request: when it decodes as a reply with
// a token, its imprint and nonce bytes are replaced by the request's where
// they have the same length, so that the client's match against its
// request passes and the code after it runs; with resign, the fitted token
// is then signed again by the authority (ResignedReply), so that the
// signature checks pass too and hostile tokens reach what embeds them.
inline std::vector<unsigned char> FittedReply(const unsigned char* request, size_t requestSize, const uint8_t* data,
                                              size_t size, bool resign = false) {
    std::vector<unsigned char> out(data, data + size);
    const unsigned char* p = request;
    TS_REQ* req = d2i_TS_REQ(nullptr, &p, static_cast<long>(requestSize));
    const unsigned char* q = data;
    TS_RESP* resp = size > 0 ? d2i_TS_RESP(nullptr, &q, static_cast<long>(size)) : nullptr;
    TS_TST_INFO* info = resp != nullptr ? TS_RESP_get_tst_info(resp) : nullptr;
    if (req != nullptr && info != nullptr) {
        const ASN1_OCTET_STRING* want = TS_MSG_IMPRINT_get_msg(TS_REQ_get_msg_imprint(req));
        const ASN1_OCTET_STRING* have = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(info));
        if (want != nullptr && have != nullptr && ASN1_STRING_length(want) == ASN1_STRING_length(have))
            ReplaceAll(out, ASN1_STRING_get0_data(have), ASN1_STRING_get0_data(want),
                       static_cast<size_t>(ASN1_STRING_length(have)));
        const ASN1_INTEGER* wantNonce = TS_REQ_get_nonce(req);
        const ASN1_INTEGER* haveNonce = TS_TST_INFO_get_nonce(info);
        if (wantNonce != nullptr && haveNonce != nullptr &&
            ASN1_STRING_length(wantNonce) == ASN1_STRING_length(haveNonce))
            ReplaceAll(out, ASN1_STRING_get0_data(haveNonce), ASN1_STRING_get0_data(wantNonce),
                       static_cast<size_t>(ASN1_STRING_length(haveNonce)));
    }
    TS_RESP_free(resp);
    TS_REQ_free(req);
    if (resign) {
        std::vector<unsigned char> signedAgain = ResignedReply(out);
        if (!signedAgain.empty()) return signedAgain;
    }
    return out;
}

// The authority's stand-in: the time-stamp client's HTTP client, answering
// in process. Genuine: OpenSSL's reply for the request (form by `variant`);
// otherwise the fuzzer's bytes fitted to the request.
class AuthorityStandIn : public QORTsp2Lib::HttpClient {
public:
    bool genuine = true;
    // The fuzzer's token signed again by the authority (FittedReply).
    bool resign = false;
    uint8_t variant = 0;
    const uint8_t* data = nullptr;
    size_t size = 0;
    int requests = 0;

    QORTsp2Lib::TspArray<unsigned char> Get(const QORTsp2Lib::StlStringW&) override { return {}; }
    QORTsp2Lib::TspArray<unsigned char> Get(const wchar_t*) override { return {}; }
    QORTsp2Lib::TspArray<unsigned char> Post(const QORTsp2Lib::StlStringW&,
                                             const QORTsp2Lib::TspArray<unsigned char>& content) override {
        return Answer(content.GetData(), content.GetSize());
    }
    QORTsp2Lib::TspArray<unsigned char> Post(const wchar_t*, const unsigned char* request,
                                             unsigned int requestSize) override {
        return Answer(request, requestSize);
    }

private:
    QORTsp2Lib::TspArray<unsigned char> Answer(const unsigned char* request, size_t requestSize) {
        ++requests;
        m_nLastStatus = 200;
        const std::vector<unsigned char> reply = genuine ? GenuineReply(request, requestSize, variant)
                                                         : FittedReply(request, requestSize, data, size, resign);
        return QORTsp2Lib::TspArray<unsigned char>(reply.data(), reply.size());
    }
};

// The signing facade's time-stamp options with the stand-in in place of
// the libcurl client; the returned stand-in lives until the options are
// set again. hash: 1 SHA-1 ... 5 SHA-512.
inline AuthorityStandIn* UseStandIn(int32_t hash, bool nonce) {
    PelTimeStampOptions o = {};
    o.connectionType = 1;
    o.url = L"http://authority.invalid/tsa";
    o.hashAlgorithm = hash;
    Require(PelSetTimeStampOptions(&o) == PEL_OK);
    QORTsp2Lib::TspClient* client = Pelmora::PelSigner().GetTspClient();
    Require(client != nullptr);
    delete client->m_pClient;
    AuthorityStandIn* standIn = new AuthorityStandIn();
    client->m_pClient = standIn;
    client->m_bUseNonce = nonce ? 1 : 0;
    return standIn;
}

// Starts the library once with both signers' stores, the authority's key and
// the stand-in (SHA-256, with a nonce) in place; every call hands back the
// stand-in.
inline AuthorityStandIn* StartSigning() {
    static AuthorityStandIn* const standIn = [] {
        Require(PelInitializeLibrary(nullptr, 0) == PEL_OK);
        RsaStore();
        EcStore();
        Authority();
        return UseStandIn(3, true);
    }();
    return standIn;
}

// A small one-page PDF the signing roads start from when the document is
// not the fuzzer's.
inline std::string SmallPdf() {
    std::string pdf = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    const char* objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
        "<< /Length 17 >>\nstream\n0 0 m 100 100 l S\nendstream",
    };
    for (size_t i = 0; i < 4; ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A 1x1 PNG for the visible appearance's images.
const char kTinyPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

inline std::string TakeText(char* text) {
    std::string s = text != nullptr ? text : "";
    PelFreeBuffer(text);
    return s;
}

}  // namespace pelmora_fuzz
