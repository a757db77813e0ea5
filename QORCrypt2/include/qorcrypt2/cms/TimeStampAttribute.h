// A signature time-stamp (or decoded archive time-stamp) attribute with its
// decoded RFC 3161 token, and the records a signer verification leaves.
#pragma once

#include <memory>

#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/cms/X509Attribute.h"
#include "qorstd/QORException.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORCrypt2Lib {

class SignaturePolicy;
class VerifierCades;
class X509Chain;

class TimeStampAttribute : public X509Attribute {
public:
    TimeStampAttribute();
    explicit TimeStampAttribute(const qorstd::QORArray<unsigned char>& der);
    explicit TimeStampAttribute(X509_ATTRIBUTE* attribute);
    TimeStampAttribute(const TimeStampAttribute& other);
    TimeStampAttribute& operator=(const TimeStampAttribute& other);
    ~TimeStampAttribute() override;

    void Reset() override;
    void Decode(const qorstd::QORArray<unsigned char>& der) override;
    bool IsSigned() const override { return false; }
    virtual void Decode(const X509_ATTRIBUTE* attribute);

    static TimeStampAttribute CreateFromTimeStamp(const QORTsp2Lib::TspTimeStamp& token);
    static TimeStampAttribute CreateFromToken(const unsigned char* der, unsigned int length);
    static TimeStampAttribute CreateFromToken(const qorstd::QORArray<unsigned char>& der) {
        return CreateFromToken(der.GetData(), static_cast<unsigned int>(der.GetSize()));
    }
    // -1, 0 or 1 as the first token's time is earlier, equal or later.
    static int CompareByTime(const TimeStampAttribute* first, const TimeStampAttribute* second);

    // The token checked over `message`: its imprint, time, signer and chain.
    // The token time goes to `time`, a chain (owned by the caller) to
    // `chain` when one was built.
    void Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier, long* time,
                X509Chain** chain) const;

    const QORTsp2Lib::TspTimeStamp& GetTimeStamp() const { return m_timeStamp; }

private:
    CryptLogger* m_pLog;
    QORTsp2Lib::TspTimeStamp m_timeStamp;
};

// A time-stamp check of a signer failed with a library error; the
// attribute it concerns is pointed to, not owned, and may be null.
class TimeStampException : public CryptException {
public:
    TimeStampException(const TimeStampAttribute* attribute, int code, const wchar_t* message)
        : CryptException(code, message), m_pAttribute(attribute) {}
    TimeStampException(const TimeStampException& other) : CryptException(other), m_pAttribute(other.m_pAttribute) {}
    ~TimeStampException() override {}
    void Copy(const TimeStampException& other) {
        CryptException::Copy(other);
        m_pAttribute = other.m_pAttribute;
    }
    qorstd::QORException* Clone() const override { return new TimeStampException(*this); }
    [[noreturn]] void ReThrow() const override { throw TimeStampException(*this); }
    const TimeStampAttribute* GetAttribute() const { return m_pAttribute; }

private:
    const TimeStampAttribute* m_pAttribute;
};

// When a signer was judged, the chain that was built for its certificate
// and the signature policy that was applied. Every part is an owned copy.
class VerificationData {
public:
    VerificationData() : m_pChain(nullptr), m_pPolicy(nullptr) {}
    VerificationData(const VerificationData& other) : m_pChain(nullptr), m_pPolicy(nullptr) { Copy(other); }
    VerificationData& operator=(const VerificationData& other) {
        if (this != &other) {
            Reset();
            Copy(other);
        }
        return *this;
    }
    virtual ~VerificationData() { VerificationData::Reset(); }
    virtual void Reset();

    void SetVerifyTime(const long* time) { m_pVerifyTime.reset(time ? new long(*time) : nullptr); }
    const long* GetVerifyTime() const { return m_pVerifyTime.get(); }
    void SetChain(const X509Chain* chain);
    const X509Chain* GetChain() const { return m_pChain; }
    X509Chain* GetChain() { return m_pChain; }
    void SetSignaturePolicy(const SignaturePolicy* policy);
    const SignaturePolicy* GetSignaturePolicy() const { return m_pPolicy; }
    void Copy(const VerificationData& other) {
        SetVerifyTime(other.m_pVerifyTime.get());
        SetChain(other.m_pChain);
        SetSignaturePolicy(other.m_pPolicy);
    }
    virtual VerificationData* Clone() const { return new VerificationData(*this); }

private:
    std::unique_ptr<long> m_pVerifyTime;
    X509Chain* m_pChain;
    SignaturePolicy* m_pPolicy;
};

class TimeStampVerificationData : public VerificationData {
public:
    TimeStampVerificationData() {}
    TimeStampVerificationData(const TimeStampVerificationData& other) : VerificationData(other) { Copy(other); }
    TimeStampVerificationData& operator=(const TimeStampVerificationData& other) {
        if (this != &other) {
            Reset();
            VerificationData::Copy(other);
            Copy(other);
        }
        return *this;
    }
    ~TimeStampVerificationData() override {}
    void Reset() override {
        VerificationData::Reset();
        m_pTimeStamp.reset();
        m_pException.reset();
    }
    void SetTimeStamp(const QORTsp2Lib::TspTimeStamp* token) {
        m_pTimeStamp.reset(token ? new QORTsp2Lib::TspTimeStamp(*token) : nullptr);
    }
    void SetException(const qorstd::QORException* e) { m_pException.reset(e ? e->Clone() : nullptr); }
    void Copy(const TimeStampVerificationData& other) {
        SetTimeStamp(other.m_pTimeStamp.get());
        SetException(other.m_pException.get());
    }
    VerificationData* Clone() const override { return new TimeStampVerificationData(*this); }

    const QORTsp2Lib::TspTimeStamp* GetTimeStamp() const { return m_pTimeStamp.get(); }
    const qorstd::QORException* GetException() const { return m_pException.get(); }

private:
    std::unique_ptr<QORTsp2Lib::TspTimeStamp> m_pTimeStamp;
    std::unique_ptr<qorstd::QORException> m_pException;
};

}  // namespace QORCrypt2Lib
