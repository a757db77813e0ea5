// Byte conversions of lib_qor_common over hostile text and bytes: Base64,
// hexadecimal, URL escapes and BCD, with their round trips.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_der_support.h"
#include "qor_common/qor_conv.h"

namespace {

// The first byte modulo 7 picks one conversion check, or a run of all four decoders over the same
// text. The checks share one Input, read their options from it in order and take Rest() last, so
// reordering the reads changes what a stored input exercises. Encoded text is checked by its
// length and by decoding it back, decoded bytes by length bounds and the closing zero. A broken
// expectation goes to fuzzder::Fail, and the converters' results are released with std::free.
const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

bool HasAnyOf(const std::string& s, const char* set) { return s.find_first_of(set) != std::string::npos; }

void Base64(fuzzder::Input& in) {
    size_t linelen = in.Byte();
    std::string sep = in.Text();
    if (sep.size() > 8) sep.resize(8);
    bool with_sep = in.Byte() & 1;
    std::vector<uint8_t> bytes = in.Rest();
    // A null separator and an empty one are different cases: an empty sep with with_sep set still
    // passes a valid pointer.
    const char* sepp = with_sep ? sep.c_str() : nullptr;

    char* text = QOR_base64_encode(bytes.data(), bytes.size(), linelen, sepp);
    // The encoder must answer null in exactly these cases: no bytes at all, or a line length with
    // nothing to break the lines with.
    if (bytes.empty() || (linelen != 0 && sepp == nullptr)) {
        if (text != nullptr) fuzzder::Fail("base64 encode of nothing or a line length without separator");
        return;
    }
    // The code below relies on Fail not returning, or a null text would reach strlen.
    if (text == nullptr) fuzzder::Fail("base64 encode failed");
    // Each started group of three bytes gives four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    size_t chars = (bytes.size() + 2) / 3 * 4;
    size_t len = std::strlen(text);
    // Separators may lengthen the text, so this is only a lower bound; the length is exact only
    // without them.
    if (len < chars) fuzzder::Fail("base64 text too short");
    if (sepp == nullptr && len != chars) fuzzder::Fail("base64 text length without separator");
    // Separators made of characters outside the alphabet vanish again.
    if (!HasAnyOf(sep, kBase64Alphabet) || sepp == nullptr) {
        size_t n = 0;
        unsigned char* back = QOR_base64_decode(text, &n);
        // The length is compared first, so memcmp never reads past either buffer. The decoder must
        // also put a zero after the last byte.
        if (back == nullptr || n != bytes.size() || std::memcmp(back, bytes.data(), n) != 0 || back[n] != 0)
            fuzzder::Fail("base64 round trip");
        std::free(back);
    }
    std::free(text);
}

void Base64Decode(fuzzder::Input& in) {
    std::vector<uint8_t> raw = in.Rest();
    std::string s(raw.begin(), raw.end());
    // If the decoder returned a buffer but left n unset, this value would break the bound below
    // for any text shorter than 16456 characters.
    size_t n = 12345;
    unsigned char* out = QOR_base64_decode(s.c_str(), &n);
    if (out != nullptr) {
        // The extra 3 leaves room for an unfinished last group: 5 characters allow 5 / 4 * 3 + 3 =
        // 6 bytes.
        if (n > s.size() / 4 * 3 + 3 || out[n] != 0) fuzzder::Fail("base64 decode length");
        // The decoded bytes encode again to text the decoder accepts.
        if (n > 0) {
            char* again = QOR_base64_encode(out, n, 76, "\r\n");
            size_t m = 0;
            unsigned char* back = again ? QOR_base64_decode(again, &m) : nullptr;
            if (back == nullptr || m != n || std::memcmp(back, out, n) != 0)
                fuzzder::Fail("base64 re-encode round trip");
            std::free(back);
            std::free(again);
        }
    }
    std::free(out);
    std::free(QOR_base64_decode(s.c_str(), nullptr));
}

void Hex(fuzzder::Input& in) {
    std::string sep = in.Text();
    if (sep.size() > 8) sep.resize(8);
    std::vector<uint8_t> bytes = in.Rest();
    char* text = QOR_str2hex(bytes.data(), bytes.size(), sep.c_str());
    if (text == nullptr) fuzzder::Fail("hex encode failed");
    // Separators stand only between bytes: 3 bytes with a 2-character separator give 6 + 2 * 2 =
    // 10. Empty input is handled apart because size() - 1 would wrap.
    size_t expect = bytes.empty() ? 0 : bytes.size() * 2 + (bytes.size() - 1) * sep.size();
    if (std::strlen(text) != expect) fuzzder::Fail("hex text length");
    // A separator containing hex digits would be read back as data, so the round trip is skipped
    // for it.
    if (!bytes.empty() && !HasAnyOf(sep, "0123456789abcdefABCDEF")) {
        size_t n = 0;
        unsigned char* back = QOR_hex2str(text, &n);
        if (back == nullptr || n != bytes.size() || std::memcmp(back, bytes.data(), n) != 0 || back[n] != 0)
            fuzzder::Fail("hex round trip");
        std::free(back);
    }
    std::free(text);
    std::free(QOR_str2hex(bytes.data(), bytes.size(), nullptr));
}

void HexDecode(fuzzder::Input& in) {
    std::vector<uint8_t> raw = in.Rest();
    std::string s(raw.begin(), raw.end());
    size_t n = 0;
    unsigned char* out = QOR_hex2str(s.c_str(), &n);
    // Unlike the Base64 check, a non-null result of zero bytes is a failure here.
    if (out != nullptr && (n == 0 || n > s.size() / 2 || out[n] != 0)) fuzzder::Fail("hex decode length");
    std::free(out);
    std::free(QOR_hex2str(s.c_str(), nullptr));
}

void Url(fuzzder::Input& in) {
    std::vector<uint8_t> raw = in.Rest();
    std::string s(raw.begin(), raw.end());
    char* out = QOR_URL_decode(s.c_str());
    // The text ends at its first zero byte, so the bound is strlen and not s.size().
    if (out != nullptr && std::strlen(out) > std::strlen(s.c_str())) fuzzder::Fail("URL decode grew");
    std::free(out);
}

void Bcd(fuzzder::Input& in) {
    bool as_text = in.Byte() & 1;
    std::vector<uint8_t> raw = in.Rest();
    if (as_text) {
        std::string s(raw.begin(), raw.end());
        size_t n = 0;
        unsigned char* bcd = QOR_dec2bcd(s.c_str(), &n);
        if (bcd != nullptr) {
            // Two digits share a byte: 5 digits allow 5 / 2 + 1 = 3 bytes.
            if (n > std::strlen(s.c_str()) / 2 + 1) fuzzder::Fail("BCD size");
            std::free(QOR_bcd2dec(bcd, n));
        }
        std::free(bcd);
        std::free(QOR_dec2bcd(s.c_str(), nullptr));
    } else {
        char* dec = QOR_bcd2dec(raw.data(), raw.size());
        if (dec != nullptr) {
            // A byte holds at most two decimal digits.
            if (std::strlen(dec) > raw.size() * 2) fuzzder::Fail("BCD text length");
            for (const char* p = dec; *p; p++)
                if (*p < '0' || *p > '9') fuzzder::Fail("BCD text holds a non-digit");
        }
        std::free(dec);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzder::Input in(data, size);
    switch (in.Byte() % 7) {
        case 0: Base64(in); break;
        case 1: Base64Decode(in); break;
        case 2: Hex(in); break;
        case 3: HexDecode(in); break;
        case 4: Url(in); break;
        case 5: Bcd(in); break;
        default: {
            // Every decoder over the same text.
            std::vector<uint8_t> raw = in.Rest();
            std::string s(raw.begin(), raw.end());
            size_t n = 0;
            std::free(QOR_base64_decode(s.c_str(), &n));
            std::free(QOR_hex2str(s.c_str(), &n));
            std::free(QOR_URL_decode(s.c_str()));
            std::free(QOR_dec2bcd(s.c_str(), &n));
            break;
        }
    }
    return 0;
}
