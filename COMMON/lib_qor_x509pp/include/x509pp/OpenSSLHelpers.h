// OpenSSL work shared by the key, certificate and name templates. Results are
// plain status values; each library turns them into its own error numbers.
#pragma once

#include <ctime>
#include <string>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace x509pp {

enum class KeyStatus {
    Ok,
    BadPasswordCharacters,  // a character outside ASCII
    WrongPassword,
    Unreadable,  // PEM without a key that can be read
    ParseError,  // PKCS#12 that does not parse for another reason
};

// The password as ASCII for OpenSSL. A null password is no password (given
// false). False when a non-empty password holds a character outside ASCII.
bool PasswordToAscii(const wchar_t *password, std::string &ascii, bool &given);

// Reads the first private key of a PEM text through an explicit password
// callback, so OpenSSL never prompts on a terminal; a key that asks for more
// password-derivation work than the limits allow is unreadable. Frees the BIO.
KeyStatus ReadPemPrivateKey(BIO *bio, const wchar_t *password, EVP_PKEY **key);

// Parses a PKCS#12 structure for its key and certificate (further CA
// certificates are dropped); one that asks for more password-derivation work
// than the limits allow is a parse error, found before any derivation. Frees
// p12 in every case; on failure nothing is returned.
KeyStatus ParsePkcs12(PKCS12 *p12, const wchar_t *password, EVP_PKEY **key, X509 **cert);

// Whether OpenSSL's error queue shows a wrong password (bad decrypt of a PEM
// or PKCS#8 key, a password that could not be read, a PKCS#12 MAC that does
// not verify). Empties the queue.
bool ErrorQueueShowsWrongPassword();

// An ASN.1 time (UTCTime or GeneralizedTime) as seconds since 1970; false
// when absent or OpenSSL cannot convert it, -1 when its text is unreadable.
bool AsnTimeToTime(const ASN1_TIME *t, time_t &out);

// Dotted text of an object: false when OpenSSL writes nothing or more than
// 127 characters.
bool ObjectToDotted(const ASN1_OBJECT *obj, std::string &out);

}  // namespace x509pp
