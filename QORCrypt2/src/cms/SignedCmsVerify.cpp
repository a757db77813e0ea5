// Verification of a decoded SignedData, signer by signer: signature and
// content (or a digest the caller computed), content type, signature
// time-stamps and the signer's certificate. Every step runs; the first
// error is kept and leaves at the end.
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CmsFail.h"
#include "SignerRecords.h"
#include "TimeStampChecks.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qortsp2/TspException.h"

namespace QORCrypt2Lib {

namespace {

const wchar_t kNullSigner[] = L"SignedCms::SignerInfo - pSigner = NULL";
const wchar_t kNullDigest[] = L"SignedCms::SignerInfo - pContentDigest = NULL";

// Whole seconds in UTC; it stands in when a verifier's time is zero, which in this code means that
// no time was set.
long Now() { return static_cast<long>(CryptUtils::GetCurrentTimeUTC()); }

// Feeds the log lines below. A signer without a certificate of its own yields an empty name, so
// logging works before the certificate has been resolved.
qorstd::QORStringW SubjectOf(const X509Certificate& certificate) {
    return certificate.GetX509() != nullptr ? certificate.GetSubjectStringX500(0) : qorstd::QORStringW(L"");
}

// The library code for the first OpenSSL error of a failed content check.
int ContentErrorCode(unsigned long error) {
    const int lib = ERR_GET_LIB(error);
    const int reason = ERR_GET_REASON(error);
    if (lib == ERR_LIB_RSA) {
        if (reason == RSA_R_BAD_SIGNATURE) return CryptException::InvalidSignature;
        if (reason == RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY || reason == RSA_R_INVALID_DIGEST_LENGTH)
            return CryptException::BadHash;
        return CryptException::SignatureVerificationError;
    }
    if (lib == ERR_LIB_CMS && reason == CMS_R_VERIFICATION_FAILURE) return CryptException::InvalidSignature;
    return CryptException::SignatureVerificationError;
}

// Reads the whole content through the digest chain; false on a read error
// or a cipher in the chain that reports a bad status.
bool DrainChain(BIO* chain) {
    BIO* sink = BIO_new(BIO_s_null());
    if (sink == nullptr) return false;
    unsigned char buffer[4096];
    bool ok = true;
    for (;;) {
        // Content of 10000 bytes arrives as 4096, 4096 and 1808 bytes, and the next read returns 0
        // and ends the loop. A return of 0 counts as the end, while a negative one counts as an
        // error unless the chain reports end of file.
        const int n = BIO_read(chain, buffer, sizeof buffer);
        if (n <= 0) {
            if (!BIO_eof(chain) && n < 0) ok = false;
            break;
        }
        if (BIO_write(sink, buffer, n) != n) {
            ok = false;
            break;
        }
    }
    if (ok) {
        // A cipher BIO can reach the end of its data and still have failed on the final block, so
        // its status has to be asked for separately after the last read.
        BIO* cipher = BIO_find_type(chain, BIO_TYPE_CIPHER);
        if (cipher != nullptr && !BIO_get_cipher_status(cipher)) ok = false;
    }
    BIO_free(sink);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// The container: each record in order.

void SignedCms::Verify(const VerifierCms& verifier, cptCmsType type) {
    m_pLog->InfoFormat(L"Verify(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    if (m_pCms == nullptr) CmsFail(m_pLog, L"Verify: CMS not present - m_pCms is null", CryptException::NoMessage);
    const unsigned long count = GetSignerInfoCount();
    // Without this test a message with no signers would skip the loop and return as if it had been
    // verified.
    if (count == 0) CmsFail(m_pLog, L"Verify: Signer is not present.", CryptException::NoSigner);
    for (unsigned long i = 0; i < count; ++i) GetSignerInfo(i)->Verify(verifier, type);
}

// The one digest goes to each signer in turn. Signers that use different digest algorithms
// therefore cannot all match it, and the first mismatch leaves as an exception.
void SignedCms::VerifyDigest(const VerifierCms& verifier, const qorstd::QORArray<unsigned char>& digest,
                             cptCmsType type) {
    m_pLog->InfoFormat(L"VerifyDigest(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    if (m_pCms == nullptr)
        CmsFail(m_pLog, L"VerifyDigest: CMS not present - m_pCms is null", CryptException::NoMessage);
    const unsigned long count = GetSignerInfoCount();
    if (count == 0) CmsFail(m_pLog, L"VerifyDigest: Signer is not present.", CryptException::NoSigner);
    for (unsigned long i = 0; i < count; ++i) GetSignerInfo(i)->VerifyDigest(verifier, digest, type);
}

// Checks certificates alone; neither the content nor the signatures are looked at, so a normal
// return says nothing about them.
void SignedCms::VerifySignerCertificate(const VerifierCms& verifier) {
    m_pLog->InfoFormat(L"VerifySignerCertificate(VerifyOption:%d)", static_cast<int>(verifier.GetVerifyOption()));
    if (m_pCms == nullptr)
        CmsFail(m_pLog, L"VerifySignerCertificate: CMS not present - m_pCms is null", CryptException::NoMessage);
    const unsigned long count = GetSignerInfoCount();
    if (count == 0) CmsFail(m_pLog, L"VerifySignerCertificate: Signer is not present.", CryptException::NoSigner);
    for (unsigned long i = 0; i < count; ++i) GetSignerInfo(i)->VerifySignerCertificate(verifier);
}

// ---------------------------------------------------------------------------
// One signer.

void SignedCms::SignerInfo::StartVerification(const long& time, bool withTimeStamps) {
    m_nVerified = 0;
    delete m_pVerificationData;
    m_pVerificationData = new VerificationData;
    m_pVerificationData->SetVerifyTime(&time);
    delete m_pTimeStampVerificationData;
    m_pTimeStampVerificationData = nullptr;
    if (withTimeStamps && !m_vSignatureTimeStamps.IsEmpty())
        m_pTimeStampVerificationData = new TimeStampVerificationData;
}

// Looks first at the certificate already attached to the OpenSSL signer, then at m_certificate,
// then at the verifier's list. The pointer returned is borrowed and the caller must not free it.
X509* SignedCms::SignerInfo::ResolveSignerCertificate(const VerifierCms& verifier, const wchar_t* notFoundLog) {
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(m_pSigner);
    X509* attached = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, &attached, nullptr, nullptr);
    // Once a certificate is attached, later runs return here and do not consult the list of the
    // verifier they were given.
    if (attached != nullptr) return attached;
    X509* found = FindSignerCertificate(m_pSigner, &verifier.GetSignerCertificates());
    if (found == nullptr) CmsFail(m_pLog, notFoundLog, CryptException::SignerCertificateNotFound);
    // Attaching also gives the signer its public key, which CMS_SignerInfo_verify and the digest
    // variant of VerifyContent depend on. The set1 call takes its own reference, so found keeps
    // its owner.
    CMS_SignerInfo_set1_signer_cert(si, found);
    return found;
}

// Supplies only the signature step; the order of the checks and the handling of errors live in
// RunVerification. Missing detached content is reported inside that step, so the certificate is
// still checked before the error leaves.
void SignedCms::SignerInfo::Verify(const VerifierCms& verifier, cptCmsType type) {
    RunVerification(verifier, type, L"Verify", [&] {
        if (m_pOwner->IsDetached() && m_pOwner->GetContent().IsEmpty())
            CmsFail(m_pLog, L"Verify: Signed content not set - m_aContent is empty", CryptException::NoContent);
        VerifySignature(m_pSigner);
    });
}

// Differs from Verify only in the signature step, which uses the caller's digest and so needs no
// content, even for a detached message. An empty digest is refused with NoContent.
void SignedCms::SignerInfo::VerifyDigest(const VerifierCms& verifier, const qorstd::QORArray<unsigned char>& digest,
                                         cptCmsType type) {
    RunVerification(verifier, type, L"VerifyDigest", [&] {
        if (digest.IsEmpty()) CmsFail(m_pLog, L"VerifyDigest: Content hash is empty", CryptException::NoContent);
        VerifySignature(m_pSigner, digest.GetData(), static_cast<unsigned int>(digest.GetSize()));
    });
}

// A missing signer or certificate throws at once. After that, an error in the guarded block skips
// the rest of that block but not the certificate check, and it wins over a certificate error when
// both occur.
void SignedCms::SignerInfo::RunVerification(const VerifierCms& verifier, cptCmsType type, const wchar_t* name,
                                            const std::function<void()>& signatureStep) {
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"%ls(Signer:%ls VerifyOption:%d)", name, SubjectOf(m_certificate).c_str(),
                           static_cast<int>(verifier.GetVerifyOption()));
    const long time = verifier.GetVerifyTime() != 0 ? verifier.GetVerifyTime() : Now();
    // Must come before StartVerification, which is told whether time-stamps will be checked from
    // the resolved type.
    if (type == 0) type = m_eCmsType;
    StartVerification(time, type == cptCmsTimeStamp);
    const std::wstring prefix(name);
    if (m_pSigner == nullptr) CmsFail(m_pLog, (prefix + L": Signer is not present.").c_str(), CryptException::NoSigner);
    X509* certificate = ResolveSignerCertificate(verifier, (prefix + L": Signer's certificate not found.").c_str());

    // A separate copy, because the time-stamp step may move it while time keeps the moment of this
    // verification. If that step is not reached, the certificate is judged at the original time.
    long certificateTime = time;
    QORExceptionStore first;
    first.Guard([&] {
        signatureStep();
        // m_nVerified is a bit set: 1 for signature and content, 2 for the certificate, 4 for the
        // content type, 8 for the time-stamp step. Each bit is set after its step returns without
        // throwing. A signer without time-stamps that passes the rest ends at 1 + 4 + 2 = 7.
        m_nVerified |= 1;
        // A signer without this signed attribute has nothing to compare; the step is skipped and
        // bit 4 stays clear.
        if (GetSignedAttrCount(NID_pkcs9_contentType) > 0) {
            VerifyContentType(m_sContentType);
            m_nVerified |= 4;
        }
        if (type == cptCmsTimeStamp && !m_vSignatureTimeStamps.IsEmpty()) {
            const VerifierCades options(verifier);
            VerifySignatureTimeStamps(m_vSignatureTimeStamps, options, certificateTime);
            m_nVerified |= 8;
        }
    });
    const VerifierCms::cptVerifyOption option = verifier.GetVerifyOption();
    // Any other option leaves the certificate unchecked and bit 2 clear, so callers should read
    // the flags and not infer a certificate check from a normal return.
    if (option == VerifierCms::cptVerifySignerIssuer || option == VerifierCms::cptVerifyWholeChain) {
        try {
            VerifyCertificate(certificate, option, certificateTime, verifier.GetChainPolicy());
            m_nVerified |= 2;
        } catch (...) {
            // Throws the stored error if the guarded block left one; otherwise control goes on to
            // the next line and the certificate error itself leaves.
            first.ReThrow();
            throw;
        }
    }
    first.ReThrow();
}

// Stands apart from RunVerification: it replaces the verification data but leaves m_nVerified and
// the time-stamp data as they were. The verifier's time is passed on even when zero.
void SignedCms::SignerInfo::VerifySignerCertificate(const VerifierCms& verifier) {
    if (m_pLog->IsInfo())
        m_pLog->InfoFormat(L"VerifySignerCertificate(Signer:%ls VerifyOption:%d)", SubjectOf(m_certificate).c_str(),
                           static_cast<int>(verifier.GetVerifyOption()));
    delete m_pVerificationData;
    m_pVerificationData = new VerificationData;
    if (m_pSigner == nullptr)
        CmsFail(m_pLog, L"VerifySignerCertificate: Signer is not present.", CryptException::NoSigner);
    X509* certificate = ResolveSignerCertificate(verifier, L"VerifySignerCertificate: Signer's certificate not found.");
    const VerifierCms::cptVerifyOption option = verifier.GetVerifyOption();
    if (option == VerifierCms::cptVerifySignerIssuer || option == VerifierCms::cptVerifyWholeChain)
        VerifyCertificate(certificate, option, verifier.GetVerifyTime(), verifier.GetChainPolicy());
}

// Throws when the certificate does not pass. The time used and, for a whole-chain check, the chain
// built are kept in m_pVerificationData on success and on failure.
void SignedCms::SignerInfo::VerifyCertificate(const X509* certificate, VerifierCms::cptVerifyOption option,
                                              const long& time, X509ChainPolicy* policy) {
    if (m_pVerificationData == nullptr) m_pVerificationData = new VerificationData;
    const long at = time != 0 ? time : Now();
    m_pVerificationData->SetVerifyTime(&at);
    const X509Certificate subject(certificate);
    // The lists the message carries are evidence for the chain beside the
    // policy's stores.
    std::unique_ptr<X509MemoryStore> carried = m_pOwner != nullptr ? CarriedLists(*m_pOwner, m_pSigner) : nullptr;
    std::unique_ptr<X509ChainPolicy> withCarried;
    if (policy != nullptr && carried != nullptr) {
        // The carried store is set on a copy so that the caller's policy, which may serve other
        // signers and messages, does not pick up lists from this one.
        withCarried.reset(new X509ChainPolicy(*policy));
        withCarried->SetCarriedStore(carried.get());
    }
    X509ChainPolicy* const judged = withCarried != nullptr ? withCarried.get() : policy;
    // Stays null on the issuer path, which builds no chain to keep; SetChain then receives null.
    X509Chain* chain = nullptr;
    try {
        if (option == VerifierCms::cptVerifyWholeChain) {
            subject.Verify(X509Certificate::cptVerifyChain, time, nullptr, judged, &chain);
        } else {
            // The issuer whose signature is checked is the one the path under
            // the verifier's chain policy leads to; without a policy there is
            // no issuer, and the check fails.
            std::unique_ptr<X509Certificate> issuer;
            if (policy != nullptr) issuer.reset(new X509Certificate(X509Chain(policy).FindIssuer(&subject, at)));
            subject.Verify(X509Certificate::cptVerifySignature, time, issuer.get(), policy, nullptr);
        }
    } catch (...) {
        // A chain that was built before the failure is kept as well, so the caller can see how far
        // the check got. It is moved off the temporary policy first, since that copy and its store
        // end with this method.
        if (chain != nullptr && policy != nullptr) chain->AdoptPolicy(*policy);
        m_pVerificationData->SetChain(chain);
        delete chain;
        throw;
    }
    // The kept chain outlives the caller's policy object.
    if (chain != nullptr && policy != nullptr) chain->AdoptPolicy(*policy);
    m_pVerificationData->SetChain(chain);
    delete chain;
}

// With signed attributes the signature covers those attributes, so it is checked here and the
// content is tied in through the message digest. Without them the signature covers the content
// directly, and the whole check falls to VerifyContent.
void SignedCms::SignerInfo::VerifySignature(const CMS_SignerInfo* signer) const {
    m_pLog->Debug(L"VerifySignature()");
    if (signer == nullptr) CmsFail(m_pLog, L"VerifySignature: pSigner is null", CryptException::Internal, kNullSigner);
    // ContentErrorCode later judges by the oldest error in the queue, so leftovers from earlier
    // OpenSSL calls would give the wrong code.
    ERR_clear_error();
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    // CMS_SignerInfo_verify returns 0 for a bad signature and a negative value for an error;
    // testing for less than 1 catches both.
    if (CMS_signed_get_attr_count(si) > 0 && CMS_SignerInfo_verify(si) < 1) {
        m_pLog->ErrorsOpenSSL("VerifySignature: CMS_SignerInfo_verify failed.");
        CryptException::Throw(CryptException::SignatureVerificationError, L"");
    }
    VerifyContent(signer);
}

// Detached content comes from the owner, embedded content from the message itself. Either way it
// is read through digest BIOs, and the signer is then checked against the resulting digest.
void SignedCms::SignerInfo::VerifyContent(const CMS_SignerInfo* signer) const {
    m_pLog->Debug(L"VerifyContent()");
    if (signer == nullptr) CmsFail(m_pLog, L"VerifyContent: pSigner is null", CryptException::Internal, kNullSigner);
    CMS_ContentInfo* cms = m_pOwner->GetCms();
    if (cms == nullptr) CmsFail(m_pLog, L"VerifyContent: m_pCms is null", CryptException::NoMessage);
    BIO* external = nullptr;
    if (m_pOwner->IsDetached()) {
        const qorstd::QORArray<unsigned char>& content = m_pOwner->GetContent();
        if (content.IsEmpty())
            CmsFail(m_pLog, L"VerifyContent: Signed content not set - m_aContent is empty", CryptException::NoContent);
        // BIO_new_mem_buf takes an int length and treats a negative one as a request to measure a
        // C string. Content of 3221225472 bytes would typically turn into -1073741824 in the cast
        // below.
        if (content.GetSize() > static_cast<size_t>(INT_MAX))
            CmsFail(m_pLog, L"VerifyContent: content too large", CryptException::InvalidParameter);
        // The BIO reads straight from the owner's array without copying it, so the content must
        // not change or go away until the chain is freed.
        external = BIO_new_mem_buf(content.GetData(), static_cast<int>(content.GetSize()));
        if (external == nullptr) CmsFail(m_pLog, L"VerifyContent: pBioContent=NULL", CryptException::OutOfMemory);
    } else {
        ASN1_OCTET_STRING** position = CMS_get0_content(cms);
        if (position == nullptr || *position == nullptr)
            CmsFail(m_pLog, L"VerifyContent: CMS_get0_content() is null or empty", CryptException::NoContent);
    }
    BIO* chain = CMS_dataInit(cms, external);
    if (chain == nullptr) {
        // CMS_dataInit leaves the external BIO with its caller when it fails. For embedded content
        // the pointer is null, which BIO_free accepts.
        BIO_free(external);
        m_pLog->ErrorsOpenSSL("VerifyContent: CMS_dataInit() failed.");
        CryptException::Throw(CryptException::Internal, L"");
    }
    // The chain ends in the external BIO when there is one, so freeing the
    // whole chain releases everything this call made.
    if (!DrainChain(chain)) {
        BIO_free_all(chain);
        m_pLog->ErrorsOpenSSL("VerifyContent: CmsCopyContent() failed.");
        CryptException::Throw(CryptException::Internal, L"");
    }
    if (CMS_SignerInfo_verify_content(const_cast<CMS_SignerInfo*>(signer), chain) < 1) {
        // Peeking leaves the error in the queue for the log call below, and doing it first keeps
        // the result independent of what logging does to the queue.
        const int code = ContentErrorCode(ERR_peek_error());
        BIO_free_all(chain);
        m_pLog->ErrorsOpenSSL("VerifyContent: CMS_SignerInfo_verify_content() failed.");
        CryptException::Throw(code, L"");
    }
    BIO_free_all(chain);
}

// The counterpart for a digest computed by the caller. The attribute signature is checked the same
// way, and only the comparison with the content differs.
void SignedCms::SignerInfo::VerifySignature(const CMS_SignerInfo* signer, const unsigned char* digest,
                                            unsigned int length) const {
    m_pLog->Debug(L"VerifySignature()");
    if (signer == nullptr) CmsFail(m_pLog, L"VerifySignature: pSigner is null", CryptException::Internal, kNullSigner);
    if (digest == nullptr)
        CmsFail(m_pLog, L"VerifySignature: pContentDigest is null", CryptException::Internal, kNullDigest);
    ERR_clear_error();
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    if (CMS_signed_get_attr_count(si) > 0 && CMS_SignerInfo_verify(si) < 1) {
        m_pLog->ErrorsOpenSSL("VerifySignature: CMS_SignerInfo_verify failed.");
        CryptException::Throw(CryptException::SignatureVerificationError, L"");
    }
    VerifyContent(signer, digest, length);
}

void SignedCms::SignerInfo::VerifyContent(const CMS_SignerInfo* signer, const unsigned char* digest,
                                          unsigned int length) const {
    m_pLog->Debug(L"VerifyContent()");
    if (signer == nullptr) CmsFail(m_pLog, L"VerifyContent: pSigner is null", CryptException::Internal, kNullSigner);
    if (digest == nullptr)
        CmsFail(m_pLog, L"VerifyContent: pContentDigest is null", CryptException::Internal, kNullDigest);
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    if (CMS_signed_get_attr_count(si) > 0) {
        // The signature covers the attributes; the content is bound by the
        // one message-digest attribute.
        const ASN1_OCTET_STRING* md = static_cast<const ASN1_OCTET_STRING*>(
            CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        if (md == nullptr)
            CmsFail(m_pLog, L"VerifyContent: Error reading message digest attribute.", CryptException::InvalidMessage);
        // Comparing lengths first keeps memcmp inside both buffers. A 20-byte digest against a
        // 32-byte attribute stops here with BadHash.
        if (static_cast<unsigned int>(ASN1_STRING_length(md)) != length)
            CmsFail(m_pLog, L"VerifyContent: Message digest attribute wrong length.", CryptException::BadHash);
        if (std::memcmp(ASN1_STRING_get0_data(md), digest, length) != 0)
            CmsFail(m_pLog, L"VerifyContent: Message digest compare failed.", CryptException::BadHash);
        // The signature over the attributes was already checked by VerifySignature, so a matching
        // digest completes the proof. Calling this method alone would skip that half.
        return;
    }
    X509_ALGOR* digestAlgorithm = nullptr;
    EVP_PKEY* key = nullptr;
    // The get0 call lends key and algorithm, so neither is freed here. The key is null unless a
    // signer certificate has been attached, which ResolveSignerCertificate does.
    CMS_SignerInfo_get0_algs(si, &key, nullptr, &digestAlgorithm, nullptr);
    if (digestAlgorithm == nullptr)
        CmsFail(m_pLog, L"VerifyContent: Digest algorithm is null.", CryptException::InvalidMessage);
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, digestAlgorithm);
    const char* shortName = OBJ_nid2sn(OBJ_obj2nid(object));
    // An identifier OpenSSL does not know maps to its undefined name, for which no digest is
    // found, so it ends as AlgorithmNotSupported.
    const EVP_MD* md = shortName != nullptr ? EVP_get_digestbyname(shortName) : nullptr;
    if (md == nullptr)
        CmsFail(m_pLog, L"VerifyContent: Unknown digest algorithm.", CryptException::AlgorithmNotSupported);
    if (key == nullptr) CmsFail(m_pLog, L"VerifyContent: EVP_PKEY_verify_init failed.", CryptException::Internal);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    if (context == nullptr || EVP_PKEY_verify_init(context) < 1) {
        EVP_PKEY_CTX_free(context);
        CmsFail(m_pLog, L"VerifyContent: EVP_PKEY_verify_init failed.", CryptException::Internal);
    }
    // Tells the key operation which hash the digest came from. For RSA with PKCS #1 v1.5 padding,
    // both the algorithm named inside the signature and the digest length are then checked against
    // it.
    if (EVP_PKEY_CTX_set_signature_md(context, md) < 1) {
        EVP_PKEY_CTX_free(context);
        m_pLog->ErrorsOpenSSL("VerifyContent: EVP_PKEY_CTX_set_signature_md() failed.");
        CryptException::Throw(CryptException::Internal, L"");
    }
    const ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    // A missing signature value counts as a failed check. EVP_PKEY_verify may also return a
    // negative value, and the test below treats that like 0, as InvalidSignature.
    const int verified = value == nullptr
                             ? 0
                             : EVP_PKEY_verify(context, ASN1_STRING_get0_data(value),
                                               static_cast<size_t>(ASN1_STRING_length(value)), digest, length);
    EVP_PKEY_CTX_free(context);
    if (verified < 1) {
        m_pLog->ErrorsOpenSSL("VerifyContent: EVP_PKEY_verify() failed.");
        CryptException::Throw(CryptException::InvalidSignature, L"");
    }
}

// Compares the type the signer signed with the type the message declares. The declared type lies
// outside the signature, so without this comparison it could differ from what was signed.
void SignedCms::SignerInfo::VerifyContentType(const qorstd::QORString& contentType) const {
    if (m_pLog->IsDebug())
        m_pLog->DebugFormat(L"VerifyContentType(OID:%ls)",
                            Utils::MultiByte2WideChar(contentType.c_str(), "UTF-8").c_str());
    if (contentType.empty())
        CmsFail(m_pLog, L"VerifyContentType: SignerInfo.contentType is empty", CryptException::ContentTypeNotFound);
    if (contentType != m_pOwner->GetContentType())
        CmsFail(m_pLog, L"VerifyContentType: SignerInfo.contentType not equals CMS contentType",
                CryptException::ContentTypeMismatch);
}

X509* SignedCms::SignerInfo::FindSignerCertificate(const CMS_SignerInfo* signer,
                                                   const qorstd::QORVector<X509Certificate>* certificates) const {
    if (signer == nullptr) CmsFail(m_pLog, L"FindSignerCertificate: Signer is not present.", CryptException::NoSigner);
    // The signer's own certificate takes precedence, and the list is then not searched at all.
    if (m_certificate.GetX509() != nullptr) return m_certificate.GetX509();
    if (certificates == nullptr || certificates->IsEmpty()) return nullptr;
    X509* found = nullptr;
    for (size_t i = 0; i < certificates->GetSize(); ++i) {
        X509* candidate = (*certificates)[i].GetX509();
        if (candidate == nullptr)
            CmsFail(m_pLog, L"FindSignerCertificate: cert.GetX509()=NULL", CryptException::InvalidParameter,
                    L"verifier.GetSignerCertificates().GetX509()==NULL");
        // CMS_SignerInfo_cert_cmp returns 0 on a match with the signer's identifier. The loop runs
        // to the end, so the last match wins: with matches at 0 and 2 the result is entry 2. An
        // entry without a certificate throws even after a match.
        if (CMS_SignerInfo_cert_cmp(const_cast<CMS_SignerInfo*>(signer), candidate) == 0) found = candidate;
    }
    return found;
}

// ---------------------------------------------------------------------------
// Signature time-stamps.

void SignedCms::SignerInfo::VerifySignatureTimeStamps(qorstd::QORVector<TimeStampAttribute>& attributes,
                                                      const VerifierCades& verifier, long& time) {
    m_pLog->Debug(L"VerifySignatureTimeStamps()");
    if (attributes.IsEmpty())
        CmsFail(m_pLog, L"VerifySignatureTimeStamps: Bad parameter - attrs is empty", CryptException::InvalidParameter);
    // A signature time-stamp covers the signature value, not the content, so this is the data each
    // stamp's imprint is checked against.
    const qorstd::QORArray<unsigned char> imprintData =
        SignatureValueOf(m_pSigner, m_pLog, L"VerifySignatureTimeStamps: No signature data.");
    if (m_pTimeStampVerificationData == nullptr) m_pTimeStampVerificationData = new TimeStampVerificationData;
    m_pTimeStampVerificationData->SetVerifyTime(&time);
    const TimeStampAttribute* verified = FirstVerifiedLatestFirst(attributes, [&](const TimeStampAttribute& attribute) {
        // Must precede the call below, which takes the stamp from this shared data and not from an
        // argument.
        m_pTimeStampVerificationData->SetTimeStamp(&attribute.GetTimeStamp());
        VerifySignatureTimeStamp(m_pTimeStampVerificationData, imprintData, verifier);
    });
    if (verified != nullptr) {
        // A verified stamp shows that the signature existed by then. If the certificate ended at
        // second 2000, the stamp says 1500 and the check runs at 3000, the certificate is judged
        // at 1500.
        time = static_cast<long>(verified->GetTimeStamp().GetTime());
        return;
    }
    const QORTsp2Lib::TspTimeStamp* held = m_pTimeStampVerificationData->GetTimeStamp();
    if (held != nullptr) time = static_cast<long>(held->GetTime());
}

void SignedCms::SignerInfo::VerifySignatureTimeStamp(TimeStampVerificationData* data,
                                                     const qorstd::QORArray<unsigned char>& signatureValue,
                                                     const VerifierCades& verifier) {
    m_pLog->Debug(L"VerifySignatureTimeStamp()");
    if (data == nullptr)
        CmsFail(m_pLog, L"VerifySignatureTimeStamp: Bad parameter - data == NULL", CryptException::InvalidParameter);
    if (m_pLog->IsDebug()) {
        const long at = data->GetVerifyTime() != nullptr ? *data->GetVerifyTime() : 0;
        m_pLog->DebugFormat(L"VerifySignatureTimeStamp(VerifyTime: %ls)",
                            Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &at, false).c_str());
    }
    if (data->GetTimeStamp() == nullptr)
        CmsFail(m_pLog, L"VerifySignatureTimeStamp: Bad parameter - data->timestamp == NULL",
                CryptException::InvalidParameter, L"VerifySignatureTimeStamp - data->timestamp == NULL");
    // The same data object serves one stamp after another, so the chain of the previous stamp is
    // cleared before this one is checked.
    data->SetChain(nullptr);
    // The time held in data overrides the verifier's, and it is set on a copy so that the caller's
    // options stay as they were.
    VerifierCades options(verifier);
    if (data->GetVerifyTime() != nullptr) options.SetVerifyTime(*data->GetVerifyTime());
    VerifierTimeStamp checker(data->GetTimeStamp());
    KeepChain(data,
              [&](X509Chain** chain) { checker.Verify(signatureValue, options, static_cast<long*>(nullptr), chain); });
}

// Checks one attribute against data the caller chooses, outside the RunVerification sequence;
// m_nVerified is left alone. The empty-value test comes before the delete, so a bad argument keeps
// the earlier results.
void SignedCms::SignerInfo::VerifyTimeStamp(const TimeStampAttribute& attribute,
                                            const qorstd::QORArray<unsigned char>& data, const VerifierCades& verifier,
                                            long* time) {
    m_pLog->Debug(L"VerifyTimeStamp()");
    if (attribute.GetValue().IsEmpty())
        CmsFail(m_pLog, L"VerifyTimeStamp: Bad parameter - attr.GetValue() is empty", CryptException::InvalidParameter);
    delete m_pTimeStampVerificationData;
    m_pTimeStampVerificationData = new TimeStampVerificationData;
    const long at = verifier.GetVerifyTime();
    m_pTimeStampVerificationData->SetVerifyTime(&at);
    m_pTimeStampVerificationData->SetTimeStamp(&attribute.GetTimeStamp());
    VerifierTimeStamp checker(&attribute.GetTimeStamp());
    KeepChain(m_pTimeStampVerificationData, [&](X509Chain** chain) { checker.Verify(data, verifier, time, chain); });
}

}  // namespace QORCrypt2Lib
