// Signing, co-signing, digest signing, size estimate, upgrade and the
// completion of one partial signer over OpenSSL's public CMS interface.
#include <openssl/cms.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CmsFail.h"
#include "qor_openssl/qor_der.h"
#include "qor_openssl/qor_pkcs7.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qortsp2/TspClient.h"

namespace QORCrypt2Lib {

namespace {

// Content is digested in slices of this size straight from the caller's
// buffer: nothing is copied for hashing.
const size_t kDigestSlice = 1u << 20;

// Deleter for an owned certificate stack: it drops one reference on each certificate and then
// frees the stack itself. An X509Stack must therefore hold a reference of its own for every
// certificate in it, as the lists from EnumSignerCertificates and CMS_get1_certs do.
struct X509StackFree {
    void operator()(STACK_OF(X509)* s) const { sk_X509_pop_free(s, X509_free); }
};
typedef std::unique_ptr<STACK_OF(X509), X509StackFree> X509Stack;

// Frees one BIO and not a chain behind it, so a BIO that has been linked into a chain must outlast
// the chain or be unlinked first, as PlainSignerCovers does.
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
typedef std::unique_ptr<BIO, BioFree> Bio;

// A read-only memory BIO over the bytes, without copying them. OpenSSL takes
// an int length and reads a negative one as a C string: larger content is
// refused rather than measured with strlen or cut.
BIO* ContentBio(const qorstd::QORArray<unsigned char>& content) {
    // An empty array may have no data pointer to wrap, so it gets an ordinary empty memory BIO,
    // which reads as no bytes.
    if (content.IsEmpty()) return BIO_new(BIO_s_mem());
    if (content.GetSize() > static_cast<size_t>(INT_MAX))
        CryptException::Throw(CryptException::InvalidParameter, L"Content is too large.");
    return BIO_new_mem_buf(content.GetData(), static_cast<int>(content.GetSize()));
}

// Whether the signature of a signer without signed attributes, which
// covers the content itself, verifies over `content`: 1 yes, 0 no, -1 when
// it cannot be told (the signer's certificate is not in the message).
int PlainSignerCovers(CMS_ContentInfo* cms, CMS_SignerInfo* si, const qorstd::QORArray<unsigned char>& content) {
    // The returned stack holds its own references, so `cert`, which is borrowed from it, stays
    // valid until the pop_free at the end. A message without certificates gives a null stack,
    // whose count is -1, and the loop does not run.
    STACK_OF(X509)* certs = CMS_get1_certs(cms);
    X509* cert = nullptr;
    for (int i = 0; i < sk_X509_num(certs) && cert == nullptr; ++i)
        if (CMS_SignerInfo_cert_cmp(si, sk_X509_value(certs, i)) == 0) cert = sk_X509_value(certs, i);
    // The three-way result matters to CheckCoSignedContent: 0 makes it refuse the content, 1 ends
    // its search, and -1 sends it on to the next signer.
    int covers = -1;
    if (cert != nullptr) {
        covers = 0;
        Bio data(ContentBio(content));
        // The message's digest BIOs over the offered bytes, read through.
        BIO* chain = data ? CMS_dataInit(cms, data.get()) : nullptr;
        if (chain != nullptr) {
            char buffer[4096];
            // The loop body is empty on purpose: reading through the chain is what feeds the
            // digest BIOs, and the bytes themselves are not needed afterwards.
            while (BIO_read(chain, buffer, sizeof buffer) > 0) {
            }
            // The check of the signature needs the signer's public key, which comes from the
            // certificate attached here. It is detached again once the answer is known.
            CMS_SignerInfo_set1_signer_cert(si, cert);
            covers = CMS_SignerInfo_verify_content(si, chain) == 1 ? 1 : 0;
            CMS_SignerInfo_set1_signer_cert(si, nullptr);
            // The digest BIOs were allocated by CMS_dataInit and are freed one by one. The walk
            // stops at `data`, which its smart pointer owns; freeing the whole chain would release
            // that BIO twice.
            while (chain != nullptr && chain != data.get()) {
                BIO* next = BIO_pop(chain);
                BIO_free(chain);
                chain = next;
            }
        }
    }
    sk_X509_pop_free(certs, X509_free);
    // A signature that does not match leaves entries in OpenSSL's error queue. That is an ordinary
    // answer here, and without the clearing the entries would turn up in the log of some later
    // failure.
    ERR_clear_error();
    return covers;
}

// The log formats use %ls, which needs wide text, while the serial number arrives as a narrow
// string. The text is read as UTF-8 and returned by value, so a caller may use its c_str() within
// the same full expression.
qorstd::QORStringW Wide(const qorstd::QORString& text) {
    return qorstd::QORStringW(
        Utils::MultiByte2WideChar(text.c_str(), static_cast<unsigned long>(text.length()), "UTF-8").c_str());
}

// Looks up the digest named in the signer's own digestAlgorithm field, so hashing follows what the
// message will state. It returns null when the field is absent or its identifier is not a digest
// OpenSSL knows. The result is not owned by the caller.
const EVP_MD* SignerInfoDigest(CMS_SignerInfo* si) {
    X509_ALGOR* algorithm = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &algorithm, nullptr);
    if (algorithm == nullptr) return nullptr;
    const ASN1_OBJECT* object = nullptr;
    X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
    return EVP_get_digestbynid(OBJ_obj2nid(object));
}

// The key is borrowed from the signer and must not be freed here. CMS_add1_signer stores it; a
// signer that was merely decoded from a message has none, which SignableDigest turns into an
// error.
EVP_PKEY* SignerInfoKey(CMS_SignerInfo* si) {
    EVP_PKEY* key = nullptr;
    CMS_SignerInfo_get0_algs(si, &key, nullptr, nullptr, nullptr);
    return key;
}

// Takes ownership of `signature` on success and on failure alike, so SignDigestValue and
// SignSigner must not touch the buffer after the call. It must come from OPENSSL_malloc, because
// OpenSSL releases it together with the signer.
int SetSignature(CMS_SignerInfo* si, unsigned char* signature, size_t length) {
    ASN1_OCTET_STRING* value = CMS_SignerInfo_get0_signature(si);
    if (value == nullptr) {
        OPENSSL_free(signature);
        return 0;
    }
    // set0 frees any earlier signature value and adopts the buffer without copying. The length is
    // the one reported by the final signing call, which can be smaller than the size allocated,
    // for example with ECDSA.
    ASN1_STRING_set0(value, signature, static_cast<int>(length));
    return 1;
}

// The RSASSA-PSS identifier of what `pctx` signs with. A salt length that
// OpenSSL leaves to be chosen at signing time becomes the digest's length,
// so the parameters written are the ones used. Null on failure.
X509_ALGOR* PssAlgorithm(EVP_PKEY_CTX* pctx) {
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1 = nullptr;
    int salt = 0;
    if (EVP_PKEY_CTX_get_signature_md(pctx, &md) <= 0 || md == nullptr ||
        EVP_PKEY_CTX_get_rsa_mgf1_md(pctx, &mgf1) <= 0 || mgf1 == nullptr ||
        EVP_PKEY_CTX_get_rsa_pss_saltlen(pctx, &salt) <= 0)
        return nullptr;
    // OpenSSL expresses "salt as long as the digest", "longest possible" and similar choices as
    // negative numbers, which cannot be written into the parameters. With SHA-256 such a value
    // becomes 32, and setting it on the context makes the later signature use the same 32.
    if (salt < 0) {
        salt = EVP_MD_get_size(md);
        if (EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, salt) <= 0) return nullptr;
    }
    RSA_PSS_PARAMS* params = RSA_PSS_PARAMS_new();
    X509_ALGOR* mgf1Digest = X509_ALGOR_new();
    X509_ALGOR* out = X509_ALGOR_new();
    ASN1_STRING* packed = nullptr;
    // From here on `ok` guards each step, so a failure falls through to the shared cleanup with
    // every pointer either null or owned.
    bool ok = params != nullptr && mgf1Digest != nullptr && out != nullptr;
    // DER leaves out the defaults: SHA-1, MGF1 with SHA-1, salt 20.
    if (ok && EVP_MD_get_type(md) != NID_sha1) {
        ok = (params->hashAlgorithm = X509_ALGOR_new()) != nullptr;
        if (ok) X509_ALGOR_set_md(params->hashAlgorithm, md);
    }
    if (ok && EVP_MD_get_type(mgf1) != NID_sha1) {
        X509_ALGOR_set_md(mgf1Digest, mgf1);
        ASN1_STRING* inner = ASN1_item_pack(mgf1Digest, ASN1_ITEM_rptr(X509_ALGOR), nullptr);
        ok = inner != nullptr && (params->maskGenAlgorithm = X509_ALGOR_new()) != nullptr &&
             X509_ALGOR_set0(params->maskGenAlgorithm, OBJ_nid2obj(NID_mgf1), V_ASN1_SEQUENCE, inner);
        // X509_ALGOR_set0 takes over `inner` when it succeeds. After a failure it still belongs to
        // this function, and freeing a null one does nothing.
        if (!ok) ASN1_STRING_free(inner);
    }
    if (ok && salt != 20)
        ok = (params->saltLength = ASN1_INTEGER_new()) != nullptr && ASN1_INTEGER_set(params->saltLength, salt);
    // The parameters travel as an encoded SEQUENCE inside the identifier. `packed` belongs to
    // `out` once X509_ALGOR_set0 succeeds, so the branch below frees it in the failure case alone.
    if (ok) ok = (packed = ASN1_item_pack(params, ASN1_ITEM_rptr(RSA_PSS_PARAMS), nullptr)) != nullptr;
    if (ok) ok = X509_ALGOR_set0(out, OBJ_nid2obj(NID_rsassaPss), V_ASN1_SEQUENCE, packed);
    if (!ok) {
        ASN1_STRING_free(packed);
        X509_ALGOR_free(out);
        out = nullptr;
    }
    // Both were scratch values: their contents have been encoded into `packed`, so they are
    // released whether or not the identifier was built.
    RSA_PSS_PARAMS_free(params);
    X509_ALGOR_free(mgf1Digest);
    return out;
}

// Matches the key type that is restricted to PSS. A plain RSA key is of type "RSA" and gives
// false, as does a null key, so such signers keep the identifier OpenSSL chose.
bool IsPssKey(const EVP_PKEY* key) { return key != nullptr && EVP_PKEY_is_a(key, "RSA-PSS"); }

// An RSA-PSS key signs with PSS padding only, but OpenSSL names its CMS
// signature rsaEncryption: the signer gets the RSASSA-PSS identifier with
// the parameters of `pctx` instead.
int NamePssSignature(CMS_SignerInfo* si, EVP_PKEY_CTX* pctx) {
    // For other keys there is nothing to rename, and that counts as success, so the signing paths
    // can call this for any signer.
    if (!IsPssKey(SignerInfoKey(si))) return 1;
    X509_ALGOR* algorithm = nullptr;
    // `algorithm` points into the signer itself, so the copy below changes the message directly.
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &algorithm);
    X509_ALGOR* pss = PssAlgorithm(pctx);
    // X509_ALGOR_copy duplicates the contents, which is why `pss` is freed afterwards in both
    // outcomes.
    const int ok = algorithm != nullptr && pss != nullptr && X509_ALGOR_copy(algorithm, pss);
    X509_ALGOR_free(pss);
    if (!ok) ERR_raise(ERR_LIB_CMS, CMS_R_UNSUPPORTED_SIGNATURE_ALGORITHM);
    return ok;
}

// For the size estimate of an RSA-PSS key, which the PKCS#7 estimate cannot
// sign with: the same key as a plain RSA key, and how many bytes longer
// its RSASSA-PSS identifier is than rsaEncryption's. Null on failure.
EVP_PKEY* PssStandIn(EVP_PKEY* key, const EVP_MD* md, long& extra) {
    // The signing context is set up just to learn which PSS parameters this key and digest would
    // use; no data is signed with it. `pctx` belongs to `ctx` and goes away with it, so the
    // identifier has to be built and measured before that.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX* pctx = nullptr;
    X509_ALGOR* pss = nullptr;
    if (ctx != nullptr && EVP_DigestSignInit(ctx, &pctx, md, nullptr, key) > 0) pss = PssAlgorithm(pctx);
    const int pssLength = pss ? i2d_X509_ALGOR(pss, nullptr) : 0;
    X509_ALGOR_free(pss);
    EVP_MD_CTX_free(ctx);
    // Modulus and exponent suffice: the estimate signs nothing. (The PSS
    // restrictions a key may carry mean nothing to a plain RSA key.)
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM* parts = nullptr;
    EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* out = nullptr;
    // The conditions run left to right and each relies on the ones before: the numbers are read
    // from the key, pushed to the builder, turned into a parameter array and then imported. The
    // first failure stops the rest and leaves the later pointers null.
    const bool made = pssLength > 0 && build != nullptr && make != nullptr &&
                      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) > 0 &&
                      EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e) > 0 &&
                      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_N, n) > 0 &&
                      OSSL_PARAM_BLD_push_BN(build, OSSL_PKEY_PARAM_RSA_E, e) > 0 &&
                      (parts = OSSL_PARAM_BLD_to_param(build)) != nullptr && EVP_PKEY_fromdata_init(make) > 0 &&
                      EVP_PKEY_fromdata(make, &out, EVP_PKEY_PUBLIC_KEY, parts) > 0;
    // The import has made its own copy of the numbers, so all the building blocks can go in either
    // case. The free calls accept the nulls that an early failure leaves.
    OSSL_PARAM_free(parts);
    OSSL_PARAM_BLD_free(build);
    BN_free(n);
    BN_free(e);
    EVP_PKEY_CTX_free(make);
    if (!made) {
        EVP_PKEY_free(out);
        return nullptr;
    }
    // rsaEncryption with NULL parameters is 15 bytes; a few more cover
    // enclosing lengths that need another length byte.
    extra = pssLength - 15 + 8;
    // The caller owns the key. As an example of `extra`, an RSASSA-PSS identifier of 67 bytes
    // gives 67 - 15 + 8 = 60 bytes to add to the estimate. On the failure path `extra` keeps the
    // value the caller gave it.
    return out;
}

// The signature of the key over a finished digest (no signed attributes).
int SignDigestValue(CMS_SignerInfo* si, const EVP_MD* md, const unsigned char* digest, size_t length) {
    EVP_PKEY* key = SignerInfoKey(si);
    // This context signs a digest as it stands and does not hash again. SignableDigest has already
    // refused a signer without a key.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    unsigned char* signature = nullptr;
    size_t size = 0;
    // The order is needed: the digest must be set before NamePssSignature, which reads it back
    // from the context and may fix the salt length there. The signing call with a null buffer then
    // reports the largest size a signature can take and signs nothing.
    int ok = ctx != nullptr && EVP_PKEY_sign_init(ctx) > 0 && EVP_PKEY_CTX_set_signature_md(ctx, md) > 0 &&
             NamePssSignature(si, ctx) && EVP_PKEY_sign(ctx, nullptr, &size, digest, length) > 0;
    if (ok) {
        signature = static_cast<unsigned char*>(OPENSSL_malloc(size));
        if (signature == nullptr) {
            ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
            ok = 0;
        }
    }
    // `size` goes in as the capacity of the buffer and comes out as the actual length of the
    // signature, which is the length stored below.
    if (ok && EVP_PKEY_sign(ctx, signature, &size, digest, length) <= 0) {
        ERR_raise(ERR_LIB_CMS, CMS_R_SIGNFINAL_ERROR);
        ok = 0;
    }
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        OPENSSL_free(signature);
        return 0;
    }
    // From here SetSignature owns the buffer, so there is no free on this path.
    return SetSignature(si, signature, size);
}

// Message digest and content type, then the signature over the attributes.
int SignWithAttributes(CMS_ContentInfo* cms, CMS_SignerInfo* si, const unsigned char* digest, unsigned int length,
                       unsigned int flags) {
    // The two attributes that CMS requires beside signed attributes go in before SignSigner runs,
    // because it signs the attribute set as it stands at that moment. An attribute added later
    // would not be covered and would break the signature.
    if (!CMS_signed_add1_attr_by_NID(si, NID_pkcs9_messageDigest, V_ASN1_OCTET_STRING, digest,
                                     static_cast<int>(length)))
        return 0;
    const ASN1_OBJECT* type = CMS_get0_eContentType(cms);
    if (type == nullptr || !CMS_signed_add1_attr_by_NID(si, NID_pkcs9_contentType, V_ASN1_OBJECT, type, -1)) return 0;
    return SignedCms::SignSigner(si, flags);
}

// The signer's digest when the signer can sign; null with the reason queued.
const EVP_MD* SignableDigest(CMS_SignerInfo* si) {
    // The two failures are queued as different errors, so the log can tell a signer without a
    // private key from one whose digest is unknown.
    if (SignerInfoKey(si) == nullptr) {
        ERR_raise(ERR_LIB_CMS, CMS_R_NO_PRIVATE_KEY);
        return nullptr;
    }
    const EVP_MD* md = SignerInfoDigest(si);
    if (md == nullptr) ERR_raise(ERR_LIB_CMS, CMS_R_NO_MATCHING_DIGEST);
    return md;
}

// Zero selects OpenSSL's default, which names the signer by issuer and serial number. The key
// identifier form needs a certificate that carries a subject key identifier; without one
// CMS_add1_signer fails.
unsigned int SignerIdFlag(const SignerCms& signer) {
    return signer.m_eSignerIdentifier == SignerCms::cptSignerIdKeyIdentifier ? CMS_USE_KEYID : 0;
}

// A signer without signed attributes signs the content digest itself.
int CompleteSigner(CMS_ContentInfo* cms, CMS_SignerInfo* si, const EVP_MD* md, const unsigned char* digest,
                   unsigned int length, unsigned int flags) {
    // The count is -1 when the signer has no attribute set at all, as after CMS_NOATTR, and 0 when
    // the set exists but is still empty, as for a new signer with attributes. Testing for `< 1`
    // would send the second kind down the wrong path.
    if (CMS_signed_get_attr_count(si) < 0) return SignDigestValue(si, md, digest, length);
    return SignWithAttributes(cms, si, digest, length, flags);
}

}  // namespace

// An explicit choice of hash wins. With cptHashNone the digest is taken from the algorithm that
// signed the certificate: a certificate signed with SHA-384 and ECDSA makes the message use
// SHA-384. Null means that no digest could be determined, and the callers report that as an
// unsupported algorithm.
const EVP_MD* SignedCms::SignerDigest(const SignerCms& signer) {
    if (signer.m_eHashAlgorithm != CryptHash::cptHashNone) return CryptHash::GetHashEVP(signer.m_eHashAlgorithm);
    X509* x509 = signer.m_certificate.GetX509();
    if (x509 == nullptr) return nullptr;
    // The digest of the certificate's own signature: RSASSA-PSS keeps it in
    // the parameters and ECDSA names have no "With", so names are no guide.
    int md = NID_undef, pk = NID_undef;
    if (!X509_get_signature_info(x509, &md, &pk, nullptr, nullptr) || md == NID_undef) {
        // The failed lookup may have queued errors. They are dropped because the plain mapping
        // from the signature identifier to its digest gets a second try.
        ERR_clear_error();
        if (!OBJ_find_sigid_algs(X509_get_signature_nid(x509), &md, &pk)) return nullptr;
    }
    // Some signature schemes name no separate digest. These end with NID_undef and give null, so
    // such a signer needs an explicit hash algorithm.
    return md == NID_undef ? nullptr : EVP_get_digestbynid(md);
}

// Checks the signer and adds it to `cms` without signing: the callers pass CMS_PARTIAL and finish
// it through FinalizeSigner or FinalizeDigestSigner. The code relies on CmsFail not returning,
// since the pointers are used right after each check. The returned signer is owned by `cms` and
// must not be freed.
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
    // Verification at the current time comes before CMS_add1_signer, so a certificate that makes
    // Verify throw adds no signer.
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

// Turns the int results of the finalizing functions into an exception. The error queue is logged
// first, while it still holds the reason they raised.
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
    // The BIO points into m_aContent and copies nothing, so that array must stay unchanged until
    // FinalizeSigner has read it.
    Bio content(ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"Sign: pBioContent=NULL", CryptException::OutOfMemory);
    // The signer's own certificate is skipped here because CMS_add1_signer puts it in itself, and
    // OpenSSL refuses a certificate that is already present.
    X509Stack certs(EnumSignerCertificates(signer, 1));
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_PARTIAL | SignerIdFlag(signer);
    // CMS_NOCERTS keeps out just the signer's own certificate. Extra certificates that the signer
    // object carries are still in `certs` and go into the message.
    if (signer.m_eIncludeCertificates == SignerCms::cptIncludeNone) flags |= CMS_NOCERTS;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= CMS_NOATTR;
    if (detached) flags |= CMS_DETACHED;
    // The former message is discarded only after the content, the BIO and the certificate list are
    // in place, so a failure in those steps leaves it untouched.
    FreeCms(0);
    // With no signer and CMS_PARTIAL this builds an open SignedData that holds the certificates.
    // Unless it is detached, OpenSSL leaves a placeholder where the content belongs, and
    // FinalizeSigner fills it.
    m_pCms = CMS_sign(nullptr, nullptr, certs.get(), nullptr, flags);
    if (m_pCms == nullptr) {
        m_pLog->ErrorsOpenSSL(qorstd::QORString("Sign: CMS_sign() failed."));
        CryptException::Throw(CryptException::EncodingError, L"");
    }
    CMS_SignerInfo* si = AddSignerCms(m_pCms, signer, flags);
    // CMS_PARTIAL has done its work once the signer is added, and is removed for the step that
    // completes it.
    if (!FinalizeSigner(m_pCms, si, content.get(), flags & ~CMS_PARTIAL)) FailSigning("Sign: FinalizeSigner() failed.");
    certs.reset();
    content.reset();
    ParseCms(m_pCms);
    // The time-stamp covers the finished signature and is added through the signer record that
    // ParseCms has just built, so this has to come last.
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
    // This runs before the message is touched: content that does not match is refused with no
    // certificate or signer added.
    CheckCoSignedContent();
    Bio content(ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"CoSign: pBioContent=NULL", CryptException::OutOfMemory);
    // CMS_NOCERTS is set whatever the signer asks for, because AddSignerCertificates inserts the
    // certificates itself and skips those the message already has. Without the flag
    // CMS_add1_signer would try to add the signer's certificate a second time.
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_NOCERTS | CMS_PARTIAL | SignerIdFlag(signer);
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= CMS_NOATTR;
    if (m_bDetached) flags |= CMS_DETACHED;
    AddSignerCertificates(m_pCms, signer);
    CMS_SignerInfo* si = AddSignerCms(m_pCms, signer, flags);
    if (!FinalizeSigner(m_pCms, si, content.get(), flags & ~CMS_PARTIAL))
        FailSigning("CoSign: FinalizeSigner() failed.");
    content.reset();
    // The signer records were built from the message before this signer joined it, so they are
    // rebuilt from the new state.
    ParseCms(m_pCms);
}

void SignedCms::CheckCoSignedContent() const {
    // A co-signature over other bytes than the signers before it signed
    // would verify for neither content.
    if (m_bGivenContentDiffers)
        CmsFail(m_pLog, L"CoSign: The given content differs from the content of the message.", CryptException::BadHash);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(m_pCms);
    // One signer that can be checked settles the question: the function throws on a mismatch and
    // returns on a match. Signers that cannot be judged are passed over, and if none can be judged
    // the content is accepted here.
    for (int i = 0; i < sk_CMS_SignerInfo_num(signers); ++i) {
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, i);
        // The -3 asks OpenSSL for an attribute that occurs exactly once and holds exactly one
        // value. Anything else yields null, and the signer is then passed over further down.
        const ASN1_OCTET_STRING* signedDigest = static_cast<const ASN1_OCTET_STRING*>(
            CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        X509_ALGOR* algorithm = nullptr;
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &algorithm, nullptr);
        const ASN1_OBJECT* oid = nullptr;
        if (algorithm != nullptr) X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
        const EVP_MD* md = oid != nullptr ? EVP_get_digestbyobj(oid) : nullptr;
        // A signer without signed attributes signed the content itself: its
        // signature tells whether the offered content is the one signed.
        if (CMS_signed_get_attr_count(si) < 0) {
            const int covers = PlainSignerCovers(m_pCms, si, m_aContent);
            if (covers == 0)
                CmsFail(m_pLog, L"CoSign: The signature of the signers does not cover the content.",
                        CryptException::BadHash);
            if (covers == 1) return;
            continue;
        }
        // Without the attribute or a known digest algorithm there is nothing to compare, so the
        // next signer is tried.
        if (signedDigest == nullptr || md == nullptr) continue;
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!EVP_Digest(m_aContent.GetData(), m_aContent.GetSize(), digest, &length, md, nullptr))
            CmsFail(m_pLog, L"CoSign: EVP_Digest() failed.", CryptException::Internal);
        // The lengths are compared first, so memcmp reads no more than the attribute holds: a
        // 20-byte value against a 32-byte digest already fails on length.
        if (static_cast<unsigned int>(ASN1_STRING_length(signedDigest)) != length ||
            std::memcmp(ASN1_STRING_get0_data(signedDigest), digest, length) != 0)
            CmsFail(m_pLog, L"CoSign: The content's digest is not the message digest of the signers.",
                    CryptException::BadHash);
        return;
    }
}

// Signs a digest the caller has computed, so the content itself is not needed and the message is
// always detached. The digest must come from the algorithm that SignerDigest selects; its length
// is checked, but another algorithm with equally long output cannot be told apart.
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
    // A SHA-256 signer, for example, needs exactly 32 bytes. FinalizeDigestSigner relies on this
    // check, as it passes the length on unexamined.
    if (static_cast<size_t>(EVP_MD_get_size(md)) != digest.GetSize())
        CmsFail(m_pLog, L"SignDigest: Bad hash size", CryptException::BadHash);
    X509Stack certs(EnumSignerCertificates(signer, 1));
    unsigned int flags = CMS_BINARY | CMS_NOSMIMECAP | CMS_DETACHED | CMS_PARTIAL | SignerIdFlag(signer);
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

// Builds no message: it asks the PKCS#7 estimator for a size and corrects it for what CMS does
// differently. Bad input throws, while a failed estimate returns 0, so callers must treat 0 as
// "unknown". EstimateSize passes no signed attributes of its own.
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
    // Detached content takes no room in the message, so an empty BIO stands for it and m_aContent
    // may be empty.
    Bio content(detached ? BIO_new(BIO_s_mem()) : ContentBio(m_aContent));
    if (!content) CmsFail(m_pLog, L"EstimateSize: pBioContent=NULL", CryptException::OutOfMemory);
    int flags = PKCS7_BINARY | PKCS7_NOSMIMECAP;
    if (signer.m_eIncludeCertificates == SignerCms::cptIncludeNone) flags |= PKCS7_NOCERTS;
    if (signer.m_eAttributes == SignerCms::cptAttributeNone) flags |= PKCS7_NOATTR;
    if (detached) flags |= PKCS7_DETACHED;
    long extra = 0;
    // For keys of other types the pointer stays null, `extra` stays 0 and the signer's own key is
    // used. The deleter is not called for a null pointer.
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> standIn(
        IsPssKey(key->GetKey()) ? PssStandIn(key->GetKey(), md, extra) : nullptr, EVP_PKEY_free);
    // The stand-in is not the certificate's key: the estimate must not
    // compare them.
    if (standIn) flags |= QOR_PKCS7_NOKEYCHECK;
    const int size = QOR_PKCS7_GetSignSize(x509, standIn ? standIn.get() : key->GetKey(), certs.get(), content.get(),
                                           flags, md, signedAttributes, nullptr);
    if (size < 1) {
        if (m_pLog->IsError()) m_pLog->Error(L"EstimateSize: Failed to estimate signature size.");
        // A negative size means the estimator failed and may have left OpenSSL errors to log. For
        // zero just the plain message is written.
        if (size != 0) m_pLog->ErrorsOpenSSL(qorstd::QORString("EstimateSize: QOR_PKCS7_GetSignSize() failed."));
        return 0;
    }
    long result = size + extra;
    // The estimate names the signer by issuer and serial: a key identifier
    // takes the place of those. The enclosing lengths are left as they are,
    // which can only err on the large side.
    if (signer.m_eSignerIdentifier == SignerCms::cptSignerIdKeyIdentifier) {
        // The call checks no particular purpose. It makes OpenSSL decode and cache the extensions,
        // from which the subject key identifier is then read.
        X509_check_purpose(x509, -1, -1);
        const ASN1_OCTET_STRING* keyId = X509_get0_subject_key_id(x509);
        // Worked example: if issuer and serial encode to 100 bytes, their SEQUENCE takes 102. A
        // 20-byte key identifier under its [0] tag takes 22, so the estimate changes by 22 - 102 =
        // -80 bytes. Without a key identifier it stays as it is.
        const int names = i2d_X509_NAME(X509_get_issuer_name(x509), nullptr) +
                          i2d_ASN1_INTEGER(const_cast<ASN1_INTEGER*>(X509_get0_serialNumber(x509)), nullptr);
        if (keyId != nullptr && names > 0)
            result += ASN1_object_size(0, ASN1_STRING_length(keyId), 0) - ASN1_object_size(1, names, 0);
    }
    // Room for the signature time-stamp of every type that carries one: as
    // much as the signer's authority has lately been seen to send, else
    // room for the token of a common authority with its chain, and never
    // less than 4000 bytes.
    if (type >= cptCmsTimeStamp)
        result += static_cast<long>(QORTsp2Lib::TspClient::TokenRoomOf(signer.m_pTspClient, 4000));
    return result;
}

// The logger is passed in, so the messages go to the log of whoever started the upgrade. A missing
// message is reported before a missing signer, since without a message there can be no signers.
void SignedCms::CheckUpgrade(long type, size_t records, const CryptLogger* log) const {
    if (log->IsInfo()) log->InfoFormat(L"Upgrade(Type:%ld)", type);
    if (m_pCms == nullptr) CmsFail(log, L"Upgrade: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (records == 0) CmsFail(log, L"Upgrade: Signer is not present.", CryptException::NoSigner);
}

// Hands over the whole list of signer records, whereas Sign and SignDigest upgrade just the record
// at index 0 that they have created.
void SignedCms::Upgrade(cptCmsType type, const QORTsp2Lib::TspClient* client) {
    UpgradeEach(m_pvSigners, type, client, m_pLog);
}

// Copies a changed signer record back into this object's list. The first equal record is the one
// replaced, and a record that equals none is refused as an invalid parameter.
void SignedCms::UpdateSignerCms(const SignerInfo& record) {
    if (m_pvSigners == nullptr) CryptException::Throw(CryptException::Internal, L"");
    for (size_t i = 0; i < m_pvSigners->GetSize(); ++i) {
        SignerInfo& own = m_pvSigners->GetAt(i);
        if (own == record) {
            // When the caller passes a reference to the list's own element there is nothing to
            // copy, and the self-assignment is avoided.
            if (&own != &record) own = record;
            return;
        }
    }
    CryptException::Throw(CryptException::InvalidParameter, L"");
}

// Moves the content into or out of the finished message. The signatures remain valid, because they
// cover a digest of the content and not its place in the message. Nothing is signed again and no
// signer is changed.
void SignedCms::SetDetached(int detached) {
    if (m_pLog->IsInfo()) m_pLog->InfoFormat(L"SetDetached(Detached:%ls)", detached ? L"TRUE" : L"FALSE");
    // Both sides are reduced to true or false, so 2 and 1 count as the same state. Asking for the
    // state already in force returns before the check for a message and does not fail without one.
    if ((detached != 0) == (m_bDetached != 0)) return;
    if (m_pCms == nullptr) CmsFail(m_pLog, L"SetDetached: CMS not present - m_pCms is null", CryptException::NoMessage);
    if (!detached && m_aContent.IsEmpty())
        CmsFail(m_pLog, L"SetDetached: Signed content not set - m_aContent is empty", CryptException::NoContent);
    if (!CMS_set_detached(m_pCms, detached))
        CmsFail(m_pLog, L"SetDetached: CMS_set_detached() failed.", CryptException::Internal);
    if (!detached) {
        // After CMS_set_detached with 0 the message has an octet string marked as still waiting
        // for its data. The bytes are stored in it and the mark is cleared; left set, it would
        // make OpenSSL and FinalizeSigner take the content for a missing one.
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

// Collects the certificates to embed beside the signature and returns a stack the caller owns.
// `skipSigner` is 1 when CMS_add1_signer will add the signer's certificate itself, as in Sign and
// SignDigest, and 0 for co-signing. The signer's extra certificates are appended in every mode,
// cptIncludeNone included.
STACK_OF(X509)* SignedCms::EnumSignerCertificates(const SignerCms& signer, int skipSigner) const {
    if (signer.m_eIncludeCertificates != SignerCms::cptIncludeNone && signer.m_certificate.GetX509() == nullptr)
        CmsFail(m_pLog, L"EnumSignerCertificates: Signer certificate is null.",
                CryptException::SignerCertificateNotSet);
    X509Stack out(sk_X509_new_null());
    if (!out) CryptException::Throw(CryptException::OutOfMemory, L"");
    // The certificates only travel into the SignedData, which takes its own
    // references: the list shares them instead of re-decoding copies.
    auto push = [&](X509* x509, const wchar_t* failLog, const wchar_t* failMessage) {
        // The stack will release one reference for each entry, so one is taken before the push. If
        // the push fails, that reference is given back here, since the stack never received it.
        if (x509 == nullptr || !X509_up_ref(x509)) CmsFail(m_pLog, failLog, CryptException::Internal, failMessage);
        if (!sk_X509_push(out.get(), x509)) {
            X509_free(x509);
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
        // The path only: no certificate is judged for revocation, so no
        // CRL or OCSP client is needed.
        X509ChainPolicy policy;
        policy.RevocationOption = 0;
        policy.SetTrustStore(signer.m_pTrustStore);
        if (signer.m_pExtraStore != nullptr) policy.SetExtraStore(signer.m_pExtraStore);
        X509Chain chain(&policy);
        chain.Build(&signer.m_certificate, static_cast<long>(CryptUtils::GetCurrentTimeUTC()));
        const qorstd::QORVector<X509ChainElement>& elements = chain.GetElements();
        size_t end = elements.GetSize();
        // cptIncludeChain leaves out the last element of the path and cptIncludeWholeChain keeps
        // it. For signer, intermediate and root the end becomes 2; with skipSigner the loop starts
        // at 1, so just the intermediate is added.
        if (mode == SignerCms::cptIncludeChain && end > 0) --end;
        for (size_t i = skipSigner ? 1 : 0; i < end; ++i) {
            X509* element = elements[i].GetCertificate().GetX509();
            if (element == nullptr)
                CmsFail(m_pLog, L"EnumSignerCertificates: element.GetCertificate().GetX509()=NULL",
                        CryptException::Internal);
            push(element, L"EnumSignerCertificates: X509_dup() failed - pElementCert=NULL", L"pCert==NULL");
        }
    }
    const qorstd::QORVector<X509Certificate>& extra = signer.GetCertificates();
    for (size_t i = 0; i < extra.GetSize(); ++i) {
        if (extra[i].GetX509() == nullptr)
            CmsFail(m_pLog, L"EnumSignerCertificates: cert.GetX509()=NULL", CryptException::InvalidParameter,
                    L"signer.GetCertificates().GetX509()==NULL");
        push(extra[i].GetX509(), L"EnumSignerCertificates: X509_dup() failed - pCert=NULL", L"pCert==NULL");
    }
    // Ownership leaves the smart pointer here. When a check above throws, the partly filled stack
    // is freed on the way out.
    return out.release();
}

void SignedCms::AddSignerCertificates(CMS_ContentInfo* cms, const SignerCms& signer) {
    if (cms == nullptr)
        CmsFail(m_pLog, L"AddSignerCertificates: Bad parameter - pCms is null", CryptException::InvalidParameter,
                L"SignedCms - pCms=NULL");
    X509Stack list(EnumSignerCertificates(signer, 0));
    // Null when the message has no certificates yet, hence the test of `present` in the inner
    // loop.
    X509Stack present(CMS_get1_certs(cms));
    for (int i = 0; i < sk_X509_num(list.get()); ++i) {
        X509* candidate = sk_X509_value(list.get(), i);
        if (candidate == nullptr)
            CmsFail(m_pLog, L"AddSignerCertificates: pSignerCert is null", CryptException::Internal);
        bool found = false;
        for (int j = 0; present && j < sk_X509_num(present.get()) && !found; ++j) {
            X509* own = sk_X509_value(present.get(), j);
            if (own == nullptr) CmsFail(m_pLog, L"AddSignerCertificates: pCmsCert is null", CryptException::Internal);
            // Certificates are compared as a whole, so two different certificates of one subject
            // are both kept. CMS_add1_cert fails on one the message already holds, and that is
            // what this search prevents.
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
    // Two levels of null matter: a null `position` means this message type has no content field,
    // while a null `*position` means the content is detached.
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
    // This gives a pointer to the BIO's own buffer and consumes nothing. The buffer belongs to
    // `source`, so `gathered` has to live until the content has been digested and stored.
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
    // Content of 2,621,440 bytes is fed as two slices of 1,048,576 bytes and one of 524,288. Empty
    // content skips the loop and yields the digest of no bytes.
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
    // The content is stored only after it has been digested, so a failed digest leaves the
    // placeholder as it was. Detached messages and content already present skip this.
    if (placeholder) {
        if (!ASN1_OCTET_STRING_set(held, data, static_cast<int>(length))) {
            ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // Without this the octet string would still count as unfilled, and a later co-signature
        // would overwrite it without comparing it with the new input.
        held->flags &= ~ASN1_STRING_FLAG_CONT;
    }
    return CompleteSigner(cms, si, md, digest, digestLength, flags);
}

// Counterpart of FinalizeSigner for a digest that already exists. It stores no content, and
// `length` must be the output size of the signer's digest.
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
    // Without a given time the current time is allocated here, and only that one is freed below. A
    // time passed in remains the caller's, since the attribute takes a copy. Using the value's own
    // type keeps UTCTime and GeneralizedTime apart, as OpenSSL picks one by the year.
    ASN1_TIME* made = time == nullptr ? X509_gmtime_adj(nullptr, 0) : nullptr;
    ASN1_TIME* value = time != nullptr ? time : made;
    const int ok = value != nullptr && CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, value->type, value, -1);
    ASN1_TIME_free(made);
    if (!ok) ERR_raise(ERR_LIB_CMS, ERR_R_MALLOC_FAILURE);
    return ok ? 1 : 0;
}

// Signs the attribute set the signer has at this moment, so the message digest and content type
// must be in place, as SignWithAttributes sees to. It signs with the signer's own key and returns
// 1, or 0 on failure.
int SignedCms::SignSigner(CMS_SignerInfo* si, unsigned int flags) {
    const EVP_MD* md = si ? SignerInfoDigest(si) : nullptr;
    if (md == nullptr) return 0;
    // The signing time is added only if the signer has none, so one set beforehand is kept and
    // does not appear twice. It has to be in the set before the encoding below, or the signature
    // would not cover it.
    if ((flags & CMS_NOATTR) == 0 && CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1) < 0 &&
        !AddSigningTime(si, nullptr))
        return 0;
    // The signed attributes as DER SET OF: the encodings in ascending order,
    // the order OpenSSL writes them in when it encodes the signer.
    std::vector<std::string> encodings;
    size_t total = 0;
    for (int i = 0; i < CMS_signed_get_attr_count(si); ++i) {
        unsigned char* der = nullptr;
        // OpenSSL allocates the buffer because `der` is null. The bytes are copied into a string
        // and the buffer is freed at once.
        const int n = i2d_X509_ATTRIBUTE(CMS_signed_get_attr(si, i), &der);
        if (n < 1) return 0;
        encodings.emplace_back(reinterpret_cast<const char*>(der), static_cast<size_t>(n));
        OPENSSL_free(der);
        total += static_cast<size_t>(n);
    }
    // std::string compares its characters as unsigned bytes, which is the order DER asks for. The
    // length byte often decides: an attribute starting 30 18 comes before one starting 30 1c, and
    // that before 30 2f.
    std::sort(encodings.begin(), encodings.end());
    // The buffer is sized for the longest possible header, so it can be larger than the encoding.
    // `used`, not set.size(), is therefore the length that gets signed.
    std::vector<unsigned char> set(QOR_DER_HEADER_MAX + total);
    // The signature covers the set under its SET OF tag, not under the [0] tag the attributes
    // carry in the message. Attributes of 26, 30 and 49 bytes total 105, giving the header 31 69
    // and, with a 2-byte header, 107 bytes to sign.
    size_t used = QORint_Der_Header(0x31, total, set.data());
    for (const std::string& e : encodings) {
        std::memcpy(set.data() + used, e.data(), e.size());
        used += e.size();
    }
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char* signature = nullptr;
    size_t size = 0;
    EVP_PKEY_CTX* pctx = nullptr;
    // NamePssSignature must run after the initialisation, which creates `pctx`, and before
    // signing, because it may fix the salt length. `pctx` is owned by `ctx` and is not freed
    // separately. The last call asks for the buffer size alone.
    int ok = ctx != nullptr && EVP_DigestSignInit(ctx, &pctx, md, nullptr, SignerInfoKey(si)) > 0 &&
             NamePssSignature(si, pctx) && EVP_DigestSign(ctx, nullptr, &size, set.data(), used) > 0;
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
    // The buffer passes to SetSignature, which stores it in the signer or frees it.
    return SetSignature(si, signature, size);
}

}  // namespace QORCrypt2Lib
