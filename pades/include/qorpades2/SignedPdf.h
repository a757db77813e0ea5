// A PDF document opened in the engine: decoded from bytes or a file, signed,
// given a signature time-stamp, encoded again; its signatures listed as
// signature objects and its DSS validation data loaded.
#pragma once

#include <cstdint>

#include "qorpades2/PadesLogger.h"
#include "qorpades2/Signature.h"
#include "qorpades2/SignerPades.h"
#include "qorpades2/ValidationDataCollection.h"
#include "qorstd/QORException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {
class PDFFile;
class PDFSignatureInfo;
}  // namespace QORPDFCoreLib

namespace QORTsp2Lib {
class TspClient;
}

namespace QORCrypt2Lib {
class ValidationDataStore;
class X509ChainPolicy;
}  // namespace QORCrypt2Lib

namespace QORPades2Lib {

class SignedPdf {
public:
    SignedPdf();
    SignedPdf(const SignedPdf&) = delete;
    SignedPdf& operator=(const SignedPdf&) = delete;
    virtual ~SignedPdf();

    virtual void Decode(const qorstd::QORArray<unsigned char>& bytes) = 0;
    virtual void DecodeFile(const qorstd::QORStringW& path) = 0;
    virtual void EnumerateSignatures() = 0;
    virtual void LoadValidationDataAddedAfterLastSignature() = 0;
    virtual void LoadAllValidationData() = 0;
    // Gives each document time-stamp the DSS data it covers: those of the
    // document that its covered bytes form (Signature::GetCoveredValidationData).
    virtual void LoadCoveredValidationData() {}

    // The signatures in the PDF core's order (entries that cannot be read
    // first, then by revision); the model keeps them.
    qorstd::QORVector<Signature*>& GetSignatures();
    // Null when the document has none.
    Signature* GetLastSignature();
    // DSS data created in revisions after the last signature's, loaded once.
    const ValidationDataCollection& GetValidationDataAddedAfterLastSignature();
    // DSS data valid in the last revision, loaded once.
    const ValidationDataCollection& GetAllValidationData();
    // What the last Sign or AddTimeStamp recorded; null before either.
    const SignInformation* GetSignInformation() const { return _signInfo; }

    void InitializeSignInfo();
    void RemoveAllSignatures();

    // Verifies every signature, newest first, at time.
    void Verify(const VerifierPades& verifier, const long& time);
    // Long-term verification through proof-of-existence times; store may be null.
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store);
    // Rethrows e, or replaces the entry at index by a SignatureError.
    void ProcessException(const qorstd::QORException& e, const VerifierPades& verifier, Signature* signature,
                          const unsigned int& index);

protected:
    int32_t _enumerated;
    qorstd::QORVector<Signature*> _signatures;
    SignInformation* _signInfo;
    int32_t _afterLastLoaded;
    ValidationDataCollection _validationDataAfterLastSignature;
    int32_t _allLoaded;
    ValidationDataCollection _allValidationData;

public:
    // Non-zero: files are opened with cross-reference repair.
    int32_t m_repairXRef;

protected:
    PadesLogger* m_pPdfLogger;
};

// The model over the PDF core.
class SignedPadesBase : public SignedPdf {
public:
    SignedPadesBase();
    ~SignedPadesBase() override;

    void Decode(const qorstd::QORArray<unsigned char>& bytes) override;
    // Takes the caller's bytes over instead of copying them.
    void Decode(qorstd::QORArray<unsigned char>&& bytes);
    void DecodeFile(const qorstd::QORStringW& path) override;
    void EnumerateSignatures() override;
    void LoadValidationDataAddedAfterLastSignature() override;
    void LoadAllValidationData() override;
    void LoadCoveredValidationData() override;

    virtual Signature* CreatePadesBESSignature(const QORPDFCoreLib::PDFSignatureInfo* info) = 0;
    virtual Signature* CreateDocTimeStampSignature(const QORPDFCoreLib::PDFSignatureInfo* info) = 0;
    virtual Signature* CreatePadesBasicSignature(const QORPDFCoreLib::PDFSignatureInfo* info) = 0;
    virtual Signature* CreateUnsupportedSignature(const QORPDFCoreLib::PDFSignatureInfo* info) = 0;
    // The entry of one listed field, chosen by its /SubFilter; an error
    // entry (IsError) for a field whose signature cannot be read.
    Signature* CreateEntry(const QORPDFCoreLib::PDFSignatureInfo* info);

    void CreateNewFile();
    qorstd::QORArray<unsigned char> Encode();
    // Encode's bytes handed over instead of copied, for a caller done with
    // the document: it is closed afterwards, and listing, loading, signing
    // or encoding it again fail as on a document that holds none.
    qorstd::QORArray<unsigned char> ReleaseEncoded();
    void EncodeFile(const qorstd::QORStringW& path);
    void Sign(const SignerPades* signer);
    // Adds a signature time-stamp to the first signer of the last signature,
    // in place in its /Contents.
    void AddTimeStamp(QORTsp2Lib::TspClient* client);
    // Not offered: kNotImplemented.
    void AddValidationData(QORCrypt2Lib::X509ChainPolicy* policy);

    QORPDFCoreLib::PDFFile* GetFile() const { return _file; }
    // The revision that introduced the dictionary of signature info.
    unsigned int GetSignatureRevision(const QORPDFCoreLib::PDFSignatureInfo* info) const;

protected:
    QORPDFCoreLib::PDFFile* _file;
    PadesLogger* m_pBaseLogger;

private:
    // Drops the signature objects and DSS data read from the current file.
    void ForgetFileContents();
    void LoadValidationData(ValidationDataCollection& target, bool afterLast, const wchar_t* operation);
    // The DSS items created from revision `from` to revision `to`.
    void LoadCreatedValidationData(ValidationDataCollection& target, int from, int to);
};

class SignedPades : public SignedPadesBase {
public:
    SignedPades() {}
    ~SignedPades() override {}

    // Lists the signatures, then grades the PAdES-BES ones.
    void EnumerateSignatures() override;
    Signature* CreatePadesBESSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreateDocTimeStampSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreatePadesBasicSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreateUnsupportedSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
};

// The long-term model: PAdES-BES fields become SignaturePadesBES2 objects.
class SignedPades2 : public SignedPadesBase {
public:
    SignedPades2() {}
    ~SignedPades2() override {}

    void EnumerateSignatures() override;
    Signature* CreatePadesBESSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreateDocTimeStampSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreatePadesBasicSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
    Signature* CreateUnsupportedSignature(const QORPDFCoreLib::PDFSignatureInfo* info) override;
};

}  // namespace QORPades2Lib
