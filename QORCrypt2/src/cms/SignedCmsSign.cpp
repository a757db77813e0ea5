// Signing, co-signing, digest signing, size estimate, upgrade and the
// completion of one partial signer over OpenSSL's public CMS interface.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CmsFail.h"
#include "CryptUtils.h"
#include "SignedCms.h"
#include "qor_der.h"
#include "qor_pkcs7.h"

namespace QORCrypt2Lib {

namespace {

// Content is digested in slices of this size straight from the caller's
// buffer: nothing is copied for hashing.
const size_t kDigestSlice = 1u << 20;

struct X509StackFree {
    void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};
typedef std::unique_ptr<STACK_OF(X509), X509StackFree> X509Stack;

struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
typedef std::unique_ptr<BIO, BioFree> Bio;

// A read-only memory BIO over the bytes, without copying them. OpenSSL takes
// an int length and reads a negative one as a C string: larger content is
// refused rather than measured with strlen or cut.
BIO* ContentBio(const qorstd::QORArray<unsigned char>& content) {
    if (content.IsEmpty()) return BIO_new(BIO_s_mem());
    if (content.GetSize() > static_cast<size_t>(INT_MAX))
        CryptException::Throw(CryptException::InvalidParameter, L"Content is too large.");
    return BIO_new_mem_buf(content.GetData(), static_cast<int>(content.GetSize()));
}

qorstd::QORStringW Wide(const qorstd::QORString& text) {
    return qorstd::QORStringW(
        Utils::MultiByte2WideChar(text.c_str(), static_cast<unsigned long>(text.length()), "UTF-8").c_str());
}

const EVP_MD* SignerInfoDigest(CMS_SignerInfo* si) {
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &algorithm, nullptr);
    if (algorithm == nullptr) return nullptr;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return EVP_get_digestbynid(OBJ_obj2nid(object));
}

EVP_PKEY* SignerInfoKey(CMS_SignerInfo* si) {
    EVP_PKEY* key = nullptr;
    CMS_SignerInfo_get0_algs(si, &key, nullptr, nullptr, nullptr);
    return key;
}

int SetSignature(CMS_SignerInfo* si, unsigned char* signature, size_t length) {
    ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    if (value == nullptr) {
        OPENSSL_free(signature);
        return 0;
    }
    ASN1_STRING_set0(value, signature, static_cast<int>(length));
    return 1;
}

// The signature of the key over a finished digest (no signed attributes).
int SignDigestValue(CMS_SignerInfo* si, const EVP_MD* md, const unsigned char* digest, size_t length) {
    EVP_PKEY* key = SignerInfoKey(si);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char* signature = nullptr;
    size_t size = 0;
    int ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
             EVP_PKEY_sign(ctx, nullptr, &size, digest, length) > 0;
    if (ok) {
        signature = static_cast<unsigned char*>(OPENSSL_malloc(size));
        if (signature == nullptr) {
            ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
            ok = 0;
        }
    }
    if (ok && EVP_PKEY_sign(ctx, signature, &size, digest, length) <= 0) {
        ERR_raise(ERR_LIB_CMS, CMS_R_SIGNFINAL_ERROR);
        ok = 0;
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        OPENSSL_free(signature);
        return 0;
    }
    return SetSignature(si, signature, size);
}

// Message digest and content type, then the signature over the attributes.
int SignWithAttributes(CMS_ContentInfo* cms, CMS_SignerInfo* si, const unsigned char* digest, unsigned int length,
                       unsigned int flags) {
    if (!CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest,
                                     static_cast<int>(length)))
        return 0;
    const ASN1_OBJECT* type = CMS_get0_eContentType(cms);
    if (type == nullptr || !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, type, -1)) return 0;
    return SignedCms::SignSigner(si, flags);
}

// The signer's digest when the signer can sign; null with the reason queued.
const EVP_MD* SignableDigest(CMS_SignerInfo* si) {
    if (SignerInfoKey(si) == nullptr) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_PRIVATE_KEY);
        return nullptr;
    }
    const EVP_MD* md = SignerInfoDigest(si);
    if (md == nullptr) ERR_raise(ERR_LIB_CMS, CMS_R_NO_MATCHING_DIGEST);
    return md;
}

// A signer without signed attributes signs the content digest itself.
int CompleteSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, const EVP_MD* md, const unsigned char* digest,
                   unsigned int length, unsigned int flags) {
    if (CMS_signed_get_attr_count(si) < 0) return SignDigestValue(si, md, digest, length);
    return SignWithAttributes(cms, si, digest, length, flags);
}

}  // namespace

const EVP_MD* SignedCms::SignerDigest(const SignerCms& signer) {
    if (signer.m_eHashAlgorithm != CryptHash::cptHashNone) return CryptHash::GetHashEVP(signer.m_eHashAlgorithm);
    X509* x509 = signer.m_certificate.GetX509();
    if (x509 == nullptr) return nullptr;
    // The digest of the certificate's own signature: RSASSA-PSS keeps it in
    // the parameters and ECDSA names have no "With", so names are no guide.
    int md = NID_undef, pk = NID_undef;
    if (!X509_get_signature_info(x509, &md, &pk, nullptr, nullptr) || md == NID_undef) {
        ERR_clear_error();
        if (!OBJ_find_sigid_algs(X509_get_signature_nid(x509), &md, &pk)) return nullptr;
    }
    return md == NID_undef ? nullptr : EVP_get_digestbynid(md);
}

CMS_SignerInfo* SignedCms::AddSignerCms(CMS_ContentInfo* cms, const SignerCms& signer, unsigned int flags) {
    if (cms == nullptr)
        CmsFail(m_pLog, L"AddSignerCms: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCms - pCms=NULL");
    X509* x509 = signer.m_certificate.GetX509();
    if (x509 == nullptr)
        CmsFail(m_pLog, L"AddSignerCms: Signer certificate is null.", CryptException::SignerCertificateNotSet);
    CryptKey* key = signer.m_certificate.GetPrivateKey();
    if (key == nullptr || key->GetKey() == nullptr)
        CmsFail(m_pLog, L"AddSignerCms: Signer private key is not set.", CryptException::CannotUsePrivateKey);
    signer.m_certificate.Verify(signer.m_eVerifyOption, static_cast<long>(CryptUtils::GetCurrentTimeUTC()), nullptr);
    const EVP_MD* md = SignerDigest(signer);
    if (md == nullptr) CmsFail(m_pLog, L"AddSignerCms: pDigest is null", CryptException::AlgorithmNotSupported);
    CMS_SignerInfo* si = CMS_add1_signer(cms, x509, key->GetKey(), md, flags);
    if (si == nullptr) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("AddSignerCms: CMS_add1_signer() failed."));
        CryptException::Throw(CryptException::AddSignerError, L"");
    }
    return si;
}

void SignedCms::FailSigning(const char* text) const {
    m_pLog->ErrorsOpenSSL(qorstd::QORString(text));
    CryptException::Throw(CryptException::SigningError, L"");
}

void SignedCms::Sign(const SignerCms& signer, cptCmsType type, int detached) {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"Sign(Signer:%ls CertSN:%ls CertIssuer:%ls Detached:%ls)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str(), detached ? L"TRUE" : L"FALSE");
    if (m_aContent.IsEmpty())
        CmsFail(m_pLog, L"Sign: Signed content not set - m_aContent is empty", CryptException::NoContent);
    Bio content(ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"Sign: pBioContent=NULL", CryptException::OutOfMemory);
    X509Stack certs(EnumSignerCertificates(signer, 1));
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL;
    if (signer.m_eIncludeCertificates == SignerCms::cptIncludeNone) flags |= CMS_NOCERTS;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= CMS_NOATTR;
    if (detached) flags |= CMS_DETACHED;
    FreeCms(0);
    m_pCms = CMS_sign(nullptr, nullptr, certs.get(), nullptr, flags);
    if (m_pCms == nullptr) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("Sign: CMS_sign() failed."));
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    CMS_SignerInfo* si = AddSignerCms(m_pCms, signer, flags);
    if (!FinalizeSigner(m_pCms, si, content.get(), flags & ~CMS_PARTIAL)) FailSigning("Sign: FinalizeSigner() failed.");
    certs.reset();
    content.reset();
    ParseCms(m_pCms);
    if (type == cptCmsTimeStamp && GetSignerInfo(0) != nullptr)
        GetSignerInfo(0)->Upgrade(cptCmsTimeStamp, signer.m_pTspClient);
}

void SignedCms::CoSign(const SignerCms& signer) {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"CoSign(Signer:%ls CertSN:%ls CertIssuer:%ls)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str());
    if (m_pCms == nullptr) CmsFail(m_pLog, L"CoSign: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (m_aContent.IsEmpty())
        CmsFail(m_pLog, L"CoSign: Signed content not set - m_aContent is empty", CryptException::NoContent);
    Bio content(ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"CoSign: pBioContent=NULL", CryptException::OutOfMemory);
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_NOCERTS | CMS_PARTIAL;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= CMS_NOATTR;
    if (m_bDetached) flags |= CMS_DETACHED;
    AddSignerCertificates(m_pCms, signer);
    CMS_SignerInfo* si = AddSignerCms(m_pCms, signer, flags);
    if (!FinalizeSigner(m_pCms, si, content.get(), flags & ~CMS_PARTIAL))
        FailSigning("CoSign: FinalizeSigner() failed.");
    content.reset();
    ParseCms(m_pCms);
}

void SignedCms::SignDigest(const SignerCms& signer, cptCmsType type, const qorstd::QORArray<unsigned char>& digest) {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"SignDigest(Signer:%ls CertSN:%ls CertIssuer:%ls)",
                           signer.m_certificate.GetSubjectStringX500(0).c_str(),
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str());
    if (digest.IsEmpty())
        CmsFail(m_pLog, L"SignDigest: Bad parameter - hash is empty", CryptException::InvalidParameter,
                L"SignedCms - hash is empty.");
    const EVP_MD* md = SignerDigest(signer);
    if (md == nullptr) CmsFail(m_pLog, L"SignDigest: pDigest is null", CryptException::AlgorithmNotSupported);
    if (static_cast<size_t>(EVP_MD_get_size(md)) != digest.GetSize())
        CmsFail(m_pLog, L"SignDigest: Bad hash size", CryptException::BadHash);
    X509Stack certs(EnumSignerCertificates(signer, 1));
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_DETACHED | CMS_PARTIAL;
    if (signer.m_eIncludeCertificates == SignerCms::cptIncludeNone) flags |= CMS_NOCERTS;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= CMS_NOATTR;
    FreeCms(0);
    m_pCms = CMS_sign(nullptr, nullptr, certs.get(), nullptr, flags);
    if (m_pCms == nullptr) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("SignDigest: CMS_sign() failed."));
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    CMS_SignerInfo* si = AddSignerCms(m_pCms, signer, flags);
    if (!FinalizeDigestSigner(m_pCms, si, digest.GetData(), static_cast<unsigned int>(digest.GetSize()),
                              flags & ~CMS_PARTIAL))
        FailSigning("SignDigest: FinalizeDigestSigner() failed.");
    certs.reset();
    ParseCms(m_pCms);
    if (type == cptCmsTimeStamp && GetSignerInfo(0) != nullptr)
        GetSignerInfo(0)->Upgrade(cptCmsTimeStamp, signer.m_pTspClient);
}

long SignedCms::EstimateSize(const SignerCms& signer, cptCmsType type, int detached) const {
    return EstimateSignSize(signer, type, detached, nullptr);
}

long SignedCms::EstimateSignSize(const SignerCms& signer, cptCmsType type, int detached,
                                 STACK_OF(X509_ATTRIBUTE)* signedAttributes) const {
    if (m_pLog->IsInfo() && signer.m_certificate.GetX509())
        m_pLog->InfoFormat(L"EstimateSize(CertSN:%ls CertIssuer:%ls Type:%ld Detached:%ls)",
                           Wide(signer.m_certificate.GetSerialNumberStringDec()).c_str(),
                           signer.m_certificate.GetIssuerStringX500(0).c_str(), static_cast<long>(type),
                           detached ? L"TRUE" : L"FALSE");
    if (!detached && m_aContent.IsEmpty())
        CmsFail(m_pLog, L"EstimateSize: Signed content not set - m_aContent is empty", CryptException::NoContent);
    X509* x509 = signer.m_certificate.GetX509();
    if (x509 == nullptr)
        CmsFail(m_pLog, L"EstimateSize: Signer certificate is null.", CryptException::SignerCertificateNotSet);
    CryptKey* key = signer.m_certificate.GetPrivateKey();
    if (key == nullptr || key->GetKey() == nullptr)
        CmsFail(m_pLog, L"EstimateSize: Signer private key is not set.", CryptException::CannotUsePrivateKey);
    const EVP_MD* md = SignerDigest(signer);
    if (md == nullptr) CmsFail(m_pLog, L"EstimateSize: pDigest is null", CryptException::AlgorithmNotSupported);
    X509Stack certs(EnumSignerCertificates(signer, 1));
    Bio content(detached ? BIO_new(BIO_s_mem()) : ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"EstimateSize: pBioContent=NULL", CryptException::OutOfMemory);
    int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
    if (signer.m_eIncludeCertificates == SignerCms::cptIncludeNone) flags |= PKCS7_NOCERTS;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= PKCS7_NOATTR;
    if (detached) flags |= PKCS7_DETACHED;
    const int size =
        QOR_PKCS7_GetSignSize(x509, key->GetKey(), certs.get(), content.get(), flags, md, signedAttributes, nullptr);
    if (size < 1) {
        if (m_pLog->IsError()) m_pLog->Error(L"EstimateSize: Failed to estimate signature size.");
        if (size != 0) m_pLog->ErrorsOpenSSL(qorstd::QORString("EstimateSize: QOR_PKCS7_GetSignSize() failed."));
        return 0;
    }
    long result = size;
    // Room for the signature time-stamp of every type that carries one.
    if (type >= cptCmsTimeStamp) result += 4000;
    return result;
}

void SignedCms::CheckUpgrade(long type, size_t records, const CryptLogger* log) const {
    if (log->IsInfo()) log->InfoFormat(L"Upgrade(Type:%ld)", type);
    if (m_pCms == nullptr) CmsFail(log, L"Upgrade: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (records == 0) CmsFail(log, L"Upgrade: Signer is not present.", CryptException::NoSigner);
}

void SignedCms::Upgrade(cptCmsType type, const QORTsp2Lib::TspClient* client) {
    UpgradeEach(m_pvSigners, type, client, m_pLog);
}

void SignedCms::UpdateSignerCms(const SignerInfo& record) {
    if (m_pvSigners == nullptr) CryptException::Throw(CryptException::Internal, L"");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) {
        SignerInfo& own = m_pvSigners->GetAt(i);
        if (own == record) {
            if (&own != &record) own = record;
            return;
        }
    }
    CryptException::Throw(CryptException::InvalidParameter, L"");
}

void SignedCms::SetDetached(int detached) {
    if (m_pLog->IsInfo()) m_pLog->InfoFormat(L"SetDetached(Detached:%ls)", detached ? L"TRUE" : L"FALSE");
    if ((detached != 0) == (m_bDetached != 0)) return;
    if (m_pCms == nullptr) CmsFail(m_pLog, L"SetDetached: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (!detached && m_aContent.IsEmpty())
        CmsFail(m_pLog, L"SetDetached: Signed content not set - m_aContent is empty", CryptException::NoContent);
    if (!CMS_set_detached(m_pCms, detached))
        CmsFail(m_pLog, L"SetDetached: CMS_set_detached() failed.", CryptException::Internal);
    if (!detached) {
        ASN1_OCTET_STRING** position = CMS_get0_content(m_pCms);
        if (position == nullptr || *position == nullptr)
            CmsFail(m_pLog, L"SetDetached: CMS_get0_content() is null or empty", CryptException::Internal);
        if (m_aContent.GetSize() > static_cast<size_t>(INT_MAX) ||
            !ASN1_OCTET_STRING_set(*position, m_aContent.GetData(), static_cast<int>(m_aContent.GetSize())))
            CmsFail(m_pLog, L"SetDetached: ASN1_OCTET_STRING_set() failed.", CryptException::Internal);
        (*position)->flags &= ~ASN1_STRING_FLAG_CONT;
    }
    m_bDetached = detached ? 1 : 0;
}

namespace {

// The signer's chain from the two stores, signer first: each step takes the
// issuer from the extra store, then from the trust store, until a
// self-signed certificate or one out of the trust store ends it.
qorstd::QORVector<X509Certificate> BuildChain(const SignerCms& signer, const CryptLogger* log) {
    qorstd::QORVector<X509Certificate> chain;
    chain.Add(signer.m_certificate);
    for (int depth = 0; depth < 32; ++depth) {
        const X509Certificate& last = chain.Back();
        if (last.IsSelfSigned()) return chain;
        X509Certificate issuer;
        if (signer.m_pExtraStore != nullptr && signer.m_pExtraStore->FindIssuer(last, issuer)) {
            chain.Add(issuer);
            continue;
        }
        if (signer.m_pTrustStore->FindIssuer(last, issuer)) {
            chain.Add(issuer);
            if (!issuer.IsSelfSigned() && !signer.m_pTrustStore->FindIssuer(issuer, issuer)) return chain;
            continue;
        }
        break;
    }
    CmsFail(log, L"EnumSignerCertificates: The signer's chain cannot be built.", CryptException::ChainError);
}

}  // namespace

STACK_OF(X509)* SignedCms::EnumSignerCertificates(const SignerCms& signer, int skipSigner) const {
    if (signer.m_eIncludeCertificates != SignerCms::cptIncludeNone && signer.m_certificate.GetX509() == nullptr)
        CmsFail(m_pLog, L"EnumSignerCertificates: Signer certificate is null.",
                CryptException::SignerCertificateNotSet);
    X509Stack out(sk_X509_new_null());
    if (!out) CryptException::Throw(CryptException::OutOfMemory, L"");
    auto push = [&](X509* x509, const wchar_t* failLog, const wchar_t* failMessage) {
        X509* copy = x509 ? X509_dup(x509) : nullptr;
        if (copy == nullptr || !sk_X509_push(out.get(), copy)) {
            X509_free(copy);
            CmsFail(m_pLog, failLog, CryptException::Internal, failMessage);
        }
    };
    const int mode = signer.m_eIncludeCertificates;
    if (mode == SignerCms::cptIncludeSigner && !skipSigner)
        push(signer.m_certificate.GetX509(), L"EnumSignerCertificates: X509_dup() failed - pSignerCert=NULL",
             L"pSignerCert==NULL");
    if (mode == SignerCms::cptIncludeChain || mode == SignerCms::cptIncludeWholeChain) {
        if (signer.m_pTrustStore == nullptr)
            CmsFail(m_pLog, L"EnumSignerCertificates: Trust store not set - signer.GetTrustStore()=NULL",
                    CryptException::InvalidParameter, L"signer.GetTrustStore()==NULL");
        const qorstd::QORVector<X509Certificate> chain = BuildChain(signer, m_pLog);
        size_t end = chain.GetSize();
        if (mode == SignerCms::cptIncludeChain) --end;
        for (size_t i = skipSigner ? 1 : 0; i < end; ++i) {
            if (chain[i].GetX509() == nullptr)
                CmsFail(m_pLog, L"EnumSignerCertificates: element.GetCertificate().GetX509()=NULL",
                        CryptException::Internal);
            push(chain[i].GetX509(), L"EnumSignerCertificates: X509_dup() failed - pElementCert=NULL", L"pCert==NULL");
        }
    }
    const qorstd::QORVector<X509Certificate>& extra = signer.GetCertificates();
    for (size_t i = 0; i < extra.GetSize(); ++i) {
        if (extra[i].GetX509() == nullptr)
            CmsFail(m_pLog, L"EnumSignerCertificates: cert.GetX509()=NULL", CryptException::InvalidParameter,
                    L"signer.GetCertificates().GetX509()==NULL");
        push(extra[i].GetX509(), L"EnumSignerCertificates: X509_dup() failed - pCert=NULL", L"pCert==NULL");
    }
    return out.release();
}

void SignedCms::AddSignerCertificates(CMS_ContentInfo* cms, const SignerCms& signer) {
    if (cms == nullptr)
        CmsFail(m_pLog, L"AddSignerCertificates: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCms - pCms=NULL");
    X509Stack list(EnumSignerCertificates(signer, 0));
    X509Stack present(CMS_get1_certs(cms));
    for (int i = 0; i < sk_X509_num(list.get()); ++i) {
        X509* candidate = sk_X509_value(list.get(), i);
        if (candidate == nullptr)
            CmsFail(m_pLog, L"AddSignerCertificates: pSignerCert is null", CryptException::Internal);
        bool found = false;
        for (int j = 0; present && j < sk_X509_num(present.get()) && !found; ++j) {
            X509* own = sk_X509_value(present.get(), j);
            if (own == nullptr) CmsFail(m_pLog, L"AddSignerCertificates: pCmsCert is null", CryptException::Internal);
            found = X509_cmp(candidate, own) == 0;
        }
        if (!found && !CMS_add1_cert(cms, candidate)) CryptException::Throw(CryptException::Internal, L"");
    }
}

// ---- completion of one signer ----

int SignedCms::FinalizeSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, BIO* content, unsigned int flags) {
    if (cms == nullptr || si == nullptr || content == nullptr) {
        ERR_raise(ERR_LIB_CMS, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    ASN1_OCTET_STRING** position = CMS_get0_content(cms);
    if (position == nullptr) {
        ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_NOT_FOUND);
        return 0;
    }
    // The bytes to digest: a memory BIO is read in place; anything else, or
    // content that needs line-end conversion, is gathered first.
    Bio gathered;
    BIO* source = content;
    if ((flags & CMS_BINARY) == 0 || BIO_method_type(content) != BIO_TYPE_MEM) {
        gathered.reset(BIO_new(BIO_s_mem()));
        if (!gathered || !SMIME_crlf_copy(content, gathered.get(), static_cast<int>(flags))) {
            ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        source = gathered.get();
    }
    char* bytes = nullptr;
    const long length = BIO_get_mem_data(source, &bytes);
    if (length < 0 || (length > 0 && bytes == nullptr)) {
        ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_NOT_FOUND);
        return 0;
    }
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes);
    ASN1_OCTET_STRING* held = *position;
    const bool placeholder = held != nullptr && (held->flags & ASN1_STRING_FLAG_CONT) != 0;
    if (held != nullptr && !placeholder) {
        // Co-signing attached content: the input must be that content.
        if (ASN1_STRING_length(held) != length ||
            (length > 0 && std::memcmp(ASN1_STRING_get0_data(held), data, static_cast<size_t>(length)) != 0)) {
            ERR_raise(ERR_LIB_CMS, CMS_R_CONTENT_VERIFY_ERROR);
            return 0;
        }
    }
    const EVP_MD* md = SignableDigest(si);
    if (md == nullptr) return 0;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    int ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) > 0;
    for (long done = 0; ok && done < length;) {
        const size_t slice = std::min(kDigestSlice, static_cast<size_t>(length - done));
        ok = EVP_DigestUpdate(ctx, data + done, slice) > 0;
        done += static_cast<long>(slice);
    }
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &digestLength) > 0;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_MATCHING_DIGEST);
        return 0;
    }
    if (placeholder) {
        if (!ASN1_OCTET_STRING_set(held, data, static_cast<int>(length))) {
            ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        held->flags &= ~ASN1_STRING_FLAG_CONT;
    }
    return CompleteSigner(cms, si, md, digest, digestLength, flags);
}

int SignedCms::FinalizeDigestSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, const unsigned char* digest,
                                    unsigned int length, unsigned int flags) {
    if (cms == nullptr || si == nullptr || digest == nullptr) {
        ERR_raise(ERR_LIB_CMS, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    const EVP_MD* md = SignableDigest(si);
    if (md == nullptr) return 0;
    return CompleteSigner(cms, si, md, digest, length, flags);
}

int SignedCms::AddSigningTime(CMS_SignerInfo* si, ASN1_TIME* time) {
    ASN1_TIME* made = time == nullptr ? X509_gmtime_adj(nullptr, 0) : nullptr;
    ASN1_TIME* value = time != nullptr ? time : made;
    const int ok = value != nullptr && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, value->type, value, -1);
    ASN1_TIME_free(made);
    if (!ok) ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
    return ok ? 1 : 0;
}

int SignedCms::SignSigner(CMS_SignerInfo* si, unsigned int flags) {
    const EVP_MD* md = si ? SignerInfoDigest(si) : nullptr;
    if (md == nullptr) return 0;
    if ((flags & CMS_NOATTR) == 0 && CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) < 0 &&
        !AddSigningTime(si, nullptr))
        return 0;
    // The signed attributes as DER SET OF: the encodings in ascending order,
    // the order OpenSSL writes them in when it encodes the signer.
    std::vector<std::string> encodings;
    size_t total = 0;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        unsigned char* der = nullptr;
        const int n = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(si, i), &der);
        if (n < 1) return 0;
        encodings.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
        total += static_cast<size_t>(n);
    }
    std::sort(encodings.begin(), encodings.end());
    std::vector<unsigned char> set(8 + total);
    size_t used = QORint_Der_Header(0x31, total, set.data());
    for (const std::string& e : encodings) {
        std::memcpy(set.data() + used, e.data(), e.size());
        used += e.size();
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char* signature = nullptr;
    size_t size = 0;
    int ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, md, nullptr, SignerInfoKey(si)) > 0 &&
             EVP_DigestSign(ctx, nullptr, &size, set.data(), used) > 0;
    if (ok) {
        signature = static_cast<unsigned char*>(OPENSSL_malloc(size));
        ok = signature != nullptr && EVP_DigestSign(ctx, signature, &size, set.data(), used) > 0;
    }
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        ERR_raise(ERR_LIB_CMS, CMS_R_SIGNFINAL_ERROR);
        OPENSSL_free(signature);
        return 0;
    }
    return SetSignature(si, signature, size);
}

}  // namespace QORCrypt2Lib
