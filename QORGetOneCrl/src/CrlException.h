// The one exception class of the CRL library, on the core exception base.
#pragma once

#include "qorstd/QORException.h"

namespace QORGetOneCrlLib {

class CrlException : public qorstd::QORException {
public:
    CrlException(int code, const wchar_t* detail) : qorstd::QORException(code, detail) {}

    qorstd::QORStringW GetErrorDescription() const override;
    qorstd::QORException* Clone() const override { return new CrlException(*this); }
    [[noreturn]] void ReThrow() const override { throw CrlException(*this); }

    [[noreturn]] static void Throw(int code, const wchar_t* detail) { throw CrlException(code, detail); }
    static const wchar_t* DescriptionOf(int code);
};

}  // namespace QORGetOneCrlLib
