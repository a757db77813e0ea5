// What the chain build (X509Chain.cpp) and its revocation search
// (X509ChainRevocation.cpp) share: small helpers over OpenSSL, the views of
// a store's lists, the scope of a CRL, and the answers the search gathers
// for each certificate of a path.
#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509ChainPolicy.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspResponse.h"

namespace QORCrypt2Lib {

class ValidationDataStore;
class X509Chain;

// The answers the revocation search accepted for the certificate at each
// depth of the path, besides the one its judgement uses: every one of them
// is read for a revocation, which wins over a good answer from another.
struct X509ChainRevocationData {
    std::map<int, std::vector<X509Crl>> crls;  // complete CRLs, deltas and lists limited to some reasons
    std::map<int, std::vector<QOROcsp2Lib::OcspResponse>> ocsp;
    // Those among them that count on their own in an ordinary build, the
    // only ones that may release a hold.
    std::map<int, std::vector<X509Crl>> releasingCrls;
    std::map<int, std::vector<QOROcsp2Lib::OcspResponse>> releasingOcsp;
    // The issuer's lists that speak for the delegated responders among
    // those (Releasers::responderCrls).
    std::map<int, std::vector<X509Crl>> responderCrls;
};

namespace chain {

const unsigned long kNameFlags = 0x1010008;

std::wstring TimeText(time_t t);
inline const wchar_t* Flag(int value) { return value ? L"TRUE" : L"FALSE"; }
inline bool SelfSigned(X509* cert) { return (X509_get_extension_flags(cert) & EXFLAG_SS) != 0; }
// OpenSSL's comparison: -1 when the field lies before `t` (equal counts as
// before), 1 when after, 0 when it cannot be read.
int CmpTime(const ASN1_TIME* field, time_t t);
// Whether `issuer` issued the CRL (its key signed it, and no authority key
// identifier names another key).
bool CrlSignedBy(X509_CRL* crl, X509* issuer);
// Critical CRL and entry extensions this library understands; any other
// critical one makes the CRL unusable.
bool UnhandledCriticalCrlExtension(const X509_CRL* crl);
// Why the CRL cannot answer for `cert` (its issuing distribution point
// leaves the certificate or some reasons out, or a critical extension is
// unknown), or null when its scope covers the certificate for every reason.
// With `toRevoke` the question is only whether its entries may revoke the
// certificate: a list limited to some reasons cannot say "not revoked", but
// the issuer's entry in it still says "revoked".
const wchar_t* CrlOutOfScope(X509_CRL* crl, X509* cert, bool toRevoke = false);
bool IsDeltaCrl(const X509_CRL* crl);
// How far a CRL's thisUpdate may lie ahead of the clock before it counts as
// not yet issued: the clocks of an issuer and a verifier differ a little.
const time_t kClockSkew = 300;
// Whether the CRL claims to be issued after both the present moment and
// `time` (beyond the clock skew), or its thisUpdate cannot be read: such a
// list is not issued yet and answers nothing.
bool CrlNotYetIssued(const X509_CRL* crl, time_t time);
// Whether the CRL is current at `time`: its nextUpdate (thisUpdate with
// `byThisUpdate`) after it; an edge at `time` itself counts as past, as
// OpenSSL compares. A CRL without nextUpdate does not expire.
bool CrlCurrentAt(const X509_CRL* crl, time_t time, bool byThisUpdate);
// Whether `delta` is a delta of the complete CRL `base`: the same issuer,
// authority key and scope, a base number not above the complete CRL's
// number and a number of its own above it.
bool DeltaFitsBase(X509_CRL* delta, X509_CRL* base);
// The CRL reason codes of a hold and of an entry a delta CRL takes off the
// list (RFC 5280 5.3.1).
const int kCertificateHold = 6;
const int kRemoveFromCrl = 8;
// When the CRL says the certificate was revoked, provided that is at or
// before `time`; 0 otherwise. The list's own dates do not matter, except
// for an entry that only holds the certificate, which counts while the list
// is current at `time` (nextUpdate not before it). An entry whose date
// cannot be read counts as revoked at `time`: the issuer did list it; one
// with removeFromCRL is no revocation.
time_t CrlRevocationTime(const X509Crl& crl, const X509Certificate& cert, time_t time);
inline bool CrlReportsRevoked(const X509Crl& crl, const X509Certificate& cert, time_t time) {
    return CrlRevocationTime(crl, cert, time) != 0;
}
// The single responses that answer for `cert`: those whose CertID names it
// under `issuer`, or, with no issuer at hand, those carrying its serial.
std::vector<const QOROcsp2Lib::OcspSingleResponse*> SinglesFor(const QOROcsp2Lib::OcspResponse& response, X509* cert,
                                                               X509* issuer);
// When a single response for `cert` says it was revoked, provided that is
// at or before `time`; 0 otherwise (the earliest of several).
time_t OcspRevocationTime(const QOROcsp2Lib::OcspResponse& response, X509* cert, X509* issuer, time_t time);
inline bool OcspReportsRevoked(const QOROcsp2Lib::OcspResponse& response, X509* cert, X509* issuer, time_t time) {
    return OcspRevocationTime(response, cert, issuer, time) != 0;
}

enum class RevocationVerdict { Good, Revoked, Unknown };

// The answers that count on their own in the path judged: a complete list
// of the issuer that may say "not revoked" there (in an ordinary build its
// issuer and path valid now as well), a delta of it, a response whose
// "good" counts there (its responder and chain valid at the judged time and
// now, or proven to exist while valid in the long-term build). An answer
// accepted only because it says "revoked" is never one of them.
struct Releasers {
    std::vector<X509Crl> crls;
    std::vector<QOROcsp2Lib::OcspResponse> responses;
    // The issuer's lists at hand that apply to a delegated responder among
    // `responses` by the responder's own scope and dates, whether or not
    // they answer for the certificate: a responder its issuer revoked in
    // any of them releases nothing, and one none of them (nor of the
    // certificate's) shows standing, current at the judged time, releases
    // nothing either unless it is not to be checked (id-pkix-ocsp-nocheck).
    std::vector<X509Crl> responderCrls;
};

// Whether any of the answers puts a hold (certificateHold) on `cert`,
// whatever its date: only then does a release need looking into.
bool AnyHold(const std::vector<X509Crl>& crls, const std::vector<QOROcsp2Lib::OcspResponse>& responses,
             const X509Certificate& cert, X509* issuer);
// The delegated responders (anyone but `issuer`) that signed `responses`.
std::vector<X509Certificate> DelegatedResponders(const std::vector<QOROcsp2Lib::OcspResponse>& responses, X509* issuer);

// The one revocation judgement of every path, the ordinary build's and the
// proof-of-existence one alike. `crls` and `responses` are every answer at
// hand for `cert` that was accepted as authentic (signed by its issuer or a
// responder it authorised, issued, current): complete CRLs, their deltas,
// lists limited to some reasons, OCSP responses, whatever their source. It
// says Revoked when any of them lists the certificate revoked at or before
// `time` (`revokedAt` gets the earliest such moment), a hold (certificateHold,
// in a list or a response) excepted when a newer answer among `releasers`,
// issued by `time` and current then, says the certificate is not revoked (a
// response of a delegated responder that one of `crls` or of the releasers'
// `responderCrls` lists, or whose standing at `time` none of them shows, or
// one that itself says "revoked" for it by `time`, releases nothing); Good
// when none does and `covered` (an
// accepted answer in scope covers the certificate), Unknown otherwise. The
// order of the answers never matters.
RevocationVerdict JudgeRevocation(const std::vector<X509Crl>& crls,
                                  const std::vector<QOROcsp2Lib::OcspResponse>& responses, const Releasers& releasers,
                                  bool covered, const X509Certificate& cert, X509* issuer, time_t time,
                                  time_t* revokedAt);
// Whether the CRL's entry for `cert` only holds it (certificateHold), or
// takes it off the list (removeFromCRL).
bool CrlHolds(const X509Crl& crl, const X509Certificate& cert);
bool CrlTakesOff(const X509Crl& crl, const X509Certificate& cert);
// Whether `response`, one that counts on its own, releases the hold the
// CRL's entry for `cert` puts on it, as JudgeRevocation reads a hold beside
// the issuer's lists `crls` and those of its responders, `responderCrls`.
bool HoldReleasedBy(const X509Crl& crl, const QOROcsp2Lib::OcspResponse& response, const std::vector<X509Crl>& crls,
                    const std::vector<X509Crl>& responderCrls, const X509Certificate& cert, X509* issuer, time_t time);
// Whether two responses are the same bytes.
bool SameResponse(const QOROcsp2Lib::OcspResponse& a, const QOROcsp2Lib::OcspResponse& b);
// The newest list (by thisUpdate), and the response whose answers for
// `cert` are the newest; ties go by the encoding, never by the order.
const X509Crl& NewestCrl(const std::vector<X509Crl>& crls);
const QOROcsp2Lib::OcspResponse& NewestResponse(const std::vector<QOROcsp2Lib::OcspResponse>& responses, X509* cert,
                                                X509* issuer);
void PushCrlCopy(STACK_OF(X509_CRL)* list, const X509_CRL* crl, const CryptLogger* log, const wchar_t* where);

// The certificates of a store, by reference where the store allows it.
struct StoreView {
    qorstd::QORVector<X509Certificate> copy;
    const qorstd::QORVector<X509Certificate>* list = nullptr;
    const X509MemoryStore* memory = nullptr;
    explicit StoreView(const X509Store* store) {
        if (store == nullptr) return;
        memory = dynamic_cast<const X509MemoryStore*>(store);
        if (memory != nullptr) {
            list = &memory->Certificates();
        } else {
            copy = store->GetCertificates();
            list = &copy;
        }
    }
    // Positions of the certificates that may carry `name` as subject: the
    // memory store answers from its subject index, any other store is walked.
    void Candidates(const X509_NAME* name, std::vector<size_t>& positions) const {
        if (memory != nullptr) {
            memory->CandidatesBySubject(name, positions);
            return;
        }
        positions.clear();
        for (size_t i = 0; i < list->GetSize(); ++i) positions.push_back(i);
    }
};

// A store's CRLs or OCSP responses, by reference where the store allows it:
// a lookup reads them, it need not copy them all.
template <class List, class Own>
struct ListView {
    List copy;
    const List* list = nullptr;
    ListView(const X509Store* store, List (X509Store::*all)() const, Own own) {
        const X509MemoryStore* memory = dynamic_cast<const X509MemoryStore*>(store);
        if (memory != nullptr) {
            list = &(memory->*own)();
        } else {
            copy = (store->*all)();
            list = &copy;
        }
    }
    ListView(const ListView&) = delete;  // `list` may point into `copy`
    const List& operator*() const { return *list; }
};

typedef qorstd::QORVector<X509Crl> CrlList;
typedef QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> OcspList;

inline ListView<CrlList, const CrlList& (X509MemoryStore::*)() const> CrlsOf(const X509Store* store) {
    return {store, &X509Store::GetCrls, &X509MemoryStore::Crls};
}

inline ListView<OcspList, const OcspList& (X509MemoryStore::*)() const> OcspResponsesOf(const X509Store* store) {
    return {store, &X509Store::GetOcspResponses, &X509MemoryStore::OcspResponses};
}

}  // namespace chain

// The steps of FindRevocationElements and the searches it shares with the
// public lookups, kept out of the public header.
struct X509ChainRevocation {
    // The revocation data found for one certificate of the path; owned until
    // the search for that certificate ends, whatever way it ends.
    struct Found {
        X509Crl* crl = nullptr;
        QOROcsp2Lib::OcspResponse* ocsp = nullptr;
        // The CRL came from the client as the issuer's current one and may
        // not cover the check time, so an OCSP answer is still asked for and
        // may win.
        bool crlCurrent = false;
        // Every answer accepted, the chosen ones among them.
        std::vector<X509Crl> crls;
        std::vector<QOROcsp2Lib::OcspResponse> responses;
        // Those that count on their own; the chosen response among them.
        chain::Releasers releasers;
        bool ocspCounts = false;
        // The issuer and every certificate above it are valid now: only
        // then may its lists say "not revoked" in an ordinary build.
        bool issuerValidNow = true;

        Found() = default;
        Found(const Found&) = delete;
        Found& operator=(const Found&) = delete;
        ~Found() {
            delete crl;
            delete ocsp;
        }
    };

    // What a CRL is accepted for: as the complete list that may say "not
    // revoked", as a delta, or only for its entries (any authentic list of
    // the issuer, a delta or one limited to some reasons included).
    enum CrlUse { kComplete, kDelta, kEntries };

    // The complete CRLs of `store` that answer for `certificate` at `time`
    // (the first only when `firstOnly`), in store order, and every other
    // authentic list whose entries count.
    static void GatherCrls(const X509Chain& chain, const X509Certificate& certificate, const X509Certificate& issuer,
                           long time, const X509Store* store, bool firstOnly, std::vector<X509Crl>& complete,
                           std::vector<X509Crl>* others);
    static bool CrlAnswersAt(const X509Chain& chain, const X509Crl& crl, const X509Certificate& certificate,
                             const X509Certificate& issuer, long time, CrlUse use, bool quiet = false);
    // The responses of `store` that answer for `certificate` and that the
    // chain accepts (the first only when `firstOnly`), in store order.
    // With `releasing`, those whose "good" counts on their own go there too.
    static void GatherOcsp(const X509Chain& chain, const X509Certificate& certificate, const X509Certificate& issuer,
                           const X509Store* store, bool firstOnly, std::vector<QOROcsp2Lib::OcspResponse>& accepted,
                           std::vector<QOROcsp2Lib::OcspResponse>* releasing = nullptr);
    // A response from a store or client counts only when it names this
    // certificate and issuer and is signed by a responder the trust store
    // vouches for. One that says the certificate was revoked at or before
    // `time` counts when it verifies so at any of its producedAt, `time`
    // or now, whatever its dates, as a listing CRL's entry does. Any other
    // answer counts only when its responder's certificate and chain are
    // valid at `time` and now (at `goodAt` instead when above 0: the moment
    // the long-term search proved the answer existed), and its window
    // (thisUpdate, nextUpdate) lies around `time`.
    static bool AcceptOcsp(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                           const X509Certificate& certificate, const X509Certificate& issuer, time_t time,
                           time_t goodAt = 0);
    // The certificates a responder may chain to: the trust store's and the
    // issuer. False when the store cannot be read.
    static bool OcspTrusted(const X509Chain& chain, const X509Certificate& issuer,
                            QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate>& trusted);
    // The rule a response meets for its "good" to count on its own, whatever
    // its singles say: AcceptOcsp's rule for an answer that is not "revoked".
    static bool OcspCountsAsGood(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                                 const X509Certificate& certificate, const X509Certificate& issuer, time_t time,
                                 time_t goodAt = 0);
    // Whether an accepted response proves `certificate` not revoked at
    // `time` in the proof-of-existence search, by the rule a complete CRL
    // meets there: "good", current at `time`, issued while the certificate
    // was valid, and proven (`poe`) to exist while its responder's
    // certificate was valid.
    static bool OcspProvesGoodWithPOE(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                                      const X509Certificate& certificate, const X509Certificate& issuer, long time,
                                      long poe);
    // The store's response that proves `certificate` good at `time` with
    // the earliest proof of existence (below `before` when it is above 0);
    // false when there is none.
    static bool FindOcspGoodWithPOE(const X509Chain& chain, const X509Certificate& certificate,
                                    const X509Certificate& issuer, long time, const ValidationDataStore* store,
                                    long before, QOROcsp2Lib::OcspResponse& found, long& poe);
    // The answers of the policy's carried store (what the signature itself
    // holds) accepted for `certificate`, read for a revocation alone: in an
    // ordinary build they prove nothing "good", as before.
    static void FindCarriedCrls(const X509Chain& chain, const X509Certificate& certificate,
                                const X509Certificate& issuer, long time, Found& found);
    static void FindCarriedOcsp(const X509Chain& chain, const X509Certificate& certificate,
                                const X509Certificate& issuer, std::vector<QOROcsp2Lib::OcspResponse>& accepted);

    static void AddPathElements(X509Chain& chain, STACK_OF(X509)* path);
    static bool UsesClients(const X509Chain& chain);
    static void OfPathMember(X509Chain& chain, STACK_OF(X509)* path, int index, const X509Store* extra);
    static long CrlSearchTime(const X509Chain& chain, const X509Certificate& certificate);
    static void FindCrlOf(const X509Chain& chain, const X509Certificate& certificate, const std::wstring& certName,
                          const X509Certificate& issuer, const X509Store* extra, Found& found);
    // Fails with Revoked when the answers found, none of which can say "not
    // revoked", say "revoked".
    static void FailIfRevoked(const X509Chain& chain, const X509Certificate& certificate, const X509Certificate& issuer,
                              const Found& found);
    // What the policy's CRL client gives for `certificate` at `checkTime`,
    // asked as the policy says (for a list issued after the time, or its
    // current one); null when it gives none. `current` tells that the
    // current one was taken and may not cover the time.
    static const X509Crl* AskCrlClient(const X509Chain& chain, const X509Certificate& certificate,
                                       const X509Certificate& issuer, long checkTime, bool& current);
    static void FetchCrlByClient(const X509Chain& chain, const X509Certificate& certificate,
                                 const X509Certificate& issuer, long checkTime, Found& found);
    // Hands a found CRL to the path check; without one, fails when CRLs are
    // the only source.
    static void PassCrlToBuild(const X509Chain& chain, const X509Crl* crl, const std::wstring& certName,
                               const X509Certificate& issuer, long checkTime);
    static void FindOcspOf(const X509Chain& chain, const X509Certificate& certificate, const X509Certificate& issuer,
                           const X509Store* extra, bool storeOnly, Found& found);
    static void FetchOcspByClient(const X509Chain& chain, const X509Certificate& certificate,
                                  const X509Certificate& issuer, Found& found);
    // Where the answers found hold the certificate, the lists of the extra
    // store (`extra`, when the policy lets it in), of the signature and of
    // the CRL client that apply to each delegated responder whose "good"
    // may release the hold.
    static void FindResponderCrls(const X509Chain& chain, const X509Certificate& certificate,
                                  const X509Certificate& issuer, const X509Store* extra, Found& found);
    // Gives the element the CRL or the OCSP response its judgement uses;
    // fails when the revocation mode's source is missing.
    static void ChooseSource(const X509Chain& chain, X509ChainElement& element, const std::wstring& certName,
                             const X509Certificate& issuer, const Found& found);
    // Keeps every accepted answer for the certificate at `index` to be read
    // for a revocation.
    static void KeepAnswers(X509Chain& chain, int index, Found& found);

    // Every answer of the build's CRL list and of the store's OCSP
    // responses accepted for `certificate` at `time` as VerifyCrl accepts a
    // complete CRL (a delta or a list limited to some reasons included);
    // with `issuerRevocation`, only those proven to exist before it. Those
    // that count on their own there (a complete list or delta with its
    // proof of existence, a response whose "good" is proven to exist while
    // its responder was valid) go to `releasers` too, and where the answers
    // hold the certificate, the build's and the signature's lists that apply
    // to the delegated responders among them.
    static void GatherWithPOE(const X509Chain& chain, const X509Certificate& certificate, const X509Certificate& issuer,
                              long time, const ValidationDataStore* store, long issuerRevocation,
                              std::vector<X509Crl>& crls, std::vector<QOROcsp2Lib::OcspResponse>& responses,
                              chain::Releasers& releasers);
    // VerifyCrl's acceptance, for the given use of the CRL.
    static bool AcceptWithPOE(const X509Chain& chain, X509_CRL* crl, const X509Certificate* certificate,
                              const X509Certificate* issuer, long time, const ValidationDataStore* store, long* crlPoe,
                              CrlUse use);
};

}  // namespace QORCrypt2Lib
