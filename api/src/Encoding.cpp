// The encoding and hashing family: Base64 both ways and digests of Base64 data,
// through the certificate library's coder and digests.
#include "ApiFrame.h"
#include "qor_common/qor_conv.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"

namespace Pelmora {

namespace {

using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::CryptHash;
using QORCrypt2Lib::CryptUtils;

const uint32_t kBase64EncodeError = ComponentStatus(PEL_FACILITY_CRYPT2, CryptException::Base64Encoding);
const uint32_t kBase64DecodeError = ComponentStatus(PEL_FACILITY_CRYPT2, CryptException::Base64Decoding);
const uint32_t kHashError = ComponentStatus(PEL_FACILITY_CRYPT2, CryptException::HashError);

// The Base64 digest, on one line, of the bytes that dataBase64 encodes.
void ComputeHash(const char* dataBase64, int algorithm, qorstd::QORString& hashBase64) {
    qorstd::QORArray<unsigned char> data;
    CryptUtils::Base64Decode(dataBase64, data);
    // The host's number becomes an enumerator only when it names one; any
    // other value is no digest and is refused as such.
    const CryptHash::cptHashAlgorithm digestAlgorithm =
        (algorithm >= CryptHash::cptHashSHA1 && algorithm <= CryptHash::cptHashSHA512)
            ? static_cast<CryptHash::cptHashAlgorithm>(algorithm)
            : CryptHash::cptHashNone;
    CryptHash hash(digestAlgorithm);
    hash.Update(data);
    qorstd::QORArray<unsigned char> digest;
    hash.Finish(digest);
    CryptUtils::Base64Encode(digest, hashBase64, CryptUtils::cptNoLineBreaks);
}

// The bytes of Base64 text, decoded straight into the host's buffer: a
// document of 50 MB is not decoded aside and copied over. Only a result is
// handed out; text that decodes to nothing is refused like text that does
// not decode.
uint32_t PutDecoded64(const char* text, unsigned char** out, size_t* outLength) {
    const size_t textLength = std::strlen(text);
    if (textLength == 0) return kBase64DecodeError;
    void* buffer = nullptr;
    const uint32_t status = AllocBuffer(&buffer, QOR_base64_decoded_max_length(textLength));
    if (status != kOk) return status;
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    size_t n = 0;
    if (!QOR_base64_decode_to(text, textLength, bytes, &n) || n == 0) {
        FreeBuffer(bytes);
        return kBase64DecodeError;
    }
    *out = bytes;
    *outLength = n;
    return kOk;
}

}  // namespace

}  // namespace Pelmora

using namespace Pelmora;

extern "C" {

PEL_API PelStatus PelBase64Encode(const unsigned char* data, size_t length, char** text) {
    ClearOutputs(text);
    if (text == nullptr || data == nullptr) return kInvalidParameter;
    if (length != 0) return Guarded([&]() -> uint32_t { return PutBase64(data, length, text); });
    return Guarded([&]() -> uint32_t {
        qorstd::QORString encoded;
        CryptUtils::Base64Encode(data, length, encoded, CryptUtils::cptNoLineBreaks);
        if (encoded.empty()) {
            *text = nullptr;
            return kBase64EncodeError;
        }
        return PutNarrow(encoded, text);
    });
}

PEL_API PelStatus PelBase64Decode(const char* text, unsigned char** data, size_t* length) {
    ClearOutputs(data, length);
    if (data == nullptr || text == nullptr || length == nullptr) return kInvalidParameter;
    // Text that decodes to nothing and text that does not decode read alike.
    return Guarded([&]() -> uint32_t { return PutDecoded64(text, data, length); });
}

PEL_API PelStatus PelComputeHash(const char* dataBase64, int algorithm, char** hashBase64) {
    ClearOutputs(hashBase64);
    if (hashBase64 == nullptr || dataBase64 == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        qorstd::QORString digest;
        ComputeHash(dataBase64, algorithm, digest);
        if (digest.empty()) {
            *hashBase64 = nullptr;
            return kHashError;
        }
        return PutNarrow(digest, hashBase64);
    });
}

}  // extern "C"
