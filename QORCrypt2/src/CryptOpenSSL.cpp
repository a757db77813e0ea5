#include "CryptOpenSSL.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>

#include "qor_openssl/qor_param.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/CryptUtils.h"
#include "x509pp/OpenSSLHelpers.h"

namespace QORCrypt2Lib {
namespace Detail {

NarrowPassword::NarrowPassword(const wchar_t* password) : m_bNull(password == nullptr) {
    bool given = false;
    if (!x509pp::PasswordToAscii(password, m_sText, given))
        CryptException::Throw(CryptException::PasswordInvalidChars, L"");
}

NarrowPassword::~NarrowPassword() {
    if (!m_sText.empty()) OPENSSL_cleanse(&m_sText[0], m_sText.size());
}

int PasswordCallback(char* buffer, int size, int, void* userData) {
    const char* password = static_cast<const char*>(userData);
    if (password == nullptr || buffer == nullptr || size <= 0) return -1;
    const size_t n = std::strlen(password);
    if (n > static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, password, n);
    return static_cast<int>(n);
}

bool QueueShowsWrongPassword() { return x509pp::ErrorQueueShowsWrongPassword(); }

namespace {

// PKCS12_parse(p12, password, ...) over the safes the check of the limits
// opened: the file's MAC checked with the password as PKCS12_parse checks
// it, then the same bags read from a copy whose safes are plain data, under
// a MAC of one round, so that no safe's key is derived twice.
int ParseOpenedPkcs12(PKCS12* p12, STACK_OF(PKCS7)* opened, const char* password, EVP_PKEY** key, X509** cert,
                      STACK_OF(X509)** ca) {
    if (!PKCS12_verify_mac(p12, password, -1)) {
        ERR_raise(ERR_LIB_PKCS12, PKCS12_R_MAC_VERIFY_FAILURE);
        return 0;
    }
    PKCS12* plain = PKCS12_init(NID_pkcs7_data);
    const int ok = plain != nullptr && PKCS12_pack_authsafes(plain, opened) &&
                   PKCS12_set_mac(plain, password, -1, nullptr, 0, 1, EVP_sha256()) &&
                   PKCS12_parse(plain, password, key, cert, ca);
    PKCS12_free(plain);
    return ok;
}

}  // namespace

void ParsePkcs12(const unsigned char* data, long size, const char* password, EVP_PKEY** key, X509** cert,
                 STACK_OF(X509)** ca, const wchar_t* nullDataText) {
    if (data == nullptr) CryptException::Throw(CryptException::InvalidParameter, nullDataText);
    if (size < 1) CryptException::Throw(CryptException::InvalidParameter, L"nSize<=0");
    const unsigned char* p = data;
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, size);
    if (p12 == nullptr) CryptException::Throw(CryptException::Pkcs12Decoding, L"");
    // A file that asks for more password-derivation work than any real one
    // is refused before OpenSSL spends it, right password or wrong. The
    // status stays the parse error hosts know; the log says why.
    STACK_OF(PKCS7)* opened = nullptr;
    const int limits = QOR_Param_Pkcs12LimitsOpening(p12, password, &opened);
    if (limits != QOR_PBE_WITHIN) {
        PKCS12_free(p12);
        ERR_clear_error();
        if (limits == QOR_PBE_TOO_MUCH_WORK) {
            CryptLogger(L"PKCS12").ErrorFormat(
                L"The PKCS#12 file asks for more password-derivation work than the library allows (at most %d "
                L"rounds per derivation and %d in all, and no PBMAC1 MAC); it is refused unread.",
                QOR_PBE_MAX_ROUNDS, QOR_PBE_MAX_TOTAL);
            CryptException::Throw(CryptException::Pkcs12Parsing,
                                  L"more password-derivation work than the library allows");
        }
        CryptLogger(L"PKCS12").Error(L"The PKCS#12 file names its password derivation in a form that does not decode.");
        CryptException::Throw(CryptException::Pkcs12Parsing, L"");
    }
    ERR_clear_error();
    const int ok = opened != nullptr ? ParseOpenedPkcs12(p12, opened, password, key, cert, ca)
                                     : PKCS12_parse(p12, password, key, cert, ca);
    sk_PKCS7_pop_free(opened, PKCS7_free);
    PKCS12_free(p12);
    if (ok != 1) {
        const bool wrong = QueueShowsWrongPassword();
        CryptException::Throw(wrong ? CryptException::IncorrectPassword : CryptException::Pkcs12Parsing, L"");
    }
}

}  // namespace Detail
}  // namespace QORCrypt2Lib
