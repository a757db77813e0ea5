// CAdES signing: every signature the library makes is checked by
// `openssl cms -verify -cades`, its signed attributes read back with
// `openssl cms -cmsout -print`, and signature time-stamps by `openssl ts
// -verify`; signatures openssl makes are read back into levels.
#include <openssl/cms.h>
#include <openssl/objects.h>

#include <algorithm>
#include <functional>

#include "CmsTestSupport.h"
#include "TsaServer.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/TspClient.h"

using namespace QORCrypt2Lib;
using namespace cmstest;

namespace {

// Read once during static initialisation. Signing and the openssl checks of detached signatures
// both take these bytes, so a mismatch between them comes from the signature and not from the
// input.
const std::string kContent = ReadFile(Fixture("cms/data.bin"));

// Attribute names as openssl prints them. The tests expect the first for a SHA-1 signer and the
// second for SHA-256 and SHA-384, since the version of the signing-certificate attribute follows
// the signer's hash.
const char kV1[] = "id-smime-aa-signingCertificate";
const char kV2[] = "id-smime-aa-signingCertificateV2";
const char kPolicyName[] = "id-smime-aa-ets-sigPolicyId";
// openssl has no name for the MIME-type identifier.
const char kMimeName[] = "undefined";

// Compared with plain vector equality, so both sides of a comparison must be in the same order.
typedef std::vector<SignedCades::cptCadesLevel> Levels;
// Listed in ascending order of the enumeration, because LevelsOf sorts what it reads. A signer
// with a policy but no time-stamp is expected to have exactly these levels too: the policy changes
// its type, not its levels.
const Levels kBesLevels = {SignedCades::cptCadesLevelBes, SignedCades::cptCadesLevelBaselineB};
// Sorted, as LevelsOf gives them.
const Levels kTLevels = {SignedCades::cptCadesLevelBes, SignedCades::cptCadesLevelT,
                         SignedCades::cptCadesLevelBaselineB, SignedCades::cptCadesLevelBaselineT};

// Embeds only the signer's own certificate, so a check by openssl has to be given the intermediate
// separately, as CadesVerifies does. The default of 1 for attributes puts a signingTime among the
// signed attributes; 0 leaves it out. Policy, MIME type and time-stamp client are left for the
// test to set.
SignerCades MakeSigner(const std::string& name, CryptHash::cptHashAlgorithm hash, int attributes = 1) {
    SignerCades signer(Signer("pki/" + name));
    signer.m_eHashAlgorithm = hash;
    signer.m_eAttributes = static_cast<SignerCms::cptAttributes>(attributes);
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    return signer;
}

// Signers are given the address of this object, so it has to outlive them. A function-local static
// is built at the first call and lasts until the program ends, and the fixture is read only once.
SignaturePolicy& Policy() {
    static SignaturePolicy policy(Array(ReadFile(Fixture("sigpolicy/good.der"))));
    return policy;
}

// Takes its argument by value, so the caller's list keeps its order. Signed attributes form a SET
// whose DER order follows their encoding, not the order a test lists them in. Sorting both sides
// removes that difference and still shows a repeated attribute, as duplicates are kept.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Copies the record's levels into a standard vector and sorts them by enumeration value, so a
// comparison with kBesLevels or kTLevels does not depend on the order in which the record found
// them.
Levels LevelsOf(const SignedCades::SignerInfo& record) {
    Levels out;
    for (size_t i = 0; i < record.GetCadesLevels().GetSize(); ++i) out.push_back(record.GetCadesLevels()[i]);
    std::sort(out.begin(), out.end());
    return out;
}

// Pass an empty detachedContent for a signature that embeds its content. With -cades openssl also
// requires the signing-certificate attribute and matches it against the signer's certificate, so a
// signature that is sound as plain CMS but lacks the attribute fails here.
bool CadesVerifies(const std::string& der, const std::string& detachedContent) {
    return OpensslVerifies(der, detachedContent, "pki/root.pem", "pki/inter.pem", "-cades");
}

// The test authority on loopback and a client bound to it.
struct Tsa {
    // The path selects how the authority answers: "/tsa" is the usual one, and
    // EstimateSizeCoversTokensWithTheAuthoritysChain uses "/chain" for larger tokens. The client
    // keeps a pointer to this object's own http member, so a copied Tsa would have a client still
    // pointing into the first one.
    explicit Tsa(const char* path = "/tsa") : server({}) {
        client.m_pClient = &http;
        client.m_wszTsaAddress = server.Url("http", path).c_str();
    }
    // The order of these members matters. They are destroyed in reverse, so the client goes first,
    // then the transport it points to, and the server it talks to goes last.
    tsptest::TsaServer server;
    QORTsp2Lib::CurlHttpClient http;
    QORTsp2Lib::TspClient client;
};

// `openssl ts -verify` of a signature time-stamp token over the SHA-256 of
// the signature value it must cover.
std::string TokenVerdict(const TimeStampAttribute& token, const qorstd::QORArray<unsigned char>& signatureValue) {
    // The file names are fixed, so each call overwrites the files of the one before; the verdict
    // has to be taken before the next call, as it is here.
    const std::string path = Write("cades-token.der", String(token.GetValue()));
    // The digest is computed by openssl from the raw signature value, independently of the library
    // under test. With -r the line starts with the hexadecimal digest followed by the file name;
    // SHA-256 gives 32 bytes, hence the first 64 characters.
    const std::string digest =
        Openssl("dgst -sha256 -hex -r '" + Write("cades-sigvalue.bin", String(signatureValue)) + "'").substr(0, 64);
    // The attribute holds a bare token and not a whole time-stamp response, which is why -token_in
    // is needed. The error stream is merged into the result, so a caller can search it for
    // "Verification: OK" and print the reason when it is absent.
    return RunCommand("openssl ts -verify -digest " + digest + " -in '" + path + "' -token_in -CAfile '" +
                      Fixture("pki/root.pem") + "' -untrusted '" + Fixture("pki/inter.pem") + "' 2>&1");
}

}  // namespace

// Each row is checked twice: openssl judges the encoded signature, then a second object decodes
// the same bytes. The second pass shows that type, levels and attributes can be recovered from the
// DER alone, without any state left over from signing.
TEST(CadesSignTest, LevelsVerifyWithOpensslAndCarryTheirAttributes) {
    struct Case {
        const char* signer;
        CryptHash::cptHashAlgorithm hash;
        SignedCades::cptCadesType type;
        // Setting a policy is not enough to have it signed. The second row has one but asks for
        // BES, so neither the policy attribute nor the EPES type may appear; the requested type
        // decides.
        bool policy;  // a policy set on the signer
        const wchar_t* mime;
        // With 0 the signingTime attribute disappears from the expected names, while contentType
        // and messageDigest stay, as CMS demands both once there are signed attributes.
        int attributes;
        int detached;
        std::vector<std::string> expected;  // signed attribute names
        // What decoding must report, listed apart from the requested type because it is derived
        // from the attributes found in the signature.
        SignedCades::cptCadesType detected;
    } cases[] = {
        {"signer-rsa",
         CryptHash::cptHashSHA1,
         SignedCades::cptCadesBes,
         false,
         L"",
         1,
         0,
         {kV1, "contentType", "messageDigest", "signingTime"},
         SignedCades::cptCadesBes},
        {"signer-rsa",
         CryptHash::cptHashSHA256,
         SignedCades::cptCadesBes,
         true,
         L"",
         1,
         1,
         {kV2, "contentType", "messageDigest", "signingTime"},
         SignedCades::cptCadesBes},
        {"signer-rsa",
         CryptHash::cptHashSHA256,
         SignedCades::cptCadesBes,
         false,
         L"",
         0,
         1,
         {kV2, "contentType", "messageDigest"},
         SignedCades::cptCadesBes},
        {"signer-rsa",
         CryptHash::cptHashSHA384,
         SignedCades::cptCadesEpes,
         true,
         L"",
         1,
         0,
         {kV2, kPolicyName, "contentType", "messageDigest", "signingTime"},
         SignedCades::cptCadesEpes},
        {"signer-ec",
         CryptHash::cptHashSHA256,
         SignedCades::cptCadesEpes,
         true,
         L"application/pdf",
         1,
         1,
         {kV2, kPolicyName, kMimeName, "contentType", "messageDigest", "signingTime"},
         SignedCades::cptCadesEpes},
        {"signer-ec",
         CryptHash::cptHashSHA1,
         SignedCades::cptCadesBes,
         false,
         L"text/plain",
         0,
         0,
         {kV1, kMimeName, "contentType", "messageDigest"},
         SignedCades::cptCadesBes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + " hash " + std::to_string(c.hash) + " type " + std::to_string(c.type) +
                     " attributes " + std::to_string(c.attributes) + " detached " + std::to_string(c.detached));
        SignerCades signer = MakeSigner(c.signer, c.hash, c.attributes);
        if (c.policy) signer.m_pSignaturePolicy = &Policy();
        signer.m_wszMimeType = c.mime;
        // The content is needed for signing even in a detached row: it has to be hashed, although
        // it is then left out of the encoding.
        SignedCades cades(Array(kContent));
        cades.Sign(signer, c.type, c.detached);
        const std::string der = String(cades.Encode());
        // openssl gets the content separately only for detached rows. For the others it must find
        // it inside the SignedData, which shows that it was really embedded.
        EXPECT_TRUE(CadesVerifies(der, c.detached ? kContent : std::string()));
        const auto names = SignedAttributeNames(der);
        ASSERT_EQ(1u, names.size());
        EXPECT_EQ(Sorted(c.expected), Sorted(names[0]));

        // The record read back from the DER tells the same.
        SignedCades decoded(Array(kContent));
        // The constructor argument supplies the content that a detached encoding does not carry.
        decoded.Decode(Array(der));
        ASSERT_EQ(1u, decoded.GetSignerInfoCount());
        const SignedCades::SignerInfo* record = decoded.GetSignerInfo(0);
        EXPECT_EQ(c.detected, record->GetCadesType());
        // The same two levels are expected for the BES and the EPES rows.
        EXPECT_EQ(kBesLevels, LevelsOf(*record));
        EXPECT_EQ(c.detected == SignedCades::cptCadesEpes ? 1 : 0, record->HasSignaturePolicy());
        EXPECT_EQ(1u, record->GetSigningCertificateIdCount());
        // The identifier ending in 12 is version 1 of the signing-certificate attribute and the
        // one ending in 47 is version 2. The SHA-1 rows therefore expect the first and all other
        // rows the second.
        EXPECT_EQ(c.hash == CryptHash::cptHashSHA1 ? "1.2.840.113549.1.9.16.2.12" : "1.2.840.113549.1.9.16.2.47",
                  std::string(record->GetSigningCertificateAttribute().GetOID().c_str()));
        // This getter has to answer even in rows whose signature has no MIME attribute, unlike
        // GetMimeTypeAttr, which raises MimeTypeNotFound for such a record.
        EXPECT_EQ(std::wstring(c.mime), std::wstring(record->GetMimeTypeAttribute().GetMimeType().c_str()));
        if (c.detected == SignedCades::cptCadesEpes) {
            EXPECT_EQ(std::string(Policy().GetOID().c_str()),
                      std::string(record->GetSignaturePolicyAttribute().GetPolicyOID().c_str()));
            EXPECT_EQ(String(Policy().GetHashValue()), String(record->GetSignaturePolicyAttribute().GetHashValue()));
        }
        // An index just past the last signer yields null and does not raise, so callers have to
        // test the pointer.
        EXPECT_EQ(nullptr, decoded.GetSignerInfo(1));
    }
}

// The signing object never sees the content, only its digest. openssl is then given the real
// content and hashes it again, so the check fails if the digest was altered, hashed a second time
// or recorded under another algorithm.
TEST(CadesSignTest, SignDigestMakesADetachedSignatureOverTheDigest) {
    for (CryptHash::cptHashAlgorithm hash :
         {CryptHash::cptHashSHA1, CryptHash::cptHashSHA256, CryptHash::cptHashSHA384}) {
        SCOPED_TRACE(hash);
        const qorstd::QORArray<unsigned char> digest = CryptHash::Digest(
            hash, reinterpret_cast<const unsigned char*>(kContent.data()), static_cast<unsigned long>(kContent.size()));
        SignedCades cades;
        cades.SignDigest(MakeSigner("signer-rsa", hash), SignedCades::cptCadesBes, digest);
        // SignDigest has no parameter for this: with only a digest at hand there is nothing to
        // embed, so the result must be detached.
        EXPECT_EQ(1, cades.IsDetached());
        EXPECT_TRUE(CadesVerifies(String(cades.Encode()), kContent));
        EXPECT_EQ(SignedCades::cptCadesBes, cades.GetSignerInfo(0)->GetCadesType());
    }
}

TEST(CadesSignTest, RefusedRequestsLeaveClearCodes) {
    const qorstd::QORArray<unsigned char> sha256 =
        CryptHash::Digest(CryptHash::cptHashSHA256, reinterpret_cast<const unsigned char*>(kContent.data()),
                          static_cast<unsigned long>(kContent.size()));
    SignerCades good = MakeSigner("signer-rsa", CryptHash::cptHashSHA256);
    // Built from a certificate alone, so it gets past the check for a certificate and reaches the
    // one for the private key. The signer declared next has neither, and there the missing
    // certificate is what gets reported.
    SignerCades noKey(Certificate("pki/signer-rsa"));
    noKey.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    SignerCades noCert;
    noCert.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    struct Case {
        const char* what;
        int code;
        // The calls refer to the signers and the digest above by reference, so those must stay in
        // scope until the loop has run.
        std::function<void(SignedCades&)> call;
    } cases[] = {
        {"EPES without policy", CryptException::NoSignaturePolicy,
         [&](SignedCades& c) { c.Sign(good, SignedCades::cptCadesEpes, 1); }},
        {"EPES digest without policy", CryptException::NoSignaturePolicy,
         [&](SignedCades& c) { c.SignDigest(good, SignedCades::cptCadesEpes, sha256); }},
        {"no private key", CryptException::CannotUsePrivateKey,
         [&](SignedCades& c) { c.Sign(noKey, SignedCades::cptCadesBes, 1); }},
        {"no certificate", CryptException::SignerCertificateNotSet,
         [&](SignedCades& c) { c.Sign(noCert, SignedCades::cptCadesBes, 1); }},
        {"empty digest", CryptException::InvalidParameter,
         [&](SignedCades& c) { c.SignDigest(good, SignedCades::cptCadesBes, qorstd::QORArray<unsigned char>()); }},
        {"digest of the wrong size", CryptException::BadHash,
         [&](SignedCades& c) {
             // Takes the first 20 bytes of a 32-byte SHA-256 digest. The signer still announces
             // SHA-256, so the length does not fit and the answer is BadHash; an empty digest gets
             // InvalidParameter instead.
             c.SignDigest(good, SignedCades::cptCadesBes, qorstd::QORArray<unsigned char>(sha256.GetData(), 20));
         }},
        {"co-sign without SignedData", CryptException::NoMessage,
         [&](SignedCades& c) { c.CoSign(good, SignedCades::cptCadesBes); }},
        {"upgrade without SignedData", CryptException::NoMessage,
         [&](SignedCades& c) { c.Upgrade(SignedCades::cptCadesT, nullptr); }},
        {"estimate EPES without policy", CryptException::NoSignaturePolicy,
         [&](SignedCades& c) { c.EstimateSize(good, SignedCades::cptCadesEpes, 1); }},
        {"estimate without key", CryptException::CannotUsePrivateKey,
         [&](SignedCades& c) { c.EstimateSize(noKey, SignedCades::cptCadesBes, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new object that does have content, so a missing content cannot
        // be mistaken for the refusal being tested. It has no SignedData yet, which is what the
        // co-sign and upgrade cases need; there NoMessage is expected even though the upgrade also
        // passes a null client.
        SignedCades cades(Array(kContent));
        EXPECT_EQ(c.code, crypt2test::CryptCode([&] { c.call(cades); }));
        // A refused request must not leave a half-made signer behind.
        EXPECT_EQ(0u, cades.GetSignerInfoCount());
    }
    // This object has no content. The last argument 0 asks for an attached signature, which cannot
    // be made without something to embed, and the size estimate is refused for the same reason.
    SignedCades empty;
    EXPECT_EQ(CryptException::NoContent, crypt2test::CryptCode([&] { empty.Sign(good, SignedCades::cptCadesBes, 0); }));
    EXPECT_EQ(CryptException::NoContent,
              crypt2test::CryptCode([&] { empty.EstimateSize(good, SignedCades::cptCadesBes, 0); }));
    try {
        empty.SignDigest(good, SignedCades::cptCadesBes, qorstd::QORArray<unsigned char>());
    } catch (const CryptException& e) {
        EXPECT_EQ(std::wstring(L"SignedCades - hash is empty."), std::wstring(e.GetErrorMessage().c_str()));
    }
}

TEST(CadesSignTest, OpensslCadesSignaturesParseToTheirLevels) {
    // openssl writes version 1 for SHA-1 and version 2 otherwise.
    for (const char* md : {"sha1", "sha256", "sha384"}) {
        SCOPED_TRACE(md);
        // The digest name is part of the file name, so the three runs do not overwrite one
        // another.
        const std::string out = Scratch(std::string("openssl-cades-") + md + ".der");
        // With -nodetach the content travels inside the SignedData. That is why the object
        // decoding it below is created without content and can still return the whole of it.
        Openssl("cms -sign -binary -cades -nodetach -in '" + Fixture("cms/data.bin") + "' -signer '" +
                Fixture("pki/signer-rsa.pem") + "' -inkey '" + Fixture("pki/signer-rsa.key") + "' -md " + md +
                " -outform DER -out '" + out + "'");
        SignedCades cades;
        cades.Decode(Array(ReadFile(out)));
        ASSERT_EQ(1u, cades.GetSignerInfoCount());
        const SignedCades::SignerInfo* record = cades.GetSignerInfo(0);
        EXPECT_EQ(SignedCades::cptCadesBes, record->GetCadesType());
        EXPECT_EQ(kBesLevels, LevelsOf(*record));
        EXPECT_EQ(0, record->HasSignaturePolicy());
        EXPECT_EQ(std::string(md) == "sha1" ? "1.2.840.113549.1.9.16.2.12" : "1.2.840.113549.1.9.16.2.47",
                  std::string(record->GetSigningCertificateAttribute().GetOID().c_str()));
        EXPECT_EQ(kContent, String(cades.GetContent()));
    }

    // A second signer added without -cades has no CAdES level at all.
    SignedCades two(Array(kContent));
    two.Decode(Array(ReadFile(Fixture("cms/two.der"))));
    ASSERT_EQ(2u, two.GetSignerInfoCount());
    std::vector<int> types;
    // A type of 0 stands for a signer that is not CAdES and must have no levels; any other signer
    // here must have the two BES ones.
    for (unsigned long i = 0; i < 2; ++i) {
        types.push_back(two.GetSignerInfo(i)->GetCadesType());
        EXPECT_EQ(types.back() == 0 ? Levels() : kBesLevels, LevelsOf(*two.GetSignerInfo(i)));
    }
    // SignerInfos are a SET, so which of the two comes first is not fixed. Sorting the types
    // checks that there is exactly one signer of each kind wherever it stands.
    std::sort(types.begin(), types.end());
    EXPECT_EQ(std::vector<int>({0, 1}), types);
    // ... so it cannot be upgraded, even to a level that needs no token.
    EXPECT_EQ(CryptException::SigningCertificateNotFound,
              crypt2test::CryptCode([&] { two.Upgrade(SignedCades::cptCadesEpes, nullptr); }));

    // A signer without signed attributes is no CAdES signer.
    SignedCades bare;
    // Decoding raises here, in contrast to the second signer above, which is accepted with type 0
    // because it does have signed attributes. After the failure no record may remain.
    EXPECT_EQ(CryptException::InvalidMessage,
              crypt2test::CryptCode([&] { bare.Decode(Array(ReadFile(Fixture("cms/noattr.der")))); }));
    EXPECT_EQ(0u, bare.GetSignerInfoCount());
}

TEST(CadesSignTest, RepeatedCadesAttributesAreRefused) {
    // The length is given explicitly because the second byte is zero: built from the pointer
    // alone, the string would end after one byte.
    const std::string emptySequence("\x30\x00", 2);
    struct Case {
        int code;
        const char* oid;
        int type;
        std::string value;
        // Signing with SHA-256 and a MIME type already makes one version 2 attribute and one MIME
        // attribute, so a single copy is enough for a duplicate. It makes no version 1 attribute,
        // so that row has to add both.
        int copies;  // how many are added beside the one signing made
    } cases[] = {
        {CryptException::SigningCertificateMultiple, "1.2.840.113549.1.9.16.2.47", V_ASN1_SEQUENCE, emptySequence, 1},
        // Beside a v2, v1 is the kind counted: two of them.
        {CryptException::SigningCertificateMultiple, "1.2.840.113549.1.9.16.2.12", V_ASN1_SEQUENCE, emptySequence, 2},
        {CryptException::MimeTypeMultiple, "0.4.0.1733.2.1", V_ASN1_UTF8STRING, "a/b", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid);
        SignerCades signer = MakeSigner("signer-rsa", CryptHash::cptHashSHA256);
        // Without this the signature would have no MIME attribute, and the one copy in the last
        // row would be the first and not a repetition.
        signer.m_wszMimeType = L"text/plain";
        SignedCades cades(Array(kContent));
        cades.Sign(signer, SignedCades::cptCadesBes, 1);
        // The pointer belongs to the CMS structure inside cades and must not be freed. Attributes
        // added through it change that structure in place.
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cades.GetCms()), 0);
        for (int i = 0; i < c.copies; ++i) {
            X509_ATTRIBUTE* extra =
                X509Attribute::CreateAttribute(c.oid, c.type, reinterpret_cast<const unsigned char*>(c.value.data()),
                                               static_cast<int>(c.value.size()));
            // The add1 call stores a copy of the attribute, so the original still belongs to the
            // test and is freed next.
            ASSERT_TRUE(CMS_signed_add1_attr(si, extra));
            X509_ATTRIBUTE_free(extra);
        }
        // The records made by signing do not know of the added attributes, so the structure has to
        // be parsed again. Changing signed attributes also breaks the signature value, but parsing
        // does not check it: the expected code is about the repetition.
        EXPECT_EQ(c.code, crypt2test::CryptCode([&] { cades.ParseCms(cades.GetCms()); }));
    }
}

TEST(CadesSignTest, RecordsAndTheirUpdates) {
    SignedCades never;
    EXPECT_EQ(0u, never.GetSignerInfoCount());
    EXPECT_EQ(nullptr, never.GetSignerInfo(0));

    // Both are made with the same key, content and options, so what follows shows that Equals
    // needs more than a matching signer: a copied record equals its source but not the other
    // object's record.
    SignedCades first(Array(kContent)), second(Array(kContent));
    first.Sign(MakeSigner("signer-rsa", CryptHash::cptHashSHA256), SignedCades::cptCadesBes, 1);
    second.Sign(MakeSigner("signer-rsa", CryptHash::cptHashSHA256), SignedCades::cptCadesBes, 1);
    const SignedCades::SignerInfo copy(*first.GetSignerInfo(0));
    EXPECT_EQ(1, copy.Equals(*first.GetSignerInfo(0)));
    EXPECT_EQ(0, copy.Equals(*second.GetSignerInfo(0)));
    EXPECT_EQ(first.GetSignerInfo(0)->GetCadesType(), copy.GetCadesType());
    // A record can be written back only to the object it came from: one of another object is an
    // invalid parameter, while an object without SignedData reports an internal error.
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { first.UpdateSignerCades(*second.GetSignerInfo(0)); }));
    EXPECT_EQ(CryptException::Internal, crypt2test::CryptCode([&] { never.UpdateSignerCades(copy); }));
    // Both forms must be accepted: a separate copy of the record, and the object's own record,
    // where source and target are the same.
    first.UpdateSignerCades(copy);
    first.UpdateSignerCades(*first.GetSignerInfo(0));

    // The getters of the record raise for attributes the signer lacks.
    const SignedCades::SignerInfo* record = first.GetSignerInfo(0);
    // The getters ending in Attr raise a code of their own when the attribute is missing. The
    // signing-certificate one is checked for success below, as every CAdES signer has that
    // attribute.
    EXPECT_EQ(CryptException::SignaturePolicyIdNotFound,
              crypt2test::CryptCode([&] { record->GetSignaturePolicyAttr(); }));
    EXPECT_EQ(CryptException::MimeTypeNotFound, crypt2test::CryptCode([&] { record->GetMimeTypeAttr(); }));
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { record->ParseSigningCertificate(nullptr); }));
    EXPECT_NE(nullptr, record->GetSigningCertAttr());

    // Upgrading to a level without a token changes nothing and asks no
    // authority (there is none).
    const std::string before = String(first.Encode());
    first.Upgrade(SignedCades::cptCadesEpes, nullptr);
    EXPECT_EQ(before, String(first.Encode()));
    // A time-stamped level needs an authority, so the same null client that was accepted for EPES
    // is refused for T.
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { first.Upgrade(SignedCades::cptCadesT, nullptr); }));
}

// An archive time-stamp covers the unsigned attributes present when it was made, so a signature
// time-stamp added afterwards would not be among what it covers. Upgrade has to refuse before
// changing anything.
TEST(CadesSignTest, ArchiveTimeStampBlocksANewSignatureTimeStamp) {
    SignedCades cades(Array(kContent));
    cades.Sign(MakeSigner("signer-rsa", CryptHash::cptHashSHA256), SignedCades::cptCadesBes, 1);
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cades.GetCms()), 0);
    const std::string value("\x30\x00", 2);
    // The value is no real token. It is enough here because the presence of the attribute, and not
    // its validity, has to block the upgrade.
    ASSERT_TRUE(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_ets_archiveTimeStamp, V_ASN1_SEQUENCE, value.data(),
                                              static_cast<int>(value.size())));
    // The attribute was added directly to the CMS structure, so the records are read again before
    // Upgrade relies on them.
    cades.ParseCms(cades.GetCms());
    // The authority is never reached: the refusal comes first.
    QORTsp2Lib::TspClient unused;
    for (int type : {3, 4}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(CryptException::InvalidParameter,
                  crypt2test::CryptCode([&] { cades.Upgrade(static_cast<SignedCades::cptCadesType>(type), &unused); }));
    }
    // The refusal must leave no signature time-stamp behind in the signer's unsigned attributes.
    EXPECT_EQ(0, cades.GetSignerInfo(0)->GetUnsignedAttrCount(NID_id_smime_aa_timeStampToken));
}

TEST(CadesSignTest, TimeStampedLevelWithOpenssl) {
    Tsa tsa;
    ASSERT_NE(0, tsa.server.Port());
    SignerCades signer = MakeSigner("signer-rsa", CryptHash::cptHashSHA256);
    // At T a policy that is set does go into the signed attributes, while the type reads as T and
    // not EPES, so HasSignaturePolicy is the way to find it. It is optional at this level: the
    // SHA-384 signer further down has none and still signs.
    signer.m_pSignaturePolicy = &Policy();
    signer.m_pTspClient = &tsa.client;

    // Sign: policy attribute and one signature time-stamp over the value.
    SignedCades cades(Array(kContent));
    cades.Sign(signer, SignedCades::cptCadesT, 1);
    std::string der = String(cades.Encode());
    EXPECT_TRUE(CadesVerifies(der, kContent));
    EXPECT_EQ(Sorted({kV2, kPolicyName, "contentType", "messageDigest", "signingTime"}),
              Sorted(SignedAttributeNames(der)[0]));
    SignedCades::SignerInfo* record = cades.GetSignerInfo(0);
    ASSERT_EQ(1u, record->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(SignedCades::cptCadesT, record->GetCadesType());
    EXPECT_EQ(kTLevels, LevelsOf(*record));
    // The token has to cover the signature value itself and not the content, so the record's own
    // signature bytes are handed to openssl.
    const std::string verdict = TokenVerdict(record->GetSignatureTimeStamps()[0], record->m_aSignature);
    EXPECT_NE(std::string::npos, verdict.find("Verification: OK")) << verdict;
    SignedCades decoded(Array(kContent));
    decoded.Decode(Array(der));
    EXPECT_EQ(SignedCades::cptCadesT, decoded.GetSignerInfo(0)->GetCadesType());
    EXPECT_EQ(kTLevels, LevelsOf(*decoded.GetSignerInfo(0)));
    EXPECT_EQ(1, decoded.GetSignerInfo(0)->HasSignaturePolicy());

    // Upgrade at T adds one more token; above T it adds none to a signer
    // that has one; the state written back matches a fresh parse.
    cades.Upgrade(SignedCades::cptCadesT, &tsa.client);
    EXPECT_EQ(2u, cades.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    der = String(cades.Encode());
    cades.Upgrade(static_cast<SignedCades::cptCadesType>(4), &tsa.client);
    EXPECT_EQ(der, String(cades.Encode()));
    EXPECT_TRUE(CadesVerifies(der, kContent));
    // The same object decodes a second time, so its records must be replaced and not added to: two
    // tokens are expected, not one left from before plus two.
    decoded.Decode(Array(der));
    EXPECT_EQ(2u, decoded.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());

    // SignDigest at T, SHA-384: the PAdES road.
    SignerCades sha384 = MakeSigner("signer-ec", CryptHash::cptHashSHA384);
    sha384.m_pTspClient = &tsa.client;
    SignedCades digestSigned;
    digestSigned.SignDigest(
        sha384, SignedCades::cptCadesT,
        CryptHash::Digest(CryptHash::cptHashSHA384, reinterpret_cast<const unsigned char*>(kContent.data()),
                          static_cast<unsigned long>(kContent.size())));
    EXPECT_TRUE(CadesVerifies(String(digestSigned.Encode()), kContent));
    EXPECT_EQ(1u, digestSigned.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(kTLevels, LevelsOf(*digestSigned.GetSignerInfo(0)));

    // Type 4 on a BES signer adds its first token.
    SignedCades bes(Array(kContent));
    // Starts without a token, unlike the signer above that already had one and was left unchanged
    // by the same type 4. This time the upgrade must fetch one, and the type read back is T, not
    // the 4 asked for.
    bes.Sign(MakeSigner("signer-rsa", CryptHash::cptHashSHA1), SignedCades::cptCadesBes, 0);
    bes.Upgrade(static_cast<SignedCades::cptCadesType>(4), &tsa.client);
    EXPECT_EQ(1u, bes.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(SignedCades::cptCadesT, bes.GetSignerInfo(0)->GetCadesType());
    EXPECT_TRUE(CadesVerifies(String(bes.Encode()), std::string()));

    // A CRL in the SignedData makes a time-stamped signer LT as well; a
    // signer without a token stays at BES.
    SignedCades plain(Array(kContent));
    plain.Sign(MakeSigner("signer-rsa", CryptHash::cptHashSHA256), SignedCades::cptCadesBes, 1);
    for (SignedCades* container : {&cades, &plain}) {
        qortest::Bio in(BIO_new_file(Fixture("pki/inter.crl.pem").c_str(), "r"));
        X509_CRL* crl = PEM_read_bio_X509_CRL(in.get(), nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, crl);
        // CMS_add1_crl takes a reference of its own, so the test releases its own right after.
        // ParseCms is then needed because levels are worked out while parsing, and the CRL was
        // added without the object's knowledge.
        ASSERT_TRUE(CMS_add1_crl(container->GetCms(), crl));
        X509_CRL_free(crl);
        container->ParseCms(container->GetCms());
    }
    EXPECT_EQ(Levels({SignedCades::cptCadesLevelBes, SignedCades::cptCadesLevelT, SignedCades::cptCadesLevelLT,
                      SignedCades::cptCadesLevelBaselineB, SignedCades::cptCadesLevelBaselineT,
                      SignedCades::cptCadesLevelBaselineLT}),
              LevelsOf(*cades.GetSignerInfo(0)));
    EXPECT_EQ(kBesLevels, LevelsOf(*plain.GetSignerInfo(0)));
    // A token added to a signer of such a SignedData brings LT at once.
    plain.Upgrade(SignedCades::cptCadesT, &tsa.client);
    EXPECT_TRUE(plain.GetSignerInfo(0)->HasCadesLevel(SignedCades::cptCadesLevelBaselineLT));
}

TEST(CadesSignTest, CoSignAtTimeStampedLevelStampsOnlyTheNewSigner) {
    Tsa tsa;
    ASSERT_NE(0, tsa.server.Port());
    SignedCades cades(Array(kContent));
    cades.Decode(Array(ReadFile(Fixture("cms/two.der"))));
    ASSERT_EQ(2u, cades.GetSignerInfoCount());
    SignerCades signer = MakeSigner("signer-rsa", CryptHash::cptHashSHA384);
    signer.m_pTspClient = &tsa.client;
    // The two signers already present have no time-stamp, and the new one is appended, so it is
    // found at index 2. Only that index may gain a token: stamping the others would change
    // signatures the caller did not ask to touch.
    cades.CoSign(signer, SignedCades::cptCadesT);
    ASSERT_EQ(3u, cades.GetSignerInfoCount());
    EXPECT_EQ(0u, cades.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(0u, cades.GetSignerInfo(1)->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(1u, cades.GetSignerInfo(2)->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(kTLevels, LevelsOf(*cades.GetSignerInfo(2)));
    // openssl -cades would refuse the signer openssl itself added without the
    // attribute; the plain check covers all three.
    EXPECT_TRUE(OpensslVerifies(String(cades.Encode()), kContent));
}

TEST(CadesSignTest, EstimateSizeIsAnUpperBoundForEveryLevel) {
    Tsa tsa;
    ASSERT_NE(0, tsa.server.Port());
    struct Case {
        const char* signer;
        CryptHash::cptHashAlgorithm hash;
        int detached;
        const wchar_t* mime;
    } cases[] = {{"signer-rsa", CryptHash::cptHashSHA1, 0, L""},
                 {"signer-rsa", CryptHash::cptHashSHA256, 1, L"application/pdf"},
                 {"signer-ec", CryptHash::cptHashSHA384, 1, L"a-long/media-type+with-parameters; charset=utf-8"},
                 {"signer-ec", CryptHash::cptHashSHA256, 0, L""}};
    for (const Case& c : cases) {
        SignerCades signer = MakeSigner(c.signer, c.hash);
        signer.m_pSignaturePolicy = &Policy();
        signer.m_wszMimeType = c.mime;
        signer.m_pTspClient = &tsa.client;
        // This object only estimates and never signs, so its results depend on the arguments and
        // on the client, not on an earlier signature.
        SignedCades sizer(Array(kContent));
        for (int type : {1, 2, 3, 4}) {
            SCOPED_TRACE(std::string(c.signer) + " hash " + std::to_string(c.hash) + " type " + std::to_string(type));
            const SignedCades::cptCadesType t = static_cast<SignedCades::cptCadesType>(type);
            // The room for the token follows what the authority lately sent,
            // or the default before any token.
            const long room = static_cast<long>(tsa.client.TokenRoom(4000));
            // Taken after the room and before signing, and the order matters: signing fetches a
            // new token, which can change the client's room. Both figures must come from the same
            // state of the client for the sum checked below to be exact.
            const long estimate = sizer.EstimateSize(signer, t, c.detached);
            SignedCades cades(Array(kContent));
            cades.Sign(signer, t, c.detached);
            const long real = static_cast<long>(cades.Encode().GetSize());
            EXPECT_GE(estimate, real);
            if (type >= 3) {
                // For types 3 and 4 the estimate must be exactly the EPES one plus the token room.
                // The EPES figure may be asked for after signing, as a level without a token does
                // not depend on the client's room.
                EXPECT_EQ(sizer.EstimateSize(signer, SignedCades::cptCadesEpes, c.detached) + room, estimate);
            }
        }
    }
}

// An authority that sends its chain with each token (about 16 KB): once the
// client has obtained one, the estimate of every time-stamped level covers
// the signature with such a token, never less than the token embedded;
// without a client the room is the default one, for a common authority's
// token added later.
TEST(CadesSignTest, EstimateSizeCoversTokensWithTheAuthoritysChain) {
    Tsa tsa("/chain");
    ASSERT_NE(0, tsa.server.Port());
    SignerCades signer = MakeSigner("signer-rsa", CryptHash::cptHashSHA256);
    signer.m_pSignaturePolicy = &Policy();
    signer.m_pTspClient = &tsa.client;
    SignedCades first(Array(kContent));
    // Made only for its effect on the client: obtaining this token tells it how large this
    // authority's tokens are, and the estimates below rely on that.
    first.Sign(signer, SignedCades::cptCadesT, 1);
    SignedCades sizer(Array(kContent));
    for (int type : {3, 4}) {
        SCOPED_TRACE(type);
        const SignedCades::cptCadesType t = static_cast<SignedCades::cptCadesType>(type);
        SignedCades cades(Array(kContent));
        cades.Sign(signer, t, 1);
        const long real = static_cast<long>(cades.Encode().GetSize());
        // Makes sure the case is a real one: the signature must exceed the estimate without a
        // token by more than 16000 bytes. If the authority sent a small token, the next check
        // could pass without showing anything about large ones.
        EXPECT_GT(real, sizer.EstimateSize(signer, SignedCades::cptCadesEpes, 1) + 16000);
        EXPECT_GE(sizer.EstimateSize(signer, t, 1), real);
    }
    // The plain CMS class follows the same rule. With the client that has seen a large token, its
    // time-stamped estimate grows by more than 16000 bytes; once the client is removed, it grows
    // by exactly the default room, so nothing of the earlier token is remembered elsewhere.
    QORCrypt2Lib::SignedCms cms;
    const long plain = cms.EstimateSize(signer, QORCrypt2Lib::SignedCms::cptCmsBasic, 1);
    EXPECT_GT(cms.EstimateSize(signer, QORCrypt2Lib::SignedCms::cptCmsTimeStamp, 1), plain + 16000);
    signer.m_pTspClient = nullptr;
    EXPECT_EQ(cms.EstimateSize(signer, QORCrypt2Lib::SignedCms::cptCmsTimeStamp, 1),
              plain + static_cast<long>(QORTsp2Lib::TspClient::DefaultTokenRoom));
}
