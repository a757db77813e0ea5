// A distinguished name: an owned OpenSSL copy and eight attribute values
// picked out of it.
#pragma once

#include <cstring>
#include <string>

#include <openssl/x509.h>

#include "qor_openssl/qor_x509.h"
#include "x509pp/Der.h"
#include "x509pp/Policy.h"
#include "x509pp/TextUtils.h"

namespace x509pp {

// The eight values are plain copies, so they stay readable without OpenSSL. Printing, hashing,
// comparing and exporting work on m_pName and not on them.
template <class P>
class BasicName {
public:
    typedef typename P::String String;
    typedef typename P::StringW StringW;
    typedef typename P::Bytes Bytes;

    BasicName() : m_pName(nullptr)
    {}
    explicit BasicName(const X509_NAME *name) : m_pName(nullptr)
    {
        if (name == nullptr)
            Fail<P>(P::BadParameter, L"pName=NULL");
        m_pName = X509_NAME_dup(name);
        if (m_pName == nullptr)
            Fail<P>(P::OutOfMemory);
        try {
            ParseX509Name(m_pName);
        } catch (...) {
            // No destructor runs for a constructor that throws.
            Reset();
            throw;
        }
    }
    BasicName(const BasicName &other) : m_pName(nullptr)
    {
        CopyFrom(other);
    }
    BasicName &operator=(const BasicName &other)
    {
        // Without this test, Reset would free the very name that is about to be copied.
        if (this != &other) {
            // CopyFrom overwrites m_pName without freeing it, so the old name has to go first. If
            // the copy then fails, this object has lost its old content.
            Reset();
            CopyFrom(other);
        }
        return *this;
    }
    virtual ~BasicName()
    {
        Reset();
    }

    // Returns the object to its default state and can be called repeatedly, since X509_NAME_free
    // accepts null.
    void Reset()
    {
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

    // Fills the eight values from name; a later attribute of a type replaces
    // an earlier one.
    void ParseX509Name(X509_NAME *name)
    {
        if (name == nullptr)
            Fail<P>(P::BadParameter, L"pName=NULL");
        // The list ends at a null entry or at one without an OID. Fields are not cleared
        // beforehand, so an attribute missing from name keeps its former value; m_pName is not
        // changed either.
        qor_oidval **items = QOR_X509Name_GetItems(name, "UTF-8", ' ');
        if (items == nullptr)
            Fail<P>(P::Decoding, L"pNameValues=NULL");
        static const wchar_t kPrefix[] = L"QOR - ";
        for (qor_oidval **it = items; *it != nullptr && (*it)->pcOID != nullptr; ++it) {
            const char *oid = (*it)->pcOID;
            std::wstring value = TextUtils::MultiByte2WideChar((*it)->pcValue, "UTF-8");
            StringW *field = Field(oid);
            // Attribute types outside the eight are skipped.
            if (field == nullptr)
                continue;
            // Only a serial number starting with the six characters of kPrefix is taken, and it is
            // stored without them: "QOR - 123" becomes "123". Any other serial number leaves the
            // field as it was.
            if (field == &m_wszSerialNumber) {
                if (value.compare(0, 6, kPrefix) != 0 || value.size() < 6)
                    continue;
                value.erase(0, 6);
            }
            *field = value.c_str();
        }
        QOR_X509Name_FreeItems(items);
    }

    StringW GetStringX500() const
    {
        if (m_pName == nullptr)
            return StringW();
        char *text = QOR_X509Name_Print(m_pName, "UTF-8", 0);
        if (text == nullptr)
            Fail<P>(P::Decoding, L"QOR_X509Name_Print() failed");
        // The text is converted before free releases the C buffer it came from.
        std::wstring w = TextUtils::MultiByte2WideChar(text, "UTF-8");
        free(text);
        return StringW(w.c_str());
    }

    // Gives the 20 raw digest bytes, or an empty array when no name is held.
    Bytes GetSHA1Hash() const
    {
        Bytes out;
        if (m_pName == nullptr)
            return out;
        char digest[20];
        if (QOR_X509Name_SHA1(m_pName, digest, sizeof digest) == -1)
            Fail<P>(P::Decoding, L"QOR_X509Name_SHA1() failed");
        out.SetSize(20);
        std::memcpy(out.GetData(), digest, 20);
        return out;
    }

    String GetSHA1HashHex() const
    {
        Bytes digest = GetSHA1Hash();
        if (digest.GetSize() == 0)
            return String();
        // With a null separator the group size has no effect, so the result is 40 lower-case
        // digits without gaps.
        return String(TextUtils::Bin2HexStr(digest.GetData(), 20, 1, nullptr).c_str());
    }

    // Both hold a name and OpenSSL finds them equal.
    bool Equals(const BasicName &other) const
    {
        // Two objects without a name are therefore not equal.
        return m_pName != nullptr && other.m_pName != nullptr && X509_NAME_cmp(m_pName, other.m_pName) == 0;
    }

    // DER of the name; empty without one.
    Bytes Export() const
    {
        Bytes out;
        if (m_pName == nullptr)
            return out;
        if (EncodeDer(i2d_X509_NAME, static_cast<const X509_NAME *>(m_pName), out) == DerResult::Empty)
            Fail<P>(P::Encoding, P::NameExportDetail());
        return out;
    }

    // Owned by this object and freed in Reset; null means that no name is held.
    X509_NAME *m_pName;
    StringW m_wszCountry;
    StringW m_wszStateOrProvince;
    StringW m_wszLocality;
    StringW m_wszOrganization;
    StringW m_wszOrganizationalUnit;
    StringW m_wszCommonName;
    StringW m_wszSerialNumber;
    StringW m_wszEmail;

private:
    // Expects m_pName to be null on entry, as the copy constructor and Reset leave it; an old
    // pointer would be lost. A source without a name still has its eight values copied.
    void CopyFrom(const BasicName &other)
    {
        if (other.m_pName != nullptr) {
            m_pName = X509_NAME_dup(other.m_pName);
            if (m_pName == nullptr)
                Fail<P>(P::OutOfMemory);
        }
        m_wszCountry = other.m_wszCountry;
        m_wszStateOrProvince = other.m_wszStateOrProvince;
        m_wszLocality = other.m_wszLocality;
        m_wszOrganization = other.m_wszOrganization;
        m_wszOrganizationalUnit = other.m_wszOrganizationalUnit;
        m_wszCommonName = other.m_wszCommonName;
        m_wszSerialNumber = other.m_wszSerialNumber;
        m_wszEmail = other.m_wszEmail;
    }

    StringW *Field(const char *oid)
    {
        if (std::strcmp(oid, "2.5.4.6") == 0)
            return &m_wszCountry;
        if (std::strcmp(oid, "2.5.4.8") == 0)
            return &m_wszStateOrProvince;
        if (std::strcmp(oid, "2.5.4.7") == 0)
            return &m_wszLocality;
        if (std::strcmp(oid, "2.5.4.10") == 0)
            return &m_wszOrganization;
        if (std::strcmp(oid, "2.5.4.11") == 0)
            return &m_wszOrganizationalUnit;
        if (std::strcmp(oid, "2.5.4.3") == 0)
            return &m_wszCommonName;
        if (std::strcmp(oid, "2.5.4.5") == 0)
            return &m_wszSerialNumber;
        if (std::strcmp(oid, "1.2.840.113549.1.9.1") == 0)
            return &m_wszEmail;
        return nullptr;
    }
};

}  // namespace x509pp
