/*
 * Gives the library's error codes their texts, maps OpenSSL verification results to those codes,
 * and carries exceptions out of the handler that caught them. CryptException adds to the code and
 * message of its base a description, looked up in a fixed table or handed in by the caller.
 * CaptureCurrentException rethrows the exception in flight to learn its type and returns a heap
 * object of the common base. QORExceptionStore owns one such object, which StoreCurrent fills and
 * ReThrow throws again later.
 */
#include "qorcrypt2/CryptException.h"

#include <openssl/x509_vfy.h>

#include "qorpkcs11/PKCS11Exception.h"
#include "qorstd/Utils.h"

namespace QORCrypt2Lib {

namespace {

struct DescriptionRow {
    int code;
    // Points at a string literal, so the pointer DescriptionOf hands out stays valid for the whole
    // run and is not to be freed.
    const wchar_t* text;
};

// DescriptionOf searches from the top, so with two rows for one code the lower would never be
// found. A new code without a row still works but shows the general fallback text.
const DescriptionRow kDescriptions[] = {
    {CryptException::Internal, L"An internal error."},
    {CryptException::InvalidParameter, L"Invalid parameter value."},
    {CryptException::OutOfBounds, L"Out of bounds."},
    {CryptException::OutOfMemory, L"Out of memory."},
    {CryptException::SignerCertificateNotSet, L"Signer's certificate is not set."},
    {CryptException::CannotUsePrivateKey, L"Cannot use the signer's certificate private key."},
    {CryptException::UnableToReadPrivateKey, L"Unable to read private key."},
    {CryptException::EncodingError, L"ASN.1 encoding error."},
    {CryptException::DecodingError, L"ASN.1 decoding error."},
    {CryptException::Base64Encoding, L"Base64 encoding error."},
    {CryptException::Base64Decoding, L"Base64 decoding error."},
    {CryptException::Pkcs12Decoding, L"PKCS12 decoding error."},
    {CryptException::AlgorithmNotSupported, L"Algorithm not supported."},
    {CryptException::InvalidMessage, L"Invalid message format."},
    {CryptException::NoMessage, L"No message is present."},
    {CryptException::HashError, L"Hash generation error."},
    {CryptException::ChainError, L"Certificate chain verification error."},
    {CryptException::NotTimeValid,
     L"Certificate or one of the certificates in the certificate chain is not time valid."},
    {CryptException::BadCertSignature,
     L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
    {CryptException::AddSignerError, L"Add signer error."},
    {CryptException::NoContent, L"No content is present."},
    {CryptException::InvalidSignature, L"Invalid signature."},
    {CryptException::SigningTimeNotFound, L"The signature attribute signing time not found."},
    {CryptException::SigningTimeMultiple, L"The signature attribute signing time occurs more than once."},
    {CryptException::SigningError, L"Signing error."},
    {CryptException::SmartCardReaderNotFound, L"Cannot find a smart card reader."},
    {CryptException::SmartCardNotInserted, L"The smart card is not inserted."},
    {CryptException::UserAborted, L"User action aborted."},
    {CryptException::PinLocked,
     L"The card cannot be accessed because the maximum number of PIN entry attempts has been reached."},
    {CryptException::WrongPin, L"The card cannot be accessed because the wrong PIN was presented."},
    {CryptException::PasswordInvalidChars, L"Password contains invalid characters"},
    {CryptException::IncorrectPassword, L"Incorrect password."},
    {CryptException::Pkcs12Parsing, L"PKCS12 parsing error."},
    {CryptException::SigningCertificateNotFound, L"The signature attribute signing certificate not found."},
    {CryptException::SigningCertificateMultiple, L"The signature attribute signing certificate occurs more than once."},
    {CryptException::BadHash, L"The hash value is not correct."},
    {CryptException::AddAttributeError, L"Add signature attribute error."},
    {CryptException::NoSigner, L"No signer was present."},
    {CryptException::SignerCertificateNotFound, L"Signer's certificate not found."},
    {CryptException::SignatureVerificationError, L"Signature verification error."},
    {CryptException::ContentTypeNotFound, L"The signature attribute content type not found."},
    {CryptException::ContentTypeMultiple, L"The signature attribute content type occurs more than once."},
    {CryptException::ContentTypeMismatch, L"Corresponding signature attribute does not match the content type."},
    {CryptException::SigningCertificateMismatch,
     L"Corresponding signature attribute does not match the signing certificate."},
    {CryptException::NotValidForUsage, L"Certificate or certificate chain is not valid for its proposed usage."},
    {CryptException::ChainIncomplete, L"The certificate chain is not complete."},
    {CryptException::RevocationUnknown,
     L"The revocation status of the certificate or one of the certificates in the certificate chain is unknown."},
    {CryptException::UntrustedRoot, L"Certificate or certificate chain is based on an untrusted root."},
    {CryptException::Revoked,
     L"Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
    {CryptException::CertificateRejected,
     L"Certificate or one of the certificates in the certificate chain was rejected."},
    {CryptException::CautionPeriodApplied,
     L"Applying a cautionary period for obtaining the revocation status of a certificate."},
    {CryptException::InvalidState, L"Method call is invalid for the object's current state."},
    {CryptException::NoSignaturePolicy, L"There is no sign policy."},
    {CryptException::SignaturePolicyIdNotFound, L"The signature attribute sign policy identifier not found."},
    {CryptException::SignaturePolicyIdMultiple,
     L"The signature attribute sign policy identifier occurs more than once."},
    {CryptException::AtsHashIndexNotFound, L"The signature unsigned attribute ats-hash-index-v3 not found."},
    {CryptException::AtsHashIndexMultiple,
     L"The signature unsigned attribute ats-hash-index-v3 occurs more than once."},
    {CryptException::TimeStampAfterVerifyTime, L"The timestamp time is higher than verify time."},
    {CryptException::AtsHashIndexCertificatesMismatch, L"ATSHashIndex value of certificate field does not match."},
    {CryptException::AtsHashIndexCrlsMismatch, L"ATSHashIndex value of crl field does not match."},
    {CryptException::AtsHashIndexUnsignedAttrsMismatch, L"ATSHashIndex value of unsigned attr field does not match."},
    {CryptException::AtsHashIndexAlgorithmMismatch,
     L"ATSHashIndex hash algorithm is from hash algorithm in archive time stamp."},
    {CryptException::NoValidationProcess, L"No validation process found."},
    {CryptException::PoeAfterIssuerRevocation, L"Certificate POE is higher than certificate's issuer revocatiom time."},
    {CryptException::MimeTypeNotFound, L"The signature attribute mime type not found."},
    {CryptException::MimeTypeMultiple, L"The signature attribute mime type occurs more than once."},
    {CryptException::PoeNotFound, L"Certificate POE not found."},
    {CryptException::SignaturePolicyNotTimeValid, L"Signature policy is not time valid."},
    {CryptException::SignatureTypeInvalid, L"Signature type invalid."},
    {CryptException::AttributeInfoMismatch, L"Signature's attribute info mismatch."},
    {CryptException::ChainInfoMismatch, L"Signature's certificate chain info mismatch."},
    {CryptException::AlgorithmMismatch, L"Signature or certificate algorithm mismatch."},
    {CryptException::SignaturePolicyRuleNotSupported, L"Signature policy rule is not supported yet."},
    {CryptException::SignaturePolicyRevocationModeNotSupported, L"Signature policy revocation mode is no supported."},
    {CryptException::SignaturePolicyFormatMismatch, L"Signature policy format mistmatch."},
    {CryptException::SignaturePolicyMismatch,
     L"OID of signature policy in CMS is not equal to used verifier signature policy."},
    {CryptException::NotImplemented, L"Not yet implemented."},
    {CryptException::CrlServiceError, L"Error while communicating with the CRL service."},
    {CryptException::CrlServiceUnavailable, L"CRL service unavailable."},
    {CryptException::CrlServiceInvalidResponse, L"Invalid CRL service response."},
    {CryptException::CrlServiceTimeout, L"CRL service communication timeout expired."},
    {CryptException::CrlNotTimeValid, L"CRL or one of the CRLs in the certificate chain is not time valid."},
    {CryptException::BadCrlSignature,
     L"CRL or one of the CRLs in the certificate chain does not have a valid signature."},
    {CryptException::PolicyDownloadTimeout, L"Connection to get signature policy exceeded time out."},
    {CryptException::PolicyDownloadAborted, L"User aborted signature policy download."},
    {CryptException::PolicyDownloadConnectFailed, L"SignaturePolicy download connect failed."},
    {CryptException::PolicyDownloadUnavailable, L"Signature policy unavailable for download."},
    {CryptException::PolicyDownloadResponseError, L"Error in response to signature policy download request."},
};

// Library codes of OpenSSL's verification results 0 to 54; ChainError elsewhere.
int VerifyErrorRow(unsigned int n) {
    // Several results share one code: 9 and 10 both become NotTimeValid, 2 and 20 both
    // ChainIncomplete. The mapping cannot be turned back, so the exact reason survives only in the
    // message text of MapVerifyError.
    switch (n) {
        // Zero passes through as zero, so a zero from MapVerifyError means that OpenSSL reported
        // no error.
        case 0: return 0;
        case 2: return CryptException::ChainIncomplete;
        case 3: return CryptException::RevocationUnknown;
        case 7: return CryptException::BadCertSignature;
        case 8: return CryptException::BadCrlSignature;
        case 9: return CryptException::NotTimeValid;
        case 10: return CryptException::NotTimeValid;
        case 11: return CryptException::CrlNotTimeValid;
        case 12: return CryptException::CrlNotTimeValid;
        case 17: return CryptException::OutOfMemory;
        case 20: return CryptException::ChainIncomplete;
        case 23: return CryptException::Revoked;
        case 26: return CryptException::NotValidForUsage;
        case 27: return CryptException::UntrustedRoot;
        case 28: return CryptException::CertificateRejected;
        case 32: return CryptException::NotValidForUsage;
        case 33: return CryptException::RevocationUnknown;
        case 35: return CryptException::RevocationUnknown;
        case 39: return CryptException::NotValidForUsage;
        case 44: return CryptException::RevocationUnknown;
        default: return CryptException::ChainError;
    }
}

}  // namespace

// A linear search that returns on the first match; a code with no row gets the fallback text, so
// the result is not null.
const wchar_t* CryptException::DescriptionOf(int code) {
    for (const DescriptionRow& row : kDescriptions)
        if (row.code == code) return row.text;
    return L"Unspecified error";
}

CryptException::CryptException(int code, const wchar_t* message)
    : qorstd::QORException(code, message), m_description(DescriptionOf(code)) {}

// Takes the description as given and skips the table, so GetErrorDescription can differ from what
// GetInternalErrorDescription returns for the same code.
CryptException::CryptException(int code, const wchar_t* message, const wchar_t* description)
    : qorstd::QORException(code, message), m_description(description) {}

// Copies the description instead of looking it up again, so a text handed in by the caller
// survives Clone and ReThrow. The fields are listed here and in Copy: a new one has to be added in
// both places.
CryptException::CryptException(const CryptException& other)
    : qorstd::QORException(other), m_description(other.m_description) {}

CryptException& CryptException::operator=(const CryptException& other) {
    if (this != &other) Copy(other);
    return *this;
}

CryptException::~CryptException() {}

// Base part and description are replaced together, since a new code beside an old description
// would misreport the error.
void CryptException::Copy(const CryptException& other) {
    qorstd::QORException::Copy(other);
    m_description = other.m_description;
}

// Does not return. CryptHash::GetHashAlgorithmByNID ends on this call with no return statement
// after it, so a version that could return would let control run off its end.
void CryptException::Throw(int code, const qorstd::QORStringW& message) { throw CryptException(code, message.c_str()); }

qorstd::QORStringW CryptException::GetErrorDescription() const { return m_description; }

// The caller owns the heap copy; the exception store deletes it, and CaptureCurrentException puts
// it in a unique_ptr.
qorstd::QORException* CryptException::Clone() const { return new CryptException(*this); }

// Throws from inside the class, where the full type is known: a throw through a QORException
// reference would slice off the description and miss handlers for CryptException.
void CryptException::ReThrow() const { throw CryptException(*this); }

qorstd::QORStringW CryptException::GetInternalErrorDescription(int code) const {
    return qorstd::QORStringW(DescriptionOf(code));
}

// The message is optional; pass null when the text is not wanted. It is fetched with the original
// signed value, so it can still name the OpenSSL result where the code is only the general
// ChainError.
int MapVerifyError(int opensslError, qorstd::QORStringW* message) {
    // The index is compared unsigned, so negative results land on ChainError too.
    const unsigned int n = static_cast<unsigned int>(opensslError);
    // For example 23 gives Revoked, 55 gives ChainError, and -1 becomes the largest unsigned value
    // and gives ChainError as well. A case added to VerifyErrorRow for a result above 54 is not
    // reached unless this bound is raised too.
    const int code = n <= 54 ? VerifyErrorRow(n) : CryptException::ChainError;
    if (message != nullptr)
        *message = qorstd::Utils::MultiByte2WideChar(X509_verify_cert_error_string(opensslError), "UTF-8");
    return code;
}

// Each store owns its own clone, as two stores sharing one pointer would delete it twice; an empty
// store copies to an empty one.
QORExceptionStore::QORExceptionStore(const QORExceptionStore& other)
    : m_pException(other.m_pException ? other.m_pException->Clone() : nullptr) {}

QORExceptionStore& QORExceptionStore::operator=(const QORExceptionStore& other) {
    if (this == &other) return *this;
    // Cloned before the old exception is deleted, so that a Clone that throws leaves this store as
    // it was.
    qorstd::QORException* fresh = other.m_pException ? other.m_pException->Clone() : nullptr;
    delete m_pException;
    m_pException = fresh;
    return *this;
}

QORExceptionStore::~QORExceptionStore() { delete m_pException; }

void QORExceptionStore::SetException(const qorstd::QORException& e) {
    // Cloning first also covers the case where e is the very object held here, which the delete
    // would otherwise destroy before it was copied.
    qorstd::QORException* fresh = e.Clone();
    delete m_pException;
    m_pException = fresh;
}

void QORExceptionStore::Reset() {
    delete m_pException;
    // Without this the destructor or the next SetException would delete the same object again, and
    // StoreCurrent would take the store for full.
    m_pException = nullptr;
}

void QORExceptionStore::ReThrow() const {
    // An empty store makes this a plain return, so code after the call must expect to go on. The
    // held exception stays in the store and can be thrown again.
    if (m_pException != nullptr) m_pException->ReThrow();
}

// Call it only while an exception is being handled: with none, the bare throw ends the program
// through std::terminate. The handlers sort the rethrown exception by type, first match first; the
// caller owns the result, which is null for a type not listed.
std::unique_ptr<qorstd::QORException> CaptureCurrentException() {
    try {
        throw;
    } catch (const qorstd::QORException& e) {
        return std::unique_ptr<qorstd::QORException>(e.Clone());
    } catch (const QORTsp2Lib::TspException& e) {
        return std::make_unique<QORExceptionWrapper<QORTsp2Lib::TspException>>(WrapForeign(e));
    } catch (const TimeStampOcspException& e) {
        return std::make_unique<QORExceptionWrapper<TimeStampOcspException>>(WrapForeign(e));
    } catch (const QOROcsp2Lib::OcspException& e) {
        return std::make_unique<QORExceptionWrapper<QOROcsp2Lib::OcspException>>(WrapForeign(e));
    } catch (const QORPKCS11Lib::PKCS11Exception& e) {
        // The context is narrow UTF-8 text and has to be widened, and the description is asked for
        // in English. Both strings are kept as locals because the wrapper's constructor is passed
        // pointers into them.
        const qorstd::QORStringW context = qorstd::Utils::MultiByte2WideChar(e.GetContext().c_str(), "UTF-8");
        const QORPKCS11Lib::StlStringW description = e.GetErrorDescription(QORPKCS11Lib::Language::English);
        return std::make_unique<QORExceptionWrapper<QORPKCS11Lib::PKCS11Exception>>(
            e, e.GetErrorCode(), context.c_str(), description.c_str(), qorstd::ExceptionFamily::Pkcs11);
    } catch (...) {
        return nullptr;
    }
}

// For use inside a catch handler, as it rests on CaptureCurrentException. An exception neither
// known there nor derived from std::exception matches no handler here and leaves this method.
void QORExceptionStore::StoreCurrent() {
    if (std::unique_ptr<qorstd::QORException> captured = CaptureCurrentException()) {
        // The first exception is kept; when one is already held, the new one is freed as captured
        // goes out of scope.
        if (m_pException == nullptr) m_pException = captured.release();
        return;
    }
    try {
        throw;
    } catch (const std::exception& e) {
        if (m_pException == nullptr)
            SetException(QORExceptionWrapper<std::exception>(e, CryptException::Internal, L"", L""));
    }
}

}  // namespace QORCrypt2Lib
