/*
 * Turns X.509 names and qualified certificate statements into objects that own their data.
 * X509Name duplicates an X509_NAME and unpacks known attributes into wide strings at construction;
 * printing, hashing, comparison and export work on the duplicate instead. QcStatement reads a
 * statement's OID and builds a QcType for the type statement or a QcUnknown for others, and the
 * stored OID later tells Copy which class to create. ObjectToDotted supplies the dotted OID text
 * that both QcType and QcStatement compare.
 */
#include "qorcrypt2/x509/X509Name.h"

#include <cstdlib>
#include <cstring>

#include "CryptOpenSSL.h"
#include "qor_openssl/qor_x509.h"
#include "qor_openssl/qor_x509ext.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorstd/Utils.h"
#include "x509pp/OpenSSLHelpers.h"

namespace QORCrypt2Lib {

namespace {

// The only print flags the library uses for names: dump unknown fields,
// comma and plus separators, escaped quotes.
const int kNamePrintFlags = 0x01010008;
// Must stay an array, because ParseX509Name uses sizeof on it. That gives 7 with the terminator,
// so 6 characters are compared and skipped: "QOR - 123" yields "123".
const char kSerialPrefix[] = "QOR - ";

}  // namespace

// Writes out only on success; on false it keeps its earlier value.
bool ObjectToDotted(const ASN1_OBJECT* object, qorstd::QORString& out) {
    std::string dotted;
    if (!x509pp::ObjectToDotted(object, dotted)) return false;
    out = dotted.c_str();
    return true;
}

X509Name::X509Name() : m_pName(nullptr) {}

X509Name::X509Name(const X509_NAME* name) : m_pName(nullptr) {
    if (name == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pName=NULL");
    m_pName = X509_NAME_dup(name);
    if (m_pName == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_NAME_dup() failed");
    try {
        ParseX509Name(m_pName);
    } catch (...) {
        // This constructor does not delegate, so a throw skips the destructor and the duplicate
        // has to be freed here.
        X509_NAME_free(m_pName);
        throw;
    }
}

// m_pName must be null before the assignment, which frees the old pointer.
X509Name::X509Name(const X509Name& other) : m_pName(nullptr) { *this = other; }

X509Name& X509Name::operator=(const X509Name& other) {
    if (this == &other) return *this;
    X509_NAME* fresh = nullptr;
    if (other.m_pName != nullptr) {
        // Duplicated before the old name is released, so a failed allocation leaves the target as
        // it was.
        fresh = X509_NAME_dup(other.m_pName);
        if (fresh == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_NAME_dup() failed");
    }
    X509_NAME_free(m_pName);
    m_pName = fresh;
    m_wszCountry = other.m_wszCountry;
    m_wszState = other.m_wszState;
    m_wszLocality = other.m_wszLocality;
    m_wszOrganization = other.m_wszOrganization;
    m_wszOrganizationalUnit = other.m_wszOrganizationalUnit;
    m_wszCommonName = other.m_wszCommonName;
    m_wszSerialNumber = other.m_wszSerialNumber;
    m_wszEmail = other.m_wszEmail;
    m_wszPseudonym = other.m_wszPseudonym;
    return *this;
}

X509Name::~X509Name() { X509_NAME_free(m_pName); }

// Leaves m_pName alone; Reset is the call that drops both the name and its texts.
void X509Name::ClearTexts() {
    m_wszCountry.clear();
    m_wszState.clear();
    m_wszLocality.clear();
    m_wszOrganization.clear();
    m_wszOrganizationalUnit.clear();
    m_wszCommonName.clear();
    m_wszSerialNumber.clear();
    m_wszEmail.clear();
    m_wszPseudonym.clear();
}

void X509Name::Reset() {
    X509_NAME_free(m_pName);
    m_pName = nullptr;
    ClearTexts();
}

// Copies the attributes of name into the text members. Attributes that do not occur leave their
// member unchanged, so it expects empty texts, as in the constructor.
void X509Name::ParseX509Name(X509_NAME* name) {
    if (name == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pName=NULL");
    qor_oidval** items = QOR_X509Name_GetItems(name, "UTF-8", ' ');
    if (items == nullptr) CryptException::Throw(CryptException::DecodingError, L"pNameValues=NULL");
    struct Target {
        const char* oid;
        qorstd::QORStringW* text;
    } const targets[] = {
        {"2.5.4.6", &m_wszCountry},
        {"2.5.4.8", &m_wszState},
        {"2.5.4.7", &m_wszLocality},
        {"2.5.4.10", &m_wszOrganization},
        {"2.5.4.11", &m_wszOrganizationalUnit},
        {"2.5.4.3", &m_wszCommonName},
        {"1.2.840.113549.1.9.1", &m_wszEmail},
        {"2.5.4.65", &m_wszPseudonym},
    };
    try {
        // The list ends at a null pointer or at an item without an OID. If an OID occurs twice,
        // the later value replaces the earlier one.
        for (qor_oidval** item = items; *item != nullptr && (*item)->pcOID != nullptr; ++item) {
            const char* oid = (*item)->pcOID;
            const char* value = (*item)->pcValue ? (*item)->pcValue : "";
            if (std::strcmp(oid, "2.5.4.5") == 0) {
                // A serial number without the prefix is ignored and m_wszSerialNumber stays empty.
                if (std::strncmp(value, kSerialPrefix, sizeof kSerialPrefix - 1) == 0)
                    m_wszSerialNumber = qorstd::Utils::MultiByte2WideChar(value + sizeof kSerialPrefix - 1, "UTF-8");
                continue;
            }
            for (const Target& t : targets)
                if (std::strcmp(oid, t.oid) == 0) *t.text = qorstd::Utils::MultiByte2WideChar(value, "UTF-8");
        }
    } catch (...) {
        // MultiByte2WideChar or the string assignment may throw, so the list is freed on this path
        // as well as on the normal one.
        QOR_X509Name_FreeItems(items);
        throw;
    }
    QOR_X509Name_FreeItems(items);
}

bool X509Name::Equals(const X509Name& other) const {
    // Two empty names do not count as equal. For filled ones X509_NAME_cmp compares a normalised
    // form, so names differing only in letter case, such as CN=Test and CN=test, match.
    if (m_pName == nullptr || other.m_pName == nullptr) return false;
    return X509_NAME_cmp(m_pName, other.m_pName) == 0;
}

qorstd::QORStringW X509Name::GetStringX500() const {
    if (m_pName == nullptr) return qorstd::QORStringW();
    char* text = QOR_X509Name_Print(m_pName, "UTF-8", kNamePrintFlags);
    if (text == nullptr) CryptException::Throw(CryptException::DecodingError, L"QOR_X509Name_Print() failed");
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, "UTF-8");
    std::free(text);
    return wide;
}

qorstd::QORArray<unsigned char> X509Name::GetSHA1Hash() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pName == nullptr) return out;
    // A SHA-1 digest is 20 bytes; the buffer size and the length passed to Assign both follow from
    // this array.
    char digest[20];
    if (QOR_X509Name_SHA1(m_pName, digest, sizeof digest) < 0)
        CryptException::Throw(CryptException::DecodingError, L"QOR_X509Name_SHA1() failed");
    out.Assign(reinterpret_cast<unsigned char*>(digest), sizeof digest);
    return out;
}

qorstd::QORString X509Name::GetSHA1HashHex() const {
    // An empty name gives an empty string without hashing.
    if (m_pName == nullptr) return qorstd::QORString();
    return qorstd::QORString(Utils::Hex(GetSHA1Hash()).c_str());
}

qorstd::QORArray<unsigned char> X509Name::Export() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pName == nullptr) return out;
    if (!Detail::ToDer<X509_NAME>(m_pName, i2d_X509_NAME, out))
        CryptException::Throw(CryptException::EncodingError, L"i2d_X509_NAME() failed");
    return out;
}

// m_eType has to be cptNone before parsing, since ParseQCType leaves it unchanged for a missing or
// unlisted type.
QcType::QcType(const ESI_QcType* qcType) : m_eType(cptNone) { ParseQCType(qcType); }

void QcType::ParseQCType(const ESI_QcType* qcType) {
    if (qcType == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pQcType=NULL");
    // A null structure throws above, but a structure without a type OID is accepted and the type
    // stays cptNone.
    if (qcType->qcType == nullptr) return;
    qorstd::QORString oid;
    if (!ObjectToDotted(qcType->qcType, oid)) CryptException::Throw(CryptException::DecodingError, L"");
    // The last arc selects the type: 0.4.0.1862.1.6.2 becomes cptESeal, while an OID ending in .4
    // matches no branch.
    if (oid == "0.4.0.1862.1.6.1")
        m_eType = cptESign;
    else if (oid == "0.4.0.1862.1.6.2")
        m_eType = cptESeal;
    else if (oid == "0.4.0.1862.1.6.3")
        m_eType = cptWeb;
}

// m_pInfo starts null because ParseQCStatement deletes the previous info.
QcStatement::QcStatement(const QC_STATEMENT_st* statement) : m_pInfo(nullptr) { ParseQCStatement(statement); }

QcStatement::QcStatement(const QcStatement& other) : m_pInfo(nullptr) { Copy(other); }

QcStatement& QcStatement::operator=(const QcStatement& other) {
    if (this == &other) return *this;
    Reset();
    Copy(other);
    return *this;
}

QcStatement::~QcStatement() { delete m_pInfo; }

// Makes a new info object of the class that the source's OID calls for, so the two statements
// never share one pointer. A QcType is rebuilt from its type value, a QcUnknown from the OID text.
void QcStatement::Copy(const QcStatement& other) {
    if (other.m_pInfo != nullptr) {
        QcStatementInfo* fresh;
        if (other.m_sOid == "0.4.0.1862.1.6") {
            const QcType* type = dynamic_cast<const QcType*>(other.m_pInfo);
            fresh = new QcType(type ? type->GetCertificateType() : QcType::cptNone);
        } else
            fresh = new QcUnknown(other.m_sOid.c_str());
        // Unlike the plain rule, an info held before is released here, so a
        // Copy onto a filled statement does not leak.
        delete m_pInfo;
        m_pInfo = fresh;
    }
    // Copied even if the source has no info. m_pInfo is not touched then, but both callers start
    // with it null: operator= resets first and the copy constructor initialises it.
    m_sOid = other.m_sOid;
}

void QcStatement::Reset() {
    delete m_pInfo;
    m_pInfo = nullptr;
    m_sOid.clear();
}

// Builds the new info before deleting the old one, so a failed OID conversion or a throwing
// constructor leaves the statement as it was.
void QcStatement::ParseQCStatement(const QC_STATEMENT_st* statement) {
    if (statement == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pQcStatement=NULL");
    qorstd::QORString oid;
    if (!ObjectToDotted(statement->statementId, oid)) CryptException::Throw(CryptException::DecodingError, L"");
    QcStatementInfo* info;
    // statementInfo.qcType is read only under this OID. If it is null, the QcType constructor
    // throws InvalidParameter.
    if (oid == "0.4.0.1862.1.6")
        info = new QcType(statement->statementInfo.qcType);
    else
        info = new QcUnknown(oid.c_str());
    delete m_pInfo;
    m_pInfo = info;
    m_sOid = oid;
}

}  // namespace QORCrypt2Lib
