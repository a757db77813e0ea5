// Exceptions of the PDF core.
//
// Every failure is a PDFCoreException carrying an e_errCodes number. The C
// interface turns it into a status with facility 0x8786 and the number's low
// 16 bits.
#pragma once

#include <exception>
#include <functional>

#include "qorstd/QORException.h"
#include "qorstd/QORString.h"

namespace QORPDFCoreLib {

using qorstd::QORString;
using qorstd::QORStringW;

class Logger;

enum e_errCodes {
    ERR_UNSUPPORTED_FORMAT = 1,
    ERR_MALFORMED_DOCUMENT = 2,
    ERR_INVALID_ARGUMENT = 3,
    ERR_DOCUMENT_ALREADY_OPEN = 4,
    ERR_FILE_OPEN = 5,
    ERR_GENERAL = 6,
    ERR_NO_DOCUMENT = 7,
    ERR_SIGNATURE_ALREADY_SET = 8,
    ERR_SIGNATURE_PREPARATION = 10,
    ERR_PAGE_NOT_FOUND = 11,
    ERR_SIGNATURE_TOO_LARGE = 13,
    ERR_NOTHING_TO_WRITE = 14,
    ERR_PASSWORD_REQUIRED = 15,
    ERR_APPEARANCE_SETTING = 19,
    ERR_DIGEST_FAILED = 22,
    ERR_UNKNOWN_DIGEST = 23,
    ERR_CIPHER_FAILED = 24
};

class PDFCoreException : public qorstd::QORException {
public:
    PDFCoreException(int number, const wchar_t* message) : QORException(number, message) {}
    PDFCoreException(int number, const QORStringW& message) : QORException(number, message.c_str()) {}

    QORStringW GetErrorDescription() const override;
    QORException* Clone() const override { return new PDFCoreException(*this); }
    [[noreturn]] void ReThrow() const override { throw PDFCoreException(*this); }
    qorstd::ExceptionFamily GetFamily() const override { return qorstd::ExceptionFamily::PdfCore; }
};

// Raised by operations that span objects: carries where it was raised and,
// optionally, the exception that caused it. Every one made (not copied)
// writes its text to its own channel at information level.
class PDFException : public PDFCoreException {
public:
    PDFException(const QORStringW& message, e_errCodes number, const QORString& sourceClass,
                 const QORString& sourceMethod, const PDFException* inner = nullptr);
    // ERR_GENERAL, or the inner exception's number when there is one.
    PDFException(const QORStringW& message, const QORString& sourceClass, const QORString& sourceMethod,
                 const PDFException* inner = nullptr);
    PDFException(const PDFException& other);
    PDFException& operator=(const PDFException&) = delete;
    ~PDFException() override;

    QORStringW ToString() const override;
    QORException* Clone() const override { return new PDFException(*this); }
    [[noreturn]] void ReThrow() const override { throw PDFException(*this); }

    // Writes the text at error level and returns the exception, so a raiser
    // can make, log and throw it in one expression.
    const PDFException& LogErr() const;

    const QORString& GetSourceClass() const { return m_sourceClass; }
    const QORString& GetSourceMethod() const { return m_sourceMethod; }
    const PDFException* GetInnerException() const { return m_innerException; }
    Logger* GetLogger() const { return m_logger; }

private:
    Logger* m_logger;
    QORString m_sourceClass;
    QORString m_sourceMethod;
    PDFException* m_innerException;
};

// Per-class exceptions: a message alone, always ERR_GENERAL. Clone and ReThrow
// are PDFCoreException's, so a kept copy is a plain PDFCoreException.
#define QORPDFCORE_CLASS_EXCEPTION(Name)                                                     \
    class Name : public PDFCoreException {                                                   \
    public:                                                                                  \
        explicit Name(const wchar_t* message) : PDFCoreException(ERR_GENERAL, message) {}    \
        explicit Name(const QORStringW& message) : PDFCoreException(ERR_GENERAL, message) {} \
    };

QORPDFCORE_CLASS_EXCEPTION(PDFObjException)
QORPDFCORE_CLASS_EXCEPTION(PDFNullException)
QORPDFCORE_CLASS_EXCEPTION(PDFReferenceObjException)
QORPDFCORE_CLASS_EXCEPTION(PDFIntegerException)
QORPDFCORE_CLASS_EXCEPTION(PDFRealException)
QORPDFCORE_CLASS_EXCEPTION(PDFNameException)
QORPDFCORE_CLASS_EXCEPTION(PDFHexStringException)
QORPDFCORE_CLASS_EXCEPTION(PDFObjectParserException)
QORPDFCORE_CLASS_EXCEPTION(PDFArrayException)
QORPDFCORE_CLASS_EXCEPTION(NoTokensException)
QORPDFCORE_CLASS_EXCEPTION(PDFTokenizerException)
QORPDFCORE_CLASS_EXCEPTION(PDFTrailerException)
QORPDFCORE_CLASS_EXCEPTION(PDFXRefSectionException)
QORPDFCORE_CLASS_EXCEPTION(PDFStartxrefException)
QORPDFCORE_CLASS_EXCEPTION(PDFStringException)
QORPDFCORE_CLASS_EXCEPTION(PDFLiteralStringException)
QORPDFCORE_CLASS_EXCEPTION(PDFBooleanException)
QORPDFCORE_CLASS_EXCEPTION(PDFEOFFooterException)
QORPDFCORE_CLASS_EXCEPTION(FlateDecodeFilterException)
QORPDFCORE_CLASS_EXCEPTION(PDFByteRangeException)

// The error-handling members that PDFDoc, PDFFile and PDFPage share. Each
// writes to the owner's log and never returns.
class PDFErrorHandling {
public:
    [[noreturn]] static void HandlePDFException(const PDFException& e);
    [[noreturn]] static void HandleArbitraryError(const Logger& log, const std::exception& e);
    [[noreturn]] static void HandleError(const Logger& log, e_errCodes number, const QORStringW& info);
    // The library's own exception that is no PDFException: ERR_GENERAL, its
    // text and class in the log.
    [[noreturn]] static void HandleLibraryError(const Logger& log, const qorstd::QORException& e);

    // Runs the guarded part of a public operation: a PDFException reaches the
    // caller intact, a standard exception becomes PDFCoreException
    // ERR_GENERAL, and anything else (a PDFCoreException or a per-class
    // exception included) becomes PDFCoreException ERR_GENERAL "PDFCore error",
    // its text and class in the log.
    template <class F>
    static auto Guard(const Logger& log, F&& work) -> decltype(work()) {
        try {
            return work();
        } catch (const PDFException& e) {
            HandlePDFException(e);
        } catch (const std::exception& e) {
            HandleArbitraryError(log, e);
        } catch (const qorstd::QORException& e) {
            HandleLibraryError(log, e);
        } catch (...) {
            HandleError(log, ERR_GENERAL, QORStringW(L"Unknown exception occured"));
        }
    }
};

}  // namespace QORPDFCoreLib
