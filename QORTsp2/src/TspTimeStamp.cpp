/*
 * Wraps one decoded time-stamp token together with a logger, both owned through raw pointers and
 * released in the destructor. Decode replaces the token's content, and the encoding, signature
 * check and certificate access then work on that same token. Copies clone the token, so two
 * objects never share one.
 */
#include "qortsp2/TspTimeStamp.h"

#include "Utils.h"

namespace QORTsp2Lib {

TspTimeStamp::TspTimeStamp() : m_pLogger(new TspLogger(L"TspTimeStamp")), m_pToken(new TimeStampToken()) { Reset(); }

// The copy gets its own logger because each destructor deletes the one it holds.
TspTimeStamp::TspTimeStamp(const TspTimeStamp& other)
    : m_pLogger(new TspLogger(L"TspTimeStamp")), m_pToken(other.m_pToken->Clone()) {}

TspTimeStamp& TspTimeStamp::operator=(const TspTimeStamp& other) {
    if (this != &other) {
        // Cloned before the old token is deleted: if cloning throws, this object keeps its token.
        TimeStampToken* fresh = other.m_pToken->Clone();
        delete m_pToken;
        m_pToken = fresh;
    }
    return *this;
}

TspTimeStamp::~TspTimeStamp() {
    delete m_pLogger;
    delete m_pToken;
}

void TspTimeStamp::Reset() { m_pToken->Reset(); }

void TspTimeStamp::Decode(const unsigned char* data, unsigned int size) {
    if (m_pLogger->IsDebug()) m_pLogger->DebugFormat(L"Decode(token size:%d)", static_cast<int>(size));
    if (data == nullptr) {
        if (m_pLogger->IsError()) m_pLogger->Error(L"Decode: Bad parameter - token is null");
        TspException::Throw(kNoTokenPresent, nullptr);
    }
    // Comes after the null check, so a refused null pointer leaves the earlier token in place.
    Reset();
    m_pToken->Decode(data, size);
    // The texts below are built only for the log, hence the guard around all of them.
    if (m_pLogger->IsDebug()) {
        const std::wstring sn = Utils::MultiByte2WideChar(GetSerialNumberStringDec().c_str(), "UTF-8");
        const std::wstring nonce = Utils::MultiByte2WideChar(GetNonceStringDec().c_str(), "UTF-8");
        const std::wstring gen = Utils::MultiByte2WideChar(GetGeneralizedTime().c_str(), "UTF-8");
        m_pLogger->DebugFormat(L"Decoded token SN:%ls Nonce:%ls GenTime:%ls", sn.c_str(), nonce.c_str(), gen.c_str());
        const long t = static_cast<long>(GetTime());
        m_pLogger->DebugFormat(L"UTCTime from time_t:%ls", Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &t, false).c_str());
    }
}

TspArray<unsigned char> TspTimeStamp::Encode(int bNoAttributeCert) const {
    if (m_pLogger->IsDebug())
        m_pLogger->DebugFormat(L"Export(bNoAttributeCert=%ls)", bNoAttributeCert ? L"TRUE" : L"FALSE");
    return m_pToken->Encode(bNoAttributeCert);
}

void TspTimeStamp::VerifySignature(TspVector<TspCertificate>* trustList) {
    if (m_pLogger->IsDebug()) m_pLogger->Debug(L"VerifySignature");
    m_pToken->VerifySignature(trustList);
}

// The pointer refers into the token, so it must not be used after this object is assigned to or
// destroyed.
const TspCertificate* TspTimeStamp::GetTsaCertificate() const {
    const TspCertificate& c = m_pToken->m_TsaCertificate;
    // An empty subject text is taken to mean that the token has no certificate.
    if (c.GetSubjectStringX500(XN_FLAG_DUMP_UNKNOWN_FIELDS | XN_FLAG_SEP_COMMA_PLUS | ASN1_STRFLGS_ESC_QUOTE).empty())
        return nullptr;
    return &c;
}

}  // namespace QORTsp2Lib
