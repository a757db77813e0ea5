/*
 * Owns a copy of an X.509 name and keeps selected attributes of it as wide strings. ParseX509Name
 * fills those strings once from the list QOR_X509Name_GetItems returns; copies take them over
 * without parsing again. Printing, hashing, comparing and exporting work on m_pName instead, so
 * they cover the whole name, including attributes that have no string here. Without a name these
 * give empty results, and comparison gives false.
 */
#include "X509CrlName.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "CrlException.h"
#include "Utils.h"
#include "qor_x509.h"

namespace QORGetOneCrlLib {

X509CrlName::X509CrlName() : m_pName(nullptr) {}

X509CrlName::X509CrlName(const X509_NAME* pName) : m_pName(nullptr) {
    if (pName == nullptr) CrlException::Throw(102, L"pName=NULL");
    // The caller's name is left alone; the duplicate belongs to this object.
    m_pName = X509_NAME_dup(pName);
    if (m_pName == nullptr) CrlException::Throw(102, L"pName=NULL");
    ParseX509Name(m_pName);
}

X509CrlName::X509CrlName(const X509CrlName& other)
    : m_pName(other.m_pName ? X509_NAME_dup(other.m_pName) : nullptr),
      m_wszCountry(other.m_wszCountry),
      m_wszStateOrProvince(other.m_wszStateOrProvince),
      m_wszLocality(other.m_wszLocality),
      m_wszOrganization(other.m_wszOrganization),
      m_wszOrganizationalUnit(other.m_wszOrganizationalUnit),
      m_wszCommonName(other.m_wszCommonName),
      m_wszSerialNumber(other.m_wszSerialNumber),
      m_wszEmail(other.m_wszEmail) {}

X509CrlName& X509CrlName::operator=(const X509CrlName& other) {
    if (this == &other) return *this;
    // The duplicate is made before the old name is freed, and self-assignment has already
    // returned, so the source is intact while it is read.
    X509_NAME* name = other.m_pName ? X509_NAME_dup(other.m_pName) : nullptr;
    X509_NAME_free(m_pName);
    m_pName = name;
    m_wszCountry = other.m_wszCountry;
    m_wszStateOrProvince = other.m_wszStateOrProvince;
    m_wszLocality = other.m_wszLocality;
    m_wszOrganization = other.m_wszOrganization;
    m_wszOrganizationalUnit = other.m_wszOrganizationalUnit;
    m_wszCommonName = other.m_wszCommonName;
    m_wszSerialNumber = other.m_wszSerialNumber;
    m_wszEmail = other.m_wszEmail;
    return *this;
}

X509CrlName::~X509CrlName() { Reset(); }

// Also serves as the destructor's body; X509_NAME_free accepts null, so it may run on an empty
// object or twice in a row.
void X509CrlName::Reset() {
    X509_NAME_free(m_pName);
    m_pName = nullptr;
    m_wszCountry.clear();
    m_wszStateOrProvince.clear();
    m_wszLocality.clear();
    m_wszOrganization.clear();
    m_wszOrganizationalUnit.clear();
    m_wszCommonName.clear();
    m_wszSerialNumber.clear();
    m_wszEmail.clear();
}

// Fields are only overwritten, never cleared, so an attribute missing from the name keeps its
// earlier field value. When an attribute occurs more than once the last one wins: organizational
// units "A" and then "B" leave "B".
void X509CrlName::ParseX509Name(X509_NAME* pName) {
    if (pName == nullptr) CrlException::Throw(102, L"pName=NULL");
    qor_oidval** items = QOR_X509Name_GetItems(pName, "UTF-8", ' ');
    if (items == nullptr) CrlException::Throw(111, L"pNameValues=NULL");
    // Only a serial number starting with this prefix is kept, and without the prefix: "QOR -
    // 12345" is stored as "12345". Any other serial number leaves the field unchanged. The length
    // used is sizeof minus one, which is 6.
    static const char kPrefix[] = "QOR - ";
    // The list has no count; it ends at a null item or at an item without an OID.
    for (qor_oidval** it = items; *it != nullptr && (*it)->pcOID != nullptr; ++it) {
        const char* oid = (*it)->pcOID;
        // A missing value is treated as empty text, because strncmp and the conversion below need
        // a real string.
        const char* value = (*it)->pcValue ? (*it)->pcValue : "";
        const std::wstring wide = Utils::MultiByte2WideChar(value, "UTF-8");
        if (std::strcmp(oid, "2.5.4.6") == 0) m_wszCountry = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.8") == 0) m_wszStateOrProvince = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.7") == 0) m_wszLocality = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.10") == 0) m_wszOrganization = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.11") == 0) m_wszOrganizationalUnit = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.3") == 0) m_wszCommonName = wide.c_str();
        else if (std::strcmp(oid, "1.2.840.113549.1.9.1") == 0) m_wszEmail = wide.c_str();
        else if (std::strcmp(oid, "2.5.4.5") == 0 && std::strncmp(value, kPrefix, sizeof(kPrefix) - 1) == 0)
            m_wszSerialNumber = Utils::MultiByte2WideChar(value + sizeof(kPrefix) - 1, "UTF-8").c_str();
    }
    // Freed only after the loop, as oid and value point into the items.
    QOR_X509Name_FreeItems(items);
}

qorstd::QORStringW X509CrlName::GetStringX500() const {
    if (m_pName == nullptr) return qorstd::QORStringW(L"");
    char* text = QOR_X509Name_Print(m_pName, "UTF-8", 0);
    if (text == nullptr) CrlException::Throw(111, L"QOR_X509Name_Print() failed");
    const std::wstring wide = Utils::MultiByte2WideChar(text, "UTF-8");
    // The printed text is the caller's to release, and with std::free.
    std::free(text);
    return qorstd::QORStringW(wide.c_str());
}

qorstd::QORArray<unsigned char> X509CrlName::GetSHA1Hash() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pName == nullptr) return out;
    // A SHA-1 digest is 20 bytes long, the same size that is copied into the result below.
    char digest[20];
    if (QOR_X509Name_SHA1(m_pName, digest, sizeof(digest)) <= 0) CrlException::Throw(111, L"QOR_X509Name_SHA1() failed");
    out.EnsureExtraCapacity(20);
    out.Assign(reinterpret_cast<const unsigned char*>(digest), 20);
    return out;
}

qorstd::QORString X509CrlName::GetSHA1HashHex() const {
    const qorstd::QORArray<unsigned char> digest = GetSHA1Hash();
    // An object without a name passes zero bytes on to the conversion.
    return qorstd::QORString(Utils::Bin2HexStr(digest.GetData(), digest.GetSize(), 1, nullptr).c_str());
}

bool X509CrlName::Equals(const X509CrlName& other) const {
    // Two objects without a name are not equal. X509_NAME_cmp compares OpenSSL's canonical form,
    // so names that differ only in letter case or in extra spaces can still match.
    return m_pName != nullptr && other.m_pName != nullptr && X509_NAME_cmp(m_pName, other.m_pName) == 0;
}

qorstd::QORArray<unsigned char> X509CrlName::Export() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pName == nullptr) return out;
    // The first call only yields the length; the second writes through p, which it advances, so
    // out itself is what gets returned.
    const int n = i2d_X509_NAME(m_pName, nullptr);
    if (n < 1) CrlException::Throw(110, L"i2d_X509_NAME() failed");
    out.SetSize(static_cast<size_t>(n));
    unsigned char* p = out.GetData();
    if (i2d_X509_NAME(m_pName, &p) != n) CrlException::Throw(110, L"i2d_X509_NAME() failed");
    return out;
}

}  // namespace QORGetOneCrlLib
