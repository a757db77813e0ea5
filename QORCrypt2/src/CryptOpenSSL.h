// Helpers over OpenSSL shared by the keys, certificates and stores of the
// library. Not part of the library's interface.
#pragma once

#include <string>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "qorstd/QORVector.h"
#include "x509pp/Der.h"

namespace QORCrypt2Lib {
namespace Detail {

// Holds an 8-bit password converted from a wide one and wipes it when it
// goes. A null wide password stays null; a non-empty one that does not fit
// ASCII raises PasswordInvalidChars.
class NarrowPassword {
public:
    explicit NarrowPassword(const wchar_t* password);
    ~NarrowPassword();
    NarrowPassword(const NarrowPassword&) = delete;
    NarrowPassword& operator=(const NarrowPassword&) = delete;
    const char* Get() const { return m_bNull ? nullptr : m_sText.c_str(); }

private:
    bool m_bNull;
    std::string m_sText;
};

// Pass-phrase callback for PEM reads: hands over the text given as user
// data (a const char*), never prompts.
int PasswordCallback(char* buffer, int size, int rwflag, void* userData);

// Whether OpenSSL's error queue holds a sign of a wrong password (bad
// decrypt, missing pass phrase, failed PKCS#12 MAC). Empties the queue.
bool QueueShowsWrongPassword();

// Decodes and parses PKCS#12 data: InvalidParameter for null data or a size below 1, Pkcs12Decoding
// for bytes that are no PKCS#12, IncorrectPassword for a wrong password, Pkcs12Parsing for any other
// parse failure. Outputs the caller frees; `ca` may be null.
void ParsePkcs12(const unsigned char* data, long size, const char* password, EVP_PKEY** key, X509** cert,
                 STACK_OF(X509)** ca, const wchar_t* nullDataText);

// The DER of an OpenSSL object as a byte array; false when encoding fails.
template <class T>
bool ToDer(const T* object, int (*encode)(const T*, unsigned char**), qorstd::QORArray<unsigned char>& out) {
    return x509pp::EncodeDer(encode, object, out) == x509pp::DerResult::Ok;
}

}  // namespace Detail
}  // namespace QORCrypt2Lib
