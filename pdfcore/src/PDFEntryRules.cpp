/*
 * Answers yes-or-no questions about a dictionary value in two steps: a type test comes first, and
 * only a value that passes is resolved and examined.
 */
#include "PDFEntryRules.h"

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFName.h"

namespace QORPDFCoreLib {
namespace EntryRules {

bool IsNameWithText(PDFObj* value, PDFDoc* doc, const wchar_t* text) {
    // Kept outside the try, so an exception from the type test reaches the caller instead of
    // turning into false.
    if (!PDFObjHelper::IsTypeof<PDFName>(value, doc, 0)) return false;
    try {
        return PDFName::ResolveName(value, doc)->GetValue() == text;
    } catch (const PDFException&) {
        return false;
    }
}

namespace {
// Takes the shape check as a member pointer, so rectangles and matrices resolve and fail alike.
bool ArrayPasses(PDFObj* value, PDFDoc* doc, bool (PDFArray::*test)()) {
    if (!PDFObjHelper::IsTypeof<PDFArray>(value, doc, 0)) return false;
    try {
        return (PDFArray::ResolveArray(value, doc)->*test)();
    } catch (const PDFException&) {
        return false;
    }
}
}  // namespace

// An empty list matches no key.
bool IsOneOf(const QORStringW& key, std::initializer_list<const wchar_t*> keys) {
    for (const wchar_t* k : keys)
        if (key == k) return true;
    return false;
}

bool IsRectangle(PDFObj* value, PDFDoc* doc) { return ArrayPasses(value, doc, &PDFArray::IsRectangle); }
bool IsMatrix(PDFObj* value, PDFDoc* doc) { return ArrayPasses(value, doc, &PDFArray::IsMatrix); }

}  // namespace EntryRules
}  // namespace QORPDFCoreLib
