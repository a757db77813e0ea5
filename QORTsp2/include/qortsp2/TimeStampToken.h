// One decoded RFC 3161 time-stamp token: its DER as received, the TSTInfo
// fields the system reads and the certificate of the signing authority.
#pragma once

#include <ctime>

#include <openssl/cms.h>

#include "qortsp2/TimeStampRequest.h"
#include "qortsp2/TspCertificate.h"
#include "qortsp2/TspContainers.h"
#include "qortsp2/TspHash.h"
#include "qortsp2/TspLogger.h"

namespace QORTsp2Lib {

struct TspMessageImprint {
    TspMessageImprint() : m_eHashAlg(TspHash::tspHashNone) {}
    TspHash::tspHashAlgorithm m_eHashAlg;
    TspArray<unsigned char> m_aHashedMessage;
};

class TimeStampToken {
public:
    TimeStampToken();
    TimeStampToken(const TimeStampToken& other);
    TimeStampToken& operator=(const TimeStampToken& other);
    virtual ~TimeStampToken();
    TimeStampToken* Clone() const { return new TimeStampToken(*this); }

    void Reset();
    void Decode(const unsigned char* data, unsigned int nSize);
    void Decode(const TspArray<unsigned char>& der) { Decode(der.GetData(), static_cast<unsigned int>(der.GetSize())); }
    TspArray<unsigned char> Encode(int bNoAttributeCert) const;

    // Token present, same imprint and same nonce as the request: what every
    // token must show, checked or not.
    void VerifyMatch(const TimeStampRequest& request);
    // VerifyMatch, then the policy, the time within 300 s of the clock and
    // the presence of the authority's certificate.
    void Verify(const TimeStampRequest& request);
    void VerifySignature(TspVector<TspCertificate>* trustList);

    static int CompareSignerCertificate(CMS_SignerInfo* signerInfo, X509* cert);

    TspLogger* m_pLogger;
    TspArray<unsigned char> m_aEncoded;
    int64_t m_nVersion;
    TspBigNumber m_SerialNumber;
    TspBigNumber m_Nonce;
    StlString m_szPolicyId;
    time_t m_tTime;
    StlString m_szGeneralizedTime;
    TspMessageImprint m_MessageImprint;
    TspCertificate m_TsaCertificate;

private:
    void CopyFields(const TimeStampToken& other);
    void LogError(const wchar_t* text) const {
        if (m_pLogger->IsError()) m_pLogger->Error(text);
    }
};

}  // namespace QORTsp2Lib
