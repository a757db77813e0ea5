/*
 * Encrypts and decrypts whole byte buffers with RC4 or AES through OpenSSL's EVP interface. The
 * base class holds key and vector, a subclass constructor picks the EVP cipher, and Perform checks
 * the lengths before running the data through a context made for that call. Perform leaves the
 * object's fields as they are, so one object can serve many calls in both directions. RC4 takes
 * its key length from the key, while AES has it fixed by the chosen cipher.
 */
#include "CryptCipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "CryptProviders.h"
#include "qorpdfcore/PDFCoreException.h"

namespace QORPDFCoreLib {

namespace {

typedef qorstd::QORArray<unsigned char> Bytes;

// EVP counts lengths in ints: larger inputs go through in slices.
const unsigned long kMaxSlice = 1ul << 30;

[[noreturn]] void Fail(const wchar_t* text) {
    throw PDFException(QORStringW(text), ERR_CIPHER_FAILED, QORString("CryptCipher"), QORString("Perform"));
}

}  // namespace

// The cipher stays null until the subclass constructor sets it; Perform refuses to run before
// that. The providers are loaded here because RC4 is found only in the legacy one.
CryptCipher::CryptCipher(const Bytes& key, const Bytes& iv)
    : m_cipher(nullptr), m_fixedKeyLength(true), m_key(key), m_iv(iv) {
    EnsureCryptProviders();
}

CryptCipher::~CryptCipher() {
    // The key is a document's file key or an object key derived from it: it
    // does not stay behind in freed memory.
    if (!m_key.IsEmpty()) OPENSSL_cleanse(m_key.GetData(), m_key.GetSize());
}

Bytes CryptCipher::Perform(const unsigned char* data, unsigned long length, bool decrypt) {
    if (m_cipher == nullptr) Fail(L"Error initializing cipher");
    // OpenSSL reads as many key and vector bytes as the cipher wants,
    // whatever the arrays hold: short ones are refused here.
    const int ivLength = EVP_CIPHER_get_iv_length(m_cipher);
    // A fixed-length cipher needs the exact size: AES-256 wants 32 bytes, so 16 or 33 are both
    // refused.
    if (m_fixedKeyLength && m_key.GetSize() != static_cast<size_t>(EVP_CIPHER_get_key_length(m_cipher)))
        Fail(L"Error initializing cipher");
    if (!m_iv.IsEmpty() && m_iv.GetSize() < static_cast<size_t>(ivLength)) Fail(L"Error initializing cipher");
    // The size is narrowed to int for EVP_CIPHER_CTX_set_key_length below.
    if (m_key.GetSize() > static_cast<size_t>(INT32_MAX)) Fail(L"Error setting key length");
    if (data == nullptr && length != 0) Fail(L"Error encrypting or decrypting data");

    Bytes out;
    out.SetSize(length + 16);  // room for one block of padding
    const unsigned char* iv = m_iv.IsEmpty() ? nullptr : m_iv.GetData();
    const int enc = decrypt ? 0 : 1;

    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx) Fail(L"Error initializing cipher");
    if (m_fixedKeyLength) {
        if (EVP_CipherInit_ex(ctx.get(), m_cipher, nullptr, m_key.GetData(), iv, enc) != 1)
            Fail(L"Error initializing cipher");
    } else {
        // The key length can be set only once the context knows its cipher, and must be set before
        // the key is loaded. So the first call passes just the cipher, and the second passes a
        // null cipher to keep it and adds the key.
        if (EVP_CipherInit_ex(ctx.get(), m_cipher, nullptr, nullptr, nullptr, enc) != 1)
            Fail(L"Error initializing cipher");
        if (EVP_CIPHER_CTX_set_key_length(ctx.get(), static_cast<int>(m_key.GetSize())) != 1)
            Fail(L"Error setting key length");
        if (EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, m_key.GetData(), iv, enc) != 1)
            Fail(L"Error initializing cipher");
    }

    // Over all slices the output never runs ahead of the input by more than
    // one block, which the 16 spare bytes cover.
    size_t written = 0;
    unsigned long done = 0;
    while (done < length) {
        const unsigned long slice = std::min(length - done, kMaxSlice);
        int n = 0;
        if (EVP_CipherUpdate(ctx.get(), out.GetData() + written, &n, data + done, static_cast<int>(slice)) != 1)
            Fail(L"Error encrypting or decrypting data");
        written += static_cast<size_t>(n);
        done += slice;
    }
    // The final call writes the padded last block when encrypting, and checks and strips the
    // padding when decrypting. With AES-CBC, 20 bytes give 16 from the updates and 16 here, so the
    // array shrinks from 36 to 32.
    int last = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.GetData() + written, &last) != 1) Fail(L"Error finalizing cipher");
    written += static_cast<size_t>(last);
    out.SetSize(written);
    return out;
}

RC4::RC4(const Bytes& key) : CryptCipher(key, Bytes()) {
    m_cipher = EVP_rc4();
    m_fixedKeyLength = false;
}

RC4::~RC4() {}

// If GetCipherEVP throws, the finished base part is still destroyed, and its destructor wipes the
// key.
AES::AES(unsigned int keyBits, OperationMode mode, const Bytes& key, const Bytes& iv) : CryptCipher(key, iv) {
    m_cipher = GetCipherEVP(keyBits, mode);
}

AES::~AES() {}

const EVP_CIPHER* AES::GetCipherEVP(unsigned int keyBits, OperationMode mode) {
    typedef const EVP_CIPHER* (*Maker)();
    // Rows follow the values of OperationMode, columns the key sizes: CFB with 192 bits is
    // table[2][1], EVP_aes_192_cfb128. A change to the enum's order must be made here too.
    static const Maker table[4][3] = {
        {EVP_aes_128_cbc, EVP_aes_192_cbc, EVP_aes_256_cbc},
        {EVP_aes_128_ecb, EVP_aes_192_ecb, EVP_aes_256_ecb},
        {EVP_aes_128_cfb128, EVP_aes_192_cfb128, EVP_aes_256_cfb128},
        {EVP_aes_128_ofb, EVP_aes_192_ofb, EVP_aes_256_ofb},
    };
    // As unsigned, a negative value turns into a large one, so a single comparison covers both
    // ends.
    const unsigned int m = static_cast<unsigned int>(mode);
    if (m > 3)
        throw PDFException(QORStringW(L"Invalid value of OperationMode"), ERR_INVALID_ARGUMENT, QORString("AES"),
                           QORString("GetCipherEVP"));
    int size;
    switch (keyBits) {
        case 128: size = 0; break;
        case 192: size = 1; break;
        case 256: size = 2; break;
        default:
            throw PDFException(QORStringW(L"Unsupported key bit length"), ERR_CIPHER_FAILED, QORString("AES"),
                               QORString("GetCipherEVP"));
    }
    return table[m][size]();
}

}  // namespace QORPDFCoreLib
