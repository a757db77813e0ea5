// A distinguished name with the texts of the attributes the library reads,
// and the qualified-certificate statements of a certificate.
#pragma once

#include <openssl/x509.h>

#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

// Both structs are declared before the namespace opens. Inside it they would become new types of
// QORCrypt2Lib, and the constructors below would not accept the global C structs.
struct QC_STATEMENT_st;
struct ESI_QcType;

namespace QORCrypt2Lib {

// Pairs an OpenSSL name with one text for each attribute read. The text getters return references
// to the members, so a caller that keeps a text beyond this object, or across a Reset or a new
// parse, copies it.
class X509Name {
public:
    X509Name();
    explicit X509Name(const X509_NAME* name);
    X509Name(const X509Name& other);
    X509Name& operator=(const X509Name& other);
    virtual ~X509Name();

    void Reset();
    void ParseX509Name(X509_NAME* name);
    bool Equals(const X509Name& other) const;

    qorstd::QORStringW GetStringX500() const;
    qorstd::QORArray<unsigned char> GetSHA1Hash() const;
    qorstd::QORString GetSHA1HashHex() const;
    qorstd::QORArray<unsigned char> Export() const;

    const qorstd::QORStringW& GetCountry() const { return m_wszCountry; }
    const qorstd::QORStringW& GetState() const { return m_wszState; }
    const qorstd::QORStringW& GetLocality() const { return m_wszLocality; }
    const qorstd::QORStringW& GetOrganization() const { return m_wszOrganization; }
    const qorstd::QORStringW& GetOrganizationalUnit() const { return m_wszOrganizationalUnit; }
    const qorstd::QORStringW& GetCommonName() const { return m_wszCommonName; }
    const qorstd::QORStringW& GetSerialNumber() const { return m_wszSerialNumber; }
    const qorstd::QORStringW& GetEmail() const { return m_wszEmail; }
    const qorstd::QORStringW& GetPseudonym() const { return m_wszPseudonym; }
    X509_NAME* GetX509Name() const { return m_pName; }

private:
    void ClearTexts();

    X509_NAME* m_pName;
    qorstd::QORStringW m_wszCountry;
    qorstd::QORStringW m_wszState;
    qorstd::QORStringW m_wszLocality;
    qorstd::QORStringW m_wszOrganization;
    qorstd::QORStringW m_wszOrganizationalUnit;
    qorstd::QORStringW m_wszCommonName;
    qorstd::QORStringW m_wszSerialNumber;
    qorstd::QORStringW m_wszEmail;
    qorstd::QORStringW m_wszPseudonym;
};

// The virtual destructor lets a derived object be destroyed through the base pointer QcStatement
// holds. There is no clone method, so code that duplicates an info has to find out its concrete
// class first.
class QcStatementInfo {
public:
    virtual ~QcStatementInfo() {}
    virtual qorstd::QORString GetStatementId() const = 0;
};

class QcType : public QcStatementInfo {
public:
    // The non-zero values equal the last arc of the ETSI type identifiers: 0.4.0.1862.1.6.2, the
    // electronic seal, is cptESeal = 2. Zero means that no type is set.
    enum cptCertificateType { cptNone = 0, cptESign = 1, cptESeal = 2, cptWeb = 3 };

    QcType() : m_eType(cptNone) {}
    explicit QcType(cptCertificateType type) : m_eType(type) {}
    explicit QcType(const ESI_QcType* qcType);
    ~QcType() override {}

    // Fixed, since this class stands for just one kind of statement; the type itself is read with
    // GetCertificateType.
    qorstd::QORString GetStatementId() const override { return qorstd::QORString("0.4.0.1862.1.6"); }
    void Reset() { m_eType = cptNone; }
    void ParseQCType(const ESI_QcType* qcType);
    cptCertificateType GetCertificateType() const { return m_eType; }

private:
    cptCertificateType m_eType;
};

// Keeps only the identifier, for a statement with no class of its own; one made by default has an
// empty identifier.
class QcUnknown : public QcStatementInfo {
public:
    QcUnknown() {}
    explicit QcUnknown(const char* oid) : m_sOid(oid) {}
    ~QcUnknown() override {}
    qorstd::QORString GetStatementId() const override { return m_sOid; }

private:
    qorstd::QORString m_sOid;
};

class QcStatement {
public:
    QcStatement() : m_pInfo(nullptr) {}
    explicit QcStatement(const char* oid) : m_sOid(oid), m_pInfo(nullptr) {}
    explicit QcStatement(const QC_STATEMENT_st* statement);
    QcStatement(const QcStatement& other);
    QcStatement& operator=(const QcStatement& other);
    virtual ~QcStatement();

    void Copy(const QcStatement& other);
    void Reset();
    void ParseQCStatement(const QC_STATEMENT_st* statement);

    const qorstd::QORString& GetStatementId() const { return m_sOid; }
    // Null when only the identifier is known, as after the constructor from an OID, so callers
    // test it before use. Reaching the certificate type takes a cast to QcType.
    const QcStatementInfo* GetInfo() const { return m_pInfo; }
    // Compares identifiers only: two statements with 0.4.0.1862.1.6 are equal even if one says
    // cptESign and the other cptWeb. To tell them apart, compare what GetInfo returns.
    bool operator==(const QcStatement& other) const { return m_sOid == other.m_sOid; }

private:
    qorstd::QORString m_sOid;
    QcStatementInfo* m_pInfo;
};

// Dotted text of an object identifier; false when it cannot be printed.
bool ObjectToDotted(const ASN1_OBJECT* object, qorstd::QORString& out);

}  // namespace QORCrypt2Lib
