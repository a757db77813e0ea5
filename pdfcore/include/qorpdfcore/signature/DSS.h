// The document security store: the certificates, CRLs and OCSP responses
// of the catalog's /DSS, each with the window of revisions in which its
// stream object is current.
#pragma once

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFCoreException.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {

class PDFDoc;
class PDFDictionary;
class PDFStreamContent;

typedef qorstd::QORArray<unsigned char> DSSBytes;

class DSSData {
public:
    // An item found in the file: the stream's decoded bytes.
    DSSData(PDFStreamContent* obj, PDFDoc* doc, int notBeforeRevision, int notAfterRevision);
    // A new item: a Flate stream made an indirect object of the updates
    // revision, valid from that revision on.
    DSSData(const DSSBytes& bytes, PDFDoc* doc);

    const DSSBytes& GetData() const { return m_data; }
    PDFStreamContent* GetObj() const { return m_obj; }
    int GetNotBeforeRevision() const { return m_notBeforeRevision; }
    // -1 when no later revision replaces the stream object.
    int GetNotAfterRevision() const { return m_notAfterRevision; }
    bool IsValid(int revision) const;

private:
    PDFDoc* m_doc;
    PDFStreamContent* m_obj;
    DSSBytes m_data;
    int m_notBeforeRevision;
    int m_notAfterRevision;
};

class DSS {
public:
    struct ValidationDataRetrievalOptions {
        bool checkValidInRevision;
        int validInRevision;
        bool checkCreated;
        int createdNotBeforeRevision;
        int createdNotAfterRevision;
    };
    typedef qorstd::QORVector<DSSBytes> DataList;

    explicit DSS(PDFDoc* doc);
    ~DSS();
    DSS(const DSS&) = delete;
    DSS& operator=(const DSS&) = delete;

    // Reads the store of every revision; data that cannot be read are
    // logged and skipped.
    void LoadValidationData();

    DataList GetCerts(int revision);
    DataList GetCRLs(int revision);
    DataList GetOCSPs(int revision);
    DataList GetCerts(const ValidationDataRetrievalOptions& options);
    DataList GetCRLs(const ValidationDataRetrievalOptions& options);
    DataList GetOCSPs(const ValidationDataRetrievalOptions& options);
    bool CertExists(const DSSBytes& bytes, int revision) const;
    bool CRLExists(const DSSBytes& bytes, int revision) const;
    bool OCSPExists(const DSSBytes& bytes, int revision) const;

    // Add an item to the store of the updates revision; declareExtension
    // also declares the ESIC extension in the catalog.
    void AddCert(const DSSBytes& bytes, bool declareExtension);
    void AddCRL(const DSSBytes& bytes, bool declareExtension);
    void AddOCSP(const DSSBytes& bytes, bool declareExtension);

    // The /DSS of a revision's catalog; with create, one is made in the
    // updates revision when there is none.
    PDFDictionary* GetDSSObj(int revision, bool create) const;

    static bool ByteVectorEquals(const DSSBytes& a, const DSSBytes& b);

private:
    DataList GetValidationDatas(int revision, const qorstd::QORVector<DSSData>& list, const wchar_t* kind);
    DataList GetValidationDatas(const ValidationDataRetrievalOptions& options, const qorstd::QORVector<DSSData>& list,
                                const wchar_t* kind);
    bool ValidationDataExists(const DSSBytes& bytes, int revision, const qorstd::QORVector<DSSData>& list) const;
    void AddValidationData(const DSSBytes& bytes, qorstd::QORVector<DSSData>& list, const wchar_t* key,
                           bool declareExtension);
    int Absolute(int revision, const char* method) const;

    qorstd::QORVector<DSSData> m_certs;
    qorstd::QORVector<DSSData> m_crls;
    qorstd::QORVector<DSSData> m_ocsps;
    PDFDoc* m_doc;
    Logger* m_logger;
};

}  // namespace QORPDFCoreLib
