/*
 * Checks the CRL class against fixture files, with the openssl command-line tool as the
 * independent source of expected values for the getters. Fixtures are read as DER through one
 * helper, and each test then works on the finished objects. Besides the getters, the tests look up
 * certificates among the revoked entries, compare and copy CRL objects, and pin the error code for
 * bad input. An object holding no CRL is a legal state here: it exports nothing, finds no
 * certificate and does not equal another empty object.
 */
#include <gtest/gtest.h>

#include <string>

#include "Crypt2TestSupport.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"

using namespace crypt2test;
using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::X509Certificate;
using QORCrypt2Lib::X509Crl;
using QORCrypt2Lib::X509CrlItem;

namespace {

X509Crl LoadCrl(const std::string& rel) {
    // The buffer is a local that dies on return, so the tests rely on the CRL object being usable
    // without it.
    const std::string der = ReadFile(Fixture(rel));
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

}  // namespace

TEST(CrlTest, GettersAgreeWithOpensslCrl) {
    for (const char* name : {"pki/root.crl.der", "pki/inter.crl.der", "crypt2/revoking.crl.der", "crypt2/v1.crl.der",
                             "crypt2/akid-issuer.crl.der"}) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        const std::string args = "crl -inform DER -in " + file + " -noout ";
        X509Crl crl = LoadCrl(name);
        // Stops here if nothing was loaded, because the comparisons below would then say nothing
        // about the getters.
        ASSERT_NE(nullptr, crl.GetX509Crl());
        const std::string dates = Openssl(args + "-lastupdate -nextupdate -dateopt iso_8601");
        EXPECT_EQ(IsoTime(After(dates, "lastUpdate")), crl.GetThisUpdate());
        EXPECT_EQ(IsoTime(After(dates, "nextUpdate")), crl.GetNextUpdate());
        EXPECT_EQ(After(Openssl(args + "-issuer -nameopt sep_comma_plus,sname,utf8"), "issuer"),
                  Narrow(crl.GetIssuerStringX500().c_str()));
        const std::string number = After(Openssl(args + "-crlnumber"), "crlNumber");
        // A CRL without a number must give empty strings in both forms, whether openssl prints
        // nothing or its placeholder.
        if (number.empty() || number == "<NONE>") {
            EXPECT_STREQ("", crl.GetCRLNumberHex().c_str());
            EXPECT_STREQ("", crl.GetCRLNumberDec().c_str());
        } else {
            // Where openssl writes the number with a 0x prefix, the prefix is dropped and the
            // digits upper-cased, so 0xff is compared as FF.
            EXPECT_EQ(number.substr(0, 2) == "0x" ? Upper(number.substr(2)) : number, crl.GetCRLNumberHex().c_str());
        }
        const std::string text = Openssl(args + "-text");
        EXPECT_NE(std::string::npos,
                  text.find(std::string("Signature Algorithm: ") + crl.GetSignatureAlgorithmName().c_str()));
        // The getter returns the encoded version field, which is one less than the version's name:
        // 0 for version 1 and 1 for version 2.
        EXPECT_EQ(text.find("Version 1 (0x0)") != std::string::npos ? 0 : 1, crl.GetVersion());
        const std::string sha1 = Openssl("dgst -sha1 -r " + file);
        // With -r the line starts with the digest and goes on with the file name. A SHA-1 digest
        // is 20 bytes, hence 40 hex digits.
        EXPECT_EQ(sha1.substr(0, 40), crl.GetSHA1HashHex().c_str());
        const std::string sha1Fingerprint = Openssl(args + "-fingerprint -sha1");
        // Only the first byte is compared, since the fingerprint has colons between bytes and a
        // longer piece of the plain hex string would not match.
        EXPECT_NE(std::string::npos, sha1Fingerprint.find(Upper(crl.GetSHA1HashHex().c_str()).substr(0, 2)));
    }
}

TEST(CrlTest, NumbersVersionsAndKeyIdentifiers) {
    X509Crl revoking = LoadCrl("crypt2/revoking.crl.der");
    EXPECT_STREQ("FF", revoking.GetCRLNumberHex().c_str());
    EXPECT_STREQ("255", revoking.GetCRLNumberDec().c_str());
    EXPECT_EQ(1, revoking.GetVersion());
    EXPECT_STREQ("sha256", revoking.GetHashAlgorithmName().c_str());
    X509Certificate ca(ReadFile(Fixture("crypt2/ca.pem")).c_str());
    // The key identifier is 20 bytes long, so its hex form has 40 digits.
    EXPECT_EQ(40u, revoking.GetAuthorityKeyIdStringHex().length());
    EXPECT_STREQ(ca.GetSubjectKeyIdStringHex().c_str(), revoking.GetAuthorityKeyIdStringHex().c_str());
    EXPECT_EQ(0u, LoadCrl("pki/inter.crl.der").GetAuthorityKeyId().GetSize()) << "no extension";
    X509Crl v1 = LoadCrl("crypt2/v1.crl.der");
    EXPECT_EQ(0, v1.GetVersion());
    EXPECT_EQ(nullptr, v1.GetCRLNumber());
    X509Crl akidIssuer = LoadCrl("crypt2/akid-issuer.crl.der");
    EXPECT_EQ(0u, akidIssuer.GetAuthorityKeyId().GetSize()) << "issuer and serial only";
    EXPECT_STREQ("", akidIssuer.GetAuthorityKeyIdStringHex().c_str());
}

TEST(CrlTest, RevokedEntriesAreFoundWithTimeAndReason) {
    X509Crl crl = LoadCrl("crypt2/revoking.crl.der");
    X509Certificate person(ReadFile(Fixture("crypt2/person.pem")).c_str());
    X509Certificate other(ReadFile(Fixture("crypt2/v1.pem")).c_str());
    EXPECT_TRUE(crl.IsPresent(person));
    EXPECT_FALSE(crl.IsPresent(other));
    X509CrlItem item;
    EXPECT_FALSE(crl.GetCrlItem(other, item));
    // After a failed lookup the item still reports -1, which keeps it apart from an entry with a
    // real reason code.
    EXPECT_EQ(-1, item.GetReason());
    ASSERT_TRUE(crl.GetCrlItem(person, item));
    EXPECT_EQ(1, item.GetReason()) << "keyCompromise";
    const std::string text =
        Openssl("crl -inform DER -in " + Fixture("crypt2/revoking.crl.der") + " -noout -text -dateopt iso_8601");
    // The label is 17 characters long, so at + 17 below is the first character of the date.
    const size_t at = text.find("Revocation Date: ");
    ASSERT_NE(std::string::npos, at);
    struct tm parts = {};
    ASSERT_NE(nullptr, strptime(text.substr(at + 17).c_str(), "%b %d %H:%M:%S %Y GMT", &parts));
    // The printed date is in GMT, so it is converted with timegm; mktime would shift it by the
    // local time zone.
    EXPECT_EQ(timegm(&parts), item.GetRevocationTime());

    X509Certificate empty;
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { crl.IsPresent(empty); }));
    X509Crl none;
    EXPECT_FALSE(none.IsPresent(person));
    // The certificate is checked even when there is no CRL to search, so an empty one is an error
    // and not a plain "not present".
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { none.IsPresent(empty); }));
}

TEST(CrlTest, EqualityCopiesAndEmptyObjects) {
    X509Crl a = LoadCrl("pki/root.crl.der");
    X509Crl b = LoadCrl("pki/root.crl.der");
    X509Crl c = LoadCrl("pki/inter.crl.der");
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.Equals(c));
    X509Crl empty;
    X509Crl empty2;
    EXPECT_FALSE(empty.Equals(empty2));
    EXPECT_FALSE(empty.Equals(a));
    EXPECT_EQ(0u, empty.Export().GetSize());
    // Hashing an empty object gives a normal 40-digit result instead of throwing.
    EXPECT_STREQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", empty.GetSHA1HashHex().c_str());
    EXPECT_STREQ(L"", empty.GetIssuerStringX500().c_str());
    // The source is on the heap so that it can be destroyed before the copy is used, which shows
    // that the copy keeps its CRL by itself.
    X509Crl* source = new X509Crl(a);
    X509Crl copy(*source);
    delete source;
    EXPECT_TRUE(copy.Equals(a));
    X509Crl fromObject(a.GetX509Crl());
    EXPECT_TRUE(fromObject.Equals(a));
    qorstd::QORArray<unsigned char> der = a.Export();
    // Export must give back the very bytes that were imported, not just an equivalent encoding.
    EXPECT_EQ(ReadFile(Fixture("pki/root.crl.der")),
              std::string(reinterpret_cast<const char*>(der.GetData()), der.GetSize()));
    // Going through a reference makes this a self-assignment; an operator that released its old
    // CRL first would lose it here.
    X509Crl& self = copy;
    copy = self;
    EXPECT_NE(nullptr, copy.GetX509Crl());
}

TEST(CrlTest, ImportErrors) {
    X509Crl crl;
    // The buffer is neither null nor empty, so it gets past the argument checks and fails in the
    // decoder, with a different code.
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { crl.Import(nullptr, 5); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([&] { crl.Import(junk, 0); }));
    EXPECT_EQ(CryptException::DecodingError, CryptCode([&] { crl.Import(junk, sizeof junk); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([] { X509Crl c(static_cast<const X509_CRL*>(nullptr)); }));
    EXPECT_EQ(CryptException::InvalidParameter, CryptCode([] { QORCrypt2Lib::X509CrlItem i(nullptr); }));
}
