// The PAdES family: signing and document time-stamps of Base64 PDFs through
// the facade, and the opened-PDF handle that lists a document's signatures.
#include <cstring>
#include <memory>
#include <utility>

#include "Signatures.h"
#include "Signer.h"
#include "TextUtils.h"
#include "qor_common/qor_conv.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/cms/SignerCms.h"
#include "qorpades2/PadesException.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFSize.h"
#include "qorpdfcore/signature/PDFSigAppVisible.h"
#include "qorpdfcore/signature/PDFSignatureAppearance.h"
#include "qorpdfcore/signature/PDFSigner.h"

namespace Pelmora {

using QORCrypt2Lib::CryptUtils;
using QORPades2Lib::PadesException;
using QORPades2Lib::Signature;

namespace {

// Numbers of the PAdES engine's table the opened-PDF readers report.
const uint32_t kPadesUnsupported = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kSignatureTypeNotSupported);
// Covers a signature the engine marked as an error as well as one that lacks the signer or
// time-stamp token a reader needs.
const uint32_t kPadesUnreadable = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kInvalidSignature);
// Reported by the readers while m_opened is 0, which includes a PDF that opened well but holds no
// signatures.
const uint32_t kPadesNotLoaded = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kFailedToLoadFile);
const uint32_t kPadesEmptyDocument = ComponentStatus(PEL_FACILITY_PADES2, QORPades2Lib::kInvalidParameter);
const uint32_t kTspNoOptions = ComponentStatus(PEL_FACILITY_TSP2, QORTsp2Lib::kNoTimeStampClient);

// An image field of the appearance: NULL and "" are both no image.
QORPDFCoreLib::PDFImage Image(const char* base64) {
    QORPDFCoreLib::PDFImage image;
    // The first character is read only after the null test. With no image the default-constructed
    // object is returned and Load is never called.
    if (base64 != nullptr && base64[0] != '\0') image.Load(Decode64(base64));
    return image;
}

// The 1-based number of the page the options name (0 the first, -1 the
// last). A page outside the document is found by comparing with the page
// count before any arithmetic, which could overflow at the ends of the
// range; it becomes page 0, which the signer refuses (invalid argument) as
// it refuses every page the document does not have.
int PageNumber(int32_t page, int pageCount) {
    // With 5 pages, 0 to 4 and -5 to -1 pass, while 5 and -6 become 0. With a page count of 0
    // every value is turned away, 0 by the first test and -1 by the second.
    if (page >= pageCount || page < -pageCount) return 0;
    // With 5 pages, 0 gives 1 and 4 gives 5, while -1 gives 5 + (-1) + 1 = 5 and -5 gives 1.
    return page >= 0 ? page + 1 : pageCount + page + 1;
}

// The visible appearance the options describe, on the page they name.
QORPDFCoreLib::PDFSigAppVisible Visible(const PelPadesAppearance& a, int pageCount, const qorstd::QORStringW& font) {
    QORPDFCoreLib::PDFSigAppVisible visible;
    // The options count pages from 0 or back from the end, the signer from 1, so the number has to
    // be converted before it is set.
    visible.SetSignaturePage(PageNumber(a.page, pageCount));
    visible.SetLeft(QORPDFCoreLib::PDFSizeUu(static_cast<double>(a.left)));
    visible.SetBottom(QORPDFCoreLib::PDFSizeUu(static_cast<double>(a.bottom)));
    visible.SetHeight(QORPDFCoreLib::PDFSizeUu(static_cast<double>(a.height)));
    visible.SetWidth(QORPDFCoreLib::PDFSizeUu(static_cast<double>(a.width)));
    visible.SetText(qorstd::QORStringW(a.text));
    visible.SetFgImage(Image(a.foregroundImage));
    visible.SetBgImage(Image(a.backgroundImage));
    // An empty path means that no font file was configured, and the appearance then keeps whatever
    // it has by default.
    if (!font.empty()) visible.SetFontFile(font);
    return visible;
}

// The bytes of a Base64 PDF that is to be signed or time-stamped, decoded
// once into a buffer with room for the revision the request appends and for
// the answer's text, which is made in the same buffer: the document opens on
// it as it is, and neither the save nor the answer moves it. (Pages never
// written cost nothing; a moved block's pages are mapped afresh, fault by
// fault, on virtual machines that shadow the page tables.)
qorstd::QORArray<unsigned char> DecodeDocument(const char* pdfBase64) {
    qorstd::QORArray<unsigned char> bytes;
    if (pdfBase64 == nullptr) return Decode64(pdfBase64);  // refused as every decode refuses it
    const size_t length = std::strlen(pdfBase64);
    // The decoded size is an upper bound worked out from the text length alone, so the buffer can
    // be sized before a single character is decoded.
    const size_t room = QORPDFCoreLib::PDFFile::CapacityFor(QOR_base64_decoded_max_length(length));
    const size_t text = QOR_base64_encoded_length(room);
    // Base64 writes four characters for every three bytes, so the answer's text needs more room
    // than the PDF it is made from, and reserving for the text covers both. If the encoded length
    // comes back as 0, only the room for the document is reserved.
    bytes.Reserve(text != 0 ? text + 1 : room);
    CryptUtils::Base64Decode(pdfBase64, length, bytes);
    return bytes;
}

}  // namespace

uint32_t Signer::SignPades(const PelPadesOptions* options, CertStore* store, const char* certificatePem,
                           const char* pdfBase64, qorstd::QORArray<unsigned char>& signedPdf) const {
    // Declared first so that it is destroyed last, after the document, the certificate and the
    // byte buffer, on every return and also when an exception leaves the method.
    LogoutOnExit logout(store);
    QORPades2Lib::SignedPades document;
    QORCrypt2Lib::X509Certificate certificate;
    const bool stored = FindStored(*store, certificatePem, certificate);
    // A certificate that FindStored does not find is parsed from the caller's PEM. Whether it
    // belongs to the store is settled further down, after the document has been read.
    if (!stored) certificate.ImportPEM(certificatePem);
    qorstd::QORArray<unsigned char> bytes = DecodeDocument(pdfBase64);

    // Reading the document has its own Guarded, so its failure becomes a status that is returned
    // before the store is asked. Exceptions from the certificate import or the Base64 decode above
    // pass through to the Guarded in PelSignPades.
    uint32_t status = Guarded([&]() -> uint32_t {
        // Has to be set before Decode, the call that reads the bytes; the time-stamp path and the
        // opened-PDF handle set it in the same way.
        document.m_repairXRef = 1;
        document.Decode(std::move(bytes));
        return kOk;
    });
    if (status != kOk) return status;
    // Skipped for a certificate that came from the store itself. Because it follows the decode, a
    // call with both a bad document and a foreign certificate reports the document.
    if (!stored) status = IsInStore(certificate, *store->GetCertStore());
    if (status != kOk) return status;

    return Guarded([&]() -> uint32_t {
        // PAdES-Basic signs with the detached profile: its signer refuses the
        // CAdES one, and the detached form keeps the digest the host's
        // certificate names instead of SHA-1.
        const int type = options->signatureType;
        QORPDFCoreLib::PDFSignerSig pdfSigner(type == PEL_PADES_PROFILE_BASIC
                                                  ? QORPDFCoreLib::PDFSignerSig::cptPadesBasicDetached
                                                  : QORPDFCoreLib::PDFSignerSig::cptPadesBes);
        pdfSigner.SetLocation(qorstd::QORStringW(options->location));
        pdfSigner.SetReason(qorstd::QORStringW(options->reason));
        pdfSigner.SetSignerName(qorstd::QORStringW(options->signerName));
        if (options->appearance == nullptr) {
            pdfSigner.SetSignatureAppearance(QORPDFCoreLib::PDFSigAppInvisible());
        } else {
            // The page count is needed to turn a page such as -1 into a real number, and it can be
            // asked for only because Decode has already succeeded.
            const int pages = document.GetFile()->m_doc->GetPageCount();
            pdfSigner.SetSignatureAppearance(Visible(*options->appearance, pages, m_fontFile));
        }
        // The digest follows the algorithm named by the certificate. The temporary string behind
        // c_str lives until the end of this full statement, long enough for the lookup.
        const QORCrypt2Lib::CryptHash::cptHashAlgorithm hash =
            QORCrypt2Lib::CryptHash::GetHashAlgorithmByName(certificate.GetHashAlgorithmName().c_str());

        if (type == PEL_PADES_PROFILE_BES || type == PEL_PADES_PROFILE_BASIC) {
            // The request's certificate is shared, not duplicated: a
            // duplicate would parse it, public key and all, once more.
            QORCrypt2Lib::SignerCades settings;
            // The shared certificate is declared outside this lambda, so it outlives the settings
            // that refer to it.
            settings.m_certificate.Assign(certificate, QORCrypt2Lib::X509Certificate::Shared());
            settings.m_eHashAlgorithm = hash;
            settings.m_eIncludeCertificates = QORCrypt2Lib::SignerCms::cptIncludeSigner;
            // Set whether or not a time-stamp was asked for; the signer's _signatureTimeStamp flag
            // carries the request itself.
            settings.m_pTspClient = m_pTspClient;
            if (type == PEL_PADES_PROFILE_BES) {
                QORPades2Lib::SignerPadesBES signer;
                // Any nonzero value from the host is brought down to 1, so the flag holds only 0
                // or 1.
                signer._signatureTimeStamp = options->timeStamp != 0 ? 1 : 0;
                // The signer holds plain pointers to settings and pdfSigner. Both are locals
                // declared before it, so they are still alive when Sign runs and when the signer
                // is destroyed.
                signer._signerCades = &settings;
                signer._pdfSigner = &pdfSigner;
                document.Sign(&signer);
            } else {
                QORPades2Lib::SignerPadesBasic signer;
                signer._signatureTimeStamp = options->timeStamp != 0 ? 1 : 0;
                signer._signerCms = &settings;
                signer._pdfSigner = &pdfSigner;
                document.Sign(&signer);
            }
        } else if (type == PEL_PADES_PROFILE_DOC_TIMESTAMP) {
            // A document time-stamp uses a PDF signer of its own, so the location, reason, signer
            // name and appearance set on pdfSigner do not reach it.
            QORPDFCoreLib::PDFSignerDocTS timeStampSigner;
            QORPades2Lib::SignerDocTimeStamp signer;
            signer._tspClient = m_pTspClient;
            signer._pdfSigner = &timeStampSigner;
            document.Sign(&signer);
        } else {
            // An unknown profile is found only here, so errors in the certificate, the document or
            // the appearance are reported ahead of it.
            return kInvalidParameter;
        }
        // Reached only when Sign returned normally; after an exception signedPdf keeps what the
        // caller had in it.
        signedPdf = document.ReleaseEncoded();
        return kOk;
    });
}

uint32_t Signer::TimeStampPades(const char* pdfBase64, qorstd::QORArray<unsigned char>& timeStampedPdf) const {
    qorstd::QORArray<unsigned char> bytes = DecodeDocument(pdfBase64);
    QORPades2Lib::SignedPades document;
    // Text that decodes to no bytes gets a status of its own before any parsing is tried.
    if (bytes.IsEmpty()) return kPadesEmptyDocument;
    uint32_t status = Guarded([&]() -> uint32_t {
        document.m_repairXRef = 1;
        document.Decode(std::move(bytes));
        return kOk;
    });
    if (status != kOk) return status;
    // Asked after the document has been read, so a malformed PDF is reported as such even when no
    // time-stamp options are set.
    if (m_pTspClient == nullptr) return kTspNoOptions;
    return Guarded([&]() -> uint32_t {
        document.AddTimeStamp(m_pTspClient);
        timeStampedPdf = document.ReleaseEncoded();
        return kOk;
    });
}

// --- the opened-PDF handle ------------------------------------------------

Pades::~Pades() {
    // Close clears the pointer, and deleting null does nothing. The second delete matters for a
    // document that was made while m_opened stayed 0: one without signatures, or one whose decode
    // failed.
    if (m_opened == 1) Close();
    delete m_pDocument;
}

// Replaces whatever the object held before. A failed decode leaves the new document in place with
// m_opened at 0, so the DER readers answer kPadesNotLoaded.
uint32_t Pades::Open(const char* pdfBase64) {
    if (m_opened == 1) Close();
    delete m_pDocument;
    m_pDocument = new QORPades2Lib::SignedPades();
    m_pDocument->m_repairXRef = 1;
    qorstd::QORArray<unsigned char> bytes = Decode64(pdfBase64);
    const uint32_t status = Guarded([&]() -> uint32_t {
        m_pDocument->Decode(std::move(bytes));
        // Only a document with at least one signature counts as opened. An unsigned PDF still
        // returns kOk: its count is 0, and the DER readers report kPadesNotLoaded.
        if (!m_pDocument->GetSignatures().IsEmpty()) m_opened = 1;
        return kOk;
    });
    return status;
}

uint32_t Pades::Close() {
    delete m_pDocument;
    m_pDocument = nullptr;
    m_opened = 0;
    return kOk;
}

// Tests the pointer, not m_opened, so an unsigned PDF gives 0 in the ordinary way.
size_t Pades::GetCountSignatures() { return m_pDocument != nullptr ? m_pDocument->GetSignatures().GetSize() : 0; }

// Never fails: no document, an index past the end, a signature of another kind and an exception
// all give PEL_PADES_PROFILE_UNSUPPORTED, so a caller cannot tell these cases apart.
int Pades::GetSignatureProfile(size_t index) {
    if (m_pDocument == nullptr) return PEL_PADES_PROFILE_UNSUPPORTED;
    try {
        qorstd::QORVector<Signature*>& signatures = m_pDocument->GetSignatures();
        if (index >= signatures.GetSize()) return PEL_PADES_PROFILE_UNSUPPORTED;
        const Signature* s = signatures[index];
        if (Signature::IsPadesBasic(s)) return PEL_PADES_PROFILE_BASIC;
        if (Signature::IsPadesBES(s)) return PEL_PADES_PROFILE_BES;
        if (Signature::IsDocTimeStamp(s)) return PEL_PADES_PROFILE_DOC_TIMESTAMP;
    } catch (...) {
        // an unreadable signature list has no profile to give
    }
    return PEL_PADES_PROFILE_UNSUPPORTED;
}

// The first signer of a PAdES-BES or PAdES-Basic signature; null with the
// status to report for any other.
uint32_t Pades::FirstSigner(Signature* s, int profile, const QORCrypt2Lib::SignedCms::SignerInfo*& signer) {
    // The profile must be the one GetSignatureProfile gave for this same signature, because the
    // static_casts below trust it and a mismatch would be undefined behaviour. Callers read
    // through the returned pointer and do not free it.
    signer = nullptr;
    const QORCrypt2Lib::SignedCms* cms = nullptr;
    if (profile == PEL_PADES_PROFILE_BES)
        cms = static_cast<QORPades2Lib::SignaturePadesBES*>(s)->GetSignedCades();
    else if (profile == PEL_PADES_PROFILE_BASIC)
        cms = static_cast<QORPades2Lib::SignaturePadesBasic*>(s)->GetSignedCms();
    else
        return kPadesUnsupported;
    if (cms != nullptr) signer = cms->GetSignerInfo(0);
    return signer != nullptr ? kOk : kPadesUnreadable;
}

// Null comes with two meanings. With an error status the signature cannot be read; with kOk the
// index is past the end, as index 2 is in a document with 2 signatures, and the host gets an empty
// result. Callers must therefore return the status, not treat null as a failure.
Signature* Pades::Readable(size_t index, uint32_t& status) {
    status = kOk;
    if (m_opened == 0) {
        status = kPadesNotLoaded;
        return nullptr;
    }
    qorstd::QORVector<Signature*>& signatures = m_pDocument->GetSignatures();
    if (index >= signatures.GetSize()) return nullptr;
    Signature* s = signatures[index];
    if (Signature::IsError(s)) status = kPadesUnreadable;
    return status == kOk ? s : nullptr;
}

uint32_t Pades::GetSignatureTimeStampDer(size_t index, qorstd::QORArray<unsigned char>& der) {
    // Emptied first, so that each early return leaves no bytes from an earlier read.
    der.RemoveAll();
    uint32_t status = kOk;
    Signature* s = Readable(index, status);
    if (s == nullptr) return status;
    const int profile = GetSignatureProfile(index);
    // For a document time-stamp the token is the signature itself; for the other profiles it is
    // looked up among the attributes of the first signer.
    if (profile == PEL_PADES_PROFILE_DOC_TIMESTAMP) {
        const QORTsp2Lib::TspTimeStamp* token = static_cast<QORPades2Lib::SignatureDocTimeStamp*>(s)->GetTimeStamp();
        if (token == nullptr) return kPadesUnreadable;
        const QORTsp2Lib::TspArray<unsigned char> bytes = token->Encode(0);
        der.Append(bytes.GetData(), bytes.GetSize());
        return kOk;
    }
    const QORCrypt2Lib::SignedCms::SignerInfo* signer = nullptr;
    status = FirstSigner(s, profile, signer);
    if (signer == nullptr) return status;
    const qorstd::QORVector<QORCrypt2Lib::TimeStampAttribute>& tokens = signer->GetSignatureTimeStamps();
    // A signature without a time-stamp is not an error: the result stays empty and the status is
    // kOk.
    if (tokens.IsEmpty()) return kOk;
    // Only the first token is handed out, even when the signer carries several.
    const QORTsp2Lib::TspArray<unsigned char> bytes = tokens[0].GetTimeStamp().Encode(0);
    der.Append(bytes.GetData(), bytes.GetSize());
    return kOk;
}

uint32_t Pades::GetSignatureCertificateSubject(size_t index, qorstd::QORArray<unsigned char>& der) {
    der.RemoveAll();
    uint32_t status = kOk;
    Signature* s = Readable(index, status);
    if (s == nullptr) return status;
    const QORCrypt2Lib::SignedCms::SignerInfo* signer = nullptr;
    // A document time-stamp ends here with kPadesUnsupported, since FirstSigner accepts only the
    // BES and Basic profiles.
    status = FirstSigner(s, GetSignatureProfile(index), signer);
    if (signer == nullptr) return status;
    der = signer->GetCertificate().GetSubjectName().Export();
    return kOk;
}

}  // namespace Pelmora

using namespace Pelmora;

namespace {

// The two DER readers of the opened-PDF handle: an empty result or a
// failure hands out nothing.
PelStatus ReadPadesDer(PADES__* pades, size_t index, unsigned char** der, size_t* length,
                       uint32_t (Pades::*read)(size_t, qorstd::QORArray<unsigned char>&)) {
    // ReadHandle is given der but not length, so length is checked here. The test applies only to
    // a valid handle, which leaves a bad handle to be judged by ReadHandle.
    if (Pades::FromHandle(pades) != nullptr && length == nullptr) return kInvalidParameter;
    return ReadHandle<Pades>(pades, der, [&](Pades& p) -> uint32_t {
        qorstd::QORArray<unsigned char> bytes;
        const uint32_t status = (p.*read)(index, bytes);
        if (status != kOk || bytes.IsEmpty()) {
            *der = nullptr;
            *length = 0;
            // May be kOk: a missing time-stamp or an index past the end reaches the host as
            // success with a null pointer and length 0.
            return status;
        }
        return PutBinary(bytes.GetData(), bytes.GetSize(), der, length);
    });
}

}  // namespace

extern "C" {

PEL_API PelStatus PelSignPades(const PelPadesOptions* options, CERTSTORE__* store, const char* certificatePem,
                               const char* pdfBase64, char** signedPdfBase64) {
    ClearOutputs(signedPdfBase64);
    CertStore* object = CertStore::FromHandle(store);
    // The handle is judged before the other arguments, so a call with both a bad handle and a null
    // pointer reports the handle.
    if (object == nullptr) return kInvalidHandle;
    if (options == nullptr || certificatePem == nullptr || pdfBase64 == nullptr || signedPdfBase64 == nullptr)
        return kInvalidParameter;
    const uint32_t status = Guarded([&]() -> uint32_t {
        qorstd::QORArray<unsigned char> signedPdf;
        const uint32_t signing = PelSigner().SignPades(options, object, certificatePem, pdfBase64, signedPdf);
        if (signing != kOk) return signing;
        // The bytes are moved, not copied, so the text can be made in the buffer DecodeDocument
        // reserved for it.
        return PutBase64(std::move(signedPdf), signedPdfBase64);
    });
    // The exits of the lambda and the exceptions Guarded turns into a status all meet here, so no
    // failure leaves a pointer in the output.
    if (status != kOk) *signedPdfBase64 = nullptr;
    return status;
}

PEL_API PelStatus PelTimeStampPades(const char* pdfBase64, char** timeStampedPdfBase64) {
    ClearOutputs(timeStampedPdfBase64);
    if (pdfBase64 == nullptr || timeStampedPdfBase64 == nullptr) return kInvalidParameter;
    const uint32_t status = Guarded([&]() -> uint32_t {
        qorstd::QORArray<unsigned char> stamped;
        const uint32_t stamping = PelSigner().TimeStampPades(pdfBase64, stamped);
        if (stamping != kOk) return stamping;
        return PutBase64(std::move(stamped), timeStampedPdfBase64);
    });
    if (status != kOk) *timeStampedPdfBase64 = nullptr;
    return status;
}

PEL_API PelStatus PelOpenPades(const char* pdfBase64, PADES__** pades) {
    ClearOutputs(pades);
    if (pdfBase64 == nullptr || pades == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        // Owns the object until it is published, so a failed or throwing Open destroys it and the
        // host never sees a handle to it.
        std::unique_ptr<Pades> made(new Pades());
        const uint32_t status = made->Open(pdfBase64);
        if (status != kOk) return status;
        *pades = Pades::Publish(std::move(made))->HostHandle<PADES__>();
        return kOk;
    });
}

PEL_API PelStatus PelClosePades(PADES__* pades) {
    Pades* object = Pades::FromHandle(pades);
    if (object == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        // Releases the document and clears the pointer, so the destructor run by the delete below
        // has nothing left to free. The host must not use the handle afterwards.
        object->Close();
        delete object;
        return kOk;
    });
}

PEL_API PelStatus PelGetPadesCountSignatures(PADES__* pades, size_t* count) {
    ClearOutputs(count);
    return ReadHandle<Pades>(pades, count, [&](Pades& p) -> uint32_t {
        *count = p.GetCountSignatures();
        return kOk;
    });
}

PEL_API PelStatus PelGetPadesSignatureProfile(PADES__* pades, size_t index, int* profile) {
    ClearOutputs(profile);
    return ReadHandle<Pades>(pades, profile, [&](Pades& p) -> uint32_t {
        *profile = p.GetSignatureProfile(index);
        return kOk;
    });
}

PEL_API PelStatus PelGetPadesSignatureTimeStampDer(PADES__* pades, size_t index, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    return ReadPadesDer(pades, index, der, length, &Pades::GetSignatureTimeStampDer);
}

PEL_API PelStatus PelGetPadesSignatureTimeStamp(PADES__* pades, size_t index, TIMESTAMP__** timeStamp) {
    ClearOutputs(timeStamp);
    if (Pades::FromHandle(pades) == nullptr) return kInvalidHandle;
    if (timeStamp == nullptr) return kInvalidParameter;
    // Goes through the exported DER reader, so the handle, the index and the profile are judged
    // exactly as they are there. The lambda supplies the handle and index that TimeStampFromDer
    // does not take.
    return TimeStampFromDer([&](unsigned char** der,
                                size_t* length) { return PelGetPadesSignatureTimeStampDer(pades, index, der, length); },
                            timeStamp);
}

PEL_API PelStatus PelGetPadesSignatureCertificateSubject(PADES__* pades, size_t index, unsigned char** der,
                                                         size_t* length) {
    ClearOutputs(der, length);
    return ReadPadesDer(pades, index, der, length, &Pades::GetSignatureCertificateSubject);
}

}  // extern "C"
