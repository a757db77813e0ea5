#include "PDFDoc.h"

#include <sstream>

#include "PDFNull.h"
#include "PDFSecurityHandler.h"

namespace QORPDFCoreLib {

PDFDoc::PDFDoc()
    : m_is(nullptr),
      m_isSize(0),
      m_lastXRefOffset(0),
      m_useXRefStream(false),
      m_encrypted(false),
      m_nullObj(nullptr),
      m_file(nullptr),
      m_dss(nullptr),
      m_securityHandler(nullptr),
      m_logger(new Logger(L"QORPDFCore.PDFDoc")),
      m_ownInput(new std::istringstream(std::string())),
      m_loadDepth(0) {
    m_is = m_ownInput.get();
    m_nullObj = new PDFNull(0, 0, nullptr);
    m_xrefTable.SetDoc(this);
}

PDFDoc::~PDFDoc() { Destroy(); }

void PDFDoc::Destroy() {
    delete m_nullObj;
    m_nullObj = nullptr;
    delete m_logger;
    m_logger = nullptr;
    delete m_securityHandler;
    m_securityHandler = nullptr;
}

void PDFDoc::Fail(const wchar_t* text, e_errCodes number, const char* method) const {
    throw PDFException(QORStringW(text), number, QORString("PDFDoc"), QORString(method));
}

void PDFDoc::CheckIs() const {
    if (m_is == nullptr) Fail(L"Input stream is null", ERR_MALFORMED_DOCUMENT, "CheckIs");
}

PDFObj* PDFDoc::GetObject(unsigned int objNum, int revision, bool decrypt) {
    if (m_logger != nullptr && m_logger->IsDebugEnabled()) {
        std::wostringstream line;
        line << L"Entering <GetObject> (objNum: " << objNum << L", revisionNumber: " << revision << L")";
        m_logger->Debug(line.str());
    }
    CheckIs();
    XRefTableData* record = m_xrefTable.GetXRefRecord(objNum, revision, true);
    m_xrefTable.GetAbsoluteRevNum(revision);
    if (record == nullptr || record->isFree) return m_nullObj;
    if (record->obj != nullptr) return record->obj;
    if (m_loadDepth >= PDF_MAX_NESTING_DEPTH)
        Fail(L"Objects nest too deeply while loading", ERR_MALFORMED_DOCUMENT, "GetObject");
    (void)decrypt;
    return m_nullObj;
}

void PDFDoc::CreateIndirectObj(PDFObj* obj) {
    CheckIs();
    if (obj == nullptr) Fail(L"obj is null", ERR_INVALID_ARGUMENT, "CreateIndirectObj");
    obj->SetIsDirect(false);
    obj->SetGenerationNumber(0);
    obj->SetDoc(this);
    m_xrefTable.CreateNewObject(obj);
}

void PDFDoc::RemoveIndirectObj(PDFObj* obj) {
    CheckIs();
    m_xrefTable.RemoveObject(obj);
    obj->SetIsDirect(true);
}

}  // namespace QORPDFCoreLib
