// Verification of every signature of a document, newest first, and the
// handling of a signature that fails.
#include <memory>

#include "PadesHelpers.h"
#include "PadesUtils.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/ValidationDataStore.h"
#include "qorcrypt2/cms/Verifier.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspException.h"
#include "qorocsp2/OcspResponse.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/SignedPdf.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspException.h"

namespace QORPades2Lib {

namespace {

QORCrypt2Lib::VerifierCades& RequireVerifierWithPolicy(const VerifierPades& verifier) {
    QORCrypt2Lib::VerifierCades* cades = verifier.GetVerifierCades();
    if (cades == nullptr) PadesException::Throw(kInvalidParameter, L"verifier.GetVerifierCades() == NULL");
    if (cades->GetChainPolicy() == nullptr)
        PadesException::Throw(kInvalidParameter, L"verifier.GetVerifierCades()->GetChainPolicy() == NULL");
    return *cades;
}

Signature* RequireEntry(Signature* entry) {
    if (entry == nullptr) PadesException::Throw(kInvalidParameter, L"Required signature is not found.");
    return entry;
}

// The newest signature must reach the end of the file: bytes after it are
// not covered by any signature, unless they only add validation data to the
// document security store (what a long-term signature is).
void RequireWholeDocument(const Signature* newest) {
    const QORPDFCoreLib::PDFSignatureInfo* info = newest->GetSignatureInfo();
    if (info == nullptr) PadesException::Throw(kInvalidParameter, L"signatureInfo == null");
    if (info->CoversWholeDocument(QORPDFCoreLib::PDFSignatureInfo::exactEnd)) return;
    if (!info->CoversWholeDocumentButValidationData()) PadesException::Throw(kWholeDocumentNotCovered, L"");
}

// The entry the whole-document rule is for: the newest signature or
// document time-stamp that could be read and whose range signs its own
// revision. An entry that cannot be read, or that the listing found broken
// (a range that leaves out other bytes than its /Contents or does not cover
// its revision), vouches for nothing, whatever its byte range claims, so it
// never takes the rule over from the signature before it. The count when
// there is none.
unsigned int NewestReadable(const qorstd::QORVector<Signature*>& signatures) {
    for (unsigned int i = static_cast<unsigned int>(signatures.GetSize()); i-- > 0;) {
        const Signature* s = signatures[i];
        const QORPDFCoreLib::PDFSignatureInfo* info = s != nullptr ? s->GetSignatureInfo() : nullptr;
        if (info != nullptr && info->IsBroken()) continue;
        if (Signature::IsPadesBES(s) || Signature::IsPadesBES2(s) || Signature::IsPadesBasic(s) ||
            Signature::IsDocTimeStamp(s))
            return i;
    }
    return static_cast<unsigned int>(signatures.GetSize());
}

// Runs one signature's check; a failure of any component library goes to
// ProcessException, captured as a QORException that leaves again as itself.
template <class Check>
void VerifyOne(SignedPdf& pdf, qorstd::QORVector<Signature*>& signatures, const VerifierPades& verifier,
               unsigned int index, Check&& check) {
    Signature* entry = signatures[index];
    try {
        check(RequireEntry(entry));
    } catch (...) {
        const std::unique_ptr<qorstd::QORException> captured = QORCrypt2Lib::CaptureCurrentException();
        if (captured == nullptr) throw;
        pdf.ProcessException(*captured, verifier, entry, index);
    }
}

}  // namespace

void SignedPdf::Verify(const VerifierPades& verifier, const long& time) {
    m_pPdfLogger->Log().Debug(L"Verify");
    EnumerateSignatures();
    RequireVerifierWithPolicy(verifier);
    const unsigned int count = static_cast<unsigned int>(_signatures.GetSize());
    if (count == 0) return;
    const unsigned int newest = NewestReadable(_signatures);
    // One time for the whole walk: a signature's own time-stamp time becomes
    // the reference time of the signatures older than it.
    long t = time;
    for (unsigned int i = count; i-- > 0;) {
        VerifyOne(*this, _signatures, verifier, i, [&](Signature* entry) {
            entry->Verify(verifier, t);
            if (i == newest) RequireWholeDocument(entry);
        });
    }
}

void SignedPdf::Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store) {
    m_pPdfLogger->Log().Debug(L"Verify");
    EnumerateSignatures();
    QORCrypt2Lib::VerifierCades& cades = RequireVerifierWithPolicy(verifier);
    const long now = cades.GetVerifyTime() != 0 ? cades.GetVerifyTime() : Utils::GetCurrentTimeUTC();
    std::unique_ptr<QORCrypt2Lib::ValidationDataStore> own;
    if (store == nullptr) {
        own.reset(new QORCrypt2Lib::ValidationDataStore());
        store = own.get();
    }
    Helpers::UpdatePOEWithValidationData(store, GetValidationDataAddedAfterLastSignature(), now);
    const unsigned int count = static_cast<unsigned int>(_signatures.GetSize());
    if (count == 0) return;
    for (unsigned int k = count; k-- > 0;)
        RequireEntry(_signatures[k])
            ->UpdatePOEInfo(store, now, k == count - 1 ? Signature::cptUpdatePOEAll : Signature::cptUpdatePOESignature);
    // Everything the document holds exists now, the validation data that
    // document time-stamps cover too; a stamp that verifies moves the proof
    // of what it covers back to its own time (the walk below).
    LoadCoveredValidationData();
    for (unsigned int k = 0; k < count; ++k) {
        if (!Signature::IsDocTimeStamp(_signatures[k])) continue;
        try {
            Helpers::UpdatePOEWithValidationData(store, _signatures[k]->GetCoveredValidationData(), now);
        } catch (const PadesException& e) {
            if (e.GetErrorNumber() != kNotImplemented) throw;
        }
    }
    const unsigned int newest = NewestReadable(_signatures);
    long t = 0;
    for (unsigned int j = count; j-- > 0;) {
        VerifyOne(*this, _signatures, verifier, j, [&](Signature* entry) {
            entry->Verify(verifier, store, t);
            if (j == newest) RequireWholeDocument(entry);
            // What this signature proves existed at t: its own objects and
            // everything older.
            for (unsigned int k = j + 1; k-- > 0;)
                RequireEntry(_signatures[k])
                    ->UpdatePOEInfo(store, t, k == j ? Signature::cptUpdatePOEAll : Signature::cptUpdatePOESignature);
        });
    }
}

void SignedPdf::ProcessException(const qorstd::QORException& e, const VerifierPades& verifier, Signature* signature,
                                 const unsigned int& index) {
    if (verifier._throwOnError != 0) {
        m_pPdfLogger->Log().ErrorFormat(L"Verify failed at signature at index: %u", index);
        e.ReThrow();
    }
    m_pPdfLogger->Log().DebugFormat(L"Exception occurs in verify signature at index: %u", index);
    Signature*& slot = _signatures.GetAt(index);  // out of range: the container's own error
    std::unique_ptr<SignatureError> error(
        new SignatureError(signature != nullptr ? signature->GetSignatureInfo() : nullptr));
    error->SetException(e.Clone());
    // The replaced entry is owned by the error entry from here on.
    error->_signature = signature;
    slot = error.release();
}

void Helpers::UpdatePOEWithValidationData(QORCrypt2Lib::ValidationDataStore* store,
                                          const ValidationDataCollection& data, long time) {
    if (store == nullptr) PadesException::Throw(kInvalidParameter, L"pStore == null");
    for (size_t i = 0; i < data._certificates.GetSize(); ++i) store->AddCertificate(&data._certificates[i], time);
    // Revocation data cannot have existed before it was issued, whatever
    // proves it existed at time: a CRL from its thisUpdate on, an OCSP
    // response from its producedAt on.
    for (size_t i = 0; i < data._crls.GetSize(); ++i) {
        const long issued = static_cast<long>(data._crls[i].GetThisUpdate());
        store->AddCrl(&data._crls[i], issued > time ? issued : time);
    }
    for (size_t i = 0; i < data._ocspResponses.GetSize(); ++i) {
        const long produced = static_cast<long>(data._ocspResponses[i].GetProducedAt());
        store->AddOcsp(&data._ocspResponses[i], produced > time ? produced : time);
    }
}

}  // namespace QORPades2Lib
