// The PAdES-BES signer: a detached CAdES signature over the digest of the
// signed byte ranges, optionally with a signature time-stamp.
#include "PadesSigning.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/SignerPades.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

SignerPadesBES::SignerPadesBES()
    : SignerPades(1.0f),
      _signatureTimeStamp(0),
      _signerCades(nullptr),
      _pdfSigner(nullptr),
      m_pBesLogger(new PadesLogger(L"SignerPadesBES")) {}

SignerPadesBES::~SignerPadesBES() { delete m_pBesLogger; }

// Reserves a field, signs its digest, gathers the signing facts in a local record, and only then
// writes the signature. info may be null, and it is changed only after everything else has
// succeeded.
void SignerPadesBES::CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation* info) const {
    const QORPades2Privat::QOR_LogHelper& log = m_pBesLogger->Log();
    if (log.IsDebug()) log.Debug(L"CreateSignature");
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    if (_signerCades == nullptr) PadesException::Throw(kInvalidParameter, L"signerCades == null");
    if (_pdfSigner == nullptr) PadesException::Throw(kInvalidParameter, L"_pdfSigner == null");
    // The signing time travels in the dictionary's /M, never as a signed attribute.
    if (_signerCades->m_eAttributes == QORCrypt2Lib::SignerCms::cptAttributeSigningTime)
        PadesException::Throw(kSignError, L"SignerCades has inhibited property (cptAttributeSigningTime)");

    const QORCrypt2Lib::SignedCades::cptCadesType type =
        _signatureTimeStamp != 0 ? QORCrypt2Lib::SignedCades::cptCadesT : QORCrypt2Lib::SignedCades::cptCadesBes;
    // Sized as CAdES-T, whatever is asked, so a signature time-stamp added
    // later still fits.
    QORCrypt2Lib::SignedCades cades;
    long estimate = cades.EstimateSize(*_signerCades, QORCrypt2Lib::SignedCades::cptCadesT, 1);
    if (estimate > 0) estimate += static_cast<long>(TokenShortfall(_signerCades->m_pTspClient, 4000));
    int64_t reserve = 0;
    const QORPDFCoreLib::PDFSignatureInfo field =
        Reserve(doc, _pdfSigner, estimate > 0 ? static_cast<unsigned long>(estimate) : 0, reserve,
                static_cast<int>(type), *m_pBesLogger);

    // The object that made the estimate is reused for signing, and its signer info is what gets
    // read back below.
    cades.SignDigest(*_signerCades, type, DigestForSigner(*_signerCades, field));
    qorstd::QORArray<unsigned char> signature = cades.Encode();

    // What is recorded is read, and the time-stamp checked, before anything
    // is written into the document.
    SignInformation record;
    size_t tokenSize = 0;
    // A time-stamped signature is inspected even when the caller wants no information, since its
    // token must be checked and measured for Complete. A plain one without info skips this and
    // keeps a token size of 0.
    if (info != nullptr || type == QORCrypt2Lib::SignedCades::cptCadesT) {
        if (cades.GetSignerInfoCount() == 0) {
            log.Error(L"Created signature has no signature info.");
            PadesException::Throw(kSignError, L"Created signature has no signature info");
        }
        const QORCrypt2Lib::SignedCades::SignerInfo signer(*cades.GetSignerInfo(0));
        if (type == QORCrypt2Lib::SignedCades::cptCadesT) {
            const QORTsp2Lib::TspTimeStamp& token = SignatureTimeStampOf(signer, *m_pBesLogger);
            tokenSize = token.Encode(0).GetSize();
            record.SetTimeStamp(token);
            // With a time-stamp, the recorded signing time is the one the authority put in the
            // token; without one, it is the dictionary's /M value.
            record.SetSigningTime(static_cast<int64_t>(token.GetTime()));
        } else {
            record.SetSigningTime(static_cast<int64_t>(field.GetSignatureDictionary()->GetM()));
        }
        record.SetHashAlg(QORCrypt2Lib::CryptHash::GetHashAlgorithmByName(signer.GetHashAlgorithmName().c_str()));
    }
    Complete(field, reserve, signature, *m_pBesLogger, tokenSize);
    // Complete can throw, so copying last leaves the caller's info untouched by a failed signing.
    // Copy replaces all four fields: the record's hash was never set, so a hash that info held
    // before is cleared, and a plain BES signature likewise clears an old time-stamp.
    if (info != nullptr) info->Copy(record);
}

}  // namespace QORPades2Lib
