/*
 * Carries an error number and message, and renders them as one line of text for logs or display.
 * ToString gathers the demangled class name, the number, the message and the description,
 * converting the name to wide characters on the way.
 */
#include "qorstd/QORException.h"

#include <cxxabi.h>

#include <cstdlib>
#include <sstream>
#include <typeinfo>

#include "qorstd/Utils.h"

namespace qorstd {

QORException::QORException(int number, const wchar_t* message) : m_errorNumber(number), m_errorMessage(message) {}

QORException::QORException(const QORException& other) : m_errorNumber(0), m_errorMessage() { Copy(other); }

QORException::~QORException() {}

void QORException::Copy(const QORException& other) {
    m_errorNumber = other.m_errorNumber;
    m_errorMessage = other.m_errorMessage;
}

QORString QORException::GetClassName() const {
    const char* mangled = typeid(*this).name();
    // A leading '*' is no part of the mangled name, and the demangler would reject it.
    if (mangled[0] == '*') ++mangled;
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (demangled == nullptr || status != 0) {
        std::free(demangled);
        return QORString("");
    }
    // The demangler's buffer comes from malloc, so it is copied before being freed here.
    QORString result(demangled);
    std::free(demangled);
    return result;
}

QORStringW QORException::ToString() const {
    std::wostringstream out;
    QORStringW className = Utils::MultiByte2WideChar(GetClassName(), "UTF-8");
    QORStringW description = GetErrorDescription();
    // With a failed demangling the class name is empty, and the line starts at " (ErrorNumber: ".
    out << className.c_str() << L" (ErrorNumber: " << m_errorNumber << L", ErrorMessage: "
        << (m_errorMessage.empty() ? L"<no message>" : m_errorMessage.c_str()) << L", ErrorDescription: "
        << (description.empty() ? L"<no description>" : description.c_str()) << L")";
    return QORStringW(out.str().c_str());
}

QORStringW StdLibException::GetErrorDescription() const {
    switch (m_errorNumber) {
        case OutOfBounds: return QORStringW(L"Out of bounds.");
        case OutOfMemory: return QORStringW(L"Out of memory.");
        default: return QORStringW(L"Unknown error.");
    }
}

}  // namespace qorstd
