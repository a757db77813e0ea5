/*
 * Reads and extends the store of certificates, CRLs and OCSP responses that a document keeps under
 * /DSS in its catalog. Loading walks the revisions and fills one list per kind with decoded items,
 * each carrying the span of revisions it is valid in. The getters and existence checks filter
 * these lists and do not read the store again, so loading has to come first for them to know what
 * the file holds. Adding checks the list for a duplicate, writes a new stream and its reference
 * into the document and then extends the list.
 */
#include "qorpdfcore/signature/DSS.h"

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "HandOver.h"
#include "qorpdfcore/PDFArray.h"
#include "qorpdfcore/PDFDictionary.h"
#include "qorpdfcore/PDFDoc.h"
#include "qorpdfcore/PDFObjHelper.h"
#include "qorpdfcore/PDFReferenceObj.h"
#include "qorpdfcore/PDFStreamContent.h"
#include "qorpdfcore/XRefTable.h"

namespace QORPDFCoreLib {

namespace {

// With an inner exception the new one wraps it and is given no error number here; without one it
// is ERR_GENERAL.
[[noreturn]] void Fail(const wchar_t* text, const char* cls, const char* method, const PDFException* inner = nullptr) {
    if (inner != nullptr) throw PDFException(QORStringW(text), QORString(cls), QORString(method), inner);
    throw PDFException(QORStringW(text), ERR_GENERAL, QORString(cls), QORString(method));
}

struct Kind {
    const wchar_t* key;   // in /DSS
    const wchar_t* name;  // in the log texts
};
const Kind kCerts = {L"Certs", L"Cert"};
const Kind kCRLs = {L"CRLs", L"CRL"};
const Kind kOCSPs = {L"OCSPs", L"OCSP"};

}  // namespace

// ---- DSSData

DSSData::DSSData(PDFStreamContent* obj, PDFDoc* doc, int notBeforeRevision, int notAfterRevision)
    : m_doc(doc), m_obj(obj), m_notBeforeRevision(notBeforeRevision), m_notAfterRevision(notAfterRevision) {
    if (doc == nullptr) Fail(L"doc can't be NULL", "DSSData", "ctor");
    if (obj == nullptr) Fail(L"obj can't be NULL", "DSSData", "ctor");
    // The bytes are decoded once, here, and kept; comparing and returning an item later works on
    // this copy and not on the stream.
    m_data = obj->GetDecodedData(doc);
}

// Constructing an item from bytes already edits the document: the stream becomes a new indirect
// object. Nothing refers to it until AddValidationData puts a reference into the array of its
// kind.
DSSData::DSSData(const DSSBytes& bytes, PDFDoc* doc)
    : m_doc(doc), m_obj(nullptr), m_data(bytes), m_notBeforeRevision(0), m_notAfterRevision(-1) {
    if (doc == nullptr) Fail(L"doc can't be NULL", "DSSData", "ctor");
    // The unique_ptr frees the stream if setting the filter or the data throws; release() gives it
    // up only for the hand-over to the document.
    std::unique_ptr<PDFStreamContent> stream(new PDFStreamContent(0, 0, nullptr));
    stream->SetFilter(QORStringW(L"FlateDecode"), true);
    stream->SetDecodedData(bytes, doc);
    m_obj = HandOver(stream.release(), [doc](PDFStreamContent* s) { doc->CreateIndirectObj(s); });
    // The span starts at the revision that collects the updates. Its end stays -1, which IsValid
    // reads as open.
    m_notBeforeRevision = doc->GetXRefTable()->GetUpdatesRevisionNum();
}

// Both ends of the span count: an item with 1 and 3 is valid in revisions 1, 2 and 3, one with 1
// and -1 in every revision from 1 on. The number is made absolute first, so a relative one such as
// the -1 used for adding works too. A number the table rejects is reported as a DSS error that
// keeps the cause.
bool DSSData::IsValid(int revision) const {
    int r = 0;
    try {
        r = m_doc->GetXRefTable()->GetAbsoluteRevNum(revision);
    } catch (const PDFException& e) {
        Fail(e.GetErrorMessage().c_str(), "DSSData", "IsValid", &e);
    }
    return m_notBeforeRevision <= r && (m_notAfterRevision == -1 || r <= m_notAfterRevision);
}

// ---- DSS

DSS::DSS(PDFDoc* doc) : m_doc(doc), m_logger(nullptr) {
    if (doc == nullptr) Fail(L"doc can't be NULL", "DSS", "ctor");
    // Created after the check, since the destructor does not run for a constructor that throws and
    // the logger would leak.
    m_logger = new Logger(L"QORPDFCore.DSS");
}

DSS::~DSS() { delete m_logger; }

bool DSS::ByteVectorEquals(const DSSBytes& a, const DSSBytes& b) {
    if (a.GetSize() != b.GetSize()) return false;
    // Empty data may have no buffer, and memcmp must not be given a null pointer even for zero
    // bytes.
    return a.GetSize() == 0 || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) == 0;
}

// Converts a revision number through the cross-reference table and rethrows a failure under the
// name of the calling method, with the original exception inside.
int DSS::Absolute(int revision, const char* method) const {
    try {
        return m_doc->GetXRefTable()->GetAbsoluteRevNum(revision);
    } catch (const PDFException& e) {
        Fail(e.GetErrorMessage().c_str(), "DSS", method, &e);
    }
}

// Finds the /DSS dictionary as the catalog of the given revision names it. Without create, a
// missing entry gives null and an unusable one throws; with create, both lead to a new empty
// dictionary, so the result is then not null.
PDFDictionary* DSS::GetDSSObj(int revision, bool create) const {
    PDFObj* entry = m_doc->GetRoot(revision)->GetDictEntry(QORStringW(L"DSS"));
    if (entry != nullptr) {
        PDFDictionary* dss = nullptr;
        try {
            dss = PDFObjHelper::ResolveOptional<PDFDictionary>(entry, m_doc);
        } catch (const PDFException&) {
            // A /DSS that is no dictionary (another type, a reference cycle)
            // holds nothing: a new store takes its place, as where none is.
            if (!create) throw;
        }
        if (dss != nullptr) return dss;
    }
    if (!create) return nullptr;
    m_logger->Info(L"Creating new DSS dictionary");
    // The dictionary becomes an indirect object first, because the catalog entry made below is a
    // reference to it.
    PDFDictionary* created =
        HandOver(new PDFDictionary(0, 0, nullptr), [this](PDFDictionary* d) { m_doc->CreateIndirectObj(d); });
    // The entry goes into the catalog of the updates revision, whatever revision was asked for:
    // earlier revisions are already written and stay as they are.
    PDFDictionary* root = m_doc->GetRoot(m_doc->GetXRefTable()->GetUpdatesRevisionNum());
    HandOver(PDFReferenceObj::CreateDirect(created),
             [root](PDFObj* reference) { root->SetDictEntry(QORStringW(L"DSS"), reference, true); });
    return created;
}

namespace {

// Hashes the raw bytes in place through a view. Different bytes can share a hash, so a hit is only
// a candidate and Find still compares the contents.
size_t HashOf(const DSSBytes& bytes) {
    return std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char*>(bytes.GetData()), bytes.GetSize()));
}

// What the reading of the store knows of one kind, so that a store listing
// the same stream object many times, or in many revisions, costs one decoding
// per object version and a new item is compared only with items of the same
// bytes.
struct KindIndex {
    // A version read before: twin is -1 when it became an item or could not
    // be read, otherwise the item with its bytes that was valid in `revision`.
    struct Seen {
        long twin;
        int revision;
    };
    // A multimap, because equal bytes can belong to several items with different spans, for
    // example one that expired and a later one that replaced it.
    std::unordered_multimap<size_t, size_t> byContent;      // hash of an item's bytes -> its index
    // The object number alone would not do: a later revision can write the same number again with
    // other contents, which then has to be decoded as a version of its own.
    std::map<std::pair<unsigned int, int>, Seen> versions;  // (object number, revision that wrote it)

    // Nothing more to learn in revision r about this version.
    bool Settled(const std::pair<unsigned int, int>& version, int r) const {
        // A version with twin -1 is settled for good. One that leans on a twin is settled only for
        // the revision it was last checked in: with twin 4 and revision 2 it is passed over in 2
        // but looked at again in 3, where item 4 may no longer be valid.
        const auto seen = versions.find(version);
        return seen != versions.end() && (seen->second.twin < 0 || seen->second.revision == r);
    }

    // The index of an item with these bytes that is valid in revision, or -1.
    long Find(const qorstd::QORVector<DSSData>& list, const DSSBytes& bytes, int revision) const {
        // Walks the items sharing the hash and takes one only if it is valid in the revision as
        // well; an equal but expired item does not stand in for a new one.
        const auto range = byContent.equal_range(HashOf(bytes));
        for (auto it = range.first; it != range.second; ++it) {
            const DSSData& item = list.GetAt(it->second);
            if (item.IsValid(revision) && DSS::ByteVectorEquals(item.GetData(), bytes))
                return static_cast<long>(it->second);
        }
        return -1;
    }
};

}  // namespace

// Goes through the revisions in ascending order and, in each, through the three arrays of its
// store. An entry ends up as a new item, as the twin of an equal item valid in that revision, or
// skipped. Failures are logged and not passed on, and they are caught at three levels, so that a
// bad entry costs itself, a bad array its kind and a bad store its revision.
void DSS::LoadValidationData() {
    m_logger->Info(L"Entering <LoadValidationData>");
    XRefTable* table = m_doc->GetXRefTable();
    const struct {
        const Kind* kind;
        qorstd::QORVector<DSSData>* list;
    } kinds[] = {{&kCerts, &m_certs}, {&kCRLs, &m_crls}, {&kOCSPs, &m_ocsps}};
    KindIndex index[3];
    // Items already listed, from an earlier load or from adding, are indexed first, so that equal
    // bytes valid in the revision being read are not listed a second time.
    for (int k = 0; k < 3; ++k)
        for (size_t i = 0; i < kinds[k].list->GetSize(); ++i)
            index[k].byContent.emplace(HashOf(kinds[k].list->GetAt(i).GetData()), i);
    auto warn = [this](int revision, const wchar_t* what, const QORStringW& text) {
        m_logger->Logf(Logger::LOG_WARN, L"DSS::LoadValidationData - Revision: %d, %ls occured: %ls", revision, what,
                       text.c_str());
    };
    for (int r = 0; r < static_cast<int>(table->GetRevisionsCount(false)); ++r) {
        try {
            PDFDictionary* dss = GetDSSObj(r, false);
            if (dss == nullptr) continue;
            for (int k = 0; k < 3; ++k) {
                // A damaged array costs its own kind only.
                PDFArray* array = nullptr;
                try {
                    array = PDFArray::ResolveArray(dss->GetDictEntry(QORStringW(kinds[k].kind->key)), m_doc);
                } catch (const PDFException& e) {
                    warn(r, L"PDFException", e.ToString());
                }
                // Null either because resolving failed above or because it gave no array; the
                // other kinds of this revision are still read.
                if (array == nullptr) continue;
                qorstd::QORVector<DSSData>& list = *kinds[k].list;
                for (unsigned long i = 0; i < array->Size(); ++i) {
                    try {
                        // A version known already is passed over before it is
                        // resolved: resolving copies it into this revision.
                        if (PDFReferenceObj* ref = dynamic_cast<PDFReferenceObj*>(array->GetAt(i))) {
                            const unsigned int n = ref->GetValue().GetObjectNum();
                            if (index[k].Settled({n, table->FindNotBeforeRevision(n, ref->GetRevision())}, r)) continue;
                        }
                        PDFStreamContent* stream = PDFStreamContent::ResolveStreamContent(array->GetAt(i), m_doc);
                        if (stream == nullptr) continue;
                        // The lookup above used the number named by the reference; this one uses
                        // the number of the stream actually reached, which is the one recorded in
                        // versions.
                        const unsigned int number = stream->GetObjectNumber();
                        const std::pair<unsigned int, int> version(number, table->FindNotBeforeRevision(number, r));
                        if (index[k].Settled(version, r)) continue;
                        auto seen = index[k].versions.find(version);
                        // Reached only for a version with a twin, since -1 would have been
                        // settled, so the index below is valid. Say object 12 had item 4 as twin
                        // in revision 1. In revision 2 the search runs again with the bytes of
                        // item 4, without decoding object 12. If an equal item is still valid, it
                        // becomes the twin; otherwise object 12 is decoded and becomes an item
                        // itself.
                        if (seen != index[k].versions.end()) {
                            // An equal item of an earlier revision may have
                            // expired since.
                            KindIndex::Seen& s = seen->second;
                            s.revision = r;
                            const long twin = index[k].Find(list, list.GetAt(static_cast<size_t>(s.twin)).GetData(), r);
                            if (twin >= 0) {
                                s.twin = twin;
                                continue;
                            }
                            s.twin = -1;
                        } else {
                            // Recorded with twin -1 before the decoding: if that throws, the
                            // version counts as settled and the damaged stream is not tried again
                            // in each later revision.
                            seen = index[k].versions.emplace(version, KindIndex::Seen{-1, r}).first;
                        }
                        // Decodes the stream. The span runs from the revision that wrote this
                        // version to the last one it holds for, not just the revision being read.
                        DSSData item(stream, m_doc, version.second, table->FindNotAfterRevision(number, r));
                        const long twin = index[k].Find(list, item.GetData(), r);
                        if (twin >= 0) {
                            seen->second.twin = twin;
                            continue;
                        }
                        list.Add(item);
                        // The index stores the position in the list, so the item has to be added
                        // first. Positions stay right because items are only ever appended.
                        index[k].byContent.emplace(HashOf(item.GetData()), list.GetSize() - 1);
                        if (m_logger->IsDebugEnabled())
                            m_logger->Logf(Logger::LOG_DEBUG,
                                           L"DSS %ls loaded: (objNum: %d, notBeforeRev: %d, notAfterRev: %d)",
                                           kinds[k].kind->name, static_cast<int>(number), item.GetNotBeforeRevision(),
                                           item.GetNotAfterRevision());
                    } catch (const PDFException& e) {
                        warn(r, L"PDFException", e.ToString());
                    } catch (const qorstd::QORException& e) {
                        warn(r, L"Exception", e.GetErrorMessage());
                    }
                }
            }
        } catch (const PDFException& e) {
            warn(r, L"PDFException", e.ToString());
        } catch (const PDFArrayException& e) {
            warn(r, L"PDFArrayException", e.GetErrorMessage());
        } catch (const qorstd::QORException& e) {
            // Whatever else a damaged revision raises, the other revisions
            // are still read.
            warn(r, L"Exception", e.GetErrorMessage());
        }
    }
    m_logger->Debug(L"Exiting <LoadValidationData>");
}

// Returns the bytes of the items valid in one revision, in list order. The number is converted
// once up front, so a bad one fails even when the list is empty.
DSS::DataList DSS::GetValidationDatas(int revision, const qorstd::QORVector<DSSData>& list, const wchar_t* kind) {
    m_logger->Info(L"Entering <GetValidationDatas>");
    const int r = Absolute(revision, "GetValidationDatas");
    DataList result;
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (list.GetAt(i).IsValid(r)) result.Add(list.GetAt(i).GetData());
    if (m_logger->IsDebugEnabled())
        m_logger->Logf(Logger::LOG_DEBUG, L"%ls validation data retrieved. (revisionNumber: %d[%d], count: %d)", kind,
                       revision, r, static_cast<int>(result.GetSize()));
    return result;
}

// Applies up to two filters, and an item must pass each one switched on; with both off the whole
// list is returned. For creation from 1 to 2 and validity in 3, an item with the span 2 to -1
// passes, 0 to -1 was created too early and 2 to 2 has expired.
DSS::DataList DSS::GetValidationDatas(const ValidationDataRetrievalOptions& options,
                                      const qorstd::QORVector<DSSData>& list, const wchar_t* kind) {
    m_logger->Info(L"Entering <GetValidationDatas>");
    int valid = 0, from = 0, to = 0;
    if (options.checkValidInRevision) valid = Absolute(options.validInRevision, "GetValidationDatas");
    if (options.checkCreated) {
        from = Absolute(options.createdNotBeforeRevision, "GetValidationDatas");
        to = Absolute(options.createdNotAfterRevision, "GetValidationDatas");
        if (from > to) {
            m_logger->Warn(
                L"Bad parameters (options.createdNotBeforeRevision > options.createdNotAfterRevision). Returning empty "
                L"vector.");
            return DataList();
        }
        // No item could pass: being valid in a revision means being created in it or before, hence
        // before from.
        if (options.checkValidInRevision && valid < from) {
            m_logger->Warn(
                L"Bad parameters (options.createdNotBeforeRevision > options.validInRevision). Returning empty "
                L"vector.");
            return DataList();
        }
    }
    DataList result;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        const DSSData& item = list.GetAt(i);
        if (options.checkValidInRevision && !item.IsValid(valid)) continue;
        if (options.checkCreated && (item.GetNotBeforeRevision() < from || item.GetNotBeforeRevision() > to)) continue;
        result.Add(item.GetData());
    }
    if (m_logger->IsDebugEnabled()) {
        std::wostringstream text;
        text << kind << L" validation data retrieved. Count: " << result.GetSize() << L". Retrieval options: ";
        if (options.checkValidInRevision)
            text << L"Valid in revision: " << valid << L". ";
        else
            text << L"Validity in particular revision not checked. ";
        if (options.checkCreated)
            text << L"Created not befor revision: " << from << L", Created not after revision: " << to << L".";
        else
            text << L"Creation moment not checked.";
        m_logger->Debug(text.str());
    }
    return result;
}

DSS::DataList DSS::GetCerts(int revision) { return GetValidationDatas(revision, m_certs, kCerts.name); }
DSS::DataList DSS::GetCRLs(int revision) { return GetValidationDatas(revision, m_crls, kCRLs.name); }
DSS::DataList DSS::GetOCSPs(int revision) { return GetValidationDatas(revision, m_ocsps, kOCSPs.name); }
DSS::DataList DSS::GetCerts(const ValidationDataRetrievalOptions& o) {
    return GetValidationDatas(o, m_certs, kCerts.name);
}
DSS::DataList DSS::GetCRLs(const ValidationDataRetrievalOptions& o) {
    return GetValidationDatas(o, m_crls, kCRLs.name);
}
DSS::DataList DSS::GetOCSPs(const ValidationDataRetrievalOptions& o) {
    return GetValidationDatas(o, m_ocsps, kOCSPs.name);
}

// Only items valid in the given revision count, so data that was dropped from it can be added
// again.
bool DSS::ValidationDataExists(const DSSBytes& bytes, int revision, const qorstd::QORVector<DSSData>& list) const {
    const int r = Absolute(revision, "ValidationDataExists");
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (list.GetAt(i).IsValid(r) && ByteVectorEquals(list.GetAt(i).GetData(), bytes)) return true;
    return false;
}

bool DSS::CertExists(const DSSBytes& bytes, int revision) const {
    return ValidationDataExists(bytes, revision, m_certs);
}
bool DSS::CRLExists(const DSSBytes& bytes, int revision) const { return ValidationDataExists(bytes, revision, m_crls); }
bool DSS::OCSPExists(const DSSBytes& bytes, int revision) const {
    return ValidationDataExists(bytes, revision, m_ocsps);
}

// Adds one item of a kind to the store in the current updates, creating /DSS and the array of that
// kind where they are missing. Bytes already valid in the newest state are not stored twice.
void DSS::AddValidationData(const DSSBytes& bytes, qorstd::QORVector<DSSData>& list, const wchar_t* key,
                            bool declareExtension) {
    // Refused before anything is edited, as the save would refuse it.
    m_doc->CheckTailIsUnambiguous();
    // Comes before the duplicate check, so the extension is declared even when the data turns out
    // to be present.
    if (declareExtension) m_doc->AddExtension(QORStringW(L"ESIC"), QORStringW(L"1.7"), 1);
    if (ValidationDataExists(bytes, -1, list)) {
        m_logger->Logf(Logger::LOG_INFO, L"Validation data already exists. (size: %d, type: %ls)",
                       static_cast<int>(bytes.GetSize()), key);
        return;
    }
    // From here on the document changes, as this constructor creates the stream object.
    DSSData item(bytes, m_doc);
    PDFDictionary* dss = GetDSSObj(-1, true);
    if (dss == nullptr) Fail(L"Get or Create DSSObj failed.", "DSS", "AddValidationData");
    PDFArray* array = nullptr;
    // An array that cannot be resolved is treated like a missing one and its entry is replaced,
    // just as GetDSSObj does with an unusable /DSS.
    try {
        array = PDFArray::ResolveArray(dss->GetDictEntry(QORStringW(key)), m_doc);
    } catch (const PDFException&) {
        array = nullptr;
    }
    if (array == nullptr) {
        m_logger->Logf(Logger::LOG_INFO, L"Creating new validation data dictionary. Name: %ls", key);
        array = HandOver(new PDFArray(0, 0, nullptr), [this](PDFArray* a) { m_doc->CreateIndirectObj(a); });
        HandOver(PDFReferenceObj::CreateDirect(array),
                 [&](PDFObj* reference) { dss->SetDictEntry(QORStringW(key), reference, true); });
    }
    // The array holds references and not the streams themselves, since a PDF stream has to be an
    // indirect object.
    HandOver(PDFReferenceObj::CreateDirect(item.GetObj()), [array](PDFObj* reference) { array->Add(reference); });
    // Listed once it is in the store.
    list.Add(item);
    m_logger->Logf(Logger::LOG_INFO, L"Validation data added. (size: %d, type: %ls)", static_cast<int>(bytes.GetSize()),
                   key);
}

// List and key must belong to the same kind: the duplicate check looks at the list while the write
// goes to the key.
void DSS::AddCert(const DSSBytes& bytes, bool declareExtension) {
    AddValidationData(bytes, m_certs, kCerts.key, declareExtension);
}
void DSS::AddCRL(const DSSBytes& bytes, bool declareExtension) {
    AddValidationData(bytes, m_crls, kCRLs.key, declareExtension);
}
void DSS::AddOCSP(const DSSBytes& bytes, bool declareExtension) {
    AddValidationData(bytes, m_ocsps, kOCSPs.key, declareExtension);
}

}  // namespace QORPDFCoreLib
