// Symmetric ciphers of the PDF core: RC4 and AES over OpenSSL's EVP layer,
// each call one whole encryption or decryption of a buffer.
#pragma once

#include <openssl/types.h>

#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class CryptCipher {
public:
    CryptCipher(const qorstd::QORArray<unsigned char>& key, const qorstd::QORArray<unsigned char>& iv);
    virtual ~CryptCipher() = 0;

    // Runs the cipher over all of data, starting afresh from the key and
    // vector every time. Block modes pad (PKCS#7) when encrypting and check
    // and remove the padding when decrypting. Failures throw PDFException ERR_CIPHER_FAILED
    // (class "CryptCipher", method "Perform"); a key or vector shorter than
    // the cipher needs is refused as "Error initializing cipher".
    qorstd::QORArray<unsigned char> Perform(const unsigned char* data, unsigned long length, bool decrypt);

    qorstd::QORArray<unsigned char> Encrypt(const unsigned char* data, unsigned long length) {
        return Perform(data, length, false);
    }
    qorstd::QORArray<unsigned char> Encrypt(const qorstd::QORArray<unsigned char>& data) {
        return Perform(data.GetData(), data.GetSize(), false);
    }
    qorstd::QORArray<unsigned char> Decrypt(const unsigned char* data, unsigned long length) {
        return Perform(data, length, true);
    }
    qorstd::QORArray<unsigned char> Decrypt(const qorstd::QORArray<unsigned char>& data) {
        return Perform(data.GetData(), data.GetSize(), true);
    }

protected:
    const EVP_CIPHER* m_cipher;  // set by the subclass
    bool m_fixedKeyLength;
    qorstd::QORArray<unsigned char> m_key;
    qorstd::QORArray<unsigned char> m_iv;
};

// RC4 with a key of any length OpenSSL accepts and no vector.
class RC4 : public CryptCipher {
public:
    explicit RC4(const qorstd::QORArray<unsigned char>& key);
    ~RC4() override;
};

class AES : public CryptCipher {
public:
    enum OperationMode { CBC = 0, ECB = 1, CFB = 2, OFB = 3 };

    // keyBits 128, 192 or 256; the key has keyBits / 8 bytes, the vector of
    // CBC, CFB and OFB at least 16 (the first 16 are used).
    AES(unsigned int keyBits, OperationMode mode, const qorstd::QORArray<unsigned char>& key,
        const qorstd::QORArray<unsigned char>& iv);
    ~AES() override;

    // PDFException ERR_INVALID_ARGUMENT "Invalid value of OperationMode" or ERR_CIPHER_FAILED "Unsupported
    // key bit length" (class "AES", method "GetCipherEVP").
    static const EVP_CIPHER* GetCipherEVP(unsigned int keyBits, OperationMode mode);
};

}  // namespace QORPDFCoreLib
