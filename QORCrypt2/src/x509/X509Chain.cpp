/*
 * Builds and judges X.509 certificate chains on top of OpenSSL. A build checks its parameters,
 * fills m_pBuildCtx with candidate certificates, a trust store and a CRL pool, finds a path and
 * then settles revocation into m_vElements, which runs from the target upwards. Build lets OpenSSL
 * verify with hooks that collect CRLs and errors by depth, and judges them afterwards;
 * BuildWithPOE walks the path itself with proof times from a ValidationDataStore. The context is
 * shared by these steps, so BuildCheckParams and BuildInitializeCtx must come first, and
 * BuildDestroyCtx ends a build on success and on failure.
 */
#include "qorcrypt2/x509/X509Chain.h"

#include <openssl/ocsp.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "X509ChainSupport.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

namespace chain {

// ConvTime_t reads the time through a pointer to long, so the value goes into a local first.
std::wstring TimeText(time_t t) {
    const long value = static_cast<long>(t);
    return Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &value, false);
}

// The result is a sign, as X509_cmp_time gives it: negative when the field is at or before t,
// positive when it is later. Zero does not mean equal: it stands for a field that is absent or
// cannot be read. With t = 12:00:00 a field of 12:00:00 gives -1 and one of 12:00:01 gives 1.
int CmpTime(const ASN1_TIME* field, time_t t) {
    if (field == nullptr) return 0;
    time_t at = t;
    return X509_cmp_time(field, &at);
}

}  // namespace chain

using namespace chain;

namespace {

// Drops one reference on each list and frees the stack itself; a null stack is accepted.
void FreeCrlStack(STACK_OF(X509_CRL)* list) { sk_X509_CRL_pop_free(list, X509_CRL_free); }

// Slot 0 of the context's ex data carries the verify data. BuildSolve fills it; BuildPath does
// not, so the hooks must cope with null here.
QORVerifyData* VerifyDataOf(const X509_STORE_CTX* ctx) {
    return static_cast<QORVerifyData*>(X509_STORE_CTX_get_ex_data(ctx, 0));
}

// Hook through which OpenSSL asks for the CRLs of one issuer name. It answers from the build's own
// pool and hands back a new stack, which the caller frees. Null is returned when there is no
// verify data, no pool, no current certificate or no readable validity period.
STACK_OF(X509_CRL)* LookupCrls(const X509_STORE_CTX* ctx, const X509_NAME* name) {
    QORVerifyData* data = VerifyDataOf(ctx);
    X509* current = X509_STORE_CTX_get_current_cert(ctx);
    if (data == nullptr || data->crls == nullptr || current == nullptr) return nullptr;
    time_t notBefore = 0, notAfter = 0;
    if (!Asn1TimeToTimeT(X509_get0_notBefore(current), notBefore) ||
        !Asn1TimeToTimeT(X509_get0_notAfter(current), notAfter))
        return nullptr;
    STACK_OF(X509_CRL)* out = sk_X509_CRL_new_null();
    if (out == nullptr) return nullptr;
    for (int i = 0; i < sk_X509_CRL_num(data->crls); ++i) {
        X509_CRL* crl = sk_X509_CRL_value(data->crls, i);
        // Only the issuer name is compared here; the signature of the list is left to OpenSSL's
        // own checks.
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl), name) != 0) continue;
        time_t thisUpdate = 0;
        if (!Asn1TimeToTimeT(X509_CRL_get0_lastUpdate(crl), thisUpdate)) continue;
        // The list must be issued inside the validity of the certificate, with the lower edge shut
        // out. For a certificate valid from 1000 to 2000, lists of 1001 and 2000 are taken and
        // lists of 1000 and 2001 are passed over. VerifyCertCrl draws the same limits.
        if (thisUpdate <= notBefore || thisUpdate > notAfter) continue;
        // The returned stack is freed with its lists, so it needs a reference of its own; without
        // it the pool's lists would be released by the caller. A failed push gives this reference
        // back.
        X509_CRL_up_ref(crl);
        if (!sk_X509_CRL_push(out, crl)) {
            X509_CRL_free(crl);
            FreeCrlStack(out);
            return nullptr;
        }
    }
    return out;
}

// Puts an error to the verify callback in the way OpenSSL does: nonzero means carry on, zero stops
// the verification. Without a callback the error stands.
int AskVerifyCallback(X509_STORE_CTX* ctx, int error) {
    X509_STORE_CTX_set_error(ctx, error);
    X509_STORE_CTX_verify_cb cb = X509_STORE_CTX_get_verify_cb(ctx);
    return cb != nullptr ? cb(0, ctx) : 0;
}

// Hook that takes the place of OpenSSL's lookup of a certificate in a CRL. It records the list
// under the depth being checked, which UpdateChainElements and AnyDataReportsRevoked read later,
// and then looks for an entry. It returns 1 to go on, 0 to stop, and 2 when the entry takes the
// certificate off the list, which tells OpenSSL not to consult the full CRL after a delta.
int CertCrl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* cert) {
    QORVerifyData* data = VerifyDataOf(ctx);
    if (data != nullptr) {
        // No reference is taken. The lists come from LookupCrls and stay alive through pCrls, so
        // these pointers must not be used after the pool is freed.
        data->crlsByDepth[X509_STORE_CTX_get_error_depth(ctx)].push_back(crl);
    } else if (!AskVerifyCallback(ctx, X509_V_ERR_APPLICATION_VERIFICATION)) {
        return 0;
    }
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    if ((X509_VERIFY_PARAM_get_flags(param) & X509_V_FLAG_IGNORE_CRITICAL) == 0 && UnhandledCriticalCrlExtension(crl) &&
        !AskVerifyCallback(ctx, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION))
        return 0;
    X509_REVOKED* entry = nullptr;
    const int listed = X509_CRL_get0_by_cert(crl, &entry, cert);
    if (listed == 0 || entry == nullptr) return 1;
    if (listed == 2) return 2;
    // With a check time set, as BuildSolve does, an entry counts from its revocation date on. For
    // a check at 12:00:00, a date of 12:00:00 compares as negative and is revoked, a date of
    // 12:00:01 compares as positive and is passed. A date that cannot be read goes to the callback
    // as an application error.
    if ((X509_VERIFY_PARAM_get_flags(param) & X509_V_FLAG_USE_CHECK_TIME) != 0) {
        const int cmp = CmpTime(X509_REVOKED_get0_revocationDate(entry), X509_VERIFY_PARAM_get_time(param));
        if (cmp == 0) return AskVerifyCallback(ctx, X509_V_ERR_APPLICATION_VERIFICATION) ? 1 : 0;
        if (cmp > 0) return 1;
    }
    return AskVerifyCallback(ctx, X509_V_ERR_CERT_REVOKED) ? 1 : 0;
}

// Decides which OpenSSL errors may end a verification. Revocation is settled after the path is
// known, so a missing CRL and a revoked certificate are cleared here and looked at again by
// UpdateChainElements and VerifyChainElements. Errors that do not concern a CRL, such as a bad
// certificate signature, keep ok at 0 and stop the build.
int VerifyCallback(int ok, X509_STORE_CTX* ctx) {
    if (ok) return ok;
    const int error = X509_STORE_CTX_get_error(ctx);
    if (error == X509_V_ERR_UNABLE_TO_GET_CRL || error == X509_V_ERR_CERT_REVOKED) {
        X509_STORE_CTX_set_error(ctx, X509_V_OK);
        return 1;
    }
    // The age of a list is judged later by JudgeFreshness, which knows the caution period;
    // OpenSSL's own view of it must not stop the path.
    if (error == X509_V_ERR_CRL_NOT_YET_VALID || error == X509_V_ERR_CRL_HAS_EXPIRED) return 1;
    QORVerifyData* data = VerifyDataOf(ctx);
    if (X509_STORE_CTX_get0_current_crl(ctx) != nullptr && data != nullptr) {
        // Other errors met while a CRL is in hand are kept under the certificate's depth.
        // VerifyChainElements turns the first of them into RevocationUnknown when it comes to
        // judge that certificate by its CRL.
        data->errorsByDepth[X509_STORE_CTX_get_error_depth(ctx)].push_back(error);
        return 1;
    }
    return ok;
}

// A failed copy throws, so callers need no null check; the copy belongs to the caller.
X509* Dup(X509* cert) {
    X509* copy = X509_dup(cert);
    if (copy == nullptr) CryptException::Throw(CryptException::Internal, L"pCert=NULL");
    return copy;
}

// On success the list owns the copy. If the push fails the copy is freed before the throw, since
// nothing else refers to it.
void PushCopy(STACK_OF(X509)* list, X509* cert) {
    X509* copy = Dup(cert);
    if (!sk_X509_push(list, copy)) {
        X509_free(copy);
        CryptException::Throw(CryptException::Internal, L"sk_X509_push()");
    }
}

// The stores' certificates are never changed while a build runs, so the
// build's lists share them; a copy through X509_dup costs a full re-decode.
void PushReference(STACK_OF(X509)* list, X509* cert) {
    // The extra reference belongs to the list and is given back by the sk_X509_pop_free in
    // BuildDestroyCtx, or by DeleteCertFromBuildCtx.
    X509_up_ref(cert);
    if (!sk_X509_push(list, cert)) {
        X509_free(cert);
        CryptException::Throw(CryptException::Internal, L"sk_X509_push()");
    }
}

// The certificates of `view` that can stand on a path from `target`: the
// issuers by name of the target, of those issuers, and so on. Gathering
// only these keeps a build's cost with the length of its path rather than
// with the size of the stores.
void GatherCandidates(X509* target, const StoreView& trusted, const StoreView& extra, std::vector<X509*>& outTrusted,
                      std::vector<X509*>& outExtra) {
    // A breadth-first walk: each certificate taken from the queue looks up its issuers in both
    // views, and new ones join the end of the queue.
    std::vector<X509*> queue{target};
    // Membership goes by object, not by content. It ends the walk when CAs have certified each
    // other, and it keeps an object that sits in both views in the trusted list alone, because
    // that view is read first.
    std::set<X509*> seen{target};
    std::vector<size_t> positions;
    const size_t kMaxCandidates = 256;
    // The limit is tested before a certificate is expanded, not on each addition. With 255 in the
    // queue and ten new issuers for the next one, the queue grows to 265 and the walk stops there.
    for (size_t at = 0; at < queue.size() && queue.size() < kMaxCandidates; ++at) {
        X509* cert = queue[at];
        const X509_NAME* issuerName = X509_get_issuer_name(cert);
        for (int which = 0; which < 2; ++which) {
            const StoreView& view = which == 0 ? trusted : extra;
            // A view without a list, as for a policy with no extra store, adds nothing.
            if (view.list == nullptr) continue;
            view.Candidates(issuerName, positions);
            for (size_t i : positions) {
                X509* candidate = (*view.list)[i].GetX509();
                if (candidate == nullptr) CryptException::Throw(CryptException::Internal, L"certNext.GetX509()=NULL");
                if (seen.count(candidate) != 0) continue;
                // The positions from the view are only a preselection; the full name comparison
                // decides.
                if (X509_NAME_cmp(X509_get_subject_name(candidate), issuerName) != 0) continue;
                seen.insert(candidate);
                (which == 0 ? outTrusted : outExtra).push_back(candidate);
                queue.push_back(candidate);
            }
        }
    }
}

}  // namespace

// ---- construction ----

X509Chain::X509Chain()
    : m_policy(nullptr),
      m_tVerificationTime(0),
      m_pBuildCtx(nullptr),
      m_pLog(new CryptLogger(L"X509Chain")),
      m_pOwnPolicy(nullptr) {}

// The policy is borrowed: the chain keeps the pointer and does not delete it, so the caller must
// keep the policy alive as long as the chain uses it.
X509Chain::X509Chain(const X509ChainPolicy* policy) : X509Chain() { m_policy = policy; }

// The default constructor runs first, so that the assignment finds null pointers where it would
// otherwise delete or keep stray ones.
X509Chain::X509Chain(const X509Chain& other) : X509Chain() { *this = other; }

// An owned policy is copied, so each chain deletes its own; a borrowed one is shared by pointer.
// The build context and the logger are not taken over, so a copy made in the middle of a build has
// the elements gathered so far but no running build.
X509Chain& X509Chain::operator=(const X509Chain& other) {
    if (this == &other) return *this;
    if (other.m_pOwnPolicy != nullptr) {
        AdoptPolicy(*other.m_pOwnPolicy);
    } else {
        m_policy = other.m_policy;
    }
    m_vElements = other.m_vElements;
    m_tVerificationTime = other.m_tVerificationTime;
    m_ExceptionStore = other.m_ExceptionStore;
    return *this;
}

X509Chain::~X509Chain() {
    BuildDestroyCtx();
    m_vElements.RemoveAll();
    delete m_pOwnPolicy;
    delete m_pLog;
}

// Gives the chain a policy of its own in place of a borrowed one. The copy is complete before the
// old one is deleted, which lets the chain's own policy be passed in and leaves the chain
// unchanged if copying throws.
void X509Chain::AdoptPolicy(const X509ChainPolicy& policy) {
    X509ChainPolicy* copy = new X509ChainPolicy(policy);
    // The lists a signature carried belong to its verification, which this
    // chain outlives.
    copy->SetCarriedStore(nullptr);
    delete m_pOwnPolicy;
    m_pOwnPolicy = copy;
    m_policy = copy;
}

// The policy object is reset as well, through its const pointer. If it was lent to the chain, its
// other users see the reset too.
void X509Chain::Reset() {
    if (m_policy != nullptr) const_cast<X509ChainPolicy*>(m_policy)->Reset();
    m_vElements.RemoveAll();
    m_tVerificationTime = 0;
    m_ExceptionStore.Reset();
}

// The order is that of the elements: the target first, then its issuers upwards.
qorstd::QORVector<X509Certificate> X509Chain::EnumCertificates() const {
    qorstd::QORVector<X509Certificate> out;
    for (size_t i = 0; i < m_vElements.GetSize(); ++i) out.Add(m_vElements[i].GetCertificate());
    return out;
}

// Elements without a CRL are left out, so a position here does not tell which certificate the list
// belongs to. With CRLs on elements 0 and 2 the result has two entries, 0 and 1.
qorstd::QORVector<X509Crl> X509Chain::EnumCrls() const {
    qorstd::QORVector<X509Crl> out;
    for (size_t i = 0; i < m_vElements.GetSize(); ++i)
        if (m_vElements[i].GetCrl() != nullptr) out.Add(*m_vElements[i].GetCrl());
    return out;
}

// As with EnumCrls, elements without a response are skipped and positions do not match those of
// the certificates.
QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> X509Chain::EnumOcspResponses() const {
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> out;
    for (size_t i = 0; i < m_vElements.GetSize(); ++i)
        if (m_vElements[i].GetOcspResponse() != nullptr) out.Add(*m_vElements[i].GetOcspResponse());
    return out;
}

// Returns the library's code for an OpenSSL verify error and fills in the text that goes with it.
int X509Chain::GetError(int error, qorstd::QORStringW& text) { return MapVerifyError(error, &text); }

int X509Chain::GetError(const X509_STORE_CTX* context, qorstd::QORStringW& text) {
    return GetError(X509_STORE_CTX_get_error(context), text);
}

// ---- the build ----

void X509Chain::RunBuild(const wchar_t* name, const X509Certificate* certificate, const long& time,
                         ValidationDataStore* store, bool withPoe) {
    // Common body of Build and BuildWithPOE. The steps rest on each other: the parameters are
    // checked before the context is made from them, and the solver needs the context. An exception
    // is kept in m_ExceptionStore and still reaches the caller.
    try {
        if (m_pLog->IsInfo() && certificate != nullptr && certificate->GetX509() != nullptr)
            m_pLog->InfoFormat(
                L"%ls(Cert:%ls CertSN:%ls CertIssuer:%ls)", name, certificate->GetSubjectStringX500(kNameFlags).c_str(),
                qorstd::QORStringW(
                    Utils::MultiByte2WideChar(certificate->GetSerialNumberStringDec().c_str(), "UTF-8").c_str())
                    .c_str(),
                certificate->GetIssuerStringX500(kNameFlags).c_str());
        if (m_pLog->IsDebug() && m_policy != nullptr) {
            m_pLog->DebugFormat(L"X509ChainPolicy: RevocationOption=%d", m_policy->RevocationOption);
            m_pLog->DebugFormat(L"X509ChainPolicy: RevocationMode=%d", m_policy->RevocationMode);
            const CautionPeriod& d = m_policy->DefaultCautionPeriod;
            m_pLog->DebugFormat(L"X509ChainPolicy: DefaultCautionPeriod(Days:Hours:Minutes:Seconds)=%d:%d:%d:%d",
                                d.days, d.hours, d.minutes, d.seconds);
            const auto& periods = m_policy->GetCautionPeriods();
            for (size_t i = 0; i < periods.GetSize(); ++i) {
                const CautionPeriod& p = periods[i].period;
                m_pLog->DebugFormat(
                    L"X509ChainPolicy: CautionPeriod for issuer %ls (Days:Hours:Minutes:Seconds)=%d:%d:%d:%d",
                    Utils::MultiByte2WideChar(periods[i].key.c_str(), "UTF-8").c_str(), p.days, p.hours, p.minutes,
                    p.seconds);
            }
        }
        // A time of 0 asks for the present moment. It is fixed once here, so that all later checks
        // of this build use the same instant.
        m_tVerificationTime = time != 0 ? static_cast<time_t>(time) : CryptUtils::GetCurrentTimeUTC();
        BuildCheckParams(certificate);
        BuildInitializeCtx(certificate);
        if (withPoe)
            BuildSolveWithPOE(certificate, store);
        else
            BuildSolve(certificate);
        BuildDestroyCtx();
    } catch (...) {
        // The solvers tear the context down themselves when they fail; a second call finds a null
        // pointer and does nothing.
        BuildDestroyCtx();
        m_ExceptionStore.StoreCurrent();
        throw;
    }
}

void X509Chain::Build(const X509Certificate* certificate, const long& time) {
    RunBuild(L"Build", certificate, time, nullptr, false);
}

void X509Chain::BuildWithPOE(const X509Certificate* certificate, const long& time, ValidationDataStore* store) {
    RunBuild(L"BuildWithPOE", certificate, time, store, true);
}

// Must run before BuildInitializeCtx, which reads the policy and the certificate without testing
// them. A missing client is worth only a warning, since the revocation data may come from
// elsewhere.
void X509Chain::BuildCheckParams(const X509Certificate* certificate) {
    if (certificate == nullptr || certificate->GetX509() == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"BuildCheckParams: cert.GetX509() is NULL",
                   L"cert.GetX509()=NULL");
    if (m_policy == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"BuildCheckParams: policy is NULL", L"m_policy=NULL");
    if (m_policy->RevocationOption != 0 && (m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildUseClients)) {
        // In the revocation mode, 0 works with CRLs, 1 with OCSP responses and 2 with either; the
        // same reading holds throughout the build.
        const int mode = m_policy->RevocationMode;
        if ((mode == 0 || mode == 2) && m_policy->CrlClient == nullptr)
            m_pLog->Warning(L"BuildCheckParams: CRL client not set.");
        if ((mode == 1 || mode == 2) && m_policy->OcspClient == nullptr)
            m_pLog->Warning(L"BuildCheckParams: Ocsp client not set.");
    }
}

// The list is a temporary set of copies. The OpenSSL store takes its own references when
// certificates are added, so the list is freed on both ways out. An empty store gives a null list,
// which ends in an empty trust store.
X509_STORE* X509Chain::CreateStore(const X509Certificate* certificate, const X509Store& store) {
    if (certificate == nullptr || certificate->GetX509() == nullptr)
        CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
    STACK_OF(X509)* list = GetCertificates(&store);
    try {
        X509_STORE* out = CreateStore(list);
        sk_X509_pop_free(list, X509_free);
        return out;
    } catch (...) {
        sk_X509_pop_free(list, X509_free);
        throw;
    }
}

// Accepts a null list, for which sk_X509_num gives -1 and the loop does not run. The caller owns
// the returned store.
X509_STORE* X509Chain::CreateStore(STACK_OF(X509)* certificates) {
    X509_STORE* out = X509_STORE_new();
    if (out == nullptr) CryptException::Throw(CryptException::Internal, L"pX509Store=NULL");
    for (int i = 0; i < sk_X509_num(certificates); ++i) {
        X509* cert = sk_X509_value(certificates, i);
        if (cert == nullptr) {
            X509_STORE_free(out);
            CryptException::Throw(CryptException::Internal, L"certNext.GetX509()=NULL");
        }
        X509_STORE_add_cert(out, cert);  // a refused duplicate changes nothing
    }
    // A refused add may leave an entry in OpenSSL's error queue; it is cleared so that it is not
    // taken for the cause of a later failure.
    ERR_clear_error();
    return out;
}

// Returns full copies that the caller frees with sk_X509_pop_free. An empty store yields null
// rather than an empty stack, so callers must treat null as "no certificates".
STACK_OF(X509)* X509Chain::GetCertificates(const X509Store* store) {
    if (store == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pStore=NULL");
    StoreView view(store);
    if (view.list->GetSize() == 0) return nullptr;
    STACK_OF(X509)* out = sk_X509_new_null();
    if (out == nullptr) CryptException::Throw(CryptException::Internal, L"pCerts=NULL");
    try {
        for (size_t i = 0; i < view.list->GetSize(); ++i) {
            X509* cert = (*view.list)[i].GetX509();
            if (cert == nullptr) CryptException::Throw(CryptException::Internal, L"certNext.GetX509()=NULL");
            PushCopy(out, cert);
        }
    } catch (...) {
        sk_X509_pop_free(out, X509_free);
        throw;
    }
    return out;
}

// Sets up the state for one target certificate. A context left from an earlier build is torn down
// first. The build mode decides whether the policy's stores are used; without that flag the trust
// store starts empty.
void X509Chain::BuildInitializeCtx(const X509Certificate* certificate) {
    BuildDestroyCtx();
    m_pBuildCtx = new X509ChainBuildCtx;
    if (m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildSuppliedValData) {
        if (m_policy->GetTrustStore() == nullptr)
            FailLogged(m_pLog, CryptException::InvalidParameter, L"BuildInitializeCtx: Trusted store not set.",
                       L"m_policy->GetTrustStore()=NULL");
        StoreView trusted(m_policy->GetTrustStore());
        StoreView extra(m_policy->GetExtraStore());
        std::vector<X509*> fromTrusted, fromExtra;
        GatherCandidates(certificate->GetX509(), trusted, extra, fromTrusted, fromExtra);
        // The list stays null when nothing was gathered. The later steps count a null stack as
        // holding nothing, and OpenSSL takes a null list of extra certificates.
        if (!fromTrusted.empty()) {
            m_pBuildCtx->pTrusted = sk_X509_new_null();
            if (m_pBuildCtx->pTrusted == nullptr) CryptException::Throw(CryptException::Internal, L"pCerts=NULL");
            for (X509* cert : fromTrusted) PushReference(m_pBuildCtx->pTrusted, cert);
        }
        if (!fromExtra.empty()) {
            m_pBuildCtx->pExtra = sk_X509_new_null();
            if (m_pBuildCtx->pExtra == nullptr) CryptException::Throw(CryptException::Internal, L"pCerts=NULL");
            for (X509* cert : fromExtra) PushReference(m_pBuildCtx->pExtra, cert);
        }
        // The trust store is a second holder of the trusted certificates: it has its own
        // references, and removing one from pTrusted does not remove it here.
        m_pBuildCtx->pTrustStore = CreateStore(m_pBuildCtx->pTrusted);
    } else {
        m_pBuildCtx->pTrustStore = X509_STORE_new();
    }
    if (m_pBuildCtx->pTrustStore == nullptr)
        FailLogged(m_pLog, CryptException::Internal, L"BuildInitializeCtx: TrustStore is null.",
                   L"m_pBuildCtx->pTrustStore=NULL");
    // OpenSSL 3.0 has no setters for these hooks on a context; the context
    // takes them from its store when it is initialised.
    X509_STORE_set_lookup_crls(m_pBuildCtx->pTrustStore, LookupCrls);
    // Both hooks must be in place before X509_STORE_CTX_init is called on this store.
    // BuildChainWithPOE sets them again when it replaces the store.
    X509_STORE_set_cert_crl(m_pBuildCtx->pTrustStore, CertCrl);
    m_pBuildCtx->pStoreCtx = X509_STORE_CTX_new();
    if (m_pBuildCtx->pStoreCtx == nullptr)
        FailLogged(m_pLog, CryptException::Internal, L"BuildInitializeCtx: Unable to create store context.",
                   L"pStoreCtx=NULL");
    // The pool starts empty. BuildSolve offers it to LookupCrls after FindRevocationElements has
    // run, and BuildSolveWithPOE fills it from the data store.
    m_pBuildCtx->pCrls = sk_X509_CRL_new_null();
    if (m_pBuildCtx->pCrls == nullptr) CryptException::Throw(CryptException::Internal, L"pCrls=NULL");
}

// The member is cleared before anything is freed, so a repeated call is harmless.
void X509Chain::BuildDestroyCtx() {
    if (m_pBuildCtx == nullptr) return;
    X509ChainBuildCtx* ctx = m_pBuildCtx;
    m_pBuildCtx = nullptr;
    sk_X509_pop_free(ctx->pExtra, X509_free);
    sk_X509_pop_free(ctx->pTrusted, X509_free);
    FreeCrlStack(ctx->pCrls);
    if (ctx->pStoreCtx != nullptr) {
        // The order matters from here on. The context uses the trust store and the verify data
        // without owning them, so its slot is emptied and the context freed before either of them
        // goes.
        X509_STORE_CTX_set_ex_data(ctx->pStoreCtx, 0, nullptr);
        X509_STORE_CTX_free(ctx->pStoreCtx);
    }
    X509_STORE_free(ctx->pTrustStore);
    delete ctx->pVerifyData;
    delete ctx->pRevocation;
    delete ctx;
}

// Removes every certificate equal in content to the given one from both candidate lists, not just
// the same object. The trust store is left alone: the caller has to build a new one from pTrusted
// if the removal is to show there.
void X509Chain::DeleteCertFromBuildCtx(X509* certificate) {
    if (m_pBuildCtx == nullptr || certificate == nullptr) return;
    for (STACK_OF(X509)* list : {m_pBuildCtx->pTrusted, m_pBuildCtx->pExtra}) {
        // Runs from the end, so that a deletion does not move entries still to be visited. A null
        // list counts as -1 and is skipped.
        for (int i = sk_X509_num(list) - 1; i >= 0; --i) {
            if (X509_cmp(sk_X509_value(list, i), certificate) == 0) X509_free(sk_X509_delete(list, i));
        }
    }
}

// On success the context stays in place and with it the path that OpenSSL found; the caller ends
// it with BuildDestroyCtx, or the next build does. Only a failure tears it down here.
void X509Chain::BuildPath(const X509Certificate* certificate, const long& time) {
    m_tVerificationTime = time != 0 ? static_cast<time_t>(time) : CryptUtils::GetCurrentTimeUTC();
    try {
        BuildCheckParams(certificate);
        BuildInitializeCtx(certificate);
        BuildPath(certificate);
    } catch (...) {
        BuildDestroyCtx();
        throw;
    }
}

// Finds a path by signatures, times and purpose, without revocation. The returned stack belongs to
// the store context: it is valid until the next cleanup of that context, so callers neither free
// it nor keep it past another BuildPath.
STACK_OF(X509)* X509Chain::BuildPath(const X509Certificate* certificate) const {
    if (m_pBuildCtx == nullptr)
        FailLogged(m_pLog, CryptException::Internal, L"BuildPath: m_pBuildCtx is NULL.", L"m_pBuildCtx=NULL");
    X509_STORE_CTX* ctx = m_pBuildCtx->pStoreCtx;
    // The same context serves many calls, as in the loop of BuildChainWithPOE. Cleanup releases
    // the previous chain, which X509_STORE_CTX_init would not do.
    X509_STORE_CTX_cleanup(ctx);
    if (!X509_STORE_CTX_init(ctx, m_pBuildCtx->pTrustStore, certificate->GetX509(), m_pBuildCtx->pExtra))
        FailLogged(m_pLog, CryptException::Internal, L"BuildPath: Unable to initialize store context.",
                   L"X509_STORE_CTX_init() failed");
    // No CRL flag is set, so LookupCrls and CertCrl are not called here, and no verify data is
    // needed.
    X509_STORE_CTX_set_flags(ctx, 0);
    X509_STORE_CTX_set_time(ctx, 0, m_tVerificationTime);
    if (m_policy->GetPurpose() != 0) X509_STORE_CTX_set_purpose(ctx, m_policy->GetPurpose());
    // Values below 1 cover both a rejected chain and an internal failure, which OpenSSL reports as
    // negative.
    if (X509_verify_cert(ctx) < 1) {
        qorstd::QORStringW text;
        const int code = GetError(ctx, text);
        m_pLog->ErrorFormat(L"BuildPath: X509_verify_cert() failed. %ls", text.c_str());
        ERR_clear_error();
        CryptException::Throw(code, text);
    }
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
    if (chain == nullptr)
        FailLogged(m_pLog, CryptException::ChainError, L"BuildPath: X509_STORE_CTX_get_chain() failed.");
    m_pLog->DebugFormat(L"BuildPath: Chain length: %i.", sk_X509_num(chain));
    return chain;
}

// The issuer is the second certificate of the path. A path of one certificate, such as a trusted
// self-signed one, gives back that certificate itself.
X509Certificate X509Chain::FindIssuer(const X509Certificate* certificate, const long& time) {
    m_tVerificationTime = time != 0 ? static_cast<time_t>(time) : CryptUtils::GetCurrentTimeUTC();
    try {
        BuildCheckParams(certificate);
        BuildInitializeCtx(certificate);
        STACK_OF(X509)* path = BuildPath(certificate);
        // Taken before BuildDestroyCtx, which frees the path it is read from.
        X509Certificate issuer(sk_X509_value(path, sk_X509_num(path) > 1 ? 1 : 0));
        BuildDestroyCtx();
        return issuer;
    } catch (...) {
        BuildDestroyCtx();
        throw;
    }
}

// Build without proof times: OpenSSL verifies the path while the hooks collect CRLs and errors,
// UpdateChainElements joins the result with the revocation data found before, and
// VerifyChainElements gives the judgement.
void X509Chain::BuildSolve(const X509Certificate* certificate) {
    m_pLog->Debug(L"BuildSolve");
    try {
        m_vElements.RemoveAll();
        // Runs on cleared elements and before the verification, because UpdateChainElements takes
        // its OCSP responses from elements that are already there. The context is cleaned up
        // afterwards so that the verification starts afresh.
        FindRevocationElements(certificate);
        X509_STORE_CTX* ctx = m_pBuildCtx->pStoreCtx;
        X509_STORE_CTX_cleanup(ctx);
        if (!X509_STORE_CTX_init(ctx, m_pBuildCtx->pTrustStore, certificate->GetX509(), m_pBuildCtx->pExtra))
            FailLogged(m_pLog, CryptException::Internal, L"BuildSolve: Unable to initialize store context.",
                       L"X509_STORE_CTX_init() failed");
        delete m_pBuildCtx->pVerifyData;
        m_pBuildCtx->pVerifyData = new QORVerifyData;
        const int mode = m_policy->RevocationMode;
        if (mode == 0 || mode == 2) m_pBuildCtx->pVerifyData->crls = m_pBuildCtx->pCrls;
        // Has to follow X509_STORE_CTX_init, which sets up new ex data and would drop a pointer
        // stored earlier.
        X509_STORE_CTX_set_ex_data(ctx, 0, m_pBuildCtx->pVerifyData);

        // Option 1 checks the target only, options 2 and 3 the whole chain, and option 0 sets no
        // CRL flag. The difference between 2 and 3 lies in Exempt. In mode 1 OpenSSL checks no
        // CRLs at all, as the answers come from OCSP.
        unsigned long flags = 0;
        if (mode == 0 || mode == 2) {
            if (m_policy->RevocationOption == 1)
                flags = X509_V_FLAG_CRL_CHECK;
            else if (m_policy->RevocationOption == 2 || m_policy->RevocationOption == 3)
                flags = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;
        }
        if (m_policy->InhibitPolicyMapping) flags |= X509_V_FLAG_INHIBIT_MAP;
        if (m_policy->InhibitAnyPolicy) flags |= X509_V_FLAG_INHIBIT_ANY;
        if (m_policy->RequireExplicitPolicy) flags |= X509_V_FLAG_EXPLICIT_POLICY;
        if (m_policy->PolicyCheck || m_policy->RequireExplicitPolicy || m_policy->InhibitAnyPolicy)
            flags |= X509_V_FLAG_POLICY_CHECK;

        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        for (size_t i = 0; i < m_policy->AcceptablePolicies.GetSize(); ++i) {
            ASN1_OBJECT* oid = OBJ_txt2obj(m_policy->AcceptablePolicies[i].c_str(), 0);
            // On success the parameter set owns the object. After a failure it is still ours, so
            // it is freed; ASN1_OBJECT_free accepts the null of a text that could not be read as
            // an object identifier.
            if (oid == nullptr || !X509_VERIFY_PARAM_add0_policy(param, oid)) {
                ASN1_OBJECT_free(oid);
                FailLogged(m_pLog, CryptException::Internal, L"BuildSolve: X509_VERIFY_PARAM_add0_policy failed.",
                           L"X509_VERIFY_PARAM_add0_policy()");
            }
        }
        // A negative depth keeps OpenSSL's default. A depth of 0 leaves no room for an
        // intermediate CA between the target and the trust anchor.
        if (m_policy->MaxDepth >= 0) X509_VERIFY_PARAM_set_depth(param, m_policy->MaxDepth);
        // Besides fixing the time, this switches on the check-time flag that CertCrl tests before
        // comparing revocation dates.
        X509_VERIFY_PARAM_set_time(param, m_tVerificationTime);
        X509_VERIFY_PARAM_set_flags(param, flags);
        if (m_policy->GetPurpose() != 0) X509_STORE_CTX_set_purpose(ctx, m_policy->GetPurpose());
        // Set after the initialisation, which would otherwise put the store's callback in its
        // place.
        X509_STORE_CTX_set_verify_cb(ctx, VerifyCallback);
        m_pLog->DebugFormat(L"BuildSolve: X509_verify_cert(VerifyTime(UTC)=%ls Flags:%d)",
                            TimeText(m_tVerificationTime).c_str(), static_cast<int>(flags));
        if (X509_verify_cert(ctx) != 1) {
            qorstd::QORStringW text;
            const int code = GetError(ctx, text);
            m_pLog->ErrorFormat(L"BuildSolve: X509_verify_cert() failed. %ls", text.c_str());
            ERR_clear_error();
            CryptException::Throw(code, text);
        }
        // The update must come first: the verification expects one element for each certificate of
        // the chain, in the same order.
        UpdateChainElements(ctx);
        VerifyChainElements(ctx, m_tVerificationTime);
    } catch (...) {
        BuildDestroyCtx();
        throw;
    }
}

// Tells which chain members need no revocation data. For a chain of target, intermediate and
// self-signed root, option 0 checks none, option 1 index 0, option 2 indexes 0 and 1, and any
// other value all three. UpdateChainElements and VerifyChainElements must both ask this, or one
// would demand data the other never set.
bool X509Chain::Exempt(int index, X509* certificate) const {
    switch (m_policy->RevocationOption) {
        case 0: return true;
        case 1: return index > 0;
        case 2: return SelfSigned(certificate);
        default: return false;
    }
}

// The caution period is looked up by the SHA-1 hash of the certificate and added to the
// verification time, as VerifyChainElements and JudgeFreshness do between them.
time_t X509Chain::CheckTime(const X509Certificate& certificate) const {
    return m_policy->GetCautionPeriod(certificate.GetSHA1HashHex()).AddTo(m_tVerificationTime);
}

// Brings m_vElements into line with the chain OpenSSL found and gives each member that is not
// exempt its CRL or OCSP response. Where the mode's data is missing the build ends with
// RevocationUnknown. Data that is present is only attached here, not judged.
void X509Chain::UpdateChainElements(X509_STORE_CTX* context) {
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
    if (chain == nullptr)
        FailLogged(m_pLog, CryptException::ChainError, L"UpdateChainElemens: X509_STORE_CTX_get_chain() failed.");
    QORVerifyData* data = VerifyDataOf(context);
    if (data == nullptr)
        FailLogged(m_pLog, CryptException::Internal,
                   L"UpdateChainElemens: Can't get QORVerifyData structure from X509_STORE_CTX.", L"verifyData=NULL");
    const int mode = m_policy->RevocationMode;
    m_vElements.Reserve(static_cast<size_t>(sk_X509_num(chain)));
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* x = sk_X509_value(chain, i);
        if (x == nullptr) CryptException::Throw(CryptException::Internal, L"pX509=NULL");
        if (Exempt(i, x)) {
            bool held = false;
            // An exempt certificate may already have an element from the search before; a second
            // one would upset the count that VerifyChainElements compares.
            for (size_t e = 0; e < m_vElements.GetSize() && !held; ++e)
                held = m_vElements[e].GetCertificate().GetX509() != nullptr &&
                       X509_cmp(m_vElements[e].GetCertificate().GetX509(), x) == 0;
            if (!held) {
                const X509Certificate cert(x, X509Certificate::Shared());
                AddChainElement(&cert, nullptr, nullptr);
            }
            continue;
        }
        const X509Certificate cert(x, X509Certificate::Shared());
        X509Crl* crl = nullptr;
        const QOROcsp2Lib::OcspResponse* ocsp = nullptr;
        if (mode == 0 || mode == 2) {
            // CertCrl recorded the lists by depth, which equals the index in the chain. The first
            // one becomes the element's CRL; the others still count in AnyDataReportsRevoked.
            auto found = data->crlsByDepth.find(i);
            if (found != data->crlsByDepth.end() && !found->second.empty()) crl = new X509Crl(found->second.front());
        }
        if (mode == 1 || mode == 2) {
            for (size_t e = 0; e < m_vElements.GetSize(); ++e) {
                if (m_vElements[e].GetCertificate().Equals(cert) && m_vElements[e].GetOcspResponse() != nullptr) {
                    ocsp = m_vElements[e].GetOcspResponse();
                    break;
                }
            }
            // In mode 2 a response goes before a list, so the CRL is dropped here;
            // VerifyChainElements prefers them in the same order.
            if (ocsp != nullptr) {
                delete crl;
                crl = nullptr;
            }
        }
        if (mode == 0 && crl == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown, L"UpdateChainElemens: Unable to obtain CRL.",
                       L"pX509Crl=NULL");
        if (mode == 1 && ocsp == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown, L"UpdateChainElemens: Unable to obtain OCSP.",
                       L"pOcspResp=NULL");
        if (mode == 2 && ocsp == nullptr && crl == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown, L"UpdateChainElemens: Unable to obtain OCSP or CRL.",
                       L"pOcspResp=NULL && pX509Crl=NULL");
        try {
            // The response found above lives inside m_vElements, and the call below writes to that
            // same vector. The copy keeps the source apart from the element being changed.
            QOROcsp2Lib::OcspResponse* ocspCopy = ocsp ? new QOROcsp2Lib::OcspResponse(*ocsp) : nullptr;
            UpdateChainElement(&cert, crl, ocspCopy);
            delete ocspCopy;
        } catch (...) {
            delete crl;
            throw;
        }
        delete crl;
    }
}

// Changes the first element with an equal certificate, or appends one. A null CRL or response
// leaves what the element already holds.
void X509Chain::UpdateChainElement(const X509Certificate* certificate, const X509Crl* crl,
                                   const QOROcsp2Lib::OcspResponse* response) {
    if (certificate == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"UpdateChainElement: pCert is NULL.", L"pCert=NULL");
    for (size_t i = 0; i < m_vElements.GetSize(); ++i) {
        if (!m_vElements[i].GetCertificate().Equals(*certificate)) continue;
        if (crl != nullptr) m_vElements[i].SetCrl(*crl);
        if (response != nullptr) m_vElements[i].SetOcspResponse(*response);
        return;
    }
    AddChainElement(certificate, crl, response);
}

// Appends at the end without looking for an equal certificate. The order of calls therefore sets
// the order of the elements, on which IssuerOfElement and the index-based lookups rely.
void X509Chain::AddChainElement(const X509Certificate* certificate, const X509Crl* crl,
                                const QOROcsp2Lib::OcspResponse* response) {
    if (certificate == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"AddChainElement: pCert is NULL.", L"pCert=NULL");
    X509ChainElement element(*certificate, X509Certificate::Shared());
    if (crl != nullptr) element.SetCrl(*crl);
    if (response != nullptr) element.SetOcspResponse(*response);
    m_vElements.Add(std::move(element));
}

namespace {
// Declared ahead for VerifyChainElements, which calls it before its definition.
void JudgeFreshness(const CryptLogger* log, const wchar_t* who, const wchar_t* stale, bool byThisUpdate,
                    time_t thisUpdate, time_t nextUpdate, long time, const CautionPeriod& period);
}  // namespace

// Puts together what is known about one element and asks for a single verdict. True means revoked
// at the given time; false covers every other verdict, so it does not say that the certificate is
// good, and the caller goes on to judge the element's own data.
bool X509Chain::AnyDataReportsRevoked(size_t index, X509* certificate, const long& time) const {
    const X509Certificate cert(certificate, X509Certificate::Shared());
    X509* issuer = IssuerOfElement(index);
    const X509ChainElement& element = m_vElements[index];
    // The answers judged, every other one the search accepted for it, and
    // the lists OpenSSL read: one judgement over all of them.
    std::vector<X509Crl> crls;
    std::vector<QOROcsp2Lib::OcspResponse> responses;
    // Only the answers that count on their own release a hold.
    Releasers releasers;
    if (element.GetCrl() != nullptr) crls.push_back(*element.GetCrl());
    if (element.GetOcspResponse() != nullptr) responses.push_back(*element.GetOcspResponse());
    // The search results are stored by the index of the chain member. In a chain without search
    // data only the element's own answers and the lists from OpenSSL are read.
    if (m_pBuildCtx != nullptr && m_pBuildCtx->pRevocation != nullptr) {
        const X509ChainRevocationData& data = *m_pBuildCtx->pRevocation;
        const auto kept = data.crls.find(static_cast<int>(index));
        if (kept != data.crls.end()) crls.insert(crls.end(), kept->second.begin(), kept->second.end());
        const auto answers = data.ocsp.find(static_cast<int>(index));
        if (answers != data.ocsp.end())
            responses.insert(responses.end(), answers->second.begin(), answers->second.end());
        const auto releasingCrls = data.releasingCrls.find(static_cast<int>(index));
        if (releasingCrls != data.releasingCrls.end()) releasers.crls = releasingCrls->second;
        const auto releasingOcsp = data.releasingOcsp.find(static_cast<int>(index));
        if (releasingOcsp != data.releasingOcsp.end()) releasers.responses = releasingOcsp->second;
        const auto responderCrls = data.responderCrls.find(static_cast<int>(index));
        if (responderCrls != data.responderCrls.end()) releasers.responderCrls = responderCrls->second;
    }
    // CRLs OpenSSL found fault with (a bad signature, say) prove nothing.
    if (m_pBuildCtx != nullptr && m_pBuildCtx->pVerifyData != nullptr &&
        m_pBuildCtx->pVerifyData->errorsByDepth.count(static_cast<int>(index)) == 0) {
        // The element's CRL usually comes from this same record, so a list may be present twice in
        // the collection.
        auto found = m_pBuildCtx->pVerifyData->crlsByDepth.find(static_cast<int>(index));
        if (found != m_pBuildCtx->pVerifyData->crlsByDepth.end())
            for (X509_CRL* crl : found->second) crls.emplace_back(crl);
    }
    return JudgeRevocation(crls, responses, releasers, false, cert, issuer, time, nullptr) ==
           RevocationVerdict::Revoked;
}

// The issuer is the next element. The last element has one only if it is self-signed, and then it
// is its own; otherwise null is returned, as for an index past the end.
X509* X509Chain::IssuerOfElement(size_t index) const {
    if (index >= m_vElements.GetSize()) return nullptr;
    if (index + 1 < m_vElements.GetSize()) return m_vElements[index + 1].GetCertificate().GetX509();
    X509* own = m_vElements[index].GetCertificate().GetX509();
    return own != nullptr && SelfSigned(own) ? own : nullptr;
}

// Final judgement of a Build. It first makes sure that elements and chain match one to one, then
// goes through the members from the target upwards; the first one that fails ends the build by an
// exception.
void X509Chain::VerifyChainElements(X509_STORE_CTX* context, const long& time) {
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context);
    if (chain == nullptr)
        FailLogged(m_pLog, CryptException::Internal, L"VerifyChainElements: X509_STORE_CTX_get_chain() failed.",
                   L"pChain=NULL");
    QORVerifyData* data = VerifyDataOf(context);
    if (data == nullptr)
        FailLogged(m_pLog, CryptException::Internal,
                   L"VerifyChainElements: Can't get QORVerifyData structure from X509_STORE_CTX.", L"verifyData=NULL");
    if (static_cast<size_t>(sk_X509_num(chain)) != m_vElements.GetSize())
        FailLogged(m_pLog, CryptException::ChainError, L"VerifyChainElements: Counting chain elements failed.",
                   L"elements.size!=chain.size");
    const int mode = m_policy->RevocationMode;
    for (int i = 0; i < sk_X509_num(chain); ++i) {
        X509* x = sk_X509_value(chain, i);
        if (x == nullptr) CryptException::Throw(CryptException::Internal, L"pX509=NULL");
        const X509ChainElement& element = m_vElements[static_cast<size_t>(i)];
        X509* own = element.GetCertificate().GetX509();
        if (own == nullptr) CryptException::Throw(CryptException::Internal, L"pX509Elem=NULL");
        // Equal counts are not enough: the index is used below for both the chain and the
        // elements, so each pair must be the same certificate.
        if (X509_cmp(x, own) != 0)
            FailLogged(m_pLog, CryptException::ChainError, L"VerifyChainElements: X509_cmp() failed.",
                       L"pX509!=pX509Elem");
        if (Exempt(i, x)) continue;
        const QOROcsp2Lib::OcspResponse* ocsp = element.GetOcspResponse();
        const X509Crl* crl = element.GetCrl();
        if (mode == 1 && ocsp == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown, L"VerifyChainElements: OCSP response not present.");
        if (mode == 0 && crl == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown, L"VerifyChainElements: CRL response not present.");
        if (mode == 2 && crl == nullptr && ocsp == nullptr)
            FailLogged(m_pLog, CryptException::RevocationUnknown,
                       L"VerifyChainElements: OCSP response neither CRL not present.");
        // Whichever source the mode prefers, a revocation that any data at
        // hand reports wins over a good answer from another source.
        if (AnyDataReportsRevoked(static_cast<size_t>(i), x, time))
            FailLogged(m_pLog, CryptException::Revoked, L"VerifyChainElements: certificate status revoked.");
        // Each certificate can have its own caution period, found by its SHA-1 hash.
        const CautionPeriod period = m_policy->GetCautionPeriod(element.GetCertificate().GetSHA1HashHex());
        if ((mode == 1 || mode == 2) && ocsp != nullptr) {
            // A judgement supplied by the policy replaces the built-in one, here for responses and
            // below for CRLs. The revocation check above has already run by then.
            if (m_policy->OcspJudgement != nullptr)
                m_policy->OcspJudgement(&element.GetCertificate(), ocsp, time, &period);
            else
                VerifyCertOcspResponse(&element.GetCertificate(), *ocsp, time, period);
        } else if ((mode == 0 || mode == 2) && crl != nullptr) {
            // Errors that VerifyCallback put aside come back here. They matter only when the CRL
            // is what the certificate is judged by; a response chosen above is not touched by
            // them.
            auto errors = data->errorsByDepth.find(i);
            if (errors != data->errorsByDepth.end() && !errors->second.empty()) {
                qorstd::QORStringW text;
                GetError(errors->second.front(), text);
                m_pLog->ErrorFormat(L"VerifyChainElements: CRL verification failed (error occured in OpenSSL). %ls",
                                    text.c_str());
                CryptException::Throw(CryptException::RevocationUnknown, text);
            }
            if (m_policy->CrlJudgement != nullptr) {
                m_policy->CrlJudgement(&element.GetCertificate(), crl, time, &period);
            } else if (CrlHolds(*crl, element.GetCertificate())) {
                // Its hold is released by a newer answer (a revocation
                // would have ended the judgement above): the list is
                // judged as one that no longer names the certificate.
                if (m_policy->CheckRevocationThisUpdate || crl->GetNextUpdate() != 0)
                    JudgeFreshness(m_pLog, L"VerifyCertCrl",
                                   L"VerifyCertCrl: Incomplete verification (waiting for a new CRL).",
                                   m_policy->CheckRevocationThisUpdate != 0, crl->GetThisUpdate(), crl->GetNextUpdate(),
                                   time, period);
            } else {
                VerifyCertCrl(&element.GetCertificate(), *crl, time, period);
            }
        } else {
            FailLogged(m_pLog, CryptException::RevocationUnknown,
                       L"VerifyChainElements: OCSP response neither CRL not present.");
        }
    }
}

// ---- judgement ----

namespace {

// The common freshness rule of CRLs and OCSP responses: fresh when the
// check time is not later than the edge; otherwise CautionPeriodApplied
// when newer data may still come, RevocationUnknown when it should already
// have come.
void JudgeFreshness(const CryptLogger* log, const wchar_t* who, const wchar_t* stale, bool byThisUpdate,
                    time_t thisUpdate, time_t nextUpdate, long time, const CautionPeriod& period) {
    // The period moves the check time forward. With thisUpdate 500, nextUpdate 1000 and no period,
    // a time of 999 is fresh and 1000 is stale. When thisUpdate is the edge, 500 is fresh and 501
    // is stale, so the answer must have been issued at or after the check time.
    const time_t checkTime = period.AddTo(time);
    if (period.IsSet())
        log->DebugFormat(L"%ls: CautionPeriod=Days:%d Hours:%d Minutes:%d Seconds:%d", who, period.days, period.hours,
                         period.minutes, period.seconds);
    log->DebugFormat(L"%ls: CheckRevocationThisUpdate=%ls, CheckTime=%ls", who, Flag(byThisUpdate),
                     TimeText(checkTime).c_str());
    // An answer is stale from the second of its nextUpdate on, as OpenSSL
    // reads a CRL (X509_cmp_time: equal counts as past).
    const time_t edge = byThisUpdate ? thisUpdate : nextUpdate;
    if (byThisUpdate ? checkTime <= edge : checkTime < edge) return;
    log->Error(stale);
    // Without a nextUpdate the check time itself is the moment from which newer data can be
    // expected. A stale answer whose nextUpdate is tomorrow gives CautionPeriodApplied, one whose
    // nextUpdate was yesterday gives RevocationUnknown.
    const time_t coming = nextUpdate != 0 ? nextUpdate : checkTime;
    CryptException::Throw(coming > CryptUtils::GetCurrentTimeUTC() ? CryptException::CautionPeriodApplied
                                                                   : CryptException::RevocationUnknown,
                          L"");
}

}  // namespace

// Returns normally when the list speaks for the certificate at the given time and throws in every
// other case. The time limits come first, then the entry, and freshness last.
void X509Chain::VerifyCertCrl(const X509Certificate* certificate, const X509Crl& crl, long time,
                              const CautionPeriod& period) {
    if (certificate == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
    m_pLog->DebugFormat(L"VerifyCertCrl(VerifyTime:%ls Certificate:%ls CRLNumber:%ls CRLIssuer:%ls)",
                        TimeText(time).c_str(), certificate->GetSubjectStringX500(kNameFlags).c_str(),
                        Utils::MultiByte2WideChar(crl.GetCRLNumberDec().c_str(), "UTF-8").c_str(),
                        crl.GetIssuerStringX500().c_str());
    // The edges give different errors. For a certificate valid from 1000 to 2000, a list of 999 is
    // CrlNotTimeValid, lists of 1000 and 2001 are RevocationUnknown, and lists from 1001 to 2000
    // go on.
    if (crl.GetThisUpdate() < certificate->GetNotBefore()) {
        m_pLog->ErrorFormat(L"VerifyCertCrl: CRL is not time valid, CRL(ThisUpdate:%ls) < Cert(NotBefore:%ls)",
                            TimeText(crl.GetThisUpdate()).c_str(), TimeText(certificate->GetNotBefore()).c_str());
        CryptException::Throw(CryptException::CrlNotTimeValid, L"");
    }
    if (crl.GetThisUpdate() == certificate->GetNotBefore() || crl.GetThisUpdate() > certificate->GetNotAfter())
        FailLogged(m_pLog, CryptException::RevocationUnknown,
                   L"VerifyCertCrl: Incomplete automatic verification. CRL not time valid.");
    // An entry that takes the certificate off the list (removeFromCRL) is
    // read as no entry: the list must still be fresh.
    if (crl.IsPresent(*certificate) && !CrlTakesOff(crl, *certificate)) {
        if (CrlReportsRevoked(crl, *certificate, time))
            FailLogged(m_pLog, CryptException::Revoked, L"VerifyCertCrl: CRL certificate status revoked.");
        // The certificate is listed but not revoked as of this time. The entry itself settles the
        // matter, so freshness is not asked for.
        return;
    }
    // A list without a next update does not expire, unless the policy measures freshness by
    // thisUpdate.
    if (!m_policy->CheckRevocationThisUpdate && crl.GetNextUpdate() == 0) return;
    JudgeFreshness(m_pLog, L"VerifyCertCrl", L"VerifyCertCrl: Incomplete verification (waiting for a new CRL).",
                   m_policy->CheckRevocationThisUpdate != 0, crl.GetThisUpdate(), crl.GetNextUpdate(), time, period);
}

// The OCSP counterpart of VerifyCertCrl: it picks the single response for the certificate, checks
// its times and status, and returns normally only if the certificate counts as not revoked at the
// given time.
void X509Chain::VerifyCertOcspResponse(const X509Certificate* certificate, const QOROcsp2Lib::OcspResponse& response,
                                       long time, const CautionPeriod& period) {
    if (certificate == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
    m_pLog->DebugFormat(
        L"VerifyCertOcspResponse(VerifyTime:%ls Certificate:%ls OCSPProducedAt:%ls OCSPResponderName:%ls)",
        TimeText(time).c_str(), certificate->GetSubjectStringX500(kNameFlags).c_str(),
        TimeText(response.GetProducedAt()).c_str(), response.GetResponderId().GetName().c_str());
    const auto& singles = response.GetSingleResponses();
    if (singles.GetSize() == 0)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"VerifyCertOcspResponse: No single response found.",
                   L"ocsp.GetSingleResponses() is empty");
    // A response may answer for several certificates (one per certificate
    // asked for); the one that names this certificate is judged, a
    // revocation among several such first.
    X509* issuer = nullptr;
    // The issuer comes from the chain elements and helps match the single responses. It stays null
    // when the certificate is not among the elements.
    for (size_t i = 0; i < m_vElements.GetSize() && issuer == nullptr; ++i)
        if (m_vElements[i].GetCertificate().Equals(*certificate)) issuer = IssuerOfElement(i);
    const std::vector<const QOROcsp2Lib::OcspSingleResponse*> named =
        SinglesFor(response, certificate->GetX509(), issuer);
    if (named.empty())
        FailLogged(m_pLog, CryptException::RevocationUnknown,
                   L"VerifyCertOcspResponse: No single response for the certificate.");
    // This throws an OcspException, not a CryptException, so a handler for only one of the two
    // types does not see both.
    if (response.GetProducedAt() < certificate->GetNotBefore()) {
        m_pLog->ErrorFormat(
            L"VerifyCertOcspResponse: OCSP response is not time valid, OCSP(ProducedAt:%ls) < Cert(NotBefore:%ls)",
            TimeText(response.GetProducedAt()).c_str(), TimeText(certificate->GetNotBefore()).c_str());
        QOROcsp2Lib::OcspException::Throw(QOROcsp2Lib::kResponseNotTimeValid, L"");
    }
    // The first match is used unless one reports a revocation at or before the time; among several
    // such the last is taken. With a "good" first and a revocation of 900 second, a time of 1000
    // selects the second and a time of 800 the first.
    const QOROcsp2Lib::OcspSingleResponse* chosen = named.front();
    for (const QOROcsp2Lib::OcspSingleResponse* candidate : named)
        if (candidate->GetCertStatus() == 1 && candidate->GetRevocationTime() <= time) chosen = candidate;
    const QOROcsp2Lib::OcspSingleResponse& single = *chosen;
    // The same half-open limits as for CRLs: a thisUpdate equal to notBefore is refused, one equal
    // to notAfter is accepted.
    if (single.GetThisUpdate() <= certificate->GetNotBefore() || single.GetThisUpdate() > certificate->GetNotAfter())
        FailLogged(m_pLog, CryptException::RevocationUnknown,
                   L"VerifyCertOcspResponse: Incomplete automatic verification. OCSP response not time valid.");
    if (single.GetCertStatus() == 1) {
        if (single.GetRevocationTime() <= time)
            FailLogged(m_pLog, CryptException::Revoked, L"VerifyCertOcspResponse: OCSP certificate status revoked.");
        // The revocation lies after the time in question, so the certificate still counted then;
        // as with a CRL entry, no freshness is asked for.
        return;
    }
    if (single.GetCertStatus() != 0)
        FailLogged(m_pLog, CryptException::RevocationUnknown,
                   L"VerifyCertOcspResponse: Incomplete automatic verification. OCSP certificate status unknown.");
    // A maximum age replaces the freshness rule below. For a time of 10000 and an age of 600, a
    // thisUpdate of 9400 passes and 9399 does not. The sum is done in long long because long may
    // have only 32 bits.
    if (m_policy->OcspMaxAge >= 1) {
        if (static_cast<long long>(single.GetThisUpdate()) < static_cast<long long>(time) - m_policy->OcspMaxAge)
            FailLogged(m_pLog, CryptException::RevocationUnknown,
                       L"VerifyCertOcspResponse: Incomplete verification (OCSP response is not fresh).");
        return;
    }
    // As for CRLs, an answer without a next update does not expire.
    if (!m_policy->CheckRevocationThisUpdate && single.GetNextUpdate() == 0) return;
    JudgeFreshness(m_pLog, L"VerifyCertOcspResponse",
                   L"VerifyCertOcspResponse: Incomplete verification (waiting for a new OCSP response).",
                   m_policy->CheckRevocationThisUpdate != 0, single.GetThisUpdate(), single.GetNextUpdate(), time,
                   period);
}

// ---- validation with proof-of-existence times ----

void X509Chain::BuildSolveWithPOE(const X509Certificate* certificate, ValidationDataStore* store) {
    // Build with proof times. Each round builds a path whose members are proven early enough,
    // makes elements for it and checks revocation along it. A round is repeated when the check has
    // taken a late certificate out of the candidate lists.
    m_pLog->Debug(L"BuildSolveWithPOE");
    // Holds the first PoeAfterIssuerRevocation error, so that a later round which finds no path
    // reports this cause and not the lack of a path. Internal errors are passed on as they are.
    CryptException* kept = nullptr;
    try {
        const int mode = m_policy->RevocationMode;
        if ((mode == 0 || mode == 2) && (m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildSuppliedValData) &&
            store != nullptr) {
            const ValidationDataStore::ItemList& crls = store->GetCrls();
            for (size_t i = 0; i < crls.GetSize(); ++i) {
                const X509Crl* crl = crls[i].GetCrl();
                if (crl == nullptr || crl->GetX509Crl() == nullptr)
                    FailLogged(
                        m_pLog, CryptException::Internal,
                        L"BuildSolveWithPOE: crlNext.GetX509Crl()=NULL or crlNext.GetX509Crl()->GetX509Crl()=NULL",
                        L"crlNext.GetX509Crl()=NULL");
                // The pool gets copies, because CheckRevocationWithPOE deletes lists from it while
                // the data store has to keep its own.
                PushCrlCopy(m_pBuildCtx->pCrls, crl->GetX509Crl(), m_pLog, L"BuildSolveWithPOE");
            }
        }
        for (;;) {
            // A new round can bring a different path, so nothing from the last one may stay.
            m_vElements.RemoveAll();
            STACK_OF(X509)* path = nullptr;
            try {
                path = BuildChainWithPOE(certificate, store);
            } catch (const CryptException& e) {
                if (e.GetErrorNumber() == CryptException::Internal || kept == nullptr) throw;
                kept->ReThrow();
            }
            if (path == nullptr)
                FailLogged(m_pLog, CryptException::ChainError,
                           L"BuildSolveWithPOE: X509_STORE_CTX_get_chain() failed.");
            // The elements must exist, in path order, before the check starts:
            // CheckRevocationWithPOE writes each proof to the element with the path's index.
            for (int i = 0; i < sk_X509_num(path); ++i) {
                const X509Certificate member(sk_X509_value(path, i), X509Certificate::Shared());
                AddChainElement(&member, nullptr, nullptr);
            }
            // Starts at 0, meaning not revoked; the check writes a time only when it finds a
            // revocation.
            long revocation = 0;
            try {
                CheckRevocationWithPOE(certificate, path, 0, static_cast<long>(m_tVerificationTime), store,
                                       &revocation);
            } catch (const CryptException& e) {
                if (e.GetErrorNumber() != CryptException::PoeAfterIssuerRevocation) throw;
                if (kept == nullptr) kept = new CryptException(e);
                // Another path is worth a try only when the late certificate
                // left the build's lists; otherwise the same path would return.
                if (!m_bRemovedInCheck) throw;
                continue;
            }
            if (revocation > 0)
                FailLogged(m_pLog, CryptException::Revoked, L"BuildSolveWithPOE: CRL certificate status revoked.");
            if (kept != nullptr) kept->ReThrow();
            break;
        }
    } catch (...) {
        delete kept;
        BuildDestroyCtx();
        throw;
    }
    delete kept;
}

// Repeats BuildPath until each certificate below the last is valid at the verification time and
// proven to exist within its issuer's validity. One that fails is taken out of the candidates and
// the search starts again. Every new round has fewer candidates, so the loop ends. The returned
// path belongs to the store context.
STACK_OF(X509)* X509Chain::BuildChainWithPOE(const X509Certificate* certificate, const ValidationDataStore* store) {
    for (;;) {
        STACK_OF(X509)* path = BuildPath(certificate);
        const int count = sk_X509_num(path);
        X509* failing = nullptr;
        // The last certificate of the path has no issuer in it and is not examined here.
        for (int i = 0; i + 1 < count && failing == nullptr; ++i) {
            X509* x = sk_X509_value(path, i);
            X509* issuer = sk_X509_value(path, i + 1);
            // CmpTime counts equal as past, so a certificate is out from the second of its
            // notAfter.
            if (CmpTime(X509_get0_notBefore(x), m_tVerificationTime) > 0 ||
                CmpTime(X509_get0_notAfter(x), m_tVerificationTime) < 0) {
                failing = x;
                break;
            }
            // A missing proof ends the build at once and does not lead to another path. A null
            // data store has the same effect.
            long poe = 0;
            if (store == nullptr || !store->GetPOECertificate(x, &poe)) {
                m_pLog->ErrorFormat(
                    L"BuildChainWithPOE: Certificate POE not found. Certificate: %ls.",
                    X509Certificate(x, X509Certificate::Shared()).GetSubjectStringX500(kNameFlags).c_str());
                CryptException::Throw(CryptException::PoeNotFound, L"");
            }
            // Both edges are allowed: with an issuer valid from 1000 to 2000, proofs at 1000 and
            // 2000 pass, while 999 and 2001 make the certificate fail. An issuer whose dates
            // cannot be read fails it too.
            time_t issuerFrom = 0, issuerTo = 0;
            if (!Asn1TimeToTimeT(X509_get0_notBefore(issuer), issuerFrom) ||
                !Asn1TimeToTimeT(X509_get0_notAfter(issuer), issuerTo) || poe < issuerFrom || poe > issuerTo)
                failing = x;
        }
        if (failing == nullptr) return path;
        // Only the difference between the two sums is used, so it does no harm that a null list
        // counts as -1.
        const int before = sk_X509_num(m_pBuildCtx->pTrusted) + sk_X509_num(m_pBuildCtx->pExtra);
        // The failing certificate belongs to the path in the store context; the copy stays usable
        // whatever is released below.
        X509* copy = Dup(failing);
        DeleteCertFromBuildCtx(copy);
        const int after = sk_X509_num(m_pBuildCtx->pTrusted) + sk_X509_num(m_pBuildCtx->pExtra);
        if (after == before) {
            // The failing certificate is not one the build can leave out
            // (the target itself): no other path exists.
            const std::wstring name = X509Certificate(copy).GetSubjectStringX500(kNameFlags).c_str();
            X509_free(copy);
            m_pLog->ErrorFormat(L"BuildChainWithPOE: No path without certificate %ls.", name.c_str());
            CryptException::Throw(CryptException::ChainError,
                                  L"no path with certificates proven in their issuers' validity");
        }
        X509_free(copy);
        // The old trust store still holds the removed certificate, so a new one is made from the
        // shortened list, and the hooks have to be set on it again.
        X509_STORE* fresh = CreateStore(m_pBuildCtx->pTrusted);
        X509_STORE_set_lookup_crls(fresh, LookupCrls);
        X509_STORE_set_cert_crl(fresh, CertCrl);
        // The context points to the old store, so it is cleaned up before that store is freed. The
        // path found in this round is gone from here on.
        X509_STORE_CTX_cleanup(m_pBuildCtx->pStoreCtx);
        X509_STORE_free(m_pBuildCtx->pTrustStore);
        m_pBuildCtx->pTrustStore = fresh;
    }
}

// Checks one path member and, by calling itself, everything above it. The issuer is judged before
// this member's evidence is accepted, because a list or response proves nothing if its signer was
// already revoked. A revocation is reported through revocationTime; when there is none the value
// may be left untouched, so callers pass in 0. Missing evidence and late proofs are exceptions.
void X509Chain::CheckRevocationWithPOE(const X509Certificate* certificate, STACK_OF(X509)* path, int index,
                                       const long& time, ValidationDataStore* store, long* revocationTime) {
    // Tells BuildSolveWithPOE whether a retry makes sense. When a deeper call throws, the value it
    // set is what the outermost caller sees.
    m_bRemovedInCheck = false;
    if (certificate == nullptr || certificate->GetX509() == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"CheckRevocationWithPOE: pCert is NULL", L"pCert=NULL");
    // A self-signed certificate ends the recursion and counts as not revoked. A path that stops at
    // any other certificate fails on the test for a next member below.
    if (SelfSigned(certificate->GetX509())) {
        if (revocationTime != nullptr) *revocationTime = 0;
        return;
    }
    if (index < 0 || index >= sk_X509_num(path))
        FailLogged(m_pLog, CryptException::OutOfBounds, L"CheckRevocationWithPOE: Index out of bounds",
                   L"sk_X509_num(pChain) <= index");
    if (index + 1 >= sk_X509_num(path))
        FailLogged(m_pLog, CryptException::InvalidParameter, L"CheckRevocationWithPOE: pCert is NULL", L"pCert=NULL");
    const X509Certificate issuer(sk_X509_value(path, index + 1), X509Certificate::Shared());
    const std::wstring certName = certificate->GetSubjectStringX500(kNameFlags).c_str();
    const std::wstring issuerName = issuer.GetSubjectStringX500(kNameFlags).c_str();

    // The proof time of the list: when it is known to have existed, as opposed to when it says it
    // was issued.
    long crlPoe = 0;
    X509Crl* crl = FindCrlWithPOE(certificate, &issuer, time, store, &crlPoe);
    // Lists from the client that cannot say "not revoked" but whose entries
    // count (a delta, a list limited to some reasons).
    std::vector<X509Crl> clientEntries;
    // Asks the policy's client, but only while no list has been found. A list that can prove "not
    // revoked" becomes the evidence; one of which only the entries count is put aside in
    // clientEntries.
    auto askClient = [&]() {
        if (crl != nullptr || !(m_policy->ChainBuildMode & X509ChainPolicy::cptChainBuildUseClients) ||
            m_policy->CrlClient == nullptr)
            return;
        const X509Crl* answer = m_policy->CrlClient->GetCrlAfterTime(certificate, time, &issuer);
        if (answer == nullptr || answer->GetX509Crl() == nullptr) return;
        if (VerifyCrl(answer->GetX509Crl(), certificate, &issuer, time, nullptr, nullptr)) {
            crl = new X509Crl(*answer);
            // A list just received is proven to exist only from now on. If the issuer was revoked
            // in the past, such a list comes too late and is dropped further down.
            crlPoe = static_cast<long>(CryptUtils::GetCurrentTimeUTC());
        } else if (X509ChainRevocation::AcceptWithPOE(*this, answer->GetX509Crl(), certificate, &issuer, time, nullptr,
                                                      nullptr, X509ChainRevocation::kEntries)) {
            clientEntries.push_back(*answer);
        }
    };
    askClient();
    // Where no CRL proves the certificate covered, an OCSP "good" may, by
    // the same rule: current at the time, from a responder whose
    // certificate was valid when the answer was proven to exist.
    std::unique_ptr<QOROcsp2Lib::OcspResponse> ocsp;
    long ocspPoe = 0;
    // Clears the old result first, so a search without success leaves neither a response nor its
    // time behind. The limit is 0 for the first search and the issuer's revocation time for the
    // second.
    auto findOcsp = [&](long before) {
        ocsp.reset();
        ocspPoe = 0;
        QOROcsp2Lib::OcspResponse found;
        if (X509ChainRevocation::FindOcspGoodWithPOE(*this, *certificate, issuer, time, store, before, found, ocspPoe))
            ocsp.reset(new QOROcsp2Lib::OcspResponse(found));
    };
    if (crl == nullptr) findOcsp(0);
    // A caller that wants no revocation time skips this search and goes straight to the error
    // below.
    if (crl == nullptr && ocsp == nullptr && revocationTime != nullptr) {
        // No list can say "not revoked"; those at hand may still say "revoked".
        std::vector<X509Crl> crls(clientEntries);
        std::vector<QOROcsp2Lib::OcspResponse> responses;
        Releasers releasers;
        X509ChainRevocation::GatherWithPOE(*this, *certificate, issuer, time, store, 0, crls, responses, releasers);
        time_t revokedAt = 0;
        if (JudgeRevocation(crls, responses, releasers, false, *certificate, issuer.GetX509(), time, &revokedAt) ==
            RevocationVerdict::Revoked) {
            *revocationTime = static_cast<long>(revokedAt);
            return;
        }
    }
    if (crl == nullptr && ocsp == nullptr) {
        m_pLog->WarningFormat(L"CheckRevocationWithPOE: Unable to obtain CRL. Certificate: %ls. Issuer: %ls. Time: %ls",
                              certName.c_str(), issuerName.c_str(), TimeText(time).c_str());
        CryptException::Throw(CryptException::RevocationUnknown, L"GetCrl()=NULL or GetCrl()->GetX509Crl()=NULL");
    }
    try {
        // Stays 0 when there is no data store; the comparison with the issuer's revocation time
        // then never finds the certificate late.
        long certPoe = 0;
        if (store != nullptr) store->GetPOECertificate(certificate, &certPoe);
        long issuerRevocation = 0;
        // The evidence is the list if there is one, otherwise the response; one of them exists at
        // this point.
        const long proofPoe = crl != nullptr ? crlPoe : ocspPoe;
        // The issuer is judged at the latest moment it has to vouch for. With a time of 1000, a
        // certificate proven at 900 and a list proven at 1200, the issuer is checked at 1200, so
        // that a revocation at 1100 comes to light and the list can be rejected.
        CheckRevocationWithPOE(&issuer, path, index + 1, std::max(time, std::max(certPoe, proofPoe)), store,
                               &issuerRevocation);
        m_bRemovedInCheck = false;
        if (issuerRevocation > 0) {
            // The certificate is first proven after its issuer was revoked, so it may have been
            // issued after that moment. With a revocation at 1100 a proof at 1150 is too late,
            // while 1100 is still accepted.
            if (issuerRevocation < certPoe) {
                m_pLog->ErrorFormat(
                    L"CheckRevocationWithPOE: Certificate POE is higher than issuer revocation time. Certificate: %ls. "
                    L"Certificate POE: %ls Issuer: %ls. Issuer revocation time: %ls. Time: %ls",
                    certName.c_str(), TimeText(certPoe).c_str(), issuerName.c_str(), TimeText(issuerRevocation).c_str(),
                    TimeText(time).c_str());
                const int before = sk_X509_num(m_pBuildCtx->pTrusted) + sk_X509_num(m_pBuildCtx->pExtra);
                DeleteCertFromBuildCtx(certificate->GetX509());
                // The counts show whether the certificate was in the lists at all. The target
                // usually is not, and then another round would give the same path.
                m_bRemovedInCheck = sk_X509_num(m_pBuildCtx->pTrusted) + sk_X509_num(m_pBuildCtx->pExtra) != before;
                CryptException::Throw(CryptException::PoeAfterIssuerRevocation, L"issuerRevocationTime < currCertPOE");
            }
            // A CRL or response signed after its issuer's revocation proves
            // nothing; look for one that existed before it.
            while (crl != nullptr && crlPoe >= issuerRevocation) {
                STACK_OF(X509_CRL)* crls = m_pBuildCtx->pCrls;
                // The rejected list and its equals leave the pool before the next search, so that
                // the pool cannot offer them again. X509_CRL_cmp compares issuer names only, and
                // X509_CRL_match the content. For a revocation at 1100, lists proven at 1100 and
                // 1200 go and one proven at 1099 stays.
                for (int i = sk_X509_CRL_num(crls) - 1; i >= 0; --i)
                    if (X509_CRL_cmp(sk_X509_CRL_value(crls, i), crl->GetX509Crl()) == 0 &&
                        X509_CRL_match(sk_X509_CRL_value(crls, i), crl->GetX509Crl()) == 0)
                        X509_CRL_free(sk_X509_CRL_delete(crls, i));
                delete crl;
                crl = nullptr;
                crlPoe = 0;
                crl = FindCrlWithPOE(certificate, &issuer, time, store, &crlPoe);
            }
            // Does nothing if the loop above ended with an acceptable list. An answer from the
            // client has the present as its proof time and must pass the same test.
            askClient();
            if (crl != nullptr && crlPoe >= issuerRevocation) {
                delete crl;
                crl = nullptr;
            }
            // A response that was proven before the revocation is kept; only a missing or late one
            // is searched for again, now with the limit.
            if (crl == nullptr && (ocsp == nullptr || ocspPoe >= issuerRevocation)) findOcsp(issuerRevocation);
            if (crl == nullptr && ocsp == nullptr) {
                m_pLog->WarningFormat(
                    L"CheckRevocationWithPOE: Unable to obtain CRL before issuer revocation time: %ls. Certificate: "
                    L"%ls. Issuer: %ls. Time: %ls",
                    TimeText(issuerRevocation).c_str(), certName.c_str(), issuerName.c_str(), TimeText(time).c_str());
                CryptException::Throw(CryptException::RevocationUnknown,
                                      L"GetCrl()=NULL or GetCrl()->GetX509Crl()=NULL");
            }
        }
        if (crl != nullptr) {
            // The accepted list goes back to the data store with its proof time, so the caller's
            // store can grow during a check.
            if (store != nullptr) store->AddCrl(crl, crlPoe);
            m_vElements[static_cast<size_t>(index)].SetCrl(*crl);
        } else {
            // The response cannot be null here: the case with neither list nor response has thrown
            // above.
            m_vElements[static_cast<size_t>(index)].SetOcspResponse(*ocsp);
        }
        if (revocationTime != nullptr) {
            // The kept CRL or response proves the certificate covered; every
            // other answer at hand (later or earlier lists, deltas, lists
            // limited to some reasons, OCSP responses) is read for a
            // revocation.
            // The kept list is read with them from the start: a hold in it,
            // wherever it came from, has the lists of the responders whose
            // "good" might release it looked for.
            std::vector<X509Crl> crls(clientEntries);
            if (crl != nullptr) crls.push_back(*crl);
            std::vector<QOROcsp2Lib::OcspResponse> responses;
            Releasers releasers;
            X509ChainRevocation::GatherWithPOE(*this, *certificate, issuer, time, store, issuerRevocation, crls,
                                               responses, releasers);
            // The accepted evidence counts among the answers that may release a hold. A list is
            // already in the collection at this point, while a response still has to be added to
            // it.
            if (crl != nullptr) {
                releasers.crls.push_back(*crl);
            } else {
                responses.push_back(*ocsp);
                releasers.responses.push_back(*ocsp);
            }
            // If no answer reports a revocation, an earlier revocation of the issuer is handed
            // down as this certificate's own. With an issuer revoked at 1100, a time of 1200
            // yields 1100 and a time of 1050 yields nothing. The value passes down level by level
            // to the target, where BuildSolveWithPOE turns anything above 0 into Revoked.
            time_t revokedAt = 0;
            if (JudgeRevocation(crls, responses, releasers, true, *certificate, issuer.GetX509(), time, &revokedAt) ==
                RevocationVerdict::Revoked) {
                *revocationTime = static_cast<long>(revokedAt);
            } else if (issuerRevocation > 0 && issuerRevocation < time) {
                *revocationTime = issuerRevocation;
            }
        }
    } catch (...) {
        // The list is held by a plain pointer that the lambda and the loop above replace, so both
        // ways out have to free it.
        delete crl;
        throw;
    }
    delete crl;
}

}  // namespace QORCrypt2Lib
