// The common part of every CMS attribute class of the library: one owned
// OpenSSL attribute, its object identifier, the DER of its first value and
// of the whole attribute.
#pragma once

#include <openssl/x509.h>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class X509Attribute {
public:
    X509Attribute() : m_pAttribute(nullptr) {}
    // Derived destructors call their own Reset; the base frees nothing.
    virtual ~X509Attribute() {}

    virtual void Reset();
    virtual void Decode(const qorstd::QORArray<unsigned char>& der) = 0;
    virtual bool IsSigned() const = 0;
    virtual void FreeAttribute();
    virtual X509_ATTRIBUTE* CloneAttribute(X509_ATTRIBUTE* attribute);

    qorstd::QORString GetOID() const { return GetOID(m_pAttribute); }
    static qorstd::QORString GetOID(X509_ATTRIBUTE* attribute);
    qorstd::QORArray<unsigned char> GetValue() const { return GetValue(m_pAttribute); }
    static qorstd::QORArray<unsigned char> GetValue(X509_ATTRIBUTE* attribute);
    qorstd::QORArray<unsigned char> Encode() const;

    X509_ATTRIBUTE* GetAttribute() const { return m_pAttribute; }

    // The dotted numeric text of an object identifier; empty when OpenSSL
    // gives none.
    static qorstd::QORString ObjectText(const ASN1_OBJECT* object);

    // A new attribute of `oid` (dotted text) with one value of ASN.1 `type`
    // holding `bytes` (for a SEQUENCE: its whole DER). Unknown identifier:
    // Internal; creation failure: EncodingError.
    static X509_ATTRIBUTE* CreateAttribute(const char* oid, int type, const unsigned char* bytes, int length);

protected:
    // Takes the OpenSSL attribute parsed from `der` (a whole Attribute), hands
    // it to `decode` and frees it whatever happens; the library's and the
    // time-stamp library's exceptions leave as new ones of their kind.
    template <class F>
    static void DecodeDer(const qorstd::QORArray<unsigned char>& der, const wchar_t* emptyMessage, F&& decode);

    X509_ATTRIBUTE* m_pAttribute;
};

}  // namespace QORCrypt2Lib

#include "qorcrypt2/CryptException.h"

namespace QORCrypt2Lib {

template <class F>
void X509Attribute::DecodeDer(const qorstd::QORArray<unsigned char>& der, const wchar_t* emptyMessage, F&& decode) {
    if (der.IsEmpty()) CryptException::Throw(CryptException::InvalidParameter, emptyMessage);
    const unsigned char* p = der.GetData();
    X509_ATTRIBUTE* parsed = d2i_X509_ATTRIBUTE(nullptr, &p, static_cast<long>(der.GetSize()));
    if (parsed == nullptr) CryptException::Throw(CryptException::DecodingError, L"");
    try {
        decode(parsed);
    } catch (const CryptException& e) {
        X509_ATTRIBUTE_free(parsed);
        throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
    } catch (...) {
        X509_ATTRIBUTE_free(parsed);
        throw;
    }
    X509_ATTRIBUTE_free(parsed);
}

}  // namespace QORCrypt2Lib
