#include "TspClient.h"

#include <openssl/evp.h>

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
    const Check checks[] = {
        {pHashedData == nullptr, L"TimeStamp: Hashed data not set", L"pHashedData=NULL"},
        {m_pClient == nullptr, L"TimeStamp: HTTP client not set", L"m_pClient=NULL"},
        {m_wszTsaAddress.empty(), L"TimeStamp: TSA address not set", L"m_wszTsaAddress is empty"},
        {eHashAlg == TspHash::tspHashNone, L"TimeStamp: Hash algorithm not set", L"m_eHashAlg is none"},
    };
    for (const Check& c : checks) {
        if (!c.failed) continue;
        if (m_pLogger->IsError()) m_pLogger->Error(c.log);
        TspException::Throw(102, c.detail);
    }
    const EVP_MD* md = TspHash::GetHashEVP(eHashAlg);
    if (md == nullptr) TspException::Throw(112, nullptr);
    if (static_cast<int>(nSize) != EVP_MD_get_size(md)) TspException::Throw(138, nullptr);

    TimeStampRequest request;
    request.m_eHashAlg = eHashAlg;
    request.m_aHashedMessage = TspArray<unsigned char>(pHashedData, nSize);
    request.m_szPolicyId = m_szPolicyId;
    request.m_bCertReq = 1;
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

    m_pClient->m_wszQueryContentType = L"application/timestamp-query";
    m_pClient->m_wszReplyContentType = L"application/timestamp-reply";
    TspArray<unsigned char> body = m_pClient->Post(m_wszTsaAddress, der);

    TimeStampResponse response;
    response.Decode(body);
    const TimeStampStatusInfo::tspStatusInfo status = response.m_StatusInfo.m_eStatus;
    if (status != TimeStampStatusInfo::PKIS_granted && status != TimeStampStatusInfo::PKIS_grantedWithMods) {
        if (m_pLogger->IsError()) {
            const std::wstring d = Utils::MultiByte2WideChar(response.m_szDescription.c_str(), "UTF-8");
            m_pLogger->ErrorFormat(L"ResponseStatus: invalid (%ls)", d.c_str());
        }
        TspException::Throw(118, nullptr);
    }
    if (m_pLogger->IsInfo())
        m_pLogger->InfoFormat(L"ResponseStatus: %ls",
                              status == TimeStampStatusInfo::PKIS_granted ? L"granted" : L"granted with mods");

    TimeStampToken token(response.m_Token);
    const TspArray<unsigned char> tokenDer = token.Encode(0);
    if (bVerify) {
        token.Verify(request);
        token.VerifySignature(m_pTrustList);
    } else {
        token.VerifyMatch(request);
    }
    TspTimeStamp result;
    result.Decode(tokenDer);
    return result;
}

}  // namespace QORTsp2Lib
