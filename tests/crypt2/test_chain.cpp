// Chain building and revocation judgement over a fixed-date PKI, judged
// against `openssl verify -attime -crl_check_all` and `openssl ocsp`.
#include <climits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <openssl/x509v3.h>

#include "../support/TableShares.h"
#include "Crypt2TestSupport.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorocsp2/OcspException.h"

using namespace QORCrypt2Lib;
using namespace crypt2test;

namespace {

const long kT = 1672531200;        // 2023-01-01
const long kFeb2023 = 1675209600;  // 2023-02-01
const long kMar2023 = 1677715200;  // 2023-03-02
const long kJul2023 = 1688169600;  // 2023-07-01
const long kSep2023 = 1693612800;  // 2023-09-02

std::string Chain(const std::string& name) { return Fixture("chain/" + name); }
X509Certificate Cert(const std::string& name) { return X509Certificate(ReadFile(Chain(name + ".pem")).c_str()); }

// The lapsed intermediate's fixture is dated from the clock of the run that
// made it: its certificate expired an hour before, the list and the "good"
// signed with its retired key are dated three hours before. Judged an hour
// before the certificate expired, however long after the fixture a busy
// machine runs the test.
long LapsedJudged() { return static_cast<long>(Cert("lapsed-inter").GetNotAfter()) - 3600; }

X509Crl Crl(const std::string& name) {
    const std::string bytes = RunCommand("openssl crl -in " + Chain(name) + " -outform DER 2>/dev/null");
    return X509Crl(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<long>(bytes.size()));
}

QOROcsp2Lib::OcspResponse Ocsp(const std::string& name) {
    const std::string der = ReadFile(Chain(name));
    QOROcsp2Lib::OcspResponse r;
    r.Decode(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned long>(der.size()));
    return r;
}

// The code a build gives: 0, a CryptException number, or an OCSP number + 10000.
template <class F>
int Outcome(F&& f) {
    try {
        f();
    } catch (const CryptException& e) {
        return e.GetErrorNumber();
    } catch (const QOROcsp2Lib::OcspException& e) {
        return 10000 + e.GetErrorCode();
    }
    return 0;
}

// openssl's verification error number ("error N at"), 0 for OK.
int OpensslVerify(const std::string& args) {
    const std::string out = RunCommand("openssl verify " + args + " 2>&1");
    const size_t at = out.find("error ");
    if (out.find(": OK") != std::string::npos && at == std::string::npos) return 0;
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 6);
}

struct Pki {
    X509MemoryStore trust, extra;
    X509ChainPolicy policy;
    Pki(const std::string& root = "root") {
        trust.AddCertificate(Cert(root));
        extra.AddCertificate(Cert("inter"));
        policy.SetTrustStore(&trust);
        policy.SetExtraStore(&extra);
        // Stores only: no CRL or OCSP client exists in this library.
        policy.ChainBuildMode = 0x4;
    }
};

// A proof-of-existence build: the chain, the root's list of its intermediate
// and the answers given, each with the moment it is proven to have existed.
struct PoeCase {
    X509MemoryStore trust, extra;
    X509ChainPolicy policy;
    ValidationDataStore store;
    X509Certificate root = Cert("root"), inter = Cert("inter");
    std::vector<std::unique_ptr<X509Crl>> crls;
    PoeCase(const std::string& leaf, long leafPoe) {
        trust.AddCertificate(root);
        extra.AddCertificate(inter);
        policy.SetTrustStore(&trust);
        policy.SetExtraStore(&extra);
        policy.ChainBuildMode = 0x4;
        const X509Certificate l = Cert(leaf);
        store.AddCertificate(&l, leafPoe);
        store.AddCertificate(&inter, 1609459200);  // 2021-01-01
        AddCrl("root-poe.crl.pem", 1672531200);
    }
    std::vector<std::unique_ptr<QOROcsp2Lib::OcspResponse>> responses;
    void AddCrl(const std::string& name, long poe) {
        crls.emplace_back(new X509Crl(Crl(name)));
        store.AddCrl(crls.back().get(), poe);
    }
    // A CRL (".pem") or an OCSP response (".der") with its POE.
    void Add(const std::string& name, long poe) {
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".der") == 0) {
            responses.emplace_back(new QOROcsp2Lib::OcspResponse(Ocsp(name)));
            store.AddOcsp(responses.back().get(), poe);
        } else {
            AddCrl(name, poe);
        }
    }
    int Run(const std::string& leaf, long time, X509Chain& chain) {
        const X509Certificate l = Cert(leaf);
        return Outcome([&] { chain.BuildWithPOE(&l, time, &store); });
    }
};

// Each case asks openssl verify and openssl ocsp, and builds the chain in
// every order of its answers.
class ChainVerdictTable : public tabletest::TableShares<4> {};

TEST_P(ChainVerdictTable, AgreesWithOpensslVerify) {
    struct Case {
        const char* what;
        const char* leaf;
        const char* root;
        std::vector<const char*> crls;
        int openssl;  // expected verification error of openssl
        int ours;
        const char* checks = "-crl_check_all";  // openssl's revocation options
        bool now = false;                       // judged now instead of on 2023-01-01
        int option = 2;                         // RevocationOption: 1 the leaf only, 2 every CA but the root
        bool alsoRevoked = false;               // openssl reports "certificate revoked" after its first error
        // OCSP responses beside the lists (judged with OCSP or CRLs); openssl
        // ocsp at the judged time and now says "good" in each.
        std::vector<const char*> ocsps = {};
        long judged = 0;  // the judged time when neither now nor 2023-01-01
        // What openssl ocsp reads in each response at the judged time and
        // now, "" where it refuses the response; "good" for all when empty.
        std::vector<const char*> ocspStatus = {};
        // The long-term build at 2023-01-01, every answer proven to have
        // existed at the first moment: its verdict.
        std::vector<std::pair<long, int>> proven = {};
        const char* inter = "inter";  // the leaf's issuer
        int mode = -1;                // RevocationMode when not the default (CRLs, or either with responses)
        bool carried = false;         // the responses are the signature's own, judged with CRLs
        // Certificates of the issuer's name and key beside it, in the extra
        // store in every order with it (and among openssl's untrusted).
        std::vector<const char*> twins = {};
        // A delegated responder whose own status openssl verify -crl_check
        // reads from `responderCrl` (none: no list) at the judged time:
        // `responderOpenssl`.
        const char* responder = nullptr;
        const char* responderCrl = nullptr;
        int responderOpenssl = 0;
    } cases[] = {
        {"good", "good", "root", {"root.crl.pem", "inter.crl.pem"}, 0, 0},
        {"revoked", "revoked", "root", {"root.crl.pem", "inter.crl.pem"}, 23, CryptException::Revoked},
        {"expired", "expired", "root", {"root.crl.pem", "inter.crl.pem"}, 10, CryptException::NotTimeValid},
        {"not yet valid", "future", "root", {"root.crl.pem", "inter.crl.pem"}, 9, CryptException::NotTimeValid},
        {"bad CRL signature",
         "good",
         "root",
         {"root.crl.pem", "inter-badsig.crl.pem"},
         8,
         CryptException::RevocationUnknown},
        {"missing CRL", "good", "root", {"root.crl.pem"}, 3, CryptException::RevocationUnknown},
        {"wrong purpose", "server", "root", {"root.crl.pem", "inter.crl.pem"}, 26, CryptException::NotValidForUsage},
        {"untrusted root",
         "good",
         "other-root",
         {"root.crl.pem", "inter.crl.pem"},
         20,
         CryptException::ChainIncomplete},
        // An empty list of the intermediate's name under another key (a key
        // rollover) comes first: it proves nothing, the genuine one decides.
        {"other key's CRL first, good",
         "good",
         "root",
         {"root.crl.pem", "inter-otherkey-akid.crl.pem", "inter.crl.pem"},
         0,
         0},
        {"other key's CRL first, revoked",
         "revoked",
         "root",
         {"root.crl.pem", "inter-otherkey-akid.crl.pem", "inter.crl.pem"},
         23,
         CryptException::Revoked},
        // Without an authority key identifier openssl takes the first list of
        // the name and stops at its signature; the library goes on to the
        // list the issuer signed.
        {"other key's CRL first, no key id",
         "good",
         "root",
         {"root.crl.pem", "inter-otherkey.crl.pem", "inter.crl.pem"},
         8,
         0},
        {"other key's CRL first, no key id, revoked",
         "revoked",
         "root",
         {"root.crl.pem", "inter-otherkey.crl.pem", "inter.crl.pem"},
         8,
         CryptException::Revoked},
        {"only another key's CRL",
         "good",
         "root",
         {"root.crl.pem", "inter-otherkey-akid.crl.pem"},
         3,
         CryptException::RevocationUnknown},
        // Lists whose issuing distribution point leaves the leaf or some
        // reasons out, or with a critical extension nobody knows, cannot
        // answer for it; one that covers it can, whatever stands before it.
        {"CRL of CA certificates only",
         "revoked",
         "root",
         {"root.crl.pem", "scope-onlyca.crl.pem"},
         44,
         CryptException::RevocationUnknown,
         "-crl_check_all -extended_crl",
         true},
        {"CRL of CA certificates only, leaf only",
         "revoked",
         "root",
         {"scope-onlyca.crl.pem"},
         44,
         CryptException::RevocationUnknown,
         "-crl_check",
         true,
         1},
        {"CRL of end entities only",
         "revoked",
         "root",
         {"root.crl.pem", "scope-onlyuser.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true},
        // A list for some reasons alone cannot say "not revoked" for the
        // others; the issuer's entry in it still says "revoked".
        {"CRL of some reasons only",
         "revoked",
         "root",
         {"root.crl.pem", "scope-somereasons.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true},
        {"CRL of some reasons only, good leaf",
         "good",
         "root",
         {"root.crl.pem", "scope-somereasons.crl.pem"},
         3,
         CryptException::RevocationUnknown,
         "-crl_check_all -extended_crl",
         true},
        {"CRL of some reasons beside an older complete list",
         "revoked",
         "root",
         {"root.crl.pem", "inter-before.crl.pem", "scope-somereasons.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true},
        // Two genuine lists of the issuer: the older one, from before the
        // revocation and still current, hides nothing in the newer one.
        {"a list from before the revocation beside the newer one",
         "revoked",
         "root",
         {"root.crl.pem", "inter-before.crl.pem", "inter.crl.pem"},
         23,
         CryptException::Revoked},
        // A revocation is permanent: an authentic entry dated before the
        // time counts once its list has expired, beside an older list still
        // current that does not name the certificate (openssl takes the
        // current one; alone, the expired one revokes at the time for it
        // too). Only certificateHold, which a later list may release, needs
        // a current list.
        {"an expired newer list beside an older current one",
         "revoked",
         "root",
         {"root.crl.pem", "inter-before.crl.pem", "inter-expired.crl.pem"},
         0,
         CryptException::Revoked},
        {"an expired newer list alone",
         "revoked",
         "root",
         {"inter-expired.crl.pem"},
         12,
         CryptException::Revoked,
         "-crl_check",
         false,
         1,
         true},
        {"an expired newer list alone, every CA checked",
         "revoked",
         "root",
         {"root.crl.pem", "inter-expired.crl.pem"},
         12,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         true},
        {"an expired newer list on hold alone",
         "revoked",
         "root",
         {"root.crl.pem", "inter-expired-hold.crl.pem"},
         12,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         false,
         2,
         true},
        {"an expired newer list on hold beside an older current one",
         "revoked",
         "root",
         {"root.crl.pem", "inter-before.crl.pem", "inter-expired-hold.crl.pem"},
         0,
         0},
        // A hold is reversible: the newest authentic answer about the
        // certificate decides it. A later list that no longer names it, a
        // delta of the holding list that takes it off (removeFromCRL) or a
        // later "good" releases it (openssl verify takes the newest list,
        // and the delta: OK); an older one does not, nor does the hold
        // need a release while its list is current.
        {"a hold alone", "good", "root", {"root.crl.pem", "hold-good.crl.pem"}, 23, CryptException::Revoked},
        {"a hold beside an older list",
         "good",
         "root",
         {"root.crl.pem", "inter.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked},
        {"a hold released by a later list",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "released-good.crl.pem"},
         0,
         0},
        {"a hold released by a later list, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "released-good.crl.pem"},
         0,
         0,
         "-crl_check_all",
         true},
        {"a hold released by its delta",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "delta-release-good.crl.pem"},
         0,
         0,
         "-crl_check_all -extended_crl -use_deltas"},
        {"a hold released by its delta, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "delta-release-good.crl.pem"},
         0,
         0,
         "-crl_check_all -extended_crl -use_deltas",
         true},
        {"a hold released by a later list, the revoked leaf still revoked",
         "revoked",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "released-good.crl.pem"},
         23,
         CryptException::Revoked},
        {"a hold released by a later good",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         0,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec20.der"}},
        {"a hold released by a later good, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         0,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-good-dec20.der"}},
        {"a hold beside an older good",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec02.der"}},
        {"a hold beside an older and a later good",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         0,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec02.der", "ocsp-good-dec20.der"}},
        // Issued after the judged time (2022-12-10), a list or a "good"
        // says nothing of the certificate then: the hold stands (openssl
        // then takes the holding list, the later one not yet valid).
        {"a hold and a later list issued after the judged time",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem", "released-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {},
         1670630400},
        {"a hold and a later good given after the judged time",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec20.der"},
         1670630400},
        // A hold gives way only to an answer that counts on its own. A
        // response the retired short-lived responder dated into its
        // validity counts only for its hold (a "revoked" is authentic at
        // its producedAt): its later "good" (2022-12-14 21:30) releases
        // neither the list's hold nor its own, whatever the order of its
        // singles, judged then or now (openssl ocsp: the responder's
        // certificate has expired). Proven to exist while the responder
        // was certified (2022-12-16), it counts in the long-term build, and
        // still its "good" releases nothing beside its own hold (openssl
        // ocsp -attime then reads the first single: revoked, or good); a
        // proof after its expiry proves nothing.
        {"a hold beside a retired responder's hold and later good",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-hold-good-shortresp.der"},
         0,
         {""},
         {{kT, CryptException::Revoked}, {1671148800, CryptException::Revoked}}},
        {"a hold beside a retired responder's later good and hold",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-hold-shortresp.der"},
         0,
         {""},
         {{kT, CryptException::Revoked}, {1671148800, CryptException::Revoked}}},
        {"a hold beside a retired responder's hold and later good, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-hold-good-shortresp.der"},
         0,
         {""}},
        {"a hold beside a retired responder's later good and hold, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-good-hold-shortresp.der"},
         0,
         {""}},
        // Carried by the signature, beside the lists: read for a revocation
        // alone, whoever signed it; a "good" there counts on its own in
        // neither build, so it releases no hold either.
        {"a hold beside a retired responder's hold and later good the signature carries",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-hold-good-shortresp.der"},
         0,
         {""},
         {{kT, CryptException::Revoked}},
         "inter",
         X509ChainPolicy::revCrl,
         true},
        {"a hold beside a retired responder's later good and hold the signature carries, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-good-hold-shortresp.der"},
         0,
         {""},
         {},
         "inter",
         X509ChainPolicy::revCrl,
         true},
        {"a hold beside a later good the signature carries",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec20.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         X509ChainPolicy::revCrl,
         true},
        // A valid responder's own hold, beside the retired responder's
        // answer: still held (openssl has no list for the leaf).
        {"a responder's hold beside a retired responder's hold and later good",
         "good",
         "root",
         {"root.crl.pem"},
         3,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-hold-dec10.der", "ocsp-hold-good-shortresp.der"},
         0,
         {"revoked", ""}},
        // The retired responder's plain "good" of 2022-12-15: nothing in
        // the ordinary build; in the long-term build it releases the hold
        // on the same terms as any "good" there, proven to exist while the
        // responder was certified (openssl ocsp -attime 2022-12-16: good).
        {"a hold beside a retired responder's plain later good",
         "good",
         "root",
         {"root.crl.pem", "hold-good.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec15-shortresp.der"},
         0,
         {""},
         {{kT, CryptException::Revoked}, {1671148800, 0}}},
        // A "good" from a delegated responder (no id-pkix-ocsp-nocheck)
        // that the holding list revokes for key compromise gives no verdict
        // and releases nothing (openssl verify -crl_check on the responder:
        // revoked); with OCSP alone the intermediate has no answer.
        {"a hold beside a later good from a responder the list revokes",
         "good",
         "root",
         {"root.crl.pem", "hold-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec20-compromised.der"},
         0,
         {},
         {{kT, CryptException::Revoked}}},
        {"a hold beside a later good from a responder the list revokes, judged now",
         "good",
         "root",
         {"root.crl.pem", "hold-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-good-dec20-compromised.der"}},
        {"a later good from a responder the list revokes, OCSP alone",
         "good",
         "root",
         {"root.crl.pem", "hold-compromised.crl.pem"},
         23,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-good-dec20-compromised.der"},
         0,
         {},
         {},
         "inter",
         X509ChainPolicy::revOcsp},
        // A responder's standing is read from every list of its issuer
        // that applies to the responder, not only from those that answer
        // for the certificate it speaks of. The partitioned intermediate's
        // part-1 list holds "dp"; its part-2 list revokes the part-2
        // responders (openssl verify -crl_check on each: revoked), whose
        // later "good" releases nothing, with or without
        // id-pkix-ocsp-nocheck, then and now, plain and long-term. The same
        // "good" releases the hold where the responder's current list names
        // no one; the responder revoked in the signer's own list releases
        // nothing. Nor does a responder whose standing no list shows: none
        // for it at hand, its own list expired (openssl: CRL has expired),
        // one of its issuer's name under another key (openssl: unable to
        // get CRL), or the responder without a distribution point beside
        // partitioned lists alone; unless it is not to be checked
        // (id-pkix-ocsp-nocheck).
        {"a hold beside a later good from a responder its own partition's list revokes",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         "part2-compromised.crl.pem",
         23},
        {"a hold beside a later good from an unchecked responder its own partition's list revokes",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2-nocheck.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2-nocheck",
         "part2-compromised.crl.pem",
         23},
        {"a hold beside a later good from a responder its own partition's list revokes, judged now",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"}},
        {"a hold beside a later good from an unchecked responder its own partition's list revokes, judged now",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true,
         2,
         false,
         {"ocsp-dp-good-dec20-part2-nocheck.der"}},
        {"a hold beside a later good from a responder revoked in the signer's own partition's list",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}}},
        {"a hold beside a later good from a responder its own partition's list does not name",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-empty.crl.pem"},
         23,
         0,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, 0}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         "part2-empty.crl.pem",
         0},
        {"a hold beside the responder's later good, a part-2 responder revoked",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-compromised.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder",
         "part1-hold.crl.pem",
         44},
        {"a hold beside a later good from a responder no list speaks for",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         nullptr,
         3},
        {"a hold beside a later good from a responder no list speaks for, judged now",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"}},
        {"a hold beside a later good from a responder whose own list has expired",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-expired.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         "part2-expired.crl.pem",
         12},
        {"a hold beside a later good from a responder whose list another key signed",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem", "part2-otherkey-empty.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         "part2-otherkey-empty.crl.pem",
         3},
        {"a hold beside a later good from an unchecked responder no list speaks for",
         "dp",
         "root",
         {"root.crl.pem", "part1-hold.crl.pem"},
         23,
         0,
         "-crl_check_all -extended_crl",
         false,
         2,
         false,
         {"ocsp-dp-good-dec20-part2-nocheck.der"},
         0,
         {},
         {{kT, 0}},
         "inter",
         -1,
         false,
         {},
         "responder-part2-nocheck",
         nullptr,
         3},
        // A list issued before the signer's certificate cannot answer for
        // it, but it still speaks for a responder older than it: "recent"
        // (from 2022-12-01) is on hold by the intermediate's complete list
        // of 2022-12-05; its list of 2022-11-15 revokes the part-2
        // responders (openssl verify -crl_check with that list: revoked;
        // with both it takes the newer one), whose later "good" releases
        // nothing.
        {"a hold beside a later good from a responder a list older than the signer revokes",
         "recent",
         "root",
         {"root.crl.pem", "recent-hold.crl.pem", "before-recent.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-recent-good-dec20-part2.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2",
         "before-recent.crl.pem",
         23},
        {"a hold beside a later good from an unchecked responder a list older than the signer revokes",
         "recent",
         "root",
         {"root.crl.pem", "recent-hold.crl.pem", "before-recent.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-recent-good-dec20-part2-nocheck.der"},
         0,
         {},
         {{kT, CryptException::Revoked}},
         "inter",
         -1,
         false,
         {},
         "responder-part2-nocheck",
         "before-recent.crl.pem",
         23},
        {"a hold beside a later good from a responder a list older than the signer revokes, judged now",
         "recent",
         "root",
         {"root.crl.pem", "recent-hold.crl.pem", "before-recent.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true,
         2,
         false,
         {"ocsp-recent-good-dec20-part2.der"}},
        {"a hold beside a later good from a responder no list revokes",
         "recent",
         "root",
         {"root.crl.pem", "recent-hold.crl.pem"},
         23,
         0,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-recent-good-dec20-part2.der"},
         0,
         {},
         {{kT, 0}}},
        {"a hold beside the responder's later good, an older list revoking another responder",
         "recent",
         "root",
         {"root.crl.pem", "recent-hold.crl.pem", "before-recent.crl.pem"},
         23,
         0,
         "-crl_check_all",
         false,
         2,
         false,
         {"ocsp-recent-good-dec20.der"},
         0,
         {},
         {{kT, 0}}},
        // An empty list signed with the intermediate's retired key an hour
        // after its certificate expired, dated two hours before it expired,
        // judged an hour before it expired (a B-T's time): it says "not revoked" only where
        // its issuer and path are valid now too (openssl verify now:
        // certificate has expired), as a "good" does (its OCSP twin in
        // ChainOcspTest).
        {"a list the issuer signed after it expired, dated back",
         "lapsed-revoked",
         "root",
         {"root.crl.pem", "lapsed-empty.crl.pem"},
         0,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         false,
         2,
         false,
         {},
         LapsedJudged(),
         {},
         {},
         "lapsed-inter"},
        {"a list the issuer signed after it expired, judged now",
         "lapsed-revoked",
         "root",
         {"root.crl.pem", "lapsed-empty.crl.pem"},
         10,
         CryptException::NotTimeValid,
         "-crl_check_all",
         true,
         2,
         false,
         {},
         0,
         {},
         {},
         "lapsed-inter"},
        // The same intermediate renewed with its name and key, valid now
        // (and at the judged time), beside the lapsed certificate in either
        // order: it is the same CA, valid now, and its list answers then
        // and now (openssl verify with both: OK).
        {"a list of an issuer renewed with the same key since",
         "lapsed-revoked",
         "root",
         {"root.crl.pem", "lapsed-empty.crl.pem"},
         0,
         0,
         "-crl_check_all",
         false,
         2,
         false,
         {},
         LapsedJudged(),
         {},
         {},
         "lapsed-inter",
         -1,
         false,
         {"renewed-inter"}},
        {"a list of an issuer renewed with the same key since, judged now",
         "lapsed-revoked",
         "root",
         {"root.crl.pem", "lapsed-empty.crl.pem"},
         0,
         0,
         "-crl_check_all",
         true,
         2,
         false,
         {},
         0,
         {},
         {},
         "lapsed-inter",
         -1,
         false,
         {"renewed-inter"}},
        // A list dated ahead of the clock is not issued yet: it answers
        // nothing, and hides nothing.
        {"not yet issued",
         "revoked",
         "root",
         {"root.crl.pem", "future-empty.crl.pem"},
         11,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         true},
        {"not yet issued beside the current list",
         "revoked",
         "root",
         {"root.crl.pem", "future-empty.crl.pem", "inter.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all",
         true},
        // nextUpdate is optional: such a list is read and does not expire.
        {"no nextUpdate, revoked", "revoked", "root", {"root.crl.pem", "nonext.crl.pem"}, 23, CryptException::Revoked},
        {"no nextUpdate, good", "good", "root", {"root.crl.pem", "nonext.crl.pem"}, 0, 0},
        {"the leaf's own partition",
         "dp",
         "root",
         {"root.crl.pem", "scope-part1.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true},
        {"another partition",
         "dp",
         "root",
         {"root.crl.pem", "scope-part2.crl.pem"},
         44,
         CryptException::RevocationUnknown,
         "-crl_check_all -extended_crl",
         true},
        {"a partition, leaf without distribution point",
         "revoked",
         "root",
         {"root.crl.pem", "scope-part1.crl.pem"},
         44,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         true},
        {"unknown critical extension",
         "revoked",
         "root",
         {"root.crl.pem", "scope-critical.crl.pem"},
         36,
         CryptException::RevocationUnknown,
         "-crl_check_all",
         true},
        {"CRL out of scope first, revoked",
         "revoked",
         "root",
         {"root.crl.pem", "scope-onlyca.crl.pem", "inter.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl",
         true},
        {"CRL out of scope first, good",
         "good",
         "root",
         {"root.crl.pem", "scope-critical.crl.pem", "inter.crl.pem"},
         0,
         0,
         "-crl_check_all",
         true},
        // A delta holds only what changed since its base: never alone.
        {"delta alone",
         "revoked",
         "root",
         {"root.crl.pem", "delta-empty.crl.pem"},
         3,
         CryptException::RevocationUnknown,
         "-crl_check_all -extended_crl",
         true},
        {"delta before its base",
         "revoked",
         "root",
         {"root.crl.pem", "delta-empty.crl.pem", "base.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl -use_deltas",
         true},
        {"delta before its base, leaf only",
         "revoked",
         "root",
         {"delta-empty.crl.pem", "base.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check -extended_crl -use_deltas",
         true,
         1},
        {"revoked in the delta",
         "revoked",
         "root",
         {"root.crl.pem", "base-empty.crl.pem", "delta-revoked.crl.pem"},
         23,
         CryptException::Revoked,
         "-crl_check_all -extended_crl -use_deltas",
         true},
        {"good beside a delta",
         "good",
         "root",
         {"root.crl.pem", "base-empty.crl.pem", "delta-revoked.crl.pem"},
         0,
         0,
         "-crl_check_all -extended_crl -use_deltas",
         true},
    };
    for (const Case& c : cases) {
        if (!Mine(static_cast<size_t>(&c - cases))) continue;
        SCOPED_TRACE(c.what);
        std::string crlArgs;
        for (const char* crl : c.crls) crlArgs += " -CRLfile " + Chain(crl);
        const long judged = c.now ? 0 : c.judged != 0 ? c.judged : kT;
        const std::string at = c.now ? std::string() : "-attime " + std::to_string(judged) + " ";
        std::string untrusted = " -untrusted " + Chain(std::string(c.inter) + ".pem");
        for (const char* twin : c.twins) untrusted += " -untrusted " + Chain(std::string(twin) + ".pem");
        const std::string args = at + c.checks + " -purpose smimesign -CAfile " + Chain(std::string(c.root) + ".pem") +
                                 untrusted + crlArgs + " " + Chain(std::string(c.leaf) + ".pem");
        EXPECT_EQ(OpensslVerify(args), c.openssl);
        if (c.responder != nullptr) {
            SCOPED_TRACE(std::string("the responder ") + c.responder);
            const std::string list = c.responderCrl != nullptr ? " -CRLfile " + Chain(c.responderCrl) : "";
            EXPECT_EQ(OpensslVerify(at + "-crl_check -purpose any -CAfile " + Chain(std::string(c.root) + ".pem") +
                                    untrusted + list + " " + Chain(std::string(c.responder) + ".pem")),
                      c.responderOpenssl);
        }
        if (c.alsoRevoked) {
            const std::string out = RunCommand("openssl verify " + args + " 2>&1");
            EXPECT_NE(out.find("error 23 at 0 depth lookup: certificate revoked"), std::string::npos) << out;
        }
        for (size_t r = 0; r < c.ocsps.size(); ++r) {
            const std::string expected = c.ocspStatus.empty() ? "good" : c.ocspStatus[r];
            for (const std::string& when : {at, std::string()}) {
                const std::string out =
                    RunCommand("openssl ocsp -respin " + Chain(c.ocsps[r]) + " -CAfile " + Chain("root.pem") +
                               " -issuer " + Chain(std::string(c.inter) + ".pem") + " -cert " +
                               Chain(std::string(c.leaf) + ".pem") + " " + when + "-resp_text 2>&1");
                const bool verified = out.find("Response verify OK") != std::string::npos;
                EXPECT_EQ(verified ? OcspStatusLine(out, Chain(std::string(c.leaf) + ".pem")) : std::string(), expected)
                    << out;
            }
        }
        // The library's verdict is the same whatever the order of the answers.
        std::vector<const char*> answers = c.crls;
        answers.insert(answers.end(), c.ocsps.begin(), c.ocsps.end());
        std::vector<const char*> issuers{c.inter};
        issuers.insert(issuers.end(), c.twins.begin(), c.twins.end());
        for (const std::vector<const char*>& issuerOrder : Orders(issuers))
            for (const std::vector<const char*>& order : Orders(answers)) {
                SCOPED_TRACE(OrderText(issuerOrder) + ": " + OrderText(order));
                Pki pki(c.root);
                for (const char* issuer : issuerOrder) pki.extra.AddCertificate(Cert(issuer));
                X509MemoryStore carried;
                if (c.carried) pki.policy.SetCarriedStore(&carried);
                for (const char* answer : order) {
                    const std::string name = answer;
                    if (name.compare(name.size() - 4, 4, ".der") == 0)
                        (c.carried ? carried : pki.extra).AddOcspResponse(Ocsp(name));
                    else
                        pki.extra.AddCrl(Crl(name));
                }
                pki.policy.RevocationOption = c.option;
                if (!c.ocsps.empty()) pki.policy.RevocationMode = X509ChainPolicy::revOcspOrCrl;
                if (c.mode >= 0) pki.policy.RevocationMode = c.mode;
                X509Chain chain(&pki.policy);
                const X509Certificate leaf = Cert(c.leaf);
                EXPECT_EQ(Outcome([&] { chain.Build(&leaf, judged); }), c.ours);
                for (const auto& [provenAt, code] : c.proven) {
                    SCOPED_TRACE("long-term, proven at " + std::to_string(provenAt));
                    PoeCase poe(c.leaf, kT);
                    X509MemoryStore carriedLongTerm;
                    if (c.carried) poe.policy.SetCarriedStore(&carriedLongTerm);
                    for (const char* answer : order) {
                        const std::string name = answer;
                        if (c.carried && name.compare(name.size() - 4, 4, ".der") == 0)
                            carriedLongTerm.AddOcspResponse(Ocsp(name));
                        else
                            poe.Add(answer, provenAt);
                    }
                    X509Chain longTerm(&poe.policy);
                    EXPECT_EQ(poe.Run(c.leaf, kT, longTerm), code);
                }
                if (c.ours == 0) {
                    ASSERT_EQ(chain.GetElements().GetSize(), 3u);
                    EXPECT_TRUE(chain.GetElements()[0].GetCrl() != nullptr ||
                                chain.GetElements()[0].GetOcspResponse() != nullptr);
                    EXPECT_NE(chain.GetElements()[1].GetCrl(), nullptr);
                    EXPECT_EQ(chain.GetElements()[2].GetCrl(), nullptr);  // the root is self-signed
                }
            }
    }
}

PELMORA_TABLE_SHARES(ChainVerdictTable);

TEST(ChainVerdictTest, RevocationDateAfterTheTimeIsGood) {
    // openssl treats any listed certificate as revoked; the library honours
    // the date: "late" is revoked on 2023-02-01.
    Pki pki;
    pki.extra.AddCrl(Crl("root.crl.pem"));
    pki.extra.AddCrl(Crl("inter.crl.pem"));
    const X509Certificate late = Cert("late");
    for (const auto& [at, code] : std::vector<std::pair<long, int>>{
             {kFeb2023 - 1, 0}, {kFeb2023, CryptException::Revoked}, {kFeb2023 + 1, CryptException::Revoked}}) {
        // A structured binding cannot be captured in C++17: the lambda gets a copy.
        const long time = at;
        X509Chain chain(&pki.policy);
        EXPECT_EQ(Outcome([&] { chain.Build(&late, time); }), code) << time;
    }
}

TEST(ChainVerdictTest, PathOnlyAndMissingClient) {
    Pki pki;
    const X509Certificate good = Cert("good");
    pki.policy.RevocationOption = 0;
    X509Chain chain(&pki.policy);
    ASSERT_EQ(Outcome([&] { chain.Build(&good, kT); }), 0);
    ASSERT_EQ(chain.GetElements().GetSize(), 3u);
    EXPECT_EQ(chain.EnumCrls().GetSize(), 0u);
    EXPECT_TRUE(chain.GetElements()[2].GetCertificate().Equals(Cert("root")));
    // The default mode asks for a CRL client, and none is set.
    X509ChainPolicy defaults;
    defaults.SetTrustStore(&pki.trust);
    defaults.SetExtraStore(&pki.extra);
    X509Chain refused(&defaults);
    EXPECT_EQ(Outcome([&] { refused.Build(&good, kT); }), CryptException::InvalidParameter);
    // Without a trust-anchor store OpenSSL finds no anchor.
    pki.policy.ChainBuildMode = 0;
    X509Chain bare(&pki.policy);
    EXPECT_EQ(Outcome([&] { bare.Build(&good, kT); }), CryptException::ChainIncomplete);
}

// OCSP mode against `openssl ocsp -respin ... -resp_text`.
TEST(ChainOcspTest, AgreesWithOpensslOcsp) {
    struct Case {
        const char* leaf;
        const char* response;
        const char* status;  // what openssl reads in it, "" when it refuses it
        int ours;
        const char* before = nullptr;  // a response the store holds before it
        const char* issuer = "inter";  // of the certificate asked about
        const char* more = nullptr;    // a response for the intermediate
        int option = 1;                // RevocationOption
        const char* attime = nullptr;  // openssl's verification time, when not now
        long judged = 0;               // the library's time and openssl's, when not now
        // What openssl reads now (no -attime) when the judged time is past.
        const char* statusNow = nullptr;
        // The long-term build at the judged time, the answers proven to
        // have existed at the first moment: its verdict.
        std::vector<std::pair<long, int>> proven = {};
    } cases[] = {
        {"good", "ocsp-good.der", "good", 0},
        {"revoked", "ocsp-revoked.der", "revoked", CryptException::Revoked},
        // Signed by a responder of another CA: never trusted.
        {"good", "ocsp-rogue.der", "", CryptException::RevocationUnknown},
        // An answer about another certificate says nothing about this one.
        {"good", "ocsp-revoked.der", "ERROR: No Status found.", CryptException::RevocationUnknown},
        // A refused answer first hides no authorised one behind it.
        {"good", "ocsp-good.der", "good", 0, "ocsp-rogue.der"},
        {"revoked", "ocsp-revoked.der", "revoked", CryptException::Revoked, "ocsp-rogue.der"},
        {"good", "ocsp-rogue.der", "", CryptException::RevocationUnknown, "ocsp-rogue.der"},
        // The issuing CA signs for itself and sends no certificate along.
        {"good", "ocsp-by-inter-nocerts.der", "good", 0},
        // One answer per certificate asked about: the one for this one counts.
        {"good", "ocsp-multi.der", "good", 0},
        {"revoked", "ocsp-multi.der", "revoked", CryptException::Revoked},
        // Without nextUpdate an answer does not expire.
        {"good", "ocsp-no-next.der", "good", 0},
        // The root answers for its intermediate without certificates: a
        // whole chain is checked by OCSP.
        {"good", "ocsp-good.der", "good", 0, nullptr, "inter", "ocsp-inter-by-root.der", 2},
        // A certificate ID this process cannot compute (MD4) cannot be
        // matched: that answer is passed over, the others still read.
        {"revoked", "ocsp-revoked.der", "revoked", CryptException::Revoked, "ocsp-md4.der"},
        {"good", "ocsp-good.der", "good", 0, "ocsp-md4.der"},
        {"revoked", "ocsp-md4.der", "", CryptException::RevocationUnknown},
        // A revocation stays true once its response is superseded, or its
        // responder's certificate has expired: a "revoked" is authentic
        // when it verifies at its producedAt (openssl: at that time), the
        // judged time or now.
        {"revoked", "ocsp-revoked-stale.der", "revoked", CryptException::Revoked},
        {"revoked", "ocsp-revoked-shortresp.der", "revoked", CryptException::Revoked, nullptr, "inter", nullptr, 1,
         "1669852800"},
        {"revoked", "ocsp-revoked-stale.der", "revoked", CryptException::Revoked, "ocsp-rogue.der"},
        // A superseded "good" says nothing about now.
        {"good", "ocsp-good-stale.der", "good", CryptException::RevocationUnknown},
        // A "good" counts only while its responder's certificate is valid
        // now and at the judged time: the short-lived responder's answers,
        // dated into its validity, say nothing once it has expired (openssl
        // now: certificate has expired), whoever holds its key, whatever
        // the judged time (openssl -attime then: good). Only a proof that
        // the answer existed while its responder was valid makes it count,
        // in the long-term build.
        {"good", "ocsp-good-shortresp.der", "", CryptException::RevocationUnknown},
        {"revoked", "ocsp-revoked-as-good-shortresp.der", "", CryptException::RevocationUnknown},
        {"good",
         "ocsp-good-shortresp.der",
         "good",
         CryptException::RevocationUnknown,
         nullptr,
         "inter",
         nullptr,
         1,
         nullptr,
         1671062400,
         "",
         {{1671062400, 0}, {kMar2023, CryptException::RevocationUnknown}}},
        {"revoked",
         "ocsp-revoked-as-good-shortresp.der",
         "good",
         CryptException::RevocationUnknown,
         nullptr,
         "inter",
         nullptr,
         1,
         nullptr,
         1671062400,
         "",
         {{1671062400, 0}, {kMar2023, CryptException::RevocationUnknown}}},
        {"revoked",
         "ocsp-revoked-as-good-shortresp.der",
         "good",
         CryptException::RevocationUnknown,
         "ocsp-good-shortresp.der",
         "inter",
         nullptr,
         1,
         nullptr,
         1671062400,
         "",
         {{1671062400, 0}}},
        // A responder valid then and now: its "good" counts at a past time.
        {"good", "ocsp-good.der", "good", 0, nullptr, "inter", nullptr, 1, nullptr, 1671062400, "good"},
        // The long-lived responder's "revoked" beside the retired one's
        // "good", whatever their order, plain and long-term.
        {"revoked",
         "ocsp-revoked-as-good-shortresp.der",
         "good",
         CryptException::Revoked,
         "ocsp-revoked-stale.der",
         "inter",
         nullptr,
         1,
         nullptr,
         1671062400,
         "",
         {{1671062400, CryptException::Revoked}}},
        // A "revoked" whose responder's clock ran behind (produced before
        // its certificate's notBefore) is authentic at the judged time and
        // now, and counts, whatever "good" beside it.
        {"revoked", "ocsp-revoked-lateresp.der", "revoked", CryptException::Revoked},
        {"revoked", "ocsp-revoked-lateresp.der", "revoked", CryptException::Revoked, nullptr, "inter", nullptr, 1,
         nullptr, kT},
        {"revoked", "ocsp-revoked-lateresp.der", "revoked", CryptException::Revoked,
         "ocsp-revoked-as-good-shortresp.der", "inter", nullptr, 1, nullptr, kT},
        {"revoked", "ocsp-revoked-lateresp.der", "revoked", CryptException::Revoked, "ocsp-revoked-as-good.der"},
        // The twin of the list the lapsed intermediate signed after its
        // certificate expired: its own "good", dated two hours before it
        // expired, judged an hour before it expired.
        {"lapsed-revoked", "ocsp-lapsed-good.der", "good", CryptException::RevocationUnknown, nullptr, "lapsed-inter",
         nullptr, 1, nullptr, LapsedJudged(), "good"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " " + c.response + (c.before ? std::string(" after ") + c.before : ""));
        const long judged = c.judged;
        const std::string text =
            RunCommand("openssl ocsp -respin " + Chain(c.response) + " -CAfile " + Chain("root.pem") + " -issuer " +
                       Chain(std::string(c.issuer) + ".pem") + " -cert " + Chain(std::string(c.leaf) + ".pem") +
                       (judged != 0 ? " -attime " + std::to_string(judged)
                        : c.attime  ? std::string(" -attime ") + c.attime
                                    : std::string()) +
                       " -resp_text 2>&1");
        const std::string verdict = OcspStatusLine(text, Chain(c.leaf) + ".pem");
        const bool verified = text.find("Response verify OK") != std::string::npos;
        EXPECT_EQ(verified ? verdict : std::string(), c.status);
        if (c.statusNow != nullptr) {
            const std::string now = RunCommand("openssl ocsp -respin " + Chain(c.response) + " -CAfile " +
                                               Chain("root.pem") + " -issuer " + Chain(std::string(c.issuer) + ".pem") +
                                               " -cert " + Chain(std::string(c.leaf) + ".pem") + " -resp_text 2>&1");
            EXPECT_EQ(now.find("Response verify OK") != std::string::npos ? OcspStatusLine(now, Chain(c.leaf) + ".pem")
                                                                          : std::string(),
                      c.statusNow)
                << now;
        }
        if (c.more != nullptr) {
            const std::string inter =
                RunCommand("openssl ocsp -respin " + Chain(c.more) + " -CAfile " + Chain("root.pem") + " -issuer " +
                           Chain("root.pem") + " -cert " + Chain("inter.pem") + " -resp_text 2>&1");
            EXPECT_NE(inter.find("Response verify OK"), std::string::npos) << inter;
            EXPECT_NE(inter.find(Chain("inter.pem") + ": good"), std::string::npos) << inter;
        }
        std::vector<const char*> responses{c.response};
        if (c.before != nullptr) responses.insert(responses.begin(), c.before);
        if (c.more != nullptr) responses.push_back(c.more);
        for (const std::vector<const char*>& order : Orders(responses)) {
            SCOPED_TRACE(OrderText(order));
            Pki pki;
            pki.trust.AddCertificate(Cert("other-root"));  // trusted, but not for this CA's certificates
            pki.extra.AddCertificate(Cert(c.issuer));
            for (const char* response : order) pki.extra.AddOcspResponse(Ocsp(response));
            pki.policy.RevocationMode = X509ChainPolicy::revOcsp;
            pki.policy.RevocationOption = c.option;
            X509Chain chain(&pki.policy);
            const X509Certificate leaf = Cert(c.leaf);
            EXPECT_EQ(Outcome([&] { chain.Build(&leaf, judged); }), c.ours);
            if (c.ours == 0) {
                EXPECT_EQ(chain.EnumOcspResponses().GetSize(), c.more != nullptr ? 2u : 1u);
            }
            for (const auto& [at, code] : c.proven) {
                SCOPED_TRACE("long-term, proven at " + std::to_string(at));
                PoeCase poe(c.leaf, c.judged);
                for (const char* response : order) poe.Add(response, at);
                X509Chain longTerm(&poe.policy);
                EXPECT_EQ(poe.Run(c.leaf, c.judged, longTerm), code);
            }
        }
    }
}

// A response without an answer to read (an authority's "try later") says
// nothing about any certificate: it hides no authorised answer behind it,
// and alone it leaves the status unknown.
TEST(ChainOcspTest, UnreadableResponseHidesNoAnswerBehindIt) {
    const unsigned char tryLater[] = {0x30, 0x03, 0x0A, 0x01, 0x03};
    const struct {
        const char* after;  // a response the store holds after it, if any
        int ours;
    } cases[] = {{nullptr, CryptException::RevocationUnknown}, {"ocsp-good.der", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after ? c.after : "alone");
        Pki pki;
        QOROcsp2Lib::OcspResponse unreadable;
        unreadable.Decode(tryLater, sizeof tryLater);
        pki.extra.AddOcspResponse(unreadable);
        if (c.after != nullptr) pki.extra.AddOcspResponse(Ocsp(c.after));
        pki.policy.RevocationMode = X509ChainPolicy::revOcsp;
        pki.policy.RevocationOption = 1;
        X509Chain chain(&pki.policy);
        const X509Certificate good = Cert("good");
        EXPECT_EQ(Outcome([&] { chain.Build(&good, 0); }), c.ours);
    }
}

TEST(ChainOcspTest, RevocationInAnySourceWins) {
    // A response that says good for the revoked leaf, beside a CRL: a
    // current list that revokes it wins; a list dated 2030 is not issued
    // yet (openssl: CRL not yet valid) and says nothing.
    const struct {
        const char* crl;
        int ours;
    } cases[] = {{nullptr, 0}, {"inter.crl.pem", CryptException::Revoked}, {"inter-future.crl.pem", 0}};
    const X509Certificate revoked = Cert("revoked");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.crl ? c.crl : "the response alone");
        Pki pki;
        pki.policy.RevocationMode = X509ChainPolicy::revOcspOrCrl;
        pki.policy.RevocationOption = 1;
        pki.extra.AddOcspResponse(Ocsp("ocsp-revoked-as-good.der"));
        if (c.crl != nullptr) pki.extra.AddCrl(Crl(c.crl));
        X509Chain chain(&pki.policy);
        EXPECT_EQ(Outcome([&] { chain.Build(&revoked, 0); }), c.ours);
    }
}

// A CRL client stands for a host's own CRL download: what it hands over is
// accepted as a stored list is (the issuer's signature, current, issued,
// in scope) before its entries count. Judged against `openssl verify
// -crl_check` with the same list.
TEST(ChainClientTest, ClientListIsCheckedAsAStoredOne) {
    struct FixedClient : X509CrlClient {
        X509Crl crl;
        X509Crl* GetCrl(const X509Certificate*) override { return &crl; }
        X509Crl* GetCrlAfterTime(const X509Certificate*, const long&, const X509Certificate*) override { return &crl; }
    };
    const struct {
        const char* leaf;
        const char* crl;
        int openssl;
        int ours;
    } cases[] = {
        {"good", "inter.crl.pem", 0, 0},
        {"revoked", "inter.crl.pem", 23, CryptException::Revoked},
        // Another key under the intermediate's name, without a key id.
        {"good", "forged-good.crl.pem", 8, CryptException::RevocationUnknown},
        // Expired on 2022-12-15: it cannot say "not revoked" now, but its
        // authentic entry (2022-06-01) still revokes.
        {"good", "stale-good.crl.pem", 12, CryptException::Revoked},
        // Dated ten days ahead.
        {"revoked", "future-empty.crl.pem", 11, CryptException::RevocationUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " " + c.crl);
        EXPECT_EQ(
            OpensslVerify("-crl_check -purpose smimesign -CAfile " + Chain("root.pem") + " -untrusted " +
                          Chain("inter.pem") + " -CRLfile " + Chain(c.crl) + " " + Chain(std::string(c.leaf) + ".pem")),
            c.openssl);
        Pki pki;
        FixedClient client;
        client.crl = Crl(c.crl);
        pki.policy.CrlClient = &client;
        pki.policy.ChainBuildMode = 0x5;
        pki.policy.RevocationOption = 1;
        X509Chain chain(&pki.policy);
        const X509Certificate leaf = Cert(c.leaf);
        EXPECT_EQ(Outcome([&] { chain.Build(&leaf, 0); }), c.ours);
    }
}

// An OCSP client stands for a host's own request to a responder: what it
// hands over is accepted as a stored answer is. A "good" counts only while
// its responder's certificate is valid at the judged time and now (openssl
// ocsp without -attime): the short-lived responder's, judged on 2022-12-15
// when it was still valid, reads unknown. Beside the list that holds the
// signer, the "good" of a responder that a list of the issuer for the
// responder revokes (its own partition's, one older than the signer, or
// the list that holds the signer naming it too) releases nothing (openssl
// verify -crl_check on the responder: revoked); nor does one whose standing
// no list shows (none had, forged, expired, or for other certificates),
// unless it is not to be checked (id-pkix-ocsp-nocheck). A responder whose
// current list does not name it releases the hold. The lists are in the
// store or fetched by the host's CRL client from each certificate's
// distribution point, the signer's and the responder's alike: a responder's
// own list counts wherever it came from, with both client build modes.
TEST(ChainClientTest, ClientResponseIsCheckedAsAStoredOne) {
    struct FixedClient : X509OcspClient {
        QOROcsp2Lib::OcspResponse response;
        X509Store* trust = nullptr;
        QOROcsp2Lib::OcspResponse* GetOcspResponse(const X509Certificate*, const X509Certificate*) override {
            return &response;
        }
        QOROcsp2Lib::OcspResponse* GetOcspResponseAfterTime(const X509Certificate*, const X509Certificate*,
                                                            const long&) override {
            return &response;
        }
        void SetTrustStore(X509Store* store) override { trust = store; }
        X509Store* GetTrustStore() const override { return trust; }
    };
    // A host's list download: the list published at the certificate's
    // first distribution point ("part1" for .../part1.crl), or at its
    // issuer's one place ("") for a certificate that names none.
    struct ByPoint : X509CrlClient {
        std::vector<std::pair<std::string, X509Crl>> published;
        std::vector<std::string> failing;  // points whose download throws
        X509Crl* At(const X509Certificate* certificate) {
            std::string point;
            STACK_OF(DIST_POINT)* points = static_cast<STACK_OF(DIST_POINT)*>(
                X509_get_ext_d2i(certificate->GetX509(), NID_crl_distribution_points, nullptr, nullptr));
            const DIST_POINT* first = sk_DIST_POINT_num(points) > 0 ? sk_DIST_POINT_value(points, 0) : nullptr;
            if (first != nullptr && first->distpoint != nullptr && first->distpoint->type == 0 &&
                sk_GENERAL_NAME_num(first->distpoint->name.fullname) > 0) {
                const GENERAL_NAME* name = sk_GENERAL_NAME_value(first->distpoint->name.fullname, 0);
                if (name->type == GEN_URI) {
                    const std::string uri(
                        reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.uniformResourceIdentifier)),
                        static_cast<size_t>(ASN1_STRING_length(name->d.uniformResourceIdentifier)));
                    point = uri.substr(uri.rfind('/') + 1);
                    point = point.substr(0, point.find('.'));
                }
            }
            sk_DIST_POINT_pop_free(points, DIST_POINT_free);
            for (const std::string& where : failing)
                if (where == point) CryptException::Throw(CryptException::Internal, L"the download failed");
            for (auto& [where, crl] : published)
                if (where == point) return &crl;
            return nullptr;
        }
        X509Crl* GetCrl(const X509Certificate* certificate) override { return At(certificate); }
        X509Crl* GetCrlAfterTime(const X509Certificate* certificate, const long&, const X509Certificate*) override {
            return At(certificate);
        }
    };
    typedef std::pair<const char*, const char*> Published;  // where, which list
    const char* const kDownloadFails = "";                  // the client throws for that point
    const struct {
        const char* response;
        long judged;
        bool verifiesNow;  // openssl ocsp without -attime
        int ours;
        const char* leaf = "good";
        std::vector<const char*> lists = {};  // in the store, judged with OCSP or CRLs
        std::vector<Published> served = {};   // by the CRL client, judged with OCSP or CRLs
        // The delegated responder, the list that speaks for it and openssl
        // verify -crl_check's error on it with that list at the judged time.
        // (none: openssl without a list for it, "unable to get CRL").
        const char* responder = nullptr;
        const char* responderCrl = nullptr;
        int responderOpenssl = 0;
        // Responses in the store beside the lists, in every order with them
        // (the OCSP client is then not asked).
        std::vector<const char*> stored = {};
    } cases[] = {
        {"ocsp-good.der", 1671062400, true, 0},
        {"ocsp-good-shortresp.der", 1671062400, false, CryptException::RevocationUnknown},
        {"ocsp-good-shortresp.der", 0, false, CryptException::RevocationUnknown},
        // The signer held in its partition's list, the responder revoked in
        // its own partition's: in the store, served by the client, or one
        // each way.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-compromised.crl.pem"},
         {},
         "responder-part2",
         "part2-compromised.crl.pem",
         23},
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-compromised.crl.pem"},
         {},
         "responder-part2-nocheck",
         "part2-compromised.crl.pem",
         23},
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         0,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-compromised.crl.pem"}},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-compromised.crl.pem"}},
         "responder-part2",
         "part2-compromised.crl.pem",
         23},
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-compromised.crl.pem"}},
         "responder-part2-nocheck",
         "part2-compromised.crl.pem",
         23},
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         0,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-compromised.crl.pem"}}},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem"},
         {{"part2", "part2-compromised.crl.pem"}},
         "responder-part2",
         "part2-compromised.crl.pem",
         23},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part2-compromised.crl.pem"},
         {{"part1", "part1-hold.crl.pem"}},
         "responder-part2",
         "part2-compromised.crl.pem",
         23},
        // The list that holds the signer names the responder too: the
        // partitioned one (openssl reads no list of part 2 in it for the
        // responder: stricter than it) and a complete one, served to the
        // responder as well.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold-compromised.crl.pem"},
         {},
         "responder-part2",
         "part1-hold-compromised.crl.pem",
         44},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold-compromised.crl.pem"}},
         "responder-part2",
         "part1-hold-compromised.crl.pem",
         44},
        {"ocsp-good-dec20-compromised.der",
         kT,
         true,
         CryptException::Revoked,
         "good",
         {"hold-compromised.crl.pem"},
         {},
         "responder-compromised",
         "hold-compromised.crl.pem",
         23},
        {"ocsp-good-dec20-compromised.der",
         kT,
         true,
         CryptException::Revoked,
         "good",
         {},
         {{"", "hold-compromised.crl.pem"}},
         "responder-compromised",
         "hold-compromised.crl.pem",
         23},
        // A responder its own list does not name releases the hold, beside a
        // part-2 list that revokes the others. The responder without a
        // distribution point, which no list at hand speaks for (openssl:
        // different CRL scope), does not.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         0,
         "dp",
         {"part1-hold.crl.pem", "part2-empty.crl.pem"},
         {},
         "responder-part2",
         "part2-empty.crl.pem",
         0},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         0,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-empty.crl.pem"}},
         "responder-part2",
         "part2-empty.crl.pem",
         0},
        {"ocsp-dp-good-dec20.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-compromised.crl.pem"},
         {},
         "responder",
         "part1-hold.crl.pem",
         44},
        {"ocsp-dp-good-dec20.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-compromised.crl.pem"}},
         "responder",
         "part1-hold.crl.pem",
         44},
        // A list older than the signer still speaks for the responder.
        {"ocsp-recent-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "recent",
         {"recent-hold.crl.pem", "before-recent.crl.pem"},
         {},
         "responder-part2",
         "before-recent.crl.pem",
         23},
        {"ocsp-recent-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "recent",
         {},
         {{"", "recent-hold.crl.pem"}, {"part2", "before-recent.crl.pem"}},
         "responder-part2",
         "before-recent.crl.pem",
         23},
        {"ocsp-recent-good-dec20-part2.der", kT, true, 0, "recent", {"recent-hold.crl.pem"}},
        {"ocsp-recent-good-dec20-part2.der", kT, true, 0, "recent", {}, {{"", "recent-hold.crl.pem"}}},
        // A delegated responder (no id-pkix-ocsp-nocheck) releases a hold
        // only where a list shows its standing at the judged time: one of
        // its issuer, authentic, for its part or complete, current then,
        // not naming it. Where the client gives it no list, one of the
        // intermediate's name under another key (revoking it, or naming no
        // one; openssl: unable to get CRL) or one expired ten days before
        // (openssl: CRL has expired), or where no list for it is in the
        // store at all, its "good" releases nothing and the hold stands.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}},
         "responder-part2",
         nullptr,
         3},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem"},
         {},
         "responder-part2",
         nullptr,
         3},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-otherkey-compromised.crl.pem"}},
         "responder-part2",
         "part2-otherkey-compromised.crl.pem",
         3},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-otherkey-empty.crl.pem"}},
         "responder-part2",
         "part2-otherkey-empty.crl.pem",
         3},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-otherkey-empty.crl.pem"},
         {},
         "responder-part2",
         "part2-otherkey-empty.crl.pem",
         3},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-expired.crl.pem"}},
         "responder-part2",
         "part2-expired.crl.pem",
         12},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {"part1-hold.crl.pem", "part2-expired.crl.pem"},
         {},
         "responder-part2",
         "part2-expired.crl.pem",
         12},
        // The responder without a distribution point, the client giving it
        // nothing; with the intermediate's complete list, which does not
        // name it, it stands.
        {"ocsp-dp-good-dec20.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}},
         "responder",
         nullptr,
         3},
        {"ocsp-dp-good-dec20.der",
         kT,
         true,
         0,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"", "inter.crl.pem"}},
         "responder",
         "inter.crl.pem",
         0},
        // Two delegated responders' "good": one revoked in its own list,
        // the other (no distribution point) without a list, the hold stands;
        // where the first one's list does not name it, its "good" releases.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Revoked,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-compromised.crl.pem"}},
         "responder",
         nullptr,
         3,
         {"ocsp-dp-good-dec20-part2.der", "ocsp-dp-good-dec20.der"}},
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         0,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", "part2-empty.crl.pem"}},
         "responder-part2",
         "part2-empty.crl.pem",
         0,
         {"ocsp-dp-good-dec20-part2.der", "ocsp-dp-good-dec20.der"}},
        // A client that throws for the responder's list fails the build.
        {"ocsp-dp-good-dec20-part2.der",
         kT,
         true,
         CryptException::Internal,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}, {"part2", kDownloadFails}},
         "responder-part2",
         nullptr,
         3},
        // A responder that is not to be checked (id-pkix-ocsp-nocheck; openssl
        // verify knows no such exemption) stands without a list.
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         kT,
         true,
         0,
         "dp",
         {},
         {{"part1", "part1-hold.crl.pem"}},
         "responder-part2-nocheck",
         nullptr,
         3},
        {"ocsp-dp-good-dec20-part2-nocheck.der",
         kT,
         true,
         0,
         "dp",
         {"part1-hold.crl.pem"},
         {},
         "responder-part2-nocheck",
         nullptr,
         3},
    };
    for (const auto& c : cases) {
        std::string served;
        for (const Published& list : c.served) served += std::string(" ") + list.first + ":" + list.second;
        SCOPED_TRACE(std::string(c.response) + " judged " + std::to_string(c.judged) + ", served" + served);
        const X509Certificate good = Cert(c.leaf);
        const std::string base = "openssl ocsp -respin " + Chain(c.response) + " -CAfile " + Chain("root.pem") +
                                 " -issuer " + Chain("inter.pem") + " -cert " + Chain(std::string(c.leaf) + ".pem");
        const std::string now = RunCommand(base + " 2>&1");
        EXPECT_EQ(now.find("Response verify OK") != std::string::npos, c.verifiesNow) << now;
        if (c.judged != 0) {
            const std::string then = RunCommand(base + " -attime " + std::to_string(c.judged) + " 2>&1");
            EXPECT_NE(then.find("Response verify OK"), std::string::npos) << then;
            EXPECT_NE(then.find(Chain(std::string(c.leaf) + ".pem") + ": good"), std::string::npos) << then;
        }
        for (const char* response : c.stored) {
            const std::string out =
                RunCommand("openssl ocsp -respin " + Chain(response) + " -CAfile " + Chain("root.pem") + " -issuer " +
                           Chain("inter.pem") + " -cert " + Chain(std::string(c.leaf) + ".pem") + " -attime " +
                           std::to_string(kT) + " 2>&1");
            EXPECT_NE(out.find(Chain(std::string(c.leaf) + ".pem") + ": good"), std::string::npos) << out;
        }
        if (c.responder != nullptr) {
            const std::string list = c.responderCrl != nullptr ? " -CRLfile " + Chain(c.responderCrl) : "";
            EXPECT_EQ(OpensslVerify("-attime " + std::to_string(kT) + " -crl_check -purpose any -CAfile " +
                                    Chain("root.pem") + " -untrusted " + Chain("inter.pem") + list + " " +
                                    Chain(std::string(c.responder) + ".pem")),
                      c.responderOpenssl)
                << c.responder;
        }
        const bool withLists = !c.lists.empty() || !c.served.empty();
        std::vector<const char*> answers = c.lists;
        answers.insert(answers.end(), c.stored.begin(), c.stored.end());
        auto isResponse = [](const std::string& name) { return name.compare(name.size() - 4, 4, ".der") == 0; };
        for (const unsigned int buildMode : {0x5u, 0x7u})
            for (const std::vector<const char*>& order : Orders(answers)) {
                SCOPED_TRACE(OrderText(order) + ", build mode " + std::to_string(buildMode));
                Pki pki;
                FixedClient client;
                client.response = Ocsp(c.response);
                ByPoint lists;
                for (const Published& list : c.served) {
                    if (std::string(list.second) == kDownloadFails)
                        lists.failing.emplace_back(list.first);
                    else
                        lists.published.emplace_back(list.first, Crl(list.second));
                }
                for (const char* answer : order) {
                    if (isResponse(answer))
                        pki.extra.AddOcspResponse(Ocsp(answer));
                    else
                        pki.extra.AddCrl(Crl(answer));
                }
                pki.policy.OcspClient = &client;
                pki.policy.CrlClient = &lists;
                pki.policy.ChainBuildMode = buildMode;
                pki.policy.RevocationMode = withLists ? X509ChainPolicy::revOcspOrCrl : X509ChainPolicy::revOcsp;
                pki.policy.RevocationOption = 1;
                X509Chain chain(&pki.policy);
                EXPECT_EQ(Outcome([&] { chain.Build(&good, c.judged); }), c.ours);
                if (!withLists || c.judged != kT) continue;
                // The long-term build, the response and the stored lists
                // proven at the judged time, the client asked as before.
                SCOPED_TRACE("long-term");
                ValidationDataStore proofs;
                const X509Certificate inter = Cert("inter");
                proofs.AddCertificate(&good, kT);
                proofs.AddCertificate(&inter, 1609459200);  // 2021-01-01
                std::vector<std::unique_ptr<X509Crl>> proven;
                std::vector<std::unique_ptr<QOROcsp2Lib::OcspResponse>> provenResponses;
                std::vector<const char*> stored{"root.crl.pem"};
                stored.insert(stored.end(), order.begin(), order.end());
                if (c.stored.empty()) stored.push_back(c.response);
                for (const char* answer : stored) {
                    if (isResponse(answer)) {
                        provenResponses.emplace_back(new QOROcsp2Lib::OcspResponse(Ocsp(answer)));
                        proofs.AddOcsp(provenResponses.back().get(), kT);
                        continue;
                    }
                    proven.emplace_back(new X509Crl(Crl(answer)));
                    proofs.AddCrl(proven.back().get(), kT);
                }
                pki.policy.RevocationMode = X509ChainPolicy::revCrl;
                pki.policy.RevocationOption = 2;
                X509Chain longTerm(&pki.policy);
                EXPECT_EQ(Outcome([&] { longTerm.BuildWithPOE(&good, kT, &proofs); }), c.ours);
            }
    }
}

TEST(ChainOcspTest, RevocationInAnAnswerBesideTheChosenCrlWins) {
    // The CRL (issued yesterday, revoking nothing) is older than the
    // responses (made now), so it is the one judged; an accepted response
    // that says revoked still wins, a response with several answers
    // included, and with CRLs preferred the responses at hand are read too.
    const struct {
        const char* response;
        bool preferCrl;
    } cases[] = {{"ocsp-revoked.der", false},
                 {"ocsp-multi.der", false},
                 {"ocsp-revoked.der", true},
                 // Superseded, or from a responder whose certificate has
                 // expired since: the revocation it dates still holds.
                 {"ocsp-revoked-stale.der", false},
                 {"ocsp-revoked-stale.der", true},
                 {"ocsp-revoked-shortresp.der", false},
                 // Produced before its responder's notBefore (the
                 // responder's clock behind), authentic now.
                 {"ocsp-revoked-lateresp.der", false},
                 {"ocsp-revoked-lateresp.der", true}};
    const X509Certificate revoked = Cert("revoked"), good = Cert("good");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.response) + (c.preferCrl ? " preferring CRLs" : ""));
        Pki pki;
        pki.policy.RevocationMode = X509ChainPolicy::revOcspOrCrl;
        pki.policy.RevocationOption = 1;
        pki.policy.PreferCrl = c.preferCrl;
        pki.extra.AddCrl(Crl("unaware.crl.pem"));
        {
            X509Chain chain(&pki.policy);
            EXPECT_EQ(Outcome([&] { chain.Build(&revoked, 0); }), 0) << "the CRL alone says good";
        }
        pki.extra.AddOcspResponse(Ocsp(c.response));
        X509Chain chain(&pki.policy);
        EXPECT_EQ(Outcome([&] { chain.Build(&revoked, 0); }), CryptException::Revoked);
        ASSERT_EQ(chain.GetElements().GetSize(), 3u);
        X509Chain other(&pki.policy);
        EXPECT_EQ(Outcome([&] { other.Build(&good, 0); }), 0);
    }
}

TEST(ChainJudgementTest, CrlJudgementEdges) {
    X509ChainPolicy policy;
    X509Chain chain(&policy);
    const X509Certificate revoked = Cert("revoked"), good = Cert("good");
    const X509Crl crl = Crl("inter.crl.pem");
    const CautionPeriod none{0, 0, 0, 0};
    const long revokedAt = 1654041600;  // 2022-06-01
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&revoked, crl, revokedAt - 1, none); }), 0);
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&revoked, crl, revokedAt, none); }), CryptException::Revoked);
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&good, crl, kT, none); }), 0);
    // Checked at or after the CRL's nextUpdate (2030-01-01), which is still
    // to come: at that very second openssl already finds the list expired.
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&good, crl, 1893456001, none); }),
              CryptException::CautionPeriodApplied);
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&good, crl, 1893456000, none); }),
              CryptException::CautionPeriodApplied);
    // A caution period that reaches past nextUpdate makes the CRL stale too.
    EXPECT_EQ(Outcome([&] {
                  chain.VerifyCertCrl(&good, crl, 1893456000 - 3600, CautionPeriod{0, 0, 2, 0});
              }),
              CryptException::CautionPeriodApplied);
    // The future leaf (from 2024) cannot be judged by a CRL of 2022.
    const X509Certificate future = Cert("future");
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&future, crl, kT, none); }), CryptException::CrlNotTimeValid);
    // An entry that takes the certificate off the list (a delta's
    // removeFromCRL) is no revocation, as OpenSSL reads it: the list is
    // judged as one that does not name it, fresh or stale.
    const X509Crl removal = Crl("delta-release-good.crl.pem");
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&good, removal, kT, none); }), 0);
    EXPECT_EQ(Outcome([&] { chain.VerifyCertCrl(&good, removal, 1893456000, none); }),
              CryptException::CautionPeriodApplied);
}

// A list judged at the very second of its nextUpdate has expired, as
// openssl reads it (X509_cmp_time: equal counts as past): it cannot say
// "not revoked" then, one second earlier it can.
TEST(ChainJudgementTest, ListExpiresAtItsNextUpdate) {
    const long nextUpdate = 1672527600;  // inter-expired.crl.pem: 2022-12-31 23:00
    for (const auto& [at, openssl, ours] : std::vector<std::tuple<long, int, int>>{
             {nextUpdate - 1, 0, 0}, {nextUpdate, 12, CryptException::RevocationUnknown}}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(OpensslVerify("-attime " + std::to_string(at) + " -crl_check -purpose smimesign -CAfile " +
                                Chain("root.pem") + " -untrusted " + Chain("inter.pem") + " -CRLfile " +
                                Chain("inter-expired.crl.pem") + " " + Chain("good.pem")),
                  openssl);
        Pki pki;
        pki.extra.AddCrl(Crl("inter-expired.crl.pem"));
        pki.policy.RevocationOption = 1;
        X509Chain chain(&pki.policy);
        const X509Certificate good = Cert("good");
        const long time = at;
        EXPECT_EQ(Outcome([&] { chain.Build(&good, time); }), ours);
    }
}

TEST(ChainJudgementTest, UnreadableEntryCountsAsRevoked) {
    // The revoked entry's date "220601000000Z" becomes "22060100000?Z": the
    // issuer listed the certificate, so it is not judged good.
    std::string der = RunCommand("openssl crl -in " + Chain("inter.crl.pem") + " -outform DER 2>/dev/null");
    const size_t at = der.find("220601000000Z");
    ASSERT_NE(at, std::string::npos);
    der[at + 11] = '?';
    X509Crl crl(reinterpret_cast<const unsigned char*>(der.data()), static_cast<long>(der.size()));
    X509ChainPolicy policy;
    X509Chain chain(&policy);
    const X509Certificate revoked = Cert("revoked");
    ASSERT_TRUE(crl.IsPresent(revoked));
    EXPECT_EQ(Outcome([&] {
                  chain.VerifyCertCrl(&revoked, crl, kT, CautionPeriod{0, 0, 0, 0});
              }),
              CryptException::Revoked);
}

TEST(ChainPolicyTest, DefaultsAndCautionPeriods) {
    X509ChainPolicy p;
    EXPECT_EQ(p.RevocationOption, 2);
    EXPECT_EQ(p.RevocationMode, 0);
    EXPECT_EQ(p.ChainBuildMode, 5u);
    EXPECT_EQ(p.GetPurpose(), 4);
    EXPECT_EQ(p.MaxDepth, -1);
    EXPECT_EQ(p.OcspMaxAge, -1);
    for (int purpose : {10, -1}) {
        p.SetPurpose(purpose);
        EXPECT_EQ(p.GetPurpose(), 4);
    }
    p.SetPurpose(9);
    EXPECT_EQ(p.GetPurpose(), 9);
    p.SetCautionPeriod("aa", CautionPeriod{4, 3, 2, 1});
    p.SetCautionPeriod("aa", CautionPeriod{9, 9, 9, 9});
    EXPECT_EQ(p.GetCautionPeriod("aa").Length(), 86400u + 2 * 3600 + 3 * 60 + 4);
    EXPECT_EQ(p.GetCautionPeriod("bb").Length(), 0u);
    // Periods whose sum exceeds 32 bits are clamped, never wrapped short.
    struct {
        CautionPeriod period;
        uint32_t length;
    } cases[] = {
        {{0, 0, 0, 49711}, UINT32_MAX},  // 49711 days = 2^32 + 63104 s
        {{UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX}, UINT32_MAX},
        {{UINT32_MAX, 0, 0, 0}, UINT32_MAX},
        {{0, 0, 0, 49710}, 49710u * 86400u},
    };
    for (const auto& c : cases) EXPECT_EQ(c.period.Length(), c.length);
    EXPECT_EQ(CautionPeriod({0, 0, 0, 49711}).AddTo(1000), 1000 + static_cast<time_t>(UINT32_MAX));
}

// ---- proof-of-existence validation ----

TEST(ChainPoeTest, IntermediateRevokedAtR) {
    struct Case {
        const char* what;
        const char* leaf;
        long leafPoe;
        std::vector<std::pair<const char*, long>> crls;
        long time;
        int code;
        time_t usedThisUpdate;  // of the CRL kept for the leaf (-1 any, -2 an OCSP response kept instead)
    } cases[] = {
        {"CRL known before R", "good", kFeb2023, {{"inter-early.crl.pem", kMar2023}}, kFeb2023, 0, 1677628800},
        {"CRL known after R is dropped for one known before",
         "good",
         kFeb2023,
         {{"inter-late.crl.pem", kSep2023}, {"inter-early.crl.pem", kMar2023}},
         kFeb2023,
         0,
         1677628800},
        {"only a CRL known after R",
         "good",
         kFeb2023,
         {{"inter-late.crl.pem", kSep2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"leaf known only after R",
         "good",
         kJul2023,
         {{"inter-early.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::PoeAfterIssuerRevocation,
         0},
        {"validated after R",
         "good",
         kFeb2023,
         {{"inter-early.crl.pem", kMar2023}},
         kJul2023,
         CryptException::Revoked,
         0},
        {"leaf itself revoked",
         "revoked",
         kFeb2023,
         {{"inter-early.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"leaf without POE window in its issuer",
         "good",
         1546300800,
         {{"inter-early.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::ChainError,
         0},
        // The lists ordinary builds refuse (openssl: 44, 3, 36) answer for
        // nothing here either; those that cover the leaf revoke it.
        {"revoked leaf, CRL of CA certificates only",
         "revoked",
         kFeb2023,
         {{"scope-onlyca.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, CRL of end entities only",
         "revoked",
         kFeb2023,
         {{"scope-onlyuser.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, CRL of some reasons only",
         "revoked",
         kFeb2023,
         {{"scope-somereasons.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, CRL of some reasons beside an older complete list",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"scope-somereasons.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        // Every genuine answer at hand is read: an older list from before
        // the revocation hides neither a newer one nor an OCSP response.
        {"revoked leaf, a list from before the revocation beside the newer one",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"inter.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, OCSP revoked beside an older list",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"ocsp-revoked.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        // A revocation an authentic response dates before the time holds
        // once the response is superseded or its responder's certificate
        // has expired, beside an older list or alone; appending the older
        // list never turns it good.
        {"revoked leaf, superseded OCSP revoked beside an older list",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"ocsp-revoked-stale.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, expired responder's OCSP revoked beside an older list",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"ocsp-revoked-shortresp.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        // A revoking answer whose responder's clock ran behind (produced
        // before its certificate's notBefore), authentic at the time; and an
        // authentic list entry once its list has expired, unless it only
        // holds the certificate.
        {"revoked leaf, late responder's OCSP revoked beside an older list",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"ocsp-revoked-lateresp.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, an expired newer list beside an older current one",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"inter-expired.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, an expired newer list on hold beside an older current one",
         "revoked",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023}, {"inter-expired-hold.crl.pem", kMar2023}},
         kFeb2023,
         0,
         1651363200},
        // A hold is released by the newest authentic answer: a later list
        // that no longer names the certificate, a delta of the holding list
        // that takes it off, a later "good"; not by an older one.
        {"good leaf held", "good", kFeb2023, {{"hold-good.crl.pem", kMar2023}}, kFeb2023, CryptException::Revoked, 0},
        {"good leaf held, released by a later list",
         "good",
         kFeb2023,
         {{"hold-good.crl.pem", kMar2023}, {"released-good.crl.pem", kMar2023}},
         kFeb2023,
         0,
         -1},
        {"good leaf held, released by its delta",
         "good",
         kFeb2023,
         {{"hold-good.crl.pem", kMar2023}, {"delta-release-good.crl.pem", kMar2023}},
         kFeb2023,
         0,
         -1},
        {"good leaf held, released by a later good",
         "good",
         kFeb2023,
         {{"hold-good.crl.pem", kMar2023}, {"ocsp-good-dec20.der", kMar2023}},
         kFeb2023,
         0,
         -1},
        {"good leaf held, beside an older good",
         "good",
         kFeb2023,
         {{"hold-good.crl.pem", kMar2023}, {"ocsp-good-dec02.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"good leaf held after an older list",
         "good",
         kFeb2023,
         {{"inter.crl.pem", kMar2023}, {"hold-good.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, superseded OCSP revoked alone",
         "revoked",
         kFeb2023,
         {{"ocsp-revoked-stale.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, expired responder's OCSP revoked alone",
         "revoked",
         kFeb2023,
         {{"ocsp-revoked-shortresp.der", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        // An OCSP "good" proves the leaf covered as a complete CRL does:
        // current at the time, proven while its responder's certificate was
        // valid, and before its issuer's revocation.
        {"good leaf, OCSP good alone", "good", kFeb2023, {{"ocsp-good.der", kMar2023}}, kFeb2023, 0, -2},
        {"good leaf, OCSP good of a responder expired since, proven in its validity",
         "good",
         kFeb2023,
         {{"ocsp-good-shortresp.der", 1671062400}},
         kFeb2023,
         0,
         -2},
        {"good leaf, OCSP good proven after its responder expired",
         "good",
         kFeb2023,
         {{"ocsp-good-shortresp.der", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, expired responder's OCSP good proven after it expired",
         "revoked",
         kFeb2023,
         {{"ocsp-revoked-as-good-shortresp.der", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"good leaf, OCSP good superseded before the time",
         "good",
         kFeb2023,
         {{"ocsp-good-stale.der", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"good leaf, only an OCSP good known after R",
         "good",
         kFeb2023,
         {{"ocsp-good.der", kSep2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"good leaf, OCSP good known after R beside one known before",
         "good",
         kFeb2023,
         {{"ocsp-good.der", kSep2023}, {"ocsp-good-shortresp.der", 1671062400}},
         kFeb2023,
         0,
         -2},
        {"good leaf beside every answer",
         "good",
         kFeb2023,
         {{"inter-before.crl.pem", kMar2023},
          {"inter.crl.pem", kMar2023},
          {"scope-somereasons.crl.pem", kMar2023},
          {"ocsp-revoked.der", kMar2023}},
         kFeb2023,
         0,
         -1},
        {"revoked leaf, a list not issued yet",
         "revoked",
         kFeb2023,
         {{"future-empty.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, a list without nextUpdate",
         "revoked",
         kFeb2023,
         {{"nonext.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"good leaf, a list without nextUpdate",
         "good",
         kFeb2023,
         {{"nonext.crl.pem", kMar2023}},
         kFeb2023,
         0,
         1669852800},
        {"revoked leaf, CRL of another partition",
         "dp",
         kFeb2023,
         {{"scope-part2.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, CRL of its partition",
         "dp",
         kFeb2023,
         {{"scope-part2.crl.pem", kMar2023}, {"scope-part1.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked leaf, CRL with an unknown critical extension",
         "revoked",
         kFeb2023,
         {{"scope-critical.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, delta alone",
         "revoked",
         kFeb2023,
         {{"delta-empty.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::RevocationUnknown,
         0},
        {"revoked leaf, delta before its base",
         "revoked",
         kFeb2023,
         {{"delta-empty.crl.pem", kMar2023}, {"base.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"revoked in the delta of an empty base",
         "revoked",
         kFeb2023,
         {{"delta-revoked.crl.pem", kMar2023}, {"base-empty.crl.pem", kMar2023}},
         kFeb2023,
         CryptException::Revoked,
         0},
        {"good beside a delta",
         "good",
         kFeb2023,
         {{"delta-revoked.crl.pem", kMar2023}, {"base-empty.crl.pem", kMar2023}},
         kFeb2023,
         0,
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One verdict in every order of the answers; which CRL proves the
        // leaf covered may follow the order only where several could.
        for (const auto& order : Orders(c.crls)) {
            std::string names;
            for (const auto& answer : order) names += std::string(names.empty() ? "" : ", ") + answer.first;
            SCOPED_TRACE(names);
            PoeCase poe(c.leaf, c.leafPoe);
            for (const auto& answer : order) poe.Add(answer.first, answer.second);
            X509Chain chain(&poe.policy);
            EXPECT_EQ(poe.Run(c.leaf, c.time, chain), c.code);
            if (c.code == 0 && c.usedThisUpdate == -2) {
                // An OCSP "good" proved the leaf covered.
                ASSERT_EQ(chain.GetElements().GetSize(), 3u);
                EXPECT_NE(chain.GetElements()[0].GetOcspResponse(), nullptr);
            } else if (c.code == 0) {
                ASSERT_EQ(chain.GetElements().GetSize(), 3u);
                ASSERT_NE(chain.GetElements()[0].GetCrl(), nullptr);
                if (c.usedThisUpdate >= 0) {
                    EXPECT_EQ(chain.GetElements()[0].GetCrl()->GetThisUpdate(), c.usedThisUpdate);
                }
            }
        }
    }
}

TEST(ChainPoeTest, MissingPoeAndVerifyEntry) {
    PoeCase poe("good", kFeb2023);
    poe.AddCrl("inter-early.crl.pem", kMar2023);
    // Through the certificate: it records the leaf with the verification
    // time as its proof, and the chain stays readable afterwards.
    const X509Certificate good = Cert("good");
    X509Chain* chain = nullptr;
    EXPECT_EQ(Outcome([&] {
                  good.Verify(X509Certificate::cptVerifyChain, kFeb2023, &poe.policy, &poe.store, nullptr, &chain);
              }),
              0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->EnumCertificates().GetSize(), 3u);
    delete chain;
    // The late leaf has no POE in the store.
    X509Chain other(&poe.policy);
    EXPECT_EQ(poe.Run("late", kFeb2023, other), CryptException::PoeNotFound);
    // Without a store where the mode needs one.
    EXPECT_EQ(Outcome([&] {
                  good.Verify(X509Certificate::cptVerifyChain, kFeb2023, &poe.policy, nullptr, nullptr, nullptr);
              }),
              CryptException::InvalidParameter);
}

TEST(ChainCertificateTest, VerifyIssuerAndNames) {
    Pki pki;
    pki.extra.AddCrl(Crl("root.crl.pem"));
    pki.extra.AddCrl(Crl("inter.crl.pem"));
    const X509Certificate good = Cert("good"), expired = Cert("expired"), inter = Cert("inter");
    X509Chain* chain = nullptr;
    EXPECT_EQ(Outcome([&] { good.Verify(X509Certificate::cptVerifyChain, kT, nullptr, &pki.policy, &chain); }), 0);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(chain->GetElements().GetSize(), 3u);
    delete chain;
    // An expired certificate: the period error wins, the issuer's signature is not checked.
    EXPECT_EQ(Outcome([&] { expired.Verify(X509Certificate::cptVerifySignature, kT, nullptr); }),
              CryptException::NotTimeValid);
    EXPECT_EQ(Outcome([&] { good.Verify(X509Certificate::cptVerifyChain, kT, nullptr, nullptr, nullptr); }),
              CryptException::InvalidParameter);
    // A candidate that is not an anchor, or an anchor the path does not reach.
    EXPECT_FALSE(good.IsIssuerCert(inter, kT));
    EXPECT_FALSE(good.IsIssuerCert(Cert("root"), kT));
    EXPECT_TRUE(good.VerifyDN({}, X509Certificate::DNIssuer));
    EXPECT_TRUE(
        good.VerifyDN({{"2.5.4.3", "Pelmora Chain Intermediate"}, {"2.5.4.6", "CZ"}}, X509Certificate::DNIssuer));
    EXPECT_FALSE(good.VerifyDN({{"2.5.4.3", "Pelmora Chain Intermediate"}}, X509Certificate::DNSubject));
    EXPECT_EQ(Outcome([&] { good.VerifyDN({}, static_cast<X509Certificate::DNSource>(2)); }), CryptException::Internal);
}

}  // namespace
