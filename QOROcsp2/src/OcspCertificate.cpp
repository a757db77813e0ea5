/*
 * Holds one X.509 certificate as an owned OpenSSL object together with fields read out of it.
 * Import and ImportX509 empty the object, take a private X509 and hand it to ParseX509, which
 * fills the fields; ImportPEM turns the text into DER and goes through Import. Exports, printed
 * names and the checks go back to m_pX509, while serial number, key identifier and algorithm texts
 * come from the parsed fields, so both halves must describe the same certificate. Failures leave
 * as OcspException with a numeric code.
 */
#include "OcspCertificate.h"

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <string>

#include "Utils.h"
#include "qor_time.h"
#include "qor_x509.h"

namespace QOROcsp2Lib {

namespace {
// notBefore/notAfter as seconds; false when OpenSSL cannot convert the time.
bool ConvertTime(const ASN1_TIME* t, time_t& out) {
    if (t == nullptr) return false;
    // A certificate time may be stored with a two-digit or a four-digit year. Converting first
    // gives one text form for QOR_Time_MakeGMTime: "491231235959Z" becomes "20491231235959Z". The
    // result is a new object that must be freed here.
    ASN1_GENERALIZEDTIME* g = ASN1_TIME_to_generalizedtime(t, nullptr);
    if (g == nullptr) return false;
    // Copied with its explicit length, and before the free below, because the data belongs to g.
    std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g)), static_cast<size_t>(ASN1_STRING_length(g)));
    ASN1_GENERALIZEDTIME_free(g);
    out = QOR_Time_MakeGMTime(text.c_str());
    return true;
}

// Encodes in two passes: the first call with no buffer only returns the length, the second writes.
// out is assigned after both succeeded, so a failure leaves it as it was.
void StoreNameDer(const X509_NAME* name, OcspArray<unsigned char>& out) {
    if (name == nullptr) OcspException::Throw(111, nullptr);
    const int n = i2d_X509_NAME(name, nullptr);
    if (n < 1) OcspException::Throw(111, nullptr);
    OcspArray<unsigned char> der(static_cast<size_t>(n));
    // i2d_X509_NAME moves the pointer it is given past the written bytes, so it gets a separate
    // variable and der keeps its start.
    unsigned char* p = der.GetData();
    if (i2d_X509_NAME(name, &p) != n) OcspException::Throw(111, nullptr);
    out = der;
}

StlStringW PrintName(X509_NAME* name) {
    char* text = QOR_X509Name_Print(name, "UTF-8", 0);
    if (text == nullptr) OcspException::Throw(111, nullptr);
    std::wstring wide = Utils::MultiByte2WideChar(text, "UTF-8");
    std::free(text);
    return StlStringW(wide.c_str());
}

// A null number gives an empty text, which is what an empty certificate reports as its serial. A
// value of 255 gives "FF" in hex and "255" in decimal. OpenSSL allocates the text, so it goes back
// through OPENSSL_free and not std::free.
StlString BignumText(const BIGNUM* bn, bool hex) {
    if (bn == nullptr) return StlString("");
    char* text = hex ? BN_bn2hex(bn) : BN_bn2dec(bn);
    if (text == nullptr) OcspException::Throw(111, nullptr);
    StlString result(text);
    OPENSSL_free(text);
    return result;
}
}  // namespace

OcspCertificate::OcspCertificate()
    : m_pX509(nullptr), m_nVersion(0), m_dtNotBefore(0), m_dtNotAfter(0), m_pSerialNumber(nullptr), m_nSignatureAlgorithm(0) {}

// Delegating to the default constructor matters for clean-up: once that has finished, the
// destructor runs even if this body throws, so a half-made copy is released. The three
// constructors below rely on the same rule.
OcspCertificate::OcspCertificate(const OcspCertificate& other) : OcspCertificate() { CopyFrom(other); }

OcspCertificate::OcspCertificate(const char* pszCertPem) : OcspCertificate() { ImportPEM(pszCertPem); }

OcspCertificate::OcspCertificate(const unsigned char* pCert, long nSize) : OcspCertificate() { Import(pCert, nSize); }

OcspCertificate::OcspCertificate(const X509* pCert) : OcspCertificate() {
    if (pCert == nullptr) OcspException::Throw(102, L"pCert=NULL");
    m_pX509 = X509_dup(const_cast<X509*>(pCert));
    ParseX509(m_pX509);
}

OcspCertificate& OcspCertificate::operator=(const OcspCertificate& other) {
    // Without this test a self-assignment would free the certificate before copying it.
    if (this != &other) {
        // CopyFrom overwrites the owned pointers without freeing them, so the object has to be
        // emptied first. If the copy then throws, the previous content is already gone.
        Reset();
        CopyFrom(other);
    }
    return *this;
}

OcspCertificate::~OcspCertificate() { Reset(); }

// Duplicates the X509 and the serial number, so each object frees its own, and takes the other
// fields over without parsing again. It expects an empty target, as the copy constructor and
// operator= provide.
void OcspCertificate::CopyFrom(const OcspCertificate& other) {
    if (other.m_pX509 != nullptr) {
        m_pX509 = X509_dup(other.m_pX509);
        if (m_pX509 == nullptr) OcspException::Throw(104, nullptr);
    }
    if (other.m_pSerialNumber != nullptr) {
        m_pSerialNumber = BN_dup(other.m_pSerialNumber);
        if (m_pSerialNumber == nullptr) OcspException::Throw(104, nullptr);
    }
    m_nVersion = other.m_nVersion;
    m_dtNotBefore = other.m_dtNotBefore;
    m_dtNotAfter = other.m_dtNotAfter;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_aSubjectDer = other.m_aSubjectDer;
    m_aIssuerDer = other.m_aIssuerDer;
    m_aSubjectKeyId = other.m_aSubjectKeyId;
    m_aAuthorityKeyId = other.m_aAuthorityKeyId;
    m_vExtendedKeyUsages = other.m_vExtendedKeyUsages;
}

// Works on an empty object too, since both OpenSSL free functions accept null. Nulling the
// pointers keeps a later Reset or the destructor from freeing them twice.
void OcspCertificate::Reset() {
    X509_free(m_pX509);
    m_pX509 = nullptr;
    BN_free(m_pSerialNumber);
    m_pSerialNumber = nullptr;
    m_nVersion = 0;
    m_dtNotBefore = 0;
    m_dtNotAfter = 0;
    m_nSignatureAlgorithm = 0;
    m_aSubjectDer.RemoveAll();
    m_aIssuerDer.RemoveAll();
    m_aSubjectKeyId.RemoveAll();
    m_aAuthorityKeyId.RemoveAll();
    m_vExtendedKeyUsages.RemoveAll();
}

// The arguments are checked before Reset, so a null pointer or a size below 1 leaves the old
// certificate in place. Bytes that do not decode leave the object empty, and an error in ParseX509
// can leave it partly filled.
void OcspCertificate::Import(const unsigned char* pCert, long nSize) {
    if (pCert == nullptr) OcspException::Throw(102, L"pCert=NULL");
    if (nSize < 1) OcspException::Throw(102, L"nSize<=0");
    Reset();
    const unsigned char* p = pCert;
    m_pX509 = d2i_X509(nullptr, &p, nSize);
    if (m_pX509 == nullptr) OcspException::Throw(111, nullptr);
    ParseX509(m_pX509);
}

void OcspCertificate::ImportPEM(const char* pszCertPem) {
    if (pszCertPem == nullptr) OcspException::Throw(102, L"pszCertPem=NULL");
    if (*pszCertPem == '\0') OcspException::Throw(102, L"nCertPemSize=0");
    void* der = nullptr;
    size_t length = 0;
    if (QOR_X509Cer_PEM2DER(pszCertPem, &der, &length, nullptr) != 0 || der == nullptr || length == 0) {
        std::free(der);
        OcspException::Throw(125, nullptr);
    }
    // Import decodes into an X509 of its own, so the DER buffer is only needed during the call and
    // is freed on both ways out.
    try {
        Import(static_cast<const unsigned char*>(der), static_cast<long>(length));
    } catch (...) {
        std::free(der);
        throw;
    }
    std::free(der);
}

void OcspCertificate::ImportX509(const X509* pCert) {
    if (pCert == nullptr) OcspException::Throw(102, L"pCert=NULL");
    Reset();
    m_pX509 = X509_dup(const_cast<X509*>(pCert));
    if (m_pX509 == nullptr) OcspException::Throw(111, nullptr);
    ParseX509(m_pX509);
}

// Reads the fields from pCert without keeping the pointer or setting m_pX509; that is the caller's
// part. The object should be freshly reset: usages are appended to the list, and a key identifier
// is only written when its extension is present, so older values would otherwise remain.
void OcspCertificate::ParseX509(X509* pCert) {
    if (pCert == nullptr) OcspException::Throw(102, L"pCert=NULL");
    // OpenSSL returns the encoded version, which counts from zero: a v3 certificate gives 2.
    m_nVersion = X509_get_version(pCert);
    if (!ConvertTime(X509_get0_notBefore(pCert), m_dtNotBefore)) OcspException::Throw(111, nullptr);
    if (!ConvertTime(X509_get0_notAfter(pCert), m_dtNotAfter)) OcspException::Throw(111, nullptr);
    // ASN1_INTEGER_to_BN allocates a new number here, so one left from an earlier parse is
    // released first.
    BN_free(m_pSerialNumber);
    m_pSerialNumber = ASN1_INTEGER_to_BN(X509_get0_serialNumber(pCert), nullptr);
    if (m_pSerialNumber == nullptr) OcspException::Throw(111, nullptr);
    m_nSignatureAlgorithm = X509_get_signature_nid(pCert);
    if (m_nSignatureAlgorithm == NID_undef) OcspException::Throw(109, nullptr);
    StoreNameDer(X509_get_subject_name(pCert), m_aSubjectDer);
    StoreNameDer(X509_get_issuer_name(pCert), m_aIssuerDer);

    // By type: OpenSSL gives nothing for an absent or a repeated extension.
    int crit = 0;
    ASN1_OCTET_STRING* ski = static_cast<ASN1_OCTET_STRING*>(X509_get_ext_d2i(pCert, NID_subject_key_identifier, &crit, nullptr));
    if (ski != nullptr) {
        m_aSubjectKeyId = OcspArray<unsigned char>(ASN1_STRING_get0_data(ski), static_cast<size_t>(ASN1_STRING_length(ski)));
        ASN1_OCTET_STRING_free(ski);
    }
    AUTHORITY_KEYID* aki = static_cast<AUTHORITY_KEYID*>(X509_get_ext_d2i(pCert, NID_authority_key_identifier, &crit, nullptr));
    if (aki != nullptr) {
        // The key identifier is an optional part of this extension, which may name the issuer by
        // name and serial instead; m_aAuthorityKeyId then stays empty.
        if (aki->keyid != nullptr)
            m_aAuthorityKeyId =
                OcspArray<unsigned char>(ASN1_STRING_get0_data(aki->keyid), static_cast<size_t>(ASN1_STRING_length(aki->keyid)));
        AUTHORITY_KEYID_free(aki);
    }
    EXTENDED_KEY_USAGE* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(pCert, NID_ext_key_usage, &crit, nullptr));
    if (eku != nullptr) {
        // Adding to the list can throw as well as the explicit check, so the decoded extension is
        // freed on that path before the exception goes on.
        try {
            for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
                char text[128];
                // The last argument 1 asks for the dotted number instead of a name, so OCSP
                // signing is stored as "1.3.6.1.5.5.7.3.9".
                const int n = OBJ_obj2txt(text, sizeof(text), sk_ASN1_OBJECT_value(eku, i), 1);
                // OBJ_obj2txt returns the full length even when it had to cut the text. With 128
                // bytes, 127 characters and the terminator still fit; 128 or more means a
                // truncated OID and is refused.
                if (n < 1 || n >= static_cast<int>(sizeof(text))) OcspException::Throw(111, nullptr);
                m_vExtendedKeyUsages.Add(StlString(text));
            }
        } catch (...) {
            EXTENDED_KEY_USAGE_free(eku);
            throw;
        }
        EXTENDED_KEY_USAGE_free(eku);
    }
}

// An empty object gives an empty array, not an exception. The encoding takes the same two passes
// as StoreNameDer.
OcspArray<unsigned char> OcspCertificate::Export() const {
    if (m_pX509 == nullptr) return OcspArray<unsigned char>();
    const int n = i2d_X509(m_pX509, nullptr);
    if (n < 1) OcspException::Throw(110, nullptr);
    OcspArray<unsigned char> der(static_cast<size_t>(n));
    unsigned char* p = der.GetData();
    if (i2d_X509(m_pX509, &p) != n) OcspException::Throw(110, nullptr);
    return der;
}

StlString OcspCertificate::ExportPEM() const {
    if (m_pX509 == nullptr) return StlString("");
    unsigned char* pem = nullptr;
    if (QOR_X509Cer_Int2PEM(m_pX509, &pem) != 0 || pem == nullptr) {
        std::free(pem);
        OcspException::Throw(124, nullptr);
    }
    StlString result(reinterpret_cast<const char*>(pem));
    std::free(pem);
    return result;
}

// The stored DER only serves as a test for content here; the text is printed from the live X509.
StlStringW OcspCertificate::GetSubjectStringX500() const {
    if (m_aSubjectDer.IsEmpty() || m_pX509 == nullptr) return StlStringW(L"");
    return PrintName(X509_get_subject_name(m_pX509));
}

StlStringW OcspCertificate::GetIssuerStringX500() const {
    if (m_aIssuerDer.IsEmpty() || m_pX509 == nullptr) return StlStringW(L"");
    return PrintName(X509_get_issuer_name(m_pX509));
}

StlString OcspCertificate::GetSerialNumberStringHex() const { return BignumText(m_pSerialNumber, true); }
StlString OcspCertificate::GetSerialNumberStringDec() const { return BignumText(m_pSerialNumber, false); }

// Gives OpenSSL's long name, such as "sha256WithRSAEncryption". On an empty object the identifier
// is 0, for which OpenSSL has the name "undefined".
StlString OcspCertificate::GetSignatureAlgorithmName() const {
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return StlString(name ? name : "");
}

StlString OcspCertificate::GetHashAlgorithmName() const {
    std::string name = GetSignatureAlgorithmName().c_str();
    if (!name.empty()) Utils::CutRight(name, "With");
    return StlString(name.c_str());
}

StlString OcspCertificate::GetSubjectKeyIdStringHex() const {
    return StlString(Utils::Bin2HexStr(m_aSubjectKeyId.GetData(), m_aSubjectKeyId.GetSize(), 1, nullptr).c_str());
}

StlString OcspCertificate::GetAuthorityKeyIdStringHex() const {
    return StlString(Utils::Bin2HexStr(m_aAuthorityKeyId.GetData(), m_aAuthorityKeyId.GetSize(), 1, nullptr).c_str());
}

// X509_check_ca has several positive answers, and all count here: 1 is a CA by basic constraints,
// 3 a self-signed v1 certificate.
bool OcspCertificate::IsCA() const { return m_pX509 != nullptr && X509_check_ca(m_pX509) > 0; }

// Asks whether the certificate could be its own issuer by names, key identifiers and key usage.
// The signature is not verified; Verify does that on request.
bool OcspCertificate::IsSelfSigned() const { return m_pX509 != nullptr && X509_check_issued(m_pX509, m_pX509) == X509_V_OK; }

// Two empty objects are not equal, so an empty one differs even from itself.
bool OcspCertificate::Equals(const OcspCertificate& other) const {
    return m_pX509 != nullptr && other.m_pX509 != nullptr && X509_cmp(m_pX509, other.m_pX509) == 0;
}

// Returns without a check when no certificate is loaded. A start in the future or an end in the
// past throws 131; OpenSSL counts a time equal to now as past, so the last second itself already
// fails.
void OcspCertificate::Verify(ocspVerifyOption option) const {
    if (m_pX509 == nullptr) return;
    if (X509_cmp_current_time(X509_get0_notBefore(m_pX509)) > 0) OcspException::Throw(131, nullptr);
    if (X509_cmp_current_time(X509_get0_notAfter(m_pX509)) < 0) OcspException::Throw(131, nullptr);
    if ((option & 1) == 0) return;
    EVP_PKEY* key = X509_get_pubkey(m_pX509);
    if (key == nullptr) OcspException::Throw(111, nullptr);
    // The result is 1 for a good signature, 0 for a bad one and negative when the check could not
    // be made; the last two both throw 132. The key is a counted reference and is released before
    // that decision.
    const int ok = X509_verify(m_pX509, key);
    EVP_PKEY_free(key);
    if (ok != 1) OcspException::Throw(132, nullptr);
}

}  // namespace QOROcsp2Lib
