// Strings of the OCSP library: the core strings under the library's names.
#pragma once

#include "qorstd/QORString.h"

namespace QOROcsp2Lib {

class StlString : public qorstd::QORString {
public:
    using qorstd::QORString::QORString;
    StlString() : qorstd::QORString("") {}
    StlString(const qorstd::QORString& s) : qorstd::QORString(s) {}
    using qorstd::QORString::operator=;
};

class StlStringW : public qorstd::QORStringW {
public:
    using qorstd::QORStringW::QORStringW;
    StlStringW() : qorstd::QORStringW(L"") {}
    StlStringW(const qorstd::QORStringW& s) : qorstd::QORStringW(s) {}
    using qorstd::QORStringW::operator=;
};

}  // namespace QOROcsp2Lib
