// The exports that take Base64 text from the host: PelBase64Decode and
// PelComputeHash over the fuzzed text, then PelBase64Encode of what decoded.
// The first byte picks the digest (values outside 1..5 included). Checked:
// only documented statuses come back, decoding what was encoded gives the
// same bytes, and the digest equals OpenSSL's over the decoded bytes.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ApiFrame.h"
#include "pelmora.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

const EVP_MD* Digest(int algorithm) {
    switch (algorithm) {
        case 1: return EVP_sha1();
        case 2: return EVP_sha224();
        case 3: return EVP_sha256();
        case 4: return EVP_sha384();
        case 5: return EVP_sha512();
        default: return nullptr;
    }
}

const uint32_t kBase64Decoding =
    Pelmora::ComponentStatus(PEL_FACILITY_CRYPT2, QORCrypt2Lib::CryptException::Base64Decoding);
const uint32_t kHashError = Pelmora::ComponentStatus(PEL_FACILITY_CRYPT2, QORCrypt2Lib::CryptException::HashError);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const int algorithm = static_cast<int8_t>(data[0]) % 8;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);  // stops at an embedded NUL below

    unsigned char* bytes = nullptr;
    size_t length = 0;
    const PelStatus decoded = PelBase64Decode(text.c_str(), &bytes, &length);
    Require(decoded == PEL_OK || decoded == kBase64Decoding);
    Require((decoded == PEL_OK) == (bytes != nullptr && length != 0));

    char* hash = nullptr;
    const PelStatus hashed = PelComputeHash(text.c_str(), algorithm, &hash);
    Require(hashed == PEL_OK || hashed == kBase64Decoding || hashed == kHashError);

    if (hashed == PEL_OK) {
        const EVP_MD* md = Digest(algorithm);
        Require(md != nullptr);
        unsigned char expected[EVP_MAX_MD_SIZE];
        unsigned int expectedLength = 0;
        Require(EVP_Digest(bytes, length, expected, &expectedLength, md, nullptr) == 1);
        unsigned char* got = nullptr;
        size_t gotLength = 0;
        Require(PelBase64Decode(hash, &got, &gotLength) == PEL_OK);
        Require(gotLength == expectedLength && std::memcmp(got, expected, gotLength) == 0);
        PelFreeBuffer(got);
    }
    PelFreeBuffer(hash);

    if (decoded == PEL_OK) {
        char* again = nullptr;
        Require(PelBase64Encode(bytes, length, &again) == PEL_OK);
        Require(std::strlen(again) == (length + 2) / 3 * 4);
        unsigned char* back = nullptr;
        size_t backLength = 0;
        Require(PelBase64Decode(again, &back, &backLength) == PEL_OK);
        Require(backLength == length && std::memcmp(back, bytes, length) == 0);
        PelFreeBuffer(back);
        PelFreeBuffer(again);
    }
    PelFreeBuffer(bytes);
    return 0;
}
