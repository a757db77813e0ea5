// Signers of the PAdES engine: each puts one new signature of its kind into
// an open document (PAdES-BES, PAdES-Basic, document time-stamp) and records
// what it signed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorcrypt2/CryptHash.h"
#include "qorpades2/PadesLogger.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {
class PDFDoc;
class PDFSigner;
class PDFSignatureInfo;
}  // namespace QORPDFCoreLib

namespace QORTsp2Lib {
class TspClient;
class TspTimeStamp;
}  // namespace QORTsp2Lib

namespace QORCrypt2Lib {
class SignerCms;
class SignerCades;
}  // namespace QORCrypt2Lib

namespace QORPades2Lib {

// What one signing operation recorded; every value is owned and null until set.
class SignInformation {
public:
    SignInformation();
    SignInformation(const SignInformation& other);
    SignInformation& operator=(const SignInformation& other);
    ~SignInformation();

    void SetSigningTime(int64_t time);
    void SetTimeStamp(const QORTsp2Lib::TspTimeStamp& token);
    void SetHashAlg(QORCrypt2Lib::CryptHash::cptHashAlgorithm algorithm);
    void SetHash(const qorstd::QORArray<unsigned char>& hash);
    void UnsetSigningTime();
    void UnsetTimeStamp();
    void UnsetHashAlg();
    void UnsetHash();
    void Copy(const SignInformation& other);

    int64_t* m_pSigningTime;
    QORTsp2Lib::TspTimeStamp* m_pTimeStamp;
    QORCrypt2Lib::CryptHash::cptHashAlgorithm* m_pHashAlg;
    qorstd::QORArray<unsigned char>* m_pHash;
};

class SignerPades {
public:
    static const uint64_t DEFAULT_CONTENT_SIZE = 90000;
    // The single-precision 1.1, widened.
    static constexpr double RESERVE_COEF = static_cast<double>(1.1f);

    explicit SignerPades(float reserveFactor);
    SignerPades(const SignerPades&) = delete;
    SignerPades& operator=(const SignerPades&) = delete;
    virtual ~SignerPades();

    // Signs doc in place through an incremental update, or throws. info may
    // be null.
    virtual void CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation* info) const = 0;

    // A zero estimate becomes DEFAULT_CONTENT_SIZE.
    void CorrectEstimateSize(unsigned long& n) const;
    // The room reserved in /Contents for an estimate of n bytes.
    int64_t CalculateEstimateSize(const unsigned long& n) const;

    // After CreateSignature was refused with kNotEnoughSpaceForSignature:
    // whether the time-stamp token it obtained outgrew the room reserved
    // for it. One more attempt then reserves room for that token.
    bool TokenOutgrewRoom() const { return m_nUnfittedToken != 0; }
    // Starts a signing afresh: no token of an earlier attempt counts.
    void ForgetUnfittedToken() const { m_nUnfittedToken = 0; }

protected:
    // Bytes to reserve beyond what the client's rule for a token's room
    // (TspClient::TokenRoomOf with least) gives: room for the token an
    // earlier attempt could not hold, when that rule gives less.
    size_t TokenShortfall(const QORTsp2Lib::TspClient* client, size_t least) const;
    // Reserves room for an estimate of n bytes through pdfSigner and has the
    // PDF core write the increment; returns the new field. `label` starts the
    // debug line of the estimate.
    QORPDFCoreLib::PDFSignatureInfo Reserve(QORPDFCoreLib::PDFDoc* doc, QORPDFCoreLib::PDFSigner* pdfSigner,
                                            unsigned long n, int64_t& reserve, int cmsType,
                                            const PadesLogger& log) const;
    // Refuses a signature larger than the reserve, then writes it. tokenSize
    // is the DER size of the time-stamp token the signature carries (0:
    // none); a refused signature with one notes it for TokenOutgrewRoom.
    void Complete(const QORPDFCoreLib::PDFSignatureInfo& field, int64_t reserve,
                  qorstd::QORArray<unsigned char>& signature, const PadesLogger& log, size_t tokenSize = 0) const;

    float m_fReserveFactor;
    PadesLogger* m_pLogger;

private:
    // The token size of the latest attempt whose token did not fit.
    mutable size_t m_nUnfittedToken = 0;
};

class SignerPadesBES : public SignerPades {
public:
    static const int64_t MINIMAL_TIMESTAMP_SIZE = 3800;

    SignerPadesBES();
    ~SignerPadesBES() override;

    void CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation* info) const override;

    // Non-zero signs as CAdES-T.
    uint32_t _signatureTimeStamp;
    const QORCrypt2Lib::SignerCades* _signerCades;
    QORPDFCoreLib::PDFSigner* _pdfSigner;

private:
    PadesLogger* m_pBesLogger;
};

class SignerPadesBasic : public SignerPades {
public:
    static const int64_t MINIMAL_TIMESTAMP_SIZE = 3800;

    SignerPadesBasic();
    ~SignerPadesBasic() override;

    void CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation* info) const override;

    // Non-zero adds a signature time-stamp to the CMS.
    uint32_t _signatureTimeStamp;
    const QORCrypt2Lib::SignerCms* _signerCms;
    QORPDFCoreLib::PDFSigner* _pdfSigner;

private:
    PadesLogger* m_pBasicLogger;
};

class SignerDocTimeStamp : public SignerPades {
public:
    static const uint64_t TIMESTAMP_SIZE = 4000;

    SignerDocTimeStamp();
    ~SignerDocTimeStamp() override;

    void CreateSignature(QORPDFCoreLib::PDFDoc* doc, SignInformation* info) const override;

    QORTsp2Lib::TspClient* _tspClient;
    QORPDFCoreLib::PDFSigner* _pdfSigner;

private:
    PadesLogger* m_pTsLogger;
};

}  // namespace QORPades2Lib
