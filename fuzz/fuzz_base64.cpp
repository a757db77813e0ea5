// The fast Base64 coders against the reference loops: fuzzed text decoded
// every way must give the same result, length and bytes; fuzzed bytes
// encoded every way, with and without line breaks, the same text. Texts and
// rooms are heap blocks of exactly the allowed size, so ASan sees any read
// past the text or write past the room.
//
// The first byte picks the case. Decoded text is either the raw bytes or the
// bytes mapped onto the alphabet with a sprinkling of raw ones left in, so
// that whole vector blocks of clean text are common. Encoded bytes are also
// encoded in their own buffer.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_der_support.h"
#include "qor_base64_internal.h"
#include "qor_common/qor_conv.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const qor_base64_path kPaths[] = {QOR_BASE64_REFERENCE, QOR_BASE64_SCALAR, QOR_BASE64_FASTEST};

struct Decoded {
    int ok = 0;
    std::vector<unsigned char> bytes;
};

Decoded Decode(qor_base64_path path, const std::vector<uint8_t>& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    const size_t room = QOR_base64_decoded_max_length(text.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
    std::memset(out.get(), 0xA5, room);
    size_t n = 0;
    Decoded d;
    d.ok = qor_base64_decode_by(path, copy.get(), text.size(), out.get(), &n);
    if (d.ok) {
        if (n > room) fuzzder::Fail("base64 decoded more than the room");
        for (size_t i = n; i < room; i++)
            if (out[i] != 0xA5) fuzzder::Fail("base64 decode wrote past its bytes");
        d.bytes.assign(out.get(), out.get() + n);
    }
    return d;
}

void DecodeAllWays(const std::vector<uint8_t>& text) {
    const Decoded want = Decode(QOR_BASE64_REFERENCE, text);
    for (qor_base64_path path : kPaths) {
        const Decoded got = Decode(path, text);
        if (got.ok != want.ok || got.bytes != want.bytes) fuzzder::Fail("base64 decoders disagree");
    }
}

void EncodeAllWays(const std::vector<uint8_t>& bytes, size_t linelen, const char* sep) {
    if (bytes.empty()) return;
    // The room QOR_base64_encode allocates.
    const size_t groups = (bytes.size() + 2) / 3;
    const size_t room = groups * 4 + (groups - 1) * (sep ? std::strlen(sep) : 0) + 1;
    std::string want;
    for (qor_base64_path path : kPaths) {
        std::unique_ptr<char[]> out(new char[room]);
        const size_t n = qor_base64_encode_by(path, bytes.data(), bytes.size(), linelen, sep, out.get());
        if (n >= room || out[n] != '\0') fuzzder::Fail("base64 encode length");
        std::string text(out.get(), n);
        if (path == QOR_BASE64_REFERENCE)
            want = text;
        else if (text != want)
            fuzzder::Fail("base64 encoders disagree");
    }
    if (sep != nullptr) return;
    // In place: the bytes in a block of exactly the text and its NUL.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[want.size() + 1]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    if (QOR_base64_encode_in_place(buffer.get(), bytes.size()) != want.size() || buffer[want.size()] != '\0' ||
        std::memcmp(buffer.get(), want.data(), want.size()) != 0)
        fuzzder::Fail("base64 encoded in place differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::Input in(data, size);
    const uint8_t mode = in.Byte();
    switch (mode % 3) {
        case 0: DecodeAllWays(in.Rest()); break;
        case 1: {
            // One raw byte in about 2^(mode / 3 % 8) stays as it is.
            const unsigned keep_mask = (1u << (mode / 3 % 8)) - 1;
            std::vector<uint8_t> text = in.Rest();
            for (size_t i = 0; i < text.size(); i++)
                if ((text[i] & keep_mask) != 0 || keep_mask == 0) text[i] = kAlphabet[(text[i] + i) % 64];
            DecodeAllWays(text);
            break;
        }
        default: {
            size_t linelen = in.Byte();
            std::string sep = in.Text();
            if (sep.size() > 8) sep.resize(8);
            const bool with_sep = in.Byte() & 1;
            const std::vector<uint8_t> bytes = in.Rest();
            EncodeAllWays(bytes, 0, nullptr);
            if (with_sep) EncodeAllWays(bytes, linelen, sep.c_str());
            break;
        }
    }
    return 0;
}
