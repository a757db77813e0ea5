// One object per signature field of an opened document, chosen by the
// field's /SubFilter: it holds the parsed /Contents, answers type tests,
// verifies the signature and enters its objects into a proof-of-existence
// store.
#pragma once

#include <cstdint>

#include "qorpades2/PadesLogger.h"
#include "qorpades2/ValidationDataCollection.h"
#include "qorstd/QORException.h"
#include "qorstd/QORString.h"
#include "qorstd/QORVector.h"

namespace QORPDFCoreLib {
class PDFSignatureInfo;
}

namespace QORTsp2Lib {
class TspTimeStamp;
}

namespace QORCrypt2Lib {
class SignedCms;
class SignedCades;
class SignedCades2;
class VerifierCades;
class ValidationDataStore;
class X509Chain;
}  // namespace QORCrypt2Lib

namespace QORPades2Lib {

// Settings of a PAdES verification; the CAdES verifier stays the caller's.
class VerifierPades {
public:
    VerifierPades() : _verifierCades(nullptr), _throwOnError(0), _verifyPadesBasic(0) {}
    QORCrypt2Lib::VerifierCades* GetVerifierCades() const { return _verifierCades; }

    QORCrypt2Lib::VerifierCades* _verifierCades;
    // Non-zero stops a document's verification at the first failing signature.
    int32_t _throwOnError;
    // Zero reports PAdES-Basic signatures as unsupported.
    int32_t _verifyPadesBasic;
};

struct PadesLevel {
    enum cptPadesLevel {
        cptPadesLevelB = 0,
        cptPadesLevelT = 1,
        cptPadesLevelLT = 2,
        cptPadesLevelLTA = 3,
        cptPadesLevelBaselineB = 4,
        cptPadesLevelBaselineT = 5,
        cptPadesLevelBaselineLT = 6,
        cptPadesLevelBaselineLTA = 7
    };
};

class Signature {
public:
    enum cptUpdatePOEOptions { cptUpdatePOESignature = 1, cptUpdatePOEValidationData = 2, cptUpdatePOEAll = 3 };

    // The info stays the document's.
    explicit Signature(const QORPDFCoreLib::PDFSignatureInfo* info);
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;
    virtual ~Signature();

    // Records time and checks that the field covers its whole revision.
    virtual void Verify(const VerifierPades& verifier, long& time);
    virtual qorstd::QORStringW GetName() = 0;
    virtual const QORPDFCoreLib::PDFSignatureInfo* GetSignatureInfo() const { return m_signatureInfo; }
    virtual void UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options);
    // Long-term verification against the proof-of-existence store.
    virtual void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) = 0;

    // kNotImplemented unless the covered validation data was set.
    const ValidationDataCollection& GetCoveredValidationData() const;
    // The validation data this signature's bytes cover: entered into a
    // proof-of-existence store with the signature's own time.
    void SetCoveredValidationData(const ValidationDataCollection& data);
    int64_t GetVerificationTime() const { return _verificationTime; }

    static bool IsPadesBES(const Signature* s);
    static bool IsPadesBES2(const Signature* s);
    static bool IsPadesBasic(const Signature* s);
    static bool IsDocTimeStamp(const Signature* s);
    static bool IsError(const Signature* s);
    static bool IsUnsupported(const Signature* s);

protected:
    const QORPDFCoreLib::PDFSignatureInfo* m_signatureInfo;
    ValidationDataCollection _coveredValidationData;
    bool _coveredValidationDataSet;
    int64_t _verificationTime;
};

// A PAdES-BES signature over a parsed CAdES container of type T.
template <class T>
class SignaturePadesBESBase : public Signature {
public:
    // kInvalidParameter without info or dictionary; the decoder's exception
    // when /Contents does not parse.
    explicit SignaturePadesBESBase(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignaturePadesBESBase() override;

    qorstd::QORStringW GetName() override { return L"PadesBES"; }
    void UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options) override;

    T* GetSignedCades() const { return _signedCades; }

    T* _signedCades;
    // The PAdES levels the signature meets, highest first.
    qorstd::QORVector<PadesLevel::cptPadesLevel> _levels;

protected:
    PadesLogger* m_pBaseLogger;

public:
    // The highest level met, 0 to 4; 0 until graded.
    int32_t _level;
};

class SignaturePadesBES : public SignaturePadesBESBase<QORCrypt2Lib::SignedCades> {
public:
    explicit SignaturePadesBES(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignaturePadesBES() override;

    void Verify(const VerifierPades& verifier, long& time) override;
    // Not offered by this kind: kOperationNotSupported.
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;

private:
    PadesLogger* m_pLogger;
};

// The long-term variant over SignedCades2.
class SignaturePadesBES2 : public SignaturePadesBESBase<QORCrypt2Lib::SignedCades2> {
public:
    explicit SignaturePadesBES2(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignaturePadesBES2() override;

    // Not offered by this kind: kOperationNotSupported.
    void Verify(const VerifierPades& verifier, long& time) override;
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;

private:
    PadesLogger* m_pLogger;
};

class SignatureDocTimeStamp : public Signature {
public:
    explicit SignatureDocTimeStamp(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignatureDocTimeStamp() override;

    qorstd::QORStringW GetName() override { return L"DocTimeStamp"; }
    void Verify(const VerifierPades& verifier, long& time) override;
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;
    void UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options) override;

    QORTsp2Lib::TspTimeStamp* GetTimeStamp() const { return _timeStamp; }
    QORCrypt2Lib::X509Chain* GetTimeStampChain() const { return _timeStampChain; }

    QORTsp2Lib::TspTimeStamp* _timeStamp;
    // Built by the last verification.
    QORCrypt2Lib::X509Chain* _timeStampChain;

private:
    PadesLogger* m_pLogger;
};

class SignaturePadesBasic : public Signature {
public:
    explicit SignaturePadesBasic(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignaturePadesBasic() override;

    qorstd::QORStringW GetName() override { return L"PadesBasic"; }
    void Verify(const VerifierPades& verifier, long& time) override;
    // Checks what it can, then always kSignatureTypeNotSupported.
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;
    void UpdatePOEInfo(QORCrypt2Lib::ValidationDataStore* store, long time, cptUpdatePOEOptions options) override;
    void VerifyChecks();

    QORCrypt2Lib::SignedCms* GetSignedCms() const { return _signedCms; }

    QORCrypt2Lib::SignedCms* _signedCms;

private:
    PadesLogger* m_pLogger;
};

// Stands in for a signature whose verification threw.
class SignatureError : public Signature {
public:
    explicit SignatureError(const QORPDFCoreLib::PDFSignatureInfo* info);
    ~SignatureError() override;

    qorstd::QORStringW GetName() override { return L"Error"; }
    void Verify(const VerifierPades& verifier, long& time) override;
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;

    // Takes ownership of e.
    void SetException(qorstd::QORException* e);
    const qorstd::QORException* GetException() const { return _exception; }

    // Owned: the object this one replaced.
    Signature* _signature;
    qorstd::QORException* _exception;
};

class SignatureUnsupported : public Signature {
public:
    explicit SignatureUnsupported(const QORPDFCoreLib::PDFSignatureInfo* info) : Signature(info) {}
    ~SignatureUnsupported() override {}

    qorstd::QORStringW GetName() override { return L"Unsupported"; }
    void Verify(const VerifierPades& verifier, long& time) override;
    void Verify(const VerifierPades& verifier, QORCrypt2Lib::ValidationDataStore* store, long& time) override;
};

}  // namespace QORPades2Lib
