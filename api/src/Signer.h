// The signing facade: the host's settings kept between calls (time-stamp
// authority, font of visible signatures, CA and root stores) and the helpers
// the signing roads share.
#pragma once

#include "Handles.h"
#include "qorcrypt2/cms/SignedCades.h"
#include "qortsp2/TspClient.h"

namespace Pelmora {

class Signer {
public:
    Signer();
    ~Signer();

    // All or nothing: either every option is in force afterwards or none is.
    uint32_t SetTimeStampOptions(const PelTimeStampOptions* options);
    // Forgets the options; the passwords they held are overwritten first.
    void ClearTimeStampOptions();
    // Forgets the options when their client certificate's key is a token's:
    // once PKCS#11 stops, that key is gone with the engine that made it.
    void ForgetTokenKeys();
    uint32_t SetPadesFontFile(const qorstd::QORStringW& path);
    void SetCertStoreRoot(CertStore* store) { m_pRootStore = store; }
    void SetCertStoreCa(CertStore* store) { m_pCaStore = store; }
    // Drops the store wherever it is held; called when it closes.
    void ForgetStore(const CertStore* store);

    // The plain-CMS profile the CMS exports pass.
    static const int kCmsProfile = 0x7FFFFFFF;

    // CMS or CAdES over arbitrary data, the SignedData's DER to result (the
    // exports encode it straight into the host's buffer); failures raise. A
    // token store is logged out on every exit.
    void SignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* contentBase64,
                        int detached, qorstd::QORArray<unsigned char>& result) const;
    void CoSignCmsOrCades(int profile, CertStore* store, const char* certificatePem, const char* signatureBase64,
                          int detached, const char* contentBase64, qorstd::QORArray<unsigned char>& result) const;
    // A signature time-stamp for every signer (profile 2), else nothing new.
    void UpgradeCades(int profile, const char* signatureBase64, int detached, const char* contentBase64,
                      qorstd::QORArray<unsigned char>& result) const;

    // A PAdES signature or a document time-stamp (options' signature type)
    // on a Base64 PDF; the signed file's bytes. A token store is logged out
    // on every exit.
    uint32_t SignPades(const PelPadesOptions* options, CertStore* store, const char* certificatePem,
                       const char* pdfBase64, qorstd::QORArray<unsigned char>& signedPdf) const;
    // A signature time-stamp for the last PAdES-BES signature, in place.
    uint32_t TimeStampPades(const char* pdfBase64, qorstd::QORArray<unsigned char>& timeStampedPdf) const;

    // The chain of a certificate over the host's stores (else the default
    // ones); failures raise.
    void BuildCertChain(const qorstd::QORArray<unsigned char>& der,
                        qorstd::QORVector<QORCrypt2Lib::X509Certificate>& chain) const;

    static CertStore* GetDefaultStoreCa();
    static CertStore* GetDefaultStoreRoot();

    // 0 when the store holds the certificate (which then carries the store's
    // private key), 0x80090011 when not; certificate-library failures raise.
    // Profile 2 asks for a signature time-stamp; every other value for BES.
    static QORCrypt2Lib::SignedCades::cptCadesType GetCadesType(int profile);

    static uint32_t IsInStore(QORCrypt2Lib::X509Certificate& certificate, QORCrypt2Lib::X509Store& store);
    // True when the host's PEM is byte for byte a certificate of the store:
    // certificate is then the store's, with its private key, and nothing
    // was parsed. False otherwise: the caller parses the PEM, which reports
    // what is wrong with it, and looks that up as before.
    static bool FindStored(CertStore& store, const char* certificatePem, QORCrypt2Lib::X509Certificate& certificate);

    int GetAuthenticationType() const { return m_authenticationType; }
    int GetConnectionType() const { return m_connectionType; }
    QORTsp2Lib::TspClient* GetTspClient() const { return m_pTspClient; }
    CertStore* GetCertStoreRoot() const { return m_pRootStore; }
    CertStore* GetCertStoreCa() const { return m_pCaStore; }
    const qorstd::QORStringW& GetFontFile() const { return m_fontFile; }

private:
    Signer(const Signer&) = delete;
    Signer& operator=(const Signer&) = delete;

    int m_authenticationType;
    int m_connectionType;
    QORTsp2Lib::TspClient* m_pTspClient;
    bool m_tokenClientKey;
    CertStore* m_pRootStore;
    CertStore* m_pCaStore;
    qorstd::QORStringW m_fontFile;
};

Signer& PelSigner();

// Logs a token store out when a request ends, however it ends, so that no
// login outlives the request that needed it.
class LogoutOnExit {
public:
    explicit LogoutOnExit(CertStore* store) : m_pStore(store) {}
    ~LogoutOnExit();
    LogoutOnExit(const LogoutOnExit&) = delete;
    LogoutOnExit& operator=(const LogoutOnExit&) = delete;

private:
    CertStore* m_pStore;
};

// The bytes of a Base64 text from the host; certificate-library failures.
qorstd::QORArray<unsigned char> Decode64(const char* text);

}  // namespace Pelmora
