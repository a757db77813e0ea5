// The walks over a key-to-child map that the dictionary and the trailer
// share: both own their values and write them as "/key value" pairs.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "qorpdfcore/PDFObj.h"

namespace QORPDFCoreLib {
namespace NamedChildren {

typedef std::map<QORStringW, PDFObj*> Map;

// Deep copies of the values of `from`, each given `parent`; null stays null.
void CopyInto(Map& to, const Map& from, PDFNonPrimitiveObj* parent);
void DeleteAll(Map& map);
// Puts newChild in place of every oldChild; true when anything changed.
bool Replace(Map& map, PDFObj* oldChild, PDFObj* newChild);
// "<<", the pairs in key order (null values skipped), ">>"; the value of a
// key is encrypted when encryptValue(key) says so.
QORArray<unsigned char> Encode(const Map& map, unsigned long& offset,
                               const std::function<bool(const QORStringW&)>& encryptValue);
// One line per entry, each starting with depth tabs, then the closing ">>".
std::wstring EntriesText(const Map& map, int depth);

}  // namespace NamedChildren
}  // namespace QORPDFCoreLib
