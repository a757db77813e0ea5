// The ESS signing-certificate signed attribute: version 1 (SHA-1 hash) or
// version 2 (SHA-2 hashes), built for a signer certificate or decoded into
// certificate references.
#pragma once

#include <cstdint>
#include <memory>

#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/cms/X509Attribute.h"
#include "qorcrypt2/x509/X509Certificate.h"

namespace QORCrypt2Lib {

// Holds the decoded references of a signing-certificate attribute as plain entries and wraps the
// attribute that carries them. SigningCertificateAttribute either builds an attribute from a
// certificate or decodes an existing one, and GetCertificates exposes the resulting
// SigningCertificate entries. An entry's serial number is optional and lives on the heap, with
// null meaning absent.
class SigningCertificate {
public:
    explicit SigningCertificate(unsigned long serial = 0) { SetSerial(serial); }
    SigningCertificate(const SigningCertificate& other) { *this = other; }
    SigningCertificate& operator=(const SigningCertificate& other) {
        if (this == &other) return *this;
        m_sHashAlgorithm = other.m_sHashAlgorithm;
        m_aHash = other.m_aHash;
        // Each copy gets its own number, so a later SetSerial on one entry leaves the other
        // unchanged.
        m_pSerial.reset(other.m_pSerial ? new uint64_t(*other.m_pSerial) : nullptr);
        return *this;
    }
    ~SigningCertificate() {}

    // Zero stands for "no serial": SetSerial(5) stores 5, while SetSerial(0) drops any earlier
    // number and GetSerial then returns null.
    void SetSerial(const unsigned long& serial) { m_pSerial.reset(serial != 0 ? new uint64_t(serial) : nullptr); }
    // Equal only when both carry a serial number and the numbers agree.
    bool operator==(const SigningCertificate& other) const {
        // The hash takes no part. An entry without a serial is unequal even to itself, so a search
        // by equality cannot find it.
        return m_pSerial && other.m_pSerial && *m_pSerial == *other.m_pSerial;
    }
    const uint64_t* GetSerial() const { return m_pSerial.get(); }

    qorstd::QORString m_sHashAlgorithm;
    qorstd::QORArray<unsigned char> m_aHash;

private:
    std::unique_ptr<uint64_t> m_pSerial;
};

class SigningCertificateAttribute : public X509Attribute {
public:
    SigningCertificateAttribute() {}
    SigningCertificateAttribute(const X509Certificate& certificate,
                                const qorstd::QORVector<X509Certificate>* certificates,
                                CryptHash::cptHashAlgorithm algorithm);
    // Inside a constructor the virtual call resolves to this class's Decode, so an override in a
    // derived class is not reached.
    explicit SigningCertificateAttribute(X509_ATTRIBUTE* attribute) { Decode(attribute); }
    SigningCertificateAttribute(const SigningCertificateAttribute& other);
    SigningCertificateAttribute& operator=(const SigningCertificateAttribute& other);
    ~SigningCertificateAttribute() override { Reset(); }

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    bool IsSigned() const override { return true; }
    virtual void Decode(const X509_ATTRIBUTE* attribute);

    // Takes no algorithm because version 1 fixes SHA-1.
    static X509_ATTRIBUTE* CreateSigningCertificate(const X509Certificate& certificate,
                                                    const qorstd::QORVector<X509Certificate>* certificates);
    static X509_ATTRIBUTE* CreateSigningCertificateV2(const X509Certificate& certificate,
                                                      const qorstd::QORVector<X509Certificate>* certificates,
                                                      CryptHash::cptHashAlgorithm algorithm);

    const qorstd::QORVector<SigningCertificate>& GetCertificates() const { return m_vCertificates; }

private:
    qorstd::QORVector<SigningCertificate> m_vCertificates;
};

}  // namespace QORCrypt2Lib
