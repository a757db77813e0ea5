// Verification of the signature objects and their entry into a
// proof-of-existence store.
#include "PadesHelpers.h"
#include "PadesUtils.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/cms/VerifierTimeStamp.h"
#include "qorcrypt2/x509/X509Chain.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/Signature.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

namespace {

// Verification needs a CAdES verifier: without one nothing would be
// checked, and that must not read as a valid signature. Each check works on
// its own copy of the caller's settings (it sets the signature's reference
// time in it): the caller's verifier is the same when the check returns,
// so one verification never changes the next.
QORCrypt2Lib::VerifierCades RequireVerifierCades(const VerifierPades& verifier) {
    QORCrypt2Lib::VerifierCades* cades = verifier.GetVerifierCades();
    if (cades == nullptr) PadesException::Throw(kInvalidParameter, L"verifier.GetVerifierCades() == null");
    return *cades;
}

void RequireStore(const QORCrypt2Lib::ValidationDataStore* store) {
    if (store == nullptr) PadesException::Throw(kInvalidParameter, L"pStore == null");
}

// The signature value of signer info 0; null when the CMS has no signer.
template <class Cms>
const qorstd::QORArray<unsigned char>* FirstSignatureValue(const Cms* cms) {
    if (cms == nullptr || cms->GetSignerInfoCount() == 0) return nullptr;
    return &cms->GetSignerInfo(0)->m_aSignature;
}

const wchar_t* const kUnsupportedType = L"Nepodporovan\u00fd typ podpisu";
const char* const kSigningTimeOid = "1.2.840.113549.1.9.5";

// The field's /SubFilter as a name; empty when it is missing or not a name.
qorstd::QORStringW SubFilterOf(const QORPDFCoreLib::PDFSignatureInfo* info) {
    try {
        return qorstd::QORStringW(info->GetSignatureDictionary()
                                      ->GetDictEntryValue<QORPDFCoreLib::PDFName, QORPDFCoreLib::QORStringW>(
                                          QORPDFCoreLib::QORStringW(L"SubFilter"))
                                      .c_str());
    } catch (const qorstd::QORException&) {
        return qorstd::QORStringW();
    }
}

// The digest of the field's signed bytes with the signer's digest
// algorithm, computed in place over the document's bytes.
qorstd::QORArray<unsigned char> SignedBytesDigest(const QORPDFCoreLib::PDFSignatureInfo* info,
                                                  const QORCrypt2Lib::SignedCms::SignerInfo& signer) {
    const QORCrypt2Lib::CryptHash::cptHashAlgorithm algorithm =
        QORCrypt2Lib::CryptHash::GetHashAlgorithmByNID(signer.m_nHashAlgorithm);
    return info->DigestSignedBytes(QORCrypt2Lib::CryptHash::GetHashAlgorithmName(algorithm).c_str());
}

// The digest of the field's signed bytes with the token's imprint
// algorithm, computed in place; empty for an algorithm outside SHA-1 to
// SHA-512, which the time-stamp verifier then refuses.
qorstd::QORArray<unsigned char> TokenDigest(const QORPDFCoreLib::PDFSignatureInfo* info,
                                            const QORTsp2Lib::TspTimeStamp& token) {
    const int algorithm = static_cast<int>(token.GetMessageImprint().m_eHashAlg);
    if (algorithm < 1 || algorithm > 5) return qorstd::QORArray<unsigned char>();
    return info->DigestSignedBytes(
        QORCrypt2Lib::CryptHash::GetHashAlgorithmName(static_cast<QORCrypt2Lib::CryptHash::cptHashAlgorithm>(algorithm))
            .c_str());
}

// Whether the policy mandates the signed attribute oid anywhere in its rules.
bool PolicyMandatesSignedAttribute(const QORCrypt2Lib::SignaturePolicy& policy, const char* oid) {
    const QORCrypt2Lib::SignatureValidationPolicy& rules = policy.GetSignatureValidationPolicy();
    auto listed = [oid](const QORCrypt2Lib::CommonRules& common) {
        const QORCrypt2Lib::SignerRules* signer = common.GetSignerRules();
        if (signer == nullptr) return false;
        const qorstd::QORVector<qorstd::QORString>& mandated = signer->GetMandatedSignedAttr();
        for (size_t i = 0; i < mandated.GetSize(); ++i)
            if (mandated[i] == oid) return true;
        return false;
    };
    if (listed(rules.GetCommonRules())) return true;
    const qorstd::QORVector<QORCrypt2Lib::CommitmentRule>& commitments = rules.GetCommitmentRules();
    for (size_t i = 0; i < commitments.GetSize(); ++i)
        if (listed(commitments[i])) return true;
    return false;
}

// The one signer info of a PAdES-BES CMS; kSignatureTypeNotSupported for none
// or several.
template <class Cms>
typename Cms::SignerInfo& SoleSigner(Cms* cms, const PadesLogger& log) {
    if (cms == nullptr) PadesException::Throw(kInvalidParameter, L"_signedCades == null");
    const unsigned long count = cms->GetSignerInfoCount();
    if (count != 1) {
        log.Log().ErrorFormat(L"PAdES-BES/EPES: Bad SignerInfo count (%u)", static_cast<unsigned>(count));
        PadesException::Throw(kSignatureTypeNotSupported, L"");
    }
    return static_cast<typename Cms::SignerInfo&>(*cms->GetSignerInfo(0));
}

void LogProfile(const PadesLogger& log, const QORCrypt2Lib::SignedCades::SignerInfo& signer) {
    if (!log.Log().IsDebug()) return;
    log.Log().Debug(signer.HasSignaturePolicy() ? L"Signature profile: PAdES-EPES" : L"Signature profile: PAdES-BES");
    const qorstd::QORString name = signer.GetHashAlgorithmName();
    log.Log().DebugFormat(L"Hash Algorithm: %ls", Utils::MultiByte2WideChar(name.c_str(), "UTF-8").c_str());
}

}  // namespace

void Signature::Verify(const VerifierPades&, long& time) {
    _verificationTime = time;
    if (m_signatureInfo == nullptr) PadesException::Throw(kInvalidParameter, L"_signatureInfo == null");
    if (!m_signatureInfo->CoversWholeRevision()) PadesException::Throw(kWholeRevisionNotCovered, L"");
}

void Signature::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options) {
    if (options & cptUpdatePOEValidationData) Helpers::UpdatePOEWithValidationData(store, _coveredValidationData, time);
}

template <class T>
void SignaturePadesBESBase<T>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time,
                                             cptUpdatePOEOptions options) {
    Signature::UpdatePOEInfo(store, time, options);
    if (!(options & cptUpdatePOESignature)) return;
    RequireStore(store);
    if (const qorstd::QORArray<unsigned char>* value = FirstSignatureValue(_signedCades)) store->AddHash(value, time);
}

void SignatureDocTimeStamp::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time,
                                          cptUpdatePOEOptions options) {
    Signature::UpdatePOEInfo(store, time, options);
    if (!(options & cptUpdatePOESignature)) return;
    RequireStore(store);
    if (_timeStamp != nullptr) store->AddArchiveTimeStamp(_timeStamp, time);
}

void SignaturePadesBasic::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time,
                                        cptUpdatePOEOptions options) {
    Signature::UpdatePOEInfo(store, time, options);
    if (!(options & cptUpdatePOESignature) || _signedCms == nullptr) return;
    RequireStore(store);
    for (unsigned long i = 0; i < _signedCms->GetSignerInfoCount(); ++i)
        store->AddHash(&_signedCms->GetSignerInfo(i)->m_aSignature, time);
}

template void SignaturePadesBESBase<QORCrypt2Lib::SignedCades>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long,
                                                                              cptUpdatePOEOptions);
template void SignaturePadesBESBase<QORCrypt2Lib::SignedCades2>::UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore*, long,
                                                                               cptUpdatePOEOptions);

void SignaturePadesBES::Verify(const VerifierPades& verifier, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    Signature::Verify(verifier, time);
    QORCrypt2Lib::SignedCades::SignerInfo& signer = SoleSigner(_signedCades, *m_pLogger);
    LogProfile(*m_pLogger, signer);
    const QORCrypt2Lib::SignedCades::cptCadesType type = signer.GetSignatureTimeStamps().IsEmpty()
                                                             ? QORCrypt2Lib::SignedCades::cptCadesBes
                                                             : QORCrypt2Lib::SignedCades::cptCadesT;
    QORCrypt2Lib::VerifierCades cades = RequireVerifierCades(verifier);
    const qorstd::QORArray<unsigned char> digest = SignedBytesDigest(m_signatureInfo, signer);
    cades.SetVerifyTime(time);
    if (signer.HasSignaturePolicy() && cades.GetVerifySignaturePolicy()) {
        // PAdES carries the signing time in /M, not as a signed attribute.
        QORCrypt2Lib::SignaturePolicyOverrides overrides;
        overrides.m_vSkippedSignedAttributes.Add(qorstd::QORString(kSigningTimeOid));
        overrides.m_nCheckCmsCertificateInfo = 0;
        QORCrypt2Lib::VerifierCades withOverrides(cades);
        withOverrides.SetSignaturePolicyOverrides(&overrides);
        _signedCades->VerifyDigest(withOverrides, digest, type);
        const QORCrypt2Lib::VerificationData* data = signer.GetVerificationData();
        const QORCrypt2Lib::SignaturePolicy* policy = data != nullptr ? data->GetSignaturePolicy() : nullptr;
        if (policy != nullptr && PolicyMandatesSignedAttribute(*policy, kSigningTimeOid) &&
            m_signatureInfo->GetSignatureDictionary()->GetDictEntry(QORPDFCoreLib::QORStringW(L"M")) == nullptr) {
            m_pLogger->Log().Error(
                L"Verify: Required signed attribute signing-time (the M entry in the signature dictionary) is "
                L"missing.");
            QORCrypt2Lib::CryptException::Throw(QORCrypt2Lib::CryptException::AttributeInfoMismatch,
                                                qorstd::QORStringW(L"Signed attribute signing-time is missing"));
        }
    } else {
        _signedCades->VerifyDigest(cades, digest, type);
    }
    // The token's time is the reference time of the next older signature.
    const QORCrypt2Lib::TimeStampVerificationData* stamped = signer.GetTimeStampVerificationData();
    if (stamped != nullptr && stamped->GetTimeStamp() != nullptr)
        time = static_cast<long>(stamped->GetTimeStamp()->GetTime());
}

void SignaturePadesBES::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) {
    m_pLogger->Log().Debug(L"Verify");
    m_pLogger->Log().Error(L"This Verify() method overload is not supported by this class.");
    PadesException::Throw(kOperationNotSupported, L"Unsupported Verify() method overload called");
}

void SignaturePadesBES2::Verify(const VerifierPades& verifier, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    Signature::Verify(verifier, time);
    m_pLogger->Log().Error(L"This Verify() method overload is not supported by this class.");
    PadesException::Throw(kOperationNotSupported, L"Unsupported Verify() method overload called");
}

void SignaturePadesBES2::Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    QORCrypt2Lib::SignedCades2::SignerInfo& signer = SoleSigner(_signedCades, *m_pLogger);
    LogProfile(*m_pLogger, signer);
    RequireStore(store);
    if (!store->GetPOEHash(&signer.m_aSignature, &time)) PadesException::Throw(kPoeNotFound, L"");
    Signature::Verify(verifier, time);
    const QORCrypt2Lib::SignedCades2::cptCadesType type =
        signer.GetSignatureTimeStamps().IsEmpty() ? static_cast<QORCrypt2Lib::SignedCades2::cptCadesType>(1)
                                                  : static_cast<QORCrypt2Lib::SignedCades2::cptCadesType>(2);
    QORCrypt2Lib::VerifierCades cades = RequireVerifierCades(verifier);
    const qorstd::QORArray<unsigned char> digest = SignedBytesDigest(m_signatureInfo, signer);
    cades.SetVerifyTime(time);
    _signedCades->VerifyDigest(digest, cades, store, type);
    const QORCrypt2Lib::TimeStampVerificationData* stamped = signer.GetTimeStampVerificationData();
    if (stamped != nullptr && stamped->GetTimeStamp() != nullptr)
        time = static_cast<long>(stamped->GetTimeStamp()->GetTime());
}

// Checks the token over the field's signed bytes at time, long-term with
// the proof-of-existence data of store when there is one; the chain built
// for the authority goes to chain, and time becomes the token's time.
static void CheckDocumentTimeStamp(const VerifierPades& verifier, const QORPDFCoreLib::PDFSignatureInfo* info,
                                   const QORTsp2Lib::TspTimeStamp& stamp, QORCrypt2Lib::X509Chain** chain, long& time,
                                   const QORCrypt2Lib::ValidationDataStore* store = nullptr) {
    QORCrypt2Lib::VerifierCades cades = RequireVerifierCades(verifier);
    cades.SetVerifyTime(time);
    const QORTsp2Lib::TspTimeStamp token(stamp);
    QORCrypt2Lib::VerifierTimeStamp check(&token);
    const qorstd::QORArray<unsigned char> digest = TokenDigest(info, token);
    bool verified = false;
    if (store != nullptr) {
        // The authority's chain from what the store proves (the document's
        // validation data among it); where that is not enough, from the
        // verifier's own stores as at a given time.
        try {
            check.VerifyDigest(digest, cades, store, chain);
            verified = true;
        } catch (...) {
            if (chain != nullptr) {
                delete *chain;
                *chain = nullptr;
            }
        }
    }
    if (!verified) check.VerifyDigest(digest, cades, static_cast<long*>(nullptr), chain);
    time = static_cast<long>(stamp.GetTime());
}

void SignatureDocTimeStamp::Verify(const VerifierPades& verifier, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    Signature::Verify(verifier, time);
    delete _timeStampChain;
    _timeStampChain = nullptr;
    if (_timeStamp == nullptr) PadesException::Throw(kInvalidParameter, L"_timeStamp == null");
    CheckDocumentTimeStamp(verifier, m_signatureInfo, *_timeStamp, &_timeStampChain, time);
}

void SignatureDocTimeStamp::Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store,
                                   long& time) {
    m_pLogger->Log().Debug(L"Verify");
    RequireStore(store);
    delete _timeStampChain;
    _timeStampChain = nullptr;
    if (_timeStamp == nullptr) PadesException::Throw(kInvalidParameter, L"_timeStamp == null");
    if (!store->GetPOEArchiveTimeStamp(_timeStamp, &time)) PadesException::Throw(kPoeNotFound, L"");
    Signature::Verify(verifier, time);
    // The token is checked at its proof-of-existence time, its authority's
    // chain with the validation data the store proves.
    CheckDocumentTimeStamp(verifier, m_signatureInfo, *_timeStamp, &_timeStampChain, time, store);
}

void SignaturePadesBasic::VerifyChecks() {
    if (m_signatureInfo == nullptr) PadesException::Throw(kInvalidParameter, L"_signatureInfo == null");
    if (_signedCms == nullptr) PadesException::Throw(kInvalidParameter, L"_signedCms == null");
    if (_signedCms->GetSignerInfoCount() == 0) {
        m_pLogger->Log().Error(L"PAdES-Basic: No SignerInfo found");
        PadesException::Throw(kSignatureTypeNotSupported, L"");
    }
}

void SignaturePadesBasic::Verify(const VerifierPades& verifier, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    _verificationTime = time != 0 ? time : Utils::GetCurrentTimeUTC();
    VerifyChecks();
    // As every kind: a signature over part of its revision signs nothing
    // a reader would show.
    if (!m_signatureInfo->CoversWholeRevision()) PadesException::Throw(kWholeRevisionNotCovered, L"");
    QORCrypt2Lib::VerifierCades cades = RequireVerifierCades(verifier);
    cades.SetVerifyTime(_verificationTime);
    if (verifier._verifyPadesBasic == 0) {
        try {
            _signedCms->VerifySignerCertificate(cades);
        } catch (...) {
        }
        PadesException::Throw(kSignatureTypeNotSupported, kUnsupportedType);
    }
    if (SubFilterOf(m_signatureInfo) == L"adbe.pkcs7.detached") {
        // The signed bytes are hashed in place rather than handed over as
        // the detached content: the document is not copied.
        _signedCms->VerifyDigest(cades, SignedBytesDigest(m_signatureInfo, *_signedCms->GetSignerInfo(0)),
                                 static_cast<QORCrypt2Lib::SignedCms::cptCmsType>(0));
    } else {
        _signedCms->Verify(cades, static_cast<QORCrypt2Lib::SignedCms::cptCmsType>(0));
    }
}

void SignaturePadesBasic::Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) {
    m_pLogger->Log().Debug(L"Verify");
    VerifyChecks();
    RequireStore(store);
    if (!store->GetPOEHash(FirstSignatureValue(_signedCms), &time)) PadesException::Throw(kPoeNotFound, L"");
    _verificationTime = time;
    if (!m_signatureInfo->CoversWholeRevision()) PadesException::Throw(kWholeRevisionNotCovered, L"");
    if (const QORCrypt2Lib::VerifierCades* given = verifier.GetVerifierCades()) {
        QORCrypt2Lib::VerifierCades cades(*given);
        cades.SetVerifyTime(time);
        try {
            _signedCms->VerifySignerCertificate(cades);
        } catch (...) {
        }
    }
    PadesException::Throw(kSignatureTypeNotSupported, kUnsupportedType);
}

namespace {
// An entry listed unreadable has no signature to verify: kInvalidSignature
// with what was wrong.
void RefuseUnreadable(const Signature* replaced, const qorstd::QORException* cause) {
    if (replaced == nullptr && cause != nullptr)
        PadesException::Throw(kInvalidSignature, cause->GetErrorMessage().c_str());
    if (replaced == nullptr) PadesException::Throw(kInvalidParameter, L"_signature == null");
    PadesException::Throw(kSignatureNotVerified, L"");
}
}  // namespace

void SignatureError::Verify(const VerifierPades&, long&) { RefuseUnreadable(_signature, _exception); }

void SignatureError::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) {
    RefuseUnreadable(_signature, _exception);
}

void SignatureUnsupported::Verify(const VerifierPades&, long& time) {
    _verificationTime = time != 0 ? time : Utils::GetCurrentTimeUTC();
    PadesException::Throw(kSignatureTypeNotSupported, kUnsupportedType);
}

void SignatureUnsupported::Verify(const VerifierPades&, QORCrypt2Lib::ValidationDataStore*, long&) {
    PadesException::Throw(kSignatureTypeNotSupported, kUnsupportedType);
}

}  // namespace QORPades2Lib
