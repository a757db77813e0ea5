/*
 * Turns the DER reply of a timestamp authority into a status, a readable description and a token.
 * Decode clears the old results, parses the reply, checks the status and failure codes through the
 * Convert methods, and stores them before it decodes the token. A rejection is not an exception
 * here: callers must read the status, whereas malformed input or unknown codes throw.
 */
#include "TimeStampResponse.h"

#include <string>

#include <openssl/cms.h>

#include "qor_openssl/qor_ts.h"
#include "x509pp/Der.h"

namespace QORTsp2Lib {

namespace {

// Bit positions in the failure bit string, which are also cast directly to tspFailureInfo.
// Ascending order decides which bit wins when several are set.
const int kFailureBits[] = {0, 2, 5, 14, 15, 16, 17, 25};

// Owns the parsed reply and the two values read from it, so the throws in Decode do not leak them.
struct ResponseScope {
    QOR_TS_RESP* resp = nullptr;
    ASN1_BIT_STRING* bits = nullptr;
    char* text = nullptr;
    ~ResponseScope() {
        OPENSSL_free(text);
        ASN1_BIT_STRING_free(bits);
        QOR_TS_RESP_free(resp);
    }
};

}  // namespace

// Accepts 0 to 5, the same range that GetPKIStatusDescription has names for; 6 or -1 throws.
TimeStampStatusInfo::tspStatusInfo TimeStampResponse::ConvertStatusInfo(long status) const {
    if (status < 0 || status > 5) TspException::Throw(kUnexpectedResponse, nullptr);
    return static_cast<TimeStampStatusInfo::tspStatusInfo>(status);
}

// Returns the lowest listed bit that is set: with bits 2 and 5 both set, the result is 2. A null
// string, or one with no listed bit, throws.
TimeStampStatusInfo::tspFailureInfo TimeStampResponse::ConvertFailureInfo(ASN1_BIT_STRING* bits) const {
    for (int bit : kFailureBits)
        if (bits != nullptr && ASN1_BIT_STRING_get_bit(bits, bit))
            return static_cast<TimeStampStatusInfo::tspFailureInfo>(bit);
    TspException::Throw(kUnexpectedResponse, nullptr);
}

StlString TimeStampResponse::GetPKIStatusDescription(TimeStampStatusInfo::tspStatusInfo status) {
    static const char* const names[] = {"PKIS_granted", "PKIS_grantedWithMods",   "PKIS_rejection",
                                        "PKIS_waiting", "PKIS_revocationWarning", "PKIS_revocationNotification"};
    const int s = static_cast<int>(status);
    return StlString(s >= 0 && s <= 5 ? names[s] : "");
}

StlString TimeStampResponse::GetPKIFailureDescription(TimeStampStatusInfo::tspFailureInfo failure) {
    switch (failure) {
        case TimeStampStatusInfo::PKIFI_badAlg: return StlString("PKIFI_badAlg");
        case TimeStampStatusInfo::PKIFI_badRequest: return StlString("PKIFI_badRequest");
        case TimeStampStatusInfo::PKIFI_badDataFormat: return StlString("PKIFI_badDataFormat");
        case TimeStampStatusInfo::PKIFI_timeNotAvailable: return StlString("PKIFI_timeNotAvailable");
        case TimeStampStatusInfo::PKIFI_unacceptedPolicy: return StlString("PKIFI_unacceptedPolicy");
        case TimeStampStatusInfo::PKIFI_unacceptedExtension: return StlString("PKIFI_unacceptedExtension");
        case TimeStampStatusInfo::PKIFI_addInfoNotAvailable: return StlString("PKIFI_addInfoNotAvailable");
        case TimeStampStatusInfo::PKIFI_systemFailure: return StlString("PKIFI_systemFailure");
    }
    return StlString("");
}

// The results are reset first, so an empty or unparsable reply cannot leave values from an earlier
// call behind.
void TimeStampResponse::Decode(TspArray<unsigned char>& der) {
    m_Token.Reset();
    m_StatusInfo.Reset();
    m_szDescription.clear();
    if (der.IsEmpty()) TspException::Throw(kResponseSizeMismatch, nullptr);

    ResponseScope s;
    const unsigned char* p = der.GetData();
    s.resp = d2i_QOR_TS_RESP(nullptr, &p, static_cast<long>(der.GetSize()));
    if (s.resp == nullptr) TspException::Throw(kNoTokenPresent, nullptr);
    const long status = QOR_TS_RESP_get_status(s.resp, &s.bits, &s.text);
    const TimeStampStatusInfo::tspStatusInfo st = ConvertStatusInfo(status);
    // This default stays in place for granted replies and for rejections without failure bits, so
    // the failure value alone does not show that something failed.
    TimeStampStatusInfo::tspFailureInfo failure = TimeStampStatusInfo::PKIFI_badAlg;
    StlString statusString;
    bool hasString = false;
    if (st > TimeStampStatusInfo::PKIS_grantedWithMods) {
        if (s.bits != nullptr) failure = ConvertFailureInfo(s.bits);
        if (s.text != nullptr) {
            statusString = s.text;
            hasString = true;
        }
    }
    // Stored only after both conversions succeed, and before the token is decoded, so the status
    // remains readable if token decoding throws.
    m_StatusInfo.m_eStatus = st;
    m_StatusInfo.m_szStatusString = statusString;
    m_StatusInfo.m_eFailureInfo = failure;

    // Status 2 gives text starting "2:PKIS_rejection, ", followed by the failure number and name,
    // then the authority's text or "(null)" if none was taken.
    std::string d = std::to_string(static_cast<int>(st)) + ":" + GetPKIStatusDescription(st).c_str() + ", " +
                    std::to_string(static_cast<int>(failure)) + ": " + GetPKIFailureDescription(failure).c_str() +
                    ", " + (hasString ? statusString.c_str() : "(null)");
    m_szDescription = d.c_str();

    // A reply without a token is accepted and leaves m_Token in its reset state.
    if (s.resp->token != nullptr) {
        // The authority's own bytes: re-encoding may reorder the certificates.
        const unsigned char* own = nullptr;
        size_t ownLength = 0;
        // Passes the start of the input again because d2i has moved p past the parsed data.
        if (QOR_TS_RESP_GetTokenBytes(der.GetData(), der.GetSize(), &own, &ownLength) == 0) {
            m_Token.Decode(own, static_cast<unsigned int>(ownLength));
            return;
        }
        TspArray<unsigned char> token;
        // Fallback for when the original bytes cannot be located: the parsed token is encoded
        // again, and any result but Ok throws.
        if (x509pp::EncodeDer(i2d_CMS_ContentInfo, s.resp->token, token) != x509pp::DerResult::Ok)
            TspException::Throw(kAsn1DecodingError, nullptr);
        m_Token.Decode(token);
    }
}

}  // namespace QORTsp2Lib
