// Base64 and digests of the C interface against the base64 and openssl tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "ApiTestSupport.h"
#include "pelmora.h"

using apitest::CryptStatus;

namespace {

// Collects the command's standard output to its end and drops trailing line breaks, so that it
// compares with a library text. The exit status is not looked at: a failed popen and a command
// that prints nothing both give an empty string.
std::string RunTool(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class ToolFile {
public:
    // mkstemp replaces the XXXXXX and creates the file; its descriptor is closed because the
    // stream opens the path again. The stream is a temporary, so the bytes are flushed at the end
    // of the statement, before a tool reads them.
    explicit ToolFile(const std::vector<unsigned char>& data) {
        char name[] = "/tmp/pelmora-api-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        m_path = name;
        std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    // The file goes with the object, so keep the object in a named variable until the tool has
    // finished.
    ~ToolFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Repeatable test bytes. 131 is odd, so 256 steps give every value once, and i >> 8 keeps the next
// block from repeating the first: with seed 3, byte 0 is 21 and byte 256 is 22.
std::vector<unsigned char> Bytes(size_t count, unsigned seed) {
    std::vector<unsigned char> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = static_cast<unsigned char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

std::string Base64Tool(const std::vector<unsigned char>& data) {
    const ToolFile file(data);
    return RunTool("base64 -w0 " + file.Path());
}

// Lengths around the group size, a text that would span many lines, and bytes
// of every value.
const size_t kLengths[] = {1, 2, 3, 4, 56, 57, 58, 255, 256, 3000};

TEST(Base64Test, EncodingAgreesWithTheBase64ToolAndNeverBreaksLines) {
    // 1, 2 and 3 bytes give two, one and no padding characters; 57 bytes fill exactly 76
    // characters and 58 need 80, which passes the tool's default line width.
    for (size_t length : kLengths) {
        const std::vector<unsigned char> data = Bytes(length, static_cast<unsigned>(length));
        char* text = nullptr;
        ASSERT_EQ(PelBase64Encode(data.data(), data.size(), &text), PEL_OK) << length;
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(std::string(text), Base64Tool(data)) << length;
        EXPECT_EQ(std::strchr(text, '\n'), nullptr);

        unsigned char* back = nullptr;
        size_t backLength = 0;
        ASSERT_EQ(PelBase64Decode(text, &back, &backLength), PEL_OK) << length;
        ASSERT_EQ(backLength, length);
        EXPECT_EQ(std::memcmp(back, data.data(), length), 0);
        PelFreeBuffer(back);
        PelFreeBuffer(text);
    }
}

TEST(Base64Test, DecodingReadsWhatTheToolWritesWithLineBreaks) {
    const std::vector<unsigned char> data = Bytes(500, 3);
    const ToolFile file(data);
    // 500 bytes make 668 characters, so 64 columns give eleven lines. RunTool drops only the
    // trailing break, and the check below makes sure that inner ones are left to decode.
    const std::string wrapped = RunTool("base64 -w 64 " + file.Path());
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    unsigned char* back = nullptr;
    size_t backLength = 0;
    ASSERT_EQ(PelBase64Decode(wrapped.c_str(), &back, &backLength), PEL_OK);
    ASSERT_EQ(backLength, data.size());
    EXPECT_EQ(std::memcmp(back, data.data(), data.size()), 0);
    PelFreeBuffer(back);
}

struct RefusalCase {
    const char* text;
};
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << '"';
    // Control characters print as dots, so a row of line breaks stays on one line in the test
    // output.
    for (const char* p = c.text; *p != '\0'; ++p) *os << (*p >= ' ' && *p < 127 ? *p : '.');
    *os << '"';
}

class Base64RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// No bytes, whatever the reason: NULL, length 0 and the decoding status.
TEST_P(Base64RefusalTest, GivesNoBytes) {
    // The poisoned start shows that a refusal overwrites both outputs.
    unsigned char* data = reinterpret_cast<unsigned char*>(0x1);
    size_t length = 77;
    EXPECT_EQ(PelBase64Decode(GetParam().text, &data, &length),
              CryptStatus(QORCrypt2Lib::CryptException::Base64Decoding));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

// QQ and QUJDRA are the bytes A and ABCD without their two padding characters: missing padding is
// refused, not completed.
INSTANTIATE_TEST_SUITE_P(Table, Base64RefusalTest,
                         ::testing::Values(RefusalCase{""}, RefusalCase{"QQ"}, RefusalCase{"QUJDRA"},
                                           RefusalCase{"===="}, RefusalCase{"!!!!"}, RefusalCase{"\n\r\n"}));

TEST(Base64Test, ArgumentChecks) {
    const unsigned char byte = 0;
    char* text = reinterpret_cast<char*>(0x1);
    // A length of 0 with a valid pointer gets the certificate library's status; the null pointers
    // below get the C layer's own.
    EXPECT_EQ(PelBase64Encode(&byte, 0, &text), CryptStatus(QORCrypt2Lib::CryptException::InvalidParameter));
    EXPECT_EQ(PelBase64Encode(nullptr, 1, &text), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelBase64Encode(&byte, 1, nullptr), PEL_E_INVALID_PARAMETER);
    unsigned char* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(PelBase64Decode(nullptr, &data, &length), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelBase64Decode("QUJD", nullptr, &length), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelBase64Decode("QUJD", &data, nullptr), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelComputeHash(nullptr, 3, &text), PEL_E_INVALID_PARAMETER);
    EXPECT_EQ(PelComputeHash("QUJD", 3, nullptr), PEL_E_INVALID_PARAMETER);
}

struct DigestCase {
    int algorithm;
    const char* tool;
};
void PrintTo(const DigestCase& c, std::ostream* os) { *os << c.tool; }

class DigestTest : public ::testing::TestWithParam<DigestCase> {};

// PelComputeHash takes Base64 and returns the digest as Base64, so the tool's raw digest goes
// through base64 as well before the two are compared.
TEST_P(DigestTest, AgreesWithOpensslDgst) {
    const DigestCase& c = GetParam();
    for (size_t length : {size_t(0), size_t(1), size_t(64), size_t(3000)}) {
        const std::vector<unsigned char> data = Bytes(length, 11);
        std::string input;
        // Length 0 is not encoded, since PelBase64Encode refuses it; the input stays empty and the
        // digest must be that of an empty file.
        if (length != 0) {
            char* text = nullptr;
            ASSERT_EQ(PelBase64Encode(data.data(), data.size(), &text), PEL_OK);
            input = text;
            PelFreeBuffer(text);
        }
        char* hash = nullptr;
        ASSERT_EQ(PelComputeHash(input.c_str(), c.algorithm, &hash), PEL_OK) << length;
        const ToolFile file(data);
        const std::string expected =
            RunTool(std::string("openssl dgst -") + c.tool + " -binary " + file.Path() + " | base64 -w0");
        // Without a digest from openssl there is nothing to compare with.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(std::string(hash), expected) << c.tool << " over " << length << " bytes";
        PelFreeBuffer(hash);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DigestTest,
                         ::testing::Values(DigestCase{1, "sha1"}, DigestCase{2, "sha224"}, DigestCase{3, "sha256"},
                                           DigestCase{4, "sha384"}, DigestCase{5, "sha512"}));

TEST(DigestRefusalTest, UnknownAlgorithmsAndUndecodableData) {
    // Values outside the enumeration, far ones included, are refused without
    // ever being held as an enumerator.
    for (int algorithm : {0, 6, -1, 1000, -2147483647 - 1, 2147483647}) {
        char* hash = reinterpret_cast<char*>(0x1);
        EXPECT_EQ(PelComputeHash("QUJD", algorithm, &hash), CryptStatus(QORCrypt2Lib::CryptException::HashError))
            << algorithm;
    }
    char* hash = nullptr;
    // Algorithm 3 is valid here, so only the unpadded text can be the reason for the refusal.
    EXPECT_EQ(PelComputeHash("QQ", 3, &hash), CryptStatus(QORCrypt2Lib::CryptException::Base64Decoding));
    EXPECT_EQ(hash, nullptr);
}

}  // namespace
