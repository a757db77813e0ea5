/*
 * Turns the library's error codes into fixed English texts. The lookup walks one constant table
 * and falls back to a general text, so it gives a usable string for any number.
 */
#include "qorocsp2/OcspException.h"

namespace QOROcsp2Lib {

namespace {
// Each row pairs a code with its text, so the order of the rows does not have to follow the values
// of the codes. A new error code needs a row here, or it is reported with the fallback text. Were
// a code listed twice, the earlier row would win.
const struct {
    OcspErrorCode code;
    const wchar_t* text;
} kDescriptions[] = {
    {kInternalError, L"An internal error."},
    {kBadParameter, L"Bad parameter value."},
    {kOutOfBounds, L"Out of bounds."},
    {kOutOfMemory, L"Out of memory."},
    {kCommunicationError, L"Error while communicating with the server."},
    {kServerCertificateNotSet, L"The server authentication certificate is not set."},
    {kNoResponsePresent, L"No response was present."},
    {kNonceNotCorrect, L"Nonce is not correct."},
    {kAlgorithmNotSupported, L"Algorithm not supported."},
    {kAsn1EncodingError, L"ASN.1 encoding error."},
    {kAsn1DecodingError, L"ASN.1 decoding error."},
    {kPrivateKeyUnreadable, L"Unable to read private key."},
    {kResponseSizeMismatch, L"Response size mismatch."},
    {kUnexpectedResponse, L"Unexpected response from server."},
    {kInvalidResponseStatus, L"Invalid response status."},
    {kInvalidResponse, L"Invalid response."},
    {kInvalidSignature, L"Invalid signature."},
    {kResponseVerificationError, L"Response verification error."},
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
    {kCertificateNotTimeValid, L"Certificate or one of the certificates in the certificate chain is not time valid."},
    {kCertificateSignatureInvalid,
     L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
    {kUserActionAborted, L"User action aborted."},
    {kRequestCreationFailed, L"Failed to create request."},
    {kRequestNonceError, L"Error while adding request nonce."},
    {kIssuerCertificateNotFound, L"Issuer certificate not found."},
    {kResponseUnparsable, L"Unable to parse response."},
    {kResponseNotTimeValid, L"Response is not time valid."},
    {kNotYetImplemented, L"Not yet implemented."},
};
}  // namespace

// Compares row by row and stops at the first match; kOutOfMemory, for example, is found in the
// fourth row. The result is never null and points to a string literal, which lives as long as the
// program and must not be freed or changed by the caller. No memory is allocated, so the lookup
// still works when the error being described is a lack of memory.
const wchar_t* OcspErrorTable::Describe(int code) {
    for (const auto& row : kDescriptions)
        if (row.code == code) return row.text;
    return L"Unspecified error";
}

}  // namespace QOROcsp2Lib
