/*
 * Builds the library's exceptions and turns caught errors into logged, rethrown ones. A
 * PDFException records where it arose and owns a deep copy of its cause, so a chain outlives the
 * handlers it passes through. The PDFErrorHandling functions write the detail to a log first, then
 * throw, so control does not return from them to the caller.
 */
#include "qorpdfcore/PDFCoreException.h"

#include <cstring>
#include <sstream>
#include <string>
#include <typeinfo>

#include "StringUtils.h"
#include "qorpdfcore/Logger.h"

namespace QORPDFCoreLib {

static const wchar_t* const kExceptionChannel = L"QORPDFCore.PDFException";

QORStringW PDFCoreException::GetErrorDescription() const { return QORStringW(L"No error description available"); }

PDFException::PDFException(const QORStringW& message, e_errCodes number, const QORString& sourceClass,
                           const QORString& sourceMethod, const PDFException* inner)
    : PDFCoreException(number, message),
      m_logger(new Logger(kExceptionChannel)),
      m_sourceClass(sourceClass),
      m_sourceMethod(sourceMethod),
      m_innerException(inner ? new PDFException(*inner) : nullptr) {
    // ToString() reads the source names and the inner exception, so this runs in the body, once
    // the members are set. The copy constructor leaves the entry out, so copying does not log
    // again.
    m_logger->Info(ToString().c_str());
}

// Without an explicit number the cause decides: an inner exception numbered 7 makes this one 7
// too, and no inner exception gives ERR_GENERAL.
PDFException::PDFException(const QORStringW& message, const QORString& sourceClass, const QORString& sourceMethod,
                           const PDFException* inner)
    : PDFException(message, inner ? static_cast<e_errCodes>(inner->GetErrorNumber()) : ERR_GENERAL, sourceClass,
                   sourceMethod, inner) {}

PDFException::PDFException(const PDFException& other)
    : PDFCoreException(other),
      m_logger(new Logger(kExceptionChannel)),
      m_sourceClass(other.m_sourceClass),
      m_sourceMethod(other.m_sourceMethod),
      m_innerException(other.m_innerException ? new PDFException(*other.m_innerException) : nullptr) {}

PDFException::~PDFException() {
    delete m_innerException;
    delete m_logger;
}

const PDFException& PDFException::LogErr() const {
    m_logger->Error(ToString().c_str());
    return *this;
}

QORStringW PDFException::ToString() const {
    std::wostringstream out;
    out << L"PDFException (text=" << m_errorMessage.c_str() << L", errCode=" << m_errorNumber << L", sourceClass="
        << StringUtils::MultiByte2WideChar(m_sourceClass) << L", sourceMethod="
        << StringUtils::MultiByte2WideChar(m_sourceMethod) << L")";
    // Recursion prints the whole chain, outermost first, each cause after the closing bracket of
    // the exception it led to.
    if (m_innerException != nullptr) out << L", innerException= " << m_innerException->ToString().c_str();
    return QORStringW(out.str().c_str());
}

void PDFErrorHandling::HandlePDFException(const PDFException& e) {
    e.GetLogger()->Error(e.ToString().c_str());
    throw PDFException(e);
}

void PDFErrorHandling::HandleArbitraryError(const Logger& log, const std::exception& e) {
    const char* type = typeid(e).name();
    if (type[0] == '*') ++type;
    log.Logf(Logger::LOG_ERROR, "Exception occured. Exception type=%s, exception text=%s", type, e.what());
    throw PDFCoreException(ERR_GENERAL, L"PDFCore error");
}

void PDFErrorHandling::HandleLibraryError(const Logger& log, const qorstd::QORException& e) {
    const QORString type = e.GetClassName();
    // The class name is widened character by character, which suits plain ASCII names.
    const std::wstring text = std::wstring(L"Unexpected exception: ") + e.GetErrorMessage().c_str() + L" (" +
                              std::wstring(type.c_str(), type.c_str() + type.length()) + L")";
    HandleError(log, ERR_GENERAL, QORStringW(text.c_str()));
}

// The throw does not depend on the log level. The info text goes only to the log; the thrown
// exception carries the number and a general message.
void PDFErrorHandling::HandleError(const Logger& log, e_errCodes number, const QORStringW& info) {
    if (log.IsErrorEnabled())
        log.Logf(Logger::LOG_ERROR, L"Error %d | Additional information: %ls", static_cast<int>(number), info.c_str());
    throw PDFCoreException(number, L"PDFCore error");
}

}  // namespace QORPDFCoreLib
