/*
 * Holds a certificate revocation list as an owned OpenSSL X509_CRL and keeps decoded copies of its
 * main fields beside it. DER input goes through Import, while an existing X509_CRL is duplicated;
 * both paths then run ParseX509Crl, which fills the stored fields. Lookup, export, hashing and
 * comparison go back to the X509_CRL itself, while the number and algorithm getters read the
 * stored fields. Reset brings an object back to the empty state, in which m_pCrl is null and
 * lookups find nothing. X509CrlItem copies the time and reason out of an entry that FindEntry
 * located.
 */
#include "qorcrypt2/x509/X509Crl.h"

#include <cstdlib>
#include <string>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "CryptOpenSSL.h"
#include "qor_openssl/qor_x509.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorstd/Utils.h"

namespace QORCrypt2Lib {

X509CrlItem::X509CrlItem(const X509_REVOKED* revoked) : m_tRevocationTime(0), m_nReason(-1) {
    if (revoked == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pRevoked=NULL");
    ParseX509Revoked(revoked);
}

void X509CrlItem::ParseX509Revoked(const X509_REVOKED* revoked) {
    if (revoked == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pRevoked=NULL");
    time_t t = 0;
    // Decoded into a local first, so m_tRevocationTime changes only when the conversion succeeds.
    if (!Asn1TimeToTimeT(X509_REVOKED_get0_revocationDate(revoked), t))
        CryptException::Throw(CryptException::DecodingError, L"");
    m_tRevocationTime = t;
    // The reason-code extension as OpenSSL decodes it; -1 when absent.
    int critical = 0;
    ASN1_ENUMERATED* reason =
        static_cast<ASN1_ENUMERATED*>(X509_REVOKED_get_ext_d2i(revoked, NID_crl_reason, &critical, nullptr));
    // OpenSSL also returns null for a repeated or undecodable extension, so those give -1 too. A
    // keyCompromise entry gives 1.
    m_nReason = reason ? static_cast<int>(ASN1_ENUMERATED_get(reason)) : -1;
    ASN1_ENUMERATED_free(reason);
    // A failed extension decode may leave entries in the thread's OpenSSL error queue; clearing it
    // keeps a later caller from reading them as its own.
    ERR_clear_error();
}

X509Crl::X509Crl()
    : m_pCrl(nullptr),
      m_nVersion(0),
      m_tThisUpdate(0),
      m_tNextUpdate(0),
      m_nSignatureAlgorithm(0),
      m_pCrlNumber(nullptr) {}

X509Crl::X509Crl(const unsigned char* der, long size) : X509Crl() {
    try {
        Import(der, size);
    } catch (...) {
        // Import may have stored m_pCrl before parsing threw. The delegated constructor has
        // already completed, so the destructor still runs after this throw; Reset nulls the
        // pointers and the second release does nothing.
        Reset();
        throw;
    }
}

X509Crl::X509Crl(const X509_CRL* crl) : X509Crl() {
    if (crl == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCrl=NULL");
    // The object works on its own duplicate, so the caller keeps ownership of crl and may free it
    // afterwards.
    m_pCrl = X509_CRL_dup(crl);
    if (m_pCrl == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_CRL_dup() failed");
    try {
        ParseX509Crl(m_pCrl);
    } catch (...) {
        Reset();
        throw;
    }
}

X509Crl::X509Crl(const X509Crl& other) : X509Crl() {
    try {
        *this = other;
    } catch (...) {
        Reset();
        throw;
    }
}

X509Crl& X509Crl::operator=(const X509Crl& other) {
    // Without this check Reset would free the very CRL that is about to be duplicated.
    if (this == &other) return *this;
    Reset();
    // An empty source is valid: both pointers stay null after Reset and the target becomes empty
    // as well.
    if (other.m_pCrl != nullptr) {
        m_pCrl = X509_CRL_dup(other.m_pCrl);
        if (m_pCrl == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"X509_CRL_dup() failed");
    }
    if (other.m_pCrlNumber != nullptr) {
        m_pCrlNumber = BN_dup(other.m_pCrlNumber);
        if (m_pCrlNumber == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"BN_dup() failed");
    }
    m_nVersion = other.m_nVersion;
    m_tThisUpdate = other.m_tThisUpdate;
    m_tNextUpdate = other.m_tNextUpdate;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_Issuer = other.m_Issuer;
    m_aIssuerRaw = other.m_aIssuerRaw;
    m_aAuthorityKeyId = other.m_aAuthorityKeyId;
    return *this;
}

X509Crl::~X509Crl() { Reset(); }

// Both OpenSSL free functions accept null, so this works on an empty or half-filled object and may
// run repeatedly. The pointers must be nulled, because the destructor and later assignments call
// it again.
void X509Crl::Reset() {
    X509_CRL_free(m_pCrl);
    m_pCrl = nullptr;
    BN_free(m_pCrlNumber);
    m_pCrlNumber = nullptr;
    m_nVersion = 0;
    m_tThisUpdate = 0;
    m_tNextUpdate = 0;
    m_nSignatureAlgorithm = 0;
    m_Issuer.Reset();
    m_aIssuerRaw.RemoveAll();
    m_aAuthorityKeyId.RemoveAll();
}

void X509Crl::Import(const unsigned char* der, long size) {
    if (der == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCrl=NULL");
    if (size < 1) CryptException::Throw(CryptException::InvalidParameter, L"nSize<=0");
    // Runs after the argument checks: a null or empty buffer leaves the old contents alone, while
    // undecodable data leaves the object empty.
    Reset();
    // d2i_X509_CRL moves the pointer it is given past the bytes it read, so it gets a copy.
    const unsigned char* p = der;
    m_pCrl = d2i_X509_CRL(nullptr, &p, size);
    if (m_pCrl == nullptr) {
        ERR_clear_error();
        CryptException::Throw(CryptException::DecodingError, L"");
    }
    ParseX509Crl(m_pCrl);
}

// Fills the stored fields from crl without clearing them first. It must start from an empty
// object, which Import ensures with Reset and the X509_CRL constructor by delegation; otherwise an
// old key identifier could survive and an old m_pCrlNumber would be overwritten without being
// freed.
void X509Crl::ParseX509Crl(X509_CRL* crl) {
    if (crl == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCrl=NULL");
    // OpenSSL reports the encoded value, which is one less than the version's name: a v2 list
    // gives 1.
    m_nVersion = X509_CRL_get_version(crl);
    if (!Asn1TimeToTimeT(X509_CRL_get0_lastUpdate(crl), m_tThisUpdate))
        CryptException::Throw(CryptException::DecodingError, L"");
    // nextUpdate is optional: a list without it does not expire (0).
    m_tNextUpdate = 0;
    if (X509_CRL_get0_nextUpdate(crl) != nullptr && !Asn1TimeToTimeT(X509_CRL_get0_nextUpdate(crl), m_tNextUpdate))
        CryptException::Throw(CryptException::DecodingError, L"");
    m_nSignatureAlgorithm = X509_CRL_get_signature_nid(crl);
    if (m_nSignatureAlgorithm == NID_undef) CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
    // The name still belongs to crl and must not be freed here; X509Name makes its own duplicate.
    X509_NAME* issuer = X509_CRL_get_issuer(crl);
    if (issuer == nullptr) CryptException::Throw(CryptException::DecodingError, L"pIssuerName=NULL");
    m_Issuer = X509Name(issuer);
    if (!Detail::ToDer<X509_NAME>(issuer, i2d_X509_NAME, m_aIssuerRaw))
        CryptException::Throw(CryptException::DecodingError, L"");
    int critical = 0;
    AUTHORITY_KEYID* akid =
        static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, &critical, nullptr));
    // The extension may identify the issuer key by name and serial number alone. Then keyid is
    // null and m_aAuthorityKeyId stays empty, just as without the extension.
    if (akid != nullptr && akid->keyid != nullptr) {
        try {
            m_aAuthorityKeyId.Assign(ASN1_STRING_get0_data(akid->keyid),
                                     static_cast<size_t>(ASN1_STRING_length(akid->keyid)));
        } catch (...) {
            // Assign can throw, and akid is a raw pointer that nothing else would release.
            AUTHORITY_KEYID_free(akid);
            throw;
        }
    }
    AUTHORITY_KEYID_free(akid);
    ASN1_INTEGER* number = static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, &critical, nullptr));
    // A list without a CRL number is accepted; m_pCrlNumber stays null and the number getters
    // return an empty string.
    if (number != nullptr) {
        m_pCrlNumber = ASN1_INTEGER_to_BN(number, nullptr);
        // Freed before the result is checked, so the throw below does not leak it.
        ASN1_INTEGER_free(number);
        if (m_pCrlNumber == nullptr)
            CryptException::Throw(CryptException::DecodingError, L"Parsing CRL number failed.");
    }
    ERR_clear_error();
}

qorstd::QORArray<unsigned char> X509Crl::Export() const {
    qorstd::QORArray<unsigned char> out;
    if (m_pCrl == nullptr) return out;
    if (!Detail::ToDer<X509_CRL>(m_pCrl, i2d_X509_CRL, out)) CryptException::Throw(CryptException::EncodingError, L"");
    return out;
}

// Looks the certificate up by issuer and serial number. The result points into m_pCrl: callers
// must not free it, and it is valid only until the CRL is reset or destroyed. An empty CRL gives
// null, but a certificate object without an X509 throws.
X509_REVOKED* X509Crl::FindEntry(const X509Certificate& cert) const {
    if (cert.GetX509() == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"cert.GetX509()=NULL");
    if (m_pCrl == nullptr) return nullptr;
    X509_REVOKED* entry = nullptr;
    // 1 found, 2 found with reason removeFromCRL: both count as present.
    const int found = X509_CRL_get0_by_cert(m_pCrl, &entry, cert.GetX509());
    return found > 0 ? entry : nullptr;
}

bool X509Crl::IsPresent(const X509Certificate& cert) const { return FindEntry(cert) != nullptr; }

// Leaves item untouched when it returns false. An entry marked removeFromCRL still returns true,
// with reason 8, so callers that care must look at the reason.
bool X509Crl::GetCrlItem(const X509Certificate& cert, X509CrlItem& item) const {
    X509_REVOKED* entry = FindEntry(cert);
    if (entry == nullptr) return false;
    item = X509CrlItem(entry);
    return true;
}

qorstd::QORString X509Crl::GetCRLNumberHex() const {
    if (m_pCrlNumber == nullptr) return qorstd::QORString();
    // BN_bn2hex allocates the text with OpenSSL's allocator, hence OPENSSL_free below. A CRL
    // number of 255 reads FF here and 255 in GetCRLNumberDec.
    char* text = BN_bn2hex(m_pCrlNumber);
    if (text == nullptr) CryptException::Throw(CryptException::DecodingError, L"BN_bn2hex() failed");
    qorstd::QORString out(text);
    OPENSSL_free(text);
    return out;
}

qorstd::QORString X509Crl::GetCRLNumberDec() const {
    if (m_pCrlNumber == nullptr) return qorstd::QORString();
    char* text = BN_bn2dec(m_pCrlNumber);
    if (text == nullptr) CryptException::Throw(CryptException::DecodingError, L"BN_bn2dec() failed");
    qorstd::QORString out(text);
    OPENSSL_free(text);
    return out;
}

qorstd::QORString X509Crl::GetSignatureAlgorithmName() const {
    // An empty object has algorithm 0, which is NID_undef, and OpenSSL names that "undefined"
    // rather than returning null.
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return qorstd::QORString(name ? name : "");
}

qorstd::QORString X509Crl::GetHashAlgorithmName() const {
    // Relies on long names such as sha256WithRSAEncryption, where the hash stands before "With".
    std::string name(GetSignatureAlgorithmName().c_str());
    return qorstd::QORString(Utils::CutRight(name, "With").c_str());
}

qorstd::QORStringW X509Crl::GetIssuerStringX500() const {
    if (m_pCrl == nullptr || m_aIssuerRaw.GetSize() == 0) return qorstd::QORStringW();
    // The flags equal kNamePrintFlags in X509Name.cpp. Change both together, or this text will
    // differ from X509Name::GetStringX500 for the same issuer.
    char* text = QOR_X509Name_Print(X509_CRL_get_issuer(m_pCrl), "UTF-8", 0x1010008);
    if (text == nullptr) CryptException::Throw(CryptException::DecodingError, L"");
    qorstd::QORStringW wide = qorstd::Utils::MultiByte2WideChar(text, "UTF-8");
    std::free(text);
    return wide;
}

qorstd::QORString X509Crl::GetAuthorityKeyIdStringHex() const {
    return qorstd::QORString(Utils::Hex(m_aAuthorityKeyId).c_str());
}

qorstd::QORArray<unsigned char> X509Crl::GetSHA1Hash() const {
    // The digest covers the complete DER encoding, signature included. On an empty object Digest
    // receives zero bytes.
    qorstd::QORArray<unsigned char> der = Export();
    return CryptHash::Digest(CryptHash::cptHashSHA1, der.GetData(), static_cast<unsigned long>(der.GetSize()));
}

qorstd::QORString X509Crl::GetSHA1HashHex() const { return qorstd::QORString(Utils::Hex(GetSHA1Hash()).c_str()); }

bool X509Crl::Equals(const X509Crl& other) const {
    // An empty object equals nothing, not even itself. X509_CRL_match returns 0 for a match.
    if (m_pCrl == nullptr || other.m_pCrl == nullptr) return false;
    return X509_CRL_match(m_pCrl, other.m_pCrl) == 0;
}

bool operator==(const X509Crl& a, const X509Crl& b) { return a.Equals(b); }

}  // namespace QORCrypt2Lib
