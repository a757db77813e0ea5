// A signature time-stamp (or decoded archive time-stamp) attribute with its
// decoded RFC 3161 token, and the records a signer verification leaves.
#pragma once

#include <memory>

#include "CryptLogger.h"
#include "TspTimeStamp.h"
#include "X509Attribute.h"
#include "qorstd/QORException.h"

namespace QORCrypt2Lib {

// Owns its logger by raw pointer, and through the base class an OpenSSL attribute, so the copy
// operations and the destructor are written out by hand; a new owning raw pointer has to be added
// to each of them.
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

    const QORTsp2Lib::TspTimeStamp& GetTimeStamp() const { return m_timeStamp; }

private:
    // Made by each object for itself and never passed on in a copy or an assignment.
    CryptLogger* m_pLog;
    QORTsp2Lib::TspTimeStamp m_timeStamp;
};

// When a signer was judged. The chain and policy parts arrive with the
// verification.
class VerificationData {
public:
    VerificationData() {}
    VerificationData(const VerificationData& other) { Copy(other); }
    VerificationData& operator=(const VerificationData& other) {
        if (this != &other) {
            // Reset is virtual: assigning through a base reference clears the derived part of the
            // target as well.
            Reset();
            Copy(other);
        }
        return *this;
    }
    virtual ~VerificationData() {}
    virtual void Reset() { m_pVerifyTime.reset(); }

    // The new value is made before the old one goes, so the pointer from GetVerifyTime may be
    // passed back in. Null means that no time is recorded, which differs from a recorded time of
    // zero.
    void SetVerifyTime(const long* time) { m_pVerifyTime.reset(time ? new long(*time) : nullptr); }
    const long* GetVerifyTime() const { return m_pVerifyTime.get(); }
    void Copy(const VerificationData& other) { SetVerifyTime(other.m_pVerifyTime.get()); }
    virtual VerificationData* Clone() const { return new VerificationData(*this); }

private:
    std::unique_ptr<long> m_pVerifyTime;
};

// Adds to the verify time a copy of a token and of an exception; both are owned here and null
// while not set.
class TimeStampVerificationData : public VerificationData {
public:
    TimeStampVerificationData() {}
    // This Copy hides the base one and takes only the members added here, so the base constructor
    // has to copy the verify time.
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
    // The clone lets the exception be kept after the catch block that caught it has ended.
    void SetException(const qorstd::QORException* e) { m_pException.reset(e ? e->Clone() : nullptr); }
    void Copy(const TimeStampVerificationData& other) {
        SetTimeStamp(other.m_pTimeStamp.get());
        SetException(other.m_pException.get());
    }
    // Overridden so that a record held by base pointer is copied whole; the caller owns the
    // result.
    VerificationData* Clone() const override { return new TimeStampVerificationData(*this); }

    const QORTsp2Lib::TspTimeStamp* GetTimeStamp() const { return m_pTimeStamp.get(); }
    const qorstd::QORException* GetException() const { return m_pException.get(); }

private:
    std::unique_ptr<QORTsp2Lib::TspTimeStamp> m_pTimeStamp;
    std::unique_ptr<qorstd::QORException> m_pException;
};

}  // namespace QORCrypt2Lib
