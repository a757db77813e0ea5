// Obtains an RFC 3161 time-stamp token for a digest from an authority.
#pragma once

#include "HttpClient.h"
#include "TimeStampRequest.h"
#include "TspHash.h"
#include "TspTimeStamp.h"

namespace QORTsp2Lib {

class TspClient {
public:
    TspClient();
    virtual ~TspClient();

    void Reset();
    TspHash::tspHashAlgorithm GetHashAlgorithm() const { return m_eHashAlg; }

    // The token for the digest. Whatever bVerify says, the token must be
    // present and answer this request (imprint and nonce); bVerify adds the
    // policy, time window, certificate and signature checks.
    TspTimeStamp TimeStamp(const unsigned char* pHashedData, unsigned int nSize, int bVerify);
    TspTimeStamp TimeStamp(const TspArray<unsigned char>& hash, int bVerify) {
        return TimeStamp(hash.GetData(), static_cast<unsigned int>(hash.GetSize()), bVerify);
    }
    // The same with the digest algorithm of this one request; the client's
    // own setting is neither read nor changed, so a client shared between
    // requests keeps what its owner configured.
    TspTimeStamp TimeStamp(const unsigned char* pHashedData, unsigned int nSize, TspHash::tspHashAlgorithm eHashAlg,
                           int bVerify);

    TspLogger* m_pLogger;
    HttpClient* m_pClient;
    StlStringW m_wszTsaAddress;
    StlString m_szPolicyId;
    TspHash::tspHashAlgorithm m_eHashAlg;
    int m_bUseNonce;
    TspVector<TspCertificate>* m_pTrustList;
};

}  // namespace QORTsp2Lib
