// The numbered exception of the certificate and CMS library, the wrapper
// that lets foreign exceptions be kept beside it, and the first-error store
// of multi-step checks.
#pragma once

#include <exception>
#include <memory>

#include "qorocsp2/OcspException.h"
#include "qorstd/QORException.h"
#include "qorstd/QORString.h"
#include "qortsp2/TspException.h"

namespace QORCrypt2Lib {

class CryptException : public qorstd::QORException {
public:
    // The published error numbers; hosts store the status codes built from
    // them, so a number never changes meaning.
    enum {
        // The C interface's answer where a PKCS#11 store or stop fails
        // without a number of its own; the table has no text for it
        // ("Unspecified error").
        Unlisted = 100,
        Internal = 101,
        InvalidParameter = 102,
        OutOfBounds = 103,
        OutOfMemory = 104,
        SignerCertificateNotSet = 105,
        CannotUsePrivateKey = 106,
        UnableToReadPrivateKey = 107,
        EncodingError = 108,
        DecodingError = 109,
        Base64Encoding = 110,
        Base64Decoding = 111,
        Pkcs12Decoding = 112,
        AlgorithmNotSupported = 113,
        InvalidMessage = 114,
        NoMessage = 115,
        HashError = 116,
        ChainError = 117,
        NotTimeValid = 118,
        BadCertSignature = 119,
        AddSignerError = 120,
        NoContent = 121,
        InvalidSignature = 122,
        SigningTimeNotFound = 123,
        SigningTimeMultiple = 124,
        SigningError = 125,
        SmartCardReaderNotFound = 126,
        SmartCardNotInserted = 127,
        UserAborted = 128,
        PinLocked = 129,
        WrongPin = 130,
        PasswordInvalidChars = 131,
        IncorrectPassword = 132,
        Pkcs12Parsing = 133,
        SigningCertificateNotFound = 134,
        SigningCertificateMultiple = 135,
        BadHash = 136,
        AddAttributeError = 137,
        NoSigner = 138,
        SignerCertificateNotFound = 139,
        SignatureVerificationError = 140,
        ContentTypeNotFound = 141,
        ContentTypeMultiple = 142,
        ContentTypeMismatch = 143,
        SigningCertificateMismatch = 144,
        NotValidForUsage = 145,
        ChainIncomplete = 146,
        RevocationUnknown = 147,
        UntrustedRoot = 148,
        Revoked = 149,
        CertificateRejected = 150,
        CautionPeriodApplied = 151,
        InvalidState = 152,
        NoSignaturePolicy = 153,
        SignaturePolicyIdNotFound = 154,
        SignaturePolicyIdMultiple = 155,
        AtsHashIndexNotFound = 156,
        AtsHashIndexMultiple = 157,
        TimeStampAfterVerifyTime = 158,
        AtsHashIndexCertificatesMismatch = 159,
        AtsHashIndexCrlsMismatch = 160,
        AtsHashIndexUnsignedAttrsMismatch = 161,
        AtsHashIndexAlgorithmMismatch = 162,
        NoValidationProcess = 163,
        PoeAfterIssuerRevocation = 164,
        MimeTypeNotFound = 165,
        MimeTypeMultiple = 166,
        PoeNotFound = 167,
        SignaturePolicyNotTimeValid = 168,
        SignatureTypeInvalid = 169,
        AttributeInfoMismatch = 170,
        ChainInfoMismatch = 171,
        AlgorithmMismatch = 172,
        SignaturePolicyRuleNotSupported = 173,
        SignaturePolicyRevocationModeNotSupported = 174,
        SignaturePolicyFormatMismatch = 175,
        SignaturePolicyMismatch = 176,
        NotImplemented = 180,
        CrlServiceError = 500,
        CrlServiceUnavailable = 501,
        CrlServiceInvalidResponse = 502,
        CrlServiceTimeout = 503,
        CrlNotTimeValid = 504,
        BadCrlSignature = 505,
        PolicyDownloadTimeout = 600,
        PolicyDownloadAborted = 601,
        PolicyDownloadConnectFailed = 602,
        PolicyDownloadUnavailable = 603,
        PolicyDownloadResponseError = 604,
    };

    CryptException(int code, const wchar_t* message);
    CryptException(int code, const wchar_t* message, const wchar_t* description);
    CryptException(const CryptException& other);
    CryptException& operator=(const CryptException& other);
    ~CryptException() override;

    void Copy(const CryptException& other);

    [[noreturn]] static void Throw(int code, const qorstd::QORStringW& message);

    qorstd::QORStringW GetErrorDescription() const override;
    qorstd::QORException* Clone() const override;
    [[noreturn]] void ReThrow() const override;
    virtual qorstd::QORStringW GetInternalErrorDescription(int code) const;
    qorstd::ExceptionFamily GetFamily() const override { return qorstd::ExceptionFamily::Crypt2; }

    // The table text of a code without an object at hand.
    static const wchar_t* DescriptionOf(int code);

private:
    qorstd::QORStringW m_description;
};

// The library code for an OpenSSL certificate-verification result (0 stays
// 0); with `message` non-null, OpenSSL's text for the result as wide text.
int MapVerifyError(int opensslError, qorstd::QORStringW* message = nullptr);

// A foreign exception kept with a number, message and description so that
// it can be stored like the library's own, and thrown again as itself.
// The number is one of the table of the library `family` names (this
// library's unless said otherwise).
template <class T>
class QORExceptionWrapper : public qorstd::QORException {
public:
    QORExceptionWrapper(const T& caught, int code, const wchar_t* message, const wchar_t* description,
                        qorstd::ExceptionFamily family = qorstd::ExceptionFamily::Crypt2)
        : qorstd::QORException(code, message), m_wrapped(caught), m_description(description), m_family(family) {}
    QORExceptionWrapper(const QORExceptionWrapper& other)
        : qorstd::QORException(other),
          m_wrapped(other.m_wrapped),
          m_description(other.m_description),
          m_family(other.m_family) {}
    ~QORExceptionWrapper() override {}

    qorstd::QORStringW GetErrorDescription() const override { return m_description; }
    qorstd::QORException* Clone() const override { return new QORExceptionWrapper(*this); }
    [[noreturn]] void ReThrow() const override { throw T(m_wrapped); }
    qorstd::ExceptionFamily GetFamily() const override { return m_family; }

    const T& GetWrapped() const { return m_wrapped; }

private:
    T m_wrapped;
    qorstd::QORStringW m_description;
    qorstd::ExceptionFamily m_family;
};

class TimeStampAttribute;

// An OCSP failure met while a time-stamp attribute was checked, with the
// attribute it concerns (not owned).
class TimeStampOcspException : public QOROcsp2Lib::OcspException {
public:
    TimeStampOcspException(const TimeStampAttribute* attribute, int code, const wchar_t* detail)
        : QOROcsp2Lib::OcspException(code, detail), m_pAttribute(attribute) {}
    TimeStampOcspException(const TimeStampOcspException& other)
        : QOROcsp2Lib::OcspException(other), m_pAttribute(other.m_pAttribute) {}
    ~TimeStampOcspException() override {}
    const TimeStampAttribute* GetAttribute() const { return m_pAttribute; }

private:
    const TimeStampAttribute* m_pAttribute;
};

// The library of a time-stamp or OCSP exception.
inline qorstd::ExceptionFamily FamilyOf(const QORTsp2Lib::TspException&) { return qorstd::ExceptionFamily::TimeStamp; }
inline qorstd::ExceptionFamily FamilyOf(const QOROcsp2Lib::OcspException&) { return qorstd::ExceptionFamily::Ocsp; }

// The wrapper of a time-stamp, OCSP or time-stamp OCSP exception, made from
// the caught exception's number, detail, description and library.
template <class T>
QORExceptionWrapper<T> WrapForeign(const T& caught) {
    return QORExceptionWrapper<T>(caught, caught.GetErrorCode(), caught.GetDetail(), caught.GetDescription(),
                                  FamilyOf(caught));
}

// To be called inside a catch block: the exception in flight, whichever
// component library threw it, as one QORException. GetFamily() names that
// library and GetErrorNumber() gives the number in its table; ReThrow()
// throws it again with its own type. A library's own exception comes back
// as its copy; a time-stamp, OCSP (an OCSP failure met while a time-stamp
// was checked included) or PKCS#11 exception as its wrapper. Null for an
// exception no component library throws (std::exception and anything
// else): the caller decides about those.
std::unique_ptr<qorstd::QORException> CaptureCurrentException();

// Keeps one cloned exception: the first error of a check that goes on after
// a failed step.
class QORExceptionStore {
public:
    QORExceptionStore() : m_pException(nullptr) {}
    QORExceptionStore(const QORExceptionStore& other);
    QORExceptionStore& operator=(const QORExceptionStore& other);
    ~QORExceptionStore();

    void SetException(const qorstd::QORException& e);
    const qorstd::QORException* GetException() const { return m_pException; }
    void Reset();
    // Throws the held exception with its own type; returns when empty.
    void ReThrow() const;

    // To be called inside a catch block: classifies the exception in flight
    // and keeps it when the store is still empty. Exceptions of kinds the
    // library does not know leave through it unchanged.
    void StoreCurrent();

    // Runs one step; its failure is kept (first error wins) and swallowed.
    template <class F>
    void Guard(F&& step) {
        try {
            step();
        } catch (...) {
            StoreCurrent();
        }
    }

private:
    qorstd::QORException* m_pException;
};

}  // namespace QORCrypt2Lib
