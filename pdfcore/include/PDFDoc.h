// One opened PDF document: its revision table, every object it has loaded or
// created, and the services built on them.
#pragma once

#include <istream>
#include <memory>

#include "Logger.h"
#include "PDFObj.h"
#include "XRefTable.h"

namespace QORPDFCoreLib {

class PDFFile;
class DSS;
class PDFSecurityHandler;

class PDFDoc {
public:
    // A document without input bytes, for objects built in memory: its table
    // starts empty; older revisions may be filed through GetXRefTable()
    // before the updates revision is made on first use.
    PDFDoc();
    virtual ~PDFDoc();
    PDFDoc(const PDFDoc&) = delete;
    PDFDoc& operator=(const PDFDoc&) = delete;

    void Destroy();

    unsigned int GetIsSize() const { return m_isSize; }
    XRefTable* GetXRefTable() { return &m_xrefTable; }
    DSS* GetDSS() const { return m_dss; }
    PDFSecurityHandler* GetSecurityHandler() const { return m_securityHandler; }
    bool IsEncrypted() const { return m_encrypted; }
    unsigned long GetTotalRevisionCount() { return m_xrefTable.GetRevisionsCount(true); }
    // The document's own null object, the answer for every absent object.
    PDFObj* GetNullObj() const { return m_nullObj; }
    void CheckIs() const;

    // The object of that number as the revision sees it; never null.
    PDFObj* GetObject(unsigned int objNum, int revision, bool decrypt);

    // Makes obj an indirect object of the updates revision; the document
    // owns it from then on.
    void CreateIndirectObj(PDFObj* obj);
    // Hands an object of the updates revision back to the caller, direct.
    void RemoveIndirectObj(PDFObj* obj);

protected:
    [[noreturn]] void Fail(const wchar_t* text, e_errCodes number, const char* method) const;

    std::istream* m_is;
    unsigned int m_isSize;
    long long m_lastXRefOffset;
    XRefTable m_xrefTable;
    bool m_useXRefStream;
    bool m_encrypted;
    PDFObj* m_nullObj;
    PDFFile* m_file;
    DSS* m_dss;
    PDFSecurityHandler* m_securityHandler;
    QORArray<unsigned char> m_modifiedInput;
    Logger* m_logger;

private:
    // The input of a document built in memory: empty.
    std::unique_ptr<std::istream> m_ownInput;
    // Loads in progress on this document: one object's rules may load
    // another, which a hostile file chains without end.
    int m_loadDepth;
};

}  // namespace QORPDFCoreLib
