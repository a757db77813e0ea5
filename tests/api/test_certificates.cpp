// Certificates and certificate stores through the C interface, judged by the
// openssl CLI over the fixture PKI.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "../support/LogRecorder.h"
#include "ApiTestSupport.h"
#include "Pkcs11Startup.h"
#include "Signer.h"
#include "pelmora.h"

using namespace apitest;
namespace fs = std::filesystem;

namespace {

// A failed load is recorded but does not stop the test, because GoogleTest's ASSERT macros need a
// function that returns void. The caller can therefore get null back and asserts on it where the
// rest depends on the handle. A handle that was returned belongs to the caller, who ends it with
// PelFreeCertificate. The temporary string behind c_str() lives until the whole statement ends, so
// it outlasts the call.
CERT__* LoadPemFile(const std::string& rel) {
    CERT__* cert = nullptr;
    EXPECT_EQ(PEL_OK, PelLoadCertificatePem(ReadFile(Fixture(rel)).c_str(), &cert)) << rel;
    return cert;
}

// Works like LoadPemFile, but for a whole store: failure is only recorded, the result may be null,
// and the caller closes the handle with PelCloseCertStore.
CERTSTORE__* OpenPemStore(const std::string& rel) {
    CERTSTORE__* store = nullptr;
    EXPECT_EQ(PEL_OK, PelOpenMemCertStorePem(ReadFile(Fixture(rel)).c_str(), &store)) << rel;
    return store;
}

// Converts one wide character to one char with no encoding step, which is enough for the ASCII
// names and messages compared here; a character beyond ASCII would not come out as UTF-8. Null
// becomes an empty string, so a missing text can be compared or printed without a separate check.
std::string Narrow(const wchar_t* text) {
    return text == nullptr ? std::string() : std::string(text, text + wcslen(text));
}

}  // namespace

TEST(CertStoreTest, Pkcs12StoreGivesTheLeafOfOpenssl) {
    const std::string b64 = ReadFile(Fixture("api/signer-rsa.p12.b64"));
    CERTSTORE__* store = nullptr;
    // The later calls need an open store, so this one stops the test on failure instead of only
    // recording it.
    ASSERT_EQ(PEL_OK, PelOpenMemCertStore(b64.c_str(), kP12Password, &store));
    size_t count = 0;
    ASSERT_EQ(PEL_OK, PelGetCountCertificates(store, &count));
    EXPECT_EQ(1u, count) << "the chain's CA certificates are left out";
    unsigned char* der = nullptr;
    size_t length = 0;
    ASSERT_EQ(PEL_OK, PelGetCertificateDer(store, 0, &der, &length));
    // Comparing fingerprints makes the encoding irrelevant: the library hands out DER while the
    // fixture is PEM, yet both describe the same certificate.
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfDer(der, length));
    PelFreeBuffer(der);
    EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
}

// One row of the refusal table. The last two members have default values, so a row that uses the
// usual fixture and expects no particular log line can stop after the status.
struct OpenCase {
    const char* name;
    const char* base64;  // null: the fixture file
    const wchar_t* password;
    // The value 0xFFFFFFFF is a marker and not a status to expect: it makes the test compare the
    // facility alone. Any other value has to match exactly.
    PelStatus status;
    const char* file = "api/signer-rsa.p12.b64";  // the fixture read when base64 is null
    const wchar_t* logged = nullptr;              // an error line the library's log must hold
};

// GoogleTest finds this function through the namespace of OpenCase, so the two have to stay
// together. Without it a failing row would be printed as raw bytes instead of by its name.
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

// Matched as a substring of a recorded line, so rewording this message in the library means
// changing it here as well.
const wchar_t kTooMuchWork[] = L"asks for more password-derivation work than the library allows";

class CertStoreOpenTest : public ::testing::TestWithParam<OpenCase> {};

// Each row opens a store that must be refused, with a recorder attached to the log for just that
// call. The status, the cleared handle and, where the row asks for it, the log text are then
// checked separately, so one run shows which of them is off.
TEST_P(CertStoreOpenTest, RefusedWithoutHandle) {
    const OpenCase& c = GetParam();
    const std::string b64 = c.base64 != nullptr ? c.base64 : ReadFile(Fixture(c.file));
    // Starts as a non-null dummy that is not dereferenced here. Were it null from the start, the
    // later check could not tell a call that clears the handle from one that leaves it alone.
    CERTSTORE__* store = reinterpret_cast<CERTSTORE__*>(0x1);
    Recorder rec;
    // The pointer refers to a local object, so it has to be cleared again before the test returns.
    Recorder::current = &rec;
    const QOR_LogInterface table = rec.Table();
    ASSERT_EQ(PEL_OK, PelInitializeLogging(&table));
    const PelStatus status = PelOpenMemCertStore(b64.c_str(), c.password, &store);
    // Logging is reset while the recorder is still in place, and only then is Recorder::current
    // cleared. In the opposite order the library would still hold the table with no recorder
    // behind it.
    ASSERT_EQ(PEL_OK, PelInitializeLogging(nullptr));
    Recorder::current = nullptr;
    if (c.status == 0xFFFFFFFFu) {
        // For malformed input the exact code is left open; it is enough that the error belongs to
        // the crypto library's facility.
        EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(status)) << std::hex << status;
    } else {
        EXPECT_EQ(c.status, status) << std::hex << status;
    }
    EXPECT_EQ(nullptr, store) << "no handle on failure";
    if (c.logged != nullptr) {
        // A line counts only if it starts with E| and also contains the wanted text. Calling rfind
        // with position 0 can match at the very start only, so the same words in a line of another
        // level do not satisfy the row.
        bool found = false;
        for (const std::wstring& line : rec.written)
            found = found || (line.rfind(L"E|", 0) == 0 && line.find(c.logged) != std::wstring::npos);
        EXPECT_TRUE(found) << "no error line says: " << Narrow(c.logged);
    }
}

// The lambda turns the row name into the last part of the test name, as in
// Table/CertStoreOpenTest.RefusedWithoutHandle/WrongPassword. Names therefore have to be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, CertStoreOpenTest,
    ::testing::Values(
        OpenCase{"WrongPassword", nullptr, L"wrong", CryptStatus(QORCrypt2Lib::CryptException::IncorrectPassword)},
        OpenCase{"NullPasswordIsEmpty", nullptr, nullptr, CryptStatus(QORCrypt2Lib::CryptException::IncorrectPassword)},
        OpenCase{"NotBase64", "@@@@", kP12Password, 0xFFFFFFFFu},
        OpenCase{"NotPkcs12", "MIIBAAAA", kP12Password, 0xFFFFFFFFu}, OpenCase{"Empty", "", kP12Password, 0xFFFFFFFFu},
        // Refused at once, not after minutes of key derivation, with the
        // parse error hosts know and a log line that says why.
        OpenCase{"MacRounds", nullptr, kP12Password, CryptStatus(QORCrypt2Lib::CryptException::Pkcs12Parsing),
                 "api/mac-rounds.p12.b64", kTooMuchWork},
        OpenCase{"KeyRounds", nullptr, kP12Password, CryptStatus(QORCrypt2Lib::CryptException::Pkcs12Parsing),
                 "api/key-rounds.p12.b64", kTooMuchWork}),
    [](const ::testing::TestParamInfo<OpenCase>& i) { return std::string(i.param.name); });

TEST(CertStoreTest, PemStoreListsTheEndEntityOnly) {
    CERTSTORE__* store = OpenPemStore("api/store.pem");
    ASSERT_NE(nullptr, store);
    size_t count = 0;
    ASSERT_EQ(PEL_OK, PelGetCountCertificates(store, &count));
    EXPECT_EQ(1u, count) << "root and intermediate are filtered out";
    char* pem = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificatePem(store, 0, &pem));
    TempDir dir;
    // The fingerprint helper takes a path, so the PEM text makes a detour through a temporary
    // file.
    WriteFile(dir.File("c.pem"), pem);
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfPemFile(dir.File("c.pem")));
    PelFreeBuffer(pem);

    // An index past the list is a parameter error and hands nothing out.
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    // The dummy pointer and the length 7 are both values the call must overwrite, which proves
    // that a refused call resets its outputs and does not merely leave them.
    size_t length = 7;
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCertificateDer(store, 1, &der, &length));
    EXPECT_EQ(nullptr, der);
    EXPECT_EQ(0u, length);
    pem = nullptr;
    // The largest size_t catches a bounds check that adds one: the sum wraps to 0, and 0 would
    // pass as being within a count of 1.
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCertificatePem(store, static_cast<size_t>(-1), &pem));
    CERT__* cert = reinterpret_cast<CERT__*>(0x1);
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelGetCertificate(store, 1, &cert));
    EXPECT_EQ(nullptr, cert);

    // The refused call left cert null, so the variable can be used again here without losing a
    // handle.
    ASSERT_EQ(PEL_OK, PelGetCertificate(store, 0, &cert));
    // A certificate taken from the store and one parsed from its own file are different handles,
    // so a result of 1 shows that the comparison looks at the certificates and not at the
    // pointers.
    CERT__* fromFile = LoadPemFile("pki/signer-rsa.pem");
    int equal = 0;
    EXPECT_EQ(PEL_OK, PelCompareCertificate(cert, fromFile, &equal));
    EXPECT_EQ(1, equal);
    PelFreeCertificate(fromFile);
    PelFreeCertificate(cert);
    PelCloseCertStore(store);
}

// One search: which certificate to look for, in which store, by which rule and from which index.
// The same row drives both the PEM and the DER entry point.
struct FindCase {
    const char* name;
    const char* store;
    const char* wanted;
    int type;
    // Entries before this index are not considered. The row EqualPastIt relies on that: its only
    // match sits at 0, and a start of 1 misses it.
    size_t start;
    PelStatus status;
    // Read only when the status is PEL_OK; for the other rows the test expects 0 whatever stands
    // here.
    size_t index;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class CertStoreFindTest : public ::testing::TestWithParam<FindCase> {};

// Runs the search once with PEM and once with DER input and requires the same status and index
// from both, so the two entry points cannot drift apart.
TEST_P(CertStoreFindTest, IndexOrNotFound) {
    const FindCase& c = GetParam();
    CERTSTORE__* store = OpenPemStore(c.store);
    ASSERT_NE(nullptr, store);
    // No row expects 99, so the value shows up if the call forgets to write its result.
    size_t index = 99;
    EXPECT_EQ(c.status, PelFindCertificatePem(store, ReadFile(Fixture(c.wanted)).c_str(), c.type, c.start, &index));
    EXPECT_EQ(c.status == PEL_OK ? c.index : 0u, index) << "a search that finds nothing sets the index to 0";
    // The DER road finds the same.
    const std::string der = Openssl("x509 -in " + Fixture(c.wanted) + " -outform DER | base64 -w0");
    unsigned char* bytes = nullptr;
    size_t length = 0;
    // The openssl pipeline delivers the DER as unwrapped Base64, which keeps binary data out of
    // the captured output. The library's own decoder restores the bytes, and its buffer is
    // released with PelFreeBuffer below.
    ASSERT_EQ(PEL_OK, PelBase64Decode(der.c_str(), &bytes, &length));
    size_t derIndex = 99;
    EXPECT_EQ(c.status, PelFindCertificateDer(store, bytes, length, c.type, c.start, &derIndex));
    EXPECT_EQ(index, derIndex);
    PelFreeBuffer(bytes);
    PelCloseCertStore(store);
}

// Both kinds of search over the renewed store lead to index 1, but they treat the newest
// certificate differently: a renewal search finds no successor for it, while the longest-lived
// search returns the certificate itself. An unknown search type counts as nothing found and not as
// a bad parameter.
INSTANTIATE_TEST_SUITE_P(
    Table, CertStoreFindTest,
    ::testing::Values(
        FindCase{"EqualFromStart", "api/store.pem", "pki/signer-rsa.pem", PEL_FIND_EQUAL, 0, PEL_OK, 0},
        FindCase{"EqualPastIt", "api/store.pem", "pki/signer-rsa.pem", PEL_FIND_EQUAL, 1, PEL_E_NOT_FOUND, 0},
        FindCase{"UnknownType", "api/store.pem", "pki/signer-rsa.pem", 5, 0, PEL_E_NOT_FOUND, 0},
        FindCase{"EqualAbsent", "api/store.pem", "pki/signer-ec.pem", PEL_FIND_EQUAL, 0, PEL_E_NOT_FOUND, 0},
        FindCase{"RenewedFindsSuccessor", "api/store-renewed.pem", "pki/signer-rsa.pem", PEL_FIND_RENEWED, 0, PEL_OK,
                 1},
        FindCase{"RenewedOfNewestNone", "api/store-renewed.pem", "api/renewed.pem", PEL_FIND_RENEWED, 0,
                 PEL_E_NOT_FOUND, 0},
        FindCase{"LongestLivedIsNewest", "api/store-renewed.pem", "api/renewed.pem", PEL_FIND_LONGEST_LIVED, 0, PEL_OK,
                 1},
        FindCase{"LongestLivedOfOlder", "api/store-renewed.pem", "pki/signer-rsa.pem", PEL_FIND_LONGEST_LIVED, 0,
                 PEL_OK, 1}),
    [](const ::testing::TestParamInfo<FindCase>& i) { return std::string(i.param.name); });

TEST(CertStoreTest, UnparsableCertificateInFindIsALibraryStatus) {
    CERTSTORE__* store = OpenPemStore("api/store.pem");
    const unsigned char junk[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    size_t index = 0;
    // Only the facility is compared, so the parser may choose its own error code. What matters is
    // that unreadable input is told apart from PEL_E_NOT_FOUND, which would claim that a search
    // took place.
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelFindCertificateDer(store, junk, sizeof junk, 1, 0, &index)));
    EXPECT_EQ(PEL_FACILITY_CRYPT2, PEL_STATUS_FACILITY(PelFindCertificatePem(store, "not pem", 1, 0, &index)));
    PelCloseCertStore(store);
}

// Reads the fields of one certificate and compares them, where openssl can print the same field,
// with its output. The variables serial, text, der and name are reused between calls, so each
// buffer has to be released before the next call overwrites the pointer.
TEST(CertificateTest, FieldsAgreeWithOpenssl) {
    const std::string file = Fixture("pki/signer-rsa.pem");
    CERT__* cert = LoadPemFile("pki/signer-rsa.pem");
    ASSERT_NE(nullptr, cert);
    long version = -1;
    EXPECT_EQ(PEL_OK, PelGetCertificateVersion(cert, &version));
    // X.509 counts versions from zero, so the stored value 2 means a version 3 certificate.
    EXPECT_EQ(2, version);

    char* serial = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificateSerialNumHex(cert, &serial));
    // The text is compared exactly, so the library has to use the same upper-case digits without
    // separators that openssl prints after the equals sign.
    EXPECT_EQ(Openssl("x509 -in " + file + " -noout -serial"), "serial=" + std::string(serial));
    PelFreeBuffer(serial);
    ASSERT_EQ(PEL_OK, PelGetCertificateSerialNumDec(cert, &serial));
    // Hexadecimal and decimal text cannot be compared directly, so both are turned into numbers:
    // 1F read in base 16 and 31 read in base 10 are the same value. The fixture's serial has to
    // fit into 64 bits for this.
    EXPECT_EQ(std::strtoull(Openssl("x509 -in " + file + " -noout -serial | cut -d= -f2").c_str(), nullptr, 16),
              std::strtoull(serial, nullptr, 10));
    PelFreeBuffer(serial);

    time_t notBefore = 0, notAfter = 0;
    EXPECT_EQ(PEL_OK, PelGetCertificateNotBefore(cert, &notBefore));
    EXPECT_EQ(PEL_OK, PelGetCertificateNotAfter(cert, &notAfter));
    EXPECT_EQ(EpochOf(Openssl("x509 -in " + file + " -noout -startdate | cut -d= -f2")), notBefore);
    EXPECT_EQ(EpochOf(Openssl("x509 -in " + file + " -noout -enddate | cut -d= -f2")), notAfter);
    double left = 0;
    EXPECT_EQ(PEL_OK, PelGetCertificateTimeToExpiration(cert, &left));
    // This check and the next depend on the current clock, so the fixture certificate has to be
    // within its validity period when the tests run.
    EXPECT_GT(left, 0);
    EXPECT_EQ(PEL_OK, PelVerifyCertificateTimeValidity(cert));

    wchar_t* text = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificateSubjectName(cert, PEL_NAME_COMMON_NAME, &text));
    // The multiline option puts each attribute on a line of its own, and sed keeps only the value
    // after commonName, which leaves exactly the text the library should return.
    EXPECT_EQ(Openssl("x509 -in " + file + " -noout -subject -nameopt multiline | sed -n 's/^ *commonName *= //p'"),
              Narrow(text));
    PelFreeBuffer(text);
    ASSERT_EQ(PEL_OK, PelGetCertificateIssuerName(cert, PEL_NAME_ORGANIZATION, &text));
    EXPECT_EQ("Pelmora Test", Narrow(text));
    PelFreeBuffer(text);
    // Absent attributes and types without one read as no text.
    for (unsigned type : {0u, unsigned(PEL_NAME_SERIAL_NUMBER), unsigned(PEL_NAME_EMAIL), 9u}) {
        // Reset on each pass, so that every type has to clear the pointer itself and cannot profit
        // from the pass before.
        text = reinterpret_cast<wchar_t*>(0x1);
        EXPECT_EQ(PEL_OK, PelGetCertificateSubjectName(cert, type, &text)) << type;
        EXPECT_EQ(nullptr, text) << type;
    }

    unsigned char* der = nullptr;
    size_t length = 0;
    ASSERT_EQ(PEL_OK, PelGetCertificateSubject(cert, &der, &length));
    TempDir dir;
    // The length is passed explicitly because DER is binary and may contain zero bytes, at which a
    // plain C string would end.
    WriteFile(dir.File("name.der"), std::string(reinterpret_cast<char*>(der), length));
    EXPECT_NE(std::string::npos,
              Openssl("asn1parse -inform DER -in " + dir.File("name.der")).find("Pelmora Test Signer RSA"));
    PelFreeBuffer(der);

    // The issuer name is the intermediate's subject, byte for byte.
    ASSERT_EQ(PEL_OK, PelGetCertificateIssuer(cert, &der, &length));
    // Copied into a string first, because der is released and then filled again with the
    // intermediate's subject before the two are compared.
    const std::string issuer(reinterpret_cast<char*>(der), length);
    PelFreeBuffer(der);
    CERT__* inter = LoadPemFile("pki/inter.pem");
    ASSERT_EQ(PEL_OK, PelGetCertificateSubject(inter, &der, &length));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(der), length), issuer);
    PelFreeBuffer(der);
    PelFreeCertificate(inter);
    // The two functions share one signature, so one loop covers both. The searched text occurs in
    // both names; the check after the loop uses the signer's own name, which tells subject from
    // issuer.
    for (auto read : {PelGetCertificateIssuerStrX500, PelGetCertificateSubjectStrX500}) {
        ASSERT_EQ(PEL_OK, read(cert, &text));
        EXPECT_NE(std::string::npos, Narrow(text).find("Pelmora Test")) << Narrow(text);
        PelFreeBuffer(text);
    }
    ASSERT_EQ(PEL_OK, PelGetCertificateSubjectStrX500(cert, &text));
    EXPECT_NE(std::string::npos, Narrow(text).find("Pelmora Test Signer RSA"));
    PelFreeBuffer(text);
    unsigned long usage = 0;
    EXPECT_EQ(PEL_OK, PelGetCertificateKeyUsage(cert, &usage));
    const std::string usageText = Openssl("x509 -in " + file + " -noout -ext keyUsage");
    // Compares in both directions: the bit must be set if openssl names the usage and clear if it
    // does not. With a usage of 0xC0, for example, this bit and the next are both set, and the
    // mask 0x04 further down gives 0.
    EXPECT_EQ(usageText.find("Digital Signature") != std::string::npos, (usage & 0x80) != 0) << usageText;
    EXPECT_EQ(usageText.find("Non Repudiation") != std::string::npos, (usage & 0x40) != 0) << usageText;
    EXPECT_EQ(0u, usage & 0x04) << "no certificate signing";

    char* name = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificateSignatureAlgName(cert, &name));
    EXPECT_NE(nullptr, name);
    PelFreeBuffer(name);
    ASSERT_EQ(PEL_OK, PelGetCertificateHashAlgName(cert, &name));
    // A certificate printed as text names its signature algorithm twice, so grep stops after the
    // first line.
    const std::string signatureAlgorithm =
        Openssl("x509 -in " + file + " -noout -text | grep -m1 'Signature Algorithm'");
    std::string hashName = name != nullptr ? name : "";
    PelFreeBuffer(name);
    // The two sides spell the hash differently, so case and hyphens are removed: SHA-256 becomes
    // sha256, which is found inside sha256WithRSAEncryption. The cast to unsigned char is needed
    // because tolower is undefined for negative values.
    for (char& ch : hashName) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    hashName.erase(std::remove(hashName.begin(), hashName.end(), '-'), hashName.end());
    EXPECT_NE(std::string::npos, signatureAlgorithm.find(hashName)) << hashName << " in " << signatureAlgorithm;

    int flag = -1;
    // Starting from -1 shows that the answer 0 was written by the call.
    EXPECT_EQ(PEL_OK, PelIsQualifiedCertificate(cert, &flag));
    EXPECT_EQ(0, flag);
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelIsQorTwinsCertificate(cert, nullptr));
    PelFreeCertificate(cert);
}

TEST(CertificateTest, ComparisonsOfTwoHandles) {
    CERT__* a = LoadPemFile("pki/signer-rsa.pem");
    CERT__* b = LoadPemFile("api/renewed.pem");
    CERT__* c = LoadPemFile("pki/signer-ec.pem");
    // The comparison functions share one signature, so a row can hold any of them and the loop
    // stays the same. The handle a is the left side in each row.
    struct Row {
        PelStatus (*compare)(CERT__*, CERT__*, int*);
        CERT__* other;
        int expected;
    } rows[] = {
        {PelCompareCertificate, a, 1},
        {PelCompareCertificate, b, 0},
        {PelCompareCertificateSubject, b, 1},
        {PelCompareCertificateIssuer, c, 1},
        {PelCompareCertificateIssuerAndSerial, b, 0},
        {PelCompareCertificateIssuerAndSerial, a, 1},
    };
    for (const Row& r : rows) {
        int result = -1;
        EXPECT_EQ(PEL_OK, r.compare(a, r.other, &result));
        EXPECT_EQ(r.expected, result);
    }
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelCompareCertificate(a, b, nullptr));
    PelFreeCertificate(a);
    PelFreeCertificate(b);
    PelFreeCertificate(c);
}

TEST(HandleTest, FreedForeignAndWrongKindHandlesAreRefused) {
    CERT__* cert = LoadPemFile("pki/signer-rsa.pem");
    CERTSTORE__* store = OpenPemStore("api/store.pem");
    long version = 0;
    size_t count = 0;
    // Its address is valid memory that the library did not hand out, so the handle has to be
    // recognised by more than being non-null.
    int local = 0;
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelFreeCertificate(reinterpret_cast<CERT__*>(store)));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelCloseCertStore(reinterpret_cast<CERTSTORE__*>(cert)));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelFreeTimeStamp(reinterpret_cast<TIMESTAMP__*>(cert)));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCertificateVersion(reinterpret_cast<CERT__*>(&local), &version));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCountCertificates(nullptr, &count));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelSetCertStoreRoot(reinterpret_cast<CERTSTORE__*>(cert)));
    // These two calls succeed only if the refused attempts above left both objects open. The calls
    // after them repeat the work on handles that are now closed.
    EXPECT_EQ(PEL_OK, PelFreeCertificate(cert));
    EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelFreeCertificate(cert));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCertificateVersion(cert, &version));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelCloseCertStore(store));
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetCountCertificates(store, &count));
}

// A closed handle stays closed for the life of the library, also when a new
// object lands at the address of the closed one (as a build without
// AddressSanitizer does at once): it never reads, nor closes, the newer one.
TEST(HandleTest, ClosedHandlesNeverComeBack) {
    // Read once up front, since the loops open 800 objects in all: two kinds, 200 rounds and two
    // opens per round. The lambdas capture the texts by reference, which is fine as they run
    // inside this test.
    const std::string storePem = ReadFile(Fixture("api/store.pem"));
    const std::string certPem = ReadFile(Fixture("pki/signer-rsa.pem"));
    // Hides the handle type behind void*, so that stores and certificates go through the same
    // loop.
    struct Kind {
        const char* what;
        std::function<void*()> open;
        std::function<PelStatus(void*)> read, close;
    } kinds[] = {
        {"store",
         [&]() -> void* {
             CERTSTORE__* store = nullptr;
             EXPECT_EQ(PEL_OK, PelOpenMemCertStorePem(storePem.c_str(), &store));
             return store;
         },
         [](void* h) {
             size_t count = 0;
             return PelGetCountCertificates(static_cast<CERTSTORE__*>(h), &count);
         },
         [](void* h) { return PelCloseCertStore(static_cast<CERTSTORE__*>(h)); }},
        {"certificate",
         [&]() -> void* {
             CERT__* cert = nullptr;
             EXPECT_EQ(PEL_OK, PelLoadCertificatePem(certPem.c_str(), &cert));
             return cert;
         },
         [](void* h) {
             long version = 0;
             return PelGetCertificateVersion(static_cast<CERT__*>(h), &version);
         },
         [](void* h) { return PelFreeCertificate(static_cast<CERT__*>(h)); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        // Many rounds give the allocator many chances to place the new object at the address of
        // the one just closed.
        for (int round = 0; round < 200; ++round) {
            void* closed = k.open();
            ASSERT_EQ(PEL_OK, k.close(closed));
            void* live = k.open();
            ASSERT_EQ(PEL_E_INVALID_HANDLE, k.read(closed)) << "round " << round;
            ASSERT_EQ(PEL_E_INVALID_HANDLE, k.close(closed)) << "round " << round;
            // Reading the live object after the stale close is what proves that the old handle did
            // not close the new object.
            ASSERT_EQ(PEL_OK, k.read(live));
            ASSERT_EQ(PEL_OK, k.close(live));
        }
    }
}

TEST(HandleTest, NullOutPointersAreParameterErrors) {
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelOpenPkcs11CertStore(nullptr));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelOpenMemCertStorePem("x", nullptr));
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelLoadCertificatePem(nullptr, nullptr));
    CERT__* cert = nullptr;
    // Here the output pointer is good and the input is null, which is the same kind of error; the
    // handle stays null.
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelLoadCertificateDer(nullptr, 0, &cert));
    EXPECT_EQ(nullptr, cert);
}

TEST(SignerStoresTest, ClosingAStoreClearsItFromTheFacade) {
    // The three stores come from the same file, so they differ only in identity. Clearing by
    // content would wrongly react when the unrelated one is closed.
    CERTSTORE__* root = OpenPemStore("api/store.pem");
    CERTSTORE__* ca = OpenPemStore("api/store.pem");
    CERTSTORE__* other = OpenPemStore("api/store.pem");
    ASSERT_EQ(PEL_OK, PelSetCertStoreRoot(root));
    ASSERT_EQ(PEL_OK, PelSetCertStoreCa(ca));
    Pelmora::Signer& signer = Pelmora::PelSigner();
    EXPECT_NE(nullptr, signer.GetCertStoreRoot());
    PelCloseCertStore(other);
    EXPECT_NE(nullptr, signer.GetCertStoreRoot()) << "another store's close changes nothing";
    EXPECT_NE(nullptr, signer.GetCertStoreCa());
    // Only the root entry may go; the CA entry has to survive until its own store is closed.
    // Closing both also leaves no store of this test behind in the shared signer.
    PelCloseCertStore(root);
    EXPECT_EQ(nullptr, signer.GetCertStoreRoot());
    EXPECT_NE(nullptr, signer.GetCertStoreCa());
    PelCloseCertStore(ca);
    EXPECT_EQ(nullptr, signer.GetCertStoreCa());
}

TEST(SignerStoresTest, NoBuiltInTrustAnchors) {
    for (Pelmora::CertStore* store : {Pelmora::Signer::GetDefaultStoreRoot(), Pelmora::Signer::GetDefaultStoreCa()}) {
        // The default stores have to exist even though they are empty, since the next line goes
        // straight through the pointer.
        ASSERT_NE(nullptr, store);
        EXPECT_EQ(0u, store->GetCertStore()->GetCertificates().GetSize());
    }
}

// --- PKCS#11 ------------------------------------------------------------

TEST(Pkcs11StartupTest, EnginePathFromTheDirectory) {
    // A slash is added only where the directory lacks one, so the root directory does not turn
    // into a double slash. An empty or null directory gives an empty path and not a file name
    // relative to the current directory.
    const struct {
        const wchar_t* directory;
        const wchar_t* engine;
    } rows[] = {
        {L"/opt/engines", L"/opt/engines/engine_pkcs11.so"},
        {L"/opt/engines/", L"/opt/engines/engine_pkcs11.so"},
        {L"/", L"/engine_pkcs11.so"},
        {L"", L""},
        {nullptr, L""},
    };
    for (const auto& r : rows) EXPECT_EQ(std::wstring(r.engine), Pelmora::Pkcs11::GetPkcs11Engine(r.directory));
}

TEST(Pkcs11StartupTest, ModuleSearchOrder) {
    TempDir dir;
    // The trailing slashes matter, because the module name is appended to the directory without a
    // separator.
    const std::string first = dir.File("first/"), second = dir.File("second/");
    fs::create_directories(first);
    fs::create_directories(second);
    const std::wstring wfirst(first.begin(), first.end()), wsecond(second.begin(), second.end());
    Pelmora::Pkcs11::SetModuleSearch(wfirst, wsecond, L"module.so");
    // With neither file present the answer is an empty string. The files are then added in reverse
    // order of priority, so the result has to move from the second directory to the first.
    EXPECT_EQ(L"", Pelmora::Pkcs11::GetPkcs11Module());
    WriteFile(second + "module.so", "x");
    EXPECT_EQ(wsecond + L"module.so", Pelmora::Pkcs11::GetPkcs11Module());
    WriteFile(first + "module.so", "x");
    fs::permissions(first + "module.so", fs::perms::none);
    EXPECT_EQ(wfirst + L"module.so", Pelmora::Pkcs11::GetPkcs11Module()) << "unreadable still counts";
    // The search setting outlives this test, so it is put back before the default lookup is
    // checked.
    Pelmora::Pkcs11::ResetModuleSearch();
    // Production looks for the vendor module in the two fixed directories.
    const std::wstring module = Pelmora::Pkcs11::GetPkcs11Module();
    // The outcome depends on the machine: empty where the module is not installed, otherwise one
    // of the two fixed paths.
    EXPECT_TRUE(module.empty() || module == L"/usr/local/lib/pkcs11/libidprimepkcs11.so" ||
                module == L"/usr/lib/pkcs11/libidprimepkcs11.so");
}

TEST(Pkcs11StartupTest, SoftHsmStoreListsItsCertificate) {
    SoftHsmToken token;
    ASSERT_TRUE(token.Started());
    CERTSTORE__* store = nullptr;
    // Opening a store does not start PKCS#11 by itself; a host has to call PelInitializePkcs11
    // first.
    EXPECT_EQ(CryptStatus(QORCrypt2Lib::CryptException::Unlisted), PelOpenPkcs11CertStore(&store))
        << "no module started yet";
    ASSERT_EQ(PEL_OK, PelInitializePkcs11());
    EXPECT_EQ(PEL_OK, PelInitializePkcs11()) << "a second start does nothing";
    ASSERT_EQ(PEL_OK, PelOpenPkcs11CertStore(&store));
    size_t count = 0;
    ASSERT_EQ(PEL_OK, PelGetCountCertificates(store, &count));
    ASSERT_EQ(1u, count);
    unsigned char* der = nullptr;
    size_t length = 0;
    ASSERT_EQ(PEL_OK, PelGetCertificateDer(store, 0, &der, &length));
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/signer-rsa.pem")), FingerprintOfDer(der, length));
    PelFreeBuffer(der);
    // The store is closed before PKCS#11 is stopped, as its certificate came from the running
    // module.
    EXPECT_EQ(PEL_OK, PelCloseCertStore(store));
    EXPECT_EQ(PEL_OK, PelFinalizePkcs11());
    EXPECT_EQ(PEL_OK, PelFinalizePkcs11()) << "stopping twice is no failure";

    Pelmora::Pkcs11::SetModuleSearch(L"/nonexistent/", L"/nonexistent2/", L"libsofthsm2.so");
    // Starting after a stop looks for the module again, so the changed search takes effect and a
    // missing file is reported instead of the earlier module being used.
    EXPECT_EQ(PEL_E_NOT_FOUND, PelInitializePkcs11()) << "no module file";
    Pelmora::Pkcs11::ResetModuleSearch();
}
