// Checks one RFC 3161 time-stamp token over given bytes or a given hash:
// the imprint must match, the token time must not lie after the
// verification time, the token must have exactly one signer whose
// certificate may sign time-stamps, and the token's SignedData must verify
// as a CAdES signature under the same options.
#pragma once

#include "qorcrypt2/CryptLogger.h"
#include "qorstd/QORVector.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORCrypt2Lib {

class ValidationDataStore;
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
    // The long-term forms: the token's SignedData is verified as a
    // long-term CAdES signature with the proof-of-existence data of `store`
    // (which receives proofs when the chain policy builds from stores), at
    // the verifier's time, which callers set to the token's proven time.
    virtual void Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier,
                        const ValidationDataStore* store, X509Chain** chain);
    virtual void VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                              const ValidationDataStore* store, X509Chain** chain);

    const QORTsp2Lib::TspTimeStamp* GetTimeStamp() const { return m_pTimeStamp; }

private:
    // Both forms of VerifyDigest; `longTerm` picks the store form.
    void Check(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier, long* time,
               X509Chain** chain, bool longTerm, const ValidationDataStore* store);
    // Both forms of Verify: the message hashed, then `verifyDigest`.
    template <class F>
    void VerifyMessage(const qorstd::QORArray<unsigned char>& message, F&& verifyDigest);
    void RequireToken(const wchar_t* logText) const;
    qorstd::QORArray<unsigned char> HashMessage(const qorstd::QORArray<unsigned char>& message) const;

    const QORTsp2Lib::TspTimeStamp* m_pTimeStamp;
    CryptLogger* m_pLog;
};

}  // namespace QORCrypt2Lib
