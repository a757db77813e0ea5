// Obtains an RFC 3161 time-stamp token for a digest from an authority.
#pragma once

#include <atomic>
#include <cstddef>

#include "qortsp2/HttpClient.h"
#include "qortsp2/TimeStampRequest.h"
#include "qortsp2/TspHash.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORTsp2Lib {

class TspClient {
public:
    TspClient();
    virtual ~TspClient();

    void Reset();
    TspHash::tspHashAlgorithm GetHashAlgorithm() const { return m_eHashAlg; }
    // The digest a request asks with: the configured one, else SHA-256. The
    // setting is read as the number it holds, as a caller may have stored
    // any value in it.
    TspHash::tspHashAlgorithm RequestHashAlgorithm() const;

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

    // The DER size of the largest token this client has obtained; 0 before
    // the first. Room reserved for a token follows it, so a signature sized
    // for this authority fits what it really sends.
    size_t GetLargestTokenSize() const { return m_nLargestToken.load(std::memory_order_relaxed); }
    // The room to reserve for one of this authority's tokens: the largest
    // seen so far with some slack for the next one's varying fields, never
    // less than least.
    size_t TokenRoom(size_t least) const;
    // Asks the authority for a token over a digest of nothing when none has
    // been obtained yet, so that TokenRoom knows the size it sends. Throws
    // what TimeStamp throws.
    void LearnTokenSize();

    // Bytes added to the largest token seen: the token's serial number,
    // nonce and time vary in length, and its attribute needs a header.
    static const size_t TokenSlack = 512;

    TspLogger* m_pLogger;
    HttpClient* m_pClient;
    StlStringW m_wszTsaAddress;
    StlString m_szPolicyId;
    TspHash::tspHashAlgorithm m_eHashAlg;
    int m_bUseNonce;
    TspVector<TspCertificate>* m_pTrustList;

private:
    TspClient(const TspClient&) = delete;
    TspClient& operator=(const TspClient&) = delete;
    void NoteTokenSize(size_t size);

    std::atomic<size_t> m_nLargestToken{0};
};

}  // namespace QORTsp2Lib
