/*
 * Keeps deep copies of certificates, CRLs, OCSP responses, time stamps and hashes, each with the
 * earliest time given for it. Every kind has its own list, indexed by the item type, and an item
 * is a void pointer whose type tag decides how it is copied, read and freed. An Add call first
 * searches the list of its kind: a match only has its time moved earlier, anything else is copied
 * in as a new item. The GetPOE calls run the same searches and report the stored time. Items are
 * freed explicitly by Clear, which the destructor and the assignment use.
 */
#include "qorcrypt2/ValidationDataStore.h"

#include <cstring>

namespace QORCrypt2Lib {

namespace {

typedef ValidationDataPOEItem Item;

// The test for zero length keeps memcmp away from the pointers of empty arrays, which may be null.
bool SameBytes(const unsigned char* a, size_t na, const unsigned char* b, size_t nb) {
    return na == nb && (na == 0 || std::memcmp(a, b, na) == 0);
}

// Equality means equal encodings. Both sides are encoded anew on each call, so a search through a
// long list pays for two encodings per item.
bool SameTimeStamp(const QORTsp2Lib::TspTimeStamp& a, const QORTsp2Lib::TspTimeStamp& b) {
    const QORTsp2Lib::TspArray<unsigned char> da = a.Encode(0);
    const QORTsp2Lib::TspArray<unsigned char> db = b.Encode(0);
    return SameBytes(da.GetData(), da.GetSize(), db.GetData(), db.GetSize());
}

}  // namespace

// The tag must name the real class of the value, because deleting through the wrong type or a void
// pointer would not run the right destructor. Afterwards the item is empty, so a second call does
// nothing.
void ValidationDataPOEItem::Deallocate() {
    switch (m_eType) {
        case POECertificate: delete static_cast<X509Certificate*>(m_pValue); break;
        case POECrl: delete static_cast<X509Crl*>(m_pValue); break;
        case POEOcsp: delete static_cast<QOROcsp2Lib::OcspResponse*>(m_pValue); break;
        case POESignatureTimeStamp:
        case POEArchiveTimeStamp: delete static_cast<QORTsp2Lib::TspTimeStamp*>(m_pValue); break;
        case POEHash: delete static_cast<qorstd::QORArray<unsigned char>*>(m_pValue); break;
        default: break;
    }
    m_pValue = nullptr;
    m_eType = POENone;
}

// Replaces the value with a copy of the given one, which stays the caller's. The fields are set
// only after the copy exists, so if copying throws, the item is left empty with type POENone. A
// null value keeps the type but holds nothing.
void ValidationDataPOEItem::SetValue(ValidationDataPOEItemType type, const void* value) {
    Deallocate();
    void* copy = nullptr;
    if (value != nullptr) {
        switch (type) {
            case POECertificate: copy = new X509Certificate(*static_cast<const X509Certificate*>(value)); break;
            case POECrl: copy = new X509Crl(*static_cast<const X509Crl*>(value)); break;
            case POEOcsp:
                copy = new QOROcsp2Lib::OcspResponse(*static_cast<const QOROcsp2Lib::OcspResponse*>(value));
                break;
            case POESignatureTimeStamp:
            case POEArchiveTimeStamp:
                copy = new QORTsp2Lib::TspTimeStamp(*static_cast<const QORTsp2Lib::TspTimeStamp*>(value));
                break;
            case POEHash:
                copy = new qorstd::QORArray<unsigned char>(*static_cast<const qorstd::QORArray<unsigned char>*>(value));
                break;
            default: break;
        }
    }
    m_pValue = copy;
    m_eType = type;
}

// With onlyEarlier set, the time can only move back: from 500, a call with 300 gives 300, and a
// later 400 changes nothing. Without it the time is overwritten, even by 0.
void ValidationDataPOEItem::SetPOE(const long& time, const int& onlyEarlier) {
    if (onlyEarlier == 0) {
        m_tPOE = time;
        return;
    }
    // A time of 0 knows nothing; it must not erase what is known.
    if (time == 0) return;
    // A held 0 means that no time is known yet, so the first real time replaces it although it is
    // larger.
    if (m_tPOE == 0 || time < m_tPOE) m_tPOE = time;
}

// Returns null unless the item is of the type asked for. The typed getters below rely on this:
// their casts are valid only because a mismatch never yields a pointer.
const void* ValidationDataPOEItem::GetValue(ValidationDataPOEItemType type) const {
    return (m_eType == type && type <= POEHash) ? m_pValue : nullptr;
}

const X509Certificate* ValidationDataPOEItem::GetCertificate() const {
    return static_cast<const X509Certificate*>(GetValue(POECertificate));
}
const X509Crl* ValidationDataPOEItem::GetCrl() const { return static_cast<const X509Crl*>(GetValue(POECrl)); }
const QOROcsp2Lib::OcspResponse* ValidationDataPOEItem::GetOcsp() const {
    return static_cast<const QOROcsp2Lib::OcspResponse*>(GetValue(POEOcsp));
}
// Both time stamp kinds hold the same class and are told apart by the tag alone, so an archive
// time stamp answers null here.
const QORTsp2Lib::TspTimeStamp* ValidationDataPOEItem::GetSignatureTimeStamp() const {
    return static_cast<const QORTsp2Lib::TspTimeStamp*>(GetValue(POESignatureTimeStamp));
}
const QORTsp2Lib::TspTimeStamp* ValidationDataPOEItem::GetArchiveTimeStamp() const {
    return static_cast<const QORTsp2Lib::TspTimeStamp*>(GetValue(POEArchiveTimeStamp));
}
const qorstd::QORArray<unsigned char>* ValidationDataPOEItem::GetHash() const {
    return static_cast<const qorstd::QORArray<unsigned char>*>(GetValue(POEHash));
}

// ---- store ----

ValidationDataStore::ValidationDataStore(const ValidationDataStore& other) { CopyFrom(other); }

ValidationDataStore& ValidationDataStore::operator=(const ValidationDataStore& other) {
    // Without this test, Clear would empty the very store that is about to be copied.
    if (this == &other) return *this;
    Clear();
    CopyFrom(other);
    return *this;
}

ValidationDataStore::~ValidationDataStore() { Clear(); }

void ValidationDataStore::Clear() {
    for (ItemList& list : m_vLists) {
        // The values are freed before the list drops its items, as the list would otherwise lose
        // the last pointers to them.
        for (size_t i = 0; i < list.GetSize(); ++i) list[i].Deallocate();
        list.RemoveAll();
    }
}

// Appends without clearing or looking for duplicates, so the target has to be empty: the copy
// constructor starts that way and the assignment calls Clear first. Each value is copied again, so
// the two stores share none.
void ValidationDataStore::CopyFrom(const ValidationDataStore& other) {
    for (int kind = 0; kind <= Item::POEHash; ++kind) {
        const ItemList& list = other.m_vLists[kind];
        for (size_t i = 0; i < list.GetSize(); ++i)
            AddNewItem(list[i].GetType(), list[i].GetValue(list[i].GetType()), list[i].GetPOE());
    }
}

void ValidationDataStore::AddNewItem(Item::ValidationDataPOEItemType type, const void* value, const long& time) {
    // The type is used as an index into the lists, so anything outside the known kinds is dropped
    // here.
    if (type < Item::POECertificate || type > Item::POEHash) return;
    Item item;
    // Outside the try block because a throw in SetValue leaves the item with nothing to free.
    item.SetValue(type, value);
    item.SetPOE(time, 1);
    try {
        // On success the value belongs to the item in the list, and the local one must not free
        // it. If Add throws, no list has taken it over and it is freed here.
        m_vLists[type].Add(item);
    } catch (...) {
        item.Deallocate();
        throw;
    }
}

// A certificate added with time 1000 and again with 800 stays one item with time 800; a third call
// with 900 leaves it alone. The const_cast is sound because the item found lies in a list of this
// non-const store.
void ValidationDataStore::AddOrUpdate(const Item* found, Item::ValidationDataPOEItemType type, const void* value,
                                      const long& time) {
    if (found != nullptr)
        const_cast<Item*>(found)->SetPOE(time, 1);
    else
        AddNewItem(type, value, time);
}

// Scans one list from the front and returns the first match. The pointer leads into the list's own
// storage, so use it before the store is changed or cleared.
template <class Match>
const ValidationDataPOEItem* ValidationDataStore::Find(Item::ValidationDataPOEItemType type, Match&& match) const {
    const ItemList& list = m_vLists[type];
    for (size_t i = 0; i < list.GetSize(); ++i)
        if (match(list[i])) return &list[i];
    return nullptr;
}

// Like the other Add methods, ignores null and lets the matching Find method decide what counts as
// the same object.
void ValidationDataStore::AddCertificate(const X509Certificate* certificate, const long& time) {
    if (certificate == nullptr) return;
    AddOrUpdate(FindCertificate(certificate), Item::POECertificate, certificate, time);
}
void ValidationDataStore::AddCrl(const X509Crl* crl, const long& time) {
    if (crl == nullptr) return;
    AddOrUpdate(FindCrl(crl), Item::POECrl, crl, time);
}
void ValidationDataStore::AddOcsp(const QOROcsp2Lib::OcspResponse* response, const long& time) {
    if (response == nullptr) return;
    AddOrUpdate(FindOcsp(response), Item::POEOcsp, response, time);
}
// The two time stamp kinds are searched and stored apart, so one token added as both gives two
// items, each with its own time.
void ValidationDataStore::AddSignatureTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, const long& time) {
    if (timeStamp == nullptr) return;
    AddOrUpdate(FindTimeStamp(timeStamp, Item::POESignatureTimeStamp), Item::POESignatureTimeStamp, timeStamp, time);
}
void ValidationDataStore::AddArchiveTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, const long& time) {
    if (timeStamp == nullptr) return;
    AddOrUpdate(FindTimeStamp(timeStamp, Item::POEArchiveTimeStamp), Item::POEArchiveTimeStamp, timeStamp, time);
}
void ValidationDataStore::AddHash(const qorstd::QORArray<unsigned char>* hash, const long& time) {
    if (hash == nullptr) return;
    AddOrUpdate(FindHash(hash), Item::POEHash, hash, time);
}

const Item* ValidationDataStore::FindCertificate(const X509Certificate* certificate) const {
    if (certificate == nullptr) return nullptr;
    return Find(Item::POECertificate, [&](const Item& item) {
        return item.GetCertificate() != nullptr && item.GetCertificate()->Equals(*certificate);
    });
}
const Item* ValidationDataStore::FindCertificate(const X509* certificate) const {
    if (certificate == nullptr) return nullptr;
    return Find(Item::POECertificate, [&](const Item& item) {
        // An item without an underlying X509 is passed over, so X509_cmp gets no null pointer.
        return item.GetCertificate() != nullptr && item.GetCertificate()->GetX509() != nullptr &&
               X509_cmp(item.GetCertificate()->GetX509(), certificate) == 0;
    });
}
const Item* ValidationDataStore::FindCrl(const X509Crl* crl) const {
    if (crl == nullptr) return nullptr;
    return Find(Item::POECrl,
                [&](const Item& item) { return item.GetCrl() != nullptr && item.GetCrl()->Equals(*crl); });
}
// X509_CRL_match compares the CRLs themselves, while X509_CRL_cmp looks only at the issuer, which
// would confuse successive CRLs of one authority.
const Item* ValidationDataStore::FindCrl(const X509_CRL* crl) const {
    if (crl == nullptr) return nullptr;
    return Find(Item::POECrl, [&](const Item& item) {
        return item.GetCrl() != nullptr && item.GetCrl()->GetX509Crl() != nullptr &&
               X509_CRL_match(item.GetCrl()->GetX509Crl(), crl) == 0;
    });
}
const Item* ValidationDataStore::FindOcsp(const QOROcsp2Lib::OcspResponse* response) const {
    if (response == nullptr) return nullptr;
    return Find(Item::POEOcsp,
                [&](const Item& item) { return item.GetOcsp() != nullptr && *item.GetOcsp() == *response; });
}
const Item* ValidationDataStore::FindTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp,
                                               Item::ValidationDataPOEItemType type) const {
    // Other types are refused because the value found is cast to a time stamp below.
    if (timeStamp == nullptr || (type != Item::POESignatureTimeStamp && type != Item::POEArchiveTimeStamp))
        return nullptr;
    return Find(type, [&](const Item& item) {
        const QORTsp2Lib::TspTimeStamp* held = static_cast<const QORTsp2Lib::TspTimeStamp*>(item.GetValue(type));
        return held != nullptr && SameTimeStamp(*held, *timeStamp);
    });
}
const Item* ValidationDataStore::FindHash(const qorstd::QORArray<unsigned char>* hash) const {
    if (hash == nullptr) return nullptr;
    return Find(Item::POEHash, [&](const Item& item) {
        const qorstd::QORArray<unsigned char>* held = item.GetHash();
        // The pointer test spares the comparison when the caller passes an array the store itself
        // holds.
        return held != nullptr &&
               (held == hash || SameBytes(held->GetData(), held->GetSize(), hash->GetData(), hash->GetSize()));
    });
}

namespace {

// The result tells whether the object is held, not whether its time is known: an item with time 0
// gives 1 and sets the time to 0. When nothing is found, the caller's variable keeps its old
// value, so check the result first. A null time pointer asks only whether the object is there.
int Answer(const ValidationDataPOEItem* item, long* time) {
    if (item == nullptr) return 0;
    if (time != nullptr) *time = item->GetPOE();
    return 1;
}

}  // namespace

int ValidationDataStore::GetPOECertificate(const X509Certificate* c, long* time) const {
    return Answer(FindCertificate(c), time);
}
int ValidationDataStore::GetPOECertificate(const X509* c, long* time) const { return Answer(FindCertificate(c), time); }
int ValidationDataStore::GetPOECrl(const X509Crl* c, long* time) const { return Answer(FindCrl(c), time); }
int ValidationDataStore::GetPOECrl(const X509_CRL* c, long* time) const { return Answer(FindCrl(c), time); }
int ValidationDataStore::GetPOEOcsp(const QOROcsp2Lib::OcspResponse* r, long* time) const {
    return Answer(FindOcsp(r), time);
}
int ValidationDataStore::GetPOESignatureTimeStamp(const QORTsp2Lib::TspTimeStamp* t, long* time) const {
    return Answer(FindTimeStamp(t, Item::POESignatureTimeStamp), time);
}
int ValidationDataStore::GetPOEArchiveTimeStamp(const QORTsp2Lib::TspTimeStamp* t, long* time) const {
    return Answer(FindTimeStamp(t, Item::POEArchiveTimeStamp), time);
}
int ValidationDataStore::GetPOEHash(const qorstd::QORArray<unsigned char>* h, long* time) const {
    return Answer(FindHash(h), time);
}

}  // namespace QORCrypt2Lib
