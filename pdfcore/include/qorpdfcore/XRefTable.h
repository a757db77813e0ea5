// The revision model of one document: per revision, the record of every
// object number it defines, its root and info object numbers and the trailer
// entries that later updates carry on.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFReference.h"

namespace QORPDFCoreLib {

// One object number's record in one revision. It owns the object loaded or
// created for it, so records move and are never copied: a copy for another
// revision is made with CopyWithoutObject and an object of its own.
struct XRefTableData {
    XRefTableData()
        : offset(0),
          generation(0),
          objStmNumber(0),
          objStmIndex(0),
          revision(-1),
          isFree(false),
          isCompressed(false),
          isRepaired(false),
          needsDecryption(false) {}
    XRefTableData(XRefTableData&&) = default;
    XRefTableData& operator=(XRefTableData&&) = default;
    XRefTableData(const XRefTableData&) = delete;
    XRefTableData& operator=(const XRefTableData&) = delete;

    // The same record with no object.
    XRefTableData CopyWithoutObject() const {
        XRefTableData copy;
        copy.offset = offset;
        copy.generation = generation;
        copy.isFree = isFree;
        copy.isCompressed = isCompressed;
        copy.objStmNumber = objStmNumber;
        copy.objStmIndex = objStmIndex;
        copy.revision = revision;
        copy.isRepaired = isRepaired;
        copy.needsDecryption = needsDecryption;
        return copy;
    }

    // The integers, then the flags, then the object: a document holds one
    // record per object, so the record is kept to 32 bytes.
    unsigned int offset;  // in use: offset of the object header; free: next free number
    unsigned int generation;
    unsigned int objStmNumber;
    unsigned int objStmIndex;
    int revision;  // revision that wrote this record; -1 until set
    bool isFree;
    bool isCompressed;  // the object lies in an object stream
    bool isRepaired;    // corrected or made while loading; saved again
    // The object was loaded from an encrypted document without decryption:
    // its strings and streams still hold the stored bytes.
    bool needsDecryption;
    std::unique_ptr<PDFObj> obj;  // loaded or created object
};

typedef std::map<unsigned int, XRefTableData> XRefRecordMap;
typedef std::map<QORStringW, PDFObj*> XRefTrailerContent;

class XRefTable {
public:
    XRefTable();
    ~XRefTable();
    XRefTable(const XRefTable&) = delete;
    XRefTable& operator=(const XRefTable&) = delete;

    void SetDoc(PDFDoc* doc) { m_doc = doc; }
    // Drops every revision, record and object: the table as constructed.
    void Clear();
    unsigned long GetRevisionsCount(bool excludeUpdates) const;
    // -1 is the newest revision, -count the oldest.
    int GetAbsoluteRevNum(int revision) const;

    int AddNewRevision();
    void AddOldRevision();
    void CreateUpdatesRevision();
    int GetUpdatesRevisionNum();
    void InitializeRevisionNumbers();
    void AddXRefData(unsigned int objNum, XRefTableData data, int revision);
    // Records all revisions may hold together. A document has at most
    // 8,388,607 indirect objects; twice that leaves room for updates that
    // list every object again. A few kilobytes of compressed cross-reference
    // data must not expand into hundreds of millions of records.
    enum : unsigned long { MaxRecords = 1ul << 24 };
    // Records a file may list beyond what its size can back: a real file
    // spends bytes on every object it lists (a header, or its place in an
    // object stream), far more than 1/16 of a byte each, while a
    // cross-reference stream of a few kilobytes inflates to millions of
    // rows (free ones, or in-use ones at offset 0) that every reading,
    // comparison and read-back would walk. Up to RecordsWithoutBytes, any
    // file may list them.
    enum : unsigned long { RecordsWithoutBytes = 1ul << 18, RecordsPerInputByte = 16 };
    // The size of the input the records are read from; 0 (the default)
    // leaves only MaxRecords.
    void SetInputSize(unsigned long long size) { m_inputSize = size; }
    // Throws ERR_MALFORMED_DOCUMENT "Cross-reference data lists too many
    // objects" when `count` more records would pass MaxRecords, and "...
    // far more objects than a file of this size holds" when they would
    // pass both RecordsWithoutBytes and RecordsPerInputByte for each byte of
    // the input; loaders ask before they add a section's records.
    void CheckRoomForRecords(unsigned long long count) const;
    // Whether every number from 0 to the highest listed one has a record.
    bool VerifyMissingObjNums() const;

    bool XRefRecordExists(unsigned int objNum, int revision);
    // With copyForward, a record met in an older revision is first copied
    // into `revision` (with a copy of its object). Null when none.
    XRefTableData* GetXRefRecord(unsigned int objNum, int revision, bool copyForward);
    void CopyXRefRecord(int fromRevision, int toRevision, int objNum);
    // The newest record of objNum in `revision` or an older one; nothing is
    // copied forward. Null when none.
    const XRefTableData* FindXRefRecord(unsigned int objNum, int revision) const;
    // The newest record of every object number up to `revision`, ascending
    // by number; nothing is copied forward.
    std::vector<std::pair<unsigned int, const XRefTableData*>> NewestRecords(int revision) const;
    // The records that `revision` itself holds.
    const XRefRecordMap& GetRecords(int revision) const;
    void CreateNewObject(PDFObj* obj);
    void RemoveObject(PDFObj* obj);
    bool ReplaceIndirectObj(PDFObj* oldObj, PDFObj* newObj);

    int GetObjNumsCount(int revision);
    // The object numbers recorded in the revisions from the oldest up to
    // `revision`, ascending.
    std::set<unsigned int> GetObjNums(int revision);
    unsigned int GetLastObjNum(int revision);

    // A revision's /Root and /Info keep the generation their trailer wrote
    // with the number: a later trailer names them as read.
    void SetRootObjNum(unsigned int objNum, int revision, unsigned int generation = 0);
    unsigned int GetRootObjNum(int revision);
    PDFReference GetRootReference(int revision);
    void SetInfoObjNum(unsigned int objNum, int revision, unsigned int generation = 0);
    unsigned int GetInfoObjNum(int revision);
    PDFReference GetInfoReference(int revision);
    unsigned int FindLastRootObjNum(int revision);
    PDFReference FindLastRootReference(int revision);
    unsigned int FindLastInfoObjNum(int revision);
    PDFReference FindLastInfoReference(int revision);
    XRefTrailerContent& GetTrailerContent(int revision);
    void SetTrailerContent(XRefTrailerContent& content, int revision);
    XRefTrailerContent& FindLastTrailerContent(int revision);

    int FindNotBeforeRevision(unsigned int objNum, int revision);
    int FindNotAfterRevision(unsigned int objNum, int revision);
    std::set<int> GetChangedObjs(int revision);
    bool IsRevisionDeletingObjs(int revision);
    void CheckXRefTableConsistency();

private:
    int Absolute(int revision, const char* method) const;
    std::set<unsigned int> ObjectNumbersUpTo(int absoluteRevision) const;
    // The record a walk from `absoluteRevision` down to the oldest finds first.
    const XRefTableData* SearchRecord(unsigned int objNum, int absoluteRevision) const;
    // Keeps the index of the newest records true after objNum's records
    // changed in any revision.
    void Renote(unsigned int objNum);
    void DropNewest() const;
    // Whether the index answers for `absoluteRevision`, built if need be.
    bool NewestIndexed(int absoluteRevision) const;
    // Numbers the index may span: it is built only where the records lie
    // close together, so that it never takes much more room than they do.
    size_t NewestSpan() const { return static_cast<size_t>(2 * m_recordCount + 1024); }

    // Deques: records and trailer maps handed out by reference stay where
    // they are when revisions are added at either end, and adding an older
    // revision in front costs the same however many there are already.
    std::deque<XRefRecordMap> m_revisions;
    // The records all revisions hold, kept as they are added and removed:
    // a loader asks before every section, and a count over the revisions
    // each time would grow with the square of a long chain's length.
    unsigned long long m_recordCount = 0;
    // Where the newest record of each number stands (null for none), for
    // the newest revision: a judgement asks for the record of every number
    // it reaches, and a walk down a tree per revision for each costs more
    // than reading the object. Built on the first such question, kept true
    // by every change of the records (Renote), and not built where the
    // numbers lie too far apart.
    mutable std::vector<const XRefTableData*> m_newest;
    mutable bool m_newestBuilt = false;
    mutable bool m_newestRefused = false;
    unsigned long long m_inputSize = 0;
    int m_updatesRevision;
    bool m_updatesRevisionCreated;
    std::deque<PDFReference> m_rootObjNums;
    std::deque<PDFReference> m_infoObjNums;
    std::deque<XRefTrailerContent> m_trailerContents;
    PDFDoc* m_doc;
};

}  // namespace QORPDFCoreLib
