// The settings of one chain build and revocation judgement, the caution
// periods that postpone when revocation data count as fresh, one element of
// a built chain, and the interfaces of CRL and OCSP clients.
#pragma once

#include <cstdint>
#include <ctime>

#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspResponse.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class X509Store;

struct CautionPeriod {
    uint32_t seconds;
    uint32_t minutes;
    uint32_t hours;
    uint32_t days;

    bool IsSet() const { return seconds != 0 || minutes != 0 || hours != 0 || days != 0; }
    // The length in seconds. Large field values would wrap a 32-bit sum
    // into a short period, so the sum is taken wide and clamped instead.
    uint32_t Length() const;
    // `time` plus the length.
    time_t AddTo(time_t time) const { return time + static_cast<time_t>(Length()); }
};

struct CautionPeriodIssuer {
    qorstd::QORString key;  // lower-case hex SHA-1 of the judged certificate
    CautionPeriod period;
};

bool operator==(const CautionPeriodIssuer& a, const CautionPeriodIssuer& b);

class X509CrlClient {
public:
    virtual ~X509CrlClient() {}
    virtual X509Crl* GetCrl(const X509Certificate* certificate) = 0;
    virtual X509Crl* GetCrlAfterTime(const X509Certificate* certificate, const long& time,
                                     const X509Certificate* issuer) = 0;
};

class X509OcspClient {
public:
    virtual ~X509OcspClient() {}
    virtual QOROcsp2Lib::OcspResponse* GetOcspResponse(const X509Certificate* certificate,
                                                       const X509Certificate* issuer) = 0;
    virtual QOROcsp2Lib::OcspResponse* GetOcspResponseAfterTime(const X509Certificate* certificate,
                                                                const X509Certificate* issuer, const long& time) = 0;
    virtual void SetTrustStore(X509Store* store) = 0;
    virtual X509Store* GetTrustStore() const = 0;
};

typedef void (*CrlJudgementRoutine)(const X509Certificate*, const X509Crl*, long, const CautionPeriod*);
typedef void (*OcspJudgementRoutine)(const X509Certificate*, const QOROcsp2Lib::OcspResponse*, long,
                                     const CautionPeriod*);

class X509ChainPolicy {
public:
    enum { revCrl = 0, revOcsp = 1, revOcspOrCrl = 2 };
    enum : unsigned int {
        cptChainBuildUseClients = 0x1,
        cptChainBuildSuppliedValData = 0x6,
        // Fetching through the clients (0x1) is part of the default, yet the
        // library ships no client: callers without one of their own choose
        // 0x4 (stores only) or 0 (path checks only) themselves.
        cptChainBuildDefault = 0x5,
    };

    X509ChainPolicy();
    X509ChainPolicy(const X509ChainPolicy& other) = default;
    X509ChainPolicy& operator=(const X509ChainPolicy& other) = default;
    virtual ~X509ChainPolicy() {}

    virtual void Reset();
    virtual void SetTrustStore(X509Store* store) { m_pTrustStore = store; }
    virtual X509Store* GetTrustStore() const { return m_pTrustStore; }
    virtual void SetExtraStore(X509Store* store) { m_pExtraStore = store; }
    virtual X509Store* GetExtraStore() const { return m_pExtraStore; }
    // The CRLs and OCSP responses the signature being verified carries (its
    // SignedData's lists and its signer's revocation attributes), not owned.
    // A chain reads them as evidence of a revocation, whatever
    // ChainBuildMode or RevocationMode lets in; they prove a certificate
    // not revoked only where a long-term verification takes them into its
    // validation data.
    void SetCarriedStore(const X509Store* store) { m_pCarriedStore = store; }
    const X509Store* GetCarriedStore() const { return m_pCarriedStore; }

    CautionPeriod GetCautionPeriod(const qorstd::QORString& key) const;
    void SetCautionPeriod(const qorstd::QORString& key, const CautionPeriod& period);
    const qorstd::QORVector<CautionPeriodIssuer>& GetCautionPeriods() const { return m_vCautionPeriods; }

    void SetPurpose(int purpose) {
        if (purpose >= 0 && purpose <= 9) m_nPurpose = purpose;
    }
    int GetPurpose() const { return m_nPurpose; }

    int RevocationOption;
    int RevocationMode;
    unsigned int ChainBuildMode;
    int CheckRevocationThisUpdate;
    int ForceGetCrlAfterTimeUsage;
    int PreferCrl;
    X509CrlClient* CrlClient;
    X509OcspClient* OcspClient;
    CautionPeriod DefaultCautionPeriod;
    qorstd::QORVector<qorstd::QORString> AcceptablePolicies;
    int MaxDepth;
    long long OcspMaxAge;
    int PolicyCheck;
    int RequireExplicitPolicy;
    int InhibitPolicyMapping;
    int InhibitAnyPolicy;
    CrlJudgementRoutine CrlJudgement;
    OcspJudgementRoutine OcspJudgement;

private:
    X509Store* m_pTrustStore;
    X509Store* m_pExtraStore;
    const X509Store* m_pCarriedStore;
    qorstd::QORVector<CautionPeriodIssuer> m_vCautionPeriods;
    int m_nPurpose;
};

class X509ChainElement {
public:
    explicit X509ChainElement(const X509Certificate& certificate);
    X509ChainElement(const X509Certificate& certificate, const X509Crl& crl);
    X509ChainElement(const X509Certificate& certificate, const QOROcsp2Lib::OcspResponse& response);
    X509ChainElement(const X509ChainElement& other);
    X509ChainElement& operator=(const X509ChainElement& other);
    // Elements a chain builds share its certificates (see
    // X509Certificate::Shared); moving takes the CRL and response over.
    X509ChainElement(const X509Certificate& certificate, X509Certificate::Shared);
    X509ChainElement(X509ChainElement&& other);
    virtual ~X509ChainElement();

    void SetCrl(const X509Crl& crl);
    void SetOcspResponse(const QOROcsp2Lib::OcspResponse& response);
    const X509Certificate& GetCertificate() const { return m_Certificate; }
    const X509Crl* GetCrl() const { return m_pCrl; }
    const QOROcsp2Lib::OcspResponse* GetOcspResponse() const { return m_pOcsp; }

private:
    X509Certificate m_Certificate;
    X509Crl* m_pCrl;
    QOROcsp2Lib::OcspResponse* m_pOcsp;
};

}  // namespace QORCrypt2Lib
