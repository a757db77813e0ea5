#include "qorcrypt2/CryptException.h"

#include <openssl/x509_vfy.h>

#include "qorstd/Utils.h"

namespace QORCrypt2Lib {

namespace {

struct DescriptionRow {
    int code;
    const wchar_t* text;
};

const DescriptionRow kDescriptions[] = {
    {101, L"An internal error."},
    {102, L"Invalid parameter value."},
    {103, L"Out of bounds."},
    {104, L"Out of memory."},
    {105, L"Signer's certificate is not set."},
    {106, L"Cannot use the signer's certificate private key."},
    {107, L"Unable to read private key."},
    {108, L"ASN.1 encoding error."},
    {109, L"ASN.1 decoding error."},
    {110, L"Base64 encoding error."},
    {111, L"Base64 decoding error."},
    {112, L"PKCS12 decoding error."},
    {113, L"Algorithm not supported."},
    {114, L"Invalid message format."},
    {115, L"No message is present."},
    {116, L"Hash generation error."},
    {117, L"Certificate chain verification error."},
    {118, L"Certificate or one of the certificates in the certificate chain is not time valid."},
    {119, L"Certificate or one of the certificates in the certificate chain does not have a valid signature."},
    {120, L"Add signer error."},
    {121, L"No content is present."},
    {122, L"Invalid signature."},
    {123, L"The signature attribute signing time not found."},
    {124, L"The signature attribute signing time occurs more than once."},
    {125, L"Signing error."},
    {126, L"Cannot find a smart card reader."},
    {127, L"The smart card is not inserted."},
    {128, L"User action aborted."},
    {129, L"The card cannot be accessed because the maximum number of PIN entry attempts has been reached."},
    {130, L"The card cannot be accessed because the wrong PIN was presented."},
    {131, L"Password contains invalid characters"},
    {132, L"Incorrect password."},
    {133, L"PKCS12 parsing error."},
    {134, L"The signature attribute signing certificate not found."},
    {135, L"The signature attribute signing certificate occurs more than once."},
    {136, L"The hash value is not correct."},
    {137, L"Add signature attribute error."},
    {138, L"No signer was present."},
    {139, L"Signer's certificate not found."},
    {140, L"Signature verification error."},
    {141, L"The signature attribute content type not found."},
    {142, L"The signature attribute content type occurs more than once."},
    {143, L"Corresponding signature attribute does not match the content type."},
    {144, L"Corresponding signature attribute does not match the signing certificate."},
    {145, L"Certificate or certificate chain is not valid for its proposed usage."},
    {146, L"The certificate chain is not complete."},
    {147, L"The revocation status of the certificate or one of the certificates in the certificate chain is unknown."},
    {148, L"Certificate or certificate chain is based on an untrusted root."},
    {149, L"Trust for this certificate or one of the certificates in the certificate chain has been revoked."},
    {150, L"Certificate or one of the certificates in the certificate chain was rejected."},
    {151, L"Applying a cautionary period for obtaining the revocation status of a certificate."},
    {152, L"Method call is invalid for the object's current state."},
    {153, L"There is no sign policy."},
    {154, L"The signature attribute sign policy identifier not found."},
    {155, L"The signature attribute sign policy identifier occurs more than once."},
    {156, L"The signature unsigned attribute ats-hash-index-v3 not found."},
    {157, L"The signature unsigned attribute ats-hash-index-v3 occurs more than once."},
    {158, L"The timestamp time is higher than verify time."},
    {159, L"ATSHashIndex value of certificate field does not match."},
    {160, L"ATSHashIndex value of crl field does not match."},
    {161, L"ATSHashIndex value of unsigned attr field does not match."},
    {162, L"ATSHashIndex hash algorithm is from hash algorithm in archive time stamp."},
    {163, L"No validation process found."},
    {164, L"Certificate POE is higher than certificate's issuer revocatiom time."},
    {165, L"The signature attribute mime type not found."},
    {166, L"The signature attribute mime type occurs more than once."},
    {167, L"Certificate POE not found."},
    {168, L"Signature policy is not time valid."},
    {169, L"Signature type invalid."},
    {170, L"Signature's attribute info mismatch."},
    {171, L"Signature's certificate chain info mismatch."},
    {172, L"Signature or certificate algorithm mismatch."},
    {173, L"Signature policy rule is not supported yet."},
    {174, L"Signature policy revocation mode is no supported."},
    {175, L"Signature policy format mistmatch."},
    {176, L"OID of signature policy in CMS is not equal to used verifier signature policy."},
    {180, L"Not yet implemented."},
    {500, L"Error while communicating with the CRL service."},
    {501, L"CRL service unavailable."},
    {502, L"Invalid CRL service response."},
    {503, L"CRL service communication timeout expired."},
    {504, L"CRL or one of the CRLs in the certificate chain is not time valid."},
    {505, L"CRL or one of the CRLs in the certificate chain does not have a valid signature."},
    {600, L"Connection to get signature policy exceeded time out."},
    {601, L"User aborted signature policy download."},
    {602, L"SignaturePolicy download connect failed."},
    {603, L"Signature policy unavailable for download."},
    {604, L"Error in response to signature policy download request."},
};

// Library codes of OpenSSL's verification results 0 to 54; 117 elsewhere.
int VerifyErrorRow(unsigned int n) {
    switch (n) {
        case 0: return 0;
        case 2: return 146;
        case 3: return 147;
        case 7: return 119;
        case 8: return 505;
        case 9: return 118;
        case 10: return 118;
        case 11: return 504;
        case 12: return 504;
        case 17: return 104;
        case 20: return 146;
        case 23: return 149;
        case 26: return 145;
        case 27: return 148;
        case 28: return 150;
        case 32: return 145;
        case 33: return 147;
        case 35: return 147;
        case 39: return 145;
        case 44: return 147;
        default: return 117;
    }
}

}  // namespace

const wchar_t* CryptException::DescriptionOf(int code) {
    for (const DescriptionRow& row : kDescriptions)
        if (row.code == code) return row.text;
    return L"Unspecified error";
}

CryptException::CryptException(int code, const wchar_t* message)
    : qorstd::QORException(code, message), m_description(DescriptionOf(code)) {}

CryptException::CryptException(int code, const wchar_t* message, const wchar_t* description)
    : qorstd::QORException(code, message), m_description(description) {}

CryptException::CryptException(const CryptException& other)
    : qorstd::QORException(other), m_description(other.m_description) {}

CryptException& CryptException::operator=(const CryptException& other) {
    if (this != &other) Copy(other);
    return *this;
}

CryptException::~CryptException() {}

void CryptException::Copy(const CryptException& other) {
    qorstd::QORException::Copy(other);
    m_description = other.m_description;
}

void CryptException::Throw(int code, const qorstd::QORStringW& message) { throw CryptException(code, message.c_str()); }

qorstd::QORStringW CryptException::GetErrorDescription() const { return m_description; }

qorstd::QORException* CryptException::Clone() const { return new CryptException(*this); }

void CryptException::ReThrow() const { throw CryptException(*this); }

qorstd::QORStringW CryptException::GetInternalErrorDescription(int code) const {
    return qorstd::QORStringW(DescriptionOf(code));
}

int MapVerifyError(int opensslError, qorstd::QORStringW* message) {
    // The index is compared unsigned, so negative results land on 117 too.
    const unsigned int n = static_cast<unsigned int>(opensslError);
    const int code = n <= 54 ? VerifyErrorRow(n) : 117;
    if (message != nullptr)
        *message = qorstd::Utils::MultiByte2WideChar(X509_verify_cert_error_string(opensslError), "UTF-8");
    return code;
}

QORExceptionStore::QORExceptionStore(const QORExceptionStore& other)
    : m_pException(other.m_pException ? other.m_pException->Clone() : nullptr) {}

QORExceptionStore& QORExceptionStore::operator=(const QORExceptionStore& other) {
    if (this == &other) return *this;
    qorstd::QORException* fresh = other.m_pException ? other.m_pException->Clone() : nullptr;
    delete m_pException;
    m_pException = fresh;
    return *this;
}

QORExceptionStore::~QORExceptionStore() { delete m_pException; }

void QORExceptionStore::SetException(const qorstd::QORException& e) {
    qorstd::QORException* fresh = e.Clone();
    delete m_pException;
    m_pException = fresh;
}

void QORExceptionStore::Reset() {
    delete m_pException;
    m_pException = nullptr;
}

void QORExceptionStore::ReThrow() const {
    if (m_pException != nullptr) m_pException->ReThrow();
}

void QORExceptionStore::StoreCurrent() {
    try {
        throw;
    } catch (const qorstd::QORException& e) {
        if (m_pException == nullptr) SetException(e);
    } catch (const QORTsp2Lib::TspException& e) {
        if (m_pException == nullptr) SetException(WrapForeign(e));
    } catch (const TimeStampOcspException& e) {
        if (m_pException == nullptr) SetException(WrapForeign(e));
    } catch (const QOROcsp2Lib::OcspException& e) {
        if (m_pException == nullptr) SetException(WrapForeign(e));
    } catch (const std::exception& e) {
        if (m_pException == nullptr) SetException(QORExceptionWrapper<std::exception>(e, 101, L"", L""));
    }
}

}  // namespace QORCrypt2Lib
