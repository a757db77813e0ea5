// The revocation judgement where it decides: several answers for one
// certificate, made or re-signed at run time with the keys of a small PKI
// this target generates at start-up (root, intermediate, leaf, OCSP
// responder, and a rogue key under the intermediate's name), so that deltas
// meet their bases and lists and responses meet one another.
//
// Input: byte 0 chooses the policy (revocation option and mode, thisUpdate
// rule, CRL preference); then answers, each a header byte (its kind in the
// low two bits), a 16-bit big-endian length and that many bytes:
//   0  a CRL built from the bytes: issuer and signing key, complete or
//      delta (numbers), dates around 2023-01-01, entries for the leaf and
//      the intermediate, an issuing distribution point (users, CAs, some
//      reasons, indirect), reason codes;
//   1  a CRL in DER, re-signed by the intermediate (or the root) as it is;
//   2  an OCSP response built from the bytes: status, certificate ID digest,
//      dates, the certificate asked about, the signer;
//   3  an OCSP response in DER whose basic response is re-signed by the
//      responder.
// The answers go into the extra store of an ordinary build and into the
// proof-of-existence store of a long-term build, each in the given order
// and reversed: whether the certificate is judged revoked must not depend
// on the order (a difference traps). Each answer is also judged directly.
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Crypt2FuzzSupport.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspException.h"

using namespace QORCrypt2Lib;

namespace {

const long kTime = 1672531200;  // 2023-01-01, inside the PKI's validity
const long kDay = 86400;

struct Party {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext != nullptr) X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for `subject` (CN) signed by `issuer` (itself when null).
Party Make(const char* cn, const Party* issuer, long serial, long from, long to, const char* profile) {
    Party p;
    p.key = EVP_EC_gen("P-256");
    p.cert = X509_new();
    X509_set_version(p.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(p.cert), serial);
    X509_NAME* name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Pelmora Fuzz PKI"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    X509_set_subject_name(p.cert, name);
    X509_set_issuer_name(p.cert, issuer != nullptr ? X509_get_subject_name(issuer->cert) : name);
    X509_NAME_free(name);
    ASN1_TIME_set(X509_getm_notBefore(p.cert), from);
    ASN1_TIME_set(X509_getm_notAfter(p.cert), to);
    X509_set_pubkey(p.cert, p.key);
    X509* signer = issuer != nullptr ? issuer->cert : p.cert;
    AddExtension(p.cert, signer, NID_subject_key_identifier, "hash");
    AddExtension(p.cert, signer, NID_authority_key_identifier, "keyid:always");
    if (std::string(profile) == "ca") {
        AddExtension(p.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(p.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (std::string(profile) == "ocsp") {
        AddExtension(p.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(p.cert, signer, NID_key_usage, "critical,digitalSignature");
        AddExtension(p.cert, signer, NID_ext_key_usage, "OCSPSigning");
    } else {
        AddExtension(p.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(p.cert, signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
        AddExtension(p.cert, signer, NID_ext_key_usage, "emailProtection");
    }
    X509_sign(p.cert, issuer != nullptr ? issuer->key : p.key, EVP_sha256());
    return p;
}

struct Pki {
    Party root, inter, leaf, responder, rogue;
    Pki() {
        const long from = 1577836800;  // 2020-01-01
        root = Make("Fuzz Root", nullptr, 1, from, 2208988800, "ca");
        inter = Make("Fuzz Intermediate", &root, 2, from, 2051222400, "ca");
        leaf = Make("Fuzz Leaf", &inter, 3, 1609459200, 1924992000, "ee");
        responder = Make("Fuzz Responder", &inter, 4, 1609459200, 1924992000, "ocsp");
        // A key of the intermediate's name that no path vouches for.
        rogue = Make("Fuzz Intermediate", nullptr, 5, from, 2051222400, "ca");
    }
};

const Pki& ThePki() {
    static const Pki* pki = new Pki;
    return *pki;
}

// The bytes of an answer, read with defaults past its end.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

std::string Der(X509_CRL* crl) {
    unsigned char* out = nullptr;
    const int n = i2d_X509_CRL(crl, &out);
    std::string der = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(out);
    return der;
}

void AddCrlExtension(X509_CRL* crl, int nid, void* value, bool critical) {
    X509_CRL_add1_ext_i2d(crl, nid, value, critical ? 1 : 0, X509V3_ADD_DEFAULT);
}

std::string BuildCrl(Reader in) {
    const Pki& pki = ThePki();
    const uint8_t flags = in.Next();
    // Who issues it: the intermediate (for the leaf), the root (for the
    // intermediate), or the rogue key under the intermediate's name.
    const Party& issuer = (flags & 3) == 1 ? pki.root : (flags & 3) == 2 ? pki.rogue : pki.inter;
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
    ASN1_TIME* t = ASN1_TIME_new();
    const long thisUpdate = kTime + static_cast<int8_t>(in.Next()) * 7 * kDay;
    ASN1_TIME_set(t, thisUpdate);
    X509_CRL_set1_lastUpdate(crl, t);
    const uint8_t next = in.Next();
    if (next != 0) {
        ASN1_TIME_set(t, thisUpdate + static_cast<long>(next) * 7 * kDay - 30 * kDay);
        X509_CRL_set1_nextUpdate(crl, t);
    }
    ASN1_INTEGER* number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, 0x100 + in.Next());
    AddCrlExtension(crl, NID_crl_number, number, false);
    if (flags & 4) {
        ASN1_INTEGER_set(number, 0x100 + in.Next());
        AddCrlExtension(crl, NID_delta_crl, number, true);
    }
    ASN1_INTEGER_free(number);
    if ((flags & 8) == 0) {
        AUTHORITY_KEYID* akid = AUTHORITY_KEYID_new();
        akid->keyid = ASN1_OCTET_STRING_dup(X509_get0_subject_key_id(issuer.cert));
        AddCrlExtension(crl, NID_authority_key_identifier, akid, false);
        AUTHORITY_KEYID_free(akid);
    }
    const uint8_t scope = in.Next();
    if (scope & 0x0F) {
        ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_new();
        idp->onlyuser = (scope & 1) ? 0xFF : 0;
        idp->onlyCA = (scope & 2) ? 0xFF : 0;
        idp->indirectCRL = (scope & 8) ? 0xFF : 0;
        if (scope & 4) {
            idp->onlysomereasons = ASN1_BIT_STRING_new();
            ASN1_BIT_STRING_set_bit(idp->onlysomereasons, 1 + (scope >> 4) % 8, 1);
        }
        AddCrlExtension(crl, NID_issuing_distribution_point, idp, true);
        ISSUING_DIST_POINT_free(idp);
    }
    // Entries: the leaf, the intermediate, and some other serials.
    const uint8_t entries = in.Next();
    for (int i = 0; i < 4; ++i) {
        if ((entries & (1 << i)) == 0) continue;
        X509_REVOKED* r = X509_REVOKED_new();
        X509* who = i == 0 ? pki.leaf.cert : i == 1 ? pki.inter.cert : nullptr;
        ASN1_INTEGER* serial = who != nullptr ? ASN1_INTEGER_dup(X509_get0_serialNumber(who)) : ASN1_INTEGER_new();
        if (who == nullptr) ASN1_INTEGER_set(serial, 100 + i + in.Next());
        X509_REVOKED_set_serialNumber(r, serial);
        ASN1_INTEGER_free(serial);
        ASN1_TIME_set(t, kTime + static_cast<int8_t>(in.Next()) * 7 * kDay);
        X509_REVOKED_set_revocationDate(r, t);
        const uint8_t reason = in.Next();
        if (reason & 0x80) {
            ASN1_ENUMERATED* code = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_set(code, reason & 0x0F);
            X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, code, 0, X509V3_ADD_DEFAULT);
            ASN1_ENUMERATED_free(code);
        }
        X509_CRL_add0_revoked(crl, r);
    }
    ASN1_TIME_free(t);
    X509_CRL_sort(crl);
    X509_CRL_sign(crl, issuer.key, EVP_sha256());
    std::string der = Der(crl);
    X509_CRL_free(crl);
    return der;
}

std::string ResignCrl(Reader in) {
    const Pki& pki = ThePki();
    const uint8_t how = in.Next();
    const unsigned char* p = in.data + 1;
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(in.size > 0 ? in.size - 1 : 0));
    if (crl == nullptr) return std::string();
    const Party& issuer = (how & 1) ? pki.root : pki.inter;
    if (how & 2) X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
    X509_CRL_sign(crl, issuer.key, EVP_sha256());
    std::string der = Der(crl);
    X509_CRL_free(crl);
    return der;
}

std::string ResponseDer(OCSP_BASICRESP* basic) {
    OCSP_RESPONSE* response = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    std::string der;
    if (response != nullptr) {
        unsigned char* out = nullptr;
        const int n = i2d_OCSP_RESPONSE(response, &out);
        if (n > 0) der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(n));
        OPENSSL_free(out);
    }
    OCSP_RESPONSE_free(response);
    return der;
}

std::string BuildOcsp(Reader in) {
    const Pki& pki = ThePki();
    const uint8_t flags = in.Next();
    // The certificate asked about: the leaf under the intermediate, or the
    // intermediate under the root.
    const bool aboutInter = (flags & 0x40) != 0;
    X509* subject = aboutInter ? pki.inter.cert : pki.leaf.cert;
    X509* issuer = aboutInter ? pki.root.cert : pki.inter.cert;
    const EVP_MD* md = (flags & 0x30) == 0x10 ? EVP_sha256() : (flags & 0x30) == 0x20 ? EVP_sha512() : EVP_sha1();
    OCSP_CERTID* id = OCSP_cert_to_id(md, subject, issuer);
    if (id == nullptr) return std::string();
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    ASN1_TIME* thisUpdate = ASN1_TIME_new();
    ASN1_TIME* nextUpdate = ASN1_TIME_new();
    ASN1_TIME* revoked = ASN1_TIME_new();
    const long at = kTime + static_cast<int8_t>(in.Next()) * 7 * kDay;
    ASN1_TIME_set(thisUpdate, at);
    const uint8_t next = in.Next();
    ASN1_TIME_set(nextUpdate, at + static_cast<long>(next) * 7 * kDay - 30 * kDay);
    ASN1_TIME_set(revoked, kTime + static_cast<int8_t>(in.Next()) * 7 * kDay);
    const int status = (flags & 3) == 3 ? V_OCSP_CERTSTATUS_UNKNOWN : (flags & 3);
    OCSP_basic_add1_status(basic, id, status, status == V_OCSP_CERTSTATUS_REVOKED ? in.Next() % 11 : -1,
                           status == V_OCSP_CERTSTATUS_REVOKED ? revoked : nullptr, thisUpdate,
                           next != 0 ? nextUpdate : nullptr);
    OCSP_CERTID_free(id);
    ASN1_TIME_free(thisUpdate);
    ASN1_TIME_free(nextUpdate);
    ASN1_TIME_free(revoked);
    // The signer: the responder, the issuer itself, or the rogue key.
    const uint8_t who = (flags >> 2) & 3;
    const Party& signer = who == 1 ? (aboutInter ? pki.root : pki.inter) : who == 2 ? pki.rogue : pki.responder;
    OCSP_basic_sign(basic, signer.cert, signer.key, EVP_sha256(), nullptr, (flags & 0x80) ? OCSP_NOCERTS : 0);
    std::string der = ResponseDer(basic);
    OCSP_BASICRESP_free(basic);
    return der;
}

std::string ResignOcsp(Reader in) {
    const Pki& pki = ThePki();
    const unsigned char* p = in.data;
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(in.size));
    if (response == nullptr) return std::string();
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(response);
    OCSP_RESPONSE_free(response);
    if (basic == nullptr) return std::string();
    OCSP_basic_sign(basic, pki.responder.cert, pki.responder.key, EVP_sha256(), nullptr, 0);
    std::string der = ResponseDer(basic);
    OCSP_BASICRESP_free(basic);
    return der;
}

struct Answers {
    std::vector<X509Crl> crls;
    std::vector<QOROcsp2Lib::OcspResponse> responses;
};

bool Revoked(const std::function<void()>& build) {
    try {
        build();
    } catch (const CryptException& e) {
        return e.GetErrorNumber() == CryptException::Revoked;
    } catch (const qorstd::QORException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    }
    return false;
}

// Whether the ordinary build, then the long-term one, judges the leaf
// revoked with the answers in this order.
std::pair<bool, bool> Judge(const Answers& answers, uint8_t options, bool reversed) {
    const Pki& pki = ThePki();
    const X509Certificate root(pki.root.cert, X509Certificate::Shared());
    const X509Certificate inter(pki.inter.cert, X509Certificate::Shared());
    const X509Certificate responder(pki.responder.cert, X509Certificate::Shared());
    const X509Certificate leaf(pki.leaf.cert, X509Certificate::Shared());
    X509MemoryStore trust, extra;
    trust.AddCertificate(root);
    extra.AddCertificate(inter);
    extra.AddCertificate(responder);
    std::vector<size_t> crlOrder, ocspOrder;
    for (size_t i = 0; i < answers.crls.size(); ++i) crlOrder.push_back(reversed ? answers.crls.size() - 1 - i : i);
    for (size_t i = 0; i < answers.responses.size(); ++i)
        ocspOrder.push_back(reversed ? answers.responses.size() - 1 - i : i);
    for (size_t i : crlOrder) extra.AddCrl(answers.crls[i]);
    for (size_t i : ocspOrder) extra.AddOcspResponse(answers.responses[i]);
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.SetExtraStore(&extra);
    policy.ChainBuildMode = 0x4;
    policy.RevocationOption = 1 + (options & 3) % 3;
    policy.CheckRevocationThisUpdate = (options >> 2) & 1;
    const int mode = (options >> 3) & 3;
    policy.RevocationMode = mode == 3 ? X509ChainPolicy::revCrl : mode;
    policy.PreferCrl = (options >> 5) & 1;
    X509Chain chain(&policy);
    const bool ordinary = Revoked([&] { chain.Build(&leaf, kTime); });

    ValidationDataStore poe;
    poe.AddCertificate(&leaf, kTime);
    poe.AddCertificate(&inter, kTime);
    for (size_t i : crlOrder) poe.AddCrl(&answers.crls[i], kTime);
    for (size_t i : ocspOrder) poe.AddOcsp(&answers.responses[i], kTime);
    policy.RevocationMode = X509ChainPolicy::revCrl;
    X509Chain longTerm(&policy);
    const bool proven = Revoked([&] { longTerm.BuildWithPOE(&leaf, kTime, &poe); });
    return {ordinary, proven};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const Pki& pki = ThePki();
    const uint8_t options = data[0];
    Answers answers;
    size_t at = 1;
    // A few answers are enough for every meeting of two; more only slow.
    while (at + 3 <= size && answers.crls.size() + answers.responses.size() < 6) {
        const uint8_t kind = data[at] & 3;
        size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        const Reader in{data + at, length};
        at += length;
        std::string der;
        switch (kind) {
            case 0: der = BuildCrl(in); break;
            case 1: der = ResignCrl(in); break;
            case 2: der = BuildOcsp(in); break;
            default: der = ResignOcsp(in); break;
        }
        ERR_clear_error();
        if (der.empty()) continue;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.data());
        pelmora_fuzz::CmsStep([&] {
            if (kind < 2) {
                answers.crls.emplace_back(bytes, static_cast<long>(der.size()));
            } else {
                QOROcsp2Lib::OcspResponse response;
                response.Decode(bytes, static_cast<unsigned long>(der.size()));
                answers.responses.push_back(response);
            }
        });
    }
    if (answers.crls.empty() && answers.responses.empty()) return 0;

    // Each answer judged on its own, as a chain's last step judges it.
    {
        X509ChainPolicy policy;
        X509Chain chain(&policy);
        const X509Certificate leaf(pki.leaf.cert, X509Certificate::Shared());
        const CautionPeriod period{static_cast<uint32_t>(options >> 6), 0, 0, 0};
        for (const X509Crl& crl : answers.crls)
            pelmora_fuzz::CmsStep([&] { chain.VerifyCertCrl(&leaf, crl, kTime, period); });
        for (const QOROcsp2Lib::OcspResponse& response : answers.responses)
            pelmora_fuzz::CmsStep([&] { chain.VerifyCertOcspResponse(&leaf, response, kTime, period); });
    }

    // Whether the leaf is revoked never follows the order of the answers.
    const std::pair<bool, bool> forward = Judge(answers, options, false);
    if (answers.crls.size() + answers.responses.size() < 2) return 0;
    const std::pair<bool, bool> backward = Judge(answers, options, true);
    if (forward != backward) __builtin_trap();
    return 0;
}
