/*
 * Maps an error number of the time-stamp library to a fixed English text. One lookup walks a
 * constant table from top to bottom and falls back to a general text, so a caller gets a usable
 * string for any number. The texts are literals with static storage: nobody frees them, and a
 * returned pointer stays valid as long as the library is loaded.
 */
#include "qortsp2/TspException.h"

namespace QORTsp2Lib {

// The code is compared as it stands, with no facility bits masked off, so it must be the library's
// own number and not a combined 32-bit status. The result is never null.
const wchar_t* TspErrorTable::Describe(int code) {
    // Being static, the table is set up once and shared by all calls; it is const, so concurrent
    // lookups need no lock.
    static const struct {
        // Keyed by enumerator rather than by position, so rows can be added or moved without
        // shifting other texts.
        TspErrorNumber number;
        const wchar_t* text;
    } texts[] = {
        {kInternalError, L"An internal error."},
        {kBadParameter, L"Bad parameter value."},
        {kOutOfBounds, L"Out of bounds."},
        {kOutOfMemory, L"Out of memory."},
        {kCommunicationError, L"Error while communicating with the server."},
        {kServerCertificateNotSet, L"The server authentication certificate is not set."},
        {kNoTokenPresent, L"No token was present."},
        {kHashNotCorrect, L"Hash is not correct."},
        {kNonceNotCorrect, L"Nonce is not correct."},
        {kPolicyNotCorrect, L"Policy is not correct."},
        {kTimeNotNearSystemClock, L"Time is not within five minutes of the system clock."},
        {kAlgorithmNotSupported, L"Algorithm not supported."},
        {kAsn1EncodingError, L"ASN.1 encoding error."},
        {kAsn1DecodingError, L"ASN.1 decoding error."},
        {kUnableToReadPrivateKey, L"Unable to read private key."},
        {kResponseSizeMismatch, L"Response size mismatch."},
        {kUnexpectedResponse, L"Unexpected response from server."},
        {kInvalidResponseStatus, L"Invalid response status."},
        {kInvalidEncodedToken,
         L"The content of the encodedToken buffer is not recognized as a valid encoded timestamp token."},
        {kNoTsaCertificate, L"No TSA certificate present."},
        {kInvalidSignature, L"Invalid signature."},
        {kSignatureVerificationError, L"Signature verification error."},
        {kInitializationError, L"Initialization error."},
        {kHttpServiceUnavailable, L"HTTP(s) Service Unavailable - http status code 503."},
        {kHttpUnauthorized, L"HTTP(s) Unauthorized - http status code 401."},
        {kHttpUnexpectedStatus, L"HTTP(s) unexpected status code."},
        {kCommunicationTimeout, L"Communication timeout expired."},
        {kBase64EncodingError, L"Base64 encoding error."},
        {kBase64DecodingError, L"Base64 decoding error."},
        {kPkcs12DecodingError, L"PKCS12 decoding error."},
        {kPasswordInvalidCharacters, L"Password contains invalid characters"},
        {kIncorrectPassword, L"Incorrect password."},
        {kPkcs12ParsingError, L"PKCS12 parsing error."},
        {kHashGenerationError, L"Hash generation error."},
        {kCertificateNotTimeValid,
         L"Certificate or one of the certificates in the certificate chain is not time valid."},
        {kCertificateSignatureInvalid,
         L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
        {kUserActionAborted, L"User action aborted."},
        {kHashSizeNotCorrect, L"The hash size is not correct."},
        {kReplyTooLarge, L"The reply of the server is larger than the client accepts."},
    };
    // The first matching row wins; a second row for the same number would never be reached.
    for (const auto& t : texts)
        if (t.number == code) return t.text;
    // Reached by a number without a row, so a new enumerator works before its text is added.
    return L"Unspecified error";
}

}  // namespace QORTsp2Lib
