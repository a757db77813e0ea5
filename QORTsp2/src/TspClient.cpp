/*
 * Sends a digest to a time-stamp authority over HTTP and returns the token that comes back.
 * TimeStamp checks the settings, builds and posts the request, decodes the reply and compares the
 * token with that same request, which is why the request object lives until the end. The HTTP
 * client, the address and a digest algorithm must be set beforehand. Sizes of accepted tokens go
 * into a small ring guarded by a mutex, and TokenRoom uses them to estimate the space a future
 * token needs.
 */
#include "qortsp2/TspClient.h"

#include <openssl/evp.h>

#include <cstring>

#include "TimeStampResponse.h"
#include "Utils.h"

namespace QORTsp2Lib {

namespace {

std::wstring TextOrNone(const char* s) {
    if (s == nullptr || *s == '\0') return L"None";
    return Utils::MultiByte2WideChar(s, "UTF-8");
}

}  // namespace

TspClient::TspClient() : m_pLogger(new TspLogger(L"TspClient")) { Reset(); }

TspClient::~TspClient() { delete m_pLogger; }

// The HTTP client and the trust list are borrowed: their pointers are dropped here and never
// deleted by this class. Nonces are on by default, while the digest algorithm must be chosen
// before TimeStamp is called without one. The recorded token sizes are kept.
void TspClient::Reset() {
    m_pClient = nullptr;
    m_wszTsaAddress.clear();
    m_szPolicyId.clear();
    m_eHashAlg = TspHash::tspHashNone;
    m_bUseNonce = 1;
    m_pTrustList = nullptr;
}

TspTimeStamp TspClient::TimeStamp(const unsigned char* pHashedData, unsigned int nSize, int bVerify) {
    return TimeStamp(pHashedData, nSize, m_eHashAlg, bVerify);
}

TspTimeStamp TspClient::TimeStamp(const unsigned char* pHashedData, unsigned int nSize,
                                  TspHash::tspHashAlgorithm eHashAlg, int bVerify) {
    if (m_pLogger->IsInfo()) m_pLogger->InfoFormat(L"TimeStamp(verify:%ls)", bVerify ? L"TRUE" : L"FALSE");
    struct Check {
        bool failed;
        const wchar_t* log;
        const wchar_t* detail;
    };
    // All conditions are evaluated when the table is built, but only the first failed one is
    // reported. If both the digest and the client are missing, the message names the digest.
    const Check checks[] = {
        {pHashedData == nullptr, L"TimeStamp: Hashed data not set", L"pHashedData=NULL"},
        {m_pClient == nullptr, L"TimeStamp: HTTP client not set", L"m_pClient=NULL"},
        {m_wszTsaAddress.empty(), L"TimeStamp: TSA address not set", L"m_wszTsaAddress is empty"},
        {eHashAlg == TspHash::tspHashNone, L"TimeStamp: Hash algorithm not set", L"m_eHashAlg is none"},
    };
    for (const Check& c : checks) {
        if (!c.failed) continue;
        if (m_pLogger->IsError()) m_pLogger->Error(c.log);
        TspException::Throw(kBadParameter, c.detail);
    }
    const EVP_MD* md = TspHash::GetHashEVP(eHashAlg);
    if (md == nullptr) TspException::Throw(kAlgorithmNotSupported, nullptr);
    // The caller passes a finished digest, not the data. For SHA-256 nSize must be 32; any other
    // length is refused before anything is sent.
    if (static_cast<int>(nSize) != EVP_MD_get_size(md)) TspException::Throw(kHashSizeNotCorrect, nullptr);

    TimeStampRequest request;
    request.m_eHashAlg = eHashAlg;
    request.m_aHashedMessage = TspArray<unsigned char>(pHashedData, nSize);
    request.m_szPolicyId = m_szPolicyId;
    // Asks the authority to include its certificate in the token. Without it Verify would find no
    // TSA certificate and fail.
    request.m_bCertReq = 1;
    // With nonces off the request's nonce stays empty, and VerifyMatch later compares the token
    // against that empty value.
    if (m_bUseNonce) request.SetNonceWeak();

    if (m_pLogger->IsDebug()) {
        const std::string nonceHex =
            m_bUseNonce ? Utils::Bin2HexStr(request.m_Nonce.m_Data, request.m_Nonce.m_nLength, 1, nullptr)
                        : std::string();
        m_pLogger->DebugFormat(L"Encode timestamp request (HashAlg:%ls CertReq:%d UseNonce:%d Nonce:%ls PolicyId:%ls)",
                               TextOrNone(TspHash::GetHashAlgorithmName(eHashAlg).c_str()).c_str(), 1,
                               m_bUseNonce ? m_bUseNonce : 0, TextOrNone(nonceHex.c_str()).c_str(),
                               TextOrNone(m_szPolicyId.c_str()).c_str());
    }
    const TspArray<unsigned char> der = request.Encode();

    // The content types travel with this request: the HTTP client may be
    // shared by requests of other threads.
    HttpClient::Exchange exchange;
    exchange.queryContentType = L"application/timestamp-query";
    exchange.replyContentType = L"application/timestamp-reply";
    TspArray<unsigned char> body = m_pClient->Post(m_wszTsaAddress, der, exchange);

    TimeStampResponse response;
    response.Decode(body);
    const TimeStampStatusInfo::tspStatusInfo status = response.m_StatusInfo.m_eStatus;
    // Only these two statuses go on to the token; every other one ends in an exception, whatever
    // else the reply contains.
    if (status != TimeStampStatusInfo::PKIS_granted && status != TimeStampStatusInfo::PKIS_grantedWithMods) {
        if (m_pLogger->IsError() && m_pClient->CarriesCredentials(m_wszTsaAddress.c_str())) {
            // The authority's own words may repeat the credential the request
            // carried, in any encoding: only the numbers are shown.
            const TimeStampStatusInfo::tspFailureInfo failure = response.m_StatusInfo.m_eFailureInfo;
            const std::string d = std::to_string(static_cast<int>(status)) + ":" +
                                  TimeStampResponse::GetPKIStatusDescription(status).c_str() + ", " +
                                  std::to_string(static_cast<int>(failure)) + ": " +
                                  TimeStampResponse::GetPKIFailureDescription(failure).c_str();
            m_pLogger->ErrorFormat(
                L"ResponseStatus: invalid (%ls; its text not shown: the request carried credentials)",
                Utils::MultiByte2WideChar(d, "UTF-8").c_str());
        } else if (m_pLogger->IsError()) {
            const std::wstring d = Utils::MultiByte2WideChar(response.m_szDescription.c_str(), "UTF-8");
            m_pLogger->ErrorFormat(L"ResponseStatus: invalid (%ls)", d.c_str());
        }
        TspException::Throw(kInvalidResponseStatus, nullptr);
    }
    if (m_pLogger->IsInfo())
        m_pLogger->InfoFormat(L"ResponseStatus: %ls",
                              status == TimeStampStatusInfo::PKIS_granted ? L"granted" : L"granted with mods");

    TimeStampToken token(response.m_Token);
    // Encode throws kNoTokenPresent for a granted reply that brought no token. Passing 0 keeps the
    // authority's bytes exactly as they were signed.
    const TspArray<unsigned char> tokenDer = token.Encode(0);
    if (bVerify) {
        token.Verify(request);
        // Verify does not look at the signature, so this second call is needed. A null
        // m_pTrustList limits it to the signature without a chain.
        token.VerifySignature(m_pTrustList);
    } else {
        token.VerifyMatch(request);
    }
    TspTimeStamp result;
    result.Decode(tokenDer);
    // Reached only after every requested check has passed, so refused tokens do not influence the
    // size estimate.
    NoteTokenSize(tokenDer.GetSize());
    return result;
}

// Writes into a ring, so the oldest size is replaced once it is full. Were RecentTokens 4, the
// sixth token, noted when the counter is 5, would go to slot 1.
void TspClient::NoteTokenSize(size_t size) {
    std::lock_guard<std::mutex> hold(m_tokenSizesLock);
    m_aTokenSizes[m_nTokensNoted % RecentTokens] = size;
    ++m_nTokensNoted;
}

// A maximum over recent tokens only: a large one stops counting once newer entries have
// overwritten it.
size_t TspClient::GetLargestTokenSize() const {
    std::lock_guard<std::mutex> hold(m_tokenSizesLock);
    size_t largest = 0;
    for (size_t size : m_aTokenSizes) largest = size > largest ? size : largest;
    return largest;
}

// Must not hold m_tokenSizesLock itself, because GetLargestTokenSize takes it and std::mutex
// cannot be locked twice by one thread.
size_t TspClient::TokenRoom(size_t least) const {
    const size_t seen = GetLargestTokenSize();
    // A largest size of 0 means no token has been noted yet, so the default applies. Otherwise the
    // slack leaves space for a token somewhat larger than those seen. The caller's minimum wins if
    // it is higher: 7000 against a least of 9000 gives 9000.
    const size_t room = seen == 0 ? DefaultTokenRoom : seen + TokenSlack;
    return room < least ? least : room;
}

// Gives SHA-256 for a setting outside the range SHA1 to SHA512. TimeStamp does not use this
// fallback and refuses tspHashNone instead.
TspHash::tspHashAlgorithm TspClient::RequestHashAlgorithm() const {
    int configured = 0;
    static_assert(sizeof configured == sizeof m_eHashAlg, "digest setting is an int");
    // The setting is copied as a plain int so that the range can be tested before the value is
    // treated as an enum member; the assertion above guarantees that the sizes match.
    std::memcpy(&configured, &m_eHashAlg, sizeof configured);
    return configured >= TspHash::tspHashSHA1 && configured <= TspHash::tspHashSHA512
               ? static_cast<TspHash::tspHashAlgorithm>(configured)
               : TspHash::tspHashSHA256;
}

}  // namespace QORTsp2Lib
