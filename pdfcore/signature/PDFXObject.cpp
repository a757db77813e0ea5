/*
 * Implements the dictionary rules of external objects and of form XObjects, their most specific
 * kind here. Constructors fill in the mandatory entries, the setters build typed values and store
 * them through SetDictEntry, and the Verify methods decide which keys and values are acceptable.
 * PDFFormXO checks with PDFXObject's version first and then narrows the answer, so an entry has to
 * satisfy both levels. Values that cannot be resolved count as invalid and do not raise an error.
 */
#include "PDFXObject.h"

#include <memory>

#include "PDFFormXO.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFSingleTypeArray.h"

namespace QORPDFCoreLib {

namespace {
typedef PDFSingleTypeArray<PDFReal, double> RealArray;

// The inner exception, when given, travels inside the new one, so the original cause remains
// available to the caller.
[[noreturn]] void FormError(const wchar_t* text, e_errCodes number, const char* method,
                            const PDFException* inner = nullptr) {
    throw PDFException(QORStringW(text), number, QORString("PDFFormXO"), QORString(method), inner);
}

// Sets a new direct name, deleting what the key held.
void SetName(PDFDictionary* dict, const wchar_t* key, const wchar_t* value) {
    std::unique_ptr<PDFName> name(PDFName::CreateDirect(QORStringW(value)));
    dict->SetDictEntry(QORStringW(key), name.get(), true);
    // The dictionary owns the name from here; before this point a throwing SetDictEntry leaves it
    // to the guard.
    name.release();
}
}  // namespace

// ---- PDFXObject

PDFXObject::PDFXObject(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFStreamContent(byteOffset, byteSize, token) {
    // Starting values only: a PDFFormXO sets both names again in its own constructor.
    SetName(this, L"Type", L"XObject");
    SetName(this, L"Subtype", L"");
}

PDFXObject::PDFXObject(const PDFXObject& other) : PDFStreamContent(other) {}

PDFXObject::~PDFXObject() {}

PDFObj* PDFXObject::MakeCopy() { return new PDFXObject(*this); }

// A null expected value accepts any name. Errors while resolving are turned into false, so a
// broken reference makes an entry invalid and does not stop the check.
bool PDFXObject::IsNameWithValue(PDFObj* value, const wchar_t* expected) {
    try {
        if (!PDFObjHelper::IsTypeof<PDFName>(value, GetDoc(), 0)) return false;
        PDFName* name = PDFName::ResolveName(value, GetDoc());
        return name != nullptr && (expected == nullptr || name->GetValue() == expected);
    } catch (const PDFException&) {
        return false;
    }
}

// Only Type and Subtype get a further test; for any other key the base class's answer stands.
bool PDFXObject::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFStreamContent::VerifyDictEntry(key, value)) return false;
    if (key == L"Type") return IsNameWithValue(value, L"XObject");
    if (key == L"Subtype") return IsNameWithValue(value, nullptr);
    return true;
}

bool PDFXObject::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Subtype"}) && PDFDictionary::VerifyDict(entries);
}

bool PDFXObject::VerifyIsEntryMandatory(const QORStringW& key) { return key == L"Subtype"; }

PDFXObject* PDFXObject::ResolveXObject(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFXObject>(obj, doc, 0, true);
}

// ---- PDFFormXO

PDFFormXO::PDFFormXO(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFXObject(byteOffset, byteSize, token) {
    // Done here and not in the copy constructor, since a copy takes its entries from the source
    // and must not have its BBox reset to zeros.
    CreateMandatoryDictObj();
}

PDFFormXO::PDFFormXO(const PDFFormXO& other) : PDFXObject(other) {}

PDFFormXO::~PDFFormXO() {}

PDFObj* PDFFormXO::MakeCopy() { return new PDFFormXO(*this); }

void PDFFormXO::CreateMandatoryDictObj() {
    SetName(this, L"Type", L"XObject");
    SetName(this, L"Subtype", L"Form");
    // An empty rectangle, there because BBox is mandatory; SetBBox replaces it with the real one.
    std::unique_ptr<RealArray> box(new RealArray(0, 0, nullptr));
    for (int i = 0; i < 4; ++i) box->Add(0.0);
    SetDictEntry(QORStringW(L"BBox"), box.get(), true);
    box.release();
}

// Accepts two kinds of array. A typed array of reals needs only the right number of elements,
// whereas a general array is put to shapeTest, a PDFArray member that examines the contents. The
// count plays no part in that second case.
bool PDFFormXO::IsNumberArray(PDFObj* value, unsigned long count, bool (PDFArray::*shapeTest)()) {
    try {
        if (PDFObjHelper::IsTypeof<RealArray>(value, GetDoc(), 0)) {
            RealArray* reals = RealArray::ResolveSingleTypeArray(value, GetDoc());
            return reals != nullptr && reals->Size() == count;
        }
        if (!PDFObjHelper::IsTypeof<PDFArray>(value, GetDoc(), 0)) return false;
        PDFArray* array = PDFArray::ResolveArray(value, GetDoc());
        return array != nullptr && (array->*shapeTest)();
    } catch (const PDFException&) {
        return false;
    }
}

bool PDFFormXO::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    if (!PDFXObject::VerifyDictEntry(key, value)) return false;
    // The base accepts any name as Subtype; a form has to say Form.
    if (key == L"Subtype") return IsNameWithValue(value, L"Form");
    if (key == L"BBox") return IsNumberArray(value, 4, &PDFArray::IsRectangle);
    if (key == L"Matrix") return IsNumberArray(value, 6, &PDFArray::IsMatrix);
    if (key == L"Resources") {
        try {
            return PDFObjHelper::IsTypeof<PDFDictionary>(value, GetDoc(), 0);
        } catch (const PDFException&) {
            return false;
        }
    }
    return true;
}

bool PDFFormXO::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"BBox"}) && PDFXObject::VerifyDict(entries);
}

// Does not ask the base class, so Subtype has to be repeated beside BBox.
bool PDFFormXO::VerifyIsEntryMandatory(const QORStringW& key) { return key == L"Subtype" || key == L"BBox"; }

void PDFFormXO::SetFormType(int formType, bool deleteOld) {
    if (!isEditable()) FormError(L"Object is not editable", ERR_GENERAL, "SetFormType");
    std::unique_ptr<PDFInteger> value(PDFInteger::CreateDirect(formType));
    if (!isEditable()) FormError(L"Object is not editable", ERR_GENERAL, "SetFormType");
    try {
        SetDictEntry(QORStringW(L"FormType"), value.get(), deleteOld);
    } catch (const PDFException& e) {
        // Keeps the error number of the failure but reports it under this method. FormError
        // throws, so the release below is not reached and the guard deletes the value.
        FormError(L"Can't set FormType", static_cast<e_errCodes>(e.GetErrorNumber()), "SetFormType", &e);
    }
    value.release();
}

// Common body of SetBBox and SetMatrix. The count must not exceed the number of values passed, and
// method is the name that appears in the exception.
void PDFFormXO::SetRealArray(const wchar_t* key, const double* values, int count, bool deleteOld, const char* method) {
    if (!isEditable()) FormError(L"Object is not editable", ERR_GENERAL, method);
    std::unique_ptr<RealArray> array(new RealArray(0, 0, nullptr));
    for (int i = 0; i < count; ++i) array->Add(values[i]);
    if (!isEditable()) FormError(L"Object is not editable", ERR_GENERAL, method);
    try {
        SetDictEntry(QORStringW(key), array.get(), deleteOld);
    } catch (const PDFException& e) {
        const std::wstring text = std::wstring(L"Can't set ") + key;
        FormError(text.c_str(), static_cast<e_errCodes>(e.GetErrorNumber()), method, &e);
    }
    array.release();
}

// The corners are stored in the order given, lower left before upper right, without being sorted.
void PDFFormXO::SetBBox(double llx, double lly, double urx, double ury, bool deleteOld) {
    const double values[] = {llx, lly, urx, ury};
    SetRealArray(L"BBox", values, 4, deleteOld, "SetBBox");
}

// The six numbers in the order PDF uses: 1 0 0 1 10 20 moves the form by 10 to the right and 20
// up.
void PDFFormXO::SetMatrix(double a, double b, double c, double d, double e, double f, bool deleteOld) {
    const double values[] = {a, b, c, d, e, f};
    SetRealArray(L"Matrix", values, 6, deleteOld, "SetMatrix");
}

// Takes the caller's pointer without a guard, and errors from SetDictEntry pass through unchanged.
// WriteElement therefore wraps its call in HandOver.
void PDFFormXO::SetResources(PDFDictionary* resources, bool deleteOld) {
    if (!isEditable()) FormError(L"Object is not editable", ERR_GENERAL, "SetResources");
    SetDictEntry(QORStringW(L"Resources"), resources, deleteOld);
}

PDFFormXO* PDFFormXO::ResolveFormXO(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFFormXO>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
