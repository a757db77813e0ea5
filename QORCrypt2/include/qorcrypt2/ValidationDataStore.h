// Validation data gathered while a signature is verified (certificates,
// CRLs, OCSP responses, time-stamps, digest values), each held once with
// the earliest time at which it is proven to have existed.
#pragma once

#include <cstdint>

#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Crl.h"
#include "qorocsp2/OcspResponse.h"
#include "qorstd/QORVector.h"
#include "qortsp2/TspTimeStamp.h"

namespace QORCrypt2Lib {

// Records when pieces of validation data are proven to have existed. An item joins an untyped
// value pointer with its kind and its time, and the store keeps items in one list per kind, using
// the kind's number as list index. Values enter with a time through the add methods; the find
// methods lead back to the item, and the POE getters to its time. Copies of an item share one
// value, so releasing values is the store's task and not that of an item's destructor.
class ValidationDataPOEItem {
public:
    // The numbers 0 to 5 are also indexes into the store's m_vLists, so a new kind needs a further
    // list. POENone, 6, marks an unset item and lies past the last list.
    enum ValidationDataPOEItemType {
        POECertificate = 0,
        POECrl = 1,
        POEOcsp = 2,
        POESignatureTimeStamp = 3,
        POEArchiveTimeStamp = 4,
        POEHash = 5,
        POENone = 6,
    };

    ValidationDataPOEItem() : m_tPOE(0), m_pValue(nullptr), m_eType(POENone) {}
    // Copies share the value; the store that made it releases it.
    ~ValidationDataPOEItem() {}

    // Kept apart from the destructor because items are copied by value: a release through one copy
    // leaves the pointers in the other copies dangling.
    void Deallocate();
    // The compiler cannot check a void pointer, so type must name the real class of value.
    void SetValue(ValidationDataPOEItemType type, const void* value);
    // With onlyEarlier 0 the time is replaced. Otherwise the item keeps the
    // earliest known time: a later time changes nothing, and so does 0,
    // which carries no knowledge.
    void SetPOE(const long& time, const int& onlyEarlier);

    // 0 means that no time is known, not the start of 1970.
    long GetPOE() const { return m_tPOE; }
    ValidationDataPOEItemType GetType() const { return m_eType; }
    const void* GetValue(ValidationDataPOEItemType type) const;
    const X509Certificate* GetCertificate() const;
    const X509Crl* GetCrl() const;
    const QOROcsp2Lib::OcspResponse* GetOcsp() const;
    const QORTsp2Lib::TspTimeStamp* GetSignatureTimeStamp() const;
    const QORTsp2Lib::TspTimeStamp* GetArchiveTimeStamp() const;
    const qorstd::QORArray<unsigned char>* GetHash() const;

private:
    // Example for SetPOE with onlyEarlier set: an item at 500 offered 300 moves to 300; a later
    // offer of 400 or 0 leaves it at 300.
    long m_tPOE;
    // Only m_eType tells what this points to. Signature and archive time-stamps even share one
    // class, TspTimeStamp, and differ by the kind alone.
    void* m_pValue;
    ValidationDataPOEItemType m_eType;
};

class ValidationDataStore {
public:
    typedef qorstd::QORVector<ValidationDataPOEItem> ItemList;

    ValidationDataStore() {}
    // Copying is written out because a memberwise copy would share the value pointers, and both
    // stores would then release the same values.
    ValidationDataStore(const ValidationDataStore& other);
    ValidationDataStore& operator=(const ValidationDataStore& other);
    virtual ~ValidationDataStore();

    void AddCertificate(const X509Certificate* certificate, const long& time);
    void AddCrl(const X509Crl* crl, const long& time);
    void AddOcsp(const QOROcsp2Lib::OcspResponse* response, const long& time);
    void AddSignatureTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, const long& time);
    void AddArchiveTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, const long& time);
    void AddHash(const qorstd::QORArray<unsigned char>* hash, const long& time);
    // Takes an untyped pointer, so type and value must agree here too; the typed add methods above
    // spare the caller that care.
    void AddNewItem(ValidationDataPOEItem::ValidationDataPOEItemType type, const void* value, const long& time);

    // The result points at an item held by value inside a list, so do not keep it across calls
    // that change the store.
    const ValidationDataPOEItem* FindCertificate(const X509Certificate* certificate) const;
    const ValidationDataPOEItem* FindCertificate(const X509* certificate) const;
    const ValidationDataPOEItem* FindCrl(const X509Crl* crl) const;
    const ValidationDataPOEItem* FindCrl(const X509_CRL* crl) const;
    const ValidationDataPOEItem* FindOcsp(const QOROcsp2Lib::OcspResponse* response) const;
    // Needs the kind as well, since the class of the argument does not tell which of the two
    // time-stamp lists to search.
    const ValidationDataPOEItem* FindTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp,
                                               ValidationDataPOEItem::ValidationDataPOEItemType type) const;
    const ValidationDataPOEItem* FindHash(const qorstd::QORArray<unsigned char>* hash) const;

    int GetPOECertificate(const X509Certificate* certificate, long* time) const;
    int GetPOECertificate(const X509* certificate, long* time) const;
    int GetPOECrl(const X509Crl* crl, long* time) const;
    int GetPOECrl(const X509_CRL* crl, long* time) const;
    int GetPOEOcsp(const QOROcsp2Lib::OcspResponse* response, long* time) const;
    int GetPOESignatureTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, long* time) const;
    int GetPOEArchiveTimeStamp(const QORTsp2Lib::TspTimeStamp* timeStamp, long* time) const;
    int GetPOEHash(const qorstd::QORArray<unsigned char>* hash, long* time) const;

    // These getters return the live list, not a copy: GetCrls() is m_vLists[1], for example. The
    // reference must not outlive the store.
    const ItemList& GetCertificates() const { return m_vLists[ValidationDataPOEItem::POECertificate]; }
    const ItemList& GetCrls() const { return m_vLists[ValidationDataPOEItem::POECrl]; }
    const ItemList& GetOcsps() const { return m_vLists[ValidationDataPOEItem::POEOcsp]; }
    const ItemList& GetSignatureTimeStamps() const { return m_vLists[ValidationDataPOEItem::POESignatureTimeStamp]; }
    const ItemList& GetArchiveTimeStamps() const { return m_vLists[ValidationDataPOEItem::POEArchiveTimeStamp]; }
    const ItemList& GetHashes() const { return m_vLists[ValidationDataPOEItem::POEHash]; }

private:
    // The first item of `type` that `match` accepts, or null.
    template <class Match>
    const ValidationDataPOEItem* Find(ValidationDataPOEItem::ValidationDataPOEItemType type, Match&& match) const;
    // Here found is the outcome of a lookup for the same value, null when the store does not hold
    // it yet.
    void AddOrUpdate(const ValidationDataPOEItem* found, ValidationDataPOEItem::ValidationDataPOEItemType type,
                     const void* value, const long& time);
    // Emptying the lists alone would leak the values, because item destructors free nothing.
    void Clear();
    void CopyFrom(const ValidationDataStore& other);

    ItemList m_vLists[6];
};

}  // namespace QORCrypt2Lib
