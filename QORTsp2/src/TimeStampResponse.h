// The authority's TimeStampResp: status, failure information, a description
// for the log and the token when the reply carries one.
#pragma once

#include <openssl/asn1.h>

#include "qortsp2/TimeStampToken.h"
#include "qortsp2/TspContainers.h"

namespace QORTsp2Lib {

// Couples a reply's status with its failure reason; TspClient reads both when it refuses a reply.
class TimeStampStatusInfo {
public:
    // Values are the PKIStatus numbers of RFC 3161. TspClient goes on to the token only for 0 and
    // 1; 2 to 5 end in kInvalidResponseStatus.
    enum tspStatusInfo {
        PKIS_granted = 0,
        PKIS_grantedWithMods = 1,
        PKIS_rejection = 2,
        PKIS_waiting = 3,
        PKIS_revocationWarning = 4,
        PKIS_revocationNotification = 5
    };
    // Values are bit positions in the PKIFailureInfo BIT STRING, not consecutive codes, hence the
    // gaps.
    enum tspFailureInfo {
        PKIFI_badAlg = 0,
        PKIFI_badRequest = 2,
        PKIFI_badDataFormat = 5,
        PKIFI_timeNotAvailable = 14,
        PKIFI_unacceptedPolicy = 15,
        PKIFI_unacceptedExtension = 16,
        PKIFI_addInfoNotAvailable = 17,
        PKIFI_systemFailure = 25
    };

    TimeStampStatusInfo() { Reset(); }
    // There is no value for "no failure": a cleared object reads badAlg because that is 0, so
    // m_eFailureInfo means something only beside a status that is not granted.
    void Reset() {
        m_eStatus = PKIS_granted;
        m_szStatusString.clear();
        m_eFailureInfo = PKIFI_badAlg;
    }

    tspStatusInfo m_eStatus;
    StlString m_szStatusString;
    tspFailureInfo m_eFailureInfo;
};

class TimeStampResponse {
public:
    TimeStampResponse() {}
    virtual ~TimeStampResponse() {}

    void Decode(TspArray<unsigned char>& der);

    TimeStampStatusInfo::tspStatusInfo ConvertStatusInfo(long status) const;
    TimeStampStatusInfo::tspFailureInfo ConvertFailureInfo(ASN1_BIT_STRING* bits) const;
    static StlString GetPKIStatusDescription(TimeStampStatusInfo::tspStatusInfo status);
    static StlString GetPKIFailureDescription(TimeStampStatusInfo::tspFailureInfo failure);

    TimeStampToken m_Token;
    TimeStampStatusInfo m_StatusInfo;
    StlString m_szDescription;
};

}  // namespace QORTsp2Lib
