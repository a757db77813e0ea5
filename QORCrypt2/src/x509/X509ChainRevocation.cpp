// The revocation search of a chain build: which CRLs and OCSP responses
// answer for each certificate of a path (from the policy's extra store, its
// clients, or, for proof-of-existence validation, the validation-data
// store), the scope a CRL covers, and the deltas that go with a complete CRL.
#include <openssl/ocsp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <string>

#include "X509ChainSupport.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

namespace chain {

bool CrlSignedBy(X509_CRL* crl, X509* issuer) {
    // Another authority of the same name (a CA after a key rollover, or a
    // list someone else embedded in a signature) says nothing about this
    // issuer's certificates.
    AUTHORITY_KEYID* akid =
        static_cast<AUTHORITY_KEYID*>(X509_CRL_get_ext_d2i(crl, NID_authority_key_identifier, nullptr, nullptr));
    const ASN1_OCTET_STRING* own = X509_get0_subject_key_id(issuer);
    const bool otherKey =
        akid != nullptr && akid->keyid != nullptr && own != nullptr && ASN1_OCTET_STRING_cmp(akid->keyid, own) != 0;
    AUTHORITY_KEYID_free(akid);
    EVP_PKEY* key = otherKey ? nullptr : X509_get0_pubkey(issuer);
    const int verified = key != nullptr ? X509_CRL_verify(crl, key) : 0;
    ERR_clear_error();
    return verified > 0;
}

bool UnhandledCriticalCrlExtension(const X509_CRL* crl) {
    static const int handled[] = {NID_authority_key_identifier,   NID_issuer_alt_name, NID_crl_number, NID_delta_crl,
                                  NID_issuing_distribution_point, NID_freshest_crl};
    static const int handledEntry[] = {NID_crl_reason, NID_invalidity_date, NID_certificate_issuer};
    auto listed = [](const X509_EXTENSION* ext, const int* first, const int* last) {
        const int nid = OBJ_obj2nid(X509_EXTENSION_get_object(const_cast<X509_EXTENSION*>(ext)));
        return std::find(first, last, nid) != last;
    };
    for (int i = 0; i < X509_CRL_get_ext_count(crl); ++i) {
        const X509_EXTENSION* ext = X509_CRL_get_ext(crl, i);
        if (X509_EXTENSION_get_critical(ext) && !listed(ext, std::begin(handled), std::end(handled))) return true;
    }
    STACK_OF(X509_REVOKED)* entries = X509_CRL_get_REVOKED(const_cast<X509_CRL*>(crl));
    for (int i = 0; i < sk_X509_REVOKED_num(entries); ++i) {
        const X509_REVOKED* entry = sk_X509_REVOKED_value(entries, i);
        for (int j = 0; j < X509_REVOKED_get_ext_count(entry); ++j) {
            const X509_EXTENSION* ext = X509_REVOKED_get_ext(entry, j);
            if (X509_EXTENSION_get_critical(ext) && !listed(ext, std::begin(handledEntry), std::end(handledEntry)))
                return true;
        }
    }
    return false;
}

namespace {

struct IdpFree {
    void operator()(ISSUING_DIST_POINT* p) const { ISSUING_DIST_POINT_free(p); }
};
struct DistPointsFree {
    void operator()(STACK_OF(DIST_POINT)* p) const { sk_DIST_POINT_pop_free(p, DIST_POINT_free); }
};

// Whether two distribution point names share a name: two general-name
// lists share an entry, or a name relative to the CRL issuer (already
// completed to a directory name) equals the other's directory name.
bool DistPointNamesMeet(const DIST_POINT_NAME* a, const DIST_POINT_NAME* b) {
    if (a->type == 1 || b->type == 1) {
        if (a->type == 1 && b->type == 1)
            return a->dpname != nullptr && b->dpname != nullptr && X509_NAME_cmp(a->dpname, b->dpname) == 0;
        const X509_NAME* name = a->type == 1 ? a->dpname : b->dpname;
        const GENERAL_NAMES* names = a->type == 1 ? b->name.fullname : a->name.fullname;
        if (name == nullptr) return false;
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
            if (g->type == GEN_DIRNAME && X509_NAME_cmp(name, g->d.directoryName) == 0) return true;
        }
        return false;
    }
    for (int i = 0; i < sk_GENERAL_NAME_num(a->name.fullname); ++i)
        for (int j = 0; j < sk_GENERAL_NAME_num(b->name.fullname); ++j)
            if (GENERAL_NAME_cmp(sk_GENERAL_NAME_value(a->name.fullname, i),
                                 sk_GENERAL_NAME_value(b->name.fullname, j)) == 0)
                return true;
    return false;
}

// Whether the certificate names the CRL's distribution point among its own.
bool CertificateInPartition(X509* cert, X509_CRL* crl, DIST_POINT_NAME* partition) {
    if (DIST_POINT_set_dpname(partition, X509_CRL_get_issuer(crl)) != 1) return false;
    int critical = -1;
    std::unique_ptr<STACK_OF(DIST_POINT), DistPointsFree> points(
        static_cast<STACK_OF(DIST_POINT)*>(X509_get_ext_d2i(cert, NID_crl_distribution_points, &critical, nullptr)));
    ERR_clear_error();
    for (int i = 0; i < sk_DIST_POINT_num(points.get()); ++i) {
        DIST_POINT* point = sk_DIST_POINT_value(points.get(), i);
        // A point that names another CRL issuer belongs to an indirect CRL.
        if (point->distpoint == nullptr || point->CRLissuer != nullptr) continue;
        if (DIST_POINT_set_dpname(point->distpoint, X509_get_issuer_name(cert)) != 1) continue;
        if (DistPointNamesMeet(point->distpoint, partition)) return true;
    }
    return false;
}

}  // namespace

const wchar_t* CrlOutOfScope(X509_CRL* crl, X509* cert, bool toRevoke) {
    if (UnhandledCriticalCrlExtension(crl)) return L"an unknown critical extension";
    int critical = -1;
    std::unique_ptr<ISSUING_DIST_POINT, IdpFree> idp(static_cast<ISSUING_DIST_POINT*>(
        X509_CRL_get_ext_d2i(crl, NID_issuing_distribution_point, &critical, nullptr)));
    ERR_clear_error();
    if (!idp) return critical == -1 ? nullptr : L"an unreadable issuing distribution point";
    if (idp->onlyattr > 0) return L"attribute certificates only";
    if (idp->onlyuser > 0 && idp->onlyCA > 0) return L"an issuing distribution point that excludes everything";
    const bool ca = (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
    if (ca && idp->onlyuser > 0) return L"end-entity certificates only";
    if (!ca && idp->onlyCA > 0) return L"CA certificates only";
    // A CRL for some reasons alone cannot say a certificate is not revoked
    // for the others.
    if (idp->onlysomereasons != nullptr && !toRevoke) return L"some revocation reasons only";
    if (idp->indirectCRL > 0) return L"an indirect CRL";
    if (idp->distpoint != nullptr && !CertificateInPartition(cert, crl, idp->distpoint))
        return L"another distribution point";
    return nullptr;
}

bool IsDeltaCrl(const X509_CRL* crl) { return X509_CRL_get_ext_by_NID(crl, NID_delta_crl, -1) >= 0; }

bool CrlNotYetIssued(const X509_CRL* crl, time_t time) {
    time_t thisUpdate = 0;
    if (!Asn1TimeToTimeT(X509_CRL_get0_lastUpdate(crl), thisUpdate)) return true;
    const time_t now = CryptUtils::GetCurrentTimeUTC();
    return thisUpdate > std::max(now, time) + kClockSkew;
}

bool CrlCurrentAt(const X509_CRL* crl, time_t time, bool byThisUpdate) {
    const ASN1_TIME* edge = byThisUpdate ? X509_CRL_get0_lastUpdate(crl) : X509_CRL_get0_nextUpdate(crl);
    if (edge == nullptr) return !byThisUpdate;
    return CmpTime(edge, time) > 0;
}

namespace {

struct IntegerFree {
    void operator()(ASN1_INTEGER* p) const { ASN1_INTEGER_free(p); }
};
typedef std::unique_ptr<ASN1_INTEGER, IntegerFree> IntegerPtr;

IntegerPtr CrlInteger(X509_CRL* crl, int nid) {
    IntegerPtr value(static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, nid, nullptr, nullptr)));
    ERR_clear_error();
    return value;
}

// Whether both CRLs carry the extension with the same value, or neither.
bool SameExtension(X509_CRL* a, X509_CRL* b, int nid) {
    const int ia = X509_CRL_get_ext_by_NID(a, nid, -1), ib = X509_CRL_get_ext_by_NID(b, nid, -1);
    if (ia < 0 || ib < 0) return ia < 0 && ib < 0;
    return ASN1_OCTET_STRING_cmp(X509_EXTENSION_get_data(X509_CRL_get_ext(a, ia)),
                                 X509_EXTENSION_get_data(X509_CRL_get_ext(b, ib))) == 0;
}

}  // namespace

bool DeltaFitsBase(X509_CRL* delta, X509_CRL* base) {
    if (!IsDeltaCrl(delta) || IsDeltaCrl(base)) return false;
    if (X509_NAME_cmp(X509_CRL_get_issuer(delta), X509_CRL_get_issuer(base)) != 0) return false;
    if (!SameExtension(delta, base, NID_authority_key_identifier) ||
        !SameExtension(delta, base, NID_issuing_distribution_point))
        return false;
    const IntegerPtr baseNumber = CrlInteger(delta, NID_delta_crl);
    const IntegerPtr deltaNumber = CrlInteger(delta, NID_crl_number);
    const IntegerPtr completeNumber = CrlInteger(base, NID_crl_number);
    if (!baseNumber || !deltaNumber || !completeNumber) return false;
    return ASN1_INTEGER_cmp(baseNumber.get(), completeNumber.get()) <= 0 &&
           ASN1_INTEGER_cmp(deltaNumber.get(), completeNumber.get()) > 0;
}

time_t CrlRevocationTime(const X509Crl& crl, const X509Certificate& cert, time_t time) {
    X509CrlItem item;
    try {
        if (!crl.GetCrlItem(cert, item)) return 0;
    } catch (const qorstd::QORException&) {
        return time > 0 ? time : 1;
    }
    // An entry that takes the certificate off the list (a delta's
    // removeFromCRL) says it is not revoked, as OpenSSL reads it.
    if (item.GetReason() == kRemoveFromCrl) return 0;
    const time_t at = item.GetRevocationTime();
    if (at > time) return 0;
    // A hold is no revocation: it counts only while its list is current
    // (and, in a judgement over several answers, until a newer one
    // releases it).
    if (item.GetReason() == kCertificateHold && crl.GetNextUpdate() != 0 && crl.GetNextUpdate() < time) return 0;
    return at > 0 ? at : (time > 0 ? time : 1);
}

std::vector<const QOROcsp2Lib::OcspSingleResponse*> SinglesFor(const QOROcsp2Lib::OcspResponse& response, X509* cert,
                                                               X509* issuer) {
    std::vector<const QOROcsp2Lib::OcspSingleResponse*> out;
    const auto& singles = response.GetSingleResponses();
    if (cert == nullptr || singles.GetSize() == 0) return out;
    if (issuer != nullptr) {
        const QOROcsp2Lib::OcspCertificate own(cert), by(issuer);
        for (size_t i = 0; i < singles.GetSize(); ++i)
            if (singles[i].Names(own, by)) out.push_back(&singles[i]);
        return out;
    }
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    for (size_t i = 0; i < singles.GetSize() && serial != nullptr; ++i)
        if (singles[i].GetSerialNumber() != nullptr && BN_cmp(singles[i].GetSerialNumber(), serial) == 0)
            out.push_back(&singles[i]);
    BN_free(serial);
    return out;
}

time_t OcspRevocationTime(const QOROcsp2Lib::OcspResponse& response, X509* cert, X509* issuer, time_t time) {
    time_t earliest = 0;
    for (const QOROcsp2Lib::OcspSingleResponse* single : SinglesFor(response, cert, issuer)) {
        if (single->GetCertStatus() != 1 || single->GetRevocationTime() > time) continue;
        const time_t at = single->GetRevocationTime() > 0 ? single->GetRevocationTime() : (time > 0 ? time : 1);
        if (earliest == 0 || at < earliest) earliest = at;
    }
    return earliest;
}

namespace {

bool EntryReason(const X509Crl& crl, const X509Certificate& cert, int reason) {
    X509CrlItem item;
    try {
        return crl.GetCrlItem(cert, item) && item.GetReason() == reason;
    } catch (const qorstd::QORException&) {
        return false;
    }
}

}  // namespace

bool CrlHolds(const X509Crl& crl, const X509Certificate& cert) { return EntryReason(crl, cert, kCertificateHold); }

bool CrlTakesOff(const X509Crl& crl, const X509Certificate& cert) { return EntryReason(crl, cert, kRemoveFromCrl); }

namespace {

struct BasicRespFree {
    void operator()(OCSP_BASICRESP* p) const { OCSP_BASICRESP_free(p); }
};

// The certificate that signed the response, found as a verifier finds it:
// among the certificates it carries, or the issuer itself. Null when none.
X509* OcspSigner(const QOROcsp2Lib::OcspResponse& response, X509* issuer,
                 std::unique_ptr<OCSP_BASICRESP, BasicRespFree>& basic) {
    QOROcsp2Lib::OcspArray<unsigned char> der;
    try {
        der = response.GetBasicResponse();
    } catch (const QOROcsp2Lib::OcspException&) {
        return nullptr;
    }
    const unsigned char* p = der.GetData();
    basic.reset(d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(der.GetSize())));
    if (!basic) {
        ERR_clear_error();
        return nullptr;
    }
    STACK_OF(X509)* extra = sk_X509_new_null();
    X509* signer = nullptr;
    if (extra != nullptr && sk_X509_push(extra, issuer) > 0 && OCSP_resp_get0_signer(basic.get(), &signer, extra) != 1)
        signer = nullptr;
    sk_X509_free(extra);
    ERR_clear_error();
    return signer;
}

// Whether `crl` shows that the delegated responder `responder` of `issuer`
// stands at `time`: an authentic complete list of the issuer that applies
// to it (its distribution point's, or a full one), issued while it was
// certified and current at `time`. Whether the list names it is the
// caller's question.
bool ShowsResponderStanding(const X509Crl& crl, const X509Certificate& responder, X509* issuer, time_t time) {
    X509_CRL* x = crl.GetX509Crl();
    if (x == nullptr || IsDeltaCrl(x) || X509_NAME_cmp(X509_CRL_get_issuer(x), X509_get_subject_name(issuer)) != 0)
        return false;
    const time_t thisUpdate = crl.GetThisUpdate(), nextUpdate = crl.GetNextUpdate();
    if (thisUpdate <= 0 || thisUpdate > time || (nextUpdate != 0 && nextUpdate <= time)) return false;
    if (thisUpdate <= responder.GetNotBefore() || thisUpdate > responder.GetNotAfter()) return false;
    if (CrlOutOfScope(x, responder.GetX509(), false) != nullptr) return false;
    return CrlSignedBy(x, issuer);
}

// Whether the response was signed by the issuer itself, or by a delegated
// responder whose standing at `time` is shown. A responder that one of the
// issuer's lists names (a revoked responder speaks for nobody, and one
// listed at all is not trusted to release a hold), or whose signer cannot
// be found, never stands. Any other stands only on positive evidence: one
// of the lists shows it (ShowsResponderStanding), or its certificate says
// it is not to be checked (id-pkix-ocsp-nocheck). A list that could not be
// had, or one that is forged, expired or for other certificates, shows
// nothing. The lists are those of the certificate, `crls`, and those that
// apply to the responder itself, `responderCrls`: a list for another part
// of the issuer's certificates, or one older than the certificate spoken
// of, still speaks for the responder.
bool ResponderStands(const QOROcsp2Lib::OcspResponse& response, const std::vector<X509Crl>& crls,
                     const std::vector<X509Crl>& responderCrls, X509* issuer, time_t time) {
    if (issuer == nullptr) return false;
    std::unique_ptr<OCSP_BASICRESP, BasicRespFree> basic;
    X509* signer = OcspSigner(response, issuer, basic);
    if (signer == nullptr) return false;
    if (X509_cmp(signer, issuer) == 0) return true;
    const X509Certificate responder(signer, X509Certificate::Shared());
    bool shown = X509_get_ext_by_NID(signer, NID_id_pkix_OCSP_noCheck, -1) >= 0;
    for (const std::vector<X509Crl>* lists : {&crls, &responderCrls}) {
        for (const X509Crl& crl : *lists) {
            X509CrlItem item;
            try {
                if (crl.GetCrlItem(responder, item) && item.GetReason() != kRemoveFromCrl) return false;
            } catch (const qorstd::QORException&) {
                return false;
            }
            shown = shown || ShowsResponderStanding(crl, responder, issuer, time);
        }
    }
    return shown;
}

// Whether an answer dated `at`, current until `until` (0: no end), speaks
// after a hold dated `heldAt` and by `time`: issued after the hold and
// not after the judged time (a later one would say nothing of the
// certificate at that time), and still current then.
bool ReleasesAt(time_t at, time_t until, time_t heldAt, time_t time) {
    return at > heldAt && at <= time && (until == 0 || until > time);
}

// Whether a newer answer than the hold one dated `heldAt`, among those that
// count on their own, says the certificate is not revoked: a complete list
// of the issuer current at `time` that covers it and no longer names it (or
// takes it off), a delta of the holding list (`heldIn`, when the hold is a
// list's) that takes it off with removeFromCRL, or a "good" from a
// responder whose standing the issuer's lists (`crls`, and the releasers'
// lists for their responders) show and none of them denies.
bool HoldReleased(time_t heldAt, const X509Crl* heldIn, const std::vector<X509Crl>& crls, const Releasers& releasers,
                  const X509Certificate& cert, X509* issuer, time_t time) {
    for (const X509Crl& crl : releasers.crls) {
        X509_CRL* x = crl.GetX509Crl();
        if (x == nullptr || !ReleasesAt(crl.GetThisUpdate(), crl.GetNextUpdate(), heldAt, time)) continue;
        X509CrlItem item;
        bool listed = false;
        try {
            listed = crl.GetCrlItem(cert, item);
        } catch (const qorstd::QORException&) {
            continue;
        }
        if (IsDeltaCrl(x)) {
            // A delta speaks only beside its base, and OpenSSL reads it only
            // where the base names where its deltas are.
            X509_CRL* base = heldIn != nullptr ? heldIn->GetX509Crl() : nullptr;
            if (base == nullptr || !DeltaFitsBase(x, base)) continue;
            if (X509_CRL_get_ext_by_NID(base, NID_freshest_crl, -1) < 0 &&
                X509_get_ext_by_NID(cert.GetX509(), NID_freshest_crl, -1) < 0)
                continue;
            if (listed && item.GetReason() == kRemoveFromCrl) return true;
            continue;
        }
        if (CrlOutOfScope(x, cert.GetX509(), false) != nullptr) continue;
        if (!listed || item.GetReason() == kRemoveFromCrl) return true;
    }
    for (const QOROcsp2Lib::OcspResponse& response : releasers.responses) {
        // A response that itself holds or revokes the certificate is read as
        // OpenSSL reads some of its singles ("revoked"): its "good" beside
        // that releases nothing, its own hold included.
        if (OcspReportsRevoked(response, cert.GetX509(), issuer, time)) continue;
        bool releases = false;
        for (const QOROcsp2Lib::OcspSingleResponse* single : SinglesFor(response, cert.GetX509(), issuer))
            releases = releases || (single->GetCertStatus() == 0 &&
                                    ReleasesAt(single->GetThisUpdate(), single->GetNextUpdate(), heldAt, time));
        if (releases && ResponderStands(response, crls, releasers.responderCrls, issuer, time)) return true;
    }
    return false;
}

}  // namespace

RevocationVerdict JudgeRevocation(const std::vector<X509Crl>& crls,
                                  const std::vector<QOROcsp2Lib::OcspResponse>& responses, const Releasers& releasers,
                                  bool covered, const X509Certificate& cert, X509* issuer, time_t time,
                                  time_t* revokedAt) {
    // Every answer is read, and the earliest revocation among them wins:
    // a list or response that says nothing, or "good", never hides one
    // that says "revoked", wherever it stands. A hold alone is reversible:
    // the newest authentic answer about the certificate decides it.
    time_t earliest = 0;
    auto take = [&earliest](time_t at) {
        if (at != 0 && (earliest == 0 || at < earliest)) earliest = at;
    };
    for (const X509Crl& crl : crls) {
        const time_t at = CrlRevocationTime(crl, cert, time);
        if (at != 0 && CrlHolds(crl, cert) &&
            HoldReleased(crl.GetThisUpdate(), &crl, crls, releasers, cert, issuer, time))
            continue;
        take(at);
    }
    for (const QOROcsp2Lib::OcspResponse& response : responses) {
        for (const QOROcsp2Lib::OcspSingleResponse* single : SinglesFor(response, cert.GetX509(), issuer)) {
            if (single->GetCertStatus() != 1 || single->GetRevocationTime() > time) continue;
            if (single->GetRevocationReason() == kCertificateHold &&
                HoldReleased(single->GetThisUpdate(), nullptr, crls, releasers, cert, issuer, time))
                continue;
            take(single->GetRevocationTime() > 0 ? single->GetRevocationTime() : (time > 0 ? time : 1));
        }
    }
    if (revokedAt != nullptr) *revokedAt = earliest;
    if (earliest != 0) return RevocationVerdict::Revoked;
    return covered ? RevocationVerdict::Good : RevocationVerdict::Unknown;
}

bool HoldReleasedBy(const X509Crl& crl, const QOROcsp2Lib::OcspResponse& response, const std::vector<X509Crl>& crls,
                    const std::vector<X509Crl>& responderCrls, const X509Certificate& cert, X509* issuer, time_t time) {
    Releasers releasers;
    releasers.responses.push_back(response);
    releasers.responderCrls = responderCrls;
    return CrlHolds(crl, cert) && HoldReleased(crl.GetThisUpdate(), &crl, crls, releasers, cert, issuer, time);
}

bool AnyHold(const std::vector<X509Crl>& crls, const std::vector<QOROcsp2Lib::OcspResponse>& responses,
             const X509Certificate& cert, X509* issuer) {
    for (const X509Crl& crl : crls)
        if (CrlHolds(crl, cert)) return true;
    for (const QOROcsp2Lib::OcspResponse& response : responses)
        for (const QOROcsp2Lib::OcspSingleResponse* single : SinglesFor(response, cert.GetX509(), issuer))
            if (single->GetCertStatus() == 1 && single->GetRevocationReason() == kCertificateHold) return true;
    return false;
}

std::vector<X509Certificate> DelegatedResponders(const std::vector<QOROcsp2Lib::OcspResponse>& responses,
                                                 X509* issuer) {
    std::vector<X509Certificate> out;
    if (issuer == nullptr) return out;
    for (const QOROcsp2Lib::OcspResponse& response : responses) {
        std::unique_ptr<OCSP_BASICRESP, BasicRespFree> basic;
        X509* signer = OcspSigner(response, issuer, basic);
        if (signer == nullptr || X509_cmp(signer, issuer) == 0) continue;
        bool known = false;
        for (const X509Certificate& seen : out) known = known || X509_cmp(seen.GetX509(), signer) == 0;
        if (!known) out.emplace_back(signer, X509Certificate::Shared());
    }
    return out;
}

bool SameResponse(const QOROcsp2Lib::OcspResponse& a, const QOROcsp2Lib::OcspResponse& b) {
    const QOROcsp2Lib::OcspArray<unsigned char> x = a.Encode(), y = b.Encode();
    return x.GetSize() == y.GetSize() && std::equal(x.GetData(), x.GetData() + x.GetSize(), y.GetData());
}

const X509Crl& NewestCrl(const std::vector<X509Crl>& crls) {
    size_t newest = 0;
    for (size_t i = 1; i < crls.size(); ++i) {
        if (crls[i].GetThisUpdate() != crls[newest].GetThisUpdate()) {
            if (crls[i].GetThisUpdate() > crls[newest].GetThisUpdate()) newest = i;
            continue;
        }
        // Two lists of one moment: the choice must not follow their order.
        const qorstd::QORArray<unsigned char> a = crls[i].Export(), b = crls[newest].Export();
        if (std::lexicographical_compare(b.GetData(), b.GetData() + b.GetSize(), a.GetData(),
                                         a.GetData() + a.GetSize()))
            newest = i;
    }
    return crls[newest];
}

const QOROcsp2Lib::OcspResponse& NewestResponse(const std::vector<QOROcsp2Lib::OcspResponse>& responses, X509* cert,
                                                X509* issuer) {
    auto issued = [&](const QOROcsp2Lib::OcspResponse& response) {
        time_t latest = 0;
        for (const QOROcsp2Lib::OcspSingleResponse* single : SinglesFor(response, cert, issuer))
            latest = std::max(latest, single->GetThisUpdate());
        return latest;
    };
    size_t newest = 0;
    time_t newestAt = issued(responses[0]);
    for (size_t i = 1; i < responses.size(); ++i) {
        const time_t at = issued(responses[i]);
        bool later = at > newestAt;
        if (at == newestAt) {
            const QOROcsp2Lib::OcspArray<unsigned char> a = responses[i].Encode(), b = responses[newest].Encode();
            later = std::lexicographical_compare(b.GetData(), b.GetData() + b.GetSize(), a.GetData(),
                                                 a.GetData() + a.GetSize());
        }
        if (later) {
            newest = i;
            newestAt = at;
        }
    }
    return responses[newest];
}

void PushCrlCopy(STACK_OF(X509_CRL)* list, const X509_CRL* crl, const CryptLogger* log, const wchar_t* where) {
    X509_CRL* copy = X509_CRL_dup(crl);
    if (copy == nullptr) {
        if (log) log->ErrorFormat(L"%ls: X509_CRL_dup() failed.", where);
        CryptException::Throw(CryptException::Internal, L"pCrl=NULL");
    }
    if (!sk_X509_CRL_push(list, copy)) {
        X509_CRL_free(copy);
        if (log) log->ErrorFormat(L"%ls: sk_X509_CRL_push() failed.", where);
        CryptException::Throw(CryptException::Internal, L"sk_X509_CRL_push()");
    }
}

}  // namespace chain

using namespace chain;

// ---- lookups in stores ----

void X509Chain::FindRevocationElementsCheckParams(const X509Certificate* certificate, const X509CrlClient* crlClient,
                                                  const X509OcspClient* ocspClient) const {
    const int mode = m_policy->RevocationMode;
    const bool clients = (m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildUseClients) != 0;
    if ((mode == 0 || mode == 2) && clients) {
        if (m_pBuildCtx == nullptr || m_pBuildCtx->pCrls == nullptr)
            CryptException::Throw(CryptException::InvalidParameter, L"m_pBuildCtx->pCrls=NULL");
        if (crlClient == nullptr)
            FailLogged(m_pLog, CryptException::InvalidParameter,
                       L"FindRevocationElementsCheckParams: CRL client not set.", L"pCrlClient=NULL");
    }
    if (mode == 1 && clients && ocspClient == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"FindRevocationElementsCheckParams: OCSP client not set.",
                   L"pOcspClient=NULL");
    if (certificate == nullptr || certificate->GetX509() == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"pCert->GetX509()=NULL");
    if ((m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildSuppliedValData) &&
        (m_pBuildCtx == nullptr || m_pBuildCtx->pTrustStore == nullptr))
        CryptException::Throw(CryptException::InvalidParameter, L"m_pBuildCtx->pTrustStore=NULL");
}

void X509Chain::LoadCertificatesFromTrustStore(QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate>& list) const {
    if (m_policy == nullptr || m_policy->GetTrustStore() == nullptr) return;
    StoreView view(m_policy->GetTrustStore());
    for (size_t i = 0; i < view.list->GetSize(); ++i) {
        X509* x = (*view.list)[i].GetX509();
        if (x == nullptr)
            FailLogged(m_pLog, CryptException::Internal, L"LoadCertificatesFromTrustStore: px509 is null",
                       L"px509=NULL");
        list.Add(QOROcsp2Lib::OcspCertificate(x));
    }
}

namespace {

// Whether the certificate at `from` of the path and every one above it are
// valid now (an edge at the present moment counts as past, as OpenSSL
// compares; a date that cannot be read fails).
bool PathValidNow(STACK_OF(X509)* path, int from) {
    const time_t now = CryptUtils::GetCurrentTimeUTC();
    for (int i = std::max(from, 0); i < sk_X509_num(path); ++i) {
        X509* x = sk_X509_value(path, i);
        if (x == nullptr || CmpTime(X509_get0_notBefore(x), now) >= 0 || CmpTime(X509_get0_notAfter(x), now) <= 0)
            return false;
    }
    return true;
}

// Accepts, for the certificate a path starts from, only that it is not
// valid at the moment the path is built for: its own time is another's
// question.
int IgnoreStartTime(int ok, X509_STORE_CTX* ctx) {
    if (ok) return ok;
    const int error = X509_STORE_CTX_get_error(ctx);
    return X509_STORE_CTX_get_error_depth(ctx) == 0 &&
                   (error == X509_V_ERR_CERT_HAS_EXPIRED || error == X509_V_ERR_CERT_NOT_YET_VALID)
               ? 1
               : 0;
}

// Whether `issuer`, the issuer of `subject` on a path where it or a
// certificate above it is not valid now, has been renewed: another
// certificate of the same name and key stands on a path from `subject` to
// a trust anchor of `store` valid now. OpenSSL, building that path at the
// present moment, takes such a certificate over a lapsed one.
bool IssuerRenewedValidNow(X509_STORE* store, STACK_OF(X509)* untrusted, X509* subject, X509* issuer) {
    if (store == nullptr || subject == nullptr || issuer == nullptr || X509_cmp(subject, issuer) == 0) return false;
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    bool renewed = false;
    if (ctx != nullptr && X509_STORE_CTX_init(ctx, store, subject, untrusted) == 1) {
        X509_STORE_CTX_set_time(ctx, 0, CryptUtils::GetCurrentTimeUTC());
        X509_STORE_CTX_set_verify_cb(ctx, IgnoreStartTime);
        if (X509_verify_cert(ctx) == 1) {
            STACK_OF(X509)* path = X509_STORE_CTX_get0_chain(ctx);
            X509* now = sk_X509_num(path) > 1 ? sk_X509_value(path, 1) : nullptr;
            renewed = now != nullptr && X509_NAME_cmp(X509_get_subject_name(now), X509_get_subject_name(issuer)) == 0 &&
                      EVP_PKEY_eq(X509_get0_pubkey(now), X509_get0_pubkey(issuer)) == 1;
        }
    }
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    return renewed;
}

// Whether every single response for `cert` is inside its window at `time`:
// issued (thisUpdate not beyond the later of the clock and `time`, with the
// clock skew) and not yet superseded (nextUpdate, when there is one, not
// before `time`, with the same skew). A time that could not be read fails.
bool OcspWindowAround(const QOROcsp2Lib::OcspResponse& response, X509* cert, X509* issuer, time_t time) {
    const std::vector<const QOROcsp2Lib::OcspSingleResponse*> singles = SinglesFor(response, cert, issuer);
    if (singles.empty()) return false;
    const time_t latest = std::max(CryptUtils::GetCurrentTimeUTC(), time) + kClockSkew;
    for (const QOROcsp2Lib::OcspSingleResponse* single : singles) {
        if (single->GetThisUpdate() <= 0 || single->GetNextUpdate() < 0) return false;
        if (single->GetThisUpdate() > latest) return false;
        if (single->GetNextUpdate() != 0 && single->GetNextUpdate() + kClockSkew < time) return false;
    }
    return true;
}

// Whether the response's signature verifies, its signer (the issuer or a
// responder the issuer authorised for this certificate) chaining to
// `trusted` with every certificate of that chain valid at `at`.
bool OcspAuthenticAt(const CryptLogger* log, const QOROcsp2Lib::OcspResponse& response,
                     QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate>& trusted, const X509Certificate& certificate,
                     const X509Certificate& issuer, time_t at) {
    try {
        QOROcsp2Lib::OcspResponse copy(response);
        copy.VerifyAt(&trusted, at);
        copy.FindAuthorisedSingleResponse(QOROcsp2Lib::OcspCertificate(certificate.GetX509()),
                                          QOROcsp2Lib::OcspCertificate(issuer.GetX509()));
        return true;
    } catch (const QOROcsp2Lib::OcspException& e) {
        log->WarningFormat(L"OCSP response refused at %ls (OcspException %d: %ls).", TimeText(at).c_str(),
                           e.GetErrorCode(), e.GetDescription() ? e.GetDescription() : L"<no description>");
    } catch (const qorstd::QORException& e) {
        log->WarningFormat(L"OCSP response refused at %ls (error %d).", TimeText(at).c_str(), e.GetErrorNumber());
    }
    return false;
}

}  // namespace

bool X509ChainRevocation::OcspTrusted(const X509Chain& chain, const X509Certificate& issuer,
                                      QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate>& trusted) {
    try {
        chain.LoadCertificatesFromTrustStore(trusted);
    } catch (const qorstd::QORException& e) {
        chain.m_pLog->WarningFormat(L"OCSP response refused (error %d).", e.GetErrorNumber());
        return false;
    }
    // The issuer stands on a path already built to a trust anchor, so a
    // responder it certified is reachable from there, and it may sign its
    // own responses without sending itself along.
    if (issuer.GetX509() != nullptr) trusted.Add(QOROcsp2Lib::OcspCertificate(issuer.GetX509()));
    return true;
}

bool X509ChainRevocation::AcceptOcsp(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                                     const X509Certificate& certificate, const X509Certificate& issuer, time_t time,
                                     time_t goodAt) {
    if (OcspReportsRevoked(response, certificate.GetX509(), issuer.GetX509(), time)) {
        QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate> trusted;
        if (!OcspTrusted(chain, issuer, trusted)) return false;
        // A revocation is permanent: it counts when the response is
        // authentic at any moment it can be checked at. When it was
        // produced (its responder has expired since), at the judged time,
        // or now (a responder whose clock ran behind dated it before its
        // own certificate). A producedAt ahead of both the clock and the
        // judged time, or one that cannot be read, is checked at the later
        // of them. Whoever holds a retired responder's key can date a
        // "revoked" back too, but only against the certificate it names:
        // a verdict never turns good by it. Once authentic, it stays true
        // after its response is superseded, as a listing CRL's entry does.
        const time_t now = CryptUtils::GetCurrentTimeUTC();
        const time_t latest = std::max(now, time);
        const time_t produced = response.GetProducedAt();
        for (const time_t at : {produced > 0 ? std::min(produced, latest) : latest, time, now})
            if (at > 0 && OcspAuthenticAt(chain.m_pLog, response, trusted, certificate, issuer, at)) return true;
        return false;
    }
    return OcspCountsAsGood(chain, response, certificate, issuer, time, goodAt);
}

bool X509ChainRevocation::OcspCountsAsGood(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                                           const X509Certificate& certificate, const X509Certificate& issuer,
                                           time_t time, time_t goodAt) {
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspCertificate> trusted;
    if (!OcspTrusted(chain, issuer, trusted)) return false;
    // Any other answer speaks only for a responder that can speak for it:
    // in the long-term search, one whose certificate and chain were valid
    // when the answer is proven to have existed (`goodAt`); otherwise one
    // valid both at the judged time and now, as `openssl ocsp` verifies
    // without -attime. Valid at a past judged time alone is not enough:
    // nothing but a proof of existence tells an answer given then from
    // one minted since with a retired responder's key, and neither the
    // producedAt nor any other date the responder wrote itself is such a
    // proof.
    const time_t now = CryptUtils::GetCurrentTimeUTC();
    const bool authentic =
        goodAt > 0 ? OcspAuthenticAt(chain.m_pLog, response, trusted, certificate, issuer, goodAt)
                   : OcspAuthenticAt(chain.m_pLog, response, trusted, certificate, issuer, time) &&
                         (now == time || OcspAuthenticAt(chain.m_pLog, response, trusted, certificate, issuer, now));
    if (!authentic) return false;
    if (!OcspWindowAround(response, certificate.GetX509(), issuer.GetX509(), time)) {
        chain.m_pLog->WarningFormat(L"OCSP response refused (not current at %ls).", TimeText(time).c_str());
        return false;
    }
    return true;
}

bool X509ChainRevocation::OcspProvesGoodWithPOE(const X509Chain& chain, const QOROcsp2Lib::OcspResponse& response,
                                                const X509Certificate& certificate, const X509Certificate& issuer,
                                                long time, long poe) {
    const std::vector<const QOROcsp2Lib::OcspSingleResponse*> singles =
        SinglesFor(response, certificate.GetX509(), issuer.GetX509());
    if (singles.empty()) return false;
    const bool byThisUpdate = chain.m_policy->CheckRevocationThisUpdate != 0;
    const time_t latest = std::max(CryptUtils::GetCurrentTimeUTC(), static_cast<time_t>(time)) + kClockSkew;
    for (const QOROcsp2Lib::OcspSingleResponse* single : singles) {
        if (single->GetCertStatus() != 0) return false;
        const time_t thisUpdate = single->GetThisUpdate(), nextUpdate = single->GetNextUpdate();
        if (thisUpdate <= 0 || nextUpdate < 0 || thisUpdate > latest) return false;
        // The window a CRL must cover at the judged time.
        if (byThisUpdate ? thisUpdate <= time : (nextUpdate != 0 && nextUpdate <= time)) return false;
        if (thisUpdate <= certificate.GetNotBefore() || thisUpdate > certificate.GetNotAfter()) return false;
    }
    std::unique_ptr<OCSP_BASICRESP, BasicRespFree> basic;
    X509* signer = OcspSigner(response, issuer.GetX509(), basic);
    if (signer == nullptr) return false;
    time_t from = 0, to = 0;
    if (!Asn1TimeToTimeT(X509_get0_notBefore(signer), from) || !Asn1TimeToTimeT(X509_get0_notAfter(signer), to))
        return false;
    return poe >= from && poe < to;
}

bool X509ChainRevocation::FindOcspGoodWithPOE(const X509Chain& chain, const X509Certificate& certificate,
                                              const X509Certificate& issuer, long time,
                                              const ValidationDataStore* store, long before,
                                              QOROcsp2Lib::OcspResponse& found, long& poe) {
    if (store == nullptr) return false;
    bool any = false;
    const ValidationDataStore::ItemList& ocsps = store->GetOcsps();
    for (size_t i = 0; i < ocsps.GetSize(); ++i) {
        const QOROcsp2Lib::OcspResponse* response = ocsps[i].GetOcsp();
        const long proven = ocsps[i].GetPOE();
        if (response == nullptr || (before > 0 && proven >= before) || (any && proven >= poe)) continue;
        if (SinglesFor(*response, certificate.GetX509(), issuer.GetX509()).empty()) continue;
        if (!AcceptOcsp(chain, *response, certificate, issuer, time, proven) ||
            !OcspProvesGoodWithPOE(chain, *response, certificate, issuer, time, proven))
            continue;
        found = *response;
        poe = proven;
        any = true;
    }
    return any;
}

void X509ChainRevocation::FindCarriedCrls(const X509Chain& chain, const X509Certificate& certificate,
                                          const X509Certificate& issuer, long time, Found& found) {
    const X509Store* carried = chain.m_policy->GetCarriedStore();
    if (carried == nullptr) return;
    try {
        std::vector<X509Crl> complete, others;
        GatherCrls(chain, certificate, issuer, time, carried, false, complete, &others);
        found.crls.insert(found.crls.end(), complete.begin(), complete.end());
        found.crls.insert(found.crls.end(), others.begin(), others.end());
    } catch (...) {
        chain.m_pLog->Debug(L"FindRevocationElements: Error while finding CRL the signature carries.");
    }
}

void X509ChainRevocation::FindCarriedOcsp(const X509Chain& chain, const X509Certificate& certificate,
                                          const X509Certificate& issuer,
                                          std::vector<QOROcsp2Lib::OcspResponse>& accepted) {
    const X509Store* carried = chain.m_policy->GetCarriedStore();
    if (carried == nullptr || (*OcspResponsesOf(carried)).GetSize() == 0) return;
    try {
        GatherOcsp(chain, certificate, issuer, carried, false, accepted);
    } catch (...) {
        chain.m_pLog->Debug(L"FindRevocationElements: Error while finding OCSP response the signature carries.");
    }
}

void X509Chain::GetCrls(STACK_OF(X509_CRL)** list, const X509Store* store, const X509Certificate* certificate) const {
    if (list == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"ppCrls=NULL");
    if (store == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pStore=NULL");
    const auto view = CrlsOf(store);
    const CrlList& crls = *view;
    if (crls.GetSize() == 0) {
        m_pLog->Warning(L"GetCrls: No CRLs in extra store.");
        return;
    }
    if (*list == nullptr) {
        *list = sk_X509_CRL_new_null();
        if (*list == nullptr) CryptException::Throw(CryptException::Internal, L"pCrls=NULL");
    }
    const time_t checkTime = certificate != nullptr ? CheckTime(*certificate) : m_tVerificationTime;
    for (size_t i = 0; i < crls.GetSize(); ++i) {
        if (crls[i].GetX509Crl() == nullptr)
            CryptException::Throw(CryptException::Internal, L"crlNext.GetX509Crl()=NULL");
        if (m_policy->CheckRevocationThisUpdate ? crls[i].GetThisUpdate() < checkTime
                                                : crls[i].GetNextUpdate() != 0 && crls[i].GetNextUpdate() <= checkTime)
            continue;
        PushCrlCopy(*list, crls[i].GetX509Crl(), nullptr, L"GetCrls");
    }
}

bool X509ChainRevocation::CrlAnswersAt(const X509Chain& chain, const X509Crl& crl, const X509Certificate& certificate,
                                       const X509Certificate& issuer, long time, CrlUse use, bool quiet) {
    X509_CRL* x = crl.GetX509Crl();
    if (x == nullptr) return false;
    // Only a list current at the time can say "not revoked": at the second
    // of its nextUpdate it has expired, as OpenSSL reads it. An entry of
    // any authentic list counts whatever its list's dates: a revocation is
    // permanent, and an older list still current is older, not a
    // retraction (a hold, which a later list may release, is the
    // exception JudgeRevocation keeps).
    const bool byThisUpdate = chain.m_policy->CheckRevocationThisUpdate != 0;
    if (use != kEntries &&
        (byThisUpdate ? crl.GetThisUpdate() < time : !(crl.GetNextUpdate() == 0 || crl.GetNextUpdate() > time)))
        return false;
    if (X509_NAME_cmp(X509_CRL_get_issuer(x), X509_get_subject_name(issuer.GetX509())) != 0) return false;
    if (crl.GetThisUpdate() <= certificate.GetNotBefore() || crl.GetThisUpdate() > certificate.GetNotAfter())
        return false;
    // A delta holds only what changed since its base: alone it cannot say a
    // certificate is not revoked. Its entries still do.
    if (use != kEntries && IsDeltaCrl(x) != (use == kDelta)) return false;
    const std::wstring number = Utils::MultiByte2WideChar(crl.GetCRLNumberDec().c_str(), "UTF-8");
    if (CrlNotYetIssued(x, time)) {
        if (!quiet)
            chain.m_pLog->WarningFormat(L"FindCrl: CRL %ls is not issued yet (thisUpdate %ls), skipped.",
                                        number.c_str(), TimeText(crl.GetThisUpdate()).c_str());
        return false;
    }
    if (const wchar_t* why = CrlOutOfScope(x, certificate.GetX509(), use == kEntries)) {
        if (!quiet)
            chain.m_pLog->WarningFormat(L"FindCrl: CRL %ls does not cover the certificate (%ls), skipped.",
                                        number.c_str(), why);
        return false;
    }
    if (!CrlSignedBy(x, issuer.GetX509())) {
        if (!quiet)
            chain.m_pLog->WarningFormat(L"FindCrl: CRL %ls not signed by the issuer's key, skipped.", number.c_str());
        return false;
    }
    return true;
}

void X509ChainRevocation::GatherCrls(const X509Chain& chain, const X509Certificate& certificate,
                                     const X509Certificate& issuer, long time, const X509Store* store, bool firstOnly,
                                     std::vector<X509Crl>& complete, std::vector<X509Crl>* others) {
    const auto view = CrlsOf(store);
    const CrlList& crls = *view;
    for (size_t i = 0; i < crls.GetSize(); ++i) {
        if (crls[i].GetX509Crl() == nullptr)
            FailLogged(chain.m_pLog, CryptException::Internal, L"FindCrl: crlNext.GetX509Crl() is NULL",
                       L"crlNext.GetX509Crl()=NULL");
        if (CrlAnswersAt(chain, crls[i], certificate, issuer, time, kComplete)) {
            complete.push_back(crls[i]);
            if (firstOnly && others == nullptr) break;
            continue;
        }
        // Deltas, whether or not their base is at hand, and lists limited
        // to some reasons: their entries count when the issuer signed them.
        if (others != nullptr && CrlAnswersAt(chain, crls[i], certificate, issuer, time, kEntries, true))
            others->push_back(crls[i]);
    }
}

X509Crl* X509Chain::FindCrl(const X509Certificate& certificate, const X509Certificate& issuer, const long& time,
                            const X509Store* store) const {
    if (store == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"FindCrl: pStore is NULL", L"pStore=NULL");
    if ((*CrlsOf(store)).GetSize() == 0) {
        m_pLog->Warning(L"FindCrl: No CRLs in extra store.");
        return nullptr;
    }
    if (issuer.GetX509() == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"FindCrl: pIssuer is NULL", L"pIssuer=NULL");
    std::vector<X509Crl> found;
    X509ChainRevocation::GatherCrls(*this, certificate, issuer, time, store, true, found, nullptr);
    return found.empty() ? nullptr : new X509Crl(found.front());
}

void X509ChainRevocation::GatherOcsp(const X509Chain& chain, const X509Certificate& certificate,
                                     const X509Certificate& issuer, const X509Store* store, bool firstOnly,
                                     std::vector<QOROcsp2Lib::OcspResponse>& accepted,
                                     std::vector<QOROcsp2Lib::OcspResponse>* releasing) {
    const auto view = OcspResponsesOf(store);
    const OcspList& responses = *view;
    std::map<const EVP_MD*, OCSP_CERTID*> ids;
    auto freeIds = [&ids] {
        for (auto& entry : ids) OCSP_CERTID_free(entry.second);
        ids.clear();
    };
    // A response refused, or one without a readable answer, hides no good
    // answer further on; it decides the outcome only when none is found.
    bool refused = false;
    bool unreadable = false;
    try {
        for (size_t r = 0; r < responses.GetSize(); ++r) {
            QOROcsp2Lib::OcspArray<unsigned char> der;
            try {
                der = responses[r].GetBasicResponse();
            } catch (const QOROcsp2Lib::OcspException&) {
                unreadable = true;
                continue;
            }
            const unsigned char* p = der.GetData();
            OCSP_BASICRESP* basic = d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(der.GetSize()));
            if (basic == nullptr) {
                ERR_clear_error();
                unreadable = true;
                continue;
            }
            bool match = false;
            for (int s = 0; s < OCSP_resp_count(basic) && !match; ++s) {
                OCSP_SINGLERESP* single = OCSP_resp_get0(basic, s);
                const OCSP_CERTID* id = single ? OCSP_SINGLERESP_get0_id(single) : nullptr;
                ASN1_OBJECT* algorithm = nullptr;
                if (id == nullptr ||
                    !OCSP_id_get0_info(nullptr, &algorithm, nullptr, nullptr, const_cast<OCSP_CERTID*>(id))) {
                    unreadable = true;
                    continue;
                }
                // A certificate ID under a digest this process cannot
                // compute (unknown, or its provider not loaded) cannot be
                // matched: that answer is passed over, never a reason to stop
                // reading the others.
                const EVP_MD* md = EVP_get_digestbyname(OBJ_nid2sn(OBJ_obj2nid(algorithm)));
                if (md == nullptr) continue;
                auto cached = ids.find(md);
                if (cached == ids.end()) {
                    OCSP_CERTID* own = OCSP_cert_to_id(md, certificate.GetX509(), issuer.GetX509());
                    if (own == nullptr) {
                        ERR_clear_error();
                        chain.m_pLog->WarningFormat(
                            L"FindOcspResponse: certificate ID under digest %hs cannot be computed, answer passed "
                            L"over.",
                            OBJ_nid2sn(OBJ_obj2nid(algorithm)));
                        unreadable = true;
                        continue;
                    }
                    cached = ids.emplace(md, own).first;
                }
                match = OCSP_id_cmp(cached->second, id) == 0;
            }
            OCSP_BASICRESP_free(basic);
            if (!match) continue;
            // A response counts only when a trusted, authorised responder
            // signed it for this very certificate.
            if (!AcceptOcsp(chain, responses[r], certificate, issuer, chain.m_tVerificationTime)) {
                refused = true;
                continue;
            }
            accepted.push_back(responses[r]);
            if (releasing != nullptr &&
                OcspCountsAsGood(chain, responses[r], certificate, issuer, chain.m_tVerificationTime))
                releasing->push_back(responses[r]);
            if (firstOnly) break;
        }
    } catch (...) {
        freeIds();
        throw;
    }
    freeIds();
    if (!accepted.empty()) return;
    if (refused) CryptException::Throw(CryptException::RevocationUnknown, L"OCSP response not verified");
    if (unreadable) CryptException::Throw(CryptException::DecodingError, L"");
}

QOROcsp2Lib::OcspResponse* X509Chain::FindOcspResponse(const X509Certificate& certificate,
                                                       const X509Certificate& issuer, const X509Store* store) const {
    if (certificate.GetX509() == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"cert.GetX509()=NULL");
    if (issuer.GetX509() == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"issuer.GetX509()=NULL");
    if (store == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pStore=NULL");
    if ((*OcspResponsesOf(store)).GetSize() == 0) {
        m_pLog->Warning(L"FindOcspResponse: No OCSP response in extra store.");
        return nullptr;
    }
    std::vector<QOROcsp2Lib::OcspResponse> found;
    X509ChainRevocation::GatherOcsp(*this, certificate, issuer, store, true, found);
    return found.empty() ? nullptr : new QOROcsp2Lib::OcspResponse(found.front());
}

// ---- the search of an ordinary build ----

void X509Chain::FindRevocationElements(const X509Certificate* certificate) {
    m_pLog->Debug(L"FindRevocationElements");
    if (m_policy->RevocationOption == 0) return;
    m_pLog->DebugFormat(
        L"FindRevocationElements: PreferCrl=%ls, CheckRevocationThisUpdate=%ls, ForceGetCrlAfterTimeUsage=%ls",
        Flag(m_policy->PreferCrl), Flag(m_policy->CheckRevocationThisUpdate),
        Flag(m_policy->ForceGetCrlAfterTimeUsage));
    FindRevocationElementsCheckParams(certificate, m_policy->CrlClient, m_policy->OcspClient);
    STACK_OF(X509)* path = BuildPath(certificate);
    X509ChainRevocation::AddPathElements(*this, path);
    // The extra store is searched only when the policy lets supplied
    // validation data in.
    X509Store* extra = m_policy->GetExtraStore();
    if ((m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildSuppliedValData) == 0) extra = nullptr;
    const int count = sk_X509_num(path);
    for (int i = 0; i < count; ++i)
        if (!Exempt(i, sk_X509_value(path, i))) X509ChainRevocation::OfPathMember(*this, path, i, extra);
}

void X509ChainRevocation::AddPathElements(X509Chain& chain, STACK_OF(X509)* path) {
    const int count = sk_X509_num(path);
    chain.m_vElements.Reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const X509Certificate member(sk_X509_value(path, i), X509Certificate::Shared());
        chain.AddChainElement(&member, nullptr, nullptr);
    }
}

bool X509ChainRevocation::UsesClients(const X509Chain& chain) {
    return (chain.m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildUseClients) != 0;
}

void X509ChainRevocation::OfPathMember(X509Chain& chain, STACK_OF(X509)* path, int index, const X509Store* extra) {
    X509* x = sk_X509_value(path, index);
    const X509Certificate cert(x, X509Certificate::Shared());
    const std::wstring certName = cert.GetSubjectStringX500(kNameFlags).c_str();
    chain.m_pLog->DebugFormat(L"FindRevocationElements: [%i] Certificate: %ls.", index, certName.c_str());
    // The last member has no issuer on the path unless it issued itself.
    X509* issuerX = index + 1 < sk_X509_num(path) ? sk_X509_value(path, index + 1) : (SelfSigned(x) ? x : nullptr);
    if (issuerX == nullptr)
        FailLogged(chain.m_pLog, CryptException::Internal, L"FindRevocationElements: pIssuer is NULL.",
                   L"pIssuer=NULL");
    const X509Certificate issuer(issuerX, X509Certificate::Shared());
    chain.m_pLog->DebugFormat(L"FindRevocationElements: [%i] Certificate issuer: %ls.", index,
                              issuer.GetSubjectStringX500(kNameFlags).c_str());
    Found found;
    // The issuer is valid now when it, or a certificate of its name and key
    // that renewed it, stands on a path to a trust anchor valid now.
    found.issuerValidNow = PathValidNow(path, std::min(index + 1, sk_X509_num(path) - 1)) ||
                           IssuerRenewedValidNow(chain.m_pBuildCtx->pTrustStore, chain.m_pBuildCtx->pExtra, x, issuerX);
    const X509ChainPolicy* policy = chain.m_policy;
    const int mode = policy->RevocationMode;
    // The OCSP responses the signature carries are read for a revocation
    // whatever source is judged, and before the CRL search, which ends in
    // "unknown" when no list answers for the certificate.
    if (mode == 0) FindCarriedOcsp(chain, cert, issuer, found.responses);
    if (mode == 0 || mode == 2) FindCrlOf(chain, cert, certName, issuer, extra, found);
    // With CRLs preferred, a CRL that covers the check time settles which
    // source is judged; responses already at hand are still read.
    const bool skipOcsp = mode == 2 && found.crl != nullptr && policy->PreferCrl && !found.crlCurrent;
    if (mode == 1 || mode == 2) FindOcspOf(chain, cert, issuer, extra, skipOcsp, found);
    FindResponderCrls(chain, cert, issuer, extra, found);
    if (found.crl == nullptr && found.ocsp == nullptr) FailIfRevoked(chain, cert, issuer, found);
    ChooseSource(chain, chain.m_vElements[static_cast<size_t>(index)], certName, issuer, found);
    KeepAnswers(chain, index, found);
}

long X509ChainRevocation::CrlSearchTime(const X509Chain& chain, const X509Certificate& certificate) {
    const CautionPeriod period = chain.m_policy->GetCautionPeriod(certificate.GetSHA1HashHex());
    if (period.IsSet())
        chain.m_pLog->DebugFormat(
            L"FindRevocationElements: Applying caution period Days:%d Hours:%d Minutes:%d Seconds:%d", period.days,
            period.hours, period.minutes, period.seconds);
    return static_cast<long>(period.AddTo(chain.m_tVerificationTime));
}

void X509ChainRevocation::FindCrlOf(const X509Chain& chain, const X509Certificate& certificate,
                                    const std::wstring& certName, const X509Certificate& issuer, const X509Store* extra,
                                    Found& found) {
    const long checkTime = CrlSearchTime(chain, certificate);
    if (extra != nullptr) {
        chain.m_pLog->Debug(L"FindRevocationElements: Try to find CRL in extra store ...");
        try {
            std::vector<X509Crl> complete, others;
            GatherCrls(chain, certificate, issuer, checkTime, extra, false, complete, &others);
            // A list whose issuer or path has expired since (or is not yet
            // valid) may have been signed with a retired key at any date
            // since: it says "not revoked" only in the long-term build,
            // with a proof that it existed while its issuer was valid. Its
            // entries still count.
            if (found.issuerValidNow) {
                // The newest of the lists that answer, as OpenSSL takes it: a
                // hold a later list released is not what is judged.
                if (!complete.empty()) found.crl = new X509Crl(NewestCrl(complete));
                found.releasers.crls.insert(found.releasers.crls.end(), complete.begin(), complete.end());
                for (const X509Crl& other : others)
                    if (IsDeltaCrl(other.GetX509Crl())) found.releasers.crls.push_back(other);
            }
            found.crls.insert(found.crls.end(), complete.begin(), complete.end());
            found.crls.insert(found.crls.end(), others.begin(), others.end());
        } catch (...) {
            chain.m_pLog->Debug(L"FindRevocationElements: Error while finding CRL in extra store.");
        }
    }
    FindCarriedCrls(chain, certificate, issuer, checkTime, found);
    if (UsesClients(chain) && found.crl == nullptr && chain.m_policy->CrlClient != nullptr)
        FetchCrlByClient(chain, certificate, issuer, checkTime, found);
    // Lists that cannot say "not revoked" may still say "revoked".
    if (found.crl == nullptr) FailIfRevoked(chain, certificate, issuer, found);
    PassCrlToBuild(chain, found.crl, certName, issuer, checkTime);
}

void X509ChainRevocation::FailIfRevoked(const X509Chain& chain, const X509Certificate& certificate,
                                        const X509Certificate& issuer, const Found& found) {
    if (JudgeRevocation(found.crls, found.responses, found.releasers, false, certificate, issuer.GetX509(),
                        chain.m_tVerificationTime, nullptr) == RevocationVerdict::Revoked)
        FailLogged(chain.m_pLog, CryptException::Revoked, L"FindRevocationElements: certificate status revoked.");
}

const X509Crl* X509ChainRevocation::AskCrlClient(const X509Chain& chain, const X509Certificate& certificate,
                                                 const X509Certificate& issuer, long checkTime, bool& current) {
    const X509ChainPolicy* policy = chain.m_policy;
    const int mode = policy->RevocationMode;
    const X509Crl* answer = nullptr;
    current = false;
    if (policy->CheckRevocationThisUpdate || policy->ForceGetCrlAfterTimeUsage ||
        certificate.GetTimeToExpiration() < 0) {
        chain.m_pLog->DebugFormat(L"FindRevocationElements: after time %ls", TimeText(checkTime).c_str());
        answer = policy->CrlClient->GetCrlAfterTime(&certificate, checkTime, &issuer);
        if (answer == nullptr && mode == 2) {
            answer = policy->CrlClient->GetCrl(&certificate);
            current = answer != nullptr;
        }
    } else {
        answer = policy->CrlClient->GetCrl(&certificate);
        current = mode == 2 && answer != nullptr;
        if (current && policy->PreferCrl) current = !(checkTime < answer->GetNextUpdate());
    }
    return answer;
}

void X509ChainRevocation::FetchCrlByClient(const X509Chain& chain, const X509Certificate& certificate,
                                           const X509Certificate& issuer, long checkTime, Found& found) {
    chain.m_pLog->Debug(L"FindRevocationElements: Try to find CRL by client ...");
    const X509Crl* answer = AskCrlClient(chain, certificate, issuer, checkTime, found.crlCurrent);
    if (answer == nullptr || answer->GetX509Crl() == nullptr) return;
    // The client's CRL is accepted as a stored one is: its issuer's
    // signature, its dates and its scope, before any of its entries count;
    // and it says "not revoked" only from an issuer valid now.
    if (!found.issuerValidNow || !CrlAnswersAt(chain, *answer, certificate, issuer, checkTime, kComplete)) {
        chain.m_pLog->Warning(L"FindRevocationElements: CRL from the client does not answer for the certificate.");
        found.crlCurrent = false;
        if (CrlAnswersAt(chain, *answer, certificate, issuer, checkTime, kEntries, true)) found.crls.push_back(*answer);
        return;
    }
    found.crl = new X509Crl(*answer);
    found.crls.push_back(*answer);
    found.releasers.crls.push_back(*answer);
}

void X509ChainRevocation::PassCrlToBuild(const X509Chain& chain, const X509Crl* crl, const std::wstring& certName,
                                         const X509Certificate& issuer, long checkTime) {
    if (crl != nullptr && crl->GetX509Crl() != nullptr) {
        PushCrlCopy(chain.m_pBuildCtx->pCrls, crl->GetX509Crl(), chain.m_pLog, L"FindRevocationElements");
        chain.m_pLog->DebugFormat(
            L"FindRevocationElements: Suitable CRL was found - Number:%ls ThisUpdate:%ls NextUpdate:%ls Issuer:%ls.",
            Utils::MultiByte2WideChar(crl->GetCRLNumberDec().c_str(), "UTF-8").c_str(),
            TimeText(crl->GetThisUpdate()).c_str(), TimeText(crl->GetNextUpdate()).c_str(),
            crl->GetIssuerStringX500().c_str());
    } else if (chain.m_policy->RevocationMode == 0) {
        chain.m_pLog->WarningFormat(
            L"FindRevocationElements: Unable to obtain CRL. Certificate: %ls. Issuer: %ls. Time: %ls", certName.c_str(),
            issuer.GetSubjectStringX500(kNameFlags).c_str(), TimeText(checkTime).c_str());
        CryptException::Throw(CryptException::RevocationUnknown, L"GetCrl()=NULL or GetCrl()->GetX509Crl()=NULL");
    } else {
        chain.m_pLog->DebugFormat(L"FindRevocationElements: Suitable CRL was not found. Certificate: %ls.",
                                  certName.c_str());
    }
}

void X509ChainRevocation::FindOcspOf(const X509Chain& chain, const X509Certificate& certificate,
                                     const X509Certificate& issuer, const X509Store* extra, bool storeOnly,
                                     Found& found) {
    if (extra != nullptr) {
        chain.m_pLog->Debug(L"FindRevocationElements: Try to find OCSP response in extra store ...");
        try {
            if ((*OcspResponsesOf(extra)).GetSize() != 0)
                GatherOcsp(chain, certificate, issuer, extra, false, found.responses, &found.releasers.responses);
        } catch (...) {
            chain.m_pLog->Debug(L"FindRevocationElements: Error while finding OCSP response in extra store.");
        }
    }
    // What the signature carries is never the judged answer (it proves
    // nothing "good" here), but it is read for a revocation.
    std::vector<QOROcsp2Lib::OcspResponse> carried;
    FindCarriedOcsp(chain, certificate, issuer, carried);
    // Answers at hand are read; the responder is asked only when the
    // response is to be judged.
    if (!storeOnly && !found.responses.empty()) {
        found.ocsp =
            new QOROcsp2Lib::OcspResponse(NewestResponse(found.responses, certificate.GetX509(), issuer.GetX509()));
        for (const QOROcsp2Lib::OcspResponse& counting : found.releasers.responses)
            found.ocspCounts = found.ocspCounts || SameResponse(counting, *found.ocsp);
    }
    found.responses.insert(found.responses.end(), carried.begin(), carried.end());
    if (storeOnly) return;
    if (UsesClients(chain) && found.ocsp == nullptr && chain.m_policy->OcspClient != nullptr)
        FetchOcspByClient(chain, certificate, issuer, found);
    if (found.ocsp != nullptr)
        chain.m_pLog->DebugFormat(
            L"FindRevocationElements: Suitable OCSP response was found - ProducedAt:%ls Status:%ls ResponderName:%ls",
            TimeText(found.ocsp->GetProducedAt()).c_str(),
            Utils::MultiByte2WideChar(found.ocsp->GetStatusString().c_str(), "UTF-8").c_str(),
            found.ocsp->GetResponderId().GetName().c_str());
}

void X509ChainRevocation::FindResponderCrls(const X509Chain& chain, const X509Certificate& certificate,
                                            const X509Certificate& issuer, const X509Store* extra, Found& found) {
    if (!AnyHold(found.crls, found.responses, certificate, issuer.GetX509())) return;
    const std::vector<X509Certificate> responders = DelegatedResponders(found.releasers.responses, issuer.GetX509());
    if (responders.empty()) return;
    const long time = static_cast<long>(chain.m_tVerificationTime);
    // A responder's standing comes from its own lists: those for its part
    // of the issuer's certificates, issued while it was valid, whatever
    // they say of the certificate it speaks for.
    for (const X509Store* store : {extra, chain.m_policy->GetCarriedStore()}) {
        if (store == nullptr) continue;
        const auto view = CrlsOf(store);
        const CrlList& crls = *view;
        for (size_t i = 0; i < crls.GetSize(); ++i)
            for (const X509Certificate& responder : responders)
                if (CrlAnswersAt(chain, crls[i], responder, issuer, time, kEntries, true)) {
                    found.releasers.responderCrls.push_back(crls[i]);
                    break;
                }
    }
    // The host's client is asked for a responder's list on the terms it is
    // asked for the certificate's: in a build that fetches lists, where no
    // list of the extra store answers for the responder.
    const int mode = chain.m_policy->RevocationMode;
    if (!UsesClients(chain) || chain.m_policy->CrlClient == nullptr || (mode != 0 && mode != 2)) return;
    for (const X509Certificate& responder : responders) {
        const long checkTime = CrlSearchTime(chain, responder);
        bool answered = false;
        if (extra != nullptr && found.issuerValidNow) {
            const auto view = CrlsOf(extra);
            const CrlList& crls = *view;
            for (size_t i = 0; i < crls.GetSize() && !answered; ++i)
                answered = CrlAnswersAt(chain, crls[i], responder, issuer, checkTime, kComplete, true);
        }
        if (answered) continue;
        chain.m_pLog->Debug(L"FindRevocationElements: Try to find the responder's CRL by client ...");
        bool current = false;
        const X509Crl* answer = AskCrlClient(chain, responder, issuer, checkTime, current);
        if (answer == nullptr || answer->GetX509Crl() == nullptr ||
            !CrlAnswersAt(chain, *answer, responder, issuer, time, kEntries, true))
            continue;
        // One list the client gives for several responders is read once.
        bool known = false;
        for (const X509Crl& held : found.releasers.responderCrls)
            known = known || X509_CRL_match(held.GetX509Crl(), answer->GetX509Crl()) == 0;
        if (!known) found.releasers.responderCrls.push_back(*answer);
    }
}

void X509ChainRevocation::FetchOcspByClient(const X509Chain& chain, const X509Certificate& certificate,
                                            const X509Certificate& issuer, Found& found) {
    const X509ChainPolicy* policy = chain.m_policy;
    X509OcspClient* client = policy->OcspClient;
    chain.m_pLog->Debug(L"FindRevocationElements: Try to find OCSP response by client ...");
    // A client without a trust store borrows the policy's for this call.
    const bool lend = client->GetTrustStore() == nullptr;
    if (lend) client->SetTrustStore(policy->GetTrustStore());
    try {
        const QOROcsp2Lib::OcspResponse* answer = nullptr;
        if (policy->CheckRevocationThisUpdate || policy->ForceGetCrlAfterTimeUsage ||
            certificate.GetTimeToExpiration() < 0) {
            chain.m_pLog->DebugFormat(L"FindRevocationElements: after time %ls",
                                      TimeText(chain.m_tVerificationTime).c_str());
            answer =
                client->GetOcspResponseAfterTime(&certificate, &issuer, static_cast<long>(chain.m_tVerificationTime));
        } else {
            answer = client->GetOcspResponse(&certificate, &issuer);
        }
        // A client's answer is checked like any other.
        if (answer != nullptr && AcceptOcsp(chain, *answer, certificate, issuer, chain.m_tVerificationTime)) {
            found.ocsp = new QOROcsp2Lib::OcspResponse(*answer);
            found.responses.push_back(*answer);
            found.ocspCounts = OcspCountsAsGood(chain, *answer, certificate, issuer, chain.m_tVerificationTime);
            if (found.ocspCounts) found.releasers.responses.push_back(*answer);
        }
    } catch (const QOROcsp2Lib::OcspException& e) {
        chain.m_pLog->ErrorFormat(
            L"FindRevocationElements: Error while obtaining OCSP response (OcspException caught: "
            L"ErrorNumber = %d, Description = %ls, Message = %ls).",
            e.GetErrorCode(), e.GetDescription() ? e.GetDescription() : L"<no description>",
            e.GetDetail() ? e.GetDetail() : L"<no message>");
    } catch (const CryptException& e) {
        chain.m_pLog->ErrorFormat(
            L"FindRevocationElements: Error while obtaining OCSP response (CryptException caught: "
            L"ErrorNumber = %d, Description = %ls, Message = %ls).",
            e.GetErrorNumber(), e.GetErrorDescription().c_str(), e.GetErrorMessage().c_str());
    }
    if (lend) client->SetTrustStore(nullptr);
}

void X509ChainRevocation::ChooseSource(const X509Chain& chain, X509ChainElement& element, const std::wstring& certName,
                                       const X509Certificate& issuer, const Found& found) {
    const int mode = chain.m_policy->RevocationMode;
    bool useOcsp = false;
    if (mode == 1 || (mode == 2 && found.crl == nullptr)) {
        if (found.ocsp == nullptr) {
            chain.m_pLog->WarningFormat(L"FindRevocationElements: Unable to obtain OCSP. Certificate: %ls",
                                        certName.c_str());
            CryptException::Throw(CryptException::RevocationUnknown,
                                  mode == 1 ? L"RevocationMode == revOcsp && pCurrOcsp == NULL"
                                            : L"RevocationMode == revOcspOrCrl && pCurrOcsp == NULL");
        }
        useOcsp = true;
    } else if (mode == 2 && found.ocsp != nullptr) {
        // A newer answer that releases the list's hold, one that counts on
        // its own, is the one judged.
        useOcsp =
            found.ocsp->GetProducedAt() < found.crl->GetThisUpdate() || found.crlCurrent ||
            (found.ocspCounts && HoldReleasedBy(*found.crl, *found.ocsp, found.crls, found.releasers.responderCrls,
                                                element.GetCertificate(), issuer.GetX509(), chain.m_tVerificationTime));
    } else if (mode != 0 && mode != 2) {
        chain.m_pLog->WarningFormat(L"FindRevocationElements: Unable to obtain CRL. Certificate: %ls",
                                    certName.c_str());
        CryptException::Throw(CryptException::RevocationUnknown, L"pCurrCrl == NULL");
    }
    if (useOcsp) {
        element.SetOcspResponse(*found.ocsp);
        chain.m_pLog->DebugFormat(L"FindRevocationElements: For certificate %ls will be used OCSP for revocation.",
                                  certName.c_str());
    } else {
        element.SetCrl(*found.crl);
        chain.m_pLog->DebugFormat(L"FindRevocationElements: For certificate %ls will be used CRL for revocation.",
                                  certName.c_str());
    }
}

void X509ChainRevocation::KeepAnswers(X509Chain& chain, int index, Found& found) {
    if (found.crls.empty() && found.responses.empty()) return;
    X509ChainBuildCtx* ctx = chain.m_pBuildCtx;
    if (ctx->pRevocation == nullptr) ctx->pRevocation = new X509ChainRevocationData;
    std::vector<X509Crl>& crls = ctx->pRevocation->crls[index];
    crls.insert(crls.end(), found.crls.begin(), found.crls.end());
    std::vector<QOROcsp2Lib::OcspResponse>& responses = ctx->pRevocation->ocsp[index];
    responses.insert(responses.end(), found.responses.begin(), found.responses.end());
    std::vector<X509Crl>& releasingCrls = ctx->pRevocation->releasingCrls[index];
    releasingCrls.insert(releasingCrls.end(), found.releasers.crls.begin(), found.releasers.crls.end());
    std::vector<QOROcsp2Lib::OcspResponse>& releasingOcsp = ctx->pRevocation->releasingOcsp[index];
    releasingOcsp.insert(releasingOcsp.end(), found.releasers.responses.begin(), found.releasers.responses.end());
    std::vector<X509Crl>& responderCrls = ctx->pRevocation->responderCrls[index];
    responderCrls.insert(responderCrls.end(), found.releasers.responderCrls.begin(),
                         found.releasers.responderCrls.end());
}

// ---- the search with proof-of-existence times ----

bool X509ChainRevocation::AcceptWithPOE(const X509Chain& chain, X509_CRL* crl, const X509Certificate* certificate,
                                        const X509Certificate* issuer, long time, const ValidationDataStore* store,
                                        long* crlPoe, CrlUse use) {
    if (crl == nullptr || certificate == nullptr || certificate->GetX509() == nullptr || issuer == nullptr ||
        issuer->GetX509() == nullptr)
        return false;
    // Entries count whatever the list's dates, as in an ordinary build.
    if (use != kEntries && !CrlCurrentAt(crl, time, chain.m_policy->CheckRevocationThisUpdate != 0)) return false;
    time_t thisUpdate = 0;
    if (!Asn1TimeToTimeT(X509_CRL_get0_lastUpdate(crl), thisUpdate)) return false;
    if (thisUpdate <= certificate->GetNotBefore() || thisUpdate > certificate->GetNotAfter()) return false;
    // The same scope as an ordinary build reads: a delta never stands for a
    // complete CRL, and a CRL limited to other certificates or reasons says
    // nothing about this one, though the issuer's entries in it still count.
    if (use != kEntries && IsDeltaCrl(crl) != (use == kDelta)) return false;
    if (CrlNotYetIssued(crl, time)) {
        chain.m_pLog->Warning(L"VerifyCrl: CRL is not issued yet, skipped.");
        return false;
    }
    if (const wchar_t* why = CrlOutOfScope(crl, certificate->GetX509(), use == kEntries)) {
        if (use != kEntries)
            chain.m_pLog->WarningFormat(L"VerifyCrl: CRL does not cover the certificate (%ls), skipped.", why);
        return false;
    }
    long poe = 0;
    if (store != nullptr) {
        store->GetPOECrl(crl, &poe);
        if (poe < issuer->GetNotBefore() || poe >= issuer->GetNotAfter()) return false;
    }
    if (!CrlSignedBy(crl, issuer->GetX509())) return false;
    if (crlPoe != nullptr) *crlPoe = poe;
    return true;
}

int X509Chain::VerifyCrl(X509_CRL* crl, const X509Certificate* certificate, const X509Certificate* issuer,
                         const long& time, const ValidationDataStore* store, long* crlPoe) const {
    return X509ChainRevocation::AcceptWithPOE(*this, crl, certificate, issuer, time, store, crlPoe,
                                              X509ChainRevocation::kComplete)
               ? 1
               : 0;
}

X509Crl* X509Chain::FindCrlWithPOE(const X509Certificate* certificate, const X509Certificate* issuer, const long& time,
                                   const ValidationDataStore* store, long* crlPoe) const {
    if (store == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"FindCrlWithPOE: pPOEStore is NULL", L"pPOEStore=NULL");
    if (issuer == nullptr || issuer->GetX509() == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter,
                   L"FindCrlWithPOE: pIssuer is NULL or pIssuer->GetX509() is NULL", L"pIssuer=NULL");
    STACK_OF(X509_CRL)* crls = m_pBuildCtx != nullptr ? m_pBuildCtx->pCrls : nullptr;
    if (sk_X509_CRL_num(crls) <= 0) {
        m_pLog->Warning(L"FindCrlWithPOE: No CRLs in extra store.");
        return nullptr;
    }
    for (int i = 0; i < sk_X509_CRL_num(crls); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(crls, i);
        if (crl == nullptr)
            FailLogged(m_pLog, CryptException::Internal, L"FindCrlWithPOE: pCrlX509 is NULL.", L"pCrlX509=NULL");
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer->GetX509())) != 0) continue;
        long poe = 0;
        if (VerifyCrl(crl, certificate, issuer, time, store, &poe)) {
            if (crlPoe != nullptr) *crlPoe = poe;
            return new X509Crl(crl);
        }
    }
    return nullptr;
}

void X509ChainRevocation::GatherWithPOE(const X509Chain& chain, const X509Certificate& certificate,
                                        const X509Certificate& issuer, long time, const ValidationDataStore* store,
                                        long issuerRevocation, std::vector<X509Crl>& crls,
                                        std::vector<QOROcsp2Lib::OcspResponse>& responses, Releasers& releasers) {
    // An answer signed after its issuer's revocation proves nothing.
    auto provenBefore = [&](long poe) { return issuerRevocation <= 0 || poe < issuerRevocation; };
    STACK_OF(X509_CRL)* list = chain.m_pBuildCtx != nullptr ? chain.m_pBuildCtx->pCrls : nullptr;
    for (int i = 0; i < sk_X509_CRL_num(list); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(list, i);
        if (crl == nullptr || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer.GetX509())) != 0)
            continue;
        long poe = 0;
        if (!AcceptWithPOE(chain, crl, &certificate, &issuer, time, store, &poe, kEntries) || !provenBefore(poe))
            continue;
        crls.emplace_back(crl);
        if (AcceptWithPOE(chain, crl, &certificate, &issuer, time, store, nullptr, kComplete) ||
            AcceptWithPOE(chain, crl, &certificate, &issuer, time, store, nullptr, kDelta))
            releasers.crls.emplace_back(crl);
    }
    // What the signature carries is read for a revocation whatever proves
    // it existed: a list that says "revoked" is never less true for that.
    if (const X509Store* carried = chain.m_policy->GetCarriedStore()) {
        const auto crlView = CrlsOf(carried);
        const CrlList& carriedCrls = *crlView;
        for (size_t i = 0; i < carriedCrls.GetSize(); ++i) {
            X509_CRL* crl = carriedCrls[i].GetX509Crl();
            if (crl == nullptr || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer.GetX509())) != 0)
                continue;
            if (AcceptWithPOE(chain, crl, &certificate, &issuer, time, nullptr, nullptr, kEntries))
                crls.push_back(carriedCrls[i]);
        }
        const auto ocspView = OcspResponsesOf(carried);
        const OcspList& carriedOcsp = *ocspView;
        for (size_t i = 0; i < carriedOcsp.GetSize(); ++i) {
            if (SinglesFor(carriedOcsp[i], certificate.GetX509(), issuer.GetX509()).empty()) continue;
            if (AcceptOcsp(chain, carriedOcsp[i], certificate, issuer, time)) responses.push_back(carriedOcsp[i]);
        }
    }
    if (store == nullptr) return;
    const ValidationDataStore::ItemList& ocsps = store->GetOcsps();
    for (size_t i = 0; i < ocsps.GetSize(); ++i) {
        const QOROcsp2Lib::OcspResponse* response = ocsps[i].GetOcsp();
        if (response == nullptr || !provenBefore(ocsps[i].GetPOE())) continue;
        if (SinglesFor(*response, certificate.GetX509(), issuer.GetX509()).empty()) continue;
        // A "good" counts here on the terms of any other in this build: its
        // responder valid when the answer is proven to have existed. One
        // accepted only because it says "revoked" adds its revocation.
        const bool counts = OcspCountsAsGood(chain, *response, certificate, issuer, time, ocsps[i].GetPOE());
        if (!counts && !AcceptOcsp(chain, *response, certificate, issuer, time)) continue;
        responses.push_back(*response);
        if (counts) releasers.responses.push_back(*response);
    }
    if (!AnyHold(crls, responses, certificate, issuer.GetX509())) return;
    // The lists that apply to a delegated responder whose "good" may
    // release the hold, whatever proves them: a list that says "revoked"
    // is never less true for that.
    const std::vector<X509Certificate> responders = DelegatedResponders(releasers.responses, issuer.GetX509());
    auto applies = [&](X509_CRL* crl) {
        if (crl == nullptr || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer.GetX509())) != 0)
            return false;
        for (const X509Certificate& responder : responders)
            if (AcceptWithPOE(chain, crl, &responder, &issuer, time, nullptr, nullptr, kEntries)) return true;
        return false;
    };
    for (int i = 0; i < sk_X509_CRL_num(list) && !responders.empty(); ++i)
        if (applies(sk_X509_CRL_value(list, i))) releasers.responderCrls.emplace_back(sk_X509_CRL_value(list, i));
    if (const X509Store* carried = chain.m_policy->GetCarriedStore()) {
        const auto crlView = CrlsOf(carried);
        const CrlList& carriedCrls = *crlView;
        for (size_t i = 0; i < carriedCrls.GetSize() && !responders.empty(); ++i)
            if (applies(carriedCrls[i].GetX509Crl())) releasers.responderCrls.push_back(carriedCrls[i]);
    }
    // The host's client is asked for a responder's list on the terms it is
    // asked for the certificate's: where none of the build's lists answers
    // for the responder as a complete one.
    if (!UsesClients(chain) || chain.m_policy->CrlClient == nullptr) return;
    for (const X509Certificate& responder : responders) {
        bool answered = false;
        for (int i = 0; i < sk_X509_CRL_num(list) && !answered; ++i)
            answered =
                AcceptWithPOE(chain, sk_X509_CRL_value(list, i), &responder, &issuer, time, store, nullptr, kComplete);
        if (answered) continue;
        const X509Crl* answer = chain.m_policy->CrlClient->GetCrlAfterTime(&responder, time, &issuer);
        if (answer == nullptr || !applies(answer->GetX509Crl())) continue;
        bool known = false;
        for (const X509Crl& held : releasers.responderCrls)
            known = known || X509_CRL_match(held.GetX509Crl(), answer->GetX509Crl()) == 0;
        if (!known) releasers.responderCrls.push_back(*answer);
    }
}

}  // namespace QORCrypt2Lib
