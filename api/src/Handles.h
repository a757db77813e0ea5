// The handle classes of the certificate, store and time-stamp families.
#pragma once

#include "ApiFrame.h"
#include "qorcrypt2/x509/X509Certificate.h"
#include "qorcrypt2/x509/X509Store.h"
#include "qortsp2/TspTimeStamp.h"

namespace Pelmora {

class Cert : public Handle<Cert, 'P', 'E', 'L', '1'> {
public:
    Cert();
    Cert(const unsigned char* der, size_t length);
    explicit Cert(const char* pem);
    ~Cert();

    QORCrypt2Lib::X509Certificate* GetCertificate() const { return m_pCertificate; }
    void LoadCertificateDer(const qorstd::QORArray<unsigned char>& der);
    void LoadCertificatePem(const qorstd::QORString& pem);

private:
    QORCrypt2Lib::X509Certificate* m_pCertificate;
};

class CertStore : public Handle<CertStore, 'P', 'E', 'L', '0'> {
public:
    enum StoreType { kMemoryStore = 0, kPkcs11Store = 3 };

    explicit CertStore(int pkcs11);
    // The password is used to open the file and not kept.
    CertStore(const char* pkcs12Base64, const wchar_t* password);
    explicit CertStore(const char* pem);
    ~CertStore();

    size_t GetCountCertificates() const { return m_certificates.GetSize(); }
    QORCrypt2Lib::X509Store* GetCertStore() const { return m_pStore; }
    int GetCertStoreType() const { return m_type; }
    const qorstd::QORArray<unsigned char>& GetPkcs12() const { return m_pkcs12; }
    const qorstd::QORStringW& GetStoreName() const { return m_storeName; }
    int GetMachineStore() const { return m_machineStore; }

    void CertificatesCollectionFilter();
    int FindCertificate(const QORCrypt2Lib::X509Certificate& certificate, int type, size_t start, size_t& index) const;
    int FindCertificateDer(const unsigned char* der, size_t length, int type, size_t start, size_t& index) const;
    int FindCertificatePem(const char* pem, int type, size_t start, size_t& index) const;
    void GetCertificateDer(size_t index, qorstd::QORArray<unsigned char>& der) const;
    void GetCertificatePem(size_t index, qorstd::QORString& pem) const;
    // Replaces the certificate by the store's copy that carries its key;
    // searches the whole store, not the filtered list.
    void AssignPrivateKey(QORCrypt2Lib::X509Certificate& certificate);
    void LogoutAll();

    static CertStore* CreateEmpty();
    static CertStore* CreateDefaultCa();
    static CertStore* CreateDefaultRoot();

    // Called for every live store, in no order; stops at the first true.
    template <class Visit>
    static bool VisitLive(Visit&& visit) {
        for (const void* p : LiveSnapshot()) {
            CertStore* store = FromHandle(p);
            if (store != nullptr && visit(*store)) return true;
        }
        return false;
    }

private:
    CertStore();  // an empty memory store
    void TakeCertificates();

    int m_type;
    QORCrypt2Lib::X509Store* m_pStore;
    qorstd::QORVector<QORCrypt2Lib::X509Certificate> m_certificates;
    qorstd::QORArray<unsigned char> m_pkcs12;
    qorstd::QORStringW m_storeName;
    int m_machineStore;
};

class TimeStamp : public Handle<TimeStamp, 'P', 'E', 'L', '2'> {
public:
    TimeStamp();
    ~TimeStamp();

    void LoadTimeStampDer(const unsigned char* der, size_t length);
    void LoadTimeStampDer(const QORTsp2Lib::TspArray<unsigned char>& der);
    const QORTsp2Lib::TspTimeStamp& GetTimeStamp() const { return *m_pToken; }
    void GetCertificateDer(QORTsp2Lib::TspArray<unsigned char>& der) const;
    void GetCertificatePem(QORTsp2Lib::StlString& pem) const;

private:
    QORTsp2Lib::TspTimeStamp* m_pToken;
};

// A new handle from the DER that getDer(&der, &length) hands out, made by
// load(der, length, out): the road of every export that gives another
// family's certificate or token as a handle. An empty DER writes nothing to
// *out, which the export cleared to NULL first; the DER buffer is released
// in any case.
template <class GetDer, class Load, class Out>
uint32_t HandleFromDer(GetDer&& getDer, Load&& load, Out** out) {
    unsigned char* der = nullptr;
    size_t length = 0;
    uint32_t status = getDer(&der, &length);
    if (status != kOk || der == nullptr) return status;
    status = load(der, length, out);
    FreeBuffer(der);
    return status;
}

template <class GetDer>
uint32_t CertificateFromDer(GetDer&& getDer, CERT__** certificate) {
    return HandleFromDer(getDer, PelLoadCertificateDer, certificate);
}

template <class GetDer>
uint32_t TimeStampFromDer(GetDer&& getDer, TIMESTAMP__** timeStamp) {
    return HandleFromDer(getDer, PelLoadTimeStampDer, timeStamp);
}

// Closing a store forgets it wherever the facade holds it.
void ForgetStore(const CertStore* store);

}  // namespace Pelmora
