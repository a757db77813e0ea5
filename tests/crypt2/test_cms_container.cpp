// Decoding SignedData, the attribute classes and the signature time-stamp.
#include <openssl/objects.h>

#include "CmsTestSupport.h"
#include "TsaServer.h"
#include "qorcrypt2/cms/MimeTypeAttribute.h"
#include "qorcrypt2/cms/SigningCertificateAttribute.h"
#include "qortsp2/HttpClient.h"
#include "qortsp2/TspClient.h"
#include "qortsp2/TspException.h"

using namespace QORCrypt2Lib;
using namespace cmstest;

namespace {

// Read during static initialisation, before main runs, so the fixture must be reachable from the
// start of the process.
const std::string kContent = ReadFile(Fixture("cms/data.bin"));

// Returned by value, so a test can change the hash or attach a client without affecting another
// test. No time-stamp client is set here; tests that sign with cptCmsTimeStamp set m_pTspClient
// themselves.
SignerCms RsaSigner() {
    SignerCms signer(Signer("pki/signer-rsa"));
    signer.m_eHashAlgorithm = CryptHash::cptHashSHA256;
    signer.m_eAttributes = SignerCms::cptAttributeSigningTime;
    signer.m_eIncludeCertificates = SignerCms::cptIncludeSigner;
    return signer;
}

}  // namespace

TEST(CmsContainerTest, DecodeKeepsOrReplacesTheContent) {
    const std::string attached = ReadFile(Fixture("cms/two.der"));
    // The constructor's content is what remains when the decoded message carries none of its own,
    // as with two.der.
    SignedCms detached(Array("given content"));
    detached.Decode(Array(attached));  // cades.der family is detached
    EXPECT_EQ(1, detached.IsDetached());
    EXPECT_EQ("given content", String(detached.GetContent()));
    EXPECT_EQ(2u, detached.GetSignerInfoCount());
    // With two signers the valid indexes are 0 and 1; index 2 yields nullptr rather than an
    // exception.
    EXPECT_EQ(nullptr, detached.GetSignerInfo(2));
    EXPECT_EQ(1, detached.GetVersion());

    SignedCms signedOne(Array(kContent));
    // The last argument is the detached flag. With 0 the content is embedded, so the decode below
    // has to replace "other" with kContent.
    signedOne.Sign(RsaSigner(), SignedCms::cptCmsBasic, 0);
    SignedCms cms(Array("other"));
    cms.Decode(signedOne.Encode());
    EXPECT_EQ(0, cms.IsDetached());
    EXPECT_EQ(kContent, String(cms.GetContent()));
    EXPECT_EQ("1.2.840.113549.1.7.1", std::string(cms.GetContentType().c_str()));
}

TEST(CmsContainerTest, BadInputFailsCleanly) {
    SignedCms cms;
    EXPECT_TRUE(cms.Encode().IsEmpty());
    EXPECT_EQ(0u, cms.GetSignerInfoCount());
    EXPECT_EQ(nullptr, cms.GetSignerInfo(0));
    // An empty array, a null pointer with a length and a pointer with length zero are argument
    // errors, reported as InvalidParameter before the bytes matter. Bytes that are present but
    // unusable give InvalidMessage instead.
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { cms.Decode(qorstd::QORArray<unsigned char>()); }));
    EXPECT_EQ(CryptException::InvalidParameter, crypt2test::CryptCode([&] { cms.Decode(nullptr, 4); }));
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { cms.Decode(reinterpret_cast<const unsigned char*>("x"), 0); }));
    // These five bytes are well-formed DER, a SEQUENCE holding INTEGER 1, but not a ContentInfo.
    // The case therefore tests the structure check and not just the DER parser.
    EXPECT_EQ(CryptException::InvalidMessage,
              crypt2test::CryptCode([&] { cms.Decode(Array("\x30\x03\x02\x01\x01")); }));
    // A failed decode leaves no CMS structure behind, and the same object must still accept the
    // valid token decoded next.
    EXPECT_EQ(nullptr, cms.GetCms());
    // A time-stamp token is a SignedData over TSTInfo and decodes.
    cms.Decode(Array(ReadFile(Fixture("tsa/token-sha1.der"))));
    EXPECT_EQ("1.2.840.113549.1.9.16.1.4", std::string(cms.GetContentType().c_str()));
    EXPECT_EQ(1u, cms.GetSignerInfoCount());
    // A SignedData over another content type is refused.
    const std::string nested = Write("nested.der", String(cms.Encode()));
    const std::string out = Scratch("nested-signed.der");
    // -econtent_type labels the payload as SignedData (1.7.2) instead of plain data, -nodetach
    // embeds it, and -binary keeps openssl from translating line endings in the DER input.
    RunCommand("openssl cms -sign -binary -nodetach -econtent_type 1.2.840.113549.1.7.2 -in '" + nested +
               "' -signer '" + Fixture("pki/signer-rsa.pem") + "' -inkey '" + Fixture("pki/signer-rsa.key") +
               "' -outform DER -out '" + out + "' 2>/dev/null");
    SignedCms other;
    EXPECT_EQ(CryptException::InvalidMessage, crypt2test::CryptCode([&] { other.Decode(Array(ReadFile(out))); }));
}

TEST(CmsContainerTest, SigningCertificateAttributeVersions) {
    const X509Certificate signer = Certificate("pki/signer-rsa");
    // SHA-1 selects the first attribute version (OID ending in 2.12) and the other algorithms the
    // second (2.47). cptHashNone falls back to SHA-256, hence its 32-byte hash. The name
    // comparison is case-sensitive, so the mixed spellings "sha1" and "SHA256" are part of what is
    // checked.
    struct Case {
        CryptHash::cptHashAlgorithm algorithm;
        const char* oid;
        const char* name;
        size_t hash;
    } cases[] = {{CryptHash::cptHashSHA1, "1.2.840.113549.1.9.16.2.12", "sha1", 20},
                 {CryptHash::cptHashSHA256, "1.2.840.113549.1.9.16.2.47", "SHA256", 32},
                 {CryptHash::cptHashSHA384, "1.2.840.113549.1.9.16.2.47", "sha384", 48},
                 {CryptHash::cptHashNone, "1.2.840.113549.1.9.16.2.47", "SHA256", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oid);
        qorstd::QORVector<X509Certificate> others;
        // The intermediate is passed as a further certificate, yet the decoded attribute must hold
        // a single reference, the signer's.
        others.Add(Certificate("pki/inter"));
        SigningCertificateAttribute built(signer, &others, c.algorithm);
        EXPECT_EQ(c.oid, std::string(built.GetOID().c_str()));
        // Building produces the encoded attribute but does not fill the parsed list. Reading the
        // references back takes a Decode, done here in a second object.
        EXPECT_TRUE(built.GetCertificates().IsEmpty());
        SigningCertificateAttribute decoded;
        decoded.Decode(built.Encode());
        ASSERT_EQ(1u, decoded.GetCertificates().GetSize());
        const SigningCertificate& ref = decoded.GetCertificates()[0];
        EXPECT_EQ(c.name, std::string(ref.m_sHashAlgorithm.c_str()));
        EXPECT_EQ(c.hash, ref.m_aHash.GetSize());
        ASSERT_NE(nullptr, ref.GetSerial());
        // std::stoull limits this check to serial numbers that fit an unsigned long long; a
        // fixture with a longer serial would make it throw.
        EXPECT_EQ(std::stoull(std::string(signer.GetSerialNumberStringDec().c_str())), *ref.GetSerial());
        // The value as openssl reads it: one entry, issuer and serial present.
        const std::string parsed =
            Openssl("asn1parse -inform DER -in '" + Write("attr.der", String(built.Encode())) + "'");
        EXPECT_EQ(1, CountOf(parsed, "Pelmora Test Intermediate CA"));
    }
    // Two references built the same way and left unfilled still compare unequal, so an empty
    // reference cannot pass for a match.
    SigningCertificate a(0), b(0);
    EXPECT_FALSE(a == b);
    EXPECT_EQ(CryptException::InvalidParameter, crypt2test::CryptCode([&] {
                  SigningCertificateAttribute(X509Certificate(), nullptr, CryptHash::cptHashSHA256);
              }));
    // A valid attribute of a different type. Decoding it fails, but the raw attribute has been
    // stored by then, which is why GetAttribute is not null afterwards.
    MimeTypeAttribute mime(L"text/plain");
    SigningCertificateAttribute wrong;
    EXPECT_EQ(CryptException::DecodingError, crypt2test::CryptCode([&] { wrong.Decode(mime.Encode()); }));
    EXPECT_NE(nullptr, wrong.GetAttribute());
}

TEST(CmsContainerTest, MimeTypeAttributeRoundTrip) {
    // The two non-ASCII letters make the round trip depend on a real character conversion; plain
    // ASCII text would survive a byte-by-byte copy.
    MimeTypeAttribute built(L"text/plain; charset=\u010de\u0161tina");
    EXPECT_TRUE(built.GetMimeType().empty());
    EXPECT_TRUE(built.IsSigned());
    MimeTypeAttribute decoded;
    decoded.Decode(built.Encode());
    EXPECT_EQ(std::wstring(L"text/plain; charset=\u010de\u0161tina"), decoded.GetMimeType().c_str());
    EXPECT_EQ(CryptException::EncodingError, crypt2test::CryptCode([&] { MimeTypeAttribute(L""); }));
    // The cast selects the text constructor; a bare nullptr would also fit the one taking an
    // X509_ATTRIBUTE pointer, used below.
    EXPECT_EQ(CryptException::InvalidParameter,
              crypt2test::CryptCode([&] { MimeTypeAttribute(static_cast<const wchar_t*>(nullptr)); }));
    // Another string type decodes to an empty text without failing.
    X509_ATTRIBUTE* ia5 = X509Attribute::CreateAttribute("0.4.0.1733.2.1", V_ASN1_IA5STRING,
                                                         reinterpret_cast<const unsigned char*>("a/b"), 3);
    MimeTypeAttribute other(ia5);
    EXPECT_TRUE(other.GetMimeType().empty());
    // A first value that is not a SEQUENCE has no value to hand out.
    EXPECT_EQ(CryptException::DecodingError, crypt2test::CryptCode([&] { X509Attribute::GetValue(ia5); }));
    // The test owns ia5 and frees it while `other` is still in scope, so MimeTypeAttribute must
    // not free the pointer it was given.
    X509_ATTRIBUTE_free(ia5);
    // Holding no attribute is not an error: GetValue returns an empty array here, unlike the
    // DecodingError above.
    EXPECT_TRUE(MimeTypeAttribute().GetValue().IsEmpty());
}

TEST(CmsContainerTest, UndecodableSignatureTimeStampFailsCleanly) {
    // A signer whose time-stamp token is no token: the decode fails with an
    // error, and the half-built attribute is released exactly once.
    SignedCms cms(Array(kContent));
    cms.Sign(RsaSigner(), SignedCms::cptCmsBasic, 1);
    // The get0 call returns a borrowed pointer into the structure held by cms, so the attribute
    // added through it appears in the next Encode. Unsigned attributes lie outside the signature,
    // so no new signing is needed.
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.GetCms()), 0);
    // The explicit length keeps the zero byte, at which a plain C string would end. The two bytes
    // are an empty SEQUENCE: valid DER, so the message still encodes, but no ContentInfo.
    const std::string notAToken("\x30\x00", 2);
    ASSERT_TRUE(CMS_unsigned_add1_attr_by_NID(si, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE, notAToken.data(),
                                              static_cast<int>(notAToken.size())));
    const qorstd::QORArray<unsigned char> der = cms.Encode();
    SignedCms decoded(Array(kContent));
    bool failed = false;
    // The token is parsed while the signer is being decoded, and the error may come from either
    // library, so both exception types count as the expected failure.
    try {
        decoded.Decode(der);
    } catch (const CryptException&) {
        failed = true;
    } catch (const QORTsp2Lib::TspException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
}

TEST(CmsContainerTest, SignatureTimeStampVerifiesWithOpenssl) {
    LocalTsa tsa;
    ASSERT_NE(0, tsa.server.Port());
    QORTsp2Lib::TspClient& client = tsa.client;
    SignerCms signer = RsaSigner();
    signer.m_pTspClient = &client;

    SignedCms cms(Array(kContent));
    cms.Sign(signer, SignedCms::cptCmsTimeStamp, 1);
    // Signing used SHA-256 for the request, yet the client must still report tspHashNone. If the
    // choice stuck, the SHA-384 signer further down would be stamped with SHA-256.
    EXPECT_EQ(QORTsp2Lib::TspHash::tspHashNone, client.GetHashAlgorithm()) << "a shared client keeps its setting";
    const std::string der = String(cms.Encode());
    EXPECT_TRUE(OpensslVerifies(der, kContent));
    const SignedCms::SignerInfo* info = cms.GetSignerInfo(0);
    ASSERT_EQ(1u, info->GetSignatureTimeStamps().GetSize());
    EXPECT_EQ(SignedCms::cptCmsTimeStamp, info->m_eCmsType);
    EXPECT_EQ(1, info->GetUnsignedAttrCount("1.2.840.113549.1.9.16.2.14"));
    // The string overload takes dotted OIDs; an attribute name such as "messageDigest" is
    // rejected. The next line checks that the NID and OID overloads count alike.
    EXPECT_EQ(CryptException::Internal, crypt2test::CryptCode([&] { info->GetUnsignedAttrCount("messageDigest"); }));
    EXPECT_EQ(info->GetSignedAttrCount(NID_pkcs9_contentType), info->GetSignedAttrCount("1.2.840.113549.1.9.3"));

    // The token covers the SHA-256 of the signature value.
    const qorstd::QORArray<unsigned char> value = info->GetSignatureTimeStamps()[0].GetValue();
    const std::string token = Write("sig-token.der", String(value));
    // With -r the hash comes first on the line, so the first 64 characters are the 32 bytes of
    // SHA-256 in hex.
    const std::string digest =
        Openssl("dgst -sha256 -hex -r '" + Write("sigvalue.bin", String(info->m_aSignature)) + "'").substr(0, 64);
    // -token_in is needed because the attribute holds a bare token, not a full time-stamp
    // response. The root is the trust anchor and the intermediate just helps to build the chain.
    const std::string out =
        RunCommand("openssl ts -verify -digest " + digest + " -in '" + token + "' -token_in -CAfile '" +
                   Fixture("pki/root.pem") + "' -untrusted '" + Fixture("pki/inter.pem") + "' 2>&1");
    EXPECT_NE(std::string::npos, out.find("Verification: OK")) << out;

    // Upgrading adds one more time-stamp to the signer.
    cms.Upgrade(SignedCms::cptCmsTimeStamp, &client);
    // Upgrade changes the CMS structure; parsing it again brings the SignerInfo objects into line.
    // The signer is then fetched anew instead of through the earlier `info` pointer.
    cms.ParseCms(cms.GetCms());
    EXPECT_EQ(2u, cms.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    const std::string before = String(cms.Encode());
    // Asking for a lower level than the message already has must change nothing, down to the
    // encoded bytes.
    cms.Upgrade(SignedCms::cptCmsBasic, &client);
    EXPECT_EQ(before, String(cms.Encode()));

    // A later request through the same client takes its own signer's digest,
    // not the one an earlier request used.
    SignerCms sha384 = RsaSigner();
    sha384.m_eHashAlgorithm = CryptHash::cptHashSHA384;
    sha384.m_pTspClient = &client;
    SignedCms other(Array(kContent));
    other.Sign(sha384, SignedCms::cptCmsTimeStamp, 1);
    ASSERT_EQ(1u, other.GetSignerInfo(0)->GetSignatureTimeStamps().GetSize());
    const std::string token384 =
        Write("sig-token384.der", String(other.GetSignerInfo(0)->GetSignatureTimeStamps()[0].GetValue()));
    EXPECT_NE(std::string::npos,
              Openssl("ts -reply -token_in -in '" + token384 + "' -text").find("Hash Algorithm: sha384"));
    EXPECT_EQ(QORTsp2Lib::TspHash::tspHashNone, client.GetHashAlgorithm());
}

TEST(CmsContainerTest, TimeStampForAnotherImprintIsNotEmbedded) {
    // The path makes the local server answer with a token whose imprint does not match the
    // request.
    LocalTsa tsa("/bad-imprint");
    ASSERT_NE(0, tsa.server.Port());
    QORTsp2Lib::TspClient& client = tsa.client;
    SignerCms signer = RsaSigner();
    signer.m_pTspClient = &client;
    SignedCms cms(Array(kContent));
    bool failed = false;
    try {
        cms.Sign(signer, SignedCms::cptCmsTimeStamp, 1);
    } catch (const QORTsp2Lib::TspException&) {
        failed = true;
    } catch (const CryptException&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    // The signer itself remains after the failed Sign, since GetSignerInfo(0) is dereferenced
    // here; it just carries no time-stamp attribute.
    EXPECT_EQ(0, cms.GetSignerInfo(0)->GetUnsignedAttrCount(NID_id_smime_aa_timeStampToken));
}

namespace {

// A small DER writer and reader, enough to take a SignedData apart and put
// it together again with other certificate and revocation choices.
std::string Tlv(unsigned char tag, const std::string& content) {
    std::string out(1, static_cast<char>(tag));
    const size_t n = content.size();
    // Lengths up to 127 fit in one byte. Longer ones get a count byte followed by the length, high
    // byte first: 300 gives 01 2C from the loop, then the prefix 82, so 82 01 2C.
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else {
        std::string len;
        for (size_t v = n; v != 0; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
        out += static_cast<char>(0x80 | len.size());
        out += len;
    }
    return out + content;
}

// The elements of a constructed value's content, each with its header.
std::vector<std::string> Elements(const std::string& content) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < content.size()) {
        // Expects complete DER with one-byte tags and definite lengths. For 82 01 2C, `bytes` is
        // 2, the length becomes (1 << 8) | 0x2C = 300 and the header 4, so the element spans 304
        // bytes.
        size_t header = 2, len = static_cast<unsigned char>(content[at + 1]);
        if (len & 0x80) {
            const size_t bytes = len & 0x7F;
            len = 0;
            for (size_t i = 0; i < bytes; ++i) len = (len << 8) | static_cast<unsigned char>(content[at + 2 + i]);
            header += bytes;
        }
        out.push_back(content.substr(at, header + len));
        at += header + len;
    }
    return out;
}

// The content of one TLV, without its header.
std::string ContentOf(const std::string& tlv) {
    size_t header = 2;
    if (static_cast<unsigned char>(tlv[1]) & 0x80) header += static_cast<unsigned char>(tlv[1]) & 0x7F;
    // Takes everything after the header, so the argument must be exactly one element with nothing
    // behind it.
    return tlv.substr(header);
}

std::string Oid(const char* dotted) {
    ASN1_OBJECT* object = OBJ_txt2obj(dotted, 1);
    unsigned char* der = nullptr;
    const int n = i2d_ASN1_OBJECT(object, &der);
    std::string out(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    ASN1_OBJECT_free(object);
    return out;
}

// An attribute certificate's body (what follows its SEQUENCE or implicit
// tag): holder, issuer, validity and one role attribute, signed by nobody.
std::string AttributeCertBody(const std::string& role) {
    const std::string name = Tlv(0x30, Tlv(0x31, Tlv(0x30, Oid("2.5.4.3") + Tlv(0x0C, "Pelmora AA"))));
    // The fields follow the order of AttributeCertificateInfo: version, holder, issuer, signature
    // algorithm, serial 42, validity, attributes. Tag A4 marks a directory name and 86 a URI,
    // which carries the role.
    const std::string info =
        Tlv(0x02, std::string(1, '\x01')) + Tlv(0x30, Tlv(0xA1, Tlv(0xA4, name))) +
        Tlv(0xA0, Tlv(0x30, Tlv(0xA4, name))) + Tlv(0x30, Oid("1.2.840.113549.1.1.11") + Tlv(0x05, "")) +
        Tlv(0x02, std::string(1, '\x2A')) + Tlv(0x30, Tlv(0x18, "20260101000000Z") + Tlv(0x18, "20360101000000Z")) +
        Tlv(0x30, Tlv(0x30, Oid("2.5.4.72") + Tlv(0x31, Tlv(0x30, Tlv(0xA1, Tlv(0x86, role))))));
    // The algorithm repeats the one inside `info`. In the BIT STRING the leading zero is the count
    // of unused bits, leaving a three-byte dummy signature; the explicit length keeps that zero.
    return Tlv(0x30, info) + Tlv(0x30, Oid("1.2.840.113549.1.1.11") + Tlv(0x05, "")) +
           Tlv(0x03, std::string("\x00\x01\x02\x03", 4));
}

// `der` (a ContentInfo with SignedData) with its certificate and revocation
// sets replaced by the given elements and the version set to `version`.
std::string Respliced(const std::string& der, const std::vector<std::string>& certs,
                      const std::vector<std::string>& crls, int version) {
    const std::vector<std::string> outer = Elements(ContentOf(der));
    // The inner ContentOf strips the explicit [0] wrapper and the outer one the SignedData
    // SEQUENCE, leaving the bare fields.
    const std::string signedData = ContentOf(ContentOf(outer[1]));
    const std::vector<std::string> fields = Elements(signedData);
    // Field 0, the old version, is replaced; 1 and 2 are the digest algorithms and the
    // encapsulated content. The signature covers none of the replaced parts, so it stays valid.
    // The version must fit one byte.
    std::string body = Tlv(0x02, std::string(1, static_cast<char>(version))) + fields[1] + fields[2];
    std::string certSet, crlSet;
    for (const std::string& c : certs) certSet += c;
    for (const std::string& c : crls) crlSet += c;
    // Both sets are optional, so an empty one is left out altogether. Elements go in as given,
    // unsorted, which lets the test check their order.
    if (!certSet.empty()) body += Tlv(0xA0, certSet);
    if (!crlSet.empty()) body += Tlv(0xA1, crlSet);
    // The signer infos come last whether or not the optional sets are present, so back() finds
    // them where a fixed index would not.
    body += fields.back();
    return Tlv(0x30, outer[0] + Tlv(0xA0, Tlv(0x30, body)));
}

}  // namespace

// OCSP responses carried as "other" revocation information and attribute
// certificates in the certificate set come out in order and byte for byte,
// beside an ordinary certificate and CRL; openssl reads the same SignedData
// and still verifies its signer.
TEST(CmsContainerTest, OcspResponsesAndAttributeCertificatesInsideSignedData) {
    SignedCms source(Array(kContent));
    source.Sign(RsaSigner(), SignedCms::cptCmsBasic, 1);
    const std::string signedDer = String(source.Encode());
    const std::string signerCert = ReadFile(Fixture("pki/signer-rsa.der"));
    const std::string crl = ReadFile(Fixture("pki/inter.crl.der"));
    const std::string good = ReadFile(Fixture("revocation/ocsp-good.der"));
    const std::string revoked = ReadFile(Fixture("revocation/ocsp-revoked.der"));
    const std::string v1 = AttributeCertBody("urn:role:one"), v2 = AttributeCertBody("urn:role:two");
    const char* kOcspFormat = "1.3.6.1.5.5.7.16.2";

    const std::string der =
        Respliced(signedDer, {signerCert, Tlv(0xA1, v1), Tlv(0xA2, v2)},
                  {crl, Tlv(0xA1, Oid(kOcspFormat) + good), Tlv(0xA1, Oid("1.2.3.4") + Tlv(0x30, "")),
                   Tlv(0xA1, Oid(kOcspFormat) + revoked)},
                  5);
    EXPECT_TRUE(OpensslVerifies(der, kContent));
    const std::string printed = Openssl("cms -cmsout -print -inform DER -in '" + Write("choices.der", der) + "'");
    EXPECT_EQ(3, CountOf(printed, "d.other:")) << printed;
    EXPECT_EQ(1, CountOf(printed, "d.v1AttrCert:"));
    EXPECT_EQ(1, CountOf(printed, "d.v2AttrCert:"));

    SignedCms cms;
    cms.Decode(Array(der));
    EXPECT_EQ(5, cms.GetVersion());
    ASSERT_EQ(2u, cms.GetOcspResponses().GetSize()) << "the unknown format is passed over";
    auto bytes = [](const QOROcsp2Lib::OcspResponse& r) {
        const auto der = r.Encode();
        return std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize());
    };
    EXPECT_EQ(good, bytes(cms.GetOcspResponses()[0]));
    EXPECT_EQ(revoked, bytes(cms.GetOcspResponses()[1]));
    ASSERT_EQ(2u, cms.GetAttributeCertificates().GetSize());
    // The decoder must turn the implicit tag back into a SEQUENCE: A1 or A2 becomes 30 while the
    // length and content stay the same.
    EXPECT_EQ(Tlv(0x30, v1), String(cms.GetAttributeCertificates()[0]));
    EXPECT_EQ(Tlv(0x30, v2), String(cms.GetAttributeCertificates()[1]));
    EXPECT_EQ(1u, cms.GetCertificates().GetSize());
    EXPECT_EQ(1u, cms.GetCrls().GetSize());
    ASSERT_EQ(1u, cms.GetSignerInfoCount());
    EXPECT_NE(nullptr, cms.GetSignerInfo(0)->GetCertificate().GetX509());

    // Without any choice both lists are empty; an OCSP choice that is no
    // OCSP response ends the decoding with an error and a cleared container.
    cms.Decode(Array(Respliced(signedDer, {signerCert}, {}, 1)));
    EXPECT_EQ(0u, cms.GetOcspResponses().GetSize());
    EXPECT_EQ(0u, cms.GetAttributeCertificates().GetSize());
    // The value is a SEQUENCE holding INTEGER 7, whereas an OCSP response begins with an
    // ENUMERATED status. Because the OID is the OCSP one, the entry cannot be passed over like the
    // unknown format above.
    const std::string broken =
        Respliced(signedDer, {signerCert}, {Tlv(0xA1, Oid(kOcspFormat) + Tlv(0x30, Tlv(0x02, "\x07")))}, 5);
    EXPECT_ANY_THROW(cms.Decode(Array(broken)));
    EXPECT_EQ(0u, cms.GetOcspResponses().GetSize());
}
