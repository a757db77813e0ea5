// The one exception class of the OCSP library. It stands alone (no base
// class); callers that treat it like the other libraries' exceptions wrap it.
#pragma once

#include "x509pp/Exception.h"

namespace QOROcsp2Lib {

// The library's error numbers. Hosts store the status codes built from them,
// so a number never changes once published; the CRL library reuses 101 to
// 138 under the same names.
enum OcspErrorCode : int {
    kInternalError = 101,
    kBadParameter = 102,
    kOutOfBounds = 103,
    kOutOfMemory = 104,
    kCommunicationError = 105,
    kServerCertificateNotSet = 106,
    kNoResponsePresent = 107,
    kNonceNotCorrect = 108,
    kAlgorithmNotSupported = 109,
    kAsn1EncodingError = 110,
    kAsn1DecodingError = 111,
    kPrivateKeyUnreadable = 112,
    kResponseSizeMismatch = 113,
    kUnexpectedResponse = 114,
    kInvalidResponseStatus = 115,
    kInvalidResponse = 116,
    kInvalidSignature = 117,
    kResponseVerificationError = 118,
    kInitializationError = 119,
    kHttpServiceUnavailable = 120,
    kHttpUnauthorized = 121,
    kHttpUnexpectedStatus = 122,
    kCommunicationTimeout = 123,
    kBase64EncodingError = 124,
    kBase64DecodingError = 125,
    kPkcs12DecodingError = 126,
    kPasswordInvalidCharacters = 127,
    kIncorrectPassword = 128,
    kPkcs12ParsingError = 129,
    kHashGenerationError = 130,
    kCertificateNotTimeValid = 131,
    kCertificateSignatureInvalid = 132,
    kUserActionAborted = 133,
    kRequestCreationFailed = 134,
    kRequestNonceError = 135,
    kIssuerCertificateNotFound = 136,
    kResponseUnparsable = 137,
    kResponseNotTimeValid = 138,
    kNotYetImplemented = 139,
};

struct OcspErrorTable {
    // The table text of code, "Unspecified error" outside the table. The CRL
    // library's table starts with the same texts.
    static const wchar_t* Describe(int code);
};

typedef x509pp::BasicException<OcspErrorTable> OcspException;

}  // namespace QOROcsp2Lib
