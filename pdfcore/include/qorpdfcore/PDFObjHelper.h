// Looks through indirect references, by way of the document, to an object of
// a wanted class.
#pragma once

#include <typeinfo>

#include "qorpdfcore/PDFCoreException.h"
#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFReferenceObj.h"

namespace QORPDFCoreLib {

class PDFObjHelper {
public:
    enum { MaxReferenceDepth = 20 };

    PDFObjHelper() = delete;

    // The object itself when it is a T (or derived), else the T that a chain
    // of at most 20 references leads to. Null for null. The result belongs
    // to the caller's object or to the document.
    template <class T>
    static T* ResolvePDFObj(PDFObj* obj, PDFDoc* doc, int depth, bool decrypt) {
        return Resolve<T>(obj, doc, depth, decrypt, false);
    }

    // The value of an entry that may be left out: as ResolvePDFObj, but
    // null also where the value is the null object or names one, or names
    // an object the document does not hold. Each of these is the same as
    // an absent entry; a value of another type still fails.
    template <class T>
    static T* ResolveOptional(PDFObj* obj, PDFDoc* doc, bool decrypt = true) {
        return Resolve<T>(obj, doc, 0, decrypt, true);
    }

    template <class T>
    static bool IsTypeof(PDFObj* obj, PDFDoc* doc, int depth) {
        if (depth > MaxReferenceDepth)
            Fail<T>(L"Reference resolve max iterations count exceeded. PDF has probably circular references",
                    ERR_MALFORMED_DOCUMENT);
        if (obj == nullptr) return false;
        if (dynamic_cast<T*>(obj) != nullptr) return true;
        PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(obj);
        if (ref == nullptr) return false;
        const unsigned int number = ref->GetValue().GetObjectNum();
        if (number == 0 || doc == nullptr) return false;
        return IsTypeof<T>(DocGetObject(doc, number, ref->GetRevision(), true), doc, depth + 1);
    }

    // PDFDoc::GetObject; the templates reach the document only through it.
    static PDFObj* DocGetObject(PDFDoc* doc, unsigned int objectNumber, int revision, bool decrypt);

    // The run-time type name of T, a leading '*' dropped.
    template <class T>
    static QORString TypeName() {
        const char* name = typeid(T).name();
        if (name[0] == '*') ++name;
        return QORString(name);
    }

private:
    template <class T>
    static T* Resolve(PDFObj* obj, PDFDoc* doc, int depth, bool decrypt, bool nullIsAbsent) {
        if (depth > MaxReferenceDepth)
            Fail<T>(L"Reference resolve max iterations count exceeded. PDF has probably circular references",
                    ERR_MALFORMED_DOCUMENT);
        if (obj == nullptr) return nullptr;
        if (T* typed = dynamic_cast<T*>(obj)) return typed;
        if (nullIsAbsent && obj->GetKind() == PDFObj::PDF_NULL) return nullptr;
        if (PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(obj)) {
            const unsigned int number = ref->GetValue().GetObjectNum();
            if (number == 0) Fail<T>(L"Reference to object 0", ERR_MALFORMED_DOCUMENT);
            if (doc == nullptr) Fail<T>(L"doc is NULL", ERR_INVALID_ARGUMENT);
            PDFObj* target = DocGetObject(doc, number, ref->GetRevision(), decrypt);
            return Resolve<T>(target, doc, depth + 1, decrypt, nullIsAbsent);
        }
        Fail<T>(L"obj has bad data type", ERR_INVALID_ARGUMENT);
    }

    template <class T>
    [[noreturn]] static void Fail(const wchar_t* text, e_errCodes number) {
        throw PDFException(QORStringW(text), number, TypeName<T>(), QORString("ResolvePDFObj"));
    }
};

}  // namespace QORPDFCoreLib
