// The encoding and hashing family: Base64 both ways and digests of Base64 data.
// Failures carry the certificate library's numbers, so that they read the same
// as the Base64 and digest failures of the other families.
#include <cstdlib>
#include <memory>

#include "ApiFrame.h"
#include "CryptHash.h"
#include "qor_conv.h"

namespace Pelmora {

namespace {

const uint32_t kEmptyInput = ComponentStatus(PEL_FACILITY_CRYPT2, 102);
const uint32_t kBase64EncodeError = ComponentStatus(PEL_FACILITY_CRYPT2, 110);
const uint32_t kBase64DecodeError = ComponentStatus(PEL_FACILITY_CRYPT2, 111);
const uint32_t kHashError = ComponentStatus(PEL_FACILITY_CRYPT2, 116);

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
typedef std::unique_ptr<char, FreeDeleter> CText;
typedef std::unique_ptr<unsigned char, FreeDeleter> CBytes;

// Base64 on one line.
CText Encode(const unsigned char* data, size_t length) { return CText(QOR_base64_encode(data, length, 0, nullptr)); }

// The digest numbering of the C interface (1 SHA-1 ... 5 SHA-512) over the
// PDF core's digests; 0 for a value that names none.
int DigestOf(int algorithm) {
    switch (algorithm) {
        case PEL_HASH_SHA1: return QORPDFCoreLib::CryptHash::cptHashSHA1;
        case PEL_HASH_SHA224: return QORPDFCoreLib::CryptHash::cptHashSHA224;
        case PEL_HASH_SHA256: return QORPDFCoreLib::CryptHash::cptHashSHA256;
        case PEL_HASH_SHA384: return QORPDFCoreLib::CryptHash::cptHashSHA384;
        case PEL_HASH_SHA512: return QORPDFCoreLib::CryptHash::cptHashSHA512;
        default: return 0;
    }
}

// The Base64 digest of the bytes that dataBase64 encodes, into out.
uint32_t ComputeHash(const char* dataBase64, int algorithm, CText& out) {
    CBytes data;
    size_t length = 0;
    if (dataBase64[0] != '\0') {
        data.reset(QOR_base64_decode(dataBase64, &length));
        if (data == nullptr) return kBase64DecodeError;
    }
    const int digest = DigestOf(algorithm);
    if (digest == 0) return kHashError;
    qorstd::QORArray<unsigned char> value;
    try {
        QORPDFCoreLib::CryptHash hash(static_cast<QORPDFCoreLib::CryptHash::cptHashAlgorithm>(digest));
        if (length != 0) hash.Update(data.get(), length);
        hash.Finish(value);
    } catch (const QORPDFCoreLib::PDFCoreException&) {
        return kHashError;
    }
    out = Encode(value.GetData(), value.GetSize());
    return kOk;
}

}  // namespace

}  // namespace Pelmora

using namespace Pelmora;

extern "C" {

PEL_API PelStatus PelBase64Encode(const unsigned char* data, size_t length, char** text) {
    if (text == nullptr || data == nullptr) return kInvalidParameter;
    return Guarded(0, [&]() -> uint32_t {
        if (length == 0) return kEmptyInput;
        const CText encoded = Encode(data, length);
        if (encoded == nullptr || encoded.get()[0] == '\0') {
            *text = nullptr;
            return kBase64EncodeError;
        }
        return PutNarrow(encoded.get(), std::strlen(encoded.get()), text);
    });
}

PEL_API PelStatus PelBase64Decode(const char* text, unsigned char** data, size_t* length) {
    if (data == nullptr || text == nullptr || length == nullptr) return kInvalidParameter;
    return Guarded(0, [&]() -> uint32_t {
        size_t count = 0;
        const CBytes decoded(text[0] != '\0' ? QOR_base64_decode(text, &count) : nullptr);
        if (decoded == nullptr || count == 0) {
            *data = nullptr;
            *length = 0;
            return kBase64DecodeError;
        }
        return PutBinary(decoded.get(), count, data, length);
    });
}

PEL_API PelStatus PelComputeHash(const char* dataBase64, int algorithm, char** hashBase64) {
    if (hashBase64 == nullptr || dataBase64 == nullptr) return kInvalidParameter;
    return Guarded(0, [&]() -> uint32_t {
        CText digest;
        const uint32_t status = ComputeHash(dataBase64, algorithm, digest);
        if (status != kOk) return status;
        if (digest == nullptr || digest.get()[0] == '\0') {
            *hashBase64 = nullptr;
            return kHashError;
        }
        return PutNarrow(digest.get(), std::strlen(digest.get()), hashBase64);
    });
}

}  // extern "C"
