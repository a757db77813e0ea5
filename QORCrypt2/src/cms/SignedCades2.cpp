// The long-term CAdES container: parsing of the archive time-stamps and
// the long-term level, and the verification against a proof-of-existence
// store. The archive time-stamp checks themselves are in
// SignedCades2Archive.cpp.
#include "qorcrypt2/cms/SignedCades2.h"

#include <openssl/objects.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CmsFail.h"
#include "SignerRecords.h"
#include "TimeStampChecks.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignaturePolicyVerifier.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

namespace {

// Dotted OID of the unsigned attribute that ParseArchiveTimeStampsV3 collects from a signer.
const char kArchiveTimeStampV3[] = "0.4.0.1733.2.4";
// Content type of a time-stamp token. VerifyDigest compares the container's own content type with
// it, because a token's signer is not held to a signature policy.
const char kTstInfo[] = "1.2.840.113549.1.9.16.1.4";
// Bits of ChainBuildMode, tested with & and free to be combined. A mode of 0x6, for example, takes
// in the container's certificates and revocation data (0x2) and also records proofs in the
// caller's store (0x4).
const unsigned int kBuildUseClients = 0x1;
const unsigned int kBuildSuppliedData = 0x2;
const unsigned int kBuildStoresOnly = 0x4;

long Now() { return static_cast<long>(CryptUtils::GetCurrentTimeUTC()); }

std::wstring TimeText(long time) { return Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &time, false); }

// A verifier without a chain policy yields 0, so each bit test on the result fails: no certificate
// is looked up in the verifier's list or in the store, and proofs go to a store private to the
// call.
unsigned int BuildMode(const VerifierCades& verifier) {
    return verifier.GetChainPolicy() != nullptr ? verifier.GetChainPolicy()->ChainBuildMode : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// The container.

SignedCades2::SignedCades2() : SignedCades(), m_pLog(new CryptLogger(L"SignedCades2")), m_pvSigners(nullptr) {}

SignedCades2::SignedCades2(const qorstd::QORArray<unsigned char>& content)
    : SignedCades(content), m_pLog(new CryptLogger(L"SignedCades2")), m_pvSigners(nullptr) {}

SignedCades2::~SignedCades2() {
    // FreeCms runs after the log is gone, which works because the override below does not log.
    // Called from a destructor, it resolves to this class's version and not to one in a derived
    // class.
    delete m_pLog;
    m_pLog = nullptr;
    FreeCms(1);
}

unsigned long SignedCades2::GetSignerInfoCount() const { return SignerRecords<SignerInfo>::Count(m_pvSigners); }

// The pointer leads into the list held by m_pvSigners, so it must not be kept across FreeCms or a
// new parse.
SignedCades2::SignerInfo* SignedCades2::GetSignerInfo(unsigned long i) { return RecordAt(m_pvSigners, i); }

const SignedCades2::SignerInfo* SignedCades2::GetSignerInfo(unsigned long i) const { return RecordAt(m_pvSigners, i); }

// The pointer is set to null after the delete because FreeCms may run more than once on one
// object, the last time from the destructor. Without it the list would be deleted twice.
void SignedCades2::FreeCms(int content) {
    SignedCades::FreeCms(content);
    delete m_pvSigners;
    m_pvSigners = nullptr;
}

void SignedCades2::ParseCms(CMS_ContentInfo* cms) {
    // The CMS part only: the CAdES records of the base list stay unbuilt.
    SignedCms::ParseCms(cms);
    // The records are built after the CMS part is parsed, since each one asks its owner for CRLs
    // and OCSP responses while it works out its long-term level.
    SignerRecords<SignerInfo>::Rebuild(m_pvSigners, cms,
                                       [this](const STACK_OF(CMS_SignerInfo)* signers, const STACK_OF(X509)* certs) {
                                           return CreateSignerInfos(this, signers, certs);
                                       });
}

qorstd::QORVector<SignedCades2::SignerInfo>* SignedCades2::CreateSignerInfos(const SignedCades2* owner,
                                                                             const STACK_OF(CMS_SignerInfo)* signers,
                                                                             const STACK_OF(X509)* certs) {
    return MakeRecords<SignerInfo>(owner, signers, certs, L"SignedCades2 - pSignedCades2=NULL",
                                   L"SignedCades2 - pSigners=NULL");
}

CMS_SignerInfo* SignedCades2::AddSignerCades(CMS_ContentInfo* cms, const SignerCades& signer, cptCadesType type,
                                             unsigned int flags) {
    // Both parameters are checked before the base class is called, so a bad one leaves the message
    // unchanged.
    if (cms == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCades2 - pCms=NULL");
    // The lowest level produced here is cptCadesEpes, which names a signature policy, so a signer
    // without one is refused for every requested type.
    if (signer.m_pSignaturePolicy == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Signer signature policy is null.", CryptException::NoSignaturePolicy);
    // The base class has no long-term levels, so the type is mapped down to one it can build.
    // cptCades2LTA and cptCades2LT both become cptCadesT, and cptCades2B becomes cptCadesEpes.
    // Nothing in this method adds archive time-stamps or revocation data.
    return SignedCades::AddSignerCades(cms, signer, type >= cptCades2T ? cptCadesT : cptCadesEpes, flags);
}

void SignedCades2::UpdateSignerCades(const SignerInfo& record) {
    // The result has three cases: 0 means there is no record to update, a negative value means the
    // given record matched none in the list, and a positive value is success. The first is
    // reported as an internal error, the second as the caller's bad parameter.
    const int updated = SignerRecords<SignerInfo>::Update(m_pvSigners, record);
    if (updated == 0)
        CmsFail(m_pLog, L"UpdateSignerCades: Signer is not present.", CryptException::Internal,
                L"SignedCades2 - m_pvSigners=NULL");
    if (updated < 0)
        CmsFail(m_pLog, L"UpdateSignerCades: Bad parameter - signer not found", CryptException::InvalidParameter,
                L"SignedCades2 - signer not found");
}

namespace {

// The container checks shared by every verification entry: a ContentInfo
// and at least one record.
template <class Records>
void RequireRecords(const CryptLogger* log, const CMS_ContentInfo* cms, const Records* records,
                    const wchar_t* operation) {
    const std::wstring op(operation);
    // The two failures carry different codes, NoMessage and NoSigner. The second check matters
    // most: with an empty list the loops in the callers would run zero times and a message without
    // signers would pass as verified.
    if (cms == nullptr) CmsFail(log, (op + L": CMS not present - m_pCms is null").c_str(), CryptException::NoMessage);
    if (records == nullptr || records->IsEmpty())
        CmsFail(log, (op + L": Signer is not present.").c_str(), CryptException::NoSigner);
}

}  // namespace

// Signers are checked in list order, and the first one that throws ends the call, so later records
// keep whatever state they had. A normal return means that each signer passed. The store is
// shared, so proofs recorded for one signer can be seen by the next.
void SignedCades2::Verify(const VerifierCades& verifier, ValidationDataStore* store, cptCadesType type) {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    RequireRecords(m_pLog, m_pCms, m_pvSigners, L"Verify");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].Verify(verifier, store, type);
}

// For callers that hold the content's digest and not the content. The same hash goes to every
// record, so it fits only signers that use the digest algorithm it was made with.
void SignedCades2::VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                                ValidationDataStore* store, cptCadesType type) {
    m_pLog->InfoFormat(L"VerifyDigest(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    RequireRecords(m_pLog, m_pCms, m_pvSigners, L"VerifyDigest");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].VerifyDigest(hash, verifier, store, type);
}

// Checks the signers' certificates without checking any signature value or time-stamp. As in
// Verify, the first failure ends the loop.
void SignedCades2::VerifySignerCertificate(const VerifierCades& verifier, ValidationDataStore* store) {
    m_pLog->InfoFormat(L"VerifySignerCertificate(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    RequireRecords(m_pLog, m_pCms, m_pvSigners, L"VerifySignerCertificate");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].VerifySignerCertificate(verifier, store);
}

// Overload on the level type of the base class. It hands each record no proof store, so the
// long-term path through ValidationDataStore is not entered from here.
void SignedCades2::Verify(const VerifierCades& verifier, SignedCades::cptCadesType type) {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    RequireRecords(m_pLog, m_pCms, m_pvSigners, L"Verify");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].Verify(verifier, type);
}

void SignedCades2::VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                                SignedCades::cptCadesType type) {
    m_pLog->InfoFormat(L"VerifyDigest(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    RequireRecords(m_pLog, m_pCms, m_pvSigners, L"VerifyDigest");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].VerifyDigest(verifier, hash, type);
}

// ---------------------------------------------------------------------------
// The signer record.

SignedCades2::SignerInfo::SignerInfo(const SignedCades2* owner, const CMS_SignerInfo* signer, const X509* certificate)
    : SignedCades::SignerInfo(owner, signer, certificate),
      m_pCades2Owner(owner),
      m_eCades2Type(cptCades2None),
      m_pvArchiveVerificationData(nullptr),
      m_pLog(new CryptLogger(L"SignedCades2.SignerInfo")) {
    try {
        // The destructor does not run for an object whose constructor throws, so the log allocated
        // in the initializer list has to be deleted by hand before the exception goes on. The
        // archive data pointer is still null at this point.
        SignerInfo::ParseSignerInfo(signer, certificate);
    } catch (...) {
        delete m_pLog;
        throw;
    }
}

// The copy gets its own archive verification data and its own log, since the destructor deletes
// both. The owner pointer is shared, so a copied record still depends on the container it came
// from.
SignedCades2::SignerInfo::SignerInfo(const SignerInfo& other)
    : SignedCades::SignerInfo(other),
      m_pCades2Owner(other.m_pCades2Owner),
      m_eCades2Type(other.m_eCades2Type),
      m_vArchiveTimeStamps(other.m_vArchiveTimeStamps),
      m_pvArchiveVerificationData(
          other.m_pvArchiveVerificationData != nullptr
              ? new qorstd::QORVector<TimeStampVerificationData>(*other.m_pvArchiveVerificationData)
              : nullptr),
      m_pLog(new CryptLogger(L"SignedCades2.SignerInfo")) {}

SignedCades2::SignerInfo& SignedCades2::SignerInfo::operator=(const SignerInfo& other) {
    if (this == &other) return *this;
    SignedCades::SignerInfo::operator=(other);
    m_pCades2Owner = other.m_pCades2Owner;
    m_eCades2Type = other.m_eCades2Type;
    m_vArchiveTimeStamps = other.m_vArchiveTimeStamps;
    // The new vector is complete before the old one is deleted. If the allocation throws, the
    // record keeps its old vector and is not left with a dangling pointer. The log stays as it is,
    // because each record owns one.
    std::unique_ptr<qorstd::QORVector<TimeStampVerificationData>> copy(
        other.m_pvArchiveVerificationData != nullptr
            ? new qorstd::QORVector<TimeStampVerificationData>(*other.m_pvArchiveVerificationData)
            : nullptr);
    delete m_pvArchiveVerificationData;
    m_pvArchiveVerificationData = copy.release();
    return *this;
}

SignedCades2::SignerInfo::~SignerInfo() {
    delete m_pvArchiveVerificationData;
    delete m_pLog;
}

// Identity and not content: two records are equal when they point to the same CMS signer inside
// the same container. The same message parsed twice gives records that are not equal.
int SignedCades2::SignerInfo::Equals(const SignerInfo& other) const {
    return m_pCades2Owner == other.m_pCades2Owner && m_pSigner == other.m_pSigner ? 1 : 0;
}

void SignedCades2::SignerInfo::ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate) {
    if (signer == nullptr)
        CmsFail(m_pLog, L"ParseSignerInfo: Bad parameter - pSigner is null", CryptException::InvalidParameter,
                L"SignedCades2::SignerInfo - pSigner=NULL");
    // OpenSSL returns -1 when the attribute set is absent, so the test against 1 refuses a missing
    // set as well as an empty one. CAdES needs signed attributes, among them the reference to the
    // signing certificate.
    if (CMS_signed_get_attr_count(const_cast<CMS_SignerInfo*>(signer)) < 1)
        CmsFail(m_pLog, L"ParseSignerInfo: No signed attributes.", CryptException::InvalidMessage);
    // The level is worked out in steps from here, each later test overriding the earlier ones, so
    // their order matters. The base parse must come first because it supplies m_eCadesType and the
    // signature time-stamps.
    m_eCades2Type = cptCades2None;
    SignedCades::SignerInfo::ParseSignerInfo(signer, certificate);
    m_vArchiveTimeStamps = ParseArchiveTimeStampsV3(signer);

    if (m_eCadesType == cptCadesBes) m_eCades2Type = cptCades2B;
    // A signature time-stamp gives cptCades2T, and one CRL or OCSP response in the container
    // raises it to cptCades2LT. For example, one signature time-stamp, one CRL and no archive
    // time-stamp ends as cptCades2LT. The level reflects what is present and says nothing about
    // whether it verifies.
    if (!m_vSignatureTimeStamps.IsEmpty()) {
        m_eCades2Type = cptCades2T;
        if (m_pCades2Owner != nullptr &&
            (!m_pCades2Owner->GetCrls().IsEmpty() || !m_pCades2Owner->GetOcspResponses().IsEmpty()))
            m_eCades2Type = cptCades2LT;
    }
    // Tested last, so an archive time-stamp decides the level whatever the tests above found.
    if (!m_vArchiveTimeStamps.IsEmpty()) m_eCades2Type = cptCades2LTA;
}

qorstd::QORVector<TimeStampAttribute> SignedCades2::SignerInfo::ParseArchiveTimeStampsV3(
    const CMS_SignerInfo* signer) const {
    qorstd::QORVector<TimeStampAttribute> out;
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> object(OBJ_txt2obj(kArchiveTimeStampV3, 1),
                                                                     ASN1_OBJECT_free);
    if (object == nullptr)
        CmsFail(m_pLog, L"ParseArchiveTimeStamps: pAsn1Obj is null", CryptException::Internal,
                L"SignedCades2::SignerInfo::ParseArchiveTimeStamps - pAsn1Obj = NULL");
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    // The search begins at -1, which means before the first attribute, and each further call
    // resumes after the last hit. With matches at positions 1 and 3 the loop visits 1, then 3,
    // then gets a negative value and stops. A signer without such attributes gives an empty list.
    for (int at = CMS_unsigned_get_attr_by_OBJ(si, object.get(), -1); at >= 0;
         at = CMS_unsigned_get_attr_by_OBJ(si, object.get(), at))
        out.Add(TimeStampAttribute(CMS_unsigned_get_attr(si, at)));
    return out;
}

// ---------------------------------------------------------------------------
// Long-term verification.

void SignedCades2::SignerInfo::Verify(const VerifierCades& verifier, ValidationDataStore* store, cptCadesType type) {
    m_pLog->Info(L"Verify()");
    // The digest is computed here and the rest is left to VerifyDigest, so both entries go through
    // the same checks.
    if (m_pSigner == nullptr) CmsFail(m_pLog, L"Verify: Signer is not present.", CryptException::NoSigner);
    const qorstd::QORArray<unsigned char>& content = m_pCades2Owner->GetContent();
    // A detached message does not carry its content, so it must have been supplied beforehand.
    // Otherwise the digest of zero bytes would be computed and the failure would look like a wrong
    // signature. A caller that has just the hash uses VerifyDigest.
    if (m_pCades2Owner->IsDetached() && content.IsEmpty())
        CmsFail(m_pLog, L"Verify: Signed content not set - m_aContent is empty", CryptException::NoContent);
    const qorstd::QORArray<unsigned char> hash =
        CryptHash::Digest(CryptHash::GetHashAlgorithmByNID(m_nHashAlgorithm), content.GetData(),
                          static_cast<unsigned long>(content.GetSize()));
    VerifyDigest(hash, verifier, store, type);
}

X509* SignedCades2::SignerInfo::FindSignerCertificate(const CMS_SignerInfo* signer,
                                                      const qorstd::QORVector<ValidationDataPOEItem>* items) const {
    if (signer == nullptr) CmsFail(m_pLog, L"FindSignerCertificate: Signer is not present.", CryptException::NoSigner);
    // The certificate kept in the record takes precedence over the proof store.
    if (m_certificate.GetX509() != nullptr) return m_certificate.GetX509();
    // Null here and at the end means not found, without an exception. ResolveLongTermCertificate
    // turns it into an error.
    if (items == nullptr || items->IsEmpty()) return nullptr;
    X509* found = nullptr;
    // The loop does not stop at a match, so with duplicates the last one is returned. An entry
    // without a certificate raises an error even if a match was already found.
    for (size_t i = 0; i < items->GetSize(); ++i) {
        const X509Certificate* certificate = (*items)[i].GetCertificate();
        if (certificate == nullptr || certificate->GetX509() == nullptr)
            CmsFail(m_pLog, L"FindSignerCertificate: cert.GetX509()=NULL", CryptException::InvalidParameter,
                    L"verifier.GetSignerCertificates().GetX509()==NULL");
        // CMS_SignerInfo_cert_cmp returns 0 when the certificate fits the signer identifier, as
        // strcmp does for equal strings.
        if (CMS_SignerInfo_cert_cmp(const_cast<CMS_SignerInfo*>(signer), certificate->GetX509()) == 0)
            found = certificate->GetX509();
    }
    return found;
}

X509* SignedCades2::SignerInfo::ResolveLongTermCertificate(const VerifierCades& verifier,
                                                           const ValidationDataStore* store,
                                                           const wchar_t* notFoundLog) {
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(m_pSigner);
    X509* attached = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &attached, nullptr, nullptr);
    // A certificate already attached to the CMS signer is used before any lookup. Since a
    // successful lookup attaches its result below, a second verification of the same record
    // returns here and does not consult the verifier or the store again.
    if (attached != nullptr) return attached;
    const unsigned int mode = BuildMode(verifier);
    X509* found = nullptr;
    // The sources are tried in a fixed order: the verifier's own list first, then the store if
    // nothing was found. Each needs its bit in the build mode, so with mode 0 both are skipped and
    // an unattached certificate is reported as not found.
    if (mode & kBuildUseClients)
        found = SignedCms::SignerInfo::FindSignerCertificate(m_pSigner, &verifier.GetSignerCertificates());
    if (found == nullptr && (mode & (kBuildSuppliedData | kBuildStoresOnly)) && store != nullptr)
        found = FindSignerCertificate(m_pSigner, &store->GetCertificates());
    if (found == nullptr) CmsFail(m_pLog, notFoundLog, CryptException::SignerCertificateNotFound);
    // OpenSSL checks the signature with the certificate attached to the signer info, so it has to
    // be set before VerifySignature. The set1 call takes its own reference, which keeps the
    // returned pointer valid through the signer info.
    CMS_SignerInfo_set1_signer_cert(si, found);
    return found;
}

void SignedCades2::SignerInfo::VerifyDigest(const qorstd::QORArray<unsigned char>& hash, const VerifierCades& verifier,
                                            ValidationDataStore* store, cptCadesType type) {
    const long time = verifier.GetVerifyTime() != 0 ? verifier.GetVerifyTime() : Now();
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"VerifyDigest(Signer:%ls VerifyOption:%d VerifyTime: %ls)",
                           m_certificate.GetX509() ? m_certificate.GetSubjectStringX500(0).c_str() : L"",
                           static_cast<int>(verifier.GetVerifyOption()), TimeText(time).c_str());
    const VerifierCms::cptVerifyOption option = verifier.GetVerifyOption();
    X509ChainPolicy* const callerPolicy = verifier.GetChainPolicy();
    // Checked before any state is reset, so a call with this bad combination leaves the results of
    // an earlier verification in place.
    if (option == VerifierCms::cptVerifyWholeChain && callerPolicy == nullptr)
        CmsFail(m_pLog,
                L"VerifyDigest: GetVerifyOption() == VerifierCades::cptVerifyWholeChain && GetChainPolicy() == NULL",
                CryptException::InvalidParameter,
                L"GetVerifyOption() == VerifierCades::cptVerifyWholeChain && GetChainPolicy() == NULL");
    // A bit mask that grows as checks pass: 1 signature value, 4 content type, 0x10 signing
    // certificate, 0x20 archive time-stamps, 8 signature time-stamps. All of them together make
    // 0x3d. After a failure the bits show how far the call got.
    m_nVerified = 0;
    // Without a requested level the one found at parsing applies. The comparisons below rely on
    // the order of the enum: B, then T, LT and LTA.
    if (type == cptCades2None) type = m_eCades2Type;
    if (m_pSigner == nullptr) CmsFail(m_pLog, L"VerifyDigest: Signer is not present.", CryptException::NoSigner);

    StartVerification(time, type > cptCades2B);
    m_pLoadedPolicy = nullptr;
    delete m_pvArchiveVerificationData;
    m_pvArchiveVerificationData = nullptr;
    const bool archives = type > cptCades2LT && !m_vArchiveTimeStamps.IsEmpty();
    // One empty entry is prepared per archive time-stamp before anything can fail, so a caller
    // that reads the results after an exception finds as many entries as there are stamps.
    if (archives) {
        m_pvArchiveVerificationData = new qorstd::QORVector<TimeStampVerificationData>();
        for (size_t i = 0; i < m_vArchiveTimeStamps.GetSize(); ++i)
            m_pvArchiveVerificationData->Add(TimeStampVerificationData());
    }
    // Outside the guarded block on purpose of order: without a certificate none of the later
    // checks can run, so the error leaves the method at once.
    const X509Certificate certificate(
        ResolveLongTermCertificate(verifier, store, L"VerifyDigest: Signer's certificate not found."));

    // The caller's store takes the proofs only when its chain policy builds
    // from stores; otherwise the call works on a store of its own.
    std::unique_ptr<ValidationDataStore> own;
    ValidationDataStore* poe = store;
    // With mode 0x2 and a store given, that store still served the certificate lookup above, but
    // proofs are written to the private one. With mode 0x6 the caller's store is used and keeps
    // the proofs after the call.
    if (store == nullptr || (BuildMode(verifier) & kBuildStoresOnly) == 0) {
        own.reset(new ValidationDataStore);
        poe = own.get();
    }
    // Everything starts with a proof at the verification time, the latest moment it is known to
    // exist. Time-stamps that verify further down add earlier proofs, and the certificate is
    // judged by what the store holds then.
    poe->AddHash(&m_aSignature, time);
    poe->AddCertificate(&certificate, time);
    if (type > cptCades2B)
        for (size_t i = 0; i < m_vSignatureTimeStamps.GetSize(); ++i)
            poe->AddSignatureTimeStamp(&m_vSignatureTimeStamps[i].GetTimeStamp(), time);
    if (type > cptCades2LT)
        for (size_t i = 0; i < m_vArchiveTimeStamps.GetSize(); ++i)
            poe->AddArchiveTimeStamp(&m_vArchiveTimeStamps[i].GetTimeStamp(), time);
    // The container's certificates and revocation data enter the store for LT and LTA, and only
    // when the policy accepts supplied data.
    if (type > cptCades2T && (BuildMode(verifier) & kBuildSuppliedData)) {
        const qorstd::QORVector<X509Certificate>& certs = m_pCades2Owner->GetCertificates();
        for (size_t i = 0; i < certs.GetSize(); ++i) poe->AddCertificate(&certs[i], time);
        const qorstd::QORVector<X509Crl>& crls = m_pCades2Owner->GetCrls();
        for (size_t i = 0; i < crls.GetSize(); ++i) poe->AddCrl(&crls[i], time);
        const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& ocsps = m_pCades2Owner->GetOcspResponses();
        for (size_t i = 0; i < ocsps.GetSize(); ++i) poe->AddOcsp(&ocsps[i], time);
    }

    PolicyScope scope(verifier);
    scope.Carry(*m_pCades2Owner, m_pSigner);
    const bool timeStampToken = m_pCades2Owner->GetContentType() == kTstInfo;
    const SignaturePolicy* policy = nullptr;

    QORExceptionStore first;
    // A failure in this block is held back and not thrown at once, so the certificate check after
    // it still runs and fills in its results. The steps inside do stop at the first failure.
    first.Guard([&] {
        if (hash.IsEmpty()) CmsFail(m_pLog, L"VerifyDigest: Content hash is empty", CryptException::NoContent);
        VerifySignature(m_pSigner, hash.GetData(), static_cast<unsigned int>(hash.GetSize()));
        m_nVerified |= 1;
        VerifyContentType(m_sContentType);
        m_nVerified |= 4;
        VerifySigningCert(m_SigningCertificate, certificate.GetX509());
        m_nVerified |= 0x10;
        if (m_bSignaturePolicy && verifier.GetVerifySignaturePolicy() && !timeStampToken) {
            // The conditions go into the scope's copy of the chain policy.
            VerifierCades local(verifier);
            local.SetChainPolicy(&scope.GetChainPolicy());
            policy = LoadSignaturePolicy(local, scope.GetStore());
            m_pLoadedPolicy = policy;
            m_pVerificationData->SetSignaturePolicy(policy);
        }
        // Archive time-stamps come before signature time-stamps. A verified one can add earlier
        // proofs to poe, and VerifySignatureTimeStamps then reads from poe the time at which each
        // signature time-stamp is to be judged.
        if (archives) {
            VerifyArchiveTimeStamps(m_vArchiveTimeStamps, verifier, poe, &hash, &certificate);
            // Only an archive time-stamp that verified proves anything.
            bool all = true;
            // VerifyArchiveTimeStamps stores a stamp's failure in its entry and goes on, so a
            // normal return does not mean success. The entries have to be searched, and one stored
            // exception is enough to withhold bit 0x20.
            for (size_t i = 0; i < m_pvArchiveVerificationData->GetSize(); ++i)
                if ((*m_pvArchiveVerificationData)[i].GetException() != nullptr) all = false;
            if (all) m_nVerified |= 0x20;
        }
        if (type > cptCades2B && !m_vSignatureTimeStamps.IsEmpty()) {
            VerifySignatureTimeStamps(m_vSignatureTimeStamps, verifier, poe, &certificate);
            m_nVerified |= 8;
        }
    });

    try {
        FinishVerification(
            verifier, scope, policy, timeStampToken,
            [&](VerifierCms::cptVerifyOption option, X509ChainPolicy* chainPolicy) {
                // Uses poe and not the caller's store, because the proofs added by the time-stamps
                // above are there.
                VerifyCertificate(certificate, option, poe, chainPolicy);
            },
            // The policy's time validity at the proven time of the signature.
            [&] {
                // VerifyCertificate writes the time it settled on into the verification data. If
                // no time is recorded, the verification time stands in.
                const long* proven = m_pVerificationData->GetVerifyTime();
                return proven != nullptr ? *proven : time;
            });
    } catch (...) {
        // When both parts fail, the earlier failure is the one reported. If the guarded block
        // passed, ReThrow returns and the certificate's own exception goes on.
        first.ReThrow();
        throw;
    }
    // The certificate passed, so a failure held back from the guarded block is raised now. Without
    // this line a bad signature value would go unreported.
    first.ReThrow();
}

void SignedCades2::SignerInfo::VerifyCertificate(const X509Certificate& certificate,
                                                 VerifierCms::cptVerifyOption option, ValidationDataStore* store,
                                                 const X509ChainPolicy* policy) {
    if (m_pVerificationData == nullptr) m_pVerificationData = new VerificationData;
    // Judged at the proven time of the signature value; a signature without
    // a known proof is judged at the verification time (never at 0, the
    // epoch, when no certificate was valid yet).
    long time = 0;
    // If the store holds a proof of the signature value at 1000 and the verification runs at 5000,
    // the certificate is judged at 1000. A certificate that expired at 3000 is then still within
    // its validity.
    if (store == nullptr || !store->GetPOEHash(&m_aSignature, &time) || time == 0) {
        const long* verifyTime = m_pVerificationData->GetVerifyTime();
        time = verifyTime != nullptr && *verifyTime != 0 ? *verifyTime : Now();
    }
    m_pVerificationData->SetVerifyTime(&time);
    KeepChain(m_pVerificationData, [&](X509Chain** chain) {
        if (option == VerifierCms::cptVerifyWholeChain) {
            certificate.Verify(X509Certificate::cptVerifyChain, time, policy, store, nullptr, chain);
        } else {
            // The issuer whose signature is checked is the one the path
            // under the chain policy leads to.
            std::unique_ptr<X509Certificate> issuer;
            // The path search needs a chain policy. Without one the issuer pointer stays null and
            // is passed to Verify as null.
            if (policy != nullptr) issuer.reset(new X509Certificate(X509Chain(policy).FindIssuer(&certificate, time)));
            certificate.Verify(X509Certificate::cptVerifySignature, time, policy, store, issuer.get(), chain);
        }
    });
}

void SignedCades2::SignerInfo::VerifySignerCertificate(const VerifierCades& verifier, ValidationDataStore* store) {
    const long time = verifier.GetVerifyTime() != 0 ? verifier.GetVerifyTime() : Now();
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"VerifySignerCertificate(Signer:%ls VerifyOption:%d VerifyTime: %ls)",
                           m_certificate.GetX509() ? m_certificate.GetSubjectStringX500(0).c_str() : L"",
                           static_cast<int>(verifier.GetVerifyOption()), TimeText(time).c_str());
    // Results of an earlier run are dropped first, so an early exception leaves data that holds
    // just this call's verification time.
    delete m_pVerificationData;
    m_pVerificationData = new VerificationData;
    m_pVerificationData->SetVerifyTime(&time);
    if (m_pSigner == nullptr)
        CmsFail(m_pLog, L"VerifySignerCertificate: Signer is not present.", CryptException::NoSigner);
    const X509Certificate certificate(
        ResolveLongTermCertificate(verifier, store, L"VerifySignerCertificate: Signer's certificate not found."));
    // Unlike VerifyDigest, this works on the caller's store directly, whatever the build mode. A
    // proof of the signature value already in it sets the time at which VerifyCertificate judges
    // the certificate.
    if (store != nullptr) store->AddCertificate(&certificate, time);
    const VerifierCms::cptVerifyOption option = verifier.GetVerifyOption();
    // With any other option the work ends once the certificate is found and recorded in the store.
    // Neither its signature nor its chain is checked.
    if (option == VerifierCms::cptVerifySignerIssuer || option == VerifierCms::cptVerifyWholeChain) {
        PolicyScope scope(verifier);
        scope.Carry(*m_pCades2Owner, m_pSigner);
        VerifyCertificate(certificate, option, store,
                          verifier.GetChainPolicy() != nullptr ? &scope.GetChainPolicy() : nullptr);
    }
}

// ---------------------------------------------------------------------------
// Signature time-stamps at their proven times.

void SignedCades2::SignerInfo::VerifySignatureTimeStamps(qorstd::QORVector<TimeStampAttribute>& list,
                                                         const VerifierCades& verifier, ValidationDataStore* store,
                                                         const X509Certificate* certificate) {
    m_pLog->Debug(L"VerifySignatureTimeStamps()");
    if (list.IsEmpty())
        CmsFail(m_pLog, L"VerifySignatureTimeStamps: Bad parameter - attrs is empty", CryptException::InvalidParameter,
                L"SignedCades::SignerInfo - attrs.IsEmpty()");
    // A signature time-stamp covers the signature value, not the content, so these bytes are the
    // message that each token is checked against.
    const qorstd::QORArray<unsigned char> message =
        SignatureValueOf(m_pSigner, m_pLog, L"VerifySignatureTimeStamps: No signature data.");
    if (m_pTimeStampVerificationData == nullptr) m_pTimeStampVerificationData = new TimeStampVerificationData;
    const TimeStampAttribute* verified = FirstVerifiedLatestFirst(list, [&](const TimeStampAttribute& attribute) {
        // The one data object is refilled for each attempt, so afterwards it describes the last
        // time-stamp tried.
        m_pTimeStampVerificationData->SetTimeStamp(&attribute.GetTimeStamp());
        long proven = 0;
        // A missing store or a stamp without a proof gives time 0, which is handed on as the
        // verify time. In the call from VerifyDigest each stamp already has a proof at the
        // verification time.
        if (store == nullptr || !store->GetPOESignatureTimeStamp(&attribute.GetTimeStamp(), &proven)) proven = 0;
        m_pTimeStampVerificationData->SetVerifyTime(&proven);
        VerifySignatureTimeStamp(m_pTimeStampVerificationData, verifier, store, message);
    });
    // The signature value, and the certificate with it, existed when the
    // time-stamp that verified was made.
    if (verified != nullptr && store != nullptr) {
        // With a token made at 1000 and a verification at 5000, the signature value and the
        // certificate get a proof at 1000 beside the one at 5000 from VerifyDigest. This must
        // happen before VerifyCertificate asks the store for the time.
        const long stamped = static_cast<long>(verified->GetTimeStamp().GetTime());
        store->AddHash(&m_aSignature, stamped);
        if (certificate != nullptr) store->AddCertificate(certificate, stamped);
    }
}

void SignedCades2::SignerInfo::VerifySignatureTimeStamp(TimeStampVerificationData* data, const VerifierCades& verifier,
                                                        const ValidationDataStore* store,
                                                        const qorstd::QORArray<unsigned char>& message) {
    m_pLog->Debug(L"VerifySignatureTimeStamp()");
    if (data == nullptr)
        CmsFail(m_pLog, L"VerifySignatureTimeStamp: Bad parameter - data == NULL", CryptException::InvalidParameter,
                L"VerifySignatureTimeStamp - data == NULL");
    const long at = data->GetVerifyTime() != nullptr ? *data->GetVerifyTime() : 0;
    if (m_pLog->IsDebug()) m_pLog->DebugFormat(L"VerifySignatureTimeStamp(VerifyTime: %ls)", TimeText(at).c_str());
    if (data->GetTimeStamp() == nullptr)
        CmsFail(m_pLog, L"VerifySignatureTimeStamp: Bad parameter - data->timestamp == NULL",
                CryptException::InvalidParameter);
    // Cleared so that a failed check does not leave the chain of a previously tried time-stamp in
    // the data.
    data->SetChain(nullptr);
    // The verify time is changed on a copy. The caller's verifier is const and serves the other
    // time-stamps, each of which may have a proven time of its own.
    VerifierCades options(verifier);
    options.SetVerifyTime(at);
    VerifierTimeStamp checker(data->GetTimeStamp());
    KeepChain(data, [&](X509Chain** chain) { checker.Verify(message, options, store, chain); });
}

}  // namespace QORCrypt2Lib
