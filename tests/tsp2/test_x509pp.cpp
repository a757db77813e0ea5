// The time-stamp library's certificate, name, key, digest, container and
// text classes (the shared x509pp layer instantiated with the library's
// policy), checked against the openssl CLI over the PKI fixture.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <string>
#include <vector>

#include "TspTestSupport.h"
#include "Utils.h"
#include "qortsp2/TspCertificate.h"
#include "qortsp2/TspContainers.h"
#include "qortsp2/TspHash.h"
#include "qortsp2/TspKey.h"
#include "qortsp2/TspName.h"

using namespace QORTsp2Lib;
using tsptest::CodeOf;
using tsptest::Fixture;
using tsptest::Shell;

namespace {

std::string Pki(const std::string& name) { return Fixture("pki/" + name); }

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF, and
// plain char may be signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Spaces go as well as colons because openssl indents an extension value, so an indented "AB:CD"
// comes out as "ABCD".
std::string StripColons(std::string s) {
    std::string out;
    for (char c : s)
        if (c != ':' && c != ' ') out += c;
    return out;
}

std::string P12Password() { return tsptest::ReadText(Pki("p12-password.txt")); }

// Widens byte by byte, which is right only for ASCII text; a UTF-8 sequence would turn into
// several wrong characters.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Takes the fixture's base name without an extension, so a table row can use one name for both its
// .pem and its .der file.
TspCertificate LoadPem(const std::string& name) {
    std::string pem = tsptest::ReadText(Pki(name + ".pem"));
    return TspCertificate(pem.c_str());
}

}  // namespace

// Each getter agrees with what openssl x509 prints for the same file.
TEST(TspCertificateTest, GettersAgreeWithOpensslX509) {
    // The expected values that openssl is not asked for. The keyUsage mask uses OpenSSL's bit
    // values: 0x06 is certificate signing (0x04) plus CRL signing (0x02), and 0xC0 is digital
    // signature (0x80) plus non-repudiation (0x40). An empty eku means the certificate must list
    // no extended key usage.
    struct Row {
        const char* name;
        bool ca;
        bool selfSigned;
        unsigned long keyUsage;
        const char* eku;
    };
    const Row rows[] = {
        {"root", true, true, 0x06, ""},
        {"inter", true, false, 0x06, ""},
        {"signer-rsa", false, false, 0xC0, ""},
        {"signer-ec", false, false, 0xC0, ""},
        {"tsa", false, false, 0xC0, "1.3.6.1.5.5.7.3.8"},
        {"ocsp", false, false, 0x80, "1.3.6.1.5.5.7.3.9"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string path = Pki(std::string(r.name) + ".pem");
        TspCertificate cert = LoadPem(r.name);
        // A fatal check, since the getters below would say nothing useful about a certificate that
        // did not load.
        ASSERT_NE(cert.m_pX509, nullptr);

        // The "serial=" prefix is added to the library's side, so the whole openssl line is
        // compared and both letter case and leading zeros count.
        EXPECT_EQ("serial=" + std::string(cert.GetSerialNumberStringHex().c_str()),
                  Shell("openssl x509 -noout -serial -in " + path));
        // openssl prints a heading and then the value, hence tail. It writes colon-separated upper
        // case where the getter gives plain lower case, so the openssl text is normalised before
        // the comparison.
        const std::string skid = Shell("openssl x509 -noout -ext subjectKeyIdentifier -in " + path + " | tail -1");
        EXPECT_EQ(Lower(StripColons(skid)), cert.GetSubjectKeyIdStringHex().c_str());
        // The value is on the second line, and some openssl releases put "keyid:" in front of it.
        // The sed removes the prefix where it is present and changes nothing otherwise.
        const std::string akid =
            Shell("openssl x509 -noout -ext authorityKeyIdentifier -in " + path + " | sed -n 2p | sed 's/keyid://'");
        EXPECT_EQ(Lower(StripColons(akid)), cert.GetAuthorityKeyIdStringHex().c_str());
        // The text dump names the signature algorithm twice, once inside the signed part and once
        // beside the signature, so grep stops at the first match.
        const std::string sigalg =
            Shell("openssl x509 -noout -text -in " + path + " | grep -m1 'Signature Algorithm' | sed 's/.*: //'");
        EXPECT_EQ(sigalg, cert.GetSignatureAlgorithmName().c_str());
        // Turns openssl's printed date into seconds since 1970, the form in which m_dtNotAfter is
        // compared. The cut drops the "notAfter=" label, and -u keeps the machine's time zone out
        // of the conversion.
        const std::string notAfter =
            Shell("date -u -d \"$(openssl x509 -noout -enddate -in " + path + " | cut -d= -f2)\" +%s");
        EXPECT_EQ(notAfter, std::to_string(static_cast<long long>(cert.m_dtNotAfter)));
        const std::string notBefore =
            Shell("date -u -d \"$(openssl x509 -noout -startdate -in " + path + " | cut -d= -f2)\" +%s");
        EXPECT_EQ(notBefore, std::to_string(static_cast<long long>(cert.m_dtNotBefore)));
        // Both sides must use the same RFC 2253 formatting, because the order of the attributes
        // and the escaping depend on the flags.
        EXPECT_EQ(Shell("openssl x509 -noout -subject -nameopt RFC2253 -in " + path),
                  "subject=" + tsptest::Narrow(cert.GetSubjectStringX500(XN_FLAG_RFC2253).c_str()));
        EXPECT_EQ(Shell("openssl x509 -noout -issuer -nameopt RFC2253 -in " + path),
                  "issuer=" + tsptest::Narrow(cert.GetIssuerStringX500(XN_FLAG_RFC2253).c_str()));

        // Export gives the DER that openssl wrote.
        std::vector<unsigned char> der = tsptest::ReadFile(Pki(std::string(r.name) + ".der"));
        TspArray<unsigned char> exported = cert.Export();
        EXPECT_EQ(std::vector<unsigned char>(exported.GetData(), exported.GetData() + exported.GetSize()), der);

        EXPECT_EQ(cert.IsCA(), r.ca);
        EXPECT_EQ(cert.IsSelfSigned(), r.selfSigned);
        EXPECT_EQ(cert.m_nKeyUsage, r.keyUsage);
        // The version field of X.509 counts from zero, so 2 means a version 3 certificate.
        EXPECT_EQ(cert.m_nVersion, 2);
        if (*r.eku) {
            // Fatal, so that GetAt(0) is not reached when the list is empty.
            ASSERT_EQ(cert.m_vExtendedKeyUsages.GetSize(), 1u);
            EXPECT_STREQ(cert.m_vExtendedKeyUsages.GetAt(0).c_str(), r.eku);
        } else {
            EXPECT_EQ(cert.m_vExtendedKeyUsages.GetSize(), 0u);
        }
        EXPECT_STREQ(cert.m_Subject.m_wszOrganization.c_str(), L"Pelmora Test");
        EXPECT_STREQ(cert.m_Subject.m_wszCountry.c_str(), L"CZ");
        EXPECT_FALSE(cert.HasPrivateKey());
    }
}

// Both shorter names are derived from the signature algorithm name by splitting at "With":
// sha256WithRSAEncryption gives "sha256" for the hash and "RSAEncryption" for the key. With no
// certificate loaded the getters answer "undefined" instead of an empty string.
TEST(TspCertificateTest, AlgorithmNamesAreCutAtWith) {
    TspCertificate rsa = LoadPem("signer-rsa");
    EXPECT_STREQ(rsa.GetHashAlgorithmName().c_str(), "sha256");
    EXPECT_STREQ(rsa.GetKeyAlgorithmName().c_str(), "RSAEncryption");
    TspCertificate empty;
    EXPECT_STREQ(empty.GetSignatureAlgorithmName().c_str(), "undefined");
    EXPECT_STREQ(empty.GetHashAlgorithmName().c_str(), "undefined");
}

// Queries on an object without a certificate must return empty or false and not throw; an
// exception from one of these calls would fail the test.
TEST(TspCertificateTest, EmptyObjectQueriesGiveEmptyResults) {
    TspCertificate c;
    EXPECT_TRUE(c.GetSubjectStringX500(0).empty());
    EXPECT_EQ(c.Export().GetSize(), 0u);
    EXPECT_TRUE(c.ExportPEM().empty());
    EXPECT_TRUE(c.GetSerialNumberStringDec().empty());
    EXPECT_FALSE(c.IsCA());
    TspCertificate other;
    // Two empty objects do not count as equal, so a true result from Equals cannot come from
    // comparing nothing with nothing.
    EXPECT_FALSE(c.Equals(other));
    EXPECT_TRUE(c != other);
    c.Verify(TspCertificate::tspVerifyTimeAndSignature, nullptr);  // only a warning
}

// Pins the order of work inside a load. Arguments are checked first, and a rejected argument
// leaves the loaded certificate in place. Once decoding starts the old certificate is given up, so
// a decoding error leaves the object empty.
TEST(TspCertificateTest, LoadFailuresKeepOrEmptyTheObject) {
    TspCertificate c = LoadPem("tsa");
    // These bytes have a valid pointer and length, so they pass the argument checks and are turned
    // down only by the ASN.1 decoder.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(CodeOf([&] { c.Import(junk, 0); }), kBadParameter);
    EXPECT_NE(c.m_pX509, nullptr);  // argument checks come first
    EXPECT_EQ(CodeOf([&] { c.ImportPEM(""); }), kBadParameter);
    // CodeOf yields just the error code, so the call is repeated here to read the detail text as
    // well.
    try {
        c.ImportPEM("");
    } catch (const TspException& e) {
        EXPECT_STREQ(e.GetDetail(), L"nCertSize=0");
    }
    EXPECT_EQ(CodeOf([&] { c.Import(junk, sizeof junk); }), kAsn1DecodingError);
    EXPECT_EQ(c.m_pX509, nullptr);
    // The BEGIN and END lines are in order and only the body is unreadable, which must be reported
    // as a Base64 error and not as an ASN.1 one.
    EXPECT_EQ(CodeOf([&] { c.ImportPEM("-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n"); }),
              kBase64DecodingError);
    // The cast picks the constructor that takes an X509 pointer; a bare nullptr could also match
    // the one that takes PEM text.
    EXPECT_EQ(CodeOf([] { TspCertificate x(static_cast<const X509*>(nullptr)); }), kBadParameter);
}

TEST(TspCertificateTest, CopyCompareAndVerify) {
    TspCertificate tsa = LoadPem("tsa");
    TspCertificate inter = LoadPem("inter");
    TspCertificate root = LoadPem("root");
    TspCertificate copy(tsa);
    EXPECT_TRUE(copy == tsa);
    // A self-assignment through an alias, as generic code makes one.
    const auto& copyAlias = copy;
    // Assignment must not release the certificate before copying from it, since here the source
    // and the target are the same object.
    copy = copyAlias;
    EXPECT_TRUE(copy == tsa);
    copy = root;
    EXPECT_TRUE(copy == root);
    // The parsed subject fields have to follow the assignment too; a stale m_Subject would still
    // show the name from the tsa certificate.
    EXPECT_STREQ(copy.m_Subject.m_wszCommonName.c_str(), L"Pelmora Test Root CA");
    // The tsa and signer-rsa certificates share an issuer but have different subjects, so the two
    // compare modes must give opposite answers for the same pair.
    EXPECT_TRUE(tsa.Compare(TspCertificate::tspCompareIssuer, LoadPem("signer-rsa")));
    EXPECT_FALSE(tsa.Compare(TspCertificate::tspCompareSubject, LoadPem("signer-rsa")));
    // The object is compared with itself, so the false result can only come from the unknown mode
    // 3.
    EXPECT_FALSE(tsa.Compare(static_cast<int>(3), tsa));

    // Verify reports failure by throwing, so returning normally is the check here. The issuer must
    // be the direct one: root stands higher in the same chain, but its key did not sign tsa, and
    // the next call fails for that reason.
    tsa.Verify(TspCertificate::tspVerifyTimeAndSignature, &inter);
    EXPECT_EQ(CodeOf([&] { tsa.Verify(TspCertificate::tspVerifyTimeAndSignature, &root); }),
              kCertificateSignatureInvalid);
    // Checking the signature needs the issuer's key, so a null issuer is a bad parameter; the
    // time-only mode below accepts it because it has no use for an issuer.
    EXPECT_EQ(CodeOf([&] { tsa.Verify(TspCertificate::tspVerifyTimeAndSignature, nullptr); }), kBadParameter);
    tsa.Verify(TspCertificate::tspVerifyTime, nullptr);
}

// PKCS#12 in the default and -legacy forms, with the password failures.
TEST(TspCertificateTest, Pkcs12Loading) {
    // Must stay alive and unchanged while the rows are in use, because they hold the pointer
    // returned by its c_str().
    const std::wstring good = Wide(P12Password());
    // A code of 0 means that nothing was thrown. The keyType is 3 for RSA and 6 for EC and is
    // compared only in rows that load; the failing rows just fill it with 0.
    struct Row {
        const char* file;
        const wchar_t* password;
        int code;
        int keyType;
    };
    // A missing password gives the same code as a wrong one, while a non-ASCII password has a code
    // of its own. The mac-rounds file fails alike with the right and the wrong password, so the
    // limit on the work has to apply before the password is judged.
    const Row rows[] = {
        {"signer-rsa.p12", good.c_str(), 0, 3},
        {"signer-rsa-legacy.p12", good.c_str(), 0, 3},
        {"signer-ec.p12", good.c_str(), 0, 6},
        {"signer-ec-legacy.p12", good.c_str(), 0, 6},
        {"signer-rsa.p12", L"wrong", kIncorrectPassword, 0},
        {"signer-rsa-legacy.p12", L"wrong", kIncorrectPassword, 0},
        {"signer-rsa.p12", nullptr, kIncorrectPassword, 0},
        {"signer-rsa.p12", L"p\u00e9lmora", kPasswordInvalidCharacters, 0},
        {"signer-rsa.pem", good.c_str(), kPkcs12DecodingError, 0},
        // Far more password-derivation work than any real file: refused at once.
        {"mac-rounds.p12", good.c_str(), kPkcs12ParsingError, 0},
        {"mac-rounds.p12", L"wrong", kPkcs12ParsingError, 0},
        {"key-rounds.p12", good.c_str(), kPkcs12ParsingError, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        std::vector<unsigned char> data = tsptest::ReadFile(Pki(r.file));
        TspCertificate cert;
        const int code = CodeOf([&] { cert.ImportPKCS12(data.data(), static_cast<long>(data.size()), r.password); });
        EXPECT_EQ(code, r.code);
        if (r.code == 0) {
            EXPECT_TRUE(cert.HasPrivateKey());
            ASSERT_NE(cert.m_pPrivateKey, nullptr);
            EXPECT_EQ(cert.m_pPrivateKey->GetKeyType(), r.keyType);
            EXPECT_FALSE(cert.GetSerialNumberStringHex().empty());
            // A copy must bring the private key along and not just the certificate.
            TspCertificate copy(cert);
            EXPECT_TRUE(copy.HasPrivateKey());
        } else {
            // A failed import must not leave a certificate behind, even if the file was partly
            // read.
            EXPECT_EQ(cert.m_pX509, nullptr);
        }
    }
}

// Walks the key classes through PEM and PKCS#12 input. The rules checked are that each class
// accepts only its own kind of key, that a failed load leaves no old key in place, and that type 0
// means no key is held.
TEST(TspKeyTest, PemAndPkcs12Keys) {
    const std::string rsaPem = tsptest::ReadText(Pki("signer-rsa.key"));
    const std::string ecPem = tsptest::ReadText(Pki("signer-ec.key"));
    TspKeyRSA rsa;
    rsa.ImportPEM(rsaPem.c_str(), nullptr);
    EXPECT_EQ(rsa.GetKeyType(), 3);
    // The length is in bytes: 256 stands for a 2048-bit modulus.
    EXPECT_EQ(rsa.GetLength(), 256);
    rsa.ImportPEM(rsaPem.c_str(), L"");  // unencrypted: any ASCII password reads it
    rsa.ImportPEM(rsaPem.c_str(), L"x");
    // The password's characters are checked even though this key is not encrypted and needs no
    // password.
    EXPECT_EQ(CodeOf([&] { rsa.ImportPEM(rsaPem.c_str(), L"\u00e9"); }), kPasswordInvalidCharacters);
    EXPECT_EQ(CodeOf([&] { rsa.ImportPEM(nullptr, nullptr); }), kBadParameter);

    // Loads a good key first, so that the null pointer after the next failure shows that the old
    // key was dropped.
    rsa.ImportPEM(rsaPem.c_str(), nullptr);
    EXPECT_EQ(CodeOf([&] { rsa.ImportPEM(ecPem.c_str(), nullptr); }), kUnableToReadPrivateKey);
    EXPECT_EQ(rsa.m_pKey, nullptr);
    EXPECT_EQ(rsa.GetKeyType(), 0);

    TspKeyEC ec;
    ec.ImportPEM(ecPem.c_str(), nullptr);
    EXPECT_EQ(ec.GetKeyType(), 6);
    // The temporary TspKeyRSA has loaded nothing, so its pointer is null and the EC object built
    // from it holds no key.
    TspKeyEC fromRsa(TspKeyRSA().m_pKey);
    EXPECT_EQ(fromRsa.GetKeyType(), 0);

    // A copy shares the key: it stays usable after the source is gone.
    TspKey* created = nullptr;
    {
        TspKeyEC source;
        source.ImportPEM(ecPem.c_str(), nullptr);
        // The block ends right after this call and destroys source, so CreateKey has to hold its
        // own reference to the key.
        created = TspKey::CreateKey(source.m_pKey);
    }
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->GetKeyType(), 6);
    // The caller owns the object that CreateKey returns and has to delete it.
    delete created;
    EXPECT_EQ(TspKey::CreateKey(nullptr), nullptr);

    const std::wstring good = Wide(P12Password());
    std::vector<unsigned char> p12 = tsptest::ReadFile(Pki("signer-rsa-legacy.p12"));
    TspKeyRSA fromP12;
    fromP12.ImportPKCS12(p12.data(), static_cast<long>(p12.size()), good.c_str());
    EXPECT_EQ(fromP12.GetKeyType(), 3);
    EXPECT_EQ(CodeOf([&] { fromP12.ImportPKCS12(p12.data(), static_cast<long>(p12.size()), L"bad"); }),
              kIncorrectPassword);
    EXPECT_EQ(CodeOf([&] { fromP12.ImportPKCS12(p12.data(), 0, good.c_str()); }), kBadParameter);
    // The container opens with this password, but the key inside is RSA. The mismatch gives the
    // same code as it does for PEM input.
    TspKeyEC ecFromRsaP12;
    EXPECT_EQ(CodeOf([&] { ecFromRsaP12.ImportPKCS12(p12.data(), static_cast<long>(p12.size()), good.c_str()); }),
              kUnableToReadPrivateKey);

    // Far more password-derivation work than any real key: refused at once.
    std::vector<unsigned char> macRounds = tsptest::ReadFile(Pki("mac-rounds.p12"));
    EXPECT_EQ(
        CodeOf([&] { fromP12.ImportPKCS12(macRounds.data(), static_cast<long>(macRounds.size()), good.c_str()); }),
        kPkcs12ParsingError);
    // The PEM path reports excessive work as an unreadable private key, whereas the PKCS#12 path
    // above calls it a parsing error.
    EXPECT_EQ(CodeOf([&] { rsa.ImportPEM(tsptest::ReadText(Pki("signer-rsa-5m.key")).c_str(), good.c_str()); }),
              kUnableToReadPrivateKey);
}

// An encrypted PEM key is read only through the given password: a wrong or
// missing one is the wrong-password error, never a terminal prompt.
TEST(TspKeyTest, EncryptedPemKeyNeverPrompts) {
    const std::string enc = std::string(PELMORA_FIXTURE_DIR) + "/../tsp2-enc.key";
    // Standard input comes from /dev/null, so openssl cannot sit waiting for input during the test
    // run.
    Shell("openssl pkey -in " + Pki("signer-rsa.key") + " -aes256 -passout pass:secret -out " + enc + " </dev/null");
    const std::string pem = tsptest::ReadText(enc);
    // Without this check a plain key would spoil the cases below: an unencrypted key loads with
    // any ASCII password, so the wrong-password results would test nothing.
    ASSERT_NE(pem.find("ENCRYPTED"), std::string::npos);
    TspKeyRSA key;
    key.ImportPEM(pem.c_str(), L"secret");
    EXPECT_EQ(key.GetKeyType(), 3);
    EXPECT_EQ(CodeOf([&] { key.ImportPEM(pem.c_str(), L"wrong"); }), kIncorrectPassword);
    EXPECT_EQ(CodeOf([&] { key.ImportPEM(pem.c_str(), nullptr); }), kIncorrectPassword);
    std::remove(enc.c_str());
}

// Checks each lookup in both directions and then the digest itself. Names are returned in upper
// case, such as "SHA256", yet the lookup by name also takes the lower-case form that the openssl
// command uses.
TEST(TspHashTest, TableAndDigestsAgreeWithOpensslDgst) {
    struct Row {
        int alg;
        const char* name;
        const char* oid;
        const char* dgst;
    };
    const Row rows[] = {{1, "SHA1", "1.3.14.3.2.26", "sha1"},
                        {2, "SHA224", "2.16.840.1.101.3.4.2.4", "sha224"},
                        {3, "SHA256", "2.16.840.1.101.3.4.2.1", "sha256"},
                        {4, "SHA384", "2.16.840.1.101.3.4.2.2", "sha384"},
                        {5, "SHA512", "2.16.840.1.101.3.4.2.3", "sha512"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_STREQ(TspHash::GetHashAlgorithmName(r.alg).c_str(), r.name);
        EXPECT_STREQ(TspHash::GetHashAlgorithmOid(r.alg).c_str(), r.oid);
        EXPECT_EQ(TspHash::GetHashAlgorithmByOID(r.oid), r.alg);
        EXPECT_EQ(TspHash::GetHashAlgorithmByName(r.dgst), r.alg);
        TspHash h(r.alg);
        // The message is fed in two pieces to show that the state carries over between calls: "a"
        // and then "bc" must give the digest of "abc".
        h.Update(reinterpret_cast<const unsigned char*>("a"), 1);
        h.Update(reinterpret_cast<const unsigned char*>("bc"), 2);
        // Starts with five bytes, a size that fits none of the digests, so Finish has to set the
        // size itself. The array named again covers the empty start.
        TspArray<unsigned char> out(5);
        h.Finish(out);
        // With -r openssl prints the hex digest first and the input name after a space, so the
        // first field is the digest.
        const std::string expect = Shell(std::string("printf abc | openssl dgst -") + r.dgst + " -r | cut -d' ' -f1");
        EXPECT_EQ(Utils::Bin2HexStr(out.GetData(), out.GetSize(), 1, nullptr), expect);
        // Reset makes the object usable again after Finish; the same message must then give the
        // same digest.
        h.Reset();
        h.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
        TspArray<unsigned char> again;
        h.Finish(again);
        EXPECT_TRUE(again == out);
    }
    // This OID names SHA-256 with RSA, a signature algorithm, and the lookup takes digest OIDs
    // only. The next two cases show that it forgives neither a leading space nor a hyphen in the
    // name.
    EXPECT_EQ(CodeOf([] { TspHash::GetHashAlgorithmByOID("1.2.840.113549.1.1.11"); }), kAlgorithmNotSupported);
    EXPECT_EQ(CodeOf([] { TspHash::GetHashAlgorithmByOID(" 1.3.14.3.2.26"); }), kAlgorithmNotSupported);
    EXPECT_EQ(CodeOf([] { TspHash::GetHashAlgorithmByName("SHA-384"); }), kAlgorithmNotSupported);
    EXPECT_EQ(CodeOf([] { TspHash::GetHashAlgorithmByName(nullptr); }), kBadParameter);
    // Outside the numbers 1 to 5 the table lookups return null or an empty string without
    // throwing, while constructing a TspHash with such a number throws.
    EXPECT_EQ(TspHash::GetHashEVP(0), nullptr);
    EXPECT_EQ(TspHash::GetHashEVP(-1), nullptr);
    EXPECT_TRUE(TspHash::GetHashAlgorithmName(0).empty());
    EXPECT_TRUE(TspHash::GetHashAlgorithmOid(6).empty());
    try {
        TspHash h(0);
        ADD_FAILURE();
    } catch (const TspException& e) {
        EXPECT_EQ(e.m_nErrorCode, kHashGenerationError);
        EXPECT_STREQ(e.GetDetail(), L"TspHash - Error loading Message Digest");
    }
}

// Builds names directly with OpenSSL, which allows cases that the certificates do not offer: a
// repeated attribute, non-ASCII text and a serial number with a prefix.
TEST(TspNameTest, AttributesPrintAndHash) {
    X509_NAME* name = X509_NAME_new();
    // The first -1 tells OpenSSL to measure the string, the second appends the entry at the end,
    // and the 0 puts it in a relative name of its own.
    auto add = [&](const char* field, const char* value) {
        X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value), -1, -1,
                                   0);
    };
    add("C", "CZ");
    add("OU", "First");
    add("OU", "Second");
    add("serialNumber", "QOR - 12345678");
    add("CN", "P\xC5\x99\xC3\xADklad");  // Příklad
    add("title", "Boss");
    TspName n(name);
    // With a repeated attribute the last value wins, so "Second" replaces "First".
    EXPECT_STREQ(n.m_wszOrganizationalUnit.c_str(), L"Second");
    // The field holds only what follows the "QOR - " prefix. A serial number without that prefix,
    // such as "CZ12345678" further down, leaves the field empty.
    EXPECT_STREQ(n.m_wszSerialNumber.c_str(), L"12345678");
    EXPECT_STREQ(n.m_wszCommonName.c_str(), L"P\u0159\u00edklad");
    EXPECT_TRUE(n.m_wszEmail.empty());

    unsigned char* der = nullptr;
    // Because der starts as null, OpenSSL allocates the buffer, and it has to be released with
    // OPENSSL_free. The expected hash covers the whole encoded name, not its printed text.
    const int len = i2d_X509_NAME(name, &der);
    unsigned char md[20];
    EVP_Digest(der, static_cast<size_t>(len), md, nullptr, EVP_sha1(), nullptr);
    OPENSSL_free(der);
    EXPECT_EQ(std::string(n.GetSHA1HashHex().c_str()), Utils::Bin2HexStr(md, 20, 1, nullptr));

    TspName copy(n);
    EXPECT_EQ(copy.GetStringX500(), n.GetStringX500());
    EXPECT_NE(std::wstring(copy.GetStringX500().c_str()).find(L"title=Boss"), std::wstring::npos);

    X509_NAME* other = X509_NAME_new();
    X509_NAME_add_entry_by_txt(other, "serialNumber", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("CZ12345678"), -1, -1, 0);
    TspName plain(other);
    EXPECT_TRUE(plain.m_wszSerialNumber.empty());
    X509_NAME_free(other);
    X509_NAME_free(name);

    TspName empty;
    EXPECT_TRUE(empty.GetStringX500().empty());
    EXPECT_EQ(empty.GetSHA1Hash().GetSize(), 0u);
    // Passing a null name is an error, unlike the default constructor, which makes a valid empty
    // object.
    EXPECT_EQ(CodeOf([] { TspName bad(static_cast<const X509_NAME*>(nullptr)); }), kBadParameter);
}

// The numbers are published: hosts store the status codes built from them and
// the C layer builds its messages from them. This table is the one place where
// they are written out; a renumbered name or a changed text fails here.
TEST(TspExceptionTest, PublishedNumbersAndTexts) {
    // Holds the constant, the literal it must equal and its text. The text is looked up by the
    // literal number, so each of the two can fail on its own.
    struct Row {
        int name;
        int number;
        const wchar_t* text;
    };
    const Row rows[] = {
        {kInternalError, 101, L"An internal error."},
        {kBadParameter, 102, L"Bad parameter value."},
        {kOutOfBounds, 103, L"Out of bounds."},
        {kOutOfMemory, 104, L"Out of memory."},
        {kCommunicationError, 105, L"Error while communicating with the server."},
        {kServerCertificateNotSet, 106, L"The server authentication certificate is not set."},
        {kNoTokenPresent, 107, L"No token was present."},
        {kHashNotCorrect, 108, L"Hash is not correct."},
        {kNonceNotCorrect, 109, L"Nonce is not correct."},
        {kPolicyNotCorrect, 110, L"Policy is not correct."},
        {kTimeNotNearSystemClock, 111, L"Time is not within five minutes of the system clock."},
        {kAlgorithmNotSupported, 112, L"Algorithm not supported."},
        {kAsn1EncodingError, 113, L"ASN.1 encoding error."},
        {kAsn1DecodingError, 114, L"ASN.1 decoding error."},
        {kUnableToReadPrivateKey, 115, L"Unable to read private key."},
        {kResponseSizeMismatch, 116, L"Response size mismatch."},
        {kUnexpectedResponse, 117, L"Unexpected response from server."},
        {kInvalidResponseStatus, 118, L"Invalid response status."},
        {kInvalidEncodedToken, 119,
         L"The content of the encodedToken buffer is not recognized as a valid encoded timestamp token."},
        {kNoTsaCertificate, 120, L"No TSA certificate present."},
        {kInvalidSignature, 121, L"Invalid signature."},
        {kSignatureVerificationError, 122, L"Signature verification error."},
        {kInitializationError, 123, L"Initialization error."},
        {kHttpServiceUnavailable, 124, L"HTTP(s) Service Unavailable - http status code 503."},
        {kHttpUnauthorized, 125, L"HTTP(s) Unauthorized - http status code 401."},
        {kHttpUnexpectedStatus, 126, L"HTTP(s) unexpected status code."},
        {kCommunicationTimeout, 127, L"Communication timeout expired."},
        {kBase64EncodingError, 128, L"Base64 encoding error."},
        {kBase64DecodingError, 129, L"Base64 decoding error."},
        {kPkcs12DecodingError, 130, L"PKCS12 decoding error."},
        {kPasswordInvalidCharacters, 131, L"Password contains invalid characters"},
        {kIncorrectPassword, 132, L"Incorrect password."},
        {kPkcs12ParsingError, 133, L"PKCS12 parsing error."},
        {kHashGenerationError, 134, L"Hash generation error."},
        {kCertificateNotTimeValid, 135,
         L"Certificate or one of the certificates in the certificate chain is not time valid."},
        {kCertificateSignatureInvalid, 136,
         L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
        {kUserActionAborted, 137, L"User action aborted."},
        {kHashSizeNotCorrect, 138, L"The hash size is not correct."},
        {kReplyTooLarge, 139, L"The reply of the server is larger than the client accepts."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        EXPECT_EQ(r.name, r.number);
        EXPECT_STREQ(TspException(r.number, nullptr).GetDescription(), r.text);
    }
    EXPECT_STREQ(TspException(kNoTimeStampClient, nullptr).GetDescription(), L"Unspecified error");
    // 140 is the first number after the table and must still give the generic text. A new error
    // with that number needs a row above and a change here.
    EXPECT_STREQ(TspException(140, nullptr).GetDescription(), L"Unspecified error");
}

// A null detail means there is none, while an empty string counts as a detail that is present.
TEST(TspExceptionTest, DescriptionsAndDetails) {
    TspException unknown(999, nullptr);
    EXPECT_STREQ(unknown.m_pwszDescription, L"Unspecified error");
    EXPECT_FALSE(unknown.HasDetail());
    TspException empty(kBadParameter, L"");
    EXPECT_TRUE(empty.HasDetail());
    EXPECT_STREQ(empty.m_pwszDescription, L"Bad parameter value.");
    TspException* original = new TspException(kHashSizeNotCorrect, L"x");
    TspException copy(*original);
    // The original is destroyed before the copy is read, so the copy must not depend on memory
    // that the original owned.
    delete original;
    EXPECT_STREQ(copy.m_pwszDescription, L"The hash size is not correct.");
    EXPECT_STREQ(copy.GetDetail(), L"x");
}

// Pins the growth, bounds and return values of the two containers, including the places where an
// index equal to the size is allowed and where it is not.
TEST(TspContainerTest, VectorAndArrayRules) {
    TspVector<StlString> v;
    EXPECT_EQ(CodeOf([&] { v.GetUpperBound(); }), kOutOfBounds);
    std::vector<size_t> capacities;
    for (int i = 0; i < 12; ++i) {
        v.Add(StlString("x"));
        capacities.push_back(v.GetCapacity());
    }
    // Room grows by one slot up to 8 and by two after that: the ninth Add raises it to 10, the
    // tenth fits, and the eleventh raises it to 12.
    EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 10, 12, 12}));
    // The vector holds 12 items here. Inserting at 12 is allowed and appends, whereas 13 would
    // leave a gap and is refused.
    EXPECT_EQ(CodeOf([&] { v.InsertAt(StlString("y"), v.GetSize() + 1); }), kOutOfBounds);
    v.InsertAt(StlString("z"), v.GetSize());
    size_t at = 0;
    EXPECT_TRUE(v.Find(StlString("z"), at, 0));
    EXPECT_EQ(at, 12u);
    EXPECT_FALSE(v.Find(StlString("q")));

    TspArray<unsigned char> a(reinterpret_cast<const unsigned char*>("abcd"), 4);
    // SetSize does not shrink an array: going from 4 to 2 is an error. Growing to 6 keeps the
    // content, and the new bytes read as zero.
    EXPECT_EQ(CodeOf([&] { a.SetSize(2); }), kBadParameter);
    a.SetSize(6);
    EXPECT_EQ(a.GetSize(), 6u);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(CodeOf([&] { a[6]; }), kOutOfBounds);
    TspArray<unsigned char> shorter(reinterpret_cast<const unsigned char*>("XY"), 2);
    // Copy overwrites from the front and leaves the rest alone, so "abcd" becomes "XYcd" and the
    // size stays 6.
    EXPECT_EQ(a.Copy(shorter), 2u);
    EXPECT_EQ(a[0], 'X');
    EXPECT_EQ(a[2], 'c');
    // Six items plus two make eight, so the 7 returned matches the index of the last item and not
    // the new size.
    EXPECT_EQ(a.Append(shorter), 7u);
    EXPECT_EQ(CodeOf([] { TspArray<unsigned char>().GetUpperBound(); }), kOutOfBounds);
}

TEST(TspUtilsTest, TextHelpers) {
    EXPECT_EQ(Utils::htoi("ff"), 255);
    EXPECT_EQ(Utils::htoi("FF"), 255);
    EXPECT_EQ(Utils::htoi("0x10"), 16);
    EXPECT_EQ(Utils::htoi(""), 0);
    std::vector<unsigned char> bytes;
    // With an odd number of digits the last one stands alone as a low half: "0A1b2" gives 0A, 1B
    // and 02.
    EXPECT_EQ(Utils::HexStr2Bin("0A1b2", bytes), 3);
    EXPECT_EQ(bytes, (std::vector<unsigned char>{0x0A, 0x1B, 0x02}));
    // The output vector is appended to and not cleared, and the result is its total size, so a
    // second call with the same text returns 6.
    EXPECT_EQ(Utils::HexStr2Bin("0A1b2", bytes), 6);
    const unsigned char b[] = {0x00, 0xAB, 0x10};
    EXPECT_EQ(Utils::Bin2HexStr(b, 3, 1, nullptr), "00ab10");
    // The third argument is the number of bytes in a group; the separator goes between groups, so
    // three bytes in pairs give "00ab:10".
    EXPECT_EQ(Utils::Bin2HexStr(b, 3, 2, ":"), "00ab:10");
    std::string out = "junk";
    Utils::Bignum2HexStr(b, 3, 1, out);
    EXPECT_EQ(out, "00 AB 10");
    // With true, a character outside ASCII makes the whole result empty; with false, it is written
    // as UTF-8.
    EXPECT_EQ(Utils::WideChar2String(L"\u00e9", true), "");
    EXPECT_EQ(Utils::WideChar2String(L"\u00e9", false), "\xC3\xA9");
    EXPECT_TRUE(Utils::MultiByte2WideChar("abc", "NO-SUCH-CODESET").empty());
    std::vector<std::string> parts;
    // The last argument decides whether empty parts are kept: 0 keeps the one after the final
    // comma and 1 drops it. The return value is 1 both times although the number of parts differs,
    // so it is not a count.
    EXPECT_EQ(Utils::SplitString("a,b,", ",", parts, 0), 1);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", ""}));
    parts.clear();
    EXPECT_EQ(Utils::SplitString("a,b,", ",", parts, 1), 1);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Utils::SplitString("", ",", parts, 1), 0);
    std::string s = "sha1WithRSAEncryption";
    Utils::CutRight(s, "With");
    EXPECT_EQ(s, "sha1");
    s = "abc  ";
    Utils::TrimRight(s, " ");
    EXPECT_EQ(s, "abc");
    s = "aabb";
    // The result is searched again after a replacement: "aabb" becomes "aab", which contains "ab"
    // once more and becomes "aa". RemoveSubstr below behaves the same way and ends with nothing.
    EXPECT_EQ(Utils::StringReplaceAll(s, "ab", "a"), "aa");
    s = "aabb";
    EXPECT_EQ(Utils::RemoveSubstr(s, "ab"), "");
    s = "xx";
    // Here the replacement contains the searched text, so searching the result again would go on
    // forever. Each original "x" is replaced once, which gives four.
    EXPECT_EQ(Utils::StringReplaceAll(s, "x", "xx"), "xxxx");  // ends
    const long zero = 0;
    // Zero is midnight at the start of 1970 in UTC, so false must mean that no local time zone is
    // applied.
    EXPECT_EQ(Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &zero, false), L"01.01.1970 00:00:00");
    EXPECT_EQ(Utils::ConvTime_t(&zero, false), L"19700101000000");
}

// Fuzzer finding: bytes that OpenSSL reads as a certificate but cannot encode
// again. Loading refuses them, so every loaded certificate can be copied.
TEST(TspCertificateTest, CertificateThatCannotBeEncodedIsRefused) {
    const std::vector<unsigned char> der =
        tsptest::ReadFile(std::string(PELMORA_SOURCE_DIR) + "/tests/tsp2/data/cert-not-reencodable.der");
    // An empty buffer would be refused for its zero size, and the failure would then point away
    // from the real cause.
    ASSERT_FALSE(der.empty());
    TspCertificate cert;
    EXPECT_EQ(CodeOf([&] { cert.Import(der.data(), static_cast<long>(der.size())); }), kAsn1DecodingError);
    // The refused import leaves an empty object, and copying that must not throw either.
    EXPECT_EQ(CodeOf([&] { TspCertificate copy(cert); }), 0);
}
