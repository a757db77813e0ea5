// Tests that the entry rules of typed dictionaries share. Each follows
// references through the document. The type test fails as it always does
// (a chain of references too deep for it throws); a value of the right
// type that cannot be read afterwards is refused.
#pragma once

#include <initializer_list>
#include <map>

#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

namespace EntryRules {

// A name whose text is `text`.
bool IsNameWithText(PDFObj* value, PDFDoc* doc, const wchar_t* text);
// An array of exactly four numbers.
bool IsRectangle(PDFObj* value, PDFDoc* doc);
// An array of exactly six numbers.
bool IsMatrix(PDFObj* value, PDFDoc* doc);
// Whether the key is one of the keys.
bool IsOneOf(const QORStringW& key, std::initializer_list<const wchar_t*> keys);
// A value of class T (or derived), with references followed.
template <class T>
bool Is(PDFObj* value, PDFDoc* doc) {
    return PDFObjHelper::IsTypeof<T>(value, doc, 0);
}

}  // namespace EntryRules

}  // namespace QORPDFCoreLib
