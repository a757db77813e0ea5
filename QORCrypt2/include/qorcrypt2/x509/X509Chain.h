// The certification path of one certificate to a trust anchor, built with
// OpenSSL's store context at a given time under an X509ChainPolicy, and the
// revocation judgement of its certificates, with or without proof-of-
// existence data.
#pragma once

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorocsp2/OcspCertificate.h"
#include "qorocsp2/OcspResponse.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class ValidationDataStore;
class X509Store;
struct X509ChainRevocation;
struct X509ChainRevocationData;

// What the OpenSSL callbacks record while a path is checked.
struct QORVerifyData {
    STACK_OF(X509_CRL)* crls = nullptr;  // not owned
    std::map<int, std::vector<int>> errorsByDepth;
    std::map<int, std::vector<X509_CRL*>> crlsByDepth;  // not owned
};

struct X509ChainBuildCtx {
    X509_STORE* pTrustStore = nullptr;
    X509_STORE_CTX* pStoreCtx = nullptr;
    STACK_OF(X509)* pTrusted = nullptr;
    STACK_OF(X509)* pExtra = nullptr;
    STACK_OF(X509_CRL)* pCrls = nullptr;
    QORVerifyData* pVerifyData = nullptr;
    // Every answer the revocation search accepted, by depth.
    X509ChainRevocationData* pRevocation = nullptr;
};

class X509Chain {
public:
    X509Chain();
    explicit X509Chain(const X509ChainPolicy* policy);
    X509Chain(const X509Chain& other);
    X509Chain& operator=(const X509Chain& other);
    virtual ~X509Chain();

    X509Chain* Clone() const { return new X509Chain(*this); }
    virtual X509Chain* CloneX509Chain() const { return Clone(); }
    virtual void Reset();
    virtual void Build(const X509Certificate* certificate, const long& time);
    virtual void BuildWithPOE(const X509Certificate* certificate, const long& time, ValidationDataStore* store);
    virtual void BuildPath(const X509Certificate* certificate, const long& time);
    virtual void BuildCheckParams(const X509Certificate* certificate);
    virtual void BuildDestroyCtx();
    virtual void BuildSolve(const X509Certificate* certificate);
    virtual void BuildSolveWithPOE(const X509Certificate* certificate, ValidationDataStore* store);
    virtual STACK_OF(X509)* BuildChainWithPOE(const X509Certificate* certificate, const ValidationDataStore* store);
    virtual void FindRevocationElementsCheckParams(const X509Certificate* certificate, const X509CrlClient* crlClient,
                                                   const X509OcspClient* ocspClient) const;
    virtual void FindRevocationElements(const X509Certificate* certificate);
    virtual void CheckRevocationWithPOE(const X509Certificate* certificate, STACK_OF(X509)* path, int index,
                                        const long& time, ValidationDataStore* store, long* revocationTime);
    virtual void VerifyCertCrl(const X509Certificate* certificate, const X509Crl& crl, long time,
                               const CautionPeriod& period);
    virtual void VerifyCertOcspResponse(const X509Certificate* certificate, const QOROcsp2Lib::OcspResponse& response,
                                        long time, const CautionPeriod& period);
    virtual void UpdateChainElements(X509_STORE_CTX* context);

    void BuildInitializeCtx(const X509Certificate* certificate);
    STACK_OF(X509)* BuildPath(const X509Certificate* certificate) const;
    // The issuer on the path from `certificate` to a trust anchor of the
    // policy at `time` (the certificate itself when it is the anchor); no
    // revocation is judged. A path that cannot be built fails as BuildPath.
    X509Certificate FindIssuer(const X509Certificate* certificate, const long& time);
    void VerifyChainElements(X509_STORE_CTX* context, const long& time);
    void DeleteCertFromBuildCtx(X509* certificate);

    X509Crl* FindCrl(const X509Certificate& certificate, const X509Certificate& issuer, const long& time,
                     const X509Store* store) const;
    QOROcsp2Lib::OcspResponse* FindOcspResponse(const X509Certificate& certificate, const X509Certificate& issuer,
                                                const X509Store* store) const;
    X509Crl* FindCrlWithPOE(const X509Certificate* certificate, const X509Certificate* issuer, const long& time,
                            const ValidationDataStore* store, long* crlPoe) const;
    int VerifyCrl(X509_CRL* crl, const X509Certificate* certificate, const X509Certificate* issuer, const long& time,
                  const ValidationDataStore* store, long* crlPoe) const;
    void LoadCertificatesFromTrustStore(QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate>& list) const;
    void GetCrls(STACK_OF(X509_CRL)** list, const X509Store* store, const X509Certificate* certificate) const;

    static X509_STORE* CreateStore(const X509Certificate* certificate, const X509Store& store);
    static X509_STORE* CreateStore(STACK_OF(X509)* certificates);
    static STACK_OF(X509)* GetCertificates(const X509Store* store);
    static int GetError(int error, qorstd::QORStringW& text);
    static int GetError(const X509_STORE_CTX* context, qorstd::QORStringW& text);

    qorstd::QORVector<X509Certificate> EnumCertificates() const;
    qorstd::QORVector<X509Crl> EnumCrls() const;
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> EnumOcspResponses() const;

    const qorstd::QORVector<X509ChainElement>& GetElements() const { return m_vElements; }
    const X509ChainPolicy* GetPolicy() const { return m_policy; }
    // A private copy of the policy, for chains that outlive their caller's.
    void AdoptPolicy(const X509ChainPolicy& policy);
    time_t GetVerificationTime() const { return m_tVerificationTime; }
    const QORExceptionStore& GetExceptionStore() const { return m_ExceptionStore; }

private:
    void UpdateChainElement(const X509Certificate* certificate, const X509Crl* crl,
                            const QOROcsp2Lib::OcspResponse* response);
    void AddChainElement(const X509Certificate* certificate, const X509Crl* crl,
                         const QOROcsp2Lib::OcspResponse* response);
    bool Exempt(int index, X509* certificate) const;
    time_t CheckTime(const X509Certificate& certificate) const;
    // True when any revocation data held for element i reports revocation at
    // or before `time`.
    bool AnyDataReportsRevoked(size_t index, X509* certificate, const long& time) const;
    // The issuer of element i on the path: the next element, or the
    // element itself when it is a self-signed end; null when neither.
    X509* IssuerOfElement(size_t index) const;
    void RunBuild(const wchar_t* name, const X509Certificate* certificate, const long& time, ValidationDataStore* store,
                  bool withPoe);

    // The revocation search (X509ChainRevocation.cpp) takes its steps on
    // the build's state.
    friend struct X509ChainRevocation;

    const X509ChainPolicy* m_policy;
    qorstd::QORVector<X509ChainElement> m_vElements;
    time_t m_tVerificationTime;
    QORExceptionStore m_ExceptionStore;
    X509ChainBuildCtx* m_pBuildCtx;
    CryptLogger* m_pLog;
    X509ChainPolicy* m_pOwnPolicy;
    // Whether the last PoeAfterIssuerRevocation of CheckRevocationWithPOE left a certificate out
    // of the build's lists.
    bool m_bRemovedInCheck = false;
};

}  // namespace QORCrypt2Lib
