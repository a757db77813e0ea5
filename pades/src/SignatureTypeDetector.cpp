// PAdES levels of the PAdES-BES signatures: B from the signing-certificate
// attribute, T from a signature time-stamp or a later document time-stamp,
// LT from DSS data added after that, LTA from a document time-stamp over it.
#include "SignatureTypeDetector.h"

#include <exception>
#include <vector>

#include "qorcrypt2/cms/SignedCades.h"
#include "qorcrypt2/cms/SignedCades2.h"
#include "qorocsp2/OcspException.h"
#include "qorpades2/PadesException.h"
#include "qorpades2/SignedPdf.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"
#include "qortsp2/TspException.h"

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
    if (doc == nullptr) PadesException::Throw(kInvalidParameter, L"doc == null");
    return doc;
}

// What grading asks of the list beyond one entry, worked out once for all
// entries: where the next document time-stamp stands after each index, and
// the next revision that added validation data. Each entry's grade then
// costs a few look-ups, and grading the list grows linearly with it.
class ListFacts {
public:
    ListFacts(SignatureTypeDetector& detector, SignedPadesBase& pdf, const qorstd::QORVector<Signature*>& list)
        : m_detector(detector), m_pdf(pdf), m_n(list.GetSize()), m_nextDocTimeStamp(m_n + 1, m_n) {
        for (size_t k = m_n; k-- > 0;)
            m_nextDocTimeStamp[k] = Signature::IsDocTimeStamp(list.GetAt(k)) ? k : m_nextDocTimeStamp[k + 1];
    }

    size_t Size() const { return m_n; }
    // The first index from `from` on that is a document time-stamp; Size() when none.
    size_t NextDocTimeStamp(size_t from) const { return from < m_n ? m_nextDocTimeStamp[from] : m_n; }

    // The first index from `from` on whose revision added validation data;
    // Size() when none. The detector's failure at an index on the way is
    // the caller's, as when each entry asked in turn.
    size_t NextAddingValidationData(size_t from) {
        if (from >= m_n) return m_n;
        if (m_nextAdding.empty()) Survey();
        const size_t at = m_nextAdding[from];
        if (at < m_n && m_failures[at]) std::rethrow_exception(m_failures[at]);
        return at;
    }

private:
    // Asks the detector once per index from 1 on: grading never asks for
    // index 0, which no entry follows.
    void Survey() {
        std::vector<size_t> next(m_n + 1, m_n);
        std::vector<std::exception_ptr> failures(m_n);
        for (size_t k = m_n; k-- > 1;) {
            bool adds = false;
            try {
                adds = m_detector.SignatureAddsValidationData(m_pdf, static_cast<unsigned long>(k));
            } catch (...) {
                failures[k] = std::current_exception();
            }
            next[k] = (adds || failures[k]) ? k : next[k + 1];
        }
        m_nextAdding.swap(next);
        m_failures.swap(failures);
    }

    SignatureTypeDetector& m_detector;
    SignedPadesBase& m_pdf;
    size_t m_n;
    std::vector<size_t> m_nextDocTimeStamp;
    std::vector<size_t> m_nextAdding;
    std::vector<std::exception_ptr> m_failures;
};

template <class Cades>
int Grade(ListFacts& facts, SignedPadesBase& pdf, size_t i, const Cades* cades) {
    const size_t n = facts.Size();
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
        const size_t k = facts.NextDocTimeStamp(i + 1);
        if (k >= n) return 1;
        j = k + 1;
    }
    const size_t m = facts.NextAddingValidationData(j);
    if (m >= n && pdf.GetValidationDataAddedAfterLastSignature().IsEmpty()) return 2;
    return facts.NextDocTimeStamp(m) < n ? 4 : 3;
}

// Grades every entry of the kind; an entry that cannot be graded gets
// grade 0 and the others are still graded.
template <class Entry>
void GradeAll(SignatureTypeDetector& detector, SignedPadesBase& pdf, bool (*isKind)(const Signature*)) {
    const qorstd::QORVector<Signature*>& list = pdf.GetSignatures();
    ListFacts facts(detector, pdf, list);
    for (size_t i = 0; i < list.GetSize(); ++i) {
        if (!isKind(list.GetAt(i))) continue;
        Entry* entry = static_cast<Entry*>(list.GetAt(i));
        int grade = 0;
        try {
            grade = Grade(facts, pdf, i, entry->GetSignedCades());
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
    GradeAll<SignaturePadesBES2>(*this, pdf, &Signature::IsPadesBES2);
}

bool SignatureTypeDetector::SignatureAddsValidationData(SignedPadesBase& pdf, unsigned long index) {
    QORPDFCoreLib::PDFDoc* doc = DocOf(pdf);
    QORPDFCoreLib::DSS* dss = doc->GetDSS();
    if (dss == nullptr) PadesException::Throw(kNotPossibleInCurrentState, L"");
    const qorstd::QORVector<Signature*>& list = pdf.GetSignatures();
    // A field listed unreadable (broken, or without a dictionary) has no
    // revision of its own: it added nothing, and the one after it counts from
    // the document's start.
    auto readable = [&list](unsigned long k) {
        const QORPDFCoreLib::PDFSignatureInfo* info = list.GetAt(k)->GetSignatureInfo();
        return info != nullptr && !info->IsBroken() && info->GetSignatureDictionary() != nullptr;
    };
    if (!readable(index)) return false;
    const int revision = static_cast<int>(pdf.GetSignatureRevision(list.GetAt(index)->GetSignatureInfo()));
    if (index == 0 || !readable(index - 1))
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
