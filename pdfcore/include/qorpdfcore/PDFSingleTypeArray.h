// An array whose entries are all objects of exactly one class T, with an Add
// that builds a new entry from a plain value of type V.
#pragma once

#include <typeinfo>

#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"

namespace QORPDFCoreLib {

// Narrows PDFArray to entries whose run-time class is exactly T and adds no storage of its own.
// Each Add overload and SetValue checks the edit rule first; Add(PDFObj*) and SetValue then test
// the type, and the change itself is made by PDFArray. Add(V) builds its entry through
// T::CreateDirect.
template <class T, class V>
class PDFSingleTypeArray : public PDFArray {
public:
    PDFSingleTypeArray(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
        : PDFArray(byteOffset, byteSize, nullptr) {
        if (token != nullptr) FillInstanceViaToken(token);
    }
    PDFSingleTypeArray(unsigned int byteOffset, unsigned int byteSize, unsigned int objectNumber,
                       unsigned int generationNumber, bool inObjectStream, PDFToken* token)
        : PDFArray(byteOffset, byteSize, objectNumber, generationNumber, inObjectStream, nullptr) {
        if (token != nullptr) FillInstanceViaToken(token);
    }
    PDFSingleTypeArray(const PDFSingleTypeArray& other) : PDFArray(other) {}

    void FillInstanceViaToken(PDFToken*) override {}
    ~PDFSingleTypeArray() override {}
    PDFObj* MakeCopy() override { return new PDFSingleTypeArray(*this); }

    PDFSingleTypeArray* Add(T* obj) {
        CheckTemplateEditable("Add");
        // The qualified name is needed: a plain Add(obj) would pick this same overload and recurse
        // without end.
        PDFArray::Add(obj);
        return this;
    }

    PDFArray* Add(PDFObj* obj) override {
        CheckTemplateEditable("Add");
        // Null is ignored here, whereas SetValue refuses a list that holds one.
        if (obj == nullptr) return this;
        if (!IsExactly(obj)) Fail2(L"obj is not the right type", "Add");
        return Add(static_cast<T*>(obj));
    }

    PDFSingleTypeArray* Add(V value) {
        CheckTemplateEditable("Add");
        T* entry = T::CreateDirect(value);
        try {
            // Until Add returns, the new entry belongs to this function, so a throw must delete
            // it.
            return Add(entry);
        } catch (...) {
            delete entry;
            throw;
        }
    }

    void SetValue(const QORArray<PDFObj*>& list) override {
        CheckTemplateEditable("SetValue");
        // The whole list is tested before the base sees it, so one wrong entry changes nothing; an
        // empty list passes.
        if (!CheckValue(list)) Fail2(L"value is not single type or right type", "SetValue");
        PDFArray::SetValue(list);
    }

    // True when every pointer designates an object of exactly class T. A null
    // pointer has no class: it is the wrong type.
    static bool CheckValue(const QORArray<PDFObj*>& list) {
        for (size_t i = 0; i < list.GetSize(); ++i)
            if (!IsExactly(list.GetAt(i))) return false;
        return true;
    }

    static PDFSingleTypeArray* ResolveSingleTypeArray(PDFObj* obj, PDFDoc* doc) {
        // The cast asks for this very instantiation: a plain PDFArray throws even if its entries
        // are all T.
        return PDFObjHelper::ResolvePDFObj<PDFSingleTypeArray>(obj, doc, 0, true);
    }

protected:
    bool AcceptsEntry(PDFObj* obj) const override { return IsExactly(obj); }

private:
    // Derived classes fail too: with T = PDFPage, a PDFPageTreeNode is refused. The null test
    // comes first because typeid on a dereferenced null pointer throws.
    static bool IsExactly(PDFObj* obj) { return obj != nullptr && typeid(*obj) == typeid(T); }

    void CheckTemplateEditable(const char* method) const {
        if (!isEditable()) Fail2(L"Object is not editable", method, ERR_GENERAL);
    }

    [[noreturn]] static void Fail2(const wchar_t* text, const char* method,
                                   e_errCodes number = ERR_MALFORMED_DOCUMENT) {
        throw PDFException(QORStringW(text), number, QORString("PDFSingleTypeArray"), QORString(method));
    }
};

}  // namespace QORPDFCoreLib
