/*
 * Builds the DER bytes of a timestamp request from a message hash, its algorithm, an optional
 * policy and nonce, and a certificate flag. A caller sets the hash and algorithm, may draw a
 * random nonce with SetNonceWeak, then calls Encode, which leaves the object unchanged. Big
 * numbers are kept as big-endian bytes with a length.
 */
#include "qortsp2/TimeStampRequest.h"

#include <openssl/bn.h>
#include <openssl/rand.h>
#include <openssl/ts.h>

#include "qor_openssl/qor_ts.h"
#include "x509pp/Der.h"

namespace QORTsp2Lib {

namespace {

// Length zero prints as "0", while an OpenSSL failure gives an empty string, so the two stay
// distinct.
StlString PrintBn(const TspBigNumber& n, char* (*print)(const BIGNUM*)) {
    if (n.m_nLength == 0) return StlString("0");
    BIGNUM* bn = BN_bin2bn(n.m_Data, static_cast<int>(n.m_nLength), nullptr);
    if (bn == nullptr) return StlString("");
    char* text = print(bn);
    BN_clear_free(bn);
    if (text == nullptr) return StlString("");
    StlString out(text);
    OPENSSL_free(text);
    return out;
}

}  // namespace

StlString TspBigNumber::ToStringDec() const { return PrintBn(*this, BN_bn2dec); }
StlString TspBigNumber::ToStringHex() const { return PrintBn(*this, BN_bn2hex); }

// Oversized input returns false and keeps the old value. Clearing the whole buffer stops old bytes
// from remaining behind a shorter number.
bool TspBigNumber::Set(const unsigned char* p, size_t n) {
    if (n > MaxBytes) return false;
    std::memset(m_Data, 0, sizeof m_Data);
    if (n != 0) std::memcpy(m_Data, p, n);
    m_nLength = static_cast<unsigned int>(n);
    return true;
}

TimeStampRequest::TimeStampRequest() : m_eHashAlg(TspHash::tspHashNone), m_bCertReq(1) { Reset(); }

TimeStampRequest::~TimeStampRequest() {}

void TimeStampRequest::Reset() {
    m_eHashAlg = TspHash::tspHashNone;
    m_aHashedMessage.RemoveAll();
    m_Nonce = TspBigNumber();
    m_szPolicyId.clear();
    m_bCertReq = 1;
}

void TimeStampRequest::SetNonceWeak() {
    unsigned char buf[TspBigNumber::MaxBytes] = {0};
    if (RAND_bytes(buf, 8) != 1) TspException::Throw(kInternalError, L"RAND_bytes failed");
    // Bytes 00 A1 ... become 01 A1 ..., so the number keeps eight significant bytes instead of
    // losing a leading zero when encoded.
    if (buf[0] == 0) buf[0] = 1;
    m_Nonce.Set(buf, 8);
}

TspArray<unsigned char> TimeStampRequest::Encode() const {
    if (m_aHashedMessage.IsEmpty() || m_eHashAlg == TspHash::tspHashNone) TspException::Throw(kBadParameter, nullptr);
    const StlString name = TspHash::GetHashAlgorithmName(m_eHashAlg);
    BIGNUM* nonce = nullptr;
    // A nonce of length zero is left out of the request by passing null.
    if (m_Nonce.m_nLength != 0) {
        nonce = BN_bin2bn(m_Nonce.m_Data, static_cast<int>(m_Nonce.m_nLength), nullptr);
        if (nonce == nullptr) TspException::Throw(kAsn1EncodingError, nullptr);
    }
    TS_REQ* req =
        QOR_TS_CreateRequestFromHash(m_aHashedMessage.GetData(), m_aHashedMessage.GetSize(), name.c_str(),
                                     m_szPolicyId.empty() ? nullptr : m_szPolicyId.c_str(), nonce, m_bCertReq);
    BN_free(nonce);
    if (req == nullptr) TspException::Throw(kAsn1EncodingError, nullptr);
    TspArray<unsigned char> out;
    x509pp::DerResult r;
    // If encoding throws, nothing else owns the raw request, so it is freed before the exception
    // travels on.
    try {
        r = x509pp::EncodeDer(i2d_TS_REQ, req, out);
    } catch (...) {
        TS_REQ_free(req);
        throw;
    }
    TS_REQ_free(req);
    if (r == x509pp::DerResult::Mismatch) TspException::Throw(kAsn1EncodingError, nullptr);
    return out;
}

}  // namespace QORTsp2Lib
