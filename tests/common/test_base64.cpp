// The fast Base64 coders against the reference loops and against OpenSSL.
// Every text and every output buffer is a heap block of exactly the size the
// call may use, so that ASan sees a read past the text or a write past the
// room; the room after the decoded bytes must keep its fill.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qor_base64_internal.h"
#include "qor_common/qor_conv.h"

namespace {

const qor_base64_path kFastPaths[] = {QOR_BASE64_SCALAR, QOR_BASE64_FASTEST};
const char* PathName(qor_base64_path path) { return path == QOR_BASE64_SCALAR ? "scalar" : "fastest"; }

const unsigned char kFill = 0xA5;

struct Decoded {
    int ok;
    std::vector<unsigned char> bytes;
    bool operator==(const Decoded& o) const { return ok == o.ok && bytes == o.bytes; }
};

std::ostream& operator<<(std::ostream& os, const Decoded& d) {
    return os << (d.ok ? "ok, " : "failed, ") << d.bytes.size() << " bytes";
}

// Decodes a copy of `text` without a terminator into a room of exactly
// QOR_base64_decoded_max_length bytes.
Decoded Decode(qor_base64_path path, const std::string& text) {
    std::unique_ptr<char[]> copy(new char[text.size() + 1]);
    std::memcpy(copy.get(), text.data(), text.size());
    const size_t room = QOR_base64_decoded_max_length(text.size());
    std::unique_ptr<unsigned char[]> out(new unsigned char[room]);
    std::memset(out.get(), kFill, room);
    size_t n = 7777;
    Decoded d{qor_base64_decode_by(path, text.empty() ? nullptr : copy.get(), text.size(), out.get(), &n), {}};
    if (d.ok) {
        EXPECT_LE(n, room);
        d.bytes.assign(out.get(), out.get() + n);
        for (size_t i = n; i < room; i++)
            if (out[i] != kFill) {
                ADD_FAILURE() << "byte " << i << " written past the " << n << " decoded";
                break;
            }
    } else {
        EXPECT_EQ(n, 7777u) << "length set on failure";
    }
    return d;
}

// Every way decodes `text` as the reference does.
void ExpectAgree(const std::string& text, const char* what) {
    const Decoded want = Decode(QOR_BASE64_REFERENCE, text);
    for (qor_base64_path path : kFastPaths)
        EXPECT_EQ(Decode(path, text), want) << what << " (" << PathName(path) << ", " << text.size() << " chars)";
}

std::string Encode(qor_base64_path path, const std::vector<unsigned char>& bytes, size_t linelen, const char* sep,
                   size_t room) {
    std::unique_ptr<char[]> out(new char[room]);
    const size_t n = qor_base64_encode_by(path, bytes.data(), bytes.size(), linelen, sep, out.get());
    EXPECT_LT(n, room);
    EXPECT_EQ(out[n], '\0');
    return std::string(out.get(), n);
}

std::vector<unsigned char> RandomBytes(std::mt19937& gen, size_t n) {
    std::vector<unsigned char> out(n);
    for (auto& b : out) b = static_cast<unsigned char>(gen());
    return out;
}

std::string OpenSslEncode(const std::vector<unsigned char>& bytes) {
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

// Lengths around the vector blocks (24 bytes in, 32 characters out) and the
// scalar groups, and a host-sized document with every remainder.
std::vector<size_t> EdgeLengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 100; n++) lengths.push_back(n);
    for (size_t k : {0, 1, 2, 3, 23, 24, 25, 31, 32, 33}) lengths.push_back((1u << 20) + k);
    return lengths;
}

TEST(Base64Test, EncodeMatchesReferenceAndOpenSsl) {
    struct Lines {
        size_t linelen;
        const char* sep;
    };
    const Lines lines[] = {
        {0, nullptr},
        {76, "\r\n"},
        {64, "\n"},
        {72, "\n"},
        {0, "|"},    // a separator after every group
        {1, "\n"},   // lines shorter than a group hold one
        {30, "--"},  // line length between multiples of four
        {static_cast<size_t>(-1), "\n"},
    };
    std::mt19937 gen(11);
    for (size_t len : EdgeLengths()) {
        const std::vector<unsigned char> bytes = RandomBytes(gen, len);
        for (const Lines& l : lines) {
            if (len > 1000 && l.sep != nullptr && std::strcmp(l.sep, "|") == 0) continue;
            const std::string want = Encode(QOR_BASE64_REFERENCE, bytes, l.linelen, l.sep, len * 3 + 8);
            for (qor_base64_path path : kFastPaths)
                EXPECT_EQ(Encode(path, bytes, l.linelen, l.sep, want.size() + 1), want)
                    << PathName(path) << " len=" << len << " linelen=" << l.linelen;
        }
        if (len == 0) continue;
        const std::string openssl = OpenSslEncode(bytes);
        std::string ours(QOR_base64_encoded_length(len) + 1, 'x');
        ASSERT_EQ(QOR_base64_encode_to(bytes.data(), len, &ours[0]), openssl.size());
        ours.pop_back();
        EXPECT_EQ(ours, openssl) << "len=" << len;
    }
}

// The text made in the bytes' own buffer is the one made beside them: at
// every remainder around the encoder's inner blocks of 12 288 bytes, where
// the first block's text overlaps its own bytes and each later one the bytes
// of the blocks encoded before it. The buffer is exactly the text and its NUL.
TEST(Base64Test, EncodeInPlaceMatchesEncodeTo) {
    std::vector<size_t> lengths = EdgeLengths();
    for (size_t blocks : {1, 2, 3, 4, 7})
        for (int k = -4; k <= 4; k++) lengths.push_back(blocks * 12288 + static_cast<size_t>(k));
    std::mt19937 gen(14);
    for (size_t len : lengths) {
        const std::vector<unsigned char> bytes = RandomBytes(gen, len);
        std::string want(QOR_base64_encoded_length(len) + 1, 'x');
        const size_t n = QOR_base64_encode_to(bytes.data(), len, &want[0]);
        want.resize(n);
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[n + 1]);
        if (len != 0) std::memcpy(buffer.get(), bytes.data(), len);
        ASSERT_EQ(QOR_base64_encode_in_place(buffer.get(), len), n) << "len=" << len;
        EXPECT_EQ(buffer[n], '\0') << "len=" << len;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.get()), n), want) << "len=" << len;
    }
}

TEST(Base64Test, DecodeMatchesOpenSsl) {
    std::mt19937 gen(12);
    for (size_t len : EdgeLengths()) {
        if (len == 0) continue;
        const std::vector<unsigned char> bytes = RandomBytes(gen, len);
        const std::string text = OpenSslEncode(bytes);
        // OpenSSL's block decoder yields whole groups, the pad's zero bytes
        // included.
        std::vector<unsigned char> openssl(text.size() / 4 * 3);
        const int n = EVP_DecodeBlock(openssl.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
        ASSERT_EQ(static_cast<size_t>(n), openssl.size());
        openssl.resize(len);
        ASSERT_EQ(openssl, bytes);
        for (qor_base64_path path : kFastPaths) {
            const Decoded d = Decode(path, text);
            EXPECT_TRUE(d.ok) << PathName(path) << " len=" << len;
            EXPECT_TRUE(d.bytes == openssl) << PathName(path) << " len=" << len;
        }
    }
}

// Each byte value at each place in and around a vector block of clean text:
// skipped, a stop at '=', or (without a pad) the incomplete last group.
TEST(Base64Test, EveryByteAtEveryPlaceOfABlock) {
    std::mt19937 gen(13);
    const std::string clean = OpenSslEncode(RandomBytes(gen, 72));  // 96 characters, three blocks
    for (size_t at = 29; at < clean.size(); at++) {
        for (int c = 0; c < 256; c++) {
            std::string replaced = clean;
            replaced[at] = static_cast<char>(c);
            ExpectAgree(replaced, "replaced");
            std::string inserted = clean;
            inserted.insert(at, 1, static_cast<char>(c));
            ExpectAgree(inserted, "inserted");
        }
    }
}

// A pad anywhere ends the bytes at the group it falls in: a group of one
// value gives nothing, of two or three values its one or two bytes.
TEST(Base64Test, PadAtEveryPosition) {
    std::mt19937 gen(14);
    const std::vector<unsigned char> bytes = RandomBytes(gen, 96);
    const std::string clean = OpenSslEncode(bytes);  // 128 characters
    const size_t kept[4] = {0, 0, 1, 2};
    for (size_t at = 0; at < clean.size(); at++) {
        std::string text = clean;
        text[at] = '=';
        const std::vector<unsigned char> want(bytes.begin(), bytes.begin() + at / 4 * 3 + kept[at % 4]);
        for (qor_base64_path path : kFastPaths)
            EXPECT_EQ(Decode(path, text), (Decoded{1, want})) << PathName(path) << " '=' at " << at;
    }
}

// Texts of alphabet characters without a pad: whole groups decode, one to
// three characters more fail.
TEST(Base64Test, UnpaddedLengths) {
    std::mt19937 gen(15);
    const std::string clean = OpenSslEncode(RandomBytes(gen, 300));
    for (size_t len = 1; len <= 400; len++) {
        const std::string text = clean.substr(0, len);
        for (qor_base64_path path : kFastPaths) {
            const Decoded d = Decode(path, text);
            EXPECT_EQ(d.ok != 0, len % 4 == 0) << PathName(path) << " len=" << len;
        }
    }
}

struct TextCase {
    const char* what;
    std::string text;
};

// Texts as hosts and mail send them, and hostile ones, through every way.
TEST(Base64Test, DecodeTableAgrees) {
    std::mt19937 gen(16);
    const std::string body = OpenSslEncode(RandomBytes(gen, 3000));
    auto wrap = [&](size_t width, const std::string& eol) {
        std::string out;
        for (size_t i = 0; i < body.size(); i += width) out += body.substr(i, width) + eol;
        return out;
    };
    const TextCase cases[] = {
        {"lines of 76 with CR LF", wrap(76, "\r\n")},
        {"lines of 64 with LF", wrap(64, "\n")},
        {"lines of 32, a vector block each", wrap(32, "\n")},
        {"lines of 3, across the groups", wrap(3, " ")},
        {"leading and trailing blanks", "  \t\n" + body + "\r\n\r\n"},
        {"high bytes between groups", wrap(40, "\xC3\xA9\xFF\x80")},
        {"NUL bytes inside", wrap(50, std::string(1, '\0'))},
        {"URL-safe characters", body.substr(0, 100) + "-_" + body.substr(100, 100)},
        {"only junk", std::string(200, '*')},
        {"only blanks", std::string(300, ' ')},
        {"pad then more text", body.substr(0, 70) + "==" + body.substr(0, 200)},
        {"pads only", std::string(40, '=')},
        {"text after an early pad", "QQ=" + body},
    };
    for (const TextCase& c : cases) ExpectAgree(c.text, c.what);
    EXPECT_EQ(Decode(QOR_BASE64_FASTEST, wrap(76, "\r\n")), (Decoded{1, Decode(QOR_BASE64_REFERENCE, body).bytes}));
}

// Random mixtures of alphabet and other characters, dense and sparse.
TEST(Base64Test, RandomTextsAgree) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 gen(17);
    for (int round = 0; round < 3000; round++) {
        const size_t len = gen() % 300 + 1;
        const unsigned junk_per_mille = std::vector<unsigned>{0, 1, 10, 100, 500}[round % 5];
        std::string text(len, 'A');
        for (char& c : text) c = gen() % 1000 < junk_per_mille ? static_cast<char>(gen()) : kAlphabet[gen() % 64];
        ExpectAgree(text, "random");
    }
}

TEST(Base64Test, DecodeRefusesNothing) {
    unsigned char out[3];
    size_t n = 0;
    for (qor_base64_path path : {QOR_BASE64_REFERENCE, QOR_BASE64_SCALAR, QOR_BASE64_FASTEST}) {
        EXPECT_EQ(qor_base64_decode_by(path, "QQ==", 0, out, &n), 0);
        EXPECT_EQ(qor_base64_decode_by(path, nullptr, 4, out, &n), 0);
        EXPECT_EQ(qor_base64_decode_by(path, "QQ==", 4, nullptr, &n), 0);
    }
}

}  // namespace
