#include "qorpdfcore/PDFDoc.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "MemoryStream.h"
#include "PDFDocReader.h"
#include "PDFDocReading.h"
#include "PDFDocXRef.h"
#include "PDFObjectParser.h"
#include "PDFObjectStreamIndex.h"
#include "PDFSecurityHandler.h"
#include "PDFStandardSecurityHandler.h"
#include "PDFTokenizer.h"
#include "PDFTrailer.h"
#include "PDFXRefSection.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFFile.h"
#include "qorpdfcore/PDFFilter.h"
#include "qorpdfcore/PDFInteger.h"
#include "qorpdfcore/PDFName.h"
#include "qorpdfcore/PDFNull.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFPage.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/signature/DSS.h"
#include "qorpdfcore/signature/PDFSignatureInfo.h"

namespace QORPDFCoreLib {

// Marks an object as being loaded for the time of one load.
class LoadGuard {
public:
    LoadGuard(PDFDoc& doc, unsigned int number, int revision) : m_doc(doc), m_key(number, revision) {
        if (m_doc.m_reading->loadDepth >= PDF_MAX_NESTING_DEPTH)
            m_doc.Fail(L"Objects refer to each other too deeply while loading", ERR_MALFORMED_DOCUMENT, "GetObject");
        if (!m_doc.m_reading->loading.insert(m_key).second)
            m_doc.Fail(L"Object refers to itself while it is loaded", ERR_MALFORMED_DOCUMENT, "GetObject");
        ++m_doc.m_reading->loadDepth;
    }
    ~LoadGuard() {
        --m_doc.m_reading->loadDepth;
        m_doc.m_reading->loading.erase(m_key);
    }

private:
    PDFDoc& m_doc;
    std::pair<unsigned int, int> m_key;
};

// While the reached objects are judged, notes on the way out of a failed
// parse, without catching it, what failed: the failure of an object looked
// up while another parses (a font's encoding) surfaces as the other's.
class ParseFailureNote {
public:
    // offset: where a failure from the bytes alone is noted, or none.
    ParseFailureNote(PDFDoc& doc, const PDFObjectParser& parser, std::optional<unsigned int> offset)
        : m_doc(doc), m_parser(parser), m_offset(offset), m_pending(std::uncaught_exceptions()) {}
    ~ParseFailureNote() {
        if (!m_doc.m_reading->notingBareFailures || std::uncaught_exceptions() <= m_pending) return;
        if (m_offset && m_parser.ReadBytesAlone()) m_doc.m_reading->bareFailures.insert(*m_offset);
        if (m_parser.FailedOnKey()) m_doc.m_reading->keyFailed = true;
        for (const long long named : m_parser.ReferencesEndedAsKeys())
            if (named <= std::numeric_limits<unsigned int>::max())
                m_doc.m_reading->namedByKeys.insert(static_cast<unsigned int>(named));
    }
    ParseFailureNote(const ParseFailureNote&) = delete;
    ParseFailureNote& operator=(const ParseFailureNote&) = delete;

private:
    PDFDoc& m_doc;
    const PDFObjectParser& m_parser;
    std::optional<unsigned int> m_offset;
    int m_pending;
};

// ---- construction

PDFDoc::PDFDoc()
    : m_logger(new Logger(L"QORPDFCore.PDFDoc")),
      m_ownInput(new std::istringstream(std::string())),
      m_reading(new Reading()) {
    m_is = m_ownInput.get();
    m_nullObj = new PDFNull(0, 0, nullptr);
    m_xrefTable.SetDoc(this);
    m_dss = new DSS(this);
}

PDFDoc::PDFDoc(PDFFile* file) : m_file(file), m_logger(new Logger(L"QORPDFCore.PDFDoc")), m_reading(new Reading()) {
    m_is = file != nullptr ? file->m_is : nullptr;
    try {
        if (m_is == nullptr) Fail(L"input stream can't be NULL", ERR_GENERAL, "ctor");
        m_nullObj = new PDFNull(0, 0, nullptr);
        m_xrefTable.SetDoc(this);
        m_reading->headerPosition = ConstReader(*this).FindHeaderPosition();
        Reader(*this).LoadXRefTable();
        // The handler comes before anything that reads strings or streams,
        // the document security store included.
        // A rebuild loads it itself, before it reads object streams.
        if (m_encrypted && m_securityHandler == nullptr) Reader(*this).LoadSecurityHandler();
        m_dss = new DSS(this);
        m_dss->LoadValidationData();
    } catch (const PDFException& e) {
        Destroy();
        throw PDFException(QORStringW(L"PDFDoc ctor failed."), QORString("PDFDoc"), QORString("ctor"), &e);
    } catch (const std::exception& e) {
        m_logger->Logf(Logger::LOG_ERROR, "PDFDoc ctor failed. Exception= %s", e.what());
        Destroy();
        throw;
    } catch (...) {
        Destroy();
        throw;
    }
}

PDFDoc::~PDFDoc() { Destroy(); }

void PDFDoc::Destroy() {
    delete m_dss;
    m_dss = nullptr;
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

void PDFDoc::HandlePDFException(const PDFException& e) const { PDFErrorHandling::HandlePDFException(e); }
void PDFDoc::HandleArbitraryError(const std::exception& e) const {
    PDFErrorHandling::HandleArbitraryError(*m_logger, e);
}
void PDFDoc::HandleError(e_errCodes number, const QORStringW& info) const {
    PDFErrorHandling::HandleError(*m_logger, number, info);
}

void PDFDoc::CheckIs() const {
    if (m_is == nullptr) Fail(L"Input stream is null", ERR_MALFORMED_DOCUMENT, "CheckIs");
}

bool PDFDoc::ConstReader::RepairEnabled() const { return m_doc.m_file != nullptr && m_doc.m_file->m_repairXRef; }

int PDFDoc::SetOffsetAndGetChar(int offset) const {
    CheckIs();
    if (offset < 0) Fail(L"PDF document is too short", ERR_MALFORMED_DOCUMENT, "SetOffsetAndGetChar");
    m_is->clear();
    m_is->seekg(offset, std::ios::beg);
    const int c = m_is->get();
    if (c == std::char_traits<char>::eof())
        Fail(L"PDF document is too short", ERR_MALFORMED_DOCUMENT, "SetOffsetAndGetChar");
    return c & 0xFF;
}

unsigned int PDFDoc::ArrayToUint(const QORArray<unsigned char>& bytes) {
    unsigned int value = bytes.GetAt(0);
    const size_t n = bytes.GetSize() < 4 ? bytes.GetSize() : 4;
    for (size_t i = 1; i < n; ++i) value = (value << 8) | bytes.GetAt(i);
    return value;
}

size_t PDFDoc::GetDecodeAllowance() const {
    const size_t left =
        m_reading->decodedBytes < MaxDecodedPerDocument ? MaxDecodedPerDocument - m_reading->decodedBytes : 0;
    return left < FlateDecodeFilter::MaxDecodedSize ? left : FlateDecodeFilter::MaxDecodedSize;
}

void PDFDoc::CountDecoded(size_t bytes) { m_reading->decodedBytes += bytes; }

void PDFDoc::Reader::LoadSecurityHandler() {
    m_doc.m_logger->Info(L"Entering <LoadSecurityHandler>");
    auto fail = [](const wchar_t* text, e_errCodes number) {
        throw PDFException(
            PDFException(QORStringW(text), number, QORString("PDFDoc"), QORString("LoadSecurityHandler")).LogErr());
    };
    const XRefTrailerContent& trailer = m_doc.m_xrefTable.FindLastTrailerContent(-1);
    auto entry = trailer.find(QORStringW(L"Encrypt"));
    // The encryption dictionary's strings are stored as they are: never
    // decrypted.
    PDFDictionary* dict =
        entry != trailer.end() ? PDFDictionary::ResolveDictionary(entry->second, &m_doc, false) : nullptr;
    if (dict == nullptr) fail(L"Encryption dictionary not found", ERR_MALFORMED_DOCUMENT);
    m_doc.m_securityHandler = PDFSecurityHandler::Load(dict);
    // Only the empty user password is ever tried.
    if (!m_doc.m_securityHandler->AuthenticateUserPassword(QORArray<unsigned char>()))
        fail(L"User password is required before the document can be opened", ERR_PASSWORD_REQUIRED);
}

unsigned int PDFDoc::GetPermissions() {
    if (!m_encrypted) return 0xFFFFFFFFu;
    // A handler of another kind tells nothing: nothing is taken as allowed.
    PDFStandardSecurityHandler* handler = dynamic_cast<PDFStandardSecurityHandler*>(m_securityHandler);
    return handler != nullptr ? handler->GetPermissions() : 0u;
}

// ---- object access

PDFObj* PDFDoc::GetObject(unsigned int objNum, int revision, bool decrypt) {
    if (m_logger != nullptr && m_logger->IsDebugEnabled()) {
        std::wostringstream line;
        line << L"Entering <GetObject> (objNum: " << objNum << L", revisionNumber: " << revision << L")";
        m_logger->Debug(line.str());
    }
    CheckIs();
    XRefTableData* record = m_xrefTable.GetXRefRecord(objNum, revision, true);
    const int absolute = m_xrefTable.GetAbsoluteRevNum(revision);
    if (record == nullptr || record->isFree) return m_nullObj;
    if (record->obj != nullptr) {
        // Kept as stored by an earlier request: decrypted once, now. A trial
        // on a copy comes first, so that a failure leaves the kept object
        // whole.
        if (decrypt && record->needsDecryption) {
            std::unique_ptr<PDFObj> trial(record->obj->MakeCopy());
            trial->Decrypt();
            record->obj->Decrypt();
            record->needsDecryption = false;
        }
        return record->obj.get();
    }
    LoadGuard guard(*this, objNum, absolute);
    if (record->isCompressed) return LoadFromObjectStream(objNum, record, revision, absolute);
    PDFObjectParser parser(m_is, this, &m_parseLimits);
    if (!parser.IsObjNumCorrect(record->offset, objNum)) {
        PDFException e(QORStringW(L"Object numbers in xref table are incorrect"), ERR_MALFORMED_DOCUMENT,
                       QORString("PDFDoc"), QORString("GetObject"));
        e.LogErr();
        throw e;
    }
    PDFObj* obj = nullptr;
    {
        ParseFailureNote note(*this, parser, std::nullopt);
        obj = parser.ParseIndirectObject(record->offset, true, decrypt);
    }
    if (obj == nullptr) return m_nullObj;
    record->obj.reset(obj);
    record->needsDecryption = m_encrypted && !decrypt;
    obj->ClearDirty();
    obj->SetRevision(absolute);
    return obj;
}

PDFObj* PDFDoc::Reader::ReadForReferences(unsigned int objNum, std::unique_ptr<PDFObj>& owned) {
    m_doc.CheckIs();
    // Looked up, not copied into the updates revision: nothing read here is kept.
    const XRefTableData* record = m_doc.m_xrefTable.FindXRefRecord(objNum, -1);
    if (record == nullptr || record->isFree) return nullptr;
    if (record->obj != nullptr) return record->obj.get();
    // An object stream is decoded and kept as any read of its objects keeps
    // it; the object itself is read aside like any other.
    if (record->isCompressed) return m_doc.ReadFromObjectStream(objNum, *record, -1, owned, true);
    LoadGuard guard(m_doc, objNum, m_doc.m_xrefTable.GetAbsoluteRevNum(-1));
    PDFObjectParser parser(m_doc.m_is, &m_doc, &m_doc.m_parseLimits);
    parser.SkipStreamData();
    // Judged as readers read it: a class of this library's that fails on
    // what it follows does not hide the object from the judgements.
    parser.PassClassesThatFail();
    if (!parser.IsObjNumCorrect(record->offset, objNum))
        m_doc.Fail(L"Object numbers in xref table are incorrect", ERR_MALFORMED_DOCUMENT, "ReadForReferences");
    ParseFailureNote note(m_doc, parser, record->offset);
    owned.reset(parser.ParseIndirectObject(record->offset, true, false));
    return owned.get();
}

bool PDFDoc::DecodesByItsBytesAlone(PDFStreamContent& stream) const {
    if (m_securityHandler != nullptr) return false;
    const PDFObj* filter = stream.GetDictEntry(QORStringW(L"Filter"));
    const PDFObj* parms = stream.GetDictEntry(QORStringW(L"DecodeParms"));
    return filter != nullptr && filter->GetKind() == PDFObj::PDF_NAME &&
           static_cast<const PDFName*>(filter)->GetValue() == L"FlateDecode" &&
           (parms == nullptr || parms->GetKind() == PDFObj::PDF_NULL);
}

std::unique_ptr<ObjectStreamData> PDFDoc::DecodedElsewhere(unsigned int number, PDFStreamContent& stream,
                                                           long long count, long long first) {
    const PDFDoc* other = m_file != nullptr ? m_file->DecodesOf() : nullptr;
    if (other == nullptr || other == this || other->m_reading == nullptr || !DecodesByItsBytesAlone(stream))
        return nullptr;
    const auto& known = other->m_reading->objectStreams;
    for (auto it = known.lower_bound({number, std::numeric_limits<int>::min()});
         it != known.end() && it->first.first == number; ++it) {
        const ObjectStreamData& there = *it->second;
        // Stored bytes decide: the same encoded bytes under the same
        // filter inflate alike, and an index of integers alone reads alike
        // from the same decoded bytes.
        if (!there.decodesAlone || !there.indexInPlace || there.count != count || there.first != first ||
            !(there.encoded == stream.Data()))
            continue;
        // Counted as the inflation it stands for: a document over its budget
        // fails as it would have.
        if (there.Bytes().GetSize() > GetDecodeAllowance()) return nullptr;
        std::unique_ptr<ObjectStreamData> data(new ObjectStreamData(there.held));
        CountDecoded(data->Bytes().GetSize());
        data->count = count;
        data->offsets = there.offsets;
        data->pairsBroken = there.pairsBroken;
        data->indexInPlace = true;
        data->repeatsNumber = there.repeatsNumber;
        data->slicedAlike = there.slicedAlike;
        return data;
    }
    return nullptr;
}

ObjectStreamData* PDFDoc::ObjectStream(unsigned int number, PDFObj* streamObj, int revision) {
    const std::pair<unsigned int, int> key(number, streamObj->GetRevision());
    auto found = m_reading->objectStreams.find(key);
    if (found != m_reading->objectStreams.end()) return found->second.get();
    PDFStreamContent* stream = static_cast<PDFStreamContent*>(streamObj);
    const ObjectStreamHead head = ReadObjectStreamHead(*stream, this);
    if (!head.count) {
        m_logger->Warn(L"Can't get N object from ObjStm");
        return nullptr;
    }
    if (!head.first) return nullptr;
    const long long count = *head.count;
    const long long firstValue = *head.first;
    std::unique_ptr<ObjectStreamData> data = DecodedElsewhere(number, *stream, count, firstValue);
    if (data != nullptr) {
        data->first = firstValue;
        data->typed = head.typed;
        ObjectStreamData* result = data.get();
        m_reading->objectStreams[key] = std::move(data);
        return result;
    }
    data.reset(new ObjectStreamData(stream->GetDecodedData(this)));
    data->first = firstValue;
    data->typed = head.typed;
    data->count = count;
    data->decodesAlone = DecodesByItsBytesAlone(*stream);
    if (data->decodesAlone) data->encoded = stream->Data();
    if (count > 0 && !data->Bytes().IsEmpty()) {
        const ObjectStreamIndex index =
            ReadObjectStreamIndex(data->Bytes(), count, this, &m_parseLimits, IndexValues::kResolved, revision);
        data->pairsBroken = index.broken;
        data->indexInPlace = index.inPlace;
        data->offsets.reserve(index.pairs.size());
        for (const ObjectStreamPair& pair : index.pairs)
            data->offsets.push_back(
                ObjectStreamData::Entry{static_cast<unsigned int>(pair.number), pair.offset, pair.index});
        std::stable_sort(
            data->offsets.begin(), data->offsets.end(),
            [](const ObjectStreamData::Entry& a, const ObjectStreamData::Entry& b) { return a.number < b.number; });
        data->repeatsNumber =
            std::adjacent_find(data->offsets.begin(), data->offsets.end(),
                               [](const ObjectStreamData::Entry& a, const ObjectStreamData::Entry& b) {
                                   return a.number == b.number;
                               }) != data->offsets.end();
    }
    ObjectStreamData* result = data.get();
    m_reading->objectStreams[key] = std::move(data);
    return result;
}

PDFObj* PDFDoc::LoadFromObjectStream(unsigned int objNum, XRefTableData* record, int revision, int absolute) {
    std::unique_ptr<PDFObj> owned;
    PDFObj* obj = ReadFromObjectStream(objNum, *record, revision, owned);
    if (obj == nullptr) return m_nullObj;
    record->obj = std::move(owned);
    obj->SetRevision(absolute);
    return obj;
}

PDFObj* PDFDoc::ReadFromObjectStream(unsigned int objNum, const XRefTableData& record, int revision,
                                     std::unique_ptr<PDFObj>& owned, bool passClassesThatFail) {
    PDFObj* streamObj = GetObject(record.objStmNumber, revision, true);
    if (streamObj == m_nullObj) return nullptr;
    PDFStreamContent* stream = nullptr;
    try {
        stream = PDFStreamContent::ResolveStreamContent(streamObj, this);
    } catch (...) {
        return nullptr;
    }
    if (stream == nullptr) return nullptr;
    ObjectStreamData* data = ObjectStream(record.objStmNumber, stream, revision);
    if (data == nullptr) return nullptr;
    if (!data->typed) {
        m_logger->Warn(L"Something is wrong. Where should be object stream is not.");
        return nullptr;
    }
    auto it = std::lower_bound(
        data->offsets.begin(), data->offsets.end(), objNum,
        [](const ObjectStreamData::Entry& entry, unsigned int number) { return entry.number < number; });
    if (it == data->offsets.end() || it->number != objNum) {
        m_logger->Warn(data->pairsBroken ? L"ObjNum or offset is not integer in object stream content"
                                         : L"Object not found in object stream");
        return nullptr;
    }
    // The entry at the place the row names, when it holds the number; else
    // the first that does.
    for (auto at = it; at != data->offsets.end() && at->number == objNum; ++at)
        if (at->index == record.objStmIndex) {
            it = at;
            break;
        }
    const long long position = it->offset + data->first;
    if (position <= 0 || static_cast<unsigned long long>(position) >= data->Bytes().GetSize()) {
        m_logger->Warn(L"Object not found in object stream");
        return nullptr;
    }
    std::unique_ptr<PDFObjectParser> nested;
    PDFObjectParser* parser = nullptr;
    if (data->parserInUse) {
        nested.reset(new PDFObjectParser(&data->input, this, &m_parseLimits));
        parser = nested.get();
    } else {
        if (!data->parser) data->parser.reset(new PDFObjectParser(&data->input, this, &m_parseLimits));
        parser = data->parser.get();
    }
    struct InUse {
        bool& flag;
        bool was;
        PDFObjectParser& parser;
        ~InUse() {
            flag = was;
            parser.PassClassesThatFail(false);
        }
    } inUse{data->parserInUse, data->parserInUse, *parser};
    data->parserInUse = true;
    // Only this read passes them: a read nested in it takes another parser.
    parser->PassClassesThatFail(passClassesThatFail);
    // Every read puts the stream back where it found it: a read nested in
    // another's parse leaves that one reading on from its place.
    owned.reset(parser->ParseDirectObject(static_cast<unsigned int>(position), true));
    PDFObj* obj = owned.get();
    if (obj == nullptr) return nullptr;
    obj->SetIsInObjectStream(true);
    obj->SetIsDirect(false);
    obj->SetObjectNumber(objNum);
    obj->SetGenerationNumber(0);
    obj->ClearDirty();
    return obj;
}

// ---- indirect objects of the updates revision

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

bool PDFDoc::IsSomethingDirty() {
    m_logger->Info(L"Entering <IsSomethingDirty>");
    // Objects wait to be saved only in the updates revision.
    for (const auto& record : m_xrefTable.GetRecords(m_xrefTable.GetUpdatesRevisionNum()))
        if (record.second.obj != nullptr && record.second.obj->GetDirty()) return true;
    return false;
}

// ---- pages

PDFDictionary* PDFDoc::GetRoot(int revision) {
    CheckIs();
    const unsigned int number = m_xrefTable.FindLastRootObjNum(revision);
    if (number == 0) {
        PDFException e(QORStringW(L"Root object number not set"), ERR_MALFORMED_DOCUMENT, QORString("PDFDoc"),
                       QORString("GetRoot"));
        m_logger->Error(e.ToString().c_str());
        throw e;
    }
    PDFObj* obj = GetObject(number, revision, true);
    if (!PDFObjHelper::IsTypeof<PDFDictionary>(obj, this, 0))
        throw PDFException(PDFException(QORStringW(L"Root dictionary not found"), ERR_MALFORMED_DOCUMENT,
                                        QORString("PDFDoc"), QORString("GetRoot"))
                               .LogErr());
    return PDFDictionary::ResolveDictionary(obj, this, true);
}

int PDFDoc::GetPageCount() {
    m_logger->Info(L"Entering <GetPageCount>");
    CheckIs();
    PDFDictionary* root = GetRoot(-1);
    PDFDictionary* pages = PDFDictionary::ResolveDictionary(root->GetDictEntry(QORStringW(L"Pages")), this, true);
    if (pages == nullptr)
        throw PDFException(PDFException(QORStringW(L"Pages dictionary not found"), ERR_MALFORMED_DOCUMENT,
                                        QORString("PDFDoc"), QORString("GetPageCount"))
                               .LogErr());
    PDFInteger* count = PDFInteger::ResolveInteger(pages->GetDictEntry(QORStringW(L"Count")), this);
    if (count == nullptr)
        throw PDFException(PDFException(QORStringW(L"Page count object not found"), ERR_MALFORMED_DOCUMENT,
                                        QORString("PDFDoc"), QORString("GetPageCount"))
                               .LogErr());
    m_logger->Debug(L"Exiting <GetPageCount>");
    return count->GetValue();
}

PDFPage* PDFDoc::GetPage(int pageNumber, int revision) {
    m_logger->Info(L"Entering <GetPage>");
    if (pageNumber < 1) return nullptr;
    int counter = 1;
    PDFDictionary* root = GetRoot(revision);
    PDFPageTreeNode* node = PDFPageTreeNode::ResolvePageTreeNode(root->GetDictEntry(QORStringW(L"Pages")), this);
    return ExplorePageTreeNode(pageNumber, counter, node);
}

PDFPage* PDFDoc::ExplorePageTreeNode(int pageNumber, int& counter, PDFPageTreeNode* node) {
    std::set<const PDFObj*> visited;
    return ExploreNode(pageNumber, counter, node, 0, visited);
}

PDFPage* PDFDoc::ExploreNode(int pageNumber, int& counter, PDFPageTreeNode* node, int depth,
                             std::set<const PDFObj*>& visited) {
    m_logger->Info(L"Entering <ExplorePageTreeNode>");
    auto fail = [](const wchar_t* text) {
        throw PDFException(PDFException(QORStringW(text), ERR_MALFORMED_DOCUMENT, QORString("PDFDoc"),
                                        QORString("ExplorePageTreeNode"))
                               .LogErr());
    };
    // Kids that lead back to an ancestor would recurse without end.
    if (depth > PDF_MAX_NESTING_DEPTH) fail(L"Page tree is too deep or has a loop");
    if (node == nullptr) fail(L"Root pages tree node doesn't exists or has bad object type");
    if (!IsPageTreeNode(node)) fail(L"Node is not a Page Tree node");
    // A node that two parents (or one parent twice) list as a kid makes the
    // walk visit its subtree again for every path to it: a few shared nodes
    // multiply into an endless walk. Each node is entered once per walk.
    if (!visited.insert(node).second) fail(L"Page tree is too deep or has a loop");
    PDFObj* countObj = node->GetDictEntry(QORStringW(L"Count"));
    if (!PDFObjHelper::IsTypeof<PDFInteger>(countObj, this, 0))
        throw PDFException(QORStringW(L"Entry Count doesn't exists"), ERR_MALFORMED_DOCUMENT,
                           QORString("PDFPageTreeNode"), QORString("GetCount"));
    const long long first = counter;
    const long long end = first + PDFInteger::ResolveInteger(countObj, this)->GetValue();
    if (pageNumber > end - 1 || pageNumber < first) {
        counter = static_cast<int>(end > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : end);
        return nullptr;
    }
    PDFObj* kidsObj = node->GetDictEntry(QORStringW(L"Kids"));
    PDFArray* kids = nullptr;
    if (kidsObj != nullptr && PDFObjHelper::IsTypeof<PDFArray>(kidsObj, this, 0))
        kids = PDFArray::ResolveArray(kidsObj, this);
    if (kids == nullptr) fail(L"Node contains bad Kids array");
    if (kids->Size() == 0) {
        m_logger->Warn(L"Count in Page Tree Node has probably bad value.");
        return nullptr;
    }
    for (unsigned long i = 0; i < kids->Size(); ++i) {
        PDFObj* kid = kids->GetAt(i);
        if (IsPage(kid)) {
            if (counter == pageNumber) return PDFPage::ResolvePage(kid, this);
            ++counter;
        } else if (IsPageTreeNode(kid)) {
            if (PDFPage* page = ExploreNode(pageNumber, counter, PDFPageTreeNode::ResolvePageTreeNode(kid, this),
                                            depth + 1, visited))
                return page;
        } else {
            m_logger->Warn(L"Page Tree contains unkown object !!");
        }
    }
    m_logger->Warn(L"Count in Page Tree Node has probably bad value.");
    return nullptr;
}

double PDFDoc::PageSize(int pageNumber, bool metric, bool height) {
    return PDFErrorHandling::Guard(*m_logger, [&]() -> double {
        if (pageNumber < 1 || pageNumber > GetPageCount())
            HandleError(ERR_INVALID_ARGUMENT, QORStringW(L"Page number is out of bounds"));
        PDFPage* page = GetPage(pageNumber, -1);
        if (page == nullptr) HandleError(ERR_GENERAL, QORStringW(L"Retrieve Page object failed"));
        return height ? page->GetHeight(metric) : page->GetWidth(metric);
    });
}

double PDFDoc::GetPageHeight(int pageNumber, bool metric) {
    m_logger->Info(L"Entering <GetPageHeight>");
    return PageSize(pageNumber, metric, true);
}

double PDFDoc::GetPageWidth(int pageNumber, bool metric) {
    m_logger->Info(L"Entering <GetPageWidth>");
    return PageSize(pageNumber, metric, false);
}

bool PDFDoc::IsDictOfType(PDFObj* obj, const QORStringW& type) {
    if (obj == nullptr) return false;
    try {
        PDFDictionary* dict = PDFDictionary::ResolveDictionary(obj, this, true);
        if (dict == nullptr) return false;
        PDFObj* typeObj = dict->GetDictEntry(QORStringW(L"Type"));
        if (typeObj == nullptr) return false;
        PDFName* name = PDFName::ResolveName(typeObj, this);
        return name != nullptr && name->GetValue() == type;
    } catch (const PDFException&) {
        return false;
    }
}

bool PDFDoc::IsPage(PDFObj* obj) { return IsDictOfType(obj, QORStringW(L"Page")); }
bool PDFDoc::IsPageTreeNode(PDFObj* obj) { return IsDictOfType(obj, QORStringW(L"Pages")); }

// ---- incremental save

void PDFDoc::IncrementalSave(std::ostream& out) { IncrementalSave(out, nullptr); }

namespace {
void Write(std::ostream& out, const QORArray<unsigned char>& bytes) {
    if (!bytes.IsEmpty())
        out.write(reinterpret_cast<const char*>(bytes.GetData()), static_cast<std::streamsize>(bytes.GetSize()));
}
void Write(std::ostream& out, const std::string& text) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A direct dictionary a trailer gave, written again as the input stored it,
// byte for byte: a check that the new trailer changed nothing compares the
// stored bytes, and a spelling of the same values (another key order, a hex
// string, an escape) is a change there.
class StoredDictionary : public PDFDictionary {
public:
    StoredDictionary(const PDFDictionary& value, std::string_view bytes)
        : PDFDictionary(value), m_bytes(bytes.begin(), bytes.end()) {}
    PDFObj* MakeCopy() override { return new StoredDictionary(*this); }
    QORArray<unsigned char> Encode(unsigned long& offset) override { return Encode(offset, false); }
    QORArray<unsigned char> Encode(unsigned long& offset, bool) override {
        QORArray<unsigned char> out;
        out.SetSize(m_bytes.size());
        std::copy(m_bytes.begin(), m_bytes.end(), out.GetData());
        RecordEncoding(offset, out.GetSize(), offset);
        return out;
    }

private:
    std::string m_bytes;
};

// The bytes of the input a direct dictionary was read from, where they read
// back as that very value, from their first byte to their last, and hold no
// comment (an update's trailer may hold none: the library's own check
// refuses one); empty otherwise, for a value changed in memory or read
// from elsewhere than where its offsets point.
std::string_view StoredSpelling(PDFDoc* doc, const PDFDictionary& value, std::string_view input) {
    const size_t at = value.GetByteOffset(), size = value.GetByteSize();
    if (size < 4 || at > input.size() || size > input.size() - at) return std::string_view();
    const std::string_view stored = input.substr(at, size);
    MemoryInputStream slice(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
    PDFObjectParser parser(&slice, doc);
    const auto alike = TryReading([&] {
        std::unique_ptr<PDFObj> reread(parser.ParseDirectObject(0, false));
        if (reread == nullptr || reread->GetByteOffset() != 0 || reread->GetByteSize() != size ||
            !const_cast<PDFDictionary&>(value).IsEqual(reread.get()))
            return false;
        PDFTokenizer tokenizer;
        slice.clear();
        slice.seekg(0, std::ios::beg);
        tokenizer.TokenizeFromPosition(&slice, 0);
        for (PDFToken t = tokenizer.Next(true); !t.IsOfKind(PDFToken::END_OF_INPUT); t = tokenizer.Next(true))
            if (t.IsComment()) return false;
        return true;
    });
    return alike && alike.Value() ? stored : std::string_view();
}
}  // namespace

void PDFDoc::IncrementalSave(std::ostream& out, const QORArray<unsigned char>* base) {
    CheckIs();
    // Refused before the first byte is written.
    CheckTailIsUnambiguous();
    // An /Info written whole in an encrypted document's trailer: its strings
    // belong to no object whose key could encrypt them again as they stand.
    if (m_encrypted) {
        for (int r = m_xrefTable.GetUpdatesRevisionNum(); r >= 0; --r) {
            const XRefTrailerContent& content = m_xrefTable.GetTrailerContent(r);
            if (content.find(QORStringW(L"Info")) != content.end())
                Fail(
                    L"The encrypted document's trailer writes /Info whole, which a new trailer cannot write again "
                    L"as it stands: no revision is added to it",
                    ERR_MALFORMED_DOCUMENT, "IncrementalSave");
        }
    }
    // The bytes the new revision follows: the previous output, or the input
    // streamed through in blocks.
    unsigned long long size = 0;
    if (base != nullptr) {
        Write(out, *base);
        size = base->GetSize();
    } else {
        std::streambuf* buffer = m_is->rdbuf();
        buffer->pubseekpos(0, std::ios::in);
        std::vector<char> block(1 << 16);
        for (;;) {
            const std::streamsize n = buffer->sgetn(block.data(), static_cast<std::streamsize>(block.size()));
            if (n <= 0) break;
            out.write(block.data(), n);
            size += static_cast<unsigned long long>(n);
        }
        m_is->clear();
    }
    SaveRevision(out, size);
}

void PDFDoc::SaveRevision(std::ostream& out, unsigned long long baseSize) {
    CheckIs();
    // A revision added after the one this library reads would become the
    // newest for every reader, also those that read an older one.
    CheckTailIsUnambiguous();
    if (baseSize > PDFFile::MaxInputSize)
        Fail(L"PDF document is too large to be saved", ERR_MALFORMED_DOCUMENT, "IncrementalSave");
    Write(out, std::string("\n"));
    unsigned long offset = static_cast<unsigned long>(baseSize) + 1;

    PDFXRefSection section(0, 0, nullptr);
    std::vector<PDFObj*> written;
    // Only the updates revision holds objects that wait to be written;
    // records of older revisions are read where they are, never copied.
    const XRefRecordMap& own = m_xrefTable.GetRecords(m_xrefTable.GetUpdatesRevisionNum());
    for (const auto& entry : m_xrefTable.NewestRecords(-1)) {
        const unsigned int n = entry.first;
        auto mine = own.find(n);
        if (mine != own.end() && mine->second.obj != nullptr && mine->second.obj->GetDirty()) {
            PDFObj* obj = mine->second.obj.get();
            // An object still holding its stored bytes is written as it is.
            Write(out, obj->EncodeIndirect(offset, !mine->second.needsDecryption));
            Write(out, std::string("\n"));
            offset += 1;
            written.push_back(obj);
            section.Add(n, XRefData(ConstReader(*this).AsWritten(static_cast<unsigned int>(obj->GetByteOffset())),
                                    obj->GetGenerationNumber(), false));
            continue;
        }
        const XRefTableData* record = entry.second;
        if (record->isRepaired) {
            if (record->isCompressed && !record->isFree)
                section.Add(n, XRefData(record->objStmNumber, record->objStmIndex, false, true));
            else if (record->isFree)
                section.Add(n, XRefData(record->offset, record->generation, true));
            else
                section.Add(n, XRefData(ConstReader(*this).AsWritten(record->offset), record->generation, false));
        }
    }
    const std::string comment = "%Document signed by QOR signing technology. (QORPDFCore v1.0.0.0)\n";
    Write(out, comment);
    offset += comment.size();
    // Where the new section stands, as the file counts it.
    const unsigned long xrefOffset = ConstReader(*this).AsWritten(static_cast<unsigned int>(offset));
    if (offset > PDFFile::MaxInputSize)
        Fail(L"PDF document is too large to be saved", ERR_MALFORMED_DOCUMENT, "IncrementalSave");

    // The trailer entries: /Prev, /Size, /Root, /Info and the kept ones.
    // /Root and /Info are written as the trailer read wrote them, generation
    // included: readers that take the generation at its word find what they
    // found before.
    auto reference = [](const PDFReference& read) -> PDFObj* {
        return PDFReferenceObj::CreateDirect(read.GetObjectNum(), read.GetGenerationNum());
    };
    const PDFReference rootRead = m_xrefTable.FindLastRootReference(-1);
    const unsigned int root = rootRead.GetObjectNum();
    // /Info as the newest trailer names it, or none: most readers take it
    // from that trailer alone, and an /Info only an older trailer names is
    // one they do not show; the new trailer must not make them show it.
    const int updates = m_xrefTable.GetUpdatesRevisionNum();
    PDFReference infoRead = m_xrefTable.GetInfoReference(updates);
    if (infoRead.GetObjectNum() == 0 && updates > 0) infoRead = m_xrefTable.GetInfoReference(updates - 1);
    const unsigned int info = infoRead.GetObjectNum();
    // An /Info the newest trailer wrote as a direct dictionary is written
    // again as it stands; one of an older trailer is not.
    const PDFObj* directInfo = nullptr;
    for (int r = updates; info == 0 && directInfo == nullptr && r >= std::max(updates - 1, 0); --r) {
        const XRefTrailerContent& content = m_xrefTable.GetTrailerContent(r);
        auto it = content.find(QORStringW(L"Info"));
        if (it != content.end()) directInfo = it->second;
    }
    // The kept entries to write: /Info apart.
    // The other kept entries come from the newest trailer that has any.
    std::vector<std::pair<QORStringW, PDFObj*>> keptEntries;
    for (int r = updates; r >= 0 && keptEntries.empty(); --r)
        for (const auto& e : m_xrefTable.GetTrailerContent(r))
            if (!(e.first == L"Info")) keptEntries.emplace_back(e.first, e.second);
    // Written from its stored bytes, where they read back as the value the
    // trailer gave; the encoded value only for one that did not come from
    // the input as it stands.
    std::unique_ptr<PDFObj> storedInfo;
    if (const auto* dictionary = dynamic_cast<const PDFDictionary*>(directInfo)) {
        std::string copy;
        const std::string_view stored = StoredSpelling(this, *dictionary, ConstReader(*this).InputBytes(copy));
        if (!stored.empty()) storedInfo.reset(new StoredDictionary(*dictionary, stored));
    }
    if (storedInfo != nullptr) directInfo = storedInfo.get();
    if (directInfo != nullptr) keptEntries.emplace_back(QORStringW(L"Info"), const_cast<PDFObj*>(directInfo));

    if (!m_useXRefStream) {
        Write(out, section.Encode(offset));
        PDFTrailer trailer(0, 0, nullptr);
        trailer.SetDoc(this);
        if (m_lastXRefOffset > 0)
            trailer.Add(QORStringW(L"Prev"), PDFInteger::CreateDirect(static_cast<int>(m_lastXRefOffset)));
        trailer.Add(QORStringW(L"Size"), PDFInteger::CreateDirect(static_cast<int>(m_xrefTable.GetLastObjNum(-1) + 1)));
        if (root != 0) trailer.Add(QORStringW(L"Root"), reference(rootRead));
        if (info != 0) trailer.Add(QORStringW(L"Info"), reference(infoRead));
        // Copies of the kept entries write the same bytes and leave the
        // revision table's objects as they are.
        for (const auto& e : keptEntries) {
            std::unique_ptr<PDFObj> copy(e.second->MakeCopy());
            trailer.Add(e.first, copy.get());
            copy.release();
        }
        Write(out, trailer.Encode(offset));
        Write(out, std::string("\n"));
        offset += 1;
    } else {
        // Still the caller's when no number can be given to it.
        std::unique_ptr<PDFStreamContent> pending(new PDFStreamContent(0, 0, nullptr));
        CreateIndirectObj(pending.get());
        PDFStreamContent* stream = pending.release();
        // Taken out again when the save fails, so that a failed save leaves
        // no trace in the updates revision.
        auto dropStream = [this, stream]() {
            m_xrefTable.RemoveObject(stream);
            delete stream;
        };
        try {
            section.Add(stream->GetObjectNumber(), XRefData(static_cast<unsigned int>(xrefOffset), 0, false));
            stream->SetDictEntry<PDFName, QORStringW>(QORStringW(L"Type"), QORStringW(L"XRef"), true);
            PDFArray* w = new PDFArray(0, 0, nullptr);
            for (int width : {1, 4, 4}) w->Add(PDFInteger::CreateDirect(width));
            stream->SetDictEntry(QORStringW(L"W"), w, true);
            stream->SetDictEntry(QORStringW(L"Index"), section.GetIndexArray(), true);
            if (m_lastXRefOffset > 0)
                stream->SetDictEntry<PDFInteger, int>(QORStringW(L"Prev"), static_cast<int>(m_lastXRefOffset), true);
            stream->SetDictEntry<PDFInteger, int>(QORStringW(L"Size"),
                                                  static_cast<int>(m_xrefTable.GetLastObjNum(-1) + 1), true);
            if (root != 0) stream->SetDictEntry(QORStringW(L"Root"), reference(rootRead), true);
            if (info != 0) stream->SetDictEntry(QORStringW(L"Info"), reference(infoRead), true);
            // Copies of the kept entries write the same bytes and leave the
            // revision table's objects as they are.
            for (const auto& e : keptEntries) {
                std::unique_ptr<PDFObj> copy(e.second->MakeCopy());
                stream->SetDictEntry(e.first, copy.get(), true);
                copy.release();
            }
            stream->SetData(section.EncodeXrefStm());
            Write(out, stream->EncodeIndirect(offset, false));
            for (const auto& e : keptEntries) stream->Delete(e.first);
            stream->ClearDirty();
        } catch (...) {
            dropStream();
            throw;
        }
        Write(out, std::string("\n"));
        offset += 1;
    }
    std::ostringstream end;
    end << "startxref\n" << xrefOffset << "\n%%EOF\n";
    Write(out, end.str());
    if (!out) Fail(L"Failed to write the saved document", ERR_FILE_OPEN, "IncrementalSave");
    // Only a complete save changes the document: the written objects are
    // clean now and the next save chains onto this one.
    for (PDFObj* obj : written) {
        if (obj->GetIsInObjectStream()) obj->SetIsInObjectStream(false);
        obj->ClearDirty();
    }
    m_lastXRefOffset = static_cast<long long>(xrefOffset);
}

}  // namespace QORPDFCoreLib
