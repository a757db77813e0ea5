// The revocation judgement where it decides: several answers for one
// certificate, made or re-signed at run time with the keys of the small PKI
// of FuzzPki.h, dated around the judged time, so that deltas meet their
// bases and lists and responses meet one another.
//
// Input: byte 0 chooses the policy (revocation option and mode, thisUpdate
// rule, CRL preference) and, by its top bit, the intermediate the chain is
// built with: the long-lived one, or its lapsed twin (same name and key,
// expired a day after the judged time, before now), with (bit 6) its
// renewed twin beside it in the stores (same name and key, valid from a
// day before the judged time for ten years: the same CA valid now, which
// the path built at the judged time passes over); then up to six answers
// as FuzzPki.h reads them (lists partitioned by distribution point among
// them: the leaf in part 1, the responders in part 2, whose own entries a
// list may carry).
// The answers go into the extra store of an ordinary build and into the
// proof-of-existence store of a long-term build (proven at the judged
// time), each in the given order and reversed. Where an answer's header
// has its top bit set, the ordinary build fetches lists instead: every
// list is published for the host's CRL client, none stored, and the client
// gives a certificate the newest list of its issuer's name published at
// its distribution point (the leaf's part 1, the responders' part 2; a
// list without one for a certificate without one); the oracles read, of
// the lists, those the client gives the leaf, the intermediate and each
// responder. Two oracles:
//   - whether the certificate is judged revoked never follows the order of
//     the answers (a difference traps);
//   - OpenSSL's own reading at the judged time, both ways. Each list
//     through X509_verify_cert with -crl_check_all's flags, each response
//     through OCSP_basic_verify at its producedAt, the judged time or now
//     and its single answers:
//     when an authentic answer the build reads says the leaf, or the
//     intermediate where the build checks it, was revoked at or before the
//     judged time, the build must not call the leaf good (a hold counts
//     unless a newer answer releases it: OpenSSL reading the holding list
//     beside a newer list or delta as good then, or a newer "good" whose
//     response is authentic then and, for the ordinary build, now, from a
//     responder no list among the answers revokes by OpenSSL's reading of
//     the responder, as openssl verify -crl_check reads it). And
//     the other way: a build that calls the leaf good must
//     have, for the leaf and the intermediate where it checks it, an
//     answer of a source it may judge by that OpenSSL calls good at the
//     judged time (a list through X509_verify_cert with -crl_check at that
//     time, or at its thisUpdate if later; a response through
//     OCSP_basic_verify with its responder's chain checked at that time;
//     each offered the renewed twin beside the chosen intermediate where
//     it is in play, as the build's stores hold it); for the ordinary
//     build OpenSSL must call the same answer good now as well (the
//     responder's certificate and chain, or the list signer's path,
//     checked at the present moment, the renewed twin taken where it is
//     in play), as `openssl ocsp` and `openssl verify` read it without
//     -attime: a past judged time never revives a retired responder.
//     The build may be stricter than OpenSSL, never more lenient: either
//     difference the other way traps.
// Each answer is also judged directly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "Crypt2FuzzSupport.h"
#include "FuzzPki.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspException.h"

using namespace QORCrypt2Lib;
using namespace pelmora_fuzz;

namespace {

struct Answers {
    std::vector<X509Crl> crls;
    std::vector<QOROcsp2Lib::OcspResponse> responses;
    // The lists as read (beside `crls`), and whether the ordinary build
    // fetches them through the host's client rather than its store.
    std::vector<const Answer*> lists;
    bool published = false;
};

enum class Verdict { Good, Revoked, Other };

// The URI a certificate's first distribution point names, or a list's
// issuing distribution point; empty when it names none.
std::string PointOf(const DIST_POINT_NAME* name) {
    if (name == nullptr || name->type != 0 || sk_GENERAL_NAME_num(name->name.fullname) < 1) return std::string();
    const GENERAL_NAME* first = sk_GENERAL_NAME_value(name->name.fullname, 0);
    if (first->type != GEN_URI) return std::string();
    const ASN1_IA5STRING* uri = first->d.uniformResourceIdentifier;
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(uri)),
                       static_cast<size_t>(ASN1_STRING_length(uri)));
}

std::string CertificatePoint(X509* cert) {
    STACK_OF(DIST_POINT)* points =
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    const std::string point = sk_DIST_POINT_num(points) > 0 ? PointOf(sk_DIST_POINT_value(points, 0)->distpoint) : "";
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    ERR_clear_error();
    return point;
}

// Which of the published lists the host's client gives `cert`: the newest
// of its issuer's name at its distribution point (of one moment, the
// greatest encoding), whatever order they were published in; -1 for none.
int Served(const std::vector<const Answer*>& lists, X509* cert) {
    const std::string point = CertificatePoint(cert);
    int chosen = -1;
    X509_CRL* best = nullptr;
    for (size_t i = 0; i < lists.size(); ++i) {
        X509_CRL* crl = CrlOf(lists[i]->der);
        if (crl == nullptr) continue;
        ISSUING_DIST_POINT* idp = static_cast<ISSUING_DIST_POINT*>(
            X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, nullptr, nullptr));
        const bool there = X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_issuer_name(cert)) == 0 &&
                           PointOf(idp != nullptr ? idp->distpoint : nullptr) == point;
        ISSUING_DIST_POINT_free(idp);
        ERR_clear_error();
        int order = 1;
        if (there && best != nullptr) {
            order = ASN1_TIME_compare(X509_CRL_get0_lastUpdate(crl), X509_CRL_get0_lastUpdate(best));
            if (order == 0) order = lists[i]->der.compare(lists[static_cast<size_t>(chosen)]->der);
        }
        if (!there || order <= 0) {
            X509_CRL_free(crl);
            continue;
        }
        X509_CRL_free(best);
        best = crl;
        chosen = static_cast<int>(i);
    }
    X509_CRL_free(best);
    return chosen;
}

// The host's CRL client over the published lists (`lists`, decoded as
// `crls`).
struct Publisher : X509CrlClient {
    std::vector<const Answer*> lists;
    std::vector<X509Crl> crls;
    X509Crl* Give(const X509Certificate* certificate) {
        const int i = certificate != nullptr ? Served(lists, certificate->GetX509()) : -1;
        return i < 0 ? nullptr : &crls[static_cast<size_t>(i)];
    }
    X509Crl* GetCrl(const X509Certificate* certificate) override { return Give(certificate); }
    X509Crl* GetCrlAfterTime(const X509Certificate* certificate, const long&, const X509Certificate*) override {
        return Give(certificate);
    }
};

// An OCSP client with nothing to give: the responses are the store's.
struct NoResponder : X509OcspClient {
    X509Store* trust = nullptr;
    QOROcsp2Lib::OcspResponse* GetOcspResponse(const X509Certificate*, const X509Certificate*) override {
        return nullptr;
    }
    QOROcsp2Lib::OcspResponse* GetOcspResponseAfterTime(const X509Certificate*, const X509Certificate*,
                                                        const long&) override {
        return nullptr;
    }
    void SetTrustStore(X509Store* store) override { trust = store; }
    X509Store* GetTrustStore() const override { return trust; }
};

Verdict Outcome(const std::function<void()>& build) {
    try {
        build();
        return Verdict::Good;
    } catch (const CryptException& e) {
        return e.GetErrorNumber() == CryptException::Revoked ? Verdict::Revoked : Verdict::Other;
    } catch (const qorstd::QORException&) {
    } catch (const QOROcsp2Lib::OcspException&) {
    }
    return Verdict::Other;
}

struct Policy {
    int option, mode;
    bool byThisUpdate, preferCrl;
    explicit Policy(uint8_t options)
        : option(1 + (options & 3) % 3),
          mode((options >> 3) & 3),
          byThisUpdate(((options >> 2) & 1) != 0),
          preferCrl(((options >> 5) & 1) != 0) {
        if (mode == 3) mode = X509ChainPolicy::revCrl;
    }
};

// The verdicts of the ordinary build, then of the long-term one, with the
// answers in this order.
std::pair<Verdict, Verdict> Judge(const Answers& answers, const Policy& rules, bool reversed) {
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    const X509Certificate root(pki.root.cert, X509Certificate::Shared());
    const X509Certificate inter(ChosenIntermediate(), X509Certificate::Shared());
    const X509Certificate leaf(pki.leaf.cert, X509Certificate::Shared());
    X509MemoryStore trust, extra;
    trust.AddCertificate(root);
    extra.AddCertificate(inter);
    if (RenewedInPlay()) extra.AddCertificate(X509Certificate(pki.renewed.cert, X509Certificate::Shared()));
    for (const Party& responder : pki.responders)
        extra.AddCertificate(X509Certificate(responder.cert, X509Certificate::Shared()));
    std::vector<size_t> crlOrder, ocspOrder;
    for (size_t i = 0; i < answers.crls.size(); ++i) crlOrder.push_back(reversed ? answers.crls.size() - 1 - i : i);
    for (size_t i = 0; i < answers.responses.size(); ++i)
        ocspOrder.push_back(reversed ? answers.responses.size() - 1 - i : i);
    Publisher publisher;
    NoResponder responder;
    for (size_t i : crlOrder) {
        if (!answers.published) {
            extra.AddCrl(answers.crls[i]);
            continue;
        }
        publisher.lists.push_back(answers.lists[i]);
        publisher.crls.push_back(answers.crls[i]);
    }
    for (size_t i : ocspOrder) extra.AddOcspResponse(answers.responses[i]);
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    policy.SetExtraStore(&extra);
    policy.ChainBuildMode = 0x4;
    if (answers.published) {
        policy.ChainBuildMode = 0x5;
        policy.CrlClient = &publisher;
        policy.OcspClient = &responder;
    }
    policy.RevocationOption = rules.option;
    policy.CheckRevocationThisUpdate = rules.byThisUpdate ? 1 : 0;
    policy.RevocationMode = rules.mode;
    policy.PreferCrl = rules.preferCrl ? 1 : 0;
    X509Chain chain(&policy);
    const Verdict ordinary = Outcome([&] { chain.Build(&leaf, t); });

    ValidationDataStore poe;
    poe.AddCertificate(&leaf, t);
    poe.AddCertificate(&inter, t);
    for (size_t i : crlOrder) poe.AddCrl(&answers.crls[i], t);
    for (size_t i : ocspOrder) poe.AddOcsp(&answers.responses[i], t);
    // The long-term build reads every list from its store, as before.
    policy.ChainBuildMode = 0x4;
    policy.CrlClient = nullptr;
    policy.OcspClient = nullptr;
    policy.RevocationMode = X509ChainPolicy::revCrl;
    X509Chain longTerm(&policy);
    const Verdict proven = Outcome([&] { longTerm.BuildWithPOE(&leaf, t, &poe); });
    return {ordinary, proven};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    Running() = {data, size};
    const Pki& pki = ThePki();
    const long t = JudgedTime();
    const uint8_t options = data[0];
    ChosenIntermediate() = (options & 0x80) != 0 ? pki.lapsed.cert : pki.inter.cert;
    RenewedInPlay() = (options & 0xC0) == 0xC0;
    // A few answers are enough for every meeting of two; more only slow.
    const std::vector<Answer> made = ReadAnswers(data, size, 1, 6);
    Answers answers;
    std::vector<Answer> read;
    for (const Answer& answer : made) {
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(answer.der.data());
        answers.published = answers.published || (answer.header & 0x80) != 0;
        CmsStep([&] {
            if (answer.IsCrl()) {
                answers.crls.emplace_back(bytes, static_cast<long>(answer.der.size()));
                answers.lists.push_back(&answer);
            } else {
                QOROcsp2Lib::OcspResponse response;
                response.Decode(bytes, static_cast<unsigned long>(answer.der.size()));
                answers.responses.push_back(response);
            }
            read.push_back(answer);
        });
    }
    if (answers.crls.empty() && answers.responses.empty()) return 0;

    // Each answer judged on its own, as a chain's last step judges it.
    {
        X509ChainPolicy policy;
        X509Chain chain(&policy);
        const X509Certificate leaf(pki.leaf.cert, X509Certificate::Shared());
        const CautionPeriod period{static_cast<uint32_t>(options >> 6), 0, 0, 0};
        for (const X509Crl& crl : answers.crls) CmsStep([&] { chain.VerifyCertCrl(&leaf, crl, t, period); });
        for (const QOROcsp2Lib::OcspResponse& response : answers.responses)
            CmsStep([&] { chain.VerifyCertOcspResponse(&leaf, response, t, period); });
    }

    const Policy rules(options);
    const std::pair<Verdict, Verdict> forward = Judge(answers, rules, false);

    // OpenSSL's reading. The ordinary build reads the sources of its mode,
    // responses produced up to now, and the intermediate's answers unless
    // only the leaf is checked; the long-term build reads every source, of
    // both certificates, proven at the judged time. A policy that counts
    // lists issued after the judged time only reads none OpenSSL takes as
    // current then.
    Scope ordinary;
    ordinary.crls = rules.mode != X509ChainPolicy::revOcsp && !rules.byThisUpdate;
    ordinary.responses = rules.mode != X509ChainPolicy::revCrl;
    ordinary.latestProduced = static_cast<long>(time(nullptr));
    // What the ordinary build may read: every answer, or with published
    // lists the responses and the lists the client gives.
    std::vector<Answer> fetched;
    for (const Answer& answer : read)
        if (!answer.IsCrl()) fetched.push_back(answer);
    std::vector<int> given;
    X509* asked[] = {pki.leaf.cert,          ChosenIntermediate(),   pki.responders[0].cert,
                     pki.responders[1].cert, pki.responders[2].cert, pki.responders[3].cert};
    for (X509* cert : asked) {
        const int i = Served(answers.lists, cert);
        if (i < 0 || std::find(given.begin(), given.end(), i) != given.end()) continue;
        given.push_back(i);
        fetched.push_back(*answers.lists[static_cast<size_t>(i)]);
    }
    const std::vector<Answer>& readOrdinary = answers.published ? fetched : read;
    RequireNotGood("the ordinary build", forward.first == Verdict::Good, readOrdinary, ordinary, rules.option > 1);
    Scope longTerm;
    longTerm.crls = !rules.byThisUpdate;
    longTerm.latestProduced = t;
    longTerm.releaseAlsoNow = false;
    RequireNotGood("the long-term build", forward.second == Verdict::Good, read, longTerm, true);
    // The ordinary build judges by the sources of its mode; the long-term
    // one by a complete list or a "good" proven while its responder was
    // valid (here: proven at the judged time), for the intermediate too.
    GoodScope ordinaryGood;
    ordinaryGood.crls = rules.mode != X509ChainPolicy::revOcsp;
    ordinaryGood.responses = rules.mode != X509ChainPolicy::revCrl;
    ordinaryGood.alsoNow = true;
    RequireOpenSslGood("the ordinary build", forward.first == Verdict::Good, readOrdinary, ordinaryGood,
                       rules.option > 1);
    RequireOpenSslGood("the long-term build", forward.second == Verdict::Good, read, GoodScope(), true);

    // Whether the leaf is revoked never follows the order of the answers.
    if (answers.crls.size() + answers.responses.size() < 2) return 0;
    const std::pair<Verdict, Verdict> backward = Judge(answers, rules, true);
    if ((forward.first == Verdict::Revoked) != (backward.first == Verdict::Revoked) ||
        (forward.second == Verdict::Revoked) != (backward.second == Verdict::Revoked))
        Finding("whether the leaf is revoked follows the order of the answers");
    return 0;
}
