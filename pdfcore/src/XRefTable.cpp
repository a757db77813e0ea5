/*
 * Keeps a document's object records as one map per revision, oldest first and sorted by object
 * number, with the root reference, info reference and trailer entries of a revision at the same
 * index in parallel lists. Negative revision numbers count from the end. New objects go into an
 * updates revision that is appended on first need, and a record can be copied forward so that a
 * change leaves the older one alone. Lookups in the newest revision use a flat index of pointers
 * into the maps, so code that adds or erases a record must also adjust the record count and call
 * Renote.
 */
#include "qorpdfcore/XRefTable.h"

#include <algorithm>
#include <functional>
#include <iostream>

#include "SortedRuns.h"
#include "qorpdfcore/PDFDoc.h"

namespace QORPDFCoreLib {

namespace {
[[noreturn]] void TableError(const wchar_t* text, e_errCodes number, const char* method) {
    throw PDFException(QORStringW(text), number, QORString("XRefTable"), QORString(method));
}
}  // namespace

XRefTable::XRefTable() : m_updatesRevision(0), m_updatesRevisionCreated(false), m_doc(nullptr) {}

XRefTable::~XRefTable() { Clear(); }

void XRefTable::Clear() {
    // Trailer entries are raw pointers owned by the table and need deleting by hand; the records
    // free their objects themselves.
    for (auto& content : m_trailerContents)
        for (auto& entry : content) delete entry.second;
    m_revisions.clear();
    m_recordCount = 0;
    // The index points into the maps just cleared, so it has to go with them.
    DropNewest();
    m_trailerContents.clear();
    m_rootObjNums.clear();
    m_infoObjNums.clear();
    m_updatesRevision = 0;
    m_updatesRevisionCreated = false;
}

// The updates revision, once created, is one of the counted entries, so leaving it out takes off
// exactly one.
unsigned long XRefTable::GetRevisionsCount(bool excludeUpdates) const {
    const unsigned long count = m_revisions.size();
    return (excludeUpdates && m_updatesRevisionCreated) ? count - 1 : count;
}

// With three revisions, -1 gives 2 and -3 gives 0, while -4 and 3 throw.
int XRefTable::GetAbsoluteRevNum(int revision) const {
    const long count = static_cast<long>(m_revisions.size());
    long r = revision;
    if (r < 0) r += count;
    if (r < 0 || r >= count) TableError(L"RevisionNumber out of bounds", ERR_GENERAL, "GetAbsoluteRevNum");
    return static_cast<int>(r);
}

// Reports a bad revision under the name of the calling method, keeping the message and number and
// passing the first exception along.
int XRefTable::Absolute(int revision, const char* method) const {
    try {
        return GetAbsoluteRevNum(revision);
    } catch (const PDFException& e) {
        throw PDFException(e.GetErrorMessage(), static_cast<e_errCodes>(e.GetErrorNumber()), QORString("XRefTable"),
                           QORString(method), &e);
    }
}

// The four lists must grow together, as one index serves them all. The index of newest records
// needs no change, because an empty revision hides no older record.
int XRefTable::AddNewRevision() {
    m_revisions.push_back(XRefRecordMap());
    m_rootObjNums.push_back(PDFReference());
    m_infoObjNums.push_back(PDFReference());
    m_trailerContents.push_back(XRefTrailerContent());
    return static_cast<int>(m_revisions.size()) - 1;
}

// Existing revisions move up by one index, but the revision field of their records does not;
// InitializeRevisionNumbers sets it afresh. The stored index of the updates revision is not moved
// either, so older sections belong in the table before that revision is created.
void XRefTable::AddOldRevision() {
    m_revisions.push_front(XRefRecordMap());
    m_rootObjNums.push_front(PDFReference());
    m_infoObjNums.push_front(PDFReference());
    m_trailerContents.push_front(XRefTrailerContent());
}

void XRefTable::CreateUpdatesRevision() {
    if (m_updatesRevisionCreated) return;
    m_updatesRevision = AddNewRevision();
    m_updatesRevisionCreated = true;
}

// Asking for the number creates the revision if needed; from then on -1 refers to it and no longer
// to the last revision read.
int XRefTable::GetUpdatesRevisionNum() {
    CreateUpdatesRevision();
    return m_updatesRevision;
}

// Makes each record name the revision whose map holds it. FindNotBeforeRevision,
// FindNotAfterRevision and GetChangedObjs depend on this field.
void XRefTable::InitializeRevisionNumbers() {
    for (size_t i = 0; i < m_revisions.size(); ++i)
        for (auto& record : m_revisions[i]) record.second.revision = static_cast<int>(i);
}

// Within one revision the first record of a number wins: a later one is ignored unless it is
// marked as repaired.
void XRefTable::AddXRefData(unsigned int objNum, XRefTableData data, int revision) {
    XRefRecordMap& map = m_revisions[static_cast<size_t>(Absolute(revision, "AddXRefData"))];
    // Rows mostly come in ascending order: one past the last goes at the end.
    if (map.empty() || objNum > map.rbegin()->first) {
        map.emplace_hint(map.end(), objNum, std::move(data));
        ++m_recordCount;
        Renote(objNum);
        return;
    }
    auto it = map.find(objNum);
    if (it == map.end()) {
        map.emplace(objNum, std::move(data));
        ++m_recordCount;
        Renote(objNum);
        return;
    }
    if (!data.isRepaired) return;
    XRefTableData& existing = it->second;
    // A repaired record may replace a free one, or one in use with the same offset and generation.
    // If the table has offset 500, generation 0, a repaired record for 500 and 0 is taken, but one
    // in use at 900 ends in the error below.
    if (existing.isFree || (!data.isFree && existing.offset == data.offset && existing.generation == data.generation)) {
        // The record keeps an object it already holds.
        std::unique_ptr<PDFObj> kept = std::move(existing.obj);
        // Assigned in place: the record keeps its address and the count stays the same, so neither
        // Renote nor a new count is needed.
        existing = std::move(data);
        if (existing.obj == nullptr) existing.obj = std::move(kept);
        return;
    }
    TableError(L"Cross-reference table is inconsistent", ERR_MALFORMED_DOCUMENT, "AddXRefData");
}

// Meant to be asked before count records are added. The first test ensures that MaxRecords - count
// cannot wrap below zero.
void XRefTable::CheckRoomForRecords(unsigned long long count) const {
    if (count > MaxRecords || m_recordCount > MaxRecords - count)
        TableError(L"Cross-reference data lists too many objects", ERR_MALFORMED_DOCUMENT, "CheckRoomForRecords");
    const unsigned long long total = m_recordCount + count;
    // An input size of zero switches this test off, and small tables pass whatever the size of the
    // file.
    if (m_inputSize != 0 && total > RecordsWithoutBytes && total / RecordsPerInputByte > m_inputSize)
        TableError(L"Cross-reference data lists far more objects than a file of this size holds",
                   ERR_MALFORMED_DOCUMENT, "CheckRoomForRecords");
}

// Collects the numbers of free records too, and a number listed by several revisions once.
std::set<unsigned int> XRefTable::ObjectNumbersUpTo(int absoluteRevision) const {
    std::set<unsigned int> numbers;
    for (int i = 0; i <= absoluteRevision && i < static_cast<int>(m_revisions.size()); ++i)
        for (const auto& record : m_revisions[static_cast<size_t>(i)]) numbers.insert(record.first);
    return numbers;
}

// Tells whether the listed numbers run from 0 without a gap. For 0, 1, 2, 4 the highest plus one
// is 5 but only 4 numbers are listed, so the answer is false.
bool XRefTable::VerifyMissingObjNums() const {
    if (m_revisions.empty()) return true;
    // A sorted list, not a set: a node per number would cost more than the
    // records themselves.
    std::vector<unsigned int> numbers;
    size_t count = 0;
    for (const auto& revision : m_revisions) count += revision.size();
    numbers.reserve(count);
    for (const auto& revision : m_revisions)
        for (const auto& record : revision) numbers.push_back(record.first);
    // Each revision's map yields its numbers in ascending order, so the list is made of at most
    // one run per revision.
    SortRuns(numbers, std::less<unsigned int>());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    // Numbers that no section lists are free for every reader, with a row
    // or without one: no record is made for them, so that the records, and
    // the rows a save writes, follow the rows the file holds and never the
    // numbers between them (one free row of number 4 000 000 in a file of
    // a few hundred bytes).
    return numbers.empty() || numbers.back() + 1ul == numbers.size();
}

// Looks in this one revision only, not in older ones; a free record counts as existing.
bool XRefTable::XRefRecordExists(unsigned int objNum, int revision) {
    const XRefRecordMap& map = m_revisions[static_cast<size_t>(Absolute(revision, "XRefRecordExists"))];
    return map.find(objNum) != map.end();
}

// Gives a record the caller may change. With copyForward, a record found only in an older revision
// is first copied into the asked one, so the change does not reach back; without it the result is
// null.
XRefTableData* XRefTable::GetXRefRecord(unsigned int objNum, int revision, bool copyForward) {
    const int r = Absolute(revision, "GetXRefRecord");
    XRefRecordMap& own = m_revisions[static_cast<size_t>(r)];
    auto it = own.find(objNum);
    if (it != own.end()) return &it->second;
    if (!copyForward) return nullptr;
    for (int i = r - 1; i >= 0; --i) {
        const XRefRecordMap& older = m_revisions[static_cast<size_t>(i)];
        if (older.find(objNum) == older.end()) continue;
        CopyXRefRecord(i, r, static_cast<int>(objNum));
        // Looked up anew through r, because the copy may have appended the updates revision.
        // Appending leaves r itself valid.
        return &m_revisions[static_cast<size_t>(r)].at(objNum);
    }
    return nullptr;
}

// Builds the index on first use and tells whether it can answer for this revision, which must be
// the last. A refusal is remembered so that the span is not worked out at every lookup.
bool XRefTable::NewestIndexed(int absoluteRevision) const {
    if (static_cast<size_t>(absoluteRevision) + 1 != m_revisions.size() || m_newestRefused) return false;
    if (m_newestBuilt) return true;
    // The highest number of each revision ends its map.
    size_t span = 0;
    // The index has a slot for every number up to the highest, so its size follows that number and
    // not the count of records: ten records with one numbered 4 000 000 would need 4 000 001
    // slots.
    for (const XRefRecordMap& map : m_revisions)
        if (!map.empty()) span = std::max(span, static_cast<size_t>(map.rbegin()->first) + 1);
    if (span > NewestSpan()) {
        m_newestRefused = true;
        return false;
    }
    m_newest.assign(span, nullptr);
    // Older revisions first: a newer record of a number replaces it.
    for (const XRefRecordMap& map : m_revisions)
        for (const auto& record : map) m_newest[record.first] = &record.second;
    m_newestBuilt = true;
    return true;
}

const XRefTableData* XRefTable::FindXRefRecord(unsigned int objNum, int revision) const {
    // The newest revision, asked of every reached object: straight from its
    // index once built (kept true by every change of the records).
    if (revision == -1 && m_newestBuilt && !m_revisions.empty())
        return objNum < m_newest.size() ? m_newest[objNum] : nullptr;
    // Else without the guarded conversion.
    const int r = revision == -1 && !m_revisions.empty() ? static_cast<int>(m_revisions.size()) - 1
                                                         : Absolute(revision, "FindXRefRecord");
    // The index reaches the highest number listed in any revision, so a number past its end has no
    // record.
    if (NewestIndexed(r)) return objNum < m_newest.size() ? m_newest[objNum] : nullptr;
    return SearchRecord(objNum, r);
}

// Walks from the given revision back to the oldest; the first hit is the newest record, which may
// be a free one.
const XRefTableData* XRefTable::SearchRecord(unsigned int objNum, int absoluteRevision) const {
    for (int i = absoluteRevision; i >= 0; --i) {
        const XRefRecordMap& map = m_revisions[static_cast<size_t>(i)];
        auto it = map.find(objNum);
        if (it != map.end()) return &it->second;
    }
    return nullptr;
}

// Gives one record per number, in ascending order, with free records included. The pointers lead
// into the table's own maps and stay good only while those records exist.
std::vector<std::pair<unsigned int, const XRefTableData*>> XRefTable::NewestRecords(int revision) const {
    const int r = Absolute(revision, "NewestRecords");
    if (NewestIndexed(r)) {
        std::vector<std::pair<unsigned int, const XRefTableData*>> newest;
        // The record count includes older records of the same number and the index includes empty
        // slots, so the smaller of the two is enough room.
        newest.reserve(static_cast<size_t>(std::min<unsigned long long>(m_recordCount, m_newest.size())));
        for (size_t number = 0; number < m_newest.size(); ++number)
            if (m_newest[number] != nullptr) newest.emplace_back(static_cast<unsigned int>(number), m_newest[number]);
        return newest;
    }
    // Every record, older revisions first; ordered by number stably, which
    // keeps that order within a number, so the last of each run is the newest.
    size_t count = 0;
    for (int i = 0; i <= r; ++i) count += m_revisions[static_cast<size_t>(i)].size();
    std::vector<std::pair<unsigned int, const XRefTableData*>> all;
    all.reserve(count);
    const auto byNumber = [](const std::pair<unsigned int, const XRefTableData*>& a,
                             const std::pair<unsigned int, const XRefTableData*>& b) { return a.first < b.first; };
    for (int i = 0; i <= r; ++i)
        for (const auto& record : m_revisions[static_cast<size_t>(i)]) all.emplace_back(record.first, &record.second);
    // Each revision is in order already.
    SortRuns(all, byNumber);
    size_t kept = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        // Skips an entry while the next has the same number: (3, old), (3, new), (7, x) leaves (3,
        // new), (7, x). kept never passes i, so nothing unread is overwritten.
        if (i + 1 < all.size() && all[i + 1].first == all[i].first) continue;
        all[kept++] = all[i];
    }
    all.resize(kept);
    return all;
}

const XRefRecordMap& XRefTable::GetRecords(int revision) const {
    return m_revisions[static_cast<size_t>(Absolute(revision, "GetRecords"))];
}

// Takes absolute revision numbers, without counting from the end.
void XRefTable::CopyXRefRecord(int fromRevision, int toRevision, int objNum) {
    // Comes before the range test, since toRevision may be the updates revision that this call
    // creates, and before references into the list are taken.
    const int updates = GetUpdatesRevisionNum();
    if (fromRevision < 0 || toRevision < 0 || static_cast<size_t>(fromRevision) >= m_revisions.size() ||
        static_cast<size_t>(toRevision) >= m_revisions.size())
        qorstd::StdLibErrorPolicy::OutOfBounds();
    const unsigned int number = static_cast<unsigned int>(objNum);
    const XRefRecordMap& from = m_revisions[static_cast<size_t>(fromRevision)];
    auto source = from.find(number);
    if (source == from.end()) qorstd::StdLibErrorPolicy::OutOfBounds();
    // Each record owns its object, so the copy gets an object of its own instead of sharing the
    // pointer.
    XRefTableData copy = source->second.CopyWithoutObject();
    if (source->second.obj != nullptr) {
        copy.obj.reset(source->second.obj->MakeCopy());
        copy.obj->SetRevision(toRevision);
    }
    // Only a copy into the updates revision counts as written there. Any other copy keeps the
    // source's revision field, by which FindNotAfterRevision and GetChangedObjs tell it from a
    // real change.
    if (toRevision == updates) copy.revision = toRevision;
    XRefRecordMap& target = m_revisions[static_cast<size_t>(toRevision)];
    const size_t before = target.size();
    target[number] = std::move(copy);
    // Adds 1 for a new number and 0 when a record was overwritten.
    m_recordCount += target.size() - before;
    Renote(number);
}

// Has to follow every insertion or erasure of a record, after the map has changed.
void XRefTable::Renote(unsigned int objNum) {
    // A table changed before the index was asked for may now be dense enough.
    m_newestRefused = false;
    if (!m_newestBuilt) return;
    if (objNum >= m_newest.size()) {
        // The same limit as when building: this number would need objNum + 1 slots. Lookups then
        // search the maps until an index can be built again.
        if (static_cast<size_t>(objNum) >= NewestSpan()) {
            DropNewest();
            return;
        }
        m_newest.resize(static_cast<size_t>(objNum) + 1, nullptr);
    }
    // Searches again instead of noting the changed record: it may lie in an older revision and be
    // hidden by a newer one, and after an erasure an older record comes back into view.
    m_newest[objNum] = m_revisions.empty() ? nullptr : SearchRecord(objNum, static_cast<int>(m_revisions.size()) - 1);
}

void XRefTable::DropNewest() const {
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<const XRefTableData*>().swap(m_newest);
    m_newestBuilt = false;
    m_newestRefused = false;
}

// The table takes ownership of obj. If the highest listed number is 12, the search for a number
// starts at 13; in an empty table it starts at 1.
void XRefTable::CreateNewObject(PDFObj* obj) {
    const int updates = GetUpdatesRevisionNum();
    // Above every listed number, and past every number the document names
    // without listing it: such a reference reads null, and must keep doing so.
    unsigned int number = GetLastObjNum(-1) + 1;
    if (m_doc != nullptr) number = m_doc->FirstUnnamedNumber(number);
    obj->SetObjectNumber(number);
    obj->SetDirty();
    XRefTableData record;
    record.revision = updates;
    record.obj.reset(obj);
    XRefRecordMap& target = m_revisions[static_cast<size_t>(updates)];
    const size_t before = target.size();
    target[number] = std::move(record);
    m_recordCount += target.size() - before;
    Renote(number);
    obj->SetRevision(updates);
}

// Works only on an object held by the updates revision, and hands ownership back to the caller. An
// older record of the same number, if there is one, becomes the newest again.
void XRefTable::RemoveObject(PDFObj* obj) {
    const int updates = GetUpdatesRevisionNum();
    if (obj == nullptr) TableError(L"obj is null", ERR_INVALID_ARGUMENT, "DeleteObject");
    if (obj->GetIsDirect()) TableError(L"obj is direct", ERR_INVALID_ARGUMENT, "DeleteObject");
    XRefRecordMap& map = m_revisions[static_cast<size_t>(updates)];
    auto it = map.find(obj->GetObjectNumber());
    if (it == map.end() || it->second.obj.get() != obj)
        TableError(L"obj is not in update revision", ERR_INVALID_ARGUMENT, "DeleteObject");
    // The caller takes the object back.
    it->second.obj.release();
    const unsigned int number = it->first;
    map.erase(it);
    --m_recordCount;
    Renote(number);
}

// Searches all revisions by pointer. On true the table owns newObj; on false nothing has changed
// and it stays with the caller. oldObj must not be null, because a record holding no object would
// match it.
bool XRefTable::ReplaceIndirectObj(PDFObj* oldObj, PDFObj* newObj) {
    bool replaced = false;
    for (auto& revision : m_revisions) {
        for (auto& record : revision) {
            if (record.second.obj.get() == oldObj) {
                // The old object stays the caller's.
                record.second.obj.release();
                record.second.obj.reset(newObj);
                // The new object holds plain bytes, whatever the old one held.
                record.second.needsDecryption = false;
                replaced = true;
            }
        }
    }
    return replaced;
}

int XRefTable::GetObjNumsCount(int revision) {
    return static_cast<int>(ObjectNumbersUpTo(Absolute(revision, "GetObjNumsCount")).size());
}

std::set<unsigned int> XRefTable::GetObjNums(int revision) {
    return ObjectNumbersUpTo(Absolute(revision, "GetObjNums"));
}

unsigned int XRefTable::GetLastObjNum(int revision) {
    // Each revision's map keeps its highest number at its end: the cost is
    // one look per revision, whatever the count of objects.
    unsigned int highest = 0;
    for (int i = Absolute(revision, "GetLastObjNum"); i >= 0; --i) {
        const XRefRecordMap& map = m_revisions[static_cast<size_t>(i)];
        if (!map.empty() && map.rbegin()->first > highest) highest = map.rbegin()->first;
    }
    return highest;
}

void XRefTable::SetRootObjNum(unsigned int objNum, int revision, unsigned int generation) {
    m_rootObjNums.at(static_cast<size_t>(Absolute(revision, "SetRootObjNum"))) = PDFReference(objNum, generation);
}

unsigned int XRefTable::GetRootObjNum(int revision) { return GetRootReference(revision).GetObjectNum(); }

PDFReference XRefTable::GetRootReference(int revision) {
    return m_rootObjNums.at(static_cast<size_t>(Absolute(revision, "GetRootObjNum")));
}

void XRefTable::SetInfoObjNum(unsigned int objNum, int revision, unsigned int generation) {
    m_infoObjNums.at(static_cast<size_t>(Absolute(revision, "SetInfoObjNum"))) = PDFReference(objNum, generation);
}

unsigned int XRefTable::GetInfoObjNum(int revision) { return GetInfoReference(revision).GetObjectNum(); }

PDFReference XRefTable::GetInfoReference(int revision) {
    return m_infoObjNums.at(static_cast<size_t>(Absolute(revision, "GetInfoObjNum")));
}

// Goes back to the nearest revision that names a root. Object number 0 stands for none, and is
// also what the result carries when no revision has one.
PDFReference XRefTable::FindLastRootReference(int revision) {
    for (int i = Absolute(revision, "FindLastRootObjNum"); i >= 0; --i)
        if (m_rootObjNums.at(static_cast<size_t>(i)).GetObjectNum() != 0)
            return m_rootObjNums.at(static_cast<size_t>(i));
    return PDFReference();
}

unsigned int XRefTable::FindLastRootObjNum(int revision) { return FindLastRootReference(revision).GetObjectNum(); }

PDFReference XRefTable::FindLastInfoReference(int revision) {
    for (int i = Absolute(revision, "FindLastInfoObjNum"); i >= 0; --i)
        if (m_infoObjNums.at(static_cast<size_t>(i)).GetObjectNum() != 0)
            return m_infoObjNums.at(static_cast<size_t>(i));
    return PDFReference();
}

unsigned int XRefTable::FindLastInfoObjNum(int revision) { return FindLastInfoReference(revision).GetObjectNum(); }

XRefTrailerContent& XRefTable::GetTrailerContent(int revision) {
    return m_trailerContents[static_cast<size_t>(Absolute(revision, "GetTrailerContent"))];
}

// Copies the pointers and takes ownership of the objects behind them, so the caller must not
// delete what it passed in.
void XRefTable::SetTrailerContent(XRefTrailerContent& content, int revision) {
    XRefTrailerContent& target = m_trailerContents[static_cast<size_t>(Absolute(revision, "SetTrailerContent"))];
    // The content may be the very map obtained from GetTrailerContent, in which case it is already
    // in place.
    if (&target == &content) return;
    // Objects of the replaced map that the new one does not hold go with it.
    for (auto& entry : target) {
        bool kept = false;
        // Compared by pointer, so an object moved to another key is still kept.
        for (auto& fresh : content) kept = kept || fresh.second == entry.second;
        if (!kept) delete entry.second;
    }
    target = content;
}

// When no revision up to this one has trailer entries, the result is the empty map of the asked
// revision, which the caller can fill.
XRefTrailerContent& XRefTable::FindLastTrailerContent(int revision) {
    const int r = Absolute(revision, "FindLastTrailerContent");
    for (int i = r; i >= 0; --i)
        if (!m_trailerContents[static_cast<size_t>(i)].empty()) return m_trailerContents[static_cast<size_t>(i)];
    return m_trailerContents[static_cast<size_t>(r)];
}

// Answers with the revision field of the nearest record, which for a copied record may be older
// than the map it was found in. Revision 0 is answered without looking for the object; -1 means no
// record was found.
int XRefTable::FindNotBeforeRevision(unsigned int objNum, int revision) {
    const int r = Absolute(revision, "FindNotBeforeRevision");
    if (r == 0) return 0;
    for (int i = r; i >= 0; --i) {
        const XRefRecordMap& map = m_revisions[static_cast<size_t>(i)];
        auto it = map.find(objNum);
        if (it != map.end()) return it->second.revision;
    }
    return -1;
}

// Gives the last revision in which the object is still as it was: asked for revision 1 with the
// next rewrite in 4, it returns 3. A record whose field differs from k is a copy and is passed
// over. -1 means no later rewrite; if revisions remain to be searched, the updates revision is
// created on the way.
int XRefTable::FindNotAfterRevision(unsigned int objNum, int revision) {
    const int r = Absolute(revision, "FindNotAfterRevision");
    for (int k = r + 1; k <= GetUpdatesRevisionNum(); ++k) {
        const XRefRecordMap& map = m_revisions[static_cast<size_t>(k)];
        auto it = map.find(objNum);
        if (it != map.end() && it->second.revision == k) return k - 1;
    }
    return -1;
}

// Compares each object written by this revision with its state one revision earlier, so a rewrite
// with equal content is not a change. The first revision has nothing before it and gives an empty
// set.
std::set<int> XRefTable::GetChangedObjs(int revision) {
    const int r = Absolute(revision, "GetChangedObjs");
    std::set<int> changed;
    if (r == 0) return changed;
    std::set<unsigned int> written;
    for (const auto& record : m_revisions[static_cast<size_t>(r)])
        if (record.second.revision == r) written.insert(record.first);
    for (unsigned int number : written) {
        PDFObj* now = m_doc->GetObject(number, r, true);
        PDFObj* before = m_doc->GetObject(number, r - 1, true);
        if (!now->IsEqual(before)) changed.insert(static_cast<int>(number));
    }
    return changed;
}

// A free record counts as a deletion only if the number was in use before; freeing a number that
// was already free or never listed does not.
bool XRefTable::IsRevisionDeletingObjs(int revision) {
    const int r = Absolute(revision, "IsRevisionDeletingObj");
    if (r == 0) return false;
    std::set<unsigned int> freed;
    for (const auto& record : m_revisions[static_cast<size_t>(r)])
        if (record.second.isFree) freed.insert(record.first);
    for (unsigned int number : freed) {
        const XRefTableData* before = FindXRefRecord(number, r - 1);
        if (before != nullptr && !before->isFree) return true;
    }
    return false;
}

// Checks only the objects that records hold at this moment; a record without one is passed over,
// not loaded. The total goes to standard output and is not returned.
void XRefTable::CheckXRefTableConsistency() {
    unsigned long total = 0;
    for (size_t i = 0; i < m_revisions.size(); ++i)
        for (auto& record : m_revisions[i])
            if (record.second.obj != nullptr)
                total += record.second.obj->CheckConsistency(static_cast<int>(i), record.first, nullptr);
    std::cout << "Total count of errors found: " << total << "\n" << std::flush;
}

}  // namespace QORPDFCoreLib
