/*
 * Decodes a DER OCSP response into plain fields and decides whether it can be relied on for a
 * certificate. Decode keeps the raw bytes and fills the status, version, times, responder id and
 * one OcspSingleResponse per answer; the signature checks and the signer lookup decode those kept
 * bytes again. Verify tests the signature and the answers' time windows against the clock,
 * VerifyAt the signature at a given moment. FindAuthorisedSingleResponse picks the answer for one
 * certificate and checks the signer's authority, but leaves the response's signature to the Verify
 * calls, so a caller needs both.
 */
#include "qorocsp2/OcspResponse.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "Utils.h"
#include "qor_common/qor_time.h"
#include "qor_openssl/qor_der.h"
#include "qor_openssl/qor_x509.h"
#include "qorocsp2/OcspHash.h"

namespace QOROcsp2Lib {

namespace {

// The text of an ASN.1 time as QOR_Time_MakeGMTime reads it; -1 when it
// cannot be read. The bytes may hold anything, NULs included.
time_t TimeOf(const ASN1_GENERALIZEDTIME* t) {
    // Null and unreadable times share -1, because 0 already means "no time given" in the fields
    // this fills.
    if (t == nullptr) return -1;
    const std::string text(reinterpret_cast<const char*>(ASN1_STRING_get0_data(t)),
                           static_cast<size_t>(ASN1_STRING_length(t)));
    // c_str() ends at the first NUL, so a valid date followed by a NUL and more bytes would
    // otherwise be read as that date alone.
    if (text.find('\0') != std::string::npos) return -1;
    return QOR_Time_MakeGMTime(text.c_str());
}

void LogError(const OcspLogger* logger, const wchar_t* text) {
    if (logger != nullptr && logger->IsError()) logger->Error(text);
}

// Either branch leaves the thread's OpenSSL error queue empty, so old entries cannot pass for the
// cause of a later failure. A caller that needs the error code must read it first, as
// VerifySignature does.
void DumpErrors(const OcspLogger* logger, const char* text) {
    if (logger != nullptr && logger->IsError())
        logger->ErrorsOpenSSL(StlString(text));
    else
        ERR_clear_error();
}

// The log text goes to the log only, while detail travels with the exception. As this does not
// return, callers use the value they have just tested without an else branch.
[[noreturn]] void Fail(const OcspLogger* logger, const wchar_t* log, int code, const wchar_t* detail = nullptr) {
    LogError(logger, log);
    OcspException::Throw(code, detail);
}

// The version of the ResponseData, read from its DER: OpenSSL has no
// accessor for it. Absent means the first version (0).
bool ReadResponseVersion(const OCSP_RESPDATA* data, long long& version) {
    // Set first, so that a response that omits the version reports 0.
    version = 0;
    unsigned char* der = nullptr;
    // With der null, OpenSSL allocates the buffer itself, hence the OPENSSL_free at the end.
    const int n = i2d_OCSP_RESPDATA(const_cast<OCSP_RESPDATA*>(data), &der);
    if (n <= 0) return false;
    bool ok = false;
    QorDer seq, first;
    if (QORint_Der_Read(der, static_cast<size_t>(n), &seq) && seq.tag == 0x30 && seq.len != 0 &&
        QORint_Der_Read(seq.content, seq.len, &first)) {
        // 0xA0 is the explicit tag [0] around the version. Another tag means the version was left
        // out, which is valid, so the default stays.
        if (first.tag != 0xA0) {
            ok = true;
        } else {
            QorDer integer;
            // Eight content bytes are the most a long long holds; an empty or longer INTEGER is
            // refused, not truncated.
            if (QORint_Der_Read(first.content, first.len, &integer) && integer.tag == 0x02 && integer.len >= 1 &&
                integer.len <= 8) {
                // DER integers are two's complement, so the top bit of the first byte seeds the
                // value: content 01 00 runs 0, 1, 256, while FF starts at -1 and stays -1. The
                // shift is done unsigned because older C++ standards do not define it for negative
                // values.
                long long v = (integer.content[0] & 0x80) ? -1 : 0;
                for (size_t i = 0; i < integer.len; ++i)
                    v = static_cast<long long>((static_cast<unsigned long long>(v) << 8) | integer.content[i]);
                version = v;
                ok = true;
            }
        }
    }
    OPENSSL_free(der);
    return ok;
}

struct BasicFree {
    void operator()(OCSP_BASICRESP* p) const { OCSP_BASICRESP_free(p); }
};
// Frees the decoded response also when a later step throws.
typedef std::unique_ptr<OCSP_BASICRESP, BasicFree> BasicPtr;

}  // namespace

// ---------------------------------------------------------------- single

OcspSingleResponse::OcspSingleResponse(OCSP_SINGLERESP* pSingleResp)
    : m_pLogger(new OcspLogger(L"OcspSingleResponse")),
      m_dtThisUpdate(0),
      m_dtNextUpdate(0),
      m_dtRevocationTime(0),
      m_nReason(-1),
      m_eCertStatus(2),
      m_pSerialNumber(nullptr),
      m_nHashNid(NID_undef) {
    // The destructor does not run when a constructor throws, so the serial and the logger are
    // released by hand.
    try {
        Parse(pSingleResp);
    } catch (...) {
        BN_free(m_pSerialNumber);
        delete m_pLogger;
        throw;
    }
}

// Each object frees its own serial and logger in the destructor, so the copy duplicates the one
// and creates the other anew.
OcspSingleResponse::OcspSingleResponse(const OcspSingleResponse& other)
    : m_pLogger(new OcspLogger(L"OcspSingleResponse")),
      m_dtThisUpdate(other.m_dtThisUpdate),
      m_dtNextUpdate(other.m_dtNextUpdate),
      m_dtRevocationTime(other.m_dtRevocationTime),
      m_nReason(other.m_nReason),
      m_eCertStatus(other.m_eCertStatus),
      m_pSerialNumber(other.m_pSerialNumber ? BN_dup(other.m_pSerialNumber) : nullptr),
      m_aIssuerNameHash(other.m_aIssuerNameHash),
      m_aIssuerKeyHash(other.m_aIssuerKeyHash),
      m_nHashNid(other.m_nHashNid) {}

OcspSingleResponse& OcspSingleResponse::operator=(const OcspSingleResponse& other) {
    // Without this test, self-assignment would free the serial and then duplicate the freed
    // number.
    if (this == &other) return *this;
    BN_free(m_pSerialNumber);
    m_pSerialNumber = other.m_pSerialNumber ? BN_dup(other.m_pSerialNumber) : nullptr;
    m_dtThisUpdate = other.m_dtThisUpdate;
    m_dtNextUpdate = other.m_dtNextUpdate;
    m_dtRevocationTime = other.m_dtRevocationTime;
    m_nReason = other.m_nReason;
    m_eCertStatus = other.m_eCertStatus;
    m_aIssuerNameHash = other.m_aIssuerNameHash;
    m_aIssuerKeyHash = other.m_aIssuerKeyHash;
    m_nHashNid = other.m_nHashNid;
    return *this;
}

OcspSingleResponse::~OcspSingleResponse() {
    delete m_pLogger;
    BN_free(m_pSerialNumber);
}

// Reads the status and times, then the CertID that tells which certificate the answer is about. An
// absent time leaves the constructor's 0, so it stays distinct from an unreadable one (-1).
void OcspSingleResponse::Parse(OCSP_SINGLERESP* pSingleResp) {
    if (pSingleResp == nullptr) Fail(m_pLogger, L"Parse: pSingleResp=NULL", kBadParameter, L"pSingleResp=NULL");
    int reason = -1;
    // These point into pSingleResp and must not be freed; what the answer does not hold stays
    // null.
    ASN1_GENERALIZEDTIME* revoked = nullptr;
    ASN1_GENERALIZEDTIME* thisUpdate = nullptr;
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    const int status = OCSP_single_get0_status(pSingleResp, &reason, &revoked, &thisUpdate, &nextUpdate);
    if (status < 0) Fail(m_pLogger, L"Parse: Error OCSP_single_get0_status", kResponseUnparsable, L"nCertStatus<0");
    m_eCertStatus = status;
    // An unreadable time is kept as -1, which CheckValidity refuses.
    if (thisUpdate != nullptr) m_dtThisUpdate = TimeOf(thisUpdate);
    if (nextUpdate != nullptr) m_dtNextUpdate = TimeOf(nextUpdate);
    if (revoked != nullptr) m_dtRevocationTime = TimeOf(revoked);
    // A reason is kept only for a revoked status: revoked with reason 1 gives 1, revoked without a
    // reason or any other status gives -1.
    m_nReason = (status == V_OCSP_CERTSTATUS_REVOKED && reason >= 0) ? reason : -1;

    ASN1_OCTET_STRING* nameHash = nullptr;
    ASN1_OBJECT* md = nullptr;
    ASN1_OCTET_STRING* keyHash = nullptr;
    ASN1_INTEGER* serial = nullptr;
    const OCSP_CERTID* id = OCSP_SINGLERESP_get0_id(pSingleResp);
    if (id == nullptr || OCSP_id_get0_info(&nameHash, &md, &keyHash, &serial, const_cast<OCSP_CERTID*>(id)) != 1)
        Fail(m_pLogger, L"Parse: Parsing certificate serial number failed.", kResponseUnparsable,
             L"ASN1_INTEGER_to_BN() failed");
    BN_free(m_pSerialNumber);
    m_pSerialNumber = serial ? ASN1_INTEGER_to_BN(serial, nullptr) : nullptr;
    // A missing serial and a failed conversion end alike, so a completed Parse leaves a serial for
    // Names to compare.
    if (m_pSerialNumber == nullptr)
        Fail(m_pLogger, L"Parse: Parsing certificate serial number failed.", kResponseUnparsable,
             L"ASN1_INTEGER_to_BN() failed");
    // A digest OpenSSL does not know is not refused here; it becomes NID_undef, for which Names
    // finds no algorithm and returns false.
    m_nHashNid = md ? OBJ_obj2nid(md) : NID_undef;
    if (nameHash != nullptr)
        m_aIssuerNameHash = OcspArray<unsigned char>(ASN1_STRING_get0_data(nameHash),
                                                     static_cast<size_t>(ASN1_STRING_length(nameHash)));
    if (keyHash != nullptr)
        m_aIssuerKeyHash =
            OcspArray<unsigned char>(ASN1_STRING_get0_data(keyHash), static_cast<size_t>(ASN1_STRING_length(keyHash)));
}

// The argument is the clock difference in seconds tolerated at both ends of the window: with 300,
// a thisUpdate up to five minutes ahead or a nextUpdate up to five minutes past still passes.
void OcspSingleResponse::CheckValidity(long nsec) const {
    if (m_dtThisUpdate == 0)
        Fail(m_pLogger, L"CheckValidity: m_dtThisUpdate=0", kResponseNotTimeValid, L"m_dtThisUpdate=0");
    // A time that could not be read fails closed instead of standing for
    // one second before 1970.
    if (m_dtThisUpdate < 0 || m_dtNextUpdate < 0)
        Fail(m_pLogger, L"CheckValidity: unreadable time", kResponseNotTimeValid, nullptr);
    ASN1_GENERALIZEDTIME* thisUpdate = ASN1_GENERALIZEDTIME_new();
    if (thisUpdate == nullptr) Fail(m_pLogger, L"CheckValidity: pThisUpdate=NULL", kInternalError, L"pThisUpdate=NULL");
    ASN1_GENERALIZEDTIME* nextUpdate = nullptr;
    // From here on failures are collected in code and detail instead of thrown, so that both ASN.1
    // times are freed in one place before the throw.
    int code = 0;
    const wchar_t* detail = nullptr;
    if (ASN1_GENERALIZEDTIME_set(thisUpdate, m_dtThisUpdate) == nullptr) {
        LogError(m_pLogger, L"CheckValidity: Error ASN1_GENERALIZEDTIME_set(pThisUpdate, m_dtThisUpdate)");
        code = kInternalError;
    } else if (m_dtNextUpdate != 0) {
        // Reached only when the answer has a nextUpdate. Otherwise the pointer stays null, and
        // OCSP_check_validity applies no upper limit.
        nextUpdate = ASN1_GENERALIZEDTIME_new();
        if (nextUpdate == nullptr) {
            LogError(m_pLogger, L"CheckValidity: pNextUpdate=NULL");
            code = kInternalError;
            detail = L"pNextUpdate=NULL";
        } else if (ASN1_GENERALIZEDTIME_set(nextUpdate, m_dtNextUpdate) == nullptr) {
            LogError(m_pLogger, L"CheckValidity: Error ASN1_GENERALIZEDTIME_set(pNextUpdate, m_dtNextUpdate)");
            code = kInternalError;
        }
    }
    // The final -1 switches off the limit on the age of thisUpdate, so an old answer without a
    // nextUpdate passes.
    if (code == 0 && OCSP_check_validity(thisUpdate, nextUpdate, nsec, -1) <= 0) {
        DumpErrors(m_pLogger, "CheckValidity: Error OCSP_check_validity");
        code = kResponseNotTimeValid;
    }
    ASN1_GENERALIZEDTIME_free(thisUpdate);
    ASN1_GENERALIZEDTIME_free(nextUpdate);
    ERR_clear_error();
    if (code != 0) OcspException::Throw(code, detail);
}

// Gives the number 10 as "0A" in hexadecimal or "10" in decimal. Without a serial the text is
// empty, which is not an error.
StlString OcspSingleResponse::SerialText(bool hex) const {
    if (m_pSerialNumber == nullptr) return StlString("");
    char* text = hex ? BN_bn2hex(m_pSerialNumber) : BN_bn2dec(m_pSerialNumber);
    if (text == nullptr) {
        if (hex)
            Fail(m_pLogger, L"GetCertificateSerialNumberHex: BN_bn2hex() failed.", kInternalError,
                 L"BN_bn2hex() failed");
        Fail(m_pLogger, L"GetCertificateSerialNumberDec: BN_bn2dec() failed.", kInternalError, L"BN_bn2dec() failed");
    }
    StlString result(text);
    OPENSSL_free(text);
    return result;
}

// With a null separator the group size has no effect: the digits run on in lowercase, 40 of them
// for a 20-byte SHA-1 hash.
StlString OcspSingleResponse::GetIssuerNameHashHex() const {
    return StlString(Utils::Bin2HexStr(m_aIssuerNameHash.GetData(), m_aIssuerNameHash.GetSize(), 1, nullptr).c_str());
}

StlString OcspSingleResponse::GetIssuerKeyHashHex() const {
    return StlString(Utils::Bin2HexStr(m_aIssuerKeyHash.GetData(), m_aIssuerKeyHash.GetSize(), 1, nullptr).c_str());
}

// Tells whether this answer is about cert as issued by issuer. Missing data or an OpenSSL failure
// counts as no match instead of throwing, so a search can go on to the next answer.
bool OcspSingleResponse::Names(const OcspCertificate& cert, const OcspCertificate& issuer) const {
    if (cert.m_pX509 == nullptr || issuer.m_pX509 == nullptr || m_pSerialNumber == nullptr) return false;
    const EVP_MD* md = EVP_get_digestbynid(m_nHashNid);
    if (md == nullptr) return false;
    // The certificate must name the issuer, and the CertID must carry the
    // hashes of the issuer's name and key and the certificate's serial.
    if (X509_NAME_cmp(X509_get_issuer_name(cert.m_pX509), X509_get_subject_name(issuer.m_pX509)) != 0) return false;
    BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.m_pX509), nullptr);
    const bool sameSerial = serial != nullptr && BN_cmp(serial, m_pSerialNumber) == 0;
    BN_free(serial);
    if (!sameSerial) return false;
    // One buffer serves both digests, since the first is compared before the second overwrites it.
    // Its size covers any digest the CertID may name, and n tells how much is in use.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_NAME_digest(X509_get_subject_name(issuer.m_pX509), md, digest, &n) != 1) return false;
    if (OcspArray<unsigned char>(digest, n) != m_aIssuerNameHash) return false;
    // Hashes the bits of the public key alone, without its algorithm identifier, which is how a
    // CertID defines the key hash.
    if (X509_pubkey_digest(issuer.m_pX509, md, digest, &n) != 1) return false;
    return OcspArray<unsigned char>(digest, n) == m_aIssuerKeyHash;
}

// ---------------------------------------------------------------- response

OcspResponse::OcspResponse()
    : m_pLogger(new OcspLogger(L"OcspResponse")),
      m_nVersion(0),
      m_dtProducedAt(0),
      m_nSignatureAlgorithm(0),
      m_eStatus(0),
      m_pResponderCert(nullptr) {}

OcspResponse::OcspResponse(const OcspResponse& other)
    : m_aResponse(other.m_aResponse),
      m_pLogger(new OcspLogger(L"OcspResponse")),
      m_nVersion(other.m_nVersion),
      m_dtProducedAt(other.m_dtProducedAt),
      m_nSignatureAlgorithm(other.m_nSignatureAlgorithm),
      m_eStatus(other.m_eStatus),
      m_ResponderId(other.m_ResponderId),
      m_vSingleResponses(other.m_vSingleResponses),
      m_pResponderCert(nullptr) {
    if (other.m_pResponderCert != nullptr) {
        // If copying the certificate throws, the destructor does not run; the logger is the one
        // raw pointer set by then, and the other members clean up after themselves.
        try {
            m_pResponderCert = new OcspCertificate(*other.m_pResponderCert);
        } catch (...) {
            delete m_pLogger;
            throw;
        }
    }
}

OcspResponse& OcspResponse::operator=(const OcspResponse& other) {
    if (this == &other) return *this;
    // Copied before anything changes, so a throw here leaves this object as it was.
    OcspCertificate* cert = other.m_pResponderCert ? new OcspCertificate(*other.m_pResponderCert) : nullptr;
    delete m_pResponderCert;
    m_pResponderCert = cert;
    m_aResponse = other.m_aResponse;
    m_nVersion = other.m_nVersion;
    m_dtProducedAt = other.m_dtProducedAt;
    m_nSignatureAlgorithm = other.m_nSignatureAlgorithm;
    m_eStatus = other.m_eStatus;
    m_ResponderId = other.m_ResponderId;
    m_vSingleResponses = other.m_vSingleResponses;
    return *this;
}

OcspResponse::~OcspResponse() {
    delete m_pResponderCert;
    delete m_pLogger;
}

// Returns to the state of a new object but keeps the logger. Status 0 is also OCSP's "successful",
// so an empty object passes the status tests; VerifySignature stops it at the empty bytes,
// FindAuthorisedSingleResponse at the empty list.
void OcspResponse::Reset() {
    m_aResponse.RemoveAll();
    m_nVersion = 0;
    m_dtProducedAt = 0;
    m_nSignatureAlgorithm = 0;
    m_eStatus = 0;
    m_ResponderId.m_wszName.clear();
    m_ResponderId.m_aKeyHash.RemoveAll();
    m_vSingleResponses.RemoveAll();
    delete m_pResponderCert;
    m_pResponderCert = nullptr;
}

// The argument checks come before Reset, so a refused argument leaves the previous response in
// place. A failure after Reset does not bring it back: the new bytes and the fields parsed so far
// remain.
void OcspResponse::Decode(const unsigned char* pResponse, unsigned long nSize) {
    if (pResponse == nullptr) Fail(m_pLogger, L"Decode: pResponse=NULL", kNoResponsePresent);
    if (nSize == 0) Fail(m_pLogger, L"Decode: nSize=0", kResponseSizeMismatch);
    // The d2i functions take a signed long, which has 32 bits on some platforms; a larger size
    // would turn negative there.
    if (nSize > 0x7FFFFFFFUL) Fail(m_pLogger, L"Decode: Error d2i_OCSP_RESPONSE", kInvalidResponse);
    Reset();
    m_aResponse = OcspArray<unsigned char>(pResponse, nSize);
    // d2i advances the pointer it is given, so it gets a local one.
    const unsigned char* p = m_aResponse.GetData();
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(nSize));
    if (resp == nullptr) {
        ERR_clear_error();
        Fail(m_pLogger, L"Decode: Error d2i_OCSP_RESPONSE", kInvalidResponse);
    }
    try {
        Parse(resp);
    } catch (...) {
        OCSP_RESPONSE_free(resp);
        ERR_clear_error();
        throw;
    }
    OCSP_RESPONSE_free(resp);
}

void OcspResponse::Parse(OCSP_RESPONSE* pResp) {
    if (pResp == nullptr) Fail(m_pLogger, L"Parse: pResp is NULL", kBadParameter, L"pResp=NULL");
    m_eStatus = OCSP_response_status(pResp);
    // An error status such as tryLater (3) carries no answers. Decoding then succeeds with the
    // other fields as Reset left them, and Verify refuses the response by its status.
    if (m_eStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL) return;
    BasicPtr basic(OCSP_response_get1_basic(pResp));
    if (!basic) Fail(m_pLogger, L"Parse: Error OCSP_response_get1_basic", kInvalidResponse);
    ParseBasic(basic.get());
}

// The caller keeps ownership of bs, and the get0 results below point into it.
void OcspResponse::ParseBasic(OCSP_BASICRESP* bs) {
    const OCSP_RESPDATA* data = OCSP_resp_get0_respdata(bs);
    if (data == nullptr) Fail(m_pLogger, L"Parse: pRespData is NULL", kInvalidResponse);
    if (!ReadResponseVersion(data, m_nVersion)) Fail(m_pLogger, L"Parse: pRespData is NULL", kInvalidResponse);

    const ASN1_GENERALIZEDTIME* producedAt = OCSP_resp_get0_produced_at(bs);
    if (producedAt == nullptr)
        Fail(m_pLogger, L"Parse: Bad producedAt", kResponseUnparsable, L"pRespData->producetAt=NULL");
    // An unreadable time is kept as -1 and not refused here; VerifyAt turns such a value away if
    // it is passed on.
    m_dtProducedAt = TimeOf(producedAt);

    const X509_ALGOR* alg = OCSP_resp_get0_tbs_sigalg(bs);
    const ASN1_OBJECT* algObj = nullptr;
    if (alg != nullptr) X509_ALGOR_get0(&algObj, nullptr, nullptr, alg);
    m_nSignatureAlgorithm = algObj ? OBJ_obj2nid(algObj) : NID_undef;
    if (m_nSignatureAlgorithm == NID_undef)
        Fail(m_pLogger, L"Parse: Parsing signature algorithm failed.", kAlgorithmNotSupported);

    const ASN1_OCTET_STRING* keyId = nullptr;
    const X509_NAME* name = nullptr;
    // A responder identifies itself by its subject name or by the SHA-1 hash of its public key;
    // the branches below follow whichever is set.
    if (OCSP_resp_get0_id(bs, &keyId, &name) != 1 || (keyId == nullptr && name == nullptr))
        Fail(m_pLogger, L"Parse: Bad responderId", kResponseUnparsable, L"pRespData->responderId=NULL");

    const STACK_OF(X509)* certs = OCSP_resp_get0_certs(bs);
    X509* found = nullptr;
    if (name != nullptr) {
        char* text = QOR_X509Name_Print(const_cast<X509_NAME*>(name), "UTF-8", 0);
        if (text == nullptr) Fail(m_pLogger, L"Parse: Error OCSP_RESPID_NAME", kResponseUnparsable);
        const std::wstring wide = Utils::MultiByte2WideChar(text, "UTF-8");
        std::free(text);
        m_ResponderId.m_wszName.append(wide.c_str());
        found = X509_find_by_subject(const_cast<STACK_OF(X509)*>(certs), const_cast<X509_NAME*>(name));
    } else {
        // The stored id is the whole DER element, not the bare hash: 20 hash bytes give n = 22,
        // the header 04 14 and then the hash. The first call only measures, the second writes.
        const int n = i2d_ASN1_OCTET_STRING(keyId, nullptr);
        if (n <= 0) Fail(m_pLogger, L"Parse: Error OCSP_RESPID_KEY", kResponseUnparsable);
        m_ResponderId.m_aKeyHash.SetSize(static_cast<size_t>(n));
        unsigned char* p = m_ResponderId.m_aKeyHash.GetData();
        if (i2d_ASN1_OCTET_STRING(keyId, &p) != n)
            Fail(m_pLogger, L"Parse: Encode OCSP_RESPID_KEY failed", kResponseUnparsable);
        // The comparison below reads 20 bytes from keyId, so any other length must be refused
        // before it.
        if (ASN1_STRING_length(keyId) != SHA_DIGEST_LENGTH)
            Fail(m_pLogger, L"Parse: Incorrect length of responder's key hash", kResponseUnparsable);
        // sk_X509_num gives -1 for a null stack, so a response without certificates skips the
        // loop.
        for (int i = 0; i < sk_X509_num(certs) && found == nullptr; ++i) {
            X509* candidate = sk_X509_value(certs, i);
            unsigned char digest[SHA_DIGEST_LENGTH];
            unsigned int len = 0;
            if (X509_pubkey_digest(candidate, EVP_sha1(), digest, &len) == 1 && len == SHA_DIGEST_LENGTH &&
                std::memcmp(digest, ASN1_STRING_get0_data(keyId), SHA_DIGEST_LENGTH) == 0)
                found = candidate;
        }
    }
    // Finding no certificate is not an error: the signer need not be sent along, and
    // m_pResponderCert then stays null.
    if (found != nullptr) m_pResponderCert = new OcspCertificate(found);

    const int count = OCSP_resp_count(bs);
    for (int i = 0; i < count; ++i) {
        OCSP_SINGLERESP* single = OCSP_resp_get0(bs, i);
        if (single == nullptr) Fail(m_pLogger, L"Parse: Error OCSP_resp_get0", kResponseUnparsable);
        // One unreadable answer throws and so fails the whole Decode.
        m_vSingleResponses.Add(OcspSingleResponse(single));
    }
}

// Decodes the kept bytes afresh, as Decode keeps no OpenSSL structure. The caller owns the result,
// which does not depend on resp.
OCSP_BASICRESP* OcspResponse::DecodeBasic() const {
    const unsigned char* p = m_aResponse.GetData();
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(m_aResponse.GetSize()));
    if (resp == nullptr) {
        ERR_clear_error();
        Fail(m_pLogger, L"GetBasicResponse: Error d2i_OCSP_RESPONSE", kAsn1DecodingError);
    }
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(resp);
    OCSP_RESPONSE_free(resp);
    if (basic == nullptr) {
        ERR_clear_error();
        Fail(m_pLogger, L"GetBasicResponse: Error OCSP_response_get1_basic", kAsn1DecodingError);
    }
    return basic;
}

OcspArray<unsigned char> OcspResponse::GetBasicResponse() const {
    if (m_aResponse.IsEmpty()) return OcspArray<unsigned char>();
    BasicPtr basic(DecodeBasic());
    const int n = i2d_OCSP_BASICRESP(basic.get(), nullptr);
    if (n <= 0) Fail(m_pLogger, L"GetBasicResponse: Error i2d_OCSP_BASICRESP(nLen<=0)", kAsn1EncodingError);
    OcspArray<unsigned char> der(static_cast<size_t>(n));
    // i2d moves p past the bytes it writes, so a separate pointer is used; a length other than the
    // measured one is refused.
    unsigned char* p = der.GetData();
    if (i2d_OCSP_BASICRESP(basic.get(), &p) != n)
        Fail(m_pLogger, L"GetBasicResponse: Error i2d_OCSP_BASICRESP", kAsn1EncodingError);
    return der;
}

void OcspResponse::Verify(OcspVector<OcspCertificate>* pTrustList) {
    // Time 0 makes VerifySignature use the clock. Afterwards a single answer outside its window,
    // with five minutes of tolerance, fails the whole response.
    VerifySignature(pTrustList, 0);
    for (size_t i = 0; i < m_vSingleResponses.GetSize(); ++i) m_vSingleResponses.GetAt(i).CheckValidity(300);
}

void OcspResponse::VerifyAt(OcspVector<OcspCertificate>* pTrustList, time_t at) {
    // A time that could not be read (or none) must not stand for the clock.
    if (at <= 0) Fail(m_pLogger, L"VerifyAt: no time to verify at", kResponseNotTimeValid);
    // The answers' own time windows are not tested on this path, since CheckValidity compares them
    // with the present clock.
    VerifySignature(pTrustList, at);
}

void OcspResponse::VerifySignature(OcspVector<OcspCertificate>* pTrustList, time_t at) {
    if (m_pLogger->IsDebug()) m_pLogger->Debug(L"Verify OCSP response...");
    if (m_eStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        Fail(m_pLogger, L"Verify: m_eStatus!=ocspRespStatusSuccessful", kInvalidResponseStatus);
    if (m_aResponse.IsEmpty()) Fail(m_pLogger, L"Verify: m_aResponse is empty", kNoResponsePresent);
    if (m_vSingleResponses.IsEmpty()) Fail(m_pLogger, L"Verify: m_vSingleResponses is empty", kNoResponsePresent);
    // Without trusted certificates any certificate the response carries
    // could vouch for it: refuse instead of checking the signature alone.
    if (pTrustList == nullptr || pTrustList->IsEmpty())
        Fail(m_pLogger, L"Verify: no trusted certificates", kResponseVerificationError);

    // The stack only borrows the certificates, as sk_X509_push takes no reference. It is therefore
    // freed with sk_X509_free, which leaves its elements alone, and pTrustList must keep them
    // alive during the call.
    STACK_OF(X509)* stack = sk_X509_new_null();
    X509_STORE* store = nullptr;
    OCSP_BASICRESP* basic = nullptr;
    try {
        if (stack == nullptr) OcspException::Throw(kOutOfMemory, nullptr);
        OcspIterator<OcspCertificate>* it = pTrustList->GetIterator();
        while (it->HasNext()) {
            const OcspCertificate& cert = it->GetNext();
            if (cert.m_pX509 == nullptr)
                Fail(m_pLogger, L"Verify: CA certificate is NULL.", kInternalError, L"pCACertX509=NULL");
            if (sk_X509_push(stack, cert.m_pX509) <= 0) OcspException::Throw(kOutOfMemory, nullptr);
        }
        store = X509_STORE_new();
        if (store == nullptr) {
            DumpErrors(m_pLogger, "Verify: Error X509_STORE_new");
            OcspException::Throw(kInternalError, L"pCACertsX509Store=NULL");
        }
        for (int i = 0; i < sk_X509_num(stack); ++i) {
            X509* cert = sk_X509_value(stack, i);
            if (X509_STORE_add_cert(store, cert) != 1) {
                // The same certificate may stand in the trust list twice. That error is passed
                // over and removed from the queue; any other ends the check.
                const unsigned long err = ERR_peek_last_error();
                if (ERR_GET_REASON(err) != X509_R_CERT_ALREADY_IN_HASH_TABLE) {
                    DumpErrors(m_pLogger, "Verify: Error X509_STORE_add_cert");
                    OcspException::Throw(kInternalError, nullptr);
                }
                ERR_clear_error();
            }
            if (m_pLogger->IsDebug()) {
                char* subject = X509_NAME_oneline(X509_get_subject_name(cert), nullptr, 0);
                const std::wstring wide = Utils::MultiByte2WideChar(subject ? subject : "", "UTF-8");
                m_pLogger->DebugFormat(L"certificate CA: SN=%li '%ls'", ASN1_INTEGER_get(X509_get0_serialNumber(cert)),
                                       wide.c_str());
                OPENSSL_free(subject);
            }
        }
        // The responder's certificate and its chain are judged at `at` when
        // given (the moment the response speaks for), at the clock otherwise.
        if (at > 0) X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), at);
        const OcspArray<unsigned char> der = GetBasicResponse();
        if (der.IsEmpty()) Fail(m_pLogger, L"Verify: GetBasicResponse() is empty", kInternalError);
        const unsigned char* p = der.GetData();
        basic = d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(der.GetSize()));
        if (basic == nullptr) {
            ERR_clear_error();
            Fail(m_pLogger, L"Verify: Error d2i_OCSP_BASICRESP", kAsn1DecodingError);
        }
        // A trusted certificate may have signed the response without
        // sending itself along (a CA answering for its own certificates):
        // offer the trusted certificates as signers, whose chain and
        // authority for the certificates asked about are checked as for
        // any other.
        if (OCSP_basic_verify(basic, stack, store, 0) <= 0) {
            // Read before DumpErrors empties the queue. A signature that does not match becomes
            // kInvalidSignature; other causes, such as an untrusted chain, become
            // kResponseVerificationError.
            const int reason = ERR_GET_REASON(ERR_peek_last_error());
            DumpErrors(m_pLogger, "Verify: Error OCSP_basic_verify");
            OcspException::Throw(reason == OCSP_R_SIGNATURE_FAILURE ? kInvalidSignature : kResponseVerificationError,
                                 nullptr);
        }
    } catch (...) {
        sk_X509_free(stack);
        X509_STORE_free(store);
        OCSP_BASICRESP_free(basic);
        ERR_clear_error();
        throw;
    }
    sk_X509_free(stack);
    X509_STORE_free(store);
    OCSP_BASICRESP_free(basic);
}

const OcspSingleResponse& OcspResponse::FindAuthorisedSingleResponse(const OcspCertificate& cert,
                                                                     const OcspCertificate& issuer) const {
    if (cert.m_pX509 == nullptr || issuer.m_pX509 == nullptr) OcspException::Throw(kBadParameter, nullptr);
    if (m_eStatus != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        Fail(m_pLogger, L"FindAuthorisedSingleResponse: response not successful", kInvalidResponseStatus);
    // The first answer that names the certificate is taken, and index keeps its place for the
    // return.
    size_t index = 0;
    bool named = false;
    for (; index < m_vSingleResponses.GetSize(); ++index) {
        if (m_vSingleResponses.GetAt(index).Names(cert, issuer)) {
            named = true;
            break;
        }
    }
    if (!named) Fail(m_pLogger, L"FindAuthorisedSingleResponse: no single response for the certificate", kOutOfBounds);

    // The signer is found by the responder id among the embedded
    // certificates and the issuer, as a verifier would find it.
    BasicPtr basic(DecodeBasic());
    STACK_OF(X509)* extra = sk_X509_new_null();
    if (extra == nullptr || sk_X509_push(extra, issuer.m_pX509) <= 0) {
        sk_X509_free(extra);
        OcspException::Throw(kOutOfMemory, nullptr);
    }
    X509* signer = nullptr;
    // This only looks the certificate up and does not check the response's signature. The signer
    // is lent by basic or by issuer, so it is used only while basic lives.
    const bool haveSigner = OCSP_resp_get0_signer(basic.get(), &signer, extra) == 1 && signer != nullptr;
    bool authorised = false;
    if (haveSigner) {
        if (X509_cmp(signer, issuer.m_pX509) == 0) {
            authorised = true;
        } else if (X509_check_issued(issuer.m_pX509, signer) == X509_V_OK) {
            // A delegated responder: issued and signed by the issuer, and
            // marked for OCSP signing.
            EVP_PKEY* key = X509_get0_pubkey(issuer.m_pX509);
            // X509_check_issued compares names and extensions but not the signature, so the
            // issuer's key is applied here.
            const bool signedByIssuer = key != nullptr && X509_verify(signer, key) == 1;
            // The flag test is essential: for a certificate without the extended key usage
            // extension OpenSSL reports every usage as set, and the second test alone would pass.
            const bool ocspSigning = (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) != 0 &&
                                     (X509_get_extended_key_usage(signer) & XKU_OCSP_SIGN) != 0;
            authorised = signedByIssuer && ocspSigning;
        }
    }
    sk_X509_free(extra);
    ERR_clear_error();
    if (!authorised)
        Fail(m_pLogger, L"FindAuthorisedSingleResponse: the signer is not authorised for the issuer",
             kResponseVerificationError);
    // The reference points into m_vSingleResponses, so it must not be used after the next Decode,
    // Reset or assignment.
    return m_vSingleResponses.GetAt(index);
}

StlString OcspResponse::GetStatusString() const { return StlString(OCSP_response_status_str(m_eStatus)); }

StlString OcspResponse::GetSignatureAlgorithmName() const {
    const char* name = OBJ_nid2ln(m_nSignatureAlgorithm);
    return StlString(name ? name : "");
}

// Covers the response bytes as received, outer wrapper included, not the output of
// GetBasicResponse.
OcspArray<unsigned char> OcspResponse::GetSHA1Hash() const {
    OcspHash hash(OcspHash::ocspHashSHA1);
    hash.Update(m_aResponse);
    OcspArray<unsigned char> out;
    hash.Finish(out);
    return out;
}

StlString OcspResponse::GetSHA1HashHex() const {
    const OcspArray<unsigned char> digest = GetSHA1Hash();
    return StlString(Utils::Bin2HexStr(digest.GetData(), digest.GetSize(), 1, nullptr).c_str());
}

// Compares the encoded bytes, not the parsed fields, so two objects that hold no response are
// equal.
int OcspResponse::Equals(const OcspResponse& other) const {
    if (&other == this) return 1;
    return m_aResponse == other.m_aResponse ? 1 : 0;
}

}  // namespace QOROcsp2Lib
