// The signers of PAdES-Basic signatures and document time-stamps, the
// reservation and completion every kind shares, and the record of what a
// signing operation signed.
#include "qorpades2/SignerPades.h"

#include <cstring>

#include "PadesSigning.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qorpdfcore/signature/PDFSigner.h"
#include "qortsp2/TspClient.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORPades2Lib {

// ---- SignInformation ----

SignInformation::SignInformation()
    : m_pSigningTime(nullptr), m_pTimeStamp(nullptr), m_pHashAlg(nullptr), m_pHash(nullptr) {}

// Delegating to the default constructor first makes all four pointers null, because Copy starts by
// deleting whatever they hold; uninitialised pointers would be deleted there. It also means the
// object counts as constructed before Copy runs, so the destructor frees the fields already copied
// if a later one throws.
SignInformation::SignInformation(const SignInformation& other) : SignInformation() { Copy(other); }

SignInformation& SignInformation::operator=(const SignInformation& other) {
    if (this != &other) Copy(other);
    return *this;
}

SignInformation::~SignInformation() {
    UnsetSigningTime();
    UnsetTimeStamp();
    UnsetHashAlg();
    UnsetHash();
}

// Each setter builds the new value before it lets the old one go, so a
// failed copy keeps what was there.
void SignInformation::SetSigningTime(int64_t time) {
    int64_t* fresh = new int64_t(time);
    UnsetSigningTime();
    m_pSigningTime = fresh;
}

void SignInformation::SetTimeStamp(const QORTsp2Lib::TspTimeStamp& token) {
    // The argument may refer to the time-stamp this object already holds, so it has to be copied
    // before UnsetTimeStamp deletes that one.
    QORTsp2Lib::TspTimeStamp* fresh = new QORTsp2Lib::TspTimeStamp(token);
    UnsetTimeStamp();
    m_pTimeStamp = fresh;
}

void SignInformation::SetHashAlg(QORCrypt2Lib::CryptHash::cptHashAlgorithm algorithm) {
    auto* fresh = new QORCrypt2Lib::CryptHash::cptHashAlgorithm(algorithm);
    UnsetHashAlg();
    m_pHashAlg = fresh;
}

void SignInformation::SetHash(const qorstd::QORArray<unsigned char>& hash) {
    auto* fresh = new qorstd::QORArray<unsigned char>(hash);
    UnsetHash();
    m_pHash = fresh;
}

// Deleting null does nothing and the pointer is nulled afterwards, so this may be called on an
// unset field or repeatedly. Null is how a reader tells "not recorded" from a recorded time of 0.
void SignInformation::UnsetSigningTime() {
    delete m_pSigningTime;
    m_pSigningTime = nullptr;
}

void SignInformation::UnsetTimeStamp() {
    delete m_pTimeStamp;
    m_pTimeStamp = nullptr;
}

void SignInformation::UnsetHashAlg() {
    delete m_pHashAlg;
    m_pHashAlg = nullptr;
}

void SignInformation::UnsetHash() {
    delete m_pHash;
    m_pHash = nullptr;
}

// All four fields are dropped before any is copied, so a field that is unset in other ends up
// unset here too instead of keeping its old value. The self-check has to come first: without it
// the object would erase the values it is about to read.
void SignInformation::Copy(const SignInformation& other) {
    if (this == &other) return;
    UnsetSigningTime();
    UnsetTimeStamp();
    UnsetHashAlg();
    UnsetHash();
    if (other.m_pSigningTime != nullptr) SetSigningTime(*other.m_pSigningTime);
    if (other.m_pTimeStamp != nullptr) SetTimeStamp(*other.m_pTimeStamp);
    if (other.m_pHashAlg != nullptr) SetHashAlg(*other.m_pHashAlg);
    if (other.m_pHash != nullptr) SetHash(*other.m_pHash);
}

// ---- SignerPades ----

SignerPades::SignerPades(float reserveFactor)
    : m_fReserveFactor(reserveFactor), m_pLogger(new PadesLogger(L"SignerPades")) {}

SignerPades::~SignerPades() { delete m_pLogger; }

// Zero stands for a failed estimate; the signers pass 0 when their estimator returns nothing
// positive. It is replaced in place by DEFAULT_CONTENT_SIZE and logged as an error, while any
// other value passes through unchanged.
void SignerPades::CorrectEstimateSize(unsigned long& n) const {
    if (n != 0) return;
    n = static_cast<unsigned long>(DEFAULT_CONTENT_SIZE);
    m_pLogger->Log().ErrorFormat(L"Signature size estimation failed. Using estimate %lu", n);
}

// The product is computed in double and its fraction is cut off, not rounded. The signers in these
// sources pass a reserve factor of 1.0, which leaves RESERVE_COEF as the only margin over n.
int64_t SignerPades::CalculateEstimateSize(const unsigned long& n) const {
    return static_cast<int64_t>(static_cast<double>(m_fReserveFactor) * RESERVE_COEF * static_cast<double>(n));
}

// First half of every signing operation: it turns the estimate into a byte count, stores that on
// pdfSigner and prepares the signature field. The count also goes back through reserve, because
// Complete needs the same number to judge whether the finished signature fits. n is taken by
// value, so a corrected estimate stays local.
QORPDFCoreLib::PDFSignatureInfo SignerPades::Reserve(QORPDFCoreLib::PDFDoc* doc, QORPDFCoreLib::PDFSigner* pdfSigner,
                                                     unsigned long n, int64_t& reserve, int cmsType,
                                                     const PadesLogger& log) const {
    CorrectEstimateSize(n);
    // The bounds checked next follow from the hex form: 0x3FFFFFFF bytes take 2,147,483,646 hex
    // digits, just under the 32-bit int limit of 2,147,483,647. The lower bound also catches a
    // product that was cut down to 0.
    reserve = CalculateEstimateSize(n);
    // /Contents is sized in an int and written as hex: a reserve the PDF core
    // cannot hold is refused before anything changes.
    if (reserve < 1 || reserve > 0x3FFFFFFF) PadesException::Throw(kNotEnoughSpaceForSignature, L"");
    if (log.Log().IsDebug()) {
        // A negative type means the caller has no CMS type to report, as with document
        // time-stamps, which pass -1.
        if (cmsType < 0)
            log.Log().DebugFormat(L"CreateSignature - Estimate size: %lu, total estimate size: %ld", n,
                                  static_cast<long>(reserve));
        else
            log.Log().DebugFormat(L"CreateSignature - SignatureType: %d, estimate size: %lu, total estimate size: %ld",
                                  cmsType, n, static_cast<long>(reserve));
    }
    // The range check above makes this narrowing lossless. The size must be on the signer before
    // PrepareSignature receives it, and it stays on the caller's object after this call.
    pdfSigner->SetContentsByteSize(static_cast<int>(reserve));
    QORPDFCoreLib::PDFSignatureInfo field = doc->PrepareSignature(*pdfSigner);
    // Whatever the document alone refuses is refused before an authority is
    // asked for a time-stamp.
    field.CheckTakesContents();
    return field;
}

// Extra bytes to reserve because an earlier token from this signer did not fit; 0 as long as
// Complete has recorded none. With a recorded token of 6000 bytes and a room of 5000, the result
// is 1000 plus TokenSlack.
size_t SignerPades::TokenShortfall(const QORTsp2Lib::TspClient* client, size_t least) const {
    if (m_nUnfittedToken == 0) return 0;
    const size_t room = QORTsp2Lib::TspClient::TokenRoomOf(client, least);
    const size_t needed = m_nUnfittedToken + QORTsp2Lib::TspClient::TokenSlack;
    // Both values are unsigned, so the comparison must come before the subtraction: a room larger
    // than needed would otherwise wrap round to a huge shortfall.
    return needed > room ? needed - room : 0;
}

// Second half of every signing operation: the signature is written only if it fits the bytes set
// aside by Reserve, and an exact fit is accepted. A longer one leaves the field's contents
// unwritten and throws.
void SignerPades::Complete(const QORPDFCoreLib::PDFSignatureInfo& field, int64_t reserve,
                           qorstd::QORArray<unsigned char>& signature, const PadesLogger& log, size_t tokenSize) const {
    const int64_t length = static_cast<int64_t>(signature.GetSize());
    if (reserve < length) {
        log.Log().ErrorFormat(L"Estimate size: %ld, total sign size: %ld", static_cast<long>(reserve),
                              static_cast<long>(length));
        // Stored before the throw so that the next CreateSignature on this same signer gets a
        // larger reserve through TokenShortfall. A signature without a time-stamp passes 0, which
        // adds nothing next time. Success does not reset the value, so later signatures keep the
        // added room.
        m_nUnfittedToken = tokenSize;
        PadesException::Throw(kNotEnoughSpaceForSignature, L"");
    }
    field.SetSignatureContents(signature);
}

// ---- SignerPadesBasic ----

SignerPadesBasic::SignerPadesBasic()
    : SignerPades(1.0f),
      _signatureTimeStamp(0),
      _signerCms(nullptr),
      _pdfSigner(nullptr),
      m_pBasicLogger(new PadesLogger(L"SignerPadesBasic")) {}

// Only the logger is deleted. _signerCms and _pdfSigner remain the caller's and have to outlive
// each CreateSignature call.
SignerPadesBasic::~SignerPadesBasic() { delete m_pBasicLogger; }

// Checks the settings, reserves the field, signs the digest taken from that field, then decodes
// the result and completes. The digest comes from the prepared field, so Reserve must precede
// signing. The SignInformation argument is unnamed and nothing is recorded in it.
void SignerPadesBasic::CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation*) const {
    const QORPades2Privat::QOR_LogHelper& log = m_pBasicLogger->Log();
    if (log.IsDebug()) log.Debug(L"CreateSignature");
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    if (_signerCms == nullptr) PadesException::Throw(kInvalidParameter, L"signerCades == null");
    if (_pdfSigner == nullptr) PadesException::Throw(kInvalidParameter, L"_pdfSigner == null");
    if (_signerCms->m_eAttributes == QORCrypt2Lib::SignerCms::cptAttributeSigningTime)
        PadesException::Throw(kSignError, L"SignerCades has inhibited property (cptAttributeSigningTime)");
    // A signer that is not a PDFSignerSig makes the cast yield null and gets profile -1, so it is
    // refused by the same test as an unsupported profile.
    const auto* sig = dynamic_cast<const QORPDFCoreLib::PDFSignerSig*>(_pdfSigner);
    const int profile = sig != nullptr ? static_cast<int>(sig->GetProfile()) : -1;
    if (profile != QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached &&
        profile != QORPDFCoreLib::PDFSignerSig::cptPadesBasicSha1) {
        static const wchar_t text[] =
            L"PDF Signer has invalid signature profile. Supported profiles are cptPadesBasicDetached and "
            L"cptPadesBasicSha1 for PAdES-Basic.";
        log.Error(text);
        PadesException::Throw(kInvalidParameter, text);
    }

    // Any type other than the time-stamped one signs as plain CMS.
    const QORCrypt2Lib::SignedCms::cptCmsType type = _signatureTimeStamp != 0
                                                         ? QORCrypt2Lib::SignedCms::cptCmsTimeStamp
                                                         : static_cast<QORCrypt2Lib::SignedCms::cptCmsType>(0);
    // Sized as if time-stamped, whatever is asked, so a signature time-stamp
    // added later still fits.
    QORCrypt2Lib::SignedCms estimator;
    long estimate = estimator.EstimateSize(*_signerCms, QORCrypt2Lib::SignedCms::cptCmsTimeStamp, 1);
    // Added only to a positive estimate. A failed estimate of 0 plus a shortfall of 500 would pass
    // for a real size of 500 and keep CorrectEstimateSize from putting in the default.
    if (estimate > 0) estimate += static_cast<long>(TokenShortfall(_signerCms->m_pTspClient, 4000));
    int64_t reserve = 0;
    const QORPDFCoreLib::PDFSignatureInfo field =
        Reserve(doc, _pdfSigner, estimate > 0 ? static_cast<unsigned long>(estimate) : 0, reserve,
                static_cast<int>(type), *m_pBasicLogger);

    qorstd::QORArray<unsigned char> signature;
    if (profile == QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached) {
        QORCrypt2Lib::SignedCms cms;
        cms.SignDigest(*_signerCms, type, DigestForSigner(*_signerCms, field));
        signature = cms.Encode();
    } else {
        // The SHA-1 digest of the signed bytes is the signed content.
        QORCrypt2Lib::SignedCms cms(field.DigestSignedBytes("SHA1"));
        cms.Sign(*_signerCms, type, 0);
        signature = cms.Encode();
    }
    // What goes into the document must parse again.
    QORCrypt2Lib::SignedCms check;
    check.Decode(signature);
    // The size is read from the decoded copy, and the count is tested first because there may be
    // no signer info at index 0. It matters only if Complete finds the signature too long.
    const size_t tokenSize = check.GetSignerInfoCount() != 0 ? SignatureTimeStampSize(*check.GetSignerInfo(0)) : 0;
    Complete(field, reserve, signature, *m_pBasicLogger, tokenSize);
}

// ---- SignerDocTimeStamp ----

SignerDocTimeStamp::SignerDocTimeStamp()
    : SignerPades(1.0f),
      _tspClient(nullptr),
      _pdfSigner(nullptr),
      m_pTsLogger(new PadesLogger(L"SignerDocTimeStamp")) {}

SignerDocTimeStamp::~SignerDocTimeStamp() { delete m_pTsLogger; }

// The field is reserved, its signed bytes are digested, and the authority's token over that digest
// becomes the signature itself, with no CMS signer of our own. Nothing is recorded in the
// SignInformation argument.
void SignerDocTimeStamp::CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation*) const {
    const QORPades2Privat::QOR_LogHelper& log = m_pTsLogger->Log();
    if (log.IsDebug()) log.Debug(L"CreateSignature");
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    if (_tspClient == nullptr) PadesException::Throw(kInvalidParameter, L"tsp == null");
    if (_pdfSigner == nullptr) PadesException::Throw(kInvalidParameter, L"_pdfSigner == null");

    // The token is the whole signature: room for the largest this authority
    // lately sent (or for a common authority's token before any), never
    // less than the fixed size.
    const size_t least = static_cast<size_t>(TIMESTAMP_SIZE);
    const unsigned long room =
        static_cast<unsigned long>(_tspClient->TokenRoom(least) + TokenShortfall(_tspClient, least));
    int64_t reserve = 0;
    const QORPDFCoreLib::PDFSignatureInfo field = Reserve(doc, _pdfSigner, room, reserve, -1, *m_pTsLogger);

    // A client without a usable digest setting asks with SHA-256, for this
    // request only: the client may be shared.
    const QORTsp2Lib::TspHash::tspHashAlgorithm used = _tspClient->RequestHashAlgorithm();

    // The cast relies on the TSP and crypto enumerations giving the same number to the same
    // algorithm; keep them aligned. The same value goes into the request below, so the digest and
    // the algorithm named to the authority agree.
    const qorstd::QORArray<unsigned char> digest = field.DigestSignedBytes(
        QORCrypt2Lib::CryptHash::GetHashAlgorithmName(static_cast<QORCrypt2Lib::CryptHash::cptHashAlgorithm>(used))
            .c_str());
    const QORTsp2Lib::TspTimeStamp token =
        _tspClient->TimeStamp(digest.GetData(), static_cast<unsigned int>(digest.GetSize()), used, 1);
    const QORTsp2Lib::TspArray<unsigned char> der = token.Encode(0);
    // Copied because Complete takes a QORArray while the token encodes into a TspArray. Signature
    // and token are the same bytes here, so der's size is also the token size to remember if it
    // does not fit.
    qorstd::QORArray<unsigned char> signature(der.GetData(), der.GetSize());
    Complete(field, reserve, signature, *m_pTsLogger, der.GetSize());
}

}  // namespace QORPades2Lib
