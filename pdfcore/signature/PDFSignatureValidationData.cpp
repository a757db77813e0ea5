// Whether what follows a signature's revision only adds validation data to
// the document security store.
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "PDFByteRange.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/XRefTable.h"
#include "qorpdfcore/signature/PDFSignatureDictionary.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

namespace {

// The catalog entries an update that adds validation data may change: the
// store itself and the declaration of the extension it belongs to.
bool ValidationDataKey(const QORStringW& key) { return key == L"DSS" || key == L"Extensions"; }

// The object numbers that value refers to, directly or through the direct
// objects inside it.
void CollectReferences(PDFObj* value, std::vector<unsigned int>& out, int depth) {
    if (value == nullptr || depth > PDF_MAX_NESTING_DEPTH) return;
    if (auto* reference = dynamic_cast<PDFReferenceObj*>(value)) {
        out.push_back(reference->GetValue().GetObjectNum());
    } else if (auto* array = dynamic_cast<PDFArray*>(value)) {
        for (unsigned long i = 0; i < array->Size(); ++i) CollectReferences(array->GetAt(i), out, depth + 1);
    } else if (auto* dictionary = dynamic_cast<PDFDictionary*>(value)) {
        for (const auto& entry : dictionary->GetDict()) CollectReferences(entry.second, out, depth + 1);
    }
}

// Whether the file's bytes end with an end-of-file marker (white space after
// it allowed): the last bytes are a whole revision.
bool EndsWithEofMarker(const qorstd::QORArray<unsigned char>& bytes) {
    auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
    size_t end = bytes.GetSize();
    while (end > 0 && space(bytes.GetAt(end - 1))) --end;
    static const char marker[] = "%%EOF";
    const size_t n = sizeof(marker) - 1;
    return end >= n && std::memcmp(bytes.GetData() + end - n, marker, n) == 0;
}

// Every object the whole document reaches from its trailer without passing
// through the catalog's validation-data entries must be the covered
// document's object of the same number; the catalogs may differ only in
// those entries. What only they reach changes nothing a reader shows, and
// what the rest of the document reaches as well is compared on that way.
bool OnlyValidationDataDiffers(PDFDoc& whole, PDFDoc& covered) {
    XRefTable& wholeTable = *whole.GetXRefTable();
    XRefTable& coveredTable = *covered.GetXRefTable();
    if (whole.GetTotalRevisionCount() <= covered.GetTotalRevisionCount()) return false;
    const int last = static_cast<int>(whole.GetTotalRevisionCount()) - 1;
    const int coveredLast = static_cast<int>(covered.GetTotalRevisionCount()) - 1;
    const unsigned int root = wholeTable.FindLastRootObjNum(last);
    if (root == 0 || root != coveredTable.FindLastRootObjNum(coveredLast)) return false;
    const unsigned int info = wholeTable.FindLastInfoObjNum(last);
    if (info != coveredTable.FindLastInfoObjNum(coveredLast)) return false;

    PDFDictionary* catalog = whole.GetRoot(last);
    PDFDictionary* coveredCatalog = covered.GetRoot(coveredLast);
    if (catalog->GetDictEntry(QORStringW(L"DSS")) == nullptr) return false;
    QORVector<QORStringW> onlyHere, differing, onlyThere;
    catalog->Compare(coveredCatalog, onlyHere, differing, onlyThere);
    for (const QORVector<QORStringW>* keys : {&onlyHere, &differing, &onlyThere})
        for (size_t i = 0; i < keys->GetSize(); ++i)
            if (!ValidationDataKey(keys->GetAt(i))) return false;

    std::vector<unsigned int> pending;
    std::unordered_set<unsigned int> visited{root};
    for (const auto& entry : catalog->GetDict())
        if (!ValidationDataKey(entry.first)) CollectReferences(entry.second, pending, 0);
    if (info != 0) pending.push_back(info);
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (!visited.insert(number).second) continue;
        PDFObj* now = whole.GetObject(number, last, true);
        PDFObj* then = covered.GetObject(number, coveredLast, true);
        if (now == nullptr || then == nullptr || !now->IsEqual(then)) return false;
        CollectReferences(now, pending, 0);
    }
    return true;
}

}  // namespace

bool PDFSignatureInfo::CoversWholeDocumentButValidationData() const {
    try {
        if (!CoversWholeRevision()) return false;
        PDFDoc* doc = Doc();
        const qorstd::QORArray<unsigned char>& bytes = FileBytes();
        PDFByteRange range = Dictionary()->GetByteRangeValue();
        const size_t end = static_cast<size_t>(range.SortAndVerifyWithin(bytes.GetSize()));
        if (end >= bytes.GetSize() || !EndsWithEofMarker(bytes)) return false;
        // The covered bytes read as the document the signer signed, in place.
        const std::unique_ptr<PDFFile> signedPart = PDFFile::OpenInPlace(bytes.GetData(), end, false);
        return OnlyValidationDataDiffers(*doc, *signedPart->m_doc);
    } catch (const qorstd::QORException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace QORPDFCoreLib
