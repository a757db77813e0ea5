// What the revocation targets share: a small PKI generated once per process
// (root, intermediate, leaf, OCSP responders of several lifetimes, and a
// rogue key under the intermediate's name), revocation answers built or
// re-signed from the fuzzer's bytes with its keys, dated around the time the
// answers are judged at, and OpenSSL's own reading of those answers at that
// time, the independent side of the targets' oracles.
//
// The judged time lies two to three days before the process started, so
// that an answer's dates fall on every side of it and of the wall clock: in
// force at the judged time and still now, in force then but expired now,
// stale already then, or issued later.
//
// The intermediate's lists are partitioned by distribution point: the
// leaf stands in part 1, the responders in part 2.
//
// Answers: each a header byte (its kind in the low two bits, the rest for
// the target), a 16-bit big-endian length and that many bytes:
//   0  a CRL built from the bytes: issuer and signing key, complete or delta
//      (numbers), thisUpdate/nextUpdate around the judged time, entries for
//      the leaf, the intermediate and a responder with their dates, an
//      issuing distribution point (users, CAs, some reasons, indirect, the
//      part it answers for), reasons;
//   1  a CRL in DER, re-signed by the intermediate (or the root) as it is;
//   2  an OCSP response built from the bytes: status, certificate ID digest,
//      producedAt, thisUpdate, nextUpdate and revocation time around the
//      judged time, the certificate asked about, the signer (a responder of
//      some lifetime, the issuer, or the rogue key), and optionally a second
//      single answer for the same certificate (its status, reason and
//      thisUpdate);
//   3  an OCSP response in DER whose basic response is re-signed by a
//      responder, its responder ID kept of the kind it had.
#pragma once

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "FuzzFinding.h"

namespace pelmora_fuzz {

const long kDay = 86400;
const long kHour = 3600;

// Two days before the start of the day the process started.
inline long JudgedTime() {
    static const long at = (static_cast<long>(time(nullptr)) / kDay - 2) * kDay;
    return at;
}

// A signed offset from the judged time: up to about sixteen days either way
// in steps of three hours.
inline long Around(uint8_t byte) { return JudgedTime() + static_cast<int8_t>(byte) * 3 * kHour; }

struct Party {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

inline void AddCertExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext != nullptr) X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The URI of part `n` of the intermediate's partitioned lists.
inline std::string PartUri(int n) { return "http://crl.pelmora.test/fuzz-part" + std::to_string(n) + ".crl"; }

// A certificate for `cn` signed by `issuer` (itself when null); profile
// "ca", "ocsp", "tsa" or an end entity's; in part `part` of its issuer's
// partitioned lists when above 0.
inline Party MakeParty(const char* cn, const Party* issuer, long serial, long from, long to, const std::string& profile,
                       int part = 0) {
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
    AddCertExtension(p.cert, signer, NID_subject_key_identifier, "hash");
    AddCertExtension(p.cert, signer, NID_authority_key_identifier, "keyid:always");
    if (profile == "ca") {
        AddCertExtension(p.cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddCertExtension(p.cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else if (profile == "ocsp") {
        AddCertExtension(p.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddCertExtension(p.cert, signer, NID_key_usage, "critical,digitalSignature");
        AddCertExtension(p.cert, signer, NID_ext_key_usage, "OCSPSigning");
    } else if (profile == "tsa") {
        AddCertExtension(p.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddCertExtension(p.cert, signer, NID_key_usage, "critical,digitalSignature");
        AddCertExtension(p.cert, signer, NID_ext_key_usage, "critical,timeStamping");
    } else {
        AddCertExtension(p.cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddCertExtension(p.cert, signer, NID_key_usage, "critical,digitalSignature,nonRepudiation");
        AddCertExtension(p.cert, signer, NID_ext_key_usage, "emailProtection");
    }
    if (part > 0) AddCertExtension(p.cert, signer, NID_crl_distribution_points, ("URI:" + PartUri(part)).c_str());
    X509_sign(p.cert, issuer != nullptr ? issuer->key : p.key, EVP_sha256());
    return p;
}

// A twin of `cert` (the same name, key and serial) valid from `from` to
// `to`, signed again by `issuer`.
inline Party Twin(const Party& of, const Party& issuer, long from, long to) {
    Party twin;
    twin.cert = X509_dup(of.cert);
    twin.key = of.key;
    EVP_PKEY_up_ref(twin.key);
    ASN1_TIME_set(X509_getm_notBefore(twin.cert), from);
    ASN1_TIME_set(X509_getm_notAfter(twin.cert), to);
    X509_sign(twin.cert, issuer.key, EVP_sha256());
    return twin;
}

struct Pki {
    Party root, inter, leaf, rogue;
    // The intermediate's key and name under a certificate that expires a
    // day after the judged time, before the process started: an issuer
    // valid then and retired now, whose key may still sign.
    Party lapsed;
    // Its renewal: the same name and key, valid from a day before the
    // judged time for ten years, so the same CA valid now.
    Party renewed;
    // Responders certified by the intermediate: one valid long around the
    // judged time, one that expires a day after it (before the wall clock
    // reaches the process), one that expired ten days before it, and one
    // certified from a day before it (whose answers dated earlier come
    // from a clock behind).
    Party responders[4];
    Pki() {
        const long t = JudgedTime();
        root = MakeParty("Fuzz Root", nullptr, 1, t - 3 * 365 * kDay, t + 20 * 365 * kDay, "ca");
        inter = MakeParty("Fuzz Intermediate", &root, 2, t - 2 * 365 * kDay, t + 10 * 365 * kDay, "ca");
        leaf = MakeParty("Fuzz Leaf", &inter, 3, t - 365 * kDay, t + 5 * 365 * kDay, "ee", 1);
        responders[0] = MakeParty("Fuzz Responder", &inter, 4, t - 60 * kDay, t + 365 * kDay, "ocsp", 2);
        responders[1] = MakeParty("Fuzz Short Responder", &inter, 6, t - 30 * kDay, t + kDay, "ocsp", 2);
        responders[2] = MakeParty("Fuzz Old Responder", &inter, 7, t - 60 * kDay, t - 10 * kDay, "ocsp", 2);
        responders[3] = MakeParty("Fuzz Late Responder", &inter, 8, t - kDay, t + 365 * kDay, "ocsp", 2);
        // A key of the intermediate's name that no path vouches for.
        rogue = MakeParty("Fuzz Intermediate", nullptr, 5, t - 2 * 365 * kDay, t + 10 * 365 * kDay, "ca");
        lapsed = Twin(inter, root, t - 2 * 365 * kDay, t + kDay);
        renewed = Twin(inter, root, t - kDay, t + 10 * 365 * kDay);
    }
};

inline const Pki& ThePki() {
    static const Pki* pki = new Pki;
    return *pki;
}

// The intermediate certificate the input's chain is built with (the
// lapsed twin or the long-lived one): the model reads paths through it.
inline X509*& ChosenIntermediate() {
    static X509* chosen = nullptr;
    if (chosen == nullptr) chosen = ThePki().inter.cert;
    return chosen;
}

// Whether the input's stores hold the renewed twin beside the chosen
// intermediate: the same CA, valid now, whichever certificate the path
// took.
inline bool& RenewedInPlay() {
    static bool renewed = false;
    return renewed;
}

// What a verifier may be given of the issuer's name and key, as the
// input's stores hold it: the issuer alone, and with the renewed twin in
// play beside the chosen intermediate, that twin ahead of it as well.
// OpenSSL builds a path through whichever is valid at the time asked, but
// takes a response's signer from the first certificate of its name
// offered, so the twin's place counts there.
inline std::vector<std::vector<X509*>> IssuerOfferings(X509* issuer) {
    std::vector<std::vector<X509*>> out{{issuer}};
    if (RenewedInPlay() && issuer == ChosenIntermediate()) out.push_back({ThePki().renewed.cert, issuer});
    return out;
}

// A stack of `certs` for OpenSSL to read, the certificates not owned.
inline STACK_OF(X509)* StackOf(const std::vector<X509*>& certs) {
    STACK_OF(X509)* stack = sk_X509_new_null();
    for (X509* cert : certs) sk_X509_push(stack, cert);
    return stack;
}

// The bytes of an answer, read with defaults past its end.
struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    uint8_t Next() { return at < size ? data[at++] : 0; }
};

inline std::string CrlDer(X509_CRL* crl) {
    unsigned char* out = nullptr;
    const int n = i2d_X509_CRL(crl, &out);
    std::string der = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)) : std::string();
    OPENSSL_free(out);
    return der;
}

inline void AddCrlExtension(X509_CRL* crl, int nid, void* value, bool critical) {
    X509_CRL_add1_ext_i2d(crl, nid, value, critical ? 1 : 0, X509V3_ADD_DEFAULT);
}

inline std::string BuildCrl(Reader in) {
    const Pki& pki = ThePki();
    const uint8_t flags = in.Next();
    // Who issues it: the intermediate (for the leaf), the root (for the
    // intermediate), or the rogue key under the intermediate's name.
    const Party& issuer = (flags & 3) == 1 ? pki.root : (flags & 3) == 2 ? pki.rogue : pki.inter;
    X509_CRL* crl = X509_CRL_new();
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
    ASN1_TIME* t = ASN1_TIME_new();
    const long thisUpdate = Around(in.Next());
    ASN1_TIME_set(t, thisUpdate);
    X509_CRL_set1_lastUpdate(crl, t);
    const uint8_t next = in.Next();
    if (next != 0) {
        ASN1_TIME_set(t, thisUpdate + static_cast<long>(next) * 3 * kHour);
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
    // The part of the partitioned lists it answers for (bits 4-5 of the
    // flags): none, the leaf's (1), the responders' (2), or one nobody
    // stands in (3).
    const int part = (flags >> 4) & 3;
    if ((scope & 0x0F) != 0 || part != 0) {
        ISSUING_DIST_POINT* idp = ISSUING_DIST_POINT_new();
        idp->onlyuser = (scope & 1) ? 0xFF : 0;
        idp->onlyCA = (scope & 2) ? 0xFF : 0;
        idp->indirectCRL = (scope & 8) ? 0xFF : 0;
        if (scope & 4) {
            idp->onlysomereasons = ASN1_BIT_STRING_new();
            ASN1_BIT_STRING_set_bit(idp->onlysomereasons, 1 + (scope >> 4) % 8, 1);
        }
        if (part != 0) {
            idp->distpoint = DIST_POINT_NAME_new();
            idp->distpoint->type = 0;
            idp->distpoint->name.fullname = GENERAL_NAMES_new();
            GENERAL_NAME* uri = GENERAL_NAME_new();
            ASN1_IA5STRING* text = ASN1_IA5STRING_new();
            const std::string where = PartUri(part);
            ASN1_STRING_set(text, where.data(), static_cast<int>(where.size()));
            GENERAL_NAME_set0_value(uri, GEN_URI, text);
            sk_GENERAL_NAME_push(idp->distpoint->name.fullname, uri);
        }
        AddCrlExtension(crl, NID_issuing_distribution_point, idp, true);
        ISSUING_DIST_POINT_free(idp);
    }
    // Entries: the leaf, the intermediate, some other serials, and (bit 4)
    // a responder (bits 5-6 say which).
    const uint8_t entries = in.Next();
    for (int i = 0; i < 4; ++i) {
        if ((entries & (1 << i)) == 0) continue;
        X509_REVOKED* r = X509_REVOKED_new();
        X509* who = i == 0 ? pki.leaf.cert : i == 1 ? pki.inter.cert : nullptr;
        ASN1_INTEGER* serial = who != nullptr ? ASN1_INTEGER_dup(X509_get0_serialNumber(who)) : ASN1_INTEGER_new();
        if (who == nullptr) ASN1_INTEGER_set(serial, 100 + i + in.Next());
        X509_REVOKED_set_serialNumber(r, serial);
        ASN1_INTEGER_free(serial);
        ASN1_TIME_set(t, Around(in.Next()));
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
    if (entries & 0x10) {
        X509_REVOKED* r = X509_REVOKED_new();
        X509_REVOKED_set_serialNumber(
            r, const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(pki.responders[(entries >> 5) & 3].cert)));
        ASN1_TIME_set(t, Around(in.Next()));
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
    std::string der = CrlDer(crl);
    X509_CRL_free(crl);
    return der;
}

inline std::string ResignCrl(Reader in) {
    const Pki& pki = ThePki();
    const uint8_t how = in.Next();
    const unsigned char* p = in.data + 1;
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(in.size > 0 ? in.size - 1 : 0));
    if (crl == nullptr) return std::string();
    const Party& issuer = (how & 1) ? pki.root : pki.inter;
    if (how & 2) X509_CRL_set_issuer_name(crl, X509_get_subject_name(issuer.cert));
    X509_CRL_sign(crl, issuer.key, EVP_sha256());
    std::string der = CrlDer(crl);
    X509_CRL_free(crl);
    return der;
}

inline std::string ResponseDer(OCSP_BASICRESP* basic) {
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

// Signs the basic response as `signer`, its producedAt set to `producedAt`
// and its responder ID kept of the kind it has (by name for a new one).
// OCSP_basic_sign writes a fresh ID of the kind its flags name over the
// old one: by name it frees the old value as a name, by key it drops the
// old value unfreed. So a by-key ID is given OCSP_RESPID_KEY, its old
// value freed first, and a by-name ID goes by name.
inline bool SignResponse(OCSP_BASICRESP* basic, const Party& signer, long producedAt, bool withCerts) {
    const ASN1_OCTET_STRING* byKey = nullptr;
    const X509_NAME* byName = nullptr;
    unsigned long flags = OCSP_NOTIME | (withCerts ? 0 : OCSP_NOCERTS);
    if (OCSP_resp_get0_id(basic, &byKey, &byName) == 1 && byKey != nullptr) {
        if (X509_check_private_key(signer.cert, signer.key) != 1) return false;
        ASN1_OCTET_STRING_free(const_cast<ASN1_OCTET_STRING*>(byKey));
        flags |= OCSP_RESPID_KEY;
    }
    ASN1_GENERALIZEDTIME* produced = const_cast<ASN1_GENERALIZEDTIME*>(OCSP_resp_get0_produced_at(basic));
    if (produced == nullptr || ASN1_GENERALIZEDTIME_set(produced, producedAt) == nullptr) return false;
    return OCSP_basic_sign(basic, signer.cert, signer.key, EVP_sha256(), nullptr, flags) == 1;
}

// The signer `choice` names: a responder of some lifetime (0..2, 4), the
// issuer of the certificate asked about (3).
inline const Party& Signer(uint8_t choice, bool aboutInter) {
    const Pki& pki = ThePki();
    if (choice % 5 == 3) return aboutInter ? pki.root : pki.inter;
    return pki.responders[choice % 5 == 4 ? 3 : choice % 5];
}

inline std::string BuildOcsp(Reader in) {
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
    const long at = Around(in.Next());
    ASN1_TIME_set(thisUpdate, at);
    const uint8_t next = in.Next();
    ASN1_TIME_set(nextUpdate, at + static_cast<long>(next) * 3 * kHour);
    ASN1_TIME_set(revoked, Around(in.Next()));
    const long producedAt = Around(in.Next());
    const uint8_t signerChoice = in.Next();
    const int status = (flags & 3) == 3 ? V_OCSP_CERTSTATUS_UNKNOWN : (flags & 3);
    OCSP_basic_add1_status(basic, id, status, status == V_OCSP_CERTSTATUS_REVOKED ? in.Next() % 11 : -1,
                           status == V_OCSP_CERTSTATUS_REVOKED ? revoked : nullptr, thisUpdate,
                           next != 0 ? nextUpdate : nullptr);
    // A second answer for the same certificate, in the same response: its
    // status (low two bits), a revocation's reason (the rest) and its own
    // thisUpdate, revoked then; the same time to its nextUpdate.
    const uint8_t more = in.Next();
    if (more != 0) {
        const int second = (more & 3) == 3 ? V_OCSP_CERTSTATUS_UNKNOWN : (more & 3);
        const long secondAt = Around(in.Next());
        ASN1_TIME_set(thisUpdate, secondAt);
        ASN1_TIME_set(nextUpdate, secondAt + static_cast<long>(next) * 3 * kHour);
        ASN1_TIME_set(revoked, secondAt);
        OCSP_CERTID* again = OCSP_cert_to_id(md, subject, issuer);
        if (again != nullptr)
            OCSP_basic_add1_status(basic, again, second, second == V_OCSP_CERTSTATUS_REVOKED ? (more >> 2) % 11 : -1,
                                   second == V_OCSP_CERTSTATUS_REVOKED ? revoked : nullptr, thisUpdate,
                                   next != 0 ? nextUpdate : nullptr);
        OCSP_CERTID_free(again);
    }
    OCSP_CERTID_free(id);
    ASN1_TIME_free(thisUpdate);
    ASN1_TIME_free(nextUpdate);
    ASN1_TIME_free(revoked);
    // The signer: a responder, the issuer itself, or the rogue key.
    const uint8_t who = (flags >> 2) & 3;
    const Party& signer = who == 2 ? pki.rogue : who == 1 ? Signer(3, aboutInter) : Signer(signerChoice, aboutInter);
    std::string der;
    if (SignResponse(basic, signer, producedAt, (flags & 0x80) == 0)) der = ResponseDer(basic);
    OCSP_BASICRESP_free(basic);
    return der;
}

// Byte 0: bits 0-1 the signer (Signer), bit 2 producedAt moved to
// Around(byte 1), else kept; the DER follows.
inline std::string ResignOcsp(Reader in) {
    const uint8_t how = in.Next();
    const uint8_t produced = in.Next();
    if (in.size < 2) return std::string();
    const unsigned char* p = in.data + 2;
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(in.size - 2));
    if (response == nullptr) return std::string();
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(response);
    OCSP_RESPONSE_free(response);
    if (basic == nullptr) return std::string();
    long producedAt = Around(produced);
    time_t own = 0;
    const ASN1_GENERALIZEDTIME* current = OCSP_resp_get0_produced_at(basic);
    if ((how & 4) == 0 && current != nullptr) {
        struct tm tm;
        if (ASN1_TIME_to_tm(current, &tm) == 1) {
            own = timegm(&tm);
            producedAt = static_cast<long>(own);
        }
    }
    std::string der;
    if (SignResponse(basic, Signer(how & 3, false), producedAt, true)) der = ResponseDer(basic);
    OCSP_BASICRESP_free(basic);
    return der;
}

// One answer as the fuzzer described it: its header byte and its DER.
struct Answer {
    uint8_t header;
    std::string der;
    bool IsCrl() const { return (header & 3) < 2; }
};

// The answers of an input from `at` on, at most `most` of them.
inline std::vector<Answer> ReadAnswers(const uint8_t* data, size_t size, size_t at, size_t most) {
    std::vector<Answer> out;
    while (at + 3 <= size && out.size() < most) {
        const uint8_t header = data[at];
        size_t length = (static_cast<size_t>(data[at + 1]) << 8) | data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        const Reader in{data + at, length};
        at += length;
        std::string der;
        switch (header & 3) {
            case 0: der = BuildCrl(in); break;
            case 1: der = ResignCrl(in); break;
            case 2: der = BuildOcsp(in); break;
            default: der = ResignOcsp(in); break;
        }
        ERR_clear_error();
        if (!der.empty()) out.push_back({header, der});
    }
    return out;
}

// ---- OpenSSL's own reading ----

inline time_t TimeOf(const ASN1_TIME* t) {
    struct tm tm;
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    return timegm(&tm);
}

struct RevokedAtDepthZero {
    bool revoked = false;
};

inline int RecordRevocation(int ok, X509_STORE_CTX* ctx) {
    if (ok) return ok;
    auto* seen = static_cast<RevokedAtDepthZero*>(X509_STORE_CTX_get_app_data(ctx));
    if (seen != nullptr && X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CERT_REVOKED &&
        X509_STORE_CTX_get_error_depth(ctx) == 0)
        seen->revoked = true;
    // A list that has expired by then still lists what it lists (OpenSSL
    // goes on to report the revocation); any other fault, of the path or of
    // the list, ends the reading there: a list OpenSSL finds fault with
    // proves nothing.
    return X509_STORE_CTX_get_error(ctx) == X509_V_ERR_CRL_HAS_EXPIRED ? 1 : 0;
}

// Whether a list's entry only holds the certificate (certificateHold).
inline bool HoldEntry(X509_REVOKED* entry) {
    ASN1_ENUMERATED* reason =
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, nullptr, nullptr));
    const bool hold = reason != nullptr && ASN1_ENUMERATED_get(reason) == 6;
    ASN1_ENUMERATED_free(reason);
    ERR_clear_error();
    return hold;
}

// Whether two distribution point names share a name, as OpenSSL with
// -extended_crl matches a list's issuing distribution point against a
// certificate's: two general-name lists share an entry, or a name relative
// to the issuer (completed to a directory name) equals a directory name of
// the other.
inline bool DistPointNamesMeet(const DIST_POINT_NAME* a, const DIST_POINT_NAME* b) {
    if (a->type == 1 || b->type == 1) {
        const X509_NAME* name = a->type == 1 ? a->dpname : b->dpname;
        if (name == nullptr) return false;
        if (a->type == 1 && b->type == 1) return b->dpname != nullptr && X509_NAME_cmp(a->dpname, b->dpname) == 0;
        const GENERAL_NAMES* names = a->type == 1 ? b->name.fullname : a->name.fullname;
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
            if (g->type == GEN_DIRNAME && X509_NAME_cmp(name, g->d.directoryName) == 0) return true;
        }
        return false;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(a->name.fullname); ++i)
        for (int j = 0; j < sk_GENERAL_NAME_num(b->name.fullname); ++j)
            if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(a->name.fullname, i),
                                 sk_GENERAL_NAME_value(b->name.fullname, j)) == 0)
                return true;
    return false;
}

// Whether the list, when its issuing distribution point names one, answers
// for a part of its issuer's certificates `subject` stands in: one of the
// certificate's own distribution points (those naming no other list
// issuer) shares a name with it. A certificate that names none stands in
// no part.
inline bool InListsPart(X509_CRL* crl, ISSUING_DIST_POINT* idp, X509* subject) {
    if (idp == nullptr || idp->distpoint == nullptr) return true;
    if (DIST_POINT_set_dpname(idp->distpoint, X509_CRL_get_issuer(crl)) != 1) return false;
    STACK_OF(DIST_POINT)* points =
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(subject, NID_crl_distribution_points, nullptr, nullptr));
    bool in = false;
    for (int i = 0; i < sk_DIST_POINT_num(points) && !in; ++i) {
        DIST_POINT* point = sk_DIST_POINT_value(points, i);
        if (point->distpoint == nullptr || point->CRLissuer != nullptr) continue;
        in = DIST_POINT_set_dpname(point->distpoint, X509_get_issuer_name(subject)) == 1 &&
             DistPointNamesMeet(point->distpoint, idp->distpoint);
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    ERR_clear_error();
    return in;
}

// Whether OpenSSL, verifying `subject` (issued by `issuer`, on a path to
// the root) at `time` against this one list with the flags of a
// -crl_check_all verification, calls it revoked (an expired list too: a
// revocation is permanent); and the list's entry dates the revocation at or
// before `time` and not after the list's own thisUpdate, and the list is
// the issuer's own (its key identifier, its signature) and speaks of this
// certificate's lifetime. A hold, which a later list may release, counts
// only while its list is current at `time` (and, beside the other answers,
// until a newer one releases it: OpenSslRevoking).
inline bool CrlRevokesAt(const std::string& der, X509* subject, X509* issuer, long time) {
    const Pki& pki = ThePki();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (crl == nullptr) {
        ERR_clear_error();
        return false;
    }
    // A list whose issuing distribution point leaves the certificate's kind
    // out (end entities only for a CA, CAs only for an end entity), or
    // names a part of the issuer's certificates the certificate does not
    // stand in, cannot be used for it (RFC 5280 6.3.3; OpenSSL with
    // -extended_crl: different CRL scope), whatever it lists. Without
    // -extended_crl OpenSSL reads a delta of another part as if it were the
    // certificate's own complete list, which it is not.
    ISSUING_DIST_POINT* idp =
        static_cast<ISSUING_DIST_POINT*>(X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr));
    const bool ca = X509_check_ca(subject) != 0;
    const bool otherScope = idp != nullptr && (idp->onlyattr > 0 || (ca && idp->onlyuser > 0) ||
                                               (!ca && idp->onlyCA > 0) || !InListsPart(crl, idp, subject));
    ISSUING_DIST_POINT_free(idp);
    ERR_clear_error();
    if (otherScope) {
        X509_CRL_free(crl);
        return false;
    }
    bool revoked = false;
    AUTHORITY_KEYID* akid =
        static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr));
    const bool ownKey = akid == nullptr || akid->keyid == nullptr ||
                        ASN1_OCTET_STRING_cmp(akid->keyid, X509_get0_subject_key_id(issuer)) == 0;
    AUTHORITY_KEYID_free(akid);
    X509_REVOKED* entry = nullptr;
    const time_t thisUpdate = TimeOf(X509_CRL_get0_lastUpdate(crl));
    if (ownKey && X509_CRL_verify(crl, X509_get0_pubkey(issuer)) == 1 &&
        thisUpdate > TimeOf(X509_get0_notBefore(subject)) && thisUpdate <= TimeOf(X509_get0_notAfter(subject)) &&
        X509_CRL_get0_by_cert(crl, &entry, subject) == 1 && entry != nullptr &&
        TimeOf(X509_REVOKED_get0_revocationDate(entry)) <= time &&
        TimeOf(X509_REVOKED_get0_revocationDate(entry)) <= thisUpdate &&
        !(HoldEntry(entry) && X509_CRL_get0_nextUpdate(crl) != nullptr &&
          TimeOf(X509_CRL_get0_nextUpdate(crl)) < time)) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, pki.root.cert);
        STACK_OF(X509)* untrusted = sk_X509_new_null();
        if (issuer != pki.root.cert) sk_X509_push(untrusted, issuer);
        STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
        sk_X509_CRL_push(crls, crl);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        RevokedAtDepthZero seen;
        if (X509_STORE_CTX_init(ctx, store, subject, untrusted) == 1) {
            X509_STORE_CTX_set0_crls(ctx, crls);
            X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
            X509_VERIFY_PARAM_set_time(param, time);
            X509_STORE_CTX_set_app_data(ctx, &seen);
            X509_STORE_CTX_set_verify_cb(ctx, RecordRevocation);
            X509_verify_cert(ctx);
        }
        revoked = seen.revoked;
        X509_STORE_CTX_free(ctx);
        sk_X509_CRL_free(crls);
        sk_X509_free(untrusted);
        X509_STORE_free(store);
    }
    X509_CRL_free(crl);
    ERR_clear_error();
    return revoked;
}

inline bool AnyCriticalExtension(const OCSP_BASICRESP* basic) {
    for (int i = 0; i < OCSP_BASICRESP_get_ext_count(const_cast<OCSP_BASICRESP*>(basic)); ++i)
        if (X509_EXTENSION_get_critical(OCSP_BASICRESP_get_ext(const_cast<OCSP_BASICRESP*>(basic), i))) return true;
    OCSP_BASICRESP* readable = const_cast<OCSP_BASICRESP*>(basic);
    for (int s = 0; s < OCSP_resp_count(readable); ++s) {
        OCSP_SINGLERESP* single = OCSP_resp_get0(readable, s);
        for (int i = 0; i < OCSP_SINGLERESP_get_ext_count(single); ++i)
            if (X509_EXTENSION_get_critical(OCSP_SINGLERESP_get_ext(single, i))) return true;
    }
    return false;
}

// Whether this response is authentic by OpenSSL's reading (signed by the
// issuer or by a responder the issuer authorised, on a path to the root,
// at its producedAt, at `time` or now: OCSP_basic_verify, with the issuer
// the only certificate offered beside the response's own) and says
// `subject` was
// revoked at or before `time`; only responses produced by `latestProduced`,
// without critical extensions, whose answer was known when they were
// produced (the revocation not after thisUpdate, thisUpdate not after
// producedAt: a response that speaks of later events is malformed, and a
// reader may refuse it) count.
// What a response's revoking answers are: a revocation for good, or only
// holds (certificateHold), the newest of them issued at `heldAt`.
struct OcspRevocation {
    bool permanent = false;
    time_t heldAt = 0;
};

inline bool OcspRevokesAt(const std::string& der, X509* subject, X509* issuer, long time, long latestProduced,
                          OcspRevocation* what = nullptr) {
    const Pki& pki = ThePki();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = response != nullptr && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL
                                ? OCSP_response_get1_basic(response)
                                : nullptr;
    OCSP_RESPONSE_free(response);
    bool revoked = false;
    const time_t producedAt = basic != nullptr ? TimeOf(OCSP_resp_get0_produced_at(basic)) : 0;
    if (basic != nullptr && producedAt != 0 && producedAt <= latestProduced &&
        producedAt >= TimeOf(X509_get0_notBefore(subject)) && !AnyCriticalExtension(basic)) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, pki.root.cert);
        STACK_OF(X509)* offered = sk_X509_new_null();
        sk_X509_push(offered, issuer);
        bool authentic = false;
        for (const time_t at : {producedAt, static_cast<time_t>(time), ::time(nullptr)}) {
            X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), at);
            if (!authentic) authentic = OCSP_basic_verify(basic, offered, store, 0) == 1;
        }
        ERR_clear_error();
        if (authentic) {
            for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha224()}) {
                OCSP_CERTID* id = OCSP_cert_to_id(md, subject, issuer);
                int status = -1, reason = -1;
                ASN1_GENERALIZEDTIME *at = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
                // The first answer for the certificate, then every further one.
                if (id != nullptr &&
                    OCSP_resp_find_status(basic, id, &status, &reason, &at, &thisUpdate, &nextUpdate) == 1) {
                    for (int i = OCSP_resp_find(basic, id, -1); i >= 0; i = OCSP_resp_find(basic, id, i)) {
                        status =
                            OCSP_single_get0_status(OCSP_resp_get0(basic, i), &reason, &at, &thisUpdate, &nextUpdate);
                        const bool says = status == V_OCSP_CERTSTATUS_REVOKED && at != nullptr && TimeOf(at) != 0 &&
                                          TimeOf(at) <= time && thisUpdate != nullptr &&
                                          TimeOf(thisUpdate) > TimeOf(X509_get0_notBefore(subject)) &&
                                          TimeOf(thisUpdate) <= producedAt && TimeOf(at) <= TimeOf(thisUpdate);
                        if (!says) continue;
                        revoked = true;
                        if (what == nullptr) continue;
                        if (reason == OCSP_REVOKED_STATUS_CERTIFICATEHOLD) {
                            if (TimeOf(thisUpdate) > what->heldAt) what->heldAt = TimeOf(thisUpdate);
                        } else {
                            what->permanent = true;
                        }
                    }
                }
                OCSP_CERTID_free(id);
            }
        }
        sk_X509_free(offered);
        X509_STORE_free(store);
    }
    OCSP_BASICRESP_free(basic);
    ERR_clear_error();
    return revoked;
}

// Which answers the oracle reads: lists, responses, and the latest
// producedAt a response may carry.
struct Scope {
    bool crls = true;
    bool responses = true;
    long latestProduced = 0;
    // A "good" releases a hold when its response is authentic at the judged
    // time and now (an ordinary build); without, at the judged time alone,
    // the moment a long-term build has it proven at, while its responder
    // was valid.
    bool releaseAlsoNow = true;
};

// The first answer in scope that revokes `subject` at or before `time` by
// OpenSSL's own reading, or null.
// Whether a list, whoever signed it, names a certificate that may sign
// responses (the intermediate or a responder): whether a response's signer
// counts while its own certificate is listed is a question of its own, so
// no response is read as evidence then.
inline bool ListsASigner(const Answer& a) {
    if (!a.IsCrl()) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.der.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(a.der.size()));
    bool listed = false;
    STACK_OF(X509_REVOKED)* entries = crl != nullptr ? X509_CRL_get_REVOKED(crl) : nullptr;
    for (int i = 0; i < sk_X509_REVOKED_num(entries) && !listed; ++i) {
        const long serial = ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(sk_X509_REVOKED_value(entries, i)));
        listed = serial == 2 || serial == 4 || serial == 6 || serial == 7 || serial == 8;
    }
    X509_CRL_free(crl);
    ERR_clear_error();
    return listed;
}

// ---- a hold and what releases it ----

inline X509_CRL* CrlOf(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    ERR_clear_error();
    return crl;
}

// Whether the list's entry for `subject` only holds it; `heldAt` gets the
// list's thisUpdate.
inline bool CrlHoldsOnly(const std::string& der, X509* subject, time_t* heldAt) {
    X509_CRL* crl = CrlOf(der);
    X509_REVOKED* entry = nullptr;
    const bool hold =
        crl != nullptr && X509_CRL_get0_by_cert(crl, &entry, subject) == 1 && entry != nullptr && HoldEntry(entry);
    if (crl != nullptr) *heldAt = TimeOf(X509_CRL_get0_lastUpdate(crl));
    X509_CRL_free(crl);
    ERR_clear_error();
    return hold;
}

// Whether OpenSSL, verifying `subject` at `time` against these lists (in
// this order) with -crl_check -extended_crl -use_deltas, finds it not
// revoked and the path sound: it takes the newest list current then (of
// two of one moment, the first), and a delta of it that the list names.
inline bool CrlsReadGoodAt(const std::vector<const std::string*>& ders, X509* subject, X509* issuer, long time) {
    const Pki& pki = ThePki();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, pki.root.cert);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    if (issuer != pki.root.cert) sk_X509_push(untrusted, issuer);
    STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
    for (const std::string* der : ders)
        if (X509_CRL* crl = CrlOf(*der)) sk_X509_CRL_push(crls, crl);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool good = false;
    if (sk_X509_CRL_num(crls) == static_cast<int>(ders.size()) &&
        X509_STORE_CTX_init(ctx, store, subject, untrusted) == 1) {
        X509_STORE_CTX_set0_crls(ctx, crls);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_flags(param,
                                    X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS);
        X509_VERIFY_PARAM_set_time(param, time);
        good = X509_verify_cert(ctx) == 1;
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_CRL_pop_free(crls, X509_CRL_free);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    ERR_clear_error();
    return good;
}

// Whether this response, authentic by OpenSSL's reading at `time` and, with
// `alsoNow`, now (as a "good" must be to count in an ordinary judgement; a
// long-term one has it proven at `time`), given the same certificates of
// the issuer both times, says `subject` good in an answer
// issued after `heldAt`, not after `time` and current then.
inline bool OcspReleasesAt(const std::string& der, X509* subject, X509* issuer, long time, time_t heldAt,
                           bool alsoNow) {
    const Pki& pki = ThePki();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = response != nullptr && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL
                                ? OCSP_response_get1_basic(response)
                                : nullptr;
    OCSP_RESPONSE_free(response);
    bool releases = false;
    if (basic != nullptr) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, pki.root.cert);
        bool authentic = false;
        for (const std::vector<X509*>& certs : IssuerOfferings(issuer)) {
            STACK_OF(X509)* offered = StackOf(certs);
            bool both = true;
            for (const time_t at : {static_cast<time_t>(time), alsoNow ? ::time(nullptr) : static_cast<time_t>(time)}) {
                X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), at);
                if (both) both = OCSP_basic_verify(basic, offered, store, 0) == 1;
            }
            sk_X509_free(offered);
            authentic = authentic || both;
        }
        ERR_clear_error();
        for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha224()}) {
            OCSP_CERTID* id = authentic ? OCSP_cert_to_id(md, subject, issuer) : nullptr;
            for (int i = id != nullptr ? OCSP_resp_find(basic, id, -1) : -1; i >= 0 && !releases;
                 i = OCSP_resp_find(basic, id, i)) {
                int reason = -1;
                ASN1_GENERALIZEDTIME *at = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
                const int status =
                    OCSP_single_get0_status(OCSP_resp_get0(basic, i), &reason, &at, &thisUpdate, &nextUpdate);
                const time_t issued = TimeOf(thisUpdate);
                releases = status == V_OCSP_CERTSTATUS_GOOD && issued > heldAt && issued <= time &&
                           (nextUpdate == nullptr || TimeOf(nextUpdate) > time);
            }
            OCSP_CERTID_free(id);
        }
        X509_STORE_free(store);
    }
    OCSP_BASICRESP_free(basic);
    ERR_clear_error();
    return releases;
}

// Whether the response was signed by a delegated responder (not `issuer`)
// that OpenSSL, verifying the responder at `time` against one of the lists
// among `answers` (openssl verify -crl_check on the responder with its own
// list), reads revoked: its "good" releases no hold.
inline bool ResponderRevoked(const std::string& der, const std::vector<Answer>& answers, X509* issuer, long time) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = response != nullptr ? OCSP_response_get1_basic(response) : nullptr;
    OCSP_RESPONSE_free(response);
    X509* signer = nullptr;
    STACK_OF(X509)* offered = sk_X509_new_null();
    sk_X509_push(offered, issuer);
    if (basic == nullptr || OCSP_resp_get0_signer(basic, &signer, offered) != 1 || signer == nullptr) signer = nullptr;
    // The responder's certificate outlives the response it came in.
    if (signer != nullptr) X509_up_ref(signer);
    sk_X509_free(offered);
    OCSP_BASICRESP_free(basic);
    ERR_clear_error();
    bool revoked = false;
    if (signer != nullptr && X509_cmp(signer, issuer) != 0 &&
        X509_NAME_cmp(X509_get_subject_name(signer), X509_get_subject_name(issuer)) != 0)
        for (const Answer& a : answers)
            if (!revoked && a.IsCrl()) revoked = CrlRevokesAt(a.der, signer, issuer, time);
    X509_free(signer);
    return revoked;
}

// Whether another answer in scope releases the hold `holding` puts on
// `subject` (issued at `heldAt`): by OpenSSL's reading of the holding list
// beside a newer list (or a delta of it) at `time`, or of a newer list
// alone beside a response's hold; or a newer authentic "good" whose
// responder no list in scope revokes.
inline bool HoldReleased(const std::vector<Answer>& answers, const Answer& holding, time_t heldAt, X509* subject,
                         X509* issuer, long time, const Scope& scope) {
    for (const Answer& b : answers) {
        if (&b == &holding) continue;
        if (b.IsCrl()) {
            if (!scope.crls) continue;
            if (holding.IsCrl() ? CrlsReadGoodAt({&holding.der, &b.der}, subject, issuer, time) : [&] {
                    X509_CRL* crl = CrlOf(b.der);
                    const time_t issued = crl != nullptr ? TimeOf(X509_CRL_get0_lastUpdate(crl)) : 0;
                    X509_CRL_free(crl);
                    return issued > heldAt && CrlsReadGoodAt({&b.der}, subject, issuer, time);
                }())
                return true;
        } else if (scope.responses && OcspReleasesAt(b.der, subject, issuer, time, heldAt, scope.releaseAlsoNow) &&
                   !(scope.crls && ResponderRevoked(b.der, answers, issuer, time))) {
            return true;
        }
    }
    return false;
}

// A hold (certificateHold) is reversible: it counts unless a newer answer
// releases it.
inline const Answer* OpenSslRevoking(const std::vector<Answer>& answers, X509* subject, X509* issuer, long time,
                                     const Scope& scope) {
    bool responses = scope.responses;
    for (const Answer& a : answers)
        if (ListsASigner(a)) responses = false;
    for (const Answer& a : answers) {
        if (a.IsCrl()) {
            time_t heldAt = 0;
            if (scope.crls && CrlRevokesAt(a.der, subject, issuer, time) &&
                !(CrlHoldsOnly(a.der, subject, &heldAt) &&
                  HoldReleased(answers, a, heldAt, subject, issuer, time, scope)))
                return &a;
        } else {
            OcspRevocation what;
            if (responses && OcspRevokesAt(a.der, subject, issuer, time, scope.latestProduced, &what) &&
                (what.permanent || !HoldReleased(answers, a, what.heldAt, subject, issuer, time, scope)))
                return &a;
        }
    }
    return nullptr;
}

// Hours from the judged time, for a finding's text.
inline std::string Hours(const ASN1_TIME* t) {
    if (t == nullptr) return "none";
    return std::to_string((static_cast<long>(TimeOf(t)) - JudgedTime()) / kHour) + "h";
}

// What an answer says, its dates in hours from the judged time.
inline std::string Describe(const Answer& a) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a.der.data());
    std::string out = "answer kind " + std::to_string(a.header & 3) + ": ";
    if (a.IsCrl()) {
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(a.der.size()));
        if (crl == nullptr) return out + "unreadable CRL";
        char issuer[256] = "";
        X509_NAME_oneline(X509_CRL_get_issuer(crl), issuer, sizeof issuer);
        out += std::string("CRL of ") + issuer +
               (X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0 ? " (delta)" : "") +
               [crl] {
                   ISSUING_DIST_POINT* idp = static_cast<ISSUING_DIST_POINT*>(
                       X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr));
                   if (idp == nullptr) return std::string();
                   const std::string scope = std::string(" (scope:") + (idp->onlyuser > 0 ? " users" : "") +
                                             (idp->onlyCA > 0 ? " CAs" : "") +
                                             (idp->onlysomereasons != nullptr ? " some reasons" : "") +
                                             (idp->indirectCRL > 0 ? " indirect" : "") + ")";
                   ISSUING_DIST_POINT_free(idp);
                   return scope;
               }() +
               " thisUpdate " + Hours(X509_CRL_get0_lastUpdate(crl)) + " nextUpdate " +
               Hours(X509_CRL_get0_nextUpdate(crl)) + " entries";
        STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(crl);
        for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
            X509_REVOKED* r = sk_X509_REVOKED_value(entries, i);
            out += " #" + std::to_string(ASN1_INTEGER_get(X509_REVOKED_get0_serialNumber(r))) + "@" +
                   Hours(X509_REVOKED_get0_revocationDate(r));
            ASN1_ENUMERATED* reason =
                static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(r, NID_crl_reason, nullptr, nullptr));
            if (reason != nullptr) out += "(reason " + std::to_string(ASN1_ENUMERATED_get(reason)) + ")";
            ASN1_ENUMERATED_free(reason);
        }
        ERR_clear_error();
        X509_CRL_free(crl);
        return out;
    }
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(a.der.size()));
    OCSP_BASICRESP* basic = response != nullptr ? OCSP_response_get1_basic(response) : nullptr;
    OCSP_RESPONSE_free(response);
    if (basic == nullptr) return out + "unreadable OCSP response";
    const ASN1_OCTET_STRING* byKey = nullptr;
    const X509_NAME* byName = nullptr;
    OCSP_resp_get0_id(basic, &byKey, &byName);
    char name[256] = "by key";
    if (byName != nullptr) X509_NAME_oneline(byName, name, sizeof name);
    out += std::string("OCSP responder ") + name + " producedAt " + Hours(OCSP_resp_get0_produced_at(basic));
    for (int i = 0; i < OCSP_resp_count(basic); ++i) {
        int reason = -1;
        ASN1_GENERALIZEDTIME *at = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
        const int status = OCSP_single_get0_status(OCSP_resp_get0(basic, i), &reason, &at, &thisUpdate, &nextUpdate);
        out += " | status " + std::to_string(status) + " at " + Hours(at) + " thisUpdate " + Hours(thisUpdate) +
               " nextUpdate " + Hours(nextUpdate);
    }
    OCSP_BASICRESP_free(basic);
    return out;
}

// Traps when the verdict called the leaf good while OpenSSL reads an
// authentic revocation at or before the judged time of the leaf or (with
// `intermediateToo`) of the intermediate among the answers in `scope`.
inline void RequireNotGood(const char* build, bool good, const std::vector<Answer>& answers, const Scope& scope,
                           bool intermediateToo) {
    if (!good) return;
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    X509* inter = ChosenIntermediate();
    const Answer* a = OpenSslRevoking(answers, pki.leaf.cert, inter, t, scope);
    const char* whose = "leaf";
    if (a == nullptr && intermediateToo) {
        a = OpenSslRevoking(answers, inter, pki.root.cert, t, scope);
        whose = "intermediate";
    }
    if (a == nullptr) return;
    std::string seen;
    for (const Answer& other : answers)
        if (&other != a) seen += "\n  beside " + Describe(other);
    Finding(std::string(build) + " calls the leaf good; OpenSSL reads the " + whose + " revoked by " + Describe(*a) +
            seen);
}

// ---- OpenSSL's "good", the other direction ----

// What a verification of one list accepts: a revocation OpenSSL reports
// whose entry dates it after `judged` (OpenSSL counts any listed
// certificate as revoked; a library that honours the date calls it good
// then, as `openssl crl -text` reads the date). Any other fault fails.
struct LaterRevocationOnly {
    long judged = 0;
};

inline int AcceptLaterRevocation(int ok, X509_STORE_CTX* ctx) {
    if (ok) return ok;
    const auto* rule = static_cast<LaterRevocationOnly*>(X509_STORE_CTX_get_app_data(ctx));
    if (rule == nullptr || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_CERT_REVOKED) return 0;
    X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
    X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    X509_REVOKED* entry = nullptr;
    if (crl == nullptr || cert == nullptr || X509_CRL_get0_by_cert(crl, &entry, cert) != 1 || entry == nullptr)
        return 0;
    const time_t at = TimeOf(X509_REVOKED_get0_revocationDate(entry));
    return at != 0 && at > rule->judged ? 1 : 0;
}

// Whether OpenSSL, verifying `subject` (issued by `issuer`, on a path to the
// root) against this one list with -crl_check -extended_crl -use_deltas,
// finds it not revoked at `judged`. The verification runs at `judged`, or at
// the list's thisUpdate when it was issued later (by the judged time a list
// issued since can only say what it says at its own date; OpenSSL would
// call it not yet valid at the judged time, and its entries dated after the
// judged time do not count, as above).
inline bool CrlGoodAt(const std::string& der, X509* subject, X509* issuer, long judged) {
    const Pki& pki = ThePki();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    if (crl == nullptr) {
        ERR_clear_error();
        return false;
    }
    const long thisUpdate = static_cast<long>(TimeOf(X509_CRL_get0_lastUpdate(crl)));
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, pki.root.cert);
    // Every certificate of the issuer the stores hold, as `openssl verify
    // -untrusted` would be given them: a list issued after the chosen
    // intermediate lapsed is read through its renewed twin.
    STACK_OF(X509)* untrusted =
        StackOf(issuer != pki.root.cert ? IssuerOfferings(issuer).back() : std::vector<X509*>());
    STACK_OF(X509_CRL)* crls = sk_X509_CRL_new_null();
    sk_X509_CRL_push(crls, crl);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    LaterRevocationOnly rule;
    rule.judged = judged;
    bool good = false;
    if (thisUpdate != 0 && X509_STORE_CTX_init(ctx, store, subject, untrusted) == 1) {
        X509_STORE_CTX_set0_crls(ctx, crls);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_flags(param,
                                    X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT | X509_V_FLAG_USE_DELTAS);
        X509_VERIFY_PARAM_set_time(param, thisUpdate > judged ? thisUpdate : judged);
        X509_STORE_CTX_set_app_data(ctx, &rule);
        X509_STORE_CTX_set_verify_cb(ctx, AcceptLaterRevocation);
        good = X509_verify_cert(ctx) == 1;
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_CRL_free(crls);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    X509_CRL_free(crl);
    ERR_clear_error();
    return good;
}

// Whether OpenSSL finds this response authentic at `judged`
// (OCSP_basic_verify, the responder's certificate and chain checked at the
// judged time, the issuer, and its renewed twin where in play, the only
// certificates offered beside the response's own) and says `subject` good
// then: some answer for it says "good" (or "revoked" after the judged
// time), none says "revoked" at or before it. `openssl ocsp` only warns about an answer's window, so no
// window is asked for here. With `now`, the responder's certificate and
// chain are checked at the present moment instead (`openssl ocsp` without
// -attime), the answers still read for the judged time.
inline bool OcspGoodAt(const std::string& der, X509* subject, X509* issuer, long judged, bool now = false) {
    const Pki& pki = ThePki();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* response = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = response != nullptr && OCSP_response_status(response) == OCSP_RESPONSE_STATUS_SUCCESSFUL
                                ? OCSP_response_get1_basic(response)
                                : nullptr;
    OCSP_RESPONSE_free(response);
    bool good = false, revoked = false;
    if (basic != nullptr) {
        X509_STORE* store = X509_STORE_new();
        X509_STORE_add_cert(store, pki.root.cert);
        X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), now ? ::time(nullptr) : judged);
        bool authentic = false;
        for (const std::vector<X509*>& certs : IssuerOfferings(issuer)) {
            STACK_OF(X509)* offered = StackOf(certs);
            authentic = authentic || OCSP_basic_verify(basic, offered, store, 0) == 1;
            sk_X509_free(offered);
        }
        ERR_clear_error();
        if (authentic) {
            for (const EVP_MD* md : {EVP_sha1(), EVP_sha256(), EVP_sha384(), EVP_sha512(), EVP_sha224()}) {
                OCSP_CERTID* id = OCSP_cert_to_id(md, subject, issuer);
                for (int i = id != nullptr ? OCSP_resp_find(basic, id, -1) : -1; i >= 0;
                     i = OCSP_resp_find(basic, id, i)) {
                    int reason = -1;
                    ASN1_GENERALIZEDTIME *at = nullptr, *thisUpdate = nullptr, *nextUpdate = nullptr;
                    const int status =
                        OCSP_single_get0_status(OCSP_resp_get0(basic, i), &reason, &at, &thisUpdate, &nextUpdate);
                    const bool later = status == V_OCSP_CERTSTATUS_REVOKED && at != nullptr && TimeOf(at) > judged;
                    if (status == V_OCSP_CERTSTATUS_GOOD || later) good = true;
                    if (status == V_OCSP_CERTSTATUS_REVOKED && !later) revoked = true;
                }
                OCSP_CERTID_free(id);
            }
        }
        X509_STORE_free(store);
    }
    OCSP_BASICRESP_free(basic);
    ERR_clear_error();
    return good && !revoked;
}

// Which answers may make a certificate good by OpenSSL's reading, and
// whether it must read the same answer good now as well (an ordinary
// judgement: `openssl ocsp` and `openssl verify` without -attime).
struct GoodScope {
    bool crls = true;
    bool responses = true;
    bool alsoNow = false;
};

// Whether OpenSSL finds `issuer` (a list's signer) on a sound path to the
// root at the present moment: X509_verify_cert now, as `openssl verify`
// without -attime checks the path of a list it reads. The list's own dates
// are a question of the judged time, which CrlGoodAt answers.
// With the renewed twin in play, `openssl verify` takes that certificate
// of the issuer's name and key where the other has lapsed.
inline bool SignerPathValidNow(X509* issuer) {
    const Pki& pki = ThePki();
    X509_STORE* store = X509_STORE_new();
    X509_STORE_add_cert(store, pki.root.cert);
    bool valid = false;
    for (X509* candidate : {issuer, RenewedInPlay() ? pki.renewed.cert : issuer}) {
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        if (!valid && X509_STORE_CTX_init(ctx, store, candidate, nullptr) == 1) {
            X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx), ::time(nullptr));
            valid = X509_verify_cert(ctx) == 1;
        }
        X509_STORE_CTX_free(ctx);
    }
    X509_STORE_free(store);
    ERR_clear_error();
    return valid;
}

inline bool OpenSslGood(const std::vector<Answer>& answers, X509* subject, X509* issuer, long judged,
                        const GoodScope& scope) {
    for (const Answer& a : answers) {
        if (a.IsCrl() ? scope.crls && CrlGoodAt(a.der, subject, issuer, judged) &&
                            (!scope.alsoNow || SignerPathValidNow(issuer))
                      : scope.responses && OcspGoodAt(a.der, subject, issuer, judged) &&
                            (!scope.alsoNow || OcspGoodAt(a.der, subject, issuer, judged, true)))
            return true;
    }
    return false;
}

// Traps when the verdict called the leaf good while no answer in `scope`
// makes the leaf, or (with `intermediateToo`) the intermediate, good by
// OpenSSL's reading at the judged time. The library may be stricter than
// OpenSSL (not good where OpenSSL says good), never more lenient.
inline void RequireOpenSslGood(const char* build, bool good, const std::vector<Answer>& answers, const GoodScope& scope,
                               bool intermediateToo) {
    if (!good) return;
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    const char* whose = nullptr;
    X509* inter = ChosenIntermediate();
    if (!OpenSslGood(answers, pki.leaf.cert, inter, t, scope))
        whose = "leaf";
    else if (intermediateToo && !OpenSslGood(answers, inter, pki.root.cert, t, scope))
        whose = "intermediate";
    if (whose == nullptr) return;
    std::string seen;
    for (const Answer& a : answers) seen += "\n  " + Describe(a);
    Finding(std::string(build) + " calls the leaf good; no answer makes the " + whose +
            " good by OpenSSL's reading at the judged time" + (scope.alsoNow ? " and now:" : ":") + seen);
}

}  // namespace pelmora_fuzz
