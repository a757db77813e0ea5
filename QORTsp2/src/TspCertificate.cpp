/*
 * Builds a certificate object from PEM, DER or an OpenSSL X509 and turns its extensions into plain
 * fields. ParseExtensions picks a parser by extension type, and each parser writes through its
 * output reference into a member. An extension whose content does not decode leaves the output as
 * it was, whereas an object identifier that cannot be written in dotted form throws. Verify is a
 * separate step that checks the validity period and, on request, the issuer's signature.
 */
#include "qortsp2/TspCertificate.h"

#include <openssl/x509v3.h>

namespace QORTsp2Lib {

TspCertificate::TspCertificate() : m_nKeyUsage(0) {}

TspCertificate::TspCertificate(const TspCertificate& other) : m_nKeyUsage(0) { Copy(other); }

TspCertificate::TspCertificate(const char* pem) : m_nKeyUsage(0) { ImportPEM(pem); }

TspCertificate::TspCertificate(const unsigned char* der, long size) : m_nKeyUsage(0) { Import(der, size); }

// Works on a duplicate, so the caller keeps ownership of cert and may free it afterwards.
TspCertificate::TspCertificate(const X509* cert) : m_nKeyUsage(0) {
    if (cert == nullptr) TspException::Throw(kBadParameter, L"pCert=NULL");
    Reset();
    m_pX509 = X509_dup(cert);
    ParseX509(m_pX509);
}

TspCertificate& TspCertificate::operator=(const TspCertificate& other) {
    // Without this test a self-assignment would run Reset on its own source and then copy an
    // emptied object.
    if (this != &other) {
        Reset();
        Copy(other);
    }
    return *this;
}

TspCertificate::~TspCertificate() {
    delete m_pLogger;
    m_pLogger = nullptr;
}

// CopyCore comes first, then the fields this class adds. They are the same five that ResetExtras
// clears, and a new one belongs in both places.
void TspCertificate::Copy(const TspCertificate& other) {
    CopyCore(other);
    m_Subject = other.m_Subject;
    m_Issuer = other.m_Issuer;
    m_nKeyUsage = other.m_nKeyUsage;
    m_vCertificatePolicies = other.m_vCertificatePolicies;
    m_szOcspUrl = other.m_szOcspUrl;
}

void TspCertificate::ResetExtras() {
    m_Subject.Reset();
    m_Issuer.Reset();
    m_nKeyUsage = 0;
    m_vCertificatePolicies.RemoveAll();
    m_szOcspUrl.clear();
}

// Every extension in order goes to its parser; criticality plays no part.
void TspCertificate::ParseExtensions(X509* cert) {
    const int count = X509_get_ext_count(cert);
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        ASN1_OBJECT* obj = ext ? X509_EXTENSION_get_object(ext) : nullptr;
        if (obj == nullptr) continue;
        // Identifiers OpenSSL does not know map to NID_undef and, like known but unused types,
        // fall through to default and are ignored.
        switch (OBJ_obj2nid(obj)) {
            case NID_subject_key_identifier: ParseSubjectKeyId(ext, m_aSubjectKeyId); break;
            case NID_key_usage: {
                // The parser only adds bits to what it is given, so the local starts from the
                // current value and the result is written back.
                unsigned long usage = static_cast<unsigned long>(m_nKeyUsage);
                ParseKeyUsage(ext, usage);
                m_nKeyUsage = usage;
                break;
            }
            case NID_certificate_policies: ParseCertificatePolicies(ext, m_vCertificatePolicies); break;
            case NID_authority_key_identifier: ParseAuthorityKeyId(ext, m_aAuthorityKeyId); break;
            case NID_ext_key_usage: ParseExtendedKeyUsage(ext, m_vExtendedKeyUsages); break;
            case NID_info_access: ParseAuthorityInformationAccess(ext, m_szOcspUrl); break;
            default: break;
        }
    }
}

// The extension's value is itself an OCTET STRING that wraps the DER of another one, so it is
// unwrapped twice. A value of 04 14 followed by 20 bytes yields just those 20 bytes.
void TspCertificate::ParseSubjectKeyId(X509_EXTENSION* ext, TspArray<unsigned char>& out) {
    if (ext == nullptr) return;
    ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
    if (value == nullptr) TspException::Throw(kAsn1DecodingError, nullptr);
    const unsigned char* p = ASN1_STRING_get0_data(value);
    ASN1_OCTET_STRING* inner = d2i_ASN1_OCTET_STRING(nullptr, &p, ASN1_STRING_length(value));
    if (inner == nullptr) return;
    const size_t n = static_cast<size_t>(ASN1_STRING_length(inner));
    // SetBytes may throw, and inner is a raw OpenSSL object, so it is freed on that way out too.
    // The other parsers guard their decoded objects in the same manner.
    try {
        SetBytes(out, ASN1_STRING_get0_data(inner), n);
    } catch (...) {
        ASN1_OCTET_STRING_free(inner);
        throw;
    }
    ASN1_OCTET_STRING_free(inner);
}

void TspCertificate::ParseAuthorityKeyId(X509_EXTENSION* ext, TspArray<unsigned char>& out) {
    if (ext == nullptr) return;
    AUTHORITY_KEYID* akid = static_cast<AUTHORITY_KEYID*>(X509V3_EXT_d2i(ext));
    if (akid == nullptr) return;
    try {
        // The key identifier is optional here. An extension that names the issuer only by name and
        // serial number leaves out unchanged.
        if (akid->keyid != nullptr)
            SetBytes(out, ASN1_STRING_get0_data(akid->keyid), static_cast<size_t>(ASN1_STRING_length(akid->keyid)));
    } catch (...) {
        AUTHORITY_KEYID_free(akid);
        throw;
    }
    AUTHORITY_KEYID_free(akid);
}

void TspCertificate::ParseKeyUsage(X509_EXTENSION* ext, unsigned long& out) {
    if (ext == nullptr) return;
    ASN1_OCTET_STRING* value = X509_EXTENSION_get_data(ext);
    if (value == nullptr) return;
    const unsigned char* p = ASN1_STRING_get0_data(value);
    ASN1_BIT_STRING* bits = d2i_ASN1_BIT_STRING(nullptr, &p, ASN1_STRING_length(value));
    if (bits == nullptr) return;
    // Indexed by the bit number in the KeyUsage BIT STRING, where bit 0 is the highest bit of the
    // first byte. Bit 8 starts the second byte and is kept above the first, as 0x8000. Bits 0 and
    // 1 together give 0x80 | 0x40 = 0xC0.
    static const unsigned long masks[9] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01, 0x8000};
    for (int bit = 0; bit < 9; ++bit)
        if (ASN1_BIT_STRING_get_bit(bits, bit)) out |= masks[bit];
    ASN1_BIT_STRING_free(bits);
}

// The purposes are taken off the end of the decoded list, so they land in
// reverse order; callers depend on that order.
void TspCertificate::ParseExtendedKeyUsage(X509_EXTENSION* ext, TspVector<StlString>& out) {
    if (ext == nullptr) return;
    EXTENDED_KEY_USAGE* eku = static_cast<EXTENDED_KEY_USAGE*>(X509V3_EXT_d2i(ext));
    if (eku == nullptr) return;
    while (sk_ASN1_OBJECT_num(eku) > 0) {
        // Popping hands the object over to this loop, so it is freed here once its text is taken.
        // The cleanup calls below then release only what is still on the list.
        ASN1_OBJECT* obj = sk_ASN1_OBJECT_pop(eku);
        std::string dotted;
        const bool ok = x509pp::ObjectToDotted(obj, dotted);
        ASN1_OBJECT_free(obj);
        if (!ok) {
            sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
            TspException::Throw(kAsn1DecodingError, nullptr);
        }
        try {
            out.Add(StlString(dotted.c_str()));
        } catch (...) {
            sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
            throw;
        }
    }
    sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
}

// Appends the policies in certificate order without removing duplicates. Qualifiers are not read.
void TspCertificate::ParseCertificatePolicies(X509_EXTENSION* ext, TspVector<StlString>& out) {
    if (ext == nullptr) return;
    CERTIFICATEPOLICIES* policies = static_cast<CERTIFICATEPOLICIES*>(X509V3_EXT_d2i(ext));
    if (policies == nullptr) return;
    for (int i = 0; i < sk_POLICYINFO_num(policies); ++i) {
        POLICYINFO* info = sk_POLICYINFO_value(policies, i);
        if (info == nullptr || info->policyid == nullptr) continue;
        std::string dotted;
        if (!x509pp::ObjectToDotted(info->policyid, dotted)) {
            CERTIFICATEPOLICIES_free(policies);
            TspException::Throw(kAsn1DecodingError, nullptr);
        }
        try {
            out.Add(StlString(dotted.c_str()));
        } catch (...) {
            CERTIFICATEPOLICIES_free(policies);
            throw;
        }
    }
    CERTIFICATEPOLICIES_free(policies);
}

void TspCertificate::ParseAuthorityInformationAccess(X509_EXTENSION* ext, StlString& out) {
    if (ext == nullptr) return;
    AUTHORITY_INFO_ACCESS* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509V3_EXT_d2i(ext));
    if (aia == nullptr) return;
    for (int i = 0; i < sk_ACCESS_DESCRIPTION_num(aia); ++i) {
        ACCESS_DESCRIPTION* ad = sk_ACCESS_DESCRIPTION_value(aia, i);
        if (ad == nullptr || ad->location == nullptr) continue;
        // Entries of other kinds, such as the address of the issuer's certificate, and OCSP
        // locations that are not URIs are passed over.
        if (OBJ_obj2nid(ad->method) != NID_ad_OCSP || ad->location->type != GEN_URI) continue;
        ASN1_IA5STRING* uri = ad->location->d.uniformResourceIdentifier;
        // Each match overwrites the one before, so with several OCSP addresses the last one stays.
        // With no match out keeps its old value.
        out.assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                   static_cast<size_t>(ASN1_STRING_length(uri)));
    }
    AUTHORITY_INFO_ACCESS_free(aia);
}

// The validity period is checked for every option once a certificate is loaded; only
// tspVerifyTimeAndSignature goes on to the signature and therefore needs pIssuer.
void TspCertificate::Verify(tspVerifyOption option, TspCertificate* pIssuer) {
    if (m_pLogger->IsInfo()) m_pLogger->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(option));
    if (m_pX509 == nullptr) {
        if (m_pLogger->IsWarning()) m_pLogger->Warning(L"Verify: m_pX509 is NULL");
        return;
    }
    CheckTimeValid();
    if (option != tspVerifyTimeAndSignature) return;
    // The next line dereferences pIssuer, so this relies on LogFail throwing rather than
    // returning.
    if (pIssuer == nullptr) LogFail("Verify: Issuer certificate not set.", kBadParameter, L"pIssuer=NULL");
    CheckSignedBy(pIssuer->m_pX509);
}

}  // namespace QORTsp2Lib
