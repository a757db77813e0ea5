// Long-term CAdES signatures made by the independent generator
// (cades_lta_gen.c, OpenSSL alone), and ats-hash-index values built here
// with OpenSSL's encoder, for the archive time-stamp tests.
#pragma once

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CmsTestSupport.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_der.h"
#include "qorcrypt2/cms/X509Attribute.h"

namespace ltatest {

struct AttributeFree {
    void operator()(X509_ATTRIBUTE* a) const { X509_ATTRIBUTE_free(a); }
};
typedef std::unique_ptr<X509_ATTRIBUTE, AttributeFree> AttributePtr;

inline std::string Sha(const std::string& data, const EVP_MD* md = EVP_sha256()) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
    return std::string(reinterpret_cast<char*>(out), n);
}

using qortest::Tlv;

// An ats-hash-index attribute of `version` (1, 2, 3). `nid`: NID_undef
// leaves hashIndAlgorithm out, -1 puts in an identifier OpenSSL does not
// know; version 1 never has one.
inline AttributePtr MakeIndex(int version, int nid, const std::vector<std::string>& certs,
                              const std::vector<std::string>& crls, const std::vector<std::string>& attrs) {
    CMS_ATS_HASH_INDEX* index = CMS_ATS_HASH_INDEX_V3_new();
    STACK_OF(ASN1_OCTET_STRING)** lists[] = {&index->certificatesHashIndex, &index->crlsHashIndex,
                                             &index->unsignedAttrValuesHashIndex};
    const std::vector<std::string>* values[] = {&certs, &crls, &attrs};
    for (int i = 0; i < 3; ++i) {
        if (*lists[i] == nullptr) *lists[i] = sk_ASN1_OCTET_STRING_new_null();
        for (const std::string& v : *values[i]) {
            ASN1_OCTET_STRING* s = ASN1_OCTET_STRING_new();
            ASN1_OCTET_STRING_set(s, reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
            sk_ASN1_OCTET_STRING_push(*lists[i], s);
        }
    }
    if (version != 1 && nid != NID_undef) {
        index->hashIndAlgorithm = X509_ALGOR_new();
        ASN1_OBJECT* obj = nid == -1 ? OBJ_txt2obj("1.2.3.4.5.6.7", 1) : OBJ_nid2obj(nid);
        X509_ALGOR_set0(index->hashIndAlgorithm, obj, V_ASN1_NULL, nullptr);
    }
    unsigned char* der = nullptr;
    const int n = version == 1 ? i2d_CMS_ATS_HASH_INDEX(index, &der) : i2d_CMS_ATS_HASH_INDEX_V3(index, &der);
    CMS_ATS_HASH_INDEX_V3_free(index);
    const char* oid = version == 1 ? "0.4.0.1733.2.5" : version == 2 ? "0.4.0.19122.1.4" : "0.4.0.19122.1.5";
    AttributePtr out(QORCrypt2Lib::X509Attribute::CreateAttribute(oid, V_ASN1_SEQUENCE, der, n));
    OPENSSL_free(der);
    return out;
}

// One run of the generator: the prefix of its output files, and the clock
// read just before and just after it ran. The generator dates its
// time-stamps from its own clock (so many days before it ran), so a test
// places them between the two readings however long a busy machine makes
// the run, and however long ago it was.
struct GeneratorRun {
    std::string prefix;
    long from = 0, to = 0;
};

inline std::map<std::string, GeneratorRun>& GeneratorRuns() {
    static std::map<std::string, GeneratorRun> runs;
    return runs;
}

// Runs the generator once per kind, CRL of the PKI directory (when not its
// usual one; "none" for no CRL) and OCSP responses of that directory to put
// in the SignedData; the prefix of its output files.
inline std::string Generated(const std::string& kind, const std::string& crl = std::string(),
                             const std::vector<std::string>& ocsps = {}) {
    std::map<std::string, GeneratorRun>& made = GeneratorRuns();
    std::string key = crl.empty() ? kind : kind + "-" + crl;
    std::string names;
    for (const std::string& name : ocsps) {
        key += "-" + name;
        names += " " + name;
    }
    auto it = made.find(key);
    if (it != made.end()) return it->second.prefix;
    const std::string prefix = cmstest::Scratch("lta-" + key);
    // A one-shot program: what it leaves to the exit does not matter.
    const std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + std::string(PELMORA_CADES_LTA_GEN) + " '" +
                            crypt2test::Fixture("cades-lta") + "' " + kind + " '" + prefix + "' " +
                            (crl.empty() && !ocsps.empty() ? "root.crl.der" : crl) + names + " 2>&1";
    GeneratorRun run;
    run.prefix = prefix;
    run.from = static_cast<long>(time(nullptr));
    const std::string out = crypt2test::RunCommand(cmd);
    run.to = static_cast<long>(time(nullptr));
    EXPECT_EQ("", out) << cmd;
    made[key] = run;
    return prefix;
}

// The run that made the signature of that kind (with the usual CRL and no
// OCSP response), made now if it was not yet.
inline GeneratorRun RunOf(const std::string& kind) {
    Generated(kind);
    return GeneratorRuns()[kind];
}

inline std::string Signature(const std::string& kind, const std::string& crl = std::string(),
                             const std::vector<std::string>& ocsps = {}) {
    return crypt2test::ReadFile(Generated(kind, crl, ocsps) + ".p7s");
}

// The signature `der` with its SignedData's revocation choices (CRLs and
// other revocation information, as encoded) put in the order of `order`:
// positions in the encoded set. Nothing the signature or its archive
// time-stamps cover changes.
inline std::string WithRevocationChoicesInOrder(const std::string& der, const std::vector<size_t>& order) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    QorDer info, type, wrapper, signedData, field, choice;
    if (!QORint_Der_Read(p, der.size(), &info) || !QORint_Der_Read(info.content, info.len, &type) ||
        !QORint_Der_Read(type.start + type.total, info.len - type.total, &wrapper) ||
        !QORint_Der_Read(wrapper.content, wrapper.len, &signedData)) {
        ADD_FAILURE() << "not a ContentInfo";
        return der;
    }
    std::string body;
    for (size_t at = 0; at < signedData.len; at += field.total) {
        if (!QORint_Der_Read(signedData.content + at, signedData.len - at, &field)) {
            ADD_FAILURE() << "SignedData field";
            return der;
        }
        std::string bytes(reinterpret_cast<const char*>(field.start), field.total);
        if (field.tag == 0xA1) {
            std::vector<std::string> choices;
            for (size_t c = 0; c < field.len; c += choice.total) {
                if (!QORint_Der_Read(field.content + c, field.len - c, &choice)) {
                    ADD_FAILURE() << "revocation choice";
                    return der;
                }
                choices.emplace_back(reinterpret_cast<const char*>(choice.start), choice.total);
            }
            EXPECT_EQ(choices.size(), order.size());
            std::string set;
            for (size_t i : order) set += i < choices.size() ? choices[i] : std::string();
            bytes = Tlv(0xA1, set);
        }
        body += bytes;
    }
    return Tlv(0x30, std::string(reinterpret_cast<const char*>(type.start), type.total) + Tlv(0xA0, Tlv(0x30, body)));
}

// The generator's n-th archive token (from 1) and the bytes it covers.
inline std::string Token(const std::string& kind, int n) {
    return crypt2test::ReadFile(Generated(kind) + ".ats" + std::to_string(n) + ".token");
}
inline std::string ArchiveInput(const std::string& kind, int n) {
    return crypt2test::ReadFile(Generated(kind) + ".ats" + std::to_string(n) + ".input");
}

}  // namespace ltatest
