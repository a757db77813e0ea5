// Pieces shared by the checks of a signer's time-stamps: their order by
// generation time, the chain a check builds kept in its record, and what a
// search over several time-stamps remembers of a failed attempt.
#pragma once

#include <algorithm>
#include <vector>

#include <openssl/cms.h>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptLogger.h"
#include "qorcrypt2/cms/TimeStampAttribute.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorocsp2/OcspException.h"
#include "qortsp2/TspException.h"

namespace QORCrypt2Lib {

// The attributes, earliest token first (equal times keep their order).
inline std::vector<const TimeStampAttribute*> ByGenerationTime(const qorstd::QORVector<TimeStampAttribute>& list) {
    std::vector<const TimeStampAttribute*> ordered;
    for (size_t i = 0; i < list.GetSize(); ++i) ordered.push_back(&list[i]);
    std::stable_sort(ordered.begin(), ordered.end(), [](const TimeStampAttribute* a, const TimeStampAttribute* b) {
        return TimeStampAttribute::CompareByTime(a, b) < 0;
    });
    return ordered;
}

// Runs `check(&chain)` and hands the chain it built, if any, to `data`
// (which keeps a copy), whether the check passed or not.
template <class F>
void KeepChain(VerificationData* data, F&& check) {
    X509Chain* chain = nullptr;
    try {
        check(&chain);
    } catch (...) {
        data->SetChain(chain);
        delete chain;
        throw;
    }
    data->SetChain(chain);
    delete chain;
}

// What a search over several signature time-stamps remembers of the last
// attempt that failed, and how that failure leaves when none verified: a
// library error (or an unknown one) as TimeStampException, a time-stamp
// client error as its own exception, an OCSP error as
// TimeStampOcspException.
class RememberedFailure {
public:
    RememberedFailure() : m_bAny(false), m_nCode(0), m_eOrigin(fromLibrary) {}

    // To be called inside a catch block; replaces what was remembered.
    void Remember() {
        m_bAny = true;
        try {
            throw;
        } catch (const QORTsp2Lib::TspException& e) {
            Keep(e.GetErrorCode(), e.GetDetail(), fromTsp);
        } catch (const QOROcsp2Lib::OcspException& e) {
            Keep(e.GetErrorCode(), e.GetDetail(), fromOcsp);
        } catch (const qorstd::QORException& e) {
            Keep(e.GetErrorNumber(), e.GetErrorMessage().c_str(), fromLibrary);
        } catch (...) {
            Keep(CryptException::Internal, L"", fromLibrary);
        }
    }

    void ThrowIfAny() const {
        if (!m_bAny) return;
        if (m_eOrigin == fromTsp) QORTsp2Lib::TspException::Throw(m_nCode, m_sText.c_str());
        if (m_eOrigin == fromOcsp) throw TimeStampOcspException(nullptr, m_nCode, m_sText.c_str());
        throw TimeStampException(nullptr, m_nCode, m_sText.c_str());
    }

private:
    enum Origin { fromLibrary, fromTsp, fromOcsp };
    void Keep(int code, const wchar_t* text, Origin origin) {
        m_nCode = code;
        m_sText = qorstd::QORStringW(text);
        m_eOrigin = origin;
    }

    bool m_bAny;
    int m_nCode;
    qorstd::QORStringW m_sText;
    Origin m_eOrigin;
};

// Tries the time-stamps latest first, passing over those without a value,
// until `attempt(attribute)` returns normally, and returns that attribute.
// When none verifies, the failure of the earliest one tried leaves as
// RememberedFailure says; null when there was none to try.
template <class F>
const TimeStampAttribute* FirstVerifiedLatestFirst(const qorstd::QORVector<TimeStampAttribute>& list, F&& attempt) {
    const std::vector<const TimeStampAttribute*> ordered = ByGenerationTime(list);
    RememberedFailure failure;
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        if ((*it)->GetValue().IsEmpty()) continue;
        try {
            attempt(**it);
            return *it;
        } catch (...) {
            failure.Remember();
        }
    }
    failure.ThrowIfAny();
    return nullptr;
}

// The signature value of a signer info, what its time-stamps cover; InvalidSignature
// after `failText` when there is none.
inline qorstd::QORArray<unsigned char> SignatureValueOf(const CMS_SignerInfo* signer, const CryptLogger* log,
                                                        const wchar_t* failText) {
    const ASN1_OCTET_STRING* value =
        signer != nullptr ? CMS_SignerInfo_get0_signature(const_cast<CMS_SignerInfo*>(signer)) : nullptr;
    if (value == nullptr || ASN1_STRING_length(value) < 1) {
        if (log != nullptr && log->IsError()) log->Error(failText);
        CryptException::Throw(CryptException::InvalidSignature, L"");
    }
    return qorstd::QORArray<unsigned char>(ASN1_STRING_get0_data(value),
                                           static_cast<size_t>(ASN1_STRING_length(value)));
}

}  // namespace QORCrypt2Lib
