/*
 * Checks one time-stamp token: its imprint against a hash, its time against the verify time, the
 * certificate of its single signer, and last the signature of its SignedData. The message forms
 * hash first and pass on to the digest forms, which end in Check. Failures of the simpler checks
 * are held in a QORExceptionStore while later steps run, so the authority's chain can still be
 * built and handed out; a held failure then leaves in preference to a later one.
 */
#include "qorcrypt2/cms/VerifierTimeStamp.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <ctime>
#include <memory>

#include "CmsFail.h"
#include "qorcrypt2/CryptHash.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Chain.h"

namespace QORCrypt2Lib {

namespace {

const char kTimeStamping[] = "1.3.6.1.5.5.7.3.8";
// Levels are counted from 1, so eight nested checks run and the ninth is refused.
const int kMaxTokenNesting = 8;

// How many long-term token checks run inside one another on this thread.
thread_local int g_tokenNesting = 0;
class NestingLevel {
public:
    // Counting in constructor and destructor brings the level down again when a check leaves by an
    // exception.
    NestingLevel() { ++g_tokenNesting; }
    ~NestingLevel() { --g_tokenNesting; }
    NestingLevel(const NestingLevel&) = delete;
    NestingLevel& operator=(const NestingLevel&) = delete;
    int Get() const { return g_tokenNesting; }
};

// A time-stamping authority's certificate names id-kp-timeStamping in an
// extended key usage extension that is marked critical, as RFC 3161 asks
// and as other verifiers insist; a non-critical one does not qualify.
bool MaySignTimeStamps(const X509Certificate& certificate) {
    // The parsed usage list says whether the purpose is named, but not whether the extension is
    // critical, so that flag is read from the OpenSSL certificate below.
    const qorstd::QORVector<qorstd::QORString>& usages = certificate.GetExtendedKeyUsage();
    bool listed = false;
    for (size_t i = 0; i < usages.GetSize(); ++i)
        if (usages[i] == kTimeStamping) listed = true;
    if (!listed) return false;
    X509* x509 = certificate.GetX509();
    const int at = X509_get_ext_by_NID(x509, NID_ext_key_usage, -1);
    return at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(x509, at)) != 0;
}

// Whether `at` lies inside the certificate's validity, as OpenSSL compares
// (notBefore at or before it, notAfter after it); a date that cannot be
// read fails.
bool CertifiedAt(const X509Certificate& certificate, time_t at) {
    X509* x509 = certificate.GetX509();
    if (x509 == nullptr || at <= 0) return false;
    // X509_cmp_time gives -1 for a date at or before the given time, 1 for a later one and 0 for
    // one it cannot read. With a validity from 1000 to 2000, a time of 1000 passes both tests,
    // 2000 fails the second, and an unreadable date fails its own test.
    const bool valid =
        X509_cmp_time(X509_get0_notBefore(x509), &at) < 0 && X509_cmp_time(X509_get0_notAfter(x509), &at) > 0;
    // An unreadable date may leave entries in OpenSSL's error queue, where a later failure would
    // report them as its own.
    ERR_clear_error();
    return valid;
}

}  // namespace

VerifierTimeStamp::VerifierTimeStamp() : m_pTimeStamp(nullptr), m_pLog(new CryptLogger(L"VerifierTimeStamp")) {}

// The token is borrowed, not copied: it has to outlive this object, whose destructor frees the
// logger alone.
VerifierTimeStamp::VerifierTimeStamp(const QORTsp2Lib::TspTimeStamp* token)
    : m_pTimeStamp(token), m_pLog(new CryptLogger(L"VerifierTimeStamp")) {}

VerifierTimeStamp::~VerifierTimeStamp() { delete m_pLog; }

void VerifierTimeStamp::RequireToken(const wchar_t* logText) const {
    if (m_pTimeStamp == nullptr) CmsFail(m_pLog, logText, CryptException::Internal, L"_timestamp == NULL");
}

qorstd::QORArray<unsigned char> VerifierTimeStamp::HashMessage(const qorstd::QORArray<unsigned char>& message) const {
    if (message.IsEmpty())
        CmsFail(m_pLog, L"Verify: Bad parameter - msg is empty", CryptException::InvalidParameter,
                L"TimeStampAttribute - msg.IsEmpty()");
    // The token library's algorithm number is used as the CryptHash one, so the two enumerations
    // must agree in their values.
    const int algorithm = static_cast<int>(m_pTimeStamp->GetMessageImprint().m_eHashAlg);
    return CryptHash::Digest(static_cast<CryptHash::cptHashAlgorithm>(algorithm), message.GetData(),
                             static_cast<unsigned long>(message.GetSize()));
}

// Shared by both Verify forms, which differ only in the VerifyDigest they pass in.
template <class F>
void VerifierTimeStamp::VerifyMessage(const qorstd::QORArray<unsigned char>& message, F&& verifyDigest) {
    m_pLog->Debug(L"Verify()");
    RequireToken(L"Verify: Invalid operation - timestamp is not set");
    // A failed hash does not end the work here: the digest check still runs, on an empty hash, and
    // may fail in its own way or hand out a chain. The hashing failure is the cause, so it is the
    // one that leaves in the end.
    QORExceptionStore first;
    qorstd::QORArray<unsigned char> hash;
    first.Guard([&] { hash = HashMessage(message); });
    try {
        verifyDigest(hash);
    } catch (...) {
        first.ReThrow();
        throw;
    }
    first.ReThrow();
}

void VerifierTimeStamp::Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier,
                               long* time, X509Chain** chain) {
    VerifyMessage(message,
                  [&](const qorstd::QORArray<unsigned char>& hash) { VerifyDigest(hash, verifier, time, chain); });
}

void VerifierTimeStamp::Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier,
                               const ValidationDataStore* store, X509Chain** chain) {
    VerifyMessage(message,
                  [&](const qorstd::QORArray<unsigned char>& hash) { VerifyDigest(hash, verifier, store, chain); });
}

void VerifierTimeStamp::VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                                     long* time, X509Chain** chain) {
    Check(hash, verifier, time, chain, false, nullptr);
}

// Long-term form: the signature is checked in a SignedCades2 with the validation data in store,
// and no token time is reported.
void VerifierTimeStamp::VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                                     const ValidationDataStore* store, X509Chain** chain) {
    Check(hash, verifier, nullptr, chain, true, store);
}

void VerifierTimeStamp::Check(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier, long* time,
                              X509Chain** chain, bool longTerm, const ValidationDataStore* store) {
    m_pLog->Debug(L"VerifyDigest()");
    RequireToken(L"VerifyDigest: Invalid operation - timestamp is not set");
    if (verifier.GetChainPolicy() == nullptr)
        CmsFail(m_pLog, L"VerifyDigest: Bad parameter - chain policy is not set", CryptException::InvalidParameter,
                L"TimeStampAttribute - policy == NULL");
    std::unique_ptr<SignedCades> token(longTerm ? new SignedCades2 : verifier.CreateSignatureObject());
    // Without an object to verify the token's signature in, nothing would
    // be checked: that is a failure, not a pass.
    if (token == nullptr)
        CmsFail(m_pLog, L"VerifyDigest: Bad parameter - signature object is not set", CryptException::InvalidParameter,
                L"CreateSignatureObject() = NULL");
    QORExceptionStore first;

    // Collected and not thrown at once, so that a wrong time or imprint still lets the token's
    // signature be checked and its chain handed out.
    first.Guard([&] {
        if (hash.IsEmpty())
            CmsFail(m_pLog, L"VerifyDigest: Bad parameter - hash is empty", CryptException::InvalidParameter,
                    L"TimeStampAttribute - hash.IsEmpty()");
        if (chain != nullptr) *chain = nullptr;
        // A verify time of 0 stands for now.
        const long now = verifier.GetVerifyTime() != 0 ? verifier.GetVerifyTime()
                                                       : static_cast<long>(CryptUtils::GetCurrentTimeUTC());
        const long stamped = static_cast<long>(m_pTimeStamp->GetTime());
        if (verifier.GetCompareTimeStampTime()) {
            // Equal times pass: with both at 100 the difference is 0, while a token of 101 fails.
            if (stamped - now > 0)
                CmsFail(m_pLog,
                        L"VerifyDigest: Verify time is not valid - timestamp's time is higher than verify time.",
                        CryptException::TimeStampAfterVerifyTime);
        } else {
            m_pLog->Debug(L"VerifyDigest: TS time with VerifyTime comparision disabled.");
        }
        // Set before the imprint is compared, so the caller learns the token time even when the
        // hash does not match.
        if (time != nullptr) *time = stamped;
        const QORTsp2Lib::TspArray<unsigned char>& imprint = m_pTimeStamp->GetMessageImprint().m_aHashedMessage;
        // The sizes are compared first, since memcmp reads hash.GetSize() bytes from both sides.
        if (imprint.GetSize() != hash.GetSize() || std::memcmp(imprint.GetData(), hash.GetData(), hash.GetSize()) != 0)
            CmsFail(m_pLog, L"VerifyDigest: hash != stamp_hash", CryptException::BadHash,
                    L"TimeStampAttribute - hash != stamp_hash");
    });

    // The block below either sets this to a signer held by token or throws; the steps after it
    // rely on that.
    SignedCades::SignerInfo* signer = nullptr;
    try {
        const QORTsp2Lib::TspArray<unsigned char> der = m_pTimeStamp->Encode(1);
        token->Decode(der.GetData(), static_cast<long>(der.GetSize()));
        const unsigned long count = token->GetSignerInfoCount();
        if (count == 0)
            CmsFail(m_pLog, longTerm ? L"VerifyDigest: pTsaSigners is empty" : L"VerifyDigest: TsaSigners is empty",
                    CryptException::SignerCertificateNotFound,
                    longTerm ? L"pTsaSigners->IsEmpty()" : L"TsaSigners is empty");
        if (count > 1)
            CmsFail(m_pLog, L"VerifyDigest: Multiple TSA signers found.", CryptException::InvalidMessage,
                    longTerm ? L"pTsaSigners->GetSize() > 1" : L"Tsa Signers count > 1");
        signer = dynamic_cast<SignedCades::SignerInfo*>(token->GetSignerInfo(0));
        if (signer == nullptr)
            CmsFail(m_pLog, L"VerifyDigest: SignerInfo 0 is not a SignedCades. Bad usage ?",
                    CryptException::InvalidParameter, L"SignerInfo 0 is not a SignedCades");
        if (!signer->GetSignatureTimeStamps().IsEmpty())
            CmsFail(m_pLog, L"VerifyDigest: tsa_signer.GetSignatureTimeStamps() is not empty",
                    CryptException::InvalidMessage, L"tsa_signer.GetSignatureTimeStamps() > 0");
        if (signer->GetCertificate().GetX509() == nullptr)
            CmsFail(m_pLog, L"VerifyDigest: tsa_signer.GetCertificate() is null", CryptException::InvalidMessage,
                    L"tsa_cert.GetX509() = NULL");
    } catch (...) {
        // When an earlier check has failed too, its error leaves instead of the one caught here.
        first.ReThrow();
        throw;
    }

    first.Guard([&] {
        // Held back like the first group, so the chain is built for an unsuitable certificate as
        // well.
        if (!MaySignTimeStamps(signer->GetCertificate()))
            CmsFail(m_pLog, L"VerifyDigest: tsa_cert error", CryptException::NotValidForUsage);
        // A token speaks only for an authority certified at its time: the
        // holder of a key certified since could date a token anywhere
        // before, and its certificate's standing now says nothing of then.
        if (!CertifiedAt(signer->GetCertificate(), m_pTimeStamp->GetTime()))
            CmsFail(m_pLog, L"VerifyDigest: the TSA's certificate is not valid at the token's time",
                    CryptException::NotTimeValid);
    });

    // The chain is handed out whether or not the token verifies.
    auto handOut = [&] {
        if (chain == nullptr) return;
        const SignedCades::SignerInfo* checked = dynamic_cast<const SignedCades::SignerInfo*>(token->GetSignerInfo(0));
        const VerificationData* data = checked != nullptr ? checked->GetVerificationData() : nullptr;
        // The caller owns this clone; the original goes with token at the end of Check.
        if (data != nullptr && data->GetChain() != nullptr) *chain = data->GetChain()->Clone();
    };
    try {
        if (longTerm) {
            // A token's own signer may carry archive time-stamps whose tokens
            // are verified the same way: the nesting comes from outside bytes
            // and is bounded here, before it can exhaust the stack.
            const NestingLevel depth;
            if (depth.Get() > kMaxTokenNesting)
                CmsFail(m_pLog, L"VerifyDigest: time-stamp tokens nested too deeply", CryptException::InvalidMessage,
                        L"token nesting");
            // longTerm is also what made token a SignedCades2 above, so the cast holds; the two
            // conditions have to change together.
            static_cast<SignedCades2*>(token.get())
                ->Verify(verifier, const_cast<ValidationDataStore*>(store), SignedCades2::cptCades2None);
        } else
            token->Verify(verifier, static_cast<SignedCades::cptCadesType>(0));
    } catch (...) {
        // Done before the rethrow, since callers such as KeepChain record the chain of a failed
        // check as well.
        handOut();
        first.ReThrow();
        throw;
    }
    handOut();
    // The signature has verified, but a failure held from the guarded checks still makes the token
    // fail.
    first.ReThrow();
}

// ---------------------------------------------------------------------------

void TimeStampAttribute::Verify(const qorstd::QORArray<unsigned char>& message, const VerifierCades& verifier,
                                long* time, X509Chain** chain) const {
    m_pLog->Debug(L"Verify()");
    if (GetValue().IsEmpty())
        CmsFail(m_pLog, L"Verify: Invalid operation - attribute is empty", CryptException::InvalidState,
                L"TimeStampAttribute - GetValue().IsEmpty()");
    VerifierTimeStamp checker(&m_timeStamp);
    checker.Verify(message, verifier, time, chain);
}

}  // namespace QORCrypt2Lib
