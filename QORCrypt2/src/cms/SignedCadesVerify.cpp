// Verification of CAdES signers at the levels BES, EPES and T: signature
// over the content hash, content type, ESS signing certificate, the
// signature policy the signer names, signature time-stamps and the signer's
// certificate at the time the time-stamp proves. Every check runs; the
// first error leaves at the end.
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "CmsFail.h"
#include "SignerRecords.h"
#include "qor_openssl/qor_attr.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorcrypt2/x509/X509Store.h"

namespace QORCrypt2Lib {

namespace {

// Marks a message whose signed content is a time-stamp token. A signer of such a message skips the
// signature policy step, and its chain is checked for the time-stamping purpose.
const char kTstInfo[] = "1.2.840.113549.1.9.16.1.4";
// An attribute with this OID is read as version 1, which fixes SHA-1 as the certificate hash. Any
// other OID is read as version 2, where the entry can name its hash.
const char kSigningCertificateV1[] = "1.2.840.113549.1.9.16.2.12";
// The value of OpenSSL's X509_PURPOSE_TIMESTAMP_SIGN.
const int kPurposeTimeStampSign = 9;

// The policy the signer names, its conditions loaded into `chainPolicy` and
// `store`. The document must be the one the signer's attribute names, by
// identifier and by digest, before any of its conditions is used.
const SignaturePolicy* LoadPolicyInto(const SignedCades::SignerInfo& signer, const VerifierCades& verifier,
                                      X509MemoryStore* store, X509ChainPolicy* chainPolicy, const CryptLogger* log) {
    // CmsFail must not return: the lines after each of these tests use the value just tested.
    if (!signer.HasSignaturePolicy())
        CmsFail(log, L"LoadSignaturePolicy: Signature policy attribute is not set",
                CryptException::SignaturePolicyIdNotFound, L"GetSignaturePolicy() = NULL");
    const SignaturePolicyAttribute& attribute = signer.GetSignaturePolicyAttribute();
    const SignaturePolicy* policy = verifier.GetSignaturePolicy();
    // A policy set on the verifier itself wins. The source is asked only when there is none, and
    // by the OID the signer names.
    if (policy == nullptr && verifier.GetSignaturePolicySource() != nullptr)
        policy = verifier.GetSignaturePolicySource()->GetSignaturePolicy(attribute.GetPolicyOID());
    if (policy == nullptr)
        CmsFail(log, L"LoadSignaturePolicy: Signature policy not set", CryptException::NoSignaturePolicy,
                L"pSignPolicy = NULL");
    // The OID is compared even for a policy that the source looked up by that OID, so both ways of
    // finding a policy meet the same test.
    if (policy->GetOID() != attribute.GetPolicyOID())
        CmsFail(log, L"LoadSignaturePolicy: Signature policy OID mismatch", CryptException::SignaturePolicyMismatch);
    // The digest test ties the policy document to the one the signer referred to, since an OID
    // alone says nothing about the text. The exception is logged and passed on unchanged, so the
    // caller keeps its error code.
    try {
        policy->VerifyHash(attribute.GetHashAlgorithmNID(), attribute.GetHashValue());
    } catch (const CryptException&) {
        if (log->IsError()) log->Error(L"LoadSignaturePolicy: Signature policy hash mismatch");
        throw;
    }
    // These conditions shape the later chain building, so they have to be loaded before the
    // certificate is verified. The rules that judge the signer itself run afterwards, in
    // FinishVerification.
    SignaturePolicyVerifier conditions(&signer, &policy->GetSignatureValidationPolicy(), nullptr);
    conditions.LoadChainConditionExtension(chainPolicy, store);
    conditions.LoadRevocationConditionExtension(chainPolicy);
    conditions.LoadTimestampConditionExtension(chainPolicy);
    return policy;
}

// Picks the hash for an ESS identifier: SHA-1 for version 1, SHA-256 for a version 2 entry without
// an algorithm (the default of the standard), otherwise the named one. An entry naming sha512, for
// example, goes through the short name "SHA512" to EVP_sha512. Null means that OpenSSL knows no
// such digest, and the caller must test for it.
const EVP_MD* DigestOfIdentifier(const QOR_ESS_CERT_ID_V2* id, bool version1) {
    if (version1) return EVP_sha1();
    if (id->hashAlgorithm == nullptr) return EVP_sha256();
    const char* name = OBJ_nid2sn(OBJ_obj2nid(id->hashAlgorithm->algorithm));
    return name != nullptr ? EVP_get_digestbyname(name) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// The container: each record in order.

void SignedCades::Verify(const VerifierCades& verifier, cptCadesType type) {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    if (m_pCms == nullptr) CmsFail(m_pLog, L"Verify: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (m_pvSigners == nullptr || m_pvSigners->IsEmpty())
        CmsFail(m_pLog, L"Verify: Signer is not present.", CryptException::NoSigner);
    // An exception from one signer ends the loop, so the signers after it are not verified in this
    // run.
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].Verify(verifier, type);
}

// Hands the same hash to all signers, whereas Verify lets each signer hash the content with its
// own algorithm. The hash therefore has to fit the digest algorithm of each signer in the message.
void SignedCades::VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                               cptCadesType type) {
    m_pLog->InfoFormat(L"VerifyDigest(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    if (m_pCms == nullptr)
        CmsFail(m_pLog, L"VerifyDigest: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (m_pvSigners == nullptr || m_pvSigners->IsEmpty())
        CmsFail(m_pLog, L"VerifyDigest: Signer is not present.", CryptException::NoSigner);
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) (*m_pvSigners)[i].VerifyDigest(verifier, hash, type);
}

// ---------------------------------------------------------------------------
// One signer.

void SignedCades::SignerInfo::Verify(const VerifierCades& verifier, cptCadesType type) {
    m_pLog->Info(L"Verify()");
    if (m_pSigner == nullptr) CmsFail(m_pLog, L"Verify: Signer is not present.", CryptException::NoSigner);
    const qorstd::QORArray<unsigned char>& content = m_pCadesOwner->GetContent();
    // Empty content is an error only for a detached message, where it means that the caller
    // supplied none. An attached message may carry zero octets, and the hash is then taken over
    // the empty input.
    if (m_pCadesOwner->IsDetached() && content.IsEmpty())
        CmsFail(m_pLog, L"Verify: Signed content not set - m_aContent is empty", CryptException::NoContent);
    const qorstd::QORArray<unsigned char> hash =
        CryptHash::Digest(CryptHash::GetHashAlgorithmByNID(m_nHashAlgorithm), content.GetData(),
                          static_cast<unsigned long>(content.GetSize()));
    VerifyDigest(verifier, hash, type);
}

// Runs the checks for one signer and notes each that passed as a bit in m_nVerified: 1 signature,
// 2 certificate, 4 content type, 8 signature time-stamps, 0x10 signing certificate attribute. A
// signer without time-stamps whose certificate is also verified ends with 1 + 2 + 4 + 0x10 = 0x17.
void SignedCades::SignerInfo::VerifyDigest(const VerifierCades& verifier, const qorstd::QORArray<unsigned char>& hash,
                                           cptCadesType type) {
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"VerifyDigest(Signer:%ls VerifyOption:%d)",
                           m_certificate.GetX509() ? m_certificate.GetSubjectStringX500(0).c_str() : L"",
                           static_cast<int>(verifier.GetVerifyOption()));
    // A verify time of 0 stands for "now", in UTC.
    const long time =
        verifier.GetVerifyTime() != 0 ? verifier.GetVerifyTime() : static_cast<long>(CryptUtils::GetCurrentTimeUTC());
    if (type == cptCadesNone) type = m_eCadesType;
    // Cleared before the first test that can throw, so a failed run doesn't show bits from an
    // earlier one.
    m_nVerified = 0;
    if (m_pSigner == nullptr) CmsFail(m_pLog, L"VerifyDigest: Signer is not present.", CryptException::NoSigner);
    if (hash.IsEmpty()) CmsFail(m_pLog, L"VerifyDigest: Content hash is empty", CryptException::NoContent);
    StartVerification(time, type > cptCadesEpes);
    m_pLoadedPolicy = nullptr;
    X509* certificate = ResolveSignerCertificate(verifier, L"VerifyDigest: Signer's certificate not found.");

    // Works on a copy of the verifier's chain policy, so conditions loaded from a signature policy
    // don't leak into the caller's object or into the next signer.
    PolicyScope scope(verifier);
    const bool timeStampToken = m_pCadesOwner->GetContentType() == kTstInfo;
    long certificateTime = time;
    const SignaturePolicy* policy = nullptr;

    // A throw inside the block skips the rest of it, but the certificate check below still runs.
    // After a bad signature, for example, bits 1, 4, 8 and 0x10 stay clear and `policy` stays
    // null, while bit 2 can still be set.
    QORExceptionStore first;
    first.Guard([&] {
        VerifySignature(m_pSigner, hash.GetData(), static_cast<unsigned int>(hash.GetSize()));
        m_nVerified |= 1;
        VerifyContentType(m_sContentType);
        m_nVerified |= 4;
        VerifySigningCert(m_SigningCertificate, certificate);
        m_nVerified |= 0x10;
        // Three conditions must hold: the signer names a policy, the verifier asks for it to be
        // checked, and the content is not a time-stamp token. Otherwise `policy` stays null and
        // FinishVerification leaves out the policy rules.
        if (m_bSignaturePolicy && verifier.GetVerifySignaturePolicy() && !timeStampToken) {
            policy = LoadPolicyInto(*this, verifier, scope.GetStore(), &scope.GetChainPolicy(), m_pLog);
            m_pLoadedPolicy = policy;
            m_pVerificationData->SetSignaturePolicy(policy);
        }
        // Has to come before FinishVerification, because the certificate is judged at
        // certificateTime. The callbacks below capture that variable by reference and so see the
        // value it has after this step.
        if (type > cptCadesEpes && !m_vSignatureTimeStamps.IsEmpty()) {
            VerifySignatureTimeStamps(m_vSignatureTimeStamps, verifier, certificateTime);
            m_nVerified |= 8;
        }
    });

    try {
        FinishVerification(
            verifier, scope, policy, timeStampToken,
            [&](VerifierCms::cptVerifyOption option, X509ChainPolicy* chainPolicy) {
                VerifyCertificate(certificate, option, certificateTime, chainPolicy);
            },
            [&] { return certificateTime; });
    } catch (...) {
        // When both stages fail, the error from the first one is reported. ReThrow does nothing if
        // none was stored, and the current exception then goes on.
        first.ReThrow();
        throw;
    }
    first.ReThrow();
}

// The caller's trust store is noted here, before policy conditions can put the scope's own store
// in its place. Release needs it later.
SignedCades::SignerInfo::PolicyScope::PolicyScope(const VerifierCades& verifier)
    : m_pStore(new X509MemoryStore), m_pCallerTrustStore(nullptr) {
    if (verifier.GetChainPolicy() != nullptr) m_policy = *verifier.GetChainPolicy();
    m_pCallerTrustStore = m_policy.GetTrustStore();
}

void SignedCades::SignerInfo::PolicyScope::Carry(const SignedCms& message, const CMS_SignerInfo* signer) {
    // The policy holds a plain pointer to the carried store. It is cleared first because the
    // assignment below drops the old store, and CarriedLists could throw before a new one is set.
    m_policy.SetCarriedStore(nullptr);
    m_pCarried = CarriedLists(message, signer);
    m_policy.SetCarriedStore(m_pCarried.get());
}

// The chain kept in the verification data outlives this scope, but m_pStore does not. If the
// policy trusts that store, the chain is given a copy of the policy that points to the caller's
// trust store instead. With no chain, or with another trust store in use, nothing needs changing.
void SignedCades::SignerInfo::PolicyScope::Release(VerificationData* data) const {
    X509Chain* kept = data != nullptr ? data->GetChain() : nullptr;
    if (kept == nullptr || m_policy.GetTrustStore() != m_pStore.get()) return;
    X509ChainPolicy lasting(m_policy);
    lasting.SetTrustStore(m_pCallerTrustStore);
    kept->AdoptPolicy(lasting);
}

// The closing part of a verification, with the certificate check and the policy time passed in as
// callbacks. policyTime is called after verifyCertificate, so it returns the time as it stands
// then.
void SignedCades::SignerInfo::FinishVerification(
    const VerifierCades& verifier, PolicyScope& scope, const SignaturePolicy* policy, bool timeStampToken,
    const std::function<void(VerifierCms::cptVerifyOption, X509ChainPolicy*)>& verifyCertificate,
    const std::function<long()>& policyTime) {
    if (timeStampToken) scope.GetChainPolicy().SetPurpose(kPurposeTimeStampSign);
    const VerifierCms::cptVerifyOption option = verifier.GetVerifyOption();
    // With any other option the certificate is not checked and bit 2 stays clear, but the policy
    // rules below still apply.
    if (option == VerifierCms::cptVerifySignerIssuer || option == VerifierCms::cptVerifyWholeChain) {
        try {
            verifyCertificate(option, &scope.GetChainPolicy());
        } catch (...) {
            // Needed on failure too: a chain left in the verification data would otherwise keep
            // pointing to the scope's store.
            scope.Release(m_pVerificationData);
            throw;
        }
        scope.Release(m_pVerificationData);
        m_nVerified |= 2;
    }
    // Runs last because the algorithm constraints look at the chain in m_pVerificationData, which
    // belongs to the certificate check above. The first rule that throws ends the sequence.
    if (policy != nullptr) {
        SignaturePolicyVerifier rules(this, &policy->GetSignatureValidationPolicy(),
                                      verifier.GetSignaturePolicyOverrides());
        rules.VerifyFormat(policy);
        rules.VerifyTimeValidity(policyTime());
        rules.VerifySignerRules(m_pCadesOwner);
        rules.VerifyVerifierRules();
        rules.VerifyAlgorithmConstraints(m_pVerificationData->GetChain());
        rules.VerifyCommitmentRules();
    }
}

const SignaturePolicy* SignedCades::SignerInfo::LoadSignaturePolicy(const VerifierCades& verifier,
                                                                    X509MemoryStore* store) const {
    // The conditions go into the verifier's own chain policy; the caller
    // keeps `store` alive as long as that policy refers to it.
    return LoadPolicyInto(*this, verifier, store, verifier.GetChainPolicy(), m_pLog);
}

// Proves that the signer meant this very certificate: the attribute's first identifier must match
// its hash and, if given, its issuer and serial number. Success is a plain return; every mismatch
// throws.
void SignedCades::SignerInfo::VerifySigningCert(const SigningCertificateAttribute& attribute, const X509* certificate) {
    m_pLog->Debug(L"VerifySigningCert()");
    if (certificate == nullptr)
        CmsFail(m_pLog, L"VerifySigningCert: Bad parameter - pSignerCert is null", CryptException::InvalidParameter,
                L"SignedCades::SignerInfo - pSignerCert=NULL");
    const qorstd::QORArray<unsigned char> value = attribute.GetValue();
    if (value.IsEmpty())
        CmsFail(m_pLog, L"VerifySigningCert: attr.GetValue() is empty", CryptException::SigningCertificateNotFound);
    const bool version1 = attribute.GetOID() == kSigningCertificateV1;
    // A version 1 value has the shape of a version 2 value whose entries
    // leave out the hash algorithm, so one decoder reads both.
    const unsigned char* p = value.GetData();
    // d2i moves `p` forward, hence a pointer separate from the array. The unique_ptr frees the
    // decoded value on each of the throwing paths below.
    std::unique_ptr<QOR_ESS_SIGNING_CERT_V2, decltype(&QOR_ESS_SIGNING_CERT_V2_free)> decoded(
        d2i_QOR_ESS_SIGNING_CERT_V2(nullptr, &p, static_cast<long>(value.GetSize())), QOR_ESS_SIGNING_CERT_V2_free);
    if (decoded == nullptr)
        CmsFail(m_pLog,
                version1 ? L"VerifySigningCert: Decode signing certificate attribute error."
                         : L"VerifySigningCert: Decode signing certificate V2 attribute error.",
                CryptException::DecodingError);
    if (decoded->certs == nullptr)
        CmsFail(
            m_pLog,
            version1 ? L"VerifySigningCert: pEssSignCert->cert_ids is null."
                     : L"VerifySigningCert: pEssCertIdsV2->certs is null.",
            CryptException::Internal,
            version1 ? L"SignedCades::SignerInfo - pEssCertIds=NULL" : L"SignedCades::SignerInfo - pEssCertIdsV2=NULL");
    if (sk_QOR_ESS_CERT_ID_V2_num(decoded->certs) < 1)
        CmsFail(m_pLog, L"VerifySigningCert: Unsupported hash algorithm.", CryptException::AlgorithmNotSupported);
    // The first identifier is the one that stands for the signer's certificate in the ESS
    // attribute, so later entries are not compared.
    const QOR_ESS_CERT_ID_V2* id = sk_QOR_ESS_CERT_ID_V2_value(decoded->certs, 0);
    // The shared decoder would also accept a hash algorithm in a version 1 value, where the format
    // has no such field, so it is refused here.
    if (version1 && id->hashAlgorithm != nullptr)
        CmsFail(m_pLog, L"VerifySigningCert: Decode signing certificate attribute error.",
                CryptException::DecodingError);

    X509* cert = const_cast<X509*>(certificate);
    // The issuer and serial number are optional in the attribute. Without them the hash alone
    // identifies the certificate.
    if (id->issuerSerial != nullptr) {
        for (int i = 0; i < sk_GENERAL_NAME_num(id->issuerSerial->issuer); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(id->issuerSerial->issuer, i);
            // Name forms other than a directory name can't be compared with the certificate's
            // issuer and are passed over. Each directory name that is present must match.
            if (name == nullptr || name->type != GEN_DIRNAME) continue;
            if (X509_NAME_cmp(name->d.directoryName, X509_get_issuer_name(cert)) != 0)
                CmsFail(m_pLog, L"VerifySigningCert: Certificate issuer does not match the signing certificate.",
                        CryptException::SigningCertificateMismatch);
        }
        if (id->issuerSerial->serial == nullptr ||
            ASN1_INTEGER_cmp(id->issuerSerial->serial, X509_get0_serialNumber(cert)) != 0)
            CmsFail(m_pLog, L"VerifySigningCert: Certificate serial number does not match the signing certificate.",
                    CryptException::SigningCertificateMismatch);
    }
    const EVP_MD* md = DigestOfIdentifier(id, version1);
    if (md == nullptr)
        CmsFail(m_pLog, L"VerifySigningCert: Unsupported hash algorithm.", CryptException::AlgorithmNotSupported);
    // The length is tested before any bytes are compared: SHA-256 needs 32 octets, so a 20-octet
    // hash ends here and memcmp can't read past the end of certHash.
    if (id->certHash == nullptr || EVP_MD_get_size(md) != ASN1_STRING_length(id->certHash))
        CmsFail(m_pLog, L"VerifySigningCert: Certificate hash size incorrect.", CryptException::Internal,
                L"nHashSize=pHash->length()");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The hash covers the whole DER encoding of the certificate, including its signature.
    if (!X509_digest(cert, md, digest, &length))
        CmsFail(m_pLog, L"VerifySigningCert: Failed to compute certificate hash.", CryptException::HashError);
    if (length != static_cast<unsigned int>(ASN1_STRING_length(id->certHash)) ||
        std::memcmp(digest, ASN1_STRING_get0_data(id->certHash), length) != 0)
        CmsFail(m_pLog, L"VerifySigningCert: Certificate hash does not match the signing certificate.",
                CryptException::SigningCertificateMismatch);
}

}  // namespace QORCrypt2Lib
