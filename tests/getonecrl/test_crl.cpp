// CRLs from `openssl ca -gencrl` against what `openssl crl -text` prints,
// PEM round trips, entry lookup, and the CRL library's helpers.
#include <gtest/gtest.h>

#include <openssl/x509v3.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "../ocsp2/revocation_test_util.h"
#include "CrlException.h"
#include "CrlLogger.h"
#include "Utils.h"
#include "X509Crl.h"
#include "qorgetonecrl/QORGetOneCrl.h"

using namespace QORGetOneCrlLib;
using namespace qortest;

namespace {

// The string with the DER bytes is gone once this returns, while the tests go on reading,
// exporting and searching the CRL. They rely on the object holding by itself whatever it needs
// from the buffer.
X509Crl FromFile(const std::string& name) {
    const std::string der = ReadFile(Rev(name));
    return X509Crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
}

// Turns the outcome of a call into a pair that one EXPECT_EQ can compare: the number and message
// of a CrlException, or 0 and an empty text when the action returns. An exception of another type
// is not caught here, so it leaves the test body and fails the test instead of being taken for an
// expected error.
std::pair<int, std::wstring> Failure(const std::function<void()>& action) {
    try {
        action();
    } catch (const CrlException& e) {
        return {e.GetErrorNumber(), e.GetErrorMessage().c_str()};
    }
    return {0, L""};
}

// The Failure of a number and detail.
std::pair<int, std::wstring> Failed(int code, const wchar_t* detail) { return {code, detail}; }

// The CRL with the string type of its issuer's countryName changed to a
// universal tag that is no string type (15).
std::string WithOddIssuerString(std::string der) {
    const std::string country("\x06\x03\x55\x04\x06\x13", 6);
    const size_t at = der.find(country);
    EXPECT_NE(at, std::string::npos);
    // Offsets 0 to 4 are the OID, so offset 5 is the tag of the string value. One byte replaces
    // one byte, so the enclosing DER lengths stay right and the string type is what the import has
    // to object to.
    der[at + 5] = 0x0F;
    return der;
}

// BN_bn2hex returns a buffer of its own, which is copied before it goes back to OPENSSL_free. The
// digits are upper case and padded to whole bytes, the form in which the library's serial numbers
// are compared.
std::string BigHex(const BIGNUM* bn) {
    char* t = BN_bn2hex(bn);
    std::string s(t);
    OPENSSL_free(t);
    return s;
}

// A CRL signed by the test CA; without nextUpdate when next is 0; with one
// entry whose revocation date text is given as it is.
std::string MakeCrl(time_t next, const char* entryDate) {
    Cert ca = LoadCert("revocation/ca.pem");
    Key key = LoadKey("revocation/ca.key");
    X509_CRL* crl = X509_CRL_new();
    // The field holds the version less one, so 1 makes a v2 CRL.
    X509_CRL_set_version(crl, 1);
    X509_CRL_set_issuer_name(crl, X509_get_subject_name(ca.get()));
    // One ASN1_TIME serves both dates. The set1 calls copy it, so it can be set again to
    // nextUpdate below and is still freed here at the end.
    ASN1_TIME* t = ASN1_TIME_set(nullptr, time(nullptr));
    X509_CRL_set1_lastUpdate(crl, t);
    if (next != 0) {
        ASN1_TIME_set(t, next);
        X509_CRL_set1_nextUpdate(crl, t);
    }
    if (entryDate != nullptr) {
        X509_REVOKED* r = X509_REVOKED_new();
        ASN1_INTEGER* serial = ASN1_INTEGER_new();
        ASN1_INTEGER_set(serial, 0x4242);
        X509_REVOKED_set_serialNumber(r, serial);
        ASN1_TIME* d = ASN1_TIME_new();
        // ASN1_STRING_set copies the text without reading it as a date, so a month 13 gets into
        // the CRL; the length -1 means up to the terminating zero. It does not set the type
        // either, so the next line marks the four-digit-year form as GeneralizedTime.
        ASN1_STRING_set(d, entryDate, -1);
        d->type = V_ASN1_GENERALIZEDTIME;
        X509_REVOKED_set_revocationDate(r, d);
        // The add0 call hands the entry over, and X509_CRL_free releases it with the CRL. The
        // serial and the date were copied into the entry by their setters, so those two are freed
        // here.
        X509_CRL_add0_revoked(crl, r);
        ASN1_INTEGER_free(serial);
        ASN1_TIME_free(d);
    }
    // Signing comes after the last field is set, since the signature covers the encoded fields and
    // a later change would not be covered by it.
    X509_CRL_sign(crl, key.get(), EVP_sha256());
    unsigned char* der = nullptr;
    // Given a null pointer, i2d allocates the buffer itself. The bytes are copied with their
    // length, as DER may contain zero bytes, before the buffer is freed.
    const int n = i2d_X509_CRL(crl, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    ASN1_TIME_free(t);
    X509_CRL_free(crl);
    return out;
}

}  // namespace

TEST(X509CrlTest, FieldsAgreeWithOpensslText) {
    // The v2 and the v1 fixture run through the same checks, each against its own saved text.
    // TextValues(...).at(0) throws when a label is missing, and TextTime gives -2 for a date it
    // can't read, so a changed text format shows up as a failure and not as a match.
    for (const char* name : {"crl-v2", "crl-v1"}) {
        SCOPED_TRACE(name);
        const std::string text = ReadFile(Rev(std::string(name) + ".txt"));
        const X509Crl crl = FromFile(std::string(name) + ".der");
        EXPECT_EQ(crl.GetVersion(), text.find("Version 2 (0x1)") != std::string::npos ? 1 : 0);
        EXPECT_EQ(crl.GetThisUpdate(), TextTime(TextValues(text, "Last Update").at(0)));
        EXPECT_EQ(crl.GetNextUpdate(), TextTime(TextValues(text, "Next Update").at(0)));
        EXPECT_EQ(Narrow(crl.GetIssuerStringX500().c_str()), CompactName(TextValues(text, "Issuer").at(0)));
        EXPECT_EQ(std::string(crl.GetSignatureAlgorithmName().c_str()), TextValues(text, "Signature Algorithm").at(0));
        EXPECT_EQ(std::string(crl.GetHashAlgorithmName().c_str()), "ecdsa-with-SHA256");

        const std::vector<std::string> serials = TextValues(text, "Serial Number");
        const std::vector<std::string> dates = TextValues(text, "Revocation Date");
        // An ASSERT, because the loop below uses one index for the CRL's entries and for the two
        // lists read from the text. With differing counts it would run past the end of a list.
        ASSERT_EQ(crl.GetRevokedCount(), serials.size());
        for (size_t i = 0; i < serials.size(); ++i) {
            const X509CrlEntry e = crl.GetRevokedEntry(i);
            // The text may show a serial with an odd number of digits while the library writes
            // whole bytes, so "ABC" is compared as "0ABC".
            EXPECT_EQ(std::string(e.m_szSerialHex.c_str()), (serials[i].size() % 2 ? "0" : "") + Upper(serials[i]));
            EXPECT_EQ(e.m_dtRevocationDate, TextTime(dates[i]));
        }
        const std::string der = ReadFile(Rev(std::string(name) + ".der"));
        const qorstd::QORArray<unsigned char> exported = crl.Export();
        // The string is built from pointer and size so that zero bytes count too. Export has to
        // return the very bytes that were imported, not merely an equivalent encoding.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(exported.GetData()), exported.GetSize()), der);
        const qorstd::QORArray<unsigned char> issuerDer = crl.GetIssuer().Export();
        EXPECT_EQ(issuerDer.GetSize(), crl.GetIssuerDER().GetSize());
    }
    const std::string v2text = ReadFile(Rev("crl-v2.txt"));
    const X509Crl v2 = FromFile("crl-v2.der");
    // The same number in two bases: 0x1A2B is 4096 + 10 * 256 + 2 * 16 + 11 = 6699. The search in
    // the text confirms that openssl prints that decimal value on a line of its own.
    EXPECT_EQ(std::string(v2.GetCRLNumberHex().c_str()), "1A2B");
    EXPECT_EQ(std::string(v2.GetCRLNumberDec().c_str()), "6699");
    EXPECT_NE(v2text.find("\n                6699\n"), std::string::npos);
    std::string aki;
    {
        // TextValues reads a value from the line of its label, but the key identifier stands on
        // the line after its heading. The inner getline therefore moves on to that next line and
        // keeps it.
        std::istringstream in(v2text);
        std::string line;
        while (std::getline(in, line))
            if (line.find("Authority Key Identifier") != std::string::npos) std::getline(in, aki);
    }
    // The indentation goes first, then the colons, and the digits become lower case: "AB:CD" turns
    // into "abcd". Nothing else is taken out, so the line must hold bare hex pairs. The 40 digits
    // checked below are a 20-byte key identifier.
    aki.erase(0, aki.find_first_not_of(' '));
    std::string akiHex;
    for (char c : aki)
        if (c != ':') akiHex += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(std::string(v2.GetAuthorityKeyIdStringHex().c_str()), akiHex);
    EXPECT_EQ(v2.GetAuthorityKeyIdStringHex().length(), 40u);
    EXPECT_STREQ(v2.GetIssuer().m_wszCommonName.c_str(), L"Pelmora Revocation CA");
    EXPECT_STREQ(v2.GetIssuer().m_wszCountry.c_str(), L"CZ");

    // A v1 CRL has no extensions, so it has neither a CRL number nor a key identifier. Their
    // absence reads as a null pointer or an empty string, not as zero and not as an exception.
    const X509Crl v1 = FromFile("crl-v1.der");
    EXPECT_EQ(v1.GetVersion(), 0);
    EXPECT_EQ(v1.GetCRLNumber(), nullptr);
    EXPECT_TRUE(v1.GetCRLNumberHex().empty());
    EXPECT_TRUE(v1.GetCRLNumberDec().empty());
    EXPECT_TRUE(v1.GetAuthorityKeyIdStringHex().empty());
}

TEST(X509CrlTest, RevokedLookup) {
    const X509Crl crl = FromFile("crl-v2.der");
    // The row -0x1003 has the magnitude of a revoked serial and must still not be found, so the
    // sign takes part in the lookup. Reason -1 on 0x1004 means the entry gives no reason. For
    // serials that are not found the reason column is not read.
    const struct {
        long serial;
        bool found;
        int reason;
    } rows[] = {{0x1003, true, 1}, {0x1004, true, -1}, {0x1005, false, 0}, {-0x1003, false, 0}, {0, false, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.serial);
        BIGNUM* bn = BN_new();
        // BN_set_word takes an unsigned word and clears the sign, so the magnitude goes in first
        // and the sign after it.
        BN_set_word(bn, static_cast<BN_ULONG>(row.serial < 0 ? -row.serial : row.serial));
        BN_set_negative(bn, row.serial < 0);
        // The reason starts at -7, a value no row expects. The comparison below can therefore pass
        // only if FindRevoked filled in the entry.
        X509CrlEntry entry{qorstd::QORString(""), 0, -7};
        EXPECT_EQ(crl.FindRevoked(bn, &entry), row.found);
        if (row.found) {
            EXPECT_EQ(entry.m_nReason, row.reason);
            EXPECT_EQ(std::string(entry.m_szSerialHex.c_str()), BigHex(bn));
        }
        BN_free(bn);
    }
    // A copy has its own index over its own entries.
    X509Crl copy;
    copy = crl;
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, 0x1003);
    EXPECT_TRUE(copy.FindRevoked(serial));
    ASN1_INTEGER_free(serial);
    // The fixture has two entries, at 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(Failure([&] { crl.GetRevokedEntry(2); }).first, kOutOfBounds);
}

TEST(X509CrlTest, PemRoundTripAndFormatErrors) {
    const X509Crl crl = FromFile("crl-v2.der");
    const qorstd::QORString pem = crl.ExportPEM();
    X509Crl back;
    back.ImportPEM(pem);
    EXPECT_TRUE(back == crl);
    // An independent reader accepts what was written.
    TempDir dir;
    WriteFile(dir.path() + "/out.pem", pem.c_str());
    int status = -1;
    const std::string text = RunCommand("openssl crl -noout -text -in " + dir.path() + "/out.pem", &status);
    EXPECT_EQ(status, 0);
    // The whole printout must equal the saved text, so the openssl command that runs here has to
    // print in the same format as the one that made the fixture.
    EXPECT_EQ(text, ReadFile(Rev("crl-v2.txt")));
    // A CRL that was never filled exports as the two marker lines with nothing between them, and
    // does not throw.
    EXPECT_STREQ(X509Crl().ExportPEM().c_str(), "-----BEGIN X509 CRL-----\n-----END X509 CRL-----");

    // The BEGIN line is 24 characters and its newline makes 25; the END line is 22 and has no
    // newline after it. What remains is the base64 text with its last line break, so the rows
    // below can put other markers around it.
    const std::string body = std::string(pem.c_str()).substr(25, std::string(pem.c_str()).size() - 25 - 22);
    // Each row breaks one stage of the import: the markers, the base64 text, then the ASN.1. An
    // empty body passes the marker check and fails with the same detail as importing a null
    // pointer. "MII" is three characters, not a full group of four, while the "not a CRL" row has
    // complete padded groups and so gets as far as the ASN.1 decoder. An empty detail is compared
    // as well: those exceptions carry no message.
    const struct {
        const char* label;
        std::string text;
        int code;
        const wchar_t* detail;
    } rows[] = {
        {"leading lines", "some text\n" + std::string(pem.c_str()), 0, L""},
        {"empty", "", kBadParameter, L"crl is empty"},
        {"no BEGIN", body + "-----END X509 CRL-----", kBadParameter, L"Format of CRL-PEM is invalid."},
        {"no END", "-----BEGIN X509 CRL-----\n" + body, kBadParameter, L"Format of CRL-PEM is invalid."},
        {"END before BEGIN", "-----END X509 CRL-----\n" + body + "-----BEGIN X509 CRL-----\n", kBadParameter,
         L"Format of CRL-PEM is invalid."},
        {"empty body", "-----BEGIN X509 CRL-----\n-----END X509 CRL-----", kBadParameter, L"pCrl=NULL"},
        {"unpadded partial group", "-----BEGIN X509 CRL-----\nMII\n-----END X509 CRL-----", kBase64DecodingError, L""},
        {"not a CRL", "-----BEGIN X509 CRL-----\nMIIBAA==\n-----END X509 CRL-----", kAsn1DecodingError, L""},
    };
    for (const auto& row : rows) {
        X509Crl c;
        const auto f = Failure([&] { c.ImportPEM(qorstd::QORString(row.text.c_str())); });
        EXPECT_EQ(f.first, row.code) << row.label;
        EXPECT_EQ(f.second, std::wstring(row.detail)) << row.label;
    }
}

TEST(X509CrlTest, ImportFailuresAndEquality) {
    const time_t month = time(nullptr) + 30 * 86400;
    // The first row shows that what MakeCrl builds can be imported, so the second fails for its
    // missing nextUpdate and nothing else. The garbage bytes are a well-formed SEQUENCE holding
    // one INTEGER, which means the refusal is about the structure of a CRL, not about broken DER.
    const struct {
        const char* label;
        std::string der;
        int code;
    } rows[] = {
        {"built here, with nextUpdate", MakeCrl(month, nullptr), 0},
        {"without nextUpdate", MakeCrl(0, nullptr), kAsn1DecodingError},
        {"garbage", "\x30\x03\x02\x01\x01", kAsn1DecodingError},
        // Once leaked the issuer name it had copied.
        {"issuer attribute of no string type", WithOddIssuerString(ReadFile(Rev("crl-v1.der"))), kAsn1DecodingError},
    };
    for (const auto& row : rows) {
        X509Crl c;
        EXPECT_EQ(Failure([&] {
                      c.Import(reinterpret_cast<const unsigned char*>(row.der.data()),
                               static_cast<long>(row.der.size()));
                  }).first,
                  row.code)
            << row.label;
    }
    X509Crl c;
    // Just one argument is bad in each of these two calls, so the detail tells which check refused
    // it. A null pointer is reported even though the size is positive.
    EXPECT_EQ(Failure([&] { c.Import(nullptr, 5); }), Failed(kBadParameter, L"pCrl=NULL"));
    EXPECT_EQ(Failure([&] { c.Import(reinterpret_cast<const unsigned char*>("x"), 0); }),
              Failed(kBadParameter, L"nSize<=0"));
    EXPECT_EQ(Failure([&] { X509Crl x(static_cast<const X509_CRL*>(nullptr)); }).first, kBadParameter);

    // An entry whose date does not exist is never reported as a revocation.
    const std::string bad = MakeCrl(month, "20261399001422Z");
    // The constructor runs outside Failure: importing this CRL has to succeed, and a throw here
    // would fail the test. The bad date matters only once the entry is looked up.
    X509Crl withBadEntry(reinterpret_cast<const unsigned char*>(bad.data()), static_cast<long>(bad.size()));
    BIGNUM* bn = BN_new();
    BN_set_word(bn, 0x4242);
    X509CrlEntry entry;
    // With an entry to fill, the lookup has to convert the date and throws. Without one, on the
    // next line, the serial alone decides and the answer is true, so a caller that asks only
    // whether a serial is listed still learns that it is.
    EXPECT_EQ(Failure([&] { withBadEntry.FindRevoked(bn, &entry); }).first, kAsn1DecodingError);
    EXPECT_TRUE(withBadEntry.FindRevoked(bn));
    BN_free(bn);

    EXPECT_TRUE(FromFile("crl-v2.der") == FromFile("crl-v2.der"));
    EXPECT_TRUE(FromFile("crl-v2.der") != FromFile("crl-v1.der"));
    // Two CRLs that were never filled count as different. Equality needs content on both sides.
    EXPECT_TRUE(X509Crl() != X509Crl());
}

TEST(CrlUtilsTest, Base64) {
    qorstd::QORString out;
    // The return value is the number of characters this call added, not the length of the string.
    // The output is appended, so after the second call it holds the four characters twice.
    EXPECT_EQ(Utils::Base64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, 0), 4);
    Utils::Base64Encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, 0);
    EXPECT_STREQ(out.c_str(), "YWJjYWJj");
    const std::string sixty(60, 'x');
    // Sixty bytes make 80 characters, and a line holds 76, so one separator falls inside the text
    // and none at its end. The sizes are 80 for type 0, 82 for type 1 with CR LF and 81 for type 2
    // with LF.
    for (int type : {0, 1, 2}) {
        qorstd::QORString text;
        Utils::Base64Encode(reinterpret_cast<const unsigned char*>(sixty.data()), 60, text, type);
        const std::string s = text.c_str();
        const std::string sep = type == 0 ? "" : type == 1 ? "\r\n" : "\n";
        EXPECT_EQ(s.size(), 80 + sep.size()) << type;
        if (type != 0) {
            EXPECT_EQ(s.substr(76, sep.size()), sep);
        }
    }
    qorstd::QORArray<unsigned char> bytes;
    // A line break inside a group of four is skipped. Empty text decodes to 0 bytes without an
    // error, whereas encoding an empty array is refused below.
    EXPECT_EQ(Utils::Base64Decode("YW\nJj", bytes), 3);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()), "abc");
    EXPECT_EQ(Utils::Base64Decode("", bytes), 0);
    EXPECT_EQ(Failure([&] { Utils::Base64Decode(static_cast<const char*>(nullptr), bytes); }),
              Failed(kBadParameter, L"in = NULL"));
    EXPECT_EQ(Failure([&] { Utils::Base64Encode(qorstd::QORArray<unsigned char>(), out, 0); }),
              Failed(kBadParameter, L"len = 0"));
    // Five characters are one full group and one left over, and a single base64 character carries
    // just six bits, too few for a byte.
    EXPECT_EQ(Failure([&] { Utils::Base64Decode("YWJjY", bytes); }).first, kBase64DecodingError);
}

TEST(CrlUtilsTest, FilesAreWrittenWholeOrNotAtAll) {
    TempDir dir;
    const std::wstring path = Utils::MultiByte2WideChar(dir.path() + "/f.bin", "UTF-8");
    qorstd::QORArray<unsigned char> data(reinterpret_cast<const unsigned char*>("0123456789"), 10);
    // Ten bytes are written first and five after, so a file overwritten in place would still show
    // "56789" at its end.
    ASSERT_TRUE(Utils::SaveBinaryFile(path, data));
    ASSERT_TRUE(Utils::SaveTextFile(path, std::string(5, 'a')));
    EXPECT_EQ(ReadFile(dir.path() + "/f.bin"), "aaaaa");

    // A write that fails half way (the file size limit) reports false and
    // keeps the file that was there.
    struct rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // Going over the file size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored the write fails with an error instead, which is the case to be tested.
    void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit goes down, so the process may raise it again without privileges. At 4096
    // bytes the 100000 byte writes can begin but not finish.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool bigText = Utils::SaveTextFile(path, std::string(100000, 'b'));
    const std::string big(100000, 'c');
    const bool bigBinary = Utils::SaveBinaryFile(
        path, qorstd::QORArray<unsigned char>(reinterpret_cast<const unsigned char*>(big.data()), big.size()));
    // The limit and the handler belong to the whole process, so they are put back before anything
    // is checked. That is why the two results wait in variables: a report written under the limit
    // could itself be cut short.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(bigText);
    EXPECT_FALSE(bigBinary);
    EXPECT_EQ(ReadFile(dir.path() + "/f.bin"), "aaaaa");
    // The failed writes must not leave a partly written file beside the target.
    EXPECT_EQ(RunCommand("ls " + dir.path()), "f.bin\n");

    // A missing directory and an empty path are reported as false, not by an exception.
    EXPECT_FALSE(Utils::SaveBinaryFile(Utils::MultiByte2WideChar(dir.path() + "/missing/f.bin", "UTF-8"), data));
    EXPECT_FALSE(Utils::SaveBinaryFile(L"", data));

    // Loading appends to what the array holds. The two failed loads, of a missing file and of a
    // directory, must leave the one byte alone, and the good one turns "x" into "xaaaaa".
    qorstd::QORArray<unsigned char> loaded(reinterpret_cast<const unsigned char*>("x"), 1);
    EXPECT_FALSE(Utils::LoadBinaryFile(Utils::MultiByte2WideChar(dir.path() + "/nope", "UTF-8"), loaded));
    EXPECT_EQ(loaded.GetSize(), 1u);
    EXPECT_FALSE(Utils::LoadBinaryFile(Utils::MultiByte2WideChar(dir.path(), "UTF-8"), loaded));
    ASSERT_TRUE(Utils::LoadBinaryFile(path, loaded));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.GetData()), loaded.GetSize()), "xaaaaa");
    // The length 5 puts the zero byte and "cd" into the file; without it the string would stop at
    // "ab". The text is appended to "<" and, read as a C string, ends at the zero byte.
    WriteFile(dir.path() + "/nul.txt", std::string("ab\0cd", 5));
    qorstd::QORString text("<");
    ASSERT_TRUE(Utils::LoadTextFile(Utils::MultiByte2WideChar(dir.path() + "/nul.txt", "UTF-8"), text));
    EXPECT_STREQ(text.c_str(), "<ab");
}

TEST(CrlExceptionTest, TableCloneAndRethrow) {
    const struct {
        int code;
        const wchar_t* text;
    } rows[] = {{kInternalError, L"An internal error."},
                {kResponseNotTimeValid, L"Response is not time valid."},
                {kXmlElementNotFound, L"Required XML element is not found."},
                {kInvalidThisUpdate, L"CRL has invalid thisUpdate time."},
                {145, L"Unspecified error"},  // a gap in the table
                {kNotYetImplemented, L"Not yet implemented."}};
    for (const auto& row : rows)
        EXPECT_STREQ(CrlException(row.code, L"").GetErrorDescription().c_str(), row.text) << row.code;
    CrlException e(kAsn1DecodingError, L"detail");
    std::unique_ptr<qorstd::QORException> clone(e.Clone());
    EXPECT_EQ(clone->GetErrorNumber(), kAsn1DecodingError);
    EXPECT_STREQ(clone->GetErrorMessage().c_str(), L"detail");
    // ReThrow is called through the base pointer and must still throw the derived type, or
    // handlers for CrlException would miss it. The same object is also caught as its base,
    // QORException.
    EXPECT_THROW(clone->ReThrow(), CrlException);
    EXPECT_THROW(clone->ReThrow(), qorstd::QORException);
    EXPECT_TRUE(CrlException(kBadParameter, L"").GetErrorMessage().empty());
}

// Hosts store the status codes built from these numbers. 101 to 138 are the
// OCSP library's numbers and texts (pinned by its own tests); the rest are
// this library's, written out only here.
TEST(CrlExceptionTest, PublishedNumbersAndTexts) {
    for (int code = QOROcsp2Lib::kInternalError; code <= QOROcsp2Lib::kResponseNotTimeValid; ++code)
        EXPECT_STREQ(CrlException::DescriptionOf(code), QOROcsp2Lib::OcspErrorTable::Describe(code)) << code;
    // Literal numbers pin both ends of the shared range, since the loop above takes its bounds
    // from the constants and would follow them if they moved.
    EXPECT_EQ(kInternalError, 101);
    EXPECT_EQ(kResponseNotTimeValid, 138);
    const struct {
        int name;
        int number;
        const wchar_t* text;
    } rows[] = {
        {kXmlElementNotFound, 139, L"Required XML element is not found."},
        {kXmlAttributeNotFound, 140, L"Required element's attribute not found."},
        {kXmlValueInvalid, 141, L"Value of XML element/attribut is invalid."},
        {kXmlParsingError, 142, L"Error while parsing XML."},
        {kInvalidThisUpdate, 143, L"CRL has invalid thisUpdate time."},
        {kNotYetImplemented, 150, L"Not yet implemented."},
    };
    for (const auto& row : rows) {
        // The constant is checked against a number written by hand, so inserting a value in the
        // middle of the enumeration fails here.
        EXPECT_EQ(row.name, row.number);
        EXPECT_STREQ(CrlException::DescriptionOf(row.number), row.text) << row.number;
    }
}

TEST(CrlStartupTest, VersionAndLogging) {
    qorstd::QORStringW version(L"old:");
    // The text is appended, so "old:" stays in front. The whole string is compared, with revision
    // and build time, and has to be changed here whenever the library's version text changes.
    EXPECT_EQ(QORGetOneCrl_GetVersionString(&version), 1);
    EXPECT_STREQ(version.c_str(),
                 L"old:Product: QORGetOneCrl\nVersion: v1.0.0.0\nRevision: 5e1c0d7a93b2 2026-12-01 10:00 +0100 "
                 L"(linux64/gnu;automatic)\nBuild date: Dec  1 2026\nBuild time: 19:07:59");
    // A null argument is accepted and gives 1, the same result as the initialization after it.
    EXPECT_EQ(QORGetOneCrl_InitializeLogging(nullptr), 1);
    EXPECT_EQ(QORGetOneCrl_Initialize(0), 1);
}
