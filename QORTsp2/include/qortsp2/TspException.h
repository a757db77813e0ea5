// The time-stamp library's exception: a number from its table, an optional
// detail and the table's English description. It has no base class; callers
// catch it by its own type.
#pragma once

#include "x509pp/Exception.h"

namespace QORTsp2Lib {

struct TspErrorTable {
    static const wchar_t* Describe(int code);
};

typedef x509pp::BasicException<TspErrorTable> TspException;

}  // namespace QORTsp2Lib
