// CMS signing: every signature is checked by openssl cms -verify and its
// signed attributes read back with openssl cms -cmsout -print.
#include <openssl/err.h>
#include <openssl/evp.h>

#include "CmsTestSupport.h"

using namespace QORCrypt2Lib;
using namespace cmstest;
using crypt2test::Strip;
using crypt2test::Upper;

namespace {

// Read once during static initialization and shared by the tests below. Some of them flip byte 10
// to get differing content of equal length, so the fixture has to hold at least 11 bytes.
const std::string kContent = ReadFile(Fixture("cms/data.bin"));

// Takes plain integers so that the case tables and loops can run through the option values, and
// casts them to the library's enumerations. The digest is fixed to SHA-256 here, so a test of how
// the digest is chosen has to build its signer without this helper. No certificate store is set: a
// caller that asks for include mode 2 or 3 has to set the stores itself.
SignerCms MakeSigner(const std::string& name, int attributes, int include = 1) {
    SignerCms signer(Signer("pki/" + name));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eAttributes = static_cast<SignerCms::cptAttributes>(attributes);
    signer.m_eIncludeCertificates = static_cast<SignerCms::cptIncludeCertificates>(include);
    return signer;
}

// The signed attributes expected for attribute setting 1. Comparisons pass both sides through
// Sorted, because signed attributes are a SET OF and their encoded order follows their DER bytes,
// not this list.
const std::vector<std::string> kModeOneAttributes = {"contentType", "signingTime", "messageDigest"};

// Works on a copy, so neither the shared constant nor the list read back from openssl is reordered
// by a comparison.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(CmsSignTest, SignVerifiesWithOpensslInEveryMode) {
    struct Case {
        const char* signer;
        int attributes;
        int detached;
    } cases[] = {{"signer-rsa", 0, 0}, {"signer-rsa", 0, 1}, {"signer-rsa", 1, 0},
                 {"signer-rsa", 1, 1}, {"signer-ec", 0, 0},  {"signer-ec", 1, 1}};
    // Each case goes from signing through encoding to openssl's verdict first, and then compares
    // the object's own record of the signer with the same settings.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.signer) + " attributes " + std::to_string(c.attributes) + " detached " +
                     std::to_string(c.detached));
        SignedCms cms(Array(kContent));
        cms.Sign(MakeSigner(c.signer, c.attributes), SignedCms::cptCmsBasic, c.detached);
        const std::string der = String(cms.Encode());
        // Detached content has to be handed to openssl beside the message. An empty string stands
        // for content that is embedded in the message already.
        EXPECT_TRUE(OpensslVerifies(der, c.detached ? kContent : std::string()));
        const auto names = SignedAttributeNames(der);
        ASSERT_EQ(1u, names.size());
        // Setting 0 must leave out the signed attributes altogether, so the expected list is empty
        // and the signature covers the content directly.
        EXPECT_EQ(c.attributes ? Sorted(kModeOneAttributes) : std::vector<std::string>(), Sorted(names[0]));
        ASSERT_EQ(1u, cms.GetSignerInfoCount());
        const SignedCms::SignerInfo* info = cms.GetSignerInfo(0);
        EXPECT_EQ(c.detached, cms.IsDetached());
        // Holds for detached signatures too: the encoded message then lacks the content, but the
        // object still returns what its constructor was given.
        EXPECT_EQ(kContent, String(cms.GetContent()));
        // The OID is id-data, the CMS type for plain content. The field is filled from the
        // content-type attribute, so without signed attributes it stays empty.
        EXPECT_EQ(c.attributes ? "1.2.840.113549.1.7.1" : "", std::string(info->m_sContentType.c_str()));
        EXPECT_EQ(c.attributes ? 1 : 0, info->HasSignedAttributes());
        if (c.attributes) {
            // The signing time comes from the clock during Sign, so two minutes of difference in
            // either direction are allowed instead of an exact match.
            EXPECT_LE(std::labs(info->m_tSigningTime - static_cast<long>(time(nullptr))), 120);
        }
        EXPECT_EQ(SignedCms::cptCmsBasic, info->m_eCmsType);
        EXPECT_EQ("sha256", std::string(info->GetHashAlgorithmName().c_str()));
        // A SHA-1 hash is 20 bytes, which gives 40 hex digits whatever the length of the RSA or EC
        // signature value.
        EXPECT_EQ(40u, info->GetSignatureValueSHA1HashHex().length());
    }
}

// Mode 0 embeds no certificate, 1 the signer's, 2 adds the intermediate and 3 the root as well.
// The count in each row is checked on the signing object, and the effect on finding the signer on
// a freshly decoded copy.
TEST(CmsSignTest, CertificateInclusionModes) {
    struct Case {
        int mode;
        int count;  // certificates in the SignedData
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    // The signer settings keep only the addresses of these stores, so both are declared outside
    // the loop and outlive each signer that points to them.
    X509MemoryStore trust, extra;
    trust.AddCertificate(Certificate("pki/root"));
    extra.AddCertificate(Certificate("pki/inter"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SignerCms signer = MakeSigner("signer-rsa", 1, c.mode);
        signer.m_pTrustStore = &trust;
        signer.m_pExtraStore = &extra;
        SignedCms cms(Array(kContent));
        cms.Sign(signer, SignedCms::cptCmsBasic, 0);
        EXPECT_EQ(static_cast<size_t>(c.count), cms.GetCertificates().GetSize());
        const std::string der = String(cms.Encode());
        // Mode 0 is left out because the message then carries no signer certificate and this call
        // passes none. In mode 1 openssl gets the intermediate from a file; from mode 2 on the
        // message has to supply it, so an empty name is passed.
        if (c.mode >= 1) {
            EXPECT_TRUE(OpensslVerifies(der, std::string(), "pki/root.pem", c.mode >= 2 ? "" : "pki/inter.pem"));
        }
        // The signer is found among the embedded certificates, or not at all.
        SignedCms decoded;
        decoded.Decode(cms.Encode());
        // A decoded object knows only the certificates inside the message. The lookup therefore
        // has to give null for mode 0 and a certificate for modes 1 to 3.
        EXPECT_EQ(c.mode != 0, decoded.GetSignerInfo(0)->GetCertificate().GetX509() != nullptr);
    }
    // Chain modes need the trust store before anything is built.
    SignerCms noStore = MakeSigner("signer-rsa", 1, 2);
    SignedCms cms(Array(kContent));
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { cms.Sign(noStore, SignedCms::cptCmsBasic, 0); }));
    // The refused call must not leave a half-built message behind: the object still has no CMS
    // structure, just as before Sign.
    EXPECT_EQ(nullptr, cms.GetCms());
}

// The second signer is added to a decoded message, not to the object that made the first
// signature, so CoSign has to work from what the encoding carries. Both signers bring the same
// intermediate certificate, which is what makes a duplicate possible.
TEST(CmsSignTest, CoSignAddsSecondSignerWithoutDuplicateCertificates) {
    for (int detached : {0, 1}) {
        SCOPED_TRACE(detached);
        SignedCms first(Array(kContent));
        // This signer has signed attributes and the EC signer below has none. That difference is
        // how the two are told apart later, when their order in the encoding is not known.
        SignerCms rsa = MakeSigner("signer-rsa", 1);
        rsa.m_vCertificates.Add(Certificate("pki/inter"));
        first.Sign(rsa, SignedCms::cptCmsBasic, detached);

        // The content is given to the constructor because a detached message does not contain it,
        // and the second signature needs the content to compute its digest.
        SignedCms cms(Array(kContent));
        cms.Decode(first.Encode());
        SignerCms ec = MakeSigner("signer-ec", 0);
        ec.m_vCertificates.Add(Certificate("pki/inter"));
        cms.CoSign(ec);
        ASSERT_EQ(2u, cms.GetSignerInfoCount());
        // CoSign takes no detached argument. The form of the first signature has to carry over to
        // the result.
        EXPECT_EQ(detached, cms.IsDetached());
        // signer-rsa, inter, signer-ec: the intermediate is not added twice.
        EXPECT_EQ(3u, cms.GetCertificates().GetSize());
        const std::string der = String(cms.Encode());
        EXPECT_TRUE(OpensslVerifies(der, detached ? kContent : std::string()));
        const auto names = SignedAttributeNames(der);
        // The signer infos are a SET OF: their written order is the DER order.
        ASSERT_EQ(2u, names.size());
        // Picks whichever entry has attributes, as either signer may come first. The next check
        // then requires the other entry to be empty, so the RSA signer kept its attributes and the
        // EC signer gained none.
        EXPECT_EQ(Sorted(kModeOneAttributes), Sorted(names[0].empty() ? names[1] : names[0]));
        EXPECT_TRUE(names[0].empty() || names[1].empty());
        // The first signer's signature is untouched.
        EXPECT_EQ(String(first.GetSignerInfo(0)->m_aSignature), String(cms.GetSignerInfo(0)->m_aSignature));
    }
}

// A co-signature over other content than the signers before it signed
// would verify for neither: other detached content (its digest is not their
// message digest, or, for a first signer without signed attributes, not
// what its signature covers) and content given beside an embedded one that
// differs from it are refused with BadHash; the content they signed
// co-signs.
TEST(CmsSignTest, CoSignOverOtherContentIsRefused) {
    // A single flipped bit keeps the length equal, so the refusal has to come from comparing
    // digests or bytes and cannot rest on a difference in size.
    std::string changed = kContent;
    changed[10] ^= 1;
    enum First { kWithAttributes, kWithoutAttributes, kOpensslNoAttr };
    // Three kinds of first signature, each detached and embedded, give six runs. The third kind is
    // made by openssl, so the check is also tried on a message that this library did not build.
    for (First first : {kWithAttributes, kWithoutAttributes, kOpensslNoAttr}) {
        for (int detached : {0, 1}) {
            SCOPED_TRACE(std::to_string(first) + (detached ? " detached" : " embedded"));
            std::string der;
            if (first == kOpensslNoAttr) {
                const std::string out = cmstest::Scratch("noattr.der");
                // openssl detaches by default, so -nodetach is passed for the embedded case only.
                // With -binary the content is signed byte for byte, without conversion of line
                // endings; otherwise the digest could differ from one taken over kContent.
                crypt2test::RunCommand(
                    "openssl cms -sign -binary -noattr -md sha256 " + std::string(detached ? "" : "-nodetach ") +
                    "-signer '" + Fixture("pki/signer-rsa.pem") + "' -inkey '" + Fixture("pki/signer-rsa.key") +
                    "' -in '" + cmstest::Write("content.txt", kContent) + "' -outform DER -out '" + out + "' 2>&1");
                der = crypt2test::ReadFile(out);
                ASSERT_FALSE(der.empty());
            } else {
                SignedCms signedFirst(Array(kContent));
                signedFirst.Sign(MakeSigner("signer-rsa", first == kWithAttributes ? 1 : 0), SignedCms::cptCmsBasic,
                                 detached);
                der = String(signedFirst.Encode());
            }
            SignedCms other(Array(changed));
            other.Decode(Array(der));
            EXPECT_EQ(CryptException::BadHash,
                      crypt2test::CryptCode([&] { other.CoSign(MakeSigner("signer-ec", 1)); }));
            // The refused signer must not remain in the message: the object still counts only the
            // first one.
            EXPECT_EQ(1u, other.GetSignerInfoCount());
            // The counterpart with the content that was signed. It shows that the refusal above is
            // due to the changed byte and not to the form of the message or to the second signer.
            SignedCms same(Array(kContent));
            same.Decode(Array(der));
            same.CoSign(MakeSigner("signer-ec", 1));
            EXPECT_EQ(2u, same.GetSignerInfoCount());
            EXPECT_TRUE(OpensslVerifies(String(same.Encode()), detached ? kContent : std::string()));
        }
    }
}

TEST(CmsSignTest, CoSignOfAttachedContentRefusesOtherContent) {
    SignedCms first(Array(kContent));
    first.Sign(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic, 0);
    const std::string der = String(first.Encode());

    // Decoding replaces the constructor's content by the encapsulated one,
    // so the check is reached through the completion step directly.
    SignedCms cms;
    cms.Decode(Array(der));
    std::string changed = kContent;
    changed[10] ^= 1;
    SignerCms ec = MakeSigner("signer-ec", 1);
    // Certificates are added in a step of their own, since CMS_NOCERTS in the flags below keeps
    // OpenSSL from embedding the signer's certificate itself.
    cms.AddSignerCertificates(cms.GetCms(), ec);
    // CMS_PARTIAL leaves the signer info unsigned so that FinalizeSigner can complete it with
    // content chosen by the test. CMS_BINARY rules out line-ending conversion, and CMS_NOSMIMECAP
    // leaves out the S/MIME capabilities attribute.
    CMS_SignerInfo* si = cms.AddSignerCms(cms.GetCms(), ec, CMS_BINARY | CMS_NOSMIMECAP | CMS_NOCERTS | CMS_PARTIAL);
    // A memory BIO made this way reads straight from the string's buffer without copying it, so
    // the string must stay alive and unchanged until the BIO is freed.
    BIO* bio = BIO_new_mem_buf(changed.data(), static_cast<int>(changed.size()));
    // Empties OpenSSL's error queue, so that the reason read below was put there by this
    // FinalizeSigner call and not by an earlier one.
    ERR_clear_error();
    EXPECT_EQ(0, SignedCms::FinalizeSigner(cms.GetCms(), si, bio, CMS_BINARY | CMS_NOSMIMECAP | CMS_NOCERTS));
    EXPECT_EQ(CMS_R_CONTENT_VERIFY_ERROR, ERR_GET_REASON(ERR_peek_last_error()));
    BIO_free(bio);
    ERR_clear_error();

    // Equal content signs, and the content octets stay as they were.
    bio = BIO_new_mem_buf(kContent.data(), static_cast<int>(kContent.size()));
    // The same signer info is completed after the failed attempt, so a refusal must leave it
    // usable. The BIO is a new one, because reading a memory BIO uses it up.
    EXPECT_EQ(1, SignedCms::FinalizeSigner(cms.GetCms(), si, bio, CMS_BINARY | CMS_NOSMIMECAP | CMS_NOCERTS));
    BIO_free(bio);
    // The signer was added directly to the CMS structure, past Sign and CoSign. Parsing again
    // brings the object's own view in line with that structure before the content is read from it.
    cms.ParseCms(cms.GetCms());
    EXPECT_EQ(kContent, String(cms.GetContent()));
    EXPECT_TRUE(OpensslVerifies(String(cms.Encode())));
}

// Signs from a digest alone. The object never sees the content, so the result has to be detached
// with empty content, while openssl, given the content, must still accept it.
TEST(CmsSignTest, SignDigestMatchesContentSignature) {
    unsigned char md[32];
    unsigned int n = 0;
    EVP_Digest(kContent.data(), kContent.size(), md, &n, EVP_sha256(), nullptr);
    // The length comes from EVP_Digest and is 32 for SHA-256, matching the digest that MakeSigner
    // sets. SignDigest compares the two lengths, as the 20-byte case below shows.
    const qorstd::QORArray<unsigned char> digest(md, n);
    for (int attributes : {0, 1}) {
        SCOPED_TRACE(attributes);
        SignedCms cms;
        cms.SignDigest(MakeSigner("signer-rsa", attributes), SignedCms::cptCmsBasic, digest);
        EXPECT_EQ(1, cms.IsDetached());
        EXPECT_TRUE(cms.GetContent().IsEmpty());
        const std::string der = String(cms.Encode());
        EXPECT_TRUE(OpensslVerifies(der, kContent));
        // Only comparable without signed attributes. With them the signature covers the signing
        // time, so two signatures made at different seconds would differ.
        if (attributes == 0) {
            // RSA PKCS #1 v1.5 is deterministic: the same value as signing the content.
            SignedCms byContent(Array(kContent));
            byContent.Sign(MakeSigner("signer-rsa", 0), SignedCms::cptCmsBasic, 1);
            EXPECT_EQ(String(byContent.GetSignerInfo(0)->m_aSignature), String(cms.GetSignerInfo(0)->m_aSignature));
        }
    }
    SignedCms cms;
    // The first 20 bytes of the digest have the wrong length for SHA-256 and give BadHash. An
    // empty array counts as a missing argument and gives InvalidParameter.
    EXPECT_EQ(CryptException::BadHash, crypt2test::CryptCode([&] {
                  cms.SignDigest(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic,
                                 qorstd::QORArray<unsigned char>(md, 20));
              }));
    EXPECT_EQ(CryptException::InvalidParameter, crypt2test::CryptCode([&] {
                  cms.SignDigest(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic,
                                 qorstd::QORArray<unsigned char>());
              }));
}

// The signer's digest is left unset and must follow the signature on the signer's certificate. The
// rows cover an ECDSA and an RSA-PSS signature with SHA-384, and one with SHA-256.
TEST(CmsSignTest, DigestFollowsTheCertificateSignatureWhenNotSet) {
    struct Case {
        const char* name;
        const char* ca;
        const char* digest;
    } cases[] = {{"cmssign/ec-sha384", "cmssign/ec-ca.pem", "sha384"},
                 {"cmssign/pss-sha384", "cmssign/pss-ca.pem", "sha384"},
                 {"pki/signer-rsa", "pki/root.pem", "sha256"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built without MakeSigner, which would set SHA-256 and so hide the choice under test.
        SignerCms signer(Signer(c.name));
        signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
        signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
        SignedCms cms(Array(kContent));
        cms.Sign(signer, SignedCms::cptCmsBasic, 0);
        EXPECT_EQ(c.digest, std::string(cms.GetSignerInfo(0)->GetHashAlgorithmName().c_str()));
        // The root in pki/root.pem did not issue the signer directly, so that row hands openssl
        // the intermediate too. The other two chains need no extra certificate.
        EXPECT_TRUE(OpensslVerifies(String(cms.Encode()), std::string(), c.ca,
                                    std::string(c.ca) == "pki/root.pem" ? "pki/inter.pem" : ""));
    }
}

TEST(CmsSignTest, SignerSettingsAreChecked) {
    SignedCms cms(Array(kContent));
    // Made from the certificate alone, without a private key. Sign and EstimateSize must both
    // refuse it with the same error, so a caller that asks for the size first learns of the
    // missing key at that point.
    SignerCms noKey(Certificate("pki/signer-rsa"));
    EXPECT_EQ(CryptException::CannotUsePrivateKey,
              crypt2test::CryptCode([&] { cms.Sign(noKey, SignedCms::cptCmsBasic, 0); }));
    EXPECT_EQ(CryptException::CannotUsePrivateKey,
              crypt2test::CryptCode([&] { cms.EstimateSize(noKey, SignedCms::cptCmsBasic, 0); }));
    SignerCms empty;
    EXPECT_EQ(CryptException::SignerCertificateNotSet,
              crypt2test::CryptCode([&] { cms.Sign(empty, SignedCms::cptCmsBasic, 0); }));
    // Stays without a message throughout: the failed Sign does not create one, so CoSign and
    // Upgrade on the same object then report NoMessage. Upgrade does so even though its second
    // argument is null.
    SignedCms noContent;
    EXPECT_EQ(CryptException::NoContent,
              crypt2test::CryptCode([&] { noContent.Sign(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic, 0); }));
    EXPECT_EQ(CryptException::NoMessage, crypt2test::CryptCode([&] { noContent.CoSign(MakeSigner("signer-rsa", 1)); }));
    EXPECT_EQ(CryptException::NoMessage,
              crypt2test::CryptCode([&] { noContent.Upgrade(SignedCms::cptCmsTimeStamp, nullptr); }));
}

// Callers can reserve space from the estimate, so it may exceed the encoded size but never fall
// below it. The loops try 4 signers, 2 attribute settings, 3 include modes, 2 forms and 2 kinds of
// identifier, 96 combinations in all.
TEST(CmsSignTest, EstimateIsNeverBelowTheRealSize) {
    X509MemoryStore trust, extra;
    trust.AddCertificate(Certificate("pki/root"));
    extra.AddCertificate(Certificate("pki/inter"));
    const char* signers[] = {"cms/rsa1024", "pki/signer-rsa", "cms/rsa3072", "pki/signer-ec"};
    for (const char* name : signers)
        for (int attributes : {0, 1})
            for (int include : {0, 1, 3})
                for (int detached : {0, 1})
                    for (int keyId : {0, 1}) {
                        SCOPED_TRACE(std::string(name) + " attributes " + std::to_string(attributes) + " include " +
                                     std::to_string(include) + " detached " + std::to_string(detached) + " keyId " +
                                     std::to_string(keyId));
                        SignerCms signer(Signer(name));
                        signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
                        signer.m_eAttributes = static_cast<SignerCms::cptAttributes>(attributes);
                        signer.m_eIncludeCertificates = static_cast<SignerCms::cptIncludeCertificates>(include);
                        signer.m_eSignerIdentifier = static_cast<SignerCms::cptSignerIdentifier>(keyId);
                        signer.m_pTrustStore = &trust;
                        signer.m_pExtraStore = &extra;
                        SignedCms cms(Array(kContent));
                        // Taken before Sign, from the settings alone. It must return even for a
                        // key identifier that the certificate lacks, although Sign refuses that
                        // combination just below.
                        const long estimate = cms.EstimateSize(signer, SignedCms::cptCmsBasic, detached);
                        if (keyId && signer.m_certificate.GetSubjectKeyId().IsEmpty()) {
                            // No key identifier to name the signer by.
                            EXPECT_EQ(CryptException::AddSignerError, crypt2test::CryptCode([&] {
                                          cms.Sign(signer, SignedCms::cptCmsBasic, detached);
                                      }));
                            continue;
                        }
                        cms.Sign(signer, SignedCms::cptCmsBasic, detached);
                        const long real = static_cast<long>(cms.Encode().GetSize());
                        // The margin is at most 64 bytes: for an encoding of 2000 bytes the
                        // estimate has to lie between 2000 and 2064. An exact match cannot be
                        // asked for, since the DER length of an ECDSA signature varies from one
                        // signing to the next.
                        EXPECT_GE(estimate, real);
                        EXPECT_LE(estimate, real + 64);
                        // A timestamped signature is estimated as the basic one plus a fixed room
                        // for the token. The sum must hold exactly, although the object has been
                        // signed between the two estimates.
                        EXPECT_EQ(estimate + static_cast<long>(QORTsp2Lib::TspClient::DefaultTokenRoom),
                                  cms.EstimateSize(signer, SignedCms::cptCmsTimeStamp, detached));
                    }
}

// Goes both ways: an embedded signature is detached, encoded and decoded again, and then embedded
// once more. openssl must accept both results, because moving the content does not alter what was
// signed.
TEST(CmsSignTest, SetDetachedMovesTheContent) {
    SignedCms signedOne(Array(kContent));
    signedOne.Sign(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic, 0);
    signedOne.SetDetached(1);
    const std::string detached = String(signedOne.Encode());
    EXPECT_TRUE(OpensslVerifies(detached, kContent));

    // The decoded message has no content of its own, so SetDetached(0) can only embed what the
    // constructor was given here.
    SignedCms cms(Array(kContent));
    cms.Decode(Array(detached));
    EXPECT_EQ(1, cms.IsDetached());
    cms.SetDetached(0);
    EXPECT_TRUE(OpensslVerifies(String(cms.Encode())));
    SignedCms empty;
    empty.SetDetached(0);  // the current state: nothing to do
    // Asking for a change of state needs a message to change, unlike the call above it, which asks
    // for the state the empty object already has.
    EXPECT_EQ(CryptException::NoMessage, crypt2test::CryptCode([&] { empty.SetDetached(1); }));
}

// Signers named by subject key identifier: openssl verifies them and prints
// that identifier, the parse finds each signer's certificate by it, and
// both kinds of identifier live side by side after a co-signature.
TEST(CmsSignTest, SignerNamedByKeyIdentifier) {
    // openssl's own reading of the certificate's identifier, as hex.
    std::string keyId = Openssl("x509 -noout -ext subjectKeyIdentifier -in '" + Fixture("pki/signer-ec.pem") + "'");
    // Takes the last line of the output and drops spaces and colons, so that "AB:CD" becomes
    // "ABCD". The 40 digits required next stand for a 20-byte identifier, and would also expose
    // output whose last line is something else.
    keyId = Upper(Strip(Strip(keyId.substr(keyId.rfind('\n') + 1), ' '), ':'));
    ASSERT_EQ(40u, keyId.size());
    // The identifiers openssl prints for the signers, hex dump lines joined.
    auto printedKeyIds = [](const std::string& der) {
        const std::string text = Openssl("cms -cmsout -print -inform DER -in '" + Write("keyid.der", der) + "'");
        std::vector<std::string> out;
        for (size_t at = text.find("d.subjectKeyIdentifier:"); at != std::string::npos;
             at = text.find("d.subjectKeyIdentifier:", at + 1)) {
            std::string hex;
            size_t line = text.find('\n', at);
            // A line belongs to the dump if it starts with ten spaces and has " - " before its
            // end. If no " - " follows at all, find returns npos, the comparison is false and the
            // loop ends.
            while (line != std::string::npos && text.compare(line + 1, 10, "          ") == 0 &&
                   text.find(" - ", line + 1) < text.find('\n', line + 1)) {
                // Hex bytes, then three spaces before the text column.
                const size_t dash = text.find(" - ", line + 1) + 3;
                // Despite its name, dash is the position just after " - ", where the hex bytes
                // start. openssl writes a hyphen between the eighth and ninth byte of a line, so
                // hyphens are removed as well as spaces. A 20-byte identifier takes two lines, 16
                // bytes and then 4.
                hex += Strip(Strip(text.substr(dash, text.find("   ", dash) - dash), ' '), '-');
                line = text.find('\n', line + 1);
            }
            out.push_back(Upper(hex));
        }
        return out;
    };
    struct Case {
        const char* operation;
        int detached;
    } cases[] = {{"sign", 0}, {"sign", 1}, {"digest", 1}, {"cosign", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " detached " + std::to_string(c.detached));
        SignerCms ec = MakeSigner("signer-ec", 1);
        ec.m_eSignerIdentifier = SignerCms::cptSignerIdKeyIdentifier;
        SignedCms cms(Array(kContent));
        // Held as a std::string so that the comparisons below compare text; with == on the const
        // char* they would compare addresses.
        const std::string op = c.operation;
        if (op == "sign") {
            cms.Sign(ec, SignedCms::cptCmsBasic, c.detached);
        } else if (op == "digest") {
            // The file has to hold the raw SHA-256 digest of kContent, since openssl checks the
            // result against kContent afterwards.
            cms.SignDigest(ec, SignedCms::cptCmsBasic, Array(ReadFile(Fixture("cms/data.sha256"))));
        } else {
            // The RSA signer keeps the default identifier, issuer and serial number, so the
            // co-signed message holds one signer of each kind.
            cms.Sign(MakeSigner("signer-rsa", 1), SignedCms::cptCmsBasic, c.detached);
            cms.CoSign(ec);
        }
        const std::string der = String(cms.Encode());
        EXPECT_TRUE(OpensslVerifies(der, c.detached ? kContent : std::string()));
        // Exactly one identifier is expected in every case, the co-signed one included, because
        // its RSA signer must not be printed with a key identifier.
        EXPECT_EQ(std::vector<std::string>{keyId}, printedKeyIds(der));
        EXPECT_EQ(3, cms.GetVersion()) << "a key identifier makes the SignedData version 3";

        SignedCms decoded;
        decoded.Decode(Array(der));
        ASSERT_EQ(op == "cosign" ? 2u : 1u, decoded.GetSignerInfoCount());
        int byKeyId = 0;
        for (unsigned long i = 0; i < decoded.GetSignerInfoCount(); ++i) {
            const SignedCms::SignerInfo* info = decoded.GetSignerInfo(i);
            ASSERT_NE(nullptr, info->GetCertificate().GetX509());
            // In CMS a signer info has version 3 when it names the signer by key identifier and
            // version 1 when it uses issuer and serial number. The version thus picks out the EC
            // signer, whatever the order of the two.
            if (info->m_nVersion == 3) {
                ++byKeyId;
                EXPECT_TRUE(info->GetCertificate().Equals(ec.m_certificate));
            }
        }
        EXPECT_EQ(1, byKeyId);
    }
    // A certificate without the extension cannot be named this way.
    SignerCms bare(Signer("cms/rsa1024"));
    bare.m_eSignerIdentifier = SignerCms::cptSignerIdKeyIdentifier;
    bare.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    SignedCms cms(Array(kContent));
    EXPECT_EQ(CryptException::AddSignerError,
              crypt2test::CryptCode([&] { cms.Sign(bare, SignedCms::cptCmsBasic, 0); }));
}

// Signers whose own key is an RSA-PSS key sign with PSS padding and say so:
// openssl verifies the signature and names RSASSA-PSS with the parameters
// the key allows, with and without signed attributes, and by digest.
TEST(CmsSignTest, RsaPssKeysSignWithPss) {
    struct Case {
        const char* name;
        int hash;  // 0: the certificate's
        int attributes;
        bool digestOnly;
    } cases[] = {{"cmssign/pss-key", CryptHash::cptHashSHA256, 1, false},
                 {"cmssign/pss-key", CryptHash::cptHashSHA384, 0, false},
                 {"cmssign/pss-key", CryptHash::cptHashSHA256, 1, true},
                 {"cmssign/pss-key-sha256", 0, 1, false},
                 {"cmssign/pss-key-sha256", CryptHash::cptHashSHA256, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " hash " + std::to_string(c.hash) + " attributes " +
                     std::to_string(c.attributes) + (c.digestOnly ? " digest" : ""));
        SignerCms signer(Signer(c.name));
        // Checked first because the cases below make sense only if the key was loaded along with
        // its certificate; a failure here ends the test.
        ASSERT_NE(nullptr, signer.m_certificate.GetPrivateKey()) << "an RSA-PSS key is a key of the RSA kind";
        // A value of 0 passes through the cast as "not set", which leaves the choice of digest to
        // the library, as in the fourth row.
        signer.m_eHashAlgorithm = static_cast<CryptHash::cptHashAlgorithm>(c.hash);
        signer.m_eAttributes = static_cast<SignerCms::cptAttributes>(c.attributes);
        signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
        SignedCms cms(Array(kContent));
        // Signing by digest gives a detached message, so the estimate for those rows is taken with
        // the detached flag set and leaves the content out.
        const long estimate = cms.EstimateSize(signer, SignedCms::cptCmsBasic, c.digestOnly ? 1 : 0);
        if (c.digestOnly)
            cms.SignDigest(signer, SignedCms::cptCmsBasic, Array(ReadFile(Fixture("cms/data.sha256"))));
        else
            cms.Sign(signer, SignedCms::cptCmsBasic, 0);
        const std::string der = String(cms.Encode());
        EXPECT_GE(estimate, static_cast<long>(der.size()));
        EXPECT_TRUE(OpensslVerifies(der, c.digestOnly ? kContent : std::string(), "cmssign/pss-ca.pem", ""));
        const std::string printed = Openssl("cms -cmsout -print -inform DER -in '" + Write("pss.der", der) + "'");
        const size_t at = printed.find("signatureAlgorithm:");
        ASSERT_NE(std::string::npos, at);
        // The search starts at the signatureAlgorithm label, so an earlier mention of rsassaPss in
        // the printout cannot satisfy the check.
        EXPECT_NE(std::string::npos, printed.find("rsassaPss", at)) << printed.substr(at, 400);
    }
}
