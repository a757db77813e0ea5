// The certificate and certificate-store families: one certificate of the
// certificate library per CERT__ handle, one store with the list of
// end-entity certificates the host picks from per CERTSTORE__ handle.
#include <cfloat>
#include <climits>
#include <ctime>
#include <memory>
#include <utility>

#include "Handles.h"
#include "qorcrypt2/CryptException.h"
#include "qorcrypt2/CryptUtils.h"
#include "qorcrypt2/x509/X509Pkcs11Store.h"

namespace Pelmora {

using QORCrypt2Lib::CryptException;
using QORCrypt2Lib::X509Certificate;

namespace {

// Name printing of the two X.500 text exports.
const int kNameFlags = 0x01010008;

// The certificates of the default stores. None are built in: a host that
// wants chains supplies its own root and CA stores.
const char g_caCerts[] = "";
const char g_rootCerts[] = "";

// The library takes lengths as long, the exports as size_t. Where long has 32 bits, a length of
// 3,000,000,000 is above LONG_MAX (2,147,483,647) and throws here; without the test the cast would
// hand the library a wrong, possibly negative length.
long DerLength(size_t length) {
    if (length > static_cast<size_t>(LONG_MAX))
        CryptException::Throw(CryptException::InvalidParameter, L"DER length out of range.");
    return static_cast<long>(length);
}

// Returns a pointer into name, not a copy, so it is usable only while name and its strings live.
// Null stands for an attribute that cannot be delivered: an unknown type, or a serial number asked
// of an issuer.
const qorstd::QORStringW* NameAttribute(const QORCrypt2Lib::X509Name& name, unsigned int type, bool subject) {
    switch (type) {
        case PEL_NAME_COUNTRY: return &name.GetCountry();
        case PEL_NAME_STATE: return &name.GetState();
        case PEL_NAME_LOCALITY: return &name.GetLocality();
        case PEL_NAME_ORGANIZATION: return &name.GetOrganization();
        case PEL_NAME_ORGANIZATIONAL_UNIT: return &name.GetOrganizationalUnit();
        case PEL_NAME_COMMON_NAME: return &name.GetCommonName();
        case PEL_NAME_EMAIL: return &name.GetEmail();
        // The attribute is offered for subjects only; the issuer export passes subject as false
        // and so gets null here.
        case PEL_NAME_SERIAL_NUMBER: return subject ? &name.GetSerialNumber() : nullptr;
        default: return nullptr;
    }
}

// Turns any exception into a null result, so a caller learns that there is no store but not why.
CertStore* MakeDefaultStore(const char* pem) {
    try {
        // A text that starts with its terminator gets an empty store and never reaches the PEM
        // constructor. The unique_ptr owns the store until Publish() takes it over, so a throw in
        // between does not leak it.
        std::unique_ptr<CertStore> store(pem[0] == '\0' ? CertStore::CreateEmpty() : new CertStore(pem));
        return CertStore::Publish(std::move(store));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// --- Cert ---------------------------------------------------------------

Cert::Cert() : m_pCertificate(new X509Certificate()) {}

// DerLength() runs before the library constructor is entered, so an overlong input throws before a
// byte of it is decoded. When either throws, no Cert comes into being and ~Cert() does not run.
Cert::Cert(const unsigned char* der, size_t length) : m_pCertificate(new X509Certificate(der, DerLength(length))) {}

Cert::Cert(const char* pem) : m_pCertificate(new X509Certificate(pem)) {}

Cert::~Cert() { delete m_pCertificate; }

// Imports into the object already held instead of allocating a new one, so pointers to it taken
// earlier stay valid but then see the new certificate.
void Cert::LoadCertificateDer(const qorstd::QORArray<unsigned char>& der) {
    m_pCertificate->Import(der.GetData(), DerLength(der.GetSize()));
}

void Cert::LoadCertificatePem(const qorstd::QORString& pem) { m_pCertificate->ImportPEM(pem.c_str()); }

// --- CertStore ----------------------------------------------------------

CertStore::CertStore() : m_type(kMemoryStore), m_pStore(new QORCrypt2Lib::X509MemoryStore()), m_machineStore(0) {}

// Does not go through TakeCertificates(), so the list of certificates starts out empty. The caller
// owns the returned object.
CertStore* CertStore::CreateEmpty() { return new CertStore(); }

// The argument is a switch, not a slot or a count: zero is refused before anything is allocated,
// and other values all act alike. Its int type also sets this constructor apart from the one that
// takes PEM text.
CertStore::CertStore(int pkcs11) : m_type(kPkcs11Store), m_pStore(nullptr), m_machineStore(0) {
    if (pkcs11 == 0) CryptException::Throw(CryptException::Unlisted, L"X509Pkcs11Store::Open() not supported.");
    QORCrypt2Lib::X509Pkcs11Store* store = new QORCrypt2Lib::X509Pkcs11Store();
    // Set before the try block, because the cleanup and TakeCertificates() work through m_pStore,
    // while the local pointer keeps the derived type for Open().
    m_pStore = store;
    try {
        // Open() reports failure by returning zero. Throwing inside the try block sends that case
        // through the same cleanup as an exception from TakeCertificates().
        if (store->Open() == 0) CryptException::Throw(CryptException::Unlisted, L"X509Pkcs11Store::Open() failed.");
        TakeCertificates();
    } catch (...) {
        // A constructor that throws never has its destructor run, so ~CertStore() would not free
        // the store; it has to be deleted here before the exception travels on.
        delete m_pStore;
        throw;
    }
}

// Builds the store from a Base64 PKCS#12 container. A null password is taken as the empty string,
// so the library is not handed a null pointer.
CertStore::CertStore(const char* pkcs12Base64, const wchar_t* password)
    : m_type(kMemoryStore), m_pStore(nullptr), m_machineStore(0) {
    // The decoded bytes go to a member, not a local, and so stay with this object for its whole
    // life. If decoding throws, m_pStore is still null and there is nothing to free.
    QORCrypt2Lib::CryptUtils::Base64Decode(pkcs12Base64, m_pkcs12);
    m_pStore = new QORCrypt2Lib::X509MemoryStore(m_pkcs12.GetData(), DerLength(m_pkcs12.GetSize()),
                                                 password != nullptr ? password : L"");
    try {
        // From here on m_pStore owns a live store, which is why the try block starts at this step
        // and not at the allocation: a failed new expression releases its own memory.
        TakeCertificates();
    } catch (...) {
        delete m_pStore;
        throw;
    }
}

// Same scheme as the PKCS#12 constructor: the store is created first, then its certificates are
// taken over, with a manual delete if that second step throws.
CertStore::CertStore(const char* pem) : m_type(kMemoryStore), m_pStore(nullptr), m_machineStore(0) {
    m_pStore = new QORCrypt2Lib::X509MemoryStore(pem);
    try {
        TakeCertificates();
    } catch (...) {
        delete m_pStore;
        throw;
    }
}

CertStore::~CertStore() {
    // The facade must not keep a pointer to a store that is gone.
    ForgetStore(this);
    // The member m_certificates is destroyed after this body ends, so the entries taken from the
    // store are released later than the store itself.
    delete m_pStore;
}

// Needs m_pStore to be set. The list is taken once, at construction, and then filtered, so the
// indexes a host uses count the filtered list and not the content of the underlying store.
void CertStore::TakeCertificates() {
    m_certificates = m_pStore->GetCertificates();
    CertificatesCollectionFilter();
}

// Keeps a certificate only if it is neither self-signed nor a CA. A store with root, CA, A and B,
// in that order, ends as A and B, so A moves from index 2 to index 0. A self-signed certificate is
// dropped even when it is not a CA.
void CertStore::CertificatesCollectionFilter() {
    // Those kept are shared with the store, in their order: a removal in
    // place would copy each one after it, a decode of it again.
    qorstd::QORVector<X509Certificate> kept;
    // Room for the case that nothing is dropped, so the vector need not grow, and move its
    // entries, while the loop runs.
    kept.Reserve(m_certificates.GetSize());
    for (size_t i = 0; i < m_certificates.GetSize(); ++i) {
        const X509Certificate& c = m_certificates.GetAt(i);
        if (!c.IsSelfSigned() && !c.IsCA()) kept.Add(X509Certificate(c, X509Certificate::Shared()));
    }
    // The list is replaced only after the loop, since c refers to its elements. If a step in the
    // loop throws, the old unfiltered list is still whole.
    m_certificates = std::move(kept);
}

// Searches from start to the end of the list and returns 1 with the position in index, or 0 with
// index untouched. The position counts from the beginning of the list, not from start: a match at
// 4 in a search from 2 gives 4, and a search for further matches goes on from 5. A start at or
// past the end finds nothing.
int CertStore::FindCertificate(const X509Certificate& certificate, int type, size_t start, size_t& index) const {
    // The bar an entry must pass. For a renewal it is the remaining time of the given certificate,
    // so only one that outlives it counts. For the longest-lived search it is the lowest finite
    // double, so an entry with a negative remaining time can still win.
    double threshold = type == PEL_FIND_LONGEST_LIVED ? -DBL_MAX : certificate.GetTimeToExpiration();
    int found = 0;
    for (size_t p = start; p < m_certificates.GetSize(); ++p) {
        const X509Certificate& entry = m_certificates.GetAt(p);
        switch (type) {
            case PEL_FIND_EQUAL:
                // Equal and twin searches stop at the first hit, unlike the two searches by
                // lifetime, which must see the whole rest of the list.
                if (entry.Equals(certificate)) {
                    index = p;
                    return 1;
                }
                break;
            case PEL_FIND_RENEWED:
            case PEL_FIND_LONGEST_LIVED:
                // A candidate must agree in subject, issuer and category before its lifetime
                // matters; otherwise a longer-lived certificate of another holder or another kind
                // could be chosen.
                if (entry.Compare(X509Certificate::cptSubject, certificate) &&
                    entry.Compare(X509Certificate::cptIssuer, certificate) &&
                    entry.Compare(X509Certificate::cptCategory, certificate)) {
                    const double remaining = entry.GetTimeToExpiration();
                    // Raising the threshold with each hit leaves the best one at the end. With 100
                    // seconds left on the given certificate and entries of 50, 300 and 200, a
                    // renewal search skips 50, takes 300 and then rejects 200. As the test is
                    // strict, the earlier of two equal entries stays.
                    if (remaining > threshold) {
                        index = p;
                        threshold = remaining;
                        found = 1;
                    }
                }
                break;
            case PEL_FIND_TWIN:
                // Twins share the twin id but differ in the qualified statement. The second test
                // keeps a certificate from being reported as its own twin.
                if (entry.Compare(X509Certificate::cptTwinId, certificate) &&
                    entry.HasQualifiedQcStatement() != certificate.HasQualifiedQcStatement()) {
                    index = p;
                    return 1;
                }
                break;
            // An unknown type ends the search at once and looks to the caller like a search
            // without a match.
            default: return 0;
        }
    }
    return found;
}

// Decodes the given certificate anew on each call, so malformed input surfaces as an exception and
// not as a result of 0.
int CertStore::FindCertificateDer(const unsigned char* der, size_t length, int type, size_t start,
                                  size_t& index) const {
    const X509Certificate certificate(der, DerLength(length));
    return FindCertificate(certificate, type, start, index);
}

int CertStore::FindCertificatePem(const char* pem, int type, size_t start, size_t& index) const {
    const X509Certificate certificate(pem);
    return FindCertificate(certificate, type, start, index);
}

// Makes no range check of its own; the exports compare index with GetCountCertificates() before
// they come here.
void CertStore::GetCertificateDer(size_t index, qorstd::QORArray<unsigned char>& der) const {
    der = m_certificates.GetAt(index).Export();
}

void CertStore::GetCertificatePem(size_t index, qorstd::QORString& pem) const {
    pem = m_certificates.GetAt(index).ExportPEM();
}

// The lookup runs on the underlying store and not on m_certificates, so the filter does not narrow
// it. The caller's own object is passed, non-const, for the store to work on. A result of zero
// becomes an exception, so a normal return means that the lookup succeeded.
void CertStore::AssignPrivateKey(X509Certificate& certificate) {
    if (m_pStore->FindCertificate(certificate, 1) == 0)
        CryptException::Throw(CryptException::CannotUsePrivateKey,
                              L"X509Store::FindCertificate() failed, private key not found.");
}

// The downcast relies on m_type: kPkcs11Store is set only by the constructor that creates an
// X509Pkcs11Store. Memory stores have no session to end and the call does nothing for them.
void CertStore::LogoutAll() {
    if (m_type == kPkcs11Store) static_cast<QORCrypt2Lib::X509Pkcs11Store*>(m_pStore)->LogoutAll();
}

CertStore* CertStore::CreateDefaultCa() { return MakeDefaultStore(g_caCerts); }

CertStore* CertStore::CreateDefaultRoot() { return MakeDefaultStore(g_rootCerts); }

}  // namespace Pelmora

using namespace Pelmora;

namespace {

// The certificate behind a handle, for the reading exports.
template <class Read>
PelStatus ReadCert(CERT__* handle, const void* out, Read&& read) {
    // The handle is judged before the output pointer, so a call with both wrong reports
    // kInvalidHandle. The reader runs only when both are good and may write through out without
    // testing it again.
    Cert* cert = Cert::FromHandle(handle);
    if (cert == nullptr) return kInvalidHandle;
    if (out == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return read(*cert->GetCertificate()); });
}

// Shared by the four comparisons, which differ only in the test they pass. Both handles are
// resolved before result is looked at, and the answer is narrowed to exactly 1 or 0.
template <class Test>
PelStatus CompareCerts(CERT__* first, CERT__* second, int* result, Test&& test) {
    Cert* a = Cert::FromHandle(first);
    Cert* b = Cert::FromHandle(second);
    if (a == nullptr || b == nullptr) return kInvalidHandle;
    if (result == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t {
        *result = test(*a->GetCertificate(), *b->GetCertificate()) ? 1 : 0;
        return kOk;
    });
}

// The counterpart of ReadCert for stores, with the same order of checks. It tests a single output
// pointer, so exports with a second one must check that themselves.
template <class Read>
PelStatus ReadStore(CERTSTORE__* handle, const void* out, Read&& read) {
    CertStore* store = CertStore::FromHandle(handle);
    if (store == nullptr) return kInvalidHandle;
    if (out == nullptr) return kInvalidParameter;
    return Guarded([&]() -> uint32_t { return read(*store); });
}

PelStatus PutWideText(const qorstd::QORStringW& text, wchar_t** out) { return PutWide(text.c_str(), out); }

}  // namespace

extern "C" {

// --- certificates -------------------------------------------------------

PEL_API PelStatus PelLoadCertificateDer(const unsigned char* der, size_t length, CERT__** certificate) {
    // Runs ahead of the null test here and in the other exports, so ClearOutputs() itself has to
    // cope with a null pointer.
    ClearOutputs(certificate);
    if (certificate == nullptr || der == nullptr) return kInvalidParameter;
    // The object is created inside the callback, so an exception from decoding arises within
    // MakeHandle() and not in this function. A length of zero is not refused here and goes on to
    // the library.
    return MakeHandle(certificate, [&] { return new Cert(der, length); });
}

PEL_API PelStatus PelLoadCertificatePem(const char* pem, CERT__** certificate) {
    ClearOutputs(certificate);
    if (certificate == nullptr || pem == nullptr) return kInvalidParameter;
    return MakeHandle(certificate, [&] { return new Cert(pem); });
}

// The Cert behind the handle is destroyed, so the host must not use the handle afterwards. With
// kInvalidHandle nothing has been deleted.
PEL_API PelStatus PelFreeCertificate(CERT__* certificate) {
    Cert* cert = Cert::FromHandle(certificate);
    if (cert == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        delete cert;
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateVersion(CERT__* certificate, long* version) {
    ClearOutputs(version);
    return ReadCert(certificate, version, [&](const X509Certificate& c) -> uint32_t {
        *version = c.GetVersion();
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateNotBefore(CERT__* certificate, time_t* value) {
    ClearOutputs(value);
    return ReadCert(certificate, value, [&](const X509Certificate& c) -> uint32_t {
        *value = c.GetNotBefore();
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateNotAfter(CERT__* certificate, time_t* value) {
    ClearOutputs(value);
    return ReadCert(certificate, value, [&](const X509Certificate& c) -> uint32_t {
        *value = c.GetNotAfter();
        return kOk;
    });
}

// The same figure by which FindCertificate() ranks renewed and longest-lived certificates.
PEL_API PelStatus PelGetCertificateTimeToExpiration(CERT__* certificate, double* seconds) {
    ClearOutputs(seconds);
    return ReadCert(certificate, seconds, [&](const X509Certificate& c) -> uint32_t {
        *seconds = c.GetTimeToExpiration();
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateKeyUsage(CERT__* certificate, unsigned long* bits) {
    ClearOutputs(bits);
    return ReadCert(certificate, bits, [&](const X509Certificate& c) -> uint32_t {
        *bits = c.GetKeyUsage();
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateIssuer(CERT__* certificate, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    // ReadCert tests only der, so length is tested here. Looking up the handle first keeps the
    // common order: a bad handle with a null length gives kInvalidHandle, a good one gives
    // kInvalidParameter.
    if (length == nullptr) return Cert::FromHandle(certificate) ? kInvalidParameter : kInvalidHandle;
    return ReadCert(certificate, der, [&](const X509Certificate& c) -> uint32_t {
        // The encoded name is a local that ends with the lambda, so the host cannot be given its
        // buffer; PutBinary() has to deliver the bytes before the return.
        const qorstd::QORArray<unsigned char> name = c.GetIssuerName().Export();
        return PutBinary(name.GetData(), name.GetSize(), der, length);
    });
}

PEL_API PelStatus PelGetCertificateSubject(CERT__* certificate, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    if (length == nullptr) return Cert::FromHandle(certificate) ? kInvalidParameter : kInvalidHandle;
    return ReadCert(certificate, der, [&](const X509Certificate& c) -> uint32_t {
        const qorstd::QORArray<unsigned char> name = c.GetSubjectName().Export();
        return PutBinary(name.GetData(), name.GetSize(), der, length);
    });
}

// Uses the same flags as the subject export, so both names are printed by the same rules.
PEL_API PelStatus PelGetCertificateIssuerStrX500(CERT__* certificate, wchar_t** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        return PutWideText(c.GetIssuerStringX500(kNameFlags), text);
    });
}

PEL_API PelStatus PelGetCertificateSubjectStrX500(CERT__* certificate, wchar_t** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        return PutWideText(c.GetSubjectStringX500(kNameFlags), text);
    });
}

PEL_API PelStatus PelGetCertificateIssuerName(CERT__* certificate, unsigned int type, wchar_t** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        const qorstd::QORStringW* value = NameAttribute(c.GetIssuerName(), type, false);
        // A type that NameAttribute() does not offer is passed on as a null text, so PutWide()
        // decides the status for it.
        return PutWide(value != nullptr ? value->c_str() : nullptr, text);
    });
}

PEL_API PelStatus PelGetCertificateSubjectName(CERT__* certificate, unsigned int type, wchar_t** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        const qorstd::QORStringW* value = NameAttribute(c.GetSubjectName(), type, true);
        return PutWide(value != nullptr ? value->c_str() : nullptr, text);
    });
}

PEL_API PelStatus PelGetCertificateHashAlgName(CERT__* certificate, char** name) {
    ClearOutputs(name);
    return ReadCert(certificate, name,
                    [&](const X509Certificate& c) -> uint32_t { return PutNarrow(c.GetHashAlgorithmName(), name); });
}

PEL_API PelStatus PelGetCertificateSignatureAlgName(CERT__* certificate, char** name) {
    ClearOutputs(name);
    return ReadCert(certificate, name, [&](const X509Certificate& c) -> uint32_t {
        return PutNarrow(c.GetSignatureAlgorithmName(), name);
    });
}

PEL_API PelStatus PelGetCertificateSerialNumHex(CERT__* certificate, char** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        return PutNarrow(c.GetSerialNumberStringHex(), text);
    });
}

PEL_API PelStatus PelGetCertificateSerialNumDec(CERT__* certificate, char** text) {
    ClearOutputs(text);
    return ReadCert(certificate, text, [&](const X509Certificate& c) -> uint32_t {
        return PutNarrow(c.GetSerialNumberStringDec(), text);
    });
}

PEL_API PelStatus PelCompareCertificate(CERT__* first, CERT__* second, int* equal) {
    ClearOutputs(equal);
    return CompareCerts(first, second, equal,
                        [](const X509Certificate& a, const X509Certificate& b) { return a.Equals(b); });
}

PEL_API PelStatus PelCompareCertificateSubject(CERT__* first, CERT__* second, int* equal) {
    ClearOutputs(equal);
    return CompareCerts(first, second, equal, [](const X509Certificate& a, const X509Certificate& b) {
        return a.Compare(X509Certificate::cptSubject, b);
    });
}

PEL_API PelStatus PelCompareCertificateIssuer(CERT__* first, CERT__* second, int* equal) {
    ClearOutputs(equal);
    return CompareCerts(first, second, equal, [](const X509Certificate& a, const X509Certificate& b) {
        return a.Compare(X509Certificate::cptIssuer, b);
    });
}

// Issuer and serial number together are the usual X.509 way to name one certificate, as a serial
// number is unique only within its issuer.
PEL_API PelStatus PelCompareCertificateIssuerAndSerial(CERT__* first, CERT__* second, int* equal) {
    ClearOutputs(equal);
    return CompareCerts(first, second, equal, [](const X509Certificate& a, const X509Certificate& b) {
        return a.Compare(X509Certificate::cptIssuerAndSerial, b);
    });
}

// Has no output argument and therefore cannot use ReadCert, which answers a null output with
// kInvalidParameter.
PEL_API PelStatus PelVerifyCertificateTimeValidity(CERT__* certificate) {
    Cert* cert = Cert::FromHandle(certificate);
    if (cert == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        const long now = static_cast<long>(std::time(nullptr));
        cert->GetCertificate()->Verify(X509Certificate::cptVerifyTime, now, nullptr);
        return kOk;
    });
}

PEL_API PelStatus PelIsQualifiedCertificate(CERT__* certificate, int* qualified) {
    ClearOutputs(qualified);
    return ReadCert(certificate, qualified, [&](const X509Certificate& c) -> uint32_t {
        *qualified = c.HasQualifiedQcStatement() ? 1 : 0;
        return kOk;
    });
}

PEL_API PelStatus PelIsQorTwinsCertificate(CERT__* certificate, int* twins) {
    ClearOutputs(twins);
    return ReadCert(certificate, twins, [&](const X509Certificate& c) -> uint32_t {
        *twins = c.IsQorTwins() ? 1 : 0;
        return kOk;
    });
}

// --- stores -------------------------------------------------------------

PEL_API PelStatus PelOpenPkcs11CertStore(CERTSTORE__** store) {
    ClearOutputs(store);
    if (store == nullptr) return kInvalidParameter;
    // The 1 picks the PKCS#11 constructor and is the value that lets it go on to open the store.
    return MakeHandle(store, [&] { return new CertStore(1); });
}

// A null password is not an error here, because the constructor replaces it with an empty one;
// only the container text and the output are required.
PEL_API PelStatus PelOpenMemCertStore(const char* pkcs12Base64, const wchar_t* password, CERTSTORE__** store) {
    ClearOutputs(store);
    if (store == nullptr || pkcs12Base64 == nullptr) return kInvalidParameter;
    return MakeHandle(store, [&] { return new CertStore(pkcs12Base64, password); });
}

PEL_API PelStatus PelOpenMemCertStorePem(const char* pem, CERTSTORE__** store) {
    ClearOutputs(store);
    if (store == nullptr || pem == nullptr) return kInvalidParameter;
    return MakeHandle(store, [&] { return new CertStore(pem); });
}

// Deleting the object also removes it from the facade, through ForgetStore() in the destructor.
PEL_API PelStatus PelCloseCertStore(CERTSTORE__* store) {
    CertStore* object = CertStore::FromHandle(store);
    if (object == nullptr) return kInvalidHandle;
    return Guarded([&]() -> uint32_t {
        delete object;
        return kOk;
    });
}

PEL_API PelStatus PelGetCountCertificates(CERTSTORE__* store, size_t* count) {
    ClearOutputs(count);
    return ReadStore(store, count, [&](const CertStore& s) -> uint32_t {
        *count = s.GetCountCertificates();
        return kOk;
    });
}

PEL_API PelStatus PelGetCertificateDer(CERTSTORE__* store, size_t index, unsigned char** der, size_t* length) {
    ClearOutputs(der, length);
    if (length == nullptr) return CertStore::FromHandle(store) ? kInvalidParameter : kInvalidHandle;
    return ReadStore(store, der, [&](const CertStore& s) -> uint32_t {
        // Valid indexes run from 0 to the count less one: with 3 certificates, index 3 is refused.
        // An empty store refuses every index.
        if (index >= s.GetCountCertificates()) return kInvalidParameter;
        qorstd::QORArray<unsigned char> bytes;
        s.GetCertificateDer(index, bytes);
        return PutBinary(bytes.GetData(), bytes.GetSize(), der, length);
    });
}

PEL_API PelStatus PelGetCertificatePem(CERTSTORE__* store, size_t index, char** pem) {
    ClearOutputs(pem);
    return ReadStore(store, pem, [&](const CertStore& s) -> uint32_t {
        if (index >= s.GetCountCertificates()) return kInvalidParameter;
        qorstd::QORString text;
        s.GetCertificatePem(index, text);
        return PutNarrow(text, pem);
    });
}

// Goes through the DER bytes instead of sharing the entry of the store, so the new handle has a
// certificate of its own. The callback repeats the handle check and adds the index check, which is
// why index is not tested here.
PEL_API PelStatus PelGetCertificate(CERTSTORE__* store, size_t index, CERT__** certificate) {
    ClearOutputs(certificate);
    if (CertStore::FromHandle(store) == nullptr) return kInvalidHandle;
    if (certificate == nullptr) return kInvalidParameter;
    return CertificateFromDer(
        [&](unsigned char** der, size_t* length) { return PelGetCertificateDer(store, index, der, length); },
        certificate);
}

PEL_API PelStatus PelFindCertificateDer(CERTSTORE__* store, const unsigned char* der, size_t length, int type,
                                        size_t start, size_t* index) {
    ClearOutputs(index);
    // ReadStore covers the handle and index, so the input pointer is tested here, again with a bad
    // handle taking precedence.
    if (der == nullptr) return CertStore::FromHandle(store) ? kInvalidParameter : kInvalidHandle;
    return ReadStore(store, index, [&](const CertStore& s) -> uint32_t {
        // The search writes straight into the host's index and does so only on a match. An unknown
        // type or a start past the end also comes back as kNotFound, not as kInvalidParameter.
        return s.FindCertificateDer(der, length, type, start, *index) ? kOk : kNotFound;
    });
}

PEL_API PelStatus PelFindCertificatePem(CERTSTORE__* store, const char* pem, int type, size_t start, size_t* index) {
    ClearOutputs(index);
    if (pem == nullptr) return CertStore::FromHandle(store) ? kInvalidParameter : kInvalidHandle;
    return ReadStore(store, index, [&](const CertStore& s) -> uint32_t {
        return s.FindCertificatePem(pem, type, start, *index) ? kOk : kNotFound;
    });
}

}  // extern "C"
