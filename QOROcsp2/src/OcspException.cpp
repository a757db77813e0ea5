#include "qorocsp2/OcspException.h"

namespace QOROcsp2Lib {

namespace {
const wchar_t* const kDescriptions[] = {
    L"An internal error.",
    L"Bad parameter value.",
    L"Out of bounds.",
    L"Out of memory.",
    L"Error while communicating with the server.",
    L"The server authentication certificate is not set.",
    L"No response was present.",
    L"Nonce is not correct.",
    L"Algorithm not supported.",
    L"ASN.1 encoding error.",
    L"ASN.1 decoding error.",
    L"Unable to read private key.",
    L"Response size mismatch.",
    L"Unexpected response from server.",
    L"Invalid response status.",
    L"Invalid response.",
    L"Invalid signature.",
    L"Response verification error.",
    L"Initialization error.",
    L"HTTP(s) Service Unavailable - http status code 503.",
    L"HTTP(s) Unauthorized - http status code 401.",
    L"HTTP(s) unexpected status code.",
    L"Communication timeout expired.",
    L"Base64 encoding error.",
    L"Base64 decoding error.",
    L"PKCS12 decoding error.",
    L"Password contains invalid characters",
    L"Incorrect password.",
    L"PKCS12 parsing error.",
    L"Hash generation error.",
    L"Certificate or one of the certificates in the certificate chain is not time valid.",
    L"Certificate or one of the certificates in the certificate chain does not have a valid signature.",
    L"User action aborted.",
    L"Failed to create request.",
    L"Error while adding request nonce.",
    L"Issuer certificate not found.",
    L"Unable to parse response.",
    L"Response is not time valid.",
    L"Not yet implemented.",
};
const int kFirst = 101;
const int kCount = static_cast<int>(sizeof(kDescriptions) / sizeof(kDescriptions[0]));

}  // namespace

const wchar_t* OcspErrorTable::Describe(int code) {
    if (code < kFirst || code >= kFirst + kCount) return L"Unspecified error";
    return kDescriptions[code - kFirst];
}

}  // namespace QOROcsp2Lib
