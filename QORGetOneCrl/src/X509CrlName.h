// Distinguished name of the CRL library: the issuer of a CRL.
#pragma once

#include <openssl/x509.h>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORGetOneCrlLib {

class X509CrlName {
public:
    X509CrlName();
    explicit X509CrlName(const X509_NAME* pName);
    X509CrlName(const X509CrlName& other);
    X509CrlName& operator=(const X509CrlName& other);
    virtual ~X509CrlName();

    void Reset();
    void ParseX509Name(X509_NAME* pName);
    qorstd::QORStringW GetStringX500() const;
    qorstd::QORArray<unsigned char> GetSHA1Hash() const;
    qorstd::QORString GetSHA1HashHex() const;
    bool Equals(const X509CrlName& other) const;
    qorstd::QORArray<unsigned char> Export() const;

    X509_NAME* m_pName;
    qorstd::QORStringW m_wszCountry;
    qorstd::QORStringW m_wszStateOrProvince;
    qorstd::QORStringW m_wszLocality;
    qorstd::QORStringW m_wszOrganization;
    qorstd::QORStringW m_wszOrganizationalUnit;
    qorstd::QORStringW m_wszCommonName;
    qorstd::QORStringW m_wszSerialNumber;
    qorstd::QORStringW m_wszEmail;
};

}  // namespace QORGetOneCrlLib
