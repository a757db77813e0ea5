/*
 * Builds and decodes the signed attribute that ties a signature to its signing certificate by a
 * hash of that certificate. The digest picks the form: SHA-1 gives the version 1 attribute, any
 * other the version 2 one, and both are encoded by one builder. Decoding accepts either OID and
 * turns each entry into a SigningCertificate reference. The object owns its X509_ATTRIBUTE, and
 * the reference list is filled by decoding, not by building from a certificate.
 */
#include "qorcrypt2/cms/SigningCertificateAttribute.h"

#include <openssl/objects.h>

#include "qor_openssl/qor_attr.h"

namespace QORCrypt2Lib {

namespace {

const char kOidV1[] = "1.2.840.113549.1.9.16.2.12";
const char kOidV2[] = "1.2.840.113549.1.9.16.2.47";

// The pointer still belongs to the certificate object, so Build must not free it, and the
// certificate has to outlive the call.
X509* CertificateOf(const X509Certificate& certificate) {
    X509* x509 = certificate.GetX509();
    if (x509 == nullptr)
        CryptException::Throw(CryptException::InvalidParameter,
                              L"SigningCertificateAttribute - cert.GetX509() == NULL");
    return x509;
}

// One ESSCertID(v2) for the certificate. Without a hash algorithm in the
// entry, a version 2 entry encodes exactly as a version 1 ESSCertID, so both
// versions come from the one builder.
X509_ATTRIBUTE* Build(X509* x509, const EVP_MD* digest, bool version1) {
    QOR_ESS_SIGNING_CERT_V2* value = QOR_Attr_SigningCertificateV2_Create(x509, nullptr, digest, 1);
    if (value == nullptr) CryptException::Throw(CryptException::EncodingError, L"");
    if (version1) {
        QOR_ESS_CERT_ID_V2* id = sk_QOR_ESS_CERT_ID_V2_value(value->certs, 0);
        if (id != nullptr) {
            X509_ALGOR_free(id->hashAlgorithm);
            // The null makes the encoder leave out the optional field, and it also keeps the free
            // of the whole value from releasing the algorithm a second time.
            id->hashAlgorithm = nullptr;
        }
    }
    unsigned char* der = nullptr;
    const int length = i2d_QOR_ESS_SIGNING_CERT_V2(value, &der);
    // Freed straight after encoding, before the length is tested, so neither throw below can leak
    // it.
    QOR_ESS_SIGNING_CERT_V2_free(value);
    if (length < 1) CryptException::Throw(CryptException::EncodingError, L"");
    X509_ATTRIBUTE* attribute = nullptr;
    try {
        attribute = X509Attribute::CreateAttribute(version1 ? kOidV1 : kOidV2, V_ASN1_SEQUENCE, der, length);
    } catch (...) {
        OPENSSL_free(der);
        throw;
    }
    OPENSSL_free(der);
    return attribute;
}

}  // namespace

SigningCertificateAttribute::SigningCertificateAttribute(const X509Certificate& certificate,
                                                         const qorstd::QORVector<X509Certificate>* certificates,
                                                         CryptHash::cptHashAlgorithm algorithm) {
    // When no digest is given, the one named by the certificate decides, and with it the version
    // of the attribute. If that name maps to no known digest either, the constructor throws.
    if (algorithm == CryptHash::cptHashNone)
        algorithm = CryptHash::GetHashAlgorithmByName(certificate.GetHashAlgorithmName().c_str());
    if (algorithm == CryptHash::cptHashNone)
        CryptException::Throw(CryptException::InvalidParameter,
                              L"SigningCertificateAttribute - eHashAlg == CryptHash::cptHashNone");
    m_pAttribute = algorithm == CryptHash::cptHashSHA1
                       ? CreateSigningCertificate(certificate, certificates)
                       : CreateSigningCertificateV2(certificate, certificates, algorithm);
}

SigningCertificateAttribute::SigningCertificateAttribute(const SigningCertificateAttribute& other)
    : X509Attribute(), m_vCertificates(other.m_vCertificates) {
    // Each object frees its own attribute, so the structure is cloned, never shared.
    m_pAttribute = CloneAttribute(other.m_pAttribute);
}

SigningCertificateAttribute& SigningCertificateAttribute::operator=(const SigningCertificateAttribute& other) {
    // Self-assignment must stop here, because the next step frees the attribute that would then be
    // cloned.
    if (this == &other) return *this;
    FreeAttribute();
    m_pAttribute = CloneAttribute(other.m_pAttribute);
    m_vCertificates = other.m_vCertificates;
    return *this;
}

void SigningCertificateAttribute::Reset() {
    m_vCertificates.RemoveAll();
    X509Attribute::Reset();
}

// Version 1 entries have no place for an algorithm, so the digest is fixed to SHA-1.
X509_ATTRIBUTE* SigningCertificateAttribute::CreateSigningCertificate(const X509Certificate& certificate,
                                                                      const qorstd::QORVector<X509Certificate>*) {
    return Build(CertificateOf(certificate), EVP_sha1(), true);
}

X509_ATTRIBUTE* SigningCertificateAttribute::CreateSigningCertificateV2(const X509Certificate& certificate,
                                                                        const qorstd::QORVector<X509Certificate>*,
                                                                        CryptHash::cptHashAlgorithm algorithm) {
    X509* x509 = CertificateOf(certificate);
    const EVP_MD* digest = CryptHash::GetHashEVP(algorithm);
    if (digest == nullptr) CryptException::Throw(CryptException::AlgorithmNotSupported, L"");
    return Build(x509, digest, false);
}

// Works on a clone, so the caller keeps its attribute. A null attribute or a foreign OID throws,
// but a missing or undecodable value returns quietly with the attribute set and no references, so
// an empty list does not mean there was no attribute.
void SigningCertificateAttribute::Decode(const X509_ATTRIBUTE* attribute) {
    if (attribute == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"SigningCertificateAttribute - pAttr is null");
    // Drops the earlier attribute and references first, as the loop below only adds to the list.
    Reset();
    m_pAttribute = CloneAttribute(const_cast<X509_ATTRIBUTE*>(attribute));
    const qorstd::QORString oid = GetOID();
    const bool version1 = oid == kOidV1;
    if (!version1 && oid != kOidV2) CryptException::Throw(CryptException::DecodingError, L"");
    if (X509_ATTRIBUTE_count(m_pAttribute) < 1) return;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(m_pAttribute, 0);
    if (value == nullptr || ASN1_TYPE_get(value) != V_ASN1_SEQUENCE || value->value.sequence == nullptr) return;
    const unsigned char* p = ASN1_STRING_get0_data(value->value.sequence);
    // A version 1 value has the shape of a version 2 value without hash
    // algorithms; a version 1 entry that carries one is not version 1.
    QOR_ESS_SIGNING_CERT_V2* decoded =
        d2i_QOR_ESS_SIGNING_CERT_V2(nullptr, &p, ASN1_STRING_length(value->value.sequence));
    if (decoded == nullptr) return;
    try {
        for (int i = 0; i < sk_QOR_ESS_CERT_ID_V2_num(decoded->certs); ++i) {
            const QOR_ESS_CERT_ID_V2* id = sk_QOR_ESS_CERT_ID_V2_value(decoded->certs, i);
            // Ends the loop, so the references read before this entry are kept and the later ones
            // are not looked at.
            if (version1 && id->hashAlgorithm != nullptr) break;
            SigningCertificate reference;
            if (id->certHash != nullptr)
                reference.m_aHash.Append(ASN1_STRING_get0_data(id->certHash),
                                         static_cast<size_t>(ASN1_STRING_length(id->certHash)));
            if (version1) {
                reference.m_sHashAlgorithm = OBJ_nid2ln(NID_sha1);
            } else if (id->hashAlgorithm == nullptr) {
                // In version 2 the algorithm field may be left out, and its default is SHA-256.
                reference.m_sHashAlgorithm = "SHA256";
            } else {
                char name[100] = {0};
                // The 0 asks for OpenSSL's name where it has one, such as sha384, and the dotted
                // OID otherwise.
                if (OBJ_obj2txt(name, sizeof name, id->hashAlgorithm->algorithm, 0) > 0)
                    reference.m_sHashAlgorithm = name;
            }
            if (id->issuerSerial != nullptr && id->issuerSerial->serial != nullptr)
                reference.SetSerial(static_cast<unsigned long>(ASN1_INTEGER_get(id->issuerSerial->serial)));
            m_vCertificates.Add(reference);
        }
    } catch (...) {
        // Adding to the list or filling a reference may throw, and the decoded structure is a raw
        // pointer, so it is freed on this path too.
        QOR_ESS_SIGNING_CERT_V2_free(decoded);
        throw;
    }
    QOR_ESS_SIGNING_CERT_V2_free(decoded);
}

void SigningCertificateAttribute::Decode(const qorstd::QORArray<unsigned char>& der) {
    // The lambda hands the attribute to the overload above, so both forms go through the same OID
    // test and entry parsing.
    DecodeDer(der, L"SigningCertificateAttribute - attr is empty", [this](X509_ATTRIBUTE* a) { Decode(a); });
}

}  // namespace QORCrypt2Lib
