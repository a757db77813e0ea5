/*
 * Converts a MIME type between wide text and an attribute that carries it as a UTF8String. The
 * constructor encodes the text, while Decode clones an attribute, checks its OID and reads the
 * text back. The attribute and the decoded text are held side by side, so copying and resetting
 * handle both.
 */
#include "qorcrypt2/cms/MimeTypeAttribute.h"

#include "qorcrypt2/CryptUtils.h"

namespace QORCrypt2Lib {

namespace {
const char kOid[] = "0.4.0.1733.2.1";
}

MimeTypeAttribute::MimeTypeAttribute(const wchar_t* mimeType) {
    if (mimeType == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"MimeTypeAttribute - pwszMimeType is null");
    m_pAttribute = CreateMimeType(mimeType);
}

MimeTypeAttribute::MimeTypeAttribute(const MimeTypeAttribute& other)
    : X509Attribute(), m_wszMimeType(other.m_wszMimeType) {
    m_pAttribute = CloneAttribute(other.m_pAttribute);
}

MimeTypeAttribute& MimeTypeAttribute::operator=(const MimeTypeAttribute& other) {
    if (this == &other) return *this;
    // Frees the old clone before it is replaced; the self-assignment test above keeps this from
    // freeing the source.
    FreeAttribute();
    m_pAttribute = CloneAttribute(other.m_pAttribute);
    m_wszMimeType = other.m_wszMimeType;
    return *this;
}

void MimeTypeAttribute::Reset() {
    m_wszMimeType.clear();
    X509Attribute::Reset();
}

X509_ATTRIBUTE* MimeTypeAttribute::CreateMimeType(const wchar_t* mimeType) {
    if (mimeType == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"MimeTypeAttribute - pwszMimeType == NULL");
    const std::string utf8 = Utils::WideChar2String(mimeType, "UTF-8");
    // Empty text converts to nothing and is refused, so no attribute with an empty value is built.
    if (utf8.empty()) CryptException::Throw(CryptException::EncodingError, L"");
    return CreateAttribute(kOid, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(utf8.data()),
                           static_cast<int>(utf8.size()));
}

void MimeTypeAttribute::Decode(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"MimeTypeAttribute - pAttr is null");
    Reset();
    m_pAttribute = CloneAttribute(const_cast<X509_ATTRIBUTE*>(attribute));
    if (GetOID() != kOid) CryptException::Throw(CryptException::DecodingError, L"");
    // From here on, a missing, empty or differently typed value is not an error: the text stays
    // empty, as Reset left it, and the clone is kept.
    if (X509_ATTRIBUTE_count(m_pAttribute) < 1) return;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(m_pAttribute, 0);
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_UTF8STRING || value->value.utf8string == nullptr) return;
    const int length = ASN1_STRING_length(value->value.utf8string);
    if (length < 1) return;
    // The length is passed along because the end of an ASN.1 string is given by its length, not by
    // a terminator.
    m_wszMimeType =
        Utils::MultiByte2WideChar(reinterpret_cast<const char*>(ASN1_STRING_get0_data(value->value.utf8string)),
                                  static_cast<unsigned long>(length), "UTF-8")
            .c_str();
}

void MimeTypeAttribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"MimeTypeAttribute - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

}  // namespace QORCrypt2Lib
