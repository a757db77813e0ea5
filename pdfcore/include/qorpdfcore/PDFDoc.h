// One opened PDF document: its revision table, every object it has loaded or
// created, and the services built on them.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <set>

#include "qorpdfcore/Logger.h"
#include "qorpdfcore/PDFObj.h"
#include "qorpdfcore/PDFParseLimits.h"
#include "qorpdfcore/XRefTable.h"

namespace QORPDFCoreLib {

class PDFFile;
class PDFSigner;
class PDFSignatureInfo;
class DSS;
class PDFSecurityHandler;
class PDFDictionary;
class PDFPage;
class PDFPageTreeNode;
class PDFStreamContent;
struct ObjectStreamData;

class PDFDoc {
public:
    // Inflated stream data a document may produce in all.
    static const size_t MaxDecodedPerDocument = size_t(1) << 30;

    // Loads the document over the file's input stream; PDFException
    // "PDFDoc ctor failed." with the cause inside on failure.
    explicit PDFDoc(PDFFile* file);
    // A document without input bytes, for objects built in memory: its table
    // starts empty; older revisions may be filed through GetXRefTable()
    // before the updates revision is made on first use.
    PDFDoc();
    virtual ~PDFDoc();
    PDFDoc(const PDFDoc&) = delete;
    PDFDoc& operator=(const PDFDoc&) = delete;

    void Destroy();

    unsigned int GetIsSize() const { return m_isSize; }
    // What the file's offsets count from: its header's position when bytes
    // stand before it and the offsets are counted from the header; else 0.
    unsigned int GetOffsetBase() const;
    XRefTable* GetXRefTable() { return &m_xrefTable; }
    DSS* GetDSS() const { return m_dss; }
    PDFSecurityHandler* GetSecurityHandler() const { return m_securityHandler; }
    bool IsEncrypted() const { return m_encrypted; }
    // An encrypted document opens only with the empty user password.
    bool IsOpenedWithEmptyUserPassword() const { return m_encrypted && m_securityHandler != nullptr; }
    // The /P bits of an encrypted document (bit n of the format is
    // 1 << (n - 1)); every bit for a document that is not encrypted.
    unsigned int GetPermissions();
    // What GetDocMDPPermission answers for a certification that cannot be read.
    static const int DocMDPUnreadable = -1;
    // The permission of a certified document, from the DocMDP transform of
    // the signature that /Perms /DocMDP names: 1 no change at all, 2 form
    // filling and signing, 3 also annotations (2 when the signature gives
    // none, or one outside 1..3); 0 when the document is not certified
    // (no /Perms /DocMDP, or null); DocMDPUnreadable when it names one that
    // cannot be read. A catalog that cannot be read fails with GetRoot's
    // error. Read, with the rule below, in PDFDocCertification.cpp.
    int GetDocMDPPermission();
    // Whether a new signature field may be added: never to a document
    // certified with permission 1 or whose certification cannot be read,
    // unless it is a document time-stamp's (an update that only adds a
    // document time-stamp or DSS data is no change under any permission, so
    // certified documents can be kept valid for the long term); always to
    // any other that is not encrypted; to an encrypted one only when its
    // permissions allow form filling (bit 9, from revision 3 on) or
    // annotations (bit 6).
    bool IsSignatureFieldAllowed(bool documentTimeStamp = false);
    // When IsSignatureFieldAllowed is false, PDFException (class "PDFDoc",
    // method "CheckSignatureFieldAllowed") 10 for a document certified with
    // permission 1 or with a certification that cannot be read, else 15.
    void CheckSignatureFieldAllowed(bool documentTimeStamp = false);
    bool GetUseXRefStream() const { return m_useXRefStream; }
    long long GetLastXRefOffset() const { return m_lastXRefOffset; }
    unsigned long GetTotalRevisionCount() { return m_xrefTable.GetRevisionsCount(true); }
    // The revision of this document whose cross-reference data the input's
    // first `end` bytes name as their newest when read as a document of
    // their own: the one this document read from the section their last
    // startxref names, told from the chain of sections read at opening
    // without reading those bytes again. -1 when it cannot be told that
    // way (the table was rebuilt or the document is encrypted, offsets count
    // from the header, the bytes do not end with a startxref and a %%EOF
    // line, the section named is none this document read, or the data of
    // that revision or an older one lies past `end` or was repaired): the
    // caller then reads those bytes as their own document.
    int RevisionNamedAt(size_t end) const;
    // The document's own null object, the answer for every absent object.
    PDFObj* GetNullObj() const { return m_nullObj; }
    void CheckIs() const;
    int SetOffsetAndGetChar(int offset) const;
    static unsigned int ArrayToUint(const QORArray<unsigned char>& bytes);

    // The object of that number as the revision sees it; never null.
    PDFObj* GetObject(unsigned int objNum, int revision, bool decrypt);

    // Makes obj an indirect object of the updates revision; the document
    // owns it from then on. When it throws (no number can be given: see
    // FirstUnnamedNumber), obj is still the caller's.
    void CreateIndirectObj(PDFObj* obj);
    // Hands an object of the updates revision back to the caller, direct.
    void RemoveIndirectObj(PDFObj* obj);
    // The lowest number from `from` on that a new object may take: no
    // reference in the input names it, even one that leads to no object,
    // and it is not below the largest /Size a trailer or cross-reference
    // stream of the document gives. What the input names is read once, on
    // the first new object. PDFException ERR_MALFORMED_DOCUMENT when that
    // number would pass 8388607, or what the input names cannot be known.
    unsigned int FirstUnnamedNumber(unsigned int from);
    // Whether an object of the updates revision waits to be saved.
    bool IsSomethingDirty();

    // Pages. Numbers are 1-based.
    PDFDictionary* GetRoot(int revision);
    int GetPageCount();
    PDFPage* GetPage(int pageNumber, int revision);
    PDFPage* ExplorePageTreeNode(int pageNumber, int& counter, PDFPageTreeNode* node);
    double GetPageHeight(int pageNumber, bool metric);
    double GetPageWidth(int pageNumber, bool metric);
    bool IsPage(PDFObj* obj);
    bool IsPageTreeNode(PDFObj* obj);
    bool IsDictOfType(PDFObj* obj, const QORStringW& type);

    // The version of the catalog's /Version, else of the header.
    void GetPDFVersion(int& major, int& minor);
    // Raises the catalog's /Version; the header stays as it is.
    void ElevatePDFVersion(int major, int minor);
    // Declares a developer extension in the catalog's /Extensions.
    void AddExtension(const QORStringW& prefix, const QORStringW& baseVersion, int level);
    // Blanks the PDF/A amendment element of the catalog's XMP metadata. The
    // change is a new revision of the metadata stream: bytes already in the
    // file never change. ERR_SIGNATURE_PREPARATION once the document holds a signature.
    void ModifyPDFAMetadata();

    PDFFile* GetFile() const { return m_file; }

    // The signature fields of the catalog's form, enumerated on first use.
    // This is the one place that orders them: first every broken entry (a
    // signature that cannot be read, or whose /ByteRange overlaps itself,
    // ends beyond the file, leaves out other bytes than its /Contents or
    // does not cover the whole revision whose cross-reference section lists
    // its dictionary: it covers nothing), then the others ascending by
    // the length of the file they cover, so the last is the latest signature
    // that can be read. A signature dictionary that several fields share is
    // one entry, under the first of them. A revision this document read
    // from its chain of sections is checked against that revision's records
    // (RevisionNamedAt), however many there are; any other range end is read
    // as a document of its own, for the 64 newest such ends only: a
    // signature of an older one is listed broken, as not checked.
    qorstd::QORVector<PDFSignatureInfo>& GetSignatures();
    void EnumerateSignatures();
    void EnumerateSignaturesCore();
    // Adds a new signature field through the signer and saves it; the
    // handle writes the signature value afterwards. ERR_SIGNATURE_ALREADY_SET once a signature
    // value was written. After a failure the document is to be discarded.
    PDFSignatureInfo PrepareSignature(const PDFSigner& signer);

    // Writes the whole file: `base` (or the input bytes), a line feed and a
    // new revision holding every changed object. Nothing of the document's
    // state changes when it fails.
    void IncrementalSave(std::ostream& out);
    void IncrementalSave(std::ostream& out, const QORArray<unsigned char>* base);
    // Writes only what follows the first `baseSize` bytes of the output: a
    // line feed and the new revision, its offsets counted from baseSize.
    // Only objects that changed are written; unchanged ones, loaded or not,
    // are never copied.
    void SaveRevision(std::ostream& out, unsigned long long baseSize);

    // Whether a revision may not be added to the document, so that a save
    // could change what some reader shows. It may not where readers that
    // read the file from its cross-reference data read it two ways: the end
    // of the input names two sections, the sections are found counted from
    // the first byte and from the header and read as two documents, a
    // trailer's deciding entry reads two ways, a row or an object stream
    // leads readers to different objects, a reference names another
    // generation than its row, an object the document reaches holds a value
    // readers read two ways (PDFObj::GetReadTwoWays), a stream's data end
    // elsewhere for them, or its page tree is not written as every reader
    // walks it. Otherwise it may where the file is written in the closed
    // grammar that every reader reads from its table without rebuilding it
    // (then nothing else is asked), or, outside that grammar, where the
    // accounting of its bytes finds nothing a rebuild could take that the
    // table does not list: every header listed, every object reached the
    // last copy of its number, no object stream holding another. `why`,
    // when given, gets the reason, naming what was found and where.
    // Decided once, on the first question.
    bool IsAmbiguous(QORStringW* why);
    // The same question asked of what revisions added after a signed part
    // of the input: `signedPart` reads its first `signedEnd` bytes. The
    // content of a page or form that part stores unchanged (the same rows,
    // every byte its reading goes by within that part, nothing decrypted)
    // reads as it read there, whatever it holds, and is not read again;
    // everything else is judged as IsAmbiguous judges it. Judged afresh on
    // each call, beside IsAmbiguous's answer, which it neither takes nor
    // changes.
    bool IsAmbiguousPast(const PDFDoc& signedPart, size_t signedEnd, QORStringW* why);
    // Whether the input keeps to the closed grammar of sound files, which
    // every reader reads from its cross-reference data without rebuilding
    // them (see IsAmbiguous); `breach`, when given and it does not, says
    // where it leaves it. A document read two ways keeps to it in no case.
    bool IsReadFromItsTable(QORStringW* breach);
    // For a document read from the bytes `earlier` read, grown by revisions
    // added after them (an output read back): IsAmbiguous judges an object
    // whose rows still name the places `earlier` read it from as `earlier`
    // judged it, without reading it again. Bytes that differ over
    // `earlier`'s length take nothing from it.
    void JudgeAsAGrowthOf(const PDFDoc& earlier);
    // Where IsAmbiguous kept what it judged for a later reading of these
    // bytes grown: the hash of the bytes it judged, taken at the end of its
    // judgement, and their length; false otherwise.
    bool JudgedBytesHash(size_t& size, size_t& hash) const;
    // PDFException ERR_MALFORMED_DOCUMENT, with the reason, when IsAmbiguous.
    // Every save, signature and DSS update checks it before it writes.
    void CheckTailIsUnambiguous();

    // The bytes a rebuild's search for trailer dictionaries parsed.
    unsigned long long GetRepairBytesRead() const;

    // The counters every parser of this document shares.
    PDFParseLimits* ParseLimits() { return &m_parseLimits; }

    // What one more inflated stream may grow to, and the count of what was.
    size_t GetDecodeAllowance() const;
    void CountDecoded(size_t bytes);

    [[noreturn]] void HandlePDFException(const PDFException& e) const;
    [[noreturn]] void HandleArbitraryError(const std::exception& e) const;
    [[noreturn]] void HandleError(e_errCodes number, const QORStringW& info) const;

protected:
    [[noreturn]] void Fail(const wchar_t* text, e_errCodes number, const char* method) const;
    std::istream* m_is = nullptr;
    unsigned int m_isSize = 0;
    long long m_lastXRefOffset = 0;  // as the file writes it, from Reading::offsetBase
    XRefTable m_xrefTable;
    bool m_useXRefStream = false;
    bool m_encrypted = false;
    PDFObj* m_nullObj = nullptr;
    PDFFile* m_file = nullptr;
    DSS* m_dss = nullptr;
    PDFSecurityHandler* m_securityHandler = nullptr;
    Logger* m_logger = nullptr;
    qorstd::QORVector<PDFSignatureInfo> m_signatures;
    bool m_signaturesEnumerated = false;

private:
    friend class LoadGuard;
    friend class ParseFailureNote;
    PDFObj* LoadFromObjectStream(unsigned int objNum, XRefTableData* record, int revision, int absolute);
    // An object of an object stream, read and owned by `owned`; null where
    // none reads there. `passClassesThatFail`: as PDFObjectParser's.
    PDFObj* ReadFromObjectStream(unsigned int objNum, const XRefTableData& record, int revision,
                                 std::unique_ptr<PDFObj>& owned, bool passClassesThatFail = false);
    ObjectStreamData* ObjectStream(unsigned int number, PDFObj* streamObj, int revision);
    // Whether a stream's data decode by their bytes alone: one /FlateDecode
    // written in place, no parameters, no encryption.
    bool DecodesByItsBytesAlone(PDFStreamContent& stream) const;
    // The object stream `number` as the document the file names as holding
    // the same bytes decoded it (an output read back takes its input's),
    // where its encoded bytes, /N and /First are the same; null otherwise.
    std::unique_ptr<ObjectStreamData> DecodedElsewhere(unsigned int number, PDFStreamContent& stream, long long count,
                                                       long long first);
    PDFPage* ExploreNode(int pageNumber, int& counter, PDFPageTreeNode* node, int depth,
                         std::set<const PDFObj*>& visited);
    double PageSize(int pageNumber, bool metric, bool height);

    // The input of a document built in memory: empty.
    std::unique_ptr<std::istream> m_ownInput;
    PDFParseLimits m_parseLimits;

    // What reading the input keeps aside (PDFDocReading.h), and the member
    // functions that read it (PDFDocReader.h).
    struct Reading;
    class ConstReader;
    class Reader;
    std::unique_ptr<Reading> m_reading;
};

}  // namespace QORPDFCoreLib
