/*
 * Keeps certificates, CRLs and OCSP responses in memory and answers lookups by certificate, PEM
 * text, subject or issuer. The base class works on whatever list GetCertificates returns and can
 * pour that list into an OpenSSL X509_STORE, which it owns. The memory store fills its list from
 * PEM, PKCS#12 or single additions, and answers subject and issuer lookups through a hash index
 * that is built on demand. That index holds positions in the certificate list, so anything that
 * removes or replaces entries has to reset it through CertificatesChanged. Both imports empty the
 * certificate list before they read the new data.
 */
#include "qorcrypt2/x509/X509Store.h"

#include <cstring>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <utility>

#include "CryptOpenSSL.h"
#include "qor_openssl/qor_x509.h"
#include "qorcrypt2/CryptException.h"

namespace QORCrypt2Lib {

// ---- base ----

X509Store::~X509Store() { ReleaseX509Store(); }

// X509_STORE_free accepts null, and the pointer is nulled afterwards, so this can run repeatedly:
// the memory store's destructor gets here through FreeStore, and the base destructor then calls it
// once more.
void X509Store::ReleaseX509Store() {
    X509_STORE_free(m_pX509Store);
    m_pX509Store = nullptr;
}

// Scans in list order, so of several certificates with the same subject the first one wins.
// Without a match the output certificate is left as it was.
int X509Store::FindBySubject(const qorstd::QORVector<X509Certificate>& list, const X509Name& subject,
                             X509Certificate& certificate) {
    if (subject.GetX509Name() == nullptr) return 0;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        if (list[i].GetSubjectName().Equals(subject)) {
            certificate = list[i];
            return 1;
        }
    }
    return 0;
}

int X509Store::FindIssuerIn(const qorstd::QORVector<X509Certificate>& list, const X509Certificate& certificate,
                            X509Certificate& issuer) {
    if (certificate.GetX509() == nullptr) return 0;
    for (size_t i = 0; i < list.GetSize(); ++i) {
        if (list[i].GetX509() == nullptr) continue;
        // X509_check_issued compares names, key identifiers and key usage but does not verify the
        // signature, so a hit means "could have issued", not "did issue". A self-signed
        // certificate that is in the list itself can be returned as its own issuer.
        if (X509_check_issued(list[i].GetX509(), certificate.GetX509()) == X509_V_OK) {
            issuer = list[i];
            return 1;
        }
    }
    return 0;
}

// The base has no lookup by PEM text and reports no match whatever the input; the memory store
// brings its own.
int X509Store::FindCertificatePem(const char*, X509Certificate&, int) { return 0; }

int X509Store::FindCertificate(const X509Name& subject, X509Certificate& certificate) const {
    if (subject.GetX509Name() == nullptr) return 0;
    return FindBySubject(GetCertificates(), subject, certificate);
}

int X509Store::FindIssuer(const X509Certificate& certificate, X509Certificate& issuer) const {
    if (certificate.GetX509() == nullptr) return 0;
    return FindIssuerIn(GetCertificates(), certificate, issuer);
}

qorstd::QORVector<X509Crl> X509Store::GetCrls() const { return qorstd::QORVector<X509Crl>(); }

QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> X509Store::GetOcspResponses() const {
    return QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>();
}

// Builds a fresh X509_STORE on each call from the certificates held at that moment. The object
// keeps ownership: the pointer returned stops being valid at the next call, at FreeStore or at
// destruction, unless the caller takes a reference of its own. Later additions or removals do not
// reach a store already built.
X509_STORE* X509Store::GetX509Store() {
    ReleaseX509Store();
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) CryptException::Throw(CryptException::Internal, L"m_pX509Store=NULL");
    try {
        const qorstd::QORVector<X509Certificate> certificates = GetCertificates();
        for (size_t i = 0; i < certificates.GetSize(); ++i) {
            if (certificates[i].GetX509() == nullptr)
                CryptException::Throw(CryptException::Internal, L"cert.GetX509()=NULL");
            // X509_STORE_add_cert takes its own reference, so the local certificate list may go
            // away when the try block ends.
            X509_STORE_add_cert(store, certificates[i].GetX509());
        }
    } catch (...) {
        X509_STORE_free(store);
        throw;
    }
    // Drops what the additions may have left in this thread's OpenSSL error queue, so that a later
    // check of the queue does not pick it up.
    ERR_clear_error();
    // The member is set only once the store is filled. If anything throws before this, it stays
    // null from the release at the top, and the half-filled store is freed in the handler.
    m_pX509Store = store;
    return m_pX509Store;
}

void X509Store::FreeStore() { ReleaseX509Store(); }

// ---- memory store ----

X509MemoryStore::X509MemoryStore() {}

X509MemoryStore::X509MemoryStore(const char* pData) { ImportPEM(pData); }

X509MemoryStore::X509MemoryStore(const unsigned char* pData, long nSize, const char* password) {
    ImportPKCS12(pData, nSize, password);
}

X509MemoryStore::X509MemoryStore(const unsigned char* pData, long nSize, const wchar_t* password) {
    ImportPKCS12(pData, nSize, password);
}

X509MemoryStore::~X509MemoryStore() { X509MemoryStore::FreeStore(); }

// Empties the certificates and the X509_STORE built from them, and resets the index. CRLs and OCSP
// responses stay, so they also survive an import, which starts by calling this.
void X509MemoryStore::FreeStore() {
    X509Store::FreeStore();
    m_vCertificates.RemoveAll();
    CertificatesChanged();
}

// Hands out the stored certificate at position i, which must be in range. With withKey 0 the
// private key is taken off the local handle before that handle is assigned to the caller's
// certificate.
void X509MemoryStore::TakeStored(size_t i, X509Certificate& certificate, int withKey) const {
    // The stored certificate is shared, not duplicated: a duplicate parses
    // the certificate again, public key and all, on every lookup.
    X509Certificate copy(m_vCertificates[i], X509Certificate::Shared());
    if (withKey == 0 && copy.GetPrivateKey() != nullptr) copy.SetPrivateKey(nullptr);
    certificate.Assign(copy, X509Certificate::Shared());
}

// The certificate is input and output at once: it says what to look for and, on a match, is
// replaced by the stored one, which may bring the private key along. It is unchanged when 0 is
// returned.
int X509MemoryStore::FindCertificate(X509Certificate& certificate, int withKey) {
    for (size_t i = 0; i < m_vCertificates.GetSize(); ++i) {
        if (!certificate.Equals(m_vCertificates[i])) continue;
        TakeStored(i, certificate, withKey);
        return 1;
    }
    return 0;
}

// Looks up by encoding, without building a certificate object from the text. Null or unreadable
// text, like an empty store, gives 0 and leaves the output certificate alone.
int X509MemoryStore::FindCertificatePem(const char* pem, X509Certificate& certificate, int withKey) {
    if (pem == nullptr || m_vCertificates.GetSize() == 0) return 0;
    unsigned char* der = nullptr;
    size_t length = 0;
    // A text that does not read is no match here; parsing it tells why.
    ERR_set_mark();
    // A return of 0 means success; der then belongs to this method and must be freed on every way
    // out, including the rethrow below.
    const bool read = QOR_X509Cer_PEMBytes(pem, &der, &length) == 0;
    ERR_pop_to_mark();
    if (!read) return 0;
    int found = 0;
    // Equal DER is what Equals compares (X509_cmp over the encodings).
    for (size_t i = 0; i < m_vCertificates.GetSize() && found == 0; ++i) {
        X509* stored = m_vCertificates[i].GetX509();
        // Called with a null output, i2d_X509 returns only the length. Entries of another length
        // are therefore skipped without allocating an encoding, and so is one that fails with a
        // negative result.
        if (stored == nullptr || i2d_X509(stored, nullptr) != static_cast<long>(length)) continue;
        // It has to be null, since that makes i2d_X509 allocate the buffer; a non-null pointer
        // would be taken as memory to write into.
        unsigned char* encoded = nullptr;
        const int n = i2d_X509(stored, &encoded);
        if (n > 0 && static_cast<size_t>(n) == length && std::memcmp(encoded, der, length) == 0) found = 1;
        OPENSSL_free(encoded);
        if (found != 0) {
            try {
                TakeStored(i, certificate, withKey);
            } catch (...) {
                OPENSSL_free(der);
                throw;
            }
        }
    }
    OPENSSL_free(der);
    return found;
}

int X509MemoryStore::FindCertificate(const X509Name& subject, X509Certificate& certificate) const {
    if (subject.GetX509Name() == nullptr) return 0;
    std::vector<size_t> positions;
    CandidatesBySubject(subject.GetX509Name(), positions);
    for (size_t at : positions) {
        // The index only narrows by hash, and different names can share one, so the subject itself
        // is still compared.
        if (m_vCertificates[at].GetSubjectName().Equals(subject)) {
            certificate = m_vCertificates[at];
            return 1;
        }
    }
    return 0;
}

int X509MemoryStore::FindIssuer(const X509Certificate& certificate, X509Certificate& issuer) const {
    if (certificate.GetX509() == nullptr) return 0;
    // X509_check_issued starts by comparing the candidate's subject with the
    // issuer name, so only certificates with that subject can pass.
    std::vector<size_t> positions;
    CandidatesBySubject(X509_get_issuer_name(certificate.GetX509()), positions);
    for (size_t at : positions) {
        X509* candidate = m_vCertificates[at].GetX509();
        if (candidate == nullptr) continue;
        if (X509_check_issued(candidate, certificate.GetX509()) == X509_V_OK) {
            issuer = m_vCertificates[at];
            return 1;
        }
    }
    return 0;
}

// Forgets the whole index; the next lookup by subject or issuer rebuilds it from position 0.
// Needed after a removal, because later entries move down: with position 2 removed, the
// certificate at 3 is now at 2. Plain additions at the end do not need it.
void X509MemoryStore::CertificatesChanged() const {
    m_SubjectIndex.clear();
    m_vUnindexed.clear();
    m_nIndexed = 0;
}

// Indexes only what was added since the last lookup: with m_nIndexed at 3 and five certificates,
// positions 3 and 4 are processed. It changes members although it is const, so lookups running at
// the same time on one store need a lock outside it.
void X509MemoryStore::IndexNewCertificates() const {
    // A list shorter than the indexed count means that positions in the index may no longer exist,
    // so indexing starts over.
    if (m_nIndexed > m_vCertificates.GetSize()) CertificatesChanged();
    for (; m_nIndexed < m_vCertificates.GetSize(); ++m_nIndexed) {
        X509* cert = m_vCertificates[m_nIndexed].GetX509();
        int ok = 0;
        const unsigned long hash =
            cert != nullptr ? X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, &ok) : 0;
        // A null certificate, or one whose subject cannot be hashed, goes to m_vUnindexed, which
        // is offered on every lookup so that the entry is not silently lost.
        if (ok)
            m_SubjectIndex[hash].push_back(m_nIndexed);
        else
            m_vUnindexed.push_back(m_nIndexed);
    }
    ERR_clear_error();
}

// Fills positions, in ascending order, with the entries that may have this subject. It is a
// superset, so callers must still check each one.
void X509MemoryStore::CandidatesBySubject(const X509_NAME* name, std::vector<size_t>& positions) const {
    positions.clear();
    IndexNewCertificates();
    int ok = 0;
    const unsigned long hash = name != nullptr ? X509_NAME_hash_ex(name, nullptr, nullptr, &ok) : 0;
    if (!ok) {
        // A name that cannot be hashed cannot be looked up: offer them all.
        ERR_clear_error();
        for (size_t i = 0; i < m_vCertificates.GetSize(); ++i) positions.push_back(i);
        return;
    }
    auto found = m_SubjectIndex.find(hash);
    if (found != m_SubjectIndex.end()) positions = found->second;
    if (!m_vUnindexed.empty()) {
        positions.insert(positions.end(), m_vUnindexed.begin(), m_vUnindexed.end());
        // Restores list order after the two groups are joined, so the earliest stored match wins,
        // as in the base class scan. For example, hash hits {1, 4} and unindexed {2} are joined as
        // {1, 4, 2} and sorted to {1, 2, 4}.
        std::sort(positions.begin(), positions.end());
    }
}

qorstd::QORVector<X509Certificate> X509MemoryStore::GetCertificates() const {
    // Shared, as lookups hand them out: nothing changes a stored
    // certificate, and a duplicate decodes it again.
    qorstd::QORVector<X509Certificate> certificates;
    certificates.Reserve(m_vCertificates.GetSize());
    for (size_t i = 0; i < m_vCertificates.GetSize(); ++i)
        certificates.Add(X509Certificate(m_vCertificates[i], X509Certificate::Shared()));
    return certificates;
}

qorstd::QORVector<X509Crl> X509MemoryStore::GetCrls() const { return m_vCrls; }

QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse> X509MemoryStore::GetOcspResponses() const {
    return m_vOcspResponses;
}

void X509MemoryStore::AddOcspResponse(const QOROcsp2Lib::OcspResponse& response) { m_vOcspResponses.Add(response); }

void X509MemoryStore::AddOcspResponseRange(const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses) {
    for (size_t i = 0; i < responses.GetSize(); ++i) AddOcspResponse(responses[i]);
}

// Removes the first equal response only; further duplicates stay, and a response that is not held
// is ignored.
void X509MemoryStore::RemoveOcspResponse(const QOROcsp2Lib::OcspResponse& response) {
    for (size_t i = 0; i < m_vOcspResponses.GetSize(); ++i) {
        if (m_vOcspResponses[i] == response) {
            m_vOcspResponses.RemoveAt(i);
            return;
        }
    }
}

void X509MemoryStore::RemoveOcspResponseRange(const QOROcsp2Lib::OcspVector<QOROcsp2Lib::OcspResponse>& responses) {
    for (size_t i = 0; i < responses.GetSize(); ++i) RemoveOcspResponse(responses[i]);
}

void X509MemoryStore::AddCertificate(const X509Certificate& certificate) { m_vCertificates.Add(certificate); }

void X509MemoryStore::AddCertificate(const X509* pCert, EVP_PKEY* key) {
    if (pCert == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
    X509Certificate certificate(pCert);
    if (key != nullptr) {
        CryptKey* wrapper = CryptKey::CreateKey(key);
        // The wrapper is deleted on the next line, so the certificate must not depend on it after
        // this call.
        certificate.SetPrivateKey(wrapper);
        delete wrapper;
    }
    // Made here for the store alone: handed over, not duplicated.
    m_vCertificates.Add(std::move(certificate));
}

// Stores the given X509 itself instead of a duplicate. The caller's own references to cert and key
// are not used up: both imports still free theirs after a successful call.
void X509MemoryStore::Adopt(X509* cert, EVP_PKEY* key) {
    X509Certificate certificate(cert, X509Certificate::Shared());
    if (key != nullptr) {
        CryptKey* wrapper = CryptKey::CreateKey(key);
        certificate.SetPrivateKey(wrapper);
        delete wrapper;
    }
    m_vCertificates.Add(std::move(certificate));
}

// A null entry throws midway and leaves the entries before it in the list; the imports deal with
// that by emptying the list in their handlers.
void X509MemoryStore::AdoptAll(const STACK_OF(X509)* certs) {
    if (certs == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCerts=NULL");
    // Room for all at once: growing copies the certificates held.
    m_vCertificates.Reserve(m_vCertificates.GetSize() + static_cast<size_t>(sk_X509_num(certs)));
    for (int i = 0; i < sk_X509_num(certs); ++i) {
        X509* cert = sk_X509_value(certs, i);
        if (cert == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCert=NULL");
        Adopt(cert, nullptr);
    }
}

void X509MemoryStore::AddCertificates(const STACK_OF(X509)* pCerts) {
    if (pCerts == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pCerts=NULL");
    // AddCertificate throws on a null entry, and the certificates added before it stay in the
    // store.
    for (int i = 0; i < sk_X509_num(pCerts); ++i) AddCertificate(sk_X509_value(pCerts, i), nullptr);
}

void X509MemoryStore::AddCertificateRange(const qorstd::QORVector<X509Certificate>& certificates) {
    for (size_t i = 0; i < certificates.GetSize(); ++i) AddCertificate(certificates[i]);
}

// Removes the first equal certificate only, so a certificate added twice is still found after one
// call.
void X509MemoryStore::RemoveCertificate(const X509Certificate& certificate) {
    for (size_t i = 0; i < m_vCertificates.GetSize(); ++i) {
        if (certificate.Equals(m_vCertificates[i])) {
            m_vCertificates.RemoveAt(i);
            CertificatesChanged();
            return;
        }
    }
}

void X509MemoryStore::RemoveCertificateRange(const qorstd::QORVector<X509Certificate>& certificates) {
    for (size_t i = 0; i < certificates.GetSize(); ++i) RemoveCertificate(certificates[i]);
}

void X509MemoryStore::AddCrl(const X509Crl& crl) { m_vCrls.Add(crl); }

void X509MemoryStore::AddCrlRange(const qorstd::QORVector<X509Crl>& crls) {
    for (size_t i = 0; i < crls.GetSize(); ++i) AddCrl(crls[i]);
}

void X509MemoryStore::RemoveCrl(const X509Crl& crl) {
    for (size_t i = 0; i < m_vCrls.GetSize(); ++i) {
        if (crl.Equals(m_vCrls[i])) {
            m_vCrls.RemoveAt(i);
            return;
        }
    }
}

void X509MemoryStore::RemoveCrlRange(const qorstd::QORVector<X509Crl>& crls) {
    for (size_t i = 0; i < crls.GetSize(); ++i) RemoveCrl(crls[i]);
}

// Replaces the held certificates with those in the text. Bad parameters are rejected before
// FreeStore and leave the store as it was; a later failure leaves it without certificates. Text
// with no certificate block at all is no error and gives an empty list.
void X509MemoryStore::ImportPEM(const char* pData) {
    if (pData == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pData=NULL");
    const size_t length = std::strlen(pData);
    if (length == 0) CryptException::Throw(CryptException::InvalidParameter, L"nDataLength<=0");
    // BIO_new_mem_buf takes the length as an int, and a negative one would make it measure the
    // text itself.
    if (length > static_cast<size_t>(INT_MAX)) CryptException::Throw(CryptException::InvalidParameter, L"nDataLength");
    BIO* bio = BIO_new_mem_buf(pData, static_cast<int>(length));
    if (bio == nullptr) CryptException::Throw(CryptException::OutOfMemory, L"pBioKey=NULL");
    FreeStore();
    // Certificates are collected here first and adopted only when the whole text has been read, so
    // a damaged block never leaves the first few behind as a store.
    STACK_OF(X509)* read = sk_X509_new_null();
    if (read == nullptr) {
        BIO_free(bio);
        CryptException::Throw(CryptException::OutOfMemory, L"");
    }
    bool damaged = false;
    ERR_clear_error();
    while (!BIO_eof(bio)) {
        // Blocks of other types, such as a private key between certificates, are skipped by this
        // reader. Text left after the last certificate, even one blank line, leads to one more
        // call, which fails with PEM_R_NO_START_LINE and ends the loop normally.
        X509* cert = PEM_read_bio_X509_AUX(bio, nullptr, Detail::PasswordCallback, nullptr);
        if (cert == nullptr) {
            // Running out of certificate blocks is the normal end; anything
            // else is a block that could not be read, which must not pass
            // as a shorter store.
            const unsigned long e = ERR_peek_last_error();
            damaged = !(ERR_GET_LIB(e) == ERR_LIB_PEM && ERR_GET_REASON(e) == PEM_R_NO_START_LINE);
            break;
        }
        if (sk_X509_push(read, cert) <= 0) {
            // A failed push did not take the certificate over, so freeing the stack later would
            // miss it.
            X509_free(cert);
            damaged = true;
            break;
        }
    }
    ERR_clear_error();
    BIO_free(bio);
    if (damaged) {
        sk_X509_pop_free(read, X509_free);
        CryptException::Throw(CryptException::DecodingError, L"PEM_read_bio_X509_AUX() failed");
    }
    try {
        AdoptAll(read);
    } catch (const CryptException& e) {
        sk_X509_pop_free(read, X509_free);
        m_vCertificates.RemoveAll();
        CertificatesChanged();
        throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
    } catch (...) {
        sk_X509_pop_free(read, X509_free);
        m_vCertificates.RemoveAll();
        CertificatesChanged();
        throw;
    }
    // Frees the stack with its references on success too; the store lives on the references taken
    // while adopting.
    sk_X509_pop_free(read, X509_free);
}

void X509MemoryStore::ImportPKCS12(const unsigned char* pData, long nSize, const wchar_t* password) {
    // The narrowed password must outlive the call below, which uses its buffer; as a local it
    // lasts until this method returns.
    Detail::NarrowPassword narrow(password);
    ImportPKCS12(pData, nSize, narrow.Get());
}

// Replaces the held certificates with the contents of a PKCS#12 container. As with PEM, parameter
// errors leave the store untouched, while a failure after FreeStore leaves no certificates.
void X509MemoryStore::ImportPKCS12(const unsigned char* pData, long nSize, const char* password) {
    if (pData == nullptr) CryptException::Throw(CryptException::InvalidParameter, L"pData=NULL");
    if (nSize < 1) CryptException::Throw(CryptException::InvalidParameter, L"nSize<=0");
    FreeStore();
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* others = nullptr;
    Detail::ParsePkcs12(pData, nSize, password, &key, &cert, &others, L"pData=NULL");
    try {
        // Makes room for everything at once: one certificate with three others reserves 4, and
        // AdoptAll later asks for 1 + 3 = 4 again, so the list does not grow in between.
        m_vCertificates.Reserve((cert != nullptr ? 1 : 0) +
                                (others != nullptr ? static_cast<size_t>(sk_X509_num(others)) : 0));
        // The private key goes to this certificate alone, which comes first in the list; the
        // others are stored without one. If the container yields no certificate, the key is not
        // kept.
        if (cert != nullptr) Adopt(cert, key);
        if (others != nullptr) AdoptAll(others);
    } catch (const CryptException& e) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(others, X509_free);
        m_vCertificates.RemoveAll();
        CertificatesChanged();
        throw CryptException(e.GetErrorNumber(), e.GetErrorMessage().c_str());
    } catch (...) {
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(others, X509_free);
        m_vCertificates.RemoveAll();
        CertificatesChanged();
        throw;
    }
    // The three free calls accept null, so parts that the container did not have need no check.
    EVP_PKEY_free(key);
    X509_free(cert);
    sk_X509_pop_free(others, X509_free);
}

}  // namespace QORCrypt2Lib
