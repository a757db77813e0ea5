/*
 * Copies, deletes, replaces and writes the children of a key-to-object map for the owner of that
 * map. The functions keep no state; ownership stays with the map, and the running offset is passed
 * through Encode so that each child learns where its bytes begin.
 */
#include "PDFNamedChildren.h"

#include "qorpdfcore/PDFName.h"

namespace QORPDFCoreLib {
namespace NamedChildren {

void CopyInto(Map& to, const Map& from, PDFNonPrimitiveObj* parent) {
    for (const auto& entry : from) {
        if (entry.second == nullptr) {
            to[entry.first] = nullptr;
            continue;
        }
        PDFObj* copy = entry.second->MakeCopy();
        // The copy goes into the map before SetParent, which can throw, so that it is already
        // reachable for DeleteAll. A pointer already stored under the key is overwritten without
        // being deleted.
        to[entry.first] = copy;
        copy->SetParent(parent);
    }
}

void DeleteAll(Map& map) {
    for (auto& entry : map) {
        delete entry.second;
        // The keys stay, but null values make a second call harmless.
        entry.second = nullptr;
    }
}

bool Replace(Map& map, PDFObj* oldChild, PDFObj* newChild) {
    bool replaced = false;
    // The loop runs to the end because one child may sit under several keys. The old child is not
    // deleted and the new one gets no parent here; both are left to the caller.
    for (auto& entry : map) {
        if (entry.second == oldChild) {
            entry.second = newChild;
            replaced = true;
        }
    }
    return replaced;
}

QORArray<unsigned char> Encode(const Map& map, unsigned long& offset,
                               const std::function<bool(const QORStringW&)>& encryptValue) {
    QORArray<unsigned char> out;
    out.Add('<');
    out.Add('<');
    offset += 2;
    for (const auto& entry : map) {
        if (entry.second == nullptr) continue;
        // A temporary name gives the key the same escaping as a name value. Its Encode advances
        // offset itself, so just the space is added by hand: from offset 100, "<<" leads to 102,
        // "/Type" to 107, and the value starts at 108.
        PDFName name(0, 0, nullptr);
        name.SetValueInternal(entry.first);
        out.Append(name.Encode(offset));
        out.Add(' ');
        offset += 1;
        out.Append(entry.second->Encode(offset, encryptValue(entry.first)));
    }
    out.Add('>');
    out.Add('>');
    offset += 2;
    return out;
}

std::wstring EntriesText(const Map& map, int depth) {
    const std::wstring tabs = depth > 0 ? std::wstring(static_cast<size_t>(depth), L'\t') : std::wstring();
    std::wstring text;
    for (const auto& entry : map) {
        text += tabs + L"/" + entry.first.c_str() + L"\t";
        text += entry.second != nullptr ? entry.second->ToString(depth + 1, true).c_str() : L"NULL";
        text += L"\n";
    }
    return text + tabs + L">>";
}

}  // namespace NamedChildren
}  // namespace QORPDFCoreLib
