// Stand-alone exception of the libraries that do not derive from the core
// exception base: an error number, an optional detail and the description of
// the number from the library's table.
//
// Table supplies `static const wchar_t* Describe(int code)`, which returns the
// library's text for the number (its fallback text for any other number).
#pragma once

#include <cwchar>
#include <new>

#include "qorstd/QORString.h"

namespace x509pp {

template <class Table>
class BasicException {
public:
    BasicException(int code, const wchar_t *detail)
        : m_nErrorCode(code), m_wszDetail(detail), m_pwszDescription(nullptr), m_bHasDetail(detail != nullptr)
    {
        m_pwszDescription = GetInternalErrorDescription(code);
    }
    BasicException(const BasicException &other)
        : m_nErrorCode(other.m_nErrorCode),
          m_wszDetail(other.m_wszDetail),
          m_pwszDescription(nullptr),
          m_bHasDetail(other.m_bHasDetail)
    {
        if (other.m_pwszDescription != nullptr)
            m_pwszDescription = Dup(other.m_pwszDescription);
    }
    BasicException &operator=(const BasicException &other)
    {
        if (this == &other)
            return *this;
        wchar_t *fresh = other.m_pwszDescription ? Dup(other.m_pwszDescription) : nullptr;
        delete[] m_pwszDescription;
        m_pwszDescription = fresh;
        m_nErrorCode = other.m_nErrorCode;
        m_wszDetail = other.m_wszDetail;
        m_bHasDetail = other.m_bHasDetail;
        return *this;
    }
    virtual ~BasicException()
    {
        delete[] m_pwszDescription;
    }

    // A new array copy of the table's text for `code`; the caller deletes it.
    wchar_t *GetInternalErrorDescription(int code) const
    {
        return Dup(Table::Describe(code));
    }

    [[noreturn]] static void Throw(int code, const wchar_t *detail)
    {
        throw BasicException(code, detail);
    }

    int GetErrorCode() const
    {
        return m_nErrorCode;
    }
    const wchar_t *GetDescription() const
    {
        return m_pwszDescription;
    }
    // Whether the thrower gave a detail at all; an empty detail is still one.
    bool HasDetail() const
    {
        return m_bHasDetail;
    }
    const wchar_t *GetDetail() const
    {
        return m_bHasDetail ? m_wszDetail.c_str() : nullptr;
    }

    int m_nErrorCode;
    qorstd::QORStringW m_wszDetail;
    wchar_t *m_pwszDescription;

private:
    static wchar_t *Dup(const wchar_t *text)
    {
        const size_t n = std::wcslen(text);
        wchar_t *copy = new wchar_t[n + 1];
        std::wmemcpy(copy, text, n + 1);
        return copy;
    }
    bool m_bHasDetail;
};

// How a library's containers report their failures: which exception, which
// numbers. Plugged into the core container templates.
template <class Exception, int OutOfBoundsCode, int OutOfMemoryCode, int BadParameterCode>
struct ErrorPolicy {
    [[noreturn]] static void OutOfBounds()
    {
        Exception::Throw(OutOfBoundsCode, nullptr);
    }
    [[noreturn]] static void OutOfMemory()
    {
        Exception::Throw(OutOfMemoryCode, nullptr);
    }
    [[noreturn]] static void BadParameter()
    {
        Exception::Throw(BadParameterCode, nullptr);
    }
};

}  // namespace x509pp
