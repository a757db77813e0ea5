// Exception base of the containers and of the component libraries built on them.
//
// Exceptions are thrown by value and caught by reference. Code that must keep
// one beyond its catch block stores Clone() and later calls ReThrow(), which
// throws an object of the same dynamic type.
#pragma once

#include "qorstd/QORString.h"

namespace qorstd {

// The library an exception comes from. Code that meets the exceptions of
// several libraries (a caller above them, a store of first errors) reads
// each one's number in the table of the library named here. The time-stamp,
// OCSP and PKCS#11 libraries throw exceptions of their own that are no
// QORException; the certificate library wraps them as one, naming their
// family (qorcrypt2/CapturedException.h).
enum class ExceptionFamily { Core, PdfCore, Crypt2, TimeStamp, Ocsp, Crl, Pkcs11, Pades };

class QORException {
public:
    QORException(int number, const wchar_t* message);
    QORException(const QORException& other);
    QORException& operator=(const QORException& other) {
        if (this != &other) Copy(other);
        return *this;
    }
    virtual ~QORException();

    virtual QORStringW GetErrorDescription() const = 0;
    virtual QORStringW ToString() const;
    virtual QORException* Clone() const = 0;
    [[noreturn]] virtual void ReThrow() const = 0;
    // The containers' and strings' own exceptions, unless a library says otherwise.
    virtual ExceptionFamily GetFamily() const { return ExceptionFamily::Core; }

    void Copy(const QORException& other);
    // Demangled name of the dynamic type, namespaces included; empty when the
    // platform cannot demangle it.
    QORString GetClassName() const;

    int GetErrorNumber() const { return m_errorNumber; }
    const QORStringW& GetErrorMessage() const { return m_errorMessage; }

protected:
    int m_errorNumber;
    QORStringW m_errorMessage;
};

// The exception of the containers and strings.
class StdLibException : public QORException {
public:
    enum { OutOfBounds = 100, OutOfMemory = 101 };

    StdLibException(int number, const wchar_t* message) : QORException(number, message) {}

    QORStringW GetErrorDescription() const override;
    QORException* Clone() const override { return new StdLibException(*this); }
    [[noreturn]] void ReThrow() const override { throw StdLibException(*this); }

    [[noreturn]] static void Throw(int number, const wchar_t* message) { throw StdLibException(number, message); }
};

// How a container reports its two failures. The containers of other libraries
// share the container code and differ only in the exception they raise.
struct StdLibErrorPolicy {
    [[noreturn]] static void OutOfBounds() { StdLibException::Throw(StdLibException::OutOfBounds, nullptr); }
    [[noreturn]] static void OutOfMemory() { StdLibException::Throw(StdLibException::OutOfMemory, nullptr); }
};

}  // namespace qorstd
