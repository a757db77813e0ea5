/*
 * Implements page objects and the tree nodes above them as dictionaries that check their own
 * entries and look up inheritable values. A node derives from a page, so the finders for the media
 * box, crop box and rotation run the same code at each level: they try the object's own entry,
 * then climb through /Parent. The public getters start that climb at depth 0, and page size is
 * computed from the box they return. The verify methods layer the same way, a node adding its
 * demands to those of a page.
 */
#include "qorpdfcore/PDFPage.h"

#include "PDFEntryRules.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReal.h"
#include "qorpdfcore/PDFSize.h"

namespace QORPDFCoreLib {

namespace {
using EntryRules::IsNameWithText;
bool IsRectangleValue(PDFObj* value, PDFDoc* doc) { return EntryRules::IsRectangle(value, doc); }

// Ends a climb that passed MaxTreeDepth. A /Parent loop is caught by this limit alone, as visited
// nodes are not recorded. `method` is the public getter's name, not the finder's.
[[noreturn]] void TreeTooDeep(const char* method) {
    throw PDFException(QORStringW(L"Page tree is too deep or has a loop"), ERR_MALFORMED_DOCUMENT, QORString("PDFPage"),
                       QORString(method));
}
}  // namespace

// ---- PDFPage

PDFPage::PDFPage(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFDictionary(byteOffset, byteSize, token), m_pageLogger(nullptr) {
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Page"), true);
    m_pageLogger = new Logger(L"QORPDFCore.PDFPage");
}

// Each copy makes its own logger, because the destructor deletes it; copying the pointer would
// delete it twice.
PDFPage::PDFPage(const PDFPage& other) : PDFDictionary(other), m_pageLogger(new Logger(L"QORPDFCore.PDFPage")) {}

PDFPage::~PDFPage() { delete m_pageLogger; }

PDFObj* PDFPage::MakeCopy() { return new PDFPage(*this); }

bool PDFPage::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    // The general dictionary check comes first, so the cases below can only narrow what it
    // accepts.
    if (!PDFDictionary::VerifyDictEntry(key, value)) return false;
    PDFDoc* doc = GetDoc();
    if (key == L"Type") return IsNameWithText(value, doc, L"Page");
    if (key == L"MediaBox" || key == L"CropBox") return IsRectangleValue(value, doc);
    if (key == L"Parent") return PDFObjHelper::IsTypeof<PDFPageTreeNode>(value, doc, 0);
    // A real or an integer will do, but it must be above zero: 0 and negative values are refused,
    // as is any other kind of value.
    if (key == L"UserUnit") {
        if (PDFObjHelper::IsTypeof<PDFReal>(value, doc, 0)) return PDFReal::ResolveReal(value, doc)->GetValue() > 0.0;
        if (PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0))
            return PDFInteger::ResolveInteger(value, doc)->GetValue() > 0;
        return false;
    }
    // Other keys, /Rotate among them, get no further check here, so FindRotate has to cope with
    // odd values itself.
    return true;
}

bool PDFPage::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Type"}) && PDFDictionary::VerifyDict(entries);
}

bool PDFPage::VerifyIsEntryMandatory(const QORStringW& key) {
    return key == L"Type" || PDFDictionary::VerifyIsEntryMandatory(key);
}

PDFPageTreeNode* PDFPage::GetParentPage() {
    PDFObj* parent = GetDictEntry(QORStringW(L"Parent"));
    // A missing /Parent is the normal end of a climb at the root.
    if (parent == nullptr) return nullptr;
    return PDFPageTreeNode::ResolvePageTreeNode(parent, GetDoc());
}

PDFArray* PDFPage::FindMediaBox(int depth) {
    if (depth > MaxTreeDepth) TreeTooDeep("GetMediaBox");
    // An own entry counts only if it resolves to an array; on null the climb goes on. Whether the
    // array is a rectangle is left to the caller, as Size does.
    if (PDFObj* own = GetDictEntry(QORStringW(L"MediaBox")))
        if (PDFArray* box = PDFArray::ResolveArray(own, GetDoc())) return box;
    PDFPageTreeNode* parent = GetParentPage();
    return parent != nullptr ? parent->FindMediaBox(depth + 1) : nullptr;
}

PDFArray* PDFPage::FindCropBox(bool useMediaBox, int depth) {
    if (depth > MaxTreeDepth) TreeTooDeep("GetCropBox");
    if (PDFObj* own = GetDictEntry(QORStringW(L"CropBox")))
        if (PDFArray* box = PDFArray::ResolveArray(own, GetDoc())) return box;
    // Ancestors are asked with false, so that they report a crop box only. With true, a parent
    // would answer with its own media box and hide the one set on this page.
    if (PDFPageTreeNode* parent = GetParentPage())
        if (PDFArray* box = parent->FindCropBox(false, depth + 1)) return box;
    return useMediaBox ? GetMediaBox() : nullptr;
}

int PDFPage::FindRotate(int depth) {
    if (depth > MaxTreeDepth) TreeTooDeep("GetRotate");
    PDFObj* own = GetDictEntry(QORStringW(L"Rotate"));
    // A value that is no integer is passed over and the parent's rotation applies.
    if (own != nullptr && PDFObjHelper::IsTypeof<PDFInteger>(own, GetDoc(), 0)) {
        const int turn = PDFInteger::ResolveInteger(own, GetDoc())->GetValue() % 360;
        // An integer off the quarter turns gives 0 at once, without asking the parent: 45 yields 0
        // even under a parent with 90.
        if (turn % 90 != 0) return 0;
        // The remainder keeps the sign of the value, so -90 stays -90 and becomes 270 here, while
        // 450 has already become 90. Results are 0, 90, 180 or 270.
        return turn < 0 ? turn + 360 : turn;
    }
    PDFPageTreeNode* parent = GetParentPage();
    return parent != nullptr ? parent->FindRotate(depth + 1) : 0;
}

int PDFPage::GetRotate() { return FindRotate(0); }

PDFArray* PDFPage::GetMediaBox() { return FindMediaBox(0); }
PDFArray* PDFPage::GetCropBox(bool useMediaBox) { return FindCropBox(useMediaBox, 0); }

void PDFPage::HandleError(e_errCodes number, const QORStringW& info) {
    PDFErrorHandling::HandleError(*m_pageLogger, number, info);
}

double PDFPage::Size(bool metric, bool height) {
    PDFArray* box = GetCropBox(true);
    if (box == nullptr) HandleError(ERR_GENERAL, QORStringW(L"Retrieve Page CropBox failed"));
    if (!box->IsRectangle()) HandleError(ERR_MALFORMED_DOCUMENT, QORStringW(L"CropBox have to be a rectangle!"));
    // The rotation is not applied: a box of 0 0 612 792 has height 792 even on a page turned by
    // 90.
    const double value = height ? box->RectGetURY() - box->RectGetLLY() : box->RectGetURX() - box->RectGetLLX();
    return metric ? PDFSize::MillimetresPerUserUnit(this) * value : value;
}

double PDFPage::GetHeight(bool metric) { return Size(metric, true); }
double PDFPage::GetWidth(bool metric) { return Size(metric, false); }

void PDFPage::SetParentPage(PDFPageTreeNode* node, bool deleteOld) {
    if (!isEditable())
        throw PDFException(QORStringW(L"Object is not editable"), ERR_GENERAL, QORString("PDFPage"),
                           QORString("SetParentPage"));
    // Only this page's /Parent is set here; the node's /Kids and /Count must be brought into line
    // by the caller.
    SetDictEntry(QORStringW(L"Parent"), node, deleteOld);
}

PDFPage* PDFPage::ResolvePage(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFPage>(obj, doc, 0, true);
}

// ---- PDFPageTreeNode

PDFPageTreeNode::PDFPageTreeNode(unsigned int byteOffset, unsigned int byteSize, PDFToken* token)
    : PDFPage(byteOffset, byteSize, token), m_nodeLogger(nullptr) {
    // The page constructor has already run and set /Type to Page, so it is replaced here.
    SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"Pages"), true);
    SetDictEntry(QORStringW(L"Kids"), new PDFArray(0, 0, nullptr), true);
    SetDictEntry<PDFInteger, int>(QORStringW(L"Count"), 0, true);
    m_nodeLogger = new Logger(L"QORPDFCore.PDFPageTreeNode");
}

PDFPageTreeNode::PDFPageTreeNode(const PDFPageTreeNode& other)
    : PDFPage(other), m_nodeLogger(new Logger(L"QORPDFCore.PDFPageTreeNode")) {}

PDFPageTreeNode::~PDFPageTreeNode() { delete m_nodeLogger; }

PDFObj* PDFPageTreeNode::MakeCopy() { return new PDFPageTreeNode(*this); }

bool PDFPageTreeNode::VerifyDictEntry(const QORStringW& key, PDFObj* value) {
    PDFDoc* doc = GetDoc();
    // /Type goes straight to the dictionary check, since the page's version would demand Page and
    // refuse every node.
    if (key == L"Type") return PDFDictionary::VerifyDictEntry(key, value) && IsNameWithText(value, doc, L"Pages");
    if (!PDFPage::VerifyDictEntry(key, value)) return false;
    if (key == L"Kids") return PDFObjHelper::IsTypeof<PDFArray>(value, doc, 0);
    if (key == L"Count")
        return PDFObjHelper::IsTypeof<PDFInteger>(value, doc, 0) &&
               PDFInteger::ResolveInteger(value, doc)->GetValue() >= 0;
    return true;
}

bool PDFPageTreeNode::VerifyDict(const PDFDictMap& entries) {
    return HasAcceptedKeys(entries, {L"Kids", L"Count"}) && PDFPage::VerifyDict(entries);
}

bool PDFPageTreeNode::VerifyIsEntryMandatory(const QORStringW& key) {
    return key == L"Kids" || key == L"Count" || PDFPage::VerifyIsEntryMandatory(key);
}

PDFPageTreeNode* PDFPageTreeNode::ResolvePageTreeNode(PDFObj* obj, PDFDoc* doc) {
    return PDFObjHelper::ResolvePDFObj<PDFPageTreeNode>(obj, doc, 0, true);
}

}  // namespace QORPDFCoreLib
