#include "CrlException.h"

#include "qorgetonecrl/QORGetOneCrl.h"
#include "qorocsp2/OcspException.h"

namespace QORGetOneCrlLib {

const wchar_t* CrlException::DescriptionOf(int code) {
    // The numbers shared with the OCSP library have its texts; the rest
    // belong to a CRL download feature this library does not have.
    if (code >= kInternalError && code <= kResponseNotTimeValid) return QOROcsp2Lib::OcspErrorTable::Describe(code);
    switch (code) {
        case kXmlElementNotFound: return L"Required XML element is not found.";
        case kXmlAttributeNotFound: return L"Required element's attribute not found.";
        case kXmlValueInvalid: return L"Value of XML element/attribut is invalid.";
        case kXmlParsingError: return L"Error while parsing XML.";
        case kInvalidThisUpdate: return L"CRL has invalid thisUpdate time.";
        case kNotYetImplemented: return L"Not yet implemented.";
        default: return L"Unspecified error";
    }
}

qorstd::QORStringW CrlException::GetErrorDescription() const {
    return qorstd::QORStringW(DescriptionOf(m_errorNumber));
}

}  // namespace QORGetOneCrlLib

qorstd::QORStringW QORGetOneCrl_GetErrorDescription(int code) {
    return qorstd::QORStringW(QORGetOneCrlLib::CrlException::DescriptionOf(code));
}
