// Time-stamp tokens through the C interface, judged by `openssl ts -reply -text`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "ApiTestSupport.h"
#include "pelmora.h"

using namespace apitest;

namespace {

// The "Field: value" lines of openssl's text of a token.
std::map<std::string, std::string> OpensslTokenFields(const std::string& file) {
    std::map<std::string, std::string> fields;
    // The -token_in option reads a bare token instead of a whole reply, and the empty
    // configuration keeps the host's own settings out.
    const std::string text = Openssl("ts -reply -config /dev/null -token_in -in " + file + " -text");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(": ");
        // The split is at the first ": ", so "Version: 1" gives "Version" and "1". Indented lines,
        // such as those of a hex dump, are skipped, and of a repeated field the first one stays.
        if (colon != std::string::npos && line[0] != ' ') fields.emplace(line.substr(0, colon), line.substr(colon + 2));
        at = end + 1;
    }
    return fields;
}

// A hexadecimal number as text, without "0x" and leading zeros, upper case.
std::string HexNumber(std::string text) {
    // Both sides of a comparison go through here: "0x00ab" becomes "AB", and "0x00" keeps one
    // digit and becomes "0".
    if (text.rfind("0x", 0) == 0) text = text.substr(2);
    while (text.size() > 1 && text[0] == '0') text.erase(0, 1);
    // The cast to unsigned char is needed because toupper is undefined for other negative values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// ASSERT macros cannot be used in a function that returns a value, so a failure is only recorded
// here and the caller asserts on the handle. The caller also frees it.
TIMESTAMP__* LoadToken(const std::string& file) {
    const std::string der = ReadFile(file);
    TIMESTAMP__* token = nullptr;
    EXPECT_EQ(PEL_OK, PelLoadTimeStampDer(reinterpret_cast<const unsigned char*>(der.data()), der.size(), &token));
    return token;
}

// Copies the text and releases the library's buffer in one step, so a call inside an expectation
// leaks nothing. NULL gives an empty string.
std::string Take(char* text) {
    std::string s = text != nullptr ? text : "";
    PelFreeBuffer(text);
    return s;
}

}  // namespace

TEST(TimeStampTest, FieldsAgreeWithOpenssl) {
    for (const char* name : {"tsa/token-sha1.der", "tsa/token-nocert.der"}) {
        SCOPED_TRACE(name);
        const std::string file = Fixture(name);
        // Not const, because operator[] may insert. A field openssl did not print then reads as
        // empty and fails the comparison.
        std::map<std::string, std::string> expected = OpensslTokenFields(file);
        TIMESTAMP__* token = LoadToken(file);
        ASSERT_NE(nullptr, token);

        long version = 0;
        EXPECT_EQ(PEL_OK, PelGetTimeStampVersion(token, &version));
        EXPECT_EQ(expected["Version"], std::to_string(version));
        char* text = nullptr;
        EXPECT_EQ(PEL_OK, PelGetTimeStampPolicyOid(token, &text));
        EXPECT_EQ(expected["Policy OID"], Take(text));
        // Take() has freed the old buffer. Without the reset, a failing call that leaves the
        // pointer alone would make the next Take() free it twice.
        text = nullptr;
        EXPECT_EQ(PEL_OK, PelGetTimeStampSerialNumHex(token, &text));
        EXPECT_EQ(HexNumber(expected["Serial number"]), HexNumber(Take(text)));
        text = nullptr;
        EXPECT_EQ(PEL_OK, PelGetTimeStampNonceHex(token, &text));
        const std::string nonce = Take(text);
        // For a token without a nonce openssl prints a word and not a number, so either an empty
        // text or "0" is accepted.
        if (expected["Nonce"] == "unspecified")
            EXPECT_TRUE(nonce.empty() || nonce == "0") << nonce;
        else
            EXPECT_EQ(HexNumber(expected["Nonce"]), HexNumber(nonce));
        time_t when = 0;
        EXPECT_EQ(PEL_OK, PelGetTimeStampTime(token, &when));
        EXPECT_EQ(EpochOf(expected["Time stamp"]), when);
        text = nullptr;
        EXPECT_EQ(PEL_OK, PelGetTimeStampGeneralizedTime(token, &text));
        const std::string generalized = Take(text);
        // The first 14 characters are the date and time down to the second; the cut drops what may
        // follow, as in "20240102030405Z".
        EXPECT_EQ(RunCommand("date -u -d @" + std::to_string(when) + " +%Y%m%d%H%M%S").substr(0, 14),
                  generalized.substr(0, 14));
        EXPECT_EQ(PEL_OK, PelFreeTimeStamp(token));
        // The variable still holds the old value, so a second free must be recognised and refused.
        EXPECT_EQ(PEL_E_INVALID_HANDLE, PelFreeTimeStamp(token));
    }
}

TEST(TimeStampTest, AuthorityCertificateOfTheToken) {
    TIMESTAMP__* token = LoadToken(Fixture("tsa/token-sha1.der"));
    ASSERT_NE(nullptr, token);
    unsigned char* der = nullptr;
    size_t length = 0;
    ASSERT_EQ(PEL_OK, PelGetTimeStampCertificateDer(token, &der, &length));
    // The DER, PEM and handle forms are each traced back to the same certificate file.
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/tsa.pem")), FingerprintOfDer(der, length));
    PelFreeBuffer(der);
    char* pem = nullptr;
    ASSERT_EQ(PEL_OK, PelGetTimeStampCertificatePem(token, &pem));
    TempDir dir;
    // The fingerprint helper reads a file, so the PEM text is written out first.
    WriteFile(dir.File("tsa.pem"), Take(pem));
    EXPECT_EQ(FingerprintOfPemFile(Fixture("pki/tsa.pem")), FingerprintOfPemFile(dir.File("tsa.pem")));
    CERT__* cert = nullptr;
    ASSERT_EQ(PEL_OK, PelGetTimeStampCertificate(token, &cert));
    char* serial = nullptr;
    ASSERT_EQ(PEL_OK, PelGetCertificateSerialNumHex(cert, &serial));
    // This compares the text as it is, without HexNumber(), so letter case and leading zeros must
    // match openssl's too.
    EXPECT_EQ(Openssl("x509 -in " + Fixture("pki/tsa.pem") + " -noout -serial"), "serial=" + Take(serial));
    PelFreeCertificate(cert);
    PelFreeTimeStamp(token);
}

TEST(TimeStampTest, TokenWithoutCertificate) {
    TIMESTAMP__* token = LoadToken(Fixture("tsa/token-nocert.der"));
    ASSERT_NE(nullptr, token);
    // The outputs start with values that are neither NULL nor zero, so finding them cleared proves
    // that the failing call wrote them.
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 5;
    EXPECT_EQ(TspStatus(QORTsp2Lib::kNoTsaCertificate), PelGetTimeStampCertificateDer(token, &der, &length));
    EXPECT_EQ(nullptr, der);
    EXPECT_EQ(0u, length);
    char* pem = nullptr;
    EXPECT_EQ(TspStatus(QORTsp2Lib::kNoTsaCertificate), PelGetTimeStampCertificatePem(token, &pem));
    CERT__* cert = reinterpret_cast<CERT__*>(0x1);
    EXPECT_EQ(TspStatus(QORTsp2Lib::kNoTsaCertificate), PelGetTimeStampCertificate(token, &cert));
    EXPECT_EQ(nullptr, cert) << "a failure hands out NULL";
    PelFreeTimeStamp(token);
}

TEST(TimeStampTest, BytesThatAreNoTokenGiveNoHandle) {
    const std::string reply = ReadFile(Fixture("tsa/sha1.tsr"));  // a whole reply, not the token
    const std::string token = ReadFile(Fixture("tsa/token-sha1.der"));
    // The rows are no bytes at all, a token cut in half, a whole reply, and an empty ASN.1
    // SEQUENCE. Its literal contains a NUL, so the length is given by hand.
    const struct {
        const unsigned char* data;
        size_t length;
    } rows[] = {
        {reinterpret_cast<const unsigned char*>(token.data()), 0},
        {reinterpret_cast<const unsigned char*>(token.data()), token.size() / 2},
        {reinterpret_cast<const unsigned char*>(reply.data()), reply.size()},
        {reinterpret_cast<const unsigned char*>("\x30\x00"), 2},
    };
    for (const auto& r : rows) {
        TIMESTAMP__* handle = reinterpret_cast<TIMESTAMP__*>(0x1);
        const PelStatus status = PelLoadTimeStampDer(r.data, r.length, &handle);
        // Only the facility is checked: the failure has to come from the time-stamp library,
        // whatever its exact code.
        EXPECT_EQ(PEL_FACILITY_TSP2, PEL_STATUS_FACILITY(status)) << std::hex << status;
        EXPECT_EQ(nullptr, handle);
    }
    // Here the arguments themselves are wrong, so the status is the interface's own and not one of
    // the time-stamp library.
    EXPECT_EQ(PEL_E_INVALID_PARAMETER, PelLoadTimeStampDer(nullptr, 0, nullptr));
    long version = 0;
    EXPECT_EQ(PEL_E_INVALID_HANDLE, PelGetTimeStampVersion(nullptr, &version));
}
