/*
 * Reads private keys from PEM and PKCS#12 through OpenSSL, and turns ASN.1 times and object
 * identifiers into plain values. Both key readers convert the wide password to ASCII, clear the
 * error queue, do the read, wipe the password copy and free their input. When OpenSSL's read
 * fails, the queue decides between a wrong password and bad data. It must therefore be cleared
 * beforehand, or an older error could be taken for this one.
 */
#include "x509pp/OpenSSLHelpers.h"

#include <cstring>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12err.h>

#include "qor_common/qor_time.h"
#include "qor_openssl/qor_param.h"
#include "x509pp/TextUtils.h"

namespace x509pp {

namespace {

// Only points at the password, so the string must outlive the read and be wiped after it.
struct PasswordSource {
    const std::string *text;
};

// Hands the configured password to OpenSSL; without one, it fails instead of
// letting OpenSSL fall back to reading the terminal.
int PasswordCallback(char *buf, int size, int, void *userdata)
{
    const PasswordSource *src = static_cast<const PasswordSource *>(userdata);
    if (src == nullptr || src->text == nullptr || size <= 0)
        return -1;
    const size_t n = src->text->size();
    // A password longer than OpenSSL's buffer fails instead of being cut short. An empty one
    // returns 0, which differs from the failure value -1.
    if (n > static_cast<size_t>(size))
        return -1;
    std::memcpy(buf, src->text->data(), n);
    return static_cast<int>(n);
}

// The bytes are overwritten before clear, because clear alone only resets the length and leaves
// them in memory.
void Wipe(std::string &s)
{
    if (!s.empty())
        OPENSSL_cleanse(&s[0], s.size());
    s.clear();
}

}  // namespace

bool PasswordToAscii(const wchar_t *password, std::string &ascii, bool &given)
{
    ascii.clear();
    given = password != nullptr;
    // Null and empty both succeed with empty text; given is what tells them apart.
    if (password == nullptr || *password == L'\0')
        return true;
    ascii = TextUtils::WideChar2String(password, true);
    // The input is not empty here, so an empty result can only mean that the conversion failed.
    return !ascii.empty();
}

bool ErrorQueueShowsWrongPassword()
{
    bool wrong = false;
    unsigned long e;
    // Runs on after a match so that the queue ends up empty; one matching entry anywhere is
    // enough.
    while ((e = ERR_get_error()) != 0) {
        const int lib = ERR_GET_LIB(e);
        const int reason = ERR_GET_REASON(e);
        if ((lib == ERR_LIB_PROV || lib == ERR_LIB_EVP) && reason == 100)
            wrong = true;  // bad decrypt
        if (lib == ERR_LIB_PEM && (reason == PEM_R_BAD_DECRYPT || reason == PEM_R_BAD_PASSWORD_READ))
            wrong = true;
        if (lib == ERR_LIB_PKCS12 &&
            (reason == PKCS12_R_MAC_VERIFY_FAILURE || reason == PKCS12_R_PKCS12_CIPHERFINAL_ERROR))
            wrong = true;
    }
    return wrong;
}

KeyStatus ReadPemPrivateKey(BIO *bio, const wchar_t *password, EVP_PKEY **key)
{
    *key = nullptr;
    std::string ascii;
    bool given = false;
    if (!PasswordToAscii(password, ascii, given)) {
        // The BIO belongs to this function, so the early return frees it as well.
        BIO_free(bio);
        return KeyStatus::BadPasswordCharacters;
    }
    PasswordSource src = {given ? &ascii : nullptr};
    ERR_clear_error();
    // A key that asks for more derivation work than any real one is not read.
    *key = QOR_Param_ReadPemKey(bio, PasswordCallback, &src);
    Wipe(ascii);
    BIO_free(bio);
    if (*key != nullptr) {
        ERR_clear_error();
        return KeyStatus::Ok;
    }
    const bool wrong = ErrorQueueShowsWrongPassword();
    ERR_clear_error();
    return wrong ? KeyStatus::WrongPassword : KeyStatus::Unreadable;
}

KeyStatus ParsePkcs12(PKCS12 *p12, const wchar_t *password, EVP_PKEY **key, X509 **cert)
{
    *key = nullptr;
    if (cert)
        *cert = nullptr;
    std::string ascii;
    bool given = false;
    if (!PasswordToAscii(password, ascii, given)) {
        PKCS12_free(p12);
        return KeyStatus::BadPasswordCharacters;
    }
    ERR_clear_error();
    // A file that asks for more derivation work than any real one is refused
    // before OpenSSL spends it, right password or wrong.
    if (!QOR_Param_Pkcs12WithinLimits(p12, given ? ascii.c_str() : nullptr)) {
        Wipe(ascii);
        PKCS12_free(p12);
        ERR_clear_error();
        return KeyStatus::ParseError;
    }
    // Both stay null if the file lacks that part, so Ok does not promise a key.
    EVP_PKEY *k = nullptr;
    X509 *c = nullptr;
    const int ok = PKCS12_parse(p12, given ? ascii.c_str() : nullptr, &k, &c, nullptr);
    Wipe(ascii);
    PKCS12_free(p12);
    if (ok != 1) {
        EVP_PKEY_free(k);
        X509_free(c);
        const bool wrong = ErrorQueueShowsWrongPassword();
        ERR_clear_error();
        return wrong ? KeyStatus::WrongPassword : KeyStatus::ParseError;
    }
    *key = k;
    if (cert)
        *cert = c;
    else
        X509_free(c);
    return KeyStatus::Ok;
}

bool AsnTimeToTime(const ASN1_TIME *t, time_t &out)
{
    if (t == nullptr)
        return false;
    // Brings both time forms to the four-digit-year form, so one parser is enough.
    ASN1_GENERALIZEDTIME *g = ASN1_TIME_to_generalizedtime(t, nullptr);
    if (g == nullptr)
        return false;
    std::string text(reinterpret_cast<const char *>(ASN1_STRING_get0_data(g)),
                     static_cast<size_t>(ASN1_STRING_length(g)));
    ASN1_GENERALIZEDTIME_free(g);
    // A NUL inside the bytes would cut the text short: such a time reads as -1.
    out = text.find('\0') == std::string::npos ? QOR_Time_MakeGMTime(text.c_str()) : -1;
    return true;
}

bool ObjectToDotted(const ASN1_OBJECT *obj, std::string &out)
{
    out.clear();
    // An object without content is refused before conversion.
    if (obj == nullptr || OBJ_length(obj) == 0)
        return false;
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    // OBJ_obj2txt returns the full length even when it had to cut the text. The buffer holds 127
    // characters and a NUL, so a larger n means truncation.
    if (n < 1 || n > 127)
        return false;
    out.assign(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace x509pp
