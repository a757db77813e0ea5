// The time-stamp library's exception: a number from its table, an optional
// detail and the table's English description. It has no base class; callers
// catch it by its own type.
#pragma once

#include "x509pp/Exception.h"

namespace QORTsp2Lib {

// The library's error numbers. Hosts store the status codes built from them,
// so a number never changes once published; new ones are added at the end.
enum TspErrorNumber {
    // The C interface's answer to a time-stamp call made before any
    // time-stamp options; the table has no text for it ("Unspecified error"),
    // the C interface's message table gives the reason.
    kNoTimeStampClient = 100,
    kInternalError = 101,
    kBadParameter = 102,
    kOutOfBounds = 103,
    kOutOfMemory = 104,
    kCommunicationError = 105,
    kServerCertificateNotSet = 106,
    kNoTokenPresent = 107,
    kHashNotCorrect = 108,
    kNonceNotCorrect = 109,
    kPolicyNotCorrect = 110,
    kTimeNotNearSystemClock = 111,
    kAlgorithmNotSupported = 112,
    kAsn1EncodingError = 113,
    kAsn1DecodingError = 114,
    kUnableToReadPrivateKey = 115,
    kResponseSizeMismatch = 116,
    kUnexpectedResponse = 117,
    kInvalidResponseStatus = 118,
    kInvalidEncodedToken = 119,
    kNoTsaCertificate = 120,
    kInvalidSignature = 121,
    kSignatureVerificationError = 122,
    kInitializationError = 123,
    kHttpServiceUnavailable = 124,
    kHttpUnauthorized = 125,
    kHttpUnexpectedStatus = 126,
    kCommunicationTimeout = 127,
    kBase64EncodingError = 128,
    kBase64DecodingError = 129,
    kPkcs12DecodingError = 130,
    kPasswordInvalidCharacters = 131,
    kIncorrectPassword = 132,
    kPkcs12ParsingError = 133,
    kHashGenerationError = 134,
    kCertificateNotTimeValid = 135,
    kCertificateSignatureInvalid = 136,
    kUserActionAborted = 137,
    kHashSizeNotCorrect = 138,
    // A reply above the client's size cap, told apart from a failed network.
    kReplyTooLarge = 139,
};

struct TspErrorTable {
    static const wchar_t* Describe(int code);
};

typedef x509pp::BasicException<TspErrorTable> TspException;

}  // namespace QORTsp2Lib
