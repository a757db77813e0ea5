// The one exception class of the CRL library, on the core exception base.
#pragma once

#include "qorocsp2/OcspException.h"
#include "qorstd/QORException.h"

namespace QORGetOneCrlLib {

// The library's error numbers. kInternalError to kResponseNotTimeValid are
// the OCSP library's numbers under its names (their texts are shared too);
// the rest are the CRL library's own. Hosts store the status codes built from
// them, so a number never changes once published.
enum CrlErrorCode : int {
    // DescriptionOf tests for the range from this number to kResponseNotTimeValid and sends
    // everything inside it to the OCSP table, so these two have to remain the lowest and highest
    // of the shared numbers.
    kInternalError = QOROcsp2Lib::kInternalError,
    kBadParameter = QOROcsp2Lib::kBadParameter,
    kOutOfBounds = QOROcsp2Lib::kOutOfBounds,
    kOutOfMemory = QOROcsp2Lib::kOutOfMemory,
    kCommunicationError = QOROcsp2Lib::kCommunicationError,
    kServerCertificateNotSet = QOROcsp2Lib::kServerCertificateNotSet,
    kNoResponsePresent = QOROcsp2Lib::kNoResponsePresent,
    kNonceNotCorrect = QOROcsp2Lib::kNonceNotCorrect,
    kAlgorithmNotSupported = QOROcsp2Lib::kAlgorithmNotSupported,
    kAsn1EncodingError = QOROcsp2Lib::kAsn1EncodingError,
    kAsn1DecodingError = QOROcsp2Lib::kAsn1DecodingError,
    kPrivateKeyUnreadable = QOROcsp2Lib::kPrivateKeyUnreadable,
    kResponseSizeMismatch = QOROcsp2Lib::kResponseSizeMismatch,
    kUnexpectedResponse = QOROcsp2Lib::kUnexpectedResponse,
    kInvalidResponseStatus = QOROcsp2Lib::kInvalidResponseStatus,
    kInvalidResponse = QOROcsp2Lib::kInvalidResponse,
    kInvalidSignature = QOROcsp2Lib::kInvalidSignature,
    kResponseVerificationError = QOROcsp2Lib::kResponseVerificationError,
    kInitializationError = QOROcsp2Lib::kInitializationError,
    kHttpServiceUnavailable = QOROcsp2Lib::kHttpServiceUnavailable,
    kHttpUnauthorized = QOROcsp2Lib::kHttpUnauthorized,
    kHttpUnexpectedStatus = QOROcsp2Lib::kHttpUnexpectedStatus,
    kCommunicationTimeout = QOROcsp2Lib::kCommunicationTimeout,
    kBase64EncodingError = QOROcsp2Lib::kBase64EncodingError,
    kBase64DecodingError = QOROcsp2Lib::kBase64DecodingError,
    kPkcs12DecodingError = QOROcsp2Lib::kPkcs12DecodingError,
    kPasswordInvalidCharacters = QOROcsp2Lib::kPasswordInvalidCharacters,
    kIncorrectPassword = QOROcsp2Lib::kIncorrectPassword,
    kPkcs12ParsingError = QOROcsp2Lib::kPkcs12ParsingError,
    kHashGenerationError = QOROcsp2Lib::kHashGenerationError,
    kCertificateNotTimeValid = QOROcsp2Lib::kCertificateNotTimeValid,
    kCertificateSignatureInvalid = QOROcsp2Lib::kCertificateSignatureInvalid,
    kUserActionAborted = QOROcsp2Lib::kUserActionAborted,
    kRequestCreationFailed = QOROcsp2Lib::kRequestCreationFailed,
    kRequestNonceError = QOROcsp2Lib::kRequestNonceError,
    kIssuerCertificateNotFound = QOROcsp2Lib::kIssuerCertificateNotFound,
    kResponseUnparsable = QOROcsp2Lib::kResponseUnparsable,
    kResponseNotTimeValid = QOROcsp2Lib::kResponseNotTimeValid,
    // The library's own numbers must lie outside the shared range, or DescriptionOf would look
    // them up in the OCSP table. A new one also needs a case there, otherwise it reads
    // "Unspecified error".
    kXmlElementNotFound = 139,
    kXmlAttributeNotFound = 140,
    kXmlValueInvalid = 141,
    kXmlParsingError = 142,
    kInvalidThisUpdate = 143,
    // The numbers 144 to 149 have no name here.
    kNotYetImplemented = 150,
};

// Carries an error number and a detail text, both kept by the base class. The shared templates get
// here through CrlPolicy::Throw, the library's own code through Throw.
class CrlException : public qorstd::QORException {
public:
    CrlException(int code, const wchar_t* detail) : qorstd::QORException(code, detail) {}

    // Gives the table text for the number alone; the detail passed to the constructor plays no
    // part in it.
    qorstd::QORStringW GetErrorDescription() const override;
    // Returns a heap copy of the full type, which the caller has to delete.
    qorstd::QORException* Clone() const override { return new CrlException(*this); }
    // Throws a copy with its own type, so code that holds only a base reference can pass the
    // exception on and a handler for CrlException still catches it.
    [[noreturn]] void ReThrow() const override { throw CrlException(*this); }
    qorstd::ExceptionFamily GetFamily() const override { return qorstd::ExceptionFamily::Crl; }

    // Being noreturn, it lets callers use a pointer straight after a null check that ends in this
    // call.
    [[noreturn]] static void Throw(int code, const wchar_t* detail) { throw CrlException(code, detail); }
    // Static, so that a bare number can be described without an exception, as
    // QORGetOneCrl_GetErrorDescription does.
    static const wchar_t* DescriptionOf(int code);
};

}  // namespace QORGetOneCrlLib
