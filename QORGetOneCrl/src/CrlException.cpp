#include "CrlException.h"

#include "qorocsp2/OcspException.h"

namespace QORGetOneCrlLib {

const wchar_t* CrlException::DescriptionOf(int code) {
    // 101 to 138 are the OCSP library's texts; the rest belong to a CRL
    // download feature this library does not have.
    if (code >= 101 && code <= 138) return QOROcsp2Lib::OcspErrorTable::Describe(code);
    switch (code) {
        case 139: return L"Required XML element is not found.";
        case 140: return L"Required element's attribute not found.";
        case 141: return L"Value of XML element/attribut is invalid.";
        case 142: return L"Error while parsing XML.";
        case 143: return L"CRL has invalid thisUpdate time.";
        case 150: return L"Not yet implemented.";
        default: return L"Unspecified error";
    }
}

qorstd::QORStringW CrlException::GetErrorDescription() const {
    return qorstd::QORStringW(DescriptionOf(m_errorNumber));
}

}  // namespace QORGetOneCrlLib
