/*
 * Checks certificate and distinguished-name parsing against the fixtures in two ways: by running
 * the openssl command line on the same file and comparing its text, and by fixed expected values.
 * The tests turn a fixture name into a certificate object through one PEM loader, then read
 * getters, re-encode, compare or verify. Failures are checked through CryptCode, which turns a
 * call into an error code, with 0 expected when the call succeeds. Each test loads its own
 * certificates, so the tests share no state and can run in any order, but they need the fixture
 * files, and the comparisons with openssl need that tool.
 */
#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <map>
#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/x509/X509Certificate.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::QcStatement;
using QORCrypt2Lib::QcType;
using QORCrypt2Lib::X509Certificate;

namespace {

// Goes through the constructor that takes C text, so the PEM decoder runs in each test that uses
// this helper.
X509Certificate LoadPem(const std::string& rel) {
    const std::string pem = ReadFile(Fixture(rel));
    return X509Certificate(pem.c_str());
}

// The key-usage flags the library sets for each name openssl prints.
unsigned long UsageFromText(const std::string& text) {
    // The flags follow the bit order of the X.509 key usage field: the first eight bits fill the
    // low byte from 0x80 down, and the ninth, decipher only, lands in the next byte as 0x8000.
    const std::map<std::string, unsigned long> names = {
        {"Digital Signature", 0x80}, {"Non Repudiation", 0x40}, {"Key Encipherment", 0x20},
        {"Data Encipherment", 0x10}, {"Key Agreement", 0x08},   {"Certificate Sign", 0x04},
        {"CRL Sign", 0x02},          {"Encipher Only", 0x01},   {"Decipher Only", 0x8000}};
    unsigned long flags = 0;
    // Plain substring search is enough because no name here is contained in another. "Digital
    // Signature, CRL Sign" gives 0x80 | 0x02 = 0x82, and text without a known name gives 0, which
    // is what a certificate without the extension should report.
    for (const auto& n : names)
        if (text.find(n.first) != std::string::npos) flags |= n.second;
    return flags;
}

// Returns the value openssl prints for one extension. The first line is a heading such as "X509v3
// Key Usage: critical", so the text after the first newline is kept, joined into one line and cut
// of its leading spaces. A reply with no second line gives an empty string.
std::string ExtLine(const std::string& file, const std::string& ext) {
    std::string out = Openssl("x509 -in " + file + " -noout -ext " + ext);
    const size_t nl = out.find('\n');
    if (nl == std::string::npos) return std::string();
    std::string value = out.substr(nl + 1);
    value = Strip(value, '\n');
    // When nothing but spaces is left, find_first_not_of returns npos, which substr would reject
    // by throwing. Using the size instead is a legal start position and gives an empty string.
    return value.substr(value.find_first_not_of(' ') == std::string::npos ? value.size()
                                                                          : value.find_first_not_of(' '));
}

}  // namespace

// Every certificate of the test PKI read by the library and by openssl.
TEST(CertificateTest, GettersAgreeWithOpensslForThePki) {
    const char* const names[] = {"pki/root.pem", "pki/inter.pem",      "pki/signer-rsa.pem", "pki/signer-ec.pem",
                                 "pki/tsa.pem",  "pki/ocsp.pem",       "crypt2/person.pem",  "crypt2/v1.pem",
                                 "qcert/qc.pem", "qcert/qc-serial.pem"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        X509Certificate cert = LoadPem(name);
        // A failed ASSERT leaves the whole test, so the remaining names are not tried. The getters
        // below would have nothing to read without a certificate.
        ASSERT_NE(nullptr, cert.GetX509());

        EXPECT_EQ(After(Openssl("x509 -in " + file + " -noout -serial"), "serial"),
                  cert.GetSerialNumberStringHex().c_str());
        // Serial numbers can be longer than any built-in integer, so bc converts them. For example
        // serial=0A becomes "ibase=16; 0A" and prints 10. BC_LINE_LENGTH=0 stops bc from splitting
        // long numbers over several lines, which would break the comparison.
        const std::string decimal = Openssl("x509 -in " + file +
                                            " -noout -serial | cut -d= -f2 | "
                                            "(read h; echo \"ibase=16; $h\" | BC_LINE_LENGTH=0 bc)");
        // The pipeline yields nothing where bc is not installed; the decimal check is then skipped
        // instead of failing.
        if (!decimal.empty()) {
            EXPECT_EQ(decimal, cert.GetSerialNumberStringDec().c_str());
        }
        // These name options print short attribute names separated by commas without spaces, as in
        // "C=CZ,O=Pelmora Test", which is the form the library's X.500 string has to match
        // exactly.
        EXPECT_EQ(After(Openssl("x509 -in " + file + " -noout -subject -nameopt sep_comma_plus,sname,utf8"), "subject"),
                  Narrow(cert.GetSubjectStringX500(0).c_str()));
        EXPECT_EQ(After(Openssl("x509 -in " + file + " -noout -issuer -nameopt sep_comma_plus,sname,utf8"), "issuer"),
                  Narrow(cert.GetIssuerStringX500(0).c_str()));
        const std::string dates = Openssl("x509 -in " + file + " -noout -dates -dateopt iso_8601");
        EXPECT_EQ(IsoTime(After(dates, "notBefore")), cert.GetNotBefore());
        EXPECT_EQ(IsoTime(After(dates, "notAfter")), cert.GetNotAfter());
        // openssl prints the fingerprint as byte pairs with colons between them, so the colons go
        // and both sides are put in upper case before comparing.
        EXPECT_EQ(Strip(After(Openssl("x509 -in " + file + " -noout -fingerprint -sha1"), "sha1 Fingerprint"), ':'),
                  Upper(cert.GetSHA1HashHex().c_str()));
        EXPECT_EQ(Upper(Strip(ExtLine(file, "subjectKeyIdentifier"), ':')),
                  Upper(cert.GetSubjectKeyIdStringHex().c_str()));
        std::string akid = ExtLine(file, "authorityKeyIdentifier");
        // Some openssl releases put "keyid:" before the identifier and others print the bare
        // bytes. Dropping those six characters lets both forms match.
        if (akid.rfind("keyid:", 0) == 0) akid = akid.substr(6);
        EXPECT_EQ(Upper(Strip(akid, ':')), Upper(cert.GetAuthorityKeyIdStringHex().c_str()));
        EXPECT_EQ(UsageFromText(ExtLine(file, "keyUsage")), cert.GetKeyUsage());

        const std::string text = Openssl("x509 -in " + file + " -noout -text");
        EXPECT_NE(std::string::npos,
                  text.find(std::string("Signature Algorithm: ") + cert.GetSignatureAlgorithmName().c_str()));
        // The encoded version is one less than the printed one: version 1 is stored as 0 and
        // version 3 as 2. The fixtures in this list are expected to be one or the other.
        EXPECT_EQ(text.find("Version: 1 (0x0)") != std::string::npos ? 0 : 2, cert.GetVersion());
        const size_t bits = text.find("Public-Key: (");
        // Must hold before the next line, because adding 13 to npos would wrap round to a small
        // offset and read an unrelated number.
        ASSERT_NE(std::string::npos, bits);
        // 13 is the length of "Public-Key: (". std::stoi stops at the first non-digit, so "2048
        // bit)" gives 2048.
        const int keyBits = std::stoi(text.substr(bits + 13));
        // The search is case sensitive, so it finds the key type "rsaEncryption" but not a
        // signature name such as "sha256WithRSAEncryption". An EC key signed by an RSA issuer
        // therefore still counts as non-RSA.
        const bool rsa = text.find("rsaEncryption") != std::string::npos;
        // The library reports a length for RSA keys only; for other key types the expected answer
        // is 0, not the curve size.
        EXPECT_EQ(rsa ? keyBits : 0, cert.GetKeyLength());

        // Round trips through the library's own encodings.
        qorstd::QORArray<unsigned char> der = cert.Export();
        // The string is built with an explicit length because DER may contain zero bytes, at which
        // a C string would end.
        EXPECT_EQ(RunCommand("openssl x509 -in " + file + " -outform DER"),
                  std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize()));
        X509Certificate fromDer(der.GetData(), static_cast<long>(der.GetSize()));
        EXPECT_TRUE(fromDer.Equals(cert));
        X509Certificate fromPem(cert.ExportPEM().c_str());
        EXPECT_TRUE(fromPem.Equals(cert));
    }
}

// The expected hash and key names are the two sides of "With" in "sha256WithRSAEncryption", which
// is why the key algorithm reads "RSAEncryption" with capitals. An empty certificate answers with
// an empty OID and does not throw.
TEST(CertificateTest, AlgorithmNameParts) {
    X509Certificate rsa = LoadPem("pki/signer-rsa.pem");
    EXPECT_STREQ("sha256WithRSAEncryption", rsa.GetSignatureAlgorithmName().c_str());
    EXPECT_STREQ("1.2.840.113549.1.1.11", rsa.GetSignatureAlgorithmOID().c_str());
    EXPECT_STREQ("sha256", rsa.GetHashAlgorithmName().c_str());
    EXPECT_STREQ("RSAEncryption", rsa.GetKeyAlgorithmName().c_str());
    X509Certificate qc = LoadPem("qcert/qc.pem");
    EXPECT_STREQ("sha256WithRSAEncryption", qc.GetSignatureAlgorithmName().c_str());
    X509Certificate empty;
    EXPECT_STREQ("", empty.GetSignatureAlgorithmOID().c_str());
}

TEST(CertificateTest, ExtensionListsPseudonymAndNameTexts) {
    X509Certificate person = LoadPem("crypt2/person.pem");
    // The size is asserted first so that the indexing below stays in range.
    ASSERT_EQ(2u, person.GetExtendedKeyUsage().GetSize());
    EXPECT_STREQ("1.3.6.1.5.5.7.3.2", person.GetExtendedKeyUsage()[0].c_str()) << "clientAuth first";
    EXPECT_STREQ("1.3.6.1.5.5.7.3.1", person.GetExtendedKeyUsage()[1].c_str());
    EXPECT_STREQ("http://ocsp.example.test/b", person.GetOcspUrl().c_str()) << "the last OCSP entry wins";
    ASSERT_EQ(2u, person.GetCertificatePolicies().GetSize());
    EXPECT_STREQ("1.3.6.1.4.1.99999.1.1", person.GetCertificatePolicies()[0].c_str());
    EXPECT_TRUE(person.IsPseudonymous());
    EXPECT_STREQ(L"Agent Smith", person.GetSubjectName().GetPseudonym().c_str());
    EXPECT_STREQ(L"Second Unit", person.GetSubjectName().GetOrganizationalUnit().c_str());
    // This is the serialNumber attribute inside the subject name, a text field unrelated to the
    // certificate's own serial number.
    EXPECT_STREQ(L"12345678", person.GetSubjectName().GetSerialNumber().c_str());
    EXPECT_STREQ(L"CZ", person.GetSubjectName().GetCountry().c_str());
    EXPECT_STREQ(L"Pelmora Test CRL CA", person.GetIssuerName().GetCommonName().c_str());
    // The nine flags together make 0x80FF, so this certificate covers the whole table in
    // UsageFromText, including the one flag outside the low byte.
    EXPECT_EQ(0x80ul | 0x40 | 0x20 | 0x10 | 0x08 | 0x04 | 0x02 | 0x01 | 0x8000, person.GetKeyUsage());

    X509Certificate signer = LoadPem("pki/signer-rsa.pem");
    EXPECT_FALSE(signer.IsPseudonymous());
    EXPECT_STREQ(L"", signer.GetSubjectName().GetSerialNumber().c_str());
    EXPECT_STREQ("", signer.GetOcspUrl().c_str());

    // Version 1 certificates cannot carry extensions, so getters backed by an extension must
    // answer with zero or empty values and not throw.
    X509Certificate v1 = LoadPem("crypt2/v1.pem");
    EXPECT_EQ(0, v1.GetVersion());
    EXPECT_EQ(0u, v1.GetKeyUsage());
    EXPECT_EQ(0u, v1.GetSubjectKeyId().GetSize());
    EXPECT_EQ(0u, v1.GetExtendedKeyUsage().GetSize());
    EXPECT_STREQ("", v1.GetQorTwinId().c_str());

    X509Certificate serial = LoadPem("qcert/qc-serial.pem");
    EXPECT_STREQ(L"777", serial.GetSubjectName().GetSerialNumber().c_str());
}

TEST(CertificateTest, QualifiedStatementsAndTwinIdentifier) {
    X509Certificate qc = LoadPem("qcert/qc.pem");
    // This is a reference into qc, so qc has to outlive its use.
    const qorstd::QORVector<QcStatement>& statements = qc.GetQCStatements();
    ASSERT_EQ(4u, statements.GetSize());
    // The identifiers end in 1, 4, 6, 5: the list is expected in this order and not sorted by
    // identifier, so the indexes used below depend on it.
    EXPECT_STREQ("0.4.0.1862.1.1", statements[0].GetStatementId().c_str());
    EXPECT_STREQ("0.4.0.1862.1.4", statements[1].GetStatementId().c_str());
    EXPECT_STREQ("0.4.0.1862.1.6", statements[2].GetStatementId().c_str());
    EXPECT_STREQ("0.4.0.1862.1.5", statements[3].GetStatementId().c_str());
    // The detail object is reached through a base pointer. The cast gives null if statement 2 was
    // decoded as another kind, so the assertion checks the kind before the value is read.
    const QcType* type = dynamic_cast<const QcType*>(statements[2].GetInfo());
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(QcType::cptESign, type->GetCertificateType());
    ASSERT_NE(nullptr, statements[3].GetInfo());
    EXPECT_STREQ("0.4.0.1862.1.5", statements[3].GetInfo()->GetStatementId().c_str());
    EXPECT_TRUE(qc.HasQualifiedQcStatement());
    EXPECT_TRUE(qc.IsQorTwins());
    EXPECT_STREQ("TWIN-0042", qc.GetQorTwinId().c_str());

    // A copied statement keeps its kind and identifier.
    QcStatement copy(statements[3]);
    EXPECT_STREQ("0.4.0.1862.1.5", copy.GetInfo()->GetStatementId().c_str());
    // Assignment is checked apart from copy construction, here into an object that starts out
    // without a statement; the cast afterwards shows that the concrete type survived.
    QcStatement assigned;
    assigned = statements[2];
    EXPECT_EQ(QcType::cptESign, dynamic_cast<const QcType*>(assigned.GetInfo())->GetCertificateType());

    // Two types in one statement do not decode: the extension adds nothing.
    X509Certificate two = LoadPem("qcert/qc-twotypes.pem");
    EXPECT_EQ(0u, two.GetQCStatements().GetSize());
    X509Certificate plain = LoadPem("pki/signer-rsa.pem");
    EXPECT_FALSE(plain.HasQualifiedQcStatement());
    EXPECT_FALSE(plain.IsQorTwins());
}

TEST(CertificateTest, ComparisonsAndClassification) {
    X509Certificate root = LoadPem("pki/root.pem");
    X509Certificate inter = LoadPem("pki/inter.pem");
    X509Certificate rsa = LoadPem("pki/signer-rsa.pem");
    X509Certificate ec = LoadPem("pki/signer-ec.pem");
    X509Certificate qc = LoadPem("qcert/qc.pem");
    X509Certificate empty;
    EXPECT_TRUE(root.IsSelfSigned());
    EXPECT_FALSE(inter.IsSelfSigned());
    EXPECT_TRUE(inter.IsCA());
    EXPECT_FALSE(rsa.IsCA());
    // The two signers share an issuer but have different subjects and serials, so the first option
    // matches while the subject and issuer-and-serial options must tell them apart.
    EXPECT_TRUE(rsa.Compare(X509Certificate::cptIssuer, ec));
    EXPECT_FALSE(rsa.Compare(X509Certificate::cptSubject, ec));
    EXPECT_TRUE(rsa.Compare(X509Certificate::cptIssuerAndSerial, rsa));
    EXPECT_FALSE(rsa.Compare(X509Certificate::cptIssuerAndSerial, ec));
    EXPECT_TRUE(rsa.Compare(X509Certificate::cptCategory, ec)) << "two plain certificates";
    EXPECT_FALSE(rsa.Compare(X509Certificate::cptCategory, qc));
    EXPECT_TRUE(qc.Compare(X509Certificate::cptCategory, qc));
    EXPECT_FALSE(qc.Compare(X509Certificate::cptCategory, rsa));
    EXPECT_TRUE(qc.Compare(X509Certificate::cptTwinId, qc));
    // A certificate without a twin identifier does not match even itself; two missing identifiers
    // must not count as equal.
    EXPECT_FALSE(rsa.Compare(X509Certificate::cptTwinId, rsa));
    // A value outside the enumeration must give false and not fall through to some other
    // comparison.
    EXPECT_FALSE(rsa.Compare(static_cast<X509Certificate::cptCompareOption>(9), rsa));
    // Both directions are tried because a missing certificate can be on either side of the call.
    for (int option = 0; option <= 4; ++option) {
        EXPECT_FALSE(rsa.Compare(static_cast<X509Certificate::cptCompareOption>(option), empty)) << option;
        EXPECT_FALSE(empty.Compare(static_cast<X509Certificate::cptCompareOption>(option), rsa)) << option;
    }
    EXPECT_FALSE(rsa.IsQor());
    // Equality needs content on both sides, so an empty certificate is not equal even to itself.
    // Code that looks for duplicates cannot rely on Equals being reflexive.
    EXPECT_FALSE(empty.Equals(empty));
}

TEST(CertificateTest, EmptyCertificateAnswersEmpty) {
    X509Certificate empty;
    EXPECT_EQ(0u, empty.Export().GetSize());
    EXPECT_STREQ("", empty.ExportPEM().c_str());
    // This is the well-known SHA-1 of zero bytes: the hash is still computed over the empty
    // export. An empty X509Name differs and returns an empty string.
    EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", empty.GetSHA1HashHex().c_str());
    EXPECT_STREQ(L"", empty.GetSubjectStringX500(0).c_str());
    EXPECT_STREQ("", empty.GetSerialNumberStringHex().c_str());
    EXPECT_FALSE(empty.HasPrivateKey());
    EXPECT_FALSE(empty.HasQualifiedQcStatement());
    EXPECT_EQ(0u, empty.ExportPrivateKey().GetSize());
}

TEST(CertificateTest, LoadingErrors) {
    X509Certificate cert;
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    // A null pointer or zero length is reported as a bad parameter, apart from the decoding error
    // given for bytes that are present but are not a certificate.
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.Import(nullptr, 10); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.Import(junk, 0); }));
    EXPECT_EQ(CryptException::DecodingError, CryptCode([&] { cert.Import(junk, sizeof junk); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.ImportPEM(nullptr); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.ImportPEM(""); }));
    EXPECT_EQ(CryptException::Base64Decoding, CryptCode([&] { cert.ImportPEM("no certificate here"); }));
    // The cast selects the constructor taking an X509 pointer; a bare nullptr could match other
    // pointer overloads.
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([] { X509Certificate c(static_cast<const X509*>(nullptr)); }));
    EXPECT_EQ(CryptException::DecodingError, CryptCode([&] { X509Certificate c(junk, sizeof junk); }));
    // After all the failed imports the object still holds no certificate, so a failure leaves
    // nothing half loaded.
    EXPECT_EQ(nullptr, cert.GetX509());
}

TEST(CertificateTest, CopiesAreDeepAndSelfAssignmentKeepsTheCertificate) {
    X509Certificate* original = new X509Certificate(LoadPem("qcert/qc.pem"));
    X509Certificate copy(*original);
    EXPECT_NE(original->GetX509(), copy.GetX509());
    // Destroying the source first means that the reads below can succeed only if the copy owns its
    // own data.
    delete original;
    EXPECT_EQ(4u, copy.GetQCStatements().GetSize());
    EXPECT_STREQ("TWIN-0042", copy.GetQorTwinId().c_str());
    X509Certificate& self = copy;
    // An assignment that released the old certificate before copying from the source would lose it
    // here, since both are the same object.
    copy = self;
    EXPECT_NE(nullptr, copy.GetX509());
    EXPECT_STREQ("TWIN-0042", copy.GetQorTwinId().c_str());
}

TEST(CertificateTest, Pkcs12DefaultAndLegacyFormsCarryTheirKeys) {
    const std::string password = ReadFile(Fixture("pki/p12-password.txt"));
    for (const char* name :
         {"pki/signer-rsa.p12", "pki/signer-rsa-legacy.p12", "pki/signer-ec.p12", "pki/signer-ec-legacy.p12"}) {
        SCOPED_TRACE(name);
        const std::string p12 = ReadFile(Fixture(name));
        X509Certificate cert;
        cert.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                          password.c_str());
        EXPECT_TRUE(cert.HasPrivateKey());
        // The default and legacy files of one key share a PEM and a key file, so
        // "pki/signer-ec-legacy.p12" maps back to "pki/signer-ec".
        const std::string base =
            std::string(name).find("-ec") != std::string::npos ? "pki/signer-ec" : "pki/signer-rsa";
        EXPECT_TRUE(cert.Equals(LoadPem(base + ".pem")));
        // The key's public half equals what openssl derives from the key file.
        qortest::Bio out(BIO_new(BIO_s_mem()));
        ASSERT_EQ(1, PEM_write_bio_PUBKEY(out.get(), cert.GetPrivateKey()->GetKey()));
        // PEM text ends with a newline that the expected text lacks, so it is trimmed before the
        // comparison.
        std::string mine = qortest::MemBio(out.get());
        while (!mine.empty() && mine.back() == '\n') mine.pop_back();
        EXPECT_EQ(Openssl("pkey -in " + Fixture(base + ".key") + " -pubout"), mine);
        // A wide password gives the same.
        std::wstring wide(password.begin(), password.end());
        X509Certificate again;
        again.ImportPKCS12(reinterpret_cast<const unsigned char*>(p12.data()), static_cast<long>(p12.size()),
                           wide.c_str());
        EXPECT_TRUE(again.HasPrivateKey());
    }
}

TEST(CertificateTest, Pkcs12Errors) {
    const std::string p12 = ReadFile(Fixture("pki/signer-rsa.p12"));
    const std::string keysOnly = ReadFile(Fixture("crypt2/keys-only.p12"));
    const std::string password = ReadFile(Fixture("pki/p12-password.txt"));
    const auto* data = reinterpret_cast<const unsigned char*>(p12.data());
    X509Certificate cert;
    EXPECT_EQ(CryptException::IncorrectPassword,
              CryptCode([&] { cert.ImportPKCS12(data, static_cast<long>(p12.size()), "wrong"); }));
    // Starting one byte late breaks the outer structure. The password is wrong too, so this also
    // shows that decoding is judged before the password.
    EXPECT_EQ(CryptException::Pkcs12Decoding,
              CryptCode([&] { cert.ImportPKCS12(data + 1, static_cast<long>(p12.size()) - 1, "wrong"); }));
    // The password is right here; the container holds keys but no certificate, which is reported
    // as a parsing error and not as a password error.
    EXPECT_EQ(CryptException::Pkcs12Parsing, CryptCode([&] {
                  cert.ImportPKCS12(reinterpret_cast<const unsigned char*>(keysOnly.data()),
                                    static_cast<long>(keysOnly.size()), password.c_str());
              }));
    // The accented letter is outside ASCII, and the wide overload must refuse it with its own
    // error and not report a wrong password.
    EXPECT_EQ(CryptException::PasswordInvalidChars,
              CryptCode([&] { cert.ImportPKCS12(data, static_cast<long>(p12.size()), L"p\u00e1ss"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.ImportPKCS12(nullptr, 10, "x"); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.ImportPKCS12(data, 0, "x"); }));
}

TEST(CertificateTest, TimeValidityBoundsAndUnreadableDates) {
    X509Certificate cert = LoadPem("pki/signer-rsa.pem");
    const long before = static_cast<long>(cert.GetNotBefore());
    const long after = static_cast<long>(cert.GetNotAfter());
    // The result is -1 before the period, 0 inside and 1 after it. The start is inclusive and the
    // end exclusive: for a period from 100 to 200, 100 and 199 give 0, while 99 gives -1 and 200
    // gives 1.
    EXPECT_EQ(0, X509Certificate::CheckTimeValidity(cert.GetX509(), before));
    EXPECT_EQ(-1, X509Certificate::CheckTimeValidity(cert.GetX509(), before - 1));
    EXPECT_EQ(1, X509Certificate::CheckTimeValidity(cert.GetX509(), after));
    EXPECT_EQ(0, X509Certificate::CheckTimeValidity(cert.GetX509(), after - 1));

    // A notAfter that is no time at all must not pass as valid.
    qortest::Cert broken(X509_dup(cert.GetX509()));
    ASN1_TIME* garbage = ASN1_TIME_new();
    ASN1_STRING_set(garbage, "garbage", 7);
    // Marking the string as a UTC time makes the field look like a date by type, so that only
    // reading its content can reveal the problem.
    garbage->type = V_ASN1_UTCTIME;
    // The set1 call stores a copy, so the local object still has to be freed. The change goes to a
    // duplicate and leaves cert intact.
    X509_set1_notAfter(broken.get(), garbage);
    ASN1_TIME_free(garbage);
    // The same moment gave 0 with the readable date, so the result 1 comes from the damaged end
    // date alone.
    EXPECT_EQ(1, X509Certificate::CheckTimeValidity(broken.get(), before));
    EXPECT_EQ(CryptException::NotTimeValid, CryptCode([&] { cert.CheckTimeValidityThrow(broken.get(), before); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { cert.CheckTimeValidityThrow(nullptr, before); }));
}

TEST(CertificateTest, VerifyChecksPeriodAndIssuerSignature) {
    X509Certificate rsa = LoadPem("pki/signer-rsa.pem");
    X509Certificate inter = LoadPem("pki/inter.pem");
    X509Certificate root = LoadPem("pki/root.pem");
    X509Certificate expired = LoadPem("expired/expired.pem");
    EXPECT_EQ(0, CryptCode([&] { rsa.Verify(X509Certificate::cptVerifyTime, 0, nullptr); }));
    EXPECT_EQ(0, CryptCode([&] { rsa.Verify(X509Certificate::cptVerifySignature, 0, &inter); }));
    // The root did not sign this certificate directly, the intermediate did, so an ancestor
    // further up the chain is not accepted as issuer.
    EXPECT_EQ(CryptException::BadCertSignature,
              CryptCode([&] { rsa.Verify(X509Certificate::cptVerifySignature, 0, &root); }));
    // A signature check needs an issuer, while the time check above accepts null for it.
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { rsa.Verify(X509Certificate::cptVerifySignature, 0, nullptr); }));
    EXPECT_EQ(CryptException::NotTimeValid,
              CryptCode([&] { expired.Verify(X509Certificate::cptVerifyTime, 0, nullptr); }));
    // An invalid period skips the signature check: NotTimeValid, not InvalidParameter.
    EXPECT_EQ(CryptException::NotTimeValid,
              CryptCode([&] { expired.Verify(X509Certificate::cptVerifySignature, 0, nullptr); }));
    EXPECT_EQ(CryptException::NotTimeValid, CryptCode([&] {
                  // An explicit moment replaces the 0 passed above: the certificate that passed
                  // with 0 fails one second past its end date.
                  rsa.Verify(X509Certificate::cptVerifyTime, static_cast<long>(rsa.GetNotAfter()) + 1, nullptr);
              }));
}

// With no certificate to examine, the error must be a bad parameter and not an invalid period, so
// callers can tell the two apart.
TEST(CertificateTest, VerifyOfAnEmptyCertificateFails) {
    X509Certificate empty;
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([&] { empty.Verify(X509Certificate::cptVerifyTime, 0, nullptr); }));
}

TEST(NameTest, EmptyNamesAndCopies) {
    QORCrypt2Lib::X509Name empty;
    EXPECT_STREQ(L"", empty.GetStringX500().c_str());
    EXPECT_EQ(0u, empty.GetSHA1Hash().GetSize());
    EXPECT_STREQ("", empty.GetSHA1HashHex().c_str());
    EXPECT_EQ(0u, empty.Export().GetSize());
    EXPECT_FALSE(empty.Equals(empty));
    EXPECT_EQ(CryptException::InvalidParameter,
              CryptCode([] { QORCrypt2Lib::X509Name n(static_cast<const X509_NAME*>(nullptr)); }));

    X509Certificate cert = LoadPem("pki/signer-rsa.pem");
    // The name is copied into a separate object, and its encoding is then compared with the raw
    // subject bytes of the certificate.
    QORCrypt2Lib::X509Name copy = cert.GetSubjectName();
    EXPECT_TRUE(copy.Equals(cert.GetSubjectName()));
    EXPECT_EQ(cert.GetSubjectRaw().GetSize(), copy.Export().GetSize());
    // SHA-1 gives 20 bytes, and two hex digits for each make 40 characters.
    EXPECT_EQ(40u, copy.GetSHA1HashHex().length());
    EXPECT_STREQ(L"C=CZ,O=Pelmora Test,CN=Pelmora Test Signer RSA", copy.GetStringX500().c_str());
}
