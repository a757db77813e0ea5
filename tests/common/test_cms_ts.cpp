/*
 * Checks the library's CMS, signed-attribute, signature-policy and time-stamp functions against
 * fixtures, against output of the openssl command and against DER built from genconf text or by
 * hand. The usual path is to decode with a d2i function, look at fields, encode again and compare
 * bytes, so a change to an ASN.1 template shows up as a DER difference. CmsTest gives its cases a
 * store holding the test root and the expected content digest, and TsTest inherits both. Small
 * helpers carry values between std::string and OpenSSL objects. Objects held in Cms, Cert or Bio
 * wrappers free themselves, while raw pointers are released by hand with the function that fits
 * their allocator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include "openssl_test_util.h"
#include "qor_openssl/qor_attr.h"
#include "qor_openssl/qor_cms.h"
#include "qor_openssl/qor_openssl.h"
#include "qor_openssl/qor_signpolicy.h"
#include "qor_openssl/qor_ts.h"
#include "qor_openssl/qor_x509ext.h"

using namespace qortest;

namespace {

// Makes unique_ptr release through CMS_ContentInfo_free, because OpenSSL allocates the structure
// and its nested parts; a plain delete would not match that.
struct CmsDeleter {
    void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
using Cms = std::unique_ptr<CMS_ContentInfo, CmsDeleter>;

// Yields a null Cms when the bytes do not decode, so callers check before use. d2i moves the
// pointer it is given, which is why a local copy is passed and not the string's own data pointer.
Cms LoadCms(const std::string& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    return Cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
}

// With a null output pointer i2d allocates the buffer itself and leaves der at its start, so the
// bytes are copied out by length and the buffer goes back through OPENSSL_free.
std::string CmsDer(CMS_ContentInfo* cms) {
    unsigned char* der = nullptr;
    int len = i2d_CMS_ContentInfo(cms, &der);
    std::string s(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return s;
}

class CmsTest : public ::testing::Test {
protected:
    void SetUp() override {
        QOR_OpenSSL_Crypto_Startup();
        store_ = X509_STORE_new();
        // The store takes its own reference, so the temporary certificate may be released at the
        // end of this statement.
        X509_STORE_add_cert(store_, LoadCert("pki/root.pem").get());
        digest_ = ReadFile(Fixture("cms/data.sha256"));
    }
    void TearDown() override {
        X509_STORE_free(store_);
        // The OpenSSL error queue belongs to the thread, not to the test. Entries left by refused
        // input would otherwise reach the next case, and some cases search the queue for a certain
        // reason code.
        ERR_clear_error();
    }
    // A null store means store_ here, so a case that wants no store at all has to call
    // QOR_CMS_VerifyByHash directly.
    int VerifyByHash(CMS_ContentInfo* cms, const std::string& digest, unsigned int flags = 0,
                     X509_STORE* store = nullptr) {
        // Reading a memory BIO consumes it, hence a new one for each verification.
        Bio md = MemIn(digest);
        return QOR_CMS_VerifyByHash(cms, nullptr, store ? store : store_, md.get(), flags);
    }
    X509_STORE* store_ = nullptr;
    std::string digest_;
};

TEST_F(CmsTest, PemAndDerRoundTrip) {
    std::string der = ReadFile(Fixture("cms/cades.der"));
    unsigned char* pem = nullptr;
    CMS_ContentInfo* cms = nullptr;
    // Zero means success for these conversions. One call hands back both the PEM text and the
    // parsed structure, and the caller owns both.
    ASSERT_EQ(QOR_CMS_DER2PEM(der.data(), der.size(), &pem, &cms), 0);
    // rfind with start position 0 can only match at the beginning, so this is a prefix test.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pem)).rfind("-----BEGIN CMS-----\n", 0), 0u);
    void* back = nullptr;
    size_t len = 0;
    ASSERT_EQ(QOR_CMS_PEM2DER(reinterpret_cast<char*>(pem), &back, &len, nullptr), 0);
    EXPECT_EQ(std::string(static_cast<char*>(back), len), der);
    unsigned char* pem2 = nullptr;
    ASSERT_EQ(QOR_CMS_Int2PEM(cms, &pem2), 0);
    // Encoding the parsed structure must give the same text as converting the DER directly, which
    // ties the two PEM paths together.
    EXPECT_STREQ(reinterpret_cast<char*>(pem2), reinterpret_cast<char*>(pem));
    Cms copy(QOR_CMS_ContentInfo_dup(cms));
    EXPECT_EQ(CmsDer(copy.get()), der);
    // The PEM and DER buffers are released with std::free and not OPENSSL_free; only the parsed
    // structure needs its OpenSSL free function.
    std::free(pem);
    std::free(pem2);
    std::free(back);
    CMS_ContentInfo_free(cms);
}

// Inserts raw elements after the first certificate of a SignedData's
// certificate set, renewing the enclosing lengths.
std::string WithExtraCertificates(const std::string& der, const std::vector<std::string>& extra) {
    std::vector<std::string> ci = Elements(Content(der));  // OID, [0]
    // The [0] wrapper is explicit, so its content is the complete SignedData SEQUENCE with its own
    // header. A second Content call is needed to reach the fields.
    std::string sd = Content(ci[1]);                       // SignedData
    std::vector<std::string> fields = Elements(Content(sd));
    std::string body;
    for (auto& f : fields) {
        // The certificate set is tagged [0] and constructed, hence 0xA0; the optional CRL set
        // would be 0xA1 and is copied as it stands. Without the cast a signed char would hold a
        // negative value and never equal 0xA0.
        if (static_cast<unsigned char>(f[0]) == 0xA0) {
            std::vector<std::string> certs = Elements(Content(f));
            // The first certificate stays in front and the rest follow the extras, so the new
            // elements sit in the middle. Removing them must then close a gap, not just cut a
            // tail.
            std::string set = certs[0];
            for (auto& e : extra) set += e;
            for (size_t i = 1; i < certs.size(); i++) set += certs[i];
            body += Tlv(0xA0, set);
        } else {
            body += f;
        }
    }
    // Wrapping from the inside out lets each Tlv call compute its length from the finished
    // content.
    return Tlv(0x30, ci[0] + Tlv(0xA0, Tlv(0x30, body)));
}

TEST_F(CmsTest, AttributeCertificatesAreRemoved) {
    std::string der = ReadFile(Fixture("cms/cades.der"));
    // These are no real attribute certificates, only the tags [1] and [2] around an INTEGER: v1 is
    // A1 03 02 01 01. The tag alone decides which certificate choice is decoded.
    const std::string v1 = Tlv(0xA1, Tlv(0x02, "\x01"));
    const std::string v2 = Tlv(0xA2, Tlv(0x02, "\x02"));
    std::string spliced = WithExtraCertificates(der, {v1, v2});
    ASSERT_NE(spliced, der);
    Cms cms = LoadCms(spliced);
    ASSERT_NE(cms, nullptr);

    // The certificate choices decode with the library's own template.
    std::vector<std::string> top = Elements(Content(spliced));
    std::string signedData = Content(top[1]);
    std::vector<std::string> fields = Elements(Content(signedData));
    // Index 3 follows from the field order of SignedData: version, digest algorithms, encapsulated
    // content, then the certificates.
    std::vector<std::string> certs = Elements(Content(fields[3]));
    std::vector<int> types;
    for (auto& c : certs) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(c.data());
        QOR_CMS_CertificateChoices* cc = d2i_QOR_CMS_CertificateChoices(nullptr, &p, static_cast<long>(c.size()));
        ASSERT_NE(cc, nullptr);
        types.push_back(cc->type);
        // Each choice must encode back to its exact input, so the decoder keeps the body of the
        // attribute certificate forms unaltered.
        EXPECT_EQ(Der(ASN1_ITEM_rptr(QOR_CMS_CertificateChoices), cc), c);
        QOR_CMS_CertificateChoices_free(cc);
    }
    // The order mirrors the splice: first certificate, the two extras, then the second certificate
    // of the fixture.
    EXPECT_EQ(types, (std::vector<int>{QOR_CMS_CERTCHOICE_CERT, QOR_CMS_CERTCHOICE_V1ACERT, QOR_CMS_CERTCHOICE_V2ACERT,
                                       QOR_CMS_CERTCHOICE_CERT}));

    // Taken before the call, so that the later comparison can show whether removal touched its
    // argument.
    std::string before = CmsDer(cms.get());
    Cms stripped(QOR_CMS_SignedData_RemoveAttributeCertificates(cms.get()));
    ASSERT_NE(stripped, nullptr);
    // Equality with the DER from before the splice shows that the remaining certificates, their
    // order and the signer data all survive the removal.
    EXPECT_EQ(CmsDer(stripped.get()), der);
    EXPECT_EQ(CmsDer(cms.get()), before);  // the argument is unchanged

    // Without attribute certificates the copy is byte-identical.
    Cms plain = LoadCms(der);
    Cms same(QOR_CMS_SignedData_RemoveAttributeCertificates(plain.get()));
    EXPECT_EQ(CmsDer(same.get()), der);

    // Other content types are refused.
    Bio in = MemIn("x");
    // A CMS structure of type data has no certificate set to filter, so the call returns null
    // instead of a plain copy.
    Cms data(CMS_data_create(in.get(), CMS_BINARY));
    EXPECT_EQ(QOR_CMS_SignedData_RemoveAttributeCertificates(data.get()), nullptr);
    EXPECT_EQ(QOR_CMS_SignedData_RemoveAttributeCertificates(nullptr), nullptr);
}

TEST_F(CmsTest, VerifyByHash) {
    Cms cades = LoadCms(ReadFile(Fixture("cms/cades.der")));
    Cms two = LoadCms(ReadFile(Fixture("cms/two.der")));
    Cms noattr = LoadCms(ReadFile(Fixture("cms/noattr.der")));
    ASSERT_TRUE(cades && two && noattr);
    EXPECT_EQ(VerifyByHash(cades.get(), digest_), 1);
    EXPECT_EQ(VerifyByHash(two.get(), digest_), 1);  // the digest is read once for both
    EXPECT_EQ(VerifyByHash(noattr.get(), digest_), 1);

    std::string wrong = DigestOf(EVP_sha256(), "other");
    EXPECT_EQ(VerifyByHash(cades.get(), wrong), 0);
    EXPECT_EQ(VerifyByHash(noattr.get(), wrong), 0);
    // The first 20 bytes are the right value but too short. The result is 0 as for a wrong digest,
    // so only the error reason shows that the length was the cause.
    EXPECT_EQ(VerifyByHash(cades.get(), digest_.substr(0, 20)), 0);
    bool wrongLength = false;
    // Earlier refusals may have queued entries of their own, so one match anywhere in the queue is
    // enough.
    for (auto& e : DrainErrors())
        wrongLength |= e.first == ERR_LIB_CMS && e.second == CMS_R_MESSAGEDIGEST_ATTRIBUTE_WRONG_LENGTH;
    EXPECT_TRUE(wrongLength);

    // Arguments: a digest is needed unless content checks are off, a store
    // unless signer checks are off.
    EXPECT_EQ(QOR_CMS_VerifyByHash(cades.get(), nullptr, store_, nullptr, 0), 0);
    // Switching off the signer check waives the store but not the digest, so this still fails.
    EXPECT_EQ(QOR_CMS_VerifyByHash(cades.get(), nullptr, nullptr, nullptr, CMS_NO_SIGNER_CERT_VERIFY), 0);
    Bio md = MemIn(digest_);
    // The reverse case: the digest is present, but without a store the signer certificate cannot
    // be checked.
    EXPECT_EQ(QOR_CMS_VerifyByHash(cades.get(), nullptr, nullptr, md.get(), 0), 0);
    EXPECT_EQ(VerifyByHash(cades.get(), digest_, CMS_NO_SIGNER_CERT_VERIFY, nullptr), 1);

    // A signer outside the store.
    X509_STORE* other = X509_STORE_new();
    // The digest and signature still match here; the only change is that the store holds an
    // unrelated root, so the failure must come from the signer's certificate chain.
    X509_STORE_add_cert(other, LoadCert("expired/old-root.pem").get());
    EXPECT_EQ(VerifyByHash(cades.get(), digest_, 0, other), 0);
    X509_STORE_free(other);
}

// Without signed attributes the signature is made over the content digest itself. A check that
// compared the raw signature value with the digest, skipping the public key operation, would
// accept this message, so the case pins down that the key is really used.
TEST_F(CmsTest, ForgedSignerWithoutSignedAttributesIsRejected) {
    // The signature value replaced by the digest itself.
    Cms forged = LoadCms(ReadFile(Fixture("cms/noattr.der")));
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(forged.get()), 0);
    // A get0 accessor returns the structure's own string, so setting it changes the message in
    // place and nothing is freed separately.
    ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
    ASN1_OCTET_STRING_set(sig, reinterpret_cast<const unsigned char*>(digest_.data()),
                          static_cast<int>(digest_.size()));
    // Encoding and decoding again makes the verification run on a freshly parsed message, with no
    // state left over from the edit.
    Cms reread = LoadCms(CmsDer(forged.get()));
    EXPECT_EQ(VerifyByHash(reread.get(), digest_), 0);
}

TEST_F(CmsTest, SigningCertificateV2MatchesOpensslCades) {
    // openssl cms -cades writes signing-certificate-v2 with SHA-256 and the
    // issuer and serial; the library's value is the same DER.
    Cms cades = LoadCms(ReadFile(Fixture("cms/cades.der")));
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cades.get()), 0);
    // The -3 demands that the attribute occurs once and has exactly one value; otherwise the
    // result is null. The returned string belongs to cades and holds the whole SEQUENCE including
    // its header, so it can be compared with a full encoding.
    ASN1_STRING* value = static_cast<ASN1_STRING*>(
        CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_id_smime_aa_signingCertificateV2), -3, V_ASN1_SEQUENCE));
    ASSERT_NE(value, nullptr);
    std::string expected(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value)),
                         static_cast<size_t>(ASN1_STRING_length(value)));
    Cert signer = LoadCert("pki/signer-rsa.pem");
    // The last argument 1 asks for the issuer and serial number; the variants case passes 0 and
    // expects them left out.
    QOR_ESS_SIGNING_CERT_V2* sc = QOR_Attr_SigningCertificateV2_Create(signer.get(), nullptr, EVP_sha256(), 1);
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(Hex(Der(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), sc)), Hex(expected));
    QOR_ESS_SIGNING_CERT_V2_free(sc);

    // And it decodes back.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(expected.data());
    QOR_ESS_SIGNING_CERT_V2* back = d2i_QOR_ESS_SIGNING_CERT_V2(nullptr, &p, static_cast<long>(expected.size()));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(sk_QOR_ESS_CERT_ID_V2_num(back->certs), 1);
    QOR_ESS_CERT_ID_V2* id = sk_QOR_ESS_CERT_ID_V2_value(back->certs, 0);
    // SHA-256 is the default hash of this structure and DER omits default values, so null here
    // means SHA-256 and not an unknown algorithm.
    EXPECT_EQ(id->hashAlgorithm, nullptr);
    ASSERT_NE(id->issuerSerial, nullptr);
    EXPECT_EQ(ASN1_INTEGER_cmp(id->issuerSerial->serial, X509_get0_serialNumber(signer.get())), 0);
    Bio out(BIO_new(BIO_s_mem()));
    EXPECT_EQ(QOR_ESS_SIGNING_CERT_V2_print_ctx(out.get(), back, 0, nullptr), 1);
    QOR_ESS_SIGNING_CERT_V2_free(back);
}

TEST_F(CmsTest, SigningCertificateV2Variants) {
    Cert signer = LoadCert("pki/signer-rsa.pem");
    Certs more = CertList({"pki/inter.pem"});
    std::string der = ReadFile(Fixture("pki/signer-rsa.der"));
    std::string interDer = ReadFile(Fixture("pki/inter.der"));
    struct Case {
        const EVP_MD* md;
        const char* alg;  // genconf line of the hashAlgorithm, empty when absent
        bool withMore;
    };
    // Only SHA-256 leaves the algorithm out. A null digest falls back to SHA-1, which is not the
    // default of the encoding and so must be written explicitly, just as when SHA-1 is passed.
    const Case cases[] = {{EVP_sha256(), "", false},
                          {nullptr, "OID:sha1", false},
                          {EVP_sha1(), "OID:sha1", false},
                          {EVP_sha512(), "OID:sha512", true}};
    for (const auto& c : cases) {
        QOR_ESS_SIGNING_CERT_V2* sc =
            QOR_Attr_SigningCertificateV2_Create(signer.get(), c.withMore ? more.get() : nullptr, c.md, 0);
        ASSERT_NE(sc, nullptr);
        const EVP_MD* md = c.md ? c.md : EVP_sha1();
        // Each SEQUENCE in genconf text names a section with its members, and the members are
        // encoded in the order written. The entry names are mere labels.
        std::string conf = "asn1=SEQUENCE:sc\n[sc]\ncerts=SEQUENCE:certs\n[certs]\na=SEQUENCE:a\n";
        if (c.withMore) conf += "b=SEQUENCE:b\n";
        // Both sections are always written, but [b] counts only when the certs list refers to it.
        // The signer comes first, then the further certificate, each hashed over its full DER.
        for (const char* n : {"a", "b"}) {
            const std::string& d = std::string(n) == "a" ? der : interDer;
            conf += std::string("[") + n + "]\n";
            if (*c.alg) conf += "alg=SEQUENCE:alg\n";
            conf += "hash=FORMAT:HEX,OCTETSTRING:" + Hex(DigestOf(md, d)) + "\n";
        }
        if (*c.alg) conf += std::string("[alg]\noid=") + c.alg + "\n";
        EXPECT_EQ(Hex(Der(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), sc)), Hex(GenConfDer(conf))) << c.alg;
        QOR_ESS_SIGNING_CERT_V2_free(sc);
    }
    EXPECT_EQ(QOR_Attr_SigningCertificateV2_Create(nullptr, nullptr, EVP_sha256(), 0), nullptr);
}

TEST_F(CmsTest, SignaturePolicyIdentifier) {
    // The create call takes a pointer without a length, so the buffer must be as long as the
    // digest's output: 32 bytes for SHA-256.
    std::string hash(32, '\x5A');
    // The notice text holds a two-byte UTF-8 character, so its length in bytes differs from its
    // length in characters and the UTF8String type matters.
    ESI_SIGNATURE_POLICY_IDENTIFIER* full = QOR_Attr_SignaturePolicyIdentifier_Create(
        "1.2.3.4.5", EVP_sha256(), hash.data(), "http://policy.test/p.der", "Pol\xC3\xADtika");
    ASSERT_NE(full, nullptr);
    std::string expected = GenConfDer(
        "asn1=SEQUENCE:spi\n[spi]\nid=OID:1.2.3.4.5\nhash=SEQUENCE:hash\nq=SEQUENCE:q\n"
        "[hash]\nalg=SEQUENCE:alg\nv=FORMAT:HEX,OCTETSTRING:" +
        Hex(hash) +
        "\n[alg]\noid=OID:sha256\n"
        "[q]\nuri=SEQUENCE:uri\nun=SEQUENCE:un\n"
        "[uri]\nid=OID:1.2.840.113549.1.9.16.5.1\nv=IA5STRING:http://policy.test/p.der\n"
        "[un]\nid=OID:1.2.840.113549.1.9.16.5.2\nv=SEQUENCE:notice\n"
        "[notice]\ntext=FORMAT:UTF8,UTF8String:Pol\xC3\xADtika\n");
    EXPECT_EQ(Hex(Der(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY_IDENTIFIER), full)), Hex(expected));
    // Decoding reads the SignaturePolicyId alternative directly.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(expected.data());
    ESI_SIGNATURE_POLICY_ID* id = d2i_ESI_SIGNATURE_POLICY_ID(nullptr, &p, static_cast<long>(expected.size()));
    ASSERT_NE(id, nullptr);
    ASSERT_EQ(sk_ESI_SIG_POLICY_QUALIFIER_INFO_num(id->sigPolicyQualifiers), 2);
    // sigQualifier is a union chosen by the qualifier's OID. Reading spUri is valid for entry 0
    // because the URI qualifier is written before the notice.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(
                  sk_ESI_SIG_POLICY_QUALIFIER_INFO_value(id->sigPolicyQualifiers, 0)->sigQualifier.spUri))),
              "http://policy.test/p.der");
    ESI_SIGNATURE_POLICY_ID_free(id);
    ESI_SIGNATURE_POLICY_IDENTIFIER_free(full);

    ESI_SIGNATURE_POLICY_IDENTIFIER* bare =
        QOR_Attr_SignaturePolicyIdentifier_Create("1.2.3.4.5", EVP_sha256(), hash.data(), nullptr, nullptr);
    std::string bareDer = Der(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY_IDENTIFIER), bare);
    // Two elements, the policy OID and the hash: with neither URI nor notice the qualifier list is
    // left out, not written as an empty SEQUENCE.
    EXPECT_EQ(Elements(Content(bareDer)).size(), 2u);
    ESI_SIGNATURE_POLICY_IDENTIFIER_free(bare);

    // The policy must be given in dotted form; a name that OpenSSL knows, such as this one, is
    // refused.
    EXPECT_EQ(QOR_Attr_SignaturePolicyIdentifier_Create("pkcs7-data", EVP_sha256(), hash.data(), nullptr, nullptr),
              nullptr);
    EXPECT_EQ(QOR_Attr_SignaturePolicyIdentifier_Create("1.2.3", nullptr, hash.data(), nullptr, nullptr), nullptr);

    // The implied alternative carries no data and encodes as a bare NULL, 05 00. The choice needs
    // both the type and a value object, which is then freed with the structure.
    ESI_SIGNATURE_POLICY_IDENTIFIER* implied = ESI_SIGNATURE_POLICY_IDENTIFIER_new();
    implied->type = ESI_SIGNATURE_POLICY_IMPLIED_TYPE;
    implied->value.signaturePolicyImplied = ASN1_NULL_new();
    EXPECT_EQ(Hex(Der(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY_IDENTIFIER), implied)), "0500");
    ESI_SIGNATURE_POLICY_IDENTIFIER_free(implied);
}

// Decodes and encodes a policy and returns the new DER, or the text "<null>" when decoding fails.
// With out set, the decoded object passes to the caller, who must free it; on failure out is left
// as it was, so callers start it at null.
std::string RoundTripPolicy(const std::string& der, ESI_SIGNATURE_POLICY** out = nullptr) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    ESI_SIGNATURE_POLICY* pol = d2i_ESI_SIGNATURE_POLICY(nullptr, &p, static_cast<long>(der.size()));
    if (pol == nullptr) return "<null>";
    std::string again = Der(ASN1_ITEM_rptr(ESI_SIGNATURE_POLICY), pol);
    if (out)
        *out = pol;
    else
        ESI_SIGNATURE_POLICY_free(pol);
    return again;
}

TEST_F(CmsTest, SignaturePolicyFromGenconf) {
    // The text fills most optional branches once: common rules [0], [1], [2] and [4], with [3]
    // skipped on purpose of the tags, two commitment rules, and a URI as issuer name. The outer
    // policy hash is left out.
    const std::string conf =
        "asn1=SEQUENCE:pol\n"
        "[pol]\nalg=SEQUENCE:alg\ninfo=SEQUENCE:info\n"
        "[alg]\noid=OID:sha256\n"
        "[info]\nid=OID:1.2.3.4.5\ndate=GENERALIZEDTIME:20200101000000Z\nissuer=SEQUENCE:issuer\n"
        "field=UTF8:Test policy\nsvp=SEQUENCE:svp\n"
        "[issuer]\ndn=IMPLICIT:6,IA5STRING:http://issuer.test\n"
        "[svp]\nperiod=SEQUENCE:period\ncommon=SEQUENCE:common\nrules=SEQUENCE:rules\n"
        "[period]\nnb=GENERALIZEDTIME:20200101000000Z\n"
        "[common]\nsvr=EXPLICIT:0,SEQUENCE:svr\nsctc=EXPLICIT:1,SEQUENCE:sctc\n"
        "ttc=EXPLICIT:2,SEQUENCE:ttc\nacs=EXPLICIT:4,SEQUENCE:acs\n"
        "[svr]\nsigner=SEQUENCE:signer\nverifier=SEQUENCE:verifier\n"
        "[signer]\nsigned=SEQUENCE:attrs\nunsigned=SEQUENCE:empty\nref=EXPLICIT:0,ENUMERATED:2\n"
        "[attrs]\na=OID:1.2.840.113549.1.9.3\nb=OID:1.2.840.113549.1.9.4\n"
        "[empty]\n"
        "[verifier]\nunsigned=SEQUENCE:empty\n"
        "[sctc]\ntrees=SEQUENCE:empty\nrev=SEQUENCE:certrev\n"
        "[certrev]\nend=SEQUENCE:revreq\nca=EXPLICIT:0,SEQUENCE:revreq\n"
        "[revreq]\nenu=ENUMERATED:1\n"
        "[ttc]\nrev=EXPLICIT:1,SEQUENCE:certrev\ncaution=EXPLICIT:3,SEQUENCE:delta\n"
        "[delta]\ns=INTEGER:0\nm=INTEGER:5\nh=INTEGER:0\nd=INTEGER:0\n"
        "[acs]\nsigner=EXPLICIT:0,SEQUENCE:algs\n"
        "[algs]\na=SEQUENCE:alg1\n"
        "[alg1]\nid=OID:rsaEncryption\nmin=INTEGER:2048\n"
        "[rules]\nr1=SEQUENCE:rule1\nr2=SEQUENCE:rule2\n"
        "[rule1]\nsel=SEQUENCE:sel\n"
        "[sel]\nempty=NULL\nct=SEQUENCE:ct\n"
        "[ct]\nid=OID:1.2.840.113549.1.9.16.6.1\nfield=EXPLICIT:0,UTF8:Contracts\n"
        "[rule2]\nsel=SEQUENCE:empty\n";
    std::string der = GenConfDer(conf);
    ASSERT_FALSE(der.empty());
    ESI_SIGNATURE_POLICY* pol = nullptr;
    EXPECT_EQ(Hex(RoundTripPolicy(der, &pol)), Hex(der));
    ASSERT_NE(pol, nullptr);
    EXPECT_EQ(pol->signPolicyHash, nullptr);
    ESI_SIGNATURE_VALIDATION_POLICY* svp = pol->signPolicyInfo->signatureValidationPolicy;
    ESI_SIGNER_RULES* sr = svp->commonRules->signerAndVeriferRules->signerRules;
    // An absent BOOLEAN is stored as -1, which keeps it apart from FALSE (0) and TRUE (0xFF). The
    // trust point case covers the TRUE side.
    EXPECT_EQ(sr->externalSignedData, -1);
    EXPECT_EQ(sk_ASN1_OBJECT_num(sr->mandatedSignedAttr), 2);
    EXPECT_EQ(ASN1_ENUMERATED_get(sr->mandatedCertificateRef), 2);
    EXPECT_EQ(ASN1_INTEGER_get(svp->commonRules->timeStampTrustCondition->cautionPeriod->deltaMinutes), 5);
    ASSERT_EQ(sk_ESI_COMMITMENT_RULE_num(svp->commitmentRules), 2);
    ESI_COMMITMENT_RULE* r1 = sk_ESI_COMMITMENT_RULE_value(svp->commitmentRules, 0);
    // One rule holds both forms of the choice: the NULL comes first, then the recognized
    // commitment type, and value must be read according to type.
    ASSERT_EQ(sk_ESI_SELECTED_COMMITMENT_TYPE_num(r1->selCommitmentTypes), 2);
    EXPECT_EQ(sk_ESI_SELECTED_COMMITMENT_TYPE_value(r1->selCommitmentTypes, 0)->type, ESI_SELECTED_COMMITMENT_EMPTY);
    ESI_SELECTED_COMMITMENT_TYPE* ct = sk_ESI_SELECTED_COMMITMENT_TYPE_value(r1->selCommitmentTypes, 1);
    ASSERT_EQ(ct->type, ESI_SELECTED_COMMITMENT_RECOGNIZED);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(
                  ASN1_STRING_get0_data(ct->value.recognizedCommitmentType->fieldOfApplication))),
              "Contracts");
    // A count of 0 tells an empty list from an absent one, for which the stack count would be -1.
    EXPECT_EQ(
        sk_ESI_SELECTED_COMMITMENT_TYPE_num(sk_ESI_COMMITMENT_RULE_value(svp->commitmentRules, 1)->selCommitmentTypes),
        0);

    // File and BIO forms.
    TempDir dir;
    FILE* f = fopen(dir.File("pol.der").c_str(), "wb");
    EXPECT_EQ(i2d_ESI_SIGNATURE_POLICY_fp(f, pol), 1);
    // Closing flushes the stream; the comparison that follows would otherwise read an incomplete
    // file.
    fclose(f);
    EXPECT_EQ(ReadFile(dir.File("pol.der")), der);
    Bio in = MemIn(der);
    ESI_SIGNATURE_POLICY* viaBio = d2i_ESI_SIGNATURE_POLICY_bio(in.get(), nullptr);
    EXPECT_NE(viaBio, nullptr);
    ESI_SIGNATURE_POLICY_free(viaBio);
    ESI_SIGNATURE_POLICY_free(pol);

    // With the last byte cut off, the outer SEQUENCE length points past the input, so nothing may
    // be decoded.
    EXPECT_EQ(RoundTripPolicy(der.substr(0, der.size() - 1)), "<null>");
}

TEST_F(CmsTest, SignaturePolicyWithATrustPoint) {
    // A trust point with a certificate, [0] IMPLICIT path length, [1]
    // EXPLICIT acceptable policies; built by hand around a real certificate.
    std::string cert = ReadFile(Fixture("pki/root.der"));
    auto oid = [](const std::string& body) { return Tlv(0x06, body); };
    std::string empty = Tlv(0x30, "");
    // Implicit tagging replaces the INTEGER tag, so path length 2 is 80 01 02. The policy set is
    // explicit, so A1 wraps a complete SEQUENCE.
    std::string tp = Tlv(0x30, cert + Tlv(0x80, "\x02") + Tlv(0xA1, Tlv(0x30, oid("\x2A\x03\x04"))));
    std::string revreq = Tlv(0x30, Tlv(0x0A, "\x01"));
    std::string certrev = Tlv(0x30, revreq + Tlv(0xA0, revreq));
    std::string sctc = Tlv(0x30, Tlv(0x30, tp) + certrev);
    // DER writes TRUE as FF; the two empty sequences are the signed and unsigned attribute lists.
    std::string signer = Tlv(0x30, Tlv(0x01, "\xFF") + empty + empty);
    std::string svr = Tlv(0x30, signer + Tlv(0x30, empty));
    std::string common = Tlv(0x30, Tlv(0xA0, svr) + Tlv(0xA1, sctc));
    std::string period = Tlv(0x30, Tlv(0x18, "20200101000000Z"));
    std::string svp = Tlv(0x30, period + common + empty);
    std::string info = Tlv(0x30, oid("\x2A\x03\x04\x05") + Tlv(0x18, "20200101000000Z") +
                                     Tlv(0x30, Tlv(0x86, "http://x")) + Tlv(0x0C, "field") + svp);
    std::string pol =
        Tlv(0x30, Tlv(0x30, oid("\x60\x86\x48\x01\x65\x03\x04\x02\x01")) + info + Tlv(0x04, std::string(32, '\x11')));
    ESI_SIGNATURE_POLICY* p = nullptr;
    EXPECT_EQ(Hex(RoundTripPolicy(pol, &p)), Hex(pol));
    ASSERT_NE(p, nullptr);
    ESI_COMMON_RULES* rules = p->signPolicyInfo->signatureValidationPolicy->commonRules;
    // 0xFF is how OpenSSL holds a decoded TRUE, so a comparison with 1 would fail.
    EXPECT_EQ(rules->signerAndVeriferRules->signerRules->externalSignedData, 0xFF);
    ESI_CERTIFICATE_TRUST_POINT* point =
        sk_ESI_CERTIFICATE_TRUST_POINT_value(rules->signingCertTrustCondition->signerTrustTrees, 0);
    EXPECT_EQ(ASN1_INTEGER_get(point->pathLenConstraint), 2);
    EXPECT_EQ(sk_ASN1_OBJECT_num(point->acceptablePolicySet), 1);
    EXPECT_EQ(X509_cmp(point->trustpoint, LoadCert("pki/root.pem").get()), 0);
    EXPECT_EQ(ASN1_STRING_length(p->signPolicyHash), 32);
    ESI_SIGNATURE_POLICY_free(p);

    // A path length wrapped in [0] around an INTEGER is not the module's form.
    std::string wrapped = pol;
    // Here the path length is A0 03 02 01 02, an explicit wrapper, where the accepted form is 80
    // 01 02. The template must not take one for the other.
    std::string bad = Tlv(0x30, cert + Tlv(0xA0, Tlv(0x02, "\x02")));
    std::string sctc2 = Tlv(0x30, Tlv(0x30, bad) + certrev);
    std::string common2 = Tlv(0x30, Tlv(0xA1, sctc2));
    std::string svp2 = Tlv(0x30, period + common2 + empty);
    std::string info2 = Tlv(0x30, oid("\x2A\x03\x04\x05") + Tlv(0x18, "20200101000000Z") +
                                      Tlv(0x30, Tlv(0x86, "http://x")) + Tlv(0x0C, "field") + svp2);
    // This policy also drops the signer rules and the outer hash. Both are optional, as other
    // policies in these tests decode without them, so the refusal comes from the path length.
    std::string pol2 = Tlv(0x30, Tlv(0x30, oid("\x60\x86\x48\x01\x65\x03\x04\x02\x01")) + info2);
    EXPECT_EQ(RoundTripPolicy(pol2), "<null>");
}

// Adds nothing to CmsTest; it reuses the set-up and digest_ while listing the time-stamp cases
// under their own suite name.
class TsTest : public CmsTest {};

// Works as CmsDer does: i2d allocates the buffer, the bytes are copied, and the request stays with
// the caller.
std::string ReqDer(TS_REQ* req) {
    unsigned char* der = nullptr;
    int len = i2d_TS_REQ(req, &der);
    std::string s(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return s;
}

TEST_F(TsTest, RequestMatchesOpensslQuery) {
    TempDir dir;
    std::string digest = DigestOf(EVP_sha256(), "abc");
    int status = 0;
    // A nonce would be random and differ on each run, so it is switched off to make the two
    // requests comparable.
    RunCommand(
        "openssl ts -query -digest " + Hex(digest) + " -sha256 -no_nonce -out '" + dir.File("q.tsq") + "' 2>/dev/null",
        &status);
    ASSERT_EQ(status, 0);
    std::string cli = ReadFile(dir.File("q.tsq"));
    TS_REQ* req = QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA256", nullptr, nullptr, 0);
    ASSERT_NE(req, nullptr);
    std::string ours = ReqDer(req);
    TS_REQ_free(req);
    // openssl writes NULL parameters into the AlgorithmIdentifier; the
    // request leaves them out, as RFC 5754 asks for SHA-2. Otherwise the
    // encodings are the same.
    const std::string nullParams("\x05\x00", 2);
    std::string cliWithout = cli;
    size_t at = cliWithout.find(nullParams);
    ASSERT_NE(at, std::string::npos);
    cliWithout.erase(at, 2);
    // The two extra bytes also change the enclosing lengths, so the requests are compared element
    // by element and not as whole strings.
    std::vector<std::string> a = Elements(Content(ours)), b = Elements(Content(cli));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a[0], b[0]);  // version
    std::vector<std::string> ia = Elements(Content(a[1])), ib = Elements(Content(b[1]));
    EXPECT_EQ(ia[1], ib[1]);                                              // hashedMessage
    EXPECT_EQ(Elements(Content(ia[0]))[0], Elements(Content(ib[0]))[0]);  // algorithm
    // Rebuilds the expected request from the command's parts with an AlgorithmIdentifier that
    // holds the OID alone, so all enclosing lengths are computed anew and the full encodings can
    // be compared.
    EXPECT_EQ(Hex(ours), Hex(Tlv(0x30, a[0] + Tlv(0x30, Tlv(0x30, Elements(Content(ib[0]))[0]) + ib[1]))));

    // The TSA of the test PKI answers it.
    WriteFile(dir.File("ours.tsq"), ours);
    RunCommand("openssl ts -reply -config '" + Fixture("cms/tsa.cnf") + "' -queryfile '" + dir.File("ours.tsq") +
                   "' -out '" + dir.File("ours.tsr") + "' 2>/dev/null",
               &status);
    EXPECT_EQ(status, 0);
    // The exit status speaks only for the command; whether the request was granted has to be read
    // from the reply itself.
    std::string text = RunCommand("openssl ts -reply -in '" + dir.File("ours.tsr") + "' -text 2>/dev/null");
    EXPECT_NE(text.find("Status: Granted."), std::string::npos) << text;
}

TEST_F(TsTest, RequestFields) {
    std::string digest = DigestOf(EVP_sha256(), "abc");
    TS_REQ* a = QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "sha256", nullptr, nullptr, 0);
    TS_REQ* b = QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA256", nullptr, nullptr, 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ReqDer(a), ReqDer(b));
    TS_REQ_free(a);
    TS_REQ_free(b);
    // Letter case in the digest name does not matter, but the spelling does: the form with a
    // hyphen is refused.
    EXPECT_EQ(QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA-256", nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA256", "tsa-policy", nullptr, 0), nullptr);
    EXPECT_EQ(QOR_TS_CreateRequestFromHash(digest.data(), 0, "SHA256", nullptr, nullptr, 0), nullptr);

    struct Case {
        const char* nonce;
        std::string nonceDer;
    };
    // An INTEGER is signed. A first byte of 01 needs no padding and gives 8 content bytes, while
    // 81 has its top bit set and needs a leading 00, which makes 9. That zero is also why the
    // second string gets an explicit length.
    const Case cases[] = {{"0102030405060708", Tlv(0x02, "\x01\x02\x03\x04\x05\x06\x07\x08")},
                          {"8102030405060708", Tlv(0x02, std::string("\x00\x81\x02\x03\x04\x05\x06\x07\x08", 9))}};
    for (const auto& c : cases) {
        BIGNUM* nonce = nullptr;
        BN_hex2bn(&nonce, c.nonce);
        TS_REQ* req = QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA256", "1.2.3.4.1", nonce, 1);
        // Freed before the request is encoded, so the request has to hold its own copy of the
        // nonce.
        BN_free(nonce);
        ASSERT_NE(req, nullptr);
        std::vector<std::string> fields = Elements(Content(ReqDer(req)));
        TS_REQ_free(req);
        // Version, imprint, policy, nonce and certReq. A certReq of FALSE is the default and would
        // be left out, leaving four.
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[2], Tlv(0x06, "\x2A\x03\x04\x01"));
        EXPECT_EQ(Hex(fields[3]), Hex(c.nonceDer));
        EXPECT_EQ(Hex(fields[4]), "0101FF");  // certReq TRUE ends the request
    }

    // The data form hashes its input itself, so "abc" must give the same request as the digest of
    // "abc" computed above.
    TS_REQ* fromData = QOR_TS_CreateRequestFromData("abc", 3, "SHA256", nullptr, nullptr, 0);
    TS_REQ* fromHash = QOR_TS_CreateRequestFromHash(digest.data(), digest.size(), "SHA256", nullptr, nullptr, 0);
    EXPECT_EQ(ReqDer(fromData), ReqDer(fromHash));
    TS_REQ_free(fromData);
    TS_REQ_free(fromHash);
    EXPECT_EQ(QOR_TS_CreateRequestFromData("abc", 3, "MD5", nullptr, nullptr, 0), nullptr);
}

TEST_F(TsTest, GrantedAndRejectedResponses) {
    std::string granted = ReadFile(Fixture("cms/granted.tsr"));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(granted.data());
    QOR_TS_RESP* resp = d2i_QOR_TS_RESP(nullptr, &p, static_cast<long>(granted.size()));
    ASSERT_NE(resp, nullptr);
    ASN1_BIT_STRING* bits = nullptr;
    char* text = nullptr;
    // Both outputs belong to the caller: the text goes back through OPENSSL_free, the bit string
    // through ASN1_BIT_STRING_free. A granted response has no failure info, so bits stays null.
    EXPECT_EQ(QOR_TS_RESP_get_status(resp, &bits, &text), TS_STATUS_GRANTED);
    EXPECT_EQ(bits, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find("Granted"), std::string::npos);
    OPENSSL_free(text);
    ASSERT_NE(resp->token, nullptr);
    // The result is a separate object decoded from the token's content, so it is freed on its own
    // and the token stays usable.
    TS_TST_INFO* tst = QOR_TS_CMS_to_TSTInfo(resp->token);
    ASSERT_NE(tst, nullptr);
    const ASN1_OCTET_STRING* imprint = TS_MSG_IMPRINT_get_msg(TS_TST_INFO_get_msg_imprint(tst));
    // The token stamps the same digest that the CMS cases verify against.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(imprint)),
                          static_cast<size_t>(ASN1_STRING_length(imprint))),
              digest_);
    TS_TST_INFO_free(tst);
    // The token has no attribute certificates: the copy is identical.
    Cms stripped(QOR_CMS_SignedData_RemoveAttributeCertificates(resp->token));
    EXPECT_EQ(CmsDer(stripped.get()), CmsDer(resp->token));
    Bio out(BIO_new(BIO_s_mem()));
    EXPECT_EQ(QOR_TS_RESP_print_bio(out.get(), resp), 1);
    EXPECT_NE(MemBio(out.get()).find("Policy OID: 1.2.3.4.1"), std::string::npos) << MemBio(out.get());
    QOR_TS_RESP_free(resp);

    std::string rejected = ReadFile(Fixture("cms/rejected.tsr"));
    // d2i left p at the end of the first response, so it must be set again before the next decode.
    p = reinterpret_cast<const unsigned char*>(rejected.data());
    resp = d2i_QOR_TS_RESP(nullptr, &p, static_cast<long>(rejected.size()));
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->token, nullptr);
    EXPECT_EQ(QOR_TS_RESP_get_status(resp, &bits, &text), TS_STATUS_REJECTION);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(ASN1_BIT_STRING_get_bit(bits, TS_INFO_BAD_ALG), 1);
    ASN1_BIT_STRING_free(bits);
    EXPECT_NE(std::string(text).find("Rejected"), std::string::npos);
    OPENSSL_free(text);
    // A response without a token must encode without one too; writing an empty element would
    // change the bytes.
    EXPECT_EQ(Der(ASN1_ITEM_rptr(QOR_TS_RESP), resp), rejected);
    Bio out2(BIO_new(BIO_s_mem()));
    QOR_TS_RESP_print_bio(out2.get(), resp);
    EXPECT_NE(MemBio(out2.get()).find("\tNot included.\n"), std::string::npos);
    QOR_TS_RESP_free(resp);

    EXPECT_EQ(QOR_TS_CMS_to_TSTInfo(nullptr), nullptr);
    Bio in = MemIn("x");
    Cms data(CMS_data_create(in.get(), CMS_BINARY));
    // A token has to be SignedData. For other content the call returns null and queues a reason,
    // which is checked below because a null alone would not tell why.
    EXPECT_EQ(QOR_TS_CMS_to_TSTInfo(data.get()), nullptr);
    bool notSigned = false;
    for (auto& e : DrainErrors()) notSigned |= e.first == ERR_LIB_CMS && e.second == CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA;
    EXPECT_TRUE(notSigned);
}

}  // namespace

namespace {

// Every proper prefix of a valid encoding is refused without harm.
template <typename T>
void ExpectPrefixesRefused(const std::string& der, T* (*d2i)(T**, const unsigned char**, long), void (*free_fn)(T*),
                           const char* what) {
    // Runs from the empty input up to one byte short of the whole. The buffer keeps its full
    // content and only the length shrinks, so a decoder that read past its limit would succeed and
    // be noticed.
    for (size_t n = 0; n < der.size(); n++) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
        T* x = d2i(nullptr, &p, static_cast<long>(n));
        EXPECT_EQ(x, nullptr) << what << " prefix " << n;
        // x is null on the expected path, so free_fn has to accept null.
        free_fn(x);
    }
    // The full encoding must decode; otherwise a decoder that refuses everything would pass the
    // loop above.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    T* x = d2i(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(x, nullptr) << what;
    free_fn(x);
    // Each refused prefix can leave entries in the error queue, so it is emptied before the next
    // structure is tried.
    ERR_clear_error();
}

TEST_F(CmsTest, TruncatedEncodingsAreRefused) {
    Cert qc = LoadCert("qcert/qc.pem");
    ASSERT_NE(qc, nullptr);
    ASN1_OBJECT* obj = OBJ_txt2obj("1.3.6.1.5.5.7.1.3", 1);
    // The extension belongs to the certificate and is not freed here; the lookup OID is a separate
    // object and can go once the search is done.
    X509_EXTENSION* ext = X509_get_ext(qc.get(), X509_get_ext_by_OBJ(qc.get(), obj, -1));
    ASN1_OBJECT_free(obj);
    std::string qcs = ExtValue(ext);
    ExpectPrefixesRefused<QC_STATEMENTS>(qcs, d2i_QC_STATEMENTS, QC_STATEMENTS_free, "qcStatements");
    // The tolerant template gets the same bytes: whatever it lets pass, a cut-off encoding must
    // not be among it.
    ExpectPrefixesRefused<QC_STATEMENTS_BADPDS>(qcs, d2i_QC_STATEMENTS_BADPDS, QC_STATEMENTS_BADPDS_free,
                                                "qcStatements (tolerant)");
    ExpectPrefixesRefused<QOR_TS_RESP>(ReadFile(Fixture("cms/granted.tsr")), d2i_QOR_TS_RESP, QOR_TS_RESP_free,
                                       "TimeStampResp");
    Cert signer = LoadCert("pki/signer-rsa.pem");
    // SHA-1 forces the hash algorithm into the encoding, and the final 1 adds issuer and serial,
    // so the cuts also fall inside these optional fields.
    QOR_ESS_SIGNING_CERT_V2* sc = QOR_Attr_SigningCertificateV2_Create(signer.get(), nullptr, EVP_sha1(), 1);
    ExpectPrefixesRefused<QOR_ESS_SIGNING_CERT_V2>(Der(ASN1_ITEM_rptr(QOR_ESS_SIGNING_CERT_V2), sc),
                                                   d2i_QOR_ESS_SIGNING_CERT_V2, QOR_ESS_SIGNING_CERT_V2_free,
                                                   "signingCertificateV2");
    QOR_ESS_SIGNING_CERT_V2_free(sc);
    // A minimal policy: only required fields are present and the lists are empty, which keeps the
    // number of prefixes small.
    std::string policy = GenConfDer(
        "asn1=SEQUENCE:pol\n[pol]\nalg=SEQUENCE:alg\ninfo=SEQUENCE:info\n[alg]\noid=OID:sha256\n"
        "[info]\nid=OID:1.2.3\ndate=GENERALIZEDTIME:20200101000000Z\nissuer=SEQUENCE:empty\n"
        "field=UTF8:x\nsvp=SEQUENCE:svp\n[empty]\n"
        "[svp]\nperiod=SEQUENCE:period\ncommon=SEQUENCE:empty\nrules=SEQUENCE:empty\n"
        "[period]\nnb=GENERALIZEDTIME:20200101000000Z\n");
    ExpectPrefixesRefused<ESI_SIGNATURE_POLICY>(policy, d2i_ESI_SIGNATURE_POLICY, ESI_SIGNATURE_POLICY_free,
                                                "signature policy");
}

}  // namespace
