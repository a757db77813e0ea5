// The signer records of a container: each container class keeps them in a
// list of its own record type, null until a SignedData is parsed, with one
// record per OpenSSL signer info.
#pragma once

#include <openssl/cms.h>

#include <memory>

#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/cms/SignedCms.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qorstd/QORVector.h"

namespace QORCrypt2Lib {

// The CRLs and OCSP responses `message` carries (its SignedData's lists)
// and those of `signer`'s revocation attributes (revocation values,
// unsigned; revocation archival, signed), in a store of their own for a
// chain policy to read; null when there are none.
inline std::unique_ptr<X509MemoryStore> CarriedLists(const SignedCms& message, const CMS_SignerInfo* signer) {
    qorstd::QORVector<X509Crl> crls = message.GetCrls();
    QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> responses = message.GetOcspResponses();
    CMS_SignerInfo* si = const_cast<CMS_SignerInfo*>(signer);
    if (si != nullptr) {
        for (int at = 0; at < CMS_unsigned_get_attr_count(si); ++at)
            SignedCms::SignerInfo::ParseRevocationLists(CMS_unsigned_get_attr(si, at), crls, responses);
        for (int at = 0; at < CMS_signed_get_attr_count(si); ++at)
            SignedCms::SignerInfo::ParseRevocationLists(CMS_signed_get_attr(si, at), crls, responses);
    }
    if (crls.IsEmpty() && responses.IsEmpty()) return nullptr;
    std::unique_ptr<X509MemoryStore> store(new X509MemoryStore);
    for (size_t i = 0; i < crls.GetSize(); ++i) store->AddCrl(crls[i]);
    for (size_t i = 0; i < responses.GetSize(); ++i) store->AddOcspResponse(responses[i]);
    return store;
}

template <class Record>
class SignerRecords {
public:
    typedef qorstd::QORVector<Record> List;

    static unsigned long Count(const List* list) { return list ? static_cast<unsigned long>(list->GetSize()) : 0; }

    // Copies `record` over the list's record of the same signer: 1 done, 0
    // the list is null or empty, -1 no record is that signer's.
    static int Update(List* list, const Record& record) {
        if (list == nullptr || list->IsEmpty()) return 0;
        for (size_t i = 0; i < list->GetSize(); ++i) {
            Record& own = list->GetAt(i);
            if (own.Equals(record)) {
                if (&own != &record) own = record;
                return 1;
            }
        }
        return -1;
    }

    // Replaces `list` with the records `create(signers, certs)` makes for
    // the signers of `cms`; nothing changes when it has no signer list.
    template <class Factory>
    static void Rebuild(List*& list, CMS_ContentInfo* cms, Factory&& create) {
        STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
        if (signers == nullptr) return;
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> certs(
            CMS_get1_certs(cms), [](STACK_OF(X509)* s) { sk_X509_pop_free(s, X509_free); });
        List* fresh = create(signers, certs.get());
        delete list;
        list = fresh;
    }
};

}  // namespace QORCrypt2Lib
