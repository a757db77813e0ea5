// What a certified document lets an update add: its DocMDP permission, read
// from the signature that the catalog's /Perms /DocMDP names, and the rule
// that decides whether a new signature field may be added.
#include "PDFStandardSecurityHandler.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"

namespace QORPDFCoreLib {

namespace {

// The dictionary an entry holds or names; null when the entry is absent or
// null. A value of another type fails: it cannot be told what it meant.
PDFDictionary* DictionaryAt(PDFDictionary* dict, const wchar_t* key, PDFDoc* doc) {
    return dict != nullptr ? PDFObjHelper::ResolveOptional<PDFDictionary>(dict->GetDictEntry(QORStringW(key)), doc)
                           : nullptr;
}

// Whether a certification of this permission lets a new signature field be
// added: neither one that permits no change nor one that cannot be read,
// which may be such a one. A document time-stamp is no change under any
// permission: it only adds the time-stamp (and later DSS data), which is how
// a certified document is kept valid for the long term.
bool CertificationAllowsNewField(int permission, bool documentTimeStamp) {
    return documentTimeStamp || (permission != 1 && permission != PDFDoc::DocMDPUnreadable);
}

}  // namespace

int PDFDoc::GetDocMDPPermission() {
    // A catalog that cannot be read fails with its own error.
    PDFDictionary* root = GetRoot(-1);
    try {
        PDFDictionary* signature = DictionaryAt(DictionaryAt(root, L"Perms", this), L"DocMDP", this);
        if (signature == nullptr) return 0;
        // Inside the certification, entries of an unexpected type keep the
        // default permission, as readers take them.
        PDFObj* references = signature->GetDictEntry(QORStringW(L"Reference"));
        if (!PDFObjHelper::IsTypeof<PDFArray>(references, this, 0)) return 2;
        PDFArray* list = PDFArray::ResolveArray(references, this);
        for (unsigned long i = 0; i < list->Size(); ++i) {
            PDFObj* item = list->GetAt(i);
            if (!PDFObjHelper::IsTypeof<PDFDictionary>(item, this, 0)) continue;
            PDFDictionary* reference = PDFDictionary::ResolveDictionary(item, this, true);
            PDFObj* method = reference->GetDictEntry(QORStringW(L"TransformMethod"));
            if (!PDFObjHelper::IsTypeof<PDFName>(method, this, 0) ||
                !(PDFName::ResolveName(method, this)->GetValue() == L"DocMDP"))
                continue;
            PDFObj* paramsEntry = reference->GetDictEntry(QORStringW(L"TransformParams"));
            PDFDictionary* params = PDFObjHelper::IsTypeof<PDFDictionary>(paramsEntry, this, 0)
                                        ? PDFDictionary::ResolveDictionary(paramsEntry, this, true)
                                        : nullptr;
            PDFObj* p = params != nullptr ? params->GetDictEntry(QORStringW(L"P")) : nullptr;
            if (!PDFObjHelper::IsTypeof<PDFInteger>(p, this, 0)) return 2;
            const int value = PDFInteger::ResolveInteger(p, this)->GetValue();
            return value >= 1 && value <= 3 ? value : 2;
        }
        return 2;
    } catch (const qorstd::QORException&) {
        // The document names a certification whose permission cannot be
        // told: it may permit no change at all.
        return DocMDPUnreadable;
    }
}

bool PDFDoc::IsSignatureFieldAllowed(bool documentTimeStamp) {
    if (!CertificationAllowsNewField(GetDocMDPPermission(), documentTimeStamp)) return false;
    if (!m_encrypted) return true;
    PDFStandardSecurityHandler* handler = dynamic_cast<PDFStandardSecurityHandler*>(m_securityHandler);
    if (handler == nullptr || !IsOpenedWithEmptyUserPassword()) return false;
    // Revision 2 knows no form-filling bit: there, bit 9 is a reserved 1.
    unsigned int allowing = PDFStandardSecurityHandler::PermissionModifyAnnotations;
    if (handler->GetRevision() >= 3) allowing |= PDFStandardSecurityHandler::PermissionFillForms;
    return (handler->GetPermissions() & allowing) != 0;
}

void PDFDoc::CheckSignatureFieldAllowed(bool documentTimeStamp) {
    if (IsSignatureFieldAllowed(documentTimeStamp)) return;
    auto refuse = [](const wchar_t* text, e_errCodes number) {
        throw PDFException(
            PDFException(QORStringW(text), number, QORString("PDFDoc"), QORString("CheckSignatureFieldAllowed"))
                .LogErr());
    };
    const int permission = documentTimeStamp ? 0 : GetDocMDPPermission();
    if (permission == 1)
        refuse(
            L"The document is certified with no changes permitted (DocMDP permission 1): no signature field can "
            L"be added",
            ERR_SIGNATURE_PREPARATION);
    if (permission == DocMDPUnreadable)
        refuse(L"The document names a certification (DocMDP) that cannot be read: no signature field can be added",
               ERR_SIGNATURE_PREPARATION);
    refuse(
        L"The permissions of the encrypted document allow neither form filling nor annotations: no signature "
        L"field can be added",
        ERR_PASSWORD_REQUIRED);
}

}  // namespace QORPDFCoreLib
