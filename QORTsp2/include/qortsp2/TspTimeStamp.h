// The time-stamp token as the rest of the system holds it: a value-like
// handle that owns one decoded token.
#pragma once

#include "qortsp2/TimeStampToken.h"

namespace QORTsp2Lib {

// Decode fills the token behind m_pToken, and the getters then read its fields directly, without
// parsing anything again. They dereference the pointer unchecked, so it has to point to a token
// for the handle's whole life, before any Decode and after Reset too.
class TspTimeStamp {
public:
    TspTimeStamp();
    // Written out because member-wise copying would leave two handles sharing the same raw
    // pointers.
    TspTimeStamp(const TspTimeStamp& other);
    TspTimeStamp& operator=(const TspTimeStamp& other);
    virtual ~TspTimeStamp();

    void Reset();
    void Decode(const unsigned char* data, unsigned int size);
    void Decode(const TspArray<unsigned char>& der) { Decode(der.GetData(), static_cast<unsigned int>(der.GetSize())); }
    TspArray<unsigned char> Encode(int bNoAttributeCert) const;
    void VerifySignature(TspVector<TspCertificate>* trustList);

    int64_t GetVersion() const { return m_pToken->m_nVersion; }
    // The reference reaches into the owned token, as do those of the getters below; copy the value
    // to keep it past the next Decode, Reset or assignment, or past the handle itself.
    const TspBigNumber& GetSerialNumber() const { return m_pToken->m_SerialNumber; }
    const TspBigNumber& GetNonce() const { return m_pToken->m_Nonce; }
    const StlString& GetPolicyId() const { return m_pToken->m_szPolicyId; }
    time_t GetTime() const { return m_pToken->m_tTime; }
    const StlString& GetGeneralizedTime() const { return m_pToken->m_szGeneralizedTime; }
    const TspMessageImprint& GetMessageImprint() const { return m_pToken->m_MessageImprint; }
    // Null when the token carries no authority certificate.
    const TspCertificate* GetTsaCertificate() const;
    // Returned by value, so the text stays valid after the token changes.
    StlString GetSerialNumberStringHex() const { return m_pToken->m_SerialNumber.ToStringHex(); }
    StlString GetSerialNumberStringDec() const { return m_pToken->m_SerialNumber.ToStringDec(); }
    StlString GetNonceStringHex() const { return m_pToken->m_Nonce.ToStringHex(); }
    StlString GetNonceStringDec() const { return m_pToken->m_Nonce.ToStringDec(); }

    TspLogger* m_pLogger;
    TimeStampToken* m_pToken;
};

}  // namespace QORTsp2Lib
