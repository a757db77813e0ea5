/*
 * Holds the settings for certificate chain building and revocation checking, and the chain
 * elements that pair a certificate with revocation data. The policy keeps a default caution period
 * plus per-key overrides, which are searched linearly by key. Each element owns heap copies of its
 * optional CRL and OCSP response, so copying duplicates them, moving hands them over and
 * destruction frees them. The policy's own store and client pointers are merely dropped on reset.
 */
#include "qorcrypt2/x509/X509ChainPolicy.h"

#include <cstring>

namespace QORCrypt2Lib {

// The sum is formed in 64 bits and capped, so a long period saturates instead of wrapping to a
// short one: 49711 days is 4295030400 seconds, above 4294967295, and yields UINT32_MAX.
uint32_t CautionPeriod::Length() const {
    const uint64_t wide = static_cast<uint64_t>(days) * 86400u + static_cast<uint64_t>(hours) * 3600u +
                          static_cast<uint64_t>(minutes) * 60u + seconds;
    return wide > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(wide);
}

// Equality ignores the period, which lets lookups probe with a dummy one. Lengths are compared
// first, so memcmp stays within both buffers.
bool operator==(const CautionPeriodIssuer& a, const CautionPeriodIssuer& b) {
    return a.key.length() == b.key.length() && std::memcmp(a.key.c_str(), b.key.c_str(), a.key.length()) == 0;
}

X509ChainPolicy::X509ChainPolicy() { Reset(); }

// Also serves as the constructor's initialiser, so it must overwrite pointers without reading or
// deleting them.
void X509ChainPolicy::Reset() {
    RevocationOption = 2;
    RevocationMode = revCrl;
    // Includes 0x1 (fetch through clients), which no client of this library
    // serves: callers without a client of their own pick 0x4 or 0.
    ChainBuildMode = cptChainBuildDefault;
    CheckRevocationThisUpdate = 0;
    ForceGetCrlAfterTimeUsage = 0;
    PreferCrl = 0;
    m_pTrustStore = nullptr;
    m_pExtraStore = nullptr;
    m_pCarriedStore = nullptr;
    CrlClient = nullptr;
    OcspClient = nullptr;
    DefaultCautionPeriod = CautionPeriod{0, 0, 0, 0};
    m_vCautionPeriods.RemoveAll();
    m_nPurpose = 4;
    AcceptablePolicies.RemoveAll();
    MaxDepth = -1;
    OcspMaxAge = -1;
    PolicyCheck = 0;
    RequireExplicitPolicy = 0;
    InhibitPolicyMapping = 0;
    InhibitAnyPolicy = 0;
    CrlJudgement = nullptr;
    OcspJudgement = nullptr;
}

CautionPeriod X509ChainPolicy::GetCautionPeriod(const qorstd::QORString& key) const {
    // The zero period is only filler for the comparison and is never returned from here.
    CautionPeriodIssuer wanted{key, CautionPeriod{0, 0, 0, 0}};
    for (size_t i = 0; i < m_vCautionPeriods.GetSize(); ++i)
        if (m_vCautionPeriods[i] == wanted) return m_vCautionPeriods[i].period;
    return DefaultCautionPeriod;
}

void X509ChainPolicy::SetCautionPeriod(const qorstd::QORString& key, const CautionPeriod& period) {
    CautionPeriodIssuer entry{key, period};
    for (size_t i = 0; i < m_vCautionPeriods.GetSize(); ++i)
        if (m_vCautionPeriods[i] == entry) return;
    m_vCautionPeriods.Add(entry);
}

X509ChainElement::X509ChainElement(const X509Certificate& certificate)
    : m_Certificate(certificate), m_pCrl(nullptr), m_pOcsp(nullptr) {}

X509ChainElement::X509ChainElement(const X509Certificate& certificate, const X509Crl& crl)
    : m_Certificate(certificate), m_pCrl(new X509Crl(crl)), m_pOcsp(nullptr) {}

X509ChainElement::X509ChainElement(const X509Certificate& certificate, const QOROcsp2Lib::OcspResponse& response)
    : m_Certificate(certificate), m_pCrl(nullptr), m_pOcsp(new QOROcsp2Lib::OcspResponse(response)) {}

X509ChainElement::X509ChainElement(const X509ChainElement& other)
    : m_Certificate(other.m_Certificate),
      m_pCrl(other.m_pCrl ? new X509Crl(*other.m_pCrl) : nullptr),
      m_pOcsp(other.m_pOcsp ? new QOROcsp2Lib::OcspResponse(*other.m_pOcsp) : nullptr) {}

X509ChainElement::X509ChainElement(const X509Certificate& certificate, X509Certificate::Shared shared)
    : m_Certificate(certificate, shared), m_pCrl(nullptr), m_pOcsp(nullptr) {}

// Takes over the pointers without copying; clearing them in the source keeps its destructor from
// deleting the same objects again.
X509ChainElement::X509ChainElement(X509ChainElement&& other)
    : m_Certificate(other.m_Certificate, X509Certificate::Shared()), m_pCrl(other.m_pCrl), m_pOcsp(other.m_pOcsp) {
    other.m_pCrl = nullptr;
    other.m_pOcsp = nullptr;
}

X509ChainElement& X509ChainElement::operator=(const X509ChainElement& other) {
    if (this == &other) return *this;
    // Copies are made before the old objects are deleted, so a throwing copy leaves the current
    // pointers valid.
    X509Crl* crl = other.m_pCrl ? new X509Crl(*other.m_pCrl) : nullptr;
    QOROcsp2Lib::OcspResponse* ocsp = other.m_pOcsp ? new QOROcsp2Lib::OcspResponse(*other.m_pOcsp) : nullptr;
    delete m_pCrl;
    delete m_pOcsp;
    m_pCrl = crl;
    m_pOcsp = ocsp;
    m_Certificate = other.m_Certificate;
    return *this;
}

X509ChainElement::~X509ChainElement() {
    m_Certificate.Reset();
    delete m_pCrl;
    delete m_pOcsp;
}

void X509ChainElement::SetCrl(const X509Crl& crl) {
    // Copying before deleting also allows the argument to refer to the CRL this element already
    // holds.
    X509Crl* fresh = new X509Crl(crl);
    delete m_pCrl;
    m_pCrl = fresh;
}

// Replaces only the response; a CRL already attached stays, so an element can carry both.
void X509ChainElement::SetOcspResponse(const QOROcsp2Lib::OcspResponse& response) {
    QOROcsp2Lib::OcspResponse* fresh = new QOROcsp2Lib::OcspResponse(response);
    delete m_pOcsp;
    m_pOcsp = fresh;
}

}  // namespace QORCrypt2Lib
