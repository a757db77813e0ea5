/*
 * Wraps a time-stamp token in a CMS attribute and keeps both forms side by side: the OpenSSL
 * attribute in the base class and the decoded token in m_timeStamp. Decode goes from attribute to
 * token and checks the attribute type on the way; the Create functions go from token to attribute.
 * Reset, copying and assignment treat the two together, or GetValue and GetTimeStamp would speak
 * of different tokens.
 */
#include "qorcrypt2/cms/TimeStampAttribute.h"

#include <openssl/objects.h>

#include "qortsp2/TspException.h"

namespace QORCrypt2Lib {

namespace {
const char kSignatureTimeStamp[] = "1.2.840.113549.1.9.16.2.14";
// Accepted when decoding only; the Create functions make kSignatureTimeStamp attributes.
const char kArchiveTimeStampV3[] = "0.4.0.1733.2.4";
}  // namespace

TimeStampAttribute::TimeStampAttribute() : m_pLog(new CryptLogger(L"TimeStampAttribute")) {}

// The delegated constructor has finished before Decode runs: when Decode
// throws, the destructor releases what was made.
TimeStampAttribute::TimeStampAttribute(const qorstd::QORArray<unsigned char>& der) : TimeStampAttribute() {
    Decode(der);
}

TimeStampAttribute::TimeStampAttribute(X509_ATTRIBUTE* attribute) : TimeStampAttribute() { Decode(attribute); }

TimeStampAttribute::TimeStampAttribute(const TimeStampAttribute& other)
    : X509Attribute(), m_pLog(new CryptLogger(L"TimeStampAttribute")), m_timeStamp(other.m_timeStamp) {
    m_pAttribute = CloneAttribute(other.m_pAttribute);
}

TimeStampAttribute& TimeStampAttribute::operator=(const TimeStampAttribute& other) {
    // Without this test a self-assignment would free the attribute before cloning it.
    if (this == &other) return *this;
    FreeAttribute();
    m_pAttribute = CloneAttribute(other.m_pAttribute);
    m_timeStamp = other.m_timeStamp;
    return *this;
}

TimeStampAttribute::~TimeStampAttribute() {
    Reset();
    delete m_pLog;
}

void TimeStampAttribute::Reset() {
    m_timeStamp.Reset();
    X509Attribute::Reset();
}

void TimeStampAttribute::Decode(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"TimeStampAttribude - pAttr is null");
    Reset();
    // The object holds its own clone, so the caller goes on owning the argument and has to free
    // it.
    m_pAttribute = CloneAttribute(const_cast<X509_ATTRIBUTE*>(attribute));
    const qorstd::QORString oid = GetOID();
    if (oid != kSignatureTimeStamp && oid != kArchiveTimeStampV3)
        CryptException::Throw(CryptException::DecodingError, L"");
    // GetValue throws unless the first value is a SEQUENCE, the form a token has.
    const qorstd::QORArray<unsigned char> token = GetValue();
    m_timeStamp.Decode(token.GetData(), static_cast<unsigned int>(token.GetSize()));
}

void TimeStampAttribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    DecodeDer(der, L"TimeStampAttribude - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

TimeStampAttribute TimeStampAttribute::CreateFromTimeStamp(const QORTsp2Lib::TspTimeStamp& token) {
    const QORTsp2Lib::TspArray<unsigned char> der = token.Encode(0);
    if (der.GetSize() == 0) CryptException::Throw(CryptException::InvalidParameter, L"token is empty");
    TimeStampAttribute out;
    out.m_pAttribute =
        CreateAttribute(kSignatureTimeStamp, V_ASN1_SEQUENCE, der.GetData(), static_cast<int>(der.GetSize()));
    // The token is copied as given, without decoding the bytes just encoded.
    out.m_timeStamp = token;
    return out;
}

TimeStampAttribute TimeStampAttribute::CreateFromToken(const unsigned char* der, unsigned int length) {
    X509_ATTRIBUTE* attribute = nullptr;
    try {
        attribute = CreateAttribute(kSignatureTimeStamp, V_ASN1_SEQUENCE, der, static_cast<int>(length));
    } catch (const CryptException&) {
        // Whichever CryptException kept the attribute from being built, it leaves as
        // EncodingError.
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    TimeStampAttribute out;
    try {
        out.Decode(attribute);
    } catch (const CryptException& e) {
        // Decode works on a clone, so this attribute is freed on each way out: here, in the catch
        // below and after success.
        X509_ATTRIBUTE_free(attribute);
        throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
    } catch (...) {
        X509_ATTRIBUTE_free(attribute);
        throw;
    }
    X509_ATTRIBUTE_free(attribute);
    return out;
}

int TimeStampAttribute::CompareByTime(const TimeStampAttribute* first, const TimeStampAttribute* second) {
    if (first == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pAttr1 is null");
    if (second == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pAttr2 is null");
    const time_t a = first->m_timeStamp.GetTime(), b = second->m_timeStamp.GetTime();
    // Comparing instead of subtracting keeps a large time_t difference from being cut to int;
    // times 10 and 20 give -1.
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace QORCrypt2Lib
