// PAdES levels of the PAdES-BES signatures: B from the signing-certificate
// attribute, T from a signature time-stamp or a later document time-stamp,
// LT from DSS data added after that, LTA from a document time-stamp over it.
#include "SignatureTypeDetector.h"

#include "DSS.h"
#include "OcspException.h"
#include "PDFDoc.h"
#include "PDFFile.h"
#include "PadesException.h"
#include "SignedCades.h"
#include "SignedPdf.h"
#include "TspException.h"
#if __has_include("SignedCades2.h")
#include "SignedCades2.h"
#define PADES_HAVE_CADES2 1
#endif

namespace QORPades2Lib {

namespace {

// The level list of a grade: each grade puts the pair (g - 1, g + 3) in
// front of the list of the grade below.
void WriteGrade(qorstd::QORVector<PadesLevel::cptPadesLevel>& levels, int32_t& level, int grade) {
    levels.RemoveAll();
    for (int g = grade; g >= 1; --g) {
        levels.Add(static_cast<PadesLevel::cptPadesLevel>(g - 1));
        levels.Add(static_cast<PadesLevel::cptPadesLevel>(g + 3));
    }
    level = grade;
}

QORPDFCoreLib::PDFDoc* DocOf(SignedPadesBase& pdf) {
    QORPDFCoreLib::PDFFile* file = pdf.GetFile();
    QORPDFCoreLib::PDFDoc* doc = file != nullptr ? file->m_doc : nullptr;
    if (doc == nullptr) PadesException::Throw(100, L"doc == null");
    return doc;
}

template <class Cades>
int Grade(SignatureTypeDetector& detector, SignedPadesBase& pdf, const qorstd::QORVector<Signature*>& list, size_t i,
          const Cades* cades) {
    const size_t n = list.GetSize();
    if (cades == nullptr || cades->GetSignerInfoCount() == 0) return 0;
    const auto* signer = cades->GetSignerInfo(0);
    const auto& cadesLevels = signer->GetCadesLevels();
    bool hasSigningCertificate = false;
    for (size_t k = 0; k < cadesLevels.GetSize(); ++k)
        if (static_cast<int>(cadesLevels.GetAt(k)) == 0) hasSigningCertificate = true;
    if (!hasSigningCertificate) return 0;

    size_t j;
    if (signer->GetSignatureTimeStamps().GetSize() != 0) {
        j = i + 1;
    } else {
        size_t k = i + 1;
        while (k < n && !Signature::IsDocTimeStamp(list.GetAt(k))) ++k;
        if (k >= n) return 1;
        j = k + 1;
    }
    size_t m = j;
    while (m < n && !detector.SignatureAddsValidationData(pdf, static_cast<unsigned long>(m))) ++m;
    if (m >= n && pdf.GetValidationDataAddedAfterLastSignature().IsEmpty()) return 2;
    for (size_t k = m; k < n; ++k)
        if (Signature::IsDocTimeStamp(list.GetAt(k))) return 4;
    return 3;
}

// Grades every entry of the kind; an entry that cannot be graded gets
// grade 0 and the others are still graded.
template <class Entry>
void GradeAll(SignatureTypeDetector& detector, SignedPadesBase& pdf, bool (*isKind)(const Signature*)) {
    const qorstd::QORVector<Signature*>& list = pdf.GetSignatures();
    for (size_t i = 0; i < list.GetSize(); ++i) {
        if (!isKind(list.GetAt(i))) continue;
        Entry* entry = static_cast<Entry*>(list.GetAt(i));
        int grade = 0;
        try {
            grade = Grade(detector, pdf, list, i, entry->GetSignedCades());
        } catch (const qorstd::QORException&) {
            grade = 0;
        } catch (const QORTsp2Lib::TspException&) {
            grade = 0;
        } catch (const QOROcsp2Lib::OcspException&) {
            grade = 0;
        } catch (const std::exception&) {
            grade = 0;
        }
        WriteGrade(entry->_levels, entry->_level, grade);
    }
}

}  // namespace

void SignatureTypeDetector::Process(SignedPades& pdf) { ProcessPades(pdf); }

void SignatureTypeDetector::Process(SignedPades2& pdf) { ProcessPades2(pdf); }

void SignatureTypeDetector::ProcessPades(SignedPadesBase& pdf) {
    GradeAll<SignaturePadesBES>(*this, pdf, &Signature::IsPadesBES);
}

void SignatureTypeDetector::ProcessPades2(SignedPadesBase& pdf) {
#ifdef PADES_HAVE_CADES2
    GradeAll<SignaturePadesBES2>(*this, pdf, &Signature::IsPadesBES2);
#else
    (void)pdf;
#endif
}

bool SignatureTypeDetector::SignatureAddsValidationData(SignedPadesBase& pdf, unsigned long index) {
    QORPDFCoreLib::PDFDoc* doc = DocOf(pdf);
    QORPDFCoreLib::DSS* dss = doc->GetDSS();
    if (dss == nullptr) PadesException::Throw(141, L"");
    const qorstd::QORVector<Signature*>& list = pdf.GetSignatures();
    const int revision = static_cast<int>(pdf.GetSignatureRevision(list.GetAt(index)->GetSignatureInfo()));
    if (index == 0)
        return dss->GetCerts(revision).GetSize() != 0 || dss->GetCRLs(revision).GetSize() != 0 ||
               dss->GetOCSPs(revision).GetSize() != 0;
    QORPDFCoreLib::DSS::ValidationDataRetrievalOptions options{};
    options.checkValidInRevision = false;
    options.checkCreated = true;
    options.createdNotBeforeRevision =
        static_cast<int>(pdf.GetSignatureRevision(list.GetAt(index - 1)->GetSignatureInfo())) + 1;
    options.createdNotAfterRevision = revision;
    return dss->GetCerts(options).GetSize() != 0 || dss->GetCRLs(options).GetSize() != 0 ||
           dss->GetOCSPs(options).GetSize() != 0;
}

}  // namespace QORPades2Lib
