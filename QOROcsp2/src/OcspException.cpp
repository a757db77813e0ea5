#include "OcspException.h"

#include <cwchar>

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

wchar_t* CopyText(const wchar_t* text) {
    if (text == nullptr) return nullptr;
    const size_t n = std::wcslen(text);
    wchar_t* copy = new wchar_t[n + 1];
    std::wmemcpy(copy, text, n + 1);
    return copy;
}
}  // namespace

const wchar_t* OcspException::DescriptionOf(int code) {
    if (code < kFirst || code >= kFirst + kCount) return L"Unspecified error";
    return kDescriptions[code - kFirst];
}

OcspException::OcspException(int code, const wchar_t* detail)
    : m_nErrorCode(code), m_wszDetail(detail), m_pwszDescription(nullptr) {
    m_pwszDescription = GetInternalErrorDescription(code);
}

OcspException::OcspException(const OcspException& other)
    : m_nErrorCode(other.m_nErrorCode), m_wszDetail(other.m_wszDetail), m_pwszDescription(CopyText(other.m_pwszDescription)) {}

OcspException& OcspException::operator=(const OcspException& other) {
    if (this != &other) {
        wchar_t* fresh = CopyText(other.m_pwszDescription);
        delete[] m_pwszDescription;
        m_pwszDescription = fresh;
        m_nErrorCode = other.m_nErrorCode;
        m_wszDetail = other.m_wszDetail;
    }
    return *this;
}

OcspException::~OcspException() { delete[] m_pwszDescription; }

void OcspException::Throw(int code, const wchar_t* detail) { throw OcspException(code, detail); }

wchar_t* OcspException::GetInternalErrorDescription(int code) const { return CopyText(DescriptionOf(code)); }

}  // namespace QOROcsp2Lib
