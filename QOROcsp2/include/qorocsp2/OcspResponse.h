// Decoded OCSP responses (found in signatures and documents, never fetched)
// and their verification.
#pragma once

#include <openssl/ocsp.h>

#include <ctime>

#include "qorocsp2/OcspCertificate.h"
#include "qorocsp2/OcspContainers.h"
#include "qorocsp2/OcspLogger.h"

namespace QOROcsp2Lib {

class OcspResponderId {
public:
    const StlStringW& GetName() const { return m_wszName; }
    const OcspArray<unsigned char>& GetKeyHash() const { return m_aKeyHash; }

    StlStringW m_wszName;
    OcspArray<unsigned char> m_aKeyHash;  // the whole KeyHash OCTET STRING, tag and length included
};

class OcspSingleResponse {
public:
    explicit OcspSingleResponse(OCSP_SINGLERESP* pSingleResp);
    OcspSingleResponse(const OcspSingleResponse& other);
    OcspSingleResponse& operator=(const OcspSingleResponse& other);
    virtual ~OcspSingleResponse();

    void Parse(OCSP_SINGLERESP* pSingleResp);
    // The validity window against the clock, with a tolerance of nsec
    // seconds; kResponseNotTimeValid when it is not met or a time could not
    // be read.
    void CheckValidity(long nsec) const;

    StlString GetCertificateSerialNumberHex() const { return SerialText(true); }
    StlString GetCertificateSerialNumberDec() const { return SerialText(false); }
    StlString GetIssuerNameHashHex() const;
    StlString GetIssuerKeyHashHex() const;

    time_t GetThisUpdate() const { return m_dtThisUpdate; }
    time_t GetNextUpdate() const { return m_dtNextUpdate; }
    time_t GetRevocationTime() const { return m_dtRevocationTime; }
    int GetRevocationReason() const { return m_nReason; }
    int GetCertStatus() const { return m_eCertStatus; }
    const BIGNUM* GetSerialNumber() const { return m_pSerialNumber; }
    const OcspArray<unsigned char>& GetIssuerNameHash() const { return m_aIssuerNameHash; }
    const OcspArray<unsigned char>& GetIssuerKeyHash() const { return m_aIssuerKeyHash; }

    // Whether this response's CertID names cert as issued by issuer, under
    // the CertID's own hash algorithm (kept aside for this check).
    bool Names(const OcspCertificate& cert, const OcspCertificate& issuer) const;

private:
    StlString SerialText(bool hex) const;

    OcspLogger* m_pLogger;
    time_t m_dtThisUpdate;
    time_t m_dtNextUpdate;
    time_t m_dtRevocationTime;
    int m_nReason;
    int m_eCertStatus;
    BIGNUM* m_pSerialNumber;
    OcspArray<unsigned char> m_aIssuerNameHash;
    OcspArray<unsigned char> m_aIssuerKeyHash;
    int m_nHashNid;
};

class OcspResponse {
public:
    OcspResponse();
    OcspResponse(const OcspResponse& other);
    OcspResponse& operator=(const OcspResponse& other);
    virtual ~OcspResponse();

    void Decode(const unsigned char* pResponse, unsigned long nSize);
    void Decode(const OcspArray<unsigned char>& response) { Decode(response.GetData(), response.GetSize()); }
    void Reset();
    OcspArray<unsigned char> Encode() const { return m_aResponse; }
    OcspArray<unsigned char> GetBasicResponse() const;

    // Accepts the response only when its signature verifies, its signer
    // (embedded, or one of the trusted certificates itself) chains to one of
    // the trusted certificates, and every single response is inside its
    // validity window. A null or empty trust list fails
    // (kResponseVerificationError).
    void Verify(OcspVector<OcspCertificate>* pTrustList);
    // The same signature and signer checks with the signer's chain judged
    // at `at` instead of the clock, and no check of the single responses'
    // windows: whether an answer is timely, and at which moment its signer
    // must have been valid, depend on what it says and the time it is
    // judged for, the caller's business (a producedAt the responder wrote
    // itself is no proof that its certificate was valid when it signed).
    // `at` of 0 or less fails (kResponseNotTimeValid).
    void VerifyAt(OcspVector<OcspCertificate>* pTrustList, time_t at);

    // For a certificate being checked: the single response whose CertID
    // names cert and issuer, after checking that the response was signed by
    // issuer itself or by a responder issued by issuer for OCSP signing.
    // Throws kOutOfBounds when no single response names the pair,
    // kResponseVerificationError when the signer is not so authorised. The
    // signature itself is Verify's business.
    const OcspSingleResponse& FindAuthorisedSingleResponse(const OcspCertificate& cert,
                                                           const OcspCertificate& issuer) const;

    StlString GetStatusString() const;
    StlString GetSignatureAlgorithmName() const;
    OcspArray<unsigned char> GetSHA1Hash() const;
    StlString GetSHA1HashHex() const;

    int Equals(const OcspResponse& other) const;
    bool operator==(const OcspResponse& other) const { return other.Equals(*this) == 1; }
    bool operator!=(const OcspResponse& other) const { return other.Equals(*this) != 1; }

    long long GetVersion() const { return m_nVersion; }
    time_t GetProducedAt() const { return m_dtProducedAt; }
    int GetSignatureAlgorithm() const { return m_nSignatureAlgorithm; }
    int GetStatus() const { return m_eStatus; }
    const OcspResponderId& GetResponderId() const { return m_ResponderId; }
    const OcspCertificate* GetResponderCertificate() const { return m_pResponderCert; }
    const OcspVector<OcspSingleResponse>& GetSingleResponses() const { return m_vSingleResponses; }

private:
    void Parse(OCSP_RESPONSE* pResp);
    void ParseBasic(OCSP_BASICRESP* pBasic);
    OCSP_BASICRESP* DecodeBasic() const;
    void VerifySignature(OcspVector<OcspCertificate>* pTrustList, time_t at);

    OcspArray<unsigned char> m_aResponse;
    OcspLogger* m_pLogger;
    long long m_nVersion;
    time_t m_dtProducedAt;
    int m_nSignatureAlgorithm;
    int m_eStatus;
    OcspResponderId m_ResponderId;
    OcspVector<OcspSingleResponse> m_vSingleResponses;
    OcspCertificate* m_pResponderCert;
};

}  // namespace QOROcsp2Lib
