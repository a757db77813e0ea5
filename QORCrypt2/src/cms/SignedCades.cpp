// CAdES signing over the CMS signing core: the core builds and completes
// the signer, this class gives it the CAdES signed attributes, and adds the
// signature time-stamp once the signature value exists.
#include "qorcrypt2/cms/SignedCades.h"

#include <openssl/err.h>
#include <openssl/objects.h>

#include <memory>
#include <utility>

#include "CmsFail.h"
#include "SignerRecords.h"
#include "qorcrypt2/CryptUtils.h"
#include "qortsp2/TspClient.h"

namespace QORCrypt2Lib {

namespace {

// These are dotted OIDs, not OpenSSL names, because OnlySignedAttribute converts them with
// OBJ_txt2obj in its numeric-only mode, where a name such as "signingCertificate" would be
// refused.
const char kSigningCertificateV1[] = "1.2.840.113549.1.9.16.2.12";
const char kSigningCertificateV2[] = "1.2.840.113549.1.9.16.2.47";
const char kSignaturePolicy[] = "1.2.840.113549.1.9.16.2.15";
const char kMimeType[] = "0.4.0.1733.2.1";

// Turns UTF-8 text into the wide form that the %ls log arguments need. The result is a temporary,
// so its c_str() is valid just until the end of the logging statement that calls it.
qorstd::QORStringW Wide(const qorstd::QORString& text) {
    return qorstd::QORStringW(
        Utils::MultiByte2WideChar(text.c_str(), static_cast<unsigned long>(text.length()), "UTF-8").c_str());
}

// The signing-certificate attribute for a signer that signs with `digest`:
// version 1 for SHA-1, version 2 for the others.
SigningCertificateAttribute SigningCertificateFor(const SignerCades& signer, const EVP_MD* digest) {
    // The OpenSSL digest is mapped to the library's own algorithm value through its short name,
    // for example "SHA256". The digest must not be null, since its type is read without a check;
    // EstimateSize tests for that before it calls.
    const CryptHash::cptHashAlgorithm algorithm =
        CryptHash::GetHashAlgorithmByName(OBJ_nid2sn(EVP_MD_get_type(digest)));
    return SigningCertificateAttribute(signer.m_certificate, nullptr, algorithm);
}

struct AttributeStackFree {
    // pop_free releases the attributes as well as the stack, so whatever is pushed has to be a
    // copy that the stack may own.
    void operator()(STACK_OF(X509_ATTRIBUTE)* s) const { sk_X509_ATTRIBUTE_pop_free(s, X509_ATTRIBUTE_free); }
};
typedef std::unique_ptr<STACK_OF(X509_ATTRIBUTE), AttributeStackFree> AttributeStack;

}  // namespace

// ---- the container ----

SignedCades::SignedCades()
    : SignedCms(),
      m_pLog(new CryptLogger(L"SignedCades")),
      m_pvSigners(nullptr),
      m_bCadesSigning(0),
      m_eSigningType(cptCadesNone) {}

SignedCades::SignedCades(const qorstd::QORArray<unsigned char>& content)
    : SignedCms(content),
      m_pLog(new CryptLogger(L"SignedCades")),
      m_pvSigners(nullptr),
      m_bCadesSigning(0),
      m_eSigningType(cptCadesNone) {}

SignedCades::SignedCades(qorstd::QORArray<unsigned char>&& content)
    : SignedCms(std::move(content)),
      m_pLog(new CryptLogger(L"SignedCades")),
      m_pvSigners(nullptr),
      m_bCadesSigning(0),
      m_eSigningType(cptCadesNone) {}

// The override of FreeCms has to be called from here: once the base destructor runs, a call would
// no longer reach this class and m_pvSigners would leak. The logger is already gone at that point,
// so this class's FreeCms must not log through m_pLog.
SignedCades::~SignedCades() {
    delete m_pLog;
    m_pLog = nullptr;
    FreeCms(1);
}

unsigned long SignedCades::GetSignerInfoCount() const { return SignerRecords<SignerInfo>::Count(m_pvSigners); }

// The pointer refers to a record held by m_pvSigners, so it must not be kept across FreeCms, which
// deletes that list, or across a new parse, which rebuilds it.
SignedCades::SignerInfo* SignedCades::GetSignerInfo(unsigned long i) { return RecordAt(m_pvSigners, i); }

const SignedCades::SignerInfo* SignedCades::GetSignerInfo(unsigned long i) const { return RecordAt(m_pvSigners, i); }

// Clearing the pointer after the delete lets this run repeatedly, for instance once from a caller
// and again from the destructor, without deleting the records twice.
void SignedCades::FreeCms(int content) {
    SignedCms::FreeCms(content);
    delete m_pvSigners;
    m_pvSigners = nullptr;
}

// The base parse goes first because each CAdES record asks its owner for CRLs and OCSP responses
// while it is being built, to decide on the LT levels. Records built earlier would miss them.
void SignedCades::ParseCms(CMS_ContentInfo* cms) {
    SignedCms::ParseCms(cms);
    // The callback passes this container as the owner of the new records. They keep that pointer
    // and use it later to write an upgraded state back, so the container has to outlive any use of
    // Upgrade on them.
    SignerRecords<SignerInfo>::Rebuild(m_pvSigners, cms,
                                       [this](const STACK_OF(CMS_SignerInfo)* signers, const STACK_OF(X509)* certs) {
                                           return CreateSignerInfos(this, signers, certs);
                                       });
}

qorstd::QORVector<SignedCades::SignerInfo>* SignedCades::CreateSignerInfos(const SignedCades* owner,
                                                                           const STACK_OF(CMS_SignerInfo)* signers,
                                                                           const STACK_OF(X509)* certs) {
    return MakeRecords<SignerInfo>(owner, signers, certs, L"SignedCades - pSignedCades=NULL",
                                   L"SignedCades - pSigners=NULL");
}

// Takes the changed state of one record back into the signer list. A result of 0 from Update is
// reported as a missing list, an internal error, while a negative one is reported as a signer the
// list does not hold, which is the caller's error.
void SignedCades::UpdateSignerCades(const SignerInfo& record) {
    const int updated = SignerRecords<SignerInfo>::Update(m_pvSigners, record);
    if (updated == 0)
        CmsFail(m_pLog, L"UpdateSignerCades: Signer is not present.", CryptException::Internal,
                L"SignedCades - m_pvSigners=NULL");
    if (updated < 0)
        CmsFail(m_pLog, L"UpdateSignerCades: Bad parameter - signer not found", CryptException::InvalidParameter,
                L"SignedCades - signer not found");
}

// ---- signing ----

namespace {

// Marks a container as running a CAdES signing call for its duration, so
// that the CMS core's signer comes out as a CAdES signer.
class CadesSigningScope {
public:
    // The flag and the type live in the container because the CMS core calls AddSignerCms with a
    // plain SignerCms and has no parameter for a CAdES type. Scopes on one container must not
    // nest, since the inner one would clear the flag while the outer call is still running.
    CadesSigningScope(int& active, SignedCades::cptCadesType& slot, SignedCades::cptCadesType type) : m_active(active) {
        m_active = 1;
        slot = type;
    }
    // Runs on exceptions too, so a failed signing call cannot leave the container treating later
    // plain CMS signers as CAdES ones. The type stays in its slot, which does no harm because
    // AddSignerCms reads it just while the flag is set.
    ~CadesSigningScope() { m_active = 0; }
    // A copy would clear the flag at its own destruction, possibly before the signing call has
    // finished.
    CadesSigningScope(const CadesSigningScope&) = delete;
    CadesSigningScope& operator=(const CadesSigningScope&) = delete;

private:
    int& m_active;
};

}  // namespace

// The point where the CMS core's signing calls pass into this class. Outside a CadesSigningScope
// it behaves exactly like the base method; inside one it adds the CAdES signed attributes for the
// type held in m_eSigningType.
CMS_SignerInfo* SignedCades::AddSignerCms(CMS_ContentInfo* cms, const SignerCms& signer, unsigned int flags) {
    if (!m_bCadesSigning) return SignedCms::AddSignerCms(cms, signer, flags);
    // The core hands over a base reference, so the real type is recovered at run time. A signer of
    // another type is refused, because it would otherwise end up as a signature without the CAdES
    // attributes the caller asked for.
    const SignerCades* cades = dynamic_cast<const SignerCades*>(&signer);
    if (cades == nullptr)
        CmsFail(m_pLog, L"AddSignerCms: CAdES signing without CAdES signer.", CryptException::Internal);
    return AddSignerCades(cms, *cades, m_eSigningType, flags);
}

// Adds one signer and its CAdES signed attributes but no time-stamp. The inputs are checked before
// the core is called, so a missing certificate, key or policy fails while the message is still
// untouched by this method.
CMS_SignerInfo* SignedCades::AddSignerCades(CMS_ContentInfo* cms, const SignerCades& signer, cptCadesType type,
                                            unsigned int flags) {
    if (cms == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCades - pCms=NULL");
    if (signer.m_certificate.GetX509() == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Signer certificate is null.", CryptException::SignerCertificateNotSet);
    CryptKey* key = signer.m_certificate.GetPrivateKey();
    if (key == nullptr || key->GetKey() == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Signer private key is not set.", CryptException::CannotUsePrivateKey);
    // Only EPES insists on a policy. For cptCadesT and above a policy is optional and is added
    // further down if set, and for BES one that is set is ignored.
    if (type == cptCadesEpes && signer.m_pSignaturePolicy == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Signer signature policy is null.", CryptException::NoSignaturePolicy);
    // The CMS core checks the certificate, picks the digest and adds the
    // partial signer; the CAdES attributes follow.
    CMS_SignerInfo* si = SignedCms::AddSignerCms(cms, signer, flags);
    // The signature covers the signed attributes, so they have to be added here, before the core
    // completes the signer. The certificate hash uses the digest the signer signs with.
    const SigningCertificateAttribute certificate = SigningCertificateFor(signer, SignerDigest(signer));
    if (certificate.GetAttribute() == nullptr)
        CmsFail(m_pLog, L"AddSignerCades: Cannot create signing certificate attribute - GetX509Attr()=NULL",
                CryptException::EncodingError);
    // CMS_signed_add1_attr stores its own copy, so the local attribute object keeps ownership of
    // the original and frees it when it goes out of scope.
    if (!CMS_signed_add1_attr(si, certificate.GetAttribute())) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString(
            "AddSignerCades: Cannot add signing certificate attribute - CMS_signed_add1_attr() failed."));
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    // This condition and the MIME type test below are repeated in EstimateSize. Change both places
    // together, or the estimate will no longer match the attributes that are really written.
    if (type != cptCadesBes && signer.m_pSignaturePolicy != nullptr) {
        const SignaturePolicyAttribute policy(*signer.m_pSignaturePolicy);
        if (policy.GetAttribute() == nullptr)
            CmsFail(m_pLog, L"AddSignerCades: Cannot create signature policy attribute - GetX509Attr()=NULL",
                    CryptException::EncodingError);
        if (!CMS_signed_add1_attr(si, policy.GetAttribute())) {
            m_pLog->ErrorsOpenSSL(qorstd::QORString(
                "AddSignerCades: Cannot add signature policy attribute - CMS_signed_add1_attr() failed."));
            CryptException::Throw(CryptException::EncodingError, L"");
        }
    }
    if (!signer.m_wszMimeType.empty()) {
        const MimeTypeAttribute mime(signer.m_wszMimeType.c_str());
        if (mime.GetAttribute() == nullptr)
            CmsFail(m_pLog, L"AddSignerCades: Cannot create mime type attribute - GetX509Attr()=NULL",
                    CryptException::EncodingError);
        if (!CMS_signed_add1_attr(si, mime.GetAttribute())) {
            m_pLog->ErrorsOpenSSL(
                qorstd::QORString("AddSignerCades: Cannot add mime type attribute - CMS_signed_add1_attr() failed."));
            CryptException::Throw(CryptException::EncodingError, L"");
        }
    }
    return si;
}

// Works in two steps: the core produces a BES or EPES signature, then for higher types the
// resulting record is upgraded with a time-stamp. If the second step throws, for example because
// the signer has no TSP client, the signature from the first step is still in the container.
void SignedCades::Sign(const SignerCades& signer, cptCadesType type, int detached) {
    // The subject, issuer and serial strings are built just when info logging is on. A null
    // certificate skips the log line and is left for the signing checks to report.
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"Sign(Signer:%ls CertSN:%ls CertIssuer:%ls Type:%ld Detached:%ls)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str(), static_cast<long>(type),
                           detached ? L"TRUE" : L"FALSE");
    {
        // The inner block ends the scope before Upgrade starts. The core is told cptCmsBasic
        // whatever the CAdES type is, so that the time-stamp comes from Upgrade alone and not a
        // second time from the core.
        CadesSigningScope scope(m_bCadesSigning, m_eSigningType, type);
        SignedCms::Sign(signer, cptCmsBasic, detached);
    }
    if (GetSignerInfoCount() == 0)
        CmsFail(m_pLog, L"Sign: Signer is not present.", CryptException::NoSigner, L"SignedCades - no signer");
    // The time-stamp is made over the signature value, which exists only now. With cptCadesBes or
    // cptCadesEpes nothing more is needed and this step is skipped.
    if (type > cptCadesEpes) GetSignerInfo(0)->Upgrade(type, signer.m_pTspClient);
}

// Follows the same two steps as Sign, but starts from a digest the caller has computed instead of
// from content. Only an empty digest is rejected here, before any signing state is set.
void SignedCades::SignDigest(const SignerCades& signer, cptCadesType type,
                             const qorstd::QORArray<unsigned char>& digest) {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"SignDigest(Signer:%ls CertSN:%ls CertIssuer:%ls Type:%ld)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str(), static_cast<long>(type));
    if (digest.IsEmpty())
        CmsFail(m_pLog, L"SignDigest: Bad parameter - hash is empty", CryptException::InvalidParameter,
                L"SignedCades - hash is empty.");
    {
        CadesSigningScope scope(m_bCadesSigning, m_eSigningType, type);
        SignedCms::SignDigest(signer, cptCmsBasic, digest);
    }
    if (GetSignerInfoCount() == 0)
        CmsFail(m_pLog, L"SignDigest: Signer is not present.", CryptException::NoSigner, L"SignedCades - no signer");
    if (type > cptCadesEpes) GetSignerInfo(0)->Upgrade(type, signer.m_pTspClient);
}

void SignedCades::CoSign(const SignerCades& signer, cptCadesType type) {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"CoSign(Signer:%ls CertSN:%ls CertIssuer:%ls Type:%ld)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str(), static_cast<long>(type));
    {
        // The scope covers just the new signer. Signers already in the message are not passed
        // through AddSignerCades again and keep their own levels.
        CadesSigningScope scope(m_bCadesSigning, m_eSigningType, type);
        SignedCms::CoSign(signer);
    }
    // With two signers present before the call the count is now 3 and the new record is at index
    // 2. The zero check also keeps count - 1 from wrapping round to a huge unsigned index.
    const unsigned long count = GetSignerInfoCount();
    if (count == 0)
        CmsFail(m_pLog, L"CoSign: Signer is not present.", CryptException::NoSigner, L"SignedCades - no signer");
    // OpenSSL appends the new signer info and the parse keeps SignedData
    // order: the new signer is the last record.
    if (type > cptCadesEpes) GetSignerInfo(count - 1)->Upgrade(type, signer.m_pTspClient);
}

// Sizes a signature without making one. It builds the same signed attributes as AddSignerCades in
// a temporary stack and gives them to the CMS estimate, together with a mode that says whether a
// time-stamp needs room.
long SignedCades::EstimateSize(const SignerCades& signer, cptCadesType type, int detached) const {
    if (type == cptCadesEpes && signer.m_pSignaturePolicy == nullptr)
        CmsFail(m_pLog, L"EstimateSize: Signer signature policy is null.", CryptException::NoSignaturePolicy);
    // The signed attributes AddSignerCades gives the signer, MIME type
    // included: an estimate must not fall short of the signature it sizes.
    AttributeStack attributes(sk_X509_ATTRIBUTE_new_null());
    if (!attributes) CryptException::Throw(CryptException::OutOfMemory, L"");
    // Checks one attribute and pushes a copy of it. The copy is needed because the callers pass
    // temporaries that are destroyed at the end of their statement, while the stack is read later
    // by EstimateSignSize.
    auto push = [&](const X509Attribute& attribute, const wchar_t* missing, const wchar_t* failedCopy) {
        if (attribute.GetAttribute() == nullptr) CmsFail(m_pLog, missing, CryptException::EncodingError);
        X509_ATTRIBUTE* copy = X509_ATTRIBUTE_dup(attribute.GetAttribute());
        // After a successful push the stack owns the copy; until then it has to be freed here.
        // Freeing is also fine when the duplication itself failed, since X509_ATTRIBUTE_free
        // accepts null.
        if (copy == nullptr || !sk_X509_ATTRIBUTE_push(attributes.get(), copy)) {
            X509_ATTRIBUTE_free(copy);
            CmsFail(m_pLog, failedCopy, CryptException::Internal);
        }
    };
    // Without a certificate or a digest there is nothing to size: the CMS
    // estimate reports which is missing.
    const EVP_MD* md = signer.m_certificate.GetX509() != nullptr ? SignerDigest(signer) : nullptr;
    if (md != nullptr)
        push(SigningCertificateFor(signer, md), L"EstimateSize: Signing certificate attribute - GetX509Attr()=NULL",
             L"EstimateSize: X509_ATTRIBUTE_dup() failed - pCertAttr=NULL");
    if (type != cptCadesBes && signer.m_pSignaturePolicy != nullptr)
        push(SignaturePolicyAttribute(*signer.m_pSignaturePolicy),
             L"EstimateSize: Signature policy attribute - GetX509Attr()=NULL",
             L"EstimateSize: X509_ATTRIBUTE_dup() failed - pPolicyAttr=NULL");
    if (!signer.m_wszMimeType.empty())
        push(MimeTypeAttribute(signer.m_wszMimeType.c_str()), L"EstimateSize: Mime type attribute - GetX509Attr()=NULL",
             L"EstimateSize: X509_ATTRIBUTE_dup() failed - pMimeAttr=NULL");
    // Every level from cptCadesT up receives a signature time-stamp when
    // signed, so each gets the room for one.
    return EstimateSignSize(signer, type >= cptCadesT ? cptCmsTimeStamp : cptCmsBasic, detached, attributes.get());
}

// Raises the signers already in the container, whereas Sign and CoSign upgrade just the one they
// have added. The client may be null only if no signer needs a new token, because AddTimeStamp
// rejects a null client.
void SignedCades::Upgrade(cptCadesType type, const QORTsp2Lib::TspClient* client) {
    // The copies share the OpenSSL signer infos: the tokens land in the
    // SignedData, and each copy writes its new state back.
    UpgradeEach(m_pvSigners, type, client, m_pLog);
}

// ---- the signer record ----

SignedCades::SignerInfo::SignerInfo(const SignedCades* owner, const CMS_SignerInfo* signer, const X509* certificate)
    : SignedCms::SignerInfo(owner, signer, certificate),
      m_pCadesOwner(owner),
      m_pLoadedPolicy(nullptr),
      m_eCadesType(cptCadesNone),
      m_bSignaturePolicy(0),
      m_pLog(new CryptLogger(L"SignedCades.SignerInfo")) {
    // The destructor does not run for an object whose constructor throws, so the raw logger
    // pointer has to be deleted here before the exception goes on. The base part and the other
    // members are destroyed by the language.
    try {
        SignerInfo::ParseSignerInfo(signer, certificate);
    } catch (...) {
        delete m_pLog;
        throw;
    }
}

// A copy refers to the same owner and the same loaded policy object as the original, since just
// the pointers are copied. The logger is the exception: each record deletes its own, so sharing it
// would lead to a double delete.
SignedCades::SignerInfo::SignerInfo(const SignerInfo& other)
    : SignedCms::SignerInfo(other),
      SignaturePolicySigner(other),
      m_pCadesOwner(other.m_pCadesOwner),
      m_pLoadedPolicy(other.m_pLoadedPolicy),
      m_eCadesType(other.m_eCadesType),
      m_vCadesLevels(other.m_vCadesLevels),
      m_bSignaturePolicy(other.m_bSignaturePolicy),
      m_SigningCertificate(other.m_SigningCertificate),
      m_SignaturePolicy(other.m_SignaturePolicy),
      m_MimeType(other.m_MimeType),
      m_pLog(new CryptLogger(L"SignedCades.SignerInfo")) {}

// The logger is left alone, as this record already has one of its own. A new member has to be
// added both here and in the copy constructor, or it will be lost when a record is copied or
// written back.
SignedCades::SignerInfo& SignedCades::SignerInfo::operator=(const SignerInfo& other) {
    if (this == &other) return *this;
    SignedCms::SignerInfo::operator=(other);
    m_pCadesOwner = other.m_pCadesOwner;
    m_pLoadedPolicy = other.m_pLoadedPolicy;
    m_eCadesType = other.m_eCadesType;
    m_vCadesLevels = other.m_vCadesLevels;
    m_bSignaturePolicy = other.m_bSignaturePolicy;
    m_SigningCertificate = other.m_SigningCertificate;
    m_SignaturePolicy = other.m_SignaturePolicy;
    m_MimeType = other.m_MimeType;
    return *this;
}

SignedCades::SignerInfo::~SignerInfo() { delete m_pLog; }

// Compares identity, not content: the same container and the same OpenSSL signer object. A copy
// that has gained levels or a new type therefore still equals its original, while two parses of
// identical bytes give unequal records.
int SignedCades::SignerInfo::Equals(const SignerInfo& other) const {
    return m_pCadesOwner == other.m_pCadesOwner && m_pSigner == other.m_pSigner ? 1 : 0;
}

bool SignedCades::SignerInfo::HasCadesLevel(cptCadesLevel level) const {
    for (size_t i = 0; i < m_vCadesLevels.GetSize(); ++i)
        if (m_vCadesLevels[i] == level) return true;
    return false;
}

// Records a CAdES level together with its baseline counterpart. Testing first keeps the list free
// of duplicates, so a second time-stamp on the same signer does not list T twice.
void SignedCades::SignerInfo::AddLevelPair(cptCadesLevel level, cptCadesLevel baseline) {
    if (!HasCadesLevel(level)) m_vCadesLevels.Add(level);
    if (!HasCadesLevel(baseline)) m_vCadesLevels.Add(baseline);
}

// LT is added when the container holds at least one CRL or OCSP response. The test is presence
// alone; it does not look at which certificate they concern. A record without an owner gets the T
// pair and nothing more.
void SignedCades::SignerInfo::AddTimeStampLevels() {
    AddLevelPair(cptCadesLevelT, cptCadesLevelBaselineT);
    if (m_pCadesOwner != nullptr &&
        (!m_pCadesOwner->GetCrls().IsEmpty() || !m_pCadesOwner->GetOcspResponses().IsEmpty()))
        AddLevelPair(cptCadesLevelLT, cptCadesLevelBaselineLT);
}

// Rebuilds the record from the signer, with later findings overriding earlier ones in m_eCadesType
// while the levels add up. A signer with a signing certificate, a policy and a time-stamp goes
// from BES to EPES to T, and its levels are Bes, BaselineB, T and BaselineT.
void SignedCades::SignerInfo::ParseSignerInfo(const CMS_SignerInfo* signer, const X509* certificate) {
    if (signer == nullptr)
        CmsFail(m_pLog, L"ParseSignerInfo: Bad parameter - pSigner is null", CryptException::InvalidParameter,
                L"SignedCades::SignerInfo - pSigner=NULL");
    // OpenSSL answers -1 when the signer has no signed attribute set, so the test against 1
    // catches that case as well as an empty set.
    if (CMS_signed_get_attr_count(const_cast<CMS_SignerInfo*>(signer)) < 1)
        CmsFail(m_pLog, L"ParseSignerInfo: No signed attributes.", CryptException::InvalidMessage);
    m_eCadesType = cptCadesNone;
    // The record mirrors the signer: a new parse starts from nothing.
    m_vCadesLevels.RemoveAll();
    m_bSignaturePolicy = 0;
    m_SigningCertificate.Reset();
    m_SignaturePolicy.Reset();
    m_MimeType.Reset();
    // Must precede the checks below, which depend on the base state, among it the
    // m_vSignatureTimeStamps list that decides on type T.
    SignedCms::SignerInfo::ParseSignerInfo(signer, certificate);

    // Either version of the attribute makes the signer BES. If it occurs more than once,
    // GetSigningCertAttr throws and the whole parse fails rather than choosing one.
    if (GetSignedAttrCount(NID_id_smime_aa_signingCertificate) > 0 || GetSignedAttrCount(kSigningCertificateV2) > 0) {
        m_SigningCertificate = ParseSigningCertificate(GetSigningCertAttr());
        m_eCadesType = cptCadesBes;
        AddLevelPair(cptCadesLevelBes, cptCadesLevelBaselineB);
    }
    // A policy raises the type to EPES but adds no entry to the level list, so code that needs to
    // know about it should use the type or m_bSignaturePolicy. The flag also survives as evidence
    // of a policy once a time-stamp has set the type to T.
    const int policies = GetSignedAttrCount(kSignaturePolicy);
    m_bSignaturePolicy = policies > 0 ? 1 : 0;
    if (policies > 0) {
        X509_ATTRIBUTE* attribute = GetSignaturePolicyAttr();
        if (attribute == nullptr)
            CmsFail(m_pLog, L"ParseSignerInfo: pSignaturePolicy=NULL", CryptException::DecodingError);
        m_SignaturePolicy = ParseSignaturePolicy(attribute);
        m_eCadesType = cptCadesEpes;
    }
    if (GetSignedAttrCount(kMimeType) > 0) m_MimeType = ParseMimeType(GetMimeTypeAttr());
    // The type becomes T on the strength of the time-stamp alone. Without a signing certificate
    // attribute the level list then lacks the Bes pair, so T as a type does not prove that BES was
    // found.
    if (!m_vSignatureTimeStamps.IsEmpty()) {
        m_eCadesType = cptCadesT;
        AddTimeStampLevels();
    }
}

// Gives the attribute getters a checked signer pointer; the operation text names the calling
// getter in the log. The const is cast away because the OpenSSL accessors take a non-const signer,
// although the getters just read from it.
CMS_SignerInfo* SignedCades::SignerInfo::CadesSigner(const wchar_t* operation) const {
    if (m_pSigner == nullptr) {
        if (m_pLog->IsError()) m_pLog->ErrorFormat(L"%ls: m_pSigner is null", operation);
        CryptException::Throw(CryptException::Internal, L"SignedCades::SignerInfo - m_pSigner = NULL");
    }
    return const_cast<CMS_SignerInfo*>(m_pSigner);
}

namespace {

// The one signed attribute of `oid` that a signer carries `count` times.
X509_ATTRIBUTE* OnlySignedAttribute(CMS_SignerInfo* si, const char* oid, int count, const CryptLogger* log,
                                    const wchar_t* operation, const wchar_t* missing, int missingCode,
                                    const wchar_t* repeated, int repeatedCode) {
    // The count comes from the caller and is checked before the lookup, so that a missing and a
    // repeated attribute give different error codes.
    if (count < 1) CmsFail(log, missing, missingCode);
    if (count > 1) CmsFail(log, repeated, repeatedCode);
    ASN1_OBJECT* object = OBJ_txt2obj(oid, 1);
    if (object == nullptr) {
        if (log->IsError()) log->ErrorFormat(L"%ls: pAsn1Obj is null", operation);
        CryptException::Throw(CryptException::Internal, L"SignedCades::SignerInfo - pAsn1Obj = NULL");
    }
    // Starting at -1 makes the search begin with the first attribute. If nothing is found the
    // index is negative and the function returns null, which is why ParseSignerInfo tests the
    // policy attribute again.
    const int at = CMS_signed_get_attr_by_OBJ(si, object, -1);
    ASN1_OBJECT_free(object);
    // The returned attribute belongs to the signer info. Callers must not free it and must not use
    // it after the message is released.
    return CMS_signed_get_attr(si, at);
}

}  // namespace

X509_ATTRIBUTE* SignedCades::SignerInfo::GetSigningCertAttr() const {
    CMS_SignerInfo* si = CadesSigner(L"GetSigningCertAttr");
    const char* oid = kSigningCertificateV1;
    int count = GetSignedAttrCount(oid);
    // Version 2 is looked at only when version 1 is absent. A signer with one of each yields the
    // version 1 attribute without an error, while none of version 1 and two of version 2 is
    // reported as a repeated attribute.
    if (count == 0) {
        oid = kSigningCertificateV2;
        count = GetSignedAttrCount(oid);
    }
    return OnlySignedAttribute(si, oid, count, m_pLog, L"GetSigningCertAttr",
                               L"GetSigningCertAttr: Signed attribute signing certificate not found.",
                               CryptException::SigningCertificateNotFound,
                               L"GetSigningCertAttr: Signed attribute signing certificate occurs more than once.",
                               CryptException::SigningCertificateMultiple);
}

X509_ATTRIBUTE* SignedCades::SignerInfo::GetSignaturePolicyAttr() const {
    CMS_SignerInfo* si = CadesSigner(L"GetSignaturePolicyAttr");
    return OnlySignedAttribute(si, kSignaturePolicy, GetSignedAttrCount(kSignaturePolicy), m_pLog,
                               L"GetSignaturePolicyAttr",
                               L"GetSignaturePolicyAttr: Signed attribute signature policy not found.",
                               CryptException::SignaturePolicyIdNotFound,
                               L"GetSignaturePolicyAttr: Signed attribute signature policy occurs more than once.",
                               CryptException::SignaturePolicyIdMultiple);
}

X509_ATTRIBUTE* SignedCades::SignerInfo::GetMimeTypeAttr() const {
    CMS_SignerInfo* si = CadesSigner(L"GetMimeTypeAttr");
    return OnlySignedAttribute(
        si, kMimeType, GetSignedAttrCount(kMimeType), m_pLog, L"GetMimeTypeAttr",
        L"GetMimeTypeAttr: Signed attribute mime type not found.", CryptException::MimeTypeNotFound,
        L"GetMimeTypeAttr: Signed attribute mime type occurs more than once.", CryptException::MimeTypeMultiple);
}

SigningCertificateAttribute SignedCades::SignerInfo::ParseSigningCertificate(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<SigningCertificateAttribute>(m_pLog, attribute, L"ParseSigningCertificate: pAttr is null",
                                                        L"SignedCades::SignerInfo - pAttr = NULL");
}

SignaturePolicyAttribute SignedCades::SignerInfo::ParseSignaturePolicy(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<SignaturePolicyAttribute>(m_pLog, attribute, L"ParseSignaturePolicy: pAttr is null",
                                                     L"SignedCades::SignerInfo - pAttr = NULL");
}

MimeTypeAttribute SignedCades::SignerInfo::ParseMimeType(X509_ATTRIBUTE* attribute) const {
    return ParsedAttribute<MimeTypeAttribute>(m_pLog, attribute, L"ParseMimeType: pAttr is null",
                                              L"SignedCades::SignerInfo - pAttr = NULL");
}

// Adds a signature time-stamp where the type calls for one, then hands the record's new state to
// the owner. Types above T get no other data from this method.
void SignedCades::SignerInfo::Upgrade(cptCadesType type, const QORTsp2Lib::TspClient* client) {
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"Upgrade(Signer:%ls Type:%ld)",
                           m_certificate.GetX509() ? m_certificate.GetSubjectStringX500(0).c_str() : L"",
                           static_cast<long>(type));
    int count = GetSignedAttrCount(NID_id_smime_aa_signingCertificate);
    if (count == 0) count = GetSignedAttrCount(kSigningCertificateV2);
    if (count == 0)
        CmsFail(m_pLog, L"Upgrade: Missing signing certificate attribute.", CryptException::SigningCertificateNotFound);
    if (count > 1) {
        if (m_pLog->IsError())
            m_pLog->ErrorFormat(L"Upgrade: More signing certificate attributes (AttrCount=%d).", count);
        CryptException::Throw(CryptException::SigningCertificateMultiple, L"");
    }
    // Comes after the attribute checks, so even a request for BES throws on a signer without a
    // signing certificate attribute. The early return leaves the owner's record as it is.
    if (type <= cptCadesEpes) {
        m_pLog->Debug(L"Upgrade: CAdES-BES or CADES-EPES upgrade not necessary.");
        return;
    }
    // The upgraded state goes back to the container that holds the record.
    if (m_pCadesOwner == nullptr)
        CmsFail(m_pLog, L"Upgrade: Owner is not set.", CryptException::Internal,
                L"SignedCades::SignerInfo - owner=NULL");
    const int archives = GetUnsignedAttrCount(NID_id_smime_aa_ets_archiveTimeStamp);
    // Asking for T adds a time-stamp even if the signer has one already, so one token becomes two.
    // A higher type adds one only if there is none: with one token present it skips this block,
    // and existing archive time-stamps then cause no error.
    if (type == cptCadesT || GetUnsignedAttrCount(NID_id_smime_aa_timeStampToken) == 0) {
        // A signature time-stamp added now would change what the archive
        // time-stamp covers.
        if (archives > 0)
            CmsFail(m_pLog, L"Upgrade: Cannot add signature timestamp. Archive timestamp found.",
                    CryptException::InvalidParameter);
        AddTimeStamp(const_cast<QORTsp2Lib::TspClient*>(client));
    }
    // This record may be a copy, so without the write-back the container's list would still show
    // the old type and levels. The owner is held as const, hence the cast.
    const_cast<SignedCades*>(m_pCadesOwner)->UpdateSignerCades(*this);
}

void SignedCades::SignerInfo::AddTimeStamp(QORTsp2Lib::TspClient* client) {
    m_pLog->Debug(L"Adding timestamp...");
    if (client == nullptr)
        CmsFail(m_pLog, L"AddTimeStamp: Bad parameter - pTspClient is null", CryptException::InvalidParameter,
                L"SignedCades::SignerInfo - pTspClient=NULL");
    SignedCms::SignerInfo::AddTimeStamp(client);
    // Repeats the last step of ParseSignerInfo, so that the type and levels are right at once
    // without parsing the signer again.
    if (!m_vSignatureTimeStamps.IsEmpty()) {
        m_eCadesType = cptCadesT;
        AddTimeStampLevels();
    }
}

// ---- what the signature-policy verifier reads ----

bool SignedCades::SignerInfo::HasSignedAttribute(const qorstd::QORString& oid) const {
    return GetSignedAttrCount(oid.c_str()) > 0;
}

bool SignedCades::SignerInfo::HasUnsignedAttribute(const qorstd::QORString& oid) const {
    return GetUnsignedAttrCount(oid.c_str()) > 0;
}

// Counts the certificate references inside the parsed attribute, not how many such attributes the
// signer carries.
size_t SignedCades::SignerInfo::GetSigningCertificateIdCount() const {
    return m_SigningCertificate.GetCertificates().GetSize();
}

qorstd::QORVector<qorstd::QORString> SignedCades::SignerInfo::GetTimeStampCertificateHashNames() const {
    qorstd::QORVector<qorstd::QORString> out;
    for (size_t i = 0; i < m_vSignatureTimeStamps.GetSize(); ++i) {
        const QORTsp2Lib::TspCertificate* tsa = m_vSignatureTimeStamps[i].GetTimeStamp().GetTsaCertificate();
        // Time-stamps without a TSA certificate are left out, so positions here need not match
        // those in m_vSignatureTimeStamps: with three time-stamps and no certificate in the
        // second, the result has two names and the last belongs to the third.
        if (tsa != nullptr) out.Add(qorstd::QORString(tsa->GetHashAlgorithmName().c_str()));
    }
    return out;
}

}  // namespace QORCrypt2Lib
