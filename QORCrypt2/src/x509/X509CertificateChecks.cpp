// How one certificate drives a chain: Verify with option 2, the issuer and
// qualified-path tests, and the name test.
#include <openssl/x509.h>

#include <memory>

#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

namespace {

// Hands the chain to the caller or deletes it.
void HandOver(X509Chain* chain, X509Chain** out) {
    // Ownership of the chain ends here for the calling method: with a null out the object is gone,
    // otherwise the caller of Verify has to delete it.
    if (out != nullptr)
        *out = chain;
    else
        delete chain;
}

// The first step of both Verify forms: the validity period, then with
// option 1 the issuer's signature (skipped when the period failed).
void PeriodAndSignature(const X509Certificate& self, const CryptLogger* log, long at,
                        X509Certificate::cptVerifyOption option, const X509Certificate* issuer) {
    self.CheckTimeValidityThrow(self.GetX509(), at);
    // With any other option, cptVerifyChain included, only the period is tested here and a null
    // issuer is accepted.
    if (option != X509Certificate::cptVerifySignature) return;
    if (issuer == nullptr)
        FailLogged(log, CryptException::InvalidParameter, L"Verify: Issuer certificate not set.", L"pIssuer=NULL");
    self.VerifySignature(issuer->GetX509() ? X509_get_pubkey(issuer->GetX509()) : nullptr, 1);
}

}  // namespace

// Runs the period and signature step first but holds back its exception, so that with
// cptVerifyChain a chain is still built and handed over for a certificate that failed that step.
// The held exception is raised at the end and takes precedence over a failure of the build.
void X509Certificate::Verify(cptVerifyOption option, const long& time, X509Certificate* issuer, X509ChainPolicy* policy,
                             X509Chain** chain) const {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(option));
    // An empty certificate has nothing that could be valid: checks fail closed.
    if (m_pX509 == nullptr) {
        m_pLog->Warning(L"Verify: m_pX509 is NULL");
        CryptException::Throw(CryptException::InvalidParameter, L"m_pX509=NULL");
    }
    // Cleared early so that a failure before the chain is built leaves the caller with null and
    // not a stale pointer.
    if (chain != nullptr) *chain = nullptr;
    // A time of zero stands for the current UTC time; any other value is used as given, for the
    // period check and the build alike.
    const long at = time != 0 ? time : static_cast<long>(CryptUtils::GetCurrentTimeUTC());
    QORExceptionStore store;
    store.Guard([&] { PeriodAndSignature(*this, m_pLog, at, option, issuer); });
    if (option == cptVerifyChain) {
        if (policy == nullptr) {
            // An error held from the first step is reported in preference to the missing policy.
            store.ReThrow();
            FailLogged(m_pLog, CryptException::InvalidParameter, L"Verify: Chain policy not set.",
                       L"pChainPolicy=NULL");
        }
        X509Chain* built = new X509Chain(policy);
        try {
            built->Build(this, at);
        } catch (...) {
            // A failed build still yields its chain, so the caller can own an object in *chain
            // even though Verify throws.
            HandOver(built, chain);
            store.ReThrow();
            throw;
        }
        HandOver(built, chain);
    }
    store.ReThrow();
}

// Works like the other form, with the same precedence of errors, but can feed the build from the
// caller's validation data. The time goes to every step as given; zero is not replaced by the
// current time here.
void X509Certificate::Verify(cptVerifyOption option, const long& time, const X509ChainPolicy* policy,
                             ValidationDataStore* poeStore, const X509Certificate* issuer, X509Chain** chain) const {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(option));
    if (m_pX509 == nullptr) {
        m_pLog->Warning(L"Verify: m_pX509 is NULL");
        CryptException::Throw(CryptException::InvalidParameter, L"m_pX509=NULL");
    }
    if (chain != nullptr) *chain = nullptr;
    QORExceptionStore store;
    store.Guard([&] { PeriodAndSignature(*this, m_pLog, time, option, issuer); });
    if (option == cptVerifyChain) {
        try {
            // Tested inside the try block so that this error, like a failed build, gives way to
            // one held from the first step.
            if (policy == nullptr)
                FailLogged(m_pLog, CryptException::InvalidParameter, L"Verify: Chain policy not set.",
                           L"pChainPolicy=NULL");
            // ChainBuildMode is a set of bits, so the supplied-data bit may be combined with
            // others. Only this bit makes poeStore mandatory.
            const bool supplied = (policy->ChainBuildMode & X509ChainPolicy::cptChainBuildSuppliedValData) != 0;
            if (supplied && poeStore == nullptr)
                FailLogged(m_pLog, CryptException::InvalidParameter,
                           L"Verify: ChainBuildMode = cptChainBuildSuppliedValData but ValidationStore is not set",
                           L"GetChainBuildMode() & X509ChainPolicy::cptChainBuildSuppliedValData && pStore == NULL");
            // The extra store is swapped on this copy, which leaves the caller's const policy
            // unchanged.
            X509ChainPolicy local(*policy);
            std::unique_ptr<X509MemoryStore> extra(new X509MemoryStore);
            if (supplied) {
                // This changes the caller's poeStore, and it comes before the lists are read so
                // that the certificate under test counts among the supplied data.
                poeStore->AddCertificate(this, time);
                const auto& certs = poeStore->GetCertificates();
                for (size_t i = 0; i < certs.GetSize(); ++i) {
                    const X509Certificate* c = certs[i].GetCertificate();
                    // One empty entry aborts the whole verification; it is not skipped. The CRL
                    // and OCSP loops below do the same.
                    if (c == nullptr || c->GetX509() == nullptr)
                        FailLogged(m_pLog, CryptException::Internal,
                                   L"Verify: crlNext.GetCertificate()->GetX509() is NULL",
                                   L"certNext.GetCertificate()=NULL or certNext.GetCertificate()->GetX509()=NULL");
                    extra->AddCertificate(*c);
                }
                const auto& crls = poeStore->GetCrls();
                for (size_t i = 0; i < crls.GetSize(); ++i) {
                    const X509Crl* c = crls[i].GetCrl();
                    if (c == nullptr || c->GetX509Crl() == nullptr)
                        FailLogged(m_pLog, CryptException::Internal, L"Verify: crlNext.GetCrl()->GetX509Crl() is NULL",
                                   L"crlNext.GetCrl()=NULL or crlNext.GetCrl()->GetX509Crl()=NULL");
                    extra->AddCrl(*c);
                }
                const auto& ocsps = poeStore->GetOcsps();
                for (size_t i = 0; i < ocsps.GetSize(); ++i) {
                    if (ocsps[i].GetOcsp() == nullptr)
                        FailLogged(m_pLog, CryptException::Internal, L"Verify: ocspNext.GetOcsp() is NULL",
                                   L"ocspNext.GetOcsp()=NULL");
                    extra->AddOcspResponse(*ocsps[i].GetOcsp());
                }
                // For the duration of the build this replaces the extra store named in the
                // caller's policy.
                local.SetExtraStore(extra.get());
            }
            // The chain keeps its own copy of the policy, so that it stays
            // readable after this call; the call-local store is not kept.
            X509Chain* built = new X509Chain(&local);
            try {
                // Without the supplied-data bit the build gets null, even if the caller passed a
                // poeStore.
                built->BuildWithPOE(this, time, supplied ? poeStore : nullptr);
            } catch (...) {
                // The caller's extra store must be put back before AdoptPolicy. Otherwise the
                // chain, which may outlive this call, would keep a pointer to the store that extra
                // destroys on leaving the block. The success path needs the same order.
                local.SetExtraStore(policy->GetExtraStore());
                built->AdoptPolicy(local);
                HandOver(built, chain);
                throw;
            }
            local.SetExtraStore(policy->GetExtraStore());
            built->AdoptPolicy(local);
            HandOver(built, chain);
        } catch (...) {
            // Raises the error held from the first step, if there is one; otherwise the throw
            // below passes on the current one.
            store.ReThrow();
            throw;
        }
    }
    // Reached after a successful build too: an expired certificate with a good chain still throws,
    // with the chain already handed over.
    store.ReThrow();
}

// Answers by trial: the candidate becomes the only entry of a trust store, and a path is built
// from this certificate against it. An empty certificate on either side throws, whereas a failed
// build returns false.
bool X509Certificate::IsIssuerCert(const X509Certificate& candidate, const long& time) const {
    if (m_pX509 == nullptr)
        FailLogged(m_pLog, CryptException::Internal, L"IsIssuerCert: GetX509() is NULL", L"GetX509()=NULL");
    if (candidate.GetX509() == nullptr)
        FailLogged(m_pLog, CryptException::InvalidParameter, L"IsIssuerCert: cert.GetX509() is NULL",
                   L"cert.GetX509()=NULL");
    // Declared before the policy and the chain, which refer to it, so that it is destroyed after
    // them.
    X509MemoryStore trust;
    trust.AddCertificate(candidate);
    X509ChainPolicy policy;
    policy.SetTrustStore(&trust);
    X509Chain chain(&policy);
    try {
        chain.BuildPath(this, time);
    } catch (...) {
        return false;
    }
    return true;
}

// Needs both the qualified statement in the certificate and a path that builds against trustStore.
// The statement is tested first, which spares the path building for certificates without it.
bool X509Certificate::IsQualified(const long& time, X509Store* trustStore, X509Store* extraStore) const {
    if (!HasQualifiedQcStatement()) {
        m_pLog->Debug(L"IsQualified - Does not contain esi4-qcStatement-1.");
        return false;
    }
    X509ChainPolicy policy;
    policy.SetTrustStore(trustStore);
    if (extraStore != nullptr) policy.SetExtraStore(extraStore);
    X509Chain chain(&policy);
    try {
        chain.BuildPath(this, time);
    } catch (...) {
        // Every exception from the build counts as not qualified, so the reason for the failure is
        // lost to the caller.
        return false;
    }
    return true;
}

bool X509Certificate::VerifyDN(const std::vector<std::pair<std::string, std::string>>& expected,
                               DNSource source) const {
    const qorstd::QORArray<unsigned char>* raw = source == DNIssuer    ? &m_aIssuerRaw
                                                 : source == DNSubject ? &m_aSubjectRaw
                                                                       : nullptr;
    X509_NAME* name = nullptr;
    if (raw != nullptr && raw->GetSize() > 0) {
        // d2i_X509_NAME advances the pointer it is given, so it gets this local one.
        const unsigned char* p = raw->GetData();
        name = d2i_X509_NAME(nullptr, &p, static_cast<long>(raw->GetSize()));
    }
    // An unknown source, empty raw bytes and a failed decoding all end here.
    if (name == nullptr) CryptException::Throw(CryptException::Internal, L"x509Name == NULL.");
    std::vector<std::pair<std::string, std::string>> pairs;
    try {
        for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
            X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
            if (entry == nullptr) CryptException::Throw(CryptException::Internal, L"pSubjectEntry == NULL.");
            // The object and the value still belong to the name and are not freed separately; the
            // pairs keep copies, so the name can be released before the comparison.
            ASN1_OBJECT* oid = X509_NAME_ENTRY_get_object(entry);
            ASN1_STRING* value = X509_NAME_ENTRY_get_data(entry);
            if (oid == nullptr || value == nullptr)
                CryptException::Throw(CryptException::Internal, L"!pSubjectEntryOID || !pSubjectEntryValue");
            char text[1024];
            // The final 1 asks for the numeric form even for OIDs that OpenSSL knows by name.
            if (OBJ_obj2txt(text, sizeof text, oid, 1) <= 0)
                CryptException::Throw(CryptException::Internal,
                                      L"OBJ_obj2txt(pcOID, iOIDSize, pSubjectEntryOID, 1) == 0");
            unsigned char* utf8 = nullptr;
            const int length = ASN1_STRING_to_UTF8(&utf8, value);
            // A negative length is a failed conversion, like an empty one.
            if (length <= 0 || utf8 == nullptr) {
                OPENSSL_free(utf8);
                CryptException::Throw(CryptException::Internal,
                                      L"ASN1_STRING_to_UTF8(&pucValueUTF8, pSubjectEntryValue) == 0");
            }
            // The explicit length keeps any zero bytes inside the value, so they take part in the
            // comparison.
            pairs.emplace_back(text, std::string(reinterpret_cast<char*>(utf8), static_cast<size_t>(length)));
            OPENSSL_free(utf8);
        }
    } catch (...) {
        X509_NAME_free(name);
        throw;
    }
    X509_NAME_free(name);
    // Order, repetition and further entries in the name do not matter, and an empty expected list
    // matches any name that decoded. Values are compared byte for byte, so "de" does not match
    // "DE".
    for (const auto& want : expected) {
        bool found = false;
        for (const auto& have : pairs)
            if (have == want) found = true;
        if (!found) return false;
    }
    return true;
}

}  // namespace QORCrypt2Lib
