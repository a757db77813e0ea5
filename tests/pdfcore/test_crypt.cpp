/*
 * Checks the AES and RC4 ciphers, the message digests and the random byte source against the
 * openssl command line, published vectors, or the results of a second call. Binary data reaches
 * openssl through temporary files and keys go on its command line as hex; results come back as
 * ByteArray and are mostly compared as hex, so a mismatch prints readable text. Failing calls are
 * checked for message, error number, class and method together, so changing any one of these in
 * the library shows up here. The comparisons need an openssl program that the shell can find.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "CryptCipher.h"
#include "CryptHash.h"
#include "CryptRandom.h"
#include "PdfCoreTestSupport.h"
#include "qorpdfcore/PDFCoreException.h"

using namespace QORPDFCoreLib;
using namespace pdftest;

namespace {

ByteArray FromHex(const std::string& hex) { return Array(Unhex(hex)); }
// Expected digests and keystreams are lower-case literals compared as text, so the hex made here
// has to be lower case too.
std::string ToHex(const ByteArray& b) { return Hex(pdftest::Bytes(b), true); }

// What the openssl command line makes of data; empty on failure.
ByteArray OpenSSL(const std::string& args, const ByteArray& data) {
    const std::string in = TempPath("crypt-in"), out = TempPath("crypt-out");
    WriteFile(in, pdftest::Bytes(data));
    std::remove(out.c_str());
    // Redirection through files lets bytes of any value, zero included, pass unchanged. Error text
    // is dropped, so a failed run shows only as an empty result.
    const std::string cmd = "openssl " + args + " < " + in + " > " + out + " 2>/dev/null";
    // A failed run cannot pass unnoticed: each case in these tests expects at least one byte, even
    // the empty AES input, which CBC pads to 16.
    if (std::system(cmd.c_str()) != 0) return ByteArray();
    ByteArray result = Array(ReadFile(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    return result;
}

}  // namespace

// The lengths cover empty input, whole blocks and partial blocks. Encryption is compared with
// openssl, and decryption is tried on both the library's own output and openssl's.
TEST(CryptTest, AesMatchesTheOpenSSLCommandLine) {
    struct Case {
        unsigned bits;
        AES::OperationMode mode;
        const char* name;
        size_t length;
    } cases[] = {
        {128, AES::CBC, "aes-128-cbc", 0},  {128, AES::CBC, "aes-128-cbc", 16}, {192, AES::CBC, "aes-192-cbc", 1000},
        {256, AES::CBC, "aes-256-cbc", 33}, {128, AES::ECB, "aes-128-ecb", 48}, {256, AES::ECB, "aes-256-ecb", 7},
        {192, AES::CFB, "aes-192-cfb", 77}, {256, AES::CFB, "aes-256-cfb", 5},  {128, AES::OFB, "aes-128-ofb", 100},
        {256, AES::OFB, "aes-256-ofb", 64},
    };
    // AES works in blocks of 16 bytes whatever the key size, so one vector of that length serves
    // all the cases.
    const ByteArray iv = RandomBytes(16, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " over " << c.length << " bytes");
        // The key length follows from the bits: 192 / 8 gives 24 bytes.
        const ByteArray key = RandomBytes(c.bits / 8, c.bits + c.mode);
        const ByteArray plain = RandomBytes(c.length, unsigned(c.length));
        std::string args = std::string("enc -") + c.name + " -K " + ToHex(key);
        // ECB does not chain blocks and takes no vector, so the option is left out for openssl
        // although the constructor below still receives one.
        if (c.mode != AES::ECB) args += " -iv " + ToHex(iv);
        AES aes(c.bits, c.mode, key, iv);
        const ByteArray encrypted = aes.Encrypt(plain);
        EXPECT_EQ(ToHex(encrypted), ToHex(OpenSSL(args, plain)));
        // Padding fills up to the next multiple of 16 and adds a whole block when the input
        // already ends on one: 33 bytes become 48, 16 become 32 and 0 become 16. CFB and OFB act
        // as stream ciphers and keep the length.
        if (c.mode == AES::CBC || c.mode == AES::ECB)
            EXPECT_EQ(encrypted.GetSize(), (c.length / 16 + 1) * 16);  // PKCS#7 always adds padding
        else
            EXPECT_EQ(encrypted.GetSize(), c.length);
        EXPECT_EQ(aes.Decrypt(encrypted), plain);  // the same object starts afresh
        // Decrypting what openssl produced catches a mistake made the same way in Encrypt and
        // Decrypt, which a round trip would hide.
        EXPECT_EQ(ToHex(AES(c.bits, c.mode, key, iv).Decrypt(OpenSSL(args, plain))), ToHex(plain));
    }
    // A vector longer than 16 bytes: only the first 16 count.
    const ByteArray key = RandomBytes(16, 1), plain = RandomBytes(40, 1);
    ByteArray longIv(iv);
    longIv.Add(0xEE);
    EXPECT_EQ(AES(128, AES::CBC, key, longIv).Encrypt(plain), AES(128, AES::CBC, key, iv).Encrypt(plain));
}

TEST(CryptTest, AesRefusesBadPaddingSizesAndShortKeys) {
    const ByteArray key = RandomBytes(16, 3), iv = RandomBytes(16, 4);
    // 20 bytes of input are padded to 32, so the damaged copies below still have one whole block
    // ahead of the broken end.
    ByteArray encrypted = AES(128, AES::CBC, key, iv).Encrypt(RandomBytes(20, 5));
    ByteArray badPadding(encrypted);
    badPadding[badPadding.GetSize() - 1] ^= 0x80;  // the last block decrypts to garbage padding
    // 31 bytes are not a multiple of 16, so the final step finds an incomplete block.
    ByteArray partialBlock(encrypted.GetData(), encrypted.GetSize() - 1);
    for (const ByteArray* input : {&badPadding, &partialBlock})
        ExpectPDFException([&] { AES(128, AES::CBC, key, iv).Decrypt(*input); }, L"Error finalizing cipher",
                           ERR_CIPHER_FAILED, "CryptCipher", "Perform");
    // Only the vector of 16 bytes: the padding block is missing.
    ExpectPDFException([&] { AES(128, AES::CBC, key, iv).Decrypt(ByteArray()); }, L"Error finalizing cipher",
                       ERR_CIPHER_FAILED, "CryptCipher", "Perform");

    // OpenSSL would read past a key or vector that is too short.
    ExpectPDFException([&] { AES(256, AES::CBC, key, iv).Encrypt(key); }, L"Error initializing cipher",
                       ERR_CIPHER_FAILED, "CryptCipher", "Perform");
    // The 16-byte key is right for AES-128 here, so the 8-byte vector alone has to cause the
    // refusal.
    ExpectPDFException([&] { AES(128, AES::CBC, key, ByteArray(iv.GetData(), 8)).Encrypt(key); },
                       L"Error initializing cipher", ERR_CIPHER_FAILED, "CryptCipher", "Perform");

    // The lambda only constructs the object, so an unsupported key size must be refused before any
    // data is given.
    ExpectPDFException([&] { AES(80, AES::CBC, key, iv); }, L"Unsupported key bit length", ERR_CIPHER_FAILED, "AES",
                       "GetCipherEVP");
    ExpectPDFException([&] { AES(128, static_cast<AES::OperationMode>(4), key, iv); },
                       L"Invalid value of OperationMode", ERR_INVALID_ARGUMENT, "AES", "GetCipherEVP");
    // The mode is tested before the key size.
    ExpectPDFException([&] { AES::GetCipherEVP(80, static_cast<AES::OperationMode>(-1)); },
                       L"Invalid value of OperationMode", ERR_INVALID_ARGUMENT, "AES", "GetCipherEVP");
}

TEST(CryptTest, Rc4KnownKeystreamsAndCommandLine) {
    // Keystreams of RFC 6229 (offset 0) for a 40-bit and a 128-bit key.
    struct Case {
        const char* key;
        const char* keystream;
        const char* cliName;
    } cases[] = {
        {"0102030405", "b2396305f03dc027ccc3524a0a1118a8", "rc4-40"},
        {"0102030405060708090a0b0c0d0e0f10", "9ac7cc9a609d1ef7b2932899cde41b97", "rc4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // RC4 combines data with its keystream by exclusive or, so encrypting zeros yields the
        // keystream itself.
        const ByteArray zeros(std::vector<unsigned char>(16, 0).data(), 16);
        EXPECT_EQ(ToHex(RC4(FromHex(c.key)).Encrypt(zeros)), c.keystream);

        const ByteArray plain = RandomBytes(1000, 8);
        const ByteArray encrypted = RC4(FromHex(c.key)).Encrypt(plain);
        EXPECT_EQ(encrypted.GetSize(), plain.GetSize());
        EXPECT_EQ(RC4(FromHex(c.key)).Decrypt(encrypted), plain);
        // openssl keeps RC4 in its legacy provider. Naming a provider stops the default one from
        // loading by itself, so both are named.
        const std::string args =
            std::string("enc -") + c.cliName + " -K " + c.key + " -provider legacy -provider default";
        EXPECT_EQ(ToHex(encrypted), ToHex(OpenSSL(args, plain)));
    }
    // A key of another length (the 10 bytes of a revision-2 object key).
    const ByteArray key = RandomBytes(10, 9), plain = RandomBytes(50, 10);
    // Neither command line name used above takes a key of 10 bytes, so this size is checked by a
    // round trip only. Each direction gets a fresh object, which starts at the beginning of the
    // keystream.
    EXPECT_EQ(RC4(key).Decrypt(RC4(key).Encrypt(plain)), plain);
}

TEST(CryptTest, HashesMatchKnownDigestsAndTheCommandLine) {
    struct Case {
        CryptHash::cptHashAlgorithm algorithm;
        const char* abc;
        const char* cliName;
    } cases[] = {
        {CryptHash::cptHashMD5, "900150983cd24fb0d6963f7d28e17f72", "md5"},
        {CryptHash::cptHashSHA1, "a9993e364706816aba3e25717850c26c9cd0d89d", "sha1"},
        {CryptHash::cptHashSHA224, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7", "sha224"},
        {CryptHash::cptHashSHA256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", "sha256"},
        {CryptHash::cptHashSHA384,
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7", "sha384"},
        {CryptHash::cptHashSHA512,
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "80e2a"
         "9ac94fa54ca49f",
         "sha512"},
    };
    const ByteArray data = RandomBytes(100000, 12);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cliName);
        CryptHash hash(c.algorithm);
        ByteArray digest;
        hash.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
        // Finish returns the digest length in bytes and hex takes two characters for each: 16
        // bytes of MD5 match 32 characters.
        EXPECT_EQ(hash.Finish(digest) * 2, std::string(c.abc).size());
        EXPECT_EQ(ToHex(digest), c.abc);

        // Fed in uneven pieces after a reset, compared with openssl dgst.
        hash.Reset();
        for (size_t at = 0; at < data.GetSize();) {
            // The sizes start 1, 2, 4, 8 and later become irregular, so pieces end at varied
            // places within the digest's blocks. The added 1 keeps the loop moving, and the
            // minimum cuts the last piece to what is left.
            const size_t n = std::min<size_t>(data.GetSize() - at, 1 + at % 7919);
            hash.Update(data.GetData() + at, n);
            at += n;
        }
        // The array still holds the digest of abc, so Finish has to replace its contents and not
        // append to them.
        hash.Finish(digest);
        // With -binary openssl writes the raw digest, not a line of text.
        EXPECT_EQ(ToHex(digest), ToHex(OpenSSL(std::string("dgst -binary -") + c.cliName, data)));
    }
}

TEST(CryptTest, HashLifecycle) {
    CryptHash md5(CryptHash::cptHashMD5);
    ByteArray first, second;
    // With no input at all, Finish gives the digest of the empty message.
    md5.Finish(first);
    EXPECT_EQ(ToHex(first), "d41d8cd98f00b204e9800998ecf8427e");
    // Finished: more input or a second Finish needs Reset first.
    ExpectPDFException([&] { md5.Update(first); }, L"Error updating Message Digest", ERR_DIGEST_FAILED, "CryptHash",
                       "Update");
    ExpectPDFException([&] { md5.Finish(second); }, L"Error finalizing Message Digest", ERR_DIGEST_FAILED, "CryptHash",
                       "Finish");
    md5.Reset();
    // An empty update leaves the digest unchanged, so the result must equal the first one.
    md5.Update(ByteArray());
    EXPECT_EQ(md5.Finish(second), 16u);
    EXPECT_EQ(second, first);

    for (int bad : {0, 7, -1})
        ExpectPDFException([&] { CryptHash h(static_cast<CryptHash::cptHashAlgorithm>(bad)); },
                           L"Error loading Message Digest", ERR_DIGEST_FAILED, "CryptHash", "Constructor");
}

TEST(CryptTest, HashAlgorithmNamesAndOids) {
    // The lookup by name ignores case, while the name given back is in capitals.
    EXPECT_EQ(CryptHash::GetHashAlgorithmByName("sha1"), CryptHash::cptHashSHA1);
    EXPECT_EQ(CryptHash::GetHashAlgorithmByName("Sha512"), CryptHash::cptHashSHA512);
    EXPECT_EQ(CryptHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.4"), CryptHash::cptHashSHA224);
    EXPECT_EQ(CryptHash::GetHashAlgorithmByOID("1.2.840.113549.2.5"), CryptHash::cptHashMD5);
    EXPECT_EQ(CryptHash::GetHashAlgorithmName(CryptHash::cptHashSHA384), "SHA384");
    // Going from a value to a name or digest reports an unknown value by an empty string or null;
    // the lookups by name and OID throw instead.
    EXPECT_EQ(CryptHash::GetHashAlgorithmName(static_cast<CryptHash::cptHashAlgorithm>(7)), "");
    EXPECT_NE(CryptHash::GetHashEVPByName("sha256"), nullptr);
    EXPECT_EQ(CryptHash::GetHashEVP(static_cast<CryptHash::cptHashAlgorithm>(0)), nullptr);

    ExpectPDFException([] { CryptHash::GetHashAlgorithmByName("SHA-256"); }, L"Unknown algorithm name",
                       ERR_UNKNOWN_DIGEST, "CryptHash", "GetHashAlgorithmByName");
    ExpectPDFException([] { CryptHash::GetHashAlgorithmByName(nullptr); }, L"pszName == NULL", ERR_INVALID_ARGUMENT,
                       "CryptHash", "GetHashAlgorithmByName");
    ExpectPDFException([] { CryptHash::GetHashAlgorithmByOID("1.2.3"); }, L"Unknown OID", ERR_UNKNOWN_DIGEST,
                       "CryptHash", "GetHashAlgorithmByOID");
    // This is the SHA-256 identifier with one more component, so it shows that the whole text must
    // match and not just its beginning.
    ExpectPDFException([] { CryptHash::GetHashAlgorithmByOID("2.16.840.1.101.3.4.2.1.0"); }, L"Unknown OID",
                       ERR_UNKNOWN_DIGEST, "CryptHash", "GetHashAlgorithmByOID");
    ExpectPDFException([] { CryptHash::GetHashAlgorithmByOID(nullptr); }, L"pszOID == NULL", ERR_INVALID_ARGUMENT,
                       "CryptHash", "GetHashAlgorithmByOID");
}

TEST(CryptTest, RandomBytesDifferEveryCall) {
    CryptRandom random;
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const ByteArray b = random.GetBytes(16);
        ASSERT_EQ(b.GetSize(), 16u);
        seen.insert(ToHex(b));
    }
    // Two equal results among 20 draws of 16 bytes are too unlikely to happen by chance, so a
    // repeat means the source is not random.
    EXPECT_EQ(seen.size(), 20u);
    EXPECT_EQ(random.GetBytes(0).GetSize(), 0u);
    EXPECT_EQ(random.GetBytes(100000).GetSize(), 100000u);
}
