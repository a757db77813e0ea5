// Checks one RFC 3161 time-stamp token over given bytes or a given hash:
// the imprint must match, the token time must not lie after the
// verification time, the token must have exactly one signer whose
// certificate may sign time-stamps, and the token's SignedData must verify
// as a CAdES signature under the same options.
#pragma once

#include "CryptLogger.h"
#include "TspTimeStamp.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

class VerifierCades;
class X509Chain;

class VerifierTimeStamp {
public:
    VerifierTimeStamp();
    explicit VerifierTimeStamp(const QORTsp2Lib::TspTimeStamp* token);
    VerifierTimeStamp(const VerifierTimeStamp&) = delete;
    VerifierTimeStamp& operator=(const VerifierTimeStamp&) = delete;
    virtual ~VerifierTimeStamp();

    virtual void Reset() { m_pTimeStamp = nullptr; }

    // Hash the message with the token's imprint algorithm, then VerifyDigest
    // of the same form. `time` receives the token time, `chain` a new clone
    // of the chain built for the authority's certificate (null when none).
    virtual void Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier, long* time,
                        X509Chain** chain);
    virtual void VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier, long* time,
                              X509Chain** chain);

    const QORTsp2Lib::TspTimeStamp* GetTimeStamp() const { return m_pTimeStamp; }

private:
    qorstd::QORArray<unsigned char> HashMessage(const qorstd::QORArray<unsigned char>& message) const;

    const QORTsp2Lib::TspTimeStamp* m_pTimeStamp;
    CryptLogger* m_pLog;
};

}  // namespace QORCrypt2Lib
