// Object model of one X.509 CRL read from DER or PEM.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "X509CrlName.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORGetOneCrlLib {

// One revoked certificate of a CRL.
struct X509CrlEntry {
    qorstd::QORString m_szSerialHex;  // BN_bn2hex form
    time_t m_dtRevocationDate;
    int m_nReason;  // CRLReason, -1 without the extension
};

class X509Crl {
public:
    X509Crl();
    X509Crl(const unsigned char* data, long size);
    explicit X509Crl(const X509_CRL* crl);
    X509Crl(const X509Crl& other);
    X509Crl& operator=(const X509Crl& other);
    virtual ~X509Crl();

    void Reset();
    void Import(const unsigned char* data, long size);
    void ImportPEM(const qorstd::QORString& pem);
    void ParseX509Crl(X509_CRL* crl);

    qorstd::QORArray<unsigned char> Export() const;
    qorstd::QORString ExportPEM() const;
    qorstd::QORString GetCRLNumberHex() const;
    qorstd::QORString GetCRLNumberDec() const;
    qorstd::QORString GetSignatureAlgorithmName() const;
    qorstd::QORString GetHashAlgorithmName() const;
    qorstd::QORStringW GetIssuerStringX500() const;
    qorstd::QORString GetAuthorityKeyIdStringHex() const;

    int Equals(const X509Crl& other) const;
    bool operator==(const X509Crl& other) const { return other.Equals(*this) == 1; }
    bool operator!=(const X509Crl& other) const { return other.Equals(*this) == 0; }

    // Revoked certificates in the order of the CRL. Reading an entry whose
    // revocation date cannot be read throws kAsn1DecodingError: it is never
    // reported as a valid revocation.
    size_t GetRevokedCount() const { return m_vRevoked.size(); }
    X509CrlEntry GetRevokedEntry(size_t index) const;
    // Whether the serial number is listed, without walking the list: the
    // serials are indexed once when the CRL is parsed. The entry is filled
    // when one is found and entry is not null.
    bool FindRevoked(const BIGNUM* serial, X509CrlEntry* entry = nullptr) const;
    bool FindRevoked(const ASN1_INTEGER* serial, X509CrlEntry* entry = nullptr) const;

    long long GetVersion() const { return m_nVersion; }
    time_t GetThisUpdate() const { return m_dtThisUpdate; }
    time_t GetNextUpdate() const { return m_dtNextUpdate; }
    int GetSignatureAlgorithm() const { return m_nSignatureAlgorithm; }
    const X509CrlName& GetIssuer() const { return m_Issuer; }
    const qorstd::QORArray<unsigned char>& GetIssuerDER() const { return m_aIssuerDER; }
    const qorstd::QORArray<unsigned char>& GetAuthorityKeyId() const { return m_aAuthorityKeyId; }
    const BIGNUM* GetCRLNumber() const { return m_pCrlNumber; }
    const X509_CRL* GetX509Crl() const { return m_pCrl; }

private:
    void IndexRevoked();
    X509CrlEntry EntryOf(const X509_REVOKED* revoked) const;

    X509_CRL* m_pCrl;
    long long m_nVersion;
    time_t m_dtThisUpdate;
    time_t m_dtNextUpdate;
    int m_nSignatureAlgorithm;
    X509CrlName m_Issuer;
    qorstd::QORArray<unsigned char> m_aIssuerDER;
    qorstd::QORArray<unsigned char> m_aAuthorityKeyId;
    BIGNUM* m_pCrlNumber;
    // The entries in CRL order, and their serials sorted for lookup. The
    // pointers belong to m_pCrl; OpenSSL may reorder its own list of them,
    // never the entries themselves.
    std::vector<const X509_REVOKED*> m_vRevoked;
    std::vector<std::pair<std::string, const X509_REVOKED*>> m_vSerialIndex;
};

}  // namespace QORGetOneCrlLib
