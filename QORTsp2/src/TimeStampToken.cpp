/*
 * Decodes a DER time-stamp token into plain fields, compares them with the request that asked for
 * it, and checks the token's signature. Decode stores the token's bytes in m_aEncoded as its very
 * last step, so an empty m_aEncoded marks a token that was never decoded or failed halfway;
 * Encode, VerifyMatch and VerifySignature refuse to work on one. Verify includes VerifyMatch but
 * not the signature, which a caller has to request separately through VerifySignature. Errors
 * leave as TspException, so raw OpenSSL objects must be released before or during each throw.
 */
#include "qortsp2/TimeStampToken.h"

#include <cstring>
#include <string>

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include "Utils.h"
#include "qor_common/qor_time.h"
#include "qor_openssl/qor_cms.h"
#include "qor_openssl/qor_param.h"
#include "qor_openssl/qor_ts.h"
#include "x509pp/Der.h"

namespace QORTsp2Lib {

namespace {

// Frees the OpenSSL objects of one decoding on every way out.
struct DecodeScope {
    // Each pointer may still be null when the destructor runs, which the OpenSSL free functions
    // accept. certs comes from CMS_get1_certs, which hands out its own references, so the
    // certificates are released together with the stack.
    CMS_ContentInfo* cms = nullptr;
    TS_TST_INFO* tst = nullptr;
    STACK_OF(X509)* certs = nullptr;
    ~DecodeScope() {
        sk_X509_pop_free(certs, X509_free);
        TS_TST_INFO_free(tst);
        CMS_ContentInfo_free(cms);
    }
};

// An INTEGER as minimal big-endian bytes; false for a value that does not
// convert, kOutOfBounds for one above 4096 bits.
bool IntegerToBig(const ASN1_INTEGER* in, TspBigNumber& out) {
    // A missing INTEGER counts as success and leaves out untouched. That is how a token without
    // the optional nonce keeps the empty m_Nonce set by Reset.
    if (in == nullptr || ASN1_STRING_length(in) < 1) return true;
    BIGNUM* bn = ASN1_INTEGER_to_BN(in, nullptr);
    if (bn == nullptr) return false;
    // BN_bn2bin takes no buffer size and writes as many bytes as the number needs, so the limit
    // has to be tested first. 4096 bits are 512 bytes.
    if (BN_num_bits(bn) > 4096) {
        BN_free(bn);
        TspException::Throw(kOutOfBounds, nullptr);
    }
    unsigned char buf[TspBigNumber::MaxBytes];
    // The result carries no leading zeros: 256 gives the two bytes 01 00, and zero gives no bytes
    // at all, so n is 0.
    const int n = BN_bn2bin(bn, buf);
    BN_free(bn);
    out.Set(buf, static_cast<size_t>(n));
    return true;
}

std::wstring HexOrNone(const TspArray<unsigned char>& a) {
    if (a.IsEmpty()) return L"None";
    return Utils::MultiByte2WideChar(Utils::Bin2HexStr(a.GetData(), a.GetSize(), 1, nullptr), "UTF-8");
}

std::wstring DecOrNone(const TspBigNumber& n) {
    if (n.m_nLength == 0) return L"None";
    return Utils::MultiByte2WideChar(n.ToStringDec().c_str(), "UTF-8");
}

std::wstring Wide(const char* s) { return Utils::MultiByte2WideChar(s, "UTF-8"); }

}  // namespace

TimeStampToken::TimeStampToken() : m_pLogger(new TspLogger(L"TimeStampToken")), m_nVersion(0), m_tTime(0) { Reset(); }

// The copy gets a logger of its own. The destructor deletes m_pLogger, so sharing the pointer
// would delete it twice.
TimeStampToken::TimeStampToken(const TimeStampToken& other)
    : m_pLogger(new TspLogger(L"TimeStampToken")), m_nVersion(0), m_tTime(0) {
    CopyFields(other);
}

TimeStampToken& TimeStampToken::operator=(const TimeStampToken& other) {
    if (this != &other) CopyFields(other);
    return *this;
}

TimeStampToken::~TimeStampToken() { delete m_pLogger; }

// Copies the decoded state but leaves m_pLogger alone, since each token owns its logger. A field
// added to the class has to be added here and in Reset, or copies and reused objects carry stale
// values.
void TimeStampToken::CopyFields(const TimeStampToken& other) {
    m_aEncoded = other.m_aEncoded;
    m_nVersion = other.m_nVersion;
    m_SerialNumber = other.m_SerialNumber;
    m_Nonce = other.m_Nonce;
    m_szPolicyId = other.m_szPolicyId;
    m_tTime = other.m_tTime;
    m_szGeneralizedTime = other.m_szGeneralizedTime;
    m_MessageImprint.m_eHashAlg = other.m_MessageImprint.m_eHashAlg;
    m_MessageImprint.m_aHashedMessage = other.m_MessageImprint.m_aHashedMessage;
    m_TsaCertificate = other.m_TsaCertificate;
}

void TimeStampToken::Reset() {
    m_aEncoded.RemoveAll();
    m_nVersion = 0;
    m_SerialNumber = TspBigNumber();
    m_Nonce = TspBigNumber();
    m_szPolicyId.clear();
    m_tTime = 0;
    m_szGeneralizedTime.clear();
    m_MessageImprint.m_eHashAlg = TspHash::tspHashNone;
    m_MessageImprint.m_aHashedMessage.RemoveAll();
    m_TsaCertificate.Reset();
}

// Clears the old content first, so a failed decode cannot leave an earlier token in place. Fields
// read before the failure may stay set, but m_aEncoded is then still empty. The signer's
// certificate is only looked up here; no signature is checked.
void TimeStampToken::Decode(const unsigned char* data, unsigned int nSize) {
    Reset();
    if (data == nullptr) TspException::Throw(kBadParameter, nullptr);
    DecodeScope s;
    const unsigned char* p = data;
    // d2i moves p to the first byte after the structure, and the end of this method uses that to
    // measure the token.
    s.cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(nSize));
    if (s.cms == nullptr) TspException::Throw(kInvalidEncodedToken, nullptr);
    s.tst = QOR_TS_CMS_to_TSTInfo(s.cms);
    if (s.tst == nullptr) TspException::Throw(kAsn1DecodingError, nullptr);

    m_nVersion = TS_TST_INFO_get_version(s.tst);
    // The serial and the nonce go through the same conversion, and neither is required to be
    // present at this point.
    if (!IntegerToBig(TS_TST_INFO_get_serial(s.tst), m_SerialNumber)) TspException::Throw(kAsn1DecodingError, nullptr);
    if (!IntegerToBig(TS_TST_INFO_get_nonce(s.tst), m_Nonce)) TspException::Throw(kAsn1DecodingError, nullptr);

    ASN1_OBJECT* policy = TS_TST_INFO_get_policy_id(s.tst);
    if (policy != nullptr) {
        std::string dotted;
        if (!x509pp::ObjectToDotted(policy, dotted)) TspException::Throw(kAsn1DecodingError, nullptr);
        m_szPolicyId = dotted.c_str();
    }

    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(s.tst);
    if (imprint == nullptr) TspException::Throw(kAsn1DecodingError, nullptr);
    ASN1_OCTET_STRING* msg = TS_MSG_IMPRINT_get_msg(imprint);
    if (msg != nullptr && ASN1_STRING_length(msg) > 0)
        m_MessageImprint.m_aHashedMessage =
            TspArray<unsigned char>(ASN1_STRING_get0_data(msg), static_cast<size_t>(ASN1_STRING_length(msg)));
    const ASN1_OBJECT* algOid = nullptr;
    X509_ALGOR* algor = TS_MSG_IMPRINT_get_algo(imprint);
    // algOid stays null when the imprint names no algorithm, and the conversion to dotted form
    // below gets that null.
    if (algor != nullptr) X509_ALGOR_get0(&algOid, nullptr, nullptr, algor);
    std::string algDotted;
    if (!x509pp::ObjectToDotted(algOid, algDotted)) TspException::Throw(kAsn1DecodingError, nullptr);
    m_MessageImprint.m_eHashAlg = TspHash::GetHashAlgorithmByOID(algDotted.c_str());

    const ASN1_GENERALIZEDTIME* genTime = TS_TST_INFO_get_time(s.tst);
    if (genTime == nullptr || ASN1_STRING_length(genTime) < 1) TspException::Throw(kAsn1DecodingError, nullptr);
    const std::string timeText(reinterpret_cast<const char*>(ASN1_STRING_get0_data(genTime)),
                               static_cast<size_t>(ASN1_STRING_length(genTime)));
    m_szGeneralizedTime = timeText.c_str();
    std::string whole = m_szGeneralizedTime.c_str();
    // Only times written in UTC with a closing Z are accepted; one with a numeric offset has no Z
    // and is refused.
    const size_t z = whole.rfind('Z');
    if (z == std::string::npos) TspException::Throw(kAsn1DecodingError, nullptr);
    const size_t dot = whole.find('.');
    // The fraction is cut out before the conversion to whole seconds, so a time part of 120000.25Z
    // becomes 120000Z. m_szGeneralizedTime keeps the text with its fraction.
    if (dot != std::string::npos && dot < z) whole.erase(dot, z - dot);
    const time_t t = QOR_Time_MakeGMTime(whole.c_str());
    // Zero and negative results are treated as failed conversions, so a token stamped at or before
    // the Unix epoch is refused too.
    if (t < 1) TspException::Throw(kAsn1DecodingError, nullptr);
    m_tTime = t;

    s.certs = CMS_get1_certs(s.cms);
    STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(s.cms);
    // Certificates in a token are optional. Without them m_TsaCertificate stays as Reset left it
    // and decoding still succeeds; it is Verify that insists on one.
    if (s.certs != nullptr && sk_X509_num(s.certs) > 0 && signers != nullptr && sk_CMS_SignerInfo_num(signers) > 0) {
        // Only the first signer is looked at; a time-stamp token carries the signature of one
        // authority.
        CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
        if (si == nullptr) TspException::Throw(kAsn1DecodingError, nullptr);
        X509* match = nullptr;
        // The loop stops at the first certificate that fits the signer. match is borrowed from
        // s.certs and is valid only until the scope object frees the stack.
        for (int i = 0; i < sk_X509_num(s.certs) && match == nullptr; ++i) {
            X509* c = sk_X509_value(s.certs, i);
            if (c == nullptr) TspException::Throw(kAsn1DecodingError, nullptr);
            if (CompareSignerCertificate(si, c) == 0) match = c;
        }
        m_TsaCertificate.ImportX509(match);
    }
    // The token's own bytes: what follows its DER (the zero padding of a
    // PDF's /Contents) is not part of it.
    m_aEncoded = TspArray<unsigned char>(data, static_cast<size_t>(p - data));
}

// Returns 0 when the certificate is the one the signer names, and nonzero otherwise, like the
// OpenSSL comparison functions. CMS identifies a signer either by issuer and serial number or by
// subject key identifier, so one of the two branches applies.
int TimeStampToken::CompareSignerCertificate(CMS_SignerInfo* signerInfo, X509* cert) {
    ASN1_OCTET_STRING* keyid = nullptr;
    X509_NAME* issuer = nullptr;
    ASN1_INTEGER* serial = nullptr;
    if (signerInfo == nullptr || CMS_SignerInfo_get0_signer_id(signerInfo, &keyid, &issuer, &serial) != 1)
        TspException::Throw(kBadParameter, L"pSignerId==NULL");
    if (cert == nullptr) TspException::Throw(kBadParameter, L"pCert==NULL");
    if (issuer != nullptr && serial != nullptr) {
        // A serial number is unique only within one issuer, so both have to agree.
        const int r = X509_NAME_cmp(issuer, X509_get_issuer_name(cert));
        if (r != 0) return r;
        return ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(cert));
    }
    if (keyid != nullptr) {
        // A purpose of -1 tests nothing; the call makes OpenSSL parse and cache the certificate's
        // extensions, from which the key identifier is read next.
        X509_check_purpose(cert, -1, -1);
        const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(cert);
        if (skid == nullptr) return -1;
        return ASN1_OCTET_STRING_cmp(keyid, skid);
    }
    return -1;
}

// With 0 the stored bytes come back exactly as received. Any other value decodes them again, drops
// the attribute certificates and encodes the rest, so the result can differ from the original
// token; m_aEncoded itself does not change.
TspArray<unsigned char> TimeStampToken::Encode(int bNoAttributeCert) const {
    if (m_aEncoded.IsEmpty()) TspException::Throw(kNoTokenPresent, nullptr);
    if (bNoAttributeCert == 0) return m_aEncoded;
    const unsigned char* p = m_aEncoded.GetData();
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(m_aEncoded.GetSize()));
    if (cms == nullptr) TspException::Throw(kInvalidEncodedToken, nullptr);
    CMS_ContentInfo* stripped = QOR_CMS_SignedData_RemoveAttributeCertificates(cms);
    CMS_ContentInfo_free(cms);
    if (stripped == nullptr) TspException::Throw(kAsn1EncodingError, nullptr);
    TspArray<unsigned char> out;
    x509pp::DerResult r;
    // The encoder fills an array and may throw, and stripped is a raw pointer that nothing else
    // would free.
    try {
        r = x509pp::EncodeDer(i2d_CMS_ContentInfo, stripped, out);
    } catch (...) {
        CMS_ContentInfo_free(stripped);
        throw;
    }
    CMS_ContentInfo_free(stripped);
    if (r == x509pp::DerResult::Mismatch) TspException::Throw(kAsn1EncodingError, nullptr);
    return out;
}

// Ties the token to one request through digest algorithm, digest and nonce. TspClient runs this
// even when the caller asked for no verification, so a reply to some other request is not taken.
void TimeStampToken::VerifyMatch(const TimeStampRequest& request) {
    if (m_aEncoded.IsEmpty()) {
        LogError(L"Verify: No token present.");
        TspException::Throw(kNoTokenPresent, nullptr);
    }
    // The algorithm is compared as well as the bytes, because different algorithms can produce
    // digests of equal length. The log line shows only the digests, so two identical values there
    // mean that the algorithms differed.
    if (request.m_eHashAlg != m_MessageImprint.m_eHashAlg ||
        !(request.m_aHashedMessage == m_MessageImprint.m_aHashedMessage)) {
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"Verify: Hash not correct (req:%ls resp:%ls).",
                                   HexOrNone(request.m_aHashedMessage).c_str(),
                                   HexOrNone(m_MessageImprint.m_aHashedMessage).c_str());
        TspException::Throw(kHashNotCorrect, nullptr);
    }
    if (request.m_Nonce != m_Nonce) {
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"Verify: Nonce not correct (req:%ls resp:%ls).", DecOrNone(request.m_Nonce).c_str(),
                                   DecOrNone(m_Nonce).c_str());
        TspException::Throw(kNonceNotCorrect, nullptr);
    }
}

// Runs from the request match through policy and clock to the certificate's presence; the first
// mismatch throws and the later tests are skipped.
void TimeStampToken::Verify(const TimeStampRequest& request) {
    if (m_pLogger->IsDebug()) m_pLogger->Debug(L"Verify");
    VerifyMatch(request);
    // An empty policy in the request means the authority may choose, so the token's policy is then
    // not compared.
    if (!request.m_szPolicyId.empty() && request.m_szPolicyId != m_szPolicyId) {
        if (m_pLogger->IsError())
            m_pLogger->ErrorFormat(L"Verify: Policy not correct (req:%ls resp:%ls).",
                                   Wide(request.m_szPolicyId.c_str()).c_str(), Wide(m_szPolicyId.c_str()).c_str());
        TspException::Throw(kPolicyNotCorrect, nullptr);
    }
    const time_t now = time(nullptr);
    const double diff = difftime(m_tTime, now);
    // diff is positive when the token's time is ahead of the local clock. Exactly 300 seconds
    // either way still passes, while 301 is refused. This suits a fresh token only; an archived
    // one would fail here.
    if (diff > 300.0 || diff < -300.0) {
        if (m_pLogger->IsError()) {
            const long tokenTime = static_cast<long>(m_tTime);
            const long sysTime = static_cast<long>(now);
            m_pLogger->ErrorFormat(L"Verify: Time difference is over 5 minutes (tokentime(UTC):%ls systime(UTC):%ls).",
                                   Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &tokenTime, false).c_str(),
                                   Utils::ConvTime_t("%d.%m.%Y %H:%M:%S", &sysTime, false).c_str());
        }
        TspException::Throw(kTimeNotNearSystemClock, nullptr);
    }
    // An empty subject string stands for a missing certificate, so a certificate whose subject
    // renders as empty is refused as well.
    if (m_TsaCertificate
            .GetSubjectStringX500(XN_FLAG_DUMP_UNKNOWN_FIELDS | XN_FLAG_SEP_COMMA_PLUS | ASN1_STRFLGS_ESC_QUOTE)
            .empty()) {
        LogError(L"Verify: TSA certificate not present.");
        TspException::Throw(kNoTsaCertificate, nullptr);
    }
}

// Checks the signature over the token's content. With a non-empty trust list the signer's
// certificate must also chain up to one of its entries; with a null or empty list no chain is
// built.
void TimeStampToken::VerifySignature(TspVector<TspCertificate>* trustList) {
    if (m_aEncoded.IsEmpty()) TspException::Throw(kNoTokenPresent, nullptr);
    // CMS allows attribute certificates beside ordinary ones, but OpenSSL's PKCS7 type holds only
    // X.509 certificates there. Removing them does not disturb the signature, which does not cover
    // the certificate set.
    TspArray<unsigned char> der = Encode(1);
    if (der.IsEmpty()) TspException::Throw(kInvalidEncodedToken, nullptr);

    STACK_OF(X509)* trusted = nullptr;
    if (trustList != nullptr && !trustList->IsEmpty()) {
        // The stack only borrows the certificates from trustList, so it is freed with
        // sk_X509_free, which leaves its elements alone.
        trusted = sk_X509_new_null();
        if (trusted == nullptr) TspException::Throw(kOutOfMemory, nullptr);
        // Index access: the caller's list keeps the iterator it handed out.
        for (size_t i = 0; i < trustList->GetSize(); ++i) {
            X509* x = trustList->GetAt(i).m_pX509;
            if (x == nullptr) {
                sk_X509_free(trusted);
                LogError(L"CA certificate is NULL.");
                TspException::Throw(kInternalError, L"pX509=NULL");
            }
            sk_X509_push(trusted, x);
        }
    }

    // block points into der, so der must stay alive and unchanged while the block is in use.
    qor_param block;
    block.data = der.GetData();
    block.len = der.GetSize();
    block.type = QOR_PARAM_MEMORY | QOR_PARAM_DER;
    // Holds the name of the first step that failed. Later steps run only while it is null, which
    // brings success and failure to the same cleanup before anything is thrown.
    const char* failed = nullptr;
    X509_STORE* store = nullptr;
    PKCS7* p7 = QOR_Param_Pkcs7Open(&block, QOR_PARAM_READ);
    if (p7 == nullptr) failed = "Error QOR_Param_Pkcs7Open";
    int flags = PKCS7_NOCRL | PKCS7_BINARY | PKCS7_NOVERIFY;
    if (failed == nullptr && trusted != nullptr) {
        store = X509_STORE_new();
        if (store == nullptr) failed = "Error X509_STORE_new";
        for (int i = 0; failed == nullptr && i < sk_X509_num(trusted); ++i) {
            X509* x = sk_X509_value(trusted, i);
            if (x == nullptr) {
                failed = "Error sk_X509_value";
                break;
            }
            // The store takes its own reference to each certificate, so it does not depend on the
            // borrowed stack.
            if (X509_STORE_add_cert(store, x) != 1) {
                failed = "X509_STORE_add_cert";
                break;
            }
            if (m_pLogger->IsDebug()) {
                // A serial number too large for one machine word comes back from BN_get_word as
                // all ones and is logged as -1.
                BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
                char* line = X509_NAME_oneline(X509_get_subject_name(x), nullptr, 0);
                m_pLogger->DebugFormat(L"certificate CA: SN=%li '%ls'",
                                       serial ? static_cast<long>(BN_get_word(serial)) : 0L,
                                       Wide(line ? line : "").c_str());
                OPENSSL_free(line);
                BN_free(serial);
            }
        }
        // PKCS7_verify takes its chain settings from the store, so the purpose set here makes it
        // require a certificate fit for time-stamp signing.
        if (failed == nullptr && X509_STORE_set_purpose(store, X509_PURPOSE_TIMESTAMP_SIGN) != 1)
            failed = "X509_STORE_set_purpose";
        // Dropping PKCS7_NOVERIFY is what turns the chain check on, and it happens only once a
        // store exists.
        flags = PKCS7_NOCRL | PKCS7_BINARY;
    }
    // The content is embedded in the token, so no detached data is passed, and the signer is
    // looked for among the token's own certificates.
    if (failed == nullptr && PKCS7_verify(p7, nullptr, store, nullptr, nullptr, flags) != 1) failed = "PKCS7_verify";

    X509_STORE_free(store);
    sk_X509_free(trusted);
    if (p7 != nullptr) QOR_Param_Pkcs7Close(&block, QOR_PARAM_READ, p7);
    if (failed != nullptr) {
        m_pLogger->ErrorsOpenSSL(failed);
        TspException::Throw(kSignatureVerificationError, nullptr);
    }
    // OpenSSL's error queue belongs to the thread; entries left behind by successful steps would
    // otherwise show up in a later, unrelated error report.
    ERR_clear_error();
}

}  // namespace QORTsp2Lib
