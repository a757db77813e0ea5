// Obtains an RFC 3161 time-stamp token for a digest from an authority.
#pragma once

#include <cstddef>
#include <mutex>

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

    // The DER size of the largest of the last RecentTokens tokens this
    // client has obtained; 0 before the first. Room reserved for a token
    // follows it, so a signature sized for this authority fits what it
    // sends, and one unusually large token is forgotten after a few more.
    size_t GetLargestTokenSize() const;
    // The room to reserve for one of this authority's tokens: the largest
    // recent one with some slack for the next one's varying fields, or
    // DefaultTokenRoom before any; never less than least. Nothing is asked
    // of the authority: a signature costs the one token it embeds, and a
    // signer whose token outgrew the room signs once more with room for it.
    size_t TokenRoom(size_t least) const;
    // The same for a signer that may have no client: without one, the room
    // a time-stamp added later by some authority needs.
    static size_t TokenRoomOf(const TspClient* client, size_t least) {
        return client != nullptr ? client->TokenRoom(least) : (least > DefaultTokenRoom ? least : DefaultTokenRoom);
    }

    // Bytes added to the largest token seen: the token's serial number,
    // nonce and time vary in length, and its attribute needs a header.
    static constexpr size_t TokenSlack = 512;
    // Room for a token of an authority not heard from yet: common
    // authorities send their certificate and a short chain, 6 to 9 KB.
    static constexpr size_t DefaultTokenRoom = 10240;
    // How many of the latest tokens the room follows.
    static constexpr size_t RecentTokens = 8;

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

    // The sizes of the latest tokens, the oldest overwritten first; threads
    // may share the client.
    mutable std::mutex m_tokenSizesLock;
    size_t m_aTokenSizes[RecentTokens] = {};
    size_t m_nTokensNoted = 0;
};

}  // namespace QORTsp2Lib
