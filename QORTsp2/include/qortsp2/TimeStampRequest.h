// One RFC 3161 TimeStampReq as the client builds it, and the fixed-size
// big-endian integer that holds nonces and serial numbers.
#pragma once

#include "qortsp2/TspContainers.h"
#include "qortsp2/TspHash.h"

namespace QORTsp2Lib {

class TspBigNumber {
public:
    enum { MaxBytes = 512 };
    TspBigNumber() : m_nLength(0) { std::memset(m_Data, 0, sizeof m_Data); }

    // Decimal text; "0" for no value, empty when OpenSSL cannot allocate.
    StlString ToStringDec() const;
    StlString ToStringHex() const;
    // Stores n bytes (at most MaxBytes); false when they do not fit.
    bool Set(const unsigned char* p, size_t n);
    bool operator==(const TspBigNumber& o) const {
        return m_nLength == o.m_nLength && std::memcmp(m_Data, o.m_Data, m_nLength) == 0;
    }
    bool operator!=(const TspBigNumber& o) const { return !(*this == o); }

    unsigned char m_Data[MaxBytes];
    unsigned int m_nLength;
};

class TimeStampRequest {
public:
    TimeStampRequest();
    virtual ~TimeStampRequest();

    void Reset();
    // Draws a fresh positive 8-byte nonce. A generator that does not deliver
    // is kInternalError, never a constant or an endless retry.
    void SetNonceWeak();
    TspArray<unsigned char> Encode() const;

    TspHash::tspHashAlgorithm m_eHashAlg;
    TspArray<unsigned char> m_aHashedMessage;
    TspBigNumber m_Nonce;
    StlString m_szPolicyId;
    int m_bCertReq;
};

}  // namespace QORTsp2Lib
